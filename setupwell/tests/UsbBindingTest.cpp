// The driver protocol as the binding speaks it: control-transfer buffer, pipe
// header, open test, filter, interfaces and asynchronous completion.
#include "TestSupport.h"

#include "usb/UsbNotification.h"

using namespace QMX::USB;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds a simulated controller and plugs it in. The firmware flag is cleared before the plug, so
// the device is already past that stage when it arrives. The caller shares ownership, which lets
// it keep inspecting the device after an unplug.
std::shared_ptr<usbdrv::sim::ControllerDevice> runningSwitcher(std::uint16_t pid = 0xBD48)
{
    auto d = usbdrv::sim::makeDevice(pid);
    d->setNeedsFirmware(false);
    usbdrv::sim::plug(d);
    return d;
}

// Scans the whole ioctl log and overwrites the result on a match, so the latest call with this
// code wins. If none matches, a default-constructed record comes back, so callers compare sizes or
// contents to notice a call that was not made. The record is a copy and is not affected by later
// traffic.
usbdrv::sim::IoctlRecord lastIoctl(const std::shared_ptr<usbdrv::sim::ControllerDevice>& d, std::uint32_t code)
{
    usbdrv::sim::IoctlRecord r;
    for (const auto& i : d->ioctls())
        if (i.code == code)
            r = i;
    return r;
}

} // namespace

class ControlBufferTest : public UsbTest {};

TEST_F(ControlBufferTest, HeaderAndDataMatchTheDriverLayout)
{
    // The expected header is 20 bytes: direction (1 for in), 2, 0, the request, then value, index
    // and length as 16-bit little-endian, two zeros, and both time-outs as 32-bit little-endian.
    // For example index 0x0120 becomes 0x20, 1 and a time-out of 5000 (0x1388) becomes 0x88, 0x13,
    // 0, 0.
    struct Case {
        const char* name;
        std::uint8_t requestType, request;
        std::uint16_t value, index;
        Bytes data;
        std::uint32_t t1, t2;
        Bytes header;
    };
    const Case cases[] = {
        {"length 0 out", 0x40, 0xDC, 0, 0, {}, 1000, 1000, {0, 2, 0,    0xDC, 0, 0, 0,    0, 0, 0,
                                                            0, 0, 0xE8, 3,    0, 0, 0xE8, 3, 0, 0}},
        {"register write", 0x40, 0xD7, 0x00AB, 0x0120, {}, 1000, 1000, {0, 2, 0,    0xD7, 0xAB, 0, 0x20, 1, 0, 0,
                                                                        0, 0, 0xE8, 3,    0,    0, 0xE8, 3, 0, 0}},
        {"in with 5000", 0xC0, 0xD6, 0, 0x0010, {0}, 5000, 5000, {1, 2, 0,    0xD6, 0, 0, 0x10, 0,    1, 0,
                                                                  0, 0, 0x88, 0x13, 0, 0, 0x88, 0x13, 0, 0}},
        {"out with data", 0x40, 0xE0, 0, 0, {0x01, 0x02, 0x00}, 1000, 1000, {0, 2, 0,    0xE0, 0, 0, 0,    0, 3, 0,
                                                                             0, 0, 0xE8, 3,    0, 0, 0xE8, 3, 0, 0}},
    };
    auto d = runningSwitcher();
    d->setRegister(0x10, 0x5A);
    CUSBDevice* dev = openDevice(d);
    ASSERT_NE(dev, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request takes a writable pointer and an in transfer may overwrite the bytes, so a
        // copy is passed and the table row stays intact for the comparisons below.
        Bytes data = c.data;
        ControlRequest r;
        r.requestType = c.requestType;
        r.request = c.request;
        r.value = c.value;
        r.index = c.index;
        r.length = std::uint16_t(data.size());
        r.data = data.empty() ? nullptr : data.data();
        r.timeout1 = c.t1;
        r.timeout2 = c.t2;
        // The device may refuse some of these; the buffer is what matters.
        dev->ControlTransfer(&r);
        const auto rec = lastIoctl(d, 0x222080);
        ASSERT_EQ(rec.input.size(), 20 + c.data.size());
        // The output buffer has the same size as the input, header included, for both directions.
        // Three data bytes give 23.
        EXPECT_EQ(rec.outSize, 20 + c.data.size());
        EXPECT_EQ(Bytes(rec.input.begin(), rec.input.begin() + 20), c.header);
        // Bit 7 of the request type marks an in transfer. Its trailing bytes are room for the
        // answer, so the data sent is compared for out requests alone.
        if (!(c.requestType & 0x80)) {
            EXPECT_EQ(Bytes(rec.input.begin() + 20, rec.input.end()), c.data);
        }
    }
    // The IN answer is copied back into the caller's data.
    std::uint8_t value = 0;
    ControlRequest r;
    InitVendorRequest(&r, kDirectionIn, 0xD6);
    r.index = 0x10;
    r.length = 1;
    r.data = &value;
    EXPECT_EQ(dev->ControlTransfer(&r), kResultOk);
    // 0x5A is the value put into register 0x10 before the device was opened, so a match shows that
    // the answer was taken from behind the header and not from its start.
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(dev->ControlTransfer(nullptr), kResultInvalidArgument);
    dev->Release();
}

TEST_F(ControlBufferTest, FailuresAndTimeOutsAreReportedAsTheirCodes)
{
    auto d = runningSwitcher();
    CUSBDevice* dev = openDevice(d);
    ASSERT_NE(dev, nullptr);
    // The hook goes in after openDevice, so requests made while opening are not hit by the faults.
    d->setFaultHook([](const usbdrv::sim::Setup& s, const std::uint8_t*) {
        return s.request == 0xDF ? usbdrv::sim::Outcome::Timeout : usbdrv::sim::Outcome::Stall;
    });
    std::uint8_t v = 0;
    ControlRequest r;
    InitVendorRequest(&r, kDirectionIn, 0xDF);
    r.length = 1;
    r.data = &v;
    // A timed-out control transfer is expected as the general failure code, unlike a pipe
    // transfer, where PipeTest expects kResultTimeout for the same outcome.
    EXPECT_EQ(dev->ControlTransfer(&r), kResultFailure);
    dev->Release();
}

class PipeTest : public UsbTest {};

TEST_F(PipeTest, HeaderCarriesInterfacePipeLengthAndTimeOuts)
{
    auto d = runningSwitcher();
    CUSBDevice* dev = openDevice(d);
    ASSERT_NE(dev, nullptr);
    // With all bits set the filter lets the device's single interface through. Both words reach
    // the driver unchanged as eight 0xFF bytes, which is checked below.
    const std::uint32_t all[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    IUSBInterfaceIterator* it = nullptr;
    ASSERT_EQ(dev->CreateInterfaceIterator(all, &it), kResultOk);
    IUSBInterface* iface = nullptr;
    ASSERT_TRUE(it->Next(&iface));
    IUSBInterface* none = nullptr;
    EXPECT_FALSE(it->Next(&none));
    // The iterator is released while the interface is still in use, so an interface must stay
    // valid without the iterator that produced it.
    it->Release();
    EXPECT_EQ(lastIoctl(d, 0x2220BC).input, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    std::uint8_t count = 0;
    ASSERT_EQ(iface->GetPipeCount(&count), kResultOk);
    ASSERT_EQ(count, 2);
    // 9 is neither expected answer, so an output that GetPipeInfo leaves untouched fails the
    // checks on direction 0 (out) and type 2 (bulk).
    std::uint8_t dir = 9, type = 9;
    std::uint16_t maxPacket = 0, extra = 1;
    ASSERT_EQ(iface->GetPipeInfo(2, &dir, &type, &maxPacket, &extra), kResultOk);
    EXPECT_EQ(dir, 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(maxPacket, 512);

    // Bulk data needs a selected target and page address on this device.
    std::uint8_t addr[3] = {0, 0, 0};
    ControlRequest r;
    InitVendorRequest(&r, kDirectionOut, 0xDB);
    // Index 1 selects the target; the flash check further down reads back from the same target 1
    // at address 0.
    r.index = 1;
    ASSERT_EQ(dev->ControlTransfer(&r), kResultOk);
    for (std::uint8_t code : {0xE0, 0xDE}) { // erase the sector, then set the page address
        InitVendorRequest(&r, kDirectionOut, code);
        r.length = 3;
        r.data = addr;
        ASSERT_EQ(dev->ControlTransfer(&r), kResultOk);
    }

    const Bytes data = {1, 2, 3, 4, 5};
    ASSERT_EQ(iface->WritePipe(2, data.data(), 5, 5000, 5000), kResultOk);
    // The pipe header is 16 bytes: interface 0, pipe 2, two zeros, the length 5 and both time-outs
    // as 32-bit little-endian. The payload follows directly, giving 21 bytes.
    const Bytes expected = {0, 2, 0, 0, 5, 0, 0, 0, 0x88, 0x13, 0, 0, 0x88, 0x13, 0, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(lastIoctl(d, 0x2220D8).input, expected);
    EXPECT_EQ(d->flash(1, 0, 5), data);

    // A driver time-out is result 15, any other failure 1.
    d->setBulkFault(usbdrv::sim::Outcome::Timeout);
    EXPECT_EQ(iface->WritePipe(2, data.data(), 5, 5000, 5000), kResultTimeout);
    std::uint8_t in[8];
    std::uint32_t size = 8;
    EXPECT_EQ(iface->ReadPipe(1, in, &size, 5000, 5000), kResultTimeout);
    d->setBulkFault(usbdrv::sim::Outcome::Stall);
    EXPECT_EQ(iface->WritePipe(2, data.data(), 5, 5000, 5000), kResultFailure);
    d->setBulkFault(usbdrv::sim::Outcome::Ok);

    // A null size is refused before the driver is asked.
    const auto before = d->ioctls().size();
    EXPECT_EQ(iface->ReadPipe(1, nullptr, nullptr, 5000, 5000), kResultInvalidArgument);
    EXPECT_EQ(d->ioctls().size(), before);
    iface->Release();
    dev->Release();
}

class OpenTestBounds : public UsbTest {};

TEST_F(OpenTestBounds, AcceptsOnlyCompatibleAnswers)
{
    struct Case {
        std::uint32_t a, b, size;
        bool accepted;
    };
    // The rows sit on the limits. A first value of 4 or 7 passes and 3 does not; a second value of
    // 4 passes and 5 does not. The last row has good values but a 4-byte answer instead of 8, and
    // is refused for its size.
    const Case cases[] = {{4, 4, 8, true}, {7, 0, 8, true}, {3, 0, 8, false}, {4, 5, 8, false}, {4, 4, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << "," << c.b << " size " << c.size);
        auto d = runningSwitcher();
        d->setOpenTestAnswer(c.a, c.b, c.size);
        DriverConnection* conn = nullptr;
        EXPECT_EQ(ConnectToDriverWithPath(&conn, usbdrv::sim::pathOf(d), 0, 0), c.accepted);
        EXPECT_EQ(lastIoctl(d, 0x222000).outSize, 8u);
        // conn stays null when the device is refused. An accepted connection has to be released
        // before the handle count below can be zero.
        if (conn)
            ReleaseDriverConnection(conn);
        EXPECT_EQ(usbdrv::sim::openHandleCount(d), 0u) << "a refused device stays closed";
        usbdrv::sim::unplug(d);
    }
}

TEST_F(OpenTestBounds, FilterReadsOnlyWhatItNeeds)
{
    auto d = runningSwitcher(0xBD6E);
    DriverConnection* conn = nullptr;
    ASSERT_TRUE(ConnectToDriverWithPath(&conn, usbdrv::sim::pathOf(d), 0, 0));
    struct Case {
        DeviceFilter filter;
        bool matches;
        std::vector<std::uint32_t> reads;
    };
    // An empty list matches without a driver read. The first list is tested first, and a mismatch
    // there skips the second read, as with 0x1234. Both 0x12E51 and 0x2E51 pass the first list, so
    // the comparison uses the low 16 bits: 0x12E51 & 0xFFFF is 0x2E51.
    const Case cases[] = {
        {{}, true, {}},
        {{{}, {0xBD6E}}, true, {0x222098}},
        {{{0x12E51}, {0xBD6E}}, true, {0x2220AC, 0x222098}},
        {{{0x1234}, {0xBD6E}}, false, {0x2220AC}},
        {{{0x2E51}, {0xBD48, 0xBD52}}, false, {0x2220AC, 0x222098}},
    };
    for (const auto& c : cases) {
        // Drops the calls made by connecting and by the previous row, so the list compared below
        // holds this filter's reads in order.
        d->clearIoctls();
        EXPECT_EQ(MatchesFilter(c.filter, conn), c.matches);
        std::vector<std::uint32_t> reads;
        for (const auto& i : d->ioctls())
            reads.push_back(i.code);
        EXPECT_EQ(reads, c.reads);
    }
    ReleaseDriverConnection(conn);
}

class AsyncTest : public UsbTest {};

namespace {
// failed starts as true so that a callback that did not run cannot pass for a success; calls is a
// counter so that a repeated callback shows up.
struct Completion {
    int calls = 0;
    bool failed = true;
    std::uint32_t bytes = 0;
};
// context is the Completion given when the request was started, so that object must outlive the
// request.
void onComplete(bool failed, std::uint32_t bytes, void* context)
{
    auto* c = static_cast<Completion*>(context);
    ++c->calls;
    c->failed = failed;
    c->bytes = bytes;
}
} // namespace

TEST_F(AsyncTest, CompletedWriteReachesItsCallbackThroughTheWindow)
{
    auto d = runningSwitcher();
    CUSBDevice* dev = openDevice(d);
    ASSERT_NE(dev, nullptr);
    // With no request outstanding, an unknown handle is answered as not handled rather than as an
    // error.
    EXPECT_EQ(dev->DispatchAsyncEvent(usbdrv::kInvalidHandle, nullptr), kResultNotHandled);

    const std::uint32_t all[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    IUSBInterfaceIterator* it = nullptr;
    ASSERT_EQ(dev->CreateInterfaceIterator(all, &it), kResultOk);
    IUSBInterface* iface = nullptr;
    ASSERT_TRUE(it->Next(&iface));
    it->Release();
    ASSERT_EQ(iface->EnableAsyncEvents(), kResultOk);
    // Enabling a second time is refused while the first is still in effect.
    EXPECT_EQ(iface->EnableAsyncEvents(), kResultFailure);

    // The listener posts to a window of ours; dispatching completes the request.
    constexpr std::uint32_t kMessage = 0x8123;
    int posted = 0;
    bool closing = false;
    // wParam carries the event handle and lParam the interface pointer. The handler captures
    // locals by reference, so the window must be destroyed before they go out of scope.
    usbdrv::WindowHandle window =
        usbdrv::createMessageWindow([&](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
            // Completions the listener posted before it stopped may still be
            // queued when the device is gone: they are dropped.
            if (closing)
                return;
            ASSERT_EQ(message, kMessage);
            ++posted;
            EXPECT_EQ(dev->DispatchAsyncEvent(wParam, reinterpret_cast<IUSBInterface*>(lParam)), kResultOk);
        });
    // The target is set before the first asynchronous transfer, so its completion has a window to
    // go to.
    dev->SetAsyncEventTarget(window, kMessage);

    std::uint8_t addr[3] = {0, 0, 0};
    ControlRequest r;
    InitVendorRequest(&r, kDirectionOut, 0xDB);
    r.index = 1;
    ASSERT_EQ(dev->ControlTransfer(&r), kResultOk);
    InitVendorRequest(&r, kDirectionOut, 0xDE);
    r.length = 3;
    r.data = addr;
    ASSERT_EQ(dev->ControlTransfer(&r), kResultOk);

    const Bytes data(64, 0x3C);
    Completion done;
    // data and done are passed by pointer and must stay alive until the callback has run.
    ASSERT_EQ(iface->WritePipeAsync(2, data.data(), 64, &onComplete, &done), kResultOk);
    const auto asyncWrite = lastIoctl(d, 0x2220E4);
    ASSERT_EQ(asyncWrite.input.size(), 16u + 64u);
    EXPECT_EQ(Bytes(asyncWrite.input.begin() + 8, asyncWrite.input.begin() + 16), Bytes(8, 0)) << "no time-outs";
    // Wait (untimed) until the listener thread has posted the completion.
    while (usbdrv::dispatchMessages(window) == 0)
        std::this_thread::yield();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.failed);
    EXPECT_EQ(done.bytes, 64u);

    // Capacity below the pending count is refused (this ends a listener).
    Completion pending1, pending2;
    std::uint8_t in1[8], in2[8];
    ASSERT_EQ(iface->ReadPipeAsync(1, in1, 8, &onComplete, &pending1), kResultOk);
    ASSERT_EQ(iface->ReadPipeAsync(1, in2, 8, &onComplete, &pending2), kResultOk);
    HANDLE events[2];
    int count = 0;
    // Two reads are pending, so room for one handle is refused and room for two succeeds. The
    // finished write is no longer counted, or the count would be 3.
    EXPECT_EQ(iface->GetPendingEvents(events, 1, &count), kResultInvalidArgument);
    EXPECT_EQ(iface->GetPendingEvents(events, 2, &count), kResultOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(iface->CompleteAsyncRequest(usbdrv::kInvalidHandle), kResultInvalidArgument);

    // Unplugging fails the pending reads; each callback still runs once.
    usbdrv::sim::unplug(d);
    // Here the requests are completed directly by event handle, not through the window. The result
    // is still Ok although the transfer failed; the failure is reported to the callback.
    EXPECT_EQ(iface->CompleteAsyncRequest(events[0]), kResultOk);
    EXPECT_EQ(iface->CompleteAsyncRequest(events[1]), kResultOk);
    EXPECT_EQ(pending1.calls + pending2.calls, 2);
    EXPECT_TRUE(pending1.failed);
    EXPECT_EQ(pending1.bytes, 0u);

    // Must be set before the queue is drained below, because by then dev has been released and the
    // handler would otherwise call into it.
    closing = true;
    iface->Release();
    dev->Release();
    usbdrv::dispatchMessages(window);
    usbdrv::destroyMessageWindow(window);
}

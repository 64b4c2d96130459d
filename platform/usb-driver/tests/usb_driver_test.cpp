// The driver layer on its own: events, message windows, notification
// registrations, exclusive open, re-enumeration and the device models'
// rules that the program's tests lean on.
#include "usbdrv/sim.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace usbdrv;
using Bytes = std::vector<std::uint8_t>;

namespace {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override { sim::reset(); }
};

// A raw vendor request through the control-transfer code.
bool control(Handle h, std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
             Bytes* data)
{
    const std::uint32_t length = std::uint32_t(data ? data->size() : 0);
    Bytes buffer(20 + length, 0);
    buffer[0] = requestType >> 7;
    buffer[1] = (requestType >> 5) & 3;
    buffer[2] = requestType & 0x1F;
    buffer[3] = request;
    buffer[4] = std::uint8_t(value);
    buffer[5] = std::uint8_t(value >> 8);
    buffer[6] = std::uint8_t(index);
    buffer[7] = std::uint8_t(index >> 8);
    buffer[8] = std::uint8_t(length);
    buffer[9] = std::uint8_t(length >> 8);
    if (data)
        std::copy(data->begin(), data->end(), buffer.begin() + 20);
    std::uint32_t returned = 0;
    const bool ok = deviceIoControl(h, ioctl::ControlTransfer, buffer.data(), std::uint32_t(buffer.size()),
                                    buffer.data(), std::uint32_t(buffer.size()), &returned, nullptr);
    if (ok && data)
        std::copy(buffer.begin() + 20, buffer.end(), data->begin());
    return ok && returned == buffer.size();
}

} // namespace

TEST_F(DriverTest, EventsWaitForAnyAndAutoResetOnlyOnce)
{
    Handle manual = createEvent(true, false);
    Handle automatic = createEvent(false, true);
    Handle both[2] = {manual, automatic};
    EXPECT_EQ(waitForMultipleObjects(2, both, 0), kWaitObject0 + 1);
    EXPECT_EQ(waitForMultipleObjects(2, both, 0), kWaitTimeout) << "auto-reset cleared by the wait";
    std::thread setter([&] { setEvent(manual); });
    EXPECT_EQ(waitForMultipleObjects(2, both, kInfinite), kWaitObject0);
    setter.join();
    EXPECT_EQ(waitForMultipleObjects(1, &manual, 0), kWaitObject0) << "manual stays set";
    closeHandle(manual);
    EXPECT_EQ(waitForMultipleObjects(2, both, 0), kWaitFailed) << "a closed handle";
    EXPECT_EQ(waitForMultipleObjects(65, both, 0), kWaitFailed);
    closeHandle(automatic);
}

TEST_F(DriverTest, MessagesQueuedDuringDispatchAreDeliveredInOrder)
{
    std::vector<std::uint32_t> seen;
    WindowHandle w = 0;
    w = createMessageWindow([&](std::uint32_t m, std::uintptr_t, std::intptr_t) {
        seen.push_back(m);
        if (m == 1)
            postMessage(w, 3, 0, 0);
    });
    int wakeups = 0;
    setMessageWakeup(w, [&] { ++wakeups; });
    postMessage(w, 1, 0, 0);
    postMessage(w, 2, 0, 0);
    EXPECT_EQ(dispatchMessages(w), 3u);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(wakeups, 3);
    destroyMessageWindow(w);
    EXPECT_FALSE(postMessage(w, 1, 0, 0));
}

TEST_F(DriverTest, RegistrationsCheckTheirRecordsAndReceiveArrivalAndRemoval)
{
    std::vector<std::pair<std::uintptr_t, std::u16string>> got;
    WindowHandle w = createMessageWindow([&](std::uint32_t m, std::uintptr_t wParam, std::intptr_t lParam) {
        ASSERT_EQ(m, kWmDeviceChange);
        const auto* h = reinterpret_cast<const DevBroadcastHeader*>(lParam);
        if (h->deviceType == kDbtDevtypDeviceInterface)
            got.push_back({wParam, reinterpret_cast<const DevBroadcastDeviceInterface*>(h)->name});
        else
            got.push_back({wParam, u"handle"});
    });
    DevBroadcastDeviceInterface f;
    f.header.deviceType = kDbtDevtypDeviceInterface;
    f.classGuid = kInterfaceClass;
    f.header.size = 28;
    EXPECT_EQ(registerDeviceNotification(w, &f.header, 0), 0u) << "wrong record size";
    f.header.size = 32;
    EXPECT_EQ(registerDeviceNotification(w, &f.header, 2), 0u) << "unknown flags";
    NotifyHandle reg = registerDeviceNotification(w, &f.header, 0);
    ASSERT_NE(reg, 0u);
    EXPECT_EQ(sim::interfaceRegistrations(), 1u);

    auto d = sim::makeDevice(0xBD6E);
    d->setNeedsFirmware(false);
    const std::u16string path = sim::plug(d);
    Handle h = openDevice(path);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(openDevice(path), kInvalidHandle) << "exclusive";
    EXPECT_EQ(lastError(), kErrorSharingViolation);
    DevBroadcastHandle hf;
    hf.header.deviceType = kDbtDevtypHandle;
    hf.header.size = 44;
    hf.handle = h;
    NotifyHandle hreg = registerDeviceNotification(w, &hf.header, 0);
    ASSERT_NE(hreg, 0u);

    sim::unplug(d, true);
    dispatchMessages(w);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (std::pair<std::uintptr_t, std::u16string>{kDbtDeviceArrival, path}));
    EXPECT_EQ(got[1].first, kDbtDeviceQueryRemove);
    EXPECT_EQ(got[2].first, kDbtDeviceRemoveComplete);
    EXPECT_EQ(got[3], (std::pair<std::uintptr_t, std::u16string>{kDbtDeviceRemoveComplete, path}));
    std::uint8_t out[4];
    std::uint32_t n = 0;
    EXPECT_FALSE(deviceIoControl(h, ioctl::ProductId, nullptr, 0, out, 4, &n, nullptr));
    EXPECT_EQ(lastError(), kErrorDeviceNotConnected);
    EXPECT_TRUE(closeHandle(h));
    EXPECT_TRUE(unregisterDeviceNotification(hreg));
    EXPECT_TRUE(unregisterDeviceNotification(reg));
    EXPECT_FALSE(unregisterDeviceNotification(reg));
    destroyMessageWindow(w);
}

TEST_F(DriverTest, ControllerStartsOnlyAfterALoadAndComesBackUnderANewPath)
{
    auto d = sim::makeDevice(0xBD48);
    const std::u16string first = sim::plug(d);
    Handle h = openDevice(first);
    ASSERT_NE(h, kInvalidHandle);
    Bytes one{1}, zero{0}, code{0x12, 0x34};
    EXPECT_FALSE(control(h, 0x40, 0xA0, 0x0100, 0, &code)) << "memory writes need the CPU held";
    EXPECT_FALSE(control(h, 0xC0, 0xD6, 0, 0, &one)) << "no registers before the firmware runs";
    ASSERT_TRUE(control(h, 0x40, 0xA0, 0xE600, 0, &one));
    ASSERT_TRUE(control(h, 0x40, 0xA0, 0x0100, 0, &code));
    EXPECT_TRUE(sim::present(d));
    ASSERT_TRUE(control(h, 0x40, 0xA0, 0xE600, 0, &zero));
    EXPECT_EQ(d->controllerMemory(0x0100, 2), code);
    EXPECT_EQ(d->firmwareStarts(), 1);
    const std::u16string second = sim::pathOf(d);
    EXPECT_NE(second, first);
    EXPECT_EQ(d->arrivals(), 2);
    std::uint8_t out[4];
    std::uint32_t n = 0;
    EXPECT_FALSE(deviceIoControl(h, ioctl::Property828, nullptr, 0, out, 4, &n, nullptr)) << "old handle is gone";
    closeHandle(h);
    h = openDevice(second);
    ASSERT_TRUE(deviceIoControl(h, ioctl::Property828, nullptr, 0, out, 4, &n, nullptr));
    EXPECT_EQ(out[0], 0);
    closeHandle(h);
}

TEST_F(DriverTest, FlashNeedsEraseAndTheProductsAddressWidth)
{
    auto d = sim::makeDevice(0xBD6E);
    d->setNeedsFirmware(false);
    Handle h = openDevice(sim::plug(d));
    Bytes three{0, 1, 0}, four{0, 1, 0, 0};
    ASSERT_TRUE(control(h, 0x40, 0xDB, 0, 1, nullptr));
    EXPECT_FALSE(control(h, 0x40, 0xE0, 0, 0, &three)) << "0xBD6E takes 4-byte addresses";
    EXPECT_TRUE(control(h, 0x40, 0xDE, 0, 0, &four));
    Bytes header(16 + 4, 0);
    header[1] = 2;
    header[4] = 4;
    header[16] = 0xAB;
    header[17] = 0xCD;
    std::uint32_t n = 0;
    ASSERT_TRUE(deviceIoControl(h, ioctl::WritePipe, header.data(), 20, nullptr, 0, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(d->flash(1, 0x10000, 2), (Bytes{0, 0})) << "programming unerased flash shows";
    ASSERT_TRUE(control(h, 0x40, 0xE0, 0, 0, &four));
    ASSERT_TRUE(control(h, 0x40, 0xDE, 0, 0, &four));
    ASSERT_TRUE(deviceIoControl(h, ioctl::WritePipe, header.data(), 20, nullptr, 0, &n, nullptr));
    EXPECT_EQ(d->flash(1, 0x10000, 3), (Bytes{0xAB, 0xCD, 0}));
    EXPECT_EQ(d->flash(1, 0x10004, 1), (Bytes{0xFF}));
    closeHandle(h);
}

TEST_F(DriverTest, XmegaKeepsItsIdAcrossRestartsAndTakesUpdates)
{
    auto d = sim::makeXmegaDevice(0xBD87);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(sim::makeXmegaDevice(0xBD48), nullptr);
    const std::u16string first = sim::plug(d);
    Handle h = openDevice(first);
    Bytes id(16);
    ASSERT_TRUE(control(h, 0xC0, 0x10, 0, 0, &id));
    const auto expectedId = d->deviceId();
    EXPECT_EQ(id, Bytes(expectedId.begin(), expectedId.end()));

    // Configuration memory in 64 KB banks: a bank must be selected first.
    Bytes two(2);
    EXPECT_FALSE(control(h, 0xC1, 0x53, 0xFFFE, 0, &two));
    d->setMemory(0xFFFE, {1, 2, 3, 4});
    ASSERT_TRUE(control(h, 0x41, 0x50, 0, 0, nullptr));
    ASSERT_TRUE(control(h, 0xC1, 0x53, 0xFFFE, 0, &two));
    EXPECT_EQ(two, (Bytes{1, 2}));
    EXPECT_FALSE(control(h, 0xC1, 0x53, 0xFFFE, 0, &(two = Bytes(4)))) << "a read never crosses a bank";

    // Mode 0 update: open, select target 1, erase, bulk data, zero-length end.
    ASSERT_TRUE(control(h, 0x41, 0x31, 0, 0, nullptr));
    ASSERT_TRUE(control(h, 0x41, 0x34, 1, 0, nullptr));
    Bytes geometry(16);
    ASSERT_TRUE(control(h, 0xC1, 0x35, 0, 0, &geometry));
    EXPECT_EQ(geometry[8], 128);  // write unit
    Bytes erase{0, 0, 0, 0, 8, 0, 0, 0}; // 8 units of 128 from 0
    ASSERT_TRUE(control(h, 0x41, 0x37, 0, 0, &erase));
    Bytes progress(15);
    ASSERT_TRUE(control(h, 0xC1, 0x38, 0, 0, &progress));
    EXPECT_EQ(progress[14], 1) << "busy at first";
    Bytes block{0, 0, 0, 0};
    ASSERT_TRUE(control(h, 0x41, 0x39, 0, 0, &block));
    Bytes header(16 + 3, 0);
    header[1] = 1;
    header[4] = 3;
    header[16] = 7;
    header[17] = 8;
    header[18] = 9;
    std::uint32_t n = 0;
    ASSERT_TRUE(deviceIoControl(h, ioctl::WritePipe, header.data(), 19, nullptr, 0, &n, nullptr));
    Bytes zero(16, 0);
    zero[1] = 1;
    ASSERT_TRUE(deviceIoControl(h, ioctl::WritePipe, zero.data(), 16, nullptr, 0, &n, nullptr));
    EXPECT_EQ(d->zeroLengthWrites(), 1);
    EXPECT_EQ(d->targetData(1, 0, 4), (Bytes{7, 8, 9, 0xFF}));

    // Restart into mode 1: leaves, comes back under a new path with the same id.
    ASSERT_TRUE(control(h, 0x41, 0x12, 1, 0, nullptr));
    closeHandle(h);
    const std::u16string second = sim::pathOf(d);
    EXPECT_NE(second, first);
    h = openDevice(second);
    ASSERT_TRUE(control(h, 0xC0, 0x10, 0, 0, &id));
    EXPECT_EQ(id, Bytes(expectedId.begin(), expectedId.end()));
    Bytes page(4);
    ASSERT_TRUE(control(h, 0xC1, 0x03, 0, 0, &page));
    EXPECT_EQ(page[0] | (page[1] << 8), 256);
    ASSERT_TRUE(control(h, 0x41, 0x04, 0, 0, nullptr));
    Bytes chunk(512, 0x42);
    ASSERT_TRUE(control(h, 0x41, 0x05, 0, 0, &chunk));
    ASSERT_TRUE(control(h, 0x41, 0x05, 0, 0, nullptr));
    EXPECT_EQ(d->image(), chunk);

    // A device told not to return stays away after its restart.
    d->setReturnAfterRestart(false);
    ASSERT_TRUE(control(h, 0x41, 0x12, 0, 0, nullptr));
    EXPECT_FALSE(sim::present(d));
    EXPECT_EQ(d->restarts(), 2);
    closeHandle(h);
}

// Every simulated device answers only for memory it has, as the hardware
// does: requests at the last unit of each memory pass, those one unit past
// it (or across a page, or off a word boundary) stall, so a program that
// reaches past a range fails its tests instead of writing nowhere.
TEST_F(DriverTest, DevicesRefuseRequestsOutsideTheirMemory)
{
    using Step = std::function<sim::Outcome()>;
    auto be = [](std::uint64_t v, int width) {
        Bytes b(std::size_t(width), 0);
        for (int i = 0; i < width; ++i)
            b[std::size_t(i)] = std::uint8_t(v >> (8 * (width - 1 - i)));
        return b;
    };
    auto le = [](std::uint64_t v, int width) {
        Bytes b(std::size_t(width), 0);
        for (int i = 0; i < width; ++i)
            b[std::size_t(i)] = std::uint8_t(v >> (8 * i));
        return b;
    };
    auto request = [](sim::Device& d, std::uint8_t type, std::uint8_t code, std::uint16_t value, std::uint16_t index,
                      Bytes data) {
        sim::Setup s;
        s.requestType = type;
        s.request = code;
        s.value = value;
        s.index = index;
        s.length = std::uint16_t(data.size());
        return d.control(s, data.data());
    };
    auto bulk = [](sim::Device& d, std::uint32_t length) {
        Bytes data(length, 0x5A);
        std::uint32_t written = 0;
        return d.bulkOut(0, 2, data.data(), length, &written); // the controller's bulk-out pipe
    };

    // Switcher controllers: 256 sectors of 64 KB (3-byte addresses) or
    // 512 (4-byte addresses); a page program covers one 256-byte page.
    for (const std::uint16_t pid : {0xBD48, 0xBD52, 0xBD6E}) {
        SCOPED_TRACE(::testing::Message() << std::hex << pid);
        auto d = sim::makeDevice(pid);
        d->setNeedsFirmware(false);
        const int w = int(d->addressWidth());
        const std::uint64_t end = std::uint64_t(d->sectorCount()) * sim::ControllerDevice::kSectorSize;
        auto at = [&](std::uint8_t code, std::uint64_t address) {
            return request(*d, 0x40, code, 0, 0, be(address, w));
        };
        ASSERT_EQ(request(*d, 0x40, 0xDB, 0, 1, {}), sim::Outcome::Ok);
        // With 3-byte addresses nothing past the flash can be named.
        const bool pastEndNameable = w == 4;
        const struct {
            const char* name;
            Step step;
            sim::Outcome expected;
        } rows[] = {
            {"erase the last sector", [&] { return at(0xE0, end - 0x10000); }, sim::Outcome::Ok},
            {"erase the sector past the end",
             [&] { return pastEndNameable ? at(0xE0, end) : sim::Outcome::Stall; }, sim::Outcome::Stall},
            {"erase off a sector's start", [&] { return at(0xE0, 0x100); }, sim::Outcome::Stall},
            {"program the last page", [&] { return at(0xDE, end - 256) == sim::Outcome::Ok ? bulk(*d, 256)
                                                                                             : sim::Outcome::Stall; },
             sim::Outcome::Ok},
            {"page address past the end", [&] { return pastEndNameable ? at(0xDE, end) : sim::Outcome::Stall; },
             sim::Outcome::Stall},
            {"program more than a page", [&] { return at(0xDE, 0) == sim::Outcome::Ok ? bulk(*d, 257)
                                                                                      : sim::Outcome::Ok; },
             sim::Outcome::Stall},
            {"program across a page's end", [&] { return at(0xDE, 0x80) == sim::Outcome::Ok ? bulk(*d, 256)
                                                                                         : sim::Outcome::Ok; },
             sim::Outcome::Stall},
            {"program the last half page", [&] { return at(0xDE, end - 128) == sim::Outcome::Ok ? bulk(*d, 128)
                                                                                             : sim::Outcome::Stall; },
             sim::Outcome::Ok},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(r.step(), r.expected);
        }
    }

    // The AVR32 behind a panel's controller: word access to its flash (384
    // KB here) and user page only, on word boundaries.
    {
        auto d = std::make_shared<sim::AtmelDevice>(0xBD4A);
        d->setNeedsFirmware(false);
        ASSERT_EQ(request(*d, 0x40, 0xE7, 0, 1, {}), sim::Outcome::Ok);
        const std::uint32_t size = d->flashSize();
        ASSERT_EQ(size, 384u * 1024);
        auto read = [&](std::uint32_t address) {
            return request(*d, 0xC0, 0xE9, std::uint16_t(address), std::uint16_t(address >> 16), Bytes(4, 0));
        };
        auto write = [&](std::uint32_t address) {
            Bytes data = le(address, 4);
            const Bytes value = le(0x12345678, 4);
            data.insert(data.end(), value.begin(), value.end());
            return request(*d, 0x40, 0xE8, 0, 0, data);
        };
        const std::uint32_t base = sim::AtmelDevice::kFlashBase;
        const struct {
            const char* name;
            Step step;
            sim::Outcome expected;
        } rows[] = {
            {"read the flash's last word", [&] { return read(base + size - 4); }, sim::Outcome::Ok},
            {"read past the flash", [&] { return read(base + size); }, sim::Outcome::Stall},
            {"read off a word boundary", [&] { return read(base + 2); }, sim::Outcome::Stall},
            {"read just below the flash", [&] { return read(base - 4); }, sim::Outcome::Stall},
            {"read the user page's last word",
             [&] { return read(base + sim::AtmelDevice::kUserPage + sim::AtmelDevice::kPageSize - 4); },
             sim::Outcome::Ok},
            {"read past the user page",
             [&] { return read(base + sim::AtmelDevice::kUserPage + sim::AtmelDevice::kPageSize); },
             sim::Outcome::Stall},
            {"read the status register", [&] { return read(sim::AtmelDevice::kFsr); }, sim::Outcome::Ok},
            {"write the flash's last word", [&] { return write(base + size - 4); }, sim::Outcome::Ok},
            {"write past the flash", [&] { return write(base + size); }, sim::Outcome::Stall},
            {"write off a word boundary", [&] { return write(base + 6); }, sim::Outcome::Stall},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(r.step(), r.expected);
        }
    }

    // XMEGA: a bulk write begun at the target's end, and a mode-1 page past
    // the program memory.
    {
        auto d = sim::makeXmegaDevice(0xBD87);
        sim::XmegaDevice::Target t;
        t.capacity = 0x10000;
        t.eraseBlock = 4096;
        d->setTargets({t, t});
        ASSERT_EQ(request(*d, 0x41, 0x31, 0, 0, {}), sim::Outcome::Ok);
        ASSERT_EQ(request(*d, 0x41, 0x34, 1, 0, {}), sim::Outcome::Ok);
        EXPECT_EQ(request(*d, 0x41, 0x39, 0, 0, le(0x10000 / 4096 - 1, 4)), sim::Outcome::Ok) << "last block";
        EXPECT_EQ(request(*d, 0x41, 0x39, 0, 0, le(0x10000 / 4096, 4)), sim::Outcome::Stall) << "past the end";
        d->setMode(1);
        d->setPageSize(256);
        d->setImageCapacity(0x8000);
        ASSERT_EQ(request(*d, 0x41, 0x04, 0, 0, {}), sim::Outcome::Ok);
        EXPECT_EQ(request(*d, 0x41, 0x05, 0x8000 / 256 - 1, 0, Bytes(256, 1)), sim::Outcome::Ok) << "last page";
        EXPECT_EQ(request(*d, 0x41, 0x05, 0x8000 / 256, 0, Bytes(256, 1)), sim::Outcome::Stall) << "page past it";
        EXPECT_EQ(request(*d, 0x41, 0x05, 0x8000 / 256 - 1, 0, Bytes(512, 1)), sim::Outcome::Stall)
            << "a chunk running past it";
    }
}

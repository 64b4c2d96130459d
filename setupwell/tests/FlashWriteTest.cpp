// Section writes through the back ends: sector erase, page programming with
// the product's address width, and the AVR32 program flash behind the
// panels' controller.
#include "TestSupport.h"

#include "model/Userland.h"
#include "usb/Atmel.h"
#include "usb/UsbNotifier.h"

using namespace QMX::USB;
using QMX::SwitcherConfig::AtmelUserland;
using QMX::SwitcherConfig::Userland;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Keeps the instances in the order they were reported. Removals are ignored, so after a notifier
// is dropped the list still holds old pointers; a test that opens several devices must clear it in
// between.
template <class T>
struct Delegate : GenericUSBNotificationDelegate<T> {
    std::vector<T*> added;
    void deviceAdded(T* i) override { added.push_back(i); }
    void deviceRemoved(T*) override {}
};

// Since 7 * 256 is a multiple of 256, the i * 7 term alone would repeat on each 256-byte page. The
// i >> 8 term shifts every page by one, so swapped or repeated neighbouring pages show up: with
// seed 0x41, byte 0 is 0x41 and byte 256 is 0x42.
Bytes pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

// The progress callback is a plain function and the tests pass it a null context, so the reports
// land in a global. Each test that reads it clears it before the write.
std::vector<float> g_progress;
void recordProgress(void*, float p) { g_progress.push_back(p); }

} // namespace

class SectionWriteTest : public UsbTest {
protected:
    // An opened switcher instance on a running simulated device.
    OvikSwitcherUSBInstance* open(std::uint16_t pid)
    {
        m_device = usbdrv::sim::makeDevice(pid);
        // Set before the plug, so that the notifier meets a device that already runs.
        m_device->setNeedsFirmware(false);
        usbdrv::sim::plug(m_device);
        // The device is plugged before the notifier is built, and the list is read right after
        // with no message pumped, so the constructor itself must report the device. Only the first
        // entry is returned, which is the new instance only if the list was empty.
        m_notifier = std::make_unique<OvikSwitcherUSBNotifierInstance>(m_window, 0, &m_delegate, false);
        return m_delegate.added.empty() ? nullptr : m_delegate.added.front();
    }
    void TearDown() override
    {
        m_notifier.reset();
        UsbTest::TearDown();
    }
    std::shared_ptr<usbdrv::sim::ControllerDevice> m_device;
    Delegate<OvikSwitcherUSBInstance> m_delegate;
    // Declared after m_delegate, whose address it was given, so it is destroyed before it.
    std::unique_ptr<OvikSwitcherUSBNotifierInstance> m_notifier;
};

// 300 bytes make one full page of 256 and a second with 44 bytes of data and 212 of padding. The
// test checks the exact order of transfers, the address bytes of both pages and what ends up in
// the flash.
TEST_F(SectionWriteTest, ThreeHundredBytesGoAsTwoPaddedPages)
{
    struct Case {
        std::uint16_t pid;
        // Number of address bytes the product expects, in the erase request as well as in the page
        // request.
        std::size_t width;
        std::uint8_t target; // the mode selected for write mode 0
    };
    // Two products for each address width, so the width is checked for more than one product id.
    for (const Case c : {Case{0xBD48, 3, 1}, Case{0xBD6E, 4, 1}, Case{0xBD52, 3, 1}, Case{0xBD81, 4, 1}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.pid);
        OvikSwitcherUSBInstance* inst = open(c.pid);
        ASSERT_NE(inst, nullptr);
        const std::uint32_t address = 0x30000;
        const Bytes data = pattern(300, 0x41);
        Userland userland(inst);
        // Opening the device causes transfers of its own; they are dropped so that the list holds
        // just those of the write.
        m_device->clearTransfers();
        g_progress.clear();
        ASSERT_TRUE(userland.writeFirmware(0, 0, address, data.data(), 300, &recordProgress, nullptr));
        // The -1 comes at the start. A section shorter than one 64 KB piece has no value between
        // it and the final 1.
        EXPECT_EQ(g_progress, (std::vector<float>{-1.0f, 1.0f}));

        // Select, erase, transfer mode, two pages, release.
        std::vector<std::uint8_t> order;
        std::vector<Bytes> pageAddresses, bulk;
        for (const auto& t : m_device->transfers()) {
            if (t.kind == usbdrv::sim::Transfer::BulkOut) {
                bulk.push_back(t.data);
                // Bulk transfers have no request code, so 0 stands for them in the order.
                order.push_back(0);
                continue;
            }
            // 0xDF requests are left out of the order, so the expected sequence holds however many
            // of them are sent.
            if (t.setup.request == 0xDF)
                continue;
            order.push_back(t.setup.request);
            if (t.setup.request == 0xDB) {
                EXPECT_EQ(t.setup.index, c.target);
            }
            if (t.setup.request == 0xE0) {
                EXPECT_EQ(t.data.size(), c.width);
            }
            if (t.setup.request == 0xDE)
                pageAddresses.push_back(t.data);
        }
        // 0xDB selects, 0xE0 erases, 0xD2 sets the transfer mode, each 0xDE gives a page address
        // that is followed by its bulk data, and 0xDC releases. One erase is enough because
        // 0x30000 to 0x3012B lies within one 64 KB sector.
        EXPECT_EQ(order, (std::vector<std::uint8_t>{0xDB, 0xE0, 0xD2, 0xDE, 0, 0xDE, 0, 0xDC}));
        // Addresses go most significant byte first: 0x30000 is 03 00 00, and the next page,
        // 0x30100, is 03 01 00. The four-byte products get a leading zero.
        const Bytes first = c.width == 3 ? Bytes{0x03, 0x00, 0x00} : Bytes{0x00, 0x03, 0x00, 0x00};
        const Bytes second = c.width == 3 ? Bytes{0x03, 0x01, 0x00} : Bytes{0x00, 0x03, 0x01, 0x00};
        EXPECT_EQ(pageAddresses, (std::vector<Bytes>{first, second}));
        ASSERT_EQ(bulk.size(), 2u);
        EXPECT_EQ(bulk[0], Bytes(data.begin(), data.begin() + 256));
        EXPECT_EQ(Bytes(bulk[1].begin(), bulk[1].begin() + 44), Bytes(data.begin() + 256, data.end()));
        EXPECT_EQ(Bytes(bulk[1].begin() + 44, bulk[1].end()), Bytes(212, 0)) << "the second page is padded";
        EXPECT_EQ(m_device->flash(1, address, 300), data);
        // The address advances by the length asked for and not by the padded pages: it ends at
        // 0x3012C, not at 0x30200.
        EXPECT_EQ(inst->writeAddress(), address + 300);
        EXPECT_FALSE(inst->transactionOpen());
        // The instance goes with its notifier, so the list is cleared as well. Otherwise the next
        // open() would return the old pointer, as it takes the front of the list.
        m_notifier.reset();
        m_delegate.added.clear();
        usbdrv::sim::unplug(m_device);
    }
}

// 65537 bytes are one 64 KB piece and a single byte more. From 0x10000 that last byte falls on
// 0x20000, so a second piece and a second sector are needed for it alone.
TEST_F(SectionWriteTest, LargeSectionsGoIn64KPiecesAcrossSectors)
{
    OvikSwitcherUSBInstance* inst = open(0xBD48);
    ASSERT_NE(inst, nullptr);
    const Bytes data = pattern(65537, 3);
    Userland userland(inst);
    g_progress.clear();
    ASSERT_TRUE(
        userland.writeFirmware(1, 1, 0x10000, data.data(), std::uint32_t(data.size()), &recordProgress, nullptr));
    // The start report, one after the first 64 KB and one after the last byte.
    ASSERT_EQ(g_progress.size(), 3u);
    EXPECT_FLOAT_EQ(g_progress[1], float(65536.0 / 65537.0));
    EXPECT_FLOAT_EQ(g_progress[2], 1.0f);
    EXPECT_EQ(controlTransfers(m_device, 0xE0).size(), 2u) << "both touched sectors are erased";
    EXPECT_EQ(controlTransfers(m_device, 0xDB).front().setup.index, 2) << "write mode 1 selects target 2";
    // Read back from target 2, the one that write mode 1 selects.
    EXPECT_EQ(m_device->flash(2, 0x10000, 65537), data);
}

TEST_F(SectionWriteTest, RefusalsSendNothingTheyShouldNot)
{
    OvikSwitcherUSBInstance* inst = open(0xBD48);
    ASSERT_NE(inst, nullptr);
    struct Case {
        std::uint32_t address, length;
    };
    // In turn: a start that is not on a 64 KB boundary, an empty range, and a range that ends at
    // 0x1010000, beyond the 0xFFFFFF that this product's three address bytes can express. Each
    // must be refused before anything is sent.
    for (const Case c : {Case{0x1234, 100}, Case{0x10000, 0}, Case{0xFF0000, 0x20000}}) {
        m_device->clearTransfers();
        EXPECT_FALSE(inst->EraseSectors(c.address, c.length));
        EXPECT_TRUE(m_device->transfers().empty());
    }
    // Kind 2 is not for this back end: no erase, no data, only the end of the
    // (never begun) transaction.
    Userland userland(inst);
    const Bytes data(16, 1);
    m_device->clearTransfers();
    EXPECT_FALSE(userland.writeFirmware(2, 0, 0, data.data(), 16, nullptr, nullptr));
    // The loop also passes when nothing was sent at all; it only rules out transfers other than
    // the release.
    for (const auto& t : m_device->transfers()) {
        EXPECT_EQ(t.kind, usbdrv::sim::Transfer::Control);
        EXPECT_EQ(t.setup.request, 0xDC);
    }
}

// The counts are running totals: one for the two equal calls, two more for the mode that is not
// cached, one for the stalled request and one for the retry, five in all.
TEST_F(SectionWriteTest, TransferModeIsCachedUntilItFails)
{
    OvikSwitcherUSBInstance* inst = open(0xBD6E);
    ASSERT_NE(inst, nullptr);
    m_device->clearTransfers();
    EXPECT_TRUE(inst->SetTransferMode(1, 0));
    EXPECT_TRUE(inst->SetTransferMode(1, 0));
    EXPECT_EQ(controlTransfers(m_device, 0xD2).size(), 1u);
    EXPECT_TRUE(inst->SetTransferMode(1, 2));
    EXPECT_TRUE(inst->SetTransferMode(1, 2));
    EXPECT_EQ(controlTransfers(m_device, 0xD2).size(), 3u) << "mode b = 2 is always sent";
    m_device->setFaultHook([](const usbdrv::sim::Setup& s, const std::uint8_t*) {
        return s.request == 0xD2 ? usbdrv::sim::Outcome::Stall : usbdrv::sim::Outcome::Ok;
    });
    EXPECT_FALSE(inst->SetTransferMode(1, 0));
    m_device->setFaultHook(nullptr);
    // Asks for the mode that has just failed. If the failed call had left it in the cache, this
    // one would send nothing and the device would stay in the mode set before.
    EXPECT_TRUE(inst->SetTransferMode(1, 0));
    EXPECT_EQ(controlTransfers(m_device, 0xD2).size(), 5u) << "sent again after the failure";
    EXPECT_EQ(m_device->transferMode(), (std::pair<std::uint8_t, std::uint8_t>{1, 0}));
}

TEST_F(SectionWriteTest, FailedPageOrEraseFailsTheSection)
{
    OvikSwitcherUSBInstance* inst = open(0xBD48);
    ASSERT_NE(inst, nullptr);
    Userland userland(inst);
    // 600 bytes take three pages, so the loop over pages is run more than once.
    const Bytes data = pattern(600, 9);
    m_device->setBusyPollsAfterErase(3);
    // The same write succeeds here without a fault, so the failures below come from the stalled
    // request alone.
    ASSERT_TRUE(userland.writeFirmware(0, 0, 0, data.data(), 600, nullptr, nullptr)) << "busy polls are waited out";
    // Three different stages: the page address, the erase and the select. With 0xDB failing the
    // transaction does not even begin, and it must still be found closed.
    for (std::uint8_t failing : {0xDE, 0xE0, 0xDB}) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(failing));
        m_device->setFaultHook([failing](const usbdrv::sim::Setup& s, const std::uint8_t*) {
            return s.request == failing ? usbdrv::sim::Outcome::Stall : usbdrv::sim::Outcome::Ok;
        });
        EXPECT_FALSE(userland.writeFirmware(0, 0, 0, data.data(), 600, nullptr, nullptr));
        EXPECT_FALSE(inst->transactionOpen()) << "the transaction is always ended";
    }
}

// ---------------------------------------------------------------- AVR32

class Avr32Test : public UsbTest {
protected:
    // The pid must be one for which makeDevice builds an AtmelDevice, because the static cast does
    // not check it at run time. As in the switcher fixture, the device is plugged first and has to
    // be reported while the notifier is built.
    QMX::Atmel::AtmelInstance* open(std::uint16_t pid = 0xBD4A)
    {
        m_device = std::static_pointer_cast<usbdrv::sim::AtmelDevice>(usbdrv::sim::makeDevice(pid));
        m_device->setNeedsFirmware(false);
        usbdrv::sim::plug(m_device);
        m_notifier = std::make_unique<OvikPanelUSBNotifierInstance>(m_window, 0, &m_delegate);
        return m_delegate.added.empty() ? nullptr : m_delegate.added.front();
    }
    void TearDown() override
    {
        m_notifier.reset();
        UsbTest::TearDown();
    }
    std::shared_ptr<usbdrv::sim::AtmelDevice> m_device;
    Delegate<QMX::Atmel::OvikPanelUSBInstance> m_delegate;
    std::unique_ptr<OvikPanelUSBNotifierInstance> m_notifier;
};

// 1300 bytes fill two pages of 512 and 276 bytes of a third. The write must cover exactly those
// three pages, up to 1536: the 236 bytes left over read 0xFF, and the page after them keeps its
// content.
TEST_F(Avr32Test, ProgramFlashIsWrittenExactly)
{
    auto* inst = open();
    ASSERT_NE(inst, nullptr);
    // Zeros rather than 0xFF, so that erased bytes can be told from bytes nobody touched.
    m_device->setAvrFlash(0, Bytes(4096, 0x00)); // old firmware everywhere
    const Bytes data = pattern(1300, 0x5A);
    AtmelUserland userland(inst);
    g_progress.clear();
    ASSERT_TRUE(userland.writeAvr32(0, data.data(), 1300, &recordProgress, nullptr));
    EXPECT_EQ(m_device->avrFlash(0, 1300), data);
    EXPECT_EQ(m_device->avrFlash(1300, 1536 - 1300), Bytes(1536 - 1300, 0xFF)) << "rest of the last page erased";
    EXPECT_EQ(m_device->avrFlash(1536, 512), Bytes(512, 0x00)) << "pages beyond are untouched";
    EXPECT_EQ(m_device->pagesWritten(), 3);
    EXPECT_FALSE(m_device->flagB());
    // The link must be handed back exactly once, with flag B cleared.
    EXPECT_EQ(m_device->linkReleases(), 1);
    // Four reports for three pages; only the value of the last one is checked.
    ASSERT_EQ(g_progress.size(), 4u);
    EXPECT_FLOAT_EQ(g_progress.back(), 1.0f);
}

// Uses the page writer directly, without AtmelUserland around it, to check that a short write
// preserves the rest of its page and that out-of-range and empty requests are handled.
TEST_F(Avr32Test, PartialPageKeepsTheBytesAfterIt)
{
    auto* inst = open();
    ASSERT_NE(inst, nullptr);
    // Bytes 0-99 erased, the rest holding what must be kept.
    Bytes old = pattern(512, 0x10);
    // No erase is called for before writePage here, so the range to be written has to be erased
    // already.
    std::fill(old.begin(), old.begin() + 100, 0xFF);
    m_device->setAvrFlash(0, old);
    // With no AtmelUserland in charge the test sets flag B itself.
    ASSERT_TRUE(inst->SetTargetFlagB(1));
    QMX::Atmel::Avr32FlashWriter writer(inst);
    // 393216 bytes are 384 KB, or 768 pages of 512.
    EXPECT_EQ(writer.flashSize(), 393216u);
    const Bytes data(100, 0xC3);
    m_device->clearTransfers();
    ASSERT_TRUE(writer.writePage(0, data.data(), 100));
    // The first 100 bytes become the new data, the other 412 stay as they were.
    Bytes expected = old;
    std::copy(data.begin(), data.end(), expected.begin());
    EXPECT_EQ(m_device->avrFlash(0, 512), expected);
    // A page of 512 bytes is 128 words of four, so at least the whole page was read.
    EXPECT_EQ(controlTransfers(m_device, 0xE9).size() >= 128, true) << "the page is read first";
    // The flash ends at 393215, so this is the first address outside it.
    EXPECT_FALSE(writer.writePage(393216, data.data(), 100)) << "beyond a flash of size code 4";
    // Starts inside the flash but runs 50 bytes past its end, so checking the start address alone
    // would not be enough.
    EXPECT_FALSE(writer.writePage(393216 - 50, data.data(), 100));
    EXPECT_FALSE(writer.writePage(0x800000, data.data(), 100)) << "the user page is not written here";
    EXPECT_TRUE(writer.writePage(0, data.data(), 0));
    m_device->clearTransfers();
    // An empty range counts as success, and no transfer is made for it.
    EXPECT_TRUE(writer.erasePages(0, 0));
    EXPECT_TRUE(m_device->transfers().empty());
}

// Stalls one chosen word transfer in each case and expects the whole write to report failure, with
// the link still handed back.
TEST_F(Avr32Test, AnyFailedWordTransferFailsTheWrite)
{
    struct Case {
        const char* name;
        std::uint8_t request;
        std::uint32_t address; // of the failing word
        std::uint32_t length;
    };
    // Program flash starts at 0x80000000, so 0x80000210 is offset 16 in the second page, reached
    // because 1024 bytes fill two pages. 0x80000204 is in the second page too: of 700 bytes only
    // 188 fall there, which makes it a partial page that has to be read. 0xFFFE1404 is the flash
    // command register, and one page is enough to reach it.
    const Case cases[] = {
        {"word written into the page buffer", 0xE8, 0x80000210, 1024},
        {"word read back for a partial page", 0xE9, 0x80000204, 700},
        {"write-page command", 0xE8, 0xFFFE1404, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* inst = open();
        ASSERT_NE(inst, nullptr);
        int seen = 0;
        m_device->setFaultHook([&seen, c](const usbdrv::sim::Setup& s, const std::uint8_t* data) {
            if (s.request != c.request)
                return usbdrv::sim::Outcome::Ok;
            // A read, 0xE9, carries the word's address in the setup packet, low half in value and
            // high half in index. A write, 0xE8, carries it in the first four data bytes, least
            // significant first, followed by the four bytes of the word.
            std::uint32_t a = c.request == 0xE9
                                  ? (s.value | (std::uint32_t(s.index) << 16))
                                  : (data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24));
            // Other flash commands go through the same register, so the address alone does not
            // pick out the write-page command. Its code is 1, in the low six bits of the word.
            if (c.request == 0xE8 && c.address == 0xFFFE1404) {
                const std::uint32_t v = data[4] | (data[5] << 8) | (data[6] << 16) | (std::uint32_t(data[7]) << 24);
                return (a == c.address && (v & 0x3F) == 1) ? usbdrv::sim::Outcome::Stall : usbdrv::sim::Outcome::Ok;
            }
            if (a != c.address)
                return usbdrv::sim::Outcome::Ok;
            // Partial pages read the flash after it was erased; fail the later one.
            return ++seen >= 1 ? usbdrv::sim::Outcome::Stall : usbdrv::sim::Outcome::Ok;
        });
        AtmelUserland userland(inst);
        const Bytes data = pattern(c.length, 1);
        EXPECT_FALSE(userland.writeAvr32(0, data.data(), c.length, nullptr, nullptr));
        EXPECT_FALSE(m_device->flagB()) << "the link is always handed back";
        // Counted as well as checked by the flag, so a second release on the error path would be
        // noticed.
        EXPECT_EQ(m_device->linkReleases(), 1);
        m_notifier.reset();
        m_delegate.added.clear();
        usbdrv::sim::unplug(m_device);
    }
}

TEST_F(Avr32Test, WrongAddressAndFlashErrors)
{
    auto* inst = open(0xBD57);
    ASSERT_NE(inst, nullptr);
    AtmelUserland userland(inst);
    const Bytes data(512, 0x77);
    m_device->clearTransfers();
    // 512 is a page boundary, yet the write is refused: the AVR32 program is accepted here from
    // address 0 only.
    EXPECT_FALSE(userland.writeAvr32(512, data.data(), 512, nullptr, nullptr));
    std::vector<std::uint8_t> sent;
    for (const auto& t : m_device->transfers())
        sent.push_back(t.setup.request);
    // Neither 0xE8 nor 0xE9 is among the requests, so no flash word or register was touched.
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{0xE7, 0xE5}));

    // An error bit in FSR ends the wait at once, without pausing.
    m_device->setFlashError(0x04);
    // Earlier steps may have slept, so the count starts afresh for the write that meets the error.
    m_sleeps = 0;
    EXPECT_FALSE(userland.writeAvr32(0, data.data(), 512, nullptr, nullptr));
    EXPECT_EQ(m_sleeps, 0);
    EXPECT_EQ(m_device->pagesWritten(), 0);
}

// Covers the retries on registers, and the two values the flash writer depends on: the size code
// and the target id.
TEST_F(Avr32Test, RegistersRetryWhileTheControllerIsBusy)
{
    auto* inst = open();
    ASSERT_NE(inst, nullptr);
    m_device->setRegister(135, 2);
    m_device->setRegisterBusyAnswers(3);
    std::uint8_t v = 0;
    ASSERT_TRUE(inst->ReadRegister(135, &v));
    EXPECT_EQ(v, 2);
    const auto reads = controlTransfers(m_device, 0xD6);
    // Three busy answers and the one that succeeds.
    EXPECT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].setup.timeout1, 5000u);
    m_device->setRegisterBusyAnswers(10);
    EXPECT_FALSE(inst->WriteRegister(136, 9)) << "ten busy answers give up";
    // The same write again. Had the failed one been remembered as done, this call could return
    // true without the register ever getting its 9.
    EXPECT_TRUE(inst->WriteRegister(136, 9));
    EXPECT_EQ(m_device->registerValue(136), 9);
    // The size code sits in the status word from bit 13 up; code 4 means 384 KB.
    EXPECT_EQ(QMX::Atmel::Avr32FlashWriter::flashSizeFromStatus(4u << 13), 393216u);
    std::uint32_t id = 0;
    ASSERT_TRUE(inst->ReadTargetId(&id));
    EXPECT_TRUE(inst->IsSupportedTargetId(id));
    // The top four bits of the id are the revision, so this id is refused for its leading 9.
    EXPECT_FALSE(inst->IsSupportedTargetId(0x91EDC03F)) << "revision 9";
}

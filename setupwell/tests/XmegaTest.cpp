// XMEGA switchers: memory banks, readiness and software, the mode-0 update,
// restarts followed by device id (returned, not added), the mode-1 image,
// and a device that never comes back.
#include "TestSupport.h"

#include "model/SwitcherXmega.h"
#include "update/PackageWriter.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace QMX::SwitcherConfig;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Recorder = testsupport::SwitcherRecorder;

std::vector<float>* g_progress = nullptr;
void recordProgress(void*, float p)
{
    if (g_progress)
        g_progress->push_back(p);
}

} // namespace

class XmegaTest : public UsbTest {
protected:
    SwitcherXmega* attach(std::uint16_t pid = 0xBD87)
    {
        m_device = usbdrv::sim::makeXmegaDevice(pid);
        usbdrv::sim::plug(m_device);
        m_notifier = createSwitcherXmegaUSBNotifier();
        EXPECT_NE(m_notifier, nullptr);
        m_notifier->start(&m_recorder, m_window);
        m_handlers = {[this](std::uintptr_t w, std::intptr_t l) { return m_notifier->handleDeviceChange(w, l); }};
        pump();
        return m_recorder.added.empty() ? nullptr : static_cast<SwitcherXmega*>(m_recorder.added.back());
    }
    void TearDown() override
    {
        m_handlers.clear();
        if (m_notifier)
            m_notifier->destroy();
        setXmegaRestartTimeout(0);
        QCoreApplication::processEvents();
        UsbTest::TearDown();
    }
    // Runs `work` on a worker thread while this (the GUI) thread keeps
    // delivering device changes and Qt events, as the window does;
    // `eachRound` runs on this thread before every round of events.
    template <class F>
    bool runPumping(F work, const std::function<void()>& eachRound = {})
    {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread t([&] {
            result = work();
            done = true;
        });
        // Joined even when the wait gives up: the work uses this frame. The
        // failure is out by then, and the watchdog ends what still hangs.
        testsupport::waitUntil([&] { return done.load(); },
                               [&] {
                                   pump();
                                   if (eachRound)
                                       eachRound();
                                   QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               },
                               [] { return std::string("the work on the worker thread to end"); });
        t.join();
        pump();
        QCoreApplication::processEvents();
        return result;
    }
    std::vector<usbdrv::sim::Transfer> requests(std::uint8_t code) { return controlTransfers(m_device, code); }
    // Delivers device changes and events until the switcher is reported gone.
    bool waitForRemoval()
    {
        return testsupport::waitUntil([this] { return !m_recorder.removed.empty(); },
                                      [this] {
                                          pump();
                                          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                                      },
                                      [] { return std::string("the switcher to be reported removed"); });
    }

    std::shared_ptr<usbdrv::sim::XmegaDevice> m_device;
    ISwitcherNotifier* m_notifier = nullptr;
    Recorder m_recorder;
};

TEST_F(XmegaTest, MemoryReadinessAndSoftware)
{
    SwitcherXmega* sw = attach();
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(createSwitcherXmegaUSBNotifier(), nullptr);
    std::string name;
    ASSERT_TRUE(sw->getModelName(&name));
    EXPECT_EQ(name, "OVIK Wendra 2");

    EXPECT_FALSE(sw->isReady());
    m_device->setMemory(60, {0x01, 0x23, 0x45, 0x67});
    EXPECT_TRUE(sw->isReady());

    // A 4-byte read at 0xFFFE crosses into bank 1: the bank is selected twice.
    m_device->setMemory(0xFFFE, {1, 2, 3, 4});
    std::uint8_t byte = 0;
    ASSERT_TRUE(sw->readByte(0x10000, &byte, 0)); // bank 1 selected now
    m_device->clearTransfers();
    std::uint32_t v = 0;
    ASSERT_TRUE(sw->readUInt32(0xFFFE, &v, 0));
    EXPECT_EQ(v, 0x01020304u);
    const auto banks = requests(0x50);
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0].setup.value, 0);
    EXPECT_EQ(banks[1].setup.value, 1);

    // Settings go through the configuration memory.
    ASSERT_TRUE(sw->setIpAddress("10.20.30.40"));
    EXPECT_EQ(m_device->memory(32, 4), (Bytes{10, 20, 30, 40}));

    const ExpectedSoftware* e = expectedSoftware(0xBD87);
    m_device->setMemory(0, {0, std::uint8_t(e->fpgaVersion), e->cpuVersion, 0, 0xC2, 0x06, 0x76, 0xD7});
    m_device->setCrc(e->xmegaCrc, e->xmegaCrc);
    EXPECT_TRUE(sw->isSoftwareUpToDate());
    std::uint32_t a = 0, b = 0;
    ASSERT_TRUE(sw->getXmegaCrc(&a, &b));
    EXPECT_EQ(b, e->xmegaCrc);
    m_device->setCrc(e->xmegaCrc, 1);
    EXPECT_FALSE(sw->isSoftwareUpToDate()) << "both CRC values must match";
}

TEST_F(XmegaTest, ModeZeroUpdateErasesWritesAndEnds)
{
    SwitcherXmega* sw = attach();
    ASSERT_NE(sw, nullptr);
    // Target 1: write unit 128, erase block 512, bulk packets of 64.
    struct Case {
        std::uint32_t length;
        int zeroLength; // after a chunk that is whole packets but not whole blocks, plus the final one
    };
    for (const Case c : {Case{100, 1}, Case{128, 2}, Case{512, 1}, Case{40000, 2}}) {
        SCOPED_TRACE(c.length);
        const Bytes data = Bytes(c.length, 0x3C);
        const int before = m_device->zeroLengthWrites();
        std::vector<float> progress;
        g_progress = &progress;
        ASSERT_TRUE(sw->writeFirmware(0, 1, 1024, data.data(), c.length, &recordProgress, nullptr));
        g_progress = nullptr;
        EXPECT_EQ(m_device->targetData(1, 1024, c.length), data);
        EXPECT_EQ(m_device->zeroLengthWrites() - before, c.zeroLength);
        EXPECT_FALSE(m_device->updateOpen()) << "every outcome ends the update";
        ASSERT_FALSE(progress.empty());
        EXPECT_FLOAT_EQ(progress.back(), 1.0f);
        for (std::size_t i = 1; i < progress.size(); ++i)
            EXPECT_GE(progress[i], progress[i - 1]);
    }
    // Refusals before any erase: a misaligned address, a kind other than 0,
    // a target that does not exist, a section beyond the capacity.
    m_device->clearTransfers();
    const Bytes data(600, 1);
    EXPECT_FALSE(sw->writeFirmware(0, 1, 100, data.data(), 600, nullptr, nullptr));
    EXPECT_FALSE(sw->writeFirmware(0, 5, 0, data.data(), 600, nullptr, nullptr));
    EXPECT_FALSE(sw->writeFirmware(0, 1, 0x10000 - 512, data.data(), 600, nullptr, nullptr));
    EXPECT_TRUE(requests(0x37).empty());
    EXPECT_FALSE(m_device->updateOpen());
}

// The erase reaches one write unit past the section's blocks; a section
// that ends the flash (target 1: 64 KB in units of 128, blocks of 512) is
// erased up to the flash's end and no further, and is written whole.
TEST_F(XmegaTest, ModeZeroEraseEndsAtTheFlashsEnd)
{
    SwitcherXmega* sw = attach();
    ASSERT_NE(sw, nullptr);
    struct Case {
        std::uint32_t address, length, firstUnit, units;
    };
    for (const Case c : {Case{0x10000 - 1024, 1024, 504, 8}, Case{0x10000 - 1024, 600, 504, 8},
                         Case{0x10000 - 512, 1, 508, 4}, Case{0x10000 - 2048, 1024, 496, 9}}) {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.length);
        m_device->clearTransfers();
        const Bytes data(c.length, 0x5A);
        ASSERT_TRUE(sw->writeFirmware(0, 1, c.address, data.data(), c.length, nullptr, nullptr));
        const auto erases = requests(0x37);
        ASSERT_EQ(erases.size(), 1u);
        ASSERT_EQ(erases[0].outcome, usbdrv::sim::Outcome::Ok);
        ASSERT_EQ(erases[0].data.size(), 8u);
        const auto le32 = [&](std::size_t at) {
            const Bytes& d = erases[0].data;
            return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
                   std::uint32_t(d[at + 3]) << 24;
        };
        EXPECT_EQ(le32(0), c.firstUnit);
        EXPECT_EQ(le32(4), c.units);
        EXPECT_EQ(m_device->targetData(1, c.address, c.length), data);
        EXPECT_FALSE(m_device->updateOpen());
    }
}

// A bulk write of nearly 4 GB is counted in chunks without wrapping round:
// it was counted as none, nothing was sent and the write reported done.
TEST_F(XmegaTest, BulkWriteNearFourGigabytesIsNotCountedAsNone)
{
    m_device = usbdrv::sim::makeXmegaDevice(0xBD87);
    usbdrv::sim::plug(m_device);
    QMX::USB::CUSBDevice* cd = openDevice(m_device);
    ASSERT_NE(cd, nullptr);
    auto* x = new QMX::USB::XmegaUSBDevice(cd);
    cd->Release();
    ASSERT_TRUE(x->open());
    // No bulk write was begun (0x39): the device refuses the first chunk,
    // which is all this buffer holds.
    const Bytes chunk(32768, 0x11);
    m_device->clearTransfers();
    EXPECT_FALSE(x->writeBlocks(4096, 0xFFFFFFFFu, chunk.data(), nullptr));
    std::size_t bulkWrites = 0;
    for (const auto& t : m_device->transfers())
        bulkWrites += t.kind == usbdrv::sim::Transfer::BulkOut ? 1 : 0;
    EXPECT_EQ(bulkWrites, 1u);
    x->Release();
}

TEST_F(XmegaTest, ImageRestartsIntoModeOneAndTheDeviceReturns)
{
    SwitcherXmega* sw = attach(0xBDA0);
    ASSERT_NE(sw, nullptr);
    const Bytes image = QMX::Firmware::syntheticBytes(5000, 7);
    m_device->clearTransfers();
    const bool ok = runPumping([&] { return sw->writeFirmware(3, 0, 0, image.data(), 5000, nullptr, nullptr); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(m_device->mode(), 1);
    EXPECT_EQ(m_device->restarts(), 1);
    EXPECT_EQ(m_device->image(), image);
    EXPECT_EQ(m_recorder.added.size(), 1u) << "the same id came back: returned, not added";
    EXPECT_TRUE(m_recorder.removed.empty());
    // Chunks of 2048 bytes (page size 256: 8 pages each), then the finish.
    const auto pages = requests(0x05);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].setup.length, 2048);
    EXPECT_EQ(pages[1].setup.value, 8);
    EXPECT_EQ(pages[2].setup.value, 16);
    EXPECT_EQ(pages[2].setup.length, 5000 - 4096);
    EXPECT_EQ(pages[3].setup.length, 0);

    // A kind-0 section now restarts back into mode 0 first.
    const Bytes data(512, 0x11);
    ASSERT_TRUE(runPumping([&] { return sw->writeFirmware(0, 1, 0, data.data(), 512, nullptr, nullptr); }));
    EXPECT_EQ(m_device->mode(), 0);
    EXPECT_EQ(m_device->targetData(1, 0, 512), data);
    EXPECT_EQ(m_recorder.added.size(), 1u);
}

// An image the loader cannot take is refused before the loader is started
// (the start gives up the program the device holds) and before the device
// is restarted for it: one with more pages than the page index numbers,
// and one meant for another address than the program's start.
TEST_F(XmegaTest, ImageTheLoaderCannotTakeIsRefusedBeforeTheLoaderStarts)
{
    struct Case {
        const char* name;
        int mode;
        std::uint16_t pageSize;
        std::uint32_t address;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"one page more than the page index numbers", 1, 2, 0, 2 * 0x10000 + 1},
        {"pages of 256 bytes for a 16 MB image and one byte", 1, 256, 0, 256 * 0x10000 + 1},
        {"meant for another address", 0, 256, 0x800, 5000},
    };
    SwitcherXmega* sw = attach();
    ASSERT_NE(sw, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device->setMode(c.mode);
        m_device->setPageSize(c.pageSize);
        m_device->clearTransfers();
        const int restarts = m_device->restarts();
        const Bytes image(c.length, 0x5A);
        EXPECT_FALSE(sw->writeFirmware(3, 0, c.address, image.data(), c.length, nullptr, nullptr));
        EXPECT_TRUE(requests(0x04).empty()) << "the loader was not started";
        EXPECT_TRUE(requests(0x05).empty());
        EXPECT_EQ(m_device->restarts(), restarts);
        EXPECT_TRUE(m_device->image().empty());
    }
}

TEST_F(XmegaTest, RestartWhilePendingIsRefused)
{
    SwitcherXmega* sw = attach();
    ASSERT_NE(sw, nullptr);
    m_device->setReturnAfterRestart(false);
    m_device->clearTransfers();
    QtXmegaUSBNotifier* qt = sw->notifier();
    ASSERT_TRUE(qt->restartDevice(sw->key(), 1, 200));
    EXPECT_FALSE(qt->restartDevice(sw->key(), 1, 200));
    EXPECT_EQ(requests(0x12).size(), 1u) << "the second restart sends nothing";
    // The time-out reports the switcher gone.
    ASSERT_TRUE(waitForRemoval());
    ASSERT_EQ(m_recorder.removed.size(), 1u);
    EXPECT_EQ(m_recorder.removed[0], sw);
}

TEST_F(XmegaTest, DeviceThatNeverReturnsFailsTheUpdateAndTheGuiKeepsRunning)
{
    SwitcherXmega* sw = attach();
    ASSERT_NE(sw, nullptr);
    sw->addRef(); // as the window holds it
    m_device->setReturnAfterRestart(false);
    // The time-out is made to come by the test, once the update is seen
    // waiting, rather than after a wall-clock second.
    setXmegaRestartTimeout(10 * 60 * 1000);
    const Bytes image(3000, 0x42);
    // Once the restart has gone out the update waits for the device; calls
    // posted to the GUI thread meanwhile must still be handled, each seeing
    // the update not yet over.
    QObject context;
    std::atomic<bool> over{false};
    int posted = 0;
    int handledWhileWaiting = 0;
    bool timedOut = false, overAtTheTimeOut = true;
    const bool ok = runPumping(
        [&] {
            const bool written = sw->writeFirmware(3, 0, 0, image.data(), 3000, nullptr, nullptr);
            over = true;
            return written;
        },
        [&] {
            if (over || requests(0x12).empty())
                return;
            auto info = sw->notifier()->find(sw->key());
            if (!timedOut && handledWhileWaiting > 0 && info && info->waitingForRestart()) {
                timedOut = true;
                overAtTheTimeOut = over;
                info->onRebootTimeout();
                return;
            }
            ++posted;
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    if (!over && m_recorder.removed.empty())
                        ++handledWhileWaiting;
                },
                Qt::QueuedConnection);
        });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(overAtTheTimeOut) << "it waited for the time-out";
    EXPECT_GT(posted, 0) << "the restart was sent";
    EXPECT_GT(handledWhileWaiting, 0) << "the GUI thread kept handling events while the update waited";
    EXPECT_EQ(m_recorder.removed.size(), 1u) << "reported gone";
    EXPECT_TRUE(m_device->image().empty());
    sw->release();
}

TEST_F(XmegaTest, WaitEndsEvenWhenTheTimeOutNeverFires)
{
    // The GUI thread is not running its event loop at all: the timer cannot
    // fire, and the waiter still ends (bounded wait), then reports the device
    // gone once events flow again.
    SwitcherXmega* sw = attach();
    ASSERT_NE(sw, nullptr);
    m_device->setReturnAfterRestart(false);
    setXmegaRestartTimeout(100);
    const Bytes image(100, 1);
    bool ok = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ok = sw->writeFirmware(3, 0, 0, image.data(), 100, nullptr, nullptr);
        done = true;
    });
    // No events here: only the waiter's own deadline can end the wait.
    testsupport::waitUntil([&] { return done.load(); },
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                           [] { return std::string("the restart wait to end by itself"); });
    worker.join();
    EXPECT_FALSE(ok);
    QCoreApplication::processEvents();
    pump();
    ASSERT_TRUE(waitForRemoval());
    EXPECT_EQ(m_recorder.removed.size(), 1u);
}

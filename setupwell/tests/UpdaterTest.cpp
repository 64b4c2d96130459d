// The device updater against every simulated device family with packages
// written by our own writer: sections written byte-equal, weighted monotonic
// progress, missing files and unknown products, and updates cut off by an
// unplug in the middle of each section kind, after which a second update
// succeeds.
#include "TestSupport.h"

#include "model/Panel.h"
#include "model/SwitcherPortavio.h"
#include "model/SwitcherXmega.h"
#include "portavio/sim.h"
#include "update/DeviceUpdater.h"
#include "update/PackageWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <optional>
#include <thread>

using namespace QMX::SwitcherConfig;
using namespace QMX::Firmware;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;
using Result = DeviceUpdater::UpdateResult;

namespace {

// Holds a reference on every device it is told about, as the window does.
struct Holder final : ISwitcherNotificationDelegate, IPanelNotificationDelegate, IGPITallyNotificationDelegate {
    std::vector<IDevice*> added;
    int removed = 0;
    std::vector<std::function<void()>> releases;
    ~Holder()
    {
        for (auto& r : releases)
            r();
    }
    template <class T>
    void keep(T* d)
    {
        d->addRef();
        releases.push_back([d] { d->release(); });
        added.push_back(d);
    }
    void switcherAdded(ISwitcher* s) override { keep(s); }
    void switcherRemoved(ISwitcher*) override { ++removed; }
    void switcherRequiresUpdate(ISwitcher*) override {}
    void panelAdded(IPanel* p) override { keep(p); }
    void panelRemoved(IPanel*) override { ++removed; }
    void gpiTallyAdded(IGPITally* t) override { keep(t); }
    void gpiTallyRemoved(IGPITally*) override { ++removed; }
};

struct UpdateRun {
    Result result = Result::UpdateFailed;
    std::vector<float> progress;
    bool packageRefused = false; // the failure was the package's
    DeviceUpdater::PackageFault problem = DeviceUpdater::PackageFault::None; // what the run found wrong with it
    DeviceUpdater::UpdateFailure failure;                                    // where a failed run stopped
};

struct UnknownDevice : IDevice {
    int writes = 0;
    bool getProductId(std::uint16_t* out) override
    {
        *out = 0x1234;
        return true;
    }
    bool checkRestartRequired(bool* r) override
    {
        *r = false;
        return true;
    }
    bool writeFirmware(std::uint8_t, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint32_t, ProgressCallback,
                       void*) override
    {
        ++writes;
        return true;
    }
    bool readByte(std::uint32_t, std::uint8_t*, std::uint8_t) override { return false; }
    bool writeByte(std::uint32_t, std::uint8_t, const std::uint8_t*) override { return false; }
};

Bytes encoded(const PackageRecord& r, std::uint8_t kind)
{
    Bytes out;
    DeviceUpdater::encodeSection(r.payload.data(), std::uint32_t(r.payload.size()), kind, &out);
    return out;
}

} // namespace

namespace {

// Passes every call on to a real device and counts the update calls.
struct CountingDevice : IDevice {
    explicit CountingDevice(IDevice* real) : real(real) {}
    IDevice* real;
    int begins = 0, writes = 0;
    bool getProductId(std::uint16_t* out) override { return real->getProductId(out); }
    bool checkRestartRequired(bool* r) override { return real->checkRestartRequired(r); }
    bool beginUpdate() override
    {
        ++begins;
        return real->beginUpdate();
    }
    bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, ProgressCallback progress, void* context) override
    {
        ++writes;
        return real->writeFirmware(kind, target, address, data, length, progress, context);
    }
    bool endUpdate() override { return real->endUpdate(); }
    bool takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t address) const override
    {
        return real->takesSection(kind, target, address);
    }
    SectionFit fitsSections(const std::vector<SectionPlacement>& sections) override
    {
        return real->fitsSections(sections);
    }
    SectionFit fitsSectionsAsItIs(const std::vector<SectionPlacement>& sections) override
    {
        return real->fitsSectionsAsItIs(sections);
    }
    bool readByte(std::uint32_t a, std::uint8_t* out, std::uint8_t f) override { return real->readByte(a, out, f); }
    bool writeByte(std::uint32_t a, std::uint8_t v, const std::uint8_t* c) override { return real->writeByte(a, v, c); }
};

} // namespace

class UpdaterTest : public UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        setFirmwareFolder(m_dir.path().toStdString());
    }
    void TearDown() override
    {
        m_handlers.clear();
        for (auto& d : m_destroy)
            d();
        m_destroy.clear();
        m_holder.reset();
        setXmegaRestartTimeout(0);
        setFirmwareFolder({});
        QCoreApplication::processEvents();
        portavio::sim::reset();
        portavio::sim::setInstalled(false);
        UsbTest::TearDown();
    }
    void writeDemo(std::uint16_t pid)
    {
        ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(pid)).toStdString(), demoPackage(pid)));
    }
    template <class N>
    void start(N* notifier)
    {
        ASSERT_NE(notifier, nullptr);
        notifier->start(m_holder.get(), m_window);
        m_handlers.push_back(
            [notifier](std::uintptr_t w, std::intptr_t l) { return notifier->handleDeviceChange(w, l); });
        m_destroy.push_back([notifier] { notifier->destroy(); });
    }
    IDevice* latest() { return m_holder->added.empty() ? nullptr : m_holder->added.back(); }
    std::shared_ptr<usbdrv::sim::ControllerDevice> plugController(std::uint16_t pid)
    {
        auto d = usbdrv::sim::makeDevice(pid);
        d->setNeedsFirmware(false);
        usbdrv::sim::plug(d);
        pump();
        return d;
    }
    // Runs the updater while this thread delivers device changes and events.
    UpdateRun update(IDevice* device)
    {
        UpdateRun run;
        std::mutex m;
        DeviceUpdater updater;
        QObject::connect(&updater, &DeviceUpdater::progressed, [&](float p) {
            std::lock_guard<std::mutex> lock(m);
            run.progress.push_back(p);
        });
        QObject::connect(
            &updater, &DeviceUpdater::complete, &updater, [&](DeviceUpdater::UpdateResult r) { run.result = r; },
            Qt::QueuedConnection);
        updater.setDevice(device);
        updater.start();
        testsupport::waitUntil([&] { return updater.isFinished(); },
                               [this] {
                                   pump();
                                   QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               },
                               [] { return std::string("the update thread to end"); });
        EXPECT_TRUE(updater.waitAndClear());
        EXPECT_FALSE(updater.isBusy());
        run.packageRefused = updater.packageRefused();
        run.problem = updater.packageRefusal().fault;
        run.failure = updater.updateFailure();
        QCoreApplication::processEvents();
        pump();
        return run;
    }
    // What the window is told of the current device's package before an
    // update is offered.
    DeviceUpdater::PackageCheck packageCheck()
    {
        DeviceUpdater check;
        check.setDevice(latest());
        return check.checkDevicePackage();
    }
    // An update of the current device that fails before it begins: no
    // section is written.
    void expectRefusedBeforeAnyWrite()
    {
        CountingDevice counting(latest());
        const UpdateRun run = update(&counting);
        EXPECT_EQ(run.result, DeviceUpdater::UpdateFailed);
        EXPECT_TRUE(run.packageRefused) << "told as the package's fault, not the device's";
        EXPECT_EQ(counting.begins, 0);
        EXPECT_EQ(counting.writes, 0) << "no section written before the refusal";
    }
    // Unplugs the case's device and lets every notifier and device go, for
    // the next case of a table.
    void startOver(const std::shared_ptr<usbdrv::sim::Device>& dev)
    {
        usbdrv::sim::unplug(dev);
        pump();
        forgetDevices();
    }
    void forgetDevices()
    {
        m_handlers.clear();
        for (auto& d : m_destroy)
            d();
        m_destroy.clear();
        m_holder = std::make_unique<Holder>();
        QCoreApplication::processEvents();
    }
    // A switcher 0xBD48 that the capture-card SDK presents, found by a
    // notifier of its own.
    portavio::sim::DeviceId plugPortavioSwitcher()
    {
        namespace psim = portavio::sim;
        psim::reset();
        psim::CardConfig c;
        c.modelName = "OVIK Halden";
        c.hasInput = c.hasOutput = false;
        c.switcher.productId = 0xBD48;
        const psim::DeviceId id = psim::plugCard(c);
        psim::waitIdle();
        ISwitcherNotifier* n = createSwitcherPortavioAPINotifier();
        start(n);
        psim::waitIdle();
        n->poll();
        return id;
    }
    static void expectMonotonicToOne(const std::vector<float>& progress)
    {
        float last = 0;
        for (float p : progress) {
            if (p < 0)
                continue;
            EXPECT_GE(p, last);
            last = p;
        }
        EXPECT_NEAR(last, 1.0f, 1e-5f);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Holder> m_holder = std::make_unique<Holder>();
    std::vector<std::function<void()>> m_destroy;
};

TEST_F(UpdaterTest, KindOnePayloadAndSectionWeights)
{
    Bytes out;
    const Bytes in = {1, 2, 3};
    ASSERT_TRUE(DeviceUpdater::encodeSection(in.data(), 3, 1, &out));
    EXPECT_EQ(out, (Bytes{0, 0, 0, 3, 1, 2, 3, 6}));
    for (std::uint8_t kind : {0, 2, 3}) {
        ASSERT_TRUE(DeviceUpdater::encodeSection(in.data(), 3, kind, &out));
        EXPECT_EQ(out, in);
    }
    EXPECT_FALSE(DeviceUpdater::encodeSection(in.data(), 3, 4, &out));

    // On a panel: a kind-0 section of 145 x 512 bytes weighs as much as a
    // kind-2 section of 512 bytes, so the first ends the bar at one half.
    start(PanelNotifier::create());
    auto dev = plugController(0xBD4A);
    ASSERT_NE(latest(), nullptr);
    PackageRecord a, b;
    a.descriptors = {PackageDescriptor{20, 0, 0, 0, 1, packageDeviceId(0xBD4A)}};
    a.payload = syntheticBytes(145 * 512, 1);
    b.descriptors = {PackageDescriptor{20, 0, 0, 2, 1, packageDeviceId(0xBD4A)}};
    b.payload = syntheticBytes(512, 2);
    ASSERT_TRUE(writePackageFile(m_dir.filePath("data-bd4a.bin").toStdString(), {a, b}));
    const UpdateRun run = update(latest());
    EXPECT_EQ(run.result, DeviceUpdater::UpdateSucceeded);
    expectMonotonicToOne(run.progress);
    EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), 0.5f), run.progress.end());
    EXPECT_EQ(dev->flash(1, 0, 145 * 512), a.payload);
    EXPECT_EQ(static_cast<usbdrv::sim::AtmelDevice*>(dev.get())->avrFlash(0, 512), b.payload);
}

TEST_F(UpdaterTest, MissingFilesAndUnknownProducts)
{
    UnknownDevice unknown;
    EXPECT_EQ(update(&unknown).result, DeviceUpdater::UpdateFailed);
    EXPECT_EQ(unknown.writes, 0);
    EXPECT_EQ(update(nullptr).result, DeviceUpdater::UpdateFailed);

    start(createSwitcherUSBNotifier());
    auto dev = plugController(0xBD48);
    ASSERT_NE(latest(), nullptr);
    // Found only once the update runs, each says what is wrong with the
    // file, so the user is told more than that something is missing.
    using Fault = DeviceUpdater::PackageFault;
    const Bytes whole = writePackage(demoPackage(0xBD48));
    Bytes flipped = whole;
    flipped[100] ^= 1;
    struct Case {
        const char* name;
        std::optional<Bytes> file;
        Fault fault;
    };
    const Case cases[] = {
        {"no file", std::nullopt, Fault::NotFound},
        {"no section for the device", writePackage(demoPackage(0xBD6E)), Fault::NoSoftwareForDevice},
        {"digest mismatch", flipped, Fault::SumMismatch},
        {"cut to half its length", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)),
         Fault::CutShort},
        {"its last byte missing", Bytes(whole.begin(), whole.end() - 1), Fault::CutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::placeFile(m_dir.filePath("data-bd48.bin").toStdString(), c.file);
        const UpdateRun run = update(latest());
        EXPECT_EQ(run.result, DeviceUpdater::UpdateFilesMissing);
        EXPECT_EQ(run.problem, c.fault);
        EXPECT_FALSE(run.packageRefused) << "missing, not refused by the device";
    }
    EXPECT_EQ(dev->sectorErases(), 0);
}

TEST_F(UpdaterTest, UsbSwitcherSectionsLandByteEqual)
{
    start(createSwitcherUSBNotifier());
    for (std::uint16_t pid : {0xBD48, 0xBD6E}) {
        SCOPED_TRACE(pid);
        writeDemo(pid);
        auto dev = plugController(pid);
        IDevice* sw = latest();
        ASSERT_NE(sw, nullptr);
        const UpdateRun run = update(sw);
        ASSERT_EQ(run.result, DeviceUpdater::UpdateSucceeded);
        expectMonotonicToOne(run.progress);
        const auto records = demoPackage(pid);
        EXPECT_EQ(dev->flash(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
        const Bytes kind1 = encoded(records[1], 1);
        // Target 1 is a flash of its own only on 0xBD48.
        EXPECT_EQ(dev->flash(pid == 0xBD48 ? 2 : 1, 0x100000, std::uint32_t(kind1.size())), kind1);
        usbdrv::sim::unplug(dev);
        pump();
    }
}

// A device that refuses one step of an update; every other call goes on to
// the real one.
struct RefusingDevice : CountingDevice {
    enum Step { ProductId, Fit, Begin, SecondWrite, End };
    RefusingDevice(IDevice* real, Step refused) : CountingDevice(real), refused(refused) {}
    Step refused;
    bool getProductId(std::uint16_t* out) override { return refused != ProductId && real->getProductId(out); }
    SectionFit fitsSections(const std::vector<SectionPlacement>& sections) override
    {
        return refused == Fit ? SectionFit::Unknown : real->fitsSections(sections);
    }
    bool beginUpdate() override { return refused != Begin && CountingDevice::beginUpdate(); }
    bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, ProgressCallback progress, void* context) override
    {
        if (refused == SecondWrite && writes == 1) {
            ++writes;
            return false;
        }
        return CountingDevice::writeFirmware(kind, target, address, data, length, progress, context);
    }
    bool endUpdate() override { return refused != End && real->endUpdate(); }
};

// A run the device stops says where (the window tells it, and so what the
// device was left with); a run that succeeds names no step.
TEST_F(UpdaterTest, AFailedRunSaysWhereItStopped)
{
    using Step = DeviceUpdater::FailedStep;
    start(createSwitcherUSBNotifier());
    writeDemo(0xBD48);
    auto dev = plugController(0xBD48);
    ASSERT_NE(latest(), nullptr);
    CountingDevice whole(latest());
    const UpdateRun done = update(&whole);
    ASSERT_EQ(done.result, DeviceUpdater::UpdateSucceeded);
    EXPECT_EQ(int(done.failure.step), int(Step::None));
    const int count = whole.writes; // the package's sections for the device
    ASSERT_GE(count, 2);
    struct Case {
        const char* what;
        RefusingDevice::Step refused;
        Step step;
        int section;
        int writes; // sections the device was sent
    };
    const Case cases[] = {
        {"product id", RefusingDevice::ProductId, Step::NoProductId, 0, 0},
        {"fit unknown", RefusingDevice::Fit, Step::FitUnknown, 0, 0},
        {"begin", RefusingDevice::Begin, Step::BeginRefused, 0, 0},
        {"second section", RefusingDevice::SecondWrite, Step::SectionRefused, 2, 2},
        {"end", RefusingDevice::End, Step::EndRefused, 0, count},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefusingDevice device(latest(), c.refused);
        const UpdateRun run = update(&device);
        EXPECT_EQ(run.result, DeviceUpdater::UpdateFailed);
        EXPECT_FALSE(run.packageRefused);
        EXPECT_EQ(int(run.failure.step), int(c.step));
        EXPECT_EQ(run.failure.section, c.section);
        EXPECT_EQ(run.failure.sections, c.section ? count : 0);
        EXPECT_EQ(device.writes, c.writes);
    }
    UnknownDevice unknown;
    EXPECT_EQ(int(update(&unknown).failure.step), int(Step::UnknownProduct));
    usbdrv::sim::unplug(dev);
    pump();
}

TEST_F(UpdaterTest, PanelAndGpiTallyAvr32Sections)
{
    start(PanelNotifier::create());
    start(GPITallyNotifier::create());
    for (std::uint16_t pid : {0xBD57, 0xBD50}) {
        SCOPED_TRACE(pid);
        writeDemo(pid);
        auto dev = plugController(pid);
        auto* atmel = static_cast<usbdrv::sim::AtmelDevice*>(dev.get());
        ASSERT_NE(latest(), nullptr);
        const UpdateRun run = update(latest());
        ASSERT_EQ(run.result, DeviceUpdater::UpdateSucceeded);
        expectMonotonicToOne(run.progress);
        const auto records = demoPackage(pid);
        EXPECT_EQ(atmel->avrFlash(0, std::uint32_t(records[0].payload.size())), records[0].payload);
    }
}

TEST_F(UpdaterTest, XmegaSwitcherModeZeroAndImageSections)
{
    start(createSwitcherXmegaUSBNotifier());
    writeDemo(0xBD87);
    auto dev = usbdrv::sim::makeXmegaDevice(0xBD87);
    usbdrv::sim::plug(dev);
    pump();
    ASSERT_EQ(m_holder->added.size(), 1u);
    // Asked its flash layout in mode 0, it takes the package: the update is
    // offered, and the device was not restarted to be asked.
    EXPECT_EQ(packageCheck(), DeviceUpdater::PackageReady);
    EXPECT_EQ(dev->restarts(), 0);
    const UpdateRun run = update(latest());
    ASSERT_EQ(run.result, DeviceUpdater::UpdateSucceeded);
    expectMonotonicToOne(run.progress);
    const auto records = demoPackage(0xBD87);
    EXPECT_EQ(dev->targetData(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
    EXPECT_EQ(dev->image(), records[1].payload);
    // Into mode 1 for the image and back into mode 0 at the end, where the
    // switcher's configuration memory answers the window's ready check.
    EXPECT_EQ(dev->restarts(), 2);
    EXPECT_EQ(dev->mode(), 0);
    dev->setMemory(60, {0x01, 0x23, 0x45, 0x67});
    EXPECT_TRUE(static_cast<SwitcherXmega*>(latest())->isReady());
    EXPECT_EQ(m_holder->added.size(), 1u) << "the restart was a return, not a new switcher";
}

// A switcher found in mode 1 is brought into mode 0 to be asked its flash
// geometry; the update then runs as usual and ends in mode 0.
TEST_F(UpdaterTest, XmegaSwitcherFoundInModeOneIsUpdated)
{
    start(createSwitcherXmegaUSBNotifier());
    writeDemo(0xBDA0);
    auto dev = usbdrv::sim::makeXmegaDevice(0xBDA0);
    dev->setMode(1);
    usbdrv::sim::plug(dev);
    pump();
    ASSERT_EQ(m_holder->added.size(), 1u);
    const UpdateRun run = update(latest());
    ASSERT_EQ(run.result, DeviceUpdater::UpdateSucceeded);
    const auto records = demoPackage(0xBDA0);
    EXPECT_EQ(dev->targetData(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
    EXPECT_EQ(dev->image(), records[1].payload);
    EXPECT_EQ(dev->mode(), 0);
    EXPECT_EQ(m_holder->added.size(), 1u);
}

TEST_F(UpdaterTest, PortavioPresentedSwitcherSections)
{
    namespace psim = portavio::sim;
    const psim::DeviceId id = plugPortavioSwitcher();
    ASSERT_NE(latest(), nullptr);
    writeDemo(0xBD48);
    const UpdateRun run = update(latest());
    ASSERT_EQ(run.result, DeviceUpdater::UpdateSucceeded);
    expectMonotonicToOne(run.progress);
    const auto records = demoPackage(0xBD48);
    const auto sections = psim::firmwareSections(id);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].target, 1u) << "target 0 goes to the SDK as 1";
    EXPECT_EQ(sections[0].data, records[0].payload);
    EXPECT_EQ(sections[1].target, 2u) << "target 1 goes as 2";
    EXPECT_EQ(sections[1].address, 0x100000u);
    EXPECT_EQ(sections[1].data, encoded(records[1], 1));
}

// An unplug in the middle of each section kind: the update reports failure,
// and once the device is plugged in again a second update succeeds.
TEST_F(UpdaterTest, UnplugMidSectionFailsAndASecondUpdateSucceeds)
{
    using usbdrv::sim::Transfer;
    struct Case {
        const char* name;
        std::uint16_t pid;
        // Pulls the plug at the n-th matching transfer.
        std::function<bool(const Transfer&)> matches;
        int at;
    };
    const Case cases[] = {
        {"kind 0 (USB switcher)", 0xBD48, [](const Transfer& t) { return t.kind == Transfer::BulkOut; }, 100},
        // The demo's kind-0 section is 800 bulk writes; the kind-1 one follows.
        {"kind 1 (USB switcher)", 0xBD48, [](const Transfer& t) { return t.kind == Transfer::BulkOut; }, 850},
        {"kind 2 (panel)", 0xBD4A, [](const Transfer& t) { return t.setup.request == 0xE8; }, 3000},
        {"kind 2 (GPI/tally box)", 0xBD50, [](const Transfer& t) { return t.setup.request == 0xE8; }, 3000},
        {"kind 0 (XMEGA, erasing)", 0xBD87,
         [](const Transfer& t) { return t.kind == Transfer::Control && t.setup.request == 0x38; }, 1},
        {"kind 0 (XMEGA, bulk write)", 0xBDA0, [](const Transfer& t) { return t.kind == Transfer::BulkOut; }, 1},
        {"kind 3 (XMEGA image)", 0xBD87,
         [](const Transfer& t) { return t.kind == Transfer::Control && t.setup.request == 0x05; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool xmega = c.pid == 0xBD87 || c.pid == 0xBDA0;
        if (xmega)
            start(createSwitcherXmegaUSBNotifier());
        else if (c.pid == 0xBD4A)
            start(PanelNotifier::create());
        else if (c.pid == 0xBD50)
            start(GPITallyNotifier::create());
        else
            start(createSwitcherUSBNotifier());
        writeDemo(c.pid);
        std::shared_ptr<usbdrv::sim::Device> dev;
        if (xmega)
            dev = usbdrv::sim::makeXmegaDevice(c.pid);
        else {
            auto controller = usbdrv::sim::makeDevice(c.pid);
            controller->setNeedsFirmware(false);
            dev = controller;
        }
        usbdrv::sim::plug(dev);
        pump();
        ASSERT_EQ(m_holder->added.size(), 1u);

        int seen = 0;
        bool pulled = false;
        dev->setUnplugHook([&, c](const Transfer& t) {
            if (pulled || !c.matches(t) || ++seen < c.at)
                return false;
            pulled = true;
            return true;
        });
        const UpdateRun first = update(latest());
        EXPECT_TRUE(pulled);
        EXPECT_EQ(first.result, DeviceUpdater::UpdateFailed) << "never reported as success";
        EXPECT_FALSE(usbdrv::sim::present(dev));
        EXPECT_GE(m_holder->removed, 1);

        dev->setUnplugHook(nullptr);
        usbdrv::sim::plug(dev);
        pump();
        ASSERT_EQ(m_holder->added.size(), 2u) << "the device is found again";
        const UpdateRun second = update(latest());
        EXPECT_EQ(second.result, DeviceUpdater::UpdateSucceeded) << "nothing bricked";
        const auto records = demoPackage(c.pid);
        if (xmega) {
            auto* x = static_cast<usbdrv::sim::XmegaDevice*>(dev.get());
            EXPECT_EQ(x->targetData(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
            EXPECT_EQ(x->image(), records[1].payload);
        } else if (c.pid == 0xBD48) {
            auto* u = static_cast<usbdrv::sim::ControllerDevice*>(dev.get());
            EXPECT_EQ(u->flash(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
        } else {
            auto* a = static_cast<usbdrv::sim::AtmelDevice*>(dev.get());
            EXPECT_EQ(a->avrFlash(0, std::uint32_t(records[0].payload.size())), records[0].payload);
        }

        // Clean slate for the next case.
        startOver(dev);
    }
}

// A package whose last section cannot be written as it stands is refused
// whole: it is called damaged before an update is offered, and an update
// started anyway writes nothing, not even the sections before it.
TEST_F(UpdaterTest, PackageWithAnUnwritableLaterSectionWritesNothing)
{
    struct Case {
        const char* name;
        std::uint16_t pid;
        std::function<void(PackageRecord&)> spoil; // applied to a copy of the demo's first record
    };
    const Case cases[] = {
        {"compressed payload of another size (USB switcher)", 0xBD48,
         [](PackageRecord& r) {
             r.compress = true;
             r.uncompressedSize = std::uint32_t(r.payload.size() + 1);
         }},
        {"kind no device takes (USB switcher)", 0xBD48, [](PackageRecord& r) { r.descriptors[0].kind = 7; }},
        {"XMEGA image kind on a USB switcher", 0xBD48, [](PackageRecord& r) { r.descriptors[0].kind = 3; }},
        {"AVR32 kind on a USB switcher", 0xBD6E, [](PackageRecord& r) { r.descriptors[0].kind = 2; }},
        {"AVR32 image not at its start (panel)", 0xBD4A, [](PackageRecord& r) { r.descriptors[0].address = 512; }},
        {"XMEGA image kind on a GPI/tally box", 0xBD50, [](PackageRecord& r) { r.descriptors[0].kind = 3; }},
        {"kind 1 on an XMEGA switcher", 0xBD87, [](PackageRecord& r) { r.descriptors[0].kind = 1; }},
        {"target the USB switcher has no flash for", 0xBD48, [](PackageRecord& r) { r.descriptors[0].target = 2; }},
        {"target the panel has no flash for", 0xBD4A,
         [](PackageRecord& r) {
             r.descriptors[0].kind = 0;
             r.descriptors[0].target = 5;
         }},
        {"compressed payload of another size (XMEGA)", 0xBDA0,
         [](PackageRecord& r) { r.uncompressedSize = std::uint32_t(r.payload.size() - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool xmega = c.pid == 0xBD87 || c.pid == 0xBDA0;
        if (xmega)
            start(createSwitcherXmegaUSBNotifier());
        else if (c.pid == 0xBD4A)
            start(PanelNotifier::create());
        else if (c.pid == 0xBD50)
            start(GPITallyNotifier::create());
        else
            start(createSwitcherUSBNotifier());
        std::vector<PackageRecord> records = demoPackage(c.pid);
        PackageRecord spoilt = records[0];
        c.spoil(spoilt);
        records.push_back(spoilt);
        ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(c.pid)).toStdString(), records));
        std::shared_ptr<usbdrv::sim::Device> dev;
        if (xmega)
            dev = usbdrv::sim::makeXmegaDevice(c.pid);
        else {
            auto controller = usbdrv::sim::makeDevice(c.pid);
            controller->setNeedsFirmware(false);
            dev = controller;
        }
        usbdrv::sim::plug(dev);
        pump();
        ASSERT_EQ(m_holder->added.size(), 1u);

        EXPECT_EQ(packageCheck(), DeviceUpdater::PackageDamaged) << "said before an update is offered";
        expectRefusedBeforeAnyWrite();
        if (xmega)
            EXPECT_EQ(static_cast<usbdrv::sim::XmegaDevice*>(dev.get())->restarts(), 0);
        else
            EXPECT_EQ(static_cast<usbdrv::sim::ControllerDevice*>(dev.get())->sectorErases(), 0);

        startOver(dev);
    }
}

// The XMEGA switcher's flash rules are known only to the device: a later
// mode-0 section off its erase blocks, past its flash's end, on a target it
// lacks, or erasing what an earlier section wrote is found by asking the
// device before the update begins, so nothing is erased or written and the
// device is never restarted.
TEST_F(UpdaterTest, XmegaSectionOutsideTheDevicesFlashRulesWritesNothing)
{
    struct Case {
        const char* name;
        std::uint8_t target;
        std::uint32_t address;
        std::size_t size;
    };
    // Target 1 of the simulated switcher: 64 KB, write unit 128, erase block
    // 512; the demo's first section fills 0 to 20000.
    const Case cases[] = {
        {"address off the erase blocks", 1, 0x8000 + 128, 600},
        {"past the flash's end", 1, 0xF000, 8192},
        {"erases what the first section wrote", 1, 0x4000, 600},
        {"starts in the first section's last block", 1, 19968, 600},
        {"target the switcher has no flash for", 5, 0, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(createSwitcherXmegaUSBNotifier());
        std::vector<PackageRecord> records = demoPackage(0xBD87);
        PackageRecord extra = records[0];
        extra.descriptors[0].target = c.target;
        extra.descriptors[0].address = c.address;
        extra.payload = syntheticBytes(c.size, 3);
        records.push_back(extra);
        ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD87)).toStdString(), records));
        auto dev = usbdrv::sim::makeXmegaDevice(0xBD87);
        usbdrv::sim::plug(dev);
        pump();
        ASSERT_EQ(m_holder->added.size(), 1u);

        expectRefusedBeforeAnyWrite();
        EXPECT_EQ(dev->restarts(), 0);
        EXPECT_TRUE(dev->image().empty());
        EXPECT_EQ(dev->targetData(1, 0, 0x10000), Bytes(0x10000, 0)) << "nothing erased";
        EXPECT_FALSE(dev->updateOpen());

        startOver(dev);
    }
}

// Sections that sit apart on the flash still go through.
TEST_F(UpdaterTest, XmegaSectionsApartAreAllWritten)
{
    start(createSwitcherXmegaUSBNotifier());
    std::vector<PackageRecord> records = demoPackage(0xBD87);
    PackageRecord extra = records[0];
    extra.descriptors[0].address = 0x8000;
    extra.payload = syntheticBytes(600, 3);
    records.push_back(extra);
    ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD87)).toStdString(), records));
    auto dev = usbdrv::sim::makeXmegaDevice(0xBD87);
    usbdrv::sim::plug(dev);
    pump();
    ASSERT_EQ(m_holder->added.size(), 1u);
    ASSERT_EQ(update(latest()).result, DeviceUpdater::UpdateSucceeded);
    EXPECT_EQ(dev->targetData(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
    EXPECT_EQ(dev->targetData(1, 0x8000, 600), extra.payload);
    EXPECT_EQ(dev->mode(), 0);
}

// A panel's program larger than its AVR32's flash is refused before the
// flash is erased: the program already there stays whole.
TEST_F(UpdaterTest, Avr32ProgramLargerThanTheFlashLeavesTheOldProgram)
{
    start(PanelNotifier::create());
    std::vector<PackageRecord> records = demoPackage(0xBD57);
    records[0].payload = syntheticBytes(40 * 1024, 9);
    ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD57)).toStdString(), records));
    auto dev = plugController(0xBD57);
    auto* atmel = static_cast<usbdrv::sim::AtmelDevice*>(dev.get());
    atmel->setFlashSizeCode(0); // 32 KB
    const Bytes old = syntheticBytes(atmel->flashSize(), 4);
    atmel->setAvrFlash(0, old);
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(update(latest()).result, DeviceUpdater::UpdateFailed);
    EXPECT_EQ(atmel->avrFlash(0, atmel->flashSize()), old);
}

namespace {

PackageRecord sectionRecord(std::uint16_t pid, std::uint8_t kind, std::uint8_t target, std::uint32_t address,
                            std::size_t size, std::uint32_t seed)
{
    PackageRecord r;
    r.descriptors = {PackageDescriptor{20, address, target, kind, 1, packageDeviceId(pid)}};
    r.payload = syntheticBytes(size, seed);
    return r;
}

} // namespace

// The controller flash of USB switchers, panels and the GPI/tally box: a
// later section off a sector's start, running past the flash's end,
// erasing what an earlier section wrote on the same physical flash, or a
// second AVR32 program, is found before the update is offered; an AVR32
// program larger than the chip's flash when the update begins, as the
// chip's link is not taken before the user agrees. Either way the update
// erases and writes nothing.
TEST_F(UpdaterTest, ControllerSectionOutsideTheFlashWritesNothing)
{
    constexpr std::uint32_t kSector = 0x10000;
    struct Case {
        const char* name;
        std::uint16_t pid;
        std::vector<PackageRecord> records;
        bool foundBeforeTheOffer = true;
    };
    auto demoPlus = [](std::uint16_t pid, PackageRecord extra) {
        std::vector<PackageRecord> records = demoPackage(pid);
        records.push_back(std::move(extra));
        return records;
    };
    // 0xBD48: 256 sectors, target 0 on flash 1 and target 1 on flash 2; its
    // demo fills 0 to 200 KB of flash 1. 0xBD6E: both targets on one flash.
    // Panels and the GPI/tally box: 64 sectors; the AVR32 has 384 KB.
    const Case cases[] = {
        {"off a sector's start (USB switcher)", 0xBD48,
         demoPlus(0xBD48, sectionRecord(0xBD48, 0, 0, 0x208000, 600, 5))},
        {"past the flash's end (USB switcher)", 0xBD48,
         demoPlus(0xBD48, sectionRecord(0xBD48, 0, 0, 255 * kSector, 2 * kSector, 5))},
        {"starting past the flash's end (USB switcher)", 0xBD48,
         demoPlus(0xBD48, sectionRecord(0xBD48, 1, 1, 256 * kSector, 600, 5))},
        {"erases what the first section wrote (USB switcher)", 0xBD48,
         demoPlus(0xBD48, sectionRecord(0xBD48, 0, 0, 3 * kSector, 600, 5))},
        {"the other target, on the one flash they share, erases the first section", 0xBD6E,
         demoPlus(0xBD6E, sectionRecord(0xBD6E, 0, 1, 0, 600, 5))},
        {"past the controller flash's end (panel)", 0xBD4A,
         demoPlus(0xBD4A, sectionRecord(0xBD4A, 0, 0, 64 * kSector, 600, 5))},
        {"off a sector's start (GPI/tally box)", 0xBD50, demoPlus(0xBD50, sectionRecord(0xBD50, 0, 0, 0x1000, 600, 5))},
        {"a second AVR32 program erases the first (GPI/tally box)", 0xBD50,
         demoPlus(0xBD50, sectionRecord(0xBD50, 2, 0, 0, 600, 5))},
        {"AVR32 program larger than the chip's flash after a controller section (panel)",
         0xBD57,
         {sectionRecord(0xBD57, 0, 0, 0, 600, 6), sectionRecord(0xBD57, 2, 0, 0, 384 * 1024 + 1, 7)},
         false},
        {"AVR32 program alone, larger than the chip's flash (GPI/tally box)",
         0xBD50,
         {sectionRecord(0xBD50, 2, 0, 0, 384 * 1024 + 512, 8)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pid == 0xBD4A || c.pid == 0xBD57)
            start(PanelNotifier::create());
        else if (c.pid == 0xBD50)
            start(GPITallyNotifier::create());
        else
            start(createSwitcherUSBNotifier());
        ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(c.pid)).toStdString(), c.records));
        auto dev = plugController(c.pid);
        ASSERT_EQ(m_holder->added.size(), 1u);

        auto* atmel = dynamic_cast<usbdrv::sim::AtmelDevice*>(dev.get());
        EXPECT_EQ(packageCheck(), c.foundBeforeTheOffer ? DeviceUpdater::PackageDamaged : DeviceUpdater::PackageReady)
            << "said before an update is offered";
        if (atmel) {
            EXPECT_FALSE(atmel->flagB()) << "the AVR32 is not stopped before the user agrees";
            EXPECT_EQ(atmel->linkReleases(), 0) << "the AVR32's link is not taken before the user agrees";
        }
        expectRefusedBeforeAnyWrite();
        EXPECT_EQ(dev->sectorErases(), 0) << "no sector erased";
        if (atmel) {
            EXPECT_EQ(atmel->pagesWritten(), 0) << "no AVR32 page written";
        }

        startOver(dev);
    }
}

// Sections at one address on two physical flashes do not touch each other.
TEST_F(UpdaterTest, ControllerSectionsOnSeparateFlashesAreAllWritten)
{
    start(createSwitcherUSBNotifier());
    std::vector<PackageRecord> records = demoPackage(0xBD48);
    records.push_back(sectionRecord(0xBD48, 0, 1, 0, 600, 5));
    ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD48)).toStdString(), records));
    auto dev = plugController(0xBD48);
    ASSERT_NE(latest(), nullptr);
    EXPECT_EQ(packageCheck(), DeviceUpdater::PackageReady);
    ASSERT_EQ(update(latest()).result, DeviceUpdater::UpdateSucceeded);
    EXPECT_EQ(dev->flash(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
    EXPECT_EQ(dev->flash(2, 0, 600), records[2].payload);
}

// An XMEGA switcher in mode 0 is asked its flash layout before an update is
// offered. In mode 1, the loader, its configuration does not answer: it is
// not restarted only to be asked, the offer stands, and the layout is asked
// when the update begins, before anything is written. A second image needs
// no answer from the device (the switcher holds one image, which every
// image section replaces from its first page): it is found before the offer
// in either mode. Either way the device is neither restarted nor written.
TEST_F(UpdaterTest, XmegaIsAskedBeforeTheOfferOnlyInModeZero)
{
    struct Case {
        const char* name;
        PackageRecord extra;
        bool foundInModeOne;
    };
    const Case cases[] = {
        {"a section past target 1's end", sectionRecord(0xBD87, 0, 1, 0xF000, 8192, 3), false},
        {"a shorter second image, which would leave the first one's tail", sectionRecord(0xBD87, 3, 0, 0, 600, 3),
         true},
        {"a longer second image", sectionRecord(0xBD87, 3, 0, 0, 64 * 1024, 3), true},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            start(createSwitcherXmegaUSBNotifier());
            std::vector<PackageRecord> records = demoPackage(0xBD87);
            records.push_back(c.extra);
            ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD87)).toStdString(), records));
            auto dev = usbdrv::sim::makeXmegaDevice(0xBD87);
            dev->setMode(mode);
            usbdrv::sim::plug(dev);
            pump();
            ASSERT_EQ(m_holder->added.size(), 1u);

            EXPECT_EQ(packageCheck(),
                      mode == 0 || c.foundInModeOne ? DeviceUpdater::PackageDamaged : DeviceUpdater::PackageReady)
                << "said before an update is offered";
            EXPECT_EQ(dev->restarts(), 0) << "not restarted to be asked";
            EXPECT_EQ(dev->mode(), mode);
            EXPECT_FALSE(dev->updateOpen());

            expectRefusedBeforeAnyWrite();
            if (mode == 0 || c.foundInModeOne) {
                EXPECT_EQ(dev->restarts(), 0) << "refused without a restart";
            }
            EXPECT_TRUE(dev->image().empty());
            EXPECT_EQ(dev->targetData(1, 0, 0x10000), Bytes(0x10000, 0)) << "nothing erased";

            startOver(dev);
        }
    }
}

namespace {

// A switcher whose answer about a package's fit is set by the test, and
// which counts how often it is asked.
struct FitAnsweringDevice : UnknownDevice {
    explicit FitAnsweringDevice(SectionFit fit) : fit(fit) {}
    SectionFit fit;
    int asked = 0;
    bool getProductId(std::uint16_t* out) override
    {
        *out = 0xBD48;
        return true;
    }
    SectionFit fitsSectionsAsItIs(const std::vector<SectionPlacement>&) override
    {
        ++asked;
        return fit;
    }
};

} // namespace

// The check before an offer is kept for the next look while the device,
// the file and the updates run stay the same; a device that could not tell
// is asked again at every look.
TEST_F(UpdaterTest, PackageCheckIsKeptWhileNothingChanges)
{
    const std::string path = m_dir.filePath(firmwareFileName(0xBD48)).toStdString();
    struct Case {
        SectionFit fit;
        DeviceUpdater::PackageCheck said;
        int askedByTwoLooks;
    };
    const Case cases[] = {
        {SectionFit::Fits, DeviceUpdater::PackageReady, 1},
        {SectionFit::DoesNotFit, DeviceUpdater::PackageDamaged, 1},
        {SectionFit::Unknown, DeviceUpdater::PackageReady, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fit));
        ASSERT_TRUE(writePackageFile(path, demoPackage(0xBD48)));
        testsupport::settle(path);
        FitAnsweringDevice device(c.fit), other(c.fit);
        DeviceUpdater updater;
        updater.setDevice(&device);
        EXPECT_EQ(updater.checkDevicePackage(), c.said);
        EXPECT_EQ(updater.checkDevicePackage(), c.said);
        EXPECT_EQ(device.asked, c.askedByTwoLooks);

        // Another device in between: asked again.
        updater.setDevice(&other);
        updater.setDevice(&device);
        EXPECT_EQ(updater.checkDevicePackage(), c.said);
        EXPECT_EQ(device.asked, c.askedByTwoLooks + 1);

        // A file written just now: read (and the device asked) at every look.
        ASSERT_TRUE(writePackageFile(path, demoPackage(0xBD48)));
        const int before = device.asked;
        updater.checkDevicePackage();
        updater.checkDevicePackage();
        EXPECT_EQ(device.asked, before + 2);
    }
}

// The XMEGA loader writes one image from the first page of the program and
// numbers its pages with 16 bits. An image meant for another address, or
// one with more pages than the loader's page size lets it number, is
// refused before anything is erased: before the offer where the device can
// tell (the page size is told in mode 1 only), else when the update begins,
// after which the device is back in mode 0, where it runs its program, and
// the next look tells the package as damaged at once.
TEST_F(UpdaterTest, XmegaImageTheLoaderCannotTakeIsRefusedBeforeAnyErase)
{
    struct Case {
        const char* name;
        PackageRecord image;
        std::uint16_t pageSize;
        bool toldInModeZero;
    };
    const Case cases[] = {
        {"an image meant for another address", sectionRecord(0xBD87, 3, 0, 0x800, 6000, 3), 256, true},
        {"one page more than the loader numbers", sectionRecord(0xBD87, 3, 0, 0, 2 * 0x10000 + 1, 3), 2, false},
        {"pages of 16 bytes for a 2 MB image", sectionRecord(0xBD87, 3, 0, 0, 2 * 1024 * 1024, 4), 16, false},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            start(createSwitcherXmegaUSBNotifier());
            const std::vector<PackageRecord> records{demoPackage(0xBD87)[0], c.image};
            ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD87)).toStdString(), records));
            auto dev = usbdrv::sim::makeXmegaDevice(0xBD87);
            dev->setPageSize(c.pageSize);
            dev->setMode(mode);
            usbdrv::sim::plug(dev);
            pump();
            ASSERT_EQ(m_holder->added.size(), 1u);

            const bool told = mode == 1 || c.toldInModeZero;
            EXPECT_EQ(packageCheck(), told ? DeviceUpdater::PackageDamaged : DeviceUpdater::PackageReady)
                << "said before an update is offered";
            EXPECT_EQ(dev->restarts(), 0) << "not restarted to be asked";

            expectRefusedBeforeAnyWrite();
            EXPECT_TRUE(dev->image().empty());
            EXPECT_EQ(dev->targetData(1, 0, 0x10000), Bytes(0x10000, 0)) << "nothing erased";
            EXPECT_EQ(dev->mode(), mode);
            EXPECT_EQ(dev->restarts(), told ? 0 : 2) << "into mode 1 to be asked, and back";
            EXPECT_EQ(packageCheck(), DeviceUpdater::PackageDamaged) << "the loader's page size is remembered";
            EXPECT_EQ(m_holder->added.size(), 1u);

            startOver(dev);
        }
    }
}

// An image that numbers every page the loader has is still written whole.
TEST_F(UpdaterTest, XmegaImageOnEveryPageTheLoaderNumbersIsWritten)
{
    start(createSwitcherXmegaUSBNotifier());
    const std::vector<PackageRecord> records{demoPackage(0xBD87)[0], sectionRecord(0xBD87, 3, 0, 0, 2 * 0x10000, 5)};
    ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD87)).toStdString(), records));
    auto dev = usbdrv::sim::makeXmegaDevice(0xBD87);
    dev->setPageSize(2);
    usbdrv::sim::plug(dev);
    pump();
    ASSERT_EQ(m_holder->added.size(), 1u);
    EXPECT_EQ(packageCheck(), DeviceUpdater::PackageReady);
    ASSERT_EQ(update(latest()).result, DeviceUpdater::UpdateSucceeded);
    EXPECT_EQ(dev->targetData(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);
    EXPECT_EQ(dev->image(), records[1].payload);
    EXPECT_EQ(dev->mode(), 0);
}

// Erase blocks the bulk pipe cannot carry (not whole packets of 64 bytes,
// or larger than one bulk write) used to be found after the blocks were
// erased: now the package is told as damaged before the offer and nothing
// is erased.
TEST_F(UpdaterTest, XmegaEraseBlocksTheBulkPipeCannotCarryAreFoundBeforeTheErase)
{
    using Target = usbdrv::sim::XmegaDevice::Target;
    struct Case {
        const char* name;
        Target target;
    };
    const Case cases[] = {
        {"blocks of 520 bytes, not whole packets", Target{0x10000, 8, 520}},
        {"blocks of 64 KB, more than one bulk write", Target{0x100000, 128, 0x10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(createSwitcherXmegaUSBNotifier());
        writeDemo(0xBD87);
        auto dev = usbdrv::sim::makeXmegaDevice(0xBD87);
        dev->setTargets({Target{}, c.target});
        usbdrv::sim::plug(dev);
        pump();
        ASSERT_EQ(m_holder->added.size(), 1u);

        EXPECT_EQ(packageCheck(), DeviceUpdater::PackageDamaged) << "said before an update is offered";
        expectRefusedBeforeAnyWrite();
        EXPECT_EQ(dev->targetData(1, 0, 0x10000), Bytes(0x10000, 0)) << "nothing erased";
        EXPECT_EQ(dev->restarts(), 0);

        startOver(dev);
    }
}

// A switcher the capture-card SDK presents has the flash it has when the
// USB driver reaches it: a later section past its end, off a sector's
// start, or erasing what an earlier one wrote on the same flash (targets 0
// and 2 both go to the SDK's target 1) is told as damaged before the offer,
// and nothing reaches the SDK.
TEST_F(UpdaterTest, PortavioPresentedSwitcherSectionsOutsideItsFlashAreRefused)
{
    namespace psim = portavio::sim;
    constexpr std::uint32_t kSector = 0x10000;
    struct Case {
        const char* name;
        PackageRecord extra;
    };
    // 0xBD48: 256 sectors; the demo fills 0 to 200 KB of target 0's flash.
    const Case cases[] = {
        {"past the flash's end", sectionRecord(0xBD48, 0, 0, 255 * kSector, 2 * kSector, 5)},
        {"starting past the flash's end", sectionRecord(0xBD48, 1, 1, 256 * kSector, 600, 5)},
        {"off a sector's start", sectionRecord(0xBD48, 0, 0, 0x208000, 600, 5)},
        {"erases what the first section wrote", sectionRecord(0xBD48, 0, 0, 3 * kSector, 600, 5)},
        {"target 2, on target 0's flash, erases the first section", sectionRecord(0xBD48, 0, 2, 0, 600, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const psim::DeviceId id = plugPortavioSwitcher();
        ASSERT_EQ(m_holder->added.size(), 1u);
        std::vector<PackageRecord> records = demoPackage(0xBD48);
        records.push_back(c.extra);
        ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD48)).toStdString(), records));

        EXPECT_EQ(packageCheck(), DeviceUpdater::PackageDamaged) << "said before an update is offered";
        expectRefusedBeforeAnyWrite();
        EXPECT_TRUE(psim::firmwareSections(id).empty()) << "nothing sent to the SDK";

        psim::unplug(id);
        psim::waitIdle();
        forgetDevices();
    }
}

// Sections on the SDK's two targets at one address do not touch each other.
TEST_F(UpdaterTest, PortavioPresentedSwitcherSectionsOnBothTargetsAreWritten)
{
    namespace psim = portavio::sim;
    const psim::DeviceId id = plugPortavioSwitcher();
    ASSERT_NE(latest(), nullptr);
    std::vector<PackageRecord> records = demoPackage(0xBD48);
    records.push_back(sectionRecord(0xBD48, 0, 1, 0, 600, 5));
    ASSERT_TRUE(writePackageFile(m_dir.filePath(firmwareFileName(0xBD48)).toStdString(), records));
    EXPECT_EQ(packageCheck(), DeviceUpdater::PackageReady);
    ASSERT_EQ(update(latest()).result, DeviceUpdater::UpdateSucceeded);
    const auto sections = psim::firmwareSections(id);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[2].target, 2u);
    EXPECT_EQ(sections[2].address, 0u);
    EXPECT_EQ(sections[2].data, records[2].payload);
}

// Switchers presented through the capture-card SDK: discovery by the
// iterator and by the SDK's announcements, configuration memory, firmware
// writing, and the SDK's claim on product 0xBD52 against the USB notifier.
#include "TestSupport.h"

#include "model/SwitcherPortavio.h"
#include "portavio/sim.h"

#include <functional>
#include <mutex>

using namespace QMX::SwitcherConfig;
namespace psim = portavio::sim;

namespace {

// Records reports from any thread and, as the main window does, keeps its
// own reference on every switcher it is told about.
struct Recorder final : ISwitcherNotificationDelegate {
    // One list holds all three kinds in the order they came in; of() picks out a single kind.
    enum Kind { Added, Removed, Update };
    struct Event {
        Kind kind;
        ISwitcher* switcher;
    };
    // Gives back one reference per event and not per switcher: one that was both added and removed
    // has two events and two references.
    ~Recorder()
    {
        for (auto& e : events)
            e.switcher->release();
    }
    void switcherAdded(ISwitcher* s) override { record(Added, s); }
    void switcherRemoved(ISwitcher* s) override { record(Removed, s); }
    void switcherRequiresUpdate(ISwitcher* s) override { record(Update, s); }
    void record(Kind k, ISwitcher* s)
    {
        // The reference is taken before the event is stored, while the caller's pointer is still
        // good. The lock covers the list only.
        s->addRef();
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({k, s});
    }
    // Returns a copy, so the caller can walk it while other threads keep reporting. The pointers
    // carry no extra reference; they stay usable as long as the recorder lives.
    std::vector<ISwitcher*> of(Kind k)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<ISwitcher*> out;
        for (auto& e : events)
            if (e.kind == k)
                out.push_back(e.switcher);
        return out;
    }
    std::mutex mutex;
    std::vector<Event> events;
};

// An announced card takes the streaming route and the Corrin name, any other is left for the
// iterator. Neither has video input or output.
psim::CardConfig switcherCard(std::uint16_t pid, bool announced)
{
    psim::CardConfig c;
    c.modelName = announced ? "OVIK Corrin" : "OVIK Halden";
    c.hasInput = c.hasOutput = false;
    c.announcedAsStreaming = announced;
    c.switcher.productId = pid;
    return c;
}

// Stores a value of the given width, most significant byte first: 0x4D5E in two bytes at 12 puts
// 0x4D in 12 and 0x5E in 13.
void putBE(psim::DeviceId id, std::uint16_t address, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        psim::setSwitcherMemory(id, std::uint16_t(address + i), std::uint8_t(value >> (8 * (bytes - 1 - i))));
}

std::uint32_t getBE(psim::DeviceId id, std::uint16_t address, int bytes)
{
    auto mem = psim::switcherMemory(id);
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | mem.at(address + i);
    return v;
}

// The SDK's device object of a plugged device, found through its iterator.
com::Ref<IPortavio> sdkDevice(std::uint16_t pid)
{
    // Returns an empty reference when the iterator cannot be created or no card has the product
    // id.
    IPortavioIterator* it = nullptr;
    if (CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                         reinterpret_cast<void**>(&it)) < 0)
        return nullptr;
    auto iterator = com::Ref<IPortavioIterator>::adopt(it);
    IPortavio* d = nullptr;
    while (iterator->Next(&d) == S_OK) {
        // Next hands over a reference with each device. Adopting it releases the devices that do
        // not match as the loop goes on, and lets the match leave with its reference intact.
        auto device = com::Ref<IPortavio>::adopt(d);
        auto attributes = com::Ref<IPortavioAttributes>::adopt(::queryInterface<IPortavioAttributes>(d));
        std::int64_t v = 0;
        if (attributes && attributes->GetInt(qmxAttributeUSBProductID, &v) == S_OK && v == pid)
            return device;
    }
    return nullptr;
}

// A hand-scripted SDK device, for answers the simulated card never gives:
// missing interfaces, failing calls, progress that stops moving.
class ScriptedDevice final : public IPortavio,
                             public IPortavioAttributes,
                             public IPortavioFirmwareUpdate,
                             public IPortavioSwitcherConfiguration {
public:
    struct Status {
        HRESULT hr;
        std::uint32_t percent, done, result;
    };
    // Each switch hides one interface from QueryInterface, as if the device did not support it.
    bool attributes = true, update = true, config = true;
    HRESULT startResult = S_OK;
    // Gives the answer for each status read and is told its number, counted from 0. It must be set
    // before any write that starts, as calling an empty std::function throws.
    std::function<Status(int poll)> status;
    int polls = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown is a base of all four interfaces, so the cast has to name one of them. Going
        // through IPortavio each time also gives the object a single identity, which COM requires.
        if (riid == IID_IUnknown || riid == IID_IPortavio)
            *ppv = static_cast<IPortavio*>(this);
        else if (riid == IID_IPortavioAttributes && attributes)
            *ppv = static_cast<IPortavioAttributes*>(this);
        else if (riid == IID_IPortavioFirmwareUpdate && update)
            *ppv = static_cast<IPortavioFirmwareUpdate*>(this);
        else if (riid == IID_IPortavioSwitcherConfiguration && config)
            *ppv = static_cast<IPortavioSwitcherConfiguration*>(this);
        else
            return E_NOINTERFACE;
        // Only a successful query adds a reference; the E_NOINTERFACE branch has returned before
        // this with a null pointer.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override { return m_refs.release(); } // owned by the test
    ULONG refs() const { return m_refs.value(); }
    HRESULT GetModelName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDisplayName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetFlag(std::uint32_t, BOOL*) override { return E_INVALIDARG; }
    HRESULT GetInt(std::uint32_t id, std::int64_t* v) override
    {
        if (id != qmxAttributeUSBProductID)
            return E_INVALIDARG;
        *v = 0x1BD48; // only the low 16 bits are the product
        return S_OK;
    }
    HRESULT GetFloat(std::uint32_t, double*) override { return E_INVALIDARG; }
    HRESULT GetString(std::uint32_t, BSTR*) override { return E_INVALIDARG; }
    HRESULT GetStatus(std::uint32_t* percent, std::uint32_t* done, std::uint32_t* result) override
    {
        // The counter goes up after its value is used, so the first read asks for answer 0 and
        // polls ends up as the number of reads made.
        Status s = status(polls++);
        *percent = s.percent;
        *done = s.done;
        *result = s.result;
        return s.hr;
    }
    HRESULT BeginUpdate() override { return S_OK; }
    HRESULT StartUpdate(const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) override
    {
        return startResult;
    }
    // Fails on purpose, so that a test can see whether the failure reaches the caller of
    // endUpdate.
    HRESULT EndUpdate() override { return E_FAIL; }
    HRESULT ReadByte(std::uint16_t, std::uint8_t*) override { return E_FAIL; }
    HRESULT WriteByte(std::uint16_t, std::uint8_t) override { return E_FAIL; }

private:
    // Starts at 1 for the test's own reference on an object that lives on its stack. A count back
    // at 1 means that everything taken has been returned.
    com::RefCount m_refs{1};
};

std::vector<float> g_progress;
void recordProgress(void*, float p) { g_progress.push_back(p); }

} // namespace

class PortavioSwitcherTest : public testsupport::UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        // The simulated SDK is shared by the whole process, so cards left over from another test
        // are cleared first.
        psim::reset();
        g_progress.clear();
    }
    void TearDown() override
    {
        // Announcements come in on other threads, so they are waited out before the notifier goes.
        // The notifier in turn goes before the recorder, to which it has only a plain pointer.
        psim::waitIdle();
        if (m_notifier)
            m_notifier->destroy();
        m_notifier = nullptr;
        m_recorder.reset();
        psim::reset();
        // Other suites in this binary run without the SDK.
        psim::setInstalled(false);
        UsbTest::TearDown();
    }
    SwitcherPortavioAPINotifier* startNotifier()
    {
        m_notifier = createSwitcherPortavioAPINotifier();
        EXPECT_NE(m_notifier, nullptr);
        EXPECT_TRUE(m_notifier->start(m_recorder.get(), m_window));
        // Cards that are plugged already are announced after the start; waiting here means they
        // have been recorded on return.
        psim::waitIdle();
        return static_cast<SwitcherPortavioAPINotifier*>(m_notifier);
    }
    // A polled switcher of the given product, reported through the notifier.
    ISwitcher* polledSwitcher(std::uint16_t pid, psim::DeviceId* id)
    {
        *id = psim::plugCard(switcherCard(pid, false));
        psim::waitIdle();
        // The card is not announced, so it takes a poll to find it. The caller gets a borrowed
        // pointer kept alive by the recorder, or null unless exactly one switcher was reported.
        startNotifier()->poll();
        auto added = m_recorder->of(Recorder::Added);
        return added.size() == 1 ? added[0] : nullptr;
    }

    ISwitcherNotifier* m_notifier = nullptr;
    std::unique_ptr<Recorder> m_recorder = std::make_unique<Recorder>();
};

// Follows one announced device through arrival, removal and return, with a second streaming device
// beside it that must be left alone.
TEST_F(PortavioSwitcherTest, AnnouncedCorrinArrivesAndLeavesOnce)
{
    // A streaming-side device that is not a 0xBD52 is not taken from the announcement.
    auto halden = switcherCard(0xBD48, true);
    halden.switcher.hasSwitcherInterface = false; // and not by the iterator either
    psim::plugCard(halden);
    const psim::DeviceId corrin = psim::plugCard(switcherCard(0xBD52, true));
    // Both cards are plugged before the notifier starts, so it must also hear of devices that were
    // there first.
    auto* n = startNotifier();
    EXPECT_EQ(createSwitcherPortavioAPINotifier(), nullptr) << "one notifier per process";
    EXPECT_FALSE(n->start(m_recorder.get(), m_window)) << "started once";

    auto added = m_recorder->of(Recorder::Added);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(n->announcedCount(), 1u);
    std::string model;
    EXPECT_TRUE(added[0]->getModelName(&model));
    EXPECT_EQ(model, "OVIK Corrin");
    n->poll();
    EXPECT_EQ(m_recorder->of(Recorder::Added).size(), 1u) << "the iterator leaves 0xBD52 to the announcements";
    EXPECT_EQ(n->polledCount(), 0u);

    psim::unplug(corrin);
    psim::waitIdle();
    // Unplugging the same card again must not produce a second removal.
    psim::unplug(corrin);
    psim::waitIdle();
    auto removed = m_recorder->of(Recorder::Removed);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], added[0]);
    EXPECT_EQ(n->announcedCount(), 0u);
    std::uint8_t v = 0;
    // The third argument is the fallback. The read fails, and v must hold 0x77 and not the 0 it
    // started with.
    EXPECT_FALSE(added[0]->readByte(0, &v, 0x77)) << "the device is gone";
    EXPECT_EQ(v, 0x77);

    // Plugged again: a new device, reported again.
    psim::plugCard(switcherCard(0xBD52, true));
    psim::waitIdle();
    // The recorder keeps the first arrival, so two entries mean one new report.
    EXPECT_EQ(m_recorder->of(Recorder::Added).size(), 2u);
}

// A card counts only if its product is 0xBD48 or 0xBD5C and it has both the switcher interface and
// the attributes. The last four cases each break one of these conditions.
TEST_F(PortavioSwitcherTest, IteratorFindsOnlyTheTwoHaldenModels)
{
    struct Case {
        std::uint16_t pid;
        bool switcherInterface;
        bool attributes;
        bool found;
    };
    const Case cases[] = {
        {0xBD48, true, true, true},  {0xBD5C, true, true, true},   {0xBD52, true, true, false},
        {0xBD6E, true, true, false}, {0xBD48, false, true, false}, {0xBD48, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.pid << " switcher " << c.switcherInterface << " attributes " << c.attributes);
        auto config = switcherCard(c.pid, false);
        config.switcher.hasSwitcherInterface = c.switcherInterface;
        config.hasAttributes = c.attributes;
        const psim::DeviceId id = psim::plugCard(config);
        psim::plugCard(psim::CardConfig{}); // a capture card, never a switcher
        psim::waitIdle();
        auto* n = startNotifier();
        n->poll();
        // The second poll sees the same card and must not report it again.
        n->poll();
        EXPECT_EQ(m_recorder->of(Recorder::Added).size(), c.found ? 1u : 0u);
        EXPECT_EQ(n->polledCount(), c.found ? 1u : 0u);

        psim::unplug(id);
        psim::waitIdle();
        // The card leaves while the notifier is disabled. The poll at that time reports nothing,
        // and the removal is made up for by the first poll after enabling, once only.
        n->setEnabled(false);
        n->poll();
        EXPECT_EQ(m_recorder->of(Recorder::Removed).size(), 0u) << "nothing happens while disabled";
        n->setEnabled(true);
        n->poll();
        n->poll();
        EXPECT_EQ(m_recorder->of(Recorder::Removed).size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(m_recorder->of(Recorder::Removed)[0], m_recorder->of(Recorder::Added)[0]);
        }
        EXPECT_EQ(n->polledCount(), 0u);

        // Each case needs a fresh start. The notifier goes first, because only one may exist and
        // it still points to the recorder being replaced.
        m_notifier->destroy();
        m_notifier = nullptr;
        m_recorder = std::make_unique<Recorder>();
        psim::reset();
    }
}

// Fills the configuration memory byte by byte and checks the getters against it, then the setters
// against the memory, and last how the cache, bad addresses and a lost device are handled.
TEST_F(PortavioSwitcherTest, SettingsRoundTripThroughConfigurationMemory)
{
    psim::DeviceId id = 0;
    ISwitcher* sw = polledSwitcher(0xBD5C, &id);
    ASSERT_NE(sw, nullptr);
    putBE(id, 0, 40, 2);
    psim::setSwitcherMemory(id, 2, 255);
    putBE(id, 4, 0xD662F1AD, 4);
    // The MAC address is split: the three maker bytes and 0x3C are in 8 to 11, the last two in 12
    // and 13. Together they read 7c:a5:8e:3c:4d:5e.
    putBE(id, 8, (kMakerMacPrefix << 8) | 0x3C, 4);
    putBE(id, 12, 0x4D5E, 2);
    // The addresses in use are at 20, 24 and 28. The setters write to 32, 36 and 40, so the two
    // groups must hold different values for a mix-up to show.
    putBE(id, 20, 0xC0A80A05, 4);
    putBE(id, 24, 0xFFFFFF00, 4);
    putBE(id, 28, 0xC0A80A01, 4);
    psim::setSwitcherMemory(id, 50, 7);

    std::uint16_t pid = 0;
    EXPECT_TRUE(sw->getProductId(&pid));
    EXPECT_EQ(pid, 0xBD5C);
    EXPECT_TRUE(sw->isReady());
    EXPECT_TRUE(sw->isSoftwareUpToDate()) << "0xBD5C expects CPU version 255";
    std::uint8_t fsId = 0;
    EXPECT_TRUE(sw->getCpuFilesystemId(&fsId));
    EXPECT_EQ(fsId, 7);

    EXPECT_TRUE(sw->setIpAddress("10.1.2.3"));
    EXPECT_TRUE(sw->setSubnetMask("255.255.0.0"));
    EXPECT_TRUE(sw->setGateway("10.1.0.254"));
    EXPECT_TRUE(sw->setAddressMode(0));
    EXPECT_EQ(getBE(id, 32, 4), 0x0A010203u);
    EXPECT_EQ(getBE(id, 36, 4), 0xFFFF0000u);
    EXPECT_EQ(getBE(id, 40, 4), 0x0A0100FEu);

    // Pointers to members let one loop check the getters, which all take a string and return a
    // bool.
    struct Getter {
        bool (ISwitcher::*get)(std::string*);
        const char* expected;
    };
    const Getter getters[] = {
        {&ISwitcher::getIpAddress, "10.1.2.3"},
        {&ISwitcher::getSubnetMask, "255.255.0.0"},
        {&ISwitcher::getGateway, "10.1.0.254"},
        {&ISwitcher::getCurrentIpAddress, "192.168.10.5"},
        {&ISwitcher::getCurrentSubnetMask, "255.255.255.0"},
        {&ISwitcher::getCurrentGateway, "192.168.10.1"},
        {&ISwitcher::getMacAddress, "7c:a5:8e:3c:4d:5e"},
    };
    for (const auto& g : getters) {
        std::string text;
        EXPECT_TRUE((sw->*g.get)(&text));
        EXPECT_EQ(text, g.expected);
    }

    // The cache holds the last value written: writing it again sends nothing,
    // so a change the device made meanwhile stays.
    putBE(id, 32, 0x0B000001, 4);
    EXPECT_TRUE(sw->setIpAddress("10.1.2.3"));
    EXPECT_EQ(getBE(id, 32, 4), 0x0B000001u);
    EXPECT_FALSE(sw->setIpAddress("10.1.2.300"));

    // Saving: the device clears the request once it has stored the settings.
    EXPECT_TRUE(sw->saveSettings());
    // The device handles the request in its own time, so the result can be asked for only once it
    // is idle.
    psim::waitIdle();
    EXPECT_TRUE(sw->isSettingsSaved());

    std::uint8_t v = 0;
    // The SDK takes 16-bit addresses, and 0x10000 cut to 16 bits would be 0.
    EXPECT_FALSE(sw->readByte(0x10000, &v, 0x42)) << "not wrapped onto address 0";
    EXPECT_EQ(v, 0x42);
    EXPECT_FALSE(sw->writeByte(0x10000 + 44, 1, nullptr));
    // Byte 44 is where the refused write would have landed had its address been cut to 16 bits.
    EXPECT_EQ(psim::switcherMemory(id)[44], 0);
    std::uint8_t cached = 9;
    // The cached value already equals the new one, which still counts as success.
    EXPECT_TRUE(sw->writeByte(16, 9, &cached));

    // A read that fails keeps the fallback and leaves strings alone.
    psim::unplug(id);
    psim::waitIdle();
    std::string text = "unchanged";
    EXPECT_FALSE(sw->getIpAddress(&text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(sw->isReady());
}

// In the accepted cases the SDK's target number is kind + 1: kind 0 gives 1 with target 0 as well
// as with target 2, and kind 1 gives 2. Target 3 and the kinds 2 and 7 are refused.
TEST_F(PortavioSwitcherTest, FirmwareSectionsReachTheSdkWithItsTargetNumbers)
{
    psim::DeviceId id = 0;
    ISwitcher* sw = polledSwitcher(0xBD48, &id);
    ASSERT_NE(sw, nullptr);
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5};
    struct Case {
        std::uint8_t kind;
        std::uint8_t target;
        bool ok;
        std::uint32_t sdkTarget;
    };
    const Case cases[] = {
        {0, 0, true, 1}, {1, 1, true, 2}, {0, 2, true, 1}, {0, 3, false, 0}, {2, 0, false, 0}, {7, 1, false, 0},
    };
    // The simulated card keeps each section it was given, so this counts those expected over all
    // cases so far.
    std::size_t sections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " target " << int(c.target));
        g_progress.clear();
        m_sleeps = 0;
        EXPECT_TRUE(sw->beginUpdate());
        EXPECT_EQ(sw->writeFirmware(c.kind, c.target, 0x20000, data.data(), std::uint32_t(data.size()), recordProgress,
                                    nullptr),
                  c.ok);
        // The update is ended after a refused section too, and this must succeed.
        EXPECT_TRUE(sw->endUpdate());
        auto written = psim::firmwareSections(id);
        if (!c.ok) {
            EXPECT_EQ(written.size(), sections) << "refused before anything is sent";
            EXPECT_TRUE(g_progress.empty());
            continue;
        }
        ASSERT_EQ(written.size(), ++sections);
        EXPECT_EQ(written.back().target, c.sdkTarget);
        EXPECT_EQ(written.back().address, 0x20000u);
        EXPECT_EQ(written.back().data, data);
        // Start, the status read at half way and the finished one. The pause falls between the two
        // reads, hence a single sleep.
        EXPECT_EQ(g_progress, (std::vector<float>{-1.0f, 0.5f, 1.0f}));
        EXPECT_EQ(m_sleeps, 1) << "one 500 ms pause between the two status reads";
        EXPECT_EQ(m_sleptMs, std::uint64_t(m_sleeps) * 500);
        // m_sleeps is cleared at the start of each case, the total time only here, after it has
        // been compared.
        m_sleptMs = 0;
    }
}

// The SDK writes a section only where its switcher has flash (256 sectors of
// 64 KB): one that ends at the flash's end is written, one that runs a byte
// past it, starts past it or wraps round the 32-bit addresses is refused.
TEST_F(PortavioSwitcherTest, SectionsPastTheFlashAreRefusedByTheSdk)
{
    psim::DeviceId id = 0;
    ISwitcher* sw = polledSwitcher(0xBD48, &id);
    ASSERT_NE(sw, nullptr);
    // 256 sectors of 64 KB, so the first address outside is 0x1000000.
    constexpr std::uint32_t kFlash = 256u * 0x10000;
    // In the last case, 0xFFFF0000 + 0x20000 comes to 0x10000 in 32 bits. A check of the end
    // address alone would take that for a place inside the flash.
    const struct {
        const char* name;
        std::uint32_t address, length;
        bool written;
    } cases[] = {
        {"the last sector", kFlash - 0x10000, 0x10000, true},
        {"the last byte", kFlash - 1, 1, true},
        {"a byte past the end", kFlash - 0x10000, 0x10001, false},
        {"at the end", kFlash, 1, false},
        {"wrapping round", 0xFFFF0000u, 0x20000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sections pile up over the cases, so each case compares with the count before it.
        const std::size_t before = psim::firmwareSections(id).size();
        const std::vector<std::uint8_t> data(c.length, 0x3C);
        EXPECT_TRUE(sw->beginUpdate());
        EXPECT_EQ(sw->writeFirmware(0, 1, c.address, data.data(), c.length, recordProgress, nullptr), c.written);
        EXPECT_TRUE(sw->endUpdate());
        EXPECT_EQ(psim::firmwareSections(id).size(), before + (c.written ? 1 : 0));
    }
}

// A device that is not ready for an update answers a write by restarting, which ends the old
// switcher and brings a new one. The caller has to go on with the new object.
TEST_F(PortavioSwitcherTest, RestartComesBeforeAnUpdate)
{
    auto config = switcherCard(0xBD52, true);
    config.switcher.readyForUpdate = false;
    const psim::DeviceId id = psim::plugCard(config);
    startNotifier();
    auto added = m_recorder->of(Recorder::Added);
    ASSERT_EQ(added.size(), 1u);
    bool restart = false;
    const std::uint8_t byte = 0;
    // The call fails and starts the restart by itself. After that added[0] stands for a device
    // that has left, though the recorder's references keep the object alive.
    EXPECT_FALSE(added[0]->writeFirmware(0, 0, 0, &byte, 1, nullptr, nullptr)) << "needs its restart first";
    EXPECT_TRUE(psim::firmwareSections(id).empty());
    // The restart made it leave and come back as a new device.
    psim::waitIdle();
    EXPECT_EQ(m_recorder->of(Recorder::Removed).size(), 1u);
    added = m_recorder->of(Recorder::Added);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added[1]->checkRestartRequired(&restart));
    // Coming back does not clear the need in this simulated device, so the new switcher still
    // reports it.
    EXPECT_TRUE(restart);
    psim::reset(); // every device leaves
    psim::waitIdle();
    // By now each device that arrived has left, the restarted one included.
    EXPECT_EQ(m_recorder->of(Recorder::Removed).size(), m_recorder->of(Recorder::Added).size());

    // Without the optional switcher interface no restart is ever needed.
    auto plain = switcherCard(0xBD52, true);
    plain.switcher.hasSwitcherInterface = false;
    // Same setting as above, but without the switcher interface it has no effect.
    plain.switcher.readyForUpdate = false;
    const psim::DeviceId other = psim::plugCard(plain);
    psim::waitIdle();
    added = m_recorder->of(Recorder::Added);
    // Two arrivals came from the restarted device, so the third is this one.
    ASSERT_GE(added.size(), 3u);
    // Starts as true, so the check passes only if the call really writes false.
    restart = true;
    EXPECT_TRUE(added.back()->checkRestartRequired(&restart));
    EXPECT_FALSE(restart);
    EXPECT_TRUE(added.back()->writeFirmware(1, 0, 0, &byte, 1, nullptr, nullptr));
    EXPECT_EQ(psim::firmwareSections(other).size(), 1u);
}

// Calls the notifier's callback directly, as the SDK would, to check which mode changes become
// update reports.
TEST_F(PortavioSwitcherTest, FirmwareModeReportAsksForAnUpdate)
{
    psim::plugCard(switcherCard(0xBD52, true));
    auto* n = startNotifier();
    // Fetched by the iterator and not taken from the announcement, so the notifier has to match
    // the device it is handed to one it already knows.
    auto device = sdkDevice(0xBD52);
    ASSERT_TRUE(device);
    auto* callback = static_cast<IQMXStreamingDeviceNotificationCallback*>(n);
    // Both calls return 1: references do not decide how long the notifier lives, destroy() does.
    EXPECT_EQ(callback->AddRef(), 1u);
    EXPECT_EQ(callback->Release(), 1u);

    struct Case {
        bool enabled;
        std::uint32_t mode;
        std::size_t updates;
    };
    // The last column is a running total. Idle mode adds nothing, nor does a report that comes
    // while disabled, and that one is not made up for afterwards. A repeated report for the same
    // device counts again.
    const Case cases[] = {
        {true, qmxStreamingDeviceFirmwareUpdating, 1},
        {true, qmxStreamingDeviceIdle, 1},
        {false, qmxStreamingDeviceFirmwareUpdating, 1},
        {true, qmxStreamingDeviceFirmwareUpdating, 2},
    };
    for (const auto& c : cases) {
        n->setEnabled(c.enabled);
        // The SDK gets S_OK for reports that are ignored as well.
        EXPECT_EQ(callback->StreamingDeviceModeChanged(device.get(), c.mode), S_OK);
        EXPECT_EQ(m_recorder->of(Recorder::Update).size(), c.updates);
    }
    // A device the notifier does not know is not reported.
    psim::plugCard(switcherCard(0xBD48, false));
    psim::waitIdle();
    callback->StreamingDeviceModeChanged(sdkDevice(0xBD48).get(), qmxStreamingDeviceFirmwareUpdating);
    EXPECT_EQ(m_recorder->of(Recorder::Update).size(), 2u);
    EXPECT_EQ(m_recorder->of(Recorder::Update)[0], m_recorder->of(Recorder::Added)[0]);
}

// After destroy() neither a removal nor an arrival may reach the recorder, which still exists and
// would show it.
TEST_F(PortavioSwitcherTest, DestroyedNotifierHearsNothingMore)
{
    auto* n = startNotifier();
    const psim::DeviceId first = psim::plugCard(switcherCard(0xBD52, true));
    psim::waitIdle();
    ASSERT_EQ(m_recorder->of(Recorder::Added).size(), 1u);
    n->destroy();
    // Cleared at once, or TearDown would destroy the notifier a second time.
    m_notifier = nullptr;
    psim::unplug(first);
    psim::plugCard(switcherCard(0xBD52, true));
    psim::waitIdle();
    EXPECT_EQ(m_recorder->of(Recorder::Added).size(), 1u);
    EXPECT_TRUE(m_recorder->of(Recorder::Removed).empty());
    // A new notifier may be made once the old one is gone; it hears of the
    // device present now.
    startNotifier();
    // One report from the old notifier and one from the new, for the second card. The first card
    // is unplugged and must not be announced again.
    EXPECT_EQ(m_recorder->of(Recorder::Added).size(), 2u);
}

// The cards are plugged while the SDK is still there and then it is taken away. startNotifier()
// expects start() to succeed all the same, so a missing SDK just means that no device is found.
TEST_F(PortavioSwitcherTest, NothingFoundWithoutTheSdk)
{
    psim::plugCard(switcherCard(0xBD52, true));
    psim::plugCard(switcherCard(0xBD48, false));
    psim::waitIdle();
    psim::setInstalled(false);
    auto* n = startNotifier();
    n->poll();
    psim::waitIdle();
    EXPECT_TRUE(m_recorder->of(Recorder::Added).empty());
}

// The USB notifier leaves 0xBD52 to the SDK when the installed SDK says it
// takes that product.
TEST_F(PortavioSwitcherTest, SdkVersionDecidesWhoTakesCorrin)
{
    struct Case {
        const char* name;
        bool installed;
        bool discoveryClass;
        std::int64_t version;
        HRESULT read;
        bool usbTakes;
    };
    // The version has one byte per part from the top: 0x08050000 is 8.5 and 0x08040900 is 8.4.9.
    // These two lie on either side of the limit: from 8.5 on the SDK takes the product. When the
    // version cannot be read, the USB notifier takes it.
    const Case cases[] = {
        {"no SDK", false, true, 0x0A050000, S_OK, true},
        {"10.5", true, true, 0x0A050000, S_OK, false},
        {"9.0", true, true, 0x09000000, S_OK, false},
        {"8.5", true, true, 0x08050000, S_OK, false},
        {"8.4.9", true, true, 0x08040900, S_OK, true},
        {"7.9", true, true, 0x07090000, S_OK, true},
        {"version read fails", true, true, 0x0A050000, E_FAIL, true},
        {"no streaming discovery", true, false, 0x0A050000, S_OK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psim::setInstalled(c.installed);
        // Without an SDK there is no class to switch on or off, so the setting is left alone.
        if (c.installed)
            psim::setClassInstalled(CLSID_QMXStreamingDiscovery, c.discoveryClass);
        psim::setApiVersion(c.version, c.read);
        std::int64_t version = 0;
        // An old version is still a successful query. Only a missing SDK, a missing class or a
        // failed read makes it false.
        EXPECT_EQ(queryCaptureSdkVersion(&version), c.installed && c.discoveryClass && c.read >= 0);

        // 0xBD48 is the control: the USB notifier takes it whatever the SDK says.
        for (std::uint16_t pid : {0xBD52, 0xBD48}) {
            auto device = usbdrv::sim::makeDevice(pid);
            device->setNeedsFirmware(false);
            usbdrv::sim::plug(device);
            // Local to the round and declared before the notifier, which is destroyed by hand
            // below while the recorder still exists.
            Recorder recorder;
            ISwitcherNotifier* usb = createSwitcherUSBNotifier();
            ASSERT_NE(usb, nullptr);
            usb->start(&recorder, m_window);
            EXPECT_EQ(recorder.of(Recorder::Added).size(), (pid != 0xBD52 || c.usbTakes) ? 1u : 0u) << std::hex << pid;
            usb->destroy();
            usbdrv::sim::unplug(device);
        }
    }
}

TEST_F(PortavioSwitcherTest, DeviceWithoutARequiredInterfaceIsNoSwitcher)
{
    struct Case {
        bool attributes, update, config;
        bool made;
    };
    // One complete device, then one for each required interface left out.
    const Case cases[] = {
        {true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
    for (const auto& c : cases) {
        ScriptedDevice device;
        device.attributes = c.attributes;
        device.update = c.update;
        device.config = c.config;
        // Nothing but the three required interfaces and IUnknown can be obtained from this device,
        // so a success also shows that the optional ones may be missing.
        SwitcherPortavio* sw = SwitcherPortavio::create(&device);
        EXPECT_EQ(sw != nullptr, c.made);
        if (sw) {
            std::uint16_t pid = 0;
            EXPECT_TRUE(sw->getProductId(&pid));
            EXPECT_EQ(pid, 0xBD48);
            // Starts as true, so that the false must come from the call.
            bool restart = true;
            EXPECT_TRUE(sw->checkRestartRequired(&restart)) << "no optional interface";
            EXPECT_FALSE(restart);
            EXPECT_FALSE(sw->endUpdate()) << "the SDK's failure is passed on";
            sw->release();
        }
        // This holds for the refused devices too: interfaces obtained before the missing one was
        // found must be given back.
        EXPECT_EQ(device.refs(), 1u) << "every interface obtained is released";
    }
}

// The number of status reads is checked along with the result, so a write that fails too early or
// goes on after the end is caught.
TEST_F(PortavioSwitcherTest, FirmwareWriteEndsOnFailureOrStall)
{
    using Status = ScriptedDevice::Status;
    const int stall = kPortavioUpdateStallPolls;
    struct Case {
        const char* name;
        HRESULT start;
        std::function<Status(int)> status;
        bool ok;
        int polls;
    };
    // The last column is the number of status reads. A stall takes one more than the limit,
    // because the first read only sets the value that the following ones are compared with.
    const Case cases[] = {
        {"done with a failed result", S_OK,
         [](int n) {
             // The first read says 40 percent, the second says done at 100 with a result of 0.
             // Reaching 100 is not enough; the result decides.
             return Status{S_OK, n ? 100u : 40u, n ? 1u : 0u, 0};
         },
         false, 2},
        {"status read fails", S_OK,
         [](int n) {
             // The second read fails, and the write gives up on it without trying again.
             return Status{n ? E_FAIL : S_OK, 10, 0, 0};
         },
         false, 2},
        {"start refused", E_FAIL,
         [](int) {
             // These answers would mean success at once, so the expected failure and the 0 reads
             // show that they are never asked for.
             return Status{S_OK, 100, 1, 1};
         },
         false, 0},
        {"progress stops", S_OK,
         [](int) {
             return Status{S_OK, 30, 0, 0};
         },
         false, stall + 1},
        {"slow but moving", S_OK,
         [](int n) {
             // The percentage rises by one after each stall - 1 reads, which is just quick enough
             // to avoid the limit. After 3 * stall such reads, far more than a stall would allow
             // in a row, one last read reports success.
             return n < 3 * stall ? Status{S_OK, std::uint32_t(n / (stall - 1)), 0, 0} : Status{S_OK, 100, 1, 1};
         },
         true, 3 * stall + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice device;
        device.startResult = c.start;
        device.status = c.status;
        SwitcherPortavio* sw = SwitcherPortavio::create(&device);
        ASSERT_NE(sw, nullptr);
        const std::uint8_t byte = 0;
        EXPECT_EQ(sw->writeFirmware(0, 0, 0, &byte, 1, nullptr, nullptr), c.ok);
        // Tells a write that stopped at the right read from one that failed for some other reason.
        EXPECT_EQ(device.polls, c.polls);
        sw->release();
    }
}

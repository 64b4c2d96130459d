// Discovery, the installation check, the device list and its entries.
#include "device_test_support.h"

#include "DevLogger.h"

#include "medialib/FourCC.h"

#include <algorithm>
#include <mutex>
#include <regex>

using namespace devtest;
using MediaLib::DeviceInfo;
namespace sim = portavio::sim;

namespace {

// Checks how the device manager turns the simulated SDK's state into a status, a device list and
// handlers. Most tests plug cards or encoders into the simulator, start the manager, and look
// entries up through list() and handlerNamed(). Changes made after the start are delivered
// asynchronously, so waitIdle() must run before their results are read. Entries outlive their
// hardware: a removed one stays listed until another card takes it over or it is purged. The tests
// at the end cover the log text and the shared manager instance.
struct StatusCase {
    const char* what;
    bool installed;
    int64_t version;
    HRESULT readResult;
    int32_t status;
};

// WithParamInterface is used instead of TestWithParam because DeviceTest already derives from
// testing::Test, and a second copy of that base would be ambiguous.
class ManagerStatus : public DeviceTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ManagerStatus, FollowsInstallationAndVersion)
{
    const StatusCase& c = GetParam();
    sim::plugCard(card("Lumivane"));
    // Installation state and version have to be in place before startManager(), because the status
    // checked below comes from the manager it creates.
    sim::setInstalled(c.installed);
    sim::setApiVersion(c.version, c.readResult);
    startManager();
    EXPECT_EQ(manager->status(), c.status) << c.what;
    auto devices = list();
    ASSERT_FALSE(devices.empty());
    std::shared_ptr<MediaLib::DeviceHandler> handler;
    // A non-zero status is also the answer to any request for a handler. With an old SDK the card
    // is listed, yet asking for its handler gives 10.
    EXPECT_EQ(manager->deviceHandler(devices.front().id, handler), c.status == 0 ? 0 : c.status);
    if (!c.installed) {
        // Nothing is found without the SDK: only the placeholder.
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].name, "No Device is Connected");
        EXPECT_EQ(devices[0].type, 2);
        EXPECT_EQ(devices[0].capabilities, 1u);
    } else {
        // An old SDK still finds and lists its devices.
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].name, "Lumivane");
    }
}

// A version holds one number per byte: 0x0A040200 reads 10, 4, 2, and 0x0A0401FF is the value just
// below. The whole signed 64-bit number counts: 1 << 32 is 4294967296 and passes although its
// lower half is 0, while 0xFFFFFFFF00000000 is -4294967296 and fails. Version 0 is accepted as an
// exception. S_FALSE is treated as a failed read, although the SUCCEEDED macro would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ManagerStatus,
    ::testing::Values(StatusCase{"not installed", false, 0x0A050000, S_OK, 30},
                      StatusCase{"10.4.2 exactly", true, 0x0A040200, S_OK, 0},
                      StatusCase{"one below 10.4.2", true, 0x0A0401FF, S_OK, 10},
                      StatusCase{"newer", true, 0x0B000000, S_OK, 0},
                      StatusCase{"version 0", true, 0, S_OK, 0},
                      StatusCase{"upper half positive", true, int64_t(1) << 32, S_OK, 0},
                      StatusCase{"upper half negative", true, int64_t(0xFFFFFFFF00000000ULL), S_OK, 10},
                      StatusCase{"read answers S_FALSE", true, 0x0A050000, S_FALSE, 10},
                      StatusCase{"read fails", true, 0x0A050000, E_FAIL, 10}));

using DeviceManagerTest = DeviceTest;

TEST_F(DeviceManagerTest, PlaceholderAnswersFixedValuesAndRefusesToEncode)
{
    startManager();
    auto devices = list();
    ASSERT_EQ(devices.size(), 1u);
    const DeviceInfo& info = devices[0];
    EXPECT_EQ(info.name, "No Device is Connected");
    EXPECT_EQ(info.type, 2);
    EXPECT_EQ(info.capabilities, 1u);
    EXPECT_EQ(info.persistentId, 0u);
    EXPECT_EQ(info.topologicalId, 0u);

    std::shared_ptr<MediaLib::DeviceHandler> handler;
    ASSERT_EQ(manager->deviceHandler(info.id, handler), 0);
    EXPECT_EQ(handler->deviceState(), 0);
    auto* input = handler->input();
    ASSERT_NE(input, nullptr);

    std::vector<MediaLib::EncodingPreset> presets;
    EXPECT_EQ(input->encodingPresets(presets), 0);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].presetId, 1);
    EXPECT_EQ(presets[0].name, "Native (Progressive)");
    EXPECT_EQ(presets[0].videoBitRate, 5500);

    std::string parameters;
    ASSERT_EQ(input->defaultEncodingParameters(parameters), 0);
    // The last field is the video bit rate of the single preset above, 5500.
    EXPECT_EQ(parameters, "1;1;5500");

    MediaLib::MediaFormat format;
    // Its input mode is unknown: only the default parameters name a mode.
    EXPECT_EQ(input->formatForEncodingParameters(parameters, format), 12);
    ASSERT_EQ(input->formatForEncodingParameters("", format), 0);
    EXPECT_EQ(format.image.encodingParameters, "");
    ASSERT_EQ(input->currentEncodingFormat(format), 0);
    EXPECT_EQ(format.image.encodingParameters, "1;1;5500");
    EXPECT_EQ(format.image.codec, MediaLib::imageH264);
    EXPECT_EQ(format.image.width, 1280u);
    EXPECT_EQ(format.image.height, 720u);
    // A duration of 1000 on a scale of 50000 is 0.02 seconds, or 50 frames per second.
    EXPECT_EQ(format.frameDuration, 1000);
    EXPECT_EQ(format.frameDurationScale, 50000);
    EXPECT_EQ(format.image.fieldOrder, 1u);
    EXPECT_EQ(format.audio.codec, MediaLib::audioAac);
    EXPECT_EQ(format.audio.sampleRate, 48000u);
    EXPECT_EQ(format.audio.channelCount, 2u);
    EXPECT_EQ(format.audio.encodingParameters, "1;256");

    int32_t value = 0, minimum = 0, maximum = 0;
    EXPECT_EQ(input->encodingBitRateRange(parameters, value, minimum, maximum), 12);
    EXPECT_EQ(input->enable(format), 12); // no encoder configuration
    EXPECT_EQ(input->startStreams(), 12); // the placeholder refuses to encode
    EXPECT_EQ(handler->deviceState(), 0);

    // Starts out non-null, so the comparison below would notice if the failing call cleared or
    // replaced the caller's pointer.
    std::shared_ptr<MediaLib::DeviceHandler> untouched = handler;
    EXPECT_EQ(manager->createDefaultDevice(untouched), 8);
    EXPECT_EQ(untouched, handler);
}

TEST_F(DeviceManagerTest, CardEntryCarriesIdentityAndCapabilities)
{
    auto config = card("Lumivane");
    // Wider than 32 bits on purpose: the entry keeps only the lower half, so 0x1234567890 becomes
    // 0x34567890.
    config.persistentId = 0x1234567890LL;
    config.topologicalId = 0x55;
    config.hasDeck = true;
    sim::plugCard(config);
    // The same configuration is reused, so the second card has the first one's persistent and
    // topological ids and must still get an entry of its own. Without output, deck and format
    // detection its capabilities fall from 0xF to 0x1.
    config.modelName = "Plain";
    config.hasOutput = false;
    config.hasDeck = false;
    config.formatDetection = false;
    sim::plugCard(config);
    startManager();
    auto devices = list();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Lumivane");
    EXPECT_EQ(devices[0].type, 1);
    EXPECT_EQ(devices[0].capabilities, 0xFu);
    EXPECT_EQ(devices[0].persistentId, 0x34567890u);
    EXPECT_EQ(devices[0].topologicalId, 0x55u);
    EXPECT_EQ(devices[1].name, "Plain");
    EXPECT_EQ(devices[1].capabilities, 0x1u);
}

TEST_F(DeviceManagerTest, BusyStateFollowsFullDuplex)
{
    struct Case {
        int64_t dbst;
        bool fullDuplex;
        int state;
    };
    // A half-duplex card is busy (state 2) as soon as either bit is set. A full-duplex card is
    // busy only when both are: 0x1 and 0x2 alone give 0, 0x3 gives 2.
    const Case cases[] = {{0x1, false, 2}, {0x1, true, 0}, {0x3, false, 2}, {0x3, true, 2},
                          {0x0, false, 0}, {0x2, true, 0}, {0x2, false, 2}};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case needs its own name, because handlerNamed() returns the first entry that
        // matches.
        auto config = card("Card " + std::to_string(i));
        config.busyState = cases[i].dbst;
        config.fullDuplex = cases[i].fullDuplex;
        sim::plugCard(config);
    }
    startManager();
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto h = handlerNamed("Card " + std::to_string(i));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->deviceState(), cases[i].state) << "case " << i;
    }
}

TEST_F(DeviceManagerTest, ReturningCardKeepsItsIdAndRemovedEntriesStayListed)
{
    sim::DeviceId first = sim::plugCard(card("First"));
    sim::DeviceId second = sim::plugCard(card("Second"));
    startManager();
    std::vector<DeviceInfo> arrivals, removals;
    std::mutex m;
    // The callbacks may run on the simulator's thread, hence the mutex. The checks read the
    // vectors without it, which relies on waitIdle() having let every pending callback finish.
    manager->deviceArrived.connect([&](DeviceInfo i) {
        std::lock_guard<std::mutex> l(m);
        arrivals.push_back(i);
    });
    manager->deviceRemoved.connect([&](DeviceInfo i) {
        std::lock_guard<std::mutex> l(m);
        removals.push_back(i);
    });
    auto before = list();
    ASSERT_EQ(before.size(), 2u);
    const int32_t firstId = before[0].id, secondId = before[1].id;
    // The list is sorted by name, so its order says nothing about which id is smaller.
    const int32_t lowerId = std::min(firstId, secondId);

    // Unplugged in reverse, so that removals[0] being "Second" shows that reports follow the order
    // of removal and not that of the list.
    sim::unplug(second);
    sim::unplug(first);
    sim::waitIdle();
    ASSERT_EQ(removals.size(), 2u);
    EXPECT_EQ(removals[0].id, secondId);
    EXPECT_EQ(removals[0].name, "Second");
    auto during = list();
    // Both entries are still there and report state 3, removed.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(handlerNamed("First")->deviceState(), 3);
    EXPECT_EQ(handlerNamed("Second")->deviceState(), 3);

    // Any card takes over the removed entry with the lowest id.
    sim::plugCard(card("Newcomer"));
    sim::waitIdle();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].id, lowerId);
    EXPECT_EQ(arrivals[0].name, "Newcomer");
    auto after = list();
    // Still two: the newcomer replaced a removed entry and did not add a third.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(handlerNamed("Newcomer")->deviceInfo().id, lowerId);
    EXPECT_EQ(handlerNamed("Newcomer")->deviceState(), 0);

    // The same card unplugged and plugged in again keeps its id.
    sim::unplug(sim::pluggedDevices().back());
    sim::waitIdle();
    sim::plugCard(card("Newcomer"));
    sim::waitIdle();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[1].id, lowerId);

    // Purging keeps the asked-for removed entry and every present one.
    sim::plugCard(card("Third"));
    sim::waitIdle(); // reuses Second's entry
    // Two cards are plugged in now, so this relies on pluggedDevices() naming the newest one last.
    sim::unplug(sim::pluggedDevices().back());
    sim::waitIdle();
    EXPECT_EQ(list().size(), 2u);
    // No entry has the id -1, so nothing is spared and the removed "Third" goes.
    manager->purgeRemovedDevices(-1);
    auto purged = list();
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0].name, "Newcomer");
}

TEST_F(DeviceManagerTest, PurgeKeepsTheNamedRemovedEntry)
{
    sim::DeviceId a = sim::plugCard(card("A"));
    sim::DeviceId b = sim::plugCard(card("B"));
    startManager();
    auto devices = list();
    sim::unplug(a);
    sim::unplug(b);
    sim::waitIdle();
    // The list was taken before unplugging and is sorted by name, so devices[1] is "B". Both cards
    // are gone by now, and only the id passed here saves an entry.
    manager->purgeRemovedDevices(devices[1].id);
    auto left = list();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, devices[1].id);
}

TEST_F(DeviceManagerTest, ListIsOrderedByNameBytes)
{
    // Starting before anything is plugged in is what creates the placeholder. It stays listed when
    // real devices arrive, so it takes part in the sorting.
    startManager(); // nothing present: the placeholder is listed
    for (const char* name : {"bravo", "Zeta", "Alpha", "Lumivane"}) sim::plugCard(card(name));
    sim::plugEncoder(sim::EncoderConfig{});
    sim::waitIdle();
    std::vector<std::string> names;
    for (const auto& info : list()) names.push_back(info.name);
    // Comparing bytes puts capitals before small letters: 'Z' is 0x5A and 'b' is 0x62, so "Zeta"
    // comes before "bravo".
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Lumivane", "No Device is Connected",
                                               "Portavio Stream Encoder", "Zeta", "bravo"}));
}

TEST_F(DeviceManagerTest, EncoderWithoutStreamingInputIsIgnored)
{
    sim::EncoderConfig config;
    config.hasStreamingInput = false;
    sim::plugEncoder(config);
    startManager();
    auto devices = list();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "No Device is Connected");
}

TEST_F(DeviceManagerTest, DisableAllDevicesSwitchesInputsOff)
{
    sim::DeviceId id = sim::plugCard(card("Lumivane"));
    startManager();
    auto h = handlerNamed("Lumivane");
    ASSERT_TRUE(h);
    ASSERT_EQ(h->enableInput(videoFormat(1920, 1080, 1000, 25000, 1, MediaLib::imageV210)), 0);
    EXPECT_TRUE(h->isInUse());
    EXPECT_EQ(h->deviceState(), 1);
    manager->disableAllDevices();
    EXPECT_FALSE(h->isInUse());
    // Asks the simulated card itself, so the input must really be off and not just marked as
    // unused in the handler.
    EXPECT_EQ(sim::cardStats(id).displayMode, 0u);
}

// The log hook is a plain function pointer and cannot carry state, so the collected lines have to
// be globals.
std::mutex g_logMutex;
std::vector<std::string> g_lines;
void collectLine(const char* line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Stores a copy as a std::string, so the caller's buffer need not outlive the call.
    g_lines.emplace_back(line);
}

TEST_F(DeviceManagerTest, LogLinesReachTheHookOnlyWhenOneIsSet)
{
    g_lines.clear();
    sim::plugCard(card("Quiet"));
    startManager();
    EXPECT_TRUE(g_lines.empty());
    // The first manager goes before the hook is set, so the lines collected below come from the
    // second one. The card is still plugged in and is therefore discovered, and logged, again.
    manager.reset();

    MediaLib::setDeviceLogHook(&collectLine);
    startManager();
    // Held to the end of the test body, so later lines wait until the checks are done. It is
    // released before TearDown() destroys the manager, which may then log freely.
    std::lock_guard<std::mutex> lock(g_logMutex);
    ASSERT_FALSE(g_lines.empty());
    std::regex header(R"(- \d+\.\d+,[0-9a-f]+,0x[0-9a-f]+::MediaLib::DeviceManagerImp::PortavioDeviceArrived - 0x[0-9a-f]+)");
    // regex_match has to cover the whole line, so even a trailing newline would fail. A line such
    // as "- 12.345,1a2b,0x7f::MediaLib::DeviceManagerImp::PortavioDeviceArrived - 0x0" fits;
    // hexadecimal digits must be lower case.
    EXPECT_TRUE(std::regex_match(g_lines.front(), header)) << g_lines.front();
}

TEST(DevLoggerText, FunctionNamesAndCodes)
{
    // The return type, the calling convention and the argument list are cut off. A bare name, as
    // in the next check, comes back unchanged.
    EXPECT_EQ(MediaLib::functionNameOf("long __cdecl MediaLib::PortavioDeviceInput::enable(const MediaFormat &)"),
              "MediaLib::PortavioDeviceInput::enable");
    EXPECT_EQ(MediaLib::functionNameOf("MediaLib::DeviceManagerImp::PortavioDeviceArrived"),
              "MediaLib::DeviceManagerImp::PortavioDeviceArrived");
    EXPECT_EQ(MediaLib::fourCCText(MediaLib::fourCC("Hp50")), "Hp50");
    const MediaLib::FlagName table[] = {{0x1, "one"}, {0x2, "two"}, {0x4, "four"}};
    // 0x5 is 0x1 plus 0x4, so "two" is skipped and the rest are joined in table order.
    EXPECT_EQ(MediaLib::flagNames(0x5, table), "one|four");
    EXPECT_EQ(MediaLib::flagNames(0, table), "");
}

// Does its own set-up instead of using DeviceTest, whose startManager() creates a separate manager
// and does not go through instance().
TEST(DeviceManagerInstance, OneManagerUntilReleased)
{
    portavio::sim::install();
    portavio::sim::reset();
    devtest::VirtualTiming timing;
    MediaLib::setDeviceTiming(&timing);
    auto a = MediaLib::DeviceManager::instance(false);
    auto b = MediaLib::DeviceManager::instance(false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // Passing true hands out the shared manager one last time and makes instance() forget it. The
    // next call with false then returns null and does not create a new one.
    auto last = MediaLib::DeviceManager::instance(true);
    EXPECT_EQ(last, a);
    EXPECT_FALSE(MediaLib::DeviceManager::instance(false));
    // All three pointers are released before the timing is withdrawn, because the manager may use
    // the local timing object for as long as it exists.
    a.reset();
    b.reset();
    last.reset();
    MediaLib::setDeviceTiming(nullptr);
}

} // namespace

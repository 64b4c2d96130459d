// MIDI surfaces end to end: a fake port backend on one side, the simulated
// switcher's audio mixer on the other.
#include "FakeMidi.h"
#include "MidiMixer.h"
#include "PageTestSupport.h"
#include "QtTestWait.h"

#include <QTest>

#include <RtMidi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <unistd.h>

using namespace pagetest;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string withAudio(int videoInputs, const std::string& more = "\"mediaPlayers\": 0, \"externalAudio\": []")
{
    return scenarioJson(C("a4k2"), videoInputs, more);
}

bool contains(const std::vector<MidiMessage>& sent, const MidiMessage& m)
{
    return std::find(sent.begin(), sent.end(), m) != sent.end();
}

class MidiTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        ports = std::make_shared<FakeMidiSystem>();
        ports->setPorts({"Surface X [1]"}, {"Synth", "Surface X [1]", "Surface X [2]"});
        worker = std::make_unique<Midi>(ports);
        mixer = std::make_shared<MidiMixer>();
        mixer->setMap(new MidiMapMackieControl);
        worker->open(mixer);
    }
    void TearDown() override
    {
        worker.reset();
        if (mixer)
            mixer->setAudioMixer(nullptr);
        mixer.reset();
        PageTest::TearDown();
    }
    // Connects the switcher, hands its audio mixer over and opens the surface.
    void start(const std::string& scenario)
    {
        connectTo(scenario);
        COMPtr<IQMXSwitcherAudioMixer> audioMixer;
        ASSERT_EQ(S_OK, switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, audioMixer.releaseAndGetVoidAddressOf()));
        mixer->setAudioMixer(audioMixer.get());
        worker->scanForDevices();
        ASSERT_TRUE(mixer->hasDevice());
        mixer->refreshTimer()->stop(); // the tests refresh when they want to
        mixer->refreshControlSurface();
        settle();
        ports->takeSent();
        sim().clearCallLog();
    }
    // A button pressed and released on the surface.
    void press(unsigned char note)
    {
        ports->play({0x90, note, 0x7F});
        ports->play({0x90, note, 0x00});
        settle();
    }
    double inputGain(int id) const { return device().getFloat("audio/input/" + std::to_string(id), C("ignC")); }

    std::shared_ptr<FakeMidiSystem> ports;
    std::unique_ptr<Midi> worker;
    std::shared_ptr<MidiMixer> mixer;
};

TEST(MidiPorts, OutputPairedByTheTokensOfTheInputName)
{
    EXPECT_EQ(bestMatchingOutput("Surface X [1]", {"Synth", "Surface X [1]", "Surface X [2]"}), 1);
    EXPECT_EQ(bestMatchingOutput("Desk (A)", {"Desk A out", "Desk A in"}), 0) << "a tie goes to the lower port";
    EXPECT_EQ(bestMatchingOutput("Pad", {"Synth", "Piano"}), -1);
    EXPECT_EQ(bestMatchingOutput("Desk Desk", {"Desk one", "Desk"}), 0);
    // A replugged surface has new ALSA numbers but the same signature.
    EXPECT_EQ(midiPortSignature("Surface X:Surface X MIDI 1 20:0"),
              midiPortSignature("Surface X:Surface X MIDI 1 24:0"));
    EXPECT_NE(midiPortSignature("Surface X MIDI 1"), midiPortSignature("Surface X MIDI 2"));
}

TEST_F(MidiTest, OpensTheFirstInputWithItsBestOutput)
{
    start(withAudio(4));
    EXPECT_EQ(ports->openedOutput(), "Surface X [1]");
    EXPECT_EQ(ports->openInputs(), 1);
    EXPECT_EQ(mixer->strips(), 8);
    EXPECT_EQ(worker->deviceCount(), 1);
}

TEST_F(MidiTest, InputOnlySurfaceStillDrivesTheMixer)
{
    ports->setPorts({"Pad"}, {"Synth"});
    start(withAudio(4));
    EXPECT_EQ(ports->openedOutput(), "");
    ports->play({0xE0, 0x7F, 0x7F});
    settle();
    EXPECT_EQ(inputGain(1), 6.0);
    EXPECT_TRUE(ports->takeSent().empty());
}

TEST_F(MidiTest, NoPortsOrNoMidiServiceOpenNothing)
{
    ports->setPorts({}, {"Synth"});
    worker->scanForDevices();
    EXPECT_EQ(worker->deviceCount(), 0);
    ports->setPorts({"Surface X [1]"}, {"Surface X [1]"});
    ports->noService = true;
    worker->scanForDevices();
    EXPECT_EQ(worker->deviceCount(), 0);
    EXPECT_FALSE(mixer->hasDevice());
    ports->noService = false;
    worker->scanForDevices();
    EXPECT_EQ(worker->deviceCount(), 1);
}

TEST_F(MidiTest, UnplugAndReplugWithinOneScanThenFullRefreshThreeSecondsLater)
{
    start(withAudio(4));
    ports->unplugAll();
    worker->scanForDevices();
    EXPECT_EQ(worker->deviceCount(), 0);
    EXPECT_FALSE(mixer->hasDevice());
    EXPECT_EQ(ports->openInputs(), 0);

    ports->setPorts({"Surface X [1]"}, {"Synth", "Surface X [1]"});
    worker->scanForDevices();
    EXPECT_TRUE(mixer->hasDevice());
    QCoreApplication::processEvents();
    EXPECT_TRUE(mixer->refreshTimer()->isActive());
    EXPECT_EQ(mixer->refreshTimer()->interval(), 3000);
    EXPECT_TRUE(ports->takeSent().empty()) << "nothing before the refresh";
    std::vector<MidiMessage> sent;
    ASSERT_TRUE(sdtest::processEventsUntil([&] {
        for (auto& m : ports->takeSent())
            sent.push_back(m);
        return contains(sent, {0xB0, 0x4A, 0x31});
    }));
    EXPECT_TRUE(contains(sent, {0xB0, 0x4B, 0x30})) << "the display shows 01";
    EXPECT_TRUE(contains(sent, {0xE0, 0x00, 0x40})) << "strip 0 at 0 dB";
    EXPECT_TRUE(contains(sent, {0xE4, 0x00, 0x00})) << "strip 4 has no input: fader down";
}

TEST_F(MidiTest, SendErrorLeavesTheClosingToTheWorker)
{
    start(withAudio(4));
    ports->failSends(true);
    // Another client changes a gain: the notification's send fails on the
    // switcher's thread.
    device().set("audio/input/2", C("ignC"), qmxsim::Value::ofFloat(-10));
    settle();
    EXPECT_TRUE(mixer->hasDevice()) << "not closed off the worker thread";
    EXPECT_EQ(ports->inputCloses(), 0);
    // Later sends are dropped, not retried on the failed port.
    device().set("audio/input/3", C("ignC"), qmxsim::Value::ofFloat(-10));
    settle();
    EXPECT_TRUE(ports->takeSent().empty());

    ports->failSends(false);
    worker->scanForDevices(); // closes the failed device and opens a fresh one
    EXPECT_EQ(ports->inputCloses(), 1);
    EXPECT_EQ(ports->openInputs(), 1);
    EXPECT_TRUE(mixer->hasDevice());
    device().set("audio/input/2", C("ignC"), qmxsim::Value::ofFloat(0));
    settle();
    EXPECT_EQ(ports->takeSent(), std::vector<MidiMessage>({{0xE1, 0x00, 0x40}}));
}

TEST_F(MidiTest, FaderBothWays)
{
    start(withAudio(4));
    device().set("audio/input/1", C("ignC"), qmxsim::Value::ofFloat(-6));
    settle();
    EXPECT_EQ(ports->takeSent(), std::vector<MidiMessage>({{0xE0, 0x22, 0x34}})) << "-6 dB is -1502";

    ports->play({0xE1, 0x22, 0x34});
    settle();
    EXPECT_NEAR(inputGain(2), -6.0, 0.01) << "one surface step is about 0.004 dB here";
    auto back = ports->takeSent();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0][0], 0xE1);
    EXPECT_NEAR(back[0][2] * 128 + back[0][1] - 8192, -1502, 1);

    ports->play({0xE1, 0x00, 0x40});
    settle();
    EXPECT_EQ(inputGain(2), 0.0);
    ports->play({0xE1, 0x00, 0x00});
    settle();
    EXPECT_EQ(inputGain(2), -kInf);
    ports->play({0xE1, 0x7F, 0x7F});
    settle();
    EXPECT_EQ(inputGain(2), 6.0);
    ports->play({0xE8, 0x00, 0x00}); // the master fader
    settle();
    EXPECT_EQ(device().getFloat("audio", C("pgnC")), -kInf);
}

TEST_F(MidiTest, VPotTurnsTheBalance)
{
    start(withAudio(4));
    device().set("audio/input/1", C("balC"), qmxsim::Value::ofFloat(0.25));
    settle();
    ports->play({0xB0, 0x10, 0x41});
    settle();
    EXPECT_NEAR(device().getFloat("audio/input/1", C("balC")), 0.15, 1e-6);
    EXPECT_TRUE(contains(ports->takeSent(), {0xB0, 0x30, 6})) << "ring at 0.15 x 5, truncated: centre";
    device().set("audio/input/1", C("balC"), qmxsim::Value::ofFloat(0.5));
    settle();
    ports->play({0xB0, 0x10, 0x3F});
    settle();
    EXPECT_EQ(device().getFloat("audio/input/1", C("balC")), 1.0);
    EXPECT_TRUE(contains(ports->takeSent(), {0xB0, 0x30, 11}));
}

TEST_F(MidiTest, ButtonsActWhenReleased)
{
    start(withAudio(4));
    device().set("audio/input/1", C("mxoC"), qmxsim::Value::ofInt(C("offf")));
    settle();
    ports->takeSent();
    ports->play({0x90, 0x10, 0x7F}); // MUTE held
    settle();
    EXPECT_EQ(device().getInt("audio/input/1", C("mxoC")), C("offf"));
    ports->play({0x90, 0x10, 0x00});
    settle();
    EXPECT_EQ(device().getInt("audio/input/1", C("mxoC")), C("onon"));
    EXPECT_TRUE(contains(ports->takeSent(), {0x90, 0x10, 0x7F})) << "MUTE lamp lit when the switcher confirms";

    press(0x18); // SELECT: audio follows video
    EXPECT_EQ(device().getInt("audio/input/1", C("mxoC")), C("afvv"));
    press(0x18);
    EXPECT_EQ(device().getInt("audio/input/1", C("mxoC")), C("offf"));
}

TEST_F(MidiTest, SoloTogglesAndMoves)
{
    start(withAudio(4));
    press(0x08); // SOLO strip 0
    EXPECT_EQ(device().getInt("audio/monitor/0", C("solC")), 1);
    EXPECT_EQ(device().getInt("audio/monitor/0", C("sliC")), 1);
    EXPECT_TRUE(contains(ports->takeSent(), {0x90, 0x08, 0x7F}));
    press(0x08);
    EXPECT_EQ(device().getInt("audio/monitor/0", C("solC")), 0);
    press(0x08);
    ports->takeSent();
    press(0x0A); // SOLO strip 2 moves it
    EXPECT_EQ(device().getInt("audio/monitor/0", C("sliC")), 3);
    EXPECT_EQ(device().getInt("audio/monitor/0", C("solC")), 1);
    const auto sent = ports->takeSent();
    EXPECT_TRUE(contains(sent, {0x90, 0x0A, 0x7F}));
    EXPECT_TRUE(contains(sent, {0x90, 0x08, 0x00}));
}

// A move on the surface the switcher does not take (each write refused, or
// kept as it was with no report): the surface is sent what the switcher
// holds, as it is after a move it took, and nothing is written twice.
TEST_F(MidiTest, MovesTheSwitcherDoesNotTakeSendTheSurfaceTheSwitchersValue)
{
    struct Row {
        const char* name;
        const char* faulted; // the methods refused or kept, on every audio object
        std::function<void()> setUp;
        std::vector<MidiMessage> played;
        std::vector<MidiMessage> shown; // what the surface must then be sent
    };
    auto soloOffOnInput3 = [&] {
        device().set("audio/monitor/0", C("sliC"), qmxsim::Value::ofInt(3));
        device().set("audio/monitor/0", C("solC"), qmxsim::Value::ofInt(0));
    };
    const Row rows[] = {
        {"strip fader",
         "Set*",
         [&] { device().set("audio/input/1", C("ignC"), qmxsim::Value::ofFloat(-6)); },
         {{0xE0, 0x7F, 0x7F}},
         {{0xE0, 0x22, 0x34}}},
        {"master fader",
         "Set*",
         [&] { device().set("audio", C("pgnC"), qmxsim::Value::ofFloat(-6)); },
         {{0xE8, 0x7F, 0x7F}},
         {{0xE8, 0x22, 0x34}}},
        {"V-Pot",
         "Set*",
         [&] { device().set("audio/input/1", C("balC"), qmxsim::Value::ofFloat(0.25)); },
         {{0xB0, 0x10, 0x41}},
         {{0xB0, 0x30, 7}}},
        {"MUTE",
         "Set*",
         [&] { device().set("audio/input/1", C("mxoC"), qmxsim::Value::ofInt(C("offf"))); },
         {{0x90, 0x10, 0x7F}, {0x90, 0x10, 0x00}},
         {{0x90, 0x10, 0x00}, {0x90, 0x18, 0x00}}},
        {"SELECT",
         "Set*",
         [&] { device().set("audio/input/1", C("mxoC"), qmxsim::Value::ofInt(C("onon"))); },
         {{0x90, 0x18, 0x7F}, {0x90, 0x18, 0x00}},
         {{0x90, 0x10, 0x7F}, {0x90, 0x18, 0x00}}},
        {"SOLO off",
         "Set*",
         [&] {
             device().set("audio/monitor/0", C("sliC"), qmxsim::Value::ofInt(1));
             device().set("audio/monitor/0", C("solC"), qmxsim::Value::ofInt(1));
         },
         {{0x90, 0x08, 0x7F}, {0x90, 0x08, 0x00}},
         {{0x90, 0x08, 0x7F}, {0x90, 0x0A, 0x00}}},
        {"SOLO moved",
         "Set*",
         soloOffOnInput3,
         {{0x90, 0x08, 0x7F}, {0x90, 0x08, 0x00}},
         {{0x90, 0x08, 0x00}, {0x90, 0x0A, 0x00}}},
        // Solo stays off while it has not moved: it would go on for input 3.
        {"SOLO moved, its input not",
         "SetSoloInput",
         soloOffOnInput3,
         {{0x90, 0x08, 0x7F}, {0x90, 0x08, 0x00}},
         {{0x90, 0x08, 0x00}, {0x90, 0x0A, 0x00}}},
    };
    start(withAudio(4));
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept"));
            row.setUp();
            settle();
            const std::int64_t solo = device().getInt("audio/monitor/0", C("solC"));
            for (const char* path : {"audio", "audio/input/1", "audio/monitor/0"})
                sim().injectFault(path, row.faulted, answer);
            ports->takeSent();
            sim().clearCallLog();
            for (const MidiMessage& m : row.played)
                ports->play(m);
            settle();
            const std::vector<MidiMessage> sent = ports->takeSent();
            for (const MidiMessage& m : row.shown)
                EXPECT_TRUE(contains(sent, m)) << int(m[0]) << " " << int(m[1]) << " " << int(m[2]);
            EXPECT_EQ(device().getInt("audio/monitor/0", C("solC")), solo);
            std::set<std::string> written;
            for (const qmxsim::CallRecord& r : writes())
                EXPECT_TRUE(written.insert(r.path + " " + r.method).second) << r.path << " " << r.method;
            EXPECT_FALSE(written.empty());
            sim().clearFaults();
        }
    }
}

TEST_F(MidiTest, TenInputsInTwoBanksOfEight)
{
    start(withAudio(10));
    ASSERT_EQ(mixer->channelCount(), 10);
    device().set("audio/input/9", C("ignC"), qmxsim::Value::ofFloat(-6));
    settle();
    EXPECT_TRUE(ports->takeSent().empty()) << "input 9 is not on the first bank";

    press(47); // bank right
    auto sent = ports->takeSent();
    EXPECT_EQ(mixer->bank(), 1);
    EXPECT_TRUE(contains(sent, {0xB0, 0x4B, 0x30}));
    EXPECT_TRUE(contains(sent, {0xB0, 0x4A, 0x32})) << "the display shows 02";
    EXPECT_TRUE(contains(sent, {0xE0, 0x22, 0x34})) << "input 9 on strip 0";
    EXPECT_TRUE(contains(sent, {0xE1, 0x00, 0x40})) << "input 10 on strip 1";
    for (unsigned char s = 2; s < 8; ++s) {
        EXPECT_TRUE(contains(sent, {0x90, (unsigned char)(0x10 + s), 0})) << int(s);
        EXPECT_TRUE(contains(sent, {0x90, s, 0})) << int(s);
        EXPECT_TRUE(contains(sent, {(unsigned char)(0xE0 + s), 0, 0})) << int(s);
        EXPECT_TRUE(contains(sent, {0xB0, (unsigned char)(0x30 + s), 0})) << int(s);
        EXPECT_TRUE(contains(sent, {0x90, (unsigned char)(0x08 + s), 0})) << int(s);
    }
    // Surface strip 1 now drives input 10.
    ports->play({0xE1, 0x7F, 0x7F});
    settle();
    EXPECT_EQ(inputGain(10), 6.0);
    ports->play({0xE2, 0x7F, 0x7F}); // strip 2 has no input
    settle();

    press(47);
    EXPECT_EQ(mixer->bank(), 0);
    EXPECT_TRUE(contains(ports->takeSent(), {0xB0, 0x4A, 0x31})) << "wraps to 01";
    press(46); // bank left from the first bank
    EXPECT_EQ(mixer->bank(), 1);
    EXPECT_TRUE(contains(ports->takeSent(), {0xB0, 0x4A, 0x32})) << "wraps to 02";
}

TEST_F(MidiTest, Bcf2000HasBanksOfSevenAndTheMasterOnItsEighthFader)
{
    ports->setPorts({"BCF2000 Port 1"}, {"BCF2000 Port 1"});
    start(withAudio(10));
    EXPECT_EQ(mixer->strips(), 7);
    ports->play({0xE7, 0x7F, 0x7F});
    settle();
    EXPECT_EQ(device().getFloat("audio", C("pgnC")), 6.0);
    EXPECT_EQ(inputGain(8), 0.0);
    sim().clearCallLog();
    press(0x17); // MUTE of the eighth strip
    EXPECT_TRUE(writes().empty());
    press(47);
    EXPECT_EQ(mixer->bank(), 1);
    ports->play({0xE0, 0x7F, 0x7F}); // strip 0 of bank 2 is input 8
    settle();
    EXPECT_EQ(inputGain(8), 6.0);
}

TEST_F(MidiTest, NothingActsWithoutAnAudioMixer)
{
    start(withAudio(4));
    mixer->setAudioMixer(nullptr);
    sim().clearCallLog();
    ports->play({0xE0, 0x7F, 0x7F});
    press(0x10);
    press(47);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(ports->takeSent().empty()) << "the surface keeps what it shows";
}

// While the connection is down another client moves a fader; once the mixer
// is back the surface shows where it now stands, without waiting for the
// periodic refresh.
TEST_F(MidiTest, AReconnectedMixerSetsTheSurface)
{
    start(withAudio(4));
    COMPtr<IQMXSwitcherAudioMixer> audioMixer;
    ASSERT_EQ(S_OK, switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, audioMixer.releaseAndGetVoidAddressOf()));
    mixer->setAudioMixer(nullptr);
    device().set("audio/input/1", C("ignC"), qmxsim::Value::ofFloat(-6));
    settle();
    ports->takeSent();
    mixer->setAudioMixer(audioMixer.get());
    settle();
    EXPECT_TRUE(contains(ports->takeSent(), {0xE0, 0x22, 0x34})) << "-6 dB is -1502";
    EXPECT_TRUE(writes().empty());
}

TEST_F(MidiTest, ChangingMixersWhileNotificationsRun)
{
    // The switcher keeps notifying from its thread while the GUI thread
    // drops and rebuilds the channels.
    start(withAudio(8));
    COMPtr<IQMXSwitcherAudioMixer> audioMixer;
    switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, audioMixer.releaseAndGetVoidAddressOf());
    for (int i = 0; i < 30; ++i) {
        device().set("audio/input/" + std::to_string(1 + i % 8), C("ignC"), qmxsim::Value::ofFloat(-(i % 20)));
        mixer->setAudioMixer(i % 2 ? audioMixer.get() : nullptr);
    }
    settle();
    mixer->setAudioMixer(audioMixer.get());
    EXPECT_EQ(mixer->channelCount(), 8);
}

TEST_F(MidiTest, ControllerScansOnItsOwnThread)
{
    connectTo(withAudio(4));
    worker.reset(); // the controller brings its own worker
    auto controller = std::make_unique<MidiController>(ports);
    controller->open(mixer);
    EXPECT_TRUE(sdtest::processEventsUntil([&] { return mixer->hasDevice(); })) << "found by a scan";
    EXPECT_EQ(mixer->strips(), 8);
    ports->unplugAll();
    EXPECT_TRUE(sdtest::processEventsUntil([&] { return !mixer->hasDevice(); })) << "gone at the next scan";
    ports->setPorts({"Surface X [1]"}, {"Surface X [1]"});
    EXPECT_TRUE(sdtest::processEventsUntil([&] { return mixer->hasDevice(); })) << "back at the next scan";
    controller.reset(); // stops the thread, then closes the device
    EXPECT_FALSE(mixer->hasDevice());
    EXPECT_EQ(ports->openInputs(), 0);
}

namespace {
QStringList g_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_log << text; }
} // namespace

// A port that refuses to open is retried every scan but said once, with
// its name and the reason; again only when another port takes its place, or
// when it refuses anew after it had opened.
TEST_F(MidiTest, APortThatCannotBeOpenedIsLoggedOncePerName)
{
    connectTo(withAudio(4));
    g_log.clear();
    QtMessageHandler previous = qInstallMessageHandler(collect);
    ports->refuseInputs = "ALSA error making port connection";
    for (int i = 0; i < 3; ++i)
        worker->scanForDevices();
    const int afterFirstPort = g_log.size();
    ports->setPorts({"Desk B"}, {"Desk B"});
    for (int i = 0; i < 3; ++i)
        worker->scanForDevices();
    const int afterSecondPort = g_log.size();
    ports->refuseInputs.clear();
    worker->scanForDevices();
    const bool opened = worker->deviceCount() == 1;
    ports->refuseInputs = "busy";
    ports->unplugAll(); // the open surface goes; its replug refuses
    worker->scanForDevices();
    ports->setPorts({"Desk B"}, {"Desk B"});
    worker->scanForDevices();
    worker->scanForDevices();
    qInstallMessageHandler(previous);

    EXPECT_TRUE(opened);
    ASSERT_EQ(afterFirstPort, 1) << g_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(g_log[0], QStringLiteral("MIDI: the surface \"Surface X [1]\" could not be opened: "
                                       "ALSA error making port connection"));
    ASSERT_EQ(afterSecondPort, 2) << g_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(g_log[1].contains(QStringLiteral("\"Desk B\"")));
    ASSERT_EQ(g_log.size(), 3) << g_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(g_log[2], QStringLiteral("MIDI: the surface \"Desk B\" could not be opened: busy"));
}

TEST(MidiAlsa, WithoutASequencerNoPortsAndOneLogLine)
{
    if (::access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    g_log.clear();
    QtMessageHandler previous = qInstallMessageHandler(collect);
    auto backend = makeRtMidiBackend();
    Midi worker(backend);
    auto user = std::make_shared<MidiMixer>();
    user->setMap(new MidiMapMackieControl);
    worker.open(user);
    for (int i = 0; i < 3; ++i)
        worker.scanForDevices();
    qInstallMessageHandler(previous);
    EXPECT_EQ(worker.deviceCount(), 0);
    EXPECT_FALSE(user->hasDevice());
    ASSERT_EQ(g_log.size(), 1) << g_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(g_log[0].contains(QStringLiteral("no ALSA sequencer")));
}

// The real port layer against an ALSA virtual port, where the machine has
// a sequencer.
TEST(MidiAlsa, OpensAVirtualSurface)
{
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    RtMidiOut surface(RtMidi::LINUX_ALSA, "Test Surface");
    surface.openVirtualPort("Switchdesk Test Surface");
    auto backend = makeRtMidiBackend();
    auto input = backend->createInput("RtMidi Input Client", 100);
    bool found = false;
    for (unsigned i = 0; i < input->portCount(); ++i)
        found = found || input->portName(i).find("Switchdesk Test Surface") != std::string::npos;
    EXPECT_TRUE(found);
}

} // namespace

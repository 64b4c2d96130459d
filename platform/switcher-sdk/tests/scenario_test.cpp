// Scenario files named by SWITCHDESK_SIM_SCENARIO, and fault injection on the
// getters of the media pool, audio mixer, camera control and macros.
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using qmxsim::Simulator;

namespace {

std::string text(std::uint32_t c)
{
    char s[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    return s;
}

class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        sim().setClockMode(qmxsim::ClockMode::Manual);
        sim().loadDefaultScenario();
        sim().clearFaults();
    }
    void TearDown() override
    {
        unsetenv("SWITCHDESK_SIM_SCENARIO");
        sim().clearFaults();
        sim().loadDefaultScenario();
        CoUninitialize();
    }
    static Simulator& sim() { return Simulator::instance(); }

    static std::string writeFile(const std::string& name, const std::string& content)
    {
        std::string path = ::testing::TempDir() + name;
        std::ofstream(path) << content;
        return path;
    }
    static com::Ref<IQMXSwitcher> connect(const std::string& address, QMXSwitcherConnectToFailure* reason = nullptr)
    {
        com::Ref<IQMXSwitcherDiscovery> d;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         reinterpret_cast<void**>(d.put())));
        BSTR a = com::allocBstrUtf8(address);
        com::Ref<IQMXSwitcher> sw;
        QMXSwitcherConnectToFailure r = qmxConnectToFailureNone;
        d->ConnectTo(a, sw.put(), &r);
        SysFreeString(a);
        if (reason)
            *reason = r;
        return sw;
    }
    static std::string productName(IQMXSwitcher* sw)
    {
        BSTR name = nullptr;
        if (sw->GetProductName(&name) != S_OK)
            return {};
        std::string s = com::toUtf8(name, SysStringLen(name));
        SysFreeString(name);
        return s;
    }
    template <class T> static com::Ref<T> get(IUnknown* from)
    {
        return com::Ref<T>::adopt(queryInterface<T>(from));
    }
};

// ------------------------------------------------------------------ scenario files

TEST_F(ScenarioTest, ScenarioFileDescribesTopologyMediaAudioCamerasMacrosAndAddresses)
{
    const std::string path = writeFile("scenario-valid.json", R"({
      "switchers": [
        {"name": "studio", "model": "a2ru", "productName": "Test Desk", "externalInputs": 4,
         "mediaPlayers": 1, "stills": 7, "clips": 3, "clipFrameTotal": 90, "cameras": 2,
         "cameraValuesKnown": false, "macros": 12, "monitorOutputs": 2, "externalAudio": ["XLR", "RCA"],
         "videoMode": "10p5", "inputNames": {"2": {"short": "WIDE", "long": "Wide shot"}}},
        {"name": "spare", "model": "a4k3"}
      ],
      "addresses": {
        "10.0.0.5": {"switcher": "studio", "outcomes": ["cfif", "ok"], "delayMs": 5},
        "10.0.0.6": {"outcomes": ["cfss"]},
        "10.0.0.7": {"delayMs": 2},
        "10.0.0.8": {"switcher": "spare"}
      }
    })");
    setenv("SWITCHDESK_SIM_SCENARIO", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    sim().reset();
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

    // Per-address outcomes, in order, the last repeating; a delay holds the call.
    struct Attempt {
        std::string address;
        std::uint32_t failure;
        int atLeastMs;
    };
    const Attempt attempts[] = {
        {"10.0.0.5", qmxFourCC("cfif"), 5}, {"10.0.0.5", 0, 5}, {"10.0.0.5", 0, 0},
        {"10.0.0.6", qmxFourCC("cfss"), 0}, {"10.0.0.6", qmxFourCC("cfss"), 0},
        {"10.0.0.7", qmxFourCC("cfnr"), 2}, {"10.0.0.9", qmxFourCC("cfnr"), 0},
        {Simulator::defaultAddress(), qmxFourCC("cfnr"), 0}, // the file replaces the built-in switcher
        {"10.0.0.8", 0, 0},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.address);
        auto start = std::chrono::steady_clock::now();
        QMXSwitcherConnectToFailure reason;
        auto sw = connect(a.address, &reason);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(a.failure, std::uint32_t(reason));
        EXPECT_EQ(a.failure == 0, sw.get() != nullptr);
        EXPECT_GE(ms.count(), a.atLeastMs);
    }
    EXPECT_EQ(3, sim().connectAttempts("10.0.0.5"));
    EXPECT_EQ("OVIK Lorvic 2", productName(connect("10.0.0.8").get()));

    auto sw = connect("10.0.0.5");
    ASSERT_TRUE(sw);
    EXPECT_EQ("Test Desk", productName(sw.get()));
    QMXSwitcherVideoMode mode;
    sw->GetVideoMode(&mode);
    EXPECT_EQ("10p5", text(mode));
    com::Ref<IQMXSwitcherInputIterator> iit;
    ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherInputIterator, reinterpret_cast<void**>(iit.put())));
    com::Ref<IQMXSwitcherInput> in2;
    ASSERT_EQ(S_OK, iit->GetById(2, in2.put()));
    BSTR shortName = nullptr;
    ASSERT_EQ(S_OK, in2->GetString(qmxInputShortName, &shortName));
    EXPECT_EQ("WIDE", com::toUtf8(shortName, SysStringLen(shortName)));
    SysFreeString(shortName);

    // Media pool.
    auto pool = get<IQMXSwitcherMediaPool>(sw.get());
    ASSERT_TRUE(pool);
    com::Ref<IQMXSwitcherStills> stills;
    ASSERT_EQ(S_OK, pool->GetStills(stills.put()));
    std::uint32_t n = 0;
    EXPECT_EQ(S_OK, stills->GetCount(&n));
    EXPECT_EQ(7u, n);
    EXPECT_EQ(S_OK, pool->GetClipCount(&n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(S_OK, pool->GetFrameTotalForClips(&n));
    EXPECT_EQ(90u, n);
    std::uint32_t maxCounts[3] = {};
    EXPECT_EQ(S_OK, pool->GetClipMaxFrameCounts(3, maxCounts));
    EXPECT_LE(maxCounts[0] + maxCounts[1] + maxCounts[2], 90u);

    // Cameras: two, knowing nothing until written.
    auto cam = get<IQMXSwitcherCameraControl>(sw.get());
    ASSERT_TRUE(cam);
    com::Ref<IQMXSwitcherCameraControlParameterIterator> cit;
    ASSERT_EQ(S_OK, cam->CreateIterator(IID_IQMXSwitcherCameraControlParameterIterator,
                                        reinterpret_cast<void**>(cit.put())));
    std::uint32_t c1, c2, c3;
    EXPECT_EQ(S_FALSE, cit->Next(&c1, &c2, &c3));
    double focus = -1;
    std::uint32_t count = 1;
    EXPECT_LT(cam->GetDoubles(1, 0, 0, &count, &focus), 0);
    const double half = 0.5;
    EXPECT_EQ(S_OK, cam->SetDoubles(2, 0, 0, 1, &half));
    EXPECT_LT(cam->SetDoubles(3, 0, 0, 1, &half), 0); // no third camera
    sim().drain();
    count = 1;
    EXPECT_EQ(S_OK, cam->GetDoubles(2, 0, 0, &count, &focus));
    EXPECT_EQ(0.5, focus);

    // Macros.
    auto macros = get<IQMXSwitcherMacroPool>(sw.get());
    ASSERT_TRUE(macros);
    EXPECT_EQ(S_OK, macros->GetMaxCount(&n));
    EXPECT_EQ(12u, n);

    // Audio: the external inputs, one media player, and the two audio connectors.
    auto mixer = get<IQMXSwitcherAudioMixer>(sw.get());
    ASSERT_TRUE(mixer);
    com::Ref<IQMXSwitcherAudioInputIterator> ait;
    ASSERT_EQ(S_OK, mixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, reinterpret_cast<void**>(ait.put())));
    std::vector<std::string> types;
    std::vector<std::uint32_t> ports;
    for (com::Ref<IQMXSwitcherAudioInput> a; ait->Next(a.put()) == S_OK;) {
        QMXSwitcherAudioInputType t;
        ASSERT_EQ(S_OK, a->GetType(&t));
        types.push_back(text(t));
        if (types.back() == "adin") {
            QMXSwitcherAudioExternalPortType p;
            a->GetExternalPortType(&p);
            ports.push_back(std::uint32_t(p));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"ewvd", "ewvd", "ewvd", "ewvd", "adin", "adin", "mdpy"}), types);
    EXPECT_EQ((std::vector<std::uint32_t>{64, 256}), ports);
    com::Ref<IQMXSwitcherAudioMonitorOutputIterator> mit;
    ASSERT_EQ(S_OK,
              mixer->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, reinterpret_cast<void**>(mit.put())));
    int monitors = 0;
    for (com::Ref<IQMXSwitcherAudioMonitorOutput> m; mit->Next(m.put()) == S_OK;)
        ++monitors;
    EXPECT_EQ(2, monitors);
}

TEST_F(ScenarioTest, BadScenarioFileIsReportedAndTheBuiltInSwitcherServes)
{
    struct Case {
        const char* what;
        std::string content; // empty: no file at all
        const char* reason;  // part of the message on stderr
    };
    const Case cases[] = {
        {"not JSON", "{\"switchers\": [", ""},
        {"no switcher", "{\"addresses\": {}}", "no switcher"},
        {"unknown model", R"({"switchers": [{"model": "zz99"}]})", "unknown model"},
        {"model code too long", R"({"switchers": [{"model": "a4k22"}]})", "four-character"},
        {"too many blocks", R"({"switchers": [{"mixEffectBlocks": 3}]})", "out of range"},
        {"too many stills", R"({"switchers": [{"stills": 65}]})", "out of range"},
        {"negative clip total", R"({"switchers": [{"clipFrameTotal": -1}]})", "out of range"},
        {"too many monitors", R"({"switchers": [{"monitorOutputs": 5}]})", "out of range"},
        {"unknown connector", R"({"switchers": [{"externalAudio": ["XLR", "TRS"]}]})", "TRS"},
        {"number as text", R"({"switchers": [{"macros": "many"}]})", ""},
        {"long input name", R"({"switchers": [{"inputNames": {"1": {"short": "CAMERA", "long": "x"}}}]})",
         "too long"},
        {"address of nobody", R"({"switchers": [{"name": "a"}], "addresses": {"1.2.3.4": {"switcher": "b"}}})",
         "unknown switcher"},
        {"bad outcome code", R"({"switchers": [{"name": "a"}], "addresses": {"1.2.3.4": {"outcomes": ["nope!"]}}})",
         "four-character"},
        {"nested too deep", std::string(100000, '['), "nests deeper than 32 levels"},
        {"deep inside a value", R"({"switchers": [{"name": "a", "x": )" + std::string(40, '{') + "}", "nests deeper"},
        {"missing file", "", "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = ::testing::TempDir() + "scenario-missing.json";
        if (!c.content.empty())
            path = writeFile("scenario-bad.json", c.content);
        setenv("SWITCHDESK_SIM_SCENARIO", path.c_str(), 1);
        ::testing::internal::CaptureStderr();
        sim().reset();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(path)) << err;
        EXPECT_NE(std::string::npos, err.find(c.reason)) << err;
        for (const std::string& address : {Simulator::defaultAddress(), std::string("127.0.0.1")}) {
            auto sw = connect(address);
            ASSERT_TRUE(sw) << address;
            EXPECT_EQ("OVIK Wendra 2", productName(sw.get()));
        }

        // The same text handed over directly is refused with a reason, and
        // the scenario in force stays.
        if (!c.content.empty()) {
            std::string error;
            EXPECT_FALSE(sim().loadScenarioText(c.content, &error));
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(connect("127.0.0.1"));
        }
    }
}

// Brackets inside text are not nesting, nor is an escaped quote the end of
// the text.
TEST_F(ScenarioTest, BracketsInsideTextDoNotCountAsNesting)
{
    const std::string name = R"(a\")" + std::string(60, '[') + std::string(60, '{');
    std::string error;
    EXPECT_TRUE(sim().loadScenarioText(R"({"switchers": [{"name": ")" + name + R"("}]})", &error)) << error;
}

// The shipped scenario of a pool in use: every still and clip holds content
// (with audio) from the start.
TEST_F(ScenarioTest, FullMediaPoolScenarioStartsWithEveryItemValid)
{
    std::string error;
    ASSERT_TRUE(sim().loadScenarioFile(SIM_SCENARIO_DIR "/full-media-pool.json", &error)) << error;
    com::Ref<IQMXSwitcher> sw = connect("127.0.0.1");
    ASSERT_TRUE(sw);
    auto pool = get<IQMXSwitcherMediaPool>(sw.get());
    ASSERT_TRUE(pool);
    com::Ref<IQMXSwitcherStills> stills;
    ASSERT_EQ(S_OK, pool->GetStills(stills.put()));
    std::uint32_t count = 0;
    ASSERT_EQ(S_OK, stills->GetCount(&count));
    ASSERT_EQ(20u, count);
    std::vector<std::string> hashes;
    for (std::uint32_t i = 0; i < count; ++i) {
        BOOL valid = 0;
        QMXSwitcherHash h{};
        EXPECT_EQ(S_OK, stills->IsValid(i, &valid));
        EXPECT_TRUE(valid) << i;
        EXPECT_EQ(S_OK, stills->GetHash(i, &h));
        hashes.emplace_back(reinterpret_cast<const char*>(h.data), sizeof h.data);
    }
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(hashes.end(), std::unique(hashes.begin(), hashes.end())) << "every still differs";
    for (std::uint32_t c = 0; c < 2; ++c) {
        com::Ref<IQMXSwitcherClip> clip;
        ASSERT_EQ(S_OK, pool->GetClip(c, clip.put()));
        BOOL valid = 0, audio = 0;
        std::uint32_t frames = 0;
        EXPECT_EQ(S_OK, clip->IsValid(&valid));
        EXPECT_EQ(S_OK, clip->IsAudioValid(&audio));
        EXPECT_EQ(S_OK, clip->GetFrameCount(&frames));
        EXPECT_TRUE(valid && audio) << c;
        EXPECT_EQ(5u, frames);
    }
}

// ------------------------------------------------------------------ getter faults

// Every getter of the media pool, media players, audio mixer, camera control
// and macros answers through the shared call guard: an injected failure is
// returned without a value; an injected S_FALSE still gives the value.
TEST_F(ScenarioTest, InjectedFaultsReachTheMediaAudioCameraAndMacroGetters)
{
    auto sw = connect("127.0.0.1");
    ASSERT_TRUE(sw);
    auto pool = get<IQMXSwitcherMediaPool>(sw.get());
    com::Ref<IQMXSwitcherStills> stills;
    ASSERT_EQ(S_OK, pool->GetStills(stills.put()));
    com::Ref<IQMXSwitcherClip> clip;
    ASSERT_EQ(S_OK, pool->GetClip(0, clip.put()));
    com::Ref<IQMXSwitcherMediaPlayerIterator> pit;
    ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, reinterpret_cast<void**>(pit.put())));
    com::Ref<IQMXSwitcherMediaPlayer> player;
    ASSERT_EQ(S_OK, pit->Next(player.put()));
    auto mixer = get<IQMXSwitcherAudioMixer>(sw.get());
    com::Ref<IQMXSwitcherAudioInputIterator> ait;
    ASSERT_EQ(S_OK, mixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, reinterpret_cast<void**>(ait.put())));
    com::Ref<IQMXSwitcherAudioInput> ain;
    ASSERT_EQ(S_OK, ait->Next(ain.put()));
    QMXSwitcherAudioInputId ainId = 0;
    ASSERT_EQ(S_OK, ain->GetAudioInputId(&ainId));
    com::Ref<IQMXSwitcherAudioMonitorOutputIterator> mit;
    ASSERT_EQ(S_OK,
              mixer->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, reinterpret_cast<void**>(mit.put())));
    com::Ref<IQMXSwitcherAudioMonitorOutput> monitor;
    ASSERT_EQ(S_OK, mit->Next(monitor.put()));
    auto cam = get<IQMXSwitcherCameraControl>(sw.get());
    auto macros = get<IQMXSwitcherMacroPool>(sw.get());
    auto control = get<IQMXSwitcherMacroControl>(sw.get());
    ASSERT_TRUE(pool && mixer && cam && macros && control);
    ASSERT_EQ(S_OK, sim().device().startMacroRecording(3, u"Opening"));
    ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    sim().drain();

    using Get = std::function<HRESULT(std::string&)>;
    auto str = [](BSTR b) {
        std::string s = b ? com::toUtf8(b, SysStringLen(b)) : "<null>";
        SysFreeString(b);
        return s;
    };
    auto hash = [](const QMXSwitcherHash& h) { return std::string(reinterpret_cast<const char*>(h.data), 16); };
    struct Row {
        std::string path, method;
        Get get;
    };
    const std::string ainPath = "audio/input/" + std::to_string(ainId);
    const Row rows[] = {
        {"mediapool", "GetClipCount", [&](std::string& v) { std::uint32_t n = 0; HRESULT hr = pool->GetClipCount(&n); v = std::to_string(n); return hr; }},
        {"mediapool", "GetFrameTotalForClips", [&](std::string& v) { std::uint32_t n = 0; HRESULT hr = pool->GetFrameTotalForClips(&n); v = std::to_string(n); return hr; }},
        {"mediapool", "GetClipMaxFrameCounts", [&](std::string& v) { std::uint32_t n[2] = {}; HRESULT hr = pool->GetClipMaxFrameCounts(2, n); v = std::to_string(n[0]) + "," + std::to_string(n[1]); return hr; }},
        {"mediapool", "GetStills", [&](std::string& v) { com::Ref<IQMXSwitcherStills> s; HRESULT hr = pool->GetStills(s.put()); v = s ? "object" : "null"; return hr; }},
        {"mediapool", "GetClip", [&](std::string& v) { com::Ref<IQMXSwitcherClip> c; HRESULT hr = pool->GetClip(1, c.put()); v = c ? "object" : "null"; return hr; }},
        {"mediapool/stills", "GetCount", [&](std::string& v) { std::uint32_t n = 0; HRESULT hr = stills->GetCount(&n); v = std::to_string(n); return hr; }},
        {"mediapool/stills", "IsValid", [&](std::string& v) { BOOL b = -1; HRESULT hr = stills->IsValid(0, &b); v = std::to_string(b); return hr; }},
        {"mediapool/stills", "GetName", [&](std::string& v) { BSTR b = nullptr; HRESULT hr = stills->GetName(0, &b); v = str(b); return hr; }},
        {"mediapool/stills", "GetHash", [&](std::string& v) { QMXSwitcherHash h{}; HRESULT hr = stills->GetHash(0, &h); v = hash(h); return hr; }},
        {"mediapool/stills", "GetProgress", [&](std::string& v) { double p = -1; HRESULT hr = stills->GetProgress(&p); v = std::to_string(p); return hr; }},
        {"mediapool/clip/0", "IsValid", [&](std::string& v) { BOOL b = -1; HRESULT hr = clip->IsValid(&b); v = std::to_string(b); return hr; }},
        {"mediapool/clip/0", "GetFrameCount", [&](std::string& v) { std::uint32_t n = 99; HRESULT hr = clip->GetFrameCount(&n); v = std::to_string(n); return hr; }},
        {"mediapool/clip/0", "GetMaxFrameCount", [&](std::string& v) { std::uint32_t n = 0; HRESULT hr = clip->GetMaxFrameCount(&n); v = std::to_string(n); return hr; }},
        {"mediapool/clip/0", "GetName", [&](std::string& v) { BSTR b = nullptr; HRESULT hr = clip->GetName(&b); v = str(b); return hr; }},
        {"mediapool/clip/0", "IsAudioValid", [&](std::string& v) { BOOL b = -1; HRESULT hr = clip->IsAudioValid(&b); v = std::to_string(b); return hr; }},
        {"mediapool/clip/0", "GetAudioHash", [&](std::string& v) { QMXSwitcherHash h{}; HRESULT hr = clip->GetAudioHash(&h); v = hash(h); return hr; }},
        {"mediaplayer/0", "GetSource", [&](std::string& v) { QMXSwitcherMediaPlayerSourceType t{}; std::uint32_t i = 99; HRESULT hr = player->GetSource(&t, &i); v = text(t) + std::to_string(i); return hr; }},
        {"mediaplayer/0", "GetPlaying", [&](std::string& v) { BOOL b = -1; HRESULT hr = player->GetPlaying(&b); v = std::to_string(b); return hr; }},
        {"mediaplayer/0", "GetClipFrame", [&](std::string& v) { std::uint32_t n = 99; HRESULT hr = player->GetClipFrame(&n); v = std::to_string(n); return hr; }},
        {"audio", "GetProgramOutGain", [&](std::string& v) { double g = 99; HRESULT hr = mixer->GetProgramOutGain(&g); v = std::to_string(g); return hr; }},
        {"audio", "GetProgramOutFollowFadeToBlack", [&](std::string& v) { BOOL b = -1; HRESULT hr = mixer->GetProgramOutFollowFadeToBlack(&b); v = std::to_string(b); return hr; }},
        {ainPath, "GetMixOption", [&](std::string& v) { QMXSwitcherAudioMixOption o{}; HRESULT hr = ain->GetMixOption(&o); v = text(o); return hr; }},
        {ainPath, "GetGain", [&](std::string& v) { double g = 99; HRESULT hr = ain->GetGain(&g); v = std::to_string(g); return hr; }},
        {"audio/monitor/0", "GetDimLevel", [&](std::string& v) { double g = 99; HRESULT hr = monitor->GetDimLevel(&g); v = std::to_string(g); return hr; }},
        {"audio/monitor/0", "GetSoloInput", [&](std::string& v) { QMXSwitcherAudioInputId i = 99; HRESULT hr = monitor->GetSoloInput(&i); v = std::to_string(i); return hr; }},
        {"camera", "GetDoubles", [&](std::string& v) { double d[4] = {9, 9, 9, 9}; std::uint32_t n = 4; HRESULT hr = cam->GetDoubles(1, 8, 0, &n, d); v = std::to_string(n) + ":" + std::to_string(d[0]); return hr; }},
        {"camera", "GetInt16s", [&](std::string& v) { std::int16_t k = 0; std::uint32_t n = 1; HRESULT hr = cam->GetInt16s(1, 1, 2, &n, &k); v = std::to_string(k); return hr; }},
        {"camera", "GetParameterInfo", [&](std::string& v) { QMXSwitcherCameraControlParameterType t{}; std::uint32_t n = 0; HRESULT hr = cam->GetParameterInfo(1, 8, 2, &t, &n); v = text(t) + std::to_string(n); return hr; }},
        {"camera", "GetPeriodicFlushEnabled", [&](std::string& v) { BOOL b = -1; HRESULT hr = cam->GetPeriodicFlushEnabled(1, 0, 0, &b); v = std::to_string(b); return hr; }},
        {"macropool", "GetMaxCount", [&](std::string& v) { std::uint32_t n = 0; HRESULT hr = macros->GetMaxCount(&n); v = std::to_string(n); return hr; }},
        {"macropool", "IsValid", [&](std::string& v) { BOOL b = -1; HRESULT hr = macros->IsValid(3, &b); v = std::to_string(b); return hr; }},
        {"macropool", "GetName", [&](std::string& v) { BSTR b = nullptr; HRESULT hr = macros->GetName(3, &b); v = str(b); return hr; }},
        {"macropool", "HasUnsupportedOps", [&](std::string& v) { BOOL b = -1; HRESULT hr = macros->HasUnsupportedOps(3, &b); v = std::to_string(b); return hr; }},
        {"macrocontrol", "GetRunStatus", [&](std::string& v) { QMXSwitcherMacroRunStatus s = QMXSwitcherMacroRunStatus(9); BOOL l = -1; std::uint32_t i = 99; HRESULT hr = control->GetRunStatus(&s, &l, &i); v = std::to_string(s) + std::to_string(l); return hr; }},
        {"macrocontrol", "GetRecordStatus", [&](std::string& v) { QMXSwitcherMacroRecordStatus s = QMXSwitcherMacroRecordStatus(9); std::uint32_t i = 99; HRESULT hr = control->GetRecordStatus(&s, &i); v = std::to_string(s); return hr; }},
        {"macrocontrol", "GetLoop", [&](std::string& v) { BOOL b = -1; HRESULT hr = control->GetLoop(&b); v = std::to_string(b); return hr; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path + " " + r.method);
        std::string plain, value;
        ASSERT_EQ(S_OK, r.get(plain));

        sim().clearCallLog();
        sim().injectFault(r.path, r.method, E_FAIL, 1);
        EXPECT_EQ(E_FAIL, r.get(value));
        sim().injectFault(r.path, r.method, S_FALSE, 1);
        value.clear();
        EXPECT_EQ(S_FALSE, r.get(value));
        EXPECT_EQ(plain, value) << "S_FALSE still gives the value";
        EXPECT_EQ(S_OK, r.get(value)); // each fault was for one call
        EXPECT_EQ(plain, value);

        std::vector<HRESULT> logged;
        for (const auto& rec : sim().callLog())
            if (rec.path == r.path && rec.method == r.method)
                logged.push_back(rec.result);
        EXPECT_EQ((std::vector<HRESULT>{E_FAIL, S_FALSE, S_OK}), logged);
    }

    // A fault on one object leaves its siblings alone.
    sim().injectFault("mediapool/clip/0", "IsValid", E_FAIL);
    com::Ref<IQMXSwitcherClip> clip1;
    ASSERT_EQ(S_OK, pool->GetClip(1, clip1.put()));
    BOOL valid = -1;
    EXPECT_EQ(E_FAIL, clip->IsValid(&valid));
    EXPECT_EQ(S_OK, clip1->IsValid(&valid));
}

} // namespace

// A scenario file's faults hold from the start: a program started on it
// meets a switcher that keeps or refuses the writes they name.
TEST_F(ScenarioTest, FaultsOfTheFileHoldFromTheStart)
{
    const std::string path = writeFile("faults.json", R"({
      "switchers": [{"name": "studio", "model": "a3ru"}],
      "addresses": {"127.0.0.1": {"switcher": "studio"}},
      "faults": [
        {"path": "switcher", "method": "SetVideoMode", "answer": "kept"},
        {"path": "switcher", "method": "SetMethodFor*", "answer": "refused"}
      ]
    })");
    setenv("SWITCHDESK_SIM_SCENARIO", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    sim().reset();
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    auto sw = connect("127.0.0.1");
    ASSERT_TRUE(sw);
    QMXSwitcherVideoMode mode{}, after{};
    ASSERT_EQ(S_OK, sw->GetVideoMode(&mode));
    EXPECT_EQ(S_FALSE, sw->SetVideoMode(mode == qmxVideoModePAL ? qmxVideoModeNTSC : qmxVideoModePAL));
    ASSERT_EQ(S_OK, sw->GetVideoMode(&after));
    EXPECT_EQ(mode, after);
    EXPECT_EQ(E_FAIL, sw->SetMethodForDownConvertedSD(qmxDownConversionMethodLetterbox));

    // An answer other than the two is an error: the file is not used.
    const std::string bad = writeFile("bad-fault.json", R"({
      "switchers": [{"name": "studio"}],
      "faults": [{"path": "switcher", "answer": "sometimes"}]
    })");
    setenv("SWITCHDESK_SIM_SCENARIO", bad.c_str(), 1);
    sim().clearFaults();
    ::testing::internal::CaptureStderr();
    sim().reset();
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("\"refused\" or \"kept\""));
}

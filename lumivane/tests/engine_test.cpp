// The capture engine on the simulated card and on frames of our own:
// modes, signal and device presence, flushing, busy retries, audio
// metering and the analysis of patches.
#include "test_helpers.h"

#include "LayoutSettings.h"
#include "ScopeEngine.h"
#include "VUMeter.h"

#include "portavio/sim.h"

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace boost::posix_time;
namespace sim = portavio::sim;

namespace {

const ptime kBase = time_from_string("2024-05-06 14:03:07.000");

template <class I> class Obj : public I {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG n = --m_refs;
        if (!n)
            delete this;
        return n;
    }

protected:
    virtual ~Obj() = default;
    std::atomic<ULONG> m_refs{1};
};

class TestTimecode final : public Obj<IPortavioTimecode> {
public:
    explicit TestTimecode(std::uint32_t bcd) : m_bcd(bcd) {}
    std::uint32_t GetBCD() override { return m_bcd; }
    HRESULT GetComponents(std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*) override { return E_NOTIMPL; }
    HRESULT GetString(BSTR*) override { return E_NOTIMPL; }
    std::uint32_t GetFlags() override { return 0; }
    HRESULT GetTimecodeUserBits(std::uint32_t*) override { return E_NOTIMPL; }

private:
    std::uint32_t m_bcd;
};

// A v210 frame of our own, handed to the engine's callback directly.
class TestFrame final : public Obj<IPortavioVideoInputFrame> {
public:
    TestFrame(const lvtest::V210Frame& f, std::uint32_t flags = 0, std::uint32_t vitc = 0xFFFFFFFFu)
        : m_frame(f), m_flags(flags), m_vitc(vitc)
    {
    }
    std::int32_t GetWidth() override { return m_frame.width; }
    std::int32_t GetHeight() override { return m_frame.height; }
    std::int32_t GetRowBytes() override { return m_frame.rowBytes; }
    std::uint32_t GetPixelFormat() override { return qmxFormat10BitYUV; }
    std::uint32_t GetFlags() override { return m_flags; }
    HRESULT GetBytes(void** b) override
    {
        *b = m_frame.bytes.data();
        return S_OK;
    }
    HRESULT GetTimecode(std::uint32_t format, IPortavioTimecode** tc) override
    {
        *tc = nullptr;
        if (format != qmxTimecodeVITC || m_vitc == 0xFFFFFFFFu)
            return E_FAIL;
        *tc = new TestTimecode(m_vitc);
        return S_OK;
    }
    HRESULT GetAncillaryData(IPortavioVideoFrameAncillary**) override { return E_NOTIMPL; }
    // A frame of 25 a second, at whatever time scale is asked for.
    HRESULT GetStreamTime(std::int64_t* t, std::int64_t* d, std::int64_t scale) override
    {
        *t = 0;
        *d = std::max<std::int64_t>(1, scale / 25);
        return S_OK;
    }
    HRESULT GetHardwareReferenceTimestamp(std::int64_t, std::int64_t*, std::int64_t*) override { return E_NOTIMPL; }

private:
    lvtest::V210Frame m_frame;
    std::uint32_t m_flags, m_vitc;
};

class TestAudio final : public Obj<IPortavioAudioInputPacket> {
public:
    explicit TestAudio(int frames) : samples(std::size_t(frames) * 8, 0), count(frames) {}
    std::int32_t GetSampleFrameCount() override { return count; }
    HRESULT GetBytes(void** b) override
    {
        *b = samples.data();
        return S_OK;
    }
    HRESULT GetPacketTime(std::int64_t*, std::int64_t) override { return E_NOTIMPL; }
    std::vector<std::int16_t> samples;
    int count;
};

struct ListenerLog : IAVInputListener {
    std::mutex m;
    std::vector<std::string> events;
    int frames = 0;
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> l(m);
        events.push_back(e);
    }
    void frameArrived(IPortavioVideoInputFrame*, IPortavioAudioInputPacket*) override
    {
        std::lock_guard<std::mutex> l(m);
        ++frames;
    }
    void displayModeChanged(int w, int h) override { add("mode " + std::to_string(w) + "x" + std::to_string(h)); }
    void inputWentOffline() override { add("input offline"); }
    void inputCameOnline() override { add("input online"); }
    void deviceWentOffline() override { add("device offline"); }
    void deviceCameOnline() override { add("device online"); }
    int count(const std::string& e)
    {
        std::lock_guard<std::mutex> l(m);
        return int(std::count(events.begin(), events.end(), e));
    }
};

class Engine : public lvtest::Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sim::install();
        sim::reset();
        sim::setClockMode(sim::ClockMode::Manual);
        resetLayoutSettings();
    }
    void TearDown() override
    {
        if (engine)
            closeEngine();
        sim::reset();
        Sandbox::TearDown();
    }
    void closeEngine()
    {
        engine->stopCapture();
        sim::waitIdle();
        engine->setListener(nullptr);
        engine->closeDevice();
        engine->Release();
        engine = nullptr;
    }
    // The engine goes and the simulation starts afresh: for the next case
    // of a table.
    void startNextCase()
    {
        closeEngine();
        sim::reset();
        sim::setClockMode(sim::ClockMode::Manual);
        listener.events.clear();
    }
    // Opens the first card in 1080p25 with a manual clock: frame n of the
    // engine is stamped n x 40 ms after the base time.
    void openAndStart(std::uint32_t mode = qmxModeHD1080p25)
    {
        engine = new ScopeEngine();
        engine->setClock([this] { return kBase + milliseconds(40 * std::int64_t(engine->framesReceived())); });
        engine->setSleeper([this](int ms) { slept.push_back(ms); });
        engine->setListener(&listener);
        engine->openDevice();
        com::Ref<IPortavioDisplayMode> m = com::Ref<IPortavioDisplayMode>::adopt(engine->findDisplayMode(mode));
        ASSERT_TRUE(m);
        engine->setDisplayMode(m.get());
        engine->startCapture();
    }
    void step(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            sim::advanceFrames(card, 1);
            sim::waitIdle();
        }
    }
    void feed(const lvtest::V210Frame& f, int n, std::uint32_t flags = 0)
    {
        for (int i = 0; i < n; ++i) {
            auto frame = com::Ref<IPortavioVideoInputFrame>::adopt(new TestFrame(f, flags));
            engine->VideoInputFrameArrived(frame.get(), nullptr);
        }
    }

    sim::DeviceId card = -1;
    ScopeEngine* engine = nullptr;
    ListenerLog listener;
    std::vector<int> slept;
};

} // namespace

TEST_F(Engine, CapturesFromTheCardAndLogsSignalLossAndModeChange)
{
    card = sim::plugCard({});
    openAndStart();
    auto stats = sim::cardStats(card);
    EXPECT_EQ(stats.displayMode, std::uint32_t(qmxModeHD1080p25));
    EXPECT_EQ(stats.pixelFormat, std::uint32_t(qmxFormat10BitYUV));
    EXPECT_EQ(stats.audioChannels, 8u);
    EXPECT_EQ(stats.audioSampleType, 16u);
    EXPECT_TRUE(stats.streaming);
    EXPECT_EQ(engine->modeName(), "1080p25");
    EXPECT_EQ(LayoutSettings.LastVideoInputMode, std::uint32_t(qmxModeHD1080p25));
    EXPECT_EQ(listener.count("mode 1920x1080"), 1);

    engine->errorLogger().start();
    step(1);
    EXPECT_EQ(listener.frames, 0); // the first frame is not handed on
    EXPECT_EQ(engine->currentTimecodeText(), "  --:--:--:--");
    step(3);
    EXPECT_EQ(listener.frames, 3);
    EXPECT_EQ(engine->inputState(), 1);
    EXPECT_EQ(engine->framesAnalysed(), 4u);
    EXPECT_EQ(engine->currentTimecodeText(), "  --:--:--:--"); // nothing shown yet
    EXPECT_TRUE(engine->latchNewestFrame());
    EXPECT_FALSE(engine->latchNewestFrame()); // nothing newer
    // The timecode shown is that of the frame whose planes are shown.
    EXPECT_EQ(engine->currentTimecodeText(), "10:00:00:03");
    engine->lockFrames();
    EXPECT_EQ(engine->front().width, 1920);
    EXPECT_EQ(engine->front().timecode, 0x10000003u);
    std::uint64_t counted = 0;
    for (auto n : engine->front().histogram)
        counted += n;
    EXPECT_EQ(counted, 1920u * 1080u);
    EXPECT_GT(engine->front().channelPeaks[0], 8000); // the -12 dBFS tone
    engine->unlockFrames();
    EXPECT_EQ(engine->sampleCount(), 1920);

    sim::setSignalPresent(card, false);
    step(3);
    sim::setSignalPresent(card, true);
    step(2);
    EXPECT_EQ(listener.count("input offline"), 1);
    EXPECT_EQ(listener.count("input online"), 2);

    sim::changeSignal(card, qmxModeHD1080i50);
    step(3);
    EXPECT_EQ(sim::cardStats(card).displayMode, std::uint32_t(qmxModeHD1080i50));
    EXPECT_EQ(engine->displayModeId(), std::uint32_t(qmxModeHD1080i50));
    engine->errorLogger().stop();

    auto lines = lvtest::fileLines(engine->fileLogging().tempPath());
    ASSERT_EQ(lines.size(), 3u) << lvtest::readFile(engine->fileLogging().tempPath());
    EXPECT_EQ(lines[0], "START TIMEOFDAY, END TIMEOFDAY, DURATION, START TIMECODE, END TIMECODE, VALUE, UNITS, "
                        "DESCRIPTION");
    // Frames 4-6 had no signal (and no timecode); frame 7 brought it back.
    // Their timecodes run on from the last one seen, as the card counts frames.
    EXPECT_EQ(lines[1],
              "14:03:07.20, 14:03:07.32,    0.12, 10:00:00:04, 10:00:00:07,        ,      , Video Signal Loss");
    EXPECT_NE(lines[2].find(", HD1080i50,      , Video Format Change"), std::string::npos) << lines[2];
    EXPECT_EQ(engine->errorLogger().errorCount(), 2u);
}

TEST_F(Engine, PatchesThroughTheCallbackGiveLumaAndRedOverLines)
{
    card = sim::plugCard({});
    openAndStart();
    engine->errorLogger().start();
    lvtest::V210Frame clean(1920, 1080), luma(1920, 1080), red(1920, 1080);
    clean.fillFlat(500, 512, 512);
    luma.fill([](int x, int r) { return x < 100 && r < 100 ? 1019 : 500; }, [](int, int) { return 512; },
              [](int, int) { return 512; });
    red.fill([](int x, int r) { return x < 480 && r < 540 ? 940 : 500; }, [](int, int) { return 512; },
             [](int p, int r) { return p < 240 && r < 540 ? 700 : 512; });
    feed(clean, 2);
    feed(luma, 10);
    feed(clean, 4);
    feed(red, 8);
    feed(clean, 4);
    engine->errorLogger().stop();
    auto lines = lvtest::fileLines(engine->fileLogging().tempPath());
    ASSERT_EQ(lines.size(), 3u) << lvtest::readFile(engine->fileLogging().tempPath());
    EXPECT_EQ(lines[1], "14:03:07.12, 14:03:07.52,    0.40, --:--:--:--, --:--:--:--,  108.68,   IRE, Luma Over");
    EXPECT_NE(lines[2].find(",  132.94,   IRE, Red Over"), std::string::npos) << lines[2];
}

TEST_F(Engine, BuffersGrowForLargerModesAndOversizedFramesAreDropped)
{
    card = sim::plugCard({});
    openAndStart(qmxMode2k2398);
    EXPECT_GE(engine->bufferCapacity(), 2048u * 1556u);
    step(3);
    EXPECT_EQ(listener.frames, 2);
    engine->latchNewestFrame();
    engine->lockFrames();
    EXPECT_EQ(engine->front().width, 2048);
    EXPECT_EQ(engine->front().height, 1556);
    engine->unlockFrames();

    // A frame larger than anything the mode announced never reaches the
    // planes.
    lvtest::V210Frame huge(4096, 2200);
    feed(huge, 1);
    EXPECT_EQ(engine->droppedFrames(), 1u);
    EXPECT_TRUE(sawDebug("does not fit"));
    lvtest::V210Frame shortRows(1920, 4, 1000);
    feed(shortRows, 1);
    EXPECT_EQ(engine->droppedFrames(), 2u);
}

TEST_F(Engine, QueuedFramesAreAnalysedAndEveryGapIsLogged)
{
    card = sim::plugCard({});
    openAndStart();
    engine->errorLogger().start();
    // A capture thread that fell behind catches up: nothing is flushed.
    sim::advanceFrames(card, 3); // the first finds two more queued
    sim::waitIdle();
    EXPECT_EQ(engine->flushedFrames(), 0u);
    EXPECT_EQ(engine->framesAnalysed(), 3u);
    EXPECT_EQ(engine->skippedFrames(), 0u);

    // Frames the card lost on the way in (3-5), and a backlog of more than a
    // second (frame 7 finds 29 more queued: 8-36 are flushed).
    sim::skipFrames(card, 3);
    step(4);
    sim::advanceFrames(card, 30);
    sim::waitIdle();
    EXPECT_EQ(engine->flushedFrames(), 29u);
    EXPECT_TRUE(sawDebug("Flushing, with 29 frames buffered"));
    step(1);
    EXPECT_EQ(engine->framesAnalysed(), 6u);
    EXPECT_EQ(engine->skippedFrames(), 32u);
    EXPECT_EQ(sim::cardStats(card).framesDelivered, engine->framesAnalysed());
    engine->errorLogger().stop();

    auto lines = lvtest::fileLines(engine->fileLogging().tempPath());
    ASSERT_EQ(lines.size(), 3u) << lvtest::readFile(engine->fileLogging().tempPath());
    EXPECT_EQ(lines[1], "14:03:07.04, 14:03:07.16,    0.12, 10:00:00:03, 10:00:00:05,       3, frames, Frames Skipped");
    EXPECT_EQ(lines[2], "14:03:06.08, 14:03:07.24,    1.16, 10:00:00:08, 10:00:01:11,      29, frames, Frames Skipped");
    EXPECT_EQ(engine->errorLogger().errorCount(), 2u);
}

TEST_F(Engine, BusyInputIsRetriedFiveTimesThenStreamsStartAnyway)
{
    card = sim::plugCard({});
    sim::failVideoEnables(card, 3, E_ACCESSDENIED);
    openAndStart();
    EXPECT_EQ(slept, (std::vector<int>{200, 200, 200}));
    EXPECT_EQ(sim::cardStats(card).displayMode, std::uint32_t(qmxModeHD1080p25));
    engine->stopCapture();
    slept.clear();
    sim::failVideoEnables(card, 7, E_ACCESSDENIED);
    engine->startCapture();
    EXPECT_EQ(slept.size(), 5u);
    EXPECT_TRUE(sim::cardStats(card).streaming);
    EXPECT_EQ(sim::cardStats(card).displayMode, 0u);

    engine->stopCapture();
    sim::failVideoEnables(card, 1, E_FAIL);
    engine->startCapture();
    EXPECT_EQ(engine->modeName(), "Failed to sync");
    EXPECT_FALSE(sim::cardStats(card).streaming);
}

TEST_F(Engine, DeviceChoiceAndOpenFailures)
{
    struct Case { std::vector<std::string> models; const char* error; bool optical; };
    const Case cases[] = {
        {{},
         "A Lumivane device was not detected. Please install a Lumivane device and check the latest drivers are "
         "installed.",
         false},
        {{"lumivane"},
         "A Lumivane device was not detected. Please install a Lumivane device and check the latest drivers are "
         "installed.",
         false},
        {{"Other Card", "Lumivane Mini"}, nullptr, false},
        {{"Lumivane"}, nullptr, true},
    };
    for (const Case& c : cases) {
        sim::reset();
        sim::setClockMode(sim::ClockMode::Manual);
        for (const auto& m : c.models) {
            sim::CardConfig cfg;
            cfg.modelName = m;
            sim::plugCard(cfg);
        }
        ScopeEngine* e = new ScopeEngine();
        if (c.error) {
            try {
                e->openDevice();
                ADD_FAILURE() << "opened";
            } catch (const ScopeEngineConfigurationException& ex) {
                EXPECT_STREQ(ex.what(), c.error);
            }
            EXPECT_FALSE(e->initialized());
        } else {
            EXPECT_NO_THROW(e->openDevice());
            EXPECT_TRUE(e->initialized());
            EXPECT_EQ(e->hasOpticalInput(), c.optical);
            e->setInputConnection(1);
            EXPECT_EQ(sim::cardStats(sim::pluggedDevices().back()).videoConnection, std::int64_t(qmxVideoConnectionOpticalSDI));
        }
        e->closeDevice();
        e->Release();
    }
    sim::setInstalled(false);
    ScopeEngine* e = new ScopeEngine();
    try {
        e->openDevice();
        ADD_FAILURE() << "opened";
    } catch (const ScopeEngineConfigurationException& ex) {
        EXPECT_STREQ(ex.what(), "Could not connect to Lumivane capture device driver. Please check the device and "
                                "driver are correctly installed.");
    }
    e->Release();
}

TEST_F(Engine, AudioPacketsAreMeteredAndCut)
{
    card = sim::plugCard({});
    openAndStart();
    engine->setChannelPair(2);
    lvtest::V210Frame f(64, 2);
    f.fillFlat(500, 512, 512);
    auto audio = com::Ref<TestAudio>::adopt(new TestAudio(2500));
    for (int j = 0; j < 2500; ++j)
        for (int i = 0; i < 8; ++i)
            audio->samples[std::size_t(j) * 8 + i] = std::int16_t(i == 3 ? -20000 : 100 * (i + 1) + (j % 2));
    auto frame = com::Ref<IPortavioVideoInputFrame>::adopt(new TestFrame(f));
    engine->VideoInputFrameArrived(frame.get(), nullptr); // the first frame is never shown
    engine->VideoInputFrameArrived(nullptr, audio.get()); // audio ahead of its frame
    engine->VideoInputFrameArrived(frame.get(), nullptr);
    EXPECT_EQ(engine->sampleCount(), 2020);
    EXPECT_TRUE(sawDebug("*** Warning: audio frame count sample count too big - limiting!"));
    EXPECT_TRUE(engine->latchNewestFrame());
    engine->lockFrames();
    const FrameBuffers& b = engine->front();
    EXPECT_EQ(b.scopeSamplesA[0], 500);
    EXPECT_EQ(b.scopeSamplesB[1], 601);
    EXPECT_EQ(b.channelPeaks[0], 101);
    EXPECT_EQ(b.channelPeaks[3], 0); // negative samples never raise the peak
    EXPECT_GT(b.channelLevels[3], 0);
    engine->unlockFrames();
}

// Every sample of every channel reaches the meters and the peaks, wherever
// it sits: anywhere in a packet (also beyond what the goniometer shows), in
// a packet that came ahead of its frame while another followed, or in the
// packet of a frame that was dropped. Each channel's loud sample is louder
// than the rest of the packet's, and the channel's level is that of a
// meter fed every sample in order.
TEST_F(Engine, EverySampleReachesTheMetersAndPeaks)
{
    // How a packet comes: with its frame, ahead of the next frame, or with a
    // frame that does not fit the planes.
    enum How { WithFrame, Ahead, WithDroppedFrame };
    struct Packet {
        int frames;
        How how;
    };
    struct Case {
        const char* what;
        std::vector<Packet> packets; // the last one comes with the frame shown
        int loudPacket, loudSample;
    };
    const Case cases[] = {
        {"first sample", {{1920, WithFrame}}, 0, 0},
        {"middle sample", {{1920, WithFrame}}, 0, 977},
        {"last sample", {{1920, WithFrame}}, 0, 1919},
        {"first sample past the goniometer's share", {{2500, WithFrame}}, 0, 2020},
        {"last sample of a long packet", {{2500, WithFrame}}, 0, 2499},
        {"packet ahead, another ahead after it", {{1920, Ahead}, {1920, Ahead}, {1, WithFrame}}, 0, 5},
        {"packet ahead of a frame with its own", {{1920, Ahead}, {1920, WithFrame}}, 0, 1900},
        {"packet of a dropped frame", {{1920, WithDroppedFrame}, {1920, WithFrame}}, 0, 100},
    };
    lvtest::V210Frame f(64, 2), unfit(64, 2, 16); // row bytes too few: dropped
    f.fillFlat(500, 512, 512);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* e = new ScopeEngine();
        VUMeter<short> reference[8];
        auto deliver = [&](const lvtest::V210Frame* frame, IPortavioAudioInputPacket* audio) {
            auto v = frame ? com::Ref<IPortavioVideoInputFrame>::adopt(new TestFrame(*frame)) : nullptr;
            e->VideoInputFrameArrived(v.get(), audio);
        };
        deliver(&f, nullptr); // the first frame is never shown
        for (std::size_t k = 0; k < c.packets.size(); ++k) {
            const Packet& p = c.packets[k];
            auto audio = com::Ref<TestAudio>::adopt(new TestAudio(p.frames));
            for (int j = 0; j < p.frames; ++j)
                for (int i = 0; i < 8; ++i) {
                    bool loud = int(k) == c.loudPacket && j == c.loudSample;
                    std::int16_t s = std::int16_t(loud ? 30000 - 1000 * i : 100 + i + (j % 7));
                    audio->samples[std::size_t(j) * 8 + std::size_t(i)] = s;
                    reference[i].processSample(s);
                }
            if (p.how == Ahead)
                deliver(nullptr, audio.get());
            else
                deliver(p.how == WithDroppedFrame ? &unfit : &f, audio.get());
        }
        if (c.packets.back().how == Ahead)
            deliver(&f, nullptr);
        ASSERT_TRUE(e->latchNewestFrame());
        e->lockFrames();
        const FrameBuffers& b = e->front();
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(b.channelPeaks[i], 30000 - 1000 * i) << "channel " << i + 1;
            EXPECT_EQ(b.channelLevels[i], std::min(reference[i].level(), 32767)) << "channel " << i + 1;
        }
        e->unlockFrames();
        e->Release();
    }
}

// A frame that comes without sound shows what it carried: no peaks, an
// empty goniometer trace, and settled meters that fall through a frame's
// length of silence (1,920 samples at 25 frames a second), never the sound
// of an earlier frame whose planes it reuses.
TEST_F(Engine, AFrameWithoutSoundShowsSilence)
{
    card = sim::plugCard({});
    openAndStart(qmxModeHD1080p25);
    lvtest::V210Frame f(64, 2);
    f.fillFlat(500, 512, 512);
    VUMeter<short> reference[8];
    auto packet = [&](std::int16_t loudest) {
        auto audio = com::Ref<TestAudio>::adopt(new TestAudio(1920));
        for (int j = 0; j < 1920; ++j)
            for (int i = 0; i < 8; ++i) {
                std::int16_t s = std::int16_t(j % 2 ? loudest - 1000 * i : -(loudest - 1000 * i));
                audio->samples[std::size_t(j) * 8 + std::size_t(i)] = s;
                reference[i].processSample(s);
            }
        return audio;
    };
    auto deliver = [&](IPortavioAudioInputPacket* audio) {
        auto v = com::Ref<IPortavioVideoInputFrame>::adopt(new TestFrame(f));
        engine->VideoInputFrameArrived(v.get(), audio);
    };
    auto frontLevels = [&](std::int16_t levels[8], bool* silent) {
        ASSERT_TRUE(engine->latchNewestFrame());
        engine->lockFrames();
        const FrameBuffers& b = engine->front();
        std::copy(b.channelLevels, b.channelLevels + 8, levels);
        *silent =
            std::all_of(b.channelPeaks, b.channelPeaks + 8, [](std::int16_t p) { return p == 0; }) &&
            std::all_of(b.scopeSamplesA, b.scopeSamplesA + kMaxAudioSamples, [](std::int16_t s) { return s == 0; }) &&
            std::all_of(b.scopeSamplesB, b.scopeSamplesB + kMaxAudioSamples, [](std::int16_t s) { return s == 0; });
        engine->unlockFrames();
    };
    deliver(nullptr); // the first frame is never shown
    deliver(packet(30000).get());
    for (int k = 0; k < 50; ++k) // two seconds: the meters settle
        deliver(packet(20000).get());
    std::int16_t sounding[8], quiet[8], quieter[8];
    bool silent = true;
    frontLevels(sounding, &silent);
    EXPECT_FALSE(silent);
    // Two frames without sound, one drawn after each.
    for (std::int16_t* levels : {quiet, quieter}) {
        deliver(nullptr);
        for (auto& m : reference)
            for (int j = 0; j < 1920; ++j)
                m.processSample(0);
        frontLevels(levels, &silent);
        EXPECT_TRUE(silent);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(levels[i], std::min(reference[i].level(), 32767)) << "channel " << i + 1;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_LT(quiet[i], sounding[i]) << "channel " << i + 1;
        EXPECT_LT(quieter[i], quiet[i]) << "channel " << i + 1;
    }
}

// The active profile's file decides what the user is told at start-up: a
// file that is there but does not load is told, with the profile used
// instead; a missing file, or a stored name that is no file name, is not.
TEST_F(Engine, AnActiveProfileThatDoesNotLoadLeavesANotice)
{
    struct Case {
        const char* stored;
        const char* text; // of Studio.ini; null: no file; "/": a folder of that name
        const char* notice;
        const char* active;
    };
    const Case cases[] = {
        {"Studio", "[RGB]\nenabled = false\n", "", "Studio"},
        {"studio", "[RGB]\nenabled = false\n", "", "Studio"},
        {"Studio", nullptr, "", "EBU-R103"},
        {"../Studio", nullptr, "", "EBU-R103"},
        {"Studio", "[Luma]\nover_level = high\n",
         "Profile Studio could not be loaded: the value of option 'Luma.over_level' is invalid\n"
         "Error logging uses the built-in profile EBU-R103.",
         "EBU-R103"},
        {"Studio", "/",
         "Profile Studio could not be loaded: cannot be read: Is a directory\n"
         "Error logging uses the built-in profile EBU-R103.",
         "EBU-R103"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.text ? " with a file" : " without a file"));
        boost::filesystem::remove_all(profileDir());
        boost::filesystem::create_directories(profileDir());
        if (c.text && std::string(c.text) == "/")
            boost::filesystem::create_directories(profileDir() + "/Studio.ini");
        else if (c.text)
            lvtest::writeFile(profileDir() + "/Studio.ini", c.text);
        LayoutSettings.ActiveProfileName = c.stored;
        auto* e = new ScopeEngine();
        EXPECT_EQ(e->profileNotice(), c.notice);
        EXPECT_EQ(e->errorLogger().profile().name, c.active);
        e->Release();
    }
}

TEST_F(Engine, UnsupportedFormatKeepsStateTwo)
{
    card = sim::plugCard({});
    openAndStart();
    step(2);
    EXPECT_EQ(engine->inputState(), 1);
    sim::changeSignal(card, qmxModeHD720p50, 0); // detected flags without 4:2:2: not accepted
    sim::waitIdle();
    EXPECT_EQ(engine->inputState(), 2);
    EXPECT_FALSE(engine->haveFrame());
    step(3);
    EXPECT_EQ(engine->inputState(), 2); // whatever the frames' flags
    EXPECT_EQ(listener.count("input offline"), 1);
}

// The card unplugged while it captures and errors are logged: no frame comes
// any more, so the last one is taken down as for a lost signal instead of
// staying on screen as if live, and the device is told offline. Another
// card going changes nothing.
TEST_F(Engine, TheOpenedCardUnpluggedTakesThePictureDown)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "the opened card" : "another card");
        card = sim::plugCard({});
        const sim::DeviceId other = sim::plugCard({});
        openAndStart();
        engine->errorLogger().start();
        step(4);
        ASSERT_TRUE(engine->latchNewestFrame());
        ASSERT_TRUE(engine->haveFrame());
        ASSERT_EQ(engine->inputState(), 1);
        sim::unplug(ours ? card : other);
        sim::waitIdle();
        EXPECT_EQ(engine->haveFrame(), !ours);
        EXPECT_EQ(engine->latchNewestFrame(), false);
        EXPECT_EQ(engine->inputState(), ours ? 0 : 1);
        EXPECT_EQ(engine->deviceOnline(), ours ? 0 : 1);
        EXPECT_EQ(listener.count("device offline"), ours ? 1 : 0);
        EXPECT_EQ(listener.count("input offline"), ours ? 1 : 0);
        engine->errorLogger().stop();
        startNextCase();
    }
}

// The card unplugged and plugged in again, as a user does with a loose
// cable or a card moved to another slot: it is taken again by itself, in
// the connection and mode in use when it went, capturing if capture was on
// (also when it was started or stopped while the card was gone), and the
// device is told back online. A card of a model not accepted is not taken.
TEST_F(Engine, TheCardPluggedInAgainIsTakenAsAtStart)
{
    enum class WhileGone { Nothing, Stopped, StoppedAndStarted };
    const struct {
        const char* name;
        WhileGone whileGone;
        bool capturing;
    } cases[] = {
        {"capturing when it went", WhileGone::Nothing, true},
        {"capture stopped while it was gone", WhileGone::Stopped, false},
        {"capture stopped and started again while it was gone", WhileGone::StoppedAndStarted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CardConfig config;
        card = sim::plugCard(config);
        openAndStart(qmxModeHD1080i50);
        engine->setInputConnection(1);
        step(3);
        ASSERT_EQ(engine->inputState(), 1);
        sim::unplug(card);
        sim::waitIdle();
        ASSERT_EQ(engine->deviceOnline(), 0);
        if (c.whileGone != WhileGone::Nothing)
            engine->stopCapture();
        if (c.whileGone == WhileGone::StoppedAndStarted)
            engine->startCapture();
        EXPECT_EQ(engine->modeName(), "1080i50"); // no enable tried on the card that went

        sim::CardConfig other;
        other.modelName = "lumivane"; // letter case differs: not accepted
        const sim::DeviceId stranger = sim::plugCard(other);
        sim::waitIdle();
        EXPECT_FALSE(sim::cardStats(stranger).streaming);
        EXPECT_EQ(engine->deviceOnline(), 0);

        card = sim::plugCard(config);
        sim::waitIdle();
        const sim::CardStats stats = sim::cardStats(card);
        EXPECT_EQ(stats.streaming, c.capturing);
        EXPECT_EQ(stats.videoConnection, std::int64_t(qmxVideoConnectionOpticalSDI));
        EXPECT_EQ(engine->deviceOnline(), 1);
        EXPECT_EQ(listener.count("device online"), 1);
        EXPECT_EQ(engine->displayModeId(), std::uint32_t(qmxModeHD1080i50));
        EXPECT_EQ(engine->modeName(), "1080i50");
        if (c.capturing) {
            EXPECT_EQ(stats.displayMode, std::uint32_t(qmxModeHD1080i50));
            EXPECT_EQ(stats.audioChannels, 8u);
            step(3);
            EXPECT_EQ(engine->inputState(), 1);
            EXPECT_EQ(listener.count("input online"), 2);
            EXPECT_TRUE(engine->latchNewestFrame());
            EXPECT_EQ(engine->currentTimecodeText(), "10:00:00:02"); // the new card's own frames
        }
        // Unplugged again, it is told gone again, and nothing else is taken.
        sim::unplug(card);
        sim::waitIdle();
        EXPECT_EQ(engine->deviceOnline(), 0);
        EXPECT_EQ(listener.count("device offline"), 2);

        startNextCase();
    }
}

// While the card is gone no frame reaches the analysis. The log names the
// frames the signal had meanwhile once the card is back, as it names any
// frames skipped, instead of passing over the time in silence.
TEST_F(Engine, TheTimeTheCardWasAwayIsLoggedAsSkippedFrames)
{
    std::int64_t awayMs = 0;
    card = sim::plugCard({});
    openAndStart();
    engine->setClock(
        [this, &awayMs] { return kBase + milliseconds(40 * std::int64_t(engine->framesReceived()) + awayMs); });
    engine->errorLogger().start();
    step(3); // stamped 14:03:07.04 to .12
    sim::unplug(card);
    sim::waitIdle();
    awayMs = 2000;
    card = sim::plugCard({});
    sim::waitIdle();
    step(3); // the first stamped 14:03:09.16
    engine->errorLogger().stop();
    auto lines = lvtest::fileLines(engine->fileLogging().tempPath());
    ASSERT_EQ(lines.size(), 2u) << lvtest::readFile(engine->fileLogging().tempPath());
    EXPECT_EQ(lines[1], "14:03:07.16, 14:03:09.16,    2.00, --:--:--:--, --:--:--:--,      50, frames, Frames Skipped");
}

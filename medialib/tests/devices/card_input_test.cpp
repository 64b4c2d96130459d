// The capture card's input and output against the simulated card: mode
// table, mode and pixel-format choice, audio, retries, frames, format changes.
#include "device_test_support.h"

#include "PortavioDevices.h"

#include "medialib/FourCC.h"
#include "pixconv/PixelConvert.h"

#include <cstring>
#include <mutex>

using namespace devtest;
using MediaLib::fourCC;
using MediaLib::MediaFormat;
namespace sim = portavio::sim;

namespace {

// Gives each test one simulated card, the handler the manager made for it and that handler's
// input. The input is a plain pointer obtained from the handler, so it has to be fetched again
// after the card has been replugged.
class CardTest : public DeviceTest {
protected:
    // The card is plugged in before the manager starts, so it is there from the beginning. The
    // function returns void because the ASSERT macros return from the function they stand in.
    void plugAndStart(sim::CardConfig config = card("Lumivane"))
    {
        id = sim::plugCard(config);
        startManager();
        handler = handlerNamed(config.modelName);
        ASSERT_TRUE(handler);
        input = handler->input();
        ASSERT_NE(input, nullptr);
    }
    sim::DeviceId id = 0;
    std::shared_ptr<MediaLib::DeviceHandler> handler;
    MediaLib::DeviceInput* input = nullptr;
};

// Gives the first entry with this code and stereo mode, or null when there is none. The result
// points into the caller's vector and is valid only while that vector stays unchanged.
const MediaLib::DisplayModeInfo* findEntry(const std::vector<MediaLib::DisplayModeInfo>& modes, uint32_t code,
                                           uint32_t stereo = 0)
{
    for (const auto& m : modes)
        if (m.displayMode == code && m.format.stereoMode == stereo) return &m;
    return nullptr;
}

TEST_F(CardTest, ModeTableHoldsSizesRatesFieldOrdersAnd3DEntries)
{
    plugAndStart();
    std::vector<MediaLib::DisplayModeInfo> modes;
    ASSERT_EQ(input->displayModes(modes), 0);
    struct Row {
        const char* code;
        uint32_t width, height;
        int64_t duration, scale;
        uint32_t fieldOrder;
    };
    // The frame rate is scale / duration, so 30000 / 1001 is about 29.97 frames a second and 25000
    // / 1000 is 25. Codes have four characters, which is why "pal " ends in a space.
    const Row rows[] = {{"ntsc", 720, 486, 1001, 30000, 3}, {"pal ", 720, 576, 1000, 25000, 2},
                        {"Hi50", 1920, 1080, 1000, 25000, 2}, {"23ps", 1920, 1080, 1001, 24000, 4},
                        {"Hp50", 1920, 1080, 1000, 50000, 1}, {"4k59", 3840, 2160, 1001, 60000, 1}};
    for (const Row& r : rows) {
        const auto* entry = findEntry(modes, code(r.code));
        ASSERT_NE(entry, nullptr) << r.code;
        EXPECT_EQ(entry->format.image.width, r.width) << r.code;
        EXPECT_EQ(entry->format.image.height, r.height) << r.code;
        EXPECT_EQ(entry->format.frameDuration, r.duration) << r.code;
        EXPECT_EQ(entry->format.frameDurationScale, r.scale) << r.code;
        EXPECT_EQ(entry->format.image.fieldOrder, r.fieldOrder) << r.code;
    }
    // Every pixel format at HD, in probe order; 4K without the 10-bit RGB ones.
    const auto* hd = findEntry(modes, fourCC("Hp50"));
    EXPECT_EQ(hd->pixelFormats, std::vector<uint32_t>(std::begin(MediaLib::kProbedPixelFormats),
                                                      std::end(MediaLib::kProbedPixelFormats)));
    const auto* uhd = findEntry(modes, fourCC("4k50"));
    EXPECT_EQ(uhd->pixelFormats, (std::vector<uint32_t>{fourCC("2vuy"), fourCC("v210"), 32, fourCC("BGRA")}));
    // A 3D-capable mode comes twice: the second entry named " 3D".
    const auto* flat = findEntry(modes, fourCC("hp50"));
    const auto* stereo = findEntry(modes, fourCC("hp50"), 1);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->name, flat->name + " 3D");
    // Both pointers lead into the same vector, so their difference counts entries: the 3D entry
    // comes directly after the flat one.
    EXPECT_EQ(stereo - flat, 1);
    // Not every mode has a 3D entry; this one has only the flat entry found above.
    EXPECT_EQ(findEntry(modes, fourCC("Hp50"), 1), nullptr);
}

TEST(PixelFormatChoice, PreferenceTables)
{
    const uint32_t v210 = fourCC("v210"), yuv8 = fourCC("2vuy"), bgra = fourCC("BGRA"), r210 = fourCC("r210"),
                   r10b = fourCC("R10b"), r10l = fourCC("R10l");
    const std::vector<uint32_t> all(std::begin(MediaLib::kProbedPixelFormats),
                                    std::end(MediaLib::kProbedPixelFormats));
    const std::vector<uint32_t> yuvOnly{yuv8, v210};
    struct Case {
        uint32_t codec;
        std::vector<uint32_t> offered;
        bool rgb;
        uint32_t expected;
    };
    // The choice depends on the codec, the offered formats and the RGB wish. Codec 17 gives v210,
    // or r210 when RGB is wanted; if RGB is wanted and only YUV is offered the answer is 0, so any
    // falling back is up to the caller. Codec 21 with just 32 on offer settles for 32. Codecs 108
    // and 0 have no match even with everything on offer.
    const Case cases[] = {
        {17, all, false, v210},      {17, all, true, r210},      {17, yuvOnly, true, 0},
        {16, all, false, yuv8},      {16, all, true, bgra},      {14, all, true, 32},
        {18, all, true, bgra},       {18, yuvOnly, false, v210}, {19, {r10b, 32}, true, r10b},
        {20, all, true, r10l},       {21, {32}, true, 32},       {103, all, false, v210},
        {107, all, false, yuv8},     {108, all, false, 0},       {0, all, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaLib::choosePixelFormat(c.codec, c.offered, c.rgb), c.expected) << "codec " << c.codec;
}

// One enable request with its expected outcome. The mode and pixel format are read only when the
// result is 0, so the refused rows leave them empty.
struct EnableCase {
    const char* what;
    MediaFormat format;
    bool preferRgb;
    bool detection;
    int32_t result;
    const char* mode;
    const char* pixelFormat;
};

class CardEnable : public CardTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(CardEnable, PicksModeAndPixelFormat)
{
    const EnableCase& c = GetParam();
    auto config = card("Lumivane");
    // Detection is a property of the simulated card, so it has to be set before the card is
    // plugged in.
    config.formatDetection = c.detection;
    plugAndStart(config);
    // The RGB wish has to be in place before the enable, because that is when the pixel format is
    // chosen.
    handler->setInputOptions(MediaLib::InputOptions{0, c.preferRgb, false});
    EXPECT_EQ(handler->enableInput(c.format), c.result) << c.what;
    auto stats = sim::cardStats(id);
    if (c.result == 0) {
        EXPECT_TRUE(input->isEnabled());
        EXPECT_EQ(stats.displayMode, code(c.mode)) << c.what;
        // "32" is a plain number and not a four-character code. No other expected format starts
        // with a 3, so the first character is enough to tell them apart.
        EXPECT_EQ(stats.pixelFormat, c.pixelFormat[0] == '3' ? 32u : code(c.pixelFormat))
            << c.what;
        // The running format is supported; another is not.
        MediaFormat running;
        // Starts as the opposite of what is expected, so the check fails if the call leaves it
        // untouched.
        bool rgbChanged = true;
        EXPECT_EQ(input->detectedFormat(running, rgbChanged), 0);
        EXPECT_FALSE(rgbChanged);
        EXPECT_TRUE(input->isFormatSupported(c.format));
        MediaFormat other = c.format;
        // Always a different height: 720 becomes 1080, and anything else, such as 2160, becomes
        // 720.
        other.image.height = c.format.image.height == 720 ? 1080 : 720;
        EXPECT_FALSE(input->isFormatSupported(other));
        handler->disableAll();
        EXPECT_FALSE(input->isEnabled());
        // The very format accepted a moment ago is no longer supported, so the answer depends on
        // the input running.
        EXPECT_FALSE(input->isFormatSupported(c.format));
    } else {
        EXPECT_FALSE(input->isEnabled());
        EXPECT_EQ(stats.displayMode, 0u);
    }
}

// The two 2160p50 RGB rows differ only in detection. 4K offers no 10-bit RGB, so with detection
// the enable falls back to v210, and without it the request is refused with 18. The BGRA row
// without the RGB wish also ends up with v210.
INSTANTIATE_TEST_SUITE_P(
    Vectors, CardEnable,
    ::testing::Values(
        EnableCase{"1080p50 v210", videoFormat(1920, 1080, 1000, 50000, 1, 17), false, true, 0, "Hp50", "v210"},
        EnableCase{"1080p50 prefers RGB", videoFormat(1920, 1080, 1000, 50000, 1, 17), true, true, 0, "Hp50", "r210"},
        EnableCase{"2160p50 RGB falls back with detection", videoFormat(3840, 2160, 1000, 50000, 1, 17), true, true,
                   0, "4k50", "v210"},
        EnableCase{"2160p50 RGB without detection", videoFormat(3840, 2160, 1000, 50000, 1, 17), true, false, 18,
                   "", ""},
        EnableCase{"1080i50 8-bit", videoFormat(1920, 1080, 1000, 25000, 2, 16), false, true, 0, "Hi50", "2vuy"},
        EnableCase{"PsF 23.98", videoFormat(1920, 1080, 1001, 24000, 4, 17), false, true, 0, "23ps", "v210"},
        EnableCase{"720p50 3D BGRA", videoFormat(1280, 720, 1000, 50000, 1, 18, 1), true, true, 0, "hp50", "BGRA"},
        EnableCase{"BGRA without RGB preference", videoFormat(1280, 720, 1000, 50000, 1, 18), false, true, 0,
                   "hp50", "v210"},
        EnableCase{"ARGB", videoFormat(1280, 720, 1000, 50000, 1, 14), true, true, 0, "hp50", "32"},
        EnableCase{"no such size", videoFormat(1000, 500, 1000, 50000, 1, 17), false, true, 18, "", ""},
        EnableCase{"H.264 has no pixel format", videoFormat(1920, 1080, 1000, 50000, 1, 108), false, true, 18, "",
                   ""}));

// The sample type is what the card reports afterwards, and it stays 0 when the request is refused.
struct AudioCase {
    uint32_t codec, channels, rate;
    int32_t result;
    uint32_t sampleType;
};

class CardAudio : public CardTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(CardAudio, AcceptsOnly16And32BitAt48kHz)
{
    const AudioCase& c = GetParam();
    plugAndStart();
    MediaFormat f = videoFormat(1920, 1080, 1000, 50000, 1, 17);
    f.audio.codec = c.codec;
    f.audio.channelCount = c.channels;
    f.audio.sampleRate = c.rate;
    EXPECT_EQ(input->enable(f), c.result);
    auto stats = sim::cardStats(id);
    EXPECT_EQ(stats.audioSampleType, c.sampleType);
    if (c.result != 0) {
        // A refused sound request leaves the picture off too.
        EXPECT_EQ(stats.displayMode, 0u);
        EXPECT_FALSE(input->isEnabled());
        // A failed try on the card costs a 200 ms pause, so no elapsed time means the sound format
        // was turned down before any try.
        EXPECT_EQ(timing.elapsedMs.load(), 0);
    } else {
        EXPECT_EQ(stats.audioChannels, c.channels);
    }
}

// Codec 11 runs with 16-bit samples and 13 with 32-bit ones. The 44100 row has an accepted codec
// and fails on the rate alone.
INSTANTIATE_TEST_SUITE_P(Vectors, CardAudio,
                         ::testing::Values(AudioCase{11, 2, 48000, 0, 16}, AudioCase{13, 16, 48000, 0, 32},
                                           AudioCase{11, 2, 44100, 11, 0}, AudioCase{14, 2, 48000, 11, 0},
                                           AudioCase{12, 2, 48000, 11, 0}));

TEST_F(CardTest, RefusedEnablesAreTriedTwiceWithPauses)
{
    struct Case {
        int failures;
        int32_t result;
        int64_t pausedMs;
    };
    // Each failed try is followed by 200 ms of pause. One failure costs 200 ms and the second try
    // succeeds; two failures cost 400 ms and give 11. Three failures look the same as two, because
    // there is no third try.
    const Case cases[] = {{0, 0, 0}, {1, 0, 200}, {2, 11, 400}, {3, 11, 400}};
    plugAndStart();
    const MediaFormat f = videoFormat(1920, 1080, 1000, 50000, 1, 17);
    for (const Case& c : cases) {
        sim::failVideoEnables(id, c.failures);
        timing.elapsedMs = 0;
        EXPECT_EQ(input->enable(f), c.result) << c.failures << " failures";
        EXPECT_EQ(timing.elapsedMs.load(), c.pausedMs) << c.failures << " failures";
        EXPECT_EQ(input->isEnabled(), c.result == 0);
        // The row with three failures uses up two of them. The remaining one is cleared here so
        // that it cannot hit the next enable.
        sim::failVideoEnables(id, 0);
        input->disable();
    }
    // Audio refusals take the same two tries and switch the picture off again.
    MediaFormat withSound = f;
    withSound.audio.codec = 13;
    withSound.audio.channelCount = 16;
    withSound.audio.sampleRate = 48000;
    // The picture enable succeeds this time and both sound tries fail, so the enable has to undo
    // the picture it had already switched on.
    sim::failAudioEnables(id, 2);
    timing.elapsedMs = 0;
    EXPECT_EQ(input->enable(withSound), 11);
    EXPECT_EQ(timing.elapsedMs.load(), 400);
    EXPECT_EQ(sim::cardStats(id).displayMode, 0u);
}

TEST_F(CardTest, BusyCardRefusesEnable)
{
    auto config = card("Lumivane");
    // Set before plugging in, so the handler sees a busy card from its first look and reports
    // state 2.
    config.busyState = 0x1;
    plugAndStart(config);
    EXPECT_EQ(handler->deviceState(), 2);
    EXPECT_EQ(input->enable(videoFormat(1920, 1080, 1000, 50000, 1, 17)), 11);
}

TEST_F(CardTest, EnabledInputRefusesSecondEnableAndNewDelegate)
{
    plugAndStart();
    const MediaFormat f = videoFormat(1920, 1080, 1000, 50000, 1, 17);
    ASSERT_EQ(input->enable(f), 0);
    // A second enable gives 1, even for the identical format, and leaves the input running.
    EXPECT_EQ(input->enable(f), 1);
    // These two callbacks are the ones a delegate has to supply; frames and format changes can be
    // left to the base class.
    struct Nothing : MediaLib::DeviceInputDelegate {
        int32_t nalPacketArrived(IQMXStreamingH264NALPacket*) override { return 0; }
        int32_t audioPacketArrived(IQMXStreamingAudioPacket*) override { return 0; }
    } nothing;
    EXPECT_EQ(input->setDelegate(&nothing), 1);
    // Letting go of the delegate is allowed while the input is enabled, although setting one is
    // not. A delegate that detaches itself inside a callback depends on this.
    EXPECT_EQ(input->setDelegate(nullptr), 0);
    EXPECT_EQ(handler->deviceState(), 1);
}

// Converts the first frame to BGRA and keeps what the card delivered.
class FrameCatcher : public MediaLib::DeviceInputDelegate {
public:
    int32_t frameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio) override
    {
        // The card delivers while the test is running, so the callbacks fill the fields under this
        // lock.
        std::lock_guard<std::mutex> lock(mutex);
        if (audio) {
            ++audioPackets;
            audioFrames = audio->GetSampleFrameCount();
            void* bytes = nullptr;
            if (audio->GetBytes(&bytes) == 0 && bytes && audioFrames > 12) {
                // Sample frame 12 of the 1 kHz tone is at its peak.
                std::memcpy(&peakSample, static_cast<uint8_t*>(bytes) + 12 * 64, 4);
            }
        }
        // Sound has been counted by this point, so audioPackets covers later deliveries too, while
        // the picture is kept from the first frame only.
        if (!video || !bgra.empty()) return 0;
        width = video->GetWidth();
        height = video->GetHeight();
        pixelFormat = video->GetPixelFormat();
        void* bytes = nullptr;
        if (video->GetBytes(&bytes) != 0) return 0;
        auto convert = pixconv::selectPixelConverter(pixelFormat, pixconv::kFormatBgra, pixconv::kMatrixRec709);
        // Without a converter the picture stays empty, which the test notices before it reads any
        // pixel.
        if (!convert) return 0;
        // Four bytes a pixel with no padding between rows: 1920 * 1080 * 4 = 8294400 bytes.
        bgra.resize(size_t(width) * size_t(height) * 4);
        convert(uint32_t(width), height, bgra.data(), width * 4, static_cast<const uint8_t*>(bytes),
                video->GetRowBytes());
        IPortavioTimecode* tc = nullptr;
        if (video->GetTimecode(qmxTimecodeRP188Any, &tc) == 0 && tc) {
            timecode = tc->GetBCD();
            // The call handed over a reference, so it is given back once the value has been copied
            // out.
            tc->Release();
        }
        return 0;
    }
    int32_t inputFormatChanged(MediaLib::PortavioVideoInputFormatChangedInfo info) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back(info);
        return 0;
    }
    int32_t nalPacketArrived(IQMXStreamingH264NALPacket*) override { return 0; }
    int32_t audioPacketArrived(IQMXStreamingAudioPacket*) override { return 0; }

    std::mutex mutex;
    std::vector<uint8_t> bgra;
    int32_t width = 0, height = 0;
    uint32_t pixelFormat = 0;
    uint32_t timecode = 0;
    int audioPackets = 0;
    int32_t audioFrames = 0;
    int32_t peakSample = 0;
    std::vector<MediaLib::PortavioVideoInputFormatChangedInfo> changes;
};

TEST_F(CardTest, DeliveredFramesShowColourBarsWithTimecodeAndTone)
{
    plugAndStart();
    FrameCatcher catcher;
    // The delegate goes in before the enable, since an enabled input refuses a new one.
    ASSERT_EQ(input->setDelegate(&catcher), 0);
    MediaFormat f = videoFormat(1920, 1080, 1000, 50000, 1, 17);
    f.audio.codec = 13;
    f.audio.channelCount = 16;
    f.audio.sampleRate = 48000;
    ASSERT_EQ(input->enable(f), 0);
    ASSERT_EQ(input->startStreams(), 0);
    EXPECT_TRUE(input->isStreaming());
    sim::advanceFrames(id, 1);
    // Waits until the card has finished delivering the advanced frame; without it the streams
    // could be stopped before the callback has run.
    sim::waitIdle();
    input->stopStreams();
    input->disable();
    // The catcher lives on this test's stack, so it is detached before it goes away. From here on
    // its fields are read without the lock.
    ASSERT_EQ(input->setDelegate(nullptr), 0);

    ASSERT_EQ(catcher.width, 1920);
    ASSERT_EQ(catcher.height, 1080);
    EXPECT_EQ(catcher.pixelFormat, fourCC("v210"));
    ASSERT_FALSE(catcher.bgra.empty());
    // 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
    const int bars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                            {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    // A quarter of the way down, row 270, which lies inside the area of the bars.
    const int y = catcher.height / 4;
    for (int b = 0; b < 8; ++b) {
        // The middle of each bar. At 1920 pixels a bar is 240 wide, so bar 0 is read at x = 120
        // and bar 7 at x = 1800, well away from the blurred edges.
        const int x = (2 * b + 1) * catcher.width / 16;
        const uint8_t* px = &catcher.bgra[(size_t(y) * size_t(catcher.width) + size_t(x)) * 4];
        // The bytes lie in the order blue, green, red, alpha, so red is at index 2. The tolerance
        // of 3 allows for rounding on the way through YUV.
        EXPECT_NEAR(px[2], bars[b][0], 3) << "bar " << b;
        EXPECT_NEAR(px[1], bars[b][1], 3) << "bar " << b;
        EXPECT_NEAR(px[0], bars[b][2], 3) << "bar " << b;
        EXPECT_EQ(px[3], 255);
    }
    EXPECT_EQ(catcher.timecode, 0x10000000u);
    EXPECT_EQ(catcher.audioPackets, 1);
    EXPECT_EQ(catcher.audioFrames, 960); // one frame at 50 fps
    // Dividing by 2 to the power of 31 brings a signed 32-bit sample into the range -1 to 1, where
    // the tone peaks at a quarter of full scale.
    EXPECT_NEAR(double(catcher.peakSample) / 2147483648.0, 0.25, 0.01);
}

TEST_F(CardTest, FormatChangeReachesDelegateWithDetectedFormat)
{
    plugAndStart();
    FrameCatcher catcher;
    ASSERT_EQ(input->setDelegate(&catcher), 0);
    ASSERT_EQ(input->enable(videoFormat(1920, 1080, 1000, 50000, 1, 17)), 0);
    ASSERT_EQ(input->startStreams(), 0);
    // Changes rate, scan and colour at once: the input was enabled for 1080p50 in YUV. The frame
    // advanced next gives the card the occasion to report it.
    sim::changeSignal(id, fourCC("Hi59"), qmxDetectedVideoInputRGB444);
    sim::advanceFrames(id, 1);
    sim::waitIdle();
    {
        std::lock_guard<std::mutex> lock(catcher.mutex);
        ASSERT_FALSE(catcher.changes.empty());
        const auto& info = catcher.changes.front();
        EXPECT_TRUE(info.rgb444);
        EXPECT_EQ(info.format.image.codec, uint32_t(MediaLib::imageR210));
        EXPECT_EQ(info.format.frameDuration, 1001);
        // 30000 / 1001 is about 29.97 frames a second, so the delegate gets the rate of the new
        // signal and not the 50 that was asked for.
        EXPECT_EQ(info.format.frameDurationScale, 30000);
        EXPECT_EQ(info.format.image.fieldOrder, 2u);
    }
    MediaFormat detected;
    bool rgbChanged = false;
    EXPECT_EQ(input->detectedFormat(detected, rgbChanged), 0);
    // The same call reports false on an input whose signal has not changed, as the enable tests
    // show.
    EXPECT_TRUE(rgbChanged);
    EXPECT_EQ(detected.image.codec, uint32_t(MediaLib::imageR210));
    input->disable();
    input->setDelegate(nullptr);
    // Once the input is disabled there is no detected format to give, and the call fails with 11.
    EXPECT_EQ(input->detectedFormat(detected, rgbChanged), 11);
}

// Stops and lets go of its input from inside the frame callback, as the
// capture node does when the signal goes away.
class SelfStopper : public MediaLib::DeviceInputDelegate {
public:
    explicit SelfStopper(MediaLib::DeviceInput* input) : m_input(input) {}
    int32_t frameArrived(IPortavioVideoInputFrame*, IPortavioAudioInputPacket*) override
    {
        // Counted before the stop, so a further frame arriving after it would raise the count
        // above 1.
        ++frames;
        // The input has to manage these three calls while its own callback is still running; if
        // one of them waited for the callback to return, the test would hang here.
        m_input->stopStreams();
        m_input->disable();
        // True only if the input accepted the detachment, which the test checks separately from
        // the stop.
        released = m_input->setDelegate(nullptr) == 0;
        return 0;
    }
    int32_t nalPacketArrived(IQMXStreamingH264NALPacket*) override { return 0; }
    int32_t audioPacketArrived(IQMXStreamingAudioPacket*) override { return 0; }
    // Both values are written in the callback and read by the test without a lock, hence the
    // atomics.
    std::atomic<int> frames{0};
    std::atomic<bool> released{false};

private:
    MediaLib::DeviceInput* m_input;
};

TEST_F(CardTest, InputCanBeStoppedFromInsideItsOwnCallback)
{
    plugAndStart();
    SelfStopper stopper(input);
    ASSERT_EQ(input->setDelegate(&stopper), 0);
    ASSERT_EQ(input->enable(videoFormat(1920, 1080, 1000, 25000, 1, 17)), 0);
    ASSERT_EQ(input->startStreams(), 0);
    // Three frames are offered and one is expected to arrive, because the first callback has
    // already shut the input down.
    sim::advanceFrames(id, 3);
    sim::waitIdle();
    EXPECT_EQ(stopper.frames.load(), 1);
    EXPECT_TRUE(stopper.released);
    EXPECT_FALSE(input->isEnabled());
    EXPECT_EQ(sim::cardStats(id).displayMode, 0u);
}

// The log hook is a free function with nowhere to keep state of its own, so the lines are gathered
// in globals with their own lock.
std::mutex g_inputLog;
std::vector<std::string> g_inputLines;
void keepInputLine(const char* line)
{
    std::lock_guard<std::mutex> lock(g_inputLog);
    g_inputLines.emplace_back(line);
}

TEST_F(CardTest, EnableAndDisableWriteTheirLogLines)
{
    plugAndStart();
    // Emptied before the hook goes in, so the count below covers the enable and the disable of
    // this test alone.
    g_inputLines.clear();
    MediaLib::setDeviceLogHook(&keepInputLine);
    // The first try fails and the second succeeds. Two lines are expected in total, so the enable
    // writes a single line, and it carries the result of the try that worked.
    sim::failVideoEnables(id, 1, E_ACCESSDENIED);
    ASSERT_EQ(input->enable(videoFormat(1920, 1080, 1000, 50000, 1, 17)), 0);
    input->disable();
    // The hook comes out before the lines are checked, so that later tests do not write into them.
    MediaLib::setDeviceLogHook(nullptr);
    std::lock_guard<std::mutex> lock(g_inputLog);
    ASSERT_EQ(g_inputLines.size(), 2u);
    EXPECT_NE(g_inputLines[0].find("::MediaLib::PortavioDeviceInput::enable - EnableVideoInput: Hp50 v210 Flags: "
                                   "qmxVideoInputEnableFormatDetection Result: 0x0"),
              std::string::npos)
        << g_inputLines[0];
    EXPECT_NE(g_inputLines[1].find("::MediaLib::PortavioDeviceInput::disable - DisableVideoInput"), std::string::npos)
        << g_inputLines[1];
}

// The SDK's own output object of the first plugged card.
com::Ref<IPortavioOutput> sdkOutputOfFirstCard()
{
    IPortavioIterator* it = nullptr;
    if (CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                         reinterpret_cast<void**>(&it)) != 0)
        return nullptr;
    // Stays null when no card is plugged in, which the check after Next relies on.
    IPortavio* device = nullptr;
    it->Next(&device);
    it->Release();
    if (!device) return nullptr;
    // adopt takes over the reference that the query returned without adding another. The output
    // then holds on by itself and the device can be released.
    auto out = com::Ref<IPortavioOutput>::adopt(queryInterface<IPortavioOutput>(device));
    device->Release();
    return out;
}

TEST_F(CardTest, BlankOutputFramesAreZeroBgraWithOptionalRightEye)
{
    // No manager is started here; the frame generator is tried directly on the SDK's output.
    sim::plugCard(card("Lumivane"));
    auto output = sdkOutputOfFirstCard();
    ASSERT_TRUE(output);
    std::vector<std::string> order;
    auto fill = [&](void* bytes, int32_t w, int32_t h, int32_t rowBytes) {
        order.push_back(std::to_string(reinterpret_cast<uintptr_t>(bytes)));
        // Paints the buffer with a nonzero byte first, so the zeros found later must come from
        // zeroFill and not from fresh memory.
        std::memset(bytes, 0xAB, size_t(rowBytes) * size_t(h));
        MediaLib::PortavioVideoFrameGenerator::zeroFill(bytes, w, h, rowBytes);
    };
    auto* mono = MediaLib::PortavioVideoFrameGenerator::create(output.get(), 1920, 1080, false, fill);
    ASSERT_NE(mono, nullptr);
    // 1920 pixels of 4 bytes each make 7680 bytes a row.
    EXPECT_EQ(mono->GetRowBytes(), 7680);
    EXPECT_EQ(mono->GetPixelFormat(), uint32_t(qmxFormat8BitBGRA));
    void* bytes = nullptr;
    ASSERT_EQ(mono->GetBytes(&bytes), 0);
    const auto* p = static_cast<const uint8_t*>(bytes);
    EXPECT_TRUE(std::all_of(p, p + 7680 * 1080, [](uint8_t b) { return b == 0; }));
    auto* ext = queryInterface<IPortavioVideoFrame3DExtensions>(static_cast<IPortavioVideoFrame*>(mono));
    ASSERT_NE(ext, nullptr);
    // A made-up address that is never followed. Finding it unchanged shows that a frame without a
    // right eye leaves the caller's pointer alone.
    IPortavioVideoFrame* right = reinterpret_cast<IPortavioVideoFrame*>(uintptr_t(0x1234));
    EXPECT_EQ(ext->GetFrameForRightEye(&right), S_FALSE);
    EXPECT_EQ(right, reinterpret_cast<IPortavioVideoFrame*>(uintptr_t(0x1234)));
    EXPECT_EQ(ext->Get3DPackingFormat(), uint32_t(qmxVideo3DPackingLeftOnly));
    ext->Release();
    mono->Release();

    // The flat frame has left its address in the list, which would spoil both the count and the
    // order checked below.
    order.clear();
    auto* stereo = MediaLib::PortavioVideoFrameGenerator::create(output.get(), 1280, 720, true, fill);
    ASSERT_NE(stereo, nullptr);
    // One fill for each eye.
    ASSERT_EQ(order.size(), 2u);
    ext = queryInterface<IPortavioVideoFrame3DExtensions>(static_cast<IPortavioVideoFrame*>(stereo));
    right = nullptr;
    ASSERT_EQ(ext->GetFrameForRightEye(&right), S_OK);
    ASSERT_NE(right, nullptr);
    void* rightBytes = nullptr;
    right->GetBytes(&rightBytes);
    // The right eye is filled first.
    EXPECT_EQ(order[0], std::to_string(reinterpret_cast<uintptr_t>(rightBytes)));
    // The right eye, the 3D view and the frame itself are separate references, so each one is
    // given back.
    right->Release();
    ext->Release();
    stereo->Release();
}

TEST(FrameAllocator, RefusesEmptyRequests)
{
    // The object is reference counted: it starts with one reference, and the Release at the end
    // lets it go, so it is never deleted directly.
    auto* allocator = new MediaLib::DummyPortavioMemoryAllocator();
    void* block = nullptr;
    EXPECT_EQ(allocator->AllocateBuffer(0, &block), E_FAIL);
    EXPECT_EQ(allocator->AllocateBuffer(100, nullptr), E_FAIL);
    // Releasing null is accepted and does nothing that can be seen from here.
    EXPECT_EQ(allocator->ReleaseBuffer(nullptr), 0);
    ASSERT_EQ(allocator->AllocateBuffer(4096, &block), 0);
    ASSERT_NE(block, nullptr);
    // Writes the block to its full length, so that a block shorter than requested has a chance to
    // show up.
    std::memset(block, 1, 4096);
    EXPECT_EQ(allocator->ReleaseBuffer(block), 0);
    allocator->Release();
}

std::mutex g_outputLog;
std::vector<std::string> g_outputLines;
void keepLine(const char* line)
{
    std::lock_guard<std::mutex> lock(g_outputLog);
    g_outputLines.emplace_back(line);
}

TEST_F(CardTest, OutputEnablesWithStereoFlagAndShowsBlack)
{
    plugAndStart();
    auto* output = handler->device()->output();
    ASSERT_NE(output, nullptr);
    output->showBlackFrame(); // disabled: nothing happens
    g_outputLines.clear();
    MediaLib::setDeviceLogHook(&keepLine);
    // The last argument asks for stereo. This mode has a 3D entry, so the output can be enabled
    // with the dual-stream flag that the log line must show.
    MediaFormat stereo = videoFormat(1280, 720, 1000, 50000, 1, 18, 1);
    ASSERT_EQ(handler->device()->enable(stereo, true), 0);
    MediaLib::setDeviceLogHook(nullptr);
    {
        std::lock_guard<std::mutex> lock(g_outputLog);
        ASSERT_EQ(g_outputLines.size(), 1u);
        EXPECT_NE(g_outputLines[0].find("MediaLib::PortavioDeviceOutput::enable - EnableVideoOutput: hp50 Flags: "
                                        "qmxVideoOutputDualStream3D Result: 0x0"),
                  std::string::npos)
            << g_outputLines[0];
    }
    EXPECT_TRUE(handler->isInUse());
    output->showBlackFrame();
    auto clock = output->createClock();
    ASSERT_TRUE(clock);
    // The time starts negative, so the check for 0 or more fails if the clock leaves it unwritten.
    int64_t t = -1;
    bool flag = true;
    EXPECT_EQ(clock->getTime(48000, &t, &flag), 0);
    EXPECT_GE(t, 0);
    // An output that is already running answers 1, as the input does.
    EXPECT_EQ(output->enable(stereo), 1);
    handler->disableAll();
    EXPECT_FALSE(handler->isInUse());
    // The output is off again by now, so this refusal comes from the size, which matches no mode,
    // and not from its being in use.
    EXPECT_EQ(output->enable(videoFormat(100, 100, 1000, 50000, 1, 18)), 11);
}

} // namespace

namespace {
// Counts the frames drawn for the preview. It is reference counted because the input is handed it
// as a COM callback, and the count is atomic because it is raised during delivery.
class PreviewCounter final : public com::Implements<IPortavioScreenPreviewCallback> {
public:
    HRESULT DrawFrame(IPortavioVideoFrame*) override
    {
        ++frames;
        return S_OK;
    }
    std::atomic<int> frames{0};
};
} // namespace

// A card unplugged and plugged in again comes back under the same entry with
// what its user set on the input: the preference for an RGB picture (a
// "from RGB" recording format) and the preview. The new input started
// without them, so the same recording format captured YUV and the preview
// stayed dark.
TEST_F(CardTest, TheCardPluggedInAgainKeepsItsInputSettings)
{
    plugAndStart();
    // adopt takes over the reference the new object starts with, so the count is not raised a
    // second time.
    auto preview = com::Ref<PreviewCounter>::adopt(new PreviewCounter);
    MediaLib::InputOptions options;
    options.captureRgb = true;
    input->setInputOptions(options);
    ASSERT_EQ(input->setScreenPreviewCallback(preview.get()), 0);
    sim::unplug(id);
    // Lets the removal be dealt with before the card returns; the wait after plugging does the
    // same for the arrival.
    sim::waitIdle();
    id = sim::plugCard(card("Lumivane"));
    sim::waitIdle();
    // This is still the handler from before the unplugging, and it now reports state 0 for the new
    // card.
    ASSERT_EQ(handler->deviceState(), 0);
    // The earlier pointer belonged to the card that was removed, so the input is fetched afresh
    // from the handler.
    input = handler->input();
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->enable(videoFormat(1920, 1080, 1000, 50000, 1, 17)), 0);
    // Codec 17 without the RGB wish would give v210 here, so r210 shows that the option reached
    // the new input without being set again.
    EXPECT_EQ(sim::cardStats(id).pixelFormat, fourCC("r210"));
    ASSERT_EQ(input->startStreams(), 0);
    sim::advanceFrames(id, 2);
    sim::waitIdle();
    input->stopStreams();
    input->disable();
    // Two frames were advanced and each was drawn once, through the callback that had been set on
    // the earlier input.
    EXPECT_EQ(preview->frames.load(), 2);
    ASSERT_EQ(input->setScreenPreviewCallback(nullptr), 0);
}

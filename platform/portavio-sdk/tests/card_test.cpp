// The simulated capture card: bars, tone and time code in every mode and
// pixel format, refusals on request, and frames that live until released.

#include "helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>

using namespace portavio;
using testing_support::Obj;

namespace {

// The references keep a frame and its packet alive after the callback returns. Either may be null,
// as when sound comes without a picture.
struct Delivery {
    com::Ref<IPortavioVideoInputFrame> video;
    com::Ref<IPortavioAudioInputPacket> audio;
};

// Records what the card delivers. The calls come on the card's thread, so tests read the lists
// under the mutex, after sim::waitIdle has let pending calls finish.
class Capture final : public Obj<IPortavioInputCallback> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPortavioInputCallback)
            return E_NOINTERFACE;
        *ppv = static_cast<IPortavioInputCallback*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT VideoInputFormatChanged(std::uint32_t events, IPortavioDisplayMode* mode, std::uint32_t flags) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back({events, mode->GetDisplayMode(), flags});
        return S_OK;
    }
    HRESULT VideoInputFrameArrived(IPortavioVideoInputFrame* v, IPortavioAudioInputPacket* a) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // With keep off no reference outlives this call, so the buffer can go back to the
            // card, while timecode and stream time are still recorded below.
            if (keep)
                deliveries.push_back({com::Ref<IPortavioVideoInputFrame>(v), com::Ref<IPortavioAudioInputPacket>(a)});
            com::Ref<IPortavioTimecode> tc;
            if (v && v->GetTimecode(qmxTimecodeRP188Any, tc.put()) == S_OK && tc)
                timecodes.push_back(tc->GetBCD());
            std::int64_t t = 0, duration = 0;
            // A time scale of 1000 gives milliseconds: frame 3 at 25 fps reads 120.
            if (v && v->GetStreamTime(&t, &duration, 1000) == S_OK)
                streamTimesMs.push_back(t);
            ++calls;
        }
        // Called after the mutex is released, because the hook may stop or flush the card, and a
        // further callback would need the same non-recursive mutex.
        if (onFrame)
            onFrame();
        return S_OK;
    }
    struct Change {
        std::uint32_t events, mode, flags;
    };
    std::mutex mutex;
    bool keep = true;
    int calls = 0;
    std::vector<Delivery> deliveries;
    std::vector<std::uint32_t> timecodes; // RP188 of each frame, BCD
    std::vector<std::int64_t> streamTimesMs;
    std::vector<Change> changes;
    std::function<void()> onFrame;
};

class Preview final : public Obj<IPortavioScreenPreviewCallback> {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE; // the SDK must never ask
    }
    HRESULT DrawFrame(IPortavioVideoFrame*) override
    {
        ++draws;
        return S_OK;
    }
    std::atomic<int> draws{0};
};

// Starts each test from a reset simulation on the manual clock, where frames come only when
// advanceFrames asks for them. Tests about timing switch to the virtual clock themselves.
class Card : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        sim::setClockMode(sim::ClockMode::Manual);
    }
    void TearDown() override { sim::reset(); }

    com::Ref<IPortavioInput> openInput(const sim::CardConfig& config = {})
    {
        id = sim::plugCard(config);
        com::Ref<IPortavioIterator> it;
        EXPECT_EQ(CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                                   reinterpret_cast<void**>(it.put())),
                  S_OK);
        IPortavio* d = nullptr;
        com::Ref<IPortavio> last;
        // Walks to the end of the list, so the card used is the last one listed. Next hands out a
        // reference that adopt takes over, and each step drops the one to the device before.
        while (it->Next(&d) == S_OK)
            last = com::Ref<IPortavio>::adopt(d);
        device = last;
        return com::Ref<IPortavioInput>::adopt(queryInterface<IPortavioInput>(last.get()));
    }
    sim::DeviceId id = 0;
    com::Ref<IPortavio> device;
};

// Expected 10-bit Rec.709 YCbCr of the 75 % bars.
struct Yuv {
    int y, cb, cr;
};
Yuv barYuv(int bar)
{
    const double rgb[8][3] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                              {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
    double r = rgb[bar][0], g = rgb[bar][1], b = rgb[bar][2];
    // Rec.709 weights. For bar 2 (0, .75, .75) y is 0.59055, which gives luma 64 + 517 = 581, Cb
    // 512 + 77 = 589 and Cr 512 - 336 = 176.
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // Black is 64 and full white 64 + 876 = 940. The divisors are 2 * (1 - 0.0722) and 2 * (1 -
    // 0.2126), which bring the colour differences to the range -0.5 to 0.5 before scaling around
    // 512.
    return {64 + int(std::lround(876 * y)), 512 + int(std::lround(896 * (b - y) / 1.8556)),
            512 + int(std::lround(896 * (r - y) / 1.5748))};
}
int barAt(int x, int width, std::int64_t frame)
{
    // The picture moves right by 8 pixels a frame and wraps. At width 1920 a bar is 240 wide: x
    // 480 is bar 2 in frame 0, but in frame 1 it shows what was at 472, bar 1.
    int shift = int((frame * 8) % width);
    // Adding the width and taking the remainder again keeps the result positive: x 0 in frame 1
    // gives -8, then 1912, which is bar 7 and not a negative index.
    return (((x - shift) % width + width) % width) * 8 / width;
}
// The top byte is widened before the shift, since as an int a value of 128 or more would run into
// the sign bit.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Decodes luma and chroma of pixel x (even) of a 'v210' row.
Yuv v210At(const std::uint8_t* row, int x)
{
    // Six pixels share 16 bytes: four little-endian words of three 10-bit samples, in the order Cb
    // Y Cr Y. Pixel 962 is in group 160, at byte 2560, and 962 % 6 = 2 picks samples 5, 4 and 6.
    const std::uint8_t* g = row + (x / 6) * 16;
    std::uint32_t w[4] = {le32(g), le32(g + 4), le32(g + 8), le32(g + 12)};
    auto s = [&](int i) { return int((w[i / 3] >> (10 * (i % 3))) & 0x3FF); };
    // Two neighbouring pixels share their chroma, so x must be even; an odd one would end in the
    // last case and read another pixel.
    switch (x % 6) {
    case 0:
        return {s(1), s(0), s(2)};
    case 2:
        return {s(5), s(4), s(6)};
    default:
        return {s(9), s(8), s(10)};
    }
}

TEST_F(Card, CapturesColourBarsToneAndTimecodeAt1080p50InV210)
{
    auto input = openInput();
    ASSERT_TRUE(input);
    auto capture = com::Ref<Capture>::adopt(new Capture());
    auto preview = com::Ref<Preview>::adopt(new Preview());
    ASSERT_EQ(input->SetCallback(capture.get()), S_OK);
    ASSERT_EQ(input->SetScreenPreviewCallback(preview.get()), S_OK);
    ASSERT_EQ(input->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, qmxVideoInputEnableFormatDetection), S_OK);
    ASSERT_EQ(input->EnableAudioInput(48000, 32, 16), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    sim::advanceFrames(id, 3);
    sim::waitIdle();

    // The workers are idle and nothing more is due on the manual clock, so holding the mutex
    // through the checks blocks no callback.
    std::lock_guard<std::mutex> lock(capture->mutex);
    ASSERT_EQ(capture->deliveries.size(), 3u);
    EXPECT_EQ(preview->draws.load(), 3);
    for (int k = 0; k < 3; ++k) {
        IPortavioVideoInputFrame* f = capture->deliveries[k].video.get();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetWidth(), 1920);
        EXPECT_EQ(f->GetHeight(), 1080);
        EXPECT_EQ(f->GetRowBytes(), 5120);
        EXPECT_EQ(f->GetPixelFormat(), qmxFormat10BitYUV);
        EXPECT_EQ(f->GetFlags() & qmxFrameHasNoInputSource, 0u);
        void* bytes = nullptr;
        ASSERT_EQ(f->GetBytes(&bytes), S_OK);
        const auto* row = static_cast<const std::uint8_t*>(bytes) + 100 * 5120;
        for (int x : {0, 236, 480, 962, 1200, 1680, 1914}) {
            Yuv want = barYuv(barAt(x, 1920, k));
            Yuv got = v210At(row, x);
            EXPECT_EQ(got.y, want.y) << "frame " << k << " x " << x;
            EXPECT_EQ(got.cb, want.cb) << "frame " << k << " x " << x;
            EXPECT_EQ(got.cr, want.cr) << "frame " << k << " x " << x;
        }
        std::int64_t t = 0, d = 0;
        // On a scale of 50000 a frame at 50 fps lasts 1000 units, so frame 2 starts at 2000.
        ASSERT_EQ(f->GetStreamTime(&t, &d, 50000), S_OK);
        EXPECT_EQ(t, k * 1000);
        EXPECT_EQ(d, 1000);
        // RP188 counts frame pairs above 30 fps, with the field mark on the second.
        IPortavioTimecode* tc = nullptr;
        ASSERT_EQ(f->GetTimecode(qmxTimecodeRP188Any, &tc), S_OK);
        // Timecode starts at 10:00:00:00, the leading 1 being the tens of hours. Frames 0 and 1
        // both read 0 and frame 2 reads 1, small enough that a plain sum is still valid BCD.
        EXPECT_EQ(tc->GetBCD(), 0x10000000u + std::uint32_t(k / 2));
        EXPECT_EQ(tc->GetFlags() & qmxTimecodeFieldMark, k % 2 ? std::uint32_t(qmxTimecodeFieldMark) : 0u);
        tc->Release();
        // The pointer still holds the address of the released object here, so the null check
        // proves that a refused call clears its output.
        EXPECT_LT(f->GetTimecode(qmxTimecodeSerial, &tc), 0);
        EXPECT_EQ(tc, nullptr);
        EXPECT_EQ(queryInterface<IPortavioVideoFrame3DExtensions>(f), nullptr);

        IPortavioAudioInputPacket* a = capture->deliveries[k].audio.get();
        ASSERT_NE(a, nullptr);
        // 48000 / 50 = 960 sample frames, so packet k starts at k * 960 with no gap between
        // packets.
        ASSERT_EQ(a->GetSampleFrameCount(), 960);
        std::int64_t at = 0;
        ASSERT_EQ(a->GetPacketTime(&at, 48000), S_OK);
        EXPECT_EQ(at, k * 960);
        void* samples = nullptr;
        ASSERT_EQ(a->GetBytes(&samples), S_OK);
        const auto* s = static_cast<const std::int32_t*>(samples);
        for (int i : {0, 12, 100, 959})
            for (int c : {0, 7, 15}) {
                // A 1 kHz sine at a quarter of full scale, 48 samples a cycle. 960 samples are 20
                // whole cycles, so each packet starts at phase 0 and sample 12 is the peak, about
                // 536870912. The 16 channels are interleaved, and the three checked carry the same
                // tone.
                double want = 0.25 * std::sin(2 * M_PI * ((k * 960 + i) % 48) / 48.0) * 2147483647.0;
                EXPECT_NEAR(s[i * 16 + c], want, 2.0) << i << "," << c;
            }
    }
    input->StopStreams();
    input->DisableAudioInput();
    input->DisableVideoInput();
}

// One pixel of bar 2 (cyan) of frame 0 at 1080p25, in each pixel format.
TEST_F(Card, EveryPixelFormatCarriesTheBars)
{
    struct Case {
        std::uint32_t pf;
        int rowBytes;
        std::function<void(const std::uint8_t*)> check;
    } cases[] = {
        {qmxFormat8BitYUV, 3840, [](const std::uint8_t* p) { // Cb Y Cr Y at pixel 480 (even)
             // Luma sits at the odd bytes. Cyan has no red, so 219 * 0.59055 = 129.3 gives 16 +
             // 129 = 145.
             EXPECT_EQ(p[480 * 2 + 1], 16 + std::lround(219 * (0.7152 + 0.0722) * .75));
         }},
        {qmxFormat10BitYUV, 5120, [](const std::uint8_t* p) { EXPECT_EQ(v210At(p, 480).y, barYuv(2).y); }},
        {qmxFormat8BitARGB, 7680, [](const std::uint8_t* p) {
             const std::uint8_t* px = p + 480 * 4;
             EXPECT_EQ(px[0], 255);
             EXPECT_EQ(px[1], 0);
             // 8-bit RGB uses the full range: 0.75 * 255 = 191.25, so 191.
             EXPECT_EQ(px[2], 191);
             EXPECT_EQ(px[3], 191);
         }},
        {qmxFormat8BitBGRA, 7680, [](const std::uint8_t* p) {
             const std::uint8_t* px = p + 480 * 4;
             EXPECT_EQ(px[0], 191);
             EXPECT_EQ(px[1], 191);
             EXPECT_EQ(px[2], 0);
             EXPECT_EQ(px[3], 255);
         }},
        {qmxFormat10BitRGB, 7680, [](const std::uint8_t* p) {
             std::uint32_t v = be32(p + 480 * 4);
             // 10-bit RGB uses the narrow range from 64 to 940: no red is 64, and 64 + 876 * .75 =
             // 721. The word is big-endian with two spare bits at the top.
             EXPECT_EQ((v >> 20) & 0x3FF, 64u);
             EXPECT_EQ((v >> 10) & 0x3FF, 721u);
             EXPECT_EQ(v & 0x3FF, 721u);
         }},
        {qmxFormat10BitRGBX, 7680, [](const std::uint8_t* p) {
             std::uint32_t v = be32(p + 480 * 4);
             // Here the two spare bits are at the bottom, so each component sits two places higher
             // than in the format above.
             EXPECT_EQ(v >> 22, 64u);
             EXPECT_EQ((v >> 12) & 0x3FF, 721u);
             EXPECT_EQ((v >> 2) & 0x3FF, 721u);
         }},
        {qmxFormat10BitRGBXLE, 7680, [](const std::uint8_t* p) {
             std::uint32_t v = le32(p + 480 * 4);
             EXPECT_EQ(v >> 22, 64u);
             EXPECT_EQ((v >> 2) & 0x3FF, 721u);
         }},
    };
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pf);
        std::uint32_t support = 0;
        ASSERT_EQ(input->DoesSupportVideoMode(qmxModeHD1080p25, c.pf, 0, &support, nullptr), S_OK);
        EXPECT_EQ(support, qmxDisplayModeSupported);
        ASSERT_EQ(input->EnableVideoInput(qmxModeHD1080p25, c.pf, 0), S_OK);
        // Each case starts the streams afresh and looks at frame 0. One frame later the bars would
        // have moved 8 pixels, and pixel 480 would lie in bar 1.
        ASSERT_EQ(input->StartStreams(), S_OK);
        sim::advanceFrames(id, 1);
        sim::waitIdle();
        input->StopStreams();
        std::lock_guard<std::mutex> lock(capture->mutex);
        ASSERT_EQ(capture->deliveries.size(), 1u);
        auto* f = capture->deliveries[0].video.get();
        EXPECT_EQ(f->GetRowBytes(), c.rowBytes);
        void* bytes = nullptr;
        f->GetBytes(&bytes);
        c.check(static_cast<const std::uint8_t*>(bytes) + 10 * c.rowBytes);
        // The next case expects exactly one delivery.
        capture->deliveries.clear();
    }
}

TEST_F(Card, SupportAnswersFollowTheModeTable)
{
    auto input = openInput();
    struct Case {
        std::uint32_t mode, pf, flags, want;
    } cases[] = {
        {qmxModeHD1080p50, qmxFormat10BitYUV, 0, qmxDisplayModeSupported},
        {qmxMode4K2160p50, qmxFormat10BitYUV, 0, qmxDisplayModeSupported},
        {qmxMode4K2160p50, qmxFormat10BitRGB, 0, qmxDisplayModeNotSupported},
        {qmxModeHD1080p24, qmxFormat8BitBGRA, qmxSupportedVideoModeDualStream3D, qmxDisplayModeSupported},
        {qmxModeHD1080p50, qmxFormat8BitBGRA, qmxSupportedVideoModeDualStream3D, qmxDisplayModeNotSupported},
        {portavio::fourcc("zzzz"), qmxFormat10BitYUV, 0, qmxDisplayModeNotSupported},
        {qmxModeHD1080p50, portavio::fourcc("zzzz"), 0, qmxDisplayModeNotSupported},
    };
    for (const auto& c : cases) {
        std::uint32_t support = 99;
        // A mode or format that is not supported, or not known at all, is no error: the call still
        // returns S_OK and the answer is in support.
        EXPECT_EQ(input->DoesSupportVideoMode(c.mode, c.pf, c.flags, &support, nullptr), S_OK);
        EXPECT_EQ(support, c.want);
    }
    // Every mode the controller maps switcher modes to is offered, in order.
    com::Ref<IPortavioDisplayModeIterator> it;
    ASSERT_EQ(input->GetDisplayModeIterator(it.put()), S_OK);
    std::vector<std::uint32_t> ids;
    IPortavioDisplayMode* m = nullptr;
    while (it->Next(&m) == S_OK) {
        ids.push_back(m->GetDisplayMode());
        if (m->GetDisplayMode() == qmxModeHD1080i50) {
            EXPECT_EQ(m->GetFieldDominance(), qmxUpperFieldFirst);
            std::int64_t d = 0, s = 0;
            m->GetFrameRate(&d, &s);
            // The rate is given as duration and scale, so 25 fps holds when d * 25 = s, for
            // example 1000 and 25000. The 50 fields a second make 25 frames.
            EXPECT_EQ(d * 25, s);
        }
        m->Release();
    }
    for (const char* code : {"ntsc", "pal ", "hp50", "hp59", "Hi50", "Hi59", "23ps", "24ps", "Hp25", "Hp29", "Hp50",
                             "Hp59", "4k23", "4k24", "4k25", "4k29", "4k50", "4k59"}) {
        // Mode ids are four characters with the first in the top byte: "ntsc" is 0x6E747363. "pal
        // " needs its blank to fill the fourth place.
        std::uint32_t want = (std::uint32_t(code[0]) << 24) | (code[1] << 16) | (code[2] << 8) | code[3];
        EXPECT_NE(std::find(ids.begin(), ids.end(), want), ids.end()) << code;
    }
}

TEST_F(Card, RefusalsAndFailuresWhenAScenarioAsks)
{
    auto input = openInput();
    EXPECT_EQ(input->EnableAudioInput(44100, 32, 16), E_INVALIDARG);
    EXPECT_EQ(input->EnableVideoInput(qmxMode4K2160p50, qmxFormat10BitRGB, 0), E_INVALIDARG);

    // The next two enables fail with this code and the third works, so the failures run out by
    // themselves.
    sim::failVideoEnables(id, 2, E_ACCESSDENIED);
    EXPECT_EQ(input->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, 0), E_ACCESSDENIED);
    EXPECT_EQ(input->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, 0), E_ACCESSDENIED);
    EXPECT_EQ(input->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, 0), S_OK);
    sim::failAudioEnables(id, 1);
    EXPECT_EQ(input->EnableAudioInput(48000, 16, 8), E_FAIL);
    EXPECT_EQ(input->EnableAudioInput(48000, 16, 8), S_OK);

    // The busy state shows up in the device's attribute and also blocks enabling, with the same
    // call that succeeded above.
    sim::setBusyState(id, qmxDeviceCaptureBusy);
    auto attrs = com::Ref<IPortavioAttributes>::adopt(queryInterface<IPortavioAttributes>(device.get()));
    std::int64_t dbst = 0;
    EXPECT_EQ(attrs->GetInt(qmxAttributeDeviceBusyState, &dbst), S_OK);
    EXPECT_EQ(dbst, qmxDeviceCaptureBusy);
    EXPECT_EQ(input->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, 0), E_ACCESSDENIED);

    // After unplugging the objects stay usable but refuse to work.
    sim::unplug(id);
    EXPECT_EQ(input->StartStreams(), E_FAIL);
}

TEST_F(Card, FramesStayValidUntilTheirLastRelease)
{
    sim::CardConfig config;
    // Three buffers for five frames, all held by the consumer: frames 0 to 2 are delivered, while
    // 3 and 4 are dropped and not queued for later.
    config.framePoolLimit = 3;
    auto input = openInput(config);
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    input->EnableVideoInput(qmxModeHD720p50, qmxFormat8BitBGRA, 0);
    input->StartStreams();
    sim::advanceFrames(id, 5);
    sim::waitIdle();
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        ASSERT_EQ(capture->deliveries.size(), 3u); // the other two found no free memory
    }
    EXPECT_EQ(sim::cardStats(id).framesDropped, 2u);
    EXPECT_EQ(sim::cardStats(id).framesAlive, 3);

    // Keep frame 0; release the rest; later frames must not draw into it.
    com::Ref<IPortavioVideoInputFrame> kept;
    std::vector<std::uint8_t> copy;
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        // Copied before the clear, so frame 0 keeps a reference while frames 1 and 2 lose their
        // last.
        kept = capture->deliveries[0].video;
        capture->deliveries.clear();
        // From here no frame outlives its callback, so the two free buffers are enough for ten
        // more frames and the drop count stays at 2.
        capture->keep = false;
    }
    void* bytes = nullptr;
    kept->GetBytes(&bytes);
    // 720 rows of 1280 pixels at 4 bytes, 3686400 bytes in all. The pointer stays valid as long as
    // kept holds the frame.
    copy.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + 1280 * 4 * 720);
    sim::advanceFrames(id, 10);
    sim::waitIdle();
    EXPECT_EQ(std::memcmp(copy.data(), bytes, copy.size()), 0);
    EXPECT_EQ(sim::cardStats(id).framesDropped, 2u);
    EXPECT_LE(sim::cardStats(id).poolBuffers, 3);
    kept.reset();
    EXPECT_EQ(sim::cardStats(id).framesAlive, 0);
}

// A holder that falls a second behind (a recorder on a busy machine) keeps
// every frame, as a card's driver gives each one host memory; once it lets
// them go the card keeps only a few buffers for reuse. A change of size
// frees the buffers of the old one.
TEST_F(Card, AHolderASecondBehindLosesNoFrame)
{
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    ASSERT_EQ(input->EnableVideoInput(qmxModeHD1080i50, qmxFormat8BitYUV, 0), S_OK);
    input->StartStreams();
    // One second of 1080i50, whose 50 fields make 25 frames.
    sim::advanceFrames(id, 25);
    sim::waitIdle();
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        EXPECT_EQ(capture->deliveries.size(), 25u);
        capture->deliveries.clear();
        capture->keep = false;
    }
    EXPECT_EQ(sim::cardStats(id).framesDropped, 0u);
    EXPECT_EQ(sim::cardStats(id).mostFramesAlive, 25);
    EXPECT_EQ(sim::cardStats(id).poolBuffers, sim::CardConfig().framePoolKept);

    input->StopStreams();
    ASSERT_EQ(input->EnableVideoInput(qmxModeHD720p50, qmxFormat8BitYUV, 0), S_OK);
    input->StartStreams();
    sim::advanceFrames(id, 1);
    sim::waitIdle();
    // The one buffer is the new frame's own; any left from 1080i50 would raise the count.
    EXPECT_EQ(sim::cardStats(id).poolBuffers, 1);
    input->StopStreams();
    sim::waitIdle();
    input->SetCallback(nullptr);
}

// A consumer slower than the card flushes what piles up, as a capture
// program does. On the virtual clock the consumer's work takes card time;
// over ten seconds every frame period is either delivered or counted lost,
// and the timecode keeps pace with the clock.
TEST_F(Card, ASlowConsumerLosesFramesButTheTimecodeKeepsRealTime)
{
    sim::setClockMode(sim::ClockMode::Virtual);
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    // Frames are not held, so losses come from the flushes and not from a pool that the test keeps
    // full.
    capture->keep = false;
    const std::chrono::nanoseconds period = std::chrono::milliseconds(40); // 1080p25
    const std::chrono::nanoseconds run = std::chrono::seconds(10);
    // Work per frame, in turn: never a whole number of periods.
    const std::chrono::nanoseconds costs[] = {std::chrono::microseconds(26600), std::chrono::microseconds(94200),
                                              std::chrono::microseconds(143800), std::chrono::microseconds(59000)};
    // Card time passed, moved on by the consumer's work and, between frames,
    // by the test in steps of a millisecond. The two never run at once: the
    // test moves the clock only when the card is idle.
    std::chrono::nanoseconds elapsed{0};
    int turn = 0;
    capture->onFrame = [&] {
        if (elapsed >= run)
            return;
        // Cut to the time left, so the clock stops at exactly ten seconds and period 250 is the
        // last to come due.
        std::chrono::nanoseconds cost = std::min(costs[turn++ % 4], run - elapsed);
        elapsed += cost;
        sim::advanceClock(cost);
        std::uint32_t queued = 0;
        // The second frame comes at 80.6 ms and its 94.2 ms of work end at 174.8 ms, when the
        // periods due at 120 and 160 ms wait: two, so they are flushed. A single waiting frame is
        // kept. There is no flush once the ten seconds are over, so the last period is delivered
        // and its timecode closes the count.
        if (elapsed < run && input->GetAvailableVideoFrameCount(&queued) == S_OK && queued > 1)
            input->FlushStreams();
    };
    input->SetCallback(capture.get());
    ASSERT_EQ(input->EnableVideoInput(qmxModeHD1080p25, qmxFormat10BitYUV, 0), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    while (elapsed < run) {
        std::chrono::nanoseconds step = std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(1), run - elapsed);
        elapsed += step;
        sim::advanceClock(step);
        // On the virtual clock a due period counts as unfinished work, so this returns only after
        // its frame and callback are done. Without it the test and the callback could change
        // elapsed at the same time.
        sim::waitIdle();
    }
    input->StopStreams();

    const std::uint64_t periods = std::uint64_t(run / period); // 250
    auto stats = sim::cardStats(id);
    std::lock_guard<std::mutex> lock(capture->mutex);
    ASSERT_EQ(capture->timecodes.size(), stats.framesDelivered);
    // The four costs add up to 323.6 ms, so the work of only about 124 frames fits into ten
    // seconds and far more than 50 of the 250 have to be lost.
    EXPECT_GT(stats.framesDropped, 50u);
    EXPECT_EQ(stats.framesDelivered + stats.framesDropped, periods);
    // Hours, minutes, seconds and frames are two BCD digits each, from the top byte down, at 25
    // fps. 0x10000924 is 10:00:09:24, or 36009 * 25 + 24 = 900249, which is 249 frames after the
    // start at 900000.
    auto frameNumber = [](std::uint32_t bcd) {
        auto two = [bcd](int shift) { return int((bcd >> (shift + 4)) & 0xF) * 10 + int((bcd >> shift) & 0xF); };
        return ((two(24) * 60 + two(16)) * 60 + two(8)) * 25 + two(0);
    };
    int first = frameNumber(capture->timecodes.front());
    int last = frameNumber(capture->timecodes.back());
    EXPECT_EQ(first, frameNumber(0x10000000));
    // Timecode advance = frames delivered + frames counted lost.
    EXPECT_EQ(std::uint64_t(last - first + 1), stats.framesDelivered + stats.framesDropped);
}

// A card on a machine too busy to take its frames falls behind and catches
// up: while it is stalled no frame comes though its periods pass; then every
// frame it kept comes back to back, each with its own stream time, none lost
// and none twice. A flush while it is behind drops the frames kept so far,
// and the next one still has the stream time of its own period.
TEST_F(Card, AStalledCardCatchesUpWithItsOwnStreamTimes)
{
    sim::setClockMode(sim::ClockMode::Virtual);
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    ASSERT_EQ(input->EnableVideoInput(qmxModeHD1080p25, qmxFormat10BitYUV, 0), S_OK);
    capture->keep = false; // frames held would exhaust the card's pool
    auto streamTimes = [&] {
        std::lock_guard<std::mutex> lock(capture->mutex);
        return capture->streamTimesMs;
    };
    auto run = [](int ms) {
        sim::advanceClock(std::chrono::milliseconds(ms));
        sim::waitIdle();
    };
    ASSERT_EQ(input->StartStreams(), S_OK);
    // Frames come at the end of their periods, at 40, 80, 120, 160 and 200 ms, so there are five,
    // with stream times 0 to 160.
    run(200);
    ASSERT_EQ(streamTimes().size(), 5u);
    sim::stallCard(id, std::chrono::milliseconds(300));
    // The stall lasts to 500 ms and the clock reaches 480, so the periods due from 240 to 480
    // wait: 240 / 40 + 1 = 7.
    run(280);
    EXPECT_EQ(streamTimes().size(), 5u) << "a stalled card delivers nothing";
    std::uint32_t queued = 0;
    ASSERT_EQ(input->GetAvailableVideoFrameCount(&queued), S_OK);
    EXPECT_EQ(queued, 7u) << "the frames it keeps are counted";
    // At 500 ms the stall ends and the seven come at once, making 12 with the five before.
    run(20);
    auto times = streamTimes();
    ASSERT_EQ(times.size(), 12u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], std::int64_t(40 * i));

    sim::stallCard(id, std::chrono::milliseconds(200));
    // The stall lasts to 700 ms and the clock reaches 620, so three periods wait. The flush drops
    // them and leaves 640 as the next due time; the clock then goes to 720, past the end of the
    // stall.
    run(120);
    ASSERT_EQ(input->FlushStreams(), S_OK);
    run(100);
    // 520, 560 and 600 were flushed; 640 to 720 come once the stall is over.
    times = streamTimes();
    ASSERT_EQ(times.size(), 15u) << "the frames kept before the flush are gone";
    // Stream time is the start of a period, 40 ms before its frame is due: the frame due at 640 ms
    // is number 15 and reads 600.
    EXPECT_EQ(times[12], 40 * 15);
    EXPECT_EQ(times.back(), 40 * 17);
    EXPECT_EQ(sim::cardStats(id).framesDropped, 3u);
    input->StopStreams();
    sim::waitIdle();
    input->SetCallback(nullptr);

    // The control pipe's words for it.
    EXPECT_TRUE(sim::runControlCommand("stall card 40"));
    // The number must be present, not negative and followed by nothing else.
    for (const char* wrong : {"stall card", "stall card ", "stall card x", "stall card -5", "stall card 4x"})
        EXPECT_FALSE(sim::runControlCommand(wrong)) << wrong;
    sim::unplug(id);
    EXPECT_FALSE(sim::runControlCommand("stall card 40")) << "no card to stall";
}

TEST_F(Card, FormatChangeAndSignalLossAreReported)
{
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    input->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, qmxVideoInputEnableFormatDetection);
    input->StartStreams();
    // The signal changes while the card is still enabled for 1080p50, so the next period brings
    // one change report and still a picture, marked as having no input.
    sim::changeSignal(id, qmxModeHD1080i50);
    sim::advanceFrames(id, 1);
    sim::waitIdle();
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        ASSERT_EQ(capture->changes.size(), 1u);
        EXPECT_EQ(capture->changes[0].mode, qmxModeHD1080i50);
        // Going from progressive to interlaced changes both the mode and the field order, so both
        // bits are set.
        EXPECT_EQ(capture->changes[0].events, qmxVideoInputDisplayModeChanged | qmxVideoInputFieldDominanceChanged);
        EXPECT_EQ(capture->changes[0].flags, qmxDetectedVideoInputYCbCr422);
        ASSERT_EQ(capture->deliveries.size(), 1u);
        EXPECT_NE(capture->deliveries[0].video->GetFlags() & qmxFrameHasNoInputSource, 0u);
        // Cleared so that the two frames counted at the end are those made after enabling again.
        capture->deliveries.clear();
    }
    // Re-enabled in the new mode the signal is back; then it is lost.
    input->EnableVideoInput(qmxModeHD1080i50, qmxFormat10BitYUV, qmxVideoInputEnableFormatDetection);
    sim::advanceFrames(id, 1);
    sim::waitIdle();
    sim::setSignalPresent(id, false);
    sim::setDeviceAvailable(id, false);
    sim::advanceFrames(id, 1);
    sim::waitIdle();
    std::lock_guard<std::mutex> lock(capture->mutex);
    ASSERT_EQ(capture->deliveries.size(), 2u);
    EXPECT_EQ(capture->deliveries[0].video->GetFlags(), 0u);
    EXPECT_EQ(capture->deliveries[1].video->GetFlags(), qmxFrameHasNoInputSource | qmxFrameDeviceUnavailable);
    IPortavioTimecode* tc = nullptr;
    EXPECT_LT(capture->deliveries[1].video->GetTimecode(qmxTimecodeRP188Any, &tc), 0);
}

// The control pipe takes the card's signal away and brings it back: the
// pictures in between say they have no input source, those after do not.
TEST_F(Card, TheControlPipeLosesAndRegainsTheSignal)
{
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    input->EnableVideoInput(qmxModeHD1080i50, qmxFormat8BitYUV, qmxVideoInputEnableFormatDetection);
    input->StartStreams();
    auto frameAfter = [&](const char* command) {
        EXPECT_TRUE(sim::runControlCommand(command)) << command;
        sim::advanceFrames(id, 1);
        sim::waitIdle();
        std::lock_guard<std::mutex> lock(capture->mutex);
        // All bits set stands for no frame at all, so a missing picture cannot pass for one with
        // clear flags.
        return capture->deliveries.empty() ? ~0u : capture->deliveries.back().video->GetFlags();
    };
    EXPECT_EQ(frameAfter("lose format card"), qmxFrameHasNoInputSource);
    EXPECT_EQ(frameAfter("regain format card"), 0u);
    input->StopStreams();
    sim::waitIdle();
    input->SetCallback(nullptr);
    sim::unplug(id);
    EXPECT_FALSE(sim::runControlCommand("lose format card")) << "no card to act on";
}

// The control pipe mutes the card: its frames come without audio packets,
// and with them again once unmuted.
TEST_F(Card, TheControlPipeMutesAndUnmutesTheAudio)
{
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    input->EnableVideoInput(qmxModeHD1080p25, qmxFormat10BitYUV, 0);
    input->EnableAudioInput(48000, 16, 8);
    input->StartStreams();
    auto packetAfter = [&](const char* command) {
        EXPECT_TRUE(sim::runControlCommand(command)) << command;
        sim::advanceFrames(id, 1);
        sim::waitIdle();
        std::lock_guard<std::mutex> lock(capture->mutex);
        EXPECT_FALSE(capture->deliveries.empty());
        EXPECT_TRUE(capture->deliveries.empty() || capture->deliveries.back().video) << command;
        // -1 stands for a picture without a packet; otherwise the result is the packet's length,
        // 48000 / 25 = 1920 once unmuted.
        return capture->deliveries.empty() || !capture->deliveries.back().audio
                   ? -1
                   : capture->deliveries.back().audio->GetSampleFrameCount();
    };
    EXPECT_EQ(packetAfter("mute card"), -1);
    EXPECT_EQ(packetAfter("unmute card"), 1920);
    input->StopStreams();
    sim::waitIdle();
    input->SetCallback(nullptr);
    sim::unplug(id);
    EXPECT_FALSE(sim::runControlCommand("mute card")) << "no card to act on";
}

TEST_F(Card, StopAndDisableFromInsideTheCallback)
{
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    capture->keep = false;
    // A raw pointer, so the hook inside the callback object holds no reference to the input and
    // the two cannot keep each other alive.
    IPortavioInput* raw = input.get();
    capture->onFrame = [raw] {
        raw->StopStreams();
        raw->DisableAudioInput();
        raw->DisableVideoInput();
        // Detaches the very object whose hook is running; the test's own reference in capture
        // keeps it alive until the call returns.
        raw->SetCallback(nullptr);
    };
    input->SetCallback(capture.get());
    input->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, 0);
    input->EnableAudioInput(48000, 32, 16);
    input->StartStreams();
    // Five frames are asked for, but the callback of the first stops the streams, so the other
    // four must not arrive.
    sim::advanceFrames(id, 5);
    sim::waitIdle();
    std::lock_guard<std::mutex> lock(capture->mutex);
    EXPECT_EQ(capture->calls, 1);
}

TEST_F(Card, AudioAheadAndDualStreamFrames)
{
    auto input = openInput();
    auto capture = com::Ref<Capture>::adopt(new Capture());
    input->SetCallback(capture.get());
    // The packet now comes in a call of its own before the picture, so one frame period gives two
    // deliveries.
    sim::setAudioAhead(id, true);
    ASSERT_EQ(input->EnableVideoInput(qmxModeHD1080p24, qmxFormat8BitYUV, qmxVideoInputDualStream3D), S_OK);
    input->EnableAudioInput(48000, 16, 2);
    input->StartStreams();
    sim::advanceFrames(id, 1);
    sim::waitIdle();
    std::lock_guard<std::mutex> lock(capture->mutex);
    ASSERT_EQ(capture->deliveries.size(), 2u);
    EXPECT_FALSE(capture->deliveries[0].video);
    // 48000 / 24 = 2000 sample frames, a whole frame period of sound.
    EXPECT_EQ(capture->deliveries[0].audio->GetSampleFrameCount(), 2000);
    EXPECT_FALSE(capture->deliveries[1].audio);
    auto ext = com::Ref<IPortavioVideoFrame3DExtensions>::adopt(
        queryInterface<IPortavioVideoFrame3DExtensions>(capture->deliveries[1].video.get()));
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->Get3DPackingFormat(), qmxVideo3DPackingLeftOnly);
    IPortavioVideoFrame* right = nullptr;
    // The delivered frame is the left eye; the right one is fetched as a separate frame with a
    // reference that the test must give back.
    ASSERT_EQ(ext->GetFrameForRightEye(&right), S_OK);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->GetWidth(), 1920);
    right->Release();
}

} // namespace

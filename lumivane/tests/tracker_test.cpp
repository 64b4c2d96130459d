// Error trackers (window lengths, flagged runs, starts and ends, area
// fractions) and the counting kernels against a plain reference.
#include "ErrorTracker.h"

#include "com/fourcc.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace boost::posix_time;

namespace {
const ptime kBase = time_from_string("2024-05-06 14:03:07.000");

// Frame n lies n * 40 ms after kBase, which is 25 fps. The timecode just counts up from a fixed
// start, one per frame, with no carry into seconds.
FrameStamp stampAt(int frame)
{
    FrameStamp s;
    s.time = kBase + milliseconds(40 * frame);
    s.timecode = 0x10000000u + std::uint32_t(frame);
    s.videoMode = com::fourcc("Hp25");
    return s;
}
} // namespace

TEST(ErrorTracker, WindowLengths)
{
    struct Case { float duration; double frame; std::uint32_t window; };
    // The window is duration / frame with the fraction dropped: 0.25 / 0.04 is 6.25 and gives 6,
    // 0.25 / 0.02 is 12.5 and gives 12. A duration of zero still gives a window of one frame.
    for (Case c : {Case{0.25f, 0.04, 6}, {0.25f, 1001.0 / 30000, 7}, {0.25f, 0.02, 12}, {3.0f, 0.04, 75},
                   {0.0f, 0.04, 1}}) {
        ErrorProfile p = ErrorProfile::makeBuiltIn();
        p.luma.minimumDuration = c.duration;
        ErrorTracker t(kLumaOver, &p);
        t.setFrameDuration(c.frame);
        t.configure();
        EXPECT_EQ(t.windowLength(), c.window) << c.duration << " @ " << c.frame;
        // The float literal matters: 0.8f widened to double is further from 0.8 than
        // EXPECT_DOUBLE_EQ tolerates.
        EXPECT_DOUBLE_EQ(t.threshold(), 0.8f);
    }
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    ErrorTracker loss(kVideoSignalLoss, &p);
    loss.configure();
    EXPECT_EQ(loss.windowLength(), 1u);
    EXPECT_DOUBLE_EQ(loss.threshold(), 0.001);
    EXPECT_FALSE(loss.usingFilter());
}

// Built-in profile at 25 fps: 5 of the last 6 frames flagged make an error.
TEST(ErrorTracker, FlaggedRunsAgainstTheWindow)
{
    struct Case { int flaggedRun; bool error; };
    // The share is taken of the whole window, not of the samples held so far: four flagged frames
    // out of four are 4 / 6 = 0.67, below the threshold of 0.8, while five are 5 / 6 = 0.83.
    for (Case c : {Case{4, false}, {5, true}, {12, true}}) {
        ErrorProfile p = ErrorProfile::makeBuiltIn();
        ErrorTracker t(kLumaOver, &p);
        t.configure();
        bool sawError = false;
        for (int f = 0; f < c.flaggedRun; ++f) {
            t.addSample(stampAt(f), true, 240 + f);
            sawError |= t.isInError();
        }
        EXPECT_EQ(sawError, c.error) << c.flaggedRun;
    }
}

TEST(ErrorTracker, ErrorEndsAtTheFirstCleanFrameWithItsExtreme)
{
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    ErrorTracker t(kLumaUnder, &p);
    t.configure();
    int f = 0;
    // Frame 3 has the value 7 and the others 12, so the first value and the extreme can be told
    // apart in the two alerts.
    for (; f < 8; ++f)
        t.addSample(stampAt(f), true, std::uint32_t(12 - (f == 3 ? 5 : 0)));
    ASSERT_TRUE(t.isInError());
    ErrorAlert start = t.makeStartAlert();
    EXPECT_FALSE(start.ended);
    // The fifth flagged frame, frame 4, is what fills the share, but the alert is dated back to
    // the first flagged one. Its value is also that of frame 0, although the 7 of frame 3 has been
    // seen by now.
    EXPECT_EQ(start.startTime, stampAt(0).time);
    EXPECT_EQ(start.value, 12u);
    EXPECT_EQ(start.endTimecode, 0xFFFFFFFFu);
    EXPECT_TRUE(start.endTime.is_not_a_date_time());
    // Clean frames until fewer than 5 of 6 are flagged: that happens on the
    // second clean frame; the end is the first clean one.
    t.addSample(stampAt(f++), false, 20);
    EXPECT_TRUE(t.isInError());
    t.addSample(stampAt(f++), false, 20);
    EXPECT_FALSE(t.isInError());
    ErrorAlert end = t.makeEndAlert();
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.id, start.id);
    EXPECT_EQ(end.endTime, stampAt(8).time);
    EXPECT_EQ(end.endTimecode, stampAt(8).timecode);
    // From frame 0 to frame 8, the first clean one: 8 * 0.04 s.
    EXPECT_DOUBLE_EQ(end.duration, 0.32);
    EXPECT_EQ(end.value, 7u); // the minimum of the flagged frames
    // Once the end alert is made the window is empty, so the flagged frames of this error cannot
    // count towards another.
    EXPECT_EQ(t.samplesHeld(), 0u);
    EXPECT_EQ(t.flaggedCount(), 0u);
}

TEST(ErrorTracker, StartTimeSurvivesALoneFlaggedFrame)
{
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    ErrorTracker t(kRedOver, &p);
    t.configure();
    t.addSample(stampAt(0), true, 800);
    // These clean frames push frame 0 out of the six-frame window long before the run at the end.
    // The remembered start does not leave with it: the alert is dated 15000 * 40 ms, ten minutes,
    // before the run, and carries the 800 of frame 0.
    for (int f = 1; f < 15000; ++f)
        t.addSample(stampAt(f), false, 0);
    for (int f = 15000; f < 15005; ++f)
        t.addSample(stampAt(f), true, 790);
    ASSERT_TRUE(t.isInError());
    ErrorAlert a = t.makeStartAlert();
    EXPECT_EQ(a.startTime, stampAt(0).time);
    EXPECT_EQ(a.value, 800u);
}

TEST(ErrorTracker, ShorterWindowTakesEffectAtOnce)
{
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    p.audioSilence.enabled = true;
    ErrorTracker t(kAudioSilence1, &p);
    t.configure();
    ASSERT_EQ(t.windowLength(), 75u);
    // Frames 0 to 69 are flagged and the last five are clean, so the result depends on which end
    // of the window is cut.
    for (int f = 0; f < 75; ++f)
        t.addSample(stampAt(f), f < 70, 10);
    // The tracker was given a pointer to p, so configure() picks up the edited profile. 0.2 / 0.04
    // makes five frames, and the newest five, 70 to 74, are kept; all are clean.
    p.audioSilence.minimumDuration = 0.2f;
    t.configure();
    EXPECT_EQ(t.windowLength(), 5u);
    EXPECT_EQ(t.samplesHeld(), 5u);
    EXPECT_EQ(t.flaggedCount(), 0u);
    EXPECT_FALSE(t.isInError());
}

TEST(ErrorTracker, AreaFractionIsStrict)
{
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    struct Case { ErrorType type; std::uint32_t count, total; bool flagged; };
    // Luma is flagged by a single pixel of a 1920 x 1080 frame but not by none. Red needs more
    // than one percent: 100 of 10000 is exactly 0.01 and passes, 101 is flagged.
    for (Case c : {Case{kLumaOver, 1, 2073600, true}, {kRedOver, 1, 2073600, false}, {kRedOver, 100, 10000, false},
                   {kRedOver, 101, 10000, true}, {kLumaOver, 0, 100, false}}) {
        ErrorTracker t(c.type, &p);
        t.configure();
        t.addPixelCounts(true, stampAt(0), c.total, {c.count, 243});
        EXPECT_EQ(t.flaggedCount(), c.flagged ? 1u : 0u) << c.type << " " << c.count;
        // With false as the first argument even counts beyond the limit leave nothing flagged.
        ErrorTracker off(c.type, &p);
        off.addPixelCounts(false, stampAt(0), c.total, {c.count, 243});
        EXPECT_EQ(off.flaggedCount(), 0u);
    }
}

TEST(ErrorTracker, SecondsBetweenDropsSubMilliseconds)
{
    // 400999 microseconds are cut to 400 ms, not rounded to 401. An invalid time on either side
    // would make the difference meaningless; with an invalid start the result is 0.
    EXPECT_DOUBLE_EQ(ErrorTracker::secondsBetween(kBase, kBase + microseconds(400999)), 0.4);
    EXPECT_EQ(ErrorTracker::secondsBetween(ptime(not_a_date_time), kBase), 0);
}

// ---- kernels against a plain reference

namespace {
// out[0] holds the samples below lo and the minimum, out[1] those above hi and the maximum. The
// extremes run over all samples, not just those outside the limits. Callers name T explicitly,
// since a lambda passed as get cannot have it deduced.
template <class T> void reference(const T* v, std::uint32_t n, std::uint32_t lo, std::uint32_t hi, std::uint32_t minStart,
                                  PixelCount out[2], std::uint32_t (*get)(T))
{
    out[0] = {0, minStart};
    out[1] = {0, 0};
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t x = get(v[i]);
        out[0].count += x < lo;
        out[1].count += x > hi;
        out[0].extreme = std::min(out[0].extreme, x);
        out[1].extreme = std::max(out[1].extreme, x);
    }
}
} // namespace

TEST(Kernels, MatchReferenceOnRandomPlanes)
{
    std::mt19937 rng(7);
    // The lengths sit on and beside multiples of 16 and 32, where a vector loop hands over to its
    // tail. With 0 the result is just the starting values.
    for (std::uint32_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u, 4099u}) {
        std::vector<std::uint32_t> rgb(n);
        std::vector<std::uint8_t> luma(n);
        std::vector<std::uint16_t> chroma(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Each field lies in 128 to 639, at bits 22, 12 and 2. The two lowest bits are set, so
            // a kernel that let them into a field would give wrong figures.
            rgb[i] = (std::uint32_t(128 + rng() % 512) << 22) | (std::uint32_t(128 + rng() % 512) << 12) |
                     (std::uint32_t(128 + rng() % 512) << 2) | 3u;
            luma[i] = std::uint8_t(rng());
            chroma[i] = std::uint16_t(rng() % 256);
        }
        PixelCount got[6], want[2];
        countRgbErrors(243, 524, rgb.data(), n, got);
        for (int c = 0; c < 3; ++c) {
            // Shifts of 22, 12 and 2 for c = 0, 1, 2; got holds the under and over results of
            // component c at 2c and 2c + 1.
            int shift = 22 - 10 * c;
            std::vector<std::uint32_t> comp(n);
            for (std::uint32_t i = 0; i < n; ++i)
                comp[i] = (rgb[i] >> shift) & 0x3FF;
            // The minimum starts at 0x7FFF here and for chroma but at 255 for luma. An empty plane
            // returns that start, so it has to agree with the kernel's own.
            reference<std::uint32_t>(comp.data(), n, 243, 524, 0x7FFF, want, [](std::uint32_t x) { return x; });
            EXPECT_EQ(got[2 * c].count, want[0].count) << n;
            EXPECT_EQ(got[2 * c].extreme, want[0].extreme) << n;
            EXPECT_EQ(got[2 * c + 1].count, want[1].count) << n;
            EXPECT_EQ(got[2 * c + 1].extreme, want[1].extreme) << n;
        }
        PixelCount gotL[2];
        countLumaErrors(14, 242, luma.data(), n, gotL);
        reference<std::uint8_t>(luma.data(), n, 14, 242, 255, want, [](std::uint8_t x) { return std::uint32_t(x); });
        EXPECT_EQ(gotL[0].count, want[0].count);
        EXPECT_EQ(gotL[0].extreme, want[0].extreme);
        EXPECT_EQ(gotL[1].count, want[1].count);
        EXPECT_EQ(gotL[1].extreme, want[1].extreme);
        PixelCount gotC[2];
        countChromaErrors(5, 251, chroma.data(), n, gotC);
        reference<std::uint16_t>(chroma.data(), n, 5, 251, 0x7FFF, want,
                                 [](std::uint16_t x) { return std::uint32_t(x); });
        EXPECT_EQ(gotC[0].count, want[0].count);
        EXPECT_EQ(gotC[0].extreme, want[0].extreme);
        EXPECT_EQ(gotC[1].count, want[1].count);
        EXPECT_EQ(gotC[1].extreme, want[1].extreme);
    }
}

TEST(Kernels, CompareStrictlyAndCountLargePlanes)
{
    // 1080p of luma all at the limits: nothing beyond them; one above.
    std::vector<std::uint8_t> luma(1920 * 1080, 242);
    std::fill(luma.begin(), luma.begin() + 1000, 14);
    PixelCount out[2];
    countLumaErrors(14, 242, luma.data(), std::uint32_t(luma.size()), out);
    EXPECT_EQ(out[0].count, 0u);
    EXPECT_EQ(out[1].count, 0u);
    // Index 123457 is past the 1000 samples set to 14, so this raises a 242 by one, just over the
    // limit.
    luma[123457] = 243;
    countLumaErrors(14, 242, luma.data(), std::uint32_t(luma.size()), out);
    EXPECT_EQ(out[1].count, 1u);
    EXPECT_EQ(out[1].extreme, 243u);
    // Every sample beyond: counts past byte and word range.
    std::fill(luma.begin(), luma.end(), 255);
    countLumaErrors(14, 242, luma.data(), std::uint32_t(luma.size()), out);
    EXPECT_EQ(out[1].count, 1920u * 1080u);
    std::vector<std::uint16_t> chroma(1920 * 1080, 0);
    countChromaErrors(5, 251, chroma.data(), std::uint32_t(chroma.size()), out);
    EXPECT_EQ(out[0].count, 1920u * 1080u);
    EXPECT_EQ(out[0].extreme, 0u);
}

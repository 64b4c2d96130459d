// The VU meter's filter against its known response.
#include "VUMeter.h"

#include <gtest/gtest.h>

#include <cmath>

// A 1 kHz sine of full amplitude fed from silence: the filter overshoots to
// about 34,100 near 0.4 s and settles at about 32,718.
TEST(VUMeter, SineVector)
{
    VUMeter<short> meter;
    int peak = 0, peakAt = 0, at1s = 0, at2s = 0;
    for (int n = 1; n <= 96000; ++n) {
        meter.processSample(short(std::lround(32767 * std::sin(2 * M_PI * 1000.0 * (n - 1) / 48000.0))));
        int level = meter.level();
        if (level > peak) {
            peak = level;
            peakAt = n;
        }
        if (n == 48000)
            at1s = level;
        if (n == 96000)
            at2s = level;
    }
    EXPECT_NEAR(peak, 34130, 60);
    EXPECT_NEAR(peakAt / 48000.0, 0.39, 0.02);
    EXPECT_NEAR(at1s, 32718, 20);
    EXPECT_NEAR(at2s, 32718, 20);
}

TEST(VUMeter, RectifiesAndTakesMinimumSample)
{
    VUMeter<short> a, b;
    for (int i = 0; i < 48000; ++i) {
        a.processSample(-32768);
        b.processSample(i % 2 ? 1000 : -1000);
    }
    EXPECT_NEAR(a.level(), int(32768 * M_PI / 2), 40);
    EXPECT_NEAR(b.level(), int(1000 * M_PI / 2), 3);
    EXPECT_EQ(a.heldValue(), 0);
    EXPECT_FALSE(a.heldFlag());
    EXPECT_THROW(a.reset(), std::logic_error);
}

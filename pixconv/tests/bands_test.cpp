// Frames converted in row bands on the pool against one call of the routine.
#include "TestFrames.h"

#include "pixconv/FrameBands.h"
#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace pixconv;
using namespace pixconv::test;

namespace {

struct Frame {
    PixelFormatCode src, dst;
    std::uint32_t width;
    std::int32_t height;
    std::int32_t srcPad, dstPad;
    bool bottomUp;
};

// Converts with `banded` or one plain call; returns the destination buffer.
Bytes run(const Frame& f, const Bytes& source, bool banded)
{
    const PixelConvertFn fn = selectPixelConverter(f.src, f.dst, kMatrixRec709);
    const std::int32_t srcRow = std::int32_t(sourceBytesRead(f.src, f.width)) + f.srcPad;
    const std::int32_t dstRow = std::int32_t(destinationBytesWritten(f.dst, f.width)) + f.dstPad;
    Bytes out(std::size_t(dstRow) * std::size_t(f.height), 0xCD);
    const std::uint8_t* s = source.data();
    std::uint8_t* d = out.data();
    std::int32_t sStep = srcRow, dStep = dstRow;
    if (f.bottomUp) {
        s += std::size_t(srcRow) * std::size_t(f.height - 1);
        d += std::size_t(dstRow) * std::size_t(f.height - 1);
        sStep = -srcRow, dStep = -dstRow;
    }
    if (banded)
        convertInBands(fn, f.dst, f.width, f.height, d, dStep, s, sStep);
    else
        fn(f.width, f.height, d, dStep, s, sStep);
    return out;
}

Bytes sourceFor(const Frame& f, std::uint32_t seed)
{
    const std::size_t row = sourceBytesRead(f.src, f.width) + std::size_t(f.srcPad);
    return randomBytes(row * std::size_t(f.height), seed);
}

const Frame kFrames[] = {
    {kFormat2vuy, kFormatBgra, 1920, 1080, 0, 0, false},
    {kFormatV210, kFormatBgra, 1920, 1080, 128 - 5120 % 128, 16, true},
    {kFormatBgra, kFormatV210, 3840, 541, 0, 0, false},
    {kFormatR12B, kFormat2vuy, 1283, 1001, 4, 2, true},
    // Too small to split: one call.
    {kFormat2vuy, kFormatBgra, 64, 3, 0, 0, false},
};

} // namespace

TEST(FrameBands, EqualOneCallWhateverTheSplit)
{
    EXPECT_GE(frameBandThreads(), 1u);
    EXPECT_LE(frameBandThreads(), 4u);
    std::uint32_t seed = 11;
    for (const Frame& f : kFrames) {
        SCOPED_TRACE(std::string(pixelFormatName(f.src)) + " to " + pixelFormatName(f.dst) + " " +
                     std::to_string(f.width) + "x" + std::to_string(f.height) + (f.bottomUp ? " bottom-up" : ""));
        const Bytes source = sourceFor(f, ++seed);
        EXPECT_EQ(run(f, source, true), run(f, source, false));
    }
}

TEST(FrameBands, RowsThatOverlapAreWrittenInOrder)
{
    // A zero row step writes every row onto the first: the last row must win,
    // as it does in one call.
    const std::uint32_t width = 1920;
    const std::int32_t height = 1080;
    const Bytes source = randomBytes(2 * std::size_t(width) * height, 5);
    const PixelConvertFn fn = selectPixelConverter(kFormat2vuy, kFormatBgra, kMatrixRec709);
    Bytes banded(4 * width), single(4 * width);
    convertInBands(fn, kFormatBgra, width, height, banded.data(), 0, source.data(), std::int32_t(2 * width));
    fn(width, height, single.data(), 0, source.data(), std::int32_t(2 * width));
    EXPECT_EQ(banded, single);
}

TEST(FrameBands, ManyCallersAtOnceEachGetTheirOwnFrame)
{
    const Frame f = kFrames[0];
    std::vector<Bytes> sources, want;
    for (std::uint32_t i = 0; i < 6; ++i) {
        sources.push_back(sourceFor(f, 100 + i));
        want.push_back(run(f, sources.back(), false));
    }
    std::vector<int> wrong(sources.size(), 0);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < sources.size(); ++c)
        callers.emplace_back([&, c] {
            for (int k = 0; k < 8; ++k)
                if (run(f, sources[c], true) != want[c])
                    ++wrong[c];
        });
    for (std::thread& t : callers)
        t.join();
    for (std::size_t c = 0; c < sources.size(); ++c)
        EXPECT_EQ(wrong[c], 0) << "caller " << c;
}

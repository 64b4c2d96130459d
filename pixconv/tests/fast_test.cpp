// The fast kernels against the exact routines: byte for byte at every width
// that exercises a block, a tail or a dedicated frame width, at each
// instruction-set level this processor runs; frames split in row bands over
// threads; and no heap allocation inside a routine.
#include "TestFrames.h"

#include "fast/FastKernels.h"
#include "pixconv/ExactConvert.h"
#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <thread>

using namespace pixconv;
using namespace pixconv::test;
using pixconv::detail::SimdLevel;

// Heap allocations made while gCountAllocations is set.
namespace {
std::atomic<bool> gCountAllocations{false};
std::atomic<int> gAllocations{0};
void countAllocation()
{
    if (gCountAllocations.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Under a sanitizer the allocator is the sanitizer's (with Clang linked in
// statically, so operator new cannot be replaced): count through its hook.
#ifdef PIXCONV_TEST_SANITIZED
// Called by the sanitizer's allocator for every allocation, on any thread.
extern "C" void __sanitizer_malloc_hook(const volatile void*, std::size_t) { countAllocation(); }
#else
namespace {
void* countedAlloc(std::size_t n)
{
    countAllocation();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

struct Fast {
    PixelFormatCode src, dst;
    std::int32_t flag;
    SimdLevel level;
    PixelConvertFn fn;
    std::string name;
};

// Every offered triple with a frame-rate kernel, at every level this
// processor runs (a kernel a wider level borrows from a narrower one once).
std::vector<Fast> fastRoutines()
{
    std::vector<Fast> out;
    for (SimdLevel level : availableLevels()) {
        for (PixelFormatCode s : kAllPixelFormats)
            for (PixelFormatCode d : kAllPixelFormats)
                for (std::int32_t f : {0, 1}) {
                    const PairOffer offer = pixelPairOffer(s, d);
                    if (offer == PairOffer::None || (offer == PairOffer::AnyMatrix && f == 1))
                        continue;
                    const int matrix = offer == PairOffer::MatrixDependent ? f : 0;
                    if (!detail::frameRateKernel(s, d, matrix, level))
                        continue;
                    if (PixelConvertFn fn = distinctKernelAt(s, d, f, level))
                        out.push_back({s, d, f, level, fn,
                                       pixelConverterName(s, d, f) + " " + detail::simdLevelName(level)});
                }
    }
    return out;
}

std::vector<std::uint32_t> testWidths()
{
    std::vector<std::uint32_t> w;
    for (std::uint32_t i = 1; i <= 200; ++i)
        w.push_back(i);
    // Four 'v210' blocks a step at the widest level: one and two such steps
    // with and without the look-ahead pixel after them.
    for (std::uint32_t i : {383u, 384u, 385u, 386u, 575u, 576u, 577u, 720u, 1280u, 1281u, 1284u, 1920u, 2048u, 2049u,
                            4095u, 4096u})
        w.push_back(i);
    return w;
}

// Random bytes, every other seed pushed to the extremes so that clamps and
// saturations are reached.
Bytes sourceBytes(std::size_t n, std::uint32_t seed)
{
    Bytes b = randomBytes(n, seed);
    if (seed & 1)
        for (std::size_t i = 0; i < n; ++i)
            if (b[i] % 3 == 0)
                b[i] = (b[i] & 8) ? 0xFF : 0x00;
    return b;
}

// Converts `rows` rows with the given routine, source and destination
// placed at the given misalignments with padding between rows.
Bytes convertWith(PixelConvertFn fn, PixelFormatCode src, PixelFormatCode dst, std::uint32_t width,
                  std::int32_t rows, const Bytes& source, std::size_t misalign, std::size_t pad)
{
    const std::size_t read = sourceBytesRead(src, width), written = destinationBytesWritten(dst, width);
    const std::size_t srcStride = read + pad, dstStride = written + pad;
    Bytes in(misalign + srcStride * std::size_t(rows)), out(misalign + dstStride * std::size_t(rows), 0xCD);
    for (std::int32_t r = 0; r < rows; ++r)
        std::memcpy(in.data() + misalign + r * srcStride, source.data() + r * read, read);
    fn(width, rows, out.data() + misalign, std::int32_t(dstStride), in.data() + misalign, std::int32_t(srcStride));
    Bytes packed;
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = out.data() + misalign + r * dstStride;
        packed.insert(packed.end(), row, row + written);
    }
    return packed;
}

}  // namespace

TEST(Fast, KernelsCoverTheFrameRatePairs)
{
    // Per level: '2vuy' to 4 RGB formats, 'v210' to 3 RGB and 7 10-bit RGB
    // formats, 'ay10' to 'BGRA', 'BGRA'/'BGRX' to 'ay10', 3 RGB formats to
    // '2vuy' and 'v210' (each for both matrices), and the three 4:2:2 repacks.
    // Every level serves them all, wider levels with their own kernels or the
    // narrower ones'.
    for (SimdLevel level : availableLevels()) {
        int served = 0;
        for (PixelFormatCode s : kAllPixelFormats)
            for (PixelFormatCode d : kAllPixelFormats)
                for (int matrix : {0, 1})
                    if (detail::frameRateKernel(s, d, matrix, level) &&
                        (matrix == 0 || pixelPairOffer(s, d) == PairOffer::MatrixDependent))
                        ++served;
        EXPECT_EQ(served, 2 * (4 + 10 + 1 + 2 + 6) + 3) << detail::simdLevelName(level);
    }
    if (detail::simdLevelAvailable(SimdLevel::Avx2)) {
        for (const Fast& f : fastRoutines()) {
            if (f.level == SimdLevel::Sse2) {
                EXPECT_TRUE(distinctKernelAt(f.src, f.dst, f.flag, SimdLevel::Avx2)) << f.name;
            }
        }
    }
    for (auto [s, d, f] : {std::tuple{kFormat2vuy, kFormatBgra, 1}, {kFormatV210, kFormatBgra, 0},
                           {kFormatV210, kFormatR10b, 1}, {kFormatBgra, kFormatV210, 1},
                           {kFormatBgra, kFormat2vuy, 0}, {kFormatAy10, kFormatBgra, 0},
                           {kFormatBgrx, kFormatAy10, 1}}) {
        EXPECT_NE(selectPixelConverter(s, d, f), exactPixelConverter(s, d, f))
            << pixelConverterName(s, d, f) << " is served by its exact routine";
    }
}

TEST(Fast, EqualsTheExactRoutineAtEveryWidth)
{
    const std::vector<Fast> routines = fastRoutines();
    ASSERT_FALSE(routines.empty());
    for (const Fast& f : routines) {
        SCOPED_TRACE(f.name);
        const PixelConvertFn exact = exactPixelConverter(f.src, f.dst, f.flag);
        ASSERT_NE(exact, nullptr);
        for (std::uint32_t width : testWidths()) {
            // Narrow rows are cheap: try more seeds there.
            const int seeds = width <= 64 ? 4 : 2;
            for (int k = 0; k < seeds; ++k) {
                const std::uint32_t seed = width * 7919u + std::uint32_t(k) * 104729u + f.src + f.dst * 3u;
                const std::int32_t rows = 2;
                const Bytes source = sourceBytes(sourceBytesRead(f.src, width) * rows, seed);
                const Bytes want = convertWith(exact, f.src, f.dst, width, rows, source, 0, 0);
                const Bytes got = convertWith(f.fn, f.src, f.dst, width, rows, source, 1 + seed % 15, seed % 7);
                if (want != got) {
                    std::size_t i = 0;
                    while (want[i] == got[i])
                        ++i;
                    FAIL() << "width " << width << " seed " << seed << ": first difference at byte " << i
                           << " of " << want.size() << " (row bytes " << destinationBytesWritten(f.dst, width)
                           << "): exact " << int(want[i]) << ", fast " << int(got[i]);
                }
            }
        }
    }
}

// 'ay10' carries three 10-bit fields and two spare bits that readers
// ignore; its 8-bit sources carry an alpha of their own. The random frames
// reach most codes; these frames reach every one: each field of 'ay10' walks
// all 1024 codes (spare bits set on odd rows), and the 8-bit sources walk all
// 256 alphas beside ramps and channel extremes.
TEST(Fast, Ay10EveryCodeEqualsTheExactRoutine)
{
    const std::uint32_t width = 1024 + 5;
    const std::int32_t rows = 4;
    int checked = 0;
    for (const Fast& f : fastRoutines()) {
        const bool fromAy10 = f.src == kFormatAy10;
        if (!fromAy10 && !(f.dst == kFormatAy10 && (f.src == kFormatBgra || f.src == kFormatBgrx)))
            continue;
        SCOPED_TRACE(f.name);
        Bytes source(sourceBytesRead(f.src, width) * rows);
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::uint32_t i = 0; i < width; ++i) {
                std::uint8_t* p = source.data() + (std::size_t(r) * width + i) * 4;
                if (fromAy10) {
                    const std::uint32_t a = i & 1023, c = (3 * i + 577 * r) & 1023, y = (5 * i + 331 * r) & 1023;
                    const std::uint32_t w = (r & 1 ? 0xC0000000u : 0u) | (a << 20) | (c << 10) | y;
                    p[0] = std::uint8_t(w >> 24), p[1] = std::uint8_t(w >> 16), p[2] = std::uint8_t(w >> 8);
                    p[3] = std::uint8_t(w);
                } else if (r < 2) {
                    p[0] = std::uint8_t(7 * i + 50 * r), p[1] = std::uint8_t(11 * i + 90 * r);
                    p[2] = std::uint8_t(13 * i + 130 * r), p[3] = std::uint8_t(i);
                } else {
                    p[0] = i & 1 ? 255 : 0, p[1] = i & 2 ? 255 : 0, p[2] = i & 4 ? 255 : 0;
                    p[3] = std::uint8_t(255 - i);
                }
            }
        const Bytes want = convertWith(exactPixelConverter(f.src, f.dst, f.flag), f.src, f.dst, width, rows,
                                       source, 0, 0);
        EXPECT_EQ(convertWith(f.fn, f.src, f.dst, width, rows, source, 3, 5), want);
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

// '2vuy' to four-byte 8-bit RGB at every (Y, Cb, Cr): per Cb a frame with
// one row per Cr, each row's pairs sharing that chroma (so the odd pixels'
// means are the same chroma) and walking every luma at both parities. The
// kernels regroup the floored terms, which random frames test only sparsely.
TEST(Fast, TwoVuyEveryCodeEqualsTheExactRoutine)
{
    std::vector<Fast> routines;
    for (const Fast& f : fastRoutines())
        if (f.src == kFormat2vuy && (f.dst == kFormatArgb32 || f.dst == kFormatBgra || f.dst == kFormatRgba))
            routines.push_back(f);
    ASSERT_FALSE(routines.empty());
    const std::uint32_t width = 512;
    const std::int32_t rows = 256;
    const std::size_t read = sourceBytesRead(kFormat2vuy, width), written = 4 * std::size_t(width);
    Bytes source(read * rows), got(written * rows);
    std::map<std::pair<PixelFormatCode, std::int32_t>, Bytes> want;
    for (int cb = 0; cb < 256; ++cb) {
        for (std::int32_t cr = 0; cr < rows; ++cr)
            for (std::uint32_t k = 0; k < width / 2; ++k) {
                std::uint8_t* p = source.data() + std::size_t(cr) * read + 4 * k;
                p[0] = std::uint8_t(cb), p[1] = std::uint8_t(k), p[2] = std::uint8_t(cr);
                p[3] = std::uint8_t(k * 167 + 89);
            }
        want.clear();
        for (const Fast& f : routines) {
            Bytes& w = want[{f.dst, f.flag}];
            if (w.empty()) {
                w.resize(written * rows);
                exactPixelConverter(f.src, f.dst, f.flag)(width, rows, w.data(), std::int32_t(written),
                                                          source.data(), std::int32_t(read));
            }
            f.fn(width, rows, got.data(), std::int32_t(written), source.data(), std::int32_t(read));
            if (got != w) {
                std::size_t i = 0;
                while (got[i] == w[i])
                    ++i;
                const std::size_t row = i / written, pixel = i % written / 4;
                FAIL() << f.name << ": Cb " << cb << " Cr " << row << " pixel " << pixel << " Y "
                       << int(source[row * read + 2 * pixel + 1]) << ": byte " << i % 4 << " exact " << int(w[i])
                       << ", fast " << int(got[i]);
            }
        }
    }
}

// Frames of several megabytes on whole 64-byte destination lines take the
// kernels' large-frame stores (past the caches at the widest level, up to a
// size; the largest shape is past it): the bytes stay the exact routine's,
// top-down and bottom-up, with tight and padded rows.
TEST(Fast, LargeFramesOnWholeLinesEqualTheExactRoutine)
{
    struct Shape {
        std::uint32_t width;
        std::int32_t height;
        std::size_t dstStride;  // a multiple of 64
        bool bottomUp;
    } shapes[] = {{1920, 560, 1920 * 4, false}, {1000, 1100, 4032, true}, {3840, 1100, 3840 * 4, false}};
    int checked = 0;
    std::map<std::string, Bytes> exactFrames;
    for (const Fast& f : fastRoutines()) {
        if (f.src != kFormat2vuy)
            continue;
        SCOPED_TRACE(f.name);
        for (const Shape& shape : shapes) {
            const std::size_t read = sourceBytesRead(f.src, shape.width);
            const std::size_t written = destinationBytesWritten(f.dst, shape.width);
            if (written > shape.dstStride)
                continue;
            const Bytes source = sourceBytes(read * std::size_t(shape.height), 23 + shape.width);
            // The exact bytes once per pair and shape, whatever the level.
            Bytes& want = exactFrames[pixelConverterName(f.src, f.dst, f.flag) + std::to_string(shape.width)];
            if (want.empty())
                want = convertWith(exactPixelConverter(f.src, f.dst, f.flag), f.src, f.dst, shape.width,
                                   shape.height, source, 0, 0);
            Bytes out(shape.dstStride * std::size_t(shape.height) + 64, 0xCD);
            std::uint8_t* base = out.data() + (64 - reinterpret_cast<std::uintptr_t>(out.data()) % 64) % 64;
            const std::int32_t h = shape.height;
            const std::size_t last = shape.dstStride * std::size_t(h - 1);
            if (shape.bottomUp)
                f.fn(shape.width, h, base + last, -std::int32_t(shape.dstStride), source.data() + read * (h - 1),
                     -std::int32_t(read));
            else
                f.fn(shape.width, h, base, std::int32_t(shape.dstStride), source.data(), std::int32_t(read));
            Bytes got;
            for (std::int32_t r = 0; r < h; ++r) {
                const std::uint8_t* row = base + shape.dstStride * std::size_t(r);
                got.insert(got.end(), row, row + written);
            }
            EXPECT_EQ(got, want) << shape.width << "x" << shape.height << (shape.bottomUp ? " bottom-up" : "");
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(Fast, RowBandsOnThreadsEqualOneCall)
{
    const std::uint32_t width = 1281;
    const std::int32_t height = 24, bands = 4;
    for (const Fast& f : fastRoutines()) {
        SCOPED_TRACE(f.name);
        const std::size_t read = sourceBytesRead(f.src, width), written = destinationBytesWritten(f.dst, width);
        const Bytes source = sourceBytes(read * height, 17);
        Bytes whole(written * height), banded(written * height);
        f.fn(width, height, whole.data(), std::int32_t(written), source.data(), std::int32_t(read));
        std::vector<std::thread> threads;
        for (std::int32_t b = 0; b < bands; ++b)
            threads.emplace_back([&, b] {
                const std::int32_t first = b * height / bands, last = (b + 1) * height / bands;
                f.fn(width, last - first, banded.data() + first * written, std::int32_t(written),
                     source.data() + first * read, std::int32_t(read));
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(whole, banded);
    }
}

TEST(Fast, RoutinesAllocateNothing)
{
    const std::vector<Fast> routines = fastRoutines();
    const std::uint32_t width = 4097;
    const std::int32_t height = 2;
    Bytes source(4 * std::size_t(width) * height, 0x5A), out(4 * std::size_t(width) * height + 64);
    gAllocations = 0;
    gCountAllocations = true;
    for (const Fast& f : routines)
        for (std::uint32_t w : {width, 4096u, 13u, 1u})
            f.fn(w, height, out.data(), std::int32_t(4 * width + 32), source.data(), std::int32_t(2 * width));
    gCountAllocations = false;
    EXPECT_EQ(gAllocations.load(), 0);
    // The count does see an allocation.
    gCountAllocations = true;
    ::operator delete(::operator new(16));
    gCountAllocations = false;
    EXPECT_GE(gAllocations.load(), 1);
}

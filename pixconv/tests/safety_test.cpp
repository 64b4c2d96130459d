// Extent and safety suite: every routine at every width from 0 to 64 and at
// the frame widths with special kernels, top-down and bottom-up, with odd row
// bytes, misaligned buffers, canaries between rows and an inaccessible page
// right after (or right before) the frame. A read past the source or a write
// past the destination faults; a write into the padding breaks a canary.
#include "TestFrames.h"

#include "fast/FastKernels.h"
#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>
#include <unistd.h>

using namespace pixconv;
using namespace pixconv::test;

namespace {

struct Routine {
    PixelFormatCode src, dst;
    std::int32_t flag;
    PixelConvertFn fn;
};

std::vector<Routine> allRoutines()
{
    std::vector<Routine> out;
    std::set<PixelConvertFn> seen;
    for (PixelFormatCode s : kAllPixelFormats)
        for (PixelFormatCode d : kAllPixelFormats)
            for (std::int32_t f : {0, 1})
                if (PixelConvertFn fn = selectPixelConverter(s, d, f))
                    if (seen.insert(fn).second)
                        out.push_back({s, d, f, fn});
    return out;
}

std::vector<std::uint32_t> widths()
{
    std::vector<std::uint32_t> w;
    for (std::uint32_t i = 0; i <= 64; ++i)
        w.push_back(i);
    // Around the widest steps' ends (64 pixels of '2vuy' and 'ay10', 192 of
    // 'v210'), where a look-ahead meets the row's last pixel.
    for (std::uint32_t i : {95u, 96u, 97u, 127u, 128u, 129u, 130u, 191u, 192u, 193u, 194u, 720u, 1280u, 1281u, 1284u,
                            2048u, 2049u, 4095u, 4096u})
        w.push_back(i);
    return w;
}

// Leaves a recognisable pattern on the stack, so that a routine that reads
// stack bytes it never wrote gives different output from one call to the next.
__attribute__((noinline)) void dirtyStack(std::uint8_t pattern)
{
    volatile std::uint8_t junk[16384];
    for (std::size_t i = 0; i < sizeof junk; ++i)
        junk[i] = std::uint8_t(pattern + i * 7);
}

// A fault at a guard page ends the process; say which conversion did it.
char gCurrentCase[160] = "";
extern "C" void reportFault(int sig)
{
    const char prefix[] = "\nfault in ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, gCurrentCase, strnlen(gCurrentCase, sizeof gCurrentCase));
    (void)!write(2, "\n", 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
struct FaultReporter {
    FaultReporter()
    {
        std::signal(SIGSEGV, reportFault);
        std::signal(SIGBUS, reportFault);
    }
};

struct Layout {
    std::int32_t height;
    bool bottomUp;
    std::size_t srcPad, dstPad;
    bool guardAtEnd;
    std::uint8_t canary, stackPattern;
};

// Converts the given source rows with one layout; returns the written extent
// of every row, checking the canaries and the padding as it goes.
std::vector<Bytes> runLayout(const Routine& r, std::uint32_t width, const std::vector<Bytes>& rows,
                             const Layout& L, bool& ok)
{
    const std::size_t read = sourceBytesRead(r.src, width);
    const std::size_t written = destinationBytesWritten(r.dst, width);
    const std::size_t h = std::size_t(L.height);
    const std::size_t srcStride = read + L.srcPad, dstStride = written + L.dstPad;
    static GuardArena srcArena(1 << 20), dstArena(1 << 20);
    struct Span {
        std::uint8_t* p;
        std::size_t n;
        std::uint8_t* data() const { return p; }
        std::size_t size() const { return n; }
    };
    const std::size_t srcSize = srcStride * (h - 1) + read, dstSize = dstStride * (h - 1) + written;
    const Span src{srcArena.place(srcSize, L.guardAtEnd), srcSize};
    const Span dst{dstArena.place(dstSize, L.guardAtEnd), dstSize};
    const Bytes padding = randomBytes(src.size(), width * 31 + L.stackPattern);
    std::memcpy(src.data(), padding.data(), src.size());
    std::memset(dst.data(), L.canary, dst.size());
    // Row k lies at memory slot k (top-down) or h-1-k (bottom-up).
    auto slot = [&](std::size_t k) { return L.bottomUp ? h - 1 - k : k; };
    for (std::size_t k = 0; k < h; ++k)
        std::memcpy(src.data() + slot(k) * srcStride, rows[k].data(), read);
    const std::uint8_t* srcStart = src.data() + slot(0) * srcStride;
    std::uint8_t* dstStart = dst.data() + slot(0) * dstStride;
    const std::int32_t sign = L.bottomUp ? -1 : 1;
    dirtyStack(L.stackPattern);
    r.fn(width, L.height, dstStart, sign * std::int32_t(dstStride), srcStart,
         sign * std::int32_t(srcStride));
    std::vector<Bytes> out;
    for (std::size_t k = 0; k < h; ++k) {
        const std::uint8_t* row = dst.data() + slot(k) * dstStride;
        out.emplace_back(row, row + written);
    }
    for (std::size_t m = 0; m + 1 < h; ++m)
        for (std::size_t i = written; i < dstStride; ++i)
            if (dst.data()[m * dstStride + i] != L.canary) {
                ADD_FAILURE() << "padding written after row slot " << m << " at byte " << i;
                ok = false;
                return out;
            }
    return out;
}

}  // namespace

TEST(Safety, EveryRoutineStaysInsideItsRowsAtEveryWidth)
{
    std::vector<Routine> routines = allRoutines();
    ASSERT_EQ(routines.size(), 198u);
    // The narrower levels' kernels too, where the selector hands out wider
    // ones: they are what processors without the wider sets run.
    for (const Routine& r : allRoutines())
        for (detail::SimdLevel level : availableLevels())
            if (PixelConvertFn fn = distinctKernelAt(r.src, r.dst, r.flag, level))
                if (fn != r.fn)
                    routines.push_back({r.src, r.dst, r.flag, fn});
    static FaultReporter reporter;
    const Layout topDown{3, false, 0, 5, true, 0xA5, 0x11};
    const Layout bottomUp{3, true, 3, 7, true, 0x5A, 0xEE};
    const Layout frontGuard{1, false, 0, 0, false, 0xC3, 0x77};
    for (const Routine& r : routines) {
        SCOPED_TRACE(pixelConverterName(r.src, r.dst, r.flag));
        for (std::uint32_t width : widths()) {
            SCOPED_TRACE("width " + std::to_string(width));
            std::snprintf(gCurrentCase, sizeof gCurrentCase, "%s at width %u",
                          pixelConverterName(r.src, r.dst, r.flag).c_str(), width);
            std::vector<Bytes> rows;
            for (int k = 0; k < 3; ++k)
                rows.push_back(randomBytes(sourceBytesRead(r.src, width), width * 3 + k + r.src));
            bool ok = true;
            if (width == 0) {
                // Nothing may be touched: both pointers lead into an inaccessible page.
                std::uint8_t* none = const_cast<std::uint8_t*>(GuardedBuffer::noAccess());
                r.fn(0, 3, none, 64, none, 64);
                r.fn(0, 3, none, -64, none, -64);
                continue;
            }
            const std::vector<Bytes> a = runLayout(r, width, rows, topDown, ok);
            const std::vector<Bytes> b = runLayout(r, width, rows, bottomUp, ok);
            const std::vector<Bytes> c = runLayout(r, width, rows, frontGuard, ok);
            // Every written byte is the same whatever the layout, the padding,
            // the previous destination contents and the stack: so every byte
            // of the extent is written, and from defined data only.
            for (int k = 0; k < 3 && ok; ++k)
                if (a[k] != b[k]) {
                    ADD_FAILURE() << "row " << k << " differs between layouts";
                    ok = false;
                }
            if (ok && a[0] != c[0])
                ADD_FAILURE() << "row 0 differs with the guard before the frame";
            // Rows are independent: each converts alone as it does in the frame.
            for (int k = 1; k < 3 && ok; ++k)
                if (runLayout(r, width, {rows[k]}, frontGuard, ok)[0] != a[k]) {
                    ADD_FAILURE() << "row " << k << " depends on the rows before it";
                    ok = false;
                }
            if (!ok || ::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(Safety, HeightZeroOrNegativeTouchesNothing)
{
    std::uint8_t* none = const_cast<std::uint8_t*>(GuardedBuffer::noAccess());
    for (const Routine& r : allRoutines())
        for (std::uint32_t width : {1u, 13u, 64u, 4096u})
            for (std::int32_t height : {0, -1, -5, INT32_MIN}) {
                r.fn(width, height, none, 4096, none, 4096);
                r.fn(width, height, none, -4096, none, -4096);
            }
    SUCCEED();
}

TEST(Safety, RowsFarApartWalkWithPointerSizedOffsets)
{
    // Row bytes close to the 32-bit limit, in both directions: a 32-bit wrap of
    // the row step would land gigabytes away.
    const PixelConvertFn fn = selectPixelConverter(kFormatBgra, kFormatArgb32, 0);
    const std::int32_t stride = 0x40000000;  // 1 GiB between the two rows
    GuardedBuffer src(std::size_t(stride) + 4), dst(std::size_t(stride) + 4);
    // Only the two touched pages need to exist; the rest stays untouched
    // (the mapping is lazy).
    const Bytes px = {1, 2, 3, 4};
    std::memcpy(src.data(), px.data(), 4);
    std::memcpy(src.data() + stride, px.data(), 4);
    fn(1, 2, dst.data(), stride, src.data(), stride);
    EXPECT_EQ(hex(dst.data(), 4), "04 03 02 01");
    EXPECT_EQ(hex(dst.data() + stride, 4), "04 03 02 01");
    dst.data()[0] = 0;
    fn(1, 2, dst.data() + stride, -stride, src.data() + stride, -stride);
    EXPECT_EQ(hex(dst.data(), 4), "04 03 02 01");
}

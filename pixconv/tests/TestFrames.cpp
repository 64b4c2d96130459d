// Test helpers: guarded memory, frames and small byte utilities.
#include "TestFrames.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace pixconv::test {

namespace {
std::size_t pageSize()
{
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}
}  // namespace

// Takes whole pages plus one guard page on each side. With 4096-byte pages, a size of 5000 needs 2
// usable pages in a 16384-byte mapping, and atEnd puts data_ at map_ + 7288, so byte 5000 is the
// first of the back guard. The 3192 spare bytes before data_ stay accessible, so only the chosen
// edge faults exactly.
GuardedBuffer::GuardedBuffer(std::size_t size, bool atEnd) : size_(size)
{
    const std::size_t page = pageSize();
    const std::size_t pages = (size + page - 1) / page;
    mapSize_ = (pages + 2) * page;
    // Everything starts inaccessible and only the middle is opened afterwards, which leaves the
    // first and last page as guards.
    void* m = mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    map_ = static_cast<std::uint8_t*>(m);
    // A size of 0 gives no usable pages, so nothing is opened and the mapping is just its two
    // guards; noAccess() relies on this.
    if (pages && mprotect(map_ + page, pages * page, PROT_READ | PROT_WRITE) != 0)
        throw std::runtime_error("mprotect failed");
    data_ = atEnd ? map_ + page + pages * page - size : map_ + page;
}

GuardedBuffer::~GuardedBuffer()
{
    munmap(map_, mapSize_);
}

GuardArena::GuardArena(std::size_t capacity)
{
    const std::size_t page = pageSize();
    // Rounded up to whole pages so that the end of the usable region coincides with the back
    // guard. place() checks against this rounded value, so it can accept a little more than was
    // asked for.
    capacity_ = (capacity + page - 1) / page * page;
    mapSize_ = capacity_ + 2 * page;
    void* m = mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    map_ = static_cast<std::uint8_t*>(m);
    if (mprotect(map_ + page, capacity_, PROT_READ | PROT_WRITE) != 0)
        throw std::runtime_error("mprotect failed");
}

GuardArena::~GuardArena()
{
    munmap(map_, mapSize_);
}

// Keeps no record of earlier spans: each call hands out the same region again, so spans overlap
// and still hold whatever was last written there.
std::uint8_t* GuardArena::place(std::size_t size, bool atEnd)
{
    if (size > capacity_)
        throw std::runtime_error("arena too small");
    const std::size_t page = pageSize();
    return atEnd ? map_ + page + capacity_ - size : map_ + page;
}

const std::uint8_t* GuardedBuffer::noAccess()
{
    static GuardedBuffer none(0);
    // The middle of the front guard, so small offsets in either direction fault as well.
    return none.map_ + pageSize() / 2;
}

Bytes randomBytes(std::size_t n, std::uint32_t seed)
{
    Bytes b(n);
    // The added constant keeps seed 0 from starting the xorshift at zero, a state it could never
    // leave.
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = std::uint8_t(x >> 11);
    }
    return b;
}

Bytes convert(PixelFormatCode src, PixelFormatCode dst, std::int32_t matrix, std::uint32_t width,
              std::int32_t height, const Bytes& source, std::int32_t srcRowBytes,
              std::int32_t dstRowBytes)
{
    return convertBy(selectPixelConverter(src, dst, matrix), src, dst, width, height, source, srcRowBytes,
                       dstRowBytes);
}

Bytes convertBy(PixelConvertFn fn, PixelFormatCode src, PixelFormatCode dst, std::uint32_t width,
                  std::int32_t height, const Bytes& source, std::int32_t srcRowBytes, std::int32_t dstRowBytes)
{
    if (!fn)
        throw std::runtime_error("pair not offered");
    // A row size of 0 stands for the default: packedRowBytes for the source,
    // destinationBytesWritten for the output.
    if (!srcRowBytes)
        srcRowBytes = std::int32_t(packedRowBytes(src, width));
    if (!dstRowBytes)
        dstRowBytes = std::int32_t(destinationBytesWritten(dst, width));
    // Zero-filled, so bytes the routine leaves unwritten read as 0. A height of zero or less gives
    // an empty result, yet the routine is still called with that height.
    Bytes out(std::size_t(dstRowBytes) * std::size_t(height > 0 ? height : 0), 0);
    // Copied so that a short source can be padded with zeros without changing the caller's bytes.
    Bytes in = source;
    const std::size_t need = std::size_t(srcRowBytes) * std::size_t(height > 0 ? height : 0);
    if (in.size() < need)
        in.resize(need, 0);
    fn(width, height, out.data(), dstRowBytes, in.data(), srcRowBytes);
    return out;
}

Bytes repeatPixel(const Bytes& pixel, std::size_t count)
{
    Bytes b;
    for (std::size_t i = 0; i < count; ++i)
        b.insert(b.end(), pixel.begin(), pixel.end());
    return b;
}

std::string hex(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        // Four bytes hold the longest piece: a space, two digits and the terminator.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

Bytes fromHex(const std::string& text)
{
    Bytes b;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok)
        b.push_back(std::uint8_t(std::strtoul(tok.c_str(), nullptr, 16)));
    return b;
}

Bytes be32(std::uint32_t v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
Bytes le32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Word w packs samples 3w to 3w+2 at bits 0, 10 and 20. Samples are not masked, so each must lie
// in 0..1023 or it spills into its neighbour. For example, 64, 512, 64 gives 0x04080040, stored as
// 40 00 08 04.
Bytes v210Group(const int (&s)[12])
{
    Bytes b;
    for (int w = 0; w < 4; ++w) {
        const Bytes word = le32(std::uint32_t(s[3 * w]) | (std::uint32_t(s[3 * w + 1]) << 10) |
                                (std::uint32_t(s[3 * w + 2]) << 20));
        b.insert(b.end(), word.begin(), word.end());
    }
    return b;
}

// Reverses v210Group: sample 7 is in the word at byte 8, shifted down by 10. The row must reach
// the end of that word, as nothing checks j.
int v210Sample(const Bytes& row, std::size_t j)
{
    const std::size_t o = 4 * (j / 3);
    const std::uint32_t w = std::uint32_t(row[o]) | (std::uint32_t(row[o + 1]) << 8) |
                            (std::uint32_t(row[o + 2]) << 16) | (std::uint32_t(row[o + 3]) << 24);
    return int((w >> (10 * (j % 3))) & 0x3FF);
}

std::vector<detail::SimdLevel> availableLevels()
{
    std::vector<detail::SimdLevel> out;
    for (detail::SimdLevel level : detail::kSimdLevels)
        if (detail::simdLevelAvailable(level))
            out.push_back(level);
    return out;
}

// Compares function pointers with those of the narrower levels. Null also results when the lookup
// itself finds no kernel, so callers can skip both cases alike.
PixelConvertFn distinctKernelAt(PixelFormatCode src, PixelFormatCode dst, std::int32_t flag, detail::SimdLevel level)
{
    const PixelConvertFn fn = fastPixelConverter(src, dst, flag, level);
    for (detail::SimdLevel narrower : detail::kSimdLevels)
        if (narrower < level && fastPixelConverter(src, dst, flag, narrower) == fn)
            return nullptr;
    return fn;
}

}  // namespace pixconv::test

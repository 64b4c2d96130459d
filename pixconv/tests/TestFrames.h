// Test helpers: guarded memory, frames and small byte utilities.
#pragma once

#include "fast/FastKernels.h"
#include "pixconv/PixelConvert.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Defined in a build with AddressSanitizer or ThreadSanitizer, by GCC's macros
// or Clang's feature test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXCONV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXCONV_TEST_SANITIZED 1
#endif
#endif

namespace pixconv::test {

// Memory whose usable bytes end exactly at an inaccessible page (or, with
// atEnd false, start right after one): a read or write past that edge faults.
class GuardedBuffer {
public:
    GuardedBuffer(std::size_t size, bool atEnd = true);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }
    // An address inside an inaccessible page, for calls that must touch nothing.
    static const std::uint8_t* noAccess();

private:
    std::uint8_t* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// A reusable region between two inaccessible pages: place() hands out a span
// of the given size that ends at the back guard (or starts at the front one).
class GuardArena {
public:
    explicit GuardArena(std::size_t capacity);
    ~GuardArena();
    GuardArena(const GuardArena&) = delete;
    GuardArena& operator=(const GuardArena&) = delete;
    std::uint8_t* place(std::size_t size, bool atEnd);

private:
    std::uint8_t* map_ = nullptr;
    std::size_t mapSize_ = 0, capacity_ = 0;
};

using Bytes = std::vector<std::uint8_t>;

// The instruction-set levels this processor runs, narrowest first.
std::vector<detail::SimdLevel> availableLevels();

// The kernel of the triple at the level, or null where it is the one a
// narrower level already hands out (a family without kernels of its own at a
// level lends the narrower ones): each kernel is then checked once.
PixelConvertFn distinctKernelAt(PixelFormatCode src, PixelFormatCode dst, std::int32_t flag, detail::SimdLevel level);

// Deterministic pseudo-random bytes.
Bytes randomBytes(std::size_t n, std::uint32_t seed);

// Converts a frame held in a vector with the routine of the triple (which must exist).
Bytes convert(PixelFormatCode src, PixelFormatCode dst, std::int32_t matrix,
              std::uint32_t width, std::int32_t height, const Bytes& source,
              std::int32_t srcRowBytes = 0, std::int32_t dstRowBytes = 0);

// The same with a given routine.
Bytes convertBy(PixelConvertFn fn, PixelFormatCode src, PixelFormatCode dst, std::uint32_t width,
                  std::int32_t height, const Bytes& source, std::int32_t srcRowBytes = 0,
                  std::int32_t dstRowBytes = 0);

// A row of identical source pixels given as one pixel's bytes.
Bytes repeatPixel(const Bytes& pixel, std::size_t count);

std::string hex(const std::uint8_t* p, std::size_t n);
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
// Parses "FF 00 1A" into bytes.
Bytes fromHex(const std::string& text);

// Big-endian, little-endian word helpers.
Bytes be32(std::uint32_t v);
Bytes le32(std::uint32_t v);

// One 'v210' group (16 bytes) from its 12 samples in stream order.
Bytes v210Group(const int (&samples)[12]);
// Sample j of a 'v210' row.
int v210Sample(const Bytes& row, std::size_t j);

}  // namespace pixconv::test

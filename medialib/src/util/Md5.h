// The MD5 message digest (RFC 1321). The clip-audio metadata record carries
// the MD5 of a clip's audio bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QMX {
namespace Util {

struct Md5Context {
    std::uint32_t state[4];
    std::uint64_t bitCount;
    std::uint8_t buffer[64];
};

void md5Init(Md5Context* context);
void md5Update(Md5Context* context, const void* bytes, std::size_t length);
// Writes the 16-byte digest and clears the context.
void md5Final(std::uint8_t digest[16], Md5Context* context);

} // namespace Util
} // namespace QMX

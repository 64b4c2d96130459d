// Byte order of the file formats' fields, with the order in every name:
// BE is most significant byte first (QuickTime and MP4 boxes, MXF, AIFF,
// JPEG markers, big-endian DPX), LE least significant first (RIFF: AVI and
// WAV, little-endian DPX). One set of helpers for every reader and writer,
// so that a field's order is always visible where it is read or written.
#pragma once

#include <cstdint>

namespace QMX {
namespace Util {

constexpr std::uint16_t readBE16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
constexpr std::uint32_t readBE32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
constexpr std::uint64_t readBE64(const std::uint8_t* p) { return (std::uint64_t(readBE32(p)) << 32) | readBE32(p + 4); }
// A field of n bytes (0 to 8), most significant first.
constexpr std::uint64_t readBE(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

constexpr std::uint16_t readLE16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
constexpr std::uint32_t readLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
constexpr std::uint64_t readLE64(const std::uint8_t* p) { return std::uint64_t(readLE32(p)) | (std::uint64_t(readLE32(p + 4)) << 32); }

inline void writeBE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void writeBE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (24 - 8 * i));
}
inline void writeBE64(std::uint8_t* p, std::uint64_t v)
{
    writeBE32(p, std::uint32_t(v >> 32));
    writeBE32(p + 4, std::uint32_t(v));
}

inline void writeLE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void writeLE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline void writeLE64(std::uint8_t* p, std::uint64_t v)
{
    writeLE32(p, std::uint32_t(v));
    writeLE32(p + 4, std::uint32_t(v >> 32));
}

} // namespace Util
} // namespace QMX

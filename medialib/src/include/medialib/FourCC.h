#pragma once
#include <cstdint>

namespace MediaLib {

// Four-character codes: the first character lands in the most significant byte.
constexpr uint32_t fourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

} // namespace MediaLib

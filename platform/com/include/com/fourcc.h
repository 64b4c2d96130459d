// Four-character codes: 32-bit values written as four characters, the first
// character in the most significant byte ('pgip' is 0x70676970). Every layer
// and program uses this one helper instead of multi-character literals.
#pragma once

#include <cstdint>
#include <string>

namespace com {

constexpr std::uint32_t fourcc(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The four characters of a code, most significant first (for messages).
inline std::string fourccText(std::uint32_t code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

} // namespace com

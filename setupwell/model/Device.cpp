// Value access of the configuration model's abstract device.
#include "model/Device.h"

#include <cstdio>

namespace QMX::SwitcherConfig {

bool IDevice::readUInt16(std::uint32_t address, std::uint16_t* out, std::uint16_t fallback)
{
    std::uint8_t hi = 0, lo = 0;
    if (readByte(address, &hi, 0) && readByte(address + 1, &lo, 0)) {
        *out = std::uint16_t((hi << 8) | lo);
        return true;
    }
    *out = fallback;
    return false;
}

bool IDevice::readUInt32(std::uint32_t address, std::uint32_t* out, std::uint32_t fallback)
{
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint8_t b = 0;
        if (!readByte(address + i, &b, 0)) {
            *out = fallback;
            return false;
        }
        v = (v << 8) | b;
    }
    *out = v;
    return true;
}

bool IDevice::writeUInt32(std::uint32_t address, std::uint32_t value, std::uint32_t* cached)
{
    if (cached && *cached == value)
        return true;
    for (std::uint32_t i = 0; i < 4; ++i)
        if (!writeByte(address + i, std::uint8_t(value >> (24 - 8 * i)), nullptr))
            return false;
    if (cached)
        *cached = value;
    return true;
}

void IDevice::ipToString(std::string* out, std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
                  value & 0xFF);
    *out = text;
}

bool IDevice::stringToIp(std::uint32_t* out, const std::string& text) { return parseDottedQuad(text, out); }

bool parseDottedQuad(const std::string& text, std::uint32_t* out)
{
    // Strict: a lenient scan would accept "1.2.3.4junk" or signs and write
    // an address other than the one shown.
    std::uint32_t fields[4] = {};
    std::size_t pos = 0;
    for (int f = 0; f < 4; ++f) {
        if (f > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        std::size_t digits = 0;
        std::uint32_t v = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            v = v * 10 + std::uint32_t(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || v > 255)
            return false;
        fields[f] = v;
    }
    if (pos != text.size() || !out)
        return false;
    *out = (fields[0] << 24) | (fields[1] << 16) | (fields[2] << 8) | fields[3];
    return true;
}

} // namespace QMX::SwitcherConfig

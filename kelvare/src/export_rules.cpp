// The memory estimate, the default still name and the address check.
#include "export_rules.h"

#include <algorithm>
#include <cstdint>

namespace kelvare {

void applyPrepareEstimate(editorhost::ExportRecord& record)
{
    // 16-bit sizes multiply past 32 bits; the estimate is kept in 64.
    const std::int64_t n = std::int64_t(record.depth) * record.planes * record.imageSize.cols * record.imageSize.rows / 8;
    if (n > 0 && n < record.maxData)
        record.maxData = std::int32_t(n);
}

std::string stillNameFromFileName(const std::uint8_t* pascalName)
{
    if (!pascalName)
        return {};
    const std::size_t len = std::min<std::size_t>(pascalName[0], 254);
    const std::string full(reinterpret_cast<const char*>(pascalName + 1), len);
    const std::size_t slash = full.find_last_of("\\/");
    std::string last = slash == std::string::npos ? full : full.substr(slash + 1);
    const std::size_t dot = last.find('.');
    if (dot != std::string::npos)
        last.resize(dot);
    return last;
}

bool isValidAddress(std::string_view text)
{
    if (text.size() >= 16)
        return false;
    if (std::count(text.begin(), text.end(), '.') != 3)
        return false;
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t end = part < 3 ? text.find('.', pos) : text.size();
        const std::string_view num = text.substr(pos, end - pos);
        if (num.empty())
            return false;
        unsigned value = 0;
        for (char c : num) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + unsigned(c - '0');
            if (value > 255)
                return false;
        }
        address = (address << 8) | value;
        pos = end + 1;
    }
    return address != 0xFFFFFFFFu;
}

} // namespace kelvare

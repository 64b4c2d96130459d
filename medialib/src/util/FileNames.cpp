// Cutting a user's name so that the name built from it fits one directory
// entry.
#include "FileNames.h"

namespace QMX {
namespace Util {

namespace {
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

std::string fitFileName(const std::string& stem, const std::string& tail, std::size_t limit)
{
    if (stem.size() + tail.size() <= limit)
        return stem + tail;
    std::size_t keep = tail.size() < limit ? limit - tail.size() : 0;
    // Back to the first byte of the character that would be split; the
    // name stays valid UTF-8 and shows no replacement character.
    while (keep > 0 && isContinuationByte(stem[keep]))
        --keep;
    return stem.substr(0, keep) + tail;
}

} // namespace Util
} // namespace QMX

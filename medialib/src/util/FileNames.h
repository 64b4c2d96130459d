// File names made from a name the user typed: one directory entry may hold
// at most 255 bytes, and a name built from a long project or still name plus
// a counter, a time stamp or an extension must still open.
#pragma once

#include <cstddef>
#include <string>

namespace QMX {
namespace Util {

// The longest name of one directory entry, in bytes, on the file systems
// recordings and profiles go to (ext4, XFS, Btrfs, exFAT in UTF-8).
constexpr std::size_t kMaxFileNameBytes = 255;

// stem + tail, both UTF-8, with the stem cut at a character boundary so
// that the whole fits in limit bytes. The tail (" 3.tga", "-00001.avi") is
// never cut: it carries what tells the files apart. A tail longer than the
// limit by itself comes back whole, after an empty stem; opening it fails
// with the system's own reason.
std::string fitFileName(const std::string& stem, const std::string& tail, std::size_t limit = kMaxFileNameBytes);

} // namespace Util
} // namespace QMX

// The display name of each switcher video mode, by its four-character code.
#include "VideoModeNames.h"

#include "util/FourCC.h"

using QMX::Util::fourcc;

namespace {

// Turns a packed video-mode code into display text by scanning a constant table from the front and
// returning the first match. The result points at a string literal even for a code that is not
// listed, so callers need no null check and must not free it.
struct NamedMode {
    std::uint32_t mode;
    const char* name;
};

// The table is constexpr, so its codes are packed while compiling and the lookup compares plain
// integers.
constexpr NamedMode kNames[] = {
    {fourcc("ntsc"), "525i 59.94 NTSC"}, {fourcc("pall"), "625i 50 PAL"},  {fourcc("ntsA"), "525i 59.94 16:9"},
    {fourcc("palA"), "625i 50 16:9"},    {fourcc("72p0"), "720p 50"},      {fourcc("72p9"), "720p 59.94"},
    {fourcc("10i0"), "1080i 50"},        {fourcc("10i9"), "1080i 59.94"},  {fourcc("10p3"), "1080p 23.98"},
    {fourcc("10p4"), "1080p 24"},        {fourcc("10p5"), "1080p 25"},     {fourcc("10p7"), "1080p 29.97"},
    {fourcc("10p0"), "1080p 50"},        {fourcc("10p9"), "1080p 59.94"},  {fourcc("4H23"), "2160p 23.98"},
    {fourcc("4H24"), "2160p 24"},        {fourcc("4H25"), "2160p 25"},     {fourcc("4H29"), "2160p 29.97"},
    {fourcc("4H50"), "2160p 50"},        {fourcc("4H59"), "2160p 59.94"},
};

} // namespace

const char* videoModeName(std::uint32_t mode)
{
    for (const NamedMode& row : kNames)
        if (row.mode == mode)
            return row.name;
    return "UNKNOWN";
}

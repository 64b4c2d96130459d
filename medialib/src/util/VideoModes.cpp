// The table of the switcher's video modes: size, picture aspect, HD flag and
// whole frame rate.
#include "util/VideoModes.h"

#include "util/FourCC.h"

namespace QMX {
namespace Util {

namespace {

// Row order matters: the settings page lists the modes in it.
constexpr VideoModeInfo kModes[kVideoModeCount] = {
    {fourcc("ntsc"), 720, 486, 4, 3, 0, 30},     {fourcc("pall"), 720, 576, 4, 3, 0, 25},
    {fourcc("ntsA"), 720, 486, 16, 9, 0, 30},    {fourcc("palA"), 720, 576, 16, 9, 0, 25},
    {fourcc("72p0"), 1280, 720, 16, 9, 1, 25},   {fourcc("72p9"), 1280, 720, 16, 9, 1, 30},
    {fourcc("10i0"), 1920, 1080, 16, 9, 1, 25},  {fourcc("10i9"), 1920, 1080, 16, 9, 1, 30},
    {fourcc("10p3"), 1920, 1080, 16, 9, 1, 25},  {fourcc("10p4"), 1920, 1080, 16, 9, 1, 25},
    {fourcc("10p5"), 1920, 1080, 16, 9, 1, 25},  {fourcc("10p7"), 1920, 1080, 16, 9, 1, 30},
    {fourcc("10p0"), 1920, 1080, 16, 9, 1, 25},  {fourcc("10p9"), 1920, 1080, 16, 9, 1, 30},
    {fourcc("4H23"), 3840, 2160, 16, 9, 1, 25},  {fourcc("4H24"), 3840, 2160, 16, 9, 1, 25},
    {fourcc("4H25"), 3840, 2160, 16, 9, 1, 25},  {fourcc("4H29"), 3840, 2160, 16, 9, 1, 30},
    {fourcc("4H50"), 3840, 2160, 16, 9, 1, 25},  {fourcc("4H59"), 3840, 2160, 16, 9, 1, 30},
};

constexpr VideoModeInfo kFallback = {0, 1920, 1080, 16, 9, 1, 25};

} // namespace

const VideoModeInfo& videoModeInfo(std::uint32_t mode)
{
    for (const VideoModeInfo& row : kModes)
        if (row.mode == mode)
            return row;
    return kFallback;
}

const VideoModeInfo* videoModeTable() { return kModes; }

} // namespace Util
} // namespace QMX

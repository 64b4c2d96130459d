// The switcher's video modes: size, picture aspect, HD flag and the whole
// frame rate used for rate texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QMX {
namespace Util {

struct VideoModeInfo {
    std::uint32_t mode; // the switcher's four-character video-mode code; 0 in the fallback row
    std::int32_t width;
    std::int32_t height;
    std::int32_t aspectNumerator;
    std::int32_t aspectDenominator;
    std::int32_t hd; // 0 or 1
    std::int32_t frameRate;
};

// The row of a video-mode code; any other code gives the fallback row
// (1920 x 1080, 16:9, HD, 25).
const VideoModeInfo& videoModeInfo(std::uint32_t mode);

// Every known mode, in the order the settings pages list them.
const VideoModeInfo* videoModeTable();
constexpr std::size_t kVideoModeCount = 20;

} // namespace Util
} // namespace QMX

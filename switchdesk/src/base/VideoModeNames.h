// Display names of the switcher's video modes.
#pragma once

#include <cstdint>

// The name of a video-mode code, or "UNKNOWN".
const char* videoModeName(std::uint32_t mode);

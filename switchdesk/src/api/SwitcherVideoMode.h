// The video-mode row of the switcher's current mode.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"
#include "util/VideoModes.h"

namespace QMX {
namespace Util {

// Reads the switcher's video mode and gives its row; false (row untouched)
// without a switcher or when the read fails.
bool videoModeInfoForSwitcher(IQMXSwitcher* switcher, VideoModeInfo& row);

} // namespace Util
} // namespace QMX

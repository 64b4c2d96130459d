// The video mode row for a connected switcher's current mode.
#include "SwitcherVideoMode.h"

namespace QMX {
namespace Util {

bool videoModeInfoForSwitcher(IQMXSwitcher* switcher, VideoModeInfo& row)
{
    QMXSwitcherVideoMode mode{};
    if (!switcher || switcher->GetVideoMode(&mode) < 0)
        return false;
    row = videoModeInfo(mode);
    return true;
}

} // namespace Util
} // namespace QMX

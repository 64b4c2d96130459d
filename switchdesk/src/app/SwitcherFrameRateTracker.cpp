// Follows the switcher's video mode and hands its frame rate to the program's
// frame-rate converter.
#include "SwitcherFrameRateTracker.h"

#include "util/VideoModes.h"

SwitcherFrameRateTracker::SwitcherFrameRateTracker(QObject* parent) : SwitcherFrameRate(parent)
{
    connect(&m_switcher, &APISwitcher::videoModeChanged, this, &SwitcherFrameRateTracker::switcherVideoModeChanged);
}

SwitcherFrameRateTracker::~SwitcherFrameRateTracker()
{
    m_switcher.setObject(nullptr);
}

void SwitcherFrameRateTracker::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher.setObject(switcher);
    m_switcher.flush();
}

void SwitcherFrameRateTracker::switcherVideoModeChanged(QMXSwitcherVideoMode mode)
{
    applyFrameRate(QMX::Util::videoModeInfo(mode).frameRate);
}

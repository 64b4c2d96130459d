// The frame-rate converter that follows the connected switcher's video mode.
#pragma once

#include "APISwitcher.h"
#include "SwitcherFrameRate.h"

// The program's frame-rate converter: follows the connected switcher's
// video mode (and keeps its last rate while no switcher is connected).
class SwitcherFrameRateTracker : public SwitcherFrameRate {
    Q_OBJECT
public:
    explicit SwitcherFrameRateTracker(QObject* parent = nullptr);
    ~SwitcherFrameRateTracker() override;
    void setSwitcher(IQMXSwitcher* switcher);

private Q_SLOTS:
    void switcherVideoModeChanged(QMXSwitcherVideoMode mode);

private:
    APISwitcher m_switcher;
};

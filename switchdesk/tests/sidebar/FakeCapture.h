// A capture controller for the tests: the controller's signals, and answers
// and counters the test sets and reads.
#pragma once

#include "SidebarCapture.h"

#include <QList>
#include <QObject>

class FakeCapture : public QObject, public SidebarCaptureControl {
    Q_OBJECT
public:
    bool usable = false;
    bool recording = false;
    bool pathUsable = true;
    bool diskOk = true;
    bool quickTime = false;
    int container = 0;
    MediaLibState state = MediaLibStateOff;
    int statusRequests = 0, starts = 0, stops = 0, setups = 0, refreshes = 0;
    QList<bool> captureEnabled;

    QObject* signalSource() override { return this; }
    bool activeDeviceCanBeUsed() override { return usable; }
    void emitStatus() override
    {
        ++statusRequests;
        Q_EMIT activeDeviceCanBeUsedChanged(usable);
        Q_EMIT stateChanged(state);
        Q_EMIT vuLevelsChanged(0, 0);
    }
    void setCaptureEnabled(bool enabled) override { captureEnabled.append(enabled); }
    bool isRecording() override { return recording; }
    void stopRecord() override { ++stops; }
    int captureContainer() override { return container; }
    bool isLibraryFlagSet() override { return quickTime; }
    bool isCapturePathUsable() override { return pathUsable; }
    bool checkDiskSpaceBeforeRecording() override { return diskOk; }
    void startRecord() override { ++starts; }
    void refreshSetupDeviceList() override { ++refreshes; }
    void openSetupDialog() override { ++setups; }
    void hideSetupDialog() override {}

Q_SIGNALS:
    void activeDeviceCanBeUsedChanged(bool canBeUsed);
    void stateChanged(MediaLibState state);
    void vuLevelsChanged(double left, double right);
    void timeCodeChanged(QString timeCode);
    void frameDropped();
    void diskSpaceOk();
    void diskSpaceLow();
};

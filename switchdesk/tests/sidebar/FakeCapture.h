// A capture controller for the tests: it emits the interface's signals, and
// holds answers and counters the test sets and reads.
#pragma once

#include "SidebarCapture.h"

#include <QList>

// Stands in for the real capture control in sidebar tests: queries return public fields that the
// test sets, and commands at most count or record their calls. Starting or stopping a record
// changes neither recording nor state, so a test that needs such a change makes it itself. Signals
// come only from emitStatus().
class FakeCapture : public SidebarCaptureControl {
public:
    bool usable = false;
    bool recording = false;
    bool pathUsable = true;
    bool writersHold = false;
    int pathTries = 0;
    bool diskOk = true;
    bool quickTime = false;
    int container = 0;
    MediaLibState state = MediaLibStateOff;
    int statusRequests = 0, starts = 0, stops = 0, setups = 0, refreshes = 0;
    QList<bool> captureEnabled;

    bool activeDeviceCanBeUsed() override { return usable; }
    // Reports the fields as they are now, so a test sets usable and state first; the levels are
    // always zero.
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
    bool isCapturePathUsable() override
    {
        ++pathTries;
        return pathUsable;
    }
    bool writersHoldLastTake() override { return writersHold; }
    bool checkDiskSpaceBeforeRecording() override { return diskOk; }
    void startRecord() override { ++starts; }
    void refreshSetupDeviceList() override { ++refreshes; }
    void openSetupDialog() override { ++setups; }
    void hideSetupDialog() override {}
};

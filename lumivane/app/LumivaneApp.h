// Start-up and shutdown of the scope program around its one window.
#pragma once

#include <functional>

class ScopeFrameWindow;

// Asks for an OpenGL 2.1 compatibility context with a swap interval of 1;
// call before the QApplication exists.
void prepareOpenGLFormat();
// Whether an OpenGL context can be made at all.
bool openGLAvailable();

// Loads the settings, opens the capture device, shows the window, captures
// until the window closes, then stops capture and saves the settings.
// Returns the exit code: 0, -1 after a device error, 1 without a window.
// `started` runs once the window shows and capture has started (tests).
// SIGTERM, SIGINT and SIGHUP close the window and end the run the same way.
int runLumivane(const std::function<void(ScopeFrameWindow&)>& started = {});
// The termination signal that ended the last run, or 0; the program raises it
// again once everything is put back, so its parent sees how it ended.
int terminationSignal();

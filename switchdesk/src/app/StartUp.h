// Start-up of the program, apart from the application object, so that the
// whole path can run inside a test process that already has one.
#pragma once

#include "SwitcherPainter.h"

class QApplication;
class SwitcherApplication;

// Makes the allocator hand picture-sized blocks back to the system when they
// are freed (call first thing in main).
void keepFrameBuffersOutOfTheHeap();

// Reserves the heap's first megabytes as one stretch backed by the kernel's
// large pages where it offers them (the first part of the above; it leaves
// the mapping threshold changed). False when the kernel refused the advice:
// the heap then works as before, a page at a time.
bool backHeapWithLargePages();

// Registers every type that queued signals carry before the first one runs.
void registerStartupMetaTypes();

// Keeps the program's windows off OpenGL (call before the application
// object is made).
void drawWidgetsWithoutOpenGL();

// Has Qt draw the windows into buffers of the program's own memory rather
// than memory shared with the X server (call before the application object
// is made). True when this call made the setting, false when the user had
// made one already; pass the result to forgetWindowMemorySetting once the
// application object exists, so that programs started from this one do not
// inherit it.
bool drawWindowsInOwnMemory();
void forgetWindowMemorySetting(bool setHere);

// The splash's picture, ":/Common_Splash.png" (the "@2x" one on a denser
// display).
SwitcherImage splashPicture();

class QWidget;

// Gives a shown top-level window its drawing buffer at its current size and
// has the system back that buffer before the first paint touches its pages
// one by one: in large pages where whole ones fit, the rest at once (call
// once the window is shown; its first paint then uses this buffer). Nothing
// happens where the platform keeps no buffer in the program's memory or the
// system does not offer this.
void backWindowBufferAtOnce(QWidget& window);

class SwitcherWindow;
// Holds the main window's painting (call before it is shown) until the first
// connection attempt has an answer (connected, lost, or a dialog asked for),
// or kFirstPaintHoldMs at most: a switcher that answers at once would
// otherwise have the "not connected" state drawn and sent to the display
// only to be painted over moments later.
constexpr int kFirstPaintHoldMs = 200;
void holdPaintUntilFirstAnswer(SwitcherWindow& window, int maxMs = kFirstPaintHoldMs);

// With SWITCHDESK_STARTUP_TRACE set, writes the stage's name, the wall and
// CPU milliseconds since the first mark and the pages first touched so far to
// the standard error; without it, does nothing but read one flag.
void startupMark(const char* stage);

// Fonts, splash, style sheet, main window, keyboard, installation check, the
// first connection and the event loop. guard is the application's close
// guard (null in tests). Returns the exit code: the event loop's, or 1 when
// the switcher SDK is missing.
int runSwitchdesk(QApplication& app, SwitcherApplication* guard);

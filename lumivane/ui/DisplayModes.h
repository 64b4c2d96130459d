// Display modes for full screen: the X server's outputs switched to a
// 1920-wide mode through XRandR where one is offered, and the mode in use
// before put back at exit and on a crash signal. Without XRandR (another
// platform, an old server, a build without the library) nothing switches.
#pragma once

#include <string>

class QScreen;

namespace displaymodes {

// Whether the output showing `screen` offers a width x height mode.
bool offered(QScreen* screen, int width, int height);
// Switches that output to width x height; true when it shows that mode
// afterwards. The first switch keeps the mode in use before it and sets up
// the restore at exit and on crash signals.
bool change(QScreen* screen, int width, int height);
// Puts back the mode in use before the first switch; nothing when none was
// made. Safe to call more than once.
void restore();
// The restore from inside a signal handler, for a program ending at once:
// it takes no lock (the signal may have come while one was held).
void restoreOnSignal();

} // namespace displaymodes

// SIGTERM, SIGINT and SIGHUP as an orderly end of a program. A handler may
// do almost nothing, so it only notes the signal and wakes the GUI thread
// through a pipe; the program then ends there as its user would end it (a
// program without Qt asks caught() between its steps and links only
// platform_termsignals_core). A second signal while that runs ends the
// process at once.
#pragma once

#include <functional>

class QObject;

namespace termsignals {

// Runs inside the signal handler when a second signal comes: only
// async-signal-safe work (for example putting a display back).
using LastWord = void (*)();

// Catches the three signals from now on and forgets any caught before.
// False when they could not be caught; they keep their default action then.
bool watch(LastWord lastWord = nullptr);

// Gives the signals back their default action once the program has done
// what a signal asks of it; caught() keeps its answer.
void stopWatching();

// The first signal caught since watch(), or 0.
int caught();

// Calls `then` with the signal, once, from the event loop of `context`'s
// thread, when a signal has been caught, before this call or after it. It is
// not called once `context` is gone.
void whenCaught(QObject* context, std::function<void(int signal)> then);

// When a signal was caught: gives it back its default action and raises it,
// so that the parent sees how the program ended. Nothing otherwise.
void endAsSignalled();

// endAsSignalled() at exit, after everything made after this call has been
// destroyed (static objects included), so that nothing is left unsaved.
void endAsSignalledAtExit();

} // namespace termsignals

// What the signal handler leaves for the waiters: the signal caught and the
// pipe it wrote into (shared by the two halves of the library only).
#pragma once

#include <csignal>

namespace termsignals {

extern volatile std::sig_atomic_t g_caught;
// The pipe's reading end, -1 before watch() made it.
int signalPipeReadEnd();
// Reads every byte waiting in the pipe (it never blocks).
void drainPipe();

} // namespace termsignals

// The handler notes the signal and writes its number into a pipe, so that a
// waiting thread wakes (WhenCaught.cpp watches it on the GUI thread). No Qt
// here: a console program takes the signals through this part alone.
#include "termsignals/TerminationSignals.h"
#include "SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace termsignals {
namespace {
int g_pipe[2] = {-1, -1};
LastWord g_lastWord = nullptr;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int sig)
{
    if (g_caught) {
        if (g_lastWord)
            g_lastWord();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_caught = sig;
    const int savedErrno = errno;
    const char byte = char(sig);
    if (write(g_pipe[1], &byte, 1) < 0) {
        // Full only when a byte already waits, which wakes the reader as well.
    }
    errno = savedErrno;
}
} // namespace

volatile std::sig_atomic_t g_caught = 0;

int signalPipeReadEnd() { return g_pipe[0]; }

void drainPipe()
{
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {}
}

bool watch(LastWord lastWord)
{
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "termination signals keep their default action (%s)\n", std::strerror(errno));
        return false;
    }
    drainPipe();
    g_lastWord = lastWord;
    g_caught = 0;
    for (int sig : kSignals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
    return true;
}

void stopWatching()
{
    for (int sig : kSignals)
        std::signal(sig, SIG_DFL);
}

int caught() { return g_caught; }

void endAsSignalled()
{
    if (const int sig = g_caught) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

void endAsSignalledAtExit() { std::atexit(endAsSignalled); }

} // namespace termsignals

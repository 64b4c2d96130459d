// The handler writes the signal's number into a pipe whose reading end a
// socket notifier watches on the GUI thread.
#include "termsignals/TerminationSignals.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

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
volatile std::sig_atomic_t g_caught = 0;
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

void drainPipe()
{
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {}
}
} // namespace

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

void whenCaught(QObject* context, std::function<void(int)> then)
{
    if (g_pipe[0] < 0 || !context)
        return;
    if (g_caught) {
        // Its byte may have been read already by an earlier watcher.
        QMetaObject::invokeMethod(
            context, [then] { then(int(g_caught)); }, Qt::QueuedConnection);
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QPointer<QSocketNotifier> guard(notifier);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [guard, then] {
        drainPipe();
        if (!g_caught || !guard || !guard->isEnabled())
            return;
        // Once only: whatever `then` runs may itself pass through the event
        // loop.
        guard->setEnabled(false);
        guard->deleteLater();
        then(int(g_caught));
    });
}

void endAsSignalled()
{
    if (const int sig = g_caught) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

void endAsSignalledAtExit() { std::atexit(endAsSignalled); }

} // namespace termsignals

// whenCaught: the signal pipe's reading end watched by a socket notifier on
// the thread of the caller's object.
#include "SignalPipe.h"
#include "termsignals/TerminationSignals.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

namespace termsignals {

void whenCaught(QObject* context, std::function<void(int)> then)
{
    if (signalPipeReadEnd() < 0 || !context)
        return;
    if (g_caught) {
        // Its byte may have been read already by an earlier watcher.
        QMetaObject::invokeMethod(
            context, [then] { then(int(g_caught)); }, Qt::QueuedConnection);
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipeReadEnd(), QSocketNotifier::Read, context);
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

} // namespace termsignals

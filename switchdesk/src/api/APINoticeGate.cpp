// The notice gate: swallows the queued signals of a wrapper whose SDK object
// was let go of, on whatever thread their receiver lives.
//
// Posted events reach each thread in the order they were posted. When a
// wrapper lets go, its sink no longer forwards, so every notice it sent is
// already queued, each in the queue of its receiver's thread. The gate notes
// the pair (wrapper, receiver) for every receiver the wrapper reaches through
// a queued or automatic connection and posts a marker to that receiver,
// behind those notices. Until the marker has gone (delivered, or dropped
// with its receiver), a queued call from that wrapper to that receiver is
// one of the ended object's and is dropped; afterwards the wrapper's later
// notices (of a new object, or of a new wrapper made at the same address)
// pass again.
//
// An application event filter sees only the GUI thread's objects, so the
// gate hooks QtCore's event notification, which every thread's delivery
// passes. The sender of a queued call and the receivers of a wrapper's
// signals are read through QtCore's private header: the public API names the
// one only inside the slot and the others not at all.
#include "APINoticeGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QtCore/private/qobject_p.h>

#include <atomic>
#include <mutex>

namespace {

using Pair = QPair<const QObject*, const QObject*>; // (wrapper, receiver)

std::mutex gateMutex;
QHash<Pair, int> ended; // under gateMutex
std::atomic<int> endedCount{0};

QEvent::Type markerType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Reopens the pair once the notices ahead of it are gone: when delivered,
// and also when its receiver goes first and Qt drops it with them.
class Marker : public QEvent {
public:
    explicit Marker(const Pair& pair) : QEvent(markerType()), m_pair(pair) {}
    ~Marker() override
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        auto it = ended.find(m_pair);
        if (it == ended.end())
            return;
        if (--it.value() == 0)
            ended.erase(it);
        endedCount.fetch_sub(1, std::memory_order_release);
    }

private:
    Pair m_pair;
};

// Called for every event QtCore delivers, on the receiver's thread. True
// (with the result set) swallows the event.
bool filterNotice(void** data)
{
    if (endedCount.load(std::memory_order_acquire) == 0)
        return false;
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    bool swallow = event->type() == markerType();
    if (!swallow && event->type() == QEvent::MetaCall) {
        const QObject* sender = static_cast<QAbstractMetaCallEvent*>(event)->sender();
        std::lock_guard<std::mutex> lock(gateMutex);
        swallow = sender && ended.contains(Pair(sender, receiver));
    }
    if (swallow)
        *static_cast<bool*>(data[2]) = true;
    return swallow;
}

// The receivers that `wrapper`'s signals reach through a queue: every
// connection but a direct or a blocking one (whose call has returned by the
// time the sink stops forwarding). Read as QtCore reads them to emit a
// signal, without its lock: the connection data is held, and a connection
// cut meanwhile shows a null receiver.
QSet<QObject*> queuedReceivers(const QObject* wrapper)
{
    QSet<QObject*> out;
    auto* d = QObjectPrivate::get(const_cast<QObject*>(wrapper));
    QObjectPrivate::ConnectionDataPointer connections(d->connections.loadAcquire());
    if (!connections)
        return out;
    const QObjectPrivate::SignalVector* vector = connections->signalVector.loadAcquire();
    if (!vector)
        return out;
    for (int signal = -1; signal < vector->count(); ++signal) {
        for (QObjectPrivate::Connection* c = vector->at(signal).first.loadAcquire(); c;
             c = c->nextConnectionList.loadAcquire()) {
            QObject* receiver = c->receiver.loadAcquire();
            const int type = c->connectionType;
            if (receiver && type != Qt::DirectConnection && type != Qt::BlockingQueuedConnection)
                out.insert(receiver);
        }
    }
    return out;
}

} // namespace

namespace api {

void dropQueuedNotices(const QObject* wrapper)
{
    if (!wrapper || !QCoreApplication::instance())
        return;
    prepareNoticeGate();
    for (QObject* receiver : queuedReceivers(wrapper)) {
        const Pair pair(wrapper, receiver);
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            ++ended[pair];
            endedCount.fetch_add(1, std::memory_order_release);
        }
        QCoreApplication::postEvent(receiver, new Marker(pair));
    }
}

void prepareNoticeGate()
{
    // Once per process: QtCore keeps the hook for every application made.
    static const bool hooked = QInternal::registerCallback(QInternal::EventNotifyCallback, filterNotice);
    (void)hooked;
}

} // namespace api

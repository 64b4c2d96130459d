// The notice gate: an application event filter on the GUI thread that
// swallows the queued signals of a wrapper whose SDK object was let go of.
//
// Posted events reach the GUI thread in the order they were posted. When a
// wrapper lets go, its sink no longer forwards, so every notice it sent is
// already queued; the gate notes the wrapper and queues a marker behind
// those notices. Until the marker arrives, a queued call from that wrapper
// is one of the ended object's and is dropped; once it has arrived, the
// wrapper's later notices (of a new object, or of a new wrapper made at the
// same address) pass again. The sender of a queued call is read through
// QtCore's private header: the public API names it only inside the slot.
#include "APINoticeGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QtCore/private/qobject_p.h>

#include <atomic>
#include <mutex>

namespace {

class NoticeGate : public QObject {
public:
    explicit NoticeGate(QObject* app) : QObject(app) { app->installEventFilter(this); }

    void close(const QObject* wrapper)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_ended[wrapper];
            ++m_count;
        }
        QMetaObject::invokeMethod(
            this, [this, wrapper] { reopen(wrapper); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MetaCall || m_count.load(std::memory_order_acquire) == 0)
            return false;
        const QObject* sender = static_cast<QAbstractMetaCallEvent*>(event)->sender();
        if (!sender)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended.contains(sender);
    }

private:
    void reopen(const QObject* wrapper)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_ended.find(wrapper);
        if (it == m_ended.end())
            return;
        if (--it.value() == 0)
            m_ended.erase(it);
        --m_count;
    }

    std::mutex m_mutex;
    QHash<const QObject*, int> m_ended;
    std::atomic<int> m_count{0};
};

std::mutex gateMutex;
QPointer<NoticeGate> gate;

// The gate of the running application, made on its thread when missing;
// null elsewhere before it is made, or without an application.
NoticeGate* currentGate()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    std::lock_guard<std::mutex> lock(gateMutex);
    if (!gate && QThread::currentThread() == app->thread())
        gate = new NoticeGate(app);
    return gate.data();
}

} // namespace

namespace api {

void dropQueuedNotices(const QObject* wrapper)
{
    if (!wrapper)
        return;
    if (NoticeGate* g = currentGate())
        g->close(wrapper);
}

void prepareNoticeGate() { currentGate(); }

} // namespace api

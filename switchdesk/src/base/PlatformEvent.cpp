// The mount table watcher: the kernel flags the table as changed; a snapshot
// that differs from the last one becomes one driveChanged signal.
#include "PlatformEvent.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kMountTable = "/proc/self/mounts";

// The one active watcher of the process.
QMutex s_activeMutex;
PlatformEvent* s_active = nullptr;

QByteArray readMountTable()
{
    QFile file(QString::fromLatin1(kMountTable));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

class PlatformEventPrivate {
public:
    PlatformEvent::Snapshot snapshot;
    QByteArray last;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    bool active = false;
};

PlatformEvent::PlatformEvent() : PlatformEvent(readMountTable, QString::fromLatin1(kMountTable)) {}

PlatformEvent::PlatformEvent(Snapshot snapshot, const QString& changePath)
    : QObject(nullptr), d(new PlatformEventPrivate)
{
    d->snapshot = std::move(snapshot);
    // The kernel reports a change of the mount table as an exceptional
    // condition on an open descriptor of it, once per change.
    {
        QMutexLocker lock(&s_activeMutex);
        if (!s_active && d->snapshot) {
            s_active = this;
            d->active = true;
        }
    }
    if (d->active && !changePath.isEmpty()) {
        d->fd = ::open(QFile::encodeName(changePath).constData(), O_RDONLY | O_CLOEXEC);
        if (d->fd >= 0) {
            d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Exception, this);
            connect(d->notifier, &QSocketNotifier::activated, this, &PlatformEvent::checkForChanges);
        } else {
            QMutexLocker lock(&s_activeMutex);
            s_active = nullptr;
            d->active = false;
        }
    }
    if (!d->active) {
        qDebug("Failed to setup platform events");
        return;
    }
    d->last = d->snapshot();
}

PlatformEvent::~PlatformEvent()
{
    delete d->notifier;
    if (d->fd >= 0)
        ::close(d->fd);
    QMutexLocker lock(&s_activeMutex);
    if (s_active == this)
        s_active = nullptr;
}

bool PlatformEvent::isActive() const { return d->active; }

void PlatformEvent::checkForChanges()
{
    if (!d->active)
        return;
    QByteArray now = d->snapshot();
    if (now == d->last)
        return;
    d->last = std::move(now);
    Q_EMIT driveChanged();
}

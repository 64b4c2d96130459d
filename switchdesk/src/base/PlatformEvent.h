// Tells the media browser that a drive or removable medium came or went, by
// watching the system's table of mounted file systems.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PlatformEventPrivate;

class PlatformEvent : public QObject {
    Q_OBJECT
public:
    // Reads the current mount table (one entry per mounted volume).
    using Snapshot = std::function<QByteArray()>;

    // Watches the mount table of the running system. Only one watcher is
    // active at a time: a second one created while the first lives, or one
    // whose set-up fails, logs "Failed to setup platform events" and never
    // emits.
    PlatformEvent();
    // Watches another source: changePath is a file that signals a change as
    // an exceptional poll condition (as the kernel's mount table does); with
    // an empty path only checkForChanges() looks for changes.
    PlatformEvent(Snapshot snapshot, const QString& changePath);
    ~PlatformEvent() override;

    bool isActive() const;

public Q_SLOTS:
    // Reads the table again and emits driveChanged when it differs from the
    // last one read.
    void checkForChanges();

Q_SIGNALS:
    void driveChanged();

private:
    std::unique_ptr<PlatformEventPrivate> d;
};

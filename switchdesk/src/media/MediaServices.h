// What the rest of the program holds of the media area: the transfer cache,
// the transfer queue, the media page and the media sync. Each takes the
// connected switcher (or null) and keeps what it needs of it; the transfers
// themselves, the cache index and the page's views grow here.
#pragma once

#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QWidget>

// A switcher reference and the media pool interface obtained from it.
class SwitcherMediaPoolHold {
public:
    SwitcherMediaPoolHold() = default;
    ~SwitcherMediaPoolHold();
    SwitcherMediaPoolHold(const SwitcherMediaPoolHold&) = delete;
    SwitcherMediaPoolHold& operator=(const SwitcherMediaPoolHold&) = delete;
    // Takes a reference to the switcher and queries its media pool.
    void set(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }
    IUnknown* mediaPool() const { return m_mediaPool; }

private:
    com::Ref<IQMXSwitcher> m_switcher;
    IUnknown* m_mediaPool = nullptr;
};

// The process-wide cache of media pool items on disk.
class TransferCache : public QObject {
    Q_OBJECT
public:
    static TransferCache* instance();
    ~TransferCache() override;
    // Swaps the switcher under the worker's lock and resets the in-memory
    // index of cached items.
    virtual void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const;

protected:
    TransferCache();

private:
    mutable QMutex m_mutex;
    SwitcherMediaPoolHold m_hold;
};

enum TransferResult { TransferResultComplete = 0, TransferResultFailed = 1, TransferResultCancelled = 2 };
Q_DECLARE_METATYPE(TransferResult)

// The process-wide queue of uploads and downloads.
class TransferQueue : public QObject {
    Q_OBJECT
public:
    // Registers the queue's signal types on every call.
    static TransferQueue* instance();
    ~TransferQueue() override;
    // Re-targets the queue; pending transfers are cancelled.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_hold.switcher(); }

private:
    TransferQueue();
    SwitcherMediaPoolHold m_hold;
};

// The media page: media browser, media pool view and media players.
class MediaWidget : public QWidget {
    Q_OBJECT
public:
    explicit MediaWidget(QWidget* parent = nullptr);
    ~MediaWidget() override;
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    com::Ref<IQMXSwitcher> m_switcher;
};

// Follows the switcher's stills and clips for the transfer queue.
class MediaSync : public QObject {
    Q_OBJECT
public:
    explicit MediaSync(QObject* parent = nullptr);
    ~MediaSync() override;
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_hold.switcher(); }

private:
    SwitcherMediaPoolHold m_hold;
};

// Transfer records carried in queued signals.
class ClipTransfer : public QObject {
    Q_OBJECT
public:
    explicit ClipTransfer(QObject* parent = nullptr) : QObject(parent) {}
};

class StillTransfer : public QObject {
    Q_OBJECT
public:
    explicit StillTransfer(QObject* parent = nullptr) : QObject(parent) {}
};

Q_DECLARE_METATYPE(QSharedPointer<ClipTransfer>)
Q_DECLARE_METATYPE(QSharedPointer<StillTransfer>)

// Autosave: while a switcher is connected and autosave is on, once a minute
// the switcher's state is read, compared with the newest autosave file and
// written as a new one when it changed; old files are thinned out.
#pragma once

#include "COMPtr.h"
#include "ProfileNode.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include <functional>

class ProfileTask;

extern const char* const kAutosaveFolderName; // "OVIK Autosave"
extern const char* const kAutosaveDayFormat;  // "yyyy-MM-dd"
extern const char* const kAutosaveFileFormat; // "yyyy-MM-dd hh-mm-ss"

using ProfileClock = std::function<QDateTime()>;

struct AutosaveEntry {
    QDateTime time;
    QString path;
};

// "<documents>/OVIK Autosave".
QString defaultAutosaveFolder();
// Day folders whose date is not after today's, oldest first.
QVector<AutosaveEntry> listAutosaveDays(const QString& root, const QDateTime& now);
// The autosave files of one day folder, oldest first.
QVector<AutosaveEntry> listAutosaveFiles(const AutosaveEntry& day);
// "<root>/<yyyy-MM-dd>/<stamp>/<stamp>.xml": every autosave in a folder of
// its own, so that its media folder beside it is its own and no later
// autosave rewrites its pictures.
QString autosavePath(const QString& root, const QDateTime& time);
// autosavePath for the first second from `time` on that no autosave has
// taken: two cycles in one second keep both files.
QString freeAutosavePath(const QString& root, const QDateTime& time);
// Removes an autosave file, with its own folder when it has one.
void removeAutosaveFile(const QString& file, const QString& root);
QString findLastAutosave(const QString& root, const QDateTime& now);
// Beyond the newest 60 files of today, keeps the first file of each hour;
// keeps the newest 8 day folders.
void pruneAutosaves(const QString& root, const QDateTime& now);
// Removes a file, or a folder with its contents, and then each parent that
// became empty, up to (not including) the autosave root.
void removeAutosavePath(const QString& path, const QString& root);

class ProfileAutosaveTask : public QObject {
    Q_OBJECT
public:
    ProfileAutosaveTask(IQMXSwitcher* switcher, const QString& root, ProfileClock clock);
    ~ProfileAutosaveTask() override;
    // From the GUI thread: ends the cycle at its next step.
    void stop();

Q_SIGNALS:
    void ended();
    // The file this cycle wrote (tests and diagnostics).
    void saved(const QString& path);

public Q_SLOTS:
    void begin();
    void loadLastSaveEnded(bool success, QSharedPointer<ProfileTree> tree);
    void loadFromApiEnded(bool success, QSharedPointer<ProfileTree> tree);
    void end();

private:
    COMPtr<IQMXSwitcher> switcher();
    void setCurrentTask(QSharedPointer<ProfileTask> task);

    QMutex m_mutex; // the switcher and the current task, shared with stop()
    COMPtr<IQMXSwitcher> m_switcher;
    QSharedPointer<ProfileTask> m_currentTask;
    QSharedPointer<ProfileTree> m_lastTree;
    QString m_root;
    QString m_savingPath;
    ProfileClock m_clock;
};

class ProfileAutosave : public QObject {
    Q_OBJECT
public:
    explicit ProfileAutosave(QObject* parent = nullptr);
    ~ProfileAutosave() override;

    // For tests: where the files go, what time it is, and the cycle period.
    void setRootFolder(const QString& root) { m_root = root; }
    QString rootFolder() const { return m_root; }
    void setClock(ProfileClock clock) { m_clock = std::move(clock); }
    void setInterval(int milliseconds) { m_interval = milliseconds; }
    bool isEnabled() const { return m_enabled; }
    bool isRunning() const { return m_task != nullptr; }
    bool isScheduled() const { return m_timer.isActive(); }
    // Asked before each cycle: whether the local copy of the switcher's
    // media pool is complete enough to save. A cycle is not begun while it
    // is not (a save then would leave pictures out); mediaSettled() begins
    // the one that waited.
    using MediaReady = std::function<bool(IQMXSwitcher*)>;
    void setMediaReady(MediaReady ready) { m_mediaReady = std::move(ready); }
    bool isWaitingForMedia() const { return m_waitingForMedia; }

Q_SIGNALS:
    // Relayed from the running cycle.
    void cycleEnded();
    void saved(const QString& path);

public Q_SLOTS:
    void setSwitcher(IQMXSwitcher* switcher);
    void setEnabled(bool on);
    void tryBegin();
    void mediaSettled();

private:
    void stopTask();

    bool m_enabled = false;
    COMPtr<IQMXSwitcher> m_switcher;
    QTimer m_timer;
    ProfileAutosaveTask* m_task = nullptr;
    QString m_root;
    ProfileClock m_clock;
    int m_interval = 60000;
    MediaReady m_mediaReady;
    bool m_waitingForMedia = false;
};

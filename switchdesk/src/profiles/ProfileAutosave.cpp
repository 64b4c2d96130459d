// Autosave files: one folder per day under the autosave folder, one file per
// change; today keeps its last 60 files and one an hour before them, and only
// the newest eight days are kept. Then the once-a-minute cycle and the
// scheduler that runs it while a switcher is connected.
#include "ProfileAutosave.h"

#include "ProfileFiles.h"
#include "ProfileMediaPool.h"
#include "ProfileTasks.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcProfile)

const char* const kAutosaveFolderName = "OVIK Autosave";
const char* const kAutosaveDayFormat = "yyyy-MM-dd";
const char* const kAutosaveFileFormat = "yyyy-MM-dd hh-mm-ss";

namespace {

void sortByTime(QVector<AutosaveEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AutosaveEntry& a, const AutosaveEntry& b) { return a.time < b.time; });
}

QDateTime systemNow() { return QDateTime::currentDateTime(); }

} // namespace

QString defaultAutosaveFolder()
{
    return QStringLiteral("%1/%2").arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                       QString::fromLatin1(kAutosaveFolderName));
}

// A day counts when its date is not after today's: comparing with now as a
// date-time would also work, but comparing dates does not depend on when the
// local day starts (a midnight that a DST change skips).
// Only a folder named exactly by its date is a day: the thinning deletes
// whole days, and a copy the user keeps beside them ("2026-05-01.bak") or a
// file named like a day ("2026-05-01.txt") is not one of ours.
QVector<AutosaveEntry> listAutosaveDays(const QString& root, const QDateTime& now)
{
    QVector<AutosaveEntry> days;
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        const QDate date = QDate::fromString(info.fileName(), QString::fromLatin1(kAutosaveDayFormat));
        if (!date.isValid() || date > now.date())
            continue;
        days.append({QDateTime(date, QTime(0, 0)), info.absoluteFilePath()});
    }
    sortByTime(days);
    return days;
}

// Each autosave has a folder of its own, named like its file, so that its
// media are its own; files of the day folder itself (an older layout) count
// too.
QVector<AutosaveEntry> listAutosaveFiles(const AutosaveEntry& day)
{
    QVector<AutosaveEntry> files;
    const QString format = QString::fromLatin1(kAutosaveFileFormat);
    const QFileInfoList entries = QDir(day.path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        QFileInfo info = entry;
        if (entry.isDir() && !entry.isSymLink()) {
            const QDateTime time = QDateTime::fromString(entry.fileName(), format);
            if (!time.isValid())
                continue;
            info = QFileInfo(QDir(entry.absoluteFilePath()).filePath(entry.fileName() + QStringLiteral(".xml")));
            if (!info.isFile())
                continue;
        }
        const QDateTime time = QDateTime::fromString(info.completeBaseName(), format);
        if (!time.isValid() || info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0 ||
            time.date() != day.time.date())
            continue;
        files.append({time, info.absoluteFilePath()});
    }
    sortByTime(files);
    return files;
}

QString autosavePath(const QString& root, const QDateTime& time)
{
    const QString stamp = time.toString(QString::fromLatin1(kAutosaveFileFormat));
    return QStringLiteral("%1/%2/%3/%3.xml")
        .arg(root, time.date().toString(QString::fromLatin1(kAutosaveDayFormat)), stamp);
}

QString freeAutosavePath(const QString& root, const QDateTime& time)
{
    // Taken by an autosave in its own folder, or by one of the older layout
    // beside where that folder would be.
    return firstFreeStampedPath(
        time, [&root](const QDateTime& t) { return autosavePath(root, t); },
        [](const QString& path) {
            const QString folder = QFileInfo(path).absolutePath();
            return QFileInfo::exists(folder) || QFileInfo::exists(folder + QStringLiteral(".xml"));
        });
}

// An autosave in a folder of its own goes with its folder and media.
void removeAutosaveFile(const QString& file, const QString& root)
{
    const QFileInfo info(file);
    if (info.absoluteDir().dirName() == info.completeBaseName())
        removeAutosavePath(info.absolutePath(), root);
    else
        removeAutosavePath(file, root);
}

QString findLastAutosave(const QString& root, const QDateTime& now)
{
    const QVector<AutosaveEntry> days = listAutosaveDays(root, now);
    if (days.isEmpty())
        return {};
    const QVector<AutosaveEntry> files = listAutosaveFiles(days.last());
    return files.isEmpty() ? QString() : files.last().path;
}

void removeAutosavePath(const QString& path, const QString& root)
{
    QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    const QString top = QDir(root).absolutePath();
    QDir parent = info.absoluteDir();
    while (parent.absolutePath() != top && parent.absolutePath().startsWith(top + QLatin1Char('/')) &&
           parent.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString name = parent.dirName();
        if (!parent.cdUp() || !parent.rmdir(name))
            break;
    }
}

void pruneAutosaves(const QString& root, const QDateTime& now)
{
    const QVector<AutosaveEntry> days = listAutosaveDays(root, now);
    for (const AutosaveEntry& day : days) {
        if (day.time.date() != now.date())
            continue;
        const QVector<AutosaveEntry> files = listAutosaveFiles(day);
        const int older = files.size() - 60;
        int lastHour = -1;
        for (int i = 0; i < older; ++i) {
            const int hour = files[i].time.time().hour();
            if (hour == lastHour)
                removeAutosaveFile(files[i].path, root);
            else
                lastHour = hour;
        }
    }
    for (int i = 0; i < days.size() - 8; ++i)
        removeAutosavePath(days[i].path, root);
}

// ---------------------------------------------------------------- cycle

ProfileAutosaveTask::ProfileAutosaveTask(IQMXSwitcher* switcher, const QString& root, ProfileClock clock)
    : m_switcher(switcher), m_root(root), m_clock(std::move(clock))
{}

ProfileAutosaveTask::~ProfileAutosaveTask() = default;

COMPtr<IQMXSwitcher> ProfileAutosaveTask::switcher()
{
    QMutexLocker lock(&m_mutex);
    return m_switcher;
}

void ProfileAutosaveTask::setCurrentTask(QSharedPointer<ProfileTask> task)
{
    QSharedPointer<ProfileTask> old;
    {
        QMutexLocker lock(&m_mutex);
        old = m_currentTask;
        m_currentTask = task;
    }
    // The old task is dropped outside the lock: dropping it waits for it.
}

void ProfileAutosaveTask::stop()
{
    QMutexLocker lock(&m_mutex);
    m_switcher.release();
    if (m_currentTask)
        m_currentTask->abort();
}

void ProfileAutosaveTask::begin()
{
    COMPtr<IQMXSwitcher> sw = switcher();
    bool busy = false;
    {
        QMutexLocker lock(&m_mutex);
        busy = !m_currentTask.isNull();
    }
    if (busy || !sw) {
        end();
        return;
    }
    const QString last = findLastAutosave(m_root, m_clock());
    if (last.isEmpty()) {
        loadLastSaveEnded(false, {});
        return;
    }
    QSharedPointer<ProfileTask> task(new ProfileTaskLoadFromFile(last, sw.get()), &QObject::deleteLater);
    connect(task.data(), &ProfileTask::ended, this, &ProfileAutosaveTask::loadLastSaveEnded);
    setCurrentTask(task);
    task->start(QThread::InheritPriority);
}

void ProfileAutosaveTask::loadLastSaveEnded(bool, QSharedPointer<ProfileTree> tree)
{
    COMPtr<IQMXSwitcher> sw = switcher();
    if (!sw) {
        end();
        return;
    }
    m_lastTree = tree;
    // Read whole (macros with their operations): a macro recorded again
    // under its old name differs from the file in its operations alone.
    auto* load = new ProfileTaskLoadFromApi(QString(), sw.get());
    load->setReadsContent(true);
    QSharedPointer<ProfileTask> task(load);
    connect(task.data(), &ProfileTask::ended, this, &ProfileAutosaveTask::loadFromApiEnded);
    setCurrentTask(task);
    task->start(QThread::InheritPriority);
}

void ProfileAutosaveTask::loadFromApiEnded(bool success, QSharedPointer<ProfileTree> tree)
{
    COMPtr<IQMXSwitcher> sw = switcher();
    if (!sw || !success || !tree) {
        end();
        return;
    }
    if (m_lastTree && tree->root()->equals(*m_lastTree->root()) && profileMediaMatchesSwitcher(*m_lastTree)) {
        end();
        return;
    }
    m_savingPath = freeAutosavePath(m_root, m_clock());
    auto* save = new ProfileTaskSaveToFile(tree, m_savingPath, sw.get());
    QSharedPointer<ProfileTask> task(save);
    connect(save, &ProfileTask::ended, this, [this](bool ok) {
        if (ok)
            Q_EMIT saved(m_savingPath);
        else // no folder of pictures without its profile
            removeAutosaveFile(m_savingPath, m_root);
        end();
    });
    setCurrentTask(task);
    task->start(QThread::InheritPriority);
}

void ProfileAutosaveTask::end()
{
    pruneAutosaves(m_root, m_clock());
    setCurrentTask({});
    m_lastTree.clear();
    Q_EMIT ended();
}

// ---------------------------------------------------------------- scheduler

ProfileAutosave::ProfileAutosave(QObject* parent)
    : QObject(parent), m_root(defaultAutosaveFolder()), m_clock(&systemNow)
{
    connect(&m_timer, &QTimer::timeout, this, &ProfileAutosave::tryBegin);
}

ProfileAutosave::~ProfileAutosave()
{
    m_switcher.release();
    tryBegin();
    // Wait for a running cycle, so that no thread outlives the program's
    // objects.
    if (m_task) {
        QThread* thread = m_task->thread();
        thread->quit();
        thread->wait();
        delete m_task;
        delete thread;
    }
}

void ProfileAutosave::setSwitcher(IQMXSwitcher* switcher)
{
    if (m_switcher.get() == switcher)
        return;
    m_switcher = COMPtr<IQMXSwitcher>(switcher);
    tryBegin();
}

void ProfileAutosave::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    tryBegin();
}

void ProfileAutosave::stopTask()
{
    if (m_task)
        m_task->stop();
}

void ProfileAutosave::mediaSettled()
{
    if (m_waitingForMedia)
        tryBegin();
}

void ProfileAutosave::tryBegin()
{
    m_waitingForMedia = false;
    if (!m_enabled || !m_switcher) {
        stopTask();
        m_timer.stop();
        return;
    }
    m_timer.start(m_interval);
    if (m_task)
        return;
    if (m_mediaReady && !m_mediaReady(m_switcher.get())) {
        // Right after a connection the pool is still coming down: this
        // cycle waits for it (or for the next period).
        qCInfo(lcProfile) << "autosave waits for the media pool to be copied";
        m_waitingForMedia = true;
        return;
    }
    auto* thread = new QThread;
    auto* task = new ProfileAutosaveTask(m_switcher.get(), m_root, m_clock);
    m_task = task;
    connect(thread, &QThread::started, task, &ProfileAutosaveTask::begin);
    connect(task, &ProfileAutosaveTask::ended, thread, &QThread::quit);
    connect(task, &ProfileAutosaveTask::ended, this, &ProfileAutosave::cycleEnded);
    connect(task, &ProfileAutosaveTask::saved, this, &ProfileAutosave::saved);
    // The cycle and its thread are deleted here on the GUI thread once the
    // thread has finished, so that stopTask never meets a deleted cycle.
    connect(thread, &QThread::finished, this, [this, task, thread] {
        if (m_task == task)
            m_task = nullptr;
        delete task;
        thread->deleteLater();
        // Enabled or connected again while the last cycle was ending.
    });
    task->moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

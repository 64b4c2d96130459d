// The profile tree made for a connected switcher (root properties and the
// top-level areas), and the four tasks that run a profile on threads of
// their own: load from the switcher, load from a file, save to a file and
// restore to the switcher.
#pragma once

#include "COMPtr.h"
#include "ProfileNode.h"

#include <QMutex>
#include <QSharedPointer>
#include <QThread>

#include <atomic>
#include <functional>

class APISwitcher;

extern const ProfilePropertyEnumEntry kProfileProductTable[];
extern const uint kProfileProductTableCount;

class ProfilePropertyMajorVersion : public ProfilePropertyU32 {
public:
    ProfilePropertyMajorVersion() : ProfilePropertyU32(QStringLiteral("majorVersion")) {}
    bool getFromApi(const QString&) override { return setU32(1); }
};

class ProfilePropertyMinorVersion : public ProfilePropertyU32 {
public:
    ProfilePropertyMinorVersion() : ProfilePropertyU32(QStringLiteral("minorVersion")) {}
    bool getFromApi(const QString&) override { return setU32(3); }
};

class ProfilePropertyProduct : public ProfilePropertyEnum {
public:
    explicit ProfilePropertyProduct(IQMXSwitcher* switcher);
    bool getFromApi(const QString& path) override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

// The switcher's product code; false when it cannot be read.
bool profileSwitcherProductCode(IQMXSwitcher* switcher, uint& code);

class ProfileTreeGUI : public ProfileTree {
public:
    explicit ProfileTreeGUI(IQMXSwitcher* switcher);
    bool setUp() override;
    bool hasInput(qint64 id) const override;
    bool hasAudioInput(qint64 id) const override;
    IQMXSwitcher* switcher() const { return m_switcher; }
    QMXSwitcherVideoMode videoMode() const { return QMXSwitcherVideoMode(m_videoMode.load()); }
    // Called by a restore before it changes the switcher's video mode, so
    // that its own change does not abort it.
    void setVideoMode(QMXSwitcherVideoMode mode) { m_videoMode.store(std::uint32_t(mode)); }

private:
    IQMXSwitcher* m_switcher;
    std::atomic<std::uint32_t> m_videoMode{0};
};

QSharedPointer<ProfileTree> makeProfileTreeGUI(IQMXSwitcher* switcher);

// A class that overrides run() aborts and waits for the thread in its own
// destructor: once that destructor has returned, a thread that only then
// leaves start() would no longer reach its run() but QThread's event loop,
// and the wait of the base destructors would never end.
class ProfileTask : public QThread {
    Q_OBJECT
public:
    ProfileTask(const QString& path, QSharedPointer<ProfileTree> tree);
    // Aborts the run and waits for the thread.
    ~ProfileTask() override;
    // Callable from any thread.
    void abort();
    bool isAborted() const;
    QString path() const { return m_path; }
    // Why a run ended without success, in words for the user ("it could
    // not be opened: Permission denied."); empty when it was aborted or
    // ended well.
    QString failure() const;

Q_SIGNALS:
    void ended(bool success, QSharedPointer<ProfileTree> tree);

protected:
    void setTree(QSharedPointer<ProfileTree> tree);
    QSharedPointer<ProfileTree> currentTree() const;
    void endRun(bool success, QSharedPointer<ProfileTree> tree);
    void setFailure(const QString& text);

    QString m_path;
    QString m_failure;
    mutable QMutex m_mutex;
    QSharedPointer<ProfileTree> m_tree;
    bool m_aborted = false;
};

class ProfileTaskGUI : public ProfileTask {
    Q_OBJECT
public:
    ProfileTaskGUI(IQMXSwitcher* switcher, const QString& path, QSharedPointer<ProfileTree> tree);
    ~ProfileTaskGUI() override;

    // True once the switcher went away while the task ran.
    bool wasDisconnected() const;

public Q_SLOTS:
    // Runs on the SDK's callback thread.
    void onVideoModeChanged();
    // Runs on the SDK's callback thread, or on the thread that asked when
    // the switcher answered that its connection ended: the task stops with
    // the disconnect as its cause.
    void onDisconnected();

protected:
    void setTree(QSharedPointer<ProfileTree> tree);
    // Calls made after the cable was pulled fail before the disconnect
    // event arrives, if it ever does: asks the switcher and, when its
    // connection has ended, ends the task as disconnected.
    void noteIfConnectionEnded();

    APISwitcher* m_switcher;
    bool m_disconnected = false; // under m_mutex
};

class ProfileTaskLoadFromApi final : public ProfileTaskGUI {
    Q_OBJECT
public:
    ProfileTaskLoadFromApi(const QString& path, IQMXSwitcher* switcher);
    ~ProfileTaskLoadFromApi() override;
    // Before start: the tree also reads what a load leaves to the write
    // (ProfileTree::readContent), for a comparison with a file.
    void setReadsContent(bool on) { m_readsContent = on; }

protected:
    void run() override;

private:
    bool m_readsContent = false;
};

class ProfileTaskLoadFromFile final : public ProfileTaskGUI {
    Q_OBJECT
public:
    ProfileTaskLoadFromFile(const QString& path, IQMXSwitcher* switcher);
    ~ProfileTaskLoadFromFile() override;

protected:
    void run() override;
};

class ProfileTaskSaveToFile final : public ProfileTaskGUI, public ProfileCallback {
    Q_OBJECT
public:
    ProfileTaskSaveToFile(QSharedPointer<ProfileTree> tree, const QString& path, IQMXSwitcher* switcher);
    ~ProfileTaskSaveToFile() override;
    void progress(float value) override { Q_EMIT progressChanged(value); }

Q_SIGNALS:
    void progressChanged(float value);

protected:
    void run() override;
};

class ProfileTaskRestoreToApi final : public ProfileTaskGUI, public ProfileCallback {
    Q_OBJECT
public:
    ProfileTaskRestoreToApi(QSharedPointer<ProfileTree> tree, const QString& path, IQMXSwitcher* switcher);
    ~ProfileTaskRestoreToApi() override;
    void progress(float value) override { Q_EMIT progressChanged(value); }

Q_SIGNALS:
    void progressChanged(float value);

protected:
    void run() override;
};

// Writes a tree to a profile file. The document goes to a temporary file
// beside the target, which replaces the target only when the whole document
// was written: a failed or aborted save leaves any earlier file whole. A
// part that was not written whole, or a media file the document names that
// is not beside it, is counted on the tree as a failure, so the save is
// never taken for complete. A file or folder that could not be written
// fails the save, with the system's reason and the path as the tree's cause.
bool writeProfileFile(ProfileTree& tree, const QString& path, ProfileCallback* callback,
                      const std::function<bool()>& aborted);

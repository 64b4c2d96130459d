// The File menu's profile entries and the footer's indicator of a running
// save or restore.
#pragma once

#include "COMPtr.h"
#include "ProfileAutosave.h"
#include "ProfileNode.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class FileDialog;
class ProfileDialogItems;
class ProfileTask;

// The profile entries of the File menu ("Restore", "Save", "Save As" and
// the checkable "Autosave"): asks for file names, runs the profile tasks,
// shows the parts dialog, and reports progress and the end of a save or
// restore through taskStatusChanged. Owns the autosave.
class ProfileMenu : public QObject {
    Q_OBJECT
public:
    // Incomplete: the task ran to its end but parts of the state failed
    // (see lastErrorCount); it is never reported as Complete.
    // Cancelled: the user cancelled, or the switcher went away; what was
    // and was not done is in lastReport().
    enum TaskStatus { Idle = 0, Restoring = 1, Saving = 2, Complete = 3, Failed = 4, Incomplete = 5, Cancelled = 6 };
    Q_ENUM(TaskStatus)
    enum Mode { RestoreMode = 0, SaveMode = 1, SaveAsMode = 2 };

    ProfileMenu(QWidget* window, QMenu* fileMenu);
    ~ProfileMenu() override;

    // Holds the switcher, hands it to the autosave and enables the actions;
    // null ends a running task and disables them.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }
    QList<QAction*> actions() const;
    QAction* restoreAction() const { return m_restore; }
    QAction* saveAction() const { return m_save; }
    QAction* saveAsAction() const { return m_saveAs; }
    QAction* autosaveAction() const { return m_autosave; }
    // The dialog that picks what a restore or save covers, made the first
    // time one asks for it.
    ProfileDialogItems* itemsDialog();
    bool hasItemsDialog() const;
    ProfileAutosave* autosave() { return &m_autosaveScheduler; }
    QString lastSavedPath() const { return m_lastSavedPath; }
    QString currentPath() const { return m_currentPath; }
    // The failures of the last save or restore that ended.
    int lastErrorCount() const { return m_lastErrorCount; }
    // What the last save or restore that did not end complete did and did
    // not do, for the footer's details pop-up: a title and lines of text.
    QString lastReportTitle() const { return m_reportTitle; }
    QStringList lastReport() const { return m_report; }
    bool hasTask() const;

    // Seams for tests: the file chooser (returns the chosen file, empty when
    // cancelled; save tells the kind), the warning pop-ups and the clock of
    // the time stamps.
    using FileChooser = std::function<QString(bool save, const QString& folder)>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    using WarningHandler = std::function<void(const QString& title, const QString& text)>;
    void setWarningHandler(WarningHandler handler) { m_warn = std::move(handler); }
    void setClock(ProfileClock clock) { m_clock = std::move(clock); }

    // "<folder>/<base name> <yyyy-MM-dd hh-mm-ss>.<suffix>".
    static QString timeStampedPath(const QString& chosen, const QDateTime& now);
    // "show 2015-06-01 14-30-00.xml" → "show.xml"; other names unchanged.
    static QString withoutTimeStamp(const QString& path);

Q_SIGNALS:
    void taskStatusChanged(ProfileMenu::TaskStatus status, float progress);
    // Before each end status: whether showDetails has something to say
    // (also after a complete restore that skipped what the switcher lacks).
    void detailsOffered(bool offered);

public Q_SLOTS:
    void actionTriggered(QAction* action);
    void onItemsDialogButtonClicked(int id);
    void loadFromFileEnded(bool success, QSharedPointer<ProfileTree> tree);
    void loadFromApiEnded(bool success, QSharedPointer<ProfileTree> tree);
    void saveTaskProgress(float progress);
    void saveToFileEnded(bool success);
    void restoreTaskProgress(float progress);
    void restoreToApiEnded(bool success);
    void dialogDirChanged(const QString& directory);
    // Drops every task (each is aborted), hides the dialogs. A save or
    // restore that was running ends at once with its final status.
    void cleanUp();
    void onDisconnect();
    // The footer's cancel: a running save or restore is aborted and ends
    // with the status Cancelled once its thread has stopped; a task that
    // only reads is dropped.
    void cancelTask();
    // The pop-up that lists what the last unfinished save or restore did not do.
    void showDetails();

private:
    QString chooseFile(bool save);
    void checkFile(ProfileTree& tree);
    void startLoadFromApi(const QString& path);
    void endStatus(bool success);
    void taskEnded(bool success, QSharedPointer<ProfileTree> tree, bool save);
    void composeReport(bool success, const ProfileTree* tree, bool save);
    // A switcher whose connection has ended, though the window has not yet
    // handed on its disconnect.
    bool connectionEnded() const;
    void warn(const QString& title, const QString& text);
    // The reading that begins a save (save true) or a restore of `file` was
    // cut off by the connection ending: nothing was saved or changed.
    void warnConnectionCutRead(bool save, const QString& file);

    QWidget* m_window;
    COMPtr<IQMXSwitcher> m_switcher;
    QSharedPointer<ProfileTree> m_pendingTree;
    int m_mode = RestoreMode;
    QString m_currentPath;
    QString m_lastSavedPath;
    QAction* m_restore;
    QAction* m_save;
    QAction* m_saveAs;
    QAction* m_autosave;
    ProfileAutosave m_autosaveScheduler;
    QPointer<ProfileDialogItems> m_dialog;
    FileDialog* m_saveDialog = nullptr;
    FileDialog* m_restoreDialog = nullptr;
    QSharedPointer<ProfileTask> m_loadFromFileTask;
    QSharedPointer<ProfileTask> m_loadFromApiTask;
    QSharedPointer<ProfileTask> m_saveTask;
    QSharedPointer<ProfileTask> m_restoreTask;
    int m_lastErrorCount = 0;
    // The tree of the running save or restore, to say what it did when it
    // is dropped before its end comes.
    QSharedPointer<ProfileTree> m_runningTree;
    bool m_cancelling = false;
    bool m_disconnected = false;
    QString m_reportTitle;
    QStringList m_report;
    FileChooser m_chooser;
    WarningHandler m_warn;
    ProfileClock m_clock;
};
Q_DECLARE_METATYPE(ProfileMenu::TaskStatus)

// The footer's report of a running save or restore: caption, percentage
// and cancel button; after a successful end the completion text stays ten
// seconds and fades out.
class ProfileIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float opacity READ opacity WRITE setOpacity)
public:
    enum State {
        Idle = 0,
        Restoring = 1,
        Saving = 2,
        SaveEnding = 3,
        RestoreEnding = 4,
        SaveCompleteShown = 5,
        RestoreCompleteShown = 6
    };

    explicit ProfileIndicator(QWidget* parent = nullptr);
    float opacity() const { return m_opacity; }
    void setOpacity(float value);
    State state() const { return m_state; }
    QString caption() const;
    QString progressText() const;
    QPushButton* cancelButton() const { return m_cancel; }
    // Shown after an end that was not complete: opens the list of what
    // was not done.
    QPushButton* detailsButton() const { return m_details; }
    bool isTimerActive() const;

Q_SIGNALS:
    void cancelPressed();
    void detailsPressed();

public Q_SLOTS:
    void update(ProfileMenu::TaskStatus status, float progress);
    // Whether the end about to be shown has details even when complete.
    void setDetailsOffered(bool offered);

private Q_SLOTS:
    void timeout();

private:
    void setState(State state);
    void showEnd(const QString& text, bool fade);

    float m_opacity = 1.0f;
    QList<QLabel*> m_fading;
    QLabel* m_caption;
    QLabel* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_details;
    QPropertyAnimation* m_fade;
    QTimer* m_timer;
    State m_state = Idle;
    bool m_incomplete = false;
    bool m_cancelled = false;
    bool m_cancelRequested = false;
    bool m_detailsOffered = false;
};

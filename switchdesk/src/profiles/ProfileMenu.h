#pragma once

#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QWidget>

class QAction;
class QMenu;

// The tree of a profile file, carried between the profile tasks and the GUI.
class ProfileTree {
public:
    virtual ~ProfileTree();
};
Q_DECLARE_METATYPE(QSharedPointer<ProfileTree>)

// The profile entries of the File menu ("Restore", "Save", "Save As" and
// the checkable "Autosave"), and the owner of the profile tasks.
class ProfileMenu : public QObject {
    Q_OBJECT
public:
    enum TaskStatus { Idle = 0, Restoring = 1, Saving = 2, Finished = 3, Failed = 4 };
    Q_ENUM(TaskStatus)

    ProfileMenu(QWidget* window, QMenu* fileMenu);
    ~ProfileMenu() override;

    // Holds the switcher, hands it to the autosave and enables the actions;
    // null ends a running task and disables them.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }
    QList<QAction*> actions() const;

Q_SIGNALS:
    void taskStatusChanged(ProfileMenu::TaskStatus status, float progress);

public Q_SLOTS:
    // Ends the running profile task.
    void cleanUp();
    void onDisconnect();

private:
    QWidget* m_window;
    com::Ref<IQMXSwitcher> m_switcher;
    QAction* m_restore;
    QAction* m_save;
    QAction* m_saveAs;
    QAction* m_autosave;
};
Q_DECLARE_METATYPE(ProfileMenu::TaskStatus)

// The footer's progress of a running profile task, with a cancel button.
class ProfileIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ProfileIndicator(QWidget* parent = nullptr);
    ProfileMenu::TaskStatus status() const { return m_status; }
    float progress() const { return m_progress; }

Q_SIGNALS:
    void cancelPressed();

public Q_SLOTS:
    void update(ProfileMenu::TaskStatus status, float progress);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ProfileMenu::TaskStatus m_status = ProfileMenu::Idle;
    float m_progress = 0.0f;
};

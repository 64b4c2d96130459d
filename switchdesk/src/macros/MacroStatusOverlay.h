// What the window shows while a macro runs or records: the coloured frame,
// its ADD PAUSE tab and the pause dialog behind it.
#pragma once

#include "APIMacro.h"
#include "COMPtr.h"
#include "Dialogs.h"
#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Asks for a pause to record into a macro: a number of frames (seconds and
// frames at the switcher's rate) or a wait for the user.
class MacroPauseDialog : public SwitcherFramelessDialog {
    Q_OBJECT
public:
    explicit MacroPauseDialog(QWidget* parent);
    QSpinBox* secondsBox() const { return m_seconds; }
    QSpinBox* framesBox() const { return m_frames; }
    QCheckBox* userWaitBox() const { return m_userWait; }
    QPushButton* addPauseButton() const { return m_addPause; }
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void pauseConfirmed(int frames);
    void userWaitConfirmed();

public Q_SLOTS:
    void accept() override;

private Q_SLOTS:
    void userWaitToggled(bool checked);
    void updateAddPauseButtonState();
    void applyFrameRange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static int frameRate();
    QLabel* m_durationLabel;
    QLabel* m_colonLabel;
    QSpinBox* m_seconds;
    QSpinBox* m_frames;
    QCheckBox* m_userWait;
    QPushButton* m_cancel;
    QPushButton* m_addPause;
};

class MacroStatusOverlayHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MacroStatusOverlayHeaderButton(QWidget* parent);
    bool hovered() const { return m_hovered; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hovered = false;
};

// The red tab with ADD PAUSE shown at the top of the frame while recording.
class MacroStatusOverlayHeader : public QWidget {
    Q_OBJECT
public:
    explicit MacroStatusOverlayHeader(QWidget* parent);
    MacroStatusOverlayHeaderButton* button() const { return m_button; }

Q_SIGNALS:
    void pauseButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MacroStatusOverlayHeaderButton* m_button;
};

// Frames the main window's body while the switcher runs (orange) or records
// (red) a macro; mouse events pass through it.
class MacroStatusOverlay : public QWidget {
    Q_OBJECT
public:
    explicit MacroStatusOverlay(QWidget* parent = nullptr);
    ~MacroStatusOverlay() override;
    // Returns to idle and follows the new switcher's macro status.
    void setSwitcher(IQMXSwitcher* switcher);
    bool running() const { return m_running; }
    bool recording() const { return m_recording; }
    MacroStatusOverlayHeader* header() const { return m_header; }
    // The ADD PAUSE dialog, made the first time it is needed: most runs
    // never record a macro.
    MacroPauseDialog* pauseDialog();
    bool hasPauseDialog() const { return m_pauseDialog != nullptr; }

private Q_SLOTS:
    void runStatusChanged(QMXSwitcherMacroRunStatus status, bool loop, uint32_t index);
    void recordStatusChanged(QMXSwitcherMacroRecordStatus status, uint32_t index);
    void addPause(int frames);
    void addUserWait();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool m_running = false;
    bool m_recording = false;
    COMPtr<IQMXSwitcherMacroControl> m_control;
    QSharedPointer<APIMacroControlCallback> m_status;
    // Both hang off the parent; the header may go with it first.
    QPointer<MacroStatusOverlayHeader> m_header;
    QPointer<QWidget> m_dialogParent;
    QPointer<MacroPauseDialog> m_pauseDialog;
};

// The capture palette: the last section of the sidebar. It switches capture
// from the capture device on and off, starts and stops recording, opens the
// capture setup, and shows the recording's timecode, audio levels and
// warnings. The capture controller does the work; the palette shows its
// state and forwards presses.
#pragma once

#include "MediaLibController.h"
#include "SwitcherPainter.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include "CaptureSetupDialog.h"
class QLabel;
class QSequentialAnimationGroup;
class QStackedWidget;
class SidebarWidgetLabel;
class SidebarWidgetPixmapButton;
class StyledPushButton;

// What the palette asks of the capture controller, and the controller's
// signals it shows. The palette connects to these by member, so a renamed
// signal or slot breaks the build; when the object is destroyed the
// palette's buttons do nothing.
class SidebarCaptureControl : public QObject {
    Q_OBJECT
public:
    explicit SidebarCaptureControl(QObject* parent = nullptr);
    ~SidebarCaptureControl() override;
    virtual bool activeDeviceCanBeUsed() = 0;
    virtual void emitStatus() = 0;
    virtual void setCaptureEnabled(bool enabled) = 0;
    virtual bool isRecording() = 0;
    virtual void stopRecord() = 0;
    // The capture format's container: 102 a QuickTime movie, 103 an MP4 file.
    virtual int captureContainer() = 0;
    // Bit 0x1 of the media library's flag word: QuickTime is available.
    virtual bool isLibraryFlagSet() = 0;
    // Tries to create a file there: on a disk that does not answer, it
    // waits as long as the disk.
    virtual bool isCapturePathUsable() = 0;
    // The writers still hold the last take (its stop was given up on a disk
    // that does not answer): startRecord refuses and says why.
    virtual bool writersHoldLastTake() { return false; }
    // What the user is told when the path cannot be used.
    virtual QString capturePathProblem();
    // Shows its own warning when the disk is short.
    virtual bool checkDiskSpaceBeforeRecording() = 0;
    virtual void startRecord() = 0;
    // The capture setup dialog.
    virtual void refreshSetupDeviceList() = 0;
    virtual void openSetupDialog() = 0;
    virtual void hideSetupDialog() = 0;

Q_SIGNALS:
    void activeDeviceCanBeUsedChanged(bool canBeUsed);
    void stateChanged(MediaLibState state);
    void vuLevelsChanged(double left, double right);
    void timeCodeChanged(QString timeCode);
    void frameDropped();
    void diskSpaceOk();
    void diskSpaceLow();
};

// The program's controller behind the palette, with the capture setup
// dialog made for it.
class MediaLibCaptureControl : public SidebarCaptureControl {
    Q_OBJECT
public:
    explicit MediaLibCaptureControl(MediaLibController* controller, QObject* parent = nullptr);
    ~MediaLibCaptureControl() override;
    bool activeDeviceCanBeUsed() override;
    void emitStatus() override;
    void setCaptureEnabled(bool enabled) override;
    bool isRecording() override;
    void stopRecord() override;
    int captureContainer() override;
    bool isLibraryFlagSet() override;
    bool isCapturePathUsable() override;
    bool writersHoldLastTake() override;
    QString capturePathProblem() override;
    bool checkDiskSpaceBeforeRecording() override;
    void startRecord() override;
    void refreshSetupDeviceList() override;
    void openSetupDialog() override;
    void hideSetupDialog() override;
    // The capture setup dialog, made the first time it is needed: it is
    // a dozen styled controls nobody sees until the setup button is
    // pressed. Null without a controller.
    CaptureSetupDialog* setupDialog();
    bool hasSetupDialog() const { return m_dialog != nullptr; }

private:
    QPointer<MediaLibController> m_controller;
    // Where the dialog goes once made: the window the palette was made in.
    QPointer<QWidget> m_dialogHost;
    QPointer<CaptureSetupDialog> m_dialog;
};

class SidebarWidgetCaptureHeader : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetCaptureHeader(const QString& title, QWidget* parent = nullptr);
    QString title() const { return m_title; }

Q_SIGNALS:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

class SidebarWidgetCaptureTimeCode : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetCaptureTimeCode(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    bool droppedFrame() const { return m_dropped; }
    void setText(const QString& text);
    void setDroppedFrame(bool dropped);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_dropped = false;
};

class SidebarWidgetCaptureVULevel : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetCaptureVULevel(QWidget* parent = nullptr);
    double level() const { return m_level; }
    // Repaints only when the level changed.
    void setLevel(double level);
    // Width of the lit part and whether the clip indicator is lit.
    int litWidth() const;
    bool clipping() const { return m_level > 100; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level = 0;
};

class SidebarWidgetCaptureAnimatedMessages : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double fade READ fade WRITE setFade)
public:
    SidebarWidgetCaptureAnimatedMessages(const QStringList& messages, QWidget* parent = nullptr);
    double fade() const { return m_fade; }
    int currentMessage() const { return m_current; }
    QList<int> queue() const { return m_queue; }
    bool isHiding() const { return m_hiding; }
    QSequentialAnimationGroup* animation() const { return m_group; }
    int messageCount() const { return m_pixmaps.size(); }

public Q_SLOTS:
    void hideMessage(int messageIndex);
    void hideAllMessages();
    void showMessage(int messageIndex);
    void setFade(double percent);

private Q_SLOTS:
    void messageShownPauseFinished();
    void fadeOutAnimationFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setCurrent(int index);
    QList<SwitcherPixmap> m_pixmaps;
    QList<int> m_queue;
    int m_current = -1;
    double m_fade = 0;
    bool m_hiding = false;
    QSequentialAnimationGroup* m_group;
};

class SidebarWidgetCapture : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetCapture(QWidget* parent = nullptr);
    ~SidebarWidgetCapture() override;
    // Attaches the controller (once); the palette then asks for its status.
    void setController(SidebarCaptureControl* control);
    void setController(MediaLibController* controller);

    QStackedWidget* pages() const { return m_stack; }
    StyledPushButton* setupButton() const { return m_setup; }
    SidebarWidgetPixmapButton* lockButton() const { return m_lock; }
    SidebarWidgetPixmapButton* recordButton() const { return m_record; }
    SidebarWidgetCaptureTimeCode* timeCode() const { return m_timeCode; }
    SidebarWidgetCaptureVULevel* leftLevel() const { return m_left; }
    SidebarWidgetCaptureVULevel* rightLevel() const { return m_right; }
    SidebarWidgetCaptureAnimatedMessages* messages() const { return m_messages; }

public Q_SLOTS:
    void onActiveDeviceCanBeUsedChanged(bool canBeUsed);
    void onStateChanged(MediaLibState state);
    void onVULevelsChanged(double left, double right);
    void onTimeCodeChanged(QString timeCode);
    void onFrameDropped();
    void onDiskSpaceOk();
    void onDiskSpaceLow();
    void onSetupBtnClicked();
    void onLockBtnClicked();
    void onRecordBtnClicked();
    void showCaptureSetup(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The controller, while its signal object still exists.
    SidebarCaptureControl* control() const;

public:
    // The adapter made for the program's controller; null for a control given by the caller.
    MediaLibCaptureControl* ownControl() const { return m_ownControl; }

private:
    QStackedWidget* m_stack;
    StyledPushButton* m_setup;
    SidebarWidgetPixmapButton* m_lock;
    SidebarWidgetPixmapButton* m_record;
    SidebarWidgetCaptureTimeCode* m_timeCode;
    SidebarWidgetCaptureVULevel* m_left;
    SidebarWidgetCaptureVULevel* m_right;
    SidebarWidgetCaptureAnimatedMessages* m_messages;
    QLabel* m_noDeviceIcon;
    SidebarWidgetLabel* m_noDeviceText;
    SidebarCaptureControl* m_control = nullptr;
    QPointer<SidebarCaptureControl> m_source;
    MediaLibCaptureControl* m_ownControl = nullptr;
};

// The program's one main window. It owns everything that lives for the
// whole run and hands the connected switcher to each receiver in a fixed
// order (a null switcher first on every disconnect, reconnect or address
// change); each receiver builds its own wrappers from it.
#pragma once

#include "APISwitcher.h"
#include "Keyboard.h"
#include "MidiMixer.h"
#include "ProfileMenu.h"
#include "SwitcherConnectThread.h"

#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class AudioFrame;
class AuxMenu;
class CameraControlContainer;
class DisconnectedBody;
class MacroStatusOverlay;
class MacrosDialog;
class MainFooter;
class MainHeader;
class MediaLibController;
class MediaSync;
class MediaWidget;
class PopupDialog;
class PreferencesDialog;
class PresetsMenu;
class QMenu;
class QStackedWidget;
class SettingsDialog;
class SwitcherControlView;
class SwitcherFrameRateTracker;

class SwitcherWindow : public QMainWindow, public KeyboardCB {
    Q_OBJECT
public:
    // Rounds of the wait for a recording to stop before a new switcher is
    // handed out, each a 1 ms sleep and an event pass.
    static constexpr int kRecordingWaitRounds = 59999;

    SwitcherWindow();
    ~SwitcherWindow() override;

    bool hasDiscovery() const { return m_hasDiscovery; }
    bool isMediaLibraryReady() const;
    bool hasSwitcher() const;

    // The guards: true when nothing needs asking or the user agreed.
    bool confirmStop(bool exiting);
    bool confirmStopRecording(bool exiting);
    bool confirmStopSaving(bool exiting);

    // The fan-out; the caller keeps its own reference.
    void distributeSwitcher(IQMXSwitcher* switcher);

    // One pass of the recording wait; replaceable so that a test need not
    // really wait.
    using WaitRound = std::function<void()>;
    void setRecordingWaitRound(WaitRound round);
    // Told of every step of the fan-out before it runs, with its name.
    using FanOutObserver = std::function<void(const char* step, IQMXSwitcher* switcher)>;
    void setFanOutObserver(FanOutObserver observer);

    SwitcherConnectThread& connectThread() { return m_connectThread; }
    QStackedWidget* pageStack() const { return m_pageStack; }
    DisconnectedBody* disconnectedBody() const { return m_disconnectedBody; }
    MainHeader* header() const { return m_header; }
    MainFooter* footer() const { return m_footer; }
    SwitcherControlView* switcherPage() const { return m_switcherPage; }
    // The stack's pages, in the footer tabs' order.
    static constexpr int kSwitcherPageIndex = 0;
    static constexpr int kMediaPageIndex = 1;
    static constexpr int kAudioPageIndex = 2;
    static constexpr int kCameraPageIndex = 3;
    // The other pages are built when first shown or asked for, with the
    // switcher the window holds.
    AudioFrame* audioPage();
    MediaWidget* mediaPage();
    CameraControlContainer* cameraPage();
    bool isPageBuilt(int index) const;
    // Opens a page of the stack, building it first when needed.
    void showPage(int index);
    // Made on first use, with the switcher the window holds.
    SettingsDialog* settingsDialog();
    // Made on first use, with the switcher the window holds.
    MacrosDialog* macrosDialog();
    MacroStatusOverlay* macroStatusOverlay() const { return m_macroStatusOverlay; }
    // Made on first use, with the switcher the window holds.
    PreferencesDialog* preferencesDialog();
    // The firmware pop-up, made the first time it is needed.
    PopupDialog* firmwarePopup();
    bool hasFirmwarePopup() const { return m_firmwarePopup != nullptr; }
    MediaLibController* captureController() const { return m_captureController; }
    MediaSync* mediaSync() const { return m_mediaSync; }
    PresetsMenu* presetsMenu() const { return m_presetsMenu; }
    ProfileMenu* profileMenu() const { return m_profileMenu; }
    QMenu* macrosMenu() const { return m_macrosMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QList<AuxMenu*> auxMenus() const { return m_auxMenus; }
    const MidiMixer& midiMixer() const { return *m_midiMixer; }

    void keyDown(int key) override;
    void keyUp(int key) override;

Q_SIGNALS:
    void nativeKeyDown(uint32_t key);
    void nativeKeyUp(uint32_t key);

public Q_SLOTS:
    void connectToSwitcher(QString addr);
    void displayPreferencesDialog();
    void displayAboutDialog();
    void displayOldFirmwareDialog();
    void onProfileTaskStatusChanged(ProfileMenu::TaskStatus status);

protected Q_SLOTS:
    void connectingFinished();
    void disconnected();
    void preferencesClosed(bool ipChanged);
    void toggleMacroDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isFirmwarePopupVisible() const;
    void buildMenus();
    // Puts a newly built page in its stand-in's place in the stack.
    void installPage(int index, QWidget* page);
    template <typename Page>
    Page* pageOnDemand(Page*& page, int index);
    void rebuildAuxMenus();
    void centreOnScreen();
    int currentBlockIndex() const;
    void step(const char* name, IQMXSwitcher* switcher);
    // Tells the operator that a recording ended with the connection.
    void showRecordingStopped(bool connected);
    bool askGuard(const QString& title, const QString& exitingText, const QString& disconnectingText, bool exiting);

    QStackedWidget* m_pageStack = nullptr;
    DisconnectedBody* m_disconnectedBody = nullptr;
    MainHeader* m_header = nullptr;
    MainFooter* m_footer = nullptr;
    SwitcherControlView* m_switcherPage = nullptr;
    AudioFrame* m_audioPage = nullptr;
    MediaWidget* m_mediaPage = nullptr;
    CameraControlContainer* m_cameraPage = nullptr;
    SettingsDialog* m_settingsDialog = nullptr;
    MacrosDialog* m_macrosDialog = nullptr;
    MacroStatusOverlay* m_macroStatusOverlay = nullptr;
    APISwitcher m_switcher;
    SwitcherConnectThread m_connectThread;
    QList<AuxMenu*> m_auxMenus;
    PresetsMenu* m_presetsMenu = nullptr;
    ProfileMenu* m_profileMenu = nullptr;
    int m_profileTaskStatus = 0;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_macrosMenu = nullptr;
    PreferencesDialog* m_preferencesDialog = nullptr;
    PopupDialog* m_firmwarePopup = nullptr;
    std::unique_ptr<MidiController> m_midiController;
    std::shared_ptr<MidiMixer> m_midiMixer;
    MediaSync* m_mediaSync = nullptr;
    MediaLibController* m_captureController = nullptr;
    SwitcherFrameRateTracker* m_frameRate = nullptr;

    bool m_hasDiscovery = false;
    WaitRound m_waitRound;
    FanOutObserver m_fanOutObserver;
};

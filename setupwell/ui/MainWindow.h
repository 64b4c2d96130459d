// The whole window of Setupwell: takes the first switcher, control panel or
// GPI/tally box attached, waits until it answers, edits its network and
// tally settings, offers or forces firmware updates behind a modal progress
// dialog, and shows the hidden device information.
#pragma once

#include "model/DeviceRef.h"
#include "model/Panel.h"
#include "model/Switcher.h"
#include "update/DeviceUpdater.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class EasterEggWidget;
class IpAddressEdit;

namespace QMX::USB {
class DeviceChangeWindow;
}

using QMX::SwitcherConfig::DeviceRef;
using QMX::SwitcherConfig::DeviceUpdater;
using QMX::SwitcherConfig::IGPITally;
using QMX::SwitcherConfig::IPanel;
using QMX::SwitcherConfig::ISwitcher;

Q_DECLARE_METATYPE(ISwitcher*)

// Build constants shown in the about box and the information box.
namespace SetupwellBuild {
extern const char* const kVersion;   // "6.5.1"
extern const char* const kBuildDate; // "Aug 14 2015" style
extern const char* const kTimeStamp; // 14 digits
extern const char* const kTag;
extern const char* const kRevision; // 40 hexadecimal digits
} // namespace SetupwellBuild

// Intervals and waits of the main window, in milliseconds (tests shorten them).
struct MainWindowTimings {
    int readyCheck = 500;
    int readyTimeout = 20000;
    int animation = 500;
    int saveCheck = 500;
    int saveTimeout = 8000;
    int notifierPoll = 500;
    int dhcpPoll = 1000;
    int tallyPower = 1000;
    int gpiModeWait = 5000;
    int gpiModeStep = 250;
    int switcherReadyWait = 20000;
    int switcherReadyStep = 1000;
};

class MainWindow : public QMainWindow,
                   public QMX::SwitcherConfig::IPanelNotificationDelegate,
                   public QMX::SwitcherConfig::ISwitcherNotificationDelegate,
                   public QMX::SwitcherConfig::IGPITallyNotificationDelegate {
    Q_OBJECT
public:
    using Timings = MainWindowTimings;
    // Answers a modal message box in place of the user (tests): returns the
    // button to press, or null to close the box without one.
    using BoxResponder = std::function<QAbstractButton*(QMessageBox& box)>;

    explicit MainWindow(const Timings& timings = Timings(), QWidget* parent = nullptr);
    ~MainWindow() override;

    void setBoxResponder(BoxResponder responder) { m_responder = std::move(responder); }

    // Delegates (called by the notifiers).
    void switcherAdded(ISwitcher* switcher) override;
    void switcherRemoved(ISwitcher* switcher) override;
    void switcherRequiresUpdate(ISwitcher* switcher) override;
    void panelAdded(IPanel* panel) override;
    void panelRemoved(IPanel* panel) override;
    void gpiTallyAdded(IGPITally* box) override;
    void gpiTallyRemoved(IGPITally* box) override;

    bool validateAddresses(const QString& ip, const QString& mask, const QString& gateway);
    QString deviceInformationText();
    ISwitcher* currentSwitcher() const { return m_currentSwitcher.get(); }
    IPanel* currentPanel() const { return m_currentPanel.get(); }
    IGPITally* currentGpiTally() const { return m_currentGpiTally.get(); }
    DeviceUpdater& updater() { return m_updater; }
    QDialog* updateDialog() const { return m_updateDialog; }

    // The form's controls.
    QWidget* widget_body = nullptr;
    QGroupBox* groupBox = nullptr;
    QWidget* topContainer = nullptr;
    QRadioButton* radioButton_useStatic = nullptr;
    QRadioButton* radioButton_useDHCP = nullptr;
    QLabel* label_networkMode = nullptr;
    QWidget* midContainer = nullptr;
    IpAddressEdit* gatewayEdit = nullptr;
    QLabel* label_subnet = nullptr;
    QLabel* label_address = nullptr;
    IpAddressEdit* subnetEdit = nullptr;
    IpAddressEdit* ipAddressEdit = nullptr;
    QLabel* label_gateway = nullptr;
    QWidget* botContainer = nullptr;
    IpAddressEdit* switcherIpEdit = nullptr;
    QLabel* label_switcherAddress = nullptr;
    QFrame* line = nullptr;
    QRadioButton* radioButton_tallyInputs1to8 = nullptr;
    QLabel* label_tally = nullptr;
    QRadioButton* radioButton_tallyInputs9to16 = nullptr;
    QFrame* line_2 = nullptr;
    QRadioButton* radioButton_tallyInputs17to24 = nullptr;
    QWidget* widget_footer = nullptr;
    EasterEggWidget* easterEggWidget = nullptr;
    QPushButton* applyPushButton = nullptr;
    QLabel* hintLabel = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QProgressBar* progressBar = nullptr; // of the update dialog while it runs

public Q_SLOTS:
    void updateProgressed(float progress);
    void updateComplete(DeviceUpdater::UpdateResult result);
    void settingsApply(bool);
    void deviceReadyCheck();
    void deviceReadyTimedOut();
    void progressAnimate();
    void saveSettingsCheck();
    void saveSettingsTimedOut();
    void saveSettingsComplete(bool success, const QString& why = QString());
    void settingsChanged();
    void networkModeChanged();
    void pollNotifier();
    void pollDhcp();
    void displayAboutDialog();
    void easterEggActivated();
    void started();
    void doSwitcherAdded(ISwitcher* switcher);
    void doSwitcherRemoved(ISwitcher* switcher);
    void doSwitcherRequiresUpdate(ISwitcher* switcher);
    void pollForGpiTallyStillPowered();

protected:
    // A close asked for while applied settings wait for the device's save,
    // or while an update runs, waits for it: the window closes once its
    // outcome is told.
    void closeEvent(QCloseEvent* event) override;

private:
    // Closes the window when a close waited for the apply or update that has
    // ended.
    void closeIfAskedMeanwhile();
    void buildForm();
    void panelReady();
    void gpiTallyReady();
    void checkForUpdate(bool force);
    bool askForUpdate();
    // Asks a yes/no question before an update; true on yes. Escape says no.
    bool askUpdateQuestion(QMessageBox& box, const QString& yesText, const QString& noText, bool yesByDefault,
                           int width);
    bool confirmInstallEverything();
    bool confirmSwitcherMode();
    void showUpdateDialog();
    // Starts the update of the device the caller asked about (by its serial),
    // unless it has left or its package cannot be written.
    void startUpdate(quint64 serial);
    void showPowerCycleNotice(bool networkSettings);
    void resetToDisconnected();
    // Shows a box with an OK button and goes on (it frees itself when
    // closed); a box already open with the same text is closed first.
    // why, when given, is told under the text as the reason the code knows.
    QMessageBox* showNotice(const QString& title, const QString& text, QMessageBox::Icon icon,
                            const QString& why = QString());
    void showError(const QString& text, const QString& why = QString());
    bool askWarning(const QString& text);
    // why: the step that failed, told under the box's text.
    void showApplyFailure(const QString& why);
    // What became of an apply or an update that the current device's leaving
    // cut short; each is said in its own words (reportCut).
    enum class Cut { ApplyNotStarted, ApplyMaybePartly, ApplyDone, UpdateNotStarted, UpdateUnfinished };
    void reportCut(Cut cut);
    // True while the device an operation began with (by its serial) is still
    // the current one. Device changes already queued are taken first, so a
    // device that left during a box, a wait or a write is noticed now.
    bool stillCurrent(quint64 serial);
    bool hasCurrentDevice() const { return m_currentSwitcher || m_currentPanel || m_currentGpiTally; }
    // Runs a question about the current device. A device that leaves closes
    // it (the reset does); its answer then counts as none and `cut` is told.
    QAbstractButton* runQuestion(QMessageBox& box, Cut cut);
    void loadSettings();
    // Says that the current device's settings could not be read, unless it
    // has left meanwhile.
    void reportSettingsReadFailure(const QString& why);
    // False, with why set to which read failed, when the device's settings
    // could not be read.
    bool loadSettingsFromDevice(QString& why);
    void rememberSettings();
    void setGpiTallySectionsVisible(bool visible);
    void setAddressFieldsEnabled(bool enabled);
    void showGpiTallyAddresses(bool current);
    void startApplyingAnimation();
    void stopApplyingAnimation();
    // Tells the user when the current device's update package is missing or
    // damaged; true when it did.
    bool packageProblemReported();
    QString damagedPackageText(const QMX::SwitcherConfig::DeviceUpdater::PackageProblem& problem) const;
    // "It appears some files are missing.", then which file and what is wrong with it.
    QString filesMissingText(const QMX::SwitcherConfig::DeviceUpdater::PackageProblem& problem) const;
    QString packageFaultText(const QMX::SwitcherConfig::DeviceUpdater::PackageProblem& problem) const;
    void showDeviceRestarting();
    // False, with why set to the write that failed, when the device did not
    // take the settings.
    bool applyToSwitcher(ISwitcher& s, QString& why);
    bool applyToGpiTally(IGPITally& t, QString& why);
    void prepareBox(QMessageBox& box, int spacerWidth);
    QAbstractButton* runBox(QMessageBox& box);
    void clearPromptButtons();
    bool deviceTaken(const std::string& name);

    Timings m_timings;
    QString m_deviceName;
    QPointer<QDialog> m_updateDialog;
    QMX::SwitcherConfig::PanelNotifier* m_panelNotifier = nullptr;
    QMX::SwitcherConfig::ISwitcherNotifier* m_switcherUsbNotifier = nullptr;
    QMX::SwitcherConfig::ISwitcherNotifier* m_switcherXmegaNotifier = nullptr;
    QMX::SwitcherConfig::ISwitcherNotifier* m_switcherPortavioNotifier = nullptr;
    QMX::SwitcherConfig::GPITallyNotifier* m_gpiTallyNotifier = nullptr;
    QMX::USB::DeviceChangeWindow* m_deviceChanges = nullptr;
    DeviceUpdater m_updater;
    DeviceRef<ISwitcher> m_currentSwitcher;
    DeviceRef<IPanel> m_currentPanel;
    DeviceRef<IGPITally> m_currentGpiTally;
    // Changes whenever a device is taken or dropped: an operation compares it
    // after every box and wait (a device object may be freed and another one
    // made at its address, so pointers cannot tell).
    quint64 m_deviceSerial = 0;
    quint64 m_updateSerial = 0; // the device the running update writes to
    // Set while applied settings wait for the device's save: what to tell
    // when the device leaves before that.
    std::optional<Cut> m_applyAwaitingSave;
    bool m_closeWhenDone = false; // a close was asked for while an apply or update ran
    std::vector<QMessageBox*> m_openQuestions;
    std::vector<QPointer<QMessageBox>> m_cutNotices; // closed when the next device is taken
    int m_animationStep = 0;
    QTimer m_readyCheckTimer, m_readyTimeoutTimer, m_animationTimer, m_saveCheckTimer, m_saveTimeoutTimer,
        m_notifierPollTimer, m_dhcpPollTimer, m_tallyPowerTimer;
    QAction* m_helpMenuAction = nullptr;
    std::string m_restartPendingMac;
    QMessageBox m_promptBox;
    bool m_updatePromptShown = false;
    bool m_tallySectionsVisible = true;
    bool m_rememberedDhcp = false;
    QString m_rememberedSwitcherAddress, m_rememberedIp, m_rememberedMask, m_rememberedGateway;
    int m_rememberedTallyBank = -1;
    BoxResponder m_responder;
};

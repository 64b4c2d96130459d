// The main window watching devices: the notifiers started, a device taken
// when it arrives and dropped when it leaves, and the return to "not
// connected".
#include "model/SwitcherPortavio.h"
#include "model/SwitcherXmega.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowShared.h"
#include "usb/DeviceChangeWindow.h"
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

void MainWindow::started()
{
    m_deviceChanges = new QMX::USB::DeviceChangeWindow(this);
    m_deviceChanges->addHandler([this](std::uintptr_t w, std::intptr_t l) {
        if (m_panelNotifier && m_panelNotifier->handleDeviceChange(w, l))
            return true;
        if (m_switcherUsbNotifier && m_switcherUsbNotifier->handleDeviceChange(w, l))
            return true;
        if (m_switcherXmegaNotifier && m_switcherXmegaNotifier->handleDeviceChange(w, l))
            return true;
        return m_gpiTallyNotifier && m_gpiTallyNotifier->handleDeviceChange(w, l);
    });
    const QMX::USB::HWND window = m_deviceChanges->handle();
    if ((m_panelNotifier = PanelNotifier::create()))
        m_panelNotifier->start(this, window);
    if ((m_switcherUsbNotifier = createSwitcherUSBNotifier()))
        m_switcherUsbNotifier->start(this, window);
    if ((m_switcherXmegaNotifier = createSwitcherXmegaUSBNotifier()))
        m_switcherXmegaNotifier->start(this, window);
    if ((m_switcherPortavioNotifier = createSwitcherPortavioAPINotifier()))
        m_switcherPortavioNotifier->start(this, window);
    if ((m_gpiTallyNotifier = GPITallyNotifier::create()))
        m_gpiTallyNotifier->start(this, window);
    m_notifierPollTimer.start(m_timings.notifierPoll);
}

void MainWindow::pollNotifier()
{
    if (m_switcherPortavioNotifier)
        m_switcherPortavioNotifier->poll();
}

// The notifiers report from their own threads: each report carries a
// reference of its own to the GUI thread, given back when the call has run
// (or is dropped with the window).
void MainWindow::switcherAdded(ISwitcher* s)
{
    QMetaObject::invokeMethod(this, [this, ref = DeviceRef<ISwitcher>(s)] { doSwitcherAdded(ref.get()); });
}

void MainWindow::switcherRemoved(ISwitcher* s)
{
    QMetaObject::invokeMethod(this, [this, ref = DeviceRef<ISwitcher>(s)] { doSwitcherRemoved(ref.get()); });
}

void MainWindow::switcherRequiresUpdate(ISwitcher* s)
{
    QMetaObject::invokeMethod(this, [this, ref = DeviceRef<ISwitcher>(s)] { doSwitcherRequiresUpdate(ref.get()); });
}

bool MainWindow::deviceTaken(const std::string& name)
{
    ++m_deviceSerial;
    // What was said about the last device is stale now.
    for (const QPointer<QMessageBox>& notice : m_cutNotices)
        if (notice)
            notice->close();
    m_cutNotices.clear();
    hintLabel->hide();
    m_deviceName = q(name);
    m_readyCheckTimer.start(m_timings.readyCheck);
    return true;
}

void MainWindow::doSwitcherAdded(ISwitcher* s)
{
    if (!m_currentSwitcher && !m_currentPanel && !m_currentGpiTally) {
        m_currentSwitcher = DeviceRef<ISwitcher>(s);
        std::string name;
        if (!s->getModelName(&name)) {
            m_currentSwitcher.reset();
        } else {
            deviceTaken(name);
            m_readyTimeoutTimer.start(m_timings.readyTimeout);
        }
    }
}

void MainWindow::panelAdded(IPanel* p)
{
    if (m_currentSwitcher || m_currentPanel || m_currentGpiTally)
        return;
    m_currentPanel = DeviceRef<IPanel>(p);
    std::string name;
    if (!p->getModelName(name)) {
        m_currentPanel.reset();
        return;
    }
    deviceTaken(name);
    m_readyTimeoutTimer.start(m_timings.readyTimeout);
}

void MainWindow::gpiTallyAdded(IGPITally* t)
{
    if (m_currentSwitcher || m_currentPanel || m_currentGpiTally)
        return;
    m_currentGpiTally = DeviceRef<IGPITally>(t);
    std::string name;
    if (!t->getModelName(name)) {
        m_currentGpiTally.reset();
        return;
    }
    deviceTaken(name);
}

void MainWindow::doSwitcherRemoved(ISwitcher* s)
{
    if (!s)
        return;
    if (s == m_currentSwitcher) {
        // Kept until the reset has waited for an update writing to it.
        const DeviceRef<ISwitcher> gone = std::move(m_currentSwitcher);
        resetToDisconnected();
    }
}

void MainWindow::panelRemoved(IPanel* p)
{
    if (p != m_currentPanel)
        return;
    const DeviceRef<IPanel> gone = std::move(m_currentPanel);
    resetToDisconnected();
}

void MainWindow::gpiTallyRemoved(IGPITally* t)
{
    if (t != m_currentGpiTally)
        return;
    const DeviceRef<IGPITally> gone = std::move(m_currentGpiTally);
    setGpiTallySectionsVisible(false);
    resetToDisconnected();
}

void MainWindow::doSwitcherRequiresUpdate(ISwitcher* s)
{
    if (s == m_currentSwitcher) {
        m_readyCheckTimer.stop();
        m_readyTimeoutTimer.stop();
        setWindowTitle(m_deviceName);
        checkForUpdate(true);
    }
}

void MainWindow::pollForGpiTallyStillPowered()
{
    if (!m_currentGpiTally || m_currentGpiTally->isPowered())
        return;
    // Kept for the moment between forgetting the box and taking it again.
    const DeviceRef<IGPITally> box = std::move(m_currentGpiTally);
    setGpiTallySectionsVisible(false);
    resetToDisconnected();
    gpiTallyAdded(box.get());
}

void MainWindow::resetToDisconnected()
{
    ++m_deviceSerial;
    m_updatePromptShown = false;
    m_updater.waitAndClear();
    m_promptBox.close();
    // Questions about the device that left have no answer now.
    for (QMessageBox* question : m_openQuestions)
        question->close();
    setWindowTitle(trc("Not Connected"));
    loadSettings();
    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);
    hintLabel->setText(QString());
    for (QTimer* t : {&m_animationTimer, &m_readyCheckTimer, &m_readyTimeoutTimer, &m_saveCheckTimer,
                      &m_saveTimeoutTimer, &m_dhcpPollTimer, &m_tallyPowerTimer})
        t->stop();
    hintLabel->setText(trc("Connect to switcher or panel via USB!"));
    hintLabel->show();
    if (const std::optional<Cut> cut = std::exchange(m_applyAwaitingSave, std::nullopt)) {
        reportCut(*cut);
        closeIfAskedMeanwhile();
    }
}

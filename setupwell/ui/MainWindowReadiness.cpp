// The main window waiting for the device it took to answer, and what each
// kind of device shows once it does.
#include "ui/IpAddressEdit.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowShared.h"
#include <QGroupBox>
#include <QPushButton>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

void MainWindow::deviceReadyCheck()
{
    if (m_currentSwitcher) {
        if (m_currentSwitcher->isReady()) {
            const quint64 serial = m_deviceSerial;
            m_readyCheckTimer.stop();
            m_readyTimeoutTimer.stop();
            setWindowTitle(m_deviceName);
            loadSettings();
            if (!stillCurrent(serial))
                return; // left while its settings were read
            groupBox->setEnabled(true);
            checkForUpdate(false);
        }
    } else if (m_currentPanel) {
        if (m_currentPanel->isReady()) {
            m_readyCheckTimer.stop();
            m_readyTimeoutTimer.stop();
            panelReady();
        }
    } else if (m_currentGpiTally) {
        if (m_currentGpiTally->isPowered()) {
            if (!m_readyTimeoutTimer.isActive())
                m_readyTimeoutTimer.start(m_timings.readyTimeout);
            if (m_currentGpiTally->isReady()) {
                m_readyCheckTimer.stop();
                m_readyTimeoutTimer.stop();
                gpiTallyReady();
            }
        }
    }
}

void MainWindow::panelReady()
{
    const quint64 serial = m_deviceSerial;
    setWindowTitle(m_deviceName);
    loadSettings();
    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);
    m_updater.setDevice(m_currentPanel.get());
    // A panel that left while asked reads as out of date: it is not offered.
    if (!m_currentPanel->isSoftwareUpToDate() && stillCurrent(serial) && askForUpdate())
        startUpdate(serial);
}

void MainWindow::gpiTallyReady()
{
    const quint64 serial = m_deviceSerial;
    setWindowTitle(m_deviceName);
    IGPITally* box = m_currentGpiTally.get();
    bool mode = false;
    if (!box->getSwitcherMode(mode)) {
        if (!stillCurrent(serial))
            return; // gone, not unanswered: nothing to offer
        m_updater.setDevice(box);
        if (askForUpdate())
            startUpdate(serial);
        return;
    }
    if (!mode) {
        if (!confirmSwitcherMode())
            return; // declined, or the box left (then told)
        m_updater.setDevice(box);
        // A package that cannot be written is told before the box changes
        // over, so that it is not left half changed.
        if (!box->isSoftwareUpToDate() && packageProblemReported())
            return;
        if (!stillCurrent(serial))
            return reportCut(Cut::UpdateNotStarted);
        const bool set = box->setSwitcherMode(true);
        if (!set || !box->isSoftwareUpToDate())
            startUpdate(serial);
        return;
    }
    m_updater.setDevice(box);
    if (!box->isSoftwareUpToDate() && stillCurrent(serial) && askForUpdate())
        startUpdate(serial);
    if (!stillCurrent(serial))
        return; // gone while asked or updated
    setGpiTallySectionsVisible(true);
    loadSettings();
    if (!stillCurrent(serial))
        return; // gone while its settings were read
    groupBox->setEnabled(true);
    m_dhcpPollTimer.start(m_timings.dhcpPoll);
    m_tallyPowerTimer.start(m_timings.tallyPower);
    ipAddressEdit->setFocus();
}

void MainWindow::deviceReadyTimedOut()
{
    m_readyCheckTimer.stop();
    m_readyTimeoutTimer.stop();
    m_updatePromptShown = false;
    if (m_currentSwitcher) {
        setWindowTitle(m_deviceName);
        checkForUpdate(true);
    } else if (m_currentPanel || m_currentGpiTally) {
        const quint64 serial = m_deviceSerial;
        setWindowTitle(m_deviceName);
        m_updater.setDevice(m_currentPanel ? static_cast<QMX::SwitcherConfig::IDevice*>(m_currentPanel.get())
                                           : m_currentGpiTally.get());
        if (askForUpdate())
            startUpdate(serial);
    }
}

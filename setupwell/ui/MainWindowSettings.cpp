// The main window's settings: loading them from the device, checking the
// addresses, applying them and waiting for the device to save them.
#include "ui/AddressRules.h"
#include "ui/IpAddressEdit.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowShared.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

void MainWindow::loadSettings()
{
    if (!loadSettingsFromDevice())
        reportSettingsReadFailure();
}

void MainWindow::reportSettingsReadFailure()
{
    // Told once the device changes already queued have been taken: a read
    // that failed because the device has just left is no fault of the
    // device, and the window's return to "Not Connected" says it all. Not
    // taken here: the caller may still hold the device.
    const quint64 serial = m_deviceSerial;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (stillCurrent(serial))
                showError(trc("Failed to get settings from device"));
        },
        Qt::QueuedConnection);
}

bool MainWindow::loadSettingsFromDevice()
{
    setAddressFieldsEnabled(true);
    {
        const QSignalBlocker block(radioButton_useStatic);
        radioButton_useStatic->setChecked(true);
    }
    if (m_currentSwitcher) {
        ISwitcher* s = m_currentSwitcher.get();
        int mode = 0;
        if (!s->getAddressMode(&mode))
            return false;
        if (mode != 0 && (!s->setAddressMode(0) || !s->saveSettings()))
            return false;
        std::string ip, mask, gateway;
        if (!s->getIpAddress(&ip) || !s->getSubnetMask(&mask) || !s->getGateway(&gateway))
            return false;
        ipAddressEdit->setText(q(ip));
        subnetEdit->setText(q(mask));
        gatewayEdit->setText(q(gateway));
    } else if (m_currentGpiTally) {
        IGPITally* t = m_currentGpiTally.get();
        int mode = 0;
        if (!t->getAddressMode(mode))
            return false;
        showGpiTallyAddresses(mode == 1);
        {
            const QSignalBlocker a(radioButton_useDHCP), b(radioButton_useStatic);
            (mode == 1 ? radioButton_useDHCP : radioButton_useStatic)->setChecked(true);
        }
        std::string address;
        if (!t->getSwitcherAddress(address))
            return false;
        switcherIpEdit->setText(q(address));
        std::uint8_t byte = 0, higher = 0;
        for (int output = 7; output >= 0; --output) {
            if (!t->readTallyByte(std::uint8_t(output), byte))
                return false;
            if (output < 7 && higher != 0 && byte != higher - 1)
                return false;
            higher = byte;
        }
        QAbstractButton* bank = buttonGroup->button(byte);
        if (!bank)
            return false;
        const QSignalBlocker block(buttonGroup);
        bank->setChecked(true);
    } else if (m_currentPanel) {
        for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit})
            e->setText(trc("Set via panel menu"));
    } else {
        for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit})
            e->clear();
    }
    rememberSettings();
    return true;
}

void MainWindow::rememberSettings()
{
    m_rememberedDhcp = radioButton_useDHCP->isChecked();
    m_rememberedSwitcherAddress = switcherIpEdit->text();
    if (!m_rememberedDhcp) {
        m_rememberedIp = ipAddressEdit->text();
        m_rememberedMask = subnetEdit->text();
        m_rememberedGateway = gatewayEdit->text();
    }
    m_rememberedTallyBank = buttonGroup->checkedId();
}

void MainWindow::showGpiTallyAddresses(bool current)
{
    IGPITally* t = m_currentGpiTally.get();
    if (!t || !t->isPowered())
        return;
    std::string ip, mask, gateway;
    const bool ok = current
                        ? (t->getCurrentIpAddress(ip) && t->getCurrentSubnetMask(mask) && t->getCurrentGateway(gateway))
                        : (t->getIpAddress(ip) && t->getSubnetMask(mask) && t->getGateway(gateway));
    if (!ok) {
        reportSettingsReadFailure();
        return;
    }
    setAddressFieldsEnabled(!current);
    ipAddressEdit->setText(q(ip));
    subnetEdit->setText(q(mask));
    gatewayEdit->setText(q(gateway));
}

void MainWindow::setAddressFieldsEnabled(bool enabled)
{
    for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit})
        e->setEnabled(enabled);
}

void MainWindow::settingsChanged()
{
    const bool dhcp = radioButton_useDHCP->isChecked();
    bool changed = dhcp != m_rememberedDhcp || (m_rememberedDhcp && radioButton_useStatic->isChecked());
    changed = changed || switcherIpEdit->text() != m_rememberedSwitcherAddress;
    changed = changed || buttonGroup->checkedId() != m_rememberedTallyBank;
    changed = changed || (!dhcp && (ipAddressEdit->text() != m_rememberedIp || subnetEdit->text() != m_rememberedMask ||
                                    gatewayEdit->text() != m_rememberedGateway));
    applyPushButton->setEnabled(changed);
}

void MainWindow::networkModeChanged()
{
    settingsChanged();
    showGpiTallyAddresses(radioButton_useDHCP->isChecked());
}

void MainWindow::pollDhcp()
{
    if (!m_updater.isBusy() && radioButton_useDHCP->isChecked())
        showGpiTallyAddresses(true);
}

bool MainWindow::validateAddresses(const QString& ip, const QString& mask, const QString& gateway)
{
    const AddressVerdict verdict = checkAddresses(ip, mask, gateway);
    switch (verdict.kind) {
    case AddressVerdict::Refused:
        showError(verdict.text);
        return false;
    case AddressVerdict::NeedsConfirmation:
        return askWarning(verdict.text);
    default:
        return true;
    }
}

bool MainWindow::applyToSwitcher(ISwitcher& s)
{
    return s.setIpAddress(ipAddressEdit->text().toStdString()) && s.setSubnetMask(subnetEdit->text().toStdString()) &&
           s.setGateway(gatewayEdit->text().toStdString()) && s.saveSettings();
}

bool MainWindow::applyToGpiTally(IGPITally& t)
{
    const bool dhcp = radioButton_useDHCP->isChecked();
    // The mode write is checked like every other: a box left in the old mode
    // must not be reported as applied.
    if (!t.setAddressMode(dhcp ? 1 : 0))
        return false;
    if (!dhcp &&
        !(t.setIpAddress(ipAddressEdit->text().toStdString()) && t.setSubnetMask(subnetEdit->text().toStdString()) &&
          t.setGateway(gatewayEdit->text().toStdString())))
        return false;
    if (!t.setSwitcherAddress(switcherIpEdit->text().toStdString()))
        return false;
    const int bank = buttonGroup->checkedId();
    for (int i = 0; i < 8; ++i)
        if (!t.writeTallyByte(std::uint8_t(i), std::uint8_t(bank + i)))
            return false;
    const bool networkChanged =
        dhcp != m_rememberedDhcp || switcherIpEdit->text() != m_rememberedSwitcherAddress ||
        (!dhcp && (ipAddressEdit->text() != m_rememberedIp || subnetEdit->text() != m_rememberedMask ||
                   gatewayEdit->text() != m_rememberedGateway));
    return !networkChanged || t.applyNetworkSettings();
}

void MainWindow::settingsApply(bool)
{
    // References of our own for the whole apply: the device may leave during
    // the address warning or between two writes.
    const DeviceRef<ISwitcher> sw = m_currentSwitcher;
    const DeviceRef<IGPITally> box = m_currentGpiTally;
    if (!sw && !box)
        return;
    const quint64 serial = m_deviceSerial;
    // Checked before anything is written: a box sent its mode and addresses
    // and then refused the switcher address would be left half set.
    if (!sw) {
        const AddressVerdict verdict = checkSwitcherAddress(switcherIpEdit->text());
        if (verdict.kind == AddressVerdict::Refused) {
            showError(verdict.text);
            return;
        }
    }
    if ((sw || !radioButton_useDHCP->isChecked()) &&
        !validateAddresses(ipAddressEdit->text(), subnetEdit->text(), gatewayEdit->text()))
        return; // refused, cancelled, or the device left (then told)
    if (!stillCurrent(serial))
        return reportCut(Cut::ApplyNotStarted);
    const bool ok = sw ? applyToSwitcher(*sw.get()) : applyToGpiTally(*box.get());
    if (!stillCurrent(serial)) {
        // Any write may have reached the device before it left. A switcher
        // keeps what it was sent only once it confirms its save; a GPI/tally
        // box takes the settings as they are written.
        return reportCut(ok && box ? Cut::ApplyDone : Cut::ApplyMaybePartly);
    }
    if (!ok) {
        showApplyFailure();
        if (stillCurrent(serial))
            loadSettings();
        return;
    }
    m_applyAwaitingSave = sw ? Cut::ApplyMaybePartly : Cut::ApplyDone;
    m_saveCheckTimer.start(m_timings.saveCheck);
    m_saveTimeoutTimer.start(m_timings.saveTimeout);
    rememberSettings();
    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);
    startApplyingAnimation();
}

void MainWindow::startApplyingAnimation()
{
    m_animationStep = 0;
    m_animationTimer.start(m_timings.animation);
    hintLabel->setText(trc("Applying"));
    // The hint is hidden while a device is current; the animation is the
    // only sign that an apply (several seconds) is under way.
    hintLabel->show();
}

void MainWindow::stopApplyingAnimation()
{
    m_animationTimer.stop();
    hintLabel->setText(QString());
    hintLabel->hide();
}

void MainWindow::progressAnimate()
{
    m_animationStep = (m_animationStep + 1) % 4;
    hintLabel->setText(trc("Applying%1").arg(QString(m_animationStep, QLatin1Char('.'))));
}

void MainWindow::saveSettingsCheck()
{
    const bool saved = (m_currentSwitcher && m_currentSwitcher->isSettingsSaved()) || m_currentGpiTally;
    if (!saved)
        return;
    m_applyAwaitingSave.reset();
    m_saveCheckTimer.stop();
    m_saveTimeoutTimer.stop();
    stopApplyingAnimation();
    const quint64 serial = m_deviceSerial;
    if (!m_currentGpiTally)
        showPowerCycleNotice(true);
    // The notice asks for the cables to be pulled: a form without a device
    // stays disabled.
    if (stillCurrent(serial))
        groupBox->setEnabled(true);
}

void MainWindow::saveSettingsTimedOut()
{
    m_applyAwaitingSave.reset();
    m_saveCheckTimer.stop();
    m_saveTimeoutTimer.stop();
    saveSettingsComplete(false);
}

void MainWindow::saveSettingsComplete(bool success)
{
    stopApplyingAnimation();
    const quint64 serial = m_deviceSerial;
    if (!success) {
        showApplyFailure();
        if (stillCurrent(serial))
            loadSettings();
    } else if (!m_currentGpiTally) {
        showPowerCycleNotice(true);
    }
    if (stillCurrent(serial))
        groupBox->setEnabled(true);
}

void MainWindow::setGpiTallySectionsVisible(bool visible)
{
    if (visible == m_tallySectionsVisible)
        return;
    const int top = topContainer->height();
    const int d = (top + botContainer->height()) * (visible ? 1 : -1);
    topContainer->setVisible(visible);
    botContainer->setVisible(visible);
    setFixedSize(width(), height() + d);
    centralWidget()->resize(width(), height());
    midContainer->move(midContainer->x(), midContainer->y() + (visible ? top : -top));
    groupBox->resize(groupBox->width(), groupBox->height() + d);
    widget_body->resize(widget_body->width(), widget_body->height() + d);
    widget_footer->move(widget_footer->x(), widget_footer->y() + d);
    m_tallySectionsVisible = visible;
}

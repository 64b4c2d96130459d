// The main window's settings: loading them from the device, checking the
// addresses, applying them and waiting for the device to save them.
#include "ui/AddressRules.h"
#include "ui/IpAddressEdit.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowShared.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <utility>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

void MainWindow::loadSettings()
{
    QString why;
    if (!loadSettingsFromDevice(why))
        reportSettingsReadFailure(why);
}

void MainWindow::reportSettingsReadFailure(const QString& why)
{
    // Told once the device changes already queued have been taken: a read
    // that failed because the device has just left is no fault of the
    // device, and the window's return to "Not Connected" says it all. Not
    // taken here: the caller may still hold the device.
    const quint64 serial = m_deviceSerial;
    QMetaObject::invokeMethod(
        this,
        [this, serial, why] {
            if (stillCurrent(serial))
                showError(trc("Failed to get settings from device"), why);
        },
        Qt::QueuedConnection);
}

bool MainWindow::loadSettingsFromDevice(QString& why)
{
    // The box's text is the same for every failed read; the read that
    // failed is told under it.
    auto fail = [&why](const QString& reason) {
        why = reason;
        return false;
    };
    setAddressFieldsEnabled(true);
    {
        const QSignalBlocker block(radioButton_useStatic);
        radioButton_useStatic->setChecked(true);
    }
    if (m_currentSwitcher) {
        ISwitcher* s = m_currentSwitcher.get();
        int mode = 0;
        if (!s->getAddressMode(&mode))
            return fail(trc("The switcher did not tell its address mode."));
        if (mode != 0 && (!s->setAddressMode(0) || !s->saveSettings()))
            return fail(trc("The switcher did not take the static address mode."));
        std::string ip, mask, gateway;
        if (!s->getIpAddress(&ip) || !s->getSubnetMask(&mask) || !s->getGateway(&gateway))
            return fail(trc("The switcher did not tell its IP address, subnet mask or gateway."));
        ipAddressEdit->setText(q(ip));
        subnetEdit->setText(q(mask));
        gatewayEdit->setText(q(gateway));
    } else if (m_currentGpiTally) {
        IGPITally* t = m_currentGpiTally.get();
        int mode = 0;
        if (!t->getAddressMode(mode))
            return fail(trc("The GPI and tally box did not tell its address mode."));
        showGpiTallyAddresses(mode == 1);
        {
            const QSignalBlocker a(radioButton_useDHCP), b(radioButton_useStatic);
            (mode == 1 ? radioButton_useDHCP : radioButton_useStatic)->setChecked(true);
        }
        std::string address;
        if (!t->getSwitcherAddress(address))
            return fail(trc("The GPI and tally box did not tell the switcher's address."));
        switcherIpEdit->setText(q(address));
        std::uint8_t byte = 0, higher = 0;
        for (int output = 7; output >= 0; --output) {
            if (!t->readTallyByte(std::uint8_t(output), byte))
                return fail(trc("The GPI and tally box did not tell the input of tally output %1.").arg(output + 1));
            if (output < 7 && higher != 0 && byte != higher - 1)
                return fail(trc("The box's tally outputs do not show one bank of eight inputs."));
            higher = byte;
        }
        QAbstractButton* bank = buttonGroup->button(byte);
        if (!bank)
            return fail(trc("The box's tally outputs do not show one bank of eight inputs."));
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
        reportSettingsReadFailure(current ? trc("The GPI and tally box did not tell the addresses it uses now.")
                                          : trc("The GPI and tally box did not tell the addresses set in it."));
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

bool MainWindow::applyToSwitcher(ISwitcher& s, QString& why)
{
    if (!(s.setIpAddress(ipAddressEdit->text().toStdString()) && s.setSubnetMask(subnetEdit->text().toStdString()) &&
          s.setGateway(gatewayEdit->text().toStdString()))) {
        why = trc("The switcher did not take the IP address, subnet mask or gateway.");
        return false;
    }
    if (!s.saveSettings()) {
        why = trc("The switcher did not take the request to save its settings.");
        return false;
    }
    return true;
}

bool MainWindow::applyToGpiTally(IGPITally& t, QString& why)
{
    auto fail = [&why](const QString& reason) {
        why = reason;
        return false;
    };
    const bool dhcp = radioButton_useDHCP->isChecked();
    // The mode write is checked like every other: a box left in the old mode
    // must not be reported as applied.
    if (!t.setAddressMode(dhcp ? 1 : 0))
        return fail(trc("The GPI and tally box did not take the address mode."));
    if (!dhcp &&
        !(t.setIpAddress(ipAddressEdit->text().toStdString()) && t.setSubnetMask(subnetEdit->text().toStdString()) &&
          t.setGateway(gatewayEdit->text().toStdString())))
        return fail(trc("The GPI and tally box did not take the IP address, subnet mask or gateway."));
    if (!t.setSwitcherAddress(switcherIpEdit->text().toStdString()))
        return fail(trc("The GPI and tally box did not take the switcher's address."));
    const int bank = buttonGroup->checkedId();
    for (int i = 0; i < 8; ++i)
        if (!t.writeTallyByte(std::uint8_t(i), std::uint8_t(bank + i)))
            return fail(trc("The GPI and tally box did not take the input of tally output %1.").arg(i + 1));
    const bool networkChanged =
        dhcp != m_rememberedDhcp || switcherIpEdit->text() != m_rememberedSwitcherAddress ||
        (!dhcp && (ipAddressEdit->text() != m_rememberedIp || subnetEdit->text() != m_rememberedMask ||
                   gatewayEdit->text() != m_rememberedGateway));
    if (networkChanged && !t.applyNetworkSettings())
        return fail(trc("The GPI and tally box did not put its new network settings to use."));
    return true;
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
    QString why;
    const bool ok = sw ? applyToSwitcher(*sw.get(), why) : applyToGpiTally(*box.get(), why);
    if (!stillCurrent(serial)) {
        // Any write may have reached the device before it left. A switcher
        // keeps what it was sent only once it confirms its save; a GPI/tally
        // box takes the settings as they are written.
        return reportCut(ok && box ? Cut::ApplyDone : Cut::ApplyMaybePartly);
    }
    if (!ok) {
        showApplyFailure(why);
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

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closed now, the program would end with the switcher's save unconfirmed,
    // or its update cut off, and nobody told what the device was left with.
    // (The update's dialog keeps the user's own close requests away; a
    // termination signal closes the window as the user would.)
    if (m_applyAwaitingSave || m_updateDialog || m_updater.isBusy()) {
        m_closeWhenDone = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::closeIfAskedMeanwhile()
{
    if (!std::exchange(m_closeWhenDone, false))
        return;
    // An update's thread has sent its end but may not have left its run yet;
    // closing sooner would find it busy and wait for nothing.
    m_updater.wait();
    // A notice of what became of a device that left is read before the
    // window goes (it goes with the window).
    for (const QPointer<QMessageBox>& notice : m_cutNotices)
        if (notice && notice->isVisible()) {
            connect(notice, &QDialog::finished, this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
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
    closeIfAskedMeanwhile();
}

void MainWindow::saveSettingsTimedOut()
{
    m_applyAwaitingSave.reset();
    m_saveCheckTimer.stop();
    m_saveTimeoutTimer.stop();
    saveSettingsComplete(false, trc("The switcher did not confirm within %1 seconds that it had saved the settings.")
                                    .arg(m_timings.saveTimeout / 1000.0));
}

void MainWindow::saveSettingsComplete(bool success, const QString& why)
{
    stopApplyingAnimation();
    const quint64 serial = m_deviceSerial;
    if (!success) {
        showApplyFailure(why);
        if (stillCurrent(serial))
            loadSettings();
    } else if (!m_currentGpiTally) {
        showPowerCycleNotice(true);
    }
    if (stillCurrent(serial))
        groupBox->setEnabled(true);
    closeIfAskedMeanwhile();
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

// The main window's firmware updates: whether one is due, the questions
// before it, the modal progress dialog and what follows its end.
#include "ui/Fonts.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowShared.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

namespace {

// Why an update failed, as far as the updater saw, and what the device was
// left with: told under "Software Update Failed." (empty when not known).
QString updateFailureText(const DeviceUpdater::UpdateFailure& failure)
{
    using Step = DeviceUpdater::FailedStep;
    switch (failure.step) {
    case Step::NoProductId:
        return trc("The device did not tell its product id. Its software is unchanged.");
    case Step::UnknownProduct:
        return trc("No software is known for this device's product id. Its software is unchanged.");
    case Step::FitUnknown:
        return trc("The device could not tell whether the new software fits its memory. Its software is "
                   "unchanged.");
    case Step::BeginRefused:
        return trc("The device did not begin its update. Its software may be unchanged.");
    case Step::SectionRefused:
        return trc("The device did not take part %1 of %2 of its new software. The update did not finish: its "
                   "software is incomplete.")
            .arg(failure.section)
            .arg(failure.sections);
    case Step::EndRefused:
        return trc("All of the new software was written, but the device did not confirm the end of its update.");
    case Step::None:
        break;
    }
    return QString();
}

// Processes events for up to `stepMs`, then sleeps what is left of it.
void passStep(int stepMs)
{
    QElapsedTimer t;
    t.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, stepMs);
    const qint64 left = stepMs - t.elapsed();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
}

// The progress dialog of an update: it has no button to close it and warns
// not to unplug the power, so Escape and close requests leave it up; only
// the update's end closes it (done).
class UpdateProgressDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override {}
};

// Required CPU file-system id per switcher product.
int requiredFilesystemId(std::uint16_t pid)
{
    switch (pid) {
    case 0xBD52:
    case 0xBD6E:
    case 0xBD81:
    case 0xBD87:
    case 0xBDA0:
        return 0;
    case 0xBD48:
    case 0xBD5C:
        return 1;
    default:
        return -1;
    }
}

} // namespace

void MainWindow::checkForUpdate(bool force)
{
    ISwitcher* sw = m_currentSwitcher.get();
    if (!sw)
        return;
    // After every box below the switcher may have left (it is then told).
    const quint64 serial = m_deviceSerial;
    m_updater.setDevice(sw);
    if (!force && sw->isSoftwareUpToDate())
        return;
    // A switcher that left while asked reads as out of date: it is not offered.
    if (!stillCurrent(serial))
        return;
    if (m_updater.checkDevicePackage() != DeviceUpdater::PackageReady) {
        // Said once per device, as the offer is.
        if (!m_updatePromptShown) {
            m_updatePromptShown = true;
            packageProblemReported();
        }
        return;
    }
    std::string mac;
    sw->getMacAddress(&mac);
    bool proceed = false;
    if (!m_restartPendingMac.empty() && m_restartPendingMac == mac) {
        m_restartPendingMac.clear();
        proceed = true;
    } else {
        proceed = askForUpdate();
    }
    if (!stillCurrent(serial))
        return;
    std::uint16_t pid = 0xFFFF;
    std::uint8_t fsId = 0xFF;
    if (!sw->getProductId(&pid))
        pid = 0xFFFF;
    if (!sw->getCpuFilesystemId(&fsId))
        fsId = 0xFF;
    const int required = requiredFilesystemId(pid);
    if (required >= 0 && fsId != required)
        proceed = confirmInstallEverything();
    if (!proceed)
        return;
    bool restart = false;
    if (!m_updater.deviceNeedsRestart(&restart)) {
        if (!stillCurrent(serial))
            return reportCut(Cut::UpdateNotStarted);
        QMessageBox box(QMessageBox::Warning, trc("Error"),
                        trc("Software Update Failed. Please power cycle your device and try again."), QMessageBox::Ok,
                        this);
        box.setInformativeText(trc("The device did not answer whether it must restart before its update. Its "
                                   "software is unchanged."));
        runBox(box);
        return;
    }
    if (restart) {
        m_restartPendingMac = mac;
        return;
    }
    if (m_switcherPortavioNotifier)
        m_switcherPortavioNotifier->setEnabled(false);
    startUpdate(serial);
    if (m_switcherPortavioNotifier)
        m_switcherPortavioNotifier->setEnabled(true);
}

void MainWindow::startUpdate(quint64 serial)
{
    // An update in progress is not started again. A finished one may still be
    // on its way out of its thread, and starting a running thread does
    // nothing: its completion would never come and the dialog would wait for
    // ever. So wait for it to leave first.
    if (m_updateDialog)
        return;
    // Every way into an update passes here, so none writes a package that
    // is not whole, nor a device other than the one the user was asked about.
    if (packageProblemReported())
        return;
    if (!stillCurrent(serial))
        return reportCut(Cut::UpdateNotStarted);
    m_updater.wait();
    m_updateSerial = serial;
    m_updater.start();
    showUpdateDialog();
}

bool MainWindow::packageProblemReported()
{
    // An update that cannot succeed is not offered: the user learns why now,
    // not after agreeing to it.
    DeviceUpdater::PackageProblem problem;
    const DeviceUpdater::PackageCheck package = m_updater.checkDevicePackage(&problem);
    if (package == DeviceUpdater::PackageReady)
        return false;
    const QString text =
        package == DeviceUpdater::PackageDamaged ? damagedPackageText(problem) : filesMissingText(problem);
    QMessageBox box(QMessageBox::Warning, trc("Error"), text, QMessageBox::Ok, this);
    runBox(box);
    return true;
}

QString MainWindow::filesMissingText(const DeviceUpdater::PackageProblem& problem) const
{
    QString text = trc("It appears some files are missing.\nPlease download and install the latest version of OVIK "
                       "Software.") +
                   packageFaultText(problem);
    // A file that is there but cannot be read: the system's reason says
    // what to mend (its permissions, the disk) before any download.
    if (problem.error)
        text += QStringLiteral("\n\n") + trc("Could not read \u201c%1\u201d: %2.")
                                             .arg(QDir::toNativeSeparators(QString::fromStdString(problem.path)),
                                                  qt_error_string(problem.error));
    return text;
}

QString MainWindow::damagedPackageText(const DeviceUpdater::PackageProblem& problem) const
{
    return trc("The software update file for your %1 is damaged.\nPlease download and install the latest version of "
               "OVIK Software.")
               .arg(m_deviceName) +
           packageFaultText(problem);
}

// What was found wrong with the package, after a blank line; empty when
// nothing is known.
QString MainWindow::packageFaultText(const DeviceUpdater::PackageProblem& problem) const
{
    using Fault = DeviceUpdater::PackageFault;
    const QFileInfo file(QString::fromStdString(problem.path));
    const QString name = QStringLiteral("\u201c%1\u201d").arg(file.fileName());
    QString why;
    switch (problem.fault) {
    case Fault::None:
        return {};
    case Fault::NotFound:
        why = trc("%1 was not found in %2.").arg(name, QDir::toNativeSeparators(file.absolutePath()));
        break;
    case Fault::CutShort:
        why = trc("%1 is cut short.").arg(name);
        break;
    case Fault::SumMismatch:
        why = trc("The contents of %1 do not match its check sum.").arg(name);
        break;
    case Fault::BadLayout:
        why = trc("%1 is not laid out as a software update file.").arg(name);
        break;
    case Fault::TooLarge:
        why = trc("%1 is larger than any software update file can be.").arg(name);
        break;
    case Fault::NoSoftwareForDevice:
        why = trc("%1 holds no software for the %2.").arg(name, m_deviceName);
        break;
    case Fault::SectionUnpackable:
        why = trc("A part of %1 cannot be unpacked.").arg(name);
        break;
    case Fault::SectionsRefused:
        why = trc("The %1 does not take the software in %2.").arg(m_deviceName, name);
        break;
    case Fault::DoesNotFit:
        why = trc("The software in %1 does not fit the memory of the %2.").arg(name, m_deviceName);
        break;
    }
    return QStringLiteral("\n\n") + why;
}

bool MainWindow::askUpdateQuestion(QMessageBox& box, const QString& yesText, const QString& noText, bool yesByDefault,
                                   int width)
{
    QPushButton* yes = box.addButton(yesText, QMessageBox::YesRole);
    QPushButton* no = box.addButton(noText, QMessageBox::NoRole);
    box.setDefaultButton(yesByDefault ? yes : no);
    box.setEscapeButton(no);
    prepareBox(box, width);
    QAbstractButton* answer = runQuestion(box, Cut::UpdateNotStarted);
    return answer && answer == yes;
}

bool MainWindow::askForUpdate()
{
    if (m_updatePromptShown)
        return false;
    m_updatePromptShown = true;
    if (packageProblemReported())
        return false;
    clearPromptButtons();
    m_promptBox.setText(trc("Software Update Required!"));
    m_promptBox.setInformativeText(
        trc("Your %1 needs a software update. This update takes only a few minutes, and makes sure you have the "
            "latest features and compatibility. Would you like to update now?")
            .arg(m_deviceName));
    m_promptBox.setIconPixmap(QPixmap(QStringLiteral(":/Icon")));
    return askUpdateQuestion(m_promptBox, trc("Update Now"), trc("Don't Update"), true, 400);
}

bool MainWindow::confirmInstallEverything()
{
    QMessageBox box(this);
    box.setText(trc("You are about to install everything you will need to set up and operate your OVIK Switcher."));
    box.setIconPixmap(QPixmap(QStringLiteral(":/WarningIcon")));
    box.setInformativeText(trc("Please make sure you have saved a copy of all your files."));
    return askUpdateQuestion(box, trc("Update Now"), trc("Don't Update"), false, 400);
}

bool MainWindow::confirmSwitcherMode()
{
    if (!m_currentGpiTally || !(m_currentGpiTally->isReady() || m_currentGpiTally->isPowered()))
        return false;
    clearPromptButtons();
    m_promptBox.setText(trc("This %1 is configured for Routers").arg(m_deviceName));
    m_promptBox.setInformativeText(trc("Changing it to work with OVIK switchers will alter its current settings and "
                                       "firmware. Would you like to change it?"));
    m_promptBox.setIconPixmap(QPixmap(QStringLiteral(":/WarningIcon")));
    return askUpdateQuestion(m_promptBox, trc("Change to OVIK"), trc("Don't Change"), false, 450);
}

void MainWindow::showUpdateDialog()
{
    auto* dialog = new UpdateProgressDialog(this, kTitleBarOnly);
    m_updateDialog = dialog;
    dialog->setObjectName(QStringLiteral("SwitcherUpdate"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(460, 70);
    dialog->setWindowTitle(QCoreApplication::translate("SwitcherUpdate", "Updating Software..."));
    progressBar = make<QProgressBar>(dialog, "progressBar", {20, 31, 421, 20});
    progressBar->setMaximum(1000);
    progressBar->setValue(0);
    auto* label = make<QLabel>(dialog, "label", {20, 6, 420, 21});
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setText(QCoreApplication::translate("SwitcherUpdate",
                                               "WARNING: Do not unplug the power until this update has completed!"));
    label->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 11, QFont::Normal, false));
    // The update may already have ended (its report is queued): the dialog
    // is then closed by that report from inside its own loop.
    dialog->exec();
}

void MainWindow::updateProgressed(float progress)
{
    if (!progressBar || !m_updateDialog)
        return;
    if (progress >= 1.0f) {
        showDeviceRestarting();
    } else if (progress >= 0) {
        progressBar->setRange(0, 1000);
        progressBar->setValue(int(progress * 1000));
    } else {
        progressBar->setRange(0, 0);
    }
}

void MainWindow::showDeviceRestarting()
{
    // Everything is written; the device now finishes and restarts, which can
    // take half a minute: a moving bar and the title say it is still working.
    if (!progressBar || !m_updateDialog)
        return;
    progressBar->setRange(0, 0);
    m_updateDialog->setWindowTitle(QCoreApplication::translate("SwitcherUpdate", "Restarting Device..."));
}

void MainWindow::updateComplete(DeviceUpdater::UpdateResult result)
{
    if (result == DeviceUpdater::UpdateSucceeded && m_currentGpiTally) {
        const QDateTime deadline = QDateTime::currentDateTime().addMSecs(m_timings.gpiModeWait);
        while (QDateTime::currentDateTime() < deadline) {
            if (!m_currentGpiTally || m_currentGpiTally->setSwitcherMode(true))
                break;
            passStep(m_timings.gpiModeStep);
        }
    } else if (result == DeviceUpdater::UpdateSucceeded && m_currentSwitcher) {
        showDeviceRestarting();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < m_timings.switcherReadyWait) {
            if (m_currentSwitcher && m_currentSwitcher->isReady())
                break;
            passStep(m_timings.switcherReadyStep);
        }
    }
    if (m_updateDialog) {
        QDialog* dialog = m_updateDialog;
        m_updateDialog = nullptr;
        progressBar = nullptr;
        dialog->done(0);
        dialog->deleteLater();
    }
    if (result == DeviceUpdater::UpdateSucceeded) {
        showPowerCycleNotice(false);
    } else if (result == DeviceUpdater::UpdateFailed && !stillCurrent(m_updateSerial)) {
        reportCut(Cut::UpdateUnfinished);
    } else {
        // A package found not to fit only once the device could be asked
        // fully (nothing was written): a power cycle would not mend it.
        const QString failed = m_updater.packageRefused()
                                   ? damagedPackageText(m_updater.packageRefusal())
                                   : trc("Software Update Failed. Please power cycle your device and try again.");
        QMessageBox box(QMessageBox::Warning, trc("Error"),
                        result == DeviceUpdater::UpdateFilesMissing ? filesMissingText(m_updater.packageRefusal())
                                                                    : failed,
                        QMessageBox::Ok, this);
        if (result == DeviceUpdater::UpdateFailed && !m_updater.packageRefused())
            box.setInformativeText(updateFailureText(m_updater.updateFailure()));
        runBox(box);
    }
    groupBox->setEnabled(m_currentSwitcher != nullptr);
    if (!m_currentSwitcher)
        applyPushButton->setEnabled(false);
    closeIfAskedMeanwhile();
}

void MainWindow::showPowerCycleNotice(bool networkSettings)
{
    QMessageBox box(this);
    box.setText(trc("Please Power Cycle!"));
    box.setInformativeText(
        networkSettings ? trc("Please unplug both power and USB cables for the network settings to be applied!")
                        : trc("Please unplug both power and USB cables for this software update to be applied!"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/Icon")));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    prepareBox(box, 400);
    runBox(box);
}

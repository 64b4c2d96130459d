// The main window's message boxes: how they are laid out and run, the
// answers a leaving device cuts short, and the error and warning boxes.
#include "ui/MainWindow.h"
#include "ui/MainWindowShared.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QSpacerItem>

#include "usb/DeviceChangeWindow.h"
#include <algorithm>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

void MainWindow::prepareBox(QMessageBox& box, int spacerWidth)
{
    box.setWindowFlags(kTitleBarOnly);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(spacerWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                      0, 1, grid->columnCount());
}

QAbstractButton* MainWindow::runBox(QMessageBox& box)
{
    if (m_responder) {
        QAbstractButton* button = m_responder(box);
        if (button)
            button->click();
        return button;
    }
    // The button clicked in this run: the box's clickedButton() keeps naming
    // a button of an earlier run (maybe deleted since) when this one ends
    // without a click.
    QAbstractButton* clicked = nullptr;
    const QMetaObject::Connection c =
        connect(&box, &QMessageBox::buttonClicked, &box, [&clicked](QAbstractButton* b) { clicked = b; });
    box.exec();
    disconnect(c);
    return clicked;
}

void MainWindow::clearPromptButtons()
{
    // The box only lets go of a removed button; the buttons of the last
    // prompt are deleted here.
    for (QAbstractButton* b : m_promptBox.buttons()) {
        m_promptBox.removeButton(b);
        delete b;
    }
}

QMessageBox* MainWindow::showNotice(const QString& title, const QString& text, QMessageBox::Icon icon,
                                    const QString& why)
{
    for (QMessageBox* old : findChildren<QMessageBox*>(text))
        old->close();
    auto* box = new QMessageBox(this);
    box->setObjectName(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowTitle(title);
    box->setText(text);
    box->setInformativeText(why);
    box->setIcon(icon);
    box->setModal(true);
    box->show();
    return box;
}

void MainWindow::showError(const QString& text, const QString& why)
{
    showNotice(trc("Error"), text, QMessageBox::Critical, why);
}

bool MainWindow::askWarning(const QString& text)
{
    QMessageBox box(this);
    box.setObjectName(text);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setWindowTitle(trc("Warning"));
    box.setText(text);
    box.setIcon(QMessageBox::Warning);
    box.setModal(true);
    QAbstractButton* answer = runQuestion(box, Cut::ApplyNotStarted);
    return answer && answer == box.button(QMessageBox::Ok);
}

QAbstractButton* MainWindow::runQuestion(QMessageBox& box, Cut cut)
{
    const bool aboutDevice = hasCurrentDevice();
    const quint64 serial = m_deviceSerial;
    m_openQuestions.push_back(&box);
    QAbstractButton* answer = runBox(box);
    m_openQuestions.erase(std::find(m_openQuestions.begin(), m_openQuestions.end(), &box));
    if (aboutDevice && !stillCurrent(serial)) {
        reportCut(cut);
        return nullptr;
    }
    return answer;
}

bool MainWindow::stillCurrent(quint64 serial)
{
    if (m_deviceChanges)
        m_deviceChanges->deliver();
    return serial == m_deviceSerial && hasCurrentDevice();
}

void MainWindow::reportCut(Cut cut)
{
    QString text;
    switch (cut) {
    case Cut::ApplyNotStarted:
        text = trc("The %1 was disconnected before the settings were applied. Its settings are unchanged.");
        break;
    case Cut::ApplyMaybePartly:
        text = trc("The %1 was disconnected while the settings were being applied. They may be partly applied: "
                   "please reconnect it and check its settings.");
        break;
    case Cut::ApplyDone:
        text = trc("The settings were applied to the %1 before it was disconnected.");
        break;
    case Cut::UpdateNotStarted:
        text = trc("The %1 was disconnected before its software was updated. Its software is unchanged.");
        break;
    case Cut::UpdateUnfinished:
        text = trc("The %1 was disconnected during its software update. The update did not finish: please "
                   "reconnect it and update it again.");
        break;
    }
    text = text.arg(m_deviceName);
    // Not waited for: the window is usually inside a reset or a box's loop.
    const auto icon = cut == Cut::ApplyDone ? QMessageBox::Information : QMessageBox::Warning;
    m_cutNotices.emplace_back(showNotice(trc("Device Disconnected"), text, icon));
}

void MainWindow::showApplyFailure(const QString& why)
{
    QMessageBox box(QMessageBox::Critical, trc("Error"),
                    trc("Failed to apply settings to device, please power cycle your device and try again."),
                    QMessageBox::Ok, this);
    box.setInformativeText(why);
    runBox(box);
}

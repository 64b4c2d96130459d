// The main window's about box and the hidden device information box.
#include "model/SwitcherXmega.h"
#include "ui/AboutUI.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowShared.h"

#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTextEdit>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

void MainWindow::displayAboutDialog()
{
    auto* about = new AboutUI(this);
    about->setVersion(QString::fromLatin1(SetupwellBuild::kVersion));
    const QStringList parts = QString::fromLatin1(SetupwellBuild::kBuildDate).split(' ', Qt::SkipEmptyParts);
    about->setBuildYear(parts.isEmpty() ? QString() : parts.last());
    about->show();
}

QString MainWindow::deviceInformationText()
{
    QString text;
    if (m_currentSwitcher && m_currentSwitcher->isReady()) {
        ISwitcher* s = m_currentSwitcher.get();
        std::string name;
        if (s->getModelName(&name))
            text += QStringLiteral("** %1 Information: \n").arg(q(name));
        std::uint16_t pid = 0, fpga = 0;
        std::uint8_t cpu = 0, fs = 0;
        std::uint32_t checksum = 0;
        if (s->getProductId(&pid))
            text += QStringLiteral("\t Product Id:\t\t0x%1\n").arg(hex(pid, 4));
        if (s->getFpgaVersion(&fpga))
            text += QStringLiteral("\t FPGA Version:\t\t0x%1\n").arg(hex(fpga, 4));
        if (s->getCpuVersion(&cpu))
            text += QStringLiteral("\t CPU Version:\t\t0x%1\n").arg(hex(cpu, 2));
        if (s->getCpuChecksum(&checksum))
            text += QStringLiteral("\t CPU Checksum:\t0x%1\n").arg(hex(checksum, 8));
        if (s->getCpuFilesystemId(&fs))
            text += QStringLiteral("\t CPU Filesystem compatibility ID:\t0x%1\n").arg(hex(fs, 2));
        std::uint32_t a = 0, b = 0;
        if (auto* x = dynamic_cast<SwitcherXmega*>(s); x && x->getXmegaCrc(&a, &b))
            text += QStringLiteral("\t XMEGA CRC:\t\t0x%1\n").arg(hex(b, 8));
    } else if (m_currentPanel && m_currentPanel->isReady()) {
        IPanel* p = m_currentPanel.get();
        std::string name;
        if (p->getModelName(name))
            text += QStringLiteral("** %1 Information: \n").arg(q(name));
        std::uint16_t pid = 0;
        std::uint8_t fpga = 0, avr = 0;
        std::uint32_t checksum = 0;
        if (p->getProductId(&pid))
            text += QStringLiteral("\t Product Id:\t\t0x%1\n").arg(hex(pid, 4));
        if (p->getFpgaVersion(fpga))
            text += QStringLiteral("\t FPGA Version:\t\t0x%1\n").arg(hex(fpga, 2));
        if (p->getAvr32Version(avr))
            text += QStringLiteral("\t AVR32 Version:\t0x%1\n").arg(hex(avr, 2));
        if (p->getAvr32Checksum(checksum))
            text += QStringLiteral("\t AVR32 Checksum:\t0x%1\n").arg(hex(checksum, 8));
    } else if (m_currentGpiTally && m_currentGpiTally->isReady()) {
        IGPITally* t = m_currentGpiTally.get();
        std::string name;
        if (t->getModelName(name))
            text += QStringLiteral("** %1 Information: \n").arg(q(name));
        std::uint16_t pid = 0;
        std::uint8_t avr = 0;
        std::uint32_t checksum = 0;
        if (t->getProductId(&pid))
            text += QStringLiteral("\t Product Id:\t\t0x%1\n").arg(hex(pid, 4));
        if (t->getAvr32Version(avr))
            text += QStringLiteral("\t AVR32 Version:\t0x%1\n").arg(hex(avr, 2));
        if (t->getAvr32Checksum(checksum))
            text += QStringLiteral("\t AVR32 Checksum:\t0x%1\n").arg(hex(checksum, 8));
    }

    text += QStringLiteral("\n** This application's built-in firmware:\n");
    const struct {
        std::uint16_t pid;
        const char* name;
    } products[] = {{0xBD52, "OVIK Corrin"},   {0xBD48, "OVIK Halden 1"}, {0xBD5C, "OVIK Halden 2"},
                    {0xBD6E, "OVIK Wendra S"}, {0xBD81, "OVIK Wendra 1"}, {0xBD87, "OVIK Wendra 2"},
                    {0xBDA0, "OVIK Lorvic 2"}, {0xBD4A, "OVIK Tessel 1"}, {0xBD57, "OVIK Tessel 2"},
                    {0xBD50, "Cuebox"}};
    for (const auto& p : products) {
        text += QStringLiteral("\t%1:\n").arg(QLatin1String(p.name));
        if (const ExpectedSoftware* e = expectedSoftware(p.pid)) {
            text += QStringLiteral("\t\tProduct Id:\t\t0x%1\n\t\tFPGA Version:\t\t0x%2\n\t\tCPU Version:\t\t0x%3\n"
                                   "\t\tCPU Checksum:\t0x%4\n")
                        .arg(hex(p.pid, 4), hex(e->fpgaVersion, 4), hex(e->cpuVersion, 2), hex(e->cpuChecksum, 8));
            if (e->xmegaCrc)
                text += QStringLiteral("\t\tXMEGA CRC:\t\t0x%1\n").arg(hex(e->xmegaCrc, 8));
        } else if (const ExpectedPanelSoftware* e = expectedPanelSoftware(p.pid)) {
            if (p.pid == 0xBD50)
                text += QStringLiteral("\t\tProduct Id:\t\t0x%1\n\t\tAVR32 Version:\t0x%2\n\t\tAVR32 Checksum:\t0x%3\n")
                            .arg(hex(p.pid, 4), hex(e->avr32Version, 2), hex(e->avr32Checksum, 8));
            else
                text +=
                    QStringLiteral("\t\tProduct Id:\t\t0x%1\n\t\tFPGA Version:\t\t0x%2\n\t\tAVR32 Version:\t0x%3\n"
                                   "\t\tAVR32 Checksum:\t0x%4\n")
                        .arg(hex(p.pid, 4), hex(e->fpgaVersion, 2), hex(e->avr32Version, 2), hex(e->avr32Checksum, 8));
        }
    }
    text += QStringLiteral("\n** Build Information: \n\tTime:\t\t%1\n\tRC Tag:\t\t%2\n\tRevision:\t%3\n")
                .arg(QLatin1String(SetupwellBuild::kTimeStamp), QLatin1String(SetupwellBuild::kTag),
                     QLatin1String(SetupwellBuild::kRevision));
    return text;
}

void MainWindow::easterEggActivated()
{
    QMessageBox box(this);
    box.setText(trc("OVIK Switcher Information"));
    auto* edit = new QTextEdit;
    edit->setObjectName(QStringLiteral("informationText"));
    edit->setReadOnly(true);
    edit->setFixedSize(460, 300);
    edit->setPlainText(deviceInformationText());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(460, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0, 1, grid->columnCount());
        grid->addWidget(edit, 1, 0, 1, grid->columnCount());
    }
    box.setStandardButtons(QMessageBox::Close);
    QPushButton* force = box.addButton(trc("Force Update!"), QMessageBox::ApplyRole);
    force->setObjectName(QStringLiteral("forceUpdate"));
    force->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
    force->setEnabled(hasCurrentDevice());
    const quint64 serial = m_deviceSerial;
    // A device that left while the box was open is not the one the user
    // chose to update.
    if (runBox(box) == force && stillCurrent(serial))
        deviceReadyTimedOut();
}

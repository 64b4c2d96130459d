// The main window with simulated devices (offscreen, shortened timers): the
// device taken and the title, window sizes, readiness and the update offer,
// address validation, applying settings to a switcher and to a GPI/tally
// box, updates from the window, the information and About boxes, and the
// address fields.
#include "WindowFixture.h"

#include "app/Scenario.h"
#include "model/SwitcherXmega.h"
#include "ui/AboutUI.h"
#include "ui/AddressRules.h"
#include "ui/Fonts.h"
#include "ui/IpAddressEdit.h"
#include "ui/MainWindow.h"
#include "update/FirmwarePackage.h"
#include "update/PackageWriter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

using namespace QMX::SwitcherConfig;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;
namespace sim = usbdrv::sim;

TEST_F(WindowTest, FirstDeviceIsTakenAndTheWindowFollowsIt)
{
    MainWindow& w = open();
    EXPECT_EQ(w.size(), QSize(395, 206));
    EXPECT_EQ(w.windowTitle(), "Not Connected");
    EXPECT_FALSE(w.groupBox->isEnabled());
    EXPECT_EQ(w.hintLabel->text(), "Connect to switcher or panel via USB!");

    auto sw = device("device 0xBD48 ip=10.1.1.20 mask=255.255.0.0 gateway=10.1.0.1");
    sim::plug(sw);
    ASSERT_TRUE(waitFor([&] { return w.windowTitle() == "OVIK Halden 1"; }));
    EXPECT_TRUE(w.groupBox->isEnabled());
    EXPECT_TRUE(w.hintLabel->isHidden());
    EXPECT_EQ(w.ipAddressEdit->text(), "10.1.1.20");
    EXPECT_EQ(w.subnetEdit->text(), "255.255.0.0");
    EXPECT_EQ(w.gatewayEdit->text(), "10.1.0.1");
    EXPECT_FALSE(w.applyPushButton->isEnabled());
    EXPECT_EQ(count("Software Update Required!"), 0) << "up to date: no offer";

    // A second device is ignored while the first is current.
    auto box = device("device 0xBD50");
    sim::plug(box);
    QTest::qWait(100);
    EXPECT_EQ(w.currentGpiTally(), nullptr);
    EXPECT_EQ(w.windowTitle(), "OVIK Halden 1");

    sim::unplug(sw);
    ASSERT_TRUE(waitFor([&] { return w.windowTitle() == "Not Connected"; }));
    EXPECT_EQ(w.currentSwitcher(), nullptr);
    EXPECT_TRUE(w.ipAddressEdit->text().isEmpty());
    // Emptied fields of an unplugged device are not flagged as errors.
    for (IpAddressEdit* e : {w.ipAddressEdit, w.subnetEdit, w.gatewayEdit})
        EXPECT_TRUE(e->styleSheet().isEmpty()) << e->objectName().toStdString();
    QTest::qWait(100);
    EXPECT_EQ(w.currentGpiTally(), nullptr) << "taken only when reported again";

    // Reported again (plugged anew): now it is taken, and the window grows.
    sim::unplug(box);
    sim::plug(box);
    ASSERT_TRUE(waitFor([&] { return w.windowTitle() == "Cuebox"; }));
    ASSERT_TRUE(waitFor([&] { return w.size() == QSize(395, 446); }));
    EXPECT_TRUE(w.switcherIpEdit->isVisible());
    sim::unplug(box);
    ASSERT_TRUE(waitFor([&] { return w.windowTitle() == "Not Connected"; }));
    EXPECT_EQ(w.size(), QSize(395, 206));
}

TEST_F(WindowTest, UnansweredSwitcherIsOfferedAnUpdateOnce)
{
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd48.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD48)));
    MainWindow& w = open();
    // "Force Update!" is disabled without a device.
    bool forceEnabled = true;
    m_inspect = [&](QMessageBox& b) {
        if (auto* f = b.findChild<QPushButton*>(QStringLiteral("forceUpdate")))
            forceEnabled = f->isEnabled();
    };
    w.easterEggActivated();
    EXPECT_FALSE(forceEnabled);

    auto sw = device("device 0xBD48 ready=0");
    sim::plug(sw);
    ASSERT_TRUE(waitFor([&] { return count("Software Update Required!") == 1; }));
    EXPECT_EQ(w.windowTitle(), "OVIK Halden 1");
    EXPECT_TRUE(m_infos.last().contains("Your OVIK Halden 1 needs a software update."));
    QTest::qWait(3 * fastTimings().readyTimeout);
    EXPECT_EQ(count("Software Update Required!"), 1) << "offered exactly once";

    // With a device, "Force Update!" is enabled and offers the update again.
    w.easterEggActivated();
    EXPECT_TRUE(forceEnabled);
    m_answers = QStringList{QStringLiteral("Force Update!"), QStringLiteral("Don't Update")};
    w.easterEggActivated();
    EXPECT_EQ(count("Software Update Required!"), 2);
}

TEST_F(WindowTest, AddressValidationCases)
{
    struct Case {
        const char *ip, *mask, *gateway;
        AddressVerdict::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.1", AddressVerdict::Accepted, ""},
        {"010.001.000.255", "255.0.0.0", "10.0.0.1", AddressVerdict::Accepted, ""},
        {"192.168.1.10", "0.0.0.0", "192.168.1.1", AddressVerdict::Refused, "The subnet mask 0.0.0.0 can't be used."},
        {"192.168.1.10", "255.255.255.255", "192.168.1.1", AddressVerdict::Refused,
         "The subnet mask 255.255.255.255 is invalid, and can't be used."},
        {"192.168.1.10", "255.255.0.255", "192.168.1.1", AddressVerdict::Refused,
         "The subnet mask 255.255.0.255 is invalid, and can't be used."},
        {"192.168.1.0", "255.255.255.0", "192.168.1.1", AddressVerdict::Refused,
         "The IP address 192.168.1.0 is the network address for the subnet, and can't be used."},
        {"192.168.1.255", "255.255.255.0", "192.168.1.1", AddressVerdict::Refused,
         "The IP address 192.168.1.255 is a broadcast address, and can't be used."},
        {"127.0.0.1", "255.0.0.0", "127.0.0.2", AddressVerdict::Refused, "The IP address 127.0.0.1 can't be used."},
        {"192.168.1.10", "255.255.255.0", "192.168.1.255", AddressVerdict::Refused,
         "The gateway address 192.168.1.255 is a broadcast address, and can't be used."},
        {"192.168.1.10", "255.255.255.0", "0.0.0.0", AddressVerdict::Refused,
         "The gateway address 0.0.0.0 can't be used."},
        {"192.168.1.10", "255.255.255.0", "garbage", AddressVerdict::Refused,
         "The gateway address 255.255.255.255 can't be used."},
        {"192.168.1.10", "255.255.255.0", "192.168.1.10", AddressVerdict::Refused,
         "The IP and gateway are the same address, please correct one of them."},
        {"192.168.1.10", "255.255.255.0", "192.168.2.1", AddressVerdict::NeedsConfirmation,
         "The IP address 192.168.1.10 and gateway 192.168.2.1 are not in the same subnet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip + std::string(" ") + c.mask + " " + c.gateway);
        const AddressVerdict v = checkAddresses(c.ip, c.mask, c.gateway);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.text, QString::fromUtf8(c.text));
    }

    // In the window: a refusal is a non-blocking error box; a different
    // subnet asks, and OK or Cancel decides.
    MainWindow& w = open();
    EXPECT_FALSE(w.validateAddresses("192.168.1.0", "255.255.255.0", "192.168.1.1"));
    EXPECT_TRUE(
        errorBoxes().contains("The IP address 192.168.1.0 is the network address for the subnet, and can't be used."));
    m_answers = QStringList{QStringLiteral("OK")};
    EXPECT_TRUE(w.validateAddresses("192.168.1.10", "255.255.255.0", "192.168.2.1"));
    m_answers = QStringList{QStringLiteral("Cancel")};
    EXPECT_FALSE(w.validateAddresses("192.168.1.10", "255.255.255.0", "192.168.2.1"));
    EXPECT_EQ(count("The IP address 192.168.1.10 and gateway 192.168.2.1 are not in the same subnet."), 2);
}

namespace {
// Types a new IP address (in 10.0.0.0/8, gateway 10.0.0.1) into the form,
// as the user would.
void typeSwitcherAddresses(MainWindow& w, const QString& ip)
{
    w.ipAddressEdit->setText(ip);
    Q_EMIT w.ipAddressEdit->textEdited(ip);
    w.subnetEdit->setText("255.0.0.0");
    w.gatewayEdit->setText("10.0.0.1");
    Q_EMIT w.gatewayEdit->textEdited("10.0.0.1");
}

// Runs `act` once, on the first turn of the event loop that finds the
// update's dialog up (the update runs inside that dialog's loop).
void onceUpdating(MainWindow& w, QTimer& probe, std::function<void()> act)
{
    QObject::connect(&probe, &QTimer::timeout, [&w, &probe, act] {
        if (!w.updateDialog() || !w.updateDialog()->isVisible())
            return;
        probe.stop();
        act();
    });
    probe.start(1);
}
} // namespace

TEST_F(WindowTest, ApplyingToASwitcherWaitsForItsSave)
{
    MainWindow& w = open();
    auto dev = device("device 0xBD48");
    auto* sw = static_cast<sim::ControllerDevice*>(dev.get());
    sw->setSaveRegister(sw->configBase() + 44, 3); // cleared after three reads
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));

    typeSwitcherAddresses(w, "10.0.0.5");
    ASSERT_TRUE(w.applyPushButton->isEnabled());
    w.applyPushButton->click();
    EXPECT_FALSE(w.groupBox->isEnabled()) << "applying";
    // The hint, hidden while a device is current, shows the apply running.
    EXPECT_TRUE(w.hintLabel->isVisibleTo(&w));
    EXPECT_TRUE(w.hintLabel->text().startsWith("Applying"));
    EXPECT_EQ(sw->registerValue(32), 10);
    EXPECT_EQ(sw->registerValue(35), 5);
    EXPECT_EQ(sw->registerValue(36), 255);
    EXPECT_EQ(sw->registerValue(43), 1);
    ASSERT_TRUE(waitFor([&] { return count("Please Power Cycle!") == 1; }));
    EXPECT_TRUE(m_infos.last().contains("network settings"));
    EXPECT_TRUE(w.groupBox->isEnabled());
    EXPECT_FALSE(w.hintLabel->isVisibleTo(&w));
    EXPECT_FALSE(w.applyPushButton->isEnabled()) << "until the next edit";

    // A save the device never confirms, in a window that gives up on it
    // soon: the failure text and a reload.
    m_window.reset();
    QCoreApplication::processEvents();
    sim::unplug(dev);
    MainWindow::Timings givingUp = fastTimings();
    givingUp.saveTimeout = kSaveGivenUpMs;
    MainWindow& g = open(givingUp);
    sw->setSaveRegister(sw->configBase() + 44, 1000000);
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return g.groupBox->isEnabled(); }));
    EXPECT_EQ(g.ipAddressEdit->text(), "10.0.0.5");
    g.ipAddressEdit->setText("10.0.0.6");
    Q_EMIT g.ipAddressEdit->textEdited("10.0.0.6");
    g.applyPushButton->click();
    ASSERT_TRUE(waitFor([&] {
        return count("Failed to apply settings to device, please power cycle your device and try again.") == 1;
    }));
    // The failure says which step failed under its text.
    EXPECT_EQ(m_infos.at(
                  m_boxes.indexOf("Failed to apply settings to device, please power cycle your device and try again.")),
              "The switcher did not confirm within 0.4 seconds that it had saved the settings.");
    EXPECT_EQ(g.ipAddressEdit->text(), "10.0.0.6") << "reloaded from the device";
    EXPECT_EQ(count("Please Power Cycle!"), 1);
}

// The window closed while applied settings wait for the switcher's save:
// it stays until the save's outcome is told (confirmed, given up on, or the
// switcher gone), then closes. Closed at once, the program ended with the
// save unconfirmed and the user never told whether the settings were kept.
TEST_F(WindowTest, ClosingWhileTheSaveIsAwaitedClosesOnceItsOutcomeIsTold)
{
    struct Case {
        const char* what;
        int saveReads;  // looks until the switcher confirms
        bool givesUp;   // the window stops waiting first
        bool unplugged; // the switcher leaves while the save is awaited
        QString told;   // the box that tells the outcome (of the notice: part of its text)
    };
    const Case cases[] = {
        {"confirmed", 3, false, false, "Please Power Cycle!"},
        {"never confirmed", 1000000, true, false,
         "Failed to apply settings to device, please power cycle your device and try again."},
        {"switcher unplugged", 1000000, false, true, "was disconnected while the settings were being applied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        m_infos.clear();
        MainWindow::Timings timings = fastTimings();
        if (c.givesUp)
            timings.saveTimeout = kSaveGivenUpMs;
        MainWindow& w = open(timings);
        auto dev = device("device 0xBD48");
        auto* sw = static_cast<sim::ControllerDevice*>(dev.get());
        sw->setSaveRegister(sw->configBase() + 44, c.saveReads);
        sim::plug(dev);
        ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
        typeSwitcherAddresses(w, "10.0.0.7");
        w.applyPushButton->click();
        ASSERT_FALSE(w.groupBox->isEnabled()) << "applying";

        EXPECT_FALSE(w.close()) << "a close waits for the save";
        EXPECT_TRUE(w.isVisible());
        if (c.unplugged) {
            sim::unplug(dev);
            auto notice = [&]() -> QMessageBox* {
                for (QMessageBox* b : w.findChildren<QMessageBox*>())
                    if (b->isVisible() && b->text().contains(c.told))
                        return b;
                return nullptr;
            };
            ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(w.isVisible()) << "open while the notice is read";
            notice()->close();
        }
        ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }));
        if (!c.unplugged) {
            EXPECT_EQ(count(c.told), 1) << "told before the window went";
        }
        m_window.reset();
        QCoreApplication::processEvents();
        if (!c.unplugged)
            sim::unplug(dev);
    }
}

TEST_F(WindowTest, ApplyingToAGpiTallyBox)
{
    MainWindow& w = open();
    auto dev = device("device 0xBD50 bank=0 ip=192.168.5.50 mask=255.255.255.0 gateway=192.168.5.1");
    auto* box = static_cast<sim::ControllerDevice*>(dev.get());
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
    EXPECT_EQ(w.size(), QSize(395, 446));
    EXPECT_TRUE(w.radioButton_tallyInputs1to8->isChecked());
    EXPECT_EQ(w.ipAddressEdit->text(), "192.168.5.50");

    // Only the tally bank: eight bytes, no network apply, no notice.
    w.radioButton_tallyInputs9to16->click();
    ASSERT_TRUE(w.applyPushButton->isEnabled());
    box->setRegister(170, 0);
    w.applyPushButton->click();
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(box->registerValue(182 + i), 8 + i);
    EXPECT_EQ(box->registerValue(170), 0) << "network settings not applied";
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
    EXPECT_EQ(count("Please Power Cycle!"), 0);

    // A changed address applies the network settings.
    w.ipAddressEdit->setText("192.168.5.60");
    Q_EMIT w.ipAddressEdit->textEdited("192.168.5.60");
    w.applyPushButton->click();
    EXPECT_EQ(box->registerValue(139), 60);
    EXPECT_EQ(box->registerValue(170), 2);
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));

    // A failing address-mode write reports failure (and writes nothing more).
    box->setFaultHook([](const sim::Setup& s, const std::uint8_t*) {
        return s.request == 0xD7 && s.index == 135 ? sim::Outcome::Stall : sim::Outcome::Ok;
    });
    w.radioButton_useDHCP->click();
    ASSERT_TRUE(w.applyPushButton->isEnabled());
    box->setRegister(170, 0);
    w.applyPushButton->click();
    EXPECT_EQ(count("Failed to apply settings to device, please power cycle your device and try again."), 1);
    EXPECT_EQ(m_infos.last(), "The GPI and tally box did not take the address mode.");
    EXPECT_EQ(box->registerValue(170), 0) << "not reported as applied";
    EXPECT_EQ(box->registerValue(135), 0);
    box->setFaultHook(nullptr);
    EXPECT_TRUE(w.radioButton_useStatic->isChecked()) << "reloaded";
}

// A switcher address the box could not be sent is refused before anything
// is written, not found out after its mode and addresses have gone.
TEST_F(WindowTest, GpiTallySwitcherAddressIsCheckedBeforeAnyWrite)
{
    MainWindow& w = open();
    auto dev = device("device 0xBD50 bank=0 ip=192.168.5.50 mask=255.255.255.0 gateway=192.168.5.1");
    auto* box = static_cast<sim::ControllerDevice*>(dev.get());
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
    auto registers = [&] {
        std::vector<int> r;
        for (std::uint32_t a = 135; a < 190; ++a)
            r.push_back(box->registerValue(a));
        return r;
    };
    const std::vector<int> before = registers();
    struct Case {
        bool dhcp;
        const char* switcherAddress;
    };
    const Case cases[] = {{false, "192.168"}, {true, "10.0.0."}, {false, ""}, {true, "1..2.3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switcherAddress);
        (c.dhcp ? w.radioButton_useDHCP : w.radioButton_useStatic)->click();
        if (!c.dhcp) {
            w.ipAddressEdit->setText("192.168.5.60");
            Q_EMIT w.ipAddressEdit->textEdited("192.168.5.60");
        }
        w.switcherIpEdit->setText(c.switcherAddress);
        Q_EMIT w.switcherIpEdit->textEdited(c.switcherAddress);
        ASSERT_TRUE(w.applyPushButton->isEnabled());
        w.applyPushButton->click();
        EXPECT_TRUE(errorBoxes().contains(
            QStringLiteral("The switcher address %1 is invalid, and can't be used.").arg(c.switcherAddress)));
        EXPECT_EQ(registers(), before) << "nothing written";
        EXPECT_EQ(count("Failed to apply settings to device, please power cycle your device and try again."), 0);
        EXPECT_TRUE(w.groupBox->isEnabled());
        EXPECT_TRUE(w.applyPushButton->isEnabled()) << "the user's values stay for correcting";
        EXPECT_EQ(w.switcherIpEdit->text(), c.switcherAddress);
    }

    // Corrected, it is applied.
    w.radioButton_useStatic->click();
    w.switcherIpEdit->setText("192.168.5.9");
    Q_EMIT w.switcherIpEdit->textEdited("192.168.5.9");
    w.applyPushButton->click();
    EXPECT_EQ(box->registerValue(176), 192);
    EXPECT_EQ(box->registerValue(179), 9);
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
}

TEST_F(WindowTest, TallyMapReadBack)
{
    MainWindow& w = open();
    auto dev = device("device 0xBD50 bank=16");
    auto* box = static_cast<sim::ControllerDevice*>(dev.get());
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
    EXPECT_TRUE(w.radioButton_tallyInputs17to24->isChecked());
    // A map that breaks the run cannot be loaded, and the box says so under
    // its text, which is the same for every failed read.
    box->setRegister(185, 3);
    sim::unplug(dev);
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return errorBoxes().contains("Failed to get settings from device"); }));
    QStringList why;
    for (QMessageBox* b : w.findChildren<QMessageBox*>())
        if (b->isVisible() && b->text() == "Failed to get settings from device")
            why << b->informativeText();
    EXPECT_EQ(why, QStringList{"The box's tally outputs do not show one bank of eight inputs."});
}

TEST_F(WindowTest, UpdateFromTheWindowWritesThePackage)
{
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd48.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD48)));
    MainWindow& w = open();
    m_answers = QStringList{QStringLiteral("Update Now")};
    bool sawDialog = false;
    QStringList titles;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (w.updateDialog() && !sawDialog) {
            sawDialog = true;
            titles << w.updateDialog()->windowTitle();
            QObject::connect(w.updateDialog(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
        }
    });
    probe.start(1);
    auto dev = device("device 0xBD48 fpga=40");
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return count("Please Power Cycle!") == 1; }));
    EXPECT_EQ(count("Software Update Required!"), 1);
    EXPECT_TRUE(m_infos.last().contains("software update"));
    EXPECT_TRUE(sawDialog);
    // Once everything is written the dialog says the device is restarting.
    EXPECT_EQ(titles, (QStringList{"Updating Software...", "Restarting Device..."}));
    EXPECT_EQ(w.updateDialog(), nullptr);
    const auto records = QMX::Firmware::demoPackage(0xBD48);
    auto* sw = static_cast<sim::ControllerDevice*>(dev.get());
    EXPECT_EQ(sw->flash(1, 0, std::uint32_t(records[0].payload.size())), records[0].payload);

    // Missing files: the warning text.
    QFile::remove(m_dir.filePath("data-bd48.bin"));
    m_answers = QStringList{QStringLiteral("Force Update!"), QStringLiteral("Update Now")};
    w.easterEggActivated();
    ASSERT_TRUE(waitFor([&] {
        return count("It appears some files are missing.\nPlease download and install the latest version of OVIK "
                     "Software.\n\n\u201cdata-bd48.bin\u201d was not found in " +
                     m_dir.path() + ".") == 1;
    }));
}

// The update dialog has no button to close it and warns not to unplug the
// power: Escape or a close request while the update runs leave it up (Escape
// closed it, and the window behind took clicks mid-update). The update's end
// still closes it.
TEST_F(WindowTest, TheUpdateDialogStaysUpUntilTheUpdateEnds)
{
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd48.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD48)));
    MainWindow& w = open();
    m_answers = QStringList{QStringLiteral("Update Now")};
    QPointer<QDialog> dialog;
    bool seen = false, upAfterKeys = false, upWhenRestarting = false;
    QTimer probe;
    onceUpdating(w, probe, [&] {
        seen = true;
        dialog = w.updateDialog();
        QObject::connect(dialog, &QWidget::windowTitleChanged, [&] { upWhenRestarting = dialog->isVisible(); });
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        upAfterKeys = dialog->isVisible();
    });
    sim::plug(device("device 0xBD48 fpga=40"));
    ASSERT_TRUE(waitFor([&] { return count("Please Power Cycle!") == 1; }));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(upAfterKeys);
    EXPECT_TRUE(upWhenRestarting);
    EXPECT_EQ(w.updateDialog(), nullptr);
    EXPECT_TRUE(waitFor([&] { return !dialog; })) << "the ended update leaves its dialog";
}

// An update the device stops taking says, under "Software Update Failed.",
// where it stopped and what the device was left with.
TEST_F(WindowTest, AFailedUpdateSaysWhereItStopped)
{
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd48.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD48)));
    open();
    m_answers = QStringList{QStringLiteral("Update Now")};
    auto dev = device("device 0xBD48 fpga=40");
    dev->setBulkFault(sim::Outcome::Stall); // no section's data gets through
    sim::plug(dev);
    const QString failed = "Software Update Failed. Please power cycle your device and try again.";
    ASSERT_TRUE(waitFor([&] { return count(failed) == 1; }));
    const QString why = m_infos.at(m_boxes.indexOf(failed));
    EXPECT_TRUE(why.startsWith("The device did not take part 1 of ")) << why.toStdString();
    EXPECT_TRUE(why.endsWith("The update did not finish: its software is incomplete.")) << why.toStdString();
}

// The window closed while an update runs (a termination signal closes it as
// the user would): it stays until the update has ended and its outcome is
// told, then closes. It closed at once, and the program ended mid-update.
TEST_F(WindowTest, ClosingDuringAnUpdateClosesOnceItsOutcomeIsTold)
{
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd48.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD48)));
    MainWindow& w = open();
    m_answers = QStringList{QStringLiteral("Update Now")};
    bool asked = false, closed = true, shown = false;
    QTimer probe;
    onceUpdating(w, probe, [&] {
        asked = true;
        closed = w.close();
        shown = w.isVisible();
    });
    sim::plug(device("device 0xBD48 fpga=40"));
    ASSERT_TRUE(waitFor([&] { return asked; }));
    EXPECT_FALSE(closed) << "a close waits for the update";
    EXPECT_TRUE(shown);
    ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }));
    EXPECT_EQ(count("Please Power Cycle!"), 1) << "told before the window went";
}

// A package that is not there or not whole is reported instead of the
// offer, once per device, and nothing is written.
TEST_F(WindowTest, AMissingOrDamagedPackageIsToldBeforeAnyOffer)
{
    const QString missing =
        "It appears some files are missing.\nPlease download and install the latest version of OVIK Software.";
    const QString damaged = "The software update file for your OVIK Halden 1 is damaged.\nPlease download and "
                            "install the latest version of OVIK Software.";
    const Bytes whole = QMX::Firmware::writePackage(QMX::Firmware::demoPackage(0xBD48));
    Bytes flipped = whole;
    for (std::size_t i = 40; i < 240 && i < flipped.size(); ++i)
        flipped[i] ^= 0x5A;
    // A file that is there but cannot be read is not only "missing": the
    // system's reason follows.
    const QString path = m_dir.filePath("data-bd48.bin");
    struct Case {
        const char* name;
        std::optional<Bytes> file;
        QString text;
        std::function<void()> make = {};
    };
    // Each says what was found wrong with the file.
    const QString file = QString::fromUtf8("\u201cdata-bd48.bin\u201d");
    const Case cases[] = {
        {"no file", std::nullopt, missing + "\n\n" + file + " was not found in " + m_dir.path() + "."},
        {"truncated", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)),
         damaged + "\n\n" + file + " is cut short."},
        {"200 bytes flipped", flipped, damaged + "\n\nThe contents of " + file + " do not match its check sum."},
        {"another product's", QMX::Firmware::writePackage(QMX::Firmware::demoPackage(0xBD6E)),
         damaged + "\n\n" + file + " holds no software for the OVIK Halden 1."},
        {"a loop of links", std::nullopt,
         missing + QString::fromUtf8("\n\nCould not read \u201c%1\u201d: Too many levels of symbolic links.").arg(path),
         [&] { ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(path).constData()), 0); }},
        {"larger than any package", whole, damaged + "\n\n" + file + " is larger than any software update file can be.",
         [&] { ASSERT_TRUE(QFile::resize(path, qint64(QMX::Firmware::kMaxSectionSize) * 4 + 1)); }},
    };
    MainWindow& w = open();
    m_answers = QStringList{QStringLiteral("Update Now")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::placeFile(m_dir.filePath("data-bd48.bin").toStdString(), c.file);
        if (c.make)
            c.make();
        m_boxes.clear();
        auto dev = device("device 0xBD48 fpga=40");
        sim::plug(dev);
        ASSERT_TRUE(waitFor([&] { return !m_boxes.isEmpty(); }));
        QTest::qWait(3 * fastTimings().readyTimeout);
        EXPECT_EQ(m_boxes, QStringList{c.text});
        EXPECT_EQ(static_cast<sim::ControllerDevice*>(dev.get())->sectorErases(), 0);
        sim::unplug(dev);
        ASSERT_TRUE(waitFor([&] { return w.windowTitle() == "Not Connected"; }));
    }
}

// A package that goes missing or is spoilt after the offer is found only by
// the update itself: its warning keeps its own words and then names the file
// and what is wrong with it, as the check before an offer does.
TEST_F(WindowTest, APackageFoundMissingOnceTheUpdateRunsIsNamed)
{
    const QString missing =
        "It appears some files are missing.\nPlease download and install the latest version of OVIK Software.";
    const QString file = QString::fromUtf8("\u201cdata-bd48.bin\u201d");
    const Bytes whole = QMX::Firmware::writePackage(QMX::Firmware::demoPackage(0xBD48));
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd48.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD48)));
    MainWindow& w = open();
    auto dev = device("device 0xBD48 fpga=40");
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return count("Software Update Required!") == 1 && w.groupBox->isEnabled(); }));
    const struct {
        const char* name;
        std::optional<Bytes> file;
        QString text;
    } cases[] = {
        {"gone", std::nullopt, missing + "\n\n" + file + " was not found in " + m_dir.path() + "."},
        {"cut short", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)),
         missing + "\n\n" + file + " is cut short."},
        {"another product's", QMX::Firmware::writePackage(QMX::Firmware::demoPackage(0xBD6E)),
         missing + "\n\n" + file + " holds no software for the OVIK Halden 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::placeFile(m_dir.filePath("data-bd48.bin").toStdString(), c.file);
        m_boxes.clear();
        // The run the offer started, after the file changed under it.
        w.updater().start();
        ASSERT_TRUE(waitFor([&] { return !m_boxes.isEmpty(); }));
        EXPECT_EQ(m_boxes, QStringList{c.text});
        EXPECT_EQ(static_cast<sim::ControllerDevice*>(dev.get())->sectorErases(), 0);
        ASSERT_TRUE(w.updater().wait());
    }
}

TEST_F(WindowTest, InformationAndAboutBoxes)
{
    MainWindow& w = open();
    auto dev = device("device 0xBD48 fs=1");
    sim::plug(dev);
    ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
    QString shown;
    m_inspect = [&](QMessageBox& b) {
        if (auto* e = b.findChild<QTextEdit*>())
            shown = e->toPlainText();
    };
    w.easterEggActivated();
    EXPECT_EQ(count("OVIK Switcher Information"), 1);
    const QString text = w.deviceInformationText();
    EXPECT_EQ(shown, text);
    EXPECT_TRUE(text.startsWith("** OVIK Halden 1 Information: \n"
                                "\t Product Id:\t\t0xbd48\n"
                                "\t FPGA Version:\t\t0x002c\n"
                                "\t CPU Version:\t\t0x00\n"
                                "\t CPU Checksum:\t0x4c9e4ba8\n"
                                "\t CPU Filesystem compatibility ID:\t0x01\n"
                                "\n** This application's built-in firmware:\n"
                                "\tOVIK Corrin:\n"
                                "\t\tProduct Id:\t\t0xbd52\n"
                                "\t\tFPGA Version:\t\t0x0012\n"
                                "\t\tCPU Version:\t\t0x00\n"
                                "\t\tCPU Checksum:\t0x7663f31e\n"))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains("\tOVIK Wendra 2:\n\t\tProduct Id:\t\t0xbd87\n\t\tFPGA Version:\t\t0x0026\n"
                      "\t\tCPU Version:\t\t0x00\n\t\tCPU Checksum:\t0xc20676d7\n\t\tXMEGA CRC:\t\t0x7286e80a\n"));
    EXPECT_TRUE(text.contains("\tCuebox:\n\t\tProduct Id:\t\t0xbd50\n\t\tAVR32 Version:\t0x20\n"
                              "\t\tAVR32 Checksum:\t0x"));
    EXPECT_TRUE(text.contains("\tOVIK Tessel 1:\n\t\tProduct Id:\t\t0xbd4a\n\t\tFPGA Version:\t\t0x"));
    EXPECT_TRUE(text.contains("** Build Information: "));
    EXPECT_TRUE(text.contains(QRegularExpression("Time:\\t+\\d{14}\\n")));
    EXPECT_TRUE(text.contains(QRegularExpression("Revision:\\t+[0-9a-f]{40}\\n")));

    // About: a new box each time, with the version and the build year.
    w.displayAboutDialog();
    w.displayAboutDialog();
    const auto abouts = w.findChildren<AboutUI*>();
    ASSERT_EQ(abouts.size(), 2);
    EXPECT_EQ(abouts[0]->versionLabel->text(), "Version 6.5.1");
    const QString year = QString::fromLatin1(SetupwellBuild::kBuildDate).split(' ', Qt::SkipEmptyParts).last();
    EXPECT_TRUE(abouts[0]->copyrightLabel->text().contains(year));
    EXPECT_EQ(abouts[0]->size(), QSize(284, 176));
}

TEST_F(WindowTest, HiddenTriggerNeedsShiftAlone)
{
    EasterEggWidget egg;
    QSignalSpy spy(&egg, &EasterEggWidget::activated);
    QTest::mouseDClick(&egg, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::mouseClick(&egg, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseDClick(&egg, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(WindowTest, AddressFieldsAcceptOnlyDottedAddresses)
{
    IpAddressEdit edit;
    edit.setText("192.168.1.1");
    EXPECT_TRUE(edit.hasAcceptableInput());
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    edit.setText("192.168.1.");
    EXPECT_FALSE(edit.hasAcceptableInput());
    EXPECT_TRUE(edit.styleSheet().contains(":/TextBgError"));
    edit.setText("010.001.000.255");
    EXPECT_TRUE(edit.hasAcceptableInput());
    edit.setText("Set via panel menu");
    EXPECT_TRUE(edit.styleSheet().contains(":/TextBgError"));
    // A field the user cannot edit is never flagged; enabled again, it is.
    edit.setEnabled(false);
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    edit.setText("");
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    edit.setEnabled(true);
    EXPECT_TRUE(edit.styleSheet().contains(":/TextBgError"));
    edit.setText("10.0.0.1");
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    struct Case {
        const char* text;
        QValidator::State state;
    };
    for (const Case c : {Case{"192.168.1.1", QValidator::Acceptable}, Case{"192..1", QValidator::Intermediate},
                         Case{"10.", QValidator::Intermediate}, Case{"256", QValidator::Invalid},
                         Case{"1.2.3.4.5", QValidator::Invalid}, Case{"a.b.c.d", QValidator::Invalid}}) {
        SCOPED_TRACE(c.text);
        QString t = QString::fromLatin1(c.text);
        int pos = t.size();
        EXPECT_EQ(IpAddressValidator::shared()->validate(t, pos), c.state);
    }
    // Typed: 256 cannot go into an empty field, nor a fifth octet after a full address.
    IpAddressEdit typed;
    typed.show();
    QTest::keyClicks(&typed, "256");
    EXPECT_EQ(typed.text(), "25");
    typed.clear();
    QTest::keyClicks(&typed, "1.2.3.4.5");
    EXPECT_EQ(typed.text(), "1.2.3.45");

    QSignalSpy discarded(&typed, &CustomLineEdit::editingDiscarded);
    typed.setText("1.2.");
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&typed, &out);
    EXPECT_EQ(discarded.count(), 1);
}

TEST(FontTest, PixelSizesBecomePointSizes)
{
    EXPECT_DOUBLE_EQ(scaledPointSize(12, 96), 9.0);
    EXPECT_DOUBLE_EQ(scaledPointSize(12, 144), 6.0);
    registerSetupwellFonts();
    const QFont f = makeScaledFont("QMX Open Sans", 12, QFont::Normal, false);
    EXPECT_EQ(QFontInfo(f).family(), "QMX Open Sans");
}

namespace {

// A switcher as the capture-card SDK presents one: it may ask to be
// restarted before its update, and comes back as a new object.
class FakeSwitcher final : public SwitcherCommon {
public:
    explicit FakeSwitcher(bool restartFirst) : m_restartFirst(restartFirst)
    {
        const std::uint8_t mac[6] = {0x7C, 0xA5, 0x8E, 0x01, 0x02, 0x03};
        std::copy(mac, mac + 6, m_memory + 8);
        m_memory[35] = 10; // a usable address, so loading works
    }
    bool getProductId(std::uint16_t* out) override
    {
        *out = 0xBD52;
        return true;
    }
    bool checkRestartRequired(bool* restart) override
    {
        *restart = m_restartFirst;
        if (m_restartFirst)
            ++restartsAsked;
        return true;
    }
    bool writeFirmware(std::uint8_t kind, std::uint8_t, std::uint32_t, const std::uint8_t*, std::uint32_t length,
                       ProgressCallback, void*) override
    {
        sections.push_back({kind, length});
        return true;
    }
    bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback) override
    {
        *out = address < sizeof m_memory ? m_memory[address] : fallback;
        return address < sizeof m_memory;
    }
    bool writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t*) override
    {
        if (address >= sizeof m_memory)
            return false;
        m_memory[address] = value == 1 && address == 44 ? 0 : value;
        return true;
    }
    int restartsAsked = 0;
    std::vector<std::pair<int, std::uint32_t>> sections;

private:
    ~FakeSwitcher() override = default;
    bool m_restartFirst;
    std::uint8_t m_memory[64] = {};
};

} // namespace

TEST_F(WindowTest, SwitcherRestartedBeforeItsUpdateIsUpdatedWithoutASecondPrompt)
{
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd52.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD52)));
    MainWindow& w = open();
    m_answers = QStringList{QStringLiteral("Update Now")};
    auto* first = new FakeSwitcher(true);
    w.switcherAdded(first);
    ASSERT_TRUE(waitFor([&] { return first->restartsAsked == 1; }));
    EXPECT_EQ(count("Software Update Required!"), 1);
    EXPECT_TRUE(first->sections.empty()) << "restart first";
    w.switcherRemoved(first);
    first->release();
    ASSERT_TRUE(waitFor([&] { return w.windowTitle() == "Not Connected"; }));

    // Back with the same MAC address: updated at once.
    auto* again = new FakeSwitcher(false);
    w.switcherAdded(again);
    ASSERT_TRUE(waitFor([&] { return count("Please Power Cycle!") == 1; }));
    EXPECT_EQ(count("Software Update Required!"), 1) << "no second prompt";
    EXPECT_EQ(again->sections.size(), 2u);

    // A firmware-mode report asks again even though nothing is out of date.
    w.switcherRequiresUpdate(again);
    ASSERT_TRUE(waitFor([&] { return count("Software Update Required!") == 2; }));
    w.switcherRemoved(again);
    again->release();
}

// Every box is shown over the window, centred on it: made without a parent,
// a box is a window of its own at the screen's centre, which a window
// manager may put behind the program's window.
TEST_F(WindowTest, TheBoxesAreShownOverTheWindow)
{
    ASSERT_TRUE(QMX::Firmware::writePackageFile(m_dir.filePath("data-bd48.bin").toStdString(),
                                                QMX::Firmware::demoPackage(0xBD48)));
    MainWindow& w = open();
    QList<QPair<QString, const QWidget*>> shown; // each box's text and the window it is shown over
    m_inspect = [&](QMessageBox& b) { shown.append({b.text(), b.parentWidget()}); };
    auto sw = device("device 0xBD48 ready=0");
    struct Row {
        const char* name;
        QString text;
        std::function<void()> open;
    };
    const Row rows[] = {
        {"the offer of an update", QStringLiteral("Software Update Required!"), [&] { sim::plug(sw); }},
        {"the device's information", QStringLiteral("OVIK Switcher Information"), [&] { w.easterEggActivated(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        row.open();
        ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
        EXPECT_EQ(shown[0].first, row.text);
        EXPECT_EQ(shown[0].second, &w);
    }
}

namespace {

const QString kOfferText = QStringLiteral("Software Update Required!");

} // namespace

// One offer reads the package and asks the device about it once, however
// many of its steps look at the package: asking an XMEGA switcher its flash
// layout costs transfers each time. A panel's AVR32 link is not taken by the
// window at all: that stops the chip, which only the update may do. Only the
// window's own asking is counted, not the update's.
TEST_F(WindowTest, AnOfferChecksThePackageOnce)
{
    struct Row {
        const char* line;
        std::uint16_t pid;
        std::uint8_t request; // one per look at the package
        const char* answer;
        int looks;
    };
    const Row rows[] = {
        {"device 0xBD87 crc=1", 0xBD87, 0x33, "Don't Update", 1},
        {"device 0xBD87 crc=1", 0xBD87, 0x33, "Update Now", 1},
        {"device 0xBD4A avr=1", 0xBD4A, 0xE5, "Don't Update", 0},
        {"device 0xBD4A avr=1", 0xBD4A, 0xE5, "Update Now", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.line) + ", " + row.answer);
        const QString file = m_dir.filePath(QString::fromLatin1(QMX::Firmware::firmwareFileName(row.pid)));
        ASSERT_TRUE(QMX::Firmware::writePackageFile(file.toStdString(), QMX::Firmware::demoPackage(row.pid)));
        testsupport::settle(file.toStdString());
        MainWindow& w = open();
        m_answers = QStringList{QString::fromLatin1(row.answer)};
        auto dev = device(row.line);
        auto asked = std::make_shared<std::atomic<int>>(0);
        QThread* gui = QCoreApplication::instance()->thread();
        const std::uint8_t request = row.request;
        dev->setUnplugHook([asked, gui, request](const sim::Transfer& t) {
            if (t.kind == sim::Transfer::Control && t.setup.request == request && QThread::currentThread() == gui)
                ++*asked;
            return false;
        });
        sim::plug(dev);
        const bool updating = QString::fromLatin1(row.answer) == "Update Now";
        ASSERT_TRUE(waitFor([&] { return count(updating ? QStringLiteral("Please Power Cycle!") : kOfferText) == 1; }));
        ASSERT_TRUE(waitFor([&] { return !w.updater().isRunning(); })) << "the update thread to end";
        QCoreApplication::processEvents();
        EXPECT_EQ(count(kOfferText), 1);
        EXPECT_EQ(asked->load(), row.looks) << "looks at the package that reached the device";

        m_window.reset();
        QCoreApplication::processEvents();
        sim::reset();
        m_boxes.clear();
        m_infos.clear();
    }
}

// A package replaced while the offer is open is read again before the
// update starts, even when the new file has the old one's size and times
// (put in place by a rename): a damaged one is told, and nothing is written.
TEST_F(WindowTest, APackageReplacedDuringTheOfferIsCheckedAgain)
{
    const QString file = m_dir.filePath("data-bd48.bin");
    const Bytes whole = QMX::Firmware::writePackage(QMX::Firmware::demoPackage(0xBD48));
    Bytes spoilt = whole;
    spoilt[100] ^= 0x5A;
    ASSERT_TRUE(QMX::Firmware::writePackageFile(file.toStdString(), QMX::Firmware::demoPackage(0xBD48)));
    testsupport::settle(file.toStdString());
    MainWindow& w = open();
    m_answers = QStringList{QStringLiteral("Update Now")};
    m_inspect = [&](QMessageBox& box) {
        if (box.text() != kOfferText)
            return;
        const QString next = m_dir.filePath("next.bin");
        QFile f(next);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(spoilt.data()), qint64(spoilt.size()));
        f.close();
        testsupport::settle(next.toStdString());
        ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()), 0);
    };
    auto dev = device("device 0xBD48 fpga=40");
    sim::plug(dev);
    const QString damaged = "The software update file for your OVIK Halden 1 is damaged.\nPlease download and "
                            "install the latest version of OVIK Software.\n\nThe contents of \u201cdata-bd48.bin\u201d "
                            "do not match its check sum.";
    ASSERT_TRUE(waitFor([&] { return count(damaged) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_boxes, (QStringList{kOfferText, damaged}));
    EXPECT_EQ(w.updateDialog(), nullptr);
    EXPECT_EQ(static_cast<sim::ControllerDevice*>(dev.get())->sectorErases(), 0) << "nothing written";
}

// A package that a device can tell does not fit only once the update has
// begun (an XMEGA switcher's loader tells its page size only in its own
// mode; a panel's AVR32 is not reached before the user agrees) is told as
// damaged then, as it would have been before the offer, not as a failed
// update to be mended by a power cycle; nothing is written.
TEST_F(WindowTest, APackageRefusedWhenTheUpdateBeginsIsToldAsDamaged)
{
    auto section = [](std::uint16_t pid, std::uint8_t kind, std::uint8_t target, std::size_t size) {
        QMX::Firmware::PackageRecord r;
        r.descriptors = {QMX::Firmware::PackageDescriptor{20, 0, target, kind, 1, QMX::Firmware::packageDeviceId(pid)}};
        r.payload = QMX::Firmware::syntheticBytes(size, 11);
        return r;
    };
    struct Row {
        const char* line;
        std::uint16_t pid;
        const char* name;
        std::vector<QMX::Firmware::PackageRecord> records;
        std::function<bool(sim::Device&)> nothingWritten;
    };
    const Row rows[] = {
        {"device 0xBD87 crc=1 pagesize=2",
         0xBD87,
         "OVIK Wendra 2",
         // One page more than the loader's page index numbers.
         {QMX::Firmware::demoPackage(0xBD87)[0], section(0xBD87, 3, 0, 2 * 0x10000 + 1)},
         [](sim::Device& d) {
             auto& x = static_cast<sim::XmegaDevice&>(d);
             return x.targetData(1, 0, 0x10000) == Bytes(0x10000, 0) && x.image().empty() && x.mode() == 0;
         }},
        {"device 0xBD57 avr=1",
         0xBD57,
         "OVIK Tessel 2",
         // Larger than the chip's 384 KB of flash.
         {section(0xBD57, 2, 0, 384 * 1024 + 1)},
         [](sim::Device& d) {
             auto& a = static_cast<sim::AtmelDevice&>(d);
             return a.pagesWritten() == 0 && a.sectorErases() == 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const QString file = m_dir.filePath(QString::fromLatin1(QMX::Firmware::firmwareFileName(row.pid)));
        ASSERT_TRUE(QMX::Firmware::writePackageFile(file.toStdString(), row.records));
        MainWindow& w = open();
        m_answers = QStringList{QStringLiteral("Update Now")};
        auto dev = device(row.line);
        sim::plug(dev);
        const QString damaged =
            QString::fromUtf8("The software update file for your %1 is damaged.\nPlease download and install the "
                              "latest version of OVIK Software.\n\nThe software in \u201c%2\u201d does not fit the "
                              "memory of the %1.")
                .arg(QString::fromLatin1(row.name), QString::fromLatin1(QMX::Firmware::firmwareFileName(row.pid)));
        ASSERT_TRUE(waitFor([&] { return m_boxes.size() >= 2; }));
        ASSERT_TRUE(waitFor([&] { return !w.updater().isRunning(); })) << "the update thread to end";
        QCoreApplication::processEvents();
        EXPECT_EQ(m_boxes.join(" | ").toStdString(), (QStringList{kOfferText, damaged}.join(" | ").toStdString()));
        EXPECT_EQ(w.updateDialog(), nullptr);
        EXPECT_TRUE(row.nothingWritten(*dev));

        m_window.reset();
        QCoreApplication::processEvents();
        sim::reset();
        m_boxes.clear();
        m_infos.clear();
    }
}

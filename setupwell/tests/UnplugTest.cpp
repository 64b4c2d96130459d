// The current device pulled out at every step of an apply, of a switcher's
// (USB or XMEGA), a panel's and a GPI/tally box's update (before it, at
// each change of phase while it writes, in the restart wait) and while each
// box about it is open, alone and with a second device present: the window
// never touches the device that left, leaves no box behind, and says once
// what state the device was left in. Plugged in again, the device is taken,
// and its settings apply and its update lands whole.
#include "WindowFixture.h"

#include "model/SwitcherXmega.h"
#include "ui/IpAddressEdit.h"
#include "update/PackageWriter.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <set>

using namespace QMX::SwitcherConfig;
using Bytes = std::vector<std::uint8_t>;

namespace {

const QString kApplyNotStarted =
    "The %1 was disconnected before the settings were applied. Its settings are unchanged.";
const QString kApplyMaybePartly = "The %1 was disconnected while the settings were being applied. They may be "
                                  "partly applied: please reconnect it and check its settings.";
const QString kApplyDone = "The settings were applied to the %1 before it was disconnected.";
const QString kUpdateNotStarted = "The %1 was disconnected before its software was updated. Its software is unchanged.";
const QString kUpdateUnfinished = "The %1 was disconnected during its software update. The update did not finish: "
                                  "please reconnect it and update it again.";
const QString kUpdateFailed = "Software Update Failed. Please power cycle your device and try again.";
const QString kPowerCycle = "Please Power Cycle!";
const QString kApplyFailed = "Failed to apply settings to device, please power cycle your device and try again.";
const QString kOffer = "Software Update Required!";
const QString kInstallEverything =
    "You are about to install everything you will need to set up and operate your OVIK Switcher.";
const QString kSubnetWarning = "The IP address 10.1.1.9 and gateway 192.168.10.1 are not in the same subnet.";

// Counts a device's transfers from the moment it is installed (on any
// thread) without pulling the plug.
std::shared_ptr<std::atomic<long>> countTransfers(sim::Device& device)
{
    auto n = std::make_shared<std::atomic<long>>(0);
    device.setUnplugHook([n](const sim::Transfer&) {
        ++*n;
        return false;
    });
    return n;
}

// Where to sweep an unplug over a run of `total` transfers whose log is
// `log` and whose first `before` come ahead of the update: after the first,
// around the update's start, at the first of each kind of change from one
// request to another (a new phase; the same change again is the same
// phase repeated for the next block), and around the end.
std::vector<long> phaseStarts(const std::vector<sim::Transfer>& log, long before, long total)
{
    std::set<long> at{1, before, before + 1, total - 1, total};
    std::set<std::pair<int, int>> changes;
    const auto key = [](const sim::Transfer& t) { return int(t.kind) << 8 | t.setup.request; };
    for (std::size_t i = 1; i < log.size() && long(i) < total; ++i) {
        const int from = key(log[i - 1]), to = key(log[i]);
        if (from != to && changes.insert({from, to}).second)
            at.insert(long(i)); // the plug goes after the last transfer of a phase
    }
    at.erase(0);
    return {at.begin(), at.end()};
}

// Pulls the plug while a box is open: its own event loop (run here in its
// place) takes the removal before the box is answered.
void unplugWhileOpen(const std::shared_ptr<sim::Device>& dev)
{
    sim::unplug(dev);
    QCoreApplication::processEvents();
}

// The first section of the product's demonstration package is where the
// update writes it.
bool packageLanded(std::uint16_t pid, sim::Device& dev)
{
    const auto records = QMX::Firmware::demoPackage(pid);
    const auto size = std::uint32_t(records[0].payload.size());
    if (auto* atmel = dynamic_cast<sim::AtmelDevice*>(&dev))
        return atmel->avrFlash(0, size) == records[0].payload;
    if (auto* xmega = dynamic_cast<sim::XmegaDevice*>(&dev))
        return xmega->targetData(1, 0, size) == records[0].payload && xmega->image() == records[1].payload;
    return static_cast<sim::ControllerDevice&>(dev).flash(1, 0, size) == records[0].payload;
}

// An XMEGA switcher pulled out for good while its update waits for it to
// come back from a restart: its restart time-out is made to come now, as
// the condition it stands for holds, instead of after a wall-clock wait.
void timeOutRestartOfAGoneSwitcher(MainWindow* w, const std::shared_ptr<sim::Device>& dev)
{
    auto* x = w && dev ? dynamic_cast<SwitcherXmega*>(w->currentSwitcher()) : nullptr;
    if (!x || sim::present(dev))
        return;
    if (auto info = x->notifier()->find(x->key()); info && info->waitingForRestart())
        info->onRebootTimeout();
}

// Whether the update touched the device's firmware at all.
bool anythingWritten(sim::Device& dev)
{
    if (auto* xmega = dynamic_cast<sim::XmegaDevice*>(&dev))
        return xmega->restarts() > 0 || xmega->zeroLengthWrites() > 0 || !xmega->image().empty();
    return static_cast<sim::ControllerDevice&>(dev).sectorErases() > 0;
}

} // namespace

class UnplugTest : public WindowTest {
protected:
    // Plugs the device under test; the second one, when the row asks for
    // it, comes with the first box, while the first device is surely current
    // (so it is ignored, and stays so after the first has left).
    void plugDevices(const std::shared_ptr<sim::Device>& dev, bool second)
    {
        if (second) {
            const auto rowInspect = m_inspect;
            m_inspect = [this, rowInspect](QMessageBox& box) {
                if (!m_second) {
                    m_second = device("device 0xBD50");
                    sim::plug(m_second);
                }
                if (rowInspect)
                    rowInspect(box);
            };
        }
        sim::plug(dev);
    }
    // The state every row ends in once its device has left (after the box
    // `last` was shown): no device, no update dialog, nothing half shown,
    // the second device not taken, and exactly `notices` still on screen.
    void expectLeft(MainWindow& w, const QString& last, const QStringList& notices)
    {
        ASSERT_TRUE(waitFor([&] { return count(last) > 0; })) << last.toStdString();
        ASSERT_TRUE(waitFor([&] { return w.windowTitle() == "Not Connected" && errorBoxes() == notices; }))
            << errorBoxes().join(" | ").toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(errorBoxes(), notices);
        EXPECT_EQ(w.updateDialog(), nullptr);
        EXPECT_EQ(w.currentSwitcher(), nullptr);
        EXPECT_EQ(w.currentGpiTally(), nullptr);
        EXPECT_EQ(w.currentPanel(), nullptr);
        EXPECT_FALSE(w.groupBox->isEnabled());
        EXPECT_FALSE(w.applyPushButton->isEnabled());
        EXPECT_EQ(w.hintLabel->text(), "Connect to switcher or panel via USB!");
        for (const QString& text : {kUpdateFailed, QStringLiteral("Failed to get settings from device")})
            EXPECT_LE(count(text), 1) << text.toStdString();
    }
    void typeAddress(MainWindow& w, const QString& ip)
    {
        w.ipAddressEdit->setText(ip);
        Q_EMIT w.ipAddressEdit->textEdited(ip);
        ASSERT_TRUE(w.applyPushButton->isEnabled());
    }
    void reset()
    {
        m_window.reset();
        QCoreApplication::processEvents();
        sim::reset();
        m_second.reset();
        m_boxes.clear();
        m_infos.clear();
        m_inspect = nullptr;
        m_answers = QStringList{QStringLiteral("Don't Update")};
    }

    // The device that left plugged in again, its settings perhaps partly
    // applied: its settings are read, and an apply now goes through.
    void plugInAgainAndApply(MainWindow& w, const std::shared_ptr<sim::Device>& dev, bool confirmsBySave)
    {
        SCOPED_TRACE("plugged in again");
        const int cycles = count(kPowerCycle), failures = count(kApplyFailed);
        m_inspect = nullptr;
        m_answers = QStringList{QStringLiteral("OK")};
        dev->setFaultHook({});
        dev->setUnplugHook({});
        sim::plug(dev);
        ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
        EXPECT_EQ(count(QStringLiteral("Failed to get settings from device")), 0);
        typeAddress(w, "10.1.1.10"); // another address than the one cut short
        w.applyPushButton->click();
        if (confirmsBySave)
            ASSERT_TRUE(waitFor([&] { return count(kPowerCycle) == cycles + 1; }));
        else
            ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
        EXPECT_EQ(count(kApplyFailed), failures);
        EXPECT_EQ(errorBoxes().filter(QStringLiteral("disconnected")).size(), 0)
            << errorBoxes().join(" | ").toStdString();
    }

    // The device that left plugged in again, in whatever state it was left
    // (not power cycled): it is taken again, and an update that did not
    // finish is offered again and now lands whole.
    void plugInAgainAndUpdate(MainWindow& w, const std::shared_ptr<sim::Device>& dev, std::uint16_t pid,
                              const QString& name)
    {
        SCOPED_TRACE("plugged in again");
        const bool finished = count(kPowerCycle) > 0;
        const int offers = count(kOffer), cycles = count(kPowerCycle), failures = count(kUpdateFailed);
        m_inspect = nullptr;
        // One that finished runs the old software until it is power cycled,
        // so it may be offered the update again; it needs none.
        m_answers = QStringList{finished ? QStringLiteral("Don't Update") : QStringLiteral("Update Now")};
        dev->setFaultHook({});
        dev->setUnplugHook({});
        sim::plug(dev);
        if (finished) {
            ASSERT_TRUE(waitFor([&] {
                return w.windowTitle() == name && (w.currentSwitcher() || w.currentPanel() || w.currentGpiTally());
            }));
        } else {
            ASSERT_TRUE(waitFor([&] { return count(kPowerCycle) == cycles + 1 || count(kUpdateFailed) > failures; }))
                << "boxes: " << m_boxes.join(" | ").toStdString();
            EXPECT_EQ(count(kOffer), offers + 1);
        }
        ASSERT_TRUE(waitFor([&] { return !w.updater().isRunning(); })) << "the update thread to end";
        EXPECT_EQ(count(kUpdateFailed), failures) << m_boxes.join(" | ").toStdString();
        EXPECT_TRUE(packageLanded(pid, *dev));
    }

    std::shared_ptr<sim::Device> m_second;
};

// Apply: while the address warning is open (answered either way), after
// each transfer of the writes, during the wait for the save, and while the
// power-cycle notice or the failure box is open.
TEST_F(UnplugTest, ApplyCutShortAtEveryStep)
{
    struct Kind {
        const char* line;
        const char* name;
        bool confirmsBySave; // a switcher; a GPI/tally box takes the settings as written
    };
    const Kind kinds[] = {
        {"device 0xBD48 save-reads=4", "OVIK Halden 1", true},
        {"device 0xBD87 save-reads=4", "OVIK Wendra 2", true},
        {"device 0xBD50 bank=0", "Cuebox", false},
    };
    for (const Kind& kind : kinds) {
        const QString name = QString::fromLatin1(kind.name);
        // How many transfers an apply makes, and how many more the save wait.
        long writes = 0;
        {
            MainWindow& w = open();
            m_answers = QStringList{QStringLiteral("OK")};
            auto dev = device(kind.line);
            plugDevices(dev, false);
            ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
            typeAddress(w, "10.1.1.9");
            auto n = countTransfers(*dev);
            w.applyPushButton->click();
            writes = n->load();
            ASSERT_GT(writes, 4);
            if (kind.confirmsBySave)
                ASSERT_TRUE(waitFor([&] { return count(kPowerCycle) == 1; }));
            else
                ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
            reset();
        }
        struct Row {
            std::string name;
            std::function<void(MainWindow&, const std::shared_ptr<sim::Device>&)> arm;
            QStringList notices;
            QString last = kSubnetWarning; // the last box shown before the end
        };
        std::vector<Row> rows;
        for (const char* answer : {"OK", "Cancel"})
            rows.push_back({std::string("warning open, then ") + answer,
                            [this, answer](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                                m_answers = QStringList{QString::fromLatin1(answer)};
                                m_inspect = [dev](QMessageBox& box) {
                                    if (box.text() == kSubnetWarning)
                                        unplugWhileOpen(dev);
                                };
                            },
                            {kApplyNotStarted.arg(name)}});
        const long last = kind.confirmsBySave ? writes + 3 : writes;
        for (long k = 1; k <= last; ++k) {
            const bool done = !kind.confirmsBySave && k == writes;
            rows.push_back({"after transfer " + std::to_string(k) + (k > writes ? " (save wait)" : ""),
                            [this, k](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                                m_inspect = [dev, k](QMessageBox& box) {
                                    if (box.text() == kSubnetWarning)
                                        setupwell::unplugAfterTransfers(*dev, k);
                                };
                            },
                            {(done ? kApplyDone : kApplyMaybePartly).arg(name)}});
        }
        if (kind.confirmsBySave)
            rows.push_back({"power-cycle notice open",
                            [this](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                                m_inspect = [dev](QMessageBox& box) {
                                    if (box.text() == kPowerCycle)
                                        unplugWhileOpen(dev);
                                };
                            },
                            {},
                            kPowerCycle});
        rows.push_back({"failure box open",
                        [this](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                            m_inspect = [dev](QMessageBox& box) {
                                if (box.text() == kSubnetWarning)
                                    dev->setFaultHook(
                                        [](const sim::Setup&, const std::uint8_t*) { return sim::Outcome::Stall; });
                                if (box.text() == kApplyFailed)
                                    unplugWhileOpen(dev);
                            };
                        },
                        {},
                        kApplyFailed});
        for (const Row& row : rows) {
            for (bool second : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + row.name + (second ? ", second device present" : ""));
                MainWindow& w = open();
                m_answers = QStringList{QStringLiteral("OK")};
                auto dev = device(kind.line);
                row.arm(w, dev);
                plugDevices(dev, second);
                ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
                typeAddress(w, "10.1.1.9");
                w.applyPushButton->click();
                expectLeft(w, row.last, row.notices);
                EXPECT_EQ(count(kSubnetWarning), 1);
                if (!second)
                    plugInAgainAndApply(w, dev, kind.confirmsBySave);
                reset();
            }
        }
    }
}

// Taking a device: pulled out after each transfer from its arrival until
// its form is ready, its settings' reads among them. A read that fails
// because the device has left is no fault of the device: the window
// returns to "Not Connected" without a word.
TEST_F(UnplugTest, TakingCutShortAtEveryStep)
{
    for (const char* line : {"device 0xBD48", "device 0xBD87", "device 0xBD50 bank=0"}) {
        long taken = 0; // transfers until the form is ready
        {
            MainWindow& w = open();
            auto dev = device(line);
            auto n = countTransfers(*dev);
            plugDevices(dev, false);
            ASSERT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); }));
            taken = n->load();
            ASSERT_GT(taken, 4);
            reset();
        }
        for (long k = 1; k <= taken; ++k) {
            SCOPED_TRACE(std::string(line) + ", after transfer " + std::to_string(k) + " of " + std::to_string(taken));
            MainWindow& w = open();
            auto dev = device(line);
            setupwell::unplugAfterTransfers(*dev, k);
            plugDevices(dev, false);
            ASSERT_TRUE(waitFor([&] {
                return long(dev->transfers().size()) >= k && !w.currentSwitcher() && !w.currentGpiTally() &&
                       w.windowTitle() == "Not Connected";
            }));
            QCoreApplication::processEvents();
            EXPECT_EQ(errorBoxes().join(" | ").toStdString(), "");
            EXPECT_EQ(m_boxes.join(" | ").toStdString(), "");
            EXPECT_FALSE(w.groupBox->isEnabled());
            EXPECT_EQ(w.hintLabel->text(), "Connect to switcher or panel via USB!");
            // Plugged in again, it is taken whole.
            dev->setUnplugHook({});
            sim::plug(dev);
            EXPECT_TRUE(waitFor([&] { return w.groupBox->isEnabled(); })) << "plugged in again";
            EXPECT_EQ(errorBoxes().join(" | ").toStdString(), "");
            reset();
        }
    }
}

// A switcher's and a panel's update: while the offer (and for a switcher
// the file-system question) is open, after the transfer that ends each
// phase of the writes, in the restart wait, and while the closing box is
// open. Only the update's own transfers are counted, from "Update Now".
TEST_F(UnplugTest, UpdateCutShortAtEveryStep)
{
    // An XMEGA switcher pulled out in its restart wait is given up as soon as
    // it is seen gone, by a look every few milliseconds that runs in the
    // window's own loops too (the update dialog's, a box's); one that returns
    // does so at once. The wait's own limit is out of the way.
    setXmegaRestartTimeout(10 * 60 * 1000);
    struct RestoreTimeout {
        ~RestoreTimeout() { setXmegaRestartTimeout(0); }
    } restoreTimeout;
    std::shared_ptr<sim::Device> current; // the device of the run under way
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [this, &current] { timeOutRestartOfAGoneSwitcher(m_window.get(), current); });
    look.start(5);
    // The wait for a restarted switcher to answer only bounds the closing
    // notice; an XMEGA switcher left in its image mode never answers it.
    MainWindow::Timings timings = fastTimings();
    timings.switcherReadyWait = 300;
    struct Kind {
        const char* line;
        std::uint16_t pid;
        const char* name;
    };
    const Kind kinds[] = {
        {"device 0xBD48 fpga=40", 0xBD48, "OVIK Halden 1"},
        {"device 0xBD4A avr=1", 0xBD4A, "OVIK Tessel 1"},
        {"device 0xBD87 crc=1", 0xBD87, "OVIK Wendra 2"},
        {"device 0xBD50 avr=1", 0xBD50, "Cuebox"},
    };
    for (const Kind& kind : kinds) {
        const QString name = QString::fromLatin1(kind.name);
        const QString package = m_dir.filePath(QStringLiteral("data-%1.bin").arg(kind.pid, 4, 16, QLatin1Char('0')));
        ASSERT_TRUE(QMX::Firmware::writePackageFile(package.toStdString(), QMX::Firmware::demoPackage(kind.pid)));
        testsupport::settle(package.toStdString());
        // The whole update once: its transfers (the last few before the
        // update starts are the window's own checks) and where its phases
        // change.
        long before = 0, total = 0;
        std::vector<sim::Transfer> log;
        {
            MainWindow& w = open(timings);
            m_answers = QStringList{QStringLiteral("Update Now")};
            auto dev = device(kind.line);
            current = dev;
            // The update's own transfers are told by the thread that makes
            // them: once its report is out, the window goes on with transfers
            // of its own, which a slot counting on that report may take in
            // too when the update's thread is held up before it gets there.
            struct Marks {
                std::atomic<long> n{0}, first{-1}, last{-1};
            };
            const auto marks = std::make_shared<Marks>();
            const QThread* updater = &w.updater();
            m_inspect = [dev, marks, updater](QMessageBox& box) {
                if (box.text() == kOffer) {
                    dev->clearTransfers();
                    dev->setUnplugHook([marks, updater](const sim::Transfer&) {
                        const long i = ++marks->n;
                        if (QThread::currentThread() == updater) {
                            if (marks->first < 0)
                                marks->first = i - 1;
                            marks->last = i;
                        }
                        return false;
                    });
                }
            };
            plugDevices(dev, false);
            ASSERT_TRUE(waitFor([&] { return count(kPowerCycle) == 1; }));
            ASSERT_TRUE(waitFor([&] { return !w.updater().isRunning(); })) << "the update thread to end";
            before = marks->first.load();
            total = marks->last.load();
            log = dev->transfers();
            ASSERT_GE(before, 0);
            ASSERT_GT(total, before + 4);
            reset();
        }
        struct Row {
            std::string name;
            std::function<void(MainWindow&, const std::shared_ptr<sim::Device>&)> arm;
            QStringList notices;
            bool written;          // something of the package reached the device
            QString last = kOffer; // the last box shown before the end
            // Cut among the closing requests, whose failure the update
            // survives: finished is then fine, if the whole package is there.
            bool mayFinish = false;
        };
        std::vector<Row> rows;
        rows.push_back({"offer open",
                        [this](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                            m_inspect = [dev](QMessageBox& box) {
                                if (box.text() == kOffer)
                                    unplugWhileOpen(dev);
                            };
                        },
                        {kUpdateNotStarted.arg(name)},
                        false});
        for (const long k : phaseStarts(log, before, total)) {
            const QStringList notices = k <= before ? QStringList{kUpdateNotStarted.arg(name)}
                                        : k < total ? QStringList{kUpdateUnfinished.arg(name)}
                                                    : QStringList{};
            rows.push_back({"after update transfer " + std::to_string(k) + " of " + std::to_string(total),
                            [this, k](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                                m_inspect = [dev, k](QMessageBox& box) {
                                    if (box.text() == kOffer)
                                        setupwell::unplugAfterTransfers(*dev, k);
                                };
                            },
                            notices, k > before, k < total ? kOffer : kPowerCycle, before < k && k < total});
        }
        rows.push_back({"power-cycle notice open",
                        [this](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                            m_inspect = [dev](QMessageBox& box) {
                                if (box.text() == kPowerCycle)
                                    unplugWhileOpen(dev);
                            };
                        },
                        {},
                        true,
                        kPowerCycle});
        rows.push_back({"failure box open",
                        [this](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                            m_inspect = [dev](QMessageBox& box) {
                                if (box.text() == kOffer)
                                    dev->setFaultHook(
                                        [](const sim::Setup&, const std::uint8_t*) { return sim::Outcome::Stall; });
                                if (box.text() == kUpdateFailed)
                                    unplugWhileOpen(dev);
                            };
                        },
                        {},
                        false,
                        kUpdateFailed});
        if (kind.pid == 0xBD48)
            rows.push_back({"file-system question open",
                            [this](MainWindow&, const std::shared_ptr<sim::Device>& dev) {
                                auto* c = static_cast<sim::ControllerDevice*>(dev.get());
                                c->setRegister(c->configBase() + 50, 0); // another file system
                                m_inspect = [dev](QMessageBox& box) {
                                    if (box.text() == kInstallEverything)
                                        unplugWhileOpen(dev);
                                };
                            },
                            {kUpdateNotStarted.arg(name)},
                            false,
                            kInstallEverything});
        for (const Row& row : rows) {
            for (bool second : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + row.name + (second ? ", second device present" : ""));
                MainWindow& w = open(timings);
                m_answers = QStringList{QStringLiteral("Update Now")};
                auto dev = device(kind.line);
                current = dev;
                row.arm(w, dev);
                plugDevices(dev, second);
                if (row.mayFinish) {
                    ASSERT_TRUE(waitFor([&] { return count(kPowerCycle) > 0 || !errorBoxes().isEmpty(); }));
                    if (count(kPowerCycle) > 0) {
                        expectLeft(w, kPowerCycle, {});
                        EXPECT_TRUE(packageLanded(kind.pid, *dev)) << "finished only when all is written";
                    } else {
                        expectLeft(w, row.last, row.notices);
                    }
                } else {
                    expectLeft(w, row.last, row.notices);
                }
                EXPECT_EQ(count(kOffer), 1);
                const bool failedBox = row.name == "failure box open";
                EXPECT_EQ(count(kUpdateFailed), failedBox ? 1 : 0);
                if (!row.written) {
                    EXPECT_FALSE(anythingWritten(*dev));
                }
                if (!second)
                    plugInAgainAndUpdate(w, dev, kind.pid, name);
                reset();
            }
        }
    }
}

// A GPI/tally box set up for routers: the box leaving while the change is
// asked changes nothing; a damaged package is told as damaged before the
// box is changed over.
TEST_F(UnplugTest, SwitcherModeChangeOfAGpiTallyBox)
{
    const char* line = "device 0xBD50 switchermode=0 avr=1";
    {
        MainWindow& w = open();
        m_answers = QStringList{QStringLiteral("Change to OVIK")};
        auto dev = device(line);
        m_inspect = [dev](QMessageBox& box) {
            if (box.text().contains("is configured for Routers"))
                unplugWhileOpen(dev);
        };
        plugDevices(dev, false);
        expectLeft(w, "This Cuebox is configured for Routers", {kUpdateNotStarted.arg("Cuebox")});
        EXPECT_EQ(static_cast<sim::ControllerDevice*>(dev.get())->registerValue(192), 0) << "still for routers";
        reset();
    }
    Bytes package = QMX::Firmware::writePackage(QMX::Firmware::demoPackage(0xBD50));
    package.resize(package.size() / 2);
    QFile f(m_dir.filePath("data-bd50.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(package.data()), qint64(package.size()));
    f.close();
    MainWindow& w = open();
    m_answers = QStringList{QStringLiteral("Change to OVIK")};
    auto dev = device(line);
    plugDevices(dev, false);
    ASSERT_TRUE(waitFor([&] { return m_boxes.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_boxes.mid(1), QStringList{"The software update file for your Cuebox is damaged.\nPlease download and "
                                          "install the latest version of OVIK Software.\n\n"
                                          "\u201cdata-bd50.bin\u201d is cut short."});
    EXPECT_EQ(w.updateDialog(), nullptr);
    EXPECT_EQ(static_cast<sim::ControllerDevice*>(dev.get())->registerValue(192), 0) << "not changed over";
}

// The main window's test fixture: shortened timers, simulated devices made
// from scenario lines, and a responder that answers every modal box (noting
// its texts) with the first button named in m_answers, else OK.
#pragma once

#include "TestSupport.h"

#include "app/Scenario.h"
#include "ui/MainWindow.h"
#include "update/FirmwarePackage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace sim = usbdrv::sim;
using testsupport::UsbTest;

// A simulated switcher confirms its save after so many looks, not after so
// long: a save timeout shorter than the test would, on a loaded machine that
// holds the test up between two looks, expire before the confirmation and
// fail the apply. Only a test of that failure gives up sooner
// (kSaveGivenUpMs). A device that is ready answers the first look, which
// comes before the ready timeout however late both are.
constexpr int kSaveGivenUpMs = 400;

inline MainWindow::Timings fastTimings()
{
    MainWindow::Timings t;
    t.readyCheck = 20;
    t.readyTimeout = 400;
    t.animation = 20;
    t.saveCheck = 20;
    t.saveTimeout = 30 * 60 * 1000;
    t.notifierPoll = 50;
    t.dhcpPoll = 50;
    t.tallyPower = 50;
    t.gpiModeWait = 500;
    t.gpiModeStep = 10;
    t.switcherReadyWait = 2000;
    t.switcherReadyStep = 10;
    return t;
}

inline std::shared_ptr<sim::Device> device(const std::string& line)
{
    std::vector<setupwell::SimDeviceEntry> entries;
    std::string error;
    EXPECT_TRUE(setupwell::parseScenario(line, &entries, &error)) << error;
    return entries.empty() ? nullptr : setupwell::makeSimDevice(entries[0]);
}

inline QAbstractButton* buttonNamed(QMessageBox& box, const QString& text)
{
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

class WindowTest : public UsbTest {
protected:
    void SetUp() override
    {
        UsbTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        QMX::Firmware::setFirmwareFolder(m_dir.path().toStdString());
    }
    void TearDown() override
    {
        m_window.reset();
        QCoreApplication::processEvents();
        QMX::Firmware::setFirmwareFolder({});
        UsbTest::TearDown();
    }
    MainWindow& open(const MainWindow::Timings& timings = fastTimings())
    {
        m_window = std::make_unique<MainWindow>(timings);
        m_window->setBoxResponder([this](QMessageBox& box) -> QAbstractButton* {
            m_boxes.push_back(box.text());
            m_infos.push_back(box.informativeText());
            if (m_inspect)
                m_inspect(box);
            for (const QString& answer : m_answers)
                if (QAbstractButton* b = buttonNamed(box, answer))
                    return b;
            return box.button(QMessageBox::Ok) ? box.button(QMessageBox::Ok) : nullptr;
        });
        m_window->show();
        QCoreApplication::processEvents();
        return *m_window;
    }
    // Waits for a state the window reaches by itself, delivering events
    // meanwhile; a wait that can never end fails saying where the window
    // stopped.
    template <class P>
    bool waitFor(P predicate)
    {
        return testsupport::waitUntil(
            predicate, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); },
            [this] { return windowState(); });
    }
    std::string windowState() const
    {
        if (!m_window)
            return "no window";
        return QStringLiteral("title \"%1\", boxes shown [%2], boxes open [%3], settings %4")
            .arg(m_window->windowTitle(), m_boxes.join(" | "), errorBoxes().join(" | "),
                 m_window->groupBox->isEnabled() ? "enabled" : "disabled")
            .toStdString();
    }
    int count(const QString& text) const { return int(std::count(m_boxes.begin(), m_boxes.end(), text)); }
    QStringList errorBoxes() const
    {
        QStringList out;
        for (QMessageBox* b : m_window->findChildren<QMessageBox*>())
            if (b->isVisible())
                out << b->text();
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_boxes, m_infos;
    QStringList m_answers{QStringLiteral("Don't Update")};
    std::function<void(QMessageBox&)> m_inspect;
};

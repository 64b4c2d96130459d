// Helpers shared by Kelvare's tests (see the header).
#include "kelvare_test_support.h"

#include "registry/registry.h"

#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>

#include <chrono>
#include <thread>

namespace kelvaretest {

bool pumpUntil(const std::function<bool()>& pred, const std::function<void()>& step)
{
    // The loaded module's switcher runs on its own real clock: a transfer of
    // a second on an idle machine can take many times that on a loaded one or
    // under a sanitizer. The limit is the one every test's wait has, just
    // below the watchdog's silence (and longer under the sanitizers).
    const long long limitMs = sdtest::waitLimitMs();
    QElapsedTimer waited;
    waited.start();
    while (!pred()) {
        if (limitMs > 0 && waited.hasExpired(limitMs)) {
            ADD_FAILURE() << "gave up waiting after " << limitMs / 1000 << " s for a condition that never held";
            return false;
        }
        if (step)
            step();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!pred())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

MessageBoxCatcher::MessageBoxCatcher()
{
    m_timer.setInterval(2);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                boxes.push_back({box->windowTitle(), box->text()});
                box->done(QMessageBox::Ok);
            }
        }
    });
    m_timer.start();
}

MessageBoxCatcher::~MessageBoxCatcher() { m_timer.stop(); }

qmxsim::Simulator& sim() { return qmxsim::Simulator::instance(); }

void resetSimulator()
{
    sim().setClockMode(qmxsim::ClockMode::Manual);
    sim().loadDefaultScenario();
    sim().clearFaults();
    sim().resetConnectAttempts();
}

ScopedKeyStore::ScopedKeyStore() { reg::setStoreDirectory(m_dir.path().toStdString()); }
ScopedKeyStore::~ScopedKeyStore() { reg::setStoreDirectory({}); }

std::uint32_t ay10(std::uint32_t y, std::uint32_t c, std::uint32_t a) { return (a << 20) | (c << 10) | y; }

std::uint32_t wordAt(const std::uint8_t* bytes, std::size_t index)
{
    const std::uint8_t* p = bytes + index * 4;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace kelvaretest

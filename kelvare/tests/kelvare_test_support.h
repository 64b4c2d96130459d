// Helpers shared by Kelvare's tests: waiting on the GUI thread for a
// condition, catching message boxes, the simulated switcher in manual time
// and a private key store.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvaretest {

// Processes events (and runs `step`, e.g. a frame of the switcher's clock)
// until pred holds; a wait that never ends fails (and gives false) once the
// limit of every test's wait has passed (sdtest::waitLimitMs), before the
// watchdog would end the binary. Callers assert on it, which names the
// condition awaited.
bool pumpUntil(const std::function<bool()>& pred, const std::function<void()>& step = {});

// Records and closes every message box that opens while it lives.
class MessageBoxCatcher {
public:
    struct Box {
        QString title;
        QString text;
    };
    MessageBoxCatcher();
    ~MessageBoxCatcher();
    std::vector<Box> boxes;

private:
    QTimer m_timer;
};

qmxsim::Simulator& sim();
// Manual clock, the default scenario, no faults.
void resetSimulator();

// A key store of its own for the test's lifetime.
class ScopedKeyStore {
public:
    ScopedKeyStore();
    ~ScopedKeyStore();

private:
    QTemporaryDir m_dir;
};

std::uint32_t ay10(std::uint32_t y, std::uint32_t c, std::uint32_t a);
std::uint32_t wordAt(const std::uint8_t* bytes, std::size_t index);

} // namespace kelvaretest

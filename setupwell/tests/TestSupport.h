// Shared fixture: a clean simulated bus, a virtual clock for the USB layer's
// pauses, and a message window that hands device-change messages to the
// notifiers under test.
#pragma once

#include "model/Switcher.h"
#include "usb/UsbDriver.h"
#include "usbdrv/sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Runs `round` (delivering events, device changes, ...) until `done` holds;
// false, with a failure that names `what` was awaited, once the limit of
// every test's wait has passed (sdtest::waitLimitMs: below the watchdog's,
// so the failure says what was awaited before the watchdog ends the binary).
bool waitUntil(const std::function<bool()>& done, const std::function<void()>& round,
               const std::function<std::string()>& what);

// Sets a file's modification time an hour back, as an installed package's
// is. The window reads a package written moments ago again at every look;
// one that has settled it reads once per offer. A test that counts the
// transfers around an update settles its package, so that every run of it
// sees the same number, however slow the machine.
void settle(const std::string& path);

// Puts a package file in place as a case of a table gives it: the file's
// bytes, or no file at all.
void placeFile(const std::string& path, const std::optional<std::vector<std::uint8_t>>& bytes);

// Records the switchers a notifier reports (without references of its own).
struct SwitcherRecorder : QMX::SwitcherConfig::ISwitcherNotificationDelegate {
    std::vector<QMX::SwitcherConfig::ISwitcher*> added, removed, update;
    void switcherAdded(QMX::SwitcherConfig::ISwitcher* s) override { added.push_back(s); }
    void switcherRemoved(QMX::SwitcherConfig::ISwitcher* s) override { removed.push_back(s); }
    void switcherRequiresUpdate(QMX::SwitcherConfig::ISwitcher* s) override { update.push_back(s); }
};

class UsbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Delivers every queued message to the handlers (arrivals, removals and
    // the re-arrivals they cause).
    std::size_t pump();

    // Opens a present device directly (no notification) as CUSBDevice.
    QMX::USB::CUSBDevice* openDevice(const std::shared_ptr<usbdrv::sim::Device>& device);

    std::vector<usbdrv::sim::Transfer> controlTransfers(const std::shared_ptr<usbdrv::sim::Device>& device,
                                                        std::uint8_t request) const;

    usbdrv::WindowHandle m_window = 0;
    std::vector<std::function<bool(std::uintptr_t, std::intptr_t)>> m_handlers;
    std::uint64_t m_sleptMs = 0;
    int m_sleeps = 0;
};

} // namespace testsupport

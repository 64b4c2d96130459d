// The shared fixture's bus, clock and message window.
#include "TestSupport.h"
#include "usb/UsbSleep.h"

#include "TestWatchdog.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, const std::function<void()>& round,
               const std::function<std::string()>& what)
{
    const long long limitMs = sdtest::waitLimitMs();
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (limitMs > 0 && waited.hasExpired(limitMs)) {
            ADD_FAILURE() << "gave up waiting after " << limitMs / 1000 << " s for " << what();
            return false;
        }
        if (round)
            round();
    }
    return true;
}

void UsbTest::SetUp()
{
    usbdrv::sim::reset();
    QMX::USB::setSleepFunction([this](std::uint32_t ms) {
        m_sleptMs += ms;
        ++m_sleeps;
    });
    m_window = usbdrv::createMessageWindow([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        if (message != usbdrv::kWmDeviceChange)
            return;
        for (auto& h : m_handlers)
            h(wParam, lParam);
    });
}

void UsbTest::TearDown()
{
    m_handlers.clear();
    usbdrv::destroyMessageWindow(m_window);
    QMX::USB::setSleepFunction(nullptr);
    usbdrv::sim::reset();
}

void settle(const std::string& path)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void placeFile(const std::string& path, const std::optional<std::vector<std::uint8_t>>& bytes)
{
    std::remove(path.c_str());
    if (!bytes)
        return;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes->data(), 1, bytes->size(), f), bytes->size()) << path;
    std::fclose(f);
}

std::size_t UsbTest::pump() { return usbdrv::dispatchMessages(m_window); }

QMX::USB::CUSBDevice* UsbTest::openDevice(const std::shared_ptr<usbdrv::sim::Device>& device)
{
    QMX::USB::DriverConnection* c = nullptr;
    if (!QMX::USB::ConnectToDriverWithPath(&c, usbdrv::sim::pathOf(device), 0, 0))
        return nullptr;
    QMX::USB::CUSBDevice* d = nullptr;
    QMX::USB::DeviceInterfaceForInstance(c, &d);
    QMX::USB::ReleaseDriverConnection(c);
    return d;
}

std::vector<usbdrv::sim::Transfer> UsbTest::controlTransfers(const std::shared_ptr<usbdrv::sim::Device>& device,
                                                             std::uint8_t request) const
{
    std::vector<usbdrv::sim::Transfer> out;
    for (const auto& t : device->transfers())
        if (t.kind == usbdrv::sim::Transfer::Control && t.setup.request == request)
            out.push_back(t);
    return out;
}

} // namespace testsupport

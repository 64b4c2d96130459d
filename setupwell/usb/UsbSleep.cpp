// The one pause function of the USB layer, replaceable by tests.
#include "usb/UsbSleep.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace QMX::USB {
namespace {
std::mutex g_mutex;
std::function<void(std::uint32_t)> g_sleeper;
} // namespace

void sleepMilliseconds(std::uint32_t ms)
{
    std::function<void(std::uint32_t)> sleeper;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sleeper = g_sleeper;
    }
    if (sleeper)
        sleeper(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::function<void(std::uint32_t)> setSleepFunction(std::function<void(std::uint32_t)> sleeper)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto previous = std::move(g_sleeper);
    g_sleeper = std::move(sleeper);
    return previous;
}

} // namespace QMX::USB

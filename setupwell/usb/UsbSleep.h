// Pauses of the USB layer go through one function, so tests can run the
// device protocols against a virtual clock instead of waiting.
#pragma once

#include <cstdint>
#include <functional>

namespace QMX::USB {

void sleepMilliseconds(std::uint32_t ms);
// Replaces the pause (null restores the real one). Returns the previous one.
std::function<void(std::uint32_t)> setSleepFunction(std::function<void(std::uint32_t)> sleeper);

} // namespace QMX::USB

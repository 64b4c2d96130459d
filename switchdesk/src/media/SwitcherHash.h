// Comparing the switcher's content hashes.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"

#include <cstring>

// True when the two hashes differ in any of their four 32-bit words.
inline bool switcherHashDiffers(const QMXSwitcherHash& a, const QMXSwitcherHash& b)
{
    return std::memcmp(a.data, b.data, sizeof a.data) != 0;
}

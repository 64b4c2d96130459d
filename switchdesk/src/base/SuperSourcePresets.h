// Geometry of the four super source layout presets, in the switcher's signed
// 8.24 fixed point. A frame of aspect N:D spans x from -N to +N and y from -D
// to +D; a box of size 1.0 fills the frame.
#pragma once

#include <cstdint>

struct SuperSourceBox {
    bool enabled = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t size = 1 << 24;
    bool cropped = false;
    std::int32_t cropTop = 0;
    std::int32_t cropBottom = 0;
    std::int32_t cropLeft = 0;
    std::int32_t cropRight = 0;
};

struct SuperSourceAspect {
    std::int32_t numerator;
    std::int32_t denominator;
};

// Fills the four box records of a preset (0 to 3); any other index gives
// four disabled records.
void superSourceLayoutPresetGeometry(int preset, SuperSourceAspect aspect, SuperSourceBox boxes[4]);

constexpr double superSourceFixedToDouble(std::int32_t value) { return double(value) / double(1 << 24); }

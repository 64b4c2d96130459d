// The super source layout presets, worked out in the switcher's signed 8.24
// fixed point with every product and quotient rounded to the nearest step,
// so each box position comes out as an exact fixed-point value.
#include "SuperSourcePresets.h"

#include <algorithm>

namespace {

// Signed 8.24 arithmetic; products and quotients round to the nearest 2^-24.
using Fixed = std::int64_t;
constexpr int kShift = 24;
constexpr Fixed kOne = Fixed(1) << kShift;
constexpr Fixed kPoint895 = 15015608;  // 895 / 1000
constexpr Fixed kOneNinth = 1864135;   // 1 / 9
constexpr Fixed kPoint3 = 5033165;     // 0.3
constexpr Fixed kHalf = kOne / 2;

Fixed whole(std::int64_t n) { return n * kOne; }

// Rounding works on magnitudes and the sign goes back last, so halves go away from zero (3/2 gives
// 2, -3/2 gives -2) and mirrored positions stay exact opposites. The denominator must not be zero.
Fixed roundedDivide(std::int64_t numerator, std::int64_t denominator)
{
    const bool negative = (numerator < 0) != (denominator < 0);
    const std::int64_t n = numerator < 0 ? -numerator : numerator;
    const std::int64_t d = denominator < 0 ? -denominator : denominator;
    const std::int64_t q = (n + d / 2) / d;
    return negative ? -q : q;
}

// The raw product carries 48 fraction bits before the division, so the real result must stay below
// about 32768 to fit 64 bits.
Fixed mul(Fixed a, Fixed b) { return roundedDivide(a * b, kOne); }
Fixed div(Fixed a, Fixed b) { return b == 0 ? 0 : roundedDivide(a * kOne, b); }

// Narrowing to 32 bits leaves room for values from -128 up to just under 128.
SuperSourceBox box(Fixed x, Fixed y, Fixed size)
{
    SuperSourceBox b;
    b.enabled = true;
    b.x = std::int32_t(x);
    b.y = std::int32_t(y);
    b.size = std::int32_t(size);
    return b;
}

} // namespace

void superSourceLayoutPresetGeometry(int preset, SuperSourceAspect aspect, SuperSourceBox boxes[4])
{
    // Each preset fills only the boxes it uses; the rest stay disabled because of this reset.
    for (int i = 0; i < 4; ++i)
        boxes[i] = SuperSourceBox();

    const Fixed n = whole(aspect.numerator);
    const Fixed d = whole(aspect.denominator);
    const Fixed two = whole(2);
    const Fixed three = whole(3);
    // Margins: 10.5% of the width on each side, a ninth of the half-height.
    const Fixed mx = div(mul(kOne - kPoint895, mul(two, n)), two);
    // At 16:9, mx is 1.68 and my is 1.
    const Fixed my = div(mul(mul(two, d), kOneNinth), two);

    switch (preset) {
    case 0: {
        // Two columns and two rows share what three margins leave. At 16:9 the cells are 13.48 by
        // 7.5, and the smaller ratio, 7.5/18 = 0.4167, lets a box fit both ways.
        const Fixed cw = div(mul(two, n) - mul(three, mx), two);
        const Fixed rh = div(mul(two, d) - mul(three, my), two);
        const Fixed size = std::min(div(cw, mul(two, n)), div(rh, mul(two, d)));
        const Fixed x = n - mx - div(cw, two);
        const Fixed y = d - my - div(rh, two);
        boxes[0] = box(-x, y, size);
        boxes[1] = box(x, y, size);
        boxes[2] = box(-x, -y, size);
        boxes[3] = box(x, -y, size);
        break;
    }
    case 1: {
        // The two large boxes each fit a cell reaching from the centre to the margin; the small
        // ones take the other diagonal.
        const Fixed size = std::min(div(n - mx, mul(two, n)), div(d - my, mul(two, d)));
        const Fixed x = div(n - mx, two);
        const Fixed y = div(d - my, two);
        boxes[0] = box(-x, y, size);
        boxes[1] = box(x, -y, size);
        boxes[2] = box(x, y, kPoint3);
        boxes[3] = box(-x, -y, kPoint3);
        break;
    }
    case 2: {
        const Fixed rh = div(mul(two, d) - mul(three, my), two);
        const Fixed s = std::min(div(n - mul(two, mx), mul(two, n)), div(rh, mul(two, d)));
        // A box of size s is s * n wide on either side of its centre, so this puts its outer edge
        // on the margin.
        const Fixed sideX = n - mx - mul(s, n);
        const Fixed sideY = d - my - div(rh, two);
        boxes[1] = box(sideX, sideY, s);
        boxes[2] = box(sideX, -sideY, s);

        // The strip: from -v to 0, cropped left and right to that width.
        const bool narrow = 2 * std::int64_t(aspect.numerator) < 3 * std::int64_t(aspect.denominator);
        const Fixed v = narrow ? n - mx : div(mul(two, n), three);
        const Fixed h = d - my - div(div(n, three) - mx, two);
        const Fixed s0 = div(h, d);
        SuperSourceBox strip = box(-div(v, two), 0, s0);
        strip.cropped = true;
        // The excess width is halved per side, then divided by s0 because the crop is in unscaled
        // frame units: at 16:9, 5.64 / 0.686 is about 8.22.
        const Fixed crop = div(div(mul(mul(two, n), s0) - v, two), s0);
        strip.cropLeft = std::int32_t(crop);
        strip.cropRight = std::int32_t(crop);
        boxes[0] = strip;
        break;
    }
    case 3: {
        // Half-size boxes with outer edges on the margins overlap around the centre: at 16:9, box
        // 0 spans x from -14.32 to 1.68.
        const Fixed x = div(n, two) - mx;
        const Fixed y = div(d, two) - my;
        boxes[0] = box(-x, y, kHalf);
        boxes[1] = box(x, -y, kHalf);
        break;
    }
    default:
        break;
    }
}

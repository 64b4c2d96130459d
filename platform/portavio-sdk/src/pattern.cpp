// The simulated card's pictures and sound: moving colour bars packed into
// every pixel format it offers, black, the tone, and the time code it reports.

#include "pattern.h"

#include "portavio/portavio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace portavio::sim::detail {

namespace {

// Generates test frames, a sine tone and running BCD time codes. A picture starts as a row of
// pointers to a few precomputed Pixel values, each holding one colour in all the encodings, so
// that packing only picks fields and shifts bits. The drawing functions build such a row, packRow
// encodes it, and the packed bytes are copied to every line that looks the same. rowBytesFor gives
// the stride that packRow's layouts need, and the packed BCD that timecodeFor returns has the
// digit order drawBars reads. Nothing is kept between calls: motion, tone phase and time code all
// follow from the counters passed in.
struct Pixel {
    int r10, g10, b10; // video range 10-bit RGB
    int r8, g8, b8;    // full range 8-bit RGB
    int y10, cb10, cr10;
    int y8, cb8, cr8;
};

// Takes components from 0 to 1. The chroma divisors scale cb and cr to -0.5..0.5, so the 10-bit
// values stay within 512 ± 448 and the 8-bit ones within 128 ± 112. A 0.75 grey gives y10 = 64 +
// 657 = 721, r8 = 191 and neutral chroma with either set of weights.
Pixel makePixel(double r, double g, double b, bool rec709)
{
    double kr = rec709 ? 0.2126 : 0.299;
    double kb = rec709 ? 0.0722 : 0.114;
    double y = kr * r + (1 - kr - kb) * g + kb * b;
    double cb = (b - y) / (2 * (1 - kb));
    double cr = (r - y) / (2 * (1 - kr));
    Pixel p{};
    p.r10 = 64 + static_cast<int>(std::lround(876 * r));
    p.g10 = 64 + static_cast<int>(std::lround(876 * g));
    p.b10 = 64 + static_cast<int>(std::lround(876 * b));
    p.r8 = static_cast<int>(std::lround(255 * r));
    p.g8 = static_cast<int>(std::lround(255 * g));
    p.b8 = static_cast<int>(std::lround(255 * b));
    p.y10 = 64 + static_cast<int>(std::lround(876 * y));
    p.cb10 = 512 + static_cast<int>(std::lround(896 * cb));
    p.cr10 = 512 + static_cast<int>(std::lround(896 * cr));
    p.y8 = 16 + static_cast<int>(std::lround(219 * y));
    p.cb8 = 128 + static_cast<int>(std::lround(224 * cb));
    p.cr8 = 128 + static_cast<int>(std::lround(224 * cr));
    return p;
}

const double kBars[8][3] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                            {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75},    {0, 0, 0}};

// 5x7 glyphs of "0123456789:", one byte per row, bit 4 is the left column.
const std::uint8_t kGlyphs[11][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}};

void put32be(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void put32le(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Packs one row of pixels into the pixel format.
void packRow(std::uint32_t pf, const Pixel* const* px, int width, int rowBytes, std::uint8_t* out)
{
    // Clears stride padding and any bytes the cases below leave unwritten, so the output is
    // deterministic; an unknown format yields a row of zeros.
    std::memset(out, 0, static_cast<std::size_t>(rowBytes));
    switch (pf) {
    case qmxFormat8BitYUV:
        // Two pixels share four bytes, and the chroma comes from the left pixel alone, without
        // averaging. With an odd width the last pair has no second luma and that byte stays zero.
        for (int x = 0; x < width; x += 2) {
            const Pixel& a = *px[x];
            const Pixel& b = *px[std::min(x + 1, width - 1)];
            std::uint8_t* o = out + x * 2;
            o[0] = static_cast<std::uint8_t>(a.cb8);
            o[1] = static_cast<std::uint8_t>(a.y8);
            o[2] = static_cast<std::uint8_t>(a.cr8);
            if (x + 1 < width)
                o[3] = static_cast<std::uint8_t>(b.y8);
        }
        break;
    case qmxFormat10BitYUV: {
        // Six pixels become twelve 10-bit samples in four little-endian words, the first sample in
        // the low bits. Even pixels supply Cb, Y, Cr and odd ones only Y, so k = 2 fills s[4] to
        // s[6] and k = 3 fills s[7].
        for (int g = 0; g * 6 < width; ++g) {
            int s[12];
            for (int k = 0; k < 6; ++k) {
                int x = g * 6 + k;
                // The index is clamped so a partial last group never reads past the row; its
                // missing pixels are then filled with black, luma 64 and chroma 512.
                const Pixel& p = *px[std::min(x, width - 1)];
                bool inside = x < width;
                int y = inside ? p.y10 : 64;
                if (k % 2 == 0) {
                    s[k / 2 * 4 + 0] = inside ? p.cb10 : 512;
                    s[k / 2 * 4 + 1] = y;
                    s[k / 2 * 4 + 2] = inside ? p.cr10 : 512;
                } else {
                    s[k / 2 * 4 + 3] = y;
                }
            }
            std::uint8_t* o = out + g * 16;
            for (int w = 0; w < 4; ++w)
                put32le(o + w * 4, static_cast<std::uint32_t>(s[w * 3]) |
                                       (static_cast<std::uint32_t>(s[w * 3 + 1]) << 10) |
                                       (static_cast<std::uint32_t>(s[w * 3 + 2]) << 20));
        }
        break;
    }
    case qmxFormat8BitARGB:
        for (int x = 0; x < width; ++x) {
            std::uint8_t* o = out + x * 4;
            o[0] = 255;
            o[1] = static_cast<std::uint8_t>(px[x]->r8);
            o[2] = static_cast<std::uint8_t>(px[x]->g8);
            o[3] = static_cast<std::uint8_t>(px[x]->b8);
        }
        break;
    case qmxFormat8BitBGRA:
        for (int x = 0; x < width; ++x) {
            std::uint8_t* o = out + x * 4;
            o[0] = static_cast<std::uint8_t>(px[x]->b8);
            o[1] = static_cast<std::uint8_t>(px[x]->g8);
            o[2] = static_cast<std::uint8_t>(px[x]->r8);
            o[3] = 255;
        }
        break;
    case qmxFormat10BitRGB:
        for (int x = 0; x < width; ++x)
            put32be(out + x * 4, (static_cast<std::uint32_t>(px[x]->r10) << 20) |
                                     (static_cast<std::uint32_t>(px[x]->g10) << 10) |
                                     static_cast<std::uint32_t>(px[x]->b10));
        break;
    case qmxFormat10BitRGBX:
    case qmxFormat10BitRGBXLE:
        for (int x = 0; x < width; ++x) {
            // Here the two unused bits are the lowest ones, while the case above leaves the top
            // two empty. The two formats handled here differ only in byte order.
            std::uint32_t v = (static_cast<std::uint32_t>(px[x]->r10) << 22) |
                              (static_cast<std::uint32_t>(px[x]->g10) << 12) |
                              (static_cast<std::uint32_t>(px[x]->b10) << 2);
            if (pf == qmxFormat10BitRGBX)
                put32be(out + x * 4, v);
            else
                put32le(out + x * 4, v);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Keep this list in step with the cases in packRow, which draws nothing for a format it lacks.
bool knownPixelFormat(std::uint32_t pf)
{
    switch (pf) {
    case qmxFormat8BitYUV:
    case qmxFormat10BitYUV:
    case qmxFormat8BitARGB:
    case qmxFormat8BitBGRA:
    case qmxFormat10BitRGB:
    case qmxFormat10BitRGBX:
    case qmxFormat10BitRGBXLE:
        return true;
    default:
        return false;
    }
}

int rowBytesFor(std::uint32_t pf, int width)
{
    switch (pf) {
    case qmxFormat8BitYUV:
        return (width + 1) / 2 * 4;
    case qmxFormat10BitYUV:
        // Rounds up to whole blocks of 48 pixels in 128 bytes: width 1920 gives 40 blocks or 5120
        // bytes, and 1280 gives 27 blocks or 3456 bytes.
        return (width + 47) / 48 * 128;
    case qmxFormat10BitRGB:
    case qmxFormat10BitRGBX:
        // Four bytes per pixel, padded to a multiple of 256 bytes.
        return (width + 63) / 64 * 256;
    default:
        return width * 4;
    }
}

// The buffer must hold height * rowBytes bytes, and rowBytes must be at least what rowBytesFor
// returns, since packRow writes by width.
void drawBars(std::uint32_t pf, int width, int height, int rowBytes, std::uint8_t* bytes, std::uint64_t frameNumber,
              std::uint32_t bcd, bool rec709)
{
    if (width <= 0 || height <= 0)
        return;
    Pixel bars[8];
    for (int i = 0; i < 8; ++i)
        bars[i] = makePixel(kBars[i][0], kBars[i][1], kBars[i][2], rec709);
    Pixel white = makePixel(1, 1, 1, rec709);
    Pixel black = makePixel(0, 0, 0, rec709);

    std::vector<const Pixel*> row(static_cast<std::size_t>(width));
    // The bars move right by 8 pixels per frame and wrap at the width. At width 1920 in frame 1, x
    // = 0 gives pos = -8, wrapped to 1912, which is bar 7, and bar 0 starts at x = 8.
    auto shift = static_cast<std::int64_t>((frameNumber * 8) % static_cast<std::uint64_t>(width));
    for (int x = 0; x < width; ++x) {
        std::int64_t pos = (x - shift) % width;
        if (pos < 0)
            pos += width;
        row[static_cast<std::size_t>(x)] = &bars[pos * 8 / width];
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(rowBytes));
    packRow(pf, row.data(), width, rowBytes, packed.data());

    // Timecode box: 11 glyphs of 5x7 cells, scaled, one cell of margin.
    int scale = std::max(1, height / 180);
    int boxW = (11 * 6 + 1) * scale;
    int boxH = 9 * scale;
    int boxX = std::max(0, (width - boxW) / 2);
    int boxY = height * 3 / 4;
    // When the frame is too small for the box, the bars are drawn without it.
    bool boxFits = boxX + boxW <= width && boxY + boxH <= height;
    int digits[11];
    for (int i = 0, d = 0; i < 11; ++i) {
        if (i == 2 || i == 5 || i == 8) {
            digits[i] = 10;
        } else {
            // Digits are read from the top nibble down, with d skipping the colon positions. The
            // remainder keeps a nibble above 9 from indexing outside the glyph table.
            digits[i] = static_cast<int>((bcd >> (28 - 4 * d)) & 0xF) % 10;
            ++d;
        }
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = bytes + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
        if (!boxFits || y < boxY || y >= boxY + boxH) {
            std::memcpy(out, packed.data(), packed.size());
            continue;
        }
        // Starts from the bar row so that the picture on both sides of the box is kept.
        std::vector<const Pixel*> boxRow = row;
        int gy = (y - boxY) / scale - 1; // glyph row, -1 and 7 are margins
        for (int x = boxX; x < boxX + boxW; ++x) {
            int cx = (x - boxX) / scale - 1;
            const Pixel* p = &black;
            if (gy >= 0 && gy < 7 && cx >= 0 && cx % 6 < 5 && cx / 6 < 11) {
                // The mask moves from the left column to the right as cx % 6 goes from 0 to 4.
                if (kGlyphs[digits[cx / 6]][gy] & (0x10 >> (cx % 6)))
                    p = &white;
            }
            boxRow[static_cast<std::size_t>(x)] = p;
        }
        packRow(pf, boxRow.data(), width, rowBytes, out);
    }
}

void drawBlack(std::uint32_t pf, int width, int height, int rowBytes, std::uint8_t* bytes)
{
    if (width <= 0 || height <= 0)
        return;
    // The choice of matrix does not matter, since black has zero luma and neutral chroma in both.
    // Going through packRow matters because black is not all zero bytes in the YUV and video range
    // formats.
    Pixel black = makePixel(0, 0, 0, true);
    std::vector<const Pixel*> row(static_cast<std::size_t>(width), &black);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(rowBytes));
    packRow(pf, row.data(), width, rowBytes, packed.data());
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes), packed.data(),
                    packed.size());
}

// Writes count interleaved frames with the same value in every channel. Any sampleType other than
// 16 is written as 32-bit.
void drawTone(std::uint32_t sampleType, int channels, std::int64_t first, int count, std::uint8_t* out)
{
    const double amplitude = 0.25; // -12 dBFS
    for (int i = 0; i < count; ++i) {
        // The phase depends on the absolute sample position, so consecutive blocks join without a
        // click if first advances by count.
        double phase = static_cast<double>((first + i) % 48) / 48.0; // 1 kHz at 48 kHz
        double v = amplitude * std::sin(2 * M_PI * phase);
        for (int c = 0; c < channels; ++c) {
            if (sampleType == 16) {
                auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
                std::memcpy(out, &s, 2);
                out += 2;
            } else {
                auto s = static_cast<std::int32_t>(std::llround(v * 2147483647.0));
                std::memcpy(out, &s, 4);
                out += 4;
            }
        }
    }
}

namespace {
int bcdDigit(std::uint32_t bcd, int shift) { return static_cast<int>((bcd >> shift) & 0xF); }
// The shift names the lower digit of the pair: for 0x12345678, shift 16 gives 34.
int bcdField(std::uint32_t bcd, int shift) { return bcdDigit(bcd, shift + 4) * 10 + bcdDigit(bcd, shift); }
// Holds two digits only, so v must be 0 to 99; 37 becomes 0x37.
std::uint32_t toBcd(int v) { return static_cast<std::uint32_t>((v / 10) << 4 | (v % 10)); }
} // namespace

// Converts the start time code to a frame count, adds n and converts back.
std::uint32_t timecodeFor(std::uint32_t startBCD, std::int64_t n, std::int64_t duration, std::int64_t scale,
                          std::uint32_t* flags)
{
    double fps = duration > 0 ? static_cast<double>(scale) / static_cast<double>(duration) : 25.0;
    // Above 31 fps two successive frames share one number, and the odd one is told apart by the
    // field mark. At 60000/1001, counting therefore runs at 29.97.
    bool high = fps > 31;
    double baseFps = high ? fps / 2 : fps;
    // Rounds 29.97 up to 30 and 23.976 to 24, while the small offset keeps an exact 25 from
    // becoming 26 through floating-point error.
    int base = static_cast<int>(std::ceil(baseFps - 0.001));
    bool drop = std::fabs(baseFps - 29.97) < 0.01;
    std::uint32_t f = 0;
    if (drop)
        f |= qmxTimecodeIsDropFrame;
    if (high && (n % 2) != 0)
        f |= qmxTimecodeFieldMark;
    if (flags)
        *flags = f;
    std::int64_t count = high ? n / 2 : n;

    int h = bcdField(startBCD, 24), m = bcdField(startBCD, 16), s = bcdField(startBCD, 8), fr = bcdField(startBCD, 0);
    std::int64_t totalMinutes = h * 60 + m;
    std::int64_t start = (totalMinutes * 60 + s) * base + fr;
    // Drop frame skips two numbers each minute except every tenth. 01:00:00:00 is 108000 - 2 * 54
    // = 107892 real frames.
    if (drop)
        start -= 2 * (totalMinutes - totalMinutes / 10);
    std::int64_t t = start + count;
    if (drop) {
        // Ten minutes hold 18000 - 18 frames, and a minute with dropped numbers holds 1800 - 2.
        std::int64_t perTen = 17982, perMinute = 1798;
        std::int64_t day = perTen * 6 * 24;
        t %= day;
        std::int64_t d = t / perTen, r = t % perTen;
        // Puts the skipped numbers back so the plain divisions below work: 18 per full ten
        // minutes, then 2 per minute begun after the first. Frame 1799 stays 00:00:59:29, while
        // 1800 becomes 1802 and reads 00:01:00:02.
        t += 18 * d + (r > 1 ? 2 * ((r - 2) / perMinute) : 0);
    }
    std::int64_t frames = t % base;
    std::int64_t secs = (t / base) % 60;
    std::int64_t mins = (t / (base * 60)) % 60;
    // Hours wrap at midnight, which also covers the non-drop rates that skip the day remainder
    // above.
    std::int64_t hours = (t / (base * 3600)) % 24;
    return toBcd(static_cast<int>(hours)) << 24 | toBcd(static_cast<int>(mins)) << 16 |
           toBcd(static_cast<int>(secs)) << 8 | toBcd(static_cast<int>(frames));
}

} // namespace portavio::sim::detail

// The JPEG codecs' colour passes over 8-bit 4:2:2 rows. The range-only
// passes are one table look-up per sample; the matrix passes are plain
// arithmetic per pixel pair, which the compiler runs several pairs at a
// time. Rows are handled to their last whole pair (an odd width's last pair
// included), so no pass reads or writes past its row.
#include <algorithm>
#include <array>

#include "medialib/IntraCodecs.h"

namespace QMX {
namespace Core {

namespace {

inline int clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Video range to full range (Y x 255/219, C x 256/224 about 128).
inline int widenLuma(int x) { return clamp8(((x * 19077 >> 8) - 1191) >> 6); }
inline int widenChroma(int x) { return clamp8(((x * 18724 >> 8) - 1169) >> 6); }
// Full range to video range (16-235, 16-239).
inline int narrowLuma(int x) { return clamp8(((x * 14070 >> 8) + 1056) >> 6); }
inline int narrowChroma(int x) { return clamp8(((x * 14336 >> 8) + 1056) >> 6); }

struct Tables {
    std::array<uint8_t, 256> widenY, widenC, narrowY, narrowC;
    Tables()
    {
        for (int x = 0; x < 256; ++x) {
            widenY[x] = uint8_t(widenLuma(x));
            widenC[x] = uint8_t(widenChroma(x));
            narrowY[x] = uint8_t(narrowLuma(x));
            narrowC[x] = uint8_t(narrowChroma(x));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

inline int clampShift14(int v) { return clamp8(v >> 14); }

inline void swapMatrixPair(const uint8_t* s, uint8_t* d)
{
    const int y0 = s[0], cb = s[1], y1 = s[2], cr = s[3];
    const int chroma = -1892 * cb - 3393 * cr + 676432;
    const int ya = clampShift14(16387 * y0 + chroma);
    const int yb = clampShift14(16387 * y1 + chroma);
    const int u = clampShift14(16679 * cb + 1861 * cr - 275968);
    const int v = clampShift14(1239 * cb + 16794 * cr - 211072);
    d[0] = uint8_t(narrowChroma(u));
    d[1] = uint8_t(narrowLuma(ya));
    d[2] = uint8_t(narrowChroma(v));
    d[3] = uint8_t(narrowLuma(yb));
}

inline void matrixPair(const uint8_t* s, uint8_t* d)
{
    const int cb = s[0], y0 = s[1], cr = s[2], y1 = s[3];
    const int chroma = 1662 * cb + 3207 * cr - 625072;
    const int ya = clampShift14(16499 * y0 + chroma);
    const int yb = clampShift14(16499 * y1 + chroma);
    const int u = clampShift14(16217 * cb - 1822 * cr + 254592);
    const int v = clampShift14(-1177 * cb + 16114 * cr + 185216);
    d[0] = uint8_t(widenLuma(ya));
    d[1] = uint8_t(widenChroma(u));
    d[2] = uint8_t(widenLuma(yb));
    d[3] = uint8_t(widenChroma(v));
}

inline int pairsOf(int width) { return width > 0 ? (width + 1) / 2 : 0; }

// The range-only passes: each pair's bytes swap places two by two (Cb Y Cr Y
// <-> Y Cb Y Cr), the new first and third through 'even', the others through 'odd'.
void swapThroughTables(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                       int destinationRowBytes, int rows, const uint8_t* even, const uint8_t* odd)
{
    const int pairs = pairsOf(width);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = source + intptr_t(r) * sourceRowBytes;
        uint8_t* d = destination + intptr_t(r) * destinationRowBytes;
        for (int i = 0; i < pairs; ++i, s += 4, d += 4) {
            const uint8_t a = s[0], b = s[1], c = s[2], e = s[3];
            d[0] = even[b];
            d[1] = odd[a];
            d[2] = even[e];
            d[3] = odd[c];
        }
    }
}

} // namespace

void widenScaleSwap16Rows(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                          int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    swapThroughTables(source, destination, width, sourceRowBytes, destinationRowBytes, rows, t.widenY.data(),
                      t.widenC.data());
}

void widenScaleSwap16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    swapThroughTables(source, destination, width, sourceRowBytes, destinationRowBytes, rows, t.narrowC.data(),
                      t.narrowY.data());
}

void matrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                  int destinationRowBytes, int rows)
{
    const int pairs = pairsOf(width);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = source + intptr_t(r) * sourceRowBytes;
        uint8_t* d = destination + intptr_t(r) * destinationRowBytes;
        for (int i = 0; i < pairs; ++i) matrixPair(s + 4 * i, d + 4 * i);
    }
}

void swapMatrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows)
{
    // May run in place: each pair is read whole before it is written.
    const int pairs = pairsOf(width);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = source + intptr_t(r) * sourceRowBytes;
        uint8_t* d = destination + intptr_t(r) * destinationRowBytes;
        for (int i = 0; i < pairs; ++i) swapMatrixPair(s + 4 * i, d + 4 * i);
    }
}

} // namespace Core
} // namespace QMX

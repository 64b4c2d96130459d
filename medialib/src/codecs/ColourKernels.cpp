// The JPEG codecs' colour passes over 8-bit 4:2:2 rows. The range-only
// passes are one table look-up per sample; the matrix passes work per pixel
// pair. Rows are handled to their last whole pair (an odd width's last pair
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

inline int pairsOf(int width) { return width > 0 ? (width + 1) / 2 : 0; }

// Applies f(in, out) to each pair of each row.
template <typename PairFn>
void eachPair(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes, int destinationRowBytes,
              int rows, PairFn f)
{
    const int pairs = pairsOf(width);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = source + intptr_t(r) * sourceRowBytes;
        uint8_t* d = destination + intptr_t(r) * destinationRowBytes;
        for (int i = 0; i < pairs; ++i, s += 4, d += 4) f(s, d);
    }
}

} // namespace

void widenScaleSwap16Rows(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                          int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    eachPair(source, destination, width, sourceRowBytes, destinationRowBytes, rows,
             [&t](const uint8_t* s, uint8_t* d) {
                 const uint8_t cb = s[0], y0 = s[1], cr = s[2], y1 = s[3];
                 d[0] = t.widenY[y0];
                 d[1] = t.widenC[cb];
                 d[2] = t.widenY[y1];
                 d[3] = t.widenC[cr];
             });
}

void widenScaleSwap16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    eachPair(source, destination, width, sourceRowBytes, destinationRowBytes, rows,
             [&t](const uint8_t* s, uint8_t* d) {
                 const uint8_t y0 = s[0], cb = s[1], y1 = s[2], cr = s[3];
                 d[0] = t.narrowC[cb];
                 d[1] = t.narrowY[y0];
                 d[2] = t.narrowC[cr];
                 d[3] = t.narrowY[y1];
             });
}

void matrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                  int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    eachPair(source, destination, width, sourceRowBytes, destinationRowBytes, rows,
             [&t](const uint8_t* s, uint8_t* d) {
                 const int cb = s[0], y0 = s[1], cr = s[2], y1 = s[3];
                 const int chroma = 1662 * cb + 3207 * cr - 625072;
                 const int ya = clamp8((16499 * y0 + chroma) >> 14);
                 const int yb = clamp8((16499 * y1 + chroma) >> 14);
                 const int u = clamp8((16217 * cb - 1822 * cr + 254592) >> 14);
                 const int v = clamp8((-1177 * cb + 16114 * cr + 185216) >> 14);
                 d[0] = t.widenY[ya];
                 d[1] = t.widenC[u];
                 d[2] = t.widenY[yb];
                 d[3] = t.widenC[v];
             });
}

void swapMatrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    eachPair(source, destination, width, sourceRowBytes, destinationRowBytes, rows,
             [&t](const uint8_t* s, uint8_t* d) {
                 const int y0 = s[0], cb = s[1], y1 = s[2], cr = s[3];
                 const int chroma = -1892 * cb - 3393 * cr + 676432;
                 const int ya = clamp8((16387 * y0 + chroma) >> 14);
                 const int yb = clamp8((16387 * y1 + chroma) >> 14);
                 const int u = clamp8((16679 * cb + 1861 * cr - 275968) >> 14);
                 const int v = clamp8((1239 * cb + 16794 * cr - 211072) >> 14);
                 d[0] = t.narrowC[u];
                 d[1] = t.narrowY[ya];
                 d[2] = t.narrowC[v];
                 d[3] = t.narrowY[yb];
             });
}

} // namespace Core
} // namespace QMX

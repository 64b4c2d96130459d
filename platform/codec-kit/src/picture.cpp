#include "picture.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace codeckit {

namespace {

// Plane sample at (x, y) as a 10-bit value.
struct PlaneReader {
    const uint8_t* base;
    int stride;
    int shift; // left shift (8-bit samples) or right shift (12-bit) to 10 bits
    bool wide;
    int bits;
    inline int at(int x, int y) const
    {
        const uint8_t* row = base + intptr_t(y) * stride;
        if (!wide) return row[x] << 2;
        const int v = reinterpret_cast<const uint16_t*>(row)[x];
        return bits > 10 ? v >> (bits - 10) : v << (10 - bits);
    }
};

bool planarLayout(const AVFrame& frame, const AVPixFmtDescriptor*& d)
{
    d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL)) ||
        !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3)
        return false;
    const int bits = d->comp[0].depth;
    if (bits < 8 || bits > 12) return false;
    for (int c = 0; c < 3; ++c)
        if (d->comp[c].depth != bits || d->comp[c].plane != c) return false;
    return true;
}

PlaneReader reader(const AVFrame& frame, const AVPixFmtDescriptor* d, int plane)
{
    const int bits = d->comp[0].depth;
    return {frame.data[plane], frame.linesize[plane], 0, bits > 8, bits};
}

// 'v210' keeps codes 0-3 and 1020-1023 out of the picture (they are reserved).
inline uint32_t legal(int v10) { return uint32_t(v10 < 4 ? 4 : (v10 > 1019 ? 1019 : v10)); }

inline uint8_t to8(int v10) { return uint8_t(std::min(255, (v10 + 2) >> 2)); }

} // namespace

bool packV210(const AVFrame& frame, uint8_t* out, uint32_t rowBytes, uint64_t capacity)
{
    const AVPixFmtDescriptor* d = nullptr;
    if (!planarLayout(frame, d) || d->log2_chroma_w != 1 || d->log2_chroma_h != 0) return false;
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || uint64_t((w + 5) / 6) * 16 > rowBytes || uint64_t(rowBytes) * h > capacity) return false;
    if (d->comp[0].depth == 10 && w % 6 == 0) {
        // The common case: whole groups of 10-bit samples, no conversion.
        for (int y = 0; y < h; ++y) {
            const uint16_t* py = reinterpret_cast<const uint16_t*>(frame.data[0] + intptr_t(y) * frame.linesize[0]);
            const uint16_t* pu = reinterpret_cast<const uint16_t*>(frame.data[1] + intptr_t(y) * frame.linesize[1]);
            const uint16_t* pv = reinterpret_cast<const uint16_t*>(frame.data[2] + intptr_t(y) * frame.linesize[2]);
            uint32_t* o = reinterpret_cast<uint32_t*>(out + uint64_t(y) * rowBytes);
            for (int x = 0; x < w; x += 6, py += 6, pu += 3, pv += 3, o += 4) {
                o[0] = legal(pu[0]) | legal(py[0]) << 10 | legal(pv[0]) << 20;
                o[1] = legal(py[1]) | legal(pu[1]) << 10 | legal(py[2]) << 20;
                o[2] = legal(pv[1]) | legal(py[3]) << 10 | legal(pu[2]) << 20;
                o[3] = legal(py[4]) | legal(pv[2]) << 10 | legal(py[5]) << 20;
            }
            uint8_t* end = out + uint64_t(y) * rowBytes + rowBytes;
            std::fill(reinterpret_cast<uint8_t*>(o), end, uint8_t(0));
        }
        return true;
    }
    const PlaneReader Y = reader(frame, d, 0), U = reader(frame, d, 1), V = reader(frame, d, 2);
    for (int y = 0; y < h; ++y) {
        uint32_t* o = reinterpret_cast<uint32_t*>(out + uint64_t(y) * rowBytes);
        // Samples past the width (a last partial group) are 0.
        auto luma = [&](int x) { return x < w ? legal(Y.at(x, y)) : 0u; };
        auto cb = [&](int x) { return x < (w + 1) / 2 ? legal(U.at(x, y)) : 0u; };
        auto cr = [&](int x) { return x < (w + 1) / 2 ? legal(V.at(x, y)) : 0u; };
        int x = 0, c = 0;
        for (; x < w; x += 6, c += 3) {
            *o++ = cb(c) | luma(x) << 10 | cr(c) << 20;
            *o++ = luma(x + 1) | cb(c + 1) << 10 | luma(x + 2) << 20;
            *o++ = cr(c + 1) | luma(x + 3) << 10 | cb(c + 2) << 20;
            *o++ = luma(x + 4) | cr(c + 2) << 10 | luma(x + 5) << 20;
        }
        uint8_t* end = out + uint64_t(y) * rowBytes + rowBytes;
        std::fill(reinterpret_cast<uint8_t*>(o), end, uint8_t(0));
    }
    return true;
}

bool packUyvy(const AVFrame& frame, uint8_t* out, uint32_t rowBytes)
{
    const AVPixFmtDescriptor* d = nullptr;
    if (!planarLayout(frame, d)) return false;
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || uint64_t(w + 1) / 2 * 4 > rowBytes) return false;
    const int cx = d->log2_chroma_w, cy = d->log2_chroma_h;
    const PlaneReader Y = reader(frame, d, 0), U = reader(frame, d, 1), V = reader(frame, d, 2);
    const int cw = AV_CEIL_RSHIFT(w, cx);
    for (int y = 0; y < h; ++y) {
        uint8_t* o = out + uint64_t(y) * rowBytes;
        const int yc = y >> cy;
        for (int x = 0; x < w; x += 2) {
            int u, v;
            if (cx == 0) {
                // Full-resolution chroma: [1 2 1] / 4 around the pair's first sample.
                const int l = std::max(x - 1, 0), r = std::min(x + 1, w - 1);
                u = (U.at(l, yc) + 2 * U.at(x, yc) + U.at(r, yc) + 2) >> 2;
                v = (V.at(l, yc) + 2 * V.at(x, yc) + V.at(r, yc) + 2) >> 2;
            } else {
                const int xc = std::min(x >> cx, cw - 1);
                u = U.at(xc, yc);
                v = V.at(xc, yc);
            }
            o[0] = to8(u);
            o[1] = to8(Y.at(x, y));
            o[2] = to8(v);
            o[3] = to8(Y.at(std::min(x + 1, w - 1), y));
            o += 4;
        }
    }
    return true;
}

} // namespace codeckit

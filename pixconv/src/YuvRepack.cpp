// 4:2:2 to 4:2:2 without colour arithmetic: '2vuy' widened to 'v210' and
// 'ay10' (each sample times 4), 'v210' narrowed to '2vuy' (each sample >> 2).
#include "ExactCommon.h"
#include "YuvSources.h"

namespace pixconv::detail {
namespace {

// '2vuy' samples for positions at or past the row's end: the row's last pair
// and last luma stand in, so every written byte is defined.
struct Padded2vuy {
    Source2vuy s;
    std::size_t lastPair;

    std::int32_t y(std::size_t i) const { return s.y(i < s.width ? i : s.width - 1); }
    std::int32_t cb(std::size_t p) const { return s.cb(p < lastPair ? p : lastPair); }
    std::int32_t cr(std::size_t p) const { return s.cr(p < lastPair ? p : lastPair); }
    // Sample j of the stream Cb0 Y0 Cr0 Y1 Cb1 Y2 ...
    std::int32_t sample(std::size_t j) const
    {
        const std::size_t p = j / 4;
        switch (j % 4) {
        case 0: return cb(p);
        case 1: return y(2 * p);
        case 2: return cr(p);
        default: return y(2 * p + 1);
        }
    }
};

template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct YuvRepack {
    static void row(const std::uint8_t* srcRow, std::uint8_t* dstRow, std::uint32_t width)
    {
        if constexpr (Src == kFormatV210) {
            // The destination sample stream is the source stream, sample for sample.
            const SourceV210 s{srcRow, width};
            const std::size_t bytes = 4 * ((std::size_t(width) + 1) / 2);
            for (std::size_t j = 0; j < bytes; ++j)
                dstRow[j] = std::uint8_t(s.sample(j) >> 2);
        } else {
            const Padded2vuy s{{srcRow, width}, (std::size_t(width) - 1) / 2};
            if constexpr (Dst == kFormatV210) {
                const std::size_t groups = (std::size_t(width) + 5) / 6;
                for (std::size_t g = 0; g < groups; ++g)
                    for (std::size_t w = 0; w < 4; ++w) {
                        const std::size_t j = 12 * g + 3 * w;
                        storeLE32(dstRow + 16 * g + 4 * w,
                                  (std::uint32_t(s.sample(j)) << 2) |
                                      (std::uint32_t(s.sample(j + 1)) << 12) |
                                      (std::uint32_t(s.sample(j + 2)) << 22));
                    }
            } else {
                static_assert(Dst == kFormatAy10, "4:2:2 destination");
                // Alpha 1023: fully opaque.
                const std::size_t pixels = 4 * ((std::size_t(width) + 3) / 4);
                for (std::size_t i = 0; i < pixels; ++i) {
                    const std::int32_t c = (i & 1) ? s.cr(i / 2) : s.cb(i / 2);
                    storeBE32(dstRow + 4 * i, (1023u << 20) | (std::uint32_t(c) << 12) |
                                                  (std::uint32_t(s.y(i)) << 2));
                }
            }
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkFrame(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

}  // namespace

PixelConvertFn exactYuvRepack(PixelFormatCode src, PixelFormatCode dst, int)
{
    if (src == kFormat2vuy && dst == kFormatV210)
        return &YuvRepack<kFormat2vuy, kFormatV210, 0>::run;
    if (src == kFormat2vuy && dst == kFormatAy10)
        return &YuvRepack<kFormat2vuy, kFormatAy10, 0>::run;
    if (src == kFormatV210 && dst == kFormat2vuy)
        return &YuvRepack<kFormatV210, kFormat2vuy, 0>::run;
    return nullptr;
}

}  // namespace pixconv::detail

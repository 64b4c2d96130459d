// The 'BGRA' -> 'ay10' conversion through the pixel converter.
#include "yuva_converter.h"

#include "pixconv/FrameBands.h"
#include "pixconv/PixelConvert.h"

#include <cstring>
#include <limits>
#include <new>

namespace kelvare {

// Returns a callable without state that looks up the routine for the given matrix on each call and
// takes one of two paths, by how many bytes that routine writes for a row. If they fit in the
// row's own pixels, the image is converted in bands straight into the destination; if not, row by
// row through a heap buffer. Each false return comes before the destination is touched.
YuvaConverter pixconvYuvaConverter()
{
    return [](int matrix, int width, int height, void* dest, std::ptrdiff_t destRowBytes, const void* source,
              std::ptrdiff_t sourceRowBytes) {
        const pixconv::PixelConvertFn fn = pixconv::selectPixelConverter(pixconv::kFormatBgra, pixconv::kFormatAy10, matrix);
        if (!fn || width < 0 || height < 0 || !dest || !source)
            return false;
        // Both strides are narrowed to 32 bits in the calls below. Negative ones pass, down to
        // -kMaxRow.
        constexpr std::ptrdiff_t kMaxRow = std::numeric_limits<std::int32_t>::max();
        if (destRowBytes > kMaxRow || sourceRowBytes > kMaxRow || destRowBytes < -kMaxRow || sourceRowBytes < -kMaxRow)
            return false;
        const std::uint64_t rowBytes = std::uint64_t(width) * 4;
        const std::uint64_t written = pixconv::destinationBytesWritten(pixconv::kFormatAy10, std::uint32_t(width));
        auto* dst = static_cast<std::uint8_t*>(dest);
        const auto* src = static_cast<const std::uint8_t*>(source);
        if (written <= rowBytes) {
            pixconv::convertInBands(fn, pixconv::kFormatAy10, std::uint32_t(width), height, dst,
                                    std::int32_t(destRowBytes), src, std::int32_t(sourceRowBytes));
            return true;
        }
        // The routine writes whole groups: give it room, keep the row.
        std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[written]);
        if (!scratch)
            return false;
        for (int r = 0; r < height; ++r) {
            fn(std::uint32_t(width), 1, scratch.get(), std::int32_t(written), src + r * sourceRowBytes,
               std::int32_t(sourceRowBytes));
            // Only the row's own bytes are copied: at width 50 that is 200, and whatever the
            // routine wrote beyond them stays in the scratch row.
            std::memcpy(dst + r * destRowBytes, scratch.get(), std::size_t(rowBytes));
        }
        return true;
    };
}

} // namespace kelvare

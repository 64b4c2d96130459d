// Uncompressed pixel formats converted through the pixel converter.
#include <cstring>

#include "CodecModules.h"
#include "medialib/Codecs.h"
#include "medialib/FourCC.h"
#include "pixconv/FrameBands.h"
#include "pixconv/PixelConvert.h"

namespace MediaLib {

uint32_t QMXPixelConversionCodec::pixelFormatOf(int code)
{
    switch (code) {
    case imageRgba: return pixconv::kFormatRgba;
    case imageArgb8: return pixconv::kFormatArgb32;
    case image2vuy: return pixconv::kFormat2vuy;
    case imageV210: return pixconv::kFormatV210;
    case imageBgra: return pixconv::kFormatBgra;
    case imageR210: return pixconv::kFormatr210;
    case imageR10l: return pixconv::kFormatR10l;
    case imageR10b: return pixconv::kFormatR10b;
    default: return fourCC("unkn");
    }
}

void QMXPixelConversionCodec::process(MediaData& data, const BufferAllocator& allocator)
{
    auto lock = data.lock();
    if (data.hasStatus() || !data.buffer(0)) return;
    if (int(data.format.image.codec) != m_source) return; // other formats pass unchanged
    const uint32_t unknown = fourCC("unkn");
    const uint32_t from = pixelFormatOf(m_source), to = pixelFormatOf(m_target);
    if (from == unknown || to == unknown) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    const ImageFormat& image = data.format.image;
    const int32_t matrix = image.width > 720 ? pixconv::kMatrixRec709 : pixconv::kMatrixRec601;
    pixconv::PixelConvertFn convert = pixconv::selectPixelConverter(from, to, matrix);
    if (!convert) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    // The converter writes whole '2vuy' pairs: an odd width needs the room of the last pair.
    const uint32_t targetRow = m_target == image2vuy ? 4 * ((image.width + 1) / 2)
                                                     : rowBytesForImageCodec(uint32_t(m_target), image.width);
    const uint32_t sourceRow = image.bytesPerRow();
    std::shared_ptr<IBuffer> source = data.buffer(0);
    const uint64_t needed = uint64_t(sourceRow) * image.height;
    const uint64_t bytes = uint64_t(targetRow) * image.height;
    // Rows narrower than their pixels would be read into the next row, and
    // the last one past the picture's end.
    const uint32_t leastRow = tightRowBytesForImageCodec(image.codec, image.width);
    if (!source->data || source->size < needed || bytes > 0xFFFFFFFFu || sourceRow < leastRow) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    std::shared_ptr<IBuffer> target = outputBuffer(data, allocator, bytes);
    if (!target) return;
    pixconv::convertInBands(convert, to, image.width, int32_t(image.height), target->data, int32_t(targetRow),
                            source->data, int32_t(sourceRow));
    // The converter writes a row's blocks of pixels, not the padding after
    // them, which files store with the rows: zero it, or a reused block's
    // earlier bytes (another frame's, another file's) go with the picture.
    // A '2vuy' row's last pair is the converter's own.
    const uint32_t pixelBytes = tightRowBytesForImageCodec(uint32_t(m_target), image.width);
    if (m_target != image2vuy && pixelBytes < targetRow)
        for (uint32_t y = 0; y < image.height; ++y)
            std::memset(target->data + uint64_t(y) * targetRow + pixelBytes, 0, targetRow - pixelBytes);
    data.format.image.codec = uint32_t(m_target);
    data.format.image.rowBytes = targetRow;
    data.setBuffer(target);
}

} // namespace MediaLib

namespace MediaLib {

void registerPixelConversionCodecs()
{
    // Targets of each source in the order they are tried.
    static const struct {
        int source;
        int targets[6]; // 0 ends the row
    } kRows[] = {
        {image2vuy, {imageBgra, imageR10b, 0}},
        {imageV210, {imageBgra, imageR10b, imageR10l, imageR210, image2vuy, 0}},
        {imageBgra, {image2vuy, imageV210, imageR210, imageR10b, imageR10l, 0}},
        {imageR210, {imageR10b, imageBgra, imageV210, image2vuy, 0}},
        {imageR10l, {imageR210, imageBgra, imageV210, image2vuy, 0}},
        {imageR10b, {imageR210, imageBgra, imageV210, image2vuy, 0}},
    };
    const CodecMaker make = [](int source, int target) -> std::shared_ptr<CodecBase> {
        return std::make_shared<QMXPixelConversionCodec>(source, target);
    };
    for (const auto& row : kRows)
        for (int i = 0; row.targets[i]; ++i) addCodecRoute({row.source, row.targets[i], 10 * (i + 1), make});
}

} // namespace MediaLib

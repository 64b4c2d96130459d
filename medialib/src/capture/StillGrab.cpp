// Still grabs: the last captured frame as uncompressed TGA files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "medialib/Codecs.h"
#include "medialib/CoreUtil.h"
#include "medialib/FileFormats.h"
#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"
#include "medialib/Recorder.h"
#include "util/FileNames.h"

namespace MediaLib {

namespace {

std::u16string stillPath(const std::u16string& folder, const std::u16string& baseName, int counter, bool perStream,
                         int32_t streamId)
{
    const std::string tail = perStream ? (" " + std::to_string(counter) + " " + std::to_string(streamId) + ".tga")
                                       : (" " + std::to_string(counter) + ".tga");
    // A long base name gives way to the counter: cut, the grab still saves.
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path + u16(QMX::Util::fitFileName(u8(baseName), tail));
}

} // namespace

Errors::Error saveStill(const std::shared_ptr<MediaPacket>& packet, const std::u16string& baseName,
                        const std::u16string& folder)
{
    if (!packet)
        return Errors::Refused;
    const bool perStream = packet->streams().size() > 1;
    for (auto& entry : packet->streams()) {
        MediaData& record = entry.second;
        const uint32_t codec = record.format.image.codec;
        if (codec == 0)
            continue; // sound, or nothing to show
        if (codec != imageBgra) {
            std::shared_ptr<CodecBase> converter;
            if (!createCodec(int(codec), imageBgra, converter) || !converter)
                return Errors::StillConversionFailed;
            converter->process(record, [](MediaData& data, uint32_t size) { return allocate(data, size); });
            if (record.hasStatus())
                return Errors::Error(record.status());
            if (record.format.image.codec != imageBgra)
                return Errors::StillConversionFailed;
            if (record.format.image.flags & 0x4)
                record.format.image.swapPairLayout();
        }
        std::shared_ptr<FileWriter> writer;
        const Errors::Error created = FileWriterTGA::create(record.format, writer);
        if (created != Errors::Success)
            return created;
        if (!writer)
            return Errors::CannotMake;
        int headerSize = 0, ignored = 0;
        writer->bufferLayout(headerSize, ignored);
        std::vector<uint8_t> header(size_t(std::max(headerSize, 18)), 0);
        FileWriterTGA::makeHeader(record, header.data());

        int counter = 1;
        std::u16string path = stillPath(folder, baseName, counter, perStream, entry.first);
        while (fileExists(path))
            path = stillPath(folder, baseName, ++counter, perStream, entry.first);

        // The file holds the rows tight, as its header says: no row padding,
        // nothing the buffer holds past the last row. A buffer short of its
        // rows is no picture.
        std::shared_ptr<IBuffer> data = record.buffer(0);
        const ImageFormat& image = record.format.image;
        const uint64_t row = image.bytesPerRow(), tight = uint64_t(image.width) * 4;
        if (!data || !data->data || row < tight || uint64_t(data->size) < row * image.height)
            return Errors::Unsupported;
        int written;
        {
            ::SimpleFile file(path, u"w+b");
            if (!file.isOpen())
                return Errors::CannotOpenFile;
            written = file.write(header.data(), header.size());
            if (row == tight && written == 0)
                written = file.write(data->data, size_t(tight * image.height));
            for (uint32_t y = 0; row != tight && y < image.height && written == 0; ++y)
                written = file.write(data->data + y * row, size_t(tight));
            if (written == 0 && std::fflush(file.handle()) != 0)
                written = -1;
        }
        // A truncated image must not pass for a saved still.
        if (written != 0)
            return Errors::WriteFailed;
    }
    return Errors::Success;
}

} // namespace MediaLib

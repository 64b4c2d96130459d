// Still grabs: the last captured frame as uncompressed TGA files.
#include <algorithm>
#include <cerrno>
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
        // A picture the header cannot hold is refused before any file is made.
        const Errors::Error headed = FileWriterTGA::makeHeader(record, header.data());
        if (headed != Errors::Success)
            return headed;

        // The file holds the rows tight, as its header says: no row padding,
        // nothing the buffer holds past the last row. A buffer short of its
        // rows is no picture.
        std::shared_ptr<IBuffer> data = record.buffer(0);
        const ImageFormat& image = record.format.image;
        const uint64_t row = image.bytesPerRow(), tight = uint64_t(image.width) * 4;
        if (!data || !data->data || row < tight || uint64_t(data->size) < row * image.height)
            return Errors::Unsupported;

        // Written under a name of its own, and given the still's name only
        // once whole: a grab that fails part-way leaves no cut picture
        // behind, and never takes another file's name.
        WholeFile file(u8(folder));
        if (!file.handle())
            return Errors::CannotOpenFile;
        bool whole = std::fwrite(header.data(), header.size(), 1, file.handle()) == 1;
        if (row == tight && whole)
            whole = std::fwrite(data->data, size_t(tight * image.height), 1, file.handle()) == 1;
        for (uint32_t y = 0; row != tight && y < image.height && whole; ++y)
            whole = std::fwrite(data->data + y * row, size_t(tight), 1, file.handle()) == 1;
        whole = file.finish() && whole;
        for (int counter = 1; whole; ++counter) {
            const std::u16string path = stillPath(folder, baseName, counter, perStream, entry.first);
            if (fileExists(path))
                continue;
            if (file.giveName(u8(path), false))
                break;
            // Taken meanwhile: the next number; anything else is a failure.
            if (errno != EEXIST)
                whole = false;
        }
        // A truncated image must not pass for a saved still.
        if (!whole)
            return Errors::WriteFailed;
    }
    return Errors::Success;
}

} // namespace MediaLib

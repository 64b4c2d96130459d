// Still grabs: the last captured frame as uncompressed TGA files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "medialib/Codecs.h"
#include "medialib/CoreUtil.h"
#include "medialib/FileFormats.h"
#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"
#include "medialib/Recorder.h"
#include "util/FileNames.h"
#include "wholefile/WholeFile.h"

namespace MediaLib {

namespace {

// The still's file name: the base name, cut where it is long so that the
// counter (and the stream id) always fit.
std::string stillName(const std::u16string& baseName, int counter, bool perStream, int32_t streamId)
{
    const std::string tail = perStream ? (" " + std::to_string(counter) + " " + std::to_string(streamId) + ".tga")
                                       : (" " + std::to_string(counter) + ".tga");
    return QMX::Util::fitFileName(u8(baseName), tail);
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
        // once whole, then under the first free number: a grab that fails
        // part-way leaves no cut picture behind, and never takes another
        // file's name.
        wholefile::StagedFile file;
        if (file.openInFolder(u8(folder)) != 0)
            return Errors::CannotOpenFile;
        int error = wholefile::writeAll(file.fd(), reinterpret_cast<const char*>(header.data()), header.size());
        if (row == tight && !error)
            error =
                wholefile::writeAll(file.fd(), reinterpret_cast<const char*>(data->data), size_t(tight * image.height));
        for (uint32_t y = 0; row != tight && y < image.height && !error; ++y)
            error = wholefile::writeAll(file.fd(), reinterpret_cast<const char*>(data->data + y * row), size_t(tight));
        if (!error)
            error =
                file.commitNumbered([&](int counter) { return stillName(baseName, counter, perStream, entry.first); });
        // A truncated image must not pass for a saved still.
        if (error)
            return Errors::WriteFailed;
    }
    return Errors::Success;
}

} // namespace MediaLib

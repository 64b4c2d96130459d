// Writes small files with our own writers into a folder, as seeds for the
// harnesses: AVI, MOV and MP4 movies (with and without sound), a WAV, DPX
// and Cineon frames and a TGA picture. make-seeds.sh sorts them by suffix.
//   fuzz_seed_writer <folder>
// With --firmware <file> it writes a firmware harness input instead: a
// small package of one compressed and one stored record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "medialib/FileFormats.h"
#include "medialib/FileWriter.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "update/PackageWriter.h"

using namespace MediaLib;

namespace {

bool writeClip(const std::string& folder, const std::string& name, int32_t container, uint32_t imageCodec,
               bool withSound)
{
    MediaFormat f;
    f.container = container;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    if (imageCodec) {
        f.image.codec = imageCodec;
        f.image.width = 64;
        f.image.height = 8;
    }
    if (withSound) {
        f.audio.codec = audioPcm16;
        f.audio.channelCount = 2;
        f.audio.sampleRate = 48000;
    }
    auto stream = MediaStream::create();
    stream->setFormat(f);
    stream->setClipName(u16(name));
    stream->setClipPath(u16(folder));
    std::shared_ptr<FileWriter> writer;
    if (container == containerWav)
        FileWriterWav::create(f, writer);
    else
        FileWriter::create(f, writer);
    if (!writer || writer->setStream(stream) != 0)
        return false;
    const int frames = imageCodec ? 3 : 1;
    for (int i = 0; i < frames; ++i) {
        if (imageCodec) {
            MediaData d;
            d.format = f;
            d.flags = flagVideo;
            d.startTime = MediaTime(int64_t(i) * 1000, 25000);
            // Compressed codecs get bytes of no particular picture: the writers store them as they are.
            const uint32_t bytes = std::max(rowBytesForImageCodec(imageCodec, 64) * 8, 2048u);
            auto b = MallocBuffer::createBuffer(bytes);
            std::memset(b->data, 0x40 + i, bytes);
            d.setBuffer(b);
            writer->write(d);
        }
        if (withSound) {
            MediaData a;
            a.format = f;
            a.flags = flagAudio;
            a.startTime = MediaTime(i * 1920, 48000);
            a.duration = 1920;
            auto s = MallocBuffer::createBuffer(1920 * 4);
            std::memset(s->data, 0x11, 1920 * 4);
            a.setBuffer(s);
            writer->write(a);
        }
    }
    return writer->close() == 0;
}

int writeFirmwareSeed(const std::string& path)
{
    using namespace QMX::Firmware;
    const std::uint32_t id = 0x1EDB0001;
    std::vector<PackageRecord> records(2);
    for (size_t i = 0; i < records.size(); ++i) {
        PackageDescriptor d;
        d.deviceId = id;
        d.selector = 1;
        d.kind = std::uint8_t(i);
        PackageDescriptor other = d;
        other.deviceId = id + 1;
        other.length = 16;
        records[i].descriptors = {other, d};
        records[i].payload = syntheticBytes(200, std::uint32_t(i));
        records[i].compress = i == 0;
    }
    // The harness's prefix (selector and device id), then the records
    // without the digest it puts in front itself.
    std::vector<std::uint8_t> bytes = {1, 0x1E, 0xDB, 0x00, 0x01};
    const std::vector<std::uint8_t> package = writePackage(records);
    bytes.insert(bytes.end(), package.begin() + 32, package.end());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return f && std::fclose(f) == 0 && ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--firmware")
        return writeFirmwareSeed(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    registerFileFormats();
    const std::string folder = argv[1];
    struct Case {
        const char* name;
        int32_t container;
        uint32_t image;
        bool sound;
    } cases[] = {
        {"aviA", containerAvi, image2vuy, true},  {"aviB", containerAvi, imageV210, false},
        {"movA", containerMov, image2vuy, true},  {"movB", containerMov, imageBgra, false},
        {"mp4A", containerMp4, imageJpeg, true},  {"wavA", containerWav, imageNone, true},
        {"dpxA", containerDpx, imageR10b, false}, {"cinA", containerCineon, imageR10b, false},
        {"tgaA", containerTga, imageBgra, false},
    };
    int failed = 0;
    for (const auto& c : cases)
        if (!writeClip(folder, c.name, c.container, c.image, c.sound)) {
            std::fprintf(stderr, "%s: not written\n", c.name);
            ++failed;
        }
    return failed ? 1 : 0;
}

// libFuzzer entry for one of medialib's file readers, picked by the file
// suffix the target is built with (SD_FUZZ_SUFFIX: ".avi", ".mov", ".wav",
// ".aif", ".mxf"): the input is opened as such a file, and every read an
// opened file answers is taken with its times before, inside and far past
// the end. Refusal is fine; a crash, a hang or a read past a buffer is not.
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "files/AviParser.h"
#include "files/MxfReader.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"
#include "medialib/MetaData.h"

using namespace MediaLib;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    AVIParser::setLogSink([](const char*) {});
    Mxf::setLogSink([](const char*) {});
    loadDNxHDCodec();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzfile::write(std::string("caseA1") + SD_FUZZ_SUFFIX, data, size);
    std::shared_ptr<FileParser> p;
    FileParser::create(u16(path), p);
    auto store = MetaDataStore::create();
    if (p->open(store) != Errors::Success)
        return 0;
    const MediaFormat f = p->mediaFormat();
    std::shared_ptr<IBuffer> config;
    p->audioCodecConfig(config);
    p->videoCodecConfig(config);
    VideoDecoderSetup setup;
    p->videoDecoderSetup(setup);
    const int64_t rate = f.audio.sampleRate > 0 ? f.audio.sampleRate : 48000;
    for (int64_t i : {-1, 0, 1, 2, 3, 7, 11, 1000}) {
        ReadResult r;
        p->readVideo(MediaTime(i, 25), r, 0);
        p->readVideo(MediaTime(i * 4801, 120000), r, 0);
        p->readAudio(MediaTime(i * 1920, rate), r);
        p->readAudio(MediaTime(i * 1234567, 1), r);
    }
    ReadResult r;
    p->readVideo(MediaTime(INT64_MAX / 2, 1), r, 0);
    p->readAudio(MediaTime(INT64_MAX / 2, 3), r);
    MediaTime length;
    p->duration(length);
    std::vector<std::u16string> companions;
    p->companionFiles(companions);
    p->audioChannelMask();
    return 0;
}

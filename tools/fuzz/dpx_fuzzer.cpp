// libFuzzer entry for the DPX and Cineon frame reader: the input is the first
// frame of a one-frame sequence (DPX when its first byte is even, Cineon
// otherwise), opened as a clip opens it, its image range taken from the
// header bytes a clip hands in, and its frames read.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

using namespace MediaLib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool cineon = data[0] & 1;
    const int32_t container = cineon ? containerCineon : containerDpx;
    const std::string name = cineon ? "CaseC" : "CaseD";
    mkdir((fuzzfile::folder() + "/" + name).c_str(), 0700);
    fuzzfile::write(name + "/00000000." + (cineon ? "cin" : "dpx"), data + 1, size - 1);
    auto store = MetaDataStore::create();
    store->setInt64Text(MetaKeys::videoContainer, container);
    store->setClipName(u16(name));
    store->setClipPath(u16(fuzzfile::folder()));
    std::shared_ptr<FileParser> p;
    FileParser::create(store->sequenceFileName(0), p);
    MediaFormat hint;
    hint.container = container;
    hint.frameDuration = 1;
    hint.frameDurationScale = 25;
    p->setFormat(hint);
    p->open(store);
    // The header as a clip hands it in: the file's first bytes, at least 8 KB.
    std::vector<std::uint8_t> head(data + 1, data + size);
    head.resize(std::max<std::size_t>(head.size(), 8192));
    int offset = 0, length = 0;
    p->imageDataRange(head.data(), offset, length);
    if (p->status() != 0)
        return 0;
    for (int64_t i : {-1, 0, 1, 5}) {
        ReadResult r;
        p->readVideo(MediaTime(i, 25), r, 0);
        p->readAudio(MediaTime(i, 48000), r);
    }
    ReadResult r;
    p->readVideo(MediaTime(INT64_MAX, 1), r, 0);
    MediaTime d;
    p->duration(d);
    std::vector<std::u16string> companions;
    p->companionFiles(companions);
    return 0;
}

#pragma once
// One frame sequence (DPX or Cineon) opened as a clip opens it, its image
// range taken from the header bytes a clip hands in, its frames read at times
// before, inside and far past its end. Shared by the readers' mutation run
// and the DPX libFuzzer harness.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

namespace fuzz {

inline void exerciseSequence(const std::string& folder, const std::string& name, int32_t container)
{
    using namespace MediaLib;
    auto store = MetaDataStore::create();
    store->setInt64Text(MetaKeys::videoContainer, container);
    store->setClipName(u16(name));
    store->setClipPath(u16(folder));
    std::shared_ptr<FileParser> p;
    FileParser::create(store->sequenceFileName(0), p);
    MediaFormat hint;
    hint.container = container;
    hint.frameDuration = 1;
    hint.frameDurationScale = 25;
    p->setFormat(hint);
    p->open(store);
    // The first bytes of the frame file, as a clip hands them in (the generic header at least).
    std::vector<uint8_t> head =
        readAll(folder + "/" + name + "/00000000." + (container == containerDpx ? "dpx" : "cin"));
    head.resize(std::max<size_t>(head.size(), 8192));
    int offset = 0, size = 0;
    p->imageDataRange(head.data(), offset, size);
    if (p->status() != 0)
        return;
    for (int i = -1; i < 6; ++i) {
        ReadResult r;
        p->readVideo(MediaTime(i, 25), r, 0);
        p->readVideo(MediaTime(int64_t(i) * 98765432101ll, 7), r, 0);
        p->readAudio(MediaTime(i, 48000), r);
    }
    ReadResult r;
    p->readVideo(MediaTime(INT64_MAX, 1), r, 0);
    MediaTime length;
    p->duration(length);
    std::vector<std::u16string> companions;
    p->companionFiles(companions);
}

} // namespace fuzz

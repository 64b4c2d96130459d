// libFuzzer entry for the edit decision list importer: the input is a list
// file, imported at one of the rates a timeline has (picked by its first
// byte) with drop-frame on or off, and written back out.
#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "medialib/MetaData.h"
#include "medialib/TimeLine.h"

using namespace MediaLib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const int rates[][2] = {{1000, 25000}, {1001, 30000}, {1001, 60000}, {1000, 50000},
                                   {1000, 24000}, {1001, 24000}, {0, 25000},    {1000, 0}};
    const std::uint8_t pick = data[0];
    const std::string list = fuzzfile::write("case.edl", data + 1, size - 1);
    MediaFormat f;
    f.frameDuration = rates[pick % 8][0];
    f.frameDurationScale = rates[pick % 8][1];
    f.image.codec = image2vuy;
    f.image.width = 64;
    f.image.height = 8;
    auto timeline = TimeLine::create(f);
    std::uint8_t drop = 0;
    timeline->importEdl(u16(list), (pick & 8) != 0, drop);
    timeline->exportEdl(u16(fuzzfile::folder() + "/out.edl"), 0);
    return 0;
}

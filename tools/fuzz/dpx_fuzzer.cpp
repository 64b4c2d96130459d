// libFuzzer entry for the DPX and Cineon frame reader: the input is the first
// frame of a one-frame sequence (DPX when its first byte is even, Cineon
// otherwise), opened and read as the readers' mutation run does.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "medialib/FileFormats.h"
#include "sequence_exercise.h"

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
    fuzz::exerciseSequence(fuzzfile::folder(), name, container);
    return 0;
}

// libFuzzer entry for Lumivane's error profile files, which the program reads
// at start for the profile named in its stored settings: the input is one
// profile's file. A profile that loads is written as its file's text, which
// must load again to the same profile; the folder's list must take the file
// or name its problem.
//
// SD_FUZZ_ERROR_PROFILE_SEEDS=<folder>: write the built-in profile's file
// there as the seed and exit.
#include "ErrorProfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FuzzFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The profiles' folder lies under the data home: one private to the run.
    setenv("XDG_DATA_HOME", fuzzfile::folder().c_str(), 1);
    ErrorProfile::createProfileDirectory();
    if (const char* seeds = std::getenv("SD_FUZZ_ERROR_PROFILE_SEEDS")) {
        mkdir(seeds, 0755);
        const std::string text = ErrorProfile::fileText(ErrorProfile::makeBuiltIn());
        std::FILE* f = std::fopen((std::string(seeds) + "/built-in.ini").c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
            std::abort();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = ErrorProfile::getProfileDirectory();
    const std::string path = folder + "/Fuzzed.ini";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();

    ErrorProfile profile = ErrorProfile::makeBuiltIn();
    std::string reason;
    if (ErrorProfile::loadProfile("Fuzzed", profile, &reason)) {
        const std::string text = ErrorProfile::fileText(profile);
        f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
            std::abort();
        ErrorProfile again = ErrorProfile::makeBuiltIn();
        if (!ErrorProfile::loadProfile("Fuzzed", again, &reason) || !(again == profile))
            std::abort(); // our own text of a profile must read back as that profile
    }
    std::vector<ProfileFileProblem> problems;
    ErrorProfile::getProfileList(&problems);
    return 0;
}

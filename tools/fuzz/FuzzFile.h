#pragma once
// The readers take a path, not bytes: each input is written to one file of a
// folder private to the process (in memory where /dev/shm is writable).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzfile {

inline const std::string& folder()
{
    static const std::string dir = [] {
        std::string d = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/sd-fuzz.XXXXXX";
        if (!mkdtemp(&d[0]))
            std::abort();
        return d;
    }();
    return dir;
}

// Writes the input to `name` inside the folder and gives its path.
inline std::string write(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
    return path;
}

} // namespace fuzzfile

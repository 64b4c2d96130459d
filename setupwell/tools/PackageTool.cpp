// Writes firmware packages of synthetic firmware for the simulated devices:
//   setupwell_package --demo <folder>            every product's package
//   setupwell_package --demo-product <pid> <file>
// Never real firmware: the payloads are generated filler.
#include "update/FirmwarePackage.h"
#include "update/PackageWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace QMX::Firmware;

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--demo") == 0) {
        for (std::uint16_t pid : {0xBD48, 0xBD4A, 0xBD50, 0xBD52, 0xBD57, 0xBD5C, 0xBD6E, 0xBD81, 0xBD87, 0xBDA0}) {
            const std::string path = std::string(argv[2]) + "/" + firmwareFileName(pid);
            if (!writePackageFile(path, demoPackage(pid))) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--demo-product") == 0) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(argv[2], &end, 0);
        if (!end || *end || pid > 0xFFFF || demoPackage(std::uint16_t(pid)).empty()) {
            std::fprintf(stderr, "unknown product %s\n", argv[2]);
            return 1;
        }
        if (!writePackageFile(argv[3], demoPackage(std::uint16_t(pid)))) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s --demo <folder> | --demo-product <product id> <file>\n", argv[0]);
    return 2;
}

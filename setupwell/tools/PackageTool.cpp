// Writes firmware packages of synthetic firmware for the simulated devices:
//   setupwell_package --demo <folder>            every product's package
//   setupwell_package --demo-product <pid> <file>
//   setupwell_package --sections <pid> <file> <kind>:<target>:<address>:<size>...
//                                                one record per section, in order
// Never real firmware: the payloads are generated filler.
#include "update/FirmwarePackage.h"
#include "update/PackageWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace QMX::Firmware;

namespace {

// A number in C notation (decimal, 0x hex) no larger than `max`.
bool readNumber(const char* text, unsigned long long max, unsigned long long* out)
{
    // With base 0 the prefix picks the radix: "0x10" reads as 16, "10" as ten and "010", because
    // of its leading zero, as 8.
    char* end = nullptr;
    *out = std::strtoull(text, &end, 0);
    // An end still at the start means no digits were found, and an end short of the terminator
    // means trailing characters, as in "12k". A number too large for the type comes back as its
    // maximum, which the comparison with the limit then refuses.
    return end != text && end && *end == '\0' && *out <= max;
}

// "kind:target:address:size" as one record of synthetic bytes for `pid`.
bool readSection(std::uint16_t pid, const char* text, PackageRecord* out)
{
    // The limits stand in the order of the text's fields: a byte each for kind and target, 32 bits
    // for the address, then the size. They are what makes the narrowing casts further down
    // lossless.
    const unsigned long long max[4] = {0xFF, 0xFF, 0xFFFFFFFFull, kMaxSectionSize};
    unsigned long long field[4] = {};
    std::string rest = text;
    for (int i = 0; i < 4; ++i) {
        // The last field looks for no colon and takes all the remaining text, so in
        // "1:2:0x100:64:5" it becomes "64:5" and readNumber refuses it. A missing colon earlier on
        // ends the parse at once.
        const std::size_t colon = i < 3 ? rest.find(':') : std::string::npos;
        if (i < 3 && colon == std::string::npos)
            return false;
        const std::string part = rest.substr(0, colon);
        // Zero passes the upper limit, so an empty section has to be refused separately; for the
        // other fields zero is valid.
        if (!readNumber(part.c_str(), max[i], &field[i]) || (i == 3 && field[i] == 0))
            return false;
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    PackageDescriptor d;
    d.kind = std::uint8_t(field[0]);
    d.target = std::uint8_t(field[1]);
    d.address = std::uint32_t(field[2]);
    d.deviceId = packageDeviceId(pid);
    out->descriptors = {d};
    // The second argument depends only on kind and target, which makes it repeatable: kind 1 with
    // target 2 gives 9. It is not unique, as 0:7 and 1:0 both give 7.
    out->payload = syntheticBytes(std::size_t(field[3]), std::uint32_t(field[0] * 7 + field[1]));
    out->compress = true;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A mode is taken only when both its name and its argument count fit; everything else drops
    // through to the usage text and exit status 2.
    if (argc == 3 && std::strcmp(argv[1], "--demo") == 0) {
        for (std::uint16_t pid : {0xBD48, 0xBD4A, 0xBD50, 0xBD52, 0xBD57, 0xBD5C, 0xBD6E, 0xBD81, 0xBD87, 0xBDA0}) {
            const std::string path = std::string(argv[2]) + "/" + firmwareFileName(pid);
            // The first failure ends the run, and packages written before it stay in the folder.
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
        // The range test has to come before the cast: 0x1BD48 cut to 16 bits would turn into
        // 0xBD48 and select a different product.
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
    if (argc >= 5 && std::strcmp(argv[1], "--sections") == 0) {
        unsigned long long pid = 0;
        if (!readNumber(argv[2], 0xFFFF, &pid)) {
            std::fprintf(stderr, "not a product id: %s\n", argv[2]);
            return 2;
        }
        // The argument count checked above guarantees at least one record, and argv[4] fills
        // records[0]. Every section is parsed before the file is written, so a malformed one
        // returns 2 without touching the file.
        std::vector<PackageRecord> records(std::size_t(argc - 4));
        for (int i = 4; i < argc; ++i) {
            if (!readSection(std::uint16_t(pid), argv[i], &records[std::size_t(i - 4)])) {
                std::fprintf(stderr, "not kind:target:address:size (size 1..%u): %s\n", unsigned(kMaxSectionSize),
                             argv[i]);
                return 2;
            }
        }
        if (!writePackageFile(argv[3], records)) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s --demo <folder> | --demo-product <product id> <file> |\n"
                 "       --sections <product id> <file> <kind>:<target>:<address>:<size>...\n",
                 argv[0]);
    return 2;
}

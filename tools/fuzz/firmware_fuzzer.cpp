// libFuzzer entry for firmware packages. The input's first five bytes pick a
// device (selector and id); the rest are the records, checked once as they
// stand (the digest fails: is the file cut short?) and once sealed with the
// right digest, so the record walk and the payloads' inflation are reached.
#include <cstdint>
#include <vector>

#include "update/FirmwarePackage.h"
#include "update/PackageWriter.h"

using namespace QMX::Firmware;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint16_t selector = data[0] % 4;
    const std::uint32_t deviceId =
        std::uint32_t(data[1]) << 24 | std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 8 | data[4];
    const std::vector<std::uint8_t> records(data + 5, data + size);
    {
        FirmwarePackage raw;
        raw.loadBytes(records);
        (void)raw.cutShort();
    }
    FirmwarePackage package;
    if (package.loadBytes(sealPackage(records)) != PackageOk)
        return 0;
    SectionList sections;
    for (std::uint16_t s : {selector, std::uint16_t(0), std::uint16_t(1), std::uint16_t(2)}) {
        package.findSections(s, deviceId, &sections);
        for (const auto& section : sections) {
            const std::uint8_t* bytes = section->data();
            const std::uint32_t n = section->size();
            volatile std::uint8_t sink = 0;
            if (bytes && n)
                sink = bytes[0] ^ bytes[n - 1];
            (void)sink;
        }
    }
    return 0;
}

// libFuzzer entry for the TGA decoder: any input may be refused, none may be
// read past its end, and an accepted one holds every pixel it promises.
#include "TgaImage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TgaImage image;
    if (!image.load(data, size))
        return 0;
    const std::size_t bytesPerPixel = image.hasAlpha() ? 4 : 3;
    if (size < 18 + std::size_t(data[0]) + std::size_t(image.width()) * image.height() * bytesPerPixel)
        std::abort();
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < std::size_t(image.width()) * image.height(); ++i)
        sum += image.pixels()[i];
    return sum == 0x12345678 ? 0 : 0;
}

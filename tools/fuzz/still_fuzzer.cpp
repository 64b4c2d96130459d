// libFuzzer entry for the still picture loader: the input's first byte picks
// the suffix the file is given (TGA is read by our own decoder, the others by
// the toolkit's image readers), the rest is the file; a loaded picture is
// scaled as a still for the switcher is.
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <string>

#include "FuzzFile.h"
#include "StillPixelBuffer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The image format plugins are found through the application.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const suffixes[] = {"tga", "png", "jpg", "bmp", "gif", "tif", "xbm"};
    constexpr std::size_t kSuffixes = sizeof suffixes / sizeof suffixes[0];
    const std::string path = fuzzfile::write(std::string("still.") + suffixes[data[0] % kSuffixes], data + 1, size - 1);
    StillPixelBuffer still;
    if (still.loadFile(QString::fromStdString(path)))
        still.scaleTo(96, 54);
    return 0;
}

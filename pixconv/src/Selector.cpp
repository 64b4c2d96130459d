// The selection table, the shares between pairs, the lookup in front of the
// selector, and the format names and row measures.
#include "pixconv/ExactConvert.h"
#include "pixconv/PixelConvert.h"

#include "ExactCommon.h"
#include "fast/FastKernels.h"

#include <cstring>
#include <string>

namespace pixconv {

const PixelFormatCode kAllPixelFormats[17] = {
    kFormatArgb32, kFormatBgra, kFormatRgba, kFormatBgrx, kFormatRgb3, kFormat2vuy,
    kFormatV210,   kFormatAy10, kFormatr210, kFormatR210, kFormatR10b, kFormatR10l,
    kFormatR10B,   kFormatR10L, kFormatR10A, kFormatR12B, kFormatR12L};

namespace {

// Destinations in table order; 'BGRX' is never a destination.
constexpr PixelFormatCode kDestinations[16] = {
    kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3, kFormat2vuy, kFormatV210,
    kFormatAy10,   kFormatr210, kFormatR210, kFormatR10b, kFormatR10l, kFormatR10B,
    kFormatR10L,   kFormatR10A, kFormatR12B, kFormatR12L};

// Rows are the sources of kAllPixelFormats, columns kDestinations:
// x = one routine for any flag, M = Rec.601 (0) and Rec.709 (1), - = none.
constexpr const char* kOffers[17] = {
    // 32 BGRA RGBA RGB3 2vuy v210 ay10 r210 R210 R10b R10l R10B R10L R10A R12B R12L
    "-xx-MM-xxxxxxx--",  // 32
    "x-x-MMMxxxxxxxxx",  // BGRA
    "xx-xMM-xxxxxxx--",  // RGBA
    "------M---------",  // BGRX
    "xxx-MM-xxxxxxx--",  // RGB3
    "MMMM-xxMMMMMMM--",  // 2vuy
    "MMMMx--MMMMMMM--",  // v210
    "-M--------------",  // ay10
    "xxxxMM--xxxxxx--",  // r210
    "xxxxMM-x-xxxxx--",  // R210
    "xxxxMM-xx-xxxx--",  // R10b
    "xxxxMM-xxx-xxx--",  // R10l
    "xxxxMM-xxxx-xx--",  // R10B
    "xxxxMM-xxxxx-x--",  // R10L
    "xxxxMM-xxxx-xx--",  // R10A: read as 'R10B', so 'R10A' to 'R10B' is not offered
    "xx--MM----------",  // R12B
    "xx--MM----------",  // R12L
};

int sourceIndex(PixelFormatCode code)
{
    for (int i = 0; i < 17; ++i)
        if (kAllPixelFormats[i] == code)
            return i;
    return -1;
}
int destinationIndex(PixelFormatCode code)
{
    for (int i = 0; i < 16; ++i)
        if (kDestinations[i] == code)
            return i;
    return -1;
}

// The pair whose routine serves (src, dst). A same-range repack between two
// layouts serves both the video-range and the full-range pair, and an 'R10A'
// source is read exactly as 'R10B'. 12-bit sources get a 'BGRA' routine of
// their own that writes B, G, R, 255 (not the ARGB routine, whose bytes
// would come out rotated).
void canonicalPair(PixelFormatCode& src, PixelFormatCode& dst)
{
    if (src == kFormatBgra && dst == kFormatArgb32) {
        src = kFormatArgb32, dst = kFormatBgra;
        return;
    }
    if (src == kFormatR10A) {
        src = kFormatR10B;
        return;
    }
    struct Share {
        PixelFormatCode src, dst, toSrc, toDst;
    };
    static constexpr Share kShares[] = {
        {kFormatR10b, kFormatR10l, kFormatR10B, kFormatR10L},
        {kFormatR10l, kFormatR10b, kFormatR10L, kFormatR10B},
        {kFormatR10b, kFormatr210, kFormatR10B, kFormatR210},
        {kFormatr210, kFormatR10b, kFormatR210, kFormatR10B},
        {kFormatr210, kFormatR10l, kFormatR210, kFormatR10L},
        {kFormatR10L, kFormatR210, kFormatR10l, kFormatr210},
    };
    for (const Share& s : kShares)
        if (s.src == src && s.dst == dst) {
            src = s.toSrc, dst = s.toDst;
            return;
        }
}

// Offer and canonical routine identity of a triple; false when null.
bool resolve(PixelFormatCode& src, PixelFormatCode& dst, std::int32_t flag, int& matrix,
             bool& matrixDependent)
{
    const PairOffer offer = pixelPairOffer(src, dst);
    if (offer == PairOffer::None)
        return false;
    matrixDependent = offer == PairOffer::MatrixDependent;
    if (matrixDependent && flag != kMatrixRec601 && flag != kMatrixRec709)
        return false;
    matrix = matrixDependent ? flag : 0;
    canonicalPair(src, dst);
    return true;
}

const char* routineTag(PixelFormatCode code)
{
    switch (code) {
    case kFormatArgb32: return "Argb";
    case kFormatBgra: return "Bgra";
    case kFormatRgba: return "Rgba";
    case kFormatBgrx: return "Bgrx";
    case kFormatRgb3: return "Rgb3";
    case kFormat2vuy: return "2vuy";
    case kFormatV210: return "V210";
    case kFormatAy10: return "Ay10";
    default: return pixelFormatName(code);
    }
}

}  // namespace

PairOffer pixelPairOffer(PixelFormatCode source, PixelFormatCode destination)
{
    const int s = sourceIndex(source), d = destinationIndex(destination);
    if (s < 0 || d < 0)
        return PairOffer::None;
    switch (kOffers[s][d]) {
    case 'x': return PairOffer::AnyMatrix;
    case 'M': return PairOffer::MatrixDependent;
    default: return PairOffer::None;
    }
}

PixelConvertFn exactPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                   std::int32_t matrixFlag)
{
    int matrix = 0;
    bool dependent = false;
    if (!resolve(source, destination, matrixFlag, matrix, dependent))
        return nullptr;
    using Family = PixelConvertFn (*)(PixelFormatCode, PixelFormatCode, int);
    static constexpr Family kFamilies[] = {detail::exactYuvToRgb, detail::exactRgbToYuv,
                                           detail::exactRgbToRgb, detail::exactYuvRepack,
                                           detail::exactRgb12};
    for (Family family : kFamilies)
        if (PixelConvertFn fn = family(source, destination, matrix))
            return fn;
    return nullptr;
}

PixelConvertFn selectPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                    std::int32_t matrixFlag)
{
    int matrix = 0;
    bool dependent = false;
    if (!resolve(source, destination, matrixFlag, matrix, dependent))
        return nullptr;
    // A fast kernel, where one exists, gives the same bytes as the exact routine.
    static const detail::SimdLevel level = detail::bestSimdLevel();
    if (PixelConvertFn fn = fastPixelConverter(source, destination, matrixFlag, level))
        return fn;
    return exactPixelConverter(source, destination, matrixFlag);
}

PixelConvertFn fastPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                  std::int32_t matrixFlag, detail::SimdLevel level)
{
    int matrix = 0;
    bool dependent = false;
    if (!resolve(source, destination, matrixFlag, matrix, dependent))
        return nullptr;
    if (PixelConvertFn fn = detail::frameRateKernel(source, destination, matrix, level))
        return fn;
    return detail::remainingKernel(source, destination, matrix, level);
}

PixelConvertFn findPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                  std::int32_t matrixFlag)
{
    struct Entry {
        std::int32_t flag;
        PixelFormatCode source, destination;
        PixelConvertFn routine;
    };
    // Filled once from the selector, so the table can never answer differently.
    static const Entry kTable[6] = {
        {0, kFormatAy10, kFormatBgra, selectPixelConverter(kFormatAy10, kFormatBgra, 0)},
        {1, kFormatAy10, kFormatBgra, selectPixelConverter(kFormatAy10, kFormatBgra, 1)},
        {0, kFormatBgra, kFormatAy10, selectPixelConverter(kFormatBgra, kFormatAy10, 0)},
        {1, kFormatBgra, kFormatAy10, selectPixelConverter(kFormatBgra, kFormatAy10, 1)},
        {0, kFormatBgrx, kFormatAy10, selectPixelConverter(kFormatBgrx, kFormatAy10, 0)},
        {1, kFormatBgrx, kFormatAy10, selectPixelConverter(kFormatBgrx, kFormatAy10, 1)},
    };
    for (const Entry& e : kTable)
        if (e.flag == matrixFlag && e.source == source && e.destination == destination)
            return e.routine;
    return selectPixelConverter(source, destination, matrixFlag);
}

std::string pixelConverterName(PixelFormatCode source, PixelFormatCode destination,
                               std::int32_t matrixFlag)
{
    int matrix = 0;
    bool dependent = false;
    if (!resolve(source, destination, matrixFlag, matrix, dependent))
        return {};
    std::string name = std::string("convert") + routineTag(source) + "To" + routineTag(destination);
    if (dependent)
        name += matrix == 1 ? "Rec709" : "Rec601";
    return name;
}

const char* pixelFormatName(PixelFormatCode code)
{
    switch (code) {
    case kFormatArgb32: return "32";
    case kFormatBgra: return "BGRA";
    case kFormatRgba: return "RGBA";
    case kFormatBgrx: return "BGRX";
    case kFormatRgb3: return "RGB3";
    case kFormat2vuy: return "2vuy";
    case kFormatV210: return "v210";
    case kFormatAy10: return "ay10";
    case kFormatr210: return "r210";
    case kFormatR210: return "R210";
    case kFormatR10b: return "R10b";
    case kFormatR10l: return "R10l";
    case kFormatR10B: return "R10B";
    case kFormatR10L: return "R10L";
    case kFormatR10A: return "R10A";
    case kFormatR12B: return "R12B";
    case kFormatR12L: return "R12L";
    default: return nullptr;
    }
}

PixelFormatCode pixelFormatFromName(const char* name)
{
    if (!name)
        return 0;
    for (PixelFormatCode code : kAllPixelFormats)
        if (std::strcmp(pixelFormatName(code), name) == 0)
            return code;
    return 0;
}

std::uint64_t packedRowBytes(PixelFormatCode code, std::uint32_t width)
{
    const std::uint64_t w = width;
    switch (code) {
    case kFormatRgb3: return 3 * w;
    case kFormat2vuy: return 4 * detail::ceilDiv(w, 2);
    case kFormatV210: return 16 * detail::ceilDiv(w, 6);
    case kFormatR12B:
    case kFormatR12L: return 36 * detail::ceilDiv(w, 8);
    default: return pixelFormatName(code) ? 4 * w : 0;
    }
}

std::uint64_t destinationBytesWritten(PixelFormatCode destination, std::uint32_t width)
{
    if (destination == kFormatAy10)
        return 16 * detail::ceilDiv(width, 4);
    return packedRowBytes(destination, width);
}

std::uint64_t sourceBytesRead(PixelFormatCode source, std::uint32_t width)
{
    if (source == kFormat2vuy)
        return 2 * std::uint64_t(width);
    return packedRowBytes(source, width);
}

}  // namespace pixconv

// Library start, the feature word and the registration of the file formats.
#include "medialib/Library.h"

#include "medialib/Codecs.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"

#include <exempi/xmp.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace MediaLib {

namespace {
std::atomic<uint32_t> g_features{0};
} // namespace

void initialize(AllocateFunction allocate, ReleaseFunction release)
{
    // The writers, readers and codecs of the file formats: recording asks
    // FileWriter::create for its container, which knows only what is registered.
    registerFileFormats();
    // The outside codecs: the DNxHD codec library, then the movie platform.
    loadDNxHDCodec();
    startQuickTime();
    // The metadata toolkit; its failure leaves the start by an exception.
    if (!xmp_init()) throw std::runtime_error("the XMP toolkit did not start");
    setBufferAllocator(allocate, release);
}

bool hasFeature(uint32_t mask)
{
    uint32_t features = g_features.load();
    // Movies can be recorded exactly while both movie writers are registered.
    if (FileWriter::hasWriter(containerMov) && FileWriter::hasWriter(containerMp4)) features |= featureMovieFiles;
    return (features & mask) != 0;
}

void registerFileFormats()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerFileWriters();
        registerCodecFactory(&createConversionNodeFactory);
    });
}

} // namespace MediaLib

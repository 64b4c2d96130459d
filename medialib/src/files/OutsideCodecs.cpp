// The outside codecs as the file readers and writers see them: the DNxHD
// library's presence (noted by its loader) and the movie platform's codec types.
#include "medialib/OutsideCodecs.h"

#include <atomic>

#include "codeckit/quicktime.h"
#include "medialib/FourCC.h"

namespace MediaLib {

namespace {
std::atomic<bool> g_dnxhdLoaded{false};
} // namespace

// Declared with the codec modules: the DNxHD loader notes each load and unload here.
void noteDNxHDCodecLoaded(bool loaded) { g_dnxhdLoaded.store(loaded); }

bool isDNxHDCodecLoaded() { return g_dnxhdLoaded.load(); }

bool isQuickTimeStarted() { return codeckit::qt::isInitialized(); }

uint32_t imageCodecToFourCC(const MediaFormat& format)
{
    switch (format.image.codec) {
    case image2vuy: return fourCC("2vuy");
    case imageV210: return fourCC("v210");
    case imageJpeg: return fourCC("jpeg");
    case imageProRes422: return fourCC("apcn");
    case imageProRes422HQ: return fourCC("apch");
    case imageProRes422LT: return fourCC("apcs");
    case imageProRes4444: return fourCC("ap4h");
    case imageProRes422Proxy: return fourCC("apco");
    case imageDv: break;
    default: return 0;
    }
    const int64_t rate = format.frameDuration > 0 ? format.frameDurationScale / format.frameDuration : 0;
    switch (format.image.height) {
    case 480:
    case 486: return fourCC("dv5n");
    case 576: return fourCC("dv5p");
    case 720: return rate <= 25 ? fourCC("dvhq") : fourCC("dvhp");
    case 1080:
        if (format.image.isInterlaced()) return rate <= 25 ? fourCC("dvh5") : fourCC("dvh6");
        if (rate == 25) return fourCC("dvh2");
        return rate > 25 ? fourCC("dvh3") : fourCC("dvh6");
    default: return 0;
    }
}

} // namespace MediaLib

// The process-wide started flag of the high-quality rescaler, the aspect fit
// and the bicubic rescale of 32-bit buffers into the fitted rectangle.
#include "ImageScaling.h"

#include "util/BicubicScaler.h"

#include <atomic>

namespace {

std::atomic<bool> s_started{false};

} // namespace

void startGdiplus() { s_started = true; }
void stopGdiplus() { s_started = false; }
bool isGdiplusStarted() { return s_started; }

FittedRect aspectFit(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const QMX::Util::FitRect r =
        QMX::Util::fitCentred(float(srcWidth), float(srcHeight), float(dstWidth), float(dstHeight));
    return {r.x, r.y, r.width, r.height};
}

bool rescaleArgbHighQuality(const std::uint32_t* src, int srcWidth, int srcHeight, bool hasAlpha,
                            std::uint32_t* dst, int dstWidth, int dstHeight)
{
    if (!s_started)
        return false;
    // The words are B, G, R, A bytes in memory; without alpha the fourth byte
    // inside the rectangle is written as 255.
    return QMX::Util::scaleBicubicFit(reinterpret_cast<const std::uint8_t*>(src), srcWidth, srcHeight,
                                      reinterpret_cast<std::uint8_t*>(dst), dstWidth, dstHeight,
                                      hasAlpha ? QMX::Util::AlphaLane::Scaled : QMX::Util::AlphaLane::Opaque);
}

// libFuzzer entry for timecode text and words: the input's first byte picks
// the rate code, the rest is read as timecode text, as a BCD word and as a
// frame count, each converted to every other rate and back to text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "util/TimeCode.h"

using namespace QMX::Util;

namespace {
// Every rate code, and a few that are none.
const int kCodes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 49, 50, 51, 52, 255};
constexpr std::size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int code = kCodes[data[0] % kCodeCount];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::uint32_t word = 0;
    std::int64_t frames = 0;
    std::memcpy(&word, data + 1, std::min<std::size_t>(size - 1, 4));
    std::memcpy(&frames, data + 1, std::min<std::size_t>(size - 1, 8));
    CTimeCode parsed;
    CTimeCode::fromText(code, text, parsed);
    const CTimeCode candidates[] = {parsed, CTimeCode(code, text), CTimeCode(code, word), CTimeCode(code, frames, 0)};
    for (const auto& tc : candidates) {
        (void)tc.toString(false);
        (void)tc.toString(true);
        (void)tc.isZero();
        for (int other : kCodes) {
            (void)tc.toFrames(other, false);
            CTimeCode converted(other, tc, true, true);
            (void)converted.toString();
        }
    }
    // Counts as its callers pass them: within a few days of labels (a frame
    // count from a file is wrapped at one day before it is converted).
    (void)timecodeConvertFrames(frames % (4 * 86400 * 60), code, kCodes[(word >> 8) % kCodeCount], (word & 64) != 0);
    (void)timecodeFramesPerDay(code);
    return 0;
}

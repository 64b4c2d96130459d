// Timecodes: drop-frame counting, text and BCD forms, and their rate codes.
#include "util/TimeCode.h"

#include <cmath>
#include <cstdio>
#include <tuple>

namespace QMX {
namespace Util {

namespace {

struct RateRow {
    int code;
    int frameDuration;
    int timeScale;
};

// A drop-frame code has the same fraction as its plain twin, so a rate worked out from a row
// cannot tell the two apart. The drop-frame flag has to travel beside it.
constexpr RateRow kRates[] = {
    {kRate23_976, 1001, 24000},    {kRate24, 1000, 24000},        {kRate25, 1000, 25000},    {kRate29_97, 1001, 30000},
    {kRate30, 1000, 30000},        {kRate50, 1000, 50000},        {kRate59_94, 1001, 60000}, {kRate60, 1000, 60000},
    {kRate29_97Drop, 1001, 30000}, {kRate59_94Drop, 1001, 60000},
};

const RateRow* findRate(int code)
{
    for (const RateRow& row : kRates)
        if (row.code == code)
            return &row;
    return nullptr;
}

double exactRate(int code)
{
    const RateRow* row = findRate(code);
    return row ? double(row->timeScale) / double(row->frameDuration) : 0.0;
}

// Frame numbers skipped per minute under drop-frame counting.
int droppedPerMinute(int code) { return timecodeRateCeilFps(code) / 15; }

// The % operator takes the sign of n, so a negative remainder is lifted by m: -1 in a day of
// 2160000 frames gives 2159999. m must be positive.
std::int64_t positiveModulo(std::int64_t n, std::int64_t m)
{
    std::int64_t r = n % m;
    return r < 0 ? r + m : r;
}

std::uint8_t bcdByteToValue(std::uint32_t byte) { return std::uint8_t(((byte >> 4) & 0xF) * 10 + (byte & 0xF)); }

// Tens go in the high four bits and units in the low four, so 59 becomes 0x59. A value of 100 or
// more has no two-digit form and gives 0.
std::uint32_t valueToBcdByte(std::uint8_t value)
{
    if (value >= 100)
        return 0;
    return std::uint32_t(value / 10) << 4 | std::uint32_t(value % 10);
}

} // namespace

void timecodeRateFraction(int code, int& frameDuration, int& timeScale)
{
    const RateRow* row = findRate(code);
    frameDuration = row ? row->frameDuration : 0;
    timeScale = row ? row->timeScale : 0;
}

int timecodeRateCeilFps(int code)
{
    const RateRow* row = findRate(code);
    if (!row)
        return 0;
    // Integer division rounded up: 30000 over 1001 gives 31000 / 1001 = 30, while 30000 over 1000
    // gives 30999 / 1000, also 30.
    return (row->timeScale + row->frameDuration - 1) / row->frameDuration;
}

bool timecodeRateIsDropFrame(int code) { return code >= 50; }

// Each named rate has an open window of 0.01 either side. The windows do not overlap, so the order
// of the tests does not matter, and a value in a gap, such as 23.988, is unknown. dropFrame counts
// only at 29.97 and 59.94 and is ignored elsewhere.
int timecodeRateFromFps(double fps, bool dropFrame)
{
    if (fps > 23.966 && fps < 23.986)
        return kRate23_976;
    if (fps > 23.99 && fps < 24.01)
        return kRate24;
    if (fps > 24.99 && fps < 25.01)
        return kRate25;
    if (fps > 29.96 && fps < 29.98)
        return dropFrame ? kRate29_97Drop : kRate29_97;
    if (fps > 29.99 && fps < 30.01)
        return kRate30;
    if (fps > 49.99 && fps < 50.01)
        return kRate50;
    if (fps > 59.93 && fps < 59.95)
        return dropFrame ? kRate59_94Drop : kRate59_94;
    if (fps > 59.99 && fps < 60.01)
        return kRate60;
    return kRateUnknown;
}

std::string timecodeTextAtFps(std::int64_t frames, int framesPerSecond)
{
    if (framesPerSecond <= 0 || frames < 0)
        return {};
    const std::int64_t perHour = std::int64_t(framesPerSecond) * 3600;
    // Whole days are removed first, which keeps the hours at two digits. At 48 frames a second,
    // 172849 frames are one hour (172800) and 49 frames, written 01:00:01:01.
    const std::int64_t inDay = frames % (24 * perHour);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", int(inDay / perHour),
                  int(inDay % perHour / (60 * framesPerSecond)), int(inDay % (60 * framesPerSecond) / framesPerSecond),
                  int(inDay % framesPerSecond));
    return text;
}

int timecodeRateWithDropFlag(int code, bool dropFrame)
{
    if (!findRate(code))
        return kRateUnknown;
    // Going through the rate itself finds the twin code: 29.97 drop with dropFrame false gives
    // plain 29.97, and 25 stays 25 whatever the flag.
    return timecodeRateFromFps(exactRate(code), dropFrame);
}

int timecodeBaseRate(int code)
{
    const double rate = exactRate(code);
    // An unknown code has rate 0.0 and so comes back unchanged here as well.
    if (rate < 31.0)
        return code;
    return timecodeRateFromFps(rate / 2.0, timecodeRateIsDropFrame(code));
}

std::int64_t timecodeFramesPerDay(int code)
{
    const std::int64_t fps = timecodeRateCeilFps(code);
    // Labels are skipped in 1296 minutes of a day: 1440 less the 144 whose number divides by ten.
    // At 29.97 that is 2592000 - 2 * 1296 = 2589408.
    if (timecodeRateIsDropFrame(code))
        return fps * 86400 - std::int64_t(droppedPerMinute(code)) * 1296;
    return fps * 86400;
}

// Conversion uses the rounded-up rates, not the exact ones, so a count passes unchanged between
// 29.97 and 30. Unequal codes with an unknown one among them give 0.
std::int64_t timecodeConvertFrames(std::int64_t n, int fromCode, int toCode, bool roundUp)
{
    if (fromCode == toCode)
        return n;
    const int f1 = timecodeRateCeilFps(fromCode);
    const int f2 = timecodeRateCeilFps(toCode);
    if (f1 == 0 || f2 == 0)
        return 0;
    if (f2 % f1 == 0)
        return n * (f2 / f1);
    // Among the known codes the ratio here is 2 (50 to 25, 60 to 30), so testing the lowest bit is
    // enough to round up: 5 frames become 3, or 2 without roundUp.
    if (f1 % f2 == 0)
        return ((roundUp && (n & 1)) ? n + 1 : n) / (f1 / f2);
    // Rates that do not divide go through floating point: 100 frames at 24 are 104.17 at 25,
    // giving 104, or 105 with roundUp.
    double value = double(f2) * double(n) / double(f1);
    value = roundUp ? std::ceil(value) : std::trunc(value);
    // The bound lies just under the 64-bit limit, so the cast below stays defined.
    if (!(std::fabs(value) < 9.0e18))
        return 0;
    // The result is kept as an unsigned 32-bit count.
    return std::int64_t(std::uint32_t(std::int64_t(value)));
}

CTimeCode::CTimeCode(int code) : rate(code) {}

CTimeCode::CTimeCode(int code, std::int64_t frameCount, int sourceCode) : rate(code)
{
    setFromFrames(sourceCode == kRateUnknown ? code : sourceCode, frameCount, false);
}

CTimeCode::CTimeCode(int code, std::uint32_t bcdWord) : rate(code) { setFromBCD(bcdWord); }

// Fields are filled as far as the text reaches, so "01:02" sets hours and minutes and leaves the
// rest 0. The separators are skipped unread.
CTimeCode::CTimeCode(int code, const std::string& text) : rate(code)
{
    const std::size_t length = text.size();
    auto field = [&text](std::size_t pos) { return std::uint8_t((text[pos] - '0') * 10 + (text[pos + 1] - '0')); };
    if (length >= 2)
        hours = field(0);
    if (length >= 5)
        minutes = field(3);
    if (length >= 8)
        seconds = field(6);
    if (length >= 11)
        frames = field(9);
    repairDropFrameLabel();
}

bool CTimeCode::fromText(int code, const std::string& text, CTimeCode& out)
{
    // The exact length also keeps the highest index read below, 10, inside the text.
    if (text.size() != 11)
        return false;
    int fields[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const char high = text[3 * i], low = text[3 * i + 1];
        if (high < '0' || high > '9' || low < '0' || low > '9')
            return false;
        if (i < 3 && text[3 * i + 2] != ':' && text[3 * i + 2] != ';' && text[3 * i + 2] != '.')
            return false;
        fields[i] = (high - '0') * 10 + (low - '0');
    }
    const int fps = timecodeRateCeilFps(code);
    if (fields[0] >= 24 || fields[1] >= 60 || fields[2] >= 60 || fields[3] >= (fps ? fps : 60))
        return false;
    out = CTimeCode(code);
    out.hours = std::uint8_t(fields[0]);
    out.minutes = std::uint8_t(fields[1]);
    out.seconds = std::uint8_t(fields[2]);
    out.frames = std::uint8_t(fields[3]);
    // A skipped label is accepted and moved on, not refused: 00:01:00;00 at 29.97 drop becomes
    // 00:01:00;02.
    out.repairDropFrameLabel();
    return true;
}

CTimeCode::CTimeCode(int code, const CTimeCode& other, bool convert, bool roundUp) : rate(code)
{
    assignConverted(other, convert, roundUp);
}

void CTimeCode::assignConverted(const CTimeCode& other, bool convert, bool roundUp)
{
    if (convert && other.rate != rate) {
        // The count is taken at the other's own code, so that setFromFrames can wrap it at that
        // code's day and the conversion rounds only once.
        setFromFrames(other.rate, other.toFrames(other.rate, false), roundUp);
        return;
    }
    *this = other;
}

void CTimeCode::clear() { hours = minutes = seconds = frames = 0; }

bool CTimeCode::isZero() const { return hours == 0 && minutes == 0 && seconds == 0 && frames == 0; }

int CTimeCode::toFrames(int targetCode, bool roundUp) const
{
    const std::int64_t fps = timecodeRateCeilFps(rate);
    if (fps == 0)
        return 0;
    // This counts labels as if none were skipped; the drop-frame branch then takes off those that
    // were.
    std::int64_t n = frames + (seconds + 60 * std::int64_t(minutes) + 3600 * std::int64_t(hours)) * fps;
    if (timecodeRateIsDropFrame(rate)) {
        // m is the whole minutes on the label. At 01:00:00;00 and 29.97 drop, n is 108000 and m is
        // 60, so 2 * (60 - 6) = 108 come off, leaving 107892.
        const std::int64_t m = n / (60 * fps);
        n -= droppedPerMinute(rate) * (m - m / 10);
    }
    return int(timecodeConvertFrames(n, rate, targetCode, roundUp));
}

void CTimeCode::setFromFrames(int sourceCode, std::int64_t n, bool roundUp)
{
    if (sourceCode == kRateUnknown)
        sourceCode = rate;
    const std::int64_t fps = timecodeRateCeilFps(rate);
    // Without a known rate on both sides the fields become zero, as the day length and the
    // divisions below would be by 0.
    if (fps == 0 || timecodeRateCeilFps(sourceCode) == 0) {
        clear();
        return;
    }
    // Wrap at the source's own day length before converting (a count of one
    // day at 50 fps is one day, not two, at 25 fps), then wrap again at this
    // code's day length, which rounding in the conversion may reach.
    const std::int64_t sourceDay = timecodeFramesPerDay(sourceCode);
    if (n < 0 || n >= sourceDay)
        n = positiveModulo(n, sourceDay);
    n = timecodeConvertFrames(n, sourceCode, rate, roundUp);
    n = positiveModulo(n, timecodeFramesPerDay(rate));

    if (timecodeRateIsDropFrame(rate)) {
        const std::int64_t d = droppedPerMinute(rate);
        // Ten minutes hold 17982 frames at 29.97 drop: one minute of 1800 and nine of 1798, which
        // is what one comes to.
        const std::int64_t ten = 600 * fps - 9 * d;
        const std::int64_t one = ten / 10;
        const std::int64_t rest = n % ten;
        // Puts the skipped numbers back so that plain division gives the label. At 29.97 drop,
        // frame 1799 gains nothing and stays 00:00:59;29, while frame 1800 gains 2 and becomes
        // 00:01:00;02. Each full ten minutes adds 18.
        n += d * (9 * (n / ten) + ((rest > d ? rest : d) - d) / one);
    }
    frames = std::uint8_t(n % fps);
    const std::int64_t s = n / fps;
    seconds = std::uint8_t(s % 60);
    minutes = std::uint8_t((s / 60) % 60);
    hours = std::uint8_t(s / 3600);
}

std::string CTimeCode::toString(bool forceColon) const
{
    std::string text;
    text.reserve(11);
    // Writes exactly two digits, so a field must be below 100.
    auto put = [&text](std::uint8_t value) {
        text += char('0' + value / 10);
        text += char('0' + value % 10);
    };
    put(hours);
    text += ':';
    put(minutes);
    text += ':';
    put(seconds);
    text += (timecodeRateIsDropFrame(rate) && !forceColon) ? ';' : ':';
    put(frames);
    return text;
}

void CTimeCode::setFromBCD(std::uint32_t word)
{
    hours = bcdByteToValue(word >> 24);
    minutes = bcdByteToValue(word >> 16);
    seconds = bcdByteToValue(word >> 8);
    frames = bcdByteToValue(word);
    // Above 30 frames per second the word counts frame pairs. The skipped
    // drop-frame labels are those of the full rate, so the repair follows
    // the doubling (the first valid pair, ;02 at 29.97, is ;04 at 59.94).
    if (exactRate(rate) >= 31.0)
        frames = std::uint8_t(frames * 2);
    repairDropFrameLabel();
}

std::uint32_t CTimeCode::toBCD(bool roundUp) const
{
    const int base = timecodeBaseRate(rate);
    CTimeCode atBase(base);
    // Rebuilding from a count, instead of halving the frames field, lets rounding carry:
    // 00:00:00:49 at 50 with roundUp is 25 pairs, which becomes 00:00:01:00.
    atBase.setFromFrames(base, toFrames(base, roundUp), false);
    return valueToBcdByte(atBase.hours) << 24 | valueToBcdByte(atBase.minutes) << 16 |
           valueToBcdByte(atBase.seconds) << 8 | valueToBcdByte(atBase.frames);
}

// Moves a label that drop-frame counting skips to a valid one, by the number of skipped labels:
// 00:01:00;01 at 29.97 becomes ;03. Minutes divisible by ten skip none and stay as they are.
void CTimeCode::repairDropFrameLabel()
{
    if (!timecodeRateIsDropFrame(rate))
        return;
    const int d = droppedPerMinute(rate);
    if (seconds == 0 && minutes % 10 != 0 && frames < d)
        frames = std::uint8_t(frames + d);
}

// Compares labels field by field, hours first, not elapsed frames. Both rates must be known when
// they differ, since f1 is a divisor; the operators check that beforehand.
int CTimeCode::compareTo(const CTimeCode& other) const
{
    using Key = std::tuple<int, int, int, int>;
    const Key theirs{other.hours, other.minutes, other.seconds, other.frames};
    if (rate == other.rate) {
        const Key mine{hours, minutes, seconds, frames};
        return mine < theirs ? -1 : (theirs < mine ? 1 : 0);
    }
    const int f1 = timecodeRateCeilFps(rate);
    const int f2 = timecodeRateCeilFps(other.rate);
    // low and high bound this frame in the other's frames, high excluded. Frame 10 at 25 covers 20
    // and 21 at 50, so either of those compares as 0.
    const Key low{hours, minutes, seconds, frames * f2 / f1};
    const Key high{hours, minutes, seconds, f2 * (frames + 1) / f1};
    if (!(theirs < low) && theirs < high)
        return 0;
    return low < theirs ? -1 : 1;
}

bool CTimeCode::operator<(const CTimeCode& other) const
{
    if (timecodeRateCeilFps(rate) == 0 || timecodeRateCeilFps(other.rate) == 0)
        return false;
    return compareTo(other) < 0;
}

bool CTimeCode::operator>(const CTimeCode& other) const
{
    if (timecodeRateCeilFps(rate) == 0 || timecodeRateCeilFps(other.rate) == 0)
        return false;
    return compareTo(other) > 0;
}

// Stricter than the ordering: zero at 25 is neither less nor greater than zero at 50, yet the two
// are unequal.
bool CTimeCode::operator==(const CTimeCode& other) const
{
    return hours == other.hours && minutes == other.minutes && seconds == other.seconds && frames == other.frames &&
           rate == other.rate;
}

CTimeCode& CTimeCode::addAssign(const CTimeCode& other, bool roundUp)
{
    // Only the other's conversion can round, since this count stays at its own rate.
    const std::int64_t n = std::int64_t(toFrames(rate, false)) + other.toFrames(rate, roundUp);
    setFromFrames(rate, n, false);
    return *this;
}

CTimeCode& CTimeCode::subtractAssign(const CTimeCode& other, bool roundUp)
{
    std::int64_t n = std::int64_t(toFrames(rate, false)) - other.toFrames(rate, roundUp);
    // Clamped here because setFromFrames would wrap a negative count round to the end of the day.
    setFromFrames(rate, n < 0 ? 0 : n, false);
    return *this;
}

CTimeCode CTimeCode::plus(const CTimeCode& duration, bool roundUp, bool inclusive) const
{
    std::int64_t n = std::int64_t(toFrames(rate, false)) + duration.toFrames(rate, roundUp);
    // A start of 01:00:00:00 and ten frames end on frame 09. An empty duration keeps the start
    // itself, and the count cannot drop below 0.
    if (inclusive && !duration.isZero() && n > 0)
        --n;
    CTimeCode result(rate);
    result.setFromFrames(rate, n, false);
    return result;
}

CTimeCode CTimeCode::durationTo(const CTimeCode& end, bool inclusive) const
{
    std::int64_t n = std::int64_t(end.toFrames(end.rate, false)) - toFrames(end.rate, false);
    if (n < 0)
        n = 0;
    // The start frame is measured at end's code, so one frame at 25 adds two at 50. This follows
    // the clamp, so an end before the start still counts that frame.
    if (inclusive)
        n += timecodeConvertFrames(1, rate, end.rate, false);
    CTimeCode result(end.rate);
    result.setFromFrames(end.rate, n, false);
    return result;
}

} // namespace Util
} // namespace QMX

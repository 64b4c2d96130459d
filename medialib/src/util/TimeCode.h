// Timecodes (hours, minutes, seconds, frames at a rate code) with drop-frame
// counting, text and BCD forms, and the rate codes they are counted in.
#pragma once

#include <cstdint>
#include <string>

namespace QMX {
namespace Util {

// Rate codes. The drop-frame codes are the only ones of 50 and above.
enum TimecodeRate : int {
    kRateUnknown = 0,
    kRate23_976 = 1,
    kRate24 = 2,
    kRate25 = 3,
    kRate29_97 = 4,
    kRate30 = 5,
    kRate50 = 6,
    kRate59_94 = 7,
    kRate60 = 8,
    kRate29_97Drop = 50,
    kRate59_94Drop = 51,
};

// Frame duration over time scale of a code; 0 and 0 for an unknown code.
void timecodeRateFraction(int code, int& frameDuration, int& timeScale);
// Whole frames per second (rounded up); 0 for an unknown code.
int timecodeRateCeilFps(int code);
bool timecodeRateIsDropFrame(int code);
int timecodeRateFromFps(double fps, bool dropFrame);
int timecodeRateWithDropFlag(int code, bool dropFrame);
// The rate at which timecode words count frames: the code itself up to 30
// frames per second, the code of half the rate above.
int timecodeBaseRate(int code);
// Frames in one day of timecode labels at a code (drop frame skips labels).
std::int64_t timecodeFramesPerDay(int code);
// "hh:mm:ss:ff" of a frame count at a whole number of frames per second,
// without drop frame, hours within a day: the start of a timecode at a
// rate no code names (48 frames a second); empty for no frames per second.
std::string timecodeTextAtFps(std::int64_t frames, int framesPerSecond);
// A frame count at one code expressed at another.
std::int64_t timecodeConvertFrames(std::int64_t frames, int fromCode, int toCode, bool roundUp);

class CTimeCode {
public:
    // Fields in this order so that the four bytes, hours most significant,
    // order the timecodes of one rate.
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
    int rate = kRateUnknown;

    CTimeCode() = default;
    explicit CTimeCode(int code);
    // A frame count at sourceCode (0: this timecode's own code).
    CTimeCode(int code, std::int64_t frameCount, int sourceCode);
    // A 32-bit BCD timecode word.
    CTimeCode(int code, std::uint32_t bcdWord);
    // Text "hh:mm:ss:ff" (any separators); not validated.
    CTimeCode(int code, const std::string& text);
    // Text that says a time: exactly "hh:mm:ss:ff", each field two digits,
    // ':', ';' or '.' between them (edit lists of drop-frame time write
    // either of the last two), below 24 hours, 60 minutes and seconds and
    // the code's frames per second (60 for an unknown code). False for
    // anything else (a leading space, a single-digit hour), out untouched.
    static bool fromText(int code, const std::string& text, CTimeCode& out);
    // The other's value at this code when convert is asked and the codes
    // differ; otherwise an exact copy of the other, its code included.
    CTimeCode(int code, const CTimeCode& other, bool convert, bool roundUp);

    void assignConverted(const CTimeCode& other, bool convert, bool roundUp);
    void clear();
    bool isZero() const;

    int toFrames(int targetCode, bool roundUp) const;
    void setFromFrames(int sourceCode, std::int64_t frameCount, bool roundUp);

    // hh:mm:ss:ff, or hh:mm:ss;ff for a drop-frame code unless forceColon.
    std::string toString(bool forceColon = false) const;

    void setFromBCD(std::uint32_t word);
    std::uint32_t toBCD(bool roundUp = false) const;

    // False when either code is unknown. Timecodes of different rates are
    // compared at the other's rate; those that fall within the same frame of
    // this timecode are neither less nor greater.
    bool operator<(const CTimeCode& other) const;
    bool operator>(const CTimeCode& other) const;
    // Same fields and same code.
    bool operator==(const CTimeCode& other) const;
    bool operator!=(const CTimeCode& other) const { return !(*this == other); }

    // this + other, wrapped within a day.
    CTimeCode& addAssign(const CTimeCode& other, bool roundUp);
    CTimeCode& operator+=(const CTimeCode& other) { return addAssign(other, false); }
    // this - other, never below 0.
    CTimeCode& subtractAssign(const CTimeCode& other, bool roundUp);
    CTimeCode& operator-=(const CTimeCode& other) { return subtractAssign(other, false); }

    // The timecode a duration after this one, at this code; inclusive gives
    // the last frame of a clip that starts here (one frame less).
    CTimeCode plus(const CTimeCode& duration, bool roundUp, bool inclusive) const;
    CTimeCode operator+(const CTimeCode& duration) const { return plus(duration, false, false); }
    // The duration from this timecode (the start) to end, at end's code,
    // never below 0; inclusive counts the start frame too. Note the order:
    // start - end is the duration from start to end.
    CTimeCode durationTo(const CTimeCode& end, bool inclusive) const;
    CTimeCode operator-(const CTimeCode& end) const { return durationTo(end, false); }

private:
    void repairDropFrameLabel();
    int compareTo(const CTimeCode& other) const;
};

} // namespace Util
} // namespace QMX

// Error profiles: named limits against which the signal is watched, kept one
// .ini file per profile in the user's profile folder. The record holds codes
// and amplitudes (what the per-frame analysis compares); the file and the
// dialogs show percent, dBFS and milliseconds.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum ErrorType : std::uint32_t {
    kRedUnder = 0, kRedOver, kGreenUnder, kGreenOver, kBlueUnder, kBlueOver,
    kLumaUnder, kLumaOver, kChromaUnder, kChromaOver,
    kAudioLevel1 = 10, // 10-17: channels 1-8
    kAudioSilence1 = 18, // 18-25: channels 1-8
    kVideoSignalLoss = 26,
    kVideoFormatChange = 27,
    kErrorTypeCount = 28,
    // Not watched by a tracker: frames that were never analysed, reported
    // when the capture notices them.
    kFramesSkipped = kErrorTypeCount,
};

extern const char* const kErrorName[kErrorTypeCount];

struct GamutCheck {
    bool enabled = false;
    std::uint16_t underLevel = 0;
    std::uint16_t overLevel = 0;
    float areaFraction = 0;
    float minimumDuration = 0;
    float sensitivity = 0;
    bool operator==(const GamutCheck& o) const;
};

struct AudioCheck {
    bool enabled = false;
    std::int16_t level = 0;
    float minimumDuration = 0;
    float sensitivity = 0;
    bool operator==(const AudioCheck& o) const;
};

class ErrorProfileFileException : public std::exception {
public:
    explicit ErrorProfileFileException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

struct PercentLimits {
    int lower, upper, area, durationMs, sensitivity;
};
struct DbLimits {
    int level, durationMs, sensitivity;
};

// A profile file the list leaves out, and why; `keptAs` names the file it
// was moved to when the built-in profile had to be written in its place.
struct ProfileFileProblem {
    std::string file;
    std::string reason;
    std::string keptAs;
};

struct ErrorProfile {
    GamutCheck rgb;
    GamutCheck luma;
    GamutCheck chroma;
    AudioCheck audioLevel;
    AudioCheck audioSilence;
    bool signalLossEnabled = false;
    bool modeChangeEnabled = false;
    std::string name;
    std::string description;

    bool operator==(const ErrorProfile& o) const;

    static ErrorProfile makeBuiltIn();
    static void resetToBuiltIn(ErrorProfile& profile);

    // Reads the named profile's file. On any failure the record is left as it
    // was (a half-read record could later be saved under the wrong name), and
    // `reason`, when given, says why; a missing file leaves it empty.
    static bool loadProfile(const std::string& name, ErrorProfile& profile, std::string* reason = nullptr);
    static bool loadBuiltInFile(ErrorProfile& profile);
    // Writes the profile's file whole or not at all; a failed save leaves the
    // file that was there intact.
    static void saveProfile(const ErrorProfile& profile);
    // Saves a new profile; refuses a name that any profile file already has,
    // loadable or not, in any letter case ("Profile <name> already exists").
    static void addProfile(const ErrorProfile& profile);
    // Profile names are told apart without regard to letter case, as the
    // file names of the folder may be.
    static bool sameProfileName(const std::string& a, const std::string& b);
    // The file of the profile `name` names in any letter case, loadable or
    // not: of several such files, the first in byte order of their names
    // (listing, loading, saving and deleting all take that one); empty when
    // there is none.
    static std::string profileFileName(const std::string& name);
    static std::string getProfileDirectory();
    static void createProfileDirectory();
    // Files that do not load, and files whose name another file has in other
    // letter case, are left out of the list and on disk; with `problems` the
    // caller learns which and why.
    static std::vector<std::string> getProfileList(std::vector<ProfileFileProblem>* problems = nullptr);
    static void deleteProfile(const std::string& name);
    // A profile name is a file name inside the profile folder: no path
    // separators, no leading dot, no control characters, not empty.
    static bool isValidProfileName(const std::string& name);
    // Why a name cannot be a profile's, in words for the user ("it is longer
    // than 200 bytes"); empty when it can.
    static std::string profileNameProblem(const std::string& name);
    // The exact bytes of a profile's file.
    static std::string fileText(const ErrorProfile& profile);

    static void setRgbFromPercent(ErrorProfile& p, int lower, int upper, int area, int durationMs, int sensitivity);
    static void setLumaFromPercent(ErrorProfile& p, int lower, int upper, int area, int durationMs, int sensitivity);
    static void setChromaFromPercent(ErrorProfile& p, int lower, int upper, int area, int durationMs, int sensitivity);
    static PercentLimits getRgbAsPercent(const ErrorProfile& p);
    static PercentLimits getLumaAsPercent(const ErrorProfile& p);
    static PercentLimits getChromaAsPercent(const ErrorProfile& p);
    static DbLimits getAudioLevelAsDb(const ErrorProfile& p);
    static DbLimits getAudioSilenceAsDb(const ErrorProfile& p);
};

// The ranges the profile dialog accepts, in its units (percent, whole dBFS,
// milliseconds); a profile file holding a value outside them does not load.
struct ProfileRange {
    int min, max;
};
constexpr ProfileRange kRgbLevelRange{-50, 150}, kLumaLevelRange{-7, 109}, kChromaLevelRange{-7, 107},
    kAreaRange{0, 100}, kDurationMsRange{0, 30000}, kSensitivityRange{0, 100}, kAudioDbRange{-96, 0};
// The messages for a value refused: not a number (or not one the field
// keeps), outside its range, and an under level above the over level.
extern const char* const kProfileNumberMessage;
std::string profileRangeMessage(long long value, ProfileRange range);
std::string profileLevelOrderMessage(int under, int over);

// Scales. RGB codes are 2a + 256 (+1 when a > 127) for an 8-bit level a.
std::uint16_t rgbPercentToCode(double percent);
float rgbCodeToPercent(std::uint32_t code);
std::uint16_t lumaPercentToCode(double percent);
float lumaCodeToPercent(std::uint32_t code);
std::uint16_t chromaPercentToCode(double percent);
float chromaCodeToPercent(std::uint32_t code);
std::int16_t dbfsToAmplitude(double dbfs);
float amplitudeToDbfs(int amplitude);
// The whole dBFS value that gives `amplitude` back through dbfsToAmplitude
// where there is one (every amplitude a whole value gave has one).
int amplitudeToWholeDbfs(int amplitude);

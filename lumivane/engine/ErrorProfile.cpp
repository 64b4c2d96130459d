// Profiles on disk and in the dialogs: the built-in EBU-R103, reading and
// writing the .ini files, the profile folder, and the conversions between
// codes and percent, amplitudes and dBFS.
#include "ErrorProfile.h"

#include "Support.h"
#include "wholefile/WholeFile.h"

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace fs = boost::filesystem;
namespace po = boost::program_options;

const char* const kErrorName[kErrorTypeCount] = {
    "Red Under",       "Red Over",          "Green Under",         "Green Over",      "Blue Under",
    "Blue Over",       "Luma Under",        "Luma Over",           "Chroma Under",    "Chroma Over",
    "Audio Level 1",   "Audio Level 2",     "Audio Level 3",       "Audio Level 4",   "Audio Level 5",
    "Audio Level 6",   "Audio Level 7",     "Audio Level 8",       "Audio Silence 1", "Audio Silence 2",
    "Audio Silence 3", "Audio Silence 4",   "Audio Silence 5",     "Audio Silence 6", "Audio Silence 7",
    "Audio Silence 8", "Video Signal Loss", "Video Format Change",
};

bool GamutCheck::operator==(const GamutCheck& o) const
{
    return enabled == o.enabled && underLevel == o.underLevel && overLevel == o.overLevel &&
           areaFraction == o.areaFraction && minimumDuration == o.minimumDuration && sensitivity == o.sensitivity;
}

bool AudioCheck::operator==(const AudioCheck& o) const
{
    return enabled == o.enabled && level == o.level && minimumDuration == o.minimumDuration &&
           sensitivity == o.sensitivity;
}

bool ErrorProfile::operator==(const ErrorProfile& o) const
{
    return rgb == o.rgb && luma == o.luma && chroma == o.chroma && audioLevel == o.audioLevel &&
           audioSilence == o.audioSilence && signalLossEnabled == o.signalLossEnabled &&
           modeChangeEnabled == o.modeChangeEnabled && name == o.name && description == o.description;
}

// ---- scales

namespace {
template <class T>
T clampTo(double v, double lo, double hi)
{
    return static_cast<T>(std::min(std::max(v, lo), hi));
}
} // namespace

std::uint16_t rgbPercentToCode(double percent)
{
    // p x 255 / 100 rather than 2.55 x p: the latter misses exact halves
    // (-50 % would land on -127.4999...).
    double a = roundHalfDown(percent * 255.0 / 100.0);
    double code = 2 * a + 256 + (a > 127 ? 1 : 0);
    return clampTo<std::uint16_t>(code, 0, 1023);
}

float rgbCodeToPercent(std::uint32_t code)
{
    float steps = (code <= 512 ? float(int(code) - 256) : float(int(code) - 257)) * 0.5f;
    return steps / 2.55f;
}

std::uint16_t lumaPercentToCode(double percent)
{
    return clampTo<std::uint16_t>(roundHalfDown(16 + percent * 219 / 100), 0, 255);
}

float lumaCodeToPercent(std::uint32_t code) { return (float(int(code)) - 16) / 219 * 100; }

std::uint16_t chromaPercentToCode(double percent)
{
    return clampTo<std::uint16_t>(roundHalfDown(16 + percent * 224 / 100), 0, 255);
}

float chromaCodeToPercent(std::uint32_t code) { return (float(int(code)) - 16) / 224 * 100; }

std::int16_t dbfsToAmplitude(double dbfs)
{
    double a = std::trunc(std::pow(10.0, dbfs / 20.0) * 32767.0);
    return clampTo<std::int16_t>(a, -32768, 32767);
}

float amplitudeToDbfs(int amplitude)
{
    if (amplitude == 0)
        return -96.0f;
    float db = 20.0f * std::log10(float(std::abs(amplitude)) / 32767.0f);
    return std::max(db, -96.0f);
}

int amplitudeToWholeDbfs(int amplitude)
{
    // Near silence whole decibels are coarser than one amplitude step and
    // finer elsewhere: of the whole values around the exact one, the one that
    // reads back as this amplitude.
    const double exact = amplitudeToDbfs(amplitude);
    const int nearest = int(std::lround(exact));
    for (int d : {nearest, nearest + 1, nearest - 1, nearest + 2, nearest - 2})
        if (d >= kAudioDbRange.min && d <= kAudioDbRange.max && dbfsToAmplitude(d) == amplitude)
            return d;
    return std::max(kAudioDbRange.min, std::min(nearest, kAudioDbRange.max));
}

const char* const kProfileNumberMessage = "Value must be a number and within range";

std::string profileRangeMessage(long long value, ProfileRange range)
{
    return std::to_string(value) + " outside permitted range [" + std::to_string(range.min) + " .. " +
           std::to_string(range.max) + "]";
}

std::string profileLevelOrderMessage(int under, int over)
{
    return "Under level " + std::to_string(under) + " is above over level " + std::to_string(over);
}

// ---- built-in values

void ErrorProfile::resetToBuiltIn(ErrorProfile& p)
{
    p.rgb = {true, 230, 793, 0.01f, 0.25f, 0.8f};
    p.luma = {true, 14, 242, 0.0f, 0.25f, 0.8f};
    p.chroma = {true, 5, 251, 0.0f, 0.25f, 0.8f};
    p.audioLevel = {true, 8230, 0.25f, 0.8f};
    p.audioSilence = {false, 327, 3.0f, 1.0f};
    p.signalLossEnabled = true;
    p.modeChangeEnabled = true;
}

ErrorProfile ErrorProfile::makeBuiltIn()
{
    ErrorProfile p;
    resetToBuiltIn(p);
    p.name = "EBU-R103";
    p.description = "Built-in profile following EBU-R103 recommendations";
    return p;
}

// ---- names and folder

// The longest name, in bytes: its file's name adds ".ini", and the file is
// written under a longer temporary name first; both stay well inside the
// 255 bytes of one directory entry.
constexpr std::size_t kMaxProfileNameBytes = 200;

bool ErrorProfile::isValidProfileName(const std::string& name) { return profileNameProblem(name).empty(); }

std::string ErrorProfile::profileNameProblem(const std::string& name)
{
    if (name.empty())
        return "it is empty";
    if (name.size() > kMaxProfileNameBytes)
        return "it is longer than " + std::to_string(kMaxProfileNameBytes) + " bytes";
    if (name[0] == '.')
        return "it begins with a dot";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return "it holds a control character or one of / \\ :";
    if (name.find("..") != std::string::npos)
        return "it holds \"..\"";
    return {};
}

std::string ErrorProfile::getProfileDirectory()
{
    std::string app = appDataFolder();
    if (!app.empty())
        return app + "/Profiles";
    debugPrint("ErrorProfile::getProfileDirectory() could not determine Application Data directory, "
               "falling back to temp directory\n");
    return tempFolder() + "/Profiles";
}

namespace {

std::string profilePath(const std::string& name) { return ErrorProfile::getProfileDirectory() + "/" + name + ".ini"; }

bool hasIniExtension(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".ini";
}

// The profile files in the folder, in byte order of their names: the order
// that decides which of the files a name matches in any letter case is the
// profile's.
std::vector<std::string> profileFileNames()
{
    std::vector<std::string> files;
    boost::system::error_code ec;
    const std::string dir = ErrorProfile::getProfileDirectory();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (hasIniExtension(it->path()))
            files.push_back(it->path().filename().string());
    if (ec && ec != boost::system::errc::no_such_file_or_directory)
        debugPrint("ErrorProfile: could not read from profile directory %s: %s\n", dir.c_str(), ec.message().c_str());
    std::sort(files.begin(), files.end());
    return files;
}

std::string stemOf(const std::string& fileName) { return fs::path(fileName).stem().string(); }

// The file of an existing profile (see profileFileName), or the name a new
// one gets.
std::string existingProfilePath(const std::string& name)
{
    std::string file = ErrorProfile::profileFileName(name);
    return file.empty() ? profilePath(name) : ErrorProfile::getProfileDirectory() + "/" + file;
}

// Before the built-in profile's file is written again because nothing else
// loads, a damaged one is moved aside under a name that is not listed, so
// what the user had there stays on disk. A file of the same name in other
// letter case then takes its place; the built-in file is written only when
// none of them loads. Gives the name of the file that loads, if one does.
std::string keepDamagedBuiltInFiles(std::vector<ProfileFileProblem>* problems)
{
    for (;;) {
        const std::string file = ErrorProfile::profileFileName("EBU-R103");
        if (file.empty())
            return {};
        const std::string path = ErrorProfile::getProfileDirectory() + "/" + file;
        ErrorProfile scratch;
        if (ErrorProfile::loadProfile("EBU-R103", scratch)) {
            if (problems) // listed now, no longer left out
                problems->erase(std::remove_if(problems->begin(), problems->end(),
                                               [&](const ProfileFileProblem& p) { return p.file == file; }),
                                problems->end());
            return stemOf(file);
        }
        boost::system::error_code ec;
        std::string aside = path + ".damaged";
        for (int n = 2; fs::exists(aside, ec); ++n)
            aside = path + ".damaged-" + std::to_string(n);
        fs::rename(path, aside, ec);
        if (ec) {
            // Writing over it would lose it.
            throw ErrorProfileFileException("Could not move the damaged profile " + path + " aside: " + ec.message());
        }
        if (problems)
            for (ProfileFileProblem& p : *problems)
                if (p.file == file)
                    p.keptAs = fs::path(aside).filename().string();
    }
}

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

void gamutLines(std::string& out, const char* section, const GamutCheck& c, float (*toPercent)(std::uint32_t))
{
    const char* eol = "\r\n";
    out += std::string("[") + section + "]" + eol;
    out += std::string("enabled = ") + boolText(c.enabled) + eol;
    out += "under_level = " + fixed(toPercent(c.underLevel), 0) + eol;
    out += "over_level = " + fixed(toPercent(c.overLevel), 0) + eol;
    out += "area_percentage = " + fixed(float(c.areaFraction * 100.0f), 2) + eol;
    out += "minimum_duration = " + fixed(c.minimumDuration, 3) + eol;
    out += "sensitivity = " + fixed(float(c.sensitivity * 100.0f), 2) + eol;
    out += eol;
}

void audioLines(std::string& out, const char* section, const char* levelKey, const AudioCheck& c, bool last)
{
    const char* eol = "\r\n";
    out += std::string("[") + section + "]" + eol;
    out += std::string("enabled = ") + boolText(c.enabled) + eol;
    out += std::string(levelKey) + " = " + std::to_string(amplitudeToWholeDbfs(c.level)) + eol;
    out += "minimum_duration = " + fixed(c.minimumDuration, 3) + eol;
    out += "sensitivity = " + fixed(float(c.sensitivity * 100.0f), 2) + eol;
    if (!last)
        out += eol;
}

} // namespace

std::string ErrorProfile::fileText(const ErrorProfile& p)
{
    std::string out;
    const char* eol = "\r\n";
    out += std::string("[Profile]") + eol;
    out += "description = \"" + p.description + "\"" + eol;
    out += eol;
    gamutLines(out, "RGB", p.rgb, rgbCodeToPercent);
    gamutLines(out, "Luma", p.luma, lumaCodeToPercent);
    gamutLines(out, "Chroma", p.chroma, chromaCodeToPercent);
    audioLines(out, "AudioLevel", "over_level", p.audioLevel, false);
    audioLines(out, "AudioSilence", "silence_level", p.audioSilence, false);
    out += std::string("[VideoSignal]") + eol;
    out += std::string("signal_loss_enabled = ") + boolText(p.signalLossEnabled) + eol;
    out += std::string("mode_change_enabled = ") + boolText(p.modeChangeEnabled) + eol;
    return out;
}

// ---- reading

namespace {

po::options_description profileOptions()
{
    po::options_description d;
    d.add_options()("Profile.description", po::value<std::string>());
    for (const char* s : {"RGB", "Luma", "Chroma"}) {
        std::string p = s;
        d.add_options()((p + ".enabled").c_str(), po::value<bool>())((p + ".under_level").c_str(), po::value<double>())(
            (p + ".over_level").c_str(), po::value<double>())((p + ".area_percentage").c_str(), po::value<double>())(
            (p + ".minimum_duration").c_str(), po::value<double>())((p + ".sensitivity").c_str(), po::value<double>());
    }
    d.add_options()("AudioLevel.enabled", po::value<bool>())("AudioLevel.over_level", po::value<double>())(
        "AudioLevel.minimum_duration", po::value<double>())("AudioLevel.sensitivity", po::value<double>());
    d.add_options()("AudioSilence.enabled", po::value<bool>())("AudioSilence.silence_level", po::value<double>())(
        "AudioSilence.minimum_duration", po::value<double>())("AudioSilence.sensitivity", po::value<double>());
    d.add_options()("VideoSignal.signal_loss_enabled", po::value<bool>())("VideoSignal.mode_change_enabled",
                                                                          po::value<bool>());
    return d;
}

std::string scanDescription(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t start = line.find_first_not_of(" \t\v\f");
        if (start == std::string::npos)
            continue;
        line.erase(0, start);
        if (line.compare(0, 11, "description") != 0)
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string d = line.substr(eq + 1);
        std::size_t first = d.find_first_not_of(" \t\v\f");
        d = first == std::string::npos ? std::string() : d.substr(first);
        if (!d.empty() && d.front() == '"')
            d.erase(0, 1);
        if (!d.empty() && d.back() == '"')
            d.pop_back();
        return d;
    }
    return {};
}

void applyGamut(const po::variables_map& vm, const std::string& s, GamutCheck& c, std::uint16_t (*toCode)(double))
{
    if (vm.count(s + ".enabled"))
        c.enabled = vm[s + ".enabled"].as<bool>();
    if (vm.count(s + ".under_level"))
        c.underLevel = toCode(vm[s + ".under_level"].as<double>());
    if (vm.count(s + ".over_level"))
        c.overLevel = toCode(vm[s + ".over_level"].as<double>());
    if (vm.count(s + ".area_percentage"))
        c.areaFraction = vm[s + ".area_percentage"].as<double>() / 100.0f;
    if (vm.count(s + ".minimum_duration"))
        c.minimumDuration = vm[s + ".minimum_duration"].as<double>();
    if (vm.count(s + ".sensitivity"))
        c.sensitivity = vm[s + ".sensitivity"].as<double>() / 100.0f;
}

void applyAudio(const po::variables_map& vm, const std::string& s, const char* levelKey, AudioCheck& c)
{
    if (vm.count(s + ".enabled"))
        c.enabled = vm[s + ".enabled"].as<bool>();
    if (vm.count(s + "." + levelKey))
        c.level = dbfsToAmplitude(vm[s + "." + levelKey].as<double>());
    if (vm.count(s + ".minimum_duration"))
        c.minimumDuration = vm[s + ".minimum_duration"].as<double>();
    if (vm.count(s + ".sensitivity"))
        c.sensitivity = vm[s + ".sensitivity"].as<double>() / 100.0f;
}

// The values a profile keeps: the profile dialog's ranges, in its units, and
// no more decimals than the file is written with, so whatever loads is what
// the dialog shows and what a save writes back.
struct ValueRule {
    const char* key;
    ProfileRange range;
    double toDialog; // file units to the dialog's
    int decimals;    // as the file is written
    // The dialog reads areas and durations as unsigned numbers: a minus sign
    // (even on zero) makes them no number at all there.
    bool isUnsigned = false;
};

const ValueRule kValueRules[] = {
    {"RGB.under_level", kRgbLevelRange, 1, 0},
    {"RGB.over_level", kRgbLevelRange, 1, 0},
    {"RGB.area_percentage", kAreaRange, 1, 2, true},
    {"RGB.minimum_duration", kDurationMsRange, 1000, 3, true},
    {"RGB.sensitivity", kSensitivityRange, 1, 2},
    {"Luma.under_level", kLumaLevelRange, 1, 0},
    {"Luma.over_level", kLumaLevelRange, 1, 0},
    {"Luma.area_percentage", kAreaRange, 1, 2, true},
    {"Luma.minimum_duration", kDurationMsRange, 1000, 3, true},
    {"Luma.sensitivity", kSensitivityRange, 1, 2},
    {"Chroma.under_level", kChromaLevelRange, 1, 0},
    {"Chroma.over_level", kChromaLevelRange, 1, 0},
    {"Chroma.area_percentage", kAreaRange, 1, 2, true},
    {"Chroma.minimum_duration", kDurationMsRange, 1000, 3, true},
    {"Chroma.sensitivity", kSensitivityRange, 1, 2},
    {"AudioLevel.over_level", kAudioDbRange, 1, 0},
    {"AudioLevel.minimum_duration", kDurationMsRange, 1000, 3, true},
    {"AudioLevel.sensitivity", kSensitivityRange, 1, 2},
    {"AudioSilence.silence_level", kAudioDbRange, 1, 0},
    {"AudioSilence.minimum_duration", kDurationMsRange, 1000, 3, true},
    {"AudioSilence.sensitivity", kSensitivityRange, 1, 2},
};

bool isWhole(double v) { return std::fabs(v - std::round(v)) <= 1e-9 * std::max(1.0, std::fabs(v)); }

// Empty when the value is kept; otherwise the dialog's message for it.
std::string valueProblem(const ValueRule& rule, double value)
{
    if (!std::isfinite(value) || (rule.isUnsigned && std::signbit(value)))
        return kProfileNumberMessage;
    const double dialog = value * rule.toDialog;
    // Outside its range, a whole number the dialog's field could hold is
    // told with the range; anything else would not be a number there.
    const double lowest = rule.isUnsigned ? 0.0 : double(std::numeric_limits<int>::min());
    const double highest =
        rule.isUnsigned ? double(std::numeric_limits<unsigned>::max()) : double(std::numeric_limits<int>::max());
    if (dialog < rule.range.min || dialog > rule.range.max)
        return isWhole(dialog) && dialog >= lowest && dialog <= highest
                   ? profileRangeMessage(std::llround(dialog), rule.range)
                   : std::string(kProfileNumberMessage);
    if (!isWhole(value * std::pow(10.0, rule.decimals)))
        return kProfileNumberMessage;
    return {};
}

// The first value of the file the profile cannot keep, as "option 'key': message".
std::string firstValueProblem(const po::variables_map& vm)
{
    for (const ValueRule& rule : kValueRules) {
        if (!vm.count(rule.key))
            continue;
        std::string problem = valueProblem(rule, vm[rule.key].as<double>());
        if (!problem.empty())
            return std::string("option '") + rule.key + "': " + problem;
    }
    return {};
}

std::string levelOrderProblem(const ErrorProfile& p)
{
    struct Pair {
        const char* section;
        const GamutCheck& check;
        PercentLimits (*percent)(const ErrorProfile&);
    };
    const Pair pairs[] = {{"RGB", p.rgb, ErrorProfile::getRgbAsPercent},
                          {"Luma", p.luma, ErrorProfile::getLumaAsPercent},
                          {"Chroma", p.chroma, ErrorProfile::getChromaAsPercent}};
    for (const Pair& pair : pairs)
        if (pair.check.underLevel > pair.check.overLevel) {
            PercentLimits l = pair.percent(p);
            return std::string("section '") + pair.section + "': " + profileLevelOrderMessage(l.lower, l.upper);
        }
    return {};
}

// The reason a profile file was refused. Program options' own what() fills
// its placeholders in a loop that never ends when a value from the file holds
// a placeholder ("%value%"), so its errors are told from their kind and the
// option's name alone.
std::string reasonText(const std::exception& e)
{
    auto* named = dynamic_cast<const po::error_with_option_name*>(&e);
    if (!named)
        return e.what();
    const std::string name = named->get_option_name();
    if (name.empty())
        return "a line is not an option setting";
    const std::string option = "'" + name + "'";
    if (dynamic_cast<const po::unknown_option*>(&e))
        return "unrecognised option " + option;
    if (dynamic_cast<const po::multiple_occurrences*>(&e))
        return "option " + option + " cannot be specified more than once";
    if (dynamic_cast<const po::invalid_syntax*>(&e))
        return "the line of option " + option + " is malformed";
    if (dynamic_cast<const po::validation_error*>(&e))
        return "the value of option " + option + " is invalid";
    return "option " + option + " is not accepted";
}

} // namespace

bool ErrorProfile::loadProfile(const std::string& name, ErrorProfile& profile, std::string* reason)
{
    // The reason goes to the debug output, and to the caller that tells the
    // user.
    auto refuse = [reason](const std::string& subject, const char* kind, const std::string& why) {
        debugPrint("ErrorProfile::loadProfile(%s) %s%s\n", subject.c_str(), kind, why.c_str());
        if (reason)
            *reason = why;
        return false;
    };
    if (!isValidProfileName(name))
        return refuse(name, "", "invalid profile name");
    // Any letter case of the name finds the profile's one file, and the
    // record takes the name that file gives it.
    const std::string fileName = profileFileName(name);
    const std::string path = fileName.empty() ? profilePath(name) : getProfileDirectory() + "/" + fileName;
    // Read to its end or not at all: a file cut short by a read error would
    // load as a partial profile.
    std::string text;
    if (int error = wholefile::readFileWhole(path, text)) {
        // A missing file is no news to anyone; one that is there but cannot
        // be read is.
        if (error == ENOENT)
            return false;
        return refuse(path, "", std::string("cannot be read: ") + std::strerror(error));
    }
    // Every line written ends with its line break. A file whose last line
    // has none was cut short, and its last value may be cut too ("80.00" to
    // "8"): it is refused rather than read as another profile.
    if (!text.empty() && text.back() != '\n')
        return refuse(path, "", "the file ends inside a line: it was cut short");
    // The files are text with CR LF line ends; read them as a text-mode
    // stream would.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];

    ErrorProfile scratch = profile;
    scratch.name = fileName.empty() ? name : stemOf(fileName);
    scratch.description = scanDescription(plain);
    try {
        std::istringstream in(plain);
        po::variables_map vm;
        po::store(po::parse_config_file(in, profileOptions(), false), vm);
        po::notify(vm);
        if (std::string problem = firstValueProblem(vm); !problem.empty())
            return refuse(path, "", problem);
        resetToBuiltIn(scratch);
        applyGamut(vm, "RGB", scratch.rgb, rgbPercentToCode);
        applyGamut(vm, "Luma", scratch.luma, lumaPercentToCode);
        applyGamut(vm, "Chroma", scratch.chroma, chromaPercentToCode);
        applyAudio(vm, "AudioLevel", "over_level", scratch.audioLevel);
        applyAudio(vm, "AudioSilence", "silence_level", scratch.audioSilence);
        if (vm.count("VideoSignal.signal_loss_enabled"))
            scratch.signalLossEnabled = vm["VideoSignal.signal_loss_enabled"].as<bool>();
        if (vm.count("VideoSignal.mode_change_enabled"))
            scratch.modeChangeEnabled = vm["VideoSignal.mode_change_enabled"].as<bool>();
        if (std::string problem = levelOrderProblem(scratch); !problem.empty())
            return refuse(path, "", problem);
    } catch (const po::unknown_option& e) {
        return refuse(path, "", reasonText(e));
    } catch (const po::validation_error& e) {
        return refuse(path, "", reasonText(e));
    } catch (const std::exception& e) {
        return refuse(path, "std::exception ", reasonText(e));
    }
    profile = scratch;
    return true;
}

bool ErrorProfile::loadBuiltInFile(ErrorProfile& profile) { return loadProfile("EBU-R103", profile); }

// ---- writing

namespace {

[[noreturn]] void throwFileError(const char* operation, const std::string& message)
{
    debugPrint("ErrorProfile::%s() %s\n", operation, message.c_str());
    throw ErrorProfileFileException(message);
}

// Writes the profile's file whole or not at all: a failed write leaves the
// file that was there as it was.
void writeProfileFile(const char* operation, const std::string& path, const ErrorProfile& profile, wholefile::Mode mode)
{
    bool opened = false;
    int error = wholefile::writeFileWhole(path, ErrorProfile::fileText(profile), mode, &opened);
    if (error == EEXIST && mode == wholefile::Mode::CreateOnly)
        throwFileError(operation, "Profile " + profile.name + " already exists");
    if (error && !opened)
        throwFileError(operation, "Could not open " + path + " for writing: " + std::strerror(error));
    if (error)
        throwFileError(operation, "Error writing profile " + path + " : " + std::strerror(error));
}

void refuseInvalidName(const char* operation, const std::string& name)
{
    if (!ErrorProfile::isValidProfileName(name))
        throwFileError(operation, "Invalid profile name \"" + name + "\"");
}

} // namespace

void ErrorProfile::saveProfile(const ErrorProfile& profile)
{
    refuseInvalidName("saveProfile", profile.name);
    // The file the profile was read from, whatever the letter case of its
    // extension: a second file of the same name would list it twice.
    writeProfileFile("saveProfile", existingProfilePath(profile.name), profile, wholefile::Mode::Replace);
}

void ErrorProfile::addProfile(const ErrorProfile& profile)
{
    refuseInvalidName("addProfile", profile.name);
    if (!profileFileName(profile.name).empty())
        throwFileError("addProfile", "Profile " + profile.name + " already exists");
    writeProfileFile("addProfile", profilePath(profile.name), profile, wholefile::Mode::CreateOnly);
}

bool ErrorProfile::sameProfileName(const std::string& a, const std::string& b)
{
    // ASCII letters only, whatever the locale: the bytes of other letters
    // in UTF-8 names are compared as they are.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string ErrorProfile::profileFileName(const std::string& name)
{
    for (const std::string& file : profileFileNames())
        if (sameProfileName(stemOf(file), name))
            return file;
    return {};
}

void ErrorProfile::createProfileDirectory()
{
    fs::path dir(getProfileDirectory());
    std::string message;
    try {
        if (fs::exists(dir)) {
            if (!fs::is_directory(dir))
                message = dir.string() + " exists but is not a directory";
        } else {
            fs::create_directories(dir);
        }
    } catch (const fs::filesystem_error& e) {
        message = std::string("Error creating Profile Directory ") + e.what();
    }
    if (!message.empty()) {
        debugPrint("ErrorProfile::createProfileDirectory() %s\n", message.c_str());
        throw ErrorProfileFileException(message);
    }
}

std::vector<std::string> ErrorProfile::getProfileList(std::vector<ProfileFileProblem>* problems)
{
    std::vector<std::string> names;
    fs::path dir(getProfileDirectory());
    boost::system::error_code ec;
    if (!fs::exists(dir, ec)) {
        try {
            createProfileDirectory();
            saveProfile(makeBuiltIn());
        } catch (const std::exception& e) {
            debugPrint("ErrorProfile::getProfileList() could not create profile directory: %s\n", e.what());
            return names;
        }
    }
    // One entry per name in any letter case: the file the name finds.
    // Others of the same name are left out, and said to be.
    std::vector<std::string> files = profileFileNames();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string stem = stemOf(files[i]);
        auto first = std::find_if(files.begin(), files.begin() + std::ptrdiff_t(i),
                                  [&](const std::string& f) { return sameProfileName(stemOf(f), stem); });
        if (first != files.begin() + std::ptrdiff_t(i)) {
            if (problems)
                problems->push_back(
                    {files[i], "the profile " + *first + " has the same name in other letter case", {}});
            continue;
        }
        ErrorProfile scratch = makeBuiltIn();
        std::string reason;
        if (loadProfile(stem, scratch, &reason))
            names.push_back(stem);
        else if (problems)
            problems->push_back({files[i], reason, {}});
    }
    // The built-in file is written only where no profile loads (a new or
    // emptied folder): one the user removed beside other profiles stays removed.
    if (names.empty()) {
        try {
            std::string kept = keepDamagedBuiltInFiles(problems);
            if (kept.empty()) {
                saveProfile(makeBuiltIn());
                kept = "EBU-R103";
            }
            names.push_back(kept);
        } catch (const std::exception& e) {
            debugPrint("ErrorProfile::getProfileList() could not create default profile: %s\n", e.what());
        }
    }
    return names;
}

void ErrorProfile::deleteProfile(const std::string& name)
{
    if (!isValidProfileName(name)) {
        std::string message = "Error deleting profile: invalid profile name \"" + name + "\"";
        debugPrint("ErrorProfile::deleteProfile() %s\n", message.c_str());
        throw ErrorProfileFileException(message);
    }
    try {
        fs::remove(fs::path(existingProfilePath(name)));
    } catch (const fs::filesystem_error& e) {
        std::string message = std::string("Error deleting profile: ") + e.what();
        debugPrint("ErrorProfile::deleteProfile() %s\n", message.c_str());
        throw ErrorProfileFileException(message);
    }
}

// ---- dialog converters

namespace {
void setGamut(GamutCheck& c, std::uint16_t lo, std::uint16_t hi, int area, int durationMs, int sensitivity)
{
    c.underLevel = lo;
    c.overLevel = hi;
    c.areaFraction = float(area) / 100.0f;
    c.minimumDuration = float(durationMs) / 1000.0f;
    c.sensitivity = float(sensitivity) / 100.0f;
}

PercentLimits gamutPercent(const GamutCheck& c, float (*toPercent)(std::uint32_t))
{
    return {int(roundHalfDown(toPercent(c.underLevel))), int(roundHalfDown(toPercent(c.overLevel))),
            int(roundHalfDown(c.areaFraction * 100.0)), int(roundHalfDown(c.minimumDuration * 1000.0)),
            int(roundHalfDown(c.sensitivity * 100.0))};
}

DbLimits audioDb(const AudioCheck& c)
{
    return {amplitudeToWholeDbfs(c.level), int(roundHalfDown(c.minimumDuration * 1000.0)),
            int(roundHalfDown(c.sensitivity * 100.0))};
}
} // namespace

void ErrorProfile::setRgbFromPercent(ErrorProfile& p, int lo, int hi, int area, int ms, int sens)
{
    setGamut(p.rgb, rgbPercentToCode(lo), rgbPercentToCode(hi), area, ms, sens);
}
void ErrorProfile::setLumaFromPercent(ErrorProfile& p, int lo, int hi, int area, int ms, int sens)
{
    setGamut(p.luma, lumaPercentToCode(lo), lumaPercentToCode(hi), area, ms, sens);
}
void ErrorProfile::setChromaFromPercent(ErrorProfile& p, int lo, int hi, int area, int ms, int sens)
{
    setGamut(p.chroma, chromaPercentToCode(lo), chromaPercentToCode(hi), area, ms, sens);
}
PercentLimits ErrorProfile::getRgbAsPercent(const ErrorProfile& p) { return gamutPercent(p.rgb, rgbCodeToPercent); }
PercentLimits ErrorProfile::getLumaAsPercent(const ErrorProfile& p) { return gamutPercent(p.luma, lumaCodeToPercent); }
PercentLimits ErrorProfile::getChromaAsPercent(const ErrorProfile& p)
{
    return gamutPercent(p.chroma, chromaCodeToPercent);
}
DbLimits ErrorProfile::getAudioLevelAsDb(const ErrorProfile& p) { return audioDb(p.audioLevel); }
DbLimits ErrorProfile::getAudioSilenceAsDb(const ErrorProfile& p) { return audioDb(p.audioSilence); }

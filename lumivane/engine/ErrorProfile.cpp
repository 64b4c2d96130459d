// Profiles on disk and in the dialogs: the built-in EBU-R103, reading and
// writing the .ini files, the profile folder, and the conversions between
// codes and percent, amplitudes and dBFS.
#include "ErrorProfile.h"

#include "Support.h"

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;
namespace po = boost::program_options;

const char* const kErrorName[kErrorTypeCount] = {
    "Red Under", "Red Over", "Green Under", "Green Over", "Blue Under", "Blue Over",
    "Luma Under", "Luma Over", "Chroma Under", "Chroma Over",
    "Audio Level 1", "Audio Level 2", "Audio Level 3", "Audio Level 4",
    "Audio Level 5", "Audio Level 6", "Audio Level 7", "Audio Level 8",
    "Audio Silence 1", "Audio Silence 2", "Audio Silence 3", "Audio Silence 4",
    "Audio Silence 5", "Audio Silence 6", "Audio Silence 7", "Audio Silence 8",
    "Video Signal Loss", "Video Format Change",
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
template <class T> T clampTo(double v, double lo, double hi)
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

bool ErrorProfile::isValidProfileName(const std::string& name)
{
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return name.find("..") == std::string::npos;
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

std::string profilePath(const std::string& name)
{
    return ErrorProfile::getProfileDirectory() + "/" + name + ".ini";
}

// The file of an existing profile: the name with ".ini", or with the
// extension in other letter case (as the listing finds them).
std::string existingProfilePath(const std::string& name)
{
    std::string path = profilePath(name);
    boost::system::error_code ec;
    if (fs::exists(path, ec))
        return path;
    for (fs::directory_iterator it(ErrorProfile::getProfileDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".ini" && it->path().stem().string() == name)
            return it->path().string();
    }
    return path;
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
};

const ValueRule kValueRules[] = {
    {"RGB.under_level", kRgbLevelRange, 1, 0},
    {"RGB.over_level", kRgbLevelRange, 1, 0},
    {"RGB.area_percentage", kAreaRange, 1, 2},
    {"RGB.minimum_duration", kDurationMsRange, 1000, 3},
    {"RGB.sensitivity", kSensitivityRange, 1, 2},
    {"Luma.under_level", kLumaLevelRange, 1, 0},
    {"Luma.over_level", kLumaLevelRange, 1, 0},
    {"Luma.area_percentage", kAreaRange, 1, 2},
    {"Luma.minimum_duration", kDurationMsRange, 1000, 3},
    {"Luma.sensitivity", kSensitivityRange, 1, 2},
    {"Chroma.under_level", kChromaLevelRange, 1, 0},
    {"Chroma.over_level", kChromaLevelRange, 1, 0},
    {"Chroma.area_percentage", kAreaRange, 1, 2},
    {"Chroma.minimum_duration", kDurationMsRange, 1000, 3},
    {"Chroma.sensitivity", kSensitivityRange, 1, 2},
    {"AudioLevel.over_level", kAudioDbRange, 1, 0},
    {"AudioLevel.minimum_duration", kDurationMsRange, 1000, 3},
    {"AudioLevel.sensitivity", kSensitivityRange, 1, 2},
    {"AudioSilence.silence_level", kAudioDbRange, 1, 0},
    {"AudioSilence.minimum_duration", kDurationMsRange, 1000, 3},
    {"AudioSilence.sensitivity", kSensitivityRange, 1, 2},
};

bool isWhole(double v) { return std::fabs(v - std::round(v)) <= 1e-9 * std::max(1.0, std::fabs(v)); }

// Empty when the value is kept; otherwise the dialog's message for it.
std::string valueProblem(const ValueRule& rule, double value)
{
    if (!std::isfinite(value))
        return kProfileNumberMessage;
    const double dialog = value * rule.toDialog;
    if (dialog < rule.range.min || dialog > rule.range.max)
        return isWhole(dialog) && std::fabs(dialog) < 1e15 ? profileRangeMessage(std::llround(dialog), rule.range)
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

bool ErrorProfile::loadProfile(const std::string& name, ErrorProfile& profile)
{
    if (!isValidProfileName(name)) {
        debugPrint("ErrorProfile::loadProfile(%s) invalid profile name\n", name.c_str());
        return false;
    }
    std::string path = existingProfilePath(name);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The files are text with CR LF line ends; read them as a text-mode
    // stream would.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];

    ErrorProfile scratch = profile;
    scratch.name = name;
    scratch.description = scanDescription(plain);
    try {
        std::istringstream in(plain);
        po::variables_map vm;
        po::store(po::parse_config_file(in, profileOptions(), false), vm);
        po::notify(vm);
        if (std::string problem = firstValueProblem(vm); !problem.empty()) {
            debugPrint("ErrorProfile::loadProfile(%s) %s\n", path.c_str(), problem.c_str());
            return false;
        }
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
        if (std::string problem = levelOrderProblem(scratch); !problem.empty()) {
            debugPrint("ErrorProfile::loadProfile(%s) %s\n", path.c_str(), problem.c_str());
            return false;
        }
    } catch (const po::unknown_option& e) {
        debugPrint("ErrorProfile::loadProfile(%s) %s\n", path.c_str(), reasonText(e).c_str());
        return false;
    } catch (const po::validation_error& e) {
        debugPrint("ErrorProfile::loadProfile(%s) %s\n", path.c_str(), reasonText(e).c_str());
        return false;
    } catch (const std::exception& e) {
        debugPrint("ErrorProfile::loadProfile(%s) std::exception %s\n", path.c_str(), reasonText(e).c_str());
        return false;
    }
    profile = scratch;
    return true;
}

bool ErrorProfile::loadBuiltInFile(ErrorProfile& profile) { return loadProfile("EBU-R103", profile); }

// ---- writing

void ErrorProfile::saveProfile(const ErrorProfile& profile)
{
    if (!isValidProfileName(profile.name)) {
        std::string message = "Invalid profile name \"" + profile.name + "\"";
        debugPrint("ErrorProfile::saveProfile() %s\n", message.c_str());
        throw ErrorProfileFileException(message);
    }
    std::string path = profilePath(profile.name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::string message = "Could not open " + path + " for writing: " + std::strerror(errno);
        debugPrint("ErrorProfile::saveProfile() %s\n", message.c_str());
        throw ErrorProfileFileException(message);
    }
    out << fileText(profile);
    out.flush();
    out.close();
    if (out.fail()) {
        std::string message = "Error writing profile " + path + " : " + std::strerror(errno);
        debugPrint("ErrorProfile::saveProfile() %s\n", message.c_str());
        throw ErrorProfileFileException(message);
    }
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

std::vector<std::string> ErrorProfile::getProfileList()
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
    try {
        for (fs::directory_iterator it(dir), end; it != end; ++it) {
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (ext != ".ini")
                continue;
            std::string stem = it->path().stem().string();
            ErrorProfile scratch = makeBuiltIn();
            if (loadProfile(stem, scratch))
                names.push_back(stem);
        }
    } catch (const fs::filesystem_error& e) {
        debugPrint("ErrorProfile::getProfileList() could not read from profile directory: %s\n", e.what());
    }
    if (names.empty()) {
        try {
            saveProfile(makeBuiltIn());
            names.push_back("EBU-R103");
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

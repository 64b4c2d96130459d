// The layout values' defaults, their load with clamping, and their save.
#include "LayoutSettings.h"

#include "Support.h"

#include "com/fourcc.h"
#include "registry/registry.h"

#include <algorithm>
#include <vector>

LayoutSettingValues LayoutSettings;

namespace {

const char kKey[] = "Software\\Vantrel Design\\Lumivane";

enum class Rule { Clamp, Flag, Any };

struct Entry {
    const char* name;
    Rule rule;
    std::int32_t lo, hi;
    std::uint32_t* number;
    bool* flag;
};

// Table order is load and save order.
std::vector<Entry> entries()
{
    LayoutSettingValues& s = LayoutSettings;
    return {
        {"WindowLayout", Rule::Clamp, 0, 3, &s.WindowLayout, nullptr},
        {"LeftScopeType", Rule::Clamp, 0, 7, &s.LeftScopeType, nullptr},
        {"RightScopeType", Rule::Clamp, 0, 7, &s.RightScopeType, nullptr},
        {"DrawAntiAliased", Rule::Flag, 0, 1, nullptr, &s.DrawAntiAliased},
        {"DrawPerformanceInfo", Rule::Flag, 0, 1, nullptr, &s.DrawPerformanceInfo},
        {"ParadeMode", Rule::Clamp, 0, 2, &s.ParadeMode, nullptr},
        {"ParadeDrawColoured", Rule::Flag, 0, 1, nullptr, &s.ParadeDrawColoured},
        {"ParadeDrawGamutWarnings", Rule::Flag, 0, 1, nullptr, &s.ParadeDrawGamutWarnings},
        {"WaveformDrawGamutWarnings", Rule::Flag, 0, 1, nullptr, &s.WaveformDrawGamutWarnings},
        {"VectorscopeScaleMode", Rule::Clamp, 0, 1, &s.VectorscopeScaleMode, nullptr},
        {"HistogramDisplayMode", Rule::Clamp, 0, 1, &s.HistogramDisplayMode, nullptr},
        {"ShowErrorLoggingInFullscreen", Rule::Flag, 0, 1, nullptr, &s.ShowErrorLoggingInFullscreen},
        {"AudioMeterType", Rule::Clamp, 0, 1, &s.AudioMeterType, nullptr},
        {"AudioChannelSelection", Rule::Clamp, 0, 3, &s.AudioChannelSelection, nullptr},
        {"VideoPreviewType", Rule::Clamp, 0, 2, &s.VideoPreviewType, nullptr},
        {"VideoInputConnection", Rule::Clamp, 0, 1, &s.VideoInputConnection, nullptr},
        {"WaveformMode", Rule::Clamp, 0, 2, &s.WaveformMode, nullptr},
        {"LastVideoInputMode", Rule::Any, 0, 0, &s.LastVideoInputMode, nullptr},
    };
}

} // namespace

void resetLayoutSettings()
{
    LayoutSettingValues& s = LayoutSettings;
    s.WindowLayout = 0;
    s.LeftScopeType = kScopeWaveform;
    s.RightScopeType = kScopeVideo;
    s.DrawAntiAliased = false;
    s.DrawPerformanceInfo = false;
    s.ParadeMode = 0;
    s.ParadeDrawColoured = false;
    s.ParadeDrawGamutWarnings = false;
    s.WaveformDrawGamutWarnings = false;
    s.VectorscopeScaleMode = 0;
    s.HistogramDisplayMode = 0;
    s.ShowErrorLoggingInFullscreen = true;
    s.AudioMeterType = 1;
    s.AudioChannelSelection = 0;
    s.VideoPreviewType = 0;
    s.VideoInputConnection = 0;
    s.WaveformMode = 0;
    s.LastVideoInputMode = com::fourcc("ntsc");
    s.ActiveProfileName = "EBU-R103";
    s.fullScreenResolution = 0;
    s.waveformFlag = true;
    s.waveformValue = 0.4f;
    s.videoPreviewFlag = true;
}

void loadLayoutSettings()
{
    reg::Key key;
    if (reg::Key(reg::Hive::CurrentUser).openSubKey(kKey, reg::KEY_READ, key) != reg::ERROR_SUCCESS) {
        debugPrint("Failed to open Lumivane registry key for reading!\n");
        resetLayoutSettings();
        return;
    }
    // Only 32-bit numbers are read, as they are written: text or bytes put
    // under a value's name (a hand edit, another program) would otherwise
    // be taken as a number made of their first bytes ("2" as 50), and a
    // shorter value filled up with zeros.
    for (const Entry& e : entries()) {
        reg::DWORD raw = 0;
        reg::LONG rc = key.queryDword(e.name, raw);
        if (rc != reg::ERROR_SUCCESS) {
            debugPrint("RegQueryValueEx failed, rc=%08x\n", unsigned(rc));
            continue;
        }
        std::int32_t v = static_cast<std::int32_t>(raw);
        switch (e.rule) {
        case Rule::Clamp:
            *e.number = static_cast<std::uint32_t>(std::min(std::max(v, e.lo), e.hi));
            break;
        case Rule::Flag:
            *e.flag = raw == 1;
            break;
        case Rule::Any:
            *e.number = raw;
            break;
        }
    }
    // The name is text too: a number stored under it names no profile. A
    // name that leaves no room for its zero in the 260 bytes is too long; cut
    // to 259 characters it would name another profile.
    std::string text;
    reg::LONG rc = key.queryString("ActiveProfileName", text, 260);
    if (rc == reg::ERROR_SUCCESS && text.size() > 259)
        rc = reg::ERROR_MORE_DATA;
    if (rc != reg::ERROR_SUCCESS)
        debugPrint("RegQueryValueEx failed, rc=%08x\n", unsigned(rc));
    else
        LayoutSettings.ActiveProfileName = text;
}

void saveLayoutSettings()
{
    reg::Key key;
    if (reg::Key(reg::Hive::CurrentUser).createSubKey(kKey, reg::KEY_WRITE, key) != reg::ERROR_SUCCESS) {
        debugPrint("Failed to open Lumivane registry key for writing!\n");
        return;
    }
    for (const Entry& e : entries())
        key.setDword(e.name, e.flag ? (*e.flag ? 1u : 0u) : *e.number);
    key.setString("ActiveProfileName", LayoutSettings.ActiveProfileName);
}

std::string activeProfileName() { return LayoutSettings.ActiveProfileName; }

void setActiveProfileName(const std::string& name) { LayoutSettings.ActiveProfileName = name; }

namespace {
// Program load gives the defaults before anything reads them.
struct LoadDefaults {
    LoadDefaults() { resetLayoutSettings(); }
} g_loadDefaults;
} // namespace

// The program's remembered layout and display options, kept under the
// current user's "Software\Vantrel Design\Lumivane" key.
#pragma once

#include <cstdint>
#include <string>

struct LayoutSettingValues {
    std::uint32_t WindowLayout;        // 0-3; 3 windowed
    std::uint32_t LeftScopeType;       // 0-7
    std::uint32_t RightScopeType;      // 0-7
    bool DrawAntiAliased;
    bool DrawPerformanceInfo;
    std::uint32_t ParadeMode;          // 0-2
    bool ParadeDrawColoured;
    bool ParadeDrawGamutWarnings;
    bool WaveformDrawGamutWarnings;
    std::uint32_t VectorscopeScaleMode; // 0-1
    std::uint32_t HistogramDisplayMode; // 0-1
    bool ShowErrorLoggingInFullscreen;
    std::uint32_t AudioMeterType;       // 0-1
    std::uint32_t AudioChannelSelection; // 0-3
    std::uint32_t VideoPreviewType;     // 0-2
    std::uint32_t VideoInputConnection; // 0 SDI, 1 optical SDI
    std::uint32_t WaveformMode;         // 0-2
    std::uint32_t LastVideoInputMode;   // display-mode code
    std::string ActiveProfileName;

    // Kept with the settings, not stored.
    std::uint32_t fullScreenResolution;
    bool waveformFlag;
    float waveformValue;
    bool videoPreviewFlag;
};

extern LayoutSettingValues LayoutSettings;

// Scope types.
enum ScopeType : std::uint32_t {
    kScopeNone = 0, kScopeParade, kScopeWaveform, kScopeVector, kScopeHistogram, kScopeAudio, kScopeVideo,
    kScopeErrorLog,
};

void resetLayoutSettings();
void loadLayoutSettings();
void saveLayoutSettings();
std::string activeProfileName();
void setActiveProfileName(const std::string& name);

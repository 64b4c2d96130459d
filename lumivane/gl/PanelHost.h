// What a panel asks of the canvas that holds it: the layout, the video
// textures, the fonts, and the few changes a panel may make to the canvas.
// The canvas implements it; panels know nothing more of the window.
#pragma once

#include "UIEventManager.h"

#include <cstdint>

enum WindowLayout { kLayoutFullScreen1200 = 0, kLayoutFullScreen1080 = 1, kLayoutWindowed = 3 };

enum CommandId {
    kCmdExit = 40001, kCmdAbout = 40002, kCmdLeftView = 40003, kCmdLeftParade = 40004, kCmdLeftWaveform,
    kCmdLeftVector, kCmdLeftHistogram, kCmdLeftAudio, kCmdLeftVideo, kCmdRightView = 40010,
    kCmdRightParade = 40011, kCmdRightWaveform, kCmdRightVector, kCmdRightHistogram, kCmdRightAudio,
    kCmdRightVideo, kCmdView = 40017, kCmdFullScreen = 40019, kCmdLumivane = 40020, kCmdErrorLogging = 40027,
    kCmdStartLogging = 40028, kCmdStopLogging = 40029, kCmdSaveLog = 40030, kCmdClearLog = 40031,
    kCmdLeftErrorLog = 40032, kCmdRightErrorLog = 40033, kCmdProfiles = 40035,
};

class PanelHost {
public:
    virtual ~PanelHost() = default;

    virtual int layout() const = 0;
    virtual void setLayoutDirty() = 0;
    virtual std::uint32_t scopeTypeAt(Point p) const = 0;
    virtual void setScopeTypeAt(std::uint32_t type, Point p) = 0;
    // Shows the error log or the histogram in the full-screen cell.
    virtual void setShowErrorLogInFullScreen(bool show) = 0;
    virtual std::uint32_t rgbTexture() const = 0;
    virtual std::uint32_t lumaTexture() const = 0;
    virtual std::uint32_t chromaTexture() const = 0;
    virtual bool useMultiDraw() const = 0;
    // Redraws per second over the last 30 intervals (0 without any).
    virtual float drawingRate() const = 0;

    std::uint32_t previewFontBase = 0, errorLogFontBase = 0;
};

// The two panels that are not signal scopes: the picture with its status
// line, and the list of the latest errors with the logging buttons.
#pragma once

#include "ErrorAlert.h"
#include "GLSupport.h"
#include "ScopePanel.h"

#include <deque>
#include <mutex>

class VideoPreviewPanel : public ZoomableScopePanel {
public:
    VideoPreviewPanel(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    ~VideoPreviewPanel() override;
    void setVideoSize(unsigned width, unsigned height) override;
    void draw(const Rect&) override;
    void drawBackground() override;
    void syncButtons();
    // "No Device", "No Input", the mode name or "Not Supported".
    std::string statusText() const;

    float scale = 1, xOffset = 8, yOffset = 28;

private:
    void picture();
    GLuint m_program = 0;
    bool m_optical = false;
};

class ErrorLoggingPanel : public ScopePanel, public IErrorListener {
public:
    static constexpr std::size_t kMaxRows = 22;

    ErrorLoggingPanel(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    ~ErrorLoggingPanel() override;
    void draw(const Rect&) override;
    void drawBackground() override;

    // Called by the logger with its lock held: alerts mostly on the capture
    // thread, the others on the window thread.
    void errorLoggingAlert(const ErrorAlert& alert) override;
    void errorLoggingDidStart() override;
    void errorLoggingDidStop() override;
    void errorLoggingDidReset() override;

    // A copy of the rows, oldest first.
    std::vector<ErrorAlert> alerts() const;
    bool canClear() const { return m_canClear; }
    bool canSave() const { return m_canSave; }

private:
    // Guards the rows between the capture thread's updates and the window
    // thread's drawing; never the logger's lock.
    mutable std::mutex m_listLock;
    std::deque<ErrorAlert> m_alerts;
    bool m_canClear = false, m_canSave = false;
    bool m_listening = false;
};

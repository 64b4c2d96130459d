// The picture (colour, B/W or blue only, zoomed), its status line with the
// shown frame's timecode, and the error panel's rows and buttons.
#include "VideoPreviewPanel.h"

#include "PanelHost.h"
#include "ScopeEngine.h"
#include "LayoutSettings.h"
#include "Support.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstdio>

// ---- VideoPreviewPanel ----

VideoPreviewPanel::VideoPreviewPanel(ScopeEngine* o, PanelHost* c, float x, float y)
    : ZoomableScopePanel(o, c, x, y)
{
    // Placeholder range until setVideoSize replaces it with the frame size.
    dataRange = {0, plotArea.width, 0, plotArea.height};
    m_program = buildProgram(195, 196, "Failed to load preview shaders\n");
    // Read once here: it picks the images of buttons 3 and 4 and decides whether they get handlers
    // at all.
    m_optical = owner && owner->initialized() && owner->hasOpticalInput();
    // Handlers and syncButtons address these by position: 0 to 2 preview type, 3 and 4 input, 5
    // zoom. Reordering the list means changing both.
    createButtons({{{"Color", 183, 189},
                    {"BW", 136, 142},
                    {"Blue", 184, 190},
                    m_optical ? ButtonSpec{"SDI", 206, 205} : ButtonSpec{"SDI", 185, 191},
                    m_optical ? ButtonSpec{"Optical", 208, 207} : ButtonSpec{"Optical", 185, 191},
                    {"Zoom+", 139, 145}}});
    for (int t = 0; t < 3; ++t)
        onClick(t, [this, t] {
            LayoutSettings.VideoPreviewType = std::uint32_t(t);
            syncButtons();
        });
    if (m_optical)
        for (int k = 0; k < 2; ++k)
            onClick(3 + k, [this, k] {
                owner->setInputConnection(k);
                LayoutSettings.VideoInputConnection = std::uint32_t(k);
                syncButtons();
            });
    onClick(5, [this] {
        toggleZoom();
        // Half a frame each way, worked out from the current size at each toggle: 1920x1080 gives
        // -960 to 960 and -540 to 540.
        panLimits = {-videoWidth / 2, videoWidth / 2, -videoHeight / 2, videoHeight / 2};
        syncButtons();
    });
    syncButtons();
}

VideoPreviewPanel::~VideoPreviewPanel() = default;

// Lit states are derived from the settings and the zoom flag, so handlers change those first and
// then call this.
void VideoPreviewPanel::syncButtons()
{
    for (int t = 0; t < 3; ++t)
        buttons[t]->selected = LayoutSettings.VideoPreviewType == std::uint32_t(t);
    buttons[3]->selected = m_optical && LayoutSettings.VideoInputConnection == 0;
    buttons[4]->selected = m_optical && LayoutSettings.VideoInputConnection == 1;
    buttons[5]->selected = zoomed;
}

void VideoPreviewPanel::setVideoSize(unsigned w, unsigned h)
{
    ScopePanel::setVideoSize(w, h);
    // The base class receives even an empty size; stopping here keeps the former scale and offsets
    // and avoids dividing by zero.
    if (!w || !h)
        return;
    dataRange = {0, float(w), 0, float(h)};
    // The tighter direction wins, so the whole frame fits undistorted. With a 1000x612 plot and
    // 1920x1080 video, 984/1920 = 0.5125 and 540/1080 = 0.5 give 0.5; xOffset is then (984 - 960)
    // / 2 + 8 = 20.
    scale = std::min((plotArea.width - 16) / float(w), (plotArea.height - 72) / float(h));
    xOffset = float(int(((plotArea.width - 16) - float(w) * scale) / 2 + 8));
    yOffset = 28;
}

std::string VideoPreviewPanel::statusText() const
{
    if (!owner || !owner->initialized())
        return "No Device";
    switch (owner->inputState()) {
    case 0: return "No Input";
    case 1: return owner->modeName();
    default: return "Not Supported";
    }
}

// Leaves the modelview matrix changed, so draw wraps the call in a push and pop and sets the
// scissor beforehand.
void VideoPreviewPanel::picture()
{
    auto* f = gl();
    if (!canvas->rgbTexture() || videoWidth <= 0)
        return;
    // Starting 28 up and at most height - 72 tall, the picture ends by height - 44, under the
    // status line at height - 34.
    f->glTranslatef(rect.x + plotArea.x + xOffset, rect.y + plotArea.y + 28, 0);
    f->glScalef(scale, scale, 1);
    if (zoomed) {
        float cx = (dataRange.xMin + dataRange.xMax) / 2, cy = (dataRange.yMin + dataRange.yMax) / 2;
        // Moving the centre to the origin, scaling and moving back enlarges the picture fourfold
        // while its centre stays in place.
        f->glTranslatef(cx, cy, 0);
        f->glScalef(4, 4, 1);
        f->glTranslatef(-cx, -cy, 0);
    }
    if (m_program) {
        f->glUseProgram(m_program);
        setUniform1i(m_program, "v70", int(LayoutSettings.VideoPreviewType));
        setUniform1f(m_program, "v67", 1.0f);
        setUniform1f(m_program, "v68", videoHeight);
        setUniform1f(m_program, "v69", 1.0f);
        // Sampler v66 reads unit 0, which is why that unit is made active before the quad is
        // drawn.
        setUniform1i(m_program, "v66", 0);
    }
    f->glActiveTexture(GL_TEXTURE0);
    drawTexturedQuad(canvas->rgbTexture(), 0, 0, videoWidth, videoHeight, GL_DECAL);
    f->glUseProgram(0);
}

void VideoPreviewPanel::draw(const Rect&)
{
    auto* f = gl();
    if (liveInput()) {
        f->glPushMatrix();
        if (zoomed) {
            Point off = panOffsetTotal();
            // Applied outside the scaling in picture(), so the pan counts panel units, not video
            // pixels.
            f->glTranslatef(off.x, off.y, 0);
        }
        f->glEnable(GL_SCISSOR_TEST);
        clipToPlotArea();
        picture();
        restoreScissor();
        f->glDisable(GL_SCISSOR_TEST);
        f->glPopMatrix();
    }
    GLuint font = canvas->previewFontBase;
    if (!font)
        return;
    float bx = rect.x + plotArea.x, by = rect.y + plotArea.y;
    f->glColor3f(1, 1, 1);
    drawText(font, bx + xOffset, by + plotArea.height - 34, statusText());
    // The 98 reserves room for the timecode, so that it ends near the picture's right edge.
    drawText(font, bx + plotArea.width - xOffset - 98, by + plotArea.height - 34,
             owner ? owner->currentTimecodeText() : std::string());
    if (LayoutSettings.DrawPerformanceInfo) {
        float fps = canvas->drawingRate();
        std::string text = (boost::format("flushed %1%, drawing %2$2.1f fps") %
                            (owner ? owner->flushedFrames() : 0u) % fps).str();
        f->glColor3f(1, 0, 0);
        drawText(font, bx + xOffset, by + 28, text);
    }
}

void VideoPreviewPanel::drawBackground() { drawButtons(); }

// ---- ErrorLoggingPanel ----

ErrorLoggingPanel::ErrorLoggingPanel(ScopeEngine* o, PanelHost* c, float x, float y) : ScopePanel(o, c, x, y)
{
    dataRange = {0, plotArea.width, 0, plotArea.height};
    createButtons({{{"Start/Stop", 245, 244}, {"Blank", 161, 167}, {"Clear", 161, 246}, {"Save", 161, 247},
                    {"Blank", 161, 247}, {"Histogram", 161, 243}}});
    // Lit means logging is stopped: errorLoggingDidStart clears it and errorLoggingDidStop sets it
    // again.
    buttons[0]->selected = true;
    // Clicks only post a command to the frame window. The lit states change later, when the logger
    // calls back.
    auto post = [](int id) {
        if (gFrameWindow)
            gFrameWindow->postCommand(id);
    };
    onClick(0, [this, post] {
        bool running = owner && owner->errorLogger().isActive();
        post(running ? kCmdStopLogging : kCmdStartLogging);
    });
    onClick(2, [this, post] {
        if (m_canClear)
            post(kCmdClearLog);
    });
    onClick(3, [this, post] {
        if (m_canSave)
            post(kCmdSaveLog);
    });
    onClick(5, [this] {
        if (buttons[5]->selected)
            canvas->setShowErrorLogInFullScreen(false);
    });
    if (owner) {
        // The logger keeps a pointer to this panel from here on, so the destructor must remove it,
        // and the engine has to outlive the panel.
        owner->errorLogger().addListener(this);
        m_listening = true;
    }
}

ErrorLoggingPanel::~ErrorLoggingPanel()
{
    if (m_listening)
        owner->errorLogger().removeListener(this);
}

std::vector<ErrorAlert> ErrorLoggingPanel::alerts() const
{
    // The lock covers only the copying, so draw can walk its rows without holding up the capture
    // thread.
    std::lock_guard<std::mutex> lock(m_listLock);
    return {m_alerts.begin(), m_alerts.end()};
}

// A known id is overwritten in place and keeps its position; a new one goes to the back. With 22
// rows present, a new id makes 23 and the front row is dropped. A later update for that dropped id
// is appended like a new alert.
void ErrorLoggingPanel::errorLoggingAlert(const ErrorAlert& alert)
{
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        auto it = std::find_if(m_alerts.begin(), m_alerts.end(), [&](const ErrorAlert& a) { return a.id == alert.id; });
        if (it != m_alerts.end())
            *it = alert;
        else
            m_alerts.push_back(alert);
        while (m_alerts.size() > kMaxRows)
            m_alerts.pop_front();
    }
    markDirty();
}

// The rows stay: starting again keeps the earlier alerts listed until a reset or until newer ones
// push them out.
void ErrorLoggingPanel::errorLoggingDidStart()
{
    buttons[0]->selected = false;
    buttons[2]->selected = false;
    buttons[3]->selected = false;
    m_canClear = m_canSave = false;
    markDirty();
}

void ErrorLoggingPanel::errorLoggingDidStop()
{
    buttons[0]->selected = true;
    // With no errors counted, Clear and Save keep the disabled state that the start or a reset
    // gave them.
    if (owner && owner->errorLogger().errorCount() > 0) {
        buttons[2]->selected = buttons[3]->selected = true;
        m_canClear = m_canSave = true;
    }
    markDirty();
}

void ErrorLoggingPanel::errorLoggingDidReset()
{
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        m_alerts.clear();
    }
    buttons[2]->selected = buttons[3]->selected = false;
    m_canClear = m_canSave = false;
    markDirty();
}

void ErrorLoggingPanel::draw(const Rect&)
{
    auto* f = gl();
    GLuint font = canvas->errorLogFontBase;
    std::vector<ErrorAlert> rows = alerts();
    beginPlot();
    const float y0 = plotArea.height - 17;
    f->glColor3f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2]);
    f->glEnable(GL_LINE_STIPPLE);
    f->glLineStipple(1, 0x5555);
    float x = 8;
    // This loop and the two below add up the same column widths from x = 8, with text inset by
    // another 8. Separators stand only between columns, so the first has none.
    for (int c = 0; c < 6; ++c) {
        if (c > 0) {
            f->glBegin(GL_LINES);
            f->glVertex2f(x, plotArea.height - 4);
            f->glVertex2f(x, 13);
            f->glEnd();
        }
        x += float(kErrorListColumns[c].width);
    }
    f->glDisable(GL_LINE_STIPPLE);
    drawLine(8, y0 - 4, plotArea.width - 8, y0 - 4, kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2]);
    x = 8;
    f->glColor3f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2]);
    for (int c = 0; c < 6; ++c) {
        drawText(font, x + 8, y0, kErrorListColumns[c].title);
        x += float(kErrorListColumns[c].width);
    }
    // The first row sits at height - 38 and each next one 17 lower, which puts the 22nd at height
    // - 395.
    float y = y0 - 21;
    for (const ErrorAlert& a : rows) {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.2f", a.duration);
        // Cutting the duration to seven characters keeps it in its column: 12345.678 prints as
        // "12345.68" and is shown as "12345.6".
        std::string texts[6] = {timecodeText(a.startTimecode), timecodeText(a.endTimecode),
                                std::string(duration).substr(0, 7), a.name(),
                                a.valueText() + " " + a.unitsText(), timeOfDayText(a.startTime)};
        f->glColor3f(0.8f, 0.8f, 0.8f);
        float cx = 16;
        for (int c = 0; c < 6; ++c) {
            drawText(font, cx, y, texts[c]);
            cx += float(kErrorListColumns[c].width);
        }
        y -= 17;
    }
    endPlot();
}

void ErrorLoggingPanel::drawBackground() { drawButtons(); }

// Waveform and RGB parade: vertex grids, the GLSL programs and their
// uniforms, graticules, the zoomed strips, and the composite rendering.
#include "WaveformScope.h"

#include "PanelHost.h"
#include "ScopeEngine.h"
#include "LayoutSettings.h"
#include "Support.h"

#include <QOpenGLFunctions>

namespace {

// The chosen unit stays active, so later texture calls act on it until another unit is selected.
void bindUnit(int unit, GLenum target, GLuint texture)
{
    auto* f = gl();
    f->glActiveTexture(GL_TEXTURE0 + unit);
    f->glBindTexture(target, texture);
}

// Counting down leaves unit 0 active, as the fixed-function drawing afterwards needs. Both targets
// are cleared because the composite pass puts a 1D texture on unit 2.
void unbindUnits(int n)
{
    for (int i = n - 1; i >= 0; --i) {
        bindUnit(i, GL_TEXTURE_2D, 0);
        gl()->glBindTexture(GL_TEXTURE_1D, 0);
    }
}

// Zeroing the caller's variable means a repeated call deletes nothing; without a GL context the
// name is merely forgotten.
void deleteTexture(GLuint& t)
{
    if (t && gl())
        gl()->glDeleteTextures(1, &t);
    t = 0;
}

} // namespace

// ---- TraceScope ----

TraceScope::TraceScope(ScopeEngine* o, PanelHost* c, float x, float y, int graticuleId, int gridId)
    : ZoomableScopePanel(o, c, x, y)
{
    loadPngTexture(graticuleId, m_graticule, true);
    loadPngTexture(gridId, m_grid, true);
    loadPngTexture(229, m_leftScale, true);
    loadPngTexture(231, m_rightEdge, true);
    loadPngTexture(234, m_rulers[0], true);
    loadPngTexture(233, m_rulers[1], true);
    loadPngTexture(232, m_rulers[2], true);
    if (m_grid) {
        gl()->glBindTexture(GL_TEXTURE_2D, m_grid);
        // The zoomed view tiles this texture across the frame's width, which needs coordinates
        // above 1 to wrap.
        gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl()->glBindTexture(GL_TEXTURE_2D, 0);
    }
}

TraceScope::~TraceScope()
{
    for (GLuint* t : {&m_graticule, &m_grid, &m_leftScale, &m_rightEdge, &m_rulers[0], &m_rulers[1], &m_rulers[2]})
        deleteTexture(*t);
}

bool TraceScope::fitVideoSize(unsigned w, unsigned h)
{
    ScopePanel::setVideoSize(w, h);
    if (!w || !h)
        return false;
    dataRange.xMax = float(w);
    // At the left limit the strip's right end stops 20 short of the plot's edge; 59 is the width
    // of the left scale. For a 600 wide plot and 1920 video the limit is -1399, so the strip ends
    // at 59 - 1399 + 1920 = 580.
    panLimits = {plotArea.width - float(w + 59) - 20, 0, -1024, 1024};
    // An offset chosen for the former width may lie outside the new limits.
    pan = {};
    return true;
}

void TraceScope::drawGraticule()
{
    auto* f = gl();
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glColor4f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2], 1);
    // Centred as a 544x330 block. The unzoomed traces add the same centring offsets, so the two
    // must change together.
    drawTexturedQuad(m_graticule, rect.x + plotArea.x + (plotArea.width - 544) / 2,
                     rect.y + plotArea.y + (plotArea.height - 330) / 2, 544, 330, GL_MODULATE);
    f->glDisable(GL_BLEND);
}

// Works in panel coordinates, so callers run it before adding their own transforms. It leaves the
// scissor test off, and they must enable it again for the trace.
void TraceScope::drawZoomedGraticule()
{
    auto* f = gl();
    f->glPushMatrix();
    f->glEnable(GL_SCISSOR_TEST);
    clipToPlotArea();
    // The 1393 tall artwork begins 311 below the plot area, which brings the ruler at 365 to 386
    // into view while the pan is zero.
    f->glTranslatef(rect.x + plotArea.x, rect.y + plotArea.y - 311, 0);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glColor4f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2], 1);
    Point off = panOffsetTotal();
    // Number of grid tiles, each covering 80 pixels of video: 1920 gives 24 repeats.
    float q = videoWidth / 80;
    // Grid and ruler follow the pan both ways; the scales only vertically.
    f->glPushMatrix();
    f->glTranslatef(off.x, off.y, 0);
    drawTexturedQuad(m_grid, 59, 0, 80 * q, 1393, GL_MODULATE, 0, q);
    // Only these three widths have ruler artwork; others get a translucent bar of the same size in
    // its place.
    GLuint ruler = videoWidth == 720 ? m_rulers[0] : videoWidth == 1280 ? m_rulers[1]
                   : videoWidth == 1920 ? m_rulers[2] : 0;
    if (ruler)
        drawTexturedQuad(ruler, 59, 365, videoWidth, 21, GL_MODULATE);
    else
        fillRect(59, 365, videoWidth, 21, kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2], 0.3f);
    f->glPopMatrix();
    f->glPushMatrix();
    f->glTranslatef(0, off.y, 0);
    // GL_MODULATE multiplies the textures by the current colour, so it is set afresh after the
    // ruler or bar has been drawn.
    f->glColor4f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2], 1);
    drawTexturedQuad(m_leftScale, 0, 0, 59, 1393, GL_MODULATE);
    drawTexturedQuad(m_rightEdge, plotArea.width - 37, 0, 37, 1393, GL_MODULATE);
    f->glPopMatrix();
    f->glDisable(GL_BLEND);
    restoreScissor();
    f->glDisable(GL_SCISSOR_TEST);
    f->glPopMatrix();
}

// ---- RGBParadeScope ----

RGBParadeScope::RGBParadeScope(ScopeEngine* o, PanelHost* c, float x, float y)
    : TraceScope(o, c, x, y, 215, 236)
{
    dataRange = {0, 1920, 0, 1};
    panLimits = {-1920, 0, -1024, 1024};
    m_program = buildProgram(111, 110, "Failed to load parade shaders\n");
    createButtons({{{"RGB", 123, 129}, {"YUV", 124, 130}, {"YUV+", 125, 131}, {"Color", 126, 132},
                    {"Gamut", 202, 201}, {"Zoom+", 139, 145}}});
    // The button index is also the stored ParadeMode, the value of uniform v40 and the row in the
    // baseline colour table.
    for (int m = 0; m < 3; ++m)
        onClick(m, [this, m] {
            LayoutSettings.ParadeMode = std::uint32_t(m);
            syncButtons();
        });
    onClick(3, [this] {
        LayoutSettings.ParadeDrawColoured = !LayoutSettings.ParadeDrawColoured;
        syncButtons();
    });
    onClick(4, [this] {
        if (LayoutSettings.ParadeMode == 0)
            LayoutSettings.ParadeDrawGamutWarnings = !LayoutSettings.ParadeDrawGamutWarnings;
        syncButtons();
    });
    onClick(5, [this] {
        toggleZoom();
        syncButtons();
    });
    syncButtons();
}

RGBParadeScope::~RGBParadeScope() { m_rows.free(); }

void RGBParadeScope::syncButtons()
{
    auto& s = LayoutSettings;
    for (int m = 0; m < 3; ++m)
        buttons[m]->selected = s.ParadeMode == std::uint32_t(m);
    buttons[3]->selected = s.ParadeDrawColoured;
    // The gamut flag survives a change to a YUV mode; the button goes dark there and lights again
    // on return to RGB.
    buttons[4]->selected = s.ParadeDrawGamutWarnings && s.ParadeMode == 0;
    buttons[5]->selected = zoomed;
}

void RGBParadeScope::setVideoSize(unsigned w, unsigned h)
{
    if (!fitVideoSize(w, h))
        return;
    // One vertex for every eighth pixel, but on every line: 1920x1080 gives 240 x 1080 = 259200
    // vertices.
    int n = int(w / 8);
    std::vector<float> records;
    records.reserve(std::size_t(n) * h * 4);
    for (unsigned i = 0; i < h; ++i)
        for (int j = 0; j < n; ++j)
            records.insert(records.end(), {float(8 * j), 0.0f, float(8 * j) / float(w), float(i) / float(h)});
    // Records must run line by line, since n tells the grid how many make up one strip.
    m_rows.build(records, n);
}

// Draws channel c (0 to 2) at the current origin, one unit high. The baseline appears even when
// the textures or the program are missing and the trace is skipped.
void RGBParadeScope::drawChannel(int c)
{
    auto* f = gl();
    if (canvas->rgbTexture() && m_rows.exists() && m_program) {
        // The unit numbers must match the sampler values given to v53, v54 and v55 below.
        bindUnit(0, GL_TEXTURE_2D, canvas->rgbTexture());
        bindUnit(1, GL_TEXTURE_2D, canvas->lumaTexture());
        bindUnit(2, GL_TEXTURE_2D, canvas->chromaTexture());
        f->glUseProgram(m_program);
        auto& s = LayoutSettings;
        setUniform1i(m_program, "v53", 0);
        setUniform1i(m_program, "v54", 1);
        setUniform1i(m_program, "v55", 2);
        setUniform1i(m_program, "v40", int(s.ParadeMode));
        setUniform1i(m_program, "v41", c);
        setUniform1f(m_program, "v42", 1.0f);
        setUniform1i(m_program, "v43", s.ParadeDrawColoured);
        setUniform1i(m_program, "v44", s.ParadeDrawGamutWarnings);
        setUniform1f(m_program, "v45", videoHeight < 720 ? 0.0286f : 0.0135f);
        // Limits come from the error logger's current profile, in percent; the program takes
        // fractions, so 105 becomes 1.05.
        PercentLimits limits = ErrorProfile::getRgbAsPercent(owner->errorLogger().profile());
        setUniform1f(m_program, "v46", float(limits.lower) / 100.0f);
        setUniform1f(m_program, "v47", float(limits.upper) / 100.0f);
        f->glEnable(GL_BLEND);
        // Additive blending makes places where many samples coincide brighter, so the trace shows
        // density.
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        m_rows.bind();
        m_rows.drawStrips(canvas->useMultiDraw());
        m_rows.unbind();
        // The baseline below uses fixed-function drawing, so the program and the three textures
        // are released first.
        f->glUseProgram(0);
        unbindUnits(3);
        f->glDisable(GL_BLEND);
    }
    static const float kColours[3][3][3] = {
        {{0.8f, 0, 0}, {0, 0.8f, 0}, {0.2f, 0.2f, 1.0f}},
        {{0.8f, 0.8f, 0.8f}, {0.2f, 0.2f, 1.0f}, {0.8f, 0, 0}},
        {{0.8f, 0.8f, 0.8f}, {0.2f, 0.2f, 1.0f}, {0.8f, 0, 0}},
    };
    auto& s = LayoutSettings;
    // In mode 2 the second and third channels have their baseline at half height, so values on
    // either side of it can be seen.
    float y = s.ParadeMode == 2 && c != 0 ? 0.5f : 0.0f;
    // The clamp keeps a stored mode above 2 from reading beyond the table.
    const float* col = kColours[std::min<std::uint32_t>(s.ParadeMode, 2)][c];
    if (s.ParadeDrawColoured)
        drawLine(0, y, videoWidth, y, col[0], col[1], col[2]);
    else
        drawLine(0, y, videoWidth, y, 1, 1, 1);
}

void RGBParadeScope::draw(const Rect&)
{
    auto* f = gl();
    if (videoWidth <= 0)
        return;
    f->glPushMatrix();
    float d = dataRange.xMax - dataRange.xMin;
    // Squeezes three channels and two gaps of 108 into the width of one frame. For d = 1920, k =
    // 1920 / 5976 = 0.321, so each channel takes about 617 and each gap about 35.
    float k = d / (3 * d + 216);
    if (!zoomed) {
        f->glTranslatef(rect.x + plotArea.x, rect.y + plotArea.y, 0);
        f->glTranslatef((plotArea.width - 544) / 2, (plotArea.height - 330) / 2, 0);
        // Origin of the plot inside the 544x330 graticule; the trace then spans 466 across and 197
        // for a value of 1.
        f->glTranslatef(65, 96, 0);
        f->glScalef(466 / videoWidth, 197, 1);
        f->glEnable(GL_SCISSOR_TEST);
        clipToPlotArea();
        if (liveInput()) {
            f->glScalef(k, 1, 1);
            for (int c = 0; c < 3; ++c) {
                drawChannel(c);
                // The moves add up, so for 1920 video the channels start at 0, 2028 and 4056
                // before k shrinks them.
                f->glTranslatef(d + 108, 0, 0);
            }
        }
    } else {
        f->glPopMatrix();
        drawZoomedGraticule();
        f->glPushMatrix();
        Point off = panOffsetTotal();
        // With no pan, value 0 lies 74 above the plot's bottom (385 - 311), and 59 leaves room for
        // the left scale.
        f->glTranslatef(rect.x + plotArea.x + 59 + off.x, rect.y + plotArea.y - 311 + off.y + 385, 0);
        f->glScalef(1, 877, 1);
        f->glEnable(GL_SCISSOR_TEST);
        clipToPlotArea();
        f->glScalef(k, 1, 1);
        for (int c = 0; c < 3; ++c) {
            drawChannel(c);
            f->glTranslatef(d + 108, 0, 0);
        }
    }
    restoreScissor();
    f->glDisable(GL_SCISSOR_TEST);
    f->glPopMatrix();
}

void RGBParadeScope::drawBackground()
{
    drawButtons();
    // The zoomed graticule follows the pan, so draw paints it together with the trace instead.
    if (!zoomed)
        drawGraticule();
}

// ---- WaveformScope ----

WaveformScope::WaveformScope(ScopeEngine* o, PanelHost* c, float x, float y) : TraceScope(o, c, x, y, 105, 230)
{
    // Built before the buttons, because the composite program decides whether Comp and Both are
    // offered.
    m_lumaProgram = buildProgram(109, 108, "Failed to load lumaDisplacement shaders\n");
    m_compositeProgram = buildProgram(210, 211, "Failed to load composite shaders\n");
    m_gammaProgram = buildProgram(222, 223, "Failed to load compgamma shaders\n");
    dataRange = {0, 1920, 0, 1};
    panLimits = {-1920, 0, -1024, 1024};
    // These insets leave the trace an area 466 wide (544 - 65 - 13) and about 227.4 high within
    // the graticule.
    plotInsets = {65, 82.607307f, plotArea.width - 544 + 13, plotArea.height - 330 + 20.009132f};
    bool comp = m_compositeProgram != 0;
    createButtons({{{"B/W", 136, 142},
                    comp ? ButtonSpec{"Comp", 135, 141} : ButtonSpec{"Blank", 138, 144},
                    comp ? ButtonSpec{"Both", 137, 143} : ButtonSpec{"Blank", 138, 144},
                    {"Blank", 138, 144},
                    {"Gamut", 204, 203},
                    {"Zoom+", 139, 145}}});
    onClick(0, [this] {
        LayoutSettings.WaveformMode = 0;
        syncButtons();
    });
    if (comp) {
        onClick(1, [this] {
            LayoutSettings.WaveformMode = 1;
            syncButtons();
        });
        onClick(2, [this] {
            LayoutSettings.WaveformMode = 2;
            // The combined view has no zoomed form, so choosing it leaves the zoom, and the zoom
            // button below does nothing in mode 2.
            zoomed = false;
            syncButtons();
        });
    }
    onClick(4, [this] {
        LayoutSettings.WaveformDrawGamutWarnings = !LayoutSettings.WaveformDrawGamutWarnings;
        syncButtons();
    });
    onClick(5, [this] {
        if (mode() != 2)
            toggleZoom();
        syncButtons();
    });
    syncButtons();
}

WaveformScope::~WaveformScope()
{
    m_full.free();
    m_resampled.free();
    deleteTexture(m_fboTexture);
    deleteTexture(m_signTexture);
    if (m_fbo && glfbo())
        glfbo()->glDeleteFramebuffers(1, &m_fbo);
}

// Falls back to luma when the composite program is unavailable, without altering the stored
// setting. Drawing and buttons should ask this instead of reading WaveformMode.
int WaveformScope::mode() const { return hasComposite() ? int(LayoutSettings.WaveformMode) : 0; }

void WaveformScope::syncButtons()
{
    int m = mode();
    buttons[0]->selected = m == 0;
    buttons[1]->selected = hasComposite() && m == 1;
    buttons[2]->selected = hasComposite() && m == 2;
    buttons[3]->selected = false;
    buttons[4]->selected = LayoutSettings.WaveformDrawGamutWarnings;
    buttons[5]->selected = zoomed;
}

void WaveformScope::setVideoSize(unsigned w, unsigned h)
{
    if (!fitVideoSize(w, h))
        return;
    m_full.free();
    m_resampled.free();
    // The full grid has a vertex for every pixel, 2073600 for 1920x1080. The second always has 932
    // columns, twice the plot's 466, whatever the video width.
    std::vector<float> records;
    records.reserve(std::size_t(w) * h * 4);
    for (unsigned i = 0; i < h; ++i)
        for (unsigned j = 0; j < w; ++j)
            records.insert(records.end(), {float(j), float(i), float(j) / float(w), float(i) / float(h)});
    m_full.build(records, int(w));
    const int n = kResampledColumns;
    records.clear();
    for (unsigned i = 0; i < h; ++i)
        for (int j = 0; j < n; ++j)
            records.insert(records.end(), {float(j), float(i), float(j) / float(n), float(i) / float(h)});
    m_resampled.build(records, n);

    auto* f = gl();
    auto* fb = glfbo();
    // Without framebuffer support the grids are still ready, so the luma trace works and only the
    // composite layer is left out.
    if (!f || !fb)
        return;
    // The old texture and framebuffer go first, since makeRenderTarget overwrites the only
    // variables that hold their names.
    deleteTexture(m_fboTexture);
    if (m_fbo)
        fb->glDeleteFramebuffers(1, &m_fbo);
    // Half floats let many faint samples add up. At 1080 lines one adds about 4 / 1080 = 0.0037,
    // less than a single step of an 8-bit channel, and sums above 1 are kept.
    m_fbo = makeRenderTarget(m_fboTexture, 0x881A /* GL_RGBA16F */, n, 400, GL_FLOAT, GL_NEAREST);
    if (!m_signTexture) {
        // Repeat and nearest filtering turn the two texels into an endless +1, -1 alternation with
        // no values between: coordinates 0.25, 0.75 and 1.25 give +1, -1 and +1.
        const float sign[2] = {1.0f, -1.0f};
        f->glGenTextures(1, &m_signTexture);
        f->glBindTexture(GL_TEXTURE_1D, m_signTexture);
        f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        f->glTexImage1D(GL_TEXTURE_1D, 0, 0x881E /* GL_LUMINANCE16F_ARB */, 2, 0, GL_LUMINANCE, GL_FLOAT, sign);
        f->glBindTexture(GL_TEXTURE_1D, 0);
    }
}

// The caller's transform must map x to grid columns and y from 0 to 1 to the luma range.
void WaveformScope::lumaTrace(const VertexGrid& grid, float alpha, bool limits)
{
    auto* f = gl();
    if (!canvas->lumaTexture() || !grid.exists() || !m_lumaProgram)
        return;
    f->glEnable(GL_SCISSOR_TEST);
    clipToPlotArea();
    // Black level of 8-bit video: 16 / 255 = 0.0627451.
    drawLine(0, 0.0627451f, dataRange.xMax, 0.0627451f, 1, 1, 1);
    bindUnit(0, GL_TEXTURE_2D, canvas->lumaTexture());
    f->glUseProgram(m_lumaProgram);
    setUniform1i(m_lumaProgram, "v11", 0);
    setUniform1f(m_lumaProgram, "v42", 0.4f);
    setUniform1i(m_lumaProgram, "v44", LayoutSettings.WaveformDrawGamutWarnings);
    PercentLimits l = ErrorProfile::getLumaAsPercent(owner->errorLogger().profile());
    // When limits are off, -1 and 2 lie outside the 0 to 1 range, so no value within it exceeds
    // them.
    setUniform1f(m_lumaProgram, "v82", limits ? float(l.lower) / 100.0f : -1.0f);
    setUniform1f(m_lumaProgram, "v83", limits ? float(l.upper) / 100.0f : 2.0f);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
    // Dividing by the line count keeps brightness alike across formats, as taller frames stack
    // more samples per column: 24 / 1080 = 0.022 against 24 / 480 = 0.05. The maximum guards
    // against a zero height.
    f->glBlendColor(0, 0, 0, alpha / std::max(videoHeight, 1.0f));
    if (LayoutSettings.DrawAntiAliased)
        f->glEnable(GL_MULTISAMPLE);
    grid.bind();
    grid.drawStrips(canvas->useMultiDraw());
    grid.unbind();
    f->glDisable(GL_MULTISAMPLE);
    f->glUseProgram(0);
    unbindUnits(1);
    f->glDisable(GL_BLEND);
    // Only the rectangle is restored; the scissor test stays enabled, and the zoomed luma branch
    // of draw switches it off itself.
    restoreScissor();
}

// Works in two passes: the trace is accumulated in the 932x400 offscreen target, then that layer
// is added to the panel as a quad from y0 to y1 under the caller's transform.
void WaveformScope::compositeRendering(float y0, float y1)
{
    auto* f = gl();
    auto* fb = glfbo();
    if (!canvas->lumaTexture() || !canvas->chromaTexture() || !m_resampled.exists() || !m_fbo || !fb)
        return;
    const int n = kResampledColumns;
    GLint viewport[4];
    f->glGetIntegerv(GL_VIEWPORT, viewport);
    // The panel's scissor rectangle would cut into the offscreen target, so the test is suspended
    // and its former state remembered for both restores below.
    GLboolean scissor = f->glIsEnabled(GL_SCISSOR_TEST);
    f->glDisable(GL_SCISSOR_TEST);
    fb->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glViewport(0, 0, n, 400);
    f->glMatrixMode(GL_PROJECTION);
    f->glPushMatrix();
    f->glLoadIdentity();
    f->glOrtho(0, n, 0, 400, -1, 1);
    f->glMatrixMode(GL_MODELVIEW);
    f->glPushMatrix();
    f->glLoadIdentity();
    // Value 0 falls on row 132 and one unit spans 364.7 rows, so the 400 rows hold values from
    // about -0.36 to 0.73.
    f->glTranslatef(0, 132, 0);
    f->glScalef(1, 364.71234f, 1);
    drawLine(0, 0, float(n), 0, 1, 1, 1);
    bindUnit(0, GL_TEXTURE_2D, canvas->lumaTexture());
    bindUnit(1, GL_TEXTURE_2D, canvas->chromaTexture());
    bindUnit(2, GL_TEXTURE_1D, m_signTexture);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
    f->glBlendColor(0, 0, 0, 4.0f / std::max(videoHeight, 1.0f));
    f->glUseProgram(m_compositeProgram);
    setUniform1i(m_compositeProgram, "v11", 0);
    setUniform1i(m_compositeProgram, "v12", 1);
    setUniform1i(m_compositeProgram, "v13", 2);
    setUniform1i(m_compositeProgram, "v14", owner->height() >= 720 ? 1 : 0);
    m_resampled.bind();
    m_resampled.drawStrips(canvas->useMultiDraw());
    m_resampled.unbind();
    f->glUseProgram(0);
    unbindUnits(3);
    f->glMatrixMode(GL_PROJECTION);
    // Both stacks must be popped and modelview left current, because the quad below relies on the
    // caller's matrix.
    f->glPopMatrix();
    f->glMatrixMode(GL_MODELVIEW);
    f->glPopMatrix();
    f->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Under Qt the visible target need not be framebuffer 0, so the helper names the one to return
    // to.
    fb->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer());
    if (scissor)
        f->glEnable(GL_SCISSOR_TEST);

    // Present the layer.
    f->glEnable(GL_SCISSOR_TEST);
    clipToPlotArea();
    // The layer is added to what is already there: its black parts change nothing, and in the
    // combined view the luma trace stays visible.
    f->glBlendFunc(GL_ONE, GL_ONE);
    if (m_gammaProgram) {
        f->glUseProgram(m_gammaProgram);
        setUniform1i(m_gammaProgram, "v21", 0);
    }
    f->glActiveTexture(GL_TEXTURE0);
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, m_fboTexture);
    f->glBegin(GL_QUADS);
    f->glTexCoord2f(0, 0);
    f->glVertex2f(0, y0);
    f->glTexCoord2f(1, 0);
    // Half of the 932 columns, so at scale 1 the layer fills the plot's width of 466.
    f->glVertex2f(n / 2.0f, y0);
    f->glTexCoord2f(1, 1);
    f->glVertex2f(n / 2.0f, y1);
    f->glTexCoord2f(0, 1);
    f->glVertex2f(0, y1);
    f->glEnd();
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glDisable(GL_TEXTURE_2D);
    f->glUseProgram(0);
    f->glDisable(GL_BLEND);
    restoreScissor();
    if (!scissor)
        f->glDisable(GL_SCISSOR_TEST);
}

void WaveformScope::draw(const Rect&)
{
    if (!liveInput() || videoWidth <= 0)
        return;
    auto* f = gl();
    int m = mode();
    const int n = kResampledColumns;
    f->glPushMatrix();
    Point off = panOffsetTotal();
    float cx = (plotArea.width - 544) / 2, cy = (plotArea.height - 330) / 2;
    if (m == 0 && !zoomed) {
        f->glTranslatef(cx, cy, 0);
        beginPlot();
        lumaTrace(m_full, 24, true);
        endPlot();
    } else if (m == 0) {
        drawZoomedGraticule();
        f->glTranslatef(rect.x + plotArea.x + 59 + off.x, rect.y + plotArea.y + 10 + off.y, 0);
        // Places black level at 10 + 0.0627 x 1021.16, about 74 above the plot's bottom, matching
        // the parade's zero line in its zoomed view.
        f->glScalef(1, 1021.16437f, 1);
        f->glEnable(GL_SCISSOR_TEST);
        lumaTrace(m_full, 24, true);
        f->glDisable(GL_SCISSOR_TEST);
    } else if (m == 1 && !zoomed) {
        f->glTranslatef(rect.x + plotArea.x + plotInsets.left, rect.y + plotArea.y, 0);
        f->glTranslatef(cx, cy, 0);
        // 400 units for 400 rows keeps the layer at its own height. Row 132 lands at 97, level
        // with the luma trace's black line in the unzoomed view.
        compositeRendering(-35, 365);
    } else if (m == 1) {
        drawZoomedGraticule();
        f->glTranslatef(rect.x + plotArea.x + 59 + off.x, rect.y + plotArea.y - 311 + off.y, 0);
        f->glTranslatef(0, 386, 0);
        // Stretches the 466 wide layer to the video width, a factor of 4.12 for 1920, so that it
        // matches the grid and ruler. The next translation takes effect before this scale and puts
        // row 132 on the origin.
        f->glScalef(videoWidth / (n / 2.0f), 4.4923077f, 1);
        f->glTranslatef(0, -132, 0);
        compositeRendering(0, 400);
    } else {
        f->glTranslatef(cx, cy, 0);
        // beginPlot and lumaTrace read these members, so they are changed for the left half only
        // and put back before anything else uses them.
        float xMax = dataRange.xMax, right = plotInsets.right;
        dataRange.xMax = float(n);
        // Narrows the luma trace to 466 - 248 = 218. The composite then starts at 932 / 4 = 233
        // and, at half scale, ends at 466, leaving a gap of 15 between the two.
        plotInsets.right += 248;
        beginPlot();
        lumaTrace(m_resampled, 18, false);
        endPlot();
        dataRange.xMax = xMax;
        plotInsets.right = right;
        f->glTranslatef(rect.x + plotArea.x + plotInsets.left + n / 4.0f, rect.y + plotArea.y, 0);
        f->glScalef(0.5f, 1, 1);
        compositeRendering(-35, 365);
    }
    f->glPopMatrix();
}

void WaveformScope::drawBackground()
{
    drawButtons();
    if (!zoomed)
        drawGraticule();
}

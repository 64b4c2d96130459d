// The vector trace over its graticule (75 % or 100 % targets), the filled
// histogram, and the switch between histogram and error log.
#include "VectorScope.h"

#include "PanelHost.h"
#include "ScopeEngine.h"
#include "LayoutSettings.h"

// ---- VectorScope ----

VectorScope::VectorScope(ScopeEngine* o, PanelHost* c, float x, float y) : ZoomableScopePanel(o, c, x, y)
{
    m_program = buildProgram(113, 112, "Failed to load VectorScope shaders\n");
    // One graticule for each combination of standardDefinition() and zoomed; graticule() chooses
    // among them at every draw.
    loadPngTexture(116, m_sd, true);
    loadPngTexture(213, m_hd, true);
    loadPngTexture(237, m_sdZoomed, true);
    loadPngTexture(235, m_hdZoomed, true);
    dataRange = {0, 1, 0, 1};
    // Half the zoomed side of 1024 in each direction.
    panLimits = {-512, 512, -512, 512};
    // Order matters: onClick() and syncButtons() address these by index, 0 and 1 for the scale and
    // 5 for the zoom.
    createButtons({{{"75%", 147, 153}, {"100%", 148, 154}, {"Color", 149, 155}, {"Blank1", 149, 155},
                    {"Blank2", 149, 155}, {"Zoom+", 151, 157}}});
    onClick(0, [this] {
        LayoutSettings.VectorscopeScaleMode = 0;
        syncButtons();
    });
    onClick(1, [this] {
        LayoutSettings.VectorscopeScaleMode = 1;
        syncButtons();
    });
    onClick(5, [this] {
        // Has to come first, since both calls after it read the zoom state.
        toggleZoom();
        updateEventRect();
        syncButtons();
    });
    syncButtons();
    updateEventRect();
}

VectorScope::~VectorScope()
{
    m_grid.free();
    for (GLuint* t : {&m_sd, &m_hd, &m_sdZoomed, &m_hdZoomed})
        if (*t && gl())
            gl()->glDeleteTextures(1, t);
}

// Takes the marks from the settings rather than from the click, so the two scale buttons exclude
// each other.
void VectorScope::syncButtons()
{
    buttons[0]->selected = LayoutSettings.VectorscopeScaleMode == 0;
    buttons[1]->selected = LayoutSettings.VectorscopeScaleMode == 1;
    buttons[5]->selected = zoomed;
}

void VectorScope::updateEventRect()
{
    plotArea = {14, 76, 596, 410};
    if (!zoomed) {
        // Unzoomed, the plot is a centred square: d = 596 - 410 = 186, so x becomes 14 + 93 = 107
        // and the width 410.
        float d = plotArea.width - plotArea.height;
        plotArea.x += d / 2;
        plotArea.width = plotArea.height;
    }
    ScopePanel::updateEventRect();
}

void VectorScope::setVideoSize(unsigned w, unsigned h)
{
    ScopePanel::setVideoSize(w, h);
    m_grid.free();
    // One point for every two pixels of a line: 1920 x 1080 gives 960 * 1080 = 1,036,800 records
    // of four floats.
    unsigned n = w / 2;
    // The old grid is already freed, so after an empty size trace() draws nothing.
    if (!n || !h)
        return;
    std::vector<float> records;
    records.reserve(std::size_t(n) * h * 4);
    for (unsigned i = 0; i < h; ++i)
        for (unsigned j = 0; j < n; ++j) {
            // Both run from 0 to just below 1, whatever the video size.
            float s = float(j) / float(n), t = float(i) / float(h);
            records.insert(records.end(), {s, t, s, t});
        }
    m_grid.build(records, 0);
}

// Works in unit coordinates, so the caller must first have mapped the plot to the square from 0 to
// 1.
void VectorScope::trace()
{
    auto* f = gl();
    if (!canvas->chromaTexture() || !m_grid.exists() || !m_program)
        return;
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, canvas->chromaTexture());
    f->glUseProgram(m_program);
    setUniform1i(m_program, "v12", 0);
    f->glEnable(GL_BLEND);
    // The existing pixel is weighted by its own alpha rather than covered, so repeated hits on one
    // spot can add up to a brighter trace.
    f->glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
    f->glPushMatrix();
    if (LayoutSettings.VectorscopeScaleMode == 1) {
        // Shrinks around the centre: 0.5 stays, 1 becomes 0.875 and 0 becomes 0.125.
        f->glTranslatef(0.5f, 0.5f, 0);
        f->glScalef(0.75f, 0.75f, 1);
        f->glTranslatef(-0.5f, -0.5f, 0);
    }
    m_grid.bind();
    m_grid.drawStrips(false);
    m_grid.unbind();
    f->glPopMatrix();
    // Switched off before the centre dot, which then takes the plain colour set below.
    f->glUseProgram(0);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glDisable(GL_BLEND);
    f->glPointSize(3);
    f->glColor3f(1, 1, 1);
    f->glBegin(GL_POINTS);
    f->glVertex2f(0.5f, 0.5f);
    f->glEnd();
    f->glPointSize(1);
}

void VectorScope::graticule(float side)
{
    auto* f = gl();
    GLuint t = standardDefinition() ? (zoomed ? m_sdZoomed : m_sd) : (zoomed ? m_hdZoomed : m_hd);
    Point off = zoomed ? panOffsetTotal() : Point{};
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glColor4f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2], 1);
    drawTexturedQuad(t, rect.x + plotArea.x + off.x, rect.y + plotArea.y + off.y, side, side, GL_MODULATE);
    f->glDisable(GL_BLEND);
}

void VectorScope::draw(const Rect&)
{
    auto* f = gl();
    // Unzoomed, drawBackground() supplies the graticule. Zoomed, it is drawn here beneath the
    // trace and appears even without live input.
    if (!zoomed) {
        if (!liveInput())
            return;
        f->glEnable(GL_SCISSOR_TEST);
        clipToPlotArea();
        beginPlot();
        trace();
        f->glDisable(GL_SCISSOR_TEST);
        // Undoes the push made by beginPlot().
        f->glPopMatrix();
        restoreScissor();
        return;
    }
    f->glPushMatrix();
    f->glEnable(GL_SCISSOR_TEST);
    // Scissor boxes are in window coordinates, so the translation below does not move this one.
    f->glScissor(GLint(rect.x + 14), GLint(rect.y + 76), 596, 410);
    f->glTranslatef(-349, -256, 0);
    // graticule() adds the pan offset itself; the translation after it repeats the same sums so
    // that the trace lands on the picture.
    graticule(1024);
    Point off = panOffsetTotal();
    f->glTranslatef(rect.x + plotArea.x + off.x, rect.y + plotArea.y + off.y, 0);
    f->glScalef(1024, 1024, 1);
    if (liveInput())
        trace();
    f->glDisable(GL_SCISSOR_TEST);
    f->glPopMatrix();
}

void VectorScope::drawBackground()
{
    if (!zoomed)
        graticule(410);
    drawButtons();
}

// ---- HistogramScope ----

HistogramScope::HistogramScope(ScopeEngine* o, PanelHost* c, float x, float y) : ScopePanel(o, c, x, y)
{
    dataRange = {0, 255, 0, 100};
    plotInsets = {16, 28, 68, 104};
    loadPngTexture(102, m_graticule, true);
    // Each bin has two corners: floats 4i and 4i + 1 for the bottom, 4i + 2 and 4i + 3 for the
    // top. Only the top's y changes later, in draw(); bin 10 keeps its count at index 43.
    for (int i = 0; i < 256; ++i) {
        m_vertices[4 * i] = float(i);
        m_vertices[4 * i + 2] = float(i);
    }
    if (auto* f = gl()) {
        f->glGenBuffers(1, &m_buffer);
        f->glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        // Allocates the full size once; draw() then refills the same storage, hence the streaming
        // hint.
        f->glBufferData(GL_ARRAY_BUFFER, sizeof m_vertices, m_vertices, GL_STREAM_DRAW);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    createButtons({{{"High", 159, 165}, {"Low", 160, 166}, {"Blank", 161, 167}, {"Blank", 161, 167},
                    {"Blank", 161, 167}, {"ErrorLogging", 161, 242}}});
    onClick(0, [this] {
        LayoutSettings.HistogramDisplayMode = 0;
        syncButtons();
    });
    onClick(1, [this] {
        LayoutSettings.HistogramDisplayMode = 1;
        syncButtons();
    });
    // A click counts only while the button is marked selected, a mark that syncButtons() leaves
    // alone.
    onClick(5, [this] {
        if (buttons[5]->selected)
            canvas->setShowErrorLogInFullScreen(true);
    });
    syncButtons();
}

HistogramScope::~HistogramScope()
{
    if (auto* f = gl()) {
        if (m_buffer)
            f->glDeleteBuffers(1, &m_buffer);
        if (m_graticule)
            f->glDeleteTextures(1, &m_graticule);
    }
}

void HistogramScope::syncButtons()
{
    buttons[0]->selected = LayoutSettings.HistogramDisplayMode == 0;
    buttons[1]->selected = LayoutSettings.HistogramDisplayMode == 1;
}

void HistogramScope::setVideoSize(unsigned w, unsigned h)
{
    ScopePanel::setVideoSize(w, h);
    // The scale ends at 1/64 of the pixel count: 1920 x 1080 gives 32400, and a bin holding more
    // rises above the range.
    dataRange = {0, 255, 0, float((w * h) / 64)};
}

void HistogramScope::draw(const Rect&)
{
    auto* f = gl();
    if (!liveInput() || !m_buffer)
        return;
    f->glPushMatrix();
    f->glTranslatef(26, 40, 0);
    // The lock covers just the copy into m_vertices; the drawing below no longer needs the frame.
    owner->lockFrames();
    const auto& hist = owner->front().histogram;
    // Stops at the shorter of the two lengths; bins past the histogram's end keep their earlier
    // values.
    for (int i = 0; i < 256 && i < int(hist.size()); ++i)
        m_vertices[4 * i + 3] = float(hist[i]);
    owner->unlockFrames();
    beginPlot();
    f->glScissor(GLint(rect.x + plotArea.x), GLint(rect.y + plotArea.y), GLsizei(plotArea.width),
                 GLsizei(plotArea.height - 39));
    f->glColor4f(1, 1, 1, LayoutSettings.HistogramDisplayMode == 0 ? 0.75f : 0.45f);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    f->glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof m_vertices, m_vertices);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    // With the buffer bound, the null pointer means offset 0 inside it.
    f->glVertexPointer(2, GL_FLOAT, 0, nullptr);
    if (LayoutSettings.DrawAntiAliased)
        f->glEnable(GL_MULTISAMPLE);
    static GLushort indices[512];
    // Bottom and top corners alternate, so 512 vertices in order form 255 quads, each joining two
    // neighbouring bins. The indices are read from this array, so no element buffer may be bound.
    for (int i = 0; i < 512; ++i)
        indices[i] = GLushort(i);
    f->glDrawElements(GL_QUAD_STRIP, 512, GL_UNSIGNED_SHORT, indices);
    // Multisampling is off on return, whatever the setting.
    f->glDisable(GL_MULTISAMPLE);
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glDisable(GL_SCISSOR_TEST);
    f->glDisable(GL_BLEND);
    f->glPopMatrix(); // beginPlot's
    f->glPopMatrix();
}

void HistogramScope::drawBackground()
{
    auto* f = gl();
    drawButtons();
    f->glPushMatrix();
    // The same shift as in draw(), which keeps bars and graticule together.
    f->glTranslatef(26, 40, 0);
    float ox = rect.x + plotArea.x, oy = rect.y + plotArea.y;
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glColor4f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2], 1);
    drawTexturedQuad(m_graticule, ox, oy, 544, 334, GL_MODULATE);
    f->glDisable(GL_BLEND);
    // A grey ramp blended from black on the left to white on the right; its width of 528 - 16 =
    // 512 gives two units to each of the 256 levels.
    f->glBegin(GL_QUADS);
    f->glColor3f(0, 0, 0);
    f->glVertex2f(ox + 16, oy + 14);
    f->glColor3f(1, 1, 1);
    f->glVertex2f(ox + 528, oy + 14);
    f->glVertex2f(ox + 528, oy + 28);
    f->glColor3f(0, 0, 0);
    f->glVertex2f(ox + 16, oy + 28);
    f->glEnd();
    f->glPopMatrix();
}

// The audio panel: peak or VU bars on their scale, the goniometer of the
// chosen channel pair, and the pair and meter buttons.
#include "AudioScope.h"

#include "PanelHost.h"
#include "ScopeEngine.h"
#include "LayoutSettings.h"

#include <algorithm>
#include <cmath>

// Draws level bars and a two-channel trace from the engine's audio data. The constructor needs a
// current GL context, since it loads the textures, the shader program and one strip of sample
// positions. Sample blocks arrive through uploadSamples and stay in two 1-D textures, while the
// bar levels are copied from the engine's front frame at each draw. Button clicks change the
// shared layout settings, which the drawing code reads afresh and syncButtons mirrors in the
// buttons.
AudioScope::AudioScope(ScopeEngine* o, PanelHost* c, float x, float y) : ScopePanel(o, c, x, y)
{
    dataRange = {0, 8, 0, 32768};
    loadPngTexture(197, m_peakScale, true);
    loadPngTexture(120, m_vuScale, true);
    loadPngTexture(121, m_peakGradient, false);
    loadPngTexture(209, m_vuGradient, false);
    m_program = buildProgram(220, 221, "Failed to load goniometer shaders\n");
    std::vector<float> records;
    records.reserve(kSamples * 4);
    for (int i = 0; i < kSamples; ++i)
        records.insert(records.end(), {0.0f, 0.0f, float(i) / kSamples, 0.0f});
    m_vertices.build(records, 0);
    createButtons({{{"VU", 199, 198}, {"Blank", 175, 181}, {"Ch12", 171, 177}, {"Ch34", 172, 178},
                    {"Ch56", 173, 179}, {"Ch78", 174, 180}}});
    onClick(0, [this] {
        LayoutSettings.AudioMeterType = LayoutSettings.AudioMeterType ? 0 : 1;
        syncButtons();
    });
    for (int pair = 0; pair < 4; ++pair)
        onClick(2 + pair, [this, pair] {
            LayoutSettings.AudioChannelSelection = std::uint32_t(pair);
            if (owner)
                owner->setChannelPair(pair);
            syncButtons();
        });
    syncButtons();
}

// Textures are deleted only while a context is current, and names still zero were never created.
AudioScope::~AudioScope()
{
    m_vertices.free();
    if (auto* f = gl()) {
        for (GLuint* t : {&m_peakScale, &m_vuScale, &m_peakGradient, &m_vuGradient, &m_samples[0], &m_samples[1]})
            if (*t)
                f->glDeleteTextures(1, t);
    }
}

// Button 0 is the meter type and buttons 2 to 5 are the channel pairs, hence the offset of 2.
void AudioScope::syncButtons()
{
    buttons[0]->selected = LayoutSettings.AudioMeterType == 1;
    for (int pair = 0; pair < 4; ++pair)
        buttons[2 + pair]->selected = LayoutSettings.AudioChannelSelection == std::uint32_t(pair);
}

// Decibels relative to 32767: a peak of 3277 gives about -20. Zero makes the logarithm minus
// infinity, which the finite test turns into -48.
float AudioScope::peakLevel(int peak)
{
    float level = 20.0f * std::log10(std::abs(float(peak)) / 32767.0f);
    return std::isfinite(level) ? std::max(level, -48.0f) : -48.0f;
}

// The added 20 dB puts zero on the scale at a tenth of full scale, so 3277 gives about 0. Full
// scale would be +20 and is clamped to +3.
float AudioScope::vuLevel(int vu)
{
    float level = 20.0f * std::log10(std::abs(float(vu)) / 32767.0f) + 20.0f;
    if (!std::isfinite(level))
        level = -21;
    return std::clamp(level, -21.0f, 3.0f);
}

// Both pointers must give kSamples readable values. A null one leaves the textures as they were.
void AudioScope::uploadSamples(const std::int16_t* first, const std::int16_t* second)
{
    auto* f = gl();
    if (!first || !second || !f)
        return;
    const std::int16_t* data[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
        if (!m_samples[k]) {
            f->glGenTextures(1, &m_samples[k]);
            f->glBindTexture(GL_TEXTURE_1D, m_samples[k]);
            f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            f->glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        } else {
            f->glBindTexture(GL_TEXTURE_1D, m_samples[k]);
        }
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The float format keeps negative samples; a plain luminance texture would clamp them to
        // zero. GL_SHORT input is scaled to about -1 to 1.
        f->glTexImage1D(GL_TEXTURE_1D, 0, 0x881E /* GL_LUMINANCE16F_ARB */, kSamples, 0, GL_LUMINANCE, GL_SHORT,
                        data[k]);
    }
    f->glBindTexture(GL_TEXTURE_1D, 0);
}

void AudioScope::drawBackground()
{
    plotInsets = {};
    auto* f = gl();
    // Centres the 540 by 321 scale on whole pixels: a width of 601 leaves 61, and the integer
    // division gives 30. The plot area must be at least that large for the unsigned conversion to
    // hold.
    unsigned ox = unsigned(plotArea.width - 540) / 2, oy = unsigned(plotArea.height - 321) / 2;
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // GL_MODULATE multiplies the picture by the current colour, so the tint has to be set before
    // the quad is drawn.
    f->glColor4f(kGraticuleColour[0], kGraticuleColour[1], kGraticuleColour[2], 1);
    drawTexturedQuad(LayoutSettings.AudioMeterType == 1 ? m_vuScale : m_peakScale, rect.x + plotArea.x + float(ox),
                     rect.y + plotArea.y + float(oy), 540, 321, GL_MODULATE);
    f->glDisable(GL_BLEND);
    drawButtons();
}

void AudioScope::meters()
{
    auto* f = gl();
    bool vu = LayoutSettings.AudioMeterType == 1;
    float lo = vu ? -21.0f : -48.0f, hi = vu ? 3.0f : 0.0f;
    f->glPushMatrix();
    f->glTranslatef(rect.x + plotArea.x + float(unsigned(plotArea.width - 540) / 2) + 30,
                    rect.y + plotArea.y + float(unsigned(plotArea.height - 321) / 2) + 16, 0);
    // From here y is in decibels: 24 dB times 12.0625 or 48 dB times 6.0104165 both come to about
    // 289 pixels. The next translation moves the bottom of the scale to zero.
    f->glScalef(1, vu ? 12.0625f : 6.0104165f, 1);
    f->glTranslatef(0, vu ? 21.0f : 48.0f, 0);
    for (int k = 0; k < 8; ++k)
        fillRect(25.0f * k, lo, 3, hi - lo, 0.1f, 0.1f, 0.1f);
    std::int16_t levels[8];
    bool have = false;
    // Levels are copied out under the lock so that it is not held during the GL calls.
    owner->lockFrames();
    if (owner->haveFrame() && owner->sampleCount() > 0) {
        const FrameBuffers& fb = owner->front();
        for (int k = 0; k < 8; ++k)
            levels[k] = vu ? fb.channelLevels[k] : fb.channelPeaks[k];
        have = true;
    }
    owner->unlockFrames();
    if (have) {
        GLuint gradient = vu ? m_vuGradient : m_peakGradient;
        f->glColor4f(1, 1, 1, 1);
        for (int k = 0; k < 8; ++k) {
            float level = vu ? vuLevel(levels[k]) : peakLevel(levels[k]);
            // The gradient stays fixed to the scale, and a lower bar shows just its lower part: a
            // peak of -12 dB gives 0.25, a VU level of -9 gives 0.5.
            float tTop = vu ? 1 - (level + 21) / 24 : level / -48;
            f->glEnable(GL_TEXTURE_2D);
            f->glBindTexture(GL_TEXTURE_2D, gradient);
            f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            f->glBegin(GL_QUADS);
            f->glTexCoord2f(0, 1);
            f->glVertex2f(25.0f * k, lo);
            f->glTexCoord2f(1, 1);
            f->glVertex2f(25.0f * k + 3, lo);
            f->glTexCoord2f(1, tTop);
            f->glVertex2f(25.0f * k + 3, level);
            f->glTexCoord2f(0, tTop);
            f->glVertex2f(25.0f * k, level);
            f->glEnd();
            f->glBindTexture(GL_TEXTURE_2D, 0);
            f->glDisable(GL_TEXTURE_2D);
        }
    }
    f->glPopMatrix();
}

void AudioScope::goniometer()
{
    auto* f = gl();
    // Nothing is drawn until uploadSamples has filled both textures.
    if (!m_program || !m_samples[0] || !m_samples[1] || !m_vertices.exists())
        return;
    unsigned x0 = unsigned(rect.x + plotArea.x) + unsigned(plotArea.width - 540) / 2 + 253;
    unsigned y0 = unsigned(rect.y + plotArea.y) + unsigned(plotArea.height - 321) / 2 + 30;
    const float a = std::sqrt(2.0f) * 8230.698f / 32767.0f;
    // Scales a square of side a, about 0.355, to 260 pixels; the translation below puts the origin
    // at its middle before the rotation.
    const float m = 260.0f / a;
    f->glPushMatrix();
    f->glTranslatef(float(x0), float(y0), 0);
    f->glScalef(m, m, 1);
    f->glTranslatef(a / 2, a / 2, 0);
    f->glRotatef(45, 0, 0, 1);
    f->glColor4f(0.5f, 0.5f, 0.5f, 1);
    f->glEnable(GL_BLEND);
    // Each pass adds a quarter of the fragment's colour to what is there, so spots the trace
    // crosses often grow brighter.
    f->glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
    f->glBlendColor(0, 0, 0, 0.25f);
    f->glEnable(GL_SCISSOR_TEST);
    // The scissor box ignores the matrix, so it is given in window pixels, with a margin of about
    // 14 around the 260-pixel square.
    f->glScissor(GLint(x0) - 14, GLint(y0) - 14, 289, 289);
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_1D, m_samples[0]);
    f->glActiveTexture(GL_TEXTURE1);
    f->glBindTexture(GL_TEXTURE_1D, m_samples[1]);
    f->glUseProgram(m_program);
    // Samplers take texture unit numbers, not texture names, and are set after glUseProgram
    // because glUniform acts on the program in use.
    setUniform1i(m_program, "v1", 0);
    setUniform1i(m_program, "v2", 1);
    m_vertices.bind();
    m_vertices.drawStrips(false);
    m_vertices.unbind();
    f->glUseProgram(0);
    f->glBindTexture(GL_TEXTURE_1D, 0);
    // Unit 1 is cleared first, then unit 0 is made active again for the fixed-function drawing
    // elsewhere.
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_1D, 0);
    f->glDisable(GL_SCISSOR_TEST);
    f->glDisable(GL_BLEND);
    f->glPopMatrix();
}

void AudioScope::draw(const Rect&)
{
    plotInsets = {};
    if (!liveInput())
        return;
    meters();
    goniometer();
}

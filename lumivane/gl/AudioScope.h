// Eight channel meters (peak dBFS or VU) and the goniometer of one channel
// pair, drawn from the engine's levels and two 1-D sample textures.
#pragma once

#include "GLSupport.h"
#include "ScopePanel.h"

class AudioScope : public ScopePanel {
public:
    static constexpr int kSamples = 2020;

    AudioScope(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    ~AudioScope() override;
    void uploadSamples(const std::int16_t* first, const std::int16_t* second);
    void draw(const Rect&) override;
    void drawBackground() override;
    void syncButtons();
    // Peak meter level in dB, at least -48.
    static float peakLevel(int peak);
    // VU meter level (0 = -20 dBFS), clamped to -21..+3.
    static float vuLevel(int vu);

private:
    void meters();
    void goniometer();
    GLuint m_peakScale = 0, m_vuScale = 0, m_peakGradient = 0, m_vuGradient = 0;
    GLuint m_program = 0;
    VertexGrid m_vertices;
    GLuint m_samples[2] = {};
};

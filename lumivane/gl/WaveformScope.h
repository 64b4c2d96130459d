// The waveform (luma, composite or both) and the RGB parade: GPU programs
// move one vertex per sampled pixel to its value, so the CPU only sets up
// grids, uniforms and transforms.
#pragma once

#include "GLSupport.h"
#include "ScopePanel.h"

// What both trace scopes share: the graticule and the zoomed strips.
class TraceScope : public ZoomableScopePanel {
public:
    TraceScope(ScopeEngine* owner, PanelHost* canvas, float x, float y, int graticuleId, int gridId);
    ~TraceScope() override;

protected:
    // Stores the size and fits the data range and pan limits to its width;
    // false for an empty size.
    bool fitVideoSize(unsigned width, unsigned height);
    void drawGraticule();
    void drawZoomedGraticule();

    GLuint m_graticule = 0, m_grid = 0, m_leftScale = 0, m_rightEdge = 0;
    GLuint m_rulers[3] = {}; // widths 720, 1280, 1920
};

class RGBParadeScope : public TraceScope {
public:
    RGBParadeScope(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    ~RGBParadeScope() override;
    void setVideoSize(unsigned width, unsigned height) override;
    void draw(const Rect&) override;
    void drawBackground() override;
    void syncButtons();

private:
    void drawChannel(int c);
    GLuint m_program = 0;
    VertexGrid m_rows;
};

class WaveformScope : public TraceScope {
public:
    WaveformScope(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    ~WaveformScope() override;
    void setVideoSize(unsigned width, unsigned height) override;
    void draw(const Rect&) override;
    void drawBackground() override;
    void syncButtons();
    bool hasComposite() const { return m_compositeProgram != 0; }
    int mode() const;

    static constexpr int kResampledColumns = 932;

private:
    void lumaTrace(const VertexGrid& grid, float alpha, bool limits);
    void compositeRendering(float y0, float y1);
    GLuint m_lumaProgram = 0, m_compositeProgram = 0, m_gammaProgram = 0;
    VertexGrid m_full, m_resampled;
    GLuint m_fbo = 0, m_fboTexture = 0, m_signTexture = 0;
};

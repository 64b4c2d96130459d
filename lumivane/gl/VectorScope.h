// The vector scope (chroma pairs in the Cb/Cr plane, placed on the GPU) and
// the luma histogram (256 bins counted by the engine while unpacking).
#pragma once

#include "GLSupport.h"
#include "ScopePanel.h"

class VectorScope : public ZoomableScopePanel {
public:
    VectorScope(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    ~VectorScope() override;
    void setVideoSize(unsigned width, unsigned height) override;
    void updateEventRect() override;
    void draw(const Rect&) override;
    void drawBackground() override;
    void syncButtons();
    bool standardDefinition() const { return videoWidth > 0 && videoWidth <= 720; }

private:
    void trace();
    void graticule(float side);
    GLuint m_program = 0;
    GLuint m_sd = 0, m_hd = 0, m_sdZoomed = 0, m_hdZoomed = 0;
    VertexGrid m_grid;
};

class HistogramScope : public ScopePanel {
public:
    HistogramScope(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    ~HistogramScope() override;
    void setVideoSize(unsigned width, unsigned height) override;
    void draw(const Rect&) override;
    void drawBackground() override;
    void syncButtons();

private:
    GLuint m_graticule = 0;
    GLuint m_buffer = 0;
    float m_vertices[1024] = {};
};

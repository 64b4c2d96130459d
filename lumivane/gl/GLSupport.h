// The OpenGL side of the support module: entry points, font display lists,
// textures from the program's pictures, GLSL programs and a few drawing
// helpers the panels share. Everything here needs a current context; without
// one the creating functions make nothing (0), so the window logic can run in
// tests that have no OpenGL.
#pragma once

#include <QOpenGLFunctions_2_1>

#include <cstdint>
#include <string>
#include <vector>

class QOpenGLFunctions;

// The current context's OpenGL 2.1 functions, null without a context.
QOpenGLFunctions_2_1* gl();
// Framebuffer-object functions of the current context.
QOpenGLFunctions* glfbo();
bool glReady();
// The framebuffer the window draws into (the widget's own, not 0).
GLuint defaultFramebuffer();
void setDefaultFramebuffer(GLuint fbo);

// Checks the entry points the program uses; returns how many are missing and
// sets `message` to the list of them when some are.
int loadGLFunctions(std::string& message);

// 128 display lists (characters 0-127) of the interface font at `pixelHeight`
// pixels; 0 without a context.
GLuint makeFontLists(int pixelHeight, bool bold);
GLuint makeStockFontLists();

// A texture of the program's picture `id` (top row first); 0 when the picture
// does not exist or there is no context.
void loadPngTexture(int id, GLuint& texture, bool hasAlpha);
int compileShader(GLuint& shader, GLenum type, const std::string& source);
int linkProgram(GLuint& program, GLuint vertexShader, GLuint fragmentShader);
// Both shader resources compiled and linked; 0 (with `failure` printed) when
// any step fails.
GLuint buildProgram(int vertexId, int fragmentId, const char* failure);

// A w x h texture as the colour of a new framebuffer object (clamped, with
// the given filter); an incomplete one is reported. The window's framebuffer
// is bound again afterwards. Returns the framebuffer, 0 without a context.
GLuint makeRenderTarget(GLuint& texture, GLint internalFormat, int w, int h, GLenum dataType, GLint filter);

void setUniform1i(GLuint program, const char* name, int value);
void setUniform1f(GLuint program, const char* name, float value);

// Drawing helpers (legacy pipeline, canvas coordinates).
void fillRect(float x, float y, float w, float h, float r, float g, float b, float a = 1.0f);
void outlineRect(float x, float y, float w, float h, float r, float g, float b);
void drawLine(float x0, float y0, float x1, float y1, float r, float g, float b);
// A texture on a quad whose lower edge takes t = 1 (pictures' top row at the
// top), with the given texture environment.
void drawTexturedQuad(GLuint texture, float x, float y, float w, float h, GLenum environment, float s0 = 0,
                      float s1 = 1);
void drawText(GLuint fontBase, float x, float y, const std::string& text);

extern const float kGraticuleColour[3];

// Vertex records {x, y, s, t} in a stream-draw array buffer, drawn as line
// strips (one per row, or one for the whole grid).
struct VertexGrid {
    GLuint buffer = 0;
    std::vector<GLint> first;
    std::vector<GLsizei> count;

    // Uploads the records; rows of `perRow` vertices (0: one strip).
    void build(const std::vector<float>& records, int perRow);
    void free();
    bool exists() const { return buffer != 0; }
    // Binds the positions (offset 0) and texture coordinates (offset 8).
    void bind() const;
    void unbind() const;
    void drawStrips(bool multiDraw) const;
};

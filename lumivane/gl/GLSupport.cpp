// OpenGL entry points through the context, font display lists from Qt's
// rasteriser, picture textures, shader programs and the drawing helpers.
#include "GLSupport.h"

#include "Pictures.h"
#include "ShaderResource.h"
#include "Support.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

// Wraps OpenGL 2.1 for the panels: finding functions, making fonts, textures, programs and render
// targets, and drawing simple shapes. Everything goes through the context current on the calling
// thread, and the creating functions give zero or an error when there is none. The small drawing
// helpers mostly skip that check, so they must be called with a context current. They also leave
// the current colour and texture state changed. VertexGrid keeps its vertices in a GL buffer and
// is used in the order build, bind, drawStrips, unbind.
const float kGraticuleColour[3] = {0.6980392f, 0.43529412f, 0.0f};

namespace {
// The framebuffer that makeRenderTarget binds again when it is done; zero until it is set.
GLuint g_defaultFbo = 0;
}

// Null without a current context, or when that context cannot supply the 2.1 functions.
QOpenGLFunctions_2_1* gl()
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    if (!c)
        return nullptr;
    // Cached per context by Qt; initialised on first use.
    auto* f = c->versionFunctions<QOpenGLFunctions_2_1>();
    if (f)
        f->initializeOpenGLFunctions();
    return f;
}

QOpenGLFunctions* glfbo()
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c ? c->functions() : nullptr;
}

bool glReady() { return gl() != nullptr; }

GLuint defaultFramebuffer() { return g_defaultFbo; }
void setDefaultFramebuffer(GLuint fbo) { g_defaultFbo = fbo; }

// Returns how many names could not be resolved; without a context each of them counts as missing.
// The message is written only when something is missing, and its cut to 512 bytes does not affect
// the count.
int loadGLFunctions(std::string& message)
{
    static const char* const kNames[] = {
        "glCompileShader", "glGetProgramInfoLog", "glLinkProgram", "glAttachShader", "glShaderSource",
        "glCreateShader", "glCreateProgram", "glUseProgram", "glGetUniformLocation", "glUniform1f", "glUniform1i",
        "glGetShaderiv", "glGetShaderInfoLog", "glGenBuffers", "glDeleteBuffers", "glBindBuffer", "glBufferData",
        "glBufferSubData", "glMapBuffer", "glUnmapBuffer", "glBlendColor", "glMultiDrawArrays",
        "glMultiDrawElements", "glActiveTexture", "glGetProgramiv", "glGenFramebuffers", "glDeleteFramebuffers",
        "glBindFramebuffer", "glFramebufferTexture2D", "glGenRenderbuffers", "glDeleteRenderbuffers",
        "glBindRenderbuffer", "glRenderbufferStorage", "glFramebufferRenderbuffer", "glCheckFramebufferStatus",
    };
    QOpenGLContext* c = QOpenGLContext::currentContext();
    std::string missing;
    int count = 0;
    for (const char* name : kNames)
        if (!c || !c->getProcAddress(name)) {
            ++count;
            missing += std::string("- ") + name + "\n";
        }
    if (count) {
        message = "Failed to load the following GL extensions:\n" + missing;
        if (message.size() > 512)
            message.resize(512);
    }
    return count;
}

namespace {

QFont interfaceFont(int pixelHeight, bool bold)
{
    // A free face stands in for the program's own interface font.
    QFont f(QStringLiteral("Open Sans"));
    f.setPixelSize(pixelHeight);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Compiles one bitmap per character code into 128 consecutive lists, so that list base + c draws
// character c. Codes below 32 get a blank bitmap that does not move the position. The caller owns
// the lists.
GLuint fontLists(const QFont& font)
{
    auto* f = gl();
    if (!f)
        return 0;
    QFontMetrics fm(font);
    int h = fm.height(), descent = fm.descent();
    GLuint base = f->glGenLists(128);
    // Glyph rows are padded to whole bytes only; the default alignment of 4 would read them
    // skewed.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int ch = 0; ch < 128; ++ch) {
        QString s = ch >= 32 ? QString(QChar(ch)) : QString();
        int advance = s.isEmpty() ? 0 : fm.horizontalAdvance(s);
        // Two spare columns leave room for strokes that pass the advance. An advance of 7 gives 9
        // columns, which need 2 bytes a row.
        int w = std::max(1, advance + 2);
        QImage img(w, h, QImage::Format_Grayscale8);
        img.fill(0);
        if (!s.isEmpty()) {
            QPainter p(&img);
            p.setFont(font);
            p.setPen(Qt::white);
            // The baseline lies descent rows above the image's bottom, matching the origin handed
            // to glBitmap below.
            p.drawText(0, h - descent, s);
        }
        int rowBytes = (w + 7) / 8;
        std::vector<GLubyte> bits(std::size_t(rowBytes) * h, 0);
        for (int y = 0; y < h; ++y) {
            const uchar* line = img.constScanLine(h - 1 - y); // bitmaps run bottom-up
            // Grey levels above 100 become set bits, leftmost pixel in the highest bit: x = 10
            // sets 0x20 in byte 1 of the row.
            for (int x = 0; x < w; ++x)
                if (line[x] > 100)
                    bits[std::size_t(y) * rowBytes + x / 8] |= GLubyte(0x80 >> (x % 8));
        }
        f->glNewList(base + ch, GL_COMPILE);
        // The advance moves the raster position, which is how the next list continues the line of
        // text.
        f->glBitmap(w, h, 0, float(descent), float(advance), 0, bits.data());
        f->glEndList();
    }
    return base;
}

} // namespace

GLuint makeFontLists(int pixelHeight, bool bold) { return fontLists(interfaceFont(pixelHeight, bold)); }

GLuint makeStockFontLists()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return fontLists(font);
}

// The texture is zeroed first and stays zero on failure, which drawTexturedQuad accepts as nothing
// to draw. A name already held there is overwritten, not deleted.
void loadPngTexture(int id, GLuint& texture, bool hasAlpha)
{
    texture = 0;
    auto* f = gl();
    if (!f)
        return;
    QImage img = pictureResource(id);
    if (img.isNull()) {
        debugPrint("FindResource(%u, 'PNG') failed, rc=%08x\n", unsigned(id), 1813u);
        return;
    }
    img = img.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows are tightly packed for RGB888 only when the width allows; copy.
    int bpp = hasAlpha ? 4 : 3;
    // QImage pads each row to 4 bytes: an RGB row 5 pixels wide uses 15 bytes of 16. The copy
    // drops the padding to match the unpack alignment of 1.
    std::vector<uchar> rows(std::size_t(img.width()) * img.height() * bpp);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(rows.data() + std::size_t(y) * img.width() * bpp, img.constScanLine(y),
                    std::size_t(img.width()) * bpp);
    f->glTexImage2D(GL_TEXTURE_2D, 0, hasAlpha ? GL_RGBA : GL_RGB, img.width(), img.height(), 0,
                    hasAlpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

// Gives 0 on success and -1 otherwise. After a failed compile the shader still holds the object's
// name; without a context it is zero.
int compileShader(GLuint& shader, GLenum type, const std::string& source)
{
    shader = 0;
    auto* f = gl();
    if (!f)
        return -1;
    shader = f->glCreateShader(type);
    const char* text = source.c_str();
    f->glShaderSource(shader, 1, &text, nullptr);
    f->glCompileShader(shader);
    GLint ok = 0;
    f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return 0;
    char log[1024] = {};
    f->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    debugPrint("%s\n", log);
    return -1;
}

// Both shaders must have compiled. As in compileShader, the object's name remains in the output
// after a failure, with the reason in the debug output.
int linkProgram(GLuint& program, GLuint vs, GLuint fs)
{
    program = 0;
    auto* f = gl();
    if (!f)
        return -1;
    program = f->glCreateProgram();
    f->glAttachShader(program, vs);
    f->glAttachShader(program, fs);
    f->glLinkProgram(program);
    GLint ok = 0;
    f->glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok)
        return 0;
    char log[1024] = {};
    f->glGetProgramInfoLog(program, sizeof log, nullptr, log);
    debugPrint("%s\n", log);
    return -1;
}

GLuint buildProgram(int vertexId, int fragmentId, const char* failure)
{
    if (!glReady())
        return 0;
    std::string vsText, fsText;
    GLuint vs = 0, fs = 0, program = 0;
    // The chain stops at the first failure, so a shader is compiled only once both texts are
    // loaded, and linking happens only with two compiled shaders.
    if (loadShaderResource(vertexId, vsText) != 0 || loadShaderResource(fragmentId, fsText) != 0 ||
        compileShader(vs, GL_VERTEX_SHADER, vsText) != 0 || compileShader(fs, GL_FRAGMENT_SHADER, fsText) != 0 ||
        linkProgram(program, vs, fs) != 0) {
        debugPrint("%s", failure);
        return 0;
    }
    return program;
}

// Makes an empty texture and a framebuffer that draws into it; the caller owns both. An incomplete
// framebuffer is reported but its name is still returned, so a nonzero result does not prove it
// usable.
GLuint makeRenderTarget(GLuint& texture, GLint internalFormat, int w, int h, GLenum dataType, GLint filter)
{
    texture = 0;
    auto* f = gl();
    auto* fb = glfbo();
    if (!f || !fb)
        return 0;
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // With null data this only reserves storage; the contents are undefined until something is
    // drawn.
    f->glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, GL_RGBA, dataType, nullptr);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    GLuint fbo = 0;
    fb->glGenFramebuffers(1, &fbo);
    fb->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    fb->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    GLenum status = fb->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        debugPrint("Error creating framebufferObj: %08x\n", status);
    // Without this, later drawing would land in the new target instead of the program's own
    // framebuffer.
    fb->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer());
    return fbo;
}

// The program must already be in use: glUniform writes to the current one, and the argument serves
// just to look up the name. An unknown name gives location -1, which GL ignores.
void setUniform1i(GLuint program, const char* name, int value)
{
    auto* f = gl();
    f->glUniform1i(f->glGetUniformLocation(program, name), value);
}

void setUniform1f(GLuint program, const char* name, float value)
{
    auto* f = gl();
    f->glUniform1f(f->glGetUniformLocation(program, name), value);
}

void fillRect(float x, float y, float w, float h, float r, float g, float b, float a)
{
    auto* f = gl();
    f->glDisable(GL_TEXTURE_2D);
    f->glColor4f(r, g, b, a);
    f->glBegin(GL_QUADS);
    f->glVertex2f(x, y);
    f->glVertex2f(x + w, y);
    f->glVertex2f(x + w, y + h);
    f->glVertex2f(x, y + h);
    f->glEnd();
}

// Half-pixel insets put the lines on pixel centres: x = 10 with w = 5 runs from 10.5 to 14.5 and
// covers pixels 10 to 14.
void outlineRect(float x, float y, float w, float h, float r, float g, float b)
{
    auto* f = gl();
    f->glDisable(GL_TEXTURE_2D);
    f->glColor3f(r, g, b);
    f->glBegin(GL_LINE_LOOP);
    f->glVertex2f(x + 0.5f, y + 0.5f);
    f->glVertex2f(x + w - 0.5f, y + 0.5f);
    f->glVertex2f(x + w - 0.5f, y + h - 0.5f);
    f->glVertex2f(x + 0.5f, y + h - 0.5f);
    f->glEnd();
}

void drawLine(float x0, float y0, float x1, float y1, float r, float g, float b)
{
    auto* f = gl();
    f->glDisable(GL_TEXTURE_2D);
    f->glColor3f(r, g, b);
    f->glBegin(GL_LINES);
    f->glVertex2f(x0, y0);
    f->glVertex2f(x1, y1);
    f->glEnd();
}

void drawTexturedQuad(GLuint texture, float x, float y, float w, float h, GLenum environment, float s0, float s1)
{
    auto* f = gl();
    // Texturing ends up off on this path too, the same state as after a drawn quad.
    if (!texture) {
        f->glDisable(GL_TEXTURE_2D);
        return;
    }
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(environment));
    f->glBegin(GL_QUADS);
    // The picture's top row was uploaded first and so lies at t = 0, which goes to y + h: the
    // picture stands upright when y grows upward.
    f->glTexCoord2f(s0, 1);
    f->glVertex2f(x, y);
    f->glTexCoord2f(s1, 1);
    f->glVertex2f(x + w, y);
    f->glTexCoord2f(s1, 0);
    f->glVertex2f(x + w, y + h);
    f->glTexCoord2f(s0, 0);
    f->glVertex2f(x, y + h);
    f->glEnd();
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glDisable(GL_TEXTURE_2D);
}

// Each byte is added to the list base, so 'A' calls fontBase + 65; text must stay within the 128
// codes the lists cover. The colour is taken when the raster position is set, so callers choose it
// beforehand.
void drawText(GLuint fontBase, float x, float y, const std::string& text)
{
    auto* f = gl();
    if (!fontBase || !f || text.empty())
        return;
    f->glDisable(GL_TEXTURE_2D);
    f->glRasterPos2f(x, y);
    f->glListBase(fontBase);
    f->glCallLists(GLsizei(text.size()), GL_UNSIGNED_BYTE, text.data());
}

// Each vertex is four floats. Ten vertices with perRow 4 give strips starting at 0, 4 and 8 with
// 4, 4 and 2 vertices; a perRow of zero or less makes a single strip. Without records or a context
// the grid stays empty.
void VertexGrid::build(const std::vector<float>& records, int perRow)
{
    free();
    auto* f = gl();
    if (!f || records.empty())
        return;
    f->glGenBuffers(1, &buffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(records.size() * sizeof(float)), records.data(), GL_STREAM_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    GLint vertices = GLint(records.size() / 4);
    if (perRow <= 0)
        perRow = vertices;
    for (GLint v = 0; v < vertices; v += perRow) {
        first.push_back(v);
        count.push_back(std::min<GLint>(perRow, vertices - v));
    }
}

// May be called repeatedly. The name is forgotten even when no context is there to delete the
// buffer.
void VertexGrid::free()
{
    if (buffer && gl())
        gl()->glDeleteBuffers(1, &buffer);
    buffer = 0;
    first.clear();
    count.clear();
}

void VertexGrid::bind() const
{
    auto* f = gl();
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // With a buffer bound these pointers are byte offsets into it: position at 0, texture
    // coordinate at 8, 16 bytes per vertex. The buffer must therefore be bound first.
    f->glVertexPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(0));
    f->glTexCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
}

void VertexGrid::unbind() const
{
    auto* f = gl();
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // A buffer left bound would make later client-memory pointers be read as offsets.
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Must run between bind and unbind. Both branches draw the same strips; multiDraw sends them in
// one call.
void VertexGrid::drawStrips(bool multiDraw) const
{
    auto* f = gl();
    if (multiDraw)
        f->glMultiDrawArrays(GL_LINE_STRIP, first.data(), count.data(), GLsizei(first.size()));
    else
        for (std::size_t i = 0; i < first.size(); ++i)
            f->glDrawArrays(GL_LINE_STRIP, first[i], count[i]);
}

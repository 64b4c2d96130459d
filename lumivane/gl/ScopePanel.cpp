// Panel geometry, the plot transform, the button strip, the kind menu of
// the windowed layout, zoom and drag-pan, and the background panel.
#include "ScopePanel.h"

#include "PanelHost.h"
#include "ScopeEngine.h"
#include "GLSupport.h"
#include "LayoutSettings.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// Gives the scope areas their shared behaviour: placing them, registering them for mouse events,
// mapping data onto the plot, and running buttons, menu and panning. A panel registers itself on
// construction but stays inactive until show. After its rectangle changes, layout must run so that
// the event area and buttons follow. Drawing code brackets its work with beginPlot and endPlot,
// with the tighter clip nested inside. ZoomableScopePanel adds dragging, and BackgroundPanel
// reuses the base for one textured picture that takes no events.
bool ZoomableScopePanel::shiftHeld = false;
bool ZoomableScopePanel::processDragging = false;

namespace {

// Runs the menu at the cursor and waits for it to close. Dismissing it gives a null action, which
// is not in the list and so becomes -1. A `checked` of -1 ticks nothing.
int runQtPopup(const std::vector<std::string>& captions, int checked)
{
    QWidget* owner = gFrameWindow ? static_cast<QWidget*>(gFrameWindow->getWindowHandle()) : nullptr;
    QMenu menu(owner);
    std::vector<QAction*> actions;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        QAction* a = menu.addAction(QString::fromStdString(captions[i]));
        a->setCheckable(true);
        a->setChecked(int(i) == checked);
        actions.push_back(a);
    }
    QPoint at = QCursor::pos();
    // A cursor on no screen: bring it into the nearest screen's width.
    if (!QGuiApplication::screenAt(at)) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect g = s->geometry();
            // Only x is moved. QRect::right is the last column inside, so on a 1920-pixel screen
            // starting at 0 an x of 2500 becomes 1919.
            at.setX(std::clamp(at.x(), g.left(), g.right()));
        }
    }
    QAction* chosen = menu.exec(at);
    auto it = std::find(actions.begin(), actions.end(), chosen);
    return it == actions.end() ? -1 : int(it - actions.begin());
}

} // namespace

std::function<int(const std::vector<std::string>&, int)> ScopePanel::popupMenu = runQtPopup;

ScopePanel::ScopePanel(ScopeEngine* o, PanelHost* c, float x, float y)
    : owner(o), canvas(c), rect{x, y, kWidth, kHeight}
{
    ScopePanel::updateEventRect();
}

// The event manager was given a pointer to this panel, so the registration has to end with it. A
// handle of 0 means nothing is registered.
ScopePanel::~ScopePanel()
{
    if (handle)
        UIEventManager::removeHandler(handle);
    for (auto& b : buttons)
        if (b && b->handle)
            UIEventManager::removeHandler(b->handle);
}

void ScopePanel::setVideoSize(unsigned w, unsigned h)
{
    videoWidth = float(w);
    videoHeight = float(h);
}

void ScopePanel::show()
{
    // A hidden panel's plot area takes no events.
    m_shown = true;
    active = true;
    setButtonsActive(true);
}

void ScopePanel::hide()
{
    m_shown = false;
    active = false;
    setButtonsActive(false);
}

void ScopePanel::layout()
{
    updateEventRect();
    for (auto& b : buttons)
        if (b)
            b->updateRect();
}

void ScopePanel::updateEventRect()
{
    // The plot area is relative to the panel: with the panel at (648, 42) the default one starts
    // at (662, 118).
    Rect r{rect.x + plotArea.x, rect.y + plotArea.y, plotArea.width, plotArea.height};
    // The first call registers the panel, later ones move the same registration. With the handle
    // at 0 it would register again, which is why BackgroundPanel overrides this with nothing.
    if (!handle)
        handle = UIEventManager::addHandler(r, kLayerPanel, this);
    else
        UIEventManager::updateWindowRect(handle, r);
}

bool ScopePanel::showScopeMenu(Point p)
{
    if (!canvas || canvas->layout() != kLayoutWindowed)
        return false;
    std::uint32_t current = canvas->scopeTypeAt(p);
    static const std::vector<std::string> kCaptions = {"&Parade", "&Waveform", "&Vector scope", "&Histogram",
                                                       "&Error Log", "&Audio scope", "Vi&deo"};
    // Must keep the order of the captions above, since the chosen index picks the kind; the count
    // 7 is repeated below.
    static const std::uint32_t kKinds[] = {kScopeParade, kScopeWaveform, kScopeVector, kScopeHistogram,
                                           kScopeErrorLog, kScopeAudio, kScopeVideo};
    int checked = -1;
    for (int i = 0; i < 7; ++i)
        if (kKinds[i] == current)
            checked = i;
    // With no menu function set, this counts as a dismissed menu.
    int chosen = popupMenu ? popupMenu(kCaptions, checked) : -1;
    if (chosen < 0 || chosen >= 7)
        return false;
    canvas->setScopeTypeAt(kKinds[chosen], p);
    return true;
}

void ScopePanel::beginPlot()
{
    auto* f = gl();
    f->glMatrixMode(GL_MODELVIEW);
    f->glPushMatrix();
    // OpenGL applies these in reverse: subtract the range's minimum, scale, then move to the inset
    // plot corner. With the default range and no insets, data (50, 50) in a panel at the origin
    // lands at (14 + 298, 76 + 205) = (312, 281). The range must not have zero width or height.
    f->glTranslatef(rect.x + plotArea.x + plotInsets.left, rect.y + plotArea.y + plotInsets.bottom, 0);
    f->glScalef((plotArea.width - plotInsets.left - plotInsets.right) / (dataRange.xMax - dataRange.xMin),
                (plotArea.height - plotInsets.bottom - plotInsets.top) / (dataRange.yMax - dataRange.yMin), 1);
    f->glTranslatef(-dataRange.xMin, -dataRange.yMin, 0);
    f->glEnable(GL_SCISSOR_TEST);
    // The scissor box is in window pixels and ignores the matrices, so canvas units have to equal
    // pixels here.
    f->glScissor(GLint(rect.x), GLint(rect.y), GLsizei(rect.width), GLsizei(rect.height));
}

void ScopePanel::endPlot()
{
    auto* f = gl();
    f->glDisable(GL_SCISSOR_TEST);
    // Pops whichever matrix stack is current, so drawing code must be back in modelview mode by
    // now.
    f->glPopMatrix();
}

void ScopePanel::clipToPlotArea()
{
    auto* f = gl();
    // There is one saved box per panel: clipping twice before restoreScissor would lose the outer
    // one.
    f->glGetIntegerv(GL_SCISSOR_BOX, savedScissor);
    f->glScissor(GLint(rect.x + plotArea.x), GLint(rect.y + plotArea.y), GLsizei(plotArea.width),
                 GLsizei(plotArea.height));
}

void ScopePanel::restoreScissor()
{
    gl()->glScissor(savedScissor[0], savedScissor[1], savedScissor[2], savedScissor[3]);
}

UIButton* ScopePanel::buttonNamed(const std::string& caption) const
{
    for (auto& b : buttons)
        if (b && b->caption == caption)
            return b.get();
    return nullptr;
}

void ScopePanel::createButtons(const std::array<ButtonSpec, 6>& specs)
{
    for (int i = 0; i < 6; ++i) {
        GLuint normal = 0, selected = 0;
        loadPngTexture(specs[i].normal, normal, false);
        loadPngTexture(specs[i].selected, selected, false);
        buttons[i] = std::make_unique<UIButton>(specs[i].caption, 100, 51, this, 13 + 100 * i, 11, selected, normal);
        // A hidden panel's new buttons start disabled; show enables them.
        buttons[i]->enabled = m_shown;
    }
}

void ScopePanel::onClick(int i, std::function<void()> action)
{
    // createButtons must have run first, as the slot is not checked. The action runs before the
    // canvas is marked dirty.
    buttons[i]->clicked.connect([this, action] {
        action();
        markDirty();
    });
}

void ScopePanel::drawButtons()
{
    for (auto& b : buttons)
        if (b)
            b->draw();
}

void ScopePanel::setButtonsActive(bool on)
{
    for (auto& b : buttons)
        if (b) {
            b->enabled = on;
            if (on)
                b->updateRect();
        }
}

bool ScopePanel::liveInput() const
{
    return owner && owner->initialized() && owner->deviceOnline() && owner->inputState() == 1;
}

void ScopePanel::markDirty()
{
    if (canvas)
        canvas->setLayoutDirty();
}

// ---- ZoomableScopePanel ----

bool ZoomableScopePanel::mouseDown(Point p)
{
    if (!zoomed)
        return true;
    UIEventManager::startMouseCapture(handle);
    if (gFrameWindow)
        gFrameWindow->pushDragCursor();
    processDragging = true;
    dragStart = p;
    drag = {};
    dragging = true;
    if (shiftHeld)
        pan = {};
    return true;
}

bool ZoomableScopePanel::mouseMoved(Point p)
{
    if (!zoomed || !dragging)
        return true;
    auto clamp = [](float v, float lo, float hi) {
        if (v > hi)
            v = hi;
        if (v < lo)
            v = lo;
        return v;
    };
    // Limits the drag so that pan plus drag stays within panLimits. With limits -500 to 0 and a
    // pan of -200, moving by -400 gives a drag of -300 and a total of -500.
    drag.x = clamp(p.x - dragStart.x, panLimits.xMin - pan.x, panLimits.xMax - pan.x);
    drag.y = clamp(p.y - dragStart.y, panLimits.yMin - pan.y, panLimits.yMax - pan.y);
    return true;
}

bool ZoomableScopePanel::mouseUp(Point)
{
    if (!zoomed)
        return true;
    UIEventManager::stopMouseCapture(handle);
    processDragging = false;
    if (gFrameWindow)
        gFrameWindow->popCursor();
    // Folds the drag into the pan and clears it, so panOffsetTotal does not jump on release.
    pan.x += drag.x;
    pan.y += drag.y;
    drag = {};
    dragging = false;
    return true;
}

bool ZoomableScopePanel::mouseEntered(Point)
{
    if (zoomed && gFrameWindow)
        gFrameWindow->pushPanCursor();
    return true;
}

bool ZoomableScopePanel::mouseExited(Point)
{
    if (zoomed && gFrameWindow)
        gFrameWindow->popCursor();
    return true;
}

void ZoomableScopePanel::toggleZoom()
{
    zoomed = !zoomed;
    // Only the unfinished drag is dropped; the pan is kept for the next zoom.
    drag = {};
}

// ---- BackgroundPanel ----

BackgroundPanel::BackgroundPanel(ScopeEngine* o, PanelHost* c) : ScopePanel(o, c, 0, 0)
{
    // Never takes mouse events.
    UIEventManager::removeHandler(handle);
    // Keeps the base destructor from removing the same handler a second time.
    handle = 0;
}

BackgroundPanel::~BackgroundPanel()
{
    if (texture && gl())
        gl()->glDeleteTextures(1, &texture);
}

void BackgroundPanel::setLayout(int layout)
{
    if (texture && gl())
        gl()->glDeleteTextures(1, &texture);
    // Cleared before the layout is looked up, so an unknown layout leaves no texture and
    // drawBackground draws nothing.
    texture = 0;
    int id = 0;
    float w = 0, h = 0;
    switch (layout) {
    case kLayoutFullScreen1200: id = 103; w = 1920; h = 1200; break;
    case kLayoutFullScreen1080: id = 226; w = 1920; h = 1080; break;
    case kLayoutWindowed: id = 224; w = 1260; h = 578; break;
    default: return;
    }
    plotArea = {0, 0, w, h};
    rect.width = w;
    rect.height = h;
    GLuint t = 0;
    loadPngTexture(id, t, false);
    texture = t;
}

void BackgroundPanel::drawBackground()
{
    if (!texture)
        return;
    auto* f = gl();
    f->glColor4f(0, 0, 0, 1);
    // With a texture loaded without alpha, GL_DECAL takes its colour unchanged, so the black set
    // above does not darken it.
    drawTexturedQuad(texture, plotArea.x, plotArea.y, plotArea.width, plotArea.height, GL_DECAL);
}

// The canvas: panel layouts, menus and their commands, the video textures
// and their uploads, the background layer, the About box, the cursor's
// auto-hide and the OpenGL check.
#include "ScopeCanvas.h"

#include "AudioScope.h"
#include "GLSupport.h"
#include "LayoutSettings.h"
#include "ScopePanel.h"
#include "Support.h"
#include "VectorScope.h"
#include "VideoPreviewPanel.h"
#include "WaveformScope.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cassert>
#include <chrono>
#include <cstring>

namespace {

// Microseconds on the steady clock, which does not jump when the system time is changed, so the
// difference of two readings cannot be negative.
std::int64_t counterNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Needs a current OpenGL context to judge the driver; without one m_useMultiDraw keeps its initial
// value. No panel or menu exists until createPanels has run, and setLayout, setSideScope and the
// logging callbacks use them unchecked.
ScopeCanvas::ScopeCanvas(IFrameWindow* frameWindow, ScopeEngine* engine)
    : m_frameWindow(frameWindow), m_engine(engine)
{
    if (auto* f = gl()) {
        const char* vendor = reinterpret_cast<const char*>(f->glGetString(GL_VENDOR));
        const char* version = reinterpret_cast<const char*>(f->glGetString(GL_VERSION));
        // glGetString may return null. An empty vendor does not begin with "ATI" and so allows
        // multi-draw.
        m_useMultiDraw = checkDriverMultiDraw(vendor ? vendor : "", version ? version : "");
    }
}

// Takes this canvas out of the places that hold a pointer to it, and frees its textures and
// framebuffer, for which the context must be current. With no context the OpenGL names are simply
// dropped.
ScopeCanvas::~ScopeCanvas()
{
    if (m_engine && m_errorListenerAdded)
        m_engine->errorLogger().removeListener(this);
    // The global pointer is cleared if it names this canvas's bar, so that it does not dangle once
    // m_menuBar is destroyed.
    if (gActiveMenuBar == m_menuBar.get())
        gActiveMenuBar = nullptr;
    deleteVideoTextures();
    if (auto* f = gl()) {
        if (m_framebufferTexture)
            f->glDeleteTextures(1, &m_framebufferTexture);
        if (m_aboutTexture)
            f->glDeleteTextures(1, &m_aboutTexture);
        if (m_framebuffer)
            glfbo()->glDeleteFramebuffers(1, &m_framebuffer);
    }
    UIEventManager::setBackgroundHandler(nullptr);
}

// Decides from the driver strings whether multi-draw is used. Vendors not starting with "ATI" get
// true. For ATI the version string decides: 0.x to 2.x, 3.0 and 3.1 give true, 3.2 depends on its
// build number, and anything later or empty gives false.
bool ScopeCanvas::checkDriverMultiDraw(const std::string& vendor, const std::string& version)
{
    if (vendor.compare(0, 3, "ATI") != 0)
        return true;
    if (version.empty())
        return false;
    char v0 = version[0];
    if (v0 == '0' || v0 == '1' || v0 == '2')
        return true;
    if (v0 == '3' && version.size() > 2) {
        char v2 = version[2];
        if (v2 == '0' || v2 == '1')
            return true;
        if (v2 == '2') {
            // The build starts at index 4, after "3.2.", and atoi stops at the first non-digit.
            // "3.2.9551" gives 9551 and true, "3.2.9552" gives false, and a plain "3.2" counts as
            // build 0, hence true.
            int build = version.size() > 4 && version[3] == '.' ? std::atoi(version.c_str() + 4) : 0;
            return build < 9552;
        }
    }
    return false;
}

// Second stage of construction, run with the context current because it loads a texture and makes
// the framebuffer. The positions are those of placeFullScreen(42): columns at 12, 648 and 1284,
// rows at 42 and 554. Histogram and error log share one cell.
void ScopeCanvas::createPanels()
{
    m_background = std::make_unique<BackgroundPanel>(m_engine, this);
    m_histogram = std::make_unique<HistogramScope>(m_engine, this, 12, 42);
    m_errorLog = std::make_unique<ErrorLoggingPanel>(m_engine, this, 12, 42);
    m_audio = std::make_unique<AudioScope>(m_engine, this, 648, 42);
    m_preview = std::make_unique<VideoPreviewPanel>(m_engine, this, 1284, 42);
    m_parade = std::make_unique<RGBParadeScope>(m_engine, this, 12, 554);
    m_waveform = std::make_unique<WaveformScope>(m_engine, this, 648, 554);
    m_vector = std::make_unique<VectorScope>(m_engine, this, 1284, 554);
    m_showErrorLogInFullScreen = LayoutSettings.ShowErrorLoggingInFullscreen;
    m_menuBar = std::make_unique<UIMenuBar>(m_frameWindow, this);
    buildMenus();
    GLuint about = 0;
    loadPngTexture(219, about, true);
    m_aboutTexture = about;
    // Registered after buildMenus, because the logging callbacks look up menu items and use them
    // without a null check.
    if (m_engine) {
        m_engine->errorLogger().addListener(this);
        m_errorListenerAdded = true;
    }
    UIEventManager::setBackgroundHandler(this);
    createFramebuffer();
}

// Builds the menu tree. m_menus owns the menus while the tree links them by raw pointer; each menu
// has its own heap allocation, so these pointers stay valid as the vector grows.
void ScopeCanvas::buildMenus()
{
    auto command = [this](int id) { onMenuCommand(id); };
    auto make = [this](UIMenu::Orientation o) {
        m_menus.push_back(std::make_unique<UIMenu>(o));
        return m_menus.back().get();
    };
    UIMenu* top = make(UIMenu::kHorizontal);
    UIMenu* a = make(UIMenu::kVertical);
    UIMenu* b = make(UIMenu::kVertical);
    UIMenu* c = make(UIMenu::kVertical);
    UIMenu* d = make(UIMenu::kVertical);
    UIMenu* e = make(UIMenu::kVertical);
    top->addSubmenu("Lumivane", kCmdLumivane, a);
    top->addSubmenu("View", kCmdView, b);
    top->addSubmenu("Error-Logging", kCmdErrorLogging, e);
    a->addCommand("About...", kCmdAbout, command);
    a->addCommand("Exit", kCmdExit, command);
    b->addCommand("Full screen", kCmdFullScreen, command);
    b->addSubmenu("Left View", kCmdLeftView, c);
    b->addSubmenu("Right View", kCmdRightView, d);
    const char* kinds[] = {"Parade", "Waveform", "Vector scope", "Histogram", "Error Log", "Audio scope", "Video"};
    // Both tables follow the order of kinds. The error log ids, 40032 and 40033, lie outside the
    // two runs of six consecutive ids, and checkSubmenu depends on this split.
    const int left[] = {40004, 40005, 40006, 40007, 40032, 40008, 40009};
    const int right[] = {40011, 40012, 40013, 40014, 40033, 40015, 40016};
    for (int i = 0; i < 7; ++i) {
        c->addCommand(kinds[i], left[i], command);
        d->addCommand(kinds[i], right[i], command);
    }
    e->addCommand("Start", kCmdStartLogging, command);
    // Stop, Save and Clear start disabled because no log is running or filled yet;
    // errorLoggingDidStart, errorLoggingDidStop and errorLoggingDidReset switch them from then on.
    e->addCommand("Stop", kCmdStopLogging, command)->enabled = false;
    e->addCommand("Save", kCmdSaveLog, command)->enabled = false;
    e->addCommand("Clear", kCmdClearLog, command)->enabled = false;
    e->addCommand("Profiles", kCmdProfiles, command);
    top->layout({10, 1180});
    m_menuBar->topMenu = top;
}

// Searches the menus in creation order and returns the first item with this id, or null when there
// is none, as before buildMenus. The item stays owned by its menu.
UIMenuItem* ScopeCanvas::menuItem(int commandId) const
{
    for (auto& m : m_menus)
        for (auto& item : m->items)
            if (item->commandId == commandId)
                return item.get();
    return nullptr;
}

// Menu commands are not carried out here: the id goes to the frame window, and without a window
// the choice has no effect.
void ScopeCanvas::onMenuCommand(int id)
{
    if (m_frameWindow)
        m_frameWindow->postCommand(id);
}

// Maps a scope type to the panel the canvas owns for it. Null means an unknown type, including 0,
// or that createPanels has not run.
ScopePanel* ScopeCanvas::panelForType(std::uint32_t type) const
{
    switch (type) {
    case kScopeParade: return m_parade.get();
    case kScopeWaveform: return m_waveform.get();
    case kScopeVector: return m_vector.get();
    case kScopeHistogram: return m_histogram.get();
    case kScopeAudio: return m_audio.get();
    case kScopeVideo: return m_preview.get();
    case kScopeErrorLog: return m_errorLog.get();
    default: return nullptr;
    }
}

// Puts the seven panels into a grid of three columns and two rows, with d as the y of the lower
// row, since y grows upwards. With d = 42 the rows start at 42 and 554, with d = 0 at 0 and 512.
// Panel sizes are kept.
void ScopeCanvas::placeFullScreen(float d)
{
    struct Place {
        ScopePanel* panel;
        float x, y;
    };
    Place places[] = {{m_histogram.get(), 12, d},      {m_errorLog.get(), 12, d},        {m_audio.get(), 648, d},
                      {m_preview.get(), 1284, d},      {m_parade.get(), 12, d + 512},    {m_waveform.get(), 648, d + 512},
                      {m_vector.get(), 1284, d + 512}};
    for (auto& p : places) {
        Rect r = p.panel->getRect();
        r.x = p.x;
        r.y = p.y;
        p.panel->setRect(r);
        p.panel->layout();
    }
    // Histogram and error log were both given the lower left cell, so exactly one of them may be
    // shown. show and hide are called just when the state really changes.
    ScopePanel* shownCell = m_showErrorLogInFullScreen ? static_cast<ScopePanel*>(m_errorLog.get())
                                                       : static_cast<ScopePanel*>(m_histogram.get());
    ScopePanel* hiddenCell = m_showErrorLogInFullScreen ? static_cast<ScopePanel*>(m_histogram.get())
                                                        : static_cast<ScopePanel*>(m_errorLog.get());
    if (!shownCell->shown())
        shownCell->show();
    if (hiddenCell->shown())
        hiddenCell->hide();
    for (ScopePanel* p : {static_cast<ScopePanel*>(m_audio.get()), static_cast<ScopePanel*>(m_preview.get()),
                          static_cast<ScopePanel*>(m_parade.get()), static_cast<ScopePanel*>(m_waveform.get()),
                          static_cast<ScopePanel*>(m_vector.get())})
        if (!p->shown())
            p->show();
}

// Switches between the two full screen layouts and the windowed one, and records the choice in
// LayoutSettings. Panels, menu state, cursor hiding and the background must change together here,
// because redraw and the mouse handlers all go by m_layout.
void ScopeCanvas::setLayout(int layout)
{
    m_layout = layout;
    LayoutSettings.WindowLayout = std::uint32_t(layout);
    UIMenuItem* leftView = menuItem(kCmdLeftView);
    UIMenuItem* rightView = menuItem(kCmdRightView);
    UIMenuItem* fullScreen = menuItem(kCmdFullScreen);
    if (layout == kLayoutFullScreen1200 || layout == kLayoutFullScreen1080) {
        placeFullScreen(layout == kLayoutFullScreen1200 ? 42.0f : 0.0f);
        // Full screen gives the scopes fixed cells, so there is no left or right side to choose
        // for.
        leftView->enabled = rightView->enabled = false;
        fullScreen->hasCheckMark = true;
        // The bar leaves the screen and gives up its role as the active bar; trackMenuBarHover
        // brings it back when the pointer reaches the top edge.
        m_menuBar->autoHide = true;
        m_menuBar->release();
        m_menuBar->visible = false;
        m_menuBar->topMenu->active = false;
        m_menuBar->topMenu->close();
        gActiveMenuBar = nullptr;
        m_cursorAutoHide = true;
        m_idleCount = 0;
    } else if (layout == kLayoutWindowed) {
        // Hides what full screen may have left visible, except the two side panels, which are
        // placed and shown in the next loop.
        for (ScopePanel* p : scopePanels()) {
            if (p == m_leftPanel || p == m_rightPanel)
                continue;
            if (p->shown())
                p->hide();
        }
        for (auto [panel, x] : {std::pair<ScopePanel*, float>{m_leftPanel, 0.0f}, {m_rightPanel, 636.0f}}) {
            // A side has no panel until setSideScope has chosen one for it.
            if (!panel)
                continue;
            Rect r = panel->getRect();
            r.x = x;
            r.y = 0;
            panel->setRect(r);
            panel->layout();
            if (!panel->shown())
                panel->show();
        }
        leftView->enabled = rightView->enabled = true;
        fullScreen->hasCheckMark = false;
        m_cursorAutoHide = false;
        m_idleCount = 0;
        // The idle count may have hidden the cursor in full screen. It has to come back here,
        // since updateCursorIdle does nothing once m_cursorAutoHide is off.
        if (!m_cursorShown) {
            if (m_frameWindow)
                m_frameWindow->showCursor(true);
            m_cursorShown = true;
        }
        m_menuBar->autoHide = false;
        m_menuBar->visible = true;
        m_menuBar->topMenu->active = true;
        gActiveMenuBar = m_menuBar.get();
        m_menuBar->release();
    }
    bool fullScreenLayout = layout != kLayoutWindowed;
    if (auto* b = m_histogram->button(5))
        b->selected = fullScreenLayout;
    if (auto* b = m_errorLog->button(5))
        b->selected = fullScreenLayout;
    m_background->setLayout(layout);
    m_menuBar->relayout();
    // Makes the next redraw render the stored background layer again; without this the old panel
    // positions would remain in it.
    layoutDirty = true;
}

// Ticks the item of the given type in one side's submenu and clears the rest. The type indexes an
// eight-entry table, so it must be 0 to 7; setSideScope lets through 1 to 7. Type 5, for example,
// has offset 4 and ticks firstId + 4, while an offset of -1 matches none of the six.
void ScopeCanvas::checkSubmenu(int firstId, std::uint32_t type)
{
    const int offsets[8] = {-1, 0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 6; ++i)
        if (auto* item = menuItem(firstId + i))
            item->hasCheckMark = offsets[type] == i;
    // The error log items sit apart from the other six.
    if (auto* item = menuItem(firstId == kCmdLeftParade ? kCmdLeftErrorLog : kCmdRightErrorLog))
        item->hasCheckMark = type == kScopeErrorLog;
}

void ScopeCanvas::setLeftScope(std::uint32_t type) { setSideScope(0, type); }

void ScopeCanvas::setRightScope(std::uint32_t type) { setSideScope(1, type); }

// Shows a scope on one side, 0 for left and 1 for right, swapping when the other side already has
// it. With parade left and waveform right, choosing waveform for the left first sends parade to
// the right through the recursive call, then puts waveform on the left. The rectangles set here
// are the windowed ones.
void ScopeCanvas::setSideScope(int side, std::uint32_t type)
{
    // Unknown types leave panels, menus and settings as they were. This also ends the recursive
    // call when the side had no scope to hand over.
    if (type == 0 || type > 7)
        return;
    std::uint32_t* types[2] = {&m_leftType, &m_rightType};
    ScopePanel** panels[2] = {&m_leftPanel, &m_rightPanel};
    std::uint32_t* settings[2] = {&LayoutSettings.LeftScopeType, &LayoutSettings.RightScopeType};
    const int other = 1 - side;
    std::uint32_t& myType = *types[side];
    ScopePanel*& myPanel = *panels[side];
    // The other side's type: the other side takes this side's old one.
    if (type == *types[other]) {
        std::uint32_t old = myType;
        // Zeroed before the recursive call, which compares its type with this side's; otherwise it
        // would see its own type here and try to swap back.
        myType = 0;
        if (myPanel && myPanel->shown())
            myPanel->hide();
        // The recursive call shows this very panel on the other side. Forgetting it here keeps the
        // hide below from removing it again.
        myPanel = nullptr;
        setSideScope(other, old);
    }
    if (myPanel && myPanel->shown())
        myPanel->hide();
    myType = type;
    *settings[side] = type;
    myPanel = panelForType(type);
    checkSubmenu(side == 0 ? kCmdLeftParade : kCmdRightParade, type);
    Rect r = myPanel->getRect();
    r.x = side == 0 ? 0.0f : 636.0f;
    r.y = 0;
    // The panel may come from the other side or from a full screen cell, so it is moved and laid
    // out before it is shown.
    myPanel->setRect(r);
    myPanel->layout();
    myPanel->show();
    layoutDirty = true;
}

// Type of the side panel under the point, with the left one tested first; 0 when the point is in
// neither.
std::uint32_t ScopeCanvas::scopeTypeAt(Point p) const
{
    if (m_leftPanel && m_leftPanel->getRect().contains(p))
        return m_leftType;
    if (m_rightPanel && m_rightPanel->getRect().contains(p))
        return m_rightType;
    return 0;
}

// Finds the side as scopeTypeAt does, so the change goes to the panel that function reports. It
// inherits the swap of setSideScope, and a point outside both panels changes nothing.
void ScopeCanvas::setScopeTypeAt(std::uint32_t type, Point p)
{
    if (m_leftPanel && m_leftPanel->getRect().contains(p))
        setLeftScope(type);
    else if (m_rightPanel && m_rightPanel->getRect().contains(p))
        setRightScope(type);
}

// Chooses which of the two panels has the shared full screen cell and stores the choice.
// layoutPanels reads the flag, so the background layer has to be rendered again.
void ScopeCanvas::setShowErrorLogInFullScreen(bool show)
{
    m_showErrorLogInFullScreen = show;
    LayoutSettings.ShowErrorLoggingInFullscreen = show;
    ScopePanel* on = show ? static_cast<ScopePanel*>(m_errorLog.get()) : static_cast<ScopePanel*>(m_histogram.get());
    ScopePanel* off = show ? static_cast<ScopePanel*>(m_histogram.get()) : static_cast<ScopePanel*>(m_errorLog.get());
    // The old panel goes first, so that the two are not both shown in the one cell.
    if (off->shown())
        off->hide();
    if (!on->shown())
        on->show();
    layoutDirty = true;
}

// The caller keeps the returned connection to disconnect with. Destroying a plain connection does
// not disconnect the slot, so a receiver that dies earlier needs to do so itself or hold a
// scoped_connection.
boost::signals2::connection ScopeCanvas::connectFrameArrived(const std::function<void(int, int)>& f)
{
    return frameArrivedSignal.connect(f);
}

boost::signals2::connection ScopeCanvas::connectVideoModeChanged(const std::function<void(int, int)>& f)
{
    return videoModeChangedSignal.connect(f);
}

// Listeners get the frame's width and height, or 0 and 0 when the callback brings no video frame.
// The audio packet is not used.
void ScopeCanvas::frameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket*)
{
    frameArrivedSignal(video ? video->GetWidth() : 0, video ? video->GetHeight() : 0);
}

void ScopeCanvas::displayModeChanged(int w, int h) { videoModeChangedSignal(w, h); }

// Save and Clear are disabled for the length of a run. The signal carries two flags: whether
// logging runs, and whether there are entries to save or clear.
void ScopeCanvas::errorLoggingDidStart()
{
    menuItem(kCmdStartLogging)->enabled = false;
    menuItem(kCmdStopLogging)->enabled = true;
    menuItem(kCmdSaveLog)->enabled = false;
    menuItem(kCmdClearLog)->enabled = false;
    m_loggingRunning = true;
    m_logHasEntries = false;
    loggingStateSignal(true, false);
}

void ScopeCanvas::errorLoggingDidStop()
{
    menuItem(kCmdStartLogging)->enabled = true;
    menuItem(kCmdStopLogging)->enabled = false;
    m_loggingRunning = false;
    // Save and Clear come back just for a log with errors in it. After an empty run they stay as
    // errorLoggingDidStart left them, disabled.
    if (m_engine && m_engine->errorLogger().errorCount() != 0) {
        menuItem(kCmdSaveLog)->enabled = true;
        menuItem(kCmdClearLog)->enabled = true;
        m_logHasEntries = true;
    }
    loggingStateSignal(m_loggingRunning, m_logHasEntries);
}

// An emptied log has nothing to save or clear. Whether logging runs is a separate matter, so
// m_loggingRunning is passed on unchanged.
void ScopeCanvas::errorLoggingDidReset()
{
    menuItem(kCmdSaveLog)->enabled = false;
    menuItem(kCmdClearLog)->enabled = false;
    m_logHasEntries = false;
    loggingStateSignal(m_loggingRunning, false);
}

// A press that reaches the background handler closes the About box, wherever it lands.
bool ScopeCanvas::mouseDown(Point)
{
    aboutShown = false;
    return false;
}

// Movement in full screen shows a hidden cursor and starts the idle count again; redraw does the
// counting.
bool ScopeCanvas::mouseMoved(Point p)
{
    trackMenuBarHover(p);
    if (m_layout != kLayoutWindowed)
        updateCursorIdle(false);
    return false;
}

void ScopeCanvas::setCursorAutoHide(bool on)
{
    m_cursorAutoHide = on;
    m_idleCount = 0;
    // Once hiding is off, updateCursorIdle returns at its first test, so a cursor hidden at this
    // moment has to be shown here.
    if (!on && !m_cursorShown) {
        if (m_frameWindow)
            m_frameWindow->showCursor(true);
        m_cursorShown = true;
    }
}

// Has two callers: mouseMoved passes false to show the cursor and reset the count, redraw passes
// true to count one idle redraw. The delay is therefore measured in redraws, not in time.
void ScopeCanvas::updateCursorIdle(bool counting)
{
    if (!m_cursorAutoHide)
        return;
    if (!counting) {
        m_idleCount = 0;
        if (!m_cursorShown) {
            if (m_frameWindow)
                m_frameWindow->showCursor(true);
            m_cursorShown = true;
        }
        return;
    }
    if (!m_cursorShown)
        return;
    // From 0, 125 counting calls bring the count to 125 and the 126th hides the cursor: about five
    // seconds at 25 redraws a second.
    if (m_idleCount > 124 && m_layout != kLayoutWindowed) {
        if (m_frameWindow)
            m_frameWindow->showCursor(false);
        m_cursorShown = false;
    } else if (m_menuBar->topMenu->openIndex < 0) {
        ++m_idleCount;
    }
}

// Engages the menu bar while the pointer is in the top 60 pixels; y grows upwards, so at a height
// of 1080 that means y above 1020. Below the strip the bar is released, unless a menu is open,
// since the pointer has to leave the strip to reach the entries.
void ScopeCanvas::trackMenuBarHover(Point p)
{
    if (aboutShown)
        return;
    UIMenuBar& bar = *m_menuBar;
    if (bar.engaged) {
        if (p.y > height - 60)
            return;
        if (bar.topMenu->openIndex < 0)
            bar.release();
    } else if (p.y > height - 60) {
        bar.visible = true;
        bar.topMenu->active = true;
        gActiveMenuBar = &bar;
        bar.engage();
    }
}

// Maps one unit to one pixel with the origin at the bottom left, which the panel rectangles and
// mouse tests rely on. The null checks let it run before createPanels.
void ScopeCanvas::resize(float w, float h)
{
    width = w;
    height = h;
    if (auto* f = gl()) {
        f->glViewport(0, 0, GLsizei(w), GLsizei(h));
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glOrtho(0, w, 0, h, -1, 1);
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
    }
    if (m_menuBar)
        m_menuBar->relayout();
    if (m_background)
        m_background->setLayout(m_layout);
    // Integer arithmetic keeps the About image on whole pixels. A canvas of 1920 by 1200 gives x =
    // 670 - 13 = 657 and y = 891 / 2 = 445.
    int iw = int(w), ih = int(h);
    m_aboutRect = {float((iw - 580) / 2 - 13), float((ih - 309) / 2), 593, 309};
    layoutDirty = true;
}

// Redraws per second over the stored intervals, which are in milliseconds: 30 intervals of 40 ms
// sum to 1200, and 30 * 1000 / 1200 = 25. Before any time has been measured the sum is 0 and so is
// the result.
float ScopeCanvas::drawingRate() const
{
    return m_intervalSum > 0 ? float(m_intervals.size()) * 1000.0f / m_intervalSum : 0.0f;
}

// Keeps the last 30 intervals and their running sum, so drawingRate need not add them up. A
// negative m_previousCounter means no earlier redraw; that first call stores an interval of 0.
void ScopeCanvas::measureFrameInterval()
{
    std::int64_t now = counterNow();
    if (m_previousCounter < 0)
        m_previousCounter = now;
    float interval = float(now - m_previousCounter) / 1000.0f;
    m_previousCounter = now;
    if (m_intervals.size() >= 30) {
        m_intervalSum -= m_intervals.front();
        m_intervals.pop_front();
    }
    m_intervals.push_back(interval);
    m_intervalSum += interval;
}

namespace {

// One video texture and its unpack buffer; made at the first upload.
void uploadPlane(GLuint& texture, GLuint& buffer, int w, int h, GLenum internal, GLenum format, GLenum type,
                 const void* data, std::size_t bytes, const char* name, const char* pboFailure)
{
    auto* f = gl();
    // Texture and buffer keep the size of their first upload, so the caller must delete them
    // before passing another w, h or byte count.
    if (!texture) {
        f->glGenTextures(1, &texture);
        if (!texture) {
            if (std::strcmp(name, "mRGBBuffer") == 0)
                debugPrint("Failed to create RGB texture!\n");
            return;
        }
        f->glBindTexture(GL_TEXTURE_2D, texture);
        // Rows are packed without padding. The default alignment of 4 would skew one-byte planes
        // whose width is not a multiple of 4.
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The null pointer means "allocate only" just while no unpack buffer is bound; with one
        // bound it would be an offset into it. The unbinding at the end of each call provides for
        // that.
        f->glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, type, nullptr);
        GLint textureHeight = 0;
        f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &textureHeight);
        assert(textureHeight == h && "Common/ScopeCanvas: textureHeight == height");
        f->glGenBuffers(1, &buffer);
        // A missing buffer is not fatal: the upload below then reads straight from client memory.
        if (!buffer)
            debugPrint("%s", pboFailure);
        else {
            f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
            f->glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
        }
    }
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    void* mapped = nullptr;
    if (buffer) {
        f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        mapped = f->glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    }
    if (mapped) {
        std::memcpy(mapped, data, bytes);
        f->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        // With the unpack buffer bound, the last argument is an offset, so null reads from the
        // start of the bytes just copied.
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, nullptr);
    } else {
        if (buffer)
            debugPrint("*** Failed in glMapBuffer %s update: rc=%08x\n", name, f->glGetError());
        // Unbound first, so that data is taken as a memory address and not as a buffer offset.
        f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, data);
    }
    f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

// Copies the newest frame to the video textures and the audio scope. Called from redraw with the
// context current; with no frame the textures keep their contents.
void ScopeCanvas::uploadTextures()
{
    if (!m_engine)
        return;
    // The newest analysed frame becomes the one every panel of this redraw
    // reads; frames analysed since the last redraw are not drawn.
    m_engine->latchNewestFrame();
    // The lock is held until the last plane is copied, because front() is read by reference. A
    // return added between here and unlockFrames would leave the frames locked.
    m_engine->lockFrames();
    const FrameBuffers& fb = m_engine->front();
    if (m_engine->haveFrame() && fb.width > 0 && fb.height > 0) {
        int w = fb.width, h = fb.height;
        if (w != m_textureWidth || h != m_textureHeight) {
            // A frame of another size than the textures: make them anew.
            deleteVideoTextures();
            m_textureWidth = w;
            m_textureHeight = h;
        }
        // Bytes per plane: RGB packs a pixel into 4, luma takes 1, and chroma has half the width
        // at 4 per texel. For 1920 by 1080 that is 8294400, 2073600 and 4147200.
        std::size_t pixels = std::size_t(w) * std::size_t(h);
        uploadPlane(m_rgbTexture, m_rgbBuffer, w, h, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_10_10_10_2,
                    fb.rgbFrame.data(), pixels * 4, "mRGBBuffer", "Error: failed to create RGB PBO!\n");
        uploadPlane(m_lumaTexture, m_lumaBuffer, w, h, 0x881E /* GL_LUMINANCE16F_ARB */, GL_LUMINANCE,
                    GL_UNSIGNED_BYTE, fb.lumaFrame.data(), pixels, "mLumaBuffer",
                    "Error: failed to create luma PBO!\n");
        // Chroma arrives with four components but is stored as GL_RGB, so the fourth is dropped.
        uploadPlane(m_chromaTexture, m_chromaBuffer, w / 2, h, GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE,
                    fb.chromaFrame.data(), std::size_t(w / 2) * h * 4, "mChromaBuffer",
                    "Error: failed to create chroma PBO\n");
        if (m_audio && m_engine->sampleCount() != 0)
            m_audio->uploadSamples(fb.scopeSamplesA, fb.scopeSamplesB);
    }
    m_engine->unlockFrames();
}

// Setting each name to 0 is what makes uploadPlane create the object again, and the zeroed size
// makes the next frame count as a new size. Without a context nothing is changed.
void ScopeCanvas::deleteVideoTextures()
{
    auto* f = gl();
    if (!f)
        return;
    for (GLuint* t : {&m_rgbTexture, &m_lumaTexture, &m_chromaTexture})
        if (*t) {
            f->glDeleteTextures(1, t);
            *t = 0;
        }
    for (GLuint* b : {&m_rgbBuffer, &m_lumaBuffer, &m_chromaBuffer})
        if (*b) {
            f->glDeleteBuffers(1, b);
            *b = 0;
        }
    m_textureWidth = m_textureHeight = 0;
}

// Drops the old textures at once; the next upload makes them in the new frame's size. Each panel
// learns the size too, whether it is shown or not.
void ScopeCanvas::videoSizeChanged(int w, int h)
{
    deleteVideoTextures();
    for (ScopePanel* p : scopePanels())
        if (p)
            p->setVideoSize(unsigned(w), unsigned(h));
    layoutDirty = true;
}

// The background layer has a fixed size of 1920 by 1200 and is not remade on resize;
// drawBackgroundLayer uses the same numbers.
void ScopeCanvas::createFramebuffer()
{
    GLuint texture = 0;
    m_framebuffer = makeRenderTarget(texture, GL_RGBA8, 1920, 1200, GL_UNSIGNED_BYTE, GL_LINEAR);
    m_framebufferTexture = texture;
}

std::vector<ScopePanel*> ScopeCanvas::scopePanels() const
{
    return {m_parade.get(), m_waveform.get(), m_vector.get(), m_histogram.get(),
            m_errorLog.get(), m_audio.get(), m_preview.get()};
}

// The panels to draw in the present layout. The windowed pair may contain null for a side without
// a scope; after createPanels the full screen list has no nulls, which redraw relies on.
std::vector<ScopePanel*> ScopeCanvas::layoutPanels() const
{
    if (m_layout == kLayoutWindowed)
        return {m_leftPanel, m_rightPanel};
    ScopePanel* cell = m_showErrorLogInFullScreen ? static_cast<ScopePanel*>(m_errorLog.get())
                                                  : static_cast<ScopePanel*>(m_histogram.get());
    return {m_parade.get(), m_waveform.get(), m_vector.get(), cell, m_audio.get(), m_preview.get()};
}

// Draws the backgrounds of the canvas and the visible panels into the off-screen texture. It runs
// when layoutDirty is set, so ordinary redraws reuse the result as one quad.
void ScopeCanvas::renderBackgroundLayer()
{
    auto* f = gl();
    auto* fb = glfbo();
    if (m_framebuffer) {
        fb->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        f->glClearColor(0, 0, 1, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        // The off-screen pass sets its own viewport, so the current one is saved and put back
        // after the default framebuffer is bound again.
        GLint viewport[4];
        f->glGetIntegerv(GL_VIEWPORT, viewport);
        f->glViewport(0, 0, GLsizei(width), GLsizei(height));
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glOrtho(0, width, 0, height, -1, 1);
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
        f->glEnable(GL_TEXTURE_2D);
        m_background->drawBackground();
        for (ScopePanel* p : layoutPanels())
            if (p)
                p->drawBackground();
        fb->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer());
        f->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    // Cleared even when there is no framebuffer, so that the attempt is not repeated on each
    // redraw.
    layoutDirty = false;
}

void ScopeCanvas::drawBackgroundLayer()
{
    auto* f = gl();
    if (!m_framebufferTexture)
        return;
    f->glColor3f(1, 0, 0);
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, m_framebufferTexture);
    // GL_DECAL lays the texture over the current colour by the texture's alpha, so the red would
    // show where the layer is not opaque.
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    // The layer's rows run bottom-up like the canvas.
    f->glBegin(GL_QUADS);
    f->glTexCoord2f(0, 0);
    // One texel covers one pixel. On a smaller canvas the part beyond its edge is clipped: at a
    // height of 1080, the layer's top 120 rows.
    f->glVertex2f(0, 0);
    f->glTexCoord2f(1, 0);
    f->glVertex2f(1920, 0);
    f->glTexCoord2f(1, 1);
    f->glVertex2f(1920, 1200);
    f->glTexCoord2f(0, 1);
    f->glVertex2f(0, 1200);
    f->glEnd();
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glDisable(GL_TEXTURE_2D);
}

// Blended so that transparent parts of the image show the canvas behind; blending is switched off
// again for what is drawn next.
void ScopeCanvas::drawAboutBox()
{
    auto* f = gl();
    if (!m_aboutTexture)
        return;
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawTexturedQuad(m_aboutTexture, m_aboutRect.x, m_aboutRect.y, m_aboutRect.width, m_aboutRect.height,
                     GL_REPLACE);
    f->glDisable(GL_BLEND);
}

// Draws one frame from back to front: background layer, panels, menu bar, About box. Textures are
// uploaded first so that the panels draw the frame just latched.
void ScopeCanvas::redraw()
{
    // Tested before drawLock is taken: a nested call from the same thread would otherwise block on
    // a mutex it already holds. Skipped redraws do not enter the interval measurement either.
    if (drawing) {
        debugPrint("*** Redraw is too slow! Skipping!\n");
        return;
    }
    measureFrameInterval();
    std::lock_guard<std::mutex> lock(drawLock);
    drawing = true;
    ++m_redraws;
    if (gl()) {
        using Clock = std::chrono::steady_clock;
        auto since = [](Clock::time_point t) {
            return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
        };
        auto start = Clock::now();
        uploadTextures();
        // glFinish waits until the queued OpenGL work is done, so the times include it. The wait
        // stalls drawing, hence it is done just while measuring.
        if (m_measure) {
            gl()->glFinish();
            m_drawTimes.uploadNs += since(start);
            start = Clock::now();
        }
        if (layoutDirty)
            renderBackgroundLayer();
        auto* f = gl();
        // Projection, scissor and blending are set anew, so that nothing left by earlier drawing
        // shifts, clips or mixes this frame.
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glOrtho(0, width, 0, height, -1, 1);
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
        f->glDisable(GL_SCISSOR_TEST);
        f->glDisable(GL_BLEND);
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        drawBackgroundLayer();
        Rect all{0, 0, width, height};
        if (m_layout == kLayoutWindowed) {
            if (m_leftPanel)
                m_leftPanel->draw(all);
            if (m_rightPanel)
                m_rightPanel->draw(all);
        } else {
            m_background->draw(all);
            for (ScopePanel* p : layoutPanels())
                p->draw(all);
        }
        m_menuBar->draw();
        if (aboutShown)
            drawAboutBox();
        if (m_measure) {
            f->glFinish();
            m_drawTimes.drawNs += since(start);
            ++m_drawTimes.redraws;
        }
    }
    // This is the clock of the cursor's auto-hide: one step for each redraw in full screen.
    if (m_layout != kLayoutWindowed)
        updateCursorIdle(true);
    drawing = false;
}

// Tests the OpenGL version, extensions and vertex texture units, and returns whether all suffice.
// The tests go on after a failure so that text lists the problems together; it is empty on
// success.
bool ScopeCanvas::checkOpenGL(std::string& text)
{
    auto* f = gl();
    text.clear();
    auto str = [f](GLenum e) {
        const char* s = f ? reinterpret_cast<const char*>(f->glGetString(e)) : nullptr;
        return std::string(s ? s : "");
    };
    std::string vendor = str(GL_VENDOR), renderer = str(GL_RENDERER), version = str(GL_VERSION);
    debugPrint("OpenGL vendor:   %s\n", vendor.c_str());
    debugPrint("OpenGL renderer: %s\n", renderer.c_str());
    debugPrint("OpenGL version:  %s\n", version.c_str());
    // Without a context the strings are empty and the function ends here, so f is not null further
    // down and version[2] can be read. The message goes to the debug output; text stays empty.
    if (version.size() < 3) {
        debugPrint("Could not query OpenGL version.  Please check you have the latest graphics card driver "
                   "installed.\n");
        return false;
    }
    bool ok = true;
    std::string out;
    // Compares single characters: "1.5" and "2.0.1" are refused, "2.1" passes.
    if (version[0] == '0' || version[0] == '1' || (version[0] == '2' && version[2] == '0')) {
        out += "This software requires OpenGL v2.1 or later, but v" + version +
               " is installed.  Please upgrade your video card driver.\n";
        ok = false;
    }
    // The extension string of a core context is empty: ask each name.
    auto* ctx = QOpenGLContext::currentContext();
    bool missingAny = false;
    for (const char* name : {"GL_EXT_texture_object", "GL_EXT_vertex_array", "GL_EXT_gpu_shader4",
                             "GL_EXT_packed_pixels", "GL_EXT_framebuffer_object", "GL_ARB_texture_float"}) {
        if (ctx && ctx->hasExtension(name))
            continue;
        if (!missingAny)
            out += "The following OpenGL extensions are not supported by your video card/driver:\n";
        missingAny = true;
        out += std::string(" - ") + name + "\n";
        ok = false;
    }
    // The platform context stands where the window system's extension string
    // functions were asked for.
    if (!ctx || !ctx->isValid()) {
        // Shares missingAny with the loop above, so the heading appears once even if both parts
        // add names.
        if (!missingAny)
            out += "The following OpenGL extensions are not supported by your video card/driver:\n";
        missingAny = true;
        for (const char* name : {"WGL_ARB_extensions_string", "WGL_ARB_pixel_format", "WGL_ARB_render_texture"})
            out += std::string(" - ") + name + "\n";
        ok = false;
    }
    if (missingAny)
        out += "Please ensure you have latest video card driver, and the hardware supports the required "
               "features.\n";
    // Starts at 0, so a query that writes nothing counts as too few units.
    GLint units = 0;
    f->glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &units);
    if (units < 8) {
        out += "This card does not provide sufficient vertex texture units (it has " + std::to_string(units) +
               ", but at least 8 are required).\n";
        ok = false;
    }
    if (!out.empty())
        debugPrint("%s", out.c_str());
    text = out;
    return ok;
}

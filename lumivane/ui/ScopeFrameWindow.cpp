// The frame window: full screen and windowed placement, the display mode,
// commands and keys, the OpenGL check, and capture following activation.
#include "ScopeFrameWindow.h"

#include "DisplayModes.h"
#include "GLSupport.h"
#include "LayoutSettings.h"
#include "MessageBox.h"
#include "Pictures.h"
#include "ScopeCanvas.h"
#include "ScopeCanvasView.h"
#include "Support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

const char* const kInsufficientGraphicsText =
    "Your graphics hardware currently does not support some features required by Lumivane. This problem might be "
    "resolved by installing the latest drivers or firmware for your graphics hardware. If the problem remains, "
    "please check the Vantrel Design website for minimum system requirements.\n\n"
    "https://www.vantreldesign.com/support/detail.asp?techID=195";
const char* const kInsufficientGraphicsTitle = "Insufficient Graphics Hardware to support Lumivane";
const char* const kFullScreenUnavailableText =
    "Full Screen View is unavailable on this display because it requires a 1920x1200 or 1920x1080 display.";

std::function<bool(QScreen*, int)> ScopeFrameWindow::displayTest;

bool ScopeFrameWindow::supportsDisplayResolution(QScreen* screen, int height)
{
    // A display offering the mode can switch to it; one at least that large
    // shows the canvas centred.
    bool ok;
    if (displayTest)
        ok = displayTest(screen, height);
    else
        ok = screen && ((screen->geometry().width() >= kFullScreenWidth && screen->geometry().height() >= height) ||
                        displaymodes::offered(screen, kFullScreenWidth, height));
    debugPrint("supportsDisplayResolution(%s, %u x %u) -> %u\n",
               screen ? screen->name().toLocal8Bit().constData() : "Default", unsigned(kFullScreenWidth),
               unsigned(height), ok ? 1u : 0u);
    return ok;
}

bool ScopeFrameWindow::changeDisplayResolution(QScreen* screen, int height)
{
    QByteArray nameBytes = screen ? screen->name().toLocal8Bit() : QByteArray("Default");
    const char* name = nameBytes.constData();
    QSize size = screen ? screen->geometry().size() : QSize();
    if (size == QSize(kFullScreenWidth, height))
        return true;
    if (!displayTest && displaymodes::offered(screen, kFullScreenWidth, height)) {
        bool ok = displaymodes::change(screen, kFullScreenWidth, height);
        debugPrint("ChangeDisplaySettingsEx(%s, %u x %u) -> %08x\n", name, unsigned(kFullScreenWidth), unsigned(height),
                   ok ? 0u : 0x80004005u);
        if (ok)
            return true;
    }
    debugPrint("Lumivane: %s cannot switch to 1920 x %d; the canvas is centred on its %d x %d\n", name, height,
               size.width(), size.height());
    return false;
}

ScopeFrameWindow::ScopeFrameWindow(ScopeEngine* engine) : m_engine(engine)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    LayoutSettings.fullScreenResolution = supportsDisplayResolution(primary, 1200)   ? 0
                                          : supportsDisplayResolution(primary, 1080) ? 1
                                                                                     : 2;
    setWindowTitle(QStringLiteral("Vantrel Lumivane"));
    setWindowIcon(QIcon(QPixmap::fromImage(pictureResource(200))));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_view = new ScopeCanvasView(this, engine, this);
    m_view->setGeometry(0, 0, 640, 480);
}

ScopeFrameWindow::~ScopeFrameWindow() { shutdown(); }

void ScopeFrameWindow::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Capture stops before the view goes, and the view lets go of the engine
    // before its canvas is destroyed.
    if (m_engine)
        m_engine->stopCapture();
    if (m_view)
        m_view->detachEngine();
}

void ScopeFrameWindow::placeWindowed()
{
    m_fullScreenHeight = 0;
    disconnect(m_screenConnection);
    // Centred on the screen as it is now: full screen may have switched its
    // mode since start-up. A screen smaller than the window shows its top left.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    QRect area = screen ? screen->geometry() : QRect(0, 0, kFullScreenWidth, 1080);
    int left = area.left() + std::max(0, (area.width() - kWindowedWidth) / 2);
    int top = area.top() + std::max(0, (area.height() - kWindowedHeight) / 2);
    // Only the state and size change: new window flags would make a new
    // native window and with it a new OpenGL context.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(kWindowedWidth, kWindowedHeight);
    move(left, top);
    // The view fills the window again at once, whenever the resize arrives.
    layoutView();
}

void ScopeFrameWindow::placeFullScreen(int height)
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    m_fullScreenHeight = height;
    changeDisplayResolution(screen, height);
    // The screen's size follows a mode switch once the server reports it.
    disconnect(m_screenConnection);
    if (screen)
        m_screenConnection = connect(screen, &QScreen::geometryChanged, this, [this] {
            if (m_fullScreenHeight)
                fillScreen();
        });
    fillScreen();
    setWindowState(windowState() | Qt::WindowFullScreen);
}

void ScopeFrameWindow::fillScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    QRect area = screen ? screen->geometry() : QRect(0, 0, kFullScreenWidth, m_fullScreenHeight);
    // Never smaller than the canvas: a screen too small shows its top left.
    QSize size = area.size().expandedTo(QSize(kFullScreenWidth, m_fullScreenHeight));
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(size);
    move(area.topLeft());
    layoutView();
}

void ScopeFrameWindow::layoutView()
{
    if (!m_view)
        return;
    if (!m_fullScreenHeight) {
        m_view->setGeometry(rect());
        return;
    }
    // The canvas keeps its 1920-wide layout, centred; black around it.
    int x = std::max(0, (width() - kFullScreenWidth) / 2), y = std::max(0, (height() - m_fullScreenHeight) / 2);
    m_view->setGeometry(x, y, kFullScreenWidth, m_fullScreenHeight);
}

bool ScopeFrameWindow::createFullScreen()
{
    if (LayoutSettings.fullScreenResolution == 2)
        return false;
    LayoutSettings.WindowLayout = LayoutSettings.fullScreenResolution;
    placeFullScreen(LayoutSettings.WindowLayout == 0 ? 1200 : 1080);
    return true;
}

bool ScopeFrameWindow::createWindowed()
{
    placeWindowed();
    return true;
}

void ScopeFrameWindow::toggleFullScreen()
{
    ScopeCanvas* canvas = m_view ? m_view->canvas() : nullptr;
    int layout = canvas ? canvas->layout() : int(LayoutSettings.WindowLayout);
    if (layout == kLayoutFullScreen1200 || layout == kLayoutFullScreen1080)
        enterWindowed();
    else
        enterFullScreen();
}

void ScopeFrameWindow::enterFullScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    int layout, height;
    if (supportsDisplayResolution(screen, 1200)) {
        layout = kLayoutFullScreen1200;
        height = 1200;
    } else if (supportsDisplayResolution(screen, 1080)) {
        layout = kLayoutFullScreen1080;
        height = 1080;
    } else {
        LayoutSettings.fullScreenResolution = 2;
        messageBox(this, kFullScreenUnavailableText, "Lumivane");
        return;
    }
    placeFullScreen(height);
    show();
    LayoutSettings.fullScreenResolution = std::uint32_t(layout);
    if (ScopeCanvas* canvas = m_view->canvas()) {
        m_view->makeCurrent();
        canvas->setLayout(layout);
        m_view->doneCurrent();
    }
}

void ScopeFrameWindow::enterWindowed()
{
    placeWindowed();
    show();
    if (ScopeCanvas* canvas = m_view->canvas()) {
        m_view->makeCurrent();
        canvas->setLayout(kLayoutWindowed);
        m_view->doneCurrent();
    }
}

void ScopeFrameWindow::viewCreated()
{
    if (m_glChecked || !m_view->canvas())
        return;
    m_glChecked = true;
    std::string text;
    m_view->makeCurrent();
    m_glOk = m_view->canvas()->checkOpenGL(text);
    if (m_glOk) {
        LayoutSettings.DrawAntiAliased = false;
        gl()->glDisable(GL_MULTISAMPLE);
    }
    m_view->doneCurrent();
    if (!m_glOk) {
        messageBox(this, kInsufficientGraphicsText, kInsufficientGraphicsTitle);
        QCoreApplication::exit(0);
    }
}

void ScopeFrameWindow::onCommand(int id)
{
    ScopeCanvas* canvas = m_view ? m_view->canvas() : nullptr;
    auto withCanvas = [this, canvas](auto&& f) {
        if (!canvas)
            return;
        m_view->makeCurrent();
        f(*canvas);
        m_view->doneCurrent();
        m_view->update();
    };
    switch (id) {
    case kCmdExit:
        close();
        return;
    case kCmdAbout:
        withCanvas([](ScopeCanvas& c) { c.showAbout(true); });
        return;
    case kCmdFullScreen:
        toggleFullScreen();
        return;
    case kCmdStartLogging:
        if (m_engine)
            m_engine->errorLogger().start();
        return;
    case kCmdStopLogging:
        if (m_engine)
            m_engine->errorLogger().stop();
        return;
    case kCmdSaveLog:
        m_view->saveErrorLog();
        return;
    case kCmdClearLog:
        if (m_engine)
            m_engine->errorLogger().clear();
        return;
    case kCmdProfiles:
        m_view->showProfiles();
        return;
    default:
        break;
    }
    static const int kLeft[] = {40004, 40005, 40006, 40007, 40008, 40009, 40032};
    static const int kRight[] = {40011, 40012, 40013, 40014, 40015, 40016, 40033};
    for (std::uint32_t type = 1; type <= 7; ++type) {
        if (id == kLeft[type - 1])
            withCanvas([type](ScopeCanvas& c) { c.setLeftScope(type); });
        if (id == kRight[type - 1])
            withCanvas([type](ScopeCanvas& c) { c.setRightScope(type); });
    }
}

bool ScopeFrameWindow::handleKey(QKeyEvent* e)
{
    bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (e->key() == Qt::Key_F) {
        if (ctrl)
            toggleFullScreen();
        return true;
    }
    if (e->key() == Qt::Key_Q) {
        if (ctrl)
            close();
        return true;
    }
    return false;
}

void ScopeFrameWindow::closeEvent(QCloseEvent* e)
{
    shutdown();
    e->accept();
}

void ScopeFrameWindow::resizeEvent(QResizeEvent*) { layoutView(); }

void ScopeFrameWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void ScopeFrameWindow::changeEvent(QEvent* e)
{
    // Capture runs while the program is the active application.
    if (e->type() == QEvent::ActivationChange && m_engine && !m_shutDown) {
        if (isActiveWindow()) {
            // A stop not yet taken by the capture thread means the streams
            // still run: cancel it instead of enabling them again.
            if (m_stoppedByDeactivation && !m_engine->cancelStopRequest())
                m_engine->startCapture();
            m_stoppedByDeactivation = false;
        } else if (QApplication::activeWindow() == nullptr) {
            m_engine->requestStop();
            m_stoppedByDeactivation = true;
        }
    }
    QWidget::changeEvent(e);
}

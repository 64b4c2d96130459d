// The view's GL context and canvas, redraws queued by the capture side,
// mouse and keys, cursors, and the save-log and profiles commands.
#include "ScopeCanvasView.h"

#include "GLSupport.h"
#include "LayoutSettings.h"
#include "MessageBox.h"
#include "Pictures.h"
#include "ProfileDialog.h"
#include "ScopeFrameWindow.h"
#include "Support.h"
#include "VideoPreviewPanel.h"
#include "heldpress/HeldPress.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QThread>

#include <cstring>

#include <boost/filesystem.hpp>

// ---- FrameHandoff ----

void FrameHandoff::send(QObject* context, std::function<void()> job)
{
    if (QThread::currentThread() == context->thread()) {
        job();
        return;
    }
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_aborted)
            return;
    }
    QMetaObject::invokeMethod(
        context,
        [this, done, job] {
            job();
            std::lock_guard<std::mutex> lock(m_mutex);
            *done = true;
            m_cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return *done || m_aborted; });
}

void FrameHandoff::abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    m_cv.notify_all();
}

void FrameHandoff::resume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = false;
}

bool FrameHandoff::aborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

// ---- ScopeCanvasView ----

ScopeCanvasView::ScopeCanvasView(ScopeFrameWindow* frame, ScopeEngine* engine, QWidget* parent)
    : QOpenGLWidget(parent), m_frame(frame), m_engine(engine),
      m_panCursor(QPixmap::fromImage(cursorPicture(227)), 15, 15),
      m_dragCursor(QPixmap::fromImage(cursorPicture(228)), 15, 15),
      m_held(new HeldPressWatch(this, [this] { captureLost(); }))
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
    chooseSaveFile = [this] {
        // The dialog's own overwrite check sees the name before the default
        // extension is added; saveErrorLog asks about the file it writes.
        return QFileDialog::getSaveFileName(window(), QString(), QString(), QStringLiteral("CSV files (*.csv)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
}

ScopeCanvasView::~ScopeCanvasView()
{
    detachEngine();
    makeCurrent();
    m_canvas.reset();
    doneCurrent();
    if (gFrameWindow == this)
        gFrameWindow = nullptr;
}

void ScopeCanvasView::detachEngine()
{
    // Free any capture thread waiting for us first; only then may the
    // listener be cleared, since clearing waits for the call in flight.
    m_handoff.abort();
    if (m_engine && m_listening)
        m_engine->setListener(nullptr);
    m_listening = false;
    m_frameConnection.disconnect();
    m_modeConnection.disconnect();
}

void ScopeCanvasView::initializeGL()
{
    if (m_canvas) {
        // The frame window never recreates its native window, so the context
        // lives as long as the view.
        debugPrint("ScopeCanvasView: OpenGL context made again; keeping the canvas\n");
        return;
    }
    setDefaultFramebuffer(defaultFramebufferObject());
    // The platform chooses the pixel format from the requested surface
    // format, as the ARB chooser would.
    debugPrint("Anti-aliasing supported!\n");
    std::string missing;
    if (loadGLFunctions(missing) != 0)
        QMetaObject::invokeMethod(
            this, [this, missing] { messageBox(this, missing, "Graphics Driver Error"); }, Qt::QueuedConnection);
    gFrameWindow = this;
    m_canvas = std::make_unique<ScopeCanvas>(this, m_engine);
    m_canvas->createPanels();
    m_canvas->setLeftScope(LayoutSettings.LeftScopeType);
    m_canvas->setRightScope(LayoutSettings.RightScopeType);
    m_canvas->setLayout(int(LayoutSettings.WindowLayout));
    m_canvas->resize(float(width()), float(height()));
    if (auto* preview = m_canvas->previewPanel()) {
        (void)preview;
        m_canvas->previewFontBase = makeFontLists(18, true);
    }
    gMenuFontBase = makeStockFontLists();
    m_canvas->errorLogFontBase = makeFontLists(14, false);
    m_frameConnection = m_canvas->connectFrameArrived([this](int, int) { requestFrameDraw(); });
    m_modeConnection = m_canvas->connectVideoModeChanged([this](int w, int h) {
        m_handoff.send(this, [this, w, h] { applyVideoSize(w, h); });
    });
    if (m_engine) {
        if (m_engine->width() > 0)
            m_canvas->videoSizeChanged(m_engine->width(), m_engine->height());
        m_handoff.resume();
        m_engine->setListener(m_canvas.get());
        m_listening = true;
    }
    if (m_frame)
        QMetaObject::invokeMethod(
            this, [this] { m_frame->viewCreated(); }, Qt::QueuedConnection);
}

void ScopeCanvasView::applyVideoSize(int w, int h)
{
    if (!m_canvas)
        return;
    makeCurrent();
    m_canvas->videoSizeChanged(w, h);
    doneCurrent();
}

void ScopeCanvasView::requestFrameDraw()
{
    // On the capture thread: queue one redraw at most and return at once. The
    // redraw shows whatever frame is newest when it runs; detachEngine ends
    // these calls before the view goes.
    if (m_drawQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drawQueued = false;
            drawFrame();
        },
        Qt::QueuedConnection);
}

void ScopeCanvasView::drawFrame()
{
    if (beforeFrameDraw)
        beforeFrameDraw();
    ++m_framesDrawn;
    repaint();
}

void ScopeCanvasView::resizeGL(int w, int h)
{
    if (m_canvas)
        m_canvas->resize(float(w), float(h));
}

void ScopeCanvasView::paintGL()
{
    if (!m_canvas)
        return;
    setDefaultFramebuffer(defaultFramebufferObject());
    m_canvas->redraw();
}

Point ScopeCanvasView::toCanvas(const QPoint& p) const
{
    return {float(p.x()), float(height() - p.y())};
}

void ScopeCanvasView::mouseMoveEvent(QMouseEvent* e)
{
    if (m_canvas)
        UIEventManager::mouseMoved(toCanvas(e->pos()));
    update();
}

void ScopeCanvasView::mousePressEvent(QMouseEvent* e)
{
    if (!m_canvas)
        return;
    ZoomableScopePanel::shiftHeld = e->modifiers() & Qt::ShiftModifier;
    if (e->button() == Qt::LeftButton)
        UIEventManager::mouseDown(toCanvas(e->pos()));
    else if (e->button() == Qt::RightButton)
        UIEventManager::rightMouseDown(toCanvas(e->pos()));
    update();
}

void ScopeCanvasView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_canvas)
        return;
    if (e->button() == Qt::LeftButton)
        UIEventManager::mouseUp(toCanvas(e->pos()));
    else if (e->button() == Qt::RightButton)
        UIEventManager::rightMouseUp(toCanvas(e->pos()));
    update();
}

void ScopeCanvasView::setMouseCapture()
{
    grabMouse();
    m_held->start(this);
}

void ScopeCanvasView::releaseMouseCapture()
{
    m_held->stop();
    releaseMouse();
}

void ScopeCanvasView::captureLost()
{
    // The release the capture waits for will not come: the handler holding
    // it gets one where the pointer is, and lets go as it would then (a
    // zoomed scope keeps the pan it was dragged to).
    if (!m_canvas || !UIEventManager::hasCapture())
        return;
    UIEventManager::mouseUp(toCanvas(mapFromGlobal(QCursor::pos())));
    update();
}

void ScopeCanvasView::keyPressEvent(QKeyEvent* e)
{
    if (m_canvas)
        m_canvas->showAbout(false);
    if (m_frame && m_frame->handleKey(e))
        return;
    QOpenGLWidget::keyPressEvent(e);
}

void ScopeCanvasView::postCommand(int id)
{
    if (m_frame)
        QMetaObject::invokeMethod(
            m_frame, [frame = m_frame, id] { frame->onCommand(id); }, Qt::QueuedConnection);
}

void ScopeCanvasView::showCursor(bool show)
{
    m_cursorHidden = !show;
    if (show)
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
}

void ScopeCanvasView::pushCursor(const QCursor& c)
{
    m_cursorStack.push_back(cursor());
    setCursor(c);
}

void ScopeCanvasView::pushPanCursor() { pushCursor(m_panCursor); }
void ScopeCanvasView::pushDragCursor() { pushCursor(m_dragCursor); }

void ScopeCanvasView::popCursor()
{
    if (m_cursorStack.empty()) {
        debugPrint("UIEventManager::popCursor: empty stack!\n");
        return;
    }
    setCursor(m_cursorStack.back());
    m_cursorStack.pop_back();
}

void ScopeCanvasView::saveErrorLog()
{
    if (m_canvas)
        m_canvas->setCursorAutoHide(false);
    QString path = chooseSaveFile ? chooseSaveFile() : QString();
    if (m_canvas)
        m_canvas->setCursorAutoHide(true);
    if (path.isEmpty() || !m_engine)
        return;
    // The dialog's default extension: a new name given without one is a CSV
    // file; an existing file chosen as it is stays that file.
    QFileInfo chosen(path);
    if (chosen.suffix().isEmpty() && !chosen.exists())
        path += QStringLiteral(".csv");
    // The log itself is refused by the save, without a question first.
    QFileInfo target(path);
    QFileInfo log(QString::fromStdString(m_engine->fileLogging().tempPath()));
    if (target.exists() && !target.isDir() && target.canonicalFilePath() != log.canonicalFilePath()) {
        std::string text = target.fileName().toStdString() + " already exists.\nDo you want to replace it?";
        if (messageBox(this, text, "Confirm Save As", BoxButtons::YesNo) != kBoxYes)
            return;
    }
    try {
        m_engine->fileLogging().saveLog(path.toStdString());
    } catch (const boost::filesystem::filesystem_error& e) {
        std::string text = e.what();
        auto at = text.find("boost::filesystem::");
        if (at != std::string::npos)
            text.erase(at, std::strlen("boost::filesystem::"));
        messageBox(this, text, "Error saving error log");
        return;
    }
    // The file is saved, but the user must not take it for the whole story.
    if (std::uint64_t lost = m_engine->fileLogging().lostLines())
        messageBox(this,
                   std::to_string(lost) + (lost == 1 ? " error" : " errors") +
                       " could not be written to the error log and " + (lost == 1 ? "is" : "are") +
                       " missing from the saved file.",
                   "Save Log");
}

void ScopeCanvasView::showProfiles()
{
    if (!m_engine)
        return;
    if (m_canvas)
        m_canvas->setCursorAutoHide(false);
    {
        ProfileDialog dialog(m_canvas.get(), m_engine, window());
        dialog.exec();
    }
    if (m_canvas)
        m_canvas->setCursorAutoHide(true);
}

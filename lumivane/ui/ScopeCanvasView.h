// The OpenGL child that fills the frame window: owns the context and the
// canvas, redraws when the capture side has analysed a new frame (never
// making it wait), turns mouse events into canvas coordinates and offers the
// window services the canvas and panels use.
#pragma once

#include "ScopeCanvas.h"
#include "UIEventManager.h"

#include <QCursor>
#include <QOpenGLWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HeldPressWatch;
class ScopeEngine;
class ScopeFrameWindow;

// Runs a job on the GUI thread for the capture thread and blocks it until the
// job is done, unless the hand-off is aborted (shutdown), which releases every
// waiting sender at once. Used for mode changes only; frames never wait.
class FrameHandoff {
public:
    void send(QObject* context, std::function<void()> job);
    void abort();
    void resume();
    bool aborted() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_aborted = false;
};

class ScopeCanvasView : public QOpenGLWidget, public IFrameWindow {
public:
    ScopeCanvasView(ScopeFrameWindow* frame, ScopeEngine* engine, QWidget* parent);
    ~ScopeCanvasView() override;

    ScopeCanvas* canvas() const { return m_canvas.get(); }
    // Lets go of the engine: no frame waits for this view afterwards. Called
    // after capture has been stopped and before the view goes.
    void detachEngine();

    void saveErrorLog();
    void showProfiles();
    // Chooses the file the error log is saved to (empty: cancelled). Tests
    // replace it.
    std::function<QString()> chooseSaveFile;

    // IFrameWindow
    void* getWindowHandle() override { return this; }
    void postCommand(int id) override;
    void setMouseCapture() override;
    void releaseMouseCapture() override;
    void showCursor(bool show) override;
    void pushWaitCursor() override { pushCursor(QCursor(Qt::WaitCursor)); }
    void pushPanCursor() override;
    void pushDragCursor() override;
    void popCursor() override;
    bool hasPushedCursor() override { return !m_cursorStack.empty(); }

    bool cursorHidden() const { return m_cursorHidden; }
    std::uint32_t framesDrawn() const { return m_framesDrawn; }
    bool glInitialised() const { return static_cast<bool>(m_canvas); }
    // Runs at the start of each redraw of a captured frame (tests make the
    // drawing slow with it).
    std::function<void()> beforeFrameDraw;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Point toCanvas(const QPoint& p) const;
    void captureLost();
    void pushCursor(const QCursor& c);
    void requestFrameDraw();
    void drawFrame();
    void applyVideoSize(int w, int h);

    ScopeFrameWindow* m_frame;
    ScopeEngine* m_engine;
    std::unique_ptr<ScopeCanvas> m_canvas;
    boost::signals2::connection m_frameConnection, m_modeConnection;
    std::vector<QCursor> m_cursorStack;
    QCursor m_panCursor, m_dragCursor;
    bool m_cursorHidden = false;
    // Ends a capture whose release goes elsewhere (a dialog, a pop-up menu,
    // another window).
    HeldPressWatch* m_held;
    FrameHandoff m_handoff;
    bool m_listening = false;
    std::uint32_t m_framesDrawn = 0;
    std::atomic<bool> m_drawQueued{false};
};

// The program's one top-level window: full screen at 1920 x 1200 or 1080 (the
// display switched to that mode where it offers it, else the canvas centred
// on a larger screen) or a fixed 1260 x 598 window, whose area is the canvas
// view. Menu commands and panel buttons arrive here as command ids.
#pragma once

#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <string>

class QScreen;
class ScopeCanvasView;
class ScopeEngine;

class ScopeFrameWindow : public QWidget {
public:
    static constexpr int kWindowedWidth = 1260, kWindowedHeight = 598, kFullScreenWidth = 1920;

    explicit ScopeFrameWindow(ScopeEngine* engine);
    ~ScopeFrameWindow() override;

    bool createFullScreen();
    bool createWindowed();
    void enterFullScreen();
    void enterWindowed();
    void toggleFullScreen();
    void onCommand(int id);
    bool handleKey(class QKeyEvent* e);
    // Runs once the view has its context: the OpenGL check.
    void viewCreated();
    // Stops capture and detaches the view; safe to call twice.
    void shutdown();

    ScopeCanvasView* view() const { return m_view; }
    bool openGLChecked() const { return m_glChecked; }
    bool openGLOk() const { return m_glOk; }

    // Whether a display can show 1920 x height: it offers that mode, or it is
    // at least that large. Tests replace the answer.
    static bool supportsDisplayResolution(QScreen* screen, int height);
    // Switches the display to 1920 x height where it offers the mode; true
    // when it shows it. Otherwise the canvas is centred on the screen, and
    // the log says so.
    static bool changeDisplayResolution(QScreen* screen, int height);
    static std::function<bool(QScreen*, int height)> displayTest;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void placeWindowed();
    void placeFullScreen(int height);
    void fillScreen();
    void layoutView();

    ScopeEngine* m_engine;
    ScopeCanvasView* m_view = nullptr;
    bool m_glChecked = false, m_glOk = false;
    bool m_shutDown = false;
    bool m_stoppedByDeactivation = false;
    int m_fullScreenHeight = 0; // 0 while windowed
    QMetaObject::Connection m_screenConnection;
};

// The fixed texts of the program's boxes.
extern const char* const kInsufficientGraphicsText;  // 216
extern const char* const kInsufficientGraphicsTitle; // 217
extern const char* const kFullScreenUnavailableText; // 238

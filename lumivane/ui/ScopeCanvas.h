// Everything the scope program draws: the panels placed by the window layout,
// the three video textures they sample, the background layer of their static
// parts, the menu bar and menus, and the About box. Listener calls arrive on
// the capture thread and only emit signals; all else runs on the GUI thread.
#pragma once

#include "ErrorAlert.h"
#include "ScopeEngine.h"
#include "PanelHost.h"
#include "UIEventManager.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// Holds the scopes' drawing state and lets a capture engine drive it across threads. The view
// builds the canvas inside its OpenGL context, makes the panels, sets both side scopes, the layout
// and the size, and only then registers the canvas as the engine's listener. From there a captured
// frame travels as a signal to the view, which queues at most one repaint, and that repaint calls
// redraw(). A change of video mode takes the same road, but the capture thread waits until the GUI
// thread has applied the new size.
class ScopePanel;
class BackgroundPanel;
class RGBParadeScope;
class WaveformScope;
class VectorScope;
class HistogramScope;
class ErrorLoggingPanel;
class AudioScope;
class VideoPreviewPanel;

class ScopeCanvas : public IAVInputListener, public IErrorListener, public UIEventHandler, public IMenuBarCanvas,
                    public PanelHost {
public:
    static constexpr float kPanelWidth = 624, kPanelHeight = 500, kPanelGapX = 12, kPanelGapY = 12;

    ScopeCanvas(IFrameWindow* frameWindow, ScopeEngine* engine);
    // Needs the OpenGL context current and no listener call in flight. The view therefore detaches
    // the engine first, which waits for a running call to end, then makes its context current and
    // destroys the canvas.
    ~ScopeCanvas();

    void createPanels();
    void setLayout(int layout);
    void setLeftScope(std::uint32_t type);
    void setRightScope(std::uint32_t type);
    std::uint32_t scopeTypeAt(Point p) const override;
    void setScopeTypeAt(std::uint32_t type, Point p) override;
    // Called from paintGL, after the view has passed on the widget's framebuffer object: a
    // QOpenGLWidget draws into its own framebuffer, not number 0.
    void redraw();
    void resize(float width, float height);
    // Needs the OpenGL context current. A mode change reaches it outside painting, so the view
    // makes the context current around the call.
    void videoSizeChanged(int width, int height);
    void onMenuCommand(int id);
    // The slot runs on the thread that emits the signal, here the capture thread, so it must
    // return quickly and leave drawing to the GUI thread. Keep the connection and disconnect it
    // before whatever the slot refers to goes away.
    boost::signals2::connection connectFrameArrived(const std::function<void(int, int)>& f);
    boost::signals2::connection connectVideoModeChanged(const std::function<void(int, int)>& f);
    bool checkOpenGL(std::string& text);
    static bool checkDriverMultiDraw(const std::string& vendor, const std::string& version);
    void showAbout(bool show) { aboutShown = show; }
    bool aboutVisible() const { return aboutShown; }
    void setShowErrorLogInFullScreen(bool show) override;
    void updateCursorIdle(bool counting);
    void trackMenuBarHover(Point p);

    // IAVInputListener (capture thread).
    void frameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio) override;
    void displayModeChanged(int width, int height) override;
    void inputWentOffline() override {}
    void inputCameOnline() override {}
    void deviceWentOffline() override {}
    void deviceCameOnline() override {}

    // IErrorListener.
    void errorLoggingAlert(const ErrorAlert&) override {}
    void errorLoggingDidStart() override;
    void errorLoggingDidStop() override;
    void errorLoggingDidReset() override;

    // UIEventHandler: the background handler.
    bool mouseDown(Point p) override;
    bool mouseUp(Point) override { return false; }
    bool mouseMoved(Point p) override;
    bool mouseEntered(Point) override { return false; }
    bool mouseExited(Point) override { return false; }
    bool isActive() override { return true; }

    float canvasWidth() const override { return width; }
    // The view flips mouse positions before passing them on, so y counts up from the bottom edge:
    // in a view 598 high, a click 10 below the top arrives as y = 588.
    float canvasHeight() const override { return height; }

    // What panels read.
    int layout() const override { return m_layout; }
    // Only raises an atomic flag and moves no panel itself, which is why the capture thread may
    // cause it too.
    void setLayoutDirty() override { layoutDirty = true; }
    bool isLayoutDirty() const { return layoutDirty; }
    ScopeEngine* engine() const { return m_engine; }
    // Commands posted through this window are queued, so they run after the current event handler
    // has returned.
    IFrameWindow* frameWindow() const { return m_frameWindow; }
    std::uint32_t rgbTexture() const override { return m_rgbTexture; }
    std::uint32_t lumaTexture() const override { return m_lumaTexture; }
    std::uint32_t chromaTexture() const override { return m_chromaTexture; }
    bool useMultiDraw() const override { return m_useMultiDraw; }
    float drawingRate() const override;

    // Panels and menus (tests and the view).
    ScopePanel* panelForType(std::uint32_t type) const;
    BackgroundPanel* backgroundPanel() const { return m_background.get(); }
    HistogramScope* histogramPanel() const { return m_histogram.get(); }
    ErrorLoggingPanel* errorLogPanel() const { return m_errorLog.get(); }
    AudioScope* audioPanel() const { return m_audio.get(); }
    VideoPreviewPanel* previewPanel() const { return m_preview.get(); }
    UIMenuBar* menuBar() const { return m_menuBar.get(); }
    UIMenuItem* menuItem(int commandId) const;
    std::uint32_t leftType() const { return m_leftType; }
    std::uint32_t rightType() const { return m_rightType; }
    ScopePanel* leftPanel() const { return m_leftPanel; }
    ScopePanel* rightPanel() const { return m_rightPanel; }
    bool cursorShown() const { return m_cursorShown; }
    int idleCount() const { return m_idleCount; }
    bool cursorAutoHide() const { return m_cursorAutoHide; }
    // The view turns this off before opening the save and profiles dialogs and on again once they
    // close, whatever the setting was before.
    void setCursorAutoHide(bool on);
    bool loggingRunning() const { return m_loggingRunning; }
    bool logHasEntries() const { return m_logHasEntries; }
    bool showErrorLogInFullScreen() const { return m_showErrorLogInFullScreen; }
    std::uint32_t redrawCount() const { return m_redraws; }

    // Benchmarks: with measuring on, each redraw waits for OpenGL to finish
    // the uploads and the drawing, and their times add up here.
    struct DrawTimes {
        // Totals, not averages: 4 redraws with drawNs at 8,000,000 mean 2 ms of drawing each.
        // After a reset redraws is 0, so check it before dividing.
        std::uint64_t redraws = 0, uploadNs = 0, drawNs = 0;
    };
    // Switching does not clear the totals; call resetDrawTimes() before a new run. Waiting for
    // OpenGL stalls the pipeline, so this stays off in normal use.
    void setMeasureStages(bool on) { m_measure = on; }
    DrawTimes drawTimes() const { return m_drawTimes; }
    void resetDrawTimes() { m_drawTimes = {}; }

    boost::signals2::signal<void(int, int)> frameArrivedSignal;
    boost::signals2::signal<void(int, int)> videoModeChangedSignal;
    boost::signals2::signal<void(bool, bool)> loggingStateSignal;

private:
    void buildMenus();
    void placeFullScreen(float bottom);
    void measureFrameInterval();
    void uploadTextures();
    void createFramebuffer();
    void renderBackgroundLayer();
    void drawBackgroundLayer();
    void drawAboutBox();
    void deleteVideoTextures();
    void checkSubmenu(int firstId, std::uint32_t type);
    void setSideScope(int side, std::uint32_t type); // 0 left, 1 right
    std::vector<ScopePanel*> layoutPanels() const;
    std::vector<ScopePanel*> scopePanels() const;

    // Borrowed: the view owns the canvas and passes itself here.
    IFrameWindow* m_frameWindow;
    ScopeEngine* m_engine;
    // Two panels and the gap between them give the starting width, 624 + 12 + 624 = 1260. The view
    // replaces both values through resize() during set-up.
    float width = 1260, height = 598;
    bool drawing = false;
    int m_layout = kLayoutWindowed;
    int m_idleCount = 0;
    bool m_cursorShown = true;
    bool m_cursorAutoHide = true;
    std::int64_t m_previousCounter = -1;
    std::deque<float> m_intervals;
    float m_intervalSum = 0;
    std::mutex drawLock;
    // 0 is never the name of a real texture or buffer in OpenGL, so it stands for "not made yet".
    std::uint32_t m_rgbTexture = 0, m_rgbBuffer = 0, m_lumaTexture = 0, m_lumaBuffer = 0, m_chromaTexture = 0,
                  m_chromaBuffer = 0;
    int m_textureWidth = 0, m_textureHeight = 0;
    bool aboutShown = false;
    std::uint32_t m_aboutTexture = 0;
    Rect m_aboutRect;
    // These panel types are only declared in this header, so the canvas's constructor and
    // destructor must be defined where the full types are known.
    std::unique_ptr<BackgroundPanel> m_background;
    std::unique_ptr<RGBParadeScope> m_parade;
    std::unique_ptr<WaveformScope> m_waveform;
    std::unique_ptr<VectorScope> m_vector;
    std::unique_ptr<HistogramScope> m_histogram;
    std::unique_ptr<ErrorLoggingPanel> m_errorLog;
    std::unique_ptr<AudioScope> m_audio;
    std::unique_ptr<VideoPreviewPanel> m_preview;
    std::uint32_t m_framebuffer = 0, m_framebufferTexture = 0;
    std::atomic<bool> layoutDirty{true}; // also set by alerts on the capture thread
    std::unique_ptr<UIMenuBar> m_menuBar;
    std::vector<std::unique_ptr<UIMenu>> m_menus;
    bool m_loggingRunning = false, m_logHasEntries = false;
    std::uint32_t m_leftType = 0, m_rightType = 0;
    ScopePanel* m_leftPanel = nullptr;
    ScopePanel* m_rightPanel = nullptr;
    bool m_showErrorLogInFullScreen = false;
    bool m_useMultiDraw = true;
    bool m_errorListenerAdded = false;
    std::uint32_t m_redraws = 0;
    bool m_measure = false;
    DrawTimes m_drawTimes;
};

// The whole program under an X server with Mesa: start-up on the simulated
// card, the OpenGL check, traces that follow the moving pattern, and shutdown
// while frames are in flight. Skips when no OpenGL context can be made.
// With LUMIVANE_SCREENSHOT_DIR set, it also saves a picture of each scope.
#include "ui_helpers.h"

#include "ScopeCanvas.h"
#include "LumivaneApp.h"
#include "ScopeCanvasView.h"
#include "ScopeFrameWindow.h"
#include "ScopePanel.h"

#include "portavio/sim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace sim = portavio::sim;

namespace {

bool waitFor(const std::function<bool()>& done, int milliseconds = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Ends the process if a run never returns: a deadlock fails loudly instead
// of hanging the suite.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
                  std::fprintf(stderr, "Lumivane did not shut down within %d s\n", seconds);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

class Program : public lvtest::UiSandbox {
protected:
    void SetUp() override
    {
        UiSandbox::SetUp();
        if (!openGLAvailable())
            GTEST_SKIP() << "no OpenGL context can be made here (run under xvfb-run with Mesa)";
        gFrameWindow = nullptr;
        sim::install();
        sim::reset();
        card = sim::plugCard({});
        LayoutSettings.WindowLayout = kLayoutWindowed;
        saveLayoutSettings();
    }
    void TearDown() override
    {
        sim::reset();
        UiSandbox::TearDown();
    }
    // Runs the program; `body` runs inside its event loop, then the window
    // closes. Returns the exit code.
    int run(std::uint32_t mode, const std::function<void(ScopeFrameWindow&)>& body)
    {
        Watchdog watchdog(300);
        return runLumivane([&](ScopeFrameWindow& w) {
            sim::changeSignal(card, mode);
            QTimer::singleShot(0, &w, [&w, body] {
                body(w);
                w.close();
            });
        });
    }

    sim::DeviceId card = -1;
};

// Pixels of a canvas rectangle (canvas coordinates, origin bottom-left).
QImage region(const QImage& grab, const Rect& r)
{
    return grab.copy(int(r.x), grab.height() - int(r.y + r.height), int(r.width), int(r.height));
}

int count(const QImage& img, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += test(img.pixel(x, y));
    return n;
}

Rect plotRect(ScopePanel* p) { return {p->rect.x + p->plotArea.x, p->rect.y + p->plotArea.y, p->plotArea.width, p->plotArea.height}; }

TEST_F(Program, StartsWindowedOnTheCardAndDrawsTheMovingPattern)
{
    const char* shots = std::getenv("LUMIVANE_SCREENSHOT_DIR");
    int code = run(qmxModeHD1080p25, [&](ScopeFrameWindow& w) {
        ScopeCanvasView* view = w.view();
        ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 3; }));
        EXPECT_TRUE(w.openGLChecked());
        EXPECT_TRUE(w.openGLOk());
        EXPECT_TRUE(boxes.empty());
        ScopeCanvas* canvas = view->canvas();
        EXPECT_EQ(canvas->layout(), kLayoutWindowed);
        EXPECT_EQ(canvas->leftType(), std::uint32_t(kScopeWaveform));
        EXPECT_EQ(canvas->rightType(), std::uint32_t(kScopeVideo));
        EXPECT_EQ(w.width(), ScopeFrameWindow::kWindowedWidth);
        EXPECT_EQ(w.height(), ScopeFrameWindow::kWindowedHeight);

        QImage first = view->grabFramebuffer();
        std::uint32_t drawn = view->framesDrawn();
        ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= drawn + 3; }));
        QImage later = view->grabFramebuffer();
        if (shots)
            first.save(QString::fromLocal8Bit(shots) + "/windowed.png");

        // The preview shows the bars: saturated red, green and blue areas.
        QImage picture = region(first, plotRect(canvas->rightPanel()));
        auto has = [&](int r, int g, int b) {
            return count(picture, [&](QRgb p) {
                       return std::abs(qRed(p) - r) < 40 && std::abs(qGreen(p) - g) < 40 && std::abs(qBlue(p) - b) < 40;
                   }) > 2000;
        };
        EXPECT_TRUE(has(191, 0, 0));
        EXPECT_TRUE(has(0, 191, 0));
        EXPECT_TRUE(has(0, 0, 191));
        // The pattern moves: the picture differs between frames.
        QImage pictureLater = region(later, plotRect(canvas->rightPanel()));
        EXPECT_NE(picture, pictureLater);
        // The waveform has a bright trace (the graticule is amber and dim).
        QImage trace = region(first, plotRect(canvas->leftPanel()));
        EXPECT_GT(count(trace, [](QRgb p) { return qGreen(p) > 120 && qBlue(p) > 60; }), 1000);

        if (shots) {
            const char* names[] = {"", "parade", "waveform", "vector", "histogram", "audio", "video", "errorlog"};
            for (std::uint32_t t = 1; t <= 7; ++t) {
                if (t == 7) {
                    // Something for the list: logging through a short loss of signal.
                    w.onCommand(kCmdStartLogging);
                    sim::setSignalPresent(card, false);
                    drawn = view->framesDrawn();
                    waitFor([&] { return view->framesDrawn() >= drawn + 3; });
                    sim::setSignalPresent(card, true);
                    drawn = view->framesDrawn();
                    waitFor([&] { return view->framesDrawn() >= drawn + 3; });
                    w.onCommand(kCmdStopLogging);
                }
                w.onCommand(t == 7 ? kCmdLeftErrorLog : kCmdLeftParade + int(t) - 1);
                drawn = view->framesDrawn();
                waitFor([&] { return view->framesDrawn() >= drawn + 2; });
                view->grabFramebuffer().save(QString::fromLocal8Bit(shots) + "/scope-" + names[t] + ".png");
            }
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(sim::cardStats(card).streaming);
    // The settings were saved at exit.
    resetLayoutSettings();
    loadLayoutSettings();
    EXPECT_EQ(LayoutSettings.WindowLayout, 3u);
    EXPECT_EQ(LayoutSettings.LastVideoInputMode, std::uint32_t(qmxModeHD1080p25));
}

TEST_F(Program, QuitsWhileTheCardRunsAtFullRate)
{
    // Each way out, while the capture thread waits for the window to draw.
    std::function<void(ScopeFrameWindow&)> exits[] = {
        [](ScopeFrameWindow& w) { w.close(); },
        [](ScopeFrameWindow& w) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
            QApplication::sendEvent(w.view(), &key);
        },
        [](ScopeFrameWindow& w) { w.onCommand(kCmdExit); },
    };
    for (auto& exit : exits) {
        std::uint64_t before = 0;
        int code = run(qmxModeHD1080p50, [&](ScopeFrameWindow& w) {
            ASSERT_TRUE(waitFor([&] { return w.view()->framesDrawn() >= 2; }));
            before = sim::cardStats(card).framesDelivered;
            exit(w);
        });
        EXPECT_EQ(code, 0);
        EXPECT_GT(before, 0u);
        EXPECT_FALSE(sim::cardStats(card).streaming);
        sim::waitIdle();
    }
}

} // namespace

namespace {

TEST_F(Program, WithoutFullScreenModesStartsWindowedAfterOneBox)
{
    LayoutSettings.WindowLayout = kLayoutFullScreen1200;
    saveLayoutSettings();
    ScopeFrameWindow::displayTest = [](QScreen*, int) { return false; };
    int code = run(qmxModeHD1080p25, [&](ScopeFrameWindow& w) {
        ASSERT_TRUE(waitFor([&] { return w.view()->framesDrawn() >= 1; }));
        EXPECT_EQ(w.view()->canvas()->layout(), kLayoutWindowed);
        EXPECT_EQ(w.width(), ScopeFrameWindow::kWindowedWidth);
    });
    ScopeFrameWindow::displayTest = nullptr;
    EXPECT_EQ(code, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Lumivane fullscreen display not available");
    resetLayoutSettings();
    loadLayoutSettings();
    EXPECT_EQ(LayoutSettings.WindowLayout, 3u);
}

} // namespace

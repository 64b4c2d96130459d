// The whole program under an X server with Mesa: start-up on the simulated
// card, the OpenGL check, traces that follow the moving pattern, and shutdown
// while frames are in flight. Skips when no OpenGL context can be made.
// With LUMIVANE_SCREENSHOT_DIR set, it also saves a picture of each scope.
#include "ui_helpers.h"

#include "HeldPressTesting.h"

#include "ScopeCanvas.h"
#include "LumivaneApp.h"
#include "ScopeCanvasView.h"
#include "ScopeFrameWindow.h"
#include "ScopePanel.h"

#include "portavio/sim.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace sim = portavio::sim;

namespace {

// However long it takes: only the test watchdog ends a wait that hangs (and
// so a run that never returns).
bool waitFor(const std::function<bool()>& done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return true;
}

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

// A v210 frame of the test's own with an RP188 timecode, given to the
// engine in the place of a card frame.
class InjectedFrame final : public IPortavioVideoInputFrame {
public:
    InjectedFrame(const lvtest::V210Frame& f, std::uint32_t bcd) : m_frame(f), m_bcd(bcd) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG n = --m_refs;
        if (!n)
            delete this;
        return n;
    }
    std::int32_t GetWidth() override { return m_frame.width; }
    std::int32_t GetHeight() override { return m_frame.height; }
    std::int32_t GetRowBytes() override { return m_frame.rowBytes; }
    std::uint32_t GetPixelFormat() override { return qmxFormat10BitYUV; }
    std::uint32_t GetFlags() override { return 0; }
    HRESULT GetBytes(void** b) override
    {
        *b = m_frame.bytes.data();
        return S_OK;
    }
    HRESULT GetTimecode(std::uint32_t format, IPortavioTimecode** tc) override
    {
        *tc = nullptr;
        if (format != qmxTimecodeRP188Any)
            return E_FAIL;
        *tc = new Timecode(m_bcd);
        return S_OK;
    }
    HRESULT GetAncillaryData(IPortavioVideoFrameAncillary**) override { return E_NOTIMPL; }
    HRESULT GetStreamTime(std::int64_t* t, std::int64_t* d, std::int64_t) override
    {
        *t = 0;
        *d = 1;
        return S_OK;
    }
    HRESULT GetHardwareReferenceTimestamp(std::int64_t, std::int64_t*, std::int64_t*) override { return E_NOTIMPL; }

private:
    class Timecode final : public IPortavioTimecode {
    public:
        explicit Timecode(std::uint32_t bcd) : m_bcd(bcd) {}
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override
        {
            ULONG n = --m_refs;
            if (!n)
                delete this;
            return n;
        }
        std::uint32_t GetBCD() override { return m_bcd; }
        HRESULT GetComponents(std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*) override { return E_NOTIMPL; }
        HRESULT GetString(BSTR*) override { return E_NOTIMPL; }
        std::uint32_t GetFlags() override { return 0; }
        HRESULT GetTimecodeUserBits(std::uint32_t*) override { return E_NOTIMPL; }

    private:
        std::atomic<ULONG> m_refs{1};
        std::uint32_t m_bcd;
    };
    ~InjectedFrame() = default;
    std::atomic<ULONG> m_refs{1};
    lvtest::V210Frame m_frame;
    std::uint32_t m_bcd;
};

// Drawing far slower than the card: each redraw lasts ten frame periods of
// the card (200 ms at 50 fps), counted on the card's manual clock. The
// capture side analyses every frame meanwhile, so a gamut error in a single
// frame is logged with that frame's timecode. Were the capture thread to wait
// for the drawing, the redraw would wait for frames that never come.
TEST_F(Program, EveryFrameIsAnalysedWhileTheDrawingIsSlow)
{
    sim::setClockMode(sim::ClockMode::Manual);
    LayoutSettings.LastVideoInputMode = qmxModeHD720p50;
    saveLayoutSettings();
    const int kFrames = 40, kErrorFrame = 20; // frame 20 of 50p carries 10:00:00:10
    std::mutex m;
    std::condition_variable cv;
    int stepped = 0;
    bool finished = false;
    std::uint64_t analysed = 0, flushed = 0, drawn = 0;
    std::vector<std::string> lines;
    int code = run(qmxModeHD720p50, [&](ScopeFrameWindow& w) {
        ScopeCanvasView* view = w.view();
        ScopeEngine* engine = view->canvas()->engine();
        ErrorProfile profile = ErrorProfile::makeBuiltIn();
        profile.rgb.minimumDuration = 0; // one frame is enough
        engine->errorLogger().setProfile(profile);
        engine->errorLogger().start();
        view->beforeFrameDraw = [&] {
            std::unique_lock<std::mutex> lock(m);
            const int until = stepped + 10;
            // Were the card unable to move on while this redraw runs, the
            // test would hang here until the test watchdog ends it.
            cv.wait(lock, [&] { return stepped >= until || finished; });
        };
        std::thread feeder([&] {
            lvtest::V210Frame red(1280, 720);
            red.fillFlat(700, 512, 960); // red far above 100 %
            for (int n = 0; n < kFrames; ++n) {
                if (n == kErrorFrame) {
                    // The card's frame is lost on the way in; ours takes its place.
                    sim::skipFrames(card, 1);
                    sim::advanceFrames(card, 1);
                    sim::waitIdle();
                    auto f = com::Ref<IPortavioVideoInputFrame>::adopt(new InjectedFrame(red, 0x10000010));
                    engine->VideoInputFrameArrived(f.get(), nullptr);
                } else {
                    sim::advanceFrames(card, 1);
                    sim::waitIdle();
                }
                std::lock_guard<std::mutex> lock(m);
                ++stepped;
                cv.notify_all();
            }
            std::lock_guard<std::mutex> lock(m);
            finished = true;
            cv.notify_all();
        });
        waitFor([&] {
            std::lock_guard<std::mutex> lock(m);
            return finished;
        });
        feeder.join();
        engine->errorLogger().stop();
        view->beforeFrameDraw = nullptr;
        analysed = engine->framesAnalysed();
        flushed = engine->flushedFrames();
        drawn = view->framesDrawn();
        lines = lvtest::fileLines(engine->fileLogging().tempPath());
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(analysed, std::uint64_t(kFrames));
    EXPECT_EQ(flushed, 0u);
    EXPECT_LT(drawn, analysed); // drawing skipped frames, analysis none
    int redOver = 0;
    for (const auto& line : lines)
        if (line.find("Red Over") != std::string::npos) {
            ++redOver;
            // Start and end timecodes: the one frame's.
            EXPECT_NE(line.find(", 10:00:00:10, "), std::string::npos) << line;
        }
    std::string log;
    for (const auto& line : lines)
        log += line + "\n";
    EXPECT_EQ(redOver, 1) << log;
}

// A zoomed scope dragged to pan, whose release a modal dialog, a pop-up menu
// or another window takes, stops panning where the picture stands as the
// interruption comes: the bare pointer moving over the scope afterwards pans
// nothing, and no press is needed to get the mouse back.
TEST_F(Program, APanWhoseReleaseIsTakenElsewhereEndsWhereThePictureStands)
{
    int code = run(qmxModeHD1080p25, [&](ScopeFrameWindow& w) {
        ScopeCanvasView* view = w.view();
        ASSERT_TRUE(waitFor([&] { return view->framesDrawn() >= 1; }));
        auto* scope = dynamic_cast<ZoomableScopePanel*>(view->canvas()->leftPanel());
        ASSERT_TRUE(scope) << "the waveform is not on the left";
        scope->toggleZoom();
        // Canvas points (origin bottom-left) as points of the view.
        auto at = [view](Point p) { return QPoint(int(p.x), view->height() - int(p.y)); };
        const QPoint from = at(centre(plotRect(scope)));
        // Left and down: inside the waveform's pan limits.
        const QPoint to = from + QPoint(-40, 30);
        for (const sdtest::Interruption& interruption : sdtest::heldPressInterruptions()) {
            SCOPED_TRACE(interruption.name);
            sdtest::systemMouse(view, QEvent::MouseButtonPress, from);
            ASSERT_TRUE(scope->dragging);
            sdtest::systemMouse(view, QEvent::MouseMove, to);
            const Point stands = scope->panOffsetTotal();
            ASSERT_NE(stands.x, scope->pan.x) << "the drag did not pan";
            {
                const std::shared_ptr<QWidget> shown = interruption.open(view);
                EXPECT_FALSE(scope->dragging) << "still panning while it is shown";
                interruption.release(shown.get(), view, to);
            }
            EXPECT_FALSE(scope->dragging);
            EXPECT_FALSE(UIEventManager::hasCapture());
            EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the view keeps the mouse";
            for (const QPoint& p : {to + QPoint(-60, 40), from, to + QPoint(30, -30)})
                sdtest::systemMouse(view, QEvent::MouseMove, p);
            EXPECT_EQ(scope->panOffsetTotal().x, stands.x) << "the bare pointer pans";
            EXPECT_EQ(scope->panOffsetTotal().y, stands.y) << "the bare pointer pans";
        }
    });
    EXPECT_EQ(code, 0);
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

// An active profile whose file no longer loads is told once the program's
// window is up, over it, with the profile error logging uses instead.
TEST_F(Program, AnActiveProfileThatDoesNotLoadIsToldOverTheShownWindow)
{
    boost::filesystem::create_directories(profileDir());
    lvtest::writeFile(profileDir() + "/Studio.ini", "[RGB]\nenabled = maybe\n");
    LayoutSettings.ActiveProfileName = "Studio";
    saveLayoutSettings();
    int code = run(qmxModeHD1080p25,
                   [&](ScopeFrameWindow& w) { ASSERT_TRUE(waitFor([&] { return w.view()->framesDrawn() >= 3; })); });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Loading Profiles");
    EXPECT_EQ(boxes[0].text, "Profile Studio could not be loaded: the value of option 'RGB.enabled' is invalid\n"
                             "Error logging uses the built-in profile EBU-R103.");
    EXPECT_TRUE(boxes[0].ownerShown);
    EXPECT_EQ(lvtest::readFile(profileDir() + "/Studio.ini"), "[RGB]\nenabled = maybe\n");
}

} // namespace

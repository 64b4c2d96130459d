// The canvas and its panels without OpenGL: layouts, scope choice, cursor
// hiding, zoom and pan, and the error panel's list and buttons.
#include "ui_helpers.h"

#include "AudioScope.h"
#include "ScopeCanvas.h"
#include "ScopePanel.h"
#include "VectorScope.h"
#include "VideoPreviewPanel.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <thread>

namespace {

class Canvas : public lvtest::CanvasSandbox {
protected:
    void TearDown() override
    {
        ScopePanel::popupMenu = savedPopup;
        CanvasSandbox::TearDown();
    }
    Rect rectOf(std::uint32_t type) { return canvas->panelForType(type)->getRect(); }
    std::vector<std::uint32_t> shownTypes()
    {
        std::vector<std::uint32_t> types;
        for (std::uint32_t t = 1; t <= 7; ++t)
            if (canvas->panelForType(t)->shown())
                types.push_back(t);
        return types;
    }
    void press(UIButton* b) { UIEventManager::mouseDown(centre(b->rect())); UIEventManager::mouseUp(centre(b->rect())); }

    decltype(ScopePanel::popupMenu) savedPopup = ScopePanel::popupMenu;
};

TEST_F(Canvas, LayoutsPlaceThePanels)
{
    struct Case {
        int layout;
        float bottom;
    } cases[] = {{kLayoutFullScreen1200, 42}, {kLayoutFullScreen1080, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        canvas->setLayout(c.layout);
        EXPECT_EQ(LayoutSettings.WindowLayout, std::uint32_t(c.layout));
        auto at = [&](std::uint32_t t, float x, float y) {
            Rect r = rectOf(t);
            EXPECT_FLOAT_EQ(r.x, x) << t;
            EXPECT_FLOAT_EQ(r.y, y) << t;
            EXPECT_FLOAT_EQ(r.width, 624);
            EXPECT_FLOAT_EQ(r.height, 500);
        };
        at(kScopeHistogram, 12, c.bottom);
        at(kScopeErrorLog, 12, c.bottom);
        at(kScopeAudio, 648, c.bottom);
        at(kScopeVideo, 1284, c.bottom);
        at(kScopeParade, 12, c.bottom + 512);
        at(kScopeWaveform, 648, c.bottom + 512);
        at(kScopeVector, 1284, c.bottom + 512);
        // The error log takes the histogram's cell by default.
        EXPECT_EQ(shownTypes(), (std::vector<std::uint32_t>{1, 2, 3, 5, 6, 7}));
        EXPECT_FALSE(canvas->menuItem(kCmdLeftView)->enabled);
        EXPECT_TRUE(canvas->menuItem(kCmdFullScreen)->hasCheckMark);
        EXPECT_FALSE(canvas->menuBar()->visible);
        EXPECT_TRUE(canvas->errorLogPanel()->button(5)->selected);
    }
    // The cell's buttons switch it between error log and histogram.
    press(canvas->errorLogPanel()->button(5));
    EXPECT_EQ(shownTypes(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(LayoutSettings.ShowErrorLoggingInFullscreen);
    press(canvas->histogramPanel()->button(5));
    EXPECT_EQ(shownTypes(), (std::vector<std::uint32_t>{1, 2, 3, 5, 6, 7}));

    canvas->setLayout(kLayoutWindowed);
    EXPECT_EQ(shownTypes(), (std::vector<std::uint32_t>{kScopeWaveform, kScopeVideo}));
    EXPECT_FLOAT_EQ(rectOf(kScopeWaveform).x, 0);
    EXPECT_FLOAT_EQ(rectOf(kScopeVideo).x, 636);
    EXPECT_FLOAT_EQ(rectOf(kScopeVideo).y, 0);
    EXPECT_TRUE(canvas->menuItem(kCmdLeftView)->enabled);
    EXPECT_FALSE(canvas->menuItem(kCmdFullScreen)->hasCheckMark);
    EXPECT_TRUE(canvas->menuBar()->visible);
    // In the windowed layout the cell buttons are unselected and inert.
    canvas->setLeftScope(kScopeHistogram);
    EXPECT_FALSE(canvas->histogramPanel()->button(5)->selected);
    press(canvas->histogramPanel()->button(5));
    EXPECT_EQ(shownTypes(), (std::vector<std::uint32_t>{kScopeHistogram, kScopeVideo}));
}

TEST_F(Canvas, ChoosingTheOtherSidesTypeSwapsTheSides)
{
    canvas->setLeftScope(kScopeVideo);
    EXPECT_EQ(canvas->leftType(), std::uint32_t(kScopeVideo));
    EXPECT_EQ(canvas->rightType(), std::uint32_t(kScopeWaveform));
    EXPECT_FLOAT_EQ(rectOf(kScopeWaveform).x, 636);
    EXPECT_FLOAT_EQ(rectOf(kScopeVideo).x, 0);
    EXPECT_EQ(LayoutSettings.LeftScopeType, std::uint32_t(kScopeVideo));
    EXPECT_EQ(LayoutSettings.RightScopeType, std::uint32_t(kScopeWaveform));
    EXPECT_TRUE(canvas->menuItem(kCmdLeftVideo)->hasCheckMark);
    EXPECT_FALSE(canvas->menuItem(kCmdLeftWaveform)->hasCheckMark);
    EXPECT_TRUE(canvas->menuItem(kCmdRightWaveform)->hasCheckMark);

    canvas->setRightScope(kScopeErrorLog);
    EXPECT_TRUE(canvas->menuItem(kCmdRightErrorLog)->hasCheckMark);
    EXPECT_EQ(shownTypes(), (std::vector<std::uint32_t>{kScopeVideo, kScopeErrorLog}));

    // The right-click menu chooses the kind of the panel under the pointer,
    // in the windowed layout only.
    int asked = 0;
    ScopePanel::popupMenu = [&](const std::vector<std::string>& captions, int checked) {
        ++asked;
        EXPECT_EQ(captions.size(), 7u);
        EXPECT_EQ(checked, 6); // "Vi&deo"
        return 0;              // "&Parade"
    };
    Point inLeft{300, 300};
    UIEventManager::rightMouseUp(inLeft);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(canvas->leftType(), std::uint32_t(kScopeParade));
    canvas->setLayout(kLayoutFullScreen1080);
    EXPECT_FALSE(canvas->panelForType(kScopeParade)->showScopeMenu({300, 700}));
    EXPECT_EQ(asked, 1);
}

TEST_F(Canvas, CursorHidesAfter125CountedFullScreenRedraws)
{
    canvas->setLayout(kLayoutFullScreen1200);
    canvas->resize(1920, 1200);
    for (int i = 0; i < 125; ++i)
        canvas->redraw();
    EXPECT_TRUE(frame.cursorCalls.empty());
    canvas->redraw();
    EXPECT_EQ(frame.cursorCalls, std::vector<bool>{false});
    EXPECT_FALSE(canvas->cursorShown());
    UIEventManager::mouseMoved({500, 500});
    EXPECT_EQ(frame.cursorCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(canvas->idleCount(), 0);

    // Redraws while a menu is open are not counted.
    frame.cursorCalls.clear();
    UIEventManager::mouseMoved({500, 1190}); // engages the bar
    click(centre(canvas->menuBar()->topMenu->items[1]->rect));
    ASSERT_EQ(canvas->menuBar()->topMenu->openIndex, 1);
    for (int i = 0; i < 200; ++i)
        canvas->redraw();
    EXPECT_TRUE(frame.cursorCalls.empty());

    // Never in the windowed layout.
    canvas->setLayout(kLayoutWindowed);
    for (int i = 0; i < 300; ++i)
        canvas->redraw();
    EXPECT_TRUE(frame.cursorCalls.empty());
}

TEST_F(Canvas, ZoomedPanelsPanWithinTheirLimits)
{
    auto* preview = static_cast<VideoPreviewPanel*>(canvas->panelForType(kScopeVideo));
    preview->setVideoSize(1920, 1080);
    Point inside = centre({preview->rect.x + preview->plotArea.x, preview->rect.y + preview->plotArea.y,
                           preview->plotArea.width, preview->plotArea.height});
    click(inside); // not zoomed: no capture
    EXPECT_EQ(frame.captures, 0);
    press(preview->button(5)); // Zoom+
    ASSERT_TRUE(preview->zoomed);
    EXPECT_FLOAT_EQ(preview->panLimits.xMax, 960);
    UIEventManager::mouseDown(inside);
    EXPECT_EQ(frame.captures, 1);
    UIEventManager::mouseMoved({inside.x + 5000, inside.y - 100});
    EXPECT_FLOAT_EQ(preview->drag.x, 960);
    EXPECT_FLOAT_EQ(preview->drag.y, -100);
    UIEventManager::mouseUp({inside.x + 5000, inside.y - 100});
    EXPECT_FLOAT_EQ(preview->pan.x, 960);
    EXPECT_EQ(frame.releases, 1);
    // Dragging on continues from the new offset, still limited.
    UIEventManager::mouseDown(inside);
    UIEventManager::mouseMoved({inside.x + 10, inside.y});
    EXPECT_FLOAT_EQ(preview->drag.x, 0);
    UIEventManager::mouseMoved({inside.x - 3000, inside.y});
    EXPECT_FLOAT_EQ(preview->drag.x, -1920);
    UIEventManager::mouseUp(inside);
    EXPECT_FLOAT_EQ(preview->pan.x, -960);
    // Shift at the press returns the picture to the middle.
    ZoomableScopePanel::shiftHeld = true;
    UIEventManager::mouseDown(inside);
    ZoomableScopePanel::shiftHeld = false;
    EXPECT_FLOAT_EQ(preview->pan.x, 0);
    UIEventManager::mouseUp(inside);
}

TEST_F(Canvas, PanelsTakeTheVideoSize)
{
    canvas->videoSizeChanged(1920, 1080);
    auto* histogram = canvas->histogramPanel();
    EXPECT_FLOAT_EQ(histogram->dataRange.yMax, 32400);
    auto* vector = static_cast<VectorScope*>(canvas->panelForType(kScopeVector));
    EXPECT_FALSE(vector->standardDefinition());
    EXPECT_FLOAT_EQ(vector->plotArea.x, 107);
    EXPECT_FLOAT_EQ(vector->plotArea.width, 410);
    canvas->videoSizeChanged(720, 486);
    EXPECT_TRUE(vector->standardDefinition());
    // "Color", "Blank1" and "Blank2" never react.
    for (int i = 2; i <= 4; ++i)
        vector->button(i)->clicked();
    EXPECT_FALSE(vector->button(2)->selected);
    EXPECT_EQ(AudioScope::peakLevel(0), -48.0f);
    EXPECT_NEAR(AudioScope::peakLevel(8231), -12.0f, 0.01f);
    EXPECT_NEAR(AudioScope::vuLevel(3277), 0.0f, 0.01f);
    EXPECT_EQ(AudioScope::vuLevel(32767), 3.0f);
    EXPECT_EQ(AudioScope::vuLevel(0), -21.0f);
}

TEST_F(Canvas, MultiDrawIsAvoidedOnlyOnNewerAtiDrivers)
{
    EXPECT_TRUE(ScopeCanvas::checkDriverMultiDraw("Mesa/X.org", "4.5 (Compatibility Profile) Mesa 22.3.6"));
    EXPECT_TRUE(ScopeCanvas::checkDriverMultiDraw("ATI Technologies Inc.", "2.1.8543"));
    EXPECT_TRUE(ScopeCanvas::checkDriverMultiDraw("ATI Technologies Inc.", "3.1.9000"));
    EXPECT_TRUE(ScopeCanvas::checkDriverMultiDraw("ATI Technologies Inc.", "3.2.9551"));
    EXPECT_FALSE(ScopeCanvas::checkDriverMultiDraw("ATI Technologies Inc.", "3.2.9552"));
    EXPECT_FALSE(ScopeCanvas::checkDriverMultiDraw("ATI Technologies Inc.", "4.0.1"));
}

ErrorAlert alert(std::uint32_t id, std::uint32_t ended = 0)
{
    ErrorAlert a;
    a.id = id;
    a.ended = ended;
    a.mErrorType = kLumaOver;
    a.startTime = boost::posix_time::time_from_string("2024-05-06 14:03:07.000");
    return a;
}

TEST_F(Canvas, ErrorPanelKeepsTheLatest22RowsAndReplacesEndedOnes)
{
    ErrorLoggingPanel& panel = *canvas->errorLogPanel();
    for (std::uint32_t id = 1; id <= 22; ++id)
        panel.errorLoggingAlert(alert(id));
    auto ended = alert(5, 1);
    ended.duration = 0.4;
    panel.errorLoggingAlert(ended);
    auto rows = panel.alerts();
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[4].id, 5u);
    EXPECT_EQ(rows[4].ended, 1u);
    panel.errorLoggingAlert(alert(23));
    rows = panel.alerts();
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows.front().id, 2u);
    EXPECT_EQ(rows.back().id, 23u);
    panel.errorLoggingDidReset();
    EXPECT_TRUE(panel.alerts().empty());
}

TEST_F(Canvas, ErrorPanelButtonsPostTheLoggingCommands)
{
    canvas->setRightScope(kScopeErrorLog);
    ErrorLoggingPanel& panel = *canvas->errorLogPanel();
    EXPECT_TRUE(panel.button(0)->selected);
    press(panel.button(0));
    press(panel.button(2)); // Clear: nothing to clear
    press(panel.button(3)); // Save: nothing to save
    EXPECT_EQ(frame.posted, std::vector<int>{kCmdStartLogging});

    engine->errorLogger().start();
    EXPECT_FALSE(panel.button(0)->selected);
    press(panel.button(0));
    press(panel.button(2)); // still nothing while logging runs
    EXPECT_EQ(frame.posted, (std::vector<int>{kCmdStartLogging, kCmdStopLogging}));

    // An error logged: after stopping, Clear and Save post their commands.
    const std::uint32_t mode = 0x48703235; // 'Hp25'
    std::vector<std::uint32_t> rgb(64, (384u << 22) | (384u << 12) | (384u << 2) | 3u);
    std::vector<std::uint8_t> luma(64, 0xFE), chroma(128, 128);
    auto t = boost::posix_time::time_from_string("2024-05-06 14:03:07.000");
    engine->errorLogger().setFrameDuration(1, 25);
    for (int i = 0; i < 20; ++i) {
        engine->errorLogger().setCurrentTime(t + boost::posix_time::milliseconds(40 * i));
        engine->errorLogger().analyseVideoFrame(0x10000000 + i, mode, false, rgb.data(), luma.data(), chroma.data(),
                                                64);
        engine->errorLogger().updateErrors();
    }
    engine->errorLogger().stop();
    ASSERT_GT(engine->errorLogger().errorCount(), 0u);
    EXPECT_FALSE(panel.alerts().empty());
    EXPECT_TRUE(panel.canClear());
    EXPECT_TRUE(canvas->menuItem(kCmdSaveLog)->enabled);
    frame.posted.clear();
    press(panel.button(2));
    press(panel.button(3));
    press(panel.button(0));
    EXPECT_EQ(frame.posted, (std::vector<int>{kCmdClearLog, kCmdSaveLog, kCmdStartLogging}));
}

TEST_F(Canvas, ErrorPanelListIsGuardedAgainstTheCaptureThread)
{
    // The capture thread adds rows while the window thread reads them for
    // drawing; both go through the panel's own lock.
    ErrorLoggingPanel& panel = *canvas->errorLogPanel();
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        for (std::uint32_t i = 0; !stop; ++i)
            panel.errorLoggingAlert(alert(i % 40, i & 1));
    });
    std::size_t most = 0;
    for (int i = 0; i < 20000; ++i) {
        auto rows = panel.alerts();
        most = std::max(most, rows.size());
        for (const auto& r : rows)
            ASSERT_LT(r.id, 40u);
        if (i % 1000 == 0)
            panel.errorLoggingDidReset();
    }
    stop = true;
    capture.join();
    EXPECT_LE(most, 22u);
}

} // namespace

// The capture palette driven by a fake controller with the controller's
// signals: the state table, the no-device page, the message strip, the
// meters and the two failure pop-ups.
#include "SidebarTestSupport.h"

#include "Dialogs.h"
#include "FakeCapture.h"
#include "SidebarButtons.h"
#include "SidebarCapture.h"
#include "StyledControls.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

using namespace sidebartest;

namespace {

struct CapturePalette : ::testing::Test {
    FakeCapture fake;
    SidebarWidgetCapture palette;
    void SetUp() override
    {
        prepare();
        palette.setController(&fake);
        palette.show();
    }
};

// Answers the next modal pop-up with its first button and remembers it.
struct PopupCatcher {
    QString title, message;
    QWidget* over = nullptr; // the window it is shown over
    QTimer timer;
    PopupCatcher()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* popup = qobject_cast<PopupDialog*>(w);
                if (popup && popup->isVisible()) {
                    title = popup->title();
                    message = popup->message();
                    over = popup->parentWidget();
                    popup->buttons().first()->click();
                    return;
                }
            }
        });
        timer.start(5);
    }
};

} // namespace

TEST_F(CapturePalette, StartsOnTheNoDevicePage)
{
    EXPECT_EQ(1, fake.statusRequests);
    EXPECT_EQ(1, palette.pages()->currentIndex());
    EXPECT_FALSE(palette.lockButton()->isEnabled());
    Q_EMIT fake.activeDeviceCanBeUsedChanged(true);
    EXPECT_EQ(0, palette.pages()->currentIndex());
    Q_EMIT fake.activeDeviceCanBeUsedChanged(false);
    EXPECT_EQ(1, palette.pages()->currentIndex());
}

TEST_F(CapturePalette, StateTableSetsEnabledAndLitButtons)
{
    fake.usable = true;
    struct Row {
        MediaLibState state;
        bool setup, lockEnabled, lockLit, recordEnabled, recordLit;
    };
    for (const Row& r : {Row{MediaLibStateOff, true, true, false, false, false},
                         Row{MediaLibStateCapturing, true, true, true, true, false},
                         Row{MediaLibStateRecording, false, false, true, true, true},
                         Row{MediaLibStateCaptureStarting, false, false, true, true, false}}) {
        Q_EMIT fake.stateChanged(r.state);
        SCOPED_TRACE(int(r.state));
        EXPECT_EQ(r.setup, palette.setupButton()->isEnabled());
        EXPECT_EQ(r.lockEnabled, palette.lockButton()->isEnabled());
        EXPECT_EQ(r.lockLit, palette.lockButton()->isChecked());
        EXPECT_EQ(r.recordEnabled, palette.recordButton()->isEnabled());
        EXPECT_EQ(r.recordLit, palette.recordButton()->isChecked());
    }
    // State 0 without a usable device: the lock is disabled.
    fake.usable = false;
    Q_EMIT fake.stateChanged(MediaLibStateOff);
    EXPECT_FALSE(palette.lockButton()->isEnabled());
    // Off clears the meters and the timecode.
    Q_EMIT fake.timeCodeChanged(QStringLiteral("00:00:01:00"));
    Q_EMIT fake.vuLevelsChanged(50, 60);
    Q_EMIT fake.stateChanged(MediaLibStateOff);
    EXPECT_TRUE(palette.timeCode()->text().isEmpty());
    EXPECT_DOUBLE_EQ(0.0, palette.leftLevel()->level());
}

TEST_F(CapturePalette, LockPressWithAnUnusableDeviceOnlyRefreshes)
{
    fake.usable = true;
    Q_EMIT fake.stateChanged(MediaLibStateOff);
    ASSERT_TRUE(palette.lockButton()->isEnabled());
    fake.usable = false; // the device went away since
    const int before = fake.statusRequests;
    click(palette.lockButton());
    EXPECT_EQ(before + 1, fake.statusRequests);
    EXPECT_TRUE(fake.captureEnabled.isEmpty());
    // With a usable device the press turns capture on and lights the lock.
    fake.usable = true;
    Q_EMIT fake.stateChanged(MediaLibStateOff);
    click(palette.lockButton());
    EXPECT_EQ(QList<bool>({true}), fake.captureEnabled);
    EXPECT_TRUE(palette.lockButton()->isChecked());
    Q_EMIT fake.stateChanged(MediaLibStateCapturing);
    click(palette.lockButton());
    EXPECT_EQ(QList<bool>({true, false}), fake.captureEnabled);
    EXPECT_FALSE(palette.lockButton()->isChecked());
}

TEST_F(CapturePalette, RecordStartsStopsOrExplains)
{
    Q_EMIT fake.stateChanged(MediaLibStateCapturing);
    click(palette.recordButton());
    EXPECT_EQ(1, fake.starts);
    fake.diskOk = false; // the controller warns by itself
    click(palette.recordButton());
    EXPECT_EQ(1, fake.starts);
    fake.recording = true;
    click(palette.recordButton());
    EXPECT_EQ(1, fake.stops);
    fake.recording = false;

    fake.container = 103;
    {
        PopupCatcher popup;
        click(palette.recordButton());
        EXPECT_EQ(QStringLiteral("OVIK requires QuickTime 7.6 or later"), popup.title);
        EXPECT_EQ(QStringLiteral("Please install QuickTime and try again."), popup.message);
        EXPECT_EQ(palette.window(), popup.over) << "centred on the program's window";
    }
    fake.container = 0;
    fake.pathUsable = false;
    {
        PopupCatcher popup;
        click(palette.recordButton());
        EXPECT_EQ(QStringLiteral("OVIK cannot write your capture file to disk"), popup.title);
        EXPECT_EQ(QStringLiteral("Please check that the filename and path are valid."), popup.message);
        EXPECT_EQ(palette.window(), popup.over) << "centred on the program's window";
    }
    EXPECT_EQ(1, fake.starts);
}

// The writers still hold the last take on a disk that does not answer:
// Record goes to the controller, which refuses and says why, without trying
// the path first (trying it writes to that disk, and the window would wait
// as long as the disk).
TEST_F(CapturePalette, RecordWhileTheWritersHoldTheLastTakeDoesNotTryThePath)
{
    Q_EMIT fake.stateChanged(MediaLibStateCapturing);
    fake.writersHold = true;
    click(palette.recordButton());
    EXPECT_EQ(0, fake.pathTries);
    EXPECT_EQ(1, fake.starts);
}

TEST_F(CapturePalette, SetupButtonRefreshesThenOpens)
{
    Q_EMIT fake.stateChanged(MediaLibStateOff);
    click(palette.setupButton());
    EXPECT_EQ(1, fake.refreshes);
    EXPECT_EQ(1, fake.setups);
    palette.showCaptureSetup(true);
    EXPECT_EQ(1, fake.refreshes);
    EXPECT_EQ(2, fake.setups);
}

TEST_F(CapturePalette, MetersFillAndClip)
{
    Q_EMIT fake.vuLevelsChanged(120, -5);
    EXPECT_TRUE(palette.leftLevel()->clipping());
    EXPECT_EQ(250, palette.leftLevel()->litWidth());
    EXPECT_FALSE(palette.rightLevel()->clipping());
    EXPECT_EQ(0, palette.rightLevel()->litWidth());
    Q_EMIT fake.vuLevelsChanged(50, 100);
    EXPECT_EQ(125, palette.leftLevel()->litWidth());
    EXPECT_FALSE(palette.rightLevel()->clipping());
}

// The strip's animation is driven by setting its time, so the test decides
// every step: fade in 0-500 ms, hold until 3000 ms, fade out until 3500 ms.
TEST_F(CapturePalette, MessagesQueueAndAlternate)
{
    SidebarWidgetCaptureAnimatedMessages* strip = palette.messages();
    QSequentialAnimationGroup* group = strip->animation();
    // The strip hears of the group's steps after each step is done.
    auto jump = [&](int ms) {
        group->setCurrentTime(ms);
        settle();
    };
    Q_EMIT fake.frameDropped();
    Q_EMIT fake.frameDropped();
    EXPECT_EQ(QList<int>({0}), strip->queue());
    EXPECT_TRUE(palette.timeCode()->droppedFrame());
    EXPECT_EQ(0, strip->currentMessage());
    EXPECT_EQ(QAbstractAnimation::Running, group->state());
    // Alone, the message stays at full strength after its pause.
    jump(3001);
    EXPECT_EQ(QAbstractAnimation::Paused, group->state());
    EXPECT_NEAR(1.0, strip->fade(), 0.01);
    // Low disk: queued after it, and the strip alternates.
    Q_EMIT fake.diskSpaceLow();
    EXPECT_EQ(QList<int>({0, 1}), strip->queue());
    EXPECT_EQ(QAbstractAnimation::Running, group->state());
    jump(3500 + 10);
    EXPECT_EQ(1, strip->currentMessage());
    jump(2 * 3500 + 10);
    EXPECT_EQ(0, strip->currentMessage());

    // Disk fine again while message 1 fades in: it finishes its fade-out,
    // then goes.
    jump(3 * 3500 + 10);
    ASSERT_EQ(1, strip->currentMessage());
    Q_EMIT fake.diskSpaceOk();
    settle();
    EXPECT_TRUE(strip->isHiding());
    EXPECT_EQ(3 * 3500 + 3000, group->currentTime());
    jump(4 * 3500 + 10);
    EXPECT_EQ(QList<int>({0}), strip->queue());
    EXPECT_EQ(0, strip->currentMessage());
    EXPECT_FALSE(strip->isHiding());

    // Stopping capture hides everything and clears the dropped-frame mark.
    Q_EMIT fake.stateChanged(MediaLibStateCaptureStopping);
    settle();
    EXPECT_FALSE(palette.timeCode()->droppedFrame());
    jump(group->currentTime() + 3500);
    EXPECT_TRUE(strip->queue().isEmpty());
    EXPECT_EQ(-1, strip->currentMessage());
    EXPECT_EQ(QAbstractAnimation::Stopped, group->state());
    // Out-of-range indices are ignored.
    strip->showMessage(5);
    strip->hideMessage(-1);
    EXPECT_TRUE(strip->queue().isEmpty());
}

TEST_F(CapturePalette, DestroyedControllerLeavesButtonsInert)
{
    auto* gone = new FakeCapture;
    SidebarWidgetCapture other;
    other.setController(gone);
    Q_EMIT gone->stateChanged(MediaLibStateCapturing);
    delete gone;
    other.show();
    click(other.recordButton());
    click(other.lockButton());
    other.onSetupBtnClicked(); // nothing to reach; must not crash
    SUCCEED();
}

// A picture of the capture page while recording, for a person to look at.
TEST_F(CapturePalette, ScreenshotWhileRecording)
{
    fake.usable = true;
    fake.state = MediaLibStateRecording;
    fake.emitStatus();
    Q_EMIT fake.timeCodeChanged(QStringLiteral("10:00:12:05"));
    Q_EMIT fake.vuLevelsChanged(72, 104);
    Q_EMIT fake.diskSpaceLow();
    palette.messages()->animation()->setCurrentTime(1000);
    settle();
    EXPECT_EQ(0, palette.pages()->currentIndex());
    EXPECT_TRUE(palette.grab().save(screenshotDir() + "/sidebar_capture_recording.png"));
}

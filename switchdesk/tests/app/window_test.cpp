#include "AppTestSupport.h"
#include "AudioFrame.h"
#include "CameraControlContainer.h"
#include "CameraControlModel.h"
#include "CameraControlView.h"
#include "Dialogs.h"
#include "MacrosDialog.h"
#include "MainWindowFurniture.h"
#include "MediaLibController.h"
#include "MediaServices.h"
#include "MediaWidget.h"
#include "ProfileTasks.h"
#include "RateEditLineEdit.h"
#include "Settings.h"
#include "SettingsDialogs.h"
#include "SidebarContainer.h"
#include "SidebarModel.h"
#include "SwitcherApplication.h"
#include "SwitcherControlView.h"
#include "SwitcherFrameRate.h"
#include "SwitcherMenus.h"
#include "SwitcherWindow.h"
#include "Tabs.h"
#include "util/VideoModes.h"

#include "qmxsdk/QMXSimTestSink.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QCloseEvent>
#include <QDir>
#include <QMenuBar>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A capture worker whose recording takes a set number of wait rounds to
// stop, counted by the window's wait.
class SlowStoppingWorker : public CaptureWorker {
public:
    MediaLibState state() const override { return m_state; }
    void start(const MediaLib::MediaFormat&) override { m_state = MediaLibStateCapturing; }
    void startRecord(std::shared_ptr<MediaLib::DeviceHandler>, std::shared_ptr<MediaLib::MetaDataStore>) override
    {
        m_state = MediaLibStateRecording;
    }
    void stopRecord() override
    {
        ++stopRequests;
        if (m_state == MediaLibStateRecording)
            m_state = MediaLibStateRecordStopping;
    }
    void stop() override { m_state = MediaLibStateOff; }
    // One round of the window's wait: one simulated millisecond.
    void tick()
    {
        ++rounds;
        if (m_state == MediaLibStateRecordStopping && rounds >= stopAfterRounds)
            m_state = MediaLibStateCapturing;
    }
    MediaLibState m_state = MediaLibStateRecording;
    int stopAfterRounds = 3000; // three seconds
    int rounds = 0;
    int stopRequests = 0;
};

QStringList menuTitles(SwitcherWindow& w)
{
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        if (a->isVisible())
            titles.append(a->text());
    return titles;
}

// The switcher's aux outputs, counted through the SDK itself.
int auxCount(IQMXSwitcher* switcher)
{
    COMPtr<IQMXSwitcherInputIterator> it;
    switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf());
    int n = 0;
    COMPtr<IQMXSwitcherInput> input;
    while (it && it->Next(input.releaseAndGetAddressOf()) == S_OK && input)
        if (input.query<IQMXSwitcherInputAux>())
            ++n;
    return n;
}

const QStringList kFanOutOrder = {"switcher wrapper",
                                  "frame rate",
                                  "menus",
                                  "presets menu",
                                  "camera model",
                                  "profile menu",
                                  "transfer cache",
                                  "transfer queue",
                                  "visibility",
                                  "media page",
                                  "settings dialog",
                                  "MIDI mixer",
                                  "title",
                                  "switcher page",
                                  "audio page",
                                  "media sync",
                                  "footer",
                                  "keyboard shortcuts",
                                  "preferences dialog",
                                  "macros window",
                                  "macro status overlay"};

} // namespace

TEST(SwitcherWindow, ConnectAndDisconnectChangeWhatTheUserSees)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.show();

    struct State {
        bool connected;
    };
    auto expectState = [&](bool connected) {
        EXPECT_EQ(w.hasSwitcher(), connected);
        EXPECT_EQ(w.windowTitle(), connected ? productName(switcher.get()) : QStringLiteral("Not Connected"));
        EXPECT_EQ(w.disconnectedBody()->isVisible(), !connected);
        EXPECT_EQ(w.pageStack()->isVisible(), connected);
        EXPECT_EQ(w.footer()->isVisible(), connected);
        EXPECT_EQ(w.macrosMenu()->menuAction()->isVisible(), connected);
        EXPECT_EQ(w.auxMenus().size(), connected ? auxCount(switcher.get()) : 0);
        IQMXSwitcher* held = connected ? switcher.get() : nullptr;
        EXPECT_EQ(w.mediaPage()->switcher(), held);
        EXPECT_EQ(w.macrosDialog()->switcher(), held);
        EXPECT_EQ(TransferQueue::instance()->switcher(), held);
        EXPECT_EQ(TransferCache::instance()->switcher(), held);
        QStringList menus = {"&File", "Macros"};
        for (int i = 0; connected && i < w.auxMenus().size(); ++i)
            menus.append(QStringLiteral("Aux%1").arg(i + 1));
        menus.append("&Help");
        if (!connected)
            menus.removeAll("Macros");
        EXPECT_EQ(menuTitles(w), menus);
    };

    expectState(false);
    QStringList steps;
    QList<IQMXSwitcher*> handed;
    w.setFanOutObserver([&](const char* step, IQMXSwitcher* s) {
        steps.append(QLatin1String(step));
        handed.append(s);
    });
    w.distributeSwitcher(switcher.get());
    EXPECT_EQ(steps, kFanOutOrder);
    EXPECT_EQ(handed.count(switcher.get()), kFanOutOrder.size());
    EXPECT_GE(w.auxMenus().size(), 1);
    expectState(true);

    steps.clear();
    w.distributeSwitcher(nullptr);
    EXPECT_EQ(steps, kFanOutOrder);
    expectState(false);
}

// Without a switcher the Macros menu is hidden; its shortcut, which stays
// with the window, does not open a macros window with nothing to show, whose
// Record would do nothing.
TEST(SwitcherWindow, TheMacrosWindowOpensOnlyWithASwitcher)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.show();
    QAction* toggle = w.macrosMenu()->actions().value(0);
    ASSERT_TRUE(toggle);
    toggle->trigger();
    EXPECT_FALSE(w.macrosDialog()->isVisible()) << "not connected yet";
    w.distributeSwitcher(switcher.get());
    toggle->trigger();
    EXPECT_TRUE(w.macrosDialog()->isVisible());
    w.distributeSwitcher(nullptr);
    EXPECT_FALSE(w.macrosDialog()->isVisible());
    toggle->trigger();
    EXPECT_FALSE(w.macrosDialog()->isVisible()) << "the cable was pulled";
}

TEST(SwitcherWindow, DisconnectStopsTheRecordingBeforeAnyReceiverIsTold)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.distributeSwitcher(switcher.get());

    auto worker = std::make_shared<SlowStoppingWorker>();
    w.captureController()->setWorker(worker);
    w.setRecordingWaitRound([worker] { worker->tick(); });
    PopupDialog openPopup(QStringLiteral(":/Common_icon_warning_white.png"), "A question", "Still open?", "Yes", "No");
    openPopup.show();

    struct Seen {
        QString step;
        MediaLibState state;
        bool popupVisible;
    };
    QList<Seen> seen;
    w.setFanOutObserver([&](const char* step, IQMXSwitcher*) {
        seen.append({QLatin1String(step), worker->state(), openPopup.isVisible()});
    });
    w.distributeSwitcher(nullptr);

    ASSERT_EQ(seen.size(), kFanOutOrder.size());
    EXPECT_EQ(worker->rounds, worker->stopAfterRounds);
    EXPECT_GE(worker->stopRequests, 1);
    // Capture is switched off after the recording ended, before the first receiver.
    EXPECT_EQ(seen.first().state, MediaLibStateOff);
    EXPECT_FALSE(seen.first().popupVisible);
    EXPECT_EQ(openPopup.result(), QDialog::Rejected);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Not Connected"));

    // The operator is told that the take ended with the connection.
    QCoreApplication::processEvents();
    const auto stoppedPopup = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("recordingStoppedPopup"))
                return qobject_cast<PopupDialog*>(top);
        return static_cast<PopupDialog*>(nullptr);
    };
    PopupDialog* stopped = stoppedPopup();
    ASSERT_NE(stopped, nullptr);
    EXPECT_TRUE(stopped->isVisible());
    EXPECT_EQ(stopped->title(), QStringLiteral("Recording Stopped"));
    EXPECT_TRUE(stopped->message().contains(QStringLiteral("disconnected")));
    // Centred on the window, which it does not block.
    EXPECT_EQ(stopped->parentWidget(), &w);
    EXPECT_FALSE(stopped->isModal());
    stopped->close();

    // Without a recording, connecting and disconnecting says nothing.
    w.distributeSwitcher(switcher.get());
    w.distributeSwitcher(nullptr);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stoppedPopup(), nullptr);
}

// A take that ended before its first picture has told the operator that
// nothing was made; the window must not add that the recording is kept.
TEST(SwitcherWindow, DisconnectBeforeTheFirstPictureSaysNothingIsKeptOnlyOnce)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.distributeSwitcher(switcher.get());

    auto worker = std::make_shared<SlowStoppingWorker>();
    worker->stopAfterRounds = 5;
    QStringList warnings;
    MediaLibController::setWarningPresenter(
        [&warnings](const QString& title, const QString&) { warnings.append(title); });
    MediaLibController* controller = w.captureController();
    controller->setWorker(worker);
    // The worker's own report of a take that never began, as it arrives
    // while the window waits for the stop.
    w.setRecordingWaitRound([worker, controller] {
        worker->tick();
        if (worker->state() != MediaLibStateRecordStopping)
            QMetaObject::invokeMethod(controller, "onRecordStoppedBeforeStart", Qt::DirectConnection);
    });
    w.distributeSwitcher(nullptr);
    QCoreApplication::processEvents();

    MediaLibController::setWarningPresenter(nullptr);
    EXPECT_TRUE(controller->lastTakeLeftNothing());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Nothing Was Recorded")});
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == QLatin1String("recordingStoppedPopup") && top->isVisible())
            << "the window said the recording was kept";
    PopupDialog::rejectAll();
}

// Only a take that the disconnect stopped is said to have been stopped by
// it: one that the user's Stop was still finishing ended by that Stop.
TEST(SwitcherWindow, DisconnectClaimsOnlyTheTakeItStopped)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    struct Case {
        const char* what;
        MediaLibState atDisconnect;
        bool claimed;
    };
    const Case cases[] = {
        {"recording", MediaLibStateRecording, true},
        {"the user's Stop still finishing", MediaLibStateRecordStopping, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitcherWindow w;
        w.distributeSwitcher(switcher.get());
        auto worker = std::make_shared<SlowStoppingWorker>();
        worker->m_state = c.atDisconnect;
        worker->stopAfterRounds = 5;
        w.captureController()->setWorker(worker);
        w.setRecordingWaitRound([worker] { worker->tick(); });
        w.distributeSwitcher(nullptr);
        QCoreApplication::processEvents();
        bool shown = false;
        for (QWidget* top : QApplication::topLevelWidgets())
            shown = shown || (top->objectName() == QLatin1String("recordingStoppedPopup") && top->isVisible());
        EXPECT_EQ(shown, c.claimed);
        PopupDialog::rejectAll();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("recordingStoppedPopup"))
                top->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(SwitcherWindow, RecordingThatNeverStopsIsAbandonedAfterTheLastRound)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    SwitcherWindow w;
    w.distributeSwitcher(switcher.get());
    auto worker = std::make_shared<SlowStoppingWorker>();
    worker->stopAfterRounds = 1 << 30;
    w.captureController()->setWorker(worker);
    w.setRecordingWaitRound([worker] { worker->tick(); });
    w.distributeSwitcher(nullptr);
    EXPECT_EQ(worker->rounds, SwitcherWindow::kRecordingWaitRounds);
    EXPECT_EQ(worker->state(), MediaLibStateOff);
}

namespace {

// The window recording (or only capturing), with the profile task in the
// given state.
void putInState(SwitcherWindow& w, bool recording, ProfileMenu::TaskStatus task)
{
    auto worker = std::make_shared<SlowStoppingWorker>();
    if (!recording)
        worker->m_state = MediaLibStateCapturing;
    w.captureController()->setWorker(worker);
    w.onProfileTaskStatusChanged(task);
}

} // namespace

// A restore is not guarded: only a recording and a save ask.
TEST(SwitcherWindow, CloseGuardAsksWhileRecordingOrSaving)
{
    struct Case {
        bool recording;
        ProfileMenu::TaskStatus task;
        QList<int> answers; // button index per pop-up
        bool refused;
        QStringList titles;
    };
    const ProfileMenu::TaskStatus idle = ProfileMenu::Idle, saving = ProfileMenu::Saving,
                                  restoring = ProfileMenu::Restoring;
    const Case cases[] = {
        {false, idle, {0}, false, {}},
        {true, idle, {1}, true, {"OVIK is currently recording"}},
        {true, idle, {0}, false, {"OVIK is currently recording"}},
        {false, saving, {1}, true, {"OVIK is trying to save"}},
        {true, saving, {0, 1}, true, {"OVIK is currently recording", "OVIK is trying to save"}},
        {true, saving, {1}, true, {"OVIK is currently recording"}},
        {true, saving, {0, 0}, false, {"OVIK is currently recording", "OVIK is trying to save"}},
        {false, restoring, {1}, false, {}},
        {true, restoring, {1}, true, {"OVIK is currently recording"}},
        {true, restoring, {0}, false, {"OVIK is currently recording"}},
        {false, ProfileMenu::Complete, {0}, false, {}},
        {false, ProfileMenu::Cancelled, {0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.join(", ").toStdString());
        SwitcherWindow w;
        putInState(w, c.recording, c.task);
        w.show();

        CloseGuard guard;
        guard.setWindow(&w);
        QObject app;
        PopupAnswerer answerer(c.answers);
        QCloseEvent close;
        EXPECT_EQ(guard.refuses(&app, &w, &close), c.refused);
        QStringList titles;
        for (const SeenPopup& p : answerer.seen)
            titles.append(p.title);
        EXPECT_EQ(titles, c.titles);
        if (c.refused) {
            EXPECT_FALSE(close.isAccepted());
        }
        EXPECT_EQ(guard.closeAccepted(), !c.refused);
        EXPECT_TRUE(w.isVisible());
    }
}

TEST(SwitcherWindow, GuardTextsForExitAndDisconnect)
{
    struct Case {
        bool recording;
        ProfileMenu::TaskStatus task;
        bool exiting;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {true, ProfileMenu::Idle, true, "OVIK is currently recording",
         "Exiting will stop your recording and could\ndamage your file."},
        {true, ProfileMenu::Idle, false, "OVIK is currently recording",
         "Disconnecting will stop your recording and could\ndamage your file."},
        {false, ProfileMenu::Saving, true, "OVIK is trying to save", "Exiting will stop saving your session."},
        {false, ProfileMenu::Saving, false, "OVIK is trying to save", "Disconnecting will stop saving your session."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SwitcherWindow w;
        putInState(w, c.recording, c.task);
        PopupAnswerer answerer({1});
        EXPECT_FALSE(w.confirmStop(c.exiting));
        ASSERT_EQ(answerer.seen.size(), 1);
        const SeenPopup& p = answerer.seen.first();
        EXPECT_EQ(p.title, QString::fromUtf8(c.title));
        EXPECT_EQ(p.message, QString::fromUtf8(c.message));
        if (c.exiting)
            EXPECT_EQ(p.buttons, QStringList({"Exit", "Don't Exit"}));
        else
            EXPECT_EQ(p.buttons, QStringList({"Disconnect", QString::fromUtf8("Don\u2019t Disconnect")}));
    }
}

TEST(SwitcherWindow, CloseGuardAsksOnceAndOnlyForTheWindowOrApplication)
{
    SwitcherWindow w;
    auto worker = std::make_shared<SlowStoppingWorker>();
    w.captureController()->setWorker(worker);
    CloseGuard guard;
    guard.setWindow(&w);
    QObject app;
    QWidget otherWidget;
    PopupAnswerer answerer({0});
    QCloseEvent toOther;
    EXPECT_FALSE(guard.refuses(&app, &otherWidget, &toOther));
    EXPECT_TRUE(answerer.seen.isEmpty());
    QCloseEvent first;
    EXPECT_FALSE(guard.refuses(&app, &app, &first));
    EXPECT_EQ(answerer.seen.size(), 1);
    QCloseEvent later;
    EXPECT_FALSE(guard.refuses(&app, &w, &later));
    EXPECT_EQ(answerer.seen.size(), 1);
}

// Told to end (a termination signal) while the exit question is up: the
// question goes away unanswered and the close it was asked for goes through,
// so the window closes as after Exit and its geometry is saved.
TEST(SwitcherWindow, CloseGoesThroughWhenTheProgramIsToldToEndDuringTheQuestion)
{
    SwitcherWindow w;
    auto worker = std::make_shared<SlowStoppingWorker>();
    w.captureController()->setWorker(worker);
    w.show();
    CloseGuard guard;
    guard.setWindow(&w);
    QObject app;
    int questions = 0;
    QTimer toldToEnd;
    QObject::connect(&toldToEnd, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* popup = qobject_cast<PopupDialog*>(top);
            if (!popup || !popup->isVisible())
                continue;
            ++questions;
            guard.acceptUnasked();
            PopupDialog::rejectAll();
            return;
        }
    });
    toldToEnd.start(1);
    QCloseEvent close;
    EXPECT_FALSE(guard.refuses(&app, &w, &close)) << "the close asked for was turned down";
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(guard.closeAccepted());
    QCloseEvent later;
    EXPECT_FALSE(guard.refuses(&app, &w, &later));
    EXPECT_EQ(questions, 1);
}

TEST(SwitcherWindow, GeometryIsSavedAndRestored)
{
    Settings::instance()->remove(QStringLiteral("windowGeometry"));
    QRect saved;
    {
        SwitcherWindow w;
        w.show();
        w.setGeometry(QRect(40, 60, 1400, 800));
        saved = w.geometry();
        w.close();
    }
    EXPECT_TRUE(Settings::instance()->contains(QStringLiteral("windowGeometry")));
    SwitcherWindow again;
    again.show();
    EXPECT_EQ(again.geometry(), saved);
}

TEST(SwitcherWindow, MacroOverlayFollowsThePageStack)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    SwitcherWindow w;
    w.distributeSwitcher(switcher.get());
    w.show();
    w.resize(1500, 900);
    QCoreApplication::processEvents();
    const QRect stack = w.pageStack()->geometry();
    EXPECT_EQ(w.macroStatusOverlay()->geometry(), QRect(stack.x(), stack.y() - 23, stack.width(), stack.height() + 23));
}

TEST(SwitcherWindow, PreferencesStayClosedOverTheFirmwarePopup)
{
    SwitcherWindow w;
    w.show();
    w.firmwarePopup()->show();
    w.displayPreferencesDialog();
    EXPECT_FALSE(w.preferencesDialog()->isVisible());
    w.firmwarePopup()->hide();
    w.displayPreferencesDialog();
    EXPECT_TRUE(w.preferencesDialog()->isVisible());
    w.preferencesDialog()->hide();
}

// The firmware pop-up is made at the first report of old switcher software,
// says what it always said, and the same one serves the next report.
TEST(SwitcherWindow, TheFirmwarePopupIsMadeAtTheFirstReport)
{
    SwitcherWindow w;
    w.show();
    EXPECT_FALSE(w.hasFirmwarePopup());
    // Preferences open as before while there is none.
    w.displayPreferencesDialog();
    EXPECT_TRUE(w.preferencesDialog()->isVisible());
    w.preferencesDialog()->hide();
    EXPECT_FALSE(w.hasFirmwarePopup());

    QList<SeenPopup> seen;
    {
        PopupAnswerer answerer;
        w.displayOldFirmwareDialog();
        seen = answerer.seen;
    }
    ASSERT_TRUE(w.hasFirmwarePopup());
    PopupDialog* popup = w.firmwarePopup();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, QStringLiteral("Your switcher requires a software update"));
    EXPECT_EQ(seen[0].message,
              QStringLiteral("Please connect your switcher via USB and run the\nOVIK switcher utility"));
    EXPECT_EQ(seen[0].buttons, QStringList{QStringLiteral("OK")});
    {
        PopupAnswerer answerer;
        w.displayOldFirmwareDialog();
        EXPECT_EQ(answerer.seen.size(), 1);
    }
    EXPECT_EQ(w.firmwarePopup(), popup);
}

TEST(SwitcherWindow, PreferencesAndMacrosWindowsAreMadeWhenFirstOpenedAndMatchOnesMadeAtStart)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.show();
    w.distributeSwitcher(switcher.get());
    // Connecting made neither.
    EXPECT_TRUE(w.findChildren<PreferencesDialog*>().isEmpty());
    EXPECT_TRUE(w.findChildren<MacrosDialog*>().isEmpty());

    // Made as the window made them before: at start, then told of the switcher.
    PreferencesDialog early(
        &w, [] { return true; }, [] { return true; });
    early.setSwitcher(switcher.get());
    MacrosDialog earlyMacros(&w);
    earlyMacros.setSwitcher(switcher.get());

    // Each is grabbed while it is the one dialog shown (an inactive dialog
    // draws some controls in other colours).
    w.displayPreferencesDialog();
    PreferencesDialog* prefs = w.preferencesDialog();
    ASSERT_EQ(w.findChildren<PreferencesDialog*>().size(), 2);
    EXPECT_TRUE(prefs->isVisible());
    EXPECT_TRUE(prefs->programPreviewButton()->isEnabled());
    const QImage lazyPrefs = prefs->grab().toImage();
    prefs->hide();
    early.show();
    EXPECT_EQ(lazyPrefs, early.grab().toImage());
    early.hide();

    QAction* macros = w.macrosMenu()->actions().first();
    macros->trigger();
    ASSERT_EQ(w.findChildren<MacrosDialog*>().size(), 2);
    MacrosDialog* made = w.macrosDialog();
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(made->switcher(), switcher.get());
    const QImage lazyMacros = made->grab().toImage();
    macros->trigger();
    EXPECT_FALSE(made->isVisible());
    earlyMacros.show();
    EXPECT_EQ(lazyMacros, earlyMacros.grab().toImage());
    earlyMacros.hide();

    // Once made, the fan-out reaches them.
    w.distributeSwitcher(nullptr);
    EXPECT_EQ(made->switcher(), nullptr);
    EXPECT_FALSE(prefs->programPreviewButton()->isEnabled());
}

TEST(SwitcherWindow, OtherPagesAreBuiltWhenTheirTabFirstOpens)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.show();
    w.distributeSwitcher(switcher.get());
    EXPECT_TRUE(w.findChildren<MediaWidget*>().isEmpty());
    EXPECT_TRUE(w.findChildren<AudioFrame*>().isEmpty());
    EXPECT_TRUE(w.findChildren<CameraControlContainer*>().isEmpty());
    ASSERT_EQ(w.pageStack()->count(), 4);
    EXPECT_EQ(w.pageStack()->currentWidget(), static_cast<QWidget*>(w.switcherPage()));

    // The shift-arrow shortcut steps through the footer's tabs as a click does.
    const int tabs = w.footer()->tabs()->count();
    ASSERT_EQ(tabs, 4) << "the simulated switcher has camera control";
    for (int index = 1; index < tabs; ++index) {
        w.footer()->tabs()->stepTab(1);
        ASSERT_TRUE(w.isPageBuilt(index)) << index;
        EXPECT_EQ(w.pageStack()->currentIndex(), index);
        EXPECT_TRUE(w.pageStack()->currentWidget()->isVisible());
    }
    EXPECT_EQ(w.pageStack()->count(), 4);
    EXPECT_EQ(w.pageStack()->widget(SwitcherWindow::kMediaPageIndex), w.mediaPage());
    EXPECT_EQ(w.pageStack()->widget(SwitcherWindow::kAudioPageIndex), w.audioPage());
    EXPECT_EQ(w.pageStack()->widget(SwitcherWindow::kCameraPageIndex), w.cameraPage());
    EXPECT_EQ(w.findChildren<MediaWidget*>().size(), 1);
    // Built while connected, the page holds the switcher; the fan-out
    // reaches it from then on.
    EXPECT_EQ(w.mediaPage()->switcher(), switcher.get());
    w.distributeSwitcher(nullptr);
    EXPECT_EQ(w.mediaPage()->switcher(), nullptr);
}

TEST(SwitcherWindow, PageAskedForBeforeItsTabOpensIsBuiltWithTheHeldSwitcher)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.distributeSwitcher(switcher.get());
    MediaWidget* media = w.mediaPage();
    EXPECT_EQ(media->switcher(), switcher.get());
    EXPECT_EQ(w.pageStack()->widget(SwitcherWindow::kMediaPageIndex), media);
    // Asking made it, but the switcher page stays the one shown.
    EXPECT_EQ(w.pageStack()->currentIndex(), SwitcherWindow::kSwitcherPageIndex);
    EXPECT_FALSE(w.isPageBuilt(SwitcherWindow::kAudioPageIndex));
    w.showPage(SwitcherWindow::kMediaPageIndex);
    EXPECT_EQ(w.mediaPage(), media);
    EXPECT_EQ(w.findChildren<MediaWidget*>().size(), 1);
}

// A profile saved or restored before the camera tab was first opened holds
// the cameras' page settings, and what it restored into them is still there
// when the tab opens.
TEST(SwitcherWindow, ProfilesFindTheCamerasBeforeTheCameraTabOpens)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    SwitcherWindow w;
    w.distributeSwitcher(switcher.get());
    ASSERT_FALSE(w.isPageBuilt(SwitcherWindow::kCameraPageIndex));
    CameraControlModel* model = CameraControlModel::instance();
    const int cameras = model->cameraCount();
    ASSERT_GT(cameras, 0) << "the simulated switcher has cameras";

    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    ProfileNode* area = tree->root()->findChild(QStringLiteral("CameraControl"));
    ASSERT_TRUE(area);
    int pageSettings = 0;
    for (ProfileNode* c : area->children())
        pageSettings += c->elementName() == QLatin1String("Property") ? 1 : 0;
    EXPECT_EQ(2 * cameras, pageSettings) << "coarse iris and lock per camera";

    // What a restore sets in the cameras' page settings.
    model->submodel(0)->setApertureCoarse(0.25);
    model->submodel(0)->userChangePreviewLock(true);
    w.showPage(SwitcherWindow::kCameraPageIndex);
    ASSERT_TRUE(w.isPageBuilt(SwitcherWindow::kCameraPageIndex));
    ASSERT_EQ(cameras, model->cameraCount());
    EXPECT_DOUBLE_EQ(0.25, model->submodel(0)->apertureCoarse());
    EXPECT_TRUE(model->submodel(0)->isPreviewLocked());
    EXPECT_FALSE(w.cameraPage()->view()->units().isEmpty());

    w.distributeSwitcher(nullptr);
    EXPECT_EQ(0, model->cameraCount());
}

TEST(SwitcherWindow, ScreenshotOfTheConnectedWindow)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    SwitcherWindow w;
    w.distributeSwitcher(switcher.get());
    w.resize(1360, 756);
    w.show();
    QCoreApplication::processEvents();
    const QImage image = w.grab().toImage();
    EXPECT_EQ(image.size(), w.size() * image.devicePixelRatio());
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("main_window_connected.png"))));
        w.distributeSwitcher(nullptr);
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.grab().toImage().save(QDir(dir).filePath(QStringLiteral("main_window_disconnected.png"))));
    }
}

// Every pop-up of the window is shown over it, centred on it: made without a
// parent, one is a window of its own at the screen's centre, which a window
// manager may put behind the program's window.
TEST(SwitcherWindow, ItsPopupsAreShownOverIt)
{
    SwitcherWindow w;
    auto worker = std::make_shared<SlowStoppingWorker>(); // recording
    w.captureController()->setWorker(worker);
    w.onProfileTaskStatusChanged(ProfileMenu::Saving);
    w.show();
    struct Row {
        const char* name;
        QString title;
        std::function<void()> open;
    };
    // The firmware report comes last: it disconnects, which ends the take.
    const Row rows[] = {
        {"exit while recording", QStringLiteral("OVIK is currently recording"), [&] { w.confirmStopRecording(true); }},
        {"disconnect while recording", QStringLiteral("OVIK is currently recording"),
         [&] { w.confirmStopRecording(false); }},
        {"exit while saving", QStringLiteral("OVIK is trying to save"), [&] { w.confirmStopSaving(true); }},
        {"disconnect while saving", QStringLiteral("OVIK is trying to save"), [&] { w.confirmStopSaving(false); }},
        {"old switcher software", QStringLiteral("Your switcher requires a software update"),
         [&] { w.displayOldFirmwareDialog(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PopupAnswerer answerer({1});
        row.open(); // each runs its pop-up to its answer
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, row.title);
        EXPECT_EQ(answerer.seen[0].over, &w);
    }
    w.onProfileTaskStatusChanged(ProfileMenu::Idle);
}

// Rates are counted in frames and shown as seconds:frames at the frame rate
// of the switcher's mode: after a mode change made at the switcher, every
// rate field of the page and of the open palettes shows the same frames at
// the new rate (25 frames: 1:00 at 25 fps, 0:25 at 30), and nothing is
// written back.
TEST(SwitcherWindow, RateFieldsFollowTheFrameRateOfTheSwitchersMode)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    SwitcherWindow w;
    w.show();
    w.distributeSwitcher(switcher.get());
    ASSERT_GE(switcher->SetVideoMode(qmxVideoMode1080i50), 0);
    deliverNotifications();
    auto* sidebar = w.findChild<SidebarContainer*>();
    ASSERT_TRUE(sidebar && sidebar->model());
    for (SidebarModelItem* item : sidebar->model()->items())
        QMetaObject::invokeMethod(item, "onHeaderPressed");
    deliverNotifications();
    const QList<SwitcherControlRateEditLineEdit*> fields = w.findChildren<SwitcherControlRateEditLineEdit*>();
    ASSERT_GE(fields.size(), 4);
    sim.setCallLogEnabled(true);
    for (QMXSwitcherVideoMode mode : {qmxVideoMode1080p2997, qmxVideoMode720p50, qmxVideoMode1080i5994, qmxVideoModePAL,
                                      qmxVideoMode1080p24, qmxVideoMode1080i50}) {
        const int fps = QMX::Util::videoModeInfo(mode).frameRate;
        ASSERT_GE(switcher->SetVideoMode(mode), 0) << fps;
        sim.clearCallLog();
        deliverNotifications();
        for (SwitcherControlRateEditLineEdit* f : fields)
            EXPECT_EQ(f->text(), SwitcherFrameRate::framesToString(f->frames(), fps))
                << fps << " fps: " << f->frames() << " frames";
        for (const qmxsim::CallRecord& r : sim.callLog())
            EXPECT_NE(r.method.rfind("Set", 0), 0u) << fps << " fps: wrote " << r.path << " " << r.method;
    }
    sim.setCallLogEnabled(false);
}

// Connecting shows what the switcher holds: no page, palette or model
// writes its own idea of a value back at connect, with every page open.
TEST(SwitcherWindow, ConnectingWithEveryPageOpenWritesNothingToTheSwitcher)
{
    COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
    ASSERT_TRUE(switcher);
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    ASSERT_GT(sim.device().randomizeState(23, ""), 0);
    deliverNotifications();
    sim.setCallLogEnabled(true);
    sim.clearCallLog();
    SwitcherWindow w;
    w.resize(1360, 900);
    w.show();
    w.distributeSwitcher(switcher.get());
    for (int page : {SwitcherWindow::kMediaPageIndex, SwitcherWindow::kAudioPageIndex, SwitcherWindow::kCameraPageIndex,
                     SwitcherWindow::kSwitcherPageIndex})
        w.showPage(page);
    // Every palette of the sidebar open: each builds its models when first opened.
    ASSERT_TRUE(w.switcherPage()->sidebar()->model());
    const QList<SidebarModelItem*> palettes = w.switcherPage()->sidebar()->model()->items();
    ASSERT_FALSE(palettes.isEmpty());
    for (SidebarModelItem* item : palettes)
        Q_EMIT item->header()->pressed();
    for (int frame = 0; frame < 30; ++frame) {
        sim.advanceFrames(1);
        deliverNotifications();
    }
    QStringList writes;
    for (const auto& r : sim.callLog())
        if ((r.method.rfind("Set", 0) == 0 || r.method.rfind("Offset", 0) == 0 || r.method.rfind("Perform", 0) == 0) &&
            r.method != "SetPeriodicFlushEnabled" && r.method != "SetAllLevelNotificationsEnable") // subscriptions
            writes << QString::fromStdString(r.path + " " + r.method + " " + r.argument);
    EXPECT_TRUE(writes.isEmpty()) << writes.join("; ").toStdString();
    w.distributeSwitcher(nullptr);
    sim.setCallLogEnabled(false);
}

// The switcher lost just after the connection thread found it alive, before
// the window has heard of the connection: the window does not show it (its
// pages built on a switcher that answers nothing) but connects again, and
// then shows the switcher's new connection.
TEST(SwitcherWindow, ASwitcherLostBeforeItsConnectionIsHandledIsNotShown)
{
    COMPtr<IQMXSwitcher> other = connectSimulatedSwitcher();
    ASSERT_TRUE(other);
    // The other client's callback holds back the loss told to the program.
    com::Ref<HoldingLossSink> holder = makeSink<HoldingLossSink>();
    other->AddCallback(holder.get());
    struct LetGo {
        HoldingLossSink* sink;
        ~LetGo() { sink->release(); }
    } letGo{holder.get()};
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    QThread* gui = QThread::currentThread();
    // The thread's check that the switcher is still there is its first
    // product-name read; the loss lands right after it.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    sim.setCallLogEnabled(true); // the observer is told of the calls the log records
    sim.setCallObserver([lost, gui](const qmxsim::CallRecord& r) {
        if (r.method == "GetProductName" && QThread::currentThread() != gui && !lost->exchange(true))
            qmxsim::Simulator::instance().device().disconnect();
    });
    struct ClearObserver {
        ~ClearObserver() { qmxsim::Simulator::instance().setCallObserver({}); }
    } clear;
    Settings::instance()->setIpAddress(QStringLiteral("127.0.0.1"));
    SwitcherWindow w;
    w.connectThread().setSleeper([](int) {});
    w.connectToSwitcher(QStringLiteral("127.0.0.1"));
    QList<bool> handedEnded;
    w.setFanOutObserver([&](const char* step, IQMXSwitcher* s) {
        if (std::strcmp(step, "switcher wrapper") != 0)
            return;
        if (s)
            handedEnded.append(APISwitcher::connectionEnded(s));
        holder->release(); // the window has acted on the connection: its loss may be told now
    });
    while (!handedEnded.contains(false))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(lost->load());
    EXPECT_EQ(handedEnded, QList<bool>{false}) << "only the live connection is shown";
    w.setFanOutObserver({});
    w.distributeSwitcher(nullptr);
    w.connectThread().killConnect();
}

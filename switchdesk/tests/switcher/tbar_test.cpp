// The T-bar: switcher position <-> bar value with the direction flip after
// each completed transition, the lights, and dragging it by hand against
// the simulated switcher.
#include "PageTestSupport.h"

#include "TBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

using namespace pagetest;
using qmxsim::Value;

namespace {

struct TBar : PageTest {
    void SetUp() override
    {
        PageTest::SetUp();
        connectToPreset(qmxProductWendra2);
    }
};

TEST_F(TBar, PositionReportsMapToBarValuesAndFlipAtTheEnd)
{
    TBarModel model(switcher.get(), 0);
    QStringList log;
    QObject::connect(&model, &TBarModel::positionChanged, [&](int v) { log << QStringLiteral("pos %1").arg(v); });
    QObject::connect(&model, &TBarModel::lightsOriginTopChanged,
                     [&](bool top) { log << QStringLiteral("top %1").arg(top); });
    auto report = [&](double p) {
        log.clear();
        QMetaObject::invokeMethod(&model, "onPositionChanged", Qt::DirectConnection, Q_ARG(double, p));
        return log.join(", ");
    };
    ASSERT_TRUE(model.isInverted());
    EXPECT_EQ("pos 7500", report(0.25));
    EXPECT_EQ("", report(-0.01));
    EXPECT_EQ("", report(1.5));
    // The end: the origin flips before the handle is told where it is.
    EXPECT_EQ("top 1, pos 0", report(1.0));
    EXPECT_FALSE(model.isInverted());
    // The same end read twice does not turn the bar back.
    EXPECT_EQ("", report(1.0));
    EXPECT_FALSE(model.isInverted());
    EXPECT_EQ("pos 0", report(0.0));
    EXPECT_EQ("pos 2500", report(0.25));
    EXPECT_EQ("top 0, pos 10000", report(1.0));
    EXPECT_TRUE(model.isInverted());
}

TEST_F(TBar, DraggedValuesAreWrittenAtOnce)
{
    TBarModel model(switcher.get(), 0);
    struct Row {
        int value;
        const char* written;
    };
    // The flag is set on a new bar: the bottom (10000) is position 0.
    for (const Row& r : {Row{2500, "0.75"}, Row{0, "1"}, Row{0, nullptr}, Row{7500, "0.25"}, Row{10000, "0"},
                         Row{-50, "1"}, Row{10050, "0"}}) {
        sim().clearCallLog();
        model.userChangePosition(r.value);
        const auto w = writes();
        if (!r.written) { // the end again: the switcher has it already
            EXPECT_TRUE(w.empty()) << r.value;
            continue;
        }
        ASSERT_EQ(1u, w.size()) << r.value;
        EXPECT_EQ("SetFloat", w[0].method);
        EXPECT_EQ(C("tsps"), w[0].code);
        EXPECT_EQ(r.written, w[0].argument) << r.value;
    }
}

TEST_F(TBar, LitLightsCount)
{
    TBarWidget bar;
    bar.setMaximum(10000);
    struct Row {
        int value;
        bool fromTop;
        bool lightsOn;
        int lit;
    };
    for (const Row& r :
         {Row{0, true, true, 1}, Row{10000, true, true, 32}, Row{5000, true, true, 17}, Row{10000, false, true, 1},
          Row{0, false, true, 32}, Row{12000, true, true, 32}, Row{5000, true, false, 0}}) {
        bar.setLightsVisible(r.lightsOn);
        bar.setLightsOriginTop(r.fromTop);
        bar.setValue(r.value);
        EXPECT_EQ(r.lit, bar.litCount()) << r.value << " " << r.fromTop << " " << r.lightsOn;
    }
}

void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(TBar, OnlyAPressOnTheHandleStartsADrag)
{
    TBarWidget bar;
    bar.setMaximum(10000);
    bar.resize(140, 400);
    QSignalSpy values(&bar, &TBarWidget::valueChanged);
    // Before the first paint nothing is grabbable.
    mouse(&bar, QEvent::MouseButtonPress, QPoint(93, 24));
    EXPECT_FALSE(bar.isDragging());
    bar.show();
    bar.grab();
    const QRect handle = bar.handleRect();
    ASSERT_FALSE(handle.isNull());
    mouse(&bar, QEvent::MouseButtonPress, QPoint(handle.left() - 2, handle.center().y()));
    EXPECT_FALSE(bar.isDragging());
    mouse(&bar, QEvent::MouseButtonPress, handle.center(), Qt::RightButton);
    EXPECT_FALSE(bar.isDragging());
    EXPECT_EQ(0, values.count());

    // A drag: the handle follows the mouse; the switcher only moves the lights.
    mouse(&bar, QEvent::MouseButtonPress, QPoint(handle.center().x(), int(bar.trackRect().top())));
    ASSERT_TRUE(bar.isDragging());
    const int atPress = bar.value();
    bar.setValue(6000);
    EXPECT_EQ(atPress, bar.value());
    EXPECT_EQ(6000, bar.switcherValue());
    values.clear();
    // Moving within the same integer value emits nothing; a release re-emits.
    mouse(&bar, QEvent::MouseMove, QPoint(handle.center().x(), int(bar.trackRect().top())));
    EXPECT_EQ(0, values.count());
    mouse(&bar, QEvent::MouseButtonRelease, QPoint(handle.center().x(), int(bar.trackRect().top())));
    ASSERT_EQ(1, values.count());
    EXPECT_EQ(atPress, values.first().at(0).toInt());
    EXPECT_FALSE(bar.isDragging());
}

struct TBarRoad : TBar {
    std::unique_ptr<TBarView> view;
    void SetUp() override
    {
        TBar::SetUp();
        view = std::make_unique<TBarView>(0);
        view->setBarContentsMargins(16, 26, 26, 2);
        view->resize(160, 420);
        view->show();
        view->setSwitcher(switcher.get());
        settle();
    }
    void TearDown() override
    {
        view.reset();
        TBar::TearDown();
    }
    // Drags the handle from one end of the track to the other in steps and
    // returns the positions written, in order.
    std::vector<double> drag(bool upward, bool release = true)
    {
        TBarWidget* bar = view->bar();
        bar->grab();
        const QRectF track = bar->trackRect();
        const int x = bar->handleRect().center().x();
        const int from = int(upward ? track.bottom() : track.top());
        const int to = int(upward ? track.top() - 10 : track.bottom() + 10);
        sim().clearCallLog();
        mouse(bar, QEvent::MouseButtonPress, QPoint(x, from));
        EXPECT_TRUE(bar->isDragging());
        const int step = upward ? -17 : 17;
        for (int y = from; upward ? y > to : y < to; y += step)
            mouse(bar, QEvent::MouseMove, QPoint(x, y));
        mouse(bar, QEvent::MouseMove, QPoint(x, to));
        if (release)
            mouse(bar, QEvent::MouseButtonRelease, QPoint(x, to));
        std::vector<double> written;
        for (const auto& w : writes()) {
            EXPECT_EQ(C("tsps"), w.code);
            written.push_back(std::stod(w.argument));
        }
        return written;
    }
};

TEST_F(TBarRoad, DragUpCompletesTheTransitionAndTheNextDragRunsDown)
{
    TBarWidget* bar = view->bar();
    EXPECT_EQ(10000, bar->value()); // a new bar rests at the bottom
    device().set("me/0", C("pvip"), Value::ofInt(4));
    settle();
    const std::int64_t program = device().getInt("me/0", C("pgip"));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::vector<double> w = drag(round == 0);
        ASSERT_GE(w.size(), 5u);
        EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
        EXPECT_GT(w[1], w[0]);
        EXPECT_EQ(1.0, w.back());
        settle(); // the switcher reports the bar at the end before its next frame
        advance(2);
        EXPECT_EQ(0, device().getInt("me/0", C("iits")));
        EXPECT_EQ(round == 0 ? 0 : 10000, bar->value());
        EXPECT_EQ(round == 0 ? 4 : program, device().getInt("me/0", C("pgip")));
    }
}

TEST_F(TBarRoad, AReleaseAfterTheSwitcherFinishedStartsNothing)
{
    device().set("me/0", C("pvip"), Value::ofInt(4));
    settle();
    drag(true, false);
    // The switcher finishes before the page hears of it; then the hand lets go.
    sim().drain();
    sim().advanceFrames(2);
    sim().drain();
    sim().clearCallLog();
    TBarWidget* bar = view->bar();
    mouse(bar, QEvent::MouseButtonRelease, bar->handleRect().center());
    EXPECT_TRUE(writes().empty());
    settle();
    advance(2);
    EXPECT_EQ(0, device().getInt("me/0", C("iits")));
    EXPECT_EQ(4, device().getInt("me/0", C("pgip")));
    EXPECT_EQ(0, bar->value());
}

// A drag the switcher does not take (each position refused, or kept with no
// report): once let go the handle rests where the switcher holds the
// transition, and nothing more is written.
TEST_F(TBarRoad, ADragTheSwitcherDoesNotTakeLeavesTheHandleAtTheSwitchersPosition)
{
    TBarWidget* bar = view->bar();
    ASSERT_EQ(10000, bar->value());
    for (HRESULT answer : {E_FAIL, S_FALSE}) {
        SCOPED_TRACE(answer == E_FAIL ? "refused" : "kept");
        sim().injectFault("me/0", "SetFloat", answer);
        const std::vector<double> w = drag(true);
        EXPECT_GE(w.size(), 5u);
        sim().clearCallLog();
        settle();
        sim().clearFaults();
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(0.0, device().getFloat("me/0", C("tsps")));
        EXPECT_EQ(10000, bar->value());
    }
}

TEST_F(TBarRoad, StingerAtRestDrawsNoLights)
{
    device().set("me/0/transition", C("nstC"), Value::ofInt(qmxTransitionStyleStinger));
    settle();
    const int frames = int(device().getInt("me/0/transition/stinger", C("cdrC")));
    device().performAutoTransition(0);
    advance(2);
    EXPECT_TRUE(view->bar()->lightsOn());
    advance(frames + 2);
    EXPECT_FALSE(view->bar()->lightsOn());
    EXPECT_EQ(0, view->bar()->litCount());
}

} // namespace

// A drag whose release a dialog or a pop-up takes ends where the bar
// stands: the bar gives the mouse back, so that the next press and drag
// away from the handle moves no transition.
TEST_F(TBarRoad, ADragWhoseReleaseIsTakenElsewhereEndsWhereTheBarStands)
{
    TBarWidget* bar = view->bar();
    bar->grab();
    const QRect handle = bar->handleRect();
    ASSERT_FALSE(handle.isNull());
    // Beside the handle, where a press starts no drag.
    const QPoint elsewhere(4, view->height() / 2);
    ASSERT_FALSE(handle.contains(bar->mapFrom(view.get(), elsewhere)));
    for (const Interruption& interruption : interruptions()) {
        SCOPED_TRACE(interruption.name);
        const QPoint from = handle.center();
        sim().clearCallLog();
        systemMouse(bar, QEvent::MouseButtonPress, from);
        ASSERT_TRUE(bar->isDragging());
        for (int dy = 15; dy <= 45; dy += 15)
            systemMouse(bar, QEvent::MouseMove, from - QPoint(0, dy));
        settle();
        ASSERT_FALSE(writes().empty());
        {
            const std::shared_ptr<QWidget> shown = interruption.open(view.get());
            interruption.release(shown.get(), bar, from - QPoint(0, 45));
        }
        settle();
        EXPECT_FALSE(bar->isDragging());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        const int stands = bar->value();
        sim().clearCallLog();
        systemMouse(view.get(), QEvent::MouseButtonPress, elsewhere);
        systemMouse(view.get(), QEvent::MouseMove, elsewhere + QPoint(0, 120));
        systemMouse(view.get(), QEvent::MouseButtonRelease, elsewhere + QPoint(0, 120));
        settle();
        EXPECT_TRUE(writes().empty()) << "the transition moved to " << writes().front().argument;
        EXPECT_EQ(stands, bar->value());
        // Back to the bottom for the next case.
        device().set("me/0", C("tsps"), Value::ofFloat(0.0));
        settle();
    }
}

// The camera page on the simulated switcher: columns, what the controls send
// to the cameras, column selection and the preview aux, the full colour
// panel and its animation, the lock and the tally.
#include "CameraControlColourWidgets.h"
#include "CameraControlContainer.h"
#include "CameraControlModel.h"
#include "CameraControlView.h"
#include "CameraControlWidgets.h"
#include "CameraTestSupport.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "Settings.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDialog>
#include <QGraphicsLinearLayout>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace pagetest;
using namespace cameratest;

namespace {

constexpr std::uint32_t kModel = C("a4k1"); // ten buttons, three aux outputs

void sceneClick(QGraphicsItem* item, const QPointF& pos)
{
    sceneMouse(item, QEvent::GraphicsSceneMousePress, pos);
    sceneMouse(item, QEvent::GraphicsSceneMouseRelease, pos);
}

class CameraPageTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Settings::instance()->setCameraPreviewOutputAux(qint32(kModel), 0);
        page = std::make_unique<CameraControlContainer>();
        page->resize(1300, 860);
    }
    void TearDown() override
    {
        page.reset();
        CameraTest::TearDown();
    }
    void openPage(int cameras = 3)
    {
        connectTo(cameraScenario(kModel, cameras));
        page->setSwitcher(switcher.get());
        page->show();
        settle();
        sim().clearCallLog();
    }
    // Shows another page beside the first, as large.
    void showBeside(CameraControlContainer& other)
    {
        other.resize(page->size());
        other.show();
        settle();
    }
    // The switcher renames a listed camera's input (its short name).
    void renameCamera(int cameraIndex, const char16_t* name)
    {
        const auto monitor = CameraControlModel::instance()->monitorModel();
        ASSERT_TRUE(monitor);
        const QString path = QStringLiteral("input/%1").arg(monitor->cameraInputIds()[cameraIndex]);
        ASSERT_GE(device().set(path.toStdString(), C("shnm"), qmxsim::Value::ofString(name)), 0);
        settle();
    }
    CameraControlView* view() const { return page->view(); }
    CameraControlUnit* unit(int i) const { return view()->units().value(i); }
    // Runs an animation of the page to its end.
    void finish(QAbstractAnimation* animation)
    {
        ASSERT_TRUE(animation);
        animation->setCurrentTime(animation->totalDuration());
        settle();
    }

    std::unique_ptr<CameraControlContainer> page;
};

TEST_F(CameraPageTest, OneColumnPerListedCamera)
{
    openPage();
    ASSERT_EQ(view()->units().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unit(i)->cameraIndex(), i);
    // 1 + 3 x 300 + 2 gaps + 1.
    EXPECT_EQ(view()->canvas()->preferredWidth(), 904);
    EXPECT_EQ(view()->auxBar()->buttons().size(), 3);
    EXPECT_EQ(unit(1)->header()->name(), QStringLiteral("IN2"));
    EXPECT_EQ(unit(0)->exposureWidget()->gainStepper()->values().size(), 4);
    saveScreenshot(page.get(), QStringLiteral("camera_page"));

    // A narrow page scrolls, and the shadows follow the scroll position.
    page->resize(700, 860);
    settle();
    QScrollBar* bar = view()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_DOUBLE_EQ(page->leftShadow()->depth(), 1.0);
    EXPECT_DOUBLE_EQ(page->rightShadow()->depth(), 0.0);

    page->setSwitcher(nullptr);
    settle();
    EXPECT_TRUE(view()->units().isEmpty());
}

TEST_F(CameraPageTest, AHiddenPageBuildsItsColumnsWhenShownOrAskedFor)
{
    connectTo(cameraScenario(kModel, 3));
    page->setSwitcher(switcher.get());
    settle();
    // The selector bar follows the camera list at once; the columns wait.
    EXPECT_EQ(view()->auxBar()->buttons().size(), 3);
    EXPECT_EQ(view()->canvas()->canvasLayout()->count(), 0);

    page->show();
    settle();
    EXPECT_EQ(view()->canvas()->canvasLayout()->count(), 3);
    ASSERT_EQ(view()->units().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unit(i)->cameraIndex(), i);
    EXPECT_EQ(unit(1)->header()->name(), QStringLiteral("IN2"));
    EXPECT_EQ(unit(0)->exposureWidget()->gainStepper()->values().size(), 4);
    EXPECT_EQ(view()->canvas()->preferredWidth(), 904);

    // Hidden, a disconnect still empties the page at once: no column
    // outlives its camera.
    page->hide();
    page->setSwitcher(nullptr);
    settle();
    EXPECT_EQ(view()->canvas()->canvasLayout()->count(), 0);

    // Columns asked for while hidden are built then, bound to their cameras.
    page->setSwitcher(switcher.get());
    settle();
    ASSERT_EQ(view()->units().size(), 3);
    EXPECT_EQ(unit(2)->header()->name(), QStringLiteral("IN3"));
}

TEST_F(CameraPageTest, TheJoystickDrivesTheCamerasAperture)
{
    openPage();
    CameraControlJoystickWidget* pad = unit(0)->exposureWidget()->joystick();
    pad->setPosition(0.5, 0.5);
    const QPointF start = pad->knobCentre();
    const QRectF travel = pad->travelArea();
    // Up to y = 0.25 with the ceiling open: iris 0.75, aperture 0.25.
    sceneMouse(pad, QEvent::GraphicsSceneMousePress, start);
    sceneMouse(pad, QEvent::GraphicsSceneMouseMove, start - QPointF(0, travel.height() * 0.25));
    sceneMouse(pad, QEvent::GraphicsSceneMouseRelease, start - QPointF(0, travel.height() * 0.25));
    settle();
    EXPECT_NEAR(unit(0)->exposureWidget()->iris(), 0.75, 1e-9);
    EXPECT_NEAR(value(1, 0, 3), 0.25, 1e-9);
    // Pedestal: the lift luma follows the pad's x.
    EXPECT_NEAR(value(1, 8, 0, 3), 0.0, 1e-9);

    // The coarse ceiling scales what the pad sends.
    Q_EMIT unit(0)->exposureWidget()->coarseSlider()->valueChange(0.5);
    settle();
    EXPECT_NEAR(value(1, 0, 3), 1 - 0.375, 1e-9);
    EXPECT_DOUBLE_EQ(CameraControlModel::instance()->submodel(0)->apertureCoarse(), 0.5);
}

TEST_F(CameraPageTest, ColourWheelAndStepsReachTheCamera)
{
    openPage();
    CameraControlColourAdjust* panel = unit(1)->colourPanel();
    CameraControlColourWheel* wheel = panel->wheel();
    const QPointF c = wheel->centre();
    const double r = wheel->radius() - 13;
    ASSERT_GT(r, 0);
    sceneMouse(wheel, QEvent::GraphicsSceneMousePress, c);
    sceneMouse(wheel, QEvent::GraphicsSceneMouseMove, c + QPointF(12 * r, 0));
    sceneMouse(wheel, QEvent::GraphicsSceneMouseRelease, c + QPointF(12 * r, 0));
    settle();
    // The right edge of the lift wheel is Cb 176 at the default lift's luma.
    const ColourRGBY expected = colourFromYCbCr(ColourLift, 125.5225, 176, 128);
    const std::vector<double> lift = values(2, 8, 0);
    ASSERT_EQ(lift.size(), 4u);
    EXPECT_NEAR(lift[0], expected.red, 1e-9);
    EXPECT_NEAR(lift[1], expected.green, 1e-9);
    EXPECT_NEAR(lift[2], expected.blue, 1e-9);

    // The shutter stepper writes the exposure in microseconds.
    Q_EMIT unit(1)->exposureWidget()->shutterStepper()->valueChanged(1, QString());
    settle();
    EXPECT_EQ(value(2, 1, 5), 16667);
}

TEST_F(CameraPageTest, SelectingAColumnRoutesItsCameraToThePreviewAux)
{
    openPage();
    auto monitor = CameraControlModel::instance()->monitorModel();
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->auxIndex(), 0);
    // Clicking any control of the column selects it and still works it.
    SwitcherGraphicsButton* lock = unit(2)->header()->lockButton();
    sceneClick(lock, QPointF(11, 11));
    settle();
    EXPECT_EQ(device().getInt("input/8001/aux", C("ipsC")), monitor->cameraInputIds()[2]);
    EXPECT_TRUE(unit(2)->isHighlighted());
    EXPECT_FALSE(unit(0)->isHighlighted());
    EXPECT_TRUE(view()->auxBar()->buttons().at(2)->isChecked());
    EXPECT_TRUE(CameraControlModel::instance()->submodel(2)->isPreviewLocked());

    // The selector bar selects too.
    Q_EMIT view()->auxBar()->buttons().at(0)->clicked(true);
    settle();
    EXPECT_EQ(device().getInt("input/8001/aux", C("ipsC")), monitor->cameraInputIds()[0]);
    EXPECT_TRUE(unit(0)->isHighlighted());
}

// A change the cameras do not take (every write to them refused, or kept as
// it was with no report): the page goes back to what it showed, which is
// what the cameras hold. (Which column is selected is the page's own.)
TEST_F(CameraPageTest, ChangesTheSwitcherDoesNotTakeLeaveThePageShowingTheCameras)
{
    openPage();
    struct Row {
        const char* name;
        int column;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"joystick", 0,
         [&] {
             CameraControlJoystickWidget* pad = unit(0)->exposureWidget()->joystick();
             const QPointF start = pad->knobCentre();
             const QPointF to = start - QPointF(0, pad->travelArea().height() * 0.25);
             sceneMouse(pad, QEvent::GraphicsSceneMousePress, start);
             sceneMouse(pad, QEvent::GraphicsSceneMouseMove, to);
             sceneMouse(pad, QEvent::GraphicsSceneMouseRelease, to);
         }},
        {"colour wheel", 1,
         [&] {
             CameraControlColourWheel* wheel = unit(1)->colourPanel()->wheel();
             const QPointF c = wheel->centre();
             const QPointF to = c + QPointF(12 * (wheel->radius() - 13), 0);
             sceneMouse(wheel, QEvent::GraphicsSceneMousePress, c);
             sceneMouse(wheel, QEvent::GraphicsSceneMouseMove, to);
             sceneMouse(wheel, QEvent::GraphicsSceneMouseRelease, to);
         }},
        {"shutter", 1, [&] { Q_EMIT unit(1)->exposureWidget()->shutterStepper()->valueChanged(1, QString()); }},
        {"iris range slider", 0,
         [&] {
             QSlider* slider = unit(0)->exposureWidget()->coarseSlider()->innerSlider();
             const int lo = slider->minimum(), hi = slider->maximum();
             slider->setSliderDown(true);
             slider->setSliderPosition(slider->value() > (lo + hi) / 2 ? lo + (hi - lo) / 4 : hi - (hi - lo) / 4);
             slider->triggerAction(QAbstractSlider::SliderMove);
             slider->setSliderDown(false);
         }},
    };
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept"));
            Q_EMIT unit(row.column)->ccuSelected(row.column);
            settle();
            const QImage before = picture(page.get());
            sim().injectFault("camera", "Set*", answer);
            sim().clearCallLog();
            row.change();
            settle();
            EXPECT_FALSE(writes().empty());
            sim().clearFaults();
            EXPECT_TRUE(samePicture(picture(page.get()), before,
                                    QStringLiteral("camera_page_not_taken_%1%2").arg(row.name).arg(answer)));
        }
    }
}

namespace {

// The user's changes of one control of the page, as the pointer makes them;
// none for what is no control.
std::vector<std::function<void()>> changesOf(QGraphicsItem* item)
{
    auto* w = dynamic_cast<QGraphicsWidget*>(item);
    if (!w)
        return {};
    const QSizeF size = w->size();
    const QPointF centre(size.width() / 2, size.height() / 2);
    if (auto* slider = dynamic_cast<SwitcherGraphicsSlider*>(w)) {
        QSlider* inner = slider->innerSlider();
        return {[inner] {
            const int lo = inner->minimum(), hi = inner->maximum();
            inner->setSliderDown(true);
            inner->setSliderPosition(inner->value() > (lo + hi) / 2 ? lo + (hi - lo) / 4 : hi - (hi - lo) / 4);
            inner->triggerAction(QAbstractSlider::SliderMove);
            inner->setSliderDown(false);
        }};
    }
    if (dynamic_cast<SwitcherGraphicsButton*>(w))
        return {[w, centre] { sceneClick(w, centre); }};
    if (dynamic_cast<SwitcherGraphicsSpinBox*>(w))
        return {[w, size] { sceneClick(w, QPointF(3, size.height() / 2)); },
                [w, size] { sceneClick(w, QPointF(size.width() - 3, size.height() / 2)); }};
    if (dynamic_cast<SwitcherGraphicsWheel*>(w) || dynamic_cast<SwitcherGraphicsSliderWheel*>(w) ||
        dynamic_cast<SwitcherGraphicsSlideLabel*>(w) || dynamic_cast<CameraControlColourWheel*>(w) ||
        dynamic_cast<CameraControlJoystickWidget*>(w)) {
        const QPointF to = centre + QPointF(size.width() / 4, -size.height() / 4);
        return {[w, centre, to] { sceneDrag(w, centre, to); }};
    }
    return {};
}

} // namespace

// Every control of every column, with the full colour panel closed and open,
// changed while the cameras take nothing (every write refused, or kept as it
// was with no report): the page goes back to what it showed, which is what
// the cameras hold. Pop-ups asking to confirm are declined (nothing
// written). Not values, and so not compared: the marks of the jog wheels,
// which run with the hand; and, while the full panel is open, the columns
// beside it, whose small panel turns to the part (lift, gamma, gain) last
// touched in the full one.
TEST_F(CameraPageTest, EveryControlChangedWhileTheCamerasTakeNothingShowsTheCameras)
{
    openPage();
    QTimer decline;
    QObject::connect(&decline, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    decline.start(5);
    const auto pageRectOf = [this](const QGraphicsItem* item) {
        return view()
            ->mapFromScene(item->sceneBoundingRect())
            .boundingRect()
            .translated(view()->viewport()->mapTo(page.get(), QPoint(0, 0)));
    };
    // The page's picture, cut to `area` (all when null), the jog wheels blacked out.
    const auto shown = [&](const QGraphicsItem* area) {
        QImage image = picture(page.get());
        QPainter painter(&image);
        for (QGraphicsItem* item : view()->scene()->items())
            if (item->isVisible() &&
                (dynamic_cast<SwitcherGraphicsWheel*>(item) || dynamic_cast<SwitcherGraphicsSliderWheel*>(item)))
                painter.fillRect(pageRectOf(item), Qt::black);
        painter.end();
        return area ? image.copy(pageRectOf(area)) : image;
    };
    int changed = 0;
    for (bool full : {false, true}) {
        if (full) {
            // The full colour panel of the second column.
            unit(1)->colourPanel()->setExpanded(true);
            Q_EMIT unit(1)->colourPanel()->expandButton()->clicked(true);
            finish(view()->runningAnimation());
            ASSERT_TRUE(view()->colourPanel());
        }
        const QList<QGraphicsItem*> items = full ? view()->colourPanel()->childItems() : view()->scene()->items();
        QList<QGraphicsItem*> controls;
        for (QGraphicsItem* item : items) {
            controls << item;
            if (full)
                for (QGraphicsItem* inner : item->childItems())
                    controls << inner << inner->childItems();
        }
        for (QGraphicsItem* item : controls) {
            if (!item->isVisible() || !item->isEnabled() || (full && !view()->colourPanel()))
                continue;
            // The lock and the panels are the page's own, and a locked column
            // takes nothing.
            bool ownChoice = dynamic_cast<CameraControlHeader*>(item->parentItem());
            for (int i = 0; unit(i); ++i)
                ownChoice = ownChoice || item == unit(i)->colourPanel()->expandButton();
            if (ownChoice)
                continue;
            auto* object = dynamic_cast<QGraphicsObject*>(item);
            const std::string name = object ? object->metaObject()->className() : "item";
            int n = 0;
            for (const std::function<void()>& change : changesOf(item)) {
                ++n;
                for (HRESULT answer : {E_FAIL, S_FALSE}) {
                    // A column takes changes once selected.
                    for (int i = 0; !full && unit(i); ++i)
                        if (unit(i)->isAncestorOf(item))
                            Q_EMIT unit(i)->ccuSelected(i);
                    settle();
                    const QGraphicsItem* area = full ? view()->colourPanel() : nullptr;
                    const QImage before = shown(area);
                    sim().injectFault("camera", "Set*", answer);
                    sim().clearCallLog();
                    change();
                    settle();
                    std::vector<qmxsim::CallRecord> tried = writes();
                    sim().clearFaults();
                    // The click also selects the column again, routing it to the aux as before.
                    tried.erase(std::remove_if(tried.begin(), tried.end(),
                                               [](const qmxsim::CallRecord& r) { return r.path.rfind("camera", 0); }),
                                tried.end());
                    if (tried.empty() || (full && !view()->colourPanel()))
                        continue; // a choice of the page's own (a panel, a part of it)
                    ++changed;
                    settle();
                    EXPECT_TRUE(
                        samePicture(shown(area), before, QStringLiteral("camera_page_every_control_%1").arg(changed)))
                        << name << " change " << n << (full ? ", full panel" : "")
                        << (answer == E_FAIL ? ", refused" : ", kept") << ", writing " << tried.front().method;
                }
            }
        }
    }
    EXPECT_GT(changed, 20);
}

TEST_F(CameraPageTest, FullPanelAnimatesLocksCloseItAndTallyShows)
{
    openPage();
    CameraControlUnit* u = unit(1);
    // A click on the expand button checks it, then asks for the panel.
    u->colourPanel()->setExpanded(true);
    Q_EMIT u->colourPanel()->expandButton()->clicked(true);
    QAbstractAnimation* opening = view()->runningAnimation();
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->totalDuration(), 250);
    ASSERT_TRUE(view()->colourPanel());
    // While it runs, clicks on the page do nothing.
    QSignalSpy selected(u, &CameraControlUnit::ccuSelected);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->mapFromScene(u->header()->mapToScene(20, 20)));
    EXPECT_EQ(selected.count(), 0);
    finish(opening);
    EXPECT_FALSE(view()->runningAnimation());
    ASSERT_TRUE(view()->colourPanel());
    EXPECT_TRUE(u->colourPanel()->isExpanded());
    EXPECT_GT(view()->colourPanel()->size().width(), 800);
    view()->colourPanel()->update();
    settle();
    saveScreenshot(page.get(), QStringLiteral("camera_full_panel"));

    // The full panel's sliders reach the camera.
    Q_EMIT view()->colourPanel()->slider(0)->valueChange(0.25);
    settle();
    EXPECT_EQ(values(2, 8, 4), std::vector<double>({0.5, 0.5}));

    // Locking the column closes the panel and greys the column but its header.
    CameraControlModel::instance()->submodel(1)->userChangePreviewLock(true);
    settle();
    QAbstractAnimation* closing = view()->runningAnimation();
    ASSERT_TRUE(closing);
    finish(closing);
    EXPECT_FALSE(view()->colourPanel());
    EXPECT_FALSE(u->exposureWidget()->isEnabled());
    EXPECT_FALSE(u->colourPanel()->isEnabled());
    EXPECT_TRUE(u->header()->isEnabled());

    // A lock that arrives while the panel is still opening closes it too.
    CameraControlModel::instance()->submodel(1)->userChangePreviewLock(false);
    settle();
    u->colourPanel()->setExpanded(true);
    Q_EMIT u->colourPanel()->expandButton()->clicked(true);
    ASSERT_TRUE(view()->runningAnimation());
    CameraControlModel::instance()->submodel(1)->userChangePreviewLock(true);
    settle();
    finish(view()->runningAnimation());
    EXPECT_FALSE(view()->colourPanel());
    EXPECT_FALSE(u->colourPanel()->isExpanded());

    // Program tally turns the header to "On Air".
    auto monitor = CameraControlModel::instance()->monitorModel();
    device().set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(monitor->cameraInputIds()[1]));
    settle();
    EXPECT_TRUE(u->header()->isOnAir());
    EXPECT_FALSE(unit(0)->header()->isOnAir());
    saveScreenshot(page.get(), QStringLiteral("camera_page_on_air_locked"));
}

// The cameras are changed at the cameras themselves (and the inputs' names
// and tally elsewhere) while the page is open: the page shows what it shows
// once it has read the switcher afresh, and sends nothing back.
TEST_F(CameraPageTest, OpenPageFollowsChangesMadeElsewhere)
{
    openPage();
    std::uint32_t seed = 3;
    for (const char* area : {"camera", "input/", "me/"}) {
        const QImage before = picture(page.get());
        ASSERT_GT(device().randomizeState(seed++, area), 0) << area;
        settle();
        for (const auto& w : writes())
            ADD_FAILURE() << area << ": wrote " << w.path << " " << w.method;
        const QImage shown = picture(page.get());
        EXPECT_NE(shown, before) << area << ": the changes show on the page";
        page->setSwitcher(nullptr);
        page->setSwitcher(switcher.get());
        EXPECT_TRUE(samePicture(shown, picture(page.get()), QString("camera_page_changed_elsewhere_") + area[0]));
        sim().clearCallLog();
    }
}
// The switcher goes and comes back with its cameras changed meanwhile: the
// page shows the new state, not the last one's, and sends nothing.
TEST_F(CameraPageTest, AReconnectedPageShowsTheNewSwitcher)
{
    openPage();
    std::uint32_t seed = 13;
    for (const char* area : {"camera", "input/", "me/"})
        ASSERT_GT(device().randomizeState(seed++, area), 0) << area;
    settle();
    page->setSwitcher(nullptr);
    settle();
    connectTo(cameraScenario(kModel, 3));
    for (const char* area : {"camera", "input/", "me/"})
        ASSERT_GT(device().randomizeState(seed++, area), 0) << area;
    settle();
    sim().clearCallLog();
    page->setSwitcher(switcher.get());
    settle();
    // A connection subscribes to the cameras' periodic reports and sets the
    // defaults the page always sets (colour bars off); nothing else.
    for (const auto& w : writes())
        if (w.method != "SetPeriodicFlushEnabled" &&
            !(w.method == "SetInt8s" && w.argument.find(" 4.4") != std::string::npos))
            ADD_FAILURE() << "wrote " << w.path << " " << w.method << " " << w.code << " " << w.argument;
    const QImage shown = picture(page.get());
    // The page opened afresh takes over the cameras.
    page->setSwitcher(nullptr);
    settle();
    CameraControlContainer fresh;
    fresh.resize(page->size());
    fresh.setSwitcher(switcher.get());
    fresh.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return fresh.view()->units().size() == 3;
        },
        5000));
    EXPECT_TRUE(samePicture(shown, picture(&fresh), QStringLiteral("camera_page_reconnected")));
}

// The camera model is shared by every page: a page made after another shows
// the cameras the model already lists, and both follow what comes later (a
// new button map, the switcher handed over again, a camera renamed).
TEST_F(CameraPageTest, APageOpenedAfterAnotherShowsTheCamerasAndBothFollowThem)
{
    openPage();
    ASSERT_EQ(view()->units().size(), 3);
    CameraControlContainer second;
    showBeside(second);
    const auto columns = [](const CameraControlContainer& p) {
        QList<int> out;
        for (CameraControlUnit* u : p.view()->units())
            out << u->cameraIndex();
        return out;
    };
    const auto names = [](const CameraControlContainer& p) {
        QStringList out;
        for (CameraControlUnit* u : p.view()->units())
            out << u->header()->name();
        return out;
    };
    EXPECT_EQ(columns(second), QList<int>({0, 1, 2}));
    EXPECT_EQ(second.view()->auxBar()->buttons().size(), 3);
    EXPECT_EQ(names(second), QStringList({"IN1", "IN2", "IN3"}));

    // A new button map reaches both.
    const qint32 p = qint32(product());
    Settings::instance()->setButtonExternalInput(p, 0, 2);
    Settings::instance()->setButtonExternalInput(p, 2, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return columns(*page) == QList<int>({2, 1, 0}) && columns(second) == QList<int>({2, 1, 0});
        },
        5000));

    // The switcher handed over again (no disconnect between): the model makes
    // new cameras, and both pages' columns are bound to them.
    sim().clearCallLog();
    second.setSwitcher(switcher.get());
    settle();
    // The new cameras' periodic reports are set up.
    int periodic = 0;
    for (const auto& w : writes())
        periodic += w.method == "SetPeriodicFlushEnabled";
    EXPECT_GT(periodic, 0);
    renameCamera(1, u"CAMB");
    for (const CameraControlContainer* shown : {page.get(), &second}) {
        EXPECT_EQ(columns(*shown), QList<int>({2, 1, 0}));
        EXPECT_EQ(names(*shown), QStringList({"IN3", "CAMB", "IN1"}));
        EXPECT_EQ(shown->view()->auxBar()->buttons().size(), 3);
    }
    CameraControlModel::instance()->submodel(1)->userChangePreviewLock(true);
    settle();
    EXPECT_FALSE(unit(1)->exposureWidget()->isEnabled());
    EXPECT_FALSE(second.view()->units().value(1)->exposureWidget()->isEnabled());
}

TEST_F(CameraPageTest, ClosingOnePageLeavesAnotherShowingAndFollowingTheCameras)
{
    openPage();
    ASSERT_EQ(view()->units().size(), 3);
    {
        CameraControlContainer second;
        showBeside(second);
        ASSERT_EQ(second.view()->units().size(), 3);
    }
    settle();
    // The model the pages share still holds the switcher's cameras.
    EXPECT_EQ(CameraControlModel::instance()->cameraCount(), 3);
    ASSERT_EQ(view()->units().size(), 3);
    EXPECT_EQ(view()->auxBar()->buttons().size(), 3);
    renameCamera(1, u"CAMB");
    EXPECT_EQ(unit(1)->header()->name(), QStringLiteral("CAMB"));

    // The last page to go lets the switcher go too.
    page.reset();
    settle();
    EXPECT_EQ(CameraControlModel::instance()->cameraCount(), 0);
}
} // namespace

// A drag on a camera's controls whose release never comes (a modal dialog,
// the notice of a lost connection or a pop-up menu takes it) ends where the
// interruption comes: the zoom stops at once, and once the interruption is
// gone the pointer moving over the page, no button held, moves nothing and
// sends the cameras nothing; the next press lands where it is made.
TEST_F(CameraPageTest, ADragWhoseReleaseIsTakenElsewhereEndsAndSendsNothingMore)
{
    openPage();
    CameraControlExposureIrisWidget* exposure = unit(0)->exposureWidget();
    CameraControlColourWheel* colourWheel = unit(0)->colourPanel()->wheel();
    struct Control {
        const char* name;
        QGraphicsItem* item;
        QPointF press, move;
    };
    auto centre = [](QGraphicsItem* item) { return item->boundingRect().center(); };
    const Control controls[] = {
        {"stick", exposure->joystick(), exposure->joystick()->knobCentre(), {-15, -25}},
        {"zoom wheel", exposure->zoomWheel(), centre(exposure->zoomWheel()), {0, -30}},
        {"focus wheel", exposure->focusWheel(), centre(exposure->focusWheel()), {30, 0}},
        {"coarse iris slider",
         exposure->coarseSlider(),
         QPointF(exposure->coarseSlider()->size().width() / 2, 4),
         {0, 30}},
        {"colour wheel", colourWheel, colourWheel->centre(), {25, 0}},
    };
    QWidget* viewport = view()->viewport();
    auto at = [&](QGraphicsItem* item, const QPointF& pos) { return view()->mapFromScene(item->mapToScene(pos)); };
    const double zoomAtRest = value(1, 0, 9);
    const QPoint blank(viewport->width() - 20, viewport->height() / 2);
    ASSERT_FALSE(view()->itemAt(blank) && view()->itemAt(blank) != view()->canvas());
    for (const Interruption& interruption : interruptions()) {
        for (const Control& c : controls) {
            const std::string where = std::string(c.name) + ", " + interruption.name;
            SCOPED_TRACE(where);
            const QPoint from = at(c.item, c.press), to = at(c.item, c.press + c.move);
            sim().clearCallLog();
            systemMouse(viewport, QEvent::MouseButtonPress, from);
            for (int step = 1; step <= 3; ++step)
                systemMouse(viewport, QEvent::MouseMove, from + (to - from) * step / 3);
            settle();
            ASSERT_FALSE(writes().empty()) << "the drag sent nothing";
            if (c.item == exposure->zoomWheel()) {
                ASSERT_NE(value(1, 0, 9), zoomAtRest) << "the zoom did not start";
            }
            {
                const std::shared_ptr<QWidget> shown = interruption.open(viewport);
                settle();
                EXPECT_EQ(value(1, 0, 9), zoomAtRest) << "the zoom runs on";
                interruption.release(shown.get(), viewport, to);
            }
            settle();
            EXPECT_FALSE(view()->scene()->mouseGrabberItem()) << "a control still has the mouse";
            EXPECT_FALSE(exposure->joystick()->isGrabbed());
            EXPECT_FALSE(exposure->coarseSlider()->isSliderDown());
            EXPECT_FALSE(colourWheel->isGrabbed());
            sim().clearCallLog();
            for (const QPoint& p : {to + QPoint(20, 20), from, to - QPoint(20, 20)})
                systemMouse(viewport, QEvent::MouseMove, p);
            settle();
            EXPECT_TRUE(writes().empty()) << "the pointer alone sent " << writes().front().method;
            EXPECT_EQ(value(1, 0, 9), zoomAtRest);
            // A click on the empty page beside the columns, so that a
            // control left holding the mouse lets go before the next case.
            systemMouse(viewport, QEvent::MouseButtonPress, blank);
            systemMouse(viewport, QEvent::MouseButtonRelease, blank);
            settle();
        }
    }
    // The next press and drag act as ever.
    sim().clearCallLog();
    const QPoint knob = at(exposure->joystick(), exposure->joystick()->knobCentre());
    systemMouse(viewport, QEvent::MouseButtonPress, knob);
    EXPECT_TRUE(exposure->joystick()->isGrabbed());
    systemMouse(viewport, QEvent::MouseMove, knob + QPoint(0, 20));
    systemMouse(viewport, QEvent::MouseButtonRelease, knob + QPoint(0, 20));
    settle();
    EXPECT_FALSE(exposure->joystick()->isGrabbed());
    EXPECT_FALSE(writes().empty());
}

// The colour panel starting to move mid-drag (a lock set from elsewhere
// closes it) does not keep the drag's release from the stick.
TEST_F(CameraPageTest, AReleaseWhileThePanelMovesEndsTheDrag)
{
    openPage();
    CameraControlJoystickWidget* pad = unit(0)->exposureWidget()->joystick();
    const QPoint knob = view()->mapFromScene(pad->mapToScene(pad->knobCentre()));
    systemMouse(view()->viewport(), QEvent::MouseButtonPress, knob);
    systemMouse(view()->viewport(), QEvent::MouseMove, knob + QPoint(0, -20));
    ASSERT_TRUE(pad->isGrabbed());
    Q_EMIT unit(1)->colourPanel()->expandButton()->clicked(true);
    ASSERT_TRUE(view()->runningAnimation());
    systemMouse(view()->viewport(), QEvent::MouseButtonRelease, knob + QPoint(0, -20));
    EXPECT_FALSE(pad->isGrabbed());
    EXPECT_FALSE(view()->scene()->mouseGrabberItem());
    finish(view()->runningAnimation());
}

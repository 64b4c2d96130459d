/*
 * Exercises combo pop-ups, scroll areas, tabs, sliders and tool tips as real Qt widgets: a test
 * builds a control, drives it by direct calls or by events sent straight to it, and reads back
 * state, signals or painted pixels. Events go through QApplication::sendEvent or QTest, so the
 * result is there on return and no event loop has to run. Widgets belong to the test that makes
 * them, mostly on the stack. Two things outlive a test: the application style sheet, which is put
 * back after use, and the arrow position in ToolTipStyle, which is static and must be set before
 * painting a tip.
 */
#include "ComboMenus.h"
#include "StyledControls.h"
#include "Tabs.h"

#include <QActionGroup>
#include <QApplication>
#include <QAbstractItemView>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Gives the menu a constant place and records the width it was asked about. The start value of -1
// cannot pass the later "greater than 0" check, so that check proves position() was called with a
// real width.
class FixedPositioner : public ComboBoxPopupPositioner {
public:
    QPoint position(int menuWidth) override
    {
        lastWidth = menuWidth;
        return QPoint(100, 100);
    }
    int lastWidth = -1;
};
} // namespace

TEST(ComboBoxPopupMenu, ActiveIndexCountsSeparators)
{
    ComboBoxPopupMenu menu;
    FixedPositioner positioner;
    menu.setPositioner(&positioner);
    menu.show(1); // no menu yet: nothing happens
    EXPECT_EQ(menu.menu(), nullptr);
    menu.addItem(QStringLiteral("Fill"), 7);
    menu.addSeparator();
    menu.addItem(QStringLiteral("Key"), 2);
    QSignalSpy aboutToShow(&menu, &ComboBoxPopupMenu::aboutToShow);
    // The argument is a position among the menu's actions, separators included: Fill is 0, the
    // separator 1 and Key 2. If separators were skipped, Key would be 1 and this call would find
    // nothing to make active.
    menu.show(2);
    EXPECT_EQ(aboutToShow.count(), 1);
    EXPECT_GT(positioner.lastWidth, 0);
    ASSERT_NE(menu.menu()->activeAction(), nullptr);
    EXPECT_EQ(menu.menu()->activeAction()->text(), QStringLiteral("Key"));
    menu.hide();
    // Positions before the first and past the last action still open the menu, but leave no action
    // active, not even the Key entry left from the earlier call.
    for (int index : {-1, 99}) {
        menu.show(index);
        EXPECT_EQ(menu.menu()->activeAction(), nullptr) << index;
        menu.hide();
    }

    QSignalSpy activated(&menu, &ComboBoxPopupMenu::activated);
    // The slot is called directly, so no mouse event is needed. An action that was never added to
    // this menu must not emit, which is why the count is still 1 after the stranger.
    menu.selectedItem(menu.menu()->actions()[2]);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 2);
    QAction stranger(QStringLiteral("x"));
    menu.selectedItem(&stranger);
    EXPECT_EQ(activated.count(), 1);

    // These setters find an item by the id given to addItem, not by its position: id 7 is the
    // action at position 0. An id nobody uses, such as 42, gives a null pointer, so callers must
    // check the result.
    EXPECT_EQ(menu.setItemEnabled(42, false), nullptr);
    QAction* key = menu.setItemEnabled(2, false);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->isEnabled());
    menu.setItemText(7, QStringLiteral("Fill Source"));
    EXPECT_EQ(menu.menu()->actions()[0]->text(), QStringLiteral("Fill Source"));
    // A negative width ends up as 0, which means no minimum.
    menu.setMenuMinimumWidth(-4);
    EXPECT_EQ(menu.menu()->minimumWidth(), 0);
    menu.setMenuMinimumWidth(150);
    EXPECT_EQ(menu.menu()->minimumWidth(), 150);

    // A QActionGroup is exclusive unless told otherwise, so checking id 10 has to uncheck id 11.
    // The last action is B, whose state is read both times.
    QActionGroup* group = menu.createActionGroup();
    menu.addCheckableItem(QStringLiteral("A"), 10, group);
    menu.addCheckableItem(QStringLiteral("B"), 11, group);
    menu.setItemChecked(11, true);
    EXPECT_TRUE(menu.menu()->actions().last()->isChecked());
    menu.setItemChecked(10, true);
    EXPECT_FALSE(menu.menu()->actions().last()->isChecked());
}

TEST(CustomMenu, NoPaintOnScreenOffWindows)
{
    CustomMenu menu;
#ifndef Q_OS_WIN
    // This check is compiled out on Windows; the two below hold on every platform.
    EXPECT_FALSE(menu.testAttribute(Qt::WA_PaintOnScreen));
#endif
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(menu.windowFlags() & Qt::FramelessWindowHint);
}

TEST(SwitcherComboBox, PopupPlacementStaysOnScreen)
{
    const QRect area(0, 0, 800, 600);
    struct Row {
        QRect popup;
        QRect placed;
    };
    // Only y and height may change; x and width come back as given. In the second row 500 + 200 =
    // 700 passes the bottom edge at 600 by 100, so y drops to 400. In the last row the height is
    // limited to 600 first, and then y = 0 is the only place where it fits.
    const Row rows[] = {
        {QRect(10, 100, 120, 200), QRect(10, 100, 120, 200)},
        {QRect(10, 500, 120, 200), QRect(10, 400, 120, 200)},  // moved up to end at the bottom
        {QRect(10, -30, 120, 200), QRect(10, 0, 120, 200)},    // moved down to the top
        {QRect(10, 50, 120, 900), QRect(10, 0, 120, 600)},     // cut to the screen height
    };
    for (const Row& r : rows)
        EXPECT_EQ(SwitcherComboBox::placePopup(r.popup, area), r.placed);
}

TEST(SwitcherComboBox, WheelLeftToParentAndItemsDisable)
{
    SwitcherComboBox combo;
    combo.addItems({QStringLiteral("One"), QStringLiteral("Two")});
    combo.setCurrentIndex(0);
    // The delta of -120 is one notch downwards, which would move a plain QComboBox from item 0 to
    // item 1 where its style allows wheel scrolling. Starting at item 0 therefore leaves room for
    // an unwanted step to show.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&combo, &wheel);
    // Qt hands a wheel event on to the parent widget only while it is not accepted, so a page
    // holding this combo can keep scrolling under the pointer.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.height(), 25);
    combo.setComboBoxItemEnabled(1, false);
    combo.setComboBoxItemEnabled(5, false); // out of range: nothing
    // The enabled flag lives on the model's items, so the test reads it there. Item 0 is checked
    // too, to show that the out of range call did not land on another item.
    auto* model = qobject_cast<QStandardItemModel*>(combo.model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(1)->isEnabled());
    EXPECT_TRUE(model->item(0)->isEnabled());
}

TEST(SwitcherComboBox, PopupPanelDrawnLikeTheMenusWithAndWithoutAStyleSheet)
{
    // The list's panel takes the menus' margins whether the program runs
    // under a style sheet (the pop-up follows the combo's style) or not.
    const QString previous = qApp->styleSheet();
    for (const QString& sheet : {QString(), QStringLiteral("QLabel { color: red; }")}) {
        SCOPED_TRACE(sheet.toStdString());
        // The sheet is set before the combo is built, so construction itself happens under the
        // style being tested.
        qApp->setStyleSheet(sheet);
        QWidget holder;
        auto* combo = new SwitcherComboBox(&holder);
        combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        // QComboBox puts its list view inside a private container widget, reachable only as the
        // view's parent. The metric is asked of the container's own style, as that is the one its
        // panel is laid out with.
        QWidget* container = combo->view()->parentWidget();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, container), 4);
    }
    // The sheet belongs to the whole application, so leaving it set would change how later tests
    // are drawn.
    qApp->setStyleSheet(previous);
}

TEST(SwitcherComboBox, PopupInsideAGraphicsSceneOpensOverTheCombo)
{
    QGraphicsScene scene(0, 0, 400, 300);
    QGraphicsView view(&scene);
    view.resize(420, 320);
    view.show();
    auto* holder = new QWidget;
    holder->resize(200, 60);
    auto* combo = new SwitcherComboBox(holder);
    combo->move(20, 10);
    combo->resize(150, 25);
    combo->addItems({QStringLiteral("Camera 1"), QStringLiteral("Camera 2"), QStringLiteral("Camera 3")});
    combo->setCurrentIndex(0);
    // The proxy takes ownership of the holder and the scene owns the proxy, so neither is deleted
    // here.
    QGraphicsProxyWidget* proxy = scene.addWidget(holder);
    proxy->setPos(50, 80);
    combo->showPopup();
    QWidget* container = combo->view()->parentWidget();
    ASSERT_TRUE(container->isVisible());
    // The combo's scene position is the proxy's plus its own place in the holder: 50 + 20 = 70 and
    // 80 + 10 = 90. The view then maps that to the screen. The left edges must match exactly,
    // while the top may lie higher, since the pop-up covers the combo and may move up to stay on
    // screen.
    const QPoint comboGlobal = view.mapToGlobal(view.mapFromScene(QPointF(70, 90)));
    EXPECT_EQ(container->x(), comboGlobal.x());
    EXPECT_LE(container->y(), comboGlobal.y());
    EXPECT_GE(container->width(), 150);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(container->geometry()));
    combo->hidePopup();
    EXPECT_FALSE(container->isVisible());
}

TEST(CustomScrollBar, OverlaysTheAreaEdge)
{
    CustomScrollArea area;
    area.resize(300, 200);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->resize(280, 150);
    area.setWidget(content);
    area.show();
    // The bar is a child of the area but lives on the stack. Declared after the area, it is
    // destroyed first and leaves the parent's child list, so the area never tries to delete it.
    CustomScrollBar bar(Qt::Vertical, &area);
    const int E = bar.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // QRect built from two points includes both corners, so x runs from 300 - E to 299, which is E
    // pixels wide, and y from 0 to 199, the full height of 200.
    EXPECT_EQ(bar.geometry(), QRect(QPoint(300 - E, 0), QPoint(299, 199)));
    EXPECT_EQ(bar.pageStep(), 200);
    EXPECT_FALSE(bar.isVisibleTo(&area)); // content fits
    content->resize(280, 900);
    // No event loop runs here, so whatever the resize has queued is delivered by hand before
    // visibility is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(bar.isVisibleTo(&area));
    // The value must travel both ways between the bar and the area's own hidden scroll bar.
    // Content 900 high in an area of 200 leaves roughly 700 to scroll, so neither 120 nor 40 gets
    // clamped.
    bar.setValue(120);
    EXPECT_EQ(area.verticalScrollBar()->value(), 120);
    area.verticalScrollBar()->setValue(40);
    EXPECT_EQ(bar.value(), 40);
    area.resize(320, 250);
    EXPECT_EQ(bar.geometry(), QRect(QPoint(320 - E, 0), QPoint(319, 249)));
    EXPECT_EQ(bar.pageStep(), 250);
}

TEST(CustomScrollArea, ShiftAndAltDoNotScroll)
{
    CustomScrollArea area;
    area.resize(100, 100);
    auto* content = new QWidget;
    content->resize(100, 1000);
    area.setWidget(content);
    area.show();
    for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::AltModifier}) {
        // The event is built by hand rather than through keyClick so that its accepted flag can be
        // read afterwards. Left unaccepted, the key can go on to a parent widget.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, modifier);
        QApplication::sendEvent(&area, &key);
        EXPECT_FALSE(key.isAccepted());
        EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    }
    // The plain key must scroll. This shows that the zeros above come from the modifiers and not
    // from an area that had nothing to scroll.
    QTest::keyClick(&area, Qt::Key_Down);
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

TEST(CustomGraphicsView, SceneFirstThenScrollWithoutShiftOrAlt)
{
    QGraphicsScene scene(0, 0, 100, 2000);
    CustomGraphicsView view;
    view.resize(120, 100);
    view.setScene(&scene);
    view.show();
    // The starting value is read rather than taken to be 0, and the checks compare against it. The
    // scene holds no items, so nothing in it uses the key and the view is left to scroll.
    const int start = view.verticalScrollBar()->value();
    QTest::keyClick(&view, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(view.verticalScrollBar()->value(), start);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_GT(view.verticalScrollBar()->value(), start);

    CustomGraphicsView empty;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&empty, &key); // no scene: nothing, no crash
}

TEST(Tabs, StepWrapsAndRemovalChecksTheFirst)
{
    Tabs tabs;
    QSignalSpy activated(&tabs, &Tabs::tabActivated);
    auto* a = new TextTabButton(QStringLiteral("General"), &tabs);
    auto* b = new TextTabButton(QStringLiteral("Multi View"), &tabs);
    auto* c = new TextTabButton(QStringLiteral("Input Labels"), &tabs);
    tabs.insertButton(0, a);
    tabs.insertButton(1, b);
    tabs.insertButton(2, c);
    EXPECT_EQ(tabs.count(), 3);
    // The first button becomes current on insertion, without a click.
    EXPECT_EQ(tabs.currentIndex(), 0);
    struct Row {
        int offset;
        int expected;
    };
    // The rows run as one sequence, each starting where the one before ended: 0, then 2, 0, 2, 2,
    // 0, 1, 0. In the last row 1 + 4 = 5 gives 0, where modulo 3 would give 2. Below zero goes to
    // the last tab, as in 0 - 1 giving 2. Reordering rows changes the expected values.
    const Row rows[] = {{2, 2}, {1, 0}, {-1, 2}, {0, 2}, {-2, 0}, {1, 1}, {4, 0}}; // past the end wraps to 0, not modulo
    for (const Row& r : rows) {
        tabs.stepTab(r.offset);
        EXPECT_EQ(tabs.currentIndex(), r.expected) << r.offset;
    }
    EXPECT_EQ(activated.last()[0].toInt(), 0);
    tabs.stepTab(1);
    EXPECT_EQ(activated.last()[0].toInt(), 1);
    // The step above made b current. Removing it must move the check to the first button, and b
    // stays alive in the caller's hands: it is still clicked below and finally deleted by the
    // test.
    tabs.removeButton(b); // the checked one
    EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(tabs.count(), 2);
    b->click(); // no longer part of the row
    EXPECT_EQ(tabs.currentIndex(), 0);
    c->click();
    // Two buttons are left, yet c still reports 2. The index is the number given to insertButton
    // and does not close up after a removal.
    EXPECT_EQ(tabs.currentIndex(), 2);
    c->click(); // exclusive: stays
    EXPECT_EQ(tabs.currentIndex(), 2);
    delete b;
}

TEST(TextTabButton, UnderlineCentredAndBounded)
{
    TextTabButton tab(QStringLiteral("Audio"));
    const QFontMetrics metrics(tab.font());
    const int L = tab.underlineLength();
    EXPECT_EQ(tab.minimumSizeHint().width(), L);
    tab.setChecked(true);
    // With 40 spare pixels the centred underline starts at x0 = 20, on the widget's bottom row.
    tab.resize(L + 40, tab.minimumSizeHint().height());
    QImage image = tab.grab().toImage();
    const int y = tab.height() - 1;
    const int x0 = (tab.width() - L) / 2;
    const QRgb orange = QColor(0xeb, 0x6e, 0x00).rgb();
    EXPECT_EQ(image.pixel(x0 + 1, y), orange);
    EXPECT_EQ(image.pixel(x0 + L - 1, y), orange);
    // Sampling two pixels outside each end leaves the boundary pixels themselves unchecked.
    EXPECT_NE(image.pixel(x0 - 2, y), orange);
    EXPECT_NE(image.pixel(x0 + L + 2, y), orange);
}

TEST(TabButton, SizedByItsPlate)
{
    TabButton tab(QStringLiteral("Switcher"), QStringLiteral(":/Footer_Switcher.png"),
                  QStringLiteral(":/Footer_Switcher_active.png"));
    // The size is fixed by construction alone, before any layout or show.
    EXPECT_EQ(tab.size(), QSize(96, 50));
    EXPECT_EQ(tab.focusPolicy(), Qt::NoFocus);
    tab.click();
    EXPECT_TRUE(tab.isChecked());
}

TEST(ToolTipStyle, ArrowStaysAwayFromTheEdges)
{
    struct Row {
        int target, width, x;
    };
    // The result is the target's x held between 8 and width - 20. For a width of 200 the upper
    // bound is 180, so 190 and 500 both give 180, -50 gives 8, and 100 passes unchanged.
    const Row rows[] = {{0, 200, 8}, {-50, 200, 8}, {100, 200, 100}, {190, 200, 180}, {500, 200, 180}};
    for (const Row& r : rows)
        EXPECT_EQ(ToolTipStyle::arrowX(r.target, r.width), r.x) << r.target;
    ToolTipStyle::setArrowPosition(QPoint(10, 20));
    EXPECT_EQ(ToolTipStyle::arrowPosition(), QPoint(10, 20));
}

TEST(StyledSlider, LeftClickJumpsAndWheelGoesToParent)
{
    StyledSlider slider(Qt::Horizontal);
    // No click is simulated. QSlider asks its style for this hint to decide which buttons jump to
    // the clicked place, so the hint is what is checked.
    EXPECT_EQ(slider.style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, &slider),
              int(Qt::LeftButton));
    slider.setRange(0, 100);
    slider.setValue(10);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(slider.value(), 10);
}

TEST(ToolTipStyle, PanelWithArrowTowardsTheTarget)
{
    ToolTipStyle style(nullptr);
    QLabel tip(QStringLiteral("Run macro"), nullptr, Qt::ToolTip);
    // polish() tells real tips from other labels: this one has the ToolTip window type, while the
    // plain label below must stay untouched.
    style.polish(&tip);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(tip.windowFlags() & Qt::NoDropShadowWindowHint);
    EXPECT_EQ(tip.contentsMargins(), QMargins(5, 12, 5, 12));
    QLabel plain(QStringLiteral("x"));
    style.polish(&plain);
    EXPECT_FALSE(plain.testAttribute(Qt::WA_TranslucentBackground));

    tip.setGeometry(100, 100, 120, 50);
    struct Row {
        QPoint target;
        bool arrowBelow;
    };
    // The tip covers global y 100 to 149, so a target at 300 lies below it and one at 20 above,
    // and the arrow must be on that side. The target's x of 150 is 50 inside the tip, arrowX keeps
    // 50, and the sample is taken at 56. Rows 3 and 47 fall in the 12 pixel margins, which stay
    // clear unless the arrow is there.
    for (const Row& r : {Row{QPoint(150, 300), true}, Row{QPoint(150, 20), false}}) {
        ToolTipStyle::setArrowPosition(r.target);
        QImage image(120, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QStyleOption option;
        option.initFrom(&tip);
        option.rect = QRect(0, 0, 120, 50);
        option.palette.setColor(QPalette::ToolTipBase, Qt::white);
        style.drawPrimitive(QStyle::PE_PanelTipLabel, &option, &p, &tip);
        // The painter has to be finished before the image's pixels are read.
        p.end();
        const int x = ToolTipStyle::arrowX(tip.mapFromGlobal(r.target).x(), 120) + 6;
        EXPECT_EQ(qAlpha(image.pixel(x, r.arrowBelow ? 47 : 3)), 255) << r.arrowBelow;
        EXPECT_EQ(qAlpha(image.pixel(x, r.arrowBelow ? 3 : 47)), 0) << r.arrowBelow;
        EXPECT_EQ(qAlpha(image.pixel(60, 25)), 255);
    }
    // A negative x switches the arrow off, so both margin bands must be clear at the middle
    // column.
    ToolTipStyle::setArrowPosition(QPoint(-1, 0)); // no arrow
    QImage image(120, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QStyleOption option;
    option.rect = QRect(0, 0, 120, 50);
    option.palette.setColor(QPalette::ToolTipBase, Qt::white);
    style.drawPrimitive(QStyle::PE_PanelTipLabel, &option, &p, &tip);
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(60, 3)), 0);
    EXPECT_EQ(qAlpha(image.pixel(60, 47)), 0);
}

TEST(StyledCheckBox, WheelGoesToTheParent)
{
    StyledCheckBox box(QStringLiteral("Audio follow video"));
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&box, &wheel);
    // As with the slider, an unaccepted wheel event is free to move on to a parent that scrolls.
    EXPECT_FALSE(wheel.isAccepted());
}

// The sidebar against the simulated switcher in manual time: the palette
// list and its order, opening and closing with the fade, the header's M/E
// buttons switching a palette's model, scrolling shadows, the carousel, and
// the switcher page handing over its switcher and visible blocks.
#include "SidebarTestSupport.h"

#include "FakeCapture.h"
#include "GraphicsItems.h"
#include "HeldPressTesting.h"
#include "SidebarButtons.h"
#include "SidebarCapture.h"
#include "SidebarContainer.h"
#include "SidebarModel.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace pagetest;
using namespace sidebartest;

namespace {

// A palette model over one M/E block: it publishes the block's fade-to-black
// rate, read from the switcher.
class BlockRateModel : public SidebarBlockModel {
    Q_OBJECT
public:
    // The parent owns the model. The block is kept by a counted pointer, because the loop that
    // creates the models lets go of its own pointer when it moves on.
    BlockRateModel(IQMXSwitcherMixEffectBlock* block, QObject* parent) : SidebarBlockModel(parent), m_block(block) {}
    // Lets a test check how often a model was asked for its values, and so whether switching asks
    // once or several times.
    int flushes = 0;
Q_SIGNALS:
    void rateChanged(int frames);
public Q_SLOTS:
    // Reads the rate from the switcher each time instead of keeping a copy. With no block, or when
    // the read fails, nothing is emitted and the receiver keeps what it had. The call is counted
    // in either case.
    void flush() override
    {
        ++flushes;
        std::int64_t rate = 0;
        if (m_block && m_block->GetInt(qmxMEFadeToBlackRate, &rate) >= 0)
            Q_EMIT rateChanged(int(rate));
    }

private:
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
};

// A switching palette made of the kit: a rate box fed by the connected
// model, and a few fragments to look at.
class DemoPalette : public SidebarWidgetSwitchingModel {
    Q_OBJECT
public:
    DemoPalette()
    {
        // 304 pixels less the margins of 16 on each side leaves 272, the width given to the rate
        // row and the tab buttons below.
        setFixedWidth(304);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        layout->setSpacing(10);
        auto* rateRow = new QWidget(this);
        rateRow->setFixedSize(272, 25);
        // The row has a fixed size and no layout, so the field has to be moved to its place by
        // hand.
        auto* rateLabel = new SidebarWidgetRateEditLabel(3, rateRow);
        rateLabel->setText(QStringLiteral("Rate:"));
        rate = new SidebarRateEdit(rateRow);
        rate->move(94, 0);
        rateLabel->setRateEdit(rate);
        layout->addWidget(rateRow);
        tabs = new SidebarWidgetTabButtons(this);
        tabs->setFixedSize(272, 28);
        for (const char* t : {"Mix", "Dip", "Wipe", "DVE"})
            tabs->addTab(QString::fromLatin1(t));
        layout->addWidget(tabs);
        layout->addWidget(new SidebarFragmentDirection(this));
        auto* keying = new SidebarFragmentKeying(this);
        keying->setClip(0.25);
        keying->setGain(0.6);
        layout->addWidget(keying);
        auto* colour = new SidebarFragmentColour(this);
        colour->setColour(200, 0.8, 0.5);
        layout->addWidget(colour);
        auto* light = new SidebarFragmentLightSource(this);
        light->setValues(36, 0.25);
        layout->addWidget(light);
        auto* rotation = new SidebarFragmentRotation(this);
        rotation->setValue(725);
        layout->addWidget(rotation);
        layout->addWidget(new SidebarFragmentMask(this));
        border = new SidebarWidgetBorder(this, true);
        // Runs the layout first, so that the rate row has its final place before a line is drawn
        // in relation to it.
        adjustSize();
        border->addLineBelow(rateRow, 5);
    }
    // Called with the model that is to be shown. For one of another type, or a null pointer, the
    // cast gives null and nothing is connected.
    void connectModel(QObject* model) override
    {
        if (auto* m = qobject_cast<BlockRateModel*>(model))
            connect(m, &BlockRateModel::rateChanged, rate, &SwitcherControlRateEditLineEdit::setFrames);
    }
    // After the base class has done its part, this cuts every connection from the model to the
    // rate box, whatever the signal. Without it, models shown earlier would go on writing to the
    // box. The null check is needed because QObject::disconnect() requires a sender.
    void disconnectModel(QObject* model) override
    {
        SidebarWidgetSwitchingModel::disconnectModel(model);
        if (model)
            QObject::disconnect(model, nullptr, rate, nullptr);
    }
    // Public so that tests can read them directly. They are children within the palette and are
    // deleted with it.
    SidebarRateEdit* rate;
    SidebarWidgetTabButtons* tabs;
    SidebarWidgetBorder* border;
};

// A palette item whose factory builds one model per M/E block.
class DemoItem : public SidebarModelItem {
public:
    DemoItem(IQMXSwitcher* switcher, const QString& title) : SidebarModelItem(title), m_switcher(switcher) {}
    // Counts the runs of the factory, to show that a palette is built on its first opening and
    // reused afterwards.
    int creations = 0;
    // Indexed by M/E block, so that a test can make a chosen model emit. The item is their parent,
    // so they live as long as it does, not as long as the palette.
    QList<BlockRateModel*> models;

protected:
    // Walks the switcher's M/E blocks, makes a model for each and hands the list to a new palette.
    // Without a switcher, or when the iterator cannot be created, it returns null and makes no
    // models.
    QWidget* createWidget() override
    {
        ++creations;
        COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
        if (!m_switcher ||
            m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()) < 0)
            return nullptr;
        // The same models as in the member list, but typed by their base class, as setModels()
        // takes them.
        QList<SidebarBlockModel*> list;
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        while (it->Next(block.releaseAndGetAddressOf()) == S_OK && block) {
            models.append(new BlockRateModel(block.get(), this));
            list.append(models.last());
        }
        auto* palette = new DemoPalette;
        palette->setModels(list);
        return palette;
    }

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

void finishFades(QObject* view)
{
    // Only animations that are running are moved to their end. Tests need this between two presses
    // on the same header, because a press during a fade is ignored.
    for (QPropertyAnimation* a : view->findChildren<QPropertyAnimation*>())
        if (a->state() == QAbstractAnimation::Running)
            a->setCurrentTime(a->duration());
    settle();
}

// Clicks 40 pixels right of and 15 below the item's top left corner. A header is 42 pixels high
// when closed and 38 when open, so the point lies inside it either way. The event goes to the
// viewport, which is where a graphics view receives its mouse input.
void pressItem(QGraphicsView* view, QGraphicsItem* item)
{
    const QPoint at = view->mapFromScene(item->sceneBoundingRect().topLeft() + QPointF(40, 15));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

// The capture object comes before the sidebar because the sidebar is given its address: it has to
// exist first and go last. No switcher is set here, so each test decides on the model itself.
struct Sidebar : PageTest {
    FakeCapture capture;
    std::unique_ptr<SidebarContainer> sidebar;
    void SetUp() override
    {
        PageTest::SetUp();
        prepare();
        sidebar = std::make_unique<SidebarContainer>(&capture, nullptr);
        sidebar->resize(330, 900);
        sidebar->show();
        settle();
    }
    // The sidebar is destroyed before the base class tears down, while the switcher it was given
    // is still there.
    void TearDown() override
    {
        sidebar.reset();
        PageTest::TearDown();
    }
    QGraphicsScene* scene() const { return sidebar->view()->scene(); }
    // Reads the titles in list order. It needs a switcher to be set, as model() is null without
    // one.
    QStringList titles() const
    {
        QStringList t;
        for (SidebarModelItem* item : sidebar->model()->items())
            t << item->header()->title();
        return t;
    }
};

} // namespace

TEST_F(Sidebar, ListsThePalettesInOrderClosed)
{
    connectToPreset(C("a4k3")); // two M/E blocks, four keys each, one super source
    sidebar->setSwitcher(switcher.get());
    settle();
    EXPECT_EQ(QStringList({"Color Generators", "Media Players", "SuperSource", "Upstream Key 1", "Upstream Key 2",
                           "Upstream Key 3", "Upstream Key 4", "Transitions", "Downstream Keys", "Fade to Black"}),
              titles());
    for (SidebarModelItem* item : sidebar->model()->items()) {
        EXPECT_TRUE(item->header()->isCollapsed());
        EXPECT_FALSE(sidebar->view()->isShown(item->palette()));
        // The cast picks out the upstream key palettes. Each covers the keys of one number on
        // every M/E block, so with two blocks it holds two keys.
        if (auto* key = dynamic_cast<SidebarModelItemUpstreamKey*>(item)) {
            EXPECT_EQ(2, key->keys().size());
        }
    }
    // Ten closed headers of 42 pixels, and the 12-pixel margin.
    EXPECT_EQ(QRectF(0, 0, 300, 10 * 42 + 12), scene()->sceneRect());

    // A one-block model without super source lists fewer.
    connectToPreset(C("a4k1"));
    // Setting a switcher again replaces the whole list. The titles are read with no settling in
    // between, so the list must be complete when the call returns.
    sidebar->setSwitcher(switcher.get());
    EXPECT_EQ(QStringList({"Color Generators", "Media Players", "Upstream Key 1", "Upstream Key 2", "Upstream Key 3",
                           "Upstream Key 4", "Transitions", "Downstream Keys", "Fade to Black"}),
              titles());
}

TEST_F(Sidebar, AFailingKeyIteratorDropsEveryKeyPalette)
{
    connectToPreset(C("a4k3"));
    // Just the second block fails, yet the key palettes of both go. A palette needs its key on
    // every block, so half a set is not listed.
    sim().injectFault("me/1", "CreateIterator", E_FAIL);
    sidebar->setSwitcher(switcher.get());
    EXPECT_FALSE(titles().join(',').contains("Upstream Key"));
    EXPECT_TRUE(titles().contains("Transitions"));
}

TEST_F(Sidebar, OpeningBuildsThePaletteAndReconnectingStartsClosed)
{
    connectToPreset(C("a4k3"));
    sidebar->setSwitcher(switcher.get());
    settle();
    // Position 7 in the order checked above: three palettes, four upstream keys, then the
    // transitions.
    SidebarModelItem* transitions = sidebar->model()->items().at(7);
    pressItem(sidebar->view(), transitions->header());
    finishFades(sidebar->view());
    EXPECT_TRUE(sidebar->view()->isShown(transitions->palette()));
    EXPECT_FALSE(transitions->header()->isCollapsed());
    // Built on its first opening, with one model per M/E block.
    auto* built = qobject_cast<SidebarWidgetSwitchingModel*>(transitions->palette()->widget());
    ASSERT_NE(nullptr, built);
    EXPECT_EQ(2, built->modelCount());
    // An open header is 38 pixels high, 4 less than a closed one.
    EXPECT_DOUBLE_EQ(38.0, transitions->header()->size().height());

    // Even the same switcher rebuilds the list. The loop therefore asks the model for its items
    // anew and does not use the earlier pointer.
    sidebar->setSwitcher(switcher.get());
    for (SidebarModelItem* item : sidebar->model()->items())
        EXPECT_FALSE(sidebar->view()->isShown(item->palette())) << item->header()->title().toStdString();
    EXPECT_EQ(QRectF(0, 0, 300, 10 * 42 + 12), scene()->sceneRect());
    // With no switcher there is neither a model nor anything left in the scene.
    sidebar->setSwitcher(nullptr);
    EXPECT_EQ(nullptr, sidebar->model());
    EXPECT_TRUE(scene()->items().isEmpty());
}

TEST_F(Sidebar, OpeningBuildsOnceAndFades)
{
    connectToPreset(C("a4k3"));
    SidebarView* view = sidebar->view();
    // These items are added to the view by hand, with no switcher set on the sidebar, so the scene
    // holds them alone and the positions below can be worked out from their heights.
    DemoItem first(switcher.get(), "First"), second(switcher.get(), "Second");
    for (DemoItem* item : {&first, &second}) {
        // A header press reaches the view through its item: the item reports the toggle, and the
        // view opens or closes the palette. The item must be connected here because no sidebar
        // model does it.
        QObject::connect(item, &SidebarModelItem::visibilityToggled, view, &SidebarView::toggleVisibility);
        view->addItem(item->header());
        view->addItem(item->palette());
    }
    settle();
    // The second header starts right below the first one, which is closed and 42 pixels high.
    EXPECT_DOUBLE_EQ(42.0, second.header()->pos().y());

    pressItem(view, first.header());
    EXPECT_EQ(1, first.creations);
    EXPECT_TRUE(view->isAnimating(first.palette()));
    EXPECT_NEAR(0.0, first.palette()->opacity(), 1e-9); // fading in from nothing
    // Opening takes its place at once: the second header moves below it.
    const double paletteHeight = first.palette()->preferredHeight();
    EXPECT_GT(paletteHeight, 100);
    // The first header has already shrunk to 38 pixels, and the palette takes its full height
    // below it although it is still transparent.
    EXPECT_DOUBLE_EQ(38 + paletteHeight, second.header()->pos().y());
    // A second press during the fade is ignored.
    pressItem(view, first.header());
    EXPECT_TRUE(view->isShown(first.palette()));
    finishFades(view);
    EXPECT_DOUBLE_EQ(1.0, first.palette()->opacity());
    EXPECT_FALSE(view->isAnimating(first.palette()));

    // Closing keeps everything in place until the fade ends.
    pressItem(view, first.header());
    EXPECT_TRUE(first.header()->isCollapsed() == false);
    EXPECT_DOUBLE_EQ(38 + paletteHeight, second.header()->pos().y());
    finishFades(view);
    EXPECT_FALSE(first.palette()->isVisible());
    EXPECT_TRUE(first.header()->isCollapsed());
    EXPECT_DOUBLE_EQ(42.0, second.header()->pos().y());

    // Opening again reuses the widget.
    pressItem(view, first.header());
    finishFades(view);
    EXPECT_EQ(1, first.creations);
    // Both items live on the stack. The view has to let go of their headers and palettes before
    // they are destroyed at the end of the test.
    view->removeAllItems();
}

TEST_F(Sidebar, HeaderBlockButtonsSwitchTheModel)
{
    connectToPreset(C("a4k3"));
    // Different fade-to-black rates on the two blocks.
    COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
    ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()), 0);
    QList<COMPtr<IQMXSwitcherMixEffectBlock>> blocks;
    COMPtr<IQMXSwitcherMixEffectBlock> block;
    while (it->Next(block.releaseAndGetAddressOf()) == S_OK && block)
        blocks.append(block);
    ASSERT_EQ(2, blocks.size());
    // Two different rates, so that the number in the box tells which block the palette is showing.
    ASSERT_GE(blocks[0]->SetInt(qmxMEFadeToBlackRate, 30), 0);
    ASSERT_GE(blocks[1]->SetInt(qmxMEFadeToBlackRate, 60), 0);
    settle();

    SidebarView* view = sidebar->view();
    DemoItem item(switcher.get(), "Demo");
    QObject::connect(&item, &SidebarModelItem::visibilityToggled, view, &SidebarView::toggleVisibility);
    view->addItem(item.header());
    view->addItem(item.palette());
    // Block numbers count from 0, and the first in the list is the one shown. Both are active, so
    // the header will offer a button for each once it is open.
    item.setActiveMEBlocks({0, 1});
    // Closed: no buttons shown.
    EXPECT_EQ(0, item.header()->meBlockButtonCount());
    pressItem(view, item.header());
    finishFades(view);
    auto* palette = qobject_cast<DemoPalette*>(item.palette()->widget());
    ASSERT_TRUE(palette);
    ASSERT_EQ(2, item.header()->meBlockButtonCount());
    EXPECT_EQ(QStringLiteral("M/E 1"), item.header()->meBlockButton(0)->text());
    EXPECT_TRUE(item.header()->meBlockButton(1)->isVisible());
    EXPECT_TRUE(item.header()->meBlockButton(0)->isChecked());
    EXPECT_EQ(30, palette->rate->frames());

    // Pressing "M/E 2" in the open header.
    SwitcherGraphicsButton* me2 = item.header()->meBlockButton(1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(me2->sceneBoundingRect().center()));
    EXPECT_TRUE(me2->isChecked());
    EXPECT_FALSE(item.header()->meBlockButton(0)->isChecked());
    EXPECT_EQ(60, palette->rate->frames());
    // Exactly one flush: the model is asked for its values when it is connected, and not again.
    EXPECT_EQ(1, item.models[1]->flushes);
    // Block 1's later changes no longer reach the palette... block 0's neither.
    Q_EMIT item.models[0]->rateChanged(5);
    // A connection left over from block 0 would have put 5 in the box.
    EXPECT_EQ(60, palette->rate->frames());

    // One block active: the buttons exist but hide; the palette follows it.
    item.setActiveMEBlocks({0});
    EXPECT_EQ(2, item.header()->meBlockButtonCount());
    // With a single active block there is nothing to choose between, so the buttons are hidden but
    // not removed.
    EXPECT_FALSE(item.header()->meBlockButton(0)->isVisible());
    EXPECT_EQ(30, palette->rate->frames());
    // A new list led by block 1 switches the palette.
    item.setActiveMEBlocks({1, 0});
    // The order of the list matters, not just its contents: block 1 stands first, so its rate of
    // 60 is shown.
    EXPECT_EQ(60, palette->rate->frames());
    EXPECT_TRUE(item.header()->meBlockButton(1)->isVisible());
    // Closing hides the buttons again.
    pressItem(view, item.header());
    finishFades(view);
    EXPECT_FALSE(item.header()->meBlockButton(1)->isVisible());
    view->removeAllItems();
}

TEST_F(Sidebar, ShadowsFollowTheScroll)
{
    QScrollBar* bar = sidebar->view()->verticalScrollBar();
    // The list is empty and has nothing to scroll, so the range is set by hand to give known
    // distances.
    bar->setRange(0, 200);
    bar->setValue(35);
    // A shadow's depth is the distance to its end of the range divided by 70, and at most 1. At 35
    // the top gives 35 / 70 = 0.5. The bottom is 200 - 35 = 165 away, which is cut to 1.
    EXPECT_DOUBLE_EQ(0.5, sidebar->topShadow()->depth());
    EXPECT_DOUBLE_EQ(1.0, sidebar->bottomShadow()->depth());
    bar->setValue(0);
    EXPECT_DOUBLE_EQ(0.0, sidebar->topShadow()->depth());
    bar->setValue(180);
    // At 180 there are 200 - 180 = 20 left to the lower end, so the depth is 20 / 70.
    EXPECT_NEAR(20.0 / 70.0, sidebar->bottomShadow()->depth(), 1e-12);
    const QRect g = sidebar->view()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so top + 34 is the 35th row of the
    // view. The lower shadow mirrors this from the other end.
    EXPECT_EQ(g.top() + 34, sidebar->topShadow()->geometry().bottom());
    EXPECT_EQ(g.bottom() - 34, sidebar->bottomShadow()->geometry().top());
}

TEST_F(Sidebar, CaptureSectionTogglesAndHidesOnDisconnect)
{
    EXPECT_FALSE(sidebar->capture()->isVisible());
    click(sidebar->captureHeader());
    EXPECT_TRUE(sidebar->capture()->isVisible());
    click(sidebar->captureHeader());
    EXPECT_FALSE(sidebar->capture()->isVisible());
    // Opened once more, so that taking the switcher away has something to hide.
    click(sidebar->captureHeader());
    sidebar->setSwitcher(nullptr);
    EXPECT_FALSE(sidebar->capture()->isVisible());
}

TEST(SidebarViewLayout, ThreeHeadersMakeTheSceneRect)
{
    prepare();
    SidebarView view;
    SidebarHeader a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C"));
    for (SidebarHeader* h : {&a, &b, &c}) {
        h->setCollapsed(true);
        view.addItem(h);
    }
    // 3 * 42 + 12 = 138: three closed headers and the margin.
    EXPECT_EQ(QRectF(0, 0, 300, 138), view.scene()->sceneRect());
    EXPECT_DOUBLE_EQ(12.0, b.pos().x());
    EXPECT_DOUBLE_EQ(42.0, b.pos().y());
    view.removeItem(&b);
    // The gap closes when the middle header goes: 2 * 42 + 12 = 96.
    EXPECT_EQ(QRectF(0, 0, 300, 96), view.scene()->sceneRect());
    // The headers are local variables, so the view must not hold them when they are destroyed.
    view.removeAllItems();
}

// A header's press whose release a dialog, a pop-up or another window takes
// gives the mouse back: the next press, on another header, folds that one
// and not the first one again.
TEST(SidebarViewLayout, AHeaderPressWhoseReleaseIsTakenElsewhereLeavesTheNextPressToItsOwnHeader)
{
    prepare();
    SidebarView view;
    SidebarHeader a(QStringLiteral("A")), b(QStringLiteral("B"));
    for (SidebarHeader* h : {&a, &b}) {
        h->setCollapsed(true);
        view.addItem(h);
    }
    view.resize(320, 200);
    view.show();
    // The mouse events below go through the window system's path, which needs a window that is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // No view slot is connected to these signals, so the headers do not fold and keep their places
    // through all the rounds. Only the presses are counted.
    QSignalSpy aPressed(&a, &SidebarHeader::pressed), bPressed(&b, &SidebarHeader::pressed);
    auto at = [&view](QGraphicsItem* item) { return view.mapFromScene(item->mapToScene(QPointF(100, 20))); };
    for (const sdtest::Interruption& interruption : sdtest::heldPressInterruptions()) {
        SCOPED_TRACE(interruption.name);
        // The spies keep counting across the rounds, so each round compares with the numbers at
        // its own start.
        const int aBefore = aPressed.count(), bBefore = bPressed.count();
        sdtest::systemMouse(view.viewport(), QEvent::MouseButtonPress, at(&a));
        // A header reports on the press and not on the release, so the count goes up before
        // anything interrupts.
        ASSERT_EQ(aPressed.count(), aBefore + 1);
        {
            // The pointer keeps the interrupting widget alive while it receives the release. The
            // inner block ends its life before the next press is made.
            const std::shared_ptr<QWidget> shown = interruption.open(&view);
            interruption.release(shown.get(), view.viewport(), at(&a));
        }
        sdtest::systemMouse(view.viewport(), QEvent::MouseButtonPress, at(&b));
        sdtest::systemMouse(view.viewport(), QEvent::MouseButtonRelease, at(&b));
        // If the first header still held the mouse, it would take this press and its count would
        // be two up instead of one.
        EXPECT_EQ(aPressed.count(), aBefore + 1) << "the press on the second header folded the first again";
        EXPECT_EQ(bPressed.count(), bBefore + 1) << "the second header did not get its press";
    }
    view.removeAllItems();
}

TEST(SidebarCarousel, PagesWrapBothWays)
{
    prepare();
    SidebarCarousel carousel;
    carousel.resize(272, 100);
    for (int i = 0; i < 3; ++i)
        carousel.addPage(new QWidget);
    QSignalSpy page(&carousel, &SidebarCarousel::pageChanged);
    carousel.showPage(-1);
    EXPECT_EQ(2, carousel.currentPage());
    // Pages lie side by side on a strip that is moved to the left: page 2 of a carousel 272 wide
    // puts it at -544.
    EXPECT_EQ(-2 * 272, carousel.strip()->x());
    carousel.showNextPage();
    EXPECT_EQ(0, carousel.currentPage());
    carousel.showPrevPage();
    EXPECT_EQ(2, carousel.currentPage());
    // Past the end means the first page, not the remainder: 7 modulo 3 would be 1, but page 0 is
    // shown.
    carousel.showPage(7);
    EXPECT_EQ(0, carousel.currentPage());
    // One signal for each of the four moves: to page 2, to 0, back to 2 and to 0 again.
    EXPECT_EQ(4, page.count());
}

TEST(SidebarCarousel, PageIndicatorDotsAndHits)
{
    prepare();
    SidebarCarouselPageIndicator dots;
    dots.resize(272, 20); // the fragment base keeps the width at 272
    dots.setFixedWidth(200);
    dots.setPageCount(5);
    ASSERT_EQ(5, dots.dotCentres().size());
    // The dots are 16 apart, so five of them span 64 of the 200 pixels and leave 68 on either
    // side. The centres sit 0.45 to the right of that.
    EXPECT_DOUBLE_EQ(68.45, dots.dotCentres()[0].x());
    EXPECT_DOUBLE_EQ(84.45, dots.dotCentres()[1].x());
    QSignalSpy pressed(&dots, &SidebarCarouselPageIndicator::pressed);
    const QPointF c1 = dots.dotCentres()[1];
    // Rounding down to whole pixels moves the click by less than one pixel, which still hits the
    // dot.
    QTest::mouseClick(&dots, Qt::LeftButton, {}, QPoint(int(c1.x()), int(c1.y())));
    ASSERT_EQ(1, pressed.count());
    // The signal carries the index of the dot, counted from 0.
    EXPECT_EQ(1, pressed.first().at(0).toInt());
    // 11 pixels below every centre: nothing.
    EXPECT_EQ(-1, dots.hitTest(c1 + QPointF(0, 11)));
    QTest::mouseClick(&dots, Qt::LeftButton, {}, (c1 + QPointF(0, 11)).toPoint());
    // The click beside the dots adds no signal, so the count stays at the one from before.
    EXPECT_EQ(1, pressed.count());
    dots.setPageCount(0);
    EXPECT_TRUE(dots.dotCentres().isEmpty());
}

TEST_F(Sidebar, Screenshots)
{
    connectToPreset(C("a4k3"));
    sidebar->setSwitcher(switcher.get());
    sidebar->setActiveMEBlocks({0, 1});
    settle();
    const QString dir = screenshotDir();
    EXPECT_TRUE(sidebar->grab().save(dir + "/sidebar_closed.png"));

    // One palette of the kit open, below the list.
    SidebarView* view = sidebar->view();
    // Added to the view directly, after the sidebar's own list, which places it at the bottom. The
    // scroll bar is therefore moved to its maximum before the picture is taken.
    DemoItem demo(switcher.get(), "Kit Palette");
    QObject::connect(&demo, &SidebarModelItem::visibilityToggled, view, &SidebarView::toggleVisibility);
    demo.setActiveMEBlocks({0, 1});
    view->addItem(demo.header());
    view->addItem(demo.palette());
    pressItem(view, demo.header());
    finishFades(view);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(sidebar->grab().save(dir + "/sidebar_palette_open.png"));
    // The demo item is about to go out of scope along with the test, so the view drops it first.
    view->removeAllItems();

    // The capture section with no capture device.
    click(sidebar->captureHeader());
    settle();
    EXPECT_TRUE(sidebar->capture()->grab().save(dir + "/sidebar_capture_no_device.png"));
    // Page 1 is the one shown while there is no capture device.
    EXPECT_EQ(1, sidebar->capture()->pages()->currentIndex());
}

#include "sidebar_test.moc"

// The whole page: how many blocks show for the page's height, which blocks
// the sidebar hears about, the control lock, disconnecting, and pictures of
// the page for a person to look at.
#include "PageTestSupport.h"

#include "InputBus.h"
#include "SidebarContainer.h"
#include "SidebarModel.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlView.h"
#include "SwitcherControlWidgets.h"
#include "TBar.h"
#include "TransitionControlView.h"

#include <QAbstractButton>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace pagetest;

namespace {

struct Page : PageTest {
    std::unique_ptr<SwitcherControlView> view;

    void open(std::uint32_t product, QSize size, int externals = 0)
    {
        connectToPreset(product, externals);
        view = std::make_unique<SwitcherControlView>();
        view->resize(size);
        view->show();
        view->setSwitcher(switcher.get());
        settle();
    }
    void TearDown() override
    {
        view.reset();
        PageTest::TearDown();
    }
    static QList<int> list(const QSignalSpy& spy) { return spy.last().at(0).value<QList<int>>(); }
    // From now on the blocks, their keys and transitions, the downstream keys
    // and the switcher take nothing. Kept: every call answers S_FALSE, reads
    // still giving their values. Refused: every write and action fails,
    // reads still answer.
    static void takeNothing(HRESULT answer)
    {
        std::vector<std::string> paths = {"dsk/0", "dsk/1", "switcher"};
        for (const std::string me : {"me/0", "me/1"})
            for (const char* part : {"", "/transition", "/transition/mix", "/transition/dip", "/transition/wipe",
                                     "/transition/dve", "/key/0", "/key/1", "/key/2", "/key/3"})
                paths.push_back(me + part);
        for (const std::string& path : paths)
            for (const char* method :
                 answer == S_FALSE ? std::vector<const char*>{"*"} : std::vector<const char*>{"Set*", "Perform*"})
                sim().injectFault(path, method, answer);
    }
    // What a page opened afresh on the switcher shows, at the view's size.
    QImage freshPicture()
    {
        SwitcherControlView fresh;
        fresh.resize(view->size());
        fresh.show();
        fresh.setSwitcher(switcher.get());
        settle();
        flashPhase(true);
        return picture(&fresh);
    }
};

TEST_F(Page, HeightDecidesHowManyBlocksShow)
{
    open(qmxProductLorvic2, QSize(1600, 900));
    ASSERT_EQ(2, view->blockCount());
    QSignalSpy visible(view.get(), &SwitcherControlView::visibleBlocksChanged);

    // Tall: both blocks, titled, tabs disabled.
    EXPECT_EQ((QList<int>{0, 1}), view->visibleBlocks());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(view->block(i)->isVisible()) << i;
        EXPECT_TRUE(view->block(i)->title()->isVisible()) << i;
        EXPECT_FALSE(view->block(i)->selector()->isEnabled()) << i;
    }
    // Block 1 sits above block 0.
    EXPECT_LT(view->block(1)->y(), view->block(0)->y());

    // Short: the selected block alone, with its tabs.
    view->resize(1600, 840);
    settle();
    ASSERT_FALSE(visible.isEmpty());
    EXPECT_EQ((QList<int>{0}), list(visible));
    EXPECT_FALSE(view->block(1)->isVisible());
    EXPECT_TRUE(view->block(0)->selector()->isEnabled());
    EXPECT_FALSE(view->block(0)->title()->isVisible());
    ASSERT_EQ(2, view->block(0)->selector()->buttons().size());
    EXPECT_EQ(QStringLiteral("Mix Effects 2"), view->block(0)->selector()->buttons()[1]->text());

    // The second tab shows block 1 alone and lights that tab everywhere.
    Q_EMIT view->block(0)->selector()->indexPressed(1);
    EXPECT_EQ((QList<int>{1}), list(visible));
    EXPECT_FALSE(view->block(0)->isVisible());
    EXPECT_TRUE(view->block(1)->isVisible());
    EXPECT_TRUE(view->block(1)->selector()->buttons()[1]->isChecked());
    EXPECT_FALSE(view->block(1)->selector()->buttons()[0]->isChecked());

    // Taller again: both, with the selected block listed first.
    view->resize(1600, 900);
    settle();
    EXPECT_EQ((QList<int>{1, 0}), list(visible));
}

// The page hands its switcher to the sidebar, and the blocks it shows reach
// every palette item, the selected block first; disconnecting empties it.
TEST_F(Page, SidebarGetsTheSwitcherAndTheVisibleBlocks)
{
    open(qmxProductLorvic2, QSize(1700, 700));
    SidebarContainer* sidebar = view->sidebar();
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(330, sidebar->width());
    EXPECT_GE(sidebar->x(), view->width() - 330);
    ASSERT_TRUE(sidebar->model());
    ASSERT_EQ(10, sidebar->model()->items().size());
    for (SidebarModelItem* item : sidebar->model()->items())
        EXPECT_EQ(QList<int>{0}, item->activeMEBlocks());
    view->userChangedSelectorIndex(1);
    for (SidebarModelItem* item : sidebar->model()->items())
        EXPECT_EQ(QList<int>{1}, item->activeMEBlocks());
    view->resize(1700, 900); // tall: both blocks, the selected one first
    settle();
    EXPECT_EQ((QList<int>{1, 0}), sidebar->model()->items().first()->activeMEBlocks());
    view->setSwitcher(nullptr);
    EXPECT_EQ(nullptr, sidebar->model());
}

TEST_F(Page, ShiftReachesEveryBlockAndTheShortcuts)
{
    // Wide enough for the wide bus layout beside the 330-pixel sidebar.
    open(qmxProductLorvic2, QSize(2100, 1000), 40);
    QSignalSpy offsets(view.get(), &SwitcherControlView::shortcutShiftOffsetChanged);
    view->onGlobalKeyPressed(BusSelectionView::kShiftKey);
    for (int b = 0; b < 2; ++b)
        for (InputBusWidget* row : view->block(b)->busRows()->rows())
            EXPECT_EQ(QStringLiteral("IN21"), row->visibleButtons()[0]->text()) << b;
    ASSERT_FALSE(offsets.isEmpty());
    EXPECT_EQ(10, offsets.last().at(0).toInt());
    view->onGlobalKeyReleased(BusSelectionView::kShiftKey);
    EXPECT_EQ(QStringLiteral("IN1"), view->block(1)->busRows()->rows()[0]->visibleButtons()[0]->text());
    EXPECT_EQ(0, offsets.last().at(0).toInt());
}

TEST_F(Page, SelectAdjacentBlockWraps)
{
    open(qmxProductLorvic2, QSize(1600, 800));
    view->selectAdjacentBlock(-1);
    EXPECT_EQ(1, view->firstVisibleBlockIndex());
    view->selectAdjacentBlock(1);
    EXPECT_EQ(0, view->firstVisibleBlockIndex());
    view->selectAdjacentBlock(1);
    EXPECT_EQ(1, view->firstVisibleBlockIndex());
}

TEST_F(Page, ControlLockLightsCutOnTheFirstVisibleBlockOnly)
{
    open(qmxProductLorvic2, QSize(1600, 900));
    view->controlLockChanged(true);
    EXPECT_EQ(SwitcherControlButton::Red, view->block(0)->transitionControls()->cutButton()->color());
    EXPECT_EQ(SwitcherControlButton::Clear, view->block(1)->transitionControls()->cutButton()->color());
    // The lit block follows the selection.
    view->userChangedSelectorIndex(1);
    EXPECT_EQ(SwitcherControlButton::Clear, view->block(0)->transitionControls()->cutButton()->color());
    EXPECT_EQ(SwitcherControlButton::Red, view->block(1)->transitionControls()->cutButton()->color());
    view->controlLockChanged(false);
    EXPECT_EQ(SwitcherControlButton::Clear, view->block(1)->transitionControls()->cutButton()->color());
}

TEST_F(Page, OneBlockSwitcherHasNoTabsAndNoTitle)
{
    open(qmxProductWendra2, QSize(1600, 900));
    ASSERT_EQ(1, view->blockCount());
    EXPECT_TRUE(view->block(0)->selector()->buttons().isEmpty());
    EXPECT_FALSE(view->block(0)->title()->isVisible());
    EXPECT_EQ((QList<int>{0}), view->visibleBlocks());
}

TEST_F(Page, DisconnectingDeletesEveryBlock)
{
    open(qmxProductLorvic2, QSize(1600, 900));
    QPointer<SwitcherControlBlock> b0 = view->block(0), b1 = view->block(1);
    QSignalSpy visible(view.get(), &SwitcherControlView::visibleBlocksChanged);
    view->setSwitcher(nullptr);
    EXPECT_EQ(0, view->blockCount());
    EXPECT_TRUE(b0.isNull());
    EXPECT_TRUE(b1.isNull());
    EXPECT_FALSE(view->isEnabled());
    ASSERT_FALSE(visible.isEmpty());
    EXPECT_TRUE(list(visible).isEmpty());
    // Nothing of the old blocks reaches the switcher any more.
    sim().clearCallLog();
    device().performCut(0);
    settle();
    EXPECT_TRUE(writes().empty());
    // A new connection builds them again.
    view->setSwitcher(switcher.get());
    EXPECT_EQ(2, view->blockCount());
}

TEST_F(Page, ALostConnectionFailsQuietly)
{
    open(qmxProductLorvic2, QSize(1600, 900));
    device().disconnect();
    settle();
    TransitionControlView* t = view->block(0)->transitionControls();
    for (SwitcherControlButton* b : {t->cutButton(), t->autoButton(), t->bkgdButton(), t->keyButton(0)})
        click(b);
    click(view->block(0)->busRows()->rows()[1]->visibleButtons()[2]);
    settle();
    view->setSwitcher(nullptr);
    EXPECT_EQ(0, view->blockCount());
}

// Another client (a panel, a macro, a second program) changes the blocks,
// the keyers and the inputs' names while the page is open: every block shows
// what a page opened afresh shows, and nothing is written back.
TEST_F(Page, OpenPageFollowsChangesMadeElsewhere)
{
    open(qmxProductLorvic2, QSize(1600, 900));
    stopFlashClock();
    std::uint32_t seed = 21;
    for (const char* area : {"me/", "dsk/", "input/"}) {
        flashPhase(true);
        const QImage before = picture(view.get());
        sim().clearCallLog();
        ASSERT_GT(device().randomizeState(seed++, area), 0) << area;
        advance(1);
        for (const auto& w : writes())
            ADD_FAILURE() << area << ": wrote " << w.path << " " << w.method;
        flashPhase(true);
        const QImage shown = picture(view.get());
        EXPECT_NE(shown, before) << area << ": the changes show on the page";
        EXPECT_TRUE(samePicture(shown, freshPicture(), QString("switcher_page_changed_elsewhere_") + area[0]));
    }
}

// The switcher goes and another (or the same one, changed meanwhile) comes
// back: every block shows the new switcher's state, not what the last one
// held, and nothing is written on the way.
TEST_F(Page, AReconnectedPageShowsTheNewSwitcher)
{
    open(qmxProductLorvic2, QSize(1600, 900));
    stopFlashClock();
    std::uint32_t seed = 31;
    for (const char* area : {"me/", "dsk/", "input/"})
        ASSERT_GT(device().randomizeState(seed++, area), 0) << area;
    advance(1);
    view->setSwitcher(nullptr);
    settle();
    connectToPreset(qmxProductLorvic2);
    for (const char* area : {"me/", "dsk/", "input/"})
        ASSERT_GT(device().randomizeState(seed++, area), 0) << area;
    settle();
    sim().clearCallLog();
    view->setSwitcher(switcher.get());
    advance(1);
    for (const auto& w : writes())
        ADD_FAILURE() << "wrote " << w.path << " " << w.method;
    flashPhase(true);
    const QImage shown = picture(view.get());
    EXPECT_TRUE(samePicture(shown, freshPicture(), QStringLiteral("switcher_page_reconnected")));
}

// Presses the switcher does not take (every write to the blocks, their
// keys, their transitions and the downstream keys kept as they were, with
// success reported, or refused): after each the page shows what a page
// opened afresh shows.
TEST_F(Page, PressesTheSwitcherDoesNotTakeLeaveThePageShowingTheSwitcher)
{
    open(qmxProductHalden2, QSize(1600, 900));
    stopFlashClock();
    int pressed = 0;
    for (HRESULT answer : {S_FALSE, E_FAIL}) {
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || !button->isEnabled())
                continue;
            const QString name = button->text().isEmpty() ? button->objectName() : button->text();
            ++pressed;
            takeNothing(answer);
            click(button);
            advance(1);
            sim().clearFaults();
            flashPhase(true);
            const QImage shown = picture(view.get());
            EXPECT_TRUE(samePicture(shown, freshPicture(), QStringLiteral("switcher_page_press_%1").arg(pressed)))
                << pressed << " " << name.toStdString() << " " << button->metaObject()->className()
                << (answer == E_FAIL ? ", refused" : ", kept");
        }
    }
    EXPECT_GT(pressed, 40);
}

// A rate typed into the page (a transition's, a downstream key's, fade to
// black's) that the switcher does not take: the page shows what a page
// opened afresh shows.
TEST_F(Page, RatesTheSwitcherDoesNotTakeLeaveThePageShowingTheSwitcher)
{
    open(qmxProductHalden2, QSize(1600, 900));
    stopFlashClock();
    int typed = 0;
    for (HRESULT answer : {S_FALSE, E_FAIL}) {
        for (SwitcherControlRateEdit* rate : view->findChildren<SwitcherControlRateEdit*>()) {
            if (!rate->isVisible() || !rate->lineEdit()->isEnabled())
                continue;
            ++typed;
            takeNothing(answer);
            sim().clearCallLog();
            rate->lineEdit()->selectAll();
            QTest::keyClicks(rate->lineEdit(), rate->lineEdit()->frames() == 37 ? "1:13" : "1:12");
            QTest::keyClick(rate->lineEdit(), Qt::Key_Return);
            advance(1);
            const bool wrote = !writes().empty();
            sim().clearFaults();
            EXPECT_TRUE(wrote) << typed;
            flashPhase(true);
            const QImage shown = picture(view.get());
            EXPECT_TRUE(samePicture(shown, freshPicture(), QStringLiteral("switcher_page_rate_%1").arg(typed)))
                << typed << (answer == E_FAIL ? ", refused" : ", kept");
        }
    }
    EXPECT_GE(typed, 8);
}

// Pictures of the page for a person to judge: one- and two-block models,
// at rest and half-way through an auto transition.
TEST_F(Page, Screenshots)
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR", QDir::tempPath() + "/switcher-screenshots");
    QDir().mkpath(dir);
    struct Shot {
        std::uint32_t product;
        const char* name;
        QSize size;
    };
    for (const Shot& s :
         {Shot{qmxProductWendra2, "page_1me", QSize(1700, 620)}, Shot{qmxProductLorvic2, "page_2me", QSize(1700, 1100)},
          Shot{qmxProductLorvic2, "page_2me_short_window", QSize(1280, 760)}}) {
        SCOPED_TRACE(s.name);
        open(s.product, s.size);
        stopFlashClock();
        // Something on air and something lit, as during a show.
        device().set("me/0", C("pvip"), qmxsim::Value::ofInt(3));
        device().set("dsk/0", C("tieC"), qmxsim::Value::ofInt(1));
        device().set("me/0/key/0", C("onaC"), qmxsim::Value::ofInt(1));
        device().set("me/0/transition", C("nslC"), qmxsim::Value::ofInt(3));
        settle();
        advance(1);
        QImage idle = view->grab().toImage();
        EXPECT_FALSE(idle.isNull());
        EXPECT_TRUE(idle.save(dir + "/" + s.name + "_idle.png"));

        device().performAutoTransition(0);
        advance(10);
        QImage mid = view->grab().toImage();
        EXPECT_TRUE(mid.save(dir + "/" + s.name + "_mid_transition.png"));
        advance(30);
        view.reset();
        switcher.release();
        settle();
    }
}

} // namespace

// The window toolkit without OpenGL: event routing by layer and order, mouse
// capture, menu layout and the menu bar's behaviour in the canvas.
#include "ui_helpers.h"

#include "ScopeCanvas.h"
#include "UIEventManager.h"

#include <algorithm>
#include <memory>

namespace {

// Every callback goes through log(), so events lists the names in arrival order and each callback
// answers true. isActive() reads the flag whenever it is asked.
struct Recorder : UIEventHandler {
    std::vector<std::string> events;
    bool active = true;
    bool mouseDown(Point) override { return log("down"); }
    bool mouseUp(Point) override { return log("up"); }
    bool rightMouseUp(Point) override { return log("rightUp"); }
    bool mouseMoved(Point) override { return log("moved"); }
    bool mouseEntered(Point) override { return log("entered"); }
    bool mouseExited(Point) override { return log("exited"); }
    bool isActive() override { return active; }
    bool log(const char* e)
    {
        events.push_back(e);
        return true;
    }
};

using Toolkit = lvtest::UiSandbox;

TEST_F(Toolkit, HitTestingTakesTheHighestLayerThenTheFirstRegistered)
{
    Recorder first, second, above, inactive;
    UIEventManager::addHandler({0, 0, 100, 100}, kLayerPanel, &first);
    UIEventManager::addHandler({50, 50, 100, 100}, kLayerPanel, &second);
    // (60, 60) lies in both rectangles on the same layer, so registration order decides. The
    // second spans 50 to 150, so (120, 120) is in that one alone.
    EXPECT_EQ(UIEventManager::hitTest({60, 60})->handler, &first);
    EXPECT_EQ(UIEventManager::hitTest({120, 120})->handler, &second);

    inactive.active = false;
    // This rectangle covers both points from another layer, yet the hit stays with first: an
    // inactive handler is passed over.
    UIEventManager::addHandler({0, 0, 200, 200}, kLayerMenu, &inactive);
    EXPECT_EQ(UIEventManager::hitTest({60, 60})->handler, &first);
    UIEventManager::addHandler({55, 55, 10, 10}, kLayerButton, &above);
    click({60, 60});
    EXPECT_EQ(above.events, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(first.events.empty());
    // Left and bottom edges belong to a rectangle, right and top do not.
    EXPECT_EQ(UIEventManager::hitTest({0, 0})->handler, &first);
    // 150 is 50 + 100, the far corner of second, so it falls outside. The inactive rectangle
    // reaches to 200 but cannot be hit, which leaves nullptr.
    EXPECT_EQ(UIEventManager::hitTest({150, 150}), nullptr);
}

TEST_F(Toolkit, HoverEntersAndExitsAndCaptureTakesEveryEvent)
{
    Recorder a, b;
    std::uint32_t ha = UIEventManager::addHandler({0, 0, 10, 10}, kLayerPanel, &a);
    UIEventManager::addHandler({20, 0, 10, 10}, kLayerPanel, &b);
    // The move that brings the pointer in yields entered alone; moved comes with the next move
    // inside. Going from (6, 5) to (25, 5) makes a exit and b enter in one call.
    UIEventManager::mouseMoved({5, 5});
    UIEventManager::mouseMoved({6, 5});
    UIEventManager::mouseMoved({25, 5});
    UIEventManager::mouseMoved({50, 50});
    EXPECT_EQ(a.events, (std::vector<std::string>{"entered", "moved", "exited"}));
    EXPECT_EQ(b.events, (std::vector<std::string>{"entered", "exited"}));

    a.events.clear();
    b.events.clear();
    ASSERT_TRUE(UIEventManager::startMouseCapture(ha));
    EXPECT_EQ(frame.captures, 1);
    EXPECT_FALSE(UIEventManager::startMouseCapture(ha + 1));
    // The ids 1 and 2 in this text hold because SetUp resets the event manager, which makes a and
    // b the first two handlers registered.
    EXPECT_TRUE(sawDebug("startMouseCapture: capture already set to: 1 (sorry 2)"));
    // (25, 5) lies over b, but all three events go to a while it holds the capture, and the move
    // arrives with no entered before it.
    UIEventManager::mouseMoved({25, 5});
    click({25, 5});
    EXPECT_EQ(a.events, (std::vector<std::string>{"moved", "down", "up"}));
    EXPECT_TRUE(b.events.empty());
    UIEventManager::stopMouseCapture(ha);
    EXPECT_EQ(frame.releases, 1);
    UIEventManager::stopMouseCapture(ha);
    EXPECT_TRUE(sawDebug("stopMouseCapture: no capture active (sorry 1)"));
    EXPECT_FALSE(UIEventManager::startMouseCapture(99));
}

TEST_F(Toolkit, MenuLayoutFollowsTheCaptionWidths)
{
    UIMenu bar(UIMenu::kHorizontal);
    UIMenu pop(UIMenu::kVertical);
    bar.addSubmenu("View", 1, &pop);
    bar.addCommand("Exit", 2, nullptr);
    for (const char* c : {"Start", "Stop", "Save", "Clear", "Profiles"})
        pop.addCommand(c, 3, nullptr);
    bar.layout({10, 500});
    EXPECT_FLOAT_EQ(bar.items[0]->rect.x, 12);
    EXPECT_FLOAT_EQ(bar.items[0]->rect.width, 48);
    EXPECT_FLOAT_EQ(bar.items[1]->rect.x, 62);
    EXPECT_FLOAT_EQ(bar.rect.width, 96);
    // Five items: a hit rectangle of 120 over items covering 110.
    EXPECT_FLOAT_EQ(pop.rect.height, 120);
    // y grows upwards, so the menu hangs from the bar: 380 + 120 is 500, the y given to layout().
    // The last item starts at 390, which puts the spare 10 units below it.
    EXPECT_FLOAT_EQ(pop.rect.y, 380);
    EXPECT_FLOAT_EQ(pop.items[4]->rect.y, 390);
    EXPECT_FLOAT_EQ(pop.rect.width, 8 * 6 + 32);
}

class CanvasMenus : public lvtest::CanvasSandbox {
protected:
    UIMenu& top() { return *canvas->menuBar()->topMenu; }
    Point topItem(int i) { return centre(top().items[i]->rect); }
    void hoverBar() { UIEventManager::mouseMoved({700, 590}); }
    void sync() { canvas->menuBar()->draw(); } // keeps submenus' state (no drawing without a context)
};

TEST_F(CanvasMenus, ViewOpensClosesAndHoverSwitchesMenus)
{
    hoverBar();
    EXPECT_TRUE(canvas->menuBar()->engaged);
    click(topItem(1));
    EXPECT_EQ(top().openIndex, 1);
    click(topItem(1));
    EXPECT_EQ(top().openIndex, -1);
    // Hovering the bar opens nothing until a menu has been opened.
    UIEventManager::mouseMoved(topItem(2));
    EXPECT_EQ(top().openIndex, -1);
    click(topItem(1));
    UIEventManager::mouseMoved(topItem(2));
    EXPECT_EQ(top().openIndex, 2);
}

TEST_F(CanvasMenus, DisabledItemPostsNothingAndCommandsArePosted)
{
    hoverBar();
    click(topItem(2)); // Error-Logging
    sync();
    UIMenu& logging = *top().items[2]->submenu;
    ASSERT_TRUE(logging.active);
    click(centre(logging.items[1]->rect)); // "Stop", disabled before logging
    EXPECT_TRUE(frame.posted.empty());
    EXPECT_EQ(logging.openIndex, -1);

    // The menu is still open after the click on the disabled item, so the first click closes it
    // and the second opens it again.
    click(topItem(2));
    click(topItem(2));
    sync();
    ASSERT_TRUE(logging.active);
    click(centre(logging.items[0]->rect)); // "Start"
    EXPECT_EQ(frame.posted, std::vector<int>{kCmdStartLogging});
    EXPECT_FALSE(canvas->menuBar()->engaged);
    EXPECT_EQ(top().openIndex, -1);

    // Logging started: Stop enabled, Start disabled.
    engine->errorLogger().start();
    EXPECT_FALSE(canvas->menuItem(kCmdStartLogging)->enabled);
    EXPECT_TRUE(canvas->menuItem(kCmdStopLogging)->enabled);
    EXPECT_FALSE(canvas->menuItem(kCmdSaveLog)->enabled);
    engine->errorLogger().stop();
    EXPECT_TRUE(canvas->menuItem(kCmdStartLogging)->enabled);
    EXPECT_FALSE(canvas->menuItem(kCmdClearLog)->enabled); // nothing logged
}

TEST_F(CanvasMenus, EngagedMenuBarShieldsThePanels)
{
    Recorder panel;
    panel.active = true;
    // Registered after the canvas made its own panels, so on a shared layer it would lose a tie to
    // them. The presses below therefore use a point in the gap between the two.
    UIEventManager::addHandler({0, 0, 1260, 598}, kLayerPanel, &panel);
    hoverBar();
    click(topItem(1));
    ASSERT_EQ(top().openIndex, 1);
    // Between the two panels, outside the menus: the press goes to the bar,
    // which lets go and closes the menus.
    UIEventManager::mouseDown({625, 300});
    EXPECT_TRUE(panel.events.empty());
    EXPECT_FALSE(canvas->menuBar()->engaged);
    EXPECT_EQ(top().openIndex, -1);
    UIEventManager::mouseUp({625, 300});
    click({625, 300});
    // Counting the presses alone leaves open whether the lone release above, sent after the bar
    // let go, also reached the panel.
    EXPECT_EQ(std::count(panel.events.begin(), panel.events.end(), "down"), 1);
}

} // namespace

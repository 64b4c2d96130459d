// The media page's hand-made layout (splitter, line, players' column) with
// and without media players, and its shy splitter: the split cursor near
// the one-pixel handle, dragging, and the widened handle of a collapsed
// browser.
#include "GraphicsItems.h"
#include "MediaBrowser.h"
#include "MediaPlayerView.h"
#include "MediaPoolView.h"
#include "MediaTestSupport.h"
#include "MediaWidget.h"
#include "MediaBrowserModel.h"
#include "PlatformEvent.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace testsupport;
using namespace mediatest;

namespace {

class MediaPageTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        useTestSettingsScope();
        ASSERT_TRUE(favourites.isValid());
        Settings::instance()->setMediaFavourites({favourites.path()});
        page = std::make_unique<MediaWidget>();
        page->resize(1200, 700);
        page->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        SimTest::TearDown();
    }

    void hover(const QPoint& pos)
    {
        QHoverEvent move(QEvent::HoverMove, pos, pos);
        QCoreApplication::sendEvent(page->splitter(), &move);
    }
    bool splitCursor() const
    {
        return page->splitter()->testAttribute(Qt::WA_SetCursor) &&
               page->splitter()->cursor().shape() == Qt::SplitHCursor;
    }
    int handleX() const { return page->splitter()->handle(1)->geometry().x(); }

    QTemporaryDir favourites;
    std::unique_ptr<MediaWidget> page;
};

} // namespace

TEST_F(MediaPageTest, LayoutWithoutAndWithPlayers)
{
    const int w = page->width(), h = page->height();
    EXPECT_EQ(page->splitter()->geometry(), QRect(0, 0, w - 1, h));
    EXPECT_EQ(page->line()->geometry(), QRect(w - 1, 0, 1, h));
    EXPECT_EQ(page->playerView()->width(), 0);
    EXPECT_EQ(page->splitter()->widget(0), page->browser());
    EXPECT_EQ(page->splitter()->widget(1), page->poolView());

    page->setSwitcher(switcher.get());
    settle();
    const int p = int(page->playerView()->preferredWidth(QSizeF(w / 5, h)));
    ASSERT_GT(p, 0);
    EXPECT_EQ(page->splitter()->geometry(), QRect(0, 0, w - 1 - p, h));
    EXPECT_EQ(page->line()->geometry(), QRect(w - 1 - p, 0, 1, h));
    EXPECT_EQ(page->playerView()->geometry(), QRect(w - p, 0, p, h));
    // A resize lays the page out again.
    page->resize(1000, 600);
    QCoreApplication::processEvents();
    const int p2 = int(page->playerView()->preferredWidth(QSizeF(1000 / 5, 600)));
    EXPECT_EQ(page->playerView()->geometry(), QRect(1000 - p2, 0, p2, 600));
    page->setSwitcher(nullptr);
    settle();
    EXPECT_EQ(page->playerView()->width(), 0);
}

TEST_F(MediaPageTest, HandleIsThinAndTheCursorShowsNearIt)
{
    ShySplitterHandle* handle = page->splitter()->shyHandle();
    EXPECT_TRUE(handle->isThin());
    EXPECT_EQ(handle->width(), 1);
    const int x = handleX();
    hover(QPoint(x + 2, 100));
    EXPECT_TRUE(splitCursor());
    hover(QPoint(x + 5, 100));
    EXPECT_FALSE(splitCursor());
    // Not collapsed: the handle stays thin however near the pointer is.
    hover(QPoint(x, 100));
    EXPECT_TRUE(handle->isThin());

    // A press 5 pixels away starts no drag; 2 pixels away it does, and the
    // cursor then stays whatever the hover says.
    QMouseEvent far(QEvent::MouseButtonPress, QPointF(x + 5, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->splitter(), &far);
    EXPECT_FALSE(page->splitter()->isDragging());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x + 2, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->splitter(), &press);
    EXPECT_TRUE(page->splitter()->isDragging());
    hover(QPoint(x + 40, 100));
    EXPECT_TRUE(splitCursor());
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->splitter(), &move);
    EXPECT_EQ(page->splitter()->sizes().first(), 300);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(300, 100), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->splitter(), &release);
    EXPECT_FALSE(page->splitter()->isDragging());
    EXPECT_FALSE(page->splitter()->testAttribute(Qt::WA_SetCursor));
}

// A splitter drag whose release a modal dialog takes ends as the dialog
// comes: the splitter gives back its mouse grab, so that a later press and
// drag over the pages resizes nothing.
TEST_F(MediaPageTest, ASplitterDragWhoseReleaseADialogTakesEnds)
{
    ShySplitter* splitter = page->splitter();
    QWindow* window = page->windowHandle();
    ASSERT_TRUE(window);
    const QPoint at = splitter->mapTo(page.get(), QPoint(handleX() + 2, 100));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(splitter->isDragging());
    QTest::mouseMove(window, at + QPoint(40, 0));
    const QList<int> sizes = splitter->sizes();
    {
        QDialog dialog(page.get());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at + QPoint(40, 0));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(splitter->isDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    const QPoint elsewhere = page->rect().center() + QPoint(200, 0);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, elsewhere);
    QTest::mouseMove(window, elsewhere + QPoint(150, 0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, elsewhere + QPoint(150, 0));
    EXPECT_EQ(splitter->sizes(), sizes);
}

// The line is one pixel wide: with the split cursor showing, a press on the
// pane beside it starts the drag as well, and nothing else sees the press.
TEST_F(MediaPageTest, APressOnThePaneBesideTheLineDrags)
{
    const int x = handleX();
    QWidget* tree = page->browser()->dirView()->viewport();
    const QPoint inTree = tree->mapFrom(page->splitter(), QPoint(x - 2, 150));
    ASSERT_TRUE(tree->rect().contains(inTree));
    // Without the cursor showing, the tree keeps its presses.
    QMouseEvent early(QEvent::MouseButtonPress, inTree, tree->mapToGlobal(inTree), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(tree, &early);
    EXPECT_FALSE(page->splitter()->isDragging());
    QMouseEvent earlyRelease(QEvent::MouseButtonRelease, inTree, tree->mapToGlobal(inTree), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree, &earlyRelease);

    hover(QPoint(x - 2, 150));
    ASSERT_TRUE(splitCursor());
    QMouseEvent press(QEvent::MouseButtonPress, inTree, tree->mapToGlobal(inTree), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(tree, &press);
    EXPECT_TRUE(page->splitter()->isDragging());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(250, 150), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->splitter(), &release);
    EXPECT_FALSE(page->splitter()->isDragging());
    EXPECT_FALSE(splitCursor());
}

// The page watches the mount table, so media that come and go show.
TEST_F(MediaPageTest, ThePageWatchesForDriveChanges)
{
    PlatformEvent* events = page->browser()->model()->driveEvents();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->isActive());
}

TEST_F(MediaPageTest, CollapsedBrowserHandleWidensNearThePointer)
{
    ShySplitter* splitter = page->splitter();
    splitter->setSizes({0, splitter->width()});
    QCoreApplication::processEvents();
    ASSERT_EQ(splitter->sizes().first(), 0);
    ShySplitterHandle* handle = splitter->shyHandle();
    const int x = handleX();
    hover(QPoint(x + 10, 100));
    EXPECT_FALSE(handle->isThin());
    EXPECT_EQ(handle->width(), 11);
    hover(QPoint(x + 30, 100));
    EXPECT_TRUE(handle->isThin());
    hover(QPoint(x + 5, 100));
    EXPECT_FALSE(handle->isThin());
    QEvent leave(QEvent::HoverLeave);
    QCoreApplication::sendEvent(splitter, &leave);
    EXPECT_TRUE(handle->isThin());
    EXPECT_EQ(handle->width(), 1);
    EXPECT_FALSE(splitter->testAttribute(Qt::WA_SetCursor));
}

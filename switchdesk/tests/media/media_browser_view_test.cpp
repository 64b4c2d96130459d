// The media browser widget over temporary folders: the context menu offers
// exactly one favourites action by kind, choosing folders and files drives
// the file list and the preview, and the preview shows a still exactly as
// the connected switcher would receive it (TIFF included), 16:9 at any width.
// A TIFF still also uploads to the simulated switcher.
#include "ImageScaling.h"
#include "MediaBrowser.h"
#include "MediaBrowserModel.h"
#include "MediaBrowserPreview.h"
#include "MediaBrowserProxies.h"
#include "MediaPreview.h"
#include "MediaTestSupport.h"
#include "PlatformEvent.h"
#include "Settings.h"
#include "StillQueue.h"
#include "SwitcherVideoMode.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStandardItemModel>

#include <functional>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <memory>

using namespace testsupport;
using namespace mediatest;

namespace {

// A 1920 x 1080 picture: red left half, blue right half.
QImage testPicture()
{
    // The picture is 16:9, so a 16:9 video mode can take it whole without bars; the colour edge
    // sits at x = 960, exactly half the width.
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The temporary painter ends with this statement, so painting is finished before the image is
    // returned.
    QPainter(&image).fillRect(960, 0, 960, 1080, Qt::blue);
    return image;
}

// Compares channel by channel and ignores alpha. With the default tolerance, (235, 10, 10) counts
// as red because its differences are 20, 10 and 10, while blue fails by 255. The slack leaves room
// for rounding in scaling and colour conversion.
bool near(QRgb a, QColor b, int tolerance = 24)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
           qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// Each test gets its own temporary tree with one favourite, shown in a browser whose only drive is
// that tree. A failed assertion in SetUp skips the test body, but TearDown still runs.
class MediaBrowserViewTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        startGdiplus();
        useTestSettingsScope();
        ASSERT_TRUE(tmp.isValid());
        // Paths are compared as plain strings throughout, so links in the temporary path are
        // resolved once here.
        top = QDir(tmp.path()).canonicalPath();
        // This also creates "plain" itself, which the saved pictures below need.
        ASSERT_TRUE(QDir().mkpath(path("plain/inner")));
        ASSERT_TRUE(QDir().mkpath(path("other")));
        ASSERT_TRUE(QDir().mkpath(path("loved")));
        ASSERT_TRUE(testPicture().save(path("plain/wide.png")));
        ASSERT_TRUE(testPicture().save(path("plain/wide.tif"), "TIFF"));
        ASSERT_TRUE(touch(path("plain/sound.wav")));
        ASSERT_TRUE(touch(path("other/one.png")));
        // Stored before the model is built, so the favourite is in place whenever the model first
        // reads the settings.
        Settings::instance()->setMediaFavourites({path("loved")});
        const QString drive = top;
        // The drive list is replaced by the temporary folder, which keeps the tree independent of
        // the machine's real drives. The lambda holds its own copy of the path, because it
        // outlives SetUp.
        auto* model = new MediaBrowserModel(nullptr, [drive] { return QStringList{drive}; });
        browser = std::make_unique<MediaBrowser>(model, nullptr);
        browser->resize(300, 800);
        browser->show();
        // The two top rows are the Favourites group (row 0) and the single drive (row 1); tests
        // address them by these numbers.
        ASSERT_TRUE(waitFor([&] { return browser->dirModel()->rowCount() == 2 && !browser->model()->isBusy(); }));
    }
    void TearDown() override
    {
        // The order matters: the browser goes first, then jobs still in the global pool finish,
        // and only then does the base class tear down what they may be using.
        browser.reset();
        QThreadPool::globalInstance()->waitForDone();
        SimTest::TearDown();
    }

    QString path(const char* relative) const { return top + QLatin1Char('/') + QLatin1String(relative); }

    // The folder tree's row of a path, expanding the rows above it.
    QModelIndex dirRow(const QString& target)
    {
        // Walks down one level per pass. For "plain/inner" the first pass opens the drive, the
        // second opens "plain" and the third returns the row of "inner". An invalid index comes
        // back when no row leads towards the target.
        QAbstractItemModel* m = browser->dirModel();
        QModelIndex parent;
        // The bound ends the walk after 20 levels even if the rows never lead to the target.
        for (int guard = 0; guard < 20; ++guard) {
            QModelIndex next;
            // Rows may still be loading. The result of the wait is not checked, so after a timeout
            // the search goes on with the rows present.
            waitFor([&] { return !browser->model()->isBusy(); });
            for (int row = 0; row < m->rowCount(parent); ++row) {
                const QModelIndex child = m->index(row, 0, parent);
                const QString p = child.data(MediaBrowserModel::PathRole).toString();
                const int kind = child.data(MediaBrowserModel::KindRole).toInt();
                // The same folder can also be listed under Favourites with an equal path; the kind
                // check makes sure the row on the drive is returned.
                if (p == target && kind != MediaBrowserModel::KindFavouriteFolder)
                    return child;
                // The added slash makes the prefix match whole names only, so a folder "pla" would
                // not be taken as the way to "plain".
                if (kind == MediaBrowserModel::KindDrive || (!p.isEmpty() && target.startsWith(p + QLatin1Char('/'))))
                    next = child;
            }
            if (!next.isValid())
                return QModelIndex();
            browser->dirView()->expand(next);
            // A folder without children lets this wait run out; the next pass then finds no row
            // and returns an invalid index.
            waitFor([&] { return m->rowCount(next) > 0 && !browser->model()->isBusy(); });
            parent = next;
        }
        return QModelIndex();
    }

    QModelIndex favouriteRow(int row)
    {
        // The group is found by its kind, not its position. It is expanded and given time to fill
        // until the wanted row exists; asking for a row beyond the end yields an invalid index.
        QAbstractItemModel* m = browser->dirModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex child = m->index(r, 0);
            if (child.data(MediaBrowserModel::KindRole).toInt() == MediaBrowserModel::KindFavourites) {
                browser->dirView()->expand(child);
                waitFor([&] { return m->rowCount(child) > row; });
                return m->index(row, 0, child);
            }
        }
        return QModelIndex();
    }

    void selectOnly(QAbstractItemView* view, const QModelIndex& index)
    {
        // Replaces the whole selection but leaves the view's current index alone, unlike a mouse
        // click.
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }

    QStringList fileNames() const
    {
        // Names come in the model's row order, so comparisons with a fixed list check the sorting
        // too.
        QStringList out;
        for (int row = 0; row < browser->fileModel()->rowCount(); ++row)
            out << browser->fileModel()->index(row, 0).data().toString();
        return out;
    }

    // Declared first and so destroyed last: the folder is removed from disk only after the browser
    // is gone.
    QTemporaryDir tmp;
    QString top;
    std::unique_ptr<MediaBrowser> browser;
};

} // namespace

TEST_F(MediaBrowserViewTest, LayoutLimits)
{
    EXPECT_EQ(browser->minimumWidth(), 150);
    EXPECT_EQ(browser->maximumWidth(), 375);
    QSplitter* splitter = browser->splitter();
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_FALSE(splitter->isCollapsible(0));
    EXPECT_FALSE(splitter->isCollapsible(1));
    const QPixmap grip(QStringLiteral(":/Media_Library_Grip_Vertical.png"));
    // A missing resource gives a null pixmap of height 0, and the sums below would then compare
    // against a bare 14.
    ASSERT_FALSE(grip.isNull());
    EXPECT_EQ(splitter->handle(1)->height(), grip.height() + 14);
    EXPECT_EQ(splitter->handleWidth(), grip.height() + 14);
}

// Right-clicking a drive folder offers only "Add to favourites", a favourite
// folder only "Remove from favourites", a drive or Favourites nothing; the
// chosen action changes the favourites in the settings store.
TEST_F(MediaBrowserViewTest, ContextMenuOffersOneFavouritesActionByKind)
{
    QMenu* menu = browser->contextMenu();
    EXPECT_EQ(menu->objectName(), QStringLiteral("MediaBrowserPopup"));
    const QModelIndex plain = dirRow(path("plain"));
    ASSERT_TRUE(plain.isValid());
    // The call returns with the menu open, so it can be inspected at once. It is hidden again
    // after each step, otherwise the later checks for an invisible menu would see the old one.
    browser->onDirContextMenu(QPoint(10, 10), QPersistentModelIndex(plain));
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Add to favourites"));
    menu->hide();

    const QModelIndex loved = favouriteRow(0);
    ASSERT_TRUE(loved.isValid());
    ASSERT_EQ(loved.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindFavouriteFolder));
    browser->onDirContextMenu(QPoint(10, 10), QPersistentModelIndex(loved));
    // It is the same menu object as before, so a count of one also shows that the earlier action
    // was replaced, not added to.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Remove from favourites"));
    menu->hide();

    // Drives, the Favourites group and empty space show no menu.
    const QModelIndex drive = browser->dirModel()->index(1, 0);
    ASSERT_EQ(drive.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindDrive));
    // The invalid index stands for a click on empty space.
    for (const QModelIndex& index : {drive, browser->dirModel()->index(0, 0), QModelIndex()}) {
        browser->onDirContextMenu(QPoint(10, 10), QPersistentModelIndex(index));
        EXPECT_FALSE(menu->isVisible());
    }

    // The menu opened on "plain" adds it; opened on the favourite removes it.
    browser->onDirContextMenu(QPoint(10, 10), QPersistentModelIndex(plain), false);
    // The action carries no folder of its own; it works on the row handed to the latest
    // onDirContextMenu call.
    browser->addFavouriteAction()->trigger();
    // A new favourite goes to the end, so "loved" stays in row 0 and is the one removed next.
    EXPECT_EQ(Settings::instance()->mediaFavourites(), (QStringList{path("loved"), path("plain")}));
    browser->onDirContextMenu(QPoint(10, 10), QPersistentModelIndex(favouriteRow(0)), false);
    browser->removeFavouriteAction()->trigger();
    EXPECT_EQ(Settings::instance()->mediaFavourites(), QStringList{path("plain")});
    // Lets the model finish reacting to the changed favourites before the fixture is torn down.
    ASSERT_TRUE(waitFor([&] { return !browser->model()->isBusy(); }));
}

// Only a single newly selected folder changes the file list; selecting one
// file previews it, two files clear the preview.
TEST_F(MediaBrowserViewTest, ChoosingFoldersAndFiles)
{
    const QModelIndex plain = dirRow(path("plain"));
    const QModelIndex other = dirRow(path("other"));
    const QModelIndex loved = dirRow(path("loved"));
    ASSERT_TRUE(plain.isValid() && other.isValid() && loved.isValid());
    // The open drive watches the folders shown below it; the chosen folder
    // is watched once more.
    const int shown = browser->model()->watchCount(path("plain"));
    selectOnly(browser->dirView(), plain);
    EXPECT_EQ(fileNames(), (QStringList{"sound.wav", "wide.png", "wide.tif"}));
    // Counts are compared with the baseline taken before choosing, so the check holds however many
    // watches the open drive itself needs.
    EXPECT_EQ(browser->model()->watchCount(path("plain")), shown + 1);

    // A range of two folders added at once leaves the list alone; one more
    // added on its own switches it.
    QItemSelection range(other, loved);
    browser->dirView()->selectionModel()->select(range, QItemSelectionModel::Select);
    EXPECT_EQ(fileNames().size(), 3);
    browser->dirView()->selectionModel()->select(other, QItemSelectionModel::Deselect);
    // "plain" and "loved" are still selected here; what counts is that "other" is the only folder
    // this change adds.
    browser->dirView()->selectionModel()->select(other, QItemSelectionModel::Select);
    EXPECT_EQ(fileNames(), QStringList{"one.png"});
    EXPECT_EQ(browser->model()->watchCount(path("plain")), shown);
    EXPECT_EQ(browser->model()->watchCount(path("other")), shown + 1);

    // "plain" is still selected at this point, so selecting it again would add nothing new and the
    // list would stay on "other". Clearing first makes it a new selection.
    browser->dirView()->clearSelection();
    selectOnly(browser->dirView(), plain);
    ASSERT_EQ(fileNames().size(), 3);
    // Pictures are only loaded for a connected switcher, so it must be set before a file is
    // chosen.
    browser->setSwitcher(switcher.get());
    MediaPreview* item = browser->preview()->previewItem();
    QAbstractItemView* files = browser->fileView();
    const QModelIndex wide = browser->fileModel()->index(1, 0);
    selectOnly(files, wide);
    // The drag data follows the selection immediately, while the picture arrives later and has to
    // be waited for.
    EXPECT_EQ(item->dragInfo().urls(), QList<QUrl>{QUrl::fromLocalFile(path("plain/wide.png"))});
    ASSERT_TRUE(waitFor([&] { return !item->image().isNull(); }));

    files->selectionModel()->select(browser->fileModel()->index(0, 0), QItemSelectionModel::Select);
    // With two files selected the drag data holds one empty URL, not an empty list.
    EXPECT_EQ(item->dragInfo().urls(), QList<QUrl>{QUrl::fromLocalFile(QString())});
    // Both conditions are needed: an image that is null while a load is still running could yet be
    // filled in.
    ASSERT_TRUE(waitFor([&] { return item->image().isNull() && !browser->preview()->isLoading(); }));
    EXPECT_FALSE(item->canDrag());
    browser->setSwitcher(nullptr);
}

// Opening a folder watches the folders shown below it; closing releases them.
TEST_F(MediaBrowserViewTest, OpeningAFolderWatchesItsVisibleSubFolders)
{
    const QModelIndex plain = dirRow(path("plain"));
    ASSERT_TRUE(plain.isValid());
    const int plainWatches = browser->model()->watchCount(path("plain"));
    // dirRow opened the drive but not "plain", so "inner" is not shown yet.
    EXPECT_EQ(browser->model()->watchCount(path("plain/inner")), 0);
    browser->dirView()->expand(plain);
    EXPECT_EQ(browser->model()->watchCount(path("plain/inner")), 1);
    // The opened folder itself is watched only while chosen.
    EXPECT_EQ(browser->model()->watchCount(path("plain")), plainWatches);
    browser->dirView()->collapse(plain);
    EXPECT_EQ(browser->model()->watchCount(path("plain/inner")), 0);
}

TEST_F(MediaBrowserViewTest, KeysTravelOnToTheParent)
{
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Starting out accepted means that the final state can only come from the receivers ignoring
    // the key, which is what lets Qt pass it on to the parent.
    down.accept();
    QCoreApplication::sendEvent(browser->dirView(), &down);
    EXPECT_FALSE(down.isAccepted());
}

// The preview is the frame an upload would make: a 16:9 picture fills the
// switcher's video mode with its own colours; TIFF files work as PNG does;
// audio files and missing switchers give nothing.
TEST_F(MediaBrowserViewTest, PreviewShowsTheFrameTheSwitcherWouldReceive)
{
    for (const char* file : {"plain/wide.png", "plain/wide.tif"}) {
        SCOPED_TRACE(file);
        const QImage image = MediaBrowserPreview::loadPreviewImage(switcher, path(file));
        ASSERT_FALSE(image.isNull());
        QMX::Util::VideoModeInfo info{};
        ASSERT_TRUE(QMX::Util::videoModeInfoForSwitcher(switcher.get(), info));
        EXPECT_EQ(image.size(), QSize(info.width, info.height));
        // The samples lie in the middle of each half, far from the edge where scaling blends the
        // colours. At a width of 1920 they are at x = 480 and 1440, with the edge at 960.
        EXPECT_TRUE(near(image.pixel(image.width() / 4, image.height() / 2), Qt::red));
        EXPECT_TRUE(near(image.pixel(image.width() * 3 / 4, image.height() / 2), Qt::blue));
    }
    EXPECT_TRUE(MediaBrowserPreview::loadPreviewImage(switcher, path("plain/sound.wav")).isNull());
    EXPECT_TRUE(MediaBrowserPreview::loadPreviewImage(switcher, QString()).isNull());
    EXPECT_TRUE(MediaBrowserPreview::loadPreviewImage(COMPtr<IQMXSwitcher>(), path("plain/wide.png")).isNull());

    // Through the widget: without a switcher nothing shows; with it, the
    // latest file shows.
    MediaBrowserPreview* preview = browser->preview();
    preview->showFile(path("plain/wide.png"));
    ASSERT_TRUE(waitFor([&] { return !preview->isLoading(); }));
    // Gives a late result the chance to arrive, so the null image below is not just a matter of
    // timing.
    settle();
    EXPECT_TRUE(preview->previewItem()->image().isNull());
    browser->setSwitcher(switcher.get());
    preview->showFile(path("other/one.png"));
    // Asked for while the first file may still be loading; the result of "one.png" must not
    // replace this one.
    preview->showFile(path("plain/wide.tif"));
    ASSERT_TRUE(waitFor([&] { return !preview->previewItem()->image().isNull() && !preview->previewItem()->isScaling(); }));
    EXPECT_EQ(preview->previewItem()->dragInfo().urls(), QList<QUrl>{QUrl::fromLocalFile(path("plain/wide.tif"))});
    const QImage shown = preview->previewItem()->image();
    EXPECT_TRUE(near(shown.pixel(shown.width() / 4, shown.height() / 2), Qt::red));
    browser->setSwitcher(nullptr);
}

TEST_F(MediaBrowserViewTest, PreviewIsSixteenByNine)
{
    MediaBrowserPreview preview;
    // Heights are width * 9 / 16 rounded down: 300 gives 168.75 and so 168, 151 gives 84.94 and so
    // 84.
    for (const auto& c : {std::make_pair(320, 180), std::make_pair(300, 168), std::make_pair(151, 84)}) {
        // The height of 50 is deliberately wrong for each width; the preview has to correct it by
        // itself.
        preview.resize(c.first, 50);
        preview.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(preview.height(), c.second) << c.first;
        EXPECT_EQ(preview.previewItem()->geometry().width(), c.first);
    }
}

// A TIFF still uploads like any other picture.
TEST_F(MediaBrowserViewTest, TiffStillUploads)
{
    TransferCache::instance()->setSwitcher(switcher.get());
    ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
    StillQueue queue;
    queue.setSwitcher(switcher.get());
    // Stays at -1 until the transfer reports its end, which is what the wait below tests for.
    int result = -1;
    auto t = StillTransfer::createUpload(4, QUrl::fromLocalFile(path("plain/wide.tif")), {});
    QObject::connect(t.data(), &StillTransfer::complete,
                     [&](QSharedPointer<StillTransfer>, TransferResult r, COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash) {
                         result = int(r);
                     });
    queue.enqueue(t);
    ASSERT_TRUE(waitFor([&] {
        // The simulator's frames are advanced by hand on each poll, so that the transfer can move
        // on while the test waits.
        sim().advanceFrames(1);
        settle();
        return result >= 0;
    }));
    EXPECT_EQ(result, int(TransferResultComplete));
    COMPtr<IQMXSwitcherStills> pool = stills();
    BOOL valid = 0;
    // A result of 0 or more only says that the call worked; whether slot 4 holds a still is told
    // by the flag.
    ASSERT_GE(pool->IsValid(4, &valid), 0);
    EXPECT_TRUE(valid);
    // The cache is a single shared instance, so it must let go of this test's switcher before the
    // simulator is torn down.
    TransferCache::instance()->setSwitcher(nullptr);
    cacheBarrier(*TransferCache::instance());
}

TEST(MediaBrowserTree, RowsComingOrGoingAboveTheViewLeaveTheRowsUnderThePointer)
{
    QStandardItemModel model;
    // Sixty rows are far more than a 200 pixel view can show, so there is room to scroll both
    // ways.
    for (int i = 0; i < 60; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("Folder %1").arg(i, 2, 10, QLatin1Char('0'))));
    MediaBrowserView view;
    // With sorting on, the unnamed inserted rows could move away from the positions the cases rely
    // on.
    view.setSortingEnabled(false);
    view.setModel(&model);
    view.resize(200, 200);
    view.show();
    QCoreApplication::processEvents();
    view.scrollTo(model.index(30, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const QString top = view.indexAt(QPoint(1, 1)).data().toString();
    ASSERT_EQ(top, QStringLiteral("Folder 30"));

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The cases build on one another in the same model: "Folder 30" moves from row 30 to 33, then
    // to 29, and stays there after the last insertion.
    const Case cases[] = {
        {"rows inserted above", [&] { model.insertRows(2, 3); }},
        {"rows removed above", [&] { model.removeRows(0, 4); }},
        {"a row inserted below", [&] { model.insertRows(model.rowCount() - 1, 1); }},
    };
    for (const Case& c : cases) {
        c.change();
        // The view may adjust its layout and scroll position only once events are handled, so the
        // check has to come after this.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.indexAt(QPoint(1, 1)).data().toString(), top) << c.name;
    }
}

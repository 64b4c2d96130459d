// The media browser's tree and its three proxies over temporary folders: what
// is listed and how it is filtered and sorted, re-listing on disk changes,
// favourites in the settings store, drive changes, and the file list
// emptying itself when its folder is deleted. Qt's model tester watches all
// four models throughout and must stay silent.
#include "MediaBrowserModel.h"
#include "MediaBrowserProxies.h"
#include "MediaTestSupport.h"
#include "PlatformEvent.h"
#include "Settings.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMimeData>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

using mediatest::touch;
using mediatest::useTestSettingsScope;
using mediatest::waitFor;

namespace {

// Collects what Qt's model tester reports.
class ModelTesterMessages {
public:
    ModelTesterMessages()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&ModelTesterMessages::handle);
    }
    ~ModelTesterMessages() { qInstallMessageHandler(m_previous); }
    static QStringList messages() { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            s_messages << text;
        else if (type >= QtWarningMsg && text.contains(QLatin1String("FAIL!")))
            s_messages << text;
    }
    static QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};
QStringList ModelTesterMessages::s_messages;

class MediaBrowserModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useTestSettingsScope();
        ASSERT_TRUE(tmp.isValid());
        top = QDir(tmp.path()).canonicalPath();
        Settings::instance()->setMediaFavourites({});
        drives = QStringList{top};
        auto* events = new PlatformEvent([this] { return mountTable; }, QString());
        model = std::make_unique<MediaBrowserModel>(events, [this] { return drivesSnapshot(); });
        dirModel = std::make_unique<MediaBrowserDirModel>();
        dirModel->setSourceModel(model.get());
        dirModel->sort(0, Qt::AscendingOrder);
        subModel = std::make_unique<MediaBrowserSubModel>();
        subModel->setSourceModel(model.get());
        fileModel = std::make_unique<MediaBrowserFileModel>();
        fileModel->setSourceModel(subModel.get());
        fileModel->sort(0, Qt::AscendingOrder);
        for (QAbstractItemModel* m :
             std::initializer_list<QAbstractItemModel*>{model.get(), dirModel.get(), subModel.get(), fileModel.get()})
            testers.emplace_back(
                new QAbstractItemModelTester(m, QAbstractItemModelTester::FailureReportingMode::Warning));
    }

    void TearDown() override
    {
        EXPECT_TRUE(waitIdle());
        EXPECT_EQ(messages.messages(), QStringList());
        testers.clear();
        fileModel.reset();
        subModel.reset();
        dirModel.reset();
        model.reset();
    }

    QStringList drivesSnapshot()
    {
        // Read on a pool thread while the GUI thread may change the list.
        std::lock_guard<std::mutex> lock(drivesMutex);
        return drives;
    }
    void setDrives(const QStringList& list)
    {
        std::lock_guard<std::mutex> lock(drivesMutex);
        drives = list;
    }

    bool waitIdle() { return waitFor([this] { return !model->isBusy(); }); }

    // Fetches an index of the source model (and with it its sub-folders).
    bool fetch(const QModelIndex& index)
    {
        if (model->canFetchMore(index))
            model->fetchMore(index);
        return waitIdle();
    }

    // The source index of a path below the top level, fetching on the way.
    QModelIndex find(const QString& path, const QModelIndex& under = QModelIndex())
    {
        fetch(under);
        for (int row = 0; row < model->rowCount(under); ++row) {
            const QModelIndex child = model->index(row, 0, under);
            const QString childPath = child.data(MediaBrowserModel::PathRole).toString();
            if (childPath == path)
                return child;
            if (child.data(MediaBrowserModel::KindRole).toInt() == MediaBrowserModel::KindDrive && path.startsWith(childPath))
                return find(path, child);
            if (!childPath.isEmpty() && path.startsWith(childPath + QLatin1Char('/')))
                return find(path, child);
        }
        return QModelIndex();
    }

    QModelIndex favourites()
    {
        fetch(QModelIndex());
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex child = model->index(row, 0);
            if (child.data(MediaBrowserModel::KindRole).toInt() == MediaBrowserModel::KindFavourites)
                return child;
        }
        return QModelIndex();
    }

    static QStringList names(const QAbstractItemModel* m, const QModelIndex& parent = QModelIndex())
    {
        QStringList out;
        for (int row = 0; row < m->rowCount(parent); ++row)
            out << m->index(row, 0, parent).data().toString();
        return out;
    }

    QString path(const QString& relative) const { return top + QLatin1Char('/') + relative; }

    ModelTesterMessages messages;
    QTemporaryDir tmp;
    QString top;
    std::mutex drivesMutex;
    QStringList drives;
    QByteArray mountTable = "/dev/sda1 / ext4 rw 0 0\n";
    std::unique_ptr<MediaBrowserModel> model;
    std::unique_ptr<MediaBrowserDirModel> dirModel;
    std::unique_ptr<MediaBrowserSubModel> subModel;
    std::unique_ptr<MediaBrowserFileModel> fileModel;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

} // namespace

TEST_F(MediaBrowserModelTest, TopLevelIsFavouritesAndDrivesListedOnDemand)
{
    // A model of its own: the testers fetch the top level of theirs.
    testers.clear();
    fileModel.reset();
    subModel.reset();
    dirModel.reset();
    model = std::make_unique<MediaBrowserModel>(nullptr, [this] { return drivesSnapshot(); });
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->canFetchMore(QModelIndex()));
    model->fetchMore(QModelIndex());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(model->rowCount(), 2);
    const QModelIndex fav = model->index(0, 0);
    const QModelIndex drive = model->index(1, 0);
    EXPECT_EQ(fav.data().toString(), QStringLiteral("Favourites"));
    EXPECT_EQ(fav.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindFavourites));
    EXPECT_EQ(fav.data(MediaBrowserModel::PathRole).toString(), QString());
    EXPECT_EQ(drive.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindDrive));
    EXPECT_EQ(drive.data(MediaBrowserModel::PathRole).toString(), top);
    // The new rows are stale until a fetch queues them.
    EXPECT_TRUE(model->canFetchMore(QModelIndex()));
    model->fetchMore(QModelIndex());
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(model->canFetchMore(QModelIndex()));

    // Roles and flags of a row.
    EXPECT_EQ(drive.data(Qt::SizeHintRole).toSize(), QSize(0, 24));
    EXPECT_EQ(drive.data(Qt::TextAlignmentRole).toInt(), 0x81);
    EXPECT_EQ(drive.data(Qt::ForegroundRole).value<QColor>(), QColor(0xd0, 0xd0, 0xd0));
    EXPECT_FALSE(drive.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(drive.data(Qt::UserRole).isValid());
    EXPECT_EQ(int(model->flags(drive)), 0x21);
    EXPECT_EQ(int(model->flags(fav)), 0x21);
    EXPECT_EQ(int(model->flags(QModelIndex())), 0);
    EXPECT_EQ(model->supportedDragActions(), Qt::CopyAction);
}

TEST_F(MediaBrowserModelTest, KindsBySuffixAndDisplayNames)
{
    ASSERT_TRUE(QDir(top).mkdir(QStringLiteral("sub")));
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"a.png", MediaBrowserModel::KindStill},  {"b.PNG", MediaBrowserModel::KindStill},
        {"c.TIFF", MediaBrowserModel::KindStill}, {"d.jpeg", MediaBrowserModel::KindStill},
        {"e.wav", MediaBrowserModel::KindAudio},  {"f.Mp3", MediaBrowserModel::KindAudio},
        {"g.flac", MediaBrowserModel::KindAudio}, {"x.png.zip", MediaBrowserModel::KindNone},
        {"notes.txt", MediaBrowserModel::KindNone}, {"noext", MediaBrowserModel::KindNone},
        {"sub", MediaBrowserModel::KindFolder},
    };
    for (const auto& c : cases) {
        const QString p = path(QString::fromLatin1(c.name));
        if (!QFileInfo(p).isDir()) {
            ASSERT_TRUE(touch(p));
        }
        EXPECT_EQ(MediaBrowserModel::kindForPath(p), c.kind) << c.name;
        EXPECT_EQ(MediaBrowserModel::itemDisplayName(c.kind, p), QString::fromLatin1(c.name));
    }
    EXPECT_EQ(MediaBrowserModel::kindForPath(path(QStringLiteral("missing"))), int(MediaBrowserModel::KindNone));
    EXPECT_EQ(MediaBrowserModel::itemDisplayName(MediaBrowserModel::KindFavourites, QString()),
              QStringLiteral("Favourites"));
    EXPECT_EQ(MediaBrowserModel::itemDisplayName(MediaBrowserModel::KindDrive, QStringLiteral("/")),
              QStorageInfo::root().name().isEmpty() ? QStringLiteral("/") : QStorageInfo::root().name());
}

// A folder with files of every sort: the file list shows exactly the stills
// and audio files, sorted by name whatever their case; the tree shows only
// the sub-folders; hidden files never appear.
TEST_F(MediaBrowserModelTest, FolderTreeAndFileListFilterAndSort)
{
    const QString folder = path(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Zed")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/alpha")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.hidden")));
    for (const char* name : {"a.png", "b.PNG", "c.wav", "d.txt", ".h.png", "x.png.zip", "B2.jpg"})
        ASSERT_TRUE(touch(folder + QLatin1Char('/') + QLatin1String(name)));

    const QModelIndex source = find(folder);
    ASSERT_TRUE(source.isValid());
    ASSERT_TRUE(fetch(source));
    EXPECT_EQ(model->rowCount(source), 7); // three folders, four files

    const QModelIndex dirIndex = dirModel->mapFromSource(source);
    ASSERT_TRUE(dirIndex.isValid());
    EXPECT_EQ(names(dirModel.get(), dirIndex), (QStringList{"alpha", "sub", "Zed"}));
    EXPECT_TRUE(dirModel->hasChildren(dirIndex));
    // Folders whose listing found no sub-folders show no arrow.
    EXPECT_FALSE(dirModel->hasChildren(dirModel->index(0, 0, dirIndex)));

    subModel->setRootIndex(source);
    EXPECT_EQ(names(fileModel.get()), (QStringList{"a.png", "b.PNG", "B2.jpg", "c.wav"}));
    for (int row = 0; row < fileModel->rowCount(); ++row) {
        EXPECT_FALSE(fileModel->hasChildren(fileModel->index(row, 0)));
        EXPECT_EQ(int(fileModel->flags(fileModel->index(row, 0))), 0x25);
    }

    // Drags carry local-file URLs, whatever the name holds.
    ASSERT_TRUE(touch(folder + QStringLiteral("/shot#1 50%.png")));
    ASSERT_TRUE(waitFor([&] { return fileModel->rowCount() == 5; }));
    QModelIndexList rows;
    for (int row = 0; row < fileModel->rowCount(); ++row)
        rows << fileModel->index(row, 0);
    std::unique_ptr<QMimeData> mime(fileModel->mimeData(rows));
    ASSERT_TRUE(mime);
    QStringList files;
    for (const QUrl& url : mime->urls())
        files << url.toLocalFile();
    EXPECT_TRUE(files.contains(folder + QStringLiteral("/shot#1 50%.png"))) << files.join(',').toStdString();
    EXPECT_EQ(mime->formats(), QStringList{QStringLiteral("text/uri-list")});
}

// Files that appear, change their name or go are found by the watcher; rows
// whose path, kind and name are unchanged keep their place.
TEST_F(MediaBrowserModelTest, WatcherRelistsChangedFolders)
{
    const QString folder = path(QStringLiteral("live"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(touch(folder + QStringLiteral("/keep.png")));
    ASSERT_TRUE(touch(folder + QStringLiteral("/old.png")));
    const QModelIndex source = find(folder);
    ASSERT_TRUE(source.isValid());
    ASSERT_TRUE(fetch(source));
    subModel->setRootIndex(source);
    model->watch(source);
    ASSERT_EQ(names(fileModel.get()), (QStringList{"keep.png", "old.png"}));
    const QPersistentModelIndex keep = model->index(0, 0, source);
    ASSERT_EQ(keep.data().toString(), QStringLiteral("keep.png"));

    ASSERT_TRUE(touch(folder + QStringLiteral("/new.wav")));
    ASSERT_TRUE(waitFor([&] { return fileModel->rowCount() == 3; }));
    EXPECT_EQ(names(fileModel.get()), (QStringList{"keep.png", "new.wav", "old.png"}));

    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/old.png"), folder + QStringLiteral("/renamed.png")));
    ASSERT_TRUE(waitFor([&] { return names(fileModel.get()).contains(QStringLiteral("renamed.png")); }));
    EXPECT_EQ(names(fileModel.get()), (QStringList{"keep.png", "new.wav", "renamed.png"}));
    // The renamed file was appended at the end of the source's children.
    EXPECT_EQ(model->index(model->rowCount(source) - 1, 0, source).data().toString(), QStringLiteral("renamed.png"));
    EXPECT_TRUE(keep.isValid());
    EXPECT_EQ(keep.data().toString(), QStringLiteral("keep.png"));

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/new.wav")));
    ASSERT_TRUE(waitFor([&] { return fileModel->rowCount() == 2; }));
    model->unwatch(source);
}

// Deleting the folder shown in the file list empties the list through
// proper removals; the proxies keep no rows of the deleted folder.
TEST_F(MediaBrowserModelTest, DeletingTheListedFolderEmptiesTheList)
{
    const QString folder = path(QStringLiteral("doomed/inner"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"1.png", "2.png", "3.wav"})
        ASSERT_TRUE(touch(folder + QLatin1Char('/') + QLatin1String(name)));
    const QModelIndex source = find(folder);
    ASSERT_TRUE(source.isValid());
    ASSERT_TRUE(fetch(source));
    subModel->setRootIndex(source);
    model->watch(source);
    ASSERT_EQ(fileModel->rowCount(), 3);

    QSignalSpy removed(subModel.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy fileRemoved(fileModel.get(), &QAbstractItemModel::rowsRemoved);
    ASSERT_TRUE(QDir(path(QStringLiteral("doomed"))).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return !find(path(QStringLiteral("doomed"))).isValid(); }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(subModel->rowCount(), 0);
    EXPECT_EQ(fileModel->rowCount(), 0);
    EXPECT_FALSE(subModel->rootIndex().isValid());
    EXPECT_GE(removed.count(), 1);
    EXPECT_GE(fileRemoved.count(), 1);
    // Every removal told the views about all the rows that went.
    int total = 0;
    for (const QList<QVariant>& args : removed)
        total += args.at(2).toInt() - args.at(1).toInt() + 1;
    EXPECT_EQ(total, 3);

    // The list still works with another folder afterwards.
    ASSERT_TRUE(touch(path(QStringLiteral("z.png"))));
    ASSERT_TRUE(waitFor([&] {
        subModel->setRootIndex(find(top));
        return fileModel->rowCount() == 1;
    }));
}

// Deleting a folder above the listed one (its row goes with its parent's)
// empties the list as well.
TEST_F(MediaBrowserModelTest, RemovingAnAncestorOfTheListedFolderEmptiesTheList)
{
    const QString folder = path(QStringLiteral("outer/mid/leaf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(touch(folder + QStringLiteral("/still.png")));
    const QModelIndex source = find(folder);
    ASSERT_TRUE(source.isValid());
    ASSERT_TRUE(fetch(source));
    subModel->setRootIndex(source);
    ASSERT_EQ(fileModel->rowCount(), 1);
    ASSERT_TRUE(QDir(path(QStringLiteral("outer"))).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return !find(path(QStringLiteral("outer"))).isValid(); }));
    EXPECT_EQ(subModel->rowCount(), 0);
    EXPECT_EQ(fileModel->rowCount(), 0);
}

TEST_F(MediaBrowserModelTest, ChangingTheListedFolderRemovesThenInserts)
{
    const QString five = path(QStringLiteral("five"));
    const QString three = path(QStringLiteral("three"));
    ASSERT_TRUE(QDir().mkpath(five + QStringLiteral("/folder")));
    ASSERT_TRUE(QDir().mkpath(three));
    for (const char* name : {"1.png", "2.png", "3.wav", "4.jpg"})
        ASSERT_TRUE(touch(five + QLatin1Char('/') + QLatin1String(name)));
    for (const char* name : {"1.png", "2.png", "3.png"})
        ASSERT_TRUE(touch(three + QLatin1Char('/') + QLatin1String(name)));
    const QModelIndex fiveIndex = find(five);
    const QModelIndex threeIndex = find(three);
    ASSERT_TRUE(fetch(fiveIndex) && fetch(threeIndex));
    ASSERT_EQ(model->rowCount(fiveIndex), 5);

    subModel->setRootIndex(fiveIndex);
    QSignalSpy removed(subModel.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(subModel.get(), &QAbstractItemModel::rowsInserted);
    subModel->setRootIndex(threeIndex);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 4);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);
    // The same folder again: all rows go and come back.
    subModel->setRootIndex(threeIndex);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(inserted.count(), 2);
    // A folder without loaded children: removal only.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("empty"))));
    ASSERT_TRUE(waitFor([&] { return find(path(QStringLiteral("empty"))).isValid(); }));
    const QModelIndex empty = find(path(QStringLiteral("empty")));
    subModel->setRootIndex(empty);
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(subModel->rowCount(), 0);
    // Source indexes outside the listed folder have no row in the list.
    subModel->setRootIndex(threeIndex);
    EXPECT_FALSE(subModel->mapFromSource(model->index(0, 0, fiveIndex)).isValid());
    EXPECT_EQ(subModel->mapFromSource(model->index(1, 0, threeIndex)).row(), 1);
}

// Favourites: folders under Favourites are favourite folders at every depth,
// the same folder through its drive is a plain folder, a favourite file is
// listed with its file kind, a missing favourite is left out; every add and
// remove writes the list to the settings store.
TEST_F(MediaBrowserModelTest, FavouritesListKindsAndStore)
{
    const QString folder = path(QStringLiteral("fav"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/deep/deeper")));
    ASSERT_TRUE(touch(path(QStringLiteral("loose.png"))));
    const QModelIndex favs = favourites();
    ASSERT_TRUE(favs.isValid());
    ASSERT_TRUE(fetch(favs));
    EXPECT_EQ(model->rowCount(favs), 0);

    model->addFavourite(folder);
    model->addFavourite(path(QStringLiteral("loose.png")));
    model->addFavourite(path(QStringLiteral("gone")));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(Settings::instance()->mediaFavourites(),
              (QStringList{folder, path(QStringLiteral("loose.png")), path(QStringLiteral("gone"))}));
    ASSERT_EQ(model->rowCount(favs), 2);
    const QModelIndex favFolder = model->index(0, 0, favs);
    EXPECT_EQ(favFolder.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindFavouriteFolder));
    EXPECT_EQ(model->index(1, 0, favs).data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindStill));
    // Only the folder is in the tree; the file is in the list of Favourites.
    EXPECT_EQ(names(dirModel.get(), dirModel->mapFromSource(favs)), QStringList{"fav"});
    subModel->setRootIndex(favs);
    EXPECT_EQ(names(fileModel.get()), QStringList{"loose.png"});

    ASSERT_TRUE(fetch(favFolder));
    const QModelIndex deep = model->index(0, 0, favFolder);
    ASSERT_TRUE(fetch(deep));
    const QModelIndex deeper = model->index(0, 0, deep);
    EXPECT_EQ(deep.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindFavouriteFolder));
    EXPECT_EQ(deeper.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindFavouriteFolder));
    const QModelIndex viaDrive = find(folder + QStringLiteral("/deep/deeper"));
    ASSERT_TRUE(viaDrive.isValid());
    EXPECT_EQ(viaDrive.data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindFolder));

    // A second add leaves the list as it was and still writes it.
    Settings::instance()->setMediaFavourites({});
    model->addFavourite(folder);
    EXPECT_EQ(model->favourites().size(), 3);
    EXPECT_EQ(Settings::instance()->mediaFavourites().size(), 3);
    // Removing what is no favourite writes the unchanged list.
    Settings::instance()->setMediaFavourites({});
    model->removeFavourite(path(QStringLiteral("never")));
    EXPECT_EQ(Settings::instance()->mediaFavourites().size(), 3);

    model->removeFavourite(folder);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(Settings::instance()->mediaFavourites(),
              (QStringList{path(QStringLiteral("loose.png")), path(QStringLiteral("gone"))}));
    EXPECT_EQ(model->rowCount(favs), 1);
    EXPECT_EQ(model->index(0, 0, favs).data(MediaBrowserModel::KindRole).toInt(), int(MediaBrowserModel::KindStill));
}

// A drive change (a medium mounted or removed) re-lists the top level.
TEST_F(MediaBrowserModelTest, DriveChangesRelistTheTopLevel)
{
    const QString stick = path(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(stick));
    ASSERT_TRUE(fetch(QModelIndex()));
    ASSERT_EQ(model->rowCount(), 2);

    setDrives({top, stick});
    mountTable += "/dev/sdb1 /media/stick vfat rw 0 0\n";
    model->driveEvents()->checkForChanges();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(2, 0).data(MediaBrowserModel::PathRole).toString(), stick);
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("stick"));
    EXPECT_EQ(names(dirModel.get()).size(), 3);

    setDrives({top});
    mountTable = "/dev/sda1 / ext4 rw 0 0\n";
    model->driveEvents()->checkForChanges();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(model->rowCount(), 2);
}

TEST_F(MediaBrowserModelTest, WatchesAreCounted)
{
    const QString folder = path(QStringLiteral("watched"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QModelIndex index = find(folder);
    ASSERT_TRUE(index.isValid());
    QFileSystemWatcher* watcher = model->fileSystemWatcher();
    model->watch(index);
    model->watch(index);
    model->unwatch(index);
    EXPECT_EQ(model->watchCount(folder), 1);
    EXPECT_TRUE(watcher->directories().contains(folder));
    model->unwatch(index);
    EXPECT_EQ(model->watchCount(folder), 0);
    EXPECT_FALSE(watcher->directories().contains(folder));

    // Never watched: removed from the watcher and counted below zero.
    const QModelIndex drive = find(top);
    ASSERT_TRUE(drive.isValid());
    model->unwatch(drive);
    EXPECT_EQ(model->watchCount(top), -1);
    EXPECT_FALSE(watcher->directories().contains(top));
    // The root and the Favourites group have no path and are never watched.
    model->watch(QModelIndex());
    model->watch(favourites());
    EXPECT_EQ(model->watchCount(QString()), 0);
}

// The local-file browser's tree: Favourites, drives and folders with the still
// and audio files the program uploads, listed lazily off the GUI thread and
// listed again when a folder changes or a drive comes or goes.
#include "MediaBrowserModel.h"

#include "Artwork.h"
#include "PlatformEvent.h"
#include "ProgramFont.h"
#include "Settings.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeData>
#include <QSet>
#include <QStorageInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Entries are lower case and without the dot, the form kindForPath() looks up. The set is built
// once on first use; C++ makes that initialisation thread-safe, which matters because listing jobs
// read it on pool threads.
const QSet<QString>& stillSuffixes()
{
    static const QSet<QString> suffixes = {
        QStringLiteral("png"), QStringLiteral("tga"), QStringLiteral("bmp"),  QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("tif"),
    };
    return suffixes;
}

const QSet<QString>& audioSuffixes()
{
    static const QSet<QString> suffixes = {
        QStringLiteral("wav"), QStringLiteral("caf"), QStringLiteral("aiff"), QStringLiteral("aif"),
        QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("ogg"),
    };
    return suffixes;
}

struct IconPixmap {
    const char* file;
    QIcon::Mode mode;
    QIcon::State state;
};

// The first pixmap becomes the Normal/Off image and the extras fill further mode and state pairs.
// Tree views ask for the On state while a row is expanded, which is how a folder gets its open
// picture.
QIcon makeIcon(const char* first, std::initializer_list<IconPixmap> extra)
{
    QIcon icon(SwitcherPixmap(QString::fromLatin1(first)));
    for (const IconPixmap& p : extra)
        icon.addPixmap(SwitcherPixmap(QString::fromLatin1(p.file)), p.mode, p.state);
    return icon;
}

// Mount points of removable media: where desktop mounters put them.
bool isMediaMount(const QString& root)
{
    // The trailing slashes matter: /media/user/STICK counts as removable, while /media itself or a
    // folder such as /mnt2 does not.
    return root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")) ||
           root.startsWith(QLatin1String("/mnt/"));
}

// Tells requestUpdate() which items are worth a listing job; the answer is no for stills and audio
// files only.
bool canHoldEntries(int kind)
{
    return kind != MediaBrowserModel::KindStill && kind != MediaBrowserModel::KindAudio;
}

} // namespace

// The position is searched for on each call instead of being stored, so it stays right when
// siblings are removed. The root has no parent and reports 0.
int MediaBrowserModel::Item::row() const
{
    if (!parent)
        return 0;
    const int r = parent->children.indexOf(const_cast<Item*>(this));
    return r < 0 ? 0 : r;
}

MediaBrowserModel::MediaBrowserModel(QObject* parent)
    : MediaBrowserModel(new PlatformEvent, &MediaBrowserModel::systemDrives, parent)
{
}

// Takes ownership of driveEvents, which may be null; drive changes are then not followed. Nothing
// is listed here: the root starts out stale, so the first fetchMore() from a view sets off the
// first listing.
MediaBrowserModel::MediaBrowserModel(PlatformEvent* driveEvents, DriveLister drives, QObject* parent)
    : QAbstractItemModel(parent), m_events(driveEvents), m_drives(std::move(drives))
{
    initWidgetArtwork();
    m_folderIcon = makeIcon(":/Media_List_Folder_Normal.png",
                            {{":/Media_List_Folder_Open.png", QIcon::Active, QIcon::On},
                             {":/Media_List_Folder_Normal.png", QIcon::Selected, QIcon::Off},
                             {":/Media_List_Folder_Open.png", QIcon::Selected, QIcon::On}});
    m_favouriteFolderIcon = makeIcon(":/Media_List_Folder_Favourite.png",
                                     {{":/Media_List_Folder_Favourite_Open.png", QIcon::Active, QIcon::On},
                                      {":/Media_List_Folder_Favourite.png", QIcon::Selected, QIcon::Off},
                                      {":/Media_List_Folder_Favourite_Open.png", QIcon::Selected, QIcon::On}});
    m_stillIcon = makeIcon(":/Media_List_still_Off.png", {{":/Media_List_still_On.png", QIcon::Selected, QIcon::Off}});
    m_audioIcon = makeIcon(":/Media_List_Audio_Off.png", {{":/Media_List_Audio_On.png", QIcon::Selected, QIcon::Off}});
    m_starIcon = makeIcon(":/Media_List_star.png", {{":/Media_List_star.png", QIcon::Selected, QIcon::Off}});
    m_driveIcon = makeIcon(":/Media_List_HDD.png", {{":/Media_List_HDD.png", QIcon::Selected, QIcon::Off}});
    m_font = programFont(5, 1);

    m_root.reset(new Item);
    m_root->model = this;
    m_root->kind = KindRoot;

    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString& path) { onDirectoryChanged(path, QModelIndex()); });
    if (m_events)
        connect(m_events.get(), &PlatformEvent::driveChanged, this, &MediaBrowserModel::updateRoot);
    // The job runs on a pool thread, but the watcher reports its end through the event loop of its
    // own thread, so updateReady() alters the tree on the GUI thread.
    connect(&m_job, &QFutureWatcher<ItemUpdates>::finished, this, &MediaBrowserModel::updateReady);
    m_favourites = Settings::instance()->mediaFavourites();
}

MediaBrowserModel::~MediaBrowserModel()
{
    // The job reads the tree: let it end, then drop what it made.
    // A merged result's new items belong to the tree already.
    m_job.disconnect(this);
    if (m_busy) {
        // Items in the result's added list have no parent yet, so nothing else would free them.
        // Those in its removed list are still children in the tree and go with m_root.
        m_job.waitForFinished();
        if (m_job.future().resultCount() > 0)
            qDeleteAll(m_job.result().added);
    }
}

MediaBrowserModel::Item* MediaBrowserModel::itemFromIndex(const QModelIndex& index) const
{
    // An invalid index stands for the root, which lets the callers treat the top level like a
    // folder.
    if (!index.isValid())
        return m_root.get();
    return static_cast<Item*>(index.internalPointer());
}

QModelIndex MediaBrowserModel::index(int row, int column, const QModelIndex& parent) const
{
    const Item* item = itemFromIndex(parent);
    if (!item || row < 0 || column < 0 || row >= item->children.size() || !item->children.at(row))
        return QModelIndex();
    // The index carries the raw Item pointer, so it is usable only while that item lives.
    // updateReady() deletes items between beginRemoveRows() and endRemoveRows(), which is where Qt
    // invalidates persistent indexes to them.
    return createIndex(row, column, item->children.at(row));
}

QModelIndex MediaBrowserModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    const Item* item = itemFromIndex(index);
    // Favourites and the drives are top-level rows: their parent item is the root, which Qt
    // expects to be shown as an invalid index.
    if (!item || !item->parent || item->parent == m_root.get())
        return QModelIndex();
    return createIndex(item->parent->row(), 0, item->parent);
}

int MediaBrowserModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const Item* item = itemFromIndex(parent);
    return item ? item->children.size() : 0;
}

int MediaBrowserModel::columnCount(const QModelIndex&) const { return 1; }

QVariant MediaBrowserModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Item* item = itemFromIndex(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return item->displayName;
    case Qt::DecorationRole:
        switch (item->kind) {
        case KindFolder: return m_folderIcon;
        case KindFavouriteFolder: return m_favouriteFolderIcon;
        case KindStill: return m_stillIcon;
        case KindAudio: return m_audioIcon;
        case KindFavourites: return m_starIcon;
        case KindDrive: return m_driveIcon;
        default: return QIcon();
        }
    case Qt::FontRole:
        return m_font;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return UiColours::textLight;
    case Qt::SizeHintRole:
        return QSize(0, 24);
    case KindRole:
        return item->kind;
    case PathRole:
        return item->path;
    default:
        return QVariant();
    }
}

Qt::ItemFlags MediaBrowserModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Item* item = itemFromIndex(index);
    // Relies on the order of ItemKind: 1 to 4 are folder, favourite folder, still and audio, which
    // can be dragged. Favourites (5), the root (6) and drives (7) lie outside the range, so a new
    // kind must be numbered with this test in mind.
    if (item && item->kind >= KindFolder && item->kind <= KindAudio)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

// With copy as the sole action, a finished drag does not make the view remove the dragged rows, as
// it would after a move.
Qt::DropActions MediaBrowserModel::supportedDragActions() const { return Qt::CopyAction; }

QStringList MediaBrowserModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// Gives one local file URL per valid index; with a single column, a row is not repeated. The
// caller owns the returned object.
QMimeData* MediaBrowserModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        const Item* item = index.isValid() ? itemFromIndex(index) : nullptr;
        if (item)
            urls << QUrl::fromLocalFile(item->path);
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// True while the item or a direct child still awaits listing. A first listing adds children that
// are themselves stale, so this turns true again and the next fetchMore() lists one level further.
bool MediaBrowserModel::canFetchMore(const QModelIndex& parent) const
{
    const Item* item = itemFromIndex(parent);
    if (!item)
        return false;
    if (item->stale)
        return true;
    for (const Item* child : item->children)
        if (child->stale)
            return true;
    return false;
}

void MediaBrowserModel::fetchMore(const QModelIndex& parent) { requestUpdate(parent); }

// Queues the item and its direct children where they are stale. For the root, the first call
// queues only the root, having no children yet; after that listing, a second call queues
// Favourites and each drive.
void MediaBrowserModel::requestUpdate(const QModelIndex& parent)
{
    Item* item = itemFromIndex(parent);
    if (!item)
        return;
    if (item->stale) {
        // The flag is cleared when the listing is queued, not when it ends, so a change reported
        // meanwhile sets it again and queues another listing.
        item->stale = false;
        if (canHoldEntries(item->kind))
            m_queue.append({QPersistentModelIndex(parent), !parent.isValid()});
    }
    // The sub-folders are listed too, so their expand arrows are known before
    // they are opened. Files hold nothing: listing them would find nothing.
    for (int row = 0; row < item->children.size(); ++row) {
        Item* child = item->children.at(row);
        if (!child->stale)
            continue;
        // Cleared for files as well, although they are not queued; otherwise canFetchMore() would
        // stay true for a folder with files in it.
        child->stale = false;
        if (canHoldEntries(child->kind))
            m_queue.append({QPersistentModelIndex(index(row, 0, parent)), false});
    }
    startNext();
}

// Starts the next waiting listing unless one is running. The loop repeats only to pass over dead
// entries, since m_busy ends it once a job starts. Rows change only in updateReady(), so with one
// job at a time the raw item pointer and plain index given to the job stay valid until its result
// is merged.
void MediaBrowserModel::startNext()
{
    while (!m_busy && !m_queue.isEmpty()) {
        const QueuedListing next = m_queue.takeFirst();
        // An entry whose row went away while it waited has nothing to list.
        if (!next.topLevel && !next.index.isValid())
            continue;
        const QModelIndex index = next.index;
        Item* item = itemFromIndex(index);
        if (!item)
            continue;
        m_busy = true;
        // Copied when the job starts rather than when it was queued, so a waiting listing sees the
        // latest favourites.
        const ScanContext context{m_favourites, m_drives};
        m_job.setFuture(QtConcurrent::run(&MediaBrowserModel::scanItem, item, index, context));
    }
}

// Merges a finished listing into the tree, then starts the next. Removals come first because a
// child whose kind or name changed is in both lists, and its old row has to go before the new one
// arrives.
void MediaBrowserModel::updateReady()
{
    ItemUpdates updates = m_job.result();
    Item* item = updates.item;
    for (Item* gone : updates.removed) {
        m_watcher->removePath(gone->path);
        // Looked up afresh for each item, as earlier removals shift the rest: when rows 1 and 3
        // go, the second is at row 2 by then.
        const int row = gone->row();
        beginRemoveRows(updates.index, row, row);
        item->children.removeAt(row);
        // Deletes the whole subtree below the item too. Queued listings for those folders hold
        // persistent indexes, which turn invalid, and startNext() skips them.
        delete gone;
        endRemoveRows();
    }
    // An empty list must not reach beginInsertRows(), whose last row is inclusive: with 3 children
    // and 2 new ones the range is 3 to 4, but with none it would end before it began.
    if (!updates.added.isEmpty()) {
        if (!item->path.isEmpty()) {
            if (QFileInfo(item->path).isDir())
                m_watcher->addPath(item->path);
            // The folder above is watched as well, so that removing or renaming this folder is
            // reported as a change there.
            const QString above = QFileInfo(item->path).dir().path();
            if (!above.isEmpty())
                m_watcher->addPath(above);
        }
        const int first = item->children.size();
        beginInsertRows(updates.index, first, first + updates.added.size() - 1);
        for (Item* added : updates.added) {
            added->parent = item;
            item->children.append(added);
        }
        endInsertRows();
    }
    // Cleared only after the merge, so no new job reads the tree while rows change. The destructor
    // also relies on it: once false, the added items belong to the tree.
    m_busy = false;
    startNext();
}

// Walks down from parent to the items whose path equals the changed one and lists them again. For
// /home/a, the root and Favourites have empty paths, which prefix everything, so both are entered;
// the drive / leads on to /home and then /home/a. A folder shown under both Favourites and a drive
// is refreshed in both places.
void MediaBrowserModel::onDirectoryChanged(const QString& path, const QModelIndex& parent)
{
    Item* item = itemFromIndex(parent);
    if (!item || path.isEmpty())
        return;
    if (path == item->path) {
        item->stale = true;
        requestUpdate(parent);
    } else if (path.startsWith(item->path)) {
        for (int row = 0; row < item->children.size(); ++row)
            onDirectoryChanged(path, index(row, 0, parent));
    }
}

// Lists the top level again. Drives with the same path and name keep their items, and so their
// listed folders.
void MediaBrowserModel::updateRoot()
{
    m_root->stale = true;
    requestUpdate(QModelIndex());
}

// Marks the group stale, then goes through the root, because requestUpdate() also queues stale
// children. If the group does not exist yet, the root's listing will create it already stale.
void MediaBrowserModel::updateFavourites()
{
    for (Item* child : m_root->children) {
        if (child->kind == KindFavourites) {
            child->stale = true;
            break;
        }
    }
    requestUpdate(QModelIndex());
}

void MediaBrowserModel::addFavourite(const QString& path)
{
    if (!path.isEmpty() && !m_favourites.contains(path)) {
        // The list changes before updateFavourites(), which may start the job at once and copy the
        // list for it.
        m_favourites.append(path);
        updateFavourites();
    }
    storeFavourites();
}

void MediaBrowserModel::removeFavourite(const QString& path)
{
    if (!path.isEmpty()) {
        // A path that is not in the list changes nothing here; the listing that follows then finds
        // no difference on that account.
        m_favourites.removeOne(path);
        updateFavourites();
    }
    storeFavourites();
}

void MediaBrowserModel::storeFavourites() { Settings::instance()->setMediaFavourites(m_favourites); }

void MediaBrowserModel::watch(const QModelIndex& index)
{
    const Item* item = itemFromIndex(index);
    if (!item || item->path.isEmpty())
        return;
    // Adding a path that is already watched has no effect in Qt, so only the count grows with
    // repeated calls.
    m_watcher->addPath(item->path);
    ++m_watchCounts[item->path];
}

void MediaBrowserModel::unwatch(const QModelIndex& index)
{
    const Item* item = itemFromIndex(index);
    if (!item || item->path.isEmpty())
        return;
    // Balances watch(): after two calls for one folder, the first unwatch() leaves a count of 1
    // and keeps the path, and the second brings it to 0 and drops it.
    if (--m_watchCounts[item->path] <= 0)
        m_watcher->removePath(item->path);
}

int MediaBrowserModel::kindForPath(const QString& path)
{
    const QFileInfo info(path);
    // Tested before the suffix, so a directory named shots.png is a folder, not a still.
    if (info.isDir())
        return KindFolder;
    // Only the part after the last dot counts, in any case: TAKE.2.PNG gives png and is a still.
    // Files with other suffixes get KindNone, which listItem() leaves out.
    const QString suffix = info.suffix().toLower();
    if (stillSuffixes().contains(suffix))
        return KindStill;
    if (audioSuffixes().contains(suffix))
        return KindAudio;
    return KindNone;
}

QString MediaBrowserModel::itemDisplayName(int kind, const QString& path)
{
    if (kind == KindFavourites)
        return QCoreApplication::translate("MediaBrowserModel", "Favourites", "media browser");
    if (kind == KindDrive) {
        // A medium's label when it has one, else the folder's own name; the
        // root folder shows as itself.
        const QStorageInfo storage(path);
        // QStorageInfo describes the volume that holds the path, so the root path is compared: a
        // folder further down must not take the label of its volume.
        if (storage.isValid() && storage.rootPath() == path && !storage.name().isEmpty())
            return storage.name();
        // An unlabelled volume at /media/user/STICK shows as STICK; for / the file name is empty
        // and the path itself is used.
        const QString name = QFileInfo(path).fileName();
        return name.isEmpty() ? path : name;
    }
    return QFileInfo(path).fileName();
}

QStringList MediaBrowserModel::systemDrives()
{
    QStringList drives;
    for (const QFileInfo& drive : QDir::drives())
        drives << drive.absolutePath();
    QStringList media;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && isMediaMount(volume.rootPath()))
            media << volume.rootPath();
    }
    // Sorted so that the drives keep the same order whatever order the volumes were mounted in.
    media.sort();
    for (const QString& path : media)
        if (!drives.contains(path))
            drives << path;
    return drives;
}

// Reads what an item should contain now, without touching its children; runs on a pool thread. A
// folder that is missing or unreadable yields an empty list, which computeUpdates() turns into the
// removal of its children.
QList<MediaBrowserModel::ItemInfo> MediaBrowserModel::listItem(const Item* item, const ScanContext& context)
{
    QList<ItemInfo> infos;
    if (item->kind == KindRoot) {
        infos.append({KindFavourites, QString(), itemDisplayName(KindFavourites, QString())});
        const QStringList drives = context.drives ? context.drives() : QStringList();
        for (const QString& drive : drives)
            infos.append({KindDrive, drive, itemDisplayName(KindDrive, drive)});
        return infos;
    }
    if (item->kind == KindFavourites) {
        for (const QString& path : context.favourites) {
            const int kind = kindForPath(path);
            if (kind != KindNone)
                infos.append({kind, path, itemDisplayName(kind, path)});
        }
    } else {
        // Folders and files come back in one name-sorted list. Hidden entries are left out, as the
        // filter does not ask for them.
        const QDir dir(item->path);
        const QStringList names =
            dir.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            const int kind = kindForPath(path);
            if (kind != KindNone)
                infos.append({kind, path, itemDisplayName(kind, path)});
        }
    }
    // Folders under Favourites stay favourite folders at every depth.
    if (item->kind == KindFavourites || item->kind == KindFavouriteFolder) {
        for (ItemInfo& info : infos)
            if (info.kind == KindFolder)
                info.kind = KindFavouriteFolder;
    }
    return infos;
}

// Compares a fresh listing with the present children by path and notes the differences, leaving
// the tree itself to updateReady(). With children a and b and a listing of b and c, a goes to
// removed, c to added, and b is kept together with its subtree.
void MediaBrowserModel::computeUpdates(Item* item, const QList<ItemInfo>& infos, ItemUpdates& updates)
{
    QSet<QString> listed;
    for (const ItemInfo& info : infos)
        listed.insert(info.path);
    QMap<QString, Item*> existing;
    for (Item* child : item->children) {
        if (!listed.contains(child->path))
            updates.removed.append(child);
        else
            existing.insert(child->path, child);
    }
    for (const ItemInfo& info : infos) {
        Item* old = existing.value(info.path, nullptr);
        // A change of kind or name, such as a drive with a new label, replaces the item rather
        // than altering it, so the rows change only through removal and insertion.
        if (old && old->kind == info.kind && old->displayName == info.displayName)
            continue;
        if (old) {
            updates.removed.append(old);
            // Forgotten once replaced, so a second entry with the same path cannot put the old
            // item in removed twice and have it deleted twice.
            existing.remove(info.path);
        }
        // The new item has no parent until updateReady() sets it, and starts out stale, so its own
        // contents are listed on a later request.
        auto* added = new Item;
        added->model = item->model;
        added->path = info.path;
        added->kind = info.kind;
        added->displayName = itemDisplayName(info.kind, info.path);
        updates.added.append(added);
    }
}

// The body of the listing job. The index is only carried through to updateReady(), not used on the
// pool thread.
MediaBrowserModel::ItemUpdates MediaBrowserModel::scanItem(Item* item, const QModelIndex& index,
                                                           const ScanContext& context)
{
    ItemUpdates updates;
    updates.index = index;
    updates.item = item;
    computeUpdates(item, listItem(item, context), updates);
    return updates;
}

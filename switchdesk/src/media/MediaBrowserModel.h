// The tree behind the media page's local-file browser: a Favourites group
// and the drives at the top, folders below them, and inside folders the
// still and audio files the program can upload. Folders are listed lazily,
// one job at a time on Qt's global thread pool, and re-listed when they
// change on disk or when a drive comes or goes.
#pragma once

#include <QAbstractItemModel>
#include <QFont>
#include <QFutureWatcher>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QStringList>

#include <functional>
#include <memory>

class PlatformEvent;
class QFileSystemWatcher;
class QMimeData;

class MediaBrowserModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum ItemKind {
        KindNone = 0,
        KindFolder = 1,
        KindFavouriteFolder = 2,
        KindStill = 3,
        KindAudio = 4,
        KindFavourites = 5,
        KindRoot = 6,
        KindDrive = 7,
    };
    enum Roles { KindRole = Qt::UserRole + 32, PathRole = Qt::UserRole + 33 };

    struct Item {
        MediaBrowserModel* model = nullptr;
        Item* parent = nullptr;
        QString path;
        QString displayName;
        int kind = KindNone;
        bool stale = true;
        QList<Item*> children;

        ~Item() { qDeleteAll(children); }
        int row() const;
    };

    struct ItemInfo {
        int kind;
        QString path;
        QString displayName;
    };

    struct ItemUpdates {
        QModelIndex index;
        Item* item = nullptr;
        QList<Item*> added;
        QList<Item*> removed;
    };

    // The root folders shown as drives, in order. Called on pool threads.
    using DriveLister = std::function<QStringList()>;

    // What a listing job reads besides the tree, copied on the GUI thread
    // when the job starts, so a change of the favourites never races it.
    struct ScanContext {
        QStringList favourites;
        DriveLister drives;
    };

    explicit MediaBrowserModel(QObject* parent = nullptr);
    // With another source of drive changes (owned) and drives; used by tests.
    MediaBrowserModel(PlatformEvent* driveEvents, DriveLister drives, QObject* parent = nullptr);
    ~MediaBrowserModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    void addFavourite(const QString& path);
    void removeFavourite(const QString& path);
    QStringList favourites() const { return m_favourites; }

    // Reference-counted watching of the folder of an index.
    void watch(const QModelIndex& index);
    void unwatch(const QModelIndex& index);

    Item* itemFromIndex(const QModelIndex& index) const;

    // True while a listing runs or waits.
    bool isBusy() const { return m_busy || !m_queue.isEmpty(); }
    QFileSystemWatcher* fileSystemWatcher() const { return m_watcher; }
    int watchCount(const QString& path) const { return m_watchCounts.value(path); }
    PlatformEvent* driveEvents() const { return m_events.get(); }

    static int kindForPath(const QString& path);
    static QString itemDisplayName(int kind, const QString& path);
    static QList<ItemInfo> listItem(const Item* item, const ScanContext& context);
    static void computeUpdates(Item* item, const QList<ItemInfo>& infos, ItemUpdates& updates);
    static ItemUpdates scanItem(Item* item, const QModelIndex& index, const ScanContext& context);
    // The root folder and the removable media mounted for the user.
    static QStringList systemDrives();

private Q_SLOTS:
    void updateReady();
    void updateRoot();
    void updateFavourites();

private:
    struct QueuedListing {
        QPersistentModelIndex index;
        bool topLevel;
    };

    void requestUpdate(const QModelIndex& parent);
    void startNext();
    void onDirectoryChanged(const QString& path, const QModelIndex& parent);
    void storeFavourites();

    QFileSystemWatcher* m_watcher = nullptr;
    QFutureWatcher<ItemUpdates> m_job;
    QList<QueuedListing> m_queue;
    bool m_busy = false;
    std::unique_ptr<Item> m_root;
    QIcon m_folderIcon, m_favouriteFolderIcon, m_stillIcon, m_audioIcon, m_starIcon, m_driveIcon;
    QFont m_font;
    QStringList m_favourites;
    QMap<QString, int> m_watchCounts;
    std::unique_ptr<PlatformEvent> m_events;
    DriveLister m_drives;
};

// The three views of the media browser's one tree: the folder tree (every
// row but files), the children of the folder chosen in it as a flat list,
// and the still and audio files of that list.
#pragma once

#include <QAbstractProxyModel>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

// Folder tree: drives, Favourites and folders, sorted by name.
class MediaBrowserDirModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MediaBrowserDirModel(QObject* parent = nullptr);
    // An expand arrow only where a sub-folder is loaded.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// File list: the still and audio files of the list's folder, sorted by name.
class MediaBrowserFileModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MediaBrowserFileModel(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// The children of one source index (the root index) as top-level rows.
class MediaBrowserSubModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit MediaBrowserSubModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;
    void setRootIndex(const QModelIndex& sourceIndex);
    QModelIndex rootIndex() const { return m_root; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

private:
    void onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void onRowsInserted(const QModelIndex& parent);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent);
    bool isRoot(const QModelIndex& sourceIndex) const;

    QPersistentModelIndex m_root;
    // Set while the list empties itself because its root is being removed.
    bool m_rootRemoval = false;
};

// The three filtered views of the media browser's tree: folders only, the
// chosen folder's children, and its still and audio files.
#include "MediaBrowserProxies.h"

#include "MediaBrowserModel.h"

namespace {

// Returns the kind stored in column 0 of the row. A missing kind also converts to 0, so callers
// must look at valid before using the number.
int kindOf(const QAbstractItemModel* model, int row, const QModelIndex& parent, bool* valid)
{
    const QVariant kind = model->index(row, 0, parent).data(MediaBrowserModel::KindRole);
    *valid = kind.isValid();
    return kind.toInt();
}

bool isFileKind(int kind) { return kind == MediaBrowserModel::KindStill || kind == MediaBrowserModel::KindAudio; }

} // namespace

MediaBrowserDirModel::MediaBrowserDirModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Rows are filtered and sorted again whenever the source changes, but sorting starts only once
    // sort() has chosen a column.
    setDynamicSortFilter(true);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

// Asks for the first row that passed the filter, not for the source's rows, so a folder holding
// nothing but files counts as childless here.
bool MediaBrowserDirModel::hasChildren(const QModelIndex& parent) const { return index(0, 0, parent).isValid(); }

bool MediaBrowserDirModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    bool valid = false;
    const int kind = kindOf(sourceModel(), sourceRow, sourceParent, &valid);
    // A row without a kind is refused here and in MediaBrowserFileModel alike; a row with one
    // passes exactly one of the two filters.
    return valid && !isFileKind(kind);
}

MediaBrowserFileModel::MediaBrowserFileModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool MediaBrowserFileModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    bool valid = false;
    const int kind = kindOf(sourceModel(), sourceRow, sourceParent, &valid);
    return valid && isFileKind(kind);
}

MediaBrowserSubModel::MediaBrowserSubModel(QObject* parent) : QAbstractProxyModel(parent) {}

void MediaBrowserSubModel::setSourceModel(QAbstractItemModel* model)
{
    // The lambdas below have this object as their context, so this one call removes them as well
    // as the member slots. Otherwise row changes in the old model would still be announced here.
    if (QAbstractItemModel* old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &MediaBrowserSubModel::onRowsAboutToBeInserted);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int, int) { onRowsInserted(parent); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &MediaBrowserSubModel::onRowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex& parent, int, int) { onRowsRemoved(parent); });
}

// Swaps the folder as a removal of all old rows followed by an insertion of the new ones: going
// from five children to three announces rows 0 to 4 removed, then 0 to 2 inserted. The root
// changes between each begin and end call, so rowCount() is already right when views react to the
// end.
void MediaBrowserSubModel::setRootIndex(const QModelIndex& sourceIndex)
{
    if (QAbstractItemModel* source = sourceModel()) {
        const int n = rowCount();
        if (n > 0) {
            beginRemoveRows(QModelIndex(), 0, n - 1);
            m_root = QPersistentModelIndex();
            endRemoveRows();
        }
        const int m = source->rowCount(sourceIndex);
        if (m > 0) {
            beginInsertRows(QModelIndex(), 0, m - 1);
            m_root = sourceIndex;
            endInsertRows();
        }
    }
    // Also adopts a folder that has no rows yet; rows that arrive later are then recognised by
    // isRoot() and announced normally.
    m_root = sourceIndex;
}

QModelIndex MediaBrowserSubModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex() refuses every valid parent, because rowCount() is 0 below the top level. A flat
    // list needs no internal id, as row and column identify the item.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, quintptr(0));
}

QModelIndex MediaBrowserSubModel::parent(const QModelIndex&) const { return QModelIndex(); }

int MediaBrowserSubModel::rowCount(const QModelIndex& parent) const
{
    // The root must be checked first: to the source, an invalid index means its own top level, and
    // an unset list would show that instead of nothing.
    if (!m_root.isValid() || !sourceModel() || parent.isValid())
        return 0;
    return sourceModel()->rowCount(m_root);
}

int MediaBrowserSubModel::columnCount(const QModelIndex& parent) const
{
    if (!m_root.isValid() || !sourceModel() || parent.isValid())
        return 0;
    return sourceModel()->columnCount(m_root);
}

bool MediaBrowserSubModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

// The list's folder may still be waiting for its listing.
bool MediaBrowserSubModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_root.isValid() && sourceModel() && sourceModel()->canFetchMore(m_root);
}

void MediaBrowserSubModel::fetchMore(const QModelIndex& parent)
{
    // Rows that the source adds in answer come back through the insertion handlers.
    if (canFetchMore(parent))
        sourceModel()->fetchMore(m_root);
}

QModelIndex MediaBrowserSubModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !m_root.isValid() || !sourceModel())
        return QModelIndex();
    return sourceModel()->index(proxyIndex.row(), proxyIndex.column(), m_root);
}

QModelIndex MediaBrowserSubModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    // Only direct children of the root have a place in the list; the root itself and deeper
    // descendants map to an invalid index. Row numbers are the same on both sides.
    if (!sourceIndex.isValid() || !m_root.isValid() || sourceIndex.parent() != m_root)
        return QModelIndex();
    return index(sourceIndex.row(), sourceIndex.column());
}

bool MediaBrowserSubModel::isRoot(const QModelIndex& sourceIndex) const
{
    // Two invalid indexes compare equal, so without the validity checks a change at the source's
    // top level would match an unset root.
    return m_root.isValid() && sourceIndex.isValid() && sourceIndex == m_root;
}

void MediaBrowserSubModel::onRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    // Row n of the list is row n of the root, so the range passes through unchanged. The matching
    // end call comes from onRowsInserted(), after the source has changed.
    if (isRoot(parent))
        beginInsertRows(QModelIndex(), first, last);
}

void MediaBrowserSubModel::onRowsInserted(const QModelIndex& parent)
{
    if (isRoot(parent))
        endInsertRows();
}

void MediaBrowserSubModel::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (isRoot(parent)) {
        beginRemoveRows(QModelIndex(), first, last);
        return;
    }
    // The list's folder itself (or a folder above it) is going: the list
    // empties now, while its rows can still be read, instead of being left
    // with rows that no longer exist.
    for (QModelIndex above = m_root; above.isValid(); above = above.parent()) {
        // Climbs from the root until an ancestor lies in the removed range. With root A/B/C and
        // rows 2 to 3 of A going, C does not match, but B at row 2 of A does.
        if (above.parent() == parent && above.row() >= first && above.row() <= last) {
            const int n = rowCount();
            // The flag is set only together with a begin call, so onRowsRemoved() never ends a
            // removal that was not begun. An empty list has nothing to announce.
            if (n > 0) {
                beginRemoveRows(QModelIndex(), 0, n - 1);
                m_rootRemoval = true;
            }
            return;
        }
    }
}

void MediaBrowserSubModel::onRowsRemoved(const QModelIndex& parent)
{
    // Tested before isRoot(), since the source has already invalidated the persistent root by now.
    // The root is cleared before the end call so that rowCount() gives 0.
    if (m_rootRemoval) {
        m_rootRemoval = false;
        m_root = QPersistentModelIndex();
        endRemoveRows();
    } else if (isRoot(parent)) {
        endRemoveRows();
    }
}

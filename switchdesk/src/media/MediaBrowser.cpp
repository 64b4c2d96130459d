// The local-file browser of the media page: its shared tree style, the
// folder tree view, the splitter between folders and files, and the browser
// that ties them to the model and the preview.
#include "MediaBrowser.h"

#include "Conversion.h"
#include "GraphicsItems.h"
#include "MediaBrowserModel.h"
#include "MediaBrowserPreview.h"
#include "MediaBrowserProxies.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace {

// Owned here, not by the views: QWidget::setStyle takes no ownership. Null until the first call of
// shared() and again after deleteSharedStyle().
MediaBrowserStyle* s_style = nullptr;

// Run by Qt as a post routine while the application object is being destroyed. Clearing the
// pointer keeps shared() from returning a deleted object.
void deleteSharedStyle()
{
    delete s_style;
    s_style = nullptr;
}

// The same two colours, in the same order, as the two lines at the top of MediaSplitterHandle, so
// the separators match the splitter.
QList<QColor> separatorColours() { return {UiColours::headerBackground, UiColours::frameDark}; }

} // namespace

// ---- MediaBrowserStyle ----------------------------------------------------

MediaBrowserStyle::MediaBrowserStyle()
    : m_collapsed(QStringLiteral(":/Media_List_Arrow.png")), m_expanded(QStringLiteral(":/Media_List_Arrow_Down.png"))
{
}

MediaBrowserStyle* MediaBrowserStyle::shared()
{
    // Lives until the application object goes, with the pixmaps it holds.
    if (!s_style) {
        s_style = new MediaBrowserStyle;
        // Registered together with the creation, so each style object made has exactly one routine
        // to delete it.
        qAddPostRoutine(deleteSharedStyle);
    }
    return s_style;
}

// Draws a view item as icon and text only. No background panel, check box or focus rectangle is
// painted here; selection shows through the icon mode and the text colour. Other elements go to
// QCommonStyle.
void MediaBrowserStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    // The icon, text and alignment fields read below exist only from version 4 of the option.
    if (element != CE_ItemViewItem || !item || item->version < 4) {
        QCommonStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Both rectangles come from the style's own item layout, so the drawing agrees with the sizes
    // the view reserves.
    const QRect iconRect = subElementRect(SE_ItemViewItemDecoration, item, widget);
    QRect textRect = subElementRect(SE_ItemViewItemText, item, widget);
    // The horizontal scroll bar is off, so text must end at the widget's edge to be elided there.
    // A text rectangle reaching to 420 in a widget 300 wide is cut to 299.
    if (widget)
        textRect.setRight(qMin(textRect.right(), widget->rect().right()));
    // Clip, pen and font are changed below; without the save and restore they would leak into the
    // next item.
    painter->save();
    painter->setClipRect(item->rect);
    const bool selected = item->state & State_Selected;
    // An expanded row asks for the icon's On state, so an icon with separate On and Off pictures
    // changes with the row.
    item->icon.paint(painter, iconRect, item->decorationAlignment, selected ? QIcon::Selected : QIcon::Normal,
                     (item->state & State_Open) ? QIcon::On : QIcon::Off);
    if (!item->text.isEmpty()) {
        // The gap is taken before the width is measured: a text rectangle from 30 to 129 is 100
        // wide, then starts at 36 and leaves 94 for the elided text.
        textRect.setLeft(textRect.left() + 6);
        const QString text = QFontMetrics(item->font).elidedText(item->text, Qt::ElideRight, textRect.width());
        // The Active group is used whatever the window's state, so the colours stay the same when
        // the window loses focus.
        painter->setPen(item->palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(item->font);
        painter->drawText(textRect, int(item->displayAlignment) | Qt::TextSingleLine, text);
    }
    painter->restore();
}

// Replaces the branch indicator with the program's arrows; no connecting lines are drawn. Other
// primitives go to QCommonStyle.
void MediaBrowserStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (element != PE_IndicatorBranch) {
        QCommonStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // A row without children gets no arrow, and its indentation stays blank.
    if (!(option->state & State_Children))
        return;
    const SwitcherPixmap& arrow = (option->state & State_Open) ? m_expanded : m_collapsed;
    const QRect r = option->rect;
    const QSize logical = arrow.logicalSize();
    // Centres the arrow in the branch cell. With a cell starting at 14 and 14 wide, an arrow 8
    // wide starts at 14 + 3 = 17. An arrow wider than the cell gives a negative offset and
    // overhangs both sides equally.
    const int x = r.left() + qRound((r.width() - logical.width()) / 2.0);
    const int y = r.top() + qRound((r.height() - logical.height()) / 2.0);
    painter->drawPixmap(x, y, arrow);
}

// ---- MediaBrowserView -----------------------------------------------------

MediaBrowserView::MediaBrowserView(QWidget* parent) : QTreeView(parent)
{
    setStyle(MediaBrowserStyle::shared());
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Beyond the background, a slim handle without step arrows, drawn in
    // the program's control colours.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar { background-color: %1; }"
                       " QScrollBar:vertical { width: 10px; margin: 0px; border: none; }"
                       " QScrollBar::handle:vertical { background-color: %2; min-height: 24px;"
                       " border-radius: 3px; margin: 2px; }"
                       " QScrollBar::add-line, QScrollBar::sub-line { height: 0px; border: none; }"
                       " QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(colourToHexString(UiColours::viewBackground), colourToHexString(UiColours::controlBorder)));
    // Long names are never scrolled to; MediaBrowserStyle::drawControl elides them instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = palette();
    // A transparent highlight leaves no selection bar behind a row; the text colour set next is
    // what marks it as selected.
    pal.setColor(QPalette::All, QPalette::Highlight, Qt::transparent);
    pal.setColor(QPalette::All, QPalette::HighlightedText, UiColours::accentOrange);
    setPalette(pal);
    // Several rows can be selected at once, so the selection handlers in MediaBrowser must check
    // how many they got.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    // Rows can be dragged out of the view, but nothing can be dropped on it.
    setDragDropMode(QAbstractItemView::DragOnly);
    setIconSize(QSize(22, 18));
    setHeaderHidden(true);
    setIndentation(14);
    setSortingEnabled(true);
    // With the header hidden the user has nothing to click for another order, so it is fixed here.
    sortByColumn(0, Qt::AscendingOrder);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The position of this signal is in viewport coordinates for a scroll area, hence the
    // viewport's mapToGlobal. Over empty space the index sent is invalid, and the receiver has to
    // allow for that.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Q_EMIT contextMenuRequest(viewport()->mapToGlobal(pos), QPersistentModelIndex(indexAt(pos)));
    });
}

void MediaBrowserView::setModel(QAbstractItemModel* model)
{
    // Cuts only the connections made in this method; QTreeView::setModel looks after the view's
    // own.
    for (const QMetaObject::Connection& c : qAsConst(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    // A row noted in the previous model means nothing in the new one.
    m_topRow = QPersistentModelIndex();
    // The top row is noted before the tree view hears of a change (it may
    // scroll while it drops its rows) and brought back after it has laid the
    // rows out again: the first connections are made before the view's own,
    // the others after them.
    using M = QAbstractItemModel;
    if (model)
        m_modelConnections << connect(model, &M::rowsAboutToBeInserted, this, &MediaBrowserView::rememberTopRow)
                           << connect(model, &M::rowsAboutToBeRemoved, this, &MediaBrowserView::rememberTopRow)
                           << connect(model, &M::layoutAboutToBeChanged, this, &MediaBrowserView::rememberTopRow);
    QTreeView::setModel(model);
    if (!model)
        return;
    m_modelConnections << connect(model, &M::rowsInserted, this, &MediaBrowserView::restoreTopRow)
                       << connect(model, &M::rowsRemoved, this, &MediaBrowserView::restoreTopRow)
                       << connect(model, &M::layoutChanged, this, &MediaBrowserView::restoreTopRow);
}

// Notes which row is at the top and its exact y, which is negative when the row is partly scrolled
// off. An empty view gives an invalid index, and restoreTopRow() then does nothing.
void MediaBrowserView::rememberTopRow()
{
    // Being persistent, the index follows its row through the insertion, removal or sorting that
    // comes next.
    m_topRow = QPersistentModelIndex(indexAt(QPoint(1, 1)));
    m_topRowY = m_topRow.isValid() ? visualRect(m_topRow).top() : 0;
}

// Second half of the pair with rememberTopRow(): scrolls so that the noted row is back where it
// was.
void MediaBrowserView::restoreTopRow()
{
    const QModelIndex top = m_topRow;
    // The note is used up here, so a change signal without a fresh note leaves the scroll position
    // alone.
    m_topRow = QPersistentModelIndex();
    // The index is invalid when the noted row itself was removed. A view scrolled to the very top
    // stays there, so rows inserted above the first one come into sight.
    if (!top.isValid() || verticalScrollBar()->value() == 0)
        return;
    // The view lays out its rows lazily; without this, visualRect() could still give positions
    // from before the change.
    executeDelayedItemsLayout();
    // Example: the row was at -4, and three rows of 20 pixels were inserted above it, so it is now
    // at 56. The difference is 60, and a scroll value of 100 becomes 160, which puts the row back
    // at -4.
    const int moved = visualRect(top).top() - m_topRowY;
    if (moved == 0)
        return;
    // Only in pixel mode can a pixel distance be added to the bar's value. In item mode the bar
    // counts rows, so the row is simply put at the top.
    if (verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
    else
        scrollTo(top, QAbstractItemView::PositionAtTop);
}

void MediaBrowserView::keyPressEvent(QKeyEvent* event)
{
    // The page's own shortcuts see every key as well.
    QTreeView::keyPressEvent(event);
    // QTreeView accepts the keys it uses; ignoring the event afterwards makes Qt pass those on to
    // the parent widget too.
    event->ignore();
}

void MediaBrowserView::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QTreeView::paintEvent opens its own, since a
        // widget can have only one active painter at a time.
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), UiColours::viewBackground);
    }
    QTreeView::paintEvent(event);
}

// ---- MediaSplitter --------------------------------------------------------

QSplitterHandle* MediaSplitter::createHandle()
{
    auto* handle = new MediaSplitterHandle(orientation(), this);
    // In a vertical splitter the handle width is its height. The handle's constructor has already
    // fixed that height, so the splitter reserves just the space the handle paints.
    setHandleWidth(handle->height());
    return handle;
}

MediaSplitterHandle::MediaSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent), m_grip(QStringLiteral(":/Media_Library_Grip_Vertical.png"))
{
    // The 14 is 6 above the grip, where paintEvent() draws its two lines, and 8 below. A grip 10
    // high gives a handle of 24 with the grip on rows 6 to 15.
    setFixedHeight(m_grip.logicalHeight() + 14);
}

// Reports the present size, whose height the constructor fixed, in place of the style's default
// handle size.
QSize MediaSplitterHandle::sizeHint() const { return size(); }

void MediaSplitterHandle::paintEvent(QPaintEvent*)
{
    SwitcherPainter sp(this);
    const int w = width();
    sp->setBrush(UiColours::viewBackground);
    // Without a pen the rectangle is a plain fill with no outline; the lines below then need a pen
    // of their own.
    sp.setPen(Qt::NoPen);
    sp.drawAlignedRect(rect());
    sp->setBrush(Qt::NoBrush);
    sp.setPen(QPen(UiColours::headerBackground, 1));
    sp.drawAlignedLines({QLine(0, 0, w - 1, 0)});
    sp.setPen(QPen(UiColours::frameDark, 1));
    sp.drawAlignedLines({QLine(0, 1, w - 1, 1)});
    sp->drawPixmap((w - m_grip.logicalWidth()) / 2, 6, m_grip);
}

// ---- MediaBrowserLabel ----------------------------------------------------

MediaBrowserLabel::MediaBrowserLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFont(programFont(5, 2));
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::WindowText, UiColours::labelText);
    setPalette(pal);
}

// ---- MediaBrowser ---------------------------------------------------------

MediaBrowser::MediaBrowser(QWidget* parent) : MediaBrowser(nullptr, parent) {}

// Builds the chain of models, then the views on them, then the layout. Folders: m_model through
// m_dirModel. Files: m_model through m_subModel, which holds the chosen folder, and then
// m_fileModel. A view's index must be mapped back through its proxies before it is given to
// m_model.
MediaBrowser::MediaBrowser(MediaBrowserModel* model, QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(150);
    setMaximumWidth(375);

    m_model = model ? model : new MediaBrowserModel(this);
    // A model passed in is taken over: it is deleted with this browser, so the caller must not
    // delete it after that.
    m_model->setParent(this);
    m_dirModel = new MediaBrowserDirModel(this);
    m_dirModel->setSourceModel(m_model);
    m_subModel = new MediaBrowserSubModel(this);
    m_subModel->setSourceModel(m_model);

    auto* dirPane = new QWidget(this);
    auto* dirLayout = new QVBoxLayout(dirPane);
    dirLayout->setContentsMargins(8, 3, 0, 0);
    dirLayout->setSpacing(0);
    m_dirView = new MediaBrowserView(dirPane);
    m_dirView->setModel(m_dirModel);
    m_dirView->setMinimumHeight(100);
    dirLayout->addWidget(m_dirView);
    // The lambda bridges the signal's two arguments and the slot's third, which keeps its default.
    connect(m_dirView, &MediaBrowserView::contextMenuRequest, this,
            [this](QPoint pos, QPersistentModelIndex index) { onDirContextMenu(pos, index); });

    m_fileModel = new MediaBrowserFileModel(this);
    m_fileModel->setSourceModel(m_subModel);
    auto* filePane = new QWidget(this);
    auto* fileLayout = new QVBoxLayout(filePane);
    fileLayout->setContentsMargins(8, 0, 0, 0);
    fileLayout->setSpacing(0);
    m_fileView = new MediaBrowserView(filePane);
    m_fileView->setModel(m_fileModel);
    m_fileView->setMinimumHeight(100);
    fileLayout->addWidget(m_fileView);
    // Connected after setModel(), because a view gets a new selection model with each model it is
    // given. Setting another model later would leave this connection behind.
    connect(m_fileView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MediaBrowser::onFileSelectionChanged);

    connect(m_dirView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MediaBrowser::onDirSelectionChanged);
    connect(m_dirView, &QTreeView::expanded, this, &MediaBrowser::onDirExpanded);
    connect(m_dirView, &QTreeView::collapsed, this, &MediaBrowser::onDirCollapsed);

    auto* splitter = new MediaSplitter(Qt::Vertical, this);
    splitter->addWidget(dirPane);
    splitter->addWidget(filePane);
    // Must follow addWidget(), as the panes are addressed by position. Neither pane can be dragged
    // shut, so both views keep their minimum height of 100.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    m_splitter = splitter;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(10, 8, 10, 8);
    header->setSpacing(9);
    // Created without a parent: adding the header to the outer layout below makes this widget the
    // parent of what the header holds.
    header->addWidget(new MediaBrowserLabel(QCoreApplication::translate("QWidget", "Local Library", "media browser")));
    header->addWidget(new HLineWidget(separatorColours()));
    layout->addLayout(header);
    // The stretch of 1 gives spare height to the splitter, not to the header or the preview.
    layout->addWidget(splitter, 1);
    auto* previewBox = new QVBoxLayout;
    previewBox->setContentsMargins(10, 7, 10, 10);
    previewBox->setSpacing(9);
    previewBox->addWidget(new HLineWidget(separatorColours()));
    previewBox->addWidget(
        new MediaBrowserLabel(QCoreApplication::translate("QWidget", "Preview", "media browser preview")));
    m_preview = new MediaBrowserPreview(this);
    previewBox->addWidget(m_preview);
    layout->addLayout(previewBox);

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("MediaBrowserPopup"));
    m_contextMenu->setFont(programFont(5, 1));
    // The actions belong to the browser, not to the menu, so onDirContextMenu() can take them out
    // and put them back without their being deleted. The menu stays empty until then.
    m_addFavouriteAction = new QAction(
        QCoreApplication::translate("QWidget", "Add to favourites", "media browser context menu"), this);
    m_removeFavouriteAction = new QAction(
        QCoreApplication::translate("QWidget", "Remove from favourites", "media browser context menu"), this);
    connect(m_addFavouriteAction, &QAction::triggered, this, &MediaBrowser::onAddFavourite);
    connect(m_removeFavouriteAction, &QAction::triggered, this, &MediaBrowser::onRemoveFavourite);
}

MediaBrowser::~MediaBrowser() = default;

void MediaBrowser::setSwitcher(IQMXSwitcher* switcher) { m_preview->setSwitcher(switcher); }

void MediaBrowser::paintEvent(QPaintEvent* event)
{
    {
        QPainter p(this);
        p.fillRect(rect(), UiColours::viewBackground);
    }
    QWidget::paintEvent(event);
}

// Sets up the menu for the folder under the cursor: an ordinary folder can be added to the
// favourites, a favourite one removed. With popup false the menu and m_contextIndex are prepared
// but nothing is shown.
void MediaBrowser::onDirContextMenu(QPoint pos, QPersistentModelIndex index, bool popup)
{
    // A click on empty space gives an invalid index, which has no model.
    if (!index.model())
        return;
    const int kind = index.data(MediaBrowserModel::KindRole).toInt();
    if (kind == MediaBrowserModel::KindFolder) {
        // Stored as an index of m_model, since the two favourite handlers work on that model and
        // not on the proxy.
        m_contextIndex = m_dirModel->mapToSource(index);
        // The menu is reused and may still hold the other action from last time. Removing an
        // absent action does nothing, and adding a present one does not double it.
        m_contextMenu->removeAction(m_removeFavouriteAction);
        m_contextMenu->addAction(m_addFavouriteAction);
    } else if (kind == MediaBrowserModel::KindFavouriteFolder) {
        m_contextIndex = m_dirModel->mapToSource(index);
        m_contextMenu->removeAction(m_addFavouriteAction);
        m_contextMenu->addAction(m_removeFavouriteAction);
    } else {
        // Rows of other kinds have no menu; the action and index from an earlier click stay as
        // they were.
        return;
    }
    if (popup)
        m_contextMenu->popup(pos);
}

void MediaBrowser::onAddFavourite()
{
    if (m_contextIndex.isValid())
        m_model->addFavourite(m_contextIndex.data(MediaBrowserModel::PathRole).toString());
}

void MediaBrowser::onRemoveFavourite()
{
    if (m_contextIndex.isValid())
        m_model->removeFavourite(m_contextIndex.data(MediaBrowserModel::PathRole).toString());
}

// Shows the newly selected folder in the file list and moves the watch to it.
void MediaBrowser::onDirSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // This holds only what the change added, not the whole selection. Adding a second folder to
    // the selection switches to that one, while deselecting (none) or adding a range of three
    // leaves the file list as it is.
    const QModelIndexList indexes = selected.indexes();
    if (indexes.size() != 1)
        return;
    const QModelIndex source = m_dirModel->mapToSource(indexes.first());
    // The new folder is watched before the old one is released, so choosing
    // the same folder again keeps it watched.
    if (source.isValid())
        m_model->watch(source);
    // The old root has to be read and released before setRootIndex() replaces it.
    if (m_subModel->rootIndex().isValid())
        m_model->unwatch(m_subModel->rootIndex());
    m_subModel->setRootIndex(source);
}

void MediaBrowser::onFileSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    // The whole selection is asked for here, not just the change: the preview gets a path only
    // while exactly one index is selected, and an empty one for none or several.
    const QModelIndexList indexes = m_fileView->selectionModel()->selectedIndexes();
    QString path;
    if (indexes.size() == 1)
        path = m_fileModel->data(indexes.first(), MediaBrowserModel::PathRole).toString();
    m_preview->showFile(path);
}

// Scrolls so that the opened folder's children can be seen, then starts watching them.
void MediaBrowser::onDirExpanded(const QModelIndex& index)
{
    const int n = m_dirView->model()->rowCount(index);
    // Without rows there is no last child to scroll to; n - 1 would be -1.
    if (n == 0)
        return;
    const QRect first = m_dirView->visualRect(index);
    const QModelIndex lastChild = m_dirView->model()->index(n - 1, 0, index);
    const QRect last = m_dirView->visualRect(lastChild);
    // Compares the height of the folder with its children to the view. From 40 to 459 is 419, too
    // much for a view 300 high, so the folder goes to the top. From 40 to 239 is 199, which fits,
    // so the view scrolls only as far as the last child needs.
    if (last.bottom() - first.top() > m_dirView->height())
        m_dirView->scrollTo(index, QAbstractItemView::PositionAtTop);
    else
        m_dirView->scrollTo(lastChild, QAbstractItemView::EnsureVisible);
    watchSubtree(index, true);
}

// Undoes what expanding did. Subfolders that were open inside stay marked as expanded in the view,
// so the walk still reaches their children and releases them too.
void MediaBrowser::onDirCollapsed(const QModelIndex& index) { watchSubtree(index, false); }

// Watches or releases the folders shown below index, but not index itself, which is depth 0. If A
// holds B and D, and B is open and holds C, a call for A handles B, C and D.
void MediaBrowser::watchSubtree(const QModelIndex& index, bool watch, int depth)
{
    if (!index.isValid())
        return;
    if (depth > 0) {
        const QModelIndex source = m_dirModel->mapToSource(index);
        if (watch)
            m_model->watch(source);
        else
            m_model->unwatch(source);
        // Children of a closed folder are not on show and were not watched from here. The test is
        // skipped at depth 0, because on a collapse the starting folder is already closed.
        if (!m_dirView->isExpanded(index))
            return;
    }
    const QAbstractItemModel* model = m_dirView->model();
    // Stops at the first row for which the model has no index, so no row count is needed and a
    // folder without children ends at once.
    for (int row = 0;; ++row) {
        const QModelIndex child = model->index(row, index.column(), index);
        if (!child.isValid())
            break;
        watchSubtree(child, watch, depth + 1);
    }
}

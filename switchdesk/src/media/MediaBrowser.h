// The left column of the media page: a "Local Library" header, the folder
// tree over the file list of the chosen folder in a splitter, and the
// preview of the chosen file. Folders and files are dragged out onto the
// media pool; a context menu adds folders to Favourites or removes them.
#pragma once

#include "SwitcherPainter.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QCommonStyle>
#include <QItemSelection>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTreeView>
#include <QWidget>

class MediaBrowserDirModel;
class MediaBrowserFileModel;
class MediaBrowserModel;
class MediaBrowserPreview;
class MediaBrowserSubModel;
class QAction;
class QMenu;

// The tree view of both the folder tree and the file list.
class MediaBrowserView : public QTreeView {
    Q_OBJECT
public:
    explicit MediaBrowserView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;

Q_SIGNALS:
    void contextMenuRequest(QPoint pos, QPersistentModelIndex index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Rows that come or go above the view (a folder listed or removed
    // there) must not move the rows under the pointer: the top row is noted
    // before a change and brought back to the top after it.
    void rememberTopRow();
    void restoreTopRow();

    QList<QMetaObject::Connection> m_modelConnections;
    QPersistentModelIndex m_topRow;
    int m_topRowY = 0;
};

// Rows as icon and text only (selected text in the accent colour), and the
// browser's own branch arrows. One instance serves every browser view.
class MediaBrowserStyle : public QCommonStyle {
public:
    MediaBrowserStyle();
    static MediaBrowserStyle* shared();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    SwitcherPixmap m_collapsed;
    SwitcherPixmap m_expanded;
};

// The splitter between the folder tree and the file list, with a grip.
class MediaSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override;
};

class MediaSplitterHandle : public QSplitterHandle {
public:
    MediaSplitterHandle(Qt::Orientation orientation, QSplitter* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwitcherPixmap m_grip;
};

// A section caption of the browser.
class MediaBrowserLabel : public QLabel {
public:
    MediaBrowserLabel(const QString& text, QWidget* parent = nullptr);
};

class MediaBrowser : public QWidget {
public:
    explicit MediaBrowser(QWidget* parent = nullptr);
    // Over a model made elsewhere (adopted); used by tests.
    MediaBrowser(MediaBrowserModel* model, QWidget* parent);
    ~MediaBrowser() override;

    void setSwitcher(IQMXSwitcher* switcher);

    // The parts, for the page and for checks.
    MediaBrowserModel* model() const { return m_model; }
    MediaBrowserDirModel* dirModel() const { return m_dirModel; }
    MediaBrowserSubModel* subModel() const { return m_subModel; }
    MediaBrowserFileModel* fileModel() const { return m_fileModel; }
    MediaBrowserView* dirView() const { return m_dirView; }
    MediaBrowserView* fileView() const { return m_fileView; }
    MediaBrowserPreview* preview() const { return m_preview; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QSplitter* splitter() const { return m_splitter; }
    QAction* addFavouriteAction() const { return m_addFavouriteAction; }
    QAction* removeFavouriteAction() const { return m_removeFavouriteAction; }

    // The context menu's handling of a request on a folder tree row; the menu
    // pops up only when popup is set.
    void onDirContextMenu(QPoint pos, QPersistentModelIndex index, bool popup = true);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onAddFavourite();
    void onRemoveFavourite();
    void onDirSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onFileSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onDirExpanded(const QModelIndex& index);
    void onDirCollapsed(const QModelIndex& index);
    void watchSubtree(const QModelIndex& index, bool watch, int depth = 0);

    MediaBrowserModel* m_model = nullptr;
    MediaBrowserSubModel* m_subModel = nullptr;
    MediaBrowserDirModel* m_dirModel = nullptr;
    MediaBrowserFileModel* m_fileModel = nullptr;
    MediaBrowserView* m_dirView = nullptr;
    MediaBrowserView* m_fileView = nullptr;
    MediaBrowserPreview* m_preview = nullptr;
    QSplitter* m_splitter = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_addFavouriteAction = nullptr;
    QAction* m_removeFavouriteAction = nullptr;
    QPersistentModelIndex m_contextIndex;
};

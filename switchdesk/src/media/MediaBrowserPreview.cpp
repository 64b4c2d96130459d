// The preview pane of the media browser: one letterboxed preview item that
// can be dragged to the pool.
#include "MediaBrowserPreview.h"

#include "MediaDragInfo.h"
#include "MediaPreview.h"
#include "SwitcherFrameIO.h"
#include "UiColours.h"

#include <QGraphicsScene>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

// The scene is a child of the view and takes over the item once it is added, so neither needs
// deleting by hand. With no frame and no scroll bars the viewport fills the whole view, which
// fitPreview() relies on.
MediaBrowserPreview::MediaBrowserPreview(QWidget* parent) : QGraphicsView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(0);
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Base, UiColours::viewBackground);
    setPalette(pal);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    m_item = new MediaPreview;
    m_item->setOptions(MediaPreview::Background | MediaPreview::KeepSource | MediaPreview::Letterbox |
                       MediaPreview::DragSource);
    m_scene->addItem(m_item);
    connect(&m_imageWatcher, &QFutureWatcher<QImage>::finished, this, &MediaBrowserPreview::previewReady);
}

MediaBrowserPreview::~MediaBrowserPreview()
{
    // A job still running holds its own switcher reference; its result is
    // simply not used.
    m_imageWatcher.disconnect(this);
}

void MediaBrowserPreview::setSwitcher(IQMXSwitcher* switcher)
{
    // A picture already shown or loading is not redone for a new switcher; the new one counts from
    // the next showFile().
    if (m_switcher.get() == switcher)
        return;
    m_switcher = COMPtr<IQMXSwitcher>(switcher);
}

void MediaBrowserPreview::showFile(const QString& path)
{
    m_item->beginSetImage();
    m_item->setDragInfo(MediaDragInfo(QList<QUrl>{QUrl::fromLocalFile(path)}));
    // The job gets its own copies of the switcher reference and the path. Giving the watcher a new
    // future also drops the earlier one, so a slow load of a previous file cannot overwrite this
    // picture.
    m_imageWatcher.setFuture(QtConcurrent::run(&MediaBrowserPreview::loadPreviewImage, m_switcher, path));
}

// Runs on a worker thread, so it is static and works only on its arguments.
QImage MediaBrowserPreview::loadPreviewImage(COMPtr<IQMXSwitcher> switcher, QString path)
{
    QImage image;
    SwitcherFrameFileReader reader(switcher);
    if (!path.isEmpty() && reader.loadFile(path))
        image = SwitcherFrameImage(switcher, reader.frame()).toImage();
    return image;
}

void MediaBrowserPreview::previewReady()
{
    // A future without a result must not be asked for one; that case is shown as a null image.
    const QFuture<QImage> future = m_imageWatcher.future();
    m_item->setImage(future.resultCount() > 0 ? future.result() : QImage());
}

void MediaBrowserPreview::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    fitPreview();
}

void MediaBrowserPreview::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    fitPreview();
}

// The height follows from the width alone: 9 * 0.0625 is 9/16, so a width of 320 gives 180.
// Changing the height brings another resizeEvent(), but the width is then the same and the size
// settles.
void MediaBrowserPreview::fitPreview()
{
    const QRectF area(viewport()->geometry());
    m_scene->setSceneRect(area);
    const qreal w = area.width();
    m_item->setGeometry(QRectF(0, 0, w, w * 9 * 0.0625));
    setFixedHeight(int(m_item->geometry().height()));
}

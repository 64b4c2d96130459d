// The preview item used across the media page (scaled off the GUI thread,
// letterboxed, a drag source and drop target), its progress circle and the
// divider between clips and stills.
#include "MediaPreview.h"

#include "Artwork.h"
#include "UiColours.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtConcurrent>

#include <cmath>

namespace {

// Halves away from zero, as the layouts round.
int roundAway(double v)
{
    return int(std::lround(v));
}

const SwitcherPixmap& noMediaPixmap()
{
    // Made on first paint, on the GUI thread, and shared by every preview.
    static const SwitcherPixmap pixmap = [] {
        initWidgetArtwork();
        return SwitcherPixmap(QStringLiteral(":/Media_No_Media.png"));
    }();
    return pixmap;
}

// Runs on a worker thread with its own arguments, which is why it paints on a QImage and not a
// QPixmap. A null image or a size that rounds to nothing gives a null result, which onScaled takes
// as no picture.
QImage scaleJob(QImage image, QSizeF size, int options)
{
    if (image.isNull())
        return QImage();
    const QSize target(roundAway(size.width()), roundAway(size.height()));
    if (target.isEmpty())
        return QImage();
    QImage result(target, QImage::Format_ARGB32);
    // Starts transparent so that the corners drawPicture clips off, and the sides when there is no
    // letterbox, let the background show.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    MediaPreview::drawPicture(&painter, image, target.width(), target.height(), options, true);
    return result;
}

} // namespace

// ---------------------------------------------------------------- MediaPreview

MediaPreview::MediaPreview(QGraphicsItem* parent) : QGraphicsWidget(parent), m_fade(new QVariantAnimation(this))
{
    setAcceptDrops(true);
    m_fade->setDuration(100);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(0.0);
    connect(&m_scaleWatcher, &QFutureWatcher<QImage>::finished, this, &MediaPreview::onScaled);
    connect(m_fade, &QVariantAnimation::valueChanged, this, &MediaPreview::previewFadeChanged);
    connect(m_fade, &QVariantAnimation::finished, this, &MediaPreview::previewFadeEnded);
    m_resizeTimer.setSingleShot(true);
    connect(&m_resizeTimer, &QTimer::timeout, this, &MediaPreview::rescale);
}

MediaPreview::~MediaPreview()
{
    // The job runs on with its own copies; nobody waits for its result.
    m_scaleWatcher.disconnect(this);
}

// Affects later paints and scale jobs: a picture already scaled keeps its bars, and KeepSource set
// after setImage has no source to use until the next one.
void MediaPreview::setOptions(int options)
{
    m_options = options;
    update();
}

void MediaPreview::setDragInfo(MediaDragInfo info)
{
    m_dragInfo = std::move(info);
}

// Not painted by the item; it lets a drag start, and gives it a pixmap, while there is no scaled
// picture.
void MediaPreview::setBaseImage(QImage image)
{
    m_baseImage = std::move(image);
}

void MediaPreview::setImage(QImage image)
{
    // The kept source gives paint something to draw until the job ends, and lets a resize scale
    // afresh without the caller.
    if (m_options & KeepSource) {
        m_sourceImage = image;
        update();
    }
    startScale(image);
}

void MediaPreview::startScale(const QImage& image)
{
    // Size and options are taken as they are now. The watcher follows only the newest future, so
    // an older job that ends late cannot replace a newer picture.
    m_scaleWatcher.setFuture(QtConcurrent::run(scaleJob, image, size(), m_options));
}

void MediaPreview::onScaled()
{
    const QImage result = m_scaleWatcher.future().resultCount() > 0 ? m_scaleWatcher.result() : QImage();
    // On a null result the old picture stays for the fade-out and is dropped in previewFadeEnded.
    // A picture arriving while the state is already 1 replaces the old one with no fade.
    if (result.isNull()) {
        setFadeState(0);
    } else {
        m_image = result;
        setFadeState(1);
    }
    update();
}

void MediaPreview::rescale()
{
    if ((m_options & KeepSource) && !m_sourceImage.isNull())
        startScale(m_sourceImage);
}

void MediaPreview::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    if (m_options & KeepSource) {
        // The scaled copy has the old size, so paint falls back to the source. A further resize
        // restarts the 200 ms wait, so scaling begins only once the size has settled.
        m_image = QImage();
        m_resizeTimer.start(200);
        update();
    }
}

// State 0 fades out to no picture, 1 fades a new picture in, and 2 fades the old one out while the
// next is awaited. Asking for the current state does nothing, so its fade is not restarted.
void MediaPreview::setFadeState(int state)
{
    if (state == m_fadeState)
        return;
    m_previousFadeState = m_fadeState;
    m_fadeState = state;
    const double now = m_fade->currentValue().isValid() ? m_fade->currentValue().toDouble() : 0.0;
    switch (state) {
    case 0:
        // Starts from the opacity on show: 1.0 after a full fade-in, but 0.0 if state 2 has
        // already faded it out, so nothing flashes back.
        m_fade->setStartValue(now);
        m_fade->setEndValue(0.0);
        break;
    case 1:
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        break;
    default:
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        break;
    }
    m_fade->start();
}

// Called ahead of setImage, this makes the next picture fade in: once the state is 2, onScaled's
// setFadeState(1) is a real change.
void MediaPreview::beginSetImage()
{
    if (m_fadeState == 2)
        return;
    m_previousFadeState = m_fadeState;
    m_fadeState = 2;
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void MediaPreview::previewFadeChanged()
{
    update();
}

void MediaPreview::previewFadeEnded()
{
    // State 0 drops the picture here, once it is invisible; after state 2 it stays at opacity 0
    // until replaced.
    if (m_fadeState == 0) {
        m_image = QImage();
        update();
    }
}

void MediaPreview::drawPicture(QPainter* painter, const QImage& image, int w, int h, int options, bool smooth)
{
    if (image.isNull() || image.height() == 0)
        return;
    QSizeF size(w, h);
    // In whole numbers, 1920 x 1080 gives 17280 / 1080 = 16 and fills the box, as does 1366 x 768,
    // whose 16.007 is cut to 16. 720 x 576 gives 11 and is fitted: in a 160 x 90 box it becomes
    // 112.5 x 90, drawn at x = 24.
    if (image.width() * 9 / image.height() != 16)
        size = QSizeF(image.size()).scaled(QSizeF(w, h), Qt::KeepAspectRatio);
    QImage picture = image;
    if (smooth)
        picture = image.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The radius is a whole-number division, so a box 90 high gets 3 and one under 30 gets square
    // corners. ReplaceClip discards the painter's earlier clip, which is why paint saves and
    // restores around it.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), h / 30, h / 30, Qt::AbsoluteSize);
    painter->setClipPath(clip, Qt::ReplaceClip);
    if (options & Letterbox)
        painter->fillRect(QRectF(0, 0, w, h), Qt::black);
    const QRect target(roundAway((w - size.width()) / 2), roundAway((h - size.height()) / 2), roundAway(size.width()),
                       roundAway(size.height()));
    painter->drawImage(target, picture);
}

void MediaPreview::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);
    const QRect r = rect().toRect();
    const double f = m_fade->currentValue().isValid() ? m_fade->currentValue().toDouble() : 0.0;
    const bool hasPicture = !m_image.isNull() || !m_sourceImage.isNull();
    painter->save();
    if ((m_options & Background) && (!hasPicture || f != 1.0)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(UiColours::black);
        painter->drawRoundedRect(r, r.height() / 30, r.height() / 30, Qt::AbsoluteSize);
        // The placeholder belongs to fades from or to no picture; changing one picture for another
        // through state 2 passes through plain black.
        if (m_previousFadeState == 0 || m_fadeState == 0) {
            const SwitcherPixmap& placeholder = noMediaPixmap();
            const QSizeF free = size() - QSizeF(placeholder.logicalSize());
            const QPoint at(roundAway(free.width() / 2), roundAway(free.height() / 2));
            if (m_fadeState == 2)
                painter->setOpacity(f);
            painter->drawPixmap(at, placeholder);
        }
    }
    if (hasPicture) {
        painter->setOpacity(f);
        // m_image already has its final size and rounded corners and is drawn as it is. The
        // source, used until a scaled copy exists, is fitted here without smoothing to keep
        // painting quick.
        if (m_image.isNull())
            drawPicture(painter, m_sourceImage, r.width(), r.height(), m_options, false);
        else
            painter->drawImage(QPoint(0, 0), m_image);
    }
    painter->restore();
}

void MediaPreview::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    event->setAccepted(data && (data->hasFormat(QLatin1String(MediaDragInfo::mimeType)) || data->hasUrls()));
}

void MediaPreview::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    dragEnterEvent(event);
}

void MediaPreview::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    MediaDragInfo info;
    // The program's own format wins when a drag also carries URLs.
    if (data && data->hasFormat(QLatin1String(MediaDragInfo::mimeType))) {
        info = MediaDragInfo::fromBytes(data->data(QLatin1String(MediaDragInfo::mimeType)));
    } else if (data && data->hasUrls()) {
        info = MediaDragInfo(data->urls());
    } else {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT drop(info);
}

void MediaPreview::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepted so that the moves that start a drag reach this item.
    event->accept();
}

bool MediaPreview::canDrag() const
{
    // m_sourceImage alone does not allow a drag, since the drag's pixmap comes from one of these
    // two.
    return (m_options & DragSource) && (!m_image.isNull() || !m_baseImage.isNull());
}

void MediaPreview::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!canDrag())
        return;
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(MediaDragInfo::mimeType), m_dragInfo.toBytes());
    QDrag* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setHotSpot(event->pos().toPoint());
    drag->setPixmap(QPixmap::fromImage(m_image.isNull() ? m_baseImage : m_image));
    // The pool can be rebuilt while the drag runs (a switcher change), which
    // deletes this item together with the drag: touch neither afterwards.
    QPointer<QDrag> guard(drag);
    drag->exec(Qt::MoveAction);
    if (guard)
        guard->deleteLater();
}

// ---------------------------------------------------------------- MediaProgress

MediaProgress::MediaProgress(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    initWidgetArtwork();
    m_loadingPixmap.load(QStringLiteral(":/Media_Loading_Circle_Loading.png"));
    m_loadedPixmap.load(QStringLiteral(":/Media_Loading_Circle_Loaded.png"));
    m_waitingPixmap.load(QStringLiteral(":/Media_Loading_Circle_Waiting.png"));
    setGeometry(QRectF(0, 0, m_loadingPixmap.logicalWidth(), m_loadingPixmap.logicalHeight()));
    m_opacityAnimation.setDuration(200);
    // Animates this class's own m_opacity, which paint applies, not the item's built-in opacity.
    connect(&m_opacityAnimation, &QVariantAnimation::valueChanged, this,
            qOverload<QVariant>(&MediaProgress::setOpacity));
    hide();
}

MediaProgress::~MediaProgress() = default;

void MediaProgress::setProgress(double progress)
{
    // Clamped before comparing, so 1.2 after 1.0 causes no repaint.
    progress = qBound(0.0, progress, 1.0);
    if (progress != m_progress) {
        m_progress = progress;
        update();
    }
}

void MediaProgress::setOpacity(QVariant opacityVar)
{
    const double opacity = qBound(0.0, opacityVar.toDouble(), 1.0);
    if (opacity != m_opacity) {
        m_opacity = opacity;
        update();
    }
}

void MediaProgress::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    m_opacityAnimation.setStartValue(0.0);
    m_opacityAnimation.setEndValue(1.0);
    m_opacityAnimation.start();
}

void MediaProgress::hideEvent(QHideEvent* event)
{
    QGraphicsWidget::hideEvent(event);
    m_opacityAnimation.setStartValue(1.0);
    m_opacityAnimation.setEndValue(0.0);
    m_opacityAnimation.start();
}

void MediaProgress::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_opacity == 0.0)
        return;
    painter->save();
    painter->setOpacity(m_opacity);
    painter->drawPixmap(QPointF(0, 0), m_progress == 0.0 ? m_waitingPixmap : m_loadingPixmap);
    const QRectF r = rect();
    QPainterPath wedge;
    wedge.moveTo(r.center());
    // Angles start at three o'clock and grow anticlockwise, so this begins at the top and sweeps
    // clockwise: a progress of 0.25 sweeps -90 degrees, the quarter from twelve to three. The
    // loaded circle then shows only inside that wedge.
    wedge.arcTo(r, 90.0, -360.0 * m_progress);
    wedge.closeSubpath();
    painter->setClipPath(wedge);
    painter->drawPixmap(QPointF(0, 0), m_loadedPixmap);
    painter->setClipping(false);
    painter->restore();
}

// ---------------------------------------------------------------- MediaDivide

MediaDivide::MediaDivide(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    // MediaPoolView::doLayout reads this height to place the stills below the line.
    setPreferredHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MediaDivide::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);
    const int x = int(geometry().width());
    SwitcherPainter p(painter);
    p.setPen(QPen(UiColours::headerBackground));
    QPointF o = p.penOffset();
    painter->drawLine(QPointF(0, 0) + o, QPointF(x, 0) + o);
    p.setPen(QPen(UiColours::frameDark));
    // Asked again after the pen change, so that each line uses the offset for its own pen.
    o = p.penOffset();
    painter->drawLine(QPointF(0, 1) + o, QPointF(x, 1) + o);
}

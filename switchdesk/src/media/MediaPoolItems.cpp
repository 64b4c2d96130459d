// The media pool slot items: the empty-slot artwork with its marks, the slot
// item with preview, progress and hover delete button, and the still, clip
// and audio kinds.
#include "MediaPoolItems.h"

#include "Artwork.h"
#include "GraphicsItems.h"
#include "MediaPreview.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

namespace {

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, where a plain cast would drop the fraction.
int roundAway(double v)
{
    return int(std::lround(v));
}

SwitcherImage artwork(const char* name)
{
    initWidgetArtwork();
    return SwitcherImage(QLatin1String(name));
}

// A copy of base with mark drawn centred, moved by offset.
SwitcherImage withMark(const SwitcherImage& base, const SwitcherImage& mark, QPoint offset)
{
    // Painting on a copy leaves base alone, which matters because some callers pass an image held
    // in a static. Sizes are logical, so the pixel ratio is set before drawing. A base 100 wide
    // and a mark 41 wide leave 29.5 on each side; rounded to 30 and moved by an offset of -1, the
    // mark starts at 29.
    SwitcherImage image(base.copy());
    image.setDevicePixelRatio(base.devicePixelRatio());
    QPainter painter(&image);
    const QSizeF free = QSizeF(base.logicalSize() - mark.logicalSize()) / 2;
    painter.drawImage(QPoint(roundAway(free.width()), roundAway(free.height())) + offset, mark);
    return image;
}

// Plain text keeps a name with markup characters from being read as rich text. Preparing fixes the
// layout for this font, so paint() has to set the same font before drawing, or the text is laid
// out again and the measured size no longer fits.
QStaticText preparedText(const QString& text, const QFont& font)
{
    QStaticText s(text);
    s.setTextFormat(Qt::PlainText);
    s.prepare(QTransform(), font);
    return s;
}

} // namespace

// ---------------------------------------------------------------- artwork

SwitcherImage poolLoadingThumbnail()
{
    // Composed on the first call and kept; the clip, audio and still artwork start from this
    // picture.
    static const SwitcherImage image = [] {
        const SwitcherImage base = artwork(":/Media_Thumbnail_Default.png");
        const SwitcherImage circle = artwork(":/Media_Loading_Circle_default.png");
        SwitcherImage out(base.copy());
        out.setDevicePixelRatio(base.devicePixelRatio());
        QPainter painter(&out);
        painter.drawImage(QPoint((base.logicalWidth() - circle.logicalWidth()) / 2,
                                 (base.logicalHeight() - circle.logicalHeight()) / 2),
                          circle);
        return out;
    }();
    return image;
}

SwitcherImage poolClipThumbnail()
{
    static const SwitcherImage image =
        withMark(poolLoadingThumbnail(), artwork(":/Media_Holding_shapeVideo_icon___Default.png"), QPoint(-1, 1));
    return image;
}

SwitcherImage poolAudioThumbnail()
{
    static const SwitcherImage image =
        withMark(poolLoadingThumbnail(), artwork(":/Media_Holding_shape_Audio_icon___Default.png"), QPoint(-2, 0));
    return image;
}

SwitcherImage poolAudioPresentThumbnail()
{
    static const SwitcherImage image = withMark(artwork(":/Media_Thumbnail_Audio_active.png"),
                                                artwork(":/Media_Holding_shape_Audio_icon___full.png"), QPoint(-2, 0));
    return image;
}

SwitcherImage poolStillThumbnail(int index)
{
    // The number differs per slot, so the picture is built on each call, on a copy so that the
    // shared one stays unnumbered. Index 0 gets "1".
    const SwitcherImage base = poolLoadingThumbnail();
    SwitcherImage image(base.copy());
    image.setDevicePixelRatio(base.devicePixelRatio());
    const QFont font = programFont(6, 1);
    const QString text = QString::number(index + 1);
    const QSize textSize = QFontMetrics(font).size(0, text);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(UiColours::captionGrey);
    const QRect area(QPoint(roundAway((base.logicalWidth() - textSize.width()) * 0.5),
                            roundAway((base.logicalHeight() - textSize.height()) * 0.5)),
                     textSize);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignVCenter, text);
    return image;
}

// ---------------------------------------------------------------- MediaPoolItem

MediaPoolItem::MediaPoolItem(uint index, const SwitcherImage& artwork)
    : QGraphicsWidget(nullptr), m_font(programFont(5, 1)), m_index(index), m_artwork(artwork),
      m_nameWidth(artwork.logicalWidth())
{
    // The slot is 54 taller than its artwork: 28 above, where paint() puts the artwork's top edge,
    // and 26 below for the name. The progress circle and delete button below are offset by the
    // same 28.
    const int w = artworkWidth();
    const int h = artworkHeight();
    setPreferredSize(w, h + 54);
    resize(w, h + 54);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAcceptHoverEvents(true);

    m_preview = new MediaPreview(this);
    m_preview->setAcceptDrops(true);
    connect(m_preview, &MediaPreview::drop, this, &MediaPoolItem::onDrop);

    m_progress = new MediaProgress(this);
    const QSizeF circle = m_progress->size();
    m_progress->setPos((w - circle.width()) * 0.5, (h - circle.height()) * 0.5 + 28);

    initWidgetArtwork();
    m_deleteButton = new SwitcherGraphicsButton(this);
    m_deleteButton->setPixmap(SwitcherPixmap(QStringLiteral(":/Common_Button_Cancel.png")));
    m_deleteButton->setPressedPixmap(SwitcherPixmap(QStringLiteral(":/Common_Button_Cancel_Pressed.png")));
    m_deleteButton->resize(m_deleteButton->preferredSize());
    m_deleteButton->setPos(preferredWidth() - 16, 28);
    m_deleteButton->hide();
    connect(m_deleteButton, &SwitcherGraphicsButton::clicked, this, &MediaPoolItem::onDeletePressed);

    // One animation serves both directions: forward fades the button in, backward fades it out,
    // and the finished handler tells them apart by direction.
    m_deleteAnimation = new QPropertyAnimation(m_deleteButton, "opacity", this);
    m_deleteAnimation->setDuration(100);
    m_deleteAnimation->setStartValue(0.0);
    m_deleteAnimation->setEndValue(1.0);
    connect(m_deleteAnimation, &QPropertyAnimation::finished, this, &MediaPoolItem::onDeleteAnimationFinished);
}

MediaPoolItem::~MediaPoolItem() = default;

void MediaPoolItem::setupPreview(const QRectF& geometry, int options, const MediaDragInfo& payload)
{
    m_preview->setGeometry(geometry);
    m_preview->setOptions(options);
    m_preview->setDragInfo(payload);
    m_preview->setBaseImage(m_artwork);
}

void MediaPoolItem::setNameArea(int left, int width)
{
    m_nameLeft = left;
    m_nameWidth = width;
}

void MediaPoolItem::setTitle(const QString& title)
{
    m_title = preparedText(title, programFont(5, 2));
    update();
}

// The name is cut to the current name area with an ellipsis, and only the cut text is kept.
// setNameArea() therefore has to come first; a later change of width does not cut the name anew.
void MediaPoolItem::setName(const QString& name)
{
    const QFontMetrics metrics(m_font);
    const QString shown =
        metrics.horizontalAdvance(name) > m_nameWidth ? metrics.elidedText(name, Qt::ElideRight, m_nameWidth) : name;
    m_name = preparedText(shown, m_font);
    update();
}

// Centred in the name area and set on the slot's bottom edge. For a still the area starts at 30
// and is 135 wide, so a name 100 wide begins at 17.5 + 30 = 47.5, rounded to 48.
QPointF MediaPoolItem::namePosition() const
{
    const QSizeF text = m_name.size();
    return QPointF(roundAway((m_nameWidth - text.width()) * 0.5 + m_nameLeft), int(preferredHeight() - text.height()));
}

void MediaPoolItem::setPreview(const QImage& preview)
{
    m_preview->setImage(preview);
}

void MediaPoolItem::setProgress(double progress)
{
    // Zero still shows the circle; a negative value means there is no progress to show.
    if (progress >= 0) {
        m_progress->setProgress(progress);
        m_progress->show();
    } else {
        m_progress->hide();
    }
}

void MediaPoolItem::setDeleteEnabled(bool enabled)
{
    m_deleteEnabled = enabled;
    updateDeleteButton();
}

void MediaPoolItem::setValid(bool valid)
{
    // Only a change to invalid does anything here. A valid slot gets its preview and name through
    // their own setters.
    if (!valid) {
        setPreview(QImage());
        setName(QString());
    }
}

void MediaPoolItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsWidget::hoverEnterEvent(event);
    m_hovered = true;
    updateDeleteButton();
}

void MediaPoolItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsWidget::hoverLeaveEvent(event);
    m_hovered = false;
    updateDeleteButton();
}

void MediaPoolItem::updateDeleteButton()
{
    const bool show = m_deleteEnabled && m_hovered;
    if (show == m_deleteButton->isVisible())
        return;
    m_deleteAnimation->setDirection(show ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    m_deleteAnimation->start();
    // The button stays visible while it fades out, or there would be nothing to see fading;
    // onDeleteAnimationFinished() hides it. It is disabled as soon as the fade-out starts, so a
    // click on the fading button deletes nothing.
    m_deleteButton->setVisible(true);
    m_deleteButton->setEnabled(show);
}

void MediaPoolItem::onDeleteAnimationFinished()
{
    if (m_deleteAnimation->direction() == QAbstractAnimation::Backward)
        m_deleteButton->hide();
}

void MediaPoolItem::onDeletePressed()
{
    Q_EMIT deletePressed(m_index);
}

void MediaPoolItem::onDrop(MediaDragInfo& info)
{
    // Files from the desktop or the browser; a pool slot dropped on a slot
    // means nothing.
    if (!info.isSwitcherMedia())
        Q_EMIT urlsDropped(m_index, info.urls());
}

void MediaPoolItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);
    // Child items are painted after their parent, so the preview, progress circle and delete
    // button lie over this artwork.
    painter->drawImage(QPointF(0, 28), m_artwork);
    if (!m_title.text().isEmpty()) {
        static const QFont titleFont = programFont(5, 2);
        painter->setFont(titleFont);
        painter->setPen(UiColours::labelText);
        painter->drawStaticText(QPointF(0, 0), m_title);
    }
    if (!m_name.text().isEmpty()) {
        painter->setFont(m_font);
        painter->setPen(UiColours::labelText);
        painter->drawStaticText(namePosition(), m_name);
    }
}

// ---------------------------------------------------------------- kinds

MediaPoolStill::MediaPoolStill(int index)
    : MediaPoolItem(uint(index), poolStillThumbnail(index)), m_numberFont(programFont(5, 1))
{
    // The name starts at 30 to stay clear of the number badge that paint() draws from x = 1.
    setNameArea(30, 135);
    // The preview sits 2 inside the artwork on all sides: the artwork starts at (0, 28), so this
    // starts at (2, 30) and is 4 smaller each way.
    setupPreview(QRectF(2, 30, artworkWidth() - 4, artworkHeight() - 4),
                 MediaPreview::Letterbox | MediaPreview::DragSource,
                 MediaDragInfo(qmxMediaPlayerSourceTypeStill, index));
}

void MediaPoolStill::setValid(bool valid)
{
    MediaPoolItem::setValid(valid);
    // Two digits at least: index 4 gives "05" and index 99 gives "100". An invalid slot gets empty
    // text, which makes paint() leave out the badge as well.
    m_number = preparedText(valid ? QString::asprintf("%02d", int(index()) + 1) : QString(), m_numberFont);
    update();
}

void MediaPoolStill::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    MediaPoolItem::paint(painter, option, widget);
    if (m_number.text().isEmpty())
        return;
    static const SwitcherPixmap badge = [] {
        initWidgetArtwork();
        return SwitcherPixmap(QStringLiteral(":/Media_Number_placeholder.png"));
    }();
    const QSizeF text = m_number.size();
    // The same bottom edge as the name, apart from rounding, so number and name stand on one row
    // in the same font.
    const double top = artworkHeight() + 54 - text.height();
    painter->drawPixmap(QPointF(1, top), badge);
    const QSizeF free = (QSizeF(badge.logicalSize()) - text) / 2;
    painter->setFont(m_numberFont);
    painter->setPen(UiColours::labelText);
    painter->drawStaticText(QPointF(1 + roundAway(free.width()), top + roundAway(free.height())), m_number);
}

MediaPoolClip::MediaPoolClip(int index) : MediaPoolItem(uint(index), poolClipThumbnail())
{
    setTitle(tr("Clip %1", "above media pool clips").arg(index + 1));
    setupPreview(QRectF(2, 30, artworkWidth() - 4, artworkHeight() - 4),
                 MediaPreview::Letterbox | MediaPreview::DragSource,
                 MediaDragInfo(qmxMediaPlayerSourceTypeClip, index));
}

void MediaPoolClip::setValid(bool valid)
{
    MediaPoolItem::setValid(valid);
    // Cleared on a change to valid as well, so setFramesText() has to follow setValid().
    m_framesText = QStaticText();
    update();
}

void MediaPoolClip::setFramesText(const QString& text)
{
    m_framesText = preparedText(text, m_font);
    update();
}

void MediaPoolClip::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    MediaPoolItem::paint(painter, option, widget);
    if (m_framesText.text().isEmpty())
        return;
    painter->setFont(m_font);
    painter->setPen(UiColours::labelText);
    // Right-aligned on the top row, which the title shares from the left.
    painter->drawStaticText(QPointF(int(preferredWidth() - m_framesText.size().width()), 0), m_framesText);
}

MediaPoolAudio::MediaPoolAudio(int index) : MediaPoolItem(uint(index), poolAudioThumbnail())
{
    // The payload names the clip source with the same index, so dragging the audio slot carries
    // its clip. The preview covers the whole artwork, without the inset and letterboxing of the
    // other kinds.
    setupPreview(QRectF(0, 28, artworkWidth(), artworkHeight()), MediaPreview::DragSource,
                 MediaDragInfo(qmxMediaPlayerSourceTypeClip, index));
}

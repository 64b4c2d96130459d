// The media player column: the numbered status indicator, the header, one
// item per player with its preview and source, and the view that holds them.
#include "MediaPlayerView.h"

#include "COMPtr.h"
#include "GraphicsItems.h"
#include "MediaPlayerModel.h"
#include "MediaPreview.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QFontMetrics>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

// ---------------------------------------------------------------- indicator

MediaStatusIndicator::MediaStatusIndicator(bool filled, QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_font(programFont(6, 1)), m_ringColour(UiColours::mediaSlotGrey), m_filled(filled)
{
    // The number is centred on the preferred size but the ring on the actual rect, so both are
    // fixed at 23 by 23; if they differed, the number would leave the middle of the ring.
    setPreferredSize(23, 23);
    resize(23, 23);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The index counts from 0 and is shown plus one, so player 0 reads "1". drawText() takes a
// baseline, not a top edge, hence the added ascent. The header puts its name and description at
// this same y, but reads it only when it is laid out.
void MediaStatusIndicator::setMediaPlayer(int index)
{
    m_text = QStringLiteral("%1").arg(index + 1);
    const QFontMetrics metrics(m_font);
    const QSize text = metrics.size(0, m_text);
    m_textPosition = QPointF((preferredWidth() - text.width()) / 2,
                             (preferredHeight() - text.height()) / 2 + metrics.ascent());
    update();
}

void MediaStatusIndicator::setTally(bool programTallied, bool previewTallied)
{
    m_ringColour = programTallied ? UiColours::alertRed
                                  : (previewTallied ? UiColours::levelGreen : UiColours::mediaSlotGrey);
    update();
}

void MediaStatusIndicator::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    const QPointF c = rect().center();
    painter->setRenderHint(QPainter::Antialiasing, true);
    SwitcherPainter p(painter);
    // A 4 wide shadow goes under the 2 wide ring on the same circle, so 1 shows on either side.
    // With radius 9 it reaches 11 from the centre, and the widget has 11.5.
    painter->setOpacity(0.45);
    p.setPen(QPen(UiColours::controlShadow, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(c + p.penOffset(), 9, 9);
    // Back to full opacity, or the ring and the number would be as faint as the shadow.
    painter->setOpacity(1.0);
    p.setPen(QPen(m_ringColour, 2));
    if (m_filled)
        painter->setBrush(UiColours::viewBackground);
    painter->drawEllipse(c + p.penOffset(), 9, 9);
    painter->setFont(m_font);
    painter->setPen(UiColours::white);
    painter->drawText(m_textPosition, m_text);
    painter->restore();
}

// ---------------------------------------------------------------- header

MediaPlayerHeader::MediaPlayerHeader(QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_indicator(new MediaStatusIndicator(false, this)), m_name(new GraphicsTextItem(this)),
      m_description(new GraphicsTextItem(this)), m_icon(new QGraphicsPixmapItem(this))
{
    m_name->setColor(UiColours::white);
    m_description->setFont(programFont(5, 1));
    m_description->setColor(UiColours::labelText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF MediaPlayerHeader::sizeHint(Qt::SizeHint, const QSizeF&) const
{
    return QSizeF(-1.0, m_indicator->preferredHeight());
}

void MediaPlayerHeader::setGeometry(const QRectF& rect)
{
    QGraphicsWidget::setGeometry(rect);
    layoutFor(rect.size());
}

// Indicator left, icon flush right, description one gap before it, and the name in what is left.
// With width 300, gap 10, indicator 23, description 40 and icon 20, the name gets 300 - 23 - 40 -
// 20 - 30 = 187. A name 200 wide drops the description, which makes room for 237; one 250 wide
// drops the icon too, for 267.
void MediaPlayerHeader::layoutFor(const QSizeF& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal sx = m_spacing.x();
    const QSizeF indicator = m_indicator->preferredSize();
    m_indicator->setGeometry(QRectF(0, (h - indicator.height()) / 2, indicator.width(), indicator.height()));
    const QRectF icon = m_icon->boundingRect();
    const qreal descriptionWidth = m_description->textWidth();
    const qreal nameWidth = m_name->textWidth();
    m_description->setPos(w - icon.width() - sx - descriptionWidth, m_indicator->textBaseline());
    m_icon->setPos(w - icon.width(), (h - icon.height()) / 2);
    qreal room = w - indicator.width() - descriptionWidth - icon.width() - 3 * sx;
    // A long name first takes the description's place, then the icon's.
    m_description->setVisible(nameWidth <= room);
    if (!m_description->isVisible())
        room += sx + descriptionWidth;
    m_icon->setVisible(room >= nameWidth);
    if (!m_icon->isVisible())
        room += sx + icon.width();
    m_name->setMaximumWidth(room);
    m_name->setPos(sx + indicator.width(), m_indicator->textBaseline());
    update();
}

// ---------------------------------------------------------------- item

MediaPlayerItem::MediaPlayerItem(QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_header(new MediaPlayerHeader(this)), m_preview(new MediaPreview(this))
{
    m_preview->setOptions(MediaPreview::Background | MediaPreview::KeepSource | MediaPreview::Letterbox);
    m_preview->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Passed on signal to signal: the view connects the item's drop to the player's model, which
    // changes the source, so the item itself takes no action.
    connect(m_preview, &MediaPreview::drop, this, &MediaPlayerItem::drop);
}

// Header and gap come off the height before the 16:9 fit. For 320 by 300 with a header of 23 and a
// gap of 7, the preview may use 320 by 270 and becomes 320 by 180, so the item is 320 by 210.
QSizeF MediaPlayerItem::sizeFor(const QSizeF& maximum) const
{
    const qreal h = m_header->preferredHeight();
    const QSizeF preview =
        QSizeF(16, 9).scaled(QSizeF(maximum.width(), maximum.height() - h - m_spacing.y()), Qt::KeepAspectRatio);
    return QSizeF(preview.width(), h + m_spacing.y() + preview.height());
}

void MediaPlayerItem::setGeometry(const QRectF& rect)
{
    QGraphicsWidget::setGeometry(rect);
    layoutFor(rect.size());
}

void MediaPlayerItem::layoutFor(const QSizeF& size)
{
    const qreal h = m_header->preferredHeight();
    // An item shorter than its header and gap gets an empty preview instead of a negative height.
    const qreal previewHeight = qMax<qreal>(0, size.height() - h - m_spacing.y());
    m_header->setGeometry(QRectF(0, 0, size.width(), h));
    m_preview->setGeometry(QRectF(0, h + m_spacing.y(), size.width(), previewHeight));
}

// A new text, font or icon changes the widths measured in the header's layoutFor(), so its parts
// are placed again at the unchanged size.
void MediaPlayerItem::layoutHeader()
{
    m_header->layoutFor(m_header->size());
}

void MediaPlayerItem::setTally(bool programTallied, bool previewTallied)
{
    m_header->indicator()->setTally(programTallied, previewTallied);
}

void MediaPlayerItem::setMediaPlayer(int mediaPlayer)
{
    m_header->indicator()->setMediaPlayer(mediaPlayer);
}

void MediaPlayerItem::setName(QString name)
{
    m_header->nameItem()->setText(name);
    layoutHeader();
}

void MediaPlayerItem::setNameFont(QFont font)
{
    m_header->nameItem()->setFont(font);
    layoutHeader();
}

void MediaPlayerItem::setDescription(QString description)
{
    m_header->descriptionItem()->setText(description);
    layoutHeader();
}

void MediaPlayerItem::setIcon(SwitcherPixmap icon)
{
    m_header->iconItem()->setPixmap(icon);
    layoutHeader();
}

void MediaPlayerItem::setDragInfo(MediaDragInfo dropInfo)
{
    m_preview->setDragInfo(dropInfo);
}

void MediaPlayerItem::beginSetPreview()
{
    m_preview->beginSetImage();
}

void MediaPlayerItem::setPreview(QImage preview)
{
    m_preview->setImage(preview);
}

// The header uses x between its parts, the item y between header and preview; both copies are set
// before anything is laid out. The item's own size stays as it is until the view's relayout() asks
// sizeFor() again.
void MediaPlayerItem::setSpacing(QPointF spacing)
{
    m_spacing = spacing;
    m_header->setSpacing(spacing);
    layoutHeader();
    layoutFor(size());
}

// ---------------------------------------------------------------- view

MediaPlayerView::MediaPlayerView(QWidget* parent)
    : QGraphicsView(parent), m_scene(new QGraphicsScene(this)), m_title(new GraphicsTextItem)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_title->setFont(programFont(5, 2));
    m_title->setColor(UiColours::labelText);
    m_title->setText(tr("Media Players"));
    m_scene->setBackgroundBrush(UiColours::listBackground);
    m_scene->addItem(m_title);
    setScene(m_scene);
}

MediaPlayerView::~MediaPlayerView()
{
    // The models have no parent, so the view deletes them. Items and dividers go with the scene.
    qDeleteAll(m_models);
}

void MediaPlayerView::setSwitcher(IQMXSwitcher* switcher)
{
    // The models go before the items they signal. Deleting an item also takes it out of the scene,
    // and each list is cleared because qDeleteAll() leaves its pointers behind.
    qDeleteAll(m_models);
    m_models.clear();
    qDeleteAll(m_items);
    m_items.clear();
    qDeleteAll(m_dividers);
    m_dividers.clear();
    if (!switcher) {
        relayout();
        return;
    }
    QList<COMPtr<IQMXSwitcherMediaPlayer>> players;
    if (!listMediaPlayers(switcher, players))
        return;
    const int count = players.size();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            auto* divider = new MediaDivide;
            m_dividers.append(divider);
            m_scene->addItem(divider);
        }
        auto* item = new MediaPlayerItem;
        m_items.append(item);
        m_scene->addItem(item);
        auto* model = new MediaPlayerModel;
        m_models.append(model);
        // All connections are made before setMediaPlayer(), so that what the model emits while
        // attaching reaches the item; the model keeps no values to ask for later.
        connect(item, &MediaPlayerItem::drop, model, &MediaPlayerModel::drop);
        connect(model, &MediaPlayerModel::mediaPlayerChanged, item, &MediaPlayerItem::setMediaPlayer);
        // The model has its own two-flag tallyChanged besides the inherited one with a player
        // index; this is the one whose arguments fit setTally().
        connect(model, qOverload<bool, bool>(&MediaPlayerModel::tallyChanged), item, &MediaPlayerItem::setTally);
        connect(model, &MediaPlayerModel::nameChanged, item, &MediaPlayerItem::setName);
        connect(model, &MediaPlayerModel::descriptionChanged, item, &MediaPlayerItem::setDescription);
        connect(model, &MediaPlayerModel::iconChanged, item, &MediaPlayerItem::setIcon);
        connect(model, &MediaPlayerModel::dragInfoChanged, item, &MediaPlayerItem::setDragInfo);
        connect(model, &MediaPlayerModel::previewChanged, item, &MediaPlayerItem::setPreview);
        connect(model, &MediaPlayerModel::spacingChanged, item, &MediaPlayerItem::setSpacing);
        connect(model, &MediaPlayerModel::nameFontSizeChanged, item, &MediaPlayerItem::setNameFont);
        model->setMediaPlayer(switcher, players.at(i).get(), i, count);
    }
    relayout();
}

QSizeF MediaPlayerView::itemSize(const QSizeF& view, qreal* leftover) const
{
    const int n = m_items.size();
    if (n == 0) {
        if (leftover)
            *leftover = 0;
        return QSizeF(0, 0);
    }
    const QRectF t = m_title->tightBoundingRect();
    // Height the items cannot use: the title's rise above its baseline, three margins of 15 (above
    // the title, below it, at the bottom) and 26 per divider (12 + 2 + 12). It must match the
    // steps in relayout(). With t.y() = -10 and two players it is 45 + 10 + 26 = 81, so a view 600
    // high offers each item 259.5.
    const qreal fixed = 45 - t.y() + 26 * (n - 1);
    const QSizeF size = m_items.first()->sizeFor(QSizeF(view.width() - 30, (view.height() - fixed) / n));
    // Height is left over when the width is what limits the 16:9 preview.
    if (leftover)
        *leftover = view.height() - fixed - n * size.height();
    return size;
}

qreal MediaPlayerView::preferredWidth(QSizeF available) const
{
    if (m_items.isEmpty())
        return 0;
    return itemSize(available, nullptr).width() + 30;
}

void MediaPlayerView::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    relayout();
}

void MediaPlayerView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    relayout();
}

void MediaPlayerView::relayout()
{
    m_scene->setSceneRect(viewport()->rect());
    // The title shows also without players.
    const QRectF t = m_title->tightBoundingRect();
    // t.y() is the top of the letters relative to the item's position, so subtracting it puts that
    // top at 15.
    m_title->setPos(15, 15 - t.y());
    if (m_items.isEmpty())
        return;
    qreal leftover = 0;
    const QSizeF size = itemSize(viewport()->size(), &leftover);
    // The spare height is split into equal gaps: one above the first item, one below the last and
    // two around each divider. Three players have two dividers, so 60 left over gives six gaps of
    // 10.
    const qreal gap = leftover / (2 * m_dividers.size() + 2);
    qreal y = gap + 15 + (15 - t.y());
    for (int i = 0; i < m_items.size(); ++i) {
        m_items.at(i)->setGeometry(QRectF(15, y, size.width(), size.height()));
        y += size.height();
        if (i < m_dividers.size()) {
            y += gap + 12;
            m_dividers.at(i)->setGeometry(QRectF(15, y, size.width(), 2));
            y += 2 + gap + 12;
        }
    }
}

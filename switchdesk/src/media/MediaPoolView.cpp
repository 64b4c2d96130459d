// The media pool panel: a grid of slot items that follows the panel's width,
// fed the pool model's per-slot signals and sending drops and deletes back.
#include "MediaPoolView.h"

#include "GraphicsItems.h"
#include "MediaPlayerModel.h"
#include "MediaPlayerView.h"
#include "MediaPoolItems.h"
#include "MediaPreview.h"
#include "UiColours.h"

#include <QGraphicsScene>
#include <QHash>
#include <QScrollBar>

// Turns the pool model's announcements into a scene of slot items. The constructor wires the model
// once; setSwitcher makes it announce the pool's shape, onSetup rebuilds the items, and the
// per-slot signals fill them in. A slot's place in its item list is its index in the model, and a
// player's place in m_indicators is its number. route captures the list's accessor, not its items,
// so one connection made before there are items still finds the right one after a rebuild; an
// index outside the list is dropped.
template <class Item, class Signal, class Setter>
void MediaPoolView::route(Signal signal, const QList<Item*>& (MediaPoolView::*list)() const, Setter setter)
{
    connect(&m_model, signal, this, [this, list, setter](int index, auto value) {
        const QList<Item*>& items = (this->*list)();
        if (index >= 0 && index < items.size())
            (items.at(index)->*setter)(value);
    });
}

MediaPoolView::MediaPoolView(QWidget* parent)
    : CustomGraphicsView(parent), m_scene(nullptr), m_topShadow(nullptr), m_bottomShadow(nullptr)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFrameStyle(0);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(UiColours::viewBackground));
    setPalette(pal);

    m_topShadow = new ShadowOverlay(ShadowOverlay::Top, this);
    m_bottomShadow = new ShadowOverlay(ShadowOverlay::Bottom, this);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* bar = new CustomScrollBar(Qt::Vertical, this);
    connect(bar, &QScrollBar::valueChanged, this, &MediaPoolView::updateShadows);

    m_scene = new QGraphicsScene(this);
    setScene(m_scene);

    m_model.setPopupOwner(this);
    connect(&m_model, &MediaPoolModel::setup, this, &MediaPoolView::onSetup);
    route(&MediaPoolModel::stillNameChanged, &MediaPoolView::stillItems, &MediaPoolItem::setName);
    route(&MediaPoolModel::clipNameChanged, &MediaPoolView::clipItems, &MediaPoolItem::setName);
    route(&MediaPoolModel::audioNameChanged, &MediaPoolView::audioItems, &MediaPoolItem::setName);
    route(&MediaPoolModel::stillValidChanged, &MediaPoolView::stillItems, &MediaPoolStill::setValid);
    route(&MediaPoolModel::clipValidChanged, &MediaPoolView::clipItems, &MediaPoolClip::setValid);
    route(&MediaPoolModel::audioValidChanged, &MediaPoolView::audioItems, &MediaPoolItem::setValid);
    route(&MediaPoolModel::stillPreviewChanged, &MediaPoolView::stillItems, &MediaPoolItem::setPreview);
    route(&MediaPoolModel::clipPreviewChanged, &MediaPoolView::clipItems, &MediaPoolItem::setPreview);
    route(&MediaPoolModel::audioPreviewChanged, &MediaPoolView::audioItems, &MediaPoolItem::setPreview);
    route(&MediaPoolModel::stillProgressChanged, &MediaPoolView::stillItems, &MediaPoolItem::setProgress);
    route(&MediaPoolModel::clipProgressChanged, &MediaPoolView::clipItems, &MediaPoolItem::setProgress);
    route(&MediaPoolModel::audioProgressChanged, &MediaPoolView::audioItems, &MediaPoolItem::setProgress);
    route(&MediaPoolModel::stillDeleteChanged, &MediaPoolView::stillItems, &MediaPoolItem::setDeleteEnabled);
    route(&MediaPoolModel::clipDeleteChanged, &MediaPoolView::clipItems, &MediaPoolItem::setDeleteEnabled);
    route(&MediaPoolModel::audioDeleteChanged, &MediaPoolView::audioItems, &MediaPoolItem::setDeleteEnabled);
    route(&MediaPoolModel::clipFramesChanged, &MediaPoolView::clipItems, &MediaPoolClip::setFramesText);
    connect(&m_model, &MediaPoolModel::sourceChanged, this, &MediaPoolView::onSourceChanged);
    connect(&m_model, &MediaPoolModel::tallyChanged, this, &MediaPoolView::onTallyChanged);
    doLayout();
}

MediaPoolView::~MediaPoolView()
{
    // Indicators not yet put on a slot have no parent and are not in the scene, so nothing else
    // would delete them.
    deleteLooseIndicators();
    // The items go with the scene; the model then goes without a word.
    m_model.blockSignals(true);
}

void MediaPoolView::setSwitcher(COMPtr<IQMXSwitcher> switcher)
{
    // Stored before the model is told, because the model's setup signal leads to onSetup, which
    // lists the media players from m_switcher.
    if (switcher != m_switcher)
        m_switcher = switcher;
    m_model.setSwitcher(m_switcher);
}

QList<MediaStatusIndicator*> MediaPoolView::indicators() const
{
    QList<MediaStatusIndicator*> list;
    for (const QPointer<MediaStatusIndicator>& indicator : m_indicators)
        list.append(indicator.data());
    return list;
}

// Deletes the indicators on slots too, not just the parentless ones. A QPointer whose indicator
// already went with its slot reads null, and deleting null does nothing.
void MediaPoolView::deleteLooseIndicators()
{
    for (const QPointer<MediaStatusIndicator>& indicator : qAsConst(m_indicators))
        delete indicator.data();
    m_indicators.clear();
}

void MediaPoolView::onSetup(int stillCount, int clipCount, int mediaPlayerCount)
{
    // Deletes the slot items, the divider and the indicators sitting on slots. The lists then hold
    // dangling pointers, so they are emptied before anything can read them.
    m_scene->clear();
    m_clipItems.clear();
    m_audioItems.clear();
    m_clipPairs.clear();
    m_stillItems.clear();
    m_divider = nullptr;
    deleteLooseIndicators();

    for (int i = 0; i < clipCount; ++i) {
        auto* clip = new MediaPoolClip(i);
        connect(clip, &MediaPoolItem::urlsDropped, &m_model, &MediaPoolModel::clipUrlsDropped);
        connect(clip, &MediaPoolItem::deletePressed, &m_model, &MediaPoolModel::deleteClipPressed);
        m_scene->addItem(clip);
        m_clipItems.append(clip);
        auto* audio = new MediaPoolAudio(i);
        connect(audio, &MediaPoolItem::urlsDropped, &m_model, &MediaPoolModel::audioUrlsDropped);
        connect(audio, &MediaPoolItem::deletePressed, &m_model, &MediaPoolModel::deleteClipAudioPressed);
        m_scene->addItem(audio);
        m_audioItems.append(audio);
        // Interleaved for the layout: clip 0, audio 0, clip 1, audio 1, so clip i is at 2i and its
        // audio at 2i + 1.
        m_clipPairs.append(clip);
        m_clipPairs.append(audio);
    }
    if (clipCount > 0 && stillCount > 0) {
        m_divider = new MediaDivide;
        m_scene->addItem(m_divider);
    }
    for (int i = 0; i < stillCount; ++i) {
        auto* still = new MediaPoolStill(i);
        connect(still, &MediaPoolItem::urlsDropped, &m_model, &MediaPoolModel::stillUrlsDropped);
        connect(still, &MediaPoolItem::deletePressed, &m_model, &MediaPoolModel::deleteStillPressed);
        m_scene->addItem(still);
        m_stillItems.append(still);
    }
    if (stillCount > 0)
        m_stillItems.first()->setTitle(tr("Stills"));

    if (mediaPlayerCount > 0) {
        QList<COMPtr<IQMXSwitcherMediaPlayer>> players;
        listMediaPlayers(m_switcher.get(), players);
        for (int i = 0; i < players.size(); ++i) {
            // Made without a parent or a scene, so it shows nowhere until onSourceChanged puts it
            // on a slot. Its list position is the index the source and tally handlers look up.
            auto* indicator = new MediaStatusIndicator(true);
            indicator->setMediaPlayer(i);
            m_indicators.append(indicator);
        }
    }
    doLayout();
}

void MediaPoolView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    doLayout();
}

// Places the items by hand from the viewport's size, so it has to run after a resize or a rebuild.
// y runs down through clips, divider and stills and then sets the scene's height.
void MediaPoolView::doLayout()
{
    const QRect viewportRect = viewport()->rect();
    const int wv = viewportRect.width();
    const int hv = viewportRect.height();
    const QPoint origin = viewport()->pos();
    if (m_stillItems.isEmpty() && m_clipPairs.isEmpty()) {
        m_scene->setSceneRect(viewportRect);
        return;
    }
    const int count = qMax(m_stillItems.size(), m_clipPairs.size());
    const QGraphicsWidget* reference = m_clipPairs.isEmpty() ? static_cast<QGraphicsWidget*>(m_stillItems.first())
                                                             : static_cast<QGraphicsWidget*>(m_clipPairs.first());
    const int itemW = int(reference->preferredWidth());
    const int itemH = int(reference->preferredHeight());
    // A column needs its item plus 15 pixels, with 15 more at the edge. For a width of 1000 and
    // items 160 wide, 985 / 175 gives 5 columns, and the 200 pixels left are shared by 6 gaps, 33
    // each. With few items, the cap of 100 keeps them from drifting apart.
    const int columns = qMin((wv - 15) / (itemW + 15), count);
    const int spacing = qMin((wv - columns * itemW) / (columns + 1), 100);
    int y = 11;

    const auto layoutList = [&](const auto& items, int c, int gap) {
        int x = spacing;
        int k = 0;
        for (QGraphicsWidget* item : items) {
            // Wrapping comes before an item is placed, so a list that exactly fills its last row
            // adds no empty row.
            if (k >= c) {
                y += itemH + gap;
                x = spacing;
                k = 0;
            }
            item->setPos(x, y);
            x += itemW + spacing;
            ++k;
        }
        y += itemH;
    };

    // Rounding down to an even count keeps a pair on one row: with 5 columns, 5 / 2 * 2 gives 4
    // and the fifth stays empty beside the clips.
    if (!m_clipPairs.isEmpty()) {
        // A clip always sits on the left of its audio.
        layoutList(m_clipPairs, columns / 2 * 2, 11);
        if (m_divider) {
            m_divider->setGeometry(QRectF(spacing, y + 11, wv - 2 * spacing, 2));
            // Moves on by 24: 11 above the divider, its height of 2, and 11 below.
            y = int(y + 11 + 11 + m_divider->preferredHeight());
        }
    }
    // The negative gap overlaps the still rows: each starts 9 pixels above the bottom of the one
    // before.
    layoutList(m_stillItems, columns, -9);
    y += 11;
    m_scene->setSceneRect(QRectF(origin.x(), origin.y(), wv, qMax(y, hv)));
    m_topShadow->setGeometry(QRect(QPoint(0, 0), QPoint(wv - 1, 44)));
    m_bottomShadow->setGeometry(QRect(QPoint(0, hv - 45), QPoint(wv - 1, hv - 1)));
    updateShadows();
}

// Each shadow deepens by 0.01 for each pixel hidden beyond its edge, so 50 pixels scrolled gives
// 0.5 at the top. doLayout calls this after setting the scene rectangle, which can change the
// bar's maximum without moving its value.
void MediaPoolView::updateShadows()
{
    const QScrollBar* bar = verticalScrollBar();
    m_topShadow->setDepth(bar->value() * 0.01);
    m_bottomShadow->setDepth((bar->maximum() - bar->value()) * 0.01);
}

void MediaPoolView::onSourceChanged(int mediaPlayerIndex, QMXSwitcherMediaPlayerSourceType sourceType,
                                    int sourceIndex)
{
    if (sourceIndex < 0)
        return;
    MediaPoolItem* target = nullptr;
    if (sourceType == qmxMediaPlayerSourceTypeStill) {
        if (sourceIndex < m_stillItems.size())
            target = m_stillItems.at(sourceIndex);
    } else if (sourceIndex < m_clipItems.size()) {
        target = m_clipItems.at(sourceIndex);
    }
    if (!target || mediaPlayerIndex < 0 || mediaPlayerIndex >= m_indicators.size())
        return;
    MediaStatusIndicator* indicator = m_indicators.at(mediaPlayerIndex);
    if (!indicator)
        return;
    // The slot now owns the indicator, which moves with it and is deleted with it.
    indicator->setParentItem(target);
    // Several players on one slot line up by player number.
    QHash<QGraphicsItem*, QPointF> next;
    // The other players are placed again too, so the slot this one left closes its gap.
    for (const QPointer<MediaStatusIndicator>& each : qAsConst(m_indicators)) {
        if (!each || !each->parentItem())
            continue;
        QPointF& at = next[each->parentItem()];
        // A new hash entry is the null point, which marks a slot's first indicator and starts it
        // at (7, 18). If that one is 20 wide, the next goes to x = 7 + 20 + 2 = 29.
        if (at.isNull())
            at = QPointF(7, 18);
        each->setPos(at);
        at.rx() += each->preferredWidth() + 2;
    }
}

void MediaPoolView::onTallyChanged(int mediaPlayerIndex, bool programTallied, bool previewTallied)
{
    if (mediaPlayerIndex < 0 || mediaPlayerIndex >= m_indicators.size())
        return;
    if (MediaStatusIndicator* indicator = m_indicators.at(mediaPlayerIndex))
        indicator->setTally(programTallied, previewTallied);
}

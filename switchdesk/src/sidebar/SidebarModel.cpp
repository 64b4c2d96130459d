// The sidebar's entries: each palette's header with its block buttons, the
// body that builds the palette widget on first open, the palette items, and
// the model that lists them in order.
#include "SidebarModel.h"

#include "Artwork.h"
#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "SidebarWidgets.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include "heldpress/HeldPress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsLinearLayout>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>

// Drives the foldable sidebar entries from what a switcher offers. createItems walks the
// switcher's inputs and mix effect blocks, makes the items, and emits each header and palette for
// a listener to place. A header press only emits visibilityToggled; showing or hiding the palette
// is left to the listener. The palette's visibleChanged then comes back to its item, which builds
// the widget if there is none, sets the header's fold state and refreshes the block buttons. The
// list of active blocks flows down from the model to the items, where its first entry picks the
// block model on show.
QFont sidebarHeaderFont()
{
    static const QFont font = makeScaledFont(QStringLiteral("QMX Open Sans Semibold"), 14, 63, false);
    return font;
}

SidebarItem::SidebarItem(QGraphicsItem* parent) : QGraphicsWidget(parent) {}

// ---------------------------------------------------------------- header

SidebarHeader::SidebarHeader(const QString& title, QGraphicsItem* parent) : SidebarItem(parent), m_title(title)
{
    initWidgetArtwork();
    setPreferredSize(304, 42);
    setContentsMargins(18, 0, 18, 12);
    resize(304, 42);
    m_held = new HeldPressWatch(this, [this] { ungrabItem(this); });
}

void SidebarHeader::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    // The 4 pixels between the two heights are made up for in paint(), so change both together.
    // adjustSize() resizes the header, and resizeEvent() then places the buttons again.
    setPreferredHeight(collapsed ? 42 : 38);
    adjustSize();
    m_collapsed = collapsed;
    update();
}

void SidebarHeader::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    p->setFont(sidebarHeaderFont());
    p->setPen(UiColours::headerText);
    // The title keeps its place when the header folds. Folded, 42 less the bottom margin of 12
    // puts the text's lower edge at 30; open, 38 less 12 gives 26, and the 4 added below bring it
    // back to 30.
    QRectF text = contentsRect();
    if (!m_collapsed)
        text.setHeight(text.height() + 4);
    p->drawText(text, Qt::AlignLeft | Qt::AlignBottom, m_title);
    if (m_collapsed) {
        // QRect's right and bottom are inclusive: at 304 by 42 they are 303 and 41, so the line
        // runs from x 2 to 301 at y 39. The wider stroke goes first and stays visible as a rim
        // around the thinner one.
        const QRect r = rect().toRect();
        const QLine line(r.left() + 2, r.bottom() - 2, r.right() - 2, r.bottom() - 2);
        p.setPen(QPen(UiColours::headerBackground, 4, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        p.drawAlignedLines({line});
        p.setPen(QPen(UiColours::frameDark, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        p.drawAlignedLines({line});
    }
}

// The watch starts for every mouse button, since accepting the press makes this header the scene's
// mouse grabber whichever button it was. Only the left one emits pressed().
void SidebarHeader::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_held->start(event->widget());
    if (event->button() == Qt::LeftButton)
        Q_EMIT pressed();
    event->accept();
}

void SidebarHeader::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_held->stop();
    event->accept();
}

void SidebarHeader::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    SidebarItem::resizeEvent(event);
    layoutButtons();
}

// Rebuilds the row from nothing when the count changes. A count below 2 leaves no buttons, as
// there is nothing to choose between, and meBlockButtonCount() is then 0 rather than 1.
void SidebarHeader::setMeBlockCount(int count)
{
    if (count == m_buttons.size())
        return;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    if (count >= 2) {
        for (int i = 0; i < count; ++i) {
            auto* b = new SwitcherGraphicsButton(this);
            b->setText(QStringLiteral("M/E %1").arg(i + 1));
            b->setTextColours(UiColours::labelText, UiColours::accentOrange, UiColours::controlGrey);
            b->setCheckable(true);
            b->setExclusive(true);
            // The two ends get their own artwork and the buttons between keep the default. With a
            // count of 2 there is just a left and a right end.
            if (i == 0) {
                b->setPixmap(SwitcherPixmap(QStringLiteral(":/Sidebar_Switcher_Button_Left.png")));
                b->setPressedPixmap(SwitcherPixmap(QStringLiteral(":/Sidebar_Switcher_Button_Left_push.png")));
                b->setCheckedPixmap(SwitcherPixmap(QStringLiteral(":/Sidebar_Switcher_Button_Left_Active.png")));
            } else if (i == count - 1) {
                b->setPixmap(SwitcherPixmap(QStringLiteral(":/Sidebar_Switcher_Button_Right.png")));
                b->setPressedPixmap(SwitcherPixmap(QStringLiteral(":/Sidebar_Switcher_Button_Right_Push.png")));
                b->setCheckedPixmap(SwitcherPixmap(QStringLiteral(":/Sidebar_Switcher_Button_Right_Active.png")));
            }
            // The index is looked up at the time of the click, so it is the button's place in
            // m_buttons and matches the block index setMeBlockLit() takes.
            connect(b, &SwitcherGraphicsButton::clicked, this, [this, b] { Q_EMIT meBlockPressed(m_buttons.indexOf(b)); });
            m_buttons.append(b);
        }
    }
    // New buttons have no position yet and the header's size has not changed, so no resize event
    // would place them.
    layoutButtons();
    setMeBlockLit(0);
}

// Works from right to left, starting at the header's outer edge and not at the content margin. If
// two buttons were 50 wide in a 304 wide header, the last would sit at x 254 and the first at 204.
void SidebarHeader::layoutButtons()
{
    int x = int(rect().right());
    const int y = int(contentsRect().top() + 6);
    for (int i = m_buttons.size() - 1; i >= 0; --i) {
        SwitcherGraphicsButton* b = m_buttons[i];
        b->adjustSize();
        x = int(x - b->size().width());
        b->setPos(x, y);
    }
}

void SidebarHeader::setMeBlockLit(int block)
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == block);
}

void SidebarHeader::setMeBlockVisible(bool visible)
{
    for (SwitcherGraphicsButton* b : qAsConst(m_buttons))
        b->setVisible(visible);
}

// ---------------------------------------------------------------- palette body

CustomGraphicsProxyWidget::CustomGraphicsProxyWidget(QGraphicsItem* parent)
    : QGraphicsProxyWidget(parent), m_direct(qApp->devicePixelRatio() != 1.0)
{
}

// Direct rendering ignores the exposed area in option and draws the whole widget with its
// children. The choice was made from the application's pixel ratio at construction, so a later
// change of ratio does not alter it.
void CustomGraphicsProxyWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QWidget* w = this->widget();
    if (m_direct && w && w->isVisible()) {
        const QRectF r = rect();
        w->render(painter, r.topLeft().toPoint(), QRegion(r.toAlignedRect()),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return;
    }
    QGraphicsProxyWidget::paint(painter, option, widget);
}

SidebarPalette::SidebarPalette(QGraphicsItem* parent) : SidebarItem(parent)
{
    auto* layout = new QGraphicsLinearLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_proxy = new CustomGraphicsProxyWidget(this);
    layout->addItem(m_proxy);
}

void SidebarPalette::setWidget(QWidget* widget)
{
    // The proxy gives up the old widget without deleting it, so it is deleted here, after the new
    // one is in place. The QPointer covers an old widget that is destroyed during the swap, and
    // the comparison keeps a widget that is set again.
    QPointer<QWidget> old = m_proxy->widget();
    m_proxy->setWidget(widget);
    if (old && old != widget)
        delete old.data();
    if (auto* base = qobject_cast<SidebarWidgetBase*>(widget))
        base->setHostingPalette(this);
    if (QGraphicsLayout* l = layout())
        l->invalidate();
    adjustSize();
}

QWidget* SidebarPalette::widget() const { return m_proxy->widget(); }

// ---------------------------------------------------------------- palette items

SidebarModelItem::SidebarModelItem(const QString& title)
{
    m_header = new SidebarHeader(title);
    m_palette = new SidebarPalette;
    // Folded and hidden before the connections are made, so this first hide does not run
    // onPaletteVisibilityChanged() during construction.
    m_header->setCollapsed(true);
    m_palette->hide();
    connect(m_header, &SidebarHeader::pressed, this, &SidebarModelItem::onHeaderPressed);
    connect(m_header, &SidebarHeader::meBlockPressed, this, &SidebarModelItem::onHeaderMeIndexPressed);
    connect(m_palette, &QGraphicsObject::visibleChanged, this, &SidebarModelItem::onPaletteVisibilityChanged);
}

// Header and palette are made without a parent and belong to this item. The pointers are not
// guarded, so whoever places them in a scene must not delete them.
SidebarModelItem::~SidebarModelItem()
{
    delete m_palette;
    delete m_header;
}

void SidebarModelItem::onHeaderPressed() { Q_EMIT visibilityToggled(m_palette); }

// The widget is built once and kept while the palette is folded. When createWidget() returns null
// the palette opens empty, and the factory is asked again at the next opening.
void SidebarModelItem::onPaletteVisibilityChanged()
{
    if (m_palette->isVisible() && !m_palette->widget()) {
        if (QWidget* w = createWidget()) {
            w->setFocusPolicy(Qt::ClickFocus);
            m_palette->setWidget(w);
        }
    }
    m_header->setCollapsed(!m_palette->isVisible());
    refreshMeBlockButtons();
}

// A block chosen by hand holds until the next refreshMeBlockButtons(), which goes back to the
// first active block.
void SidebarModelItem::onHeaderMeIndexPressed(int index)
{
    if (auto* w = qobject_cast<SidebarWidgetSwitchingModel*>(m_palette->widget())) {
        w->setCurrentModel(index);
        m_header->setMeBlockLit(index);
    }
}

// Refreshes even when the list is unchanged, unlike SidebarModel::setActiveMEBlocks(), which stops
// there.
void SidebarModelItem::setActiveMEBlocks(const QList<int>& blocks)
{
    if (blocks != m_active)
        m_active = blocks;
    refreshMeBlockButtons();
}

// Brings buttons, shown model and lit button in line with m_active. For a widget with 4 models and
// active blocks 1 and 3 there are four buttons, the second is lit and model 1 is shown. With block
// 1 alone the model is still chosen but the row is hidden. An empty list leaves the current model
// as it is.
void SidebarModelItem::refreshMeBlockButtons()
{
    auto* w = qobject_cast<SidebarWidgetSwitchingModel*>(m_palette->widget());
    if (w) {
        m_header->setMeBlockCount(w->modelCount());
        if (!m_active.isEmpty()) {
            const int first = m_active.first();
            w->setCurrentModel(first);
            m_header->setMeBlockLit(first);
        }
    }
    m_header->setMeBlockVisible(!m_header->isCollapsed() && m_header->meBlockButtonCount() > 1 && m_active.size() > 1);
}

namespace {
// The text is the lookup key, so a changed title needs its translation changed too. Placeholders
// are filled after the lookup, and one translation then serves every number.
QString sidebarTitle(const char* text) { return QCoreApplication::translate("sidebar", text); }
} // namespace

SidebarModelItemColourGenerators::SidebarModelItemColourGenerators(IQMXSwitcher* switcher)
    : SidebarModelItem(sidebarTitle("Color Generators")), m_switcher(switcher)
{
}

SidebarModelItemMediaPlayers::SidebarModelItemMediaPlayers(IQMXSwitcher* switcher)
    : SidebarModelItem(sidebarTitle("Media Players")), m_switcher(switcher)
{
}

SidebarModelItemSuperSource::SidebarModelItemSuperSource(IQMXSwitcher* switcher, IQMXSwitcherInputSuperSource* superSource)
    : SidebarModelItem(sidebarTitle("SuperSource")), m_switcher(switcher), m_superSource(superSource)
{
}

// keyIndex counts from 0 and the title from 1: index 0 reads "Upstream Key 1".
SidebarModelItemUpstreamKey::SidebarModelItemUpstreamKey(IQMXSwitcher* switcher,
                                                         const QList<COMPtr<IQMXSwitcherKey>>& keys, int keyIndex)
    : SidebarModelItem(sidebarTitle("Upstream Key %1").arg(keyIndex + 1)),
      m_switcher(switcher),
      m_keyIndex(keyIndex),
      m_keys(keys)
{
}

SidebarModelItemTransitions::SidebarModelItemTransitions(IQMXSwitcher* switcher)
    : SidebarModelItem(sidebarTitle("Transitions")), m_switcher(switcher)
{
}

SidebarModelItemDownstreamKey::SidebarModelItemDownstreamKey(IQMXSwitcher* switcher)
    : SidebarModelItem(sidebarTitle("Downstream Keys")), m_switcher(switcher)
{
}

SidebarModelItemFadeToBlack::SidebarModelItemFadeToBlack(IQMXSwitcher* switcher)
    : SidebarModelItem(sidebarTitle("Fade to Black")), m_switcher(switcher)
{
}

// The factories live in SidebarFactories.cpp, one per palette.

// ---------------------------------------------------------------- model

SidebarModel::SidebarModel(IQMXSwitcher* switcher, QObject* parent) : QObject(parent), m_switcher(switcher) {}

// The signal goes out while the items still exist, so listeners can drop their headers and
// palettes before these are deleted.
SidebarModel::~SidebarModel()
{
    Q_EMIT itemsCleared();
    qDeleteAll(m_items);
    m_items.clear();
}

// The order of the appends is the order of the sidebar. Without a switcher, or when an iterator
// cannot be had, the entries that depend on it are left out and the fixed ones are still made.
void SidebarModel::createItems()
{
    IQMXSwitcher* sw = m_switcher.get();
    m_items.append(new SidebarModelItemColourGenerators(sw));
    m_items.append(new SidebarModelItemMediaPlayers(sw));

    COMPtr<IQMXSwitcherInputIterator> inputs;
    if (sw && sw->CreateIterator(IID_IQMXSwitcherInputIterator, inputs.releaseAndGetVoidAddressOf()) >= 0 && inputs) {
        COMPtr<IQMXSwitcherInput> input;
        // Iteration goes on only for S_OK. The end of a list may be reported by S_FALSE, which is
        // also a success code, so a test for >= 0 would not do here.
        while (inputs->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
            COMPtr<IQMXSwitcherInputSuperSource> ss = input.query<IQMXSwitcherInputSuperSource>();
            if (ss)
                m_items.append(new SidebarModelItemSuperSource(sw, ss.get()));
        }
    }

    // Keys gathered by their position in each block: one item per position,
    // holding that key of every block.
    QList<QList<COMPtr<IQMXSwitcherKey>>> byPosition;
    // Set once the block iterator is there and cleared if any block fails to give its keys. One
    // failure drops all upstream key items, including those already gathered from earlier blocks.
    bool keysOk = false;
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (sw && sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) >= 0 &&
        blocks) {
        keysOk = true;
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        while (keysOk && blocks->Next(block.releaseAndGetAddressOf()) == S_OK && block) {
            COMPtr<IQMXSwitcherKeyIterator> keys;
            if (block->CreateIterator(IID_IQMXSwitcherKeyIterator, keys.releaseAndGetVoidAddressOf()) < 0 || !keys) {
                keysOk = false;
                break;
            }
            int position = 0;
            COMPtr<IQMXSwitcherKey> key;
            while (keys->Next(key.releaseAndGetAddressOf()) == S_OK && key) {
                // The first block to reach a position opens its list. Two blocks of 4 keys each
                // give 4 lists of 2 keys, in block order.
                if (byPosition.size() <= position)
                    byPosition.append(QList<COMPtr<IQMXSwitcherKey>>());
                byPosition[position].append(key);
                ++position;
            }
        }
    }
    if (keysOk)
        for (int i = 0; i < byPosition.size(); ++i)
            m_items.append(new SidebarModelItemUpstreamKey(sw, byPosition[i], i));

    m_items.append(new SidebarModelItemTransitions(sw));
    m_items.append(new SidebarModelItemDownstreamKey(sw));
    m_items.append(new SidebarModelItemFadeToBlack(sw));

    // Announced only after the whole list is built, so a listener that calls items() sees all of
    // them. Each header comes directly before its palette.
    for (SidebarModelItem* item : qAsConst(m_items)) {
        connect(item, &SidebarModelItem::visibilityToggled, this, &SidebarModel::visibilityToggled);
        Q_EMIT itemCreated(item->header());
        Q_EMIT itemCreated(item->palette());
    }
}

void SidebarModel::setActiveMEBlocks(const QList<int>& blocks)
{
    if (blocks == m_active)
        return;
    m_active = blocks;
    for (SidebarModelItem* item : qAsConst(m_items))
        item->setActiveMEBlocks(blocks);
}

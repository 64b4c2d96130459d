// The switcher page: each mix-effect block's controls, and the view that
// shows every block or only the selected one, depending on its height.
#include "SwitcherControlView.h"

#include "SidebarContainer.h"

#include "DownStreamKeyerView.h"
#include "GraphicsItems.h"
#include "InputBus.h"
#include "SwitcherControlWidgets.h"
#include "TBar.h"
#include "TransitionControlView.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>

namespace {
// Covers the whole widget with the page colour. The block and the page both set
// WA_NoSystemBackground, so Qt does not erase them first, and any part left unpainted here could
// show stale pixels.
void fill(QWidget* w)
{
    QPainter p(w);
    p.setPen(Qt::NoPen);
    p.setBrush(UiColours::viewBackground);
    p.drawRect(w->rect());
}
} // namespace

// ================================================================ block

SwitcherControlBlock::SwitcherControlBlock(int blockIndex, QWidget* parent)
    : QWidget(parent), m_blockIndex(blockIndex)
{
    setObjectName(QStringLiteral("SwitcherControlBlock"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Controls sit in the odd columns: bus rows 1, transition 3, T-bar 5, downstream keyers 7.
    // Columns 2, 4 and 6 are gaps, and 0 and 8 are outer margins whose stretch adaptToWidth sets.
    // Row 0 holds the tabs or the separator, row 1 the title, row 2 the controls, row 3 a strip at
    // least 26 pixels high and row 4 the lower slack.
    m_grid = new QGridLayout;
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);

    m_selector = new SwitcherControlBlockSelector(this);
    connect(m_selector, &SwitcherControlBlockSelector::indexPressed, this,
            &SwitcherControlBlock::selectorIndexPressed);
    // A column span of -1 runs to the grid's right edge, so the strip also covers the columns
    // filled further down.
    m_grid->addWidget(m_selector, 0, 0, 1, -1);

    m_title = new SwitcherControlLabel(
        QCoreApplication::translate("SwitcherControlBlock", "Mix Effects %1", "control block title").arg(blockIndex + 1),
        this, UiColours::textLight);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_title->setContentsMargins(22, 0, 0, 0);
    m_title->setFixedHeight(14);
    m_grid->addWidget(m_title, 1, 1, Qt::AlignLeft | Qt::AlignBottom);

    // Block 0 lies in the page's bottom row, so its separator divides it from the block above. In
    // other blocks m_separator stays null and has to be tested before use.
    if (blockIndex == 0) {
        m_separator = new HLineWidget(QList<QColor>{UiColours::black, UiColours::frameDark}, this);
        m_separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* box = new QHBoxLayout;
        box->setAlignment(Qt::AlignVCenter);
        box->setContentsMargins(12, 0, 12, 19);
        box->addWidget(m_separator);
        // Shares row 0 with the selector. The separator is made later and so is stacked above it,
        // and siblingVisibleCountChange lets only one of the two show its content at a time.
        m_grid->addLayout(box, 0, 1, 1, 7);
    }
    m_grid->setColumnMinimumWidth(3, 138);

    m_busRows = new BusSelectionView(blockIndex, this);
    m_transition = new TransitionControlView(blockIndex, this);
    m_transition->setFixedWidth(280);
    m_tbar = new TBarView(blockIndex, this);
    m_tbar->setMinimumWidth(134);
    m_tbar->setMaximumWidth(240);
    m_dsk = new DownStreamKeyerView(blockIndex, this);
    m_dsk->setFixedWidth(138);
    // The T-bar and the bus rows do not know each other; the block passes on the change of the
    // bar's position.
    connect(m_tbar, &TBarView::transitionPositionTopChanged, m_busRows, &BusSelectionView::onTransitionPositionTopChanged);

    m_grid->addItem(new QSpacerItem(5, 10, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 1, 0);
    m_grid->addWidget(m_busRows, 2, 1);
    m_grid->addWidget(m_transition, 2, 3);
    m_grid->addWidget(m_tbar, 2, 5);
    m_grid->addWidget(m_dsk, 2, 7);
    m_grid->addItem(new QSpacerItem(5, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 4, 0);
    m_grid->addItem(new QSpacerItem(80, 0, QSizePolicy::Maximum, QSizePolicy::MinimumExpanding), 2, 2);
    m_grid->addItem(new QSpacerItem(40, 0, QSizePolicy::Maximum, QSizePolicy::MinimumExpanding), 2, 4);
    m_grid->addItem(new QSpacerItem(80, 0, QSizePolicy::Maximum, QSizePolicy::MinimumExpanding), 2, 6);

    m_grid->setRowStretch(0, 0);
    m_grid->setRowStretch(1, 20);
    m_grid->setRowStretch(4, 20);
    m_grid->setRowStretch(2, 70);
    m_grid->setRowMinimumHeight(2, 400);
    m_grid->setRowStretch(3, 0);
    m_grid->setRowMinimumHeight(3, 26);
    m_grid->setColumnMinimumWidth(1, 500);
    m_grid->setColumnStretch(1, 50);
    m_grid->setColumnStretch(3, 0);
    m_grid->setColumnStretch(5, 20);
    m_grid->setColumnStretch(7, 0);

    m_busRows->setContentsMargins(9, 2, 30, 0);
    m_transition->setContentsMargins(0, 2, 0, 12);
    m_tbar->setBarContentsMargins(16, 26, 26, 2);
    m_dsk->setContentsMargins(0, 2, 10, 12);

    setLayout(m_grid);
    // The bus rows' width limits and the margin and gap stretches are set only in adaptToWidth, so
    // it runs once here, before any resize arrives.
    adaptToWidth();
}

// The parts are child widgets, which QWidget's destructor deletes after this body, so they still
// exist here and can let go of the switcher.
SwitcherControlBlock::~SwitcherControlBlock() { setSwitcher(nullptr); }

void SwitcherControlBlock::setSwitcher(IQMXSwitcher* switcher)
{
    m_busRows->setSwitcher(switcher);
    m_dsk->setSwitcher(switcher);
    m_transition->setSwitcher(switcher);
    m_tbar->setSwitcher(switcher);
}

// Chooses the layout from the width alone, so running it again at the same width changes nothing.
// At 1500 pixels the margins get stretch 1, the bus rows 740 to 828 pixels and the gaps stretch 1.
// At 1200 the margins get stretch 5 and the bus rows 480 to 548. Above 1840 the gaps stop
// stretching.
void SwitcherControlBlock::adaptToWidth()
{
    const int w = width();
    const bool wide = w >= 1430;
    m_grid->setColumnStretch(0, wide ? 1 : 5);
    m_grid->setColumnStretch(8, wide ? 1 : 5);
    m_busRows->setMinimumWidth(wide ? 740 : 480);
    m_busRows->setMaximumWidth(wide ? 828 : 548);
    const int gaps = w > 1840 ? 0 : 1;
    for (int c : {2, 4, 6})
        m_grid->setColumnStretch(c, gaps);
}

// The count is the number of other visible blocks, not counting the selected one. With others
// shown, the title and separator tell the blocks apart and the tabs go; alone, it is the reverse.
// Rows 0 and 2 then ask for 20 + 429 = 449 pixels, or 43 + 461 = 504 for a block shown alone.
void SwitcherControlBlock::siblingVisibleCountChange(int count)
{
    const bool others = count > 0;
    if (m_separator)
        m_separator->setVisible(others);
    m_title->setVisible(others);
    // Disabling the strip is also what hides its tabs, through its changeEvent.
    m_selector->setEnabled(!others);
    m_grid->setRowMinimumHeight(2, others ? 429 : 461);
    m_selector->setFixedHeight(others ? 20 : m_selector->sizeHint().height());
}

void SwitcherControlBlock::showAlone() { siblingVisibleCountChange(0); }

void SwitcherControlBlock::meBlockCountChange(int count)
{
    m_selector->setCount(count);
    update();
}

void SwitcherControlBlock::controlLockChange(bool locked) { m_transition->setCutLit(locked); }

// Reads the state back from the cut button's colour, so there is no second copy to keep in step.
// Without a cut button the answer is false.
bool SwitcherControlBlock::cutLit() const
{
    SwitcherControlButton* cut = m_transition->cutButton();
    return cut && cut->color() == SwitcherControlButton::Red;
}

void SwitcherControlBlock::selectorIndexChange(int index) { m_selector->setIndex(index); }

void SwitcherControlBlock::paintEvent(QPaintEvent*) { fill(this); }

void SwitcherControlBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    adaptToWidth();
}

void SwitcherControlBlock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    adaptToWidth();
}

// ================================================================ page

SwitcherControlView::SwitcherControlView(MediaLibController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("SwitcherControlView"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_outer = new QGridLayout(this);
    m_outer->setSpacing(0);
    m_outer->setContentsMargins(0, 0, 0, 0);
    // The page may be made shorter than all its blocks: that is what makes
    // it fall back to one block with tabs.
    m_outer->setSizeConstraint(QLayout::SetNoConstraint);
    m_sidebar = new SidebarContainer(controller, this);
    connect(this, &SwitcherControlView::visibleBlocksChanged, m_sidebar, &SidebarContainer::setActiveMEBlocks);
    m_inner = new QWidget(this);
    m_innerGrid = new QGridLayout(m_inner);
    m_innerGrid->setContentsMargins(0, 0, 0, 0);
    m_innerGrid->setSpacing(0);
    m_outer->addWidget(m_inner, 0, 0);
    m_outer->addWidget(m_sidebar, 0, 1);
    // The blocks take all the spare width; the sidebar column does not stretch.
    m_outer->setColumnStretch(0, 100);
    m_outer->setColumnStretch(1, 0);
}

// Runs while the child widgets still exist: the blocks are detached and deleted, and the sidebar
// is handed null.
SwitcherControlView::~SwitcherControlView() { setSwitcher(nullptr); }

// Rebuilds the page from nothing on each call: old blocks are detached and deleted, and one new
// block is made per mix-effect block reported. Null, or a failed iterator, leaves a page without
// blocks. The selection goes back to block 0.
void SwitcherControlView::setSwitcher(IQMXSwitcher* switcher)
{
    setEnabled(switcher != nullptr);
    // Painting is held back until the new blocks are in place, so no half-built page appears.
    setUpdatesEnabled(false);
    for (SwitcherControlBlock* b : qAsConst(m_blocks)) {
        b->hide();
        b->setSwitcher(nullptr);
        m_innerGrid->removeWidget(b);
        delete b;
    }
    m_blocks.clear();
    // The old reference is replaced only after the old blocks have let go of their switcher.
    m_switcher = COMPtr<IQMXSwitcher>(switcher);

    int n = 0;
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (switcher && switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) >= 0 &&
        blocks) {
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        // This pass only counts. It ends at the first result other than S_OK or at a null block,
        // and each block fetched replaces the one before.
        while (blocks->Next(block.releaseAndGetAddressOf()) == S_OK && block)
            ++n;
    }
    for (int i = 0; i < n; ++i) {
        auto* b = new SwitcherControlBlock(i, m_inner);
        // A tab press travels up through selectorIndexPressed to userChangedSelectorIndex and
        // comes back to every block as selectorIndexChanged, so all the strips mark the same tab,
        // those of hidden blocks too.
        connect(this, &SwitcherControlView::selectorIndexChanged, b, &SwitcherControlBlock::selectorIndexChange);
        connect(b, &SwitcherControlBlock::selectorIndexPressed, this, &SwitcherControlView::userChangedSelectorIndex);
        connect(b->busRows(), &BusSelectionView::shortcutShiftOffsetChanged, this,
                &SwitcherControlView::shortcutShiftOffsetChanged);
        m_innerGrid->addWidget(b, n - 1 - i, 0); // the highest block on top
        b->setSwitcher(switcher);
        b->meBlockCountChange(n);
        m_blocks.append(b);
        b->setVisible(i == 0);
    }
    m_selectedIndex = 0;
    // Replaces the provisional "block 0 only" from the loop with the choice that fits the page's
    // height.
    updateBlockVisibility();
    setUpdatesEnabled(true);
    m_sidebar->setSwitcher(switcher);
    // The list sent from updateBlockVisibility went out before the sidebar had the new switcher,
    // so it is sent once more.
    emitVisibleBlocks();
}

// Applies the height rule around the selected block. The limit itself counts as short: at 840
// pixels only the selected block shows, at 841 all do.
void SwitcherControlView::updateBlockVisibility()
{
    const bool tall = height() > kAllBlocksHeight;
    int others = 0;
    for (int j = 0; j < m_blocks.size(); ++j) {
        const bool visible = j == m_selectedIndex || tall;
        m_blocks[j]->setVisible(visible);
        if (visible && j != m_selectedIndex)
            ++others;
    }
    // A second pass, because the number of others is known only once the first has finished. With
    // two blocks on a tall page each is told 1; on a short page each is told 0.
    for (SwitcherControlBlock* b : qAsConst(m_blocks))
        b->siblingVisibleCountChange(others);
    emitVisibleBlocks();
}

// Lists the selected block first, then the rest in ascending order: with three blocks shown and
// block 1 selected, the result is 1, 0, 2. isVisibleTo asks whether a block would show if the page
// did, so the list is also right while the page itself is hidden.
QList<int> SwitcherControlView::visibleBlocks() const
{
    QList<int> list;
    for (int i = 0; i < m_blocks.size(); ++i)
        if (m_blocks[i]->isVisibleTo(const_cast<SwitcherControlView*>(this)) && i != m_selectedIndex)
            list.append(i);
    if (m_selectedIndex >= 0 && m_selectedIndex < m_blocks.size() &&
        m_blocks[m_selectedIndex]->isVisibleTo(const_cast<SwitcherControlView*>(this)))
        list.prepend(m_selectedIndex);
    return list;
}

void SwitcherControlView::emitVisibleBlocks()
{
    Q_EMIT visibleBlocksChanged(visibleBlocks());
    // The first visible block may have changed, so the stored lock state is applied again to move
    // the lit cut button along with it.
    controlLockChanged(m_controlLock);
}

// Shows this block alone whatever the page's height; the next resize or show applies the height
// rule again around the new selection. The index must be that of an existing block, or none stays
// visible.
void SwitcherControlView::userChangedSelectorIndex(int index)
{
    for (int i = 0; i < m_blocks.size(); ++i) {
        m_blocks[i]->setVisible(i == index);
        m_blocks[i]->showAlone();
    }
    m_selectedIndex = index;
    Q_EMIT selectorIndexChanged(index);
    emitVisibleBlocks();
}

// Stores the state for later visibility changes and lights only the first visible block. If both
// blocks show, block 0 is lit; once block 1 is shown alone, the light moves there.
void SwitcherControlView::controlLockChanged(bool locked)
{
    m_controlLock = locked;
    const int first = firstVisibleBlockIndex();
    for (int i = 0; i < m_blocks.size(); ++i)
        m_blocks[i]->controlLockChange(i == first && locked);
}

int SwitcherControlView::firstVisibleBlockIndex() const
{
    for (int i = 0; i < m_blocks.size(); ++i)
        if (m_blocks[i]->isVisibleTo(const_cast<SwitcherControlView*>(this)))
            return i;
    return -1;
}

// Steps only while exactly one of several blocks is shown, and wraps at both ends. With two
// blocks, +1 from block 1 gives 2 and so wraps to 0; -1 from block 0 gives -1 and so wraps to 1.
void SwitcherControlView::selectAdjacentBlock(int step)
{
    const int count = m_blocks.size();
    if (count < 2)
        return;
    int visible = 0, b = -1;
    for (int i = 0; i < count; ++i)
        if (m_blocks[i]->isVisibleTo(this)) {
            ++visible;
            // Holds the last visible index found, which is the only one once the count below
            // proves to be 1.
            b = i;
        }
    if (visible != 1)
        return;
    int next = b + step;
    if (next < 0)
        next = count - 1;
    else if (next >= count)
        next = 0;
    userChangedSelectorIndex(next);
}

// Hidden blocks get the key too, as does the release, so a block brought forward while the key is
// held has already been told.
void SwitcherControlView::onGlobalKeyPressed(int key)
{
    for (SwitcherControlBlock* b : qAsConst(m_blocks))
        b->busRows()->onGlobalKeyPressed(key);
}

void SwitcherControlView::onGlobalKeyReleased(int key)
{
    for (SwitcherControlBlock* b : qAsConst(m_blocks))
        b->busRows()->onGlobalKeyReleased(key);
}

// Takes the largest block, not the sum, and counts hidden blocks as well. The sidebar adds its
// width but only competes on height: blocks of 900 x 500 beside a sidebar of 300 x 600 give 1200 x
// 600.
QSize SwitcherControlView::minimumSizeHint() const
{
    int width = 0, height = 0;
    for (SwitcherControlBlock* b : m_blocks) {
        const QSize s = b->minimumSizeHint();
        width = qMax(width, s.width());
        height = qMax(height, s.height());
    }
    if (m_sidebar) {
        width += m_sidebar->minimumSizeHint().width();
        height = qMax(height, m_sidebar->minimumSizeHint().height());
    }
    return QSize(width, height);
}

void SwitcherControlView::paintEvent(QPaintEvent*) { fill(this); }

void SwitcherControlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize may cross the height limit and show or hide several blocks; they are repainted
    // together afterwards.
    setUpdatesEnabled(false);
    updateBlockVisibility();
    setUpdatesEnabled(true);
}

void SwitcherControlView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateBlockVisibility();
}

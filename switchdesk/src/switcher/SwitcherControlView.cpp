#include "SwitcherControlView.h"

#include "ProgramFont.h"
#include "UiColours.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace {
// A page taller than this shows every block.
constexpr int kTallPage = 840;

int countBlocks(IQMXSwitcher* switcher)
{
    if (!switcher)
        return 0;
    IQMXSwitcherMixEffectBlockIterator* it = nullptr;
    if (switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(&it)) < 0 || !it)
        return 0;
    int n = 0;
    IQMXSwitcherMixEffectBlock* block = nullptr;
    while (it->Next(&block) == S_OK && block) {
        block->Release();
        block = nullptr;
        ++n;
    }
    it->Release();
    return n;
}
} // namespace

SwitcherControlBlock::SwitcherControlBlock(int index, QWidget* parent) : QWidget(parent), m_index(index)
{
    setObjectName(QStringLiteral("SwitcherControlBlock"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_title = new QLabel(tr("Mix Effects %1", "control block title").arg(index + 1), this);
    m_title->setFont(programFont(7, 2));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, UiColours::textLight);
    m_title->setPalette(pal);
    m_title->setContentsMargins(22, 0, 0, 0);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(m_title, 0, 0);
    grid->setRowStretch(1, 1);
    m_title->hide();
}

void SwitcherControlBlock::siblingVisibleCountChange(int count)
{
    m_title->setVisible(count > 0);
}

void SwitcherControlBlock::controlLockChange(bool locked)
{
    m_cutLit = locked;
    update();
}

void SwitcherControlBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::viewBackground);
}

SwitcherControlView::SwitcherControlView(MediaLibController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("SwitcherControlView"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
}

SwitcherControlView::~SwitcherControlView()
{
    setSwitcher(nullptr);
}

void SwitcherControlView::setSwitcher(IQMXSwitcher* switcher)
{
    setEnabled(switcher != nullptr);
    setUpdatesEnabled(false);
    for (SwitcherControlBlock* block : qAsConst(m_blocks)) {
        block->hide();
        m_grid->removeWidget(block);
        delete block;
    }
    m_blocks.clear();
    m_visible.clear();
    const int n = countBlocks(switcher);
    for (int i = 0; i < n; ++i) {
        auto* block = new SwitcherControlBlock(i, this);
        m_grid->addWidget(block, n - 1 - i, 0);
        m_blocks.append(block);
        m_visible.append(i == 0);
        block->setVisible(i == 0);
    }
    m_selected = 0;
    updateBlockVisibility();
    setUpdatesEnabled(true);
}

bool SwitcherControlView::blockShown(int index) const
{
    return index >= 0 && index < m_visible.size() && m_visible[index];
}

void SwitcherControlView::updateBlockVisibility()
{
    const bool tall = height() > kTallPage;
    int others = 0;
    for (int j = 0; j < m_blocks.size(); ++j) {
        m_visible[j] = j == m_selected || tall;
        m_blocks[j]->setVisible(m_visible[j]);
        if (m_visible[j] && j != m_selected)
            ++others;
    }
    for (SwitcherControlBlock* block : qAsConst(m_blocks))
        block->siblingVisibleCountChange(others);
    emitVisibleBlocks();
}

void SwitcherControlView::emitVisibleBlocks()
{
    QList<int> list;
    if (blockShown(m_selected))
        list.append(m_selected);
    for (int j = 0; j < m_blocks.size(); ++j)
        if (j != m_selected && m_visible[j])
            list.append(j);
    Q_EMIT visibleBlocksChanged(list);
    controlLockChanged(m_controlLock);
}

int SwitcherControlView::firstVisibleBlockIndex() const
{
    for (int j = 0; j < m_visible.size(); ++j)
        if (m_visible[j])
            return j;
    return -1;
}

void SwitcherControlView::selectAdjacentBlock(int step)
{
    const int n = m_blocks.size();
    if (n < 2)
        return;
    int visible = 0, b = -1;
    for (int j = 0; j < n; ++j)
        if (m_visible[j]) {
            ++visible;
            b = j;
        }
    if (visible != 1)
        return;
    int next = b + step;
    if (next < 0)
        next = n - 1;
    else if (next >= n)
        next = 0;
    userChangedSelectorIndex(next);
}

void SwitcherControlView::userChangedSelectorIndex(int index)
{
    for (int j = 0; j < m_blocks.size(); ++j) {
        m_visible[j] = j == index;
        m_blocks[j]->setVisible(m_visible[j]);
        m_blocks[j]->siblingVisibleCountChange(0);
    }
    m_selected = index;
    Q_EMIT selectorIndexChanged(index);
    emitVisibleBlocks();
}

void SwitcherControlView::controlLockChanged(bool locked)
{
    m_controlLock = locked;
    const int first = firstVisibleBlockIndex();
    for (SwitcherControlBlock* block : qAsConst(m_blocks))
        block->controlLockChange(block->index() == first && locked);
}

void SwitcherControlView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::viewBackground);
}

void SwitcherControlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setUpdatesEnabled(false);
    updateBlockVisibility();
    setUpdatesEnabled(true);
}

void SwitcherControlView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateBlockVisibility();
}

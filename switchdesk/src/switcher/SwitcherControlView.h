// The switcher page: one control block per mix-effect block (bus rows,
// transition control, T-bar, downstream keyers and fade to black, with a
// tab strip choosing the shown block) and, at its right, the sidebar. A
// page taller than 840 pixels shows every block; a shorter one shows the
// selected block alone.
#pragma once

#include "COMPtr.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QPointer>
#include <QVarLengthArray>
#include <QWidget>

class BusSelectionView;
class DownStreamKeyerView;
class HLineWidget;
class MediaLibController;
class QGridLayout;
class SidebarContainer;
class SwitcherControlBlockSelector;
class SwitcherControlLabel;
class TBarView;
class TransitionControlView;

class SwitcherControlBlock : public QWidget {
    Q_OBJECT
public:
    SwitcherControlBlock(int blockIndex, QWidget* parent = nullptr);
    ~SwitcherControlBlock() override;

    int blockIndex() const { return m_blockIndex; }
    int index() const { return m_blockIndex; }
    bool cutLit() const;
    // Hands the switcher (or null) to every part, in the page's order.
    void setSwitcher(IQMXSwitcher* switcher);
    // The look of a block shown alone: no title or separator, tabs enabled.
    void showAlone();

    BusSelectionView* busRows() const { return m_busRows; }
    TransitionControlView* transitionControls() const { return m_transition; }
    TBarView* tbar() const { return m_tbar; }
    DownStreamKeyerView* downstreamKeyers() const { return m_dsk; }
    SwitcherControlBlockSelector* selector() const { return m_selector; }
    SwitcherControlLabel* title() const { return m_title; }
    HLineWidget* separator() const { return m_separator; }

Q_SIGNALS:
    void selectorIndexPressed(int index);

public Q_SLOTS:
    void siblingVisibleCountChange(int count);
    void meBlockCountChange(int count);
    void controlLockChange(bool locked);
    void selectorIndexChange(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void adaptToWidth();

    int m_blockIndex;
    QGridLayout* m_grid;
    SwitcherControlLabel* m_title;
    HLineWidget* m_separator = nullptr;
    BusSelectionView* m_busRows;
    DownStreamKeyerView* m_dsk;
    TransitionControlView* m_transition;
    TBarView* m_tbar;
    SwitcherControlBlockSelector* m_selector;
};

class SwitcherControlView : public QWidget {
    Q_OBJECT
public:
    // The capture controller only passes through to the sidebar.
    explicit SwitcherControlView(MediaLibController* controller = nullptr, QWidget* parent = nullptr);
    ~SwitcherControlView() override;

    void setSwitcher(IQMXSwitcher* switcher);
    int firstVisibleBlockIndex() const;
    void selectAdjacentBlock(int step);

    // The palettes at the page's right: the page hands it the switcher and
    // tells it which blocks are shown (visibleBlocksChanged).
    SidebarContainer* sidebar() const { return m_sidebar; }

    int blockCount() const { return m_blocks.size(); }
    SwitcherControlBlock* block(int index) const { return m_blocks.value(index, nullptr); }
    MediaLibController* controller() const { return m_controller; }
    // As small as one block: a short window falls back to tabs instead of
    // being held open by every block.
    QSize minimumSizeHint() const override;
    int selectedIndex() const { return m_selectedIndex; }
    QList<int> visibleBlocks() const;

    // Above this page height every block is shown.
    static constexpr int kAllBlocksHeight = 840;

Q_SIGNALS:
    void selectorIndexChanged(int index);
    void visibleBlocksChanged(QList<int> blockIndexes);
    // The bank the number-key shortcuts should address (for the keyboard
    // shortcuts' shift offset).
    void shortcutShiftOffsetChanged(int offset);

public Q_SLOTS:
    // Keys of the program-wide keyboard listener: Shift shows every bus
    // row's second bank while it is held.
    void onGlobalKeyPressed(int key);
    void onGlobalKeyReleased(int key);
    // Also the keyboard's control lock (the window connects it).
    void controlLockChanged(bool locked);
    // A tab press in any block, or the window choosing a block.
    void userChangedSelectorIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateBlockVisibility();
    void emitVisibleBlocks();

    QGridLayout* m_outer;
    QWidget* m_inner;
    QGridLayout* m_innerGrid;
    SidebarContainer* m_sidebar;
    MediaLibController* m_controller;
    int m_selectedIndex = 0;
    bool m_controlLock = false;
    QVarLengthArray<SwitcherControlBlock*, 2> m_blocks;
    COMPtr<IQMXSwitcher> m_switcher;
};

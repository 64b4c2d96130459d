#pragma once

#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QVector>
#include <QWidget>

class MediaLibController;
class QGridLayout;
class QLabel;

// One mix-effect block of the switcher page.
class SwitcherControlBlock : public QWidget {
    Q_OBJECT
public:
    SwitcherControlBlock(int index, QWidget* parent);
    int index() const { return m_index; }
    bool cutLit() const { return m_cutLit; }

public Q_SLOTS:
    void siblingVisibleCountChange(int count);
    void controlLockChange(bool locked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index;
    QLabel* m_title;
    bool m_cutLit = false;
};

// Page 0 of the main window: one block per mix-effect block of the switcher.
// A tall page shows every block stacked, a short one only the selected one.
class SwitcherControlView : public QWidget {
    Q_OBJECT
public:
    SwitcherControlView(MediaLibController* controller, QWidget* parent = nullptr);
    ~SwitcherControlView() override;

    void setSwitcher(IQMXSwitcher* switcher);
    // The lowest index of a visible block, -1 when none.
    int firstVisibleBlockIndex() const;
    // With two or more blocks and exactly one visible, shows the next one in
    // the step's direction, wrapping.
    void selectAdjacentBlock(int step);
    int blockCount() const { return m_blocks.size(); }
    int selectedIndex() const { return m_selected; }
    MediaLibController* controller() const { return m_controller; }

Q_SIGNALS:
    void selectorIndexChanged(int index);
    void visibleBlocksChanged(QList<int> blockIndexes);

public Q_SLOTS:
    void userChangedSelectorIndex(int index);
    void controlLockChanged(bool locked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateBlockVisibility();
    void emitVisibleBlocks();
    bool blockShown(int index) const;

    MediaLibController* m_controller;
    QGridLayout* m_grid;
    QVector<SwitcherControlBlock*> m_blocks;
    // Visibility is kept here rather than read from the widgets, so that it
    // holds while the page itself is hidden.
    QVector<bool> m_visible;
    int m_selected = 0;
    bool m_controlLock = false;
};

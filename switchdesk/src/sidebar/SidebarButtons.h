// The sidebar's widget kit, second half: picture buttons, the button grid of
// pattern pickers, the tab row that selects a palette page, and the menu
// button. Palettes live in a graphics scene, so the menu button works out
// its screen position through the scene's view.
#pragma once

#include "ComboMenus.h"
#include "SwitcherPainter.h"

#include <QLinearGradient>
#include <QList>
#include <QMetaType>
#include <QPushButton>
#include <QRect>
#include <QWidget>

class QGridLayout;

class SidebarWidgetPixmapButton : public QPushButton {
    Q_OBJECT
public:
    SidebarWidgetPixmapButton(QWidget* parent, const SwitcherPixmap& pixmap, bool round);

    void setPixmaps(const SwitcherPixmap& normal, const SwitcherPixmap& pressed);
    void setCheckedPixmaps(const SwitcherPixmap& checked, const SwitcherPixmap& checkedPressed);
    void setHoverPixmap(const SwitcherPixmap& pixmap);
    void setDisabledPixmap(const SwitcherPixmap& pixmap);
    void setRound(bool round);
    bool isRound() const { return m_round; }
    void setToggleOnClick(bool toggle);
    // Lights or darkens the button; without toggle-on-click it is
    // checkable exactly while lit.
    void setCheckedState(bool lit);
    virtual bool hitTest(const QPoint& point) const;
    bool isHovered() const { return m_hovered; }
    // The picture the button draws in its current state.
    const SwitcherPixmap& currentPixmap() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    bool m_round;
    bool m_hovered = false;
    bool m_toggleOnClick = false;
    SwitcherPixmap m_normal, m_pressed, m_checked, m_checkedPressed, m_hover, m_disabled;
};

class SidebarWidgetPixmapButtonWithText : public SidebarWidgetPixmapButton {
    Q_OBJECT
public:
    explicit SidebarWidgetPixmapButtonWithText(const QString& text, QWidget* parent = nullptr);
    explicit SidebarWidgetPixmapButtonWithText(QWidget* parent = nullptr);
    QColor textColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct ButtonInfo {
    SwitcherPixmap checked, normal, hover, pressed, disabled;
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
};
Q_DECLARE_METATYPE(ButtonInfo)

class SidebarWidgetButtonGrid : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetButtonGrid(QWidget* parent = nullptr);
    void setButtons(const QList<ButtonInfo>& buttons);
    void setButtonChecked(int index, bool checked);
    QPushButton* button(int index) const;
    int buttonCount() const;

Q_SIGNALS:
    void buttonClicked(int index);

public Q_SLOTS:
    void onButtonClicked();

private:
    QGridLayout* m_grid;
};

class SidebarWidgetTabButtons : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetTabButtons(QWidget* parent = nullptr);
    void addTab(const QString& text);
    void setTabEnabled(int index, bool enabled);
    int currentIndex() const { return m_current; }
    int hoveredIndex() const { return m_hovered; }
    int count() const { return m_tabs.size(); }
    QRect tabRect(int index) const { return index >= 0 && index < m_tabs.size() ? m_tabs[index].rect : QRect(); }

Q_SIGNALS:
    void currentChanged(int index);

public Q_SLOTS:
    void setCurrent(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Tab {
        bool enabled = true;
        QString text;
        QRect rect;
    };
    void layoutTabs();
    int tabAt(const QPoint& pos) const;

    int m_current = 0;
    int m_hovered = -1;
    QList<Tab> m_tabs;
    QLinearGradient m_normal, m_hover;
};

class SidebarWidgetMenuButton : public QWidget, public ComboBoxPopupPositioner {
    Q_OBJECT
public:
    explicit SidebarWidgetMenuButton(QWidget* parent = nullptr);
    void addItem(const QString& text, int id, bool enabled = true);
    void addSeparator();
    void setItemEnabled(int id, bool enabled);
    QPoint position(int menuWidth) override;
    QPushButton* iconButton() const { return m_button; }
    ComboBoxPopupMenu* menu() const { return m_menu; }

Q_SIGNALS:
    void itemClicked(int itemId);

private:
    void onMenuHidden();
    QPushButton* m_button;
    ComboBoxPopupMenu* m_menu;
};

// The screen position of a widget inside a sidebar palette (which sits in a
// graphics scene), or the sum of positions outside one.
QPoint sidebarWidgetGlobalPos(QWidget* widget);

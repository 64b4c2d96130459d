// The tab row and its buttons.
#pragma once

#include "SwitcherPainter.h"

#include <QAbstractButton>
#include <QProxyStyle>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

// An exclusive row of tab buttons; a button's id is its index in the row.
class Tabs : public QWidget {
    Q_OBJECT
public:
    explicit Tabs(QWidget* parent = nullptr);
    void insertButton(int index, QAbstractButton* button);
    void removeButton(QAbstractButton* button);
    void stepTab(int offset);
    int count() const;
    int currentIndex() const;

Q_SIGNALS:
    void tabActivated(int index);

private Q_SLOTS:
    void buttonToggled(int index, bool toggled);

protected:
    QHBoxLayout* m_layout;
    QButtonGroup* m_group;
};

class SettingsTabs : public Tabs {
    Q_OBJECT
public:
    explicit SettingsTabs(QWidget* parent = nullptr);
};

// A page tab of the footer: icon over caption on a plate when checked.
class TabButton : public QAbstractButton {
    Q_OBJECT
public:
    TabButton(const QString& text, const QString& uncheckedIcon, const QString& checkedIcon,
              QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    QFont m_font;
    SwitcherPixmap m_background;
    SwitcherPixmap m_unchecked;
    SwitcherPixmap m_checked;
};

// A text tab underlined in the accent colour when checked.
class TextTabButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TextTabButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int underlineLength() const { return m_underline; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    QFont m_font;
    int m_underline;
};

// Tool tips as rounded panels with an arrow pointing at a target.
class ToolTipStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit ToolTipStyle(QStyle* base = nullptr);
    static void setArrowPosition(const QPoint& globalTarget);
    static QPoint arrowPosition();
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // x of the arrow's left corner for a target x in widget coordinates.
    static int arrowX(int targetX, int widgetWidth);
};

// Small graphics scene items: buttons, lights, text, separators, shadows.
#pragma once

#include "SwitcherPainter.h"

#include <QFont>
#include <QGraphicsItem>
#include <QGraphicsWidget>
#include <QLinearGradient>
#include <QWidget>

class HeldPressWatch;

// A pixmap button living in a graphics scene; optionally round, checkable
// and exclusive (a checked exclusive button stays checked when clicked).
class SwitcherGraphicsButton : public QGraphicsWidget {
    Q_OBJECT
public:
    SwitcherGraphicsButton(const SwitcherPixmap& normal, const SwitcherPixmap& pressed,
                           const SwitcherPixmap& checked, const SwitcherPixmap& checkedPressed,
                           QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = {});
    explicit SwitcherGraphicsButton(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = {});

    void setPixmap(const SwitcherPixmap& pixmap);
    void setPressedPixmap(const SwitcherPixmap& pixmap);
    void setCheckedPixmap(const SwitcherPixmap& pixmap);
    void setCheckedPressedPixmap(const SwitcherPixmap& pixmap);
    void setCheckable(bool checkable);
    void setExclusive(bool exclusive);
    void setRound(bool round);
    void setTextColours(const QColor& normal, const QColor& checked, const QColor& disabled);
    void setTextAlignment(Qt::Alignment alignment);
    bool isChecked() const { return m_checked; }
    bool isCheckable() const { return m_checkable; }
    bool isPressed() const { return m_pressed; }
    QString text() const { return m_text; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void clicked(bool checked = false);
    void pressed();
    void released();

public Q_SLOTS:
    void setText(const QString& text);
    void setChecked(bool checked);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void init();
    bool withinRound(const QPointF& pos) const;
    void letGo();

    // The scene keeps sending presses to the item that took the last one
    // until its release comes: where that is lost, the next press anywhere
    // in the scene would press this button again.
    HeldPressWatch* m_held = nullptr;
    bool m_pressed = false;
    bool m_checkable = false;
    bool m_checked = false;
    bool m_exclusive = false;
    bool m_round = false;
    SwitcherPixmap m_normal, m_pressedPixmap, m_checkedPixmap, m_checkedPressed;
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QColor m_normalColour{255, 255, 255};
    QColor m_checkedColour{255, 255, 255};
    QColor m_disabledColour; // invalid until set: Qt then paints black
};

// A column of indicator lights, lit from the bottom up.
class SwitcherGraphicsLights : public QGraphicsWidget {
    Q_OBJECT
public:
    SwitcherGraphicsLights(const SwitcherPixmap& lit, const SwitcherPixmap& unlit, const SwitcherPixmap& disabledLit,
                           int count, QGraphicsItem* parent = nullptr);
    void setLitCount(int lit);
    int litCount() const { return m_lit; }
    int count() const { return m_count; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_count;
    int m_lit = 0;
    SwitcherPixmap m_litPixmap, m_unlitPixmap, m_disabledPixmap;
};

// One line of text, elided at the right to a maximum width.
class GraphicsTextItem : public QGraphicsItem {
public:
    explicit GraphicsTextItem(QGraphicsItem* parent = nullptr);
    void setText(const QString& text);
    void setFont(const QFont& font);
    void setMaximumWidth(double width);
    void setColor(const QColor& colour);
    double textWidth() const;
    QString shownText() const { return m_shown; }
    QRectF boundingRect() const override;
    QRectF tightBoundingRect() const;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void elide();
    QString m_text;
    QString m_shown;
    QFont m_font;
    QColor m_colour{Qt::black};
    double m_maximumWidth = -1.0;
};

// Separators made of one line per colour.
class HLineWidget : public QWidget {
    Q_OBJECT
public:
    HLineWidget(const QList<QColor>& colours, QWidget* parent = nullptr);
    HLineWidget(const QColor& colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QColor> m_colours;
};

class VLineWidget : public QWidget {
    Q_OBJECT
public:
    explicit VLineWidget(QWidget* parent = nullptr);
    VLineWidget(const QList<QColor>& colours, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QColor> m_colours;
};

// A gradient shadow laid over one edge of a scroll area; it deepens as the
// content scrolls away from that edge. Clicks pass through.
class ShadowOverlay : public QWidget {
    Q_OBJECT
public:
    enum Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };
    explicit ShadowOverlay(int edge, QWidget* parent = nullptr);
    double depth() const { return m_depth; }
    int edge() const { return m_edge; }
    // The painted strip and gradient line for the current size and depth.
    QRect stripRect() const;
    QLineF gradientLine() const;

public Q_SLOTS:
    void setDepth(double depth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_edge;
    double m_depth = 1.0;
    QLinearGradient m_gradient;
};

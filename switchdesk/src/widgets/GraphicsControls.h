// Controls for graphics scenes (sliders, spin box, wheels, dial) and the
// alternate-drag modifier they share.
#pragma once

#include "SwitcherPainter.h"

#include <QAbstractSlider>
#include <QGraphicsWidget>
#include <QPointer>
#include <QProxyStyle>

class HeldPressWatch;
class QGraphicsProxyWidget;

// True while a drag asks for its alternate behaviour (a fader's snap, a
// colour wheel's luma-only change). Alt is the documented key; Meta does the
// same because many window managers on Linux keep Alt+drag for themselves.
inline bool isAlternateDragModifier(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::AltModifier | Qt::MetaModifier);
}

class QPropertyAnimation;
class QSlider;
class QTimer;

// Answers the slider handle length with the handle picture's length.
class SliderProxyStyle : public QProxyStyle {
    Q_OBJECT
public:
    SliderProxyStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int handleLength = 10;
};

// A pixmap slider in a graphics scene carrying a double value. An inner
// QSlider (positions 0..400, never painted) takes the mouse.
class SwitcherGraphicsSlider : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit SwitcherGraphicsSlider(Qt::Orientation orientation, QGraphicsItem* parent = nullptr);
    ~SwitcherGraphicsSlider() override;
    void setGroovePixmap(const SwitcherPixmap& pixmap);
    void setHandlePixmaps(const SwitcherPixmap& normal, const SwitcherPixmap& pressed);
    void setGrooveOffset(const QPointF& offset);
    void installSliderEventFilter(QObject* filter);
    bool isSliderDown() const;
    double value() const { return m_value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    QSlider* innerSlider() const { return m_slider; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    bool eventFilter(QObject* object, QEvent* event) override;

Q_SIGNALS:
    void valueChange(double value);
    void sliderReleased();

public Q_SLOTS:
    void setValue(double value);
    void setRange(double min, double max);

private Q_SLOTS:
    void onSliderActionTriggered(int action);
    void onSliderPressedReleased();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    double clamp(double v) const;
    Qt::Orientation m_orientation;
    double m_value = 0, m_minimum = 0, m_maximum = 1;
    QSlider* m_slider;
    QGraphicsProxyWidget* m_proxy;
    SliderProxyStyle* m_style;
    SwitcherPixmap m_groove, m_handle, m_handlePressed;
    QPointF m_grooveOffset;
};

// A label dragged sideways to nudge a value.
class SwitcherGraphicsSlideLabel : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit SwitcherGraphicsSlideLabel(QGraphicsItem* parent = nullptr);
    void setAlignment(Qt::Alignment alignment);
    QString text() const { return m_text; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void slideChanged(double value);
    void slideIsChanging(bool isChanging);

public Q_SLOTS:
    void setText(const QString& text);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void ungrabMouseEvent(QEvent* event) override;

private:
    void endDrag();
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_dragging = false;
    HeldPressWatch* m_held;
    QPointF m_last;
};

// Steps through a list of texts with arrows shown on hover. A step only
// asks (valueChanged); the owner sets the shown index once confirmed.
class SwitcherGraphicsSpinBox : public QGraphicsWidget {
    Q_OBJECT
public:
    SwitcherGraphicsSpinBox(const SwitcherPixmap& leftNormal, const SwitcherPixmap& leftHover,
                            const SwitcherPixmap& leftPressed, const SwitcherPixmap& rightNormal,
                            const SwitcherPixmap& rightHover, const SwitcherPixmap& rightPressed,
                            QGraphicsItem* parent = nullptr);
    void setTextWidth(int width);
    int currentIndex() const { return m_current; }
    QStringList values() const { return m_values; }
    QRectF leftRect() const { return m_leftRect; }
    QRectF rightRect() const { return m_rightRect; }
    void step(int delta);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void valueChanged(int index, const QString& text);

public Q_SLOTS:
    void setValues(const QStringList& values);
    void setCurrent(int index);
    void setCurrent(const QString& text);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void layoutRects();
    void updateSizeHints();
    QStringList m_values;
    int m_current = -1;
    QFont m_font;
    QPen m_pen;
    int m_textWidth = 60;
    SwitcherPixmap m_pixmaps[6];
    bool m_hovered = false, m_leftPressed = false, m_rightPressed = false;
    QRectF m_leftRect, m_rightRect, m_textRect;
    // Lets the arrows go, without a step, where the release is lost (the
    // scene would send the next press anywhere to this box).
    HeldPressWatch* m_held;
};

// A thumb wheel whose texture scrolls endlessly as it is dragged.
class SwitcherGraphicsWheel : public QGraphicsWidget {
    Q_OBJECT
public:
    SwitcherGraphicsWheel(const SwitcherPixmap& background, const SwitcherPixmap& texture,
                          const SwitcherPixmap& shading, QGraphicsItem* parent = nullptr);
    explicit SwitcherGraphicsWheel(QGraphicsItem* parent = nullptr);
    void setBackgroundPixmap(const SwitcherPixmap& pixmap);
    void setTexturePixmap(const SwitcherPixmap& pixmap);
    void setShadingPixmap(const SwitcherPixmap& pixmap);
    void setTextureMargins(double m1, double m2, double m3, double m4);
    double textureOffset() const { return m_offset; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void relativeMovement(double relMovement, Qt::KeyboardModifiers modifiers);

public Q_SLOTS:
    void relativeMove(double rel);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void ungrabMouseEvent(QEvent* event) override;

private:
    void moveTexture(double delta);
    void endDrag();
    SwitcherPixmap m_background, m_texture, m_shading;
    double m_m1 = 0, m_m2 = 0, m_m3 = 0, m_m4 = 0;
    double m_offset = 0;
    bool m_dragging = false;
    HeldPressWatch* m_held;
    Qt::KeyboardModifiers m_modifiers;
    QPointF m_last;
};

// A spring-loaded shuttle wheel: -1..1, a detent at the centre, and back to
// 0 as soon as it is let go.
class SwitcherGraphicsSliderWheel : public QGraphicsWidget {
    Q_OBJECT
    Q_PROPERTY(double valueProperty READ valueProperty WRITE setValueProperty)
public:
    SwitcherGraphicsSliderWheel(Qt::Orientation orientation, const SwitcherPixmap& background,
                                const SwitcherPixmap& texture, const SwitcherPixmap& shading,
                                const SwitcherPixmap& indicator, QGraphicsItem* parent = nullptr);
    double valueProperty() const { return m_value; }
    void setValueProperty(double value);
    int indicatorPosition() const;
    bool isLockedOut() const;
    QPropertyAnimation* animation() const { return m_animation; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void valueChanged(double value);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void ungrabMouseEvent(QEvent* event) override;

private:
    qreal length() const;
    // Ends a drag: 0 at once, and the wheel springs back to its centre.
    void springBack();
    Qt::Orientation m_orientation;
    SwitcherPixmap m_background, m_texture, m_shading, m_indicator;
    double m_value = 0, m_previous = 0;
    bool m_dragging = false;
    HeldPressWatch* m_held;
    QPointF m_last;
    QTimer* m_lockout;
    QPropertyAnimation* m_animation;
};

// A rotary knob drawn from a background and a rotating knob picture.
class SwitcherDial : public QAbstractSlider {
    Q_OBJECT
public:
    explicit SwitcherDial(QWidget* parent = nullptr);
    void setBackgroundPixmap(const SwitcherPixmap& pixmap);
    void setKnobPixmap(const SwitcherPixmap& pixmap);
    void setMinimumAngle(int angle);
    void setMaximumAngle(int angle);
    int pointerAngle() const { return m_angle; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void onValueChanged(int value);
    void updateRotationValue();

private:
    SwitcherPixmap m_background, m_knob;
    int m_minimumAngle = 0, m_maximumAngle = 360;
    int m_angle = 0;
    QPoint m_last;
};

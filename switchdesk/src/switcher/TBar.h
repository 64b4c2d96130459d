// The T-bar of a mix-effect block: the model that maps the switcher's
// transition position (0..1) to a bar value (0..10000) and flips the bar's
// direction after each completed transition, the fader widget, and the
// view that joins them.
#pragma once

#include "COMPtr.h"
#include "SwitcherPainter.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QPen>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class APITransitionCallback;
class HeldPressWatch;
class APITransitionParametersCallback;
class QBoxLayout;

class TBarModel : public QObject {
    Q_OBJECT
public:
    TBarModel(IQMXSwitcher* switcher, int blockIndex, QObject* parent = nullptr);
    ~TBarModel() override;

    bool isInverted() const { return m_inverted; }
    // A newly attached bar: handle at the bottom, lights from the bottom,
    // then the switcher's own position and style.
    void start();

Q_SIGNALS:
    void positionChanged(int pos);
    void lightsVisiblityChanged(bool visible);
    void lightsOriginTopChanged(bool atTop);

public Q_SLOTS:
    void userChangePosition(int pos);

protected Q_SLOTS:
    void onPositionChanged(double pos);
    void onTransitionStyleChanged(QMXSwitcherTransitionStyle style);

private:
    void updateLightsVisible();

    bool m_inverted = true;
    double m_lastPosition = 0.0;
    double m_lastWritten = 0.0;
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
    COMPtr<IQMXSwitcherTransitionParameters> m_parameters;
    QSharedPointer<APITransitionCallback> m_transition;
    QSharedPointer<APITransitionParametersCallback> m_parametersCallback;
};

class TBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit TBarWidget(QWidget* parent = nullptr);

    void setMaximum(int maximum);
    int maximum() const { return m_maximum; }
    int value() const { return m_value; }
    int switcherValue() const { return m_switcherValue; }
    bool isDragging() const { return m_dragging; }
    bool lightsOn() const { return m_lightsOn; }
    bool lightsFromBottom() const { return m_lightsFromBottom; }
    QRectF trackRect() const { return m_trackRect; }
    QRect handleRect() const { return m_handleRect; }
    // How many of the 33 lights are lit now.
    int litCount() const;

    static constexpr int kLightCount = 33;

Q_SIGNALS:
    void valueChanged(int value);
    void positionTopChanged(bool atTop);

public Q_SLOTS:
    void setValue(int value);
    void setLightsVisible(bool on);
    void setLightsOriginTop(bool atTop);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void emitEnd(int v);
    // Ends a drag where the bar stands, on its release or where that is lost.
    void endDrag();

    int m_value = 0;
    int m_switcherValue = 0;
    int m_maximum = 100;
    QRectF m_trackRect;
    QRect m_handleRect;
    bool m_dragging = false;
    HeldPressWatch* m_held;
    bool m_lightsOn = true;
    bool m_lightsFromBottom = false;
    QPen m_trackPen;
    QPen m_groovePen;
    SwitcherPixmap m_lightOn, m_lightOff, m_markPoints, m_handle;
};

class TBarView : public QWidget {
    Q_OBJECT
public:
    explicit TBarView(int blockIndex, QWidget* parent = nullptr);
    ~TBarView() override;

    void setSwitcher(IQMXSwitcher* switcher);
    void setBarContentsMargins(int left, int top, int right, int bottom);
    TBarWidget* bar() const { return m_bar; }
    TBarModel* model() const { return m_model; }

Q_SIGNALS:
    void transitionPositionTopChanged(bool isTop);

protected Q_SLOTS:
    void onABModeChanged(bool isABMode);

private:
    int m_blockIndex;
    QPointer<TBarModel> m_model;
    QBoxLayout* m_layout;
    TBarWidget* m_bar;
};

// The parts of a camera column: its header (name, tally, lock), the joystick
// pad, and the exposure, iris and lens controls.
#pragma once

#include "CameraControlColourModel.h"
#include "SwitcherPainter.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QPen>
#include <QRadialGradient>
#include <QVector>

#include <optional>

// Declares the parts of a camera column, each keeping its own picture of what it shows. Public
// slots bring the camera's state in, and signals carry the operator's changes out. The joystick
// knows just positions from 0 to 1 and whether it is held; the exposure widget owns one and gives
// its axes their meaning, height for the iris and width for the pedestal. Child controls are plain
// pointers that live with their Qt parent.
class HeldPressWatch;
class SwitcherGraphicsButton;
class SwitcherGraphicsLights;
class SwitcherGraphicsSlider;
class SwitcherGraphicsSliderWheel;
class SwitcherGraphicsSpinBox;
class SwitcherGraphicsWheel;

// A strip that draws itself from three pieces of state (name, on air, highlighted) and has one
// child, the lock button, which holds the lock state.
class CameraControlHeader : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CameraControlHeader(QGraphicsItem* parent = nullptr);
    void setHighlighted(bool highlighted);
    void installEventFilters(QObject* filter);
    SwitcherGraphicsButton* lockButton() const { return m_lock; }
    QString name() const { return m_name; }
    bool isOnAir() const { return m_onAir; }
    bool isHighlighted() const { return m_highlighted; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void lockChanged(bool locked);

public Q_SLOTS:
    void setName(QString name);
    void setOnAir(bool onAir);
    void setLock(bool locked);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    QString m_name;
    bool m_onAir = false;
    bool m_highlighted = false;
    SwitcherGraphicsButton* m_lock;
    QRadialGradient m_gradient;
};

// A knob dragged over a pad, with Shift or Ctrl holding one axis. x runs from left to right and y
// from top to bottom. Setting a position from code emits nothing; a drag emits positionChanged,
// framed by grabChanged(true) and grabChanged(false).
class CameraControlJoystickWidget : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CameraControlJoystickWidget(QGraphicsItem* parent = nullptr);
    bool isGrabbed() const { return m_grabbed; }
    double xPosition() const { return m_x; }
    double yPosition() const { return m_y; }
    bool alternateStick() const { return m_alternate; }
    // The knob centre in item coordinates for the current position.
    QPointF knobCentre() const;
    // The area of the knob's centre, not of its image: the pad is larger by about half a knob on
    // each side.
    QRectF travelArea() const { return QRectF(m_left, m_top, m_travelWidth, m_travelHeight); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // Comes from mouse moves alone, so a listener can take it as an operator's action.
    void positionChanged(double x, double y);
    void grabChanged(bool isGrabbed);

public Q_SLOTS:
    void setPosition(double xPos, double yPos);
    void setX(double xPos);
    void setY(double yPos);
    void setAlternateStick(bool alt);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void ungrabMouseEvent(QEvent* event) override;
    void grabKeyboardEvent(QEvent* event) override;
    void ungrabKeyboardEvent(QEvent* event) override;

private:
    void updateTravelArea();
    void reanchor();
    // Holds Shift and Ctrl as an event says they are.
    void syncModifiers(Qt::KeyboardModifiers modifiers);
    // Lets go of the knob where it stands, on the release or where that is
    // lost.
    void endGrab();

    // The position is kept as a share of the travel, not in pixels, so the knob keeps its relative
    // place when the pad is resized.
    double m_x = 0.5, m_y = 0.5;
    QPointF m_knobOffset;
    // Derived from the widget and knob sizes by updateTravelArea(), and out of date after a resize
    // until that has run.
    double m_left = 0, m_top = 0, m_travelWidth = 0, m_travelHeight = 0;
    bool m_alternate = false, m_controlHeld = false, m_shiftHeld = false, m_grabbed = false;
    // Follows the scene's keyboard grab and ungrab events. It is separate from m_grabbed because
    // the keyboard can be lost while the mouse still holds the knob.
    bool m_keyboardGrabbed = false;
    // Pointer position and pointer-to-knob distance at the press or the last re-anchoring, then
    // the latest pointer position, in item coordinates.
    QPointF m_grabPosition, m_grabOffset, m_lastPosition;
    HeldPressWatch* m_held;
    SwitcherPixmap m_padTop, m_padMiddle, m_padBottom, m_knob, m_knobActive, m_knobOnAir;
};

// Ties the controls together around one rule: iris = coarse * fraction. Setters that change one of
// the three bring the others in line, along with the stick and the lights.
class CameraControlExposureIrisWidget : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CameraControlExposureIrisWidget(QGraphicsItem* parent = nullptr);
    void installEventFilters(QObject* filter);
    void setHighlighted(bool highlighted);

    double iris() const { return m_iris; }
    double coarse() const { return m_coarse; }
    double fraction() const { return m_fraction; }
    double pedestal() const { return m_pedestal; }
    CameraControlJoystickWidget* joystick() const { return m_joystick; }
    SwitcherGraphicsLights* lights() const { return m_lights; }
    SwitcherGraphicsSlider* coarseSlider() const { return m_slider; }
    SwitcherGraphicsSpinBox* gainStepper() const { return m_gain; }
    SwitcherGraphicsSpinBox* shutterStepper() const { return m_shutter; }
    SwitcherGraphicsSpinBox* whiteBalanceStepper() const { return m_whiteBalance; }
    SwitcherGraphicsSliderWheel* zoomWheel() const { return m_zoom; }
    SwitcherGraphicsWheel* focusWheel() const { return m_focusWheel; }
    SwitcherGraphicsButton* autoFocusButton() const { return m_autoFocus; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void irisChanged(double value);
    void irisCoarseChanged(double value);
    // The context is the one last given to setPedistal(), handed back unchanged with the stick's
    // level.
    void pedistalChanged(double level, ColourRGBY context);
    void zoomSpeedChanged(double speed);
    void gainChanged(int gain);
    void shutterChanged(int shutterUsecs);
    void whiteBalanceChanged(int temperature);
    // A step of the wheel, not a position: focus is the one value here that goes out as a
    // difference and comes in through setFocus() as an absolute value.
    void focusChanged(double relativeAdjustment);
    void autoFocusPressed();

public Q_SLOTS:
    void setIris(double value);
    void setIrisCoarse(double value);
    void setPedistal(double level, ColourRGBY context);
    void setFocus(double value);
    // Replaces the offered list, whose first gain becomes the zero point for the decibel labels.
    // It selects nothing; setDecibelFromGain() does that.
    void setDecibelValuesFromGain(QVector<int> gainValueList);
    void setShutterValues(QVector<qreal> shutterValueList);
    void setWhiteBalanceValues(QVector<int> whiteBalanceValueList);
    void setDecibelFromGain(int gain);
    void setShutter(int shutterUsecs);
    void setWhiteBalance(int temperature);
    void setCameraFramesPerSecond(int fps);
    void setOnAir(bool onAir);

protected Q_SLOTS:
    void onDecibelValueChange(int value);
    void onShutterValueChange(int value);
    void onWhiteBalanceValueChange(int value);
    void onJoystickPositionChange(double x, double y);
    void onJoystickGrabChange(bool grabbed);
    void onSliderValueChange(double value);
    void onZoomValueChange(double value);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutControls();
    void setCoarseSilently(double value);
    void updateLights();
    void rebuildShutterLabels();
    void showGainSteps(const QVector<int>& gains);
    void showWhiteBalanceSteps(const QVector<int>& kelvins);

    QFont m_font;
    QPen m_captionPen, m_wheelCaptionPen;
    // The starting values fit each other, 1.0 * 0.5 = 0.5, and the constructor sets slider, stick
    // and lights to match. A change here has to be made there too.
    double m_focus = 0, m_iris = 0.5, m_fraction = 0.5, m_pedestal = 0.5, m_coarse = 1.0;
    // The iris the camera last reported while the range slider or the stick
    // was held, shown once the slider is let go.
    std::optional<double> m_irisWhileHeld;
    ColourRGBY m_pedestalContext;
    // Each stepper offers its list; what it shows is that list, plus the
    // camera's own value at its place when it is none of the offered steps
    // (set at the camera or by another client), so a stepper never shows a
    // value the camera does not hold.
    QVector<int> m_gainOffered, m_gainValues, m_gainDecibels;
    int m_framesPerSecond = 0;
    // The first list is what was offered, the second what is on show. Exposures are in
    // microseconds, and fractions are kept so that the labels come out right.
    QVector<qreal> m_shutterValuesAll, m_shutterValues;
    QVector<int> m_whiteBalanceOffered, m_whiteBalanceValues;
    bool m_highlighted = false;
    // Worked out in layoutControls() and read again in paint(), so painting needs no measuring of
    // its own.
    QRect m_band, m_pad, m_leftStrip, m_lowerRight, m_upperRight, m_lightsArea;
    SwitcherGraphicsSlider* m_slider;
    SwitcherGraphicsLights* m_lights;
    SwitcherGraphicsButton* m_autoFocus;
    SwitcherGraphicsSpinBox *m_gain, *m_shutter, *m_whiteBalance;
    SwitcherGraphicsWheel* m_focusWheel;
    SwitcherGraphicsSliderWheel* m_zoom;
    CameraControlJoystickWidget* m_joystick;
};

// The controls of a camera column: the header with its lock, the joystick
// pad, and the exposure, iris and lens controls. Values are compared in the
// camera's 1/2048 steps so a read-back does not move them.
#include "CameraControlWidgets.h"

#include "Artwork.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Implements three graphics widgets that stand between the operator's hand and the camera's
// reported state. The iris is kept as a ceiling (coarse) times a fraction: the slider sets the
// ceiling, the height of the stick sets the fraction, and its sideways position carries the
// pedestal. A hold on the stick runs from the press to endGrab(), and meanwhile setIris() and
// setPedistal() leave the knob alone. The steppers work on shown lists, built by stepsShowing()
// from the offered ones, so the offered lists belong in place before the camera's values are set.
double clamp01(double v) { return std::max(0.0, std::min(v, 1.0)); }
// A value as the widget compares it with what it shows: 1/2048 steps.
double quantised(double v) { return double(std::int16_t(int(v * 2048))) / 2048; }
int roundHalfAway(double v) { return int(std::lround(v)); }

// The offered steps with the held value added at its place (before the first
// step it comes before) unless a step matches it already.
template <typename T, typename Matches, typename Before>
QVector<T> stepsShowing(const QVector<T>& offered, T held, Matches matches, Before before)
{
    // A matching step is enough to return the offered list unchanged, so a value added earlier
    // disappears again once the camera is back on an offered step.
    QVector<T> steps = offered;
    if (std::any_of(offered.begin(), offered.end(), [&](T v) { return matches(v, held); }))
        return steps;
    // With no step to come before, find_if gives end() and the value is appended, which also
    // covers an empty list. Gains 400, 800, 1600 with 1000 held become 400, 800, 1000, 1600. The
    // offered list has to be sorted the way before() orders it, or the value lands too early.
    steps.insert(std::find_if(steps.begin(), steps.end(), [&](T v) { return before(held, v); }), held);
    return steps;
}
} // namespace

// ---------------------------------------------------------------- header

CameraControlHeader::CameraControlHeader(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    initWidgetArtwork();
    setAttribute(Qt::WA_NoSystemBackground, true);
    setContentsMargins(0, 0, 0, 0);
    m_lock = new SwitcherGraphicsButton(this);
    m_lock->setPixmap(SwitcherPixmap(QStringLiteral(":/Camera_Lock_Icon_Default.png")));
    m_lock->setCheckedPixmap(SwitcherPixmap(QStringLiteral(":/Camera_Lock_Icon_Active.png")));
    m_lock->setCheckedPressedPixmap(SwitcherPixmap(QStringLiteral(":/Camera_Lock_Icon_Active.png")));
    m_lock->setCheckable(true);
    // The header keeps no lock flag of its own: the checked state of the button is the state, and
    // the click is passed on as lockChanged.
    connect(m_lock, &SwitcherGraphicsButton::clicked, this, &CameraControlHeader::lockChanged);
    // The bright red fills the inner three quarters of the radius and darkens over the last
    // quarter. Centre and radius depend on the size, so they are set in resizeEvent().
    m_gradient.setColorAt(0, QColor(255, 0, 19));
    m_gradient.setColorAt(0.75, QColor(255, 0, 19));
    m_gradient.setColorAt(1, QColor(181, 3, 16));
}

void CameraControlHeader::setLock(bool locked) { m_lock->setChecked(locked); }

void CameraControlHeader::setName(QString name)
{
    m_name = name;
    update();
}

void CameraControlHeader::setOnAir(bool onAir)
{
    m_onAir = onAir;
    update();
}

void CameraControlHeader::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

// A Qt event filter sees just the object it is installed on, so the lock button needs the filter
// as well as the header.
void CameraControlHeader::installEventFilters(QObject* filter)
{
    installEventFilter(filter);
    m_lock->installEventFilter(filter);
}

void CameraControlHeader::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    const QSizeF s = size();
    const QSizeF b = m_lock->preferredSize();
    // The lock keeps its preferred size, ends 10 pixels short of the right edge and is centred
    // vertically.
    m_lock->setPos(s.width() - 10 - b.width(), (s.height() - b.height()) * 0.5);
    m_lock->resize(b);
    const QRectF r = rect();
    m_gradient.setCenter(r.center());
    m_gradient.setFocalPoint(r.center());
    // Half the diagonal is the distance from centre to corner, so the darkest red is reached
    // exactly in the corners at whatever shape the header has.
    m_gradient.setRadius(QLineF(r.topLeft(), r.center()).length());
}

void CameraControlHeader::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    const QRect r = rect().toRect();
    p->setPen(Qt::NoPen);
    // On air wins over the highlight: the gradient is used whether or not the header is
    // highlighted, and the top line below is left out.
    if (m_onAir)
        p->setBrush(m_gradient);
    else
        p->setBrush(m_highlighted ? UiColours::cameraHeader : UiColours::viewBackground);
    p.drawAlignedRect(r);
    if (!m_onAir) {
        p.setPen(QPen(m_highlighted ? UiColours::buttonMid : UiColours::dialogBackground));
        p.drawAlignedLines({QLine(0, 0, r.width() - 1, 0)});
        if (!m_name.isEmpty()) {
            p->setFont(programFont(2, 1));
            p->setPen(isEnabled() ? UiColours::textLight : UiColours::controlGrey);
            p->drawText(QRectF(r).adjusted(14, 0, 0, -1), Qt::AlignLeft | Qt::AlignVCenter, m_name);
        }
        return;
    }
    // Font, title and bounds are worked out at the first on-air paint and then shared by the
    // headers, which saves measuring the text at each repaint.
    static const QFont font = programFont(2, 2);
    static const QString title =
        QCoreApplication::translate("CameraControlHeader", "On Air", "camera control camera active title");
    static const QRect tight = QFontMetrics(font).tightBoundingRect(title);
    // Half the spare height plus the text height gives a centred baseline: a header 40 high with
    // text 12 high has it at 26, so the text runs from 14 to 26.
    const int baseline = (r.height() + tight.height()) / 2;
    // Title and name go into one path because drawPath can fill the letters white and outline them
    // in one call, which drawText cannot.
    QPainterPath path;
    path.addText((r.width() - tight.width()) / 2, baseline, font, title);
    if (!m_name.isEmpty())
        path.addText(14, baseline, font, m_name);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(QColor(109, 0, 8, 209), 1));
    p->setBrush(Qt::white);
    p->drawPath(path);
    p->setRenderHint(QPainter::Antialiasing, false);
}

// ---------------------------------------------------------------- joystick

CameraControlJoystickWidget::CameraControlJoystickWidget(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    initWidgetArtwork();
    setAttribute(Qt::WA_NoSystemBackground, true);
    m_padTop = SwitcherPixmap(QStringLiteral(":/Camera_Pad_background_top.png"));
    m_padMiddle = SwitcherPixmap(QStringLiteral(":/Camera_Pad_background_middle.png"));
    m_padBottom = SwitcherPixmap(QStringLiteral(":/Camera_Pad_background_bottom.png"));
    m_knob = SwitcherPixmap(QStringLiteral(":/Camera_Toggle_Default.png"));
    m_knobActive = SwitcherPixmap(QStringLiteral(":/Camera_Toggle_Active.png"));
    m_knobOnAir = SwitcherPixmap(QStringLiteral(":/Camera_Toggle_OnAir.png"));
    setPreferredWidth(m_padTop.logicalWidth());
    // Leads from the knob centre to the top left corner of the image. The extra 2 lowers the
    // picture a little against the point that hit testing and the cross lines use.
    m_knobOffset = QPointF(-m_knob.logicalWidth() * 0.5, -m_knob.logicalHeight() * 0.5 + 2);
    setAcceptedMouseButtons(Qt::LeftButton);
    setFocusPolicy(Qt::StrongFocus);
    // The watch is given the same ending as a mouse release, so a hold it calls off also leaves
    // the flags, the keyboard and the listeners in order.
    m_held = new HeldPressWatch(this, [this] { endGrab(); });
    updateTravelArea();
}

// Works out where the knob centre may go, keeping the image inside the pad. At a width of 200 with
// a knob 40 wide, the left limit is 21 and the travel 158, so x = 0.5 puts the centre at 100. It
// has to run again whenever the size changes, since knobCentre() and the mouse code rely on these
// four values.
void CameraControlJoystickWidget::updateTravelArea()
{
    const QRectF r = rect();
    const int kw2 = m_knob.logicalWidth() / 2, kh2 = m_knob.logicalHeight() / 2;
    m_left = r.x() + kw2 + 1;
    m_top = r.y() + kh2 + 1;
    m_travelWidth = r.width() - 2 * (kw2 + 1);
    m_travelHeight = r.height() - 2 * kh2;
}

QPointF CameraControlJoystickWidget::knobCentre() const
{
    return QPointF(m_left + m_x * m_travelWidth, m_top + m_y * m_travelHeight);
}

void CameraControlJoystickWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    updateTravelArea();
}

void CameraControlJoystickWidget::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    updateTravelArea();
}

// Places the knob from code and emits nothing, so a camera report shown here is not sent back as
// an operator's move. Values outside 0 to 1 stop at the nearest end.
void CameraControlJoystickWidget::setPosition(double x, double y)
{
    m_x = clamp01(x);
    m_y = clamp01(y);
    update();
}

void CameraControlJoystickWidget::setX(double x) { setPosition(x, m_y); }
void CameraControlJoystickWidget::setY(double y) { setPosition(m_x, y); }

void CameraControlJoystickWidget::setAlternateStick(bool alt)
{
    m_alternate = alt;
    update();
}

// Measures the grip afresh from the last known pointer position to where the knob is now. Without
// this a newly locked axis would be held at the place of the original press, and the knob would
// jump back there.
void CameraControlJoystickWidget::reanchor()
{
    m_grabPosition = m_lastPosition;
    m_grabOffset = knobCentre() - m_lastPosition;
}

void CameraControlJoystickWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The grip is a circle around the knob centre, half a knob wide. A press elsewhere on the pad
    // goes to the base class and does not pull the knob over.
    if (event->button() != Qt::LeftButton || QLineF(event->pos(), knobCentre()).length() > m_knob.logicalWidth() / 2) {
        QGraphicsWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Cleared first because keyPressEvent() may have set them while the item merely had focus.
    // syncModifiers() below then takes a modifier that is already down as newly pressed, and it
    // needs m_lastPosition set before it re-anchors.
    m_controlHeld = m_shiftHeld = false;
    m_lastPosition = m_grabPosition = event->pos();
    // Keeps the distance between pointer and knob centre, so gripping the knob near its rim does
    // not make it jump under the pointer.
    m_grabOffset = knobCentre() - event->pos();
    m_grabbed = true;
    // Shift and Ctrl have to reach this item during the drag even if another item has the focus.
    grabKeyboard();
    grabMouse();
    m_held->start(event->widget());
    syncModifiers(event->modifiers());
    update();
    Q_EMIT grabChanged(true);
}

void CameraControlJoystickWidget::syncModifiers(Qt::KeyboardModifiers modifiers)
{
    // A key let go while a dialog had the keyboard sends this item no
    // release: every mouse event says afresh what is held.
    const bool shift = modifiers & Qt::ShiftModifier, control = modifiers & Qt::ControlModifier;
    // Only a key going down re-anchors. Doing so on each event with the key held would keep
    // resetting the grip while the pointer moves.
    const bool pressed = (shift && !m_shiftHeld) || (control && !m_controlHeld);
    m_shiftHeld = shift;
    m_controlHeld = control;
    if (pressed)
        reanchor();
}

void CameraControlJoystickWidget::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_grabbed) {
        QGraphicsWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // This has to come before m_lastPosition is updated: re-anchoring pairs the old pointer
    // position with the knob position that belongs to it. With the new position the movement of
    // this event would be lost.
    syncModifiers(event->modifiers());
    m_lastPosition = event->pos();
    // Shift freezes x and Ctrl alone freezes y; with both down Shift wins. A frozen axis uses the
    // anchor, and anchor plus offset is the knob's own coordinate at the time the key went down.
    const double tx = m_shiftHeld ? m_grabPosition.x() : event->pos().x();
    const double ty = (m_controlHeld && !m_shiftHeld) ? m_grabPosition.y() : event->pos().y();
    const QSizeF s = size();
    const double cx = std::max(0.0, std::min(tx + m_grabOffset.x(), s.width()));
    const double cy = std::max(0.0, std::min(ty + m_grabOffset.y(), s.height()));
    // Turns the wanted centre into a distance along the travel and stops it at both ends. With a
    // left limit of 21 and a travel of 158, a centre at 60.5 gives 39.5 and so x = 0.25.
    const double rx = std::max(0.0, std::min(cx - m_left, m_travelWidth));
    const double ry = std::max(0.0, std::min(cy - m_top, m_travelHeight));
    // A pad no larger than its knob has no travel, and the check avoids dividing by zero or by a
    // negative length.
    m_x = m_travelWidth > 0 ? rx / m_travelWidth : 0;
    m_y = m_travelHeight > 0 ? ry / m_travelHeight : 0;
    // Sent for each move, even one that left the knob where it was; the exposure widget filters
    // out unchanged values.
    Q_EMIT positionChanged(m_x, m_y);
    update();
}

void CameraControlJoystickWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_grabbed) {
        QGraphicsWidget::mouseReleaseEvent(event);
        return;
    }
    // The position of the release itself is not used: the knob stays where the last move put it.
    endGrab();
}

void CameraControlJoystickWidget::ungrabMouseEvent(QEvent* event)
{
    // The scene took the mouse away (the item hidden, another one grabbing):
    // no release follows.
    QGraphicsWidget::ungrabMouseEvent(event);
    // When the hold has already ended there is nothing left to do, and the check avoids a second
    // grabChanged(false).
    if (m_grabbed)
        endGrab();
}

void CameraControlJoystickWidget::grabKeyboardEvent(QEvent* event)
{
    QGraphicsWidget::grabKeyboardEvent(event);
    m_keyboardGrabbed = true;
}

void CameraControlJoystickWidget::ungrabKeyboardEvent(QEvent* event)
{
    QGraphicsWidget::ungrabKeyboardEvent(event);
    m_keyboardGrabbed = false;
}

void CameraControlJoystickWidget::endGrab()
{
    endItemHold(m_grabbed, m_held, this);
    m_controlHeld = m_shiftHeld = false;
    // Another item may have taken the keyboard during the drag, so it is given back only while
    // this item is known to have it.
    if (m_keyboardGrabbed)
        ungrabKeyboard();
    update();
    // Sent last, so listeners that ask isGrabbed() or set a position find the hold wound up.
    Q_EMIT grabChanged(false);
}

void CameraControlJoystickWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        m_shiftHeld = true;
    else if (event->key() == Qt::Key_Control)
        m_controlHeld = true;
    else
        return;
    // The pointer may be resting when the key goes down, so the lock starts from the last mouse
    // position without waiting for a move.
    reanchor();
    update();
}

void CameraControlJoystickWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        m_shiftHeld = false;
    else if (event->key() == Qt::Key_Control)
        m_controlHeld = false;
    else
        return;
    // The anchor is kept on release, so at the next move the freed axis catches up with the
    // distance the pointer covered while it was locked.
    update();
}

void CameraControlJoystickWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    const int w = int(size().width()), h = int(size().height());
    p->drawPixmap(QPointF(0, 0), m_padTop);
    const int bottomY = h - m_padBottom.logicalHeight();
    // The middle piece is repeated over whatever height is left between top and bottom; on a very
    // short pad that is held at zero.
    p.drawTiledPixmap(QRectF(0, m_padTop.logicalHeight(), m_padMiddle.logicalWidth(),
                             std::max(0, bottomY - m_padTop.logicalHeight())),
                      m_padMiddle, QPointF(0, m_padTop.logicalHeight()));
    p->drawPixmap(QPointF(0, bottomY), m_padBottom);

    // The fixed cross marks the middle of the knob's travel, thus position 0.5, 0.5, and not the
    // middle of the widget.
    const int cy = int(m_top + m_travelHeight / 2), cx = int(m_left + m_travelWidth / 2);
    p.setPen(QPen(UiColours::headerBackground));
    p.drawAlignedLines({QLine(2, cy, w - 3, cy), QLine(cx, 3, cx, h - 2)});
    p.setPen(QPen(UiColours::footerBackground));
    p.drawAlignedLines({QLine(2, cy + 1, w - 3, cy + 1), QLine(cx + 1, 3, cx + 1, h - 2)});

    const QPointF k = knobCentre();
    // An orange line shows a direction the knob can move in: Shift leaves just the vertical one
    // lit, Ctrl alone just the horizontal one, and a free drag lights both.
    const bool horizontalAccent = m_grabbed && !m_shiftHeld;
    const bool verticalAccent = m_grabbed && !(m_controlHeld && !m_shiftHeld);
    p.setPen(QPen(horizontalAccent ? UiColours::accentOrange : UiColours::controlBorder));
    p.drawAlignedLines({QLine(2, int(k.y()), w - 3, int(k.y()))});
    p.setPen(QPen(verticalAccent ? UiColours::accentOrange : UiColours::controlBorder));
    p.drawAlignedLines({QLine(int(k.x()), 3, int(k.x()), h - 2)});
    // The on-air knob takes precedence, so a grabbed knob on air is told apart by its orange lines
    // alone.
    const SwitcherPixmap& knob = m_alternate ? m_knobOnAir : (m_grabbed ? m_knobActive : m_knob);
    p->drawPixmap((k + m_knobOffset).toPoint(), knob);
}

// ---------------------------------------------------------------- exposure, iris and lens

CameraControlExposureIrisWidget::CameraControlExposureIrisWidget(QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_font(programFont(9, 1)), m_captionPen(UiColours::textDim),
      m_wheelCaptionPen(UiColours::mediaSlotGrey)
{
    initWidgetArtwork();
    using Px = SwitcherPixmap;
    m_slider = new SwitcherGraphicsSlider(Qt::Vertical, this);
    // The ceiling can be dragged down to a tenth, not to zero, so the slider keeps some iris
    // travel for the stick. At 0.1 the full height of the pad still covers 0 to 0.1.
    m_slider->setRange(0.1, 1.0);
    m_slider->setHandlePixmaps(Px(QStringLiteral(":/Camera_Coarse_Slider_toggle_Default.png")),
                               Px(QStringLiteral(":/Camera_Coarse_Slider_toggle_Active.png")));
    m_lights = new SwitcherGraphicsLights(Px(QStringLiteral(":/Camera_Coarse_Fader_Light_On.png")),
                                          Px(QStringLiteral(":/Camera_Coarse_Fader_Light_Off.png")),
                                          Px(QStringLiteral(":/Camera_Coarse_Fader_Light_Locked.png")), 24, this);
    m_autoFocus = new SwitcherGraphicsButton(Px(QStringLiteral(":/Camera_Auto_focus__Default.png")),
                                             Px(QStringLiteral(":/Camera_Auto_focus__Push.png")), Px(), Px(), this);
    const Px lh(QStringLiteral(":/Camera_Gain_SS_Buttons_Left_Hover.png"));
    const Px lp(QStringLiteral(":/Camera_Gain_SS_Buttons_Left_Press.png"));
    const Px rh(QStringLiteral(":/Camera_Gain_SS_Buttons_Right_Hover.png"));
    const Px rp(QStringLiteral(":/Camera_Gain_SS_Buttons_Right_Press.png"));
    m_gain = new SwitcherGraphicsSpinBox(Px(), lh, lp, Px(), rh, rp, this);
    m_shutter = new SwitcherGraphicsSpinBox(Px(), lh, lp, Px(), rh, rp, this);
    m_whiteBalance = new SwitcherGraphicsSpinBox(Px(), lh, lp, Px(), rh, rp, this);
    m_focusWheel = new SwitcherGraphicsWheel(Px(QStringLiteral(":/Camera_Jog_Wheel_Background.png")),
                                             Px(QStringLiteral(":/Camera_Jog_Wheel_texture.png")),
                                             Px(QStringLiteral(":/Camera_Jog_Wheel_Gradient.png")), this);
    m_focusWheel->setTextureMargins(1, 0, -1, 0);
    m_zoom = new SwitcherGraphicsSliderWheel(Qt::Vertical, Px(QStringLiteral(":/Camera_Zoom_Wheel_Background.png")),
                                             Px(QStringLiteral(":/Camera_Zoom_Wheel_texture.png")),
                                             Px(QStringLiteral(":/Camera_Zoom_Wheel_Gradient.png")),
                                             Px(QStringLiteral(":/Camera_Zoom_Wheel_Dot.png")), this);
    m_joystick = new CameraControlJoystickWidget(this);

    using W = CameraControlExposureIrisWidget;
    connect(m_slider, &SwitcherGraphicsSlider::valueChange, this, &W::onSliderValueChange);
    // The range slider writes the iris as it moves and ignores the camera's
    // reports while held: once let go it shows the iris the camera holds, so
    // a move the camera refused or kept does not stay shown.
    connect(m_slider, &SwitcherGraphicsSlider::sliderReleased, this, [this] {
        if (m_irisWhileHeld)
            setIris(*m_irisWhileHeld);
    });
    connect(m_zoom, &SwitcherGraphicsSliderWheel::valueChanged, this, &W::onZoomValueChange);
    connect(m_joystick, &CameraControlJoystickWidget::positionChanged, this, &W::onJoystickPositionChange);
    connect(m_joystick, &CameraControlJoystickWidget::grabChanged, this, &W::onJoystickGrabChange);
    connect(m_gain, &SwitcherGraphicsSpinBox::valueChanged, this,
            [this](int i, const QString&) { onDecibelValueChange(i); });
    connect(m_shutter, &SwitcherGraphicsSpinBox::valueChanged, this,
            [this](int i, const QString&) { onShutterValueChange(i); });
    connect(m_whiteBalance, &SwitcherGraphicsSpinBox::valueChanged, this,
            [this](int i, const QString&) { onWhiteBalanceValueChange(i); });
    connect(m_autoFocus, &SwitcherGraphicsButton::clicked, this, [this] { Q_EMIT autoFocusPressed(); });
    connect(m_focusWheel, &SwitcherGraphicsWheel::relativeMovement, this,
            [this](double rel, Qt::KeyboardModifiers) { Q_EMIT focusChanged(rel); });

    // The 48 and 49 are the strips left and right of the pad in layoutControls(), so at this width
    // the pad gets exactly the joystick's preferred width. Changing a strip means changing both
    // places.
    setPreferredWidth(m_joystick->preferredWidth() + 48 + 49);
    setPreferredHeight(350);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Runs after the last child is created, because it goes through the pointers of the child
    // controls without checking them.
    layoutControls();
    {
        // The slider is connected by now, and an unblocked change would send an iris to the camera
        // before the operator has touched anything.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(1.0);
    }
    // Stick and lights are set by hand to fit the members' starting values: iris 0.5 under a full
    // ceiling is half height and 12 of 24 lights.
    m_joystick->setY(0.5);
    m_lights->setLitCount(12);
}

void CameraControlExposureIrisWidget::installEventFilters(QObject* filter)
{
    for (QObject* o : std::initializer_list<QObject*>{this, m_autoFocus, m_slider, m_joystick, m_gain, m_shutter,
                                                      m_whiteBalance, m_focusWheel, m_zoom})
        o->installEventFilter(filter);
    // Installed on the slider a second time through its own method, in addition to the plain
    // filter from the loop.
    m_slider->installSliderEventFilter(filter);
}

void CameraControlExposureIrisWidget::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

void CameraControlExposureIrisWidget::setOnAir(bool onAir) { m_joystick->setAlternateStick(onAir); }

void CameraControlExposureIrisWidget::updateLights() { m_lights->setLitCount(int(m_iris * 24 + 0.5)); }

void CameraControlExposureIrisWidget::setCoarseSilently(double value)
{
    m_coarse = value;
    // The blocker keeps the slider from calling onSliderValueChange(), which would send iris and
    // ceiling out again and, on a drag, call back into this method.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(value);
}

// The top of the pad is y = 0 and means open, hence 1 - y. With a ceiling of 0.8, y = 0.25 gives a
// fraction of 0.75 and an iris of 0.6. Both values are stored before either signal goes out, so a
// listener reading iris() and pedestal() gets a matching pair.
void CameraControlExposureIrisWidget::onJoystickPositionChange(double x, double y)
{
    m_fraction = 1 - y;
    const double iris = m_coarse * m_fraction;
    const bool irisChanged_ = iris != m_iris, pedestalChanged = x != m_pedestal;
    m_iris = iris;
    m_pedestal = x;
    updateLights();
    if (irisChanged_)
        Q_EMIT irisChanged(m_iris);
    if (pedestalChanged)
        Q_EMIT pedistalChanged(m_pedestal, m_pedestalContext);
}

void CameraControlExposureIrisWidget::onJoystickGrabChange(bool grabbed)
{
    if (grabbed)
        return;
    // On letting go, both values are sent once more even if unchanged, so the camera's last order
    // is the place where the knob stopped.
    Q_EMIT irisChanged(m_iris);
    Q_EMIT pedistalChanged(m_pedestal, m_pedestalContext);
}

// Moving the ceiling keeps the fraction, so the knob stays put while the iris scales: at a
// fraction of 0.5, going from 1.0 to 0.6 takes the iris from 0.5 to 0.3.
void CameraControlExposureIrisWidget::onSliderValueChange(double value)
{
    setCoarseSilently(clamp01(value));
    m_iris = m_fraction * m_coarse;
    updateLights();
    Q_EMIT irisChanged(m_iris);
    Q_EMIT irisCoarseChanged(m_coarse);
}

// The signed square gives fine control near rest and full speed at the end, with the direction
// reversed: 0.5 becomes -0.25 and -1 becomes 1.
void CameraControlExposureIrisWidget::onZoomValueChange(double x) { Q_EMIT zoomSpeedChanged(-x * std::fabs(x)); }

void CameraControlExposureIrisWidget::onDecibelValueChange(int index)
{
    // The index counts in the list on show, which may hold the camera's own value as well, so it
    // must not be looked up in the offered list.
    if (index >= 0 && index < m_gainValues.size() && index < m_gainDecibels.size())
        Q_EMIT gainChanged(m_gainValues[index]);
}

void CameraControlExposureIrisWidget::onShutterValueChange(int index)
{
    if (index >= 0 && index < m_shutterValues.size())
        Q_EMIT shutterChanged(roundHalfAway(m_shutterValues[index]));
}

void CameraControlExposureIrisWidget::onWhiteBalanceValueChange(int index)
{
    if (index >= 0 && index < m_whiteBalanceValues.size())
        Q_EMIT whiteBalanceChanged(m_whiteBalanceValues[index]);
}

void CameraControlExposureIrisWidget::setIris(double value)
{
    // Moving the knob or slider under the operator's hand would fight the drag, so the report is
    // set aside; a later one replaces it.
    if (m_joystick->isGrabbed() || m_slider->isSliderDown()) {
        m_irisWhileHeld = value;
        return;
    }
    m_irisWhileHeld.reset();
    const double v = clamp01(value);
    // An iris of 0.3 comes back as 614/2048, about 0.2998. That equals the quantised 0.3, so the
    // finer value and the knob stay as they are.
    if (v == quantised(m_iris))
        return;
    // An iris above the ceiling cannot be shown as a fraction of it, so the ceiling opens fully:
    // ceiling 0.5 and report 0.75 give ceiling 1.0, fraction 0.75 and y = 0.25. At or below the
    // ceiling it is kept, and the fraction cannot exceed 1.
    if (v > quantised(m_coarse))
        setCoarseSilently(1.0);
    m_iris = v;
    if (m_coarse > 0)
        m_fraction = m_iris / m_coarse;
    m_joystick->setY(1 - m_fraction);
    updateLights();
}

// Takes a new ceiling as the slider does, keeping the fraction and letting the iris follow, but
// sends no signal.
void CameraControlExposureIrisWidget::setIrisCoarse(double value)
{
    setCoarseSilently(clamp01(value));
    m_iris = clamp01(m_coarse * m_fraction);
    if (m_coarse > 0) // a zero ceiling keeps the fraction
        m_fraction = m_iris / m_coarse;
    m_joystick->setY(1 - m_fraction);
    updateLights();
}

void CameraControlExposureIrisWidget::setPedistal(double level, ColourRGBY context)
{
    // Taken even when the level is ignored below, because the next pedistalChanged sends this
    // context along with the stick's value.
    m_pedestalContext = context;
    if (level == quantised(m_pedestal) || m_joystick->isGrabbed())
        return;
    m_pedestal = level;
    m_joystick->setX(level);
}

void CameraControlExposureIrisWidget::setFocus(double value)
{
    // The wheel has no absolute position, so it is turned by the difference from the last value
    // set here: from 0.4 to 0.55 it turns by 0.15.
    m_focusWheel->relativeMove(value - m_focus);
    m_focus = value;
}

void CameraControlExposureIrisWidget::setDecibelValuesFromGain(QVector<int> gains)
{
    m_gainOffered = gains;
    showGainSteps(gains);
}

void CameraControlExposureIrisWidget::showGainSteps(const QVector<int>& gains)
{
    // Decibels count from the first offered gain, whatever else is shown.
    const int reference = m_gainOffered.value(0);
    m_gainValues = gains;
    m_gainDecibels.clear();
    QStringList labels;
    for (int gain : gains) {
        // Twenty times the logarithm of the ratio: with a first gain of 400, 800 gives 6.02 and
        // reads 6, while an added 200 gives -6.
        const int db = (reference <= 0 || gain <= 0) ? 0 : roundHalfAway(20 * std::log10(double(gain) / reference));
        m_gainDecibels.append(db);
        QString text =
            QCoreApplication::translate("CameraControlExposureIrisWidget", "%1db", "camera control gain value format")
                .arg(db);
        // A negative number brings its own sign, so a plus is put before the others, zero
        // included.
        labels.append(db >= 0 ? QStringLiteral("+") + text : text);
    }
    m_gain->setValues(labels);
}

void CameraControlExposureIrisWidget::setDecibelFromGain(int gain)
{
    const QVector<int> steps = stepsShowing(
        m_gainOffered, gain, [](int a, int b) { return a == b; }, [](int a, int b) { return a < b; });
    // The labels are rebuilt only when the list really differs, so repeated reports of one gain
    // leave the stepper's entries alone.
    if (steps != m_gainValues)
        showGainSteps(steps);
    const int i = m_gainValues.lastIndexOf(gain);
    if (i < 0 || i >= m_gainDecibels.size())
        return;
    // Close gains can round to the same label. With 400, 800, 810 the decibels are 0, 6, 6, and a
    // held 810 selects the first +6db.
    const int shown = m_gainDecibels.indexOf(m_gainDecibels[i]);
    if (shown >= 0)
        m_gain->setCurrent(shown);
}

void CameraControlExposureIrisWidget::rebuildShutterLabels()
{
    QStringList labels;
    // The exposure in microseconds is shown as a fraction of a second: 16666.67 reads 1/60.
    // Exposures have to be above zero, as they are the divisor.
    for (qreal v : qAsConst(m_shutterValues))
        labels.append(QStringLiteral("1/%1").arg(roundHalfAway(1000000.0 / v)));
    m_shutter->setValues(labels);
}

void CameraControlExposureIrisWidget::setShutterValues(QVector<qreal> values)
{
    m_shutterValuesAll = values;
    m_shutterValues = values;
    rebuildShutterLabels();
}

void CameraControlExposureIrisWidget::setCameraFramesPerSecond(int fps)
{
    m_framesPerSecond = fps;
    // Read before the labels are replaced and set again after, so the same step stays selected.
    const int current = m_shutter->currentIndex();
    rebuildShutterLabels();
    m_shutter->setCurrent(current);
}

void CameraControlExposureIrisWidget::setShutter(int us)
{
    // Exposures match within a microsecond: the offered ones are fractions.
    auto matches = [](qreal a, qreal b) { return std::fabs(a - b) <= 1.0; };
    // The order is reversed against the gains: exposures run from long to short, so 16667 goes
    // between 20000 and 10000.
    const QVector<qreal> steps =
        stepsShowing<qreal>(m_shutterValuesAll, us, matches, [](qreal a, qreal b) { return a > b; });
    if (steps != m_shutterValues) {
        m_shutterValues = steps;
        rebuildShutterLabels();
    }
    // The first step within the tolerance is selected. The list holds one at this point, because
    // an unmatched value was added above.
    for (int i = 0; i < m_shutterValues.size(); ++i)
        if (matches(m_shutterValues[i], us)) {
            m_shutter->setCurrent(i);
            return;
        }
}

void CameraControlExposureIrisWidget::setWhiteBalanceValues(QVector<int> values)
{
    // Stored before the steps are shown, since setWhiteBalance() builds later lists from the
    // offered values and not from those on show.
    m_whiteBalanceOffered = values;
    showWhiteBalanceSteps(values);
}

void CameraControlExposureIrisWidget::showWhiteBalanceSteps(const QVector<int>& kelvins)
{
    m_whiteBalanceValues = kelvins;
    QStringList labels;
    for (int v : kelvins)
        labels.append(QCoreApplication::translate("CameraControlExposureIrisWidget", "%1K",
                                                  "white balance value (colour temperature)")
                          .arg(v));
    m_whiteBalance->setValues(labels);
}

void CameraControlExposureIrisWidget::setWhiteBalance(int kelvin)
{
    const QVector<int> steps = stepsShowing(
        m_whiteBalanceOffered, kelvin, [](int a, int b) { return a == b; }, [](int a, int b) { return a < b; });
    // As with the gain, a value between the steps gets its own place: 5600 goes between 5000 and
    // 6000, and drops out when an offered value returns.
    if (steps != m_whiteBalanceValues)
        showWhiteBalanceSteps(steps);
    const int i = m_whiteBalanceValues.indexOf(kelvin);
    if (i >= 0)
        m_whiteBalance->setCurrent(i);
}

void CameraControlExposureIrisWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    layoutControls();
}

void CameraControlExposureIrisWidget::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    layoutControls();
}

// Sets the areas that paint() uses along with the children's places, so captions and controls move
// together. A QRect built from two points includes both, which explains the odd ones: 48 to W - 50
// is W - 97 pixels wide.
void CameraControlExposureIrisWidget::layoutControls()
{
    const int W = int(size().width()), H = int(size().height());
    m_band = QRect(QPoint(0, 0), QPoint(W - 1, 30));
    m_gain->setTextWidth(55);
    m_shutter->setTextWidth(60);
    m_whiteBalance->setTextWidth(55);
    // The text widths have to be set first, since the preferred widths depend on them. The 20
    // stands for the two gaps of 10 between three steppers.
    const double total = m_gain->preferredWidth() + m_shutter->preferredWidth() + m_whiteBalance->preferredWidth() + 20;
    double x = (W - 1) / 2 - total / 2;
    for (SwitcherGraphicsSpinBox* s : {m_gain, m_shutter, m_whiteBalance}) {
        s->setPos(x, 7);
        s->resize(s->preferredSize());
        x += s->preferredWidth() + 10;
    }
    m_pad = QRect(QPoint(48, 41), QPoint(W - 50, H - 34));
    m_joystick->setPos(m_pad.topLeft());
    m_joystick->setPreferredSize(m_pad.size());
    m_joystick->resize(m_pad.size());
    m_leftStrip = QRect(QPoint(0, 45), QPoint(47, H - 10));
    m_lights->setPos(10, 68);
    m_lights->setPreferredSize(28, H - 101);
    m_lights->resize(28, std::max(0, H - 101));
    m_lightsArea = QRect(10, 68, 28, std::max(0, H - 101));
    // The right strip runs from 45 to H - 10 and is split in two: at a height of 350, h is 296,
    // zoom gets 45 to 192 and the slider 193 to 340.
    const int h = H - 54;
    m_upperRight = QRect(QPoint(W - 49, 45), QPoint(W - 2, 44 + h / 2));
    m_lowerRight = QRect(QPoint(W - 49, 45 + int(h * 0.5)), QPoint(W - 2, H - 10));
    auto place = [&](QGraphicsWidget* item, const QRect& half) {
        // Leaves 19 pixels above for the caption and 31 below, so a half 148 high gives its
        // control 98. A half too short for both gives zero.
        const double span = std::max(0, half.height() - 19 - 31);
        item->setPos(W - 49 + int(24 - item->preferredWidth() / 2), half.top() + 19);
        item->setPreferredHeight(span);
        item->resize(item->preferredWidth(), span);
    };
    place(m_zoom, m_upperRight);
    place(m_slider, m_lowerRight);
    // The button is centred under the slider, so the slider has to be placed and sized before this
    // line.
    m_autoFocus->setPos(m_slider->pos().x() + m_slider->size().width() / 2 - m_autoFocus->minimumWidth() / 2,
                        H - 4 - m_autoFocus->minimumWidth());
    m_autoFocus->resize(m_autoFocus->preferredSize());
    m_focusWheel->resize(m_focusWheel->preferredSize());
    // QRect::bottom() is the last row inside the pad; the 1 steps out of it and the 7 is the gap.
    m_focusWheel->setPos(m_pad.left() + (m_pad.width() - m_focusWheel->preferredWidth()) / 2, m_pad.bottom() + 1 + 7);
}

void CameraControlExposureIrisWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    p->setPen(Qt::NoPen);
    p->setBrush(UiColours::black);
    p.drawAlignedRect(m_band);
    p.setPen(QPen(m_highlighted ? UiColours::buttonMid : UiColours::dialogBackground));
    p.drawAlignedLines({QLine(0, 0, m_band.right(), 0), QLine(0, 30, m_band.right(), 30)});
    const char* ctx = "CameraControlExposureIrisWidget";
    p->setFont(m_font);
    p->setPen(m_captionPen);
    auto caption = [&](const QRect& r, Qt::Alignment a, const char* text, const char* comment) {
        p->drawText(r, a, QCoreApplication::translate(ctx, text, comment));
    };
    caption(m_lowerRight, Qt::AlignTop | Qt::AlignHCenter, "COARSE", "iris/exposure control");
    caption(m_upperRight, Qt::AlignTop | Qt::AlignHCenter, "ZOOM", "zoom control");
    caption(m_leftStrip, Qt::AlignTop | Qt::AlignHCenter, "OPEN", "iris open");
    caption(m_leftStrip, Qt::AlignBottom | Qt::AlignHCenter, "CLOSE", "iris close");
    // Read from the wheel itself, so the letters at a quarter and three quarters of its height and
    // the marks at its middle follow the layout.
    const QRectF z = m_zoom->geometry();
    p->setPen(m_wheelCaptionPen);
    p->drawText(QPoint(int(z.x() - 12), int(z.y() + z.height() / 4 + 5)),
                QCoreApplication::translate(ctx, "T", "zoom T"));
    p->drawText(QPoint(int(z.x() - 12), int(z.y() + 3 * z.height() / 4 + 5)),
                QCoreApplication::translate(ctx, "W", "zoom W"));
    p.setPen(m_captionPen);
    const int my = int(z.y() + z.height() / 2), zx = int(z.x()), zr = int(z.x() + z.width());
    p.drawAlignedLines({QLine(zx - 2, my, zx - 6, my), QLine(zr + 1, my, zr + 5, my)});
}

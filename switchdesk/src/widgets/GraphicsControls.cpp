// The controls that live in graphics scenes: slider, slide label, spin box,
// thumb wheel, shuttle wheel and dial.
#include "GraphicsControls.h"

#include "ProgramFont.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneResizeEvent>
#include <QGraphicsSceneWheelEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSlider>
#include <QStyleFactory>
#include <QTimer>

#include <cmath>

// ---------------------------------------------------------------- slider

SliderProxyStyle::SliderProxyStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("windows"))) {}

// Only the slider length is replaced; all other metrics go to the base style. QSlider uses this
// length to turn a mouse position into a slider position, so it has to match the painted handle or
// the picture drifts from the pointer.
int SliderProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_SliderLength)
        return handleLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

SwitcherGraphicsSlider::SwitcherGraphicsSlider(Qt::Orientation orientation, QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_orientation(orientation)
{
    m_slider = new QSlider(orientation);
    // The inner slider counts in 400 whole steps, whatever range the outer value has. With the
    // default range 0..1 one step is worth 0.0025.
    m_slider->setRange(0, 400);
    m_slider->setSingleStep(40);
    m_slider->setValue(0);
    m_slider->setAttribute(Qt::WA_NoSystemBackground, true);
    m_style = new SliderProxyStyle;
    // QWidget::setStyle does not take ownership, which is why the destructor deletes the style
    // itself, and only after the slider that uses it.
    m_slider->setStyle(m_style);
    m_proxy = new QGraphicsProxyWidget(this);
    m_proxy->setWidget(m_slider);
    // Keeps the proxy from drawing the widget. The slider still gets its mouse events, while
    // paint() draws groove and handle.
    m_proxy->setFlag(QGraphicsItem::ItemHasNoContents, true);
    m_slider->installEventFilter(this);
    // actionTriggered comes from user actions and not from QSlider::setValue, so a value set by
    // the program moves the handle without being reported back as a change.
    connect(m_slider, &QSlider::actionTriggered, this, &SwitcherGraphicsSlider::onSliderActionTriggered);
    connect(m_slider, &QSlider::sliderPressed, this, &SwitcherGraphicsSlider::onSliderPressedReleased);
    connect(m_slider, &QSlider::sliderReleased, this, &SwitcherGraphicsSlider::onSliderPressedReleased);
    HeldPressWatch::watchSlider(m_slider);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

SwitcherGraphicsSlider::~SwitcherGraphicsSlider()
{
    // The proxy deletes the slider; the style outlives it until here.
    delete m_proxy;
    delete m_style;
}

// The lower limit is applied last, so it wins if the limits are ever the wrong way round: with
// minimum 5 and maximum 1, a value of 3 becomes 1 and then 5.
double SwitcherGraphicsSlider::clamp(double v) const
{
    v = std::min(v, m_maximum);
    return std::max(v, m_minimum);
}

void SwitcherGraphicsSlider::onSliderActionTriggered(int)
{
    // At this signal sliderPosition() already holds the new place while value() still has the old
    // one. In a range of 0..10, position 100 gives 10 * 0.25 + 0 = 2.5.
    const double v = clamp((m_maximum - m_minimum) * (m_slider->sliderPosition() / 400.0) + m_minimum);
    if (v == m_value)
        return;
    m_value = v;
    update();
    Q_EMIT valueChange(v);
}

// Serves both press and release, as the handle picture may change on either. The slider has
// updated its down state before it signals, so isSliderDown() tells the two apart.
void SwitcherGraphicsSlider::onSliderPressedReleased()
{
    update();
    if (!m_slider->isSliderDown())
        Q_EMIT sliderReleased();
}

// Sets the value from the program and emits no valueChange.
void SwitcherGraphicsSlider::setValue(double value)
{
    const double v = clamp(value);
    if (v == m_value)
        return;
    m_value = v;
    const double span = m_maximum - m_minimum;
    // Only the handle position is rounded; m_value keeps full precision. In 0..1 a value of 0.333
    // gives 133.2, so the handle sits at 133. An empty range would divide by zero and uses
    // position 0 instead.
    const long position = span != 0 ? std::lround((v - m_minimum) / span * 400.0) : 0;
    m_slider->setValue(int(position));
    update();
}

void SwitcherGraphicsSlider::setRange(double min, double max)
{
    m_minimum = min;
    m_maximum = max;
    setValue(m_value);
}

bool SwitcherGraphicsSlider::eventFilter(QObject* object, QEvent* event)
{
    // The slider moves by mouse only.
    if (object == m_slider && (event->type() == QEvent::KeyPress || event->type() == QEvent::Wheel))
        return true;
    return QGraphicsWidget::eventFilter(object, event);
}

void SwitcherGraphicsSlider::setGroovePixmap(const SwitcherPixmap& pixmap)
{
    m_groove = pixmap;
    // A vertical slider keeps the picture but paint() draws a plain line in its place, so the
    // picture has no say in the width there.
    if (m_orientation == Qt::Horizontal)
        setPreferredWidth(pixmap.logicalWidth());
    update();
}

void SwitcherGraphicsSlider::setHandlePixmaps(const SwitcherPixmap& normal, const SwitcherPixmap& pressed)
{
    m_handle = normal;
    m_handlePressed = pressed;
    // A null picture leaves the preferred size and the handle length as they were. Otherwise the
    // picture's side across the travel sets the preferred size and its side along the travel sets
    // the handle length: a 20 x 40 picture on a vertical slider gives width 20 and length 40.
    if (!normal.isNull()) {
        if (m_orientation == Qt::Vertical) {
            setPreferredWidth(normal.logicalWidth());
            m_style->handleLength = normal.logicalHeight();
        } else {
            setPreferredHeight(normal.logicalHeight());
            m_style->handleLength = normal.logicalWidth();
        }
    }
    update();
}

void SwitcherGraphicsSlider::setGrooveOffset(const QPointF& offset)
{
    m_grooveOffset = offset;
    update();
}

// Qt runs the filter installed last first, so a filter added here sees key and wheel events before
// this class swallows them.
void SwitcherGraphicsSlider::installSliderEventFilter(QObject* filter) { m_slider->installEventFilter(filter); }

bool SwitcherGraphicsSlider::isSliderDown() const { return m_slider->isSliderDown(); }

void SwitcherGraphicsSlider::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    const QSizeF s = event->newSize();
    // The embedded widget can only have whole-pixel sizes, so the fractional scene size is rounded
    // first.
    m_proxy->resize(QSizeF(qRound(s.width()), qRound(s.height())));
}

void SwitcherGraphicsSlider::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter sp(painter);
    const qreal w = size().width(), h = size().height();
    // Without a pressed picture the normal one stays in use while the slider is held.
    const SwitcherPixmap& handle = m_slider->isSliderDown() && !m_handlePressed.isNull() ? m_handlePressed : m_handle;
    const double inner = m_slider->value() / 400.0;
    if (m_orientation == Qt::Vertical) {
        // The line is inset by half a handle at each end, so the handle's middle travels exactly
        // along it. With height 200 and a handle of 40 it starts at 20 and is 160 long.
        const QRect track(int(w * 0.5), m_handle.logicalHeight() / 2, 1, int(h - m_handle.logicalHeight()));
        painter->setRenderHint(QPainter::Antialiasing, true);
        sp.setPen(QPen(UiColours::controlShadow, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(track, 1, 1);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(UiColours::dialogBorder);
        sp.drawAlignedRect(track);
        // The maximum is at the top, hence 1 - inner. With height 200, a handle of 40 and a
        // quarter of the range, the handle's top is at 0.75 * 160 = 120.
        painter->drawPixmap(int((w - handle.logicalWidth()) * 0.5), int((1 - inner) * (h - handle.logicalHeight())),
                            handle);
    } else {
        painter->drawPixmap(int(m_grooveOffset.x() + (w - m_groove.logicalWidth()) * 0.5),
                            int(m_grooveOffset.y() + (h - m_groove.logicalHeight()) * 0.5), m_groove);
        painter->drawPixmap(int(inner * (w - handle.logicalWidth())), int((h - handle.logicalHeight()) * 0.5), handle);
    }
}

// ---------------------------------------------------------------- slide label

SwitcherGraphicsSlideLabel::SwitcherGraphicsSlideLabel(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    // The watch ends the drag through the same method as a normal release, so listeners get the
    // same closing signal.
    m_held = new HeldPressWatch(this, [this] { endDrag(); });
}

void SwitcherGraphicsSlideLabel::setText(const QString& text)
{
    m_text = text;
    update();
}

void SwitcherGraphicsSlideLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void SwitcherGraphicsSlideLabel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    // A further press during a drag changes nothing, so slideIsChanging(true) goes out once for
    // each drag and the reference point does not jump.
    if (m_dragging)
        return;
    m_dragging = true;
    m_held->start(event->widget());
    m_last = event->pos();
    Q_EMIT slideIsChanging(true);
}

void SwitcherGraphicsSlideLabel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_dragging)
        return;
    // Reports the distance since the last move, not since the press, so receivers have to add the
    // steps up. Positions 10, 13 and 12 give +3 and then -1. A purely vertical move reports 0.
    Q_EMIT slideChanged(event->pos().x() - m_last.x());
    m_last = event->pos();
}

void SwitcherGraphicsSlideLabel::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { endDrag(); }

void SwitcherGraphicsSlideLabel::ungrabMouseEvent(QEvent* event)
{
    QGraphicsWidget::ungrabMouseEvent(event);
    endDrag();
}

// Release, a lost mouse grab and the held-press watch all end up here, and more than one may come
// for the same drag. The result of endItemHold decides whether the closing signal is sent.
void SwitcherGraphicsSlideLabel::endDrag()
{
    if (!endItemHold(m_dragging, m_held, this))
        return;
    Q_EMIT slideIsChanging(false);
}

void SwitcherGraphicsSlideLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter sp(painter);
    painter->setFont(font());
    sp.setPen(QPen(palette().color(QPalette::WindowText)));
    painter->drawText(rect().toRect(), int(m_alignment), m_text);
}

// ---------------------------------------------------------------- spin box

SwitcherGraphicsSpinBox::SwitcherGraphicsSpinBox(const SwitcherPixmap& leftNormal, const SwitcherPixmap& leftHover,
                                                 const SwitcherPixmap& leftPressed, const SwitcherPixmap& rightNormal,
                                                 const SwitcherPixmap& rightHover, const SwitcherPixmap& rightPressed,
                                                 QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_font(programFont(4, 1)), m_pen(UiColours::textLight),
      m_pixmaps{leftNormal, leftHover, leftPressed, rightNormal, rightHover, rightPressed}
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setFocusPolicy(Qt::NoFocus);
    // The hints come first because a new minimum size can enlarge the item, and the arrow and text
    // areas are computed from its actual size.
    updateSizeHints();
    layoutRects();
    m_held = new HeldPressWatch(this, [this] {
        m_leftPressed = m_rightPressed = false;
        update();
        ungrabItem(this);
    });
}

void SwitcherGraphicsSpinBox::updateSizeHints()
{
    int height = 0;
    // The first picture with a size sets the height for the whole box, so the six pictures are
    // expected to be equally high.
    for (const SwitcherPixmap& p : m_pixmaps)
        if (!p.logicalSize().isNull()) {
            height = p.logicalHeight();
            break;
        }
    int leftWidth = 0, rightWidth = 0;
    // Pictures 0 to 2 belong to the left arrow and 3 to 5 to the right one, each in the order
    // normal, hover, pressed. The first with a size gives that side's width; a side with none
    // takes no room.
    for (int i = 0; i < 3; ++i)
        if (!m_pixmaps[i].logicalSize().isNull()) {
            leftWidth = m_pixmaps[i].logicalWidth();
            break;
        }
    for (int i = 3; i < 6; ++i)
        if (!m_pixmaps[i].logicalSize().isNull()) {
            rightWidth = m_pixmaps[i].logicalWidth();
            break;
        }
    // With arrows 12 wide and the default text width of 60 the box asks for 12 + 12 + 60 = 84.
    const QSizeF hint(rightWidth + leftWidth + m_textWidth, height);
    setMinimumSize(hint);
    setPreferredSize(hint);
}

void SwitcherGraphicsSpinBox::setTextWidth(int width)
{
    m_textWidth = width;
    updateSizeHints();
}

// Places the areas used for both hit testing and painting, so it has to run again after each
// resize. The hover pictures set the arrow sizes. In a box 100 wide with arrows of 12, the left
// one starts at 0, the right one at 88, and the text has 76 between them.
void SwitcherGraphicsSpinBox::layoutRects()
{
    const QRectF r = rect();
    const qreal cy = r.y() + r.height() * 0.5;
    const SwitcherPixmap& leftHover = m_pixmaps[1];
    const SwitcherPixmap& rightHover = m_pixmaps[4];
    m_leftRect = QRectF(0, int(cy - leftHover.logicalHeight() / 2), leftHover.logicalWidth(), leftHover.logicalHeight());
    m_rightRect = QRectF(int(r.x() + r.width() - rightHover.logicalWidth()), int(cy - rightHover.logicalHeight() / 2),
                         rightHover.logicalWidth(), rightHover.logicalHeight());
    m_textRect = QRectF(r.x() + m_leftRect.width(), r.y(), r.width() - m_rightRect.width() - m_leftRect.width(),
                        r.height());
}

void SwitcherGraphicsSpinBox::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    layoutRects();
}

void SwitcherGraphicsSpinBox::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
    update();
}

void SwitcherGraphicsSpinBox::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    update();
}

void SwitcherGraphicsSpinBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    // The arrow is chosen by where the press began. The release looks only at these flags, not at
    // its own position.
    m_leftPressed = m_leftRect.contains(event->pos());
    m_rightPressed = m_rightRect.contains(event->pos());
    m_held->start(event->widget());
    update();
}

void SwitcherGraphicsSpinBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_held->stop();
    event->accept();
    if (!m_values.isEmpty()) {
        if (m_leftPressed)
            step(-1);
        else if (m_rightPressed)
            step(+1);
    }
    m_leftPressed = m_rightPressed = false;
    update();
}

// Only the sign of delta counts, so step(5) also moves by one. The list wraps: with three values,
// +1 from index 2 gives 0 and -1 from index 0 gives 2.
void SwitcherGraphicsSpinBox::step(int delta)
{
    if (m_values.isEmpty() || delta == 0)
        return;
    int n = m_current + (delta > 0 ? 1 : -1);
    if (n < 0)
        n = m_values.size() - 1;
    else if (n >= m_values.size())
        n = 0;
    // In a list with one entry the wrap leads back to the same index, and there is nothing to ask
    // for.
    if (n == m_current)
        return;
    Q_EMIT valueChanged(n, m_values[n]);
}

void SwitcherGraphicsSpinBox::setValues(const QStringList& values)
{
    m_values = values;
    // A new list starts at its first entry, without a signal. Index -1 stands for an empty list,
    // and paint() then draws no text.
    m_current = values.isEmpty() ? -1 : 0;
    update();
}

void SwitcherGraphicsSpinBox::setCurrent(int index)
{
    // An index outside the list is moved to the nearest end: 7 in a list of three becomes 2. The
    // empty list is handled first because it has no valid bounds.
    m_current = m_values.isEmpty() ? -1 : qBound(0, index, m_values.size() - 1);
    update();
}

void SwitcherGraphicsSpinBox::setCurrent(const QString& text)
{
    // An unknown text leaves the index as it was, and of equal texts the first one is chosen.
    const int index = m_values.indexOf(text);
    if (index >= 0)
        m_current = index;
    update();
}

void SwitcherGraphicsSpinBox::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The arrows are drawn only under the pointer. The two normal pictures are never painted and
    // serve only for the size hints.
    if (m_hovered) {
        painter->drawPixmap(m_leftRect.topLeft(), m_leftPressed ? m_pixmaps[2] : m_pixmaps[1]);
        painter->drawPixmap(m_rightRect.topLeft(), m_rightPressed ? m_pixmaps[5] : m_pixmaps[4]);
    }
    if (m_current >= 0 && m_current < m_values.size()) {
        painter->setFont(m_font);
        painter->setPen(m_pen);
        painter->drawText(m_textRect, Qt::AlignCenter, m_values[m_current]);
    }
}

// ---------------------------------------------------------------- thumb wheel

SwitcherGraphicsWheel::SwitcherGraphicsWheel(const SwitcherPixmap& background, const SwitcherPixmap& texture,
                                             const SwitcherPixmap& shading, QGraphicsItem* parent)
    : SwitcherGraphicsWheel(parent)
{
    setBackgroundPixmap(background);
    setTexturePixmap(texture);
    setShadingPixmap(shading);
}

SwitcherGraphicsWheel::SwitcherGraphicsWheel(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    // The modifiers travel in the relativeMovement signal, and Qt needs the type registered by
    // name to carry it through a queued connection.
    qRegisterMetaType<Qt::KeyboardModifiers>("Qt::KeyboardModifiers");
    setAcceptedMouseButtons(Qt::LeftButton);
    m_held = new HeldPressWatch(this, [this] { endDrag(); });
}

void SwitcherGraphicsWheel::setBackgroundPixmap(const SwitcherPixmap& pixmap)
{
    m_background = pixmap;
    // The background is painted unscaled from the corner, so the item must not become smaller than
    // the picture.
    setMinimumSize(pixmap.logicalSize());
    setPreferredSize(pixmap.logicalSize());
    update();
}

void SwitcherGraphicsWheel::setTexturePixmap(const SwitcherPixmap& pixmap) { m_texture = pixmap; update(); }
void SwitcherGraphicsWheel::setShadingPixmap(const SwitcherPixmap& pixmap) { m_shading = pixmap; update(); }

void SwitcherGraphicsWheel::setTextureMargins(double m1, double m2, double m3, double m4)
{
    m_m1 = m1;
    m_m2 = m2;
    m_m3 = m3;
    m_m4 = m4;
    update();
}

void SwitcherGraphicsWheel::moveTexture(double delta)
{
    const int tw = m_texture.logicalWidth();
    if (tw <= 0)
        return; // no texture to scroll
    // Keeps the offset above -tw and at most 0, so the tiles begin at or before the left edge and
    // the scroll never runs out. With a texture 50 wide and offset -10, a move of 25 gives 15 and
    // then -35; a move of -45 gives -55 and then -5.
    int offset = int(m_offset + delta) % tw;
    if (offset > 0)
        offset -= tw;
    m_offset = offset;
}

void SwitcherGraphicsWheel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    grabMouse();
    m_dragging = true;
    m_held->start(event->widget());
    // The modifiers are taken at the press and hold for the whole drag, so pressing or releasing a
    // key halfway does not change what the drag does.
    m_modifiers = event->modifiers();
    m_last = event->pos();
    setCursor(Qt::ClosedHandCursor);
}

void SwitcherGraphicsWheel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_dragging)
        return;
    const double dx = event->pos().x() - m_last.x();
    m_last = event->pos();
    moveTexture(dx);
    if (dx == 0)
        return;
    // The movement is sent as a share of the wheel's width, so it does not depend on the item's
    // size: 10 pixels on a wheel 200 wide are 0.05.
    Q_EMIT relativeMovement(dx / size().width(), m_modifiers);
    update();
}

void SwitcherGraphicsWheel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    endDrag();
}

void SwitcherGraphicsWheel::ungrabMouseEvent(QEvent* event)
{
    QGraphicsWidget::ungrabMouseEvent(event);
    endDrag();
}

void SwitcherGraphicsWheel::endDrag()
{
    if (!endItemHold(m_dragging, m_held, this))
        return;
    m_modifiers = Qt::NoModifier;
    setCursor(Qt::ArrowCursor);
}

void SwitcherGraphicsWheel::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (m_dragging)
        return;
    // Each wheel event counts as one pixel however large its delta is, and turning up moves to the
    // left. On a wheel 200 wide that sends -0.005.
    const double step = event->delta() > 0 ? -1.0 : 1.0;
    moveTexture(step);
    Q_EMIT relativeMovement(step / size().width(), event->modifiers());
    update();
}

// The counterpart of relativeMovement: turns a share of the width back into pixels, and emits
// nothing, so a change from elsewhere can be shown without causing another. During a drag it is
// ignored, since the drag already moves the texture.
void SwitcherGraphicsWheel::relativeMove(double rel)
{
    if (m_dragging)
        return;
    moveTexture(size().width() * rel);
    update();
}

void SwitcherGraphicsWheel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter sp(painter);
    const QRectF r = rect();
    painter->drawPixmap(0, 0, m_background);
    // The first two margins move the left and top edges inwards; the last two are added to the
    // right and bottom edges, so a negative value insets them. With width 100, m_m1 = 4 and m_m3 =
    // -4 the texture runs from 4 to 96.
    sp.drawTiledPixmap(QRectF(r.x() + m_m1, r.y() + m_m2, r.width() - m_m1 + m_m3, r.height() - m_m2 + m_m4),
                       m_texture, QPointF(m_offset + r.x(), 0));
    painter->save();
    // Multiply lets the shading darken the texture below it. The save and restore around it keep
    // this mode from affecting what is painted next.
    painter->setCompositionMode(QPainter::CompositionMode_Multiply);
    painter->drawPixmap(0, 0, m_shading);
    painter->restore();
}

// ---------------------------------------------------------------- shuttle wheel

SwitcherGraphicsSliderWheel::SwitcherGraphicsSliderWheel(Qt::Orientation orientation, const SwitcherPixmap& background,
                                                         const SwitcherPixmap& texture, const SwitcherPixmap& shading,
                                                         const SwitcherPixmap& indicator, QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_orientation(orientation), m_background(background), m_texture(texture),
      m_shading(shading), m_indicator(indicator)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    m_lockout = new QTimer(this);
    m_lockout->setSingleShot(true);
    m_lockout->setInterval(400);
    // The animation finds its target by this name, which must match the Q_PROPERTY in the header.
    m_animation = new QPropertyAnimation(this, "valueProperty", this);
    m_held = new HeldPressWatch(this, [this] { springBack(); });
    if (orientation == Qt::Vertical)
        setPreferredWidth(background.width());
    else
        setPreferredHeight(background.height());
}

qreal SwitcherGraphicsSliderWheel::length() const
{
    return m_orientation == Qt::Vertical ? size().height() : size().width();
}

// Called for each animation frame. It emits no valueChanged, so the glide back to the centre is
// only seen and not passed on as new values.
void SwitcherGraphicsSliderWheel::setValueProperty(double value)
{
    m_value = value;
    update();
}

int SwitcherGraphicsSliderWheel::indicatorPosition() const
{
    const qreal L = length();
    // Maps -1..1 to the middle 80 percent of the length. With length 200, -1 gives 20, 0 gives 100
    // and 1 gives 180.
    return int((0.9 * L - 0.1 * L) * (m_value + 1) * 0.5 + 0.1 * L);
}

bool SwitcherGraphicsSliderWheel::isLockedOut() const { return m_lockout->isActive(); }

void SwitcherGraphicsSliderWheel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    // Catches a wheel that is still springing back, so the drag goes on from the value shown at
    // that moment.
    m_animation->stop();
    m_last = event->pos();
    grabMouse();
    m_dragging = true;
    m_held->start(event->widget());
    setCursor(Qt::ClosedHandCursor);
}

void SwitcherGraphicsSliderWheel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_dragging || m_lockout->isActive())
        return;
    const qreal L = length();
    if (L <= 0)
        return;
    const qreal delta = m_orientation == Qt::Vertical ? event->pos().y() - m_last.y() : event->pos().x() - m_last.x();
    m_last = event->pos();
    // Half the length is a full deflection: on a wheel 200 long, 30 pixels change the value by
    // 0.3. Down and right are positive.
    double value = qBound(-1.0, m_value + delta / (L * 0.5), 1.0);
    // A move that reaches or crosses 0 stops there: from -0.2 to 0.1 becomes 0, and moves are then
    // ignored for the 400 ms of the lockout. m_previous is 0 afterwards, so neither test holds and
    // the wheel can leave the centre either way.
    if ((m_previous < 0 && value >= 0) || (m_previous > 0 && value <= 0)) {
        value = 0; // the detent at the centre
        m_lockout->start();
    }
    m_value = value;
    Q_EMIT valueChanged(value);
    m_previous = value;
    update();
}

void SwitcherGraphicsSliderWheel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    springBack();
}

void SwitcherGraphicsSliderWheel::ungrabMouseEvent(QEvent* event)
{
    QGraphicsWidget::ungrabMouseEvent(event);
    springBack();
}

void SwitcherGraphicsSliderWheel::springBack()
{
    // Whatever the wheel drives (a camera's zoom) runs until it reads 0.
    if (!endItemHold(m_dragging, m_held, this))
        return;
    m_previous = 0;
    // Listeners get 0 now, while m_value keeps the place of release for the animation. Let go at
    // 0.6, the wheel still glides from 0.6 to 0 for 300 ms.
    Q_EMIT valueChanged(0);
    setCursor(Qt::ArrowCursor);
    m_animation->stop();
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(300);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->start();
}

void SwitcherGraphicsSliderWheel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter sp(painter);
    const QRectF r = rect();
    const int position = indicatorPosition();
    const bool vertical = m_orientation == Qt::Vertical;
    const int textureLength = vertical ? m_texture.logicalHeight() : m_texture.logicalWidth();
    int offset = 0;
    // Ties the texture to the indicator, folded so that tiles start at or before the edge:
    // position 130 with a texture of 50 gives 30 and then -20. An empty texture would divide by
    // zero, and at both end stops the offset stays 0.
    if (textureLength > 0 && m_value != 1.0 && m_value != -1.0) {
        offset = position % textureLength;
        if (offset > 0)
            offset -= textureLength;
    }
    painter->drawPixmap(QRect(0, 0, m_background.width(), int(size().height())), m_background);
    sp.drawTiledPixmap(r.adjusted(1, 1, -1, -1), m_texture,
                       vertical ? QPointF(0, offset + r.y()) : QPointF(offset + r.x(), 0));
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Multiply);
    painter->drawPixmap(QRect(0, 0, m_shading.width(), int(size().height())), m_shading);
    // Source replaces the pixels below, so the indicator keeps its own colours and is not darkened
    // like the shading before it.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    if (vertical)
        painter->drawPixmap(int(size().width() * 0.5 - m_indicator.width() / 2), position - m_indicator.height() / 2,
                            m_indicator);
    else
        painter->drawPixmap(position - m_indicator.width() / 2, int(size().height() * 0.5 - m_indicator.height() / 2),
                            m_indicator);
    painter->restore();
}

// ---------------------------------------------------------------- dial

SwitcherDial::SwitcherDial(QWidget* parent) : QAbstractSlider(parent)
{
    setFixedSize(50, 50);
    setValue(0);
    connect(this, &QAbstractSlider::valueChanged, this, &SwitcherDial::onValueChanged);
    connect(this, &QAbstractSlider::rangeChanged, this, &SwitcherDial::updateRotationValue);
    HeldPressWatch::watchSlider(this);
    updateRotationValue();
}

void SwitcherDial::updateRotationValue()
{
    const int span = maximum() - minimum();
    // An empty range has no direction; the pointer rests at the minimum angle.
    if (span == 0)
        m_angle = m_minimumAngle;
    else
        m_angle = int((m_maximumAngle - m_minimumAngle) / double(span) * (value() - minimum()) + m_minimumAngle);
}

void SwitcherDial::onValueChanged(int)
{
    updateRotationValue();
    update();
}

void SwitcherDial::setBackgroundPixmap(const SwitcherPixmap& pixmap)
{
    m_background = pixmap;
    // Without a picture the dial goes back to the size it was constructed with.
    setFixedSize(pixmap.isNull() ? QSize(50, 50) : pixmap.logicalSize());
}

void SwitcherDial::setKnobPixmap(const SwitcherPixmap& pixmap)
{
    m_knob = pixmap;
    update();
}

void SwitcherDial::setMinimumAngle(int angle)
{
    m_minimumAngle = angle;
    updateRotationValue();
}

void SwitcherDial::setMaximumAngle(int angle)
{
    m_maximumAngle = angle;
    updateRotationValue();
}

void SwitcherDial::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    m_last = event->pos();
    // Marks the dial as held until the release and emits the base class's sliderPressed, so others
    // can tell a drag from a value set by the program.
    setSliderDown(true);
}

void SwitcherDial::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    event->accept();
    int delta = 0;
    if (orientation() == Qt::Horizontal)
        delta = event->pos().x() - m_last.x();
    else
        delta = event->pos().y() - m_last.y();
    // One pixel is one unit, and setValue keeps the result within the range.
    if (value() + delta != value())
        setValue(value() + delta);
    // The reference point moves on even when the value is stuck at an end, so turning back works
    // at once: at a maximum of 100, dragging 30 too far and then 5 back gives 95.
    m_last = event->pos();
}

void SwitcherDial::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    setSliderDown(false);
}

// Accepting without acting switches off the base class's wheel stepping and also keeps the event
// from going on to the parent.
void SwitcherDial::wheelEvent(QWheelEvent* event) { event->accept(); }

void SwitcherDial::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!m_background.isNull())
        p.drawPixmap(0, 0, m_background);
    if (!m_knob.isNull()) {
        const int hw = m_knob.logicalWidth() / 2, hh = m_knob.logicalHeight() / 2;
        // Rotation works about the origin, so the knob's centre is moved there, turned, and moved
        // back. For a 40 x 40 knob the pivot is (20, 20); it comes from the knob picture, not from
        // the dial's size.
        p.translate(hw, hh);
        p.rotate(m_angle);
        p.translate(-hw, -hh);
        p.drawPixmap(0, 0, m_knob);
    }
}

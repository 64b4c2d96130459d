// The graphics scene items: the pixmap button, a row of lights showing a
// count, the text item, separators and the edge shadow shown while content
// is scrolled away.
#include "GraphicsItems.h"

#include "ProgramFont.h"
#include "UiColours.h"

#include "heldpress/HeldPress.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QtMath>

// ---------------------------------------------------------------- button

SwitcherGraphicsButton::SwitcherGraphicsButton(const SwitcherPixmap& normal, const SwitcherPixmap& pressed,
                                               const SwitcherPixmap& checked, const SwitcherPixmap& checkedPressed,
                                               QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags), m_pressedPixmap(pressed), m_checkedPixmap(checked),
      m_checkedPressed(checkedPressed)
{
    init();
    setPixmap(normal);
}

SwitcherGraphicsButton::SwitcherGraphicsButton(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags)
{
    init();
}

// Both constructors run this first. The press handlers use m_held without a null test, so the
// watch has to exist before the button can receive an event.
void SwitcherGraphicsButton::init()
{
    setFont(programFont(5, 1));
    setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAcceptedMouseButtons(Qt::LeftButton);
    m_held = new HeldPressWatch(this, [this] { letGo(); });
}

// The normal pixmap alone sets the item's size. The other pixmaps are drawn from the same top left
// corner at their own size and never change the layout.
void SwitcherGraphicsButton::setPixmap(const SwitcherPixmap& pixmap)
{
    m_normal = pixmap;
    setMinimumSize(pixmap.logicalSize());
    setPreferredSize(pixmap.logicalSize());
    update();
}

void SwitcherGraphicsButton::setPressedPixmap(const SwitcherPixmap& pixmap) { m_pressedPixmap = pixmap; update(); }
void SwitcherGraphicsButton::setCheckedPixmap(const SwitcherPixmap& pixmap) { m_checkedPixmap = pixmap; update(); }
void SwitcherGraphicsButton::setCheckedPressedPixmap(const SwitcherPixmap& pixmap) { m_checkedPressed = pixmap; update(); }
// Turning this off leaves m_checked as it was. paint() and the clicked() argument test both flags
// together, so a leftover check is neither shown nor reported.
void SwitcherGraphicsButton::setCheckable(bool checkable) { m_checkable = checkable; }
void SwitcherGraphicsButton::setExclusive(bool exclusive) { m_exclusive = exclusive; }
void SwitcherGraphicsButton::setRound(bool round) { m_round = round; }
void SwitcherGraphicsButton::setTextAlignment(Qt::Alignment alignment) { m_alignment = alignment; update(); }

void SwitcherGraphicsButton::setTextColours(const QColor& normal, const QColor& checked, const QColor& disabled)
{
    m_normalColour = normal;
    m_checkedColour = checked;
    m_disabledColour = disabled;
    update();
}

void SwitcherGraphicsButton::setText(const QString& text)
{
    m_text = text;
    update();
}

// Works only after setCheckable(true) and emits nothing, so an owner can mirror outside state here
// without setting off its own clicked() handler.
void SwitcherGraphicsButton::setChecked(bool checked)
{
    if (!m_checkable)
        return;
    m_checked = checked;
    update();
}

// The circle is centred in the item and its diameter is the item's width; the height only affects
// the centre. On a button 40 wide, a point 20 from the centre still counts as inside.
bool SwitcherGraphicsButton::withinRound(const QPointF& pos) const
{
    const QRectF r = rect();
    const QPointF centre(r.x() + r.width() * 0.5, r.y() + r.height() * 0.5);
    return QLineF(centre, pos).length() <= r.width() * 0.5;
}

void SwitcherGraphicsButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // An ignored press goes on to whatever lies beneath in the scene, and this item does not
    // become the mouse grabber, so no release follows.
    if (m_round && !withinRound(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    m_pressed = true;
    m_held->start(event->widget());
    update();
    // Emitted last, so that a slot asking isPressed() already gets true.
    Q_EMIT pressed();
}

// The callback handed to m_held in init(). It ends a press whose release never arrives.
void SwitcherGraphicsButton::letGo()
{
    // As a release outside the button: up again, and no click.
    if (!m_pressed)
        return;
    // Cleared before the signal, so a slot sees the button up and a second call stops at the test
    // above.
    m_pressed = false;
    update();
    Q_EMIT released();
    ungrabItem(this);
}

void SwitcherGraphicsButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_held->stop();
    // A press dragged off the button and released there lifts it without toggling or clicking.
    const bool inside = m_round ? withinRound(event->pos()) : rect().contains(event->pos());
    if (inside) {
        event->accept();
        // An exclusive button can be switched on by a click but not off, and clicked(true) is
        // still sent for one that was already checked. Nothing here unchecks other buttons; that
        // is left to the listener.
        if (m_checkable && !(m_checked && m_exclusive))
            m_checked = !m_checked;
    }
    // The new check state and the raised state are both in place before any signal goes out;
    // released() comes first, then clicked().
    m_pressed = false;
    update();
    Q_EMIT released();
    if (inside)
        Q_EMIT clicked(m_checkable && m_checked);
}

void SwitcherGraphicsButton::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsWidget::paint(painter, option, widget);
    const SwitcherPixmap* pixmap = &m_normal;
    const bool checkedShown = m_checkable && m_checked;
    // Each later choice overrides the earlier one only if its pixmap exists. A button that is
    // checked and held, but has no checked-pressed pixmap, shows the pressed one, or failing that
    // the checked one, or failing that the normal one.
    if (checkedShown && !m_checkedPixmap.isNull())
        pixmap = &m_checkedPixmap;
    if (m_pressed) {
        if (!m_pressedPixmap.isNull())
            pixmap = &m_pressedPixmap;
        if (checkedShown && !m_checkedPressed.isNull())
            pixmap = &m_checkedPressed;
    }
    painter->drawPixmap(0, 0, *pixmap);
    if (m_text.isEmpty())
        return;
    // Disabled wins over checked, so a disabled checked button uses the disabled text colour.
    QColor colour = m_normalColour;
    if (!isEnabled())
        colour = m_disabledColour;
    else if (checkedShown)
        colour = m_checkedColour;
    painter->setPen(colour);
    painter->setFont(font());
    const QRectF r = rect();
    // The text box is one pixel short at the bottom, which lifts vertically centred text by half a
    // pixel.
    painter->drawText(QRectF(r.x(), r.y(), r.width(), r.height() - 1), int(m_alignment), m_text);
}

// ---------------------------------------------------------------- lights

SwitcherGraphicsLights::SwitcherGraphicsLights(const SwitcherPixmap& lit, const SwitcherPixmap& unlit,
                                               const SwitcherPixmap& disabledLit, int count, QGraphicsItem* parent)
    : QGraphicsWidget(parent), m_count(count), m_litPixmap(lit), m_unlitPixmap(unlit), m_disabledPixmap(disabledLit)
{
}

// The count is stored unclamped. paint() only compares indexes with it, so a negative value lights
// none and a value above the total lights all.
void SwitcherGraphicsLights::setLitCount(int lit)
{
    m_lit = lit;
    update();
}

void SwitcherGraphicsLights::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_count <= 0)
        return;
    const QRectF r = rect();
    painter->save();
    painter->translate(r.x() + r.width() * 0.5 - m_litPixmap.logicalWidth() / 2, r.y());
    // The distance the first light can travel from bottom to top. With height 100, lights 10 high
    // and a count of 4, free is 90 and step is 30: the origin moves down by 90 and the lights land
    // at offsets 0, -30, -60 and -90.
    const qreal free = r.height() - m_litPixmap.logicalHeight();
    // One light has no spacing to divide: it sits where the column starts,
    // at the bottom.
    qreal step = m_count > 1 ? free / (m_count - 1) : 0.0;
    painter->translate(0, m_count > 1 ? (m_count - 1) * step : free);
    step = -step;
    for (int i = 0; i < m_count; ++i) {
        // Rounded from the exact offset for each light, so rounding errors do not add up along the
        // column.
        const int y = qRound(i * step);
        // Only lit lights change their look when the item is disabled; unlit ones keep the same
        // pixmap.
        const SwitcherPixmap& pixmap =
            i < m_lit ? (isEnabled() ? m_litPixmap : m_disabledPixmap) : m_unlitPixmap;
        painter->drawPixmap(0, y, pixmap);
    }
    painter->restore();
}

// ---------------------------------------------------------------- text item

GraphicsTextItem::GraphicsTextItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}

void GraphicsTextItem::setText(const QString& text)
{
    m_text = text;
    elide();
}

void GraphicsTextItem::setFont(const QFont& font)
{
    m_font = font;
    elide();
}

void GraphicsTextItem::setMaximumWidth(double width)
{
    m_maximumWidth = width;
    elide();
}

void GraphicsTextItem::setColor(const QColor& colour)
{
    m_colour = colour;
    update();
}

// Measures the full text, not the elided one, so it can exceed the maximum width.
double GraphicsTextItem::textWidth() const { return QFontMetricsF(m_font).size(0, m_text).width(); }

// Each setter that affects the visible text ends here, which keeps m_shown in step with text, font
// and width.
void GraphicsTextItem::elide()
{
    // Must come before m_shown changes: boundingRect() is computed from m_shown, and the scene has
    // to drop the old rectangle first.
    prepareGeometryChange();
    // A negative width, the initial value, means no limit.
    if (m_maximumWidth < 0) {
        m_shown = m_text;
    } else {
        const QFontMetrics metrics(m_font);
        const double width = qMin(m_maximumWidth, double(metrics.size(0, m_text).width()));
        m_shown = metrics.elidedText(m_text, Qt::ElideRight, int(width));
    }
    update();
}

// Relative to the baseline origin that paint() draws from, so most of the rectangle lies at
// negative y.
QRectF GraphicsTextItem::boundingRect() const { return QFontMetricsF(m_font).boundingRect(m_shown); }

QRectF GraphicsTextItem::tightBoundingRect() const { return QFontMetricsF(m_font).tightBoundingRect(m_shown); }

void GraphicsTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setFont(m_font);
    painter->setPen(m_colour);
    painter->drawText(QPointF(0, 0), m_shown);
}

// ---------------------------------------------------------------- separators

HLineWidget::HLineWidget(const QList<QColor>& colours, QWidget* parent) : QWidget(parent), m_colours(colours)
{
    // One pixel row per colour, matching the loop in paintEvent(). An empty list gives height 0.
    setFixedHeight(m_colours.size());
}

HLineWidget::HLineWidget(const QColor& colour, QWidget* parent) : HLineWidget(QList<QColor>{colour}, parent) {}

void HLineWidget::paintEvent(QPaintEvent*)
{
    SwitcherPainter sp(this);
    sp->setBrush(Qt::NoBrush);
    for (int i = 0; i < m_colours.size(); ++i) {
        sp.setPen(QPen(m_colours[i], 1));
        sp.drawAlignedLines({QLine(0, i, width() - 1, i)});
    }
}

VLineWidget::VLineWidget(QWidget* parent) : VLineWidget(QList<QColor>{UiColours::black}, parent) {}

VLineWidget::VLineWidget(const QList<QColor>& colours, QWidget* parent) : QWidget(parent), m_colours(colours)
{
    // Unlike the horizontal line, an empty list falls back to one black column, so the width is at
    // least 1.
    if (m_colours.isEmpty())
        m_colours.append(UiColours::black);
    setFixedWidth(m_colours.size());
}

void VLineWidget::paintEvent(QPaintEvent*)
{
    SwitcherPainter sp(this);
    sp->setBrush(Qt::NoBrush);
    for (int i = 0; i < m_colours.size(); ++i) {
        sp.setPen(QPen(m_colours[i], 1));
        sp.drawAlignedLines({QLine(i, 0, i, height() - 1)});
    }
}

// ---------------------------------------------------------------- edge shadow

ShadowOverlay::ShadowOverlay(int edge, QWidget* parent)
    : QWidget(parent), m_edge(edge >= 0 && edge <= 3 ? edge : 0)
{
    // The colour stops are fixed here, dark at the start and clear at the end; paintEvent() only
    // moves the two end points.
    m_gradient.setColorAt(0.0, QColor(0, 0, 0, 140));
    m_gradient.setColorAt(1.0, QColor(0, 0, 0, 0));
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

// Out-of-range depths are clamped, so 1.7 becomes 1.0, and an unchanged depth causes no repaint.
void ShadowOverlay::setDepth(double depth)
{
    depth = qBound(0.0, depth, 1.0);
    if (depth == m_depth)
        return;
    m_depth = depth;
    update();
}

// The strip hugs its edge and covers the depth's share of the widget. For Right with width 20 and
// depth 0.5, n is 10 and the strip starts at x = 10.
QRect ShadowOverlay::stripRect() const
{
    const int W = width(), H = height();
    if (m_depth <= 0)
        return QRect();
    const bool across = m_edge == Left || m_edge == Right;
    const int n = qRound((across ? W : H) * m_depth);
    switch (m_edge) {
    case Right:
        return QRect(W - n, 0, n, H);
    case Top:
        return QRect(0, 0, W, n);
    case Bottom:
        return QRect(0, H - n, W, n);
    default:
        return QRect(0, 0, n, H);
    }
}

// The line keeps the full widget length and slides with the depth, its clear end staying at the
// strip's inner side. For Left with width 20 and depth 0.5 it runs from -11 to 9: x = 0 is already
// 11/20 along, so the edge shows alpha 63 rather than 140. A smaller depth thus gives a shadow
// both narrower and fainter.
QLineF ShadowOverlay::gradientLine() const
{
    const int W = width(), H = height();
    const bool across = m_edge == Left || m_edge == Right;
    const int n = qRound((across ? W : H) * m_depth);
    switch (m_edge) {
    case Right:
        return QLineF(2 * W - n, 0, W - n, 0);
    case Top:
        return QLineF(0, n - 1 - H, 0, n - 1);
    case Bottom:
        return QLineF(0, 2 * H - n, 0, H - n);
    default:
        return QLineF(n - 1 - W, 0, n - 1, 0);
    }
}

void ShadowOverlay::paintEvent(QPaintEvent*)
{
    if (m_depth <= 0)
        return;
    const QLineF line = gradientLine();
    m_gradient.setStart(line.p1());
    m_gradient.setFinalStop(line.p2());
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.fillRect(stripRect(), m_gradient);
}

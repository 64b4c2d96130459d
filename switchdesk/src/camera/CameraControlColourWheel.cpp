// The colour wheel of a camera column: a marker dragged over the hue ring
// within the range of the category shown.
#include "CameraControlColourWidgets.h"

#include "Artwork.h"
#include "CameraControlColourParts.h"
#include "CameraControlModel.h"
#include "Dialogs.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGraphicsAnchorLayout>
#include <QGraphicsGridLayout>
#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>

#include <cmath>

using namespace colourparts;

// The marker is kept twice: m_p is the exact position in units of the active disc's radius, read
// by value(), and m_m is the copy held to the disc, drawn by paint(). In both, y grows downwards,
// so a conversion to a value has to turn the vertical axis over.
CameraControlColourWheel::CameraControlColourWheel(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    initWidgetArtwork();
    m_node = SwitcherPixmap(QStringLiteral(":/Camera_Colour_Wheel_Centre_Node_Default.png"));
    m_nodeActive = SwitcherPixmap(QStringLiteral(":/Camera_Colour_Wheel_Centre_Node_Active.png"));
    m_gradient.setAngle(0);
    const struct {
        double at;
        int r, g, b;
    } stops[] = {{0, 87, 87, 171},      {0.1666, 171, 87, 171}, {0.3333, 171, 87, 87}, {0.5, 171, 171, 87},
                 {0.6666, 87, 171, 87}, {0.8333, 87, 171, 171}, {1, 87, 87, 171}};
    for (const auto& s : stops)
        m_gradient.setColorAt(s.at, QColor(s.r, s.g, s.b));
    // The watch gets endGrab() as its callback, so a hold that it ends takes the same path as a
    // normal mouse release.
    m_held = new HeldPressWatch(this, [this] { endGrab(); });
    setAcceptedMouseButtons(Qt::LeftButton);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void CameraControlColourWheel::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
}

void CameraControlColourWheel::computeGeometry()
{
    const QRectF r = rect();
    m_radius = std::min(r.width(), r.height()) / 2 - 1;
    m_centre = r.center();
    m_gradient.setCenter(m_centre);
}

void CameraControlColourWheel::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    computeGeometry();
}

void CameraControlColourWheel::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    computeGeometry();
}

// Maps m_p from -1..1 onto the range, with the top of the wheel as the maximum. With a range of
// -0.5..0.5, m_p (0.5, -0.5) gives (0.25, 0.25).
QPointF CameraControlColourWheel::value() const
{
    const double span = m_max - m_min;
    return QPointF((m_p.x() + 1) / 2 * span + m_min, m_max - (m_p.y() + 1) / 2 * span);
}

void CameraControlColourWheel::clampMarker()
{
    const double len = std::hypot(m_p.x(), m_p.y());
    // Beyond the rim the direction is kept and the length cut to 1: (3, 4) has length 5 and is
    // drawn at (0.6, 0.8). m_p is left as it was, so value() may lie outside the disc.
    m_m = len > 1 ? m_p / len : m_p;
}

void CameraControlColourWheel::setValue(QPointF v)
{
    // During a drag the pointer owns the marker; a value coming back from outside would pull it
    // away under the user's hand.
    if (m_grabbed)
        return;
    const double span = m_max - m_min;
    if (span == 0)
        return;
    m_p = QPointF((v.x() - m_min) / span * 2 - 1, (m_max - v.y()) / span * 2 - 1);
    clampMarker();
    update();
}

void CameraControlColourWheel::reset()
{
    m_p = m_m = QPointF(0, 0);
    update();
    Q_EMIT resetRgb();
}

bool CameraControlColourWheel::insideActiveDisc(const QPointF& point) const
{
    return QLineF(point, m_centre).length() <= m_radius - 13;
}

void CameraControlColourWheel::jumpTo(const QPointF& point)
{
    const double r = m_radius - 13;
    if (r <= 0)
        return;
    m_p = (point - m_centre) / r;
    clampMarker();
    update();
}

void CameraControlColourWheel::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !insideActiveDisc(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    grabMouse();
    m_grabbed = true;
    m_held->start(event->widget());
    m_pressModifiers = event->modifiers();
    m_last = event->pos();
    if (event->modifiers() & Qt::ShiftModifier) {
        jumpTo(event->pos());
        Q_EMIT valueChanged(value());
    }
}

void CameraControlColourWheel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_grabbed)
        return;
    event->accept();
    const QPointF pos = event->pos();
    // The mode is decided by the modifiers held at the press, so letting go of Control halfway
    // does not turn the rest of the drag into a marker move.
    if ((m_pressModifiers & Qt::ControlModifier) || isAlternateDragModifier(m_pressModifiers)) {
        Q_EMIT alternateMouseMove((pos.x() - m_last.x()) / std::min(size().width(), size().height()), m_pressModifiers);
        m_last = pos;
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        if (insideActiveDisc(pos))
            jumpTo(pos);
    } else {
        const double r = m_radius - 13;
        // A plain drag is relative and twelve times finer than the pointer: with r = 100, a move
        // of 12 pixels changes m_p by 0.01.
        m_p += QPointF((pos.x() - m_last.x()) / r / 12, (pos.y() - m_last.y()) / r / 12);
        clampMarker();
        update();
    }
    m_last = pos;
    Q_EMIT valueChanged(value());
}

void CameraControlColourWheel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_grabbed) {
        event->ignore();
        return;
    }
    event->accept();
    endGrab();
}

// The grab can be lost without a release, for instance to another item. The m_grabbed test leaves
// endGrab() out when no drag is running.
void CameraControlColourWheel::ungrabMouseEvent(QEvent* event)
{
    QGraphicsWidget::ungrabMouseEvent(event);
    if (m_grabbed)
        endGrab();
}

void CameraControlColourWheel::endGrab()
{
    // Worked out before m_pressModifiers is cleared, since an alternate drag never moved the
    // marker and so has no final value to send.
    const bool alternate = (m_pressModifiers & Qt::ControlModifier) || isAlternateDragModifier(m_pressModifiers);
    endItemHold(m_grabbed, m_held, this);
    m_pressModifiers = {};
    if (!alternate)
        Q_EMIT valueChanged(value());
    update();
}

void CameraControlColourWheel::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !insideActiveDisc(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    reset();
}

void CameraControlColourWheel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    const double R = m_radius;
    if (R <= 13)
        return;
    const int shade = int(R - 11);
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(UiColours::black);
    p->setOpacity(0.3);
    p->drawEllipse(m_centre, shade, shade);
    p->restore();
    p.setPen(QPen(UiColours::frameDark));
    const QPoint c = m_centre.toPoint();
    // The cross is drawn after the restore, which drops the 0.3 opacity used for the shaded disc.
    p.drawAlignedLines(
        {QLine(c.x(), c.y() - shade, c.x(), c.y() + shade), QLine(c.x() - shade, c.y(), c.x() + shade, c.y())});
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath ring;
    ring.addEllipse(m_centre, R, R);
    ring.addEllipse(m_centre, R - 13, R - 13);
    // Two nested ellipses under the path's default odd-even fill leave a band 13 pixels wide, so
    // the full discs painted next show up only as a ring.
    p->setClipPath(ring);
    p->setPen(UiColours::wellBlack);
    p->setBrush(UiColours::headerBackground);
    p->drawEllipse(m_centre, int(R), int(R));
    p->setPen(Qt::NoPen);
    p->setBrush(isEnabled() ? QBrush(m_gradient) : QBrush(UiColours::controlBorder));
    p->drawEllipse(m_centre, int(R - 4), int(R - 4));
    p->restore();
    // The marker travels on a radius of R - 13, the same as in jumpTo(), so it lands under the
    // pointer. The earlier restore also lifted the ring clip, which would otherwise hide the node
    // inside the disc.
    const QPointF at = m_centre + (R - 13) * m_m - QPointF(11, 9);
    p->drawPixmap(at.toPoint(), m_grabbed ? m_nodeActive : m_node);
}

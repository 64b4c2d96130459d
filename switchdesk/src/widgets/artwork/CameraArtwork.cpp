// Pictures of the camera page: the joystick pad and its knobs, segmented
// buttons (colour tabs, camera selector), round glyph buttons (lock, reset,
// settings, expand, menu, auto focus) and the colour wheel's node.
#include "ArtworkPainters.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {
// A key that is missing from the entry comes back as an empty string, so it matches none of the
// names compared below and the painter falls through to its default look.
QString param(const ArtworkEntry& e, const char* key) { return e.params.value(QLatin1String(key)); }

const QColor kRim(0x0e, 0x0e, 0x0e);
const QColor kOrange(0xeb, 0x6e, 0x00);
const QColor kGlyph(0xb4, 0xb4, 0xb4);
} // namespace

// The joystick pad: a recessed well in three parts (top, tiled middle, bottom).
void paintCameraPad(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QString part = param(e, "part");
    const qreal r = 6;
    // The parts are meant to butt together, so the body runs past each cut edge far enough to push
    // its rounded corners out of the picture. With r = 6, a middle part spans y = -7 to h + 7,
    // while a top part starts at 0.5 and ends at h + 7.5.
    QRectF body(0.5, part == QLatin1String("top") ? 0.5 : -r - 1, w - 1,
                h + (part == QLatin1String("middle") ? 2 * r + 2 : r + 1));
    // The height above would end the bottom part at exactly h; pulling it up half a unit matches
    // the half-unit inset on the other outer edges.
    if (part == QLatin1String("bottom"))
        body.setBottom(h - 0.5);
    QPainterPath path;
    path.addRoundedRect(body, r, r);
    // Cuts off the overhanging corners. The clip stays set on the painter after this function
    // returns.
    p.setClipRect(QRectF(0, 0, w, h));
    p.fillPath(path, kRim);
    QPainterPath inner;
    // One unit smaller all round with a radius one less, which leaves an even rim. At a cut edge
    // that rim lies outside the clip, so no line shows across the joint.
    inner.addRoundedRect(body.adjusted(1, 1, -1, -1), r - 1, r - 1);
    p.fillPath(inner, QColor(0x1b, 0x1b, 0x1b));
}

// The joystick knob: a round cap with a grip ring; orange while held, red on air.
void paintCameraToggle(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QString state = param(e, "state");
    const QPointF c(w / 2, h / 2 - 2);
    // The margin of 6 leaves room for the shadow, whose radius is R + 6. A 60 x 60 picture gives R
    // = 24 and a shadow radius of 30.
    const qreal R = std::min(w, h) / 2 - 6;
    QRadialGradient shadow(QPointF(c.x(), c.y() + 4), R + 6);
    // Inside 70% of the radius the shadow keeps this alpha; from there it fades to nothing at the
    // edge.
    shadow.setColorAt(0.7, QColor(0, 0, 0, 150));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(c.x(), c.y() + 4), R + 6, R + 6);
    QColor ring = state == QLatin1String("onair") ? QColor(0xd4, 0x1f, 0x2e)
                  : state == QLatin1String("active") ? kOrange
                                                     : QColor(0x5a, 0x5a, 0x5a);
    // The discs are stacked from back to front, each covering the middle of the one before. What
    // stays visible is a one-unit rim and a three-unit band in the state colour, so the order
    // matters.
    p.setBrush(kRim);
    p.drawEllipse(c, R + 1, R + 1);
    p.setBrush(ring);
    p.drawEllipse(c, R, R);
    QLinearGradient cap(0, c.y() - R, 0, c.y() + R);
    cap.setColorAt(0, QColor(0x4a, 0x4a, 0x4a));
    cap.setColorAt(1, QColor(0x26, 0x26, 0x26));
    p.setBrush(cap);
    p.drawEllipse(c, R - 3, R - 3);
    p.setBrush(QColor(255, 255, 255, 20));
    p.drawEllipse(c, R * 0.35, R * 0.35);
}

// One button of a segmented row: rounded only on its outer ends.
void paintCameraSegment(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QString side = param(e, "side"), state = param(e, "state");
    // Any side other than left, right or single gives a button that is square at both ends.
    const bool roundLeft = side == QLatin1String("left") || side == QLatin1String("single");
    const bool roundRight = side == QLatin1String("right") || side == QLatin1String("single");
    const qreal r = 4;
    auto shape = [&](const QRectF& rect, qreal radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        // A strip as wide as the radius covers the two rounded corners on this side and makes them
        // square.
        if (!roundLeft)
            path.addRect(QRectF(rect.left(), rect.top(), radius, rect.height()));
        if (!roundRight)
            path.addRect(QRectF(rect.right() - radius, rect.top(), radius, rect.height()));
        // The strips overlap the rounded rectangle. Under the default odd-even rule the overlap
        // would become a hole, so winding fill has to be set before simplified() merges the
        // outlines.
        path.setFillRule(Qt::WindingFill);
        return path.simplified();
    };
    const QRectF outer(0, 0.5, w, h - 1);
    p.fillPath(shape(outer, r), kRim);
    // A square left end gets no rim, so the face starts right at the edge shared with its
    // neighbour. For a middle button of 40 x 24 the face covers x 0 to 39 and y 1.5 to 22.5.
    const QRectF inner = outer.adjusted(roundLeft ? 1 : 0, 1, roundRight ? -1 : -1, -1);
    QLinearGradient g(0, 0, 0, h);
    if (state == QLatin1String("push")) {
        g.setColorAt(0, QColor(0x1a, 0x1a, 0x1a));
        g.setColorAt(1, QColor(0x22, 0x22, 0x22));
    } else if (state == QLatin1String("active")) {
        g.setColorAt(0, QColor(0x1e, 0x1e, 0x1e));
        g.setColorAt(1, QColor(0x16, 0x16, 0x16));
    } else {
        g.setColorAt(0, QColor(0x36, 0x36, 0x36));
        g.setColorAt(1, QColor(0x2a, 0x2a, 0x2a));
    }
    p.fillPath(shape(inner, r - 1), g);
}

// A small round button with a line glyph; the glyph turns orange when active.
void paintCameraGlyph(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QString glyph = param(e, "glyph"), state = param(e, "state");
    const bool push = state == QLatin1String("push"), active = state == QLatin1String("active");
    // The plate is drawn unless the parameter is exactly "0", so an entry without it gets one.
    const bool plate = param(e, "plate") != QLatin1String("0");
    const QPointF c(w / 2, h / 2);
    const qreal R = std::min(w, h) / 2 - 0.5;
    if (plate) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRim);
        if (glyph == QLatin1String("af"))
            p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
        else
            p.drawEllipse(c, R, R);
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, push ? QColor(0x1e, 0x1e, 0x1e) : QColor(0x3a, 0x3a, 0x3a));
        g.setColorAt(1, push ? QColor(0x26, 0x26, 0x26) : QColor(0x2a, 0x2a, 0x2a));
        p.setBrush(g);
        if (glyph == QLatin1String("af"))
            p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 3, 3);
        else
            p.drawEllipse(c, R - 1, R - 1);
    }
    // A pushed button has an orange glyph too; only push changes the plate's gradient.
    const QColor colour = active || push ? kOrange : kGlyph;
    QPen pen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Must follow the plate, which switches the pen off and leaves its gradient as the brush.
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Glyph strokes are laid out in multiples of s around the centre, so they scale with the
    // picture, while the pen width stays fixed.
    const qreal s = std::min(w, h) * 0.22;
    if (glyph == QLatin1String("lock")) {
        p.drawRoundedRect(QRectF(c.x() - s * 1.2, c.y() - s * 0.2, s * 2.4, s * 1.8), 1, 1);
        // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock, so this
        // is the upper half of the ellipse: the shackle.
        p.drawArc(QRectF(c.x() - s * 0.8, c.y() - s * 1.5, s * 1.6, s * 2.2), 0, 180 * 16);
    } else if (glyph == QLatin1String("reset")) {
        // Runs from 60 degrees through 290 to 350, leaving a 70 degree gap at the upper right.
        p.drawArc(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s), 60 * 16, 290 * 16);
        // Starts where the arc does: cos 60 = 0.5 and sin 60 = 0.87, with y growing downwards.
        p.drawLine(QPointF(c.x() + s * 0.5, c.y() - s * 0.87), QPointF(c.x() + s * 0.5, c.y() - s * 1.6));
    } else if (glyph == QLatin1String("settings")) {
        for (int i = -1; i <= 1; ++i)
            p.drawLine(QPointF(c.x() - s, c.y() + i * s * 0.7), QPointF(c.x() + s, c.y() + i * s * 0.7));
    } else if (glyph == QLatin1String("expand")) {
        p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
        p.drawLine(QPointF(c.x() + s * 0.3, c.y() - s * 0.7), QPointF(c.x() + s, c.y()));
        p.drawLine(QPointF(c.x() + s * 0.3, c.y() + s * 0.7), QPointF(c.x() + s, c.y()));
    } else if (glyph == QLatin1String("menu")) {
        // The pen is still on, so each dot reaches 1.2 + 0.7 = 1.9 units from its centre.
        p.setBrush(colour);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(c.x() + i * s * 0.9, c.y()), 1.2, 1.2);
    } else if (glyph == QLatin1String("af")) {
        QFont font(QStringLiteral("Sans"));
        // Truncates to whole pixels: a height of 30 gives 10. A height below 3 would give 0, which
        // is not a valid pixel size.
        font.setPixelSize(int(h * 0.36));
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, QStringLiteral("AF"));
    }
}

// The colour wheel's marker: a ring with a dark centre, orange while dragged.
void paintCameraNode(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const bool active = param(e, "state") == QLatin1String("active");
    const QPointF c(11, 9); // the point the wheel puts on the marker position
    // The size is ignored because the centre is fixed. With the wide stroke the ring covers x 4.5
    // to 17.5 and y 2.5 to 15.5, so a smaller picture would cut it off.
    Q_UNUSED(w);
    Q_UNUSED(h);
    // A wider translucent stroke goes under the bright one and shows 0.75 units on either side,
    // setting the ring off from the colours behind it. Nothing is filled, so the middle stays
    // transparent.
    p.setPen(QPen(QColor(0, 0, 0, 160), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 5, 5);
    p.setPen(QPen(active ? kOrange : QColor(0xf0, 0xf0, 0xf0), 1.5));
    p.drawEllipse(c, 5, 5);
}

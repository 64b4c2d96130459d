// Pictures of the transitions palette: the wipe pattern buttons and the DVE
// style buttons. Each shows a small screen with the incoming picture's
// shape; the state (default, hover, active, push) sets the colours.
#include "ArtworkPainters.h"

#include <QPainter>
#include <QPainterPath>
#include <QVector>

namespace {
// The fallback stands in for a missing key; a key that is present with an empty value stays empty.
QString param(const ArtworkEntry& e, const char* key, const char* fallback = "")
{
    return e.params.value(QLatin1String(key), QLatin1String(fallback));
}

// The plate is the button's rounded body and the rim its outline; the shape colour draws the
// incoming picture on top of the screen.
struct StateColours {
    QColor plate, rim, screen, shape;
};

// A state without a branch of its own, "default" among them, ends at the grey set in the last
// line.
StateColours coloursFor(const QString& state)
{
    if (state == QLatin1String("active"))
        return {QColor(0x2e, 0x2e, 0x2e), QColor(0xeb, 0x6e, 0x00), QColor(0x1a, 0x1a, 0x1a), QColor(0xeb, 0x6e, 0x00)};
    if (state == QLatin1String("hover"))
        return {QColor(0x34, 0x34, 0x34), QColor(0x5a, 0x5a, 0x5a), QColor(0x1e, 0x1e, 0x1e), QColor(0xf1, 0xf1, 0xf1)};
    if (state == QLatin1String("disabled"))
        return {QColor(0x26, 0x26, 0x26), QColor(0x30, 0x30, 0x30), QColor(0x22, 0x22, 0x22), QColor(0x42, 0x42, 0x42)};
    if (state == QLatin1String("push"))
        return {QColor(0x1c, 0x1c, 0x1c), QColor(0xeb, 0x6e, 0x00), QColor(0x14, 0x14, 0x14), QColor(0xff, 0x9a, 0x3c)};
    return {QColor(0x2a, 0x2a, 0x2a), QColor(0x44, 0x44, 0x44), QColor(0x1a, 0x1a, 0x1a), QColor(0xa8, 0xa8, 0xa8)};
}

// The plate and the screen inside it; returns the screen rectangle.
QRectF screen(QPainter& p, const ArtworkEntry& e, const StateColours& c, qreal margin)
{
    // The half pixel inset puts the middle of the 1 pixel rim on pixel centres, so the rim fills
    // one row instead of smearing over two.
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    p.setPen(QPen(c.rim, 1));
    p.setBrush(c.plate);
    p.drawRoundedRect(r, 4, 4);
    // The margin comes off all four sides: a 40 pixel wide icon with margin 5 has a screen 29
    // wide, from 5.5 to 34.5.
    const QRectF s = r.adjusted(margin, margin, -margin, -margin);
    p.setPen(Qt::NoPen);
    p.setBrush(c.screen);
    p.drawRect(s);
    return s;
}

// Builds the shape in fractions of the screen, so it fits any icon size. An unknown pattern
// returns an empty path, and the button then shows a bare screen.
QPainterPath wipeShape(const QString& pattern, const QRectF& s)
{
    const qreal x = s.x(), y = s.y(), w = s.width(), h = s.height();
    const QPointF m = s.center();
    QPainterPath path;
    // Adds a box half as wide and half as high as the screen, with its top left corner at the
    // given fractions. Values from 0 to 0.5 keep it inside: box(0.25, 0) covers the middle half of
    // the width in the upper half.
    auto box = [&](qreal bx, qreal by) { path.addRect(QRectF(x + bx * w, y + by * h, w / 2, h / 2)); };
    if (pattern == QLatin1String("ltrb")) {
        path.addRect(QRectF(x, y, w / 2, h));
    } else if (pattern == QLatin1String("ttbb")) {
        path.addRect(QRectF(x, y, w, h / 2));
    } else if (pattern == QLatin1String("hbnd")) {
        path.addRect(QRectF(x + w * 0.3, y, w * 0.4, h));
    } else if (pattern == QLatin1String("vbnd")) {
        path.addRect(QRectF(x, y + h * 0.3, w, h * 0.4));
    } else if (pattern == QLatin1String("cifb")) {
        // Four corner boxes of 30 percent leave a cross 40 percent wide between them.
        const qreal bw = w * 0.3, bh = h * 0.3;
        path.addRect(QRectF(x, y, bw, bh));
        path.addRect(QRectF(x + w - bw, y, bw, bh));
        path.addRect(QRectF(x, y + h - bh, bw, bh));
        path.addRect(QRectF(x + w - bw, y + h - bh, bw, bh));
    } else if (pattern == QLatin1String("reci")) {
        path.addRect(QRectF(x + w * 0.25, y + h * 0.25, w * 0.5, h * 0.5));
    } else if (pattern == QLatin1String("diai")) {
        path.moveTo(m.x(), y + h * 0.15);
        path.lineTo(x + w * 0.85, m.y());
        path.lineTo(m.x(), y + h * 0.85);
        path.lineTo(x + w * 0.15, m.y());
        path.closeSubpath();
    } else if (pattern == QLatin1String("ciri")) {
        // The radii follow width and height separately, so a screen that is not square gets an
        // ellipse.
        path.addEllipse(m, w * 0.3, h * 0.3);
    } else if (pattern == QLatin1String("tlbx")) {
        box(0, 0);
    } else if (pattern == QLatin1String("trbx")) {
        box(0.5, 0);
    } else if (pattern == QLatin1String("brbx")) {
        box(0.5, 0.5);
    } else if (pattern == QLatin1String("blbx")) {
        box(0, 0.5);
    } else if (pattern == QLatin1String("tcbx")) {
        box(0.25, 0);
    } else if (pattern == QLatin1String("rcbx")) {
        box(0.5, 0.25);
    } else if (pattern == QLatin1String("bcbx")) {
        box(0.25, 0.5);
    } else if (pattern == QLatin1String("lcbx")) {
        box(0, 0.25);
    } else if (pattern == QLatin1String("tldg")) {
        // Half the screen, cut from the top right to the bottom left corner; "trdg" below cuts
        // along the other diagonal.
        path.moveTo(x, y);
        path.lineTo(x + w, y);
        path.lineTo(x, y + h);
        path.closeSubpath();
    } else if (pattern == QLatin1String("trdg")) {
        path.moveTo(x, y);
        path.lineTo(x + w, y);
        path.lineTo(x + w, y + h);
        path.closeSubpath();
    }
    return path;
}

void arrow(QPainter& p, const QPointF& from, const QPointF& to, const QColor& c, qreal width)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // Runs from the tip back along the shaft, so turning it by 35 degrees either way gives the two
    // barbs, both starting at the tip.
    const QLineF line(to, from);
    QLineF a = line;
    a.setLength(5);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(5);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}
} // namespace

// A wipe pattern: the incoming picture's shape on a square screen.
void paintWipeIcon(QPainter& p, const ArtworkEntry& e)
{
    const StateColours c = coloursFor(param(e, "state", "default"));
    const QRectF s = screen(p, e, c, 5);
    // The clip must not outlive this icon on the caller's painter, hence the save and restore
    // around it.
    p.save();
    p.setClipRect(s);
    p.fillPath(wipeShape(param(e, "pattern"), s), c.shape);
    p.restore();
}

// A DVE style: a widescreen thumbnail with the move of the incoming picture
// (push and swoosh: a frame coming in from the edge; squeeze: a frame
// shrinking towards it; spin: a turned frame), or a graphic effect.
void paintDveIcon(QPainter& p, const ArtworkEntry& e)
{
    const StateColours c = coloursFor(param(e, "state", "default"));
    const QString group = param(e, "group");
    // The ring and logo groups get a wider margin and with it a slightly smaller screen.
    const qreal margin = group == QLatin1String("ccw") || group == QLatin1String("cw") ||
                                 group == QLatin1String("logo")
                             ? 5
                             : 4;
    const QRectF s = screen(p, e, c, margin);
    const QPointF m = s.center();
    const int cell = param(e, "cell", "5").toInt(); // 1..9, keypad order from the top left
    // Column and row of the cell as -1, 0 or 1. Cell 6 gives 5 % 3 - 1 = 1 and 5 / 3 - 1 = 0, the
    // middle of the right side; the row relies on integer division. Cell 5 gives 0 and 0, so the
    // edge point is the centre itself.
    const qreal dx = ((cell - 1) % 3 - 1), dy = ((cell - 1) / 3 - 1);
    const QPointF edge(m.x() + dx * s.width() * 0.36, m.y() + dy * s.height() * 0.32);
    p.save();
    // Frames may reach past the screen and are cut here: a push frame is 0.42 wide around a point
    // 0.36 from the centre, so it ends at 0.57 while the screen ends at 0.5.
    p.setClipRect(s);
    if (group == QLatin1String("centre")) {
        p.setPen(QPen(c.shape, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(m.x() - s.width() * 0.22, m.y() - s.height() * 0.25, s.width() * 0.44, s.height() * 0.5));
        p.drawEllipse(m, 2, 2);
    } else if (group == QLatin1String("push") || group == QLatin1String("swoosh")) {
        const QRectF frame(0, 0, s.width() * 0.42, s.height() * 0.5);
        QRectF f = frame;
        f.moveCenter(edge);
        p.setPen(QPen(c.shape, 1.2));
        p.setBrush(group == QLatin1String("push") ? QBrush(c.shape.darker(220)) : QBrush(Qt::NoBrush));
        p.drawRect(f);
        if (group == QLatin1String("swoosh")) {
            QPainterPath tail;
            tail.moveTo(edge);
            // The control point lies off to the side of the move, which bends the tail. For cell 6
            // it is 4 pixels below the centre.
            tail.quadTo(QPointF(m.x() - dy * 6, m.y() + dx * 4), m);
            p.strokePath(tail, QPen(c.shape, 1.2, Qt::DotLine));
        }
        arrow(p, edge, m, c.shape, 1.4);
    } else if (group == QLatin1String("squeeze")) {
        p.setPen(QPen(c.shape, 1));
        p.setBrush(Qt::NoBrush);
        // The outline stands for the full picture before the move; the arrow below therefore runs
        // outwards from the centre, against the direction used for push.
        p.drawRect(s.adjusted(2, 2, -2, -2));
        QRectF f(0, 0, s.width() * 0.3, s.height() * 0.36);
        // At 0.3 from the centre with half a width of 0.15 the small frame ends at 0.45, inside
        // the screen.
        f.moveCenter(QPointF(m.x() + dx * s.width() * 0.3, m.y() + dy * s.height() * 0.26));
        p.setBrush(c.shape.darker(220));
        p.drawRect(f);
        arrow(p, m, f.center(), c.shape, 1.4);
    } else if (group == QLatin1String("spin")) {
        // With the origin moved to the edge point, the turn goes around the frame's own centre.
        // Odd cells lean counterclockwise and even ones clockwise.
        p.translate(edge);
        p.rotate(cell % 2 ? -25 : 25);
        p.setPen(QPen(c.shape, 1.2));
        p.setBrush(c.shape.darker(220));
        p.drawRect(QRectF(-s.width() * 0.18, -s.height() * 0.2, s.width() * 0.36, s.height() * 0.4));
        // The arrow's points are in icon coordinates, so the shift and the turn have to be gone
        // before it is drawn.
        p.resetTransform();
        arrow(p, edge, m, c.shape, 1.4);
    } else if (group == QLatin1String("ccw") || group == QLatin1String("cw")) {
        const bool cw = group == QLatin1String("cw");
        const QRectF ring(m.x() - 8, m.y() - 8, 16, 16);
        p.setPen(QPen(c.shape, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. This one
        // runs from 60 to 340 degrees and leaves its gap at the right; both directions share it
        // and differ in the arrowhead.
        p.drawArc(ring, 60 * 16, 280 * 16);
        const QPointF tip = cw ? QPointF(m.x() + 4, m.y() - 7) : QPointF(m.x() - 4, m.y() - 7);
        const qreal d = cw ? 1 : -1;
        p.drawLine(tip, tip + QPointF(-d * 4, -3));
        p.drawLine(tip, tip + QPointF(-d * 3, 3.5));
    } else if (group == QLatin1String("logo")) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.shape);
        p.drawRect(QRectF(s.x(), s.y(), s.width() * 0.45, s.height()));
        // A disc in the screen colour cuts a notch into the edge of the filled part, and the
        // smaller dot then sits in the middle of it.
        p.setBrush(c.screen);
        p.drawEllipse(QPointF(s.x() + s.width() * 0.45, m.y()), 5, 5);
        p.setBrush(c.shape);
        p.drawEllipse(QPointF(s.x() + s.width() * 0.45, m.y()), 2.5, 2.5);
    }
    p.restore();
}

// A super source layout: the boxes of one layout preset on a widescreen
// thumbnail, each given as x, y, size in the frame's -1..1 coordinates.
void paintLayoutIcon(QPainter& p, const ArtworkEntry& e)
{
    const StateColours c = coloursFor(param(e, "state", "default"));
    const QRectF s = screen(p, e, c, 4);
    // The position is the box's centre with y pointing up, and the size is a fraction of the whole
    // frame. A cropped box keeps its height and is drawn at half its width.
    struct Box {
        qreal x, y, size;
        bool cropped;
    };
    QVector<Box> boxes;
    const QString layout = param(e, "layout");
    if (layout == QLatin1String("quad"))
        boxes = {{-0.47, 0.47, 5.0 / 12, false}, {0.47, 0.47, 5.0 / 12, false}, {-0.47, -0.47, 5.0 / 12, false},
                 {0.47, -0.47, 5.0 / 12, false}};
    else if (layout == QLatin1String("pairs"))
        boxes = {{-0.45, 0.44, 4.0 / 9, false}, {0.45, -0.44, 4.0 / 9, false}, {0.45, 0.44, 0.3, false},
                 {-0.45, -0.44, 0.3, false}};
    else if (layout == QLatin1String("sidebar"))
        boxes = {{-0.33, 0, 0.686, true}, {0.5, 0.47, 0.395, false}, {0.5, -0.47, 0.395, false}};
    else
        boxes = {{-0.4, 0.39, 0.5, false}, {0.4, -0.39, 0.5, false}};
    p.save();
    p.setClipRect(s);
    // The outline in the screen colour keeps overlapping boxes apart, as in the fallback layout,
    // where the second box covers a corner of the first.
    p.setPen(QPen(c.screen, 1));
    p.setBrush(c.shape);
    for (const Box& b : boxes) {
        QRectF r(0, 0, s.width() * b.size * (b.cropped ? 0.5 : 1.0), s.height() * b.size);
        // The frame is 2 units wide, hence the halves, and y is subtracted because the painter's y
        // grows downwards. A box at -0.47, 0.47 is centred 23.5 percent of the width to the left
        // and as large a share of the height above the middle.
        r.moveCenter(QPointF(s.center().x() + b.x * s.width() / 2, s.center().y() - b.y * s.height() / 2));
        p.drawRect(r);
    }
    p.restore();
}

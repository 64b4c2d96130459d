// Paints the program's artwork from the size table at build time: reading the
// table, the shared plate, button and icon painters, and rendering each
// picture at 1x and 2x.
#include "ArtworkPainters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>

#include <cmath>

// The artwork is drawn flat: dark grey plates with a faint top highlight and
// a hairline edge, and lit states in the interface's signal colours. All
// coordinates are logical pixels; the painter is scaled for 2x.

namespace {
// The greys from here to kWell are used directly by the painters, while the seven colours from
// kText on can also be chosen by a word in the size table through param(). Changing one of those
// recolours every entry that names it.
const QColor kEdge(0x11, 0x11, 0x11);
const QColor kPlateTop(0x3c, 0x3c, 0x3c);
const QColor kPlateBottom(0x2c, 0x2c, 0x2c);
const QColor kWell(0x14, 0x14, 0x14);
const QColor kText(0xd0, 0xd0, 0xd0);
const QColor kDim(0x4c, 0x4c, 0x4c);
const QColor kOrange(0xeb, 0x6e, 0x00);
const QColor kAmber(0xff, 0x90, 0x00);
const QColor kRed(0xd4, 0x1f, 0x2e);
const QColor kGreen(0x40, 0xb9, 0x1f);
const QColor kYellow(0xf2, 0xc2, 0x1b);

// Turns a table value into a colour. The fixed words are tested before Qt's own names, so "red"
// gives the interface's kRed and not Qt's pure red. The last resort is the caller's fallback,
// which is how each painter sets its default.
QColor param(const ArtworkEntry& e, const char* key, const QColor& fallback)
{
    const QString v = e.params.value(QLatin1String(key));
    if (v == QLatin1String("red")) return kRed;
    if (v == QLatin1String("green")) return kGreen;
    if (v == QLatin1String("orange")) return kOrange;
    if (v == QLatin1String("amber")) return kAmber;
    if (v == QLatin1String("yellow")) return kYellow;
    if (v == QLatin1String("text")) return kText;
    if (v == QLatin1String("dim")) return kDim;
    if (v == QLatin1String("white")) return QColor(0xf1, 0xf1, 0xf1);
    if (v == QLatin1String("header")) return QColor(0xc8, 0xc8, 0xc8);
    // Other words go through QColor's name parsing, so a standard name such as "navy" works. A
    // missing key or an unknown word gives an invalid colour and ends in the fallback, with no
    // error reported.
    QColor c(v);
    return c.isValid() ? c : fallback;
}

// The fallback applies only when the key is absent. A key written with nothing after its equals
// sign counts as present and returns its empty value.
QString str(const ArtworkEntry& e, const char* key, const char* fallback = "")
{
    return e.params.value(QLatin1String(key), QLatin1String(fallback));
}

// Multiplies the colour's own alpha instead of replacing it, so translucent colours fade in
// proportion: the plate highlight at 28 of 255 drawn at opacity 0.4 ends near 11. The colour is
// taken by value, which leaves the shared constants untouched.
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(c.alphaF() * a);
    return c;
}

// A plate: hairline dark edge, vertical grey gradient, one-pixel highlight
// along the top inside edge. "pressed" darkens and drops the highlight.
void plate(QPainter& p, const QRectF& r, qreal radius, bool pressed, qreal opacity = 1.0)
{
    // The whole shape is filled in the edge colour and then covered by a body one pixel smaller,
    // so the hairline is simply what stays visible. The two layers overlap: at opacity 0.4 the
    // middle of the plate covers 1 - 0.6 * 0.6 = 0.64 of what lies behind it.
    QPainterPath outer;
    outer.addRoundedRect(r, radius, radius);
    p.fillPath(outer, alpha(kEdge, opacity));
    const QRectF inner = r.adjusted(1, 1, -1, -1);
    QPainterPath body;
    // The inner radius is one less than the outer, matching the one-pixel inset, so the edge keeps
    // an even width round the corners. The qMax keeps a radius below 1 from going negative.
    body.addRoundedRect(inner, qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
    QLinearGradient g(inner.topLeft(), inner.bottomLeft());
    // Pressing turns the gradient round as well as darkening it. Unpressed it runs from 60 at the
    // top to 44 at the bottom; pressed it runs from about 38 to about 42, so the top becomes the
    // darker end and the plate looks sunken.
    g.setColorAt(0, alpha(pressed ? kPlateBottom.darker(115) : kPlateTop, opacity));
    g.setColorAt(1, alpha(pressed ? kPlateBottom.darker(105) : kPlateBottom, opacity));
    p.fillPath(body, g);
    if (!pressed) {
        p.save();
        // The highlight starts and stops one radius in from the sides to stay off the corner
        // curves, and the clip holds its pen width inside the body. On a round plate, where the
        // radius is half the width, only a short dash at the centre is left.
        p.setClipPath(body);
        p.setPen(QPen(alpha(QColor(255, 255, 255, 28), opacity), 1));
        p.drawLine(QPointF(inner.left() + radius, inner.top() + 0.5), QPointF(inner.right() - radius, inner.top() + 0.5));
        p.restore();
    }
}

// A lit lens inside a plate: the colour with a soft centre glow.
void lens(QPainter& p, const QRectF& r, qreal radius, const QColor& colour, bool pressed)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, pressed ? colour.darker(120) : colour.lighter(112));
    g.setColorAt(1, pressed ? colour.darker(140) : colour.darker(112));
    p.fillPath(path, g);
    // The glow radius is 0.6 of the width, a little past the side edges, so the sides keep a trace
    // of light. For a lens 40 wide it ends 24 from the centre, and at the edge, 20 out, about 7 of
    // the 45 alpha remains.
    QRadialGradient glow(r.center(), r.width() * 0.6);
    glow.setColorAt(0, QColor(255, 255, 255, pressed ? 20 : 45));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(path, glow);
}

// Any state other than "on" draws the empty box, and only enabled=0 fades it. The fade is passed
// through alpha() for every colour instead of being set on the painter, so a colour added here
// needs the same wrapping.
void paintCheckbox(QPainter& p, const ArtworkEntry& e)
{
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    const bool on = str(e, "state") == QLatin1String("on");
    const qreal op = str(e, "enabled", "1") == QLatin1String("0") ? 0.4 : 1.0;
    QPainterPath box;
    box.addRoundedRect(r, 3, 3);
    // A lighter rim than the plates: an empty box must read on the panel.
    p.fillPath(box, alpha(on ? kEdge : QColor(0x5a, 0x5a, 0x5a), op));
    QPainterPath inner;
    inner.addRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
    if (on) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, alpha(kOrange.lighter(110), op));
        g.setColorAt(1, alpha(kOrange.darker(115), op));
        p.fillPath(inner, g);
        QPen pen(alpha(QColor(0xf8, 0xf8, 0xf8), op), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const qreal w = r.width(), h = r.height();
        QPainterPath tick;
        // The tick's corners are fractions of the box, so it scales with the entry, though its
        // two-pixel stroke does not. In a 17 by 17 picture the box is 16 wide and the points fall
        // at (4.3, 8.8), (7.4, 11.7) and (12.7, 5.5).
        tick.moveTo(r.left() + w * 0.24, r.top() + h * 0.52);
        tick.lineTo(r.left() + w * 0.43, r.top() + h * 0.70);
        tick.lineTo(r.left() + w * 0.76, r.top() + h * 0.31);
        p.drawPath(tick);
    } else {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, alpha(QColor(0x16, 0x16, 0x16), op));
        g.setColorAt(1, alpha(QColor(0x20, 0x20, 0x20), op));
        p.fillPath(inner, g);
        // A faint light line along the bottom makes the empty box look recessed, the reverse of
        // plate(), which is lit along its top.
        p.setPen(QPen(alpha(QColor(255, 255, 255, 22), op), 1));
        p.drawLine(QPointF(r.left() + 2, r.bottom() - 1.5), QPointF(r.right() - 2, r.bottom() - 1.5));
    }
}

// Fills a triangle whose bounding box of w by h is centred on the given point. Since y grows
// downwards, the upward form has its base at plus h / 2 and its tip at minus h / 2.
void triangle(QPainter& p, const QPointF& centre, qreal w, qreal h, bool up, const QColor& c)
{
    QPainterPath t;
    if (up) {
        t.moveTo(centre.x() - w / 2, centre.y() + h / 2);
        t.lineTo(centre.x() + w / 2, centre.y() + h / 2);
        t.lineTo(centre.x(), centre.y() - h / 2);
    } else {
        t.moveTo(centre.x() - w / 2, centre.y() - h / 2);
        t.lineTo(centre.x() + w / 2, centre.y() - h / 2);
        t.lineTo(centre.x(), centre.y() + h / 2);
    }
    t.closeSubpath();
    p.fillPath(t, c);
}

// Draws one half of an up and down pair. The half is chosen by dir, where anything but "up" means
// the lower one, and a state other than "push" or "disabled" gets the normal colours.
void paintSpinner(QPainter& p, const ArtworkEntry& e)
{
    const bool up = str(e, "dir") == QLatin1String("up");
    const QString state = str(e, "state", "default");
    const QRectF r(0, 0, e.size.width(), e.size.height());
    // Three sides are inset by half a pixel, but the side facing the other half reaches the
    // picture's border. That way the two halves can be placed against each other without a gap.
    const QRectF body = up ? r.adjusted(0.5, 0.5, -0.5, 0) : r.adjusted(0.5, 0, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, 2.5, 2.5);
    // Square the corners that meet the other half.
    path.addRect(up ? QRectF(body.left(), body.bottom() - 3, body.width(), 3)
                    : QRectF(body.left(), body.top(), body.width(), 3));
    // The square strip overlaps the rounded rectangle. Under the default odd-even rule the overlap
    // would become a hole, so winding fill must be set before simplified() merges the two
    // outlines.
    path.setFillRule(Qt::WindingFill);
    const bool pushed = state == QLatin1String("push");
    const bool disabled = state == QLatin1String("disabled");
    p.fillPath(path.simplified(), disabled ? QColor(0x22, 0x22, 0x22, 160) : pushed ? QColor(0x1a, 0x1a, 0x1a) : QColor(0x33, 0x33, 0x33));
    QColor glyph = disabled ? kDim : pushed ? kOrange : kText;
    // The glyph is moved half a pixel towards the seam, down in the upper half and up in the lower
    // one, so the pair sits symmetrically about the join.
    triangle(p, QPointF(r.center().x(), r.center().y() + (up ? 0.5 : -0.5)), 7, 4, up, glyph);
}

void paintArrow(QPainter& p, const ArtworkEntry& e)
{
    const QColor c = param(e, "colour", kText);
    // Only the width follows the entry. The triangle is always 5 high around y = 4, covering y 1.5
    // to 6.5, so the picture needs at least 7 rows and must be wider than 3. A width of 12 gives a
    // glyph 9 wide.
    const qreal w = e.size.width();
    // The glyph sits in the upper rows; the style lowers the picture by three.
    triangle(p, QPointF(w / 2, 4), w - 3, 5, false, c);
}

// This tick is fitted to the full picture with its own fractions, separate from the one in
// paintCheckbox(); reshaping one does not change the other.
void paintTick(QPainter& p, const ArtworkEntry& e)
{
    const QColor c = param(e, "colour", kAmber);
    const qreal w = e.size.width(), h = e.size.height();
    QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath tick;
    tick.moveTo(w * 0.18, h * 0.52);
    tick.lineTo(w * 0.40, h * 0.74);
    tick.lineTo(w * 0.82, h * 0.28);
    p.drawPath(tick);
}

void paintTabPlate(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x14, 0x14, 0x14));
    g.setColorAt(1, QColor(0x1e, 0x1e, 0x1e));
    QPainterPath path;
    path.addRoundedRect(QRectF(2, 0, w - 4, h), 3, 3);
    p.fillPath(path, g);
    p.setPen(QPen(QColor(255, 255, 255, 14), 1));
    p.drawLine(QPointF(3, h - 0.5), QPointF(w - 3, h - 0.5));
    // Drawn last so that the orange strip covers the plate's two rounded top corners. The tab
    // therefore has a square top and a rounded bottom.
    p.fillRect(QRectF(2, 0, w - 4, 2), kOrange);
}

// The pen and the empty brush set up here are shared by all the glyphs below, and a branch that
// needs a filled shape changes the brush itself. A glyph name that matches no branch leaves the
// picture transparent.
void paintIcon(QPainter& p, const ArtworkEntry& e)
{
    const QColor c = param(e, "colour", kText);
    const QString glyph = str(e, "glyph");
    const qreal w = e.size.width(), h = e.size.height();
    QPen pen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (glyph == QLatin1String("switcher")) {
        // two rows of bus buttons, one lit
        const qreal bw = (w - 4) / 4.0, bh = (h - 6) / 2.0;
        // In a 24 by 20 picture each cell is 5 wide and each button 7 high. The rows start at y 2
        // and 11 and the second ends at 18, which leaves the same two-pixel margin below as above.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 4; ++col) {
                QRectF b(2 + col * bw + 1, 2 + row * (bh + 2), bw - 2, bh);
                // One button in each row is lit: the second above and the third below. The fill
                // grows by 0.75, half of the 1.5 pen width, so a lit button has the same outer
                // size as its outlined neighbours.
                if ((row == 0 && col == 1) || (row == 1 && col == 2))
                    p.fillRect(b.adjusted(-0.75, -0.75, 0.75, 0.75), c);
                else
                    p.drawRect(b);
            }
    } else if (glyph == QLatin1String("media")) {
        QRectF frame(2, 3, w - 4, h - 6);
        p.drawRoundedRect(frame, 1.5, 1.5);
        QPainterPath hill;
        hill.moveTo(frame.left() + 2, frame.bottom() - 2);
        hill.lineTo(frame.left() + frame.width() * 0.38, frame.top() + frame.height() * 0.45);
        hill.lineTo(frame.left() + frame.width() * 0.6, frame.bottom() - frame.height() * 0.3);
        hill.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.58);
        hill.lineTo(frame.right() - 2, frame.bottom() - 2);
        p.drawPath(hill);
        // The brush is switched on only after the hill line is drawn. drawPath() fills even an
        // open path, so setting it earlier would turn the outline into a solid shape.
        p.setBrush(c);
        p.drawEllipse(QPointF(frame.right() - frame.width() * 0.22, frame.top() + frame.height() * 0.3), 1.6, 1.6);
    } else if (glyph == QLatin1String("audio")) {
        const qreal xs[] = {w * 0.25, w * 0.5, w * 0.75};
        const qreal knobs[] = {0.62, 0.3, 0.5};
        for (int i = 0; i < 3; ++i) {
            p.drawLine(QPointF(xs[i], 2), QPointF(xs[i], h - 2));
            // The knob fractions count down from the top of the track, so a smaller number sits
            // higher. At a height of 20 the three knobs are centred at y 11.9, 6.8 and 10.
            const qreal y = 2 + (h - 4) * knobs[i];
            p.fillRect(QRectF(xs[i] - 3, y - 1.5, 6, 3), c);
        }
    } else if (glyph == QLatin1String("camera")) {
        QRectF body(2, h * 0.28, w * 0.62, h * 0.52);
        p.drawRoundedRect(body, 2, 2);
        QPainterPath lensPath;
        lensPath.moveTo(body.right() + 1, body.center().y() - 2);
        lensPath.lineTo(w - 2, body.top());
        lensPath.lineTo(w - 2, body.bottom());
        lensPath.lineTo(body.right() + 1, body.center().y() + 2);
        lensPath.closeSubpath();
        p.drawPath(lensPath);
        // The two reels sit above the body at fixed pixel sizes while the body scales. At a height
        // of 20 the body starts at 5.6 and the reels with their outline reach up to 0.15, so a
        // lower picture would cut them off.
        p.drawEllipse(QPointF(body.left() + body.width() * 0.3, body.top() - 2.5), 2.2, 2.2);
        p.drawEllipse(QPointF(body.left() + body.width() * 0.7, body.top() - 2.5), 2.2, 2.2);
    }
}

void paintWarning(QPainter& p, const ArtworkEntry& e)
{
    const bool red = str(e, "tone") == QLatin1String("red");
    const qreal w = e.size.width(), h = e.size.height();
    QPainterPath t;
    t.moveTo(w / 2, 3);
    t.lineTo(w - 2, h - 4);
    t.lineTo(2, h - 4);
    t.closeSubpath();
    // Uniting the triangle with its own round-joined outline is what rounds the corners. It also
    // grows the shape by 1.5 on every side, which is why the triangle above keeps a margin: its
    // base corner at x = 2 ends up at 0.5.
    QPainterPathStroker rounder;
    rounder.setWidth(3);
    rounder.setJoinStyle(Qt::RoundJoin);
    const QPainterPath shape = t.united(rounder.createStroke(t));
    const QColor body = red ? kRed : QColor(0xf1, 0xf1, 0xf1);
    p.fillPath(shape, body);
    const QColor mark = red ? QColor(0xf1, 0xf1, 0xf1) : QColor(0x30, 0x30, 0x30);
    const qreal cx = w / 2;
    QPainterPath bar;
    // The mark's widths are fixed but its heights follow the picture. At a height of 40 the bar
    // runs from y 13.6 to 26.4, narrowing from 4.4 to 2.6, and the dot starts at 28.5, so a much
    // lower picture would run the two together.
    bar.moveTo(cx - 2.2, h * 0.34);
    bar.lineTo(cx + 2.2, h * 0.34);
    bar.lineTo(cx + 1.3, h * 0.66);
    bar.lineTo(cx - 1.3, h * 0.66);
    bar.closeSubpath();
    p.fillPath(bar, mark);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(QPointF(cx, h * 0.77), 2.3, 2.3);
}

// Kit pictures for scene controls (buttons, lights, sliders, wheels, dial).
// An optional glyph over a button: "left"/"right" arrows, "lock", "record"
// (a dot), "menu" (three bars) in the text colour, or orange while lit.
void buttonGlyph(QPainter& p, const QRectF& r, const QString& glyph, const QColor& c)
{
    const QPointF m = r.center();
    // Every glyph is measured from the shorter side, so a wide button shows it undistorted and
    // centred. The stroke width of 1.6 does not scale. A name that matches no branch draws
    // nothing.
    const qreal s = qMin(r.width(), r.height());
    p.save();
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (glyph == QLatin1String("right") || glyph == QLatin1String("left")) {
        // The sign mirrors the arrow about the centre, so both directions share one set of lines.
        // For "right" with s = 40 and the centre at x = 20, the shaft runs from 10 to 30 and the
        // barbs go back to x = 22, 7.2 above and below.
        const qreal d = glyph == QLatin1String("right") ? 1 : -1;
        p.drawLine(QPointF(m.x() - d * s * 0.25, m.y()), QPointF(m.x() + d * s * 0.25, m.y()));
        p.drawLine(QPointF(m.x() + d * s * 0.25, m.y()), QPointF(m.x() + d * s * 0.05, m.y() - s * 0.18));
        p.drawLine(QPointF(m.x() + d * s * 0.25, m.y()), QPointF(m.x() + d * s * 0.05, m.y() + s * 0.18));
    } else if (glyph == QLatin1String("lock")) {
        p.drawRoundedRect(QRectF(m.x() - s * 0.2, m.y() - s * 0.02, s * 0.4, s * 0.28), 2, 2);
        // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock. A start of
        // 0 and a span of 180 * 16 therefore give the upper half of the ellipse, which forms the
        // shackle.
        p.drawArc(QRectF(m.x() - s * 0.13, m.y() - s * 0.28, s * 0.26, s * 0.4), 0, 180 * 16);
    } else if (glyph == QLatin1String("record")) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(m, s * 0.18, s * 0.18);
    } else if (glyph == QLatin1String("menu")) {
        for (int i = -1; i <= 1; ++i)
            p.drawLine(QPointF(m.x() - s * 0.25, m.y() + i * s * 0.2), QPointF(m.x() + s * 0.25, m.y() + i * s * 0.2));
    } else if (glyph == QLatin1String("plus") || glyph == QLatin1String("minus")) {
        p.drawLine(QPointF(m.x() - s * 0.2, m.y()), QPointF(m.x() + s * 0.2, m.y()));
        if (glyph == QLatin1String("plus"))
            p.drawLine(QPointF(m.x(), m.y() - s * 0.2), QPointF(m.x(), m.y() + s * 0.2));
    } else if (glyph == QLatin1String("cross")) {
        p.drawLine(QPointF(m.x() - s * 0.16, m.y() - s * 0.16), QPointF(m.x() + s * 0.16, m.y() + s * 0.16));
        p.drawLine(QPointF(m.x() + s * 0.16, m.y() - s * 0.16), QPointF(m.x() - s * 0.16, m.y() + s * 0.16));
    } else if (glyph == QLatin1String("square")) {
        p.drawRect(QRectF(m.x() - s * 0.25, m.y() - s * 0.25, s * 0.5, s * 0.5));
    } else if (glyph == QLatin1String("edit")) {
        p.drawLine(QPointF(m.x() - s * 0.18, m.y() + s * 0.18), QPointF(m.x() + s * 0.16, m.y() - s * 0.16));
        p.drawLine(QPointF(m.x() - s * 0.2, m.y() + s * 0.22), QPointF(m.x() + s * 0.05, m.y() + s * 0.22));
    } else if (glyph == QLatin1String("loop")) {
        // The arc starts 30 degrees above three o'clock and sweeps 300, leaving a 60 degree gap on
        // the right. The short line below begins at the arc's starting end, at 0.17 and -0.1 of s,
        // so the two must be changed together.
        p.drawArc(QRectF(m.x() - s * 0.2, m.y() - s * 0.2, s * 0.4, s * 0.4), 30 * 16, 300 * 16);
        p.drawLine(QPointF(m.x() + s * 0.17, m.y() - s * 0.1), QPointF(m.x() + s * 0.2, m.y() - s * 0.24));
    } else if (glyph == QLatin1String("play") || glyph == QLatin1String("stop")) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        if (glyph == QLatin1String("stop")) {
            p.drawRect(QRectF(m.x() - s * 0.13, m.y() - s * 0.13, s * 0.26, s * 0.26));
        } else {
            // The triangle reaches further right than left, 0.18 against 0.1, because its visual
            // weight lies near the upright side. This places its centre of mass almost exactly on
            // the button's centre.
            const QPointF tri[3] = {{m.x() - s * 0.1, m.y() - s * 0.17}, {m.x() + s * 0.18, m.y()},
                                    {m.x() - s * 0.1, m.y() + s * 0.17}};
            p.drawPolygon(tri, 3);
        }
    } else if (glyph == QLatin1String("pause")) {
        // The pen stays on here, unlike in play and stop, so each bar is drawn 1.6 wider than its
        // rectangle. With s = 40 the bars come out 4.8 wide with 2.4 between them.
        p.setBrush(c);
        p.drawRect(QRectF(m.x() - s * 0.13, m.y() - s * 0.16, s * 0.08, s * 0.32));
        p.drawRect(QRectF(m.x() + s * 0.05, m.y() - s * 0.16, s * 0.08, s * 0.32));
    } else if (glyph == QLatin1String("tostart") || glyph == QLatin1String("stepback") ||
               glyph == QLatin1String("stepforward")) {
        // A bar and a triangle pointing at it: to the start, or one frame.
        const qreal d = glyph == QLatin1String("stepforward") ? 1 : -1;
        // With d = -1 the triangle points left at a bar on its left, which serves both "tostart"
        // and "stepback"; "stepforward" is the mirror image. The second bar added below is all
        // that tells "tostart" from "stepback".
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(m.x() - d * s * 0.12, m.y() - s * 0.15), QPointF(m.x() + d * s * 0.1, m.y()),
                                 QPointF(m.x() - d * s * 0.12, m.y() + s * 0.15)}));
        p.drawLine(QPointF(m.x() + d * s * 0.16, m.y() - s * 0.15), QPointF(m.x() + d * s * 0.16, m.y() + s * 0.15));
        if (glyph == QLatin1String("tostart"))
            p.drawLine(QPointF(m.x() + d * s * 0.22, m.y() - s * 0.15), QPointF(m.x() + d * s * 0.22, m.y() + s * 0.15));
    }
    p.restore();
}

// Builds the picture in layers: the plate, then the coloured lens if the entry is lit, then the
// glyph on top. The order matters because each layer covers the middle of the one below.
void paintButton(QPainter& p, const ArtworkEntry& e)
{
    const bool pressed = str(e, "pressed") == QLatin1String("1");
    const bool round = str(e, "shape") == QLatin1String("round");
    const qreal opacity = str(e, "enabled", "1") == QLatin1String("0") ? 0.4 : 1.0;
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    // The round shape uses half the width as its radius, so it gives a true circle only when the
    // entry is as high as it is wide.
    const qreal radius = round ? r.width() / 2 : 4;
    plate(p, r, radius, pressed, opacity);
    const QString lit = str(e, "lit");
    // The lit parameter does two jobs: being set to something switches the lens on, and its value
    // names the colour. A value that is not a colour, such as lit=1, gives an orange lens. The
    // inset of 3 is also taken off the radius so the plate shows as an even rim.
    if (!lit.isEmpty()) {
        const QColor c = param(e, "lit", kOrange);
        lens(p, r.adjusted(3, 3, -3, -3), qMax<qreal>(0, radius - 3), c, pressed);
    }
    // On a lit button the glyph is always near white, to stand out from the lens, and glyphcolour
    // is ignored. It takes effect only on an unlit button.
    const QString glyph = str(e, "glyph");
    if (!glyph.isEmpty())
        buttonGlyph(p, r, glyph, alpha(lit.isEmpty() ? param(e, "glyphcolour", kText) : QColor(0xf1, 0xf1, 0xf1), opacity));
}

// A glyph alone on a clear background (window and pager buttons).
void paintGlyphOnly(QPainter& p, const ArtworkEntry& e)
{
    // Button glyphs leave room for a plate; alone they fill the picture.
    const qreal grow = e.size.width() * 0.35;
    // The rectangle grows equally on all sides, so its centre stays put while buttonGlyph() sees a
    // larger size. A 20 by 20 picture passes 34 by 34, and an arrow's shaft then runs from 1.5 to
    // 18.5 instead of 5 to 15.
    buttonGlyph(p, QRectF(-grow, -grow, e.size.width() + 2 * grow, e.size.height() + 2 * grow), str(e, "glyph"),
                param(e, "glyphcolour", kText));
}

// The colour parameter counts only in the "on" state. "disabled" has a fixed muted tone, and any
// other state is drawn as a dark lamp.
void paintLight(QPainter& p, const ArtworkEntry& e)
{
    const QString state = str(e, "state");
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    QPainterPath path;
    path.addRoundedRect(r, 1, 1);
    if (state == QLatin1String("on"))
        p.fillPath(path, param(e, "colour", kAmber));
    else if (state == QLatin1String("disabled"))
        p.fillPath(path, QColor(0x6a, 0x5a, 0x40));
    else
        p.fillPath(path, QColor(0x1c, 0x1c, 0x1c));
}

void paintHandle(QPainter& p, const ArtworkEntry& e)
{
    const bool pressed = str(e, "pressed") == QLatin1String("1");
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    plate(p, r, 3, pressed);
    // True for a handle wider than it is high, which gets a line from left to right; otherwise the
    // line runs from top to bottom. The mark thus follows the longer side, stopping 4 short of
    // each end. A square handle takes the second form.
    const bool vertical = r.width() > r.height();
    p.setPen(QPen(pressed ? kOrange : kText, 1.5));
    if (vertical)
        p.drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
    else
        p.drawLine(QPointF(r.center().x(), r.top() + 4), QPointF(r.center().x(), r.bottom() - 4));
}

void paintGroove(QPainter& p, const ArtworkEntry& e)
{
    const QRectF r(0, 0, e.size.width(), e.size.height());
    QPainterPath path;
    // The top and bottom insets leave a channel 4 high at mid-height whatever the size. In a
    // picture 20 high it covers y 8 to 12, and the light line drawn next, at 12.5, forms its lower
    // lip.
    path.addRoundedRect(r.adjusted(0.5, r.height() / 2 - 2, -0.5, -(r.height() / 2 - 2)), 2, 2);
    p.fillPath(path, kWell);
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.drawLine(QPointF(2, r.height() / 2 + 2.5), QPointF(r.width() - 2, r.height() / 2 + 2.5));
    p.setPen(QPen(kDim, 1));
    // Eleven marks are spread between margins of 4 pixels, with the first, middle and last longer.
    // At a width of 108 they stand at x = 4, 14, 24 and so on up to 104.
    for (int i = 0; i <= 10; ++i) {
        const qreal x = 4 + (r.width() - 8) * i / 10.0;
        p.drawLine(QPointF(x, 1), QPointF(x, i % 5 == 0 ? 4 : 2.5));
    }
}

void paintWheelBackground(QPainter& p, const ArtworkEntry& e)
{
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    p.fillPath(path, kEdge);
    QPainterPath inner;
    inner.addRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
    p.fillPath(inner, kWell);
}

void paintWheelTexture(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const bool vertical = str(e, "dir") == QLatin1String("vertical");
    p.fillRect(QRectF(0, 0, w, h), QColor(0xb8, 0xb8, 0xb8));
    // ribs: a dark groove and a bright crest per tile
    if (vertical) {
        // The tile begins with its groove, followed by a one-pixel crest, and ends in plain grey,
        // so repeated tiles always put a groove after grey. With a height of 10 the groove takes
        // 3.5, the crest 1 and the grey 5.5.
        p.fillRect(QRectF(0, 0, w, h * 0.35), QColor(0x55, 0x55, 0x55));
        p.fillRect(QRectF(0, h * 0.35, w, 1), QColor(0xe8, 0xe8, 0xe8));
    } else {
        p.fillRect(QRectF(0, 0, w * 0.35, h), QColor(0x55, 0x55, 0x55));
        p.fillRect(QRectF(w * 0.35, 0, 1, h), QColor(0xe8, 0xe8, 0xe8));
    }
}

void paintWheelShading(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const bool vertical = str(e, "dir") == QLatin1String("vertical");
    // Multiplied over the texture: dark at both ends, bright in the middle,
    // so the ribs read as a cylinder.
    QLinearGradient g = vertical ? QLinearGradient(0, 0, 0, h) : QLinearGradient(0, 0, w, 0);
    // The stops mirror each other about 0.5 so both ends darken alike. Even the brightest, 0x9a,
    // is a factor of only about 0.6: the texture's grey of 184 becomes about 111 in the middle and
    // about 12 at the ends.
    g.setColorAt(0.0, QColor(0x10, 0x10, 0x10));
    g.setColorAt(0.22, QColor(0x60, 0x60, 0x60));
    g.setColorAt(0.5, QColor(0x9a, 0x9a, 0x9a));
    g.setColorAt(0.78, QColor(0x60, 0x60, 0x60));
    g.setColorAt(1.0, QColor(0x10, 0x10, 0x10));
    // The flat fill goes down first and the gradient covers all but its outermost pixel, leaving
    // an even dark rim round the shading.
    p.fillRect(QRectF(0, 0, w, h), QColor(0x20, 0x20, 0x20));
    p.fillRect(QRectF(1, 1, w - 2, h - 2), g);
}

void paintIndicator(QPainter& p, const ArtworkEntry& e)
{
    const QRectF r(0, 0, e.size.width(), e.size.height());
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 1, 1);
    p.fillPath(path, param(e, "colour", kOrange));
}

void paintDialBackground(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QPointF c(w / 2, h / 2);
    const qreal R = qMin(w, h) / 2;
    p.setPen(QPen(kDim, 1.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i <= 12; ++i) {
        // Subtracting 90 degrees puts the first mark at the top, and with y growing downwards the
        // angles run clockwise in steps of 30. The last step, i = 12, lands on the first mark
        // again with the same length.
        const qreal a = (i * 30.0 - 90.0) * M_PI / 180.0;
        // Every third mark is 4.5 long instead of 2.5, which places the long ones at the top,
        // right, bottom and left.
        const qreal r0 = R - (i % 3 == 0 ? 5.5 : 3.5);
        p.drawLine(QPointF(c.x() + std::cos(a) * r0, c.y() + std::sin(a) * r0),
                   QPointF(c.x() + std::cos(a) * (R - 1), c.y() + std::sin(a) * (R - 1)));
    }
}

void paintKnob(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QPointF c(w / 2, h / 2);
    // The 7 pixels taken off keep the knob clear of the marks in paintDialBackground() when both
    // pictures have the same size: the rim reaches R - 6 of the dial's radius and the longest
    // marks begin at R - 5.5. A picture of 14 or less leaves no knob.
    const qreal R = qMin(w, h) / 2 - 7;
    p.setPen(Qt::NoPen);
    p.setBrush(kEdge);
    p.drawEllipse(c, R + 1, R + 1);
    QLinearGradient g(0, c.y() - R, 0, c.y() + R);
    g.setColorAt(0, kPlateTop);
    g.setColorAt(1, kPlateBottom);
    p.setBrush(g);
    p.drawEllipse(c, R, R);
    p.setPen(QPen(kOrange, 2, Qt::SolidLine, Qt::RoundCap));
    // The pointer is drawn straight up, at the dial's first mark. In a 60 by 60 picture R is 23
    // and the line runs from y 10 to about 22.
    p.drawLine(QPointF(c.x(), c.y() - R + 3), QPointF(c.x(), c.y() - R * 0.35));
}

// The arrow has a fixed size of 5.5 by 10 around the centre and does not scale, so a larger entry
// only adds clear space around it. Any dir other than "left" points right.
void paintSideArrow(QPainter& p, const ArtworkEntry& e)
{
    const bool left = str(e, "dir") == QLatin1String("left");
    const bool pushed = str(e, "state") == QLatin1String("push");
    const qreal w = e.size.width(), h = e.size.height();
    QPainterPath t;
    const qreal cx = w / 2, cy = h / 2;
    if (left) {
        t.moveTo(cx + 2.5, cy - 5);
        t.lineTo(cx - 3, cy);
        t.lineTo(cx + 2.5, cy + 5);
    } else {
        t.moveTo(cx - 2.5, cy - 5);
        t.lineTo(cx + 3, cy);
        t.lineTo(cx - 2.5, cy + 5);
    }
    t.closeSubpath();
    p.fillPath(t, pushed ? kOrange : kText);
}
// Switcher page keys: a key cap with a dark rim and a soft drop shadow;
// lit caps glow past their edges so they read from across the room.
void paintKeycap(QPainter& p, const ArtworkEntry& e)
{
    const QString colour = str(e, "colour", "white");
    const bool pressed = str(e, "pressed") == QLatin1String("1");
    const qreal W = e.size.width(), H = e.size.height();
    // The cap is always 52 square, and the picture's size sets only the margin for glow and
    // shadow. An 80 by 80 entry puts the cap at 14 to 66; an entry must be larger than 52 for the
    // effects around the cap to show.
    const qreal key = 52;
    const QRectF body((W - key) / 2, (H - key) / 2, key, key);
    struct Tone { QColor top, bottom, glow; };
    // This is the white tone, kept for "white" and for any colour word not matched below. An
    // invalid glow colour marks a cap as unlit and is tested further down to choose between glow
    // and shadow, so a new lit tone must set it.
    Tone t{QColor(0xe6, 0xe6, 0xe3), QColor(0xb9, 0xb9, 0xb6), QColor()};
    if (colour == QLatin1String("red"))
        t = {QColor(0xff, 0x4c, 0x3c), QColor(0xc8, 0x16, 0x16), QColor(0xff, 0x2a, 0x1a)};
    else if (colour == QLatin1String("green"))
        t = {QColor(0x6c, 0xe8, 0x52), QColor(0x2a, 0x9c, 0x1e), QColor(0x46, 0xe0, 0x2c)};
    else if (colour == QLatin1String("yellow"))
        t = {QColor(0xff, 0xdf, 0x55), QColor(0xe0, 0xa4, 0x00), QColor(0xff, 0xc4, 0x10)};
    else if (colour == QLatin1String("off"))
        t = {QColor(0x33, 0x33, 0x33), QColor(0x29, 0x29, 0x29), QColor()};
    if (pressed) {
        t.top = t.top.darker(118);
        t.bottom = t.bottom.darker(112);
    }
    p.setPen(Qt::NoPen);
    if (t.glow.isValid()) {
        QRadialGradient glow(body.center(), W / 2);
        QColor g0 = t.glow, g1 = t.glow, g2 = t.glow;
        g0.setAlpha(pressed ? 90 : 150);
        g1.setAlpha(pressed ? 30 : 60);
        g2.setAlpha(0);
        // The glow is constant up to its first stop, which lies under the cap painted later. With
        // W = 80 the radius is 40, so it holds full strength to 22, inside the cap's half width of
        // 26, then weakens through 30 and vanishes at the picture's edge.
        glow.setColorAt(0.55, g0);
        glow.setColorAt(0.75, g1);
        glow.setColorAt(1.0, g2);
        p.setBrush(glow);
        p.drawRoundedRect(QRectF(0, 0, W, H), 18, 18);
    } else if (!pressed) {
        // drop shadow of an unlit key
        p.setBrush(QColor(0, 0, 0, 70));
        // Moving the shadow down by 2 and growing it by 1 lets it show 3 pixels below the cap, 1
        // at each side and none above. A pressed key skips it, which makes the key look pushed
        // down.
        p.drawRoundedRect(body.translated(0, 2).adjusted(-1, -1, 1, 1), 6, 6);
    }
    QPainterPath rim;
    rim.addRoundedRect(body, 5, 5);
    p.fillPath(rim, QColor(0x0a, 0x0a, 0x0a));
    const QRectF face = body.adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath facePath;
    facePath.addRoundedRect(face, 3.5, 3.5);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, t.top);
    g.setColorAt(1, t.bottom);
    p.fillPath(facePath, g);
    if (t.glow.isValid() && !pressed) {
        // the light behind the cap: brightest in the middle
        QRadialGradient inner(face.center(), face.width() * 0.62);
        inner.setColorAt(0, QColor(255, 255, 255, 70));
        inner.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(facePath, inner);
    }
    p.save();
    p.setClipPath(facePath);
    // Unlike plate(), a pressed cap keeps its top highlight, only much fainter, and the dark line
    // along the bottom stays the same in both states. The clip set above keeps both lines on the
    // face.
    p.setPen(QPen(QColor(255, 255, 255, pressed ? 20 : 90), 1));
    p.drawLine(QPointF(face.left() + 3, face.top() + 0.5), QPointF(face.right() - 3, face.top() + 0.5));
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.drawLine(QPointF(face.left() + 3, face.bottom() - 0.5), QPointF(face.right() - 3, face.bottom() - 0.5));
    p.restore();
}

// Draws one of two tabs that sit side by side, each rounded on its outer side only. Any side other
// than "left" gives the right tab, and an unknown state looks like "normal".
void paintBlockTab(QPainter& p, const ArtworkEntry& e)
{
    const bool left = str(e, "side") == QLatin1String("left");
    const QString state = str(e, "state", "normal");
    const qreal w = e.size.width(), h = e.size.height();
    const qreal r = 5;
    QPainterPath path;
    const QRectF rect(0.5, 0.5, w - 1, h - 1);
    path.addRoundedRect(rect, r, r);
    // square the corners that meet the neighbouring tab
    path.addRect(left ? QRectF(rect.right() - r, rect.top(), r, rect.height())
                      : QRectF(rect.left(), rect.top(), r, rect.height()));
    // As in paintSpinner(), winding fill has to be set before simplified(), or the overlap of the
    // strip and the rounded shape would turn into a hole.
    path.setFillRule(Qt::WindingFill);
    path = path.simplified();
    p.fillPath(path, kEdge);
    // The left tab's body is not inset on its right, so no edge line shows there. The dividing
    // line comes from the right tab, which paints it last, and the join therefore has one line
    // instead of two.
    const QRectF inner = rect.adjusted(1, 1, left ? 0 : -1, -1);
    QPainterPath body;
    body.addRoundedRect(inner, r - 1, r - 1);
    body.addRect(left ? QRectF(inner.right() - r, inner.top(), r, inner.height())
                      : QRectF(inner.left(), inner.top(), r, inner.height()));
    body.setFillRule(Qt::WindingFill);
    body = body.simplified();
    QLinearGradient g(0, 0, 0, h);
    if (state == QLatin1String("push")) {
        g.setColorAt(0, QColor(0x1c, 0x1c, 0x1c));
        g.setColorAt(1, QColor(0x24, 0x24, 0x24));
    } else if (state == QLatin1String("active")) {
        g.setColorAt(0, QColor(0x3a, 0x3a, 0x3a));
        g.setColorAt(1, QColor(0x2e, 0x2e, 0x2e));
    } else {
        g.setColorAt(0, QColor(0x2c, 0x2c, 0x2c));
        g.setColorAt(1, QColor(0x22, 0x22, 0x22));
    }
    p.fillPath(body, g);
    if (state == QLatin1String("active")) {
        p.save();
        p.setClipPath(body);
        // The orange bar is a plain rectangle, and the clip to the body cuts it to the rounded
        // outer corner.
        p.fillRect(QRectF(inner.left(), inner.bottom() - 2, inner.width(), 2), kOrange);
        p.restore();
    }
    if (!left) // the seam between the two tabs
        p.fillRect(QRectF(0, 3, 1, h - 6), kEdge);
}

void paintFaderLight(QPainter& p, const ArtworkEntry& e)
{
    const bool on = str(e, "state") == QLatin1String("on");
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    QPainterPath path;
    path.addRoundedRect(r, 2, 2);
    // The dark surround is painted in both states, so the lamp keeps its outline and size when it
    // switches between on and off.
    p.fillPath(path, QColor(0x08, 0x08, 0x08));
    QPainterPath lamp;
    lamp.addRoundedRect(r.adjusted(1, 1, -1, -1), 1.5, 1.5);
    if (on) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(0xff, 0x5a, 0x3c));
        g.setColorAt(1, QColor(0xd0, 0x1c, 0x16));
        p.fillPath(lamp, g);
        p.setPen(QPen(QColor(255, 220, 200, 140), 1));
        p.drawLine(QPointF(r.left() + 2.5, r.top() + 1.5), QPointF(r.right() - 2.5, r.top() + 1.5));
    } else {
        p.fillPath(lamp, QColor(0x2a, 0x22, 0x22));
    }
}

void paintTBarHandle(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    // The bottom 15 rows are kept for the shadow, and the grip's measurements come from this
    // height and not from the picture's. An entry 60 high gives 45, with the grip from y 3.5 to
    // 42.5.
    const qreal gripH = h - 15;
    // shadow cast below the grip
    QRadialGradient shadow(QPointF(w / 2, gripH + 1), w / 2);
    shadow.setColorAt(0, QColor(0, 0, 0, 150));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    p.translate(0, gripH - 6);
    // Squashing the painter flattens the 44 high ellipse to about 18.5 rows. For an entry 60 high
    // it covers y 39 to 57.5: the top lies under the grip, painted afterwards, and the rest stays
    // inside the reserved rows.
    p.scale(1.0, 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QRectF(2, 0, w - 4, 44));
    p.restore();
    // the grip
    const QRectF grip(1.5, 3.5, w - 3, gripH - 6);
    QPainterPath outer;
    outer.addRoundedRect(grip, 6, 6);
    p.fillPath(outer, QColor(0x06, 0x06, 0x06));
    const QRectF inner = grip.adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath body;
    body.addRoundedRect(inner, 4.5, 4.5);
    QLinearGradient g(inner.topLeft(), inner.bottomLeft());
    g.setColorAt(0.0, QColor(0x6a, 0x6a, 0x6a));
    g.setColorAt(0.18, QColor(0x4a, 0x4a, 0x4a));
    g.setColorAt(0.55, QColor(0x2c, 0x2c, 0x2c));
    g.setColorAt(1.0, QColor(0x1a, 0x1a, 0x1a));
    p.fillPath(body, g);
    // end caps read as rounded: darken both ends a little
    QLinearGradient ends(inner.topLeft(), inner.topRight());
    ends.setColorAt(0.0, QColor(0, 0, 0, 90));
    ends.setColorAt(0.12, QColor(0, 0, 0, 0));
    ends.setColorAt(0.88, QColor(0, 0, 0, 0));
    ends.setColorAt(1.0, QColor(0, 0, 0, 90));
    p.fillPath(body, ends);
    // the index line across the grip marks the bar's position
    const qreal cy = gripH / 2.0;
    // The line is centred on half of gripH, since half of the full height would include the shadow
    // rows and place it too low. The dark row just beneath makes it stand out from the grip.
    p.fillRect(QRectF(inner.left() + 5, cy - 1, inner.width() - 10, 2), QColor(0xf0, 0xf0, 0xf0));
    p.fillRect(QRectF(inner.left() + 5, cy + 1, inner.width() - 10, 1), QColor(0, 0, 0, 110));
}

// The maker's mark: a ring with a slanted bar, then the name in capitals.
void paintLogo(QPainter& p, const ArtworkEntry& e)
{
    const qreal h = e.size.height();
    const QColor c = param(e, "colour", QColor(0xc8, 0xc8, 0xc8));
    // Ring and text are both laid out from the height. With h = 40, r is 18, the ring is centred
    // at (20, 20) and the text starts at x = 46. The name gets only the width left over, so a
    // longer text needs a wider entry.
    const qreal r = h / 2 - 2;
    const QPointF centre(r + 2, h / 2);
    p.setPen(QPen(c, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, r - 1, r - 1);
    p.setPen(QPen(kOrange, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(centre.x() - r * 0.45, centre.y() + r * 0.55), QPointF(centre.x() + r * 0.45, centre.y() - r * 0.55));
    QFont f(QStringLiteral("Open Sans"));
    // A pixel size makes the text independent of the screen's resolution, and the painter's scale
    // enlarges it for 2x. If the font is not installed Qt substitutes another, and the text's
    // width may change.
    f.setPixelSize(qRound(h * 0.5));
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(2 * r + 10, 0, e.size.width() - 2 * r - 10, h), Qt::AlignVCenter | Qt::AlignLeft,
               str(e, "text", "VANTREL"));
}

// A monitor with a broken cable: shown while no switcher is connected.
void paintNoDevice(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QColor c(0x5c, 0x5c, 0x5c);
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The parts are placed by fractions of the picture but drawn with a fixed pen of 3. In a 100
    // by 80 picture the screen covers x 12 to 88 and y 3 to 52.6, its stand reaches 64, and the
    // cable lies at 76.
    const QRectF screen(w * 0.12, 3, w * 0.76, h * 0.62);
    p.drawRoundedRect(screen, 4, 4);
    p.drawLine(QPointF(w / 2, screen.bottom()), QPointF(w / 2, h * 0.8));
    p.drawLine(QPointF(w * 0.34, h * 0.8), QPointF(w * 0.66, h * 0.8));
    // the unplugged cable: two ends with a gap
    p.drawLine(QPointF(w * 0.02, h - 4), QPointF(w * 0.2, h - 4));
    p.drawLine(QPointF(w * 0.3, h - 4), QPointF(w * 0.42, h - 4));
    p.setPen(QPen(kOrange, 3, Qt::SolidLine, Qt::RoundCap));
    // The two strokes form an orange cross in the middle of the screen and come last so that they
    // lie on top.
    p.drawLine(QPointF(w * 0.43, h * 0.2), QPointF(w * 0.57, h * 0.45));
    p.drawLine(QPointF(w * 0.57, h * 0.2), QPointF(w * 0.43, h * 0.45));
}

// The footer's settings button: a cog on a small plate.
void paintCog(QPainter& p, const ArtworkEntry& e)
{
    const bool pushed = str(e, "state") == QLatin1String("push");
    const qreal w = e.size.width(), h = e.size.height();
    const QPointF c(w / 2, h / 2);
    const qreal R = qMin(w, h) / 2 - 1.5;
    const QColor colour = pushed ? kOrange : QColor(0xc8, 0xc8, 0xc8);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        QTransform t;
        // Qt applies the call made last to the points first, so each tooth turns about the origin
        // and is then moved to the centre. Swapping the two calls would swing the teeth round the
        // picture's corner.
        t.translate(c.x(), c.y());
        t.rotateRadians(a);
        QPainterPath tooth;
        // The tooth runs from R in to half of R, so its foot is buried under the ring of 0.72 R.
        // Its inner corners reach 21.8 degrees to each side, just under the 22.5 available; wider
        // teeth would overlap, and the odd-even rule would leave holes there.
        tooth.addRect(QRectF(-R * 0.2, -R, R * 0.4, R * 0.5));
        teeth.addPath(t.map(tooth));
    }
    QPainterPath ring;
    ring.addEllipse(c, R * 0.72, R * 0.72);
    QPainterPath hole;
    hole.addEllipse(c, R * 0.3, R * 0.3);
    // The hole has to be cut after the union, since a ring added later would be solid and fill it
    // again.
    const QPainterPath cog = teeth.united(ring).subtracted(hole);
    p.fillPath(cog, colour);
}

// The program's icon: a rounded tile with two lit bus buttons and a T-bar.
void paintAppIcon(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    QPainterPath tile;
    tile.addRoundedRect(QRectF(1, 1, w - 2, h - 2), w * 0.18, w * 0.18);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x3a, 0x3a, 0x3a));
    g.setColorAt(1, QColor(0x1a, 0x1a, 0x1a));
    p.fillPath(tile, g);
    const qreal bw = w * 0.16, bh = h * 0.14, gap = w * 0.04;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) {
            // The last column ends at 0.12 + 2 * 0.20 + 0.16 = 0.68 of the width, exactly where
            // the T-bar's handle begins. Wider buttons or gaps would slide under the handle, which
            // is painted later.
            const QRectF b(w * 0.12 + col * (bw + gap), h * 0.22 + row * (bh + gap * 2), bw, bh);
            QColor fill = QColor(0x55, 0x55, 0x55);
            if (row == 0 && col == 1) fill = kRed;
            if (row == 1 && col == 2) fill = kGreen;
            QPainterPath path;
            path.addRoundedRect(b, 2, 2);
            p.fillPath(path, fill);
        }
    // The slot and the handle share a centre line at 0.785 of the width; moving one means moving
    // the other.
    p.fillRect(QRectF(w * 0.76, h * 0.18, w * 0.05, h * 0.64), QColor(0x10, 0x10, 0x10));
    QPainterPath handle;
    handle.addRoundedRect(QRectF(w * 0.68, h * 0.42, w * 0.21, h * 0.1), 2, 2);
    p.fillPath(handle, kOrange);
}

// The splash: a dark gradient panel with the program's name; the version
// and notice lines are painted over it by the splash screen itself.
void paintSplash(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    QPainterPath panel;
    panel.addRoundedRect(QRectF(0, 0, w, h), 8, 8);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x30, 0x30, 0x30));
    g.setColorAt(1, QColor(0x12, 0x12, 0x12));
    p.fillPath(panel, g);
    p.save();
    // The glow is filled as a full rectangle and relies on this clip to keep the rounded corners
    // clear. The clip is dropped again before the border is drawn.
    p.setClipPath(panel);
    // a sweep of light from the lower left
    QRadialGradient glow(QPointF(w * 0.15, h * 1.1), w * 0.7);
    // Both stops use the same orange and differ only in alpha, so the light fades out without
    // shifting towards another colour.
    glow.setColorAt(0, QColor(0xeb, 0x6e, 0x00, 90));
    glow.setColorAt(1, QColor(0xeb, 0x6e, 0x00, 0));
    p.fillRect(QRectF(0, 0, w, h), glow);
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);
    QFont f(QStringLiteral("Open Sans"));
    // From here the layout is in fixed pixels and does not follow the entry: the title takes y 60
    // to 130 and the orange rule 136 to 139. The entry must be large enough to hold them.
    f.setPixelSize(46);
    f.setWeight(QFont::Light);
    p.setFont(f);
    p.setPen(QColor(0xf1, 0xf1, 0xf1));
    p.drawText(QRectF(40, 60, w - 80, 70), Qt::AlignLeft | Qt::AlignVCenter, str(e, "title", "Switchdesk"));
    p.fillRect(QRectF(42, 136, 80, 3), kOrange);
}
} // namespace

// Reads one picture per line and appends it to entries, without clearing the list first. It stops
// at the first bad line and returns false, and entries from earlier lines stay in the list. The
// error pointer may be null; the entries pointer may not.
bool parseArtworkTable(const QString& text, QList<ArtworkEntry>* entries, QString* error)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QRegularExpression space(QStringLiteral("\\s+"));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Everything from the first hash sign is dropped, even inside a value, so colours in the
        // table are written as names and not in hash notation.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        // Skipping empty parts allows indentation and columns lined up with several spaces, and
        // swallows a carriage return at the line's end. A blank or comment-only line gives an
        // empty list. No value can contain a space.
        const QStringList f = line.split(space, Qt::SkipEmptyParts);
        if (f.isEmpty())
            continue;
        bool okW = false, okH = false;
        ArtworkEntry e;
        if (f.size() >= 4) {
            e.name = f[0];
            e.size = QSize(f[1].toInt(&okW), f[2].toInt(&okH));
            e.kind = f[3];
        }
        // A line with fewer than four fields never sets the two flags, so it is caught here
        // together with sizes that are not numbers, zero or negative. The kind is not checked; an
        // unknown one shows up later as a null image from renderArtwork().
        if (!okW || !okH || e.size.isEmpty()) {
            if (error)
                *error = QStringLiteral("line %1: expected 'name width height kind key=value...'").arg(n + 1);
            return false;
        }
        for (int i = 4; i < f.size(); ++i) {
            const int eq = f[i].indexOf(QLatin1Char('='));
            // This rejects both a word without an equals sign, where the index is -1, and one with
            // an empty key, where it is 0. Only the first equals sign splits, so "text=a=b" stores
            // "a=b" under "text".
            if (eq <= 0) {
                if (error)
                    *error = QStringLiteral("line %1: bad parameter '%2'").arg(n + 1).arg(f[i]);
                return false;
            }
            // When a line repeats a key, the later value is the one a lookup returns.
            e.params.insert(f[i].left(eq), f[i].mid(eq + 1));
        }
        entries->append(e);
    }
    return true;
}

// The audio page's pictures (AudioArtwork.cpp).
void paintFaderHousing(QPainter& p, const ArtworkEntry& e);
// These declarations must stay outside the unnamed namespace above. Inside it they would name
// separate functions local to this file, and the definitions in the other sources would not be
// found by the linker.
void paintCamLamp(QPainter& p, const ArtworkEntry& e);
void paintKnobHousing(QPainter& p, const ArtworkEntry& e);
void paintLevelRing(QPainter& p, const ArtworkEntry& e);
void paintAudioKnob(QPainter& p, const ArtworkEntry& e);
void paintHeadphone(QPainter& p, const ArtworkEntry& e);
void paintReadoutPlate(QPainter& p, const ArtworkEntry& e);
// The camera page's pictures (CameraArtwork.cpp).
void paintCameraPad(QPainter& p, const ArtworkEntry& e);
void paintCameraToggle(QPainter& p, const ArtworkEntry& e);
void paintCameraSegment(QPainter& p, const ArtworkEntry& e);
void paintCameraGlyph(QPainter& p, const ArtworkEntry& e);
void paintCameraNode(QPainter& p, const ArtworkEntry& e);
// The transitions palette's pictures (TransitionArtwork.cpp).
void paintWipeIcon(QPainter& p, const ArtworkEntry& e);
void paintDveIcon(QPainter& p, const ArtworkEntry& e);
void paintLayoutIcon(QPainter& p, const ArtworkEntry& e);
// The media browser's pictures (MediaBrowserArtwork.cpp).
void paintBrowserIcon(QPainter& p, const ArtworkEntry& e);
void paintListArrow(QPainter& p, const ArtworkEntry& e);
void paintGrip(QPainter& p, const ArtworkEntry& e);
// The media page's pictures (MediaArtwork.cpp).
void paintMediaArtwork(QPainter& p, const ArtworkEntry& e);

// Looks up the painter for the entry's kind and runs it on a clear image. An unknown kind, an
// empty size or a ratio below 1 gives a null image, so the caller has to test the result.
QImage renderArtwork(const ArtworkEntry& e, int ratio)
{
    using Painter = void (*)(QPainter&, const ArtworkEntry&);
    // Built once, on the first call, and then reused. A new kind needs a line here and a painter
    // with this same signature. The five media kinds share one function, which receives the whole
    // entry including its kind.
    static const QMap<QString, Painter> painters = {
        {QStringLiteral("checkbox"), paintCheckbox},   {QStringLiteral("spinner"), paintSpinner},
        {QStringLiteral("arrow"), paintArrow},         {QStringLiteral("tick"), paintTick},
        {QStringLiteral("tabplate"), paintTabPlate},   {QStringLiteral("icon"), paintIcon},
        {QStringLiteral("warning"), paintWarning},     {QStringLiteral("button"), paintButton},
        {QStringLiteral("light"), paintLight},         {QStringLiteral("handle"), paintHandle},
        {QStringLiteral("groove"), paintGroove},       {QStringLiteral("wheelbg"), paintWheelBackground},
        {QStringLiteral("wheeltexture"), paintWheelTexture}, {QStringLiteral("wheelshade"), paintWheelShading},
        {QStringLiteral("indicator"), paintIndicator}, {QStringLiteral("dialbg"), paintDialBackground},
        {QStringLiteral("knob"), paintKnob},           {QStringLiteral("sidearrow"), paintSideArrow},
        {QStringLiteral("keycap"), paintKeycap},       {QStringLiteral("blocktab"), paintBlockTab},
        {QStringLiteral("faderlight"), paintFaderLight}, {QStringLiteral("tbarhandle"), paintTBarHandle},
        {QStringLiteral("logo"), paintLogo},           {QStringLiteral("nodevice"), paintNoDevice},
        {QStringLiteral("cog"), paintCog},             {QStringLiteral("appicon"), paintAppIcon},
        {QStringLiteral("splash"), paintSplash},       {QStringLiteral("glyphonly"), paintGlyphOnly},
        {QStringLiteral("faderhousing"), paintFaderHousing}, {QStringLiteral("camlamp"), paintCamLamp},
        {QStringLiteral("knobhousing"), paintKnobHousing}, {QStringLiteral("levelring"), paintLevelRing},
        {QStringLiteral("audioknob"), paintAudioKnob},   {QStringLiteral("headphone"), paintHeadphone},
        {QStringLiteral("readoutplate"), paintReadoutPlate},
        {QStringLiteral("campad"), paintCameraPad},      {QStringLiteral("camtoggle"), paintCameraToggle},
        {QStringLiteral("camsegment"), paintCameraSegment}, {QStringLiteral("camglyph"), paintCameraGlyph},
        {QStringLiteral("camnode"), paintCameraNode},
        {QStringLiteral("wipeicon"), paintWipeIcon},     {QStringLiteral("dveicon"), paintDveIcon},
        {QStringLiteral("layouticon"), paintLayoutIcon},
        {QStringLiteral("browsericon"), paintBrowserIcon}, {QStringLiteral("listarrow"), paintListArrow},
        {QStringLiteral("grip"), paintGrip},
        {QStringLiteral("mediathumb"), paintMediaArtwork}, {QStringLiteral("mediacircle"), paintMediaArtwork},
        {QStringLiteral("mediamark"), paintMediaArtwork},  {QStringLiteral("mediabadge"), paintMediaArtwork},
        {QStringLiteral("medianomedia"), paintMediaArtwork},
    };
    const Painter paint = painters.value(e.kind, nullptr);
    if (!paint || e.size.isEmpty() || ratio < 1)
        return QImage();
    QImage image(e.size * ratio, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the painters leave much of the picture
    // untouched, so without this fill those areas would contain random pixels.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is changed and returned, because an
        // image should not be altered or copied while a painter is still active on it.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        // This lets every painter work in logical pixels: a 24 by 16 entry at ratio 2 has 48 by 32
        // real pixels but is drawn with the same coordinates as at 1x.
        p.scale(ratio, ratio);
        paint(p, e);
    }
    // The ratio is set only after painting. QPainter already scales for an image that carries a
    // ratio, so setting it earlier would add to the scale above and draw a 2x picture at four
    // times its size.
    image.setDevicePixelRatio(ratio);
    return image;
}

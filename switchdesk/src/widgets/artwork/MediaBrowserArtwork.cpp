// Pictures of the media page's local browser: the row icons (folders,
// favourite folders, stills, audio files, the Favourites star and drives),
// the branch arrows and the splitter grip.
#include "ArtworkPainters.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// A missing key reads as an empty string, which matches no glyph, state or direction.
QString param(const ArtworkEntry& e, const char* key) { return e.params.value(QLatin1String(key)); }

const QColor kIdle(0xa0, 0xa0, 0xa0);
const QColor kLit(0xeb, 0x6e, 0x00);
const QColor kFolder(0x8a, 0x8a, 0x8a);
const QColor kFavourite(0xd8, 0x9a, 0x3a);

// Walks ten corners in steps of 36 degrees, even ones at the outer radius and odd ones at the
// inner. The walk starts at -90 degrees, which is straight up because y grows downwards: around
// (0, 0) with outer 4.2 the first corner is (0, -4.2).
QPainterPath star(const QPointF& c, qreal outer, qreal inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal r = (i % 2) ? inner : outer;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// A folder: a tab on a body; open folders tilt their front flap.
void folder(QPainter& p, qreal w, qreal h, const QColor& c, bool open)
{
    // A 20 x 20 icon gets a body from 2 to 16 across and 4 to 17 down. The pixels left free on the
    // right take the open flap, which reaches 2 past the body.
    const QRectF body(2, 4, w - 6, h - 7);
    QPainterPath back;
    back.moveTo(body.left(), body.top() - 1);
    back.lineTo(body.left() + body.width() * 0.38, body.top() - 1);
    back.lineTo(body.left() + body.width() * 0.46, body.top() + 1);
    back.lineTo(body.right(), body.top() + 1);
    back.lineTo(body.right(), body.bottom());
    back.lineTo(body.left(), body.bottom());
    back.closeSubpath();
    // The darker back has to go down first, as the front covers most of it. On a closed folder the
    // front starts 3 below the body's top, so 4 pixels of back show at the tab and 2 beside it.
    p.fillPath(back, c.darker(140));
    QPainterPath front;
    if (open) {
        front.moveTo(body.left() + 2.5, body.top() + 4);
        front.lineTo(body.right() + 2, body.top() + 4);
        front.lineTo(body.right() - 1, body.bottom());
        front.lineTo(body.left(), body.bottom());
    } else {
        front.addRect(QRectF(body.left(), body.top() + 3, body.width(), body.height() - 3));
    }
    front.closeSubpath();
    p.fillPath(front, c);
}
} // namespace

// An unknown glyph draws nothing. The "on" state changes just the still and audio glyphs, since
// the others use fixed colours.
void paintBrowserIcon(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QString glyph = param(e, "glyph");
    const bool lit = param(e, "state") == QLatin1String("on");
    const QColor line = lit ? kLit : kIdle;
    if (glyph == QLatin1String("folder") || glyph == QLatin1String("folderopen")) {
        folder(p, w, h, kFolder, glyph == QLatin1String("folderopen"));
    } else if (glyph == QLatin1String("favfolder") || glyph == QLatin1String("favfolderopen")) {
        folder(p, w, h, kFolder, glyph == QLatin1String("favfolderopen"));
        // Centred on a closed folder's front, which spans 2 to w - 4 across and 7 to h - 3 down.
        p.fillPath(star(QPointF(w / 2 - 1, h / 2 + 2), 4.2, 1.8), kFavourite);
    } else if (glyph == QLatin1String("still")) {
        QRectF frame(3, 3, w - 7, h - 6);
        p.setPen(QPen(line, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 1.5, 1.5);
        QPainterPath hill;
        // An open line with peaks at 40 and 75 percent of the frame's width, stroked without a
        // fill because the brush is still off.
        hill.moveTo(frame.left() + 1.5, frame.bottom() - 1.5);
        hill.lineTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.45);
        hill.lineTo(frame.left() + frame.width() * 0.62, frame.bottom() - frame.height() * 0.3);
        hill.lineTo(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.55);
        hill.lineTo(frame.right() - 1.5, frame.bottom() - 1.5);
        p.drawPath(hill);
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        p.drawEllipse(QPointF(frame.right() - frame.width() * 0.22, frame.top() + frame.height() * 0.3), 1.4, 1.4);
    } else if (glyph == QLatin1String("audio")) {
        // A waveform: bars of varying height around the middle line.
        const qreal heights[] = {0.25, 0.55, 0.9, 0.6, 0.35, 0.75, 0.45, 0.2};
        // At 22 x 20 the step is 2, so the bars stand at x = 4, 6 and on to 18, and the tallest
        // reaches 7 * 0.9 = 6.3 above and below the middle.
        const qreal mid = h / 2, step = (w - 6) / 8.0;
        p.setPen(QPen(line, 1.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            const qreal x = 3 + step * (i + 0.5);
            const qreal half = (h - 6) / 2 * heights[i];
            p.drawLine(QPointF(x, mid - half), QPointF(x, mid + half));
        }
    } else if (glyph == QLatin1String("star")) {
        p.fillPath(star(QPointF(w / 2 - 1, h / 2), h / 2 - 1.5, h / 4 - 0.5), kFavourite);
    } else if (glyph == QLatin1String("hdd")) {
        const QRectF box(2, h * 0.3, w - 6, h * 0.42);
        QPainterPath path;
        path.addRoundedRect(box, 2, 2);
        p.fillPath(path, kFolder.darker(120));
        p.setPen(QPen(kFolder.lighter(130), 1));
        p.drawLine(QPointF(box.left() + 2, box.top() + 0.5), QPointF(box.right() - 2, box.top() + 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x40, 0xb9, 0x1f));
        p.drawEllipse(QPointF(box.right() - 3.5, box.center().y()), 1.3, 1.3);
    }
}

// Branch arrows of the browser's tree: a small filled triangle.
void paintListArrow(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    QPainterPath t;
    // Any other value, or none, gives the arrow pointing right.
    if (param(e, "dir") == QLatin1String("down")) {
        t.moveTo(0.5, h * 0.25);
        t.lineTo(w - 0.5, h * 0.25);
        t.lineTo(w / 2, h * 0.8);
    } else {
        t.moveTo(w * 0.25, 0.5);
        t.lineTo(w * 0.8, h / 2);
        t.lineTo(w * 0.25, h - 0.5);
    }
    t.closeSubpath();
    p.fillPath(t, kIdle);
}

// A splitter grip: three short ridges across the handle.
void paintGrip(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const int ridges = 3;
    const qreal gap = h / ridges;
    // Each ridge on a whole pixel row: centred between rows, the three
    // antialiased lines ran together into one flat bar.
    for (int i = 0; i < ridges; ++i) {
        // The cast cuts to a whole row: a height of 20 has a gap of 6.67 and puts the ridges on
        // rows 2, 9 and 16.
        const int y = int(gap * i + gap / 2 - 0.5);
        p.fillRect(QRectF(0, y, w, 1), QColor(0x8c, 0x8c, 0x8c));
    }
}

// Painting the program's pictures with QPainter at their fixed sizes.
#include "Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>

namespace {

// Paints backgrounds, graticules, meter scales, button faces and cursors into images in memory.
// pictureResource picks a painter by number and falls back to the button table, while
// cursorPicture is a separate way in for the hand cursors. The painters start from blank, which
// settles size and alpha, and many place things through up, because panel positions count from the
// bottom and image rows from the top. No finished picture is kept, so asking twice paints twice.
// Several coordinates repeat the panels' own geometry and have to change together with it.
const QColor kLine(255, 255, 255);
const QColor kPanelFill(34, 36, 40);
const QColor kPanelEdge(70, 74, 80);

// QImage leaves new pixels uninitialised, so the fill is needed before painting. With alpha the
// picture starts fully transparent, without it opaque black.
QImage blank(int w, int h, bool alpha = false)
{
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(alpha ? Qt::transparent : Qt::black);
    return img;
}

// Picture coordinates from the panels' bottom-up ones.
double up(const QImage& img, double y) { return img.height() - y; }

// Each point in `panels` is a panel's lower left corner, counted from the bottom of the picture.
QImage background(int w, int h, const std::vector<QPoint>& panels)
{
    QImage img = blank(w, h);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(18, 19, 22));
    p.setRenderHint(QPainter::Antialiasing);
    for (QPoint o : panels) {
        // The 624 x 500 panel shrunk by one pixel on each side. For the panel at (12, 42) in a
        // 1200-pixel picture the top is 1200 - 542 + 1 = 659 and the bottom 659 + 498 = 1157.
        QRectF r(o.x() + 1, up(img, o.y() + 500) + 1, 622, 498);
        p.setPen(QPen(kPanelEdge, 1.5));
        p.setBrush(kPanelFill);
        p.drawRoundedRect(r, 8, 8);
        // The plot well and the button trough.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(8, 8, 10));
        // The same rectangle as ScopePanel's default plot area: 14 from the left, 76 to 486 from
        // the bottom, 596 x 410.
        p.drawRoundedRect(QRectF(o.x() + 14, up(img, o.y() + 486), 596, 410), 4, 4);
        p.setBrush(QColor(26, 27, 30));
        // Spans 7 to 66 from the panel's bottom, which leaves a few pixels around the 51-pixel
        // buttons that start at y 11.
        p.drawRoundedRect(QRectF(o.x() + 10, up(img, o.y() + 66), 604, 59), 4, 4);
    }
    return img;
}

// `y` is close to the text's baseline: the box runs from y - px to y + 4 and the text is centred
// in it. Callers labelling a line pass its y plus 5, which puts 10-pixel text about level with the
// line. Right-aligned text ends 2 pixels left of `x`, other text starts 2 pixels right of it.
void label(QPainter& p, double x, double y, const QString& text, int px = 10, Qt::Alignment a = Qt::AlignLeft)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    p.setFont(f);
    QRectF r = a & Qt::AlignRight ? QRectF(x - 60, y - px, 58, px + 4) : QRectF(x + 2, y - px, 80, px + 4);
    p.drawText(r, int(a | Qt::AlignVCenter), text);
}

// Luma or component levels 0-100 % on the 544 x 330 waveform graticule
// (the trace maps 8-bit 0..255 onto y 82.6..310 from the bottom).
QImage waveformGraticule(bool parade)
{
    QImage img = blank(544, 330, true);
    QPainter p(&img);
    p.setPen(QPen(kLine, 1));
    const double y0 = 82.607307, span = 227.38;
    auto yOf = [&](double v8) { return up(img, y0 + v8 / 255.0 * span); };
    if (!parade) {
        for (int ire = 0; ire <= 100; ire += 10) {
            // Level 0 is 8-bit code 16 and level 100 is code 235, hence 2.19 codes per step. Level
            // 50 is code 125.5, which lands 82.6 + 111.9 = 194.5 from the bottom.
            double y = yOf(16 + ire * 2.19);
            p.setPen(QPen(kLine, ire % 50 == 0 ? 1.2 : 0.6, ire % 50 == 0 ? Qt::SolidLine : Qt::DashLine));
            p.drawLine(QPointF(65, y), QPointF(531, y));
            label(p, 62, y + 5, QString::number(ire), 10, Qt::AlignRight);
        }
        for (int i = 0; i <= 8; ++i) {
            // Eight equal divisions of 58.25 pixels across the same 65 to 531 span as the level
            // lines.
            double x = 65 + i * 466.0 / 8;
            p.setPen(QPen(kLine, 0.5, Qt::DotLine));
            p.drawLine(QPointF(x, yOf(16)), QPointF(x, yOf(235)));
        }
    } else {
        // Three channel columns; the trace maps 0..255 onto y 96..293.
        auto py = [&](double v8) { return up(img, 96 + v8 / 255.0 * 197); };
        // Scales three columns of 466 units and two gaps of 108 to fit the waveform's 466-pixel
        // width. k is 466 / 1614 = 0.2887, so a column is 134.5 pixels wide, a gap 31.2, and the
        // third column ends at 531.
        double d = 466, k = d / (3 * d + 216);
        for (int c = 0; c < 3; ++c) {
            double x0 = 65 + c * (d + 108) * k, x1 = x0 + d * k;
            for (int pc = 0; pc <= 100; pc += 25) {
                // Percentages here cover the full code range 0 to 255, not 16 to 235 as in the
                // waveform: 50 % is code 127.5, at 96 + 98.5 = 194.5 from the bottom.
                double y = py(pc * 2.55);
                p.setPen(QPen(kLine, pc % 50 == 0 ? 1.2 : 0.6));
                p.drawLine(QPointF(x0, y), QPointF(x1, y));
            }
            p.setPen(QPen(kLine, 0.8));
            p.drawLine(QPointF(x0, py(0)), QPointF(x0, py(255)));
            p.drawLine(QPointF(x1, py(0)), QPointF(x1, py(255)));
        }
        for (int pc = 0; pc <= 100; pc += 25)
            label(p, 62, py(pc * 2.55) + 5, QString::number(pc), 10, Qt::AlignRight);
    }
    return img;
}

// Vector scope graticule: circle, axes and the 75 % bar targets.
QImage vectorGraticule(int size, bool hd)
{
    QImage img = blank(size, size, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    double s = size;
    // Maps 8-bit Cb to the right and Cr upwards; the Cr term is inverted because image rows grow
    // downwards. The neutral point 128 falls just off the middle, at x 205.8 in a 410-pixel
    // picture.
    auto at = [&](double cb8, double cr8) { return QPointF(cb8 / 255.0 * s, (1 - cr8 / 255.0) * s); };
    QPointF c = at(128, 128);
    p.setPen(QPen(kLine, size > 500 ? 2 : 1));
    // The radius is the chroma excursion of 112 codes around 128, so the circle touches codes 16
    // and 240, where the axes end.
    p.drawEllipse(c, 112 / 255.0 * s, 112 / 255.0 * s);
    p.setPen(QPen(kLine, 0.6, Qt::DashLine));
    p.drawLine(at(16, 128), at(240, 128));
    p.drawLine(at(128, 16), at(128, 240));
    // Skin-tone line (about 123 degrees).
    double a = 123.0 * M_PI / 180.0;
    // The angle runs anticlockwise from the positive Cb axis, so the sine is subtracted. At 0.42
    // of the size the line stops just inside the circle, whose radius is 0.439.
    p.drawLine(c, QPointF(c.x() + std::cos(a) * 0.42 * s, c.y() - std::sin(a) * 0.42 * s));
    // Luma weights of BT.709 for HD and BT.601 for SD. They move the targets, which is why the two
    // standards need separate pictures.
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const char* names[] = {"Yl", "Cy", "G", "Mg", "R", "B"};
    // RGB switches in the same order as `names`; the two arrays are read with one index.
    const double bars[6][3] = {{1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    p.setPen(QPen(kLine, size > 500 ? 2 : 1));
    for (int i = 0; i < 6; ++i) {
        double r = 0.75 * bars[i][0], g = 0.75 * bars[i][1], b = 0.75 * bars[i][2];
        double y = kr * r + kg * g + kb * b;
        // The divisors bring full-scale colour differences to 112 codes either side of 128. For 75
        // % blue in SD, y is 0.0855, so cb is 128 + 224 x 0.6645 / 1.772 = 212 and cr is about
        // 114.
        double cb = 128 + 224 * (b - y) / (2 * (1 - kb)), cr = 128 + 224 * (r - y) / (2 * (1 - kr));
        QPointF t = at(cb, cr);
        double h = s * 0.03;
        p.drawRect(QRectF(t.x() - h, t.y() - h, 2 * h, 2 * h));
        label(p, t.x() + h, t.y() - h, names[i], size > 500 ? 18 : 10);
    }
    return img;
}

QImage histogramGraticule()
{
    QImage img = blank(544, 334, true);
    QPainter p(&img);
    for (int i = 0; i <= 8; ++i) {
        // Two pixels per 8-bit code: a line every 32 codes is 64 pixels apart, so code 128 stands
        // at x 272 and the right edge, labelled 256, at 528.
        double x = 16 + i * 64;
        p.setPen(QPen(kLine, i % 4 == 0 ? 1.0 : 0.5, i % 4 == 0 ? Qt::SolidLine : Qt::DotLine));
        p.drawLine(QPointF(x, up(img, 28)), QPointF(x, up(img, 306)));
        label(p, x - 10, up(img, 0) - 1, QString::number(i * 32), 9);
    }
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(16, up(img, 28)), QPointF(528, up(img, 28)));
    return img;
}

QImage audioScale(bool vu)
{
    QImage img = blank(540, 321, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLine, 1));
    auto y = [&](double level) {
        // The lowest level of each scale sits 16 pixels from the bottom. VU covers -21 to +3 at
        // 12.0625 pixels a unit, reaching 305.5; dBFS covers -48 to 0 at about 6.01 pixels a
        // decibel, reaching 304.5.
        return vu ? up(img, 16 + (level + 21) * 12.0625) : up(img, 16 + (level + 48) * 6.0104165);
    };
    std::vector<int> marks = vu ? std::vector<int>{-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3}
                                : std::vector<int>{-48, -42, -36, -30, -24, -18, -12, -9, -6, -3, 0};
    for (int m : marks) {
        // The lines cross eight columns of 25 pixels that start at x 30, the same columns the
        // numbers 1 to 8 are written under.
        p.drawLine(QPointF(24, y(m)), QPointF(30 + 8 * 25, y(m)));
        label(p, 22, y(m) + 5, QString::number(m), 9, Qt::AlignRight);
    }
    for (int k = 0; k < 8; ++k)
        label(p, 30 + 25 * k - 2, up(img, 2), QString::number(k + 1), 9);
    label(p, 226, up(img, 300), vu ? QStringLiteral("VU") : QStringLiteral("dBFS"), 10);
    // Goniometer: axes through its centre and the -12 dBFS square.
    QPointF c(253 + 130, up(img, 30 + 130));
    p.setPen(QPen(kLine, 0.6, Qt::DashLine));
    p.drawLine(QPointF(c.x(), c.y() - 140), QPointF(c.x(), c.y() + 140));
    p.drawLine(QPointF(c.x() - 140, c.y()), QPointF(c.x() + 140, c.y()));
    p.setPen(QPen(kLine, 0.8));
    p.drawLine(c + QPointF(-100, -100), c + QPointF(100, 100));
    p.drawLine(c + QPointF(-100, 100), c + QPointF(100, -100));
    p.drawEllipse(c, 130, 130);
    label(p, c.x() - 6, c.y() - 134, "M", 10);
    label(p, c.x() - 112, c.y() - 100, "L", 10);
    label(p, c.x() + 96, c.y() - 100, "R", 10);
    return img;
}

QImage meterGradient(bool vu)
{
    QImage img = blank(4, 256);
    QPainter p(&img);
    // The gradient runs from the bottom edge to the top, so stop 0 is the green foot and stop 1
    // the red head.
    QLinearGradient g(0, 256, 0, 0);
    g.setColorAt(0, QColor(0, 170, 60));
    g.setColorAt(vu ? 0.80 : 0.75, QColor(40, 220, 60));
    g.setColorAt(vu ? 0.87 : 0.85, QColor(240, 220, 40));
    g.setColorAt(1, QColor(240, 40, 30));
    p.fillRect(img.rect(), g);
    return img;
}

// Height in the zoomed strips of a level in IRE. The strips start 311
// pixels below the plot area; the zoomed traces put level 0 (8-bit code 16)
// at 321 + 16 / 255 x 1021.16437 = 385.07 and 100 IRE 877 pixels higher, so
// the waveform (its 0-1 range over 1021.16437 from plot y 10) and the parade
// (877 per 0-1 from strip y 385) read the same scale.
double zoomedLevelY(double ire) { return 321 + (16 + ire * 2.19) / 255.0 * 1021.16437; }

// Ids 232 to 234 arrive through the default branch, and so would any number added to the caller's
// list without a case here.
QImage zoomStrip(int id)
{
    switch (id) {
    case 229: { // left scale, -10 to 110 IRE
        QImage img = blank(59, 1393, true);
        QPainter p(&img);
        p.setPen(kLine);
        for (int ire = -10; ire <= 110; ire += 10) {
            double y = up(img, zoomedLevelY(ire));
            p.drawLine(QPointF(48, y), QPointF(58, y));
            label(p, 44, y + 5, QString::number(ire), 10, Qt::AlignRight);
        }
        return img;
    }
    case 230:
    case 236: { // repeating grid, one tile per 80 pixels, a line every 5 IRE
        QImage img = blank(80, 1393, true);
        QPainter p(&img);
        p.setPen(QPen(kLine, 0.5, Qt::DotLine));
        // Only the left edge gets a vertical line; repeating the tile supplies the next one 80
        // pixels on.
        p.drawLine(0, 0, 0, 1393);
        for (int ire = -30; ire <= 115; ire += 5) {
            double y = up(img, zoomedLevelY(ire));
            // Drops lines outside the strip. Level 115 works out at 1393.6 from the bottom, just
            // above the 1393-pixel picture, so 110 is the highest line drawn.
            if (y >= 0 && y <= 1393)
                p.drawLine(QPointF(0, y), QPointF(80, y));
        }
        return img;
    }
    case 231: { // right edge fade
        QImage img = blank(37, 1393, true);
        QPainter p(&img);
        QLinearGradient g(0, 0, 37, 0);
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 255));
        p.fillRect(img.rect(), g);
        return img;
    }
    default: { // pixel rulers for 720, 1280, 1920
        int width = id == 234 ? 720 : id == 233 ? 1280 : 1920;
        QImage img = blank(width, 21, true);
        QPainter p(&img);
        p.setPen(kLine);
        // A short tick every 10 pixels and a long one every 100; the numbers below follow every
        // 200.
        for (int x = 0; x < width; x += 10)
            p.drawLine(x, 0, x, x % 100 == 0 ? 12 : 5);
        for (int x = 0; x < width; x += 200)
            label(p, x, 20, QString::number(x), 9);
        return img;
    }
    }
}

// An empty caption gives a blank face. The pointer must not be null, since buttonFace reads its
// first character.
struct Face {
    const char* caption;
    bool selected;
};

// Built on the first call and kept until the program ends, so the returned reference and iterators
// into it stay valid. A number missing here makes pictureResource return a null image.
const std::map<int, Face>& buttonFaces()
{
    static const std::map<int, Face> faces = {
        {123, {"RGB", false}}, {129, {"RGB", true}}, {124, {"YUV", false}}, {130, {"YUV", true}},
        {125, {"YUV+", false}}, {131, {"YUV+", true}}, {126, {"Color", false}}, {132, {"Color", true}},
        {202, {"Gamut", false}}, {201, {"Gamut", true}}, {139, {"Zoom+", false}}, {145, {"Zoom+", true}},
        {136, {"B/W", false}}, {142, {"B/W", true}}, {135, {"Comp", false}}, {141, {"Comp", true}},
        {137, {"Both", false}}, {143, {"Both", true}}, {138, {"", false}}, {144, {"", true}},
        {204, {"Gamut", false}}, {203, {"Gamut", true}}, {147, {"75%", false}}, {153, {"75%", true}},
        {148, {"100%", false}}, {154, {"100%", true}}, {149, {"", false}}, {155, {"", true}},
        {151, {"Zoom+", false}}, {157, {"Zoom+", true}}, {159, {"High", false}}, {165, {"High", true}},
        {160, {"Low", false}}, {166, {"Low", true}}, {161, {"", false}}, {167, {"", true}},
        {242, {"Error Log", true}}, {199, {"VU", false}}, {198, {"VU", true}}, {175, {"", false}},
        {181, {"", true}}, {171, {"Ch 1-2", false}}, {177, {"Ch 1-2", true}}, {172, {"Ch 3-4", false}},
        {178, {"Ch 3-4", true}}, {173, {"Ch 5-6", false}}, {179, {"Ch 5-6", true}}, {174, {"Ch 7-8", false}},
        {180, {"Ch 7-8", true}}, {183, {"Color", false}}, {189, {"Color", true}}, {184, {"Blue", false}},
        {190, {"Blue", true}}, {206, {"SDI", false}}, {205, {"SDI", true}}, {208, {"Optical", false}},
        {207, {"Optical", true}}, {185, {"", false}}, {191, {"", false}}, {245, {"Stop", false}},
        {244, {"Start", true}}, {246, {"Clear", true}}, {247, {"Save", true}}, {243, {"Histogram", true}},
    };
    return faces;
}

QImage buttonFace(const Face& face)
{
    QImage img = blank(100, 51);
    QPainter p(&img);
    // The same colour as the button trough in background, so the corners outside the rounded face
    // blend into it.
    p.fillRect(img.rect(), QColor(26, 27, 30));
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(4, 6, 92, 39);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    if (face.selected) {
        g.setColorAt(0, QColor(236, 170, 60));
        g.setColorAt(1, QColor(178, 111, 0));
    } else {
        g.setColorAt(0, QColor(78, 82, 90));
        g.setColorAt(1, QColor(48, 50, 56));
    }
    p.setPen(QPen(QColor(12, 12, 14), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 6, 6);
    if (*face.caption) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        p.setPen(face.selected ? QColor(20, 14, 0) : QColor(220, 222, 226));
        p.drawText(r, Qt::AlignCenter, QString::fromLatin1(face.caption));
    }
    return img;
}

// The window's icon: an amber-edged tile with a green trace.
QImage programIcon()
{
    QImage img = blank(64, 64, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(24, 26, 32));
    p.setPen(QPen(QColor(178, 111, 0), 3));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    QPainterPath wave;
    wave.moveTo(10, 34);
    // One full sine period over 44 pixels. The sine is subtracted because y grows downwards: at x
    // 21 the trace peaks at y 20.
    for (int x = 11; x <= 54; ++x)
        wave.lineTo(x, 34 - 14 * std::sin((x - 10) / 44.0 * 2 * M_PI));
    p.setPen(QPen(QColor(90, 230, 110), 3.5));
    // Without this the tile's brush would fill the area under the trace.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    return img;
}

QImage aboutPicture()
{
    QImage img = blank(593, 309, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 309);
    g.setColorAt(0, QColor(44, 48, 58));
    g.setColorAt(1, QColor(14, 15, 18));
    p.setBrush(g);
    p.setPen(QPen(QColor(178, 111, 0), 2));
    p.drawRoundedRect(QRectF(14, 2, 577, 305), 14, 14);
    // A small trace as the emblem.
    QPainterPath wave;
    for (int x = 0; x <= 160; ++x) {
        double y = 90 - 40 * std::sin(x / 160.0 * 2 * M_PI) * std::exp(-x / 200.0);
        // The first point has to be a moveTo, or the path would begin with a line from the origin.
        // The exponential damps the wave to about 45 % at its right end.
        x ? wave.lineTo(50 + x, y) : wave.moveTo(50, y);
    }
    p.setPen(QPen(QColor(80, 220, 120), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(236, 236, 240));
    p.drawText(QRectF(230, 50, 340, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumivane"));
    f.setPixelSize(15);
    f.setBold(false);
    // The painter holds its own copy of the font, so changes to `f` count only once it is set
    // again.
    p.setFont(f);
    p.setPen(QColor(190, 190, 196));
    p.drawText(QRectF(230, 110, 340, 120), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Vantrel Design\nWaveform, parade, vector scope, histogram and audio "
                              "scopes with error logging.\n\nClick anywhere to close."));
    return img;
}

} // namespace

// Fixed numbers are tried first, then the button faces. The caller owns the returned image.
QImage pictureResource(int id)
{
    switch (id) {
    case 103:
        // Panels stand 636 apart across and 512 up, which is their 624 x 500 size plus a 12-pixel
        // gap. The picture sizes must agree with those in BackgroundPanel::setLayout, or the
        // panels' frames would not line up.
        return background(1920, 1200, {{12, 42}, {648, 42}, {1284, 42}, {12, 554}, {648, 554}, {1284, 554}});
    case 226:
        return background(1920, 1080, {{12, 0}, {648, 0}, {1284, 0}, {12, 512}, {648, 512}, {1284, 512}});
    case 224:
        return background(1260, 578, {{0, 0}, {636, 0}});
    case 105:
        return waveformGraticule(false);
    case 215:
        return waveformGraticule(true);
    case 116:
        return vectorGraticule(410, false);
    case 213:
        return vectorGraticule(410, true);
    case 237:
        return vectorGraticule(1024, false);
    case 235:
        return vectorGraticule(1024, true);
    case 102:
        return histogramGraticule();
    case 197:
        return audioScale(false);
    case 120:
        return audioScale(true);
    case 121:
        return meterGradient(false);
    case 209:
        return meterGradient(true);
    case 219:
        return aboutPicture();
    case 200:
        return programIcon();
    // This list must match what zoomStrip handles.
    case 229: case 230: case 231: case 232: case 233: case 234: case 236:
        return zoomStrip(id);
    default:
        break;
    }
    auto it = buttonFaces().find(id);
    return it == buttonFaces().end() ? QImage() : buttonFace(it->second);
}

QImage cursorPicture(int id)
{
    QImage img = blank(32, 32, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    // A hand: open (227, pan) or closed (228, drag).
    bool closed = id == 228;
    QPainterPath hand;
    hand.addRoundedRect(QRectF(8, closed ? 14 : 15, 16, 13), 4, 4);
    // Four fingers of 4 pixels fill the 16-pixel palm. On the open hand the outer two start 3
    // pixels lower, at y 7 instead of 4; on the closed hand all start at 10.
    for (int i = 0; i < 4; ++i)
        hand.addRoundedRect(QRectF(8 + i * 4, closed ? 10 : 4 + (i == 0 || i == 3 ? 3 : 0), 4, closed ? 8 : 14),
                            2, 2);
    hand.addRoundedRect(QRectF(3, closed ? 16 : 13, 8, 4), 2, 2);
    // Merging the overlapping shapes leaves one outline; drawn as they are, the edges inside the
    // hand would show.
    p.drawPath(hand.simplified());
    return img;
}

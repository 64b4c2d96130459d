// Pictures of the audio page: fader housings, tally lamps, knob housings,
// the level rings around the knobs, the knobs themselves and the monitor's
// headphone and read-out plate.
#include "ArtworkPainters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {
QString param(const ArtworkEntry& e, const char* key) { return e.params.value(QLatin1String(key)); }

const QColor kRim(0x0e, 0x0e, 0x0e);
const QColor kOrange(0xeb, 0x6e, 0x00);
} // namespace

// The caps above and below a fader: a bevelled dark block.
void paintFaderHousing(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const bool top = param(e, "part") == QLatin1String("top");
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, h), 3, 3);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top ? QColor(0x1c, 0x1c, 0x1c) : QColor(0x18, 0x18, 0x18));
    g.setColorAt(1, top ? QColor(0x14, 0x14, 0x14) : QColor(0x10, 0x10, 0x10));
    p.fillPath(path, g);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.drawLine(QPointF(3, top ? 0.5 : h - 0.5), QPointF(w - 3, top ? 0.5 : h - 0.5));
    p.setPen(QPen(kRim, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
}

// The lamp under a strip's name: a lit bar in the lamp's colour.
void paintCamLamp(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QString state = param(e, "state");
    QColor c(0x2a, 0x2a, 0x2a);
    if (state == QLatin1String("on"))
        c = QColor(0xff, 0x2a, 0x00);
    else if (state == QLatin1String("afv"))
        c = QColor(0xea, 0xd3, 0x00);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2, h / 2);
    p.fillPath(path, kRim);
    QPainterPath lens;
    lens.addRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), (h - 3) / 2, (h - 3) / 2);
    QLinearGradient g(0, 1, 0, h - 1);
    g.setColorAt(0, c.lighter(125));
    g.setColorAt(1, c.darker(130));
    p.fillPath(lens, g);
}

// A recessed panel that knobs sit in.
void paintKnobHousing(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x22, 0x22, 0x22));
    g.setColorAt(1, QColor(0x1a, 0x1a, 0x1a));
    p.fillPath(path, g);
    p.setPen(QPen(QColor(255, 255, 255, 12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 3, 3);
}

// The level ring around a knob: a band just inside the picture's ellipse,
// empty (dark) or full in the given colour.
void paintLevelRing(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QString colour = param(e, "colour");
    QColor c(0x1a, 0x1a, 0x1a);
    if (colour == QLatin1String("orange"))
        c = kOrange;
    else if (colour == QLatin1String("yellow"))
        c = QColor(0xea, 0xd3, 0x00);
    else if (colour == QLatin1String("grey"))
        c = QColor(0x5a, 0x5a, 0x5a);
    QPainterPath ring;
    ring.addEllipse(QRectF(1, 1, w - 2, h - 2));
    QPainterPath inner;
    inner.addEllipse(QRectF(5, 5, w - 10, h - 10));
    p.fillPath(ring.subtracted(inner), c);
}

// A knob seen from above, as big as the dial that turns it. The housing is
// the skirt with its scale; the indicator the cap with its pointer line.
void paintAudioKnob(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QPointF c(w / 2, h / 2);
    const bool silver = param(e, "colour") == QLatin1String("silver");
    const bool indicator = param(e, "part") == QLatin1String("indicator");
    const qreal skirt = std::min(w, h) / 2 - 9;
    const qreal cap = skirt - 5;
    if (!indicator) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRim);
        p.drawEllipse(c, skirt + 1, skirt + 1);
        QLinearGradient g(0, c.y() - skirt, 0, c.y() + skirt);
        g.setColorAt(0, silver ? QColor(0x6a, 0x6a, 0x6a) : QColor(0x30, 0x30, 0x30));
        g.setColorAt(1, silver ? QColor(0x2e, 0x2e, 0x2e) : QColor(0x14, 0x14, 0x14));
        p.setBrush(g);
        p.drawEllipse(c, skirt, skirt);
        return;
    }
    QRadialGradient g(QPointF(c.x(), c.y() - cap * 0.4), cap * 1.3);
    g.setColorAt(0, silver ? QColor(0xe4, 0xe4, 0xe4) : QColor(0x4a, 0x4a, 0x4a));
    g.setColorAt(1, silver ? QColor(0x8c, 0x8c, 0x8c) : QColor(0x1e, 0x1e, 0x1e));
    p.setPen(QPen(kRim, 1));
    p.setBrush(g);
    p.drawEllipse(c, cap, cap);
    p.setPen(QPen(silver ? QColor(0x22, 0x22, 0x22) : QColor(0xd0, 0xd0, 0xd0), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x(), c.y() - cap + 2), QPointF(c.x(), c.y() - cap * 0.35));
}

void paintHeadphone(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    const QColor c = param(e, "enabled") == QLatin1String("0") ? QColor(0x4c, 0x4c, 0x4c) : QColor(0x92, 0x92, 0x92);
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2, 1, w - 4, (h - 2) * 1.3), 20 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(1, h * 0.5, 3.5, h * 0.48), 1, 1);
    p.drawRoundedRect(QRectF(w - 4.5, h * 0.5, 3.5, h * 0.48), 1, 1);
}

void paintReadoutPlate(QPainter& p, const ArtworkEntry& e)
{
    const qreal w = e.size.width(), h = e.size.height();
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    p.fillPath(path, QColor(0x12, 0x12, 0x12));
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    p.drawLine(QPointF(3, h - 0.5), QPointF(w - 3, h - 0.5));
}

// Pictures of the media page: the empty pool slot, its progress circles and
// kind marks, the still number badge, the players' kind icons and the
// placeholder of a preview without media.
#include "ArtworkPainters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
QString param(const ArtworkEntry& e, const char* key, const char* fallback = "")
{
    return e.params.value(QLatin1String(key), QLatin1String(fallback));
}

const QColor kOrange(0xeb, 0x6e, 0x00);

// An empty slot: a dark rounded well with a hairline rim; "active" lights it
// a little (the audio slot once it holds audio).
void paintMediaThumb(QPainter& p, const ArtworkEntry& e)
{
    const bool active = param(e, "active") == QLatin1String("1");
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, active ? QColor(0x3a, 0x3f, 0x44) : QColor(0x30, 0x30, 0x30));
    g.setColorAt(1, active ? QColor(0x2c, 0x30, 0x34) : QColor(0x27, 0x27, 0x27));
    p.setPen(QPen(active ? QColor(0x55, 0x5c, 0x62) : QColor(0x18, 0x18, 0x18), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
}

// The slot's circle: "default" the empty ring on the slot, "waiting" a
// dashed ring (queued), "loading" the track under the pie and "loaded" the
// lit pie that the progress uncovers.
void paintMediaCircle(QPainter& p, const ArtworkEntry& e)
{
    const QString state = param(e, "state", "default");
    const qreal d = qMin(e.size.width(), e.size.height()) - 4;
    const QRectF c((e.size.width() - d) / 2, (e.size.height() - d) / 2, d, d);
    if (state == QLatin1String("default")) {
        p.setPen(QPen(QColor(0x3c, 0x3c, 0x3c), 3));
        p.setBrush(QColor(0x24, 0x24, 0x24));
        p.drawEllipse(c);
    } else if (state == QLatin1String("waiting")) {
        p.setBrush(QColor(0, 0, 0, 140));
        p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 3, Qt::DashLine, Qt::FlatCap));
        p.drawEllipse(c);
    } else if (state == QLatin1String("loading")) {
        p.setBrush(QColor(0, 0, 0, 140));
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 4));
        p.drawEllipse(c);
    } else {
        QColor fill = kOrange;
        fill.setAlpha(110);
        p.setBrush(fill);
        p.setPen(QPen(kOrange, 4));
        p.drawEllipse(c);
    }
}

// Kind marks: "video" a camera, "audio" a loudspeaker, "still" a framed
// picture; "full" marks are lit.
void paintMediaMark(QPainter& p, const ArtworkEntry& e)
{
    const QString glyph = param(e, "glyph");
    QColor c(param(e, "colour", "#5a5a5a"));
    if (param(e, "state") == QLatin1String("full"))
        c = QColor(0xd0, 0xd0, 0xd0);
    const qreal w = e.size.width();
    const qreal h = e.size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    if (glyph == QLatin1String("video")) {
        p.drawRoundedRect(QRectF(0.5, h * 0.12, w * 0.66, h * 0.76), 2.5, 2.5);
        p.drawPolygon(QPolygonF({QPointF(w * 0.7, h * 0.5), QPointF(w - 0.5, h * 0.15), QPointF(w - 0.5, h * 0.85)}));
    } else if (glyph == QLatin1String("audio")) {
        p.drawRect(QRectF(w * 0.08, h * 0.36, w * 0.22, h * 0.28));
        p.drawPolygon(QPolygonF({QPointF(w * 0.28, h * 0.36), QPointF(w * 0.56, h * 0.12), QPointF(w * 0.56, h * 0.88),
                                 QPointF(w * 0.28, h * 0.64)}));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, qMax<qreal>(1.2, w * 0.06), Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(w * 0.42, h * 0.3, w * 0.3, h * 0.4), -50 * 16, 100 * 16);
        p.drawArc(QRectF(w * 0.36, h * 0.18, w * 0.5, h * 0.64), -50 * 16, 100 * 16);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 1.4));
        p.drawRoundedRect(QRectF(0.7, 0.7, w - 1.4, h - 1.4), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(w * 0.15, h * 0.82), QPointF(w * 0.42, h * 0.4), QPointF(w * 0.62, h * 0.68),
                                 QPointF(w * 0.72, h * 0.55), QPointF(w * 0.86, h * 0.82)}));
        p.drawEllipse(QPointF(w * 0.72, h * 0.3), w * 0.08, w * 0.08);
    }
}

// The still number's badge.
void paintMediaBadge(QPainter& p, const ArtworkEntry& e)
{
    const QRectF r(0.5, 0.5, e.size.width() - 1, e.size.height() - 1);
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 1));
    p.setBrush(QColor(0x1c, 0x1c, 0x1c));
    p.drawRoundedRect(r, 3, 3);
}

// A preview with nothing to show: a faint picture frame crossed out.
void paintMediaNoMedia(QPainter& p, const ArtworkEntry& e)
{
    const QColor c(0x3e, 0x3e, 0x3e);
    const qreal w = e.size.width();
    const qreal h = e.size.height();
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(w * 0.2, h * 0.15, w * 0.6, h * 0.7), 3, 3);
    p.drawLine(QPointF(w * 0.25, h * 0.8), QPointF(w * 0.75, h * 0.2));
}
} // namespace

void paintMediaArtwork(QPainter& p, const ArtworkEntry& e)
{
    if (e.kind == QLatin1String("mediathumb"))
        paintMediaThumb(p, e);
    else if (e.kind == QLatin1String("mediacircle"))
        paintMediaCircle(p, e);
    else if (e.kind == QLatin1String("mediamark"))
        paintMediaMark(p, e);
    else if (e.kind == QLatin1String("mediabadge"))
        paintMediaBadge(p, e);
    else
        paintMediaNoMedia(p, e);
}

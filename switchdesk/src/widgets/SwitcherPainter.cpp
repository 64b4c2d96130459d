// The high-density aware pixmap and image (picking "@2x" files) and the
// painter that puts hairlines on whole device pixels.
#include "SwitcherPainter.h"

#include "BuiltInPictures.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainterPath>
#include <QPixmapCache>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QString resolveHighDensityFile(const QString& fileName, qreal ratio)
{
    if (ratio > 1.0) {
        const int dot = fileName.lastIndexOf(QLatin1Char('.'));
        const int slash = fileName.lastIndexOf(QLatin1Char('/'));
        if (dot > slash) {
            QString dense = fileName.left(dot) + QLatin1String("@2x") + fileName.mid(dot);
            if (QFileInfo::exists(dense))
                return dense;
        }
    }
    return fileName;
}

QImage opaquePixelMask(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return QImage();
    // Qt's own mask reads every pixel through its general dithering code,
    // several times slower than this on the splash's picture at start-up.
    // Other formats than the two the artwork comes in go that way: Qt
    // rounds their alpha its own way.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        return image.createAlphaMask();
    QImage mask(image.size(), QImage::Format_MonoLSB);
    if (mask.isNull())
        return mask;
    // Colour 0 transparent, colour 1 opaque, as createAlphaMask() leaves them.
    mask.setColor(0, 0xffffffff);
    mask.setColor(1, 0xff000000);
    // An alpha of 128 or more is the pixel's top bit.
    const auto opaque = [](QRgb pixel) { return unsigned(pixel >> 31); };
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* m = mask.scanLine(y);
        int x = 0;
        for (; x + 8 <= w; x += 8, p += 8) {
#if defined(__SSE2__)
            // The sign bits of four 32-bit lanes, LSB first: the mask's own bit order.
            const auto top = [](const QRgb* q) {
                return unsigned(
                    _mm_movemask_ps(_mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)))));
            };
            *m++ = uchar(top(p) | top(p + 4) << 4);
#else
            unsigned bits = 0;
            for (int b = 0; b < 8; ++b)
                bits |= opaque(p[b]) << b;
            *m++ = uchar(bits);
#endif
        }
        if (x < w) {
            unsigned bits = 0;
            for (int b = 0; x + b < w; ++b)
                bits |= opaque(p[b]) << b;
            *m = uchar(bits);
        }
    }
    return mask;
}

namespace {
qreal displayRatio() { return qApp ? qApp->devicePixelRatio() : 1.0; }

bool isDenseName(const QString& file) { return QFileInfo(file).completeBaseName().endsWith(QLatin1String("@2x")); }

// Reads a picture file in the format its name gives. Left to guess, Qt's
// reader loads every image-format plugin it has to ask each whether it knows
// the file, tens of milliseconds on the first picture of the run; the
// program's artwork is PNG, which Qt reads itself. A file whose content does
// not match its name is still read by guessing.
QImage readPictureFile(const QString& file)
{
    // The build has decoded the 1x artwork already: its pixels are drawn
    // from the program's read-only data, with nothing read, inflated or
    // copied.
    const BuiltInPicture built = builtInPicture(file);
    if (built.pixels)
        return QImage(built.pixels, built.width, built.height, built.width * 4, QImage::Format_ARGB32_Premultiplied);
    const QByteArray format = QFileInfo(file).suffix().toLower().toLatin1();
    if (format == "png") {
        QImageReader reader(file, format);
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return QImage(file);
}

int logical(int devicePixels, qreal ratio) { return int(double(devicePixels) / double(ratio)); }
} // namespace

SwitcherPixmap::~SwitcherPixmap() = default;

bool SwitcherPixmap::load(const QString& fileName)
{
    const QString file = resolveHighDensityFile(fileName, displayRatio());
    // Built-in resources never change, so one copy serves every control
    // that shows the same artwork.
    const bool resource = file.startsWith(QLatin1Char(':'));
    const QString key = QLatin1String("switcher-pixmap:") + file;
    QPixmap pixmap;
    if (!resource || !QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(readPictureFile(file));
        if (resource && !pixmap.isNull())
            QPixmapCache::insert(key, pixmap);
    }
    QPixmap::operator=(pixmap);
    if (pixmap.isNull())
        return false;
    if (isDenseName(file))
        setDevicePixelRatio(2.0);
    return true;
}

int SwitcherPixmap::logicalWidth() const { return isNull() ? 0 : logical(width(), devicePixelRatio()); }
int SwitcherPixmap::logicalHeight() const { return isNull() ? 0 : logical(height(), devicePixelRatio()); }

void SwitcherPixmap::reset(const QSize& deviceSize)
{
    const qreal ratio = devicePixelRatio();
    QPixmap fresh(deviceSize);
    fresh.setDevicePixelRatio(ratio);
    QPixmap::operator=(fresh);
}

SwitcherImage::~SwitcherImage() = default;

bool SwitcherImage::load(const QString& fileName)
{
    const QString file = resolveHighDensityFile(fileName, displayRatio());
    QImage::operator=(readPictureFile(file));
    if (isNull())
        return false;
    if (isDenseName(file))
        setDevicePixelRatio(2.0);
    return true;
}

int SwitcherImage::logicalWidth() const { return isNull() ? 0 : logical(width(), devicePixelRatio()); }
int SwitcherImage::logicalHeight() const { return isNull() ? 0 : logical(height(), devicePixelRatio()); }

SwitcherPainter::SwitcherPainter(QPaintDevice* device) : m_owned(true), m_painter(new QPainter(device)) {}

SwitcherPainter::SwitcherPainter(QPainter* painter) : m_owned(false), m_painter(painter) {}

SwitcherPainter::~SwitcherPainter()
{
    if (m_owned)
        delete m_painter;
}

void SwitcherPainter::setPen(const QPen& pen)
{
    int ratio = 1;
    if (QPaintDevice* device = m_painter->device())
        ratio = device->devicePixelRatio();
    const int width = pen.width();
    // An odd pen that covers an even number of device pixels would straddle
    // a pixel boundary: move it half a logical pixel onto whole pixels.
    if (width % 2 == 1 && (ratio * width) % 2 == 0)
        m_penOffset = QPointF(1.0 / ratio, 1.0 / ratio);
    else
        m_penOffset = QPointF(0, 0);
    m_painter->setPen(pen);
}

void SwitcherPainter::drawAlignedLines(const QVector<QLine>& lines)
{
    QVector<QLineF> shifted;
    shifted.reserve(lines.size());
    for (const QLine& line : lines)
        shifted.append(QLineF(line).translated(m_penOffset));
    m_painter->drawLines(shifted);
}

void SwitcherPainter::drawAlignedRects(const QVector<QRect>& rects)
{
    if (m_painter->brush().style() != Qt::NoBrush) {
        const QPen saved = m_painter->pen();
        m_painter->setPen(Qt::NoPen);
        m_painter->drawRects(rects);
        m_painter->setPen(saved);
    }
    if (m_painter->pen().style() != Qt::NoPen) {
        const QBrush saved = m_painter->brush();
        m_painter->setBrush(Qt::NoBrush);
        QVector<QLineF> lines;
        lines.reserve(rects.size() * 4);
        for (const QRect& rect : rects) {
            const QRectF r = QRectF(rect.x(), rect.y(), rect.width(), rect.height()).translated(m_penOffset);
            const qreal X = r.x(), Y = r.y(), W = r.width(), H = r.height();
            lines << QLineF(X, Y, X + W, Y) << QLineF(X + W, Y, X + W, Y + H) << QLineF(X + W, Y + H, X, Y + H)
                  << QLineF(X, Y + H, X, Y);
        }
        m_painter->drawLines(lines);
        m_painter->setBrush(saved);
    }
}

void SwitcherPainter::drawRoundedRect(const QRect& rect, qreal xRadius, qreal yRadius, Qt::SizeMode mode)
{
    const QPen pen = m_painter->pen();
    const QBrush brush = m_painter->brush();
    if (pen.style() != Qt::NoPen) {
        QPainterPath outer;
        outer.addRoundedRect(QRectF(rect), xRadius, yRadius, mode);
        const int w = pen.width();
        QPainterPath inner;
        inner.addRoundedRect(QRectF(rect.adjusted(w, w, -w, -w)), xRadius, yRadius, mode);
        m_painter->fillPath(outer.subtracted(inner), QBrush(pen.color()));
        if (brush.style() != Qt::NoBrush)
            m_painter->fillPath(inner, brush);
    } else if (brush.style() != Qt::NoBrush) {
        QPainterPath whole;
        whole.addRoundedRect(QRectF(rect), xRadius, yRadius, mode);
        m_painter->fillPath(whole, brush);
    }
}

void SwitcherPainter::drawTiledPixmap(const QRectF& clip, const SwitcherPixmap& pixmap, const QPointF& start)
{
    const int stepX = pixmap.logicalWidth();
    const int stepY = pixmap.logicalHeight();
    // A texture without size could never advance; there is nothing to draw.
    if (stepX <= 0 || stepY <= 0)
        return;
    m_painter->save();
    m_painter->setClipRect(clip, Qt::IntersectClip);
    for (qreal y = start.y(); y < clip.y() + clip.height(); y += stepY)
        for (qreal x = start.x(); x < clip.x() + clip.width(); x += stepX)
            m_painter->drawPixmap(int(x), int(y), pixmap);
    m_painter->restore();
}

// Pixmaps, images and a painter that work in logical pixels on any display.
#pragma once

#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QVector>

// A QPixmap that reports its size in logical (device-independent) pixels.
// Loading a file picks its "@2x" variant when the display is high-density.
class SwitcherPixmap : public QPixmap {
public:
    SwitcherPixmap() = default;
    SwitcherPixmap(const QPixmap& other) : QPixmap(other) {}
    explicit SwitcherPixmap(const QString& fileName) { load(fileName); }
    virtual ~SwitcherPixmap();

    bool load(const QString& fileName);
    int logicalWidth() const;
    int logicalHeight() const;
    QSize logicalSize() const { return QSize(logicalWidth(), logicalHeight()); }
    // New uninitialised content of that size in device pixels.
    void reset(const QSize& deviceSize);
};

class SwitcherImage : public QImage {
public:
    SwitcherImage() = default;
    SwitcherImage(const QImage& other) : QImage(other) {}
    explicit SwitcherImage(const QString& fileName) { load(fileName); }
    virtual ~SwitcherImage();

    bool load(const QString& fileName);
    int logicalWidth() const;
    int logicalHeight() const;
    QSize logicalSize() const { return QSize(logicalWidth(), logicalHeight()); }
};

// The pixels of `image` whose alpha is at least half, as a window's shape:
// what QImage::createAlphaMask() gives with its default threshold (no
// dithering), made in one pass over the rows. Empty for an image without
// alpha.
QImage opaquePixelMask(const QImage& image);

// The file that would be loaded for a name on a display of the given ratio:
// "name@2x.png" when it exists and the ratio is above 1, else the name itself.
QString resolveHighDensityFile(const QString& fileName, qreal ratio);

// Wraps a QPainter so that one-pixel lines and rectangle edges land on whole
// device pixels whatever the device pixel ratio.
class SwitcherPainter {
public:
    explicit SwitcherPainter(QPaintDevice* device);
    explicit SwitcherPainter(QPainter* painter);
    virtual ~SwitcherPainter();
    SwitcherPainter(const SwitcherPainter&) = delete;
    SwitcherPainter& operator=(const SwitcherPainter&) = delete;

    QPainter* painter() const { return m_painter; }
    QPainter* operator->() const { return m_painter; }
    QPointF penOffset() const { return m_penOffset; }

    void setPen(const QPen& pen);
    void drawAlignedLines(const QVector<QLine>& lines);
    void drawAlignedRects(const QVector<QRect>& rects);
    void drawAlignedRect(const QRect& rect) { drawAlignedRects(QVector<QRect>{rect}); }
    // The outline is filled inside the rectangle, not stroked across its edge.
    void drawRoundedRect(const QRect& rect, qreal xRadius, qreal yRadius,
                         Qt::SizeMode mode = Qt::AbsoluteSize);
    void drawTiledPixmap(const QRectF& clip, const SwitcherPixmap& pixmap, const QPointF& start);

private:
    bool m_owned;
    QPainter* m_painter;
    QPointF m_penOffset;
};

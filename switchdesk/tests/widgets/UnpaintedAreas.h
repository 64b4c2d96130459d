// Finding areas a widget left unpainted. The dialogs are dark but never pure
// black, so a square of pure black pixels is a place nothing painted.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QVector>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace unpainted {

// What the window shows of a widget: the window's backing store, where
// partial repaints land, unlike QWidget::grab, which paints everything anew.
inline QImage shownOnScreen(QWidget* widget)
{
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    return screen->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height()).toImage();
}

// The side of the largest square of pure black pixels in the image.
inline int largestBlackSquare(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QVector<int> previous(w + 1, 0), current(w + 1, 0);
    int best = 0;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if ((line[x] & 0xFFFFFFu) != 0) {
                current[x + 1] = 0;
                continue;
            }
            current[x + 1] = 1 + std::min({previous[x], previous[x + 1], current[x]});
            best = std::max(best, current[x + 1]);
        }
        std::swap(previous, current);
    }
    return best;
}

// Larger squares than this are holes, not antialiased corners.
constexpr int kAllowedSquare = 4;

} // namespace unpainted

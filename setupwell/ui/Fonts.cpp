// Registering the compiled-in fonts and turning pixel sizes into points.
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

// A point is 1/72 inch, so 14 pixels at 96 dots per inch give 10.5 points.
double scaledPointSize(double pixels, double dpi) { return pixels * 72.0 / dpi; }

QFont makeScaledFont(const QString& family, double pixels, int weight, bool italic)
{
    QFont font(family, -1, weight, italic);
    if (pixels >= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
        // Without a screen, or with a resolution that is not positive, 96 is used, which also
        // keeps the division defined.
        font.setPointSizeF(scaledPointSize(pixels, dpi > 0 ? dpi : 96.0));
    }
    return font;
}

void registerSetupwellFonts()
{
    // Resources linked in from a static library have to be initialised before the font paths below
    // can be found.
    Q_INIT_RESOURCE(setupwell);
    QFontDatabase::addApplicationFont(QStringLiteral(":/QMX-OpenSans-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/QMX-OpenSans-Bold.ttf"));
}

// The program's fonts: the four built-in families and ten nominal sizes,
// scaled by the screen's DPI so a nominal size is the same pixel height.
#include "ProgramFont.h"

#include <QFontDatabase>
#include <QResource>
#include <QGuiApplication>
#include <QScreen>

namespace {
struct FontStyle {
    const char* family;
    int weight;
};

constexpr FontStyle kStyles[] = {
    {"QMX Open Sans Light", 25},
    {"QMX Open Sans", 50},
    {"QMX Open Sans SemiBold", 63},
    {"QMX Open Sans Bold", 75},
};

constexpr int kSizes[] = {30, 28, 23, 21, 15, 13, 12, 11, 10, 9};

qreal logicalDpi()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInch();
    return 96.0;
}
} // namespace

QFont makeScaledFont(const QString& family, int nominalSize, int weight, bool italic)
{
    QFont font(family, nominalSize, weight, italic);
    if (font.pointSize() >= 0)
        font.setPointSizeF(nominalSize * 72.0 / logicalDpi());
    return font;
}

QFont programFont(int sizeIndex, int styleIndex)
{
    const FontStyle& style = kStyles[styleIndex];
    return makeScaledFont(QString::fromLatin1(style.family), kSizes[sizeIndex], style.weight, false);
}

int addProgramFonts()
{
    Q_INIT_RESOURCE(fonts);
    int added = 0;
    for (const char* file : {":/QMX-OpenSans-Light.ttf", ":/QMX-OpenSans-Regular.ttf",
                             ":/QMX-OpenSans-Semibold.ttf", ":/QMX-OpenSans-Bold.ttf"}) {
        // The resource compiler keeps the fonts uncompressed (they shrink too
        // little): the font database then reads them where they lie instead
        // of copying the best part of a megabyte at every start.
        const QResource resource(QString::fromLatin1(file));
        const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char*>(resource.data()), int(resource.size())))
                           : QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id >= 0)
            ++added;
    }
    return added;
}

/*
 * Checks painting and artwork down to single pixels. The painter tests draw on a transparent
 * canvas at several pixel ratios and compare device pixels, so a line or fill that misses its
 * logical pixel shows at once. The picture tests compare the program's image classes with Qt's own
 * decoding, and the built-in pixels with the resource files. The artwork table is read from the
 * directory in SD_TEST_DATA, and the generator is run as a separate process under a file size
 * limit. Fonts and artwork are registered once, before the first test runs.
 */
#include "Artwork.h"
#include "BuiltInPictures.h"
#include "ProgramFont.h"
#include "SwitcherPainter.h"
#include "UiColours.h"
#include "artwork/ArtworkPainters.h"

#include <QFile>
#include <QStringList>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>

namespace {
// Fonts and artwork for every test of this binary.
class WidgetsEnvironment : public ::testing::Environment {
public:
    // GoogleTest calls this once from RUN_ALL_TESTS, ahead of the first test, and not while static
    // objects are being set up.
    void SetUp() override
    {
        addProgramFonts();
        initWidgetArtwork();
    }
};
// The constant exists only so that registration happens during static initialisation. GoogleTest
// takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// Width and height are logical: canvas(10, 10, 2) holds 20 x 20 device pixels. The transparent
// fill lets an alpha of 0 mean that nothing was painted there.
QImage canvas(int w, int h, int ratio)
{
    QImage image(w * ratio, h * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// Coordinates are device pixels, because QImage::pixel takes no account of the pixel ratio.
// Callers multiply logical positions by the ratio themselves.
QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y); }
} // namespace

TEST(SwitcherPainter, PenOffsetFollowsRatioAndWidth)
{
    struct Row {
        int ratio;
        int width;
        qreal offset;
    };
    // The rows fit one rule: an even ratio with an odd pen width is shifted by one device pixel,
    // which is 1 / ratio in logical units, and everything else by nothing. So ratio 2 gives 0.5
    // for widths 1 and 3, ratio 4 gives 0.25, and ratio 3 gives 0.
    const Row rows[] = {
        {1, 0, 0},   {1, 1, 0}, {1, 2, 0},   {1, 3, 0}, {2, 0, 0},
        {2, 1, 0.5}, {2, 2, 0}, {2, 3, 0.5}, {3, 1, 0}, {4, 1, 0.25},
    };
    for (const Row& row : rows) {
        QImage image = canvas(8, 8, row.ratio);
        SwitcherPainter sp(&image);
        sp.setPen(QPen(Qt::red, row.width));
        EXPECT_EQ(sp.penOffset(), QPointF(row.offset, row.offset)) << "ratio " << row.ratio << " width " << row.width;
        // The arrow operator reaches the underlying QPainter, whose pen must keep the width it was
        // given; only the offset is worked out separately.
        EXPECT_EQ(sp->pen().width(), row.width);
    }
}

TEST(SwitcherPainter, OnePixelLineFillsOneLogicalRowAtBothRatios)
{
    const QPair<int, bool> cases[] = {{1, false}, {2, false}, {2, true}};
    for (const auto& [ratio, antialiased] : cases) {
        QImage image = canvas(10, 10, ratio);
        {
            // The painter lives in an inner block so that it is destroyed, and painting finished,
            // before the pixels are read. The other tests here use the same pattern.
            SwitcherPainter sp(&image);
            sp->setRenderHint(QPainter::Antialiasing, antialiased);
            sp.setPen(QPen(Qt::white, 1));
            // At ratio 2 the line at y = 2 is shifted by 0.5 to 2.5, which is device position 5. A
            // pen two device pixels wide then covers 4 to 6 exactly, filling rows 4 and 5 whole.
            // Without the shift it would cover 3 to 5, and antialiasing could not hide it.
            sp.drawAlignedLines({QLine(0, 2, 9, 2)});
        }
        // Device rows covered by logical row 2 are opaque white, neighbours clear.
        for (int dy = 0; dy < 10 * ratio; ++dy) {
            const bool inside = dy >= 2 * ratio && dy < 3 * ratio;
            EXPECT_EQ(qAlpha(at(image, 4 * ratio, dy)), inside ? 255 : 0) << "ratio " << ratio << " row " << dy;
        }
    }
}

TEST(SwitcherPainter, AlignedRectFillsThenOutlines)
{
    struct Row {
        bool brush;
        bool pen;
        QRgb centre;
        QRgb edge;
    };
    const QRgb none = qRgba(0, 0, 0, 0);
    const Row rows[] = {
        {true, true, qRgb(0, 0, 255), qRgb(255, 0, 0)},
        {true, false, qRgb(0, 0, 255), qRgb(0, 0, 255)},
        {false, true, none, qRgb(255, 0, 0)},
    };
    for (int ratio : {1, 2})
        for (const Row& row : rows) {
            QImage image = canvas(12, 12, ratio);
            {
                SwitcherPainter sp(&image);
                sp->setBrush(row.brush ? QBrush(Qt::blue) : QBrush(Qt::NoBrush));
                sp.setPen(row.pen ? QPen(Qt::red, 1) : QPen(Qt::NoPen));
                // The rectangle covers logical pixels 2 to 7 both ways. With a pen, column 2
                // belongs to the outline and the fill lies inside it; without one, the fill itself
                // must reach column 2.
                sp.drawAlignedRect(QRect(2, 2, 6, 6));
                if (row.pen) {
                    EXPECT_EQ(sp->brush().style(), row.brush ? Qt::SolidPattern : Qt::NoBrush); // brush restored
                }
            }
            EXPECT_EQ(at(image, 5 * ratio, 5 * ratio), row.centre) << ratio;
            EXPECT_EQ(at(image, 2 * ratio, 5 * ratio), row.edge) << ratio; // left edge column
        }
}

TEST(SwitcherPainter, RoundedRectRingStaysInsideAtBothRatios)
{
    for (int ratio : {1, 2}) {
        QImage image = canvas(14, 14, ratio);
        {
            SwitcherPainter sp(&image);
            // A plain QPainter centres its pen on the edge, so a pen of width 2 would reach one
            // pixel outside the rectangle. Here the whole ring has to lie within it.
            sp.setPen(QPen(Qt::red, 2));
            sp->setBrush(Qt::blue);
            sp.drawRoundedRect(QRect(2, 2, 10, 10), 0, 0);
        }
        // Logical pixels: 2..3 and 10..11 are ring, 4..9 fill (6 x 6), rest clear.
        for (int x = 0; x < 14; ++x) {
            const int dx = x * ratio, dy = 6 * ratio;
            QRgb expected = qRgba(0, 0, 0, 0);
            if (x >= 2 && x <= 11)
                expected = (x <= 3 || x >= 10) ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
            EXPECT_EQ(at(image, dx, dy), expected) << "ratio " << ratio << " x " << x;
            // The second sample is the opposite corner of the same logical pixel, a 2 x 2 block at
            // ratio 2. A ring or fill that is half a logical pixel off would pass the first check
            // and fail here.
            EXPECT_EQ(at(image, dx + ratio - 1, dy + ratio - 1), expected) << "ratio " << ratio << " x " << x;
        }
    }
    // With radii the corners stay empty and the pen never spills outside.
    QImage image = canvas(14, 14, 2);
    {
        SwitcherPainter sp(&image);
        sp->setRenderHint(QPainter::Antialiasing, true);
        sp.setPen(QPen(Qt::red, 2));
        sp->setBrush(Qt::blue);
        sp.drawRoundedRect(QRect(2, 2, 10, 10), 4, 4);
    }
    // Device pixel (4, 4) is the rectangle's top left corner, logical (2, 2), which a radius of 4
    // cuts away.
    EXPECT_EQ(qAlpha(at(image, 4, 4)), 0);
    // The rectangle begins at device 4, so row 3 and column 3 are the last ones before it. Any
    // antialiased spill would leave some alpha there.
    for (int d = 0; d < 28; ++d) {
        EXPECT_EQ(qAlpha(at(image, d, 3)), 0);
        EXPECT_EQ(qAlpha(at(image, 3, d)), 0);
    }
}

TEST(SwitcherPainter, TiledPixmapStepsInLogicalSize)
{
    for (int ratio : {1, 2}) {
        // A 4 x 4 logical tile: left half red, right half green.
        QImage tileImage(4 * ratio, 4 * ratio, QImage::Format_ARGB32_Premultiplied);
        tileImage.fill(Qt::green);
        {
            QPainter p(&tileImage);
            p.fillRect(0, 0, 2 * ratio, 4 * ratio, Qt::red);
        }
        SwitcherPixmap tile(QPixmap::fromImage(tileImage));
        // The ratio comes after the pixels are in place: 8 device pixels at ratio 2 become a
        // logical width of 4. Tiling has to step by that 4 and not by 8.
        tile.setDevicePixelRatio(ratio);
        ASSERT_EQ(tile.logicalSize(), QSize(4, 4));

        QImage image = canvas(12, 6, ratio);
        {
            SwitcherPainter sp(&image);
            // Tiles start at x = -2, 2 and 6, and the last ends exactly at 10. Column 0 shows the
            // tile's column 2, which is green, and column 2 starts a new tile in red. Columns 10
            // and 11 lie outside the target and stay clear.
            sp.drawTiledPixmap(QRectF(0, 0, 10, 6), tile, QPointF(-2, 0));
        }
        // Starting half a tile to the left: logical x 0..1 green, 2..3 red, ...
        for (int x = 0; x < 12; ++x) {
            QRgb expected = qRgba(0, 0, 0, 0);
            if (x < 10)
                expected = ((x + 2) % 4) < 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0);
            // Row 5 lies in the second row of tiles, which the target height of 6 cuts short, so
            // stepping downwards is covered as well.
            EXPECT_EQ(at(image, x * ratio, 5 * ratio), expected) << "ratio " << ratio << " x " << x;
        }

        QImage untouched = canvas(12, 6, ratio);
        {
            SwitcherPainter sp(&untouched);
            // A start at the target's right edge (10) or bottom edge (6) leaves nothing to draw.
            // The null tile has a logical size of 0 x 0, so stepping by its size would never
            // advance.
            sp.drawTiledPixmap(QRectF(0, 0, 10, 6), tile, QPointF(10, 0));
            sp.drawTiledPixmap(QRectF(0, 0, 10, 6), tile, QPointF(0, 6));
            sp.drawTiledPixmap(QRectF(0, 0, 10, 6), SwitcherPixmap(), QPointF(0, 0)); // no endless loop
        }
        EXPECT_EQ(untouched, canvas(12, 6, ratio));
    }
}

TEST(SwitcherPixmap, LogicalSizes)
{
    struct Row {
        QSize device;
        qreal ratio;
        QSize logical;
    };
    // Fractions are dropped, not rounded: 45 / 2 = 22.5 gives 22, 31 / 2 = 15.5 gives 15, and 7 /
    // 1.5, about 4.67, gives 4.
    const Row rows[] = {
        {{45, 31}, 2, {22, 15}}, {{45, 31}, 1, {45, 31}}, {{40, 20}, 2, {20, 10}}, {{7, 3}, 1.5, {4, 2}}};
    for (const Row& row : rows) {
        SwitcherPixmap pixmap(QPixmap(row.device));
        pixmap.setDevicePixelRatio(row.ratio);
        EXPECT_EQ(pixmap.logicalSize(), row.logical);
        SwitcherImage image(QImage(row.device, QImage::Format_ARGB32));
        image.setDevicePixelRatio(row.ratio);
        EXPECT_EQ(image.logicalSize(), row.logical);
    }
    EXPECT_EQ(SwitcherPixmap().logicalSize(), QSize(0, 0));
    EXPECT_EQ(SwitcherImage().logicalSize(), QSize(0, 0));
    // A file that cannot be loaded behaves like a null pixmap.
    EXPECT_EQ(SwitcherPixmap(QStringLiteral(":/no/such/picture.png")).logicalSize(), QSize(0, 0));
}

// The splash's shape: the same pixels as Qt's own alpha mask, for every
// alpha value, widths that do and do not fill the last byte of a row, the
// alpha formats the artwork can come in, and the splash picture itself.
TEST(SwitcherImage, OpaquePixelMaskIsQtsAlphaMask)
{
    // Size and format are compared first, since the pixel loop relies on both images having the
    // same extent. Returning an AssertionResult lets a failure name the first differing pixel.
    const auto sameMask = [](const QImage& image) -> ::testing::AssertionResult {
        const QImage ours = opaquePixelMask(image);
        const QImage qts = image.createAlphaMask();
        if (ours.size() != qts.size() || ours.format() != qts.format())
            return ::testing::AssertionFailure() << "size or format differs";
        if (ours.colorTable() != qts.colorTable())
            return ::testing::AssertionFailure() << "colour table differs";
        for (int y = 0; y < qts.height(); ++y)
            for (int x = 0; x < qts.width(); ++x)
                if (ours.pixelIndex(x, y) != qts.pixelIndex(x, y))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        return ::testing::AssertionSuccess();
    };
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                                        QImage::Format_RGBA8888, QImage::Format_ARGB4444_Premultiplied}) {
        // The height, 256 / width + 3, gives at least 256 pixels for each width: 13 makes 22 rows
        // and 286 pixels. At width 1 the alpha is 37 y % 256, and as 37 is odd, the first 256 rows
        // take every value once. Widths 8 and 256 end on a whole byte of the one bit mask; 1, 7, 9
        // and 13 do not.
        for (const int width : {256, 13, 1, 7, 8, 9}) {
            // Row y, pixel x: alpha (x + 37 y) % 256, so every value lands in every bit of a byte.
            QImage image(width, 256 / width + 3, QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixel(x, y, qRgba(90, 40, 200, (x + 37 * y) % 256));
            // Converting may round the alpha, as the four bit format does, but both masks are made
            // from the same converted image, so the comparison stays exact.
            EXPECT_TRUE(sameMask(image.convertToFormat(format))) << format << " " << width;
        }
    }
    const SwitcherImage splash(QStringLiteral(":/Common_Splash.png"));
    ASSERT_FALSE(splash.isNull());
    EXPECT_TRUE(sameMask(splash));
    // No alpha, no shape.
    EXPECT_TRUE(opaquePixelMask(QImage(4, 4, QImage::Format_RGB32)).isNull());
    EXPECT_TRUE(opaquePixelMask(QImage()).isNull());
}

TEST(SwitcherPixmap, ReadsFilesAsQtWouldWhateverTheirNameSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(12, 7, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 90));
    // One pixel in another colour makes the picture more than a flat fill, so a shifted or
    // mirrored read would show.
    picture.setPixel(3, 2, qRgb(10, 220, 30));
    struct Row {
        const char* name;
        const char* format;
    };
    // A JPEG behind a PNG name, and the other way round, still read.
    const Row rows[] = {{"plain.png", "PNG"}, {"photo.jpg", "JPEG"}, {"misnamed.png", "JPEG"}, {"other.jpg", "PNG"}};
    for (const Row& row : rows) {
        const QString file = dir.filePath(QLatin1String(row.name));
        ASSERT_TRUE(picture.save(file, row.format)) << row.name;
        // JPEG loses detail, so the reference is what Qt reads back from the saved file and not
        // the picture drawn above.
        const QImage expected = QImage(file);
        ASSERT_FALSE(expected.isNull()) << row.name;
        const SwitcherImage image(file);
        EXPECT_EQ(image, expected) << row.name;
        const SwitcherPixmap pixmap(file);
        // The reference takes the same trip through QPixmap, so a change of format on the way
        // cannot cause a difference.
        EXPECT_EQ(pixmap.toImage(), QPixmap::fromImage(expected).toImage()) << row.name;
    }
    // A failed load leaves nothing of the picture before.
    SwitcherPixmap pixmap(dir.filePath(QStringLiteral("plain.png")));
    SwitcherImage image(dir.filePath(QStringLiteral("plain.png")));
    ASSERT_FALSE(pixmap.isNull());
    // Both objects hold a good picture first. A load that fails must return false and also clear
    // them, or a caller would go on showing the old picture.
    EXPECT_FALSE(pixmap.load(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_TRUE(pixmap.isNull());
    EXPECT_FALSE(image.load(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_TRUE(image.isNull());
    // Built-in artwork read twice is one picture.
    const SwitcherPixmap tick(QStringLiteral(":/Common_Tick.png"));
    ASSERT_FALSE(tick.isNull());
    // Equal cache keys mean that both pixmaps share one set of pixels, which equal contents alone
    // would not prove.
    EXPECT_EQ(SwitcherPixmap(QStringLiteral(":/Common_Tick.png")).cacheKey(), tick.cacheKey());
}

TEST(Artwork, EveryPictureExistsAtItsTableSizeInBothDensities)
{
    // The variable must name the test data directory; if it is unset, the open below fails and the
    // test stops.
    QFile file(qEnvironmentVariable("SD_TEST_DATA") + QStringLiteral("/artwork/artwork.table"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<ArtworkEntry> entries;
    QString error;
    ASSERT_TRUE(parseArtworkTable(QString::fromUtf8(file.readAll()), &entries, &error)) << qPrintable(error);
    // A lower bound keeps the loop from passing on an empty or nearly empty table.
    ASSERT_GE(entries.size(), 20);
    for (const ArtworkEntry& entry : entries) {
        const QString base = QStringLiteral(":/") + entry.name;
        SwitcherPixmap normal(base + QStringLiteral(".png"));
        SwitcherPixmap dense(base + QStringLiteral("@2x.png"));
        EXPECT_EQ(normal.logicalSize(), entry.size) << qPrintable(entry.name);
        EXPECT_EQ(normal.devicePixelRatio(), 1.0);
        // Both densities must agree on the logical size while the dense one has twice the pixels
        // each way. Layouts can then swap one for the other without moving anything.
        EXPECT_EQ(dense.logicalSize(), entry.size) << qPrintable(entry.name);
        EXPECT_EQ(dense.devicePixelRatio(), 2.0);
        EXPECT_EQ(dense.size(), entry.size * 2);
        // Only the file name is chosen here: a ratio of 2 leads to the "@2x" name and a ratio of 1
        // keeps the plain one.
        EXPECT_EQ(resolveHighDensityFile(base + QStringLiteral(".png"), 2.0), base + QStringLiteral("@2x.png"));
        EXPECT_EQ(resolveHighDensityFile(base + QStringLiteral(".png"), 1.0), base + QStringLiteral(".png"));
        // Not an empty placeholder: something is painted.
        const QImage image = normal.toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 4) << qPrintable(entry.name);
    }
}

// Every 1x picture is drawn from the pixels the build decoded: they must be
// exactly what the picture file decodes to, for every picture of the table
// and the splash, and a picture read through the program must use them in
// place, not a copy. "@2x" pictures and names outside the artwork are read
// from their files.
TEST(Artwork, BuiltInPicturesAreTheirFilesDecoded)
{
    QFile file(qEnvironmentVariable("SD_TEST_DATA") + QStringLiteral("/artwork/artwork.table"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<ArtworkEntry> entries;
    QString error;
    ASSERT_TRUE(parseArtworkTable(QString::fromUtf8(file.readAll()), &entries, &error)) << qPrintable(error);
    QStringList expectedNames;
    for (const ArtworkEntry& entry : entries)
        expectedNames << QStringLiteral(":/") + entry.name + QStringLiteral(".png");
    // The lists are compared in order, so the expected names are sorted by their UTF-8 bytes, the
    // order in which the built-in names have to come.
    std::sort(expectedNames.begin(), expectedNames.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    ASSERT_EQ(builtInPictureNames(), expectedNames);
    ASSERT_TRUE(expectedNames.contains(QStringLiteral(":/Common_Splash.png")));

    for (const QString& name : expectedNames) {
        const BuiltInPicture built = builtInPicture(name);
        ASSERT_NE(built.pixels, nullptr) << qPrintable(name);
        // The address of each picture's pixels must be a multiple of 16.
        EXPECT_EQ(reinterpret_cast<quintptr>(built.pixels) % 16, 0u) << qPrintable(name);
        const QImage decoded = QImage(name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(QSize(built.width, built.height), decoded.size()) << qPrintable(name);
        // This QImage wraps the built-in memory without copying it. A row takes width * 4 bytes,
        // four per pixel with no padding, so any padding in the built data would shift the rows
        // and fail the comparison.
        const QImage fromBuild(built.pixels, built.width, built.height, built.width * 4,
                               QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(fromBuild == decoded) << qPrintable(name);
        const SwitcherImage read(name);
        // Equal addresses prove that no copy was made. constBits() is used because the non-const
        // bits() may detach, which would itself make a copy.
        EXPECT_EQ(read.constBits(), built.pixels) << qPrintable(name) << ": copied";
    }
    // Dropping the four characters of ".png" and adding the suffix gives the dense name. It has no
    // built-in pixels, yet it must still load from its file.
    const QString dense = expectedNames.first().chopped(4) + QStringLiteral("@2x.png");
    EXPECT_EQ(builtInPicture(dense).pixels, nullptr);
    EXPECT_FALSE(SwitcherImage(dense).isNull());
    // Near misses such as a name without its ":/" or one cut by a single letter show that the
    // whole name has to match.
    for (const char* other : {":/no/such/picture.png", "", ":/", "Common_Splash.png", ":/Common_Splash.pn"})
        EXPECT_EQ(builtInPicture(QString::fromUtf8(other)).pixels, nullptr) << other;
}

namespace {
// The artwork generator run as the build runs it: with room it writes every
// file; on a disk that fills up part way (no file may grow past `limit`
// bytes; 0: no limit) the step fails and leaves no file cut short. Gives the
// exit status, -1 when it did not end by itself.
int runArtworkGenerator(const QString& table, const QString& out, long limit)
{
    // All strings are prepared before the fork, so the child does not need to allocate memory
    // between fork and exec.
    const QByteArray tool = SD_ARTGEN, tableArg = table.toLocal8Bit(), outArg = out.toLocal8Bit(),
                     qrc = (out + QStringLiteral("/art.qrc")).toLocal8Bit(),
                     source = (out + QStringLiteral("/Pictures.cpp")).toLocal8Bit();
    const pid_t child = fork();
    if (child == 0) {
        if (limit > 0) {
            // Writing past the limit normally kills a process with SIGXFSZ. With the signal
            // ignored, which carries over exec, the write fails with an error instead, as it would
            // on a full disk, and the generator has to deal with it.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        execl(tool.constData(), "widgets_artgen", tableArg.constData(), outArg.constData(), qrc.constData(),
              source.constData(), static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the exit handlers and buffered output that the
        // child inherited from the test process.
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    // A child ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Maps each file name to its contents. Hidden files are included so that a leftover temporary file
// with a leading dot is seen too; a folder that does not exist gives an empty map.
std::map<QString, QByteArray> filesIn(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly))
            files[info.fileName()] = f.readAll();
    }
    return files;
}
} // namespace

TEST(Artwork, TheGeneratorWritesWholeFilesOrFailsTheStep)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString table = dir.filePath(QStringLiteral("art.table"));
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two entries, each drawn in two densities, make the four pictures counted below.
        f.write("Box 16 16 checkbox state=off\nWide 40 16 checkbox state=on\n");
    }
    const QString roomy = dir.filePath(QStringLiteral("roomy"));
    ASSERT_EQ(runArtworkGenerator(table, roomy, 0), 0);
    const std::map<QString, QByteArray> whole = filesIn(roomy);
    ASSERT_EQ(whole.size(), 7u); // four pictures, the list, the source and its pixels
    std::size_t largest = 0;
    for (const auto& [name, bytes] : whole)
        largest = std::max(largest, std::size_t(bytes.size()));

    // The limits are taken from the largest file of the good run, so at least that one can never
    // fit. If it had 1000 bytes, they would be 250, 500 and 999; the last leaves it a single byte
    // short, the hardest case to notice.
    for (long limit : {long(largest / 4), long(largest / 2), long(largest) - 1}) {
        SCOPED_TRACE(limit);
        // Each limit writes to its own folder, so files from one run cannot be mistaken for those
        // of another.
        const QString full = dir.filePath(QStringLiteral("full-%1").arg(limit));
        EXPECT_NE(runArtworkGenerator(table, full, limit), 0);
        // Files that were finished before the failure may stay, but only if they are identical to
        // the good run's. A name the good run does not have is a leftover.
        for (const auto& [name, bytes] : filesIn(full)) {
            auto it = whole.find(name);
            if (it == whole.end())
                ADD_FAILURE() << qPrintable(name) << " is left behind";
            else
                EXPECT_EQ(bytes, it->second) << qPrintable(name) << " is cut short";
        }
    }
}

TEST(Artwork, TableErrorsAreReported)
{
    struct Row {
        const char* text;
        bool ok;
    };
    // The good text mixes a comment line, a blank line and a trailing comment. The bad ones lack a
    // height, have a width of 0, or give an option without a value.
    const Row rows[] = {
        {"A 10 10 tick\n# comment\n\nB 2 3 arrow colour=text  # trailing\n", true},
        {"A 10 tick\n", false},
        {"A 0 10 tick\n", false},
        {"A 10 10 tick colour\n", false},
    };
    for (const Row& row : rows) {
        QList<ArtworkEntry> entries;
        QString error;
        EXPECT_EQ(parseArtworkTable(QString::fromLatin1(row.text), &entries, &error), row.ok) << row.text;
        EXPECT_EQ(error.isEmpty(), row.ok);
    }
    // The entry is built by hand, so it does not pass through the parser. A painter name that
    // nobody knows gives a null image.
    ArtworkEntry unknown{QStringLiteral("X"), QSize(4, 4), QStringLiteral("nonsense"), {}};
    EXPECT_TRUE(renderArtwork(unknown, 1).isNull());
}

TEST(UiColours, TableValues)
{
    struct Row {
        const QColor& colour;
        QRgb rgb;
    };
    const Row rows[] = {
        {UiColours::recordRed, 0xd41f2e},         {UiColours::comboHighlight, 0xff9000},
        {UiColours::panelBackground, 0x282828},   {UiColours::viewBackground, 0x282828},
        {UiColours::captureBackground, 0x222222}, {UiColours::accentOrange, 0xeb6e00},
        {UiColours::toolTipText, 0xb5b5b5},       {UiColours::dialogBorder, 0x1f1f1f},
    };
    for (const Row& row : rows) {
        // QColor::rgb() sets the top byte to 0xff, so 0xd41f2e comes back as 0xffd41f2e and the
        // mask removes that byte. Because rgb() hides the real alpha, opacity is checked
        // separately.
        EXPECT_EQ(row.colour.rgb() & 0xffffff, row.rgb);
        EXPECT_EQ(row.colour.alpha(), 255);
    }
}

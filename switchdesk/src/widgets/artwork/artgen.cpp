// Build tool: paints every picture of the size table at 1x and 2x into a
// folder and writes the resource collection file that lists them. Given a
// source file to write as well, it also decodes the 1x pictures once, as the
// program would read them, into one block of pixels that the program keeps
// in its read-only data (the source file names the block and holds the table
// of pictures in it).
#include "ArtworkPainters.h"
#include "wholefile/SaveFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace {
// Whole or not at all: a full disk fails the build step instead of leaving
// a file cut short behind.
bool writeFile(const QString& path, const QByteArray& content)
{
    QString reason;
    if (!wholefile::saveFileWhole(path, content, &reason)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(reason));
        return false;
    }
    return true;
}

bool writePng(const QImage& image, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        std::fprintf(stderr, "cannot encode %s\n", qPrintable(path));
        return false;
    }
    return writeFile(path, bytes);
}

// The pixels after the block so far, aligned for vector loads.
constexpr int kPixelAlignment = 64;

// Writes <source> and <source>.pixels: the table and the pixels, in resource
// name order.
bool writeBuiltInPictures(const std::map<QByteArray, QImage>& pictures, const QString& source)
{
    QByteArray pixels;
    QByteArray table;
    for (const auto& [name, picture] : pictures) {
        pixels.append(QByteArray((kPixelAlignment - pixels.size() % kPixelAlignment) % kPixelAlignment, '\0'));
        table += "    {\"" + name + "\", " + QByteArray::number(pixels.size()) + "ul, " +
                 QByteArray::number(picture.width()) + ", " + QByteArray::number(picture.height()) + "},\n";
        for (int y = 0; y < picture.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(picture.constScanLine(y)), picture.width() * 4);
    }
    const QString pixelFile = source + QStringLiteral(".pixels");
    // The assembler reads the pixels, the compiler never sees them: the key
    // makes a cached object of an older block unusable.
    const QByteArray key = QCryptographicHash::hash(pixels, QCryptographicHash::Sha1).toHex();
    QByteArray out;
    out += "// Made by the build from the control artwork; do not edit.\n#include \"BuiltInPictures.h\"\n\n";
    out += "asm(\".section .rodata.sd_built_in_pictures,\\\"a\\\",@progbits\\n\"\n";
    out += "    \".balign " + QByteArray::number(kPixelAlignment) + "\\n\"\n";
    out += "    \".globl sdBuiltInPicturePixels\\n\"\n    \".hidden sdBuiltInPicturePixels\\n\"\n";
    out += "    \"sdBuiltInPicturePixels:\\n\"\n";
    out += "    \".incbin \\\"" + QFile::encodeName(pixelFile) + "\\\"\\n\"\n";
    out += "    \".previous\\n\");\n\n";
    out += "extern const char sdBuiltInPictureKey[] = \"" + key + "\";\n";
    out += "extern const BuiltInPictureEntry sdBuiltInPictureTable[] = {\n" + table + "};\n";
    out += "extern const int sdBuiltInPictureCount = " + QByteArray::number(int(pictures.size())) + ";\n";
    return writeFile(pixelFile, pixels) && writeFile(source, out);
}
} // namespace

int main(int argc, char** argv)
{
    // Text in pictures (logo, splash) needs the font database, hence an
    // application object; the build machine may have no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <table> <output folder> <qrc file> [<built-in pictures .cpp>]\n", argv[0]);
        return 2;
    }
    QFile tableFile(QString::fromLocal8Bit(argv[1]));
    if (!tableFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QList<ArtworkEntry> entries;
    QString error;
    if (!parseArtworkTable(QString::fromUtf8(tableFile.readAll()), &entries, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    std::map<QByteArray, QImage> builtIn;
    QString qrc;
    QTextStream list(&qrc);
    list << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const ArtworkEntry& entry : entries) {
        for (int ratio : {1, 2}) {
            const QImage image = renderArtwork(entry, ratio);
            if (image.isNull()) {
                std::fprintf(stderr, "%s: unknown kind '%s'\n", qPrintable(entry.name), qPrintable(entry.kind));
                return 1;
            }
            const QString file = entry.name + (ratio == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            if (!writePng(image, out.filePath(file)))
                return 1;
            list << "    <file>" << file << "</file>\n";
            if (ratio == 1) {
                // Read back from the file, so the pixels are those the
                // program would decode from it.
                const QImage decoded = QImage(out.filePath(file)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
                if (decoded.isNull()) {
                    std::fprintf(stderr, "cannot read back %s\n", qPrintable(out.filePath(file)));
                    return 1;
                }
                builtIn[(QStringLiteral(":/") + file).toUtf8()] = decoded;
            }
        }
    }
    list << "  </qresource>\n</RCC>\n";
    list.flush();
    if (!writeFile(QString::fromLocal8Bit(argv[3]), qrc.toUtf8()))
        return 1;
    if (argc == 5 && !writeBuiltInPictures(builtIn, QString::fromLocal8Bit(argv[4])))
        return 1;
    return 0;
}

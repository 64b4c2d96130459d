// Build tool: paints every picture of the size table at 1x and 2x into a
// folder and writes the resource collection file that lists them.
#include "ArtworkPainters.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    // Text in pictures (logo, splash) needs the font database, hence an
    // application object; the build machine may have no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <table> <output folder> <qrc file>\n", argv[0]);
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
            if (!image.save(out.filePath(file), "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(file)));
                return 1;
            }
            list << "    <file>" << file << "</file>\n";
        }
    }
    list << "  </qresource>\n</RCC>\n";
    list.flush();
    QFile qrcFile(QString::fromLocal8Bit(argv[3]));
    if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrcFile.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

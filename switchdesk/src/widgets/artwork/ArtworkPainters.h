// The artwork table's entries and the painters the build-time generator uses.
#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

// One picture of the program's artwork: its resource name, its logical size
// and how it is painted (a kind and its parameters).
struct ArtworkEntry {
    QString name;
    QSize size;
    QString kind;
    QMap<QString, QString> params;
};

// Reads the size table: one picture per line, "name width height kind
// key=value...", '#' starts a comment. Returns false with a message on the
// first bad line.
bool parseArtworkTable(const QString& text, QList<ArtworkEntry>* entries, QString* error);

// Paints a picture at the given device pixel ratio into a transparent image
// of size x ratio device pixels (its device pixel ratio is set). A null
// image for an unknown kind.
QImage renderArtwork(const ArtworkEntry& entry, int ratio);

// Looks pictures up in the table the artwork tool writes at build time.
#include "BuiltInPictures.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

// Written by the build (the artwork tool), in name order.
extern const BuiltInPictureEntry sdBuiltInPictureTable[];
extern const int sdBuiltInPictureCount;
extern "C" const unsigned char sdBuiltInPicturePixels[];

BuiltInPicture builtInPicture(const QString& resource)
{
    const QByteArray name = resource.toUtf8();
    const BuiltInPictureEntry* end = sdBuiltInPictureTable + sdBuiltInPictureCount;
    const BuiltInPictureEntry* found = std::lower_bound(
        sdBuiltInPictureTable, end, name,
        [](const BuiltInPictureEntry& entry, const QByteArray& key) { return std::strcmp(entry.name, key.constData()) < 0; });
    if (found == end || name != found->name)
        return {};
    return {sdBuiltInPicturePixels + found->offset, found->width, found->height};
}

QStringList builtInPictureNames()
{
    QStringList names;
    for (int i = 0; i < sdBuiltInPictureCount; ++i)
        names << QString::fromUtf8(sdBuiltInPictureTable[i].name);
    return names;
}

// Pictures the build has already decoded: the control artwork at 1x, as
// premultiplied 32-bit pixels (QImage::Format_ARGB32_Premultiplied), rows
// without padding, kept in the program's read-only data. Drawing from them
// spares start-up reading and inflating each picture file into fresh memory.
#pragma once

#include <QString>

struct BuiltInPicture {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// The decoded pixels of a built-in picture named as its resource
// (":/Common_Splash.png"); null pixels for any other name, "@2x" pictures
// among them.
BuiltInPicture builtInPicture(const QString& resource);

// Every built-in picture's resource name, in name order.
QStringList builtInPictureNames();

// One row of the table the build writes: the name, and where the pixels
// start in the block of them all.
struct BuiltInPictureEntry {
    const char* name;
    unsigned long offset;
    int width;
    int height;
};

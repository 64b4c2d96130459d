// Pictures the build has already decoded: premultiplied 32-bit pixels
// (QImage::Format_ARGB32_Premultiplied), rows without padding, kept in the
// program's read-only data.
#pragma once

struct BuiltInPicture {
    const unsigned char* pixels;
    int width;
    int height;
};

// The splash picture, ":/Common_Splash.png" at 1x.
BuiltInPicture builtInSplashPicture();

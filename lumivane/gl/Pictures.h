// The program's pictures, drawn by the program itself: layout backgrounds,
// graticules, meter scales, button faces, the About picture and the two hand
// cursors. Each is known by the resource number the panels ask for.
#pragma once

#include <QImage>

// A null image when no picture has that number.
QImage pictureResource(int id);
// The pan (227) and drag (228) cursor pictures, 32 x 32 with alpha.
QImage cursorPicture(int id);

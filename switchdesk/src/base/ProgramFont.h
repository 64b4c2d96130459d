// The program's fonts by size and style index, and their registration.
#pragma once

#include <QFont>
#include <QString>

// Fonts of the program: four families (styles 0 Light, 1 Regular, 2 SemiBold,
// 3 Bold) and ten nominal sizes. A nominal size is the text height in pixels
// on every display, whatever its DPI setting.
QFont programFont(int sizeIndex, int styleIndex);

// The same rescaling for any family; weight -1 keeps the default weight.
QFont makeScaledFont(const QString& family, int nominalSize, int weight, bool italic);

// Registers the four font files built into the program. Returns how many
// were added (4 when all went well).
int addProgramFonts();

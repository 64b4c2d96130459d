// The program's fonts: the two compiled-in faces and sizes given in pixels.
#pragma once

#include <QFont>

// A font whose point size makes `pixels` pixels on the primary screen; a
// negative size keeps the constructor's default size.
QFont makeScaledFont(const QString& family, double pixels, int weight, bool italic);
// The point size `pixels` gives at `dpi` logical dots per inch.
double scaledPointSize(double pixels, double dpi);
// Registers "QMX Open Sans" and "QMX Open Sans Bold" (a failure is ignored).
void registerSetupwellFonts();

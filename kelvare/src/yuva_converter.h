// The pixel converter's 'BGRA' -> 'ay10' routine behind the preparation
// chain's converter seam.
#pragma once

#include "still_image.h"

namespace kelvare {

// Asks the converter for the routine of the matrix flag and runs it. Rows
// whose width is not a whole number of the routine's pixel groups go through
// a scratch row, so nothing is written past a row's columns x 4 bytes.
YuvaConverter pixconvYuvaConverter();

} // namespace kelvare

#pragma once
// Four-character codes of the media library.

#include "com/fourcc.h"

namespace MediaLib {

// Four-character codes, through the project's one helper.
constexpr uint32_t fourCC(const char (&s)[5]) { return com::fourcc(s); }

} // namespace MediaLib

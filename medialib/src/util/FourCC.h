// Four-character codes: 32-bit values written as four characters, the first
// character in the most significant byte ('pall' is 0x70616C6C).
#pragma once

#include "com/fourcc.h"

namespace QMX {
namespace Util {
using com::fourcc;
using com::fourccText;
} // namespace Util
} // namespace QMX

// The export module's entry and its resources.
#pragma once

#include "editor_host/export_module.h"

#include <cstdint>

namespace kelvare {

// Result when the host offers no application object to show our dialog in.
constexpr editorhost::OSErr kHostCannotShowDialog = -30900;

// The entry the module exports as "KelvareMain".
void kelvareMain(std::int16_t selector, void* record, std::intptr_t* data, std::int16_t* result);
// The module's resources: the plug-in property list ('PIPL' 16000).
const void* moduleResource(std::uint32_t type, std::int16_t id, std::uint32_t* size);

} // namespace kelvare

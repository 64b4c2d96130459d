// Small rules of the export entry and dialog that need neither the switcher
// nor a window: the memory estimate of the prepare call, the default still
// name and the address check.
#pragma once

#include "editor_host/export_module.h"

#include <string>
#include <string_view>

namespace kelvare {

// depth x planes x columns x rows / 8 in 64 bits; maxData is lowered to it
// only when it is positive and below maxData.
void applyPrepareEstimate(editorhost::ExportRecord& record);

// The document's file name without folder and without everything from the
// first '.' of its last part ("C:\pics\logo.final.psd" gives "logo"). Both
// '\' and '/' end a folder. The Pascal string is read up to 254 characters.
std::string stillNameFromFileName(const std::uint8_t* pascalName);

// Four decimal numbers 0-255 joined by exactly three dots, at most 15
// characters of digits and dots; the all-ones address is refused.
bool isValidAddress(std::string_view text);

} // namespace kelvare

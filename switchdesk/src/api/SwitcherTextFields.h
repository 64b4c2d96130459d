// The sizes of the text fields the switcher keeps names in. A longer text is
// refused by the switcher, so the fields the user types into stop at these
// sizes and texts from elsewhere are fitted before they are sent.
#pragma once

// Bytes of UTF-8, unless said otherwise.
constexpr int kInputLongNameBytes = 20;
constexpr int kInputShortNameChars = 4; // ASCII only
constexpr int kMacroNameBytes = 20;
constexpr int kMacroDescriptionBytes = 128;

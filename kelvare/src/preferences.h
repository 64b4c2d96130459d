// Kelvare's stored preferences: the switcher's address and the still slot of
// the last export, in the current user's key store.
#pragma once

#include <cstdint>
#include <string>

namespace kelvare {

inline constexpr char kPreferencesKey[] = "Software\\Vantrel Design\\Daduzovad Photoshop Exporter\\Preferences";
// The switcher's factory address; a private address.
inline constexpr char kDefaultAddress[] = "192.168.10.240";

struct Preferences {
    std::string address = kDefaultAddress;
    std::int32_t stillIndex = 0;
};

// Missing values keep what `prefs` held; false when the key cannot be opened.
bool loadPreferences(Preferences& prefs);
// The address is written only when there is one.
bool savePreferences(const Preferences& prefs);

} // namespace kelvare

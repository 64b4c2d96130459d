// Reading and writing Kelvare's preferences in the current user's key store.
#include "preferences.h"

#include "registry/registry.h"

namespace kelvare {

namespace {
bool openKey(reg::Key& key)
{
    return reg::Key(reg::Hive::CurrentUser).createSubKey(kPreferencesKey, reg::KEY_ALL_ACCESS, key) == reg::ERROR_SUCCESS;
}
} // namespace

bool loadPreferences(Preferences& prefs)
{
    reg::Key key;
    if (!openKey(key))
        return false;
    std::string address;
    if (key.queryString("Address", address, 64) == reg::ERROR_SUCCESS) {
        // A value stored without its terminating zero is still taken whole.
        const std::size_t zero = address.find('\0');
        prefs.address = address.substr(0, zero);
    }
    reg::DWORD index = 0;
    if (key.queryDword("StillIndex", index) == reg::ERROR_SUCCESS)
        prefs.stillIndex = std::int32_t(index);
    return true;
}

bool savePreferences(const Preferences& prefs)
{
    reg::Key key;
    if (!openKey(key))
        return false;
    bool ok = true;
    if (!prefs.address.empty())
        ok = key.setString("Address", prefs.address) == reg::ERROR_SUCCESS;
    return key.setDword("StillIndex", reg::DWORD(prefs.stillIndex)) == reg::ERROR_SUCCESS && ok;
}

} // namespace kelvare

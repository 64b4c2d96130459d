// A small file-backed key store in place of the system registry. It keeps two
// hives, the current user's and the machine's, each in one text file that is
// replaced atomically on every change, so a crash leaves either the old or the
// new store, never a torn one. Key and value names are matched without regard
// to ASCII letter case and keep the case they were created with; subkeys are
// enumerated in name order. Calls return the system's error numbers.
//
// Location: the directory named by SD_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/Vantrel Design/registry (~/.config when unset). Tests may
// also call reg::setStoreDirectory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace reg {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using REGSAM = std::uint32_t;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name component, as on the system we stand in for.
constexpr std::size_t kMaxKeyNameLength = 255;

enum class Hive { CurrentUser, LocalMachine };

// An open key. Default-constructed keys are closed; the two hive roots are
// always open with full access. Keys are cheap handles: every operation reads
// the current store, so changes made through another handle or another
// process are seen at once.
class Key {
public:
    Key() = default;
    Key(Hive root); // NOLINT: the hive roots are used like predefined handles
    ~Key() = default;
    Key(Key&&) noexcept = default;
    Key& operator=(Key&&) noexcept = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool isOpen() const { return m_open; }
    void close();
    const std::string& path() const { return m_path; }

    // Opens an existing subkey ('\'-separated path; empty opens this key
    // again). ERROR_FILE_NOT_FOUND when it does not exist.
    LONG openSubKey(std::string_view subKey, REGSAM access, Key& out) const;
    // Opens the subkey, creating it and any missing parents.
    LONG createSubKey(std::string_view subKey, REGSAM access, Key& out,
                      DWORD* disposition = nullptr) const;

    // Raw query as the system does it: type and size out; with data null only
    // the size is reported; with a buffer too small ERROR_MORE_DATA and the
    // needed size. An empty or null name is the key's default value.
    LONG queryValue(std::string_view name, DWORD* type, void* data, DWORD* size) const;
    LONG setValue(std::string_view name, DWORD type, const void* data, DWORD size) const;
    LONG deleteValue(std::string_view name) const;

    // Typed helpers. queryString reads at most maxBytes bytes (terminating
    // zero included, as the system counts them) of a REG_SZ or REG_EXPAND_SZ
    // value; data that lacks its terminating zero is still returned whole.
    // A value of another type gives ERROR_UNSUPPORTED_TYPE.
    LONG queryString(std::string_view name, std::string& out, DWORD maxBytes = 0xFFFF,
                     DWORD* type = nullptr) const;
    LONG queryDword(std::string_view name, DWORD& out) const;
    LONG setString(std::string_view name, std::string_view value) const; // REG_SZ with zero
    LONG setDword(std::string_view name, DWORD value) const;

    // Name of the index-th subkey in name order; ERROR_NO_MORE_ITEMS past the
    // end; ERROR_MORE_DATA when the name needs more than maxChars characters.
    LONG enumSubKey(DWORD index, std::string& name, DWORD maxChars = kMaxKeyNameLength) const;
    // Deletes a subkey that has no subkeys of its own.
    LONG deleteSubKey(std::string_view subKey) const;
    // Deletes a subkey with everything below it.
    LONG deleteTree(std::string_view subKey) const;

private:
    Hive m_hive = Hive::CurrentUser;
    std::string m_path;
    REGSAM m_access = 0;
    bool m_open = false;
};

// Redirects the store (tests); an empty path returns to the environment rule.
void setStoreDirectory(const std::string& directory);
std::string storeDirectory();

} // namespace reg

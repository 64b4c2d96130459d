// The COM stand-in's runtime: GUID text forms, the class table that
// CoCreateInstance looks in, UTF-8/UTF-16 conversion and BSTR allocation.
#include "com/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

// Orders GUIDs field by field so that they can key the map of class factories, which registration,
// lookup, temporary removal and object creation share under one mutex. CoCreateInstance copies a
// factory out of that map and runs it after unlocking. Strings pass between UTF-8 and UTF-16, and
// the BSTR helpers build on SysAllocStringLen, which stores the byte length just before the
// characters; the length and free functions step back over that same prefix. The initialisation
// count is kept per thread, and CoCreateInstance does not consult it.
bool operator<(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

namespace com {

namespace {
// The terminating 0 also gives -1, which is what stops readHex at the end of a short string.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Moves the caller's pointer past the digits it accepts and leaves it on the first bad character.
// "1F" gives 1, then 1 * 16 + 15 = 31.
bool readHex(const char*& p, int digits, std::uint64_t& out)
{
    out = 0;
    for (int i = 0; i < digits; ++i) {
        int v = hexValue(*p);
        if (v < 0)
            return false;
        out = (out << 4) | static_cast<unsigned>(v);
        ++p;
    }
    return true;
}
} // namespace

// Collects the fields in a local GUID and assigns it only after the last check. In each test the
// separator is read only if the digits before it were valid, so parsing does not run past the
// terminator.
bool guidFromString(const char* text, GUID& out)
{
    if (!text)
        return false;
    const char* p = text;
    bool braced = (*p == '{');
    if (braced)
        ++p;
    std::uint64_t v = 0;
    GUID g{};
    if (!readHex(p, 8, v) || *p++ != '-')
        return false;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!readHex(p, 4, v) || *p++ != '-')
        return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!readHex(p, 4, v) || *p++ != '-')
        return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    // The last eight bytes are written as two, a dash, then six.
    for (int i = 0; i < 2; ++i) {
        if (!readHex(p, 2, v))
            return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    if (*p++ != '-')
        return false;
    for (int i = 2; i < 8; ++i) {
        if (!readHex(p, 2, v))
            return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    // An opening brace requires a closing one; a closing brace without an opening one fails the
    // end-of-text test below.
    if (braced && *p++ != '}')
        return false;
    if (*p != '\0')
        return false;
    out = g;
    return true;
}

std::string guidToString(const GUID& g)
{
    // The text takes 38 characters and a terminator, so 40 bytes are enough.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

namespace {
struct Registry {
    std::mutex mutex;
    std::map<GUID, ClassFactory> classes;
};

// Built on first use, so static initialisers elsewhere can register classes whatever order they
// run in.
Registry& registry()
{
    static Registry r;
    return r;
}

thread_local int t_initCount = 0;
} // namespace

bool registerClass(REFCLSID clsid, ClassFactory factory)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(clsid);
    if (it != r.classes.end()) {
        it->second = std::move(factory);
        return false;
    }
    r.classes.emplace(clsid, std::move(factory));
    return true;
}

void unregisterClass(REFCLSID clsid)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.classes.erase(clsid);
}

bool isClassRegistered(REFCLSID clsid)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.classes.count(clsid) != 0;
}

// Moves the factory out of the table. If the class is not registered, m_had stays false and
// nothing is restored; with nested guards for one class, only the outer one puts it back.
ScopedClassRemoval::ScopedClassRemoval(REFCLSID clsid) : m_clsid(clsid)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(clsid);
    if (it != r.classes.end()) {
        m_saved = std::move(it->second);
        m_had = true;
        r.classes.erase(it);
    }
}

// registerClass takes the mutex itself, so it must not be held here. A factory registered in the
// meantime is replaced by the saved one.
ScopedClassRemoval::~ScopedClassRemoval()
{
    if (m_had)
        registerClass(m_clsid, std::move(m_saved));
}

// ---- UTF conversions

std::string toUtf8(const char16_t* text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t c = text[i];
        // Joins a surrogate pair, checking first that a second unit exists. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // lone surrogate
        }
        // The first byte marks the sequence length and each later byte carries six bits: U+00E9
        // becomes C3 A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    // Unsigned bytes keep values from 0x80 up from turning negative in the tests below.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        std::uint32_t c = s[i];
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            extra = 3;
        } else {
            // A continuation byte with no lead, or a byte from F8 up, becomes one replacement
            // character.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // E2 82 AC builds up as 2, then 0x82, then 0x20AC.
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (!ok) {
            out += u'\uFFFD';
            // Skips only the lead byte, so the bytes after it are examined afresh: E2 82 41 gives
            // two replacement characters and then 'A'.
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // Splits the remaining 20 bits into two halves: 0x1F600 gives 0xF600, hence D83D and
            // DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

BSTR allocBstr(const std::u16string& text)
{
    // The explicit length lets zeros inside the text survive.
    return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

BSTR allocBstrUtf8(const std::string& text) { return allocBstr(fromUtf8(text)); }

std::u16string bstrText(BSTR text)
{
    if (!text)
        return {};
    return std::u16string(text, SysStringLen(text));
}

} // namespace com

// ---- BSTR

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length)
{
    std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    // Keeps the byte count, with prefix and terminator added, within 32 bits.
    if (bytes > 0x7FFFFFF0u)
        return nullptr;
    // Two characters need 4 + 4 + 2 = 10 bytes. The caller gets a pointer to the characters, four
    // bytes into the block.
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    auto byteLen = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byteLen, sizeof byteLen);
    auto* str = reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
    // Null text is allowed and gives a zero-filled string of the requested length.
    if (text)
        std::memcpy(str, text, bytes);
    else
        std::memset(str, 0, bytes);
    str[length] = 0;
    return str;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    std::uint32_t n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text)
{
    if (!text)
        return;
    // malloc returned the address of the prefix, so that is what must be freed; only strings
    // allocated by these functions may come here.
    std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

std::uint32_t SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t), sizeof bytes);
    return bytes;
}

std::uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// ---- Runtime

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, 0); }

HRESULT CoInitializeEx(void*, DWORD)
{
    // Both results count as success, and each such call adds one that CoUninitialize takes off
    // again.
    return com::t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // Surplus calls are ignored, so the count stays at 0 or above.
    if (com::t_initCount > 0)
        --com::t_initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    com::ClassFactory factory;
    {
        com::Registry& r = com::registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.classes.find(clsid);
        if (it == r.classes.end())
            return REGDB_E_CLASSNOTREG;
        // The copy keeps the factory alive even if another thread replaces or unregisters the
        // class before it runs.
        factory = it->second;
    }
    // Called outside the registry lock: a factory may itself create objects.
    try {
        return factory(riid, ppv);
    } catch (const std::bad_alloc&) {
        *ppv = nullptr;
        // Only an allocation failure is turned into a result code; other exceptions from the
        // factory reach the caller.
        return E_OUTOFMEMORY;
    }
}

// The file-backed key store: case-blind names, the hives' text form, locked
// loads and atomic saves, and the key operations on top of them.
#include "registry/registry.h"
#include "wholefile/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace reg {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
            const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

struct Value {
    std::string name; // as created
    DWORD type = REG_NONE;
    std::string data;
};

struct KeyNode {
    std::string path; // as created
    std::map<std::string, Value, CaseLess> values;
};

// One hive: every key by its full path. The root ("") always exists.
struct HiveData {
    std::map<std::string, KeyNode, CaseLess> keys;
};

std::mutex g_mutex;
std::string g_directoryOverride;

std::string defaultDirectory()
{
    if (const char* dir = std::getenv("SD_REGISTRY_DIR"); dir && *dir)
        return dir;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/Vantrel Design/registry";
}

std::string hiveFile(Hive hive)
{
    return storeDirectory() + (hive == Hive::CurrentUser ? "/user.reg" : "/machine.reg");
}

// ---- text form -----------------------------------------------------------
// "SDREG 1" first, then per key a line "[path]" followed by its values, one
// per line: name type payload. Names and text are percent-escaped so that a
// line splits on spaces; the default value's name is written "@".

std::string escape(std::string_view s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']' || c == '@' || c == '"') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool unescape(std::string_view s, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size())
            return false;
        const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string toHex(std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

bool fromHex(std::string_view s, std::string& out)
{
    if (s.size() % 2)
        return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi * 16 + lo);
    }
    return true;
}

// A string value that reads back as plain text: one terminating zero, no
// zero inside.
bool isPlainText(const Value& v)
{
    return v.type == REG_SZ && !v.data.empty() && v.data.back() == '\0' && v.data.find('\0') == v.data.size() - 1;
}

std::string serialize(const HiveData& h)
{
    std::string out = "SDREG 1\n";
    for (const auto& [key, node] : h.keys) {
        out += '[';
        out += escape(node.path);
        out += "]\n";
        for (const auto& [vk, v] : node.values) {
            out += v.name.empty() ? std::string("@") : escape(v.name);
            if (isPlainText(v)) {
                out += " sz :";
                out += escape(std::string_view(v.data).substr(0, v.data.size() - 1));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                DWORD d;
                std::memcpy(&d, v.data.data(), 4);
                out += " dword " + std::to_string(d);
            } else {
                out += " hex:" + std::to_string(v.type) + " :" + toHex(v.data);
            }
            out += '\n';
        }
    }
    return out;
}

// Decimal digits only, as serialize writes them: the C conversions would
// also take a sign ("-4294967295" as 1), spaces and a "+".
bool readDword(std::string_view digits, DWORD& out)
{
    if (digits.empty() || digits.size() > 10)
        return false;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + std::uint64_t(c - '0');
    }
    if (n > 0xFFFFFFFFu)
        return false;
    out = DWORD(n);
    return true;
}

// A store is refused whole when any line of it is damaged. Every line the
// writer makes ends with a line feed, the header comes first, and each key
// and value is written once: a store cut short (which would give a value
// its first digits only) or one with doubled lines is damaged.
bool parse(const std::string& text, HiveData& h)
{
    h.keys.clear();
    h.keys[""].path = "";
    if (text.empty() || text.back() != '\n')
        return false;
    std::size_t pos = 0;
    bool first = true;
    std::set<std::string, CaseLess> sections;
    KeyNode* current = nullptr;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != "SDREG 1")
                return false;
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            std::string path;
            if (!unescape(line.substr(1, line.size() - 2), path))
                return false;
            if (!sections.insert(path).second)
                return false;
            current = &h.keys[path];
            current->path = path;
            continue;
        }
        if (!current)
            return false;
        const std::size_t s1 = line.find(' ');
        if (s1 == std::string_view::npos)
            return false;
        const std::size_t s2 = line.find(' ', s1 + 1);
        if (s2 == std::string_view::npos)
            return false;
        Value v;
        const std::string_view nameTok = line.substr(0, s1);
        if (nameTok != "@" && !unescape(nameTok, v.name))
            return false;
        const std::string_view typeTok = line.substr(s1 + 1, s2 - s1 - 1);
        const std::string_view payload = line.substr(s2 + 1);
        if (typeTok == "sz") {
            if (payload.empty() || payload.front() != ':' || !unescape(payload.substr(1), v.data))
                return false;
            v.type = REG_SZ;
            v.data += '\0';
        } else if (typeTok == "dword") {
            DWORD dw = 0;
            if (!readDword(payload, dw))
                return false;
            v.type = REG_DWORD;
            v.data.assign(reinterpret_cast<const char*>(&dw), 4);
        } else if (typeTok.substr(0, 4) == "hex:") {
            if (!readDword(typeTok.substr(4), v.type))
                return false;
            if (payload.empty() || payload.front() != ':' || !fromHex(payload.substr(1), v.data))
                return false;
        } else {
            return false;
        }
        // Each name once a key: of two, neither is the value.
        if (!current->values.emplace(v.name, std::move(v)).second)
            return false;
    }
    // Every key's parents exist.
    std::vector<std::string> parents;
    for (const auto& [k, node] : h.keys)
        for (std::size_t cut = node.path.find('\\'); cut != std::string::npos; cut = node.path.find('\\', cut + 1))
            parents.push_back(node.path.substr(0, cut));
    for (auto& p : parents)
        if (!h.keys.count(p))
            h.keys[p].path = p;
    return true;
}

// ---- file access -------------------------------------------------------

// Holds the store's cross-process lock (flock) and the in-process mutex.
class StoreLock {
public:
    StoreLock(Hive hive, bool exclusive) : m_guard(g_mutex)
    {
        const std::string dir = storeDirectory();
        if (exclusive)
            mkdirs(dir);
        const std::string lockPath = hiveFile(hive) + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0)
            while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {}
    }
    ~StoreLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
    }
    static void mkdirs(const std::string& dir)
    {
        std::string part;
        for (std::size_t i = 0; i <= dir.size(); ++i) {
            if (i == dir.size() || (dir[i] == '/' && i > 0)) {
                part = dir.substr(0, i);
                ::mkdir(part.c_str(), 0755);
            }
        }
    }

private:
    std::lock_guard<std::mutex> m_guard;
    int m_fd = -1;
};

LONG load(Hive hive, HiveData& h)
{
    h.keys.clear();
    h.keys[""].path = "";
    FILE* f = std::fopen(hiveFile(hive).c_str(), "rb");
    if (!f)
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool readOk = !std::ferror(f);
    std::fclose(f);
    if (!readOk || !parse(text, h))
        return ERROR_REGISTRY_IO_FAILED;
    return ERROR_SUCCESS;
}

// Writes the whole hive beside the old one and renames it over it, so
// readers see either the old or the new store.
LONG save(Hive hive, const HiveData& h)
{
    return wholefile::writeFileWhole(hiveFile(hive), serialize(h), wholefile::Mode::Replace, nullptr, 0644) == 0
               ? ERROR_SUCCESS
               : ERROR_REGISTRY_IO_FAILED;
}

// Splits a relative key path; empty components or over-long names are
// refused.
bool splitPath(std::string_view sub, std::vector<std::string>& parts)
{
    parts.clear();
    if (sub.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t cut = sub.find('\\', start);
        const std::string_view part = sub.substr(start, cut == std::string_view::npos ? sub.npos : cut - start);
        if (part.empty() || part.size() > kMaxKeyNameLength)
            return false;
        parts.emplace_back(part);
        if (cut == std::string_view::npos)
            return true;
        start = cut + 1;
    }
}

std::string joinPath(const std::string& base, std::string_view part)
{
    return base.empty() ? std::string(part) : base + "\\" + std::string(part);
}

bool isDirectChild(const std::string& parent, const std::string& path)
{
    if (path.empty())
        return false;
    if (parent.empty())
        return path.find('\\') == std::string::npos;
    return path.size() > parent.size() + 1 && sameName(std::string_view(path).substr(0, parent.size()), parent) &&
           path[parent.size()] == '\\' && path.find('\\', parent.size() + 1) == std::string::npos;
}

bool isBelow(const std::string& parent, const std::string& path)
{
    return path.size() > parent.size() + 1 && sameName(std::string_view(path).substr(0, parent.size()), parent) &&
           path[parent.size()] == '\\';
}

} // namespace

void setStoreDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_directoryOverride = directory;
}

std::string storeDirectory()
{
    // Called with or without g_mutex held; the override is only changed by
    // tests between operations.
    return g_directoryOverride.empty() ? defaultDirectory() : g_directoryOverride;
}

Key::Key(Hive root) : m_hive(root), m_access(KEY_ALL_ACCESS), m_open(true) {}

void Key::close()
{
    m_open = false;
    m_path.clear();
    m_access = 0;
}

LONG Key::openSubKey(std::string_view subKey, REGSAM access, Key& out) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!splitPath(subKey, parts))
        return ERROR_INVALID_PARAMETER;
    StoreLock lock(m_hive, false);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    auto it = h.keys.find(m_path);
    if (it == h.keys.end())
        return ERROR_KEY_DELETED;
    std::string path = it->second.path;
    for (const auto& p : parts) {
        path = joinPath(path, p);
        auto child = h.keys.find(path);
        if (child == h.keys.end())
            return ERROR_FILE_NOT_FOUND;
        path = child->second.path;
    }
    Key k;
    k.m_hive = m_hive;
    k.m_path = path;
    k.m_access = access;
    k.m_open = true;
    out = std::move(k);
    return ERROR_SUCCESS;
}

LONG Key::createSubKey(std::string_view subKey, REGSAM access, Key& out, DWORD* disposition) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!splitPath(subKey, parts))
        return ERROR_INVALID_PARAMETER;
    StoreLock lock(m_hive, true);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    auto it = h.keys.find(m_path);
    if (it == h.keys.end())
        return ERROR_KEY_DELETED;
    std::string path = it->second.path;
    bool created = false;
    for (const auto& p : parts) {
        path = joinPath(path, p);
        auto child = h.keys.find(path);
        if (child == h.keys.end()) {
            if (!(m_access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            h.keys[path].path = path;
            created = true;
        } else {
            path = child->second.path;
        }
    }
    if (created)
        if (LONG rc = save(m_hive, h))
            return rc;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    Key k;
    k.m_hive = m_hive;
    k.m_path = path;
    k.m_access = access;
    k.m_open = true;
    out = std::move(k);
    return ERROR_SUCCESS;
}

LONG Key::queryValue(std::string_view name, DWORD* type, void* data, DWORD* size) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    if (!(m_access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    StoreLock lock(m_hive, false);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    auto it = h.keys.find(m_path);
    if (it == h.keys.end())
        return ERROR_KEY_DELETED;
    auto v = it->second.values.find(std::string(name));
    if (v == it->second.values.end())
        return ERROR_FILE_NOT_FOUND;
    const std::string& bytes = v->second.data;
    if (type)
        *type = v->second.type;
    if (!data) {
        if (size)
            *size = DWORD(bytes.size());
        return ERROR_SUCCESS;
    }
    if (*size < bytes.size()) {
        *size = DWORD(bytes.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    *size = DWORD(bytes.size());
    return ERROR_SUCCESS;
}

LONG Key::setValue(std::string_view name, DWORD type, const void* data, DWORD size) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    if (!(m_access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    StoreLock lock(m_hive, true);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    auto it = h.keys.find(m_path);
    if (it == h.keys.end())
        return ERROR_KEY_DELETED;
    auto& values = it->second.values;
    const std::string key(name);
    auto existing = values.find(key);
    Value v;
    v.name = existing != values.end() ? existing->second.name : key;
    v.type = type;
    v.data.assign(static_cast<const char*>(data), size);
    values[key] = std::move(v);
    return save(m_hive, h);
}

LONG Key::deleteValue(std::string_view name) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    if (!(m_access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    StoreLock lock(m_hive, true);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    auto it = h.keys.find(m_path);
    if (it == h.keys.end())
        return ERROR_KEY_DELETED;
    if (it->second.values.erase(std::string(name)) == 0)
        return ERROR_FILE_NOT_FOUND;
    return save(m_hive, h);
}

LONG Key::queryString(std::string_view name, std::string& out, DWORD maxBytes, DWORD* typeOut) const
{
    DWORD type = REG_NONE, size = 0;
    LONG rc = queryValue(name, &type, nullptr, &size);
    if (typeOut)
        *typeOut = type;
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    if (size > maxBytes)
        return ERROR_MORE_DATA;
    std::string buf(size, '\0');
    if ((rc = queryValue(name, &type, buf.data(), &size)) != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    buf.resize(size);
    // Stop at the first zero: stored text may or may not carry one.
    const std::size_t zero = buf.find('\0');
    if (zero != std::string::npos)
        buf.resize(zero);
    out = std::move(buf);
    return ERROR_SUCCESS;
}

LONG Key::queryDword(std::string_view name, DWORD& out) const
{
    DWORD type = REG_NONE, value = 0, size = 0;
    LONG rc = queryValue(name, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_DWORD || size != sizeof value)
        return ERROR_UNSUPPORTED_TYPE;
    size = sizeof value;
    if ((rc = queryValue(name, &type, &value, &size)) != ERROR_SUCCESS)
        return rc;
    out = value;
    return ERROR_SUCCESS;
}

LONG Key::setString(std::string_view name, std::string_view value) const
{
    std::string data(value);
    data += '\0';
    return setValue(name, REG_SZ, data.data(), DWORD(data.size()));
}

LONG Key::setDword(std::string_view name, DWORD value) const { return setValue(name, REG_DWORD, &value, sizeof value); }

LONG Key::enumSubKey(DWORD index, std::string& name, DWORD maxChars) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    if (!(m_access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    StoreLock lock(m_hive, false);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    if (!h.keys.count(m_path))
        return ERROR_KEY_DELETED;
    std::vector<std::string> children;
    for (const auto& [k, node] : h.keys)
        if (isDirectChild(m_path, node.path))
            children.push_back(node.path.substr(m_path.empty() ? 0 : m_path.size() + 1));
    std::sort(children.begin(), children.end(), CaseLess());
    if (index >= children.size())
        return ERROR_NO_MORE_ITEMS;
    if (children[index].size() > maxChars)
        return ERROR_MORE_DATA;
    name = children[index];
    return ERROR_SUCCESS;
}

LONG Key::deleteSubKey(std::string_view subKey) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!splitPath(subKey, parts) || parts.empty())
        return ERROR_INVALID_PARAMETER;
    StoreLock lock(m_hive, true);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    if (!h.keys.count(m_path))
        return ERROR_KEY_DELETED;
    std::string path = m_path;
    for (const auto& p : parts)
        path = joinPath(path, p);
    auto it = h.keys.find(path);
    if (it == h.keys.end())
        return ERROR_FILE_NOT_FOUND;
    for (const auto& [k, node] : h.keys)
        if (isBelow(it->second.path, node.path))
            return ERROR_ACCESS_DENIED;
    h.keys.erase(it);
    return save(m_hive, h);
}

LONG Key::deleteTree(std::string_view subKey) const
{
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!splitPath(subKey, parts) || parts.empty())
        return ERROR_INVALID_PARAMETER;
    StoreLock lock(m_hive, true);
    HiveData h;
    if (LONG rc = load(m_hive, h))
        return rc;
    if (!h.keys.count(m_path))
        return ERROR_KEY_DELETED;
    std::string path = m_path;
    for (const auto& p : parts)
        path = joinPath(path, p);
    auto it = h.keys.find(path);
    if (it == h.keys.end())
        return ERROR_FILE_NOT_FOUND;
    const std::string real = it->second.path;
    for (auto k = h.keys.begin(); k != h.keys.end();) {
        if (sameName(k->second.path, real) || isBelow(real, k->second.path))
            k = h.keys.erase(k);
        else
            ++k;
    }
    return save(m_hive, h);
}

} // namespace reg

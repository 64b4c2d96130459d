#pragma once
// Diagnostic lines of the device classes. A line is built only while a log
// hook is installed, and handed to the hook when the builder goes away.
#include <cstdint>
#include <sstream>
#include <string>

namespace MediaLib {

class DevLogger {
public:
    DevLogger();
    ~DevLogger();
    DevLogger(const DevLogger&) = delete;
    DevLogger& operator=(const DevLogger&) = delete;

    bool active() const { return m_active; }
    // Writes the line header and answers the stream (hexadecimal from here on).
    std::ostream& header(const void* object, const char* functionName);
    std::ostream& stream() { return m_out; }

private:
    bool m_active;
    std::ostringstream m_out;
};

struct FlagName {
    uint32_t bit;
    const char* name;
};

// Names of the set bits in table order, joined by "|".
template <size_t N> std::string flagNames(uint32_t flags, const FlagName (&table)[N])
{
    std::string out;
    for (const FlagName& f : table) {
        if (flags & f.bit) {
            if (!out.empty()) out += '|';
            out += f.name;
        }
    }
    return out;
}

// The four characters of a code, most significant byte first.
std::string fourCCText(uint32_t code);

// The function name of a qualified signature: after the last space before
// the first "(" up to that "(", or the whole text.
std::string functionNameOf(const char* text);

} // namespace MediaLib

#pragma once
// Small utilities of the core library: strict UTF-8 / UTF-16 conversion,
// per-thread scratch bytes, a one-time initialiser and a FILE wrapper.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace QMX {
namespace Core {

enum ConversionResult : int {
    conversionOK = 0,    // conversion complete
    sourceExhausted = 1, // an incomplete sequence at the end of the source
    targetExhausted = 2, // no room in the target
    sourceIllegal = 3,   // an illegal sequence in the source
};

// Strict conversions; positions are advanced past what was converted.
int convertUtf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, uint8_t** targetStart,
                       uint8_t* targetEnd);
int convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, char16_t** targetStart,
                       char16_t* targetEnd);
bool isLegalUtf8Sequence(const uint8_t* source, int length);

// Both give an empty string on any failure.
std::u16string utf8ToWString(const char* text);
std::string wstringToUtf8(const char16_t* text, size_t length);
inline std::string wstringToUtf8(const std::u16string& text) { return wstringToUtf8(text.data(), text.size()); }

// Scratch bytes of the calling thread from a 2048-byte ring; valid until
// later requests of the same thread wrap around over them. Null above 2048.
void* perThreadBuffer(size_t size);
constexpr size_t perThreadBufferLimit = 2048;

class Once {
public:
    using Callback = void (*)();
    explicit Once(Callback callback) : m_callback(callback) {}
    virtual ~Once() = default;
    int Call();

private:
    std::mutex m_mutex;
    Callback m_callback;
    bool m_done = false;
};

} // namespace Core
} // namespace QMX

// Owns a C stream opened by a wide path (converted to UTF-8 for the file system).
class SimpleFile {
public:
    SimpleFile(const std::u16string& path, const std::u16string& mode);
    virtual ~SimpleFile();
    SimpleFile(const SimpleFile&) = delete;
    SimpleFile& operator=(const SimpleFile&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    FILE* handle() const { return m_file; }
    // 0 when all bytes were written, -1 otherwise (a write of 0 bytes included).
    int write(const void* data, size_t length);

private:
    FILE* m_file = nullptr;
};

// The core library's small utilities: strict UTF-8 / UTF-16 conversion,
// per-thread scratch bytes, the one-time initialiser and the FILE wrapper.
#include "medialib/CoreUtil.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QMX {
namespace Core {

namespace {

const uint8_t firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

int trailingBytesFor(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

} // namespace

int convertUtf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, uint8_t** targetStart,
                       uint8_t* targetEnd)
{
    int result = conversionOK;
    const char16_t* source = *sourceStart;
    uint8_t* target = *targetStart;
    while (source < sourceEnd) {
        const char16_t* oldSource = source;
        uint32_t ch = *source++;
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            if (source >= sourceEnd) {
                source = oldSource;
                result = sourceExhausted;
                break;
            }
            uint32_t ch2 = *source;
            if (ch2 < 0xDC00 || ch2 > 0xDFFF) {
                source = oldSource;
                result = sourceIllegal;
                break;
            }
            ch = ((ch - 0xD800) << 10) + (ch2 - 0xDC00) + 0x10000;
            ++source;
        } else if (ch >= 0xDC00 && ch <= 0xDFFF) {
            source = oldSource;
            result = sourceIllegal;
            break;
        }
        int bytes = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if (targetEnd - target < bytes) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        target += bytes;
        switch (bytes) {
        case 4:
            *--target = uint8_t((ch | 0x80) & 0xBF);
            ch >>= 6;
            [[fallthrough]];
        case 3:
            *--target = uint8_t((ch | 0x80) & 0xBF);
            ch >>= 6;
            [[fallthrough]];
        case 2:
            *--target = uint8_t((ch | 0x80) & 0xBF);
            ch >>= 6;
            [[fallthrough]];
        case 1:
            *--target = uint8_t(ch | firstByteMark[bytes]);
        }
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool isLegalUtf8Sequence(const uint8_t* source, int length)
{
    if (length < 1 || length > 4)
        return false;
    const uint8_t* p = source + length;
    uint8_t a;
    switch (length) {
    case 4:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        if ((a = *--p) > 0xBF)
            return false;
        switch (*source) {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
        }
        [[fallthrough]];
    case 1:
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    return *source <= 0xF4;
}

int convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, char16_t** targetStart,
                       char16_t* targetEnd)
{
    int result = conversionOK;
    const uint8_t* source = *sourceStart;
    char16_t* target = *targetStart;
    while (source < sourceEnd) {
        int extra = trailingBytesFor(*source);
        if (extra >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!isLegalUtf8Sequence(source, extra + 1)) {
            result = sourceIllegal;
            break;
        }
        // Payload bits: the lead byte below its length marker, then 6 bits per continuation byte.
        uint32_t ch = uint32_t(*source) & (0x7Fu >> extra);
        for (int i = 1; i <= extra; ++i)
            ch = (ch << 6) | (uint32_t(source[i]) & 0x3F);
        if (ch <= 0xFFFF) {
            if (ch >= 0xD800 && ch <= 0xDFFF) {
                result = sourceIllegal;
                break;
            }
            if (target >= targetEnd) {
                result = targetExhausted;
                break;
            }
            *target++ = char16_t(ch);
        } else if (ch > 0x10FFFF) {
            result = sourceIllegal;
            break;
        } else {
            if (targetEnd - target < 2) {
                result = targetExhausted;
                break;
            }
            ch -= 0x10000;
            *target++ = char16_t(0xD800 + (ch >> 10));
            *target++ = char16_t(0xDC00 + (ch & 0x3FF));
        }
        source += extra + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

namespace {

struct ScratchBuffer {
    void* data = nullptr;
    size_t capacity = 0;
    ~ScratchBuffer() { std::free(data); }
    // Grows to at least 'needed' bytes (zero-filled); false leaves no buffer.
    bool reserve(size_t needed)
    {
        if (capacity >= needed)
            return true;
        std::free(data);
        data = std::calloc(1, needed);
        capacity = data ? needed : 0;
        return data != nullptr;
    }
};

thread_local ScratchBuffer utf16Scratch;
thread_local ScratchBuffer utf8Scratch;

} // namespace

std::u16string utf8ToWString(const char* text)
{
    if (!text)
        return {};
    size_t n = std::strlen(text);
    if (!utf16Scratch.reserve(4 * n + 4))
        return {};
    const uint8_t* src = reinterpret_cast<const uint8_t*>(text);
    char16_t* begin = static_cast<char16_t*>(utf16Scratch.data);
    char16_t* dst = begin;
    if (convertUtf8ToUtf16(&src, src + n, &dst, begin + utf16Scratch.capacity / sizeof(char16_t)) != conversionOK)
        return {};
    return std::u16string(begin, dst);
}

std::string wstringToUtf8(const char16_t* text, size_t length)
{
    if (!text && length)
        return {};
    if (!utf8Scratch.reserve(4 * length + 4))
        return {};
    const char16_t* src = text;
    uint8_t* begin = static_cast<uint8_t*>(utf8Scratch.data);
    uint8_t* dst = begin;
    if (convertUtf16ToUtf8(&src, src + length, &dst, begin + utf8Scratch.capacity) != conversionOK)
        return {};
    return std::string(reinterpret_cast<const char*>(begin), size_t(dst - begin));
}

namespace {

pthread_key_t blockKey;
pthread_key_t offsetKey;

void freeAtThreadExit(void* block) { std::free(block); }

// A thread's block and offset go with the thread: media threads come and go
// with their graphs, and each would otherwise leave its ring behind.
void createKeys()
{
    int err = pthread_key_create(&blockKey, &freeAtThreadExit);
    if (err != 0)
        std::fprintf(stderr, "pthread_key_create returned %d\n", err);
    err = pthread_key_create(&offsetKey, &freeAtThreadExit);
    if (err != 0)
        std::fprintf(stderr, "pthread_key_create returned %d\n", err);
}

Once& globalOnce()
{
    static Once once(&createKeys);
    return once;
}

unsigned long threadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

} // namespace

int Once::Call()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_done) {
        if (m_callback)
            m_callback();
        m_done = true;
    }
    return 0;
}

void* perThreadBuffer(size_t size)
{
    if (size > perThreadBufferLimit) {
        std::fprintf(stderr, "Per-thread buffer of %lu requested but limit is %lu\n", static_cast<unsigned long>(size),
                     static_cast<unsigned long>(perThreadBufferLimit));
        return nullptr;
    }
    int rc = globalOnce().Call();
    if (rc != 0) {
        std::fprintf(stderr, "Once::Call returned %d\n", rc);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(pthread_getspecific(blockKey));
    if (!block) {
        block = static_cast<uint8_t*>(std::malloc(perThreadBufferLimit));
        if (!block) {
            std::fprintf(stderr, "Failed to allocate %lu byte buffer for thread %lu\n",
                         static_cast<unsigned long>(perThreadBufferLimit), threadId());
            return nullptr;
        }
        rc = pthread_setspecific(blockKey, block);
        if (rc != 0) {
            std::fprintf(stderr, "pthread_setspecific returned %d\n", rc);
            std::free(block);
            return nullptr;
        }
    }
    auto* offset = static_cast<uint32_t*>(pthread_getspecific(offsetKey));
    if (!offset) {
        offset = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
        if (!offset) {
            std::fprintf(stderr, "Failed to allocate %lu byte offset buffer for thread %lu\n",
                         static_cast<unsigned long>(sizeof(uint32_t)), threadId());
            return nullptr;
        }
        rc = pthread_setspecific(offsetKey, offset);
        if (rc != 0) {
            std::fprintf(stderr, "pthread_setspecific returned %d\n", rc);
            std::free(offset);
            return nullptr;
        }
    }
    if (*offset + size > perThreadBufferLimit)
        *offset = 0;
    void* result = block + *offset;
    *offset += static_cast<uint32_t>(size);
    return result;
}

} // namespace Core
} // namespace QMX

SimpleFile::SimpleFile(const std::u16string& path, const std::u16string& mode)
{
    std::string narrowPath = QMX::Core::wstringToUtf8(path);
    std::string narrowMode = QMX::Core::wstringToUtf8(mode);
    if (narrowPath.empty() || narrowMode.empty())
        return;
    m_file = std::fopen(narrowPath.c_str(), narrowMode.c_str());
}

SimpleFile::~SimpleFile()
{
    if (m_file)
        std::fclose(m_file);
}

int SimpleFile::write(const void* data, size_t length)
{
    if (!m_file || !data || length == 0)
        return -1;
    return std::fwrite(data, length, 1, m_file) == 1 ? 0 : -1;
}

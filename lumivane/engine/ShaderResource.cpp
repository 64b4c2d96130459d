// Packing and unpacking the "ZX" shader resources, and the table the
// program's packed shaders register in.
#include "ShaderResource.h"

#include <zlib.h>

#include <map>
#include <mutex>

namespace {

// Scrambles the stored streams so the sources are not plain in the binary.
const std::uint8_t kScramble[32] = {
    0x5A, 0x17, 0xC3, 0x8E, 0x21, 0xF4, 0x6B, 0x90, 0x3D, 0xA8, 0x52, 0xE7, 0x0C, 0x79, 0xB6, 0x4F,
    0x93, 0x2E, 0xD1, 0x68, 0xA5, 0x1B, 0xFC, 0x47, 0x86, 0x30, 0xEB, 0x5D, 0xC2, 0x09, 0x74, 0xBF,
};

// Keeps shader sources by id in a table shared under one mutex, and converts between text and
// stored form. Packing deflates the text, XORs the stream with a repeating 32-byte key and appends
// the unscrambled length. Loading undoes those steps in reverse on its own copy. The caller's text
// is replaced only on success.
std::mutex g_mutex;
std::map<int, std::vector<std::uint8_t>>& table()
{
    // Built on first use, so static initialisers in other source files can register before this
    // one's globals are set up.
    static std::map<int, std::vector<std::uint8_t>> t;
    return t;
}

} // namespace

void registerShaderResource(int id, std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    table()[id] = std::move(bytes);
}

int loadShaderResource(int id, std::string& text)
{
    std::vector<std::uint8_t> payload;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = table().find(id);
        if (it == table().end())
            return kResourceNotFound;
        // Copied because unscrambling works in place; the stored bytes stay intact and inflating
        // runs without the lock.
        payload = it->second;
    }
    if (payload.size() < 4)
        return kResourceInvalid;
    std::size_t end = payload.size() - 4;
    std::uint32_t n = std::uint32_t(payload[end]) | (std::uint32_t(payload[end + 1]) << 8) |
                      (std::uint32_t(payload[end + 2]) << 16) | (std::uint32_t(payload[end + 3]) << 24);
    payload.resize(end);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= kScramble[i % 32];
    std::string out(std::size_t(n) + 1, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return Z_MEM_ERROR;
    z.next_in = payload.data();
    z.avail_in = static_cast<uInt>(payload.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    // The stored length caps the output: a stream holding more text fails instead of overrunning
    // the buffer.
    z.avail_out = n;
    int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Z_OK here means the stream did not finish, so it is mapped to an error, as 0 would read as
    // success.
    if (status != Z_STREAM_END)
        return status == Z_OK ? Z_DATA_ERROR : status;
    out.resize(z.total_out);
    text = std::move(out);
    return 0;
}

std::vector<std::uint8_t> packShaderResource(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
    out.resize(size);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] ^= kScramble[i % 32];
    std::uint32_t n = static_cast<std::uint32_t>(text.size());
    // Low byte first: a length of 1000 is stored as E8 03 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    return out;
}

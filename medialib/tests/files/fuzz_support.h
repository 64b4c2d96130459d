#pragma once
// Shared pieces of the readers' mutation runs: one deterministic random
// sequence (xorshift, reseeded from the command line) and whole-file I/O.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

inline uint64_t state = 0x9E3779B97F4A7C15ull;

inline void reseed(uint64_t seed) { state ^= seed * 0x2545F4914F6CDD1Dull; }

inline uint64_t next()
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// A value in [0, n); 0 for n = 0.
inline uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }

inline std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// What a run mutates: the span that holds most of a file's structure, the
// field values worth trying, the chunk ids to plant, and the byte order.
struct Mutation {
    uint32_t structureBytes;
    const uint32_t* values;
    size_t valueCount;
    const char* const* ids;
    size_t idCount;
    bool bigEndian;
};

// One to six changes: a byte, a 16- or 32-bit field, a cut, a planted id, a moved run.
inline void mutate(std::vector<uint8_t>& b, const Mutation& m)
{
    const int steps = 1 + int(below(6));
    for (int s = 0; s < steps && !b.empty(); ++s) {
        const uint32_t span =
            below(4) == 0 ? uint32_t(b.size()) : uint32_t(std::min<size_t>(b.size(), m.structureBytes));
        const uint32_t at = below(span);
        switch (below(7)) {
        case 0:
            b[at] = uint8_t(next());
            break;
        case 1:
        case 2:
            if (at + 4 <= b.size()) {
                uint32_t v = below(3) == 0 ? uint32_t(next()) : m.values[below(uint32_t(m.valueCount))];
                if (below(4) == 0)
                    v = uint32_t(b.size()) + below(64) - 32;
                if (m.bigEndian)
                    v = __builtin_bswap32(v);
                std::memcpy(&b[at], &v, 4);
            }
            break;
        case 3:
            b.resize(at);
            break;
        case 4:
            if (at + 4 <= b.size())
                std::memcpy(&b[at], m.ids[below(uint32_t(m.idCount))], 4);
            break;
        case 5:
            if (at + 2 <= b.size()) {
                uint16_t v = uint16_t(m.values[below(uint32_t(m.valueCount))]);
                if (m.bigEndian)
                    v = __builtin_bswap16(v);
                std::memcpy(&b[at], &v, 2);
            }
            break;
        default: {
            const uint32_t from = below(uint32_t(b.size())), n = below(64);
            if (from + n <= b.size() && at + n <= b.size())
                std::memmove(&b[at], &b[from], n);
        }
        }
    }
}

// Every file a seed cut short makes where a reader meets its header
// fields: each length up to 'edge' bytes from the start and the end (where
// headers, indexes and the movie atom lie), every 'stride' bytes between.
template <typename Exercise>
inline void everyCut(const std::vector<uint8_t>& seed, Exercise&& exercise, size_t edge = 8192, size_t stride = 61)
{
    for (size_t n = 0; n < seed.size(); ++n) {
        if (n >= edge && n + edge < seed.size() && n % stride != 0)
            continue;
        exercise(std::vector<uint8_t>(seed.begin(), seed.begin() + std::ptrdiff_t(n)));
    }
}

} // namespace fuzz

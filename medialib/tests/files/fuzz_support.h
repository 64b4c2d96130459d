#pragma once
// Shared pieces of the readers' mutation runs: one deterministic random
// sequence (xorshift, reseeded from the command line) and whole-file I/O.
#include <cstdint>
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

} // namespace fuzz

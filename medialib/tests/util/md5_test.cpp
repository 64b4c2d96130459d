/*
 * Checks the MD5 routines first against known digests, then against themselves. md5Hex makes the
 * calls in their required order, md5Init, md5Update, md5Final, over one buffer and returns the
 * digest as text. The last test feeds the same bytes in random pieces and takes md5Hex of the
 * whole buffer as its reference.
 */
#include "util/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace QMX::Util;

namespace {

std::string hex(const std::uint8_t digest[16])
{
    // 32 digits and a terminator. Each snprintf also writes a zero that the next pair overwrites;
    // the last, at offset 30, leaves it in text[32].
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string md5Hex(const void* data, std::size_t size)
{
    Md5Context context;
    md5Init(&context);
    md5Update(&context, data, size);
    std::uint8_t digest[16];
    md5Final(digest, &context);
    return hex(digest);
}

} // namespace

TEST(Md5, Rfc1321Suite)
{
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : suite)
        EXPECT_EQ(md5Hex(v.first.data(), v.first.size()), v.second) << '"' << v.first << '"';
}

TEST(Md5, PaddingBoundaries)
{
    // Lengths around the 56-byte padding limit and the 64-byte block
    // (digests from md5sum).
    const std::pair<std::size_t, std::string> cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    // 55 bytes, the 0x80 marker and the 8-byte length fill one block exactly; from 56 on the
    // length no longer fits and padding runs into another block.
    for (const auto& c : cases) {
        const std::string data(c.first, 'a');
        EXPECT_EQ(md5Hex(data.data(), data.size()), c.second) << c.first;
    }
}

TEST(Md5, SplitUpdatesMatchOneUpdate)
{
    std::mt19937 random(1321);
    std::vector<std::uint8_t> data(10000);
    for (auto& b : data)
        b = std::uint8_t(random());
    const std::string whole = md5Hex(data.data(), data.size());
    for (int round = 0; round < 50; ++round) {
        Md5Context context;
        md5Init(&context);
        std::size_t at = 0;
        while (at < data.size()) {
            // Pieces of 0 to 149 bytes: empty updates, pieces within a block and pieces spanning
            // several can all occur. The min stops the last one at the end of data.
            const std::size_t n = std::min<std::size_t>(random() % 150, data.size() - at);
            md5Update(&context, data.data() + at, n);
            at += n;
        }
        std::uint8_t digest[16];
        md5Final(digest, &context);
        ASSERT_EQ(hex(digest), whole) << "round " << round;
        const Md5Context zero{};
        EXPECT_EQ(0, std::memcmp(&context, &zero, sizeof context)) << "the context is cleared";
    }
}

/*
 * Tests the helper that joins the stem and tail of a file name and shortens the stem when the
 * whole would pass a limit counted in bytes. A table of fixed cases gives exact results, a growing
 * mixed stem checks the general rules, and a real file shows that the limit agrees with the file
 * system.
 */
#include "util/FileNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace QMX::Util;

namespace {

std::string repeat(const std::string& piece, std::size_t times)
{
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// Whether text is whole UTF-8: every lead byte followed by its continuation
// bytes, none missing at the end.
bool wholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A continuation byte found in this place gets 0 and fails.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Checking the end first keeps the loop below inside the text. A lone 0xC3 at the end
        // needs two bytes and fails here.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

TEST(FitFileName, CutsTheStemAtACharacterBoundaryAndKeepsTheTail)
{
    struct Case {
        const char* what;
        std::string stem, tail;
        std::size_t limit;
        std::string expected;
    };
    const std::string e = "\xC3\xA9";            // é, 2 bytes
    const std::string han = "\xE6\xBC\xA2";      // 漢, 3 bytes
    const std::string note = "\xF0\x9F\x8E\xB5"; // 🎵, 4 bytes
    // The tail's bytes come off the limit first and the stem gets the rest. With a 6-byte tail 249
    // bytes remain, so 124 two-byte characters (248 bytes) stay and one byte goes unused. A tail
    // over the limit drops the stem, and the result is then longer than the limit.
    const Case cases[] = {
        {"short names are left alone", "Take", "-00001.avi", 255, "Take-00001.avi"},
        {"exactly the limit", repeat("a", 245), "-00001.avi", 255, repeat("a", 245) + "-00001.avi"},
        {"a 251-character project name", repeat("p", 251), "-00001.avi", 255, repeat("p", 245) + "-00001.avi"},
        {"two-byte characters", repeat(e, 130), " 1.tga", 255, repeat(e, 124) + " 1.tga"},
        {"three-byte characters", repeat(han, 100), ".xml", 255, repeat(han, 83) + ".xml"},
        {"four-byte characters", repeat(note, 70), " 2 1.tga", 255, repeat(note, 61) + " 2 1.tga"},
        {"a smaller limit", "abcdef", ".x", 5, "abc.x"},
        {"a character that would straddle a small limit", "a" + han, ".x", 5, "a.x"},
        {"a tail longer than the limit comes back whole", "stem", repeat("t", 300), 255, repeat("t", 300)},
        {"nothing to cut", "", ".tga", 255, ".tga"},
    };
    for (const Case& c : cases) {
        const std::string got = fitFileName(c.stem, c.tail, c.limit);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_TRUE(wholeUtf8(got)) << c.what;
    }
}

// Every length of a mixed stem: the result fits, is whole UTF-8, begins with
// the stem's own bytes, and no further character of the stem would have fit.
TEST(FitFileName, AnyStemFitsAndKeepsAsMuchAsFits)
{
    const std::string pieces[] = {"a", "\xC3\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x8E\xB5"};
    std::string stem;
    // The stem grows by one character a round, cycling through one to four bytes, from 1 byte up
    // to 1000.
    for (int i = 0; i < 400; ++i) {
        stem += pieces[i % 4];
        const std::string tail = "-00001.avi";
        const std::string got = fitFileName(stem, tail);
        ASSERT_LE(got.size(), kMaxFileNameBytes) << i;
        ASSERT_TRUE(wholeUtf8(got)) << i;
        const std::string kept = got.substr(0, got.size() - tail.size());
        ASSERT_EQ(stem.compare(0, kept.size(), kept), 0) << i;
        if (kept.size() < stem.size()) {
            // kept ends at a character boundary, as the checks above establish, so this is a lead
            // byte and tells the size of the first character dropped.
            const unsigned char next = static_cast<unsigned char>(stem[kept.size()]);
            const std::size_t length = next < 0x80 ? 1 : next < 0xE0 ? 2 : next < 0xF0 ? 3 : 4;
            ASSERT_GT(got.size() + length, kMaxFileNameBytes) << i;
        }
    }
}

// The file system takes what the helper makes: the longest name it gives
// opens, one byte more does not.
TEST(FitFileName, TheLongestNameOpensOnThisFileSystem)
{
    // mkdtemp writes the real name over the X's, so this must be a writable array.
    char folder[] = "/tmp/fitnameXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // One-byte characters let the cut land exactly on the limit; wider ones could stop a few bytes
    // short.
    const std::string name = fitFileName(std::string(300, 'x'), " 1.tga");
    ASSERT_EQ(name.size(), kMaxFileNameBytes);
    const std::string path = std::string(folder) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    // Not an ASSERT, so that the folder is still removed after a failure.
    EXPECT_NE(file, nullptr);
    if (file) {
        std::fclose(file);
        // rmdir removes only an empty folder, so the file has to go first.
        std::remove(path.c_str());
    }
    FILE* longer = std::fopen((path + "x").c_str(), "wb");
    EXPECT_EQ(longer, nullptr);
    if (longer)
        std::fclose(longer);
    ::rmdir(folder);
}

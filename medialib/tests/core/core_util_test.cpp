/*
 * Checks strict conversion between UTF-8 and UTF-16, a small per-thread ring of scratch memory,
 * and the return codes of a file wrapper.
 */
#include <gtest/gtest.h>

#include <thread>

#include "medialib/CoreUtil.h"

using namespace QMX::Core;

// One bad sequence empties the whole result, so the valid "ab" before a lone surrogate is lost
// too. The bad UTF-8 covers overlong forms, an encoded surrogate, a value above U+10FFFF, a
// cut-off sequence and a byte that is never valid.
TEST(Utf, RoundTripAndStrictness)
{
    const char* text = "\xC3\xBC\xC3\x9F"; // U+00FC U+00DF
    std::u16string wide = utf8ToWString(text);
    EXPECT_EQ(wide, std::u16string(u"\u00FC\u00DF"));
    EXPECT_EQ(wstringToUtf8(wide), std::string(text));

    struct Bad {
        const char* bytes;
    } badUtf8[] = {{"\xC0\x80"}, {"\xE0\x80\x80"}, {"\xED\xA0\x80"}, {"\xF4\x90\x80\x80"}, {"\xC3"}, {"\xFF"}};
    for (const auto& b : badUtf8) EXPECT_TRUE(utf8ToWString(b.bytes).empty()) << b.bytes;

    const std::u16string loneHigh = u"ab\xD800";
    EXPECT_TRUE(wstringToUtf8(loneHigh).empty());
    const std::u16string loneLow = {u'a', char16_t(0xDC00)};
    EXPECT_TRUE(wstringToUtf8(loneLow).empty());

    // Supplementary plane: U+1F600 as a surrogate pair and 4 bytes.
    const std::u16string pair = {char16_t(0xD83D), char16_t(0xDE00)};
    EXPECT_EQ(wstringToUtf8(pair), std::string("\xF0\x9F\x98\x80"));
    EXPECT_EQ(utf8ToWString("\xF0\x9F\x98\x80"), pair);
}

// The source pointer stops before the first character that could not be converted, so a caller can
// go on from there with more input or more room.
TEST(Utf, ResultCodesAndPositions)
{
    const char16_t src[] = {u'a', char16_t(0xD800)};
    const char16_t* s = src;
    uint8_t out[8];
    uint8_t* t = out;
    EXPECT_EQ(convertUtf16ToUtf8(&s, src + 2, &t, out + 8), sourceExhausted);
    EXPECT_EQ(s, src + 1); // stays before the high surrogate

    const char16_t wide[] = {u'\u00FC'};
    s = wide;
    t = out;
    EXPECT_EQ(convertUtf16ToUtf8(&s, wide + 1, &t, out + 1), targetExhausted);
    EXPECT_EQ(s, wide);

    const uint8_t narrow[] = {'a', 0xF0, 0x9F, 0x98, 0x80};
    const uint8_t* n = narrow;
    char16_t units[2];
    char16_t* u = units;
    // The letter takes one of the two units, and the surrogate pair needs two, so it does not fit.
    EXPECT_EQ(convertUtf8ToUtf16(&n, narrow + 5, &u, units + 2), targetExhausted);
    EXPECT_EQ(n, narrow + 1); // stays at the start of the pair's sequence
}

TEST(PerThreadBuffer, RingWrapsAndLimit)
{
    // A new thread starts with an unused ring. Two blocks end at 2000; a third would end at 3000,
    // past 2048, so it starts over and shares the memory of the first.
    std::thread([] {
        auto* a = static_cast<uint8_t*>(perThreadBuffer(1000));
        auto* b = static_cast<uint8_t*>(perThreadBuffer(1000));
        auto* c = static_cast<uint8_t*>(perThreadBuffer(1000));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(b - a, 1000);
        EXPECT_EQ(c, a);
        EXPECT_NE(perThreadBuffer(2048), nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(perThreadBuffer(2049), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Per-thread buffer of 2049 requested but limit is 2048\n");
    }).join();
}

TEST(SimpleFile, WriteRules)
{
    std::string dir = ::testing::TempDir();
    std::u16string path = utf8ToWString((dir + "simple_file_test.bin").c_str());
    {
        SimpleFile f(path, u"wb");
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.write("abc", 3), 0);
        // write returns 0 for success, not a byte count, and treats a zero length as an error.
        EXPECT_EQ(f.write("abc", 0), -1);
    }
    SimpleFile missing(u"/nonexistent-dir/x.bin", u"rb");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.write("a", 1), -1);
}

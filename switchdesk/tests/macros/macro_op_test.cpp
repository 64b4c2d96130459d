/*
 * Checks the macro op codec on single records, without a switcher: the op table and its name
 * lookups, which byte blocks wrap, how long new records come out, and how parameters turn into
 * text and back. A record reaches a test either from raw bytes through wrapBytes or from an op id
 * through make, and both hand back an owning pointer that is null on refusal. Tests then set or
 * read parameters by index and compare the text, or the raw bytes at known offsets. The round trip
 * at the end joins these paths: make, set, convert to switcher order, copy, wrap, convert back,
 * read.
 */
#include "MacroOp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using WrapperPtr = std::unique_ptr<ZOLOpWrapper>;

// A malloc copy of bytes, as the codec expects its records.
std::uint8_t* mallocCopy(const std::vector<std::uint8_t>& bytes)
{
    // malloc(0) may return null, so an empty input still gets one byte, and the copy is skipped
    // because data() of an empty vector may be null as well.
    auto* p = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// Wraps a copy; frees the copy when the codec refuses it.
WrapperPtr wrapBytes(const std::vector<std::uint8_t>& bytes, std::size_t available)
{
    // The available size is passed separately from the copy, so a test can claim fewer bytes than
    // the block holds. It must not claim more, or the codec could rightly read past the
    // allocation.
    std::uint8_t* p = mallocCopy(bytes);
    ZOLOpWrapper* w = wrapMacroOpRecord(available, p);
    if (!w)
        std::free(p);
    return WrapperPtr(w);
}

WrapperPtr wrapBytes(const std::vector<std::uint8_t>& bytes) { return wrapBytes(bytes, bytes.size()); }

std::vector<std::uint8_t> bytesOf(const ZOLOpWrapper& w)
{
    // The length comes from the record itself, and the bytes are copied in whatever byte order the
    // record currently has.
    return std::vector<std::uint8_t>(w.record(), w.record() + w.byteLength());
}

std::string text(const ZOLOpWrapper& w, unsigned i)
{
    std::string s;
    // A failed read is reported with the parameter's index and the test goes on, so a caller may
    // see a second failure from comparing the returned text.
    EXPECT_TRUE(w.parameterToString(i, s)) << "param " << i;
    return s;
}

// Makes a new record from an op id. The lengths are one per variable-length parameter, in
// parameter order: element counts for arrays, storage bytes including the NUL for texts. The
// result is null when the codec refuses the combination.
WrapperPtr make(std::uint16_t id, std::vector<std::uint16_t> lengths = {})
{
    return WrapperPtr(makeMacroOp(id, unsigned(lengths.size()), lengths.data()));
}

std::int32_t field32(const ZOLOpWrapper& w, unsigned offset)
{
    std::int32_t v;
    // memcpy avoids an unaligned read through a cast pointer. The value is in the machine's byte
    // order, and the caller must keep offset + 4 within the record.
    std::memcpy(&v, w.record() + offset, 4);
    return v;
}

TEST(MacroOpTable, HasEveryOpOnceAndIsSortedByteWise)
{
    const MacroOpDescriptor* table = macroOpTable();
    unsigned named = 0;
    for (unsigned id = 0; id < kMacroOpTableSize; ++id) {
        EXPECT_EQ(table[id].id, id);
        // Ids index the table directly, so gaps stay as entries without a name. Ids 0 to 236 make
        // 237 entries, and less these three gaps that leaves the 234 counted below.
        const bool unassigned = id == 0 || id == 101 || id == 107;
        EXPECT_EQ(table[id].name == nullptr, unassigned) << id;
        EXPECT_EQ(findMacroOpById(std::uint16_t(id)) == nullptr, unassigned) << id;
        if (table[id].name) {
            ++named;
            // Comparing addresses rather than names also catches two ops sharing a name, since the
            // lookup could return only one of them.
            EXPECT_EQ(findMacroOpByName(table[id].name), &table[id]);
        }
    }
    EXPECT_EQ(named, 234u);
    EXPECT_EQ(findMacroOpById(237), nullptr);
    // Name lookup is case-sensitive; the op is spelled ProgramInput.
    EXPECT_EQ(findMacroOpByName("programinput"), nullptr);
    EXPECT_EQ(findMacroOpByName(""), nullptr);

    const MacroOpNameIndexEntry* index = macroOpNameIndex();
    // Strictly less, so this rules out duplicates as well as disorder. strcmp order puts capitals
    // before small letters, and Camera10 before Camera2.
    for (unsigned i = 1; i < kMacroOpCount; ++i)
        EXPECT_LT(std::strcmp(index[i - 1].name, index[i].name), 0) << index[i].name;

    unsigned count = 0;
    const MacroOpEnumeration* const* enums = macroOpEnumerations(count);
    EXPECT_EQ(count, 15u);
    for (unsigned e = 0; e < count; ++e) {
        for (unsigned i = 1; i < enums[e]->count; ++i)
            EXPECT_LT(std::strcmp(enums[e]->entries[i - 1].name, enums[e]->entries[i].name), 0)
                << enums[e]->name;
        for (unsigned i = 0; i < enums[e]->count; ++i) {
            // A value preset to something unlikely shows up a lookup that returns true without
            // storing a result.
            std::uint32_t v = 0xdead;
            EXPECT_TRUE(enums[e]->valueByName(enums[e]->entries[i].name, v));
            EXPECT_EQ(v, enums[e]->entries[i].value);
        }
    }
}

TEST(MacroOpEnumerations, NamesAndValues)
{
    std::uint32_t v = 0;
    EXPECT_TRUE(MacroOpVideoSource.valueByName("Camera12", v));
    EXPECT_EQ(v, 12u);
    EXPECT_TRUE(MacroOpAudioSource.valueByName("Camera12", v));
    EXPECT_EQ(v, 12u);
    // The same name can have different values in different enumerations: ColorBars is 1000 as a
    // video source but 999 as an audio source. A lookup must therefore use the parameter's own
    // enumeration.
    EXPECT_TRUE(MacroOpVideoSource.valueByName("ColorBars", v));
    EXPECT_EQ(v, 1000u);
    EXPECT_TRUE(MacroOpAudioSource.valueByName("ColorBars", v));
    EXPECT_EQ(v, 999u);
    EXPECT_TRUE(MacroOpVideoSource.valueByName("ME1Preview", v));
    EXPECT_EQ(v, 10011u);
    EXPECT_TRUE(MacroOpVideoSource.valueByName("Camera10", v));
    EXPECT_EQ(v, 10u);
    EXPECT_EQ(MacroOpVideoSource.nameByValue(3012), nullptr);
    EXPECT_EQ(MacroOpAudioSource.nameByValue(0), nullptr);
    EXPECT_TRUE(MacroOpBorderBevel.valueByName("None", v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(MacroOpBorderBevel.valueByName("none", v));
    EXPECT_FALSE(MacroOpVideoSource.valueByName("black", v));
    EXPECT_EQ(MacroOpVideoSource.count, 51u);
    EXPECT_EQ(MacroOpAudioSource.count, 28u);
    EXPECT_EQ(MacroOpDVEPattern.count, 35u);
}

TEST(MacroOpRecords, WrapsAndRefuses)
{
    // Little-endian: length 8, op id 2, a one-byte parameter at 4, a filler byte at 5, and a
    // 16-bit source at 6, where 0xE8, 3 is 1000. The filler is not zero, so reading parameter 0 as
    // 16 bits would give something other than 1.
    const std::vector<std::uint8_t> program = {8, 0, 2, 0, 1, 0x77, 0xE8, 3};
    WrapperPtr w = wrapBytes(program);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->opId(), 2);
    EXPECT_EQ(w->byteLength(), 8);
    EXPECT_EQ(text(*w, 0), "1");
    EXPECT_EQ(text(*w, 1), "ColorBars");
    // Preset so that the check below proves a failed read empties the string.
    std::string out = "x";
    EXPECT_FALSE(w->parameterToString(2, out));
    EXPECT_EQ(out, "");

    std::vector<std::uint8_t> longer = program;
    // All 12 bytes are there, but this op has a fixed length of 8, so a longer claim is refused
    // too, not only a shorter one.
    longer[0] = 12;
    longer.resize(12);
    EXPECT_FALSE(wrapBytes(longer));
    EXPECT_FALSE(wrapBytes(program, 6));
    std::vector<std::uint8_t> unassigned = program;
    unassigned[2] = 101;
    EXPECT_FALSE(wrapBytes(unassigned));
    // Op 6 has no parameters, so its record is the four header bytes and nothing else.
    EXPECT_TRUE(wrapBytes({4, 0, 6, 0}));
    EXPECT_FALSE(wrapBytes({8, 0, 6, 0, 0, 0, 0, 0}));
}

// Records whose count fields lie outside their length, or imply a length
// other than their own, are refused before anything past them is read.
TEST(MacroOpRecords, RefusesVariableRecordsWithoutReadingPastThem)
{
    struct Case { std::vector<std::uint8_t> bytes; bool ok; };
    // For op 15 the count is at 8 and the 16-bit elements start at 10, so a count of 1 gives 12
    // bytes while 9 would need 28. For op 35 the storage length is at 6 and the text starts at 8.
    // Op 10 has two storage lengths, at 6 and 8, with the texts from 10 on, so 1 + 1 gives 12.
    const Case cases[] = {
        {{4, 0, 15, 0}, false},                       // camera op shorter than its count field
        {{8, 0, 15, 0, 0, 0, 0, 0}, false},
        {{12, 0, 15, 0, 1, 2, 3, 0, 1, 0, 5, 0}, true}, // one 16-bit element
        {{12, 0, 15, 0, 1, 2, 3, 0, 9, 0, 5, 0}, false},
        {{4, 0, 35, 0}, false},                       // label shorter than its length field
        {{8, 0, 35, 0, 0, 0, 0, 0}, true},            // storage length 0
        {{8, 0, 35, 0, 0, 0, 0xff, 0xff}, false},
        {{8, 0, 10, 0, 0, 0, 0, 0}, false},           // start record without its lengths
        {{12, 0, 10, 0, 0, 0, 1, 0, 1, 0, 0, 0}, true},
        {{2, 0}, false},
        {{0, 0, 2, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(wrapBytes(c.bytes)), c.ok) << int(c.bytes[0]) << "/" << (c.bytes.size() > 2 ? int(c.bytes[2]) : -1);
    // Fewer than four bytes available: the header itself is not read.
    EXPECT_FALSE(wrapBytes({8, 0, 2, 0}, 3));
}

TEST(MacroOpRecords, MakesRecordsOfTheRightLength)
{
    WrapperPtr video = make(12);
    ASSERT_TRUE(video);
    EXPECT_EQ(bytesOf(*video)[0], 8);
    EXPECT_EQ(bytesOf(*video)[2], 12);
    EXPECT_TRUE(video->parameterFromString(0, "1080i50"));
    EXPECT_EQ(bytesOf(*video)[4], 6);
    EXPECT_EQ(bytesOf(*video)[5], 0);

    // A length of -1 means that make must refuse.
    struct Len { std::uint16_t id; std::vector<std::uint16_t> lengths; int length; };
    // Op 35 with 6 bytes needs 8 + 6 = 14, rounded up to 16; op 10 needs 10 + 6 + 3 = 19, rounded
    // up to 20. Op 18 is not rounded: 14 for one element, 18 for three. The length field has 16
    // bits, so op 17 with 8190 elements, 16 + 8190 * 8 = 65536, is one byte too long. The last
    // rows are a missing length, a length for an op that takes none, and ids without an op.
    const Len lens[] = {
        {15, {3}, 16}, {15, {1}, 12}, {18, {3}, 18}, {18, {1}, 14}, {13, {0}, 12}, {14, {3}, 16},
        {16, {2}, 20}, {17, {2}, 32}, {35, {6}, 16}, {36, {1}, 12}, {10, {6, 3}, 20}, {6, {}, 4},
        {35, {65535}, -1}, {17, {8190}, -1}, {10, {40000, 30000}, -1},
        {15, {}, -1}, {12, {3}, -1}, {101, {}, -1}, {237, {}, -1},
    };
    for (const Len& l : lens) {
        WrapperPtr w = make(l.id, l.lengths);
        if (l.length < 0) {
            EXPECT_FALSE(w) << l.id;
            continue;
        }
        ASSERT_TRUE(w) << l.id;
        EXPECT_EQ(w->byteLength(), l.length) << l.id;
        // Everything made wraps again.
        EXPECT_TRUE(wrapBytes(bytesOf(*w))) << l.id;
    }
}

TEST(MacroOpText, ArraysFixedPointMasksAndTexts)
{
    WrapperPtr cam = make(15, {3});
    ASSERT_TRUE(cam);
    // Spaces after commas are optional on input, and reading always writes them.
    EXPECT_TRUE(cam->parameterFromString(4, "1, -2,3"));
    EXPECT_EQ(text(*cam, 4), "1, -2, 3");
    // The element count is fixed when the record is made. A list of another size is refused and
    // leaves the old elements in place.
    EXPECT_FALSE(cam->parameterFromString(4, "1,2"));
    EXPECT_EQ(text(*cam, 4), "1, -2, 3");
    EXPECT_FALSE(cam->parameterFromString(4, "1,,2"));

    WrapperPtr empty = make(16, {0});
    EXPECT_EQ(text(*empty, 4), "");
    EXPECT_TRUE(empty->parameterFromString(4, ""));

    // One 8-bit element at offset 10, followed by a padding byte; 0xff must read as signed.
    WrapperPtr bytes = wrapBytes({12, 0, 14, 0, 0, 0, 0, 0, 1, 0, 0xff, 0});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(text(*bytes, 4), "-1");

    WrapperPtr fixed = make(18, {2});
    EXPECT_TRUE(fixed->parameterFromString(4, "0.5, -1.25"));
    EXPECT_EQ(text(*fixed, 4), "0.5, -1.25");

    WrapperPtr hue = make(28); // ColorGeneratorHue, fixed 16.16 at 8
    struct Fx { std::int32_t stored; const char* text; };
    // The text is stored / 65536 with six significant digits, so -98304 gives -1.5. Small values
    // use a three-digit exponent, as in e-005.
    for (const Fx& f : {Fx{65536, "1"}, Fx{-98304, "-1.5"}, Fx{1, "1.52588e-005"}, Fx{32768, "0.5"},
                        Fx{-802816, "-12.25"}, Fx{0, "0"}}) {
        // Writing the field directly tests reading on its own, without relying on
        // parameterFromString.
        std::uint8_t* r = const_cast<std::uint8_t*>(hue->record());
        std::memcpy(r + 8, &f.stored, 4);
        EXPECT_EQ(text(*hue, 1), f.text);
    }
    struct In { const char* text; std::int32_t stored; };
    // Values are scaled by 65536 and rounded to nearest: 0.333333 gives 21845.3 and stores 21845,
    // and -0.00001 gives -0.66 and stores -1. Exponents of two or three digits both parse, leading
    // spaces are skipped, and text after the number is ignored. The last entry leaves -9 in the
    // field for the refusals below.
    for (const In& i : {In{"0.333333", 21845}, In{"0.5", 32768}, In{"-0.00001", -1},
                        In{"1.52588e-005", 1}, In{"1.52588e-05", 1}, In{" 2abc", 131072},
                        In{"-9", -589824}}) {
        EXPECT_TRUE(hue->parameterFromString(1, i.text)) << i.text;
        EXPECT_EQ(field32(*hue, 8), i.stored) << i.text;
    }
    // Refused: no number, or beyond 32 bits after scaling; the field keeps its value.
    for (const char* bad : {"", "abc", "40000", "-40000", "1e300", "nan", "inf", "0x10k"}) {
        const bool ok = hue->parameterFromString(1, bad);
        if (std::string(bad) == "0x10k") {
            EXPECT_TRUE(ok); // reads the leading 0
            EXPECT_EQ(field32(*hue, 8), 0);
            EXPECT_TRUE(hue->parameterFromString(1, "-9"));
            continue;
        }
        EXPECT_FALSE(ok) << bad;
        EXPECT_EQ(field32(*hue, 8), -589824) << bad;
    }
    EXPECT_TRUE(hue->parameterFromString(1, "1234.5678"));
    const std::int32_t before = field32(*hue, 8);
    EXPECT_EQ(text(*hue, 1), "1234.57");
    EXPECT_TRUE(hue->parameterFromString(1, "1234.57"));
    // Six digits lose precision, so saving and restoring can shift a value. 1234.5678 stores
    // 80908635, but its text 1234.57 scales to 80908779.52 and stores 80908780, which is 145 more.
    EXPECT_EQ(field32(*hue, 8) - before, 145);

    WrapperPtr source = make(findMacroOpByName("TransitionSource")->id);
    EXPECT_TRUE(source->parameterFromString(1, "Key1, Background"));
    // Background is bit 0 and Key1 to Key4 are bits 1 to 4, so Background and Key1 make 3. Names
    // are accepted in any order but read back in bit order.
    EXPECT_EQ(source->record()[6], 3);
    EXPECT_EQ(text(*source, 1), "Background, Key1");
    // A space inside a name is ignored, so this sets Key2: 1 + 4 = 5.
    EXPECT_TRUE(source->parameterFromString(1, "Background, Key 2"));
    EXPECT_EQ(source->record()[6], 5);
    // Unlike the numbers and arrays above, a refused mask does change the field: the bits of the
    // known names are stored, here 2 for Key1.
    EXPECT_FALSE(source->parameterFromString(1, "Key1,Key5"));
    EXPECT_EQ(source->record()[6], 2);
    std::uint8_t* r = const_cast<std::uint8_t*>(source->record());
    r[6] = 0x13;
    EXPECT_EQ(text(*source, 1), "Background, Key1, Key4");
    // A bit without a name is left out of the text, and the read still succeeds.
    r[6] = 0x20;
    EXPECT_EQ(text(*source, 1), "");

    // Six bytes of storage hold five characters and the NUL, so Intros does not fit and the
    // earlier text stays.
    WrapperPtr label = make(35, {6});
    EXPECT_TRUE(label->parameterFromString(1, "Intro"));
    EXPECT_FALSE(label->parameterFromString(1, "Intros"));
    EXPECT_EQ(text(*label, 1), "Intro");

    // The second text lies behind the first one's storage. Both are read at the end to show that
    // setting one leaves the other intact.
    WrapperPtr start = make(10, {6, 5});
    EXPECT_TRUE(start->parameterFromString(1, "Intro"));
    EXPECT_TRUE(start->parameterFromString(2, "Note"));
    EXPECT_FALSE(start->parameterFromString(2, "Notes"));
    EXPECT_EQ(text(*start, 1), "Intro");
    EXPECT_EQ(text(*start, 2), "Note");
}

TEST(MacroOpText, ScalarRules)
{
    WrapperPtr sleep = make(7);
    // A negative number wraps to its unsigned 32-bit value, whereas a number beyond 32 bits is
    // refused and changes nothing.
    EXPECT_TRUE(sleep->parameterFromString(0, "-1"));
    EXPECT_EQ(text(*sleep, 0), "4294967295");
    EXPECT_FALSE(sleep->parameterFromString(0, "4294967296"));
    EXPECT_EQ(text(*sleep, 0), "4294967295");

    WrapperPtr run = make(8);
    EXPECT_TRUE(run->parameterFromString(0, "300"));
    EXPECT_EQ(text(*run, 0), "300");
    WrapperPtr layout = make(33);
    // This field has only eight bits and keeps the low byte: 300 - 256 = 44. The range check
    // applies to 32 bits, not to the field's width, so 99999999999 below is refused but 300 is
    // not.
    EXPECT_TRUE(layout->parameterFromString(0, "300"));
    EXPECT_EQ(text(*layout, 0), "44");
    EXPECT_TRUE(layout->parameterFromString(0, "12abc"));
    EXPECT_EQ(text(*layout, 0), "12");
    EXPECT_FALSE(layout->parameterFromString(0, "abc"));
    EXPECT_FALSE(layout->parameterFromString(0, "99999999999"));

    WrapperPtr loop = make(1);
    // The lower-case word is accepted but stores false, so files must spell it True. Reading is
    // looser: a stored 7 still counts as True.
    EXPECT_TRUE(loop->parameterFromString(0, "true"));
    EXPECT_EQ(text(*loop, 0), "False");
    const_cast<std::uint8_t*>(loop->record())[4] = 7;
    EXPECT_EQ(text(*loop, 0), "True");

    WrapperPtr port = make(27);
    EXPECT_TRUE(port->parameterFromString(0, "Camera3"));
    EXPECT_TRUE(port->parameterFromString(1, "HDMI"));
    EXPECT_EQ(text(*port, 0), "Camera3");
    EXPECT_FALSE(port->parameterFromString(0, "camera3"));
    EXPECT_EQ(text(*port, 0), "Camera3");

    WrapperPtr art = make(findMacroOpByName("SuperSourceArtCutInput")->id);
    EXPECT_TRUE(art->parameterFromString(0, "MediaPlayer2Key"));
    EXPECT_EQ(art->record()[4] | art->record()[5] << 8, 3021);
    // 3021 is 0x0BCD, so replacing the low byte with 0xC4 gives 0x0BC4. No video source has that
    // value, so the read fails instead of returning a number.
    const_cast<std::uint8_t*>(art->record())[4] = 0xC4; // 3012
    std::string out = "x";
    EXPECT_FALSE(art->parameterToString(0, out));
    EXPECT_EQ(out, "");

    WrapperPtr balance = make(findMacroOpByName("AudioMixerInputBalance")->id);
    ASSERT_TRUE(balance);
    EXPECT_TRUE(balance->parameterFromString(1, "-0.25"));
    EXPECT_EQ(field32(*balance, 8), -16384);

    WrapperPtr stop = make(19);
    EXPECT_FALSE(stop->parameterToString(0, out));
    EXPECT_FALSE(stop->parameterFromString(0, "1"));
}

TEST(MacroOpText, PerOpVectors)
{
    // Each row sets one parameter from text and checks the raw field, pinning its offset and width
    // as well as its value. A round trip alone would not notice a field in the wrong place.
    struct V { const char* op; unsigned param; const char* text; unsigned offset; unsigned width; std::uint32_t stored; };
    const V vectors[] = {
        {"TransitionWipePattern", 1, "CircleIris", 6, 2, 7},
        {"TransitionDVEPattern", 1, "PushLeft", 5, 1, 27},
        {"ProgramInput", 1, "ME1Preview", 6, 2, 10011},
        {"KeyMaskTop", 2, "-9", 8, 4, std::uint32_t(-589824)},
        {"DVEKeyBorderOpacity", 2, "256", 6, 1, 0},
        {"FlyKeyFrameXSize", 2, "300", 6, 1, 44},
        {"SuperSourceArtCutInput", 0, "MediaPlayer2Key", 4, 2, 3021},
        {"AudioMixerInputBalance", 1, "-0.25", 8, 4, std::uint32_t(-16384)},
        {"MacroSleep", 0, "-1", 4, 4, 4294967295u},
    };
    for (const V& v : vectors) {
        const MacroOpDescriptor* d = findMacroOpByName(v.op);
        ASSERT_TRUE(d) << v.op;
        WrapperPtr w = make(d->id);
        ASSERT_TRUE(w) << v.op;
        EXPECT_TRUE(w->parameterFromString(v.param, v.text)) << v.op;
        // Starts at zero because one- and two-byte fields fill only part of it. The comparison
        // relies on a little-endian machine, where those bytes land at the low end.
        std::uint32_t stored = 0;
        std::memcpy(&stored, w->record() + v.offset, v.width);
        EXPECT_EQ(stored, v.stored) << v.op;
    }
}

// A sample text for every parameter type, chosen so that it reads back
// unchanged (fixed-point values below 10).
std::string sampleText(const MacroOpParamDescriptor& p)
{
    // The numbers need their field's full unsigned width (200, 40000 and 4000000000 would turn
    // negative if read as signed), and -9000000000 does not fit 32 bits. Lists have three elements
    // and the text needs six bytes, matching the lengths the round trip asks for.
    switch (p.type) {
    case MacroFieldType::UInt8: return "200";
    case MacroFieldType::UInt16: return "40000";
    case MacroFieldType::UInt32: return "4000000000";
    case MacroFieldType::Bool8: return "True";
    case MacroFieldType::Fixed16: return "-2.125";
    case MacroFieldType::Enum8:
    case MacroFieldType::Enum16: return p.enumeration->entries[p.enumeration->count - 1].name;
    case MacroFieldType::Mask16: return "Background, Key2, Key4";
    case MacroFieldType::ArrayFixed511: return "0.5, -3.25, 7";
    case MacroFieldType::ArrayInt64: return "1, -9000000000, 3";
    case MacroFieldType::Text: return "Intro";
    default: return "1, -2, 3";
    }
}

TEST(MacroOpRoundTrip, EveryOpMakesSetsWrapsAndReadsBack)
{
    for (unsigned id = 1; id < kMacroOpTableSize; ++id) {
        const MacroOpDescriptor* d = findMacroOpById(std::uint16_t(id));
        if (!d)
            continue;
        // Only variable parameters get an entry, in parameter order: 6 bytes for a text, 3
        // elements for an array. An entry too many or too few would make the codec refuse the
        // record.
        std::vector<std::uint16_t> lengths;
        for (unsigned i = 0; i < d->paramCount; ++i)
            if (d->params[i].isVariable)
                lengths.push_back(d->params[i].isString ? 6 : 3);
        WrapperPtr made = make(std::uint16_t(id), lengths);
        ASSERT_TRUE(made) << d->name;
        for (unsigned i = 0; i < d->paramCount; ++i)
            EXPECT_TRUE(made->parameterFromString(i, sampleText(d->params[i]))) << d->name << " " << i;
        // Wrapping expects switcher byte order, so the record is converted before it is copied,
        // and the copy is converted back before its id and parameters are read.
        made->toSwitcherByteOrder();
        WrapperPtr again = wrapBytes(bytesOf(*made));
        ASSERT_TRUE(again) << d->name;
        again->toHostByteOrder();
        EXPECT_EQ(again->opId(), id);
        for (unsigned i = 0; i < d->paramCount; ++i)
            EXPECT_EQ(text(*again, i), sampleText(d->params[i])) << d->name << " " << d->params[i].name;
        EXPECT_EQ(bytesOf(*again), bytesOf(*made)) << d->name;
    }
}

} // namespace

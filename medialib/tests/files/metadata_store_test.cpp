// The clip metadata store: defaults, typed texts, file and sequence naming,
// timecodes, dates, and its XMP in a recorded file as other tools see it.
#include <gtest/gtest.h>

#include <ctime>

#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;

// Each getter of an unset property falls back to its own default instead of failing, so callers of
// a fresh store never need to test for a missing entry. The fallbacks are not uniform: descriptive
// text reads "None", the field order's raw text stays empty while its display name says it is
// unknown, and the numbers are 8 digits and a scale of 0.
TEST(MetaDataStore, NewStoreDefaultsAndEmptyValues)
{
    auto s = MetaDataStore::create();
    EXPECT_EQ(s->clipName(), u"");
    EXPECT_EQ(s->sequenceDigits(), 8);
    EXPECT_EQ(s->startTimeCodeText(), u"00:00:00:00");
    EXPECT_EQ(s->description(), u"None");
    EXPECT_EQ(s->fieldOrderName(), u"Unknown field order");
    EXPECT_EQ(s->fieldOrderText(), u"");
    // A scale of 0 stands for no known frame rate, so code that divides by it has to test it
    // first.
    EXPECT_EQ(s->frameDurationScale(), 0u);
    EXPECT_FALSE(s->hasCodec());
    EXPECT_EQ(s->containerExtension(), u"bit");
    s->set(MetaKeys::sequenceDigits, u"");
    EXPECT_EQ(s->sequenceDigits(), 8) << "an empty value reads as absent";
}

// Writing gives just "1" or "0", while reading is more lenient: a text counts as set when its
// number is exactly 1 or when it is the word "true". So "001" and "+1" are set, and "2" and "yes"
// are not.
TEST(MetaDataStore, FlagsAreStoredAsDigitsAndOldTextStillReads)
{
    auto s = MetaDataStore::create();
    s->setDropFrame(true);
    EXPECT_EQ(s->value(MetaKeys::isDropFrame), u"1");
    s->setDropFrame(false);
    EXPECT_EQ(s->value(MetaKeys::isDropFrame), u"0");
    struct {
        const char16_t* text;
        bool value;
    } cases[] = {{u"1", true}, {u"0", false}, {u"001", true}, {u"+1", true},
                 {u"true", true}, {u"false", false}, {u"yes", false}, {u"2", false}};
    for (const auto& c : cases) {
        s->set(MetaKeys::isDropFrame, c.text);
        // The char16_t text is narrowed one unit at a time for the failure message, which works
        // because the case texts are plain ASCII.
        EXPECT_EQ(s->isDropFrame(), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
    MediaFormat f;
    f.audio.codec = audioPcm16;
    f.audio.bigEndian = true;
    s->writeMediaFormat(f);
    EXPECT_EQ(s->value(u"MediaLib:audioBigEndian"), u"1");
    s->set(u"MediaLib:audioBigEndian", u"true"); // written by an earlier version
    // A new format takes the reading, so a true flag cannot be left over from f.
    MediaFormat back;
    s->readMediaFormat(back);
    EXPECT_TRUE(back.audio.bigEndian);
}

// For a picture sequence the path is taken apart from the end: the digits 000123 give start 123
// and width 6, the text before them is the prefix, the enclosing folder is the clip name and its
// parent the clip path.
TEST(MetaDataStore, FilePathsAndSequencePatterns)
{
    auto s = MetaDataStore::create();
    ASSERT_EQ(s->setFilePath(u"/rec/Take/Take_000123.dpx"), Errors::Success);
    EXPECT_EQ(s->videoContainer(), uint32_t(containerDpx));
    EXPECT_EQ(s->clipPath(), u"/rec");
    EXPECT_EQ(s->clipName(), u"Take");
    EXPECT_EQ(s->sequencePrefix(), u"Take_");
    EXPECT_EQ(s->sequenceStart(), 123);
    EXPECT_EQ(s->sequenceDigits(), 6);
    // The argument is an index counted from the sequence start, not a file number: 123 + 2 = 125,
    // padded to the stored six digits.
    EXPECT_EQ(s->sequenceFileName(2), u"/rec/Take/Take_000125.dpx");
    // Without an enclosing folder there is nothing to take the clip name from, so a bare sequence
    // file name is refused.
    EXPECT_EQ(MetaDataStore::create()->setFilePath(u"Take_000123.dpx"), Errors::BadSequencePath);

    auto m = MetaDataStore::create();
    // The extension is matched without regard to case.
    EXPECT_EQ(m->setFilePath(u"/rec/Clip.MOV"), Errors::Success);
    EXPECT_EQ(m->videoContainer(), uint32_t(containerMov));
    EXPECT_EQ(m->setFilePath(u"/rec/Clip.aiff"), Errors::Unsupported);

    auto p = MetaDataStore::create();
    p->setClipPath(u"/rec/100%");
    p->setClipName(u"Take");
    p->setInt64Text(MetaKeys::videoContainer, containerDpx);
    p->setSequencePrefix(u"50%_");
    std::u16string name, path;
    p->sequenceFileNamePatterns(name, path);
    // The patterns are printf formats, so a percent sign from a folder or prefix must be doubled
    // or it would start a conversion. No digit count was set, so the default of 8 gives %08llu,
    // which takes an unsigned long long.
    EXPECT_EQ(name, u"50%%_%08llu.dpx");
    EXPECT_EQ(path, u"/rec/100%%/Take/50%%_%08llu.dpx");
    EXPECT_EQ(p->sequenceFileName(0), u"/rec/100%/Take/50%_00000000.dpx");
}

TEST(MetaDataStore, FormatRoundTripStoresTheTimeFormat)
{
    MediaFormat f;
    f.frameDuration = 1000;
    // The rate is scale over duration, 25000 / 1000 = 25 frames per second, and the time format's
    // name is derived from it.
    f.frameDurationScale = 25000;
    f.image.codec = imageV210;
    f.image.width = 1920;
    f.image.height = 1080;
    f.image.fieldOrder = 4;
    auto s = MetaDataStore::create();
    s->writeMediaFormat(f);
    EXPECT_EQ(s->timeFormat(), u"25Timecode");
    MediaFormat back;
    s->readMediaFormat(back);
    EXPECT_EQ(back.image.fieldOrder, 1u) << "field order 4 comes back as progressive";
    EXPECT_EQ(s->frameDurationText(), u"1000");
    EXPECT_EQ(s->imageWidthText(), u"1920");
}

TEST(MetaDataStore, StartTimecodeTakesTheClipsOwnRate)
{
    auto s = MetaDataStore::create();
    MediaFormat f;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    f.image.codec = imageV210;
    s->writeMediaFormat(f);
    const QMX::Util::CTimeCode given(QMX::Util::kRate29_97Drop, std::string("01:00:00;00"));
    s->setStartTimeCode(given);
    EXPECT_EQ(s->timeFormat(), u"25Timecode");
    EXPECT_TRUE(s->isDropFrame()) << "the flag follows the given timecode's rate";
    // The expected text comes from the same kind of conversion through CTimeCode, so the test pins
    // that the store converts, without fixing the digits here.
    const QMX::Util::CTimeCode expected(QMX::Util::kRate25, given, true, false);
    EXPECT_EQ(s->startTimeCodeText(), u16(expected.toString()));
    const size_t before = s->properties().size();
    s->setStartTimeCode(QMX::Util::CTimeCode());
    EXPECT_EQ(s->properties().size(), before) << "a timecode without a rate changes nothing";
}

TEST(MetaDataStore, ModifyDateNeedsANumericOffset)
{
    auto s = MetaDataStore::create();
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 114 and 4 mean May 2014. timegm reads
    // the fields as UTC, which keeps the result independent of the machine's time zone.
    t.tm_year = 114;
    t.tm_mon = 4;
    t.tm_mday = 12;
    t.tm_hour = 10;
    t.tm_min = 20;
    t.tm_sec = 30;
    const int64_t expected = int64_t(timegm(&t));
    struct {
        const char16_t* text;
        // Both offsets expect the same seconds: the offset must be present, but the clock time is
        // taken as it stands. "Z", an empty text and a year too large for a 32-bit int all give 0.
        int64_t seconds;
    } cases[] = {{u"2014-05-12T10:20:30+02:00", expected},
                 {u"2014-05-12T10:20:30-07:30", expected},
                 {u"2014-05-12T10:20:30Z", 0},
                 {u"", 0},
                 {u"99999999999-05-12T10:20:30+02:00", 0}};
    for (const auto& c : cases) {
        s->set(MetaKeys::modifyDate, c.text);
        EXPECT_EQ(s->modifyDate(), c.seconds);
    }
}

TEST(MetaDataStore, ResourceIdsDiffer)
{
    auto a = MetaDataStore::create(), b = MetaDataStore::create();
    a->assignResourceId();
    b->assignResourceId();
    EXPECT_NE(a->resourceId(), b->resourceId());
    // back() needs a non-empty text, so the ids must have been assigned before this.
    EXPECT_EQ(a->resourceId().back(), u'D');
}

// The store's XMP in an AVI as exiftool reads it, and loaded back into a
// store; a drop-frame start keeps its ';'.
TEST(MetaDataStore, XmpInARecordedAviReadsBack)
{
    // The formats have to be registered before FileWriter::create can find a writer for the
    // container.
    registerFileFormats();
    struct Case {
        int64_t duration, scale;
        int rate;
        const char* start;
        const char16_t* format;
    } cases[] = {{1000, 25000, QMX::Util::kRate25, "10:11:12:13", u"25Timecode"},
                 {1001, 30000, QMX::Util::kRate29_97Drop, "23:59:59;58", u"2997DropTimecode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        TempDir dir;
        MediaFormat f = aviFormat(image2vuy, 64, 8, c.duration, c.scale);
        auto stream = clipStream(dir.wpath(), u"Clip", f);
        auto meta = stream->metadata();
        meta->setStartTimeCode(QMX::Util::CTimeCode(c.rate, std::string(c.start)));
        meta->setTapeName(u"REEL7");
        meta->set(MetaKeys::modifyDate, u"2014-05-12T10:20:30+02:00");
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
        ASSERT_EQ(writer->setStream(stream), 0);
        MediaData frame = videoFrame(f, 0, 1);
        ASSERT_EQ(writer->write(frame), 0);
        ASSERT_EQ(writer->close(), 0);
        const std::string path = u8(writer->clipFileName());

        // The new store is given nothing but the path, so the values checked below can only come
        // from the file.
        auto back = MetaDataStore::create();
        ASSERT_EQ(back->setFilePath(u16(path)), Errors::Success);
        back->loadXmpFromFile();
        EXPECT_EQ(back->tapeName(), u"REEL7");
        EXPECT_EQ(u8(back->startTimeCodeText()), c.start);
        EXPECT_EQ(back->timeFormat(), c.format);
        EXPECT_EQ(back->startTimeCode().toString(), c.start);
        EXPECT_EQ(back->modifyDateText(), u"2014-05-12T10:20:30+02:00");
        EXPECT_FALSE(back->has(u"MediaLib:clipFrameCount")) << "library properties never come from files";

        if (!haveTool("exiftool")) {
            std::printf("exiftool is not installed: the check with another reader is skipped\n");
            // Moving on to the next case, where GTEST_SKIP would leave the whole test, keeps the
            // store's own checks running for the drop-frame case.
            continue;
        }
        // Three -s options make exiftool print bare values without tag names.
        const std::string out =
            run("exiftool -s -s -s -XMP-xmpDM:TapeName -XMP-xmpDM:StartTimecodeTimeValue -XMP-xmp:ModifyDate '" +
                path + "'");
        EXPECT_NE(out.find("REEL7"), std::string::npos) << out;
        EXPECT_NE(out.find(c.start), std::string::npos) << out;
        // exiftool prints dates with colons, so this text differs from the one that was set.
        EXPECT_NE(out.find("2014:05:12 10:20:30+02:00"), std::string::npos) << out;
    }
}

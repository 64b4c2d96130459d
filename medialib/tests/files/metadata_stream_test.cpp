// The clip metadata: the format round trip, file and sequence names, the
// start timecode.
#include <gtest/gtest.h>

#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;

// Writes a full format into a store and reads it into an empty one. The row size is the exception
// to the round trip: it is stored as a property but not read back.
TEST(MetaData, FormatRoundTrip)
{
    MediaFormat f;
    f.container = containerAvi;
    f.frameDuration = 1001;
    f.frameDurationScale = 60000;
    f.image.codec = imageV210;
    f.image.width = 1920;
    f.image.height = 1080;
    f.image.fieldOrder = 2;
    f.image.fourCC = 0x76323130;
    f.image.orientation = 1;
    f.audio.codec = audioPcm24;
    f.audio.channelCount = 8;
    f.audio.sampleRate = 48000;
    auto store = MetaDataStore::create();
    store->writeMediaFormat(f);
    // The row size was not set in f but follows from codec and width: v210 packs 48 pixels into
    // 128 bytes, so 1920 / 48 * 128 = 5120.
    EXPECT_EQ(store->value(u"MediaLib:imageRowSize"), u"5120");
    EXPECT_EQ(store->value(u"xmpDM:videoFieldOrder"), u"Upper");
    MediaFormat back;
    store->readMediaFormat(back);
    EXPECT_EQ(back.container, f.container);
    EXPECT_EQ(back.frameDuration, 1001);
    EXPECT_EQ(back.frameDurationScale, 60000);
    EXPECT_EQ(back.image.codec, f.image.codec);
    EXPECT_EQ(back.image.rowBytes, 0u);
    EXPECT_EQ(back.image.fieldOrder, 2u);
    EXPECT_EQ(back.image.orientation, 1);
    EXPECT_EQ(back.audio.channelCount, 8u);
    EXPECT_TRUE(store->hasCodec());
    MediaFormat kept;
    kept.frameDuration = 7;
    MetaDataStore::create()->readMediaFormat(kept);
    EXPECT_EQ(kept.frameDuration, 7) << "missing properties leave the field";
}

// A single-file container gives path, name and extension, while a picture sequence gives the
// folder that holds its files, without an extension. A container number the store does not know,
// here 77, counts as a single file with the extension "bit".
TEST(MetaData, FileAndSequenceNames)
{
    struct {
        int container;
        const char16_t* expected;
        bool sequence;
    } cases[] = {{containerAvi, u"/rec/Take.avi", false}, {containerMov, u"/rec/Take.mov", false},
                 {containerTga, u"/rec/Take", true},      {containerDpx, u"/rec/Take", true},
                 {containerAiff, u"/rec/Take.aif", false}, {77, u"/rec/Take.bit", false}};
    for (const auto& c : cases) {
        auto store = MetaDataStore::create();
        store->setClipPath(u"/rec");
        store->setClipName(u"Take");
        store->setInt64Text(MetaKeys::videoContainer, c.container);
        EXPECT_EQ(store->clipFileName(), c.expected) << c.container;
        EXPECT_EQ(store->isImageSequence(), c.sequence);
    }
    auto store = MetaDataStore::create();
    EXPECT_EQ(store->clipFileName(), u"") << "no path, no name";
    store->setClipPath(u"/rec");
    store->setClipName(u"100%");
    store->setInt64Text(MetaKeys::videoContainer, containerTga);
    store->setSequencePrefix(u"A%s_");
    store->setInt64Text(MetaKeys::sequenceDigits, 5);
    store->setSequenceStart(90000);
    // The index is added to the start, 90000 + 2, and the prefix's "%s" must come out unchanged
    // although the name passes through a pattern.
    EXPECT_EQ(store->sequenceFileName(2), u"/rec/100%/A%s_90002.tga") << "percent signs are plain text";
    // The pattern object takes the file number itself: 7 gives 00007, and the start of 90000 is
    // not added.
    EXPECT_EQ(store->sequenceFileNamePattern().name(7), u"A%s_00007.tga");
}

TEST(MetaData, StartTimecode)
{
    auto store = MetaDataStore::create();
    EXPECT_EQ(store->startTimeCodeText(), u"00:00:00:00");
    // No format was written to this store, so the timecode's own rate supplies the time format and
    // the text is kept unconverted, with its ';'.
    store->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate29_97Drop, std::string("01:00:00;00")));
    EXPECT_TRUE(store->isDropFrame());
    EXPECT_EQ(store->timeFormat(), u"2997DropTimecode");
    EXPECT_EQ(store->startTimeCodeText(), u"01:00:00;00");
    // The timecode rebuilt from the stored properties must carry both the drop-frame rate and the
    // time.
    QMX::Util::CTimeCode tc = store->timeCodeFormat();
    EXPECT_EQ(tc.rate, QMX::Util::kRate29_97Drop);
    EXPECT_EQ(tc.hours, 1);
    EXPECT_EQ(store->tapeName(), u"None");
}

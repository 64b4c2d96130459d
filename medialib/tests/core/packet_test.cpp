/*
 * Checks the packet records and the typed message cast by calling them directly, with no threads
 * or graph around them. A packet keeps its streams under integer ids and hands its own flags to
 * those it adds; the first two tests follow such records through lookup, status, buffers, timing
 * and cloning. The message test then shows that a cast goes by the real class, not by the id a
 * message carries.
 */
#include <gtest/gtest.h>

#include "medialib/MediaPacket.h"
#include "medialib/Messages.h"

using namespace MediaLib;

TEST(MediaPacket, StreamsAndFlags)
{
    auto p = MediaPacket::create(3, 9, flagVideo | flagNotKeyPicture, FrameTiming());
    // Asking for an unknown id inserts a record under that key, but its own streamId stays -1
    // until addStream fills it in.
    MediaData& created = p->stream(7);
    EXPECT_EQ(created.streamId, -1) << "a default record";
    EXPECT_TRUE(p->hasStream(7));
    MediaData& added = p->addStream(7, MediaTime(10, 25));
    EXPECT_EQ(added.streamId, 7);
    EXPECT_EQ(added.flags, uint32_t(flagVideo | flagNotKeyPicture));
    EXPECT_EQ(added.startTime.value, 10);
    p->addStream(2, MediaTime());
    EXPECT_EQ(&p->stream(-1), &p->stream(2)) << "-1 is the lowest id";

    // 18 is 16 + 2 and 10 is 8 + 2: either extra bit takes sync away from a video record, while 6,
    // which is 4 + 2, keeps it.
    struct {
        uint32_t flags;
        bool audio, video, sync, headRoom;
    } flags[] = {{2, false, true, true, false},  {18, false, true, false, false}, {10, false, true, false, false},
                 {3, true, true, true, false},   {6, false, true, true, true},    {1, true, false, false, false}};
    for (const auto& f : flags) {
        MediaData d;
        d.flags = f.flags;
        EXPECT_EQ(d.isAudio(), f.audio) << f.flags;
        EXPECT_EQ(d.isVideo(), f.video) << f.flags;
        EXPECT_EQ(d.isSyncSample(), f.sync) << f.flags;
        EXPECT_EQ(d.hasHeadRoomVideo(), f.headRoom) << f.flags;
    }
}

TEST(MediaData, StatusBuffersAndTiming)
{
    MediaData d;
    EXPECT_EQ(d.buffer(0), nullptr);
    EXPECT_EQ(d.buffer(-1), nullptr);
    d.setBuffer(MallocBuffer::createBuffer(16));
    ASSERT_EQ(d.bufferCount(), 1);
    ASSERT_NE(d.allocator, nullptr);
    EXPECT_EQ(d.allocator->size, 0u) << "an empty sibling";
    EXPECT_EQ(d.allocate(8)->size, 8u);

    MediaData copy = d;
    copy.buffer(0)->data[0] = 42;
    EXPECT_EQ(d.buffer(0)->data[0], 42) << "copies share buffer memory";

    d.setStatus(5, false);
    // An error status drops the buffers the record held.
    EXPECT_EQ(d.bufferCount(), 0);
    d.setStatus(9, false);
    EXPECT_EQ(d.status(), 5u) << "the first error stays";
    d.setStatus(0, false);
    EXPECT_EQ(d.status(), 5u);
    d.setStatus(9, true);
    EXPECT_EQ(d.status(), 9u);

    auto p = MediaPacket::create(0, 0, flagAudio, FrameTiming());
    p->addStream(0, MediaTime()).setStatus(3, false);
    p->addStream(1, MediaTime());
    // Unlike the unforced record call, the packet's setStatus replaces an error already there:
    // stream 0 goes from 3 to 4.
    p->setStatus(4);
    EXPECT_EQ(p->stream(0).status(), 4u);
    EXPECT_EQ(p->stream(1).status(), 4u);

    MediaData t;
    t.startTime = MediaTime(100, 48000);
    t.duration = 1024;
    EXPECT_EQ(t.durationInScale(48000), 1024);
    // 1024 units at 48000 are 1024 * 96000 / 48000 = 2048 units at 96000.
    EXPECT_EQ(t.durationInScale(96000), 2048);
    EXPECT_EQ(t.endTime().value, 1124);
    t.duration = 0;
    EXPECT_EQ(t.durationInScale(48000), 0);
    t.expectedCount = 0;
    EXPECT_FALSE(t.isComplete()) << "no first position";
    t.firstPosition = 4;
    t.position = 6;
    EXPECT_TRUE(t.isComplete());
    // The offset counts from the first position: 6 - 4 = 2.
    EXPECT_EQ(t.positionOffset(), 2u);

    auto clone = MediaPacket::clone(*p);
    EXPECT_EQ(clone->streams().size(), 2u);
    EXPECT_EQ(clone->flags, p->flags);
}

TEST(Messages, TypedAccess)
{
    using namespace Messaging;
    MessagePtr seq = std::make_shared<SequenceNumberMessage>(0u, false);
    EXPECT_NE(messageAs<SequenceNumberMessage>(seq), nullptr);
    EXPECT_EQ(messageAs<ReadyToRecordMessage>(seq), nullptr);
    // A plain message that carries a parameter id is not mistaken for one.
    MessagePtr plain = std::make_shared<Message>(msgSequenceNumber);
    EXPECT_EQ(messageAs<SequenceNumberMessage>(plain), nullptr);
    EXPECT_EQ(StopRecordMessage::messageId, 0x18u);
    EXPECT_EQ(uint32_t(msgInputFormatChanged), 49u);
}

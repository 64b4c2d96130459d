/*
 * Checks a level meter, a channel mixer and a merger to sixteen channels with small hand-built
 * packets. The tests push packets through deliver or call processAudio directly. Results are read
 * from the levels collected by the meter's callback, from the packets that reach a Sink
 * downstream, and from the packet itself, which the mixer and the merger change. Each node under
 * test is ended with shutdownHub.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graph_test_support.h"
#include "medialib/AudioNodes.h"
#include "medialib/TimeLine.h"

using namespace MediaLib;
using namespace MediaLib::Messaging;
using namespace testsupport;

namespace {

// Only format() carries information here; the other members refuse, do nothing or report an empty
// list. That is enough for the meter tests, which vary nothing but the frame duration.
class FakeTimeLine : public TimeLine {
public:
    explicit FakeTimeLine(const MediaFormat& f) : m_format(f) {}
    Errors::Error importEdl(const std::u16string&, bool, uint8_t&) override { return Errors::Refused; }
    Errors::Error loadClipList(const std::u16string&) override { return Errors::Refused; }
    Errors::Error addClip(const ClipPtr&) override { return Errors::Refused; }
    Errors::Error removeClip(const ClipPtr&) override { return Errors::Refused; }
    Errors::Error insertClip(const ClipPtr&, const ClipPtr&) override { return Errors::Refused; }
    Errors::Error setClips(const std::vector<ClipPtr>&) override { return Errors::Success; }
    void startClips() override {}
    Errors::Error exportEdl(const std::u16string&, int) override { return Errors::Refused; }
    void clips(std::vector<ClipPtr>&) const override {}
    unsigned clipCount() const override { return 0; }
    bool isEmpty() const override { return true; }
    void currentClip(ClipPtr&) const override {}
    bool selectClip(const ClipPtr&) override { return false; }
    bool setCurrentIndex(unsigned) override { return false; }
    bool next(bool) override { return false; }
    bool previous(bool) override { return false; }
    bool first() override { return false; }
    bool previousIsSameClip(const ClipPtr&, bool) const override { return false; }
    const MediaFormat& format() const override { return m_format; }
    int64_t duration() const override { return 0; }
    bool clipAt(int64_t, ClipPtr&, int64_t&) const override { return false; }
    bool clipStart(const ClipPtr&, int64_t&) const override { return false; }
    double progressAt(const MediaTime&) const override { return 0; }
    int64_t positionAt(double) const override { return 0; }
    int64_t wrapPosition(int64_t) const override { return 0; }

private:
    MediaFormat m_format;
};

MessagePtr timeLineMessage(int64_t duration, int64_t scale)
{
    MediaFormat f;
    f.frameDuration = duration;
    f.frameDurationScale = scale;
    return std::make_shared<TimeLineMessage>(std::make_shared<FakeTimeLine>(f));
}

// An audio packet with one stream of interleaved samples given as 32-bit values
// and stored at the codec's width (little-endian).
MediaPacketPtr audioPacket(uint32_t codec, uint32_t channels, const std::vector<int32_t>& samples,
                           int32_t streamId = 0, MediaTime start = MediaTime(0, 48000))
{
    auto p = MediaPacket::create(0, 1, flagAudio, FrameTiming());
    MediaData& s = p->addStream(streamId, start);
    s.format.audio.codec = codec;
    s.format.audio.channelCount = channels;
    s.format.audio.sampleRate = 48000;
    // Codecs not named here, audioPcm32 and the compressed ones alike, get four bytes a sample.
    uint32_t width = codec == audioPcm16 ? 2 : codec == audioPcm8 ? 1 : codec == audioPcm24 ? 3 : 4;
    // unitCount counts frames, not samples: 8 values in 2 channels make 4. One test asks for zero
    // channels, which must not reach the division.
    s.unitCount = channels ? uint32_t(samples.size() / channels) : 0;
    auto buffer = MallocBuffer::createBuffer(uint32_t(samples.size() * width));
    // Copies the first bytes of each value, which on a little-endian host are the low ones: a
    // 16-bit -200 keeps its sign, and a 24-bit 0x7FFF00 is stored as 00 FF 7F.
    for (size_t i = 0; i < samples.size(); ++i) std::memcpy(buffer->data + i * width, &samples[i], width);
    s.setBuffer(buffer);
    return p;
}

std::vector<int32_t> constantSamples(size_t frames, uint32_t channels, int32_t value)
{
    return std::vector<int32_t>(frames * channels, value);
}

// The callback captures this, so the log must outlive the meter. The tests declare it before the
// meter, which makes it the later of the two to be destroyed.
struct LevelLog {
    std::mutex m;
    std::vector<VUMeterNode::Levels> reports;
    VUMeterNode::Callback callback()
    {
        return [this](const VUMeterNode::Levels& l, intptr_t context) {
            EXPECT_EQ(context, 42);
            std::lock_guard<std::mutex> lock(m);
            reports.push_back(l);
        };
    }
};

} // namespace

// At the default interval of 100/3000 s and 48000 Hz a block spans 1600 frames. A remainder
// becomes a block of its own only above 64 frames: 1665 = 1600 + 65 gives two, 1664 = 1600 + 64
// gives one, and 64 frames alone give none.
TEST(VUMeter, BlocksPerPacket)
{
    struct {
        size_t frames;
        size_t blocks;
    } cases[] = {{1600, 1}, {1664, 1}, {1665, 2}, {64, 0}, {65, 1}, {4800, 3}};
    for (const auto& c : cases) {
        LevelLog log;
        // With true as the second argument the meter reports during deliver. With false it stores
        // the blocks until emitLevelsAt asks for them.
        auto meter = createElement<VUMeterNode>(log.callback(), true, 42);
        auto sink = createElement<Sink>();
        meter->setDownstream(sink);
        meter->deliver(audioPacket(audioPcm16, 2, constantSamples(c.frames, 2, 1000)));
        EXPECT_EQ(log.reports.size(), c.blocks) << c.frames;
        EXPECT_EQ(sink->sequence.size(), 1u) << "passed on";
        meter->shutdownHub();
    }
}

// A level is the peak in decibels relative to 32767, with -60 dB mapped to 0 and 0 dB to 100. For
// 33, 20 * log10(33 / 32767) = -59.93845, and 100 * (1 - 59.93845 / 60) = 0.10258. 32 lies at
// -60.2 dB and gives 0, while -32768 ends slightly above 100 because the top is not clamped.
TEST(VUMeter, LevelsOfPeaks)
{
    struct {
        uint32_t codec;
        int32_t sample;
        double level;
    } cases[] = {
        {audioPcm16, 32767, 100.0},           {audioPcm16, -32768, 100.00044},
        {audioPcm16, 33, 0.102575},            {audioPcm16, 32, 0.0},
        {audioPcm16, 0, 0.0},                 {audioPcm32, 32767 * 65536, 100.0},
        {audioPcm24, 0x7FFF00, 100.0},        {audioPcm24, 33 * 256, 0.102575},
    };
    for (const auto& c : cases) {
        LevelLog log;
        auto meter = createElement<VUMeterNode>(log.callback(), true, 42);
        std::vector<int32_t> samples = constantSamples(100, 2, 0);
        // Index 10 in interleaved stereo belongs to frame 5. All other samples are zero, so this
        // one alone sets the peak. Wider samples are scaled to 16 bits: 33 * 256 in 24 bits
        // measures like 33.
        samples[10] = c.sample; // channel 0
        meter->deliver(audioPacket(c.codec, 2, samples));
        ASSERT_EQ(log.reports.size(), 1u);
        EXPECT_NEAR(log.reports[0][0], c.level, 1e-4) << c.codec << " " << c.sample;
        EXPECT_EQ(log.reports[0][1], 0.0);
        meter->shutdownHub();
    }
    // Big-endian 16-bit: bytes swapped.
    LevelLog log;
    auto meter = createElement<VUMeterNode>(log.callback(), true, 42);
    auto p = audioPacket(audioPcm16, 1, constantSamples(100, 1, 0));
    p->stream(0).format.audio.bigEndian = true;
    // Read high byte first, 7F FF is 32767. Read the other way round it would be -129, near level
    // 20, so a meter that ignored bigEndian would fail here.
    p->stream(0).buffer(0)->data[0] = 0x7F;
    p->stream(0).buffer(0)->data[1] = 0xFF;
    meter->deliver(p);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_NEAR(log.reports[0][0], 100.0, 1e-9);
    meter->shutdownHub();
}

// 30000 / 1001 is cut to 29 blocks a second and 48000 / 29 to 1655 frames a block, so the 3310
// frames fill two blocks, at 0 and at 1001 in scale 30000.
TEST(VUMeter, IntervalFollowsTheTimeLine)
{
    LevelLog log;
    auto meter = createElement<VUMeterNode>(log.callback(), false, 42);
    meter->sendMessage(timeLineMessage(1001, 30000));
    EXPECT_EQ(meter->interval().value, 1001);
    meter->deliver(audioPacket(audioPcm16, 2, constantSamples(1655 * 2, 2, 100), 0, MediaTime(0, 48000)));
    EXPECT_EQ(meter->storedBlockCount(), 2u) << "29 blocks a second: 1655 frames each";
    meter->emitLevelsAt(MediaTime(1001, 30000));
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(meter->storedBlockCount(), 1u) << "the block at 0 is discarded, the one at 1001 stays";

    // A time line without a usable frame duration keeps the interval.
    meter->sendMessage(timeLineMessage(0, 30000));
    // Two seconds a frame is less than one block a second, which in whole numbers is 0. It is
    // refused like the zero duration before it, but both messages still clear the stored blocks.
    meter->sendMessage(timeLineMessage(60000, 30000));
    EXPECT_EQ(meter->interval().value, 1001);
    EXPECT_EQ(meter->interval().scale, 30000);
    EXPECT_EQ(meter->storedBlockCount(), 0u) << "each time line starts a fresh level map";
    meter->deliver(audioPacket(audioPcm16, 2, constantSamples(2000, 2, 100)));
    EXPECT_EQ(meter->storedBlockCount(), 2u);
    meter->shutdownHub();
}

// A block stays due until half an interval past its start: 300 + 100 / 2 = 350. At 349 it is still
// reported and kept, at 350 it is discarded without a report. A time well before the block, such
// as 0, reports it too.
TEST(VUMeter, EmitLevelsAtAStoredBlock)
{
    // One block stored at T = 300 (scale 3000, interval 100).
    struct {
        int64_t t;
        bool reported;
        bool kept;
    } cases[] = {{0, true, true}, {349, true, true}, {350, false, false}, {1000, false, false}};
    for (const auto& c : cases) {
        LevelLog log;
        auto meter = createElement<VUMeterNode>(log.callback(), false, 42);
        meter->deliver(audioPacket(audioPcm16, 2, constantSamples(1600, 2, 5), 0, MediaTime(300, 3000)));
        ASSERT_EQ(meter->storedBlockCount(), 1u);
        meter->emitLevelsAt(MediaTime(c.t, 3000));
        EXPECT_EQ(log.reports.size(), c.reported ? 1u : 0u) << c.t;
        EXPECT_EQ(meter->storedBlockCount(), c.kept ? 1u : 0u) << c.t;
        meter->shutdownHub();
    }
    LevelLog log;
    auto meter = createElement<VUMeterNode>(log.callback(), false, 42);
    meter->emitLevelsAt(MediaTime(0, 3000));
    EXPECT_TRUE(log.reports.empty());
    meter->shutdownHub();
}

// Whatever the meter makes of a packet, it must hand it on, so the sink counts five packets while
// only one yields levels.
TEST(VUMeter, PacketsItCannotMeterStillFlowOn)
{
    auto sink = createElement<Sink>();
    LevelLog log;
    auto meter = createElement<VUMeterNode>(log.callback(), true, 42);
    meter->setDownstream(sink);
    meter->deliver(audioPacket(audioPcm8, 2, constantSamples(1000, 2, 1)));   // 8-bit
    meter->deliver(audioPacket(audioAac, 2, constantSamples(1000, 2, 1)));    // compressed
    auto withStatus = audioPacket(audioPcm16, 2, constantSamples(1000, 2, 1));
    withStatus->setStatus(14);
    meter->deliver(withStatus);
    auto lying = audioPacket(audioPcm16, 2, constantSamples(100, 2, 1));
    // The block count must follow the bytes at hand: 100 frames make one block, while a million
    // would make 625 and read far past the buffer.
    lying->stream(0).unitCount = 1000000; // more frames than the buffer holds
    meter->deliver(lying);
    auto video = MediaPacket::create(0, 1, flagVideo, FrameTiming());
    meter->deliver(video);
    EXPECT_EQ(sink->sequence.size(), 5u);
    EXPECT_EQ(log.reports.size(), 1u) << "only the readable part of the lying packet";
    meter->shutdownHub();
}

// processAudio changes the packet's own stream, so that data, codec and channel count take the
// shape of the target format given at creation.
TEST(AudioChannelMixer, Conversions)
{
    auto fmt = [](uint32_t codec, uint32_t channels) {
        AudioFormat f;
        f.codec = codec;
        f.channelCount = channels;
        f.sampleRate = 48000;
        return f;
    };
    {
        // Mask 0x0003, 16-bit 4 channels to the same: in place, channels 2 and 3 silent.
        auto mixer = createElement<AudioChannelMixer>(fmt(audioPcm16, 4));
        // Bit n of the mask keeps channel n.
        auto mask = std::make_shared<ChannelMaskMessage>(uint16_t(0x0003));
        mixer->sendMessage(mask);
        EXPECT_EQ(mixer->channelMask(), 0x0003);
        auto p = audioPacket(audioPcm16, 4, {1, 2, 3, 4, 5, 6, 7, 8});
        uint8_t* before = p->stream(0).buffer(0)->data;
        EXPECT_EQ(mixer->processAudio(p), Errors::Success);
        auto out = p->stream(0).buffer(0);
        EXPECT_EQ(out->data, before);
        const int16_t* s = reinterpret_cast<const int16_t*>(out->data);
        EXPECT_EQ(std::vector<int16_t>(s, s + 8), (std::vector<int16_t>{1, 2, 0, 0, 5, 6, 0, 0}));
        mixer->shutdownHub();
    }
    {
        // 16-bit 2 channels to 8 channels: four times the bytes, channels 2..7 silent.
        auto mixer = createElement<AudioChannelMixer>(fmt(audioPcm16, 8));
        auto p = audioPacket(audioPcm16, 2, {10, 20, 30, 40});
        EXPECT_EQ(mixer->processAudio(p), Errors::Success);
        auto out = p->stream(0).buffer(0);
        // 2 frames * 8 channels * 2 bytes. Asserting the size first ends the test before sixteen
        // samples are read from a buffer that is too small.
        ASSERT_EQ(out->size, 32u);
        const int16_t* s = reinterpret_cast<const int16_t*>(out->data);
        EXPECT_EQ(std::vector<int16_t>(s, s + 16),
                  (std::vector<int16_t>{10, 20, 0, 0, 0, 0, 0, 0, 30, 40, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(p->stream(0).format.audio.channelCount, 8u);
        mixer->shutdownHub();
    }
    {
        // 32-bit 16 channels to 24-bit 2 channels: channels 0 and 1 as three bytes each.
        auto mixer = createElement<AudioChannelMixer>(fmt(audioPcm24, 2));
        // Two frames of sixteen channels, so sample 16 is channel 0 of frame 1. The filler shows
        // up in the output if a wrong channel is picked.
        std::vector<int32_t> samples(32, 0x11111111);
        samples[0] = 0x12345678;
        samples[1] = int32_t(0x9ABCDEF0);
        samples[16] = 0x01020304;
        auto p = audioPacket(audioPcm32, 16, samples);
        EXPECT_EQ(mixer->processAudio(p), Errors::Success);
        auto out = p->stream(0).buffer(0);
        // 2 frames * 2 channels * 3 bytes. Each sample loses its lowest byte: 0x12345678 becomes
        // 0x123456, stored as 56 34 12.
        ASSERT_EQ(out->size, 12u);
        EXPECT_EQ(std::vector<uint8_t>(out->data, out->data + 12),
                  (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xDE, 0xBC, 0x9A, 0x03, 0x02, 0x01, 0x11, 0x11, 0x11}));
        EXPECT_EQ(p->stream(0).format.audio.codec, uint32_t(audioPcm24));
        mixer->shutdownHub();
    }
    {
        // 32-bit to 16-bit keeps the top 16 bits.
        auto mixer = createElement<AudioChannelMixer>(fmt(audioPcm16, 1));
        // The low half is cut off, not rounded: 0x8000FFFF gives -32768, where rounding would give
        // -32767.
        auto p = audioPacket(audioPcm32, 1, {int32_t(0x8000FFFF), 0x7FFF0000});
        EXPECT_EQ(mixer->processAudio(p), Errors::Success);
        const int16_t* s = reinterpret_cast<const int16_t*>(p->stream(0).buffer(0)->data);
        EXPECT_EQ(s[0], int16_t(-32768));
        EXPECT_EQ(s[1], 32767);
        mixer->shutdownHub();
    }
}

// A stream that cannot be converted does not fail the call: processAudio still returns Success,
// and the stream's status becomes 1. Streams that are compressed or already in shape keep status 0
// and their very buffer.
TEST(AudioChannelMixer, RefusalsAndPassThrough)
{
    struct {
        uint32_t targetCodec, targetChannels, sourceCodec, sourceChannels;
        uint32_t expectedStatus;
        bool unchanged;
    } cases[] = {
        {audioPcm24, 4, audioPcm24, 2, 1, false}, // 24-bit channel change is not supported
        {audioPcm16, 2, audioPcm24, 2, 1, false}, // 24 -> 16 is not a conversion here
        {audioPcm16, 2, audioAac, 2, 0, true},    // compressed passes unchanged
        {audioPcm16, 2, audioPcm16, 2, 0, true},  // already in shape
        {audioPcm16, 2, audioPcm16, 0, 1, false}, // no channels: nothing to divide by
    };
    for (const auto& c : cases) {
        AudioFormat target;
        target.codec = c.targetCodec;
        target.channelCount = c.targetChannels;
        auto mixer = createElement<AudioChannelMixer>(target);
        auto p = audioPacket(c.sourceCodec, c.sourceChannels, {1, 2, 3, 4});
        // Holding the old buffer keeps it alive, so an equal pointer later cannot come from a
        // freed and reused block.
        auto before = p->stream(0).buffer(0);
        EXPECT_EQ(mixer->processAudio(p), Errors::Success);
        EXPECT_EQ(p->stream(0).status(), c.expectedStatus) << c.sourceCodec << "->" << c.targetCodec;
        if (c.unchanged) {
            EXPECT_EQ(p->stream(0).buffer(0), before);
        }
        mixer->shutdownHub();
    }
    // A default AudioFormat as the target means no audio: the stream stays in the packet but loses
    // its buffers and its codec.
    AudioFormat none;
    auto silent = createElement<AudioChannelMixer>(none);
    auto p = audioPacket(audioPcm16, 2, {1, 2});
    EXPECT_EQ(silent->processAudio(p), Errors::Success);
    EXPECT_EQ(p->stream(0).bufferCount(), 0);
    EXPECT_EQ(p->stream(0).format.audio.codec, 0u);
    auto video = MediaPacket::create(0, 1, flagVideo, FrameTiming());
    video->addStream(0, MediaTime());
    EXPECT_EQ(silent->processAudio(video), Errors::Refused);
    silent->shutdownHub();

    AudioFormat a, b;
    // canConvert has a direction: 13 to 11 is allowed, 11 to 13 is not. Equal codecs do not settle
    // it either, as 11 to 11 passes and 14 to 14 fails. A big-endian source turns the allowed 13
    // to 14 into a refusal.
    struct {
        uint32_t src, dst;
        bool srcBig, dstBig, ok;
    } conv[] = {{11, 11, false, false, true}, {14, 14, false, false, false}, {13, 11, false, false, true},
                {13, 14, false, false, true}, {13, 14, true, false, false},  {11, 13, false, false, false},
                {1001, 1001, false, false, true}};
    for (const auto& c : conv) {
        a.codec = c.src;
        a.bigEndian = c.srcBig;
        b.codec = c.dst;
        b.bigEndian = c.dstBig;
        EXPECT_EQ(AudioChannelMixer::canConvert(a, b), c.ok) << c.src << "->" << c.dst;
    }
}

namespace {

// Tells the merger where each output channel comes from: the return value is the source stream id,
// negative for silence, and c receives the channel within that stream. Output 0 takes channel 1,
// so a merger that just copied channels in order would fail.
class Routing : public AudioRouting {
public:
    int outputStreamId() const override { return 5; }
    int sourceFor(int n, int& c) const override
    {
        c = 0;
        if (n == 3) return 0;   // output 3 from stream 0 channel 0
        if (n == 4) return -1;  // no source
        if (n == 0) {
            c = 1;
            return 0;
        }
        return 9; // a stream the packet does not have
    }
};

// Merged audio has sixteen 32-bit channels a frame, so frame 1, channel 5 starts at byte (16 + 5)
// * 4 = 84. Stream id -1 finds the merged stream even where routing has given it id 5.
int32_t mergedSample(const MediaPacketPtr& p, size_t frame, size_t channel)
{
    int32_t v;
    std::memcpy(&v, p->stream(-1).buffer(0)->data + (frame * 16 + channel) * 4, 4);
    return v;
}

} // namespace

// Without routing, source channels fill the outputs in order and the rest are silent. Samples move
// to the top of the 32 bits, so a 16-bit value is multiplied by 65536 and a 24-bit one by 256.
TEST(AudioDataMerger, MergesIntoSixteenChannels)
{
    auto merger = createElement<AudioDataMerger>();
    auto p = audioPacket(audioPcm16, 2, {100, -200, 300, -400});
    EXPECT_EQ(merger->processAudio(p), Errors::Success);
    ASSERT_EQ(p->streams().size(), 1u);
    MediaData& out = p->stream(-1);
    EXPECT_EQ(out.format.audio.codec, uint32_t(audioPcm32));
    EXPECT_EQ(out.format.audio.channelCount, 16u);
    EXPECT_EQ(out.format.audio.sampleRate, 48000u);
    EXPECT_EQ(out.unitCount, 2u);
    EXPECT_EQ(mergedSample(p, 0, 0), 100 * 65536);
    EXPECT_EQ(mergedSample(p, 0, 1), -200 * 65536);
    EXPECT_EQ(mergedSample(p, 1, 1), -400 * 65536);
    for (size_t c = 2; c < 16; ++c) EXPECT_EQ(mergedSample(p, 1, c), 0);

    // 8 channels in two buffers of 4: output channel 5 is position 1 of the second.
    auto split = audioPacket(audioPcm32, 4, {0, 1, 2, 3, 10, 11, 12, 13});
    auto second = MallocBuffer::createBuffer(32);
    int32_t values[8] = {4, 5, 6, 7, 14, 15, 16, 17};
    std::memcpy(second->data, values, 32);
    split->stream(0).buffers.push_back(second);
    // Changed only after audioPacket has worked out unitCount as 8 / 4 = 2. That stays right,
    // because the second buffer adds channels, not frames.
    split->stream(0).format.audio.channelCount = 8;
    EXPECT_EQ(merger->processAudio(split), Errors::Success);
    EXPECT_EQ(mergedSample(split, 0, 5), 5);
    EXPECT_EQ(mergedSample(split, 1, 5), 15);
    EXPECT_EQ(mergedSample(split, 1, 3), 13);

    // A routing object picks sources; a negative or missing source is silent.
    auto routed = audioPacket(audioPcm24, 2, {0x000001, 0x000002});
    // The merger finds its routing through the packet's timing, so the routing can differ from
    // packet to packet.
    routed->timing.firstHolder = std::make_shared<Routing>();
    EXPECT_EQ(merger->processAudio(routed), Errors::Success);
    ASSERT_TRUE(routed->hasStream(5));
    EXPECT_EQ(routed->streams().size(), 1u);
    EXPECT_EQ(mergedSample(routed, 0, 0), 0x200);
    EXPECT_EQ(mergedSample(routed, 0, 3), 0x100);
    EXPECT_EQ(mergedSample(routed, 0, 4), 0);
    EXPECT_EQ(mergedSample(routed, 0, 7), 0);
    merger->shutdownHub();
}

// Four bytes hold one 16-bit stereo frame while the first stream has four, so frames 1 to 3 of the
// second stream would lie past its buffer. The first stream must still arrive whole: its last
// sample has index 3 * 2 + 1 = 7 and value 8.
TEST(AudioDataMerger, NeverReadsPastAShortBuffer)
{
    auto merger = createElement<AudioDataMerger>();
    auto p = audioPacket(audioPcm16, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    p->stream(0).unitCount = 4;
    auto shortOne = MallocBuffer::createBuffer(4); // one frame of a second 2-channel stream
    MediaData& other = p->addStream(1, MediaTime());
    other.format.audio.codec = audioPcm16;
    other.format.audio.channelCount = 2;
    other.setBuffer(shortOne);
    EXPECT_EQ(merger->processAudio(p), Errors::Success);
    EXPECT_EQ(mergedSample(p, 3, 1), 8 * 65536);
    merger->shutdownHub();
}

TEST(AudioDataMerger, NoOutputBufferIsErrorEightAndThePacketMovesOn)
{
    auto sink = createElement<Sink>();
    auto merger = createElement<AudioDataMerger>();
    merger->setDownstream(sink);
    auto p = audioPacket(audioPcm16, 2, {1, 2});
    // A pool-made allocator from a pool whose allocator fails.
    setBufferAllocator([](int) -> void* { return nullptr; }, nullptr);
    // A buffer of size 0 needs no memory, so it can be made even now. The merger asks it for the
    // output buffer, and that request reaches the failing allocator.
    p->stream(0).allocator = BufferPool::create()->createBuffer(0);
    EXPECT_EQ(merger->processAudio(p), Errors::CannotMake);
    setBufferAllocator(nullptr, nullptr);
    // With the default allocator back, the same merger must work again. waitCount allows for the
    // packet reaching the sink after deliver has returned.
    merger->deliver(audioPacket(audioPcm16, 2, {1, 2}));
    ASSERT_TRUE(sink->waitCount(1));
    EXPECT_EQ(sink->packets[0]->stream(-1).format.audio.channelCount, 16u);
    merger->shutdownHub();
}

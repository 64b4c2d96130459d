// H.264 and AAC from ffmpeg-made movies through the movie reader and the
// stream codecs, with ffmpeg's own decodes as the peer: straight play,
// seeks into a group, a broken packet, a live stream's backlog, the colour
// conversion, and AAC to 16-bit stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>

#include "codec_test_support.h"
#include "codecs/AvKit.h"
#include "files/Esds.h"
#include "medialib/AudioNodes.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "medialib/StreamCodecs.h"

using namespace MediaLib;
using namespace codectest;
using filestest::TempDir;

namespace {

const BufferAllocator kAllocate = [](MediaData& d, uint32_t size) { return allocate(d, size); };

// Fills the stack below the caller with a pattern, so that a local read
// before it is written finds garbage rather than the zeros of a fresh stack.
// Read as a channel layout, the pattern is a custom order whose map pointer
// was never allocated.
[[gnu::noinline]] void scribbleStack()
{
    volatile uint32_t words[8192];
    for (auto& w : words) w = 2;
}

// ffmpeg's own decode of a file's sound, as 16-bit stereo samples.
bool ffmpegStereo16(const std::string& path, std::vector<int16_t>& samples)
{
    const std::string raw = path + ".s16";
    if (!ffmpeg("-i '" + path + "' -f s16le -ac 2 '" + raw + "'"))
        return false;
    const auto bytes = filestest::readFile(raw);
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return true;
}

std::shared_ptr<MediaStream> openStream(const std::string& path)
{
    auto s = MediaStream::create();
    s->metadata()->setFilePath(MediaLib::u16(path));
    return s->open() ? s : nullptr;
}

std::shared_ptr<IBuffer> bytesAt(const std::string& path, int64_t offset, uint32_t size)
{
    auto bytes = filestest::readRange(path, offset, size);
    auto b = MallocBuffer::createBuffer(uint32_t(bytes.size()));
    std::memcpy(b->data, bytes.data(), bytes.size());
    return b;
}

struct Movie264 {
    std::string path;
    std::shared_ptr<MediaStream> stream;
    MediaFormat format;
    int64_t frames = 0;
};

// Frame n as the player asks for it: the whole group (complete), or only its own unit.
MediaPacketPtr framePacket(const Movie264& c, int64_t n, bool group, bool seek = false, bool drain = false)
{
    ReadResult r;
    c.stream->readVideo(MediaTime(n * c.format.frameDuration, c.format.frameDurationScale), r, group ? 1 : 0);
    FrameTiming timing;
    timing.firstMarker = seek;
    timing.secondMarker = drain;
    auto packet = MediaPacket::create(1, uint32_t(n), flagVideo, timing);
    MediaData& d = packet->stream(0);
    d.streamId = 0;
    d.format = c.format;
    d.flags = flagVideo | (n == r.groupStart ? 0u : uint32_t(flagNotKeyPicture));
    d.position = n;
    d.firstPosition = r.groupStart;
    d.expectedCount = r.groupLength;
    d.unitCount = r.groupLength;
    for (size_t i = 0; i < r.offsets.size(); ++i) {
        d.buffers.push_back(bytesAt(c.path, r.offsets[i], r.sizes[i]));
        d.unitTimes.push_back(r.displayIndexes[i]);
    }
    return packet;
}

std::string i420Md5(const MediaData& d)
{
    const uint32_t w = d.format.image.width, h = d.format.image.height;
    const uint32_t pitchY = d.format.image.rowBytes, pitchC = ((w + 1) / 2 + 15) & ~15u;
    std::vector<uint8_t> planes;
    const uint8_t* p = d.buffer(0)->data;
    for (uint32_t y = 0; y < h; ++y) planes.insert(planes.end(), p + y * pitchY, p + y * pitchY + w);
    const uint8_t* u = p + size_t(pitchY) * h;
    for (int plane = 0; plane < 2; ++plane, u += size_t(pitchC) * ((h + 1) / 2))
        for (uint32_t y = 0; y < (h + 1) / 2; ++y) planes.insert(planes.end(), u + y * pitchC, u + y * pitchC + (w + 1) / 2);
    return filestest::md5Hex(planes.data(), planes.size());
}

Movie264 makeClip(const TempDir& dir, const std::string& name, const std::string& x264)
{
    Movie264 c;
    c.path = dir.file(name);
    if (!ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25 -t 1.44 -c:v libx264 -pix_fmt yuv420p " + x264 + " '" + c.path +
                "'"))
        return c;
    c.stream = openStream(c.path);
    if (!c.stream) return c;
    c.format = c.stream->format();
    c.frames = c.stream->metadata()->clipFrameCount();
    return c;
}

std::shared_ptr<H264Decoder> decoderFor(const Movie264& c, int threads = 2)
{
    auto d = std::make_shared<H264Decoder>();
    return d->configure(0, c.stream, threads) ? d : nullptr;
}

// Every frame played from the start, one unit per packet, the last one drained.
std::vector<MediaPacketPtr> playStraight(H264Decoder& decoder, const Movie264& c, int64_t from, bool firstIsGroup,
                                         const std::function<void(MediaData&, int64_t)>& damage = nullptr)
{
    std::vector<MediaPacketPtr> out;
    for (int64_t n = from; n < c.frames; ++n) {
        const bool last = n + 1 == c.frames;
        auto packet = framePacket(c, n, last || (n == from && firstIsGroup), false, last);
        if (damage) damage(packet->stream(0), n);
        MediaPacketPtr output;
        if (decoder.processPacket(packet, kAllocate, output) == 0) out.push_back(output);
        EXPECT_TRUE(decoder.mode(0) == 0 || decoder.mode(0) == 2 || damage) << "frame " << n;
    }
    for (MediaPacketPtr output; decoder.processPacket(nullptr, kAllocate, output) == 0; output.reset())
        out.push_back(output);
    return out;
}

// Open groups: later groups start at a key picture shown after pictures that
// lean on the group before (plain B pictures, long groups, a B pyramid).
const struct {
    const char* name;
    const char* x264;
} kOpenGroupClips[] = {
    {"open.mov", "-g 12 -bf 3 -x264-params open-gop=1:keyint=12:min-keyint=12:scenecut=0"},
    {"open.mp4", "-g 24 -bf 3 -x264-params open-gop=1:keyint=24:min-keyint=24:scenecut=0"},
    {"pyramid.mp4", "-g 8 -bf 3 -x264-params open-gop=1:keyint=8:min-keyint=8:scenecut=0:b-pyramid=normal"},
};

} // namespace

TEST(H264Decoding, StraightPlayGivesEveryFrameInDisplayOrder)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    struct {
        const char* name;
        const char* x264;
    } cases[] = {
        {"closed.mp4", "-g 12 -bf 2"},
        {"open.mov", "-g 12 -bf 3 -x264-params open-gop=1:keyint=12:min-keyint=12:scenecut=0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Movie264 c = makeClip(dir, k.name, k.x264);
        ASSERT_TRUE(c.stream);
        ASSERT_EQ(c.format.image.codec, imageH264);
        const auto expected = filestest::framemd5(c.path, "25");
        ASSERT_EQ(int64_t(expected.size()), c.frames);
        auto decoder = decoderFor(c);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->outputImageCodec(), int(imageYuv8Alt));
        const auto out = playStraight(*decoder, c, 0, false);
        ASSERT_EQ(int64_t(out.size()), c.frames);
        for (size_t i = 0; i < out.size(); ++i) {
            const MediaData& d = out[i]->stream(0);
            ASSERT_FALSE(d.hasStatus()) << i << " status " << d.status();
            EXPECT_EQ(d.position, int64_t(i));
            EXPECT_EQ(d.format.image.codec, uint32_t(imageYuv8Alt));
            EXPECT_EQ(d.format.image.rowBytes, 320u) << "the luma pitch";
            EXPECT_EQ(i420Md5(d), expected[i]) << "frame " << i;
        }
    }
}

// A decoded picture into our layout, its rows padded to 16 bytes: the
// pixels come over, and the bytes past the width are zero in every plane,
// whether the decoder's rows are as long as ours (one copy of the plane) or
// not (a copy a row). The decoder's bytes there are the pixels cropped off
// its coded picture; the block's are an earlier frame's.
TEST(H264Decoding, RowsPastThePicturesWidthAreZero)
{
    struct Case {
        int width, height;
        int extraPitch; // the decoder's rows' length past ours
    } cases[] = {
        {312, 120, 0}, {312, 120, 64}, {200, 9, 0}, {1912, 4, 0}, {321, 7, 0}, {321, 7, 31}, {320, 6, 0},
    };
    constexpr uint8_t kPixel = 0x40, kCropped = 0x77, kEarlier = 0xA5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", decoder rows " << c.extraPitch
                                        << " bytes longer");
        kit::PictureLayout layout;
        ASSERT_TRUE(kit::pictureLayout(c.width, c.height, kit::colorYUV420, layout));
        kit::Picture p;
        p.width = c.width;
        p.height = c.height;
        p.format = kit::colorYUV420;
        // Each decoder plane exactly as long as its rows: a read past it is a sanitizer's finding.
        std::vector<std::vector<uint8_t>> planes(3);
        for (int i = 0; i < 3; ++i) {
            const int w = i == 0 ? c.width : (c.width + 1) / 2;
            p.pitch[i] = layout.pitch[i] + c.extraPitch;
            planes[size_t(i)].assign(size_t(p.pitch[i]) * size_t(layout.rows[i]), kCropped);
            for (int y = 0; y < layout.rows[i]; ++y)
                std::memset(planes[size_t(i)].data() + size_t(y) * size_t(p.pitch[i]), kPixel + i, size_t(w));
            p.plane[i] = planes[size_t(i)].data();
        }
        std::vector<uint8_t> out(layout.size, kEarlier);
        kit::copyPicture(p, layout, out.data());
        for (int i = 0; i < 3; ++i) {
            const size_t w = size_t(i == 0 ? c.width : (c.width + 1) / 2);
            for (int y = 0; y < layout.rows[i]; ++y) {
                const uint8_t* row = out.data() + layout.offset[i] + size_t(y) * size_t(layout.pitch[i]);
                for (size_t x = 0; x < size_t(layout.pitch[i]); ++x)
                    ASSERT_EQ(row[x], x < w ? uint8_t(kPixel + i) : 0)
                        << "plane " << i << ", row " << y << ", byte " << x;
            }
        }
    }
}

TEST(H264Decoding, SeeksDeliverExactlyTheWantedPicture)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    Movie264 c = makeClip(dir, "seek.mp4", "-g 12 -bf 2");
    ASSERT_TRUE(c.stream);
    const auto expected = filestest::framemd5(c.path, "25");
    // One picture decoded on its own (a still): the group fed from its start and drained.
    auto decoder = decoderFor(c);
    ASSERT_TRUE(decoder);
    for (int64_t n : {0, 4, 11, 12, 16, 23, 35}) {
        auto packet = framePacket(c, n, true);
        MediaData d = packet->stream(0);
        decoder->process(d, kAllocate);
        ASSERT_FALSE(d.hasStatus()) << n;
        EXPECT_EQ(i420Md5(d), expected[size_t(n)]) << "still at frame " << n;
    }
    // A jump during play: the group restarts at the new frame, play goes on from there.
    for (int64_t from : {4, 11, 16}) {
        auto player = decoderFor(c);
        ASSERT_TRUE(player);
        const auto out = playStraight(*player, c, from, true);
        ASSERT_EQ(int64_t(out.size()), c.frames - from) << from;
        for (size_t i = 0; i < out.size(); ++i) {
            const MediaData& d = out[i]->stream(0);
            ASSERT_FALSE(d.hasStatus()) << from << " + " << i;
            EXPECT_EQ(i420Md5(d), expected[size_t(from) + i]) << "frame " << from + int64_t(i);
        }
    }
}

TEST(H264Decoding, StillsFromOpenGroupsReachEveryPicture)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    for (const auto& k : kOpenGroupClips) {
        SCOPED_TRACE(k.name);
        Movie264 c = makeClip(dir, k.name, k.x264);
        ASSERT_TRUE(c.stream);
        const auto expected = filestest::framemd5(c.path, "25");
        ASSERT_EQ(int64_t(expected.size()), c.frames);
        auto decoder = decoderFor(c);
        ASSERT_TRUE(decoder);
        // Later groups start at a key picture shown after pictures that lean
        // on the group before; those are decoded from the earlier key picture.
        // Every picture comes out, each the one ffmpeg shows at that place.
        int leading = 0;
        for (int64_t n = 0; n < c.frames; ++n) {
            auto packet = framePacket(c, n, true);
            MediaData d = packet->stream(0);
            if (!d.unitTimes.empty() && n < d.unitTimes.front()) ++leading;
            decoder->process(d, kAllocate);
            ASSERT_FALSE(d.hasStatus()) << "frame " << n << " status " << d.status();
            EXPECT_EQ(d.position, n);
            EXPECT_EQ(i420Md5(d), expected[size_t(n)]) << "frame " << n;
        }
        EXPECT_GT(leading, 0) << "the clip has pictures shown before their group's key picture";
        // Out of order, as a user scrubs: each still stands on its own.
        for (int64_t n : {int64_t(c.frames - 1), int64_t(13), int64_t(2), int64_t(9), int64_t(10), int64_t(25)}) {
            if (n >= c.frames) continue;
            auto packet = framePacket(c, n, true);
            MediaData d = packet->stream(0);
            decoder->process(d, kAllocate);
            ASSERT_FALSE(d.hasStatus()) << "frame " << n;
            EXPECT_EQ(i420Md5(d), expected[size_t(n)]) << "frame " << n;
        }
    }
}

TEST(H264Decoding, PicturesThatCannotBeMadeRightAreRefused)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    Movie264 c = makeClip(dir, "open.mov", "-g 12 -bf 3 -x264-params open-gop=1:keyint=12:min-keyint=12:scenecut=0");
    ASSERT_TRUE(c.stream);
    const auto expected = filestest::framemd5(c.path, "25");
    auto decoder = decoderFor(c);
    ASSERT_TRUE(decoder);
    auto player = decoderFor(c);
    ASSERT_TRUE(player);
    // A picture shown before its group's key picture, whose earlier group
    // cannot be read back (the stream closed): refused, never another picture.
    int64_t leadingFrame = -1;
    for (int64_t n = 12; n < c.frames && leadingFrame < 0; ++n) {
        auto packet = framePacket(c, n, true);
        if (n < packet->stream(0).unitTimes.front()) leadingFrame = n;
    }
    ASSERT_GE(leadingFrame, 0);
    const int64_t keyFrame = framePacket(c, leadingFrame, true)->stream(0).unitTimes.front();
    c.stream->close(false);
    MediaData d = framePacket(c, leadingFrame, true)->stream(0);
    decoder->process(d, kAllocate);
    EXPECT_EQ(d.status(), uint32_t(Errors::StillConversionFailed)) << "frame " << leadingFrame;
    // The group's key picture itself needs nothing earlier.
    MediaData k = framePacket(c, keyFrame, true)->stream(0);
    decoder->process(k, kAllocate);
    ASSERT_FALSE(k.hasStatus()) << "frame " << keyFrame;
    EXPECT_EQ(i420Md5(k), expected[size_t(keyFrame)]) << "frame " << keyFrame;
    // The same jump during play: the pictures before the key picture fail,
    // play goes on from the key picture with the right ones.
    const auto out = playStraight(*player, c, leadingFrame, true);
    ASSERT_EQ(int64_t(out.size()), c.frames - leadingFrame) << "every packet comes out";
    for (size_t i = 0; i < out.size(); ++i) {
        const MediaData& o = out[i]->stream(0);
        EXPECT_EQ(o.position, leadingFrame + int64_t(i));
        if (o.position < keyFrame) {
            EXPECT_EQ(o.status(), uint32_t(Errors::StillConversionFailed)) << "frame " << o.position;
            continue;
        }
        ASSERT_FALSE(o.hasStatus()) << "frame " << o.position;
        EXPECT_EQ(i420Md5(o), expected[size_t(o.position)]) << "frame " << o.position;
    }
}

TEST(H264Decoding, JumpsIntoOpenGroupsReachEveryPicture)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    for (const auto& k : kOpenGroupClips) {
        SCOPED_TRACE(k.name);
        Movie264 c = makeClip(dir, k.name, k.x264);
        ASSERT_TRUE(c.stream);
        const auto expected = filestest::framemd5(c.path, "25");
        ASSERT_EQ(int64_t(expected.size()), c.frames);
        // A jump during play to any picture, those shown before their group's
        // key picture included: play goes on from there with every picture,
        // each the one ffmpeg shows at that place.
        int leading = 0;
        for (int64_t from = 1; from < c.frames; ++from) {
            SCOPED_TRACE(from);
            auto player = decoderFor(c);
            ASSERT_TRUE(player);
            if (from < framePacket(c, from, true)->stream(0).unitTimes.front()) ++leading;
            const auto out = playStraight(*player, c, from, true);
            ASSERT_EQ(int64_t(out.size()), c.frames - from) << "every packet comes out";
            for (size_t i = 0; i < out.size(); ++i) {
                const MediaData& d = out[i]->stream(0);
                EXPECT_EQ(d.position, from + int64_t(i));
                ASSERT_FALSE(d.hasStatus()) << "frame " << d.position << " status " << d.status();
                EXPECT_EQ(i420Md5(d), expected[size_t(d.position)]) << "frame " << d.position;
            }
        }
        EXPECT_GT(leading, 0) << "jumps to pictures shown before their group's key picture";
    }
}

TEST(H264Decoding, PlayFallenBehindFailsWhatWaitsAndResumesAtTheNextGroup)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    Movie264 c = makeClip(dir, "open.mov", "-g 12 -bf 3 -x264-params open-gop=1:keyint=12:min-keyint=12:scenecut=0");
    ASSERT_TRUE(c.stream);
    const auto expected = filestest::framemd5(c.path, "25");
    auto player = decoderFor(c);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->backlogLimit(0), 75) << "three seconds at 25 frames per second";
    // A jump to a picture shown before its group's key picture (fed from the
    // group before), then more packets waiting at the node than the limit:
    // what waits fails, the rest of that group fails, play resumes at the
    // next group and no picture is ever another frame's.
    const int64_t from = 9, behind = 14;
    const MediaData jump = framePacket(c, from, true)->stream(0);
    ASSERT_LT(from, jump.unitTimes.front());
    const int64_t nextGroup = jump.firstPosition + jump.expectedCount;
    const int64_t nextKey = framePacket(c, nextGroup, true)->stream(0).unitTimes.front();
    ASSERT_LT(nextKey, c.frames);
    const auto out = playStraight(*player, c, from, true, [&](MediaData&, int64_t n) {
        if (n == behind) player->checkBacklog(unsigned(player->backlogLimit(0)) + 1);
    });
    ASSERT_EQ(int64_t(out.size()), c.frames - from) << "every packet comes out";
    int failed = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const MediaData& d = out[i]->stream(0);
        EXPECT_EQ(d.position, from + int64_t(i));
        if (d.hasStatus()) {
            EXPECT_EQ(d.status(), uint32_t(Errors::StillConversionFailed));
            EXPECT_GT(d.position, from) << "the wanted picture came before the node fell behind";
            EXPECT_LT(d.position, nextKey) << "from the next key picture on every picture comes";
            ++failed;
            continue;
        }
        EXPECT_EQ(i420Md5(d), expected[size_t(d.position)]) << "frame " << d.position;
    }
    EXPECT_GE(failed, int(nextGroup - behind)) << "the rest of the group fails";
}

TEST(H264Decoding, ABrokenPacketFailsTheRestOfItsGroupAndPlayResumesAtTheNext)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    Movie264 c = makeClip(dir, "broken.mp4", "-g 12 -bf 2");
    ASSERT_TRUE(c.stream);
    const auto expected = filestest::framemd5(c.path, "25");
    auto decoder = decoderFor(c);
    ASSERT_TRUE(decoder);
    const auto out = playStraight(*decoder, c, 0, false, [](MediaData& d, int64_t n) {
        if (n == 5) d.setStatus(Errors::ReadFailed, true);
    });
    std::map<int64_t, const MediaData*> byPosition;
    for (const auto& p : out) byPosition[p->stream(0).position] = &p->stream(0);
    ASSERT_EQ(int64_t(byPosition.size()), c.frames) << "every packet comes out";
    for (const auto& entry : byPosition) {
        const int64_t n = entry.first;
        const MediaData& d = *entry.second;
        if (n >= 5 && n < 12) {
            EXPECT_TRUE(d.hasStatus()) << n;
        } else if (n >= 12) {
            ASSERT_FALSE(d.hasStatus()) << n;
            EXPECT_EQ(i420Md5(d), expected[size_t(n)]) << n;
        } else if (!d.hasStatus()) {
            EXPECT_EQ(i420Md5(d), expected[size_t(n)]) << "a picture before the break is the right one " << n;
        }
    }
}

// Decoders take their picture memory from blocks the ones before them gave
// back (pictures this size are kept a moment for reuse): one decoder after
// another, and two at once handing blocks to each other, every picture is
// still the stream's own.
TEST(H264Decoding, DecodersReusingEachOthersPictureMemoryGiveTheStreamsPictures)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    Movie264 c;
    c.path = dir.file("large.mp4");
    // Planes large enough to be kept for reuse when a decoder lets them go.
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=1280x720:r=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                       "-g 12 -bf 2 '" +
                       c.path + "'"));
    c.stream = openStream(c.path);
    ASSERT_TRUE(c.stream);
    c.format = c.stream->format();
    c.frames = c.stream->metadata()->clipFrameCount();
    const auto expected = filestest::framemd5(c.path, "25");
    ASSERT_EQ(int64_t(expected.size()), c.frames);
    auto check = [&](const std::vector<MediaPacketPtr>& out, const char* which) {
        SCOPED_TRACE(which);
        ASSERT_EQ(int64_t(out.size()), c.frames);
        for (size_t i = 0; i < out.size(); ++i) {
            const MediaData& d = out[i]->stream(0);
            ASSERT_FALSE(d.hasStatus()) << i << " status " << d.status();
            EXPECT_EQ(i420Md5(d), expected[i]) << "frame " << i;
        }
    };
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << threads << " thread(s)");
        for (int round = 0; round < 2; ++round) {
            auto decoder = decoderFor(c, threads);
            ASSERT_TRUE(decoder);
            check(playStraight(*decoder, c, 0, false), round ? "the next decoder" : "a decoder");
        }
        // Two at once, a frame each in turn, the second opened after the first has begun.
        auto first = decoderFor(c, threads), second = decoderFor(c, threads);
        ASSERT_TRUE(first && second);
        std::vector<MediaPacketPtr> out[2];
        H264Decoder* decoders[2] = {first.get(), second.get()};
        for (int64_t n = 0; n < c.frames; ++n)
            for (int k = 0; k < 2; ++k) {
                const bool last = n + 1 == c.frames;
                MediaPacketPtr output;
                if (decoders[k]->processPacket(framePacket(c, n, last, false, last), kAllocate, output) == 0)
                    out[k].push_back(output);
            }
        for (int k = 0; k < 2; ++k)
            for (MediaPacketPtr output; decoders[k]->processPacket(nullptr, kAllocate, output) == 0; output.reset())
                out[k].push_back(output);
        first.reset(); // its blocks go back while the second's pictures are still held
        check(out[0], "the first of two at once");
        check(out[1], "the second of two at once");
    }
}

TEST(H264Decoding, LiveStreamShedsNonKeyFramesPastItsBacklog)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    const std::string path = dir.file("live.mp4");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=320x240:r=50 -t 0.6 -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p '" +
                       path + "'"));
    auto file = openStream(path);
    ASSERT_TRUE(file);
    // The encoder's stream: its configuration is handed over, not read from a file.
    VideoDecoderSetup setup;
    ASSERT_TRUE(file->videoDecoderSetup(setup));
    auto live = MediaStream::create();
    live->setFormat(file->format());
    StreamConfiguration config;
    config.present = true;
    config.configurationRecord = setup.parameterSets;
    config.firstKeyUnit = setup.firstSample;
    live->setConfiguration(config);
    H264Decoder decoder;
    ASSERT_TRUE(decoder.configure(0, live, 2));
    EXPECT_EQ(decoder.mode(0), 6);
    EXPECT_EQ(decoder.backlogLimit(0), 150);

    Movie264 c;
    c.path = path;
    c.stream = file;
    c.format = file->format();
    c.frames = file->metadata()->clipFrameCount();
    int pictures = 0, failed = 0;
    auto feed = [&](int64_t n) {
        auto packet = framePacket(c, n, false);
        MediaData& d = packet->stream(0);
        d.firstPosition = -1; // live data carries no positions
        d.startTime = MediaTime(n, 50);
        MediaPacketPtr output;
        if (decoder.processPacket(packet, kAllocate, output) == 0) {
            (output->stream(0).hasStatus() ? failed : pictures)++;
            EXPECT_EQ(output->stream(0).duration, c.format.frameDuration);
        }
    };
    for (int64_t n = 0; n < 10; ++n) feed(n);
    const int before = pictures;
    EXPECT_GE(before, 8);
    EXPECT_EQ(failed, 0);
    decoder.checkBacklog(150);
    for (int64_t n = 10; n < 20; ++n) feed(n);
    EXPECT_EQ(failed, 0) << "150 waiting is within the limit";
    decoder.checkBacklog(151);
    pictures = failed = 0;
    for (int64_t n = 20; n < c.frames; ++n) feed(n);
    // Key frames (20, 30) still decode; every other frame fails.
    EXPECT_EQ(pictures, int((c.frames - 20 + 9) / 10));
    EXPECT_EQ(failed, int(c.frames - 20) - pictures);
}

TEST(ColourConversion, PlanarPicturesToPackedFormats)
{
    const int w = 1920, h = 1080;
    MediaFormat f;
    f.image.codec = imageYuv8Alt;
    f.image.width = w;
    f.image.height = h;
    std::vector<uint8_t> i420(size_t(w) * h * 3 / 2);
    for (size_t i = 0; i < size_t(w) * h; ++i) i420[i] = uint8_t(16 + i % 200); // luma ramps
    std::fill(i420.begin() + ptrdiff_t(w) * h, i420.end(), 128);             // no colour
    for (auto [target, rowBytes] : {std::pair<int, uint32_t>{image2vuy, 3840}, {imageBgra, 7680}}) {
        std::shared_ptr<CodecBase> codec;
        ASSERT_TRUE(createCodec(imageYuv8Alt, target, codec));
        MediaData d = frameOf(f, i420);
        codec->process(d, kAllocate);
        ASSERT_FALSE(d.hasStatus());
        EXPECT_EQ(d.format.image.codec, uint32_t(target));
        EXPECT_EQ(d.format.image.rowBytes, rowBytes);
        const uint8_t* p = d.buffer(0)->data;
        if (target == image2vuy) {
            EXPECT_EQ(p[0], 128); // U
            EXPECT_EQ(p[1], i420[0]);
            EXPECT_EQ(p[3], i420[1]);
        } else {
            EXPECT_EQ(p[0], p[1]); // grey: B = G = R
            EXPECT_EQ(p[1], p[2]);
            EXPECT_EQ(p[3], 255);
        }
        // Data already in the output code passes unchanged.
        MediaData same = d;
        const uint8_t* before = same.buffer(0)->data;
        codec->process(same, kAllocate);
        EXPECT_EQ(same.buffer(0)->data, before);
    }
    IppColorSpaceConversion none(imageV210, image2vuy);
    MediaFormat g = f;
    g.image.codec = imageV210;
    MediaData d = frameOf(g, std::vector<uint8_t>(16, 0));
    none.process(d, kAllocate);
    EXPECT_EQ(d.status(), 13u) << "a pair the conversion cannot do";
}

// ---- AAC ------------------------------------------------------------------------------------

TEST(AacDecoding, EsdsPayloadsAndTheMemoryReader)
{
    // Padded four-byte lengths, no SLConfigDescriptor after the decoder-specific bytes.
    const uint8_t padded[] = {0, 0, 0, 0, 3, 0x80, 0x80, 0x80, 0x1C, 0, 1, 0, 4, 0x80, 0x80, 0x80, 0x14, 0x40, 0x15,
                              0, 0x18, 0, 0, 0, 0xFA, 0, 0, 0, 0x7D, 0, 5, 0x80, 0x80, 0x80, 2, 0x12, 0x10};
    DataReaderMem reader(padded, sizeof padded);
    EsdsInfo info;
    ASSERT_EQ(parseEsds(reader, info), 0);
    EXPECT_EQ(info.objectTypeIndication, 0x40);
    EXPECT_EQ(info.avgBitrate, 32000u);
    EXPECT_EQ(info.maxBitrate, 64000u);
    EXPECT_EQ(info.bufferSizeDB, 6144u);
    ASSERT_EQ(info.decoderSpecificInfo.size(), 2u) << "the last bytes of the payload are read, not zeroed";
    EXPECT_EQ(info.decoderSpecificInfo[0], 0x12);
    EXPECT_EQ(info.decoderSpecificInfo[1], 0x10);
    // One-byte lengths, with a URL and a dependency before the decoder configuration.
    const uint8_t compact[] = {0, 0, 0, 0, 3, 28, 0, 2, 0xC0, 0, 7, 3, 'a', 'b', 'c', 4, 17, 0x40, 0x15,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 2, 0x11, 0x90};
    DataReaderMem compactReader(compact, sizeof compact);
    ASSERT_EQ(parseEsds(compactReader, info), 0);
    EXPECT_EQ(info.esId, 2);
    ASSERT_EQ(info.decoderSpecificInfo.size(), 2u);
    EXPECT_EQ(info.decoderSpecificInfo[0], 0x11);
    QMX::QT::AudioSpecificConfig asc;
    ASSERT_TRUE(parseAudioSpecificConfig(info.decoderSpecificInfo.data(), 2, asc));
    EXPECT_EQ(asc.audioObjectType, 2);
    EXPECT_EQ(asc.samplingFrequency, 48000u);
    EXPECT_EQ(asc.channelConfiguration, 2);
    // A decoder-specific length past its descriptor gives no bytes.
    uint8_t cut[sizeof padded];
    std::memcpy(cut, padded, sizeof padded);
    cut[34] = 9;
    DataReaderMem cutReader(cut, sizeof cut);
    ASSERT_EQ(parseEsds(cutReader, info), 0);
    EXPECT_TRUE(info.decoderSpecificInfo.empty());
    // Nor does one whose tag is the decoder configuration's last byte and
    // whose length lies past it: the bytes after are not its own.
    const uint8_t straddling[] = {0, 0, 0, 0, 3,    22, 0, 1, 0,    4, 14, 0x40, 0x15, 0,    0x18,
                                  0, 0, 0, 0xFA, 0, 0, 0, 0x7D, 0, 5, 2,  0x12, 0x10};
    DataReaderMem straddlingReader(straddling, sizeof straddling);
    ASSERT_EQ(parseEsds(straddlingReader, info), 0);
    EXPECT_TRUE(info.decoderSpecificInfo.empty());
    // The reader: a read that ends exactly at the end succeeds; one past it does not move.
    uint8_t ten[10] = {}, out[11];
    DataReaderMem r(ten, 10);
    EXPECT_EQ(r.read(out, 11), kReaderEndOfStream);
    EXPECT_EQ(r.position(), 0u);
    EXPECT_EQ(r.read(out, 10), kReaderOk);
    EXPECT_EQ(r.read(out, 1), kReaderEndOfStream);
}

TEST(AacDecoding, MatchesFfmpegAsSixteenBitStereo)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    struct {
        const char* name;
        const char* args;
        uint32_t rate, channels;
    } cases[] = {
        {"mono44.mp4", "-f lavfi -i sine=f=440:r=44100 -t 0.7 -c:a aac -aac_pns 0 -ac 1", 44100, 1},
        {"stereo48.mov", "-f lavfi -i sine=f=1000:r=48000 -t 0.7 -c:a aac -aac_pns 0 -ac 2", 48000, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.file(k.name);
        ASSERT_TRUE(ffmpeg(std::string(k.args) + " '" + path + "'"));
        auto stream = openStream(path);
        ASSERT_TRUE(stream);
        const MediaFormat f = stream->format();
        ASSERT_EQ(f.audio.codec, uint32_t(audioAac));
        EXPECT_EQ(f.audio.sampleRate, k.rate);
        EXPECT_EQ(f.audio.channelCount, k.channels);
        auto decoder = Mp4aDecoder::create();
        ASSERT_TRUE(decoder->configure(0, stream, 1));
        std::vector<int16_t> ours;
        for (int64_t s = 0;; s += 1024) {
            ReadResult r;
            if (stream->readAudio(MediaTime(s, f.audio.sampleRate), r) != 0) break;
            MediaData d;
            d.streamId = 0;
            d.format = f;
            d.setBuffer(bytesAt(path, r.offsets[0], r.sizes[0]));
            decoder->process(d, kAllocate);
            ASSERT_FALSE(d.hasStatus()) << s;
            EXPECT_EQ(d.format.audio.codec, uint32_t(audioPcm16));
            EXPECT_EQ(d.format.audio.channelCount, 2u);
            EXPECT_EQ(d.format.audio.sampleRate, k.rate) << "the rate stays as it was";
            const auto* p = reinterpret_cast<const int16_t*>(d.buffer(0)->data);
            ours.insert(ours.end(), p, p + d.buffer(0)->size / 2);
        }
        std::vector<int16_t> theirs;
        ASSERT_TRUE(ffmpegStereo16(path, theirs));
        // The first frame lacks the priming frame's overlap; from the second on
        // they agree (noise substitution is off: its noise depends on every frame decoded before).
        const size_t from = 2 * 1024, n = std::min(ours.size(), theirs.size());
        ASSERT_GT(n, from + 2 * 20000);
        int worst = 0;
        for (size_t i = from; i < n; ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        EXPECT_LE(worst, 1);
    }
}

// A movie cut without re-encoding, and one whose sound starts after its
// pictures: read from the clip's start (its first picture) as a player
// would, packet after packet with the leading samples dropped and silence
// where the reads say so, our sound at each picture is ffmpeg's decode at
// that picture's presentation time.
TEST(AacDecoding, SoundAtEachPictureIsFfmpegsAtItsTime)
{
    SKIP_WITHOUT_FFMPEG();
    if (!filestest::haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    TempDir dir;
    const std::string whole = dir.file("whole.mp4");
    const std::string h264 = "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p ";
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=s=64x48:r=25 -f lavfi -i sine=f=440:r=48000 -t 2 " + h264 +
                       "-c:a aac -aac_pns 0 -ac 2 '" + whole + "'"));
    struct {
        const char* name;
        std::string args;
    } cases[] = {
        {"cut.mp4", "-i '" + whole + "' -ss 0.52 -c copy"},
        {"late.mp4", "-f lavfi -i testsrc=s=64x48:r=25 -itsoffset 0.3 -f lavfi -i sine=f=440:r=48000 -t 2 " + h264 +
                         "-c:a aac -aac_pns 0 -ac 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(ffmpeg(c.args + " '" + path + "'"));
        // Where ffmpeg puts the first picture and the first sound sample, in samples.
        auto startOf = [&](const char* stream) {
            const std::string text =
                filestest::run("ffprobe -v error -select_streams " + std::string(stream) +
                               " -show_entries stream=start_pts,time_base -of csv=p=0 '" + path + "'");
            const int64_t den = std::stoll(text.substr(text.find('/') + 1));
            return std::stoll(text.substr(text.find(',') + 1)) * 48000 / den;
        };
        const int64_t pictureStart = startOf("v:0"), soundStart = startOf("a:0");
        auto stream = openStream(path);
        ASSERT_TRUE(stream);
        const MediaFormat f = stream->format();
        ASSERT_EQ(f.audio.codec, uint32_t(audioAac));
        ASSERT_EQ(f.audio.sampleRate, 48000u);
        auto decoder = Mp4aDecoder::create();
        ASSERT_TRUE(decoder->configure(0, stream, 1));
        std::vector<int16_t> ours; // stereo from the clip's time 0
        int64_t silence = 0;
        for (int64_t t = 0;;) {
            ReadResult r;
            if (stream->readAudio(MediaTime(t, 48000), r) != 0) break;
            ASSERT_GT(r.count, r.leadingSamples);
            if (r.offsets.empty()) {
                ours.resize(ours.size() + 2 * size_t(r.count));
                silence += r.count;
                t += r.count;
                continue;
            }
            MediaData d;
            d.streamId = 0;
            d.format = f;
            d.setBuffer(bytesAt(path, r.offsets[0], r.sizes[0]));
            decoder->process(d, kAllocate);
            ASSERT_FALSE(d.hasStatus()) << t;
            const auto* p = reinterpret_cast<const int16_t*>(d.buffer(0)->data);
            const size_t frames = d.buffer(0)->size / 4;
            ASSERT_EQ(frames, r.count);
            ours.insert(ours.end(), p + 2 * r.leadingSamples, p + 2 * frames);
            t += r.count - r.leadingSamples;
        }
        EXPECT_EQ(silence, std::max<int64_t>(soundStart - pictureStart, 0));
        const std::string raw = path + ".s16";
        ASSERT_TRUE(ffmpeg("-i '" + path + "' -map 0:a -f s16le -ac 2 '" + raw + "'"));
        const auto bytes = filestest::readFile(raw);
        std::vector<int16_t> theirs(bytes.size() / 2);
        std::memcpy(theirs.data(), bytes.data(), theirs.size() * 2);
        // Our sample i lies at ffmpeg's time pictureStart + i; theirs j at soundStart + j.
        // Our first packet lacks the overlap of the one before it: compare from the third on.
        const int64_t shift = pictureStart - soundStart;
        const int64_t from = silence + 2048;
        const int64_t to = std::min<int64_t>(int64_t(ours.size() / 2), int64_t(theirs.size() / 2) - shift);
        ASSERT_GT(to - from, 40000);
        int worst = 0;
        int64_t worstAt = 0;
        for (int64_t i = from; i < to; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const int d = std::abs(int(ours[size_t(2 * i + ch)]) - int(theirs[size_t(2 * (i + shift) + ch)]));
                if (d > worst) worst = d, worstAt = i;
            }
        EXPECT_LE(worst, 1) << "at our sample " << worstAt << " (picture " << worstAt / 1920 << ")";
    }
}

// A streaming encoder's sound has no descriptor: its units are ADTS framed
// and each header says what follows. Decoded without a stream, as the
// preview chain of an encoder decodes them, it is ffmpeg's decode.
TEST(AacDecoding, AdtsUnitsWithoutADescriptorMatchFfmpeg)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    const std::string path = dir.file("tone.aac");
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=1000:r=48000 -t 0.7 -c:a aac -aac_pns 0 -ac 2 -f adts '" + path + "'"));
    const auto adts = filestest::readFile(path);
    auto decoder = Mp4aDecoder::create();
    std::vector<int16_t> ours;
    for (size_t at = 0; at + 7 <= adts.size();) {
        const uint8_t* h = adts.data() + at;
        ASSERT_EQ(h[0], 0xFF);
        const size_t length = size_t(h[3] & 3) << 11 | size_t(h[4]) << 3 | size_t(h[5]) >> 5;
        ASSERT_GE(length, 7u);
        ASSERT_LE(at + length, adts.size());
        MediaData d;
        d.streamId = 0;
        d.format.audio.codec = audioAac;
        d.format.audio.sampleRate = 48000;
        d.format.audio.channelCount = 2;
        auto unit = MallocBuffer::createBuffer(uint32_t(length));
        std::memcpy(unit->data, h, length);
        d.setBuffer(unit);
        decoder->process(d, kAllocate);
        ASSERT_FALSE(d.hasStatus()) << "at byte " << at;
        ASSERT_EQ(d.format.audio.codec, uint32_t(audioPcm16));
        const auto* p = reinterpret_cast<const int16_t*>(d.buffer(0)->data);
        ours.insert(ours.end(), p, p + d.buffer(0)->size / 2);
        at += length;
    }
    std::vector<int16_t> theirs;
    ASSERT_TRUE(ffmpegStereo16(path, theirs));
    const size_t from = 2 * 1024, n = std::min(ours.size(), theirs.size());
    ASSERT_GT(n, from + 2 * 20000);
    int worst = 0, loudest = 0;
    for (size_t i = from; i < n; ++i) {
        worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        loudest = std::max(loudest, std::abs(int(ours[i])));
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(loudest, 2000) << "the tone (an eighth of full scale), not silence";
}

TEST(AacDecoding, HeAacIsResampledToTheStreamRate)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    // AAC at 24 kHz, announced with explicit SBR signalling: the decoder
    // works at 48 kHz, the stream's format says 24 kHz.
    const std::string path = dir.file("core24.mp4");
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=1000:r=24000 -t 1 -c:a aac -ac 2 '" + path + "'"));
    auto stream = openStream(path);
    ASSERT_TRUE(stream);
    MediaFormat f = stream->format();
    ASSERT_EQ(f.audio.sampleRate, 24000u);
    // object type 5 (SBR), 24000 (6), stereo, extension 48000 (3), core type 2
    const uint8_t esds[] = {0, 0, 0, 0, 3, 0x1B, 0, 1, 0, 4, 0x13, 0x40, 0x15, 0, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            5, 4, 0x2B, 0x11, 0x88, 0x00, 6, 1, 2};
    QMX::QT::AudioSpecificConfig asc;
    ASSERT_TRUE(parseAudioSpecificConfig(esds + 26, 4, asc));
    ASSERT_TRUE(asc.sbrPresent);
    ASSERT_EQ(asc.extensionSamplingFrequency, 48000u);
    ASSERT_EQ(asc.samplingFrequency, 24000u);
    ASSERT_EQ(asc.audioObjectType, 2);

    DataReaderMem reader(esds, sizeof esds);
    EsdsInfo info;
    ASSERT_EQ(parseEsds(reader, info), 0);
    ASSERT_EQ(info.decoderSpecificInfo.size(), 4u);
    // The decoder runs at the SBR rate; its output comes back at the stream's rate.
    kit::AacKit aac;
    ASSERT_TRUE(aac.init(info.decoderSpecificInfo.data(), info.decoderSpecificInfo.size(), int(f.audio.sampleRate)));
    std::vector<int16_t> all, pcm;
    for (int64_t s = 0;; s += 1024) {
        ReadResult r;
        if (stream->readAudio(MediaTime(s, 24000), r) != 0) break;
        ASSERT_FALSE(r.offsets.empty()) << s;
        auto bytes = filestest::readRange(path, r.offsets[0], r.sizes[0]);
        // The resampler is made on the first decode, from the frame's layout.
        scribbleStack();
        ASSERT_TRUE(aac.decode(bytes.data(), bytes.size(), pcm)) << s;
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(aac.decoderRate(), 48000);
    EXPECT_EQ(aac.outputRate(), 24000);
    const size_t frames = all.size() / 2;
    EXPECT_NEAR(double(frames), 22.0 * 1024, 2 * 1024) << "about one second at 24 kHz, not two";
    // The 1 kHz tone survives: count rising zero crossings over the middle half second.
    int crossings = 0;
    for (size_t i = frames / 4 + 1; i < frames / 4 + 12000; ++i)
        if (all[2 * (i - 1)] < 0 && all[2 * i] >= 0) ++crossings;
    EXPECT_NEAR(crossings, 500, 10);
}

TEST(PlaybackChain, H264AndAacClipsGetTheirDecoders)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    const std::string path = dir.file("clip.mp4");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=r=48000 -t 0.4 -c:v libx264 -g 12 "
                       "-pix_fmt yuv420p -c:a aac -ac 2 '" + path + "'"));
    auto stream = openStream(path);
    ASSERT_TRUE(stream);
    ImageFormat uyvy;
    uyvy.codec = image2vuy;
    AudioFormat pcm;
    pcm.codec = audioPcm16;
    pcm.channelCount = 2;
    pcm.sampleRate = 48000;
    std::shared_ptr<MediaNode> first, last;
    ASSERT_FALSE(createVideoConversionChain(stream, {uyvy}, {pcm}, first, last));
    std::vector<std::pair<int, int>> codecs; // (input, output) of each codec node, image or sound
    for (auto n = first; n; n = n->downstream())
        if (auto* d = dynamic_cast<DecoderBase*>(n.get())) {
            const auto& c = *d->codec();
            codecs.emplace_back(c.inputImageCodec() ? c.inputImageCodec() : c.inputAudioCodec(),
                                c.inputImageCodec() ? c.outputImageCodec() : c.outputAudioCodec());
        }
    const std::vector<std::pair<int, int>> expected = {
        {imageH264, imageYuv8Alt}, {imageYuv8Alt, image2vuy}, {imageBgra, image2vuy}, {audioAac, audioPcm16}};
    EXPECT_EQ(codecs, expected);
    EXPECT_NE(dynamic_cast<AudioDataMerger*>(last.get()), nullptr);
    for (auto n = first; n; n = n->downstream())
        if (auto* p = dynamic_cast<ProcessNode*>(n.get())) p->stopWorkers();
}

TEST(PlaybackChain, SerialDecoderNodeReportsItsBacklogBeforeEveryRound)
{
    struct Counting : CodecBase {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<unsigned> backlogs;
        int inputImageCodec() const override { return imageH264; }
        int outputImageCodec() const override { return imageYuv8Alt; }
        bool isParallelSafe() const override { return false; }
        void process(MediaData&, const BufferAllocator&) override {}
        void checkBacklog(unsigned waiting) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            backlogs.push_back(waiting);
            changed.notify_all();
        }
        int processPacket(const MediaPacketPtr&, const BufferAllocator&, MediaPacketPtr&) override { return 1; }
    };
    auto codec = std::make_shared<Counting>();
    auto node = createElement<DecoderBase>(codec, std::shared_ptr<MediaStream>(), 1);
    for (int i = 0; i < 5; ++i) node->deliver(MediaPacket::create(1, uint32_t(i), flagVideo, FrameTiming()));
    {
        std::unique_lock<std::mutex> lock(codec->mutex);
        codec->changed.wait(lock, [&] { return codec->backlogs.size() == 5; });
        for (unsigned waiting : codec->backlogs) EXPECT_LE(waiting, 4u);
    }
    node->stopWorkers();
}

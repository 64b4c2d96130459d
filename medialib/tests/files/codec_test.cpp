// Codec factory, the pixel conversion codec, the encoder node's header room
// and the recording chain.
#include <gtest/gtest.h>

#include <cstring>

#include "files_test_support.h"
#include "medialib/AudioNodes.h"
#include "medialib/Clip.h"
#include "medialib/Codecs.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "pixconv/PixelConvert.h"

using namespace MediaLib;
using namespace filestest;

namespace {

std::vector<ImageFormat> list(std::initializer_list<uint32_t> codes)
{
    std::vector<ImageFormat> out;
    for (uint32_t c : codes) {
        ImageFormat f;
        f.codec = c;
        out.push_back(f);
    }
    return out;
}

MediaFormat picture(uint32_t codec, uint32_t width, uint32_t height)
{
    MediaFormat f;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    f.image.codec = codec;
    f.image.width = width;
    f.image.height = height;
    return f;
}

} // namespace

TEST(CodecFactory, FirstAcceptedTargetWins)
{
    struct {
        int source;
        std::initializer_list<uint32_t> accepted;
        int made; // 0: no codec
    } cases[] = {
        {16, {17}, 0},          {16, {21, 18}, 18},      {17, {16, 18}, 18}, {17, {16}, 16},
        {18, {21, 17, 16}, 16}, {19, {16, 21}, 21},       {20, {19}, 19},     {21, {17, 16}, 17},
        {22, {16}, 16},         {107, {16}, 0},           {99, {16}, 0}, // planar 4:2:0 through the colour conversion
    };
    for (const auto& c : cases) {
        std::shared_ptr<CodecBase> codec;
        EXPECT_EQ(selectCodec(c.source, list(c.accepted), codec), c.made != 0) << c.source;
        if (c.made) {
            ASSERT_TRUE(codec);
            EXPECT_EQ(codec->inputImageCodec(), c.source);
            EXPECT_EQ(codec->outputImageCodec(), c.made) << c.source;
            EXPECT_TRUE(codec->isParallelSafe());
        }
    }
}

TEST(PixelConversionCodec, ConvertsOnlyItsSourceWithTheWidthsMatrix)
{
    for (uint32_t width : {720u, 721u}) {
        MediaFormat f = picture(imageBgra, width, 4);
        MediaData d = videoFrame(f, 0, 5);
        std::vector<uint8_t> source(d.buffer(0)->data, d.buffer(0)->data + d.buffer(0)->size);
        QMXPixelConversionCodec codec(imageBgra, image2vuy);
        codec.process(d, [](MediaData& data, uint32_t size) { return allocate(data, size); });
        ASSERT_FALSE(d.hasStatus());
        EXPECT_EQ(d.format.image.codec, uint32_t(image2vuy));
        const uint32_t row = 4 * ((width + 1) / 2); // whole pairs, also at the odd width
        EXPECT_EQ(d.format.image.rowBytes, row);
        std::vector<uint8_t> expected(row * 4);
        auto fn = pixconv::selectPixelConverter(pixconv::kFormatBgra, pixconv::kFormat2vuy,
                                                width > 720 ? pixconv::kMatrixRec709 : pixconv::kMatrixRec601);
        fn(width, 4, expected.data(), int32_t(row), source.data(), int32_t(width * 4));
        EXPECT_EQ(std::memcmp(d.buffer(0)->data, expected.data(), expected.size()), 0) << width;
    }
    // A frame in another format passes unchanged.
    MediaData other = videoFrame(picture(image2vuy, 64, 2), 0, 1);
    auto before = other.buffer(0);
    QMXPixelConversionCodec codec(imageBgra, image2vuy);
    codec.process(other, [](MediaData& data, uint32_t size) { return allocate(data, size); });
    EXPECT_EQ(other.buffer(0), before);
    EXPECT_FALSE(other.hasStatus());
    // No converter for the pair, no output buffer, too few source bytes, or
    // rows narrower than their pixels (each would be read into the next, the
    // bytes in all being enough): a forced status, no buffers.
    struct {
        int from, to;
        bool allocates;
        uint32_t cut;
        uint32_t status;
        uint32_t rowBytes = 0; // of the 64-pixel BGRA source; 0: its own
    } failures[] = {{imageBgra, imageRgbx, true, 0, Errors::StillConversionFailed},
                    {imageBgra, image2vuy, false, 0, Errors::CannotMake},
                    {imageBgra, image2vuy, true, 16, Errors::StillConversionFailed},
                    {imageBgra, image2vuy, true, 0, Errors::StillConversionFailed, 252}};
    for (const auto& c : failures) {
        MediaData d = videoFrame(picture(imageBgra, 64, 2), 0, 1);
        d.buffer(0)->size -= c.cut;
        d.format.image.rowBytes = c.rowBytes;
        QMXPixelConversionCodec bad(c.from, c.to);
        bad.process(d, [&](MediaData& data, uint32_t size) { return c.allocates ? allocate(data, size) : nullptr; });
        EXPECT_EQ(d.status(), c.status);
        EXPECT_EQ(d.bufferCount(), 0);
    }
}

// Rows of 'v210' and the 10-bit RGB codes are padded out to whole blocks of
// 48 or 64 pixels, and movie and AVI files store them so. The padding is
// zero, whatever the output block held before: a reused block holds an
// earlier frame's bytes, or another file's, which would go into the file.
TEST(PixelConversionCodec, RowPaddingOfItsOutputIsZeroWhateverTheBlockHeld)
{
    struct Case {
        uint32_t from, to, width;
    } cases[] = {
        {imageBgra, imageV210, 64},  {imageBgra, imageV210, 1280}, {image2vuy, imageV210, 100},
        {imageBgra, imageR210, 720}, {imageV210, imageR210, 100},  {imageBgra, imageR10b, 100},
        {image2vuy, imageR10b, 100}, {imageV210, imageR10l, 100},  {imageR210, imageV210, 64},
    };
    constexpr uint8_t kEarlier = 0xA5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " at " << c.width);
        MediaData d = videoFrame(picture(c.from, c.width, 3), 0, 5);
        QMXPixelConversionCodec codec(int(c.from), int(c.to));
        codec.process(d, [](MediaData& data, uint32_t size) {
            auto b = allocate(data, size);
            if (b && b->data)
                std::memset(b->data, kEarlier, b->size);
            return b;
        });
        ASSERT_FALSE(d.hasStatus());
        const uint32_t row = d.format.image.rowBytes, tight = tightRowBytesForImageCodec(c.to, c.width);
        ASSERT_GT(row, tight) << "rows with padding";
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = tight; x < row; ++x)
                ASSERT_EQ(d.buffer(0)->data[y * row + x], 0) << "row " << y << ", byte " << x;
    }
}

TEST(EncoderNode, HeaderRoomInFrontOfEveryFrame)
{
    std::shared_ptr<CodecBase> codec;
    ASSERT_TRUE(createCodec(image2vuy, imageBgra, codec));
    auto node = createElement<NewEncoderBase>(codec, 32, 32);
    MediaFormat f = picture(image2vuy, 64, 4);
    auto packet = MediaPacket::create(0, 0, flagVideo, FrameTiming());
    packet->stream(0) = videoFrame(f, 0, 9);
    ASSERT_EQ(node->processVideo(packet), 0);
    MediaData& out = packet->stream(0);
    ASSERT_EQ(out.format.image.codec, uint32_t(imageBgra));
    auto b = out.buffer(0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data - b->storage, 32);
    EXPECT_EQ(b->size, 64u * 4 * 4);
    EXPECT_TRUE(out.hasHeadRoomVideo());
    node->stopWorkers();

    // Such a frame goes into a TGA file with one write, header in the room.
    registerFileFormats();
    TempDir dir;
    MediaFormat tga = picture(imageBgra, 64, 4);
    tga.container = containerTga;
    auto stream = MediaStream::create();
    stream->setFormat(tga);
    stream->setClipName(u"Take");
    stream->setClipPath(dir.wpath());
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(tga, writer), 0);
    ASSERT_EQ(writer->setStream(stream), 0);
    std::vector<uint8_t> pixels(b->data, b->data + b->size);
    ASSERT_EQ(writer->write(out), 0);
    auto file = readFile(dir.path + "/Take/00000000.tga");
    ASSERT_EQ(file.size(), 32u + pixels.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 32));
}

TEST(EncodingChain, OneEncoderNodeAfterTheMixer)
{
    registerFileFormats();
    MediaFormat source = picture(image2vuy, 64, 4);
    MediaFormat target = picture(imageR10b, 64, 4);
    std::shared_ptr<FileWriter> writer;
    std::shared_ptr<MediaNode> first, last;
    ASSERT_FALSE(createEncodingChain(writer, source, target, first, last));
    ASSERT_TRUE(first);
    ASSERT_NE(first, last);
    EXPECT_EQ(first->downstream(), last);
    auto* encoder = dynamic_cast<NewEncoderBase*>(last.get());
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->codec()->outputImageCodec(), int(imageR10b));
    first->shutdownHub();
    last->shutdownHub();
    // No route at all: true.
    MediaFormat compressed = picture(imageH264, 64, 4);
    EXPECT_TRUE(createEncodingChain(writer, compressed, target, first, last));
}

TEST(PlaybackChain, DecoderOnlyWhenNeededThenCatchAllAndMerger)
{
    struct {
        uint32_t source;
        std::initializer_list<uint32_t> accepted;
        bool fails;
        int nodes;           // nodes in the chain
        int firstOutput;     // output code of the first node when it is a codec node, else 0
    } cases[] = {
        {image2vuy, {image2vuy}, false, 2, int(image2vuy)}, // catch-all 18 -> 16, merger
        {imageV210, {image2vuy}, false, 3, int(image2vuy)},                       // 17 -> 16, 18 -> 16, merger
        {imageBgra, {imageBgra}, false, 1, 0},                                     // merger only
        {imageH264, {image2vuy}, true, 0, 0},                                      // no parameter sets: no decoder
    };
    for (const auto& c : cases) {
        auto stream = MediaStream::create();
        MediaFormat f = picture(c.source, 64, 4);
        stream->setFormat(f);
        std::shared_ptr<MediaNode> first, last;
        EXPECT_EQ(createVideoConversionChain(stream, list(c.accepted), {}, first, last), c.fails) << c.source;
        int count = 0;
        for (auto n = first; n; n = n->downstream()) ++count;
        EXPECT_EQ(count, c.nodes) << c.source;
        if (c.nodes > 1) {
            auto* decoder = dynamic_cast<DecoderBase*>(first.get());
            ASSERT_NE(decoder, nullptr);
            EXPECT_EQ(decoder->codec()->outputImageCodec(), c.firstOutput) << c.source;
        }
        if (last) {
            EXPECT_NE(dynamic_cast<AudioDataMerger*>(last.get()), nullptr) << c.source;
        }
        for (auto n = first; n; n = n->downstream()) {
            if (auto* p = dynamic_cast<ProcessNode*>(n.get())) p->stopWorkers();
        }
    }
}

namespace {
std::vector<int> g_configuredStreams;
// Notes which streams it was configured for; registered for an otherwise unused code.
class ConfigNotingCodec : public CodecBase {
public:
    int inputImageCodec() const override { return 14; }
    int outputImageCodec() const override { return imageBgra; }
    bool configure(int streamId, const std::shared_ptr<MediaStream>& stream, int) override
    {
        if (stream) g_configuredStreams.push_back(streamId);
        return true;
    }
    void process(MediaData&, const BufferAllocator&) override {}
    bool isParallelSafe() const override { return true; }
};
std::shared_ptr<CodecBase> makeConfigNoting(int, int) { return std::make_shared<ConfigNotingCodec>(); }
} // namespace

// A decoder for a clip is set up for each of its streams, not only the first.
TEST(CodecChains, ADecoderForAClipIsConfiguredForEveryStream)
{
    registerCodecRoute({14, imageBgra, 0, &makeConfigNoting});
    MediaFormat f = aviFormat(14, 64, 8, 1000, 25000);
    f.stereoMode = 1;
    auto meta = MetaDataStore::create();
    meta->writeMediaFormat(f);
    meta->setClipPath(u"/tmp");
    meta->setClipName(u"Eyes");
    Clip::Ptr clip;
    ASSERT_EQ(Clip::createForRecording(meta, clip), Errors::Success);
    ASSERT_EQ(clip->streamCount(Clip::kindAll), 2);
    g_configuredStreams.clear();
    ImageFormat bgra;
    bgra.codec = imageBgra;
    std::shared_ptr<MediaNode> first, last;
    ASSERT_FALSE(createVideoConversionChain(clip, {bgra}, {}, first, last));
    EXPECT_EQ(g_configuredStreams, (std::vector<int>{0, 1}));
    if (first) first->shutdownHub();
}

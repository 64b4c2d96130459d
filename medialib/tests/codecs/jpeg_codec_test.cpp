// Motion JPEG encoding and JPEG decoding: the colour passes, the "AVI1" field
// layout, recordings ffmpeg reads, decodes that match ffmpeg's, and frames
// that must not decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "codec_test_support.h"
#include "codeckit/jpeg.h"
#include "codecs/CodecModules.h"
#include "medialib/Codecs.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"
#include "medialib/Library.h"

using namespace MediaLib;
using namespace codectest;
using filestest::TempDir;

namespace {

const BufferAllocator kAllocate = [](MediaData& d, uint32_t size) { return allocate(d, size); };

MediaFormat picture(uint32_t codec, uint32_t width, uint32_t height, uint32_t fieldOrder)
{
    MediaFormat f = filestest::aviFormat(codec, width, height, 1001, 30000);
    f.image.fieldOrder = fieldOrder;
    return f;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The markers of a JPEG image up to its scan.
std::vector<int> headerMarkers(const uint8_t* p, size_t n)
{
    std::vector<int> markers{p[1]};
    size_t i = 2;
    while (i + 4 <= n && markers.back() != 0xDA) {
        if (p[i] != 0xFF)
            break;
        markers.push_back(p[i + 1]);
        i += 2 + (size_t(p[i + 2]) << 8 | p[i + 3]);
    }
    return markers;
}

// Height of the SOF0 segment of an image.
int frameHeight(const uint8_t* p, size_t n)
{
    for (size_t i = 2; i + 9 < n;) {
        if (p[i + 1] == 0xC0)
            return p[i + 5] << 8 | p[i + 6];
        i += 2 + (size_t(p[i + 2]) << 8 | p[i + 3]);
    }
    return -1;
}

// ffmpeg's decode with the colour handling of our decoder: full-range BT.601
// to video range, and to BT.709 above 720 pixels.
std::string peerConversion(int width)
{
    return std::string("-vf scale=in_range=full:out_range=tv:in_color_matrix=bt601:out_color_matrix=") +
           (width > 720 ? "bt709" : "bt601") + ",format=uyvy422";
}

MediaData encode(const MediaFormat& f, const std::vector<uint8_t>& source)
{
    MediaData d = frameOf(f, source);
    JpegEncoder().process(d, kAllocate);
    return d;
}

} // namespace

TEST(ColourPasses, RangeVectorsAndTheMatrixPasses)
{
    struct {
        void (*kernel)(const uint8_t*, uint8_t*, int, int, int, int);
        uint8_t in[4];
        uint8_t out[4];
    } cases[] = {
        // Video to full range: Cb Y Cr Y in, Y Cb Y Cr out; Y 16 -> 0, 235 -> 255, C 128 stays.
        {QMX::Core::widenScaleSwap16Rows, {128, 16, 128, 235}, {0, 128, 255, 128}},
        {QMX::Core::widenScaleSwap16Rows, {16, 0, 240, 255}, {0, 0, 255, 255}},
        // Full to video range: Y Cb Y Cr in, Cb Y Cr Y out; Y 0 -> 16, 255 -> 235, C 255 -> 239.
        {QMX::Core::widenScaleSwap16, {0, 128, 255, 255}, {128, 16, 239, 235}},
        {QMX::Core::widenScaleSwap16, {255, 0, 0, 128}, {16, 235, 128, 16}},
        // Neutral grey keeps neutral chroma through both matrices.
        {QMX::Core::matrixPack16, {128, 126, 128, 126}, {128, 128, 128, 128}},
        {QMX::Core::swapMatrixPack16, {128, 128, 128, 128}, {128, 126, 128, 126}},
    };
    for (const auto& c : cases) {
        uint8_t out[4] = {};
        c.kernel(c.in, out, 2, 4, 4, 1);
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.out, c.out + 4))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << "," << int(c.in[3]);
    }
    // An odd width converts its last pair and nothing past the row.
    std::vector<uint8_t> row(16, 128), out(16, 0xEE);
    QMX::Core::widenScaleSwap16(row.data(), out.data(), 3, 16, 16, 1);
    EXPECT_NE(out[7], 0xEE);
    EXPECT_EQ(out[8], 0xEE);
}

TEST(JpegDecoding, WidthChoosesTheRangeOrTheMatrixPass)
{
    // A flat full-range colour image, decoded with each pass: 720 takes the
    // range-only pass, 721 the BT.601 to BT.709 matrix.
    for (int width : {720, 721}) {
        const int height = 8, pairs = (width + 1) / 2;
        std::vector<uint8_t> y(size_t(pairs) * 2 * height, 180), cb(size_t(pairs) * height, 60),
            cr(size_t(pairs) * height, 200);
        const uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
        const int strides[3] = {pairs * 2, pairs, pairs};
        uint8_t app0[18] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0};
        std::vector<uint8_t> jpeg(1 << 20);
        codeckit::JpegCompressor kit;
        const size_t n = kit.compress422(planes, strides, width, height, 98, app0, jpeg.data(), jpeg.size());
        ASSERT_GT(n, 0u);
        const int row = pairs * 4;
        std::vector<uint8_t> decoded(size_t(row) * height);
        ASSERT_TRUE(decodeJpegImage(jpeg.data(), n, decoded.data(), row, JpegPixels::ycbcr422, width, height));
        const uint8_t full[4] = {180, 60, 180, 200};
        uint8_t range[4], matrix[4];
        QMX::Core::widenScaleSwap16(full, range, 2, 4, 4, 1);
        QMX::Core::swapMatrixPack16(full, matrix, 2, 4, 4, 1);
        ASSERT_NE(std::memcmp(range, matrix, 4), 0);
        const uint8_t* centre = decoded.data() + size_t(row) * 4 + 200;
        EXPECT_EQ(std::memcmp(centre, width == 720 ? range : matrix, 4), 0) << width;
    }
}

TEST(JpegDecoding, FullResolutionChromaTakesTheThreeTapFilter)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    const std::string jpg = dir.file("444.jpg");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=64x16 -frames:v 1 -pix_fmt yuvj444p '" + jpg + "'"));
    const auto bytes = filestest::readFile(jpg);
    codeckit::JpegDecompressor kit;
    codeckit::JpegInfo info;
    ASSERT_TRUE(kit.readHeader(bytes.data(), bytes.size(), info));
    ASSERT_EQ(info.sampling, codeckit::JpegSampling::s444);
    std::vector<uint8_t> y(64 * 16), u(64 * 16), v(64 * 16);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {64, 64, 64};
    ASSERT_TRUE(kit.decodePlanes(bytes.data(), bytes.size(), planes, strides));
    std::vector<uint8_t> decoded(128 * 16);
    ASSERT_TRUE(decodeJpegImage(bytes.data(), bytes.size(), decoded.data(), 128, JpegPixels::ycbcr422, 64, 16));
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    for (int row = 0; row < 16; ++row)
        for (int i = 0; i < 32; ++i) {
            const uint8_t* cu = &u[row * 64];
            const uint8_t* cv = &v[row * 64];
            const int l = i ? 2 * i - 1 : 0;
            const uint8_t full[4] = {y[row * 64 + 2 * i], uint8_t(avg(avg(cu[l], cu[2 * i + 1]), cu[2 * i])),
                                     y[row * 64 + 2 * i + 1], uint8_t(avg(avg(cv[l], cv[2 * i + 1]), cv[2 * i]))};
            uint8_t expected[4];
            QMX::Core::widenScaleSwap16(full, expected, 2, 4, 4, 1);
            ASSERT_EQ(std::memcmp(expected, &decoded[row * 128 + i * 4], 4), 0) << row << " " << i;
        }
}

TEST(MotionJpeg, InterlacedFrameIsTwoFieldImagesOddRowsFirst)
{
    const int w = 1920, h = 1080;
    const auto source = smooth2vuy(w, h, w * 2);
    std::vector<uint8_t> streams[2];
    for (uint32_t order : {2u, 3u}) {
        MediaData d = encode(picture(image2vuy, w, h, order), source);
        ASSERT_FALSE(d.hasStatus());
        ASSERT_EQ(d.format.image.codec, uint32_t(imageJpeg));
        auto b = d.buffer(0);
        EXPECT_EQ(d.format.image.rowBytes, (b->size + 1080) / 1080);
        streams[order - 2].assign(b->data, b->data + b->size);
    }
    // Upper- and lower-field-first frames give the same bytes.
    ASSERT_EQ(streams[0], streams[1]);
    const auto& s = streams[0];
    const uint32_t first = be32(&s[12]);
    ASSERT_LT(first, s.size());
    EXPECT_EQ(be32(&s[16]), first);
    EXPECT_EQ(s[first - 2], 0xFF);
    EXPECT_EQ(s[first - 1], 0xD9) << "the second image starts right after the first one's EOI";
    const uint8_t* second = &s[first];
    EXPECT_EQ(first + be32(second + 12), s.size());
    EXPECT_EQ(be32(second + 16), be32(second + 12));
    int field = 1;
    for (const uint8_t* image : {s.data(), second}) {
        const size_t n = be32(image + 12);
        EXPECT_EQ(headerMarkers(image, n),
                  (std::vector<int>{0xD8, 0xE0, 0xDD, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 6), 4), "AVI1");
        EXPECT_EQ(image[10], field++);
        EXPECT_EQ(frameHeight(image, n), 540);
    }
    int64_t sizes[2];
    findAvi1Fields(s.data(), s.size(), sizes);
    EXPECT_EQ(sizes[0], int64_t(first));
    EXPECT_EQ(sizes[1], int64_t(s.size() - first));

    // A progressive frame is one image with field number 0.
    MediaData p = encode(picture(image2vuy, w, h, 1), source);
    ASSERT_FALSE(p.hasStatus());
    const uint8_t* image = p.buffer(0)->data;
    EXPECT_EQ(image[10], 0);
    EXPECT_EQ(be32(image + 12), p.buffer(0)->size);
    EXPECT_EQ(frameHeight(image, p.buffer(0)->size), 1080);
    findAvi1Fields(image, p.buffer(0)->size, sizes);
    EXPECT_EQ(sizes[1], -1);
}

TEST(MotionJpeg, RoundTripThroughOurDecoderAndFfmpegs)
{
    // q90 above 720 pixels (through the matrix passes), q98 at 720 and below.
    struct {
        int w, h;
        uint32_t order;
        double ours, peer; // agreed lowest PSNR in dB
    } cases[] = {{1920, 1080, 2, 38.0, 34.0}, {720, 486, 3, 42.0, 40.0}};
    const bool peer = filestest::haveTool("ffmpeg");
    for (const auto& c : cases) {
        const MediaFormat f = picture(image2vuy, c.w, c.h, c.order);
        // A camera-like picture (colours inside the gamut) when ffmpeg can make one.
        TempDir sourceDir;
        std::vector<uint8_t> source;
        if (peer && ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                           " -frames:v 1 -pix_fmt uyvy422 -f rawvideo '" + sourceDir.file("src.raw") + "'"))
            source = filestest::readFile(sourceDir.file("src.raw"));
        if (source.size() != size_t(c.w) * 2 * c.h)
            source = smooth2vuy(c.w, c.h, c.w * 2, 1);
        MediaData d = encode(f, source);
        ASSERT_FALSE(d.hasStatus());
        std::vector<uint8_t> jpeg(d.buffer(0)->data, d.buffer(0)->data + d.buffer(0)->size);
        JpegDecoder(image2vuy).process(d, kAllocate);
        ASSERT_FALSE(d.hasStatus());
        ASSERT_EQ(d.format.image.codec, uint32_t(image2vuy));
        EXPECT_GE(psnr2vuy(d.buffer(0)->data, d.format.image.bytesPerRow(), source.data(), c.w * 2, c.w, c.h), c.ours)
            << c.w;
        if (!peer)
            continue;
        // ffmpeg reads the fields of our frame (as an .avi it sees two images).
        TempDir dir;
        const std::string path = dir.file("frame.mjpeg");
        filestest::writeFile(path, jpeg);
        const auto theirs = ffmpegDecode(path, peerConversion(c.w));
        ASSERT_FALSE(theirs.empty());
        // ffmpeg's raw MJPEG reader takes the first field only: it must match
        // the odd rows of our decode.
        ASSERT_GE(theirs.size(), size_t(c.w) * 2 * (c.h / 2));
        const uint8_t* ours = d.buffer(0)->data;
        const uint32_t row = d.format.image.bytesPerRow();
        EXPECT_GE(psnr2vuy(ours + row, 2 * row, theirs.data(), c.w * 2, c.w, c.h / 2), c.peer) << c.w;
        double sum = 0;
        for (int r = 0; r < c.h / 2; ++r) {
            const uint8_t* a = theirs.data() + size_t(r) * c.w * 2;
            const uint8_t* b = source.data() + size_t(2 * r + 1) * c.w * 2;
            sum += std::pow(10.0, -psnr(a, b, size_t(c.w) * 2) / 10.0);
        }
        // ffmpeg's decode, in our colour handling, against the source field.
        EXPECT_GE(10.0 * std::log10((c.h / 2) / sum), c.w > 720 ? 32.0 : 45.0) << c.w;
    }
}

TEST(MotionJpeg, RecordingToAviReadsCleanlyInFfmpeg)
{
    SKIP_WITHOUT_FFMPEG();
    registerFileFormats();
    const int w = 1920, h = 1080;
    MediaFormat source = picture(image2vuy, w, h, 2);
    MediaFormat target = source;
    target.image.codec = imageJpeg;
    // The recording chain picks the Motion JPEG encoder for 2vuy -> MJPEG.
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(target, writer), 0);
    std::shared_ptr<MediaNode> first, last;
    ASSERT_FALSE(createEncodingChain(writer, source, target, first, last));
    auto* encoder = dynamic_cast<NewEncoderBase*>(last.get());
    ASSERT_NE(encoder, nullptr);
    EXPECT_NE(dynamic_cast<JpegEncoder*>(encoder->codec().get()), nullptr);

    TempDir dir;
    ASSERT_EQ(writer->setStream(filestest::clipStream(dir.wpath(), u"Take", target)), 0);
    for (int i = 0; i < 3; ++i) {
        auto packet = MediaPacket::create(0, uint32_t(i), flagVideo, FrameTiming());
        MediaData& d = packet->stream(0);
        d = frameOf(source, smooth2vuy(w, h, w * 2, i));
        d.startTime = MediaTime(i * 1001, 30000);
        d.duration = 1001;
        ASSERT_EQ(encoder->processVideo(packet), 0);
        ASSERT_FALSE(d.hasStatus());
        ASSERT_EQ(writer->write(d), 0);
    }
    ASSERT_EQ(writer->close(), 0);
    for (auto n = first; n; n = n->downstream())
        if (auto* p = dynamic_cast<ProcessNode*>(n.get()))
            p->stopWorkers();
    std::string path;
    for (char16_t c : writer->clipFileName())
        path += char(c);
    EXPECT_EQ(filestest::peerComplaints(path), "");
    EXPECT_EQ(filestest::run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                             "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                             path + "'"),
              "mjpeg,1920,1080,3\n");
}

// Every mode of the card, filled with one flat colour. A flat picture's scan
// can hold no 0xFF byte at all: then a reader that steps over the scan by its
// length without the stuffed zeros lands past the EOI's 0xFF (ffmpeg does so
// while it probes a file) unless fill bytes come first. Every image of the
// frame, as a file of its own, reads in ffmpeg without a complaint, and our
// decoder (which stops on any warning) gives the colour back.
TEST(MotionJpeg, FlatPicturesOfEveryCardModeReadWithoutAComplaint)
{
    SKIP_WITHOUT_FFMPEG();
    struct {
        int w, h;
        uint32_t order;
    } modes[] = {{1920, 1080, 2}, {1280, 720, 1}, {720, 576, 2}, {720, 486, 3}};
    struct {
        const char* name;
        uint8_t pair[4]; // Cb Y Cr Y, video range
    } colours[] = {{"black", {128, 16, 128, 16}},
                   {"white", {128, 235, 128, 235}},
                   {"grey", {128, 126, 128, 126}},
                   {"teal", {170, 100, 90, 100}}};
    TempDir dir;
    const std::string file = dir.file("image.jpg");
    for (const auto& m : modes)
        for (const auto& c : colours) {
            const std::string what = std::to_string(m.w) + "x" + std::to_string(m.h) + " " + c.name;
            std::vector<uint8_t> source(size_t(m.w) * 2 * m.h);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = c.pair[i % 4];
            MediaData d = encode(picture(image2vuy, m.w, m.h, m.order), source);
            ASSERT_FALSE(d.hasStatus()) << what;
            const std::vector<uint8_t> frame(d.buffer(0)->data, d.buffer(0)->data + d.buffer(0)->size);
            int64_t sizes[2];
            findAvi1Fields(frame.data(), frame.size(), sizes);
            const size_t first = sizes[1] > 0 ? size_t(sizes[0]) : frame.size();
            for (const auto& [at, n] : {std::pair<size_t, size_t>{0, first}, {first, frame.size() - first}}) {
                if (n == 0)
                    continue;
                filestest::writeFile(file, std::vector<uint8_t>(frame.begin() + long(at), frame.begin() + long(at + n)));
                EXPECT_EQ(filestest::run("ffmpeg -nostdin -v warning -i '" + file + "' -f null - 2>&1"), "")
                    << what << (at ? ", second field" : "");
            }
            std::vector<uint8_t> decoded(source.size());
            ASSERT_TRUE(decodeJpegFrame(frame.data(), frame.size(), JpegPixels::ycbcr422, decoded.data(), m.w * 2, m.w,
                                        m.h))
                << what;
            const uint8_t* centre = decoded.data() + size_t(m.h / 2) * m.w * 2 + m.w;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(centre[k], c.pair[k], 2) << what << " byte " << k;
        }
}

// The fill before EOI changes no decoded pixel, in our decoder or ffmpeg's:
// a busy picture decodes the same with the fill taken out.
TEST(MotionJpeg, FillBeforeTheEndChangesNoDecodedPixel)
{
    const int w = 1280, h = 720;
    MediaData d = encode(picture(image2vuy, w, h, 1), smooth2vuy(w, h, w * 2, 3));
    ASSERT_FALSE(d.hasStatus());
    const std::vector<uint8_t> filled(d.buffer(0)->data, d.buffer(0)->data + d.buffer(0)->size);
    const size_t n = filled.size();
    ASSERT_GE(n, 4u);
    ASSERT_EQ(std::vector<uint8_t>(filled.end() - 4, filled.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xD9}));
    std::vector<uint8_t> bare(filled.begin(), filled.end() - 4);
    bare.push_back(0xFF);
    bare.push_back(0xD9);
    for (int at : {12, 16})
        for (int k = 0; k < 4; ++k)
            bare[size_t(at + k)] = uint8_t((n - 2) >> (24 - 8 * k));
    std::vector<uint8_t> a(size_t(w) * 2 * h), b(a.size(), 0xEE);
    ASSERT_TRUE(decodeJpegFrame(filled.data(), n, JpegPixels::ycbcr422, a.data(), w * 2, w, h));
    ASSERT_TRUE(decodeJpegFrame(bare.data(), bare.size(), JpegPixels::ycbcr422, b.data(), w * 2, w, h));
    EXPECT_EQ(a, b);
    if (!filestest::haveTool("ffmpeg"))
        return;
    TempDir dir;
    filestest::writeFile(dir.file("filled.jpg"), filled);
    filestest::writeFile(dir.file("bare.jpg"), bare);
    const auto theirs = ffmpegDecode(dir.file("filled.jpg"), "-pix_fmt uyvy422");
    ASSERT_EQ(theirs.size(), a.size());
    EXPECT_EQ(theirs, ffmpegDecode(dir.file("bare.jpg"), "-pix_fmt uyvy422"));
}

TEST(JpegDecoding, MatchesFfmpegOnItsOwnMotionJpeg)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    const std::string avi = dir.file("peer.avi");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 -pix_fmt yuvj422p -c:v mjpeg -q:v 2 '" +
                       avi + "'"));
    Movie movie;
    ASSERT_TRUE(demux(avi, movie));
    const auto theirs = ffmpegDecode(avi, peerConversion(1280));
    ASSERT_EQ(theirs.size(), 1280u * 720 * 2);
    MediaData d = frameOf(picture(imageJpeg, 1280, 720, 1), movie.packets[0]);
    JpegDecoder(image2vuy).process(d, kAllocate);
    ASSERT_FALSE(d.hasStatus());
    EXPECT_GE(psnr2vuy(d.buffer(0)->data, d.format.image.bytesPerRow(), theirs.data(), 2560, 1280, 720), 40.0);
    // And to BGRA against ffmpeg's BGRA.
    const auto bgra = ffmpegDecode(avi, "-pix_fmt bgra");
    MediaData e = frameOf(picture(imageJpeg, 1280, 720, 1), movie.packets[0]);
    JpegDecoder(imageBgra).process(e, kAllocate);
    ASSERT_FALSE(e.hasStatus());
    EXPECT_EQ(e.format.image.rowBytes, 1280u * 4);
    EXPECT_GE(psnr(e.buffer(0)->data, bgra.data(), bgra.size()), 33.0);
}

namespace {
std::atomic<int> frameSizedAllocations{0};

void* countFrameSized(int size)
{
    if (size >= 1 << 20)
        ++frameSizedAllocations;
    void* block = nullptr;
    return ::posix_memalign(&block, 4096, size_t(size)) == 0 ? block : nullptr;
}
} // namespace

TEST(JpegDecoding, FramesInHeapBuffersReuseOneOutputBlock)
{
    // Frames read into heap buffers (as the file readers give them) take
    // their pictures from the heap as well; frame after frame, one block.
    const std::vector<uint8_t> source = smooth2vuy(1280, 720, 2560);
    const MediaData encoded = encode(picture(image2vuy, 1280, 720, 1), source);
    ASSERT_FALSE(encoded.hasStatus());
    const auto bytes = encoded.buffer(0);
    frameSizedAllocations = 0;
    setBufferAllocator(&countFrameSized, nullptr);
    std::vector<uint8_t> first;
    for (int i = 0; i < 20; ++i) {
        MediaData d;
        d.streamId = 0;
        d.format = picture(imageJpeg, 1280, 720, 1);
        auto input = MallocBuffer::createBuffer(bytes->size);
        std::memcpy(input->data, bytes->data, bytes->size);
        d.setBuffer(input);
        JpegDecoder(image2vuy).process(d, kAllocate);
        ASSERT_FALSE(d.hasStatus());
        const auto out = d.buffer(0);
        if (i == 0)
            first.assign(out->data, out->data + out->size);
        else
            ASSERT_TRUE(std::equal(first.begin(), first.end(), out->data)) << "frame " << i;
    }
    setBufferAllocator(nullptr, nullptr);
    EXPECT_EQ(frameSizedAllocations, 1);
}

TEST(JpegDecoding, BadFramesGetStatus13AndNoPicture)
{
    const int w = 720, h = 486;
    MediaData good = encode(picture(image2vuy, w, h, 2), smooth2vuy(w, h, w * 2));
    ASSERT_FALSE(good.hasStatus());
    const std::vector<uint8_t> frame(good.buffer(0)->data, good.buffer(0)->data + good.buffer(0)->size);
    MediaData big = encode(picture(image2vuy, 1920, 1080, 1), smooth2vuy(1920, 1080, 3840));
    ASSERT_FALSE(big.hasStatus());
    const std::vector<uint8_t> large(big.buffer(0)->data, big.buffer(0)->data + big.buffer(0)->size);

    auto damaged = [&](auto change) {
        std::vector<uint8_t> b = frame;
        change(b);
        return b;
    };
    const uint32_t first = be32(&frame[12]);
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t width, height;
    } cases[] = {
        {"cut in the second field", std::vector<uint8_t>(frame.begin(), frame.begin() + first + 600), w, h},
        {"scan data overwritten", damaged([&](std::vector<uint8_t>& b) { std::memset(&b[first / 2], 0xFF, 64); }), w,
         h},
        {"field sizes past the frame", damaged([&](std::vector<uint8_t>& b) { b[first + 16] = 0x7F; }), w, h},
        {"no JPEG at all", std::vector<uint8_t>(4096, 0x42), w, h},
        {"image larger than its frame", large, w, h},
        {"field larger than half the frame", frame, w, h / 2},
    };
    for (const auto& c : cases) {
        MediaData d = frameOf(picture(imageJpeg, c.width, c.height, 2), c.bytes);
        int allocations = 0;
        JpegDecoder(image2vuy).process(d, [&](MediaData& data, uint32_t size) {
            ++allocations;
            return allocate(data, size);
        });
        EXPECT_EQ(d.status(), uint32_t(Errors::StillConversionFailed)) << c.what;
        EXPECT_EQ(d.bufferCount(), 0) << c.what;
    }
    // An output other than 2vuy or BGRA: 13 as well.
    MediaData d = frameOf(picture(imageJpeg, w, h, 2), frame);
    JpegDecoder(imageV210).process(d, kAllocate);
    EXPECT_EQ(d.status(), uint32_t(Errors::StillConversionFailed));
    // No output buffer: 8.
    MediaData e = frameOf(picture(imageJpeg, w, h, 2), frame);
    JpegDecoder(image2vuy).process(e, [](MediaData&, uint32_t) { return std::shared_ptr<IBuffer>(); });
    EXPECT_EQ(e.status(), uint32_t(Errors::CannotMake));
}

TEST(CodecFactory, IntraCodecsAreChosenByTheirRoutes)
{
    struct {
        int source;
        uint32_t accepted;
        int made;
    } cases[] = {{16, 101, 101}, {101, 16, 16}, {101, 18, 18}, {107, 17, 17}, {103, 16, 16},
                 {102, 16, 16},  {109, 16, 16}, {106, 18, 0},  {107, 16, 0}};
    for (const auto& c : cases) {
        std::shared_ptr<CodecBase> codec;
        EXPECT_EQ(createCodec(c.source, int(c.accepted), codec), c.made != 0) << c.source;
        if (c.made) {
            EXPECT_EQ(codec->outputImageCodec(), c.made) << c.source;
        }
    }
    // A codec added later takes part without touching the others.
    registerCodecRoute({imageYuv8, image2vuy, 10, [](int s, int t) -> std::shared_ptr<CodecBase> {
                            return std::make_shared<QMXPixelConversionCodec>(s, t);
                        }});
    std::shared_ptr<CodecBase> codec;
    EXPECT_TRUE(createCodec(imageYuv8, image2vuy, codec));
    EXPECT_TRUE(createCodec(image2vuy, imageJpeg, codec));
}

TEST(PlaybackChain, CompressedClipsGetTheirDecoderNode)
{
    struct {
        uint32_t source, accepted;
        int workers; // of the decoder node; 0: the machine's
    } cases[] = {{imageJpeg, image2vuy, 0}, {imageDnxhd, imageV210, 1}, {imageProRes422HQ, image2vuy, 1}};
    for (const auto& c : cases) {
        auto stream = MediaStream::create();
        stream->setFormat(picture(c.source, 1920, 1080, 1));
        ImageFormat accepted;
        accepted.codec = c.accepted;
        std::shared_ptr<MediaNode> first, last;
        ASSERT_FALSE(createVideoConversionChain(stream, {accepted}, {}, first, last)) << c.source;
        auto* decoder = dynamic_cast<DecoderBase*>(first.get());
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->codec()->inputImageCodec(), int(c.source));
        EXPECT_EQ(decoder->codec()->outputImageCodec(), int(c.accepted));
        if (c.workers) {
            EXPECT_EQ(decoder->videoWorkerCount(), c.workers) << c.source;
        } else {
            EXPECT_GT(decoder->videoWorkerCount(), 0);
        }
        for (auto n = first; n; n = n->downstream())
            if (auto* p = dynamic_cast<ProcessNode*>(n.get()))
                p->stopWorkers();
    }
}

TEST(ColourPasses, MatrixPassFromPlanesEqualsPackingThenThePass)
{
    // Random planes, every length around the 16-pair steps and a long row:
    // the planes' pairs packed 'Y0 Cb Y1 Cr' and passed one pair at a time.
    // Runs the vector path the processor has (PIXCONV_SIMD=sse2 the other).
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (int pairs : {0, 1, 7, 15, 16, 17, 31, 32, 33, 48, 63, 960, 4099}) {
        std::vector<uint8_t> y(size_t(2 * pairs) + 1), cb(size_t(pairs) + 1), cr(size_t(pairs) + 1);
        for (auto* plane : {&y, &cb, &cr})
            for (auto& b : *plane)
                b = next();
        // Extremes first, where the clamps act.
        const uint8_t edges[][3] = {{0, 0, 0}, {255, 255, 255}, {0, 255, 0}, {255, 0, 255}, {16, 128, 128}};
        for (int i = 0; i < std::min(pairs, 5); ++i)
            y[2 * i] = edges[i][0], cb[i] = edges[i][1], cr[i] = edges[i][2];
        std::vector<uint8_t> fused(size_t(4 * pairs) + 4, 0xAB), expected(size_t(4 * pairs) + 4, 0xAB);
        QMX::Core::swapMatrixPackPlanes(y.data(), cb.data(), cr.data(), fused.data(), pairs);
        for (int i = 0; i < pairs; ++i) {
            const uint8_t packed[4] = {y[2 * i], cb[i], y[2 * i + 1], cr[i]};
            QMX::Core::swapMatrixPack16(packed, &expected[4 * size_t(i)], 2, 4, 4, 1);
        }
        EXPECT_EQ(fused, expected) << pairs << " pairs";
    }
}

TEST(ColourPasses, FourPairsAtATimeEqualOnePairAtATime)
{
    // Random pairs through a long row (the 16-byte path) and one pair at a
    // time (the exact routine), in place and between buffers.
    uint32_t seed = 12345;
    std::vector<uint8_t> row(4 * 4099);
    for (auto& b : row) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (auto kernel : {QMX::Core::matrixPack16, QMX::Core::swapMatrixPack16, QMX::Core::widenScaleSwap16,
                        QMX::Core::widenScaleSwap16Rows}) {
        std::vector<uint8_t> fast(row.size()), inPlace = row, slow(row.size());
        const int width = int(row.size() / 2);
        kernel(row.data(), fast.data(), width, int(row.size()), int(row.size()), 1);
        kernel(inPlace.data(), inPlace.data(), width, int(row.size()), int(row.size()), 1);
        for (size_t i = 0; i < row.size(); i += 4)
            kernel(&row[i], &slow[i], 2, 4, 4, 1);
        EXPECT_EQ(fast, slow);
        EXPECT_EQ(inPlace, slow);
    }
}

// The encoder codes '2vuy' only. A picture in any other form cannot be
// coded: passed on as it is it would be stored as Motion JPEG and never
// play, so it carries a status instead. One already coded passes as it is.
TEST(MotionJpeg, TheEncoderRefusesPicturesItCannotCode)
{
    struct Case {
        uint32_t codec;
        bool refused;
    } cases[] = {{imageBgra, true}, {imageV210, true}, {imageR210, true}, {imageR10b, true}, {imageJpeg, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const MediaFormat f = picture(c.codec, 64, 16, 1);
        const std::vector<uint8_t> bytes(size_t(f.image.bytesPerRow()) * 16, 0x5A);
        MediaData d = encode(f, bytes);
        EXPECT_EQ(d.hasStatus(), c.refused);
        EXPECT_EQ(d.format.image.codec, c.codec) << "never labelled as coded";
        if (!c.refused) {
            ASSERT_TRUE(d.buffer(0));
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.buffer(0)->data));
        }
    }
}

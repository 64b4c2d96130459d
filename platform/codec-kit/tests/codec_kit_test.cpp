// The codec kit and movie-platform stand-ins on their own: component search,
// the DNxHD library switch, JPEG header order and round trip, and the block
// compressed frames reach libavcodec in.
#include <gtest/gtest.h>

#include <vector>

#include "codeckit/dnxhd.h"
#include "codeckit/jpeg.h"
#include "codeckit/quicktime.h"
#include "com/fourcc.h"
#include "packet.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using com::fourcc;
namespace qt = codeckit::qt;

// Checks component search, sessions, the DNxHD switch, JPEG coding and packet buffers by calling
// each the way a player would and comparing what comes back. The component registry and the DNxHD
// switch are shared by the whole process, so a test that empties or turns off one of them puts the
// default state back before it ends. While that state is altered only EXPECT is used, because a
// failing ASSERT would return from the test before the restore. The JPEG and packet tests work on
// local objects alone.
TEST(Components, DecompressorsAreFoundUntilTheRegistryIsEmptied)
{
    qt::ComponentDescription looking;
    looking.type = fourcc("imdc");
    looking.subType = fourcc("apch");
    qt::Component c = qt::findNextComponent(0, looking);
    ASSERT_NE(c, 0u);
    qt::ComponentDescription info;
    ASSERT_TRUE(qt::getComponentInfo(c, info));
    EXPECT_EQ(info.manufacturer, qt::ownManufacturer());
    // Passing the component just found continues the search after it, while 0 starts from the
    // beginning; a result of 0 means no further match.
    EXPECT_EQ(qt::findNextComponent(c, looking), 0u); // one decompressor per type
    looking.subType = fourcc("dvh5");
    EXPECT_NE(qt::findNextComponent(0, looking), 0u);
    looking.subType = fourcc("avc1");
    EXPECT_EQ(qt::findNextComponent(0, looking), 0u);

    // Emptied: nothing; another maker's component is found by its maker.
    qt::clearComponents();
    looking.subType = fourcc("apch");
    EXPECT_EQ(qt::findNextComponent(0, looking), 0u);
    qt::ComponentDescription other;
    other.type = fourcc("imdc");
    other.subType = fourcc("apch");
    other.manufacturer = fourcc("QVNT");
    const qt::Component added = qt::registerComponent(other);
    // The search sets no manufacturer, so the same description that matched the kit's own
    // component earlier matches the QVNT one here.
    EXPECT_EQ(qt::findNextComponent(0, looking), added);
    // Removes the QVNT entry as well, so that only the defaults remain for later tests.
    qt::clearComponents();
    qt::registerDefaultComponents();
    EXPECT_NE(qt::findNextComponent(0, looking), 0u);
}

TEST(Components, SessionNeedsAnInstalledDecompressor)
{
    // A minimal QuickTime image description with big-endian fields: the size in bytes 0 to 3, the
    // type in 4 to 7, the width in 32 and 33, the height in 34 and 35. Both dimensions are below
    // 256, so setting the low bytes 33 and 35 is enough.
    std::vector<uint8_t> description(86, 0);
    description[3] = 86;
    const uint32_t type = fourcc("apcn");
    for (int i = 0; i < 4; ++i) description[4 + i] = uint8_t(type >> (24 - 8 * i));
    description[33] = 64;
    description[35] = 32;
    qt::PixelBufferAttributes attributes;
    attributes.width = 64;
    attributes.height = 32;
    attributes.pixelFormatType = fourcc("2vuy");
    auto callback = [](void*, int, qt::PixelBuffer*, void*) {};
    qt::Session* session = nullptr;
    ASSERT_EQ(qt::createSession(description.data(), description.size(), {}, attributes, callback, nullptr, &session),
              qt::noErr);
    qt::releaseSession(session);
    attributes.pixelFormatType = fourcc("BGRA"); // only '2vuy' is produced
    EXPECT_NE(qt::createSession(description.data(), description.size(), {}, attributes, callback, nullptr, &session),
              qt::noErr);
    attributes.pixelFormatType = fourcc("2vuy");
    // 35 bytes end just before the low byte of the height, so the size cannot be read in full.
    EXPECT_EQ(qt::createSession(description.data(), 35, {}, attributes, callback, nullptr, &session), qt::paramErr);
    qt::clearComponents();
    // The arguments are those that succeeded at first, which leaves the empty registry as the only
    // cause of the error.
    EXPECT_EQ(qt::createSession(description.data(), description.size(), {}, attributes, callback, nullptr, &session),
              qt::noCodecErr);
    qt::registerDefaultComponents();
}

TEST(DnxhdLibrary, AbsentWhenSwitchedOff)
{
    const codeckit::DnxhdLibrary* lib = codeckit::openDnxhdLibrary();
    ASSERT_NE(lib, nullptr);
    codeckit::DnxhdCodec* codec = lib->createCodec();
    ASSERT_NE(codec, nullptr);
    // Zeros do not form a DNxHD frame, so decode has to report an error through a nonzero result.
    uint8_t junk[64] = {0};
    std::vector<uint8_t> out(5120 * 4);
    codec->setDestinationRowBytes(5120);
    EXPECT_NE(codec->decode(junk, out.data(), sizeof junk, uint32_t(out.size())), 0);
    // The codec goes back to the library that made it, before that library is switched off.
    lib->deleteCodec(codec);
    codeckit::setDnxhdLibraryInstalled(false);
    EXPECT_EQ(codeckit::openDnxhdLibrary(), nullptr);
    codeckit::setDnxhdLibraryInstalled(true);
    EXPECT_NE(codeckit::openDnxhdLibrary(), nullptr);
}

TEST(Jpeg, CallersApp0ThenRestartIntervalThenTablesAndFrameHeader)
{
    const int w = 48, h = 16;
    // 4:2:2 halves the chroma width but keeps the full height, here 24 x 16 samples. The gentle
    // ramps (Cb runs from 100 to 123) keep the coding loss small enough for the tolerance below.
    std::vector<uint8_t> y(w * h), cb(w / 2 * h), cr(w / 2 * h);
    for (int i = 0; i < w * h; ++i) y[i] = uint8_t(16 + (i % w) * 4);
    for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = uint8_t(100 + i % (w / 2));
        cr[i] = uint8_t(150 - i % (w / 2));
    }
    const uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
    const int strides[3] = {w, w / 2, w / 2};
    // The length 0x0010 counts its own two bytes but not the marker, so the whole segment is 2 +
    // 16 = 18 bytes.
    uint8_t app0[18] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 1};
    std::vector<uint8_t> out(64 * 1024);
    codeckit::JpegCompressor enc;
    const size_t n = enc.compress422(planes, strides, w, h, 90, app0, out.data(), out.size());
    ASSERT_GT(n, 100u);
    // Marker order: SOI, APP0 "AVI1", DRI, DQT, DQT, SOF0.
    std::vector<int> markers;
    // SOI has no length field, so the walk starts at the segment after it. Each step adds the two
    // marker bytes to the stored length: APP0 at 2 leads to 2 + 2 + 16 = 20. It ends at SOS
    // (0xDA), since entropy-coded data follows that header.
    size_t i = 2;
    markers.push_back(out[1]);
    while (i + 4 <= n && markers.back() != 0xDA) {
        ASSERT_EQ(out[i], 0xFF);
        markers.push_back(out[i + 1]);
        i += 2 + (out[i + 2] << 8 | out[i + 3]);
    }
    ASSERT_GE(markers.size(), 6u);
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 6),
              (std::vector<int>{0xD8, 0xE0, 0xDD, 0xDB, 0xDB, 0xC0}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[6]), 4), "AVI1");
    EXPECT_EQ(out[n - 2], 0xFF);
    EXPECT_EQ(out[n - 1], 0xD9);
    // Too little room: 0, nothing claimed.
    EXPECT_EQ(enc.compress422(planes, strides, w, h, 90, app0, out.data(), n - 1), 0u);

    codeckit::JpegDecompressor dec;
    codeckit::JpegInfo info;
    ASSERT_TRUE(dec.readHeader(out.data(), n, info));
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    EXPECT_EQ(info.sampling, codeckit::JpegSampling::s422);
    std::vector<uint8_t> y2(w * h), cb2(w / 2 * h), cr2(w / 2 * h);
    uint8_t* back[3] = {y2.data(), cb2.data(), cr2.data()};
    ASSERT_TRUE(dec.decodePlanes(out.data(), n, back, strides));
    // JPEG is lossy, so the largest Cb difference is bounded rather than expected to be 0.
    int worst = 0;
    for (size_t k = 0; k < cb.size(); ++k) worst = std::max(worst, std::abs(int(cb[k]) - int(cb2[k])));
    EXPECT_LE(worst, 6);
    // Cut short: refused.
    EXPECT_FALSE(dec.decodePlanes(out.data(), n / 2, back, strides));
}

TEST(Packets, OneBlockServesEveryFrameTheDecoderHasLetGo)
{
    codeckit::PacketBlock block;
    AVPacket* packet = av_packet_alloc();
    const std::vector<uint8_t> first(1000, 1), second(900, 2), larger(4000, 3);
    // libavcodec may read beyond the end of a packet's data, which is why it requires this many
    // zeroed bytes there.
    auto paddingIsZero = [](const AVPacket* p) {
        for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i)
            if (p->data[p->size + i] != 0)
                return false;
        return true;
    };
    ASSERT_TRUE(block.fill(packet, first.data(), first.size()));
    ASSERT_NE(packet->buf, nullptr) << "counted: the decoder takes a reference, not a copy";
    EXPECT_EQ(packet->size, 1000);
    EXPECT_EQ(packet->data[999], 1);
    EXPECT_TRUE(paddingIsZero(packet));
    const uint8_t* block1 = packet->data;

    // The decoder has let go: the next frame goes into the same block.
    ASSERT_TRUE(block.fill(packet, second.data(), second.size()));
    // The packet still carried the first frame when it was refilled, so callers need not
    // unreference it between frames.
    EXPECT_EQ(packet->data, block1);
    EXPECT_EQ(packet->size, 900);
    // Bytes 900 to 999 held 1s from the first frame, so fill must clear the padding again for
    // every size.
    EXPECT_TRUE(paddingIsZero(packet)) << "the end of the frame before is not read as padding";

    // A frame still held (a decoder keeping its packet) is never written over.
    AVPacket* held = av_packet_clone(packet);
    // The clone holds a second reference to the buffer, which must make fill take another block.
    ASSERT_TRUE(block.fill(packet, first.data(), first.size()));
    EXPECT_NE(packet->data, held->data);
    EXPECT_EQ(held->data[0], 2);
    EXPECT_EQ(held->data[899], 2);
    av_packet_free(&held);

    // A larger frame gets a larger block.
    ASSERT_TRUE(block.fill(packet, larger.data(), larger.size()));
    EXPECT_EQ(packet->size, 4000);
    EXPECT_EQ(packet->data[3999], 3);
    EXPECT_TRUE(paddingIsZero(packet));
    EXPECT_FALSE(block.fill(packet, nullptr, 10));
    EXPECT_EQ(packet->buf, nullptr) << "a failed fill leaves the packet empty";
    av_packet_free(&packet);
}

// The packers from decoded planar pictures to 'v210' and '2vuy': the vector
// paths give exactly the bytes of the one-sample-at-a-time paths, for every
// width (whole and partial groups, odd widths), any 16-bit sample value and
// padded rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

struct FramePtr {
    AVFrame* f = av_frame_alloc();
    ~FramePtr() { av_frame_free(&f); }
};

// A planar picture with random samples: 10-bit codes, or any 16-bit value
// (what a damaged stream might leave) so the clamps are exercised.
void fill(AVFrame* f, AVPixelFormat format, int w, int h, uint32_t seed, bool anyValue)
{
    f->format = format;
    f->width = w;
    f->height = h;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y) {
            uint8_t* row = f->data[p] + intptr_t(y) * f->linesize[p];
            // The whole line, padding included: the packers must not read samples past the width.
            for (int i = 0; i < f->linesize[p]; i += 2) {
                const uint32_t r = next();
                const uint16_t v = anyValue && (r & 0x300) == 0 ? uint16_t(r >> 16) : uint16_t((r >> 12) & 0x3FF);
                row[i] = uint8_t(v);
                row[i + 1] = uint8_t(v >> 8);
            }
        }
}

const int kWidths[] = {1, 2, 5, 6, 7, 12, 13, 14, 16, 17, 18, 19, 30, 31, 32, 47, 48, 90, 1280, 1920, 1921};

} // namespace

TEST(Packers, V210VectorPathEqualsScalar)
{
    uint32_t seed = 1;
    for (const bool anyValue : {false, true})
        for (const int w : kWidths) {
            SCOPED_TRACE("width " + std::to_string(w) + (anyValue ? ", any 16-bit value" : ", 10-bit codes"));
            FramePtr frame;
            fill(frame.f, AV_PIX_FMT_YUV422P10LE, w, 3, ++seed, anyValue);
            const uint32_t rowBytes = uint32_t((w + 47) / 48 * 128 + 16);
            std::vector<uint8_t> fast(size_t(rowBytes) * 3, 0xCD), scalar(size_t(rowBytes) * 3, 0xAB);
            ASSERT_TRUE(codeckit::packV210(*frame.f, fast.data(), rowBytes, fast.size()));
            ASSERT_TRUE(codeckit::packV210(*frame.f, scalar.data(), rowBytes, scalar.size(),
                                           codeckit::PackPath::Scalar));
            for (size_t i = 0; i < fast.size(); ++i)
                ASSERT_EQ(fast[i], scalar[i]) << "first difference at byte " << i << " (row " << i / rowBytes
                                              << ")";
        }
}

// A destination with more rows than the picture (a stream read at the rows
// its container stores): the rows below it are v210 black on both paths,
// the padding of each row 0, nothing left as the memory held it.
TEST(Packers, V210RowsBelowThePictureAreBlack)
{
    const uint32_t black[4] = {512u | 64u << 10 | 512u << 20, 64u | 512u << 10 | 64u << 20,
                               512u | 64u << 10 | 512u << 20, 64u | 512u << 10 | 64u << 20};
    for (const codeckit::PackPath path : {codeckit::PackPath::Fastest, codeckit::PackPath::Scalar})
        for (const int w : {6, 13, 1920}) {
            SCOPED_TRACE("width " + std::to_string(w));
            FramePtr frame;
            fill(frame.f, AV_PIX_FMT_YUV422P10LE, w, 3, uint32_t(w), false);
            const uint32_t rowBytes = uint32_t((w + 47) / 48 * 128 + 16);
            std::vector<uint8_t> out(size_t(rowBytes) * 5 + 7, 0xCD); // two rows more, and a part row
            ASSERT_TRUE(codeckit::packV210(*frame.f, out.data(), rowBytes, out.size(), path));
            const uint32_t groupBytes = uint32_t((w + 5) / 6 * 16);
            for (uint32_t y = 3; y < 5; ++y)
                for (uint32_t i = 0; i < rowBytes; i += 4) {
                    const uint8_t* p = &out[size_t(y) * rowBytes + i];
                    const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                          uint32_t(p[3]) << 24;
                    ASSERT_EQ(word, i < groupBytes ? black[(i / 4) % 4] : 0u) << "row " << y << ", byte " << i;
                }
            for (size_t i = size_t(rowBytes) * 5; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xCD) << "past the last whole row";
        }
}

TEST(Packers, TwoVuyVectorPathEqualsScalar)
{
    uint32_t seed = 100;
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE})
        for (const bool anyValue : {false, true})
            for (const int w : kWidths) {
                SCOPED_TRACE("width " + std::to_string(w) + (anyValue ? ", any 16-bit value" : ", 10-bit codes") +
                             (format == AV_PIX_FMT_YUV444P10LE ? ", 4:4:4" : ", 4:2:2"));
                FramePtr frame;
                fill(frame.f, format, w, 3, ++seed, anyValue);
                const uint32_t rowBytes = uint32_t((w + 1) / 2 * 4 + 8);
                std::vector<uint8_t> fast(size_t(rowBytes) * 3, 0xCD), scalar(size_t(rowBytes) * 3, 0xCD);
                ASSERT_TRUE(codeckit::pack2vuy(*frame.f, fast.data(), rowBytes));
                ASSERT_TRUE(codeckit::pack2vuy(*frame.f, scalar.data(), rowBytes, codeckit::PackPath::Scalar));
                for (size_t i = 0; i < fast.size(); ++i)
                    ASSERT_EQ(fast[i], scalar[i]) << "first difference at byte " << i << " (row " << i / rowBytes
                                                  << ")";
            }
}

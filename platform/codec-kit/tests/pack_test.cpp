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

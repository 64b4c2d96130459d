/*
 * Builds codec test inputs and measures their outputs. Synthetic pictures or packets demuxed from
 * a movie are wrapped as one-unit video frames for the codec under test, while a run of the ffmpeg
 * tool supplies reference pictures through a raw file. The two distance functions then compare
 * pictures as mean squared error in dB. The helpers share no state; what passes between them is
 * byte vectors and file paths.
 */
#include "codec_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "medialib/Buffer.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace codectest {

std::vector<uint8_t> smooth2vuy(int width, int height, uint32_t rowBytes, int seed)
{
    std::vector<uint8_t> out(size_t(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.data() + size_t(y) * rowBytes;
        // The condition amounts to x < width, so an odd width still writes its last whole pair:
        // width 3 fills 8 bytes, which rowBytes must hold.
        for (int x = 0; x + 1 < width + 1; x += 2) {
            const int bar = ((x + seed * 37) / 97) % 6;
            // The remainder keeps luma within 16 to 234, so the pair's second sample reaches 235
            // at most. With width 1920, x 960, y 0 and seed 0, bar is 3 and luma 16 + 90 + 9 =
            // 115.
            const int luma = 16 + ((x * 180) / std::max(width, 1) + y * 40 / std::max(height, 1) + bar * 3) % 219;
            const int cb = 16 + (bar * 40 + y * 60 / std::max(height, 1)) % 224;
            const int cr = 240 - (bar * 35 + x * 50 / std::max(width, 1)) % 224;
            uint8_t* p = row + size_t(x) * 2;
            p[0] = uint8_t(cb);
            p[1] = uint8_t(luma);
            p[2] = uint8_t(cr);
            p[3] = uint8_t(std::min(235, luma + 1));
        }
    }
    return out;
}

MediaLib::MediaData frameOf(const MediaLib::MediaFormat& format, const std::vector<uint8_t>& bytes)
{
    MediaLib::MediaData d;
    d.streamId = 0;
    d.format = format;
    d.flags = MediaLib::flagVideo;
    d.unitCount = 1;
    auto pool = MediaLib::BufferPool::create();
    auto b = pool->createBuffer(uint32_t(bytes.size()));
    // A coded picture's format gives no row size, so its bytes may be none,
    // and its buffer then has no storage: memcpy wants real addresses even
    // for nothing.
    if (!bytes.empty())
        std::memcpy(b->data, bytes.data(), bytes.size());
    d.allocator = b->create(0);
    d.setBuffer(b);
    return d;
}

bool demux(const std::string& path, Movie& out)
{
    AVFormatContext* ctx = nullptr;
    // A failed open frees the context itself, so nothing is left to close here.
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(ctx, nullptr) >= 0;
    const int index = ok ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (index >= 0) {
        const AVCodecParameters* p = ctx->streams[index]->codecpar;
        const uint32_t t = p->codec_tag;
        // libavformat keeps the first character in the lowest byte; reversing the bytes turns
        // 0x6E645641 ('AVdn') into 0x4156646E.
        out.codecTag = (t & 0xFF) << 24 | (t >> 8 & 0xFF) << 16 | (t >> 16 & 0xFF) << 8 | t >> 24;
        out.width = p->width;
        out.height = p->height;
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            // The bytes are copied because the unref below gives up the packet's data. Packets are
            // appended, so out should come in empty.
            if (pkt->stream_index == index) out.packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    // Success promises at least one packet, so callers may take packets[0].
    return index >= 0 && !out.packets.empty();
}

bool ffmpeg(const std::string& arguments)
{
    int status = 0;
    filestest::run("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
    return status == 0;
}

std::vector<uint8_t> ffmpegDecode(const std::string& path, const std::string& outputOptions)
{
    const std::string raw = path + ".decoded.raw";
    if (!ffmpeg("-i '" + path + "' -frames:v 1 " + outputOptions + " -f rawvideo '" + raw + "'")) return {};
    return filestest::readFile(raw);
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal ranges would divide by a zero error. A difference of 1 in every byte gives about 48.1
    // dB.
    if (sum == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

double psnr2vuy(const uint8_t* a, uint32_t rowA, const uint8_t* b, uint32_t rowB, int width, int height)
{
    double sum = 0;
    // Only whole pairs count, not row padding: width 721 compares 361 * 4 = 1444 bytes a row.
    const size_t rowUsed = size_t(width + 1) / 2 * 4;
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < rowUsed; ++i) {
            const double d = double(a[size_t(y) * rowA + i]) - double(b[size_t(y) * rowB + i]);
            sum += d * d;
        }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(rowUsed * height)));
}

} // namespace codectest

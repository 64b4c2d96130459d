// Intra-frame codecs against libavcodec on the same frames in the same run:
// Motion JPEG encoding and decoding of one 1080i frame (two 540-row fields),
// DNxHD decoding of one 1080 frame (compression ID 1235) and ProRes 422
// decoding of one 1080 frame to '2vuy' (libavcodec: to its native planar
// 10-bit 4:2:2). Ours: the whole codec step from '2vuy' (colour pass,
// fields, "AVI1") and to '2vuy' or 'v210' (as the graph runs it).
// libavcodec: its mjpeg encoder and decoder on planar 4:2:2 fields (qscale 1,
// its finest; one thread, like ours), its dnxhd and prores decoders to planar
// 10-bit with as many slice threads as ours: for DNxHD one per processor the
// run may use, for ProRes libavcodec's own choice from those processors, as
// the platform's decompression session asks for. The threads counter is the
// process's thread count while each decoder is open, to check that the two
// sides match. Both sides run as in Switchdesk: every block of 1 MiB or more
// is a mapping of its own (see keepFrameBuffersOutOfTheHeap), and our input
// frames are heap buffers, as the file readers give them, so a decoder that
// took a fresh block for every frame would pay its page faults here. The
// peer takes counted packets, as a demuxer gives them. Times are the CPU
// time of the whole process (every thread), and the closing table gives each
// of ours as a ratio to its peer. Pin the run to one processor (taskset -c 2)
// to compare the work of a single thread:
//   taskset -c 2 build/medialib/src/bench/medialib_codecs_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PeerTable.h"
#include "bench_support.h"

#include "medialib/Codecs.h"
#include "medialib/FourCC.h"
#include "medialib/IntraCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

using namespace MediaLib;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A camera-like video-range picture: ramps, soft bars and fine detail.
std::vector<uint8_t> picture2vuy()
{
    std::vector<uint8_t> p(size_t(kWidth) * 2 * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2) {
            uint8_t* q = &p[(size_t(y) * kWidth + x) * 2];
            const int bar = x / 240;
            q[0] = uint8_t(128 + (bar % 3 - 1) * 40 + (y % 64) / 8);
            q[1] = uint8_t(16 + (x * 200 / kWidth + ((x ^ y) & 7)) % 219);
            q[2] = uint8_t(128 - (bar % 4 - 2) * 25 + (x % 96) / 12);
            q[3] = uint8_t(16 + ((x + 1) * 200 / kWidth + ((x ^ y) & 5)) % 219);
        }
    return p;
}

MediaData frame(uint32_t codec, const std::vector<uint8_t>& bytes, uint32_t fieldOrder)
{
    MediaData d;
    d.streamId = 0;
    d.flags = flagVideo;
    d.format.image.codec = codec;
    d.format.image.width = kWidth;
    d.format.image.height = kHeight;
    d.format.image.fieldOrder = fieldOrder;
    auto b = MallocBuffer::createBuffer(uint32_t(bytes.size()));
    std::memcpy(b->data, bytes.data(), bytes.size());
    d.allocator = b->create(0);
    d.setBuffer(b);
    return d;
}

const BufferAllocator kAllocate = [](MediaData& d, uint32_t size) { return allocate(d, size); };

std::vector<uint8_t> oursMjpeg()
{
    static const std::vector<uint8_t> bytes = [] {
        MediaData d = frame(image2vuy, picture2vuy(), 2);
        JpegEncoder().process(d, kAllocate);
        return std::vector<uint8_t>(d.buffer(0)->data, d.buffer(0)->data + d.buffer(0)->size);
    }();
    return bytes;
}

// 'tag': the sample description's codec type, as our decompression session gives it.
AVCodecContext* openCodec(AVCodecID id, bool encoder, int threads, AVPixelFormat format, int height, uint32_t tag = 0)
{
    const AVCodec* c = encoder ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(c);
    ctx->codec_tag = tag;
    ctx->width = kWidth;
    ctx->height = height;
    ctx->pix_fmt = format;
    ctx->time_base = {1, 25};
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_SLICE;
    if (encoder) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = 1 * FF_QP2LAMBDA;
        ctx->qmin = 1;
        ctx->bit_rate = 185000000;
    }
    avcodec_open2(ctx, c, nullptr);
    return ctx;
}

// The picture as planar 4:2:2 fields (8-bit, full range) or one frame (10-bit).
AVFrame* planarFrame(AVPixelFormat format, int height, int firstRow, int rowStep)
{
    const auto p = picture2vuy();
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = kWidth;
    f->height = height;
    av_frame_get_buffer(f, 64);
    const bool wide = format == AV_PIX_FMT_YUV422P10;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = &p[size_t(firstRow + y * rowStep) * kWidth * 2];
        for (int i = 0; i < kWidth / 2; ++i, s += 4) {
            if (wide) {
                reinterpret_cast<uint16_t*>(f->data[0] + y * f->linesize[0])[2 * i] = uint16_t(s[1] << 2);
                reinterpret_cast<uint16_t*>(f->data[0] + y * f->linesize[0])[2 * i + 1] = uint16_t(s[3] << 2);
                reinterpret_cast<uint16_t*>(f->data[1] + y * f->linesize[1])[i] = uint16_t(s[0] << 2);
                reinterpret_cast<uint16_t*>(f->data[2] + y * f->linesize[2])[i] = uint16_t(s[2] << 2);
            } else {
                f->data[0][y * f->linesize[0] + 2 * i] = s[1];
                f->data[0][y * f->linesize[0] + 2 * i + 1] = s[3];
                f->data[1][y * f->linesize[1] + i] = s[0];
                f->data[2][y * f->linesize[2] + i] = s[2];
            }
        }
    }
    return f;
}

// Encodes frames; the packets' bytes.
std::vector<std::vector<uint8_t>> encodeAll(AVCodecContext* ctx, const std::vector<AVFrame*>& frames)
{
    std::vector<std::vector<uint8_t>> out;
    AVPacket* pkt = av_packet_alloc();
    for (AVFrame* f : frames) {
        avcodec_send_frame(ctx, f);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            out.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    return out;
}

// Packets as a demuxer gives them: counted references to padded bytes, which
// the decoder takes without copying them.
class Packets {
public:
    explicit Packets(const std::vector<std::vector<uint8_t>>& bytes)
    {
        for (const auto& b : bytes) {
            AVPacket* p = av_packet_alloc();
            av_new_packet(p, int(b.size()));
            std::memcpy(p->data, b.data(), b.size());
            m_packets.push_back(p);
        }
    }
    ~Packets()
    {
        for (AVPacket* p : m_packets)
            av_packet_free(&p);
    }
    const std::vector<AVPacket*>& all() const { return m_packets; }

private:
    std::vector<AVPacket*> m_packets;
};

void decodeAll(AVCodecContext* ctx, const Packets& packets, AVFrame* out)
{
    for (AVPacket* p : packets.all()) {
        avcodec_send_packet(ctx, p);
        while (avcodec_receive_frame(ctx, out) == 0)
            av_frame_unref(out);
    }
}

// Our DNxHD decoder runs a thread per processor the process may use; so does its peer.
int threads() { return bench::usableProcessors(); }

// The threads this process runs now, this one included; 0 when unknown.
double processThreads()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stod(line.substr(8));
    return 0;
}

std::vector<uint8_t> dnxhdFrame()
{
    static const std::vector<uint8_t> bytes = [] {
        AVCodecContext* enc = openCodec(AV_CODEC_ID_DNXHD, true, threads(), AV_PIX_FMT_YUV422P10, kHeight);
        enc->flags &= ~AV_CODEC_FLAG_QSCALE;
        AVFrame* f = planarFrame(AV_PIX_FMT_YUV422P10, kHeight, 0, 1);
        auto packets = encodeAll(enc, {f, nullptr});
        av_frame_free(&f);
        avcodec_free_context(&enc);
        return packets.empty() ? std::vector<uint8_t>() : packets[0];
    }();
    return bytes;
}

// ---- Motion JPEG encode ----

void BM_MjpegEncode1080i_Ours(benchmark::State& state)
{
    const auto source = frame(image2vuy, picture2vuy(), 2);
    size_t bytes = 0;
    for (auto _ : state) {
        MediaData d = source;
        JpegEncoder().process(d, kAllocate);
        bytes = d.buffer(0) ? d.buffer(0)->size : 0;
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MjpegEncode1080i_Ours)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_MjpegEncode1080i_Libavcodec(benchmark::State& state)
{
    AVCodecContext* ctx = openCodec(AV_CODEC_ID_MJPEG, true, 1, AV_PIX_FMT_YUVJ422P, kHeight / 2);
    std::vector<AVFrame*> fields = {planarFrame(AV_PIX_FMT_YUVJ422P, kHeight / 2, 1, 2),
                                    planarFrame(AV_PIX_FMT_YUVJ422P, kHeight / 2, 0, 2)};
    size_t bytes = 0;
    int64_t pts = 0;
    for (auto _ : state) {
        for (AVFrame* f : fields) {
            f->pts = pts++;
            f->quality = ctx->global_quality;
        }
        auto packets = encodeAll(ctx, fields);
        bytes = packets.size() == 2 ? packets[0].size() + packets[1].size() : 0;
    }
    state.counters["bytes"] = double(bytes);
    for (AVFrame* f : fields)
        av_frame_free(&f);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_MjpegEncode1080i_Libavcodec)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- Motion JPEG decode (our encoded frame: two field images) ----

void BM_MjpegDecode1080i_Ours(benchmark::State& state)
{
    const auto input = frame(imageJpeg, oursMjpeg(), 2);
    for (auto _ : state) {
        MediaData d = input;
        JpegDecoder(image2vuy).process(d, kAllocate);
        benchmark::DoNotOptimize(d.buffer(0));
    }
    state.counters["threads"] = processThreads();
}
BENCHMARK(BM_MjpegDecode1080i_Ours)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_MjpegDecode1080i_Libavcodec(benchmark::State& state)
{
    const auto bytes = oursMjpeg();
    const uint32_t first = uint32_t(bytes[12]) << 24 | bytes[13] << 16 | bytes[14] << 8 | bytes[15];
    const Packets fields({std::vector<uint8_t>(bytes.begin(), bytes.begin() + first),
                          std::vector<uint8_t>(bytes.begin() + first, bytes.end())});
    AVCodecContext* ctx = openCodec(AV_CODEC_ID_MJPEG, false, 1, AV_PIX_FMT_NONE, kHeight / 2);
    AVFrame* out = av_frame_alloc();
    for (auto _ : state)
        decodeAll(ctx, fields, out);
    state.counters["threads"] = processThreads();
    av_frame_free(&out);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_MjpegDecode1080i_Libavcodec)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- DNxHD decode ----

void BM_DnxhdDecode1080_Ours(benchmark::State& state)
{
    loadDNxHDCodec();
    const auto input = frame(imageDnxhd, dnxhdFrame(), 1);
    DNXDecoder decoder(imageV210);
    {
        MediaData warm = input; // the first frame opens the decoder
        decoder.process(warm, kAllocate);
    }
    for (auto _ : state) {
        MediaData d = input;
        decoder.process(d, kAllocate);
        if (d.hasStatus())
            state.SkipWithError("decode failed");
    }
    state.counters["threads"] = processThreads();
}
BENCHMARK(BM_DnxhdDecode1080_Ours)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// libavcodec's native decode of one frame with `threadCount` slice threads
// (0: its own choice), the peer of our decoders.
void decodeWithLibavcodec(benchmark::State& state, AVCodecID codec, const std::vector<uint8_t>& frame, int threadCount,
                          uint32_t tag = 0)
{
    const Packets packets({frame});
    AVCodecContext* ctx = openCodec(codec, false, threadCount, AV_PIX_FMT_NONE, kHeight, tag);
    AVFrame* out = av_frame_alloc();
    decodeAll(ctx, packets, out); // the first frame starts the threads
    for (auto _ : state)
        decodeAll(ctx, packets, out);
    state.counters["threads"] = processThreads();
    av_frame_free(&out);
    avcodec_free_context(&ctx);
}

void BM_DnxhdDecode1080_Libavcodec(benchmark::State& state)
{
    decodeWithLibavcodec(state, AV_CODEC_ID_DNXHD, dnxhdFrame(), threads());
}
BENCHMARK(BM_DnxhdDecode1080_Libavcodec)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- ProRes 422 decode ----

std::vector<uint8_t> proresFrame()
{
    static const std::vector<uint8_t> bytes = [] {
        const AVCodec* c = avcodec_find_encoder_by_name("prores_ks");
        if (!c)
            return std::vector<uint8_t>();
        AVCodecContext* enc = avcodec_alloc_context3(c);
        enc->width = kWidth;
        enc->height = kHeight;
        enc->pix_fmt = AV_PIX_FMT_YUV422P10;
        enc->time_base = {1, 25};
        // 'apcn', as the frame is labelled (the encoder's own option; left
        // alone it picks 422 HQ).
        av_opt_set(enc->priv_data, "profile", "standard", 0);
        avcodec_open2(enc, c, nullptr);
        AVFrame* f = planarFrame(AV_PIX_FMT_YUV422P10, kHeight, 0, 1);
        auto packets = encodeAll(enc, {f, nullptr});
        av_frame_free(&f);
        avcodec_free_context(&enc);
        return packets.empty() ? std::vector<uint8_t>() : packets[0];
    }();
    return bytes;
}

void BM_ProResDecode1080_Ours(benchmark::State& state)
{
    if (proresFrame().empty())
        return state.SkipWithError("no ProRes encoder");
    MediaData input = frame(imageProRes422, proresFrame(), 1);
    input.format.container = containerMov;
    input.format.frameDuration = 1;
    input.format.frameDurationScale = 25;
    input.format.image.fourCC = fourCC("apcn");
    std::shared_ptr<CodecBase> decoder;
    if (!createCodec(imageProRes422, image2vuy, decoder))
        return state.SkipWithError("no ProRes decoder");
    {
        MediaData warm = input; // the first frame opens the session
        decoder->process(warm, kAllocate);
        if (warm.hasStatus())
            return state.SkipWithError("decode failed");
    }
    for (auto _ : state) {
        MediaData d = input;
        decoder->process(d, kAllocate);
        if (d.hasStatus())
            state.SkipWithError("decode failed");
    }
    state.counters["threads"] = processThreads();
}
BENCHMARK(BM_ProResDecode1080_Ours)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ProResDecode1080_Libavcodec(benchmark::State& state)
{
    // 0, as the platform's decompression session asks: libavcodec's own choice.
    decodeWithLibavcodec(state, AV_CODEC_ID_PRORES, proresFrame(), 0, MKTAG('a', 'p', 'c', 'n'));
}
BENCHMARK(BM_ProResDecode1080_Libavcodec)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    bench::asTheProgramKeepsMemory(); // for libavcodec in the same process as well
    return bench::runWithPeers(argc, argv,
                               {{"BM_MjpegEncode1080i_Ours", "BM_MjpegEncode1080i_Libavcodec", 0},
                                {"BM_MjpegDecode1080i_Ours", "BM_MjpegDecode1080i_Libavcodec", 1.1},
                                {"BM_DnxhdDecode1080_Ours", "BM_DnxhdDecode1080_Libavcodec", 1.05},
                                {"BM_ProResDecode1080_Ours", "BM_ProResDecode1080_Libavcodec", 1.1}});
}

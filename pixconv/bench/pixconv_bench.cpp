// Speed of the conversions, single-threaded, at 1080p and 2160p: the
// frame-rate pairs and one or more pairs of every other family, against a
// memcpy moving as many bytes and, where they do the same job, against
// outside libraries (libyuv, FFmpeg's v210 decoder and encoder, libswscale;
// none of them has the packed 12-bit layouts). Where the selector hands out
// kernels of a level wider than AVX2, the AVX2 kernel of each pair is timed
// beside it. Frames are
// rotated through a working set larger than twice the last-level cache, so
// no frame is converted from cache. After the usual per-benchmark lines, one
// table gives each pair's time per frame with its ratios (the median of the
// repetitions, five unless told otherwise), and an AVX2 kernel's ratios to
// memcpy and to the outside peers of its pair. Pin the run to one processor:
//   taskset -c 2 build/pixconv/pixconv_bench --benchmark_filter=2vuy-.BGRA
#include "fast/FastKernels.h"
#include "pixconv/PixelConvert.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pixconv;
using pixconv::detail::SimdLevel;

namespace {

// The benchmark name of the AVX2 kernel where the selector's level is wider.
const char kAvx2[] = "pixconv AVX2";

struct Size {
    const char* name;
    int width, height;
};
const Size kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

// Row bytes as the capture path lays frames out: 'v210' rows padded to
// 48-pixel groups (what FFmpeg's decoder expects too), others tight.
std::size_t rowBytes(PixelFormatCode code, int width)
{
    if (code == kFormatV210)
        return std::size_t(width + 47) / 48 * 128;
    return std::size_t(packedRowBytes(code, std::uint32_t(width)));
}

// Two arenas (sources, destinations) shared by every benchmark, each larger
// than the last-level cache; frame i of a benchmark lies at i * frame bytes.
struct Arenas {
    std::size_t bytes = 0;
    std::uint8_t* src = nullptr;
    std::uint8_t* dst = nullptr;

    Arenas()
    {
        long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (l3 <= 0)
            l3 = 64L << 20;
        bytes = std::clamp<std::size_t>(std::size_t(l3) * 2, std::size_t(256) << 20, std::size_t(1100) << 20);
        src = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes + 4096));
        dst = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes + 4096));
        if (!src || !dst)
            throw std::runtime_error("out of memory for the frame arenas");
        std::uint32_t x = 0x12345678u;
        for (std::size_t i = 0; i < bytes + 4096; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            src[i] = std::uint8_t(x >> 5);
        }
        std::memset(dst, 0, bytes + 4096);
    }
    std::size_t frames(std::size_t frameBytes) const { return std::max<std::size_t>(2, bytes / frameBytes); }
};
Arenas& arenas()
{
    static Arenas a;
    return a;
}

struct Pair {
    PixelFormatCode src, dst;
    // The ratio to memcpy the pair should reach; 0 where none is set.
    double goal;
};
const Pair kPairs[] = {
    // The frame-rate paths.
    {kFormat2vuy, kFormatBgra, 1.5},
    {kFormatBgra, kFormat2vuy, 1.5},
    {kFormatV210, kFormatBgra, 1.5},
    {kFormatAy10, kFormatBgra, 1.5},
    {kFormatBgra, kFormatAy10, 1.5},
    {kFormatBgra, kFormatV210, 1.5},
    {kFormatV210, kFormatR10b, 1.5},
    {kFormat2vuy, kFormatV210, 1.5},
    {kFormatV210, kFormat2vuy, 1.5},
    // 10-bit RGB to 8-bit RGB.
    {kFormatr210, kFormatBgra, 2.0},
    {kFormatR10b, kFormatBgra, 2.0},
    {kFormatR10l, kFormatBgra, 2.0},
    {kFormatR210, kFormatBgra, 2.0},
    // 10-bit repacks: same range, range-changing, big-endian.
    {kFormatr210, kFormatR10b, 2.0},
    {kFormatR10b, kFormatr210, 2.0},
    {kFormatR10l, kFormatr210, 2.0},
    {kFormatR10b, kFormatR10L, 2.0},
    {kFormatr210, kFormatR10B, 2.0},
    {kFormatR210, kFormatR10A, 2.0},
    {kFormatR10B, kFormatr210, 2.0},
    // 8-bit RGB to 10-bit RGB and the 8-bit reorders.
    {kFormatBgra, kFormatr210, 0},
    {kFormatBgra, kFormatR10b, 0},
    {kFormatBgra, kFormatR10l, 0},
    {kFormatBgra, kFormatRgba, 0},
    // The 'RGB3' paths.
    {kFormatRgba, kFormatRgb3, 2.5},
    {kFormatRgb3, kFormatBgra, 2.5},
    {kFormatRgb3, kFormatR10b, 2.5},
    {kFormatRgb3, kFormat2vuy, 2.5},
    {kFormatRgb3, kFormatV210, 2.5},
    {kFormatV210, kFormatRgb3, 2.5},
    // 10-bit RGB and 4:2:2, the recording and file paths among them.
    {kFormatr210, kFormat2vuy, 0},
    {kFormatr210, kFormatV210, 0},
    {kFormatR10b, kFormat2vuy, 0},
    {kFormatR10b, kFormatV210, 0},
    {kFormatR10l, kFormat2vuy, 0},
    {kFormatR10l, kFormatV210, 0},
    {kFormatR10B, kFormat2vuy, 0},
    {kFormatR210, kFormatV210, 0},
    {kFormat2vuy, kFormatR10b, 0},
    {kFormat2vuy, kFormatR10B, 0},
    // 12-bit RGB: both word orders, to and from 'BGRA' and into 4:2:2.
    {kFormatBgra, kFormatR12L, 4.0},
    {kFormatBgra, kFormatR12B, 4.0},
    {kFormatR12L, kFormatBgra, 4.0},
    {kFormatR12B, kFormatBgra, 4.0},
    {kFormatR12B, kFormatArgb32, 4.0},
    {kFormatR12L, kFormat2vuy, 4.0},
    {kFormatR12B, kFormat2vuy, 4.0},
    {kFormatR12L, kFormatV210, 4.0},
    {kFormatR12B, kFormatV210, 4.0},
};

std::string pairName(const Pair& p) { return std::string(pixelFormatName(p.src)) + "->" + pixelFormatName(p.dst); }

// Runs `convert(src, dst)` once per iteration on rotating frames.
template <class Fn>
void rotate(benchmark::State& state, std::size_t srcFrame, std::size_t dstFrame, Fn&& convert)
{
    Arenas& a = arenas();
    const std::size_t n = std::min(a.frames(srcFrame), a.frames(dstFrame));
    // One untimed call first: decoder buffers, first-touch faults, CPU detection.
    convert(a.src, a.dst);
    std::size_t i = 1 % n;
    for (auto _ : state) {
        convert(a.src + i * srcFrame, a.dst + i * dstFrame);
        benchmark::ClobberMemory();
        i = i + 1 == n ? 0 : i + 1;
    }
}

// Times per benchmark name, one per repetition, and the medians the library
// reports itself (all there is with --benchmark_report_aggregates_only).
std::map<std::string, std::vector<double>> gTimes;
std::map<std::string, double> gMedians;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            // Thread CPU time: on a shared machine it leaves out the waits
            // for a core that inflate wall time.
            if (r.error_occurred)
                continue;
            else if (r.run_type == Run::RT_Iteration)
                gTimes[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
            else if (r.aggregate_name == "median")
                gMedians[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string key(const Size& s, const Pair& p, const std::string& who)
{
    return std::string(s.name) + "/" + pairName(p) + "/" + who;
}

// The arithmetic alone: a band of 1920 x 16 pixels ('2vuy' 60 KiB in, 'BGRA'
// 120 KiB out) converted again and again, so it stays in the core's own
// caches and memory bandwidth leaves the comparison. A kernel at the memory
// bound in the frame benchmarks can still lose here, and the difference is
// what its arithmetic costs.
void registerBands()
{
    constexpr int w = 1920, h = 16;
    const std::size_t srcRow = rowBytes(kFormat2vuy, w), dstRow = rowBytes(kFormatBgra, w);
    auto add = [&](const char* who, std::function<void(const std::uint8_t*, std::uint8_t*)> convert) {
        benchmark::RegisterBenchmark((std::string("band 1920x16/2vuy->BGRA/") + who).c_str(),
                                     [=](benchmark::State& st) {
                                         std::vector<std::uint8_t> src(srcRow * h), dst(dstRow * h);
                                         std::uint32_t x = 0x9E3779B9u;
                                         for (std::uint8_t& b : src) {
                                             x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                                             b = std::uint8_t(x >> 7);
                                         }
                                         for (auto _ : st) {
                                             convert(src.data(), dst.data());
                                             benchmark::DoNotOptimize(dst.data());
                                             benchmark::ClobberMemory();
                                         }
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2);
    };
    auto kernel = [&](const char* who, PixelConvertFn fn) {
        if (fn)
            add(who, [=](const std::uint8_t* s, std::uint8_t* d) {
                fn(std::uint32_t(w), h, d, std::int32_t(dstRow), s, std::int32_t(srcRow));
            });
    };
    const PixelConvertFn fn = selectPixelConverter(kFormat2vuy, kFormatBgra, kMatrixRec709);
    kernel("pixconv", fn);
    if (detail::bestSimdLevel() > SimdLevel::Avx2) {
        const PixelConvertFn avx2 = fastPixelConverter(kFormat2vuy, kFormatBgra, kMatrixRec709, SimdLevel::Avx2);
        if (avx2 != fn)
            kernel(kAvx2, avx2);
    }
    add("libyuv UYVYToARGB",
        [=](const std::uint8_t* s, std::uint8_t* d) { libyuv::UYVYToARGB(s, int(srcRow), d, int(dstRow), w, h); });
}

void registerAll()
{
    for (const Size& size : kSizes) {
        const int w = size.width, h = size.height;
        for (const Pair& pair : kPairs) {
            const std::size_t srcRow = rowBytes(pair.src, w), dstRow = rowBytes(pair.dst, w);
            const std::size_t srcFrame = srcRow * h + 64, dstFrame = dstRow * h + 64;
            const PixelConvertFn fn = selectPixelConverter(pair.src, pair.dst, kMatrixRec709);
            auto add = [&](const std::string& who, std::function<void(benchmark::State&)> body) {
                benchmark::RegisterBenchmark(key(size, pair, who).c_str(), body)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3);
            };
            auto time = [=](const std::string& who, PixelConvertFn routine) {
                add(who, [=](benchmark::State& st) {
                    rotate(st, srcFrame, dstFrame, [&](const std::uint8_t* s, std::uint8_t* d) {
                        routine(std::uint32_t(w), h, d, std::int32_t(dstRow), s, std::int32_t(srcRow));
                    });
                });
            };
            time("pixconv", fn);
            if (detail::bestSimdLevel() > SimdLevel::Avx2) {
                const PixelConvertFn avx2 = fastPixelConverter(pair.src, pair.dst, kMatrixRec709, SimdLevel::Avx2);
                if (avx2 && avx2 != fn)
                    time(kAvx2, avx2);
            }
            // As many bytes moved as the conversion reads and writes.
            const std::size_t copyBytes = (srcRow * h + dstRow * h) / 2;
            add("memcpy", [=](benchmark::State& st) {
                rotate(st, std::max(srcFrame, copyBytes), std::max(dstFrame, copyBytes),
                       [&](const std::uint8_t* s, std::uint8_t* d) { std::memcpy(d, s, copyBytes); });
            });
            if (!fn) {
                std::fprintf(stderr, "%s is not offered\n", pairName(pair).c_str());
                continue;
            }
            if (pair.src == kFormat2vuy && pair.dst == kFormatBgra) {
                add("libyuv UYVYToARGB", [=](benchmark::State& st) {
                    rotate(st, srcFrame, dstFrame, [&](const std::uint8_t* s, std::uint8_t* d) {
                        libyuv::UYVYToARGB(s, int(srcRow), d, int(dstRow), w, h);
                    });
                });
                add("swscale UYVY422->BGRA", [=](benchmark::State& st) {
                    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, h, AV_PIX_FMT_BGRA, SWS_POINT,
                                                     nullptr, nullptr, nullptr);
                    rotate(st, srcFrame, dstFrame, [&](const std::uint8_t* s, std::uint8_t* d) {
                        const int ss[1] = {int(srcRow)}, ds[1] = {int(dstRow)};
                        sws_scale(sws, &s, ss, 0, h, &d, ds);
                    });
                    sws_freeContext(sws);
                });
            }
            if (pair.src == kFormatBgra && pair.dst == kFormat2vuy) {
                add("libyuv ARGBToUYVY", [=](benchmark::State& st) {
                    rotate(st, srcFrame, dstFrame, [&](const std::uint8_t* s, std::uint8_t* d) {
                        libyuv::ARGBToUYVY(s, int(srcRow), d, int(dstRow), w, h);
                    });
                });
            }
            // FFmpeg's v210 decoder into planar 4:2:2 10-bit, then libswscale.
            const AVPixelFormat fromV210 = pair.dst == kFormatBgra   ? AV_PIX_FMT_BGRA
                                           : pair.dst == kFormat2vuy ? AV_PIX_FMT_UYVY422
                                                                     : AV_PIX_FMT_NONE;
            if (pair.src == kFormatV210 && fromV210 != AV_PIX_FMT_NONE) {
                add("FFmpeg v210 decoder + swscale", [=](benchmark::State& st) {
                    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
                    AVCodecContext* ctx = avcodec_alloc_context3(codec);
                    ctx->width = w;
                    ctx->height = h;
                    ctx->thread_count = 1;
                    if (avcodec_open2(ctx, codec, nullptr) < 0) {
                        st.SkipWithError("cannot open the v210 decoder");
                        return;
                    }
                    AVPacket* packet = av_packet_alloc();
                    AVFrame* frame = av_frame_alloc();
                    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV422P10LE, w, h, fromV210, SWS_POINT, nullptr,
                                                     nullptr, nullptr);
                    rotate(st, srcFrame, dstFrame, [&](const std::uint8_t* s, std::uint8_t* d) {
                        // The frame's own memory as a reference-counted packet: no copy.
                        packet->buf = av_buffer_create(
                            const_cast<std::uint8_t*>(s), int(srcRow * h), [](void*, std::uint8_t*) {}, nullptr, 0);
                        packet->data = const_cast<std::uint8_t*>(s);
                        packet->size = int(srcRow * h);
                        if (avcodec_send_packet(ctx, packet) < 0 || avcodec_receive_frame(ctx, frame) < 0)
                            throw std::runtime_error("v210 decoding failed");
                        av_packet_unref(packet);
                        const int ds[1] = {int(dstRow)};
                        sws_scale(sws, frame->data, frame->linesize, 0, h, &d, ds);
                        av_frame_unref(frame);
                    });
                    sws_freeContext(sws);
                    av_frame_free(&frame);
                    av_packet_free(&packet);
                    avcodec_free_context(&ctx);
                });
            }
            // libswscale into planar 4:2:2 10-bit, then FFmpeg's v210 encoder
            // writing straight into the destination frame.
            if (pair.src == kFormat2vuy && pair.dst == kFormatV210) {
                add("swscale + FFmpeg v210 encoder", [=](benchmark::State& st) {
                    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
                    AVCodecContext* ctx = avcodec_alloc_context3(codec);
                    ctx->width = w;
                    ctx->height = h;
                    ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
                    ctx->time_base = {1, 25};
                    ctx->thread_count = 1;
                    // The packet is the destination frame itself where the encoder allows it.
                    static thread_local std::uint8_t* target = nullptr;
                    static thread_local std::size_t targetBytes = 0;
                    if (codec->capabilities & AV_CODEC_CAP_DR1)
                        ctx->get_encode_buffer = [](AVCodecContext*, AVPacket* pkt, int) {
                            if (std::size_t(pkt->size) > targetBytes)
                                return AVERROR(EINVAL);
                            pkt->buf = av_buffer_create(
                                target, pkt->size, [](void*, std::uint8_t*) {}, nullptr, 0);
                            pkt->data = target;
                            return pkt->buf ? 0 : AVERROR(ENOMEM);
                        };
                    if (avcodec_open2(ctx, codec, nullptr) < 0) {
                        st.SkipWithError("cannot open the v210 encoder");
                        return;
                    }
                    AVPacket* packet = av_packet_alloc();
                    AVFrame* planar = av_frame_alloc();
                    planar->format = AV_PIX_FMT_YUV422P10LE;
                    planar->width = w;
                    planar->height = h;
                    if (av_frame_get_buffer(planar, 64) < 0) {
                        st.SkipWithError("no planar frame");
                        return;
                    }
                    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, h, AV_PIX_FMT_YUV422P10LE, SWS_POINT,
                                                     nullptr, nullptr, nullptr);
                    std::int64_t pts = 0;
                    rotate(st, srcFrame, dstFrame, [&](const std::uint8_t* s, std::uint8_t* d) {
                        const int ss[1] = {int(srcRow)};
                        sws_scale(sws, &s, ss, 0, h, planar->data, planar->linesize);
                        planar->pts = pts++;
                        target = d;
                        targetBytes = dstRow * h + 64;
                        if (avcodec_send_frame(ctx, planar) < 0 || avcodec_receive_packet(ctx, packet) < 0)
                            throw std::runtime_error("v210 encoding failed");
                        if (!(codec->capabilities & AV_CODEC_CAP_DR1))
                            std::memcpy(d, packet->data, std::min<std::size_t>(packet->size, dstRow * h));
                        av_packet_unref(packet);
                    });
                    sws_freeContext(sws);
                    av_frame_free(&planar);
                    av_packet_free(&packet);
                    avcodec_free_context(&ctx);
                });
            }
        }
    }
    registerBands();
}

void printTable()
{
    std::printf("\nOne frame, single thread, Rec.709, frames rotated through %zu MiB of sources and as much "
                "for destinations.\n",
                arenas().bytes >> 20);
    std::printf("Times are thread CPU time per frame, the median of the repetitions.\n");
    std::printf("pixconv: the selector's kernels (%s here); an AVX2 row under a pair times its AVX2 kernel.\n",
                detail::simdLevelName(detail::bestSimdLevel()));
    std::printf("memcpy: copying as many bytes as the conversion reads and writes ((read + written) / 2).\n");
    std::printf("goal: the ratio to memcpy a pair should reach; '!' marks a ratio above it.\n\n");
    std::printf("%-6s %-11s %9s %9s %7s %5s   %-30s %9s %7s\n", "size", "pair", "pixconv", "memcpy", "ratio", "goal",
                "peer", "peer", "ratio");
    std::printf("%-6s %-11s %9s %9s %7s %5s   %-30s %9s %7s\n", "", "", "ms", "ms", "", "", "", "ms", "");
    for (const Size& size : kSizes)
        for (const Pair& pair : kPairs) {
            auto find = [&](const std::string& who) {
                if (auto m = gMedians.find(key(size, pair, who)); m != gMedians.end())
                    return m->second;
                auto it = gTimes.find(key(size, pair, who));
                return it == gTimes.end() || it->second.empty() ? -1.0 : median(it->second);
            };
            const double ours = find("pixconv"), copy = find("memcpy");
            if (ours < 0 || copy < 0)
                continue;
            std::vector<std::string> peers;
            std::map<std::string, int> names;
            for (const auto& entry : gTimes)
                names[entry.first];
            for (const auto& entry : gMedians)
                names[entry.first];
            for (const auto& [name, unused] : names) {
                const std::string prefix = std::string(size.name) + "/" + pairName(pair) + "/";
                if (name.rfind(prefix, 0) == 0) {
                    const std::string who = name.substr(prefix.size());
                    if (who != "pixconv" && who != "memcpy" && who != kAvx2)
                        peers.push_back(who);
                }
            }
            const double ratio = ours / copy;
            std::printf("%-6s %-11s %9.3f %9.3f %7.2f", size.name, pairName(pair).c_str(), ours, copy, ratio);
            if (pair.goal > 0)
                std::printf(" %4.1f%c", pair.goal, ratio > pair.goal ? '!' : ' ');
            else
                std::printf(" %5s", "-");
            if (peers.empty())
                std::printf("   %-30s\n", "-");
            for (std::size_t k = 0; k < peers.size(); ++k) {
                const double peer = find(peers[k]);
                if (k)
                    std::printf("%-6s %-11s %9s %9s %7s %5s", "", "", "", "", "", "");
                std::printf("   %-30s %9.3f %7.2f\n", peers[k].c_str(), peer, ours / peer);
            }
            if (const double avx2 = find(kAvx2); avx2 >= 0) {
                std::printf("%-6s %-11s %9.3f %9s %7.2f", "", "  AVX2", avx2, "", avx2 / copy);
                if (pair.goal > 0)
                    std::printf(" %4.1f%c", pair.goal, avx2 / copy > pair.goal ? '!' : ' ');
                else
                    std::printf(" %5s", "-");
                if (peers.empty())
                    std::printf("   %-30s\n", "-");
                for (std::size_t k = 0; k < peers.size(); ++k) {
                    if (k)
                        std::printf("%-6s %-11s %9s %9s %7s %5s", "", "", "", "", "", "");
                    std::printf("   %-30s %9.3f %7.2f\n", peers[k].c_str(), find(peers[k]), avx2 / find(peers[k]));
                }
            }
        }
}

} // namespace

int main(int argc, char** argv)
{
    // Five repetitions unless told otherwise; the table takes the median.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!given)
        args.push_back(repetitions);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    registerAll();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable();
    benchmark::Shutdown();
    return 0;
}

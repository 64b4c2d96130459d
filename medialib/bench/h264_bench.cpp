// Decoding a 1080p x264 clip (made once per run with ffmpeg: 50 frames,
// groups of 12 with B-frames, in a folder of the run's own under
// MEDIALIB_BENCH_DIR, else /tmp, removed at the end) through the movie
// reader and the H.264 decoder node, played straight from the start, against
// libavformat and libavcodec called directly in this process on the same
// file, and `ffmpeg -f null`.
// Ours and the in-process peer decode with the same number of threads, one
// per processor the run may use; their times are the CPU time of the whole
// process and the closing table gives ours as a ratio to the peer. Both
// sides run as in Switchdesk: every block of 1 MiB or more is a mapping of
// its own (see keepFrameBuffersOutOfTheHeap), our units are read into heap
// buffers, as the decoder reads a group back itself, and our pictures come
// from the same kind of buffer, so a decoder that took a fresh block for
// every picture pays its page faults here. Each pass opens a decoder on
// either side: libavcodec's own picture pool maps fresh blocks for every
// decoder, ours takes the blocks the one before it gave back (kept for a
// second), as a decoder opened for the next clip does in the player. The
// ffmpeg command's time is wall-clock time including its process start
// (measured on its own as well):
// its CPU time is not this process's. Pin the run to compare like for like:
//   taskset -c 2 build/medialib/src/bench/medialib_h264_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "PeerTable.h"
#include "bench_support.h"

#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "medialib/StreamCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace MediaLib;

namespace {

// The run's own folder: two runs at once (or another user's leftover) must
// not write the clip under each other's reading.
std::string folder()
{
    static const std::string path = bench::folder("h264bench");
    return path;
}

const std::string& clipPath()
{
    static const std::string path = [] {
        std::string p = folder() + "/clip_1080p.mp4";
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t 2 -c:v libx264 "
                                "-preset veryfast -g 12 -bf 2 -pix_fmt yuv420p '" +
                                p + "'";
        if (std::system(cmd.c_str()) != 0)
            p.clear();
        return p;
    }();
    return path;
}

const BufferAllocator kAllocate = [](MediaData& d, uint32_t size) { return allocate(d, size); };

// The whole clip, each frame's unit read through the reader and fed as the player does.
void OursReaderAndDecoder(benchmark::State& state)
{
    const std::string path = clipPath();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    auto stream = MediaStream::create();
    stream->metadata()->setFilePath(u16(path));
    if (!stream->open()) {
        state.SkipWithError("the clip does not open");
        return;
    }
    const MediaFormat f = stream->format();
    const int64_t frames = stream->metadata()->clipFrameCount();
    const int fd = ::open(path.c_str(), O_RDONLY);
    int64_t pictures = 0;
    for (auto _ : state) {
        H264Decoder decoder;
        if (!decoder.configure(0, stream, bench::usableProcessors())) {
            state.SkipWithError("configure failed");
            break;
        }
        pictures = 0;
        for (int64_t n = 0; n < frames; ++n) {
            const bool last = n + 1 == frames;
            ReadResult r;
            stream->readVideo(MediaTime(n * f.frameDuration, f.frameDurationScale), r, last ? 1 : 0);
            FrameTiming timing;
            timing.secondMarker = last; // the clip's end drains the decoder
            auto packet = MediaPacket::create(1, uint32_t(n), flagVideo, timing);
            MediaData& d = packet->stream(0);
            d.streamId = 0;
            d.format = f;
            d.flags = flagVideo;
            d.position = n;
            d.firstPosition = r.groupStart;
            d.expectedCount = r.groupLength;
            d.allocator = MallocBuffer::createBuffer(0);
            for (size_t i = 0; i < r.offsets.size(); ++i) {
                auto b = MallocBuffer::createBuffer(r.sizes[i]);
                if (::pread(fd, b->data, r.sizes[i], r.offsets[i]) != ssize_t(r.sizes[i]))
                    state.SkipWithError("read");
                d.buffers.push_back(b);
                d.unitTimes.push_back(r.displayIndexes[i]);
            }
            MediaPacketPtr out;
            if (decoder.processPacket(packet, kAllocate, out) == 0 && !out->stream(0).hasStatus())
                ++pictures;
        }
        for (MediaPacketPtr out; decoder.processPacket(nullptr, kAllocate, out) == 0; out.reset())
            if (!out->stream(0).hasStatus())
                ++pictures;
    }
    ::close(fd);
    state.counters["frames"] = double(pictures);
    state.counters["fps"] =
        benchmark::Counter(double(pictures) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void FfmpegNullOutput(benchmark::State& state)
{
    const std::string path = clipPath();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::string cmd = "ffmpeg -nostdin -v error -threads 0 -i '" + path + "' -f null - ";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["fps"] = benchmark::Counter(50.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same file demuxed and decoded in process by libavformat and libavcodec
// (as many threads as ours), the pictures left in the decoder's frames.
void LibavcodecInProcess(benchmark::State& state)
{
    const std::string path = clipPath();
    int64_t pictures = 0;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("open");
            break;
        }
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[index]->codecpar);
        context->thread_count = bench::usableProcessors();
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        pictures = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0)
                ++pictures;
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
    state.counters["frames"] = double(pictures);
}

// ffmpeg's own start-up (it loads many libraries), to read the ratio without it.
void FfmpegStartUpOnly(benchmark::State& state)
{
    for (auto _ : state)
        if (std::system("ffmpeg -nostdin -v error -version > /dev/null") != 0)
            state.SkipWithError("ffmpeg failed");
}

} // namespace

BENCHMARK(OursReaderAndDecoder)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(LibavcodecInProcess)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(FfmpegNullOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FfmpegStartUpOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv)
{
    bench::asTheProgramKeepsMemory(); // for libavcodec in the same process as well
    const int result = bench::runWithPeers(argc, argv, {{"OursReaderAndDecoder", "LibavcodecInProcess", 1.1}});
    return bench::removeFolder(folder()) ? result : 1;
}

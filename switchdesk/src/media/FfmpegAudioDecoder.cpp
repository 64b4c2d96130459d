// The FFmpeg audio decoder for files libsndfile does not read: the first
// audio stream converted to 16-bit stereo and widened to the import's 32-bit
// samples, up to the length asked for. A short probe read gives up on a file
// that takes too long to open.
#include "FfmpegAudioDecoder.h"

#include "ClipAudioFile.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cmath>
#include <memory>
#include <new>

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Collects 16-bit samples as 32-bit stereo until the capacity is reached.
class SampleSink {
public:
    SampleSink(int channels, std::size_t capacity) : m_channels(channels), m_capacity(capacity) {}
    bool full() const { return m_samples.size() >= m_capacity; }
    // Takes interleaved 16-bit samples of m_channels channels.
    void take(const std::int16_t* in, int frameCount)
    {
        for (int i = 0; i < frameCount && !full(); ++i) {
            if (m_channels == 1) {
                const std::int32_t v = std::int32_t(in[i]) * 65536;
                m_samples.push_back(v);
                if (!full())
                    m_samples.push_back(v);
            } else {
                m_samples.push_back(std::int32_t(in[2 * i]) * 65536);
                if (!full())
                    m_samples.push_back(std::int32_t(in[2 * i + 1]) * 65536);
            }
        }
    }
    std::vector<std::int32_t>& samples() { return m_samples; }

private:
    int m_channels;
    std::size_t m_capacity;
    std::vector<std::int32_t> m_samples;
};

// Bounds on what a damaged file can cost before it is refused (a recorder
// that crashed can leave gigabytes behind a header, with no audio in them):
// the demuxer may look at this much of the file, for this long, to find the
// stream; and a read that goes this far into the file without a sample
// gives up.
constexpr std::int64_t kProbeBytes = 8 << 20;
constexpr std::int64_t kProbeMicroseconds = 5 * 1000 * 1000;
constexpr std::chrono::seconds kOpenTime{10};
constexpr std::chrono::seconds kProbeOpenTime{3};
constexpr std::int64_t kOpenBytes = 16 << 20;
constexpr std::int64_t kBytesWithoutSamples = 64 << 20;

// Ends libavformat's blocking work once the deadline has passed, or, while
// the stream is being found, once it has gone further into the file than
// any header needs.
struct Deadline {
    std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max();
    AVFormatContext* format = nullptr;
    bool opening = true;
    static int interrupt(void* opaque)
    {
        const auto* d = static_cast<Deadline*>(opaque);
        if (d->opening && d->format && d->format->pb && avio_tell(d->format->pb) > kOpenBytes)
            return 1;
        return std::chrono::steady_clock::now() > d->end ? 1 : 0;
    }
};

} // namespace

MediaFoundationGuard& MediaFoundationGuard::instance()
{
    static MediaFoundationGuard guard;
    return guard;
}

MediaFoundationGuard::MediaFoundationGuard()
{
    // FFmpeg is linked, not loaded: it is there whenever the program runs.
    m_ok = true;
}

bool MediaFoundationGuard::readAudio(const QString& path, double limitSeconds, int& frames, double& sampleRate,
                                     std::vector<std::int32_t>& samples) const
{
    if (!m_ok)
        return false;
    Deadline deadline;
    // A drop's probe runs while the user waits: it gets less time.
    deadline.end = std::chrono::steady_clock::now() + (limitSeconds > 0 && limitSeconds <= 1 ? kProbeOpenTime : kOpenTime);
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (!rawFormat)
        return false;
    deadline.format = rawFormat;
    rawFormat->interrupt_callback.callback = &Deadline::interrupt;
    rawFormat->interrupt_callback.opaque = &deadline;
    rawFormat->probesize = kProbeBytes;
    rawFormat->max_analyze_duration = kProbeMicroseconds;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "probesize", kProbeBytes, 0);
    av_dict_set_int(&options, "analyzeduration", kProbeMicroseconds, 0);
    const int opened = avformat_open_input(&rawFormat, QFile::encodeName(path).constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return false; // the context was freed by the failed open
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return false;
    deadline.opening = false;
    // A short read (the drop handler's probe) keeps the deadline throughout;
    // a whole import may take as long as its audio needs.
    if (limitSeconds <= 0 || limitSeconds > 1)
        deadline.end = std::chrono::steady_clock::time_point::max();
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return false;
    AVStream* st = format->streams[stream];
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), st->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return false;
    const int channels = decoder->ch_layout.nb_channels;
    const int rate = decoder->sample_rate;
    if (channels < 1 || channels > 2 || rate <= 0)
        return false;

    // Capacity in samples (two per frame): the limit's, or the import's
    // bound when there is no limit.
    const std::int64_t bound = std::int64_t(ClipAudioFile::kMaxFrames) * 2;
    std::int64_t capacity = bound;
    if (limitSeconds > 0) {
        const double wanted = std::floor(double(rate) * limitSeconds * 2 + 0.5);
        capacity = wanted < double(bound) ? std::int64_t(wanted) : bound;
    }
    if (capacity <= 0)
        return false;

    SwrContext* rawSwr = nullptr;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels);
    if (swr_alloc_set_opts2(&rawSwr, &outLayout, AV_SAMPLE_FMT_S16, rate, &decoder->ch_layout, decoder->sample_fmt,
                            rate, 0, nullptr)
        < 0)
        return false;
    std::unique_ptr<SwrContext, SwrFreer> swr(rawSwr);
    if (swr_init(swr.get()) < 0)
        return false;

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    SampleSink sink(channels, std::size_t(capacity));
    std::vector<std::int16_t> converted;
    try {
        auto drain = [&]() -> bool {
            while (!sink.full()) {
                const int r = avcodec_receive_frame(decoder.get(), frame.get());
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                    return true;
                if (r < 0)
                    return false;
                const int outFrames = swr_get_out_samples(swr.get(), frame->nb_samples);
                if (outFrames < 0)
                    return false;
                converted.resize(std::size_t(outFrames) * std::size_t(channels));
                auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
                const int got = swr_convert(swr.get(), &out, outFrames,
                                            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
                av_frame_unref(frame.get());
                if (got < 0)
                    return false;
                sink.take(converted.data(), got);
            }
            return true;
        };
        bool reading = true;
        std::int64_t quietFrom = format->pb ? avio_tell(format->pb) : 0;
        std::size_t heard = 0;
        while (reading && !sink.full()) {
            if (sink.samples().size() != heard) {
                heard = sink.samples().size();
                quietFrom = format->pb ? avio_tell(format->pb) : 0;
            } else if (format->pb && avio_tell(format->pb) - quietFrom > kBytesWithoutSamples) {
                break; // far into the file and not one sample: nothing is there
            }
            const int r = av_read_frame(format.get(), packet.get());
            if (r < 0) {
                avcodec_send_packet(decoder.get(), nullptr); // flush what the decoder holds
                drain();
                break;
            }
            if (packet->stream_index == stream) {
                // A packet the decoder refuses is skipped; a full decoder is
                // emptied first.
                if (avcodec_send_packet(decoder.get(), packet.get()) == AVERROR(EAGAIN)) {
                    reading = drain();
                    if (reading)
                        avcodec_send_packet(decoder.get(), packet.get());
                }
                reading = reading && drain();
            }
            av_packet_unref(packet.get());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<std::int32_t>& got = sink.samples();
    if (got.size() < 2)
        return false;
    got.resize(got.size() / 2 * 2);
    frames = int(got.size() / 2);
    sampleRate = double(rate);
    samples.swap(got);
    return true;
}

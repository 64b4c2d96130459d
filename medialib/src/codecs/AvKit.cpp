// libavcodec / libswscale / libswresample behind the codec kit's contract.
#include "AvKit.h"

#include "CodecModules.h"

#include "medialib/Buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace MediaLib {
namespace kit {

namespace {

int align16(int v) { return (v + 15) & ~15; }

// A padded copy of caller bytes: the decoders may read a little past the end.
bool fillPacket(AVPacket* packet, const uint8_t* data, size_t size)
{
    av_packet_unref(packet);
    if (size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) || av_new_packet(packet, int(size)) < 0)
        return false;
    std::memcpy(packet->data, data, size);
    return true;
}

uint8_t* paddedCopy(const uint8_t* data, size_t size)
{
    auto* p = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (p && size)
        std::memcpy(p, data, size);
    return p;
}

} // namespace

bool pictureLayout(int width, int height, int format, PictureLayout& out)
{
    out = PictureLayout();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    out.width = width;
    out.height = height;
    out.format = format;
    switch (format) {
    case colorYV12:
    case colorYUV420: {
        out.planes = 3;
        out.pitch[0] = align16(width);
        out.pitch[1] = out.pitch[2] = align16((width + 1) / 2);
        out.rows[0] = height;
        out.rows[1] = out.rows[2] = (height + 1) / 2;
        break;
    }
    case colorUYVY:
        out.planes = 1;
        out.pitch[0] = align16(((width + 1) & ~1) * 2);
        out.rows[0] = height;
        break;
    case colorRGB32:
        out.planes = 1;
        out.pitch[0] = align16(width * 4);
        out.rows[0] = height;
        break;
    case colorRGB24:
        out.planes = 1;
        out.pitch[0] = align16(width * 3);
        out.rows[0] = height;
        break;
    default:
        return false;
    }
    size_t at = 0;
    for (int i = 0; i < out.planes; ++i) {
        out.offset[i] = at;
        at += size_t(out.pitch[i]) * size_t(out.rows[i]);
    }
    out.size = at;
    return true;
}

void copyPicture(const Picture& p, const PictureLayout& layout, uint8_t* out)
{
    for (int i = 0; i < layout.planes; ++i) {
        const size_t w = size_t(i == 0 ? p.width : (p.width + 1) / 2), pitch = size_t(layout.pitch[i]);
        uint8_t* plane = out + layout.offset[i];
        const bool onePiece = p.pitch[i] == layout.pitch[i];
        if (onePiece)
            std::memcpy(plane, p.plane[i], pitch * size_t(layout.rows[i]));
        for (int y = 0; y < layout.rows[i]; ++y) {
            uint8_t* row = plane + size_t(y) * pitch;
            if (!onePiece)
                std::memcpy(row, p.plane[i] + ptrdiff_t(y) * p.pitch[i], w);
            std::memset(row + w, 0, pitch - w);
        }
    }
}

// ---- H.264 ---------------------------------------------------------------------------

namespace {

// The decoder's picture memory, laid out as libavcodec's own pool lays it
// (the codec's aligned size, the same line lengths and padding, each block
// zeroed as it joins the pool, blocks reused last in first out) but made of
// the library's heap buffers. Those keep a frame-sized block a moment after
// it is given back, so the decoder opened for the next clip takes the blocks
// of the one closed before it, where libavcodec's pool would map fresh ones:
// with every large block a mapping of its own (Switchdesk sets it so) each
// costs a page fault per page and the kernel's zeroing, at 1080 about a
// quarter of the time a decoder takes over its first fifty pictures.
class PicturePool {
public:
    PicturePool() = default;
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;
    ~PicturePool() { clear(); }

    // Planes for a picture of the frame's format and size; false when the
    // pool cannot lay them out or is out of memory.
    bool get(AVCodecContext* context, AVFrame* frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (frame->format != m_format || frame->width != m_width || frame->height != m_height) {
            clear();
            if (!lay(context, frame))
                return false;
        }
        for (int i = 0; i < 4 && m_pools[i]; ++i) {
            frame->linesize[i] = m_linesize[i];
            frame->buf[i] = av_buffer_pool_get(m_pools[i]);
            if (!frame->buf[i]) {
                for (AVBufferRef*& b : frame->buf)
                    av_buffer_unref(&b);
                return false;
            }
            frame->data[i] = frame->buf[i]->data;
        }
        frame->extended_data = frame->data;
        return true;
    }

private:
    // The plane pools for the frame's format and size.
    bool lay(AVCodecContext* context, AVFrame* frame)
    {
        const auto format = AVPixelFormat(frame->format);
        int w = frame->width, h = frame->height, align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(context, &w, &h, align);
        int linesize[4] = {};
        for (bool aligned = false; !aligned;) {
            if (w <= 0 || av_image_fill_linesizes(linesize, format, w) < 0)
                return false;
            w += w & ~(w - 1); // a wider row for the next try, should a line length miss its alignment
            aligned = true;
            for (int i = 0; i < 4; ++i)
                aligned = aligned && align[i] > 0 && linesize[i] % align[i] == 0;
        }
        ptrdiff_t lines[4];
        size_t sizes[4] = {};
        for (int i = 0; i < 4; ++i)
            lines[i] = linesize[i];
        if (av_image_fill_plane_sizes(sizes, format, h, lines) < 0)
            return false;
        for (int i = 0; i < 4 && sizes[i]; ++i) {
            const size_t padding = 16 + size_t(align[i]) - 1;
            if (sizes[i] > size_t(UINT32_MAX) - padding ||
                !(m_pools[i] = av_buffer_pool_init2(sizes[i] + padding, nullptr, &block, nullptr))) {
                clear();
                return false;
            }
            m_linesize[i] = linesize[i];
        }
        m_format = frame->format;
        m_width = frame->width;
        m_height = frame->height;
        return true;
    }

    void clear()
    {
        // Blocks still in pictures stay until those go.
        for (AVBufferPool*& pool : m_pools)
            av_buffer_pool_uninit(&pool);
        std::fill(std::begin(m_linesize), std::end(m_linesize), 0);
        m_format = -1;
        m_width = m_height = 0;
    }

    static AVBufferRef* block(void*, size_t size)
    {
        auto held = std::make_unique<std::shared_ptr<IBuffer>>(MallocBuffer::createBuffer(uint32_t(size)));
        IBuffer* b = held->get();
        if (!b || !b->data || b->size < size)
            return nullptr;
        std::memset(b->data, 0, size); // a reused block holds another picture
        AVBufferRef* ref = av_buffer_create(b->data, size, &giveBack, held.get(), 0);
        if (ref)
            held.release();
        return ref;
    }

    static void giveBack(void* held, uint8_t*) { delete static_cast<std::shared_ptr<IBuffer>*>(held); }

    std::mutex m_mutex; // frame threads ask from their own threads
    AVBufferPool* m_pools[4] = {};
    int m_linesize[4] = {};
    int m_format = -1, m_width = 0, m_height = 0;
};

// The decoder's buffer request: 8-bit 4:2:0 pictures from the pool, anything
// else (another format, a hardware surface) as libavcodec makes it.
int pictureBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto* pool = static_cast<PicturePool*>(context->opaque);
    const bool planar420 = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
    if (!pool || !planar420 || context->hw_frames_ctx || !(context->codec->capabilities & AV_CODEC_CAP_DR1))
        return avcodec_default_get_buffer2(context, frame, flags);
    return pool->get(context, frame) ? 0 : AVERROR(ENOMEM);
}

} // namespace

struct H264Kit::Impl {
    PicturePool pictures; // outlives the context, which hands its blocks back as it closes
    AVCodecContext* context = nullptr;
    std::deque<AVPacket*> held; // input the decoder could not take yet
    AVFrame* frame = nullptr;
    bool draining = false;
    int width = 0, height = 0, format = colorNone;
    bool known = false;

    ~Impl()
    {
        avcodec_free_context(&context);
        dropHeld();
        av_frame_free(&frame);
    }
    void dropHeld()
    {
        for (auto* p : held)
            av_packet_free(&p);
        held.clear();
    }
};

H264Kit::H264Kit() = default;
H264Kit::~H264Kit() { close(); }

bool H264Kit::init(const uint8_t* config, size_t size, int threads, bool lowDelay)
{
    close();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec || !config || size == 0 || size > (1u << 20))
        return false;
    auto impl = std::make_unique<Impl>();
    impl->context = avcodec_alloc_context3(codec);
    impl->frame = av_frame_alloc();
    if (!impl->context || !impl->frame)
        return false;
    impl->context->extradata = paddedCopy(config, size);
    if (!impl->context->extradata)
        return false;
    impl->context->extradata_size = int(size);
    if (threads <= 0)
        threads = std::max(2, usableProcessors());
    impl->context->thread_count = threads;
    impl->context->thread_type = lowDelay ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    impl->context->opaque = &impl->pictures;
    impl->context->get_buffer2 = &pictureBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // The pool takes requests from any thread: frame threads need not wait
    // for the caller's thread to ask for them (later versions assume it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    impl->context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    if (avcodec_open2(impl->context, codec, nullptr) < 0)
        return false;
    m = std::move(impl);
    return true;
}

int H264Kit::decode(const uint8_t* data, size_t size, bool drain, int64_t time)
{
    if (!m)
        return error;
    AVCodecContext* c = m->context;
    bool sendFailed = false;
    if (data && size && !m->draining) {
        AVPacket* p = av_packet_alloc();
        if (!p || !fillPacket(p, data, size)) {
            av_packet_free(&p);
            return error;
        }
        p->pts = time == noTime ? AV_NOPTS_VALUE : time;
        m->held.push_back(p);
    }
    // Input goes in order; what the decoder cannot take yet waits for the next call.
    while (!m->held.empty() && !m->draining) {
        const int r = avcodec_send_packet(c, m->held.front());
        if (r == AVERROR(EAGAIN))
            break;
        if (r < 0)
            sendFailed = true;
        av_packet_free(&m->held.front());
        m->held.pop_front();
    }
    if (drain && !m->draining && m->held.empty() && !(data && size)) {
        avcodec_send_packet(c, nullptr);
        m->draining = true;
    }
    const int r = avcodec_receive_frame(c, m->frame);
    if (r == 0) {
        AVFrame* f = m->frame;
        m_picture = Picture();
        m_picture.width = f->width;
        m_picture.height = f->height;
        m_picture.time = f->pts != AV_NOPTS_VALUE ? f->pts : noTime;
        const bool planar420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
        m_picture.format = planar420 ? colorYUV420 : colorNone;
        for (int i = 0; i < 3; ++i) {
            m_picture.plane[i] = f->data[i];
            m_picture.pitch[i] = f->linesize[i];
        }
        m->width = f->width;
        m->height = f->height;
        m->format = m_picture.format;
        m->known = true;
        return gotPicture;
    }
    if (r == AVERROR_EOF) {
        // Drained: the decoder takes new input only after a flush.
        avcodec_flush_buffers(c);
        m->draining = false;
        return drained;
    }
    if (r == AVERROR(EAGAIN))
        return sendFailed ? error : needMore;
    return error;
}

bool H264Kit::streamInfo(int& width, int& height, int& format) const
{
    if (!m || !m->known)
        return false;
    width = m->width;
    height = m->height;
    format = m->format;
    return true;
}

void H264Kit::reset()
{
    if (!m)
        return;
    avcodec_flush_buffers(m->context);
    m->dropHeld();
    m->draining = false;
}

void H264Kit::close() { m.reset(); }

// ---- AAC -------------------------------------------------------------------------------

struct AacKit::Impl {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    int resamplerRate = 0, resamplerFormat = -1, resamplerChannels = 0;
    int outputRate = 0;

    ~Impl()
    {
        swr_free(&resampler);
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

AacKit::AacKit() = default;
AacKit::~AacKit() = default;

bool AacKit::init(const uint8_t* config, size_t size, int outputRate)
{
    m.reset();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec || (config && size > 4096))
        return false;
    auto impl = std::make_unique<Impl>();
    impl->context = avcodec_alloc_context3(codec);
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->context || !impl->packet || !impl->frame)
        return false;
    // Without a configuration each access unit brings its own ADTS header.
    if (config && size > 0) {
        impl->context->extradata = paddedCopy(config, size);
        if (!impl->context->extradata)
            return false;
        impl->context->extradata_size = int(size);
    }
    if (avcodec_open2(impl->context, codec, nullptr) < 0)
        return false;
    impl->outputRate = outputRate;
    m = std::move(impl);
    return true;
}

int AacKit::decoderRate() const { return m && m->context ? m->context->sample_rate : 0; }
int AacKit::outputRate() const { return m ? (m->outputRate ? m->outputRate : decoderRate()) : 0; }

bool AacKit::decode(const uint8_t* data, size_t size, std::vector<int16_t>& out)
{
    out.clear();
    if (!m || !data || size == 0 || !fillPacket(m->packet, data, size))
        return false;
    if (avcodec_send_packet(m->context, m->packet) < 0)
        return false;
    bool any = false;
    for (;;) {
        const int r = avcodec_receive_frame(m->context, m->frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            return false;
        AVFrame* f = m->frame;
        const int rate = m->outputRate ? m->outputRate : f->sample_rate;
        const int channels = f->ch_layout.nb_channels;
        if (!m->resampler || m->resamplerRate != f->sample_rate || m->resamplerFormat != f->format ||
            m->resamplerChannels != channels) {
            swr_free(&m->resampler);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            // Copying into a layout frees what it held: it starts empty.
            AVChannelLayout in{};
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, channels);
            else
                av_channel_layout_copy(&in, &f->ch_layout);
            const int e = swr_alloc_set_opts2(&m->resampler, &stereo, AV_SAMPLE_FMT_S16, rate, &in,
                                              AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            if (e < 0 || swr_init(m->resampler) < 0) {
                swr_free(&m->resampler);
                return false;
            }
            m->resamplerRate = f->sample_rate;
            m->resamplerFormat = f->format;
            m->resamplerChannels = channels;
        }
        const int room = swr_get_out_samples(m->resampler, f->nb_samples);
        if (room < 0)
            return false;
        const size_t at = out.size();
        out.resize(at + size_t(room) * 2);
        uint8_t* target = reinterpret_cast<uint8_t*>(out.data() + at);
        const int got =
            swr_convert(m->resampler, &target, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got < 0)
            return false;
        out.resize(at + size_t(got) * 2);
        any = true;
    }
    return any;
}

// ---- Colour conversion -----------------------------------------------------------------

namespace {

AVPixelFormat avFormat(int format)
{
    switch (format) {
    case colorYV12:
    case colorYUV420:
        return AV_PIX_FMT_YUV420P;
    case colorUYVY:
        return AV_PIX_FMT_UYVY422;
    case colorRGB32:
        return AV_PIX_FMT_BGRA;
    case colorRGB24:
        return AV_PIX_FMT_BGR24;
    default:
        return AV_PIX_FMT_NONE;
    }
}

struct ThreadScaler {
    SwsContext* context = nullptr;
    ~ThreadScaler() { sws_freeContext(context); }
};

} // namespace

bool convertPicture(const uint8_t* source, int sourceFormat, uint8_t* destination, int destinationFormat, int width,
                    int height)
{
    PictureLayout in, out;
    if (!source || !destination || !pictureLayout(width, height, sourceFormat, in) ||
        !pictureLayout(width, height, destinationFormat, out))
        return false;
    const AVPixelFormat from = avFormat(sourceFormat), to = avFormat(destinationFormat);
    if (from == AV_PIX_FMT_NONE || to == AV_PIX_FMT_NONE)
        return false;
    // The conversion object is not thread-safe: one per worker thread.
    thread_local ThreadScaler scaler;
    scaler.context = sws_getCachedContext(scaler.context, width, height, from, width, height, to,
                                          SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler.context)
        return false;
    const int* coefficients = sws_getCoefficients(height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler.context, coefficients, 0, coefficients, to == AV_PIX_FMT_UYVY422 ? 0 : 1, 0,
                             1 << 16, 1 << 16);
    const uint8_t* src[4] = {nullptr, nullptr, nullptr, nullptr};
    int srcPitch[4] = {0, 0, 0, 0};
    for (int i = 0; i < in.planes; ++i) {
        src[i] = source + in.offset[i];
        srcPitch[i] = in.pitch[i];
    }
    if (sourceFormat == colorYV12) {
        std::swap(src[1], src[2]);
        std::swap(srcPitch[1], srcPitch[2]);
    }
    uint8_t* dst[4] = {destination, nullptr, nullptr, nullptr};
    int dstPitch[4] = {out.pitch[0], 0, 0, 0};
    return sws_scale(scaler.context, src, srcPitch, 0, height, dst, dstPitch) == height;
}

} // namespace kit
} // namespace MediaLib

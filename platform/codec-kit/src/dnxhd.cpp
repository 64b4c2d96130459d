// The DNxHD codec library stand-in over libavcodec's VC-3 decoder.
#include "codeckit/dnxhd.h"

#include <atomic>

#include "packet.h"
#include "picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace codeckit {

namespace {

std::atomic<bool> g_installed{true};

class AvDnxhdCodec final : public DnxhdCodec {
public:
    AvDnxhdCodec() : m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {}
    ~AvDnxhdCodec() override
    {
        avcodec_free_context(&m_context);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
    }

    void setThreadCount(int threads) override { m_threads = threads > 0 ? threads : 1; }
    void setCompressionId(uint32_t id) override { m_compressionId = id; }
    void setOutputFormat(const uint32_t*, int) override {} // always 10-bit 4:2:2 'v210'
    void setDestinationRowBytes(uint32_t rowBytes) override { m_rowBytes = rowBytes; }

    int decode(const uint8_t* compressed, uint8_t* destination, uint32_t compressedSize,
               uint32_t destinationSize) override
    {
        if (!compressed || !destination || compressedSize == 0 || m_rowBytes == 0 || !m_packet || !m_frame)
            return -1;
        if (!m_context && !open()) return -1;
        // The decoder reads a little past the end of its input: copy into a padded block.
        if (!m_input.fill(m_packet, compressed, compressedSize))
            return -1;
        int result = avcodec_send_packet(m_context, m_packet);
        av_packet_unref(m_packet);
        if (result < 0) return result;
        result = avcodec_receive_frame(m_context, m_frame);
        if (result < 0) return result;
        const bool ok = packV210(*m_frame, destination, m_rowBytes, destinationSize);
        av_frame_unref(m_frame);
        return ok ? 0 : -1;
    }

private:
    bool open()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DNXHD);
        if (!codec) return false;
        m_context = avcodec_alloc_context3(codec);
        if (!m_context) return false;
        // Slice threads only: one frame in, one frame out, no pipeline delay.
        m_context->thread_count = m_threads;
        m_context->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(m_context, codec, nullptr) < 0) {
            avcodec_free_context(&m_context);
            return false;
        }
        return true;
    }

    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet;
    AVFrame* m_frame;
    PacketBlock m_input;
    int m_threads = 1;
    uint32_t m_compressionId = 0;
    uint32_t m_rowBytes = 0;
};

void initialize() {}
DnxhdCodec* createCodec() { return new AvDnxhdCodec; }
void deleteCodec(DnxhdCodec* codec) { delete codec; }
void finalCleanUp() {}

const DnxhdLibrary kLibrary = {&initialize, &createCodec, &deleteCodec, &finalCleanUp};

} // namespace

const DnxhdLibrary* openDnxhdLibrary()
{
    // No call into libavcodec here: the media library opens this library at
    // start, and libavcodec's first call opens FFmpeg's libraries, which the
    // program need not do until a frame is decoded. A libavcodec without the
    // VC-3 decoder fails each codec's first decode instead.
    if (!g_installed.load()) return nullptr;
    return &kLibrary;
}

void closeDnxhdLibrary(const DnxhdLibrary*) {}

void setDnxhdLibraryInstalled(bool installed) { g_installed.store(installed); }

} // namespace codeckit

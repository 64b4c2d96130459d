// Movie platform stand-in: start flag, component registry and decompression
// sessions over libavcodec.
#include "codeckit/quicktime.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "com/fourcc.h"
#include "packet.h"
#include "picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace codeckit {
namespace qt {

namespace {

// Read back only by isInitialized(); the registry and the sessions work the same whether it is set
// or not.
std::atomic<bool> g_initialized{false};
// Goes up once per successful createSession() and never down, so it counts sessions made, not
// sessions alive.
std::atomic<uint64_t> g_sessions{0};

struct Registry {
    std::mutex mutex;
    std::vector<ComponentDescription> components; // component n is entry n - 1
    // Means the default step is over, not that the defaults are present: clearComponents() sets it
    // on an empty list.
    bool defaultsDone = false;
};

// The function-local static is built on first use, thread-safely, so code running during static
// initialisation can already call in.
Registry& registry()
{
    static Registry r;
    return r;
}

using com::fourcc;
// This table and kDv each serve twice, for the registry defaults and for decoderFor(), so a code
// added here is both findable and decodable.
const uint32_t kProRes[] = {fourcc("apcn"), fourcc("apch"), fourcc("apcs"), fourcc("apco"), fourcc("ap4h")};
const uint32_t kDv[] = {fourcc("dvc "), fourcc("dvcp"), fourcc("dvpp"), fourcc("dv5n"), fourcc("dv5p"),
                        fourcc("dv1n"), fourcc("dv1p"), fourcc("dvh2"), fourcc("dvh3"), fourcc("dvh5"),
                        fourcc("dvh6"), fourcc("dvhp"), fourcc("dvhq")};

// The caller holds r.mutex. Entries are appended without a look at what is there, so each call
// adds another 18.
void addDefaultsLocked(Registry& r)
{
    auto add = [&r](uint32_t code) {
        ComponentDescription d;
        d.type = fourcc("imdc");
        d.subType = code;
        d.manufacturer = ownManufacturer();
        r.components.push_back(d);
    };
    for (uint32_t code : kProRes) add(code);
    for (uint32_t code : kDv) add(code);
    r.defaultsDone = true;
}

// The lock is handed back through the parameter because the returned reference is guarded only
// while the caller's lock lives. The mutex is not recursive, so a caller must not hold it already.
Registry& readyRegistry(std::unique_lock<std::mutex>& lock)
{
    Registry& r = registry();
    lock = std::unique_lock<std::mutex>(r.mutex);
    if (!r.defaultsDone) addDefaultsLocked(r);
    return r;
}

AVCodecID decoderFor(uint32_t codecType)
{
    for (uint32_t code : kProRes)
        if (codecType == code) return AV_CODEC_ID_PRORES;
    for (uint32_t code : kDv)
        if (codecType == code) return AV_CODEC_ID_DVVIDEO;
    return AV_CODEC_ID_NONE;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

int initialize()
{
    g_initialized.store(true);
    return noErr;
}

void terminate() { g_initialized.store(false); }

bool isInitialized() { return g_initialized.load(); }

uint32_t ownManufacturer() { return com::fourcc("ckit"); }

// A component number is one more than its index, so 'previous' is also the index where the search
// resumes: after component 3 it starts at entry 3, which is component 4, and 0 starts at the
// front. Zero fields match anything, and flags are compared only in the bits set in flagsMask.
Component findNextComponent(Component previous, const ComponentDescription& looking)
{
    std::unique_lock<std::mutex> lock;
    Registry& r = readyRegistry(lock);
    for (size_t i = previous; i < r.components.size(); ++i) {
        const ComponentDescription& c = r.components[i];
        if ((!looking.type || looking.type == c.type) && (!looking.subType || looking.subType == c.subType) &&
            (!looking.manufacturer || looking.manufacturer == c.manufacturer) &&
            ((c.flags ^ looking.flags) & looking.flagsMask) == 0)
            return Component(i + 1);
    }
    return 0;
}

bool getComponentInfo(Component component, ComponentDescription& out)
{
    std::unique_lock<std::mutex> lock;
    Registry& r = readyRegistry(lock);
    if (component == 0 || component > r.components.size()) return false;
    out = r.components[component - 1];
    return true;
}

// On an untouched registry the 18 defaults go in first, so the first registration returns 19.
// Numbers stay valid until clearComponents(), as entries are only ever appended.
Component registerComponent(const ComponentDescription& description)
{
    std::unique_lock<std::mutex> lock;
    Registry& r = readyRegistry(lock);
    r.components.push_back(description);
    return Component(r.components.size());
}

void clearComponents()
{
    // Goes to registry() directly, since readyRegistry() could fill in the defaults just to have
    // them erased.
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().components.clear();
    // Without this the next lookup would bring the defaults back.
    registry().defaultsDone = true;
}

void registerDefaultComponents()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    addDefaultsLocked(registry());
}

// ---- Pixel buffers ----

class PixelBuffer {
public:
    // The initial reference belongs to whoever called newBuffer().
    std::atomic<int> references{1};
    uint8_t* base = nullptr;
    size_t rowBytes = 0;
    size_t size = 0;
    // A copy, so a buffer retained past its session can still be freed; the allocator's context
    // has to live as long as the last buffer.
    Allocator allocator;
    bool heap = false;
};

void retainPixelBuffer(PixelBuffer* buffer)
{
    if (buffer) buffer->references.fetch_add(1);
}

void releasePixelBuffer(PixelBuffer* buffer)
{
    // fetch_sub returns the count before the decrement, so exactly one caller sees 1 and frees the
    // buffer.
    if (!buffer || buffer->references.fetch_sub(1) != 1) return;
    if (buffer->heap)
        std::free(buffer->base);
    else if (buffer->allocator.deallocate)
        buffer->allocator.deallocate(buffer->base, buffer->allocator.context);
    delete buffer;
}

uint8_t* lockBaseAddress(PixelBuffer* buffer) { return buffer ? buffer->base : nullptr; }
void unlockBaseAddress(PixelBuffer*) {}
size_t bytesPerRow(const PixelBuffer* buffer) { return buffer ? buffer->rowBytes : 0; }
size_t dataSize(const PixelBuffer* buffer) { return buffer ? buffer->size : 0; }

// ---- Sessions ----

class Session {
public:
    // Each of these calls accepts null, which lets createSession() delete a half-built session.
    ~Session()
    {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
    }
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    PixelBufferAttributes attributes;
    Allocator allocator;
    TrackingCallback callback = nullptr;
    void* refCon = nullptr;
    PacketBlock input;

    PixelBuffer* newBuffer()
    {
        // Two pixels share four bytes and an odd last pixel takes a whole pair. Width 1270 gives
        // 635 pairs and 2540 bytes; an alignment of 16 rounds that up to 2544.
        const size_t pairs = (size_t(attributes.width) + 1) / 2;
        size_t row = pairs * 4;
        if (attributes.bytesPerRowAlignment > 1) {
            const size_t a = attributes.bytesPerRowAlignment;
            row = (row + a - 1) / a * a;
        }
        auto* b = new PixelBuffer;
        b->rowBytes = row;
        b->size = row * attributes.height;
        b->allocator = allocator;
        if (allocator.allocate) {
            b->base = static_cast<uint8_t*>(allocator.allocate(b->size, allocator.context));
        } else {
            b->base = static_cast<uint8_t*>(std::malloc(b->size));
            b->heap = true;
        }
        if (!b->base) {
            // Deleted directly, as releasePixelBuffer() would pass the null base to the caller's
            // deallocate.
            delete b;
            return nullptr;
        }
        return b;
    }

    // The decoded picture into the buffer at the session's size: packed by
    // hand at the same size, through the scaler where the size changes.
    bool fill(PixelBuffer* b)
    {
        const AVFrame& f = *frame;
        if (f.width == attributes.width && f.height == attributes.height &&
            pack2vuy(f, b->base, uint32_t(b->rowBytes)))
            return true;
        // Returns the same context while sizes and formats hold, otherwise frees it and makes
        // another, so the result must replace the member.
        scaler = sws_getCachedContext(scaler, f.width, f.height, AVPixelFormat(f.format), attributes.width,
                                      attributes.height, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler) return false;
        uint8_t* dst[4] = {b->base, nullptr, nullptr, nullptr};
        int dstStride[4] = {int(b->rowBytes), 0, 0, 0};
        return sws_scale(scaler, f.data, f.linesize, 0, f.height, dst, dstStride) == attributes.height;
    }
};

int createSession(const uint8_t* description, size_t length, const SessionOptions&,
                  const PixelBufferAttributes& attributes, TrackingCallback callback, void* refCon, Session** out)
{
    if (!out) return paramErr;
    *out = nullptr;
    // 36 bytes cover the furthest field read below, the height at offsets 34 and 35.
    if (!description || length < 36 || !callback || attributes.width == 0 || attributes.height == 0)
        return paramErr;
    if (attributes.pixelFormatType != com::fourcc("2vuy")) return codecErr;
    const uint32_t codecType = be32(description + 4);
    ComponentDescription looking;
    looking.type = com::fourcc("imdc");
    looking.subType = codecType;
    // The registry decides first: after clearComponents() even a codec libavcodec can decode is
    // refused until it is registered again.
    if (!findNextComponent(0, looking)) return noCodecErr;
    const AVCodecID id = decoderFor(codecType);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return noCodecErr;

    auto* s = new Session;
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    s->context = avcodec_alloc_context3(codec);
    if (!s->packet || !s->frame || !s->context) {
        delete s;
        return memFullErr;
    }
    // Reverses the bytes: 'apcn' read as 0x6170636E becomes 0x6E637061.
    s->context->codec_tag = codecType >> 24 | (codecType >> 8 & 0xFF00) | (codecType << 8 & 0xFF0000) |
                            codecType << 24; // libavcodec's tags are little-endian
    s->context->width = description[32] << 8 | description[33];
    s->context->height = description[34] << 8 | description[35];
    s->context->thread_count = 0;
    // Frame threading would hold pictures back, and decodeFrame() expects one straight after each
    // packet.
    s->context->thread_type = FF_THREAD_SLICE; // one frame out per frame in
    if (avcodec_open2(s->context, codec, nullptr) < 0) {
        delete s;
        return codecErr;
    }
    s->attributes = attributes;
    if (attributes.memoryAllocator) s->allocator = *attributes.memoryAllocator;
    s->callback = callback;
    s->refCon = refCon;
    g_sessions.fetch_add(1);
    *out = s;
    return noErr;
}

// Bad arguments and a failed input copy return without the callback; every later outcome calls it
// exactly once, before this function returns.
int decodeFrame(Session* s, const uint8_t* data, size_t size, const TimeRecord&, void* frameRef)
{
    if (!s || !data || size == 0 || size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return paramErr;
    if (!s->input.fill(s->packet, data, size))
        return memFullErr;
    int result = avcodec_send_packet(s->context, s->packet);
    // Drops the packet's reference to the input block, so the block can be reused once the decoder
    // lets go too.
    av_packet_unref(s->packet);
    // A decoder asking for more input also returns a negative code here, and is reported as
    // codecErr.
    if (result >= 0) result = avcodec_receive_frame(s->context, s->frame);
    if (result < 0) {
        s->callback(s->refCon, codecErr, nullptr, frameRef);
        return codecErr;
    }
    PixelBuffer* b = s->newBuffer();
    int status = b ? noErr : memFullErr;
    if (b && !s->fill(b)) status = codecErr;
    // The pixels are already copied into the buffer, so the decoder can have its picture back.
    av_frame_unref(s->frame);
    if (status != noErr) {
        // b is null here when newBuffer() failed, which the release accepts.
        releasePixelBuffer(b);
        s->callback(s->refCon, status, nullptr, frameRef);
        return status;
    }
    s->callback(s->refCon, noErr, b, frameRef);
    releasePixelBuffer(b); // the callback retained what it keeps
    return noErr;
}

void flushSession(Session* s)
{
    if (s && s->context) avcodec_flush_buffers(s->context);
}

// Buffers the callback retained stay valid, as they hold nothing that belongs to the session.
void releaseSession(Session* s) { delete s; }

uint64_t sessionsCreated() { return g_sessions.load(); }

} // namespace qt
} // namespace codeckit

// ProRes and DV frames through the movie platform's decompression session;
// decoded pixel buffers live in media-library buffers and travel on uncopied.
#include <cstdio>
#include <cstring>

#include "CodecModules.h"
#include "codeckit/quicktime.h"
#include "medialib/FourCC.h"
#include "medialib/IntraCodecs.h"

namespace MediaLib {

namespace qt = codeckit::qt;

bool startQuickTime() { return qt::initialize() == qt::noErr; }
void stopQuickTime() { qt::terminate(); }

// ---- Allocator ----------------------------------------------------------------------

void CustomAllocator::setAllocator(Function function)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_function = std::move(function);
}

// Hands the platform a bare address while m_live keeps the owning buffer alive under that address
// until deallocate is called with it.
void* CustomAllocator::allocate(size_t size)
{
    // The buffer functions take 32-bit sizes; a larger request would be cut short by the cast.
    if (size == 0 || size > 0xFFFFFFFFu) return nullptr;
    Function f;
    {
        // The function is copied under the lock and called outside it, so a slow allocation does
        // not hold up other threads, and one that calls back into this object cannot deadlock on
        // the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        f = m_function;
    }
    std::shared_ptr<IBuffer> b = f ? f(uint32_t(size)) : MallocBuffer::createBuffer(uint32_t(size));
    if (!b || !b->data || b->size < size) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_live[b->data] = b;
    return b->data;
}

void CustomAllocator::deallocate(void* address)
{
    // Declared before the lock so that it is destroyed after it: the buffer is let go with the
    // mutex already free. An address that is not in the map is ignored.
    std::shared_ptr<IBuffer> released;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_live.find(address);
    if (it == m_live.end()) return;
    released = std::move(it->second);
    m_live.erase(it);
}

size_t CustomAllocator::liveAllocations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live.size();
}

namespace {

// The context is the raw allocator pointer set in the decompressor's constructor, so the allocator
// must outlive each pixel buffer made through it.
void* allocateCallback(size_t size, void* context) { return static_cast<CustomAllocator*>(context)->allocate(size); }
void deallocateCallback(void* block, void* context) { static_cast<CustomAllocator*>(context)->deallocate(block); }

// A decoded pixel buffer as a media-library buffer: locked while wrapped.
class CVPixelBufferWrapper final : public IBuffer {
public:
    CVPixelBufferWrapper(qt::PixelBuffer* pixels, std::shared_ptr<CustomAllocator> allocator,
                         CustomAllocator::Function bufferAllocator)
        : m_pixels(pixels), m_allocator(std::move(allocator)), m_bufferAllocator(std::move(bufferAllocator))
    {
        // The extra reference keeps the pixels alive after the frame callback returns, and the
        // lock keeps the base address valid for as long as 'data' points to it.
        qt::retainPixelBuffer(m_pixels);
        data = storage = qt::lockBaseAddress(m_pixels);
        size = capacity = uint32_t(qt::dataSize(m_pixels));
    }
    ~CVPixelBufferWrapper() override { release(); }

    std::shared_ptr<IBuffer> create(uint32_t n) override
    {
        if (m_bufferAllocator) return m_bufferAllocator(n);
        return MallocBuffer::createBuffer(n);
    }

    void release() override
    {
        // The order matters: the pointers are cleared first, then the pixels unlocked and
        // released, and only then is the allocator dropped, since releasing the pixels may call
        // back into it. Nulling m_pixels lets the destructor run this again after an explicit
        // release.
        clearFields();
        if (m_pixels) {
            qt::unlockBaseAddress(m_pixels);
            qt::releasePixelBuffer(m_pixels);
            m_pixels = nullptr;
        }
        m_allocator.reset();
        m_bufferAllocator = nullptr;
    }

private:
    qt::PixelBuffer* m_pixels;
    std::shared_ptr<CustomAllocator> m_allocator; // the memory's owner outlives the frame
    CustomAllocator::Function m_bufferAllocator;
};

void putBe16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void putBe32(uint8_t* p, uint32_t v)
{
    // putBe16 keeps just the low 16 bits, which the second call relies on: 0x480000 is written as
    // 00 48 00 00.
    putBe16(p, v >> 16);
    putBe16(p + 2, v);
}

} // namespace

// ---- Decompressor ----------------------------------------------------------------------

struct QuickTimeICMDecompressor::Impl {
    MediaFormat source;
    MediaFormat destination;
    qt::Session* session = nullptr;
    std::vector<uint8_t> description;
    int64_t displayTime = 0;
    std::shared_ptr<CustomAllocator> allocator = std::make_shared<CustomAllocator>();
    // Passed to the platform by address, so it lives here beside the session and not on the stack
    // of createSession.
    qt::Allocator platformAllocator;
    CustomAllocator::Function bufferFunction;
    // Carries the frame from the callback to decode, which takes it as soon as decodeFrame
    // returns; the callback must have run by then.
    std::shared_ptr<IBuffer> lastFrame;
    uint32_t lastRowBytes = 0;

    static void frameCallback(void* refCon, int, qt::PixelBuffer* pixels, void*)
    {
        auto* self = static_cast<Impl*>(refCon);
        // No pixels means no picture: lastFrame is left empty and decode returns null.
        if (!pixels) {
            self->lastFrame.reset();
            return;
        }
        self->lastFrame = std::make_shared<CVPixelBufferWrapper>(pixels, self->allocator, self->bufferFunction);
        self->lastRowBytes = uint32_t(qt::bytesPerRow(pixels));
    }
};

QuickTimeICMDecompressor::QuickTimeICMDecompressor() : m(std::make_unique<Impl>())
{
    m->platformAllocator.context = m->allocator.get();
    m->platformAllocator.allocate = &allocateCallback;
    m->platformAllocator.deallocate = &deallocateCallback;
}

// The session is released while Impl still exists, because the session holds pointers to it for
// the callback and the memory allocator.
QuickTimeICMDecompressor::~QuickTimeICMDecompressor() { teardown(); }

const std::vector<uint8_t>& QuickTimeICMDecompressor::imageDescription() const { return m->description; }

bool QuickTimeICMDecompressor::prepare(const MediaFormat& source, const MediaFormat& destination,
                                       const std::shared_ptr<IBuffer>& sampleDescription,
                                       CustomAllocator::Function allocator)
{
    // The allocation function is renewed even when the session is kept, as it is bound to the
    // current call's media data.
    m->bufferFunction = allocator;
    m->allocator->setAllocator(std::move(allocator));
    const ImageFormat& a = destination.image;
    const ImageFormat& b = m->destination.image;
    // A session is kept while the output's pixel format, size, field order and time scale stay the
    // same. Building a new one also restarts the display time, since teardown sets it to 0.
    if (m->session && a.fourCC == b.fourCC && a.width == b.width && a.height == b.height &&
        a.fieldOrder == b.fieldOrder && destination.frameDurationScale == m->destination.frameDurationScale)
        return true;
    teardown();
    // A stored description of at least 36 bytes (through the height field)
    // is used with the destination's size; anything shorter gets our own.
    if (sampleDescription && sampleDescription->data && sampleDescription->size >= 36) {
        m->description.assign(sampleDescription->data, sampleDescription->data + sampleDescription->size);
    } else {
        // Builds a minimal big-endian image description of 86 bytes, whose first field is its own
        // size. Whatever is not set below stays zero.
        m->description.assign(86, 0);
        uint8_t* d = m->description.data();
        putBe32(d, 86);
        putBe32(d + 4, source.image.fourCC);
        putBe16(d + 14, 1);                // data reference index
        putBe32(d + 20, fourCC("QVNT"));   // vendor
        putBe32(d + 36, 0x480000);         // 72 dpi
        putBe32(d + 40, 0x480000);
        putBe16(d + 48, 1);                // frame count
        putBe16(d + 82, 24);               // depth
        putBe16(d + 84, 0xFFFF);           // colour table id -1
    }
    // Written over stored and built descriptions alike; the 36-byte minimum guarantees that bytes
    // 32 to 35 exist.
    putBe16(m->description.data() + 32, a.width);
    putBe16(m->description.data() + 34, a.height);
    return createSession(source, destination) == 0;
}

int QuickTimeICMDecompressor::createSession(const MediaFormat& source, const MediaFormat& destination)
{
    qt::SessionOptions options;
    options.accuracy = 768; // high quality
    options.fieldMode = 0;
    qt::PixelBufferAttributes attributes;
    attributes.width = uint16_t(destination.image.width);
    attributes.height = uint16_t(destination.image.height);
    attributes.pixelFormatType = destination.image.fourCC;
    // The alignment is one whole row, so rows start at multiples of that size. The row length
    // actually used is read back in the frame callback.
    attributes.bytesPerRowAlignment = uint16_t(destination.image.bytesPerRow());
    attributes.memoryAllocator = &m->platformAllocator;
    qt::Session* session = nullptr;
    const int result = qt::createSession(m->description.data(), m->description.size(), options, attributes,
                                         &Impl::frameCallback, m.get(), &session);
    // On failure m->session stays null, so the next prepare tries again instead of taking the
    // shortcut.
    if (result != qt::noErr) {
        std::fprintf(stderr, "ICMDecompressionSessionCreate() failed (%ld)\n", long(result));
        return result;
    }
    m->session = session;
    // Recorded only on success, so prepare compares new requests with the formats the live session
    // was built for.
    m->source = source;
    m->destination = destination;
    return 0;
}

std::shared_ptr<IBuffer> QuickTimeICMDecompressor::decode(const uint8_t* bytes, size_t length, uint32_t& rowBytes)
{
    // Cleared first so that a failed decode cannot return the previous frame.
    m->lastFrame.reset();
    if (!m->session) return nullptr;
    // Times are counted up from the session's start, not taken from the media: with a duration of
    // 1001 the first frame gets 1001 and the second 2002.
    m->displayTime += m->destination.frameDuration;
    qt::TimeRecord time;
    time.value = m->displayTime;
    time.scale = int32_t(m->destination.frameDurationScale);
    time.rate = 0x10000;
    time.flags = 16; // display time not scheduled
    // Success is judged by whether the callback left a frame behind.
    qt::decodeFrame(m->session, bytes, length, time, this);
    std::shared_ptr<IBuffer> frame = std::move(m->lastFrame);
    m->lastFrame.reset();
    rowBytes = m->lastRowBytes;
    return frame;
}

void QuickTimeICMDecompressor::teardown()
{
    if (m->session) {
        // Flushed before release so that no frame is pending when the session goes. Frames already
        // handed out stay valid, as their wrappers hold both the pixels and the allocator.
        qt::flushSession(m->session);
        qt::releaseSession(m->session);
        m->session = nullptr;
    }
    m->source = MediaFormat();
    m->destination = MediaFormat();
    m->displayTime = 0;
    m->description.clear();
}

// ---- Codec ---------------------------------------------------------------------------------

QuickTimeDecoder::QuickTimeDecoder(int input, int output)
    : m_input(input), m_output(output), m_decompressor(std::make_shared<QuickTimeICMDecompressor>())
{
}

bool QuickTimeDecoder::configure(int streamId, const std::shared_ptr<MediaStream>& stream, int)
{
    std::shared_ptr<IBuffer> description;
    if (stream && streamId >= 0 && stream->videoCodecConfig(description) && description) {
        // Descriptions are indexed by stream: a first call for stream 2 grows the list to 3
        // entries, with 0 and 1 empty. process treats an empty entry like a missing one, and
        // prepare then builds a description itself.
        if (m_descriptions.size() <= size_t(streamId)) m_descriptions.resize(size_t(streamId) + 1);
        m_descriptions[size_t(streamId)] = description;
    }
    return true;
}

void QuickTimeDecoder::process(MediaData& data, const BufferAllocator& allocator)
{
    auto lock = data.lock();
    std::shared_ptr<IBuffer> input = data.buffer(0);
    if (data.hasStatus() || !input || int(data.format.image.codec) != m_input) return;
    std::shared_ptr<IBuffer> description;
    if (data.streamId >= 0 && size_t(data.streamId) < m_descriptions.size())
        description = m_descriptions[size_t(data.streamId)];
    MediaFormat source = data.format;
    if (source.image.fourCC == 0) source.image.fourCC = imageCodecToFourCC(source);
    MediaFormat destination = data.format;
    destination.image.codec = uint32_t(m_output);
    // The input's row size does not apply to the output, and the pixel code is worked out again
    // for the new codec.
    destination.image.rowBytes = 0;
    destination.image.fourCC = imageCodecToFourCC(destination);
    // The allocator outlives this call (decoded frames make their buffers
    // through it): bind it to a copy of the data, without its pixels.
    auto copy = std::make_shared<MediaData>(data);
    // The decompressor keeps the bound function until the next prepare; with its buffers still
    // attached, the copy would hold this frame's input in memory until then.
    copy->clearBuffers();
    CustomAllocator::Function bound;
    // With no allocator 'bound' stays empty, and CustomAllocator falls back to MallocBuffer.
    if (allocator) bound = [allocator, copy](uint32_t size) { return allocator(*copy, size); };
    if (!m_decompressor->prepare(source, destination, description, std::move(bound))) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    uint32_t rowBytes = 0;
    std::shared_ptr<IBuffer> frame =
        input->data ? m_decompressor->decode(input->data, input->size, rowBytes) : nullptr;
    if (!frame) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    data.format.image.codec = uint32_t(m_output);
    // Taken from the decoded pixel buffer, whose rows may be longer than the picture needs.
    data.format.image.rowBytes = rowBytes;
    data.setBuffer(frame);
}

void registerQuickTimeCodecs()
{
    const CodecMaker make = [](int source, int target) -> std::shared_ptr<CodecBase> {
        return std::make_shared<QuickTimeDecoder>(source, target);
    };
    // The DV and ProRes sources share one maker and decode to '2vuy' only; other targets need a
    // further conversion route.
    for (int source : {imageDv, imageProRes422, imageProRes422HQ, imageProRes422LT, imageProRes4444,
                       imageProRes422Proxy})
        addCodecRoute({source, image2vuy, 10, make});
}

} // namespace MediaLib

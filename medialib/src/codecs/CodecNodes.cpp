// Codec contract, codec factory, the nodes that run codecs and the chains.
#include <sched.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "CodecModules.h"
#include "medialib/AudioNodes.h"
#include "medialib/Clip.h"
#include "medialib/Codecs.h"
#include "medialib/StreamCodecs.h"

namespace MediaLib {

// The default for codecs that work in place: the results stay in the input's own stream data, so
// the output packet is left unset. A null input, which DecoderBase::processVideo passes when it
// asks for more output, does nothing.
int CodecBase::processPacket(const MediaPacketPtr& input, const BufferAllocator& allocator, MediaPacketPtr&)
{
    if (input)
        processEachStream(input, allocator);
    return 0;
}

// Hands each stream's data to process, which gets its output memory from the allocator. A null
// packet is accepted and counts as nothing to do. The result is 0 however the single streams fare,
// so a failure has to be read from the data's own status.
int CodecBase::processEachStream(const MediaPacketPtr& packet, const BufferAllocator& allocator)
{
    if (!packet)
        return 0;
    for (auto& entry : packet->streams())
        process(entry.second, allocator);
    return 0;
}

// ---- Codec factory -------------------------------------------------------------

namespace {

// Compares the codec code alone; size, flags and the other fields of the listed formats play no
// part.
bool present(const std::vector<ImageFormat>& list, int code)
{
    for (const auto& f : list)
        if (int(f.codec) == code)
            return true;
    return false;
}

} // namespace

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 asks for the calling thread's own mask. The call can fail, for instance where
    // the kernel's mask is larger than cpu_set_t, and the machine's count is used then.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when it does not know, hence the floor of 1.
    return n ? int(n) : 1;
}

namespace {

// The mutex guards the vector, and the order of the vector is what selectCodec relies on: its
// first match is the route with the lowest rank.
struct RouteTable {
    std::mutex mutex;
    std::vector<CodecRoute> routes; // ordered by source, then rank
};

// Built on first use, so a route can be added during static initialisation, whichever source file
// is initialised first.
RouteTable& routeTable()
{
    static RouteTable table;
    return table;
}

// The codecs built into the library; each module registers its own routes.
void (*const kCodecModules[])() = {
    &registerPixelConversionCodecs, &registerJpegCodecs,   &registerDnxhdCodecs,
    &registerQuickTimeCodecs,       &registerStreamCodecs,
};

// Runs the modules exactly once, with concurrent callers waiting until they are done. The modules
// must add their routes with addCodecRoute: registerCodecRoute would come back here and enter the
// same call_once while it is still running, which deadlocks.
void registerBuiltInCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto module : kCodecModules)
            module();
    });
}

} // namespace

void registerCodecRoute(const CodecRoute& route)
{
    // The built-in routes go in first, so that a caller's route replaces a built-in one for the
    // same source and target instead of being replaced by it later.
    registerBuiltInCodecs();
    addCodecRoute(route);
}

// Keeps at most one route per source and target pair: an earlier one is removed, then the new one
// is inserted at its sorted place. It takes the table's lock itself, so it must not be called with
// that lock held.
void addCodecRoute(const CodecRoute& route)
{
    RouteTable& t = routeTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto& routes = t.routes;
    for (auto it = routes.begin(); it != routes.end(); ++it)
        if (it->source == route.source && it->target == route.target) {
            // The erase invalidates the iterator, so the loop has to end here; the pair cannot
            // occur a second time anyway.
            routes.erase(it);
            break;
        }
    // Finds the first route that must come after the new one. With ranks 1, 2 and 5 present for a
    // source, a new rank 2 goes in before the 5, so among equal ranks the one added earlier is
    // preferred.
    auto at = std::find_if(routes.begin(), routes.end(), [&](const CodecRoute& r) {
        return r.source > route.source || (r.source == route.source && r.rank > route.rank);
    });
    routes.insert(at, route);
}

// Picks the lowest-ranked route from the source to one of the accepted codes; the order of the
// accepted list has no influence. On failure 'out' keeps its old value.
bool selectCodec(int source, const std::vector<ImageFormat>& accepted, std::shared_ptr<CodecBase>& out)
{
    registerBuiltInCodecs();
    CodecMaker make = nullptr;
    int target = 0;
    {
        // The lock covers the search only. The maker runs after it is released, because a maker
        // that looked up or added a route itself would lock the same non-recursive mutex twice.
        RouteTable& t = routeTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        // A route without a maker is passed over, so registering a pair with a null maker switches
        // that pair off.
        for (const auto& r : t.routes)
            if (r.source == source && r.make && present(accepted, r.target)) {
                make = r.make;
                target = r.target;
                break;
            }
    }
    if (!make)
        return false;
    // The maker may still decline by returning null. That ends the search: routes of a higher rank
    // are not tried.
    std::shared_ptr<CodecBase> codec = make(source, target);
    if (!codec)
        return false;
    out = std::move(codec);
    return true;
}

std::shared_ptr<IBuffer> outputBuffer(MediaData& data, const BufferAllocator& allocator, uint64_t bytes)
{
    // The allocator takes a 32-bit size, so larger requests are refused before the cast:
    // 0x100000010 bytes would otherwise become a request for 16.
    std::shared_ptr<IBuffer> b = allocator && bytes <= 0xFFFFFFFFu ? allocator(data, uint32_t(bytes)) : nullptr;
    // An allocator may return a buffer without memory or a shorter one; both count as failure,
    // since the codec will write the full 'bytes'.
    if (b && b->data && b->size >= bytes)
        return b;
    data.setStatus(Errors::CannotMake, true);
    return nullptr;
}

bool createCodec(int source, int target, std::shared_ptr<CodecBase>& out)
{
    ImageFormat f;
    f.codec = uint32_t(target);
    return selectCodec(source, {f}, out);
}

// ---- Decoder node ----------------------------------------------------------------

DecoderBase::DecoderBase(std::shared_ptr<CodecBase> codec, std::shared_ptr<MediaStream> stream, int workers)
    : m_codec(std::move(codec)), m_stream(std::move(stream)), m_video(m_codec->inputImageCodec() != 0),
      m_workers(workers)
{
    // Configured first: a decoder learns its output code from the stream.
    if (m_stream)
        m_codec->configure(0, m_stream, workers);
    // The format lists are filled before the workers start, since from then on other threads may
    // use this object.
    fillFormatLists();
    startWorkers();
}

// Configures the codec for each stream of the clip, not just the main one, so one decoder can
// serve them all. With a null clip the codec stays unconfigured and the node still starts.
DecoderBase::DecoderBase(std::shared_ptr<CodecBase> codec, std::shared_ptr<Clip> clip, int workers)
    : m_codec(std::move(codec)), m_clip(std::move(clip)), m_video(m_codec->inputImageCodec() != 0), m_workers(workers)
{
    if (m_clip) {
        m_stream = m_clip->mainStream();
        const int count = m_clip->streamCount(Clip::kindAll);
        // The codec is given the stream's index in the clip; a missing stream is skipped without
        // renumbering those after it.
        for (int index = 0; index < count; ++index)
            if (auto stream = m_clip->stream(index))
                m_codec->configure(index, stream, workers);
    }
    fillFormatLists();
    startWorkers();
}

// Publishes one accepted and one produced format, for pictures or for sound, depending on whether
// the codec names an input image code. It must run after configure, which can settle the output
// code.
void DecoderBase::fillFormatLists()
{
    if (m_video) {
        ImageFormat in, out;
        in.codec = uint32_t(m_codec->inputImageCodec());
        out.codec = uint32_t(m_codec->outputImageCodec());
        m_acceptedImageFormats.push_back(in);
        m_producedImageFormats.push_back(out);
    } else {
        AudioFormat in, out;
        in.codec = uint32_t(m_codec->inputAudioCodec());
        out.codec = uint32_t(m_codec->outputAudioCodec());
        m_acceptedAudioFormats.push_back(in);
        m_producedAudioFormats.push_back(out);
    }
}

// The workers use m_codec and call this class's overrides, so they have to end before the members
// are destroyed.
DecoderBase::~DecoderBase() { stopWorkers(); }

int DecoderBase::videoWorkerCount() const
{
    if (!m_video)
        return 0;
    // A codec that is not parallel safe keeps state from packet to packet and is run by the serial
    // loop in processVideo, so the requested worker count is ignored for it.
    if (!m_codec->isParallelSafe() || m_codec->isSingleWorker())
        return 1;
    // A count of 0 or less means one worker for each usable processor.
    return m_workers > 0 ? m_workers : usableProcessors();
}

int DecoderBase::audioWorkerCount() const
{
    if (m_video)
        return 0;
    // Unlike video, a count of 0 or less gives a single worker here.
    return m_workers > 0 ? m_workers : 1;
}

void DecoderBase::videoWorkerStarted()
{
    if (m_video)
        m_codec->onWorkerStart();
}

void DecoderBase::videoWorkerStopped()
{
    if (m_video)
        m_codec->onWorkerStop();
}

// Works in one of two ways. A parallel-safe codec fills the packet in place and Success is
// returned. Any other codec takes packets in and gives packets out at its own pace; this method
// delivers those itself and returns TookCharge.
Errors::Error DecoderBase::processVideo(const MediaPacketPtr& packet)
{
    if (!m_video)
        return Errors::Success;
    BufferAllocator allocator = [](MediaData& d, uint32_t size) { return allocate(d, size); };
    if (m_codec->isParallelSafe()) {
        m_codec->processEachStream(packet, allocator);
        return Errors::Success;
    }
    // The codec hears how much video is waiting before it decodes, so that it can adapt to the
    // backlog.
    m_codec->checkBacklog(videoBacklog());
    MediaPacketPtr input = packet;
    // One packet can give no, one or several pictures. The first call passes the packet and later
    // ones pass null to fetch what is left, until the codec returns nonzero. For two pictures that
    // is two calls with an output and a third that ends the loop. Leaving state 1 ends it too.
    while (isInState(1)) {
        MediaPacketPtr output;
        if (m_codec->processPacket(input, allocator, output) != 0)
            break;
        // Dropped after the first call, so the codec is not fed the same packet twice.
        input.reset();
        if (output)
            MediaNode::deliver(output);
    }
    return Errors::TookCharge;
}

Errors::Error DecoderBase::processAudio(const MediaPacketPtr& packet)
{
    if (m_video)
        return Errors::Success;
    m_codec->processEachStream(packet, [](MediaData& d, uint32_t size) { return allocate(d, size); });
    return Errors::Success;
}

// ---- Encoder node ------------------------------------------------------------------

NewEncoderBase::NewEncoderBase(std::shared_ptr<CodecBase> codec, int headerReserve, int dataOffset)
    : m_codec(std::move(codec)), m_reserve(headerReserve), m_offset(dataOffset)
{
    ImageFormat in, out;
    in.codec = uint32_t(m_codec->inputImageCodec());
    out.codec = uint32_t(m_codec->outputImageCodec());
    m_acceptedImageFormats.push_back(in);
    m_producedImageFormats.push_back(out);
    startWorkers();
}

// As in the decoder, the workers must end while m_codec and the overrides still exist.
NewEncoderBase::~NewEncoderBase() { stopWorkers(); }

int NewEncoderBase::videoWorkerCount() const { return m_codec->isSingleWorker() ? 1 : usableProcessors(); }

Errors::Error NewEncoderBase::processVideo(const MediaPacketPtr& packet)
{
    m_codec->processEachStream(packet, [this](MediaData& d, uint32_t size) { return allocateOutput(d, size); });
    return Errors::Success;
}

// Gives the codec a buffer with room in front and behind, so that a writer can add its header
// without copying the data. With a reserve of 4096, an offset of 512 and a size of 1000, 5096
// bytes are requested, and the codec sees 1000 bytes starting 512 into them.
std::shared_ptr<IBuffer> NewEncoderBase::allocateOutput(MediaData& data, uint32_t size)
{
    if (m_reserve == 0 && m_offset == 0)
        return allocate(data, size);
    std::shared_ptr<IBuffer> b = allocate(data, uint32_t(m_reserve) + size);
    if (b && b->data) {
        // The offset is compared first so that the unsigned subtraction cannot wrap: 100 - 512
        // would come out as a huge size and pass the second test.
        if (uint32_t(m_offset) <= b->size && size <= b->size - uint32_t(m_offset)) {
            b->data += m_offset;
            b->size = size;
        }
        data.addFlags(flagHeadRoom);
    }
    return b;
}

// ---- Node builders and chains ---------------------------------------------------------

int createCodecNode(int source, const std::vector<ImageFormat>& accepted, std::shared_ptr<ProcessNode>& out,
                    int workers)
{
    std::shared_ptr<CodecBase> codec;
    // Returning 0 means that no codec was found, and 'out' is then left as it was.
    if (!selectCodec(source, accepted, codec))
        return 0;
    // The typed null selects the stream constructor, since a bare nullptr would fit the clip
    // constructor equally well. Without a stream the codec is not configured.
    auto node = createElement<DecoderBase>(codec, std::shared_ptr<MediaStream>(), workers);
    out = node;
    // Tells the caller which of the accepted codes the pictures will have.
    return codec->outputImageCodec();
}

int createConversionNode(int source, int target, std::shared_ptr<ProcessNode>& out, int workers)
{
    ImageFormat f;
    f.codec = uint32_t(target);
    return createCodecNode(source, {f}, out, workers);
}

int createVideoDecoderNode(const std::shared_ptr<MediaStream>& stream, const std::vector<ImageFormat>& accepted,
                           std::shared_ptr<ProcessNode>& out, int workers)
{
    if (!stream)
        return 0;
    std::shared_ptr<CodecBase> codec;
    if (!selectCodec(int(stream->format().image.codec), accepted, codec))
        return 0;
    out = createElement<DecoderBase>(codec, stream, workers);
    // Read after the node is built, because its constructor configures the codec and that can
    // settle the output code.
    return codec->outputImageCodec();
}

int createVideoDecoderNode(const std::shared_ptr<Clip>& clip, const std::vector<ImageFormat>& accepted,
                           std::shared_ptr<ProcessNode>& out, int workers)
{
    auto main = clip ? clip->mainStream() : nullptr;
    if (!main)
        return 0;
    std::shared_ptr<CodecBase> codec;
    // The main stream's code alone chooses the codec, even though the node configures it for the
    // clip's other streams too.
    if (!selectCodec(int(main->format().image.codec), accepted, codec))
        return 0;
    out = createElement<DecoderBase>(codec, clip, workers);
    return codec->outputImageCodec();
}

bool createEncoderNode(int source, int target, std::shared_ptr<ProcessNode>& out, int headerReserve, int dataOffset)
{
    std::shared_ptr<CodecBase> codec;
    if (!createCodec(source, target, codec))
        return false;
    out = createElement<NewEncoderBase>(codec, headerReserve, dataOffset);
    return true;
}

// Appends a single node, or a run that is already linked: 'node' is the run's head and 'newLast'
// its tail. For a single node both are the same. With an empty chain the head becomes 'first'.
void appendNode(std::shared_ptr<MediaNode>& first, std::shared_ptr<MediaNode>& last,
                const std::shared_ptr<MediaNode>& node, const std::shared_ptr<MediaNode>& newLast)
{
    if (last)
        last->setDownstream(node);
    else
        first = node;
    last = newLast;
}

// Returns true on failure, the reverse of the node builders; chainResult turns that into an error
// code. On failure the nodes appended so far stay in 'first' and 'last' for the caller to shut
// down.
bool createEncodingChain(const std::shared_ptr<FileWriter>& writer, const MediaFormat& source,
                         const MediaFormat& target, std::shared_ptr<MediaNode>& first, std::shared_ptr<MediaNode>& last)
{
    first.reset();
    last.reset();
    std::shared_ptr<MediaNode> mixer = createElement<AudioChannelMixer>(target.audio);
    // The mixer heads the chain even when nothing needs converting, so a successful chain is never
    // empty.
    first = last = mixer;
    const ImageFormat& a = source.image;
    const ImageFormat& b = target.image;
    const bool differs =
        a.codec != b.codec || (a.flags & 0xF) != (b.flags & 0xF) || a.width != b.width || a.height != b.height;
    // A code of 0 on either side means there are no pictures to convert, and the chain goes
    // without an encoder.
    if (differs && a.codec && b.codec) {
        int reserve = 0, offset = 0;
        if (writer)
            writer->bufferLayout(reserve, offset);
        std::shared_ptr<ProcessNode> direct, viaFirst, viaSecond;
        // A direct encoder is preferred. Failing that, two nodes are joined through v210, from the
        // source to v210 and from v210 to the target.
        if (createEncoderNode(int(a.codec), int(b.codec), direct, reserve, offset)) {
            appendNode(first, last, direct, direct);
        } else if (createEncoderNode(int(a.codec), imageV210, viaFirst, reserve, offset) &&
                   createEncoderNode(imageV210, int(b.codec), viaSecond, reserve, offset)) {
            appendNode(first, last, viaFirst, viaFirst);
            appendNode(first, last, viaSecond, viaSecond);
        } else {
            return true;
        }
    }
    const AudioFormat& x = source.audio;
    const AudioFormat& y = target.audio;
    if (!x.codec || !y.codec)
        return false;
    if (x.codec == y.codec && x.channelCount == y.channelCount && x.sampleRate == y.sampleRate &&
        x.bigEndian == y.bigEndian)
        return false;
    // Nothing in this chain resamples, so different sample rates cannot be served.
    if (x.sampleRate != y.sampleRate)
        return true;
    // With equal codecs, a difference in channel count or byte order is left to the mixer. Only a
    // change of codec depends on canConvert.
    return x.codec != y.codec && !AudioChannelMixer::canConvert(x, y);
}

namespace {

// The playback chain of a stream, or of a clip (its main stream) whose
// decoder is configured for every stream of the clip.
bool buildPlaybackChain(const std::shared_ptr<Clip>& clip, const std::shared_ptr<MediaStream>& stream,
                        const std::vector<ImageFormat>& images, const std::vector<AudioFormat>& audio,
                        std::shared_ptr<MediaNode>& first, std::shared_ptr<MediaNode>& last)
{
    first.reset();
    last.reset();
    if (!stream)
        return true;
    const MediaFormat format = stream->format();
    const int g = int(format.image.codec);
    int m = g;
    // No decoder is added when there are no pictures, when the caller names no formats, or when
    // the source's own code is already accepted; 'm' then stays equal to 'g'.
    if (g != 0 && !images.empty() && !present(images, g)) {
        std::shared_ptr<ProcessNode> decoder;
        // 0 lets the decoder take a worker per usable processor; the other codes get two.
        const int workers = (g >= 100 && g <= 110) ? 0 : 2;
        m = clip ? createVideoDecoderNode(clip, images, decoder, workers)
                 : createVideoDecoderNode(stream, images, decoder, workers);
        if (!decoder && g == imageH264) {
            // H.264: the decoder's planar pictures, then packed '2vuy'.
            VideoDecoderSetup setup;
            if (!stream->videoDecoderSetup(setup) || !setup.usable())
                return true;
            // Both planar layouts are offered, and the returned code says which one the converter
            // has to read.
            ImageFormat yv12, i420;
            yv12.codec = imageYuv8;
            i420.codec = imageYuv8Alt;
            const int planar = clip ? createVideoDecoderNode(clip, {yv12, i420}, decoder, 0)
                                    : createVideoDecoderNode(stream, {yv12, i420}, decoder, 0);
            std::shared_ptr<ProcessNode> converter;
            if (!decoder || !planar || !createConversionNode(planar, image2vuy, converter, 2)) {
                first.reset();
                last.reset();
                return true;
            }
            // Linked here first, then appended as one run with the decoder as head and the
            // converter as tail.
            decoder->setDownstream(converter);
            appendNode(first, last, decoder, converter);
            m = image2vuy;
        } else {
            if (!decoder)
                return true; // no decoder for this source
            appendNode(first, last, decoder, decoder);
        }
    }
    // 'm' is the code in which pictures leave the chain. The extra node is pointless when that is
    // already BGRA, or when the source is BGRA and has been dealt with above. A missing BGRA route
    // is not an error.
    if (!images.empty() && m != 0 && m != imageBgra && g != imageBgra) {
        // Frames that arrive as BGRA (titles, stills) leave in the chain's format too.
        std::shared_ptr<ProcessNode> catchAll;
        if (createConversionNode(imageBgra, m, catchAll, 2))
            appendNode(first, last, catchAll, catchAll);
    }
    const bool sourceSideBySide = (format.image.flags & 0xF) != 0;
    // Fails only when the first accepted format has one of its low four flag bits set and the
    // source has none, as no node here produces that layout. Later entries are not looked at.
    if (images.empty() || sourceSideBySide || (images.front().flags & 0xF) == 0) {
        const uint32_t a = format.audio.codec;
        if (a && !audio.empty()) {
            const AudioFormat* found = nullptr;
            // The first accepted entry with the source's codec decides: its sample rate must
            // match, since no resampler is added. A source at 48000 against an entry at 44100
            // fails.
            for (const auto& f : audio)
                if (f.codec == a) {
                    found = &f;
                    break;
                }
            if (!found) {
                std::shared_ptr<ProcessNode> decoder;
                if (!createAudioDecoderNode(stream, audio, decoder))
                    return true;
                appendNode(first, last, decoder, decoder);
            } else if (found->sampleRate != format.audio.sampleRate) {
                return true;
            }
        }
    } else {
        return true;
    }
    // The merger closes each successful chain, so 'last' is set even when neither pictures nor
    // sound needed a node.
    std::shared_ptr<MediaNode> merger = createElement<AudioDataMerger>();
    appendNode(first, last, merger, merger);
    return false;
}

} // namespace

bool createVideoConversionChain(const std::shared_ptr<MediaStream>& stream, const std::vector<ImageFormat>& images,
                                const std::vector<AudioFormat>& audio, std::shared_ptr<MediaNode>& first,
                                std::shared_ptr<MediaNode>& last)
{
    return buildPlaybackChain(nullptr, stream, images, audio, first, last);
}

bool createVideoConversionChain(const std::shared_ptr<Clip>& clip, const std::vector<ImageFormat>& images,
                                const std::vector<AudioFormat>& audio, std::shared_ptr<MediaNode>& first,
                                std::shared_ptr<MediaNode>& last)
{
    // A null clip gives a null stream, which the builder reports as failure.
    return buildPlaybackChain(clip, clip ? clip->mainStream() : nullptr, images, audio, first, last);
}

bool createConversionNodeFactory(uint32_t source, uint32_t target, std::shared_ptr<ProcessNode>& node)
{
    return createConversionNode(int(source), int(target), node, 2) != 0;
}

// ---- The same builders by the names the recorder and the core use ----------------

namespace {

// Turns the builders' true-on-failure into an error code and leaves both ends null on failure. The
// ends come in by reference, so the nodes the builder has just stored are seen here although all
// three are arguments of one call.
int chainResult(bool failed, std::shared_ptr<MediaNode>& first, std::shared_ptr<MediaNode>& last)
{
    if (!failed)
        return Errors::Success;
    // A half-built chain has joined one hub with its worker threads: shut it down.
    if (first)
        first->shutdownHub();
    first.reset();
    last.reset();
    return Errors::Unsupported;
}

} // namespace

int createAudioConversionChain(const std::shared_ptr<FileWriter>& writer, const MediaFormat& source,
                               const MediaFormat& target, std::shared_ptr<MediaNode>& first,
                               std::shared_ptr<MediaNode>& last)
{
    return chainResult(createEncodingChain(writer, source, target, first, last), first, last);
}

int createVideoConversionChain(const MediaFormat& source, const std::vector<ImageFormat>& targetImages,
                               const std::vector<AudioFormat>& targetAudio, std::shared_ptr<MediaNode>& first,
                               std::shared_ptr<MediaNode>& last)
{
    // The builder reads its source format from a stream, so a temporary one is made to carry it.
    auto stream = MediaStream::create();
    stream->setFormat(source);
    return chainResult(createVideoConversionChain(stream, targetImages, targetAudio, first, last), first, last);
}

} // namespace MediaLib

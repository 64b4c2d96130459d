// The colour conversion of decoded H.264 pictures, the AAC decoder node, and
// the codec routes of the stream codecs.
#include <cstring>

#include "AvKit.h"
#include "CodecModules.h"
#include "../files/Esds.h"
#include "medialib/StreamCodecs.h"

namespace MediaLib {

namespace {
// Converts decoded pictures between colour layouts, turns AAC units into 16-bit stereo PCM, and
// registers the routes by which H.264 and the picture conversions are found. Both process methods
// rewrite a MediaData in place under its lock: they take buffer 0, fill an output buffer, swap it
// in and update the format to match. A failed conversion or decode is recorded on the data as
// kFailed. The AAC decoder must be configured before it can decode, and process does this itself
// when no set-up came first.
constexpr uint32_t kFailed = Errors::StillConversionFailed; // 13
} // namespace

// ---- Colour conversion ------------------------------------------------------------------

IppColorSpaceConversion::IppColorSpaceConversion(int input, int output)
    : m_input(input), m_output(output),
      m_usable(imageCodecToUmcColor(input) >= 0 && imageCodecToUmcColor(output) >= 0)
{
}

void IppColorSpaceConversion::process(MediaData& data, const BufferAllocator& allocator)
{
    auto lock = data.lock();
    std::shared_ptr<IBuffer> source = data.buffer(0);
    // Data that already has a status, has no bytes or is in a codec other than m_input leaves here
    // unchanged.
    if (data.hasStatus() || !source || !source->data || int(data.format.image.codec) != m_input) return;
    if (!m_usable) {
        data.setStatus(kFailed, true);
        return;
    }
    const int width = int(data.format.image.width), height = int(data.format.image.height);
    kit::PictureLayout in, out;
    // convertPicture is given pointers and dimensions but no buffer sizes, so a source shorter
    // than its layout needs has to be turned away here.
    if (!kit::pictureLayout(width, height, imageCodecToUmcColor(m_input), in) ||
        !kit::pictureLayout(width, height, imageCodecToUmcColor(m_output), out) || source->size < in.size) {
        data.setStatus(kFailed, true);
        return;
    }
    std::shared_ptr<IBuffer> target = outputBuffer(data, allocator, out.size);
    if (!target) return;
    if (!kit::convertPicture(source->data, in.format, target->data, out.format, width, height)) {
        data.setStatus(kFailed, true);
        return;
    }
    // The format is changed only once the conversion has succeeded, so until then it still
    // describes the old picture. The row size comes from the pitch of the first plane.
    data.format.image.codec = uint32_t(m_output);
    data.format.image.rowBytes = uint32_t(out.pitch[0]);
    data.clearBuffers();
    data.setBuffer(target);
}

// ---- AAC ------------------------------------------------------------------------------------

class AacDecoderState {
public:
    kit::AacKit kit;
    // Stays -1 until configure runs with a real id, which lets process tell a decoder that was
    // never set up from one whose set-up failed.
    int streamId = -1;
    // True only after kit.init has succeeded; decoderRate answers 0 and process leaves data alone
    // while it is false.
    bool configured = false;
    EsdsInfo info;
    std::vector<int16_t> pcm;
};

std::shared_ptr<Mp4aDecoder> Mp4aDecoder::create() { return std::make_shared<Mp4aDecoderImp>(); }

Mp4aDecoderImp::Mp4aDecoderImp() : m(new AacDecoderState) {}
Mp4aDecoderImp::~Mp4aDecoderImp() = default;

int Mp4aDecoderImp::decoderRate() const { return m->configured ? m->kit.decoderRate() : 0; }

bool Mp4aDecoderImp::configure(int streamId, const std::shared_ptr<MediaStream>& stream, int)
{
    // Set before any step that can fail. With an id of 0 or more, process does not retry a failed
    // set-up as if the stream had no descriptor.
    m->streamId = streamId;
    m->configured = false;
    m->info = EsdsInfo();
    // The stream keeps its sample rate: HE-AAC's doubled SBR rate is resampled back to it.
    const int rate = stream ? int(stream->format().audio.sampleRate) : 0;
    std::shared_ptr<IBuffer> config;
    if (!stream || !stream->audioCodecConfig(config) || !config || !config->data) {
        // No descriptor (a streaming encoder's sound): the units are ADTS
        // framed, and each header configures the decoder.
        m->configured = m->kit.init(nullptr, 0, rate);
        return m->configured;
    }
    DataReaderMem reader(config->data, config->size);
    // A descriptor without decoder-specific bytes (or whose bytes could not be read) configures nothing.
    if (parseEsds(reader, m->info) != kReaderOk || m->info.decoderSpecificInfo.empty()) return false;
    if (!m->kit.init(m->info.decoderSpecificInfo.data(), m->info.decoderSpecificInfo.size(), rate)) return false;
    m->configured = true;
    return true;
}

void Mp4aDecoderImp::process(MediaData& data, const BufferAllocator& allocator)
{
    auto lock = data.lock();
    // Never configured (no set-up ran): as for a stream without a descriptor.
    if (!m->configured && m->streamId < 0) configure(data.streamId, nullptr, 0);
    if (!m->configured) return; // nothing to decode with: the data stays as it is
    std::shared_ptr<IBuffer> b = data.buffer(0);
    if (!b || !b->data || data.format.audio.codec != audioAac) return;
    const bool ok = m->kit.decode(b->data, b->size, m->pcm);
    // The compressed bytes are dropped on failure too, so a unit with kFailed status carries no
    // AAC data onwards.
    data.clearBuffers();
    if (!ok || m->pcm.empty()) {
        data.setStatus(kFailed, true);
        return;
    }
    // The sample count covers both channels: 2048 samples make 4096 bytes and, halved below, a
    // unitCount of 1024.
    const uint64_t bytes = m->pcm.size() * sizeof(int16_t);
    std::shared_ptr<IBuffer> out = outputBuffer(data, allocator, bytes);
    if (!out) return;
    std::memcpy(out->data, m->pcm.data(), bytes);
    out->size = uint32_t(bytes);
    data.setBuffer(out);
    data.unitCount = uint32_t(m->pcm.size() / 2);
    data.format.audio.codec = audioPcm16;
    data.format.audio.channelCount = 2;
    data.format.audio.bigEndian = false;
    data.format.audio.encodingParameters.clear();
}

bool createAudioCodec(int source, const std::vector<AudioFormat>& accepted, std::shared_ptr<CodecBase>& out)
{
    // AAC to 16-bit PCM is the one pair served; out is left untouched when false is returned.
    if (source != int(audioAac)) return false;
    for (const auto& f : accepted)
        if (f.codec == audioPcm16) {
            out = Mp4aDecoder::create();
            return true;
        }
    return false;
}

bool createAudioDecoderNode(const std::shared_ptr<MediaStream>& stream, const std::vector<AudioFormat>& accepted,
                            std::shared_ptr<ProcessNode>& out)
{
    std::shared_ptr<CodecBase> codec;
    if (!stream || !createAudioCodec(int(stream->format().audio.codec), accepted, codec)) return false;
    out = createElement<DecoderBase>(codec, stream, 1);
    return true;
}

// ---- Routes ---------------------------------------------------------------------------------

void registerStreamCodecs()
{
    // The H.264 makers ignore the pair they are called with, as the same decoder class serves both
    // YUV targets.
    addCodecRoute({imageH264, imageYuv8Alt, 10, [](int, int) -> std::shared_ptr<CodecBase> {
                       return std::make_shared<H264Decoder>();
                   }});
    addCodecRoute({imageH264, imageYuv8, 11, [](int, int) -> std::shared_ptr<CodecBase> {
                       return std::make_shared<H264Decoder>();
                   }});
    const CodecMaker convert = [](int source, int target) -> std::shared_ptr<CodecBase> {
        return std::make_shared<IppColorSpaceConversion>(source, target);
    };
    // The conversions start from the two YUV layouts in which the H.264 routes end; no route
    // registered here leads directly from H.264 to 2vuy or BGRA.
    for (int source : {imageYuv8, imageYuv8Alt}) {
        addCodecRoute({source, image2vuy, 10, convert});
        addCodecRoute({source, imageBgra, 11, convert});
    }
}

} // namespace MediaLib

// The audio nodes of the graph: level meter, channel mixer and merger.
#include "medialib/AudioNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace MediaLib {

using namespace Messaging;

namespace {

// Meters, remixes and merges PCM audio packets. The meter cuts a packet into blocks of about one
// video frame, reduces each to a level per channel, and either reports it at once or stores it by
// start time until emitLevelsAt asks; the packet then flows on. The mixer narrows samples and
// drops or silences channels stream by stream, while the merger gathers channels from several
// streams into one 16-channel, 32-bit stream. The byte readers are shared by meter and merger.
// Meter state is guarded by m_mutex, as interval, levels and retired maps are used from several
// methods.
int64_t toScale(const MediaTime& t, int64_t scale) { return t.inScale(scale); }

int32_t read32(const uint8_t* p, bool bigEndian)
{
    uint32_t v = bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                           : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    return int32_t(v);
}

int32_t read24(const uint8_t* p, bool bigEndian)
{
    // Placed in the top 24 bits of a 32-bit value.
    uint32_t v = bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8)
                           : (uint32_t(p[2]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 8);
    return int32_t(v);
}

int16_t read16(const uint8_t* p, bool bigEndian)
{
    uint16_t v = bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
    return int16_t(v);
}

// Gives bytes per sample, with 0 meaning that the codec is not a PCM layout handled here; callers
// must test for 0 before dividing by it.
uint32_t sampleWidth(uint32_t codec)
{
    switch (codec) {
    case audioPcm16: return 2;
    case audioPcm8: return 1;
    case audioPcm32: return 4;
    case audioPcm24: return 3;
    default: return 0;
    }
}

} // namespace

// ---- VUMeterNode -------------------------------------------------------------

VUMeterNode::VUMeterNode(Callback callback, bool immediate, intptr_t context)
    : m_levels(std::make_shared<LevelMap>()), m_immediate(immediate), m_context(context),
      m_callback(std::move(callback))
{
}

// Maps a peak on the 16-bit scale to a percentage over a 60 dB range. A peak of 32767 is 0 dB and
// gives 100, 3276.7 is -20 dB and gives about 66.7, and silence or anything below -60 dB gives 0.
// Testing for zero first keeps log10 from returning minus infinity.
double VUMeterNode::levelOfPeak(double peak)
{
    double dB = peak > 0 ? 20.0 * std::log10(peak / 32767.0) : -60.0;
    if (dB < -60.0) dB = -60.0;
    return (1.0 - dB / -60.0) * 100.0;
}

// index counts samples, not frames, and is carried by reference so that the next block resumes
// where this one ended. peaks must hold one zeroed entry per channel; on return the entries are
// levels, so the same vector cannot gather a second block.
void VUMeterNode::peaks16(const uint8_t* data, size_t& index, Levels& peaks, size_t frames, size_t channels,
                          bool bigEndian)
{
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c, ++index)
            peaks[c] = std::max(peaks[c], std::fabs(double(read16(data + index * 2, bigEndian))));
    for (double& p : peaks) p = levelOfPeak(p);
}

void VUMeterNode::peaks32(const uint8_t* data, size_t& index, Levels& peaks, size_t frames, size_t channels,
                          bool bigEndian)
{
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c, ++index)
            peaks[c] = std::max(peaks[c], std::fabs(double(read32(data + index * 4, bigEndian))));
    // Dividing by 65536 brings 32-bit peaks to the 16-bit scale levelOfPeak expects: 1073741824
    // becomes 16384, about -6 dB, for a level near 90.
    for (double& p : peaks) p = levelOfPeak(p / 65536.0);
}

void VUMeterNode::peaks24(const uint8_t* data, size_t& index, Levels& peaks, size_t frames, size_t channels,
                          bool bigEndian)
{
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c, ++index)
            peaks[c] = std::max(peaks[c], std::fabs(double(read24(data + index * 3, bigEndian))));
    // read24 leaves the sample in the top 24 bits, so the divisor is the same as for 32-bit
    // samples.
    for (double& p : peaks) p = levelOfPeak(p / 65536.0);
}

MediaTime VUMeterNode::interval() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interval;
}

size_t VUMeterNode::storedBlockCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_levels->size();
}

// Swaps in an empty map, so levels stored before a time line or input change are not reported
// after it. The old map is parked rather than destroyed, and the next tick lets it go.
void VUMeterNode::startFreshLevels()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_retiredLevels.push_back(m_levels);
    m_levels = std::make_shared<LevelMap>();
}

bool VUMeterNode::handleMessage(const MessagePtr& message)
{
    switch (message->id) {
    case msgTimeLine: {
        auto* m = messageAs<TimeLineMessage>(message);
        if (m && m->value) {
            const MediaFormat& format = m->value->format();
            // A duration of 0 or longer than a second gives no whole block per
            // second: the previous interval stays.
            if (format.frameDuration > 0 && format.frameDurationScale > 0 &&
                format.frameDuration <= format.frameDurationScale) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_interval = MediaTime(format.frameDuration, format.frameDurationScale);
            }
        }
        startFreshLevels();
        return true;
    }
    case msgInputStatus:
        startFreshLevels();
        return true;
    case msgTick: {
        // Declared outside the locked block so that the old maps are destroyed after m_mutex is
        // released, and freeing many entries does not hold up deliver.
        std::vector<std::shared_ptr<LevelMap>> retired;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            retired.swap(m_retiredLevels);
        }
        return true;
    }
    default:
        return false;
    }
}

void VUMeterNode::deliver(const MediaPacketPtr& packet)
{
    // Whatever cannot be metered still flows on: the meter sits in the recording path.
    if (packet && packet->isAudio() && !packet->streams().empty() && !packet->anyStreamHasStatus()) {
        MediaData& stream = packet->stream(-1);
        const AudioFormat& audio = stream.format.audio;
        MediaTime interval = this->interval();
        std::shared_ptr<IBuffer> buffer = stream.buffer(0);
        uint32_t bytesPerFrame = audio.bytesPerSampleFrame();
        bool layoutKnown = audio.codec == audioPcm16 || audio.codec == audioPcm32 || audio.codec == audioPcm24;
        // At an interval of 1/25 there are 25 blocks per second, which at 48000 Hz makes blocks of
        // 1920 frames. A zero interval gives a block length of 0 and skips metering; the loop
        // below would never end with such a length.
        int64_t blocksPerSecond = interval.value > 0 ? interval.scale / interval.value : 0;
        int64_t blockLength = blocksPerSecond > 0 ? int64_t(audio.sampleRate) / blocksPerSecond : 0;
        if (layoutKnown && buffer && buffer->data && bytesPerFrame && blockLength > 0) {
            // Block times are counted in units of the interval's scale, so one block to the next
            // is a step of interval.value.
            int64_t blockStart = toScale(stream.startTime, interval.scale);
            // Never read past the buffer, whatever the unit count claims.
            size_t remaining = std::min<size_t>(stream.unitCount, buffer->size / bytesPerFrame);
            size_t channels = audio.channelCount;
            size_t index = 0;
            // A tail of 64 frames or fewer is not metered, which avoids a level drawn from a tiny
            // remnant. A longer tail forms a short block of its own.
            while (remaining > 64) {
                Levels levels(channels, 0.0);
                size_t block = std::min<size_t>(size_t(blockLength), remaining);
                if (audio.codec == audioPcm16)
                    peaks16(buffer->data, index, levels, block, channels, audio.bigEndian);
                else if (audio.codec == audioPcm32)
                    peaks32(buffer->data, index, levels, block, channels, audio.bigEndian);
                else
                    peaks24(buffer->data, index, levels, block, channels, audio.bigEndian);
                // In immediate mode the callback runs on the delivering thread without m_mutex
                // held; otherwise the levels wait in the map for emitLevelsAt.
                if (m_immediate) {
                    if (m_callback) m_callback(levels, m_context);
                } else {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    (*m_levels)[blockStart] = std::move(levels);
                }
                blockStart += interval.value;
                remaining -= block;
            }
        }
    }
    MediaNode::deliver(packet);
}

void VUMeterNode::emitLevelsAt(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t t = toScale(time, m_interval.scale);
    // Picks the first block starting later than half an interval before the asked time. With an
    // interval of 1001/30000 and t at 30030, the bound is 29530, so a block at 29029 is passed
    // over and the one at 30030 is chosen.
    auto it = m_levels->upper_bound(t - m_interval.value / 2);
    // No block is late enough, so what is stored is already past; it is dropped and nothing is
    // reported.
    if (it == m_levels->end()) {
        m_levels->clear();
        return;
    }
    // m_mutex is held during this call, so the callback must not call interval, storedBlockCount
    // or another method that locks it.
    if (m_callback) m_callback(it->second, m_context);
    // Drops the older blocks but keeps the reported one, so asking again for the same time finds
    // it again.
    m_levels->erase(m_levels->begin(), it);
}

// ---- AudioChannelMixer ---------------------------------------------------------

AudioChannelMixer::AudioChannelMixer(const AudioFormat& target) : m_target(target) { startWorkers(); }

// The workers are stopped here, while the members of this class still exist.
AudioChannelMixer::~AudioChannelMixer() { stopWorkers(); }

// Compares codec and byte order only, not channel counts or rates. The 32-bit conversions need
// little-endian on both sides because processAudio narrows samples without swapping bytes.
bool AudioChannelMixer::canConvert(const AudioFormat& source, const AudioFormat& target)
{
    if (source.codec == target.codec && source.codec != audioPcm24) return true;
    return source.codec == audioPcm32 && (target.codec == audioPcm16 || target.codec == audioPcm24) &&
           !source.bigEndian && !target.bigEndian;
}

bool AudioChannelMixer::handleMessage(const MessagePtr& message)
{
    // The base class sees the message first; the channel mask is looked at only if the base did
    // not handle it.
    if (ProcessNode::handleMessage(message)) return true;
    if (auto* m = messageAs<ChannelMaskMessage>(message)) {
        m_channelMask = m->value;
        return true;
    }
    return false;
}

Errors::Error AudioChannelMixer::processAudio(const MediaPacketPtr& packet)
{
    if (packet->anyStreamHasStatus()) return Errors::Success;
    if (!packet->isAudio()) return Errors::Refused;
    // Read once, so the streams of one packet are mixed with the same mask. Bit j stands for
    // channel j: a mask of 1 keeps the first channel and silences the others.
    const uint16_t mask = m_channelMask;
    for (auto& entry : packet->streams()) {
        MediaData& stream = entry.second;
        AudioFormat& source = stream.format.audio;
        // A target without codec or channels means no audio is wanted: format and buffers are
        // emptied, but the stream entry stays in the packet.
        if (m_target.codec == 0 || m_target.channelCount == 0) {
            source.clear();
            stream.clearBuffers();
            continue;
        }
        // Compressed units have no separate samples to pick from, so they pass unmixed whatever
        // the target or mask.
        if (source.codec == audioAac) continue;
        uint32_t srcWidth = 0, dstWidth = 0;
        if (source.codec == m_target.codec) {
            bool allKept = true;
            for (uint32_t j = 0; j < source.channelCount && j < 16; ++j)
                if (!(mask & (1u << j))) allKept = false;
            // Nothing would change, so the stream passes as it is. This also lets 24-bit audio
            // through when its channel count matches and no channel is masked; any other 24-bit
            // source keeps a width of 0 and is refused below.
            if (source.channelCount == m_target.channelCount && allKept) continue;
            if (source.codec == audioPcm16 || source.codec == audioPcm8 || source.codec == audioPcm32) {
                srcWidth = dstWidth = sampleWidth(source.codec);
            }
        } else if (source.codec == audioPcm32 && (m_target.codec == audioPcm16 || m_target.codec == audioPcm24)) {
            srcWidth = 4;
            dstWidth = sampleWidth(m_target.codec);
        }
        // Unknown layouts, and more channels than the mask can speak for, are refused.
        if (srcWidth == 0 || source.channelCount == 0 || source.channelCount > 16 || m_target.channelCount > 16) {
            // The refusal is recorded on this stream alone: the loop goes on with the others and
            // the method still returns Success.
            stream.setStatus(Errors::Refused, true);
            continue;
        }
        auto guard = stream.lock();
        std::shared_ptr<IBuffer> input = stream.buffer(0);
        const uint32_t srcChannels = source.channelCount;
        const uint32_t dstChannels = m_target.channelCount;
        // Frames are counted from the bytes present, not from unitCount, and an incomplete last
        // frame is left out. For example, 7680 bytes of 32-bit stereo are 960 frames, which take
        // 3840 bytes as 16-bit stereo.
        const size_t frames = (input && input->data) ? input->size / (srcChannels * srcWidth) : 0;
        const size_t outputSize = size_t(dstChannels) * frames * dstWidth;
        std::shared_ptr<IBuffer> output;
        // With an equal layout only masked channels differ, so they are zeroed in the input buffer
        // itself and no copy is made.
        if (srcWidth == dstWidth && srcChannels == dstChannels) {
            output = input;
        } else {
            output = stream.allocate(uint32_t(outputSize));
            // An output of zero bytes may have no buffer, since the loop below then has no frame
            // to write.
            if (outputSize && (!output || !output->data)) {
                stream.setStatus(Errors::CannotMake, true);
                continue;
            }
        }
        for (size_t f = 0; f < frames; ++f) {
            const uint8_t* in = input->data + f * srcChannels * srcWidth;
            uint8_t* out = output->data + f * dstChannels * dstWidth;
            for (uint32_t j = 0; j < dstChannels; ++j) {
                uint8_t* o = out + j * dstWidth;
                // Target channels beyond the source, and masked ones, become silence. Channels
                // keep their position; they are not moved up to fill the gap.
                if (j >= srcChannels || !(mask & (1u << j))) {
                    std::memset(o, 0, dstWidth);
                    continue;
                }
                const uint8_t* s = in + j * srcWidth;
                if (srcWidth == dstWidth) {
                    if (s != o) std::memmove(o, s, dstWidth);
                } else {
                    int32_t v;
                    std::memcpy(&v, s, 4);
                    if (dstWidth == 2) {
                        // Keeps the upper half without rounding: 0x12345678 becomes 0x1234.
                        int16_t top = int16_t(v >> 16);
                        std::memcpy(o, &top, 2);
                    } else {
                        uint32_t u = uint32_t(v);
                        // Drops the lowest byte and writes the rest low byte first, so 0x12345678
                        // is stored as 56 34 12.
                        o[0] = uint8_t(u >> 8);
                        o[1] = uint8_t(u >> 16);
                        o[2] = uint8_t(u >> 24);
                    }
                }
            }
        }
        // The byte order flag needs no change: samples of equal width are copied byte for byte,
        // and the narrowing ones are written little-endian.
        source.channelCount = dstChannels;
        source.codec = m_target.codec;
        stream.setBuffer(output);
    }
    return Errors::Success;
}

// ---- AudioDataMerger -----------------------------------------------------------

AudioDataMerger::AudioDataMerger() { startWorkers(); }

AudioDataMerger::~AudioDataMerger() { stopWorkers(); }

// One frame is 16 channels of 4 bytes, the 64 bytes processAudio reckons with. The rate is only a
// label there: no resampling is done, so sources must already run at 48000 Hz.
AudioFormat AudioDataMerger::outputFormat()
{
    AudioFormat f;
    f.codec = audioPcm32;
    f.channelCount = 16;
    f.sampleRate = 48000;
    f.bigEndian = false;
    return f;
}

Errors::Error AudioDataMerger::processAudio(const MediaPacketPtr& packet)
{
    if (packet->anyStreamHasStatus() || packet->streams().empty()) return Errors::Success;
    MediaData& first = packet->stream(-1);
    const size_t frames = first.unitCount;
    // The frame count is also a divisor further down, so zero has to leave here.
    if (frames == 0) return Errors::Success; // nothing to merge
    // With a routing in the packet's timing, it names the output stream and the source of each
    // output channel. Without one, the output is stream 0 and takes the first stream's channels in
    // order.
    auto routing = std::dynamic_pointer_cast<AudioRouting>(packet->timing.firstHolder);
    const int outputId = routing ? routing->outputStreamId() : 0;
    // The id is kept so that the same stream can be fetched again by number after the output
    // stream has been added.
    const int firstId = first.streamId;
    if (!packet->hasStream(outputId)) packet->addStream(outputId, first.startTime);
    MediaData& output = packet->stream(outputId);
    MediaData& source0 = packet->stream(firstId);
    // If the output is the first stream itself, its timing is already in place.
    if (&output != &source0) {
        output.startTime = source0.startTime;
        output.unitCount = source0.unitCount;
        output.position = source0.position;
        output.firstPosition = source0.firstPosition;
        output.duration = source0.duration;
        output.unitTimes = source0.unitTimes;
    }
    const size_t outputBytes = frames * 64;
    std::shared_ptr<IBuffer> merged =
        outputBytes <= UINT32_MAX ? source0.allocate(uint32_t(outputBytes)) : std::shared_ptr<IBuffer>();
    if (!merged || !merged->data || merged->size < outputBytes) return Errors::CannotMake;
    // Output channels that find no source below are skipped, and stay silent because of this.
    std::memset(merged->data, 0, outputBytes);
    const uint32_t firstChannels = source0.format.audio.channelCount;

    for (int n = 0; n < 16; ++n) {
        int sourceId;
        int c;
        if (routing) {
            c = -1;
            sourceId = routing->sourceFor(n, c);
        } else {
            if (uint32_t(n) >= firstChannels) continue;
            sourceId = firstId;
            c = n;
        }
        // A negative id or channel, or a stream that is not in this packet, leaves the output
        // channel silent without failing the merge.
        if (sourceId < 0 || c < 0 || !packet->hasStream(sourceId)) continue;
        MediaData& src = packet->stream(sourceId);
        const uint32_t width = sampleWidth(src.format.audio.codec);
        if (width == 0) continue; // compressed or unknown: not a supported source
        const bool bigEndian = src.format.audio.bigEndian;
        auto guard = src.lock();
        // The source channel number runs on across the stream's buffers, and this counts the
        // channels in those already passed. With 1920 frames and two 16-bit buffers of 7680 bytes,
        // each holds 2 channels, so channel 3 is the second channel of the second buffer.
        size_t before = 0;
        for (const auto& buffer : src.buffers) {
            if (!buffer || !buffer->data) continue;
            // Channels held by this buffer; a short buffer simply holds fewer.
            size_t held = buffer->size / frames / width;
            if (size_t(c) >= before + held) {
                before += held;
                continue;
            }
            size_t p = size_t(c) - before;
            for (size_t f = 0; f < frames; ++f) {
                const uint8_t* s = buffer->data + (f * held + p) * width;
                int32_t v;
                switch (width) {
                case 4: v = read32(s, bigEndian); break;
                case 3: v = read24(s, bigEndian); break;
                // Samples are aligned to the top of 32 bits, so 0x1234 becomes 0x12340000 and
                // sources of different widths have equal loudness. The unsigned casts avoid
                // shifting a negative value.
                case 2: v = int32_t(uint32_t(uint16_t(read16(s, bigEndian))) << 16); break;
                default: v = int32_t(uint32_t(s[0]) << 24); break;
                }
                std::memcpy(merged->data + (f * 16 + size_t(n)) * 4, &v, 4);
            }
            break;
        }
    }
    // Set only after the loop, because the output stream may also be one of the sources and its
    // old buffers and format are needed until then.
    output.setBuffer(merged);
    output.format.audio = outputFormat();
    // Only the merged stream goes on.
    MediaData kept = output;
    // output refers to an entry in this container, so the copy has to be taken before clearing
    // destroys it.
    packet->streams().clear();
    packet->streams().emplace(outputId, kept);
    return Errors::Success;
}

} // namespace MediaLib

// The simulated streaming encoder: modes, presets, and real H.264 and ADTS
// AAC made with libavcodec from a moving colour-bar picture and a tone.
#include "simcore.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace portavio::sim::detail {

namespace {

// One picture format the input accepts: its size, the rate code that must have a row in kRates,
// and the video bit rate used by presets that name none of their own.
struct InputModeDef {
    std::uint32_t mode;
    int width, height;
    std::uint32_t nativeRate;
    std::int64_t defaultKbps;
};

const InputModeDef kInputModes[] = {
    {qmxStreamingVideoInputNTSC, 720, 486, qmxStreamingEncodedFrameRate5994i, 3500},
    {qmxStreamingVideoInputPAL, 720, 576, qmxStreamingEncodedFrameRate50i, 3500},
    {qmxStreamingVideoInputNTSCp, 720, 486, qmxStreamingEncodedFrameRate2997, 4500},
    {qmxStreamingVideoInputPALp, 720, 576, qmxStreamingEncodedFrameRate25, 4500},
    {qmxStreamingVideoInput1080psf2398, 1920, 1080, qmxStreamingEncodedFrameRate2398, 8500},
    {qmxStreamingVideoInput1080psf24, 1920, 1080, qmxStreamingEncodedFrameRate24, 8500},
    {qmxStreamingVideoInput1080p25, 1920, 1080, qmxStreamingEncodedFrameRate25, 8500},
    {qmxStreamingVideoInput1080p2997, 1920, 1080, qmxStreamingEncodedFrameRate2997, 8500},
    {qmxStreamingVideoInput1080p30, 1920, 1080, qmxStreamingEncodedFrameRate30, 8500},
    {qmxStreamingVideoInput1080i50, 1920, 1080, qmxStreamingEncodedFrameRate50i, 8500},
    {qmxStreamingVideoInput1080i5994, 1920, 1080, qmxStreamingEncodedFrameRate5994i, 8500},
    {qmxStreamingVideoInput1080i60, 1920, 1080, qmxStreamingEncodedFrameRate60i, 8500},
    {qmxStreamingVideoInput1080p50, 1920, 1080, qmxStreamingEncodedFrameRate50p, 10000},
    {qmxStreamingVideoInput1080p5994, 1920, 1080, qmxStreamingEncodedFrameRate5994p, 10000},
    {qmxStreamingVideoInput1080p60, 1920, 1080, qmxStreamingEncodedFrameRate60p, 10000},
    {qmxStreamingVideoInput720p50, 1280, 720, qmxStreamingEncodedFrameRate50p, 5500},
    {qmxStreamingVideoInput720p5994, 1280, 720, qmxStreamingEncodedFrameRate5994p, 5500},
    {qmxStreamingVideoInput720p60, 1280, 720, qmxStreamingEncodedFrameRate60p, 5500},
};

// Gives a pointer into the static table, so it stays valid and is not to be freed. A null result
// is how the callers here recognise an unsupported mode; qmxStreamingVideoInputUnknown has no row,
// so it gives null too.
const InputModeDef* findInputMode(std::uint32_t mode)
{
    for (const auto& m : kInputModes)
        if (m.mode == mode)
            return &m;
    return nullptr;
}

// A frame lasts duration / scale seconds: 1001 / 30000 is about 33.37 ms. The pair counts whole
// frames, not fields, so the 50i row has 1000 / 25000, the same as 25 frames per second.
// `progressive` is the code to use when the same pictures are sent without interlacing; a
// progressive row names itself there.
struct RateDef {
    std::uint32_t code;
    std::int64_t duration, scale;
    bool interlaced;
    std::uint32_t progressive;
};

const RateDef kRates[] = {
    {qmxStreamingEncodedFrameRate2398, 1001, 24000, false, qmxStreamingEncodedFrameRate2398},
    {qmxStreamingEncodedFrameRate24, 1000, 24000, false, qmxStreamingEncodedFrameRate24},
    {qmxStreamingEncodedFrameRate25, 1000, 25000, false, qmxStreamingEncodedFrameRate25},
    {qmxStreamingEncodedFrameRate2997, 1001, 30000, false, qmxStreamingEncodedFrameRate2997},
    {qmxStreamingEncodedFrameRate30, 1000, 30000, false, qmxStreamingEncodedFrameRate30},
    {qmxStreamingEncodedFrameRate50i, 1000, 25000, true, qmxStreamingEncodedFrameRate25},
    {qmxStreamingEncodedFrameRate50p, 1000, 50000, false, qmxStreamingEncodedFrameRate50p},
    {qmxStreamingEncodedFrameRate5994i, 1001, 30000, true, qmxStreamingEncodedFrameRate2997},
    {qmxStreamingEncodedFrameRate5994p, 1001, 60000, false, qmxStreamingEncodedFrameRate5994p},
    {qmxStreamingEncodedFrameRate60i, 1000, 30000, true, qmxStreamingEncodedFrameRate30},
    {qmxStreamingEncodedFrameRate60p, 1000, 60000, false, qmxStreamingEncodedFrameRate60p},
};

const RateDef* findRate(std::uint32_t code)
{
    for (const auto& r : kRates)
        if (r.code == code)
            return &r;
    return nullptr;
}

// The plain values behind an encoding mode. It is copied whole between mode objects, the preset
// iterator and the encoder, so no two of them share settings. Properties sit in maps keyed by
// property id, and an id that is absent is reported by GetInt and GetFlag as an invalid argument.
struct ModeData {
    std::uint32_t presetId = 0;
    std::string name;
    std::uint32_t srcW = 0, srcH = 0, dstW = 0, dstH = 0;
    std::map<std::uint32_t, std::int64_t> ints;
    std::map<std::uint32_t, BOOL> flags;
};

// Builds the preset list for one input mode, or an empty list when the mode is unknown. Zeros in
// the table mean "take it from the input": for 1080i5994, "Native" becomes 1920x1080 at 5994i and
// 8500 kbps, while "Native (Progressive)" has the same size and bit rate at 2997.
std::vector<ModeData> presetsFor(std::uint32_t inputMode)
{
    const InputModeDef* in = findInputMode(inputMode);
    if (!in)
        return {};
    // Used below without a null check, so each nativeRate in kInputModes needs its row in kRates;
    // a new input mode with a new rate must add both.
    const RateDef* native = findRate(in->nativeRate);
    struct P {
        const char* name;
        int w, h;
        bool progressive;
        std::int64_t kbps;
    };
    const P table[] = {{"Native", 0, 0, false, 0},
                       {"Native (Progressive)", 0, 0, true, 0},
                       {"720p Low", 1280, 720, true, 4000},
                       {"1080p Medium", 1920, 1080, true, 5000},
                       {"Mobile 360p", 640, 360, true, 1200},
                       {"720p High", 1280, 720, true, 5000},
                       {"1080p High", 1920, 1080, true, 6000}};
    std::vector<ModeData> out;
    // The index becomes the preset id, so reordering the table changes the ids callers see, and a
    // row added to it must also raise this bound. EncoderCore relies on the order as well: it
    // starts from entry 1.
    for (std::uint32_t i = 0; i < 7; ++i) {
        ModeData d;
        d.presetId = i;
        d.name = table[i].name;
        d.srcW = static_cast<std::uint32_t>(in->width);
        d.srcH = static_cast<std::uint32_t>(in->height);
        d.dstW = static_cast<std::uint32_t>(table[i].w ? table[i].w : in->width);
        d.dstH = static_cast<std::uint32_t>(table[i].h ? table[i].h : in->height);
        d.ints[qmxStreamingEncodingPropertyVideoFrameRate] = table[i].progressive ? native->progressive : native->code;
        d.ints[qmxStreamingEncodingPropertyVideoBitRateKbps] = table[i].kbps ? table[i].kbps : in->defaultKbps;
        d.ints[qmxStreamingEncodingPropertyAudioCodec] = qmxStreamingAudioCodecAAC;
        d.ints[qmxStreamingEncodingPropertyAudioSampleRate] = 48000;
        d.ints[qmxStreamingEncodingPropertyAudioChannelCount] = 2;
        d.ints[qmxStreamingEncodingPropertyAudioBitRateKbps] = 256;
        d.ints[qmxStreamingEncodingPropertyH264EntropyCoding] = qmxStreamingH264EntropyCodingCABAC;
        d.ints[qmxStreamingEncodingPropertyH264Level] = 40;
        d.ints[qmxStreamingEncodingPropertyH264Profile] = qmxStreamingH264ProfileHigh;
        d.flags[qmxStreamingEncodingPropertyH264HasBFrames] = 0;
        out.push_back(std::move(d));
    }
    return out;
}

// One class serves both the read-only and the changeable mode. The interface it derives from
// always has the setters, so m_mutable decides twice: QueryInterface hands out the mutable
// interface only when it is set, and the setters that store something refuse without it.
class SimEncodingMode final : public ComObject<IQMXStreamingMutableVideoEncodingMode> {
public:
    explicit SimEncodingMode(ModeData d, bool mutableCopy = false) : data(std::move(d)), m_mutable(mutableCopy) {}
    ModeData data;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingVideoEncodingMode ||
            (riid == IID_IQMXStreamingMutableVideoEncodingMode && m_mutable))
            return hand(static_cast<IQMXStreamingMutableVideoEncodingMode*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT GetName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = bstr(data.name);
        return S_OK;
    }
    std::uint32_t GetPresetID() override { return data.presetId; }
    std::uint32_t GetSourcePositionX() override { return 0; }
    std::uint32_t GetSourcePositionY() override { return 0; }
    std::uint32_t GetSourceWidth() override { return data.srcW; }
    std::uint32_t GetSourceHeight() override { return data.srcH; }
    std::uint32_t GetDestWidth() override { return data.dstW; }
    std::uint32_t GetDestHeight() override { return data.dstH; }
    HRESULT GetFlag(std::uint32_t id, BOOL* value) override
    {
        if (!value)
            return E_POINTER;
        auto it = data.flags.find(id);
        if (it == data.flags.end())
            return E_INVALIDARG;
        *value = it->second;
        return S_OK;
    }
    HRESULT GetInt(std::uint32_t id, std::int64_t* value) override
    {
        if (!value)
            return E_POINTER;
        auto it = data.ints.find(id);
        if (it == data.ints.end())
            return E_INVALIDARG;
        *value = it->second;
        return S_OK;
    }
    HRESULT GetFloat(std::uint32_t, double*) override { return E_INVALIDARG; }
    HRESULT GetString(std::uint32_t, BSTR*) override { return E_INVALIDARG; }
    // The copy gets its own ModeData, so changes to it reach neither this mode nor an encoder that
    // was given this mode earlier. Copying a mode that is itself mutable works the same way.
    HRESULT CreateMutableVideoEncodingMode(IQMXStreamingMutableVideoEncodingMode** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new SimEncodingMode(data, true);
        return S_OK;
    }
    HRESULT SetSourceRect(std::uint32_t, std::uint32_t, std::uint32_t w, std::uint32_t h) override
    {
        if (!m_mutable)
            return E_ACCESSDENIED;
        data.srcW = w;
        data.srcH = h;
        return S_OK;
    }
    HRESULT SetDestSize(std::uint32_t w, std::uint32_t h) override
    {
        if (!m_mutable || w < 16 || h < 16 || w > 1920 || h > 1080)
            return E_INVALIDARG;
        // Clears the lowest bit, so an odd size is rounded down: 853 becomes 852. The pictures are
        // coded as 4:2:0, where one chroma sample covers two pixels in each direction, so both
        // sides have to be even.
        data.dstW = w & ~1u;
        data.dstH = h & ~1u;
        return S_OK;
    }
    HRESULT SetFlag(std::uint32_t id, BOOL value) override
    {
        if (!m_mutable)
            return E_ACCESSDENIED;
        data.flags[id] = value;
        return S_OK;
    }
    HRESULT SetInt(std::uint32_t id, std::int64_t value) override
    {
        if (!m_mutable)
            return E_ACCESSDENIED;
        // Bit rates from 100 to 50000 kbps are accepted, both ends included. Other ids than the
        // two tested here are stored as given; openAudio(), for example, checks the channel count
        // itself when it uses it.
        if (id == qmxStreamingEncodingPropertyVideoBitRateKbps && (value < 100 || value > 50000))
            return E_INVALIDARG;
        // Keeping unknown rate codes out here means that rateOf() later finds a row for the mode,
        // and adoptKind() does not have to give up on the take.
        if (id == qmxStreamingEncodingPropertyVideoFrameRate && !findRate(static_cast<std::uint32_t>(value)))
            return E_INVALIDARG;
        data.ints[id] = value;
        return S_OK;
    }
    HRESULT SetFloat(std::uint32_t, double) override { return E_INVALIDARG; }
    HRESULT SetString(std::uint32_t, BSTR) override { return E_INVALIDARG; }

private:
    bool m_mutable;
};

// Walks a private copy of the preset list, once and forwards; there is no way back to the start,
// so a caller wanting the list again asks for a new iterator.
class PresetIterator final : public ComObject<IQMXStreamingVideoEncodingModePresetIterator> {
public:
    explicit PresetIterator(std::vector<ModeData> modes) : m_modes(std::move(modes)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingVideoEncodingModePresetIterator)
            return hand(static_cast<IQMXStreamingVideoEncodingModePresetIterator*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT Next(IQMXStreamingVideoEncodingMode** mode) override
    {
        if (!mode)
            return E_POINTER;
        *mode = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The end of the list is S_FALSE with a null mode. S_FALSE counts as success in COM, so a
        // loop that tests only for failure would go on with the null pointer.
        if (m_next >= m_modes.size())
            return S_FALSE;
        *mode = new SimEncodingMode(m_modes[m_next++]);
        return S_OK;
    }

private:
    std::mutex m_mutex;
    std::vector<ModeData> m_modes;
    std::size_t m_next = 0;
};

// One H.264 NAL unit as handed to the callback. A single buffer serves both views:
// GetBytesWithSizePrefix gives its start and GetBytes the same memory 4 bytes further on. The
// pointers belong to the packet and live no longer than it does. `prefixed` must hold at least the
// 4 prefix bytes, or the payload size goes negative; tick() fills it before the packet leaves.
class NalPacket final : public ComObject<IQMXStreamingH264NALPacket> {
public:
    std::vector<std::uint8_t> prefixed; // 4-byte size, then the NAL unit
    std::int64_t time = 0, scale = 1;   // display time
    std::uint32_t index = 0;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingH264NALPacket)
            return hand(static_cast<IQMXStreamingH264NALPacket*>(this), ppv);
        return E_NOINTERFACE;
    }
    std::int32_t GetPayloadSize() override { return static_cast<std::int32_t>(prefixed.size() - 4); }
    HRESULT GetBytes(void** b) override
    {
        if (!b)
            return E_POINTER;
        *b = prefixed.data() + 4;
        return S_OK;
    }
    HRESULT GetBytesWithSizePrefix(void** b) override
    {
        if (!b)
            return E_POINTER;
        *b = prefixed.data();
        return S_OK;
    }
    // Converts the time to the caller's units per second, rounding down. Frame 30 at 2997 has time
    // 30 * 1001 = 30030 and scale 30000, so a request for 90000 gives 30030 * 90000 / 30000 =
    // 90090. The product is made in 128 bits because the caller picks the factor freely and 64
    // bits could overflow. A request of zero is refused.
    HRESULT GetDisplayTime(std::uint64_t requested, std::uint64_t* t) override
    {
        if (!t)
            return E_POINTER;
        if (!requested)
            return E_INVALIDARG;
        *t = static_cast<std::uint64_t>((static_cast<unsigned __int128>(time) * requested) /
                                        static_cast<std::uint64_t>(scale));
        return S_OK;
    }
    HRESULT GetPacketIndex(std::uint32_t* i) override
    {
        if (!i)
            return E_POINTER;
        *i = index;
        return S_OK;
    }
};

class AudioPacket final : public ComObject<IQMXStreamingAudioPacket> {
public:
    std::vector<std::uint8_t> bytes; // one ADTS frame
    std::int64_t sample = 0;         // first sample at 48 kHz
    std::uint32_t index = 0;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingAudioPacket)
            return hand(static_cast<IQMXStreamingAudioPacket*>(this), ppv);
        return E_NOINTERFACE;
    }
    std::int32_t GetPayloadSize() override { return static_cast<std::int32_t>(bytes.size()); }
    HRESULT GetBytes(void** b) override
    {
        if (!b)
            return E_POINTER;
        *b = bytes.data();
        return S_OK;
    }
    // Same conversion as for the pictures, with the fixed scale of 48000: sample 1024 asked for at
    // 90000 units per second gives 1024 * 90000 / 48000 = 1920.
    HRESULT GetPlayTime(std::uint64_t requested, std::uint64_t* t) override
    {
        if (!t)
            return E_POINTER;
        if (!requested)
            return E_INVALIDARG;
        *t = static_cast<std::uint64_t>((static_cast<unsigned __int128>(sample) * requested) / 48000u);
        return S_OK;
    }
    HRESULT GetPacketIndex(std::uint32_t* i) override
    {
        if (!i)
            return E_POINTER;
        *i = index;
        return S_OK;
    }
};

struct CodecDeleter {
    // The libavcodec call wants the address of a pointer so that it can null it; here that is the
    // local parameter, which is enough because the unique_ptr is letting go of its own copy
    // anyway.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// Builds the 7 bytes that go before one raw AAC frame. The length field counts the header too and
// is 13 bits wide, spread over three bytes, so header and payload together must stay below 8192.
// With a payload of 500, len is 507: its top two bits are 0, the middle byte is 507 >> 3 = 63, and
// the last three bits are 3, giving 0x7F in the sixth byte.
std::vector<std::uint8_t> adtsHeader(int payload, int sampleRateIndex, int channels)
{
    int len = payload + 7;
    return {0xFF,
            0xF1,                                                                           // MPEG-4, no CRC
            static_cast<std::uint8_t>((1 << 6) | (sampleRateIndex << 2) | (channels >> 2)), // AAC LC
            static_cast<std::uint8_t>(((channels & 3) << 6) | (len >> 11)),
            static_cast<std::uint8_t>((len >> 3) & 0xFF),
            static_cast<std::uint8_t>(((len & 7) << 5) | 0x1F),
            0xFC};
}

// Splits Annex B output into NAL units.
std::vector<std::vector<std::uint8_t>> splitAnnexB(const std::uint8_t* p, int size)
{
    // `start` is the first byte after the latest start code, or -1 before one is found, so bytes
    // ahead of the first start code are skipped. A unit is emitted when the next start code turns
    // up, and the last one after the loop.
    std::vector<std::vector<std::uint8_t>> out;
    int i = 0, start = -1;
    while (i + 3 <= size) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start >= 0) {
                int end = i;
                // A four-byte start code is 00 00 00 01, but the scan matches its last three
                // bytes, so its first zero would stick to the end of the previous unit. Stripping
                // zeros is harmless to the unit itself, since a NAL unit does not end in a zero
                // byte.
                while (end > start && p[end - 1] == 0)
                    --end;
                out.emplace_back(p + start, p + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start >= 0 && start < size)
        out.emplace_back(p + start, p + size);
    return out;
}

// A real encoder keeps pace in hardware; a software one cannot on a busy
// machine. So the pictures of one key-unit group are coded once per kind of
// encoding (picture size, rate and key interval) and then played in a loop,
// each time with the running display time. (Key units are never back to
// back, so one group may follow itself.) The bars code to a few bits at any
// rate, so the loop is made at a constant quality and shared by the kinds'
// bit rates. A program codes the loops of its presets ahead, at plug-in.
struct CodedPicture {
    std::vector<std::vector<std::uint8_t>> params, slices;
};

using LoopKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, int>; // width, height, rate, key interval

// Finished loops shared by all encoders in the process. The vectors are const and held by
// shared_ptr, so a reader needs the mutex only to fetch the pointer and can then play the loop
// without it, even after the map has dropped its entry.
struct CodedLoops {
    std::mutex mutex;
    std::map<LoopKey, std::shared_ptr<const std::vector<CodedPicture>>> loops;
};

CodedLoops& codedLoops()
{
    // Allocated once and never destroyed, so a thread that is still running while the program
    // exits does not find the mutex or the map already gone. The static initialisation is
    // thread-safe by the language.
    static auto* loops = new CodedLoops();
    return *loops;
}

std::shared_ptr<const std::vector<CodedPicture>> findLoop(const LoopKey& key)
{
    CodedLoops& c = codedLoops();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.loops.find(key);
    return it == c.loops.end() ? nullptr : it->second;
}

// Replaces an entry that is already there. Encoders playing the replaced loop keep it alive
// through their own pointer.
void keepLoop(const LoopKey& key, std::shared_ptr<const std::vector<CodedPicture>> loop)
{
    CodedLoops& c = codedLoops();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.loops[key] = std::move(loop);
}

// Opens the picture encoder of a loop: the same settings for every loop of a key.
CodecPtr openLoopCodec(const LoopKey& key, const RateDef* rate)
{
    // libx264 is preferred because the private options below are its own. With another H.264
    // encoder the av_opt_set calls may fail, and their results are ignored, so it opens with
    // whatever it does not recognise left at its defaults.
    const AVCodec* vc = avcodec_find_encoder_by_name("libx264");
    if (!vc)
        vc = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!vc)
        return nullptr;
    CodecPtr v(avcodec_alloc_context3(vc));
    if (!v)
        return nullptr;
    v->width = static_cast<int>(std::get<0>(key));
    v->height = static_cast<int>(std::get<1>(key));
    v->time_base = AVRational{static_cast<int>(rate->duration), static_cast<int>(rate->scale)};
    v->framerate = AVRational{static_cast<int>(rate->scale), static_cast<int>(rate->duration)};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    // Equal largest and smallest key intervals, with scene-cut detection off, put a key unit at
    // the first picture and none before the loop is complete. That is what lets the loop be played
    // again from its start without a reference to a picture outside it.
    v->gop_size = std::get<3>(key);
    v->keyint_min = std::get<3>(key);
    // No B-frames, a single thread and the zerolatency tuning make each picture come out in the
    // call that put it in. encodeLoopPicture() depends on this: a packet delivered later would be
    // filed under the wrong place in the loop.
    v->max_b_frames = 0;
    v->thread_count = 1;
    av_opt_set(v->priv_data, "preset", "ultrafast", 0);
    av_opt_set(v->priv_data, "tune", "zerolatency", 0);
    av_opt_set(v->priv_data, "crf", "23", 0);
    // repeat-headers places SPS and PPS in the stream with the key picture, where
    // encodeLoopPicture() collects them. An interlaced rate asks for two slices per picture, which
    // tick() then sends as two separately delimited groups.
    std::string params = "repeat-headers=1:scenecut=0:sliced-threads=0";
    if (rate->interlaced)
        params += ":slices=2";
    av_opt_set(v->priv_data, "x264-params", params.c_str(), 0);
    if (avcodec_open2(v.get(), vc, nullptr) < 0)
        return nullptr;
    return v;
}

// The loop's next picture: bars moving right by 8 pixels per picture,
// painted one row and copied down, then encoded. The encoder's own
// delimiters and SEI are dropped; tick() adds its own.
CodedPicture encodeLoopPicture(AVCodecContext* video, std::int64_t n)
{
    static const std::uint8_t bars[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                            {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
    CodedPicture coded;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = video->width;
    frame->height = video->height;
    av_frame_get_buffer(frame, 0);
    const int w = frame->width, h = frame->height;
    const int shift = static_cast<int>((n * 8) % w);
    for (int x = 0; x < w; ++x) {
        // C++ keeps the sign of the left operand in %, so w is added and the remainder taken again
        // to bring x - shift into 0..w-1. At width 1280 and n = 10 the shift is 80; column 0
        // becomes 1200, and 1200 * 8 / 1280 = 7, the last bar, which has wrapped round from the
        // right edge.
        int bar = (((x - shift) % w + w) % w) * 8 / w;
        frame->data[0][x] = bars[bar][0];
        // Chroma has half the width in 4:2:0, so one sample is written for each pair of columns.
        if (x % 2 == 0) {
            frame->data[1][x / 2] = bars[bar][1];
            frame->data[2][x / 2] = bars[bar][2];
        }
    }
    // Rows are linesize bytes apart, not w, because libavutil may pad them for alignment; only the
    // w visible bytes are copied.
    for (int y = 1; y < h; ++y)
        std::memcpy(frame->data[0] + y * frame->linesize[0], frame->data[0], static_cast<std::size_t>(w));
    for (int y = 1; y < h / 2; ++y)
        for (int plane = 1; plane < 3; ++plane)
            std::memcpy(frame->data[plane] + y * frame->linesize[plane], frame->data[plane],
                        static_cast<std::size_t>(w / 2));
    frame->pts = n;
    if (avcodec_send_frame(video, frame) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (avcodec_receive_packet(video, pkt) >= 0) {
            for (auto& u : splitAnnexB(pkt->data, pkt->size)) {
                if (u.empty())
                    continue;
                // The low five bits of the first byte are the NAL unit type: 7 is SPS, 8 is PPS, 5
                // a slice of a key (IDR) picture and 1 a slice of another picture. The type is
                // read before the unit is moved away.
                int type = u[0] & 0x1F;
                if (type == 7 || type == 8)
                    coded.params.push_back(std::move(u));
                else if (type == 1 || type == 5)
                    coded.slices.push_back(std::move(u));
            }
        }
        av_packet_free(&pkt);
    }
    av_frame_free(&frame);
    return coded;
}

// Coding ahead held back (holdCodingAhead).
struct AheadHold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};

AheadHold& aheadHold()
{
    static auto* hold = new AheadHold();
    return *hold;
}

// Blocks the calling thread until the hold is lifted. The condition is tested under the mutex
// before each wait and after each wake-up, so a release that came earlier or a spurious wake-up is
// handled. One hold covers all encoders.
void waitWhileCodingAheadHeld()
{
    AheadHold& h = aheadHold();
    std::unique_lock<std::mutex> lock(h.mutex);
    h.released.wait(lock, [&] { return !h.held; });
}

} // namespace

// The state shared by the COM objects, the control functions and two threads. Callers change
// `current` and `mode` under the mutex and start or stop the worker's ticks; each tick() picks
// those changes up and makes one picture with its sound. The `ahead` thread meanwhile fills the
// shared loops, which tick() uses as soon as they are found.
class EncoderCore {
public:
    EncoderCore(DeviceId id, const EncoderConfig& c)
        : id(id), config(c), worker("portavio-encoder"), ahead("portavio-encoder-ahead")
    {
        inputMode = c.inputMode;
        auto presets =
            presetsFor(inputMode == qmxStreamingVideoInputUnknown ? qmxStreamingVideoInput1080p50 : inputMode);
        // Entry 1 is "Native (Progressive)". An input mode that is neither unknown nor in
        // kInputModes gives an empty list, and at() then throws out of the constructor.
        current = presets.at(1);
    }
    ~EncoderCore()
    {
        // Members are destroyed in reverse order of declaration, so the codecs, loops and mutex
        // declared below the workers would go first, while jobs could still be using them.
        // Stopping both here comes before any of that.
        ahead.stop();
        worker.stop();
    }

    const DeviceId id;
    // Const after construction, so it is read from either thread and from callers without the
    // mutex.
    const EncoderConfig config;
    Worker worker;
    // Codes the loops of coming kinds, so that the pictures of a take never
    // wait behind them on the worker (a hardware encoder has no such pause).
    Worker ahead;

    // Guards the members from here down to resetCodecs. It is not recursive and is not held while
    // pictures are coded or callbacks run, so a callback may call back into the encoder.
    std::mutex mutex;
    bool plugged = true;
    std::uint32_t mode = qmxStreamingDeviceIdle;
    std::uint32_t inputMode;
    ModeData current;
    BOOL frameProcessing = 1;
    bool confirmStops = true;
    int startFailures = 0;
    com::Ref<IQMXStreamingH264InputCallback> callback;
    EncoderStats stats;
    // Tells the next tick() to copy `current` into `encoding` and begin a new take. It is the one
    // way settings cross to the worker's own state.
    bool resetCodecs = true;

    // Encoding state, touched on the worker thread only.
    CodecPtr video, audio;
    ModeData encoding;
    const RateDef* rate = nullptr;
    std::int64_t frameIndex = 0;   // running clock, never reset
    std::int64_t audioSamples = 0; // samples fed, at 48 kHz
    std::int64_t audioPacketSample = 0;
    std::uint32_t packetIndex = 0;
    std::vector<float> pendingTone;

    // The loop of coded pictures (see CodedLoop): the one being filled, or
    // the whole one of this kind, shared by every encoder.
    LoopKey loopKey;
    std::vector<CodedPicture> loop;
    std::shared_ptr<const std::vector<CodedPicture>> whole;
    std::size_t loopLength = 0;
    std::size_t loopPosition = 0; // the next picture of the take

    // The callers hold the mutex. It keeps the mode, its copy in the statistics and the report to
    // listeners together; writing `mode` alone leaves out the other two.
    void setMode(std::uint32_t m)
    {
        mode = m;
        stats.mode = m;
        reportEncoderMode(id, m);
    }
    // Called with the mutex held. The period is one frame in nanoseconds, rounded down: at 2997 it
    // is 1001 * 1000000000 / 30000 = 33366666. A rate that is not in the table falls back to
    // kRates[2], 25 frames per second.
    void startTicking()
    {
        const RateDef* r =
            findRate(static_cast<std::uint32_t>(current.ints[qmxStreamingEncodingPropertyVideoFrameRate]));
        if (!r)
            r = &kRates[2];
        worker.setPeriod(std::chrono::nanoseconds(r->duration * 1000000000LL / r->scale));
        worker.setRunning(true);
    }

    // at() throws if the mode has no frame rate at all; modes made by presetsFor() have one, and
    // there is no setter that removes it.
    const RateDef* rateOf(const ModeData& kind) const
    {
        return findRate(static_cast<std::uint32_t>(kind.ints.at(qmxStreamingEncodingPropertyVideoFrameRate)));
    }
    LoopKey keyOf(const ModeData& kind, const RateDef* r) const
    {
        // Without a configured interval, a key unit comes about once a second. Half the duration
        // is added to round to the nearest whole number: at 2997, (30000 + 500) / 1001 gives 30,
        // where plain division would give 29.
        const int keyInterval =
            config.keyInterval > 0 ? config.keyInterval : static_cast<int>((r->scale + r->duration / 2) / r->duration);
        return LoopKey{kind.dstW, kind.dstH, r->code, keyInterval};
    }
    bool adoptKind(const ModeData& kind);
    void codeAhead(const ModeData& kind);
    bool prepareCodecs();
    bool openVideo();
    bool openAudio();
    const CodedPicture& nextPicture();
    void tick();
};

// Takes the loop of the kind of `kind`: the one being filled when the kind
// is the same, else a whole one coded before, else an empty one.
bool EncoderCore::adoptKind(const ModeData& kind)
{
    rate = rateOf(kind);
    if (!rate)
        return false;
    const LoopKey key = keyOf(kind, rate);
    // With the key unchanged, a half-filled loop is kept together with its open encoder, because
    // only that encoder can code the pictures that follow. If nothing has been coded yet, the
    // search is repeated, as the loop may have been finished elsewhere since the last take.
    if (key != loopKey || (loop.empty() && !whole)) {
        loop.clear();
        video.reset();
        loopKey = key;
        loopLength = static_cast<std::size_t>(std::get<3>(key));
        whole = findLoop(key);
    }
    return true;
}

// Codes the loop of `kind` before any take asks for it, on the thread that
// codes ahead, with a picture encoder of its own; it touches none of the
// worker's encoding state. That thread yields to everything else the
// program runs: a loop coded late only costs the worker live coding.
void EncoderCore::codeAhead(const ModeData& kind)
{
    // On Linux the nice value belongs to the thread, so passing the kernel's thread id lowers this
    // thread alone and leaves the worker at its normal priority. Repeating it for each job changes
    // nothing further.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    waitWhileCodingAheadHeld();
    const RateDef* r = rateOf(kind);
    if (!r)
        return;
    const LoopKey key = keyOf(kind, r);
    // Looked up after the wait, since the loop may have been made in the meantime. It also makes
    // repeated requests cheap: "720p Low" and "720p High" differ only in bit rate, which is not in
    // the key, so the second finds the first one's loop.
    if (findLoop(key))
        return;
    CodecPtr v = openLoopCodec(key, r);
    if (!v)
        return;
    std::vector<CodedPicture> pictures;
    const auto length = static_cast<std::size_t>(std::get<3>(key));
    while (pictures.size() < length) {
        {
            // Checked before each picture, so an unplugged encoder abandons the loop after at most
            // one more picture, and the unfinished part is thrown away. The lock is released again
            // before the slow coding.
            std::lock_guard<std::mutex> lock(mutex);
            if (!plugged)
                return;
        }
        pictures.push_back(encodeLoopPicture(v.get(), static_cast<std::int64_t>(pictures.size())));
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.picturesCoded;
    }
    // The worker may have completed the same loop live while this one was being coded; the one
    // already stored is then left in place.
    if (!findLoop(key))
        keepLoop(key, std::make_shared<const std::vector<CodedPicture>>(std::move(pictures)));
}

// At the start of a take: the loop of the encoding's kind, from its first
// picture (a key unit), and a fresh sound encoder.
bool EncoderCore::prepareCodecs()
{
    if (!adoptKind(encoding))
        return false;
    loopPosition = 0;
    // A new encoder is opened only when the loop still has to be coded and none is open. One kept
    // from an earlier take is reused, because its state continues right after the last picture in
    // `loop`.
    if (!whole && !video && !openVideo())
        return false;
    return openAudio();
}

bool EncoderCore::openVideo()
{
    video = openLoopCodec(loopKey, rate);
    return video != nullptr;
}

bool EncoderCore::openAudio()
{
    audio.reset();
    const AVCodec* ac = avcodec_find_encoder_by_name("aac");
    if (!ac)
        return false;
    CodecPtr a(avcodec_alloc_context3(ac));
    if (!a)
        return false;
    int channels = static_cast<int>(encoding.ints[qmxStreamingEncodingPropertyAudioChannelCount]);
    // A missing channel count reads as 0 from the map and, like other values outside 1 to 6,
    // becomes stereo.
    if (channels < 1 || channels > 6)
        channels = 2;
    a->sample_rate = 48000;
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&a->ch_layout, channels);
    a->bit_rate = encoding.ints[qmxStreamingEncodingPropertyAudioBitRateKbps] * 1000;
    a->time_base = AVRational{1, 48000};
    if (avcodec_open2(a.get(), ac, nullptr) < 0)
        return false;
    // Handed over only once it has opened. After a failure `audio` stays null, which tick() takes
    // as "not prepared", so it tries again at the next tick.
    audio = std::move(a);
    return true;
}

// Returns the picture at loopPosition and moves on, wrapping at the key interval. The reference
// points into `whole` or `loop` and is good only until the next call, which may grow or clear
// them. prepareCodecs() must have succeeded first.
const CodedPicture& EncoderCore::nextPicture()
{
    if (loopPosition >= loopLength)
        loopPosition = 0;
    // The position is kept when changing from the live loop to the finished one. This works in the
    // middle of a group because both were coded from the same pictures with the same settings.
    if (!whole && (whole = findLoop(loopKey))) {
        // Coded ahead meanwhile: the live loop is no longer needed.
        loop.clear();
        video.reset();
    }
    if (whole)
        return (*whole)[loopPosition++];
    // Below loop.size() the picture exists from an earlier take and is replayed. If the interval
    // is 25 and the first take stopped after 10 pictures, the second replays 0 to 9 and codes
    // number 10 when it gets there.
    if (loopPosition == loop.size()) {
        loop.push_back(encodeLoopPicture(video.get(), static_cast<std::int64_t>(loop.size())));
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++stats.picturesCoded;
        }
        if (loop.size() == loopLength) {
            // The loop is whole: the encoder is no longer needed.
            whole = std::make_shared<const std::vector<CodedPicture>>(std::move(loop));
            loop.clear();
            keepLoop(loopKey, whole);
            video.reset();
            return (*whole)[loopPosition++];
        }
    }
    return loop[loopPosition++];
}

// Makes one frame: takes over new settings, gets the picture, packs it into NAL packets, makes the
// sound due by the frame's end, and delivers both. It runs on the worker thread. The mutex is held
// only for the short steps at the start and the end.
void EncoderCore::tick()
{
    com::Ref<IQMXStreamingH264InputCallback> cb;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!plugged || mode != qmxStreamingDeviceEncoding)
            return;
        cb = callback;
        if (resetCodecs) {
            encoding = current;
            resetCodecs = false;
            audio.reset();
        }
    }
    // A null sound encoder doubles as the mark of a take that is not prepared yet. If preparation
    // fails, the tick ends before the frame clock moves, so no frame number is used up.
    if (!audio && !prepareCodecs())
        return;

    const CodedPicture& picture = nextPicture();
    std::int64_t displayTime = frameIndex * rate->duration;
    std::vector<com::Ref<NalPacket>> nals;
    // Writes the unit's size as 4 bytes, highest first, and then the unit: a size of 300 gives 00
    // 00 01 2C. All units of a frame get the same display time, while the index comes from one
    // counter shared with the sound packets.
    auto addNal = [&](const std::vector<std::uint8_t>& unit) {
        auto p = com::Ref<NalPacket>::adopt(new NalPacket());
        auto n = static_cast<std::uint32_t>(unit.size());
        p->prefixed.resize(unit.size() + 4);
        p->prefixed[0] = static_cast<std::uint8_t>(n >> 24);
        p->prefixed[1] = static_cast<std::uint8_t>(n >> 16);
        p->prefixed[2] = static_cast<std::uint8_t>(n >> 8);
        p->prefixed[3] = static_cast<std::uint8_t>(n);
        std::copy(unit.begin(), unit.end(), p->prefixed.begin() + 4);
        p->time = displayTime;
        p->scale = rate->scale;
        p->index = packetIndex++;
        nals.push_back(std::move(p));
    };
    const std::vector<std::uint8_t> aud = {0x09, 0xF0};
    std::string text = "frame " + std::to_string(frameIndex);
    // The third byte is the payload size in a single byte: 16 identifier bytes plus the text.
    // "frame 12" has 8 characters, so it is 24. A larger payload would need the longer size coding
    // from 255 up. The text is plain ASCII with no zero bytes, so it needs no emulation
    // prevention.
    std::vector<std::uint8_t> sei = {0x06, 0x05, static_cast<std::uint8_t>(16 + text.size())};
    const std::uint8_t uuid[16] = {0x5A, 0x1E, 0x71, 0xD3, 0x4C, 0x2B, 0x48, 0x9A,
                                   0xA1, 0x6F, 0x3D, 0x77, 0xC2, 0x19, 0xE8, 0x54};
    sei.insert(sei.end(), uuid, uuid + 16);
    sei.insert(sei.end(), text.begin(), text.end());
    // The closing stop bit and its padding, which a decoder needs to find the end of the SEI data.
    sei.push_back(0x80);
    // Each slice is sent with a delimiter and an SEI of its own, so an interlaced picture of two
    // slices gives two groups with the same time and the same frame text. The parameter sets go
    // only before the first slice, as they must reach a decoder ahead of the slice that uses them.
    for (std::size_t s = 0; s < picture.slices.size(); ++s) {
        addNal(aud);
        if (s == 0)
            for (auto& p : picture.params)
                addNal(p);
        addNal(sei);
        addNal(picture.slices[s]);
    }
    // The sound position at which this frame ends. At 25 frames per second the first frame ends at
    // 1920, so one block of 1024 fits; the second ends at 3840, which lets two more through, up to
    // 3072. The remainder waits for a later frame, so sound never runs ahead of the picture.
    std::int64_t frameEndSample = (frameIndex + 1) * 48000 * rate->duration / rate->scale;
    ++frameIndex;

    // Sound up to the end of this frame, in whole 1024-sample AAC frames.
    std::vector<com::Ref<AudioPacket>> packets;
    int channels = audio->ch_layout.nb_channels;
    while (audioSamples + 1024 <= frameEndSample) {
        AVFrame* af = av_frame_alloc();
        af->format = AV_SAMPLE_FMT_FLTP;
        af->nb_samples = 1024;
        af->sample_rate = 48000;
        av_channel_layout_copy(&af->ch_layout, &audio->ch_layout);
        av_frame_get_buffer(af, 0);
        for (int c = 0; c < channels; ++c) {
            auto* d = reinterpret_cast<float*>(af->data[c]);
            for (int i = 0; i < 1024; ++i)
                d[i] =
                    static_cast<float>(0.25 * std::sin(2 * M_PI * static_cast<double>((audioSamples + i) % 48) / 48.0));
        }
        af->pts = audioSamples;
        audioSamples += 1024;
        if (avcodec_send_frame(audio.get(), af) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            while (avcodec_receive_packet(audio.get(), pkt) >= 0) {
                auto p = com::Ref<AudioPacket>::adopt(new AudioPacket());
                p->bytes = adtsHeader(pkt->size, 3 /* 48 kHz */, channels);
                p->bytes.insert(p->bytes.end(), pkt->data, pkt->data + pkt->size);
                // Packets are timed by counting what comes out, not what went in: an AAC encoder
                // may hold back its first frames, so the packet received here need not belong to
                // the block just sent.
                p->sample = audioPacketSample;
                audioPacketSample += 1024;
                p->index = packetIndex++;
                packets.push_back(std::move(p));
            }
            av_packet_free(&pkt);
        }
        av_frame_free(&af);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.framesEncoded;
        stats.nalPackets += nals.size();
        stats.audioPackets += packets.size();
        // Checked again because coding ran without the mutex and a stop may have come in. The
        // frame still counts in the statistics.
        if (mode != qmxStreamingDeviceEncoding)
            return; // stopped meanwhile: nothing more reaches the caller
    }
    if (!cb)
        return;
    // Delivered without the mutex, since a callback that calls StopCapture or SetCallback would
    // otherwise lock it twice. For the same reason a stop at this point does not hold back the
    // packets left in this frame, and `cb` is still the callback read at the start. Pictures go
    // first, in index order, then sound.
    for (auto& n : nals)
        cb->H264NALPacketArrived(n.get());
    for (auto& p : packets)
        cb->H264AudioPacketArrived(p.get());
}

namespace {

// A program (its clock runs free) codes the loops of its kinds ahead, in
// the order asked; tests on a manual or virtual clock pay only for the
// pictures they take.
void codeAheadLater(const std::shared_ptr<EncoderCore>& core, ModeData kind)
{
    if (manualClock() || virtualClock())
        return;
    // The core owns the worker that queues this job, so a strong pointer in it would keep the core
    // alive through its own queue. If the core is gone when the job runs, nothing happens.
    std::weak_ptr<EncoderCore> weak = core;
    core->ahead.post([weak, kind] {
        if (auto c = weak.lock())
            c->codeAhead(kind);
    });
}

class EncoderInput final : public ComObject<IQMXStreamingDeviceInput, IQMXStreamingEncoderConfiguration> {
public:
    explicit EncoderInput(std::shared_ptr<EncoderCore> core) : m_core(std::move(core)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // With two interface bases the conversion to IUnknown would be ambiguous, and COM wants
        // the same IUnknown pointer at each request, so it is taken through
        // IQMXStreamingDeviceInput.
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingDeviceInput)
            return hand(static_cast<IQMXStreamingDeviceInput*>(this), ppv);
        if (riid == IID_IQMXStreamingEncoderConfiguration && m_core->config.hasConfiguration)
            return hand(static_cast<IQMXStreamingEncoderConfiguration*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT DoesSupportVideoInputMode(std::uint32_t mode, BOOL* result) override
    {
        if (!result)
            return E_POINTER;
        *result = findInputMode(mode) ? 1 : 0;
        return S_OK;
    }
    HRESULT GetVideoInputModeFrameRate(std::uint32_t mode, std::int64_t* duration, std::int64_t* scale) override
    {
        if (!duration || !scale)
            return E_POINTER;
        const InputModeDef* in = findInputMode(mode);
        if (!in)
            return E_INVALIDARG;
        const RateDef* r = findRate(in->nativeRate);
        *duration = r->duration;
        *scale = r->scale;
        return S_OK;
    }
    // Records the mode only; the current encoding mode stays as it was, and a caller that wants
    // one of the new input's presets sets it separately.
    HRESULT SetVideoInputMode(std::uint32_t mode) override
    {
        if (!findInputMode(mode))
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->inputMode = mode;
        return S_OK;
    }
    HRESULT GetCurrentDetectedVideoInputMode(std::uint32_t* mode) override
    {
        if (!mode)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (!m_core->plugged || m_core->inputMode == qmxStreamingVideoInputUnknown)
            return E_FAIL;
        *mode = m_core->inputMode;
        return S_OK;
    }
    HRESULT GetCurrentVideoEncodingMode(IQMXStreamingVideoEncodingMode** mode) override
    {
        if (!mode)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        *mode = new SimEncodingMode(m_core->current);
        return S_OK;
    }
    HRESULT GetVideoEncodingModePresetIterator(std::uint32_t inputMode,
                                               IQMXStreamingVideoEncodingModePresetIterator** it) override
    {
        if (!it)
            return E_POINTER;
        *it = nullptr;
        auto presets = presetsFor(inputMode);
        if (presets.empty())
            return E_INVALIDARG;
        *it = new PresetIterator(std::move(presets));
        return S_OK;
    }
    HRESULT DoesSupportVideoEncodingMode(std::uint32_t inputMode, IQMXStreamingVideoEncodingMode* mode, BOOL* result,
                                         IQMXStreamingVideoEncodingMode** changed) override
    {
        if (!result)
            return E_POINTER;
        if (changed)
            *changed = nullptr;
        auto* ours = dynamic_cast<SimEncodingMode*>(mode);
        *result = (findInputMode(inputMode) && (!mode || ours)) ? 1 : 0;
        return S_OK;
    }
    HRESULT SetVideoEncodingMode(IQMXStreamingVideoEncodingMode* mode) override
    {
        // The cast gives null both for a null pointer and for a foreign implementation, and either
        // is refused. The encoder copies the data, so changing a mutable mode afterwards has no
        // effect until it is set again.
        auto* ours = dynamic_cast<SimEncodingMode*>(mode);
        if (!ours)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (!m_core->plugged)
            return E_FAIL;
        if (m_core->mode != qmxStreamingDeviceIdle)
            return E_ACCESSDENIED;
        m_core->current = ours->data;
        m_core->stats.presetId = ours->data.presetId;
        m_core->stats.videoKbps = ours->data.ints[qmxStreamingEncodingPropertyVideoBitRateKbps];
        m_core->resetCodecs = true;
        codeAheadLater(m_core, m_core->current);
        return S_OK;
    }
    // The tests run in a fixed order: unplugged, then a start that was told to fail, then busy.
    // After failEncoderStarts(id, 2) the next two calls on a plugged encoder return E_FAIL and the
    // third goes ahead; a call made while encoding uses up one of them too.
    HRESULT StartCapture() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        EncoderCore& c = *m_core;
        if (!c.plugged)
            return E_FAIL;
        if (c.startFailures > 0) {
            --c.startFailures;
            return E_FAIL;
        }
        if (c.mode != qmxStreamingDeviceIdle)
            return E_ACCESSDENIED;
        // Each take begins at the loop's first picture, a key unit, with a fresh sound encoder,
        // even if the settings are the same as before.
        c.resetCodecs = true;
        c.setMode(qmxStreamingDeviceEncoding);
        c.startTicking();
        return S_OK;
    }
    HRESULT StopCapture() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        EncoderCore& c = *m_core;
        if (!c.plugged)
            return E_FAIL;
        // Counted before the mode is looked at, so a stop of an idle encoder, which succeeds and
        // does nothing, is counted as well.
        ++c.stats.stopRequests;
        if (c.mode != qmxStreamingDeviceEncoding)
            return c.mode == qmxStreamingDeviceIdle ? S_OK : E_ACCESSDENIED;
        // The reports come from the notifier thread, so a caller that waits
        // for 'idle' (even on this encoder's own thread) gets it.
        c.worker.setRunning(false);
        // Ticks already due are discarded along with the timer, so none is made up later. A tick
        // under way sees the changed mode at its second check.
        c.worker.dropBacklog();
        c.setMode(qmxStreamingDeviceStopping);
        // With confirmation off the encoder remains in the stopping state, where starting and
        // stopping again are both refused with E_ACCESSDENIED, until setStopConfirmation() turns
        // it back on.
        if (c.confirmStops)
            c.setMode(qmxStreamingDeviceIdle);
        return S_OK;
    }
    HRESULT SetCallback(IQMXStreamingH264InputCallback* callback) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->callback = com::Ref<IQMXStreamingH264InputCallback>(callback);
        return S_OK;
    }

    HRESULT SetFlag(std::uint32_t id, BOOL value) override
    {
        if (id != qmxStreamingEncoderConfigFrameProcessing)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->frameProcessing = value ? 1 : 0;
        m_core->stats.frameProcessing = m_core->frameProcessing;
        return S_OK;
    }
    HRESULT GetFlag(std::uint32_t id, BOOL* value) override
    {
        if (!value)
            return E_POINTER;
        if (id != qmxStreamingEncoderConfigFrameProcessing)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        *value = m_core->frameProcessing;
        return S_OK;
    }
    HRESULT SetInt(std::uint32_t, std::int64_t) override { return E_INVALIDARG; }
    HRESULT GetInt(std::uint32_t, std::int64_t*) override { return E_INVALIDARG; }

private:
    std::shared_ptr<EncoderCore> m_core;
};

// The device object that callers discover. The streaming input is a separate object with an
// identity of its own: it can be reached from here if the configuration has one, but its
// QueryInterface does not lead back to IPortavio.
class EncoderDevice final : public ComObject<IPortavio> {
public:
    explicit EncoderDevice(std::shared_ptr<EncoderCore> core) : m_core(std::move(core))
    {
        if (m_core->config.hasStreamingInput)
            m_input = com::Ref<EncoderInput>::adopt(new EncoderInput(m_core));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavio)
            return hand(static_cast<IPortavio*>(this), ppv);
        if (riid == IID_IQMXStreamingDeviceInput && m_input)
            return hand(static_cast<IQMXStreamingDeviceInput*>(m_input.get()), ppv);
        return E_NOINTERFACE;
    }
    HRESULT GetModelName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = bstr(m_core->config.name);
        return S_OK;
    }
    HRESULT GetDisplayName(BSTR* name) override { return GetModelName(name); }

private:
    std::shared_ptr<EncoderCore> m_core;
    com::Ref<EncoderInput> m_input;
};

} // namespace

com::Ref<IPortavio> createEncoderDevice(DeviceId id, const EncoderConfig& config, std::shared_ptr<EncoderCore>& core)
{
    core = std::make_shared<EncoderCore>(id, config);
    std::weak_ptr<EncoderCore> weak = core;
    // Holds the core weakly, because the core owns the worker and a strong pointer in its tick
    // would keep both alive for good. The lock() also keeps the core in place for the length of
    // one tick.
    core->worker.setTick([weak] {
        if (auto c = weak.lock())
            c->tick();
    });
    // Queued before the presets so that the loop needed by an immediate start is coded first. The
    // same kind comes again in the list below and is then found ready.
    codeAheadLater(core, core->current);
    for (const ModeData& preset : presetsFor(
             config.inputMode == qmxStreamingVideoInputUnknown ? qmxStreamingVideoInput1080p50 : config.inputMode))
        codeAheadLater(core, preset);
    return com::Ref<IPortavio>::adopt(new EncoderDevice(core));
}

// Sets the mode directly and not through setMode(), so no mode report is sent from here. Clearing
// `plugged` also ends a loop being coded ahead at its next picture and makes a waiting tick return
// at once.
void encoderUnplugged(const std::shared_ptr<EncoderCore>& core)
{
    std::lock_guard<std::mutex> lock(core->mutex);
    core->plugged = false;
    core->mode = qmxStreamingDeviceUnknown;
    core->worker.setRunning(false);
    core->worker.dropBacklog();
}

void advanceEncoder(const std::shared_ptr<EncoderCore>& core, int n) { core->worker.addManualTicks(n); }

std::uint32_t encoderMode(const std::shared_ptr<EncoderCore>& core)
{
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->mode;
}

} // namespace portavio::sim::detail

namespace portavio::sim {
using namespace detail;

// Simulates a change of signal at the input. Unlike SetVideoInputMode it takes any value,
// including the unknown mode, which makes the detected mode unavailable. The callback is told from
// the worker thread, as for packets, and with no lock held, so it may query the encoder.
void setEncoderInputMode(DeviceId id, std::uint32_t inputMode)
{
    auto e = findEncoder(id);
    if (!e)
        return;
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->inputMode = inputMode;
    }
    std::weak_ptr<EncoderCore> weak = e;
    e->worker.post([weak] {
        auto core = weak.lock();
        if (!core)
            return;
        com::Ref<IQMXStreamingH264InputCallback> cb;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            cb = core->callback;
        }
        if (cb)
            cb->H264VideoInputModeChanged();
    });
}

void setStopConfirmation(DeviceId id, bool confirm)
{
    auto e = findEncoder(id);
    if (!e)
        return;
    std::lock_guard<std::mutex> lock(e->mutex);
    e->confirmStops = confirm;
    // A stop left waiting completes once confirmations are back.
    if (confirm && e->mode == qmxStreamingDeviceStopping)
        e->setMode(qmxStreamingDeviceIdle);
}

void failEncoderStarts(DeviceId id, int count)
{
    if (auto e = findEncoder(id)) {
        std::lock_guard<std::mutex> lock(e->mutex);
        e->startFailures = count;
    }
}

void stallEncoder(DeviceId id, std::chrono::nanoseconds duration)
{
    if (auto e = findEncoder(id))
        e->worker.stall(duration);
}

// Forces a mode without the checks of StartCapture or StopCapture. It does not set resetCodecs, so
// a take that was already prepared goes on from its position in the loop. Ticks and mode change
// under one lock, so tick() does not see one without the other.
void setEncoderMode(DeviceId id, std::uint32_t mode)
{
    auto e = findEncoder(id);
    if (!e)
        return;
    std::lock_guard<std::mutex> lock(e->mutex);
    if (mode != qmxStreamingDeviceEncoding)
        e->worker.setRunning(false);
    else
        e->startTicking();
    e->setMode(mode);
}

// Stops loops from being started, not one already being coded: codeAhead() waits at its beginning
// only. Takes are not held up, since the worker codes live when it finds no finished loop.
void holdCodingAhead(bool hold)
{
    AheadHold& h = aheadHold();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.held = hold;
    }
    h.released.notify_all();
}

// Empties the shared map only. An encoder that already holds a whole loop keeps playing it; others
// code theirs anew when they next need one.
void forgetCodedLoops()
{
    CodedLoops& c = codedLoops();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.loops.clear();
}

EncoderStats encoderStats(DeviceId id)
{
    auto e = findEncoder(id);
    if (!e)
        return {};
    std::lock_guard<std::mutex> lock(e->mutex);
    EncoderStats s = e->stats;
    // Taken from the current mode, because the copies in `stats` are written only by
    // SetVideoEncodingMode and would miss the preset chosen in the constructor.
    s.presetId = e->current.presetId;
    s.videoKbps = e->current.ints[qmxStreamingEncodingPropertyVideoBitRateKbps];
    return s;
}

} // namespace portavio::sim

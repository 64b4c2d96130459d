// The simulated capture card: device, attributes, display modes, input with
// its frame pacing, output, deck control and the switcher facets.
#include "pattern.h"
#include "simcore.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <vector>

namespace portavio::sim::detail {

namespace {

struct ModeDef {
    std::uint32_t id;
    const char* name;
    int width, height;
    std::int64_t duration, scale;
    std::uint32_t field;
    bool supports3D;
};

const ModeDef kModes[] = {
    {qmxModeNTSC, "NTSC", 720, 486, 1001, 30000, qmxLowerFieldFirst, false},
    {qmxModeNTSC2398, "NTSC 23.98", 720, 486, 1001, 24000, qmxLowerFieldFirst, false},
    {qmxModePAL, "PAL", 720, 576, 1000, 25000, qmxUpperFieldFirst, false},
    {qmxModeHD720p50, "720p50", 1280, 720, 1000, 50000, qmxProgressiveFrame, true},
    {qmxModeHD720p5994, "720p59.94", 1280, 720, 1001, 60000, qmxProgressiveFrame, true},
    {qmxModeHD720p60, "720p60", 1280, 720, 1000, 60000, qmxProgressiveFrame, false},
    {qmxModeHD1080i50, "1080i50", 1920, 1080, 1000, 25000, qmxUpperFieldFirst, false},
    {qmxModeHD1080i5994, "1080i59.94", 1920, 1080, 1001, 30000, qmxUpperFieldFirst, false},
    {qmxModeHD1080i6000, "1080i60", 1920, 1080, 1000, 30000, qmxUpperFieldFirst, false},
    {qmxModeHD1080psf2398, "1080PsF23.98", 1920, 1080, 1001, 24000, qmxProgressiveSegmentedFrame, false},
    {qmxModeHD1080psf24, "1080PsF24", 1920, 1080, 1000, 24000, qmxProgressiveSegmentedFrame, false},
    {qmxModeHD1080p2398, "1080p23.98", 1920, 1080, 1001, 24000, qmxProgressiveFrame, true},
    {qmxModeHD1080p24, "1080p24", 1920, 1080, 1000, 24000, qmxProgressiveFrame, true},
    {qmxModeHD1080p25, "1080p25", 1920, 1080, 1000, 25000, qmxProgressiveFrame, true},
    {qmxModeHD1080p2997, "1080p29.97", 1920, 1080, 1001, 30000, qmxProgressiveFrame, true},
    {qmxModeHD1080p30, "1080p30", 1920, 1080, 1000, 30000, qmxProgressiveFrame, false},
    {qmxModeHD1080p50, "1080p50", 1920, 1080, 1000, 50000, qmxProgressiveFrame, false},
    {qmxModeHD1080p5994, "1080p59.94", 1920, 1080, 1001, 60000, qmxProgressiveFrame, false},
    {qmxModeHD1080p6000, "1080p60", 1920, 1080, 1000, 60000, qmxProgressiveFrame, false},
    {qmxMode2k2398, "2K 23.98", 2048, 1556, 1001, 24000, qmxProgressiveSegmentedFrame, false},
    {qmxMode2k24, "2K 24", 2048, 1556, 1000, 24000, qmxProgressiveSegmentedFrame, false},
    {qmxMode2k25, "2K 25", 2048, 1556, 1000, 25000, qmxProgressiveSegmentedFrame, false},
    {qmxMode2kDCI2398, "2K DCI 23.98", 2048, 1080, 1001, 24000, qmxProgressiveSegmentedFrame, false},
    {qmxMode2kDCI24, "2K DCI 24", 2048, 1080, 1000, 24000, qmxProgressiveSegmentedFrame, false},
    {qmxMode4K2160p2398, "2160p23.98", 3840, 2160, 1001, 24000, qmxProgressiveFrame, false},
    {qmxMode4K2160p24, "2160p24", 3840, 2160, 1000, 24000, qmxProgressiveFrame, false},
    {qmxMode4K2160p25, "2160p25", 3840, 2160, 1000, 25000, qmxProgressiveFrame, false},
    {qmxMode4K2160p2997, "2160p29.97", 3840, 2160, 1001, 30000, qmxProgressiveFrame, false},
    {qmxMode4K2160p30, "2160p30", 3840, 2160, 1000, 30000, qmxProgressiveFrame, false},
    {qmxMode4K2160p50, "2160p50", 3840, 2160, 1000, 50000, qmxProgressiveFrame, false},
    {qmxMode4K2160p5994, "2160p59.94", 3840, 2160, 1001, 60000, qmxProgressiveFrame, false},
    {qmxMode4K2160p60, "2160p60", 3840, 2160, 1000, 60000, qmxProgressiveFrame, false},
};

const ModeDef* findMode(std::uint32_t id)
{
    for (const auto& m : kModes)
        if (m.id == id)
            return &m;
    return nullptr;
}

// 4K takes the 8-bit formats and 10-bit YUV; everything smaller every format.
bool supports(const ModeDef& m, std::uint32_t pf, std::uint32_t flags)
{
    if (!knownPixelFormat(pf))
        return false;
    if ((flags & qmxSupportedVideoModeDualStream3D) && !m.supports3D)
        return false;
    if (m.width >= 3840)
        return pf == qmxFormat8BitYUV || pf == qmxFormat10BitYUV || pf == qmxFormat8BitARGB || pf == qmxFormat8BitBGRA;
    return true;
}

bool isRgb(std::uint32_t pf) { return pf != qmxFormat8BitYUV && pf != qmxFormat10BitYUV; }

std::int64_t rescale(std::int64_t value, std::int64_t from, std::int64_t to)
{
    if (from <= 0)
        return 0;
    return static_cast<std::int64_t>((static_cast<__int128>(value) * to) / from);
}

// ---- display modes

class SimDisplayMode final : public ComObject<IPortavioDisplayMode> {
public:
    explicit SimDisplayMode(const ModeDef* m) : m_mode(m) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioDisplayMode)
            return hand(static_cast<IPortavioDisplayMode*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT GetName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = bstr(m_mode->name);
        return S_OK;
    }
    std::uint32_t GetDisplayMode() override { return m_mode->id; }
    std::int32_t GetWidth() override { return m_mode->width; }
    std::int32_t GetHeight() override { return m_mode->height; }
    HRESULT GetFrameRate(std::int64_t* duration, std::int64_t* scale) override
    {
        if (!duration || !scale)
            return E_POINTER;
        *duration = m_mode->duration;
        *scale = m_mode->scale;
        return S_OK;
    }
    std::uint32_t GetFieldDominance() override { return m_mode->field; }
    std::uint32_t GetFlags() override
    {
        std::uint32_t f = m_mode->width <= 720 ? qmxDisplayModeColorspaceRec601 : qmxDisplayModeColorspaceRec709;
        if (m_mode->supports3D)
            f |= qmxDisplayModeSupports3D;
        return f;
    }

private:
    const ModeDef* m_mode;
};

class SimModeIterator final : public ComObject<IPortavioDisplayModeIterator> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioDisplayModeIterator)
            return hand(static_cast<IPortavioDisplayModeIterator*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT Next(IPortavioDisplayMode** mode) override
    {
        if (!mode)
            return E_POINTER;
        *mode = nullptr;
        std::size_t i = m_next.fetch_add(1);
        if (i >= sizeof kModes / sizeof kModes[0])
            return S_FALSE;
        *mode = new SimDisplayMode(&kModes[i]);
        return S_OK;
    }

private:
    std::atomic<std::size_t> m_next{0};
};

HRESULT supportQuery(std::uint32_t displayMode, std::uint32_t pf, std::uint32_t flags, std::uint32_t* support,
                     IPortavioDisplayMode** result)
{
    if (!support)
        return E_POINTER;
    if (result)
        *result = nullptr;
    const ModeDef* m = findMode(displayMode);
    *support = (m && supports(*m, pf, flags)) ? qmxDisplayModeSupported : qmxDisplayModeNotSupported;
    if (m && result && *support)
        *result = new SimDisplayMode(m);
    return S_OK;
}

// ---- frames

class SimTimecode final : public ComObject<IPortavioTimecode> {
public:
    SimTimecode(std::uint32_t bcd, std::uint32_t flags) : m_bcd(bcd), m_flags(flags) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioTimecode)
            return hand(static_cast<IPortavioTimecode*>(this), ppv);
        return E_NOINTERFACE;
    }
    std::uint32_t GetBCD() override { return m_bcd; }
    HRESULT GetComponents(std::uint8_t* h, std::uint8_t* m, std::uint8_t* s, std::uint8_t* f) override
    {
        auto field = [this](int shift) {
            return static_cast<std::uint8_t>(((m_bcd >> (shift + 4)) & 0xF) * 10 + ((m_bcd >> shift) & 0xF));
        };
        if (h)
            *h = field(24);
        if (m)
            *m = field(16);
        if (s)
            *s = field(8);
        if (f)
            *f = field(0);
        return S_OK;
    }
    HRESULT GetString(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02x:%02x:%02x%c%02x", (m_bcd >> 24) & 0xFF, (m_bcd >> 16) & 0xFF,
                      (m_bcd >> 8) & 0xFF, (m_flags & qmxTimecodeIsDropFrame) ? ';' : ':', m_bcd & 0xFF);
        *text = bstr(buf);
        return S_OK;
    }
    std::uint32_t GetFlags() override { return m_flags; }
    HRESULT GetTimecodeUserBits(std::uint32_t* bits) override
    {
        if (!bits)
            return E_POINTER;
        *bits = 0;
        return S_OK;
    }

private:
    std::uint32_t m_bcd, m_flags;
};

// Frame memory is page-aligned, as a card's DMA buffers are (and as writers
// that go around the system cache need).
template <class T> struct PageAligned {
    using value_type = T;
    PageAligned() = default;
    template <class U> PageAligned(const PageAligned<U>&) {}
    T* allocate(std::size_t n)
    {
        void* p = nullptr;
        if (posix_memalign(&p, 4096, n * sizeof(T)) != 0)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    // Left uninitialised: every frame is drawn in full before it is delivered.
    template <class U> void construct(U*) {}
    template <class U> bool operator==(const PageAligned<U>&) const { return true; }
    template <class U> bool operator!=(const PageAligned<U>&) const { return false; }
};
using FrameBytes = std::vector<std::uint8_t, PageAligned<std::uint8_t>>;

// Frame memory: a buffer goes back to the pool only at the frame's last
// Release, so memory a holder still references is never drawn into again.
class FramePool {
public:
    FramePool(int limit, int kept) : m_limit(limit), m_kept(kept) {}
    std::shared_ptr<FrameBytes> acquire(std::size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (size != m_size) {
            // Free buffers of the old size go now; those still held, with
            // their frames.
            m_allocated -= static_cast<int>(m_free.size());
            m_free.clear();
            m_size = size;
        }
        std::unique_ptr<FrameBytes> buf;
        if (!m_free.empty()) {
            buf = std::move(m_free.back());
            m_free.pop_back();
        } else if (m_alive < m_limit) {
            buf = std::make_unique<FrameBytes>(size);
            ++m_allocated;
        } else {
            return nullptr;
        }
        ++m_alive;
        m_mostAlive = std::max(m_mostAlive, m_alive);
        std::weak_ptr<FramePool> self = m_self;
        auto* raw = buf.release();
        return std::shared_ptr<FrameBytes>(raw, [self](FrameBytes* b) {
            if (auto pool = self.lock())
                pool->giveBack(b);
            else
                delete b;
        });
    }
    int alive()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_alive;
    }
    int mostAlive()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostAlive;
    }
    int allocated()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_allocated;
    }
    std::weak_ptr<FramePool> m_self;

private:
    void giveBack(FrameBytes* b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_alive;
        // A few kept for reuse, as a card keeps its frame buffers; what a
        // holder that fell behind made it take beyond them goes back.
        if (b->size() == m_size && m_free.size() < std::size_t(m_kept))
            m_free.emplace_back(b);
        else {
            delete b;
            --m_allocated;
        }
    }
    std::mutex m_mutex;
    std::size_t m_size = 0;
    int m_limit;
    int m_kept;
    int m_alive = 0;
    int m_mostAlive = 0;
    int m_allocated = 0;
    std::vector<std::unique_ptr<FrameBytes>> m_free;
};

struct TimecodeValue {
    std::uint32_t format, bcd, flags;
};

class SimVideoFrame final : public ComObject<IPortavioVideoInputFrame, IPortavioVideoFrame3DExtensions> {
public:
    std::shared_ptr<FrameBytes> buffer;
    int width = 0, height = 0, rowBytes = 0;
    std::uint32_t pixelFormat = 0, flags = 0;
    std::vector<TimecodeValue> timecodes;
    std::int64_t frameTime = 0, frameDuration = 0, timeScale = 1; // in the mode's scale
    bool stereo = false, rightEye = false;
    com::Ref<SimVideoFrame> right;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioVideoFrame || riid == IID_IPortavioVideoInputFrame)
            return hand(static_cast<IPortavioVideoInputFrame*>(this), ppv);
        if (riid == IID_IPortavioVideoFrame3DExtensions && stereo)
            return hand(static_cast<IPortavioVideoFrame3DExtensions*>(this), ppv);
        return E_NOINTERFACE;
    }
    std::int32_t GetWidth() override { return width; }
    std::int32_t GetHeight() override { return height; }
    std::int32_t GetRowBytes() override { return rowBytes; }
    std::uint32_t GetPixelFormat() override { return pixelFormat; }
    std::uint32_t GetFlags() override { return flags; }
    HRESULT GetBytes(void** bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = buffer ? buffer->data() : nullptr;
        return buffer ? S_OK : E_FAIL;
    }
    HRESULT GetTimecode(std::uint32_t format, IPortavioTimecode** timecode) override
    {
        if (!timecode)
            return E_POINTER;
        *timecode = nullptr;
        for (const auto& t : timecodes) {
            if (t.format == format || (format == qmxTimecodeRP188Any && t.format == qmxTimecodeRP188Any)) {
                *timecode = new SimTimecode(t.bcd, t.flags);
                return S_OK;
            }
        }
        return E_FAIL;
    }
    HRESULT GetAncillaryData(IPortavioVideoFrameAncillary** ancillary) override
    {
        if (ancillary)
            *ancillary = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetStreamTime(std::int64_t* time, std::int64_t* duration, std::int64_t scale) override
    {
        if (!time || !duration)
            return E_POINTER;
        if (scale <= 0)
            return E_INVALIDARG;
        *time = rescale(frameTime, timeScale, scale);
        *duration = rescale(frameDuration, timeScale, scale);
        return S_OK;
    }
    HRESULT GetHardwareReferenceTimestamp(std::int64_t scale, std::int64_t* time, std::int64_t* duration) override
    {
        return GetStreamTime(time, duration, scale);
    }
    std::uint32_t Get3DPackingFormat() override
    {
        return rightEye ? qmxVideo3DPackingRightOnly : qmxVideo3DPackingLeftOnly;
    }
    HRESULT GetFrameForRightEye(IPortavioVideoFrame** frame) override
    {
        if (!frame)
            return E_POINTER;
        if (!right)
            return S_FALSE;
        right->AddRef();
        *frame = static_cast<IPortavioVideoInputFrame*>(right.get());
        return S_OK;
    }
};

class SimAudioPacket final : public ComObject<IPortavioAudioInputPacket> {
public:
    std::vector<std::uint8_t> bytes;
    std::int32_t count = 0;
    std::int64_t firstSample = 0; // at 48 kHz

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioAudioInputPacket)
            return hand(static_cast<IPortavioAudioInputPacket*>(this), ppv);
        return E_NOINTERFACE;
    }
    std::int32_t GetSampleFrameCount() override { return count; }
    HRESULT GetBytes(void** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = bytes.data();
        return S_OK;
    }
    HRESULT GetPacketTime(std::int64_t* time, std::int64_t scale) override
    {
        if (!time)
            return E_POINTER;
        if (scale <= 0)
            return E_INVALIDARG;
        *time = rescale(firstSample, 48000, scale);
        return S_OK;
    }
};

} // namespace

// ---- the card's shared state

class CardCore {
public:
    explicit CardCore(DeviceId id, const CardConfig& c)
        : id(id), config(c), worker("portavio-card"), pool(std::make_shared<FramePool>(c.framePoolLimit, c.framePoolKept))
    {
        pool->m_self = pool;
        switcherMemory = c.switcher.memory;
        if (switcherMemory.size() < 51)
            switcherMemory.resize(51, 0);
        deckMode = qmxDeckControlNotOpened;
    }

    const DeviceId id;
    const CardConfig config;
    Worker worker;
    std::shared_ptr<FramePool> pool;

    std::mutex mutex;
    bool plugged = true;
    std::int64_t busyState = config.busyState;
    bool signalPresent = true;
    bool deviceAvailable = true;
    std::uint32_t signalMode = 0;
    std::uint32_t detectedFlags = qmxDetectedVideoInputYCbCr422;
    bool audioAhead = false;
    bool audioPresent = true; // false: frames come without their audio packets
    int framesToSkip = 0;
    int videoFailures = 0, audioFailures = 0;
    HRESULT videoFailure = E_FAIL, audioFailure = E_FAIL;

    const ModeDef* mode = nullptr; // enabled video mode
    std::uint32_t pixelFormat = 0, enableFlags = 0;
    bool audioEnabled = false;
    std::uint32_t sampleType = 0, channels = 0;
    bool streaming = false, paused = false;
    std::int64_t frameIndex = 0;
    std::int64_t vicn = qmxVideoConnectionSDI;
    com::Ref<IPortavioInputCallback> callback;
    com::Ref<IPortavioScreenPreviewCallback> preview;
    CardStats stats;

    std::uint32_t deckMode;
    com::Ref<IPortavioDeckControlStatusCallback> deckCallback;

    std::vector<std::uint8_t> switcherMemory;
    std::vector<FirmwareSection> sections;
    std::uint32_t updatePercent = 100;
    bool updateDone = true;

    void startTicking()
    {
        if (!mode)
            return;
        worker.setPeriod(std::chrono::nanoseconds(mode->duration * 1000000000LL / mode->scale));
        worker.setRunning(true);
    }

    void tick();
    void reportSignalChange();
};

void CardCore::tick()
{
    com::Ref<IPortavioInputCallback> cb;
    com::Ref<IPortavioScreenPreviewCallback> pv;
    com::Ref<SimVideoFrame> frame;
    com::Ref<SimAudioPacket> audio;
    const ModeDef* m;
    std::uint32_t pf;
    std::int64_t n;
    bool noSignal, stereo;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!plugged || !streaming || paused || (!mode && !audioEnabled))
            return;
        m = mode;
        pf = pixelFormat;
        n = frameIndex++;
        if (framesToSkip > 0) {
            // A frame lost on the way in: its period passes without a callback.
            --framesToSkip;
            ++stats.framesDropped;
            return;
        }
        cb = callback;
        pv = preview;
        noSignal = !signalPresent || (signalMode != 0 && m && signalMode != m->id);
        stereo = (enableFlags & qmxVideoInputDualStream3D) != 0;
        const ModeDef* timing = m ? m : findMode(qmxModeHD1080p25);
        if (audioEnabled && audioPresent) {
            std::int64_t a = n * 48000 * timing->duration / timing->scale;
            std::int64_t b = (n + 1) * 48000 * timing->duration / timing->scale;
            audio = com::Ref<SimAudioPacket>::adopt(new SimAudioPacket());
            audio->count = static_cast<std::int32_t>(b - a);
            audio->firstSample = a;
            audio->bytes.resize(static_cast<std::size_t>(audio->count) * channels * (sampleType / 8));
            if (!noSignal)
                drawTone(sampleType, static_cast<int>(channels), a, audio->count, audio->bytes.data());
            ++stats.audioPackets;
        }
        if (m) {
            int rb = rowBytesFor(pf, m->width);
            auto makeFrame = [&](bool right) -> com::Ref<SimVideoFrame> {
                auto buf = pool->acquire(static_cast<std::size_t>(rb) * static_cast<std::size_t>(m->height));
                if (!buf)
                    return nullptr;
                auto f = com::Ref<SimVideoFrame>::adopt(new SimVideoFrame());
                f->buffer = std::move(buf);
                f->width = m->width;
                f->height = m->height;
                f->rowBytes = rb;
                f->pixelFormat = pf;
                f->frameTime = n * m->duration;
                f->frameDuration = m->duration;
                f->timeScale = m->scale;
                f->stereo = stereo;
                f->rightEye = right;
                return f;
            };
            frame = makeFrame(false);
            if (frame && stereo) {
                frame->right = makeFrame(true);
                if (!frame->right)
                    frame = nullptr;
            }
            if (!frame) {
                ++stats.framesDropped;
            } else {
                if (noSignal)
                    frame->flags |= qmxFrameHasNoInputSource;
                if (!deviceAvailable)
                    frame->flags |= qmxFrameDeviceUnavailable;
                if (!noSignal) {
                    std::uint32_t tcFlags = 0;
                    std::uint32_t bcd = timecodeFor(config.startTimecodeBCD, n, m->duration, m->scale, &tcFlags);
                    for (std::uint32_t format : config.timecodeFormats)
                        frame->timecodes.push_back({format, bcd, tcFlags});
                }
                ++stats.framesDelivered;
                if (pv)
                    ++stats.previewCalls;
            }
        }
    }
    // Drawing happens outside the lock: the buffers belong to this tick alone.
    if (frame) {
        auto draw = [&](SimVideoFrame& f) {
            auto* bytes = f.buffer->data();
            if (f.flags & qmxFrameHasNoInputSource)
                drawBlack(f.pixelFormat, f.width, f.height, f.rowBytes, bytes);
            else
                drawBars(f.pixelFormat, f.width, f.height, f.rowBytes, bytes, static_cast<std::uint64_t>(n),
                         f.timecodes.empty() ? 0 : f.timecodes.front().bcd, f.width > 720);
        };
        draw(*frame.get());
        if (frame->right)
            draw(*frame->right.get());
    }
    if (cb) {
        if (audio && frame && audioAhead) {
            cb->VideoInputFrameArrived(nullptr, audio.get());
            cb->VideoInputFrameArrived(frame.get(), nullptr);
        } else if (frame || audio) {
            cb->VideoInputFrameArrived(frame.get(), audio.get());
        }
    }
    if (pv && frame)
        pv->DrawFrame(static_cast<IPortavioVideoInputFrame*>(frame.get()));
}

void CardCore::reportSignalChange()
{
    com::Ref<IPortavioInputCallback> cb;
    const ModeDef* newMode = nullptr;
    std::uint32_t events = 0, flags = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!plugged || !mode || !(enableFlags & qmxVideoInputEnableFormatDetection) || signalMode == 0)
            return;
        newMode = findMode(signalMode);
        if (!newMode || newMode == mode)
            return;
        events = qmxVideoInputDisplayModeChanged;
        if (newMode->field != mode->field)
            events |= qmxVideoInputFieldDominanceChanged;
        flags = detectedFlags;
        if (isRgb(pixelFormat) != ((flags & qmxDetectedVideoInputRGB444) != 0))
            events |= qmxVideoInputColorspaceChanged;
        cb = callback;
        ++stats.formatChanges;
    }
    if (cb) {
        auto modeObject = com::Ref<IPortavioDisplayMode>::adopt(new SimDisplayMode(newMode));
        cb->VideoInputFormatChanged(events, modeObject.get(), flags);
    }
}

namespace {

// ---- input

class CardInput final : public ComObject<IPortavioInput, IPortavioConfiguration> {
public:
    explicit CardInput(std::shared_ptr<CardCore> core) : m_core(std::move(core)) {}
    ~CardInput() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->streaming = false;
        m_core->worker.setRunning(false);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioInput)
            return hand(static_cast<IPortavioInput*>(this), ppv);
        if (riid == IID_IPortavioConfiguration)
            return hand(static_cast<IPortavioConfiguration*>(this), ppv);
        return E_NOINTERFACE;
    }

    HRESULT DoesSupportVideoMode(std::uint32_t displayMode, std::uint32_t pf, std::uint32_t flags,
                                 std::uint32_t* support, IPortavioDisplayMode** result) override
    {
        return supportQuery(displayMode, pf, flags, support, result);
    }
    HRESULT GetDisplayModeIterator(IPortavioDisplayModeIterator** iterator) override
    {
        if (!iterator)
            return E_POINTER;
        *iterator = new SimModeIterator();
        return S_OK;
    }
    HRESULT SetScreenPreviewCallback(IPortavioScreenPreviewCallback* callback) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->preview = com::Ref<IPortavioScreenPreviewCallback>(callback);
        return S_OK;
    }
    HRESULT EnableVideoInput(std::uint32_t displayMode, std::uint32_t pf, std::uint32_t flags) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        CardCore& c = *m_core;
        if (!c.plugged)
            return E_FAIL;
        const ModeDef* m = findMode(displayMode);
        std::uint32_t supportFlags =
            (flags & qmxVideoInputDualStream3D) ? qmxSupportedVideoModeDualStream3D : qmxSupportedVideoModeDefault;
        if (!m || !supports(*m, pf, supportFlags))
            return E_INVALIDARG;
        if (c.busyState & qmxDeviceCaptureBusy)
            return E_ACCESSDENIED;
        if (c.videoFailures > 0) {
            --c.videoFailures;
            return c.videoFailure;
        }
        c.mode = m;
        c.pixelFormat = pf;
        c.enableFlags = flags;
        c.stats.displayMode = m->id;
        c.stats.pixelFormat = pf;
        if (c.streaming)
            c.startTicking();
        return S_OK;
    }
    HRESULT DisableVideoInput() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->mode = nullptr;
        m_core->stats.displayMode = 0;
        m_core->stats.pixelFormat = 0;
        if (!m_core->audioEnabled) {
            m_core->streaming = false;
            m_core->stats.streaming = false;
            m_core->worker.setRunning(false);
        }
        return S_OK;
    }
    HRESULT GetAvailableVideoFrameCount(std::uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = m_core->worker.backlog();
        return S_OK;
    }
    HRESULT SetVideoInputFrameMemoryAllocator(IPortavioMemoryAllocator*) override { return E_NOTIMPL; }
    HRESULT EnableAudioInput(std::uint32_t rate, std::uint32_t type, std::uint32_t channels) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        CardCore& c = *m_core;
        if (!c.plugged)
            return E_FAIL;
        if (rate != qmxAudioSampleRate48kHz || (type != qmxAudioSampleType16bitInteger && type != qmxAudioSampleType32bitInteger) ||
            (channels != 2 && channels != 8 && channels != 16))
            return E_INVALIDARG;
        if (c.audioFailures > 0) {
            --c.audioFailures;
            return c.audioFailure;
        }
        c.audioEnabled = true;
        c.sampleType = type;
        c.channels = channels;
        c.stats.audioSampleType = type;
        c.stats.audioChannels = channels;
        return S_OK;
    }
    HRESULT DisableAudioInput() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->audioEnabled = false;
        m_core->stats.audioSampleType = 0;
        m_core->stats.audioChannels = 0;
        if (!m_core->mode) {
            m_core->streaming = false;
            m_core->stats.streaming = false;
            m_core->worker.setRunning(false);
        }
        return S_OK;
    }
    HRESULT GetAvailableAudioSampleFrameCount(std::uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT StartStreams() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        CardCore& c = *m_core;
        if (!c.plugged)
            return E_FAIL;
        if (!c.mode && !c.audioEnabled)
            return E_ACCESSDENIED;
        if (c.streaming && !c.paused)
            return E_ACCESSDENIED;
        if (!c.paused)
            c.frameIndex = 0;
        c.streaming = true;
        c.paused = false;
        c.stats.streaming = true;
        c.startTicking();
        if (!c.mode)
            c.worker.setRunning(true);
        return S_OK;
    }
    HRESULT StopStreams() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        // Never waits for a callback in flight: it may be the caller.
        m_core->streaming = false;
        m_core->paused = false;
        m_core->stats.streaming = false;
        m_core->worker.setRunning(false);
        m_core->worker.dropBacklog();
        return S_OK;
    }
    HRESULT PauseStreams() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_core->streaming)
            m_core->paused = true;
        return S_OK;
    }
    HRESULT FlushStreams() override
    {
        std::uint32_t dropped = m_core->worker.dropBacklog();
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->frameIndex += dropped;
        m_core->stats.framesDropped += dropped;
        return S_OK;
    }
    HRESULT SetCallback(IPortavioInputCallback* callback) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->callback = com::Ref<IPortavioInputCallback>(callback);
        return S_OK;
    }

    // configuration
    HRESULT SetFlag(std::uint32_t, BOOL) override { return E_INVALIDARG; }
    HRESULT GetFlag(std::uint32_t, BOOL*) override { return E_INVALIDARG; }
    HRESULT SetInt(std::uint32_t id, std::int64_t value) override
    {
        if (id != qmxConfigVideoInputConnection)
            return E_INVALIDARG;
        if (value != qmxVideoConnectionSDI && value != qmxVideoConnectionOpticalSDI && value != qmxVideoConnectionHDMI)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->vicn = value;
        m_core->stats.videoConnection = value;
        return S_OK;
    }
    HRESULT GetInt(std::uint32_t id, std::int64_t* value) override
    {
        if (!value)
            return E_POINTER;
        if (id != qmxConfigVideoInputConnection)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        *value = m_core->vicn;
        return S_OK;
    }

private:
    std::shared_ptr<CardCore> m_core;
};

// ---- output (built for completeness; playout shows frames nowhere)

class OutputFrame final : public ComObject<IPortavioMutableVideoFrame> {
public:
    OutputFrame(int w, int h, int rb, std::uint32_t pf, std::uint32_t flags, com::Ref<IPortavioMemoryAllocator> alloc)
        : m_w(w), m_h(h), m_rb(rb), m_pf(pf), m_flags(flags), m_alloc(std::move(alloc))
    {
        std::size_t size = static_cast<std::size_t>(rb) * static_cast<std::size_t>(h);
        if (m_alloc) {
            void* p = nullptr;
            if (m_alloc->AllocateBuffer(static_cast<std::uint32_t>(size), &p) == S_OK)
                m_bytes = static_cast<std::uint8_t*>(p);
        } else {
            m_own.resize(size);
            m_bytes = m_own.data();
        }
    }
    ~OutputFrame() override
    {
        if (m_alloc && m_bytes)
            m_alloc->ReleaseBuffer(m_bytes);
    }
    bool valid() const { return m_bytes != nullptr; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioVideoFrame || riid == IID_IPortavioMutableVideoFrame)
            return hand(static_cast<IPortavioMutableVideoFrame*>(this), ppv);
        return E_NOINTERFACE;
    }
    std::int32_t GetWidth() override { return m_w; }
    std::int32_t GetHeight() override { return m_h; }
    std::int32_t GetRowBytes() override { return m_rb; }
    std::uint32_t GetPixelFormat() override { return m_pf; }
    std::uint32_t GetFlags() override { return m_flags; }
    HRESULT GetBytes(void** bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_bytes;
        return S_OK;
    }
    HRESULT GetTimecode(std::uint32_t format, IPortavioTimecode** timecode) override
    {
        if (!timecode)
            return E_POINTER;
        *timecode = nullptr;
        if (!m_hasTimecode || format != m_tcFormat)
            return E_FAIL;
        *timecode = new SimTimecode(m_tcBcd, m_tcFlags);
        return S_OK;
    }
    HRESULT GetAncillaryData(IPortavioVideoFrameAncillary** a) override
    {
        if (a)
            *a = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetFlags(std::uint32_t flags) override
    {
        m_flags = flags;
        return S_OK;
    }
    HRESULT SetTimecodeFromBCD(std::uint32_t format, std::uint32_t bcd, std::uint32_t flags) override
    {
        m_hasTimecode = true;
        m_tcFormat = format;
        m_tcBcd = bcd;
        m_tcFlags = flags;
        return S_OK;
    }

private:
    int m_w, m_h, m_rb;
    std::uint32_t m_pf, m_flags;
    com::Ref<IPortavioMemoryAllocator> m_alloc;
    std::vector<std::uint8_t> m_own;
    std::uint8_t* m_bytes = nullptr;
    bool m_hasTimecode = false;
    std::uint32_t m_tcFormat = 0, m_tcBcd = 0, m_tcFlags = 0;
};

class CardOutput final : public ComObject<IPortavioOutput> {
public:
    explicit CardOutput(std::shared_ptr<CardCore> core) : m_core(std::move(core)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioOutput)
            return hand(static_cast<IPortavioOutput*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT DoesSupportVideoMode(std::uint32_t mode, std::uint32_t pf, std::uint32_t flags, std::uint32_t* support,
                                 IPortavioDisplayMode** result) override
    {
        return supportQuery(mode, pf, flags, support, result);
    }
    HRESULT GetDisplayModeIterator(IPortavioDisplayModeIterator** it) override
    {
        if (!it)
            return E_POINTER;
        *it = new SimModeIterator();
        return S_OK;
    }
    HRESULT SetScreenPreviewCallback(IPortavioScreenPreviewCallback* cb) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_preview = com::Ref<IPortavioScreenPreviewCallback>(cb);
        return S_OK;
    }
    HRESULT EnableVideoOutput(std::uint32_t mode, std::uint32_t) override
    {
        if (!findMode(mode))
            return E_INVALIDARG;
        std::lock_guard<std::mutex> core(m_core->mutex);
        if (!m_core->plugged)
            return E_FAIL;
        if (m_core->busyState & qmxDevicePlaybackBusy)
            return E_ACCESSDENIED;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = mode;
        return S_OK;
    }
    HRESULT DisableVideoOutput() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = 0;
        return S_OK;
    }
    HRESULT SetVideoOutputFrameMemoryAllocator(IPortavioMemoryAllocator* allocator) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_alloc = com::Ref<IPortavioMemoryAllocator>(allocator);
        return S_OK;
    }
    HRESULT CreateVideoFrame(std::int32_t w, std::int32_t h, std::int32_t rb, std::uint32_t pf, std::uint32_t flags,
                             IPortavioMutableVideoFrame** frame) override
    {
        if (!frame)
            return E_POINTER;
        *frame = nullptr;
        if (w <= 0 || h <= 0 || rb < rowBytesFor(pf, w) || !knownPixelFormat(pf))
            return E_INVALIDARG;
        com::Ref<IPortavioMemoryAllocator> alloc;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            alloc = m_alloc;
        }
        auto* f = new OutputFrame(w, h, rb, pf, flags, alloc);
        if (!f->valid()) {
            f->Release();
            return E_OUTOFMEMORY;
        }
        *frame = f;
        return S_OK;
    }
    HRESULT CreateAncillaryData(std::uint32_t, IPortavioVideoFrameAncillary** a) override
    {
        if (a)
            *a = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DisplayVideoFrameSync(IPortavioVideoFrame* frame) override
    {
        if (!frame)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mode ? S_OK : E_ACCESSDENIED;
    }
    HRESULT ScheduleVideoFrame(IPortavioVideoFrame*, std::int64_t, std::int64_t, std::int64_t) override
    {
        return E_NOTIMPL;
    }
    HRESULT SetScheduledFrameCompletionCallback(IPortavioVideoOutputCallback* cb) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_videoCallback = com::Ref<IPortavioVideoOutputCallback>(cb);
        return S_OK;
    }
    HRESULT GetBufferedVideoFrameCount(std::uint32_t* n) override
    {
        if (!n)
            return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT EnableAudioOutput(std::uint32_t rate, std::uint32_t type, std::uint32_t channels, std::uint32_t) override
    {
        if (rate != 48000 || (type != 16 && type != 32) || channels == 0 || channels > 16)
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT DisableAudioOutput() override { return S_OK; }
    HRESULT WriteAudioSamplesSync(void*, std::uint32_t count, std::uint32_t* written) override
    {
        if (written)
            *written = count;
        return S_OK;
    }
    HRESULT BeginAudioPreroll() override { return S_OK; }
    HRESULT EndAudioPreroll() override { return S_OK; }
    HRESULT ScheduleAudioSamples(void*, std::uint32_t count, std::int64_t, std::int64_t, std::uint32_t* written) override
    {
        if (written)
            *written = count;
        return S_OK;
    }
    HRESULT GetBufferedAudioSampleFrameCount(std::uint32_t* n) override
    {
        if (!n)
            return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT FlushBufferedAudioSamples() override { return S_OK; }
    HRESULT SetAudioCallback(IPortavioAudioOutputCallback* cb) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_audioCallback = com::Ref<IPortavioAudioOutputCallback>(cb);
        return S_OK;
    }
    HRESULT StartScheduledPlayback(std::int64_t, std::int64_t, double) override { return E_NOTIMPL; }
    HRESULT StopScheduledPlayback(std::int64_t, std::int64_t* actual, std::int64_t) override
    {
        if (actual)
            *actual = 0;
        return S_OK;
    }
    HRESULT IsScheduledPlaybackRunning(BOOL* active) override
    {
        if (!active)
            return E_POINTER;
        *active = 0;
        return S_OK;
    }
    HRESULT GetHardwareReferenceClock(std::int64_t scale, std::int64_t* time, std::int64_t* inFrame) override
    {
        if (!time || !inFrame)
            return E_POINTER;
        if (scale <= 0)
            return E_INVALIDARG;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        *time = rescale(ns, 1000000000LL, scale);
        *inFrame = 0;
        return S_OK;
    }

private:
    std::shared_ptr<CardCore> m_core;
    std::mutex m_mutex;
    std::uint32_t m_mode = 0;
    com::Ref<IPortavioScreenPreviewCallback> m_preview;
    com::Ref<IPortavioMemoryAllocator> m_alloc;
    com::Ref<IPortavioVideoOutputCallback> m_videoCallback;
    com::Ref<IPortavioAudioOutputCallback> m_audioCallback;
};

// ---- deck control: a deck that answers its state and passes on the
// events a scenario sends.

class CardDeck final : public ComObject<IPortavioDeckControl> {
public:
    explicit CardDeck(std::shared_ptr<CardCore> core) : m_core(std::move(core)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPortavioDeckControl)
            return hand(static_cast<IPortavioDeckControl*>(this), ppv);
        return E_NOINTERFACE;
    }
    static HRESULT ok(std::uint32_t* error)
    {
        if (error)
            *error = qmxDeckControlNoError;
        return S_OK;
    }
    HRESULT Open(std::int64_t, std::int64_t, BOOL, std::uint32_t* e) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->deckMode = qmxDeckControlVTRControlMode;
        return ok(e);
    }
    HRESULT Close(BOOL) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->deckMode = qmxDeckControlNotOpened;
        return S_OK;
    }
    HRESULT GetCurrentState(std::uint32_t* mode, std::uint32_t* vtr, std::uint32_t* flags) override
    {
        if (!mode || !vtr || !flags)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        *mode = m_core->deckMode;
        *vtr = m_core->deckMode == qmxDeckControlNotOpened ? qmxDeckControlNotInVTRControlMode
                                                            : qmxDeckControlVTRControlStopped;
        *flags = qmxDeckControlStatusDeckConnected | qmxDeckControlStatusRemoteMode;
        return S_OK;
    }
    HRESULT SetStandby(BOOL) override { return S_OK; }
    HRESULT SendCommand(std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t* outSize, std::uint32_t,
                        std::uint32_t* e) override
    {
        if (outSize)
            *outSize = 0;
        return ok(e);
    }
    HRESULT Play(std::uint32_t* e) override { return ok(e); }
    HRESULT Stop(std::uint32_t* e) override { return ok(e); }
    HRESULT TogglePlayStop(std::uint32_t* e) override { return ok(e); }
    HRESULT Eject(std::uint32_t* e) override { return ok(e); }
    HRESULT GoToTimecode(std::uint32_t, std::uint32_t* e) override { return ok(e); }
    HRESULT FastForward(BOOL, std::uint32_t* e) override { return ok(e); }
    HRESULT Rewind(BOOL, std::uint32_t* e) override { return ok(e); }
    HRESULT StepForward(std::uint32_t* e) override { return ok(e); }
    HRESULT StepBack(std::uint32_t* e) override { return ok(e); }
    HRESULT Jog(double, std::uint32_t* e) override { return ok(e); }
    HRESULT Shuttle(double, std::uint32_t* e) override { return ok(e); }
    HRESULT GetTimecodeString(BSTR* tc, std::uint32_t* e) override
    {
        if (!tc)
            return E_POINTER;
        *tc = bstr("00:00:00:00");
        return ok(e);
    }
    HRESULT GetTimecode(IPortavioTimecode** tc, std::uint32_t* e) override
    {
        if (!tc)
            return E_POINTER;
        *tc = new SimTimecode(0, 0);
        return ok(e);
    }
    HRESULT GetTimecodeBCD(std::uint32_t* bcd, std::uint32_t* e) override
    {
        if (!bcd)
            return E_POINTER;
        *bcd = 0;
        return ok(e);
    }
    HRESULT SetPreroll(std::uint32_t s) override
    {
        m_preroll = s;
        return S_OK;
    }
    HRESULT GetPreroll(std::uint32_t* s) override
    {
        if (!s)
            return E_POINTER;
        *s = m_preroll;
        return S_OK;
    }
    HRESULT SetCaptureOffset(std::int32_t v) override
    {
        m_captureOffset = v;
        return S_OK;
    }
    HRESULT GetCaptureOffset(std::int32_t* v) override
    {
        if (!v)
            return E_POINTER;
        *v = m_captureOffset;
        return S_OK;
    }
    HRESULT SetExportOffset(std::int32_t v) override
    {
        m_exportOffset = v;
        return S_OK;
    }
    HRESULT GetExportOffset(std::int32_t* v) override
    {
        if (!v)
            return E_POINTER;
        *v = m_exportOffset;
        return S_OK;
    }
    HRESULT GetManualExportOffset(std::int32_t* v) override
    {
        if (!v)
            return E_POINTER;
        *v = 0;
        return S_OK;
    }
    HRESULT StartExport(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t* e) override { return ok(e); }
    HRESULT StartCapture(BOOL, std::uint32_t, std::uint32_t, std::uint32_t* e) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->deckMode = qmxDeckControlCaptureMode;
        return ok(e);
    }
    HRESULT GetDeviceID(std::uint16_t* id, std::uint32_t* e) override
    {
        if (!id)
            return E_POINTER;
        *id = 0;
        return ok(e);
    }
    HRESULT Abort() override { return S_OK; }
    HRESULT CrashRecordStart(std::uint32_t* e) override { return ok(e); }
    HRESULT CrashRecordStop(std::uint32_t* e) override { return ok(e); }
    HRESULT SetCallback(IPortavioDeckControlStatusCallback* cb) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_core->deckCallback = com::Ref<IPortavioDeckControlStatusCallback>(cb);
        return S_OK;
    }

private:
    std::shared_ptr<CardCore> m_core;
    std::atomic<std::uint32_t> m_preroll{3};
    std::atomic<std::int32_t> m_captureOffset{0}, m_exportOffset{0};
};

// ---- the device object

class CardDevice final : public ComObject<IPortavio, IPortavioAttributes, IPortavioFirmwareUpdate,
                                          IPortavioSwitcherConfiguration, IPortavioSwitcher> {
public:
    explicit CardDevice(std::shared_ptr<CardCore> core) : m_core(std::move(core))
    {
        const CardConfig& c = m_core->config;
        if (c.hasInput)
            m_input = com::Ref<CardInput>::adopt(new CardInput(m_core));
        if (c.hasOutput)
            m_output = com::Ref<CardOutput>::adopt(new CardOutput(m_core));
        if (c.hasDeck)
            m_deck = com::Ref<CardDeck>::adopt(new CardDeck(m_core));
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        const CardConfig& c = m_core->config;
        bool switcher = c.switcher.productId != 0;
        if (riid == IID_IUnknown || riid == IID_IPortavio)
            return hand(static_cast<IPortavio*>(this), ppv);
        if (riid == IID_IPortavioAttributes && c.hasAttributes)
            return hand(static_cast<IPortavioAttributes*>(this), ppv);
        if (riid == IID_IPortavioInput && m_input)
            return hand(static_cast<IPortavioInput*>(m_input.get()), ppv);
        if (riid == IID_IPortavioOutput && m_output)
            return hand(static_cast<IPortavioOutput*>(m_output.get()), ppv);
        if (riid == IID_IPortavioDeckControl && m_deck)
            return hand(static_cast<IPortavioDeckControl*>(m_deck.get()), ppv);
        if (riid == IID_IPortavioFirmwareUpdate && switcher)
            return hand(static_cast<IPortavioFirmwareUpdate*>(this), ppv);
        if (riid == IID_IPortavioSwitcherConfiguration && switcher)
            return hand(static_cast<IPortavioSwitcherConfiguration*>(this), ppv);
        if (riid == IID_IPortavioSwitcher && switcher && c.switcher.hasSwitcherInterface)
            return hand(static_cast<IPortavioSwitcher*>(this), ppv);
        return E_NOINTERFACE;
    }

    HRESULT GetModelName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = bstr(m_core->config.modelName);
        return S_OK;
    }
    HRESULT GetDisplayName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        const CardConfig& c = m_core->config;
        *name = bstr(c.displayName.empty() ? c.modelName : c.displayName);
        return S_OK;
    }

    // attributes
    HRESULT GetFlag(std::uint32_t id, BOOL* value) override
    {
        if (!value)
            return E_POINTER;
        const CardConfig& c = m_core->config;
        switch (id) {
        case qmxAttributeSupportsInputFormatDetection:
            *value = c.formatDetection ? 1 : 0;
            return S_OK;
        case qmxAttributeSupportsFullDuplex:
            *value = c.fullDuplex ? 1 : 0;
            return S_OK;
        case qmxAttributeHasDeckControl:
            *value = c.hasDeck ? 1 : 0;
            return S_OK;
        default:
            return E_INVALIDARG;
        }
    }
    HRESULT GetInt(std::uint32_t id, std::int64_t* value) override
    {
        if (!value)
            return E_POINTER;
        const CardConfig& c = m_core->config;
        switch (id) {
        case qmxAttributePersistentID:
            *value = c.persistentId;
            return S_OK;
        case qmxAttributeTopologicalID:
            *value = c.topologicalId;
            return S_OK;
        case qmxAttributeDeviceBusyState: {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            *value = m_core->busyState;
            return S_OK;
        }
        case qmxAttributeMaximumAudioChannels:
            *value = 16;
            return S_OK;
        case qmxAttributeVideoInputConnections:
            *value = qmxVideoConnectionSDI | qmxVideoConnectionOpticalSDI;
            return S_OK;
        case qmxAttributeUSBProductID:
            if (!c.switcher.productId)
                return E_INVALIDARG;
            *value = c.switcher.productId;
            return S_OK;
        default:
            return E_INVALIDARG;
        }
    }
    HRESULT GetFloat(std::uint32_t, double*) override { return E_INVALIDARG; }
    HRESULT GetString(std::uint32_t id, BSTR* value) override
    {
        if (!value)
            return E_POINTER;
        if (id != qmxAttributeSerialNumber)
            return E_INVALIDARG;
        *value = bstr("SIM" + std::to_string(m_core->config.persistentId));
        return S_OK;
    }

    // firmware update: each status read moves half-way on
    HRESULT GetStatus(std::uint32_t* percent, std::uint32_t* done, std::uint32_t* result) override
    {
        if (!percent || !done || !result)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (!m_core->plugged)
            return E_FAIL;
        if (!m_core->updateDone) {
            m_core->updatePercent = std::min<std::uint32_t>(100, m_core->updatePercent + 50);
            if (m_core->updatePercent >= 100)
                m_core->updateDone = true;
        }
        *percent = m_core->updatePercent;
        *done = m_core->updateDone ? 1 : 0;
        *result = m_core->updateDone ? 1 : 0;
        return S_OK;
    }
    HRESULT BeginUpdate() override { return m_core->plugged ? S_OK : E_FAIL; }
    HRESULT StartUpdate(const std::uint8_t* data, std::uint32_t address, std::uint32_t length,
                        std::uint32_t target) override
    {
        if (!data && length)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (!m_core->plugged)
            return E_FAIL;
        // The SDK's targets are 1 and 2, and a section must lie in the flash.
        if ((target != 1 && target != 2) ||
            std::uint64_t(address) + length > m_core->config.switcher.flashBytes)
            return E_INVALIDARG;
        m_core->sections.push_back({target, address, std::vector<std::uint8_t>(data, data + length)});
        m_core->updatePercent = 0;
        m_core->updateDone = false;
        return S_OK;
    }
    HRESULT EndUpdate() override { return S_OK; }

    // configuration memory
    HRESULT ReadByte(std::uint16_t address, std::uint8_t* value) override
    {
        if (!value)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (!m_core->plugged)
            return E_FAIL;
        if (address >= m_core->switcherMemory.size())
            return E_INVALIDARG;
        *value = m_core->switcherMemory[address];
        return S_OK;
    }
    HRESULT WriteByte(std::uint16_t address, std::uint8_t value) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (!m_core->plugged)
            return E_FAIL;
        if (address >= m_core->switcherMemory.size())
            return E_INVALIDARG;
        m_core->switcherMemory[address] = value;
        if (address == 44 && value == 1) {
            // The switcher stores its settings and clears the request.
            std::weak_ptr<CardCore> weak = m_core;
            m_core->worker.post([weak] {
                if (auto core = weak.lock()) {
                    std::lock_guard<std::mutex> l(core->mutex);
                    core->switcherMemory[44] = 0;
                }
            });
        }
        return S_OK;
    }

    // switcher
    HRESULT GetProductID(std::uint16_t* id) override
    {
        if (!id)
            return E_POINTER;
        *id = m_core->config.switcher.productId;
        return S_OK;
    }
    HRESULT RestartForUpdate() override
    {
        replugLater(m_core->id);
        return S_OK;
    }
    HRESULT IsReadyForUpdate(BOOL* ready) override
    {
        if (!ready)
            return E_POINTER;
        *ready = m_core->config.switcher.readyForUpdate ? 1 : 0;
        return S_OK;
    }

private:
    std::shared_ptr<CardCore> m_core;
    com::Ref<CardInput> m_input;
    com::Ref<CardOutput> m_output;
    com::Ref<CardDeck> m_deck;
};

std::shared_ptr<CardCore> card(DeviceId id) { return findCard(id); }

} // namespace

com::Ref<IPortavio> createCardDevice(DeviceId id, const CardConfig& config, std::shared_ptr<CardCore>& core)
{
    core = std::make_shared<CardCore>(id, config);
    std::weak_ptr<CardCore> weak = core;
    core->worker.setTick([weak] {
        if (auto c = weak.lock())
            c->tick();
    });
    return com::Ref<IPortavio>::adopt(static_cast<IPortavio*>(new CardDevice(core)));
}

void cardUnplugged(const std::shared_ptr<CardCore>& core)
{
    std::lock_guard<std::mutex> lock(core->mutex);
    core->plugged = false;
    core->streaming = false;
    core->stats.streaming = false;
    core->worker.setRunning(false);
    core->worker.dropBacklog();
}

void advanceCard(const std::shared_ptr<CardCore>& core, int n) { core->worker.addManualTicks(n); }

} // namespace portavio::sim::detail

namespace portavio::sim {
using namespace detail;

void failVideoEnables(DeviceId id, int count, HRESULT result)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->videoFailures = count;
        c->videoFailure = result;
    }
}

void failAudioEnables(DeviceId id, int count, HRESULT result)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->audioFailures = count;
        c->audioFailure = result;
    }
}

void setBusyState(DeviceId id, std::int64_t dbst)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->busyState = dbst;
    }
}

void setSignalPresent(DeviceId id, bool present)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->signalPresent = present;
    }
}

void setDeviceAvailable(DeviceId id, bool available)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->deviceAvailable = available;
    }
}

void changeSignal(DeviceId id, std::uint32_t displayMode, std::uint32_t detectedFlags)
{
    auto c = card(id);
    if (!c)
        return;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->signalMode = displayMode;
        c->detectedFlags = detectedFlags;
    }
    std::weak_ptr<CardCore> weak = c;
    c->worker.post([weak] {
        if (auto core = weak.lock())
            core->reportSignalChange();
    });
}

void setAudioAhead(DeviceId id, bool ahead)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->audioAhead = ahead;
    }
}

void setAudioPresent(DeviceId id, bool present)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->audioPresent = present;
    }
}

void skipFrames(DeviceId id, int n)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->framesToSkip += n;
    }
}

void stallCard(DeviceId id, std::chrono::nanoseconds duration)
{
    if (auto c = card(id))
        c->worker.stall(duration);
}

void setDeckMode(DeviceId id, std::uint32_t mode)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->deckMode = mode;
    }
}

void sendDeckEvent(DeviceId id, std::uint32_t event, std::uint32_t error)
{
    auto c = card(id);
    if (!c)
        return;
    std::weak_ptr<CardCore> weak = c;
    c->worker.post([weak, event, error] {
        auto core = weak.lock();
        if (!core)
            return;
        com::Ref<IPortavioDeckControlStatusCallback> cb;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            cb = core->deckCallback;
        }
        if (cb)
            cb->DeckControlEventReceived(event, error);
    });
}

CardStats cardStats(DeviceId id)
{
    auto c = card(id);
    if (!c)
        return {};
    std::lock_guard<std::mutex> lock(c->mutex);
    CardStats s = c->stats;
    s.framesAlive = c->pool->alive();
    s.mostFramesAlive = c->pool->mostAlive();
    s.poolBuffers = c->pool->allocated();
    return s;
}

std::vector<std::uint8_t> switcherMemory(DeviceId id)
{
    auto c = card(id);
    if (!c)
        return {};
    std::lock_guard<std::mutex> lock(c->mutex);
    return c->switcherMemory;
}

void setSwitcherMemory(DeviceId id, std::uint16_t address, std::uint8_t value)
{
    if (auto c = card(id)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (address < c->switcherMemory.size())
            c->switcherMemory[address] = value;
    }
}

std::vector<FirmwareSection> firmwareSections(DeviceId id)
{
    auto c = card(id);
    if (!c)
        return {};
    std::lock_guard<std::mutex> lock(c->mutex);
    return c->sections;
}

} // namespace portavio::sim

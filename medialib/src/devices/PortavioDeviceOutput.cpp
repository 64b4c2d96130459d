// The capture card's output (built for every card, never enabled by the
// program), its clock, the frame allocator, the blank frame and the deck
// controls.
#include "PortavioDevices.h"

#include "medialib/DeviceTiming.h"

#include "DevLogger.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace MediaLib {

namespace {

// Used for log text. enable() passes either 0 or the dual-stream bit 0x10, so the other names do
// not appear in its log line.
const FlagName kOutputFlags[] = {{0x1, "qmxVideoOutputVANC"},
                                 {0x2, "qmxVideoOutputVITC"},
                                 {0x4, "qmxVideoOutputRP188"},
                                 {0x10, "qmxVideoOutputDualStream3D"}};

constexpr int kRetryPauseMs = 200;

// Returns 0 as soon as one call succeeds, otherwise the result of the second attempt. The initial
// -1 is always overwritten, since the loop runs at least once.
template <class F> HRESULT tryTwice(F&& call)
{
    HRESULT hr = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        hr = call();
        if (hr == 0) break;
        deviceTiming().sleepMs(kRetryPauseMs);
    }
    return hr;
}

} // namespace

// ---- clock

Errors::Error PortavioClock::getTime(int64_t timeScale, int64_t* time, bool* flag)
{
    // createClock() passes on whatever output pointer the device has, null included, so a clock
    // without a card answers Refused.
    if (!m_sdkOutput) return Errors::Refused;
    int64_t value = 0, inFrame = 0;
    if (m_sdkOutput->GetHardwareReferenceClock(timeScale, &value, &inFrame) != 0) return Errors::CardCallFailed;
    BOOL running = 0;
    if (m_sdkOutput->IsScheduledPlaybackRunning(&running) != 0) return Errors::CardCallFailed;
    // Both results are written only after both card calls have succeeded, so a failure leaves the
    // caller's values untouched. Either pointer may be null if that value is not wanted.
    if (flag) *flag = running != 0;
    if (time) *time = value;
    return Errors::Success;
}

// ---- allocator

HRESULT DummyPortavioMemoryAllocator::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPortavioMemoryAllocator) {
        *ppv = static_cast<IPortavioMemoryAllocator*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG DummyPortavioMemoryAllocator::Release()
{
    ULONG n = m_refs.release();
    // n is a local copy, so it can still be returned after the object has deleted itself.
    if (n == 0) delete this;
    return n;
}

// Hands out blocks that start on a page boundary. The size is passed on as asked, not rounded up
// to whole pages, and a size of zero is refused.
HRESULT DummyPortavioMemoryAllocator::AllocateBuffer(uint32_t size, void** out)
{
    if (!out || size == 0) return E_FAIL;
    void* block = nullptr;
    long page = sysconf(_SC_PAGESIZE);
    // sysconf() returns -1 on failure, which posix_memalign() would reject as an alignment, so
    // 4096 takes its place.
    if (posix_memalign(&block, size_t(page > 0 ? page : 4096), size) != 0 || !block) return E_FAIL;
    *out = block;
    return S_OK;
}

HRESULT DummyPortavioMemoryAllocator::ReleaseBuffer(void* block)
{
    // Memory from posix_memalign() has to be returned with free(), not with delete. A null block
    // is harmless here, because free() ignores it.
    std::free(block);
    return S_OK;
}

// ---- output

PortavioDeviceOutput::PortavioDeviceOutput(IPortavioOutput* sdkOutput) : m_sdkOutput(sdkOutput)
{
    // Without an SDK output the object still exists but stays inert: the mode table is empty and
    // enable() answers Refused.
    if (!m_sdkOutput) return;
    m_sdkOutput->AddRef();
    m_sdkOutput->SetScheduledFrameCompletionCallback(this);
    auto* allocator = new DummyPortavioMemoryAllocator();
    m_sdkOutput->SetVideoOutputFrameMemoryAllocator(allocator);
    // This drops the reference held since creation. From here on the allocator lives on whatever
    // reference the card took when it was handed over.
    allocator->Release();
    buildDisplayModeTable(m_sdkOutput, m_displayModes);
}

PortavioDeviceOutput::~PortavioDeviceOutput()
{
    if (m_sdkOutput) m_sdkOutput->Release();
}

// Clears the delegate before unregistering, so that late reports from the card find no one to
// call. Both callbacks are removed, because setAudioCallbackEnabled() may have registered the
// audio one separately.
void PortavioDeviceOutput::shutdown()
{
    m_delegate.set(nullptr);
    if (!m_sdkOutput) return;
    m_sdkOutput->SetScheduledFrameCompletionCallback(nullptr);
    m_sdkOutput->SetAudioCallback(nullptr);
}

HRESULT PortavioDeviceOutput::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The object has two callback bases, which lie at different addresses inside it, so each
    // interface needs its own cast. IUnknown is answered through the video base each time, since
    // COM expects one object to give one IUnknown pointer.
    if (riid == IID_IUnknown || riid == IID_IPortavioVideoOutputCallback)
        *ppv = static_cast<IPortavioVideoOutputCallback*>(this);
    else if (riid == IID_IPortavioAudioOutputCallback)
        *ppv = static_cast<IPortavioAudioOutputCallback*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG PortavioDeviceOutput::Release()
{
    ULONG n = m_refs.release();
    if (n == 0) delete this;
    return n;
}

int32_t PortavioDeviceOutput::setDelegate(DeviceOutputDelegate* delegate)
{
    // Unlike the input, this refuses a null delegate too while the output is enabled. Detaching
    // then takes disable() first, or shutdown().
    if (isEnabled()) return Errors::Refused;
    m_delegate.set(delegate);
    return Errors::Success;
}

std::shared_ptr<IDeviceClock> PortavioDeviceOutput::createClock()
{
    // The allocation does not throw, so the returned pointer is empty when memory runs out and the
    // caller has to test it.
    return std::shared_ptr<IDeviceClock>(new (std::nothrow) PortavioClock(m_sdkOutput));
}

bool PortavioDeviceOutput::isEnabled()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_enabled;
}

// Switches on video first and then audio, each tried twice. m_currentFormat is cleared at the
// start and set only at the end, so after a failed enable() it is empty.
int32_t PortavioDeviceOutput::enable(const MediaFormat& format)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_enabled) return Errors::Refused;
    if (!m_sdkOutput) return Errors::Refused;
    m_currentFormat.clear();
    bool videoOn = false;
    if (format.image.codec != 0) {
        size_t index = 0;
        if (!findMatchingFormat(m_displayModes, format, matchStrict | matchExactSize, index))
            return Errors::CardCallFailed;
        const DisplayModeInfo& entry = m_displayModes[index];
        // The stereo flag comes from the matched table entry, not from the request.
        uint32_t flags = entry.format.stereoMode != 0 ? uint32_t(qmxVideoOutputDualStream3D) : 0u;
        HRESULT hr = tryTwice([&] { return m_sdkOutput->EnableVideoOutput(entry.displayMode, flags); });
        {
            DevLogger log;
            if (log.active())
                log.header(this, "MediaLib::PortavioDeviceOutput::enable")
                    << "EnableVideoOutput: " << fourCCText(entry.displayMode) << " Flags: "
                    << flagNames(flags, kOutputFlags) << " Result: 0x" << uint32_t(hr);
        }
        if (hr != 0) return Errors::CardCallFailed;
        videoOn = true;
    }
    if (format.audio.codec != 0) {
        // 16 and 32 are the sample sizes passed to the card. Any other codec gives 0, which skips
        // the call below and leaves hr at -1, so unsupported audio ends as CardCallFailed.
        uint32_t sampleType = format.audio.codec == audioPcm16 ? 16u : format.audio.codec == audioPcm32 ? 32u : 0u;
        HRESULT hr = -1;
        if (sampleType && format.audio.sampleRate == 48000)
            hr = tryTwice([&] {
                return m_sdkOutput->EnableAudioOutput(48000, sampleType, format.audio.channelCount,
                                                      qmxAudioOutputStreamTimestamped);
            });
        if (hr != 0) {
            // Takes back the video enabled above. m_enabled is still false at this point, so a
            // later disable() would not do it.
            if (videoOn) m_sdkOutput->DisableVideoOutput();
            return Errors::CardCallFailed;
        }
    }
    // The caller's format is kept as given, and isFormatSupported() and showBlackFrame() work from
    // this copy.
    m_currentFormat = format;
    m_enabled = format.image.codec != 0 || format.audio.codec != 0;
    return Errors::Success;
}

void PortavioDeviceOutput::disable()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_enabled || !m_sdkOutput) return;
    int64_t actual = 0;
    // Playback ends before the outputs it feeds are switched off. The actual stop time is of no
    // interest here, but the call needs somewhere to put it.
    m_sdkOutput->StopScheduledPlayback(0, &actual, 0);
    m_sdkOutput->DisableAudioOutput();
    m_sdkOutput->DisableVideoOutput();
    {
        DevLogger log;
        if (log.active()) log.header(this, "MediaLib::PortavioDeviceOutput::disable") << "DisableVideoOutput";
    }
    m_enabled = false;
    // Still under m_lock, so an enable() or isEnabled() on another thread waits out these 200 ms
    // as well.
    deviceTiming().sleepMs(kRetryPauseMs);
}

bool PortavioDeviceOutput::isFormatSupported(const MediaFormat& format)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A disabled output supports no real format. Only one with neither video nor audio gets as far
    // as the comparison.
    if (!m_enabled && (format.image.codec != 0 || format.audio.codec != 0)) return false;
    const AudioFormat& a = format.audio;
    const AudioFormat& b = m_currentFormat.audio;
    return a.codec == b.codec && a.channelCount == b.channelCount && a.sampleRate == b.sampleRate &&
           a.bigEndian == b.bigEndian && format.matches(m_currentFormat, matchSameAudio | matchSameCodec | matchExactSize);
}

void PortavioDeviceOutput::showBlackFrame()
{
    MediaFormat format;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_enabled || !m_sdkOutput) return;
        // The format is copied so that m_lock is free again while the frame is built and shown,
        // and other threads are not held up by those card calls.
        format = m_currentFormat;
    }
    auto* frame = PortavioVideoFrameGenerator::create(m_sdkOutput, int32_t(format.image.width),
                                                      int32_t(format.image.height), format.stereoMode != 0,
                                                      &PortavioVideoFrameGenerator::zeroFill);
    // create() returns null when memory or the card's frame buffers cannot be had, and the screen
    // is then left as it is.
    if (!frame) return;
    m_sdkOutput->DisplayVideoFrameSync(frame);
    // Gives up the reference that create() returned. Without it each blank frame would leak with
    // its card buffers.
    frame->Release();
}

int32_t PortavioDeviceOutput::displayModes(std::vector<DisplayModeInfo>& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    out = m_displayModes;
    return out.empty() ? Errors::CardCallFailed : Errors::Success;
}

int32_t PortavioDeviceOutput::setScreenPreviewCallback(IPortavioScreenPreviewCallback* callback)
{
    std::lock_guard<std::mutex> lock(m_previewLock);
    // The card's own result is returned unchanged. The callback is not remembered here, unlike on
    // the input.
    return m_sdkOutput ? m_sdkOutput->SetScreenPreviewCallback(callback) : Errors::Refused;
}

// This and the scheduling calls that follow pass their arguments straight to the card and return
// its HRESULT as it is. They do not turn failures into CardCallFailed as enable() does, and they
// take no lock.
int32_t PortavioDeviceOutput::hardwareReferenceClock(int64_t timeScale, int64_t* time, int64_t* timeInFrame)
{
    return m_sdkOutput->GetHardwareReferenceClock(timeScale, time, timeInFrame);
}
int32_t PortavioDeviceOutput::bufferedVideoFrameCount(uint32_t* count)
{
    return m_sdkOutput->GetBufferedVideoFrameCount(count);
}
int32_t PortavioDeviceOutput::scheduleVideoFrame(IPortavioVideoFrame* frame, int64_t displayTime, int64_t duration,
                                                 int64_t timeScale)
{
    return m_sdkOutput->ScheduleVideoFrame(frame, displayTime, duration, timeScale);
}
int32_t PortavioDeviceOutput::beginAudioPreroll() { return m_sdkOutput->BeginAudioPreroll(); }
int32_t PortavioDeviceOutput::endAudioPreroll() { return m_sdkOutput->EndAudioPreroll(); }
int32_t PortavioDeviceOutput::scheduleAudioSamples(void* buffer, uint32_t sampleFrames, int64_t streamTime,
                                                   int64_t timeScale, uint32_t* written)
{
    return m_sdkOutput->ScheduleAudioSamples(buffer, sampleFrames, streamTime, timeScale, written);
}
int32_t PortavioDeviceOutput::bufferedAudioSampleFrameCount(uint32_t* count)
{
    return m_sdkOutput->GetBufferedAudioSampleFrameCount(count);
}
int32_t PortavioDeviceOutput::displayVideoFrameSync(IPortavioVideoFrame* frame)
{
    return m_sdkOutput->DisplayVideoFrameSync(frame);
}
int32_t PortavioDeviceOutput::startScheduledPlayback(int64_t startTime, int64_t timeScale, double speed)
{
    return m_sdkOutput->StartScheduledPlayback(startTime, timeScale, speed);
}
int32_t PortavioDeviceOutput::stopScheduledPlayback(int64_t stopAt, int64_t* actualStop, int64_t timeScale)
{
    return m_sdkOutput->StopScheduledPlayback(stopAt, actualStop, timeScale);
}
int32_t PortavioDeviceOutput::query(bool& out)
{
    BOOL value = 0;
    HRESULT hr = m_sdkOutput->IsScheduledPlaybackRunning(&value);
    // The SDK reports through a BOOL, which is an integer, so it is converted by comparison.
    // Starting it at 0 gives out a defined value of false if the call fails without writing to it.
    out = value != 0;
    return hr;
}
int32_t PortavioDeviceOutput::setAudioCallbackEnabled(bool on)
{
    // Shares m_previewLock with setScreenPreviewCallback() rather than using m_lock, so switching
    // audio callbacks does not wait for an enable() or disable() in progress.
    std::lock_guard<std::mutex> lock(m_previewLock);
    if (m_sdkOutput) m_sdkOutput->SetAudioCallback(on ? static_cast<IPortavioAudioOutputCallback*>(this) : nullptr);
    return Errors::Success;
}

HRESULT PortavioDeviceOutput::ScheduledFrameCompleted(IPortavioVideoFrame* frame, uint32_t result)
{
    CallbackGate<DeviceOutputDelegate>::Pass delegate(m_delegate);
    // With no delegate the card is told 0, success, so a missing client is not reported to it as
    // an error.
    return delegate ? delegate->frameCompleted(frame, result) : 0;
}

HRESULT PortavioDeviceOutput::ScheduledPlaybackHasStopped()
{
    CallbackGate<DeviceOutputDelegate>::Pass delegate(m_delegate);
    return delegate ? delegate->playbackStopped() : 0;
}

HRESULT PortavioDeviceOutput::RenderAudioSamples(BOOL preroll)
{
    CallbackGate<DeviceOutputDelegate>::Pass delegate(m_delegate);
    // The BOOL preroll becomes a bool for the delegate, true for values above zero.
    return delegate ? delegate->renderAudio(preroll > 0) : 0;
}

// ---- blank frame

PortavioVideoFrameGenerator* PortavioVideoFrameGenerator::create(IPortavioOutput* output, int32_t width,
                                                                 int32_t height, bool stereo,
                                                                 const FillFunction& fill)
{
    // Builds a frame object around one card frame, or two for stereo, and fills them. The caller
    // owns the result and must Release() it. Any failure to get a frame returns null with
    // everything already obtained given back.
    if (!output) return nullptr;
    auto* generator = new (std::nothrow) PortavioVideoFrameGenerator();
    if (!generator) return nullptr;
    // BGRA takes 4 bytes per pixel, so a row of 1920 pixels is asked for as 1920 x 4 = 7680 bytes.
    if (output->CreateVideoFrame(width, height, width * 4, qmxFormat8BitBGRA, 0, &generator->m_left) != 0 ||
        !generator->m_left) {
        // The destructor releases whatever m_left holds, so it is set to null in case the failed
        // call left something in it.
        generator->m_left = nullptr;
        generator->Release();
        return nullptr;
    }
    if (stereo) {
        if (output->CreateVideoFrame(width, height, width * 4, qmxFormat8BitBGRA, 0, &generator->m_right) != 0 ||
            !generator->m_right) {
            generator->m_right = nullptr;
            // The left frame already exists at this point. Dropping the last reference runs the
            // destructor, which releases it.
            generator->Release();
            return nullptr;
        }
        void* bytes = nullptr;
        if (generator->m_right->GetBytes(&bytes) == 0 && bytes && fill)
            fill(bytes, width, height, generator->m_right->GetRowBytes());
    }
    void* bytes = nullptr;
    if (generator->m_left->GetBytes(&bytes) == 0 && bytes && fill)
        fill(bytes, width, height, generator->m_left->GetRowBytes());
    return generator;
}

void PortavioVideoFrameGenerator::zeroFill(void* bytes, int32_t, int32_t height, int32_t rowBytes)
{
    // Clears whole rows, so the width is not needed: 1080 rows of 7680 bytes make 8294400 bytes.
    // Both factors are widened before multiplying, to keep the product from overflowing 32 bits.
    // In BGRA, zero in the colour bytes is black.
    if (bytes && height > 0 && rowBytes > 0) std::memset(bytes, 0, size_t(height) * size_t(rowBytes));
}

PortavioVideoFrameGenerator::~PortavioVideoFrameGenerator()
{
    if (m_left) m_left->Release();
    if (m_right) m_right->Release();
}

HRESULT PortavioVideoFrameGenerator::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPortavioVideoFrame)
        *ppv = static_cast<IPortavioVideoFrame*>(this);
    else if (riid == IID_IPortavioVideoFrame3DExtensions)
        *ppv = static_cast<IPortavioVideoFrame3DExtensions*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG PortavioVideoFrameGenerator::Release()
{
    ULONG n = m_refs.release();
    if (n == 0) delete this;
    return n;
}

HRESULT PortavioVideoFrameGenerator::GetFrameForRightEye(IPortavioVideoFrame** frame)
{
    // S_FALSE passes the SUCCEEDED() test, so callers must compare with S_OK before using the
    // frame. For a mono frame the output pointer is not written.
    if (!m_right) return S_FALSE;
    if (!frame) return E_POINTER;
    // The caller receives its own reference and has to release it, independently of this object's
    // hold on the frame.
    m_right->AddRef();
    *frame = m_right;
    return S_OK;
}

// ---- deck controls

DeckControlForwarder::~DeckControlForwarder() { unbind(); }

void DeckControlForwarder::bind(IPortavioDeckControl* sdkDeck)
{
    // Must come before the lock, because unbind() takes m_deckLock itself and a std::mutex cannot
    // be locked twice by one thread. Binding null just leaves the forwarder unbound.
    unbind();
    std::lock_guard<std::mutex> lock(m_deckLock);
    m_sdkDeck = com::Ref<IPortavioDeckControl>(sdkDeck);
    if (m_sdkDeck) m_sdkDeck->SetCallback(this);
}

void DeckControlForwarder::unbind()
{
    // The reference is moved out under the lock, but the callback is removed and the deck released
    // outside it. A status report that needs deck() at that moment is thus not blocked by this
    // thread. A second unbind() finds nothing and does nothing.
    com::Ref<IPortavioDeckControl> old;
    {
        std::lock_guard<std::mutex> lock(m_deckLock);
        old = std::move(m_sdkDeck);
    }
    if (old) old->SetCallback(nullptr);
}

com::Ref<IPortavioDeckControl> DeckControlForwarder::deck()
{
    std::lock_guard<std::mutex> lock(m_deckLock);
    // Returns a counted reference, so a deck in use by forward() outlives an unbind() on another
    // thread.
    return m_sdkDeck;
}

// Common path of the deck commands below. The lock is held only while deck() fetches the
// reference, not during the command, so a slow deck does not hold up bind() or unbind(). When
// unbound, the command is not run and its output arguments stay untouched.
template <class F> int32_t DeckControlForwarder::forward(F&& call)
{
    auto d = deck();
    if (!d) return unboundAnswer();
    return call(d.get());
}

// Common path of the card's status reports. They need both a bound deck and a delegate. A missing
// delegate gives -1, an error, whereas the video callbacks answer 0 in that case.
template <class F> HRESULT DeckControlForwarder::report(F&& call)
{
    if (!deck()) return unboundAnswer();
    CallbackGate<DeckControlDelegate>::Pass delegate(m_delegate);
    if (!delegate) return -1;
    return call(delegate.get());
}

int32_t DeckControlForwarder::play(uint32_t* e) { return forward([&](IPortavioDeckControl* d) { return d->Play(e); }); }
int32_t DeckControlForwarder::stop(uint32_t* e) { return forward([&](IPortavioDeckControl* d) { return d->Stop(e); }); }
int32_t DeckControlForwarder::togglePlayStop(uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->TogglePlayStop(e); });
}
int32_t DeckControlForwarder::eject(uint32_t* e) { return forward([&](IPortavioDeckControl* d) { return d->Eject(e); }); }
int32_t DeckControlForwarder::goToTimecode(uint32_t bcd, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->GoToTimecode(bcd, e); });
}
int32_t DeckControlForwarder::fastForward(bool view, uint32_t* e)
{
    // The SDK takes an integer BOOL, so flags are spelled out as 1 or 0 here and in the commands
    // below.
    return forward([&](IPortavioDeckControl* d) { return d->FastForward(view ? 1 : 0, e); });
}
int32_t DeckControlForwarder::rewind(bool view, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->Rewind(view ? 1 : 0, e); });
}
int32_t DeckControlForwarder::stepForward(uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->StepForward(e); });
}
int32_t DeckControlForwarder::stepBack(uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->StepBack(e); });
}
int32_t DeckControlForwarder::jog(double rate, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->Jog(rate, e); });
}
int32_t DeckControlForwarder::shuttle(double rate, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->Shuttle(rate, e); });
}
int32_t DeckControlForwarder::setPreroll(uint32_t s)
{
    return forward([&](IPortavioDeckControl* d) { return d->SetPreroll(s); });
}
int32_t DeckControlForwarder::setCaptureOffset(int32_t f)
{
    return forward([&](IPortavioDeckControl* d) { return d->SetCaptureOffset(f); });
}
int32_t DeckControlForwarder::startExport(uint32_t in, uint32_t out, uint32_t ops, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->StartExport(in, out, ops, e); });
}
int32_t DeckControlForwarder::exportOffset(int32_t* f)
{
    return forward([&](IPortavioDeckControl* d) { return d->GetExportOffset(f); });
}
int32_t DeckControlForwarder::startCapture(bool vitc, uint32_t in, uint32_t out, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->StartCapture(vitc ? 1 : 0, in, out, e); });
}
int32_t DeckControlForwarder::open(int64_t scale, int64_t value, bool drop, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) { return d->Open(scale, value, drop ? 1 : 0, e); });
}
int32_t DeckControlForwarder::close(bool standby)
{
    return forward([&](IPortavioDeckControl* d) { return d->Close(standby ? 1 : 0); });
}
int32_t DeckControlForwarder::abort() { return forward([&](IPortavioDeckControl* d) { return d->Abort(); }); }
int32_t DeckControlForwarder::setStandby(bool on)
{
    return forward([&](IPortavioDeckControl* d) { return d->SetStandby(on ? 1 : 0); });
}
int32_t DeckControlForwarder::currentState(uint32_t* mode, uint32_t* vtr, uint32_t* flags)
{
    return forward([&](IPortavioDeckControl* d) { return d->GetCurrentState(mode, vtr, flags); });
}
int32_t DeckControlForwarder::timecodeObject(void** timecode, uint32_t* e)
{
    return forward([&](IPortavioDeckControl* d) {
        // The caller sees only a void pointer, which keeps the SDK type out of the signature. What
        // comes back is an IPortavioTimecode pointer and has to be cast to exactly that type.
        return d->GetTimecode(reinterpret_cast<IPortavioTimecode**>(timecode), e);
    });
}
int32_t DeckControlForwarder::setDelegate(DeckControlDelegate* delegate)
{
    // The delegate can be exchanged at any time, whether or not a deck is bound, and it stays in
    // place across bind() and unbind().
    m_delegate.set(delegate);
    return 0;
}

HRESULT DeckControlForwarder::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPortavioDeckControlStatusCallback) {
        *ppv = static_cast<IPortavioDeckControlStatusCallback*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG DeckControlForwarder::Release()
{
    ULONG n = m_refs.release();
    if (n == 0) delete this;
    return n;
}

HRESULT DeckControlForwarder::TimecodeUpdate(uint32_t bcd)
{
    // This and the three reports after it hand their values to the delegate unchanged, and the
    // delegate's answer goes back to the SDK as the result.
    return report([&](DeckControlDelegate* d) { return d->timecodeUpdate(bcd); });
}
HRESULT DeckControlForwarder::VTRControlStateChanged(uint32_t state, uint32_t error)
{
    return report([&](DeckControlDelegate* d) { return d->vtrControlStateChanged(state, error); });
}
HRESULT DeckControlForwarder::DeckControlEventReceived(uint32_t event, uint32_t error)
{
    return report([&](DeckControlDelegate* d) { return d->deckControlEventReceived(event, error); });
}
HRESULT DeckControlForwarder::DeckControlStatusChanged(uint32_t flags, uint32_t mask)
{
    return report([&](DeckControlDelegate* d) { return d->deckControlStatusChanged(flags, mask); });
}

} // namespace MediaLib

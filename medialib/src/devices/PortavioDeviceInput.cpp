// The capture card's input: enabling video and audio in a media-library
// format, the streams, and the card's reports on its own thread.
#include "PortavioDevices.h"

#include "medialib/DeviceTiming.h"
#include "medialib/FrameTiming.h"

#include "DevLogger.h"

namespace MediaLib {

namespace {

// These tables only turn flag words into text for the log lines. The bit values here must agree
// with the qmx constants, or the log would name the wrong flag.
const FlagName kEnableFlags[] = {{0x1, "qmxVideoInputEnableFormatDetection"}, {0x2, "qmxVideoInputDualStream3D"}};
const FlagName kEventFlags[] = {{0x1, "qmxVideoInputDisplayModeChanged"},
                                {0x2, "qmxVideoInputFieldDominanceChanged"},
                                {0x4, "qmxVideoInputColorspaceChanged"}};
const FlagName kDetectedFlags[] = {{0x1, "qmxDetectedVideoInputYCbCr422"},
                                   {0x2, "qmxDetectedVideoInputRGB444"},
                                   {0x4, "qmxDetectedVideoInputDualStream3D"}};

constexpr int kRetryPauseMs = 200;

// Calls an enable operation twice at most, pausing after every refusal.
template <class F> HRESULT tryTwice(F&& call)
{
    HRESULT hr = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        hr = call();
        if (hr == 0) break;
        // The pause also follows the second refusal, so an operation refused twice costs 2 x 200 =
        // 400 ms. enable() holds m_lock for all of that time, and other callers that need the lock
        // wait with it.
        deviceTiming().sleepMs(kRetryPauseMs);
    }
    return hr;
}

// Maps the audio codec to the sample size the card is asked for, such as audioPcm32 to 32. Rates
// other than 48000 and other codecs give false, and sampleType is then left untouched.
bool audioSampleType(const AudioFormat& audio, uint32_t& sampleType)
{
    if (audio.sampleRate != 48000) return false;
    if (audio.codec == audioPcm16)
        sampleType = 16;
    else if (audio.codec == audioPcm32)
        sampleType = 32;
    else
        return false;
    return true;
}

bool sameAudio(const AudioFormat& a, const AudioFormat& b)
{
    return a.codec == b.codec && a.channelCount == b.channelCount && a.sampleRate == b.sampleRate &&
           a.bigEndian == b.bigEndian;
}

} // namespace

// The object holds its own reference to the card's input and registers itself for the card's
// reports. With a null sdkInput the mode table is not built, and the methods that would call the
// card answer Refused instead.
PortavioDeviceInput::PortavioDeviceInput(IPortavioInput* sdkInput, bool supportsFormatDetection)
    : m_sdkInput(sdkInput), m_supportsFormatDetection(supportsFormatDetection)
{
    if (m_sdkInput) {
        m_sdkInput->AddRef();
        m_sdkInput->SetCallback(this);
        buildDisplayModeTable(m_sdkInput, m_displayModes);
    }
}

PortavioDeviceInput::~PortavioDeviceInput()
{
    if (m_sdkInput) m_sdkInput->Release();
}

// The destructor does not unregister the callback, so this is the step that detaches the object
// from the card. The delegate goes first, so that a report arriving before SetCallback(nullptr)
// takes effect finds nobody to call.
void PortavioDeviceInput::shutdown()
{
    m_delegate.set(nullptr);
    if (m_sdkInput) m_sdkInput->SetCallback(nullptr);
}

HRESULT PortavioDeviceInput::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPortavioInputCallback) {
        *ppv = static_cast<IPortavioInputCallback*>(this);
        // By the COM rule the returned pointer carries its own reference, which the receiver has
        // to give back with Release().
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG PortavioDeviceInput::Release()
{
    // The count is kept in a local because no member may be read once delete this has run.
    ULONG n = m_refs.release();
    if (n == 0) delete this;
    return n;
}

int32_t PortavioDeviceInput::setDelegate(DeviceInputDelegate* delegate)
{
    // A new delegate is accepted only while the input is disabled, but a null one may be set at
    // any moment, so a client can detach while capture runs.
    if (delegate && isEnabled()) return Errors::Refused;
    m_delegate.set(delegate);
    return Errors::Success;
}

bool PortavioDeviceInput::isEnabled()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_enabled;
}

// Finds the table entry for the format and a pixel format which that entry offers. Callers hold
// m_lock, since m_preferRgb can change. entry and pixelFormat are written only on success.
bool PortavioDeviceInput::findModeAndPixelFormat(const MediaFormat& format, size_t& entry, uint32_t& pixelFormat)
{
    size_t index = 0;
    if (!findMatchingFormat(m_displayModes, format, matchStrict | matchExactSize, index)) return false;
    const auto& formats = m_displayModes[index].pixelFormats;
    uint32_t pf = choosePixelFormat(format.image.codec, formats, m_preferRgb);
    // A card that detects formats may start in the other colour family. With m_preferRgb false and
    // no fitting pixel format on the first try, the second try asks with the preference set to
    // true.
    if (!pf && m_supportsFormatDetection) pf = choosePixelFormat(format.image.codec, formats, !m_preferRgb);
    if (!pf) return false;
    entry = index;
    pixelFormat = pf;
    return true;
}

int32_t PortavioDeviceInput::enable(const MediaFormat& format)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_enabled) return Errors::Refused;
    if (!m_sdkInput) return Errors::Refused;
    MediaFormat copy = format;
    // Both formats are cleared before anything can fail, so a failed enable() leaves no format
    // from an earlier session behind.
    m_requestedFormat.clear();
    m_detectedFormat.clear();
    bool videoOn = false;
    if (copy.image.codec != 0) {
        size_t entry = 0;
        uint32_t pf = 0;
        if (!findModeAndPixelFormat(copy, entry, pf)) return Errors::NoMatchingMode;
        uint32_t mode = m_displayModes[entry].displayMode;
        // The codec asked for is replaced by that of the chosen pixel format, so that
        // m_requestedFormat later records what the card was really told to deliver.
        copy.image.codec = imageCodecForPixelFormat(pf);
        uint32_t flags = (m_supportsFormatDetection ? qmxVideoInputEnableFormatDetection : 0u) |
                         (copy.stereoMode != 0 ? qmxVideoInputDualStream3D : 0u);
        HRESULT hr = tryTwice([&] { return m_sdkInput->EnableVideoInput(mode, pf, flags); });
        {
            // Logged before the result is tested, so that refusals show up in the log too.
            DevLogger log;
            if (log.active())
                log.header(this, "MediaLib::PortavioDeviceInput::enable")
                    << "EnableVideoInput: " << fourCCText(mode) << " " << fourCCText(pf)
                    << " Flags: " << flagNames(flags, kEnableFlags) << " Result: 0x" << uint32_t(hr);
        }
        if (hr != 0) return Errors::CardCallFailed;
        videoOn = true;
    }
    if (copy.audio.codec != 0) {
        uint32_t sampleType = 0;
        // Starting from -1 sends audio that audioSampleType() rejects down the same failure path
        // as a refusal by the card, without calling the card.
        HRESULT hr = -1;
        if (audioSampleType(copy.audio, sampleType))
            hr = tryTwice([&] { return m_sdkInput->EnableAudioInput(48000, sampleType, copy.audio.channelCount); });
        if (hr != 0) {
            // Video was switched on above, so it is undone here. Otherwise the card would stay
            // half enabled while m_enabled is false, and disable() would return early without
            // turning it off.
            if (videoOn || copy.image.codec != 0) m_sdkInput->DisableVideoInput();
            return Errors::CardCallFailed;
        }
    }
    m_requestedFormat = copy;
    m_detectedFormat = copy;
    // A format with neither video nor audio still returns Success, but the input does not count as
    // enabled.
    m_enabled = copy.image.codec != 0 || copy.audio.codec != 0;
    return Errors::Success;
}

void PortavioDeviceInput::disable()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_enabled || !m_sdkInput) return;
    // Streams stop before the inputs they carry are switched off. The closing pause runs under
    // m_lock, so an enable() from another thread cannot reach the card until it is over.
    m_sdkInput->StopStreams();
    m_streaming = false;
    m_sdkInput->DisableVideoInput();
    m_sdkInput->DisableAudioInput();
    m_enabled = false;
    {
        DevLogger log;
        if (log.active()) log.header(this, "MediaLib::PortavioDeviceInput::disable") << "DisableVideoInput";
    }
    deviceTiming().sleepMs(kRetryPauseMs);
}

bool PortavioDeviceInput::isFormatSupported(const MediaFormat& format)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_enabled && (format.image.codec != 0 || format.audio.codec != 0)) return false;
    MediaFormat copy = format;
    size_t entry = 0;
    uint32_t pf = 0;
    // The codec goes through the same mapping as in enable(), so that like is compared with like.
    // If no mode fits, the codec stays as passed in and the comparison decides.
    if (copy.image.codec != 0 && findModeAndPixelFormat(copy, entry, pf))
        copy.image.codec = imageCodecForPixelFormat(pf);
    return sameAudio(copy.audio, m_requestedFormat.audio) &&
           m_requestedFormat.strictMatches(copy, matchStrict | matchSameAudio | matchSameCodec | matchExactSize);
}

int32_t PortavioDeviceInput::startStreams()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sdkInput) return Errors::Refused;
    // m_streaming follows the card's answer, so a failed start also clears a flag left from an
    // earlier one.
    m_streaming = m_sdkInput->StartStreams() == 0;
    return m_streaming ? Errors::Success : Errors::CardCallFailed;
}

int32_t PortavioDeviceInput::stopStreams()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sdkInput) return Errors::Refused;
    HRESULT hr = m_sdkInput->StopStreams();
    // The flag is cleared even when the card reports an error, so after this call isStreaming()
    // gives false whatever the return value.
    m_streaming = false;
    return hr == 0 ? Errors::Success : Errors::CardCallFailed;
}

int32_t PortavioDeviceInput::flushStreams()
{
    if (!m_sdkInput) return Errors::Refused;
    return m_sdkInput->FlushStreams() == 0 ? Errors::Success : Errors::CardCallFailed;
}

bool PortavioDeviceInput::isStreaming()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_streaming;
}

void PortavioDeviceInput::setInputOptions(const InputOptions& options)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A running input keeps its pixel format until the next enable(). isFormatSupported() uses the
    // new preference at once, so it may reject the running format until then.
    m_preferRgb = options.captureRgb;
}

int32_t PortavioDeviceInput::displayModes(std::vector<DisplayModeInfo>& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    out = m_displayModes;
    return out.empty() ? Errors::CardCallFailed : Errors::Success;
}

int32_t PortavioDeviceInput::setScreenPreviewCallback(IPortavioScreenPreviewCallback* callback)
{
    std::lock_guard<std::mutex> lock(m_previewLock);
    if (!m_sdkInput) return Errors::Refused;
    const HRESULT hr = m_sdkInput->SetScreenPreviewCallback(callback);
    // Only a callback the card has accepted is remembered, because passSettingsTo() hands this one
    // on to the next input. An accepted null clears it.
    if (hr == S_OK) m_preview = com::Ref<IPortavioScreenPreviewCallback>(callback);
    return hr;
}

// Copies the settings out under this object's locks, one after the other, and calls next only
// after both are released. No lock of one object is therefore held while one of the other is
// taken. The local reference keeps the preview callback alive during the hand-over.
void PortavioDeviceInput::passSettingsTo(PortavioDeviceInput& next)
{
    InputOptions options;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        options.captureRgb = m_preferRgb;
    }
    com::Ref<IPortavioScreenPreviewCallback> preview;
    {
        std::lock_guard<std::mutex> lock(m_previewLock);
        preview = m_preview;
    }
    next.setInputOptions(options);
    if (preview) next.setScreenPreviewCallback(preview.get());
}

int32_t PortavioDeviceInput::detectedFormat(MediaFormat& out, bool& rgbChanged)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_enabled) {
        out.clear();
        rgbChanged = false;
        return Errors::CardCallFailed;
    }
    out = m_detectedFormat;
    // True when the signal crossed between the RGB and YCbCr families. If enable() settled on v210
    // and the card then reported RGB 4:4:4, the detected codec is r210 and the flag is set.
    rgbChanged = isRgbCodec(m_requestedFormat.image.codec) != isRgbCodec(m_detectedFormat.image.codec);
    // With audio alone enabled the image codec is 0, so the call reports failure although out has
    // been filled in.
    return m_detectedFormat.image.codec != 0 ? Errors::Success : Errors::CardCallFailed;
}

HRESULT PortavioDeviceInput::VideoInputFormatChanged(uint32_t events, IPortavioDisplayMode* mode,
                                                     uint32_t detectedFlags)
{
    // The result is copied out under m_lock and the delegate is called after the lock is released.
    // A delegate that calls back into detectedFormat() or disable() would otherwise block on the
    // mutex its own thread holds.
    MediaFormat detected;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A null mode gives code 0. When no table entry has the code, m_detectedFormat keeps its
        // old value, and the delegate is still told of the event with that value.
        uint32_t code = mode ? mode->GetDisplayMode() : 0;
        for (const auto& entry : m_displayModes) {
            if (entry.displayMode != code) continue;
            m_detectedFormat = entry.format;
            // The flags tell only RGB 4:4:4 from everything else, so the codec becomes one of two:
            // 0x2 gives r210, while 0x1 or no flag gives v210.
            m_detectedFormat.image.codec = (detectedFlags & qmxDetectedVideoInputRGB444) ? imageR210 : imageV210;
            if (detectedFlags & qmxDetectedVideoInputDualStream3D) m_detectedFormat.stereoMode = 1;
            break;
        }
        DevLogger log;
        if (log.active())
            log.header(this, "MediaLib::PortavioDeviceInput::VideoInputFormatChanged")
                << "event: " << flagNames(events, kEventFlags) << " format:" << fourCCText(code)
                << " flags: " << flagNames(detectedFlags, kDetectedFlags);
        detected = m_detectedFormat;
    }
    CallbackGate<DeviceInputDelegate>::Pass delegate(m_delegate);
    if (!delegate) return 0;
    PortavioVideoInputFormatChangedInfo info;
    info.events = events;
    info.format = detected;
    info.rgb444 = (detectedFlags & qmxDetectedVideoInputRGB444) != 0;
    return delegate->inputFormatChanged(info);
}

HRESULT PortavioDeviceInput::VideoInputFrameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio)
{
    CallbackGate<DeviceInputDelegate>::Pass delegate(m_delegate);
    // With no delegate the frame is dropped and the card is told 0, which is success.
    if (!delegate) return 0;
    const HRESULT result = delegate->frameArrived(video, audio);
    // Only deliveries with a picture are counted, and only after the delegate has returned.
    // Packets that carry audio alone do not count.
    if (video) countDelivery();
    return result;
}

} // namespace MediaLib

// Streaming encoders: the device, its input following the encoder's modes,
// and the encoding settings (presets, parameters, formats, bit-rate ranges).
#include "StreamingDevices.h"

#include "medialib/DeviceTiming.h"
#include "medialib/FourCC.h"

#include "DevLogger.h"

#include <cmath>

namespace MediaLib {

namespace {

// The first three are encoder modes as deviceModeChanged() receives them; m_mode holds the last
// one, or kEncoding set ahead of the report by startStreams().
constexpr uint32_t kIdle = fourCC("idle");
constexpr uint32_t kEncoding = fourCC("enco");
constexpr uint32_t kStopping = fourCC("stop");
// Value of m_mode from construction or detachment until the encoder's first report; it counts as
// neither idle nor encoding.
constexpr uint32_t kModeUnknown = fourCC("munk");
// Also stands for a failed query or a missing encoder, so callers of currentInputMode() test this
// one value.
constexpr uint32_t kInputUnknown = fourCC("iunk");
// Input mode whose presets are listed at attach time, and the fallback for default settings when
// no signal is detected.
constexpr uint32_t kPresetInputMode = fourCC("hp50");
constexpr uint32_t kFrameProcessing = fourCC("fpro");
// Longest silence between two mode reports, not the limit for a whole stop.
constexpr int kStopWaitMs = 5000;

// Audio encoding parameters are left out of the comparison: two formats that differ only there
// count as the same.
bool sameAudio(const AudioFormat& a, const AudioFormat& b)
{
    return a.codec == b.codec && a.channelCount == b.channelCount && a.sampleRate == b.sampleRate &&
           a.bigEndian == b.bigEndian;
}

} // namespace

// ---- device

StreamingDevice::StreamingDevice() : m_input(new StreamingDeviceInput()), m_deckControl(new StreamingDeviceDeckControl())
{
    // The input and deck control objects are created once and outlive every attach and detach, so
    // pointers to them stay valid while the SDK objects behind them change. The id is kept as
    // well; attach() replaces the name and capabilities.
    m_info.id = nextDeviceId();
    m_info.type = deviceTypeStreaming;
    m_info.name = "No Device is Connected";
    m_info.capabilities = capabilityInput | capabilityFormatDetection;
}

// The SDK side is let go first, so the encoder no longer has the input as its callback when the
// input is shut down. Both helpers are reference counted and end with Release(), not delete,
// because the SDK may still hold a reference.
StreamingDevice::~StreamingDevice()
{
    releaseSdkObjects();
    m_input->shutdown();
    m_input->Release();
    m_deckControl->setDelegate(nullptr);
    m_deckControl->Release();
}

// Takes m_objectsLock itself, so it must not be called with that lock held. The input and deck
// control drop their use of the SDK objects before the device's own references go; on a repeated
// call the pointers are null and the releases are skipped.
void StreamingDevice::releaseSdkObjects()
{
    std::lock_guard<std::mutex> lock(m_objectsLock);
    m_input->setSdkInput(nullptr);
    m_deckControl->unbind();
    if (m_sdkDeck) {
        m_sdkDeck->Release();
        m_sdkDeck = nullptr;
    }
    if (m_sdkDevice) {
        m_sdkDevice->Release();
        m_sdkDevice = nullptr;
    }
}

// Makes this object represent a newly connected encoder, replacing the one before. The streaming
// interface is asked for first, so a device without it is refused while the current attachment
// stays untouched.
int32_t StreamingDevice::attach(IPortavio* device)
{
    auto* sdkInput = queryInterface<IQMXStreamingDeviceInput>(device);
    if (!sdkInput) return Errors::Refused;
    // Must come before the lock below: it locks the same non-recursive mutex and would deadlock
    // after it.
    releaseSdkObjects();
    std::lock_guard<std::mutex> lock(m_objectsLock);
    m_sdkDevice = device;
    m_sdkDevice->AddRef();
    m_present = true;
    BSTR name = nullptr;
    if (device->GetModelName(&name) == 0) m_info.name = takeBstr(name);
    m_info.capabilities = capabilityInput;
    m_info.persistentId = 0;
    m_info.topologicalId = 0;
    m_input->setSdkInput(sdkInput);
    // setSdkInput() took its own reference, so the one from queryInterface goes back here.
    sdkInput->Release();
    if (auto* deck = queryInterface<IPortavioDeckControl>(device)) {
        // The reference from queryInterface is kept in m_sdkDeck until releaseSdkObjects(). A
        // device without a deck leaves the deck control unbound and the capability bit unset.
        m_sdkDeck = deck;
        m_deckControl->bind(deck);
        m_info.capabilities |= capabilityDeckControl;
    }
    return Errors::Success;
}

// Removal is decided first by m_present; otherwise the input answers, and it too reports removed
// while it has no SDK input.
int32_t StreamingDevice::state()
{
    if (!m_present) return stateRemoved;
    return m_input->stateForDevice();
}

bool StreamingDevice::isFormatSupported(const MediaFormat& format, bool output)
{
    return !output && m_input->isFormatSupported(format);
}

int32_t StreamingDevice::enable(const MediaFormat& format, bool output)
{
    if (output) return Errors::Refused;
    return m_input->enable(format);
}

bool StreamingDevice::isInUse() { return m_input->isEnabled(); }

// Returns true only when the input was enabled and had to be disabled.
bool StreamingDevice::disableAll()
{
    if (!m_input->isEnabled()) return false;
    m_input->disable();
    return true;
}

// Compares pointers under the lock because attach() and releaseSdkObjects() change m_sdkDevice;
// false while nothing is attached.
bool StreamingDevice::isSame(IUnknown* sdkDevice)
{
    std::lock_guard<std::mutex> lock(m_objectsLock);
    return m_sdkDevice && static_cast<IUnknown*>(m_sdkDevice) == sdkDevice;
}

void StreamingDevice::deviceModeChanged(uint32_t mode) { m_input->deviceModeChanged(mode); }

// ---- input

StreamingDeviceInput::StreamingDeviceInput() : m_mode(kModeUnknown) {}

// After shutdown() both pointers are already null; the checks cover an input released without it.
StreamingDeviceInput::~StreamingDeviceInput()
{
    if (m_encoderConfig) m_encoderConfig->Release();
    if (m_sdkInput) m_sdkInput->Release();
}

// Dropping the delegate first means that stopping the encoder in setSdkInput() can no longer lead
// to a call into it.
void StreamingDeviceInput::shutdown()
{
    m_delegate.set(nullptr);
    setSdkInput(nullptr);
}

HRESULT StreamingDeviceInput::QueryInterface(REFIID riid, void** ppv)
{
    // COM expects the result pointer to be null whenever the interface is refused, so it is
    // cleared before the test.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IQMXStreamingH264InputCallback) {
        *ppv = static_cast<IQMXStreamingH264InputCallback*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG StreamingDeviceInput::Release()
{
    // The count is kept in a local because no member may be read after the delete.
    ULONG n = m_refs.release();
    if (n == 0) delete this;
    return n;
}

// Swaps the encoder under m_lock; null only detaches. The old encoder loses its callback before
// its capture is stopped, and the presets and mode that belonged to it are forgotten. The new one
// gets a reference of this object's own, so the caller keeps and releases its own.
void StreamingDeviceInput::setSdkInput(IQMXStreamingDeviceInput* sdk)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sdkInput) {
        m_sdkInput->SetCallback(nullptr);
        m_sdkInput->StopCapture();
        m_sdkInput->Release();
        m_sdkInput = nullptr;
        m_presets.clear();
        m_mode = kModeUnknown;
    }
    if (m_encoderConfig) {
        m_encoderConfig->Release();
        m_encoderConfig = nullptr;
    }
    if (sdk) {
        m_sdkInput = sdk;
        m_sdkInput->AddRef();
        m_sdkInput->SetCallback(this);
        refreshPresets();
        // May stay null when the encoder lacks this interface; enable() then fails.
        m_encoderConfig = queryInterface<IQMXStreamingEncoderConfiguration>(m_sdkInput);
    }
}

int32_t StreamingDeviceInput::setDelegate(DeviceInputDelegate* delegate)
{
    m_delegate.set(delegate);
    return Errors::Success;
}

bool StreamingDeviceInput::isEnabled()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_enabled;
}

uint32_t StreamingDeviceInput::mode()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mode;
}

bool StreamingDeviceInput::isCapturing()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_capturing;
}

bool StreamingDeviceInput::isStopRequested()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stopRequested;
}

// Stops the encoder and waits until it reports idle. The caller passes m_lock held, and the wait
// gives it up so that deviceModeChanged() can store new modes; callers must therefore recheck
// members afterwards. Without force, nothing is done unless a capture is marked as running.
int32_t StreamingDeviceInput::stopEncoding(bool force, std::unique_lock<std::mutex>& lock)
{
    if (!m_sdkInput || (!force && !m_capturing)) return Errors::Refused;
    // In any mode other than these two, such as stopping or unknown, no call is made and only the
    // wait below applies.
    if (m_mode == kEncoding) {
        if (m_sdkInput->StopCapture() != 0) return Errors::EncoderCallFailed;
        // Lets deviceModeChanged() tell a requested stop from one the encoder made by itself,
        // which the delegate is told about.
        m_stopRequested = true;
    } else if (m_mode == kIdle) {
        m_capturing = false;
        m_stopRequested = false;
    }
    bool idle = true;
    // With reports after 3 and 6 seconds, the second being idle, the stop succeeds although it
    // took longer than 5 seconds in total; 5 seconds without a report end it as a failure.
    while (m_mode != kIdle) {
        // Every report restarts the wait; a whole wait without one gives up.
        uint64_t seen = m_modeReports;
        if (!deviceTiming().waitFor(m_modeChanged, lock, kStopWaitMs, [&] { return m_modeReports != seen; })) {
            idle = false;
            break;
        }
    }
    // The flags are cleared even on failure, so a silent encoder does not leave the input marked
    // as capturing.
    if (!idle) {
        m_capturing = false;
        m_stopRequested = false;
        return Errors::EncoderCallFailed;
    }
    return Errors::Success;
}

void StreamingDeviceInput::disable()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_mode != kIdle || m_capturing) {
        // A refusal or failure still ends with m_capturing false, so disabling goes through
        // whatever the encoder answers.
        if (stopEncoding(false, lock) != 0) m_capturing = false;
    }
    m_enabled = false;
}

// Brings the encoder to idle, sets its processing flag, then looks up the encoding mode named by
// the format's parameters and applies it only if its codec and picture match the request. An input
// already enabled must be disabled first.
int32_t StreamingDeviceInput::enable(const MediaFormat& format)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_sdkInput || m_enabled) return Errors::Refused;
    if (!(m_mode == kIdle && !m_capturing)) {
        // Forced because the mode may be unknown with no capture running; the call then just waits
        // for an idle report.
        if (m_mode != kIdle) stopEncoding(true, lock);
        // m_lock was free during the wait, so the encoder may have been detached or started
        // meanwhile; everything is tested again.
        if (!m_sdkInput || m_mode != kIdle || m_capturing || m_stopRequested) return Errors::Refused;
    }
    if (!m_encoderConfig) return Errors::EncoderCallFailed;
    BOOL flag = 0;
    // The encoder flag has the opposite sense of the option, so equal values mean it needs
    // changing: with the option true and the flag 1, it is set to 0; with the flag already 0, it
    // is left alone. If the flag can't be read, the step is skipped.
    if (m_encoderConfig->GetFlag(kFrameProcessing, &flag) == 0 && (flag != 0) == m_options.disableEncoderFlag) {
        if (m_encoderConfig->SetFlag(kFrameProcessing, m_options.disableEncoderFlag ? 0 : 1) != 0)
            return Errors::EncoderCallFailed;
    }
    IQMXStreamingVideoEncodingMode* mode = findEncodingMode(format.image.encodingParameters, true);
    if (!mode) return Errors::Refused;
    MediaFormat modeFormat;
    int32_t result = Errors::Success;
    if (!formatOfEncodingMode(mode, modeFormat) || !format.strictMatches(modeFormat, matchStrict | matchSameCodec))
        result = Errors::EncoderCallFailed;
    else if (m_sdkInput->SetVideoEncodingMode(mode) != 0)
        result = Errors::EncoderCallFailed;
    // findEncodingMode() hands over a reference, which is returned on success and failure alike.
    mode->Release();
    if (result != Errors::Success) return result;
    m_currentFormat = format;
    // A format with neither image nor audio codec succeeds but leaves the input disabled.
    m_enabled = format.image.codec != 0 || format.audio.codec != 0;
    return Errors::Success;
}

bool StreamingDeviceInput::isFormatSupported(const MediaFormat& format)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // While disabled, no format that names a codec is accepted; otherwise the format is compared
    // with the one enable() last took.
    if (!m_enabled && (format.image.codec != 0 || format.audio.codec != 0)) return false;
    return sameAudio(format.audio, m_currentFormat.audio) &&
           format.strictMatches(m_currentFormat, matchStrict | matchSameAudio | matchSameCodec | matchExactSize);
}

// Requires an idle encoder with no capture marked. A failed start also disables the input, so
// enable() has to be called again.
int32_t StreamingDeviceInput::startStreams()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sdkInput || m_capturing || m_mode != kIdle) return Errors::Refused;
    if (m_sdkInput->StartCapture() != 0) {
        m_enabled = false;
        return Errors::EncoderCallFailed;
    }
    m_capturing = true;
    // The encoder encodes from here on, but says so later, from the SDK's
    // thread: until then the last report ('idle') is stale, and a stop made
    // meanwhile has to stop it all the same instead of taking it for idle.
    m_mode = kEncoding;
    return Errors::Success;
}

int32_t StreamingDeviceInput::stopStreams()
{
    std::unique_lock<std::mutex> lock(m_lock);
    return stopEncoding(false, lock);
}

int32_t StreamingDeviceInput::prepareForRecording()
{
    std::unique_lock<std::mutex> lock(m_lock);
    stopEncoding(false, lock);
    if (m_sdkInput && !m_capturing) {
        m_capturing = true;
        // With this flag set, the next idle report clears both flags without calling the delegate.
        m_stopRequested = true;
        return Errors::Success;
    }
    return Errors::Refused;
}

bool StreamingDeviceInput::isStreaming() { return isCapturing(); }

bool StreamingDeviceInput::hasInputSignal()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return currentInputMode() != kInputUnknown;
}

void StreamingDeviceInput::setInputOptions(const InputOptions& options)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_options = options;
}

int32_t StreamingDeviceInput::stateForDevice()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sdkInput) return stateRemoved;
    return m_enabled ? stateInUse : stateAvailable;
}

// Entry point for the encoder's mode reports. It stores the mode, adjusts the capture flags and
// wakes a waiting stopEncoding().
void StreamingDeviceInput::deviceModeChanged(uint32_t mode)
{
    {
        DevLogger log;
        if (log.active())
            log.header(this, "MediaLib::StreamingDeviceInput::deviceModeChanged") << "mode:" << fourCCText(mode);
    }
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_mode = mode;
        // Counted even when the mode repeats, since stopEncoding() waits for a report, not for a
        // different mode.
        ++m_modeReports;
        if (mode == kIdle) {
            // Read before the flag is cleared below: an idle that nobody asked for is passed to
            // the delegate, one that ends a requested stop is not.
            notify = !m_stopRequested;
            m_capturing = false;
            m_stopRequested = false;
        } else if (mode != kEncoding && mode != kStopping) {
            m_capturing = false;
            m_stopRequested = false;
        }
    }
    m_modeChanged.notify_all();
    if (notify) {
        // Called with m_lock released, because a delegate that calls back into the input would
        // otherwise deadlock on it.
        CallbackGate<DeviceInputDelegate>::Pass delegate(m_delegate);
        if (delegate) delegate->inputModeChanged();
    }
}

HRESULT StreamingDeviceInput::H264NALPacketArrived(IQMXStreamingH264NALPacket* packet)
{
    // Packets that arrive while the input is disabled are dropped and answered with success.
    if (!isEnabled()) return 0;
    CallbackGate<DeviceInputDelegate>::Pass delegate(m_delegate);
    if (!delegate) return 0;
    const HRESULT result = delegate->nalPacketArrived(packet);
    countDelivery();
    return result;
}

HRESULT StreamingDeviceInput::H264AudioPacketArrived(IQMXStreamingAudioPacket* packet)
{
    if (!isEnabled()) return 0;
    CallbackGate<DeviceInputDelegate>::Pass delegate(m_delegate);
    return delegate ? delegate->audioPacketArrived(packet) : 0;
}

HRESULT StreamingDeviceInput::H264VideoInputModeChanged()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        uint32_t detected = currentInputMode();
        // A changed signal is passed on only while the encoder is idle and the new mode is known;
        // during encoding or on signal loss the delegate hears nothing.
        wake = m_mode == kIdle && detected != kInputUnknown;
    }
    if (!wake) return 0;
    CallbackGate<DeviceInputDelegate>::Pass delegate(m_delegate);
    return delegate ? delegate->inputModeChanged() : 0;
}

// The caller holds m_lock, which keeps m_sdkInput from being swapped during the query.
uint32_t StreamingDeviceInput::currentInputMode()
{
    uint32_t mode = kInputUnknown;
    // Reset after a failure, because the call may have written to the variable before failing.
    if (!m_sdkInput || m_sdkInput->GetCurrentDetectedVideoInputMode(&mode) != 0) mode = kInputUnknown;
    DevLogger log;
    if (log.active())
        log.header(this, "MediaLib::StreamingDeviceInput::getCurrentDetectedVideoInputMode")
            << "input mode:" << fourCCText(mode);
    return mode;
}

// ---- encoding settings

int32_t StreamingDeviceInput::refreshPresets()
{
    m_presets.clear();
    if (!m_sdkInput) return Errors::Refused;
    IQMXStreamingVideoEncodingModePresetIterator* it = nullptr;
    if (m_sdkInput->GetVideoEncodingModePresetIterator(kPresetInputMode, &it) != 0 || !it)
        return Errors::EncoderCallFailed;
    IQMXStreamingVideoEncodingMode* mode = nullptr;
    while (it->Next(&mode) == 0 && mode) {
        EncodingPreset preset;
        preset.presetId = int32_t(mode->GetPresetID());
        BSTR name = nullptr;
        if (mode->GetName(&name) == 0) preset.name = takeBstr(name);
        int64_t kbps = 0;
        if (mode->GetInt(fourCC("vbrt"), &kbps) == 0) preset.videoBitRate = int32_t(uint32_t(kbps));
        m_presets.push_back(preset);
        mode->Release();
        mode = nullptr;
    }
    it->Release();
    return Errors::Success;
}

// Finds the mode for a parameter string and returns it with a reference the caller must release,
// or null. Empty parameters mean the first preset offered and work without a signal; explicit ones
// need a detected input mode. The caller holds m_lock.
IQMXStreamingVideoEncodingMode* StreamingDeviceInput::findEncodingMode(const std::string& parameters, bool apply)
{
    if (!m_sdkInput) return nullptr;
    unsigned wantedPreset = 1, wantedRate = 0;
    bool byDefault = parameters.empty();
    if (!byDefault && !parseEncodingParameters(parameters, wantedPreset, wantedRate)) return nullptr;
    uint32_t inputMode = currentInputMode();
    if (inputMode == kInputUnknown) {
        if (!byDefault) return nullptr;
        inputMode = kPresetInputMode;
    }
    IQMXStreamingVideoEncodingModePresetIterator* it = nullptr;
    if (m_sdkInput->GetVideoEncodingModePresetIterator(inputMode, &it) != 0 || !it) return nullptr;
    IQMXStreamingVideoEncodingMode* mode = nullptr;
    IQMXStreamingVideoEncodingMode* found = nullptr;
    while (it->Next(&mode) == 0 && mode) {
        if (byDefault || mode->GetPresetID() == wantedPreset) {
            // The reference from Next() passes to the result; presets skipped over are released as
            // the loop goes on.
            found = mode;
            break;
        }
        mode->Release();
        mode = nullptr;
    }
    it->Release();
    if (!found || byDefault) return found;
    int64_t kbps = 0;
    // The preset can be used as it is when its own rate is the wanted one. For preset 3 listed at
    // 5000, a request for 4000 goes on to make a mutable copy with its rate set to 4000.
    if (found->GetInt(fourCC("vbrt"), &kbps) == 0 && kbps == int64_t(wantedRate)) return found;
    // Only enable() asks for this; the query methods pass false, so looking up a format does not
    // change the encoder's mode.
    if (apply && m_sdkInput->SetVideoEncodingMode(found) != 0) {
        found->Release();
        return nullptr;
    }
    IQMXStreamingMutableVideoEncodingMode* copy = nullptr;
    HRESULT hr = found->CreateMutableVideoEncodingMode(&copy);
    found->Release();
    if (hr != 0 || !copy) return nullptr;
    copy->SetInt(fourCC("vbrt"), int64_t(wantedRate));
    return copy;
}

// Turns a frame rate code into a frame duration and time scale. Interlaced entries hold frames per
// second, not fields: "e59i" gives 1001/30000 with interlaced set, and "e25p" gives 1000/25000. An
// unknown code returns false with the outputs untouched.
bool StreamingDeviceInput::frameRateOfCode(int64_t code, int64_t& frameDuration, int64_t& frameDurationScale,
                                           bool& interlaced)
{
    struct Rate {
        uint32_t code;
        double fps;
        bool interlaced;
    };
    static const Rate table[] = {
        {fourCC("e23p"), 23.976, false}, {fourCC("e24p"), 24, false},    {fourCC("e25p"), 25, false},
        {fourCC("e29p"), 29.97, false},  {fourCC("e30p"), 30, false},    {fourCC("e50i"), 25, true},
        {fourCC("e50p"), 50, false},     {fourCC("e59i"), 29.97, true},  {fourCC("e59p"), 59.94, false},
        {fourCC("e60i"), 30, true},      {fourCC("e60p"), 60, false},
    };
    for (const Rate& r : table) {
        if (int64_t(r.code) != code) continue;
        interlaced = r.interlaced;
        // The fractional rates are matched within a small window, since exact comparison of
        // floating-point values is fragile, and get the exact 1001-based ratios instead of a
        // rounded scale.
        if (r.fps > 29.96 && r.fps < 29.98) {
            frameDuration = 1001;
            frameDurationScale = 30000;
        } else if (r.fps > 23.966 && r.fps < 23.986) {
            frameDuration = 1001;
            frameDurationScale = 24000;
        } else if (r.fps > 59.93 && r.fps < 59.95) {
            frameDuration = 1001;
            frameDurationScale = 60000;
        } else {
            frameDuration = 1000;
            frameDurationScale = int64_t(float(r.fps) * 1000.0f);
        }
        return true;
    }
    return false;
}

// Picks the field order from picture size and frame rate, so both must be set in the format.
// 720x486 at 29.97 gives 3, 720x576 at 25 gives 2, 1920x1080 at 29.97 gives 2, and a size not
// listed gives 1, the value also used for progressive modes.
uint32_t StreamingDeviceInput::fieldOrderForInterlaced(const MediaFormat& format)
{
    uint32_t w = format.image.width, h = format.image.height;
    if (w == 720 && (h == 486 || h == 480)) {
        if (format.hasFrameRate(29.97f)) return 3;
        if (format.hasFrameRate(23.976f) || format.hasFrameRate(59.94f)) return 1;
        return 3;
    }
    if (w == 720 && h == 576) {
        if (format.hasFrameRate(25.0f)) return 2;
        if (format.hasFrameRate(50.0f)) return 1;
        return 2;
    }
    if (w == 1920 && h == 1080) {
        if (format.hasFrameRate(25.0f) || format.hasFrameRate(29.97f) || format.hasFrameRate(30.0f)) return 2;
        return 1;
    }
    return 1;
}

// Fills the format from the mode's settings. It is cleared at the start, so a false return can
// leave it partly filled.
bool StreamingDeviceInput::formatOfEncodingMode(IQMXStreamingVideoEncodingMode* mode, MediaFormat& format)
{
    if (!mode) return false;
    format.clear();
    format.stereoMode = 0;
    format.image.codec = imageH264;
    format.image.width = mode->GetDestWidth();
    format.image.height = mode->GetDestHeight();
    int64_t code = 0;
    bool interlaced = false;
    if (mode->GetInt(fourCC("vfrt"), &code) != 0) return false;
    if (!frameRateOfCode(code, format.frameDuration, format.frameDurationScale, interlaced)) return false;
    // Size and frame duration are already in place here, as fieldOrderForInterlaced() reads them.
    format.image.fieldOrder = interlaced ? fieldOrderForInterlaced(format) : 1;
    int64_t kbps = 0;
    mode->GetInt(fourCC("vbrt"), &kbps);
    format.image.encodingParameters = formatEncodingParameters(mode->GetPresetID(), unsigned(kbps));
    int64_t audioCodec = 0;
    if (mode->GetInt(fourCC("acdc"), &audioCodec) == 0 && audioCodec == int64_t(fourCC("AAC "))) {
        int64_t rate = 0, channels = 0, audioKbps = 0;
        mode->GetInt(fourCC("asrt"), &rate);
        mode->GetInt(fourCC("achc"), &channels);
        mode->GetInt(fourCC("abrt"), &audioKbps);
        format.audio.codec = audioAac;
        format.audio.sampleRate = uint32_t(rate);
        format.audio.channelCount = uint32_t(channels);
        // An audio rate of 128 becomes "1;128".
        format.audio.encodingParameters = "1;" + std::to_string(uint64_t(audioKbps));
    } else {
        // Any codec other than AAC, or none reported, yields a format without audio.
        format.audio.clear();
    }
    return true;
}

// Default bit rate for an input mode, and whether it is high definition. The codes are case
// sensitive: "Hp50" gives 10000 while "hp50" gives 5500.
bool StreamingDeviceInput::inputModeDefaults(uint32_t inputMode, int32_t& kbps, bool& highDefinition)
{
    switch (inputMode) {
    case fourCC("ntsc"): case fourCC("pal "): kbps = 3500; highDefinition = false; return true;
    case fourCC("ntsp"): case fourCC("palp"): kbps = 4500; highDefinition = false; return true;
    case fourCC("23ps"): case fourCC("24ps"): case fourCC("Hp25"): case fourCC("Hp29"): case fourCC("Hp30"):
    case fourCC("Hi50"): case fourCC("Hi59"): case fourCC("Hi60"): kbps = 8500; highDefinition = true; return true;
    case fourCC("Hp50"): case fourCC("Hp59"): case fourCC("Hp60"): kbps = 10000; highDefinition = true; return true;
    case fourCC("hp50"): case fourCC("hp59"): case fourCC("hp60"): kbps = 5500; highDefinition = true; return true;
    default: return false;
    }
}

int32_t StreamingDeviceInput::encodingPresets(std::vector<EncodingPreset>& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Copies the list built when the encoder was attached, so the encoder is not asked; with none
    // attached the list is empty and the call still succeeds.
    out = m_presets;
    return Errors::Success;
}

int32_t StreamingDeviceInput::defaultEncodingParameters(std::string& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    IQMXStreamingVideoEncodingMode* mode = findEncodingMode(std::string(), false);
    if (!mode) return Errors::EncoderCallFailed;
    int64_t kbps = 0;
    HRESULT hr = mode->GetInt(fourCC("vbrt"), &kbps);
    // Both values are read before the release, which may destroy the mode.
    unsigned preset = mode->GetPresetID();
    mode->Release();
    if (hr != 0) return Errors::EncoderCallFailed;
    out = formatEncodingParameters(preset, unsigned(kbps));
    return Errors::Success;
}

int32_t StreamingDeviceInput::currentEncodingFormat(MediaFormat& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sdkInput) return Errors::EncoderCallFailed;
    IQMXStreamingVideoEncodingMode* mode = nullptr;
    if (m_sdkInput->GetCurrentVideoEncodingMode(&mode) != 0 || !mode) return Errors::EncoderCallFailed;
    bool ok = formatOfEncodingMode(mode, out);
    mode->Release();
    return ok ? Errors::Success : Errors::EncoderCallFailed;
}

int32_t StreamingDeviceInput::formatForEncodingParameters(const std::string& parameters, MediaFormat& out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    IQMXStreamingVideoEncodingMode* mode = findEncodingMode(parameters, false);
    if (!mode) return Errors::EncoderCallFailed;
    bool ok = formatOfEncodingMode(mode, out);
    mode->Release();
    if (!ok) return Errors::EncoderCallFailed;
    // Puts back the caller's own string in place of the one formatOfEncodingMode() composed from
    // the mode.
    out.image.encodingParameters = parameters;
    return Errors::Success;
}

// Gives the suggested, lowest and highest bit rate for a preset with the present input signal; it
// fails without a signal. The outputs count only on success, since some may be written before a
// failure.
int32_t StreamingDeviceInput::encodingBitRateRange(const std::string& parameters, int32_t& value, int32_t& minimum,
                                                   int32_t& maximum)
{
    uint32_t inputMode;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        inputMode = currentInputMode();
    }
    if (inputMode == kInputUnknown) return Errors::EncoderCallFailed;
    unsigned preset = 0, rate = 0;
    if (!parseEncodingParameters(parameters, preset, rate)) return Errors::EncoderCallFailed;
    minimum = 0;
    int32_t defaultKbps = 0;
    bool hd = false;
    if (!inputModeDefaults(inputMode, defaultKbps, hd)) return Errors::EncoderCallFailed;
    value = defaultKbps;
    // Lower limit shared by most presets, depending on the definition of the input.
    const int32_t m = hd ? 2000 : 1000;
    switch (preset) {
    // These two take the input's default: "Hp59" gives 10000 within 2000 to 20000, "ntsc" gives
    // 3500 within 1000 to 20000. The other presets suggest a fixed rate.
    case 0: case 1: value = defaultKbps; minimum = m; maximum = 20000; break;
    case 2: value = 4000; minimum = m; maximum = 5000; break;
    case 3: value = 5000; minimum = m; maximum = 10000; break;
    // The one preset whose lower limit does not depend on the definition, as its maximum of 1500
    // lies below the high-definition limit of 2000.
    case 4: value = 1200; minimum = 1000; maximum = 1500; break;
    case 5: value = 5000; minimum = m; maximum = 8000; break;
    case 6: value = 6000; minimum = m; maximum = 20000; break;
    default: return Errors::EncoderCallFailed;
    }
    return Errors::Success;
}

} // namespace MediaLib

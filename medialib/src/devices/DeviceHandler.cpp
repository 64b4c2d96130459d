// The per-device front object.
#include "medialib/DeviceHandler.h"

#include "medialib/FourCC.h"

namespace MediaLib {

namespace {
// One device is fronted here: it is enabled and disabled, recordings are started and stopped, and
// deck events become recording callbacks. The handler registers itself as the deck's delegate and
// takes itself off again on destruction. A recording can end by request, by a reported error, by
// dropped frames or by a deck event. Before the handler aborts the deck itself it stores the
// reason, and the abort event then reports that reason in place of a plain user abort.
constexpr uint32_t kModeNotOpened = fourCC("potn");
constexpr uint32_t kModeVtrControl = fourCC("vtrc");
constexpr uint32_t kModeCapture = fourCC("capm");
constexpr uint32_t kEventAborted = fourCC("abte");
constexpr uint32_t kEventCaptureComplete = fourCC("ccev");
constexpr uint32_t kEventExportComplete = fourCC("exce");
constexpr uint32_t kEventPrepareForCapture = fourCC("pfce");
constexpr uint32_t kEventPrerollFinished = fourCC("pfee");
constexpr uint32_t kErrorUserAbort = fourCC("uaer");
} // namespace

DeviceHandler::DeviceHandler(std::shared_ptr<Device> device) { setDevice(std::move(device)); }

DeviceHandler::~DeviceHandler()
{
    if (m_device) {
        m_device->disableAll();
        // The deck reports to this handler; stop them before it goes.
        if (hasDeck() && m_device->deckControl()) m_device->deckControl()->setDelegate(nullptr);
    }
}

void DeviceHandler::setDevice(std::shared_ptr<Device> device)
{
    m_device = std::move(device);
    // A null device is allowed: hasDeck() is then false and nothing is dereferenced.
    if (hasDeck() && m_device->deckControl()) m_device->deckControl()->setDelegate(this);
}

// Covers the null check as well, so after a true answer the callers use m_device directly.
bool DeviceHandler::hasDeck() const { return m_device && (m_device->info().capabilities & capabilityDeckControl); }

const DeviceInfo& DeviceHandler::deviceInfo() const
{
    // A static empty record, so that a reference can be returned even without a device.
    static const DeviceInfo none;
    return m_device ? m_device->info() : none;
}

DeviceInput* DeviceHandler::input() { return m_device ? m_device->input() : nullptr; }

int DeviceHandler::deviceState() { return m_device ? m_device->state() : stateRemoved; }

bool DeviceHandler::isInUse() { return m_device ? m_device->isInUse() : false; }

bool DeviceHandler::isSameDevice(IUnknown* sdkDevice) { return m_device && m_device->isSame(sdkDevice); }

void DeviceHandler::disableAll()
{
    std::lock_guard<std::mutex> lock(m_deviceLock);
    if (m_device) m_device->disableAll();
}

bool DeviceHandler::isFormatSupported(const MediaFormat& format, bool output)
{
    std::lock_guard<std::mutex> lock(m_deviceLock);
    return m_device && m_device->isFormatSupported(format, output);
}

DeviceHandler::Error DeviceHandler::enableInput(const MediaFormat& format)
{
    std::lock_guard<std::mutex> lock(m_deviceLock);
    if (!m_device) return Errors::Refused;
    // Called on the device itself: this class's own disableAll would lock m_deviceLock a second
    // time and deadlock.
    m_device->disableAll();
    return Error(m_device->enable(format, false));
}

void DeviceHandler::setInputOptions(const InputOptions& options)
{
    if (m_device && (m_device->info().capabilities & capabilityInput) && m_device->input())
        m_device->input()->setInputOptions(options);
}

// Built on m_externalLock, not on the m_deviceLock that the enable and disable calls here take.
std::shared_ptr<ExternalLock> DeviceHandler::lock() { return std::make_shared<ExternalLock>(m_externalLock); }

uint32_t DeviceHandler::deckMode()
{
    // Stays the answer when there is no deck, or when currentState leaves its outputs alone as the
    // DeckControl default does.
    uint32_t mode = kModeNotOpened;
    if (hasDeck() && m_device->deckControl()) {
        uint32_t vtr = 0, flags = 0;
        m_device->deckControl()->currentState(&mode, &vtr, &flags);
    }
    return mode;
}

DeviceHandler::Error DeviceHandler::startRecord(ClipPtr clip, bool stopOnDroppedFrames)
{
    CaptureParameters parameters;
    // A recording started here carries no deck range: both points are zero.
    parameters.inPoint = QMX::Util::CTimeCode(0);
    parameters.outPoint = QMX::Util::CTimeCode(0);
    m_stopOnDroppedFrames = stopOnDroppedFrames;
    clipArmed(clip, parameters, true);
    recordStart();
    m_deckCaptureMode = true;
    m_recording = true;
    clipStarted(clip, 0, 0, 0);
    return Errors::Success;
}

// Success selects the normal stop; any other code is passed on as the reason for an abort.
void DeviceHandler::stopRecord(Error error)
{
    if (error != Errors::Success)
        recordAborted(error);
    else
        recordStop();
    m_deckCaptureMode = false;
    m_recording = false;
}

// Without a deck this does nothing. Text and code are stored before anything else happens, so an
// abort event finds the reason. With no recording running, the deck is aborted and its event does
// the reporting; during a recording, the recording is ended here and the deck is not told.
void DeviceHandler::reportError(Error error, std::wstring text)
{
    if (!hasDeck()) return;
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        m_lastDeckErrorText = std::move(text);
    }
    m_lastDeckError = error;
    if (!m_recording) {
        if (m_device->deckControl()) m_device->deckControl()->abort();
        return;
    }
    if (error != Errors::Success)
        recordAborted(error);
    else
        recordStop();
    m_deckCaptureMode = false;
    m_recording = false;
}

void DeviceHandler::onFramesDropped(uint64_t count)
{
    // Without stop-on-drop, losses are only passed on, and a count of zero is not reported.
    if (!m_stopOnDroppedFrames) {
        if (count != 0) framesDropped(count);
        return;
    }
    if (deckMode() != kModeVtrControl) {
        // Set before the abort, because the deck's abort event reads it.
        m_lastDeckError = Errors::DeckDroppedFrames;
        if (hasDeck() && m_device->deckControl()) m_device->deckControl()->abort();
    }
    // Only the first report ends the recording.
    if (m_recording.exchange(false)) {
        recordAborted(Errors::DeckDroppedFrames);
        m_deckCaptureMode = false;
    }
}

bool DeviceHandler::isDeckInVtrMode(bool) { return deckMode() == kModeVtrControl; }

// The result for a code not listed is DeckOtherError, so an unknown code cannot pass as success.
DeviceHandler::Error DeviceHandler::errorForDeckError(uint32_t deckError)
{
    switch (deckError) {
    case fourCC("noer"): return Errors::Success;
    case fourCC("uaer"): return Errors::DeckUserAbort;
    case fourCC("eter"): return Errors::DeckTimeoutError;
    case fourCC("mier"): return Errors::DeckStartFailed;
    case fourCC("nter"): return Errors::DeckNotReady;
    case fourCC("nvfc"): return Errors::DeckNoVideoFrames;
    default: return Errors::DeckOtherError;
    }
}

int DeviceHandler::deckControlEventReceived(uint32_t event, uint32_t deckError)
{
    // Each event drops capture mode first. Only the prepare and preroll events raise it again, and
    // only if the deck is in its capture mode at that moment.
    m_deckCaptureMode = false;
    uint32_t mode = deckMode();
    switch (event) {
    case kEventAborted: {
        Error result = errorForDeckError(deckError);
        if (deckError == kErrorUserAbort) {
            // An abort the handler asked for reports its own reason; a user
            // abort with none recorded is still a failure.
            Error recorded = m_lastDeckError;
            // Example: onFramesDropped stores DeckDroppedFrames and aborts, the deck reports a
            // user abort, and the recording ends with DeckDroppedFrames.
            result = recorded != Errors::Success ? recorded : Errors::DeckUserAbort;
        }
        recordAborted(result);
        break;
    }
    case kEventCaptureComplete:
    // A finished capture and a finished export both end as a normal stop.
    case kEventExportComplete: recordStop(); break;
    case kEventPrepareForCapture:
        if (mode == kModeCapture) m_deckCaptureMode = true;
        recordPrepare();
        break;
    case kEventPrerollFinished:
        if (mode == kModeCapture) m_deckCaptureMode = true;
        recordStart();
        break;
    default: break;
    }
    return 0;
}

int DeviceHandler::deckControlStatusChanged(uint32_t flags, uint32_t mask)
{
    // Runs if the mask has either of its two low bits and then passes both flags: flags 0x2 with
    // mask 0x2 gives false and true, while mask 0x4 is ignored.
    if (mask & 0x3) deckStatusChanged((flags & 0x1) != 0, (flags & 0x2) != 0);
    return 0;
}

int DeviceHandler::vtrControlStateChanged(uint32_t state, uint32_t)
{
    vtrStateChanged(state);
    return 0;
}

int DeviceHandler::timecodeUpdate(uint32_t) { return 0; }

} // namespace MediaLib

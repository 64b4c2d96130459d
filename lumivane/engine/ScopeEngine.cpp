// The capture callback and the device: opening, display modes, starting and
// stopping, and per frame the unpack, the metering, the analysis and the
// hand-over of the newest frame to the display.
#include "ScopeEngine.h"

#include "FrameUnpack.h"
#include "LayoutSettings.h"
#include "Support.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

const AcceptedDeviceModel kAcceptedDevices[6] = {
    {"Lumivane", true},       {"Lumivane Mini", false}, {"OVIK Halden 2", false},
    {"OVIK Halden 1", false}, {"Vantrel Fenlo", false}, {"Morvath Q2", false},
};

namespace {
const int kChannelPairs[4][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
constexpr std::uint32_t kNoSignal = 1u << 31;
constexpr std::uint32_t kDeviceUnavailable = 1u << 21;
constexpr std::size_t kInitialPixels = 1920u * 1080u;

// Frames are lost only where the capture thread falls behind: it asks for a
// higher priority than drawing and other programs where the system allows
// it (a privilege, or a nice limit that permits it), once per thread.
void raiseCaptureThreadPriority()
{
    thread_local bool tried = false;
    if (tried)
        return;
    tried = true;
    const id_t self = id_t(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, self, kCaptureThreadNice) != 0)
        debugPrint("ScopeEngine: the capture thread keeps its priority (%s)\n", std::strerror(errno));
}

std::string bstrToUtf8(BSTR text) { return text ? com::toUtf8(text, SysStringLen(text)) : std::string(); }
} // namespace

ScopeEngine::ScopeEngine()
    : m_clock(systemLocalTime), m_sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
    for (auto& b : m_buffers)
        b.histogram.assign(1024, 0);
    ensureCapacity(kInitialPixels);
    std::string name = activeProfileName(), reason;
    if (name.empty() || !m_errorLogger.loadProfile(name, &reason)) {
        ErrorProfile p = m_errorLogger.profile();
        if (ErrorProfile::loadBuiltInFile(p))
            m_errorLogger.setProfile(p);
    }
    // A stored name that is no file name is taken as none; a file that is
    // there but does not load means other limits than the user chose.
    if (!reason.empty() && ErrorProfile::isValidProfileName(name))
        m_profileNotice = "Profile " + name + " could not be loaded: " + reason +
                          "\nError logging uses the built-in profile " + m_errorLogger.profile().name + ".";
    m_errorLogger.addListener(&m_fileLogging);
}

ScopeEngine::~ScopeEngine()
{
    closeDevice();
    m_errorLogger.removeListener(&m_fileLogging);
}

// Hears the SDK's device notifications for the engine: the removal of the
// card it opened, and, while that card is gone, the arrival of one it may
// take again. Counted, so that a notification on its way finds it; it
// reaches the engine only while attached.
class ScopeEngine::DeviceWatch final : public com::Implements<IPortavioDeviceNotificationCallback> {
public:
    DeviceWatch(ScopeEngine* engine, IPortavio* device) : m_engine(engine), m_device(device) {}
    void detach()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_engine = nullptr;
    }
    HRESULT PortavioDeviceArrived(IPortavio* device) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_engine && device && device != m_device.get() && m_engine->deviceArrived(device))
            m_device = com::Ref<IPortavio>(device);
        return S_OK;
    }
    HRESULT PortavioDeviceRemoved(IPortavio* device) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_engine && device && device == m_device.get())
            m_engine->deviceRemoved();
        return S_OK;
    }

private:
    std::mutex m_mutex;
    ScopeEngine* m_engine;
    com::Ref<IPortavio> m_device; // identifies the card held; never called
};

void ScopeEngine::watchDevice(IPortavio* device)
{
    // Without the SDK's notifications the card's removal goes unseen, as
    // before; capture does not depend on them.
    stopWatchingDevice();
    IPortavioDiscovery* discovery = nullptr;
    if (CoCreateInstance(CLSID_PortavioDiscovery, nullptr, CLSCTX_ALL, IID_IPortavioDiscovery,
                         reinterpret_cast<void**>(&discovery)) != S_OK ||
        !discovery)
        return;
    m_discovery = com::Ref<IPortavioDiscovery>::adopt(discovery);
    m_deviceWatch = new DeviceWatch(this, device);
    if (m_discovery->InstallDeviceNotifications(m_deviceWatch) != S_OK)
        stopWatchingDevice();
}

void ScopeEngine::stopWatchingDevice()
{
    if (m_discovery)
        m_discovery->UninstallDeviceNotifications();
    m_discovery.reset();
    if (m_deviceWatch) {
        m_deviceWatch->detach();
        m_deviceWatch->Release();
        m_deviceWatch = nullptr;
    }
}

void ScopeEngine::deviceRemoved()
{
    // No frame comes from a card that is gone: the last one would stay on
    // screen as if live. It is taken down as for a lost signal, and the
    // device is told offline.
    debugPrint("+++ Device removed\n");
    m_deviceGone = true;
    m_inputState = 0;
    withdrawFrames();
    if (m_deviceOnline.exchange(0) == 1)
        notify([](IAVInputListener& l) { l.deviceWentOffline(); });
    notify([](IAVInputListener& l) { l.inputWentOffline(); });
}

bool ScopeEngine::deviceArrived(IPortavio* device)
{
    // A card plugged in again is taken as at start: the first accepted one
    // to come, in the input connection and display mode in use when the
    // last one went, capturing if capture was on.
    if (!m_deviceGone)
        return false;
    const AcceptedDeviceModel* accepted = nullptr;
    if (acceptedModel(device, &accepted) != S_OK || !accepted)
        return false;
    com::Ref<IPortavioInput> input;
    com::Ref<IPortavioConfiguration> configuration;
    if (!takeInput(device, input, configuration))
        return false;
    debugPrint("Found Lumivane\n");
    com::Ref<IPortavioInput> old;
    {
        std::lock_guard<std::mutex> lock(m_inputLock);
        old = std::move(m_input);
        m_input = input;
        m_configuration = configuration;
    }
    if (old)
        old->SetCallback(nullptr);
    old.reset();
    // A card without the optical input takes SDI, as at start.
    m_hasOpticalInput = accepted->hasOpticalInput;
    applyInputConnection(m_connection == 1 && accepted->hasOpticalInput ? 1 : 0);
    // The old card's last frames are no picture of the new one's.
    m_previousFrame.reset();
    m_newestFrame.reset();
    m_pendingAudio.reset();
    input->SetCallback(this);
    m_deviceGone = false;
    if (m_deviceOnline.exchange(1) == 0) {
        notify([](IAVInputListener& l) { l.deviceCameOnline(); });
        debugPrint("+++ Device came online\n");
    }
    com::Ref<IPortavioDisplayMode> mode = com::Ref<IPortavioDisplayMode>::adopt(findDisplayMode(m_modeId));
    if (!mode)
        mode = com::Ref<IPortavioDisplayMode>::adopt(findDisplayMode(firstDisplayModeId()));
    if (mode) {
        setDisplayMode(mode.get());
        if (m_captureWanted) {
            m_cardReturned = true;
            startCapture();
        }
    }
    return true;
}

void ScopeEngine::reportTimeAway(const boost::posix_time::ptime& now)
{
    // The frames the signal had while the card was gone never reached the
    // analysis: the log names them, as any frames skipped, instead of
    // passing over the time in silence. Their timecodes are not known.
    if (m_lastFrameTime.is_special() || now.is_special() || m_frameDuration <= 0 || m_timeScale <= 0)
        return;
    const double away = double((now - m_lastFrameTime).total_microseconds()) / 1e6;
    const double frame = double(m_frameDuration) / double(m_timeScale);
    const long long missing = std::llround(away / frame) - 1;
    if (missing > 0)
        reportSkipped(std::uint64_t(missing), 0xFFFFFFFFu, 0xFFFFFFFFu);
}

void ScopeEngine::closeDevice()
{
    stopWatchingDevice();
    com::Ref<IPortavioInput> input;
    {
        std::lock_guard<std::mutex> lock(m_inputLock);
        m_configuration.reset();
        input = std::move(m_input);
    }
    if (input)
        input->SetCallback(nullptr);
    input.reset();
    m_displayMode.reset();
    m_previousFrame.reset();
    m_newestFrame.reset();
    m_pendingAudio.reset();
    m_initialized = false;
    m_deviceGone = false;
}

HRESULT ScopeEngine::QueryInterface(REFIID, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    AddRef();
    *ppv = static_cast<IPortavioInputCallback*>(this);
    return S_OK;
}

ULONG ScopeEngine::AddRef() { return ++m_refs; }

ULONG ScopeEngine::Release()
{
    ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

void ScopeEngine::setClock(LocalClock clock)
{
    m_clock = clock ? clock : LocalClock(systemLocalTime);
    m_errorLogger.setClock(m_clock);
}

void ScopeEngine::setSleeper(std::function<void(int)> sleeper)
{
    m_sleep = sleeper ? std::move(sleeper) : [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void ScopeEngine::setListener(IAVInputListener* listener)
{
    std::lock_guard<std::mutex> lock(m_listenerLock);
    m_listener = listener;
}

template <class F>
void ScopeEngine::notify(F&& f)
{
    std::lock_guard<std::mutex> lock(m_listenerLock);
    if (m_listener)
        f(*m_listener);
}

std::string ScopeEngine::modeName() const
{
    std::lock_guard<std::mutex> lock(m_nameLock);
    return m_modeName;
}

void ScopeEngine::ensureCapacity(std::size_t pixels)
{
    // Grown outside the per-frame path only (construction and mode changes),
    // so every mode the input offers fits.
    if (pixels <= m_capacity)
        return;
    auto grow = [pixels](FrameBuffers& b) {
        b.rgbFrame.assign(pixels, 0);
        b.lumaFrame.assign(pixels, 0);
        b.chromaFrame.assign(pixels * 2, 0);
        b.width = b.height = 0;
    };
    grow(*m_back);
    {
        std::lock_guard<std::timed_mutex> lock(m_frameLock);
        std::lock_guard<std::mutex> ready(m_readyLock);
        grow(*m_ready);
        grow(*m_front);
        m_readyFresh = false;
        m_haveFrame = false;
    }
    m_capacity = pixels;
}

HRESULT ScopeEngine::acceptedModel(IPortavio* device, const AcceptedDeviceModel** row)
{
    *row = nullptr;
    BSTR name = nullptr;
    if (device->GetModelName(&name) != S_OK)
        return E_FAIL;
    std::string model = bstrToUtf8(name);
    SysFreeString(name);
    for (const auto& accepted : kAcceptedDevices)
        if (model == accepted.modelName) {
            *row = &accepted;
            break;
        }
    return S_OK;
}

bool ScopeEngine::takeInput(IPortavio* device, com::Ref<IPortavioInput>& input,
                            com::Ref<IPortavioConfiguration>& configuration)
{
    input = com::Ref<IPortavioInput>::adopt(queryInterface<IPortavioInput>(device));
    if (!input) {
        debugPrint("Failed to get VideoInput interface from driver instance!\n");
        return false;
    }
    configuration = com::Ref<IPortavioConfiguration>::adopt(queryInterface<IPortavioConfiguration>(input.get()));
    if (!configuration) {
        debugPrint("Failed to get PortavioConfiguration interface from VideoInput instance!\n");
        input.reset();
        return false;
    }
    return true;
}

void ScopeEngine::openDevice()
{
    std::string error;
    com::Ref<IPortavioIterator> iterator;
    if (CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                         reinterpret_cast<void**>(iterator.put())) != S_OK ||
        !iterator) {
        debugPrint("Failed to get device iterator!\n");
        throw ScopeEngineConfigurationException("Could not connect to Lumivane capture device driver. Please check "
                                                "the device and driver are correctly installed.");
    }
    const char* kNoDevice = "A Lumivane device was not detected. Please install a Lumivane device and check the "
                            "latest drivers are installed.";
    com::Ref<IPortavio> device;
    if (iterator->Next(device.put()) != S_OK || !device) {
        debugPrint("No valid device!\n");
        throw ScopeEngineConfigurationException(kNoDevice);
    }
    const AcceptedDeviceModel* accepted = nullptr;
    while (device) {
        if (acceptedModel(device.get(), &accepted) != S_OK) {
            debugPrint("Failed in GetModelName()\n");
            error = "Failed to query capture device information. Please check Lumivane device is installed correctly.";
            break;
        }
        if (accepted)
            break;
        device.reset();
        if (iterator->Next(device.put()) != S_OK || !device) {
            device.reset();
            error = kNoDevice;
        }
    }
    if (accepted && error.empty()) {
        m_hasOpticalInput = accepted->hasOpticalInput;
        debugPrint("Found Lumivane\n");
        com::Ref<IPortavioInput> input;
        com::Ref<IPortavioConfiguration> configuration;
        if (!takeInput(device.get(), input, configuration)) {
            error = "Failed to initialize video capture!";
        } else {
            std::lock_guard<std::mutex> lock(m_inputLock);
            m_input = std::move(input);
            m_configuration = std::move(configuration);
        }
    }
    iterator.reset();
    if (!error.empty())
        throw ScopeEngineConfigurationException(error);
    watchDevice(device.get());
    device.reset();
    currentInput()->SetCallback(this);
    m_initialized = true;
}

com::Ref<IPortavioInput> ScopeEngine::currentInput() const
{
    std::lock_guard<std::mutex> lock(m_inputLock);
    return m_input;
}

void ScopeEngine::setInputConnection(int connection)
{
    m_connection = connection; // for a card plugged in again
    applyInputConnection(connection);
}

void ScopeEngine::applyInputConnection(int connection)
{
    com::Ref<IPortavioConfiguration> configuration;
    {
        std::lock_guard<std::mutex> lock(m_inputLock);
        configuration = m_configuration;
    }
    if (configuration)
        configuration->SetInt(qmxConfigVideoInputConnection,
                              connection == 1 ? qmxVideoConnectionOpticalSDI : qmxVideoConnectionSDI);
}

IPortavioDisplayMode* ScopeEngine::findDisplayMode(std::uint32_t id)
{
    const com::Ref<IPortavioInput> input = currentInput();
    if (!input)
        return nullptr;
    com::Ref<IPortavioDisplayModeIterator> it;
    if (input->GetDisplayModeIterator(it.put()) != S_OK || !it)
        return nullptr;
    for (;;) {
        IPortavioDisplayMode* mode = nullptr;
        it->Next(&mode);
        if (!mode)
            return nullptr;
        if (mode->GetDisplayMode() == id)
            return mode;
        mode->Release();
    }
}

std::uint32_t ScopeEngine::firstDisplayModeId()
{
    std::uint32_t id = qmxModeNTSC;
    const com::Ref<IPortavioInput> input = currentInput();
    com::Ref<IPortavioDisplayModeIterator> it;
    if (input && input->GetDisplayModeIterator(it.put()) == S_OK && it) {
        IPortavioDisplayMode* mode = nullptr;
        it->Next(&mode);
        if (mode) {
            id = mode->GetDisplayMode();
            mode->Release();
        }
    }
    return id;
}

void ScopeEngine::setDisplayMode(IPortavioDisplayMode* mode)
{
    const com::Ref<IPortavioInput> input = currentInput();
    if (!mode || !input)
        return;
    input->PauseStreams();
    m_displayMode = com::Ref<IPortavioDisplayMode>(mode);
    BSTR name = nullptr;
    std::string text;
    if (mode->GetName(&name) == S_OK)
        text = bstrToUtf8(name);
    SysFreeString(name);
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        m_modeName = text;
    }
    std::int64_t duration = 0, scale = 0;
    if (mode->GetFrameRate(&duration, &scale) == S_OK) {
        m_frameDuration = duration;
        m_timeScale = scale;
    }
    m_width = mode->GetWidth();
    m_height = mode->GetHeight();
    m_modeId = mode->GetDisplayMode();
    m_errorLogger.setFrameDuration(m_frameDuration, m_timeScale);
    // Frames of the old mode are flushed below; the new one starts counting.
    m_lastStreamTime = -1;
    m_timecodeRef = TimecodeRef();
    LayoutSettings.LastVideoInputMode = m_modeId;
    if (m_width > 0 && m_height > 0)
        ensureCapacity(std::size_t(m_width) * std::size_t(m_height));
    debugPrint("ScopeEngine::setDisplayMode: %s\n", text.c_str());
    if (input->FlushStreams() != S_OK) {
        debugPrint("Error: FlushStreams failed\n");
        return;
    }
    int w = m_width, h = m_height;
    notify([w, h](IAVInputListener& l) { l.displayModeChanged(w, h); });
}

void ScopeEngine::startCapture()
{
    if (!m_initialized || !m_displayMode)
        return;
    // Capture stays wanted while the card is gone; the card plugged in
    // again starts it.
    m_captureWanted = true;
    const com::Ref<IPortavioInput> input = currentInput();
    if (m_deviceGone || !input)
        return;
    for (int attempt = 0; attempt < 5; ++attempt) {
        HRESULT hr = input->EnableVideoInput(m_modeId, qmxFormat10BitYUV, qmxVideoInputEnableFormatDetection);
        if (hr == S_OK)
            break;
        if (hr == E_ACCESSDENIED) {
            m_sleep(200);
            continue;
        }
        debugPrint("Error: SetVideoInputDisplayMode(%08x) failed, rc=%08x\n", m_modeId, unsigned(hr));
        std::lock_guard<std::mutex> lock(m_nameLock);
        m_modeName = "Failed to sync";
        return;
    }
    HRESULT hr = input->EnableAudioInput(qmxAudioSampleRate48kHz, qmxAudioSampleType16bitInteger, 8);
    if (hr != S_OK) {
        debugPrint("Error: EnableAudioInput failed, rc=%08x\n", unsigned(hr));
        return;
    }
    hr = input->StartStreams();
    if (hr != S_OK)
        debugPrint("Error: StartStreams failed, rc=%08x\n", unsigned(hr));
}

void ScopeEngine::stopCapture()
{
    m_captureWanted = false;
    const com::Ref<IPortavioInput> input = currentInput();
    if (m_deviceGone || !input)
        return;
    HRESULT hr = input->StopStreams();
    if (hr != S_OK) {
        debugPrint("Error: StopStreams failed, rc=%08x\n", unsigned(hr));
        return;
    }
    hr = input->DisableAudioInput();
    if (hr != S_OK) {
        debugPrint("Error: DisableAudioInput failed, rc=%08x\n", unsigned(hr));
        return;
    }
    hr = input->DisableVideoInput();
    if (hr != S_OK)
        debugPrint("Error: DisableVideoInput failed, rc=%08x\n", unsigned(hr));
}

HRESULT ScopeEngine::VideoInputFormatChanged(std::uint32_t, IPortavioDisplayMode* newMode, std::uint32_t flags)
{
    if (flags & 1u) {
        m_inputState = 0;
        setDisplayMode(newMode);
        startCapture();
    } else {
        m_inputState = 2;
        withdrawFrames();
        notify([](IAVInputListener& l) { l.inputWentOffline(); });
    }
    return S_OK;
}

HRESULT ScopeEngine::VideoInputFrameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio)
{
    raiseCaptureThreadPriority();
    if (!video) {
        // Metered as it comes, so that a second packet ahead of the frame,
        // or a frame with a packet of its own, does not push it out unheard.
        if (audio) {
            unpackAudioPacket(audio);
            m_pendingAudio = com::Ref<IPortavioAudioInputPacket>(audio);
        }
        return S_OK;
    }
    if (audio)
        unpackAudioPacket(audio);
    else
        audio = m_pendingAudio.get();

    std::uint32_t flags = video->GetFlags();
    // Frames queued behind this one are analysed in turn as the card hands
    // them over; only a backlog beyond what the card is meant to hold is
    // flushed, and the gap it leaves is logged as skipped frames.
    std::uint32_t queued = 0;
    const com::Ref<IPortavioInput> input = currentInput();
    if (input && input->GetAvailableVideoFrameCount(&queued) == S_OK && queued > maxQueuedFrames()) {
        debugPrint("Flushing, with %lu frames buffered\n", static_cast<unsigned long>(queued));
        m_flushedFrames += queued;
        input->FlushStreams();
    }

    if (m_inputState == 1 && (flags & kNoSignal)) {
        m_inputState = 0;
        m_streamTime = 0;
        notify([](IAVInputListener& l) { l.inputWentOffline(); });
        debugPrint("--- Input went offline\n");
    } else if (m_inputState == 0 && !(flags & kNoSignal)) {
        m_inputState = 1;
        notify([](IAVInputListener& l) { l.inputCameOnline(); });
        debugPrint("+++ Input came online\n");
    }
    if (m_deviceOnline == 1 && (flags & kDeviceUnavailable)) {
        m_deviceOnline = 0;
        notify([](IAVInputListener& l) { l.deviceWentOffline(); });
        debugPrint("+++ Device went offline\n");
    } else if (m_deviceOnline == 0 && !(flags & kDeviceUnavailable)) {
        m_deviceOnline = 1;
        notify([](IAVInputListener& l) { l.deviceCameOnline(); });
        debugPrint("+++ Device came online\n");
    }

    m_previousFrame = std::move(m_newestFrame);
    m_newestFrame = com::Ref<IPortavioVideoInputFrame>(video);
    std::int64_t time = 0, duration = 0;
    bool timed = video->GetStreamTime(&time, &duration, m_timeScale) == S_OK && duration > 0;
    if (m_previousFrame && timed) {
        m_streamTime = time;
        m_frameDuration = duration;
    }

    ++m_framesReceived;
    const boost::posix_time::ptime now = m_clock();
    m_errorLogger.setCurrentTime(now);
    if (m_cardReturned.exchange(false))
        reportTimeAway(now);
    m_lastFrameTime = now;
    if (timed)
        noteStreamTime(time, duration);

    using Clock = std::chrono::steady_clock;
    auto elapsedNs = [](Clock::time_point from) {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count());
    };
    auto stageStart = Clock::now();
    if (!unpackVideoFrame(video)) {
        // A frame that does not fit the planes is dropped whole: no analysis
        // of stale planes, no hand-off; the log names it.
        ++m_droppedFrames;
        std::uint32_t tc = timecodeOf(video, nullptr);
        if (tc == 0xFFFFFFFFu && timed)
            tc = timecodeAt(time);
        reportSkipped(1, tc, tc);
        m_pendingAudio.reset();
        return S_OK;
    }
    FrameBuffers& back = *m_back;
    // A frame without a timecode (no signal) is logged at the one the card's
    // clock gives it after the last timecode seen.
    std::uint32_t logTimecode = back.timecode;
    if (logTimecode != 0xFFFFFFFFu) {
        if (timed) {
            m_timecodeRef = {back.timecode, m_fieldMark, time, duration};
        }
    } else if (timed) {
        logTimecode = timecodeAt(time);
    }
    if (!m_audioMetered)
        meterSilence();
    m_unpackNs += elapsedNs(stageStart);
    stageStart = Clock::now();
    m_errorLogger.analyseVideoFrame(logTimecode, m_modeId, m_inputState == 0, back.rgbFrame.data(),
                                    back.lumaFrame.data(), back.chromaFrame.data(),
                                    std::uint32_t(back.width) * std::uint32_t(back.height), &m_counts);
    if (m_audioMetered)
        m_errorLogger.analyseAudioLevels(back.channelPeaks);
    m_audioMetered = false;
    m_errorLogger.updateErrors();
    m_analysisNs += elapsedNs(stageStart);
    ++m_framesAnalysed;

    // The first frame after start is analysed but not shown.
    if (m_previousFrame) {
        publishFrame();
        IPortavioVideoInputFrame* previous = m_previousFrame.get();
        stageStart = Clock::now();
        notify([previous, audio](IAVInputListener& l) { l.frameArrived(previous, audio); });
        m_listenerNs += elapsedNs(stageStart);
    }
    ++m_timedFrames;
    m_pendingAudio.reset();

    if (m_stopRequested.exchange(false))
        stopCapture();
    return S_OK;
}

std::uint32_t ScopeEngine::timecodeOf(IPortavioVideoInputFrame* frame, bool* fieldMark)
{
    for (std::uint32_t format : {std::uint32_t(qmxTimecodeRP188Any), std::uint32_t(qmxTimecodeVITC)}) {
        com::Ref<IPortavioTimecode> tc;
        if (frame->GetTimecode(format, tc.put()) == S_OK && tc) {
            if (fieldMark)
                *fieldMark = (tc->GetFlags() & qmxTimecodeFieldMark) != 0;
            return tc->GetBCD();
        }
    }
    if (fieldMark)
        *fieldMark = false;
    return 0xFFFFFFFFu;
}

std::uint32_t ScopeEngine::maxQueuedFrames() const
{
    // About a second of frames: more than any pause of the capture thread
    // that the analysis can make up for.
    double fps = m_frameDuration > 0 ? double(m_timeScale) / double(m_frameDuration) : 25.0;
    return std::max(2u, std::uint32_t(fps + 0.5));
}

std::uint32_t ScopeEngine::timecodeAt(std::int64_t time) const
{
    const TimecodeRef& ref = m_timecodeRef;
    if (ref.bcd == 0xFFFFFFFFu || ref.duration <= 0 || time < ref.time)
        return 0xFFFFFFFFu;
    std::int64_t frames = (time - ref.time + ref.duration / 2) / ref.duration;
    return timecodeAfter(ref.bcd, ref.fieldMark, frames, double(m_timeScale) / double(ref.duration));
}

void ScopeEngine::noteStreamTime(std::int64_t time, std::int64_t duration)
{
    // Stream times run on with every frame the card takes in, delivered or
    // not, so a jump names the frames that never reached the analysis.
    if (m_lastStreamTime >= 0 && time > m_lastStreamTime) {
        std::int64_t missing = (time - m_lastStreamTime + duration / 2) / duration - 1;
        if (missing > 0)
            reportSkipped(std::uint64_t(missing), timecodeAt(m_lastStreamTime + duration), timecodeAt(time - duration));
    } else if (time < m_lastStreamTime) {
        m_timecodeRef = TimecodeRef(); // the streams started again
    }
    m_lastStreamTime = time;
}

void ScopeEngine::reportSkipped(std::uint64_t count, std::uint32_t firstTimecode, std::uint32_t lastTimecode)
{
    m_skippedFrames += count;
    debugPrint("Skipped %llu frames, %s to %s\n", static_cast<unsigned long long>(count),
               timecodeText(firstTimecode).c_str(), timecodeText(lastTimecode).c_str());
    m_errorLogger.reportSkippedFrames(std::uint32_t(std::min<std::uint64_t>(count, 0xFFFFFFFFu)), firstTimecode,
                                      lastTimecode);
}

void ScopeEngine::publishFrame()
{
    std::lock_guard<std::mutex> lock(m_readyLock);
    std::swap(m_back, m_ready);
    m_readyFresh = true;
}

void ScopeEngine::withdrawFrames()
{
    std::lock_guard<std::mutex> lock(m_readyLock);
    m_readyFresh = false;
    m_haveFrame = false;
}

bool ScopeEngine::latchNewestFrame()
{
    std::lock_guard<std::timed_mutex> frames(m_frameLock);
    std::lock_guard<std::mutex> ready(m_readyLock);
    if (!m_readyFresh)
        return false;
    std::swap(m_front, m_ready);
    m_readyFresh = false;
    m_shownTimecode = m_front->timecode;
    m_haveFrame = true;
    return true;
}

bool ScopeEngine::unpackVideoFrame(IPortavioVideoInputFrame* frame)
{
    int w = frame->GetWidth();
    int h = frame->GetHeight();
    int rowBytes = frame->GetRowBytes();
    void* bytes = nullptr;
    if (frame->GetBytes(&bytes) != S_OK || !bytes) {
        debugPrint("ScopeEngine::unpackVideoFrame: frame without bytes, dropped\n");
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxUnpackWidth || std::size_t(w) * std::size_t(h) > m_capacity ||
        rowBytes < v210MinimumRowBytes(w)) {
        debugPrint("ScopeEngine::unpackVideoFrame: %dx%d frame (row bytes %d) does not fit, dropped\n", w, h, rowBytes);
        return false;
    }
    FrameBuffers& back = *m_back;
    back.timecode = timecodeOf(frame, &m_fieldMark);
    std::fill(back.histogram.begin(), back.histogram.end(), 0u);
    // The gamut counts are taken while the planes are written, so the
    // analysis need not read them again (chroma only for even widths, where
    // the plane holds exactly width x height samples).
    m_counts = UnpackCounts();
    m_errorLogger.countLimits(m_counts);
    m_counts.chromaWanted = m_counts.chromaWanted && w % 2 == 0;
    unpackV210Rows(back.lumaFrame.data(), back.chromaFrame.data(), static_cast<const std::uint8_t*>(bytes), w, h,
                   rowBytes, w > 720, back.rgbFrame.data(), w * 4, w, (w / 2) * 4, back.histogram.data(), &m_counts);
    back.width = w;
    back.height = h;
    return true;
}

void ScopeEngine::unpackAudioPacket(IPortavioAudioInputPacket* packet)
{
    int n = packet->GetSampleFrameCount();
    void* bytes = nullptr;
    if (n <= 0 || packet->GetBytes(&bytes) != S_OK || !bytes) {
        debugPrint("*** Empty audio buffer!\n");
        return;
    }
    // Only the goniometer's share is cut to what its buffers hold: every
    // sample of the packet still reaches the meters and the peaks, so a
    // peak late in a long packet is seen and logged.
    const int shown = std::min(n, kMaxAudioSamples);
    if (n > kMaxAudioSamples)
        debugPrint("*** Warning: audio frame count sample count too big - limiting!\n");
    FrameBuffers& back = *m_back;
    // The packets since the last analysed frame (one ahead of its frame, one
    // of a dropped frame) share its peaks.
    if (!m_audioMetered) {
        std::memset(back.channelLevels, 0, sizeof back.channelLevels);
        std::memset(back.channelPeaks, 0, sizeof back.channelPeaks);
        m_audioMetered = true;
    }
    m_sampleCount = shown;
    int pair = m_channelPair & 3;
    int a = kChannelPairs[pair][0], b = kChannelPairs[pair][1];
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < 8; ++i) {
            std::int16_t s;
            std::memcpy(&s, p + std::size_t(j) * 16 + std::size_t(i) * 2, 2);
            m_channelMeters[i].processSample(s);
            back.channelPeaks[i] = std::max(back.channelPeaks[i], s);
        }
        if (j < shown) {
            std::memcpy(&back.scopeSamplesA[j], p + std::size_t(j) * 16 + std::size_t(a) * 2, 2);
            std::memcpy(&back.scopeSamplesB[j], p + std::size_t(j) * 16 + std::size_t(b) * 2, 2);
        }
    }
    for (int i = 0; i < 8; ++i)
        back.channelLevels[i] = static_cast<std::int16_t>(std::min(m_channelMeters[i].level(), 32767));
    std::fill(back.scopeSamplesA + shown, back.scopeSamplesA + kMaxAudioSamples, std::int16_t(0));
    std::fill(back.scopeSamplesB + shown, back.scopeSamplesB + kMaxAudioSamples, std::int16_t(0));
}

void ScopeEngine::meterSilence()
{
    // A frame that came without sound carried silence: its planes show no
    // peaks and no trace, and the meters fall through the frame's length of
    // quiet samples, instead of the planes keeping an older frame's sound.
    FrameBuffers& back = *m_back;
    std::memset(back.channelPeaks, 0, sizeof back.channelPeaks);
    std::fill(back.scopeSamplesA, back.scopeSamplesA + kMaxAudioSamples, std::int16_t(0));
    std::fill(back.scopeSamplesB, back.scopeSamplesB + kMaxAudioSamples, std::int16_t(0));
    const int n = samplesPerFrame();
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < n; ++j)
            m_channelMeters[i].processSample(0);
        back.channelLevels[i] = static_cast<std::int16_t>(std::min(m_channelMeters[i].level(), 32767));
    }
}

int ScopeEngine::samplesPerFrame() const
{
    // 48 kHz audio; a frame of unknown length counts as one of 25 frames a
    // second, and none is longer than a second.
    constexpr std::int64_t kRate = 48000;
    if (m_frameDuration <= 0 || m_timeScale <= 0)
        return int(kRate / 25);
    const double n = std::round(double(kRate) * double(m_frameDuration) / double(m_timeScale));
    return int(std::max(1.0, std::min(n, double(kRate))));
}

ScopeEngine::StageTimes ScopeEngine::stageTimes() const
{
    StageTimes t;
    t.frames = m_timedFrames;
    t.unpackNs = m_unpackNs;
    t.analysisNs = m_analysisNs;
    t.listenerNs = m_listenerNs;
    return t;
}

void ScopeEngine::resetStageTimes()
{
    m_timedFrames = 0;
    m_unpackNs = 0;
    m_analysisNs = 0;
    m_listenerNs = 0;
}

std::string ScopeEngine::currentTimecodeText() const
{
    if (!m_haveFrame)
        return "  --:--:--:--";
    return timecodeText(m_shownTimecode);
}

// The capture controller: starts the media library, builds the capture graph,
// picks the device and format, names clips, runs recording and the disk
// watch, and keeps the user's capture choices. The library is reached through
// replaceable seams so tests can stand in for it.
#include "MediaLibController.h"

#include "CaptureDiskSpaceMonitor.h"
#include "CaptureNodes.h"
#include "Dialogs.h"
#include "FileAccess.h"
#include "PortavioCallback.h"
#include "Settings.h"

#include "medialib/AudioNodes.h"
#include "medialib/CaptureNode.h"
#include "medialib/DeviceHandler.h"
#include "medialib/DeviceManager.h"
#include "medialib/DeviceTiming.h"
#include "medialib/IntraCodecs.h"
#include "medialib/Library.h"
#include "medialib/MemoryBudget.h"
#include "medialib/MetaData.h"
#include "medialib/Recorder.h"
#include "util/TimeCode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

const char* const MediaLibController::kNoDeviceName = "No Device is Connected";

namespace {

std::atomic<bool> s_takeLeftUnfinished{false};

MediaLibController::StatusSource& statusSource()
{
    static MediaLibController::StatusSource source;
    return source;
}

MediaLibController::ManagerSource& managerSource()
{
    static MediaLibController::ManagerSource source;
    return source;
}

MediaLibController::ElementFactory& elementFactory()
{
    static MediaLibController::ElementFactory factory;
    return factory;
}

MediaLibController::WarningPresenter& warningPresenter()
{
    static MediaLibController::WarningPresenter presenter;
    return presenter;
}

std::shared_ptr<MediaLib::DeviceManager> deviceManager(bool release)
{
    const MediaLibController::ManagerSource& source = managerSource();
    return source ? source(release) : MediaLib::DeviceManager::instance(release);
}

QString ctx(const char* context, const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate(context, text, comment);
}

constexpr uint32_t fourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

struct ModeRow {
    uint32_t switcher;
    uint32_t portavio;
};

const ModeRow kModeTable[] = {
    {fourCC("ntsc"), fourCC("ntsc")}, {fourCC("ntsA"), fourCC("ntsc")}, {fourCC("pall"), fourCC("pal ")},
    {fourCC("palA"), fourCC("pal ")}, {fourCC("72p0"), fourCC("hp50")}, {fourCC("72p9"), fourCC("hp59")},
    {fourCC("10i0"), fourCC("Hi50")}, {fourCC("10i9"), fourCC("Hi59")}, {fourCC("10p3"), fourCC("23ps")},
    {fourCC("10p4"), fourCC("24ps")}, {fourCC("10p5"), fourCC("Hp25")}, {fourCC("10p7"), fourCC("Hp29")},
    {fourCC("10p0"), fourCC("Hp50")}, {fourCC("10p9"), fourCC("Hp59")}, {fourCC("4H23"), fourCC("4k23")},
    {fourCC("4H24"), fourCC("4k24")}, {fourCC("4H25"), fourCC("4k25")}, {fourCC("4H29"), fourCC("4k29")},
    {fourCC("4H50"), fourCC("4k50")}, {fourCC("4H59"), fourCC("4k59")},
};

QString fromU16(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string toU16(const QString& text) { return text.toStdU16String(); }

} // namespace

// ---------------------------------------------------------------- seams

void MediaLibController::setDeviceManagerStatusSource(StatusSource source) { statusSource() = std::move(source); }
void MediaLibController::setDeviceManagerSource(ManagerSource source) { managerSource() = std::move(source); }

namespace {
// The device layer's start in the background, while it runs (GUI thread only).
std::shared_future<void>& deviceLayerStart()
{
    static std::shared_future<void> start;
    return start;
}
} // namespace

std::shared_future<void> MediaLibController::startDeviceLayer()
{
    std::shared_future<void> start = std::async(std::launch::async, [] { deviceManager(false); }).share();
    deviceLayerStart() = start;
    return start;
}
void MediaLibController::setCaptureElementFactory(ElementFactory factory) { elementFactory() = std::move(factory); }
void MediaLibController::setWarningPresenter(WarningPresenter presenter) { warningPresenter() = std::move(presenter); }

void MediaLibController::setWorker(std::shared_ptr<CaptureWorker> worker) { m_standInWorker = std::move(worker); }

CaptureWorker* MediaLibController::currentWorker() const
{
    if (m_standInWorker)
        return m_standInWorker.get();
    return m_ownWorker;
}

uint32_t MediaLibController::portavioModeFor(QMXSwitcherVideoMode mode)
{
    for (const ModeRow& row : kModeTable)
        if (row.switcher == uint32_t(mode))
            return row.portavio;
    return 0;
}

// ---------------------------------------------------------------- life

MediaLibController::MediaLibController(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<MediaLibState>("MediaLibState");
    qRegisterMetaType<MediaLib::MediaTime>("MediaTime");
    qRegisterMetaType<MediaLib::MediaTime>("MediaLib::MediaTime");

    m_monitor = new CaptureDiskSpaceMonitor(this);
    m_previewCallback = new PortavioCallback;
    connect(m_previewCallback, &PortavioCallback::frameFromPortavio, this, &MediaLibController::onFrameFromPortavio,
            Qt::QueuedConnection);

    MediaLib::initialize(memoryBudgetAllocate, memoryBudgetRelease);
    m_libraryStarted = true;

    // A device layer still waiting for the hardware to report itself does
    // not hold up the window: the rest follows when it has answered. Until
    // then the controller has no graph and no device, as when capture
    // cannot be used, and says so to anyone who asks.
    const std::shared_future<void> start = deviceLayerStart();
    if (start.valid() && start.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        m_startWaiter = std::thread([this, start] {
            start.wait();
            QMetaObject::invokeMethod(this, &MediaLibController::finishStart, Qt::QueuedConnection);
        });
        return;
    }
    finishStart();
}

void MediaLibController::finishStart()
{
    // After the constructor, the waiter has posted this call and is ending.
    const bool deferred = m_startWaiter.joinable();
    if (deferred)
        m_startWaiter.join();
    m_manager = deviceManager(false);
    if (isDeviceLayerReady())
        buildCaptureGraph();
    m_started = true;
    if (deferred)
        Q_EMIT deviceLayerStarted();
}

void MediaLibController::buildCaptureGraph()
{
    // Without a capture element nothing can be captured: as without a driver.
    const ElementFactory& factory = elementFactory();
    m_element = factory ? factory() : MediaLib::PVCaptureImp::create();
    if (!m_element)
        return;

    m_pipeline = makePipelineStateNode();
    connect(m_pipeline.get(), &PipelineStateNode::diskFull, this, [this](bool onlyTheLastSound) {
        // A take already being stopped, by the user or by the disk watch for
        // want of room, still had pictures on their way to its file: the
        // ones that found the disk full are missing from its end. When all
        // the disk refused was the sound still queued at the end, its
        // pictures are whole and only the end of its sound is missing
        // (unless pictures found no room before).
        const bool ending =
            m_takeEnd == TakeEnd::DiskLow || (m_takeEnd == TakeEnd::Stop && state() == MediaLibStateRecordStopping);
        if (isRecording() && ending)
            m_takeEnd = onlyTheLastSound ? TakeEnd::SoundFullAfterStop : TakeEnd::FullAfterStop;
        else if (isRecording() && m_takeEnd == TakeEnd::SoundFullAfterStop && !onlyTheLastSound)
            m_takeEnd = TakeEnd::FullAfterStop;
        else if (isRecording() && m_takeEnd == TakeEnd::Stop)
            m_takeEnd = TakeEnd::DiskFull;
        stopRecord();
    });
    connect(m_pipeline.get(), &PipelineStateNode::recordFinished, this, &MediaLibController::onRecordFinished);
    connect(m_pipeline.get(), &PipelineStateNode::frameDropped, this, &MediaLibController::frameDropped);
    connect(m_pipeline.get(), &PipelineStateNode::inputRefused, this, &MediaLibController::onInputRefused);
    m_threadTarget = std::make_shared<ThreadTarget>();
    m_threadTarget->controller = this;
    m_vuMeter = makeVUMeterNode(
        [target = m_threadTarget](const std::vector<double>& levels, intptr_t) {
            std::lock_guard<std::mutex> lock(target->mutex);
            if (target->controller)
                target->controller->onVuLevels(levels);
        },
        true, 0);
    m_element->setDownstream(m_pipeline);
    m_pipeline->setDownstream(m_vuMeter);

    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    m_folder = QDir::homePath();
    if (!movies.isEmpty() && QDir().mkpath(movies))
        m_folder = movies;
    m_projectName = tr("Switcher Capture");

    m_ownWorker = new MediaLibWorker(m_element, this);
    // A card's take is written by the graph's recorder, an encoder's by
    // recorders the capture element makes; what they still hold is no
    // fault of the device's while a stop waits for it, and writers that
    // get no further hold the stop.
    m_ownWorker->setWriterProgress([this] {
        if (const auto recorder = std::dynamic_pointer_cast<MediaLib::Recorder>(m_recorder))
            return recorder->pictureProgress();
        if (const auto node = std::dynamic_pointer_cast<MediaLib::PVCaptureImp>(m_element))
            return node->takeWriterProgress();
        return MediaLib::Recorder::PictureProgress();
    });
    connect(m_ownWorker, &MediaLibWorker::stateChanged, this, &MediaLibController::onWorkerStaterChanged);
    connect(m_ownWorker, &MediaLibWorker::recordStartFailed, this, &MediaLibController::onRecordStartFailed);
    connect(m_ownWorker, &MediaLibWorker::recordStoppedBeforeStart, this,
            &MediaLibController::onRecordStoppedBeforeStart);
    // Queued: the message is shown once the worker has finished its step.
    connect(m_ownWorker, &MediaLibWorker::captureLost, this, &MediaLibController::onCaptureLost, Qt::QueuedConnection);
    // At once, not queued: the program may be closing, and what ends the
    // take next (the recorder going, a new time line) must not wait for the
    // disk all over again.
    connect(m_ownWorker, &MediaLibWorker::writerStalled, this, [this] {
        if (const auto recorder = std::dynamic_pointer_cast<MediaLib::Recorder>(m_recorder))
            recorder->giveUpOnWriters();
        if (const auto node = std::dynamic_pointer_cast<MediaLib::PVCaptureImp>(m_element))
            node->giveUpOnTakeWriters();
    });
    connect(m_ownWorker, &MediaLibWorker::writerStalled, this, &MediaLibController::onWriterStalled,
            Qt::QueuedConnection);
    connect(m_pipeline.get(), &PipelineStateNode::recordStarted, m_ownWorker, &MediaLibWorker::onMediaLibRecordStarted);
    connect(m_pipeline.get(), &PipelineStateNode::recordFinished, m_ownWorker,
            &MediaLibWorker::onMediaLibRecordFinished);
    connect(m_monitor, &CaptureDiskSpaceMonitor::diskSpaceOk, this, &MediaLibController::diskSpaceOk);
    connect(m_monitor, &CaptureDiskSpaceMonitor::diskSpaceLow, this, &MediaLibController::diskSpaceLow);
    connect(m_monitor, &CaptureDiskSpaceMonitor::diskSpaceCriticallyLow, this,
            &MediaLibController::onDiskSpaceCriticallyLow);
    // A take whose folder went records into a file no one can reach: it
    // ends, and the user hears that the recording is lost.
    connect(m_monitor, &CaptureDiskSpaceMonitor::folderGone, this, &MediaLibController::stopRecord);

    // A device that goes or comes back is heard on the device layer's
    // thread; what it means for capture is worked out here.
    if (m_manager) {
        auto post = [target = m_threadTarget](void (MediaLibController::*slot)(int), int id) {
            std::lock_guard<std::mutex> lock(target->mutex);
            if (MediaLibController* c = target->controller)
                QMetaObject::invokeMethod(
                    c, [c, slot, id] { (c->*slot)(id); }, Qt::QueuedConnection);
        };
        m_deviceConnections.emplace_back(m_manager->deviceRemoved.connect(
            [post](MediaLib::DeviceInfo info) { post(&MediaLibController::onDeviceRemoved, info.id); }));
        m_deviceConnections.emplace_back(m_manager->deviceArrived.connect(
            [post](MediaLib::DeviceInfo info) { post(&MediaLibController::onDeviceArrived, info.id); }));
    }

    restoreSettings();
}

MediaLibController::~MediaLibController()
{
    // Closing waits, all told, no longer than the recorder waits for a disk
    // that hangs.
    const auto closingStarted = std::chrono::steady_clock::now();
    // A waiter still running posts to this controller: it ends first, and
    // what it posted goes with the object.
    if (m_startWaiter.joinable())
        m_startWaiter.join();
    const bool hadGraph = m_element != nullptr;
    if (m_threadTarget) {
        std::lock_guard<std::mutex> lock(m_threadTarget->mutex);
        m_threadTarget->controller = nullptr;
    }
    m_deviceConnections.clear();
    // A take still running ends as a stop ends it, so that its file holds
    // every picture recorded before the program closes.
    if (m_pipeline && m_activeDevice && state() == MediaLibStateRecording) {
        const int finished = m_pipeline->finishedCount();
        m_activeDevice->stopRecord(MediaLib::Errors::Success);
        // No picture is waited for: the take ends with what was delivered.
        if (m_element)
            m_element->stopCapture();
        m_pipeline->waitForFinishAfter(finished, kCloseWaitMs);
    } else if (m_pipeline && state() == MediaLibStateRecordStopping) {
        m_pipeline->waitForFinishAfter(m_pipeline->finishedCount(), kCloseWaitMs);
    }
    stopWorker();
    if (hadGraph)
        setActiveDevice(-1);
    std::shared_ptr<MediaLib::DeviceManager> last = deviceManager(true);
    m_manager.reset();
    if (last)
        last->disableAllDevices();
    if (m_vuMeter)
        m_vuMeter->setDownstream(nullptr);
    m_vuMeter.reset();
    m_sink.reset();
    m_recorder.reset();
    if (m_element)
        m_element->shutdownHub();
    m_element.reset();
    if (m_pipeline)
        m_pipeline->shutdownHub();
    m_pipeline.reset();
    // A take's files are finished on a thread of their own, which the
    // waits above may have outlasted (a slow disk, a long index): the
    // program must not end before they are, or the file has no index and
    // does not play.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closingStarted);
    const int left = std::max(0, MediaLib::Recorder::writerStallMs() - int(waited.count()));
    // What this close left is told, not what an earlier one did.
    s_takeLeftUnfinished = !MediaLib::Recorder::waitForUnfinishedTakes(left);
    if (m_previewCallback)
        m_previewCallback->Release();
    m_previewCallback = nullptr;
    m_formats.clear();
    // Let the SDK's threads finish what they were delivering before the
    // codecs go.
    if (hadGraph)
        MediaLib::deviceTiming().sleepMs(500);
    if (m_libraryStarted)
        MediaLib::unloadCodecs();
    last.reset();
}

void MediaLibController::stopWorker()
{
    if (CaptureWorker* worker = currentWorker())
        worker->stop();
}

// ---------------------------------------------------------------- status

bool MediaLibController::isDeviceLayerReady() const
{
    const StatusSource& source = statusSource();
    int status = kDeviceLayerDriverTooOld;
    if (source)
        status = source();
    else if (m_manager)
        status = m_manager->status();
    return status != kDeviceLayerDriverMissing && status != kDeviceLayerDriverTooOld;
}

bool MediaLibController::takeLeftUnfinishedAtClose() { return s_takeLeftUnfinished; }

bool MediaLibController::isLibraryFlagSet() const { return MediaLib::hasFeature(MediaLib::featureMovieFiles); }

MediaLibState MediaLibController::state() const
{
    CaptureWorker* worker = currentWorker();
    return worker ? worker->state() : MediaLibStateOff;
}

bool MediaLibController::isRecording() const
{
    const CaptureWorker* worker = currentWorker();
    return isRecordingState(state()) || (worker && worker->takeRequested());
}

bool MediaLibController::writersHoldLastTake() const
{
    const CaptureWorker* worker = currentWorker();
    return worker && worker->writerStuck();
}

bool MediaLibController::isTakeEnding() const
{
    const CaptureWorker* worker = currentWorker();
    return isRecording() && worker && worker->takeEnding();
}

void MediaLibController::emitStatus()
{
    Q_EMIT activeDeviceCanBeUsedChanged(activeDeviceCanBeUsed());
    Q_EMIT stateChanged(state());
    Q_EMIT vuLevelsChanged(0, 0);
}

// ---------------------------------------------------------------- devices

void MediaLibController::listDevices(std::vector<MediaLib::DeviceInfo>& list) const
{
    list.clear();
    if (m_manager)
        m_manager->listDevices(list);
}

bool MediaLibController::isDeviceAvailable(int id) const
{
    std::shared_ptr<MediaLib::DeviceHandler> handler;
    return m_manager && m_manager->deviceHandler(id, handler) == 0 && handler &&
           handler->deviceState() == MediaLib::stateAvailable;
}

bool MediaLibController::isDeviceActive(int id) const
{
    std::shared_ptr<MediaLib::DeviceHandler> handler;
    return m_manager && m_manager->deviceHandler(id, handler) == 0 && handler && handler->isInUse();
}

bool MediaLibController::isDeviceUsable(int id) const
{
    // One handler, asked whether it is in use before its state: the capture
    // graph disables a device on its own thread, and asking the two the
    // other way round could see it still in use, then no longer in use, and
    // so neither, while it is both times usable. A device enabled between
    // the two reads shows as in use.
    std::shared_ptr<MediaLib::DeviceHandler> handler;
    if (!m_manager || m_manager->deviceHandler(id, handler) != 0 || !handler)
        return false;
    if (handler->isInUse())
        return true;
    const int32_t state = handler->deviceState();
    return state == MediaLib::stateAvailable || state == MediaLib::stateInUse;
}

bool MediaLibController::activeDeviceId(int& id) const
{
    if (!m_activeDevice)
        return false;
    id = m_activeDevice->deviceInfo().id;
    return true;
}

bool MediaLibController::findCaptureMode(MediaLib::DisplayModeInfo& out) const
{
    MediaLib::DeviceInput* input = m_activeDevice ? m_activeDevice->input() : nullptr;
    const uint32_t wanted = portavioModeFor(m_switcherMode);
    if (!input || wanted == 0)
        return false;
    std::vector<MediaLib::DisplayModeInfo> modes;
    if (input->displayModes(modes) != 0)
        return false;
    for (const MediaLib::DisplayModeInfo& mode : modes)
        if (mode.displayMode == wanted) {
            out = mode;
            return true;
        }
    return false;
}

bool MediaLibController::activeDeviceCanBeUsed() const
{
    if (!m_activeDevice)
        return false;
    const MediaLib::DeviceInfo& info = m_activeDevice->deviceInfo();
    if (info.name == kNoDeviceName)
        return false;
    if (info.type == MediaLib::deviceTypeCard) {
        MediaLib::DisplayModeInfo mode;
        if (!findCaptureMode(mode))
            return false;
    }
    return isDeviceUsable(info.id);
}

void MediaLibController::dropActiveDevice()
{
    m_takeStopConnection.disconnect();
    m_activeDevice.reset();
    m_quality = m_qualityMin = m_qualityMax = 0;
    m_formats.clear();
    m_formatIndex = -1;
}

bool MediaLibController::setActiveDevice(int id)
{
    if (!isDeviceLayerReady() || !m_element) {
        dropActiveDevice();
        emitStatus();
        return false;
    }
    if (m_activeDevice && m_activeDevice->deviceInfo().id == id)
        return true;

    int previous = -1;
    if (m_activeDevice) {
        const int oldId = m_activeDevice->deviceInfo().id;
        if (isDeviceAvailable(oldId))
            previous = oldId;
        stopWorker();
    }
    dropActiveDevice();
    if (id < 0) {
        emitStatus();
        return true;
    }

    std::shared_ptr<MediaLib::DeviceHandler> handler;
    if (m_manager && m_manager->deviceHandler(id, handler) == 0 && handler) {
        m_activeDevice = handler;
        if (handler->deviceInfo().type == MediaLib::deviceTypeStreaming) {
            m_sink = makeStreamingAVSinkNode();
            connect(m_sink.get(), &StreamingAVSinkNode::frameFromStreaming, this,
                    &MediaLibController::onFrameFromStreaming);
            connect(this, &MediaLibController::stateChanged, m_sink.get(), &StreamingAVSinkNode::onStateChanged);
            m_vuMeter->setImmediate(false);
            m_recorder.reset();
            m_vuMeter->setDownstream(m_sink);
        } else {
            std::shared_ptr<MediaLib::Recorder> recorder = MediaLib::Recorder::create();
            m_recorder = recorder;
            m_vuMeter->setImmediate(true);
            m_vuMeter->setDownstream(recorder);
            m_sink.reset();
        }
        m_element->setPreviewCallback(static_cast<IPortavioScreenPreviewCallback*>(m_previewCallback));
        m_element->setDeviceHandlers(handler, handler);
        m_takeStopConnection = handler->recordStopped.connect(
            [target = m_threadTarget](MediaLib::Errors::Error error) { target->takeStopError = int(error); });
        if (setCaptureVideoMode(m_switcherMode)) {
            rebuildCaptureFormats();
            emitStatus();
            return true;
        }
    }

    dropActiveDevice();
    if (previous >= 0)
        setActiveDevice(previous);
    emitStatus();
    return false;
}

// ---------------------------------------------------------------- formats

void MediaLibController::rebuildCaptureFormats()
{
    MediaLib::DeviceInput* input = m_activeDevice ? m_activeDevice->input() : nullptr;
    if (!input)
        return;
    m_formats.clear();
    const int type = m_activeDevice->deviceInfo().type;
    if (type == MediaLib::deviceTypeCard) {
        const char* const context = "capture format";
        auto row = [&](const char* name, int container, int codec, bool rgb) {
            m_formats.append({container, codec, ctx(context, name), rgb, -1});
        };
        row("AVI 8-bit YUV", MediaLib::containerAvi, MediaLib::image2vuy, false);
        row("AVI 10-bit YUV", MediaLib::containerAvi, MediaLib::imageV210, false);
        row("AVI 10-bit RGB", MediaLib::containerAvi, MediaLib::imageR210, true);
        row("AVI Motion JPEG", MediaLib::containerAvi, MediaLib::imageJpeg, false);
        row("DPX 10-Bit RGB", MediaLib::containerDpx, MediaLib::imageR10b, true);
        row("DPX 10-Bit RGB from YUV Source", MediaLib::containerDpx, MediaLib::imageR10b, false);
    } else if (type == MediaLib::deviceTypeStreaming) {
        std::vector<MediaLib::EncodingPreset> presets;
        if (input->encodingPresets(presets) != 0)
            return;
        for (size_t i = 0; i < presets.size(); ++i)
            m_formats.append({MediaLib::containerMp4, int(MediaLib::imageH264), QString::fromStdString(presets[i].name),
                              false, int(i)});
    } else {
        return;
    }
    setCaptureFormatIndex(0);
}

QStringList MediaLibController::captureFormatNames() const
{
    QStringList names;
    for (const CaptureFormat& format : m_formats)
        names.append(format.name);
    return names;
}

void MediaLibController::setCaptureFormatIndex(int index)
{
    if (index < 0 || index >= m_formats.size())
        return;
    m_formatIndex = index;
    stopWorker();
    MediaLib::DeviceInput* input = m_activeDevice ? m_activeDevice->input() : nullptr;
    if (!input)
        return;
    const CaptureFormat& entry = m_formats.at(index);
    MediaLib::InputOptions options;
    options.captureRgb = entry.captureRgb;
    input->setInputOptions(options);
    if (entry.presetIndex < 0)
        return;
    std::vector<MediaLib::EncodingPreset> presets;
    if (input->encodingPresets(presets) != 0 || entry.presetIndex >= int(presets.size()))
        return;
    m_preset = presets[size_t(entry.presetIndex)];
    const std::string parameters =
        MediaLib::formatEncodingParameters(unsigned(m_preset.presetId), unsigned(m_preset.videoBitRate));
    int32_t value = 0, minimum = 0, maximum = 0;
    if (input->encodingBitRateRange(parameters, value, minimum, maximum) == 0) {
        m_quality = value;
        m_qualityMin = minimum;
        m_qualityMax = maximum;
    }
}

void MediaLibController::setCaptureQuality(int percentage)
{
    const float span = float(m_qualityMax - m_qualityMin);
    // Clamped before the conversion: a percentage out of range (-1 is stored
    // for cards) must not turn into an undefined integer.
    const float wanted =
        qBound(float(m_qualityMin), float(m_qualityMin) + span * float(percentage) / 100.0f, float(m_qualityMax));
    const int value = qBound(m_qualityMin, int(unsigned(qMax(wanted, 0.0f))), m_qualityMax);
    if (value != m_quality) {
        m_quality = value;
        stopWorker();
    }
}

int MediaLibController::captureQualityPercentage() const
{
    const int span = m_qualityMax - m_qualityMin;
    if (span <= 0)
        return -1;
    return (m_quality - m_qualityMin) * 100 / span;
}

bool MediaLibController::setCaptureVideoMode(QMXSwitcherVideoMode ovikMode)
{
    // Capture stops with the old standard, and a take running in it with
    // it: the user hears why the take ended, as for any end not asked for.
    if (ovikMode != m_switcherMode && isRecording() && state() != MediaLibStateRecordStopping &&
        m_takeEnd == TakeEnd::Stop)
        m_takeEnd = TakeEnd::VideoModeChanged;
    m_switcherMode = ovikMode;
    stopWorker();
    if (!m_activeDevice || !m_activeDevice->input())
        return false;
    const int type = m_activeDevice->deviceInfo().type;
    if (type == MediaLib::deviceTypeCard) {
        MediaLib::DisplayModeInfo mode;
        if (!findCaptureMode(mode))
            return false;
        m_cardMode = mode;
        return true;
    }
    return type == MediaLib::deviceTypeStreaming;
}

bool MediaLibController::currentCaptureFormat(MediaLib::MediaFormat& out) const
{
    MediaLib::DeviceInput* input = m_activeDevice ? m_activeDevice->input() : nullptr;
    if (!input)
        return false;
    if (m_activeDevice->deviceInfo().type == MediaLib::deviceTypeStreaming) {
        const std::string parameters =
            MediaLib::formatEncodingParameters(unsigned(m_preset.presetId), unsigned(m_quality));
        const bool ok = input->formatForEncodingParameters(parameters, out) == 0;
        out.container = MediaLib::containerMp4;
        return ok;
    }
    if (m_formatIndex < 0 || m_formatIndex >= m_formats.size())
        return false;
    const CaptureFormat& entry = m_formats.at(m_formatIndex);
    out = m_cardMode.format;
    out.image.codec = uint32_t(entry.imageCodec);
    out.container = entry.container;
    out.audio.codec = MediaLib::audioPcm16;
    out.audio.channelCount = 2;
    out.audio.sampleRate = 48000;
    return true;
}

// ---------------------------------------------------------------- capture

void MediaLibController::setCaptureEnabled(bool enabled)
{
    CaptureWorker* worker = currentWorker();
    if (!worker)
        return;
    if (!enabled) {
        worker->stop();
        return;
    }
    MediaLib::MediaFormat format;
    if (!currentCaptureFormat(format))
        return;
    m_captureFormat = format;
    m_clipMetadata = makeClipMetadata(format);
    worker->start(format);
}

std::shared_ptr<MediaLib::MetaDataStore> MediaLibController::makeClipMetadata(const MediaLib::MediaFormat& format)
{
    auto store = MediaLib::MetaDataStore::create();
    store->setDropFrame(format.isDropFrameRate());
    store->writeMediaFormat(format);
    store->assignResourceId();
    return store;
}

void MediaLibController::setCaptureFolder(QString folderPath) { m_folder = folderPath; }

void MediaLibController::setCaptureProjectName(QString projectName) { m_projectName = projectName; }

// ---------------------------------------------------------------- names and paths

QString MediaLibController::clipFilePath(const QString& base, const MediaLib::MetaDataStore& store)
{
    const QFileInfo info(base);
    QString path = QStringLiteral("%1/%2").arg(info.path(), info.completeBaseName());
    if (store.videoContainer() != uint32_t(MediaLib::containerDpx))
        path += "." + fromU16(store.containerExtension());
    return QDir::toNativeSeparators(path);
}

QString MediaLibController::captureFilePath() const
{
    const QString base = m_folder + "/" + m_projectName;
    MediaLib::MediaFormat format;
    if (!currentCaptureFormat(format))
        return QString();
    return clipFilePath(base, *makeClipMetadata(format));
}

namespace {
// A clip folder longer than this, or a project name longer than one
// directory entry may be, cannot be recorded into: the folder is never cut,
// and a name typed that long is refused as typed. The take names made from
// a name that fits are cut to fit (assignClipName).
bool clipPathFits(const QString& folder, const QString& fileName)
{
    return folder.toUtf8().size() <= MediaLibController::kMaxClipFolderBytes &&
           fileName.toUtf8().size() <= int(QMX::Util::kMaxFileNameBytes);
}

// The system's reason why no file can be made at path ("Read-only file
// system"); empty when one can. The file made to find out goes again.
QString creationProblem(const QString& path)
{
    // Made new or not at all: only a file this check made is removed again,
    // never one that appeared meanwhile, and a link is neither followed to
    // make a file where it points nor removed.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.errorString();
    file.close();
    file.remove();
    return QString();
}

// The pop-up's text for a take path that cannot be used, with the name's
// own reason when there is one.
QString badPathText(const QString& reason = QString())
{
    const QString text =
        ctx("capture file path", "Please check that the filename and path are valid.", "error dialog text");
    return reason.isEmpty() ? text : text + ' ' + reason;
}
} // namespace

// Why the project name cannot name a file in the capture folder; empty when
// it can. The name is joined to the folder as it is, so a name that is a
// path ("../x", "a/b") would put the takes outside the chosen folder, and
// one with a NUL would be cut short where the system reads it.
QString MediaLibController::projectNameProblem() const
{
    const QString& name = m_projectName;
    if (name.isEmpty())
        return ctx("capture file path", "The file name is empty.", "error dialog text");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return ctx("capture file path", "A file name cannot be \".\" or \"..\".", "error dialog text");
    if (name.contains('/'))
        return ctx("capture file path", "A file name cannot hold \"/\": a name is not a path.", "error dialog text");
    // Only the project name is checked for ':'; a folder may hold one.
    if (name.contains(':'))
        return ctx("capture file path", "A file name cannot hold \":\".", "error dialog text");
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control)
            return ctx("capture file path", "A file name cannot hold a control character.", "error dialog text");
    if (name.toUtf8().size() > int(QMX::Util::kMaxFileNameBytes))
        return ctx("capture file path", "The file name is longer than %1 bytes.", "error dialog text")
            .arg(QMX::Util::kMaxFileNameBytes);
    if (m_folder.toUtf8().size() > kMaxClipFolderBytes)
        return ctx("capture file path", "The folder's path is longer than %1 bytes.", "error dialog text")
            .arg(kMaxClipFolderBytes);
    return QString();
}

bool MediaLibController::isCapturePathUsable() const
{
    if (!projectNameProblem().isEmpty())
        return false;
    const QString path = m_folder + "/" + m_projectName;
    const QFileInfo info(path);
    if (!clipPathFits(info.path(), info.fileName()))
        return false;
    return info.exists() || creationProblem(path).isEmpty();
}

QString MediaLibController::capturePathProblem() const
{
    if (isCapturePathUsable())
        return QString();
    const QFileInfo info(m_folder + "/" + m_projectName);
    const QFileInfo folder(info.path());
    const QString shown = QDir::toNativeSeparators(folder.filePath());
    const QString nameProblem = projectNameProblem();
    if (nameProblem.isEmpty() && clipPathFits(info.path(), info.fileName())) {
        // Only a folder that is not there is called missing: one that is a
        // file, or lies where the user may not look, has the system's reason.
        struct stat seen {};
        if (::stat(QFile::encodeName(folder.filePath()).constData(), &seen) != 0 && errno == ENOENT)
            return ctx("capture file path",
                       "The folder \"%1\" does not exist. Please choose another folder in "
                       "Capture Setup.",
                       "error dialog text")
                .arg(shown);
        // The reason is the system's own: a read-only medium, a full
        // disk and a missing permission each send the user elsewhere.
        const QString reason = creationProblem(info.filePath());
        if (reason.isEmpty())
            return QString();
        return ctx("capture file path",
                   "The folder \"%1\" cannot be written to: %2. Please choose another folder in "
                   "Capture Setup.",
                   "error dialog text")
            .arg(shown, reason);
    }
    return badPathText(nameProblem);
}

MediaLibController::ClipNameResult MediaLibController::assignClipName(MediaLib::MetaDataStore& store) const
{
    // The longest name made from the clip's: the file with its extension,
    // or, for an image sequence, a frame file inside the clip's folder
    // ("<name>.00000001.dpx"; its sound sidecar "<name>.wav" is shorter).
    const int extension = int(fromU16(store.containerExtension()).toUtf8().size());
    const int room = store.videoContainer() == uint32_t(MediaLib::containerDpx)
                         ? 1 + store.sequenceDigits() + 1 + extension
                         : 1 + extension;
    const int nameLimit = int(QMX::Util::kMaxFileNameBytes) - room;
    for (int i = 0; i < kMaxClipNames; ++i) {
        // A long project name gives way to the take number and the
        // extension, so that every take opens.
        const QString name = fitFileName(
            m_projectName, i == 0 ? QString() : QStringLiteral("-%1").arg(i, 5, 10, QLatin1Char('0')), nameLimit);
        const QString base = QStringLiteral("%1/%2").arg(m_folder, name);
        const QString clipPath = clipFilePath(base, store);
        const bool taken =
            (m_captureVideo && QFileInfo::exists(clipPath)) || (m_captureTimeLine && QFileInfo::exists(base));
        if (taken)
            continue;
        const QFileInfo info(clipPath);
        const QString folder = QDir::toNativeSeparators(info.path());
        if (!clipPathFits(folder, info.fileName()))
            return ClipNameResult::PathTooLong;
        store.setClipPath(toU16(folder));
        store.setClipName(toU16(info.completeBaseName()));
        return ClipNameResult::Assigned;
    }
    return ClipNameResult::AllTaken;
}

// ---------------------------------------------------------------- recording

void MediaLibController::startRecord()
{
    CaptureWorker* worker = currentWorker();
    if (!worker || !m_activeDevice || !m_clipMetadata)
        return;
    // The writers still hold the last take, on a disk that does not answer:
    // a take started now would wait on it unseen.
    if (writersHoldLastTake()) {
        warn(ctx("capture file path", "The recording could not start", "error dialog title"),
             ctx("capture file path",
                 "The last recording is still being written to the disk, which does not respond. A new "
                 "recording can start once the disk responds again and that recording has been finished.",
                 "error dialog text"));
        return;
    }
    // Checked here, not only by the palette's Record: a take started any
    // other way ("start take") would otherwise join a name like "../x" to
    // the folder and land outside it.
    const QString nameProblem = projectNameProblem();
    if (!nameProblem.isEmpty()) {
        warn(ctx("capture file path", "OVIK cannot write your capture file to disk", "error dialog text"),
             badPathText(nameProblem));
        return;
    }
    const ClipNameResult named = assignClipName(*m_clipMetadata);
    if (named == ClipNameResult::PathTooLong) {
        warn(ctx("capture file path", "OVIK cannot write your capture file to disk", "error dialog text"),
             badPathText());
        return;
    }
    if (named == ClipNameResult::AllTaken) {
        warn(ctx("capture file path", "The recording could not start", "error dialog title"),
             ctx("capture file path",
                 "Every take name from \"%1\" to \"%1-%2\" is already used in this "
                 "folder. Please choose another file name in Capture Setup.",
                 "error dialog text")
                 .arg(m_projectName)
                 .arg(kMaxClipNames - 1, 5, 10, QLatin1Char('0')));
        return;
    }
    m_monitor->setFolder(m_folder);
    m_monitor->setFormat(m_captureFormat);
    m_takeEnd = TakeEnd::Stop;
    m_takeOutcome = TakeOutcome::Unknown;
    m_formatLossReported = false;
    m_unbegunTakeError = MediaLib::Errors::Success;
    if (m_threadTarget)
        m_threadTarget->takeStopError = 0;
    m_takePath = clipFilePath(
        QStringLiteral("%1/%2").arg(fromU16(m_clipMetadata->clipPath()), fromU16(m_clipMetadata->clipName())),
        *m_clipMetadata);
    worker->startRecord(m_activeDevice, m_clipMetadata);
    m_frameCounter = 0;
}

void MediaLibController::stopRecord()
{
    CaptureWorker* worker = currentWorker();
    if (worker && isRecording())
        worker->stopRecord();
}

QString MediaLibController::timeCodeText(int frames) const
{
    int rate = 0;
    const MediaLib::MediaFormat& format = m_captureFormat;
    if (format.frameDuration != 0) {
        const bool drop = m_clipMetadata && m_clipMetadata->isDropFrame();
        rate = QMX::Util::timecodeRateFromFps(double(format.frameDurationScale) / double(format.frameDuration), drop);
    }
    return QString::fromStdString(QMX::Util::CTimeCode(rate, frames, 0).toString());
}

void MediaLibController::countFrameAndEmit(QString text)
{
    if (state() == MediaLibStateRecording)
        ++m_frameCounter;
    if (text.isEmpty())
        text = timeCodeText(m_frameCounter);
    Q_EMIT timeCodeChanged(text);
}

void MediaLibController::onFrameFromPortavio(QString timecode) { countFrameAndEmit(timecode); }

void MediaLibController::onFrameFromStreaming(MediaLib::MediaTime mediaTime)
{
    if (m_vuMeter)
        m_vuMeter->emitLevelsAt(mediaTime);
    countFrameAndEmit(QString());
}

void MediaLibController::onRecordFinished(int error, int closeError, int systemError)
{
    m_frameCounter = 0;
    m_takeSystemError = systemError;
    if (std::exchange(m_takeLeftToWriters, false))
        m_takeEnd = TakeEnd::WritersReturned;
    // Pictures that came in a form the file cannot hold were left out of a
    // file that was otherwise finished: it plays, and the user hears what
    // it lacks.
    m_picturesLeftOut = closeError == MediaLib::Errors::Unsupported;
    if (m_picturesLeftOut)
        closeError = MediaLib::Errors::Success;
    if (m_picturesLeftOut && error == MediaLib::Errors::Unsupported)
        error = MediaLib::Errors::Success;
    // A file that could not be finished is told of whatever ended the take;
    // its close result is no cause of the end when nothing else ended it.
    const bool unfinished = closeError != MediaLib::Errors::Success;
    if (unfinished && error == closeError)
        error = MediaLib::Errors::Success;
    Q_EMIT timeCodeChanged(timeCodeText(0));
    // A take whose input lost its format closes with what the encoder had
    // delivered, as a stop does; the user still learns why it ended.
    const int stoppedWith = m_threadTarget ? m_threadTarget->takeStopError.exchange(0) : 0;
    if (error == MediaLib::Errors::Success && stoppedWith == MediaLib::Errors::EncoderLostFormat)
        error = stoppedWith;
    // A stop that ended before the device handed over what it owed from
    // before it: the take lacks its last pictures.
    m_stopLostPictures = stoppedWith == MediaLib::Errors::EncoderCallFailed;
    // A take cut short because its device stopped delivering closes as
    // any other, with what it had; the user still learns why it ended.
    if (error == MediaLib::Errors::Success) {
        if (CaptureWorker* worker = currentWorker(); worker && worker->stopWasForced())
            error = MediaLib::Errors::EncoderCallFailed;
    }
    // A take that ends before it began is the worker's to report.
    if (state() != MediaLibStateRecordStarting)
        reportTakeEnd(error, unfinished);
    else
        m_unbegunTakeError = error;
}

namespace {
// What is on disk of a take: a movie file, or a folder of pictures.
bool takeKept(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return !QDir(path).entryList(QDir::Files).isEmpty();
    return info.isFile() && info.size() > 0;
}

QString errorReason(int error)
{
    switch (error) {
    case MediaLib::Errors::DiskFull:
        return ctx("recording stopped", "the disk is full");
    case MediaLib::Errors::OutOfFileNumbers:
        return ctx("recording stopped", "no free file number was left for its pictures");
    case MediaLib::Errors::EncoderLostFormat:
        return ctx("recording stopped", "the encoder lost its input signal");
    case MediaLib::Errors::TimeLineChanged:
        return ctx("recording stopped", "capture was started again");
    case MediaLib::Errors::TooLargeForFile:
        return ctx("recording stopped", "its pictures or its length are more than the file format can hold");
    case MediaLib::Errors::EncoderCallFailed:
        return ctx("recording stopped", "the capture device stopped delivering pictures before the end of the "
                                        "recording");
    case MediaLib::Errors::WriteFailed:
    case MediaLib::Errors::CannotOpenFile:
    case MediaLib::Errors::FileFormatError:
        return ctx("recording stopped", "its file could not be written");
    default:
        return ctx("recording stopped", "of an error in the media library (code %1)").arg(error);
    }
}

QString videoModeChangedReason()
{
    return ctx("recording stopped", "the switcher's video standard changed, which switched capture off");
}

// A file the system refused is told with the system's own words.
bool isFileFailure(int error)
{
    return error == MediaLib::Errors::WriteFailed || error == MediaLib::Errors::CannotOpenFile ||
           error == MediaLib::Errors::FileFormatError;
}

QString systemReasonText(int systemError)
{
    return systemError ? QString::fromLocal8Bit(std::strerror(systemError)) : QString();
}
} // namespace

void MediaLibController::reportTakeEnd(int error, bool unfinished)
{
    const TakeEnd cause = m_takeEnd;
    m_takeEnd = TakeEnd::Stop;
    const bool stopLostPictures = std::exchange(m_stopLostPictures, false);
    const bool picturesLeftOut = std::exchange(m_picturesLeftOut, false);
    // The user's Stop ended the take; that the device then went does not
    // make it a fault, but the pictures it owed from before the Stop are
    // missing, which the user hears.
    if (cause == TakeEnd::GoneAfterStop && error == MediaLib::Errors::EncoderCallFailed)
        error = MediaLib::Errors::Success;
    m_formatLossReported = error == MediaLib::Errors::EncoderLostFormat;
    const bool kept = takeKept(m_takePath);
    // Nothing on disk is nothing left unfinished: the user hears that nothing was kept.
    unfinished = unfinished && kept;
    m_takeOutcome = !kept ? TakeOutcome::NothingWritten : unfinished ? TakeOutcome::Unfinished : TakeOutcome::Kept;
    const QString where = QDir::toNativeSeparators(m_takePath);
    const QString systemReason = systemReasonText(std::exchange(m_takeSystemError, 0));
    // A file left unfinished is never told as kept: it may not play.
    const QString unfinishedText = systemReason.isEmpty()
                                       ? ctx("recording stopped",
                                             "The recording could not be finished, so its file may not play. What was "
                                             "written is in \"%1\".",
                                             "error dialog text")
                                             .arg(where)
                                       : ctx("recording stopped",
                                             "The recording could not be finished: %1. Its file may not play. What was "
                                             "written is in \"%2\".",
                                             "error dialog text")
                                             .arg(systemReason, where);
    const QString title = ctx("recording stopped", "Recording Stopped", "error dialog title");
    QString reason;
    if (cause == TakeEnd::DeviceGone)
        reason = ctx("recording stopped", "the capture device was disconnected");
    else if (cause == TakeEnd::DiskFull)
        reason = errorReason(MediaLib::Errors::DiskFull);
    else if (error != MediaLib::Errors::Success)
        reason = errorReason(error);
    else if (cause == TakeEnd::VideoModeChanged)
        reason = videoModeChangedReason();
    if (cause != TakeEnd::DeviceGone && cause != TakeEnd::DiskFull && isFileFailure(error) && !systemReason.isEmpty())
        reason += QStringLiteral(": ") + systemReason;
    const QString folder = QFileInfo(m_takePath).path();
    if (!kept && !QFileInfo(folder).isDir()) {
        warn(title, ctx("recording stopped",
                        "The folder \"%1\" the recording was written into was removed "
                        "while it ran. The recording is lost.",
                        "error dialog text")
                        .arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // The user stopped the take, but something cut its last pictures off:
    // what is said depends on what was left.
    const auto tellStopCutShort = [&](const QString& unfinishedWhy, const QString& keptWhy, const QString& nothingWhy) {
        warn(title, unfinished ? unfinishedWhy.arg(where) : kept ? keptWhy.arg(where) : nothingWhy);
    };
    // Its pictures are whole, but the sound still queued at its end found no room.
    if (cause == TakeEnd::SoundFullAfterStop) {
        tellStopCutShort(ctx("recording stopped",
                             "The disk became full while the recording was being stopped, so its file could not be "
                             "finished and may not play. What was written is in \"%1\".",
                             "error dialog text"),
                         ctx("recording stopped",
                             "The disk became full while the recording was being stopped, so the end of its sound "
                             "may be missing. What was recorded until then is kept in \"%1\".",
                             "error dialog text"),
                         ctx("recording stopped",
                             "The disk became full while the recording was being stopped. Nothing had "
                             "been written, so no file was kept.",
                             "error dialog text"));
        return;
    }
    // Its last pictures found no room.
    if (cause == TakeEnd::FullAfterStop) {
        tellStopCutShort(ctx("recording stopped",
                             "The disk became full while the recording was being stopped, so its file could not be "
                             "finished and may not play. What was written is in \"%1\".",
                             "error dialog text"),
                         ctx("recording stopped",
                             "The disk became full while the recording was being stopped, so its last "
                             "pictures may be missing. What was recorded until then is kept in \"%1\".",
                             "error dialog text"),
                         ctx("recording stopped",
                             "The disk became full while the recording was being stopped. Nothing had "
                             "been written, so no file was kept.",
                             "error dialog text"));
        return;
    }
    // The writers a stop was given up on finished the take after all; the
    // user was told that it may not play, and hears how it ended.
    if (cause == TakeEnd::WritersReturned) {
        if (kept && !unfinished) {
            warn(ctx("recording stopped", "Recording Finished", "error dialog title"),
                 ctx("recording stopped",
                     "The disk responds again, and the recording that was being stopped has been finished. "
                     "What was recorded is kept in \"%1\". A new recording can start.",
                     "error dialog text")
                     .arg(where));
            return;
        }
        tellStopCutShort(ctx("recording stopped",
                             "The disk responds again, but the recording that was being stopped could not be "
                             "finished, so its file may not play. What was written is in \"%1\".",
                             "error dialog text"),
                         QString(),
                         ctx("recording stopped",
                             "The disk responds again. Nothing of the recording that was being stopped had been "
                             "written, so no file was kept.",
                             "error dialog text"));
        return;
    }
    // The device went, or stopped sending while still there, before it
    // handed over the pictures it still owed.
    if (stopLostPictures && error == MediaLib::Errors::Success &&
        (cause == TakeEnd::GoneAfterStop || cause == TakeEnd::Stop)) {
        const bool gone = cause == TakeEnd::GoneAfterStop;
        tellStopCutShort(gone ? ctx("recording stopped",
                                    "The capture device was disconnected while the recording was being stopped, so "
                                    "its file could not be finished and may not play. What was written is in \"%1\".",
                                    "error dialog text")
                              : ctx("recording stopped",
                                    "The capture device stopped delivering pictures while the recording was being "
                                    "stopped, so its file could not be finished and may not play. What was written "
                                    "is in \"%1\".",
                                    "error dialog text"),
                         gone ? ctx("recording stopped",
                                    "The capture device was disconnected while the recording was being stopped, so "
                                    "its last pictures may be missing. What was recorded until then is kept in "
                                    "\"%1\".",
                                    "error dialog text")
                              : ctx("recording stopped",
                                    "The capture device stopped delivering pictures while the recording was being "
                                    "stopped, so its last pictures may be missing. What was recorded until then is "
                                    "kept in \"%1\".",
                                    "error dialog text"),
                         gone ? ctx("recording stopped",
                                    "The capture device was disconnected while the recording was being stopped. "
                                    "Nothing had been written, so no file was kept.",
                                    "error dialog text")
                              : ctx("recording stopped",
                                    "The capture device stopped delivering pictures while the recording was being "
                                    "stopped. Nothing had been written, so no file was kept.",
                                    "error dialog text"));
        return;
    }
    // The disk watch stopped the take: its warning says so, and what is left.
    if (cause == TakeEnd::DiskLow) {
        showLowSpaceWarning(
            unfinished ? unfinishedText
            : kept ? ctx("recording stopped", "What was recorded until then is kept in \"%1\".", "error dialog text")
                         .arg(where)
                   : ctx("recording stopped", "Nothing had been written, so no file was kept.", "error dialog text"));
        return;
    }
    if (reason.isEmpty()) {
        if (unfinished) {
            warn(title, unfinishedText);
            return;
        }
        if (kept && picturesLeftOut) {
            warn(title, ctx("recording stopped",
                            "Some pictures of the recording came in a form its file cannot hold, so they were "
                            "left out of it. What was recorded is kept in \"%1\".",
                            "error dialog text")
                            .arg(where));
            return;
        }
        if (kept)
            return;
        warn(ctx("recording stopped", "Nothing Was Recorded", "error dialog title"),
             ctx("recording stopped",
                 "The recording was stopped before the capture device delivered a "
                 "picture that could be written. No file was made.",
                 "error dialog text"));
        return;
    }
    const QString text = unfinished ? ctx("recording stopped",
                                          "The recording was stopped because %1. Its file could not be finished, "
                                          "so it may not play. What was written is in \"%2\".",
                                          "error dialog text")
                                          .arg(reason, where)
                         : kept ? ctx("recording stopped",
                                      "The recording was stopped because %1. What was recorded until then is kept "
                                      "in \"%2\".",
                                      "error dialog text")
                                      .arg(reason, where)
                                : ctx("recording stopped",
                                      "The recording was stopped because %1. Nothing had been written, so no file "
                                      "was kept.",
                                      "error dialog text")
                                      .arg(reason);
    warn(title, text);
}

void MediaLibController::onRecordStoppedBeforeStart()
{
    m_takeOutcome = TakeOutcome::NothingWritten;
    const TakeEnd cause = m_takeEnd;
    m_takeEnd = TakeEnd::Stop;
    // The refusal that ended it has been reported already.
    if (m_inputRefused)
        return;
    const QString reason = cause == TakeEnd::DeviceGone
                               ? ctx("recording stopped", "the capture device was disconnected")
                           : cause == TakeEnd::VideoModeChanged
                               ? videoModeChangedReason()
                               : ctx("recording stopped", "it was stopped before the capture device delivered a "
                                                          "picture to start from");
    reportUnbegunTake(reason);
}

void MediaLibController::reportUnbegunTake(const QString& reason) const
{
    warn(ctx("recording stopped", "Nothing Was Recorded", "error dialog title"),
         ctx("recording stopped", "The recording did not begin because %1. No file was made.", "error dialog text")
             .arg(reason));
}

void MediaLibController::onDeviceRemoved(int id)
{
    if (!m_activeDevice || m_activeDevice->deviceInfo().id != id) {
        emitStatus();
        return;
    }
    // The take ends now, with what the device delivered until it went; then
    // capture goes off, as the device cannot be used any more.
    // A take the user was already stopping ends as asked.
    if (state() == MediaLibStateRecordStopping)
        m_takeEnd = TakeEnd::GoneAfterStop;
    else if (isRecording())
        m_takeEnd = TakeEnd::DeviceGone;
    stopWorker();
    emitStatus();
}

void MediaLibController::onDeviceArrived(int) { emitStatus(); }

void MediaLibController::onVuLevels(const std::vector<double>& levels)
{
    Q_EMIT vuLevelsChanged(levels.size() > 0 ? levels[0] : 0, levels.size() > 1 ? levels[1] : 0);
}

// ---------------------------------------------------------------- disk space

bool MediaLibController::checkDiskSpaceBeforeRecording()
{
    m_monitor->setFolder(m_folder);
    m_monitor->setFormat(m_captureFormat);
    if (m_monitor->hasEnoughSpace())
        return true;
    // Refused: the pop-up says why, and no recording is left to warn about.
    Q_EMIT diskSpaceOk();
    warn(ctx("capture disk space", "The recording could not start", "error dialog text"),
         ctx("capture disk space", "You have less than 30 seconds of space left on your disk.", "error dialog text"));
    return false;
}

void MediaLibController::onWorkerStaterChanged(MediaLibState state)
{
    const bool wasWatching = m_monitor->isEnabled();
    m_monitor->setEnabled(state == MediaLibStateRecording);
    // The warning belongs to a running recording: once it ends it stays
    // only while the disk is still almost full.
    if (wasWatching && !m_monitor->isEnabled())
        m_monitor->reportIfOk();
    // A device still in use when it went away (an encoder drains what it
    // owes first) becomes unusable only once capture is off: say so then.
    if (state == MediaLibStateOff) {
        m_inputRefused = false;
        Q_EMIT activeDeviceCanBeUsedChanged(activeDeviceCanBeUsed());
    }
    Q_EMIT stateChanged(state);
}

void MediaLibController::onDiskSpaceCriticallyLow()
{
    // The recording is aborted and the pop-up says why: the warning it
    // replaces goes.
    Q_EMIT diskSpaceOk();
    // A take being written is told about once it has closed, when what it
    // kept is known.
    if (isRecording()) {
        m_takeEnd = TakeEnd::DiskLow;
        stopRecord();
        return;
    }
    showLowSpaceWarning();
}

void MediaLibController::onInputRefused()
{
    CaptureWorker* worker = currentWorker();
    if (!worker || worker->state() == MediaLibStateOff || worker->state() == MediaLibStateCaptureStopping)
        return;
    // The palette would show capture running while the device sends
    // nothing, and a Record would wait for ever: capture goes off instead.
    m_inputRefused = true;
    worker->stop();
    // A device that went away is reported as such when it is noticed.
    if (!activeDeviceCanBeUsed())
        return;
    warn(ctx("capture start", "Capture Could Not Start", "error dialog title"),
         ctx("capture start",
             "The capture device refused to start, so nothing is captured or recorded. Switch capture "
             "on again to retry; if it still refuses, unplug the device and plug it in again.",
             "error dialog text"));
}

void MediaLibController::onCaptureLost()
{
    const bool told = m_formatLossReported || m_inputRefused;
    m_formatLossReported = false;
    // A device that went away is reported as such when it is noticed.
    if (told || !activeDeviceCanBeUsed())
        return;
    warn(ctx("capture stopped", "Capture Stopped", "error dialog title"),
         ctx("capture stopped",
             "The capture device lost its input signal, so capture was switched off and nothing is "
             "captured or recorded. Check the video going into the device, then switch capture on again.",
             "error dialog text"));
}

void MediaLibController::onWriterStalled()
{
    m_takeLeftToWriters = true;
    m_takeEnd = TakeEnd::Stop;
    m_takeOutcome = TakeOutcome::Unfinished;
    m_frameCounter = 0;
    Q_EMIT timeCodeChanged(timeCodeText(0));
    warn(ctx("recording stopped", "Recording Stopped", "error dialog title"),
         ctx("recording stopped",
             "Writing the recording to the disk stopped while it was being stopped, so its file could not be "
             "finished and may not play. What was written is in \"%1\". A new recording can start once the "
             "disk responds again.",
             "error dialog text")
             .arg(QDir::toNativeSeparators(m_takePath)));
}

void MediaLibController::onRecordStartFailed()
{
    const int error = m_unbegunTakeError;
    m_unbegunTakeError = MediaLib::Errors::Success;
    // The input lost its format while the take waited for its first
    // picture: the files were fine, the input was not.
    if (error == MediaLib::Errors::EncoderLostFormat) {
        m_formatLossReported = true;
        reportUnbegunTake(errorReason(error));
        return;
    }
    const QString problem = capturePathProblem();
    const QString systemReason = systemReasonText(std::exchange(m_takeSystemError, 0));
    warn(ctx("capture file path", "OVIK cannot write your capture file to disk", "error dialog text"),
         !problem.isEmpty() ? problem
         : systemReason.isEmpty()
             ? badPathText()
             : ctx("capture file path", "The capture file could not be created in \"%1\": %2.", "error dialog text")
                   .arg(QDir::toNativeSeparators(QFileInfo(m_takePath).path()), systemReason));
}

void MediaLibController::showLowSpaceWarning(const QString& whatIsLeft)
{
    QString text =
        ctx("capture disk space", "You have less than 30 seconds of space left on your disk.", "error dialog text");
    if (!whatIsLeft.isEmpty())
        text += QLatin1Char(' ') + whatIsLeft;
    warn(ctx("capture disk space", "OVIK is aborting your capture", "error dialog text"), text);
}

void MediaLibController::showWarning(const QString& title, const QString& text, const QObject* owner)
{
    const WarningPresenter& presenter = warningPresenter();
    if (presenter) {
        presenter(title, text);
        return;
    }
    PopupDialog popup(QStringLiteral(":/Common_icon_warning_red.png"), title, text,
                      ctx("capture disk space", "OK", "dialog button"), QString(), owner);
    popup.exec();
}

// ---------------------------------------------------------------- settings

void MediaLibController::restoreSettings()
{
    CaptureSettings stored;
    const bool haveSettings = Settings::instance()->captureSettings(stored);
    std::vector<MediaLib::DeviceInfo> devices;
    listDevices(devices);
    if (haveSettings) {
        for (const MediaLib::DeviceInfo& info : devices) {
            if (!(info.capabilities & MediaLib::capabilityInput) ||
                QString::fromStdString(info.name) != stored.deviceName)
                continue;
            if (isDeviceAvailable(info.id) && setActiveDevice(info.id)) {
                setCaptureFormatIndex(stored.formatIndex);
                setCaptureFolder(stored.folder);
                setCaptureProjectName(stored.projectName);
                setCaptureQuality(stored.quality);
                m_captureVideo = stored.videoEnabled;
                m_captureTimeLine = stored.timeLine;
                return;
            }
            break;
        }
    }
    if (!devices.empty())
        setActiveDevice(devices.front().id);
}

void MediaLibController::saveCaptureSettings()
{
    if (!m_activeDevice)
        return;
    CaptureSettings settings;
    settings.deviceName = QString::fromStdString(m_activeDevice->deviceInfo().name);
    settings.quality = captureQualityPercentage();
    settings.folder = m_folder;
    settings.projectName = m_projectName;
    settings.formatIndex = m_formatIndex;
    settings.videoEnabled = m_captureVideo;
    settings.timeLine = m_captureTimeLine;
    Settings::instance()->setCaptureSettings(settings);
}

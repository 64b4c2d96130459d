/*
 * Runs a MediaLibController against a simulated capture card, with the test in charge of time.
 * SetUp prepares the simulator and hands the controller class three hooks, for the device manager,
 * the capture element and the warnings, before it plugs the card and starts the manager. The
 * controller's messages reach FakeCaptureElement, which counts them, follows the switches set by
 * the test and posts a recording's start and end back. The waiting helpers tick the worker and run
 * the event loop until a state is reached. The hooks refer to the test object, so TearDown must
 * clear them.
 */
#include "CaptureTestSupport.h"

#include "Artwork.h"
#include "CaptureDiskSpaceMonitor.h"
#include "ProgramFont.h"
#include "Settings.h"

#include "medialib/Clip.h"
#include "medialib/DeviceManager.h"
#include "medialib/DeviceTiming.h"
#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTest>
#include <QThread>
#include <QUuid>

namespace capturetest {

using namespace MediaLib;
using namespace MediaLib::Messaging;

FakeCaptureElement::~FakeCaptureElement()
{
    // The slots use m_takeBegun, which is declared after m_connections and so destroyed before it.
    // Disconnecting here keeps a signal from reaching members that are already gone.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.clear();
}

bool FakeCaptureElement::handleMessage(const MessagePtr& message)
{
    switch (message->id) {
    case msgStartCapture:
        ++starts;
        // A held start is counted and its message kept, but running stays false. This switch is
        // tested first, so it wins over stopAtStart.
        if (holdStart) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_heldStart = message;
        } else if (!stopAtStart) {
            running = true;
        }
        break;
    case msgStopCapture:
        ++stops;
        if (!holdStop)
            running = false;
        break;
    case msgCaptureTimeLine:
        ++timeLines;
        break;
    case msgReadyToRecord:
        if (auto* query = messageAs<ReadyToRecordMessage>(message)) {
            query->value = readyToRecord;
            return true;
        }
        break;
    case msgDeviceHandlers:
        if (auto* handlers = messageAs<DeviceHandlersMessage>(message))
            attach(handlers->first);
        break;
    case msgPreviewCallback:
        if (auto* callback = messageAs<PreviewCallbackMessage>(message))
            preview = callback->value;
        break;
    default:
        break;
    }
    return false;
}

void FakeCaptureElement::attach(const std::shared_ptr<DeviceHandler>& handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old connections go first, so a second handler message does not count each take twice. A
    // null handler only disconnects.
    m_connections.clear();
    if (!handler)
        return;
    m_connections.emplace_back(handler->clipArmed.connect([this](DeviceHandler::ClipPtr clip, CaptureParameters, bool) {
        ++armed;
        // As the recorder would, the take's file is made when it starts.
        std::shared_ptr<MediaStream> stream = clip && !failOpen ? clip->mainStream() : nullptr;
        if (std::shared_ptr<MetaDataStore> store = stream ? stream->metadata() : nullptr) {
            // The path comes from the controller's own function, so the file lies where the
            // controller will look for it. When opening is made to fail, stream is null and no
            // file is made.
            QFile take(MediaLibController::clipFilePath(QString::fromStdU16String(store->clipPath()) + "/" +
                                                            QString::fromStdU16String(store->clipName()),
                                                        *store));
            if (take.open(QIODevice::WriteOnly))
                take.write("take");
        }
        if (holdRecordStart)
            return;
        // Set before the message is posted, so that a stop sent in answer to it finds the take
        // begun. A failed open reports only the finish.
        m_takeBegun = !failOpen;
        postMessage(failOpen ? msgRecordFinished : msgRecordStarted);
    }));
    // A take that never began had no recorder: nothing says that it ended.
    m_connections.emplace_back(handler->recordStop.connect([this] {
        ++stopRequests;
        // Reading and clearing in one step gives one finish per take, even when stop is asked for
        // twice or finishByItself came first.
        if (m_takeBegun.exchange(false))
            postMessage(msgRecordFinished);
    }));
}

void FakeCaptureElement::finishByItself()
{
    m_takeBegun = false;
    postMessage(msgRecordFinished);
}

bool waitFor(const std::function<bool()>& condition)
{
    // The bound is real time from a steady clock, independent of the simulator's manual one.
    const auto until = std::chrono::steady_clock::now() + kWaitBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            ADD_FAILURE() << "waited " << kWaitBound.count() << " s in vain";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// The direct connection runs the tick in the calling thread, so its work is done when this
// returns.
void tick(QObject* worker) { QMetaObject::invokeMethod(worker, "tick", Qt::DirectConnection); }

bool tickUntil(MediaLibController* controller, MediaLibState state)
{
    return waitFor([&] {
        tick(controller->worker());
        return controller->state() == state;
    });
}

bool startCapturing(MediaLibController* controller)
{
    controller->setCaptureEnabled(true);
    return tickUntil(controller, MediaLibStateCapturing);
}

void CaptureTest::SetUp()
{
    static const bool once = [] {
        addProgramFonts();
        initWidgetArtwork();
        return true;
    }();
    (void)once;
    portavio::sim::install();
    portavio::sim::reset();
    portavio::sim::setClockMode(portavio::sim::ClockMode::Manual);
    MediaLib::setDeviceTiming(&timing);
    // Settings outlive a single test, so values left by an earlier one would otherwise steer this
    // one.
    for (const char* key : {"captureDeviceName", "captureQuality", "captureFolder", "captureProjectName",
                            "captureFormatIndex", "captureVideo", "captureTimeLine"})
        Settings::instance()->remove(QLatin1String(key));
    folder = QDir::temp().filePath(QStringLiteral("capture-test-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(folder);

    MediaLibController::setDeviceManagerSource([this](bool) { return manager; });
    MediaLibController::setCaptureElementFactory([this] {
        element = MediaLib::createElement<FakeCaptureElement>();
        return element;
    });
    MediaLibController::setWarningPresenter(
        [this](const QString& title, const QString& text) { warnings.append(title + "|" + text); });
    plugDevices();
    startManager();
}

void CaptureTest::TearDown()
{
    // The controllers go first, while the manager, the element and the hooks they may use still
    // exist.
    controllers.clear();
    element.reset();
    manager.reset();
    MediaLibController::setDeviceManagerSource(nullptr);
    MediaLibController::setCaptureElementFactory(nullptr);
    MediaLibController::setWarningPresenter(nullptr);
    portavio::sim::reset();
    MediaLib::setDeviceTiming(nullptr);
    QDir(folder).removeRecursively();
}

void CaptureTest::plugDevices()
{
    portavio::sim::CardConfig config;
    config.modelName = kCardName;
    card = portavio::sim::plugCard(config);
}

void CaptureTest::startManager()
{
    manager = MediaLib::createDeviceManager();
    timing.elapsedMs = 0;
}

MediaLibController* CaptureTest::makeController()
{
    // Each controller is held by pointer, so the address returned stays valid when the vector
    // grows.
    controllers.push_back(std::make_unique<MediaLibController>());
    // A recording may start only with half a minute of its format left on
    // the disk: 6 GB for 1080p DPX. The recordings here are a few frames, so
    // the machine's own disk must not decide whether they start; the disk
    // tests give their own answers.
    controllers.back()->diskSpaceMonitor()->setFreeSpaceQuery([](const QString&, uint64_t& bytes) {
        bytes = uint64_t(1) << 50;
        return true;
    });
    return controllers.back().get();
}

int CaptureTest::deviceId(const std::string& name)
{
    std::vector<DeviceInfo> devices;
    manager->listDevices(devices);
    for (const DeviceInfo& info : devices)
        if (info.name == name)
            return info.id;
    return -1;
}

} // namespace capturetest

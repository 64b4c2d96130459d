#include "MediaLibController.h"

CaptureWorker::~CaptureWorker() = default;

namespace {
MediaLibController::StatusSource& statusSource()
{
    static MediaLibController::StatusSource source;
    return source;
}
} // namespace

MediaLibController::MediaLibController(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<MediaLibState>("MediaLibState");
}

MediaLibController::~MediaLibController()
{
    if (m_worker)
        m_worker->requestStopCapture();
}

void MediaLibController::setDeviceManagerStatusSource(StatusSource source)
{
    statusSource() = std::move(source);
}

int MediaLibController::deviceManagerStatus()
{
    const StatusSource& source = statusSource();
    return source ? source() : 0;
}

bool MediaLibController::isDeviceLayerReady() const
{
    const int status = deviceManagerStatus();
    return status != kDeviceLayerDriverMissing && status != kDeviceLayerDriverTooOld;
}

void MediaLibController::setWorker(std::shared_ptr<CaptureWorker> worker)
{
    m_worker = std::move(worker);
}

bool MediaLibController::isRecordingState(MediaLibState state)
{
    return state >= MediaLibStateRecordPreparing && state <= MediaLibStateRecordStopping;
}

bool MediaLibController::isRecording() const
{
    return m_worker && isRecordingState(m_worker->state());
}

void MediaLibController::stopRecord()
{
    if (m_worker && isRecordingState(m_worker->state()))
        m_worker->requestStopRecording();
}

void MediaLibController::setCaptureEnabled(bool enabled)
{
    if (!m_worker)
        return;
    if (enabled) {
        if (m_hasCaptureMode)
            m_worker->startCapture(false);
    } else {
        m_worker->requestStopCapture();
    }
}

void MediaLibController::startRecord()
{
    if (m_worker && m_hasCaptureMode)
        m_worker->startCapture(true);
}

bool MediaLibController::activeDeviceCanBeUsed() const
{
    // No capture device is known until the device layer lists one.
    return false;
}

bool MediaLibController::isLibraryFlagSet() const
{
    return false;
}

bool MediaLibController::setCaptureVideoMode(QMXSwitcherVideoMode mode)
{
    m_captureMode = mode;
    m_hasCaptureMode = true;
    if (m_worker && m_worker->state() != MediaLibStateOff)
        m_worker->requestStopCapture();
    return activeDeviceCanBeUsed();
}

void MediaLibController::emitStatus()
{
    Q_EMIT activeDeviceCanBeUsedChanged(activeDeviceCanBeUsed());
    Q_EMIT stateChanged(m_worker ? m_worker->state() : MediaLibStateOff);
    Q_EMIT vuLevelsChanged(0, 0);
}

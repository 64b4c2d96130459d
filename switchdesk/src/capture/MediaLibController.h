// The program's capture and record controller. The media library's device
// layer and its capture worker sit behind it; until they are connected the
// controller answers from the seams below: the device manager's status and
// an optional worker.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The capture state: 0 capture off, 1 capture starting, 2 capturing without
// recording, 3 capture stopping, 4 recording being prepared, 5 recording
// starting, 6 recording, 7 recording stopping (then back to 2).
enum MediaLibState {
    MediaLibStateOff = 0,
    MediaLibStateCaptureStarting = 1,
    MediaLibStateCapturing = 2,
    MediaLibStateCaptureStopping = 3,
    MediaLibStateRecordPreparing = 4,
    MediaLibStateRecordStarting = 5,
    MediaLibStateRecording = 6,
    MediaLibStateRecordStopping = 7,
};
Q_DECLARE_METATYPE(MediaLibState)

// The worker that runs a capture. Its calls are requests: the state moves
// on the worker's own time.
class CaptureWorker {
public:
    virtual ~CaptureWorker();
    virtual MediaLibState state() const = 0;
    // Start capturing (and, with record, recording) with the current format.
    virtual void startCapture(bool record) = 0;
    // Asks the worker to stop recording (through its stop timer).
    virtual void requestStopRecording() = 0;
    // Asks the worker to stop capturing altogether.
    virtual void requestStopCapture() = 0;
};

// Status codes of the device manager that mean the capture-card driver
// cannot be used.
constexpr int kDeviceLayerDriverMissing = 10;
constexpr int kDeviceLayerDriverTooOld = 30;

class MediaLibController : public QObject {
    Q_OBJECT
public:
    explicit MediaLibController(QObject* parent = nullptr);
    ~MediaLibController() override;

    // The device manager's status source. Until the media library's device
    // manager is linked in, the status is 0 (ready); set a source to report
    // another one.
    using StatusSource = std::function<int()>;
    static void setDeviceManagerStatusSource(StatusSource source);
    static int deviceManagerStatus();

    // False when the device manager reports a missing or too old driver.
    bool isDeviceLayerReady() const;

    void setWorker(std::shared_ptr<CaptureWorker> worker);
    bool isRecording() const;
    void stopRecord();
    void setCaptureEnabled(bool enabled);
    void startRecord();
    bool activeDeviceCanBeUsed() const;
    // Bit 0x1 of the media library's flag word: QuickTime is available.
    bool isLibraryFlagSet() const;
    QMXSwitcherVideoMode captureVideoMode() const { return m_captureMode; }

public Q_SLOTS:
    bool setCaptureVideoMode(QMXSwitcherVideoMode mode);
    void emitStatus();

Q_SIGNALS:
    void activeDeviceCanBeUsedChanged(bool canBeUsed);
    void stateChanged(MediaLibState state);
    void vuLevelsChanged(double left, double right);
    void timeCodeChanged(QString timeCode);
    void frameDropped();
    void diskSpaceOk();
    void diskSpaceLow();

private:
    static bool isRecordingState(MediaLibState state);
    std::shared_ptr<CaptureWorker> m_worker;
    QMXSwitcherVideoMode m_captureMode = qmxVideoMode1080i50;
    bool m_hasCaptureMode = false;
};

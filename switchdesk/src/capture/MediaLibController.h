// The program's one owner of the media library for capture and recording.
// It starts the library, builds the capture graph (capture element, pipeline
// state node, level meter, then a recorder or a streaming sink), chooses the
// capture device and its format, names every clip, turns frame arrivals into
// a running timecode, watches the disk, remembers the user's choices and
// reports everything as Qt signals. GUI thread only.
#pragma once

#include "MediaLibState.h"
#include "MediaLibWorker.h"

#include "medialib/Device.h"
#include "medialib/MediaFormat.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <boost/signals2/connection.hpp>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CaptureDiskSpaceMonitor;
class PipelineStateNode;
class PortavioCallback;
class StreamingAVSinkNode;

namespace MediaLib {
class DeviceHandler;
class DeviceManager;
class MediaNode;
class MetaDataStore;
class VUMeterNode;
} // namespace MediaLib

// Status codes of the device manager that mean the capture-card driver
// cannot be used.
constexpr int kDeviceLayerDriverMissing = 10;
constexpr int kDeviceLayerDriverTooOld = 30;

// One entry of the format list offered for the active device.
struct CaptureFormat {
    int container = 0;
    int imageCodec = 0;
    QString name;
    bool captureRgb = false;
    int presetIndex = -1; // -1 for card formats
};

class MediaLibController : public QObject {
    Q_OBJECT
public:
    // The name of the device list's placeholder entry.
    static const char* const kNoDeviceName;
    // Longest capture folder, in UTF-8 bytes, that a clip may be written into.
    static constexpr int kMaxClipFolderBytes = 512;
    static constexpr int kMaxClipNames = 10000;
    // How long closing waits for a running take to finish its file.
    static constexpr int kCloseWaitMs = 5000;
    // True when the last controller to go left a take's file still being
    // finished after the recorder's limit for a disk that hangs: the
    // program ends with a file that may not play, and says so.
    static bool takeLeftUnfinishedAtClose();

    explicit MediaLibController(QObject* parent = nullptr);
    ~MediaLibController() override;

    // ---- seams for tests and the program's start ----
    // Overrides the device manager's status (null: ask the manager).
    using StatusSource = std::function<int()>;
    static void setDeviceManagerStatusSource(StatusSource source);
    // Where controllers get the device manager (null: the library's
    // process-wide instance); the argument is the release flag.
    // Starts the media library's device manager on a thread of its own: it
    // waits for the hardware present to report itself (a quiet period per
    // SDK), which the program spends building, showing and connecting its
    // window instead. A controller made while the manager is still on its
    // way finishes its start (the capture graph, the device and the stored
    // choices) when the manager is there, and then emits
    // deviceLayerStarted; one made later finishes it in its constructor.
    // The future ends when the manager is there.
    static std::shared_future<void> startDeviceLayer();

    using ManagerSource = std::function<std::shared_ptr<MediaLib::DeviceManager>(bool release)>;
    static void setDeviceManagerSource(ManagerSource source);
    // Makes the capture element (null: the media library's capture node).
    using ElementFactory = std::function<std::shared_ptr<MediaLib::MediaNode>()>;
    static void setCaptureElementFactory(ElementFactory factory);
    // Shows a warning (icon, title, text); null: a modal pop-up.
    using WarningPresenter = std::function<void(const QString& title, const QString& text)>;
    static void setWarningPresenter(WarningPresenter presenter);
    // A warning with the red icon and an "OK" button, through the presenter;
    // shown over the window the owner is in (centred on it), if any.
    static void showWarning(const QString& title, const QString& text, const QObject* owner = nullptr);
    // A stand-in worker; the controller then drives it instead of its own.
    void setWorker(std::shared_ptr<CaptureWorker> worker);

    bool isDeviceLayerReady() const;
    // Whether the start has finished: the device layer has answered, and
    // isDeviceLayerReady says whether capture can be used.
    bool hasStarted() const { return m_started; }
    // Bit 0x1 of the media library's feature word: MOV and MP4 can be written.
    bool isLibraryFlagSet() const;
    bool isRecording() const;
    // A take runs that a stop (the user's, the disk's) already ends.
    bool isTakeEnding() const;
    // The stop of the last take was given up on writers that got no
    // further, and they still hold it: Record is refused.
    bool writersHoldLastTake() const;
    MediaLibState state() const;

    bool activeDeviceCanBeUsed() const;
    bool activeDeviceId(int& id) const;
    void listDevices(std::vector<MediaLib::DeviceInfo>& list) const;
    bool isDeviceAvailable(int id) const;
    bool isDeviceActive(int id) const;
    // Available or in use, from one consistent look at the device.
    bool isDeviceUsable(int id) const;
    bool setActiveDevice(int id);

    QStringList captureFormatNames() const;
    int captureFormatIndex() const { return m_formatIndex; }
    int captureQualityPercentage() const;
    int captureQualityValue() const { return m_quality; }
    QString captureFolder() const { return m_folder; }
    QString captureProjectName() const { return m_projectName; }
    void captureFormat(MediaLib::MediaFormat& out) const { out = m_captureFormat; }
    bool currentCaptureFormat(MediaLib::MediaFormat& out) const;
    QString captureFilePath() const;
    bool isCapturePathUsable() const;
    // Why a recording cannot be written where the capture path points, for
    // the user; empty when it can.
    QString capturePathProblem() const;
    // Why the project name cannot name a take's file in the capture folder
    // (empty, a path, a control character, too long); empty when it can.
    QString projectNameProblem() const;
    bool checkDiskSpaceBeforeRecording();
    void saveCaptureSettings();

    // The clip path of a base path ("folder/name") for a store's container.
    static QString clipFilePath(const QString& base, const MediaLib::MetaDataStore& store);
    static std::shared_ptr<MediaLib::MetaDataStore> makeClipMetadata(const MediaLib::MediaFormat& format);
    // Why a clip name could not be given.
    enum class ClipNameResult { Assigned, AllTaken, PathTooLong };
    ClipNameResult assignClipName(MediaLib::MetaDataStore& store) const;
    // The timecode text of a frame count for the capture format.
    QString timeCodeText(int frames) const;

    CaptureDiskSpaceMonitor* diskSpaceMonitor() const { return m_monitor; }
    MediaLibWorker* worker() const { return m_ownWorker; }
    std::shared_ptr<MediaLib::MediaNode> captureElement() const { return m_element; }
    std::shared_ptr<PipelineStateNode> pipelineStateNode() const { return m_pipeline; }
    std::shared_ptr<MediaLib::VUMeterNode> vuMeterNode() const { return m_vuMeter; }
    std::shared_ptr<StreamingAVSinkNode> streamingSink() const { return m_sink; }
    std::shared_ptr<MediaLib::MetaDataStore> clipMetadata() const { return m_clipMetadata; }
    std::shared_ptr<MediaLib::DeviceHandler> activeDevice() const { return m_activeDevice; }
    PortavioCallback* previewCallback() const { return m_previewCallback; }
    QMXSwitcherVideoMode captureVideoMode() const { return m_switcherMode; }
    bool captureVideo() const { return m_captureVideo; }
    bool captureTimeLine() const { return m_captureTimeLine; }
    void setCaptureVideo(bool on) { m_captureVideo = on; }
    void setCaptureTimeLine(bool on) { m_captureTimeLine = on; }
    // The Portavio display mode a switcher mode is captured in; 0 for none.
    static uint32_t portavioModeFor(QMXSwitcherVideoMode mode);

public Q_SLOTS:
    void setCaptureEnabled(bool enabled);
    void setCaptureFolder(QString folderPath);
    void setCaptureProjectName(QString projectName);
    void setCaptureFormatIndex(int index);
    void setCaptureQuality(int percentage);
    bool setCaptureVideoMode(QMXSwitcherVideoMode ovikMode);
    void startRecord();
    void stopRecord();
    void emitStatus();
    // The last take ended and left nothing on disk; its own message has
    // said so. False while a take runs or when its end is not known yet.
    bool lastTakeLeftNothing() const { return m_takeOutcome == TakeOutcome::NothingWritten; }
    // The last take left a file that could not be finished (it may not play).
    bool lastTakeUnfinished() const { return m_takeOutcome == TakeOutcome::Unfinished; }

Q_SIGNALS:
    void activeDeviceCanBeUsedChanged(bool canBeUsed);
    void stateChanged(MediaLibState state);
    void vuLevelsChanged(double left, double right);
    void timeCodeChanged(QString timeCode);
    void frameDropped();
    void diskSpaceOk();
    void diskSpaceLow();
    // Declared for listeners; the monitor's signal goes to onDiskSpaceCriticallyLow.
    void diskSpaceCriticallyLow();
    // The start has finished after the constructor returned (hasStarted).
    void deviceLayerStarted();

protected Q_SLOTS:
    void onFrameFromPortavio(QString timecode);
    void onFrameFromStreaming(MediaLib::MediaTime mediaTime);
    // error: the media library's code for how the recording ended.
    void onRecordFinished(int error, int closeError, int systemError);
    void onRecordStoppedBeforeStart();
    void onDeviceRemoved(int id);
    void onDeviceArrived(int id);
    void onWorkerStaterChanged(MediaLibState state);
    void onDiskSpaceCriticallyLow();
    void onRecordStartFailed();
    void onInputRefused();
    void onCaptureLost();
    // The stop was given up on writers that got no further.
    void onWriterStalled();

private:
    void finishStart();
    void buildCaptureGraph();
    CaptureWorker* currentWorker() const;
    std::shared_ptr<MediaLib::DeviceManager> manager() const { return m_manager; }
    void restoreSettings();
    void rebuildCaptureFormats();
    bool findCaptureMode(MediaLib::DisplayModeInfo& out) const;
    void dropActiveDevice();
    void onVuLevels(const std::vector<double>& levels);
    void stopWorker();
    // whatIsLeft: what a take that was stopped left, said after the warning.
    void showLowSpaceWarning(const QString& whatIsLeft = QString());
    // A warning over the window the controller belongs to.
    void warn(const QString& title, const QString& text) const { showWarning(title, text, this); }
    void countFrameAndEmit(QString text);
    void reportTakeEnd(int error, bool unfinished);
    // A take that ended before its first picture: nothing was made.
    void reportUnbegunTake(const QString& reason) const;
    // Why the take that runs now is ended, when not by the user's stop.
    // GoneAfterStop, FullAfterStop: the device went, or the disk filled,
    // while the user's stop was closing the take. WritersReturned: the
    // writers a stop was given up on have finished it after all.
    // VideoModeChanged: the switcher changed its video standard, which ends
    // capture in the old one.
    enum class TakeEnd {
        Stop,
        DeviceGone,
        VideoModeChanged,
        GoneAfterStop,
        DiskLow,
        DiskFull,
        FullAfterStop,
        SoundFullAfterStop,
        WritersReturned
    };

    std::shared_ptr<MediaLib::DeviceManager> m_manager;
    std::shared_ptr<MediaLib::MediaNode> m_element;
    std::shared_ptr<PipelineStateNode> m_pipeline;
    std::shared_ptr<MediaLib::VUMeterNode> m_vuMeter;
    std::shared_ptr<StreamingAVSinkNode> m_sink;
    std::shared_ptr<MediaLib::MediaNode> m_recorder;
    CaptureDiskSpaceMonitor* m_monitor = nullptr;
    PortavioCallback* m_previewCallback = nullptr;
    MediaLibWorker* m_ownWorker = nullptr;
    std::shared_ptr<CaptureWorker> m_standInWorker;

    std::shared_ptr<MediaLib::DeviceHandler> m_activeDevice;
    MediaLib::DisplayModeInfo m_cardMode;
    MediaLib::EncodingPreset m_preset;
    QMXSwitcherVideoMode m_switcherMode = qmxVideoMode1080i5994;
    int m_quality = 0;
    int m_qualityMin = 0;
    int m_qualityMax = 0;
    MediaLib::MediaFormat m_captureFormat;
    std::shared_ptr<MediaLib::MetaDataStore> m_clipMetadata;
    int m_formatIndex = -1;
    QList<CaptureFormat> m_formats;
    QString m_folder;
    QString m_projectName;
    int m_frameCounter = 0;
    bool m_captureVideo = true;
    bool m_captureTimeLine = false;
    bool m_libraryStarted = false;
    bool m_started = false;
    TakeEnd m_takeEnd = TakeEnd::Stop;
    // The take's stop was given up and the user told so: its writers'
    // end, whenever it comes, is theirs.
    bool m_takeLeftToWriters = false;
    // Capture is going off because the device would not start; the user has
    // been told why, so a take asked for meanwhile ends without a word.
    bool m_inputRefused = false;
    // The last take ended because its input lost its format, and its own
    // message said so: capture going off with it needs no second one.
    bool m_formatLossReported = false;
    // The take's stop ended before the device handed over what it owed.
    bool m_stopLostPictures = false;
    // The finished file lacks pictures that came in a form it cannot hold.
    bool m_picturesLeftOut = false;
    // How the recording that ended before it began was finished.
    int m_unbegunTakeError = 0;
    // The system's reason (errno) of the last take's first failed file call.
    int m_takeSystemError = 0;
    enum class TakeOutcome { Unknown, Kept, NothingWritten, Unfinished };
    TakeOutcome m_takeOutcome = TakeOutcome::Unknown;
    // The file or folder the running take writes into.
    QString m_takePath;
    std::vector<boost::signals2::scoped_connection> m_deviceConnections;
    // Waits for a device layer started in the background, then posts
    // finishStart to the controller's thread.
    std::thread m_startWaiter;
    // The level meter and the device layer report on threads of their own;
    // they reach the controller only while this still names it.
    struct ThreadTarget {
        std::mutex mutex;
        MediaLibController* controller = nullptr;
        // How the capture element said it stopped the running take (its
        // own thread); a take that ends with what it had drained says no
        // more than that it ended.
        std::atomic<int> takeStopError{0};
    };
    boost::signals2::scoped_connection m_takeStopConnection;
    std::shared_ptr<ThreadTarget> m_threadTarget;
};

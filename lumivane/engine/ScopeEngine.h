// The scope program's contact with the capture card: opens an accepted
// device, captures 10-bit 4:2:2 video with eight channels of audio, unpacks
// every frame into planes, meters the audio, runs the error analysis and
// tells a listener. All of it happens on the capture thread at the card's
// rate; the display takes the newest analysed frame when it is ready to draw,
// so slow drawing skips pictures but never analysis.
#pragma once

#include "ErrorFileLogging.h"
#include "ErrorLogger.h"
#include "VUMeter.h"

#include "portavio/portavio.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// The capture thread's nice value: it runs above drawing and other programs
// where the system allows it, so frames are lost only where it falls behind.
constexpr int kCaptureThreadNice = -10;

class ScopeEngineException : public std::exception {
public:
    explicit ScopeEngineException(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

class ScopeEngineConfigurationException : public ScopeEngineException {
public:
    using ScopeEngineException::ScopeEngineException;
};

// Called on the capture thread (and on the main thread while the display
// mode is set at start-up). frameArrived must not wait for drawing: the
// capture thread analyses the next frame meanwhile.
class IAVInputListener {
public:
    virtual void frameArrived(IPortavioVideoInputFrame* videoFrame, IPortavioAudioInputPacket* audioPacket) = 0;
    virtual void displayModeChanged(int width, int height) = 0;
    virtual void inputWentOffline() = 0;
    virtual void inputCameOnline() = 0;
    virtual void deviceWentOffline() = 0;
    virtual void deviceCameOnline() = 0;
    virtual ~IAVInputListener() = default;
};

struct AcceptedDeviceModel {
    const char* modelName;
    bool hasOpticalInput;
};
extern const AcceptedDeviceModel kAcceptedDevices[6];

constexpr int kMaxAudioSamples = 2020;

// One set of planes. The engine keeps three: the back set the capture thread
// writes, the ready set holding the newest analysed frame, and the front set
// the canvas reads under the frame lock. The capture thread swaps back and
// ready; the canvas swaps ready and front when it starts a redraw.
struct FrameBuffers {
    std::vector<std::uint32_t> rgbFrame;   // width x height words
    std::vector<std::uint32_t> histogram;  // 1,024 counters, the first 256 used
    std::vector<std::uint8_t> lumaFrame;   // width x height bytes
    std::vector<std::uint8_t> chromaFrame; // width / 2 x 4 bytes per row
    std::int16_t channelLevels[8] = {};
    std::int16_t channelPeaks[8] = {};
    std::int16_t scopeSamplesA[kMaxAudioSamples] = {};
    std::int16_t scopeSamplesB[kMaxAudioSamples] = {};
    std::uint32_t timecode = 0xFFFFFFFFu;
    int width = 0, height = 0; // size of the frame the planes hold
};

class ScopeEngine final : public IPortavioInputCallback {
public:
    ScopeEngine();

    // COM identity: every interface id answers with the engine itself.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    void openDevice();
    void setInputConnection(int connection);
    IPortavioDisplayMode* findDisplayMode(std::uint32_t id);
    std::uint32_t firstDisplayModeId();
    void setDisplayMode(IPortavioDisplayMode* mode);
    void startCapture();
    void stopCapture();
    // Lets go of the device (callback cleared, input released); the
    // destructor does it too. Call it before the last Release, since the
    // device holds a reference to its callback.
    void closeDevice();

    HRESULT VideoInputFormatChanged(std::uint32_t events, IPortavioDisplayMode* newMode,
                                    std::uint32_t detectedSignalFlags) override;
    HRESULT VideoInputFrameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio) override;

    // The timecode of the frame the front planes hold (the one shown).
    std::string currentTimecodeText() const;
    // Makes the newest analysed frame the front one; false when none came
    // since the last call. The drawing thread calls it once per redraw, so
    // every panel of a redraw shows the same frame.
    bool latchNewestFrame();
    void lockFrames() { m_frameLock.lock(); }
    void unlockFrames() { m_frameLock.unlock(); }
    // Front planes; read them only between lockFrames and unlockFrames.
    const FrameBuffers& front() const { return *m_front; }

    // Waits for a listener call in flight; never clear the listener while the
    // capture thread waits for the caller.
    void setListener(IAVInputListener* listener);
    void requestStop() { m_stopRequested = true; }
    // Withdraws a stop request the capture thread has not yet taken; true
    // when there was one (the streams still run).
    bool cancelStopRequest() { return m_stopRequested.exchange(false); }
    void setChannelPair(int pair) { m_channelPair = pair & 3; }

    ErrorLogger& errorLogger() { return m_errorLogger; }
    // What the user is to be told once the program's window is up: the
    // active profile did not load, and which one is used instead. Empty when
    // there is nothing to tell.
    const std::string& profileNotice() const { return m_profileNotice; }
    ErrorFileLogging& fileLogging() { return m_fileLogging; }

    // Time source of the frame stamps, and the pause between busy retries
    // (tests make both manual).
    void setClock(LocalClock clock);
    void setSleeper(std::function<void(int milliseconds)> sleeper);

    bool initialized() const { return m_initialized; }
    bool hasOpticalInput() const { return m_hasOpticalInput; }
    int inputState() const { return m_inputState; }
    int deviceOnline() const { return m_deviceOnline; }
    bool haveFrame() const { return m_haveFrame; }
    std::string modeName() const;
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t displayModeId() const { return m_modeId; }
    std::uint32_t framesReceived() const { return m_framesReceived; }
    // Frames whose analysis is complete (every frame unpacked, drawn or not).
    std::uint64_t framesAnalysed() const { return m_framesAnalysed; }
    std::uint32_t flushedFrames() const { return m_flushedFrames; }
    std::uint32_t droppedFrames() const { return m_droppedFrames; }
    // Frames the card took in that were never analysed (flushed, lost on the
    // way, or not fitting the planes); each gap is logged with its timecodes.
    std::uint64_t skippedFrames() const { return m_skippedFrames; }
    int sampleCount() const { return m_sampleCount; }
    std::int64_t streamTime() const { return m_streamTime; }
    std::int64_t frameDuration() const { return m_frameDuration; }
    std::int64_t timeScale() const { return m_timeScale; }
    // Pixels each plane set has room for.
    std::size_t bufferCapacity() const { return m_capacity; }

    // Time spent per stage on the capture thread since the last reset
    // (benchmarks): unpacking, analysis, and the listener call.
    struct StageTimes {
        std::uint64_t frames = 0;
        std::uint64_t unpackNs = 0, analysisNs = 0, listenerNs = 0;
    };
    StageTimes stageTimes() const;
    void resetStageTimes();

private:
    ~ScopeEngine();
    void ensureCapacity(std::size_t pixels);
    bool unpackVideoFrame(IPortavioVideoInputFrame* frame);
    void unpackAudioPacket(IPortavioAudioInputPacket* packet);
    void meterSilence();
    // Audio sample frames in one video frame of the current rate.
    int samplesPerFrame() const;
    void publishFrame();
    void withdrawFrames();
    static std::uint32_t timecodeOf(IPortavioVideoInputFrame* frame, bool* fieldMark);
    std::uint32_t maxQueuedFrames() const;
    // The timecode of the frame at stream time `time`, counted on from the
    // last timecode seen; 0xFFFFFFFF when none was seen since the streams began.
    std::uint32_t timecodeAt(std::int64_t time) const;
    void noteStreamTime(std::int64_t time, std::int64_t duration);
    void reportSkipped(std::uint64_t count, std::uint32_t firstTimecode, std::uint32_t lastTimecode);
    template <class F>
    void notify(F&& f);
    // The accepted-device row of a card's model (none when not accepted);
    // fails when the model name cannot be read.
    static HRESULT acceptedModel(IPortavio* device, const AcceptedDeviceModel** row);
    static bool takeInput(IPortavio* device, com::Ref<IPortavioInput>& input,
                          com::Ref<IPortavioConfiguration>& configuration);
    com::Ref<IPortavioInput> currentInput() const;
    void applyInputConnection(int connection);
    // The opened card's removal and, while it is gone, a card's arrival,
    // told by the SDK's device notifications.
    class DeviceWatch;
    void watchDevice(IPortavio* device);
    void stopWatchingDevice();
    void deviceRemoved();
    bool deviceArrived(IPortavio* device);
    void reportTimeAway(const boost::posix_time::ptime& now);

    std::atomic<ULONG> m_refs{1};
    bool m_initialized = false;
    std::atomic<bool> m_stopRequested{false};
    std::timed_mutex m_frameLock;
    int m_width = 0, m_height = 0;
    com::Ref<IPortavioDisplayMode> m_displayMode;
    std::uint32_t m_modeId = 0;
    mutable std::mutex m_nameLock;
    std::string m_modeName;
    // Set on the capture thread, read by the panels while they draw.
    std::atomic<int> m_deviceOnline{1};
    std::atomic<int> m_inputState{0};
    std::atomic<bool> m_hasOpticalInput{true};
    std::int64_t m_streamTime = 0, m_frameDuration = 0, m_timeScale = 100;
    std::atomic<std::uint32_t> m_framesReceived{0};
    // The input is replaced on the SDK's notification thread when a card
    // comes back; callers take a reference under the lock.
    mutable std::mutex m_inputLock;
    com::Ref<IPortavioInput> m_input;
    com::Ref<IPortavioConfiguration> m_configuration;
    com::Ref<IPortavioDiscovery> m_discovery;
    DeviceWatch* m_deviceWatch = nullptr;
    std::atomic<bool> m_deviceGone{false};   // the opened card was removed
    std::atomic<bool> m_captureWanted{false}; // started and not stopped since
    std::atomic<int> m_connection{0};         // the input connection asked for
    std::atomic<bool> m_cardReturned{false};  // its first frame is yet to come
    // Capture thread only: the local time of the last frame.
    boost::posix_time::ptime m_lastFrameTime;
    std::atomic<bool> m_haveFrame{false};
    com::Ref<IPortavioVideoInputFrame> m_previousFrame, m_newestFrame;
    FrameBuffers m_buffers[3];
    FrameBuffers* m_front = &m_buffers[0];
    FrameBuffers* m_ready = &m_buffers[1];
    FrameBuffers* m_back = &m_buffers[2];
    // Guards m_ready and m_readyFresh; held only for a pointer swap, so the
    // capture thread never waits on a redraw. Taken after m_frameLock.
    std::mutex m_readyLock;
    bool m_readyFresh = false;
    std::atomic<std::uint32_t> m_shownTimecode{0xFFFFFFFFu};
    std::atomic<std::uint64_t> m_framesAnalysed{0};
    std::size_t m_capacity = 0;
    std::atomic<std::uint32_t> m_flushedFrames{0}; // shown by the preview panel
    std::uint32_t m_droppedFrames = 0;
    std::atomic<std::uint64_t> m_skippedFrames{0};
    // Capture thread only: the last frame's stream time (-1: none since the
    // mode was set) and the last timecode seen with its frame's stream time.
    struct TimecodeRef {
        std::uint32_t bcd = 0xFFFFFFFFu;
        bool fieldMark = false;
        std::int64_t time = 0, duration = 0;
    };
    std::int64_t m_lastStreamTime = -1;
    TimecodeRef m_timecodeRef;
    bool m_fieldMark = false; // of the frame being unpacked
    std::mutex m_listenerLock;
    IAVInputListener* m_listener = nullptr;
    VUMeter<short> m_channelMeters[8];
    std::atomic<int> m_sampleCount{0};
    std::atomic<int> m_channelPair{0};
    com::Ref<IPortavioAudioInputPacket> m_pendingAudio;
    // The back levels and peaks hold packets that no analysed frame has
    // taken yet.
    bool m_audioMetered = false;
    ErrorLogger m_errorLogger;
    std::string m_profileNotice;
    UnpackCounts m_counts; // of the frame being analysed
    ErrorFileLogging m_fileLogging;
    LocalClock m_clock;
    std::function<void(int)> m_sleep;
    std::atomic<std::uint64_t> m_timedFrames{0}, m_unpackNs{0}, m_analysisNs{0}, m_listenerNs{0};
};

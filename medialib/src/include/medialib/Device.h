#pragma once
// The media library's view of capture hardware: one abstract device with its
// input, output, deck control and clock, whatever SDK family sits behind it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medialib/Clock.h"
#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"

struct IUnknown;
struct IPortavioVideoInputFrame;
struct IPortavioAudioInputPacket;
struct IPortavioScreenPreviewCallback;
struct IPortavioVideoFrame;
struct IQMXStreamingH264NALPacket;
struct IQMXStreamingAudioPacket;

namespace MediaLib {

enum DeviceType : int32_t {
    deviceTypeCard = 1,
    deviceTypeStreaming = 2,
};

enum DeviceCapability : uint32_t {
    capabilityInput = 0x1,
    capabilityOutput = 0x2,
    capabilityDeckControl = 0x4,
    capabilityFormatDetection = 0x8,
};

enum DeviceState : int32_t {
    stateAvailable = 0,
    stateInUse = 1,
    stateBusy = 2,
    stateRemoved = 3,
};

struct DeviceInfo {
    int32_t id = 0;
    int32_t type = 0;
    std::string name;
    uint32_t capabilities = 0;
    uint32_t persistentId = 0;
    uint32_t topologicalId = 0;
};

struct EncodingPreset {
    int32_t presetId = 0;
    std::string name;
    int32_t videoBitRate = 0;
};

struct InputOptions {
    uint32_t reserved = 0;
    bool captureRgb = false;
    bool disableEncoderFlag = false;
};

// What a card reports when the signal on its input changes.
struct PortavioVideoInputFormatChangedInfo {
    uint32_t events = 0;
    MediaFormat format;
    bool rgb444 = false;
};

// Receiver of what an input delivers; called on the SDK's threads.
class DeviceInputDelegate {
public:
    virtual ~DeviceInputDelegate() = default;
    // Either pointer may be null.
    virtual int32_t frameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio);
    virtual int32_t inputFormatChanged(PortavioVideoInputFormatChangedInfo info);
    virtual int32_t nalPacketArrived(IQMXStreamingH264NALPacket* packet) = 0;
    virtual int32_t audioPacketArrived(IQMXStreamingAudioPacket* packet) = 0;
    virtual int32_t inputModeChanged();
};

class DeviceInput {
public:
    virtual ~DeviceInput() = default;
    virtual int32_t setDelegate(DeviceInputDelegate* delegate) = 0;
    virtual bool isEnabled() = 0;
    virtual void disable() = 0;
    virtual int32_t enable(const MediaFormat& format) = 0;
    virtual bool isFormatSupported(const MediaFormat& format) = 0;
    virtual int32_t startStreams() = 0;
    virtual int32_t stopStreams() = 0;
    virtual int32_t flushStreams() = 0;
    virtual int32_t prepareForRecording() = 0;
    virtual bool isStreaming() = 0;
    // False while the device sees no usable signal on its input.
    virtual bool hasInputSignal();
    virtual void setInputOptions(const InputOptions& options);
    virtual int32_t displayModes(std::vector<DisplayModeInfo>& out);
    virtual int32_t setScreenPreviewCallback(IPortavioScreenPreviewCallback* callback);
    virtual int32_t detectedFormat(MediaFormat& out, bool& rgbChanged);
    virtual int32_t encodingPresets(std::vector<EncodingPreset>& out);
    virtual int32_t defaultEncodingParameters(std::string& out);
    virtual int32_t currentEncodingFormat(MediaFormat& out);
    virtual int32_t formatForEncodingParameters(const std::string& parameters, MediaFormat& out);
    virtual int32_t encodingBitRateRange(const std::string& parameters, int32_t& value, int32_t& minimum,
                                         int32_t& maximum);

    // Pictures (an encoder's coded units) the device has handed over and its
    // delegate has taken, since the input was made: a stop waiting for late
    // pictures tells from it a device that is behind from one that stopped.
    uint64_t deliveries() const { return m_deliveries.load(std::memory_order_acquire); }

protected:
    void countDelivery() { m_deliveries.fetch_add(1, std::memory_order_release); }

private:
    std::atomic<uint64_t> m_deliveries{0};
};

// The interface an output calls while it plays; nothing in the system plays.
class DeviceOutputDelegate {
public:
    virtual ~DeviceOutputDelegate() = default;
    virtual int32_t frameCompleted(IPortavioVideoFrame* frame, uint32_t result) = 0;
    virtual int32_t playbackStopped() = 0;
    virtual int32_t renderAudio(bool preroll) = 0;
};

class DeviceOutput {
public:
    virtual ~DeviceOutput() = default;
    virtual int32_t setDelegate(DeviceOutputDelegate* delegate) = 0;
    virtual std::shared_ptr<IDeviceClock> createClock() = 0;
    virtual bool isEnabled() = 0;
    virtual void disable() = 0;
    virtual int32_t enable(const MediaFormat& format) = 0;
    virtual bool isFormatSupported(const MediaFormat& format) = 0;
    virtual void showBlackFrame() = 0;
    virtual int32_t displayModes(std::vector<DisplayModeInfo>& out);
    virtual int32_t setScreenPreviewCallback(IPortavioScreenPreviewCallback* callback);
    // Playout operations passed on to the card unchanged.
    virtual int32_t hardwareReferenceClock(int64_t timeScale, int64_t* time, int64_t* timeInFrame);
    virtual int32_t bufferedVideoFrameCount(uint32_t* count);
    virtual int32_t scheduleVideoFrame(IPortavioVideoFrame* frame, int64_t displayTime, int64_t duration,
                                       int64_t timeScale);
    virtual int32_t beginAudioPreroll();
    virtual int32_t endAudioPreroll();
    virtual int32_t scheduleAudioSamples(void* buffer, uint32_t sampleFrames, int64_t streamTime, int64_t timeScale,
                                         uint32_t* written);
    virtual int32_t bufferedAudioSampleFrameCount(uint32_t* count);
    virtual int32_t displayVideoFrameSync(IPortavioVideoFrame* frame);
    virtual int32_t startScheduledPlayback(int64_t startTime, int64_t timeScale, double speed);
    virtual int32_t stopScheduledPlayback(int64_t stopAt, int64_t* actualStop, int64_t timeScale);
    virtual int32_t query(bool& out);
    virtual int32_t setAudioCallbackEnabled(bool on);
};

// Deck reports; the deck controls call it from the SDK's thread.
class DeckControlDelegate {
public:
    virtual ~DeckControlDelegate() = default;
    virtual int timecodeUpdate(uint32_t bcdTimecode) = 0;
    virtual int vtrControlStateChanged(uint32_t state, uint32_t deckError) = 0;
    virtual int deckControlEventReceived(uint32_t event, uint32_t deckError) = 0;
    virtual int deckControlStatusChanged(uint32_t flags, uint32_t mask) = 0;
};

// A tape deck behind a device. Every operation answers the SDK's result;
// the base answers 1 (not supported).
class DeckControl {
public:
    virtual int32_t play(uint32_t* error);
    virtual int32_t stop(uint32_t* error);
    virtual int32_t togglePlayStop(uint32_t* error);
    virtual int32_t eject(uint32_t* error);
    virtual int32_t goToTimecode(uint32_t bcd, uint32_t* error);
    virtual int32_t fastForward(bool viewTape, uint32_t* error);
    virtual int32_t rewind(bool viewTape, uint32_t* error);
    virtual int32_t stepForward(uint32_t* error);
    virtual int32_t stepBack(uint32_t* error);
    virtual int32_t jog(double rate, uint32_t* error);
    virtual int32_t shuttle(double rate, uint32_t* error);
    virtual int32_t setPreroll(uint32_t seconds);
    virtual int32_t setCaptureOffset(int32_t fields);
    virtual int32_t startExport(uint32_t inBcd, uint32_t outBcd, uint32_t modeOps, uint32_t* error);
    virtual int32_t exportOffset(int32_t* fields);
    virtual int32_t startCapture(bool useVitc, uint32_t inBcd, uint32_t outBcd, uint32_t* error);
    virtual int32_t open(int64_t timeScale, int64_t timeValue, bool dropFrame, uint32_t* error);
    virtual int32_t close(bool standbyOn);
    virtual int32_t abort();
    virtual int32_t setStandby(bool standbyOn);
    virtual int32_t currentState(uint32_t* mode, uint32_t* vtrState, uint32_t* statusFlags);
    virtual int32_t timecodeObject(void** timecode, uint32_t* error);
    virtual ~DeckControl() = default;
    virtual int32_t setDelegate(DeckControlDelegate* delegate) = 0;
};

class Device {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device() = default;
    virtual DeviceInput* input() = 0;
    virtual DeviceOutput* output() = 0;
    virtual DeckControl* deckControl() = 0;
    virtual int32_t state() = 0;
    virtual bool isFormatSupported(const MediaFormat& format, bool output) = 0;
    virtual int32_t enable(const MediaFormat& format, bool output) = 0;
    virtual bool isInUse() = 0;
    virtual bool disableAll() = 0;
    virtual bool isSame(IUnknown* sdkDevice) = 0;

    // The description, filled by the device; the id is unique among live devices.
    const DeviceInfo& info() const { return m_info; }

protected:
    // Every device class takes its id from here at construction.
    static int32_t nextDeviceId();
    DeviceInfo m_info;
};

} // namespace MediaLib

/*
 * Presents an SDK streaming encoder to the rest of the library as a Device with an input and a
 * deck control but no output. The input faces two ways: callers drive it through the DeviceInput
 * overrides, while the SDK calls the same object back through IQMXStreamingH264InputCallback with
 * packets and mode changes. Calls can therefore meet in one object, which is why it carries a
 * mutex, a condition variable and a gate around its delegate. The device holds the SDK pointers
 * and passes out its input and deck control as plain pointers.
 */
#pragma once
// Streaming encoders: the device, its input with the encoder's modes and
// encoding settings, and the placeholder shown when nothing is connected.
#include "medialib/Device.h"

#include "CallbackGate.h"
#include "PortavioDevices.h"

#include "portavio/streaming.h"

#include <condition_variable>
#include <mutex>

namespace MediaLib {

class StreamingDeviceInput final : public DeviceInput, public IQMXStreamingH264InputCallback {
public:
    StreamingDeviceInput();

    void setSdkInput(IQMXStreamingDeviceInput* sdk);
    void deviceModeChanged(uint32_t mode);
    void shutdown();

    int32_t setDelegate(DeviceInputDelegate* delegate) override;
    bool isEnabled() override;
    void disable() override;
    int32_t enable(const MediaFormat& format) override;
    bool isFormatSupported(const MediaFormat& format) override;
    int32_t startStreams() override;
    int32_t stopStreams() override;
    // Does nothing and returns 0, so a caller must not take that result as a sign that queued
    // packets were discarded.
    int32_t flushStreams() override { return 0; }
    int32_t prepareForRecording() override;
    bool isStreaming() override;
    bool hasInputSignal() override;
    void setInputOptions(const InputOptions& options) override;
    int32_t encodingPresets(std::vector<EncodingPreset>& out) override;
    int32_t defaultEncodingParameters(std::string& out) override;
    int32_t currentEncodingFormat(MediaFormat& out) override;
    int32_t formatForEncodingParameters(const std::string& parameters, MediaFormat& out) override;
    int32_t encodingBitRateRange(const std::string& parameters, int32_t& value, int32_t& minimum,
                                 int32_t& maximum) override;
    // Asks the encoder to stop and waits for it to be idle; the caller holds the lock.
    int32_t stopEncoding(bool force, std::unique_lock<std::mutex>& lock);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override;
    HRESULT H264NALPacketArrived(IQMXStreamingH264NALPacket* packet) override;
    HRESULT H264AudioPacketArrived(IQMXStreamingAudioPacket* packet) override;
    // Transport stream packets are dropped here, yet 0 (S_OK) is returned so that the SDK sees the
    // callback succeed. The same goes for the two connector callbacks below.
    HRESULT MPEG2TSPacketArrived(IQMXStreamingMPEG2TSPacket*) override { return 0; }
    HRESULT H264VideoInputConnectorScanningChanged() override { return 0; }
    HRESULT H264VideoInputConnectorChanged() override { return 0; }
    HRESULT H264VideoInputModeChanged() override;

    uint32_t mode();
    // 3 without an SDK input, 1 when enabled, else 0.
    int32_t stateForDevice();
    bool isCapturing();
    bool isStopRequested();

    // The encoding settings tables.
    static bool frameRateOfCode(int64_t code, int64_t& frameDuration, int64_t& frameDurationScale, bool& interlaced);
    static uint32_t fieldOrderForInterlaced(const MediaFormat& format);
    static bool formatOfEncodingMode(IQMXStreamingVideoEncodingMode* mode, MediaFormat& format);
    // Default kbps and whether the input mode is high definition; false for an unknown mode.
    static bool inputModeDefaults(uint32_t inputMode, int32_t& kbps, bool& highDefinition);

private:
    // Private, so code outside the class can neither delete an input nor place one on the stack;
    // its life is governed by AddRef and Release.
    ~StreamingDeviceInput();
    int32_t refreshPresets();
    uint32_t currentInputMode();
    IQMXStreamingVideoEncodingMode* findEncodingMode(const std::string& parameters, bool apply);

    com::RefCount m_refs;
    IQMXStreamingDeviceInput* m_sdkInput = nullptr;
    CallbackGate<DeviceInputDelegate> m_delegate;
    std::mutex m_lock;
    // Waiting on this takes a std::unique_lock<std::mutex>, the type stopEncoding receives. A wait
    // lets go of the mutex while it blocks, so anything read under the lock beforehand must be
    // read again afterwards.
    std::condition_variable m_modeChanged;
    uint64_t m_modeReports = 0;
    std::vector<EncodingPreset> m_presets;
    bool m_capturing = false;
    bool m_stopRequested = false;
    bool m_enabled = false;
    // The only plain number or flag here without an initializer, so the constructor must set it
    // before the first read.
    uint32_t m_mode;
    MediaFormat m_currentFormat;
    IQMXStreamingEncoderConfiguration* m_encoderConfig = nullptr;
    InputOptions m_options;
};

class StreamingDevice final : public Device {
public:
    StreamingDevice();
    ~StreamingDevice() override;

    // No reference is added for the caller.
    DeviceInput* input() override { return m_input; }
    // Always null, so code handling devices in general must check before using an output.
    DeviceOutput* output() override { return nullptr; }
    DeckControl* deckControl() override { return m_deckControl; }
    int32_t state() override;
    bool isFormatSupported(const MediaFormat& format, bool output) override;
    int32_t enable(const MediaFormat& format, bool output) override;
    bool isInUse() override;
    bool disableAll() override;
    bool isSame(IUnknown* sdkDevice) override;

    int32_t attach(IPortavio* device);
    // Only clears the flag: the SDK objects are not released here and m_objectsLock is not taken,
    // which the atomic makes possible.
    void markRemoved() { m_present = false; }
    void deviceModeChanged(uint32_t mode);

private:
    void releaseSdkObjects();

    std::mutex m_objectsLock;
    IPortavio* m_sdkDevice = nullptr;
    IPortavioDeckControl* m_sdkDeck = nullptr;
    // This pointer and the next have no initializer, so the constructor must set both before
    // input() or deckControl() is called.
    StreamingDeviceInput* m_input;
    StreamingDeviceDeckControl* m_deckControl;
    // Starts false, so a newly built device does not count as present until this is set.
    std::atomic<bool> m_present{false};
};

// The SDK-shaped placeholder device "No Device is Connected": answers with
// fixed values and refuses to encode.
IPortavio* createDummyPortavioStreamingDevice();

} // namespace MediaLib

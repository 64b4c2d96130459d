#pragma once
// Capture cards reached through the Portavio SDK: the device, its input,
// output, clock, frame allocator, deck controls and the blank output frame.
#include "medialib/Device.h"

#include "CallbackGate.h"

#include "portavio/portavio.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace MediaLib {

// Pixel formats probed for every display mode, in this order.
extern const uint32_t kProbedPixelFormats[7];

// The card pixel format for an image codec among those a mode offers; 0 for none.
uint32_t choosePixelFormat(uint32_t codec, const std::vector<uint32_t>& pixelFormats, bool preferRgb);

// Reads the display modes of a card input or output (with their pixel
// formats and a second entry for each 3D-capable mode). 0, or 11 with an
// empty table when the card gives no mode iterator.
int32_t buildDisplayModeTable(IPortavioInput* sdk, std::vector<DisplayModeInfo>& out);
int32_t buildDisplayModeTable(IPortavioOutput* sdk, std::vector<DisplayModeInfo>& out);

// Narrow text of a wide system string; frees it.
std::string takeBstr(BSTR text);

class PortavioDeviceInput final : public DeviceInput, public IPortavioInputCallback {
public:
    PortavioDeviceInput(IPortavioInput* sdkInput, bool supportsFormatDetection);

    // Drops the delegate (waiting for callbacks in flight) and unregisters
    // from the card; the device calls it before its last Release.
    void shutdown();

    int32_t setDelegate(DeviceInputDelegate* delegate) override;
    bool isEnabled() override;
    void disable() override;
    int32_t enable(const MediaFormat& format) override;
    bool isFormatSupported(const MediaFormat& format) override;
    int32_t startStreams() override;
    int32_t stopStreams() override;
    int32_t flushStreams() override;
    int32_t prepareForRecording() override { return 0; }
    bool isStreaming() override;
    void setInputOptions(const InputOptions& options) override;
    int32_t displayModes(std::vector<DisplayModeInfo>& out) override;
    int32_t setScreenPreviewCallback(IPortavioScreenPreviewCallback* callback) override;
    int32_t detectedFormat(MediaFormat& out, bool& rgbChanged) override;
    // What the input's user set, handed to the input of the card that takes
    // this one's place (the same card plugged in again).
    void passSettingsTo(PortavioDeviceInput& next);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override;
    HRESULT VideoInputFormatChanged(uint32_t events, IPortavioDisplayMode* mode, uint32_t detectedFlags) override;
    HRESULT VideoInputFrameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio) override;

    // The mode entry and pixel format for a format; false when none fits.
    bool findModeAndPixelFormat(const MediaFormat& format, size_t& entry, uint32_t& pixelFormat);

private:
    ~PortavioDeviceInput();

    com::RefCount m_refs;
    IPortavioInput* m_sdkInput;
    CallbackGate<DeviceInputDelegate> m_delegate;
    std::mutex m_lock;
    bool m_enabled = false;
    MediaFormat m_requestedFormat;
    MediaFormat m_detectedFormat;
    std::vector<DisplayModeInfo> m_displayModes;
    bool m_streaming = false;
    std::mutex m_previewLock;
    com::Ref<IPortavioScreenPreviewCallback> m_preview; // under m_previewLock
    bool m_preferRgb = false;
    const bool m_supportsFormatDetection;
};

// The card's hardware clock.
class PortavioClock final : public IDeviceClock {
public:
    explicit PortavioClock(IPortavioOutput* sdkOutput) : m_sdkOutput(sdkOutput) {}
    Errors::Error getTime(int64_t timeScale, int64_t* time, bool* flag) override;

private:
    IPortavioOutput* m_sdkOutput;
};

// Frame memory for the card, straight from the operating system.
class DummyPortavioMemoryAllocator final : public IPortavioMemoryAllocator {
public:
    DummyPortavioMemoryAllocator() = default;
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override;
    HRESULT AllocateBuffer(uint32_t size, void** out) override;
    HRESULT ReleaseBuffer(void* block) override;
    HRESULT Commit() override { return 0; }
    HRESULT Decommit() override { return 0; }

private:
    ~DummyPortavioMemoryAllocator() = default;
    com::RefCount m_refs;
};

class PortavioDeviceOutput final : public DeviceOutput,
                                   public IPortavioVideoOutputCallback,
                                   public IPortavioAudioOutputCallback {
public:
    explicit PortavioDeviceOutput(IPortavioOutput* sdkOutput);
    void shutdown();

    int32_t setDelegate(DeviceOutputDelegate* delegate) override;
    std::shared_ptr<IDeviceClock> createClock() override;
    bool isEnabled() override;
    void disable() override;
    int32_t enable(const MediaFormat& format) override;
    bool isFormatSupported(const MediaFormat& format) override;
    void showBlackFrame() override;
    int32_t displayModes(std::vector<DisplayModeInfo>& out) override;
    int32_t setScreenPreviewCallback(IPortavioScreenPreviewCallback* callback) override;
    int32_t hardwareReferenceClock(int64_t timeScale, int64_t* time, int64_t* timeInFrame) override;
    int32_t bufferedVideoFrameCount(uint32_t* count) override;
    int32_t scheduleVideoFrame(IPortavioVideoFrame* frame, int64_t displayTime, int64_t duration,
                               int64_t timeScale) override;
    int32_t beginAudioPreroll() override;
    int32_t endAudioPreroll() override;
    int32_t scheduleAudioSamples(void* buffer, uint32_t sampleFrames, int64_t streamTime, int64_t timeScale,
                                 uint32_t* written) override;
    int32_t bufferedAudioSampleFrameCount(uint32_t* count) override;
    int32_t displayVideoFrameSync(IPortavioVideoFrame* frame) override;
    int32_t startScheduledPlayback(int64_t startTime, int64_t timeScale, double speed) override;
    int32_t stopScheduledPlayback(int64_t stopAt, int64_t* actualStop, int64_t timeScale) override;
    int32_t query(bool& out) override;
    int32_t setAudioCallbackEnabled(bool on) override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override;
    HRESULT ScheduledFrameCompleted(IPortavioVideoFrame* frame, uint32_t result) override;
    HRESULT ScheduledPlaybackHasStopped() override;
    HRESULT RenderAudioSamples(BOOL preroll) override;

private:
    ~PortavioDeviceOutput();

    com::RefCount m_refs;
    IPortavioOutput* m_sdkOutput;
    CallbackGate<DeviceOutputDelegate> m_delegate;
    std::mutex m_lock;
    bool m_enabled = false;
    MediaFormat m_currentFormat;
    std::vector<DisplayModeInfo> m_displayModes;
    std::mutex m_previewLock;
};

// Forwards each deck operation to the SDK's deck control and its status
// reports to the delegate. A streaming encoder's deck is bound only while
// its device offers one; unbound, everything answers E_NOINTERFACE.
class DeckControlForwarder : public DeckControl, public IPortavioDeckControlStatusCallback {
public:
    int32_t play(uint32_t* error) override;
    int32_t stop(uint32_t* error) override;
    int32_t togglePlayStop(uint32_t* error) override;
    int32_t eject(uint32_t* error) override;
    int32_t goToTimecode(uint32_t bcd, uint32_t* error) override;
    int32_t fastForward(bool viewTape, uint32_t* error) override;
    int32_t rewind(bool viewTape, uint32_t* error) override;
    int32_t stepForward(uint32_t* error) override;
    int32_t stepBack(uint32_t* error) override;
    int32_t jog(double rate, uint32_t* error) override;
    int32_t shuttle(double rate, uint32_t* error) override;
    int32_t setPreroll(uint32_t seconds) override;
    int32_t setCaptureOffset(int32_t fields) override;
    int32_t startExport(uint32_t inBcd, uint32_t outBcd, uint32_t modeOps, uint32_t* error) override;
    int32_t exportOffset(int32_t* fields) override;
    int32_t startCapture(bool useVitc, uint32_t inBcd, uint32_t outBcd, uint32_t* error) override;
    int32_t open(int64_t timeScale, int64_t timeValue, bool dropFrame, uint32_t* error) override;
    int32_t close(bool standbyOn) override;
    int32_t abort() override;
    int32_t setStandby(bool standbyOn) override;
    int32_t currentState(uint32_t* mode, uint32_t* vtrState, uint32_t* statusFlags) override;
    int32_t timecodeObject(void** timecode, uint32_t* error) override;
    int32_t setDelegate(DeckControlDelegate* delegate) override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override;
    HRESULT TimecodeUpdate(uint32_t bcd) override;
    HRESULT VTRControlStateChanged(uint32_t state, uint32_t error) override;
    HRESULT DeckControlEventReceived(uint32_t event, uint32_t error) override;
    HRESULT DeckControlStatusChanged(uint32_t flags, uint32_t mask) override;

    // Unregisters from the SDK's deck and forgets it.
    void unbind();

protected:
    DeckControlForwarder() = default;
    ~DeckControlForwarder() override;
    // Registers with a new SDK deck (after letting go of the old one).
    void bind(IPortavioDeckControl* sdkDeck);
    // The bound deck with a reference, or null.
    com::Ref<IPortavioDeckControl> deck();
    virtual HRESULT unboundAnswer() const = 0;
    template <class F> int32_t forward(F&& call);
    template <class F> HRESULT report(F&& call);

private:
    com::RefCount m_refs;
    CallbackGate<DeckControlDelegate> m_delegate;
    std::mutex m_deckLock;
    com::Ref<IPortavioDeckControl> m_sdkDeck;
};

class PortavioDeviceDeckControl final : public DeckControlForwarder {
public:
    explicit PortavioDeviceDeckControl(IPortavioDeckControl* sdkDeck) { bind(sdkDeck); }

private:
    HRESULT unboundAnswer() const override { return 1; }
};

class StreamingDeviceDeckControl final : public DeckControlForwarder {
public:
    StreamingDeviceDeckControl() = default;
    using DeckControlForwarder::bind;

private:
    HRESULT unboundAnswer() const override { return E_NOINTERFACE; }
};

class PortavioDevice final : public Device {
public:
    PortavioDevice();
    ~PortavioDevice() override;

    DeviceInput* input() override;
    DeviceOutput* output() override;
    DeckControl* deckControl() override;
    int32_t state() override;
    bool isFormatSupported(const MediaFormat& format, bool output) override;
    int32_t enable(const MediaFormat& format, bool output) override;
    bool isInUse() override;
    bool disableAll() override;
    bool isSame(IUnknown* sdkDevice) override;

    int32_t attach(IPortavio* device);
    void releaseSdkObjects();
    void markRemoved() { m_present = false; }

private:
    IPortavio* m_sdkDevice = nullptr;
    PortavioDeviceDeckControl* m_deckControl = nullptr;
    PortavioDeviceInput* m_input = nullptr;
    PortavioDeviceOutput* m_output = nullptr;
    std::atomic<bool> m_present{false};
    // Guards the object pointers against a re-attach on the SDK's thread.
    std::recursive_mutex m_objectsLock;
};

// A video frame of our own for the card's output: one SDK frame (two for a
// stereo format) filled once by the caller's function.
class PortavioVideoFrameGenerator final : public IPortavioVideoFrame, public IPortavioVideoFrame3DExtensions {
public:
    using FillFunction = std::function<void(void* bytes, int32_t width, int32_t height, int32_t rowBytes)>;
    static PortavioVideoFrameGenerator* create(IPortavioOutput* output, int32_t width, int32_t height, bool stereo,
                                               const FillFunction& fill);
    static void zeroFill(void* bytes, int32_t width, int32_t height, int32_t rowBytes);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override;
    int32_t GetWidth() override { return m_left->GetWidth(); }
    int32_t GetHeight() override { return m_left->GetHeight(); }
    int32_t GetRowBytes() override { return m_left->GetRowBytes(); }
    uint32_t GetPixelFormat() override { return m_left->GetPixelFormat(); }
    uint32_t GetFlags() override { return m_left->GetFlags(); }
    HRESULT GetBytes(void** buffer) override { return m_left->GetBytes(buffer); }
    HRESULT GetTimecode(uint32_t format, IPortavioTimecode** timecode) override
    {
        return m_left->GetTimecode(format, timecode);
    }
    HRESULT GetAncillaryData(IPortavioVideoFrameAncillary** ancillary) override
    {
        return m_left->GetAncillaryData(ancillary);
    }
    uint32_t Get3DPackingFormat() override { return qmxVideo3DPackingLeftOnly; }
    HRESULT GetFrameForRightEye(IPortavioVideoFrame** frame) override;

private:
    PortavioVideoFrameGenerator() = default;
    ~PortavioVideoFrameGenerator();
    com::RefCount m_refs;
    IPortavioMutableVideoFrame* m_left = nullptr;
    IPortavioMutableVideoFrame* m_right = nullptr;
};

} // namespace MediaLib

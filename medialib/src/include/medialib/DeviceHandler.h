#pragma once
// The per-device front object: owns the device, serialises switching its
// input and output, relays deck reports and the record requests as signals.
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "medialib/Device.h"
#include "util/TimeCode.h"

namespace MediaLib {

class Clip;

struct CaptureParameters {
    QMX::Util::CTimeCode inPoint;
    QMX::Util::CTimeCode outPoint;
    int32_t preroll = 0;
    int32_t captureOffset = 0;
};

class DeviceHandler;

// Keeps the handler's external lock taken while it lives.
class ExternalLock {
public:
    explicit ExternalLock(std::recursive_mutex& mutex) : m_mutex(&mutex), m_owns(true) { m_mutex->lock(); }
    ~ExternalLock()
    {
        if (m_owns) m_mutex->unlock();
    }
    ExternalLock(const ExternalLock&) = delete;
    ExternalLock& operator=(const ExternalLock&) = delete;

private:
    std::recursive_mutex* m_mutex;
    bool m_owns;
};

class DeviceHandler : public DeckControlDelegate {
public:
    using Error = Errors::Error;
    using ClipPtr = std::shared_ptr<Clip>;

    boost::signals2::signal<void(Error)> recordAborted;
    boost::signals2::signal<void(Error)> recordFinished;
    boost::signals2::signal<void(Error)> recordStopped;
    boost::signals2::signal<void()> recordStart;
    boost::signals2::signal<void()> recordPrepare;
    boost::signals2::signal<void()> recordStop;
    boost::signals2::signal<void()> recordStarted;
    boost::signals2::signal<void(ClipPtr, CaptureParameters, bool immediate)> clipArmed;
    boost::signals2::signal<void(int deviceId, unsigned state)> inputStateChanged;
    boost::signals2::signal<void(ClipPtr, int clipIndex, int clipCount, int64_t framesRemaining)> clipStarted;
    boost::signals2::signal<void(bool deckConnected, bool remoteMode)> deckStatusChanged;
    boost::signals2::signal<void(uint64_t count)> framesDropped;
    boost::signals2::signal<void(uint32_t state)> vtrStateChanged;

    explicit DeviceHandler(std::shared_ptr<Device> device);
    ~DeviceHandler() override;
    DeviceHandler(const DeviceHandler&) = delete;
    DeviceHandler& operator=(const DeviceHandler&) = delete;

    void setDevice(std::shared_ptr<Device> device);

    const DeviceInfo& deviceInfo() const;
    DeviceInput* input();
    int deviceState();
    bool isInUse();
    bool isSameDevice(IUnknown* sdkDevice);
    void disableAll();
    bool isFormatSupported(const MediaFormat& format, bool output);
    Error enableInput(const MediaFormat& format);
    void setInputOptions(const InputOptions& options);
    std::shared_ptr<ExternalLock> lock();
    // The lock that serialises switching the device (the device manager
    // takes it to switch every device off).
    std::mutex& deviceLock() { return m_deviceLock; }
    Device* device() const { return m_device.get(); }

    Error startRecord(ClipPtr clip, bool stopOnDroppedFrames);
    void stopRecord(Error error);
    void reportError(Error error, std::wstring text);
    void onFramesDropped(uint64_t count);
    bool isDeckInVtrMode(bool ignoreBatch);

    int timecodeUpdate(uint32_t bcdTimecode) override;
    int vtrControlStateChanged(uint32_t state, uint32_t deckError) override;
    int deckControlEventReceived(uint32_t event, uint32_t deckError) override;
    int deckControlStatusChanged(uint32_t flags, uint32_t mask) override;

    // The error code of a deck-control error.
    static Error errorForDeckError(uint32_t deckError);

    bool isRecording() const { return m_recording; }
    Error lastDeckError() const { return m_lastDeckError; }

private:
    uint32_t deckMode();
    bool hasDeck() const;

    std::shared_ptr<Device> m_device;
    std::mutex m_deviceLock;
    std::atomic<bool> m_deckCaptureMode{false};
    std::atomic<bool> m_recording{false};
    std::mutex m_errorLock;
    std::wstring m_lastDeckErrorText;
    std::atomic<Error> m_lastDeckError{Errors::Success};
    std::atomic<bool> m_stopOnDroppedFrames{false};
    std::recursive_mutex m_externalLock;
};

} // namespace MediaLib

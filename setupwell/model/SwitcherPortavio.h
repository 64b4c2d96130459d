// Switchers that the capture-card SDK presents as its own devices, and the
// notifier that finds them: 0xBD48 and 0xBD5C by walking the SDK's device
// iterator, 0xBD52 when the SDK announces its arrival.
#pragma once

#include "model/Switcher.h"

#include "portavio/streaming.h"

#include <atomic>
#include <map>
#include <mutex>

namespace QMX::SwitcherConfig {

// A firmware write gives up when the device's progress figure has not moved
// for this many status polls (500 ms apart: five minutes).
constexpr int kPortavioUpdateStallPolls = 600;

class SwitcherPortavio final : public SwitcherCommon {
public:
    // Null when the device lacks the attributes, firmware-update or
    // configuration interface. Takes its own device reference.
    static SwitcherPortavio* create(IPortavio* device);

    bool getProductId(std::uint16_t* out) override;
    bool checkRestartRequired(bool* restart) override;
    bool beginUpdate() override;
    bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, ProgressCallback progress, void* context) override;
    bool takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t address) const override;
    // The SDK carries the sections to the switcher's own flash, the one the
    // USB driver reaches otherwise: they are checked against its sectors.
    SectionFit fitsSections(const std::vector<SectionPlacement>& sections) override;
    bool endUpdate() override;
    bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback) override;
    bool writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached) override;

    IPortavio* device() const { return m_device.get(); }

private:
    explicit SwitcherPortavio(IPortavio* device);
    ~SwitcherPortavio() override = default;

    com::Ref<IPortavio> m_device;
    com::Ref<IPortavioAttributes> m_attributes;
    com::Ref<IPortavioFirmwareUpdate> m_update;
    com::Ref<IPortavioSwitcherConfiguration> m_config;
    com::Ref<IPortavioSwitcher> m_switcher; // optional
};

// The notifier answers the SDK's streaming-device reports itself (with a
// constant reference count). What the SDK is given is a small gate with a
// real count that forwards to it: the SDK may still hold the callback, or be
// inside it on its own thread, when the notifier is destroyed.
class SwitcherPortavioAPINotifier final : public ISwitcherNotifier, public IQMXStreamingDeviceNotificationCallback {
public:
    bool destroy() override;
    bool start(ISwitcherNotificationDelegate* delegate, QMX::USB::HWND window) override;
    void setEnabled(bool enabled) override;
    void poll() override;
    bool handleDeviceChange(std::uintptr_t, std::intptr_t) override { return false; }

    // IQMXStreamingDeviceNotificationCallback (called on the SDK's threads).
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT StreamingDeviceArrived(IPortavio* device) override;
    HRESULT StreamingDeviceRemoved(IPortavio* device) override;
    HRESULT StreamingDeviceModeChanged(IPortavio* device, std::uint32_t mode) override;

    std::size_t polledCount() const { return m_polled.size(); }
    std::size_t announcedCount() const;

private:
    class Gate;
    friend ISwitcherNotifier* createSwitcherPortavioAPINotifier();
    SwitcherPortavioAPINotifier() = default;
    ~SwitcherPortavioAPINotifier() override;

    ISwitcherNotificationDelegate* m_delegate = nullptr;
    std::map<IPortavio*, SwitcherPortavio*> m_polled; // GUI thread only
    mutable std::mutex m_announcedMutex;
    std::map<IPortavio*, SwitcherPortavio*> m_announced;
    com::Ref<IQMXStreamingDiscovery> m_discovery;
    Gate* m_gate = nullptr;
    bool m_started = false;
    std::atomic<bool> m_enabled{true};
};

// Null when the notifier already exists.
ISwitcherNotifier* createSwitcherPortavioAPINotifier();

} // namespace QMX::SwitcherConfig

// Switchers in the configuration model: the common layout of a switcher's
// configuration memory, the switcher attached through the USB driver, and
// the notifier that reports such switchers to the main window.
#pragma once

#include "model/Device.h"
#include "usb/UsbNotifier.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>

namespace QMX::SwitcherConfig {

// The maker's IEEE MAC address prefix (first three bytes of a programmed unit).
constexpr std::uint32_t kMakerMacPrefix = 0x7CA58E;

// Configuration memory of a switcher.
namespace SwitcherAddress {
constexpr std::uint32_t FpgaVersion = 0;
constexpr std::uint32_t CpuVersion = 2;
constexpr std::uint32_t CpuChecksum = 4;
constexpr std::uint32_t MacAddress = 8;
constexpr std::uint32_t AddressMode = 16;
constexpr std::uint32_t CurrentIp = 20;
constexpr std::uint32_t CurrentMask = 24;
constexpr std::uint32_t CurrentGateway = 28;
constexpr std::uint32_t StaticIp = 32;
constexpr std::uint32_t StaticMask = 36;
constexpr std::uint32_t StaticGateway = 40;
constexpr std::uint32_t SaveRequest = 44;
constexpr std::uint32_t CpuFilesystemId = 50;
} // namespace SwitcherAddress

// Software the system installs, per product.
struct ExpectedSoftware {
    std::uint16_t productId;
    std::uint16_t fpgaVersion;
    std::uint8_t cpuVersion;
    std::uint32_t cpuChecksum;
    std::uint32_t xmegaCrc; // 0 when the product has no XMEGA
};
const ExpectedSoftware* expectedSoftware(std::uint16_t productId);
const char* switcherModelName(std::uint16_t productId);

class ISwitcher : public IDevice {
public:
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
    virtual bool getModelName(std::string* out) = 0;
    virtual bool isReady() = 0;
    virtual bool isSoftwareUpToDate() = 0;
    virtual bool getFpgaVersion(std::uint16_t* out) = 0;
    virtual bool getCpuVersion(std::uint8_t* out) = 0;
    virtual bool getCpuChecksum(std::uint32_t* out) = 0;
    virtual bool getCpuFilesystemId(std::uint8_t* out) = 0;
    virtual bool getAddressMode(int* out) = 0;
    virtual bool setAddressMode(std::uint8_t mode) = 0;
    virtual bool getMacAddress(std::string* out) = 0;
    virtual bool getIpAddress(std::string* out) = 0;
    virtual bool setIpAddress(const std::string& text) = 0;
    virtual bool getSubnetMask(std::string* out) = 0;
    virtual bool setSubnetMask(const std::string& text) = 0;
    virtual bool getGateway(std::string* out) = 0;
    virtual bool setGateway(const std::string& text) = 0;
    virtual bool getCurrentIpAddress(std::string* out) = 0;
    virtual bool getCurrentSubnetMask(std::string* out) = 0;
    virtual bool getCurrentGateway(std::string* out) = 0;
    virtual bool saveSettings() = 0;
    virtual bool isSettingsSaved() = 0;

protected:
    ~ISwitcher() override = default;
};

class SwitcherCommon : public ISwitcher {
public:
    std::uint32_t addRef() override;
    std::uint32_t release() override;
    bool getModelName(std::string* out) override;
    bool isReady() override;
    bool isSoftwareUpToDate() override;
    bool getFpgaVersion(std::uint16_t* out) override;
    bool getCpuVersion(std::uint8_t* out) override;
    bool getCpuChecksum(std::uint32_t* out) override;
    bool getCpuFilesystemId(std::uint8_t* out) override;
    bool getAddressMode(int* out) override;
    bool setAddressMode(std::uint8_t mode) override;
    bool getMacAddress(std::string* out) override;
    bool getIpAddress(std::string* out) override;
    bool setIpAddress(const std::string& text) override;
    bool getSubnetMask(std::string* out) override;
    bool setSubnetMask(const std::string& text) override;
    bool getGateway(std::string* out) override;
    bool setGateway(const std::string& text) override;
    bool getCurrentIpAddress(std::string* out) override;
    bool getCurrentSubnetMask(std::string* out) override;
    bool getCurrentGateway(std::string* out) override;
    bool saveSettings() override;
    bool isSettingsSaved() override;

protected:
    ~SwitcherCommon() override = default;

private:
    bool getCachedAddress(std::uint32_t address, std::optional<std::uint32_t>& cache, std::string* out);
    bool setCachedAddress(std::uint32_t address, std::optional<std::uint32_t>& cache, const std::string& text);
    bool getAddress(std::uint32_t address, std::string* out);

    std::atomic<std::uint32_t> m_refCount{1};
    std::optional<std::uint32_t> m_ipCache, m_maskCache, m_gatewayCache;
};

// A switcher attached through the USB driver.
class SwitcherUserland final : public SwitcherCommon {
public:
    // Takes its own reference on the instance; owns the back end.
    explicit SwitcherUserland(QMX::USB::OvikSwitcherUSBInstance* instance);

    bool getProductId(std::uint16_t* out) override;
    bool checkRestartRequired(bool* restart) override;
    bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, ProgressCallback progress, void* context) override;
    bool takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t address) const override;
    SectionFit fitsSections(const std::vector<SectionPlacement>& sections) override;
    bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback) override;
    bool writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached) override;

    QMX::USB::OvikSwitcherUSBInstance* instance() const { return m_instance; }

private:
    ~SwitcherUserland() override;
    QMX::USB::OvikSwitcherUSBInstance* m_instance;
    Userland* m_userland;
};

class ISwitcherNotificationDelegate {
public:
    virtual void switcherAdded(ISwitcher* switcher) = 0;
    virtual void switcherRemoved(ISwitcher* switcher) = 0;
    virtual void switcherRequiresUpdate(ISwitcher* switcher) = 0;

protected:
    ~ISwitcherNotificationDelegate() = default;
};

class ISwitcherNotifier {
public:
    virtual bool destroy() = 0;
    virtual bool start(ISwitcherNotificationDelegate* delegate, QMX::USB::HWND window) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void poll() = 0;
    virtual bool handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
    virtual ~ISwitcherNotifier() = default;
};

// Whether the capture-card SDK takes product 0xBD52 itself, from its API
// version (major in bits 24-31, minor in bits 16-23).
bool captureSdkTakesBD52(std::int64_t version);
// Asks the capture-card SDK for its API version ('vers' through the API
// information of its streaming discovery object). False when the SDK is not
// installed, an object is missing or the read fails.
bool queryCaptureSdkVersion(std::int64_t* version);
// Replaces the SDK query for the 0xBD52 decision; null asks the SDK.
using CaptureSdkVersionQuery = std::function<bool(std::int64_t* version)>;
void setCaptureSdkVersionQuery(CaptureSdkVersionQuery query);

class SwitcherUSBNotifier final : public ISwitcherNotifier,
                                  public QMX::USB::GenericUSBNotificationDelegate<QMX::USB::OvikSwitcherUSBInstance> {
public:
    bool destroy() override;
    bool start(ISwitcherNotificationDelegate* delegate, QMX::USB::HWND window) override;
    void setEnabled(bool) override {}
    void poll() override {}
    bool handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam) override;

    void deviceAdded(QMX::USB::OvikSwitcherUSBInstance* instance) override;
    void deviceRemoved(QMX::USB::OvikSwitcherUSBInstance* instance) override;

    std::size_t switcherCount() const { return m_switchers.size(); }

private:
    friend ISwitcherNotifier* createSwitcherUSBNotifier();
    SwitcherUSBNotifier() = default;
    ~SwitcherUSBNotifier() override;

    ISwitcherNotificationDelegate* m_delegate = nullptr;
    QMX::USB::OvikSwitcherUSBNotifierInstance* m_notifier = nullptr;
    std::map<QMX::USB::OvikSwitcherUSBInstance*, SwitcherUserland*> m_switchers;
    bool m_started = false;
};

// Null when the notifier already exists.
ISwitcherNotifier* createSwitcherUSBNotifier();

} // namespace QMX::SwitcherConfig

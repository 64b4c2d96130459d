// Control panels and the GPI/tally box in the configuration model: their
// configuration-byte maps over the Atmel back end, and the notifiers that
// report them to the main window.
#pragma once

#include "model/Device.h"
#include "usb/UsbNotifier.h"

#include <atomic>
#include <map>

namespace QMX::Atmel {
// Models the control panels and the GPI/tally box as reference-counted devices, and the notifiers
// that follow them as they come and go. A USB notifier instance reports each arrival or removal to
// AtmelNotifier, which keeps a map from USB instance to device and hands the device to the derived
// notifier for its delegate. Panel and GPITally share the counting, the instance and the back-end
// pointer through AtmelDeviceBase, and add their own settings on top. Each of the two kinds has
// its own address map.
class OvikPanelUSBInstance;
class ButtonPanelInstance;
} // namespace QMX::Atmel

namespace QMX::SwitcherConfig {

// A forward declaration is enough because the devices hold only a pointer. Code that calls through
// that pointer or deletes it must see the full definition first.
class AtmelUserland;

// Firmware this release carries for the panels and the GPI/tally box.
struct ExpectedPanelSoftware {
    std::uint16_t productId;
    std::uint8_t fpgaVersion; // not used for the GPI/tally box
    std::uint8_t avr32Version;
    std::uint32_t avr32Checksum;
};
const ExpectedPanelSoftware* expectedPanelSoftware(std::uint16_t productId);

namespace PanelAddress {
constexpr std::uint32_t FpgaVersion = 0;
constexpr std::uint32_t Avr32Version = 1;
constexpr std::uint32_t Readiness = 2;
// The GPI/tally box has this field at 172 instead, so the two address maps cannot be swapped even
// though version and readiness share offsets.
constexpr std::uint32_t Avr32Checksum = 169;
} // namespace PanelAddress

namespace GpiAddress {
constexpr std::uint32_t Avr32Version = 1;
constexpr std::uint32_t Readiness = 2;
constexpr std::uint32_t AddressMode = 135;
// The six addresses from here to CurrentGateway are four bytes apart, one byte per IPv4 octet: Ip
// takes 136 to 139 and Mask starts at 140.
constexpr std::uint32_t Ip = 136;
constexpr std::uint32_t Mask = 140;
constexpr std::uint32_t Gateway = 144;
// The three current addresses have getters but no setters in IGPITally; the stored set at 136 to
// 147 is the one that can be changed.
constexpr std::uint32_t CurrentIp = 148;
constexpr std::uint32_t CurrentMask = 152;
constexpr std::uint32_t CurrentGateway = 156;
constexpr std::uint32_t Command = 170;
constexpr std::uint32_t Avr32Checksum = 172;
constexpr std::uint32_t SwitcherAddress = 176;
// Ties in with tallyAddress: index 0 gives (0 - 74) mod 256 = 182, this address, and index 7 gives
// 189, the last one below the limit of 190. Index 8 gives 190 and is refused.
constexpr std::uint32_t TallyMap = 182;
constexpr std::uint32_t SwitcherMode = 192;
// A byte value, not an address like the other constants here, hence the narrower type.
constexpr std::uint8_t ApplyNetworkSettings = 2;
} // namespace GpiAddress

// Tally byte address of an index ((index - 74) mod 256); false for indexes
// landing at 190 or above.
bool tallyAddress(std::uint8_t index, std::uint32_t* address);

class IPanel : public IDevice {
public:
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
    virtual bool getModelName(std::string& out) = 0;
    virtual bool isReady() = 0;
    virtual bool isSoftwareUpToDate() = 0;
    virtual bool getFpgaVersion(std::uint8_t& out) = 0;
    virtual bool getAvr32Checksum(std::uint32_t& out) = 0;
    virtual bool getAvr32Version(std::uint8_t& out) = 0;

protected:
    // Protected so that holders cannot delete a panel through this interface; they give it up with
    // release().
    ~IPanel() override = default;
};

// Differs from IPanel in having settings that can be written. Addresses cross this interface as
// text, while the caches in GPITally hold them as 32-bit numbers.
class IGPITally : public IDevice {
public:
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
    virtual bool getModelName(std::string& out) = 0;
    virtual bool isReady() = 0;
    virtual bool isPowered() = 0;
    virtual bool isSoftwareUpToDate() = 0;
    virtual bool getAvr32Checksum(std::uint32_t& out) = 0;
    virtual bool getAvr32Version(std::uint8_t& out) = 0;
    virtual bool getAddressMode(int& out) = 0;
    virtual bool setAddressMode(std::uint8_t mode) = 0;
    virtual bool getCurrentIpAddress(std::string& out) = 0;
    virtual bool getCurrentSubnetMask(std::string& out) = 0;
    virtual bool getCurrentGateway(std::string& out) = 0;
    virtual bool getIpAddress(std::string& out) = 0;
    virtual bool setIpAddress(const std::string& text) = 0;
    virtual bool getSubnetMask(std::string& out) = 0;
    virtual bool setSubnetMask(const std::string& text) = 0;
    virtual bool getGateway(std::string& out) = 0;
    virtual bool setGateway(const std::string& text) = 0;
    virtual bool getSwitcherAddress(std::string& out) = 0;
    virtual bool setSwitcherAddress(const std::string& text) = 0;
    virtual bool getSwitcherMode(bool& out) = 0;
    virtual bool setSwitcherMode(bool works) = 0;
    virtual bool applyNetworkSettings() = 0;
    virtual bool readTallyByte(std::uint8_t index, std::uint8_t& out) = 0;
    virtual bool writeTallyByte(std::uint8_t index, std::uint8_t value) = 0;

protected:
    ~IGPITally() override = default;
};

// What panels and the GPI/tally box share: the instance, the back end and
// the count.
template <class Interface, class Instance>
class AtmelDeviceBase : public Interface {
public:
    // The count starts at 1, so whoever constructs the device already owns a reference and must
    // not call addRef() for it.
    explicit AtmelDeviceBase(Instance* instance);
    std::uint32_t addRef() override { return m_refCount.fetch_add(1) + 1; }
    std::uint32_t release() override
    {
        // The new count is kept in a local because another thread may drop the last reference
        // right after this step; from here on no member may be read unless n is 0.
        const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
        if (n == 0)
            delete this;
        return n;
    }
    bool getProductId(std::uint16_t* out) override;
    // No restart is ever asked for with these devices. The pointer is written without a test, so
    // callers must pass a valid one.
    bool checkRestartRequired(bool* restart) override
    {
        *restart = false;
        return true;
    }
    bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, ProgressCallback progress, void* context) override;
    bool takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t address) const override;
    SectionFit fitsSections(const std::vector<SectionPlacement>& sections) override;
    SectionFit fitsSectionsAsItIs(const std::vector<SectionPlacement>& sections) override;
    bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback) override;
    bool writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached) override;
    bool isReady() override;
    Instance* instance() const { return m_instance; }

protected:
    // Virtual through IDevice, so the delete in release() runs the destructor of the concrete
    // device even though it is written in this base.
    ~AtmelDeviceBase() override;
    bool readOne(std::uint32_t address, std::uint8_t& out); // 0 on failure

    std::atomic<std::uint32_t> m_refCount{1};
    Instance* m_instance;
    AtmelUserland* m_backEnd;
};

class Panel final : public AtmelDeviceBase<IPanel, QMX::Atmel::OvikPanelUSBInstance> {
public:
    using AtmelDeviceBase::AtmelDeviceBase;
    bool getModelName(std::string& out) override;
    bool isSoftwareUpToDate() override;
    bool getFpgaVersion(std::uint8_t& out) override;
    bool getAvr32Checksum(std::uint32_t& out) override;
    bool getAvr32Version(std::uint8_t& out) override;

private:
    // Private, so a Panel can live only on the heap and ends through release().
    ~Panel() override = default;
};

class GPITally final : public AtmelDeviceBase<IGPITally, QMX::Atmel::ButtonPanelInstance> {
public:
    using AtmelDeviceBase::AtmelDeviceBase;
    bool getModelName(std::string& out) override;
    bool isPowered() override;
    bool isSoftwareUpToDate() override;
    bool getAvr32Checksum(std::uint32_t& out) override;
    bool getAvr32Version(std::uint8_t& out) override;
    bool getAddressMode(int& out) override;
    bool setAddressMode(std::uint8_t mode) override;
    bool getCurrentIpAddress(std::string& out) override;
    bool getCurrentSubnetMask(std::string& out) override;
    bool getCurrentGateway(std::string& out) override;
    bool getIpAddress(std::string& out) override;
    bool setIpAddress(const std::string& text) override;
    bool getSubnetMask(std::string& out) override;
    bool setSubnetMask(const std::string& text) override;
    bool getGateway(std::string& out) override;
    bool setGateway(const std::string& text) override;
    bool getSwitcherAddress(std::string& out) override;
    bool setSwitcherAddress(const std::string& text) override;
    bool getSwitcherMode(bool& out) override;
    bool setSwitcherMode(bool works) override;
    bool applyNetworkSettings() override;
    bool readTallyByte(std::uint8_t index, std::uint8_t& out) override;
    bool writeTallyByte(std::uint8_t index, std::uint8_t value) override;

private:
    ~GPITally() override = default;
    bool getCached(std::uint32_t address, std::uint32_t& cache, std::string& out);
    bool setCached(std::uint32_t address, std::uint32_t* cache, const std::string& text);
    bool setUncached(std::uint32_t address, std::uint32_t& cache, const std::string& text);

    // Last values read or written; a read that fails leaves 0.
    std::uint32_t m_currentIp = 0, m_currentMask = 0, m_currentGateway = 0;
    // These start at 0 before any read or write. SwitcherCommon uses std::optional for the same
    // purpose, where unset is a state of its own.
    std::uint32_t m_ip = 0, m_mask = 0, m_gateway = 0, m_switcherAddress = 0;
};

class IPanelNotificationDelegate {
public:
    virtual void panelAdded(IPanel* panel) = 0;
    virtual void panelRemoved(IPanel* panel) = 0;

protected:
    // Neither public nor virtual: a notifier only borrows its delegate and cannot delete it, so
    // the delegate must outlive the notifier's use of it.
    ~IPanelNotificationDelegate() = default;
};

class IGPITallyNotificationDelegate {
public:
    virtual void gpiTallyAdded(IGPITally* box) = 0;
    virtual void gpiTallyRemoved(IGPITally* box) = 0;

protected:
    ~IGPITallyNotificationDelegate() = default;
};

// One notifier per device kind: opens the USB notifier instance on start and
// turns its reports into devices.
template <class DeviceT, class InstanceT, class NotifierInstanceT, class DelegateT>
class AtmelNotifier : public QMX::USB::GenericUSBNotificationDelegate<InstanceT> {
public:
    // The destructor is protected, so this is how outside code ends a notifier. The pointer is
    // dead once the call returns.
    bool destroy()
    {
        delete this;
        return true;
    }
    bool start(DelegateT* delegate, QMX::USB::HWND window);
    bool handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam)
    {
        // Until a USB notifier instance exists the message is not handled and the result is false.
        return m_notifier && m_notifier->handleDeviceChange(wParam, lParam);
    }
    void deviceAdded(InstanceT* instance) override;
    void deviceRemoved(InstanceT* instance) override;
    std::size_t deviceCount() const { return m_devices.size(); }

protected:
    // The derived part is already gone when this runs, so reportAdded and reportRemoved, pure
    // virtual at this level, must not be called from here.
    ~AtmelNotifier() override;
    // Left to the derived class because the delegates name their calls differently, panelAdded in
    // one and gpiTallyAdded in the other.
    virtual void reportAdded(DeviceT* device) = 0;
    virtual void reportRemoved(DeviceT* device) = 0;

    DelegateT* m_delegate = nullptr;
    NotifierInstanceT* m_notifier = nullptr;
    // Keyed by USB instance because a removal report carries only the instance, and the device has
    // to be found from it.
    std::map<InstanceT*, DeviceT*> m_devices;
    bool m_started = false;
};

class PanelNotifier final : public AtmelNotifier<Panel, QMX::Atmel::OvikPanelUSBInstance,
                                                 QMX::USB::OvikPanelUSBNotifierInstance, IPanelNotificationDelegate> {
public:
    // Null when the notifier exists already.
    static PanelNotifier* create();

private:
    // Private, which leaves create() as the only way in and lets it refuse a second notifier.
    PanelNotifier() = default;
    ~PanelNotifier() override;
    void reportAdded(Panel* device) override;
    void reportRemoved(Panel* device) override;
};

class GPITallyNotifier final
    : public AtmelNotifier<GPITally, QMX::Atmel::ButtonPanelInstance, QMX::USB::ButtonPanelNotifierInstance,
                           IGPITallyNotificationDelegate> {
public:
    static GPITallyNotifier* create();

private:
    GPITallyNotifier() = default;
    ~GPITallyNotifier() override;
    void reportAdded(GPITally* device) override;
    void reportRemoved(GPITally* device) override;
};

using IPanelNotifier = PanelNotifier;
using IGPITallyNotifier = GPITallyNotifier;

} // namespace QMX::SwitcherConfig

// XMEGA switchers in the configuration model: the notifier that follows a
// device across its restarts by its 16-byte id, the device reference the
// switcher works through, the switcher and its back end, and the notifier
// that reports these switchers to the main window.
#pragma once

#include "model/Switcher.h"
#include "usb/Xmega.h"

#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QWaitCondition>

#include <map>
#include <memory>

namespace QMX::SwitcherConfig {

using QMX::USB::XmegaDeviceKey;
using QMX::USB::XmegaUSBDevice;

// Deleters for counted objects: a unique_ptr holding one gives back its
// reference instead of deleting.
struct GiveBackRef {
    template <class T>
    void operator()(T* object) const
    {
        object->release();
    }
};
struct GiveBackXmegaDevice {
    void operator()(XmegaUSBDevice* device) const { device->Release(); }
};
// One reference to a device, given back when the holder goes.
using XmegaDeviceHold = std::unique_ptr<XmegaUSBDevice, GiveBackXmegaDevice>;

// Takes a reference of the holder's own; the caller keeps its own.
inline XmegaDeviceHold holdXmegaDevice(XmegaUSBDevice* device)
{
    if (device)
        device->AddRef();
    return XmegaDeviceHold(device);
}

// How long an update waits for a restarted device to come back.
constexpr int kXmegaRestartTimeoutMs = 5000;
// Tests shorten the wait; 0 restores the default.
void setXmegaRestartTimeout(int ms);
int xmegaRestartTimeout();

class QtXmegaUSBNotifier;

// The notifier and the current device of one device id, refreshed before
// every use so that it follows the device across restarts.
class XmegaDeviceRef {
public:
    XmegaDeviceRef(QtXmegaUSBNotifier* notifier, const XmegaDeviceKey& key, XmegaUSBDevice* device);
    XmegaDeviceRef(const XmegaDeviceRef& other);
    XmegaDeviceRef& operator=(const XmegaDeviceRef&) = delete;
    ~XmegaDeviceRef();

    const XmegaDeviceKey& key() const { return m_key; }
    QtXmegaUSBNotifier* notifier() const { return m_notifier.get(); }
    // The current device with a reference for the caller (release it).
    XmegaUSBDevice* acquire();

private:
    mutable std::mutex m_mutex;
    // Declared before the device: the device's reference goes first.
    std::unique_ptr<QtXmegaUSBNotifier, GiveBackRef> m_notifier;
    XmegaDeviceKey m_key;
    XmegaDeviceHold m_device;
};

class DeviceInfo : public QObject {
    Q_OBJECT
public:
    DeviceInfo(QtXmegaUSBNotifier* owner, const XmegaDeviceKey& key, XmegaUSBDevice* device);
    ~DeviceInfo() override;

    XmegaUSBDevice* acquireDevice(); // with a reference for the caller
    XmegaUSBDevice* peekDevice();    // no reference; compare only
    void setDevice(XmegaUSBDevice* device);
    const XmegaDeviceKey& key() const { return m_key; }
    // Whether an update waits for the device to come back from a restart.
    bool waitingForRestart();

public Q_SLOTS:
    void onRebootTimeout();

private:
    friend class QtXmegaUSBNotifier;
    QMutex m_mutex;
    QWaitCondition m_cond;
    QTimer m_timer;
    bool m_waiting = false;
    bool m_gaveUp = false; // the waiter ended the wait itself
    XmegaDeviceKey m_key;
    QtXmegaUSBNotifier* m_owner;
    XmegaDeviceHold m_device; // last: given back before the timer and lock go
};

class QtXmegaUSBNotifier : public QMX::USB::XmegaUSBNotifierBase::Delegate {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void added(const XmegaDeviceRef& ref) = 0;
        virtual void returned(const XmegaDeviceRef& ref) = 0;
        virtual void removed(const XmegaDeviceRef& ref) = 0;
    };

    QtXmegaUSBNotifier();

    std::uint32_t addRef();
    std::uint32_t release();

    void setDelegate(Delegate* delegate) { m_delegate = delegate; }
    Delegate* delegate() const { return m_delegate; }
    void setDiscovery(QMX::USB::XmegaUSBNotifierBase* discovery) { m_discovery = discovery; }
    QMX::USB::XmegaUSBNotifierBase* discovery() const { return m_discovery; }

    std::shared_ptr<DeviceInfo> find(const XmegaDeviceKey& key);
    bool restartDevice(const XmegaDeviceKey& key, std::uint8_t mode, int timeoutMs);
    // Restarts into `mode` and waits, at most about the time-out, for the
    // device to come back in that mode. The wait never blocks the thread that
    // delivers the re-arrival.
    bool restartAndWait(const XmegaDeviceKey& key, std::uint8_t mode, int timeoutMs);

    void deviceArrived(XmegaUSBDevice* device) override;
    void deviceRemoved(XmegaUSBDevice* device) override;

private:
    friend class DeviceInfo;
    ~QtXmegaUSBNotifier() override;
    std::atomic<std::uint32_t> m_refCount{1};
    std::mutex m_mutex;
    std::map<XmegaDeviceKey, std::shared_ptr<DeviceInfo>> m_infos;
    Delegate* m_delegate = nullptr;
    QMX::USB::XmegaUSBNotifierBase* m_discovery = nullptr;
};

// Back end of an XMEGA switcher: configuration bytes and the mode-0 update.
class Xmega {
public:
    explicit Xmega(const XmegaDeviceRef& ref);
    virtual ~Xmega() = default;
    virtual bool getProductId(std::uint16_t* out);
    virtual bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                               std::uint32_t length, ProgressCallback progress, void* context);
    virtual bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback);
    virtual bool writeByte(std::uint32_t address, std::uint8_t value, std::uint8_t* cached);
    // Reads each kind-0 section's target geometry and checks the sections
    // against it; nothing is erased. Unknown when the device does not answer,
    // as in mode 1, where it cannot tell.
    virtual SectionFit flashFit(const std::vector<SectionPlacement>& sections);
    // What can be told without the device: no empty section, and at most
    // one image, from address 0, no larger than the loader could number at
    // any page size. (Each image replaces the whole program from its first
    // page: a second would undo the first, or leave its tail behind a
    // shorter one.)
    static bool plausible(const std::vector<SectionPlacement>& sections);

private:
    XmegaDeviceRef m_ref;
};

class SwitcherXmega final : public SwitcherCommon {
public:
    explicit SwitcherXmega(const XmegaDeviceRef& ref);

    bool getProductId(std::uint16_t* out) override;
    bool checkRestartRequired(bool* restart) override;
    bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, ProgressCallback progress, void* context) override;
    bool takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t address) const override;
    // Restarts the device into the mode that tells what the mode it is in
    // cannot, and back into mode 0 when the image is refused there.
    SectionFit fitsSections(const std::vector<SectionPlacement>& sections) override;
    // The flash layout is asked in mode 0 only, the loader's page size in
    // mode 1 only (or remembered from then); Unknown when the other one
    // would be needed.
    SectionFit fitsSectionsAsItIs(const std::vector<SectionPlacement>& sections) override;
    // An update that ended with the image leaves the device in mode 1, where
    // its configuration memory does not answer: it is restarted into mode 0.
    bool endUpdate() override;
    bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback) override;
    bool writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached) override;
    bool isReady() override;
    bool isSoftwareUpToDate() override;
    bool getXmegaCrc(std::uint32_t* a, std::uint32_t* b);

    const XmegaDeviceKey& key() const { return m_ref.key(); }
    QtXmegaUSBNotifier* notifier() const { return m_ref.notifier(); }

private:
    ~SwitcherXmega() override = default;
    bool readMode(bool* mode1);
    // Whether the image's pages can be numbered by the loader: asked in
    // mode 1 only, unless the image is small enough for any page size.
    SectionFit imageFit(const std::vector<SectionPlacement>& sections);
    // What the device can tell in the mode it is in, with the image's and
    // the flash's part of the answer.
    SectionFit fitAsItIs(const std::vector<SectionPlacement>& sections, SectionFit* image, SectionFit* flash);

    XmegaDeviceRef m_ref;
    Xmega m_xmega;
    // The loader's page size once read (0 before): the same device id keeps
    // its loader.
    std::atomic<std::uint32_t> m_pageSize{0};
};

class SwitcherXmegaUSBNotifier final : public ISwitcherNotifier, public QtXmegaUSBNotifier::Delegate {
public:
    bool destroy() override;
    bool start(ISwitcherNotificationDelegate* delegate, QMX::USB::HWND window) override;
    void setEnabled(bool) override {}
    void poll() override {}
    bool handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam) override;

    void added(const XmegaDeviceRef& ref) override;
    void returned(const XmegaDeviceRef& ref) override;
    void removed(const XmegaDeviceRef& ref) override;

    std::size_t switcherCount() const { return m_switchers.size(); }

private:
    friend ISwitcherNotifier* createSwitcherXmegaUSBNotifier();
    SwitcherXmegaUSBNotifier() = default;
    ~SwitcherXmegaUSBNotifier() override;

    ISwitcherNotificationDelegate* m_delegate = nullptr;
    // The destructor lets them go in this order: discovery, switchers, the
    // shared notifier.
    std::unique_ptr<QMX::USB::OvikSwitcherXmegaUSBNotifier> m_discovery;
    std::map<XmegaDeviceKey, std::unique_ptr<SwitcherXmega, GiveBackRef>> m_switchers;
    std::unique_ptr<QtXmegaUSBNotifier, GiveBackRef> m_qt;
    bool m_started = false;
};

// Null when the notifier already exists.
ISwitcherNotifier* createSwitcherXmegaUSBNotifier();

} // namespace QMX::SwitcherConfig

// Notifiers: one discovery notification each, a product table mapping a
// product id to the device instance's factory and controller image, and the
// opened instances reported to a delegate.
#pragma once

#include "usb/ControllerImages.h"
#include "usb/UsbDevice.h"
#include "usb/UsbNotification.h"

#include <map>
#include <vector>

namespace QMX::Atmel {
class OvikPanelUSBInstance;
class ButtonPanelInstance;
} // namespace QMX::Atmel

namespace QMX::USB {

template <class T> class GenericUSBNotificationDelegate {
public:
    virtual void deviceAdded(T* instance) = 0;
    virtual void deviceRemoved(T* instance) = 0;
    virtual ~GenericUSBNotificationDelegate() = default;
};

class AbstractUSBDeviceNotifier {
public:
    AbstractUSBDeviceNotifier(HWND recipient, std::uint32_t flags);

    virtual const std::vector<std::uint32_t>& vendorIds() = 0;
    virtual const std::vector<std::uint32_t>& productIds() = 0;
    virtual const ProductEntry* findProduct(std::uint16_t productId) = 0;
    virtual void onDeviceAdded(AbstractUSBDevice* instance) = 0;
    virtual void onDeviceRemoved(AbstractUSBDevice* instance) = 0;
    virtual bool acceptDevice(std::uint16_t vendorId, std::uint16_t productId, CUSBDevice* device);
    virtual void reserved() {}
    virtual ~AbstractUSBDeviceNotifier();

    bool start();
    bool handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam);
    bool started() const { return m_notification != nullptr; }
    std::size_t instanceCount() const { return m_instances.size(); }

protected:
    static void arrived(CUSBDevice* device, void* context);
    static void removed(CUSBDevice* device, void* context);

    QMXUsbNotification* m_notification = nullptr;
    std::map<CUSBDevice*, AbstractUSBDevice*> m_instances;
    HWND m_recipient;
    std::uint32_t m_flags;
    HWND m_asyncWindow = 0; // no device gets an asynchronous target in this program
    UINT m_asyncMessage = 0;
};

// A notifier over a product table whose instances are of class T.
template <class T> class ProductTableNotifier : public AbstractUSBDeviceNotifier {
public:
    ProductTableNotifier(HWND recipient, std::uint32_t flags, GenericUSBNotificationDelegate<T>* delegate,
                         std::vector<ProductEntry> table)
        : AbstractUSBDeviceNotifier(recipient, flags), m_delegate(delegate), m_table(std::move(table))
    {
        m_vendorIds.push_back(kMakerVendorId);
        for (const auto& e : m_table)
            m_productIds.push_back(e.productId);
    }
    ~ProductTableNotifier() override = default;

    const std::vector<std::uint32_t>& vendorIds() override { return m_vendorIds; }
    const std::vector<std::uint32_t>& productIds() override { return m_productIds; }
    const ProductEntry* findProduct(std::uint16_t productId) override
    {
        for (const auto& e : m_table)
            if (e.productId == productId)
                return &e;
        return nullptr;
    }
    void onDeviceAdded(AbstractUSBDevice* instance) override
    {
        if (T* t = dynamic_cast<T*>(instance); t && m_delegate)
            m_delegate->deviceAdded(t);
    }
    void onDeviceRemoved(AbstractUSBDevice* instance) override
    {
        if (T* t = dynamic_cast<T*>(instance); t && m_delegate)
            m_delegate->deviceRemoved(t);
    }

protected:
    GenericUSBNotificationDelegate<T>* m_delegate;
    std::vector<ProductEntry> m_table;
    std::vector<std::uint32_t> m_vendorIds;
    std::vector<std::uint32_t> m_productIds;
};


// Switchers 0xBD48, 0xBD52, 0xBD5C, 0xBD6E, 0xBD81; 0xBD52 is left out when
// the capture-card SDK takes that product itself.
class OvikSwitcherUSBNotifierInstance : public ProductTableNotifier<OvikSwitcherUSBInstance> {
public:
    OvikSwitcherUSBNotifierInstance(HWND recipient, std::uint32_t flags,
                                    GenericUSBNotificationDelegate<OvikSwitcherUSBInstance>* delegate,
                                    bool sdkTakesBD52);
};

// Control panels 0xBD4A and 0xBD57.
class OvikPanelUSBNotifierInstance : public ProductTableNotifier<QMX::Atmel::OvikPanelUSBInstance> {
public:
    OvikPanelUSBNotifierInstance(HWND recipient, std::uint32_t flags,
                                 GenericUSBNotificationDelegate<QMX::Atmel::OvikPanelUSBInstance>* delegate);
};

// The GPI/tally box 0xBD50.
class ButtonPanelNotifierInstance : public ProductTableNotifier<QMX::Atmel::ButtonPanelInstance> {
public:
    ButtonPanelNotifierInstance(HWND recipient, std::uint32_t flags,
                                GenericUSBNotificationDelegate<QMX::Atmel::ButtonPanelInstance>* delegate);
};

} // namespace QMX::USB

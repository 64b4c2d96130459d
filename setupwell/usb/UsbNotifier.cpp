// Notifiers: product tables, opened instances and their reports.
#include "usb/UsbNotifier.h"
#include "usb/Atmel.h"
#include "usb/ControllerImages.h"

namespace QMX::USB {


namespace {
ProductEntry entryFor(std::uint16_t productId, ProductEntry::Factory factory)
{
    const auto& image = controllerImage(productId);
    return ProductEntry{productId, factory, image.empty() ? nullptr : image.data(), std::uint32_t(image.size())};
}
} // namespace

AbstractUSBDeviceNotifier::AbstractUSBDeviceNotifier(HWND recipient, std::uint32_t flags)
    : m_recipient(recipient), m_flags(flags)
{
}

AbstractUSBDeviceNotifier::~AbstractUSBDeviceNotifier()
{
    for (auto& [device, instance] : m_instances)
        instance->Release();
    m_instances.clear();
    QMXUsb_DestroyNotification(m_notification);
    m_notification = nullptr;
}

bool AbstractUSBDeviceNotifier::acceptDevice(std::uint16_t, std::uint16_t, CUSBDevice*) { return true; }

bool AbstractUSBDeviceNotifier::start()
{
    if (m_notification)
        return false;
    DeviceFilter filter;
    filter.vendorIds = vendorIds();
    filter.productIds = productIds();
    m_notification = QMXUsb_CreateNotification(&arrived, this, &removed, this, &filter, m_recipient, m_flags);
    return m_notification != nullptr;
}

bool AbstractUSBDeviceNotifier::handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam)
{
    return m_notification && QMXUsb_HandleDeviceChange(m_notification, wParam, lParam);
}

void AbstractUSBDeviceNotifier::arrived(CUSBDevice* device, void* context)
{
    auto* self = static_cast<AbstractUSBDeviceNotifier*>(context);
    std::uint16_t vendorId = 0, productId = 0;
    if (device->GetVendorID(&vendorId) != kResultOk || device->GetProductID(&productId) != kResultOk)
        return;
    const ProductEntry* entry = self->findProduct(productId);
    if (!entry || !entry->factory || !self->acceptDevice(vendorId, productId, device))
        return;
    AbstractUSBDevice* instance = entry->factory(device, entry);
    if (!instance)
        return;
    if (!instance->Open()) {
        // Given its firmware (it will arrive again) or unusable.
        instance->Release();
        return;
    }
    auto old = self->m_instances.find(device);
    if (old != self->m_instances.end())
        old->second->Release();
    self->m_instances[device] = instance;
    self->onDeviceAdded(instance);
    if (self->m_asyncWindow)
        device->SetAsyncEventTarget(self->m_asyncWindow, self->m_asyncMessage);
}

void AbstractUSBDeviceNotifier::removed(CUSBDevice* device, void* context)
{
    auto* self = static_cast<AbstractUSBDeviceNotifier*>(context);
    auto it = self->m_instances.find(device);
    if (it == self->m_instances.end())
        return;
    AbstractUSBDevice* instance = it->second;
    self->m_instances.erase(it);
    self->onDeviceRemoved(instance);
    instance->Release();
}

static std::vector<ProductEntry> switcherTable(bool sdkTakesBD52)
{
    std::vector<ProductEntry> t;
    for (std::uint16_t pid : {0xBD48, 0xBD52, 0xBD5C, 0xBD6E, 0xBD81}) {
        if (pid == 0xBD52 && sdkTakesBD52)
            continue;
        t.push_back(entryFor(pid, &OvikSwitcherUSBInstance::create));
    }
    return t;
}

OvikSwitcherUSBNotifierInstance::OvikSwitcherUSBNotifierInstance(
    HWND recipient, std::uint32_t flags, GenericUSBNotificationDelegate<OvikSwitcherUSBInstance>* delegate,
    bool sdkTakesBD52)
    : ProductTableNotifier(recipient, flags, delegate, switcherTable(sdkTakesBD52))
{
    start();
}

OvikPanelUSBNotifierInstance::OvikPanelUSBNotifierInstance(
    HWND recipient, std::uint32_t flags, GenericUSBNotificationDelegate<QMX::Atmel::OvikPanelUSBInstance>* delegate)
    : ProductTableNotifier(recipient, flags, delegate,
                           {entryFor(0xBD4A, &QMX::Atmel::OvikPanelUSBInstance::create),
                            entryFor(0xBD57, &QMX::Atmel::OvikPanelUSBInstance::create)})
{
    start();
}

ButtonPanelNotifierInstance::ButtonPanelNotifierInstance(
    HWND recipient, std::uint32_t flags, GenericUSBNotificationDelegate<QMX::Atmel::ButtonPanelInstance>* delegate)
    : ProductTableNotifier(recipient, flags, delegate, {entryFor(0xBD50, &QMX::Atmel::ButtonPanelInstance::create)})
{
    start();
}

} // namespace QMX::USB

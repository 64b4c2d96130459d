// Discovery of the driver's devices: enumeration, the recipient's
// device-change registration, filtering by vendor and product, and arrival
// and removal reports for the devices accepted.
#pragma once

#include "usb/UsbDriver.h"

#include <map>
#include <string>

namespace QMX::USB {

using QMXUsbArrivalCallback = void (*)(CUSBDevice* device, void* context);
using QMXUsbRemovalCallback = void (*)(CUSBDevice* device, void* context);

// Orders paths without regard to letter case.
struct PathLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

struct QMXUsbNotification {
    // Both callbacks are optional; with null the devices are still tracked, only not reported.
    QMXUsbArrivalCallback arrival = nullptr;
    void* arrivalContext = nullptr;
    QMXUsbRemovalCallback removal = nullptr;
    void* removalContext = nullptr;
    DeviceFilter filter;
    std::map<HANDLE, CUSBDevice*> devices; // one reference each
    // Leads from the name in an interface removal message to the key in devices; handle messages
    // skip this step.
    std::map<std::u16string, HANDLE, PathLess> paths;
    // With 0 no device-change registration is made or undone, but the devices present are still
    // enumerated.
    HWND recipient = 0;
    std::uint32_t flags = 0;
};

struct QMXUsbDeviceList {
    std::vector<std::u16string> paths;
    // Next path to try; it only moves forward, so open a new list to start over.
    std::size_t index = 0;
    DeviceFilter filter;
};

// Copies the filter, so the argument need not outlive the call; null leaves the default filter,
// which accepts every device.
QMXUsbDeviceList* QMXUsb_OpenDeviceList(const DeviceFilter* filter);
void QMXUsb_CloseDeviceList(QMXUsbDeviceList* list);
bool QMXUsb_NextDevice(DriverConnection** out, QMXUsbDeviceList* list, HWND recipient, std::uint32_t flags,
                       std::u16string* path);

QMXUsbNotification* QMXUsb_CreateNotification(QMXUsbArrivalCallback arrival, void* arrivalContext,
                                               QMXUsbRemovalCallback removal, void* removalContext,
                                               const DeviceFilter* filter, HWND recipient, std::uint32_t flags);
void QMXUsb_DestroyNotification(QMXUsbNotification* notification);
// lParam must be 0 or the address of a broadcast header valid during the call. True means that a
// device was added or removed.
bool QMXUsb_HandleDeviceChange(QMXUsbNotification* notification, std::uintptr_t wParam, std::intptr_t lParam);
bool QMXUsb_HandleDeviceArrivalMessage(QMXUsbNotification* notification, const usbdrv::DevBroadcastHeader* header);
bool QMXUsb_HandleDeviceRemovalMessage(QMXUsbNotification* notification, const usbdrv::DevBroadcastHeader* header);

} // namespace QMX::USB

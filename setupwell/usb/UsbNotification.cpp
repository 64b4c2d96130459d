// Enumeration, device-change registration, filtering and arrival and removal
// reports.
#include "usb/UsbNotification.h"

#include <cstdio>
#include <mutex>

namespace QMX::USB {
namespace {

// Folds only A to Z, so u'U' becomes u'u'; other characters, accented letters included, pass
// unchanged and compare by exact value.
char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// Registration of a recipient for the driver's interface class, shared by
// every notification with that recipient.
struct RecipientRegistration {
    // Number of live notifications for the recipient. Two on one window register once and count 1,
    // 2; destroying them counts 1, 0, and at 0 the registration ends.
    int useCount = 0;
    HDEVNOTIFY registration = 0;
};

std::mutex g_registrationMutex;
// The map is built on first use. Hold g_registrationMutex for as long as the returned reference or
// an iterator into the map is in use.
std::map<HWND, RecipientRegistration>& registrations()
{
    static std::map<HWND, RecipientRegistration> m;
    return m;
}

// Takes over the caller's device reference. An entry already under the same handle is released
// first, so a handle keeps one reference. Neither map is locked, so calls on one notification have
// to be serialised by its user.
void insertDevice(QMXUsbNotification* n, CUSBDevice* device, const std::u16string& path)
{
    const HANDLE h = device->fileHandle();
    auto old = n->devices.find(h);
    if (old != n->devices.end())
        old->second->Release();
    n->devices[h] = device;
    n->paths[path] = h;
}

} // namespace

// Compares the folded common prefix and lets length decide only on a tie: AB against ab1 ties for
// two characters, then 2 < 3 puts AB first. AB and ab are equivalent, so a removal message finds
// its path however the letters are cased.
bool PathLess::operator()(const std::u16string& a, const std::u16string& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = lower(a[i]), y = lower(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

QMXUsbDeviceList* QMXUsb_OpenDeviceList(const DeviceFilter* filter)
{
    auto* list = new QMXUsbDeviceList;
    list->paths = usbdrv::presentInterfaces(usbdrv::kInterfaceClass);
    if (filter)
        list->filter = *filter;
    return list;
}

void QMXUsb_CloseDeviceList(QMXUsbDeviceList* list) { delete list; }

// Without a list it opens a private one per call, so repeated calls start again from the first
// path. Paths that cannot be opened are skipped. True leaves the caller with a connection
// reference in *out.
bool QMXUsb_NextDevice(DriverConnection** out, QMXUsbDeviceList* list, HWND recipient, std::uint32_t flags,
                       std::u16string* path)
{
    if (!out)
        return false;
    *out = nullptr;
    QMXUsbDeviceList* own = nullptr;
    if (!list)
        list = own = QMXUsb_OpenDeviceList(nullptr);
    bool found = false;
    while (!found && list->index < list->paths.size()) {
        const std::u16string candidate = list->paths[list->index++];
        DriverConnection* c = nullptr;
        if (!ConnectToDriverWithPath(&c, candidate, recipient, flags))
            continue;
        // Written before the filter decides, so path is meaningful only when the function returns
        // true.
        if (path)
            *path = candidate;
        if (!MatchesFilter(list->filter, c)) {
            ReleaseDriverConnection(c);
            continue;
        }
        *out = c;
        found = true;
    }
    if (own)
        QMXUsb_CloseDeviceList(own);
    return found;
}

// Devices already present are reported through arrival before this returns, so the callback cannot
// rely on the pointer the caller is about to receive. The device passed is borrowed from the map;
// a callback that keeps it needs AddRef.
QMXUsbNotification* QMXUsb_CreateNotification(QMXUsbArrivalCallback arrival, void* arrivalContext,
                                               QMXUsbRemovalCallback removal, void* removalContext,
                                               const DeviceFilter* filter, HWND recipient, std::uint32_t flags)
{
    if (flags > usbdrv::kDeviceNotifyServiceHandle)
        return nullptr;
    auto* n = new QMXUsbNotification;
    n->arrival = arrival;
    n->arrivalContext = arrivalContext;
    n->removal = removal;
    n->removalContext = removalContext;
    if (filter)
        n->filter = *filter;
    n->recipient = recipient;
    n->flags = flags;

    // Registering before enumerating leaves no gap: a device plugged in between is either in the
    // list or announced by a message.
    if (recipient) {
        std::lock_guard<std::mutex> lock(g_registrationMutex);
        auto& reg = registrations()[recipient];
        if (reg.useCount == 0) {
            usbdrv::DevBroadcastDeviceInterface f;
            f.header.size = 32;
            f.header.deviceType = usbdrv::kDbtDevtypDeviceInterface;
            f.classGuid = usbdrv::kInterfaceClass;
            // Only the first notification of a recipient gets here, so its flags apply to the
            // shared registration.
            reg.registration = usbdrv::registerDeviceNotification(recipient, &f.header, flags);
            if (!reg.registration) {
                // The lookup above already inserted an empty entry; it goes again so that a failed
                // registration leaves no trace.
                registrations().erase(recipient);
                delete n;
                return nullptr;
            }
        }
        ++reg.useCount;
    }

    QMXUsbDeviceList* list = QMXUsb_OpenDeviceList(&n->filter);
    if (list) {
        DriverConnection* c = nullptr;
        std::u16string path;
        while (QMXUsb_NextDevice(&c, list, recipient, flags, &path)) {
            CUSBDevice* device = nullptr;
            if (DeviceInterfaceForInstance(c, &device)) {
                insertDevice(n, device, path);
                if (n->arrival)
                    n->arrival(device, n->arrivalContext);
            }
            // The device holds its own connection reference, so this one is dropped whether or not
            // a device was made.
            ReleaseDriverConnection(c);
        }
        QMXUsb_CloseDeviceList(list);
    }
    return n;
}

// Accepts null. The remaining devices are released without a call to removal.
void QMXUsb_DestroyNotification(QMXUsbNotification* n)
{
    if (!n)
        return;
    if (n->recipient) {
        std::lock_guard<std::mutex> lock(g_registrationMutex);
        auto it = registrations().find(n->recipient);
        if (it != registrations().end()) {
            if (--it->second.useCount == 0 && it->second.registration) {
                usbdrv::unregisterDeviceNotification(it->second.registration);
                it->second.registration = 0;
            }
            if (it->second.useCount <= 0)
                registrations().erase(it);
        }
    }
    for (auto& [h, device] : n->devices)
        device->Release();
    delete n;
}

bool QMXUsb_HandleDeviceChange(QMXUsbNotification* n, std::uintptr_t wParam, std::intptr_t lParam)
{
    const auto* header = reinterpret_cast<const usbdrv::DevBroadcastHeader*>(lParam);
    if (wParam == usbdrv::kDbtDeviceArrival)
        return QMXUsb_HandleDeviceArrivalMessage(n, header);
    // The whole range goes to one handler, so a removal query already drops the device and its
    // reference; a later completion for the same handle then finds no entry and returns false.
    if (wParam >= usbdrv::kDbtDeviceQueryRemove && wParam <= usbdrv::kDbtDeviceRemoveComplete)
        return QMXUsb_HandleDeviceRemovalMessage(n, header);
    return false;
}

bool QMXUsb_HandleDeviceArrivalMessage(QMXUsbNotification* n, const usbdrv::DevBroadcastHeader* header)
{
    if (!n || !header || header->deviceType != usbdrv::kDbtDevtypDeviceInterface)
        return false;
    const auto* di = reinterpret_cast<const usbdrv::DevBroadcastDeviceInterface*>(header);
    if (di->classGuid != usbdrv::kInterfaceClass || !di->name)
        return false;
    const std::u16string path(di->name);
    DriverConnection* c = nullptr;
    if (!ConnectToDriverWithPath(&c, path, n->recipient, n->flags)) {
        std::fprintf(stderr, "*** %s[%d]: ConnectToDriverWithPath failed\n",
                     "QMX::USB::QMXUsb_HandleDeviceArrivalMessage", 614);
        return false;
    }
    if (!MatchesFilter(n->filter, c)) {
        ReleaseDriverConnection(c);
        return false;
    }
    CUSBDevice* device = nullptr;
    bool created = false;
    if (!DeviceInterfaceForInstance(c, &device)) {
        std::fprintf(stderr, "*** %s[%d]: DeviceInterfaceForInstance failed\n",
                     "QMX::USB::QMXUsb_HandleDeviceArrivalMessage", 622);
    } else {
        insertDevice(n, device, path);
        if (n->arrival)
            n->arrival(device, n->arrivalContext);
        created = true;
    }
    ReleaseDriverConnection(c);
    return created;
}

bool QMXUsb_HandleDeviceRemovalMessage(QMXUsbNotification* n, const usbdrv::DevBroadcastHeader* header)
{
    if (!n || !header)
        return false;
    HANDLE h = usbdrv::kInvalidHandle;
    if (header->deviceType == usbdrv::kDbtDevtypHandle) {
        h = reinterpret_cast<const usbdrv::DevBroadcastHandle*>(header)->handle;
    } else if (header->deviceType == usbdrv::kDbtDevtypDeviceInterface) {
        const auto* di = reinterpret_cast<const usbdrv::DevBroadcastDeviceInterface*>(header);
        if (!di->name)
            return false;
        auto it = n->paths.find(std::u16string(di->name));
        if (it == n->paths.end())
            return false;
        h = it->second;
        // The path entry goes even if the device lookup below fails, as it does when a handle
        // message removed the device first.
        n->paths.erase(it);
    } else {
        return false;
    }
    auto it = n->devices.find(h);
    if (it == n->devices.end())
        return false;
    CUSBDevice* device = it->second;
    // Erased before the callback, so a callback that changes the map cannot invalidate the
    // iterator. The map's reference is released only afterwards, which keeps device valid during
    // the call.
    n->devices.erase(it);
    if (n->removal)
        n->removal(device, n->removalContext);
    device->Release();
    return true;
}

} // namespace QMX::USB

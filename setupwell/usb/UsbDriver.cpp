// The driver binding: connections, device and interface objects, the
// iterator and the pipe listener.
#include "usb/UsbDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace QMX::USB {
namespace {

// Driver buffers hold numbers low byte first, whatever the host's order: 0xE600 is stored as 00
// E6.
void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Inverse of put32. The top byte is widened to unsigned before its shift, because a value of 0x80
// or more moved up by 24 would run into the sign bit of a plain int.
std::uint32_t get32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// Result of a failed synchronous driver call.
int failureResult() { return usbdrv::lastError() == usbdrv::kErrorSemTimeout ? kResultTimeout : kResultFailure; }

} // namespace

void InitVendorRequest(ControlRequest* request, std::uint8_t direction, std::uint8_t code)
{
    // Bit 7 carries the direction and 0x40 marks a vendor request addressed to the device itself.
    // Direction 1 gives 0xC0 (device to host), direction 0 gives 0x40 (host to device).
    request->requestType = std::uint8_t((direction << 7) | 0x40);
    request->request = code;
    request->value = 0;
    request->index = 0;
    request->length = 0;
    request->data = nullptr;
    // Both timeouts start at 1000, so a caller that needs longer must change them after this call,
    // not before it.
    request->timeout1 = 1000;
    request->timeout2 = 1000;
}

void EncodeControlHeader(const ControlRequest& r, std::uint8_t header[20])
{
    std::memset(header, 0, 20);
    // The driver wants the request type split into its three fields. For 0xC0 this yields
    // direction 1, type 2 (vendor) and recipient 0 (device). ControlTransfer later looks at byte 0
    // again to decide whether data has to be copied back.
    header[0] = (r.requestType >> 7) & 1;
    header[1] = (r.requestType >> 5) & 3;
    header[2] = r.requestType & 0x1F;
    header[3] = r.request;
    put16(header + 4, r.value);
    put16(header + 6, r.index);
    put32(header + 8, r.length);
    put32(header + 12, r.timeout1);
    put32(header + 16, r.timeout2);
}

// The header is 16 bytes and states the payload length separately, so the same layout serves
// reads, where the payload comes back in another buffer, and writes, where it follows the header
// directly. All 16 bytes are set here, so the caller need not clear the buffer.
void EncodePipeHeader(std::uint8_t interfaceNumber, std::uint8_t pipe, std::uint32_t length, std::uint32_t timeout1,
                      std::uint32_t timeout2, std::uint8_t header[16])
{
    header[0] = interfaceNumber;
    header[1] = pipe;
    header[2] = header[3] = 0;
    put32(header + 4, length);
    put32(header + 8, timeout1);
    put32(header + 12, timeout2);
}

// ---------------------------------------------------------------- connections

bool ConnectToDriverWithPath(DriverConnection** out, const std::u16string& devicePath, HWND recipient,
                             std::uint32_t flags)
{
    if (!out)
        return false;
    *out = nullptr;
    // From here on each failing exit has to close what was opened and delete the connection; *out
    // stays null until everything has succeeded.
    auto* c = new DriverConnection;
    c->file = usbdrv::openDevice(devicePath);
    if (c->file == usbdrv::kInvalidHandle) {
        delete c;
        return false;
    }
    // The open test answers two 32-bit values; a compatible driver gives at
    // least 4 and at most 4.
    std::uint8_t answer[8] = {};
    std::uint32_t returned = 0;
    const bool ok = usbdrv::deviceIoControl(c->file, usbdrv::ioctl::OpenTest, nullptr, 0, answer, sizeof answer,
                                            &returned, nullptr);
    // The two values act as a range that must include 4: an answer of (6, 2) is accepted, (3, 2)
    // fails the first bound and (6, 5) the second. A short answer is refused before its values are
    // looked at.
    if (!ok || returned != 8 || get32(answer) < 4 || get32(answer + 4) > 4) {
        usbdrv::closeHandle(c->file);
        delete c;
        return false;
    }
    // Without a recipient window the connection is simply left without a notification. With one, a
    // failed registration fails the whole connect, so a caller that asked for device messages is
    // not handed a connection that cannot deliver them.
    if (recipient) {
        usbdrv::DevBroadcastHandle filter;
        filter.header.size = 44;
        // The notification is bound to this open handle rather than to a class of devices, so the
        // file has to be open before it can be registered.
        filter.header.deviceType = usbdrv::kDbtDevtypHandle;
        filter.handle = c->file;
        c->notification = usbdrv::registerDeviceNotification(recipient, &filter.header, flags);
        if (!c->notification) {
            usbdrv::closeHandle(c->file);
            delete c;
            return false;
        }
    }
    *out = c;
    return true;
}

void AddRefDriverConnection(DriverConnection* connection)
{
    if (connection)
        ++connection->refCount;
}

// Null is accepted and does nothing. Only the call that takes the count to zero closes the file,
// drops the notification and frees the object, so a holder must not touch the connection after its
// own release.
void ReleaseDriverConnection(DriverConnection* connection)
{
    if (!connection || --connection->refCount > 0)
        return;
    if (connection->file != usbdrv::kInvalidHandle)
        usbdrv::closeHandle(connection->file);
    if (connection->notification)
        usbdrv::unregisterDeviceNotification(connection->notification);
    delete connection;
}

// Works on the bare connection, so a device can be checked against a filter before a CUSBDevice
// exists for it.
static bool readId(DriverConnection* c, std::uint32_t code, std::uint32_t* value)
{
    std::uint8_t out[4] = {};
    std::uint32_t returned = 0;
    if (!usbdrv::deviceIoControl(c->file, code, nullptr, 0, out, 4, &returned, nullptr) || returned < 4)
        return false;
    *value = get32(out);
    return true;
}

bool MatchesFilter(const DeviceFilter& filter, DriverConnection* connection)
{
    // An empty list places no condition. With both lists empty everything matches, even a null
    // connection, and the driver is not asked at all.
    if (filter.vendorIds.empty() && filter.productIds.empty())
        return true;
    if (!connection)
        return false;
    // Only the low 16 bits count on either side, so a list entry of 0x00011234 matches a device ID
    // of 0x1234.
    auto matches = [](const std::vector<std::uint32_t>& list, std::uint32_t value) {
        return std::any_of(list.begin(), list.end(),
                           [&](std::uint32_t e) { return (e & 0xFFFF) == (value & 0xFFFF); });
    };
    std::uint32_t id = 0;
    // The lists are combined with "and": when both are filled, the vendor must be in one and the
    // product in the other. An ID that cannot be read counts as no match.
    if (!filter.vendorIds.empty()) {
        if (!readId(connection, usbdrv::ioctl::VendorId, &id) || !matches(filter.vendorIds, id))
            return false;
    }
    if (!filter.productIds.empty()) {
        if (!readId(connection, usbdrv::ioctl::ProductId, &id) || !matches(filter.productIds, id))
            return false;
    }
    return true;
}

bool DeviceInterfaceForInstance(DriverConnection* connection, CUSBDevice** out)
{
    // The new device takes a connection reference of its own, so the caller still has to release
    // the one it holds.
    if (!connection || !out)
        return false;
    *out = new CUSBDevice(connection);
    return true;
}

// ---------------------------------------------------------------- CUSBDevice

CUSBDevice::CUSBDevice(DriverConnection* connection) : m_connection(connection)
{
    // This reference keeps the file handle open for as long as the device object lives; the
    // destructor gives it back.
    AddRefDriverConnection(connection);
}

CUSBDevice::~CUSBDevice() { ReleaseDriverConnection(m_connection); }

std::uint32_t CUSBDevice::AddRef() { return m_refCount.fetch_add(1) + 1; }

std::uint32_t CUSBDevice::Release()
{
    // The new count is kept in a local because the member is gone once the object has deleted
    // itself. The return value must come from here, not from a second read of m_refCount.
    const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

int CUSBDevice::ControlTransfer(ControlRequest* request)
{
    if (!request)
        return kResultInvalidArgument;
    // Header and data travel in one buffer that is both input and output of the call. A 64-byte
    // transfer therefore uses 84 bytes, with the data starting at offset 20.
    const std::uint32_t total = std::uint32_t(request->length) + 20;
    std::vector<std::uint8_t> buffer(total, 0);
    EncodeControlHeader(*request, buffer.data());
    // A length without a data pointer is allowed: the data area then goes out as zeros, and
    // whatever a read brings back is dropped.
    if (request->length && request->data)
        std::memcpy(buffer.data() + 20, request->data, request->length);
    std::uint32_t returned = 0;
    const bool ok = usbdrv::deviceIoControl(fileHandle(), usbdrv::ioctl::ControlTransfer, buffer.data(), total,
                                            buffer.data(), total, &returned, nullptr);
    // The driver must report header plus data in full, so a transfer shorter than requested counts
    // as a failure and the caller's buffer stays untouched.
    if (!ok || returned != total)
        return kResultFailure;
    // Byte 0 is the direction from the encoded header. Only a device-to-host request copies data
    // back; for a write the caller's bytes are left alone.
    if (buffer[0] && request->length && request->data)
        std::memcpy(request->data, buffer.data() + 20, request->length);
    return kResultOk;
}

int CUSBDevice::readProperty(std::uint32_t code, std::uint32_t* value)
{
    std::uint8_t out[4] = {};
    std::uint32_t returned = 0;
    if (!usbdrv::deviceIoControl(fileHandle(), code, nullptr, 0, out, 4, &returned, nullptr) || returned != 4)
        return kResultFailure;
    *value = get32(out);
    return kResultOk;
}

// Each generated getter reads a 32-bit property and narrows it to the type given. A null out is
// allowed and turns the call into a check that the property can be read; on failure *out is not
// written.
#define USB_PROPERTY(name, code, type)                                                                            \
    int CUSBDevice::name(type* out)                                                                                \
    {                                                                                                              \
        std::uint32_t v = 0;                                                                                       \
        if (readProperty(code, &v) != kResultOk)                                                                   \
            return kResultFailure;                                                                                 \
        if (out)                                                                                                   \
            *out = type(v);                                                                                        \
        return kResultOk;                                                                                          \
    }
USB_PROPERTY(GetDeviceProperty823, usbdrv::ioctl::Property823, std::uint8_t)
USB_PROPERTY(GetDeviceProperty825, usbdrv::ioctl::Property825, std::uint8_t)
USB_PROPERTY(GetProductID, usbdrv::ioctl::ProductId, std::uint16_t)
USB_PROPERTY(GetDeviceProperty827, usbdrv::ioctl::Property827, std::uint8_t)
USB_PROPERTY(GetDeviceProperty828, usbdrv::ioctl::Property828, std::uint16_t)
USB_PROPERTY(GetDeviceProperty82A, usbdrv::ioctl::Property82A, std::uint8_t)
USB_PROPERTY(GetVendorID, usbdrv::ioctl::VendorId, std::uint16_t)
USB_PROPERTY(GetDeviceProperty82D, usbdrv::ioctl::Property82D, std::uint8_t)
#undef USB_PROPERTY

int CUSBDevice::SetDeviceProperty82E(std::uint8_t value)
{
    // The driver takes a 32-bit little-endian number, so the value sits in the first byte and the
    // other three are zero.
    std::uint8_t in[4] = {value, 0, 0, 0};
    std::uint32_t returned = 0;
    return usbdrv::deviceIoControl(fileHandle(), usbdrv::ioctl::SetProperty82E, in, 4, nullptr, 0, &returned,
                                   nullptr)
               ? kResultOk
               : kResultFailure;
}

int CUSBDevice::SendDeviceCommand()
{
    std::uint32_t returned = 0;
    return usbdrv::deviceIoControl(fileHandle(), usbdrv::ioctl::DeviceCommand, nullptr, 0, nullptr, 0, &returned,
                                   nullptr)
               ? kResultOk
               : kResultFailure;
}

int CUSBDevice::CreateInterfaceIterator(const std::uint32_t filter[2], IUSBInterfaceIterator** out)
{
    if (!out || !filter)
        return kResultFailure;
    *out = nullptr;
    std::uint8_t in[8];
    put32(in, filter[0]);
    put32(in + 4, filter[1]);
    std::uint8_t countOut[4] = {};
    std::uint32_t returned = 0;
    // The list is fetched in two calls with the same code. This one offers room for 4 bytes only
    // and so obtains just the count, which sizes the buffer for the second.
    if (!usbdrv::deviceIoControl(fileHandle(), usbdrv::ioctl::Interfaces, in, 8, countOut, 4, &returned, nullptr) ||
        returned != 4)
        return kResultFailure;
    const std::uint32_t n = get32(countOut);
    // Bounds the allocation that follows: at most 4 + 4 * 65535 = 262144 bytes, whatever count the
    // driver reports.
    if (n > 0xFFFF)
        return kResultFailure;
    // The full answer is the count followed by one 32-bit number per interface, so two interfaces
    // take 12 bytes. The count is compared again, so a set of interfaces that changed between the
    // two calls gives a failure instead of a partial list.
    std::vector<std::uint8_t> list(4 + 4 * std::size_t(n), 0);
    if (!usbdrv::deviceIoControl(fileHandle(), usbdrv::ioctl::Interfaces, in, 8, list.data(),
                                 std::uint32_t(list.size()), &returned, nullptr) ||
        returned != list.size() || get32(list.data()) != n)
        return kResultFailure;
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < n; ++i)
        numbers.push_back(get32(list.data() + 4 + 4 * i));
    *out = new CUSBInterfaceIterator(this, std::move(numbers));
    return kResultOk;
}

// The list holds plain pointers and takes no reference. An interface therefore has to take itself
// out before it is destroyed, which its destructor does through DisableAsyncEvents. Registering
// the same interface twice is refused.
int CUSBDevice::registerInterface(CUSBInterface* iface)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (std::find(m_interfaces.begin(), m_interfaces.end(), iface) != m_interfaces.end())
        return kResultFailure;
    m_interfaces.push_back(iface);
    return kResultOk;
}

void CUSBDevice::unregisterInterface(CUSBInterface* iface)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_interfaces.erase(std::remove(m_interfaces.begin(), m_interfaces.end(), iface), m_interfaces.end());
}

// Takes the two values a listener posted with its window message, the event handle and the
// interface pointer, and offers them to the registered interfaces until one accepts. An interface
// that is gone or an event already completed ends in kResultNotHandled.
int CUSBDevice::DispatchAsyncEvent(HANDLE event, IUSBInterface* target)
{
    std::vector<CUSBInterface*> list;
    {
        // The handlers run on a copy, outside the lock: completing a request calls user code, and
        // that code may register or unregister interfaces, which takes the same mutex.
        std::lock_guard<std::mutex> lock(m_listMutex);
        list = m_interfaces;
    }
    for (CUSBInterface* iface : list)
        if (iface->HandleAsyncEvent(event, target) == kResultOk)
            return kResultOk;
    return kResultNotHandled;
}

void CUSBDevice::asyncTarget(HWND* window, UINT* message)
{
    // Window and message are read under one lock so that they belong to the same
    // SetAsyncEventTarget call.
    std::lock_guard<std::mutex> lock(m_listMutex);
    *window = m_window;
    *message = m_message;
}

void CUSBDevice::SetAsyncEventTarget(HWND window, UINT message)
{
    // The target is stored for interfaces enabled later and passed to those registered now. The
    // calls are made after unlocking because removing a target joins a listener thread and can
    // take a while.
    std::vector<CUSBInterface*> list;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_window = window;
        m_message = message;
        list = m_interfaces;
    }
    for (CUSBInterface* iface : list)
        iface->SetAsyncEventTarget(window, message);
}

// ---------------------------------------------------------------- iterator

CUSBInterfaceIterator::CUSBInterfaceIterator(CUSBDevice* device, std::vector<std::uint32_t> numbers)
    : m_device(device), m_numbers(std::move(numbers))
{
    // Keeps the device alive while the iterator is in use, even if its creator releases the device
    // first.
    m_device->AddRef();
}

CUSBInterfaceIterator::~CUSBInterfaceIterator() { m_device->Release(); }

std::uint32_t CUSBInterfaceIterator::AddRef() { return m_refCount.fetch_add(1) + 1; }

std::uint32_t CUSBInterfaceIterator::Release()
{
    const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

bool CUSBInterfaceIterator::Next(IUSBInterface** out)
{
    // At the end of the list the result is false and *out keeps its old value, so callers must go
    // by the result and not by the pointer.
    if (!out || m_next >= m_numbers.size())
        return false;
    *out = new CUSBInterface(m_device, m_numbers[m_next++]);
    return true;
}

// ---------------------------------------------------------------- listener

AsyncEventListener::AsyncEventListener(CUSBInterface* iface, HWND window, UINT message)
    : m_interface(iface), m_window(window), m_message(message)
{
    std::fill(std::begin(m_events), std::end(m_events), usbdrv::kInvalidHandle);
    // Slot 0 belongs to the listener itself and is used to wake the thread; the events of pending
    // requests are filled in from slot 1 on.
    m_events[0] = usbdrv::createEvent(true, false);
}

AsyncEventListener::~AsyncEventListener()
{
    // The flag is set before the event so that the woken thread finds it at the loop test. The
    // event may be closed only after the join, since the thread waits on it until then.
    m_stop = true;
    if (m_events[0] != usbdrv::kInvalidHandle)
        usbdrv::setEvent(m_events[0]);
    if (m_thread.joinable())
        m_thread.join();
    if (m_events[0] != usbdrv::kInvalidHandle)
        usbdrv::closeHandle(m_events[0]);
}

bool AsyncEventListener::start()
{
    if (m_events[0] == usbdrv::kInvalidHandle)
        return false;
    // std::thread reports a failure to start by throwing; here it becomes a false result, which
    // the interface answers by deleting the listener.
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    return true;
}

int AsyncEventListener::run()
{
    if (!m_interface || !m_window)
        return 1;
    while (!m_stop) {
        // The wait set is rebuilt on every pass, because requests are added and completed while
        // the thread sleeps. The capacity of 63 plus the wake event makes 64, the most handles a
        // single Windows wait accepts.
        int count = 0;
        if (m_interface->GetPendingEvents(&m_events[1], 63, &count) != kResultOk)
            break;
        const std::uint32_t total = std::uint32_t(count) + 1;
        std::uint32_t r = usbdrv::waitForMultipleObjects(total, m_events, usbdrv::kInfinite);
        if (r == usbdrv::kWaitFailed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // An abandoned wait is reported as a base value plus the index; taking off the base lets
        // it be handled like an ordinary signal. Anything still outside the set ends the thread.
        if (r >= usbdrv::kWaitAbandoned0 && r < usbdrv::kWaitAbandoned0 + total)
            r -= usbdrv::kWaitAbandoned0;
        if (r >= total)
            break;
        // The wake event means either that a request was added or that the listener is stopping.
        // Both are settled by going back to the loop test and collecting the events anew.
        if (r == 0) {
            if (!usbdrv::resetEvent(m_events[0]))
                break;
            continue;
        }
        // The index leads straight to the event: with two requests pending, total is 3 and r = 2
        // is the second request. The reset has to come before the post, since the request stays
        // listed until the window's thread completes it; left signalled, it would wake the next
        // pass and be posted again.
        if (!usbdrv::resetEvent(m_events[r]) ||
            !usbdrv::postMessage(m_window, m_message, m_events[r], reinterpret_cast<std::intptr_t>(m_interface)))
            break;
    }
    return 0;
}

// ---------------------------------------------------------------- CUSBInterface

struct CUSBInterface::Pending {
    AsyncCallback callback = nullptr;
    void* context = nullptr;
    // Also serves as the key of the request: the listener waits on it and posts it, and
    // CompleteAsyncRequest finds the record by it.
    HANDLE event = usbdrv::kInvalidHandle;
    // The system uses this structure, and the header buffer below, until the request has finished.
    // Both must keep their address, which is why the records are allocated one by one and the list
    // holds pointers.
    usbdrv::Overlapped overlapped;
    std::vector<std::uint8_t> header; // header, plus the data of a write
};

CUSBInterface::CUSBInterface(CUSBDevice* device, std::uint32_t interfaceNumber)
    : m_device(device), m_number(interfaceNumber)
{
    m_device->AddRef();
}

CUSBInterface::~CUSBInterface()
{
    // The listener goes first, since its thread reads the pending list that is taken apart below.
    // The device is released last because its file handle is needed up to then.
    if (m_registered)
        DisableAsyncEvents();
    delete m_listener;
    m_listener = nullptr;
    usbdrv::cancelIo(m_device->fileHandle());
    for (Pending* p : m_pending) {
        std::uint32_t ignored = 0;
        usbdrv::getOverlappedResult(m_device->fileHandle(), &p->overlapped, &ignored, false);
        usbdrv::closeHandle(p->event);
        delete p;
    }
    m_pending.clear();
    m_device->Release();
}

std::uint32_t CUSBInterface::AddRef() { return m_refCount.fetch_add(1) + 1; }

std::uint32_t CUSBInterface::Release()
{
    const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

// Asks about this interface by sending its number. The answer must be exactly 4 bytes, of which
// only the first is used; a null out merely tests whether the query works.
int CUSBInterface::readProperty(std::uint32_t code, std::uint8_t* out)
{
    std::uint8_t in[4];
    put32(in, m_number);
    std::uint8_t answer[4] = {};
    std::uint32_t returned = 0;
    if (!usbdrv::deviceIoControl(m_device->fileHandle(), code, in, 4, answer, 4, &returned, nullptr) ||
        returned != 4)
        return kResultFailure;
    if (out)
        *out = answer[0];
    return kResultOk;
}

int CUSBInterface::GetInterfaceProperty830(std::uint8_t* out)
{
    return readProperty(usbdrv::ioctl::InterfaceProperty830, out);
}
int CUSBInterface::GetInterfaceProperty831(std::uint8_t* out)
{
    return readProperty(usbdrv::ioctl::InterfaceProperty831, out);
}
int CUSBInterface::GetInterfaceProperty832(std::uint8_t* out)
{
    return readProperty(usbdrv::ioctl::InterfaceProperty832, out);
}
int CUSBInterface::GetInterfaceProperty833(std::uint8_t* out)
{
    return readProperty(usbdrv::ioctl::InterfaceProperty833, out);
}
int CUSBInterface::GetPipeCount(std::uint8_t* out) { return readProperty(usbdrv::ioctl::PipeCount, out); }

int CUSBInterface::GetPipeInfo(std::uint32_t pipe, std::uint8_t* direction, std::uint8_t* type, std::uint16_t* a,
                               std::uint16_t* b)
{
    std::uint8_t in[8];
    put32(in, m_number);
    put32(in + 4, pipe);
    std::uint8_t out[6] = {};
    std::uint32_t returned = 0;
    if (!usbdrv::deviceIoControl(m_device->fileHandle(), usbdrv::ioctl::PipeInfo, in, 8, out, 6, &returned,
                                 nullptr) ||
        returned != 6)
        return kResultFailure;
    // The 6-byte answer holds two single bytes and then two little-endian 16-bit numbers; bytes 00
    // 02, for example, become 0x0200 = 512. Each output may be null if the caller does not need
    // it.
    if (direction)
        *direction = out[0];
    if (type)
        *type = out[1];
    if (a)
        *a = std::uint16_t(out[2] | (out[3] << 8));
    if (b)
        *b = std::uint16_t(out[4] | (out[5] << 8));
    return kResultOk;
}

int CUSBInterface::PipeCommand(std::uint32_t pipe)
{
    std::uint8_t in[8];
    put32(in, m_number);
    put32(in + 4, pipe);
    std::uint32_t returned = 0;
    return usbdrv::deviceIoControl(m_device->fileHandle(), usbdrv::ioctl::PipeCommand, in, 8, nullptr, 0, &returned,
                                   nullptr)
               ? kResultOk
               : kResultFailure;
}

// *size is the room in the buffer on entry and the number of bytes received on success; on failure
// it is unchanged. A short read is a success, so callers have to look at the size.
int CUSBInterface::ReadPipe(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t* size, std::uint32_t timeout1,
                            std::uint32_t timeout2)
{
    if (!size)
        return kResultInvalidArgument;
    std::uint8_t header[16];
    EncodePipeHeader(std::uint8_t(m_number), std::uint8_t(pipe), *size, timeout1, timeout2, header);
    std::uint32_t returned = 0;
    // Only the header goes in; the data arrives directly in the caller's buffer. On failure the
    // last error must be read before any other system call, as it tells a timeout from other
    // failures.
    if (!usbdrv::deviceIoControl(m_device->fileHandle(), usbdrv::ioctl::ReadPipe, header, 16, buffer, *size,
                                 &returned, nullptr))
        return failureResult();
    *size = returned;
    return kResultOk;
}

int CUSBInterface::WritePipe(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length,
                             std::uint32_t timeout1, std::uint32_t timeout2)
{
    if (length && !data)
        return kResultInvalidArgument;
    // The driver expects the data right behind the header, so a 512-byte write sends 528 bytes.
    std::vector<std::uint8_t> buffer(16 + std::size_t(length));
    EncodePipeHeader(std::uint8_t(m_number), std::uint8_t(pipe), length, timeout1, timeout2, buffer.data());
    if (length)
        std::memcpy(buffer.data() + 16, data, length);
    std::uint32_t returned = 0;
    if (!usbdrv::deviceIoControl(m_device->fileHandle(), usbdrv::ioctl::WritePipe, buffer.data(),
                                 std::uint32_t(buffer.size()), nullptr, 0, &returned, nullptr))
        return failureResult();
    // The returned count covers the payload without the header. A write that was only partly
    // accepted is a failure, and the number of bytes that did go out is not passed on.
    return returned == length ? kResultOk : kResultFailure;
}

// Starts one overlapped request and records it in m_pending, from where the listener picks up its
// event. On a failure result nothing is recorded and the callback will not be called.
int CUSBInterface::issueAsync(std::uint32_t code, std::uint32_t pipe, const std::uint8_t* data,
                              std::uint8_t* buffer, std::uint32_t length, AsyncCallback callback, void* context)
{
    auto* p = new Pending;
    p->callback = callback;
    p->context = context;
    p->event = usbdrv::createEvent(true, false);
    if (p->event == usbdrv::kInvalidHandle) {
        delete p;
        return kResultFailure;
    }
    p->overlapped.event = p->event;
    const bool write = code == usbdrv::ioctl::WritePipeAsync;
    // Data to be written is copied behind the header, so the caller may reuse its own buffer at
    // once. A read goes directly into the caller's buffer, which must stay valid until the request
    // completes.
    p->header.resize(16 + (write ? length : 0));
    EncodePipeHeader(std::uint8_t(m_number), std::uint8_t(pipe), length, 0, 0, p->header.data());
    if (write && length)
        std::memcpy(p->header.data() + 16, data, length);

    // Held across both the driver call and the insertion, so that no other thread sees the list
    // without a request that is already running.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t returned = 0;
    const bool ok = usbdrv::deviceIoControl(m_device->fileHandle(), code, p->header.data(),
                                            std::uint32_t(p->header.size()), write ? nullptr : buffer,
                                            write ? 0 : length, &returned, &p->overlapped);
    // "I/O pending" is the normal answer to an overlapped call. A request that finishes at once is
    // recorded too, so its callback also comes through CompleteAsyncRequest and not from inside
    // this call.
    if (ok || usbdrv::lastError() == usbdrv::kErrorIoPending) {
        m_pending.push_back(p);
        // The listener may be asleep on a set that lacks the new event; waking it makes it collect
        // the events again.
        if (m_listener)
            usbdrv::setEvent(m_listener->wakeEvent());
        return kResultOk;
    }
    usbdrv::closeHandle(p->event);
    delete p;
    return kResultFailure;
}

int CUSBInterface::ReadPipeAsync(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t size,
                                 AsyncCallback callback, void* context)
{
    if (size && !buffer)
        return kResultInvalidArgument;
    return issueAsync(usbdrv::ioctl::ReadPipeAsync, pipe, nullptr, buffer, size, callback, context);
}

int CUSBInterface::WritePipeAsync(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length,
                                  AsyncCallback callback, void* context)
{
    if (length && !data)
        return kResultInvalidArgument;
    return issueAsync(usbdrv::ioctl::WritePipeAsync, pipe, data, nullptr, length, callback, context);
}

int CUSBInterface::EnableAsyncEvents()
{
    // Fails if the interface is already enabled. Registering before the target is queried means
    // that a target set from now on reaches this interface through the device's list.
    if (m_device->registerInterface(this) != kResultOk)
        return kResultFailure;
    m_registered = true;
    // A device that already has a target hands it on at once.
    HWND window = 0;
    UINT message = 0;
    m_device->asyncTarget(&window, &message);
    if (window)
        SetAsyncEventTarget(window, message);
    return kResultOk;
}

int CUSBInterface::DisableAsyncEvents()
{
    // Deleting the listener waits for its thread to end. Requests already started stay in
    // m_pending and can still be completed by their event.
    delete m_listener;
    m_listener = nullptr;
    m_device->unregisterInterface(this);
    m_registered = false;
    return kResultOk;
}

int CUSBInterface::GetPendingEvents(HANDLE* events, int capacity, int* count)
{
    if (!events || !count)
        return kResultInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Too little room is an error rather than a shortened list, because a listener that waited on
    // only some of the events would miss the others without notice.
    if (capacity < 0 || std::size_t(capacity) < m_pending.size())
        return kResultInvalidArgument;
    for (std::size_t i = 0; i < m_pending.size(); ++i)
        events[i] = m_pending[i]->event;
    *count = int(m_pending.size());
    return kResultOk;
}

// Finishes the request that owns this event and runs its callback on the calling thread. It is
// taken off the list under the lock, so a second call with the same event finds nothing and the
// callback runs once.
int CUSBInterface::CompleteAsyncRequest(HANDLE event)
{
    Pending* p = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](Pending* q) { return q->event == event; });
        if (it == m_pending.end())
            return kResultInvalidArgument;
        p = *it;
        m_pending.erase(it);
    }
    std::uint32_t bytes = 0;
    // The last argument makes the call wait if the operation is still running. A failed request
    // reports 0 bytes to its callback.
    bool failed = !usbdrv::getOverlappedResult(m_device->fileHandle(), &p->overlapped, &bytes, true);
    if (failed)
        bytes = 0;
    // Callback and context are copied out so that the record can be freed first. The callback then
    // runs with no lock held and may start the next request, which takes m_mutex again.
    AsyncCallback callback = p->callback;
    void* context = p->context;
    usbdrv::closeHandle(p->event);
    delete p;
    if (callback)
        callback(failed, bytes, context);
    return kResultOk;
}

int CUSBInterface::SetAsyncEventTarget(HWND window, UINT message)
{
    // A null window switches the notification off by stopping the listener, and succeeds even if
    // there was none.
    if (!window) {
        delete m_listener;
        m_listener = nullptr;
        return kResultOk;
    }
    // A running listener is not redirected. To move to another window, the target must first be
    // cleared with a null window and then set again.
    if (m_listener)
        return kResultFailure;
    m_listener = new AsyncEventListener(this, window, message);
    if (!m_listener->start()) {
        delete m_listener;
        m_listener = nullptr;
        return kResultFailure;
    }
    return kResultOk;
}

int CUSBInterface::HandleAsyncEvent(HANDLE event, IUSBInterface* target)
{
    // The pointer comes out of a window message and is only compared here, not followed, so one
    // that belongs to another interface is turned down without being used.
    if (target != this)
        return kResultFailure;
    return CompleteAsyncRequest(event);
}

} // namespace QMX::USB

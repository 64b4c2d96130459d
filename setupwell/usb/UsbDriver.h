// Binding to the maker's USB driver: connections to device paths, the
// reference-counted device and interface objects, the interface iterator and
// the listener that turns completed overlapped pipe transfers into messages.
#pragma once

#include "usbdrv/driver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QMX::USB {

using HANDLE = usbdrv::Handle;
using HWND = usbdrv::WindowHandle;
using HDEVNOTIFY = usbdrv::NotifyHandle;
using UINT = std::uint32_t;

// Result codes of the USB layer.
enum : int {
    // Here 0 is success, the reverse of the bool functions below such as ConnectToDriverWithPath,
    // so compare with kResultOk instead of testing the value as a truth.
    kResultOk = 0,
    kResultFailure = 1,
    kResultInvalidArgument = 4,
    kResultNotHandled = 10,
    kResultTimeout = 15,
};

struct DriverConnection {
    // Starts at 1 for whoever creates the connection. This is a plain integer, unlike the atomic
    // counts of the classes below, so an increment by itself is not synchronised between threads.
    std::uint32_t refCount = 1;
    HANDLE file = usbdrv::kInvalidHandle;
    HDEVNOTIFY notification = 0;
};

// Accepted vendor and product ids (low 16 bits compared); both empty accepts
// every device.
struct DeviceFilter {
    std::vector<std::uint32_t> vendorIds;
    std::vector<std::uint32_t> productIds;
};

struct ControlRequest {
    std::uint8_t requestType = 0; // bit 7 direction, bits 5-6 type, bits 0-4 recipient
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    // A bare pointer without ownership: the caller provides at least length bytes and keeps them
    // valid for the whole transfer, in either direction.
    std::uint8_t* data = nullptr;
    std::uint32_t timeout1 = 1000;
    std::uint32_t timeout2 = 1000;
};

// Plain 0 and 1, because InitVendorRequest does the shift into bit 7: in gives 1 << 7 | 0x40 =
// 0xC0 and out gives 0x40. An already shifted 0x80 would move out of the byte and lose the
// direction.
constexpr std::uint8_t kDirectionOut = 0;
constexpr std::uint8_t kDirectionIn = 1;

// Vendor request to the device: requestType = direction << 7 | 0x40.
void InitVendorRequest(ControlRequest* request, std::uint8_t direction, std::uint8_t code);

// The 20-byte header of a control transfer and the 16-byte header of a pipe
// transfer, little-endian as the driver reads them.
void EncodeControlHeader(const ControlRequest& request, std::uint8_t header[20]);
void EncodePipeHeader(std::uint8_t interfaceNumber, std::uint8_t pipe, std::uint32_t length, std::uint32_t timeout1,
                      std::uint32_t timeout2, std::uint8_t header[16]);

class CUSBDevice;
class IUSBInterface;
class IUSBInterfaceIterator;

// On success the caller owns one reference to *out and gives it back with ReleaseDriverConnection,
// whether or not a device object was built on it.
bool ConnectToDriverWithPath(DriverConnection** out, const std::u16string& devicePath, HWND recipient,
                             std::uint32_t flags);
void AddRefDriverConnection(DriverConnection* connection);
void ReleaseDriverConnection(DriverConnection* connection);
// Takes an open connection, so a path has to be opened before it can be judged; the caller still
// has to release a rejected connection.
bool MatchesFilter(const DeviceFilter& filter, DriverConnection* connection);
// On success *out carries a device reference for the caller to Release. The caller's own
// connection reference is not consumed: the notification code releases it after this call in both
// outcomes.
bool DeviceInterfaceForInstance(DriverConnection* connection, CUSBDevice** out);

// Completion of an asynchronous pipe transfer (runs on the thread that
// dispatches the posted message).
using AsyncCallback = void (*)(bool failed, std::uint32_t bytes, void* context);

// Counted interface: end a use with Release and not with delete. The destructor is public here, so
// a delete through this type would compile and bypass the count.
class IUSBDevice {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual int ControlTransfer(ControlRequest* request) = 0;
    virtual int GetDeviceProperty823(std::uint8_t* out) = 0;
    virtual int GetDeviceProperty825(std::uint8_t* out) = 0;
    virtual int GetProductID(std::uint16_t* out) = 0;
    virtual int GetDeviceProperty827(std::uint8_t* out) = 0;
    virtual int GetDeviceProperty828(std::uint16_t* out) = 0;
    virtual int GetDeviceProperty829() = 0;
    virtual int GetDeviceProperty82A(std::uint8_t* out) = 0;
    virtual int GetVendorID(std::uint16_t* out) = 0;
    virtual int GetDeviceProperty82C() = 0;
    virtual int GetDeviceProperty82D(std::uint8_t* out) = 0;
    virtual int SetDeviceProperty82E(std::uint8_t value) = 0;
    // CUSBDevice does nothing in these two and returns kResultOk. They still occupy vtable slots,
    // so removing them would shift the methods declared after them for callers built separately.
    virtual int ReservedA() = 0;
    virtual int ReservedB() = 0;
    virtual int SendDeviceCommand() = 0;
    virtual int CreateInterfaceIterator(const std::uint32_t filter[2], IUSBInterfaceIterator** out) = 0;
    virtual int DispatchAsyncEvent(HANDLE event, IUSBInterface* target) = 0;
    virtual void SetAsyncEventTarget(HWND window, UINT message) = 0;
    virtual ~IUSBDevice() = default;
};

// A forward-only walk: there is no rewind, so a second pass needs a new iterator from
// CreateInterfaceIterator.
class IUSBInterfaceIterator {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual bool Next(IUSBInterface** out) = 0;
    virtual ~IUSBInterfaceIterator() = default;
};

// Pipe transfers come in two forms: the plain ones take two timeouts and report through their
// result, the asynchronous ones take no timeout and report the outcome through an AsyncCallback.
class IUSBInterface {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual int GetInterfaceProperty830(std::uint8_t* out) = 0;
    virtual int GetInterfaceProperty831(std::uint8_t* out) = 0;
    virtual int GetInterfaceProperty832(std::uint8_t* out) = 0;
    virtual int GetInterfaceProperty833(std::uint8_t* out) = 0;
    virtual int GetPipeCount(std::uint8_t* out) = 0;
    virtual int GetPipeInfo(std::uint32_t pipe, std::uint8_t* direction, std::uint8_t* type, std::uint16_t* a,
                            std::uint16_t* b) = 0;
    virtual int PipeCommand(std::uint32_t pipe) = 0;
    virtual int ReadPipe(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t* size, std::uint32_t timeout1,
                         std::uint32_t timeout2) = 0;
    virtual int WritePipe(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t timeout1, std::uint32_t timeout2) = 0;
    // The buffer must outlive this call and stay valid until the callback has run, since the
    // transfer completes later. The same goes for whatever context points to.
    virtual int ReadPipeAsync(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t size, AsyncCallback callback,
                              void* context) = 0;
    virtual int WritePipeAsync(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length,
                               AsyncCallback callback, void* context) = 0;
    virtual int EnableAsyncEvents() = 0;
    virtual int DisableAsyncEvents() = 0;
    virtual int GetPendingEvents(HANDLE* events, int capacity, int* count) = 0;
    virtual int CompleteAsyncRequest(HANDLE event) = 0;
    virtual ~IUSBInterface() = default;
    virtual int SetAsyncEventTarget(HWND window, UINT message) = 0;
    virtual int HandleAsyncEvent(HANDLE event, IUSBInterface* target) = 0;
};

class CUSBInterface;

// The private destructor leaves Release as the way to end an object and rules out instances on the
// stack or in a unique_ptr with the default deleter.
class CUSBDevice final : public IUSBDevice {
public:
    explicit CUSBDevice(DriverConnection* connection); // takes a connection reference

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    int ControlTransfer(ControlRequest* request) override;
    int GetDeviceProperty823(std::uint8_t* out) override;
    int GetDeviceProperty825(std::uint8_t* out) override;
    int GetProductID(std::uint16_t* out) override;
    int GetDeviceProperty827(std::uint8_t* out) override;
    int GetDeviceProperty828(std::uint16_t* out) override;
    int GetDeviceProperty829() override { return kResultFailure; }
    int GetDeviceProperty82A(std::uint8_t* out) override;
    int GetVendorID(std::uint16_t* out) override;
    int GetDeviceProperty82C() override { return kResultFailure; }
    int GetDeviceProperty82D(std::uint8_t* out) override;
    int SetDeviceProperty82E(std::uint8_t value) override;
    int ReservedA() override { return kResultOk; }
    int ReservedB() override { return kResultOk; }
    int SendDeviceCommand() override;
    int CreateInterfaceIterator(const std::uint32_t filter[2], IUSBInterfaceIterator** out) override;
    int DispatchAsyncEvent(HANDLE event, IUSBInterface* target) override;
    void SetAsyncEventTarget(HWND window, UINT message) override;

    // Falls back to the invalid handle without a connection. insertDevice uses the result as a map
    // key, so devices lacking a connection would share one key and replace each other.
    HANDLE fileHandle() const { return m_connection ? m_connection->file : usbdrv::kInvalidHandle; }
    DriverConnection* connection() const { return m_connection; }

    // Interfaces that asked for asynchronous events (no references held).
    int registerInterface(CUSBInterface* iface);
    // Must run before the interface is destroyed: the list holds bare pointers, and one left
    // behind would dangle.
    void unregisterInterface(CUSBInterface* iface);
    void asyncTarget(HWND* window, UINT* message);

private:
    ~CUSBDevice() override;
    int readProperty(std::uint32_t code, std::uint32_t* value);

    std::atomic<std::uint32_t> m_refCount{1};
    std::mutex m_listMutex;
    std::vector<CUSBInterface*> m_interfaces;
    DriverConnection* m_connection = nullptr;
    HWND m_window = 0;
    UINT m_message = 0;
};

class AsyncEventListener {
public:
    AsyncEventListener(CUSBInterface* iface, HWND window, UINT message);
    // Because of the join it must not run on the listener's own thread, which cannot wait for
    // itself.
    ~AsyncEventListener(); // stops and joins the thread
    bool start();
    HANDLE wakeEvent() const { return m_events[0]; }

private:
    int run();

    // Atomic because it is shared between the listener thread and the one stopping it. A thread
    // blocked in a wait does not notice the flag, so the wake event has to be signalled as well.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    CUSBInterface* m_interface;
    HWND m_window;
    UINT m_message;
    // Slot 0 is the wake event, which leaves kMaximumWaitObjects - 1 slots for transfer events;
    // with the Windows limit of 64 that is 63.
    HANDLE m_events[usbdrv::kMaximumWaitObjects];
};

class CUSBInterface final : public IUSBInterface {
public:
    CUSBInterface(CUSBDevice* device, std::uint32_t interfaceNumber); // takes a device reference

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    int GetInterfaceProperty830(std::uint8_t* out) override;
    int GetInterfaceProperty831(std::uint8_t* out) override;
    int GetInterfaceProperty832(std::uint8_t* out) override;
    int GetInterfaceProperty833(std::uint8_t* out) override;
    int GetPipeCount(std::uint8_t* out) override;
    int GetPipeInfo(std::uint32_t pipe, std::uint8_t* direction, std::uint8_t* type, std::uint16_t* a,
                    std::uint16_t* b) override;
    int PipeCommand(std::uint32_t pipe) override;
    int ReadPipe(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t* size, std::uint32_t timeout1,
                 std::uint32_t timeout2) override;
    int WritePipe(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length, std::uint32_t timeout1,
                  std::uint32_t timeout2) override;
    int ReadPipeAsync(std::uint32_t pipe, std::uint8_t* buffer, std::uint32_t size, AsyncCallback callback,
                      void* context) override;
    int WritePipeAsync(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length, AsyncCallback callback,
                       void* context) override;
    int EnableAsyncEvents() override;
    int DisableAsyncEvents() override;
    int GetPendingEvents(HANDLE* events, int capacity, int* count) override;
    int CompleteAsyncRequest(HANDLE event) override;
    int SetAsyncEventTarget(HWND window, UINT message) override;
    int HandleAsyncEvent(HANDLE event, IUSBInterface* target) override;

    std::uint32_t interfaceNumber() const { return m_number; }

private:
    ~CUSBInterface() override;
    struct Pending;
    int readProperty(std::uint32_t code, std::uint8_t* out);
    int issueAsync(std::uint32_t code, std::uint32_t pipe, const std::uint8_t* data, std::uint8_t* buffer,
                   std::uint32_t length, AsyncCallback callback, void* context);

    std::atomic<std::uint32_t> m_refCount{1};
    // Counted reference, so the device and its connection stay alive for this interface even if
    // the application has released its own device pointer.
    CUSBDevice* m_device;
    std::uint32_t m_number;
    bool m_registered = false;
    std::mutex m_mutex;
    std::vector<Pending*> m_pending;
    AsyncEventListener* m_listener = nullptr;
};

class CUSBInterfaceIterator final : public IUSBInterfaceIterator {
public:
    CUSBInterfaceIterator(CUSBDevice* device, std::vector<std::uint32_t> numbers);
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    bool Next(IUSBInterface** out) override;

private:
    ~CUSBInterfaceIterator() override;
    std::atomic<std::uint32_t> m_refCount{1};
    CUSBDevice* m_device;
    std::vector<std::uint32_t> m_numbers;
    // Position in m_numbers. It is not atomic and the class has no mutex, so calls to Next on one
    // iterator should come from one thread at a time.
    std::size_t m_next = 0;
};

} // namespace QMX::USB

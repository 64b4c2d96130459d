// The program-facing side of the maker's USB kernel driver, as a small
// in-process layer: device interface enumeration, exclusive open, I/O
// control requests (synchronous and overlapped), events, message windows and
// device-change notifications. Every device behind it is simulated
// (usbdrv/sim.h); nothing here touches real USB.
#pragma once

#include "com/com.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace usbdrv {

using Handle = std::uintptr_t;       // file and event handles
using WindowHandle = std::uintptr_t; // message windows (notification recipients)
using NotifyHandle = std::uintptr_t; // device-change registrations

constexpr Handle kInvalidHandle = ~Handle(0);

// The driver's device interface class.
inline constexpr GUID kInterfaceClass = {
    0xB8719EFC, 0x9A7F, 0x400F, {0xB2, 0xAF, 0x28, 0x59, 0x13, 0xFB, 0xCE, 0xCC}};

// ---- Error codes (per thread, as the caller's last error).
constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorSemTimeout = 121;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorOperationAborted = 995;
constexpr std::uint32_t kErrorIoIncomplete = 996;
constexpr std::uint32_t kErrorIoPending = 997;
constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

std::uint32_t lastError();
void setLastError(std::uint32_t code);

// ---- I/O control codes: device type 0x22, buffered, any access.
constexpr std::uint32_t ioctlCode(std::uint32_t function) { return (0x22u << 16) | (function << 2); }

namespace ioctl {
constexpr std::uint32_t OpenTest = ioctlCode(0x800);        // 0x222000
constexpr std::uint32_t ControlTransfer = ioctlCode(0x820); // 0x222080
constexpr std::uint32_t Property823 = ioctlCode(0x823);     // 0x22208C
constexpr std::uint32_t Property825 = ioctlCode(0x825);     // 0x222094
constexpr std::uint32_t ProductId = ioctlCode(0x826);       // 0x222098
constexpr std::uint32_t Property827 = ioctlCode(0x827);     // 0x22209C
constexpr std::uint32_t Property828 = ioctlCode(0x828);     // 0x2220A0
constexpr std::uint32_t Property82A = ioctlCode(0x82A);     // 0x2220A8
constexpr std::uint32_t VendorId = ioctlCode(0x82B);        // 0x2220AC
constexpr std::uint32_t Property82D = ioctlCode(0x82D);     // 0x2220B4
constexpr std::uint32_t SetProperty82E = ioctlCode(0x82E);  // 0x2220B8
constexpr std::uint32_t Interfaces = ioctlCode(0x82F);      // 0x2220BC
constexpr std::uint32_t InterfaceProperty830 = ioctlCode(0x830);
constexpr std::uint32_t InterfaceProperty831 = ioctlCode(0x831);
constexpr std::uint32_t InterfaceProperty832 = ioctlCode(0x832);
constexpr std::uint32_t InterfaceProperty833 = ioctlCode(0x833);
constexpr std::uint32_t PipeCount = ioctlCode(0x834);       // 0x2220D0
constexpr std::uint32_t PipeInfo = ioctlCode(0x835);        // 0x2220D4
constexpr std::uint32_t WritePipe = ioctlCode(0x836);       // 0x2220D8
constexpr std::uint32_t ReadPipe = ioctlCode(0x837);        // 0x2220DC
constexpr std::uint32_t DeviceCommand = ioctlCode(0x838);   // 0x2220E0
constexpr std::uint32_t WritePipeAsync = ioctlCode(0x839);  // 0x2220E4
constexpr std::uint32_t ReadPipeAsync = ioctlCode(0x83A);   // 0x2220E8
constexpr std::uint32_t PipeCommand = ioctlCode(0x83B);     // 0x2220EC
} // namespace ioctl

static_assert(ioctl::OpenTest == 0x222000 && ioctl::PipeCommand == 0x2220EC, "code layout");

// ---- Enumeration and files.
// Paths of the present device interfaces of a class, in arrival order.
std::vector<std::u16string> presentInterfaces(const GUID& interfaceClass);
// Opens a device path exclusively for overlapped I/O. kInvalidHandle on
// failure (unknown path: kErrorFileNotFound, already open: kErrorSharingViolation).
Handle openDevice(const std::u16string& path);
// Closes a device or an event handle.
bool closeHandle(Handle handle);

struct Overlapped {
    Handle event = kInvalidHandle; // manual-reset event set on completion
    std::uintptr_t request = 0;    // driver's own bookkeeping
};

bool deviceIoControl(Handle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned, Overlapped* overlapped);
bool getOverlappedResult(Handle device, Overlapped* overlapped, std::uint32_t* transferred, bool wait);
// Cancels every overlapped request of the handle (they complete as aborted).
bool cancelIo(Handle device);

// ---- Events.
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitAbandoned0 = 0x80;
constexpr std::uint32_t kWaitTimeout = 0x102;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr std::uint32_t kMaximumWaitObjects = 64;

Handle createEvent(bool manualReset, bool initialState);
bool setEvent(Handle event);
bool resetEvent(Handle event);
// Waits for any one of the events (waitAll is not offered).
std::uint32_t waitForMultipleObjects(std::uint32_t count, const Handle* events, std::uint32_t timeoutMs);

// ---- Message windows: a queue per window, drained on the owner's thread.
using MessageHandler = std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;
WindowHandle createMessageWindow(MessageHandler handler);
void destroyMessageWindow(WindowHandle window);
bool postMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Called (on the posting thread) whenever a message is queued, so a GUI loop
// can schedule dispatchMessages.
void setMessageWakeup(WindowHandle window, std::function<void()> wakeup);
// Delivers the queued messages on the calling thread, including those queued
// while delivering; returns how many were delivered.
std::size_t dispatchMessages(WindowHandle window);

// ---- Device-change notifications.
constexpr std::uint32_t kWmDeviceChange = 0x0219;
constexpr std::uint32_t kDbtDeviceArrival = 0x8000;
constexpr std::uint32_t kDbtDeviceQueryRemove = 0x8001;
constexpr std::uint32_t kDbtDeviceQueryRemoveFailed = 0x8002;
constexpr std::uint32_t kDbtDeviceRemovePending = 0x8003;
constexpr std::uint32_t kDbtDeviceRemoveComplete = 0x8004;
constexpr std::uint32_t kDbtDevtypDeviceInterface = 5;
constexpr std::uint32_t kDbtDevtypHandle = 6;
constexpr std::uint32_t kDeviceNotifyWindowHandle = 0;
constexpr std::uint32_t kDeviceNotifyServiceHandle = 1;

struct DevBroadcastHeader {
    std::uint32_t size = 0;
    std::uint32_t deviceType = 0;
    std::uint32_t reserved = 0;
};
// Interface-class registration and interface arrival/removal (type 5).
struct DevBroadcastDeviceInterface {
    DevBroadcastHeader header;
    GUID classGuid{};
    const char16_t* name = nullptr; // device path, null-terminated (messages only)
};
// Handle registration and handle events (type 6).
struct DevBroadcastHandle {
    DevBroadcastHeader header;
    Handle handle = kInvalidHandle;
    NotifyHandle notification = 0;
};

// Registers a recipient for interface-class events (filter type 5, size 32)
// or for the events of one open handle (type 6, size 44). Messages arrive as
// kWmDeviceChange with wParam = event and lParam = pointer to the broadcast
// record, valid during delivery. Returns 0 on failure.
NotifyHandle registerDeviceNotification(WindowHandle recipient, const DevBroadcastHeader* filter,
                                        std::uint32_t flags);
bool unregisterDeviceNotification(NotifyHandle notification);

} // namespace usbdrv

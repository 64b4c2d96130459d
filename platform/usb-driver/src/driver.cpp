// The driver layer: handles, events, message windows, notification
// registrations, and the I/O control protocol answered from simulated devices.
#include "usbdrv/driver.h"
#include "usbdrv/sim.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace usbdrv {
namespace {

// Keeps one process-wide table of attached devices, open handles, events, windows, registrations
// and overlapped requests, guarded by a single mutex and one condition variable. A request
// resolves its handle to a device under that lock, releases the lock while the device does the
// work, then takes it again to publish completions or bus changes. Plugging and unplugging queue
// messages for registered windows, and a window's handler runs when its owner calls
// dispatchMessages. Helpers ending in Locked expect the caller to hold the mutex; wake-up
// callbacks run after it is released. Failure codes go into a per-thread variable, so threads do
// not overwrite each other's last error.
thread_local std::uint32_t t_lastError = kErrorSuccess;

// One overlapped request, kept in State::pending under the id stored in Overlapped::request. It
// stays there after completion until getOverlappedResult collects it, even if the file handle has
// been closed meanwhile.
struct PendingIo {
    Handle file = kInvalidHandle;
    Handle event = kInvalidHandle;
    bool done = false;
    bool failed = false;
    std::uint32_t error = 0;
    std::uint32_t transferred = 0;
    // An asynchronous read waiting for data.
    std::uint32_t interfaceNumber = 0;
    std::uint32_t pipe = 0;
    std::uint8_t* out = nullptr;
    std::uint32_t capacity = 0;
};

struct FileObject {
    std::shared_ptr<sim::Device> device;
    std::u16string path;
    // Goes false on removal and is not set again for this handle. The entry itself stays until
    // closeHandle, so later requests fail with kErrorDeviceNotConnected rather than
    // kErrorInvalidHandle.
    bool connected = true;
};

struct EventObject {
    // A manual-reset event stays signalled until resetEvent; an auto-reset one is cleared by the
    // wait that it satisfies.
    bool manualReset = true;
    bool state = false;
};

// Owns the memory that a device-change message's lParam points into. It is held by shared_ptr and
// never copied or moved, so the addresses of its members and of the name's characters stay valid
// while the message travels through the queue.
struct Payload {
    std::u16string name;
    DevBroadcastDeviceInterface deviceInterface;
    DevBroadcastHandle handle;
    bool isHandle = false;
    // Call this after the name and isHandle are filled in: the raw name pointer is taken from the
    // string here, and changing the string afterwards could leave it dangling.
    std::intptr_t pointer()
    {
        if (isHandle)
            return reinterpret_cast<std::intptr_t>(&handle.header);
        deviceInterface.name = name.c_str();
        return reinterpret_cast<std::intptr_t>(&deviceInterface.header);
    }
};

struct Message {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // Keeps the memory behind lParam alive until the handler has returned. It is null for messages
    // sent through postMessage, where lParam is the caller's own value.
    std::shared_ptr<Payload> payload;
};

struct Window {
    MessageHandler handler;
    // Optional callback run once for each message posted, on the posting thread and without the
    // state lock, to tell the owner to call dispatchMessages.
    std::function<void()> wakeup;
    std::deque<Message> queue;
};

struct Registration {
    WindowHandle recipient = 0;
    std::uint32_t type = 0;
    Handle handle = kInvalidHandle;
};

struct Attachment {
    std::shared_ptr<sim::Device> device;
    std::u16string path;
};

// Shared by the whole process. The mutex guards every other member, and it is not recursive, so
// code that holds it must not call a public function of this layer.
struct State {
    std::mutex mutex;
    // The one condition variable serves both event waits and overlapped results. Waiters look for
    // different things, so changes are announced with notify_all and each waiter rechecks its own
    // predicate.
    std::condition_variable changed;
    // One counter numbers files, events, windows, registrations and pending requests, so a value
    // from one map is never also a key in another. Starting above zero leaves 0 free as the
    // failure result of registerDeviceNotification.
    std::uintptr_t nextHandle = 0x100;
    // Advances on every plug, so a device that is unplugged and plugged again gets a new path.
    std::uint32_t nextSerial = 1;
    std::map<Handle, FileObject> files;
    std::map<Handle, EventObject> events;
    std::map<WindowHandle, std::shared_ptr<Window>> windows;
    std::map<NotifyHandle, Registration> registrations;
    std::map<std::uintptr_t, std::shared_ptr<PendingIo>> pending;
    std::vector<Attachment> attached;
};

State& state()
{
    // Built on first use; C++ guarantees that concurrent first calls construct it once.
    static State s;
    return s;
}

// Folds ASCII letters only, which covers everything makePath can produce, and does not depend on
// the locale.
char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool samePath(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Reads byte by byte, so the buffer needs no alignment and host byte order does not matter: 78 56
// 34 12 gives 0x12345678. The cast on the top byte avoids shifting a set high bit into the sign of
// an int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Posts under the state lock; wake-ups are collected and run after unlocking.
void postLocked(State& s, WindowHandle window, Message message, std::vector<std::function<void()>>& wakeups)
{
    auto it = s.windows.find(window);
    // A message for a window that no longer exists is dropped silently; postMessage checks
    // beforehand so that it can report the error.
    if (it == s.windows.end())
        return;
    it->second->queue.push_back(std::move(message));
    // The callback is copied out, so it can still run if the window is destroyed between unlocking
    // and the call.
    if (it->second->wakeup)
        wakeups.push_back(it->second->wakeup);
}

std::u16string makePath(std::uint16_t vid, std::uint16_t pid, std::uint32_t serial)
{
    char text[128];
    // Hex digits are lower case and zero-padded: vendor 0x1234, product 0xAB and serial 7 give
    // vid_1234&pid_00ab#sim00007. The text is pure ASCII, so widening it one character at a time
    // below is exact.
    std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#sim%05u#{b8719efc-9a7f-400f-b2af-285913fbcecc}",
                  vid, pid, serial);
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out.push_back(char16_t(*p));
    return out;
}

// Finishes a request with its final result, signals its event and wakes all waiters. Callers that
// walk the pending table check done first, so a finished result is not overwritten by a later
// cancel, close or removal.
void completeLocked(State& s, PendingIo& io, bool failed, std::uint32_t error, std::uint32_t transferred)
{
    io.done = true;
    io.failed = failed;
    io.error = error;
    io.transferred = transferred;
    auto ev = s.events.find(io.event);
    // A request without a live event is still completed; its result can be fetched through
    // getOverlappedResult.
    if (ev != s.events.end())
        ev->second.state = true;
    s.changed.notify_all();
}

// Attaches the device under a fresh path and queues an arrival message for each interface
// registration. The new entry goes at the back of the list, which sim::plug relies on to read the
// path.
void plugLocked(State& s, const std::shared_ptr<sim::Device>& device, std::vector<std::function<void()>>& wakeups)
{
    Attachment a;
    a.device = device;
    a.path = makePath(device->vendorId(), device->productId(), s.nextSerial++);
    s.attached.push_back(a);
    device->noteArrival();
    for (auto& [id, reg] : s.registrations) {
        if (reg.type != kDbtDevtypDeviceInterface)
            continue;
        // Each recipient gets its own payload, so one handler finishing with its message cannot
        // affect another's.
        auto payload = std::make_shared<Payload>();
        payload->name = a.path;
        payload->deviceInterface.header.size = 32;
        payload->deviceInterface.header.deviceType = kDbtDevtypDeviceInterface;
        payload->deviceInterface.classGuid = kInterfaceClass;
        Message m{kWmDeviceChange, kDbtDeviceArrival, payload->pointer(), payload};
        postLocked(s, reg.recipient, std::move(m), wakeups);
    }
}

// Detaches the device, fails its outstanding requests and queues the removal messages. Handle
// registrations are told before interface registrations. A device that is not attached is ignored,
// so a second unplug sends nothing.
void unplugLocked(State& s, const std::shared_ptr<sim::Device>& device, bool queryRemoveFirst,
                  std::vector<std::function<void()>>& wakeups)
{
    auto at = std::find_if(s.attached.begin(), s.attached.end(),
                           [&](const Attachment& a) { return a.device == device; });
    if (at == s.attached.end())
        return;
    // Copied because erasing the entry destroys the original string, and the interface messages
    // below still need it.
    const std::u16string path = at->path;
    s.attached.erase(at);
    for (auto& [h, file] : s.files) {
        if (file.device != device || !file.connected)
            continue;
        // Handles are marked, not erased, since their owners still have to close them. The mark
        // also keeps an old handle from being notified again when the same device is plugged in
        // and removed later.
        file.connected = false;
        // Completing these requests here releases threads blocked in getOverlappedResult or
        // waiting on the request's event.
        for (auto& [id, io] : s.pending)
            if (io->file == h && !io->done)
                completeLocked(s, *io, true, kErrorDeviceNotConnected, 0);
        for (auto& [id, reg] : s.registrations) {
            if (reg.type != kDbtDevtypHandle || reg.handle != h)
                continue;
            std::vector<std::uint32_t> events;
            // The query is queued directly ahead of the completion message, and the removal goes
            // on without waiting for an answer.
            if (queryRemoveFirst)
                events.push_back(kDbtDeviceQueryRemove);
            events.push_back(kDbtDeviceRemoveComplete);
            for (std::uint32_t e : events) {
                auto payload = std::make_shared<Payload>();
                payload->isHandle = true;
                payload->handle.header.size = 44;
                payload->handle.header.deviceType = kDbtDevtypHandle;
                payload->handle.handle = h;
                // Carries the registration's own id, so a recipient with several handle
                // registrations can tell which one fired.
                payload->handle.notification = id;
                Message m{kWmDeviceChange, e, payload->pointer(), payload};
                postLocked(s, reg.recipient, std::move(m), wakeups);
            }
        }
    }
    for (auto& [id, reg] : s.registrations) {
        if (reg.type != kDbtDevtypDeviceInterface)
            continue;
        auto payload = std::make_shared<Payload>();
        payload->name = path;
        payload->deviceInterface.header.size = 32;
        payload->deviceInterface.header.deviceType = kDbtDevtypDeviceInterface;
        payload->deviceInterface.classGuid = kInterfaceClass;
        Message m{kWmDeviceChange, kDbtDeviceRemoveComplete, payload->pointer(), payload};
        postLocked(s, reg.recipient, std::move(m), wakeups);
    }
}

// Must run with the state lock released, because a callback may call straight back into this
// layer.
void runWakeups(std::vector<std::function<void()>>& wakeups)
{
    for (auto& w : wakeups)
        w();
}

// Stores the thread's error code and returns false, so that a failure path can be written as a
// single return statement.
bool fail(std::uint32_t error)
{
    t_lastError = error;
    return false;
}

// Meant for outcomes other than Ok: anything that is not a timeout, Ok included, maps to the
// general failure code.
std::uint32_t errorFor(sim::Outcome outcome)
{
    return outcome == sim::Outcome::Timeout ? kErrorSemTimeout : kErrorGenFailure;
}

bool findInterface(const sim::Device& device, std::uint32_t number, sim::InterfaceDesc* out)
{
    for (const auto& i : device.interfaces())
        if (i.number == number) {
            *out = i;
            return true;
        }
    return false;
}

// Answers one I/O control request from the device. Runs without the state lock.
bool serve(sim::Device& device, std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize,
           std::uint8_t* out, std::uint32_t outSize, std::uint32_t* returned)
{
    *returned = 0;
    // Shared ending for requests that answer with one 32-bit number. If the buffer is too small
    // nothing is written and the returned count stays 0.
    auto answer32 = [&](std::uint32_t value) {
        if (outSize < 4)
            return fail(kErrorInsufficientBuffer);
        put32(out, value);
        *returned = 4;
        return true;
    };
    switch (code) {
    case ioctl::OpenTest: {
        std::uint32_t a, b, size;
        device.openTestAnswer(&a, &b, &size);
        // The device decides how long its answer is, and the caller's buffer must hold that whole
        // length; at most the 8 bytes built here are copied.
        if (outSize < size)
            return fail(kErrorInsufficientBuffer);
        std::uint8_t buf[8];
        put32(buf, a);
        put32(buf + 4, b);
        std::memcpy(out, buf, std::min<std::uint32_t>(size, 8));
        *returned = std::min<std::uint32_t>(size, 8);
        return true;
    }
    case ioctl::ControlTransfer: {
        if (inSize < 20)
            return fail(kErrorInvalidParameter);
        sim::Setup setup;
        // Packs three input bytes into the USB bmRequestType layout: direction in bit 7, type in
        // bits 5 and 6, recipient in the low five bits. Inputs 1, 2, 0 give 0x80 | 0x40 = 0xC0.
        setup.requestType = std::uint8_t(((in[0] & 1) << 7) | ((in[1] & 3) << 5) | (in[2] & 0x1F));
        setup.request = in[3];
        setup.value = le16(in + 4);
        setup.index = le16(in + 6);
        const std::uint32_t length = le32(in + 8);
        setup.timeout1 = le32(in + 12);
        setup.timeout2 = le32(in + 16);
        // Both buffers hold the 20-byte header plus the data, so a length of 8 needs exactly 28
        // bytes each way. Testing the length against 0xFFFF first keeps length + 20 from wrapping
        // and makes the 16-bit narrowing below lossless.
        if (length > 0xFFFF || inSize != length + 20 || outSize != length + 20)
            return fail(kErrorInvalidParameter);
        setup.length = std::uint16_t(length);
        // The device works on a private copy, so the caller's output is untouched if the transfer
        // fails, and input and output may be the same memory.
        std::vector<std::uint8_t> buffer(in, in + inSize);
        const sim::Outcome o = device.control(setup, buffer.data() + 20);
        if (o != sim::Outcome::Ok)
            return fail(errorFor(o));
        // The header is returned in front of the data, so the count includes those 20 bytes.
        std::memcpy(out, buffer.data(), buffer.size());
        *returned = std::uint32_t(buffer.size());
        return true;
    }
    case ioctl::Property823:
    case ioctl::Property825:
    case ioctl::ProductId:
    case ioctl::Property827:
    case ioctl::Property828:
    case ioctl::Property82A:
    case ioctl::VendorId:
    case ioctl::Property82D: {
        std::uint32_t value = 0;
        if (!device.property(code, &value))
            return fail(kErrorGenFailure);
        return answer32(value);
    }
    case ioctl::SetProperty82E:
        if (inSize < 4)
            return fail(kErrorInvalidParameter);
        device.setProperty(code, le32(in));
        return true;
    case ioctl::Interfaces: {
        if (inSize < 8)
            return fail(kErrorInvalidParameter);
        const auto list = device.interfaces();
        const std::uint32_t n = std::uint32_t(list.size());
        if (outSize < 4)
            return fail(kErrorInsufficientBuffer);
        put32(out, n);
        *returned = 4;
        // A 4-byte buffer asks for the count alone. With three interfaces the full answer needs 4
        // + 4 * 3 = 16 bytes; a size in between fails, but the count has already been written and
        // reported.
        if (outSize == 4)
            return true;
        if (outSize < 4 + 4 * n)
            return fail(kErrorInsufficientBuffer);
        for (std::uint32_t i = 0; i < n; ++i)
            put32(out + 4 + 4 * i, list[i].number);
        *returned = 4 + 4 * n;
        return true;
    }
    case ioctl::InterfaceProperty830:
    case ioctl::InterfaceProperty831:
    case ioctl::InterfaceProperty832:
    case ioctl::InterfaceProperty833:
    case ioctl::PipeCount: {
        sim::InterfaceDesc iface;
        if (inSize < 4 || !findInterface(device, le32(in), &iface))
            return fail(kErrorInvalidParameter);
        // Reports one less than the number of stored pipes, and 0 for an empty list, which would
        // otherwise wrap around. PipeInfo indexes the full list: with three entries the count is 2
        // while indexes 0 to 2 are accepted.
        if (code == ioctl::PipeCount)
            return answer32(iface.pipes.empty() ? 0 : std::uint32_t(iface.pipes.size() - 1));
        // Codes four apart select neighbouring entries: a code 8 above InterfaceProperty830 reads
        // entry 2.
        return answer32(iface.properties[(code - ioctl::InterfaceProperty830) / 4]);
    }
    case ioctl::PipeInfo: {
        sim::InterfaceDesc iface;
        if (inSize < 8 || !findInterface(device, le32(in), &iface))
            return fail(kErrorInvalidParameter);
        const std::uint32_t pipe = le32(in + 4);
        if (pipe >= iface.pipes.size())
            return fail(kErrorInvalidParameter);
        if (outSize < 6)
            return fail(kErrorInsufficientBuffer);
        const auto& p = iface.pipes[pipe];
        out[0] = p.direction;
        out[1] = p.type;
        // Sixteen-bit fields go out low byte first, so a maximum packet size of 512 (0x200)
        // becomes 00 02.
        out[2] = std::uint8_t(p.maxPacket);
        out[3] = std::uint8_t(p.maxPacket >> 8);
        out[4] = std::uint8_t(p.extra);
        out[5] = std::uint8_t(p.extra >> 8);
        *returned = 6;
        return true;
    }
    case ioctl::PipeCommand: {
        sim::InterfaceDesc iface;
        // The interface and pipe are checked, but the command has no effect on the device.
        if (inSize < 8 || !findInterface(device, le32(in), &iface) || le32(in + 4) >= iface.pipes.size())
            return fail(kErrorInvalidParameter);
        return true;
    }
    case ioctl::DeviceCommand:
        return true;
    case ioctl::WritePipe: {
        if (inSize < 16 || in[2] != 0 || in[3] != 0)
            return fail(kErrorInvalidParameter);
        const std::uint32_t length = le32(in + 4);
        // The data follows a 16-byte header in the same buffer and must fill it exactly: 64 bytes
        // of data need an input of 80.
        if (inSize != 16 + length)
            return fail(kErrorInvalidParameter);
        std::uint32_t written = 0;
        const sim::Outcome o = device.bulkOut(in[0], in[1], in + 16, length, &written);
        if (o != sim::Outcome::Ok)
            return fail(errorFor(o));
        *returned = written;
        return true;
    }
    case ioctl::ReadPipe: {
        // Here the input is the header alone, and the data lands directly in the caller's output
        // buffer. Unlike the asynchronous read, a successful read of zero bytes completes at once.
        if (inSize != 16 || in[2] != 0 || in[3] != 0)
            return fail(kErrorInvalidParameter);
        const std::uint32_t length = le32(in + 4);
        if (length > outSize)
            return fail(kErrorInvalidParameter);
        std::uint32_t read = 0;
        const sim::Outcome o = device.bulkIn(in[0], in[1], out, length, &read);
        if (o != sim::Outcome::Ok)
            return fail(errorFor(o));
        *returned = read;
        return true;
    }
    default:
        return fail(kErrorNotSupported);
    }
}

// Returns null for an unknown handle and leaves connected unwritten in that case, so the caller
// must initialise it.
std::shared_ptr<sim::Device> deviceOf(State& s, Handle file, bool* connected)
{
    auto it = s.files.find(file);
    if (it == s.files.end())
        return nullptr;
    *connected = it->second.connected;
    return it->second.device;
}

// Applies a bus action that the device asked for during a request. Call it without the state lock.
// Re-enumeration is a removal followed by an arrival, so existing handles go dead and the device
// returns under a new path.
void afterRequest(const std::shared_ptr<sim::Device>& device)
{
    const auto action = device->takeBusAction();
    if (action == sim::Device::BusAction::None)
        return;
    State& s = state();
    std::vector<std::function<void()>> wakeups;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        unplugLocked(s, device, false, wakeups);
        if (action == sim::Device::BusAction::Reenumerate)
            plugLocked(s, device, wakeups);
    }
    runWakeups(wakeups);
}

} // namespace

std::uint32_t lastError() { return t_lastError; }
void setLastError(std::uint32_t code) { t_lastError = code; }

std::vector<std::u16string> presentInterfaces(const GUID& interfaceClass)
{
    std::vector<std::u16string> out;
    if (interfaceClass != kInterfaceClass)
        return out;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& a : s.attached)
        out.push_back(a.path);
    return out;
}

Handle openDevice(const std::u16string& path)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto at = std::find_if(s.attached.begin(), s.attached.end(),
                           [&](const Attachment& a) { return samePath(a.path, path); });
    if (at == s.attached.end()) {
        t_lastError = kErrorFileNotFound;
        return kInvalidHandle;
    }
    // A device can have one connected handle at a time. Handles left over from before a removal do
    // not count, so a replugged device can be opened before the old handle is closed.
    for (const auto& [h, f] : s.files)
        if (f.device == at->device && f.connected) {
            t_lastError = kErrorSharingViolation;
            return kInvalidHandle;
        }
    const Handle h = s.nextHandle++;
    s.files[h] = FileObject{at->device, at->path, true};
    return h;
}

bool closeHandle(Handle handle)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.files.erase(handle)) {
        // Unfinished requests are aborted but left in the table, so a thread blocked in
        // getOverlappedResult wakes and receives kErrorOperationAborted.
        for (auto it = s.pending.begin(); it != s.pending.end(); ++it)
            if (it->second->file == handle && !it->second->done)
                completeLocked(s, *it->second, true, kErrorOperationAborted, 0);
        return true;
    }
    if (s.events.erase(handle)) {
        // Waiters must recheck: one that listed this event and finds no earlier signalled event
        // now fails with kErrorInvalidHandle instead of sleeping on.
        s.changed.notify_all();
        return true;
    }
    return fail(kErrorInvalidHandle);
}

// Logs each request that reaches a known device, then answers it at once or through an overlapped
// record. The shared pointer taken under the lock keeps the device alive while it works unlocked,
// even if another thread closes the handle.
bool deviceIoControl(Handle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned, Overlapped* overlapped)
{
    State& s = state();
    std::shared_ptr<sim::Device> dev;
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        dev = deviceOf(s, device, &connected);
    }
    std::uint32_t dummy = 0;
    // Binding to a local when the caller passes no counter lets the rest of the function write the
    // count unconditionally.
    std::uint32_t& count = returned ? *returned : dummy;
    count = 0;
    if (!dev)
        return fail(kErrorInvalidHandle);
    sim::IoctlRecord record;
    record.code = code;
    if (in && inSize)
        record.input.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + inSize);
    record.outSize = outSize;
    // Moves the record into the device's log, so each path must call this exactly once, after the
    // count is final.
    auto finish = [&](bool ok) {
        record.succeeded = ok;
        record.returned = count;
        dev->recordIoctl(std::move(record));
        return ok;
    };
    if (!connected)
        return finish(fail(kErrorDeviceNotConnected));

    // Asynchronous pipe requests try the transfer immediately. Once the parameters are accepted
    // the call returns false with kErrorIoPending, even if the transfer has already succeeded or
    // failed; the real outcome comes from getOverlappedResult.
    if (code == ioctl::WritePipeAsync || code == ioctl::ReadPipeAsync) {
        if (!overlapped || inSize < 16)
            return finish(fail(kErrorInvalidParameter));
        const auto* header = static_cast<const std::uint8_t*>(in);
        const std::uint32_t length = le32(header + 4);
        auto io = std::make_shared<PendingIo>();
        io->file = device;
        io->event = overlapped->event;
        io->interfaceNumber = header[0];
        io->pipe = header[1];
        if (code == ioctl::WritePipeAsync) {
            if (inSize != 16 + length)
                return finish(fail(kErrorInvalidParameter));
            std::uint32_t written = 0;
            const sim::Outcome o = dev->bulkOut(header[0], header[1], header + 16, length, &written);
            std::lock_guard<std::mutex> lock(s.mutex);
            completeLocked(s, *io, o != sim::Outcome::Ok, o == sim::Outcome::Ok ? 0 : errorFor(o), written);
        } else {
            if (length > outSize)
                return finish(fail(kErrorInvalidParameter));
            std::uint32_t read = 0;
            const sim::Outcome o = dev->bulkIn(header[0], header[1], static_cast<std::uint8_t*>(out), length, &read);
            std::lock_guard<std::mutex> lock(s.mutex);
            // A read that succeeds with no data is left unfinished, so its event is not signalled
            // yet.
            if (o != sim::Outcome::Ok || read > 0)
                completeLocked(s, *io, o != sim::Outcome::Ok, o == sim::Outcome::Ok ? 0 : errorFor(o), read);
            // else: stays pending until data, a cancel or a removal.
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            const std::uintptr_t id = s.nextHandle++;
            s.pending[id] = io;
            overlapped->request = id;
        }
        t_lastError = kErrorIoPending;
        return finish(false);
    }

    const bool ok = serve(*dev, code, static_cast<const std::uint8_t*>(in), in ? inSize : 0,
                          static_cast<std::uint8_t*>(out), out ? outSize : 0, &count);
    // Saved before logging and the wake-up callbacks run, since those can replace this thread's
    // last error.
    const std::uint32_t error = t_lastError;
    finish(ok);
    afterRequest(dev);
    t_lastError = ok ? kErrorSuccess : error;
    return ok;
}

// Collects the result of an overlapped request and removes its record, so each result can be
// fetched once; a second call finds no id and fails with kErrorInvalidParameter. With wait false
// an unfinished request stays in place and reports kErrorIoIncomplete.
bool getOverlappedResult(Handle device, Overlapped* overlapped, std::uint32_t* transferred, bool wait)
{
    if (!overlapped)
        return fail(kErrorInvalidParameter);
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto it = s.pending.find(overlapped->request);
    if (it == s.pending.end() || it->second->file != device)
        return fail(kErrorInvalidParameter);
    // Holding a shared pointer keeps the record valid during the wait, when the lock is released
    // and another thread may erase the table entry.
    auto io = it->second;
    if (!io->done) {
        if (!wait)
            return fail(kErrorIoIncomplete);
        s.changed.wait(lock, [&] { return io->done; });
    }
    s.pending.erase(overlapped->request);
    if (transferred)
        *transferred = io->transferred;
    if (io->failed)
        return fail(io->error);
    t_lastError = kErrorSuccess;
    return true;
}

// Aborts every unfinished request on the handle, whichever thread issued it. Having none still
// counts as success.
bool cancelIo(Handle device)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.files.count(device))
        return fail(kErrorInvalidHandle);
    for (auto& [id, io] : s.pending)
        if (io->file == device && !io->done)
            completeLocked(s, *io, true, kErrorOperationAborted, 0);
    return true;
}

Handle createEvent(bool manualReset, bool initialState)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Handle h = s.nextHandle++;
    s.events[h] = EventObject{manualReset, initialState};
    return h;
}

bool setEvent(Handle event)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.events.find(event);
    if (it == s.events.end())
        return fail(kErrorInvalidHandle);
    it->second.state = true;
    // Wakes all waiters; for an auto-reset event, the first to recheck clears the state under the
    // lock and the others go back to sleep.
    s.changed.notify_all();
    return true;
}

bool resetEvent(Handle event)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.events.find(event);
    if (it == s.events.end())
        return fail(kErrorInvalidHandle);
    it->second.state = false;
    return true;
}

// Waits until any one of the listed events is signalled and returns kWaitObject0 plus its index.
// The lowest signalled index wins, so earlier entries take priority, and only that event is
// consumed if it is auto-reset.
std::uint32_t waitForMultipleObjects(std::uint32_t count, const Handle* events, std::uint32_t timeoutMs)
{
    if (count == 0 || count > kMaximumWaitObjects || !events) {
        t_lastError = kErrorInvalidParameter;
        return kWaitFailed;
    }
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::uint32_t result = kWaitFailed;
    // Runs on the waiting thread with the lock held, so testing and clearing an auto-reset event
    // is one atomic step and the error code reaches the right thread. A missing handle also ends
    // the wait, with result left at kWaitFailed.
    auto ready = [&] {
        for (std::uint32_t i = 0; i < count; ++i) {
            auto it = s.events.find(events[i]);
            if (it == s.events.end()) {
                t_lastError = kErrorInvalidHandle;
                result = kWaitFailed;
                return true;
            }
            if (it->second.state) {
                if (!it->second.manualReset)
                    it->second.state = false;
                result = kWaitObject0 + i;
                return true;
            }
        }
        return false;
    };
    // Handled separately because kInfinite would otherwise be taken as an ordinary number of
    // milliseconds. A timeout of 0 checks the events once and returns.
    if (timeoutMs == kInfinite) {
        s.changed.wait(lock, ready);
        return result;
    }
    if (s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return result;
    return kWaitTimeout;
}

WindowHandle createMessageWindow(MessageHandler handler)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const WindowHandle h = s.nextHandle++;
    auto w = std::make_shared<Window>();
    w->handler = std::move(handler);
    s.windows[h] = w;
    return h;
}

void destroyMessageWindow(WindowHandle window)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.windows.erase(window);
    // Registrations go with their window, so nothing is left addressed to a recipient that no
    // longer exists.
    for (auto it = s.registrations.begin(); it != s.registrations.end();)
        it = it->second.recipient == window ? s.registrations.erase(it) : std::next(it);
}

bool postMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    State& s = state();
    std::vector<std::function<void()>> wakeups;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.windows.count(window))
            return fail(kErrorInvalidHandle);
        postLocked(s, window, Message{message, wParam, lParam, nullptr}, wakeups);
    }
    runWakeups(wakeups);
    return true;
}

// Messages already queued do not trigger the new callback, so set it before messages are expected
// or dispatch once afterwards.
void setMessageWakeup(WindowHandle window, std::function<void()> wakeup)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(window);
    if (it != s.windows.end())
        it->second->wakeup = std::move(wakeup);
}

// Delivers messages on the calling thread until the queue is empty and returns how many were
// taken. Messages posted by a handler while this runs are delivered too.
std::size_t dispatchMessages(WindowHandle window)
{
    State& s = state();
    std::size_t delivered = 0;
    for (;;) {
        Message m;
        std::shared_ptr<Window> w;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // Looked up again for each message, because the previous handler may have destroyed
            // the window.
            auto it = s.windows.find(window);
            if (it == s.windows.end() || it->second->queue.empty())
                return delivered;
            // The local reference keeps the handler alive while it runs, even if it destroys its
            // own window.
            w = it->second;
            m = std::move(w->queue.front());
            w->queue.pop_front();
        }
        // Called without the lock, so handlers may use this layer freely. The payload lives in m,
        // so pointers received through lParam must not be kept after the handler returns.
        if (w->handler)
            w->handler(m.message, m.wParam, m.lParam);
        ++delivered;
    }
}

NotifyHandle registerDeviceNotification(WindowHandle recipient, const DevBroadcastHeader* filter,
                                        std::uint32_t flags)
{
    if (!filter || flags > kDeviceNotifyServiceHandle) {
        t_lastError = kErrorInvalidParameter;
        return 0;
    }
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.windows.count(recipient)) {
        t_lastError = kErrorInvalidHandle;
        return 0;
    }
    Registration reg;
    reg.recipient = recipient;
    reg.type = filter->deviceType;
    if (filter->deviceType == kDbtDevtypDeviceInterface) {
        const auto* f = reinterpret_cast<const DevBroadcastDeviceInterface*>(filter);
        // The size is tested before the class is read, so a filter declaring another size is not
        // read beyond its header. The sizes required here match those placed in outgoing messages.
        if (filter->size != 32 || f->classGuid != kInterfaceClass) {
            t_lastError = kErrorInvalidParameter;
            return 0;
        }
    } else if (filter->deviceType == kDbtDevtypHandle) {
        const auto* f = reinterpret_cast<const DevBroadcastHandle*>(filter);
        if (filter->size != 44 || !s.files.count(f->handle)) {
            t_lastError = kErrorInvalidParameter;
            return 0;
        }
        reg.handle = f->handle;
    } else {
        t_lastError = kErrorInvalidParameter;
        return 0;
    }
    const NotifyHandle h = s.nextHandle++;
    s.registrations[h] = reg;
    return h;
}

bool unregisterDeviceNotification(NotifyHandle notification)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.registrations.erase(notification))
        return fail(kErrorInvalidHandle);
    return true;
}

// ---- Bus controls.
namespace sim {

std::u16string plug(const std::shared_ptr<Device>& device)
{
    State& s = state();
    std::vector<std::function<void()>> wakeups;
    std::u16string path;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Plugging an attached device again returns its current path and sends no second arrival
        // message.
        for (const auto& a : s.attached)
            if (a.device == device)
                return a.path;
        plugLocked(s, device, wakeups);
        path = s.attached.back().path;
    }
    runWakeups(wakeups);
    return path;
}

void unplug(const std::shared_ptr<Device>& device, bool queryRemoveFirst)
{
    State& s = state();
    std::vector<std::function<void()>> wakeups;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        unplugLocked(s, device, queryRemoveFirst, wakeups);
    }
    runWakeups(wakeups);
}

// Yields an empty string for a detached device, which present() uses as its test.
std::u16string pathOf(const std::shared_ptr<Device>& device)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& a : s.attached)
        if (a.device == device)
            return a.path;
    return {};
}

bool present(const std::shared_ptr<Device>& device) { return !pathOf(device).empty(); }

// Handles that lost their device through a removal are counted as well, until they are closed.
std::size_t openHandleCount(const std::shared_ptr<Device>& device)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::size_t(std::count_if(s.files.begin(), s.files.end(),
                                     [&](const auto& f) { return f.second.device == device; }));
}

std::size_t interfaceRegistrations()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::size_t(std::count_if(s.registrations.begin(), s.registrations.end(), [](const auto& r) {
        return r.second.type == kDbtDevtypDeviceInterface;
    }));
}

// Detaches everything without sending messages and drops those still queued. Windows, events and
// the handle counter survive, so handles from before the reset are never issued again.
void reset()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.attached.clear();
    for (auto& [h, f] : s.files)
        f.connected = false;
    s.registrations.clear();
    for (auto& [h, w] : s.windows)
        w->queue.clear();
}

} // namespace sim
} // namespace usbdrv

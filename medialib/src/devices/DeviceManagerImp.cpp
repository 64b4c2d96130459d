// Discovery of capture cards and streaming encoders and the device list.
#include "DeviceManagerImp.h"

#include "medialib/DeviceTiming.h"
#include "medialib/FourCC.h"

#include "DevLogger.h"
#include "PortavioDevices.h"
#include "StreamingDevices.h"

#include <algorithm>
#include <mutex>

namespace MediaLib {

namespace {

// Each arrival starts this period again in waitForQuiet, so ten devices reported 50 ms apart hold
// start() for about 600 ms: 500 until the last one, then 100 of silence.
constexpr int kQuietMs = 100;
// One byte per version part, highest part on top, so a plain unsigned comparison puts versions in
// order: 0x0A040100 (10.4.1) falls below it and 0x0A050000 (10.5.0) above.
constexpr uint32_t kMinimumVersion = 0x0A040200; // 10.4.2

void logNotice(const void* object, const char* function, const void* device)
{
    DevLogger log;
    if (log.active()) log.header(object, function) << device;
}

} // namespace

DeviceManagerImp::DeviceManagerImp() = default;

DeviceManagerImp::~DeviceManagerImp() = default;

void DeviceManagerImp::start()
{
    // The capture side goes first because its cards must be in m_devices before openStreamingSdk
    // decides whether the list is empty. An error here does not stop the streaming side; it is
    // kept for status() and for deviceHandler, which then refuses every id.
    m_status = openCaptureSdk();
    openStreamingSdk();
}

HRESULT DeviceManagerImp::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The object has two COM bases, and COM tells objects apart by their IUnknown pointer, so a
    // request for IUnknown has to get the same base each time.
    if (riid == IID_IUnknown || riid == IID_IQMXStreamingDeviceNotificationCallback)
        *ppv = static_cast<IQMXStreamingDeviceNotificationCallback*>(this);
    else if (riid == IID_IPortavioDeviceNotificationCallback)
        *ppv = static_cast<IPortavioDeviceNotificationCallback*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG DeviceManagerImp::Release()
{
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    ULONG n = m_refs.release();
    if (n == 0) delete this;
    return n;
}

// The caller passes its lock on m_mutex. arrived() needs that same mutex to raise m_arrivals, so
// the wait has to let go of it while it blocks. Comparing the counter with the value seen before
// the wait keeps a spurious wake-up from counting as an arrival.
void DeviceManagerImp::waitForQuiet(std::unique_lock<std::mutex>& lock)
{
    // Until a whole quiet period passes without an arrival.
    for (;;) {
        uint64_t seen = m_arrivals;
        if (!deviceTiming().waitFor(m_arrival, lock, kQuietMs, [&] { return m_arrivals != seen; })) break;
    }
}

// Discovery and version check are independent: cards are listed even when the returned status is
// an error. SdkMissing means that no iterator could be made. SdkTooOld is the starting assumption,
// so it also covers a missing information interface and a failed version query.
int32_t DeviceManagerImp::openCaptureSdk()
{
    IPortavioIterator* iterator = nullptr;
    if (CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                         reinterpret_cast<void**>(&iterator)) != 0)
        iterator = nullptr;
    IPortavioDiscovery* discovery = nullptr;
    if (CoCreateInstance(CLSID_PortavioDiscovery, nullptr, CLSCTX_ALL, IID_IPortavioDiscovery,
                         reinterpret_cast<void**>(&discovery)) != 0)
        discovery = nullptr;
    if (discovery) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cardDiscovery = discovery;
        m_cardDiscovery->InstallDeviceNotifications(static_cast<IPortavioDeviceNotificationCallback*>(this));
        waitForQuiet(lock);
    }
    if (!iterator) return Errors::SdkMissing;
    int32_t status = Errors::SdkTooOld;
    if (auto* info = queryInterface<IPortavioAPIInformation>(iterator)) {
        int64_t version = 0;
        if (info->GetInt(fourCC("vers"), &version) == 0) {
            int32_t upper = int32_t(uint64_t(version) >> 32);
            uint32_t lower = uint32_t(uint64_t(version));
            // A version of 0 passes, as does any value with a positive upper half. With an upper
            // half of 0 the lower half decides, and a negative 64-bit value fails because its
            // upper half is below 0.
            if (version == 0 || upper > 0 || (upper == 0 && lower >= kMinimumVersion)) status = Errors::Success;
        }
        info->Release();
    }
    iterator->Release();
    return status;
}

void DeviceManagerImp::openStreamingSdk()
{
    IQMXStreamingDiscovery* discovery = nullptr;
    if (CoCreateInstance(CLSID_QMXStreamingDiscovery, nullptr, CLSCTX_ALL, IID_IQMXStreamingDiscovery,
                         reinterpret_cast<void**>(&discovery)) != 0)
        discovery = nullptr;
    // Held to the end of the method, so that no arrival can slip in between the test for an empty
    // list and the insertion of the placeholder.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (discovery) {
        m_streamingDiscovery = discovery;
        m_streamingDiscovery->InstallDeviceNotifications(static_cast<IQMXStreamingDeviceNotificationCallback*>(this));
        waitForQuiet(lock);
    }
    if (!m_devices.empty()) return;
    IPortavio* placeholder = createDummyPortavioStreamingDevice();
    Entry entry;
    if (addStreamingDevice(placeholder, entry) == 0) {
        // The placeholder sends no mode notifications of its own, so its first mode is delivered
        // by hand.
        entry.streaming->deviceModeChanged(fourCC("idle"));
        m_devices[entry.handler->deviceInfo().id] = entry;
    }
    // Gives up the reference that came with creation, whether or not the entry was made.
    placeholder->Release();
}

int32_t DeviceManagerImp::addPortavioDevice(IPortavio* device, Entry& out)
{
    auto card = std::shared_ptr<PortavioDevice>(new (std::nothrow) PortavioDevice());
    if (!card) return Errors::CannotMake;
    int32_t result = card->attach(device);
    if (result != 0) return result;
    auto handler = std::shared_ptr<DeviceHandler>(new (std::nothrow) DeviceHandler(card));
    if (!handler) return Errors::CannotMake;
    // The entry is filled in only after the attach and both allocations have succeeded, so on
    // failure the caller's entry stays as it was. The raw pointer beside the handler gives access
    // to calls that need the concrete type, such as attach and markRemoved.
    out.handler = handler;
    out.card = card.get();
    out.streaming = nullptr;
    return Errors::Success;
}

int32_t DeviceManagerImp::addStreamingDevice(IPortavio* device, Entry& out)
{
    auto encoder = std::shared_ptr<StreamingDevice>(new (std::nothrow) StreamingDevice());
    if (!encoder) return Errors::CannotMake;
    encoder->attach(device);
    auto handler = std::shared_ptr<DeviceHandler>(new (std::nothrow) DeviceHandler(encoder));
    if (!handler) return Errors::CannotMake;
    out.handler = handler;
    out.card = nullptr;
    out.streaming = encoder.get();
    return Errors::Success;
}

// Shared by both arrival callbacks. It first looks for a removed entry of the same kind to fill
// again and adds a new entry only when there is none. The list changes under m_mutex, while waking
// waitForQuiet and announcing the device wait until the lock is released.
HRESULT DeviceManagerImp::arrived(IPortavio* device, bool streaming)
{
    logNotice(static_cast<DeviceManager*>(this),
              streaming ? "MediaLib::DeviceManagerImp::StreamingDeviceArrived"
                        : "MediaLib::DeviceManagerImp::PortavioDeviceArrived",
              device);
    bool announce = false;
    DeviceInfo info;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed || !device) return 0;
        if (streaming) {
            auto* input = queryInterface<IQMXStreamingDeviceInput>(device);
            // A streaming device without the input interface is ignored and not counted as an
            // arrival. The query is only a test, so its reference is given back at once.
            if (!input) return 0;
            input->Release();
        }
        const int32_t type = streaming ? deviceTypeStreaming : deviceTypeCard;
        for (auto& item : m_devices) {
            Entry& e = item.second;
            if (e.handler->deviceInfo().type != type || e.handler->deviceState() != stateRemoved) continue;
            // Any device of the kind takes over the first removed entry; its id stays.
            if (streaming)
                e.streaming->attach(device);
            else
                e.card->attach(device);
            info = e.handler->deviceInfo();
            announce = true;
            break;
        }
        if (!announce) {
            Entry entry;
            int32_t result = streaming ? addStreamingDevice(device, entry) : addPortavioDevice(device, entry);
            if (result == 0) {
                info = entry.handler->deviceInfo();
                m_devices[info.id] = entry;
                announce = true;
            }
        }
        // Counted even when no entry could be made, since waitForQuiet measures the SDK's activity
        // and not the growth of the list.
        ++m_arrivals;
    }
    m_arrival.notify_all();
    // Called without m_mutex, which is not recursive: a listener that asked for the device list
    // from inside this call would otherwise block on it.
    if (announce) deviceArrived(info);
    return 0;
}

// Works in three steps: find the entry under the lock, switch a card off without it, then mark the
// device removed under the lock again. The entry stays in m_devices, where a later arrival can
// reuse it or purgeRemovedDevices can drop it. The streaming flag affects only the log text.
HRESULT DeviceManagerImp::removed(IPortavio* device, bool streaming)
{
    logNotice(static_cast<DeviceManager*>(this),
              streaming ? "MediaLib::DeviceManagerImp::StreamingDeviceRemoved"
                        : "MediaLib::DeviceManagerImp::PortavioDeviceRemoved",
              device);
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return 0;
        for (auto& item : m_devices)
            if (item.second.handler->isSameDevice(device)) {
                // A copy, so its shared handler keeps the device alive between the two locked
                // sections even if purgeRemovedDevices or shutdown empties the list meanwhile.
                entry = item.second;
                break;
            }
    }
    if (!entry.handler) return 0;
    // Switching off may pause; it runs outside the list's lock.
    if (entry.card) entry.handler->disableAll();
    DeviceInfo info;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Marked under the lock because arrived() searches for removed entries under the same
        // lock.
        if (entry.card) entry.card->markRemoved();
        if (entry.streaming) entry.streaming->markRemoved();
        info = entry.handler->deviceInfo();
    }
    deviceRemoved(info);
    return 0;
}

HRESULT DeviceManagerImp::PortavioDeviceArrived(IPortavio* device) { return arrived(device, false); }
HRESULT DeviceManagerImp::StreamingDeviceArrived(IPortavio* device) { return arrived(device, true); }
HRESULT DeviceManagerImp::PortavioDeviceRemoved(IPortavio* device) { return removed(device, false); }
HRESULT DeviceManagerImp::StreamingDeviceRemoved(IPortavio* device) { return removed(device, true); }

HRESULT DeviceManagerImp::StreamingDeviceModeChanged(IPortavio* device, uint32_t mode)
{
    std::shared_ptr<DeviceHandler> keep;
    StreamingDevice* target = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return 0;
        for (auto& item : m_devices)
            if (item.second.streaming && item.second.handler->isSameDevice(device)) {
                // The raw target pointer is used after the lock is released; this reference keeps
                // its owner alive until the call has returned.
                keep = item.second.handler;
                target = item.second.streaming;
                break;
            }
    }
    if (target) target->deviceModeChanged(mode);
    return 0;
}

bool DeviceManagerImp::listDevices(std::vector<DeviceInfo>& out)
{
    out.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& item : m_devices) out.push_back(item.second.handler->deviceInfo());
    }
    // The map yields entries by ascending id and the sort is stable, so devices with equal names
    // stay in id order.
    std::stable_sort(out.begin(), out.end(), [](const DeviceInfo& a, const DeviceInfo& b) { return a.name < b.name; });
    return !out.empty();
}

int32_t DeviceManagerImp::deviceHandler(int32_t id, std::shared_ptr<DeviceHandler>& out)
{
    // A failed capture SDK check blocks streaming devices and the placeholder too, although
    // listDevices still shows them.
    if (m_status != 0) return m_status;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) return Errors::Refused;
    out = it->second.handler;
    return Errors::Success;
}

int32_t DeviceManagerImp::createDefaultDevice(std::shared_ptr<DeviceHandler>&) { return Errors::CannotMake; }

void DeviceManagerImp::disableAllDevices()
{
    // Handlers are copied out first, since switching off may pause and must not hold up SDK
    // callbacks waiting for m_mutex.
    std::vector<std::shared_ptr<DeviceHandler>> handlers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& item : m_devices) handlers.push_back(item.second.handler);
    }
    for (auto& h : handlers) h->disableAll();
}

void DeviceManagerImp::purgeRemovedDevices(int32_t keepId)
{
    // Declared outside the locked block so that it is destroyed after the lock is released.
    // Handlers still shared elsewhere live on without their list entry.
    std::vector<std::shared_ptr<DeviceHandler>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (it->first != keepId && it->second.handler->deviceState() == stateRemoved) {
                dropped.push_back(it->second.handler);
                it = m_devices.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The handlers go here, outside the lock.
}

void DeviceManagerImp::shutdown()
{
    IQMXStreamingDiscovery* streaming;
    IPortavioDiscovery* cards;
    std::map<int32_t, Entry> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the sinks are removed: a callback that gets the lock from here on returns at
        // once and cannot add a device to a list about to be emptied.
        m_closed = true;
        streaming = m_streamingDiscovery;
        cards = m_cardDiscovery;
        m_streamingDiscovery = nullptr;
        m_cardDiscovery = nullptr;
    }
    // The SDK calls run without m_mutex, because a callback already under way may need it to
    // finish. The pointers were cleared under the lock, so a repeated shutdown does not release
    // them twice.
    if (streaming) {
        streaming->InstallDeviceNotifications(nullptr);
        streaming->Release();
    }
    if (cards) {
        cards->UninstallDeviceNotifications();
        cards->Release();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped into a local so that the handlers are destroyed outside the lock.
        devices.swap(m_devices);
    }
    devices.clear();
}

std::shared_ptr<DeviceManager> createDeviceManager()
{
    auto* manager = new (std::nothrow) DeviceManagerImp();
    if (!manager) return nullptr;
    manager->start();
    // The SDK may still hold the sinks for a moment; the object goes with
    // its last COM reference.
    return std::shared_ptr<DeviceManager>(static_cast<DeviceManager*>(manager), [manager](DeviceManager*) {
        manager->shutdown();
        static_cast<IPortavioDeviceNotificationCallback*>(manager)->Release();
    });
}

namespace {
std::once_flag g_managerOnce;
std::shared_ptr<DeviceManager> g_manager;
} // namespace

std::shared_ptr<DeviceManager> DeviceManager::instance(bool release)
{
    // Creation happens once per process. After a call with release set, the caller holds the
    // returned reference and later calls get an empty pointer, as call_once does not run again.
    std::call_once(g_managerOnce, [] { g_manager = createDeviceManager(); });
    if (!release) return g_manager;
    std::shared_ptr<DeviceManager> last = g_manager;
    g_manager.reset();
    return last;
}

} // namespace MediaLib

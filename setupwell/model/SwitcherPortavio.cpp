// Switchers presented by the capture-card SDK, and their notifier.
#include "model/SwitcherPortavio.h"

#include "usb/UsbDevice.h"
#include "usb/UsbSleep.h"

namespace QMX::SwitcherConfig {

namespace {
constexpr std::uint32_t kStatusPollMs = 500;

bool isPolledProduct(std::uint16_t pid) { return pid == 0xBD48 || pid == 0xBD5C; }

// The SDK numbers the targets the other way round; it has none above 2.
bool sdkTargetOf(std::uint8_t target, std::uint32_t* sdkTarget)
{
    if (target > 2)
        return false;
    *sdkTarget = target == 1 ? 2 : 1;
    return true;
}

void report(ProgressCallback progress, void* context, float value)
{
    if (progress)
        progress(context, value);
}
} // namespace

// ---------------------------------------------------------------- switcher

SwitcherPortavio::SwitcherPortavio(IPortavio* device) : m_device(device) {}

SwitcherPortavio* SwitcherPortavio::create(IPortavio* device)
{
    if (!device)
        return nullptr;
    auto* s = new SwitcherPortavio(device);
    s->m_attributes = com::Ref<IPortavioAttributes>::adopt(::queryInterface<IPortavioAttributes>(device));
    s->m_update = com::Ref<IPortavioFirmwareUpdate>::adopt(::queryInterface<IPortavioFirmwareUpdate>(device));
    s->m_config =
        com::Ref<IPortavioSwitcherConfiguration>::adopt(::queryInterface<IPortavioSwitcherConfiguration>(device));
    s->m_switcher = com::Ref<IPortavioSwitcher>::adopt(::queryInterface<IPortavioSwitcher>(device));
    if (!s->m_attributes || !s->m_update || !s->m_config) {
        s->release();
        return nullptr;
    }
    return s;
}

bool SwitcherPortavio::getProductId(std::uint16_t* out)
{
    std::int64_t value = 0;
    if (!out || m_attributes->GetInt(qmxAttributeUSBProductID, &value) < 0)
        return false;
    *out = std::uint16_t(value & 0xFFFF);
    return true;
}

bool SwitcherPortavio::checkRestartRequired(bool* restart)
{
    if (!restart)
        return false;
    if (!m_switcher) {
        *restart = false;
        return true;
    }
    BOOL ready = 0;
    if (m_switcher->IsReadyForUpdate(&ready) < 0)
        return false;
    if (ready) {
        *restart = false;
        return true;
    }
    // Not in its updatable state: restart it there; it leaves and comes back.
    if (m_switcher->RestartForUpdate() < 0)
        return false;
    *restart = true;
    return true;
}

bool SwitcherPortavio::beginUpdate() { return m_update->BeginUpdate() >= 0; }

bool SwitcherPortavio::endUpdate() { return m_update->EndUpdate() >= 0; }

bool SwitcherPortavio::writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address,
                                     const std::uint8_t* data, std::uint32_t length, ProgressCallback progress,
                                     void* context)
{
    std::uint32_t sdkTarget = 0;
    if (!sdkTargetOf(target, &sdkTarget) || kind > 1 || (!data && length))
        return false;
    bool restart = true;
    if (!checkRestartRequired(&restart) || restart)
        return false;

    report(progress, context, -1.0f);
    if (m_update->StartUpdate(data, address, length, sdkTarget) < 0)
        return false;
    // A device that stops reporting progress would otherwise hold the update
    // (and the window waiting for it) for ever.
    std::uint32_t lastPercent = 0;
    int stalled = 0;
    for (;;) {
        std::uint32_t percent = 0, done = 0, result = 0;
        if (m_update->GetStatus(&percent, &done, &result) < 0)
            return false;
        report(progress, context, percent == 0 ? -1.0f : (percent >= 100 ? 1.0f : float(percent) / 100.0f));
        if (done)
            return result != 0;
        if (percent == lastPercent) {
            if (++stalled >= kPortavioUpdateStallPolls)
                return false;
        } else {
            stalled = 0;
            lastPercent = percent;
        }
        QMX::USB::sleepMilliseconds(kStatusPollMs);
    }
}

bool SwitcherPortavio::takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t) const
{
    return kind <= 1 && target <= 2;
}

SectionFit SwitcherPortavio::fitsSections(const std::vector<SectionPlacement>& sections)
{
    std::uint16_t pid = 0;
    if (!getProductId(&pid))
        return SectionFit::Unknown;
    return controllerFlashFit(sections, QMX::USB::AbstractUSBDevice::kSectorSize,
                              QMX::USB::OvikSwitcherUSBInstance::sectorCountOf(pid), sdkTargetOf);
}

bool SwitcherPortavio::readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback)
{
    if (!out)
        return false;
    std::uint8_t value = 0;
    // The device's addresses are 16 bits wide; a wider one is not wrapped onto another byte.
    if (address > 0xFFFF || m_config->ReadByte(std::uint16_t(address), &value) < 0) {
        *out = fallback;
        return false;
    }
    *out = value;
    return true;
}

bool SwitcherPortavio::writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached)
{
    if (cached && *cached == value)
        return true;
    return address <= 0xFFFF && m_config->WriteByte(std::uint16_t(address), value) >= 0;
}

// ---------------------------------------------------------------- notifier

// Forwards the SDK's reports to the notifier while it exists. The lock is
// held across each report, so detaching waits for one in progress.
class SwitcherPortavioAPINotifier::Gate final : public IQMXStreamingDeviceNotificationCallback {
public:
    explicit Gate(SwitcherPortavioAPINotifier* target) : m_target(target) {}

    void detach()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_target = nullptr;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IQMXStreamingDeviceNotificationCallback)
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IQMXStreamingDeviceNotificationCallback*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override
    {
        const ULONG n = m_refs.release();
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT StreamingDeviceArrived(IPortavio* device) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_target ? m_target->StreamingDeviceArrived(device) : S_OK;
    }
    HRESULT StreamingDeviceRemoved(IPortavio* device) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_target ? m_target->StreamingDeviceRemoved(device) : S_OK;
    }
    HRESULT StreamingDeviceModeChanged(IPortavio* device, std::uint32_t mode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_target ? m_target->StreamingDeviceModeChanged(device, mode) : S_OK;
    }

private:
    ~Gate() = default;
    // Recursive: a delegate may destroy the notifier from inside a report.
    std::recursive_mutex m_mutex;
    SwitcherPortavioAPINotifier* m_target;
    com::RefCount m_refs;
};

namespace {
std::mutex g_notifierMutex;
SwitcherPortavioAPINotifier* g_notifier = nullptr;
} // namespace

ISwitcherNotifier* createSwitcherPortavioAPINotifier()
{
    std::lock_guard<std::mutex> lock(g_notifierMutex);
    if (g_notifier)
        return nullptr;
    g_notifier = new SwitcherPortavioAPINotifier;
    return g_notifier;
}

SwitcherPortavioAPINotifier::~SwitcherPortavioAPINotifier()
{
    {
        std::lock_guard<std::mutex> lock(g_notifierMutex);
        if (g_notifier == this)
            g_notifier = nullptr;
    }
    if (m_discovery) {
        m_discovery->UninstallDeviceNotifications();
        m_discovery.reset();
    }
    if (m_gate) {
        m_gate->detach();
        m_gate->Release();
        m_gate = nullptr;
    }
    for (auto& [device, switcher] : m_polled) {
        device->Release();
        switcher->release();
    }
    m_polled.clear();
    std::lock_guard<std::mutex> lock(m_announcedMutex);
    for (auto& [device, switcher] : m_announced) {
        device->Release();
        switcher->release();
    }
    m_announced.clear();
}

bool SwitcherPortavioAPINotifier::destroy()
{
    delete this;
    return true;
}

bool SwitcherPortavioAPINotifier::start(ISwitcherNotificationDelegate* delegate, QMX::USB::HWND)
{
    if (m_started)
        return false;
    m_delegate = delegate;
    m_started = true;
    IQMXStreamingDiscovery* discovery = nullptr;
    if (CoCreateInstance(CLSID_QMXStreamingDiscovery, nullptr, CLSCTX_ALL, IID_IQMXStreamingDiscovery,
                         reinterpret_cast<void**>(&discovery)) < 0 ||
        !discovery)
        return true; // no SDK: nothing is announced; poll finds nothing either
    m_discovery = com::Ref<IQMXStreamingDiscovery>::adopt(discovery);
    m_gate = new Gate(this);
    m_discovery->InstallDeviceNotifications(m_gate);
    return true;
}

void SwitcherPortavioAPINotifier::setEnabled(bool enabled) { m_enabled.store(enabled); }

std::size_t SwitcherPortavioAPINotifier::announcedCount() const
{
    std::lock_guard<std::mutex> lock(m_announcedMutex);
    return m_announced.size();
}

void SwitcherPortavioAPINotifier::poll()
{
    if (!m_enabled.load())
        return;
    // A polled switcher is present while its configuration memory answers.
    for (auto it = m_polled.begin(); it != m_polled.end();) {
        bool present = false;
        if (auto* config = ::queryInterface<IPortavioSwitcherConfiguration>(it->first)) {
            std::uint8_t value = 0;
            present = config->ReadByte(0, &value) == S_OK;
            config->Release();
        }
        if (present) {
            ++it;
            continue;
        }
        IPortavio* device = it->first;
        SwitcherPortavio* switcher = it->second;
        if (m_delegate)
            m_delegate->switcherRemoved(switcher);
        it = m_polled.erase(it);
        device->Release();
        switcher->release();
    }
    if (!m_polled.empty())
        return;

    IPortavioIterator* iterator = nullptr;
    if (CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                         reinterpret_cast<void**>(&iterator)) < 0 ||
        !iterator)
        return;
    IPortavio* next = nullptr;
    while (iterator->Next(&next) == S_OK && next) {
        auto device = com::Ref<IPortavio>::adopt(next);
        next = nullptr;
        std::uint16_t pid = 0;
        bool wanted = false;
        if (auto* sw = ::queryInterface<IPortavioSwitcher>(device.get())) {
            wanted = sw->GetProductID(&pid) >= 0 && isPolledProduct(pid);
            sw->Release();
        }
        if (!wanted || m_polled.count(device.get()))
            continue;
        SwitcherPortavio* switcher = SwitcherPortavio::create(device.get());
        if (!switcher)
            continue;
        m_polled[device.get()] = switcher;
        device.detach(); // the map's reference
        if (m_delegate)
            m_delegate->switcherAdded(switcher);
    }
    iterator->Release();
}

HRESULT SwitcherPortavioAPINotifier::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IQMXStreamingDeviceNotificationCallback)
        return E_NOINTERFACE;
    *ppv = static_cast<IQMXStreamingDeviceNotificationCallback*>(this);
    return S_OK;
}

HRESULT SwitcherPortavioAPINotifier::StreamingDeviceArrived(IPortavio* device)
{
    if (!device)
        return S_OK;
    std::int64_t pid = 0;
    bool corrin = false;
    if (auto* attributes = ::queryInterface<IPortavioAttributes>(device)) {
        corrin = attributes->GetInt(qmxAttributeUSBProductID, &pid) >= 0 && (pid & 0xFFFF) == 0xBD52;
        attributes->Release();
    }
    if (!corrin)
        return S_OK;
    SwitcherPortavio* switcher = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_announcedMutex);
        if (m_announced.count(device))
            return S_OK; // reported once
        switcher = SwitcherPortavio::create(device);
        if (!switcher)
            return S_OK;
        device->AddRef();
        m_announced[device] = switcher;
    }
    if (m_delegate)
        m_delegate->switcherAdded(switcher);
    return S_OK;
}

HRESULT SwitcherPortavioAPINotifier::StreamingDeviceRemoved(IPortavio* device)
{
    SwitcherPortavio* switcher = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_announcedMutex);
        auto it = m_announced.find(device);
        if (it == m_announced.end())
            return S_OK;
        switcher = it->second;
        m_announced.erase(it);
    }
    if (m_delegate)
        m_delegate->switcherRemoved(switcher);
    device->Release();
    switcher->release();
    return S_OK;
}

HRESULT SwitcherPortavioAPINotifier::StreamingDeviceModeChanged(IPortavio* device, std::uint32_t mode)
{
    if (!m_enabled.load() || mode != qmxStreamingDeviceFirmwareUpdating)
        return S_OK;
    SwitcherPortavio* switcher = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_announcedMutex);
        auto it = m_announced.find(device);
        if (it == m_announced.end())
            return S_OK;
        switcher = it->second;
        switcher->addRef();
    }
    if (m_delegate)
        m_delegate->switcherRequiresUpdate(switcher);
    switcher->release();
    return S_OK;
}

} // namespace QMX::SwitcherConfig

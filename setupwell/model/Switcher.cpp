// Switchers common to every back end, the switcher attached through the USB
// driver, and its notifier.
#include "model/Switcher.h"

#include "portavio/streaming.h"

#include <cstdio>
#include <mutex>

namespace QMX::SwitcherConfig {

namespace {
// Reads and writes switcher settings and tracks the switchers attached over USB. SwitcherCommon
// turns each setting into accesses to configuration memory; SwitcherUserland shifts the address by
// the instance's base and passes it to its Userland back end. A SwitcherUSBNotifier is created,
// then started once, after which its USB notifier instance drives deviceAdded and deviceRemoved.
// These maintain the map of switchers and tell the delegate. The map holds one reference on the
// instance and one on the switcher for each entry.
const ExpectedSoftware kExpected[] = {
    {0xBD48, 44, 0, 0x4C9E4BA8, 0},          {0xBD52, 18, 0, 0x7663F31E, 0}, {0xBD5C, 40, 255, 0xD662F1AD, 0},
    {0xBD6E, 20, 0, 0x5591B5E4, 0},          {0xBD81, 40, 0, 0x07655A58, 0}, {0xBD87, 38, 0, 0xC20676D7, 0x7286E80A},
    {0xBDA0, 11, 0, 0x327C9E66, 0x6F96D702},
};

struct ModelName {
    std::uint16_t productId;
    const char* name;
};
// Holds the same products as kExpected. A product listed only here would have a name, but
// isSoftwareUpToDate would be false for it.
const ModelName kModelNames[] = {
    {0xBD48, "OVIK Halden 1"}, {0xBD52, "OVIK Corrin"},   {0xBD5C, "OVIK Halden 2"}, {0xBD6E, "OVIK Wendra S"},
    {0xBD81, "OVIK Wendra 1"}, {0xBD87, "OVIK Wendra 2"}, {0xBDA0, "OVIK Lorvic 2"},
};
} // namespace

// The result points into a static table, so it stays valid and must not be freed. An unknown
// product gives null.
const ExpectedSoftware* expectedSoftware(std::uint16_t productId)
{
    for (const auto& e : kExpected)
        if (e.productId == productId)
            return &e;
    return nullptr;
}

const char* switcherModelName(std::uint16_t productId)
{
    for (const auto& m : kModelNames)
        if (m.productId == productId)
            return m.name;
    return nullptr;
}

// ---------------------------------------------------------------- common

std::uint32_t SwitcherCommon::addRef() { return m_refCount.fetch_add(1) + 1; }

std::uint32_t SwitcherCommon::release()
{
    // Only the caller that takes the count from 1 to 0 sees n == 0, so the object is deleted once.
    // The local also keeps the return value usable after the delete.
    const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

bool SwitcherCommon::getModelName(std::string* out)
{
    std::uint16_t pid = 0;
    if (!out || !getProductId(&pid))
        return false;
    const char* name = switcherModelName(pid);
    // A product without a name is a failure, and the caller's string is left as it was.
    if (!name)
        return false;
    *out = name;
    return true;
}

bool SwitcherCommon::isReady()
{
    std::uint32_t v = 0;
    // Four bytes are read and the shift drops the last: 0x7CA58E12 becomes 0x7CA58E, which
    // matches. A unit whose address is not programmed yet, or a failed read, counts as not ready.
    return readUInt32(SwitcherAddress::MacAddress, &v, 0) && (v >> 8) == kMakerMacPrefix;
}

bool SwitcherCommon::isSoftwareUpToDate()
{
    std::uint16_t pid = 0, fpga = 0;
    std::uint8_t cpu = 0;
    std::uint32_t checksum = 0;
    if (!getProductId(&pid))
        return false;
    const ExpectedSoftware* e = expectedSoftware(pid);
    if (!e || !getFpgaVersion(&fpga) || !getCpuVersion(&cpu) || !getCpuChecksum(&checksum))
        return false;
    // Equality, not a minimum: newer software than the table lists also counts as not up to date.
    // The table's xmegaCrc takes no part.
    return fpga == e->fpgaVersion && cpu == e->cpuVersion && checksum == e->cpuChecksum;
}

bool SwitcherCommon::getFpgaVersion(std::uint16_t* out)
{
    return out && readUInt16(SwitcherAddress::FpgaVersion, out, 0);
}

bool SwitcherCommon::getCpuVersion(std::uint8_t* out) { return out && readByte(SwitcherAddress::CpuVersion, out, 0); }

bool SwitcherCommon::getCpuChecksum(std::uint32_t* out)
{
    return out && readUInt32(SwitcherAddress::CpuChecksum, out, 0);
}

bool SwitcherCommon::getCpuFilesystemId(std::uint8_t* out)
{
    return out && readByte(SwitcherAddress::CpuFilesystemId, out, 0);
}

bool SwitcherCommon::getAddressMode(int* out)
{
    std::uint8_t v = 0;
    // Modes 0 to 2 are accepted; 3 and above fail without touching the caller's value.
    if (!out || !readByte(SwitcherAddress::AddressMode, &v, 0) || v > 2)
        return false;
    *out = v;
    return true;
}

bool SwitcherCommon::setAddressMode(std::uint8_t mode)
{
    return writeByte(SwitcherAddress::AddressMode, mode, nullptr);
}

bool SwitcherCommon::getMacAddress(std::string* out)
{
    std::uint8_t b[6];
    for (std::uint32_t i = 0; i < 6; ++i)
        if (!readByte(SwitcherAddress::MacAddress + i, &b[i], 0))
            return false;
    if (!out)
        return false;
    // Six pairs of hex digits, five colons and the terminating zero make 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    *out = text;
    return true;
}

// Goes to the device on every call; the cache is never used as the answer. It is refreshed here so
// that a later setCachedAddress can compare against it.
bool SwitcherCommon::getCachedAddress(std::uint32_t address, std::optional<std::uint32_t>& cache, std::string* out)
{
    std::uint32_t v = 0;
    if (!out || !readUInt32(address, &v, 0))
        return false;
    cache = v;
    ipToString(out, v);
    return true;
}

bool SwitcherCommon::setCachedAddress(std::uint32_t address, std::optional<std::uint32_t>& cache,
                                      const std::string& text)
{
    std::uint32_t value = 0;
    // Text that does not parse ends the call before anything is written.
    if (!stringToIp(&value, text))
        return false;
    // An unset cache never equals the value, so the first write reaches the device.
    std::uint32_t cached = cache ? *cache : ~value;
    // For an unset cache and value 0xC0A80001, cached is 0x3F57FFFE. Every bit is inverted, so
    // each of the four bytes differs, not just the number as a whole.
    if (!writeUInt32(address, value, &cached))
        return false;
    cache = cached;
    return true;
}

// No cache is needed because the current addresses it serves have no setters.
bool SwitcherCommon::getAddress(std::uint32_t address, std::string* out)
{
    std::uint32_t v = 0;
    if (!out || !readUInt32(address, &v, 0))
        return false;
    ipToString(out, v);
    return true;
}

bool SwitcherCommon::getIpAddress(std::string* out)
{
    return getCachedAddress(SwitcherAddress::StaticIp, m_ipCache, out);
}
bool SwitcherCommon::setIpAddress(const std::string& t)
{
    return setCachedAddress(SwitcherAddress::StaticIp, m_ipCache, t);
}
bool SwitcherCommon::getSubnetMask(std::string* out)
{
    return getCachedAddress(SwitcherAddress::StaticMask, m_maskCache, out);
}
bool SwitcherCommon::setSubnetMask(const std::string& t)
{
    return setCachedAddress(SwitcherAddress::StaticMask, m_maskCache, t);
}
bool SwitcherCommon::getGateway(std::string* out)
{
    return getCachedAddress(SwitcherAddress::StaticGateway, m_gatewayCache, out);
}
bool SwitcherCommon::setGateway(const std::string& t)
{
    return setCachedAddress(SwitcherAddress::StaticGateway, m_gatewayCache, t);
}
bool SwitcherCommon::getCurrentIpAddress(std::string* out) { return getAddress(SwitcherAddress::CurrentIp, out); }
bool SwitcherCommon::getCurrentSubnetMask(std::string* out) { return getAddress(SwitcherAddress::CurrentMask, out); }
bool SwitcherCommon::getCurrentGateway(std::string* out) { return getAddress(SwitcherAddress::CurrentGateway, out); }

// Only places the request. Callers poll isSettingsSaved() to learn when the byte has gone back to
// 0.
bool SwitcherCommon::saveSettings() { return writeByte(SwitcherAddress::SaveRequest, 1, nullptr); }

bool SwitcherCommon::isSettingsSaved()
{
    // Both the start value and the fallback are 1, so a failed read looks like a save still
    // pending and not a finished one.
    std::uint8_t v = 1;
    return readByte(SwitcherAddress::SaveRequest, &v, 1) && v == 0;
}

// ---------------------------------------------------------------- USB switcher

SwitcherUserland::SwitcherUserland(QMX::USB::OvikSwitcherUSBInstance* instance)
    : m_instance(instance), m_userland(new Userland(instance))
{
    // This reference belongs to the switcher and is separate from the one the notifier's map takes
    // in deviceAdded.
    m_instance->AddRef();
}

SwitcherUserland::~SwitcherUserland()
{
    // The back end was built on the instance, so it goes first, while the instance is still held.
    delete m_userland;
    m_instance->Release();
}

bool SwitcherUserland::getProductId(std::uint16_t* out) { return out && m_userland->getProductId(out); }

bool SwitcherUserland::checkRestartRequired(bool* restart)
{
    if (restart)
        *restart = false;
    return true;
}

bool SwitcherUserland::writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address,
                                     const std::uint8_t* data, std::uint32_t length, ProgressCallback progress,
                                     void* context)
{
    return m_userland->writeFirmware(kind, target, address, data, length, progress, context);
}

bool SwitcherUserland::takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t) const
{
    // Kinds 0 and 1 are accepted and the back end decides on the target; the address plays no
    // part.
    return kind <= 1 && m_userland->takesTarget(target);
}

SectionFit SwitcherUserland::fitsSections(const std::vector<SectionPlacement>& sections)
{
    return m_userland->sectionFit(sections);
}

bool SwitcherUserland::readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback)
{
    if (!out)
        return false;
    // Callers use offsets from SwitcherAddress, such as 32 for StaticIp; the instance's base is
    // added only here and in writeByte.
    return m_userland->readByte(address + m_instance->ConfigurationBase(), out, fallback);
}

bool SwitcherUserland::writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached)
{
    // The back end gets a pointer to this copy, so the caller's const byte cannot change. A null
    // pointer is passed on as null.
    std::uint8_t copy = cached ? *cached : 0;
    return m_userland->writeByte(address + m_instance->ConfigurationBase(), value, cached ? &copy : nullptr);
}

// ---------------------------------------------------------------- notifier

namespace {
std::mutex g_queryMutex;
// Empty until set, in which case sdkTakesBD52 asks the SDK itself.
CaptureSdkVersionQuery g_versionQuery;
std::mutex g_notifierMutex;
SwitcherUSBNotifier* g_usbNotifier = nullptr;
} // namespace

bool captureSdkTakesBD52(std::int64_t version)
{
    const std::int64_t major = (version >> 24) & 0xFF;
    const std::int64_t minor = (version >> 16) & 0xFF;
    // 0x08050000 is major 8, minor 5 and passes; 0x08040000 does not. From 0x09000000 up the first
    // test passes whatever the minor number is.
    return version > 0x08FFFFFF || (major == 8 && minor > 4);
}

void setCaptureSdkVersionQuery(CaptureSdkVersionQuery query)
{
    std::lock_guard<std::mutex> lock(g_queryMutex);
    g_versionQuery = std::move(query);
}

bool queryCaptureSdkVersion(std::int64_t* version)
{
    if (!version)
        return false;
    IQMXStreamingDiscovery* discovery = nullptr;
    // COM must already be initialised on the calling thread, or this fails and the version counts
    // as unknown.
    if (CoCreateInstance(CLSID_QMXStreamingDiscovery, nullptr, CLSCTX_ALL, IID_IQMXStreamingDiscovery,
                         reinterpret_cast<void**>(&discovery)) < 0 ||
        !discovery)
        return false;
    auto* info = ::queryInterface<IPortavioAPIInformation>(discovery);
    // The queried interface carries its own reference, so discovery can go before info is used.
    discovery->Release();
    if (!info)
        return false;
    std::int64_t value = 0;
    const HRESULT hr = info->GetInt(qmxAPIInformationVersion, &value);
    // Released before the result is tested, so the failure path does not leak it.
    info->Release();
    if (hr < 0)
        return false;
    *version = value;
    return true;
}

static bool sdkTakesBD52()
{
    CaptureSdkVersionQuery query;
    {
        std::lock_guard<std::mutex> lock(g_queryMutex);
        // Copied under the lock but called outside it, so a slow query blocks nobody and one that
        // calls setCaptureSdkVersionQuery does not deadlock.
        query = g_versionQuery;
    }
    std::int64_t version = 0;
    const bool known = query ? query(&version) : queryCaptureSdkVersion(&version);
    return known && captureSdkTakesBD52(version);
}

ISwitcherNotifier* createSwitcherUSBNotifier()
{
    // Held across both the test and the creation, so two callers at once cannot each make a
    // notifier.
    std::lock_guard<std::mutex> lock(g_notifierMutex);
    if (g_usbNotifier)
        return nullptr;
    g_usbNotifier = new SwitcherUSBNotifier;
    return g_usbNotifier;
}

SwitcherUSBNotifier::~SwitcherUSBNotifier()
{
    {
        std::lock_guard<std::mutex> lock(g_notifierMutex);
        if (g_usbNotifier == this)
            g_usbNotifier = nullptr;
    }
    // Ends the source of device reports before the map they use is emptied.
    delete m_notifier;
    m_notifier = nullptr;
    // Gives back the map's references without telling the delegate. A switcher that someone else
    // holds lives on, with its own reference on the instance.
    for (auto& [instance, switcher] : m_switchers) {
        instance->Release();
        switcher->release();
    }
    m_switchers.clear();
}

bool SwitcherUSBNotifier::destroy()
{
    delete this;
    return true;
}

bool SwitcherUSBNotifier::start(ISwitcherNotificationDelegate* delegate, QMX::USB::HWND window)
{
    if (m_started)
        return false;
    // Set before the USB notifier instance exists, since that object receives this and can report
    // devices from then on.
    m_delegate = delegate;
    // Decided once per start; replacing the query later does not affect a notifier that is already
    // running.
    const bool bd52 = sdkTakesBD52();
    m_started = true;
    m_notifier = new QMX::USB::OvikSwitcherUSBNotifierInstance(window, 0, this, bd52);
    return true;
}

bool SwitcherUSBNotifier::handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam)
{
    return m_notifier && m_notifier->handleDeviceChange(wParam, lParam);
}

void SwitcherUSBNotifier::deviceAdded(QMX::USB::OvikSwitcherUSBInstance* instance)
{
    auto* switcher = new SwitcherUserland(instance);
    // Taken before any old entry is released, so the instance keeps a reference throughout when it
    // is reported twice.
    instance->AddRef();
    auto old = m_switchers.find(instance);
    if (old != m_switchers.end()) {
        old->first->Release();
        old->second->release();
    }
    m_switchers[instance] = switcher;
    // Reported last, when the map already counts the new switcher. A delegate that keeps the
    // pointer past the removal report needs its own addRef().
    if (m_delegate)
        m_delegate->switcherAdded(switcher);
}

void SwitcherUSBNotifier::deviceRemoved(QMX::USB::OvikSwitcherUSBInstance* instance)
{
    auto it = m_switchers.find(instance);
    // An instance that was never added, or is already removed, is ignored.
    if (it == m_switchers.end())
        return;
    SwitcherUserland* switcher = it->second;
    // The delegate is told while the map still holds its references, so the pointer is valid
    // during the call. After release() below it may not be.
    if (m_delegate)
        m_delegate->switcherRemoved(switcher);
    m_switchers.erase(it);
    instance->Release();
    switcher->release();
}

} // namespace QMX::SwitcherConfig

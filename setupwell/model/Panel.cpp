// Control panels and the GPI/tally box: configuration bytes, tally mapping,
// power test and their notifiers.
#include "model/Panel.h"
#include "model/Userland.h"
#include "usb/Atmel.h"

#include <mutex>

namespace QMX::SwitcherConfig {

using QMX::Atmel::ButtonPanelInstance;
using QMX::Atmel::OvikPanelUSBInstance;

namespace {
const ExpectedPanelSoftware kExpectedPanels[] = {
    {0xBD4A, 0x0C, 0x15, 0x3A81C6D2},
    {0xBD57, 0x0E, 0x15, 0x9B04E17F},
    {0xBD50, 0x00, 0x20, 0x51E2A94C},
};

std::mutex g_mutex;
PanelNotifier* g_panelNotifier = nullptr;
GPITallyNotifier* g_gpiNotifier = nullptr;
} // namespace

const ExpectedPanelSoftware* expectedPanelSoftware(std::uint16_t productId)
{
    for (const auto& e : kExpectedPanels)
        if (e.productId == productId)
            return &e;
    return nullptr;
}

bool tallyAddress(std::uint8_t index, std::uint32_t* address)
{
    const std::uint32_t a = std::uint8_t(index - 74);
    if (a >= 190)
        return false;
    *address = a;
    return true;
}

// ---------------------------------------------------------------- common

template <class I, class T>
AtmelDeviceBase<I, T>::AtmelDeviceBase(T* instance) : m_instance(instance)
{
    m_backEnd = new AtmelUserland(instance);
    m_instance->AddRef();
}

template <class I, class T>
AtmelDeviceBase<I, T>::~AtmelDeviceBase()
{
    m_instance->Release();
    delete m_backEnd;
}

template <class I, class T>
bool AtmelDeviceBase<I, T>::getProductId(std::uint16_t* out)
{
    return m_backEnd->getProductId(out);
}

template <class I, class T>
bool AtmelDeviceBase<I, T>::writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address,
                                          const std::uint8_t* data, std::uint32_t length, ProgressCallback progress,
                                          void* context)
{
    if (kind == 2)
        return m_backEnd->writeAvr32(address, data, length, progress, context);
    return m_backEnd->writeFirmware(kind, target, address, data, length, progress, context);
}

template <class I, class T>
bool AtmelDeviceBase<I, T>::takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t address) const
{
    // The controller's own sections, or the AVR32 image from its start.
    return (kind <= 1 && m_backEnd->takesTarget(target)) || (kind == 2 && address == 0);
}

template <class I, class T>
SectionFit AtmelDeviceBase<I, T>::fitsSections(const std::vector<SectionPlacement>& sections)
{
    return m_backEnd->sectionFit(sections);
}

template <class I, class T>
SectionFit AtmelDeviceBase<I, T>::fitsSectionsAsItIs(const std::vector<SectionPlacement>& sections)
{
    // Before the offer the AVR32 is left alone: taking its link stops the
    // chip's program, which only an update the user agreed to may do. A
    // program too large for its flash is found when the update begins,
    // still before anything is erased.
    return m_backEnd->sectionFitWithoutTheChip(sections);
}

template <class I, class T>
bool AtmelDeviceBase<I, T>::readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback)
{
    return m_backEnd->readByte(address, out, fallback);
}

template <class I, class T>
bool AtmelDeviceBase<I, T>::writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached)
{
    if (cached && *cached == value)
        return true;
    return m_backEnd->writeByte(address, value, nullptr);
}

template <class I, class T>
bool AtmelDeviceBase<I, T>::isReady()
{
    std::uint32_t v = 0;
    return this->readUInt32(PanelAddress::Readiness, &v, 0) && v != 0 && v != 0xFFFFFFFF;
}

template <class I, class T>
bool AtmelDeviceBase<I, T>::readOne(std::uint32_t address, std::uint8_t& out)
{
    return readByte(address, &out, 0);
}

template class AtmelDeviceBase<IPanel, OvikPanelUSBInstance>;
template class AtmelDeviceBase<IGPITally, ButtonPanelInstance>;

// ---------------------------------------------------------------- panel

bool Panel::getModelName(std::string& out)
{
    std::uint16_t pid = 0;
    if (!getProductId(&pid))
        return false;
    if (pid == 0xBD4A)
        out = "OVIK Tessel 1";
    else if (pid == 0xBD57)
        out = "OVIK Tessel 2";
    else
        return false;
    return true;
}

bool Panel::getFpgaVersion(std::uint8_t& out) { return readOne(PanelAddress::FpgaVersion, out); }
bool Panel::getAvr32Version(std::uint8_t& out) { return readOne(PanelAddress::Avr32Version, out); }
bool Panel::getAvr32Checksum(std::uint32_t& out) { return readUInt32(PanelAddress::Avr32Checksum, &out, 0); }

bool Panel::isSoftwareUpToDate()
{
    std::uint16_t pid = 0;
    std::uint8_t fpga = 0, avr = 0;
    std::uint32_t checksum = 0;
    if (!getProductId(&pid) || !getFpgaVersion(fpga) || !getAvr32Version(avr) || !getAvr32Checksum(checksum))
        return false;
    const ExpectedPanelSoftware* e = pid == 0xBD50 ? nullptr : expectedPanelSoftware(pid);
    return e && fpga == e->fpgaVersion && avr == e->avr32Version && checksum == e->avr32Checksum;
}

// ---------------------------------------------------------------- GPI/tally box

bool GPITally::getModelName(std::string& out)
{
    std::uint16_t pid = 0;
    if (!getProductId(&pid) || pid != 0xBD50)
        return false;
    out = "Cuebox";
    return true;
}

bool GPITally::isPowered()
{
    std::uint8_t status = 0;
    return m_instance->ReadStatusE1(&status) && status != 0;
}

bool GPITally::getAvr32Version(std::uint8_t& out) { return readOne(GpiAddress::Avr32Version, out); }
bool GPITally::getAvr32Checksum(std::uint32_t& out) { return readUInt32(GpiAddress::Avr32Checksum, &out, 0); }

bool GPITally::isSoftwareUpToDate()
{
    std::uint8_t avr = 0;
    std::uint32_t checksum = 0;
    const ExpectedPanelSoftware* e = expectedPanelSoftware(0xBD50);
    return getAvr32Version(avr) && getAvr32Checksum(checksum) && avr == e->avr32Version && checksum == e->avr32Checksum;
}

bool GPITally::getAddressMode(int& out)
{
    std::uint8_t v = 0;
    if (!readOne(GpiAddress::AddressMode, v) || v > 2)
        return false;
    out = v;
    return true;
}

bool GPITally::setAddressMode(std::uint8_t mode) { return writeByte(GpiAddress::AddressMode, mode, nullptr); }

bool GPITally::getCached(std::uint32_t address, std::uint32_t& cache, std::string& out)
{
    const bool ok = readUInt32(address, &cache, 0);
    if (ok)
        ipToString(&out, cache);
    return ok;
}

bool GPITally::setCached(std::uint32_t address, std::uint32_t* cache, const std::string& text)
{
    std::uint32_t value = 0;
    return stringToIp(&value, text) && writeUInt32(address, value, cache);
}

bool GPITally::setUncached(std::uint32_t address, std::uint32_t& cache, const std::string& text)
{
    std::uint32_t value = 0;
    if (!stringToIp(&value, text) || !writeUInt32(address, value, nullptr))
        return false;
    cache = value;
    return true;
}

bool GPITally::getCurrentIpAddress(std::string& out) { return getCached(GpiAddress::CurrentIp, m_currentIp, out); }
bool GPITally::getCurrentSubnetMask(std::string& out) { return getCached(GpiAddress::CurrentMask, m_currentMask, out); }
bool GPITally::getCurrentGateway(std::string& out)
{
    return getCached(GpiAddress::CurrentGateway, m_currentGateway, out);
}
bool GPITally::getIpAddress(std::string& out) { return getCached(GpiAddress::Ip, m_ip, out); }
bool GPITally::setIpAddress(const std::string& text) { return setCached(GpiAddress::Ip, &m_ip, text); }
bool GPITally::getSubnetMask(std::string& out) { return getCached(GpiAddress::Mask, m_mask, out); }
bool GPITally::setSubnetMask(const std::string& text) { return setCached(GpiAddress::Mask, &m_mask, text); }
bool GPITally::getGateway(std::string& out) { return getCached(GpiAddress::Gateway, m_gateway, out); }
bool GPITally::setGateway(const std::string& text) { return setUncached(GpiAddress::Gateway, m_gateway, text); }
bool GPITally::getSwitcherAddress(std::string& out)
{
    return getCached(GpiAddress::SwitcherAddress, m_switcherAddress, out);
}
bool GPITally::setSwitcherAddress(const std::string& text)
{
    return setUncached(GpiAddress::SwitcherAddress, m_switcherAddress, text);
}

bool GPITally::getSwitcherMode(bool& out)
{
    std::uint8_t v = 0;
    if (!readOne(GpiAddress::SwitcherMode, v))
        return false;
    out = v == 1;
    return true;
}

bool GPITally::setSwitcherMode(bool works) { return writeByte(GpiAddress::SwitcherMode, works ? 1 : 0, nullptr); }

bool GPITally::applyNetworkSettings()
{
    return writeByte(GpiAddress::Command, GpiAddress::ApplyNetworkSettings, nullptr);
}

bool GPITally::readTallyByte(std::uint8_t index, std::uint8_t& out)
{
    std::uint32_t address = 0;
    out = 0;
    return tallyAddress(index, &address) && readOne(address, out);
}

bool GPITally::writeTallyByte(std::uint8_t index, std::uint8_t value)
{
    std::uint32_t address = 0;
    return tallyAddress(index, &address) && writeByte(address, value, nullptr);
}

// ---------------------------------------------------------------- notifiers

template <class D, class I, class N, class G>
AtmelNotifier<D, I, N, G>::~AtmelNotifier()
{
    delete m_notifier;
    m_notifier = nullptr;
    for (auto& [instance, device] : m_devices)
        device->release();
    m_devices.clear();
}

template <class D, class I, class N, class G>
bool AtmelNotifier<D, I, N, G>::start(G* delegate, QMX::USB::HWND window)
{
    if (m_started)
        return false;
    m_delegate = delegate;
    m_started = true;
    m_notifier = new N(window, 0, this);
    return true;
}

template <class D, class I, class N, class G>
void AtmelNotifier<D, I, N, G>::deviceAdded(I* instance)
{
    auto* device = new D(instance);
    auto old = m_devices.find(instance);
    if (old != m_devices.end())
        old->second->release();
    m_devices[instance] = device;
    if (m_delegate)
        reportAdded(device);
}

template <class D, class I, class N, class G>
void AtmelNotifier<D, I, N, G>::deviceRemoved(I* instance)
{
    auto it = m_devices.find(instance);
    if (it == m_devices.end())
        return;
    D* device = it->second;
    if (m_delegate)
        reportRemoved(device);
    m_devices.erase(it);
    device->release();
}

template class AtmelNotifier<Panel, OvikPanelUSBInstance, QMX::USB::OvikPanelUSBNotifierInstance,
                             IPanelNotificationDelegate>;
template class AtmelNotifier<GPITally, ButtonPanelInstance, QMX::USB::ButtonPanelNotifierInstance,
                             IGPITallyNotificationDelegate>;

PanelNotifier* PanelNotifier::create()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_panelNotifier)
        return nullptr;
    return g_panelNotifier = new PanelNotifier;
}

PanelNotifier::~PanelNotifier()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_panelNotifier == this)
        g_panelNotifier = nullptr;
}

void PanelNotifier::reportAdded(Panel* d) { m_delegate->panelAdded(d); }
void PanelNotifier::reportRemoved(Panel* d) { m_delegate->panelRemoved(d); }

GPITallyNotifier* GPITallyNotifier::create()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_gpiNotifier)
        return nullptr;
    return g_gpiNotifier = new GPITallyNotifier;
}

GPITallyNotifier::~GPITallyNotifier()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_gpiNotifier == this)
        g_gpiNotifier = nullptr;
}

void GPITallyNotifier::reportAdded(GPITally* d) { m_delegate->gpiTallyAdded(d); }
void GPITallyNotifier::reportRemoved(GPITally* d) { m_delegate->gpiTallyRemoved(d); }

} // namespace QMX::SwitcherConfig

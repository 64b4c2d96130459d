// Device models behind the simulated driver.
#include "usbdrv/sim.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstring>

namespace usbdrv::sim {

// ---------------------------------------------------------------- Device

Device::Device(std::uint16_t vendorId, std::uint16_t productId)
{
    m_properties[ioctl::VendorId] = vendorId;
    m_properties[ioctl::ProductId] = productId;
    m_properties[ioctl::Property823] = 0;
    m_properties[ioctl::Property825] = 0;
    m_properties[ioctl::Property827] = 0;
    m_properties[ioctl::Property828] = 0;
    m_properties[ioctl::Property82A] = 0;
    m_properties[ioctl::Property82D] = 1;
    m_properties[ioctl::SetProperty82E] = 0;
    InterfaceDesc iface;
    iface.number = 0;
    iface.properties = {0, 0, 0xFF, 0};
    iface.pipes = {PipeDesc{0, 0, 64, 0}, PipeDesc{1, 2, 512, 0}, PipeDesc{0, 2, 512, 0}};
    m_interfaces.push_back(iface);
}

Device::~Device() = default;

std::uint16_t Device::vendorId() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::uint16_t(m_properties.at(ioctl::VendorId));
}

std::uint16_t Device::productId() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::uint16_t(m_properties.at(ioctl::ProductId));
}

void Device::setOpenTestAnswer(std::uint32_t a, std::uint32_t b, std::uint32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_openA = a;
    m_openB = b;
    m_openSize = std::min<std::uint32_t>(size, 8);
}

void Device::openTestAnswer(std::uint32_t* a, std::uint32_t* b, std::uint32_t* size) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *a = m_openA;
    *b = m_openB;
    *size = m_openSize;
}

void Device::setProperty(std::uint32_t code, std::uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_properties[code] = value;
}

bool Device::property(std::uint32_t code, std::uint32_t* value) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto f = m_failedProperties.find(code);
    if (f != m_failedProperties.end() && f->second)
        return false;
    auto it = m_properties.find(code);
    if (it == m_properties.end())
        return false;
    *value = it->second;
    return true;
}

void Device::failProperty(std::uint32_t code, bool failIt)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_failedProperties[code] = failIt;
}

std::vector<InterfaceDesc> Device::interfaces() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_interfaces;
}

void Device::setInterfaces(std::vector<InterfaceDesc> interfaces)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_interfaces = std::move(interfaces);
}

void Device::setUnplugHook(std::function<bool(const Transfer&)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_unplugHook = std::move(hook);
}

void Device::setLatencyMicroseconds(std::uint32_t us)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_latencyUs = us;
}

void Device::waitLatency() const
{
    if (m_latencyUs)
        std::this_thread::sleep_for(std::chrono::microseconds(m_latencyUs));
}

void Device::consultUnplugHook(const Transfer& t)
{
    if (m_unplugHook && m_unplugHook(t))
        m_busAction = BusAction::Leave;
}

Outcome Device::control(const Setup& setup, std::uint8_t* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Transfer t;
    t.kind = Transfer::Control;
    t.setup = setup;
    Outcome o = Outcome::Ok;
    if (m_faultHook)
        o = m_faultHook(setup, data);
    if (o == Outcome::Ok)
        o = handleControl(setup, data);
    t.outcome = o;
    t.data.assign(data, data + setup.length);
    consultUnplugHook(t);
    m_transfers.push_back(std::move(t));
    waitLatency();
    return o;
}

Outcome Device::bulkOut(std::uint32_t interfaceNumber, std::uint32_t pipe, const std::uint8_t* data,
                        std::uint32_t length, std::uint32_t* written)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *written = 0;
    Transfer t;
    t.kind = Transfer::BulkOut;
    t.pipe = pipe;
    t.data.assign(data, data + length);
    Outcome o = Outcome::Stall;
    for (const auto& i : m_interfaces)
        if (i.number == interfaceNumber && pipe < i.pipes.size() && i.pipes[pipe].direction == 0 &&
            i.pipes[pipe].type == 2)
            o = m_bulkFault != Outcome::Ok ? m_bulkFault : handleBulkOut(pipe, data, length);
    if (o == Outcome::Ok)
        *written = length;
    t.outcome = o;
    consultUnplugHook(t);
    m_transfers.push_back(std::move(t));
    waitLatency();
    return o;
}

Outcome Device::bulkIn(std::uint32_t interfaceNumber, std::uint32_t pipe, std::uint8_t* data, std::uint32_t capacity,
                       std::uint32_t* read)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *read = 0;
    Outcome o = Outcome::Stall;
    for (const auto& i : m_interfaces)
        if (i.number == interfaceNumber && pipe < i.pipes.size() && i.pipes[pipe].direction == 1 &&
            i.pipes[pipe].type == 2)
            o = m_bulkFault != Outcome::Ok ? m_bulkFault : handleBulkIn(pipe, data, capacity, read);
    Transfer t;
    t.kind = Transfer::BulkIn;
    t.pipe = pipe;
    t.data.assign(data, data + *read);
    t.outcome = o;
    m_transfers.push_back(std::move(t));
    return o;
}

Outcome Device::handleBulkOut(std::uint32_t, const std::uint8_t*, std::uint32_t) { return Outcome::Stall; }

Outcome Device::handleBulkIn(std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t* read)
{
    *read = 0;
    return Outcome::Ok;
}

Device::BusAction Device::takeBusAction()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const BusAction a = m_busAction;
    m_busAction = BusAction::None;
    return a;
}

void Device::requestReenumeration() { m_busAction = BusAction::Reenumerate; }
void Device::requestLeave() { m_busAction = BusAction::Leave; }

void Device::setFaultHook(std::function<Outcome(const Setup&, const std::uint8_t*)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_faultHook = std::move(hook);
}

void Device::setBulkFault(Outcome outcome)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_bulkFault = outcome;
}

std::vector<Transfer> Device::transfers() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_transfers;
}

void Device::clearTransfers()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_transfers.clear();
}

std::vector<IoctlRecord> Device::ioctls() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_ioctls;
}

void Device::clearIoctls()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_ioctls.clear();
}

void Device::recordIoctl(IoctlRecord record)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_ioctls.push_back(std::move(record));
}

int Device::arrivals() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_arrivals;
}

void Device::noteArrival()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_arrivals;
}

// ---------------------------------------------------------------- Controller

namespace {
constexpr std::size_t kRamSize = 0x4000;
constexpr std::uint8_t kVendorType = 0x40;
} // namespace

ControllerDevice::ControllerDevice(std::uint16_t productId, RegisterEncoding encoding, std::uint32_t sectorCount,
                                   std::uint32_t addressWidth, std::uint32_t configBase, std::uint16_t vendorId)
    : Device(vendorId, productId), m_encoding(encoding), m_sectorCount(sectorCount), m_addressWidth(addressWidth),
      m_configBase(configBase), m_ram(kRamSize, 0), m_registers(0x10000, 0)
{
    setProperty(ioctl::Property828, 1);
}

void ControllerDevice::setNeedsFirmware(bool needs) { setProperty(ioctl::Property828, needs ? 1 : 0); }
void ControllerDevice::setBootState() { setProperty(ioctl::Property828, 0x0301); }

std::vector<std::uint8_t> ControllerDevice::controllerMemory(std::uint16_t address, std::uint16_t length) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::uint8_t> out;
    for (std::uint32_t a = address; a < std::uint32_t(address) + length && a < m_ram.size(); ++a)
        out.push_back(m_ram[a]);
    return out;
}

bool ControllerDevice::cpuHeldInReset() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_reset;
}

int ControllerDevice::firmwareStarts() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_firmwareStarts;
}

std::uint8_t ControllerDevice::registerValue(std::uint32_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return reg < m_registers.size() ? m_registers[reg] : 0;
}

void ControllerDevice::setRegister(std::uint32_t reg, std::uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (reg < m_registers.size())
        m_registers[reg] = value;
}

void ControllerDevice::setRegisters(std::uint32_t reg, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        setRegister(reg + std::uint32_t(i), bytes[i]);
}

void ControllerDevice::setSaveRegister(std::uint32_t reg, int reads)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_saveRegister = reg;
    m_saveReads = reads;
}

void ControllerDevice::setStatusE1(std::uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_statusE1 = value;
}

std::vector<std::uint8_t> ControllerDevice::flash(std::uint8_t target, std::uint32_t address,
                                                  std::uint32_t length) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::uint8_t> out(length, 0);
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t a = address + i;
        auto it = m_sectors.find({target, a / kSectorSize});
        if (it != m_sectors.end())
            out[i] = it->second[a % kSectorSize];
    }
    return out;
}

int ControllerDevice::sectorErases() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_sectorErases;
}

void ControllerDevice::setBusyPollsAfterErase(int polls)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_busyPolls = polls;
}

std::pair<std::uint8_t, std::uint8_t> ControllerDevice::transferMode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return {m_modeA, m_modeB};
}

int ControllerDevice::selectedTarget() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_target;
}

bool ControllerDevice::running() const
{
    std::uint32_t v = 0;
    return property(ioctl::Property828, &v) && v != 1;
}

std::uint8_t* ControllerDevice::flashBytes(std::uint8_t target, std::uint32_t address)
{
    auto& sector = m_sectors[{target, address / kSectorSize}];
    if (sector.empty())
        sector.assign(kSectorSize, 0);
    return &sector[address % kSectorSize];
}

std::uint32_t ControllerDevice::addressFrom(const Setup& setup, const std::uint8_t* data, bool* ok) const
{
    *ok = setup.length == m_addressWidth && !setup.in();
    std::uint64_t a = 0;
    for (std::uint32_t i = 0; *ok && i < m_addressWidth; ++i)
        a = (a << 8) | data[i];
    *ok = *ok && a <= 0xFFFFFFFFull;
    return std::uint32_t(a);
}

std::uint8_t ControllerDevice::readRegisterLocked(std::uint32_t reg)
{
    if (reg >= m_registers.size())
        return 0;
    std::uint8_t v = m_registers[reg];
    if (reg == m_saveRegister && v != 0 && m_saveReadsLeft >= 0) {
        if (m_saveReadsLeft == 0)
            v = m_registers[reg] = 0;
        else
            --m_saveReadsLeft;
    }
    return v;
}

void ControllerDevice::writeRegisterLocked(std::uint32_t reg, std::uint8_t value)
{
    if (reg >= m_registers.size())
        return;
    m_registers[reg] = value;
    if (reg == m_saveRegister && value != 0) {
        m_saveReadsLeft = m_saveReads;
        if (m_saveReads == 0)
            m_registers[reg] = 0; // stored at once
    }
}

Outcome ControllerDevice::handleRegister(const Setup& s, std::uint8_t* data)
{
    const bool read = s.request == 0xD6;
    if (m_encoding == RegisterEncoding::Shifted) {
        const std::uint32_t reg = s.index >> 8;
        if (read && s.in() && s.length == 1) {
            data[0] = readRegisterLocked(reg);
            return Outcome::Ok;
        }
        if (!read && !s.in() && s.length == 0) {
            writeRegisterLocked(reg, std::uint8_t(s.index & 0xFF));
            return Outcome::Ok;
        }
        return Outcome::Stall;
    }
    // Indexed. Register 0 also reads and writes as a 4-byte boot control
    // word (little-endian); setting bit 15 in the boot state restarts the
    // controller so that it waits for its firmware.
    if (s.index == 0 && s.length == 4) {
        if (read && s.in()) {
            std::memcpy(data, m_bootWord.data(), 4);
            return Outcome::Ok;
        }
        if (!read && !s.in()) {
            std::memcpy(m_bootWord.data(), data, 4);
            std::uint32_t v828 = 0;
            property(ioctl::Property828, &v828);
            if (v828 == 0x0301 && (m_bootWord[1] & 0x80)) {
                m_bootWord[1] &= 0x7F;
                setProperty(ioctl::Property828, 1);
                requestReenumeration();
            }
            return Outcome::Ok;
        }
        return Outcome::Stall;
    }
    if (!running())
        return Outcome::Stall;
    if (read && s.in() && s.length == 1) {
        data[0] = readRegisterLocked(s.index);
        return Outcome::Ok;
    }
    if (!read && !s.in() && s.length == 0) {
        writeRegisterLocked(s.index, std::uint8_t(s.value));
        return Outcome::Ok;
    }
    return Outcome::Stall;
}

Outcome ControllerDevice::handleControl(const Setup& s, std::uint8_t* data)
{
    if ((s.requestType & 0x60) != kVendorType)
        return Outcome::Stall;
    if (s.request == 0xA0) {
        if (s.in() || std::uint32_t(s.value) + s.length > 0x10000)
            return Outcome::Stall;
        if (s.value == kCpuControl && s.length == 1) {
            if (data[0] & 1) {
                m_reset = true;
                m_loadedWhileReset = false;
            } else if (m_reset) {
                m_reset = false;
                if (m_loadedWhileReset) {
                    // The loaded program starts: the controller leaves the bus
                    // and comes back running it.
                    ++m_firmwareStarts;
                    setProperty(ioctl::Property828, 0);
                    m_target = -1;
                    m_modeA = m_modeB = 0xFF;
                    requestReenumeration();
                }
            }
            return Outcome::Ok;
        }
        if (!m_reset || std::uint32_t(s.value) + s.length > m_ram.size())
            return Outcome::Stall;
        std::memcpy(&m_ram[s.value], data, s.length);
        m_loadedWhileReset = true;
        return Outcome::Ok;
    }
    if ((s.request == 0xD6 || s.request == 0xD7) && m_encoding != RegisterEncoding::Atmel)
        return handleRegister(s, data);
    if (!running())
        return Outcome::Stall;
    bool ok = false;
    switch (s.request) {
    case 0xD2:
        if (s.in() || s.length != 2)
            return Outcome::Stall;
        m_modeA = data[0];
        m_modeB = data[1];
        return Outcome::Ok;
    case 0xD5:
        if (!s.in() || s.length != 1)
            return Outcome::Stall;
        data[0] = 0;
        return Outcome::Ok;
    case 0xDB:
        if (s.in() || s.index > 7)
            return Outcome::Stall;
        m_target = s.index;
        m_pageAddressSet = false;
        return Outcome::Ok;
    case 0xDC:
        if (s.in())
            return Outcome::Stall;
        m_target = -1;
        m_pageAddressSet = false;
        return Outcome::Ok;
    case 0xDE: {
        const std::uint32_t a = addressFrom(s, data, &ok);
        if (!ok || m_target < 0 || std::uint64_t(a) >= std::uint64_t(m_sectorCount) * kSectorSize)
            return Outcome::Stall;
        m_pageAddress = a;
        m_pageAddressSet = true;
        return Outcome::Ok;
    }
    case 0xDF:
        if (!s.in() || s.length != 1)
            return Outcome::Stall;
        if (m_busyLeft > 0) {
            --m_busyLeft;
            data[0] = 0;
        } else {
            data[0] = 1;
        }
        return Outcome::Ok;
    case 0xE0: {
        const std::uint32_t a = addressFrom(s, data, &ok);
        if (!ok || m_target < 0 || a % kSectorSize != 0 || a / kSectorSize >= m_sectorCount)
            return Outcome::Stall;
        std::memset(flashBytes(std::uint8_t(m_target), a), 0xFF, kSectorSize);
        ++m_sectorErases;
        m_busyLeft = m_busyPolls;
        return Outcome::Ok;
    }
    case 0xE1:
        if (!s.in() || s.length != 1)
            return Outcome::Stall;
        data[0] = m_statusE1;
        return Outcome::Ok;
    default:
        return handleExtra(s, data);
    }
}

Outcome ControllerDevice::handleExtra(const Setup&, std::uint8_t*) { return Outcome::Stall; }

Outcome ControllerDevice::handleBulkOut(std::uint32_t, const std::uint8_t* data, std::uint32_t length)
{
    if (!running() || m_target < 0 || !m_pageAddressSet)
        return Outcome::Stall;
    if (std::uint64_t(m_pageAddress) + length > std::uint64_t(m_sectorCount) * kSectorSize)
        return Outcome::Stall;
    // A page program stays inside its page: the flash would wrap to the
    // page's start, so the simulation refuses what runs over its end.
    if (m_pageAddress % kProgramPage + std::uint64_t(length) > kProgramPage)
        return Outcome::Stall;
    // NOR flash: programming only clears bits, so unerased flash shows it.
    for (std::uint32_t i = 0; i < length; ++i)
        *flashBytes(std::uint8_t(m_target), m_pageAddress + i) &= data[i];
    m_pageAddress += length;
    return Outcome::Ok;
}

// ---------------------------------------------------------------- Atmel

AtmelDevice::AtmelDevice(std::uint16_t productId, std::uint16_t vendorId)
    : ControllerDevice(productId, RegisterEncoding::Atmel, 64, 3, 0, vendorId)
{
    m_pageBuffer.fill(0xFF);
    m_userPage.fill(0xFF);
    setFlashSizeCode(4);
}

void AtmelDevice::setFlashSizeCode(int code)
{
    static const std::uint32_t kSizes[8] = {32, 64, 128, 256, 384, 512, 768, 1024};
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sizeCode = code & 7;
    m_flash.assign(kSizes[m_sizeCode] * 1024, 0);
}

std::uint32_t AtmelDevice::flashSize() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::uint32_t(m_flash.size());
}

std::vector<std::uint8_t> AtmelDevice::avrFlash(std::uint32_t offset, std::uint32_t length) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (offset > m_flash.size())
        return {};
    const std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(m_flash.size()) - offset);
    return std::vector<std::uint8_t>(m_flash.begin() + offset, m_flash.begin() + offset + n);
}

void AtmelDevice::setAvrFlash(std::uint32_t offset, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (std::size_t i = 0; i < bytes.size() && offset + i < m_flash.size(); ++i)
        m_flash[offset + i] = bytes[i];
}

std::vector<std::uint8_t> AtmelDevice::userPage() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::vector<std::uint8_t>(m_userPage.begin(), m_userPage.end());
}

void AtmelDevice::setFlashError(std::uint32_t bits)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_errorBits = bits & 0x0C;
}

void AtmelDevice::setRegisterBusyAnswers(int answers)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_registerBusy = answers;
}

bool AtmelDevice::flagA() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_flagA;
}

bool AtmelDevice::flagB() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_flagB;
}

int AtmelDevice::linkReleases() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_linkReleases;
}

int AtmelDevice::pagesWritten() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pagesWritten;
}

bool AtmelDevice::readWord(std::uint32_t address, std::uint32_t* value)
{
    if (address == kFsr) {
        *value = 1u | m_errorBits | m_stickyErrors | (std::uint32_t(m_sizeCode) << 13);
        m_stickyErrors = 0; // cleared by reading, as on the chip
        return true;
    }
    const std::uint8_t* p = flashWord(address);
    if (!p)
        return false;
    *value = (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return true;
}

const std::uint8_t* AtmelDevice::flashWord(std::uint32_t address) const
{
    // The chip answers word accesses only on word boundaries and only where
    // memory is: its flash as large as it is, and the user page. Anything
    // else is a bus error, not a word of 0xFF.
    if (address % 4 != 0 || address < kFlashBase)
        return nullptr;
    const std::uint64_t off = std::uint64_t(address) - kFlashBase;
    if (off + 4 <= m_flash.size())
        return &m_flash[std::size_t(off)];
    if (off >= kUserPage && off + 4 <= std::uint64_t(kUserPage) + kPageSize)
        return &m_userPage[std::size_t(off - kUserPage)];
    return nullptr;
}

bool AtmelDevice::writeWord(std::uint32_t address, std::uint32_t value)
{
    if (address == kFcmd) {
        command(value);
        return true;
    }
    if (!flashWord(address))
        return false;
    // Writes into the flash's address space fill the page buffer, which only
    // clears bits until it is cleared again.
    const std::uint32_t idx = (address - kFlashBase) % kPageSize;
    for (int i = 0; i < 4; ++i)
        m_pageBuffer[idx + i] &= std::uint8_t(value >> (24 - 8 * i));
    return true;
}

void AtmelDevice::command(std::uint32_t value)
{
    if ((value >> 24) != 0xA5) {
        m_stickyErrors |= 0x08;
        return;
    }
    const std::uint32_t cmd = value & 0x3F;
    const std::uint32_t page = (value >> 8) & 0xFFFF;
    const std::uint32_t pages = std::uint32_t(m_flash.size() / kPageSize);
    switch (cmd) {
    case 0x01: // write page
        if (page >= pages) {
            m_stickyErrors |= 0x08;
            return;
        }
        for (std::uint32_t i = 0; i < kPageSize; ++i)
            m_flash[page * kPageSize + i] &= m_pageBuffer[i];
        ++m_pagesWritten;
        return;
    case 0x02: // erase page
        if (page >= pages) {
            m_stickyErrors |= 0x08;
            return;
        }
        std::memset(&m_flash[page * kPageSize], 0xFF, kPageSize);
        return;
    case 0x03: // clear page buffer
        m_pageBuffer.fill(0xFF);
        return;
    case 0x0D: // write user page
        for (std::uint32_t i = 0; i < kPageSize; ++i)
            m_userPage[i] &= m_pageBuffer[i];
        return;
    case 0x0E: // erase user page
        m_userPage.fill(0xFF);
        return;
    default:
        m_stickyErrors |= 0x08;
    }
}

Outcome AtmelDevice::handleExtra(const Setup& s, std::uint8_t* data)
{
    auto le32 = [](const std::uint8_t* p) {
        return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
    };
    switch (s.request) {
    case 0xD6: // register read: (value, status)
        if (!s.in() || s.length != 2)
            return Outcome::Stall;
        if (m_registerBusy > 0) {
            --m_registerBusy;
            data[0] = 0;
            data[1] = 1;
        } else {
            data[0] = readRegisterLocked(s.index);
            data[1] = 0;
        }
        return Outcome::Ok;
    case 0xD7: // register write: status
        if (!s.in() || s.length != 1)
            return Outcome::Stall;
        if (m_registerBusy > 0) {
            --m_registerBusy;
            data[0] = 1;
        } else {
            writeRegisterLocked(s.index, std::uint8_t(s.value));
            data[0] = 0;
        }
        return Outcome::Ok;
    case 0xE3:
        if (!s.in() || s.length != 1)
            return Outcome::Stall;
        data[0] = 1;
        return Outcome::Ok;
    case 0xE4:
        m_flagA = s.value != 0;
        return Outcome::Ok;
    case 0xE5:
        ++m_linkReleases;
        return Outcome::Ok;
    case 0xE6: {
        if (!s.in() || s.length != 4)
            return Outcome::Stall;
        const std::uint32_t id = 0xA1EDC03F;
        for (int i = 0; i < 4; ++i)
            data[i] = std::uint8_t(id >> (24 - 8 * i));
        return Outcome::Ok;
    }
    case 0xE7:
        m_flagB = s.index != 0;
        if (m_flagB)
            m_targetPolls = 2; // the link takes a moment to come up
        return Outcome::Ok;
    case 0xE8: {
        if (s.in() || s.length != 8 || !m_flagB)
            return Outcome::Stall;
        return writeWord(le32(data), le32(data + 4)) ? Outcome::Ok : Outcome::Stall;
    }
    case 0xE9: {
        if (!s.in() || s.length != 4 || !m_flagB)
            return Outcome::Stall;
        const std::uint32_t address = s.value | (std::uint32_t(s.index) << 16);
        std::uint32_t v = 0;
        if (!readWord(address, &v))
            return Outcome::Stall;
        for (int i = 0; i < 4; ++i)
            data[i] = std::uint8_t(v >> (8 * i));
        return Outcome::Ok;
    }
    case 0xEA:
        if (!s.in() || s.length != 2)
            return Outcome::Stall;
        data[0] = 0;
        data[1] = m_targetPolls > 0 ? 1 : 0;
        if (m_targetPolls > 0)
            --m_targetPolls;
        return Outcome::Ok;
    default:
        return Outcome::Stall;
    }
}

// ---------------------------------------------------------------- Family

std::shared_ptr<ControllerDevice> makeDevice(std::uint16_t productId)
{
    std::shared_ptr<ControllerDevice> d;
    switch (productId) {
    case 0xBD48:
    case 0xBD5C:
        d = std::make_shared<ControllerDevice>(productId, RegisterEncoding::Indexed, 256, 3, 0);
        break;
    case 0xBD52:
        d = std::make_shared<ControllerDevice>(productId, RegisterEncoding::Shifted, 256, 3, 128);
        break;
    case 0xBD6E:
    case 0xBD81:
        d = std::make_shared<ControllerDevice>(productId, RegisterEncoding::Indexed, 512, 4, 0);
        break;
    case 0xBD4A:
    case 0xBD57:
    case 0xBD50:
        return std::make_shared<AtmelDevice>(productId);
    default:
        return nullptr;
    }
    d->setSaveRegister(d->configBase() + 44);
    return d;
}

} // namespace usbdrv::sim

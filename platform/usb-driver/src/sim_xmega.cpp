// The XMEGA switchers behind the simulated driver.
#include "usbdrv/sim.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace usbdrv::sim {
namespace {

constexpr std::uint8_t kInterfaceOut = 0x41;
constexpr std::uint8_t kInterfaceIn = 0xC1;
constexpr std::uint8_t kDeviceIn = 0xC0;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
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

std::atomic<std::uint32_t> g_serial{1};

} // namespace

XmegaDevice::XmegaDevice(std::uint16_t productId, std::uint16_t vendorId)
    : Device(vendorId, productId), m_memory(kMemorySize, 0)
{
    const std::uint32_t serial = g_serial++;
    for (int i = 0; i < 16; ++i)
        m_id[i] = std::uint8_t((productId >> (i % 2 ? 0 : 8)) ^ (serial * 37 + i * 11));
    InterfaceDesc iface;
    iface.number = 0;
    iface.properties = {0, 0, 0xFF, 0};
    iface.pipes = {PipeDesc{0, 0, 64, 0}, PipeDesc{0, 2, 64, 0}, PipeDesc{1, 2, 64, 0}};
    setInterfaces({iface});
    setTargets({Target{}, Target{0x10000, 128, 512}});
}

std::array<std::uint8_t, 16> XmegaDevice::deviceId() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_id;
}

int XmegaDevice::mode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_mode;
}

void XmegaDevice::setMode(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_mode = mode ? 1 : 0;
}

void XmegaDevice::setReturnAfterRestart(bool returns)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_returns = returns;
}

int XmegaDevice::restarts() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_restarts;
}

void XmegaDevice::setTargets(std::vector<Target> targets)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_targets = std::move(targets);
    m_targetData.clear();
    for (const auto& t : m_targets)
        m_targetData.emplace_back(std::size_t(t.capacity), std::uint8_t(0));
}

void XmegaDevice::setCrc(std::uint32_t a, std::uint32_t b)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_crcA = a;
    m_crcB = b;
}

void XmegaDevice::setPageSize(std::uint16_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pageSize = bytes;
}

void XmegaDevice::setImageCapacity(std::uint32_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_imageCapacity = bytes;
}

void XmegaDevice::setBusyPolls(int polls)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_busyPolls = polls;
}

std::vector<std::uint8_t> XmegaDevice::memory(std::uint32_t address, std::uint32_t length) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < length && address + i < m_memory.size(); ++i)
        out.push_back(m_memory[address + i]);
    return out;
}

void XmegaDevice::setMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (std::size_t i = 0; i < bytes.size() && address + i < m_memory.size(); ++i)
        m_memory[address + i] = bytes[i];
}

void XmegaDevice::setSaveRegister(std::uint32_t address, int reads)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_saveRegister = address;
    m_saveReads = reads;
}

std::vector<std::uint8_t> XmegaDevice::targetData(std::uint16_t target, std::uint32_t address,
                                                  std::uint32_t length) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (target >= m_targetData.size())
        return {};
    const auto& d = m_targetData[target];
    if (address > d.size())
        return {};
    const std::size_t n = std::min<std::size_t>(length, d.size() - address);
    return std::vector<std::uint8_t>(d.begin() + address, d.begin() + address + n);
}

std::vector<std::uint8_t> XmegaDevice::image() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_image;
}

int XmegaDevice::zeroLengthWrites() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_zeroLength;
}

bool XmegaDevice::updateOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_open;
}

Outcome XmegaDevice::handleControl(const Setup& s, std::uint8_t* data)
{
    if (s.requestType == kDeviceIn && s.request == 0x10) {
        if (s.length != 16)
            return Outcome::Stall;
        std::memcpy(data, m_id.data(), 16);
        return Outcome::Ok;
    }
    if ((s.requestType != kInterfaceOut && s.requestType != kInterfaceIn) || s.index != 0)
        return Outcome::Stall;
    const bool in = s.in();
    // Requests of both modes.
    switch (s.request) {
    case 0x10:
        if (!in || s.length != 1)
            return Outcome::Stall;
        data[0] = std::uint8_t(m_mode);
        return Outcome::Ok;
    case 0x11:
        if (!in || s.length != 8)
            return Outcome::Stall;
        put32(data, m_crcA);
        put32(data + 4, m_crcB);
        return Outcome::Ok;
    case 0x12:
        if (in || s.value > 1)
            return Outcome::Stall;
        m_mode = s.value;
        ++m_restarts;
        m_open = false;
        m_selected = -1;
        m_bank = 0xFFFFFFFF;
        m_returns ? requestReenumeration() : requestLeave();
        return Outcome::Ok;
    default:
        break;
    }
    if (m_mode == 1) {
        switch (s.request) {
        case 0x03:
            if (!in || s.length != 4)
                return Outcome::Stall;
            put16(data, m_pageSize);
            put16(data + 2, 0);
            return Outcome::Ok;
        case 0x04:
            m_imageBuffer.clear();
            return Outcome::Ok;
        case 0x05: {
            if (in)
                return Outcome::Stall;
            if (s.length == 0 && s.value == 0) {
                m_image = m_imageBuffer;
                return Outcome::Ok;
            }
            const std::size_t at = std::size_t(s.value) * m_pageSize;
            if (at + s.length > m_imageCapacity)
                return Outcome::Stall;
            if (m_imageBuffer.size() < at + s.length)
                m_imageBuffer.resize(at + s.length, 0xFF);
            std::memcpy(&m_imageBuffer[at], data, s.length);
            return Outcome::Ok;
        }
        default:
            return Outcome::Stall;
        }
    }
    switch (s.request) {
    case 0x30:
        if (!in || s.length != 6)
            return Outcome::Stall;
        std::memset(data, 0, 6);
        data[0] = m_open ? 1 : 0;
        if (m_writeLeft > 0) {
            --m_writeLeft;
            data[1] = data[2] = 1;
        }
        return Outcome::Ok;
    case 0x31:
        m_open = true;
        return Outcome::Ok;
    case 0x32:
        m_open = false;
        m_selected = -1;
        m_bulkActive = false;
        return Outcome::Ok;
    case 0x33:
        if (!in || s.length != 2)
            return Outcome::Stall;
        put16(data, std::uint16_t(m_targets.size()));
        return Outcome::Ok;
    case 0x34:
        if (!m_open || s.value >= m_targets.size())
            return Outcome::Stall;
        m_selected = s.value;
        return Outcome::Ok;
    case 0x35: {
        if (!in || s.length != 16 || m_selected < 0)
            return Outcome::Stall;
        const Target& t = m_targets[std::size_t(m_selected)];
        put32(data, std::uint32_t(t.capacity));
        put32(data + 4, std::uint32_t(t.capacity >> 32));
        put32(data + 8, t.writeUnit);
        put32(data + 12, t.eraseBlock);
        return Outcome::Ok;
    }
    case 0x37: {
        if (in || s.length != 8 || m_selected < 0)
            return Outcome::Stall;
        const Target& t = m_targets[std::size_t(m_selected)];
        const std::uint64_t first = std::uint64_t(le32(data)) * t.writeUnit;
        const std::uint64_t count = std::uint64_t(le32(data + 4)) * t.writeUnit;
        // A range that runs past the flash names memory that is not there.
        if (first + count > t.capacity)
            return Outcome::Stall;
        auto& store = m_targetData[std::size_t(m_selected)];
        for (std::uint64_t a = first; a < first + count; ++a)
            store[std::size_t(a)] = 0xFF;
        m_eraseStart = le32(data);
        m_eraseTotal = le32(data + 4);
        m_eraseLeft = m_busyPolls;
        return Outcome::Ok;
    }
    case 0x38: {
        if (!in || s.length != 15)
            return Outcome::Stall;
        const bool busy = m_eraseLeft > 0;
        const std::uint32_t position =
            busy ? m_eraseStart + m_eraseTotal / std::uint32_t(m_eraseLeft + 1) : m_eraseStart + m_eraseTotal;
        put32(data, m_eraseStart);
        put32(data + 4, m_eraseTotal);
        put32(data + 8, position);
        put16(data + 12, busy ? 1 : 0);
        data[14] = busy ? 1 : 0;
        if (busy)
            --m_eraseLeft;
        return Outcome::Ok;
    }
    case 0x39: {
        if (in || s.length != 4 || m_selected < 0)
            return Outcome::Stall;
        const Target& t = m_targets[std::size_t(m_selected)];
        const std::uint64_t start = std::uint64_t(le32(data)) * t.eraseBlock;
        if (start >= t.capacity)
            return Outcome::Stall;
        m_writePos = start;
        m_bulkActive = true;
        return Outcome::Ok;
    }
    case 0x50:
        if (in || std::uint32_t(s.value) * 0x10000u >= m_memory.size())
            return Outcome::Stall;
        m_bank = s.value;
        return Outcome::Ok;
    case 0x52:
    case 0x53: {
        if (m_bank == 0xFFFFFFFF || (s.request == 0x53) != in)
            return Outcome::Stall;
        const std::uint32_t address = m_bank * 0x10000u + s.value;
        if (s.value + std::uint32_t(s.length) > 0x10000u || address + s.length > m_memory.size())
            return Outcome::Stall;
        const bool coversSave = m_saveRegister >= address && m_saveRegister - address < s.length;
        if (in) {
            if (coversSave && m_memory[m_saveRegister] != 0) {
                if (m_saveReadsLeft == 0)
                    m_memory[m_saveRegister] = 0;
                else
                    --m_saveReadsLeft;
            }
            std::memcpy(data, &m_memory[address], s.length);
        } else {
            std::memcpy(&m_memory[address], data, s.length);
            if (coversSave && m_memory[m_saveRegister] != 0) {
                m_saveReadsLeft = m_saveReads;
                if (m_saveReads == 0)
                    m_memory[m_saveRegister] = 0; // stored at once
            }
        }
        return Outcome::Ok;
    }
    default:
        return Outcome::Stall;
    }
}

Outcome XmegaDevice::handleBulkOut(std::uint32_t, const std::uint8_t* data, std::uint32_t length)
{
    if (m_mode != 0 || !m_bulkActive || m_selected < 0)
        return Outcome::Stall;
    if (length == 0) {
        ++m_zeroLength;
        m_writeLeft = m_busyPolls;
        return Outcome::Ok;
    }
    auto& store = m_targetData[std::size_t(m_selected)];
    if (m_writePos + length > store.size())
        return Outcome::Stall;
    for (std::uint32_t i = 0; i < length; ++i)
        store[std::size_t(m_writePos + i)] &= data[i];
    m_writePos += length;
    return Outcome::Ok;
}

std::shared_ptr<XmegaDevice> makeXmegaDevice(std::uint16_t productId)
{
    if (productId != 0xBD87 && productId != 0xBDA0)
        return nullptr;
    auto d = std::make_shared<XmegaDevice>(productId);
    // The switcher's save request, where the configuration memory map puts
    // it, as for the other switchers.
    d->setSaveRegister(44);
    return d;
}

} // namespace usbdrv::sim

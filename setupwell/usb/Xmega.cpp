// The XMEGA controller's vendor protocol.
#include "usb/Xmega.h"
#include "usb/ControllerImages.h"
#include "usb/UsbSleep.h"

#include <algorithm>
#include <cstring>

namespace QMX::USB {

namespace {
constexpr std::uint8_t kInterfaceOut = 0x41;
constexpr std::uint8_t kInterfaceIn = 0xC1;
constexpr std::uint8_t kDeviceIn = 0xC0;
constexpr std::uint32_t kBankSize = 0x10000;
// The most one bulk write carries.
constexpr std::uint32_t kBulkChunk = 32768;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
} // namespace

XmegaUSBDevice::XmegaUSBDevice(CUSBDevice* device) : m_device(device) { m_device->AddRef(); }

XmegaUSBDevice::~XmegaUSBDevice()
{
    dropInterface();
    if (m_device)
        m_device->Release();
}

std::uint32_t XmegaUSBDevice::AddRef() { return m_refCount.fetch_add(1) + 1; }

std::uint32_t XmegaUSBDevice::Release()
{
    const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

void XmegaUSBDevice::dropInterface()
{
    if (m_interface) {
        m_interface->DisableAsyncEvents();
        m_interface->Release();
        m_interface = nullptr;
    }
}

bool XmegaUSBDevice::request(bool in, std::uint8_t code, std::uint16_t value, std::uint8_t* data, std::uint16_t length,
                             std::uint8_t requestType)
{
    if (!m_device)
        return false;
    ControlRequest r;
    r.requestType = requestType ? requestType : (in ? kInterfaceIn : kInterfaceOut);
    r.request = code;
    r.value = value;
    r.index = requestType == kDeviceIn ? 0 : m_interfaceNumber;
    r.length = length;
    r.data = data;
    r.timeout1 = r.timeout2 = 1000;
    return m_device->ControlTransfer(&r) == kResultOk;
}

bool XmegaUSBDevice::open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::uint8_t property = 0;
    if (m_device->ReservedA() == kResultOk && m_device->GetDeviceProperty82D(&property) == kResultOk && property != 0 &&
        m_device->SetDeviceProperty82E(0) == kResultOk && openInterface())
        return true;
    dropInterface();
    return false;
}

bool XmegaUSBDevice::openInterface()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::uint32_t selectors[2] = {0x00FF00FF, 0xFFFF00FF};
    IUSBInterfaceIterator* it = nullptr;
    if (m_device->CreateInterfaceIterator(selectors, &it) != kResultOk || !it)
        return false;
    IUSBInterface* iface = nullptr;
    const bool got = it->Next(&iface);
    it->Release();
    if (!got || !iface)
        return false;
    dropInterface();
    m_interface = iface;
    if (m_interface->EnableAsyncEvents() != kResultOk)
        return false;
    if (m_interface->GetInterfaceProperty831(&m_interfaceNumber) != kResultOk)
        return false;
    std::uint8_t count = 0;
    if (m_interface->GetPipeCount(&count) != kResultOk)
        return false;
    m_outPipe = m_inPipe = 0;
    for (std::uint32_t pipe = 1; pipe <= count; ++pipe) {
        std::uint8_t direction = 0, type = 0;
        std::uint16_t a = 0, b = 0;
        if (m_interface->GetPipeInfo(pipe, &direction, &type, &a, &b) != kResultOk)
            return false;
        if (type != 2)
            continue;
        if (m_interface->PipeCommand(pipe) != kResultOk)
            return false;
        if (direction == 0 && !m_outPipe) {
            m_outPipe = pipe;
            m_outPacket = a;
        } else if (direction == 1 && !m_inPipe) {
            m_inPipe = pipe;
            m_inPacket = a;
        }
    }
    bool mode1 = false;
    if (!readMode(&mode1))
        return false;
    return mode1 || (m_outPipe && m_inPipe);
}

bool XmegaUSBDevice::readMode(bool* mode1)
{
    std::uint8_t b = 0;
    if (!request(true, 0x10, 0, &b, 1))
        return false;
    *mode1 = b != 0;
    return true;
}

bool XmegaUSBDevice::readDeviceId(XmegaDeviceKey* id) { return request(true, 0x10, 0, id->data(), 16, kDeviceIn); }

bool XmegaUSBDevice::readXmegaCrc(std::uint32_t* a, std::uint32_t* b)
{
    std::uint8_t d[8] = {};
    if (!request(true, 0x11, 0, d, 8))
        return false;
    *a = le32(d);
    *b = le32(d + 4);
    return true;
}

bool XmegaUSBDevice::restart(std::uint8_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_bank = 0xFFFFFFFF;
    return request(false, 0x12, mode, nullptr, 0);
}

bool XmegaUSBDevice::forEachPiece(
    std::uint32_t address, std::uint32_t length,
    const std::function<bool(std::uint16_t offset, std::uint32_t at, std::uint16_t n)>& io)
{
    // Pieces never cross a 64 KB bank (the bank is selected when it changes)
    // and never exceed what one request carries.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::uint64_t at = address;
    const std::uint64_t end = std::uint64_t(address) + length;
    while (at < end) {
        const std::uint32_t bank = std::uint32_t(at / kBankSize);
        const std::uint32_t offset = std::uint32_t(at % kBankSize);
        const std::uint16_t n =
            std::uint16_t(std::min<std::uint64_t>({end - at, kBankSize - offset, std::uint64_t(0x8000)}));
        if (bank != m_bank) {
            if (bank > 0xFFFF || !request(false, 0x50, std::uint16_t(bank), nullptr, 0))
                return false;
            m_bank = bank;
        }
        if (!io(std::uint16_t(offset), std::uint32_t(at - address), n))
            return false;
        at += n;
    }
    return true;
}

bool XmegaUSBDevice::readMemory(std::uint32_t address, std::uint32_t length, std::uint8_t* out)
{
    return forEachPiece(address, length, [&](std::uint16_t offset, std::uint32_t at, std::uint16_t n) {
        return request(true, 0x53, offset, out + at, n);
    });
}

bool XmegaUSBDevice::writeMemory(std::uint32_t address, std::uint32_t length, const std::uint8_t* data)
{
    return forEachPiece(address, length, [&](std::uint16_t offset, std::uint32_t at, std::uint16_t n) {
        std::vector<std::uint8_t> copy(data + at, data + at + n);
        return request(false, 0x52, offset, copy.data(), n);
    });
}

bool XmegaUSBDevice::readStatus(std::uint8_t status[6]) { return request(true, 0x30, 0, status, 6); }

bool XmegaUSBDevice::ensureIdle()
{
    std::uint8_t status[6] = {};
    if (!readStatus(status))
        return false;
    // An update left open (by an earlier, interrupted run) is ended first.
    for (int tries = 0; status[0] != 0; ++tries) {
        if (tries >= 100 || !request(false, 0x32, 0, nullptr, 0) || !readStatus(status))
            return false;
    }
    return request(false, 0x31, 0, nullptr, 0);
}

bool XmegaUSBDevice::isBusy(bool* busy)
{
    std::uint8_t status[6] = {};
    if (!readStatus(status))
        return false;
    *busy = status[1] != 0 || status[2] != 0;
    return true;
}

bool XmegaUSBDevice::endUpdate() { return request(false, 0x32, 0, nullptr, 0); }

bool XmegaUSBDevice::erase(std::uint32_t firstUnit, std::uint32_t unitCount)
{
    std::uint8_t d[8];
    put32(d, firstUnit);
    put32(d + 4, unitCount);
    return request(false, 0x37, 0, d, 8);
}

bool XmegaUSBDevice::readProgress(EraseProgress* out)
{
    std::uint8_t d[15] = {};
    if (!request(true, 0x38, 0, d, 15))
        return false;
    out->start = le32(d);
    out->total = le32(d + 4);
    out->position = le32(d + 8);
    out->state = le16(d + 12);
    out->busy = d[14];
    return true;
}

bool XmegaUSBDevice::readGeometry(Geometry* out)
{
    std::uint8_t d[16] = {};
    if (!request(true, 0x35, 0, d, 16))
        return false;
    out->capacity = std::uint64_t(le32(d)) | (std::uint64_t(le32(d + 4)) << 32);
    out->writeUnit = le32(d + 8);
    out->eraseBlock = le32(d + 12);
    return true;
}

bool XmegaUSBDevice::readTargetCount(std::uint16_t* out)
{
    std::uint8_t d[2] = {};
    if (!request(true, 0x33, 0, d, 2))
        return false;
    *out = le16(d);
    return true;
}

bool XmegaUSBDevice::selectTarget(std::uint16_t target) { return request(false, 0x34, target, nullptr, 0); }

bool XmegaUSBDevice::startBulkWrite(std::uint32_t firstBlock)
{
    std::uint8_t d[4];
    put32(d, firstBlock);
    return request(false, 0x39, 0, d, 4);
}

bool XmegaUSBDevice::writeZeroLength()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_interface && m_outPipe && m_interface->WritePipe(m_outPipe, nullptr, 0, 5000, 5000) == kResultOk;
}

bool XmegaUSBDevice::takesEraseBlock(std::uint32_t eraseBlock)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::uint32_t P = m_outPacket;
    return m_outPipe && P != 0 && eraseBlock != 0 && eraseBlock % P == 0 && eraseBlock <= kBulkChunk;
}

bool XmegaUSBDevice::writeBlocks(std::uint32_t eraseBlock, std::uint32_t length, const std::uint8_t* data,
                                 ProgressCallback* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::uint32_t P = m_outPacket;
    if (!m_interface || !takesEraseBlock(eraseBlock))
        return false;
    const std::uint32_t K = eraseBlock * (kBulkChunk / eraseBlock);
    // Counted in 64 bits: near 4 GB the 32-bit sum wrapped, and a long
    // section was counted as a few chunks, or none, and reported written.
    const std::uint32_t count = std::uint32_t((std::uint64_t(length) + K - 1) / K);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (progress)
            progress->call(i, count);
        const std::uint32_t n = std::min(K, length - i * K);
        if (m_interface->WritePipe(m_outPipe, data + std::size_t(i) * K, n, 5000, 5000) != kResultOk)
            return false;
        if (n % eraseBlock != 0 && n % P == 0 && !writeZeroLength())
            return false;
    }
    if (progress)
        progress->call(count, count);
    return true;
}

bool XmegaUSBDevice::imageFitsPages(std::uint32_t length, std::uint32_t pageSize)
{
    return length != 0 && pageSize != 0 && pageSize <= kImageChunk &&
           (std::uint64_t(length) + pageSize - 1) / pageSize <= kImagePages;
}

bool XmegaUSBDevice::readPageSize(std::uint32_t* out)
{
    std::uint8_t d[4] = {};
    if (!request(true, 0x03, 0, d, 4))
        return false;
    *out = le16(d);
    return true;
}

bool XmegaUSBDevice::writeImage(std::uint32_t length, const std::uint8_t* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::uint32_t S = 0;
    if (!data || !readPageSize(&S) || !imageFitsPages(length, S))
        return false;
    if (!request(false, 0x04, 0, nullptr, 0))
        return false;
    const std::uint32_t Q = kImageChunk / S;
    const std::uint32_t chunk = Q * S;
    std::uint32_t page = 0;
    for (std::uint32_t at = 0; at < length; at += chunk, page += Q) {
        const std::uint16_t n = std::uint16_t(std::min(chunk, length - at));
        std::vector<std::uint8_t> copy(data + at, data + at + n);
        if (!request(false, 0x05, std::uint16_t(page), copy.data(), n))
            return false;
    }
    return request(false, 0x05, 0, nullptr, 0);
}

// ---------------------------------------------------------------- discovery

XmegaUSBNotifierBase::XmegaUSBNotifierBase(HWND recipient, std::uint32_t flags) : m_recipient(recipient), m_flags(flags)
{}

XmegaUSBNotifierBase::~XmegaUSBNotifierBase()
{
    QMXUsb_DestroyNotification(m_notification);
    m_notification = nullptr;
    for (auto& [device, x] : m_devices)
        x->Release();
    m_devices.clear();
}

bool XmegaUSBNotifierBase::start(int checkMode)
{
    if (m_notification)
        return false;
    m_checkMode = checkMode;
    DeviceFilter filter;
    for (const auto& e : m_entries) {
        if (std::find(filter.vendorIds.begin(), filter.vendorIds.end(), e.vendorId) == filter.vendorIds.end())
            filter.vendorIds.push_back(e.vendorId);
        if (std::find(filter.productIds.begin(), filter.productIds.end(), e.productId) == filter.productIds.end())
            filter.productIds.push_back(e.productId);
    }
    m_notification = QMXUsb_CreateNotification(&arrived, this, &removed, this, &filter, m_recipient, m_flags);
    return m_notification != nullptr;
}

bool XmegaUSBNotifierBase::handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam)
{
    return m_notification && QMXUsb_HandleDeviceChange(m_notification, wParam, lParam);
}

void XmegaUSBNotifierBase::arrived(CUSBDevice* device, void* context)
{
    auto* self = static_cast<XmegaUSBNotifierBase*>(context);
    std::uint16_t vendorId = 0, productId = 0;
    if (device->GetVendorID(&vendorId) != kResultOk || device->GetProductID(&productId) != kResultOk)
        return;
    for (const auto& e : self->m_entries) {
        if (e.vendorId != vendorId || e.productId != productId || !e.factory)
            continue;
        XmegaUSBDevice* x = e.factory(device);
        if (!x)
            return;
        auto old = self->m_devices.find(device);
        if (old != self->m_devices.end())
            old->second->Release();
        self->m_devices[device] = x;
        if (self->m_delegate)
            self->m_delegate->deviceArrived(x);
        return;
    }
}

void XmegaUSBNotifierBase::removed(CUSBDevice* device, void* context)
{
    auto* self = static_cast<XmegaUSBNotifierBase*>(context);
    auto it = self->m_devices.find(device);
    if (it == self->m_devices.end())
        return;
    XmegaUSBDevice* x = it->second;
    self->m_devices.erase(it);
    if (self->m_delegate)
        self->m_delegate->deviceRemoved(x);
    x->Release();
}

OvikSwitcherXmegaUSBNotifier::OvikSwitcherXmegaUSBNotifier(HWND recipient, std::uint32_t flags)
    : XmegaUSBNotifierBase(recipient, flags)
{
    m_entries = {{kMakerVendorId, 0xBD87, &create}, {kMakerVendorId, 0xBDA0, &create}};
}

void OvikSwitcherXmegaUSBNotifier::addProductBD86() { m_entries.push_back({kMakerVendorId, 0xBD86, &create}); }

XmegaUSBDevice* OvikSwitcherXmegaUSBNotifier::create(CUSBDevice* device)
{
    auto* x = new XmegaUSBDevice(device);
    if (!x->open()) {
        x->Release();
        return nullptr;
    }
    return x;
}

} // namespace QMX::USB

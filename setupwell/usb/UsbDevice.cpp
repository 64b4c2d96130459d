// Opening a device instance and the controller's vendor command set.
#include "usb/UsbDevice.h"
#include "usb/UsbSleep.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace QMX::USB {

// Runs a USB device through vendor requests and one bulk pipe. Open configures the device and then
// either loads the controller's firmware, after which the device must arrive again, or opens the
// pipe. A flash write runs through BeginWrite, WriteData and EndWrite, which share the write
// address, the write mode and the open flag; Prepare selects the target and Finish releases it.
// The switcher class changes the register format and the geometry by product and refuses nested
// transactions.
AbstractUSBDevice::AbstractUSBDevice(CUSBDevice* device, const ProductEntry* entry) : m_device(device), m_entry(entry)
{
    if (m_device)
        m_device->AddRef();
}

AbstractUSBDevice::~AbstractUSBDevice()
{
    // The interface goes before the device it was obtained from.
    releaseInterface();
    releaseDevice();
}

std::uint32_t AbstractUSBDevice::AddRef() { return m_refCount.fetch_add(1) + 1; }

// The count is kept in a local variable because the object's members no longer exist after the
// delete.
std::uint32_t AbstractUSBDevice::Release()
{
    const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

void AbstractUSBDevice::releaseInterface()
{
    if (m_interface) {
        // Events are switched off while the interface is still held. Clearing the pointer makes a
        // second call do nothing.
        m_interface->DisableAsyncEvents();
        m_interface->Release();
        m_interface = nullptr;
    }
}

void AbstractUSBDevice::releaseDevice()
{
    if (m_device) {
        m_device->Release();
        m_device = nullptr;
    }
}

// Gives false when the device has been released as well as when the transfer fails, so the callers
// need no check of their own. Requests without data pass null and length 0.
bool AbstractUSBDevice::vendorRequest(std::uint8_t direction, std::uint8_t code, std::uint16_t value,
                                      std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                      std::uint32_t timeout)
{
    if (!m_device)
        return false;
    ControlRequest r;
    InitVendorRequest(&r, direction, code);
    r.value = value;
    r.index = index;
    r.length = length;
    r.data = data;
    r.timeout1 = r.timeout2 = timeout;
    return m_device->ControlTransfer(&r) == kResultOk;
}

// Sends the address most significant byte first in as many bytes as the device expects: 0x012345
// goes out as 01 23 45 with width 3 and as 00 01 23 45 with width 4.
bool AbstractUSBDevice::sendAddress(std::uint8_t code, std::uint32_t address)
{
    const std::uint32_t w = AddressWidth();
    if (w == 0 || w > 8)
        return false;
    std::uint8_t bytes[8] = {};
    for (std::uint32_t i = 0; i < w; ++i) {
        const std::uint32_t shift = 8 * (w - 1 - i);
        // Shifting a 32-bit value by 32 or more is undefined, so the leading bytes of widths above
        // 4 are set to zero instead.
        bytes[i] = shift < 32 ? std::uint8_t(address >> shift) : 0;
    }
    return vendorRequest(kDirectionOut, code, 0, 0, bytes, std::uint16_t(w));
}

// ---- Open

bool AbstractUSBDevice::Open()
{
    // Open returns true in one case, when the bulk pipe is ready. Every false return leaves the
    // device released, so the object cannot be opened again and a new one is needed.
    bool needed = false;
    if (Configure() && NeedsFirmware(&needed)) {
        if (needed) {
            if (LoadFirmware()) {
                // The controller restarts with its firmware and arrives again.
                releaseDevice();
                return false;
            }
        } else if (OpenBulkPipe()) {
            return true;
        }
    }
    releaseInterface();
    releaseDevice();
    return false;
}

bool AbstractUSBDevice::Configure()
{
    std::uint8_t v = 0;
    if (!m_device || m_device->GetDeviceProperty82D(&v) != kResultOk || v == 0)
        return false;
    return m_device->SetDeviceProperty82E(0) == kResultOk;
}

// The value 1 marks a controller still without its firmware. It is the same property that
// GetDeviceRevision returns.
bool AbstractUSBDevice::NeedsFirmware(bool* needed)
{
    std::uint16_t v = 0;
    if (!needed || !m_device || m_device->GetDeviceProperty828(&v) != kResultOk)
        return false;
    *needed = v == 1;
    return true;
}

// Stops the controller's processor, copies the data records to their addresses and starts it
// again. A damaged image or a failed write returns before the start, so a half-loaded program does
// not run.
bool AbstractUSBDevice::LoadFirmware()
{
    if (!m_entry || !m_entry->image || m_entry->imageSize == 0)
        return false;
    const std::uint8_t* image = m_entry->image;
    const std::uint32_t size = m_entry->imageSize;
    std::uint8_t hold = 1;
    if (!WriteControllerMemory(kCpuControlAddress, 1, &hold))
        return false;
    std::uint32_t pos = 0;
    while (pos < size) {
        if (size - pos < 5)
            return false; // a damaged image never starts the controller
        const std::uint8_t n = image[pos];
        const std::uint16_t address = std::uint16_t((image[pos + 1] << 8) | image[pos + 2]);
        // The first record that is not data ends the walk; whatever follows it is ignored.
        if (image[pos + 3] != 0)
            break;
        // A record is its data plus five bytes, so n = 16 needs 21. The test keeps the data from
        // being read past the end of the image.
        if (std::uint32_t(n) + 5 > size - pos)
            return false;
        if (!WriteControllerMemory(address, n, image + pos + 4))
            return false;
        pos += std::uint32_t(n) + 5;
    }
    std::uint8_t run = 0;
    return WriteControllerMemory(kCpuControlAddress, 1, &run);
}

bool AbstractUSBDevice::WriteControllerMemory(std::uint16_t address, std::uint16_t length, const std::uint8_t* data)
{
    // vendorRequest takes a pointer to writable bytes, so the constant data is copied.
    std::vector<std::uint8_t> copy(data, data + length);
    return vendorRequest(kDirectionOut, Request::WriteControllerMemory, address, 0, copy.data(), length);
}

bool AbstractUSBDevice::OpenBulkPipe()
{
    if (!m_device)
        return false;
    const std::uint32_t selectors[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    IUSBInterfaceIterator* it = nullptr;
    if (m_device->CreateInterfaceIterator(selectors, &it) != kResultOk || !it)
        return false;
    IUSBInterface* iface = nullptr;
    const bool got = it->Next(&iface);
    // The iterator is released before the result is looked at, so the early return cannot leak it.
    it->Release();
    if (!got || !iface)
        return false;
    // An interface from an earlier call is let go first. If a later step fails, the new one stays
    // in m_interface and Open releases it.
    releaseInterface();
    m_interface = iface;
    if (m_interface->EnableAsyncEvents() != kResultOk)
        return false;
    std::uint8_t count = 0;
    if (m_interface->GetPipeCount(&count) != kResultOk)
        return false;
    // Pipe 0 is the control pipe, so the search starts at 1. Direction 0 with type 2 is an
    // outbound bulk pipe, and the first one found is used.
    for (std::uint32_t pipe = 1; pipe <= count; ++pipe) {
        std::uint8_t direction = 0, type = 0;
        std::uint16_t a = 0, b = 0;
        if (m_interface->GetPipeInfo(pipe, &direction, &type, &a, &b) != kResultOk)
            return false;
        if (direction == 0 && type == 2) {
            if (m_interface->PipeCommand(pipe) != kResultOk)
                return false;
            m_bulkOutPipe = pipe;
            return true;
        }
    }
    return false;
}

// ---- Simple requests

bool AbstractUSBDevice::ReadStatusE1(std::uint8_t* out)
{
    return out && vendorRequest(kDirectionIn, Request::StatusE1, 0, 0, out, 1);
}

bool AbstractUSBDevice::ReadStatusD5(std::uint8_t* out)
{
    return out && vendorRequest(kDirectionIn, Request::StatusD5, 0, 0, out, 1);
}

bool AbstractUSBDevice::GetProductID(std::uint16_t* out)
{
    return m_device && out && m_device->GetProductID(out) == kResultOk;
}

bool AbstractUSBDevice::GetVendorID(std::uint16_t* out)
{
    return m_device && out && m_device->GetVendorID(out) == kResultOk;
}

bool AbstractUSBDevice::GetDeviceRevision(std::uint16_t* out)
{
    return m_device && out && m_device->GetDeviceProperty828(out) == kResultOk;
}

bool AbstractUSBDevice::ReadRegister(std::uint16_t reg, std::uint8_t* out)
{
    if (!out || reg > 0xFF)
        return false;
    // The register number fills the upper half of the index, which is why numbers above 0xFF are
    // refused.
    return vendorRequest(kDirectionIn, Request::ReadRegister, 0, std::uint16_t(reg << 8), out, 1);
}

bool AbstractUSBDevice::WriteRegister(std::uint16_t reg, std::uint8_t value)
{
    if (reg > 0xFF)
        return false;
    // Register and value share the index field: register 0x12 with value 0x34 sends 0x1234.
    if (!vendorRequest(kDirectionOut, Request::WriteRegister, 0, std::uint16_t((reg << 8) | value), nullptr, 0))
        return false;
    sleepMilliseconds(5);
    return true;
}

bool AbstractUSBDevice::ReadBootByte(std::uint16_t address, std::uint8_t* out)
{
    return out && vendorRequest(kDirectionIn, Request::ReadBootByte, 0, address, out, 1);
}

bool AbstractUSBDevice::WriteBootByte(std::uint16_t address, std::uint8_t value)
{
    if (!vendorRequest(kDirectionOut, Request::WriteBootByte, 0, address, &value, 1))
        return false;
    sleepMilliseconds(10);
    return true;
}

// Sets the first eight boot bytes to 0xFF and reads each one back. It stops at the first mismatch,
// with the bytes before it already cleared.
bool AbstractUSBDevice::ClearBootHeader()
{
    for (std::uint16_t a = 0; a < 8; ++a) {
        std::uint8_t back = 0;
        if (!WriteBootByte(a, 0xFF) || !ReadBootByte(a, &back) || back != 0xFF)
            return false;
    }
    return true;
}

bool AbstractUSBDevice::SendDeviceCommand() { return m_device && m_device->SendDeviceCommand() == kResultOk; }

// ---- Write transaction

bool AbstractUSBDevice::SetWriteMode(std::uint8_t mode)
{
    // Holds for one transaction: Finish sets the mode back to 0, so it must be chosen again before
    // the next write.
    m_writeMode = mode;
    return true;
}

bool AbstractUSBDevice::GetWriteMode(std::uint8_t* mode)
{
    if (mode)
        *mode = m_writeMode;
    return true;
}

bool AbstractUSBDevice::TargetModeFor(std::uint8_t writeMode, std::uint8_t* mode)
{
    if (!mode || writeMode != 0)
        return false;
    *mode = 0;
    return true;
}

bool AbstractUSBDevice::SelectTarget(std::uint8_t mode)
{
    return vendorRequest(kDirectionOut, Request::SelectTarget, 0, mode, nullptr, 0);
}

bool AbstractUSBDevice::ReleaseTarget()
{
    return vendorRequest(kDirectionOut, Request::ReleaseTarget, 0, 0, nullptr, 0);
}

// The address and the open flag are set after the target has been selected, so a failed call
// leaves both as they were.
bool AbstractUSBDevice::Prepare(std::uint32_t address)
{
    std::uint8_t mode = 0;
    if (!GetTargetMode(&mode) || !SelectTarget(mode))
        return false;
    m_writeAddress = address;
    m_transactionOpen = true;
    return true;
}

// The transaction counts as closed even when the release request fails; the result still reports
// that failure.
bool AbstractUSBDevice::Finish()
{
    const bool ok = ReleaseTarget();
    m_transactionOpen = false;
    m_writeMode = 0;
    return ok;
}

bool AbstractUSBDevice::SetTransferMode(std::uint8_t a, std::uint8_t b)
{
    // A pair that is already set is not sent again, except when b is 2, which is sent each time.
    if (a == m_transferMode[0] && b == m_transferMode[1] && b != 2)
        return true;
    std::uint8_t data[2] = {a, b};
    if (!vendorRequest(kDirectionOut, Request::SetTransferMode, 0, 0, data, 2)) {
        // After a failure the device's mode is unknown. The 0xFF marks keep the next ordinary pair
        // from matching, so it is sent.
        m_transferMode[0] = m_transferMode[1] = 0xFF;
        return false;
    }
    m_transferMode[0] = a;
    m_transferMode[1] = b;
    return true;
}

bool AbstractUSBDevice::WriteBulk(const std::uint8_t* data, std::uint32_t length)
{
    return m_interface && m_interface->WritePipe(m_bulkOutPipe, data, length, 5000, 5000) == kResultOk;
}

// Sleeps before each poll, so even a device that is ready at once costs one interval. Arguments of
// 60 and 100 allow about 6 seconds, 20 and 1 about 20 ms. A failed request ends the wait early.
bool AbstractUSBDevice::WaitReady(int count, std::uint32_t intervalMs)
{
    for (int i = 0; i < count; ++i) {
        sleepMilliseconds(intervalMs);
        std::uint8_t ready = 0;
        if (!vendorRequest(kDirectionIn, Request::Ready, 0, 0, &ready, 1))
            return false;
        if (ready)
            return true;
    }
    return false;
}

// The address must lie on a sector boundary, while the length is rounded up to whole sectors. With
// 4096-byte sectors, address 8192 and length 5000 erase sectors 2 and 3. A length of zero is
// refused.
bool AbstractUSBDevice::EraseSectors(std::uint32_t address, std::uint32_t length)
{
    const std::uint64_t s = SectorSize();
    if (s == 0 || address % s != 0 || AddressWidth() > 8)
        return false;
    const std::uint64_t first = address / s;
    const std::uint64_t last = first + (std::uint64_t(length) + s - 1) / s;
    if (last == first || last > SectorCount())
        return false;
    for (std::uint64_t sector = first; sector < last; ++sector) {
        bool erased = false;
        // A sector that does not become ready in time gets one more erase command; a command that
        // cannot be sent ends the whole call.
        for (int attempt = 0; attempt < 2 && !erased; ++attempt) {
            if (!sendAddress(Request::EraseSector, std::uint32_t(sector * s)))
                return false;
            erased = WaitReady(60, 100);
        }
        if (!erased)
            return false;
    }
    return true;
}

bool AbstractUSBDevice::ProgramPages(const std::uint8_t* data, std::uint32_t length)
{
    const std::uint32_t page = PageSize();
    if (page == 0)
        return false;
    const std::uint32_t address = m_writeAddress;
    // The address moves on by the data's length, so the next WriteData continues where this one
    // ended. It moves before anything is sent, even if a page then fails.
    m_writeAddress += length;
    std::vector<std::uint8_t> chunk(page);
    for (std::uint32_t offset = 0; offset < length; offset += page) {
        const std::uint32_t n = std::min(page, length - offset);
        // The device is sent whole pages, so a short last piece is padded with zeros: 600 bytes
        // with a page size of 256 go out as 256, 256, and 88 followed by 168 zeros.
        std::fill(chunk.begin(), chunk.end(), 0);
        std::memcpy(chunk.data(), data + offset, n);
        if (!sendAddress(Request::SetPageAddress, address + offset) || !WriteBulk(chunk.data(), page) ||
            !WaitReady(20, 1))
            return false;
    }
    return true;
}

// Erasing comes between selecting the target and setting the transfer mode, and is left out when
// EraseMethod is not 0. A failure after Prepare leaves the transaction open, so callers run
// EndWrite either way.
bool AbstractUSBDevice::BeginWrite(std::uint32_t address, std::uint32_t length)
{
    if (!Prepare(address))
        return false;
    if (EraseMethod() == 0 && !EraseSectors(address, length))
        return false;
    return SetTransferMode(1, 0);
}

bool AbstractUSBDevice::WriteData(const std::uint8_t* data, std::uint32_t length)
{
    // Refuses data outside a transaction, because the target would not be selected and the write
    // address would be left over from earlier.
    if (!m_transactionOpen || !data || length == 0)
        return false;
    if (WriteMethod() != 0)
        return false;
    return ProgramPages(data, length);
}

bool AbstractUSBDevice::EndWrite(bool waitForDevice)
{
    bool result = Finish();
    if (waitForDevice && result) {
        result = false;
        // Waits for register 0 to become nonzero, for up to 100 polls of 100 ms each. A failed
        // read counts as not ready yet, not as an error.
        for (int i = 0; i < 100 && !result; ++i) {
            sleepMilliseconds(100);
            std::uint8_t v = 0;
            result = ReadRegister(0, &v) && v != 0;
        }
    }
    // This pause follows on failure too, so each call takes at least a second.
    sleepMilliseconds(1000);
    return result;
}

// ---------------------------------------------------------------- switchers

OvikSwitcherUSBInstance::OvikSwitcherUSBInstance(CUSBDevice* device, const ProductEntry* entry)
    : AbstractUSBDevice(device, entry)
{
    m_product = entry ? entry->productId : 0;
}

AbstractUSBDevice* OvikSwitcherUSBInstance::create(CUSBDevice* device, const ProductEntry* entry)
{
    return new (std::nothrow) OvikSwitcherUSBInstance(device, entry);
}

// Asks the device when no entry supplied the product id, and keeps the answer once it is nonzero.
std::uint16_t OvikSwitcherUSBInstance::product()
{
    if (m_product == 0)
        GetProductID(&m_product);
    return m_product;
}

bool OvikSwitcherUSBInstance::Open()
{
    std::uint16_t pid = 0;
    if (!GetProductID(&pid))
        return false;
    m_product = pid;
    // The boot state below is looked for on these two products; the others go straight to the
    // common Open.
    if (pid != 0xBD48 && pid != 0xBD5C)
        return AbstractUSBDevice::Open();
    std::uint16_t state = 0;
    if (!m_device || m_device->GetDeviceProperty828(&state) != kResultOk)
        return false;
    if (state != 0x0301)
        return AbstractUSBDevice::Open();
    // Boot state: set bit 15 of the 32-bit register 0 so the controller
    // restarts into the state in which it takes its firmware.
    std::uint8_t word[4] = {};
    if (!vendorRequest(kDirectionIn, Request::ReadRegister, 0, 0, word, 4))
        return false;
    // The register arrives least significant byte first. A value of 0x00001234 becomes 0x00009234
    // and goes back as 34 92 00 00.
    std::uint32_t v = word[0] | (word[1] << 8) | (word[2] << 16) | (std::uint32_t(word[3]) << 24);
    v |= 0x8000;
    for (int i = 0; i < 4; ++i)
        word[i] = std::uint8_t(v >> (8 * i));
    // The result changes nothing for the caller: Open returns false either way, as the device is
    // not usable in this state.
    vendorRequest(kDirectionOut, Request::WriteRegister, 0, 0, word, 4);
    sleepMilliseconds(5);
    return false;
}

// Product 0xBD52 uses the packed index of the base class. The others take the register number in
// the whole index field, so numbers above 0xFF work there.
bool OvikSwitcherUSBInstance::ReadRegister(std::uint16_t reg, std::uint8_t* out)
{
    if (product() == 0xBD52)
        return AbstractUSBDevice::ReadRegister(reg, out);
    return out && vendorRequest(kDirectionIn, Request::ReadRegister, 0, reg, out, 1);
}

bool OvikSwitcherUSBInstance::WriteRegister(std::uint16_t reg, std::uint8_t value)
{
    if (product() == 0xBD52)
        return AbstractUSBDevice::WriteRegister(reg, value);
    if (!vendorRequest(kDirectionOut, Request::WriteRegister, value, reg, nullptr, 0))
        return false;
    sleepMilliseconds(5);
    return true;
}

bool OvikSwitcherUSBInstance::TargetModeFor(std::uint8_t writeMode, std::uint8_t* mode)
{
    if (!mode)
        return false;
    // The first two products have a target mode for each of two write modes. 0xBD52 and 0xBD6E
    // ignore the write mode, and 0xBD81 accepts 0 and 1 but uses target mode 1 for both.
    switch (product()) {
    case 0xBD48:
    case 0xBD5C:
        if (writeMode > 1)
            return false;
        *mode = writeMode == 0 ? 1 : 2;
        return true;
    case 0xBD52:
    case 0xBD6E:
        *mode = 1;
        return true;
    case 0xBD81:
        if (writeMode > 1)
            return false;
        *mode = 1;
        return true;
    default:
        return AbstractUSBDevice::TargetModeFor(writeMode, mode);
    }
}

std::uint32_t OvikSwitcherUSBInstance::SectorCount() { return sectorCountOf(product()); }

std::uint32_t OvikSwitcherUSBInstance::sectorCountOf(std::uint16_t product)
{
    return (product == 0xBD6E || product == 0xBD81) ? 512 : 256;
}

std::uint32_t OvikSwitcherUSBInstance::AddressWidth()
{
    const std::uint16_t p = product();
    // The two products with 512 sectors take four address bytes, the rest three; this test must
    // stay in step with sectorCountOf.
    return (p == 0xBD6E || p == 0xBD81) ? 4 : 3;
}

std::uint32_t OvikSwitcherUSBInstance::ConfigurationBase() { return product() == 0xBD52 ? 128 : 0; }

bool OvikSwitcherUSBInstance::Prepare(std::uint32_t address)
{
    // A second Prepare is refused until Finish has run, so one operation cannot move the write
    // address of another. The count rises after success alone.
    if (m_nesting > 0 || !AbstractUSBDevice::Prepare(address))
        return false;
    ++m_nesting;
    return true;
}

bool OvikSwitcherUSBInstance::Finish()
{
    // Without an open transaction nothing is sent, so EndWrite after a refused first Prepare
    // reports failure. The count drops before the release request, so a failed release does not
    // block the next Prepare.
    if (m_nesting == 0)
        return false;
    --m_nesting;
    return AbstractUSBDevice::Finish();
}

// Reads 64 bytes in a transaction of its own, so it fails while a write is open. Its Finish also
// sets the write mode back to 0.
bool OvikSwitcherUSBInstance::ReadFlashBlock(std::uint32_t address, std::uint8_t out[64])
{
    if (!Prepare(address)) {
        std::printf("Failed to begin!\n");
        return false;
    }
    const bool read = vendorRequest(kDirectionIn, Request::ReadFlashBlock, std::uint16_t(address),
                                    std::uint16_t(address >> 16), out, 64);
    if (!read)
        std::printf("Failed to do read\n");
    // Finish runs after a failed read as well, since otherwise each later Prepare would be
    // refused.
    if (!Finish()) {
        std::printf("Failed to end!\n");
        return false;
    }
    return read;
}

bool OvikSwitcherUSBInstance::loadEthernetMfgSettings(const std::uint8_t* block86)
{
    if (!block86)
        return false;
    // The settings live in the last sector, number 255 or 511 depending on the product, and the 86
    // bytes go to its start.
    const std::uint32_t address = (SectorCount() - 1) * SectorSize();
    const bool ok = BeginWrite(address, 86) && WriteData(block86, 86);
    return EndWrite(false) && ok;
}

} // namespace QMX::USB

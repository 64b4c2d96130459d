// Device instances over an opened USB device: loading the controller's
// firmware, the vendor command set of the controller (configuration
// registers, target selection, flash erase and page programming) and the
// per-product differences of the switchers.
#pragma once

#include "usb/UsbDriver.h"

#include <atomic>
#include <cstdint>

namespace QMX::USB {

class AbstractUSBDevice;

// A row of a notifier's product table.
struct ProductEntry {
    using Factory = AbstractUSBDevice* (*)(CUSBDevice* device, const ProductEntry* entry);
    std::uint16_t productId = 0;
    Factory factory = nullptr;
    const std::uint8_t* image = nullptr; // controller firmware records
    std::uint32_t imageSize = 0;
};

// Vendor requests of the controller.
namespace Request {
constexpr std::uint8_t WriteControllerMemory = 0xA0;
constexpr std::uint8_t SetTransferMode = 0xD2;
constexpr std::uint8_t WriteBootByte = 0xD3;
constexpr std::uint8_t ReadBootByte = 0xD4;
constexpr std::uint8_t StatusD5 = 0xD5;
constexpr std::uint8_t ReadRegister = 0xD6;
constexpr std::uint8_t WriteRegister = 0xD7;
constexpr std::uint8_t SelectTarget = 0xDB;
constexpr std::uint8_t ReleaseTarget = 0xDC;
constexpr std::uint8_t SetPageAddress = 0xDE;
constexpr std::uint8_t Ready = 0xDF;
constexpr std::uint8_t EraseSector = 0xE0;
constexpr std::uint8_t StatusE1 = 0xE1;
constexpr std::uint8_t ReadFlashBlock = 0xC6;
} // namespace Request

// Controller CPU control: 1 holds the CPU in reset, 0 lets it run.
constexpr std::uint16_t kCpuControlAddress = 0xE600;

// Writes an 86-byte manufacturing block into the last flash sector (not used
// by the program).
class LoadEthernetMfgSettings {
public:
    virtual bool loadEthernetMfgSettings(const std::uint8_t* block86) = 0;

protected:
    ~LoadEthernetMfgSettings() = default;
};

class AbstractUSBDevice {
public:
    AbstractUSBDevice(CUSBDevice* device, const ProductEntry* entry); // adds a device reference

    virtual bool Open();
    virtual ~AbstractUSBDevice();
    virtual std::uint32_t AddRef();
    virtual std::uint32_t Release();
    virtual bool ReadStatusE1(std::uint8_t* out);
    virtual bool ReadStatusD5(std::uint8_t* out);
    virtual bool QueryString6() { return false; }
    virtual bool QueryString7() { return false; }
    virtual bool ReadRegisterZero(std::uint8_t* out) { return ReadRegister(0, out); }
    virtual bool GetProductID(std::uint16_t* out);
    virtual bool GetVendorID(std::uint16_t* out);
    virtual bool GetDeviceRevision(std::uint16_t* out);
    virtual bool ReadRegister(std::uint16_t reg, std::uint8_t* out);
    virtual bool WriteRegister(std::uint16_t reg, std::uint8_t value);
    virtual bool ReservedA() { return false; }
    virtual bool ReservedB() { return false; }
    virtual bool ReadRegisterOne(std::uint8_t* out) { return ReadRegister(1, out); }
    virtual bool BeginWrite(std::uint32_t address, std::uint32_t length);
    virtual bool WriteData(const std::uint8_t* data, std::uint32_t length);
    virtual bool EndWrite(bool waitForDevice);
    virtual bool Prepare(std::uint32_t address);
    virtual bool Finish();
    virtual bool SetWriteMode(std::uint8_t mode);
    virtual bool GetWriteMode(std::uint8_t* mode);
    virtual bool WriteBootHeader() { return false; }
    virtual bool ClearBootHeader();
    virtual bool SetTransferMode(std::uint8_t a, std::uint8_t b);
    virtual bool WriteBulk(const std::uint8_t* data, std::uint32_t length);
    virtual int ReservedC() { return 0; }
    virtual int ReservedD() { return 0; }
    virtual int ReservedE() { return 0; }
    virtual int ReservedF() { return 0; }
    virtual bool SendDeviceCommand();
    virtual bool Configure();
    virtual bool OpenBulkPipe();
    virtual bool NeedsFirmware(bool* needed);
    virtual bool LoadFirmware();
    virtual bool WriteControllerMemory(std::uint16_t address, std::uint16_t length, const std::uint8_t* data);
    virtual bool ReadBootByte(std::uint16_t address, std::uint8_t* out);
    virtual bool WriteBootByte(std::uint16_t address, std::uint8_t value);
    virtual int EraseMethod() { return 0; }
    virtual int WriteMethod() { return 0; }
    virtual int BootImageMode() { return 0; }
    virtual int BootConfigFlag() { return 0; }
    virtual std::uint32_t PageSize() { return 256; }
    static constexpr std::uint32_t kSectorSize = 0x10000;
    virtual std::uint32_t SectorCount() { return 64; }
    virtual std::uint32_t SectorSize() { return kSectorSize; }
    virtual std::uint32_t AddressWidth() { return 3; }
    virtual bool EraseSectors(std::uint32_t address, std::uint32_t length);
    virtual bool WaitChipErase() { return WaitReady(120, 500); }
    virtual bool ProgramPages(const std::uint8_t* data, std::uint32_t length);
    virtual bool WriteAddressed() { return false; }
    virtual bool WriteStream() { return false; }
    virtual bool WriteBootImage() { return false; }
    // The target mode the stored write mode selects; false when the device
    // has no such target.
    bool GetTargetMode(std::uint8_t* mode) { return TargetModeFor(m_writeMode, mode); }
    // The same for any write mode, so a section's target can be checked
    // before anything is written.
    virtual bool TargetModeFor(std::uint8_t writeMode, std::uint8_t* mode);
    virtual bool SelectTarget(std::uint8_t mode);
    virtual bool ReleaseTarget();

    // Polls the ready flag: up to `count` times, pausing `interval` ms first.
    bool WaitReady(int count, std::uint32_t intervalMs);

    CUSBDevice* device() const { return m_device; }
    const ProductEntry* entry() const { return m_entry; }
    bool transactionOpen() const { return m_transactionOpen; }
    std::uint32_t writeAddress() const { return m_writeAddress; }

protected:
    // One vendor request to the device; data may be null when length is 0.
    bool vendorRequest(std::uint8_t direction, std::uint8_t code, std::uint16_t value, std::uint16_t index,
                       std::uint8_t* data, std::uint16_t length, std::uint32_t timeout = 1000);
    bool sendAddress(std::uint8_t code, std::uint32_t address);
    void releaseInterface();
    void releaseDevice();

    CUSBDevice* m_device;
    const ProductEntry* m_entry;
    IUSBInterface* m_interface = nullptr;
    std::uint32_t m_bulkOutPipe = 0;
    std::uint8_t m_transferMode[2] = {0xFF, 0xFF};
    std::uint8_t m_writeMode = 0;
    bool m_transactionOpen = false;
    std::uint32_t m_writeAddress = 0;

private:
    std::atomic<std::uint32_t> m_refCount{1};
};

class OvikSwitcherUSBInstance : public AbstractUSBDevice, public LoadEthernetMfgSettings {
public:
    OvikSwitcherUSBInstance(CUSBDevice* device, const ProductEntry* entry);

    bool Open() override;
    bool ReadRegister(std::uint16_t reg, std::uint8_t* out) override;
    bool WriteRegister(std::uint16_t reg, std::uint8_t value) override;
    bool Prepare(std::uint32_t address) override;
    bool Finish() override;
    bool TargetModeFor(std::uint8_t writeMode, std::uint8_t* mode) override;
    std::uint32_t SectorCount() override;
    // The switcher's flash by product, also where the capture-card SDK
    // presents the switcher and writes its sections.
    static std::uint32_t sectorCountOf(std::uint16_t product);
    std::uint32_t AddressWidth() override;
    // Offset added to every configuration address.
    virtual std::uint32_t ConfigurationBase();
    virtual bool ReadFlashBlock(std::uint32_t address, std::uint8_t out[64]);
    virtual void SetKeepSelected(bool keep) { m_keepSelected = keep; }

    bool loadEthernetMfgSettings(const std::uint8_t* block86) override;

    static AbstractUSBDevice* create(CUSBDevice* device, const ProductEntry* entry);

private:
    std::uint16_t product();

    int m_nesting = 0;
    bool m_keepSelected = false;
    std::uint16_t m_product = 0;
};

} // namespace QMX::USB

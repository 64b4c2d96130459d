// Simulated devices behind the USB driver layer, and the test controls that
// plug, unplug and inspect them. A device keeps its state (controller memory,
// registers, flash) across re-enumeration: a controller load or a restart
// makes it leave the bus and arrive again under a new path.
#pragma once

#include "usbdrv/driver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbdrv::sim {

// Vendor id the simulated family carries unless a test chooses another.
constexpr std::uint16_t kDefaultVendorId = 0x2E51;

struct Setup {
    std::uint8_t requestType = 0; // bit 7 direction, bits 5-6 type, bits 0-4 recipient
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    std::uint32_t timeout1 = 0;
    std::uint32_t timeout2 = 0;
    bool in() const { return (requestType & 0x80) != 0; }
};

enum class Outcome { Ok, Stall, Timeout };

struct PipeDesc {
    std::uint8_t direction = 0; // 0 host to device, 1 device to host
    std::uint8_t type = 0;      // 0 control, 2 bulk
    std::uint16_t maxPacket = 0;
    std::uint16_t extra = 0;
};

struct InterfaceDesc {
    std::uint32_t number = 0;
    std::array<std::uint8_t, 4> properties{}; // answers of 0x830..0x833 (0x831 = number)
    std::vector<PipeDesc> pipes;              // index 0 is the control pipe
};

// One transfer as the device saw it (the data are what went out, or what
// was answered for an IN request).
struct Transfer {
    enum Kind { Control, BulkOut, BulkIn } kind = Control;
    Setup setup;
    std::uint32_t pipe = 0;
    std::vector<std::uint8_t> data;
    Outcome outcome = Outcome::Ok;
};

// One I/O control call on a handle of the device, raw.
struct IoctlRecord {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    std::uint32_t outSize = 0;
    bool succeeded = false;
    std::uint32_t returned = 0;
};

class Device {
public:
    Device(std::uint16_t vendorId, std::uint16_t productId);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::uint16_t vendorId() const;
    std::uint16_t productId() const;

    // Answer of the open test (two 32-bit values, `size` bytes of them).
    void setOpenTestAnswer(std::uint32_t a, std::uint32_t b, std::uint32_t size = 8);
    void openTestAnswer(std::uint32_t* a, std::uint32_t* b, std::uint32_t* size) const;
    // Device properties by I/O control code (vendor, product, 0x828...).
    void setProperty(std::uint32_t code, std::uint32_t value);
    bool property(std::uint32_t code, std::uint32_t* value) const;
    // When set, the property reads fail.
    void failProperty(std::uint32_t code, bool fail);

    std::vector<InterfaceDesc> interfaces() const;
    void setInterfaces(std::vector<InterfaceDesc> interfaces);

    // Called by the driver. `data` holds setup.length bytes.
    Outcome control(const Setup& setup, std::uint8_t* data);
    Outcome bulkOut(std::uint32_t interfaceNumber, std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length,
                    std::uint32_t* written);
    Outcome bulkIn(std::uint32_t interfaceNumber, std::uint32_t pipe, std::uint8_t* data, std::uint32_t capacity,
                   std::uint32_t* read);
    // What the bus does once the current request has been answered.
    enum class BusAction { None, Reenumerate, Leave };
    BusAction takeBusAction();

    // ---- Test controls.
    // Consulted before every control transfer; anything but Ok fails it.
    void setFaultHook(std::function<Outcome(const Setup&, const std::uint8_t* data)> hook);
    // Outcome forced on every bulk transfer (Ok: none).
    void setBulkFault(Outcome outcome);
    // Consulted after every control and bulk transfer; true pulls the plug
    // once that transfer has been answered (the device does not come back
    // by itself: plug it again).
    void setUnplugHook(std::function<bool(const Transfer&)> hook);
    // Real time each control and bulk transfer takes (0: none), so a
    // demonstration shows its progress.
    void setLatencyMicroseconds(std::uint32_t us);
    std::vector<Transfer> transfers() const;
    void clearTransfers();
    std::vector<IoctlRecord> ioctls() const;
    void clearIoctls();
    void recordIoctl(IoctlRecord record);
    // Number of arrivals so far (the first plug is 1).
    int arrivals() const;
    void noteArrival();

protected:
    virtual Outcome handleControl(const Setup& setup, std::uint8_t* data) = 0;
    virtual Outcome handleBulkOut(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length);
    virtual Outcome handleBulkIn(std::uint32_t pipe, std::uint8_t* data, std::uint32_t capacity, std::uint32_t* read);
    // Asks the bus to remove the device and let it arrive again once the
    // current request has been answered.
    void requestReenumeration();
    // Asks the bus to remove the device (it does not come back by itself).
    void requestLeave();

    mutable std::recursive_mutex m_mutex;

private:
    std::map<std::uint32_t, std::uint32_t> m_properties;
    std::map<std::uint32_t, bool> m_failedProperties;
    std::uint32_t m_openA = 4, m_openB = 4, m_openSize = 8;
    std::vector<InterfaceDesc> m_interfaces;
    std::function<Outcome(const Setup&, const std::uint8_t*)> m_faultHook;
    Outcome m_bulkFault = Outcome::Ok;
    std::function<bool(const Transfer&)> m_unplugHook;
    std::uint32_t m_latencyUs = 0;
    void waitLatency() const;
    void consultUnplugHook(const Transfer& t);
    std::vector<Transfer> m_transfers;
    std::vector<IoctlRecord> m_ioctls;
    BusAction m_busAction = BusAction::None;
    int m_arrivals = 0;
};

// How a controller carries configuration registers in its requests.
enum class RegisterEncoding {
    Shifted, // 0xD6/0xD7 with wIndex = register << 8 (| value)
    Indexed, // wIndex = register, wValue = value
    Atmel,   // IN requests answering (value, status) and a status byte
};

// USB controller of the switchers, panels and the GPI/tally box: controller
// memory with its CPU-reset register, configuration registers, a bulk-out
// pipe and the flash of each target in 64 KB sectors.
class ControllerDevice : public Device {
public:
    static constexpr std::uint16_t kCpuControl = 0xE600;
    static constexpr std::uint32_t kSectorSize = 0x10000;
    // What one bulk write after 0xDE may program: one page of the flash.
    static constexpr std::uint32_t kProgramPage = 256;

    ControllerDevice(std::uint16_t productId, RegisterEncoding encoding, std::uint32_t sectorCount,
                     std::uint32_t addressWidth, std::uint32_t configBase, std::uint16_t vendorId = kDefaultVendorId);

    RegisterEncoding encoding() const { return m_encoding; }
    std::uint32_t sectorCount() const { return m_sectorCount; }
    std::uint32_t addressWidth() const { return m_addressWidth; }
    std::uint32_t configBase() const { return m_configBase; }

    // Controller state: property 0x828 reads 1 while the controller waits for
    // its firmware, 0 once it runs it, 0x0301 in the boot state.
    void setNeedsFirmware(bool needs);
    void setBootState();
    std::vector<std::uint8_t> controllerMemory(std::uint16_t address, std::uint16_t length) const;
    bool cpuHeldInReset() const;
    int firmwareStarts() const;

    // Configuration registers (the model's byte addresses are offset by
    // configBase by the program).
    std::uint8_t registerValue(std::uint32_t reg) const;
    void setRegister(std::uint32_t reg, std::uint8_t value);
    void setRegisters(std::uint32_t reg, const std::vector<std::uint8_t>& bytes);
    // The register that the program writes 1 to save settings; the device
    // clears it after `reads` further reads (0: at once).
    void setSaveRegister(std::uint32_t reg, int reads = 0);
    void setStatusE1(std::uint8_t value);

    // Flash of a target (mode selected with 0xDB). Never-erased flash reads 0.
    std::vector<std::uint8_t> flash(std::uint8_t target, std::uint32_t address, std::uint32_t length) const;
    int sectorErases() const;
    // 0xDF answers "busy" this many times after each erase.
    void setBusyPollsAfterErase(int polls);
    std::pair<std::uint8_t, std::uint8_t> transferMode() const;
    int selectedTarget() const; // -1 when none

protected:
    Outcome handleControl(const Setup& setup, std::uint8_t* data) override;
    Outcome handleBulkOut(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length) override;
    // Requests a subclass adds; Stall when unknown.
    virtual Outcome handleExtra(const Setup& setup, std::uint8_t* data);
    bool running() const; // firmware loaded and started
    std::uint8_t readRegisterLocked(std::uint32_t reg);
    void writeRegisterLocked(std::uint32_t reg, std::uint8_t value);

private:
    Outcome handleRegister(const Setup& setup, std::uint8_t* data);
    std::uint8_t* flashBytes(std::uint8_t target, std::uint32_t address); // within one sector
    std::uint32_t addressFrom(const Setup& setup, const std::uint8_t* data, bool* ok) const;

    RegisterEncoding m_encoding;
    std::uint32_t m_sectorCount;
    std::uint32_t m_addressWidth;
    std::uint32_t m_configBase;
    std::vector<std::uint8_t> m_ram;
    bool m_reset = false;
    bool m_loadedWhileReset = false;
    int m_firmwareStarts = 0;
    std::vector<std::uint8_t> m_registers;
    std::array<std::uint8_t, 4> m_bootWord{};
    std::uint32_t m_saveRegister = 0xFFFFFFFF;
    int m_saveReads = 0;
    int m_saveReadsLeft = 0;
    std::uint8_t m_statusE1 = 1;
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::vector<std::uint8_t>> m_sectors;
    int m_sectorErases = 0;
    int m_busyPolls = 0;
    int m_busyLeft = 0;
    std::uint8_t m_modeA = 0xFF, m_modeB = 0xFF;
    int m_target = -1;
    std::uint32_t m_pageAddress = 0;
    bool m_pageAddressSet = false;
};

// Panels and the GPI/tally box: the controller plus an AVR32 reached word by
// word, with its flash controller (FLASHC) and internal flash.
class AtmelDevice : public ControllerDevice {
public:
    static constexpr std::uint32_t kFlashBase = 0x80000000;
    static constexpr std::uint32_t kPageSize = 512;
    static constexpr std::uint32_t kUserPage = 0x800000;
    static constexpr std::uint32_t kFcmd = 0xFFFE1404;
    static constexpr std::uint32_t kFsr = 0xFFFE1408;

    explicit AtmelDevice(std::uint16_t productId, std::uint16_t vendorId = kDefaultVendorId);

    // FSR size code 0..7 (32 KB .. 1024 KB); resizes the flash (erased).
    void setFlashSizeCode(int code);
    std::uint32_t flashSize() const;
    std::vector<std::uint8_t> avrFlash(std::uint32_t offset, std::uint32_t length) const;
    void setAvrFlash(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> userPage() const;
    // FSR error bits (0x0C) held set.
    void setFlashError(std::uint32_t bits);
    // Register reads/writes answer a non-zero status this many times first.
    void setRegisterBusyAnswers(int answers);
    bool flagA() const;
    bool flagB() const;
    int linkReleases() const;
    int pagesWritten() const;

protected:
    Outcome handleExtra(const Setup& setup, std::uint8_t* data) override;

private:
    // False (the request stalls) off a word boundary or outside the flash,
    // the user page and the flash controller's registers.
    bool readWord(std::uint32_t address, std::uint32_t* value);
    bool writeWord(std::uint32_t address, std::uint32_t value);
    const std::uint8_t* flashWord(std::uint32_t address) const;
    void command(std::uint32_t value);

    std::vector<std::uint8_t> m_flash;
    std::array<std::uint8_t, kPageSize> m_userPage{};
    std::array<std::uint8_t, kPageSize> m_pageBuffer{};
    int m_sizeCode = 4;
    std::uint32_t m_errorBits = 0;
    std::uint32_t m_stickyErrors = 0;
    int m_registerBusy = 0;
    bool m_flagA = false, m_flagB = false;
    int m_linkReleases = 0;
    int m_pagesWritten = 0;
    int m_targetPolls = 0;
};

// Switchers with an XMEGA controller (0xBD87, 0xBDA0): interface requests
// (0x41 / 0xC1, wIndex = interface), a 16-byte device id that survives
// restarts, mode 0 (configuration memory in 64 KB banks, update targets
// erased and written through the bulk-out pipe) and mode 1 (an image written
// page by page). A restart (0x12) leaves the bus and, unless told otherwise,
// arrives again in the requested mode. An erase (0x37) of units past the
// selected target's capacity stalls and erases nothing, as does a bulk write
// (0x39) begun past it or a mode-1 page past the program memory.
class XmegaDevice : public Device {
public:
    struct Target {
        std::uint64_t capacity = 0x40000;
        std::uint32_t writeUnit = 256;
        std::uint32_t eraseBlock = 4096;
    };
    static constexpr std::uint32_t kMemorySize = 0x20000;

    explicit XmegaDevice(std::uint16_t productId, std::uint16_t vendorId = kDefaultVendorId);

    std::array<std::uint8_t, 16> deviceId() const;
    int mode() const;
    void setMode(int mode);
    // When false, a restart leaves the bus for good (the test plugs it again).
    void setReturnAfterRestart(bool returns);
    int restarts() const;
    void setTargets(std::vector<Target> targets);
    void setCrc(std::uint32_t a, std::uint32_t b);
    void setPageSize(std::uint16_t bytes);
    // The program memory a mode-1 image is written into; pages past it stall.
    void setImageCapacity(std::uint32_t bytes);
    void setBusyPolls(int polls); // erase progress and status polls that report busy
    std::vector<std::uint8_t> memory(std::uint32_t address, std::uint32_t length) const;
    void setMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    // The memory byte a switcher sets to ask for its settings to be saved:
    // non-zero written, it reads back as 0 once `reads` reads have seen it
    // set (at once for 0), as the device clears it when the save is done.
    void setSaveRegister(std::uint32_t address, int reads = 0);
    std::vector<std::uint8_t> targetData(std::uint16_t target, std::uint32_t address, std::uint32_t length) const;
    std::vector<std::uint8_t> image() const; // last image finished in mode 1
    int zeroLengthWrites() const;
    bool updateOpen() const;

protected:
    Outcome handleControl(const Setup& setup, std::uint8_t* data) override;
    Outcome handleBulkOut(std::uint32_t pipe, const std::uint8_t* data, std::uint32_t length) override;

private:
    std::array<std::uint8_t, 16> m_id{};
    int m_mode = 0;
    bool m_returns = true;
    int m_restarts = 0;
    std::vector<Target> m_targets;
    std::vector<std::vector<std::uint8_t>> m_targetData;
    std::uint32_t m_crcA = 0, m_crcB = 0;
    std::uint16_t m_pageSize = 256;
    std::uint32_t m_imageCapacity = 0x40000;
    int m_busyPolls = 2;
    int m_eraseLeft = 0, m_writeLeft = 0;
    std::uint32_t m_eraseStart = 0, m_eraseTotal = 0;
    std::vector<std::uint8_t> m_memory;
    std::uint32_t m_bank = 0xFFFFFFFF; // none selected
    bool m_open = false;
    int m_selected = -1;
    std::uint64_t m_writePos = 0;
    bool m_bulkActive = false;
    int m_zeroLength = 0;
    std::vector<std::uint8_t> m_imageBuffer, m_image;
    std::uint32_t m_saveRegister = 0xFFFFFFFF;
    int m_saveReads = 0;
    int m_saveReadsLeft = 0;
};

// The family by product id (switchers 0xBD48, 0xBD52, 0xBD5C, 0xBD6E, 0xBD81;
// panels 0xBD4A, 0xBD57; the GPI/tally box 0xBD50). Null for others.
std::shared_ptr<ControllerDevice> makeDevice(std::uint16_t productId);
// The XMEGA switchers 0xBD87 and 0xBDA0. Null for others.
std::shared_ptr<XmegaDevice> makeXmegaDevice(std::uint16_t productId);

// ---- The bus.
// Attaches the device; it arrives under a new path, which is returned.
std::u16string plug(const std::shared_ptr<Device>& device);
// Detaches it: open handles stop working and their recipients get the removal
// events (a query-remove first when asked), then the interface registrations.
void unplug(const std::shared_ptr<Device>& device, bool queryRemoveFirst = false);
std::u16string pathOf(const std::shared_ptr<Device>& device);
bool present(const std::shared_ptr<Device>& device);
std::size_t openHandleCount(const std::shared_ptr<Device>& device);
// Registrations for the interface class (not per handle).
std::size_t interfaceRegistrations();
// Detaches every device without notices and forgets registrations.
void reset();

} // namespace usbdrv::sim

// Devices with an AVR32 behind their USB controller (control panels and the
// GPI/tally box): the controller's register protocol with status bytes, and
// word access to the AVR32 through which its flash controller is driven.
#pragma once

#include "usb/UsbDevice.h"

namespace QMX::Atmel {

using QMX::USB::AbstractUSBDevice;
using QMX::USB::CUSBDevice;
using QMX::USB::ProductEntry;

namespace Request {
// Declares the request codes, the register and target access of the AVR32 devices, and the flash
// writer on top of them. The writer reaches the flash through ReadTargetWord and WriteTargetWord
// of the instance it was given, so that instance must be able to answer word requests before the
// writer is built. Callers erase a range with erasePages and then fill it with writePage.
constexpr std::uint8_t WriteMemoryBlock = 0xED;
constexpr std::uint8_t ReadMemoryBlock = 0xEE;
constexpr std::uint8_t MemoryBlockStatus = 0xEF;
constexpr std::uint8_t TargetStatus = 0xE3;
constexpr std::uint8_t TargetFlagA = 0xE4;
constexpr std::uint8_t ReleaseLink = 0xE5;
constexpr std::uint8_t TargetId = 0xE6;
constexpr std::uint8_t TargetFlagB = 0xE7;
constexpr std::uint8_t WriteWord = 0xE8;
constexpr std::uint8_t ReadWord = 0xE9;
constexpr std::uint8_t TargetReady = 0xEA;
constexpr std::uint8_t CheckConfiguration = 0xEB;
constexpr std::uint8_t ConfigurationByte = 0xEC;
} // namespace Request

// Replaces the register access of the base class with a form that checks a status byte. The rest
// of the write transaction, from Prepare to EndWrite, is inherited.
class AtmelInstance : public AbstractUSBDevice, public QMX::USB::LoadEthernetMfgSettings {
public:
    AtmelInstance(CUSBDevice* device, const ProductEntry* entry);

    bool ReadRegister(std::uint16_t reg, std::uint8_t* out) override;
    bool WriteRegister(std::uint16_t reg, std::uint8_t value) override;

    // A memory block is 64 bytes, and the caller provides a buffer of that size.
    virtual bool ReadMemoryBlock(std::uint32_t address, std::uint8_t* out);
    virtual bool WriteMemoryBlock(std::uint32_t address, const std::uint8_t* data);
    // Guards both block methods; a subclass with block access overrides it to return true.
    virtual bool CanAccessMemory() { return false; }
    virtual bool ReadTargetStatus(bool a, bool b, bool* out);
    virtual bool SetTargetFlagA(std::uint8_t flag);
    virtual bool ReleaseTargetLink();
    virtual bool ReadTargetId(std::uint32_t* out);
    virtual bool SetTargetFlagB(std::uint8_t flag);
    virtual bool WriteTargetWord(std::uint32_t address, std::uint32_t value);
    virtual bool ReadTargetWord(std::uint32_t address, std::uint32_t* out);
    virtual bool WaitTargetReady();
    virtual bool IsSupportedTargetId(std::uint32_t id);
    virtual bool CheckTargetConfiguration();
    virtual bool EraseSettingsSectors();

    // Reads exactly 86 bytes from the pointer.
    bool loadEthernetMfgSettings(const std::uint8_t* block86) override;
};

// Differs from its base in having two write modes, each with its own target mode.
class OvikPanelUSBInstance : public AtmelInstance {
public:
    using AtmelInstance::AtmelInstance;
    bool TargetModeFor(std::uint8_t writeMode, std::uint8_t* mode) override;
    static AbstractUSBDevice* create(CUSBDevice* device, const ProductEntry* entry);
};

// Keeps the target modes of the base class, where write mode 0 is the one accepted.
class ButtonPanelInstance : public AtmelInstance {
public:
    using AtmelInstance::AtmelInstance;
    static AbstractUSBDevice* create(CUSBDevice* device, const ProductEntry* entry);
};

// Drives the AVR32's flash controller through word access; lives for one
// program-flash write.
class Avr32FlashWriter {
public:
    // Added to a flash offset to form the address for word access. erasePages and writePage take
    // plain offsets, readPage an address with this base already in it.
    static constexpr std::uint32_t kFlashBase = 0x80000000;
    static constexpr std::uint32_t kPageSize = 512;
    // The user page is a single 512-byte page outside the main flash range: erasePages accepts it,
    // writePage refuses it.
    static constexpr std::uint32_t kUserPageStart = 0x800000;
    static constexpr std::uint32_t kUserPageEnd = 0x8001FF;
    static constexpr std::uint32_t kFcmd = 0xFFFE1404;
    static constexpr std::uint32_t kFsr = 0xFFFE1408;

    // Takes a reference and reads the flash size (0 when FSR cannot be read).
    explicit Avr32FlashWriter(AtmelInstance* instance);
    ~Avr32FlashWriter();
    // A copy would release the instance a second time without having taken a reference of its own.
    Avr32FlashWriter(const Avr32FlashWriter&) = delete;
    Avr32FlashWriter& operator=(const Avr32FlashWriter&) = delete;

    std::uint32_t flashSize() const { return m_flashSize; }
    bool erasePages(std::uint32_t offset, std::uint32_t length);
    bool writePage(std::uint32_t offset, const std::uint8_t* data, std::uint32_t length);
    bool readPage(std::uint32_t mappedAddress, std::uint8_t* buffer, std::uint32_t length);
    bool waitReady();

    static std::uint32_t flashSizeFromStatus(std::uint32_t fsr);

private:
    bool command(std::uint32_t value);

    AtmelInstance* m_instance;
    // In bytes; stays 0 when the status word could not be read.
    std::uint32_t m_flashSize = 0;
};

} // namespace QMX::Atmel

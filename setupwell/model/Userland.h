// Back ends that adapt a USB device instance to the byte access and the
// firmware writing of the configuration model.
#pragma once

#include <cstdint>

namespace QMX::USB {
class AbstractUSBDevice;
}
namespace QMX::Atmel {
class AtmelInstance;
}

namespace QMX::SwitcherConfig {

// Progress of a firmware write: -1 while no figure is available, else 0..1.
using ProgressCallback = void (*)(void* context, float progress);

class Userland {
public:
    explicit Userland(QMX::USB::AbstractUSBDevice* instance); // takes a reference
    virtual ~Userland();
    Userland(const Userland&) = delete;
    Userland& operator=(const Userland&) = delete;

    virtual bool getProductId(std::uint16_t* out);
    // Section kinds 0 and 1: erase the touched sectors and program the data
    // in pieces of at most 64 KB.
    virtual bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                               std::uint32_t length, ProgressCallback progress, void* context);
    virtual bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback);
    virtual bool writeByte(std::uint32_t address, std::uint8_t value, std::uint8_t* cached);

    QMX::USB::AbstractUSBDevice* instance() const { return m_instance; }
    // Whether the device has the flash a section's target byte names.
    bool takesTarget(std::uint8_t target) const;

protected:
    QMX::USB::AbstractUSBDevice* m_instance;
};

class AtmelUserland : public Userland {
public:
    explicit AtmelUserland(QMX::Atmel::AtmelInstance* instance);

    // Section kind 2: the AVR32's program flash, from offset 0.
    bool writeAvr32(std::uint32_t address, const std::uint8_t* data, std::uint32_t length, ProgressCallback progress,
                    void* context);

private:
    QMX::Atmel::AtmelInstance* m_atmel;
};

} // namespace QMX::SwitcherConfig

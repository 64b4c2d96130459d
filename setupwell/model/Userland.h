// Back ends that adapt a USB device instance to the byte access and the
// firmware writing of the configuration model.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace QMX::USB {
class AbstractUSBDevice;
}
namespace QMX::Atmel {
class AtmelInstance;
}

namespace QMX::SwitcherConfig {

// Progress of a firmware write: -1 while no figure is available, else 0..1.
using ProgressCallback = void (*)(void* context, float progress);

// Where one section of a package goes and how many bytes it writes there.
struct SectionPlacement {
    std::uint8_t kind = 0;
    std::uint8_t target = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

// Whether a device's flash takes a package's sections, as far as it can tell.
enum class SectionFit { Fits, DoesNotFit, Unknown };

// What one section erases and then holds on one physical flash, in bytes.
struct FlashSpan {
    std::uint32_t flash = 0;
    std::uint64_t eraseStart = 0, eraseEnd = 0, dataStart = 0, dataEnd = 0;
};
// Adds `span` unless its erase reaches into what an earlier span on the same
// flash holds (then false and nothing added).
bool addFlashSpan(std::vector<FlashSpan>& spans, const FlashSpan& span);

// Whether the controller's sections (kinds 0 and 1), written in this order,
// fit a flash erased in `sectorCount` sectors of `sectorSize` bytes: each
// non-empty, from a sector's start, within the sectors, and none erasing a
// sector that holds what an earlier one wrote on the same physical flash.
// `flashOf` names the physical flash of a target byte (false: the device
// has none for it). Other kinds are left to their own writers.
SectionFit controllerFlashFit(const std::vector<SectionPlacement>& sections, std::uint64_t sectorSize,
                              std::uint64_t sectorCount,
                              const std::function<bool(std::uint8_t target, std::uint32_t* flash)>& flashOf);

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
    // Whether the controller's sections (kinds 0 and 1), written in this
    // order, fit its flash: each non-empty, from a sector's start, within the
    // sectors the flash has, and none erasing a sector that holds what an
    // earlier one wrote on the same physical flash (targets that select one
    // flash share it). Other kinds are left to their own writers.
    // Unknown when the device could not be asked.
    virtual SectionFit sectionFit(const std::vector<SectionPlacement>& sections);

protected:
    QMX::USB::AbstractUSBDevice* m_instance;
};

class AtmelUserland : public Userland {
public:
    explicit AtmelUserland(QMX::Atmel::AtmelInstance* instance);

    // Section kind 2: the AVR32's program flash, from offset 0.
    bool writeAvr32(std::uint32_t address, const std::uint8_t* data, std::uint32_t length, ProgressCallback progress,
                    void* context);
    // The controller's sections as the base checks them, and the AVR32
    // program: at most one, from offset 0, no larger than the chip's flash
    // (asked of the chip when there is such a section).
    SectionFit sectionFit(const std::vector<SectionPlacement>& sections) override;
    // The same without reaching the chip, whose link is taken only for an
    // update: Unknown when a program's size is all that is left to check.
    SectionFit sectionFitWithoutTheChip(const std::vector<SectionPlacement>& sections);

private:
    // Runs `work` with the link to the AVR32 held, and lets it go after.
    template <class Work>
    bool withAvr32(Work work);
    SectionFit programFit(const std::vector<SectionPlacement>& sections, bool askChip);

    QMX::Atmel::AtmelInstance* m_atmel;
};

} // namespace QMX::SwitcherConfig

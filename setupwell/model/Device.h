// The configuration model's abstract device: byte access to a device's
// configuration memory turned into 16- and 32-bit values and dotted quads.
#pragma once

#include "model/Userland.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QMX::SwitcherConfig {

// Four decimal fields 0..255 separated by dots, most significant first;
// leading zeros are decimal. One parser for what is checked and what is
// written, so the two never disagree.
bool parseDottedQuad(const std::string& text, std::uint32_t* out);

class IDevice {
public:
    virtual ~IDevice() = default;
    virtual bool getProductId(std::uint16_t* out) = 0;
    virtual bool checkRestartRequired(bool* restart) = 0;
    virtual bool beginUpdate() { return true; }
    virtual bool writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                               std::uint32_t length, ProgressCallback progress, void* context) = 0;
    virtual bool endUpdate() { return true; }
    // Whether writeFirmware takes a section of this kind, target and
    // address, asked of every section before the first is written.
    virtual bool takesSection(std::uint8_t kind, std::uint8_t target, std::uint32_t address) const
    {
        (void)kind, (void)target, (void)address;
        return true;
    }
    // Whether the sections, written in this order, fit the device's flash:
    // each inside its target, on the device's boundaries, and none erasing
    // what an earlier one wrote. Asked before the update begins; a device
    // that must be asked may talk to it. Unknown when it could not be asked
    // (DoesNotFit is the package's fault, Unknown the device's).
    virtual SectionFit fitsSections(const std::vector<SectionPlacement>& sections)
    {
        (void)sections;
        return SectionFit::Fits;
    }
    // The same question asked before an update is offered, when the device
    // must not be restarted to answer it: Unknown when it cannot tell in the
    // state it is in (it is then asked again when the update begins).
    virtual SectionFit fitsSectionsAsItIs(const std::vector<SectionPlacement>& sections)
    {
        return fitsSections(sections);
    }
    virtual bool readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback) = 0;
    virtual bool writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached) = 0;
    // Multi-byte values are most significant byte first.
    virtual bool readUInt16(std::uint32_t address, std::uint16_t* out, std::uint16_t fallback);
    virtual bool readUInt32(std::uint32_t address, std::uint32_t* out, std::uint32_t fallback);
    virtual bool writeUInt32(std::uint32_t address, std::uint32_t value, std::uint32_t* cached);
    virtual void ipToString(std::string* out, std::uint32_t value);
    // Exactly four decimal fields 0..255 separated by dots; nothing else.
    virtual bool stringToIp(std::uint32_t* out, const std::string& text);
};

} // namespace QMX::SwitcherConfig

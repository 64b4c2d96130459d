// Byte access and firmware writing over a USB device instance.
#include "model/Userland.h"
#include "usb/Atmel.h"
#include "usb/UsbDevice.h"

#include <algorithm>

namespace QMX::SwitcherConfig {

namespace {
void report(ProgressCallback progress, void* context, float value)
{
    if (progress)
        progress(context, value);
}
} // namespace

Userland::Userland(QMX::USB::AbstractUSBDevice* instance) : m_instance(instance) { m_instance->AddRef(); }

Userland::~Userland() { m_instance->Release(); }

bool Userland::getProductId(std::uint16_t* out) { return m_instance->GetProductID(out); }

bool Userland::writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                             std::uint32_t length, ProgressCallback progress, void* context)
{
    bool ok = false;
    if (kind <= 1 && (data || length == 0)) {
        m_instance->SetWriteMode(target);
        report(progress, context, -1.0f);
        ok = m_instance->BeginWrite(address, length);
        std::uint32_t written = 0;
        while (ok && written < length) {
            const std::uint32_t piece = std::min<std::uint32_t>(65536, length - written);
            ok = m_instance->WriteData(data + written, piece);
            if (ok) {
                written += piece;
                report(progress, context, float(double(written) / double(length)));
            }
        }
    }
    const bool ended = m_instance->EndWrite(false);
    return ok && ended;
}

bool Userland::takesTarget(std::uint8_t target) const
{
    std::uint8_t mode = 0;
    return m_instance->TargetModeFor(target, &mode);
}

bool Userland::readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback)
{
    std::uint8_t v = 0;
    if (m_instance->ReadRegister(std::uint16_t(address & 0xFFFF), &v)) {
        *out = v;
        return true;
    }
    *out = fallback;
    return false;
}

bool Userland::writeByte(std::uint32_t address, std::uint8_t value, std::uint8_t* cached)
{
    if (cached && *cached == value)
        return true;
    if (!m_instance->WriteRegister(std::uint16_t(address & 0xFFFF), value))
        return false;
    if (cached)
        *cached = value;
    return true;
}

AtmelUserland::AtmelUserland(QMX::Atmel::AtmelInstance* instance) : Userland(instance), m_atmel(instance) {}

bool AtmelUserland::writeAvr32(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                               ProgressCallback progress, void* context)
{
    using QMX::Atmel::Avr32FlashWriter;
    bool ok = false;
    if (address == 0 && (data || length == 0)) {
        report(progress, context, -1.0f);
        if (m_atmel->SetTargetFlagA(0) && m_atmel->SetTargetFlagB(1) && m_atmel->WaitTargetReady()) {
            Avr32FlashWriter writer(m_atmel);
            const std::uint32_t page = Avr32FlashWriter::kPageSize;
            const std::uint32_t count = std::uint32_t((std::uint64_t(length) + page - 1) / page);
            // A program larger than the chip's flash is refused before the
            // erase: found out at its last page, it would leave the panel
            // without a program.
            if (std::uint64_t(length) <= writer.flashSize() && writer.erasePages(0, length)) {
                ok = true;
                std::uint32_t remaining = length;
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint32_t n = std::min(remaining, page);
                    if (!writer.writePage(page * i, data + std::size_t(page) * i, n)) {
                        ok = false;
                        break;
                    }
                    remaining -= n;
                    report(progress, context, float(double(length - remaining) / double(length)));
                }
            }
        }
    }
    m_atmel->SetTargetFlagB(0);
    m_atmel->ReleaseTargetLink();
    return ok;
}

} // namespace QMX::SwitcherConfig

// Byte access and firmware writing over a USB device instance.
#include "model/Userland.h"
#include "usb/Atmel.h"
#include "usb/UsbDevice.h"

#include <algorithm>

namespace QMX::SwitcherConfig {

namespace {
// A null callback is allowed and simply means no progress is reported, so callers need no check of
// their own.
void report(ProgressCallback progress, void* context, float value)
{
    if (progress)
        progress(context, value);
}
} // namespace

// Spans must be passed in writing order. Only the new span's erase range is tested against earlier
// data, because an earlier erase is over before later data is written. With 4096-byte sectors,
// after data at 0 to 5000, a section erasing from 4096 is refused (4096 < 5000), while one erasing
// from 8192 is accepted. An earlier span without data never conflicts, and a refused span is not
// added.
bool addFlashSpan(std::vector<FlashSpan>& spans, const FlashSpan& span)
{
    for (const FlashSpan& earlier : spans)
        if (earlier.flash == span.flash && span.eraseStart < earlier.dataEnd && earlier.dataStart < span.eraseEnd &&
            earlier.dataStart < earlier.dataEnd)
            return false;
    spans.push_back(span);
    return true;
}

Userland::Userland(QMX::USB::AbstractUSBDevice* instance) : m_instance(instance) { m_instance->AddRef(); }

Userland::~Userland() { m_instance->Release(); }

bool Userland::getProductId(std::uint16_t* out) { return m_instance->GetProductID(out); }

bool Userland::writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                             std::uint32_t length, ProgressCallback progress, void* context)
{
    bool ok = false;
    // Checked as the update checked it beforehand, before the target is
    // even selected: a section refused at its erase would already have
    // found the flash in use.
    if (kind <= 1 && data && sectionFit({{kind, target, address, length}}) == SectionFit::Fits) {
        m_instance->SetWriteMode(target);
        // A negative value goes out before BeginWrite, when there is no written fraction to show
        // yet.
        report(progress, context, -1.0f);
        ok = m_instance->BeginWrite(address, length);
        std::uint32_t written = 0;
        while (ok && written < length) {
            // A length of 150000 goes out as 65536, 65536 and 18928 bytes.
            const std::uint32_t piece = std::min<std::uint32_t>(65536, length - written);
            ok = m_instance->WriteData(data + written, piece);
            if (ok) {
                written += piece;
                // The division cannot meet a zero length, since the fit check above refuses empty
                // sections.
                report(progress, context, float(double(written) / double(length)));
            }
        }
    }
    // EndWrite runs on every path, even after a refusal or a failed piece, and its own failure
    // makes the whole write fail.
    const bool ended = m_instance->EndWrite(false);
    return ok && ended;
}

bool Userland::takesTarget(std::uint8_t target) const
{
    std::uint8_t mode = 0;
    return m_instance->TargetModeFor(target, &mode);
}

SectionFit controllerFlashFit(const std::vector<SectionPlacement>& sections, std::uint64_t sectorSize,
                              std::uint64_t sectorCount,
                              const std::function<bool(std::uint8_t target, std::uint32_t* flash)>& flashOf)
{
    const std::uint64_t size = sectorSize;
    std::vector<FlashSpan> spans;
    for (const SectionPlacement& s : sections) {
        // Other kinds do not go to the controller's flash, so a list holding only those fits.
        if (s.kind > 1)
            continue;
        std::uint32_t flash = 0;
        // The zero size test must stand before the modulus, which would otherwise divide by zero.
        if (!flashOf(s.target, &flash) || size == 0 || s.length == 0 || s.address % size != 0)
            return SectionFit::DoesNotFit;
        // Whole sectors are counted, with `last` one past the end: address 8192 and length 5000 at
        // 4096 bytes a sector give first 2 and last 4, so 8192 to 16384 is erased. The 64-bit sums
        // keep a large length from wrapping round.
        const std::uint64_t first = s.address / size, last = first + (std::uint64_t(s.length) + size - 1) / size;
        if (last > sectorCount ||
            !addFlashSpan(spans, {flash, first * size, last * size, s.address, std::uint64_t(s.address) + s.length}))
            return SectionFit::DoesNotFit;
    }
    return SectionFit::Fits;
}

SectionFit Userland::sectionFit(const std::vector<SectionPlacement>& sections)
{
    // The controller's geometry is its own class's: nothing is asked of the
    // device, so the answer is never Unknown.
    return controllerFlashFit(sections, m_instance->SectorSize(), m_instance->SectorCount(),
                              [this](std::uint8_t target, std::uint32_t* flash) {
                                  // The mode serves as the flash's identity: targets that share a
                                  // mode are checked against each other for overlap.
                                  std::uint8_t mode = 0;
                                  const bool has = m_instance->TargetModeFor(target, &mode);
                                  *flash = mode;
                                  return has;
                              });
}

// `out` is set in both cases, so the return value alone tells a byte read from the fallback. Only
// the low 16 bits of the address count: 0x12345 reads register 0x2345.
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
    // An unchanged byte is not sent to the device; a null `cached` forces the write.
    if (cached && *cached == value)
        return true;
    if (!m_instance->WriteRegister(std::uint16_t(address & 0xFFFF), value))
        return false;
    // Updated only after the device took the byte, so a failed write is tried again next time.
    if (cached)
        *cached = value;
    return true;
}

AtmelUserland::AtmelUserland(QMX::Atmel::AtmelInstance* instance) : Userland(instance), m_atmel(instance) {}

// Runs `work` only once both flags are set and the target is ready; the first failure skips the
// rest. The flag is cleared and the link released in either case, so `work` must not return with
// anything still needing the link.
template <class Work>
bool AtmelUserland::withAvr32(Work work)
{
    const bool ok = m_atmel->SetTargetFlagA(0) && m_atmel->SetTargetFlagB(1) && m_atmel->WaitTargetReady() && work();
    m_atmel->SetTargetFlagB(0);
    m_atmel->ReleaseTargetLink();
    return ok;
}

bool AtmelUserland::writeAvr32(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                               ProgressCallback progress, void* context)
{
    using QMX::Atmel::Avr32FlashWriter;
    // Pages are numbered from 0, so no other start is accepted. Null data passes only with length
    // 0.
    if (address != 0 || (!data && length != 0)) {
        m_atmel->SetTargetFlagB(0);
        m_atmel->ReleaseTargetLink();
        return false;
    }
    report(progress, context, -1.0f);
    return withAvr32([&] {
        Avr32FlashWriter writer(m_atmel);
        const std::uint32_t page = Avr32FlashWriter::kPageSize;
        // Rounded up, so a partly filled last page counts: if a page held 512 bytes, 1300 bytes
        // would take 3 pages, the last with 276.
        const std::uint32_t count = std::uint32_t((std::uint64_t(length) + page - 1) / page);
        // A program larger than the chip's flash is refused before the
        // erase: found out at its last page, it would leave the panel
        // without a program.
        if (std::uint64_t(length) > writer.flashSize() || !writer.erasePages(0, length))
            return false;
        std::uint32_t remaining = length;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t n = std::min(remaining, page);
            if (!writer.writePage(page * i, data + std::size_t(page) * i, n))
                return false;
            remaining -= n;
            report(progress, context, float(double(length - remaining) / double(length)));
        }
        return true;
    });
}

SectionFit AtmelUserland::sectionFit(const std::vector<SectionPlacement>& sections)
{
    return programFit(sections, true);
}

// Leaves the AVR32 link alone, so a non-empty program that passes the other checks gives Unknown.
SectionFit AtmelUserland::sectionFitWithoutTheChip(const std::vector<SectionPlacement>& sections)
{
    return programFit(sections, false);
}

SectionFit AtmelUserland::programFit(const std::vector<SectionPlacement>& sections, bool askChip)
{
    // The base check skips kind 2, which is why the program is examined separately below.
    if (Userland::sectionFit(sections) != SectionFit::Fits)
        return SectionFit::DoesNotFit;
    const SectionPlacement* program = nullptr;
    for (const SectionPlacement& s : sections) {
        if (s.kind != 2)
            continue;
        // Every program is written from offset 0 after its pages are erased:
        // a second one would erase the first.
        if (program || s.address != 0)
            return SectionFit::DoesNotFit;
        program = &s;
    }
    if (!program || program->length == 0)
        return SectionFit::Fits;
    if (!askChip)
        return SectionFit::Unknown;
    std::uint32_t flashSize = 0;
    // A failed link and a flash size of 0 both end here as Unknown, not as a refusal.
    if (!withAvr32([&] {
            flashSize = QMX::Atmel::Avr32FlashWriter(m_atmel).flashSize();
            return flashSize != 0;
        }))
        return SectionFit::Unknown;
    // A program exactly as large as the flash fits, matching the limit in writeAvr32.
    return program->length <= flashSize ? SectionFit::Fits : SectionFit::DoesNotFit;
}

} // namespace QMX::SwitcherConfig

// The register protocol of the AVR32 devices and their flash programming.
#include "usb/Atmel.h"
#include "usb/UsbSleep.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace QMX::Atmel {

using QMX::USB::kDirectionIn;
using QMX::USB::kDirectionOut;
using QMX::USB::sleepMilliseconds;

// Talks to the controller through vendor requests and, behind it, to the AVR32 one 32-bit word at
// a time. Register requests answer with a status byte and are repeated while it is nonzero.
// Avr32FlashWriter builds on the word access: it writes command words to one AVR32 address, polls
// a status word at another, and fills and programs flash a page at a time. It holds a reference to
// the instance for its whole life.
AtmelInstance::AtmelInstance(CUSBDevice* device, const ProductEntry* entry) : AbstractUSBDevice(device, entry) {}

// The answer is the value followed by a status byte. A nonzero status is retried up to ten times
// with 50 ms between tries, while a failed transfer ends the call at once. The output is written
// on success alone.
bool AtmelInstance::ReadRegister(std::uint16_t reg, std::uint8_t* out)
{
    if (!out)
        return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            sleepMilliseconds(50);
        // The status starts as 0xFF, so an answer that leaves it unwritten does not pass for
        // success.
        std::uint8_t answer[2] = {0, 0xFF};
        if (!vendorRequest(kDirectionIn, QMX::USB::Request::ReadRegister, 0, reg, answer, 2, 5000))
            return false;
        if (answer[1] == 0) {
            *out = answer[0];
            return true;
        }
    }
    return false;
}

// Unlike the base class, the write runs as an inbound request: the value travels in the request's
// value field, and the data stage brings back the status byte.
bool AtmelInstance::WriteRegister(std::uint16_t reg, std::uint8_t value)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            sleepMilliseconds(50);
        std::uint8_t status = 0xFF;
        if (!vendorRequest(kDirectionIn, QMX::USB::Request::WriteRegister, value, reg, &status, 1))
            return false;
        if (status == 0) {
            sleepMilliseconds(5);
            return true;
        }
    }
    return false;
}

// CanAccessMemory is false unless a subclass overrides it, and then no request is sent. On failure
// the buffer may already hold the 64 bytes, because the status is asked for after the data.
bool AtmelInstance::ReadMemoryBlock(std::uint32_t address, std::uint8_t* out)
{
    // The controllers of this family offer no block access.
    if (!CanAccessMemory() || !out)
        return false;
    std::uint8_t status = 0;
    // The address is split over two 16-bit fields: 0x00123440 goes out as value 0x3440 and index
    // 0x0012.
    return vendorRequest(kDirectionIn, Request::ReadMemoryBlock, std::uint16_t(address), std::uint16_t(address >> 16),
                         out, 64) &&
           vendorRequest(kDirectionIn, Request::MemoryBlockStatus, 0, 0, &status, 1) && status == 0;
}

bool AtmelInstance::WriteMemoryBlock(std::uint32_t address, const std::uint8_t* data)
{
    if (!CanAccessMemory() || !data)
        return false;
    // vendorRequest takes a pointer to writable bytes, so the 64 constant bytes are copied first.
    std::vector<std::uint8_t> copy(data, data + 64);
    std::uint8_t status = 0;
    return vendorRequest(kDirectionOut, Request::WriteMemoryBlock, std::uint16_t(address), std::uint16_t(address >> 16),
                         copy.data(), 64) &&
           vendorRequest(kDirectionIn, Request::MemoryBlockStatus, 0, 0, &status, 1) && status == 0;
}

bool AtmelInstance::ReadTargetStatus(bool a, bool b, bool* out)
{
    std::uint8_t v = 0;
    // The two flags share the index field, a as bit 1 and b as bit 0, so both set sends 3.
    if (!out || !vendorRequest(kDirectionIn, Request::TargetStatus, 0, std::uint16_t((a ? 2 : 0) | (b ? 1 : 0)), &v, 1))
        return false;
    *out = v != 0;
    return true;
}

bool AtmelInstance::SetTargetFlagA(std::uint8_t flag)
{
    return vendorRequest(kDirectionOut, Request::TargetFlagA, flag, 0, nullptr, 0);
}

bool AtmelInstance::ReleaseTargetLink() { return vendorRequest(kDirectionOut, Request::ReleaseLink, 0, 0, nullptr, 0); }

// The id arrives most significant byte first, the reverse of the order in ReadTargetWord.
bool AtmelInstance::ReadTargetId(std::uint32_t* out)
{
    std::uint8_t b[4] = {};
    if (!out || !vendorRequest(kDirectionIn, Request::TargetId, 0, 0, b, 4))
        return false;
    *out = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    return true;
}

// This flag travels in the index field, whereas SetTargetFlagA puts its flag in the value field.
bool AtmelInstance::SetTargetFlagB(std::uint8_t flag)
{
    return vendorRequest(kDirectionOut, Request::TargetFlagB, 0, flag, nullptr, 0);
}

// Sends address and value together as eight bytes, each least significant byte first: address
// 0xFFFE1404 becomes 04 14 FE FF.
bool AtmelInstance::WriteTargetWord(std::uint32_t address, std::uint32_t value)
{
    std::uint8_t b[8];
    for (int i = 0; i < 4; ++i) {
        b[i] = std::uint8_t(address >> (8 * i));
        b[4 + i] = std::uint8_t(value >> (8 * i));
    }
    return vendorRequest(kDirectionOut, Request::WriteWord, 0, 0, b, 8);
}

bool AtmelInstance::ReadTargetWord(std::uint32_t address, std::uint32_t* out)
{
    std::uint8_t b[4] = {};
    if (!out ||
        !vendorRequest(kDirectionIn, Request::ReadWord, std::uint16_t(address), std::uint16_t(address >> 16), b, 4))
        return false;
    *out = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    return true;
}

// The first answer fails the call when both of its bytes are nonzero. After that the second byte
// is polled up to 2000 times, with no pause in between, until it is zero.
bool AtmelInstance::WaitTargetReady()
{
    std::uint8_t b[2] = {};
    if (!vendorRequest(kDirectionIn, Request::TargetReady, 0, 0, b, 2) || (b[0] != 0 && b[1] != 0))
        return false;
    for (int i = 0; i < 2000; ++i) {
        if (!vendorRequest(kDirectionIn, Request::TargetReady, 0, 0, b, 2))
            return false;
        if (b[1] == 0)
            return true;
    }
    return false;
}

// The low 28 bits must match one of two parts and the top four bits must be at least 10:
// 0xA1EDC03F is accepted, 0x91EDC03F is not.
bool AtmelInstance::IsSupportedTargetId(std::uint32_t id)
{
    const std::uint32_t part = id & 0x0FFFFFFF;
    return (part == 0x01EDC03F || part == 0x01EE203F) && (id >> 28) >= 10;
}

bool AtmelInstance::CheckTargetConfiguration()
{
    if (!Prepare(0))
        return false;
    std::uint8_t v = 0;
    // The configuration byte is read after the device reports ready, which may take up to 60 polls
    // 100 ms apart. The outcome is kept in a variable so that Finish below releases the target on
    // failure too.
    const bool ok = vendorRequest(kDirectionOut, Request::CheckConfiguration, 0, 0x2424, nullptr, 0) &&
                    WaitReady(60, 100) && vendorRequest(kDirectionIn, Request::ConfigurationByte, 0, 0, &v, 1);
    const bool finished = Finish();
    // Both bits of 0x24 must be set: 0x2C passes, 0x20 does not.
    return ok && finished && (v & 0x24) == 0x24;
}

bool AtmelInstance::EraseSettingsSectors()
{
    if (!Prepare(0))
        return false;
    // Clears sectors 62 and 63. Finish stands on the left of the && below so that it runs even
    // when the erase failed.
    const bool ok = EraseSectors(62 * SectorSize(), 2 * SectorSize());
    return Finish() && ok;
}

bool AtmelInstance::loadEthernetMfgSettings(const std::uint8_t* block86)
{
    if (!block86)
        return false;
    // The block goes to the start of sector 61, just below the two that EraseSettingsSectors
    // clears. EndWrite runs whatever happened before, because a failed BeginWrite can leave the
    // target selected.
    const bool ok = BeginWrite(61 * SectorSize(), 86) && WriteData(block86, 86);
    return EndWrite(false) && ok;
}

// Write mode 0 gives target mode 1 and write mode 1 gives 2; higher modes are refused.
bool OvikPanelUSBInstance::TargetModeFor(std::uint8_t writeMode, std::uint8_t* mode)
{
    if (!mode || writeMode > 1)
        return false;
    *mode = writeMode == 0 ? 1 : 2;
    return true;
}

// Returns null when memory runs out instead of throwing.
AbstractUSBDevice* OvikPanelUSBInstance::create(CUSBDevice* device, const ProductEntry* entry)
{
    return new (std::nothrow) OvikPanelUSBInstance(device, entry);
}

AbstractUSBDevice* ButtonPanelInstance::create(CUSBDevice* device, const ProductEntry* entry)
{
    return new (std::nothrow) ButtonPanelInstance(device, entry);
}

// ---------------------------------------------------------------- flash writer

std::uint32_t Avr32FlashWriter::flashSizeFromStatus(std::uint32_t fsr)
{
    // Bits 13 to 15 of the status word pick the entry: 0xA000 gives index 5, so 512 KB or 524288
    // bytes.
    static const std::uint32_t kKilobytes[8] = {32, 64, 128, 256, 384, 512, 768, 1024};
    return kKilobytes[(fsr >> 13) & 7] * 1024;
}

Avr32FlashWriter::Avr32FlashWriter(AtmelInstance* instance) : m_instance(instance)
{
    // The reference keeps the instance alive until the destructor. If the status read below fails,
    // the size stays 0 and writePage refuses every offset.
    m_instance->AddRef();
    std::uint32_t fsr = 0;
    if (m_instance->ReadTargetWord(kFsr, &fsr))
        m_flashSize = flashSizeFromStatus(fsr);
}

Avr32FlashWriter::~Avr32FlashWriter() { m_instance->Release(); }

bool Avr32FlashWriter::command(std::uint32_t value) { return m_instance->WriteTargetWord(kFcmd, value); }

// Bit 0 of the status word means ready, while bit 2 or 3 ends the wait with failure. The word is
// read up to eleven times with 100 ms between reads, so the wait lasts about a second at most,
// apart from the transfers.
bool Avr32FlashWriter::waitReady()
{
    for (int attempt = 0;; ++attempt) {
        std::uint32_t fsr = 0;
        if (!m_instance->ReadTargetWord(kFsr, &fsr) || (fsr & 0x0C))
            return false;
        if (fsr & 1)
            return true;
        if (attempt == 10)
            return false;
        sleepMilliseconds(100);
    }
}

bool Avr32FlashWriter::erasePages(std::uint32_t offset, std::uint32_t length)
{
    // An offset inside the user page erases that page with one command that carries no page
    // number; length plays no part here.
    if (offset >= kUserPageStart && offset <= kUserPageEnd)
        return waitReady() && command(0xA500000E) && waitReady();
    if (length == 0)
        return true;
    const std::uint32_t first = offset / kPageSize;
    // Whole pages are erased, including those touched in part: offset 500 with length 20 covers
    // pages 0 and 1. The sum is made in 64 bits so it cannot wrap.
    const std::uint32_t last = std::uint32_t((std::uint64_t(offset) + length - 1) / kPageSize);
    // The wait before each command keeps it from reaching a busy controller, and the wait after it
    // reports an error against the page that caused it.
    for (std::uint32_t page = first; page <= last; ++page)
        if (!waitReady() || !command(0xA5000002 | (page << 8)) || !waitReady())
            return false;
    return true;
}

bool Avr32FlashWriter::readPage(std::uint32_t mappedAddress, std::uint8_t* buffer, std::uint32_t length)
{
    // Every word must arrive: a page assembled from stale bytes would be
    // programmed as if it were good.
    for (std::uint32_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        if (!m_instance->ReadTargetWord(mappedAddress + i, &word))
            return false;
        // The most significant byte of a word belongs at the lowest address, so 0x11223344 is
        // stored as 11 22 33 44. The length test lets a last word be used in part.
        for (std::uint32_t k = 0; k < 4 && i + k < length; ++k)
            buffer[i + k] = std::uint8_t(word >> (24 - 8 * k));
    }
    return true;
}

// Takes a range of any length inside the flash, but not the user page, and works through it page
// by page. It issues no erase, so erasePages has to come first. After a failure the pages already
// done stay programmed.
bool Avr32FlashWriter::writePage(std::uint32_t offset, const std::uint8_t* data, std::uint32_t length)
{
    if (offset >= kUserPageStart && offset <= kUserPageEnd)
        return false;
    if (offset >= m_flashSize || std::uint64_t(offset) + length > m_flashSize)
        return false;
    if (length == 0)
        return true;
    if (!data)
        return false;
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t at = offset + done;
        // Offset 500 with length 600 is split into 12 bytes in page 0, 512 in page 1 and 76 in
        // page 2.
        const std::uint32_t pageOffset = at - at % kPageSize;
        const std::uint32_t within = at - pageOffset;
        const std::uint32_t n = std::min(kPageSize - within, length - done);
        if (!waitReady() || !command(0xA5000003) || !waitReady())
            return false;
        std::uint8_t page[kPageSize];
        std::memset(page, 0xFF, sizeof page);
        // A page covered in part is read back first, so the bytes around the new data are
        // programmed again unchanged. A fully covered page needs no read.
        if (within != 0 || n != kPageSize) {
            if (!readPage(kFlashBase + pageOffset, page, kPageSize))
                return false;
        }
        std::memcpy(page + within, data + done, n);
        for (std::uint32_t i = 0; i < kPageSize; i += 4) {
            const std::uint32_t word =
                (std::uint32_t(page[i]) << 24) | (page[i + 1] << 16) | (page[i + 2] << 8) | page[i + 3];
            if (!m_instance->WriteTargetWord(kFlashBase + pageOffset + i, word))
                return false;
        }
        // The page number sits from bit 8 upward: page offset 0x400 is page 2, which makes the
        // command 0xA5000201. It goes out after all 128 words of the page have been written.
        if (!waitReady() || !command(0xA5000001 | ((pageOffset / kPageSize) << 8)) || !waitReady())
            return false;
        done += n;
    }
    return true;
}

} // namespace QMX::Atmel

// Firmware package files: one per product, installed beside the program. A
// package is a keyed SHA-256 digest followed by records; each record names
// the devices it is meant for in its section descriptors and carries one
// payload, stored or zlib-compressed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QMX::Firmware {

// Prepended to the file bytes for the digest. An integrity check that the
// file was made for this program and arrived whole, not an authentication.
extern const std::uint8_t kPackageKey[20];

// A stored or compressed payload larger than this is refused before any
// allocation (the largest device image is a few megabytes).
constexpr std::uint32_t kMaxSectionSize = 64u << 20;

enum PackageStatus : int {
    PackageOk = 0,
    PackageAlreadyLoaded = 2,
    PackageUnreadable = 3,
    PackageTooShort = 4,
    PackageDigestMismatch = 5,
    PackageBadDescriptors = 6,
    PackageBadRecord = 7,
    PackageTooLarge = 8, // larger than any package of whole sections can be
};

// A package file of the table, located beside the program once at start.
class FirmwareFile {
public:
    explicit FirmwareFile(std::string name);
    const std::string& name() const { return m_name; }
    // Empty when the file is not there. A file that may be there but cannot
    // be reached keeps its path, so that reading it says why.
    const std::string& path() const { return m_path; }

private:
    std::string m_name;
    std::string m_path;
};

// The folder packages are looked for in: the program's own folder unless a
// test (or SETUPWELL_FIRMWARE_DIR) names another.
std::string firmwareFolder();
void setFirmwareFolder(std::string folder);
// The table's file for a product, located now; null for unknown products.
const char* firmwareFileName(std::uint16_t productId);
std::string locateFirmwareFile(std::uint16_t productId);

// What tells one version of a file from another without reading it: a file
// replaced (a new inode) or rewritten (size, modification or change time)
// gets another stamp. A file modified within the last two seconds has none:
// the clock's granularity could hide a second write just after it.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0; // nanoseconds since the epoch
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified == o.modified &&
               changed == o.changed;
    }
};
// False when the file cannot be stat'ed or was modified too recently.
bool stableFileStamp(const std::string& path, FileStamp* out);

class FirmwareSection {
public:
    std::uint32_t valueA = 0;
    std::uint32_t valueB = 0;
    std::uint8_t flag = 0; // 0, 1 or 2
    std::uint8_t compression = 0;
    std::uint16_t selector = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t valueC = 0xFFFFFFFF;
    std::uint8_t target = 0;
    std::uint8_t kind = 0;
    std::uint32_t address = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t uncompressedSize = 0;

    // The payload, inflated on first use; null when inflation fails.
    const std::uint8_t* data();
    // The payload size; 0 when inflation fails.
    std::uint32_t size();
    bool inflated() const { return m_inflated; }

private:
    friend class FirmwarePackage;
    bool inflate();
    std::vector<std::uint8_t> m_payload;
    bool m_inflated = false;
    bool m_failed = false;
};

using SectionList = std::vector<std::unique_ptr<FirmwareSection>>;

class FirmwarePackage {
public:
    int load(const std::string& path);
    // Loads from memory (as if read from a file).
    int loadBytes(std::vector<std::uint8_t> bytes);
    int findSections(std::uint16_t selector, std::uint32_t deviceId, SectionList* list) const;
    int status() const { return m_status; }
    // The system's errno when the file could not be opened or read
    // (PackageUnreadable); 0 otherwise.
    int systemError() const { return m_error; }
    // Whether a package whose digest did not match (PackageDigestMismatch)
    // ends inside a record its own header announces: a file cut short (an
    // interrupted copy or download), not one with changed contents.
    bool cutShort() const { return m_cutShort; }

private:
    int check();
    bool endsInsideARecord() const;
    std::vector<std::uint8_t> m_file;
    int m_status = PackageUnreadable;
    int m_error = 0;
    bool m_cutShort = false;
    bool m_loaded = false;
};

} // namespace QMX::Firmware

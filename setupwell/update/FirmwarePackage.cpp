// Locating, verifying and reading firmware packages.
#include "update/FirmwarePackage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <time.h>

namespace QMX::Firmware {

const std::uint8_t kPackageKey[20] = {0x53, 0x57, 0x2D, 0x70, 0x6B, 0x67, 0x2E, 0x76, 0x31, 0x00,
                                      0x9E, 0x37, 0x79, 0xB9, 0x7F, 0x4A, 0x7C, 0x15, 0xF3, 0x9C};

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

struct FileRow {
    std::uint16_t productId;
    const char* name;
};
const FileRow kFiles[] = {
    {0xBD48, "data-bd48.bin"}, {0xBD4A, "data-bd4a.bin"}, {0xBD50, "data-bd50.bin"}, {0xBD52, "data-bd52.bin"},
    {0xBD57, "data-bd57.bin"}, {0xBD5C, "data-bd5c.bin"}, {0xBD6E, "data-bd6e.bin"}, {0xBD81, "data-bd81.bin"},
    {0xBD87, "data-bd87.bin"}, {0xBDA0, "data-bda0.bin"},
};

std::mutex g_folderMutex;
std::string g_folder;
bool g_folderSet = false;

} // namespace

std::string firmwareFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (g_folderSet)
            return g_folder;
    }
    const QByteArray env = qgetenv("SETUPWELL_FIRMWARE_DIR");
    if (!env.isEmpty())
        return env.toStdString();
    if (!QCoreApplication::instance())
        return {};
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

void setFirmwareFolder(std::string folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folder = std::move(folder);
    g_folderSet = !g_folder.empty();
}

const char* firmwareFileName(std::uint16_t productId)
{
    for (const auto& f : kFiles)
        if (f.productId == productId)
            return f.name;
    return nullptr;
}

FirmwareFile::FirmwareFile(std::string name) : m_name(std::move(name))
{
    const std::string folder = firmwareFolder();
    if (folder.empty())
        return;
    const std::string path = folder + "/" + m_name;
    // Only a file is read (a pipe would block the read); a name that cannot
    // be looked at for another reason than its absence may still be one.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno != ENOENT && errno != ENOTDIR)
        m_path = path;
}

std::string locateFirmwareFile(std::uint16_t productId)
{
    const char* name = firmwareFileName(productId);
    return name ? FirmwareFile(name).path() : std::string();
}

bool stableFileStamp(const std::string& path, FileStamp* out)
{
    // Two writes inside one tick of the file system's clock can leave the
    // same times (and, written in place, the same size): a file written this
    // recently is read again each time. (A file put in place by a rename
    // keeps its old times but comes with another inode.)
    constexpr std::int64_t kSettledNs = 2'000'000'000;
    struct stat st {};
    timespec now{};
    if (stat(path.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    if (ns(now) - ns(st.st_mtim) < kSettledNs)
        return false;
    *out = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size), ns(st.st_mtim),
            ns(st.st_ctim)};
    return true;
}

// ---------------------------------------------------------------- sections

bool FirmwareSection::inflate()
{
    if (compression == 0 || m_inflated)
        return true;
    if (m_failed)
        return false;
    // One spare byte of room, so a stream that inflates to more than U is
    // told apart from one of exactly U.
    std::vector<std::uint8_t> out(std::size_t(uncompressedSize) + 1);
    uLongf produced = uLongf(out.size());
    const int rc = uncompress(out.data(), &produced, m_payload.data(), uLong(m_payload.size()));
    if (rc != Z_OK || produced != uncompressedSize) {
        m_failed = true;
        return false;
    }
    out.resize(uncompressedSize);
    m_payload = std::move(out);
    m_inflated = true;
    return true;
}

const std::uint8_t* FirmwareSection::data()
{
    if (!inflate())
        return nullptr;
    return m_payload.data();
}

std::uint32_t FirmwareSection::size()
{
    if (!inflate())
        return 0;
    return compression == 0 ? storedSize : uncompressedSize;
}

// ---------------------------------------------------------------- package

int FirmwarePackage::load(const std::string& path)
{
    if (m_loaded)
        return PackageAlreadyLoaded;
    m_error = 0;
    std::vector<std::uint8_t> bytes;
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) {
        m_error = path.empty() ? ENOENT : errno;
        return m_status = PackageUnreadable;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) != 0)
        m_error = errno;
    else if (!S_ISREG(st.st_mode))
        m_error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (m_error) {
        std::fclose(f);
        return m_status = PackageUnreadable;
    }
    // Refused before anything is allocated: no package of whole sections
    // comes near this size.
    if (st.st_size < 0 || std::uint64_t(st.st_size) > std::uint64_t(kMaxSectionSize) * 4) {
        std::fclose(f);
        return m_status = PackageTooLarge;
    }
    bytes.resize(std::size_t(st.st_size));
    errno = 0;
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    if (got != bytes.size() && std::ferror(f))
        m_error = errno ? errno : EIO;
    std::fclose(f);
    if (m_error)
        return m_status = PackageUnreadable;
    // A file cut short while it was read is checked as what was read.
    bytes.resize(got);
    return loadBytes(std::move(bytes));
}

int FirmwarePackage::loadBytes(std::vector<std::uint8_t> bytes)
{
    if (m_loaded)
        return PackageAlreadyLoaded;
    m_file = std::move(bytes);
    m_cutShort = false;
    m_status = check();
    if (m_status != PackageOk)
        std::vector<std::uint8_t>().swap(m_file);
    m_loaded = m_status == PackageOk;
    return m_status;
}

int FirmwarePackage::check()
{
    if (m_file.size() <= 72)
        return PackageTooShort;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(reinterpret_cast<const char*>(kPackageKey), sizeof kPackageKey);
    hash.addData(reinterpret_cast<const char*>(m_file.data() + 32), int(m_file.size() - 32));
    const QByteArray digest = hash.result();
    if (digest.size() != 32 || std::memcmp(digest.constData(), m_file.data(), 32) != 0) {
        m_cutShort = endsInsideARecord();
        return PackageDigestMismatch;
    }
    return PackageOk;
}

bool FirmwarePackage::endsInsideARecord() const
{
    // The record headers as far as they are there: one that announces more
    // bytes than the file still holds, or begins too close to its end to
    // give its length, was cut off. Any other break in the chain of records
    // is damage of another kind.
    const std::uint8_t* p = m_file.data() + 32;
    std::size_t remaining = m_file.size() - 32;
    while (remaining > 0) {
        if (p[0] != 0xBD || (remaining > 1 && p[1] != 0xBD))
            return false;
        if (remaining < 12)
            return true;
        // A length no record of a whole section can have is damage too.
        const std::uint32_t L = be32(p + 8);
        if (L <= 40 || L > std::uint64_t(kMaxSectionSize) + 0xFFFF)
            return false;
        if (L > remaining)
            return true;
        p += L;
        remaining -= L;
    }
    return false;
}

int FirmwarePackage::findSections(std::uint16_t selector, std::uint32_t deviceId, SectionList* list) const
{
    list->clear();
    if (m_status != PackageOk)
        return m_status;
    const std::uint8_t* p = m_file.data() + 32;
    std::size_t remaining = m_file.size() - 32;
    auto fail = [&](int status) {
        list->clear();
        return status;
    };
    while (remaining > 0) {
        if (remaining <= 40 || p[0] != 0xBD || p[1] != 0xBD)
            return fail(PackageBadRecord);
        const std::uint32_t L = be32(p + 8);
        const std::uint16_t P = be16(p + 12);
        const std::uint8_t compression = p[14];
        const std::uint8_t flags = p[15];
        const std::uint32_t U = be32(p + 16);
        if (L > remaining || P <= 39 || P >= L || compression >= 2)
            return fail(PackageBadRecord);
        const std::uint32_t stored = L - P;
        if (U < stored)
            return fail(PackageBadRecord);
        // A stored payload must be exactly its size: writing fewer bytes than
        // the section claims would leave a truncated image in the device.
        if (compression == 0 && U != stored)
            return fail(PackageBadRecord);
        if (U > kMaxSectionSize)
            return fail(PackageBadRecord);

        std::unique_ptr<FirmwareSection> section;
        std::size_t at = 24;
        while (at < P) {
            const std::uint8_t* d = p + at;
            if (P - at < 4)
                return fail(PackageBadDescriptors);
            const std::uint16_t G = be16(d + 2);
            if (G < 16 || G > 24 || (P - at) % G != 0)
                return fail(PackageBadDescriptors);
            const std::uint16_t sel = be16(d + 10);
            if (sel >= 3)
                return fail(PackageBadDescriptors);
            const std::uint32_t id = be32(d + 12);
            if (sel == selector && id == deviceId) {
                section = std::make_unique<FirmwareSection>();
                section->address = be32(d + 4);
                section->target = d[8];
                section->kind = d[9];
                section->selector = sel;
                section->deviceId = id;
                section->valueC = G >= 20 ? be32(d + 16) : 0xFFFFFFFF;
                break;
            }
            at += G;
        }
        if (section) {
            section->valueA = be32(p + 4);
            section->valueB = be32(p + 20);
            section->flag = (flags & 1) ? 1 : (flags & 2) ? 2 : 0;
            section->compression = compression;
            section->storedSize = stored;
            section->uncompressedSize = U;
            section->m_payload.assign(p + P, p + L);
            list->push_back(std::move(section));
        }
        p += L;
        remaining -= L;
    }
    return PackageOk;
}

} // namespace QMX::Firmware

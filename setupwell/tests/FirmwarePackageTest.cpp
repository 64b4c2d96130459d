// Firmware packages: the reader's status codes, record and descriptor rules,
// inflation, a stored record whose sizes disagree, the file table, and a
// bounded fuzz loop over the reader.
#include "update/FirmwarePackage.h"
#include "update/DeviceUpdater.h"
#include "update/PackageWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

using namespace QMX::Firmware;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kId = 0x2E51BD48;

PackageRecord record(Bytes payload, std::uint8_t kind = 0, bool compress = false, std::uint32_t id = kId)
{
    PackageRecord r;
    PackageDescriptor d;
    d.kind = kind;
    d.target = 1;
    d.address = 0x12345678;
    d.deviceId = id;
    r.descriptors.push_back(d);
    r.payload = std::move(payload);
    r.compress = compress;
    return r;
}

int find(const Bytes& file, SectionList* list, std::uint32_t id = kId)
{
    FirmwarePackage p;
    const int loaded = p.loadBytes(file);
    if (loaded != PackageOk)
        return loaded;
    return p.findSections(1, id, list);
}

} // namespace

TEST(FirmwarePackageTest, SectionsOfTheDeviceAreFoundStoredAndCompressed)
{
    const Bytes a = syntheticBytes(5000, 1), b = syntheticBytes(70000, 2);
    PackageRecord other = record(Bytes(10, 7), 0, false, 0x2E51BD6E);
    PackageRecord ra = record(a, 1);
    ra.valueA = 0xA1A2A3A4;
    ra.valueB = 0xB1;
    ra.flags = 2;
    PackageRecord rb = record(b, 2, true);
    rb.flags = 3;
    const Bytes file = writePackage({other, ra, rb});

    SectionList list;
    ASSERT_EQ(find(file, &list), PackageOk);
    ASSERT_EQ(list.size(), 2u) << "the record for another device is skipped";
    FirmwareSection& s0 = *list[0];
    EXPECT_EQ(s0.kind, 1);
    EXPECT_EQ(s0.target, 1);
    EXPECT_EQ(s0.address, 0x12345678u);
    EXPECT_EQ(s0.valueA, 0xA1A2A3A4u);
    EXPECT_EQ(s0.valueB, 0xB1u);
    EXPECT_EQ(s0.valueC, 0xFFFFFFFFu);
    EXPECT_EQ(s0.flag, 2);
    EXPECT_EQ(s0.size(), 5000u);
    EXPECT_EQ(Bytes(s0.data(), s0.data() + s0.size()), a);
    FirmwareSection& s1 = *list[1];
    EXPECT_EQ(s1.flag, 1) << "bit 0 wins over bit 1";
    EXPECT_FALSE(s1.inflated());
    EXPECT_LT(s1.storedSize, 70000u);
    ASSERT_EQ(s1.size(), 70000u);
    EXPECT_TRUE(s1.inflated());
    EXPECT_EQ(Bytes(s1.data(), s1.data() + s1.size()), b);

    // Only records for the device: status 0 and an empty list.
    EXPECT_EQ(find(writePackage({other}), &list), PackageOk);
    EXPECT_TRUE(list.empty());
    // A second load on the same reader.
    FirmwarePackage p;
    ASSERT_EQ(p.loadBytes(file), PackageOk);
    EXPECT_EQ(p.loadBytes(file), PackageAlreadyLoaded);
}

TEST(FirmwarePackageTest, StatusCodesOfBrokenFiles)
{
    const Bytes good = writePackage({record(Bytes(100, 1))});
    auto sealed = [](Bytes records) { return sealPackage(records); };
    auto withDescriptors = [&](std::uint16_t g, std::size_t bytes) {
        PackageRecord r = record(Bytes(16, 5));
        r.descriptors.clear();
        Bytes rec = encodeRecord(r);
        // Hand-made descriptor area of `bytes` bytes, every descriptor of length g.
        Bytes area(bytes, 0);
        for (std::size_t at = 0; at + 16 <= bytes; at += g) {
            area[at + 2] = std::uint8_t(g >> 8);
            area[at + 3] = std::uint8_t(g);
            area[at + 11] = 1;
            area[at + 12] = 0x2E, area[at + 13] = 0x51, area[at + 14] = 0xBD, area[at + 15] = 0x48;
        }
        rec.insert(rec.begin() + 24, area.begin(), area.end());
        const std::uint32_t P = std::uint32_t(24 + bytes), L = std::uint32_t(rec.size());
        rec[8] = std::uint8_t(L >> 24), rec[9] = std::uint8_t(L >> 16), rec[10] = std::uint8_t(L >> 8),
        rec[11] = std::uint8_t(L);
        rec[12] = std::uint8_t(P >> 8), rec[13] = std::uint8_t(P);
        return sealed(rec);
    };
    Bytes badDigest = good;
    badDigest[0] ^= 1;
    Bytes tailBytes = good;
    tailBytes.insert(tailBytes.end(), 40, 0);
    Bytes file73 = sealed(Bytes(41, 0xBD));
    Bytes file73Bad = file73;
    file73Bad[5] ^= 0x40;
    PackageRecord badCompression = record(Bytes(50, 1));
    badCompression.compression = 2;
    PackageRecord smallU = record(Bytes(50, 1), 0, true);
    smallU.uncompressedSize = 3;

    struct Case {
        const char* name;
        Bytes file;
        int status;
        std::size_t sections;
        bool cutShort = false; // a digest mismatch from a file that stops inside a record
    };
    const Bytes twoRecords = writePackage({record(Bytes(300, 1)), record(Bytes(300, 2))});
    const std::ptrdiff_t secondRecord = std::ptrdiff_t(32 + encodeRecord(record(Bytes(300, 1))).size());
    const Case cases[] = {
        {"72 bytes", Bytes(good.begin(), good.begin() + 72), PackageTooShort, 0},
        {"digest mismatch", badDigest, PackageDigestMismatch, 0},
        {"73 bytes, no complete record", file73, PackageBadRecord, 0},
        {"73 bytes, wrong digest", file73Bad, PackageDigestMismatch, 0},
        {"cut to half its length", Bytes(twoRecords.begin(), twoRecords.begin() + std::ptrdiff_t(twoRecords.size() / 2)),
         PackageDigestMismatch, 0, true},
        {"its last byte missing", Bytes(twoRecords.begin(), twoRecords.end() - 1), PackageDigestMismatch, 0, true},
        {"cut inside the second record's header",
         Bytes(twoRecords.begin(), twoRecords.begin() + secondRecord + 6),
         PackageDigestMismatch, 0, true},
        {"40 trailing bytes", sealed(Bytes(tailBytes.begin() + 32, tailBytes.end())), PackageBadRecord, 0},
        {"compression 2", writePackage({badCompression}), PackageBadRecord, 0},
        {"U below the payload", writePackage({smallU}), PackageBadRecord, 0},
        {"descriptors 18 x 36 bytes", withDescriptors(18, 36), PackageOk, 1},
        {"descriptors 18 x 40 bytes", withDescriptors(18, 40), PackageBadDescriptors, 0},
        {"descriptor length 25", withDescriptors(25, 50), PackageBadDescriptors, 0},
        {"descriptor length 15", withDescriptors(15, 30), PackageBadDescriptors, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionList list;
        EXPECT_EQ(find(c.file, &list), c.status);
        EXPECT_EQ(list.size(), c.sections);
        FirmwarePackage package;
        package.loadBytes(c.file);
        EXPECT_EQ(package.cutShort(), c.cutShort);
    }

    // A bad record after a good one: nothing found before the error is kept.
    Bytes body = encodeRecord(record(Bytes(20, 1)));
    Bytes broken = encodeRecord(record(Bytes(20, 2)));
    broken[0] = 0;
    body.insert(body.end(), broken.begin(), broken.end());
    SectionList list;
    EXPECT_EQ(find(sealPackage(body), &list), PackageBadRecord);
    EXPECT_TRUE(list.empty());
}

TEST(FirmwarePackageTest, StoredRecordWhoseSizesDisagreeIsRefused)
{
    // The payload is 64 bytes but the record claims 4096: writing it would
    // send 4096 bytes from a 64-byte buffer, or a truncated image.
    PackageRecord r = record(Bytes(64, 9));
    r.uncompressedSize = 4096;
    SectionList list;
    EXPECT_EQ(find(writePackage({r}), &list), PackageBadRecord);
    EXPECT_TRUE(list.empty());
    // An absurd compressed size is refused before anything is allocated.
    PackageRecord huge = record(Bytes(64, 9), 0, true);
    huge.uncompressedSize = 0xFFFFFFF0u;
    EXPECT_EQ(find(writePackage({huge}), &list), PackageBadRecord);
}

TEST(FirmwarePackageTest, CompressedPayloadOfAnotherSizeGivesSizeZero)
{
    for (std::uint32_t claimed : {999u, 1001u, 5000u}) {
        SCOPED_TRACE(claimed);
        PackageRecord r = record(Bytes(1000, 3), 0, true);
        r.uncompressedSize = claimed;
        SectionList list;
        ASSERT_EQ(find(writePackage({r}), &list), PackageOk);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->size(), 0u);
        EXPECT_EQ(list[0]->data(), nullptr);
        EXPECT_FALSE(list[0]->inflated());
    }
}

TEST(FirmwarePackageTest, FilesAreLocatedInTheFirmwareFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setFirmwareFolder(dir.path().toStdString());
    EXPECT_EQ(locateFirmwareFile(0xBD48), "") << "missing file: empty path";
    FirmwarePackage missing;
    EXPECT_EQ(missing.load(""), PackageUnreadable);
    ASSERT_TRUE(writePackageFile(dir.filePath("data-bd48.bin").toStdString(), demoPackage(0xBD48)));
    const std::string path = locateFirmwareFile(0xBD48);
    EXPECT_EQ(path, dir.filePath("data-bd48.bin").toStdString());
    EXPECT_EQ(firmwareFileName(0xBDA0), std::string("data-bda0.bin"));
    EXPECT_EQ(firmwareFileName(0x1234), nullptr);
    FirmwarePackage p;
    EXPECT_EQ(p.load(path), PackageOk);
    EXPECT_EQ(p.load(path), PackageAlreadyLoaded);
    SectionList list;
    EXPECT_EQ(p.findSections(1, packageDeviceId(0xBD48), &list), PackageOk);
    EXPECT_EQ(list.size(), 2u);
    FirmwarePackage dirAsFile;
    EXPECT_EQ(dirAsFile.load(dir.path().toStdString()), PackageUnreadable);
    setFirmwareFolder({});
}

// A package written over an earlier one is whole or not written at all: a
// full disk leaves the earlier package as it was, loadable, and nothing
// beside it.
TEST(FirmwarePackageTest, AFailedWriteKeepsTheEarlierPackage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("data-bd48.bin").toStdString();
    ASSERT_TRUE(writePackageFile(path, demoPackage(0xBD48)));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray earlier = file.readAll();
    file.close();
    {
        // No file of this process may grow past half the earlier package.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = rlim_t(earlier.size() / 2);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool written = writePackageFile(path, demoPackage(0xBD6E));
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    FirmwarePackage p;
    EXPECT_EQ(p.load(path), PackageOk);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"data-bd48.bin"});
}

// A package that is there but cannot be read is not called missing: the
// check gives its path and the system's reason (a package the user may not
// read, in a folder the user may not search, or behind a loop of links was
// "missing"), and one larger than any package is damaged.
TEST(FirmwarePackageTest, APackageThatCannotBeReadGivesItsReason)
{
    using QMX::SwitcherConfig::DeviceUpdater;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString(), path = folder + "/data-bd48.bin";
    setFirmwareFolder(folder);
    auto write = [&] { ASSERT_TRUE(writePackageFile(path, demoPackage(0xBD48))); };
    struct Case {
        const char* what;
        std::function<void()> make;
        bool asUser; // root reads every file: the user is an ordinary one
        DeviceUpdater::PackageCheck check;
        int error;
        DeviceUpdater::PackageFault fault = DeviceUpdater::PackageFault::None;
    };
    const Case cases[] = {
        {"absent", [] {}, false, DeviceUpdater::PackageMissing, 0, DeviceUpdater::PackageFault::NotFound},
        {"a folder in its place", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }, false,
         DeviceUpdater::PackageMissing, 0, DeviceUpdater::PackageFault::NotFound},
        {"whole", write, true, DeviceUpdater::PackageReady, 0},
        {"not readable by the user",
         [&] {
             write();
             ASSERT_EQ(::chmod(path.c_str(), 0), 0);
         },
         true, DeviceUpdater::PackageUnreadable, EACCES},
        {"in a folder the user may not search",
         [&] {
             write();
             ASSERT_EQ(::chmod(folder.c_str(), 0600), 0);
         },
         true, DeviceUpdater::PackageUnreadable, EACCES},
        {"a loop of links", [&] { ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0); }, false,
         DeviceUpdater::PackageUnreadable, ELOOP},
        {"larger than any package",
         [&] {
             write();
             ASSERT_EQ(::truncate(path.c_str(), off_t(kMaxSectionSize) * 4 + 1), 0);
         },
         false, DeviceUpdater::PackageDamaged, 0, DeviceUpdater::PackageFault::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ::rmdir(path.c_str());
        ::unlink(path.c_str());
        c.make();
        const bool switched = c.asUser && ::geteuid() == 0 && ::seteuid(65534) == 0;
        DeviceUpdater::PackageProblem problem;
        const DeviceUpdater::PackageCheck check = DeviceUpdater::checkPackage(0xBD48, &problem);
        if (switched) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        EXPECT_EQ(check, c.check);
        // Where it was looked for, or the file found wanting, and why.
        EXPECT_EQ(problem.fault, c.fault);
        if (c.check != DeviceUpdater::PackageReady) {
            EXPECT_EQ(problem.path, path);
        }
        if (c.check == DeviceUpdater::PackageUnreadable) {
            EXPECT_EQ(problem.path, path);
            EXPECT_EQ(problem.error, c.error) << std::strerror(problem.error);
        }
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    setFirmwareFolder({});
}

// Mutated packages, half of them re-sealed so the parser behind the digest
// is reached: the reader must answer every one with a status and never read
// outside the file (run under the sanitizers).
TEST(FirmwarePackageTest, FuzzedPackagesAreAnsweredSafely)
{
    std::mt19937 rng(12345);
    const Bytes seeds[] = {
        writePackage({record(syntheticBytes(300, 1), 0), record(syntheticBytes(900, 2), 2, true)}),
        writePackage({record(syntheticBytes(64, 3), 1, true)}),
        writePackage(demoPackage(0xBD87)),
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes file = seeds[round % 3];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = 32 + rng() % (file.size() - 32);
            switch (rng() % 4) {
            case 0:
                file[at] = std::uint8_t(rng());
                break;
            case 1:
                file[at] ^= std::uint8_t(1u << (rng() % 8));
                break;
            case 2:
                file.resize(std::max<std::size_t>(33, at));
                break;
            default:
                file.insert(file.begin() + std::ptrdiff_t(at), std::uint8_t(rng()));
                break;
            }
        }
        if (round % 2)
            file = sealPackage(Bytes(file.begin() + 32, file.end()));
        SectionList list;
        const int status = find(file, &list, packageDeviceId(round % 3 == 2 ? 0xBD87 : 0xBD48));
        ASSERT_TRUE(status == PackageOk || (status >= 4 && status <= 7)) << status;
        if (status != PackageOk) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ++accepted;
        for (auto& s : list) {
            const std::uint32_t n = s->size();
            const std::uint8_t* d = s->data();
            if (n) {
                ASSERT_NE(d, nullptr);
                volatile std::uint8_t sink = d[0] ^ d[n - 1];
                (void)sink;
            }
            if (s->compression == 0) {
                EXPECT_EQ(s->storedSize, s->uncompressedSize);
            }
        }
    }
    EXPECT_GT(accepted, 0) << "some mutations must reach the sections";
}

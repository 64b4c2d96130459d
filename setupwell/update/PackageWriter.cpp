// Writing firmware packages, and the demonstration packages of the build.
#include "update/PackageWriter.h"
#include "update/FirmwarePackage.h"
#include "usb/ControllerImages.h"
#include "wholefile/WholeFile.h"

#include <QCryptographicHash>

#include <zlib.h>

#include <string>

namespace QMX::Firmware {

namespace {
// Builds a firmware package in memory as big-endian bytes. encodeRecord turns one record into a
// 24-byte header, its descriptors and its payload, writePackage joins the encoded records, and
// sealPackage puts a digest in front. demoPackage supplies records filled by syntheticBytes, whose
// output depends on size and seed alone, so the same product gives the same records on each run.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
} // namespace

// The cast comes before the shift so the arithmetic stays in unsigned 32 bits: product 0xBD48
// gives 0x2E51BD48.
std::uint32_t packageDeviceId(std::uint16_t productId)
{
    return (std::uint32_t(QMX::USB::kMakerVendorId) << 16) | productId;
}

// The overrides in the record change header fields and leave the payload alone, so a test can
// build a header that disagrees with its data.
std::vector<std::uint8_t> encodeRecord(const PackageRecord& r)
{
    std::vector<std::uint8_t> payload = r.payload;
    if (r.compress) {
        // compressBound gives the worst-case size, so the buffer is large enough before zlib runs.
        // compress2 then replaces size with the length it really used, and the second resize cuts
        // the rest off.
        uLongf size = compressBound(uLong(r.payload.size()));
        payload.resize(size);
        compress2(payload.data(), &size, r.payload.data(), uLong(r.payload.size()), 9);
        payload.resize(size);
    }
    std::vector<std::uint8_t> descriptors;
    for (const auto& d : r.descriptors) {
        const std::size_t start = descriptors.size();
        put16(descriptors, 0);
        put16(descriptors, d.length);
        put32(descriptors, d.address);
        descriptors.push_back(d.target);
        descriptors.push_back(d.kind);
        put16(descriptors, d.selector);
        put32(descriptors, d.deviceId);
        // The fields so far take 16 bytes, so valueC is written when the descriptor has room for
        // all four of its bytes.
        if (d.length >= 20)
            put32(descriptors, d.valueC);
        // Brings the descriptor to its declared length: 24 gets four zero bytes after valueC, 16
        // ends right after deviceId.
        descriptors.resize(start + d.length, 0);
    }
    // P is the payload's offset from the start of the record and L the length of the whole record.
    // One 20-byte descriptor and a stored payload of 6000 bytes give P = 44 and L = 6044.
    const std::uint32_t P = std::uint32_t(24 + descriptors.size());
    const std::uint32_t L = P + std::uint32_t(payload.size());
    std::vector<std::uint8_t> out;
    out.push_back(0xBD);
    out.push_back(0xBD);
    put16(out, 0);
    put32(out, r.valueA);
    put32(out, L);
    put16(out, std::uint16_t(P));
    out.push_back(r.compression.value_or(r.compress ? 1 : 0));
    out.push_back(r.flags);
    put32(out, r.uncompressedSize.value_or(std::uint32_t(r.payload.size())));
    put32(out, r.valueB);
    out.insert(out.end(), descriptors.begin(), descriptors.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The key goes into the hash first and is not written out. The result is the 32 digest bytes
// followed by the records, so changing any record byte calls for sealing again.
std::vector<std::uint8_t> sealPackage(const std::vector<std::uint8_t>& records)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(reinterpret_cast<const char*>(kPackageKey), sizeof kPackageKey);
    hash.addData(reinterpret_cast<const char*>(records.data()), int(records.size()));
    const QByteArray digest = hash.result();
    std::vector<std::uint8_t> out(digest.begin(), digest.end());
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::vector<std::uint8_t> writePackage(const std::vector<PackageRecord>& records)
{
    std::vector<std::uint8_t> body;
    for (const auto& r : records) {
        const auto bytes = encodeRecord(r);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    return sealPackage(body);
}

bool writePackageFile(const std::string& path, const std::vector<PackageRecord>& records)
{
    const auto bytes = writePackage(records);
    // Whole or not at all: a failed write keeps the package that was there.
    return wholefile::writeFileWhole(path, std::string(bytes.begin(), bytes.end())) == 0;
}

std::vector<std::uint8_t> syntheticBytes(std::size_t size, std::uint32_t seed)
{
    // Runs of a slowly changing pattern with a random byte in every eight,
    // so the bytes differ everywhere yet still compress (a stored size may
    // never exceed the uncompressed one).
    std::vector<std::uint8_t> out(size);
    // The added constant gives seed 0 a nonzero start; the shift and xor steps below would keep a
    // zero state at zero for good.
    std::uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // With seed 5, bytes 0 to 6 are 5, byte 7 is the top byte of x, and from byte 64 on the
        // base value is 18.
        out[i] = (i % 8 == 7) ? std::uint8_t(x >> 24) : std::uint8_t((i / 64) * 13 + seed);
    }
    return out;
}

std::vector<PackageRecord> demoPackage(std::uint16_t productId)
{
    const std::uint32_t id = packageDeviceId(productId);
    // Descriptor fields not set here keep their defaults, such as length 20 and selector 1. The
    // payload seed mixes product, kind and target, so the two sections of one package get
    // different bytes.
    auto record = [&](std::uint8_t kind, std::uint8_t target, std::uint32_t address, std::size_t size, bool compress) {
        PackageRecord r;
        PackageDescriptor d;
        d.kind = kind;
        d.target = target;
        d.address = address;
        d.deviceId = id;
        r.descriptors.push_back(d);
        r.payload = syntheticBytes(size, productId * 31u + kind * 7u + target);
        r.compress = compress;
        return r;
    };
    switch (productId) {
    case 0xBD4A:
    case 0xBD57:
    case 0xBD50:
        return {record(2, 0, 0, 24 * 1024 + 100, true)};
    case 0xBD87:
    case 0xBDA0:
        return {record(0, 1, 0, 20000, true), record(3, 0, 0, 6000, false)};
    case 0xBD48:
    case 0xBD52:
    case 0xBD5C:
    case 0xBD6E:
    case 0xBD81:
        // Apart, for the models whose two targets share one flash.
        return {record(0, 0, 0, 200 * 1024, true), record(1, 1, 0x100000, 40 * 1024, false)};
    // A product without demonstration firmware gives an empty list, which callers can test for.
    default:
        return {};
    }
}

} // namespace QMX::Firmware

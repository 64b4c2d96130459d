// Writes firmware packages in the reader's format. Used by the tests and by
// the build, which makes demonstration packages of synthetic firmware (never
// a real device image) for the simulated devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QMX::Firmware {

struct PackageDescriptor {
    std::uint16_t length = 20; // G: 16..24
    std::uint32_t address = 0;
    std::uint8_t target = 0;
    std::uint8_t kind = 0;
    std::uint16_t selector = 1;
    std::uint32_t deviceId = 0;
    std::uint32_t valueC = 0xFFFFFFFF;
};

struct PackageRecord {
    std::vector<PackageDescriptor> descriptors;
    std::vector<std::uint8_t> payload; // uncompressed
    bool compress = false;
    std::uint32_t valueA = 0, valueB = 0;
    std::uint8_t flags = 0;
    // Test overrides of the header fields the writer otherwise computes.
    std::optional<std::uint32_t> uncompressedSize;
    std::optional<std::uint8_t> compression;
};

// The maker's vendor id in the upper half, the product in the lower.
std::uint32_t packageDeviceId(std::uint16_t productId);

std::vector<std::uint8_t> encodeRecord(const PackageRecord& record);
// Digest over the key and `records` (already encoded), then the records.
std::vector<std::uint8_t> sealPackage(const std::vector<std::uint8_t>& records);
std::vector<std::uint8_t> writePackage(const std::vector<PackageRecord>& records);
bool writePackageFile(const std::string& path, const std::vector<PackageRecord>& records);

// Deterministic filler bytes for synthetic firmware (compressible).
std::vector<std::uint8_t> syntheticBytes(std::size_t size, std::uint32_t seed);
// The demonstration package of a product: the section kinds its back end
// takes (switchers kinds 0 and 1, XMEGA switchers kinds 0 and 3, panels and
// the GPI/tally box kind 2), synthetic payloads, compressed and stored.
std::vector<PackageRecord> demoPackage(std::uint16_t productId);

} // namespace QMX::Firmware

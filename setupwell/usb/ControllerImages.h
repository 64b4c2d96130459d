// Controller firmware images, one per product, as records in the Intel HEX
// layout stored as bytes: length, load address (most significant byte
// first), type (0 data, 1 end), data, checksum.
#pragma once

#include <cstdint>
#include <vector>

namespace QMX::USB {

// The maker's vendor id, carried by every device of the family.
constexpr std::uint16_t kMakerVendorId = 0x2E51;

// Image size in bytes of a product's controller firmware (0 for others).
std::uint32_t controllerImageSize(std::uint16_t productId);

// The image for a product. The maker's images are installed with
// setControllerImage; until then a generated stand-in of the product's size
// and layout is used (first block at the product's start address, records in
// no address order, one end record).
const std::vector<std::uint8_t>& controllerImage(std::uint16_t productId);
void setControllerImage(std::uint16_t productId, std::vector<std::uint8_t> image);

// Builds records of the given total size: data from `data` (cycled), first
// block at `firstBlock` up to `limit`, then from address 0.
std::vector<std::uint8_t> buildControllerImage(std::uint32_t totalSize, std::uint16_t firstBlock,
                                               std::uint16_t limit, std::uint8_t seed);

} // namespace QMX::USB

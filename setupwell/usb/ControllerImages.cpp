// The controller firmware image of each product.
#include "usb/ControllerImages.h"

#include <map>
#include <mutex>

namespace QMX::USB {
namespace {

// Keeps one image per product in a map behind a mutex. controllerImage returns what
// setControllerImage installed or, failing that, generates an image from the product's layout once
// and keeps it. Generation cuts the total size into record lengths first and then fills the
// records, so the result has exactly the size asked for.
struct Layout {
    std::uint32_t size;
    std::uint16_t firstBlock;
    std::uint16_t limit;
};

bool layoutOf(std::uint16_t productId, Layout* out)
{
    switch (productId) {
    case 0xBD48:
    case 0xBD5C: *out = {7656, 0x1D00, 0x1EB7}; return true;
    case 0xBD52: *out = {13521, 0x2700, 0x28B7}; return true;
    case 0xBD6E: *out = {6589, 0x1D00, 0x1EB7}; return true;
    case 0xBD81: *out = {6609, 0x1D00, 0x1EB7}; return true;
    case 0xBD4A:
    case 0xBD57: *out = {10077, 0x1D00, 0x1EB7}; return true;
    case 0xBD50: *out = {9452, 0x1D00, 0x1EB7}; return true;
    default: return false;
    }
}

std::mutex g_mutex;
// The map is created on first use, so it exists even when another file's static initializer asks
// for an image. Callers hold g_mutex.
std::map<std::uint16_t, std::vector<std::uint8_t>>& images()
{
    static std::map<std::uint16_t, std::vector<std::uint8_t>> m;
    return m;
}

void appendRecord(std::vector<std::uint8_t>& out, std::uint16_t address, std::uint8_t type,
                  const std::vector<std::uint8_t>& data)
{
    std::uint8_t sum = std::uint8_t(data.size() + (address >> 8) + (address & 0xFF) + type);
    out.push_back(std::uint8_t(data.size()));
    out.push_back(std::uint8_t(address >> 8));
    out.push_back(std::uint8_t(address));
    out.push_back(type);
    for (std::uint8_t b : data) {
        out.push_back(b);
        sum = std::uint8_t(sum + b);
    }
    // Makes all bytes of the record add up to 0 modulo 256. The end record sums to 1 before this
    // byte, so it ends in 0xFF.
    out.push_back(std::uint8_t(0x100 - sum));
}

} // namespace

std::vector<std::uint8_t> buildControllerImage(std::uint32_t totalSize, std::uint16_t firstBlock,
                                               std::uint16_t limit, std::uint8_t seed)
{
    // Record lengths: 16 data bytes each (21 with the record's own five),
    // with the remainder spread so the image has exactly totalSize bytes.
    std::vector<std::uint32_t> lengths;
    if (totalSize < 5)
        return {};
    std::uint32_t remaining = totalSize - 5; // the end record
    while (remaining > 0) {
        std::uint32_t take = remaining >= 21 ? 21 : remaining;
        // A record needs at least five bytes, so a smaller leftover must not arise: with 24
        // remaining, taking 21 would strand 3, while taking 13 leaves 11.
        if (remaining > 21 && remaining - 21 < 5)
            take = 13; // leaves a remainder of at least 8
        if (take < 5)
            return {}; // cannot be laid out
        lengths.push_back(take - 5);
        remaining -= take;
    }
    std::vector<std::uint8_t> out;
    std::uint32_t address = firstBlock;
    std::uint8_t value = seed;
    bool wrapped = false;
    for (std::uint32_t n : lengths) {
        // The last byte of a record may lie on limit itself. From 0x1D00 to 0x1EB7 there is room
        // for 440 bytes, so 27 records of 16 fit and the next one moves whole to address 0. This
        // happens once.
        if (!wrapped && address + n > std::uint32_t(limit) + 1) {
            address = 0;
            wrapped = true;
        }
        std::vector<std::uint8_t> data(n);
        // The value carries on from record to record, so the data does not restart with each one.
        for (auto& b : data)
            b = value = std::uint8_t(value * 5 + 1);
        appendRecord(out, std::uint16_t(address), 0, data);
        address += n;
    }
    appendRecord(out, 0, 1, {});
    return out;
}

std::uint32_t controllerImageSize(std::uint16_t productId)
{
    Layout l{};
    return layoutOf(productId, &l) ? l.size : 0;
}

// The reference points into the map and survives the adding of other products, but installing an
// image for the same product changes what it refers to.
const std::vector<std::uint8_t>& controllerImage(std::uint16_t productId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& m = images();
    auto it = m.find(productId);
    if (it != m.end())
        return it->second;
    Layout l{};
    if (!layoutOf(productId, &l))
        return m[productId]; // empty
    return m[productId] = buildControllerImage(l.size, l.firstBlock, l.limit, std::uint8_t(productId));
}

void setControllerImage(std::uint16_t productId, std::vector<std::uint8_t> image)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // An installed image replaces a generated one too, and later lookups find it, even if it is
    // empty.
    images()[productId] = std::move(image);
}

} // namespace QMX::USB

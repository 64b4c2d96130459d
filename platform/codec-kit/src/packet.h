#pragma once
// Compressed frames handed to libavcodec from one block kept between frames.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/packet.h>
}

namespace codeckit {

// A padded, counted copy of each compressed frame. libavcodec copies a frame
// it gets without a counted buffer into a fresh block of its own; given one,
// it takes a reference instead, and once it has let go the block serves the
// next frame, so a decoder maps and faults no new memory per frame.
class PacketBlock {
public:
    PacketBlock() = default;
    PacketBlock(const PacketBlock&) = delete;
    PacketBlock& operator=(const PacketBlock&) = delete;
    ~PacketBlock();

    // 'packet' (emptied first) over a copy of the bytes, the padding zeroed;
    // false when no memory is to be had or the size does not fit a packet.
    bool fill(AVPacket* packet, const uint8_t* bytes, size_t size);

private:
    AVBufferRef* m_block = nullptr;
};

} // namespace codeckit

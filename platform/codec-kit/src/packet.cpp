// Compressed frames handed to libavcodec from one block kept between frames.
#include "packet.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace codeckit {

PacketBlock::~PacketBlock() { av_buffer_unref(&m_block); }

bool PacketBlock::fill(AVPacket* packet, const uint8_t* bytes, size_t size)
{
    av_packet_unref(packet);
    if (!bytes || size == 0 || size > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return false;
    const size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    // A block the decoder still holds (or too small) is left to it; the new
    // one has room for frames a quarter larger, as compressed sizes vary.
    if (!m_block || !av_buffer_is_writable(m_block) || m_block->size < needed) {
        av_buffer_unref(&m_block);
        m_block = av_buffer_alloc(needed + needed / 4);
        if (!m_block)
            return false;
    }
    std::memcpy(m_block->data, bytes, size);
    std::memset(m_block->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = av_buffer_ref(m_block);
    if (!packet->buf)
        return false;
    packet->data = packet->buf->data;
    packet->size = int(size);
    return true;
}

} // namespace codeckit

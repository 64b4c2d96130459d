#pragma once
// The timing record copied into every packet, the producer objects a
// packet keeps alive, and the channel routing of merged sound.
#include <cstdint>
#include <memory>

#include "medialib/MediaFormat.h"
#include "util/TimeCode.h"

namespace MediaLib {

// Base of the producer objects that a packet keeps alive.
class PacketHolder {
public:
    virtual ~PacketHolder() = default;
};

// Timing record copied into every packet.
struct FrameTiming {
    MediaTime time;                      // time of the packet's first unit
    double rate = -1.0;                  // frames per second of the source; negative when none
    bool firstMarker = false;            // decoder state markers (second is tested first)
    bool secondMarker = false;
    QMX::Util::CTimeCode timeCode;       // of the packet's first unit; rate code 0: none
    std::shared_ptr<PacketHolder> firstHolder;  // objects of the producer kept alive with the packet;
    std::shared_ptr<PacketHolder> secondHolder; // the first one may be an AudioRouting
    bool thirdMarker = false;            // set on packets made by the capture paths
};

// Routing of sound channels into the merged 16-channel layout, carried by a
// packet through FrameTiming::firstHolder.
class AudioRouting : public PacketHolder {
public:
    virtual ~AudioRouting() = default;
    virtual int outputStreamId() const = 0;
    // Source stream id of an output channel (negative for none) and its channel.
    virtual int sourceFor(int outputChannel, int& sourceChannel) const = 0;
};

// Image codec id of a capture card pixel format code; 0 for unknown formats.
uint32_t imageCodecForPixelFormat(uint32_t pixelFormat);

} // namespace MediaLib

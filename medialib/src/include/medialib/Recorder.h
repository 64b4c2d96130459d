#pragma once
// The recording end of a capture graph: converts the packets of a running
// recording into the clip's file format and writes them through one file
// writer per clip stream, in submission order.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"
#include "medialib/MediaNode.h"

namespace MediaLib {

class Clip;
class FileWriter;

// Sends packets through a conversion chain and hands them back in the order
// they were submitted, however the chain's threads finish them.
class Encoder : public MediaNode {
public:
    struct EncodingRequest : MediaPacket {
        explicit EncodingRequest(const MediaPacket& source);
        std::shared_ptr<FileWriter> writer;
        std::shared_ptr<MediaNode> chainHead;
        std::shared_ptr<MediaNode> chainTail;
        bool converted = false;
        std::mutex requestLock;
    };
    using RequestDone = std::function<void(const MediaPacketPtr&)>;
    using Drained = std::function<void()>;

    Encoder() : MediaNode(3) {}
    ~Encoder() override;
    static std::shared_ptr<Encoder> create();

    bool isInState(int) const override { return true; }
    void deliver(const MediaPacketPtr& packet) override;

    // Forces a new chain on the next packet.
    void reset(const MediaFormat& format, const std::shared_ptr<FileWriter>& writer, uint16_t channelMask);
    // False when the packet was dropped: no conversion reaches the writer's format.
    bool submit(const MediaPacketPtr& packet, const std::shared_ptr<FileWriter>& writer);
    // True when nothing is queued; otherwise the drained callback runs once the queue empties.
    bool finishWhenDrained();
    // Called on the thread that completes a request; never under the encoder's lock.
    void setCallbacks(RequestDone requestDone, Drained drained);

private:
    void dropChain();

    std::mutex m_callbackLock;
    RequestDone m_requestDone;
    Drained m_drained;
    std::mutex m_encoderLock;
    std::deque<std::shared_ptr<EncodingRequest>> m_requestQueue;
    MediaFormat m_sourceFormat;
    bool m_hasSource = false;
    std::shared_ptr<MediaNode> m_chainHead;
    std::shared_ptr<MediaNode> m_chainTail;
    bool m_finishPending = false;
    bool m_draining = false;
    uint16_t m_channelMask = 0xFFFF;
};

class Recorder : public ProcessNode {
public:
    Recorder();
    ~Recorder() override;
    // The element with a hub of its own and its self reference set.
    static std::shared_ptr<Recorder> create();

    bool handleMessage(const Messaging::MessagePtr& message) override;
    void detach() override;
    Errors::Error processVideo(const MediaPacketPtr& packet) override { return processPacket(packet); }
    Errors::Error processAudio(const MediaPacketPtr& packet) override { return processPacket(packet); }
    int videoWorkerCount() const override { return 1; }
    int audioWorkerCount() const override { return 1; }

    Errors::Error startRecording(unsigned ownerId, const std::shared_ptr<Clip>& clip);
    // Ends a running recording without a report; the files stay. The
    // writers' close result: non-zero when a file could not be finished.
    Errors::Error stopRecording();
    // A non-zero error ends the recording at once; 0 arms the stop at that owner id.
    void requestStop(unsigned ownerId, Errors::Error error);
    // Closes the writers and reports the end with the clips, the error (the
    // close result when the error is 0) and the close result.
    void finish(Errors::Error error);
    Errors::Error processPacket(const MediaPacketPtr& packet);
    void writeRequest(const MediaPacketPtr& packet);

    // Pictures of a recording taken in for the writers so far, and those
    // the writers are done with (written or not). A writer that holds
    // pictures and is done with none is stuck, whatever the device does.
    struct PictureProgress {
        uint64_t takenIn = 0;
        uint64_t done = 0;
        bool writerHolds() const { return takenIn > done; }
    };
    PictureProgress pictureProgress() const;
    // The counts behind pictureProgress. Recorders that one reader follows
    // in turn (a streaming capture makes one for each run of its encoder)
    // count into one tally, handed over before the first recording.
    struct PictureTally {
        std::atomic<uint64_t> takenIn{0};
        std::atomic<uint64_t> done{0};
        PictureProgress read() const;
    };
    void shareTally(std::shared_ptr<PictureTally> tally);

private:
    Errors::Error flushAudio(bool force);
    Errors::Error createWriters(const std::shared_ptr<Clip>& clip);
    Errors::Error openWriters(const std::shared_ptr<Clip>& clip);
    Errors::Error closeWriters();
    std::u16string streamFileName(int index) const;

    std::recursive_mutex m_stateLock;
    // Guards the stop's owner and what was seen of it. Never held across a
    // write: a stop must get through while the packet work that holds
    // m_stateLock waits on a disk that does not answer. Taken after
    // m_stateLock when both are held.
    std::mutex m_stopLock;
    std::map<int32_t, std::shared_ptr<FileWriter>> m_writers;
    MediaFormat m_timelineFormat;
    std::shared_ptr<Clip> m_clip;
    unsigned m_stopOwnerId = 0; // m_stopLock
    unsigned m_recordOwnerId = 0;
    bool m_stopSeenOnAudio = false; // m_stopLock: the stop owner's packets seen on each worker path
    bool m_stopSeenOnVideo = false; // m_stopLock
    bool m_stopCrossing = false;    // m_stopLock: the stop was sent across to the other path
    std::shared_ptr<Encoder> m_encoder;
    std::deque<MediaPacketPtr> m_pendingAudio;
    std::mutex m_writeLock;
    uint16_t m_channelMask = 0xFFFF;
    int32_t m_numberingMode = 0;
    bool m_timecodeTaken = false;
    bool m_wroteMedia = false; // a packet reached the files since the start
    std::shared_ptr<PictureTally> m_pictures = std::make_shared<PictureTally>();
};

// Saves the frame's image streams as TGA files "<name> <n>.tga" (or
// "<name> <n> <stream>.tga") in the folder, n the first free number from 1.
Errors::Error saveStill(const std::shared_ptr<MediaPacket>& packet, const std::u16string& baseName,
                        const std::u16string& folder);

} // namespace MediaLib

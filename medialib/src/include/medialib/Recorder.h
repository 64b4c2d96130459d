#pragma once
// The recording end of a capture graph: converts the packets of a running
// recording into the clip's file format and writes them through one file
// writer per clip stream, in submission order.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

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

    // How long an end of a take waits for writers that do not return (a
    // disk that hangs: a frozen file system, a network share gone) before it
    // leaves the take to them; they end it, and report it, when the disk
    // answers. The capture worker waits as long for a stop.
    static constexpr int kWriterStallMs = 60000;
    // Process-wide; tests shorten it.
    static void setWriterStallMs(int ms);
    static int writerStallMs();

    // Refused (and reported as ended) while the writers of an earlier take
    // still hang on the disk.
    Errors::Error startRecording(unsigned ownerId, const std::shared_ptr<Clip>& clip);
    // Ends a running recording without a report; the files stay. The
    // writers' close result: non-zero when a file could not be finished;
    // WriteFailed when the writers did not return within the wait.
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
        // The reader waited its limit for writers that got no further and
        // gave the take up: the ends of that take still to come leave it to
        // them at once instead of waiting a limit of their own again.
        std::atomic<bool> writersGivenUp{false};
        PictureProgress read() const;
    };
    void shareTally(std::shared_ptr<PictureTally> tally);
    // The take's writers were waited for as long as a disk may hang: its
    // ends from now on leave it to them at once. Cleared when a take ends
    // with its writers back, or a new one starts.
    void giveUpOnWriters();

    // Takes of every recorder whose files are not finished yet (their
    // indexes and headers still to be written, on a thread of their own):
    // a program that ends first leaves files that do not play. Waits up to
    // 'ms' for them all; a take whose writers were given up on (a disk
    // that hangs, already told) is not waited for again. False when one
    // was still unfinished at the limit.
    static bool waitForUnfinishedTakes(int ms);
    static int unfinishedTakes();

private:
    // Counts a take among the unfinished ones while it lives.
    class Unfinished;
    // What one take writes into.
    struct Take {
        std::map<int32_t, std::shared_ptr<FileWriter>> writers;
        std::shared_ptr<Clip> clip;
        std::deque<MediaPacketPtr> pendingAudio;
        bool wroteMedia = false; // a packet reached the files since the start
        int systemError = 0;     // the system's reason of its first failed file call
        int lastSystemError = 0; // and of its last one
        std::shared_ptr<Unfinished> unfinished; // until its files are closed
    };
    // How a take is ended, and what is told of it.
    enum class EndReport { None, Finished, TimeLine };
    struct End {
        EndReport report = EndReport::None;
        Errors::Error error = Errors::Success;
    };
    // A take's files after their close.
    struct Closed {
        std::shared_ptr<Clip> clip;
        Errors::Error closeResult = Errors::Success;
        Errors::Error flushed = Errors::Success; // the last sound's write
        std::u16string mainName;                 // its file, when that failed
        int systemError = 0;                     // Take::systemError
    };
    using Deadline = std::chrono::steady_clock::time_point;
    static Deadline stallDeadline();
    // The limit of an end of the take: none left once the writers were given up on.
    Deadline endDeadline() const;

    // Ends the take under both locks, waiting for them until the deadline;
    // a take whose writers hang is left to them (leaveToWriters).
    Errors::Error endTake(const End& end, bool onlyWhileRecording);
    Errors::Error leaveToWriters(const End& end);
    // Called by every thread that let go of the locks: ends a take left to
    // the writers once they have returned.
    void endTakeLeftToWriters();
    // Both locks held: the take's files leave the recorder, which is idle.
    std::shared_ptr<Take> takeOut();
    // Closes on a thread of its own, waiting for it until the deadline; a
    // close that hangs reports the end itself once the disk answers.
    Errors::Error closeTake(std::shared_ptr<Take> take, const End& end, Deadline deadline);
    static Closed closeFiles(Take& take);
    void report(const Closed& closed, const End& end);
    static Errors::Error flushAudio(Take& take, bool force);
    // Runs a writer's call (write, open, close) and keeps the system's
    // reason of the take's first one that failed.
    template <class Call>
    static int keepReason(Take& take, Call call);
    void processPacketLocked(const MediaPacketPtr& packet);
    Errors::Error createWriters(const std::shared_ptr<Clip>& clip);
    Errors::Error openWriters(const std::shared_ptr<Clip>& clip);
    static std::u16string streamFileName(const Take& take, int index);

    // Serialises starting, stopping, finishing and the packet work, which
    // holds it while a picture that needs no conversion is written: every
    // end takes it with a time limit.
    std::recursive_timed_mutex m_stateLock;
    // Guards the stop's owner and what was seen of it. Never held across a
    // write: a stop must get through while the packet work that holds
    // m_stateLock waits on a disk that does not answer. Taken after
    // m_stateLock when both are held.
    std::mutex m_stopLock;
    Take m_take; // m_writeLock
    std::mutex m_formatLock;
    MediaFormat m_timelineFormat; // m_formatLock
    unsigned m_stopOwnerId = 0;   // m_stopLock
    unsigned m_recordOwnerId = 0;
    bool m_stopSeenOnAudio = false; // m_stopLock: the stop owner's packets seen on each worker path
    bool m_stopSeenOnVideo = false; // m_stopLock
    bool m_stopCrossing = false;    // m_stopLock: the stop was sent across to the other path
    std::shared_ptr<Encoder> m_encoder;
    // Around file writes, the take's files and their hand-over to the close.
    std::timed_mutex m_writeLock;
    std::atomic<uint16_t> m_channelMask{0xFFFF};
    std::atomic<int32_t> m_numberingMode{0};
    bool m_timecodeTaken = false;
    // An end that could not wait for writers hanging on the disk.
    std::mutex m_leftLock;
    std::optional<End> m_leftToWriters; // m_leftLock
    bool m_leftUntilDrained = false;    // m_leftLock: the encoder's drain ends it
    std::shared_ptr<PictureTally> m_pictures = std::make_shared<PictureTally>();
};

// Saves the frame's image streams as TGA files "<name> <n>.tga" (or
// "<name> <n> <stream>.tga") in the folder, n the first free number from 1.
Errors::Error saveStill(const std::shared_ptr<MediaPacket>& packet, const std::u16string& baseName,
                        const std::u16string& folder);

} // namespace MediaLib

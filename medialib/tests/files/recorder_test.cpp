// The recorder: per-stream writers, writes in submission order whatever the
// conversion threads do, one-second sound chunks, and what stays on disk
// when a recording ends badly. Still grabs as TGA files.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileSizeLimit.h"
#include "files/MovieWriters.h"
#include "files_test_support.h"
#include "medialib/Clip.h"
#include "medialib/Codecs.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "medialib/Recorder.h"
#include "medialib/TimeLine.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace MediaLib::Messaging;
using namespace filestest;

namespace {

// What the fake writers did, in order, for every writer of a test.
struct WriteLog {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;
    void add(const std::string& e)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(e);
        }
        cv.notify_all();
    }
    void waitFor(const std::string& e)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return std::find(events.begin(), events.end(), e) != events.end(); });
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};
WriteLog* g_log = nullptr;
struct Gate;
Gate* g_disk = nullptr;      // pictures' writes wait on it while it is shut
Gate* g_diskClose = nullptr; // and closes
void waitAt(Gate& gate);
void waitUntilEntered(Gate& gate);
int g_openResultForRightEye = 0;
int g_closeResult = 0;
int g_writeResult = 0;
// The system's reason a failing call leaves in errno (0: it leaves errno alone).
int g_openErrno = 0;
int g_closeErrno = 0;
int g_writeErrno = 0;
int g_openResult = 0;
void leaveReason(int result, int error)
{
    if (result != 0 && error != 0)
        errno = error;
}

// A writer that creates its file at open and logs each record.
class FakeWriter : public FileWriter {
public:
    using FileWriter::FileWriter;
    static Errors::Error create(const MediaFormat& f, std::shared_ptr<FileWriter>& out)
    {
        out = std::make_shared<FakeWriter>(f);
        return Errors::Success;
    }
    int write(MediaData& d) override
    {
        if (g_disk && d.isVideo())
            waitAt(*g_disk);
        if (g_log)
            g_log->add((d.isVideo() ? "V" : "A") + std::to_string(d.startTime.value) + "x" +
                       std::to_string(d.unitCount) + (m_target.audio.codec ? "" : "-noaudio"));
        // As the real writers: sound for a file without any is nothing to write.
        if (d.isAudio() && !m_target.audio.codec)
            return 0;
        leaveReason(g_writeResult, g_writeErrno);
        return g_writeResult;
    }
    int open() override
    {
        auto s = stream();
        const std::u16string name = s ? s->metadata()->clipFileName() : std::u16string();
        if (g_openResultForRightEye && name.find(u"_right") != std::u16string::npos)
            return g_openResultForRightEye;
        if (g_openResult) {
            leaveReason(g_openResult, g_openErrno);
            return g_openResult;
        }
        FILE* f = std::fopen(u8(name).c_str(), "wb");
        if (!f)
            return Errors::CannotOpenFile;
        std::fclose(f);
        m_open = true;
        return 0;
    }
    int close() override
    {
        if (!m_open)
            return 0;
        if (g_diskClose)
            waitAt(*g_diskClose);
        m_open = false;
        if (g_log)
            g_log->add("close");
        leaveReason(g_closeResult, g_closeErrno);
        return g_closeResult;
    }
    bool isOpen() const override { return m_open; }

private:
    bool m_open = false;
};

// A conversion whose pictures wait for the test; sound passes at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int entered = 0;
    bool open = false;
};
Gate* g_gate = nullptr;

void waitAt(Gate& gate)
{
    std::unique_lock<std::mutex> lock(gate.mutex);
    ++gate.entered;
    gate.cv.notify_all();
    gate.cv.wait(lock, [&] { return gate.open; });
}

// Registered for a pair of codes no real codec serves.
class GatedCodec : public CodecBase {
public:
    int inputImageCodec() const override { return kGatedSource; }
    int outputImageCodec() const override { return imageBgra; }
    void process(MediaData&, const BufferAllocator&) override
    {
        if (g_gate)
            waitAt(*g_gate);
    }
    bool isParallelSafe() const override { return true; }
    static constexpr int kGatedSource = 15;
};

std::shared_ptr<CodecBase> makeGated(int, int) { return std::make_shared<GatedCodec>(); }

// Collects the hub's messages.
class Listener : public MediaHubElement {
public:
    bool isInState(int) const override { return true; }
    bool handleMessage(const MessagePtr& m) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
        }
        cv.notify_all();
        return false;
    }
    bool waitFor(uint32_t id, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return countLocked(id) >= count; });
        return true;
    }
    size_t count(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return countLocked(id);
    }
    // Everything posted before this call has been handled.
    void settle(MediaHubElement& on)
    {
        const size_t ticks = count(msgTick);
        on.postMessage(msgTick);
        waitFor(msgTick, ticks + 1);
    }
    template <class M>
    M* last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (auto m = messageAs<M>(*it))
                return m;
        return nullptr;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<MessagePtr> messages;

private:
    size_t countLocked(uint32_t id) const
    {
        size_t n = 0;
        for (auto& m : messages)
            n += m->id == id;
        return n;
    }
};

MediaFormat recordFormat(int32_t container, uint32_t image)
{
    MediaFormat f;
    f.container = container;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    f.image.codec = image;
    f.image.width = 64;
    f.image.height = 8;
    f.image.fieldOrder = 1;
    f.audio.codec = audioPcm16;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    return f;
}

std::shared_ptr<Clip> recordingClip(const std::u16string& folder, const std::u16string& name, const MediaFormat& f)
{
    auto meta = MetaDataStore::create();
    meta->writeMediaFormat(f);
    meta->setClipPath(folder);
    meta->setClipName(name);
    std::shared_ptr<Clip> clip;
    EXPECT_EQ(Clip::createForRecording(meta, clip), Errors::Success);
    return clip;
}

MediaPacketPtr videoPacket(unsigned owner, const MediaFormat& f, int64_t frame)
{
    auto p = MediaPacket::create(owner, uint32_t(frame), flagVideo, FrameTiming());
    MediaData d = videoFrame(f, frame, uint32_t(frame + 1));
    d.streamId = 0;
    d.unitCount = 1;
    p->streams()[0] = d;
    return p;
}

MediaPacketPtr audioPacket(unsigned owner, const MediaFormat& f, int64_t first, uint32_t samples)
{
    auto p = MediaPacket::create(owner, 0, flagAudio, FrameTiming());
    MediaData d = audioBlock(f, first, samples, 7);
    d.streamId = 0;
    d.unitCount = samples;
    p->streams()[0] = d;
    return p;
}

// What the capture node sends at a stop: an empty picture packet of the stop owner.
MediaPacketPtr endMarker(unsigned owner) { return MediaPacket::create(owner, 0, flagVideo, FrameTiming()); }

struct RecorderFixture : ::testing::Test {
    void SetUp() override
    {
        registerFileFormats();
        FileWriter::registerWriter(containerMov, &FakeWriter::create);
        g_log = &log;
        g_openResultForRightEye = 0;
        g_closeResult = 0;
        g_writeResult = 0;
        g_openResult = g_openErrno = g_closeErrno = g_writeErrno = 0;
        recorder = Recorder::create();
        listener = createElement<Listener>();
        recorder->joinHub(listener);
    }
    void TearDown() override
    {
        if (recorder)
            recorder->shutdownHub();
        recorder.reset();
        listener->shutdownHub();
        Recorder::setWriterStallMs(Recorder::kWriterStallMs);
        g_log = nullptr;
        g_gate = nullptr;
        g_disk = nullptr;
        g_diskClose = nullptr;
        FileWriter::setFreeSpaceFunction(nullptr);
    }
    // A take whose first picture's write hangs on the disk.
    std::shared_ptr<Clip> startOnAHungDisk(Gate& disk, unsigned owner, const std::u16string& name)
    {
        g_disk = &disk;
        const MediaFormat f = recordFormat(containerMov, image2vuy);
        auto clip = recordingClip(dir.wpath(), name, f);
        EXPECT_EQ(start(owner, clip), Errors::Success);
        recorder->deliver(videoPacket(owner, f, 0));
        waitUntilEntered(disk);
        return clip;
    }
    Errors::Error start(unsigned owner, const std::shared_ptr<Clip>& clip)
    {
        auto m = std::make_shared<StartRecordMessage>(owner, clip, Errors::Success);
        recorder->sendMessage(m);
        return m->third;
    }

    WriteLog log;
    TempDir dir;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<Listener> listener;
};

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// Pictures held up in the conversion while sound passes are still written in
// the order they came; the stop waits for the last of them; one report.
TEST_F(RecorderFixture, WritesInSubmissionOrderAndStopsAfterTheLastWrite)
{
    Gate gate;
    g_gate = &gate;
    registerCodecRoute({GatedCodec::kGatedSource, imageBgra, 0, &makeGated});
    const MediaFormat target = recordFormat(containerMov, imageBgra);
    MediaFormat source = target;
    source.image.codec = GatedCodec::kGatedSource;
    auto clip = recordingClip(dir.wpath(), u"Order", target);
    ASSERT_EQ(start(5, clip), Errors::Success);
    ASSERT_TRUE(listener->waitFor(msgRecordStarted));

    recorder->processPacket(videoPacket(5, source, 0));
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.cv.wait(lock, [&] { return gate.entered >= 1; });
    }
    recorder->processPacket(audioPacket(5, source, 0, 48000)); // a whole second: written at once
    recorder->processPacket(videoPacket(5, source, 1));
    recorder->requestStop(6, Errors::Success);
    recorder->processPacket(endMarker(6));
    EXPECT_TRUE(log.take().empty()) << "nothing leaves before the first picture";
    EXPECT_TRUE(recorder->isInState(1)) << "the stop waits for the queue";
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    listener->settle(*recorder);
    EXPECT_EQ(listener->count(msgRecordFinished), 1u);
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success);
    const std::vector<std::string> expected = {"V0x1", "A0x48000", "V1000x1", "close"};
    EXPECT_EQ(log.take(), expected);
    EXPECT_TRUE(exists(dir.file("Order.mov")));
}

// A frame made after the stop may reach the recorder on one path while the
// recording's last sound is still on its way on the other: it ends nothing
// there. The recording ends once the stop owner has come on both paths, and
// the late sound is in the file.
TEST_F(RecorderFixture, AFrameAfterTheStopWaitsForTheOtherPath)
{
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    auto clip = recordingClip(dir.wpath(), u"Late", f);
    ASSERT_EQ(start(5, clip), Errors::Success);
    // Pictures as the picture worker hands them over; sound queued for the sound worker.
    recorder->processPacket(videoPacket(5, f, 0));
    recorder->requestStop(6, Errors::Success);
    recorder->processPacket(videoPacket(6, f, 1));    // made after the stop
    recorder->deliver(audioPacket(5, f, 0, 1920));    // the recorded frame's sound, late
    recorder->deliver(audioPacket(6, f, 1920, 1920)); // made after the stop
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success);
    const std::vector<std::string> expected = {"V0x1", "A0x1920", "close"};
    EXPECT_EQ(log.take(), expected);
}

namespace {

void open(Gate& gate)
{
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
}

void waitUntilEntered(Gate& gate)
{
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.cv.wait(lock, [&] { return gate.entered >= 1; });
}

// Runs an end of a take on a thread of its own, as the program's other
// threads end one; true when it came back while the disk still hangs.
bool returnsWhileTheDiskHangs(const std::function<void()>& end, Gate& disk,
                              const std::function<void()>& beforeTheDiskAnswers = {})
{
    std::mutex mutex;
    std::condition_variable cv;
    bool returned = false;
    std::thread ender([&] {
        end();
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        cv.notify_all();
    });
    bool inTime;
    {
        // Only a bound for the old fault, which waited for the disk.
        std::unique_lock<std::mutex> lock(mutex);
        inTime = cv.wait_for(lock, std::chrono::seconds(60), [&] { return returned; });
    }
    if (beforeTheDiskAnswers)
        beforeTheDiskAnswers();
    open(disk);
    ender.join();
    return inTime;
}
} // namespace

// A picture's write waits on a disk that does not answer (a frozen file
// system), on the worker that took the picture in, there being nothing to
// convert. The stop, sent from another thread as from the user's click, gets
// through all the same, and the recorder tells that its writer holds a
// picture; once the disk answers, the take ends with it.
TEST_F(RecorderFixture, AStopGetsThroughWhileAWriteWaitsOnTheDisk)
{
    Gate disk;
    startOnAHungDisk(disk, 5, u"Frozen");
    EXPECT_TRUE(recorder->pictureProgress().writerHolds());

    const bool throughWhileHeld = returnsWhileTheDiskHangs(
        [&] { recorder->sendMessage(std::make_shared<StopRecordMessage>(6u, Errors::Success)); }, disk,
        [&] { EXPECT_TRUE(recorder->isInState(1)) << "the take ends only once its picture is written"; });
    EXPECT_TRUE(throughWhileHeld) << "the stop waited for the disk";

    recorder->deliver(endMarker(6));
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success);
    const std::vector<std::string> expected = {"V0x1", "close"};
    EXPECT_EQ(log.take(), expected);
    const Recorder::PictureProgress progress = recorder->pictureProgress();
    EXPECT_EQ(progress.takenIn, 1u);
    EXPECT_EQ(progress.done, 1u);
}

// Every other end of a take than the user's stop on a disk that hangs (a
// frozen file system): a new time line, a full disk found by another
// stream, the graph retiring the recorder, its last owner letting go. Each
// waits for the writers no longer than the limit and leaves the take to
// them: once the disk answers, they close its file and report the end as
// it would have been reported. Hung in a picture's write, or in the close.
TEST_F(RecorderFixture, EveryEndOfATakeGivesUpOnWritersThatHangOnTheDisk)
{
    enum class Hang { Write, Close };
    enum class EndBy { TimeLine, DiskFull, Detach, LastOwner };
    struct Case {
        const char* what;
        Hang hang;
        EndBy end;
        bool reported;
        Errors::Error error;
    } cases[] = {
        {"new time line, write hangs", Hang::Write, EndBy::TimeLine, true, Errors::TimeLineChanged},
        {"new time line, close hangs", Hang::Close, EndBy::TimeLine, true, Errors::TimeLineChanged},
        {"disk full, write hangs", Hang::Write, EndBy::DiskFull, true, Errors::DiskFull},
        {"disk full, close hangs", Hang::Close, EndBy::DiskFull, true, Errors::DiskFull},
        {"graph retires it, write hangs", Hang::Write, EndBy::Detach, false, Errors::Success},
        {"graph retires it, close hangs", Hang::Close, EndBy::Detach, false, Errors::Success},
        {"last owner lets go, write hangs", Hang::Write, EndBy::LastOwner, false, Errors::Success},
        {"last owner lets go, close hangs", Hang::Close, EndBy::LastOwner, false, Errors::Success},
    };
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    unsigned owner = 40;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!recorder) {
            recorder = Recorder::create();
            recorder->joinHub(listener);
        }
        Recorder::setWriterStallMs(0);
        Gate disk;
        const size_t finishedBefore = listener->count(msgRecordFinished);
        auto clip = recordingClip(dir.wpath(), u"Hung" + std::u16string(1, char16_t(u'A' + n++)), f);
        ASSERT_EQ(start(++owner, clip), Errors::Success);
        if (c.hang == Hang::Close) {
            // A picture is written; then the disk hangs before the close.
            g_disk = nullptr;
            recorder->deliver(videoPacket(owner, f, 0));
            log.waitFor("V0x1");
            g_diskClose = &disk;
        } else {
            g_disk = &disk;
            recorder->deliver(videoPacket(owner, f, 0));
            waitUntilEntered(disk);
        }
        const std::function<void()> ends[] = {
            [&] { recorder->sendMessage(std::make_shared<TimeLineMessage>(TimeLine::create(f))); },
            [&] { recorder->sendMessage(std::make_shared<StopRecordMessage>(0u, Errors::DiskFull)); },
            [&] { recorder->detach(); },
            [&] { recorder.reset(); },
        };
        EXPECT_TRUE(returnsWhileTheDiskHangs(ends[int(c.end)], disk)) << "the end waited for the disk";
        // The disk answers: the writers close the file of the take left to them.
        log.waitFor("close");
        if (c.reported) {
            ASSERT_TRUE(listener->waitFor(msgRecordFinished, finishedBefore + 1));
            auto* finished = listener->last<RecordFinishedMessage>();
            EXPECT_EQ(finished->second, c.error);
            ASSERT_EQ(finished->first.size(), 1u);
            EXPECT_EQ(finished->first.front(), clip);
        }
        listener->settle(*listener);
        EXPECT_EQ(listener->count(msgRecordFinished), finishedBefore + (c.reported ? 1 : 0));
        const std::vector<std::string> expected = {"V0x1", "close"};
        EXPECT_EQ(log.take(), expected);
        EXPECT_TRUE(exists(u8(clip->mainStream()->metadata()->clipFileName())));
        g_disk = g_diskClose = nullptr;
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.events.clear();
        }
        // A retired recorder is not used again; the hub lets go of it.
        if (c.end == EndBy::Detach)
            recorder.reset();
    }
}

// A program that ends waits for the takes whose files are still being
// finished: from the start of a take until its close has returned, however
// the take ended, it is unfinished; one whose writers were given up on
// (the user was told already) is not waited for again.
TEST_F(RecorderFixture, ATakeIsUnfinishedUntilItsFilesAreClosed)
{
    enum class EndBy { Stop, TimeLine, GivenUp };
    const struct {
        const char* what;
        EndBy end;
    } cases[] = {
        {"stopped, the close slow", EndBy::Stop},
        {"a new time line, the close slow", EndBy::TimeLine},
        {"its writers given up on, the close hanging", EndBy::GivenUp},
    };
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    unsigned owner = 70;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder::setWriterStallMs(0); // the ends leave the close to its thread at once
        ASSERT_TRUE(Recorder::waitForUnfinishedTakes(0));
        auto clip = recordingClip(dir.wpath(), u"Closing" + std::u16string(1, char16_t(u'A' + n++)), f);
        ASSERT_EQ(start(++owner, clip), Errors::Success);
        EXPECT_EQ(Recorder::unfinishedTakes(), 1);
        recorder->deliver(videoPacket(owner, f, 0));
        log.waitFor("V0x1");
        Gate disk;
        g_diskClose = &disk;
        if (c.end == EndBy::TimeLine)
            recorder->sendMessage(std::make_shared<TimeLineMessage>(TimeLine::create(f)));
        else
            recorder->sendMessage(std::make_shared<StopRecordMessage>(0u, Errors::DiskFull));
        waitUntilEntered(disk);
        if (c.end == EndBy::GivenUp) {
            recorder->giveUpOnWriters();
            EXPECT_TRUE(Recorder::waitForUnfinishedTakes(3600 * 1000)) << "a take given up on is waited for again";
        } else {
            EXPECT_EQ(Recorder::unfinishedTakes(), 1);
            EXPECT_FALSE(Recorder::waitForUnfinishedTakes(0)) << "a take still closing is not unfinished";
        }
        open(disk);
        if (c.end == EndBy::GivenUp) {
            log.waitFor("close");
        } else {
            // However long the close takes, the wait ends once it has returned.
            EXPECT_TRUE(Recorder::waitForUnfinishedTakes(3600 * 1000));
            EXPECT_EQ(Recorder::unfinishedTakes(), 0);
        }
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            EXPECT_EQ(log.events.back(), "close") << "the wait ended before the file was closed";
            log.events.clear();
        }
        g_diskClose = nullptr;
        listener->settle(*recorder);
    }
}

// A take asked for while the writers of the last one still hang on the disk
// is refused at once, and ends as a start that failed; the hung take goes
// on once the disk answers.
TEST_F(RecorderFixture, ATakeAskedForWhileTheLastOneHangsIsRefused)
{
    Recorder::setWriterStallMs(0);
    Gate disk;
    startOnAHungDisk(disk, 5, u"Stuck");
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    Errors::Error next = Errors::Success;
    auto nextClip = recordingClip(dir.wpath(), u"Next", f);
    EXPECT_TRUE(returnsWhileTheDiskHangs([&] { next = start(7, nextClip); }, disk));
    EXPECT_EQ(next, Errors::Refused);
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Refused);
    EXPECT_TRUE(listener->last<RecordFinishedMessage>()->first.empty());
    EXPECT_FALSE(exists(dir.file("Next.mov")));

    recorder->requestStop(6, Errors::Success);
    recorder->deliver(endMarker(6));
    ASSERT_TRUE(listener->waitFor(msgRecordFinished, 2));
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success);
    const std::vector<std::string> expected = {"V0x1", "close"};
    EXPECT_EQ(log.take(), expected);
}

// Sound below a second waits for the end and leaves as one chunk; a stereo
// clip has two writers and only the main one records sound.
TEST_F(RecorderFixture, ShortSoundIsWrittenAtTheEndAsOneChunkToEveryWriter)
{
    MediaFormat f = recordFormat(containerMov, image2vuy);
    f.stereoMode = 1;
    auto clip = recordingClip(dir.wpath(), u"Stereo", f);
    ASSERT_EQ(start(5, clip), Errors::Success);
    for (int i = 0; i < 3; ++i)
        recorder->processPacket(audioPacket(5, f, i * 12000, 12000));
    EXPECT_TRUE(log.take().empty());
    recorder->requestStop(6, Errors::Success);
    recorder->processPacket(endMarker(6));
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    const std::vector<std::string> expected = {"A0x36000", "A0x36000-noaudio", "close", "close"};
    EXPECT_EQ(log.take(), expected);
    EXPECT_TRUE(exists(dir.file("Stereo.mov")));
    EXPECT_TRUE(exists(dir.file("Stereo_right.mov")));
}

// Delete rules: a start that fails removes what it created; a late close
// failure keeps a finished recording and reports the code; a time line
// change stops, keeps the files and tells why the take ended.
TEST_F(RecorderFixture, WhatStaysOnDiskWhenARecordingEndsBadly)
{
    MediaFormat f = recordFormat(containerMov, image2vuy);
    {
        MediaFormat stereo = f;
        stereo.stereoMode = 1;
        g_openResultForRightEye = Errors::CannotOpenFile;
        auto clip = recordingClip(dir.wpath(), u"Failed", stereo);
        EXPECT_EQ(start(5, clip), Errors::CannotOpenFile);
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, 1));
        EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::CannotOpenFile);
        EXPECT_FALSE(exists(dir.file("Failed.mov"))) << "the first stream's file went with the failed start";
        EXPECT_FALSE(recorder->isInState(1));
        g_openResultForRightEye = 0;
    }
    {
        // A stream whose container has no writer fails the start instead of leaving an empty writer.
        auto clip = recordingClip(dir.wpath(), u"NoWriter", recordFormat(containerMxf, image2vuy));
        EXPECT_EQ(start(7, clip), Errors::Unsupported);
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, 2));
    }
    {
        g_closeResult = Errors::WriteFailed;
        auto clip = recordingClip(dir.wpath(), u"Kept", f);
        ASSERT_EQ(start(9, clip), Errors::Success);
        recorder->processPacket(videoPacket(9, f, 0));
        recorder->requestStop(10, Errors::Success);
        recorder->processPacket(endMarker(10));
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, 3));
        EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::WriteFailed);
        EXPECT_TRUE(exists(dir.file("Kept.mov"))) << "an hour of recording is not lost to a late close error";
        g_closeResult = 0;
    }
    {
        // A sequence out of numbers: code 29 with the name, and what was written stays.
        auto clip = recordingClip(dir.wpath(), u"Numbers", f);
        ASSERT_EQ(start(13, clip), Errors::Success);
        recorder->processPacket(videoPacket(13, f, 0));
        g_writeResult = Errors::OutOfFileNumbers;
        recorder->processPacket(videoPacket(13, f, 1));
        ASSERT_TRUE(listener->waitFor(msgOutOfFileNumbers));
        EXPECT_EQ(listener->last<OutOfFileNumbersMessage>()->value, u"Numbers.mov");
        recorder->sendMessage(std::make_shared<StopRecordMessage>(0, Errors::OutOfFileNumbers));
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, 4));
        EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::OutOfFileNumbers);
        EXPECT_TRUE(exists(dir.file("Numbers.mov")));
        g_writeResult = 0;
    }
    {
        auto clip = recordingClip(dir.wpath(), u"Silent", f);
        ASSERT_EQ(start(11, clip), Errors::Success);
        recorder->processPacket(videoPacket(11, f, 0));
        recorder->sendMessage(std::make_shared<TimeLineMessage>(TimeLine::create(f)));
        // Told as any end: the capture node and the user would otherwise
        // wait for an end that never comes.
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, 5));
        EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::TimeLineChanged);
        ASSERT_EQ(listener->last<RecordFinishedMessage>()->first.size(), 1u);
        EXPECT_EQ(listener->last<RecordFinishedMessage>()->first.front(), clip);
        EXPECT_FALSE(recorder->isInState(1));
        EXPECT_TRUE(exists(dir.file("Silent.mov")));
        // Idle, a new time line ends nothing and tells nothing.
        recorder->sendMessage(std::make_shared<TimeLineMessage>(TimeLine::create(f)));
        listener->settle(*recorder);
        EXPECT_EQ(listener->count(msgRecordFinished), 5u);
    }
}

// However a recording ends, a file whose writer could not finish it (no room
// left for its index or movie atom) is reported as such beside the cause:
// the end's own error does not hide the close result. What was written stays.
TEST_F(RecorderFixture, EveryEndReportsAFileThatCouldNotBeFinished)
{
    struct Case {
        const char* what;
        Errors::Error end; // 0: the user's stop at the end marker
        int closeResult;
        Errors::Error reported;
    } cases[] = {
        {"stop, finished", Errors::Success, 0, Errors::Success},
        {"stop, not finished", Errors::Success, 32, Errors::Error(32)},
        {"disk full, finished", Errors::DiskFull, 0, Errors::DiskFull},
        {"disk full, not finished", Errors::DiskFull, Errors::WriteFailed, Errors::DiskFull},
        {"out of file numbers, not finished", Errors::OutOfFileNumbers, 32, Errors::OutOfFileNumbers},
        {"input lost its format, not finished", Errors::EncoderLostFormat, 32, Errors::EncoderLostFormat},
        {"device stopped delivering, not finished", Errors::EncoderCallFailed, 32, Errors::EncoderCallFailed},
    };
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    unsigned owner = 20;
    size_t finished = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_closeResult = c.closeResult;
        const std::u16string name = u"End" + std::u16string(1, char16_t(u'A' + finished));
        auto clip = recordingClip(dir.wpath(), name, f);
        ASSERT_EQ(start(++owner, clip), Errors::Success);
        recorder->processPacket(videoPacket(owner, f, 0));
        if (c.end == Errors::Success) {
            recorder->requestStop(++owner, Errors::Success);
            recorder->processPacket(endMarker(owner));
        } else {
            recorder->sendMessage(std::make_shared<StopRecordMessage>(0, c.end));
        }
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, ++finished));
        const auto* m = listener->last<RecordFinishedMessage>();
        EXPECT_EQ(m->second, c.reported);
        EXPECT_EQ(m->third, Errors::Error(c.closeResult)) << "the close result is lost";
        EXPECT_TRUE(exists(dir.file(u8(name) + ".mov")));
    }
    g_closeResult = 0;
}

// The end of a take whose file the system refused (at its open, a write or
// its close) carries the system's reason of the first refusal, for the user
// to hear; a failure that is not the system's carries none, whatever errno
// held before.
TEST_F(RecorderFixture, AFileTheSystemRefusedIsReportedWithItsReason)
{
    struct Case {
        const char* what;
        int open, openErrno;
        int write, writeErrno;
        int close, closeErrno;
        Errors::Error reported;
        int reason;
    } cases[] = {
        {"the file cannot be made", Errors::CannotOpenFile, EROFS, 0, 0, 0, 0, Errors::CannotOpenFile, EROFS},
        {"a picture cannot be written", 0, 0, Errors::WriteFailed, EIO, 0, 0, Errors::Success, EIO},
        {"the file cannot be finished", 0, 0, 0, 0, Errors::WriteFailed, EDQUOT, Errors::WriteFailed, EDQUOT},
        {"the first refusal's reason", 0, 0, Errors::WriteFailed, EIO, Errors::WriteFailed, ENOSPC, Errors::WriteFailed,
         EIO},
        {"not the system's refusal", 0, 0, Errors::OutOfFileNumbers, 0, 0, 0, Errors::Success, 0},
    };
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    unsigned owner = 60;
    size_t finished = 0;
    char letter = 'A';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_openResult = c.open;
        g_openErrno = c.openErrno;
        g_writeResult = c.write;
        g_writeErrno = c.writeErrno;
        g_closeResult = c.close;
        g_closeErrno = c.closeErrno;
        auto clip = recordingClip(dir.wpath(), u"Refused" + std::u16string(1, char16_t(letter++)), f);
        const Errors::Error started = start(++owner, clip);
        if (c.open == 0) {
            ASSERT_EQ(started, Errors::Success);
            // Left from an earlier call of this thread: no reason of the take's.
            errno = EBADF;
            recorder->processPacket(videoPacket(owner, f, 0));
            g_writeResult = 0;
            recorder->requestStop(++owner, Errors::Success);
            recorder->processPacket(endMarker(owner));
        }
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, ++finished));
        const auto* m = listener->last<RecordFinishedMessage>();
        EXPECT_EQ(m->second, c.reported);
        EXPECT_EQ(m->systemError, c.reason) << std::strerror(m->systemError);
    }
}

// A file that can grow no further (EFBIG: the file-size limit, or the largest
// file a format or file system holds) ends the take by the file's name, as a
// full disk does, with the system's reason; so does a writer given more than
// its format's header fields can say. Every later picture would fail the
// same way, where each was counted as one more dropped frame and the take ran
// on writing nothing. Any other failed write is still one dropped frame.
TEST_F(RecorderFixture, AFileThatCanGrowNoFurtherEndsTheTake)
{
    struct Case {
        const char* what;
        int writeResult, writeErrno;
        uint32_t told; // 0: a dropped frame, the take runs on
        Errors::Error stoppedFor;
    } cases[] = {
        {"File too large", Errors::WriteFailed, EFBIG, msgFileFull, Errors::WriteFailed},
        {"more than the format can say", Errors::TooLargeForFile, 0, msgTooLargeForFile, Errors::TooLargeForFile},
        {"an input/output error", Errors::WriteFailed, EIO, 0, Errors::Success},
    };
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    unsigned owner = 80;
    char letter = 'A';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool ends = c.told != 0;
        const std::u16string name = u"Grown" + std::u16string(1, char16_t(letter++));
        auto clip = recordingClip(dir.wpath(), name, f);
        const size_t fullBefore = listener->count(msgFileFull), tooLargeBefore = listener->count(msgTooLargeForFile),
                     droppedBefore = listener->count(msgFramesDropped),
                     finishedBefore = listener->count(msgRecordFinished);
        ASSERT_EQ(start(++owner, clip), Errors::Success);
        recorder->processPacket(videoPacket(owner, f, 0));
        g_writeResult = c.writeResult;
        g_writeErrno = c.writeErrno;
        recorder->processPacket(videoPacket(owner, f, 1));
        g_writeResult = 0;
        g_writeErrno = 0;
        if (ends) {
            // The capture node's stop, as on a full disk.
            recorder->sendMessage(std::make_shared<StopRecordMessage>(0, c.stoppedFor));
        } else {
            recorder->requestStop(++owner, Errors::Success);
            recorder->processPacket(endMarker(owner));
        }
        // What a write tells reaches everyone before the end's report.
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, finishedBefore + 1));
        if (c.told == msgFileFull && listener->count(msgFileFull) > fullBefore) {
            EXPECT_EQ(listener->last<FileFullMessage>()->value, name + u".mov");
        }
        if (c.told == msgTooLargeForFile && listener->count(msgTooLargeForFile) > tooLargeBefore) {
            EXPECT_EQ(listener->last<TooLargeForFileMessage>()->value, name + u".mov");
        }
        EXPECT_EQ(listener->count(msgFileFull), fullBefore + (c.told == msgFileFull ? 1 : 0));
        EXPECT_EQ(listener->count(msgTooLargeForFile), tooLargeBefore + (c.told == msgTooLargeForFile ? 1 : 0));
        EXPECT_EQ(listener->count(msgFramesDropped), droppedBefore + (ends ? 0 : 1));
        const auto* m = listener->last<RecordFinishedMessage>();
        EXPECT_EQ(m->second, c.stoppedFor);
        EXPECT_EQ(m->systemError, c.writeErrno) << std::strerror(m->systemError);
        EXPECT_TRUE(exists(dir.file(u8(name) + ".mov"))) << "what was written stays";
    }
}

// Sound goes in a second at a time, and what is left of it when the take
// stops goes in last: a write of it that fails is told as any failed write of
// the take is (a full disk by the file's name, before the end's report), also
// when the clip's other writer, which records no sound, took it without fault.
TEST_F(RecorderFixture, SoundThatCouldNotBeWrittenIsToldAsAnyFailedWrite)
{
    struct Case {
        const char* what;
        bool stereo;
        uint32_t samples; // in each of three packets
        int writeResult;
        uint32_t told;
        bool onlyTheLastSound; // a full disk refused nothing but the sound queued at the end
    } cases[] = {
        {"the last sound at the stop, disk full", false, 12000, Errors::DiskFull, msgDiskFull, true},
        {"the last sound at the stop, two writers, disk full", true, 12000, Errors::DiskFull, msgDiskFull, true},
        {"the last sound at the stop, write failed", false, 12000, Errors::WriteFailed, msgFramesDropped, false},
        {"whole seconds while recording, two writers, disk full", true, 48000, Errors::DiskFull, msgDiskFull, false},
    };
    unsigned owner = 40;
    size_t finished = 0;
    char letter = 'A';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaFormat f = recordFormat(containerMov, image2vuy);
        f.stereoMode = c.stereo ? 1 : 0;
        const std::u16string name = u"Sound" + std::u16string(1, char16_t(letter++));
        auto clip = recordingClip(dir.wpath(), name, f);
        ASSERT_EQ(start(++owner, clip), Errors::Success);
        const size_t toldBefore = listener->count(c.told);
        size_t firstOfRow;
        {
            std::lock_guard<std::mutex> lock(listener->mutex);
            firstOfRow = listener->messages.size();
        }
        recorder->processPacket(videoPacket(owner, f, 0)); // written: the take has its file
        g_writeResult = c.writeResult;
        for (int i = 0; i < 3; ++i)
            recorder->processPacket(audioPacket(owner, f, i * c.samples, c.samples));
        recorder->requestStop(++owner, Errors::Success);
        recorder->processPacket(endMarker(owner));
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, ++finished));
        listener->settle(*recorder);
        g_writeResult = 0;
        EXPECT_GT(listener->count(c.told), toldBefore) << "the lost sound was not told";
        if (c.told == msgDiskFull && listener->count(c.told) > toldBefore) {
            EXPECT_EQ(listener->last<DiskFullMessage>()->value, name + u".mov");
            // The user hears that the end of its sound, not of its pictures, may be missing.
            EXPECT_EQ(listener->last<DiskFullMessage>()->onlyTheLastSound, c.onlyTheLastSound);
        }
        {
            // Told before the end's report, which the controller reads it with.
            std::lock_guard<std::mutex> lock(listener->mutex);
            const auto& m = listener->messages;
            const auto first = m.begin() + std::ptrdiff_t(firstOfRow);
            const auto end =
                std::find_if(first, m.end(), [](const MessagePtr& x) { return x->id == msgRecordFinished; });
            EXPECT_TRUE(std::find_if(first, end, [&](const MessagePtr& x) { return x->id == c.told; }) != end)
                << "not told before the end's report";
        }
        EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success) << "the user's stop ended it";
        EXPECT_TRUE(exists(dir.file(u8(name) + ".mov")));
    }
}

// A sequence clip whose name was never set owns nothing in the capture folder.
TEST(ClipDelete, AnUnnamedSequenceClipLeavesTheCaptureFolderAlone)
{
    TempDir dir;
    for (const char* name : {"00000001.tga", "00000002.tga"})
        ASSERT_TRUE(writeFile(dir.file(name), {1}));
    auto m = MetaDataStore::create();
    m->setClipPath(dir.wpath());
    m->setInt64Text(MetaKeys::videoContainer, containerTga);
    Clip::Ptr clip;
    ASSERT_EQ(Clip::createForRecording(m, clip), Errors::Success);
    clip->deleteFiles();
    EXPECT_TRUE(exists(dir.file("00000001.tga")));
    EXPECT_TRUE(exists(dir.path));
}

// A list of clips that have no frames yet (clips made for recording) has no
// length: position queries answer at once instead of wrapping forever.
TEST(TimeLineQueries, ZeroLengthClipsAnswerAtOnce)
{
    TempDir dir;
    const MediaFormat f = recordFormat(containerAvi, image2vuy);
    auto line = TimeLine::create(f);
    ASSERT_EQ(line->addClip(recordingClip(dir.wpath(), u"A", f)), Errors::Success);
    ASSERT_EQ(line->addClip(recordingClip(dir.wpath(), u"B", f)), Errors::Success);
    EXPECT_EQ(line->duration(), 0);
    EXPECT_EQ(line->wrapPosition(-5), 0);
    EXPECT_EQ(line->wrapPosition(12), 0);
    EXPECT_DOUBLE_EQ(line->progressAt(MediaTime(5000, 25000)), 0.0);
    TimeLine::ClipPtr clip;
    int64_t start = -1;
    EXPECT_FALSE(line->clipAt(0, clip, start));
}

// A TGA sequence recorded from 2vuy: the recording chain converts with the
// writer's header room, and each frame file starts with its TGA header.
TEST_F(RecorderFixture, RecordsATgaSequenceThroughTheConversionChain)
{
    MediaFormat target = recordFormat(containerTga, imageBgra);
    target.audio.clear();
    MediaFormat source = target;
    source.image.codec = image2vuy;
    auto clip = recordingClip(dir.wpath(), u"Seq", target);
    ASSERT_EQ(start(5, clip), Errors::Success);
    for (int i = 0; i < 2; ++i)
        recorder->processPacket(videoPacket(5, source, i));
    recorder->requestStop(6, Errors::Success);
    recorder->processPacket(endMarker(6));
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success);
    auto meta = clip->mainStream()->metadata();
    for (int i = 0; i < 2; ++i) {
        const auto bytes = readFile(u8(meta->sequenceFileName(i)));
        ASSERT_EQ(bytes.size(), 32u + 64 * 8 * 4) << u8(meta->sequenceFileName(i));
        EXPECT_EQ(bytes[2], 2);
        EXPECT_EQ(bytes[12], 64);
        EXPECT_EQ(bytes[14], 8);
    }
}

namespace {
std::atomic<int> g_spaceCalls{0};
std::atomic<int> g_spaceCallsBeforeFull{0};
bool fillingDisk(const std::string&, uint64_t& available)
{
    available = ++g_spaceCalls > g_spaceCallsBeforeFull ? 1000 : (uint64_t(1) << 40);
    return true;
}
} // namespace

// A disk that fills up mid-recording: code 20 with the file's name, and a
// file whose complete frames another reader still decodes.
TEST_F(RecorderFixture, AFullDiskStopsWithCode20AndKeepsEveryCompleteFrame)
{
    MediaFormat f = recordFormat(containerAvi, image2vuy);
    f.audio.clear();
    auto clip = recordingClip(dir.wpath(), u"Full", f);
    g_spaceCalls = 0;
    g_spaceCallsBeforeFull = 1000000;
    FileWriter::setFreeSpaceFunction(&fillingDisk);
    ASSERT_EQ(start(5, clip), Errors::Success);
    g_spaceCalls = 0;
    g_spaceCallsBeforeFull = 3; // room for three frames
    for (int i = 0; i < 5; ++i)
        recorder->processPacket(videoPacket(5, f, i));
    ASSERT_TRUE(listener->waitFor(msgDiskFull));
    EXPECT_EQ(listener->last<DiskFullMessage>()->value, u"Full.avi");
    // The capture node ends the recording on the disk-full message.
    recorder->sendMessage(std::make_shared<StopRecordMessage>(0, Errors::DiskFull));
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::DiskFull);
    const std::string path = dir.file("Full.avi");
    ASSERT_TRUE(exists(path));
    if (!haveTool("ffprobe")) {
        std::printf("ffprobe is not installed: the frame count is not checked by another reader\n");
        return;
    }
    const std::string frames = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=nb_read_frames -of csv=p=0 '" +
                                   path + "'");
    EXPECT_EQ(std::stoi(frames), 3) << frames;
}

namespace {
// A disk of this many bytes that holds only the take's file: what is free is
// what the file does not take (allocated ahead or not).
std::string g_limitedFolder;
std::atomic<uint64_t> g_limitedCapacity{0};
bool limitedDisk(const std::string&, uint64_t& available)
{
    uint64_t used = 0;
    struct stat st;
    if (::stat((g_limitedFolder + "/Fits.avi").c_str(), &st) == 0)
        used = uint64_t(st.st_blocks) * 512;
    available = used < g_limitedCapacity ? g_limitedCapacity - used : 0;
    return true;
}
} // namespace

// A take whose file holds room ahead for its finishing (over 32 MiB) on a
// disk with 8 MB beyond the 90 MB margin: the room held is the take's own,
// so its small pictures fit and the take ends as the user stops it.
TEST_F(RecorderFixture, RoomTheFileHoldsAheadDoesNotEndTheTakeAsFull)
{
    MediaFormat f = recordFormat(containerAvi, image2vuy);
    f.audio.clear();
    auto clip = recordingClip(dir.wpath(), u"Fits", f);
    g_limitedFolder = dir.path;
    g_limitedCapacity = FileWriter::minimumFreeBytes + 8000000;
    FileWriter::setFreeSpaceFunction(&limitedDisk);
    ASSERT_EQ(start(5, clip), Errors::Success);
    for (int i = 0; i < 10; ++i)
        recorder->processPacket(videoPacket(5, f, i));
    recorder->requestStop(6, Errors::Success);
    recorder->processPacket(endMarker(6));
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    EXPECT_EQ(listener->count(msgDiskFull), 0u) << "the take was ended as full while it fitted";
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success);
}

// A frame sequence's write that fails for lack of space (the frame file
// leads to /dev/full, which the free-space answer cannot foresee) ends the
// take as a movie's does: the disk-full report with the folder's name, not a
// dropped frame; the frame file cut short is gone and the ones before it
// stay whole.
TEST_F(RecorderFixture, AFrameSequenceOnAFullDiskReportsItFullAndKeepsItsWholeFiles)
{
    struct Row {
        int32_t container;
        uint32_t image, source; // the writer's picture code, and what it is given
        uint32_t fileBytes;     // a whole frame file
    };
    const Row rows[] = {
        {containerDpx, imageR10b, imageR10b, 2048 + 64 * 8 * 4},
        {containerTga, imageBgra, image2vuy, 32 + 64 * 8 * 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.container);
        log.take();
        MediaFormat target = recordFormat(row.container, row.image);
        target.audio.clear();
        MediaFormat source = target;
        source.image.codec = row.source;
        const std::u16string name = u"Full" + u16(std::to_string(row.container));
        auto clip = recordingClip(dir.wpath(), name, target);
        const size_t fullBefore = listener->count(msgDiskFull), droppedBefore = listener->count(msgFramesDropped),
                     finishedBefore = listener->count(msgRecordFinished);
        ASSERT_EQ(start(5, clip), Errors::Success);
        auto meta = clip->mainStream()->metadata();
        ASSERT_EQ(::symlink("/dev/full", u8(meta->sequenceFileName(3)).c_str()), 0);
        for (int i = 0; i < 4; ++i)
            recorder->processPacket(videoPacket(5, source, i));
        recorder->requestStop(6, Errors::Success);
        recorder->processPacket(endMarker(6));
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, finishedBefore + 1));
        EXPECT_EQ(listener->count(msgDiskFull), fullBefore + 1) << "the full disk was not reported";
        EXPECT_EQ(listener->count(msgFramesDropped), droppedBefore) << "a full disk counted as a dropped frame";
        if (listener->count(msgDiskFull) > fullBefore) {
            EXPECT_EQ(listener->last<DiskFullMessage>()->value, name);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(readFile(u8(meta->sequenceFileName(i))).size(), row.fileBytes) << u8(meta->sequenceFileName(i));
        struct stat st;
        EXPECT_NE(::lstat(u8(meta->sequenceFileName(3)).c_str(), &st), 0) << "the failed frame's file is left";
    }
}

// ---- Still grabs -------------------------------------------------------------

namespace {
MediaPacketPtr bgraFrame(std::vector<int32_t> streams)
{
    MediaFormat f;
    f.image.codec = imageBgra;
    f.image.width = 4;
    f.image.height = 2;
    f.image.orientation = 1;
    auto p = MediaPacket::create(1, 1, flagVideo, FrameTiming());
    for (int32_t id : streams) {
        MediaData d = videoFrame(f, 0, uint32_t(id + 3));
        d.streamId = id;
        p->streams()[id] = d;
    }
    return p;
}
} // namespace

TEST(StillGrab, NextFreeNumberExactHeaderAndOneFilePerStream)
{
    registerFileFormats();
    TempDir dir;
    writeFile(dir.file("Frame 1.tga"), {1});
    writeFile(dir.file("Frame 2.tga"), {1});
    auto packet = bgraFrame({0});
    ASSERT_EQ(saveStill(packet, u"Frame", dir.wpath()), Errors::Success);
    const auto bytes = readFile(dir.file("Frame 3.tga"));
    ASSERT_EQ(bytes.size(), 32u + 4 * 2 * 4);
    const uint8_t header[18] = {14, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 32, 8};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 18), 0);
    EXPECT_TRUE(std::all_of(bytes.begin() + 18, bytes.begin() + 32, [](uint8_t b) { return b == 0; }));
    auto data = packet->stream(0).buffer(0);
    EXPECT_EQ(std::memcmp(bytes.data() + 32, data->data, data->size), 0);

    TempDir stereo;
    ASSERT_EQ(saveStill(bgraFrame({0, 1}), u"Grab", stereo.wpath()), Errors::Success);
    EXPECT_TRUE(exists(stereo.file("Grab 1 0.tga")));
    EXPECT_TRUE(exists(stereo.file("Grab 1 1.tga")));

    // Other pictures are converted to BGRA first.
    MediaFormat yuv;
    yuv.image.codec = image2vuy;
    yuv.image.width = 4;
    yuv.image.height = 2;
    auto uyvy = MediaPacket::create(1, 1, flagVideo, FrameTiming());
    uyvy->streams()[0] = videoFrame(yuv, 0, 5);
    ASSERT_EQ(saveStill(uyvy, u"Yuv", stereo.wpath()), Errors::Success);
    const auto converted = readFile(stereo.file("Yuv 1.tga"));
    ASSERT_EQ(converted.size(), 32u + 4 * 2 * 4);
    EXPECT_EQ(converted[17], 40) << "top-down rows unless the frame says otherwise";

    auto sound = MediaPacket::create(1, 1, flagAudio, FrameTiming());
    sound->stream(0).format.audio.codec = audioPcm16;
    EXPECT_EQ(saveStill(sound, u"Sound", stereo.wpath()), Errors::Success);
    EXPECT_EQ(saveStill(nullptr, u"None", stereo.wpath()), Errors::Refused);
    EXPECT_EQ(saveStill(bgraFrame({0}), u"Frame", u"/nonexistent-folder"), Errors::CannotOpenFile);
}

// A long base name gives way to the counter and the stream id: every grab
// of a 251-character name saves, as do names in four-byte characters, and
// the counter still finds the next free number.
TEST(StillGrab, ALongBaseNameIsCutSoThatEveryGrabSaves)
{
    registerFileFormats();
    TempDir dir;
    const std::string note = "\xF0\x9F\x8E\xB5";
    std::string notes;
    for (int i = 0; i < 70; ++i)
        notes += note;
    ASSERT_EQ(saveStill(bgraFrame({0}), std::u16string(251, u'g'), dir.wpath()), Errors::Success);
    ASSERT_EQ(saveStill(bgraFrame({0}), std::u16string(251, u'g'), dir.wpath()), Errors::Success);
    ASSERT_EQ(saveStill(bgraFrame({0, 1}), u16(notes), dir.wpath()), Errors::Success);
    const std::string cut(249, 'g');
    EXPECT_TRUE(exists(dir.file(cut + " 1.tga")));
    EXPECT_TRUE(exists(dir.file(cut + " 2.tga")));
    std::string fitted;
    for (int i = 0; i < 61; ++i) // 244 bytes, with " 1 0.tga" 252
        fitted += note;
    EXPECT_TRUE(exists(dir.file(fitted + " 1 0.tga")));
    EXPECT_TRUE(exists(dir.file(fitted + " 1 1.tga")));
    EXPECT_EQ(readFile(dir.file(cut + " 2.tga")).size(), 32u + 4 * 2 * 4);
}

// A still is its picture's rows, tight as its header says: nothing its
// buffer holds past the last row, and no row padding, reaches the file. A
// picture whose buffer ends before its last row is no still.
TEST(StillGrab, TheFileHoldsThePicturesRowsAndNothingElse)
{
    registerFileFormats();
    struct Case {
        const char* what;
        uint32_t rowBytes; // of the 4 x 2 picture; 0: tight
        uint32_t past;     // bytes its buffer holds past the last row
        bool shortBuffer;
    } cases[] = {
        {"bytes past the last row", 0, 4096, false},
        {"padded rows", 24, 0, false},
        {"padded rows and bytes past them", 32, 100, false},
        {"a buffer short of its last row", 0, 0, true},
    };
    constexpr uint8_t kStray = 0xA5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MediaFormat f;
        f.image.codec = imageBgra;
        f.image.width = 4;
        f.image.height = 2;
        f.image.rowBytes = c.rowBytes;
        const uint32_t row = f.image.bytesPerRow();
        auto buffer = MallocBuffer::createBuffer(row * 2 + c.past);
        std::memset(buffer->data, kStray, buffer->size);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                buffer->data[y * row + x] = uint8_t(1 + y * 16 + x);
        if (c.shortBuffer)
            buffer->size -= 1;
        auto packet = MediaPacket::create(1, 1, flagVideo, FrameTiming());
        MediaData d;
        d.format = f;
        d.flags = flagVideo;
        d.setBuffer(buffer);
        packet->streams()[0] = d;
        const Errors::Error result = saveStill(packet, u"Still", dir.wpath());
        if (c.shortBuffer) {
            EXPECT_NE(result, Errors::Success);
            EXPECT_FALSE(exists(dir.file("Still 1.tga")));
            continue;
        }
        ASSERT_EQ(result, Errors::Success);
        const auto bytes = readFile(dir.file("Still 1.tga"));
        ASSERT_EQ(bytes.size(), 32u + 4 * 2 * 4);
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(bytes[32 + i], uint8_t(1 + i)) << "byte " << i << " of the pixels";
    }
}

// A still wider or taller than the header's 16-bit fields can say is
// refused before any file is made, never saved under a cut size.
TEST(StillGrab, APictureTheHeaderCannotHoldIsRefused)
{
    registerFileFormats();
    for (const auto& size : {std::make_pair(65536u, 1u), std::make_pair(1u, 65536u)}) {
        TempDir dir;
        MediaFormat f;
        f.image.codec = imageBgra;
        f.image.width = size.first;
        f.image.height = size.second;
        auto packet = MediaPacket::create(1, 1, flagVideo, FrameTiming());
        packet->streams()[0] = videoFrame(f, 0, 3);
        EXPECT_EQ(saveStill(packet, u"Wide", dir.wpath()), Errors::TooLargeForFile) << size.first;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "nothing left behind";
    }
}

// A still that cannot be written whole is a failure, not a saved picture,
// and leaves nothing behind: no cut picture under a still's name (nor any
// other file), and the grabs before it as they were.
TEST(StillGrab, AWriteFailureIsReported)
{
    TempDir dir;
    const std::vector<uint8_t> earlier = {1, 2, 3};
    ASSERT_TRUE(writeFile(dir.file("Cut 1.tga"), earlier));
    {
        // A file-size limit below the header makes the write fail as a full disk would.
        sdtest::FileSizeLimit limit(20);
        ASSERT_TRUE(limit.set());
        EXPECT_EQ(saveStill(bgraFrame({0}), u"Cut", dir.wpath()), Errors::WriteFailed);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Cut 1.tga"});
    EXPECT_EQ(readFile(dir.file("Cut 1.tga")), earlier);
}

// The recorder finds the movie writer through the format table: a QuickTime
// movie with the frames, the sound and the timecode of the first picture.
TEST_F(RecorderFixture, RecordsAQuickTimeMovieWithTheFirstPicturesTimecode)
{
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    const MediaFormat f = recordFormat(containerMov, image2vuy);
    auto clip = recordingClip(dir.wpath(), u"Movie", f);
    ASSERT_EQ(start(5, clip), Errors::Success);
    for (int i = 0; i < 3; ++i) {
        auto picture = videoPacket(5, f, i);
        picture->timing.timeCode = QMX::Util::CTimeCode(QMX::Util::kRate25, int64_t(90000 + i), 0);
        recorder->processPacket(picture);
        recorder->processPacket(audioPacket(5, f, i * 1920, 1920));
    }
    recorder->requestStop(6, Errors::Success);
    recorder->processPacket(endMarker(6));
    ASSERT_TRUE(listener->waitFor(msgRecordFinished));
    EXPECT_EQ(listener->last<RecordFinishedMessage>()->second, Errors::Success);

    auto parser = MetaDataStore::create();
    std::shared_ptr<FileParser> reader;
    ASSERT_EQ(FileParser::create(dir.wpath() + u"/Movie.mov", reader), Errors::Success);
    ASSERT_EQ(reader->open(parser), Errors::Success);
    EXPECT_EQ(reader->mediaFormat().image.codec, uint32_t(image2vuy));
    EXPECT_EQ(reader->mediaFormat().audio.codec, uint32_t(audioPcm16));
    EXPECT_EQ(parser->clipFrameCount(), 3);
    EXPECT_EQ(parser->startTimeCodeText(), u"01:00:00:00");
}

// A movie holds its newest picture back until the next one comes; the disk
// refuses everything past what the movie's opening wrote, so the first
// picture's write is taken and only the next one finds out. Nothing of the
// take is in the file: the end says so, and no file is left.
TEST_F(RecorderFixture, AMovieTakeWhoseFirstPictureNeverReachesTheDiskLeavesNoFile)
{
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
    unsigned owner = 40;
    size_t finished = 0;
    for (const int32_t container : {containerMov, containerMp4}) {
        SCOPED_TRACE(container == containerMov ? "QuickTime movie" : "MP4");
        const MediaFormat f = recordFormat(container, image2vuy);
        const std::u16string name = container == containerMov ? u"HeldMov" : u"HeldMp4";
        auto clip = recordingClip(dir.wpath(), name, f);
        const unsigned take = ++owner;
        ASSERT_EQ(start(take, clip), Errors::Success);
        const std::string path = u8(clip->mainStream()->metadata()->clipFileName());
        ASSERT_TRUE(exists(path));
        {
            sdtest::FileSizeLimit limit(rlim_t(fileSize(path)));
            ASSERT_TRUE(limit.set());
            for (int i = 0; i < 3; ++i)
                recorder->processPacket(videoPacket(take, f, i));
            recorder->requestStop(++owner, Errors::Success);
            recorder->processPacket(endMarker(owner));
            ASSERT_TRUE(listener->waitFor(msgRecordFinished, ++finished));
        }
        const auto* m = listener->last<RecordFinishedMessage>();
        EXPECT_TRUE(m->second != Errors::Success || m->third != Errors::Success) << "told as a take recorded";
        EXPECT_FALSE(exists(path)) << "a movie without a picture was left";
    }
}

// A sequence take stopped before its first picture arrives has recorded
// nothing, and goes: its frame files, its folder and the sound file made
// with them.
TEST_F(RecorderFixture, ASequenceTakeThatRecordedNothingLeavesNeitherFolderNorSound)
{
    size_t finished = 0;
    unsigned owner = 60;
    for (const auto& c : {std::make_pair(containerDpx, imageR10b), std::make_pair(containerTga, imageBgra)}) {
        SCOPED_TRACE(c.first == containerDpx ? "DPX" : "TGA");
        TempDir here;
        auto clip = recordingClip(here.wpath(), u"Empty", recordFormat(c.first, c.second));
        ASSERT_EQ(start(++owner, clip), Errors::Success);
        recorder->requestStop(++owner, Errors::Success);
        recorder->processPacket(endMarker(owner));
        ASSERT_TRUE(listener->waitFor(msgRecordFinished, ++finished));
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(here.path))
            left.push_back(entry.path().string());
        EXPECT_EQ(left, std::vector<std::string>());
    }
}

namespace {

// The picture chunks ('00db') of an AVI file, in file order.
std::vector<std::vector<uint8_t>> aviPictures(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> pictures;
    auto le32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    std::vector<std::pair<size_t, size_t>> lists{{0, file.size()}};
    while (!lists.empty()) {
        auto [at, end] = lists.back();
        lists.pop_back();
        while (at + 8 <= end && at + 8 <= file.size()) {
            const std::string id(reinterpret_cast<const char*>(&file[at]), 4);
            const size_t size = le32(at + 4);
            if (id == "RIFF" || id == "LIST") {
                lists.emplace_back(at + 12, std::min(file.size(), at + 8 + size));
            } else if (id == "00db" && at + 8 + size <= file.size()) {
                pictures.emplace_back(file.begin() + long(at + 8), file.begin() + long(at + 8 + size));
            }
            at += 8 + size + (size & 1);
        }
    }
    return pictures;
}

// Records 1920x1080 interlaced Motion JPEG through the real conversion chain
// while sound arrives on a thread of its own, pictures flat black and busy in
// turn (the first one flat when asked). The file's path once the take ends.
std::string recordFlatAndBusyInTurn(RecorderFixture& t, const std::u16string& name, int frames, bool flatFirst)
{
    MediaFormat target = recordFormat(containerAvi, imageJpeg);
    target.image.width = 1920;
    target.image.height = 1080;
    target.image.fieldOrder = 3;
    MediaFormat source = target;
    source.image.codec = image2vuy;
    auto clip = recordingClip(t.dir.wpath(), name, target);
    EXPECT_EQ(t.start(5, clip), Errors::Success);
    const uint32_t row = source.image.bytesPerRow();
    std::thread sound([&] {
        for (int i = 0; i < frames; ++i)
            t.recorder->processPacket(audioPacket(5, source, int64_t(i) * 1920, 1920));
    });
    for (int i = 0; i < frames; ++i) {
        auto p = videoPacket(5, source, i);
        uint8_t* bytes = p->streams()[0].buffer(0)->data;
        const bool flat = (i % 2 == 0) == flatFirst;
        for (uint32_t y = 0; y < source.image.height; ++y)
            for (uint32_t x = 0; x < row; ++x)
                bytes[size_t(y) * row + x] = flat ? uint8_t(x & 1 ? 16 : 128) : uint8_t((x * 7 + y * 3 + i) & 0xFF);
        t.recorder->processPacket(p);
    }
    sound.join();
    t.recorder->requestStop(6, Errors::Success);
    t.recorder->processPacket(endMarker(6));
    EXPECT_TRUE(t.listener->waitFor(msgRecordFinished));
    EXPECT_EQ(t.listener->last<RecordFinishedMessage>()->second, Errors::Success);
    return u8(clip->mainStream()->metadata()->clipFileName());
}

} // namespace

// Every picture in the file is whole (both fields decode) and none is
// missing. A picture cut short in the file (its first field without its
// end, the second gone) is the damage a player shows as a broken frame.
TEST_F(RecorderFixture, EveryMotionJpegPictureInTheFileIsWhole)
{
    constexpr int kFrames = 24;
    const auto pictures = aviPictures(readFile(recordFlatAndBusyInTurn(*this, u"Whole", kFrames, false)));
    EXPECT_EQ(pictures.size(), size_t(kFrames));
    const uint32_t row = 1920 * 2, height = 1080;
    std::vector<uint8_t> decoded(size_t(row) * height);
    for (size_t i = 0; i < pictures.size(); ++i) {
        int64_t fields[2];
        findAvi1Fields(pictures[i].data(), pictures[i].size(), fields);
        EXPECT_GT(fields[0], 0) << "picture " << i;
        EXPECT_EQ(fields[0] + fields[1], int64_t(pictures[i].size())) << "picture " << i;
        EXPECT_TRUE(decodeJpegFrame(pictures[i].data(), pictures[i].size(), JpegPixels::ycbcr422, decoded.data(),
                                    int(row), 1920, int(height)))
            << "picture " << i;
    }
}

// A take that starts on a flat black picture (a lost signal, or a program
// output faded to black when Record is pressed) reads in ffmpeg, which looks
// at the first picture before it decodes, without a complaint.
TEST_F(RecorderFixture, ATakeStartingOnFlatBlackReadsWithoutAComplaint)
{
    const std::string path = recordFlatAndBusyInTurn(*this, u"Black", 4, true);
    EXPECT_EQ(aviPictures(readFile(path)).size(), 4u);
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    EXPECT_EQ(peerComplaints(path), "");
}

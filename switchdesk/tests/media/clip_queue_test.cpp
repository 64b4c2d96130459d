// The clip queues behind the transfer queue, against the simulated switcher
// in manual time: the frame order and the clip's validity around a frames
// upload, progress, still downloads held back while clip frames upload, the
// audio cut to the clip's length, the replacement rules, an unreadable frame
// file, an immediately refused lock, and cancelling everything on a
// video-mode change while receivers queue again.
#include "ClipQueue.h"
#include "ImageScaling.h"
#include "MediaTestSupport.h"
#include "QtTestWait.h"
#include "TransferQueue.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sndfile.h>

#include <cmath>

using namespace testsupport;
using namespace mediatest;

namespace {

// Drives clip and still transfers through the process-wide queue on a simulated switcher and
// compares what comes out with exact lists. A test creates a transfer, hooks watch() to it, hands
// it to the queue and calls runUntil(), which moves simulated time on until the result is in. Two
// records then tell the story: `ended` holds the results as "label:code" in the order they came,
// and log() gives the calls that reached one area of the switcher. The cache and the queue outlive
// a test, so SetUp gives both the switcher, the cache first, and TearDown takes it back from the
// queue first.
class ClipQueueTest : public SimTest {
public:
    void SetUp() override
    {
        SimTest::SetUp();
        startGdiplus();
        sim().setCallLogEnabled(true);
        TransferCache::instance()->setSwitcher(switcher.get());
        ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
        queue = TransferQueue::instance();
        queue->setSwitcher(switcher.get());
        for (int i = 0; i < 10; ++i) {
            // Hues run from 0 to 270 in steps of 30, so the ten pictures all differ.
            QImage image(320, 180, QImage::Format_ARGB32);
            image.fill(QColor::fromHsv(i * 30, 200, 200));
            const QString path = dir.filePath(QString("shot%1.png").arg(i));
            ASSERT_TRUE(image.save(path));
            files.append(QUrl::fromLocalFile(path));
        }
    }
    void TearDown() override
    {
        // The connections made with this receiver capture locals of a test body that has returned
        // by now. They have to go before the queue is told to let go of the switcher, as a signal
        // sent then would write to dead variables.
        context.reset();
        queue->setSwitcher(nullptr);
        // File loads run on pool threads. They are waited for here so that none is still at work
        // when the cache loses the switcher and the base class tears down the rest.
        QThreadPool::globalInstance()->waitForDone();
        TransferCache::instance()->setSwitcher(nullptr);
        cacheBarrier(*TransferCache::instance());
        sim().setCallLogEnabled(false);
        SimTest::TearDown();
    }

    // Each poll advances the simulator by one frame, lets the pending events through and then asks
    // the condition. A condition is therefore asked for the first time after one frame has passed,
    // and one with a side effect can count frames.
    bool runUntil(const std::function<bool()>& condition)
    {
        return waitFor([&] {
            sim().advanceFrames(1);
            settle();
            return condition();
        });
    }
    // The calls on one area, as "Method argument", oldest first.
    QStringList log(const std::string& path, const QStringList& methods)
    {
        QStringList out;
        // Both the path and the method have to match, and the order of the call log is kept.
        // Methods that were not asked for drop out, so an exact comparison speaks just for the
        // names passed in. The argument follows after a space when there is one: "Upload 5", but
        // plain "Unlock".
        for (const auto& c : sim().callLog())
            if (c.path == path && methods.contains(QString::fromStdString(c.method)))
                out.append(QString::fromStdString(c.method + (c.argument.empty() ? "" : " " + c.argument)));
        return out;
    }
    // The connection has no receiver object, so it lasts as long as the transfer and writes to the
    // fixture. Each ending adds an entry, which means that an exact comparison of `ended` also
    // shows a transfer that ended twice.
    void watch(const QSharedPointer<ClipTransfer>& t, const QString& label)
    {
        QObject::connect(t.data(), &ClipTransfer::complete,
                         [this, label](QSharedPointer<ClipTransfer>, TransferResult r) {
                             ended.append(QString("%1:%2").arg(label).arg(int(r)));
                         });
    }
    // Stills write to the same list as clips, so the list also shows which of the two queues
    // finished first.
    void watch(const QSharedPointer<StillTransfer>& t, const QString& label)
    {
        QObject::connect(t.data(), &StillTransfer::complete,
                         [this, label](QSharedPointer<StillTransfer>, TransferResult r, COMPtr<IQMXSwitcherFrame>,
                                       QMXSwitcherHash) { ended.append(QString("%1:%2").arg(label).arg(int(r))); });
    }
    bool fillClip(int c, int n) { return putClipFrames(switcher, c, n); }

    QTemporaryDir dir;
    // Receiver of the test's connections to the process-wide queues.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QVector<QUrl> files;
    TransferQueue* queue = nullptr;
    QStringList ended;
};

} // namespace

TEST_F(ClipQueueTest, FramesUploadGoesMiddleFirstBetweenInvalidAndValidWhileStillDownloadsWait)
{
    // The still is put there before the log is cleared, so its own calls cannot be taken for those
    // of the download under test.
    ASSERT_TRUE(putStill(switcher, 2, makeFrame(switcher, 9)));
    sim().clearCallLog();
    auto t = ClipTransfer::createFramesUpload(0, files, "Intro", true);
    watch(t, "clip");
    QList<double> progress;
    // -1 means that progress has not passed 0.1 yet; after that the value stays at the number of
    // frames finished at that moment. Progress that ran ahead of the frames would leave 0 here.
    int framesAtFirstRise = -1;
    int frames = 0;
    QObject::connect(t.data(), &ClipTransfer::frameComplete,
                     [&](QSharedPointer<ClipTransfer>, COMPtr<IQMXSwitcherFrame>, int, QMXSwitcherHash) { ++frames; });
    QObject::connect(t.data(), &Transfer::progress, [&](double p) {
        progress.append(p);
        if (p > 0.1 && framesAtFirstRise < 0)
            framesAtFirstRise = frames;
    });
    ASSERT_TRUE(queue->queueClipTransfer(t));
    // Lets the clip upload get under way before the still download is queued behind it.
    settle();
    // The still download waits behind the clip upload.
    auto still = StillTransfer::createDownload(2);
    watch(still, "still");
    ASSERT_TRUE(queue->queueStillTransfer(still));
    // Three of ten frames are done, so the clip upload is certainly still running when the still
    // area is checked for calls.
    ASSERT_TRUE(runUntil([&] { return frames >= 3; }));
    EXPECT_TRUE(log("mediapool/stills", {"Lock", "Download"}).isEmpty());
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ((QStringList{"clip:0", "still:0"}), ended);
    // The middle frame is 10 / 2 = 5. It goes first, and the rest follow in ascending order
    // without it. The clip is made invalid before the first frame and valid with its count of 10
    // after the last, all between one lock and one unlock.
    EXPECT_EQ((QStringList{"PriorityLock 0", "SetInvalid", "Upload 5", "Upload 0", "Upload 1", "Upload 2", "Upload 3",
                           "Upload 4", "Upload 6", "Upload 7", "Upload 8", "Upload 9", "SetValid 10", "Unlock"}),
              log("mediapool/clip/0", {"PriorityLock", "Lock", "SetInvalid", "Upload", "SetValid", "Unlock"}));
    EXPECT_EQ(1, framesAtFirstRise) << "progress passes 0.1 only after the first frame";
    EXPECT_EQ(0.0, progress.value(0));
    EXPECT_EQ(10, frames);
    // The caller owns the string GetName hands out. The comparison is an EXPECT, which does not
    // leave the test, so the string is freed even when the name is wrong.
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, clip(0)->GetName(&name));
    EXPECT_EQ("Intro", com::toUtf8(reinterpret_cast<const char16_t*>(name), SysStringLen(name)));
    SysFreeString(name);
    // Every frame went to the cache.
    ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
    for (int f = 0; f < 10; ++f)
        EXPECT_TRUE(TransferCache::instance()->cachedClipFrame(0, f)) << f;

    // A single file goes as frame 0 only.
    sim().clearCallLog();
    ended.clear();
    // With one file the middle is 1 / 2 = 0, so frame 0 is the first and also the last, and the
    // clip becomes valid with a count of 1.
    auto one = ClipTransfer::createFramesUpload(1, {files.first()}, {}, true);
    watch(one, "one");
    ASSERT_TRUE(queue->queueClipTransfer(one));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(QStringList{"one:0"}, ended);
    EXPECT_EQ((QStringList{"Upload 0", "SetValid 1"}), log("mediapool/clip/1", {"Upload", "SetValid"}));
}

TEST_F(ClipQueueTest, WholeClipDownloadLearnsItsLengthAndAnEmptyClipFails)
{
    ASSERT_TRUE(fillClip(0, 6));
    sim().clearCallLog();
    // The download is created without a length; the frame count of 6 checked below comes from the
    // clip itself.
    auto t = ClipTransfer::createFramesDownload(0, true);
    watch(t, "down");
    QList<int> order;
    QObject::connect(t.data(), &ClipTransfer::frameComplete,
                     [&](QSharedPointer<ClipTransfer>, COMPtr<IQMXSwitcherFrame> f, int i, QMXSwitcherHash) {
                         EXPECT_TRUE(f);
                         order.append(i);
                     });
    ASSERT_TRUE(queue->queueClipTransfer(t));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(QStringList{"down:0"}, ended);
    // Downloads follow the same plan as uploads: 6 / 2 = 3 goes first, then the others in
    // ascending order.
    EXPECT_EQ((QList<int>{3, 0, 1, 2, 4, 5}), order);
    EXPECT_EQ(6, t->frameCount());
    EXPECT_EQ(3, t->middleFrame());

    ended.clear();
    // Clip 1 was not filled in this test, so there is no length to learn and the transfer ends
    // with 1 instead of completing with no frames.
    auto empty = ClipTransfer::createFramesDownload(1, true);
    watch(empty, "empty");
    ASSERT_TRUE(queue->queueClipTransfer(empty));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(QStringList{"empty:1"}, ended);
}

TEST_F(ClipQueueTest, AudioIsCutToTheClipLengthAndFailsWithoutOne)
{
    ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoMode1080i50));
    // The simulated switcher's clip memory is small: 250 frames at 25
    // frames a second hold 10 seconds.
    std::uint32_t clips = 0, total = 0;
    ASSERT_EQ(S_OK, pool()->GetClipCount(&clips));
    ASSERT_EQ(S_OK, pool()->GetFrameTotalForClips(&total));
    // The counts below add up to 250 + (clips - 1), as each other clip keeps one frame. With two
    // clips that is 251, and this check asks for 252.
    ASSERT_GE(total, 250u + clips);
    // The counts are set for all clips in one call, so the others need a value too. They get the
    // smallest, 1, to leave the memory to clip 0.
    std::vector<std::uint32_t> counts(clips, 1);
    counts[0] = 250;
    ASSERT_EQ(S_OK, pool()->SetClipMaxFrameCounts(clips, counts.data()));
    settle();
    sim().advanceFrames(1);
    settle();
    const QString wav = dir.filePath("long.wav");
    // 90 seconds of sound for a clip that holds 10, so the upload cannot pass the size check below
    // without being cut.
    ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000 * 90,
                           [](int f, int) { return 0.5 * std::sin(f * 0.01); }));
    auto t = ClipTransfer::createAudioUpload(0, QUrl::fromLocalFile(wav), {});
    watch(t, "audio");
    // Stays 0 if audioComplete never comes, which fails the size check as well.
    std::uint32_t bytes = 0;
    QObject::connect(t.data(), &ClipTransfer::audioComplete,
                     [&](QSharedPointer<ClipTransfer>, COMPtr<IQMXSwitcherAudio> a, QMXSwitcherHash) {
                         a->GetSize(&bytes);
                     });
    ASSERT_TRUE(queue->queueClipTransfer(t));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(QStringList{"audio:0"}, ended);
    // 10 seconds of 48000 stereo samples at 6 bytes each make 2,880,000 bytes. The whole file
    // would have made nine times that.
    EXPECT_EQ(std::uint32_t(10 * 48000 * 6), bytes);
    // No name was given, so the transfer takes the file's name without its suffix.
    EXPECT_EQ("long", t->name());

    // Without the switcher's video mode there is no length: the upload fails.
    ended.clear();
    // The fault is in place before the transfer is created, so the length cannot be worked out at
    // any stage of it.
    sim().injectFault("switcher", "GetVideoMode", static_cast<HRESULT>(0x80004005u));
    auto none = ClipTransfer::createAudioUpload(0, QUrl::fromLocalFile(wav), {});
    watch(none, "none");
    ASSERT_TRUE(queue->queueClipTransfer(none));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    sim().clearFaults();
    EXPECT_EQ(QStringList{"none:1"}, ended);
}

TEST_F(ClipQueueTest, AnAudioUploadReplacesAnAudioDownloadWithoutChangingTheUploadingState)
{
    ASSERT_TRUE(putClipAudio(switcher, 0, makeAudio(switcher, 48000 * 3, 4)));
    const QString wav = dir.filePath("short.wav");
    ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 4800, [](int, int) { return 0.1; }));
    int changes = 0;
    // The queue outlives the test while `changes` does not, so the connection hangs on `context`,
    // which TearDown destroys first.
    QObject::connect(queue->clipQueue(0), &ClipQueue::uploadingStateChanged, context.get(), [&] { ++changes; });
    sim().clearCallLog();
    auto down = ClipTransfer::createAudioDownload(0);
    watch(down, "down");
    ASSERT_TRUE(queue->queueClipTransfer(down));
    auto up = ClipTransfer::createAudioUpload(0, QUrl::fromLocalFile(wav), {});
    watch(up, "up");
    ASSERT_TRUE(queue->queueClipTransfer(up));
    // No frame is advanced here. The replaced download has to end with 2 from the queueing alone,
    // before the upload has had time to finish.
    settle();
    EXPECT_EQ(QStringList{"down:2"}, ended);
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ((QStringList{"down:2", "up:0"}), ended);
    EXPECT_EQ(0, changes);
    // The first pair belongs to the download, which gives its lock back before the upload asks for
    // its own. The priority lock carries 1 for audio, where a frames upload carries 0.
    EXPECT_EQ((QStringList{"Lock", "Unlock", "PriorityLock 1", "UploadAudio short", "Unlock"}),
              log("mediapool/clip/0", {"Lock", "PriorityLock", "UploadAudio", "Unlock"}));
}

// A frames upload replacing a download at the head becomes the head with
// its own plan and its own files, whatever the queue held before.
TEST_F(ClipQueueTest, AReplacedHeadNeverUploadsAnotherTransfersFrames)
{
    ASSERT_TRUE(fillClip(0, 4));
    // An earlier upload's last file load is what the queue holds.
    auto first = ClipTransfer::createFramesUpload(0, files.mid(0, 2), "First", true);
    watch(first, "first");
    ASSERT_TRUE(queue->queueClipTransfer(first));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    ended.clear();
    int changes = 0;
    // Connected after the first upload has ended, so the count covers the replacement alone.
    QObject::connect(queue->clipQueue(0), &ClipQueue::uploadingStateChanged, context.get(), [&] { ++changes; });
    auto down = ClipTransfer::createFramesDownload(0, true);
    auto down2 = ClipTransfer::createAudioDownload(0);
    watch(down, "down");
    watch(down2, "audio");
    ASSERT_TRUE(queue->queueClipTransfer(down));
    // This one waits behind the download at the head. The upload queued later takes the head's
    // place and not a place behind this one, which is why "audio:2" comes last in the results.
    ASSERT_TRUE(queue->queueClipTransfer(down2));
    settle();
    // Files 4, 5 and 6 become frames 0, 1 and 2. The middle is 3 / 2 = 1, so file 5 is sent first.
    // The first upload had two files, so a plan left over from it would show as a wrong count or
    // order in the log.
    auto up = ClipTransfer::createFramesUpload(0, files.mid(4, 3), "Second", true);
    watch(up, "up");
    QList<COMPtr<IQMXSwitcherFrame>> sent;
    QObject::connect(up.data(), &ClipTransfer::frameComplete,
                     [&](QSharedPointer<ClipTransfer>, COMPtr<IQMXSwitcherFrame> f, int, QMXSwitcherHash) {
                         sent.append(f);
                     });
    sim().clearCallLog();
    ASSERT_TRUE(queue->queueClipTransfer(up));
    ASSERT_TRUE(runUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ((QStringList{"down:2", "up:0", "audio:2"}), ended);
    EXPECT_EQ(3, sent.size());
    EXPECT_EQ((QStringList{"Upload 1", "Upload 0", "Upload 2", "SetValid 3"}),
              log("mediapool/clip/0", {"Upload", "SetValid"}));
    EXPECT_GE(changes, 1);
    // The frame cached for index 1 is the middle file of the new upload.
    ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
    EXPECT_TRUE(TransferCache::instance()->cachedClipFrame(0, 1));
}

TEST_F(ClipQueueTest, AnUnreadableFrameFileCancelsTheFrameInFlightBeforeTheLockGoes)
{
    QVector<QUrl> urls = files.mid(0, 3);
    // The suffix is a picture's but the content is not. The file therefore keeps its place in the
    // list, unlike a text file, and fails when it is loaded.
    const QString bad = dir.filePath("broken.png");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    urls[0] = QUrl::fromLocalFile(bad); // loaded second, while frame 1 uploads
    auto t = ClipTransfer::createFramesUpload(0, urls, "Broken", true);
    watch(t, "broken");
    sim().clearCallLog();
    ASSERT_TRUE(queue->queueClipTransfer(t));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(QStringList{"broken:1"}, ended);
    // SetValid is among the names asked for so that the last call can be checked to be Unlock,
    // with nothing sent to the clip after the lock is gone.
    const QStringList calls = log("mediapool/clip/0", {"Upload", "CancelTransfer", "Unlock", "SetValid"});
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ("Upload 1", calls.first());
    EXPECT_FALSE(calls.contains("SetValid Broken 3"));
    EXPECT_EQ("Unlock", calls.last());
    const int unlockAt = calls.indexOf("Unlock");
    const int cancelAt = calls.indexOf("CancelTransfer");
    // Whether there is a cancel depends on timing: frame 1 may have arrived before the bad file is
    // found out. When a cancel was sent, it must come before the unlock, because the transfer runs
    // under that lock.
    if (calls.count("Upload 1") == 1 && cancelAt >= 0) {
        EXPECT_LT(cancelAt, unlockAt);
    }
    // Starts as the wrong answer, so a call that writes nothing cannot pass as an invalid clip.
    BOOL valid = 1;
    ASSERT_EQ(S_OK, clip(0)->IsValid(&valid));
    EXPECT_FALSE(valid);
    // The next transfer runs.
    ended.clear();
    // This upload needs the same clip's lock, so it can complete only if the failed one gave it
    // back.
    auto next = ClipTransfer::createFramesUpload(0, files.mid(0, 2), "Next", true);
    watch(next, "next");
    ASSERT_TRUE(queue->queueClipTransfer(next));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(QStringList{"next:0"}, ended);
}

TEST_F(ClipQueueTest, AnImmediateLockRefusalIsAnnouncedBeforeItEnds)
{
    // One list takes both the queue's announcements and the transfers' endings, because their
    // order relative to each other is what the test is about.
    QStringList seen;
    auto t = ClipTransfer::createFramesUpload(1, files.mid(0, 2), {}, true);
    QObject::connect(t.data(), &ClipTransfer::complete,
                     [&](QSharedPointer<ClipTransfer>, TransferResult r) { seen.append(QString("complete %1").arg(int(r))); });
    auto s = StillTransfer::createUpload(3, files.first(), {});
    QObject::connect(s.data(), &StillTransfer::complete,
                     [&](QSharedPointer<StillTransfer>, TransferResult r, COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash) {
                         seen.append(QString("still complete %1").arg(int(r)));
                     });
    // The signal exists once for clips and once for stills, so the overload has to be named. The
    // connection is kept to be cut by hand below: the queue lives on, but `seen` does not.
    const auto c1 = QObject::connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued),
                                     [&](QSharedPointer<ClipTransfer>) { seen.append("queued"); });
    const auto c2 = QObject::connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued),
                                     [&](QSharedPointer<StillTransfer>) { seen.append("still queued"); });
    sim().injectFault("mediapool/clip/1", "PriorityLock", static_cast<HRESULT>(0x80004005u));
    sim().injectFault("mediapool/stills", "PriorityLock", static_cast<HRESULT>(0x80004005u));
    // Queueing answers true although the lock is refused. The refusal is reported through the
    // transfer's result and not through the return value.
    ASSERT_TRUE(queue->queueClipTransfer(t));
    ASSERT_TRUE(queue->queueStillTransfer(s));
    sim().clearFaults();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // Nothing was settled or advanced since the transfers were queued, so all four entries came
    // from inside the two queue calls.
    EXPECT_EQ((QStringList{"queued", "complete 1", "still queued", "still complete 1"}), seen);
    // Refusals: no clip 2, a null transfer.
    EXPECT_FALSE(queue->queueClipTransfer(ClipTransfer::createFramesUpload(2, files, {}, true)));
    // No files give no transfer at all, and the queue answers the null pointer with false.
    EXPECT_FALSE(queue->queueClipTransfer(ClipTransfer::createFramesUpload(0, {}, {}, true)));
}

// A folder dropped on a clip may hold more than pictures: what is not one is
// left out before anything reaches the switcher.
TEST_F(ClipQueueTest, FilesThatAreNoPicturesAreLeftOutOfAFramesUpload)
{
    const QString notes = dir.filePath("notes.txt");
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("shot list");
    f.close();
    // The text file stands first on purpose for the checks below: the pictures must move up to
    // frames 0 to 2, and the name must come from the first picture, "shot0", and not from "notes".
    QVector<QUrl> urls{QUrl::fromLocalFile(notes)};
    urls += files.mid(0, 3);
    auto t = ClipTransfer::createFramesUpload(0, urls, {}, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(3, t->frameCount());
    EXPECT_EQ(files.mid(0, 3), t->urls());
    EXPECT_EQ("shot0", t->name());
    watch(t, "clip");
    ASSERT_TRUE(queue->queueClipTransfer(t));
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(QStringList{"clip:0"}, ended);
    // When nothing is left after the filtering, no transfer is created.
    EXPECT_FALSE(ClipTransfer::createFramesUpload(0, {QUrl::fromLocalFile(notes)}, {}, true));
}

// The cable is pulled while each kind of transfer runs on the switcher: the
// transfer ends once, not as complete; a half-sent upload is not present on
// the switcher; and once the window hands on the reconnected switcher, the
// same transfer runs to its end. Nothing of the dropped one (its lock, its
// busy flags) is left to hold the next one back.
TEST_F(ClipQueueTest, ATransferCutOffByTheConnectionEndsAndTheSameOneWorksAfterTheReconnection)
{
    const QString wav = dir.filePath("voice.wav");
    ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000,
                           [](int f, int) { return 0.5 * std::sin(f * 0.01); }));
    QImage big(1920, 1080, QImage::Format_ARGB32);
    big.fill(Qt::darkMagenta);
    const QString bigPng = dir.filePath("big.png");
    ASSERT_TRUE(big.save(bigPng));

    using Queue = std::function<bool(const QString& label)>;
    // One row for each kind of transfer. `queueOne` builds a new transfer at each call, so the
    // same row serves for the one that is cut off and for the one after the reconnection.
    // `present` stays empty for downloads, which leave nothing on the switcher to look for.
    struct Case {
        const char* name;
        const char* area;   // the object path the transfer runs on
        const char* method; // its first transfer call there
        Queue queueOne;
        std::function<bool()> present; // what a finished upload leaves, on the switcher
    };
    auto stillValid = [this](int i) {
        BOOL valid = 0;
        return stills()->IsValid(std::uint32_t(i), &valid) == S_OK && valid;
    };
    // A failed call gives -1, which can't equal a number of files, so it does not pass for a
    // finished upload.
    auto clipFrames = [this](int c) {
        std::uint32_t n = 0;
        return clip(c) && clip(c)->GetFrameCount(&n) == S_OK ? int(n) : -1;
    };
    auto audioValid = [this](int c) {
        BOOL valid = 0;
        return clip(c) && clip(c)->IsAudioValid(&valid) == S_OK && valid;
    };
    const QList<Case> cases = {
        {"still upload", "mediapool/stills", "Upload",
         [&](const QString& l) {
             auto t = StillTransfer::createUpload(1, QUrl::fromLocalFile(bigPng), {});
             watch(t, l);
             return queue->queueStillTransfer(t);
         },
         [&] { return stillValid(1); }},
        {"still download",
         "mediapool/stills",
         "Download",
         [&](const QString& l) {
             auto t = StillTransfer::createDownload(2);
             watch(t, l);
             return queue->queueStillTransfer(t);
         },
         {}},
        {"clip frames upload", "mediapool/clip/0", "Upload",
         [&](const QString& l) {
             auto t = ClipTransfer::createFramesUpload(0, files, {}, false);
             watch(t, l);
             return queue->queueClipTransfer(t);
         },
         [&] { return clipFrames(0) == files.size(); }},
        {"clip frames download",
         "mediapool/clip/1",
         "Download",
         [&](const QString& l) {
             auto t = ClipTransfer::createFramesDownload(1, false);
             watch(t, l);
             return queue->queueClipTransfer(t);
         },
         {}},
        {"clip audio upload", "mediapool/clip/1", "UploadAudio",
         [&](const QString& l) {
             auto t = ClipTransfer::createAudioUpload(1, QUrl::fromLocalFile(wav), {});
             watch(t, l);
             return queue->queueClipTransfer(t);
         },
         [&] { return audioValid(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each kind starts from the default media and a new connection, so what the round before
        // left on the switcher does not count.
        sim().loadDefaultScenario();
        connectToDefaultAddress();
        // The cache gets the switcher before the queue does, the reverse of the order on a
        // disconnect.
        TransferCache::instance()->setSwitcher(switcher.get());
        ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
        queue->setSwitcher(switcher.get());
        ASSERT_TRUE(putStill(switcher, 2, makeFrame(switcher, 5)));
        ASSERT_TRUE(fillClip(1, 6));
        settle();
        // Filling the still and the clip may have made the very calls waited for below. Without
        // the clearing, the wait could end before the transfer had started.
        sim().clearCallLog();
        ended.clear();

        ASSERT_TRUE(c.queueOne("cut"));
        // Stops within a frame of the transfer's first call, while it is still running. It also
        // stops on an early end, so that the next check shows the result instead of a bare
        // timeout.
        ASSERT_TRUE(runUntil([&] { return !log(c.area, {c.method}).isEmpty() || !ended.isEmpty(); }));
        ASSERT_TRUE(ended.isEmpty()) << ended.join(' ').toStdString();
        sim().device().disconnect();
        settle();
        // The window hands on the disconnect: the queue first, then the cache.
        queue->setSwitcher(nullptr);
        TransferCache::instance()->setSwitcher(nullptr);
        // Simulated time stands still here, so the end has to come from the lost connection and
        // not from the transfer running on.
        ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
        // Gives a second ending the chance to arrive before the endings are counted.
        settle();
        ASSERT_EQ(1, ended.size()) << ended.join(' ').toStdString();
        EXPECT_NE("cut:0", ended[0]) << "a transfer the connection cut off is not complete";
        // All three flags are asked for in each round, whichever kind was cut off. A flag left set
        // would hold back later transfers.
        EXPECT_FALSE(queue->hasStillUpload(1));
        EXPECT_FALSE(queue->hasClipFramesUpload(0));
        EXPECT_FALSE(queue->hasClipAudioUpload(1));

        // The check that follows reads through the new connection, before the queue has the
        // switcher again, so nothing sent later can have completed the upload.
        connectToDefaultAddress();
        if (c.present) {
            EXPECT_FALSE(c.present()) << "a half-sent upload is not on the switcher";
        }
        TransferCache::instance()->setSwitcher(switcher.get());
        ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
        queue->setSwitcher(switcher.get());
        ended.clear();
        ASSERT_TRUE(c.queueOne("again"));
        // When the time runs out, the loop just ends and the comparison below reports it. As that
        // is an EXPECT, the remaining kinds still get their turn.
        QDeadlineTimer limit = sdtest::waitDeadline();
        while (ended.isEmpty() && !limit.hasExpired()) {
            sim().advanceFrames(1);
            settle();
        }
        EXPECT_EQ(QStringList{"again:0"}, ended);
        if (c.present) {
            EXPECT_TRUE(c.present());
        }
    }
}

// The switcher ends a frames or audio upload as failed or cancelled with a
// notice that carries nothing back: the upload ends with that result, the
// clip's lock goes back and the next transfer runs. The notice was taken for
// another transfer's, and the upload waited for ever with the clip locked.
TEST_F(ClipQueueTest, AnUploadTheSwitcherEndsWithoutItsObjectEndsAndFreesTheClip)
{
    const QString wav = dir.filePath("short.wav");
    ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 4800,
                           [](int f, int) { return 0.5 * std::sin(f * 0.01); }));
    // `result` is kept as a number because it is compared as part of the "label:code" text.
    struct Case {
        const char* what;
        bool audio;
        QMXSwitcherMediaPoolEventType outcome;
        int result;
    };
    const Case cases[] = {
        {"frames, failed", false, qmxMediaPoolEventTransferFailed, TransferResultFailed},
        {"frames, cancelled", false, qmxMediaPoolEventTransferCancelled, TransferResultCancelled},
        {"audio, failed", true, qmxMediaPoolEventTransferFailed, TransferResultFailed},
        {"audio, cancelled", true, qmxMediaPoolEventTransferCancelled, TransferResultCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ended.clear();
        sim().clearCallLog();
        // The forced end is used up by the first upload: `next` goes to the same clip and
        // completes although nothing is reset in between.
        ASSERT_EQ(S_OK, sim().device().forceTransferOutcome("mediapool/clip/1", c.outcome, 1));
        auto first = c.audio ? ClipTransfer::createAudioUpload(1, QUrl::fromLocalFile(wav), {})
                             : ClipTransfer::createFramesUpload(1, files.mid(0, 3), {}, false);
        auto next = ClipTransfer::createFramesUpload(1, files.mid(3, 2), {}, false);
        watch(first, "first");
        watch(next, "next");
        // `next` is held back until the first has ended, so the unlock counted in between can only
        // be the first one's.
        ASSERT_TRUE(queue->queueClipTransfer(first));
        // The file loads on a pool thread for as long as it takes; once the
        // switcher was asked to take it, its forced end comes within a frame.
        ASSERT_TRUE(runUntil([&] { return !log("mediapool/clip/1", {"Upload", "UploadAudio"}).isEmpty(); }));
        int frames = 0;
        // The counter goes up once per simulated frame while nothing has ended, and the loop gives
        // up at the 101st. The return value is not needed, as the comparison below fails on an
        // empty list.
        runUntil([&] { return !ended.isEmpty() || ++frames > 100; });
        ASSERT_EQ(QStringList{QString("first:%1").arg(c.result)}, ended);
        EXPECT_EQ(1, log("mediapool/clip/1", {"Unlock"}).size());
        ASSERT_TRUE(queue->queueClipTransfer(next));
        ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
        EXPECT_EQ((QStringList{QString("first:%1").arg(c.result), "next:0"}), ended);
        // One unlock for each of the two uploads. The log is cleared at the start of each case, so
        // the count begins at 0 again.
        EXPECT_EQ(2, log("mediapool/clip/1", {"Unlock"}).size());
    }
}

// The disk-space monitor's thresholds and checks, and the controller's
// answers to a disk running out, with the free space given by the test.
#include "CaptureDiskSpaceMonitor.h"
#include "CaptureTestSupport.h"

#include "files_test_support.h"

#include "medialib/FileWriter.h"
#include "medialib/Library.h"
#include "medialib/MediaFormat.h"

#include <QDir>
#include <QSignalSpy>

using namespace capturetest;
using MediaLib::MediaFormat;

namespace {

MediaFormat hd(uint32_t codec, uint32_t fieldOrder = 1, int64_t duration = 4800)
{
    MediaFormat f;
    f.image.codec = codec;
    f.image.width = 1920;
    f.image.height = 1080;
    f.image.fieldOrder = fieldOrder;
    f.frameDuration = duration;
    f.frameDurationScale = 120000;
    return f;
}

const char* const kLowSpace = "OVIK is aborting your capture|You have less than 30 seconds of space left on your disk.";
// A start refused for want of space says that it did not start, and why.
const char* const kNoStart = "The recording could not start|You have less than 30 seconds of space left on your disk.";

} // namespace

TEST(CaptureDiskSpaceMonitor, ThresholdsFollowTheFormat)
{
    struct Row {
        const char* what;
        MediaFormat format;
        uint64_t perSecond, low, critical;
    };
    const uint64_t yuv = 2ull * 1920 * 1080 * 25; // 103,680,000 bytes a second
    MediaFormat h264 = hd(MediaLib::imageH264);
    h264.image.encodingParameters = MediaLib::formatEncodingParameters(2, 8000);
    MediaFormat broken = hd(MediaLib::imageH264);
    broken.image.encodingParameters = "1;x;8000";
    const Row rows[] = {
        {"8-bit YUV 1080p25", hd(MediaLib::image2vuy), yuv, yuv * 300, yuv * 30},
        {"interlaced", hd(MediaLib::image2vuy, 2), yuv / 2, yuv / 2 * 300, yuv / 2 * 30},
        {"lower field first", hd(MediaLib::image2vuy, 3), yuv / 2, yuv / 2 * 300, yuv / 2 * 30},
        {"Motion JPEG", hd(MediaLib::imageJpeg), yuv, yuv / 20 * 300, yuv / 20 * 30},
        {"DV", hd(MediaLib::imageDv), yuv, yuv / 10 * 300, yuv / 10 * 30},
        {"H.264 8000 kbps", h264, yuv, 300000000, 30000000},
        {"H.264 unreadable parameters", broken, yuv, 0, 0},
        {"no frame duration", hd(MediaLib::image2vuy, 1, 0), 0, 0, 0},
        {"29.97 counts 30 frames", hd(MediaLib::image2vuy, 1, 4004), 2ull * 1920 * 1080 * 30, 0, 0},
    };
    for (const Row& row : rows) {
        CaptureDiskSpaceMonitor m;
        m.setFormat(row.format);
        EXPECT_EQ(CaptureDiskSpaceMonitor::bytesPerSecond(row.format), row.perSecond) << row.what;
        if (row.low || row.critical || row.perSecond == 0) {
            EXPECT_EQ(m.lowThreshold(), row.low) << row.what;
            EXPECT_EQ(m.criticalThreshold(), row.critical) << row.what;
        }
    }
    EXPECT_EQ(yuv * 300, 31104000000ull);
}

TEST(CaptureDiskSpaceMonitor, ChecksCompareTheUsableSpaceWithTheThresholds)
{
    CaptureDiskSpaceMonitor m;
    uint64_t free = 0;
    bool answers = true;
    QString asked;
    m.setFreeSpaceQuery([&](const QString& folder, uint64_t& bytes) {
        asked = folder;
        bytes = free;
        return answers;
    });
    m.setFolder("/data/captures");
    EXPECT_EQ(m.folder(), QStringLiteral("/data/captures"));
    QSignalSpy ok(&m, &CaptureDiskSpaceMonitor::diskSpaceOk);
    QSignalSpy low(&m, &CaptureDiskSpaceMonitor::diskSpaceLow);
    QSignalSpy critical(&m, &CaptureDiskSpaceMonitor::diskSpaceCriticallyLow);
    QStringList order;
    QObject::connect(&m, &CaptureDiskSpaceMonitor::diskSpaceLow, [&] { order << "low"; });
    QObject::connect(&m, &CaptureDiskSpaceMonitor::diskSpaceCriticallyLow, [&] { order << "critical"; });

    // No format yet: thresholds 0, never low.
    free = 0;
    EXPECT_TRUE(m.hasEnoughSpace());

    m.setFormat(hd(MediaLib::image2vuy));
    const uint64_t reserve = CaptureDiskSpaceMonitor::kReserve;
    struct Row {
        uint64_t free;
        bool enough;
        int ok, low, critical;
    };
    const Row rows[] = {
        {reserve, false, 0, 1, 1}, // exactly the reserve: nothing usable
        {reserve + m.criticalThreshold() - 1, false, 0, 1, 1},
        {reserve + m.criticalThreshold(), true, 0, 1, 0}, // low, not critical
        {reserve + m.lowThreshold(), true, 1, 0, 0},
    };
    for (const Row& row : rows) {
        free = row.free;
        ok.clear();
        low.clear();
        critical.clear();
        EXPECT_EQ(m.hasEnoughSpace(), row.enough) << row.free;
        QMetaObject::invokeMethod(&m, "checkDiskSpace", Qt::DirectConnection);
        EXPECT_EQ(ok.size(), row.ok) << row.free;
        EXPECT_EQ(low.size(), row.low) << row.free;
        EXPECT_EQ(critical.size(), row.critical) << row.free;
    }
    EXPECT_EQ(order.mid(0, 2), (QStringList{"low", "critical"}));

    // A disk that cannot be asked: silence, and not enough space.
    answers = false;
    ok.clear();
    low.clear();
    QMetaObject::invokeMethod(&m, "checkDiskSpace", Qt::DirectConnection);
    EXPECT_TRUE(ok.isEmpty() && low.isEmpty());
    EXPECT_FALSE(m.hasEnoughSpace());
}

// The file being recorded holds room allocated ahead for its finishing; the
// disk counts it as used, but the take fills it first: with it, a disk that
// has room for 30 seconds is not said to be critically low.
TEST(CaptureDiskSpaceMonitor, RoomTheTakesFileHoldsAheadCountsAsFree)
{
    filestest::TempDir dir;
    MediaLib::registerFileFormats();
    MediaFormat f = filestest::aviFormat(MediaLib::image2vuy, 720, 486, 1001, 30000);
    std::shared_ptr<MediaLib::FileWriter> writer;
    ASSERT_EQ(MediaLib::FileWriter::create(f, writer), 0);
    ASSERT_EQ(writer->setStream(filestest::clipStream(dir.wpath(), u"Take", f)), 0);
    MediaLib::MediaData frame = filestest::videoFrame(f, 0, 1);
    ASSERT_EQ(writer->write(frame), 0);
    const uint64_t held = MediaLib::FileWriter::heldAhead(dir.path);
    if (held == 0)
        GTEST_SKIP() << "this file system allocates nothing ahead";
    ASSERT_GT(held, 32u << 20);

    CaptureDiskSpaceMonitor m;
    uint64_t free = 0;
    m.setFreeSpaceQuery([&](const QString&, uint64_t& bytes) {
        bytes = free;
        return true;
    });
    m.setFolder(QString::fromStdString(dir.path));
    MediaFormat h264 = hd(MediaLib::imageH264);
    h264.image.encodingParameters = MediaLib::formatEncodingParameters(2, 8000); // 30 MB in 30 seconds
    m.setFormat(h264);
    // What the disk says is free, with room for 30 seconds once what the file holds is added.
    free = CaptureDiskSpaceMonitor::kReserve + m.criticalThreshold() - 1;
    QSignalSpy critical(&m, &CaptureDiskSpaceMonitor::diskSpaceCriticallyLow);
    EXPECT_TRUE(m.hasEnoughSpace());
    QMetaObject::invokeMethod(&m, "checkDiskSpace", Qt::DirectConnection);
    EXPECT_EQ(critical.size(), 0) << "the take's own room stopped it";

    // Finished, the file holds nothing ahead: the same answer is critical.
    ASSERT_EQ(writer->close(), 0);
    EXPECT_EQ(MediaLib::FileWriter::heldAhead(dir.path), 0u);
    EXPECT_FALSE(m.hasEnoughSpace());
}

TEST(CaptureDiskSpaceMonitor, EnablingChecksOnceAndStartsTheTenSecondTimer)
{
    CaptureDiskSpaceMonitor m;
    int queries = 0;
    m.setFreeSpaceQuery([&](const QString&, uint64_t& bytes) {
        ++queries;
        bytes = 1ull << 50;
        return true;
    });
    m.setEnabled(true);
    m.setEnabled(true);
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(m.isEnabled());
    m.setEnabled(false);
    EXPECT_FALSE(m.isEnabled());
    uint64_t bytes = 0;
    EXPECT_TRUE(CaptureDiskSpaceMonitor::diskFreeSpace(QDir::tempPath(), bytes));
    EXPECT_FALSE(CaptureDiskSpaceMonitor::diskFreeSpace(QDir::tempPath() + "/no/such/folder", bytes));
}

namespace {
class DiskTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        c = makeController();
        c->setCaptureFolder(folder);
        c->diskSpaceMonitor()->setFreeSpaceQuery([this](const QString&, uint64_t& bytes) {
            bytes = free;
            return true;
        });
        ASSERT_TRUE(startCapturing(c));
    }
    MediaLibController* c = nullptr;
    uint64_t free = 1ull << 50;
};
} // namespace

TEST_F(DiskTest, TooLittleSpaceRefusesTheRecordingWithThePopUp)
{
    free = CaptureDiskSpaceMonitor::kReserve + 1000;
    EXPECT_FALSE(c->checkDiskSpaceBeforeRecording());
    EXPECT_EQ(warnings, QStringList{kNoStart});
    free = 1ull << 50;
    EXPECT_TRUE(c->checkDiskSpaceBeforeRecording());
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(DiskTest, TheDiskIsWatchedWhileRecordingAndACriticalDiskStopsIt)
{
    QSignalSpy ok(c, &MediaLibController::diskSpaceOk);
    QSignalSpy low(c, &MediaLibController::diskSpaceLow);
    EXPECT_FALSE(c->diskSpaceMonitor()->isEnabled());
    c->startRecord();
    tick(c->worker());
    ASSERT_TRUE(waitFor([&] { return c->state() == MediaLibStateRecording; }));
    EXPECT_TRUE(c->diskSpaceMonitor()->isEnabled());
    EXPECT_EQ(ok.size(), 1); // checked at once

    const uint64_t critical = c->diskSpaceMonitor()->criticalThreshold();
    free = CaptureDiskSpaceMonitor::kReserve + critical * 2; // low, not critical
    QMetaObject::invokeMethod(c->diskSpaceMonitor(), "checkDiskSpace", Qt::DirectConnection);
    EXPECT_EQ(low.size(), 1);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(c->state(), MediaLibStateRecording);

    free = CaptureDiskSpaceMonitor::kReserve + critical - 1;
    QMetaObject::invokeMethod(c->diskSpaceMonitor(), "checkDiskSpace", Qt::DirectConnection);
    EXPECT_EQ(c->worker()->requestedState(), 2);
    tick(c->worker());
    ASSERT_TRUE(waitFor([&] { return c->state() == MediaLibStateCapturing; }));
    EXPECT_FALSE(c->diskSpaceMonitor()->isEnabled());
    // Told once the take has closed, with what it left.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().startsWith(QLatin1String(kLowSpace))) << warnings.front().toStdString();
}

TEST_F(DiskTest, AFullDiskReportedByTheGraphStopsTheRecording)
{
    c->startRecord();
    tick(c->worker());
    ASSERT_TRUE(waitFor([&] { return c->state() == MediaLibStateRecording; }));
    element->postMessage(MediaLib::Messaging::msgDiskFull);
    ASSERT_TRUE(waitFor([&] { return c->worker()->requestedState() == 2; }));
    tick(c->worker());
    ASSERT_TRUE(waitFor([&] { return c->state() == MediaLibStateCapturing; }));
}

// "Disk almost full!" tells about the recording that is running: a refused
// start, an aborted recording, or one that ends while the disk has room
// again takes it down (the last word is diskSpaceOk); a recording that ends
// on a disk still almost full leaves it up.
TEST_F(DiskTest, TheAlmostFullWarningFollowsTheDiskOnceNoRecordingRuns)
{
    QStringList said;
    QObject listener;
    QObject::connect(c, &MediaLibController::diskSpaceOk, &listener, [&] { said << "ok"; });
    QObject::connect(c, &MediaLibController::diskSpaceLow, &listener, [&] { said << "low"; });
    auto startRecording = [&] {
        c->startRecord();
        tick(c->worker());
        return waitFor([&] { return c->state() == MediaLibStateRecording; });
    };
    auto stopRecording = [&] {
        c->stopRecord();
        tick(c->worker());
        return waitFor([&] { return c->state() == MediaLibStateCapturing; });
    };
    ASSERT_TRUE(c->checkDiskSpaceBeforeRecording()); // takes the format's thresholds
    said.clear();
    const uint64_t critical = c->diskSpaceMonitor()->criticalThreshold();
    ASSERT_GT(critical, 0u);
    const uint64_t almostFull = CaptureDiskSpaceMonitor::kReserve + critical * 2;

    // A start refused before it begins.
    free = CaptureDiskSpaceMonitor::kReserve + critical - 1;
    EXPECT_FALSE(c->checkDiskSpaceBeforeRecording());
    EXPECT_EQ(said, QStringList{"ok"});

    // A start aborted by its first check: low, then taken down with the pop-up.
    said.clear();
    warnings.clear();
    free = CaptureDiskSpaceMonitor::kReserve + critical * 2;
    ASSERT_TRUE(startRecording());
    free = CaptureDiskSpaceMonitor::kReserve + critical - 1;
    QMetaObject::invokeMethod(c->diskSpaceMonitor(), "checkDiskSpace", Qt::DirectConnection);
    tick(c->worker());
    ASSERT_TRUE(waitFor([&] { return c->state() == MediaLibStateCapturing; }));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().startsWith(QLatin1String(kLowSpace))) << warnings.front().toStdString();
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(said.last(), "ok") << said.join(' ').toStdString();

    // A recording that ends on a disk still almost full: the warning stays.
    said.clear();
    free = almostFull;
    ASSERT_TRUE(startRecording());
    EXPECT_EQ(said, QStringList{"low"});
    ASSERT_TRUE(stopRecording());
    EXPECT_EQ(said, QStringList{"low"});

    // Room again by the time it ends: the warning goes.
    said.clear();
    ASSERT_TRUE(startRecording());
    free = 1ull << 50;
    ASSERT_TRUE(stopRecording());
    EXPECT_EQ(said, (QStringList{"low", "ok"}));
}

// Headless recordings through the whole bridge: the controller drives the
// media library's capture node on the simulated card (or encoder) in manual
// time, and the real writers make the files another reader then checks.
#include "CaptureTestSupport.h"
#include "PortavioCallback.h"
#include "SidebarButtons.h"
#include "SidebarCapture.h"
#include "StyledControls.h"

#include "files_test_support.h"
#include "medialib/CaptureNode.h"

#include <QDir>
#include <QSignalSpy>
#include <QStackedWidget>

using namespace capturetest;

namespace {

std::string probe(const QString& path, const std::string& what)
{
    return filestest::run("ffprobe -v error " + what + " -of csv=p=0 '" + path.toStdString() + "'");
}

class RecordingTest : public CaptureTest {
protected:
    void SetUp() override
    {
        // The library's own capture node.
        CaptureTest::SetUp();
        MediaLibController::setCaptureElementFactory(nullptr);
        // A take is measured on the device's own clock against the devices'
        // time: that time runs with the pictures the test has them make.
        MediaLib::setDeviceTiming(&clock);
    }
    // Frames the device delivers, then what they caused on the GUI thread.
    // Each card frame is given back (written) before the next comes, as a
    // card at its own pace would find it.
    void frames(portavio::sim::DeviceId device, int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.us += device == card ? 40000 : 20000; // the card at 25 frames a second, the encoder at 50
            portavio::sim::advanceFrames(device, 1);
            portavio::sim::waitIdle();
            if (device == card)
                waitFor([&] { return portavio::sim::cardStats(device).framesAlive <= 2; });
            QCoreApplication::processEvents();
        }
    }
    // Ticks and lets the device deliver a frame per round until the state is
    // reached. A pop-up (the file cannot be made, the disk is full) ends the
    // wait at once with its text.
    bool runUntil(MediaLibController* c, portavio::sim::DeviceId device, MediaLibState state)
    {
        const bool reached = waitFor([&] {
            frames(device, 1);
            tick(c->worker());
            return c->state() == state || !warnings.isEmpty();
        });
        if (!warnings.isEmpty())
            ADD_FAILURE() << warnings.join('\n').toStdString();
        return reached && warnings.isEmpty();
    }
    // Records 'count' frames into the current format; false when a step did not come.
    bool record(MediaLibController* c, portavio::sim::DeviceId device, int count)
    {
        c->setCaptureEnabled(true);
        if (!runUntil(c, device, MediaLibStateCapturing))
            return false;
        c->startRecord();
        if (!runUntil(c, device, MediaLibStateRecording))
            return false;
        frames(device, count);
        c->stopRecord();
        return runUntil(c, device, MediaLibStateCapturing);
    }
    devtest::PictureClock clock;
};

class EncoderRecordingTest : public RecordingTest {
protected:
    void plugDevices() override
    {
        portavio::sim::EncoderConfig config;
        config.inputMode = qmxStreamingVideoInput720p50;
        config.keyInterval = 10;
        encoder = portavio::sim::plugEncoder(config);
    }
    portavio::sim::DeviceId encoder = -1;
};

} // namespace

// 1080p25 10-bit YUV from the card: an AVI with every recorded frame, the
// timecode runs while recording and returns to zero, and the next take is
// numbered.
TEST_F(RecordingTest, ACardRecordingMakesAnAviWithEveryFrame)
{
    MediaLibController* c = makeController();
    ASSERT_TRUE(c->setCaptureVideoMode(qmxVideoMode1080p25));
    c->setCaptureFolder(folder);
    c->setCaptureFormatIndex(1); // AVI 10-bit YUV
    QSignalSpy timecodes(c, &MediaLibController::timeCodeChanged);
    // The meter reports on a media thread: its levels are taken on this
    // thread, through the event queue, and the receiver goes before the list.
    QList<QPair<double, double>> levels;
    QObject levelReceiver;
    QObject::connect(
        c, &MediaLibController::vuLevelsChanged, &levelReceiver,
        [&](double left, double right) {
            levels.append({left, right});
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(record(c, card, 100));
    const QString path = folder + "/Switcher Capture.avi";
    ASSERT_TRUE(QFile::exists(path));

    QStringList texts;
    for (const QList<QVariant>& args : timecodes)
        texts.append(args.at(0).toString());
    EXPECT_TRUE(texts.contains(QStringLiteral("00:00:03:20"))) << texts.join(' ').toStdString();
    EXPECT_EQ(texts.last(), QStringLiteral("00:00:00:00"));
    bool sound = false;
    for (const QPair<double, double>& lr : levels)
        sound = sound || (lr.first > 50 && lr.second > 50);
    EXPECT_TRUE(sound) << "the card's tone reaches the meters";

    EXPECT_EQ(QString::fromStdU16String(c->clipMetadata()->clipName()), QStringLiteral("Switcher Capture"));
    c->startRecord();
    EXPECT_EQ(QString::fromStdU16String(c->clipMetadata()->clipName()), QStringLiteral("Switcher Capture-00001"));

    if (!filestest::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed: the file is not checked by another reader";
    const std::string frameCount = probe(path, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
    // At least what was delivered while recording; the start and the stop
    // each take effect on a later frame, so a loaded machine may add a few.
    const int counted = std::atoi(frameCount.c_str());
    EXPECT_GE(counted, 100);
    // The sound is exactly as long as the picture: 1920 sample frames a frame.
    EXPECT_EQ(std::atoi(probe(path, "-select_streams a:0 -show_entries stream=nb_frames").c_str()), counted * 1920);
    EXPECT_EQ(probe(path, "-select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate"),
              "v210,1920,1080,25/1\n");
    EXPECT_EQ(probe(path, "-select_streams a:0 -show_entries stream=codec_name,channels,sample_rate"),
              "pcm_s16le,48000,2\n");
}

// DPX from the card: a folder named after the clip with one numbered frame
// file per recorded frame and the sound beside them.
TEST_F(RecordingTest, ACardRecordingAsDpxMakesAFolderOfFramesAndItsSound)
{
    MediaLibController* c = makeController();
    ASSERT_TRUE(c->setCaptureVideoMode(qmxVideoMode1080p25));
    c->setCaptureFolder(folder);
    c->setCaptureFormatIndex(4); // DPX 10-Bit RGB
    ASSERT_TRUE(record(c, card, 10));
    const QDir clip(folder + "/Switcher Capture");
    ASSERT_TRUE(clip.exists());
    const QStringList dpx = clip.entryList({"*.dpx"}, QDir::Files, QDir::Name);
    ASSERT_GE(dpx.size(), 10);
    EXPECT_EQ(dpx.front(), QStringLiteral("Switcher Capture.00000000.dpx"));
    const QStringList wav = clip.entryList({"*.wav"}, QDir::Files);
    ASSERT_EQ(wav.size(), 1);
    if (!filestest::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(probe(clip.filePath(dpx.front()), "-show_entries stream=codec_name,width,height"), "dpx,1920,1080\n");
    EXPECT_EQ(probe(clip.filePath(wav.front()), "-select_streams a:0 -show_entries stream=channels,sample_rate"),
              "48000,2\n");
    const int samples =
        std::atoi(probe(clip.filePath(wav.front()), "-select_streams a:0 -show_entries stream=duration_ts").c_str());
    EXPECT_EQ(samples, dpx.size() * 1920);
}

// A long project name gives way to the take number and the extension: the
// second take of a 251-character name still records, as does an image
// sequence whose frame files add their number to a name in three-byte
// characters. Names are cut at a character, never inside one.
TEST_F(RecordingTest, ALongProjectNameIsCutSoThatEveryTakeRecords)
{
    MediaLibController* c = makeController();
    ASSERT_TRUE(c->setCaptureVideoMode(qmxVideoMode1080p25));
    c->setCaptureFolder(folder);
    c->setCaptureFormatIndex(0); // AVI 8-bit YUV
    const QString project(251, QLatin1Char('p'));
    c->setCaptureProjectName(project);
    // Each take from capture turned on afresh, as the palette's lock does.
    auto take = [&] {
        c->setCaptureEnabled(false);
        return runUntil(c, card, MediaLibStateOff) && record(c, card, 3);
    };
    ASSERT_TRUE(take());
    ASSERT_TRUE(take());
    const QStringList takes = {project + ".avi", QString(245, QLatin1Char('p')) + "-00001.avi"};
    for (const QString& take : takes)
        ASSERT_TRUE(QFile::exists(folder + "/" + take)) << QDir(folder).entryList().join('\n').toStdString();

    const QString han(84, QChar(0x6F22)); // 252 bytes
    c->setCaptureFormatIndex(4);          // DPX 10-Bit RGB
    c->setCaptureProjectName(han);
    ASSERT_TRUE(take());
    const QString clipName(80, QChar(0x6F22)); // its frames' names are 253 bytes
    const QDir clip(folder + "/" + clipName);
    const QStringList dpx = clip.entryList({"*.dpx"}, QDir::Files, QDir::Name);
    ASSERT_GE(dpx.size(), 3) << QDir(folder).entryList().join('\n').toStdString();
    EXPECT_EQ(dpx.front(), clipName + ".00000000.dpx");

    if (!filestest::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed: the takes are not checked by another reader";
    for (const QString& take : takes)
        EXPECT_EQ(filestest::peerComplaints((folder + "/" + take).toStdString()), "") << take.toStdString();
    EXPECT_EQ(filestest::peerComplaints(clip.filePath(dpx.front()).toStdString()), "");
}

// The encoder: its presets are the formats, quality 50 % lies in the middle
// of the bit-rate range, and a recording is an MP4 of H.264 and AAC that
// starts on a key picture.
TEST_F(EncoderRecordingTest, AnEncoderRecordingMakesAnMp4)
{
    MediaLibController* c = makeController();
    ASSERT_GE(c->captureFormatNames().size(), 3);
    c->setCaptureFolder(folder);
    c->setCaptureFormatIndex(0); // native: the input's 720p50
    c->setCaptureQuality(50);
    ASSERT_TRUE(record(c, encoder, 50));
    const QString path = folder + "/Switcher Capture.mp4";
    ASSERT_TRUE(QFile::exists(path));
    if (!filestest::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(probe(path, "-select_streams v:0 -show_entries stream=codec_name,width,height"), "h264,1280,720\n");
    EXPECT_EQ(probe(path, "-select_streams a:0 -show_entries stream=codec_name,sample_rate"), "aac,48000\n");
    const int counted =
        std::atoi(probe(path, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames").c_str());
    EXPECT_GE(counted, 30); // from the first key picture after the start, ten frames apart
    const std::string flags = probe(path, "-select_streams v:0 -show_entries packet=flags");
    EXPECT_EQ(flags.substr(0, 1), "K") << "the first picture is a key picture";
}

// Each preset is what its take is made of: the encoder starts on its own
// default (the input's size, progressive), so a preset that does not reach
// it shows as a take of the input's 1920x1080 whatever was chosen. One
// controller records a take per preset in turn, as a user picking them one
// after the other in Capture Setup would.
class EncoderPresetTest : public EncoderRecordingTest {
protected:
    void plugDevices() override
    {
        portavio::sim::EncoderConfig config;
        config.inputMode = qmxStreamingVideoInput1080i50;
        config.keyInterval = 10;
        encoder = portavio::sim::plugEncoder(config);
    }
};

TEST_F(EncoderPresetTest, EachTakeHasItsPresetsSizeAndRate)
{
    if (!filestest::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed: the takes cannot be measured";
    struct Case {
        int preset;
        const char* name;
        const char* stream; // width,height,field order,frame rate as ffprobe gives them
    };
    // A 1080i50 input: the native preset keeps the fields, the others are
    // progressive at the frame rate.
    const Case cases[] = {
        {2, "720p Low", "1280,720,progressive,25/1"},
        {4, "Mobile 360p", "640,360,progressive,25/1"},
        {0, "Native", "1920,1080,tb,25/1"},
        {5, "720p High", "1280,720,progressive,25/1"},
        {1, "Native (Progressive)", "1920,1080,progressive,25/1"},
    };
    MediaLibController* c = makeController();
    const QStringList names = c->captureFormatNames();
    ASSERT_EQ(names.size(), 7);
    c->setCaptureFolder(folder);
    QStringList takes;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(names.at(k.preset), QString::fromLatin1(k.name));
        c->setCaptureEnabled(false);
        ASSERT_TRUE(runUntil(c, encoder, MediaLibStateOff));
        c->setCaptureFormatIndex(k.preset);
        ASSERT_TRUE(record(c, encoder, 30));
        const QString path = QString::fromStdU16String(c->clipMetadata()->clipPath()) + "/" +
                             QString::fromStdU16String(c->clipMetadata()->clipName()) + ".mp4";
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        ASSERT_FALSE(takes.contains(path));
        takes.append(path);
        EXPECT_EQ(probe(path, "-select_streams v:0 -show_entries stream=width,height,field_order,r_frame_rate"),
                  std::string(k.stream) + "\n");
        // Another reader decodes the whole take without a complaint (the
        // simulated encoder's fields carry an SEI between them, which that
        // reader does not take: the field take is measured only).
        if (k.preset != 0) {
            EXPECT_EQ(filestest::run("ffmpeg -nostdin -v warning -i '" + path.toStdString() + "' -f null - 2>&1"), "");
        }
    }
}

// As in the program: the card comes first and the encoder is chosen after
// it, then one of its presets.
class CardThenEncoderTest : public EncoderRecordingTest {
protected:
    void plugDevices() override
    {
        CaptureTest::plugDevices();
        portavio::sim::EncoderConfig config;
        config.keyInterval = 10;
        encoder = portavio::sim::plugEncoder(config);
    }
};

TEST_F(CardThenEncoderTest, APresetChosenAfterTheCardReachesTheTake)
{
    if (!filestest::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    const int id = deviceId("Portavio Stream Encoder");
    ASSERT_GE(id, 0);
    ASSERT_TRUE(c->setActiveDevice(id));
    c->setCaptureFormatIndex(4); // Mobile 360p
    c->setCaptureQuality(50);
    ASSERT_TRUE(record(c, encoder, 30));
    const QString path = folder + "/Switcher Capture.mp4";
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(probe(path, "-select_streams v:0 -show_entries stream=width,height,r_frame_rate"), "640,360,50/1\n");
}

// The sidebar's capture palette on the program's controller: the lock turns
// capture on, Record writes a file, and the palette shows the running
// timecode and the card's levels while it records.
TEST_F(RecordingTest, ThePaletteDrivesTheCardAndShowsTimecodeAndLevels)
{
    MediaLibController* c = makeController();
    ASSERT_TRUE(c->setCaptureVideoMode(qmxVideoMode1080p25));
    c->setCaptureFolder(folder);
    SidebarWidgetCapture palette;
    palette.setController(c);
    palette.show();
    ASSERT_NE(palette.ownControl(), nullptr);
    ASSERT_NE(palette.ownControl()->setupDialog(), nullptr);
    EXPECT_EQ(palette.pages()->currentIndex(), 0); // the card can be used
    EXPECT_TRUE(palette.lockButton()->isEnabled());
    EXPECT_FALSE(palette.recordButton()->isEnabled());

    palette.lockButton()->click();
    ASSERT_TRUE(runUntil(c, card, MediaLibStateCapturing));
    EXPECT_TRUE(palette.recordButton()->isEnabled());
    EXPECT_TRUE(palette.setupButton()->isEnabled());

    palette.recordButton()->click();
    ASSERT_TRUE(runUntil(c, card, MediaLibStateRecording));
    EXPECT_FALSE(palette.setupButton()->isEnabled());
    frames(card, 30);
    EXPECT_TRUE(waitFor([&] { return palette.timeCode()->text() >= QStringLiteral("00:00:01:00"); }))
        << palette.timeCode()->text().toStdString();
    EXPECT_GT(palette.leftLevel()->level(), 50);
    EXPECT_GT(palette.rightLevel()->level(), 50);
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        palette.grab().save(dir + "/capture_palette_recording.png");
    }

    palette.recordButton()->click(); // stops the recording
    ASSERT_TRUE(runUntil(c, card, MediaLibStateCapturing));
    EXPECT_EQ(palette.timeCode()->text(), QStringLiteral("00:00:00:00"));
    EXPECT_TRUE(QFile::exists(folder + "/Switcher Capture.avi"));
    if (filestest::haveTool("ffprobe")) {
        const int counted = std::atoi(probe(folder + "/Switcher Capture.avi",
                                            "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames")
                                          .c_str());
        EXPECT_GE(counted, 30);
    }
}

// The recorder cannot create its file (the capture "folder" is a file): the
// recording never starts, the worker is back to capturing at once and the
// user is told, and a recording into a good folder then works.
TEST_F(RecordingTest, AFileThatCannotBeCreatedEndsTheStartInsteadOfWedgingTheWorker)
{
    MediaLibController* c = makeController();
    ASSERT_TRUE(c->setCaptureVideoMode(qmxVideoMode1080p25));
    const QString blocker = folder + "/not-a-folder";
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    c->setCaptureFolder(blocker);
    c->setCaptureEnabled(true);
    ASSERT_TRUE(runUntil(c, card, MediaLibStateCapturing));
    QList<int> seen;
    QObject listener; // goes before 'seen'
    QObject::connect(c, &MediaLibController::stateChanged, &listener, [&](MediaLibState s) { seen.append(int(s)); });
    c->startRecord();
    ASSERT_TRUE(waitFor([&] {
        frames(card, 1);
        tick(c->worker());
        return !warnings.isEmpty();
    }));
    EXPECT_EQ(warnings.front(), QStringLiteral("OVIK cannot write your capture file to disk|The folder \"%1\" cannot "
                                               "be written to: Not a directory. Please choose another folder in "
                                               "Capture Setup.")
                                    .arg(blocker));
    EXPECT_EQ(c->state(), MediaLibStateCapturing);
    EXPECT_FALSE(seen.contains(MediaLibStateRecording));
    EXPECT_FALSE(c->isRecording());
    warnings.clear();

    c->setCaptureFolder(folder);
    c->startRecord();
    ASSERT_TRUE(runUntil(c, card, MediaLibStateRecording));
    frames(card, 5);
    c->stopRecord();
    ASSERT_TRUE(runUntil(c, card, MediaLibStateCapturing));
    EXPECT_TRUE(QFile::exists(folder + "/Switcher Capture.avi"));
}

// The palette follows the encoder as it does the card: its meters show the
// encoder's sound while capture is on, during the take and after it, and
// the timecode counts only during the take.
TEST_F(EncoderRecordingTest, ThePaletteShowsTheEncodersLevelsBeforeDuringAndAfterATake)
{
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    c->setCaptureFormatIndex(0);
    SidebarWidgetCapture palette;
    palette.setController(c);
    palette.show();
    // The sound reaches the meters through the capture graph's own threads,
    // which a busy machine may hold back for many pictures: the encoder keeps
    // sending until the levels show (bounded by waitFor).
    auto levelsShow = [&](const char* when) {
        const bool shown = waitFor([&] {
            frames(encoder, 1);
            tick(c->worker());
            return palette.leftLevel()->level() > 50 && palette.rightLevel()->level() > 50;
        });
        EXPECT_TRUE(shown) << when << ": " << palette.leftLevel()->level() << ", " << palette.rightLevel()->level();
    };
    palette.lockButton()->click();
    ASSERT_TRUE(runUntil(c, encoder, MediaLibStateCapturing));
    levelsShow("capture on");

    palette.recordButton()->click();
    ASSERT_TRUE(runUntil(c, encoder, MediaLibStateRecording));
    frames(encoder, 60);
    EXPECT_TRUE(waitFor([&] { return palette.timeCode()->text() >= QStringLiteral("00:00:00:30"); }))
        << palette.timeCode()->text().toStdString();
    levelsShow("recording");

    palette.recordButton()->click();
    ASSERT_TRUE(runUntil(c, encoder, MediaLibStateCapturing));
    EXPECT_EQ(palette.timeCode()->text(), QStringLiteral("00:00:00:00"));
    levelsShow("after the take");
    EXPECT_TRUE(palette.recordButton()->isEnabled());
    EXPECT_TRUE(palette.setupButton()->isEnabled());
}

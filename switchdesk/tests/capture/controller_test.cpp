// The capture controller against the simulated capture SDK: device choice,
// the format list, quality, clip names and paths, the timecode, the stored
// settings and the disk watch.
#include "CaptureDiskSpaceMonitor.h"
#include "CaptureTestSupport.h"
#include "PortavioCallback.h"
#include "Settings.h"

#include "medialib/MetaData.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>
#include <future>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace capturetest;

namespace {

const QStringList kCardFormats = {"AVI 8-bit YUV",   "AVI 10-bit YUV", "AVI 10-bit RGB",
                                  "AVI Motion JPEG", "DPX 10-Bit RGB", "DPX 10-Bit RGB from YUV Source"};

class ControllerTest : public CaptureTest {};

// A card and a streaming encoder.
class TwoDeviceTest : public CaptureTest {
protected:
    void plugDevices() override
    {
        CaptureTest::plugDevices();
        encoder = portavio::sim::plugEncoder({});
    }
    portavio::sim::DeviceId encoder = -1;
};

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST_F(ControllerTest, WithoutStoredSettingsTheFirstDeviceAndTheFirstFormatAreChosen)
{
    MediaLibController* c = makeController();
    ASSERT_TRUE(c->isDeviceLayerReady());
    int id = -1;
    ASSERT_TRUE(c->activeDeviceId(id));
    EXPECT_EQ(id, deviceId(kCardName));
    EXPECT_TRUE(c->activeDeviceCanBeUsed());
    EXPECT_EQ(c->captureFormatNames(), kCardFormats);
    EXPECT_EQ(c->captureFormatIndex(), 0);
    EXPECT_EQ(c->captureQualityPercentage(), -1); // cards have no quality
    EXPECT_EQ(c->captureProjectName(), QStringLiteral("Switcher Capture"));
    EXPECT_FALSE(c->captureFolder().isEmpty());
    EXPECT_TRUE(QDir(c->captureFolder()).exists());
    EXPECT_TRUE(c->isLibraryFlagSet());
    EXPECT_EQ(c->state(), MediaLibStateOff);
    // The graph knows the preview callback and the device handler.
    EXPECT_TRUE(waitFor([&] { return element->preview.load() != nullptr; }));
    EXPECT_EQ(element->preview.load(),
              static_cast<void*>(static_cast<IPortavioScreenPreviewCallback*>(c->previewCallback())));
}

TEST_F(ControllerTest, CardFormatsFollowTheTableAndTheSwitchersMode)
{
    MediaLibController* c = makeController();
    struct Row {
        int index, container, codec;
    };
    for (const Row& row :
         {Row{0, 101, 16}, Row{1, 101, 17}, Row{2, 101, 19}, Row{3, 101, 101}, Row{4, 11, 21}, Row{5, 11, 21}}) {
        c->setCaptureFormatIndex(row.index);
        MediaLib::MediaFormat f;
        ASSERT_TRUE(c->currentCaptureFormat(f));
        EXPECT_EQ(f.container, row.container) << row.index;
        EXPECT_EQ(int(f.image.codec), row.codec) << row.index;
        EXPECT_EQ(f.image.width, 1920u);
        EXPECT_EQ(f.image.height, 1080u);
        EXPECT_EQ(f.audio.codec, 11u);
        EXPECT_EQ(f.audio.channelCount, 2u);
        EXPECT_EQ(f.audio.sampleRate, 48000u);
    }
    c->setCaptureFormatIndex(6); // outside the list: ignored
    EXPECT_EQ(c->captureFormatIndex(), 5);

    // 1080p25 on the switcher: the card's Hp25 mode.
    EXPECT_TRUE(c->setCaptureVideoMode(qmxVideoMode1080p25));
    MediaLib::MediaFormat f;
    ASSERT_TRUE(c->currentCaptureFormat(f));
    EXPECT_EQ(f.frameDurationScale / f.frameDuration, 25);
    EXPECT_EQ(MediaLibController::portavioModeFor(qmxVideoMode1080p5994), 0x48703539u);     // 'Hp59'
    EXPECT_EQ(MediaLibController::portavioModeFor(qmxVideoModePALAnamorphic), 0x70616c20u); // 'pal '
    // A mode outside the table makes the card unusable.
    EXPECT_FALSE(c->setCaptureVideoMode(QMXSwitcherVideoMode(0x31323334)));
    EXPECT_FALSE(c->activeDeviceCanBeUsed());
}

TEST_F(ControllerTest, SelectingTheActiveDeviceAgainSaysNothingAndMinusOneDropsIt)
{
    MediaLibController* c = makeController();
    QSignalSpy usable(c, &MediaLibController::activeDeviceCanBeUsedChanged);
    QSignalSpy states(c, &MediaLibController::stateChanged);
    EXPECT_TRUE(c->setActiveDevice(deviceId(kCardName)));
    EXPECT_TRUE(usable.isEmpty());
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(c->setActiveDevice(-1));
    EXPECT_TRUE(c->captureFormatNames().isEmpty());
    EXPECT_EQ(c->captureFormatIndex(), -1);
    ASSERT_EQ(usable.size(), 1);
    EXPECT_FALSE(usable.front().at(0).toBool());
    MediaLib::MediaFormat f;
    EXPECT_FALSE(c->currentCaptureFormat(f));
    EXPECT_TRUE(c->captureFilePath().isEmpty());
}

TEST_F(TwoDeviceTest, EncoderPresetsAreTheFormatsAndQualityIsAShareOfTheBitRateRange)
{
    MediaLibController* c = makeController();
    const int encoderId = deviceId("Portavio Stream Encoder");
    ASSERT_GE(encoderId, 0);
    ASSERT_TRUE(c->setActiveDevice(encoderId));
    const QStringList names = c->captureFormatNames();
    ASSERT_EQ(names.size(), 7);
    EXPECT_EQ(names.at(2), QStringLiteral("720p Low"));
    EXPECT_TRUE(c->activeDeviceCanBeUsed()); // whatever the switcher's mode
    c->setCaptureFormatIndex(2);
    ASSERT_GE(c->captureQualityPercentage(), 0);
    c->setCaptureQuality(0);
    const int minimum = c->captureQualityValue();
    c->setCaptureQuality(100);
    const int maximum = c->captureQualityValue();
    ASSERT_GT(maximum, minimum);
    c->setCaptureQuality(50);
    EXPECT_EQ(c->captureQualityValue(), minimum + (maximum - minimum) / 2);
    EXPECT_EQ(c->captureQualityPercentage(), 50);
    c->setCaptureQuality(250);
    EXPECT_EQ(c->captureQualityValue(), maximum);
    c->setCaptureQuality(-1); // what is stored for a card
    EXPECT_EQ(c->captureQualityValue(), minimum);

    MediaLib::MediaFormat f;
    ASSERT_TRUE(c->currentCaptureFormat(f));
    EXPECT_EQ(f.container, 103);
    EXPECT_EQ(f.image.codec, 108u);
    EXPECT_TRUE(c->captureFilePath().endsWith(QStringLiteral("Switcher Capture.mp4")));
    // Back to the card: no quality.
    ASSERT_TRUE(c->setActiveDevice(deviceId(kCardName)));
    EXPECT_EQ(c->captureQualityPercentage(), -1);
}

TEST_F(ControllerTest, ClipsAreNamedWithTheFirstFreeNumber)
{
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    c->setCaptureProjectName(QStringLiteral("Take"));
    c->setCaptureEnabled(true);
    ASSERT_TRUE(c->clipMetadata());
    touch(folder + "/Take.avi");
    touch(folder + "/Take-00001.avi");
    MediaLib::MetaDataStore& store = *c->clipMetadata();
    ASSERT_EQ(c->assignClipName(store), MediaLibController::ClipNameResult::Assigned);
    EXPECT_EQ(QString::fromStdU16String(store.clipName()), QStringLiteral("Take-00002"));
    EXPECT_EQ(QString::fromStdU16String(store.clipPath()), folder);

    // Timeline capture also counts the bare name as taken.
    c->setCaptureTimeLine(true);
    c->setCaptureVideo(false);
    touch(folder + "/Take");
    ASSERT_EQ(c->assignClipName(store), MediaLibController::ClipNameResult::Assigned);
    EXPECT_EQ(QString::fromStdU16String(store.clipName()), QStringLiteral("Take-00001"));
}

TEST_F(ControllerTest, ClipPathsCarryTheContainersExtensionExceptForDpx)
{
    MediaLibController* c = makeController();
    c->setCaptureFolder(folder);
    EXPECT_EQ(c->captureFilePath(), folder + "/Switcher Capture.avi");
    c->setCaptureFormatIndex(4);
    EXPECT_EQ(c->captureFilePath(), folder + "/Switcher Capture");
}

// The project name may not hold ':'; the folder may (a Linux folder name can).
// A path that cannot be used says why: a folder that is missing or cannot be
// written is named as such, not as a bad file name.
TEST_F(ControllerTest, TheCapturePathIsUsableWhenItsFileCanBeMade)
{
    MediaLibController* c = makeController();
    struct Row {
        QString folder, project;
        bool usable;
        QString problem;
    };
    QDir().mkpath(folder + "/a:b");
    const QString badName = QStringLiteral("Please check that the filename and path are valid.");
    // Not even the superuser may make files there.
    const QString readOnly = QStringLiteral("/proc");
    const Row rows[] = {
        {folder, "Take", true, ""},
        {folder, "Ta:ke", false, badName + " A file name cannot hold \":\"."},
        {folder + "/a:b", "Take", true, ""},
        {folder + "/missing", "Take", false,
         "The folder \"" + folder + "/missing\" does not exist. Please choose another folder in Capture Setup."},
        {readOnly, "Take", false,
         "The folder \"/proc\" cannot be written to: No such file or directory. Please choose another folder in "
         "Capture Setup."},
        {folder + "/" + QString(600, 'x'), "Take", false, badName + " The folder's path is longer than 512 bytes."},
    };
    for (const Row& row : rows) {
        c->setCaptureFolder(row.folder);
        c->setCaptureProjectName(row.project);
        EXPECT_EQ(c->isCapturePathUsable(), row.usable) << row.folder.toStdString() << " " << row.project.toStdString();
        EXPECT_EQ(c->capturePathProblem(), row.problem) << row.folder.toStdString();
        EXPECT_FALSE(QFile::exists(row.folder + "/" + row.project)); // the probe is removed again
    }
}

// A project name is joined to the folder as it is: one that is a path, or
// that the system would read cut short or not at all, is refused with why,
// and no take can land outside the chosen folder ("../x" was usable and put
// the takes beside the folder).
TEST_F(ControllerTest, AProjectNameThatIsNoFileNameIsRefusedWithWhy)
{
    MediaLibController* c = makeController();
    const QString inside = folder + "/chosen";
    ASSERT_TRUE(QDir().mkpath(inside + "/sub"));
    const QString badName = QStringLiteral("Please check that the filename and path are valid. ");
    struct Row {
        QString project, reason;
    };
    const Row rows[] = {
        {"", "The file name is empty."},
        {".", "A file name cannot be \".\" or \"..\"."},
        {"..", "A file name cannot be \".\" or \"..\"."},
        {"../escaped", "A file name cannot hold \"/\": a name is not a path."},
        {"sub/Take", "A file name cannot hold \"/\": a name is not a path."},
        {"/tmp/Take", "A file name cannot hold \"/\": a name is not a path."},
        {QStringLiteral("Ta") + QChar(0) + QStringLiteral("ke"), "A file name cannot hold a control character."},
        {"Ta\nke", "A file name cannot hold a control character."},
        {QString(256, 'x'), "The file name is longer than 255 bytes."},
    };
    for (const Row& row : rows) {
        c->setCaptureFolder(inside);
        c->setCaptureProjectName(row.project);
        EXPECT_FALSE(c->isCapturePathUsable()) << row.project.toStdString();
        EXPECT_EQ(c->capturePathProblem(), badName + row.reason) << row.project.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/escaped"));
    EXPECT_TRUE(QDir(inside + "/sub").isEmpty());
    // A name as long as a file name may be is still taken.
    c->setCaptureProjectName(QString(255, 'x'));
    EXPECT_TRUE(c->isCapturePathUsable());
}

// The check makes and removes a file of its own only: a link at the
// project's name that points nowhere is left as it is, and nothing is made
// where it points.
TEST_F(ControllerTest, TheCheckNeitherRemovesALinkNorMakesAFileThroughIt)
{
    MediaLibController* c = makeController();
    const QString link = folder + "/Take", target = folder + "/elsewhere";
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    c->setCaptureFolder(folder);
    c->setCaptureProjectName(QStringLiteral("Take"));
    c->isCapturePathUsable();
    c->capturePathProblem();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Only a folder that is not there is called missing: a file in its place,
// or a folder the user may not reach, is refused with the system's reason
// (both said "does not exist").
TEST_F(ControllerTest, AFolderThatIsThereButUnusableIsNotCalledMissing)
{
    const QString aFile = folder + "/a-file", closed = folder + "/closed", inside = closed + "/takes";
    {
        QFile f(aFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(inside));
    // Everything open to the ordinary user but the folder around the takes.
    for (const QString& p : {folder, inside})
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    auto refusal = [](const QString& where, const char* reason) {
        return "The folder \"" + where + "\" cannot be written to: " + reason +
               ". Please choose another folder in Capture Setup.";
    };
    struct Row {
        QString folder;
        bool asUser; // root passes every permission check
        QString problem;
    };
    const Row rows[] = {
        {aFile, false, refusal(aFile, "Not a directory")},
        {aFile + "/below", false, refusal(aFile + "/below", "Not a directory")},
        {inside, true, refusal(inside, "Permission denied")},
        {folder + "/missing", true,
         "The folder \"" + folder + "/missing\" does not exist. Please choose another folder in Capture Setup."},
    };
    MediaLibController* c = makeController();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder.toStdString());
        c->setCaptureFolder(row.folder);
        c->setCaptureProjectName(QStringLiteral("Take"));
        const bool switched = row.asUser && ::geteuid() == 0 && ::seteuid(65534) == 0;
        const bool usable = c->isCapturePathUsable();
        const QString problem = c->capturePathProblem();
        if (switched) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        EXPECT_FALSE(usable);
        EXPECT_EQ(problem.toStdString(), row.problem.toStdString());
    }
}

// A folder on a read-only medium says so in the system's words; the
// superuser is stopped by it as anyone else is.
TEST_F(ControllerTest, AReadOnlyFolderIsRefusedWithTheSystemsReason)
{
    const QString mountPoint = folder + "/card";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (::mount("none", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "a read-only file system cannot be mounted here: " << std::strerror(errno);
    MediaLibController* c = makeController();
    c->setCaptureFolder(mountPoint);
    c->setCaptureProjectName(QStringLiteral("Take"));
    const bool usable = c->isCapturePathUsable();
    const QString problem = c->capturePathProblem();
    ::umount(QFile::encodeName(mountPoint).constData());
    EXPECT_FALSE(usable);
    EXPECT_EQ(problem, "The folder \"" + mountPoint +
                           "\" cannot be written to: Read-only file system. Please choose another folder in Capture "
                           "Setup.");
}

// A folder too long for a clip path refuses the recording with a message;
// it is never cut to a shorter (different) folder.
TEST_F(ControllerTest, AnOverLongClipFolderIsRefusedWithAMessage)
{
    MediaLibController* c = makeController();
    QString deep = folder;
    while (deep.toUtf8().size() <= MediaLibController::kMaxClipFolderBytes)
        deep += "/" + QString(100, QChar(0x00e9)); // two UTF-8 bytes each
    ASSERT_TRUE(QDir().mkpath(deep));
    c->setCaptureFolder(deep);
    ASSERT_TRUE(startCapturing(c));
    c->startRecord();
    EXPECT_EQ(c->worker()->requestedState(), 2); // not started
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().startsWith("OVIK cannot write your capture file to disk|"));
    EXPECT_TRUE(c->clipMetadata()->clipPath().empty());
}

// A take asked for without the palette (a script's "start take") meets the
// same check: a project name that is a path starts nothing outside the folder.
TEST_F(ControllerTest, ARecordAskedForWithAProjectNameThatIsAPathStartsNothing)
{
    MediaLibController* c = makeController();
    const QString inside = folder + "/chosen";
    ASSERT_TRUE(QDir().mkpath(inside));
    c->setCaptureFolder(inside);
    c->setCaptureProjectName(QStringLiteral("../escaped"));
    ASSERT_TRUE(startCapturing(c));
    c->startRecord();
    EXPECT_EQ(c->worker()->requestedState(), 2); // not started
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front(), QStringLiteral("OVIK cannot write your capture file to disk|Please check that the "
                                               "filename and path are valid. A file name cannot hold \"/\": a name "
                                               "is not a path."));
    EXPECT_TRUE(c->clipMetadata()->clipPath().empty());
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("escaped*")}, QDir::AllEntries).isEmpty());
}

TEST_F(ControllerTest, TheTimecodeCountsOnlyWhileRecordingAndResetsWhenItEnds)
{
    MediaLibController* c = makeController();
    c->setCaptureVideoMode(qmxVideoMode1080p25);
    c->setCaptureFolder(folder);
    ASSERT_TRUE(startCapturing(c));
    QSignalSpy timecodes(c, &MediaLibController::timeCodeChanged);
    PortavioCallback* preview = c->previewCallback();
    preview->DrawFrame(nullptr); // capturing, not recording
    ASSERT_TRUE(waitFor([&] { return timecodes.size() == 1; }));
    EXPECT_EQ(timecodes.last().at(0).toString(), QStringLiteral("00:00:00:00"));

    c->startRecord();
    tick(c->worker());
    ASSERT_TRUE(waitFor([&] { return c->state() == MediaLibStateRecording; }));
    for (int i = 0; i < 27; ++i)
        preview->DrawFrame(nullptr);
    ASSERT_TRUE(waitFor([&] { return timecodes.size() == 28; }));
    EXPECT_EQ(timecodes.last().at(0).toString(), QStringLiteral("00:00:01:02"));
    c->stopRecord();
    tick(c->worker());
    ASSERT_TRUE(waitFor([&] { return c->state() == MediaLibStateCapturing; }));
    EXPECT_EQ(timecodes.last().at(0).toString(), QStringLiteral("00:00:00:00"));
    // The next recording is the next free name.
    EXPECT_EQ(QString::fromStdU16String(c->clipMetadata()->clipName()), QStringLiteral("Switcher Capture"));
}

TEST_F(ControllerTest, LevelsOfTheMeterReachTheSignalAsLeftAndRight)
{
    MediaLibController* c = makeController();
    QSignalSpy levels(c, &MediaLibController::vuLevelsChanged);
    c->emitStatus();
    ASSERT_EQ(levels.size(), 1);
    EXPECT_EQ(levels.last().at(0).toDouble(), 0.0);
    EXPECT_EQ(levels.last().at(1).toDouble(), 0.0);
}

// ---------------------------------------------------------------- settings

TEST_F(ControllerTest, AcceptedSettingsAreStoredAndANewControllerRestoresThem)
{
    {
        MediaLibController* c = makeController();
        c->setCaptureFormatIndex(4);
        c->setCaptureFolder(folder);
        c->setCaptureProjectName(QStringLiteral("Show"));
        c->saveCaptureSettings();
    }
    Settings* s = Settings::instance();
    EXPECT_EQ(s->value("captureDeviceName").toString(), QString::fromLatin1(kCardName));
    EXPECT_EQ(s->value("captureQuality").toInt(), -1);
    EXPECT_EQ(s->value("captureFolder").toString(), folder);
    EXPECT_EQ(s->value("captureProjectName").toString(), QStringLiteral("Show"));
    EXPECT_EQ(s->value("captureFormatIndex").toInt(), 4);
    EXPECT_TRUE(s->value("captureVideo").toBool());
    EXPECT_FALSE(s->value("captureTimeLine").toBool());

    controllers.clear();
    MediaLibController* restored = makeController();
    int id = -1;
    ASSERT_TRUE(restored->activeDeviceId(id));
    EXPECT_EQ(id, deviceId(kCardName));
    EXPECT_EQ(restored->captureFormatIndex(), 4);
    EXPECT_EQ(restored->captureFolder(), folder);
    EXPECT_EQ(restored->captureProjectName(), QStringLiteral("Show"));
}

TEST_F(TwoDeviceTest, AStoredDeviceThatNoLongerExistsSelectsTheFirstDevice)
{
    Settings::instance()->setValue("captureDeviceName", QStringLiteral("Gone Card"));
    Settings::instance()->setValue("captureFormatIndex", 3);
    Settings::instance()->setValue("captureProjectName", QStringLiteral("Old"));
    MediaLibController* c = makeController();
    std::vector<MediaLib::DeviceInfo> devices;
    c->listDevices(devices);
    ASSERT_FALSE(devices.empty());
    int id = -1;
    ASSERT_TRUE(c->activeDeviceId(id));
    EXPECT_EQ(id, devices.front().id);
    EXPECT_EQ(c->captureFormatIndex(), 0);
    EXPECT_EQ(c->captureProjectName(), QStringLiteral("Switcher Capture"));
}

TEST_F(TwoDeviceTest, TheStoredEncoderIsRestoredWithItsQuality)
{
    {
        MediaLibController* c = makeController();
        ASSERT_TRUE(c->setActiveDevice(deviceId("Portavio Stream Encoder")));
        c->setCaptureFormatIndex(3);
        c->setCaptureQuality(40);
        c->saveCaptureSettings();
    }
    controllers.clear();
    MediaLibController* c = makeController();
    int id = -1;
    ASSERT_TRUE(c->activeDeviceId(id));
    EXPECT_EQ(id, deviceId("Portavio Stream Encoder"));
    EXPECT_EQ(c->captureFormatIndex(), 3);
    EXPECT_EQ(c->captureQualityPercentage(), 40);
}

// ---------------------------------------------------------------- no device layer

TEST_F(ControllerTest, WithoutTheCaptureDriverNothingIsBuilt)
{
    for (int status : {kDeviceLayerDriverMissing, kDeviceLayerDriverTooOld}) {
        MediaLibController::setDeviceManagerStatusSource([status] { return status; });
        MediaLibController c;
        EXPECT_FALSE(c.isDeviceLayerReady());
        EXPECT_EQ(c.worker(), nullptr);
        EXPECT_TRUE(c.captureFolder().isEmpty());
        QSignalSpy states(&c, &MediaLibController::stateChanged);
        EXPECT_FALSE(c.setActiveDevice(0));
        EXPECT_EQ(states.size(), 1);
        c.setCaptureEnabled(true);
        c.startRecord();
        EXPECT_EQ(c.state(), MediaLibStateOff);
    }
    MediaLibController::setDeviceManagerStatusSource(nullptr);
}

// ---------------------------------------------------------------- start in the background

// The program starts the device layer before its window; the layer waits
// for the hardware to report itself. The test holds that start until it
// lets it go.
class BackgroundStartTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        std::shared_ptr<MediaLib::DeviceManager> ready = manager;
        std::shared_future<void> released = go.get_future().share();
        MediaLibController::setDeviceManagerSource([ready, released](bool) {
            released.wait();
            return ready;
        });
        start = MediaLibController::startDeviceLayer();
    }
    void TearDown() override
    {
        release();
        start.wait();
        CaptureTest::TearDown();
    }
    void release()
    {
        if (!released) {
            released = true;
            go.set_value();
        }
    }

    std::promise<void> go;
    bool released = false;
    std::shared_future<void> start;
};

TEST_F(BackgroundStartTest, AControllerMadeMeanwhileFinishesItsStartWhenTheLayerAnswers)
{
    MediaLibController* c = makeController();
    EXPECT_FALSE(c->hasStarted());
    EXPECT_FALSE(c->isDeviceLayerReady());
    EXPECT_EQ(c->worker(), nullptr);
    int id = -1;
    EXPECT_FALSE(c->activeDeviceId(id));
    EXPECT_EQ(c->state(), MediaLibStateOff);

    QSignalSpy started(c, &MediaLibController::deviceLayerStarted);
    QSignalSpy usable(c, &MediaLibController::activeDeviceCanBeUsedChanged);
    release();
    ASSERT_TRUE(waitFor([&] { return !started.isEmpty(); }));
    EXPECT_TRUE(c->hasStarted());
    EXPECT_TRUE(c->isDeviceLayerReady());
    EXPECT_NE(c->worker(), nullptr);
    ASSERT_TRUE(c->activeDeviceId(id));
    EXPECT_EQ(id, deviceId(kCardName));
    EXPECT_EQ(c->captureFormatNames(), kCardFormats);
    // The palettes hear of the device chosen.
    ASSERT_FALSE(usable.isEmpty());
    EXPECT_TRUE(usable.last().at(0).toBool());

    // Later controllers find the layer there and start in their constructor.
    MediaLibController later;
    EXPECT_TRUE(later.hasStarted());
    EXPECT_TRUE(later.isDeviceLayerReady());
}

TEST_F(BackgroundStartTest, AControllerGoneBeforeTheLayerAnswersHearsNothingMore)
{
    auto c = std::make_unique<MediaLibController>();
    QSignalSpy started(c.get(), &MediaLibController::deviceLayerStarted);
    release();
    // The waiter may not have posted yet: the destructor waits for it, and
    // what it posts goes with the controller.
    c.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(started.isEmpty());
}

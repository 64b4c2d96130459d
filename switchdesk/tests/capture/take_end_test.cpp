// Every way a take can end, at several moments, on the simulated card and
// encoder and the media library's own capture node and recorder: the file
// that was written is closed and holds every picture recorded, another
// reader decodes it without a warning, the user is told what happened and
// what was kept, and the controller is left in a state that matches the
// hardware. Each row runs on a quiet machine and beside eight busy threads.
#include "CaptureDiskSpaceMonitor.h"
#include "CaptureNodes.h"
#include "CaptureTestSupport.h"
#include "Dialogs.h"
#include "ProgramFont.h"
#include "QtTestWait.h"
#include "TestWatchdog.h"
#include "UiColours.h"

#include "FileSizeLimit.h"
#include "files_test_support.h"

#include "medialib/CaptureNode.h"
#include "medialib/FileFormats.h"
#include "medialib/FileWriter.h"
#include "medialib/Recorder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace capturetest;

namespace {

enum class Cause {
    Stop,
    Unplug,
    DiskLow,
    LowThenFull,      // the disk watch stops the take, and the disk fills while what was captured is still going in
    LowThenSoundFull, // the disk watch stops the take, and only the sound still queued at its end finds no room
    SoundFull,        // only the sound still queued at the end of a stopped take finds no room
    DiskFull,
    FullAtFinish, // the disk fills, and its file then finds no room to be finished
    // The program runs under a file-size limit (the disk itself has room):
    // the take ends by itself before its file reaches it, and the file is
    // finished within it.
    FileStopsGrowing,
    FolderRemoved,
    FolderGoneUnnoticed, // the folder goes and no one clicks Stop: the disk watch looks next
    ProgramClosed,
    SwitcherGone,
    Stall,
    Refused,
    InputLost,
    StopsSending, // the device, still plugged in, stops streaming
    SoundStops,   // the card's pictures come on without their sound (a cable pulled from its audio input)
    SignalGone,   // the card's input signal goes: its pictures come marked as without a source
    // The switcher changes its video standard: capture in the old one stops,
    // and the device's signal changes with it.
    VideoModeChanged
};
enum class Moment { BeforeFirstFrame, MidTake, WhileStopping };

struct Row {
    const char* name;
    Cause cause;
    Moment moment;
    int frames;           // pictures in the file; -1: no file is left
    const char* message;  // part of the one message shown; empty: none
    int pace = 1;         // frame periods that pass for each picture the device delivers
    int behind = 0;       // pictures the device owes when Record comes, then hands over back to back
    int behindAtStop = 0; // pictures the device owes when Stop comes, then hands over back to back
    int stopWaitMs = -1;  // the worker's wait for a device that stops delivering; -1: its own
};

// Eight threads that keep the cores busy while a row runs.
class BusyMachine {
public:
    explicit BusyMachine(bool busy)
    {
        for (int i = 0; busy && i < 8; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1;
            });
    }
    ~BusyMachine()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// A file that is left but may not play: its finishing failed.
constexpr int kUnfinished = -2;

// Files may grow no further than they are: a file's index or movie atom, the
// last thing its writer puts in, finds no room, as on a disk filled to the
// last byte.
class FilesStopGrowing : public sdtest::FileSizeLimit {
public:
    explicit FilesStopGrowing(const QString& path) : FileSizeLimit(rlim_t(QFileInfo(path).size())) {}
};

// Files may grow 'ahead' bytes further than the take's is once it holds its
// first picture (as under `ulimit -f`): room for a few more pictures and
// what finishes the file, not for the take the device goes on delivering.
class FileSizeLimitAhead : public sdtest::FileSizeLimit {
public:
    FileSizeLimitAhead(const QString& path, qint64 ahead) : FileSizeLimit(rlim_t(QFileInfo(path).size() + ahead)) {}
};

// Little- and big-endian 32-bit values in a file's bytes.
qint64 le32(const QByteArray& bytes, int at)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return qint64(b[0]) | qint64(b[1]) << 8 | qint64(b[2]) << 16 | qint64(b[3]) << 24;
}
qint64 be32(const QByteArray& bytes, int at)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return qint64(b[0]) << 24 | qint64(b[1]) << 16 | qint64(b[2]) << 8 | qint64(b[3]);
}

// True once the AVI being recorded holds its first picture chunk whole on
// disk.
bool aviHoldsAPicture(const QByteArray& bytes)
{
    const int movi = bytes.indexOf("movi");
    // Stream 0's pictures: '00db' as this writer names them, '00dc' elsewhere.
    int chunk = -1;
    for (const char* id : {"00db", "00dc"}) {
        const int at = movi < 0 ? -1 : bytes.indexOf(id, movi);
        if (at >= 0 && (chunk < 0 || at < chunk))
            chunk = at;
    }
    if (chunk < 0 || chunk + 8 > bytes.size())
        return false;
    const qint64 length = le32(bytes, chunk + 4);
    return length > 0 && chunk + 8 + length <= bytes.size();
}

// True once the MP4 being recorded holds the slice of its first picture
// whole on disk. Its sound is written a second at a time, so the samples
// begin with a picture: length-prefixed units, the slice last.
bool mp4HoldsAPicture(const QByteArray& bytes)
{
    const int mdat = bytes.indexOf("mdat");
    if (mdat < 4)
        return false;
    // A 64-bit box size follows the type when the 32-bit one is 1.
    qint64 at = mdat + 4 + (be32(bytes, mdat - 4) == 1 ? 8 : 0);
    while (at + 5 <= bytes.size()) {
        const qint64 length = be32(bytes, int(at));
        const int type = uchar(bytes[int(at + 4)]) & 0x1f;
        if (length <= 0 || (uchar(bytes[int(at + 4)]) & 0x80))
            return false; // not a unit (yet): the writer has not come this far
        if (at + 4 + length > bytes.size())
            return false;
        if (type == 1 || type == 5)
            return true;
        at += 4 + length;
    }
    return false;
}

// True once the take's file holds its first picture whole: a busy machine
// leaves the writer behind the device, so a picture the device has handed
// over may not be in the file yet.
bool fileHoldsAPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return path.endsWith(QLatin1String(".mp4")) ? mp4HoldsAPicture(bytes) : aviHoldsAPicture(bytes);
}

std::string probe(const QString& path, const std::string& what)
{
    return filestest::run("ffprobe -v error " + what + " -of csv=p=0 '" + path.toStdString() + "'");
}

class TakeEndTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        MediaLibController::setCaptureElementFactory(nullptr);
        MediaLib::setDeviceTiming(&clock);
    }
    void plugDevices() override
    {
        CaptureTest::plugDevices();
        portavio::sim::EncoderConfig config;
        config.inputMode = qmxStreamingVideoInput720p50;
        config.keyInterval = 1;
        encoder = portavio::sim::plugEncoder(config);
    }
    // Pictures from the device, each handled before the next comes.
    void frames(portavio::sim::DeviceId device, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (owed > 0)
                --owed; // late: its period has passed already
            else
                clock.us += (device == card ? 40000 : 20000) * pace; // the card's PAL or the encoder's 50 Hz period
            portavio::sim::advanceFrames(device, 1);
            portavio::sim::waitIdle();
            if (device == card)
                waitFor([&] { return portavio::sim::cardStats(device).framesAlive <= 2; });
            QCoreApplication::processEvents();
        }
    }
    // Pictures from the device, whatever the writers hold of its earlier
    // ones: a writer held on the disk keeps the frames still on their way to
    // it (which of them depends on how a busy machine schedules the
    // conversion), so waiting for the card to get them back would wait for
    // ever.
    void deliver(portavio::sim::DeviceId device, int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.us += device == card ? 40000 : 20000;
            portavio::sim::advanceFrames(device, 1);
            portavio::sim::waitIdle();
        }
    }
    // Ticks until the state, the device delivering a picture a round only
    // when it is asked to.
    bool reach(MediaLibController* c, portavio::sim::DeviceId device, MediaLibState state, bool feed)
    {
        return waitFor([&] {
            if (feed)
                frames(device, 1);
            tick(c->worker());
            return c->state() == state;
        });
    }
    // The take's end: no picture comes any more, as after an unplug.
    bool settle(MediaLibController* c)
    {
        return waitFor([&] {
            tick(c->worker());
            return c->state() == MediaLibStateCapturing || c->state() == MediaLibStateOff;
        });
    }
    void expectFile(const QString& path, int frames) { expectFile(path, frames, frames); }
    // At least 'fewest' pictures and at most 'most' (-1 for fewest: no file).
    void expectFile(const QString& path, int fewest, int most)
    {
        const int frames = fewest;
        if (frames == kUnfinished) {
            // Its pictures are on disk, but nothing can say it plays.
            EXPECT_TRUE(QFile::exists(path)) << "what was written is not deleted";
            return;
        }
        if (frames < 0) {
            EXPECT_FALSE(QFile::exists(path)) << "an empty take leaves no file";
            return;
        }
        ASSERT_TRUE(QFile::exists(path));
        if (QFileInfo(path).isDir())
            return expectSequence(path, fewest, most);
        if (!filestest::haveTool("ffprobe"))
            return;
        const int counted =
            std::atoi(probe(path, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames").c_str());
        EXPECT_GE(counted, fewest);
        EXPECT_LE(counted, most);
        EXPECT_EQ(filestest::peerComplaints(path.toStdString()), "");
        if (checkSoundLength && path.endsWith(QLatin1String(".avi"))) {
            EXPECT_NEAR(soundSeconds(path), counted / 25.0, 1 / 25.0) << "the sound is not as long as the pictures";
        }
    }
    // The sound of a file as decoded, in seconds.
    static double soundSeconds(const QString& path)
    {
        const std::string bytes = filestest::run("ffmpeg -nostdin -v error -i '" + path.toStdString() +
                                                 "' -map 0:a:0 -ac 2 -ar 48000 -f s16le - | wc -c");
        return std::atof(bytes.c_str()) / (4 * 48000.0);
    }
    // A DPX take's folder: its pictures, each a whole file another reader
    // decodes, and the sound beside them as long as they are.
    void expectSequence(const QString& path, int fewest, int most)
    {
        const QStringList pictures = QDir(path).entryList({"*.dpx"}, QDir::Files, QDir::Name);
        EXPECT_GE(pictures.size(), fewest);
        EXPECT_LE(pictures.size(), most);
        const QString sound = path + "/" + QFileInfo(path).fileName() + ".wav";
        ASSERT_TRUE(QFile::exists(sound)) << "the pictures' sound is missing";
        if (!filestest::haveTool("ffprobe") || pictures.isEmpty())
            return;
        for (const QString& picture : {pictures.front(), pictures.back()})
            EXPECT_EQ(filestest::peerComplaints((path + "/" + picture).toStdString()), "") << picture.toStdString();
        EXPECT_EQ(filestest::peerComplaints(sound.toStdString()), "");
        EXPECT_NEAR(soundSeconds(sound), pictures.size() / 25.0, 1 / 25.0)
            << "the sound is not as long as the pictures";
    }
    void expectMessage(const char* part)
    {
        if (!*part) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            return;
        }
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.front().contains(QLatin1String(part))) << warnings.front().toStdString();
        // The box the program shows fits all of it.
        const int bar = warnings.front().indexOf('|');
        PopupDialog box(QStringLiteral(":/Common_icon_warning_red.png"), warnings.front().left(bar),
                        warnings.front().mid(bar + 1), QStringLiteral("OK"), QString());
        const QRect needed =
            QFontMetrics(programFont(5, 1))
                .boundingRect(QRect(0, 0, box.messageRect().width(), 1 << 20), Qt::TextWordWrap, box.message());
        EXPECT_LE(needed.height(), box.messageRect().height());
        EXPECT_LT(box.messageRect().bottom(), box.buttons().front()->y());
    }
    // The recorder finds the disk full, which its graph reports: the
    // controller hears it before anything the graph sends after.
    static void diskFills(MediaLibController* c)
    {
        c->pipelineStateNode()->handleMessage(
            std::make_shared<MediaLib::Messaging::Message>(MediaLib::Messaging::msgDiskFull));
    }
    // The same, found by the sound the recorder still held when the take
    // ended, all its pictures already written.
    static void diskFillsForTheLastSound(MediaLibController* c)
    {
        c->pipelineStateNode()->handleMessage(
            std::make_shared<MediaLib::Messaging::DiskFullMessage>(u"Switcher Capture.avi", true));
    }
    // Once a picture is in the take's file, the disk fills: the file grows
    // no further while the take ends (until 'ended' says it has).
    template <typename Ended>
    bool fillDiskBeforeTheFileIsFinished(MediaLibController* c, const QString& path, Ended ended)
    {
        if (!waitFor([&] { return fileHoldsAPicture(path); }))
            return false;
        FilesStopGrowing full(path);
        diskFills(c);
        return ended();
    }
    // Once a picture is in the take's file, a file-size limit a little ahead
    // of it is set, and the device delivers until the take ends by itself,
    // no one stopping it; the limit stays until the take has closed its file.
    // 'delivered': the pictures delivered meanwhile.
    bool reachTheFileSizeLimit(MediaLibController* c, portavio::sim::DeviceId device, const QString& path,
                               int& delivered)
    {
        if (!waitFor([&] { return fileHoldsAPicture(path); }))
            return false;
        // An AVI's indexes take some 200 KB at its end, an MP4's movie atom
        // some 40 KB; a card's picture some 50 KB, an encoder's some 4 KB.
        FileSizeLimitAhead limit(path, device == card ? 512 << 10 : 160 << 10);
        if (!limit.set())
            return false;
        const bool ended = waitFor([&] {
            frames(device, 1);
            ++delivered;
            tick(c->worker());
            return !c->isRecording();
        });
        EXPECT_TRUE(ended) << "the take ran on past the file-size limit";
        return ended && settle(c);
    }
    // The free space the disk watch sees drops to nothing.
    void diskRunsOut(MediaLibController* c)
    {
        c->diskSpaceMonitor()->setFreeSpaceQuery([](const QString&, uint64_t& bytes) {
            bytes = 0;
            return true;
        });
        QMetaObject::invokeMethod(c->diskSpaceMonitor(), "checkDiskSpace", Qt::DirectConnection);
    }
    // What the window does when the switcher goes: it stops the take, waits
    // for it to end (the device delivering meanwhile) and turns capture off.
    // The window says why in a box of its own, so the take says nothing.
    bool switcherGoes(MediaLibController* c, portavio::sim::DeviceId device)
    {
        c->stopRecord();
        if (!waitFor([&] {
                // The stop is seen before the device delivers again: a
                // card's take ends on it, an encoder's waits for the
                // pictures it still owes.
                tick(c->worker());
                if (!c->isRecording())
                    return true;
                frames(device, 1);
                return false;
            }))
            return false;
        c->setCaptureEnabled(false);
        return waitFor([&] {
            tick(c->worker());
            return c->state() == MediaLibStateOff;
        });
    }
    // The last "can the device be used" the palette was told; none: it
    // still believes what it was told before the row.
    static std::shared_ptr<std::optional<bool>> listenToUsability(MediaLibController* c)
    {
        auto told = std::make_shared<std::optional<bool>>();
        QObject::connect(c, &MediaLibController::activeDeviceCanBeUsedChanged, c,
                         [told](bool usable) { *told = usable; });
        return told;
    }
    // The card in PAL, into a file of the card's format (AVI Motion JPEG
    // unless a row says otherwise) in the row's folder.
    bool chooseCardAvi(MediaLibController* c)
    {
        if (!c->setCaptureVideoMode(qmxVideoModePAL))
            return false;
        c->setCaptureFolder(folder);
        c->setCaptureFormatIndex(cardFormat);
        return true;
    }
    // Where the card's take is written: a movie file, or a DPX take's folder.
    QString cardTakePath() const
    {
        return folder + (cardFormat >= kFirstDpxFormat ? "/Switcher Capture" : "/Switcher Capture.avi");
    }
    // A card take into an AVI Motion JPEG file at 'path' that holds six
    // pictures, the first of them on disk; null when it could not be made.
    MediaLibController* startCardTakeWithPictures(const QString& path)
    {
        MediaLibController* c = makeController();
        if (!chooseCardAvi(c))
            return nullptr;
        c->setCaptureEnabled(true);
        if (!reach(c, card, MediaLibStateCapturing, true))
            return nullptr;
        c->startRecord();
        if (!reach(c, card, MediaLibStateRecording, true))
            return nullptr;
        frames(card, 6);
        return waitFor([&] { return fileHoldsAPicture(path); }) ? c : nullptr;
    }
    void runCardRow(const Row& row)
    {
        if (row.cause == Cause::Refused)
            return runRefusedRow(row, card);
        MediaLibController* c = makeController();
        if (row.stopWaitMs >= 0)
            c->worker()->setStopWaitMs(row.stopWaitMs);
        const auto told = listenToUsability(c);
        ASSERT_TRUE(chooseCardAvi(c));
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, card, MediaLibStateCapturing, true));
        // A busy machine leaves the card behind: the frames it captured
        // meanwhile come after the click, back to back, and are not the take's.
        fallBehind(row.behind);
        c->startRecord();
        // A card's take begins before its first picture.
        ASSERT_TRUE(reach(c, card, MediaLibStateRecording, false));
        const QString path = cardTakePath();
        if (row.moment != Moment::BeforeFirstFrame)
            frames(card, 6 + row.behind);
        int delivered = 0; // pictures delivered once a row's own end began
        // Behind at Stop: the frames it captured before it are the take's.
        fallBehind(row.behindAtStop);
        if (row.moment == Moment::WhileStopping) {
            c->stopRecord();
            tick(c->worker());
        }
        switch (row.cause) {
        case Cause::Stop:
            c->stopRecord();
            lookOnlyWhenTicked(c, row);
            if (row.behindAtStop > 0) {
                ASSERT_TRUE(reach(c, card, MediaLibStateCapturing, true));
            }
            break;
        case Cause::Stall:
            // The card stays plugged in but sends nothing more; the stop
            // then waits for it in vain.
            clock.us += 2000000;
            c->stopRecord();
            break;
        case Cause::Unplug:
            portavio::sim::unplug(card);
            portavio::sim::waitIdle();
            ASSERT_TRUE(waitFor([&] { return !c->activeDeviceCanBeUsed(); }));
            break;
        case Cause::DiskLow:
            diskRunsOut(c);
            break;
        case Cause::LowThenFull:
            diskRunsOut(c);
            diskFills(c);
            break;
        case Cause::LowThenSoundFull:
            diskRunsOut(c);
            diskFillsForTheLastSound(c);
            break;
        case Cause::DiskFull:
            diskFills(c);
            break;
        case Cause::SoundFull:
            diskFillsForTheLastSound(c);
            break;
        case Cause::FullAtFinish:
            ASSERT_TRUE(fillDiskBeforeTheFileIsFinished(c, path, [&] { return settle(c); }));
            break;
        case Cause::FileStopsGrowing:
            ASSERT_TRUE(reachTheFileSizeLimit(c, card, path, delivered));
            break;
        case Cause::SwitcherGone:
            ASSERT_TRUE(switcherGoes(c, card));
            break;
        case Cause::FolderRemoved:
            QDir(folder).removeRecursively();
            frames(card, 2);
            c->stopRecord();
            break;
        case Cause::FolderGoneUnnoticed:
            QDir(folder).removeRecursively();
            frames(card, 2);
            QMetaObject::invokeMethod(c->diskSpaceMonitor(), "checkDiskSpace", Qt::DirectConnection);
            break;
        case Cause::ProgramClosed:
            controllers.clear();
            expectFile(path, row.frames);
            expectMessage(row.message);
            return;
        case Cause::InputLost:
            // The switcher's output changes to a mode the card was not set
            // to: the card goes on delivering, marked as without a source.
            loseInput(card);
            frames(card, 4);
            c->stopRecord();
            break;
        case Cause::VideoModeChanged:
            ASSERT_TRUE(switchTo1080p25(c, card));
            break;
        case Cause::SoundStops:
        case Cause::SignalGone:
            if (row.cause == Cause::SoundStops)
                portavio::sim::setAudioPresent(card, false);
            else
                portavio::sim::setSignalPresent(card, false);
            portavio::sim::waitIdle();
            frames(card, 4);
            c->stopRecord();
            break;
        case Cause::Refused:
        case Cause::StopsSending: // the encoder's row only
            break;
        }
        ASSERT_TRUE(settle(c));
        if (row.cause == Cause::FileStopsGrowing)
            expectFile(path, 1, 6 + delivered);
        else
            expectFile(path, row.cause == Cause::FullAtFinish ? kUnfinished : row.frames);
        expectMessage(row.message);
        // The palette shows what the hardware is: a card that went is missing.
        EXPECT_EQ(c->activeDeviceCanBeUsed(), row.cause != Cause::Unplug);
        if (row.cause == Cause::Unplug) {
            EXPECT_TRUE(waitFor([&] {
                tick(c->worker());
                return c->state() == MediaLibStateOff;
            }));
        }
        EXPECT_EQ(told->value_or(true), c->activeDeviceCanBeUsed()) << "the palette was told otherwise";
        expectPaletteMatchesDevice(c);
    }

    // The switcher goes to 1080p25: the controller hears of it as from the
    // main window, and the card's input follows the switcher's output. The
    // take and capture end; a device still owing pictures hands them over.
    bool switchTo1080p25(MediaLibController* c, portavio::sim::DeviceId device)
    {
        c->setCaptureVideoMode(qmxVideoMode1080p25);
        if (device == card) {
            portavio::sim::changeSignal(card, portavio::fourcc("Hp25"));
            portavio::sim::waitIdle();
        }
        return waitFor([&] {
            tick(c->worker());
            if (c->state() == MediaLibStateOff)
                return true;
            if (device != card)
                frames(device, 1);
            return false;
        });
    }
    // The signal into the device goes: an encoder sees no input mode any
    // more and stops encoding by itself; a card sees a mode it was not set to.
    void loseInput(portavio::sim::DeviceId device)
    {
        if (device == card) {
            portavio::sim::changeSignal(card, portavio::fourcc("Hp30"));
        } else {
            portavio::sim::setEncoderInputMode(device, qmxStreamingVideoInputUnknown);
            portavio::sim::setEncoderMode(device, portavio::fourcc("idle"));
        }
        portavio::sim::waitIdle();
    }
    // Capture is shown on exactly while the capture element runs: once
    // everything the graph was told has been handled, and the worker has
    // looked, the two agree.
    void expectPaletteMatchesDevice(MediaLibController* c)
    {
        for (int i = 0; i < 10; ++i) {
            settleGraph(c);
            tick(c->worker());
        }
        if (c->state() == MediaLibStateCapturing || c->state() == MediaLibStateOff) {
            EXPECT_EQ(c->state() == MediaLibStateCapturing, c->captureElement()->isInState(1))
                << "capture shown " << (c->state() == MediaLibStateOff ? "off" : "on")
                << " while the device is the other way";
        }
    }

    // The next row starts on fresh devices, controller and folder.
    void freshRig()
    {
        owed = 0;
        controllers.clear();
        warnings.clear();
        manager.reset();
        portavio::sim::reset();
        portavio::sim::setClockMode(portavio::sim::ClockMode::Manual);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        plugDevices();
        startManager();
    }
    // Everything posted to the capture graph's hub before now has been
    // handled, and the signals it sent have arrived: a message of the test's
    // own tells when the hub lets go of it.
    static void settleGraph(MediaLibController* c)
    {
        struct Probe : MediaLib::Messaging::Message {
            explicit Probe(std::atomic<bool>* done) : Message(0xfff0), done(done) {}
            ~Probe() override { *done = true; }
            std::atomic<bool>* done;
        };
        std::atomic<bool> done{false};
        c->captureElement()->postMessage(std::make_shared<Probe>(&done));
        waitFor([&] { return done.load(); });
        QCoreApplication::processEvents();
    }
    // The encoder becomes the capture device, recording into the row's folder.
    bool selectEncoder(MediaLibController* c)
    {
        const int id = deviceId("Portavio Stream Encoder");
        if (id < 0 || !c->setActiveDevice(id))
            return false;
        c->setCaptureFolder(folder);
        c->setCaptureFormatIndex(0); // Native: the input's 720p50
        return true;
    }
    // An encoder take: every unit is a key unit, so the take begins with the
    // first picture after the start. frames: pictures delivered while it
    // records; the file holds them all.
    void runEncoderRow(const Row& row)
    {
        if (row.cause == Cause::Refused)
            return runRefusedRow(row, encoder);
        MediaLibController* c = makeController();
        if (row.stopWaitMs >= 0)
            c->worker()->setStopWaitMs(row.stopWaitMs);
        const auto told = listenToUsability(c);
        ASSERT_TRUE(selectEncoder(c));
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
        // The take is armed once the encoder's stream is ready to record;
        // pictures the encoder makes from then on belong to it.
        int64_t armedAt = -1;
        QObject listener;
        QObject::connect(c, &MediaLibController::stateChanged, &listener, [&](MediaLibState s) {
            if (s == MediaLibStateRecordStarting && armedAt < 0)
                armedAt = clock.us;
        });
        if (row.behind > 0) {
            // The encoder has run a while, then falls behind: its pictures
            // of that time come later, back to back.
            ASSERT_TRUE(waitFor([&] {
                frames(encoder, 1);
                return c->captureElement()->isReadyToRecord();
            }));
            clock.us += 20000 * row.behind;
            owed = row.behind;
        }
        const int64_t recordAt = clock.us;
        pace = row.pace;
        c->startRecord();
        const QString path = folder + "/Switcher Capture.mp4";
        if (row.moment == Moment::BeforeFirstFrame) {
            tick(c->worker());
            ASSERT_TRUE(c->isRecording());
        } else {
            ASSERT_TRUE(reach(c, encoder, MediaLibStateRecording, true));
            frames(encoder, row.frames);
        }
        if (row.moment == Moment::WhileStopping) {
            // Behind at Stop: the pictures it made before it are the take's.
            clock.us += 20000 * row.behindAtStop;
            owed = row.behindAtStop;
            // The stop waits for the picture the encoder is still sending.
            c->stopRecord();
            tick(c->worker());
            ASSERT_EQ(c->state(), MediaLibStateRecordStopping);
            lookOnlyWhenTicked(c, row);
        }
        // Every picture the encoder made after the start and before the end,
        // on its own clock. An encoder behind time still owes the pictures of
        // the time the take ran, and the take waits for them; pictures it
        // owed from before the start are not the take's.
        const int delivered = int((clock.us - (armedAt < 0 ? recordAt : armedAt)) / 20000);
        // An end that comes at once loses the picture the encoder was still
        // sending; an encoder behind time begins the take a few pictures
        // after it was armed, which the time it ran then leaves out.
        const int early = row.pace > 1 ? 6 * row.pace : 2;
        // An encoder that goes, or stops sending, while it still owes
        // pictures from before the Stop never hands them over.
        const int neverCame = row.cause == Cause::Unplug || row.cause == Cause::StopsSending ? row.behindAtStop : 0;
        int sizeLimitDelivered = 0; // pictures delivered under the file-size limit
        switch (row.cause) {
        case Cause::Stop:
            c->stopRecord();
            // Capture goes on: the encoder hands over what it still owed.
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::Unplug:
            portavio::sim::unplug(encoder);
            portavio::sim::waitIdle();
            ASSERT_TRUE(waitFor([&] { return !c->activeDeviceCanBeUsed(); }));
            ASSERT_TRUE(settle(c));
            break;
        case Cause::ProgramClosed:
            controllers.clear();
            break;
        case Cause::DiskLow:
            diskRunsOut(c);
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::LowThenFull:
            diskRunsOut(c);
            diskFills(c);
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::DiskFull:
            diskFills(c);
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::LowThenSoundFull:
            diskRunsOut(c);
            diskFillsForTheLastSound(c);
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::SoundFull:
            diskFillsForTheLastSound(c);
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::FullAtFinish:
            ASSERT_TRUE(fillDiskBeforeTheFileIsFinished(
                c, path, [&] { return reach(c, encoder, MediaLibStateCapturing, true); }));
            break;
        case Cause::FileStopsGrowing:
            ASSERT_TRUE(reachTheFileSizeLimit(c, encoder, path, sizeLimitDelivered));
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::FolderRemoved:
        case Cause::FolderGoneUnnoticed:
            QDir(folder).removeRecursively();
            frames(encoder, 2);
            if (row.cause == Cause::FolderRemoved)
                c->stopRecord();
            else
                QMetaObject::invokeMethod(c->diskSpaceMonitor(), "checkDiskSpace", Qt::DirectConnection);
            ASSERT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            break;
        case Cause::SwitcherGone:
            ASSERT_TRUE(switcherGoes(c, encoder));
            break;
        case Cause::InputLost:
            // The encoder ends the take itself and stops its input.
            loseInput(encoder);
            {
                // A take left waiting would wait for ever: the safety
                // timeout ends the wait, and the row fails.
                const QDeadlineTimer safety = sdtest::waitDeadline();
                waitFor([&] {
                    tick(c->worker());
                    return !c->isRecording() || safety.hasExpired();
                });
            }
            ASSERT_FALSE(c->isRecording()) << "the take still waits for a picture that never comes";
            settleGraph(c); // what the end posted has arrived
            break;
        case Cause::Refused:
        case Cause::SoundStops: // the card's rows only
        case Cause::SignalGone:
            break;
        case Cause::VideoModeChanged:
            ASSERT_TRUE(switchTo1080p25(c, encoder));
            break;
        case Cause::StopsSending:
            // The encoder leaves encoding for a mode of its own, unasked: it
            // no longer streams, and no input change is reported.
            portavio::sim::setEncoderMode(encoder, portavio::fourcc("munk"));
            portavio::sim::waitIdle();
            ASSERT_TRUE(settle(c));
            break;
        case Cause::Stall:
            // The encoder stays plugged in but sends nothing more while the
            // take runs on; the stop then waits for it in vain.
            clock.us += 2000000;
            c->stopRecord();
            ASSERT_TRUE(settle(c));
            break;
        }
        pace = 1;
        owed = 0;
        if (row.cause == Cause::FullAtFinish)
            expectFile(path, kUnfinished);
        else if (row.cause == Cause::FileStopsGrowing)
            expectFile(path, 1, row.frames + sizeLimitDelivered);
        else
            expectFile(path, row.frames < 0 ? -1 : delivered - neverCame - early,
                       row.frames < 0 ? 0 : delivered - neverCame + 3);
        expectMessage(row.message);
        if (row.cause == Cause::ProgramClosed)
            return;
        // The palette shows what the hardware is.
        EXPECT_EQ(c->activeDeviceCanBeUsed(), row.cause != Cause::Unplug);
        EXPECT_FALSE(c->isRecording());
        if (row.cause == Cause::Unplug) {
            EXPECT_TRUE(waitFor([&] {
                tick(c->worker());
                return c->state() == MediaLibStateOff;
            }));
        }
        EXPECT_EQ(told->value_or(true), c->activeDeviceCanBeUsed()) << "the palette was told otherwise";
        expectPaletteMatchesDevice(c);
        if (row.cause == Cause::InputLost) {
            EXPECT_EQ(c->state(), MediaLibStateOff) << "capture shown running while the encoder sends nothing";
        }
    }

    // The device refuses to start when capture is switched on, and the
    // user clicks Record as soon as the palette lets them: the user is told
    // why, nothing is left on disk, and capture is shown off, as the device
    // is; once it accepts, capture runs again.
    void runRefusedRow(const Row& row, portavio::sim::DeviceId device)
    {
        MediaLibController* c = makeController();
        const auto told = listenToUsability(c);
        QString path = folder + "/Switcher Capture.mp4";
        if (device == card) {
            ASSERT_TRUE(chooseCardAvi(c));
            path = folder + "/Switcher Capture.avi";
            portavio::sim::failVideoEnables(card, 2, E_ACCESSDENIED); // both tries of one enable
        } else {
            ASSERT_TRUE(selectEncoder(c));
            portavio::sim::failEncoderStarts(encoder, 1);
        }
        c->setCaptureEnabled(true);
        tick(c->worker());
        ASSERT_NE(c->state(), MediaLibStateOff);
        // The palette shows capture running, or it has gone off again.
        ASSERT_TRUE(waitFor([&] {
            frames(device, 1);
            tick(c->worker());
            return c->state() == MediaLibStateCapturing || c->state() == MediaLibStateOff;
        }));
        if (c->state() == MediaLibStateCapturing)
            c->startRecord();
        // Each round lets the graph handle all it was told: a controller
        // that heard the refusal is off within a few.
        for (int i = 0; i < 10 && c->state() != MediaLibStateOff; ++i) {
            settleGraph(c);
            tick(c->worker());
        }
        expectFile(path, row.frames, 0);
        expectMessage(row.message);
        ASSERT_EQ(c->state(), MediaLibStateOff) << "capture shown running while the encoder sends nothing";
        EXPECT_FALSE(c->isRecording());
        EXPECT_TRUE(c->activeDeviceCanBeUsed());
        EXPECT_EQ(told->value_or(true), c->activeDeviceCanBeUsed()) << "the palette was told otherwise";
        warnings.clear();
        c->setCaptureEnabled(true);
        EXPECT_TRUE(reach(c, device, MediaLibStateCapturing, true));
        EXPECT_TRUE(waitFor([&] {
            frames(device, 1);
            return c->captureElement()->isReadyToRecord();
        })) << "the device streams again";
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    // A row that sets the worker's wait has it look at the stopping take only
    // when the row ticks it, each time after a picture: a timer's look of its
    // own in between would see none.
    static void lookOnlyWhenTicked(MediaLibController* c, const Row& row)
    {
        if (row.stopWaitMs >= 0)
            c->worker()->timer()->stop();
    }

    // The device is n frame periods behind: its pictures of that time come later.
    void fallBehind(int n)
    {
        clock.us += 40000 * n;
        owed = n;
    }

    portavio::sim::DeviceId encoder = -1;
    // The card's format in the capture palette's list (AVI Motion JPEG).
    int cardFormat = 3;
    // A card's AVI must hold sound as long as its pictures (the tables
    // leave that to the sweep of every format).
    bool checkSoundLength = false;
    static constexpr int kFirstDpxFormat = 4;
    int pace = 1;
    int owed = 0; // pictures still to come back to back, their time already passed
    // Moves on by the devices' frames: 'pace' frame periods for every
    // picture delivered (2: the device runs at half speed, as an encoder on
    // a machine too busy for it).
    devtest::PictureClock clock;
};

const char* const kGone = "because the capture device was disconnected. What was recorded until then is kept";
const char* const kStalled = "the capture device stopped delivering pictures before the end of the recording";
// The disk watch's warning goes on with what the take left.
const char* const kLow = "You have less than 30 seconds of space left on your disk. What was recorded until then is "
                         "kept in";
const char* const kLowNothing = "You have less than 30 seconds of space left on your disk. Nothing had been written";
const char* const kRefused = "The capture device refused to start, so nothing is captured or recorded.";
const char* const kFull = "The recording was stopped because the disk is full. What was recorded until then is kept";
// A file that could not be finished is never told as kept.
const char* const kFullUnfinished = "The recording was stopped because the disk is full. Its file could not be "
                                    "finished, so it may not play. What was written is in";
const char* const kFullAfterStop = "The disk became full while the recording was being stopped, so its last pictures "
                                   "may be missing. What was recorded until then is kept";
// Its pictures are whole: only the end of its sound found no room.
const char* const kSoundFullAfterStop = "The disk became full while the recording was being stopped, so the end of "
                                        "its sound may be missing. What was recorded until then is kept";
const char* const kGoneAfterStop = "The capture device was disconnected while the recording was being stopped, so "
                                   "its last pictures may be missing. What was recorded until then is kept";
const char* const kStoppedAfterStop = "The capture device stopped delivering pictures while the recording was "
                                      "being stopped, so its last pictures may be missing. What was recorded until "
                                      "then is kept";
// A take whose file reaches the file-size limit ends by itself, its file
// finished within the limit, and the user hears the system's reason.
const char* const kReachedSizeLimit = "The recording was stopped because its file could not be written: File too "
                                      "large. What was recorded until then is kept in";
const char* const kModeChanged = "The recording was stopped because the switcher's video standard changed, which "
                                 "switched capture off. What was recorded until then is kept";
const char* const kInputLost = "The recording was stopped because the encoder lost its input signal. What was "
                               "recorded until then is kept";

const Row kCardRows[] = {
    {"stop, before the first frame", Cause::Stop, Moment::BeforeFirstFrame, -1, "Nothing Was Recorded"},
    {"stop, mid-take", Cause::Stop, Moment::MidTake, 6, ""},
    {"stop, mid-take, the card behind at Record", Cause::Stop, Moment::MidTake, 6, "", 1, 5},
    {"stop, mid-take, the card behind at Stop", Cause::Stop, Moment::MidTake, 6 + 7, "", 1, 0, 7},
    {"stop, mid-take, the card behind at Record and at Stop", Cause::Stop, Moment::MidTake, 6 + 3, "", 1, 4, 3},
    // A card far behind on a busy machine hands over what it owes slowly:
    // every picture after the stop's wait has passed, none of them lost and
    // the card not blamed.
    {"stop, mid-take, the card behind at Stop, handing over slowly", Cause::Stop, Moment::MidTake, 6 + 7, "", 1, 0, 7,
     0},
    {"card stalls, mid-take", Cause::Stall, Moment::MidTake, 6, kStalled},
    {"unplug, before the first frame", Cause::Unplug, Moment::BeforeFirstFrame, -1, "Nothing had been written"},
    {"unplug, mid-take", Cause::Unplug, Moment::MidTake, 6, kGone},
    {"unplug, while stopping", Cause::Unplug, Moment::WhileStopping, 6, ""},
    {"disk almost full, before the first frame", Cause::DiskLow, Moment::BeforeFirstFrame, -1, kLowNothing},
    {"disk almost full, mid-take", Cause::DiskLow, Moment::MidTake, 6, kLow},
    {"disk almost full, then full while the take stops", Cause::LowThenFull, Moment::MidTake, 6, kFullAfterStop},
    {"folder removed, mid-take", Cause::FolderRemoved, Moment::MidTake, -1, "was removed"},
    {"folder removed, mid-take, no one stops the take", Cause::FolderGoneUnnoticed, Moment::MidTake, -1, "was removed"},
    {"switcher disconnected, before the first frame", Cause::SwitcherGone, Moment::BeforeFirstFrame, -1,
     "Nothing Was Recorded"},
    {"switcher disconnected, mid-take", Cause::SwitcherGone, Moment::MidTake, 6, ""},
    {"switcher disconnected, while stopping", Cause::SwitcherGone, Moment::WhileStopping, 6, ""},
    {"disk full, mid-take", Cause::DiskFull, Moment::MidTake, 6, kFull},
    {"disk full, while stopping", Cause::DiskFull, Moment::WhileStopping, 6, kFullAfterStop},
    {"disk full for the last sound only, while stopping", Cause::SoundFull, Moment::WhileStopping, 6,
     kSoundFullAfterStop},
    {"disk almost full, then full for the last sound only", Cause::LowThenSoundFull, Moment::MidTake, 6,
     kSoundFullAfterStop},
    {"disk full, no room left to finish the file", Cause::FullAtFinish, Moment::MidTake, 6, kFullUnfinished},
    {"program closed, before the first frame", Cause::ProgramClosed, Moment::BeforeFirstFrame, -1, ""},
    {"program closed, mid-take", Cause::ProgramClosed, Moment::MidTake, 6, ""},
    {"program closed, while stopping", Cause::ProgramClosed, Moment::WhileStopping, 6, ""},
    {"card refuses to start, Record clicked at once", Cause::Refused, Moment::BeforeFirstFrame, -1, kRefused},
    {"the input changes mode, mid-take", Cause::InputLost, Moment::MidTake, 10, ""},
    {"the input changes mode, while stopping", Cause::InputLost, Moment::WhileStopping, 6, ""},
    {"the input changes mode, while stopping, the card behind", Cause::InputLost, Moment::WhileStopping, 6 + 3, "", 1,
     0, 3},
    {"the sound stops, mid-take", Cause::SoundStops, Moment::MidTake, 10, ""},
    {"the sound stops, while stopping", Cause::SoundStops, Moment::WhileStopping, 6, ""},
    {"the input signal goes, mid-take", Cause::SignalGone, Moment::MidTake, 10, ""},
    {"the input signal goes, while stopping", Cause::SignalGone, Moment::WhileStopping, 6, ""},
    {"the switcher changes its video standard, before the first frame", Cause::VideoModeChanged,
     Moment::BeforeFirstFrame, -1, "the switcher's video standard changed"},
    {"the switcher changes its video standard, mid-take", Cause::VideoModeChanged, Moment::MidTake, 6, kModeChanged},
    {"the switcher changes its video standard, while stopping", Cause::VideoModeChanged, Moment::WhileStopping, 6, ""},
};

} // namespace

TEST_F(TakeEndTest, EveryEndOfACardTakeKeepsItsPicturesAndSaysWhy)
{
    for (const bool busy : {false, true}) {
        for (const Row& row : kCardRows) {
            SCOPED_TRACE(std::string(row.name) + (busy ? ", busy machine" : ", quiet machine"));
            BusyMachine machine(busy);
            runCardRow(row);
            freshRig();
            if (HasFatalFailure())
                return;
            sdtest::beat(); // a row done: the table is long, not hung
        }
    }
}

const Row kEncoderRows[] = {
    {"stop, before the first picture", Cause::Stop, Moment::BeforeFirstFrame, -1, "Nothing Was Recorded"},
    {"stop, mid-take", Cause::Stop, Moment::MidTake, 20, ""},
    {"stop, mid-take, the encoder at half speed", Cause::Stop, Moment::MidTake, 20, "", 2},
    {"stop, mid-take, the encoder catching up", Cause::Stop, Moment::MidTake, 60, "", 1, 25},
    {"stop, the encoder behind at Stop, handing over slowly", Cause::Stop, Moment::WhileStopping, 20, "", 1, 0, 25, 0},
    {"unplug, mid-take", Cause::Unplug, Moment::MidTake, 20, kGone},
    {"disk almost full, mid-take", Cause::DiskLow, Moment::MidTake, 20, kLow},
    {"disk almost full, then full while the take stops", Cause::LowThenFull, Moment::MidTake, 20, kFullAfterStop},
    {"folder removed, mid-take", Cause::FolderRemoved, Moment::MidTake, -1, "was removed"},
    {"folder removed, mid-take, no one stops the take", Cause::FolderGoneUnnoticed, Moment::MidTake, -1, "was removed"},
    {"encoder stalls, mid-take", Cause::Stall, Moment::MidTake, 20, kStalled},
    {"unplug, while stopping", Cause::Unplug, Moment::WhileStopping, 20, ""},
    {"disk full, while stopping", Cause::DiskFull, Moment::WhileStopping, 20, kFullAfterStop},
    {"disk full for the last sound only, while stopping", Cause::SoundFull, Moment::WhileStopping, 20,
     kSoundFullAfterStop},
    {"disk full, no room left to finish the file", Cause::FullAtFinish, Moment::MidTake, 20, kFullUnfinished},
    {"switcher disconnected, before the first picture", Cause::SwitcherGone, Moment::BeforeFirstFrame, -1,
     "Nothing Was Recorded"},
    {"switcher disconnected, mid-take", Cause::SwitcherGone, Moment::MidTake, 20, ""},
    {"program closed, mid-take", Cause::ProgramClosed, Moment::MidTake, 20, ""},
    {"encoder refuses to start, Record clicked at once", Cause::Refused, Moment::BeforeFirstFrame, -1, kRefused},
    {"the input loses its format, before the first picture", Cause::InputLost, Moment::BeforeFirstFrame, -1,
     "lost its input signal"},
    {"the input loses its format, mid-take", Cause::InputLost, Moment::MidTake, 20, kInputLost},
    {"the input loses its format just after the first pictures", Cause::InputLost, Moment::MidTake, 2, kInputLost},
    {"the switcher changes its video standard, mid-take", Cause::VideoModeChanged, Moment::MidTake, 20, kModeChanged},
};

TEST_F(TakeEndTest, EveryEndOfAnEncoderTakeKeepsItsPicturesAndSaysWhy)
{
    for (const bool busy : {false, true}) {
        for (const Row& row : kEncoderRows) {
            SCOPED_TRACE(std::string(row.name) + (busy ? ", busy machine" : ", quiet machine"));
            BusyMachine machine(busy);
            runEncoderRow(row);
            freshRig();
            if (HasFatalFailure())
                return;
            sdtest::beat(); // a row done: the table is long, not hung
        }
    }
}

// The ends of a card's take in every format the card records: each of its
// uncompressed and compressed AVI files, and its DPX pictures with their
// sound beside them.
const Row kEveryFormatRows[] = {
    {"stop, before the first frame", Cause::Stop, Moment::BeforeFirstFrame, -1, "Nothing Was Recorded"},
    {"stop, mid-take", Cause::Stop, Moment::MidTake, 6, ""},
    {"unplug, mid-take", Cause::Unplug, Moment::MidTake, 6, kGone},
    {"disk full, mid-take", Cause::DiskFull, Moment::MidTake, 6, kFull},
    {"switcher disconnected, mid-take", Cause::SwitcherGone, Moment::MidTake, 6, ""},
    {"the switcher changes its video standard, mid-take", Cause::VideoModeChanged, Moment::MidTake, 6, kModeChanged},
    {"program closed, mid-take", Cause::ProgramClosed, Moment::MidTake, 6, ""},
};

TEST_F(TakeEndTest, EveryEndOfACardTakeInEveryFormatKeepsWhatPlays)
{
    const QStringList formats = [&] {
        MediaLibController* c = makeController();
        return c->captureFormatNames();
    }();
    freshRig();
    checkSoundLength = true;
    ASSERT_EQ(formats.size(), 6);
    for (int format = 0; format < formats.size(); ++format) {
        cardFormat = format;
        for (const Row& row : kEveryFormatRows) {
            SCOPED_TRACE(formats[format].toStdString() + ": " + row.name);
            runCardRow(row);
            freshRig();
            if (HasFatalFailure())
                return;
            sdtest::beat();
        }
    }
}

// The device goes while the user's stop waits for the pictures it still
// owed from before it: they never come, and the user is told so (a device
// that owed nothing goes without a word, as in the tables above).
struct DeviceRow {
    bool encoder; // the encoder's take, else the card's
    Row row;
};
const DeviceRow kOwedAtStopRows[] = {
    {false,
     {"unplug, while stopping, the card behind", Cause::Unplug, Moment::WhileStopping, 6, kGoneAfterStop, 1, 0, 4}},
    {true,
     {"unplug, while stopping, the encoder behind", Cause::Unplug, Moment::WhileStopping, 20, kGoneAfterStop, 1, 0,
      25}},
    {true,
     {"the encoder stops sending, while stopping, behind", Cause::StopsSending, Moment::WhileStopping, 20,
      kStoppedAfterStop, 1, 0, 25}},
};

TEST_F(TakeEndTest, ADeviceThatGoesBeforeHandingOverWhatItOwedAtStopSaysPicturesMayBeMissing)
{
    for (const bool busy : {false, true}) {
        BusyMachine machine(busy);
        for (const DeviceRow& owed : kOwedAtStopRows) {
            SCOPED_TRACE(std::string(owed.row.name) + (busy ? ", busy machine" : ", quiet machine"));
            if (owed.encoder)
                runEncoderRow(owed.row);
            else
                runCardRow(owed.row);
            freshRig();
            if (HasFatalFailure())
                return;
        }
    }
}

// The program runs under a file-size limit that the take's file comes to
// mid-take: the take ends by itself, before anyone stops it, and its file
// is finished within the limit and plays with the pictures it took; the
// user hears the system's reason once.
const DeviceRow kSizeLimitRows[] = {
    {false, {"the file reaches the file-size limit, mid-take", Cause::FileStopsGrowing, Moment::MidTake, 6,
             kReachedSizeLimit}},
    {true, {"the file reaches the file-size limit, mid-take", Cause::FileStopsGrowing, Moment::MidTake, 20,
            kReachedSizeLimit}},
};

TEST_F(TakeEndTest, ATakeThatReachesTheFileSizeLimitEndsByItselfWithItsFileFinished)
{
    for (const bool busy : {false, true}) {
        for (const DeviceRow& limited : kSizeLimitRows) {
            SCOPED_TRACE(std::string(limited.encoder ? "encoder: " : "card: ") + limited.row.name +
                         (busy ? ", busy machine" : ", quiet machine"));
            BusyMachine machine(busy);
            if (limited.encoder)
                runEncoderRow(limited.row);
            else
                runCardRow(limited.row);
            freshRig();
            if (HasFatalFailure())
                return;
            sdtest::beat(); // a row done: a busy machine takes long, not hung
        }
    }
}

// The recorder's writing, held back as on a machine too busy to keep up:
// a write waits while the gate is shut.
std::atomic<bool> writesHeld{false};
std::atomic<int> writesWaiting{0};
bool heldFreeSpace(const std::string& folder, uint64_t& available)
{
    if (writesHeld) {
        ++writesWaiting;
        while (writesHeld)
            std::this_thread::yield();
        --writesWaiting;
    }
    available = uint64_t(1) << 40;
    (void)folder;
    return true;
}

// A writer of the container's own whose close waits while the gate is
// shut: finishing the file (its index) takes as long as a slow disk makes it.
std::atomic<bool> closesHeld{false};
std::atomic<int> closesEntered{0};
std::atomic<int> closesDone{0};
MediaLib::FileWriter::Factory g_realAviWriter = nullptr;
class SlowClosingWriter : public MediaLib::FileWriter {
public:
    SlowClosingWriter(const MediaLib::MediaFormat& format, std::shared_ptr<MediaLib::FileWriter> inner)
        : FileWriter(format), m_inner(std::move(inner))
    {}
    static MediaLib::Errors::Error create(const MediaLib::MediaFormat& format,
                                          std::shared_ptr<MediaLib::FileWriter>& out)
    {
        std::shared_ptr<MediaLib::FileWriter> inner;
        const MediaLib::Errors::Error made = g_realAviWriter(format, inner);
        if (made == MediaLib::Errors::Success)
            out = std::make_shared<SlowClosingWriter>(format, inner);
        return made;
    }
    int write(MediaLib::MediaData& data) override { return m_inner->write(data); }
    const uint32_t* acceptedImageCodecs() const override { return m_inner->acceptedImageCodecs(); }
    int capabilities() const override { return m_inner->capabilities(); }
    void bufferLayout(int& first, int& second) const override { m_inner->bufferLayout(first, second); }
    int open() override
    {
        m_inner->setNumberingMode(numberingMode());
        return m_inner->setStream(stream());
    }
    int close() override
    {
        if (m_inner->isOpen()) {
            ++closesEntered;
            while (closesHeld)
                std::this_thread::yield();
        }
        const int result = m_inner->close();
        ++closesDone;
        return result;
    }
    bool isOpen() const override { return m_inner->isOpen(); }

private:
    std::shared_ptr<MediaLib::FileWriter> m_inner;
};

// The program closes while a take's file is still being finished, during
// the take and right after its Stop, and finishing takes longer than the
// program's wait for the take to end: the program waits for the file, which
// plays with every picture. An end of the program that did not wait left
// an AVI without its index.
TEST_F(TakeEndTest, TheProgramClosingWaitsForTheTakesFileToBeFinished)
{
    MediaLib::registerFileWriters(); // once: the library's start leaves the wrapper in place
    g_realAviWriter = MediaLib::FileWriter::registeredWriter(MediaLib::containerAvi);
    ASSERT_TRUE(g_realAviWriter);
    struct PutBack {
        ~PutBack()
        {
            closesHeld = false;
            MediaLib::FileWriter::registerWriter(MediaLib::containerAvi, g_realAviWriter);
            MediaLib::Recorder::setWriterStallMs(MediaLib::Recorder::kWriterStallMs);
        }
    } putBack;
    ASSERT_TRUE(MediaLib::FileWriter::registerWriter(MediaLib::containerAvi, &SlowClosingWriter::create));
    const QString path = folder + "/Switcher Capture.avi";
    for (const bool afterStop : {false, true}) {
        SCOPED_TRACE(afterStop ? "closed right after Stop" : "closed while the take runs");
        MediaLibController* c = startCardTakeWithPictures(path);
        ASSERT_TRUE(c);
        closesEntered = closesDone = 0;
        closesHeld = true;
        if (afterStop) {
            c->stopRecord();
            ASSERT_TRUE(waitFor([&] {
                tick(c->worker());
                return closesEntered > 0;
            }));
        }
        // Only a bound for the old fault: the disk finishes the file once
        // the program's own wait for the take's end has passed.
        std::atomic<bool> closed{false};
        std::thread disk([&] {
            QElapsedTimer waited;
            waited.start();
            while (!closed && !waited.hasExpired(MediaLibController::kCloseWaitMs + 2000))
                QThread::msleep(10);
            closesHeld = false;
        });
        controllers.clear();
        const bool finishedWhenClosed = closesEntered > 0 && closesDone == closesEntered;
        closed = true;
        disk.join();
        EXPECT_TRUE(finishedWhenClosed) << "the program ended before the take's file was finished";
        EXPECT_FALSE(MediaLibController::takeLeftUnfinishedAtClose());
        expectFile(path, 6, 6 + 3);
        freshRig();
        if (HasFatalFailure())
            return;
    }

    // A disk that finishes nothing within the writers' limit (here none):
    // the program closes at the limit, and knows to say that the file may
    // not play. The disk then finishes it.
    MediaLib::Recorder::setWriterStallMs(0);
    ASSERT_TRUE(startCardTakeWithPictures(path));
    closesEntered = closesDone = 0;
    closesHeld = true;
    controllers.clear();
    EXPECT_EQ(closesDone, 0);
    EXPECT_TRUE(MediaLibController::takeLeftUnfinishedAtClose()) << "the program would end without a word";
    closesHeld = false;
    EXPECT_TRUE(waitFor([] { return closesDone > 0; }));
    EXPECT_TRUE(MediaLib::Recorder::waitForUnfinishedTakes(3600 * 1000));

    // The next close whose take is finished in time says nothing of the
    // take an earlier close left.
    MediaLib::Recorder::setWriterStallMs(MediaLib::Recorder::kWriterStallMs);
    freshRig();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(startCardTakeWithPictures(path));
    controllers.clear();
    EXPECT_FALSE(MediaLibController::takeLeftUnfinishedAtClose()) << "an earlier close's take is told again";
}

// The user stops a card's take while the recorder is still writing the
// pictures the card handed over long before: the card owes nothing, and
// however long the writing takes, the take ends with all of them and
// without blaming the card.
TEST_F(TakeEndTest, ARecorderStillWritingAfterTheStopIsNotACardThatStoppedDelivering)
{
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy machine" : "quiet machine");
        BusyMachine machine(busy);
        MediaLibController* c = makeController();
        ASSERT_TRUE(chooseCardAvi(c));
        // No wait at all for a device that stops delivering: the worker
        // gives up on the card at the first look, were it still owed.
        c->worker()->setStopWaitMs(0);
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, card, MediaLibStateCapturing, true));
        c->startRecord();
        ASSERT_TRUE(reach(c, card, MediaLibStateRecording, false));
        MediaLib::FileWriter::setFreeSpaceFunction(&heldFreeSpace);
        writesHeld = true;
        for (int i = 0; i < 6; ++i) {
            clock.us += 40000;
            portavio::sim::advanceFrames(card, 1);
            portavio::sim::waitIdle();
        }
        ASSERT_TRUE(waitFor([] { return writesWaiting > 0; }));
        c->stopRecord();
        // The worker looks several times while the writing is held.
        for (int i = 0; i < 5; ++i) {
            tick(c->worker());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(c->state(), MediaLibStateRecordStopping);
        writesHeld = false;
        ASSERT_TRUE(settle(c));
        MediaLib::FileWriter::setFreeSpaceFunction(nullptr);
        expectFile(folder + "/Switcher Capture.avi", 6);
        expectMessage("");
        freshRig();
        if (HasFatalFailure())
            return;
    }
}

// The user stops a card's take while the card is behind, and the writer is
// stuck on the disk meanwhile: it holds the card's frames, so the card has
// none to deliver what it owes. The stop's wait sees that the writer, not the
// card, stalled: once the writing gets on, the card hands over what it owed,
// the take ends with all of it, and the card is not blamed.
TEST_F(TakeEndTest, AWriterStuckBeforeTheStopIsHandedOnIsNotACardThatStoppedDelivering)
{
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy machine" : "quiet machine");
        BusyMachine machine(busy);
        MediaLibController* c = makeController();
        ASSERT_TRUE(chooseCardAvi(c));
        // No wait at all for a device that stops delivering: the worker
        // gives up on the card at the first look without a picture.
        c->worker()->setStopWaitMs(0);
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, card, MediaLibStateCapturing, true));
        c->startRecord();
        ASSERT_TRUE(reach(c, card, MediaLibStateRecording, false));
        c->worker()->timer()->stop(); // it looks only when ticked here
        MediaLib::FileWriter::setFreeSpaceFunction(&heldFreeSpace);
        writesHeld = true;
        for (int i = 0; i < 6; ++i) {
            clock.us += 40000;
            portavio::sim::advanceFrames(card, 1);
            portavio::sim::waitIdle();
        }
        ASSERT_TRUE(waitFor([] { return writesWaiting > 0; }));
        // Every picture has reached the recorder (a busy machine may hold
        // some on their way for a while, which the worker's real wait of
        // seconds covers and its single look here would not).
        ASSERT_TRUE(waitFor([&] { return c->worker()->writerProgress().takenIn >= 6; }));
        // Four frame periods pass that the card has not delivered yet.
        fallBehind(4);
        c->stopRecord();
        // The stop starts the timer again: a look of its own between a
        // picture and the tick after it would find none come, and with no
        // wait at all give up on a card that is only behind.
        c->worker()->timer()->stop();
        for (int i = 0; i < 5; ++i) {
            tick(c->worker());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(c->state(), MediaLibStateRecordStopping);
        EXPECT_FALSE(c->worker()->stopWasForced()) << "the card was blamed for the writer";
        writesHeld = false;
        ASSERT_TRUE(reach(c, card, MediaLibStateCapturing, true));
        MediaLib::FileWriter::setFreeSpaceFunction(nullptr);
        expectFile(folder + "/Switcher Capture.avi", 6 + 4);
        expectMessage("");
        pace = 1;
        owed = 0;
        freshRig();
        if (HasFatalFailure())
            return;
    }
}

// The disk a take is written to stops answering (a frozen file system, a
// network share gone) while the take runs, and the user stops it. The program
// stays responsive; once the writers get no further the stop is given up, the
// user is told, and no take starts while the writers still hold that one.
// When the disk answers again they finish it with every picture, the user
// hears so, and the next take starts. The card's pictures are written through
// a conversion, the encoder's on the recorder's own worker.
TEST_F(TakeEndTest, AStopOnADiskThatHangsIsGivenUpAndTheNextTakeWaitsForTheDisk)
{
    for (const bool fromEncoder : {false, true}) {
        SCOPED_TRACE(fromEncoder ? "encoder take" : "card take");
        const portavio::sim::DeviceId device = fromEncoder ? encoder : card;
        MediaLibController* c = makeController();
        ASSERT_TRUE(fromEncoder ? selectEncoder(c) : chooseCardAvi(c));
        const QString path = folder + (fromEncoder ? "/Switcher Capture.mp4" : "/Switcher Capture.avi");
        // A single look after the one that saw the writers last get on.
        c->worker()->setWriterStallMs(0);
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, device, MediaLibStateCapturing, true));
        const int64_t recordAt = clock.us;
        c->startRecord();
        ASSERT_TRUE(reach(c, device, MediaLibStateRecording, fromEncoder));
        c->worker()->timer()->stop(); // it looks only when ticked here
        struct DiskAnswersAtTheEnd {
            ~DiskAnswersAtTheEnd()
            {
                writesHeld = false;
                MediaLib::FileWriter::setFreeSpaceFunction(nullptr);
            }
        } answersAtTheEnd;
        MediaLib::FileWriter::setFreeSpaceFunction(&heldFreeSpace);
        writesHeld = true;
        deliver(device, 6);
        ASSERT_TRUE(waitFor([] { return writesWaiting > 0; }));
        ASSERT_TRUE(waitFor([&] { return c->worker()->writerProgress().writerHolds(); }))
            << "the stop's wait does not see what the writers hold";

        // Only a bound for the old fault, where the stop waited for the disk
        // on this thread: the disk answers then, and the row fails.
        std::atomic<bool> stopReturned{false};
        std::thread bound([&] {
            QElapsedTimer waited;
            waited.start();
            while (!stopReturned && !waited.hasExpired(60000))
                QThread::msleep(10);
            if (!stopReturned)
                writesHeld = false;
        });
        c->stopRecord();
        c->worker()->timer()->stop(); // the stop starts it again
        tick(c->worker());
        EXPECT_EQ(c->state(), MediaLibStateRecordStopping);
        // Pictures after the stop, until it has been handed on: whatever it
        // waited for has come. The program's questions to the capture
        // element are answered meanwhile.
        const auto node = std::dynamic_pointer_cast<MediaLib::PVCaptureImp>(c->captureElement());
        ASSERT_TRUE(node);
        EXPECT_TRUE(waitFor([&] {
            deliver(device, 1);
            return !node->isArmed();
        }));
        const bool heldThroughTheStop = writesHeld;
        stopReturned = true;
        bound.join();
        ASSERT_TRUE(heldThroughTheStop) << "the stop waited for the disk";
        EXPECT_FALSE(c->worker()->writerStuck());

        // The writers get no further: the stop is given up.
        for (int i = 0; i < 3; ++i) {
            tick(c->worker());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(c->state(), MediaLibStateCapturing);
        EXPECT_TRUE(c->worker()->writerStuck());
        EXPECT_TRUE(c->lastTakeUnfinished());
        expectMessage("Writing the recording to the disk stopped while it was being stopped");
        warnings.clear();
        // A take asked for meanwhile does not start, and the user hears why.
        c->startRecord();
        tick(c->worker());
        EXPECT_EQ(c->state(), MediaLibStateCapturing);
        EXPECT_FALSE(c->isRecording());
        expectMessage("is still being written to the disk");
        warnings.clear();

        // The disk answers again: the writers finish the take they hold.
        writesHeld = false;
        ASSERT_TRUE(waitFor([&] {
            frames(device, 1);
            tick(c->worker());
            return !c->worker()->writerStuck();
        }));
        settleGraph(c);
        const int made = int((clock.us - recordAt) / (fromEncoder ? 20000 : 40000));
        if (fromEncoder)
            expectFile(path, 4, made);
        else
            expectFile(path, 6);
        expectMessage("has been finished");
        EXPECT_FALSE(c->lastTakeUnfinished());
        warnings.clear();

        // And the next take starts.
        c->worker()->timer()->start();
        c->startRecord();
        ASSERT_TRUE(reach(c, device, MediaLibStateRecording, true));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        freshRig();
        if (HasFatalFailure())
            return;
    }
}

// After a stop was given up on a disk that hangs, the take's other ends come
// while its writers still hang: the user closes the program, switches to
// another device, or switches capture off and on (the capture is given a new
// time line). None of them waits for the disk again: the stop already waited
// the writers' limit, and the recorder's own ends, whatever their limit, leave
// the take to the writers at once. Capture starts again at once, and the
// program closes. When the disk answers, the writers end the take with the
// pictures they held, in a file that plays; a program still open says so.
TEST_F(TakeEndTest, EveryOtherEndOfATakeOnADiskThatHangsGoesOnWithoutIt)
{
    enum class Then { Close, SwitchDevice, RestartCapture };
    const struct {
        const char* what;
        Then then;
    } ends[] = {
        {"close the program", Then::Close},
        {"switch to another device, then close", Then::SwitchDevice},
        {"switch capture off and on", Then::RestartCapture},
    };
    // The recorder's own limit: a single look, or far past the bound below
    // (the default limit again, after the stop had waited one already: the
    // program took two limits to close).
    const int recorderLimits[] = {0, 3600 * 1000};
    struct Limits {
        ~Limits()
        {
            writesHeld = false;
            MediaLib::FileWriter::setFreeSpaceFunction(nullptr);
            MediaLib::Recorder::setWriterStallMs(MediaLib::Recorder::kWriterStallMs);
        }
    } limits;
    struct Row {
        const char* what;
        Then then;
        int recorderLimitMs;
    };
    std::vector<Row> rows;
    for (const int limit : recorderLimits)
        for (const auto& end : ends)
            rows.push_back({end.what, end.then, limit});
    const QString path = folder + "/Switcher Capture.avi";
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ", recorder's limit " + std::to_string(row.recorderLimitMs) + " ms");
        MediaLib::Recorder::setWriterStallMs(row.recorderLimitMs);
        MediaLibController* c = makeController();
        ASSERT_TRUE(chooseCardAvi(c));
        c->worker()->setWriterStallMs(0);
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, card, MediaLibStateCapturing, true));
        c->startRecord();
        ASSERT_TRUE(reach(c, card, MediaLibStateRecording, true));
        c->worker()->timer()->stop(); // it looks only when ticked here
        MediaLib::FileWriter::setFreeSpaceFunction(&heldFreeSpace);
        writesHeld = true;
        deliver(card, 6);
        ASSERT_TRUE(waitFor([] { return writesWaiting > 0; }));
        c->stopRecord();
        c->worker()->timer()->stop();
        ASSERT_TRUE(waitFor([&] {
            deliver(card, 1);
            tick(c->worker());
            return c->worker()->writerStuck();
        }));
        QCoreApplication::processEvents(); // the message is queued
        expectMessage("Writing the recording to the disk stopped while it was being stopped");
        warnings.clear();

        // Only a bound for the old fault, which waited for the disk: the
        // disk answers then, and the row fails.
        std::atomic<bool> endReturned{false};
        std::thread bound([&] {
            QElapsedTimer waited;
            waited.start();
            while (!endReturned && !waited.hasExpired(60000))
                QThread::msleep(10);
            if (!endReturned)
                writesHeld = false;
        });
        if (row.then == Then::SwitchDevice) {
            EXPECT_TRUE(selectEncoder(c));
        }
        if (row.then == Then::RestartCapture) {
            c->setCaptureEnabled(false);
            c->worker()->timer()->stop();
            EXPECT_TRUE(waitFor([&] {
                tick(c->worker());
                return c->state() == MediaLibStateOff;
            }));
            c->setCaptureEnabled(true);
            c->worker()->timer()->stop();
            // The new time line reaches the recorder that still has the take.
            EXPECT_TRUE(waitFor([&] {
                deliver(card, 1);
                tick(c->worker());
                return c->state() == MediaLibStateCapturing || !writesHeld;
            }));
            settleGraph(c);
        } else {
            controllers.clear();
        }
        const bool heldThroughTheEnd = writesHeld;
        endReturned = true;
        bound.join();
        EXPECT_TRUE(heldThroughTheEnd) << "the end waited for the disk";
        EXPECT_EQ(row.then == Then::RestartCapture ? MediaLibStateCapturing : MediaLibStateOff,
                  controllers.empty() ? MediaLibStateOff : c->state());

        // The disk answers: the writers finish the take they hold.
        writesHeld = false;
        if (row.then == Then::RestartCapture) {
            ASSERT_TRUE(waitFor([&] {
                frames(card, 1);
                tick(c->worker());
                return !c->worker()->writerStuck();
            }));
            settleGraph(c);
            expectMessage("has been finished");
            EXPECT_TRUE(c->isCapturePathUsable());
        }
        // Whatever ended it, the writers close the take's file. A program
        // still open gets every picture they held; a closing one keeps what
        // was written by then (those still on their way may be dropped).
        const auto heldOpen = [&] {
            const QString target = QFileInfo(path).canonicalFilePath();
            for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System))
                if (fd.symLinkTarget() == target)
                    return true;
            return false;
        };
        ASSERT_TRUE(waitFor([&] { return !heldOpen(); }));
        if (row.then == Then::RestartCapture)
            expectFile(path, 1, 6 + 8);
        else
            EXPECT_TRUE(QFile::exists(path)) << "what was written is not deleted";
        freshRig();
        if (HasFatalFailure())
            return;
    }
}

// Record and Stop come together, before the worker has looked at the take
// (a busy machine hands both clicks over at once): the Stop ends the take
// that was asked for, nothing is left on disk, and the user is told.
TEST_F(TakeEndTest, AStopThatComesWithTheRecordEndsTheTakeBeforeItBegins)
{
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy machine" : "quiet machine");
        BusyMachine machine(busy);
        MediaLibController* c = makeController();
        ASSERT_TRUE(chooseCardAvi(c));
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, card, MediaLibStateCapturing, true));
        c->startRecord();
        EXPECT_TRUE(c->isRecording()) << "the palette would take the next click for another Record";
        c->stopRecord();
        // The card goes on delivering, and the worker goes on ticking.
        for (int i = 0; i < 10; ++i) {
            frames(card, 1);
            tick(c->worker());
        }
        EXPECT_EQ(c->state(), MediaLibStateCapturing) << "a take runs that the user stopped";
        EXPECT_FALSE(c->isRecording());
        expectFile(folder + "/Switcher Capture.avi", -1);
        expectMessage("Nothing Was Recorded");
        freshRig();
        if (HasFatalFailure())
            return;
    }
}

// The signal into the device goes while capture runs and nothing is
// recorded. An encoder stops its input: capture is shown off, the user is
// told why, and capture runs again once the signal is back. A card goes on
// delivering pictures marked as without a source: capture stays on.
TEST_F(TakeEndTest, AnInputThatGoesWhileCapturingLeavesThePaletteAsTheDeviceIs)
{
    struct Case {
        const char* name;
        bool encoder;
        MediaLibState after;
        const char* message;
    };
    const Case cases[] = {
        {"encoder", true, MediaLibStateOff, "The capture device lost its input signal, so capture was switched off"},
        {"card", false, MediaLibStateCapturing, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MediaLibController* c = makeController();
        const auto told = listenToUsability(c);
        const portavio::sim::DeviceId device = k.encoder ? encoder : card;
        if (k.encoder) {
            ASSERT_TRUE(selectEncoder(c));
        } else {
            ASSERT_TRUE(chooseCardAvi(c));
        }
        c->setCaptureEnabled(true);
        ASSERT_TRUE(reach(c, device, MediaLibStateCapturing, true));
        ASSERT_TRUE(waitFor([&] {
            frames(device, 1);
            return c->captureElement()->isReadyToRecord();
        }));
        loseInput(device);
        if (!k.encoder)
            frames(card, 3);
        expectPaletteMatchesDevice(c);
        EXPECT_EQ(c->state(), k.after);
        expectMessage(k.message);
        EXPECT_TRUE(c->activeDeviceCanBeUsed());
        EXPECT_EQ(told->value_or(true), c->activeDeviceCanBeUsed()) << "the palette was told otherwise";
        if (k.encoder) {
            portavio::sim::setEncoderInputMode(encoder, qmxStreamingVideoInput720p50);
            portavio::sim::waitIdle();
            warnings.clear();
            c->setCaptureEnabled(true);
            EXPECT_TRUE(reach(c, encoder, MediaLibStateCapturing, true));
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        }
        freshRig();
        if (HasFatalFailure())
            return;
    }
}

// The controller's messages ("Recording Stopped" and the others) are shown
// over the window it belongs to, centred on it, instead of as windows of
// their own wherever the screen's centre is.
TEST_F(TakeEndTest, TheControllersMessagesAreCentredOnItsWindow)
{
    QWidget window;
    window.setGeometry(120, 90, 640, 480); // inside the test screen, which a box is kept on
    window.show();
    auto* c = new MediaLibController(&window);
    // Capture on, so that the disk is measured against a format.
    ASSERT_TRUE(c->setCaptureVideoMode(qmxVideoModePAL));
    c->setCaptureEnabled(true);
    c->diskSpaceMonitor()->setFreeSpaceQuery([](const QString&, uint64_t& bytes) {
        bytes = 0;
        return true;
    });
    MediaLibController::setWarningPresenter(nullptr);
    QWidget* over = nullptr;
    QPoint centre;
    QString title;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* popup = qobject_cast<PopupDialog*>(w);
            if (popup && popup->isVisible()) {
                over = popup->parentWidget();
                centre = popup->geometry().center();
                title = popup->title();
                popup->buttons().first()->click();
            }
        }
    });
    answer.start(5);
    EXPECT_FALSE(c->checkDiskSpaceBeforeRecording());
    answer.stop();
    EXPECT_EQ(title, QStringLiteral("The recording could not start"));
    EXPECT_EQ(over, &window);
    EXPECT_LE((centre - window.geometry().center()).manhattanLength(), 40)
        << centre.x() << "," << centre.y() << " is not the window's centre";
}

// The message a switcher disconnect leaves (its window shows it) wraps in
// its box instead of running off its edge, and every word is inside.
TEST(RecordingMessages, ALongMessageWrapsAndTheBoxGrowsToHoldIt)
{
    const QString text = QStringLiteral("The recording was stopped because the switcher was disconnected. What was "
                                        "recorded until then is kept.");
    PopupDialog box(QStringLiteral(":/Common_icon_warning_red.png"), QStringLiteral("Recording Stopped"), text,
                    QStringLiteral("OK"), QString());
    const QFontMetrics metrics(programFont(5, 1));
    ASSERT_GT(metrics.horizontalAdvance(text), box.messageRect().width()) << "the text is longer than one line";
    const QRect needed = metrics.boundingRect(QRect(0, 0, box.messageRect().width(), 1 << 20), Qt::TextWordWrap, text);
    EXPECT_GE(box.messageRect().height(), needed.height());
    EXPECT_LE(box.messageRect().right(), box.width());
    EXPECT_LT(box.messageRect().bottom(), box.buttons().front()->y());
    EXPECT_LE(box.buttons().front()->geometry().bottom(), box.height());
}

// A take's path is part of what the user is told, and a folder's name may
// have nowhere to break: the path then breaks where it must, and every
// character of it is inside the box. The box's message shows as much ink
// as the whole text drawn on one line.
TEST(RecordingMessages, APathWithNowhereToBreakIsShownWhole)
{
    const QString path = QStringLiteral("/media/operator/RECORDINGS_OF_THE_EVENING_SHOW_CAMERA_ANGLES_AND_PROGRAM_ISO_"
                                        "FEEDS_FROM_STUDIO_B/Switcher_Capture_00001.avi");
    const QString text =
        QStringLiteral("The recording was stopped because the disk is full. What was recorded until then is kept in "
                       "\"%1\".")
            .arg(path);
    PopupDialog box(QStringLiteral(":/Common_icon_warning_red.png"), QStringLiteral("Recording Stopped"), text,
                    QStringLiteral("OK"), QString());
    const auto ink = [](const QImage& image, const QRect& area) {
        const int ground = qGray(UiColours::frameDark.rgb());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qGray(image.pixel(x, y)) > ground + 60;
        return n;
    };
    QImage shown(box.size(), QImage::Format_ARGB32);
    box.render(&shown);
    const QString shots = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        shown.save(shots + QStringLiteral("/popup-long-path.png"));
    const QFont font = programFont(5, 1);
    const QFontMetrics metrics(font);
    QImage whole(metrics.horizontalAdvance(text) + 20, metrics.height() + 10, QImage::Format_ARGB32);
    whole.fill(UiColours::frameDark);
    {
        QPainter p(&whole);
        p.setFont(font);
        p.setPen(UiColours::toolTipText);
        p.drawText(QPoint(10, 5 + metrics.ascent()), text);
    }
    // From the text column's left to the box's right edge, between the title and the button.
    const QRect inside(QPoint(box.messageRect().left(), box.titleRect().bottom() + 1),
                       QPoint(box.width() - 1, box.buttons().front()->y() - 1));
    const int expected = ink(whole, whole.rect());
    EXPECT_GE(ink(shown, inside), expected * 97 / 100) << "part of the path is cut off";
    EXPECT_LE(ink(shown, inside), expected * 103 / 100);
    EXPECT_LT(box.messageRect().bottom(), box.buttons().front()->y());
}

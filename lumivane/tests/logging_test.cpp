// The error logger and the CSV log: lines from patches, levels, signal
// loss and mode changes, their values, the log's life and saving it.
#include "test_helpers.h"

#include "ErrorFileLogging.h"
#include "ErrorLogger.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace boost::posix_time;
namespace fs = boost::filesystem;

namespace {

const ptime kBase = time_from_string("2024-05-06 14:03:07.000");

// A small frame of planes the logger measures.
struct Planes {
    static constexpr std::uint32_t kPixels = 64 * 4;
    std::vector<std::uint32_t> rgb =
        std::vector<std::uint32_t>(kPixels, (256u + 180) << 22 | (256u + 180) << 12 | (256u + 180) << 2 | 3);
    std::vector<std::uint8_t> luma = std::vector<std::uint8_t>(kPixels, 180);
    std::vector<std::uint16_t> chroma = std::vector<std::uint16_t>(kPixels, 128);
};

struct Recorder : IErrorListener {
    std::vector<ErrorAlert> alerts;
    int starts = 0, stops = 0, resets = 0;
    const ErrorLogger* logger = nullptr;
    std::uint64_t countAtStop = 0;
    void errorLoggingAlert(const ErrorAlert& a) override { alerts.push_back(a); }
    void errorLoggingDidStart() override { ++starts; }
    void errorLoggingDidStop() override
    {
        ++stops;
        if (logger)
            countAtStop = logger->errorCount(); // must not deadlock
    }
    void errorLoggingDidReset() override { ++resets; }
};

class Logging : public lvtest::Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        logger.setClock([this] { return kBase + milliseconds(40 * frame); });
        logger.addListener(&file);
        logger.addListener(&recorder);
        recorder.logger = &logger;
    }
    void TearDown() override
    {
        logger.removeListener(&file);
        logger.removeListener(&recorder);
        Sandbox::TearDown();
    }
    // One frame at 25 fps.
    void feed(const Planes& p, std::uint32_t mode = com::fourcc("Hp25"), bool noSignal = false,
              const std::int16_t* peaks = nullptr)
    {
        logger.setCurrentTime(kBase + milliseconds(40 * frame));
        std::uint32_t tc = 0x10000000u | std::uint32_t((frame / 10) << 4 | (frame % 10));
        logger.analyseVideoFrame(tc, mode, noSignal, p.rgb.data(), p.luma.data(),
                                 reinterpret_cast<const std::uint8_t*>(p.chroma.data()), Planes::kPixels);
        static const std::int16_t kNormal[8] = {8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000};
        logger.analyseAudioLevels(peaks ? peaks : kNormal);
        logger.updateErrors();
        ++frame;
    }
    std::vector<std::string> logLines() { return lvtest::fileLines(file.tempPath()); }
    // Six flagged frames and two clean ones: one error begins and ends.
    void oneError(const Planes& patch)
    {
        for (int i = 0; i < 6; ++i)
            feed(patch);
        feed(Planes());
        feed(Planes());
    }

    int frame = 0;
    ErrorLogger logger;
    ErrorFileLogging file;
    Recorder recorder;
};

} // namespace

TEST_F(Logging, LumaOverPatchGivesOneLineWithValueAndDuration)
{
    logger.start();
    Planes clean, patch;
    patch.luma[17] = 254; // luma 1019 >> 2
    for (int i = 0; i < 3; ++i)
        feed(clean);
    for (int i = 0; i < 10; ++i)
        feed(patch);
    for (int i = 0; i < 5; ++i)
        feed(clean);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "START TIMEOFDAY, END TIMEOFDAY, DURATION, START TIMECODE, END TIMECODE, VALUE, UNITS, "
                        "DESCRIPTION");
    EXPECT_EQ(lines[1], "14:03:07.12, 14:03:07.52,    0.40, 10:00:00:03, 10:00:00:13,  108.68,   IRE, Luma Over");
    EXPECT_EQ(logger.errorCount(), 1u);
    ASSERT_EQ(recorder.alerts.size(), 2u);
    EXPECT_FALSE(recorder.alerts[0].ended);
    EXPECT_TRUE(recorder.alerts[1].ended);
}

// The RGB limits are profile codes (two steps per 8-bit level); the plane
// holds one step per level. A red component of 339 (132.94 %) must be
// flagged and logged at its true percentage.
TEST_F(Logging, RedOverIsMeasuredOnTheProfileScale)
{
    logger.start();
    Planes clean, red;
    std::uint32_t redWord = (256u + 339) << 22 | (256u + 0) << 12 | (256u + 0) << 2 | 3u;
    std::fill(red.rgb.begin(), red.rgb.begin() + 40, redWord);
    for (int i = 0; i < 6; ++i)
        feed(red);
    feed(clean);
    feed(clean);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",  132.94,   IRE, Red Over"), std::string::npos) << lines[1];
    EXPECT_EQ(logger.errorCount(), 1u); // no "Under" from the zero green and blue: 0 % is legal
}

TEST_F(Logging, RgbLimitsInPlaneScale)
{
    struct Case {
        std::uint16_t code, plane;
    };
    for (Case c : {Case{230, 243}, {793, 524}, {256, 256}, {767, 511}, {0, 128}, {1023, 639}, {1021, 638}})
        EXPECT_EQ(ErrorLogger::rgbCodeToPlane(c.code), c.plane) << c.code;
    EXPECT_EQ(ErrorLogger::planeToRgbCode(595), 935u);
    EXPECT_EQ(ErrorLogger::planeToRgbCode(243), 230u);
}

TEST_F(Logging, SignalLossModeChangeAndSilenceLines)
{
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    p.audioSilence.enabled = true;
    p.audioSilence.minimumDuration = 0.2f; // 5 frames
    logger.setProfile(p);
    logger.start();
    Planes clean;
    std::int16_t quiet[8] = {8000, 8000, 100, 8000, 8000, 8000, 8000, 8000};
    feed(clean); // first frame: never a mode change, though the last mode known was 'pal '
    for (int i = 0; i < 3; ++i)
        feed(clean, com::fourcc("Hp25"), true);
    feed(clean);
    feed(clean, com::fourcc("Hi50"));
    feed(clean, com::fourcc("Hi50"));
    for (int i = 0; i < 6; ++i)
        feed(clean, com::fourcc("Hi50"), false, quiet);
    feed(clean, com::fourcc("Hi50"));
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1],
              "14:03:07.04, 14:03:07.16,    0.12, 10:00:00:01, 10:00:00:04,        ,      , Video Signal Loss");
    EXPECT_EQ(lines[2],
              "14:03:07.20, 14:03:07.24,    0.04, 10:00:00:05, 10:00:00:06, HD1080i50,      , Video Format Change");
    EXPECT_EQ(lines[3], "14:03:07.28, 14:03:07.52,    0.24, 10:00:00:07, 10:00:00:13,  -50.31,  dBFS, Audio Silence 3");
}

TEST_F(Logging, StopEndsOpenErrorsAndLogLifecycle)
{
    Planes clean, patch;
    patch.luma[0] = 250;
    logger.start();
    std::string first = file.tempPath();
    ASSERT_FALSE(first.empty());
    for (int i = 0; i < 7; ++i)
        feed(patch);
    logger.stop(); // newest frame still flagged: it is the end
    EXPECT_EQ(recorder.countAtStop, 1u);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("14:03:07.00, 14:03:07.24,    0.24"), std::string::npos) << lines[1];
    feed(patch); // stopped: nothing happens
    EXPECT_EQ(logLines().size(), 2u);

    logger.start(); // same file, appended
    EXPECT_EQ(file.tempPath(), first);
    for (int i = 0; i < 6; ++i)
        feed(patch);
    feed(clean);
    feed(clean);
    EXPECT_EQ(logLines().size(), 3u);

    logger.clear(); // stops (nothing open) and deletes the log
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(recorder.resets, 1);
    EXPECT_EQ(logger.errorCount(), 0u);
    EXPECT_THROW(file.saveLog(tmpDir() + "/after-clear.csv"), fs::filesystem_error);

    logger.start(); // a new file with only the header and the new line
    EXPECT_NE(file.tempPath(), first);
    for (int i = 0; i < 6; ++i)
        feed(patch);
    feed(clean);
    feed(clean);
    lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Luma Over"), std::string::npos);
}

TEST_F(Logging, SaveLogCopiesReplacesAndRefusesItself)
{
    Planes patch, clean;
    patch.luma[0] = 3;
    logger.start();
    for (int i = 0; i < 6; ++i)
        feed(patch);
    feed(clean);
    feed(clean);
    std::string dest = (root / "saved.csv").string();
    lvtest::writeFile(dest, "older content");
    file.saveLog(dest);
    EXPECT_EQ(lvtest::readFile(dest), lvtest::readFile(file.tempPath()));
    EXPECT_NE(lvtest::readFile(dest).find("Luma Under"), std::string::npos);

    std::string before = lvtest::readFile(file.tempPath());
    EXPECT_THROW(file.saveLog(file.tempPath()), fs::filesystem_error);
    EXPECT_EQ(lvtest::readFile(file.tempPath()), before);
    EXPECT_THROW(file.saveLog((root / "no-such-folder" / "x.csv").string()), fs::filesystem_error);
    EXPECT_EQ(lvtest::readFile(dest), before); // the earlier save is intact
    // Nothing staged is left behind.
    int entries = 0;
    for (fs::directory_iterator it(root), end; it != end; ++it)
        entries += it->path().filename().string().rfind(".ZQT", 0) == 0;
    EXPECT_EQ(entries, 0);
}

// A save onto a link goes where the link points, as an editor's save
// does: the link stays a link and the file it names gets the log, or is
// made when it is not there yet.
TEST_F(Logging, SavingOntoALinkWritesTheFileItPointsTo)
{
    struct Case {
        const char* link;
        const char* pointsTo;  // as written in the link
        const char* finalFile; // the file that gets the log, under root
        bool finalExists;
    };
    const Case cases[] = {
        {"a.csv", "real-a.csv", "real-a.csv", true},
        {"b.csv", "sub/real-b.csv", "sub/real-b.csv", true},
        {"sub/c.csv", "../real-c.csv", "real-c.csv", true},
        {"d.csv", "d2.csv", "real-d.csv", true}, // d2.csv is itself a link to real-d.csv
        {"e.csv", "new-e.csv", "new-e.csv", false},
    };
    fs::create_directories(root / "sub");
    ASSERT_EQ(::symlink("real-d.csv", (root / "d2.csv").c_str()), 0);
    Planes patch;
    patch.luma[0] = 3;
    logger.start();
    oneError(patch);
    const std::string log = lvtest::readFile(file.tempPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = root / c.link, final = root / c.finalFile;
        if (c.finalExists)
            lvtest::writeFile(final.string(), "older content");
        ASSERT_EQ(::symlink(c.pointsTo, link.c_str()), 0);
        file.saveLog(link.string());
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(lvtest::readFile(final.string()), log);
    }
    EXPECT_TRUE(fs::is_symlink(root / "d2.csv"));
    // Nothing staged is left in either folder.
    for (const fs::path& dir : {root, root / "sub"})
        for (fs::directory_iterator it(dir), end; it != end; ++it)
            EXPECT_NE(it->path().filename().string()[0], '.') << it->path();
}

// The saved log is the user's file: a new one gets the mode any new file
// gets under the umask, a replaced one keeps its own, never the private
// mode of the temporary log it was copied from.
TEST_F(Logging, SavedLogTakesTheUsersFileModeNotTheTemporaryOnes)
{
    struct Case {
        mode_t umask;
        int existingMode; // -1: no file there yet
        mode_t expected;
    };
    const Case cases[] = {
        {022, -1, 0644}, {027, -1, 0640}, {002, -1, 0664}, {022, 0664, 0664}, {077, 0644, 0644},
    };
    logger.start();
    const mode_t oldMask = ::umask(022);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string dest = (root / ("saved-" + std::to_string(n++) + ".csv")).string();
        if (c.existingMode >= 0) {
            lvtest::writeFile(dest, "older content");
            ASSERT_EQ(::chmod(dest.c_str(), mode_t(c.existingMode)), 0);
        }
        ::umask(c.umask);
        file.saveLog(dest);
        ::umask(022);
        struct stat st {};
        ASSERT_EQ(::stat(dest.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(lvtest::readFile(dest), lvtest::readFile(file.tempPath()));
    }
    ::umask(oldMask);
}

// An ended error whose line cannot be written (a full disk, no log to be
// had) is counted; a line cut short leaves nothing behind, and the lines
// after it go on as soon as there is room again.
TEST_F(Logging, LinesThatCannotBeWrittenAreCountedAndLeaveNoPartLine)
{
    Planes patch;
    patch.luma[0] = 250;
    logger.start();
    oneError(patch);
    ASSERT_EQ(logLines().size(), 2u);
    const std::string before = lvtest::readFile(file.tempPath());
    {
        lvtest::FileSizeLimit full(before.size() + 10); // full part way through the next line
        oneError(patch);
    }
    EXPECT_EQ(lvtest::readFile(file.tempPath()), before);
    EXPECT_EQ(file.lostLines(), 1u);
    oneError(patch);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("Luma Over"), std::string::npos) << lines[2];
    EXPECT_EQ(file.lostLines(), 1u);

    // No log to be had at all: the error is counted, and the next one opens
    // a log again.
    logger.clear();
    EXPECT_EQ(file.lostLines(), 0u);
    setenv("TMPDIR", (root / "no-such-folder").c_str(), 1);
    logger.start();
    oneError(patch);
    EXPECT_EQ(file.lostLines(), 1u);
    setenv("TMPDIR", tmpDir().c_str(), 1);
    oneError(patch);
    lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Luma Over"), std::string::npos) << lines[1];
}

// A log that could not be had is saved as a failure with the system's reason
// for it (a temporary folder that is a file, a disk full before the header
// was written), where the save said "No such file or directory".
TEST_F(Logging, SavingWithoutALogSaysWhyThereIsNone)
{
    Planes patch;
    patch.luma[0] = 250;
    lvtest::writeFile((root / "a-file").string(), "x");
    struct Case {
        const char* what;
        std::string folder;
        std::uint64_t sizeLimit; // 0: none
        int error;
    };
    const Case cases[] = {
        {"a file for a folder", (root / "a-file").string(), 0, ENOTDIR},
        {"no room for the header", tmpDir(), 10, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger.clear();
        setenv("TMPDIR", c.folder.c_str(), 1);
        {
            std::unique_ptr<lvtest::FileSizeLimit> full;
            if (c.sizeLimit)
                full = std::make_unique<lvtest::FileSizeLimit>(c.sizeLimit);
            logger.start();
            oneError(patch);
        }
        EXPECT_EQ(file.lostLines(), 1u);
        const std::string dest = (root / "saved.csv").string();
        int error = 0;
        std::string said;
        try {
            file.saveLog(dest);
        } catch (const fs::filesystem_error& e) {
            error = e.code().value();
            said = e.what();
        }
        setenv("TMPDIR", tmpDir().c_str(), 1);
        EXPECT_EQ(error, c.error) << said;
        EXPECT_NE(said.find(std::strerror(c.error)), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(dest));
        logger.stop();
    }
}

// The temporary log removed from under the program (a cleaner of the
// temporary folder): its lines are written out again, later lines follow
// them, and the log can still be saved.
TEST_F(Logging, ARemovedLogIsWrittenAgainWithItsLines)
{
    Planes patch;
    patch.luma[0] = 3;
    logger.start();
    oneError(patch);
    const std::string written = lvtest::readFile(file.tempPath());
    fs::remove(file.tempPath());
    oneError(patch);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lvtest::readFile(file.tempPath()).rfind(written, 0), 0u);
    EXPECT_NE(lines[2].find("Luma Under"), std::string::npos) << lines[2];

    // Removed again, then saved before any new line.
    const std::string all = lvtest::readFile(file.tempPath());
    fs::remove(file.tempPath());
    const std::string dest = (root / "saved.csv").string();
    file.saveLog(dest);
    EXPECT_EQ(lvtest::readFile(dest), all);
    EXPECT_EQ(lvtest::readFile(file.tempPath()), all);
    EXPECT_EQ(file.lostLines(), 0u);
}

TEST_F(Logging, ListenersHearStartStopReset)
{
    logger.stop(); // not running: still told
    EXPECT_EQ(recorder.stops, 1);
    logger.start();
    logger.clear();
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.stops, 2);
    EXPECT_EQ(recorder.resets, 1);
}

#include "ProfileAutosave.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace profiletest;

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("<Profile/>");
}

// The autosave files of a day folder by name, wherever in it they lie.
QStringList filesOf(const QString& folder)
{
    QStringList names;
    const QDate date = QDate::fromString(QDir(folder).dirName(), QString::fromLatin1(kAutosaveDayFormat));
    for (const AutosaveEntry& e : listAutosaveFiles({QDateTime(date, QTime(0, 0)), folder}))
        names << QFileInfo(e.path).fileName();
    return names;
}

// An area whose value the test changes between cycles.
class ChangingArea : public ProfileNode {
public:
    explicit ChangingArea(std::atomic<uint>* source)
        : ProfileNode(QStringLiteral("AudioMixer"), QStringLiteral("Audio"), QStringLiteral("Audio Mixer"))
    {
        struct Value : ProfilePropertyU32 {
            Value(std::atomic<uint>* s) : ProfilePropertyU32(QStringLiteral("gain")), source(s) {}
            bool getFromApi(const QString&) override { return setU32(source->load()); }
            std::atomic<uint>* source;
        };
        addProperty(new Value(source));
    }
};

class Autosave : public testsupport::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        registerProfileTopLevelNode(QStringLiteral("AudioMixer"),
                                    [this](const ProfileTopLevelContext&) { return new ChangingArea(&gain); });
        autosave.setRootFolder(dir.path());
        autosave.setInterval(24 * 3600 * 1000); // cycles are started by hand
        autosave.setClock([this] { return now; });
        QObject::connect(&autosave, &ProfileAutosave::cycleEnded, [this] { ++cycles; });
    }
    void TearDown() override
    {
        autosave.setSwitcher(nullptr);
        waitFor([this] { return !autosave.isRunning(); });
        resetProfileTopLevelNodes();
        SimTest::TearDown();
    }
    void runCycle()
    {
        const int before = cycles;
        autosave.tryBegin();
        ASSERT_TRUE(waitFor([&] { return cycles > before && !autosave.isRunning(); }));
    }

    QTemporaryDir dir;
    QDateTime now{QDate(2026, 3, 29), QTime(1, 59, 30)};
    std::atomic<uint> gain{3};
    int cycles = 0;
    ProfileAutosave autosave;
};

} // namespace

TEST_F(Autosave, FirstCycleSavesAtOnceUnchangedCyclesWriteNothing)
{
    autosave.setSwitcher(switcher.get());
    autosave.setEnabled(true); // starts the first cycle
    ASSERT_TRUE(waitFor([&] { return cycles == 1 && !autosave.isRunning(); }));
    const QString day = dir.filePath(QStringLiteral("2026-03-29"));
    EXPECT_EQ(QStringList{QStringLiteral("2026-03-29 01-59-30.xml")}, filesOf(day));

    now = now.addSecs(60);
    runCycle();
    EXPECT_EQ(1, filesOf(day).size()) << "nothing changed";

    gain = 4;
    now = now.addSecs(60);
    runCycle();
    EXPECT_EQ((QStringList{QStringLiteral("2026-03-29 01-59-30.xml"), QStringLiteral("2026-03-29 02-01-30.xml")}),
              filesOf(day));
    EXPECT_TRUE(autosave.isScheduled());
    autosave.setEnabled(false);
    EXPECT_FALSE(autosave.isScheduled());
}

// Cycles come closer than a second apart (autosave switched off and on, a
// reconnect): a change saved in the same second as the last autosave keeps
// that one. It takes the next second's name, so it is also the newest.
TEST_F(Autosave, TwoSavesInOneSecondKeepBoth)
{
    autosave.setSwitcher(switcher.get());
    autosave.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return cycles == 1 && !autosave.isRunning(); }));
    gain = 4;
    runCycle();
    gain = 5;
    runCycle();
    const QString day = dir.filePath(QStringLiteral("2026-03-29"));
    const QStringList names{QStringLiteral("2026-03-29 01-59-30.xml"), QStringLiteral("2026-03-29 01-59-31.xml"),
                            QStringLiteral("2026-03-29 01-59-32.xml")};
    ASSERT_EQ(names, filesOf(day));
    for (int i = 0; i < names.size(); ++i) {
        const QString stamp = QFileInfo(names[i]).completeBaseName();
        QFile file(QStringLiteral("%1/%2/%2.xml").arg(day, stamp));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_TRUE(file.readAll().contains(QStringLiteral("gain=\"%1\"").arg(3 + i).toUtf8())) << stamp.toStdString();
    }
    EXPECT_TRUE(findLastAutosave(dir.path(), now).endsWith(names.last()));
    gain = 3;
    now = now.addSecs(60);
    runCycle();
    EXPECT_EQ(4, filesOf(day).size()) << "the newest autosave is the one compared";
}

TEST_F(Autosave, DayFolderWithoutValidFilesSavesWithoutComparing)
{
    touch(dir.filePath(QStringLiteral("2026-03-29/notes.txt")));
    touch(dir.filePath(QStringLiteral("2026-03-29/2026-03-28 10-00-00.xml"))); // another day's name
    autosave.setSwitcher(switcher.get());
    autosave.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return cycles == 1 && !autosave.isRunning(); }));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("2026-03-29/2026-03-29 01-59-30/2026-03-29 01-59-30.xml"))));
}

// A cycle that runs after the cable was pulled, before the window hands on
// the disconnect, reads only failures: that is no state of the switcher's,
// and it must not become the newest autosave.
TEST_F(Autosave, CycleAfterTheCableIsPulledWritesNothing)
{
    autosave.setSwitcher(switcher.get());
    autosave.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return cycles == 1 && !autosave.isRunning(); }));
    const QString day = dir.filePath(QStringLiteral("2026-03-29"));
    ASSERT_EQ(1, filesOf(day).size());

    testsupport::sim().device().disconnect();
    now = now.addSecs(60);
    runCycle();
    EXPECT_EQ(QStringList{QStringLiteral("2026-03-29 01-59-30.xml")}, filesOf(day));
}

TEST(AutosavePrune, ThinsTodayBeyondSixtyToOnePerHour)
{
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 5, 4), QTime(23, 0));
    const QString day = dir.filePath(QStringLiteral("2026-05-04"));
    // 65 files, one a minute from 09:57: the five oldest are 09:57, 09:58,
    // 09:59, 10:00 and 10:01.
    QDateTime t(QDate(2026, 5, 4), QTime(9, 57));
    for (int i = 0; i < 65; ++i, t = t.addSecs(60))
        touch(QStringLiteral("%1/%2.xml").arg(day, t.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"))));
    pruneAutosaves(dir.path(), now);
    const QStringList left = filesOf(day);
    EXPECT_EQ(62, left.size());
    EXPECT_TRUE(left.contains(QStringLiteral("2026-05-04 09-57-00.xml")));
    EXPECT_FALSE(left.contains(QStringLiteral("2026-05-04 09-58-00.xml")));
    EXPECT_FALSE(left.contains(QStringLiteral("2026-05-04 09-59-00.xml")));
    EXPECT_TRUE(left.contains(QStringLiteral("2026-05-04 10-00-00.xml")));
    EXPECT_FALSE(left.contains(QStringLiteral("2026-05-04 10-01-00.xml")));

    QTemporaryDir small;
    for (int i = 0; i < 60; ++i)
        touch(
            QStringLiteral("%1/2026-05-04/2026-05-04 10-%2-00.xml").arg(small.path()).arg(i, 2, 10, QLatin1Char('0')));
    pruneAutosaves(small.path(), now);
    EXPECT_EQ(60, filesOf(small.filePath(QStringLiteral("2026-05-04"))).size());
}

// An autosave in a folder of its own is thinned out with its media; both
// layouts count alike.
TEST(AutosavePrune, ThinningTakesAnAutosaveWithItsOwnFolder)
{
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 5, 4), QTime(23, 0));
    QDateTime t(QDate(2026, 5, 4), QTime(9, 58));
    for (int i = 0; i < 62; ++i, t = t.addSecs(60)) {
        const QString file = autosavePath(dir.path(), t);
        touch(file);
        touch(QFileInfo(file).absolutePath() + QStringLiteral("/OVIK Media Pool/Still 1.png"));
    }
    touch(dir.filePath(QStringLiteral("2026-05-04/2026-05-04 09-57-30.xml"))); // the older layout
    EXPECT_EQ(63, filesOf(dir.filePath(QStringLiteral("2026-05-04"))).size());
    pruneAutosaves(dir.path(), now);
    // Of 09:57:30, 09:58 and 09:59 only the first of the hour stays.
    EXPECT_EQ(61, filesOf(dir.filePath(QStringLiteral("2026-05-04"))).size());
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("2026-05-04/2026-05-04 09-58-00"))).exists());
    EXPECT_TRUE(
        QFile::exists(dir.filePath(QStringLiteral("2026-05-04/2026-05-04 10-00-00/OVIK Media Pool/Still 1.png"))));
}

TEST(AutosavePrune, KeepsEightNewestDaysAndLeavesFutureAndForeignFolders)
{
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 5, 10), QTime(0, 30));
    for (int d = 1; d <= 10; ++d) {
        const QDate date(2026, 5, d);
        touch(QStringLiteral("%1/%2/%2 12-00-00.xml").arg(dir.path(), date.toString(QStringLiteral("yyyy-MM-dd"))));
    }
    touch(dir.filePath(QStringLiteral("2026-05-11/2026-05-11 12-00-00.xml"))); // the future
    touch(dir.filePath(QStringLiteral("holiday/keep.xml")));
    pruneAutosaves(dir.path(), now);
    QStringList folders = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ((QStringList{QStringLiteral("2026-05-03"), QStringLiteral("2026-05-04"), QStringLiteral("2026-05-05"),
                           QStringLiteral("2026-05-06"), QStringLiteral("2026-05-07"), QStringLiteral("2026-05-08"),
                           QStringLiteral("2026-05-09"), QStringLiteral("2026-05-10"), QStringLiteral("2026-05-11"),
                           QStringLiteral("holiday")}),
              folders);
    EXPECT_EQ(dir.filePath(QStringLiteral("2026-05-10/2026-05-10 12-00-00.xml")), findLastAutosave(dir.path(), now));
    EXPECT_TRUE(QDir(dir.path()).exists()) << "the autosave folder itself stays";
}

// Only folders named exactly by their date are days: what the user keeps
// beside them under a date with a suffix, folder or file, is neither counted
// among the eight days nor deleted with the old ones.
TEST(AutosavePrune, KeepsWhatIsNamedLikeADayWithASuffix)
{
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 5, 20), QTime(12, 0));
    for (int d = 1; d <= 9; ++d)
        touch(QStringLiteral("%1/2026-05-%2/2026-05-%2 12-00-00.xml").arg(dir.path()).arg(d + 10));
    const QStringList kept = {QStringLiteral("2026-05-01.bak/2026-05-01 12-00-00.xml"),
                              QStringLiteral("2026-05-19.copy/2026-05-19 13-00-00.xml"),
                              QStringLiteral("2026-05-02.txt")};
    for (const QString& path : kept)
        touch(dir.filePath(path));
    pruneAutosaves(dir.path(), now);
    for (const QString& path : kept)
        EXPECT_TRUE(QFile::exists(dir.filePath(path))) << path.toStdString();
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("2026-05-11"))).exists()) << "the oldest of nine days goes";
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("2026-05-12"))).exists());
    EXPECT_EQ(dir.filePath(QStringLiteral("2026-05-19/2026-05-19 12-00-00.xml")), findLastAutosave(dir.path(), now));
}

// Today's folder counts from the first moment of the day, whatever the
// clock says about that day's midnight.
TEST(AutosavePrune, TodaysFolderCountsJustAfterMidnight)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("2026-10-25/2026-10-25 00-00-10.xml")));
    const QDateTime justAfter(QDate(2026, 10, 25), QTime(0, 0, 5));
    EXPECT_EQ(dir.filePath(QStringLiteral("2026-10-25/2026-10-25 00-00-10.xml")),
              findLastAutosave(dir.path(), justAfter));
}

// Every end of a save and a restore run from the File menu against the
// simulated switcher, one row per cause: the status the user is shown and
// the first line of the details, which must name the real cause. Write
// failures come from a small tmpfs where the test may mount one, and from
// the write hook everywhere.
#include "ProfileDialogItems.h"
#include "ProfileFiles.h"
#include "ProfileMenu.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "QtTestWait.h"
#include "Settings.h"
#include "StateNodesTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

#include <gtest/gtest.h>

using namespace profiletest;

namespace {

// An area whose save or restore, once armed, holds its task until the task
// is aborted or the test lets it go: the cancel or the disconnect lands
// while the task runs.
struct HeldArea {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<std::atomic<bool>> armed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    // The thread of the task the area holds (the task itself).
    std::shared_ptr<std::atomic<QThread*>> task = std::make_shared<std::atomic<QThread*>>(nullptr);
    // The thread the last tree was made on (a task's, or the test's own).
    std::shared_ptr<std::atomic<QThread*>> madeOn = std::make_shared<std::atomic<QThread*>>(nullptr);

    void registerNode()
    {
        auto journalRef = journal;
        auto armedRef = armed, enteredRef = entered, releasedRef = released;
        auto taskRef = task, madeOnRef = madeOn;
        registerProfileTopLevelNode(QStringLiteral("CameraControl"), [=](const ProfileTopLevelContext&) {
            *madeOnRef = QThread::currentThread();
            auto* node = new RecordingNode(QStringLiteral("CameraControl"), journalRef, QStringLiteral("Camera"),
                                           QStringLiteral("Camera Settings"));
            node->addValue(QStringLiteral("iris"), 7);
            node->setRestorePass(1);
            auto hold = [=](RecordingNode* self) {
                if (!armedRef->load())
                    return;
                *taskRef = QThread::currentThread();
                *enteredRef = true;
                while (!self->isAborted() && !releasedRef->load())
                    QThread::yieldCurrentThread();
            };
            node->onRestore = hold;
            node->onWrite = hold;
            return static_cast<ProfileNode*>(node);
        });
    }
    void reset()
    {
        *armed = false;
        *entered = false;
        *released = false;
        *task = nullptr;
    }
};

enum class Cause { None, Cancel, Disconnect, NoSpace, ReadOnly, Permission, NameTooLong, MissingFolder };

class TaskEndings : public statetest::StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        Settings::instance()->setProfileAutosave(false);
        held.registerNode();
        window.resize(1000, 700);
        window.show();
        menu.reset(new ProfileMenu(&window, &file));
        menu->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)); });
        menu->setFileChooser([this](bool save, const QString&) { return save ? saveName : restoreName; });
        menu->setWarningHandler([this](const QString&, const QString& text) { warnings << text; });
        QObject::connect(menu.data(), &ProfileMenu::taskStatusChanged,
                         [this](ProfileMenu::TaskStatus s, float) { statuses << s; });
        menu->setSwitcher(switcher.get());
    }
    void TearDown() override
    {
        setProfileWriteHook({});
        menu.reset();
        StateTest::TearDown();
    }
    void reconnect()
    {
        menu->onDisconnect();
        connectToDefaultAddress();
        menu->setSwitcher(switcher.get());
    }
    // A whole profile of the switcher as it is.
    QString writeGoodProfile(const QString& name)
    {
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        tree->loadFromApi(QString());
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeProfileFile(*tree, path, nullptr, {}));
        return path;
    }
    // Runs Save As or Restore through the parts dialog; `during` acts while
    // the held area holds the task. False when no task ran (refused).
    bool run(bool save, const std::function<void()>& during = {})
    {
        statuses.clear();
        warnings.clear();
        held.reset();
        *held.armed = bool(during);
        menu->actionTriggered(save ? menu->saveAsAction() : menu->restoreAction());
        if (!waitFor([this] { return menu->itemsDialog()->isVisible() || !menu->hasTask(); }) ||
            !menu->itemsDialog()->isVisible())
            return false;
        menu->itemsDialog()->acceptButton()->click();
        if (during) {
            EXPECT_TRUE(waitFor([this] { return held.entered->load(); }));
            during();
        }
        EXPECT_TRUE(waitFor([this] { return statuses.contains(ProfileMenu::Idle) && !menu->hasTask(); }));
        return true;
    }
    // What lands while the held area holds the task: the user's cancel, or
    // the switcher going away (the area is then let go, as a switcher that
    // no longer answers would let it).
    std::function<void()> interruption(Cause cause)
    {
        if (cause == Cause::Cancel)
            return [this] { menu->cancelTask(); };
        if (cause == Cause::Disconnect)
            return [this] {
                testsupport::sim().device().disconnect();
                testsupport::sim().drain();
                *held.released = true;
            };
        return {};
    }
    ProfileMenu::TaskStatus endStatus() const
    {
        return statuses.size() >= 2 ? statuses.at(statuses.size() - 2) : ProfileMenu::Idle;
    }

    HeldArea held;
    QTemporaryDir dir;
    QWidget window;
    QMenu file;
    QScopedPointer<ProfileMenu> menu;
    QString saveName;
    QString restoreName;
    QStringList warnings;
    QList<ProfileMenu::TaskStatus> statuses;
};

} // namespace

// Saves: the status, the details' title and their first line per cause.
TEST_F(TaskEndings, EverySaveEndsWithATrueStatusAndItsRealCauseFirst)
{
    struct Case {
        const char* name;
        Cause cause;
        ProfileMenu::TaskStatus status;
        const char* title;     // empty: no details
        const char* firstLine; // a part of it
    };
    // clang-format off
    const QList<Case> cases = {
        {"plain",          Cause::None,          ProfileMenu::Complete,  "",             ""},
        {"cancel",         Cause::Cancel,        ProfileMenu::Cancelled, "Save cancelled", "The save was cancelled."},
        {"disconnect",     Cause::Disconnect,    ProfileMenu::Cancelled, "Save cancelled", "The switcher was disconnected."},
        {"no space",       Cause::NoSpace,       ProfileMenu::Failed,    "Save failed",  "No space left on device"},
        {"read-only",      Cause::ReadOnly,      ProfileMenu::Failed,    "Save failed",  "Read-only file system"},
        {"permission",     Cause::Permission,    ProfileMenu::Failed,    "Save failed",  "Permission denied"},
        {"name too long",  Cause::NameTooLong,   ProfileMenu::Failed,    "Save failed",  "File name too long"},
        {"missing folder", Cause::MissingFolder, ProfileMenu::Complete,  "",             ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own per row: a later plain Save must never go to
        // the name of a save that was not written.
        const QString before = menu->lastSavedPath();
        saveName = dir.filePath(QStringLiteral("%1%2.xml")
                                    .arg(c.cause == Cause::MissingFolder ? QStringLiteral("new/deeper/") : QString(),
                                         QString::fromUtf8(c.name)));
        const int error = c.cause == Cause::NoSpace       ? ENOSPC
                          : c.cause == Cause::ReadOnly    ? EROFS
                          : c.cause == Cause::Permission  ? EACCES
                          : c.cause == Cause::NameTooLong ? ENAMETOOLONG
                                                          : 0;
        setProfileWriteHook([error](const QString&) { return error; });
        const std::function<void()> during = interruption(c.cause);
        ASSERT_TRUE(run(true, during));
        EXPECT_EQ(c.status, endStatus()) << menu->lastReport().join('\n').toStdString();
        EXPECT_EQ(QString::fromUtf8(c.title), menu->lastReportTitle());
        const QString first = menu->lastReport().value(0);
        EXPECT_TRUE(first.contains(QString::fromUtf8(c.firstLine))) << first.toStdString();
        if (error) {
            EXPECT_TRUE(first.contains(QDir::toNativeSeparators(dir.path()))) << "the path is named";
        }
        // A plain Save later asks again after a cancel; after a failure it
        // goes on with the chosen name.
        const bool cancelled = c.status == ProfileMenu::Cancelled;
        EXPECT_EQ(cancelled ? before : saveName, menu->lastSavedPath());
        setProfileWriteHook({});
        if (c.cause == Cause::Disconnect)
            reconnect();
    }
}

// A name the user could type still saves: the stamp the save adds does not
// push it past the file system's limit, the user's part gives way.
TEST_F(TaskEndings, ALongNameIsShortenedToTakeTheStamp)
{
    saveName = dir.filePath(QString(240, QLatin1Char('n')) + QStringLiteral(".xml"));
    ASSERT_TRUE(run(true));
    EXPECT_EQ(ProfileMenu::Complete, endStatus()) << menu->lastReport().join('\n').toStdString();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_EQ(1, files.size());
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(" 2026-12-14 10-00-00.xml"))) << files[0].toStdString();
    EXPECT_LE(QFile::encodeName(files[0]).size(), 255);
}

// Restores: a file that cannot be taken is refused before the switcher is
// touched, saying why; a restore that ran ends with its cause first.
TEST_F(TaskEndings, EveryRestoreEndsWithATrueStatusAndItsRealCauseFirst)
{
    const QString good = writeGoodProfile(QStringLiteral("good.xml"));
    const QString empty = dir.filePath(QStringLiteral("empty.xml"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString damaged = dir.filePath(QStringLiteral("damaged.xml"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><Profile><MixEffectBlocks><<");
    }
    struct Case {
        const char* name;
        QString file;
        Cause cause;
        ProfileMenu::TaskStatus status; // Idle: refused, no restore ran
        const char* firstLine;          // of the details, or of the refusal
    };
    // clang-format off
    const QList<Case> cases = {
        {"plain",          good,                                        Cause::None,       ProfileMenu::Complete,  ""},
        {"cancel",         good,                                        Cause::Cancel,     ProfileMenu::Cancelled, "The restore was cancelled."},
        {"disconnect",     good,                                        Cause::Disconnect, ProfileMenu::Cancelled, "The switcher was disconnected."},
        {"empty file",     empty,                                       Cause::None,       ProfileMenu::Idle,      "it is empty"},
        {"damaged file",   damaged,                                     Cause::None,       ProfileMenu::Idle,      "damaged or not a profile"},
        {"missing folder", dir.filePath(QStringLiteral("gone/x.xml")), Cause::None,       ProfileMenu::Idle,      "No such file or directory"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restoreName = c.file;
        const std::function<void()> during = interruption(c.cause);
        const bool ran = run(false, during);
        if (c.status == ProfileMenu::Idle) {
            EXPECT_FALSE(ran);
            ASSERT_EQ(1, warnings.size());
            EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.firstLine))) << warnings[0].toStdString();
            continue;
        }
        ASSERT_TRUE(ran);
        EXPECT_EQ(c.status, endStatus()) << menu->lastReport().join('\n').toStdString();
        const QString first = menu->lastReport().value(0);
        EXPECT_TRUE(first.contains(QString::fromUtf8(c.firstLine))) << menu->lastReport().join('\n').toStdString();
        if (c.cause == Cause::Disconnect) {
            EXPECT_EQ(0, menu->lastErrorCount()) << "what failed after the disconnect is its consequence";
            reconnect();
        }
    }
}

// The system's own write failures, where a small file system can be
// mounted: a nearly full one and a read-only one.
TEST_F(TaskEndings, SavesOntoAFullOrReadOnlyFileSystemFailWithTheSystemsReason)
{
    SmallFileSystem fs(64 * 1024);
    if (!fs.isMounted())
        GTEST_SKIP() << "no tmpfs can be mounted here; the write hook cases cover the reasons";
    ASSERT_TRUE(fs.leaveFree(0));
    saveName = fs.path() + QStringLiteral("/Full.xml");
    ASSERT_TRUE(run(true));
    EXPECT_EQ(ProfileMenu::Failed, endStatus());
    EXPECT_TRUE(menu->lastReport().value(0).contains(QStringLiteral("No space left on device")))
        << menu->lastReport().join('\n').toStdString();
    EXPECT_TRUE(menu->lastReport().value(0).contains(fs.path()));

    QFile::remove(fs.path() + QStringLiteral("/filler"));
    ASSERT_TRUE(fs.setReadOnly(true));
    saveName = fs.path() + QStringLiteral("/ReadOnly.xml");
    ASSERT_TRUE(run(true));
    EXPECT_EQ(ProfileMenu::Failed, endStatus());
    EXPECT_TRUE(menu->lastReport().value(0).contains(QStringLiteral("Read-only file system")))
        << menu->lastReport().join('\n').toStdString();
    fs.setReadOnly(false);
}

// A disk that fills up with only the profile's last bytes left to write:
// the save fails, names the file, and leaves no file behind and any earlier
// file of the name as it was.
TEST_F(TaskEndings, ASaveWithoutRoomForItsLastBytesFailsAndKeepsTheEarlierFile)
{
    const QString measured = writeGoodProfile(QStringLiteral("Measured.xml"));
    const QByteArray whole = [&] {
        QFile f(measured);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_GT(whole.size(), 64);
    const QString earlier = dir.filePath(QStringLiteral("Earlier.xml"));
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<earlier/>");
    }
    for (const QString& path : {dir.filePath(QStringLiteral("New.xml")), earlier}) {
        SCOPED_TRACE(path.toStdString());
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        tree->loadFromApi(QString());
        struct rlimit old {};
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = rlim_t(whole.size() - 16);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        const bool written = writeProfileFile(*tree, path, nullptr, {});
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(written);
        EXPECT_TRUE(tree->cause().contains(QFileInfo(path).fileName())) << tree->cause().toStdString();
        if (path == earlier) {
            QFile f(earlier);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("<earlier/>"));
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("Earlier.xml"), QStringLiteral("Measured.xml")}));
}

// A value of the file the program cannot read fails its part, and the part
// is listed once, with its failure, never as restored too.
TEST_F(TaskEndings, APartWithAnUnreadableValueIsListedOnlyAsFailed)
{
    const QString good = writeGoodProfile(QStringLiteral("good.xml"));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    const QRegularExpression program(QStringLiteral("(<Program [^>]*input=\")[^\"]*\""));
    ASSERT_TRUE(program.match(text).hasMatch());
    text.replace(program, QStringLiteral("\\1abc\""));
    restoreName = dir.filePath(QStringLiteral("abc.xml"));
    {
        QFile out(restoreName);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    ASSERT_TRUE(run(false));
    EXPECT_EQ(ProfileMenu::Incomplete, endStatus());
    const QString report = menu->lastReport().join('\n');
    EXPECT_EQ(1, report.count(QStringLiteral("M/E 1 Program"))) << report.toStdString();
    EXPECT_TRUE(
        report.contains(QStringLiteral("M/E 1 Program: the \u201cinput\u201d setting could not be read from the "
                                       "file (the file holds \u201cabc\u201d).")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("node"))) << "no technical wording";
}

// The cable is pulled while the task's last progress report is still on its
// way to the window: the window hands on the disconnect, and the report that
// arrives after it neither brings the running task back into the indicator
// nor leaves the window believing a save still runs.
TEST_F(TaskEndings, AProgressReportStillOnItsWayWhenTheCableIsPulledDoesNotReviveTheTask)
{
    const QString good = writeGoodProfile(QStringLiteral("good.xml"));
    ProfileIndicator indicator;
    QObject::connect(menu.data(), &ProfileMenu::taskStatusChanged, &indicator, &ProfileIndicator::update);
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "restore");
        saveName = dir.filePath(QStringLiteral("cut.xml"));
        restoreName = good;
        const auto during = [&] {
            auto reported = std::make_shared<std::atomic<bool>>(false);
            const auto note = [reported](float) { *reported = true; };
            QThread* thread = held.task->load();
            QMetaObject::Connection watch;
            if (auto* s = qobject_cast<ProfileTaskSaveToFile*>(thread))
                watch = QObject::connect(s, &ProfileTaskSaveToFile::progressChanged, note);
            else if (auto* r = qobject_cast<ProfileTaskRestoreToApi*>(thread))
                watch = QObject::connect(r, &ProfileTaskRestoreToApi::progressChanged, note);
            ASSERT_TRUE(watch) << "the held task is a save or a restore";
            testsupport::sim().device().disconnect();
            testsupport::sim().drain();
            *held.released = true;
            // The report is sent (and queued for the window) before the
            // window hears of the disconnect.
            QDeadlineTimer limit = sdtest::waitDeadline();
            while (!reported->load() && !limit.hasExpired())
                QThread::yieldCurrentThread();
            QObject::disconnect(watch);
            ASSERT_TRUE(reported->load());
            menu->onDisconnect();
        };
        ASSERT_TRUE(run(save, during));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int end = statuses.lastIndexOf(ProfileMenu::Cancelled);
        ASSERT_GE(end, 0);
        EXPECT_EQ((QList<ProfileMenu::TaskStatus>{ProfileMenu::Cancelled, ProfileMenu::Idle}), statuses.mid(end))
            << "nothing runs after the end";
        EXPECT_EQ(save ? "Save Cancelled" : "Restore Cancelled", indicator.progressText().toStdString());
        reconnect();
    }
}

// The cable is pulled just as the reading that begins a save or a restore
// ends, its end still on its way to the window when the window hands on the
// disconnect: no parts dialog is offered for a switcher that is gone, no
// warning blames the file, and the user is told the connection ended it.
TEST_F(TaskEndings, AReadingEndedJustBeforeTheDisconnectOffersNothingAndSaysWhy)
{
    restoreName = writeGoodProfile(QStringLiteral("good.xml"));
    saveName = dir.filePath(QStringLiteral("late.xml"));
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "restore");
        warnings.clear();
        *held.madeOn = nullptr;
        menu->actionTriggered(save ? menu->saveAsAction() : menu->restoreAction());
        // The reading runs to its end without the window taking in events.
        QDeadlineTimer limit = sdtest::waitDeadline();
        QThread* reader = nullptr;
        while (!limit.hasExpired() && (!(reader = held.madeOn->load()) || !reader->isFinished()))
            QThread::yieldCurrentThread();
        ASSERT_TRUE(reader && reader->isFinished());
        testsupport::sim().device().disconnect();
        testsupport::sim().drain();
        menu->onDisconnect();
        QDeadlineTimer told = sdtest::waitDeadline();
        while (warnings.isEmpty() && !told.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(menu->hasItemsDialog() && menu->itemsDialog()->isVisible());
        ASSERT_EQ(1, warnings.size()) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings[0].startsWith("The connection to the switcher ended before")) << warnings[0].toStdString();
        EXPECT_FALSE(menu->hasTask());
        reconnect();
    }
}

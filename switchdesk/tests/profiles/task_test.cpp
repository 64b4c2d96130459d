/*
 * Runs saves and restores of profile trees on their task threads against a simulated switcher, and
 * kills a writing process midway, to check the resulting files, signals and video mode. Tests that
 * must act in the middle of a task register a factory, before the tree is made, whose HookNode
 * calls the test's lambda from inside the save, restore or abort. The kill test runs this same
 * binary again as a child and steers it through environment variables and a marker file.
 */
#include "ProfileMenu.h"
#include "ProfileDialogItems.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSemaphore>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

using namespace profiletest;

namespace {

// Returns the first listed mode that differs from the current one and that the switcher supports.
// With none left it records a failure without stopping the test and returns the current mode.
QMXSwitcherVideoMode otherVideoMode(IQMXSwitcher* switcher)
{
    QMXSwitcherVideoMode current{};
    switcher->GetVideoMode(&current);
    for (const char* code : {"10i0", "10i9", "72p0", "72p9", "10p5", "10p4", "ntsc", "pall"}) {
        // Packs the four characters with the first in the highest byte: "10i0" gives 0x31306930.
        const auto mode = QMXSwitcherVideoMode(std::uint32_t(code[0]) << 24 | std::uint32_t(code[1]) << 16 |
                                               std::uint32_t(code[2]) << 8 | std::uint32_t(code[3]));
        BOOL supported = 0;
        if (mode != current && switcher->DoesSupportVideoMode(mode, &supported) >= 0 && supported)
            return mode;
    }
    ADD_FAILURE() << "no second video mode";
    return current;
}

// An area whose write and restore hooks run a test's code on the task thread.
class HookNode : public ProfileNode {
public:
    HookNode() : ProfileNode(QStringLiteral("MixEffectBlocks"), QString(), QString())
    {
        value = new ProfilePropertyQString(QStringLiteral("v"), QStringLiteral("x"));
        addProperty(value);
    }
    HRESULT writeXml(const QString&) override { return onWrite ? onWrite(this) : S_OK; }
    HRESULT restoreToApi(const QString&) override { return onRestore ? onRestore(this) : S_OK; }
    // The base class goes first, so the hook runs on a node that has already been through its own
    // abort.
    void abort() override
    {
        ProfileNode::abort();
        if (onAbort)
            onAbort();
    }
    std::function<HRESULT(HookNode*)> onWrite;
    std::function<HRESULT(HookNode*)> onRestore;
    std::function<void()> onAbort;
    ProfilePropertyQString* value;
};

QStringList xmlFiles(const QString& folder)
{
    return QDir(folder).entryList(QStringList{QStringLiteral("*.xml")}, QDir::Files);
}

class ProfileTasks : public testsupport::SimTest {
protected:
    // The registrations outlast a test, while some factories capture its locals by reference, and
    // these are gone by now. They have to be dropped before another test makes a tree.
    void TearDown() override
    {
        resetProfileTopLevelNodes();
        SimTest::TearDown();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ProfileTasks, VideoModeChangeDuringSaveFailsAndLeavesNoFile)
{
    Settings::instance()->setProfileAutosave(false);
    std::atomic<bool> entered{false};
    registerProfileTopLevelNode(QStringLiteral("MixEffectBlocks"), [&entered](const ProfileTopLevelContext&) {
        auto* node = new HookNode;
        node->onWrite = [&entered](HookNode* self) {
            entered = true;
            // Keeps the save open until the mode change aborts the tree. The hook then still
            // returns S_OK, so the Failed status below must come from the abort and not from this
            // result.
            while (!self->isAborted())
                QThread::msleep(1);
            return S_OK;
        };
        return node;
    });
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QMenu file;
    ProfileMenu menu(&window, &file);
    menu.setFileChooser([this](bool, const QString&) { return dir.filePath(QStringLiteral("Untitled.xml")); });
    QList<ProfileMenu::TaskStatus> statuses;
    QObject::connect(&menu, &ProfileMenu::taskStatusChanged,
                     [&statuses](ProfileMenu::TaskStatus s, float) { statuses << s; });
    menu.setSwitcher(switcher.get());

    menu.actionTriggered(menu.saveAsAction());
    ASSERT_TRUE(waitFor([&] { return menu.itemsDialog()->isVisible(); }));
    menu.itemsDialog()->acceptButton()->click();
    // Change the mode only once the task is inside writeXml; an earlier change would find no save
    // to abort.
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    ASSERT_GE(switcher->SetVideoMode(otherVideoMode(switcher.get())), 0);
    ASSERT_TRUE(waitFor([&] { return statuses.contains(ProfileMenu::Idle); }));
    EXPECT_EQ(ProfileMenu::Saving, statuses.first());
    // Saving may be reported more than once, so only the first status and the last two are
    // compared: of Saving, Saving, Failed, Idle, mid(2) gives Failed, Idle.
    EXPECT_EQ((QList<ProfileMenu::TaskStatus>{ProfileMenu::Failed, ProfileMenu::Idle}), statuses.mid(statuses.size() - 2));
    EXPECT_TRUE(xmlFiles(dir.path()).isEmpty()) << xmlFiles(dir.path()).join(QLatin1Char(',')).toStdString();
    // The chosen path is remembered even though the save to it failed.
    EXPECT_EQ(dir.filePath(QStringLiteral("Untitled.xml")), menu.lastSavedPath());
}

// A task destroyed after its thread was started but before the thread
// reached run() (a loaded machine, an autosave cycle ended by a disconnect):
// the thread is held between its start and run() until the destruction
// aborts the tree, and must then still run the task's own run() and end, so
// that the destruction returns.
TEST_F(ProfileTasks, ATaskDestroyedBeforeItsThreadRunsStillEnds)
{
    // The first semaphore tells the test that the new thread is inside the started handler; the
    // second keeps it there until the abort reaches the HookNode.
    QSemaphore started;
    QSemaphore aborting;
    registerProfileTopLevelNode(QStringLiteral("MixEffectBlocks"), [&aborting](const ProfileTopLevelContext&) {
        auto* node = new HookNode;
        node->onAbort = [&aborting] { aborting.release(); };
        return node;
    });
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    ASSERT_TRUE(tree);
    auto* task = new ProfileTaskSaveToFile(tree, dir.filePath(QStringLiteral("p.xml")), switcher.get());
    bool ended = false;
    QObject::connect(task, &ProfileTask::ended, [&ended](bool) { ended = true; });
    // QThread emits started from the new thread before it calls run(). The task object lives in
    // the test's thread, so without a direct connection the handler would be queued there, and the
    // test, blocked in started.acquire(), would never run it.
    QObject::connect(
        task, &QThread::started, task,
        [&] {
            started.release();
            aborting.acquire();
        },
        Qt::DirectConnection);
    task->start();
    started.acquire();
    // The destruction's abort calls onAbort, which releases the held thread into run().
    delete task;
    EXPECT_TRUE(ended) << "the task's own run() ended the thread";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("p.xml"))));
}

TEST_F(ProfileTasks, RestoreThatSetsTheVideoModeItselfIsNotAborted)
{
    const QMXSwitcherVideoMode target = otherVideoMode(switcher.get());
    registerProfileTopLevelNode(QStringLiteral("MixEffectBlocks"), [target](const ProfileTopLevelContext& context) {
        auto* node = new HookNode;
        IQMXSwitcher* sw = context.switcher;
        ProfileTreeGUI* tree = context.tree;
        node->onRestore = [sw, tree, target](HookNode*) {
            // Announces the mode to the tree before the switcher changes, so that the change is
            // known as the restore's own doing.
            tree->setVideoMode(target);
            const HRESULT hr = sw->SetVideoMode(target);
            // Lets the change notice arrive while this hook is still running, when a wrong abort
            // could still make the task fail.
            testsupport::sim().drain();
            return hr;
        };
        return node;
    });
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    ProfileTaskRestoreToApi task(tree, QStringLiteral("p.xml"), switcher.get());
    std::atomic<int> result{-1}; // set on the task thread (a direct connection)
    QObject::connect(&task, &ProfileTask::ended, [&result](bool ok) { result = ok ? 1 : 0; });
    task.start();
    ASSERT_TRUE(waitFor([&] { return result >= 0; }));
    EXPECT_EQ(1, result);
    QMXSwitcherVideoMode now{};
    switcher->GetVideoMode(&now);
    EXPECT_EQ(target, now);
}

// None of the folders a, b and c exists at first. The exact listing at the end also shows that no
// temporary file is left beside show.xml.
TEST_F(ProfileTasks, SaveCreatesMissingFoldersAndReplacesWhole)
{
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    const QString path = dir.filePath(QStringLiteral("a/b/c/show.xml"));
    ProfileTaskSaveToFile task(tree, path, switcher.get());
    std::atomic<int> result{-1}; // set on the task thread (a direct connection)
    QObject::connect(&task, &ProfileTask::ended, [&result](bool ok) { result = ok ? 1 : 0; });
    task.start();
    ASSERT_TRUE(waitFor([&] { return result >= 0; }));
    EXPECT_EQ(1, result);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("product=\"OVIK Wendra 2\""));
    EXPECT_EQ(QStringList{QStringLiteral("show.xml")}, QDir(dir.filePath(QStringLiteral("a/b/c"))).entryList(QDir::Files));
}

// ---------------------------------------------------------------- killed save

namespace {

// A large tree: many elements with long texts.
QSharedPointer<ProfileTree> largeTree(int nodes)
{
    // Each node holds 400 letters and its number, so 50 nodes carry about 20,000 characters and
    // 40,000 nodes more than 16 million.
    QSharedPointer<ProfileTree> tree(new ProfileTree(QStringLiteral("Profile")));
    const QString filler(400, QLatin1Char('z'));
    for (int i = 0; i < nodes; ++i) {
        auto* node = new ProfileNode(QStringLiteral("N"), QString(), QString());
        node->addProperty(new ProfilePropertyQString(QStringLiteral("text"), filler + QString::number(i)));
        tree->root()->addChild(node);
    }
    tree->setUp();
    // No switcher fills this tree, so its nodes are marked present by hand, keeping their other
    // flags.
    auto mark = [](ProfileNode* n) { n->setFlags(n->flags() | ProfileNode::Present); };
    mark(tree->root());
    for (ProfileNode* n : tree->root()->children())
        mark(n);
    return tree;
}

// Stops the writer for good at the first progress report of 0.5 or more. Creating the marker file
// tells the parent process that this point is reached; an empty marker name turns the pause off.
struct PauseHalfWay : ProfileCallback {
    QString marker;
    void progress(float v) override
    {
        if (v < 0.5f || marker.isEmpty())
            return;
        QFile f(marker);
        f.open(QIODevice::WriteOnly);
        f.close();
        marker.clear();
        for (;;)
            QThread::sleep(1); // killed here
    }
};

} // namespace

// Runs only as the child of KilledHalfWayLeavesTheEarlierFileWhole.
TEST(ProfileKill, Child)
{
    const QByteArray target = qgetenv("SD_PROFILE_KILL_TARGET");
    if (target.isEmpty())
        GTEST_SKIP() << "child of the killed-save test";
    QSharedPointer<ProfileTree> tree = largeTree(40000);
    PauseHalfWay pause;
    pause.marker = QString::fromLocal8Bit(qgetenv("SD_PROFILE_KILL_MARKER"));
    writeProfileFile(*tree, QString::fromLocal8Bit(target), &pause, {});
}

TEST(ProfileKill, KilledHalfWayLeavesTheEarlierFileWhole)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("show 2026-01-01 10-00-00.xml"));
    {
        QSharedPointer<ProfileTree> earlier = largeTree(50);
        ASSERT_TRUE(writeProfileFile(*earlier, target, nullptr, {}));
    }
    QFile before(target);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray earlierBytes = before.readAll();
    before.close();

    const QString marker = dir.filePath(QStringLiteral("half-way"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SD_PROFILE_KILL_TARGET"), target);
    env.insert(QStringLiteral("SD_PROFILE_KILL_MARKER"), marker);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ProfileKill.Child")});
    ASSERT_TRUE(child.waitForStarted(-1));
    // Also ends when the child exits early, so a child that skips or fails shows its output in the
    // next assertion instead of stalling the test.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker) || child.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(QFile::exists(marker)) << child.readAllStandardOutput().constData();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(-1));
    // SIGKILL gives the child no chance to clean up, and Qt reports a process ended by a signal as
    // CrashExit.
    EXPECT_EQ(QProcess::CrashExit, child.exitStatus());

    QFile after(target);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == earlierBytes) << "the earlier file is byte-identical";
    // Whatever the killed writer left carries no name Restore offers.
    EXPECT_EQ(QStringList{QFileInfo(target).fileName()}, xmlFiles(dir.path()));
    // With the target and the marker taken out, what remains was left by the child.
    QStringList leftovers = QDir(dir.path()).entryList(QDir::Files);
    leftovers.removeAll(QFileInfo(target).fileName());
    leftovers.removeAll(QStringLiteral("half-way"));
    for (const QString& name : leftovers) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_GT(f.size(), earlierBytes.size()) << "the half-written temporary file held data";
        EXPECT_FALSE(name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) << name.toStdString();
    }
}

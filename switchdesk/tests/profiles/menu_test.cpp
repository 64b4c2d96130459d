/*
 * Drives the profile menu, its parts dialog and its progress indicator as a user would, and checks
 * files, messages, statuses and switcher state. The flow tests trigger a menu action, wait for the
 * parts dialog, accept or cancel it, wait for the task to end and then look at what the fixture
 * recorded. The fixture stands in for the clock, the file chooser and the pop-ups, so its members
 * steer a test and must be set before the action that reads them. The dialog tests use hand-built
 * trees and the indicator tests feed statuses in directly, so neither needs a connected switcher.
 * Node types registered for a test are global and are reset when the fixture is torn down.
 */
#include "../widgets/UnpaintedAreas.h"
#include "PopupOwner.h"
#include "ProfileDialogItems.h"
#include "ProfileMenu.h"
#include "ProfileMixEffectNodes.h"
#include "ProfileSourceNodes.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

using namespace profiletest;

// ---------------------------------------------------------------- file names

TEST(ProfileMenuNames, TimeStampedNames)
{
    // A fixed time makes the expected stamps literal: 14:30:00 on 1 June 2015 becomes "2015-06-01
    // 14-30-00", with dashes in the time as well.
    const QDateTime t(QDate(2015, 6, 1), QTime(14, 30, 0));
    EXPECT_EQ(QStringLiteral("/p/Untitled 2015-06-01 14-30-00.xml"),
              ProfileMenu::timeStampedPath(QStringLiteral("/p/Untitled.xml"), t));
    // The base name ends at the first dot and the extension starts at the last one, so "a.b.xml"
    // loses its ".b" in the stamped name.
    EXPECT_EQ(QStringLiteral("/p/a 2015-06-01 14-30-00.xml"),
              ProfileMenu::timeStampedPath(QStringLiteral("/p/a.b.xml"), t));
    // With an empty base name the stamp stands alone, without the space that otherwise separates
    // the two.
    EXPECT_EQ(QStringLiteral("/p/2015-06-01 14-30-00.xml"), ProfileMenu::timeStampedPath(QStringLiteral("/p/.xml"), t));
    EXPECT_EQ(QStringLiteral("/p/show.xml"),
              ProfileMenu::withoutTimeStamp(QStringLiteral("/p/show 2015-06-01 14-30-00.xml")));
    EXPECT_EQ(QStringLiteral("/p/show.xml"), ProfileMenu::withoutTimeStamp(QStringLiteral("/p/show.xml")));
    // The same stamp is stripped with the year 2015 but kept with 1999, so the year takes part in
    // recognising a stamp and this one counts as part of the name.
    EXPECT_EQ(QStringLiteral("/p/show 1999-06-01 14-30-00.xml"),
              ProfileMenu::withoutTimeStamp(QStringLiteral("/p/show 1999-06-01 14-30-00.xml")));
}

// ---------------------------------------------------------------- flows

namespace {

// The handlers installed in SetUp() capture the fixture and read its members when called. A test
// can therefore change now, saveName or restoreName between two actions of the same menu.
class ProfileFlow : public testsupport::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Settings is a process-wide instance, so autosave is switched off for every test here,
        // and before the menu is built. A save made by itself would upset the expected file lists
        // and statuses.
        Settings::instance()->setProfileAutosave(false);
        window.resize(1000, 700);
        window.show();
        menu.reset(new ProfileMenu(&window, &file));
        menu->setClock([this] { return now; });
        // A save name is joined to the temporary folder, while restoreName is returned as it
        // stands and so has to be a full path. Both kinds of request raise chooserCalls.
        menu->setFileChooser([this](bool save, const QString&) {
            ++chooserCalls;
            return save ? dir.filePath(saveName) : restoreName;
        });
        // Titles and texts are appended together, so equal indexes in warnings and messages belong
        // to one pop-up. Recording them also keeps a modal box from blocking the test.
        menu->setWarningHandler([this](const QString& title, const QString& text) {
            warnings << title;
            messages << text;
        });
        // The progress value is dropped and each status is appended, repeats included. Tests
        // therefore look at the end of the list, or ask whether it contains a status, and don't
        // compare its full length.
        QObject::connect(menu.data(), &ProfileMenu::taskStatusChanged,
                         [this](ProfileMenu::TaskStatus s, float) { statuses << s; });
        // The switcher comes last, so that whatever the menu does on receiving it already meets
        // the test's clock, chooser and recorders.
        menu->setSwitcher(switcher.get());
    }
    void TearDown() override
    {
        // The menu goes first, while the window, the file menu and the switcher it was given still
        // exist. The registered node types are then dropped, so that one test's areas don't appear
        // in the next test's profiles.
        menu.reset();
        resetProfileTopLevelNodes();
        SimTest::TearDown();
    }
    // The dialog comes up some time after the action, once the profile has been read, so its
    // visibility is waited for and not checked at once.
    bool dialogShown()
    {
        return waitFor([this] { return menu->itemsDialog()->isVisible(); });
    }
    // Both halves are needed: Idle must have been reported and the menu must have let go of its
    // task. An Idle left from an earlier task satisfies the first half at once, so clear statuses
    // between tasks. A restore refused up front reports no status, and this wait can't succeed for
    // it.
    bool taskDone()
    {
        const bool ok = waitFor([this] { return statuses.contains(ProfileMenu::Idle) && !menu->hasTask(); });
        return ok;
    }
    // Sorted by name, which for stamped files of one base name is also the order of their times.
    // That lets tests compare against a literal list.
    QStringList xmlFiles() { return QDir(dir.path()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QWidget window;
    QMenu file;
    QScopedPointer<ProfileMenu> menu;
    QDateTime now{QDate(2026, 12, 14), QTime(10, 0, 0)};
    QString saveName = QStringLiteral("Untitled.xml");
    QString restoreName;
    int chooserCalls = 0;
    QStringList warnings;
    QStringList messages;
    QList<ProfileMenu::TaskStatus> statuses;
};

// Replaces the file at `path` with `bytes`.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    // A short write counts as failure, not just a failed open. The file is closed when f goes out
    // of scope, so the caller can hand the path on at once.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

TEST_F(ProfileFlow, MenuEntriesAreEnabledOnlyWithASwitcher)
{
    QStringList texts;
    // Building the menu object filled this QMenu. Separators carry no text of use here, so they
    // are written as "-" to check the grouping along with the order.
    for (QAction* a : file.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ((QStringList{QStringLiteral("Restore"), QStringLiteral("-"), QStringLiteral("Save"),
                           QStringLiteral("Save As"), QStringLiteral("-"), QStringLiteral("Autosave")}),
              texts);
    EXPECT_TRUE(menu->saveAction()->isEnabled());
    // Losing the switcher disables the three actions that need one. Autosave is checked for its
    // checkable state and for following the setting that SetUp() turned off.
    menu->onDisconnect();
    for (QAction* a : {menu->restoreAction(), menu->saveAction(), menu->saveAsAction()})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(menu->autosaveAction()->isCheckable());
    EXPECT_FALSE(menu->autosaveAction()->isChecked());
}

// The parts dialog is made when a save first asks what to cover, not with
// the menu: until then no such window exists, and ending a task (here a
// disconnect) makes none.
TEST_F(ProfileFlow, ThePartsDialogIsMadeWhenASaveFirstAsks)
{
    EXPECT_FALSE(menu->hasItemsDialog());
    EXPECT_TRUE(window.findChildren<ProfileDialogItems*>().isEmpty());
    // cleanUp() runs here with no task and no dialog, which is the case where touching the dialog
    // to hide it could create it by accident.
    menu->cleanUp();
    EXPECT_FALSE(menu->hasItemsDialog());

    menu->actionTriggered(menu->saveAction());
    // The wait also ends if the task stops early. A save that gives up is then reported by the
    // next assertion with its own message and not as a timeout.
    ASSERT_TRUE(waitFor([this] { return menu->hasItemsDialog() || !menu->hasTask(); }));
    ASSERT_TRUE(menu->hasItemsDialog()) << "the save ended without asking";
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(window.findChildren<ProfileDialogItems*>().size(), 1);
    // window() gives the top-level widget a widget belongs to. Getting the program's window back
    // shows that the dialog is laid inside it and is no window of its own.
    EXPECT_EQ(menu->itemsDialog()->window(), &window);
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    EXPECT_EQ(QStringList{QStringLiteral("Untitled 2026-12-14 10-00-00.xml")}, xmlFiles());
}

TEST_F(ProfileFlow, FirstSaveAsksThenSaveWritesANewStampedFileWithoutAsking)
{
    menu->actionTriggered(menu->saveAction());
    // The chooser is called before actionTriggered() returns, so the count can be checked without
    // waiting. The parts dialog follows later.
    EXPECT_EQ(1, chooserCalls);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(QStringLiteral("Save"), menu->itemsDialog()->acceptButton()->text());
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    EXPECT_EQ((QList<ProfileMenu::TaskStatus>{ProfileMenu::Complete, ProfileMenu::Idle}),
              statuses.mid(statuses.size() - 2));
    EXPECT_EQ(QStringList{QStringLiteral("Untitled 2026-12-14 10-00-00.xml")}, xmlFiles());

    statuses.clear();
    // 61 seconds move both the minute and the second, from 10-00-00 to 10-01-01, so the second
    // file's stamp can't be mistaken for the first one's.
    now = now.addSecs(61);
    menu->actionTriggered(menu->saveAction());
    ASSERT_TRUE(taskDone());
    EXPECT_EQ(1, chooserCalls) << "no file dialog";
    EXPECT_FALSE(menu->itemsDialog()->isVisible()) << "no parts dialog";
    EXPECT_EQ((QStringList{QStringLiteral("Untitled 2026-12-14 10-00-00.xml"),
                           QStringLiteral("Untitled 2026-12-14 10-01-01.xml")}),
              xmlFiles());

    // Save As always asks; cancelling the parts dialog starts nothing.
    statuses.clear();
    menu->actionTriggered(menu->saveAsAction());
    EXPECT_EQ(2, chooserCalls);
    ASSERT_TRUE(dialogShown());
    // The signal is emitted directly, with 0 as the cancel id, so the hiding and the dropped task
    // checked below come from what is connected to it and not from the button.
    Q_EMIT menu->itemsDialog()->buttonClicked(0); // Cancel
    EXPECT_FALSE(menu->itemsDialog()->isVisible());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(menu->hasTask());

    // A disconnect also forgets the saved path, so a later save has no earlier name to build on.
    menu->onDisconnect();
    EXPECT_TRUE(menu->lastSavedPath().isEmpty());
}

// A second "Save" within the same second writes a file of its own: the
// first save stays whole.
TEST_F(ProfileFlow, TwoSavesInOneSecondKeepBoth)
{
    menu->actionTriggered(menu->saveAction());
    ASSERT_TRUE(dialogShown());
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    // The first file's bytes are kept for the comparison at the end. The lambda closes the file
    // before the next saves run.
    const QByteArray first = [&] {
        QFile f(dir.filePath(QStringLiteral("Untitled 2026-12-14 10-00-00.xml")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(first.isEmpty());
    // The clock isn't moved, so each of these saves starts from the stamp 10-00-00. That name is
    // taken, and the stamp is counted up to the next free second: 10-00-01 for the first round and
    // 10-00-02 for the second.
    for (int i = 0; i < 2; ++i) {
        statuses.clear();
        menu->actionTriggered(menu->saveAction());
        ASSERT_TRUE(taskDone());
        // The last status is Idle, so the outcome is the one before it. value() yields a default
        // for a bad index, where at() would assert.
        EXPECT_EQ(ProfileMenu::Complete, statuses.value(statuses.size() - 2));
    }
    EXPECT_EQ((QStringList{QStringLiteral("Untitled 2026-12-14 10-00-00.xml"),
                           QStringLiteral("Untitled 2026-12-14 10-00-01.xml"),
                           QStringLiteral("Untitled 2026-12-14 10-00-02.xml")}),
              xmlFiles());
    QFile f(dir.filePath(QStringLiteral("Untitled 2026-12-14 10-00-00.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Three files in the folder don't prove that the first was left alone; comparing its bytes
    // does.
    EXPECT_EQ(first, f.readAll());
}

TEST_F(ProfileFlow, RestoreOfAStampedFileMakesSaveReuseItsName)
{
    // A profile written earlier under a stamped name.
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    // The 2015 stamp differs from the fixture's clock, so the name saved later shows whether the
    // old stamp was replaced or merely kept.
    restoreName = dir.filePath(QStringLiteral("show 2015-06-01 14-30-00.xml"));
    ASSERT_TRUE(writeProfileFile(*tree, restoreName, nullptr, {}));

    menu->actionTriggered(menu->restoreAction());
    ASSERT_TRUE(dialogShown());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QStringLiteral("Restore"), menu->itemsDialog()->acceptButton()->text());
    // No area offers a part here: the profile is restored as it is.
    ASSERT_TRUE(menu->itemsDialog()->acceptButton()->isEnabled());
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    EXPECT_EQ(ProfileMenu::Complete, statuses.at(statuses.size() - 2));
    // The remembered path has its stamp removed. The next save adds the current one, giving "show
    // 2026-12-14 10-00-00.xml" and not a name with two stamps.
    EXPECT_EQ(dir.filePath(QStringLiteral("show.xml")), menu->lastSavedPath());

    menu->actionTriggered(menu->saveAction());
    // Cleared after the save has started, so the Idle that taskDone() looks for must come from
    // this save and arrive during the wait.
    statuses.clear();
    ASSERT_TRUE(taskDone());
    EXPECT_TRUE(xmlFiles().contains(QStringLiteral("show 2026-12-14 10-00-00.xml")));
}

// The file is a bare root element with a foreign product and version. Each mismatch gives a
// warning of its own, the product first, and neither stops the restore from going on to the parts
// dialog.
TEST_F(ProfileFlow, ForeignFilesWarnButStillOfferTheDialog)
{
    restoreName = dir.filePath(QStringLiteral("foreign.xml"));
    {
        QFile f(restoreName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Profile majorVersion=\"1\" minorVersion=\"4\" product=\"OVIK Corrin\"/>");
    }
    menu->actionTriggered(menu->restoreAction());
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(
        (QStringList{QStringLiteral("The file you are trying to restore is from an\nOVIK Corrin"),
                     QStringLiteral("The file you are trying to restore is from\na different OVIK software version")}),
        warnings);
}

namespace {

// A file that can't be opened and an empty one both give an empty array. The caller tells them
// from a real profile by checking the size.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the program input of the first mix-effect block. The result of GetInt() isn't looked at:
// id starts at 0, so a read that fails without writing gives 0, which matches neither of the
// inputs 2 and 3 used by the test.
QMXSwitcherInputId programInput(testsupport::SimTest& t)
{
    std::int64_t id = 0;
    t.block(0)->GetInt(qmxMEProgramInput, &id);
    return QMXSwitcherInputId(id);
}

} // namespace

// A profile that does not read whole is refused before anything is offered:
// one message that names the file and says what is wrong, and the switcher
// stays as it was.
TEST_F(ProfileFlow, DamagedProfilesAreRefusedAndTheSwitcherIsUntouched)
{
    // The node types must be registered before the tree is made, or the written profile would hold
    // no program input and a restore would have nothing to show.
    registerMixEffectProfileNodes();
    registerSourceProfileNodes();
    // The profile holds program input 2; the switcher is then moved to 3,
    // so any restore of the profile would show.
    ASSERT_GE(block(0)->SetInt(qmxMEProgramInput, 2), 0);
    // Gives the change time to come back from the switcher before the tree reads the state;
    // otherwise the profile could record the old input.
    testsupport::settle();
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    const QString good = dir.filePath(QStringLiteral("good.xml"));
    ASSERT_TRUE(writeProfileFile(*tree, good, nullptr, {}));
    const QByteArray whole = readAll(good);
    // Guards the cuts below: above 3000 bytes, both the first 1500 bytes and the first half are
    // real truncations.
    ASSERT_GT(whole.size(), 3000);
    ASSERT_GE(block(0)->SetInt(qmxMEProgramInput, 3), 0);
    testsupport::settle();
    ASSERT_EQ(3u, programInput(*this));

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why; // in the message
    };
    // Taken from the end, so the cut made with it keeps the whole content and loses just the
    // closing tag and what follows it.
    const int closing = whole.lastIndexOf("</Profile>");
    // Each entry damages the good profile in one way or replaces it, next to the text its message
    // must contain. The root tag is kept up to and including its ">" by the + 1. The search for
    // "<MixEffectBlock " ends in a space so that it can't match the enclosing <MixEffectBlocks>,
    // and doubling that one "<" breaks the XML there.
    const QList<Case> cases = {
        {"first 1500 bytes", whole.left(1500), "ends too early (line"},
        {"cut inside the declaration", whole.left(12), "line 1, column"},
        {"cut after the root tag", whole.left(whole.indexOf('>', whole.indexOf("<Profile")) + 1), "ends too early"},
        {"half", whole.left(whole.size() / 2), "ends too early"},
        {"without its closing tag", whole.left(closing), "ends too early"},
        {"one byte short", whole.left(whole.size() - 2), "line"},
        {"empty", QByteArray(), "it is empty"},
        {"not XML", QByteArray("PK\x03\x04 this is a zip archive, not a profile"), "damaged or not a profile"},
        {"wrong root", QByteArray("<?xml version=\"1.0\"?><Preset><MixEffectBlocks/></Preset>"),
         "its first element is <Preset>, not <Profile>"},
        {"valid XML, unknown elements",
         QByteArray("<?xml version=\"1.0\"?><Profile majorVersion=\"1\" minorVersion=\"3\"><Lighting><Cue/>"
                    "</Lighting><Playlist/></Profile>"),
         "no part of a switcher's state that this program knows (found <Lighting>, <Playlist>)"},
        {"damaged in the middle", QByteArray(whole).replace(whole.indexOf("<MixEffectBlock "), 1, "<<"), "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restoreName = dir.filePath(QStringLiteral("damaged.xml"));
        // One file name serves all cases. The write truncates, so no tail of a longer earlier case
        // is left behind a shorter one.
        ASSERT_TRUE(writeWhole(restoreName, c.bytes));
        warnings.clear();
        messages.clear();
        statuses.clear();
        menu->actionTriggered(menu->restoreAction());
        // Waits for the task to go, not with taskDone(): a refused file reports no status at all,
        // so the Idle that taskDone() needs would not come.
        ASSERT_TRUE(waitFor([this] { return !menu->hasTask(); }));
        ASSERT_EQ((QStringList{QStringLiteral("This profile cannot be restored")}), warnings);
        const QString message = messages.value(0);
        EXPECT_TRUE(message.contains(QStringLiteral("damaged.xml"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.why))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Nothing was changed on the switcher.")));
        EXPECT_FALSE(menu->itemsDialog()->isVisible()) << "nothing is offered";
        EXPECT_TRUE(statuses.isEmpty()) << "no restore ran";
        // A change sent by mistake would take time to arrive, so the input is read only after
        // things have settled. It must still be 3 and not the profile's 2.
        testsupport::settle();
        EXPECT_EQ(3u, programInput(*this));
    }

    // A file that cannot be opened says so the same way.
    restoreName = dir.path(); // a folder: opening it for reading fails
    warnings.clear();
    messages.clear();
    menu->actionTriggered(menu->restoreAction());
    ASSERT_TRUE(waitFor([this] { return !menu->hasTask(); }));
    ASSERT_EQ(1, messages.size());
    EXPECT_TRUE(messages[0].contains(QStringLiteral("could not be opened"))) << messages[0].toStdString();

    // The whole file still restores.
    restoreName = good;
    warnings.clear();
    // The same menu takes a good file after all the refusals. This shows that the refusals came
    // from the damage and left nothing behind that blocks a later restore.
    menu->actionTriggered(menu->restoreAction());
    ASSERT_TRUE(dialogShown());
    EXPECT_TRUE(warnings.isEmpty());
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    testsupport::settle();
    // The input goes from 3 back to 2, the value held in the profile, so the unchanged 3 in the
    // cases above was a meaningful check.
    EXPECT_EQ(2u, programInput(*this));
}

namespace {

// A top-level area whose restore holds its task until the task is aborted,
// so that a cancel lands while the restore runs.
struct HeldRestore {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Atomic because the restore runs on another thread than the test: the test waits for this
    // flag and then cancels while the node is still spinning.
    std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);

    void registerNodes()
    {
        // The node factories stay registered after a local HeldRestore is gone, until TearDown()
        // resets them. They therefore capture copies of the shared pointers and not this.
        auto journalRef = journal;
        registerProfileTopLevelNode(QStringLiteral("AudioMixer"), [journalRef](const ProfileTopLevelContext&) {
            auto* node = new RecordingNode(QStringLiteral("AudioMixer"), journalRef, QStringLiteral("Audio"),
                                           QStringLiteral("Audio Mixer"));
            node->addValue(QStringLiteral("gain"), 5);
            return static_cast<ProfileNode*>(node);
        });
        auto flag = entered;
        registerProfileTopLevelNode(QStringLiteral("CameraControl"), [journalRef, flag](const ProfileTopLevelContext&) {
            auto* node = new RecordingNode(QStringLiteral("CameraControl"), journalRef, QStringLiteral("Camera"),
                                           QStringLiteral("Camera Settings"));
            node->addValue(QStringLiteral("iris"), 7);
            // Puts the camera in a later pass than the audio mixer, whose pass is left at its
            // default. Audio is then finished when this node starts to hold, which the report's
            // "Restored" line depends on.
            node->setRestorePass(1);
            // Signals that the restore has arrived here, then yields until it is aborted. There is
            // no time limit, so a test that restores this node has to cancel or disconnect.
            node->onRestore = [flag](RecordingNode* self) {
                *flag = true;
                while (!self->isAborted())
                    QThread::yieldCurrentThread();
            };
            return static_cast<ProfileNode*>(node);
        });
    }
};

} // namespace

// A cancelled restore ends with a status the user sees, and says which
// parts were restored and which were not.
TEST_F(ProfileFlow, CancellingARestoreEndsWithAFinalStatusThatSaysWhatWasRestored)
{
    HeldRestore held;
    held.registerNodes();
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    restoreName = dir.filePath(QStringLiteral("show.xml"));
    ASSERT_TRUE(writeProfileFile(*tree, restoreName, nullptr, {}));

    // Wired in both directions: statuses flow from the menu to the indicator, and its button
    // presses go back to the menu. The cancel and details clicks below pass through the real
    // slots.
    ProfileIndicator indicator;
    QObject::connect(menu.data(), &ProfileMenu::taskStatusChanged, &indicator, &ProfileIndicator::update);
    QObject::connect(&indicator, &ProfileIndicator::cancelPressed, menu.data(), &ProfileMenu::cancelTask);
    QObject::connect(&indicator, &ProfileIndicator::detailsPressed, menu.data(), &ProfileMenu::showDetails);

    // The two ways to stop a restore must end alike. The disconnect round comes second because it
    // takes the switcher away from the menu.
    for (bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "disconnect" : "cancel");
        *held.entered = false;
        statuses.clear();
        menu->actionTriggered(menu->restoreAction());
        ASSERT_TRUE(dialogShown());
        menu->itemsDialog()->acceptButton()->click();
        // Stopping before the held node is reached could catch the restore too early, with the
        // audio mixer not yet restored, and the report would differ from run to run.
        ASSERT_TRUE(waitFor([&] { return held.entered->load(); }));
        if (disconnect) {
            menu->onDisconnect();
        } else {
            indicator.cancelButton()->click();
            // Checked straight after the click and before waiting, so the user gets an answer even
            // while the task is still winding down.
            EXPECT_EQ(QStringLiteral("Cancelling\u2026"), indicator.progressText());
        }
        ASSERT_TRUE(taskDone());
        EXPECT_FALSE(statuses.contains(ProfileMenu::Complete));
        // Idle closes the list, so the outcome is the entry before it. The indicator must keep
        // showing "Restore Cancelled" although that Idle reached it too.
        EXPECT_EQ(ProfileMenu::Cancelled, statuses.at(statuses.size() - 2));
        EXPECT_EQ(QStringLiteral("Restore Cancelled"), indicator.progressText());
        EXPECT_FALSE(indicator.detailsButton()->isHidden());
        EXPECT_EQ(QStringLiteral("Restore cancelled"), menu->lastReportTitle());
        const QString report = menu->lastReport().join(QLatin1Char('\n'));
        EXPECT_TRUE(report.contains(QStringLiteral("Restored: Audio Mixer."))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Not restored: Camera Settings."))) << report.toStdString();
        // Comparing the two values checks both directions: the line must be there after a
        // disconnect and must be missing after a plain cancel.
        EXPECT_EQ(disconnect, report.contains(QStringLiteral("The switcher was disconnected.")));
        // Cleared so that the title seen next can only come from the Details button. messages is
        // not cleared, which is why its last entry is used.
        warnings.clear();
        indicator.detailsButton()->click();
        EXPECT_EQ(QStringList{QStringLiteral("Restore cancelled")}, warnings);
        EXPECT_TRUE(messages.last().contains(QStringLiteral("Not restored: Camera Settings.")));
        if (disconnect)
            menu->setSwitcher(switcher.get());
    }
}

// A save in which parts failed is reported, never as complete.
TEST_F(ProfileFlow, SaveWithFailedPartsIsIncomplete)
{
    registerProfileTopLevelNode(QStringLiteral("AudioMixer"), [](const ProfileTopLevelContext&) {
        auto* node =
            new ProfileNode(QStringLiteral("AudioMixer"), QStringLiteral("Audio"), QStringLiteral("Audio Mixer"));
        // A property whose read always fails. Next to it stands a string property, so the part is
        // half readable: one error is counted, yet there is still something to save.
        struct Broken : ProfilePropertyU32 {
            Broken() : ProfilePropertyU32(QStringLiteral("gain")) {}
            bool getFromApi(const QString&) override { return false; }
        };
        node->addProperty(new ProfilePropertyQString(QStringLiteral("name"), QStringLiteral("mixer")));
        node->addProperty(new Broken);
        return node;
    });
    menu->actionTriggered(menu->saveAction());
    ASSERT_TRUE(dialogShown());
    ProfileCheckBox* audio = menu->itemsDialog()->checkBox(QStringLiteral("Audio"), QStringLiteral("Audio Mixer"));
    ASSERT_TRUE(audio);
    // A part with a failed read is still offered and ticked; the failure shows in the final status
    // and not in the dialog.
    EXPECT_TRUE(audio->isEnabled() && audio->isChecked());
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    EXPECT_FALSE(statuses.contains(ProfileMenu::Complete));
    EXPECT_TRUE(statuses.contains(ProfileMenu::Incomplete));
    EXPECT_EQ(1, menu->lastErrorCount());
    EXPECT_EQ(1, xmlFiles().size()) << "what could be read is still written";
}

// Between the cable being pulled and the window handing on a null switcher,
// every call fails as if refused. A save or restore begun in that moment is
// told as ended by the connection: never as the file's fault or another
// model's, never offered as if the switcher had answered, and never written
// or reported as done.
TEST_F(ProfileFlow, SavesAndRestoresBegunAfterTheCableIsPulledBlameTheConnection)
{
    {
        // The profile is written while the connection is up, so the restore rounds have a sound
        // file and can't blame it. The scope ends the tree before any cable is pulled.
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        tree->loadFromApi(QString());
        restoreName = dir.filePath(QStringLiteral("show.xml"));
        ASSERT_TRUE(writeProfileFile(*tree, restoreName, nullptr, {}));
    }
    struct Case {
        const char* name;
        bool save;
        // The parts dialog was offered while connected; the pull comes
        // before its button.
        bool offeredFirst;
        const char* warning; // the pop-up, or nullptr for an ended task
    };
    const Case cases[] = {
        {"save", true, false, "The profile was not saved"},
        {"restore", false, false, "This profile cannot be restored"},
        {"save with its parts chosen", true, true, nullptr},
        {"restore with its parts chosen", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round ends with the device gone, so the next one starts with a fresh connection and
        // hands the menu the switcher again.
        connectToDefaultAddress();
        menu->setSwitcher(switcher.get());
        statuses.clear();
        warnings.clear();
        messages.clear();
        // Save As asks in every round, while Save could reuse a remembered path and skip the
        // dialog that half of the rows need.
        QAction* action = c.save ? menu->saveAsAction() : menu->restoreAction();
        if (c.offeredFirst) {
            menu->actionTriggered(action);
            ASSERT_TRUE(dialogShown());
            // Cuts the device only. The menu isn't told until onDisconnect() at the end of the
            // round, which leaves it in the gap this test is about.
            testsupport::sim().device().disconnect();
            menu->itemsDialog()->acceptButton()->click();
            ASSERT_TRUE(taskDone());
            EXPECT_FALSE(statuses.contains(ProfileMenu::Complete));
            EXPECT_FALSE(statuses.contains(ProfileMenu::Incomplete));
            // Neither Complete nor Incomplete will do: with the connection gone, the outcome just
            // before Idle has to be Cancelled, and the report has to open with the reason.
            EXPECT_EQ(ProfileMenu::Cancelled, statuses.at(statuses.size() - 2));
            ASSERT_FALSE(menu->lastReport().isEmpty());
            EXPECT_EQ(QStringLiteral("The switcher was disconnected."), menu->lastReport().first())
                << menu->lastReport().join(QLatin1Char('\n')).toStdString();
        } else {
            testsupport::sim().device().disconnect();
            menu->actionTriggered(action);
            // Ends on any of the three possible outcomes, so a wrong one is caught by the checks
            // below and not by a timeout. In the first round no dialog has been shown yet, hence
            // hasItemsDialog() before itemsDialog().
            ASSERT_TRUE(waitFor([this] {
                return !warnings.isEmpty() || (menu->hasItemsDialog() && menu->itemsDialog()->isVisible()) ||
                       !menu->hasTask();
            }));
            EXPECT_FALSE(menu->hasItemsDialog() && menu->itemsDialog()->isVisible()) << "nothing to offer";
            EXPECT_EQ(QStringList{QString::fromUtf8(c.warning)}, warnings);
            // simplified() turns line breaks and runs of spaces into single spaces, so the match
            // doesn't depend on where the message is wrapped.
            const QString text = messages.join(QLatin1Char('\n')).simplified();
            EXPECT_TRUE(text.startsWith(QStringLiteral("The connection to the switcher ended before")))
                << text.toStdString();
            if (!c.save) {
                EXPECT_TRUE(text.contains(QDir::toNativeSeparators(restoreName))) << text.toStdString();
            }
            EXPECT_TRUE(statuses.isEmpty());
        }
        // show.xml was there before the loop. A save that went through would have added a stamped
        // file beside it.
        EXPECT_EQ(QStringList{QStringLiteral("show.xml")}, xmlFiles()) << "nothing written";
        menu->onDisconnect();
    }
}

// ---------------------------------------------------------------- dialog

namespace {

// Builds a profile tree by hand, so a dialog test can give each part the exact flags it needs
// without reading them from a switcher.
struct DialogTree {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    QSharedPointer<ProfileTree> tree{new ProfileTree(QStringLiteral("Profile"))};
    RecordingNode* add(const char* group, const char* item, uint flags)
    {
        auto* n = new RecordingNode(QString::fromLatin1(item), journal, QString::fromLatin1(group),
                                    QString::fromLatin1(item));
        tree->root()->addChild(n);
        // The flags decide how the part is offered: 0 leaves it unavailable, and Present with
        // Selected but without Restorable gives a part that was read but can't be ticked in a
        // restore.
        n->setFlags(flags);
        return n;
    }
};

const uint kAll = ProfileNode::Present | ProfileNode::Selected | ProfileNode::Restorable;

} // namespace

TEST(ProfileDialog, MastersSlavesAndDeselection)
{
    QWidget host;
    host.resize(1000, 700);
    // A child widget counts as visible only while its parents are shown, so without this the
    // dialog's isVisible() checks would mean nothing.
    host.show();
    // Declared after host, so it is destroyed first. In the other order the host would delete its
    // child, which lives on the stack.
    ProfileDialogItems dialog(&host);
    DialogTree t;
    RecordingNode* me = t.add("M/E 1", "M/E 1", kAll);
    RecordingNode* program = t.add("M/E 1", "Program", kAll);
    RecordingNode* preview = t.add("M/E 1", "Preview", kAll);
    RecordingNode* unclean = t.add("Other", "Settings", ProfileNode::Present | ProfileNode::Selected);
    // Two nodes with the same group and item share one checkbox, and both must follow its state
    // when the dialog is accepted.
    RecordingNode* pool = t.add("Macro", "Macros", kAll);
    RecordingNode* control = t.add("Macro", "Macros", kAll);
    // The second argument tells a save from a restore: false is a restore here, and with true the
    // dialog is titled "Save".
    dialog.showForTree(t.tree, false);
    ProfileCheckBox* meBox = dialog.checkBox(QStringLiteral("M/E 1"), QStringLiteral("M/E 1"));
    ProfileCheckBox* programBox = dialog.checkBox(QStringLiteral("M/E 1"), QStringLiteral("Program"));
    ProfileCheckBox* settingsBox = dialog.checkBox(QStringLiteral("Other"), QStringLiteral("Settings"));
    ASSERT_TRUE(meBox && programBox && settingsBox);
    EXPECT_FALSE(settingsBox->isChecked()) << "a part that will not restore is not shown ticked";
    EXPECT_FALSE(settingsBox->isEnabled()) << "read but not restorable";
    EXPECT_FALSE(settingsBox->toolTip().isEmpty()) << "and says why";
    EXPECT_FALSE(dialog.checkBox(QStringLiteral("Audio"), QStringLiteral("Audio Mixer"))->isEnabled());

    // The first click unticks Program and its master M/E 1 with it. The second ticks Program again
    // but leaves the master off, since the block as a whole was no longer asked for.
    QTest::mouseClick(programBox, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(programBox, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(programBox->isChecked());
    EXPECT_FALSE(meBox->isChecked()) << "a slave's click unchecks its master";
    EXPECT_FALSE(dialog.selectAll()->isChecked());
    QTest::mouseClick(dialog.checkBox(QStringLiteral("M/E 1"), QStringLiteral("Preview")), Qt::LeftButton, {},
                      QPoint(5, 10));

    // Accepting writes the boxes back to the nodes' selection. M/E 1 ends selected although its
    // box is off, because Program below it is ticked and needs the block around it.
    dialog.acceptButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(me->isSelected()) << "a checked slave keeps the block";
    EXPECT_TRUE(program->isSelected());
    EXPECT_FALSE(preview->isSelected());
    EXPECT_FALSE(unclean->isSelected()) << "checked but disabled is deselected";
    EXPECT_TRUE(pool->isSelected() && control->isSelected());
}

// Escape on a part is Cancel: the dialog closes with the cancel id and the
// unticked part stays chosen, as nothing was accepted.
TEST(ProfileDialog, EscapeCancels)
{
    QWidget host;
    host.resize(1000, 700);
    host.show();
    ProfileDialogItems dialog(&host);
    DialogTree t;
    RecordingNode* program = t.add("M/E 1", "Program", kAll);
    dialog.showForTree(t.tree, false);
    // The spy records the id of the button, which tells a cancel (0) from a dialog that was merely
    // hidden.
    QSignalSpy clicked(&dialog, &SwitcherModalDialog::buttonClicked);
    ProfileCheckBox* programBox = dialog.checkBox(QStringLiteral("M/E 1"), QStringLiteral("Program"));
    ASSERT_TRUE(programBox);
    // Changes the box alone. The node keeps its selection until the dialog is accepted, so after
    // Escape it must still be selected.
    programBox->setChecked(false);
    QTest::keyClick(programBox, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 0);
    EXPECT_TRUE(program->isSelected());
}

TEST(ProfileDialog, NothingUnpaintedAfterSelectAll)
{
    QWidget host;
    host.resize(1000, 700);
    host.show();
    ProfileDialogItems dialog(&host);
    DialogTree t;
    t.add("M/E 1", "M/E 1", kAll);
    t.add("M/E 1", "Program", kAll);
    t.add("Audio", "Audio Mixer", kAll);
    t.add("Camera", "Camera Settings", kAll);
    dialog.showForTree(t.tree, false);
    QCoreApplication::processEvents();
    // Two clicks toggle the box and put it back, so the parts are repainted in both states before
    // the picture is taken.
    QTest::mouseClick(dialog.selectAll(), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(dialog.selectAll(), Qt::LeftButton, {}, QPoint(5, 10));
    QCoreApplication::processEvents();
    // grab() has the dialog paint itself into a fresh image, while the second check takes what the
    // window shows. An area left unpainted on screen need not show up in the first.
    EXPECT_LE(unpainted::largestBlackSquare(dialog.grab().toImage()), unpainted::kAllowedSquare);
    EXPECT_LE(unpainted::largestBlackSquare(unpainted::shownOnScreen(&dialog)), unpainted::kAllowedSquare)
        << "as the window shows it";
}

TEST(ProfileDialog, SelectAllAndTheAcceptButton)
{
    QWidget host;
    host.resize(1000, 700);
    host.show();
    ProfileDialogItems dialog(&host);
    DialogTree t;
    t.add("Audio", "Audio Mixer", kAll);
    t.add("Camera", "Camera Settings", kAll);
    // Without flags this part isn't offered, so Select All must pass over it while ticking the
    // other two.
    t.add("Media", "Media Pool", 0);
    dialog.showForTree(t.tree, true);
    EXPECT_EQ(QStringLiteral("Save"), dialog.windowTitle());
    ProfileCheckBox* audio = dialog.checkBox(QStringLiteral("Audio"), QStringLiteral("Audio Mixer"));
    ProfileCheckBox* camera = dialog.checkBox(QStringLiteral("Camera"), QStringLiteral("Camera Settings"));
    EXPECT_TRUE(dialog.acceptButton()->isEnabled());
    QTest::mouseClick(audio, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(camera, Qt::LeftButton, {}, QPoint(5, 10));
    // Accept is disabled only because parts are offered and none is ticked. When nothing is
    // offered at all it stays enabled, as the restore of a stamped file relies on.
    EXPECT_FALSE(dialog.acceptButton()->isEnabled()) << "parts are offered but none is chosen";
    QTest::mouseClick(dialog.selectAll(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(audio->isChecked() && camera->isChecked());
    EXPECT_FALSE(dialog.checkBox(QStringLiteral("Media"), QStringLiteral("Media Pool"))->isChecked());
    EXPECT_TRUE(dialog.acceptButton()->isEnabled());

    const QByteArray shots = qgetenv("SD_SCREENSHOT_DIR");
    // Writes a picture only when the variable names a folder. The result of saving isn't checked,
    // so it has no say in whether the test passes.
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        dialog.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/profile-parts-dialog-offscreen.png"));
    }
    dialog.onButtonClicked(0);
    EXPECT_FALSE(dialog.isVisible());
}

// ---------------------------------------------------------------- indicator

TEST(ProfileIndicator, ProgressTextsAndEnds)
{
    ProfileIndicator indicator;
    // The share is rounded to a whole percent and padded to two places: 0.004 is 0.4 percent and
    // reads " 0%", while 0.999 is 99.9 percent and reads "100%".
    indicator.update(ProfileMenu::Saving, 0.004f);
    EXPECT_EQ(QStringLiteral("Saving:"), indicator.caption());
    EXPECT_EQ(QStringLiteral(" 0% Complete"), indicator.progressText());
    EXPECT_FALSE(indicator.cancelButton()->isHidden());
    indicator.update(ProfileMenu::Saving, 0.999f);
    EXPECT_EQ(QStringLiteral("100% Complete"), indicator.progressText());
    indicator.update(ProfileMenu::Complete, 1.0f);
    // The menu reports Idle right after the outcome. The indicator must stay in its ending state,
    // or the result would vanish before anyone could read it.
    indicator.update(ProfileMenu::Idle, 0.0f);
    EXPECT_EQ(ProfileIndicator::SaveEnding, indicator.state());
    EXPECT_TRUE(indicator.isTimerActive());
    EXPECT_TRUE(indicator.cancelButton()->isHidden());
    // Calls the slot by name in place of waiting for the running timer. The text "Save Complete"
    // and the empty caption are expected after that step.
    QMetaObject::invokeMethod(&indicator, "timeout");
    EXPECT_EQ(QStringLiteral("Save Complete"), indicator.progressText());
    EXPECT_EQ(QString(), indicator.caption());

    // Opacity is forced to 0 as if the last result had gone from view. A new task must set it back
    // to 1, or its progress would not be seen.
    indicator.setOpacity(0.0f);
    indicator.update(ProfileMenu::Restoring, 0.5f);
    EXPECT_FLOAT_EQ(1.0f, indicator.opacity());
    EXPECT_EQ(QStringLiteral("Restoring:"), indicator.caption());
    // A failure is shown at once, with no timer step in between, and the Idle that follows doesn't
    // clear it. The Details button takes the place of Cancel.
    indicator.update(ProfileMenu::Failed, 0.0f);
    EXPECT_EQ(QStringLiteral("Restore Failed"), indicator.progressText()) << "a failure stays in view";
    EXPECT_TRUE(indicator.cancelButton()->isHidden());
    EXPECT_FALSE(indicator.detailsButton()->isHidden());
    indicator.update(ProfileMenu::Idle, 0.0f);
    EXPECT_EQ(QStringLiteral("Restore Failed"), indicator.progressText());

    ProfileIndicator fresh;
    fresh.update(ProfileMenu::Complete, 1.0f);
    EXPECT_EQ(ProfileIndicator::Idle, fresh.state()) << "an end outside a task does nothing";

    // A new task hides the Details button left from the failure, since that report belongs to the
    // earlier task. The button returns with this task's own incomplete end.
    indicator.update(ProfileMenu::Restoring, 0.5f);
    EXPECT_TRUE(indicator.detailsButton()->isHidden());
    indicator.update(ProfileMenu::Incomplete, 1.0f);
    QMetaObject::invokeMethod(&indicator, "timeout");
    EXPECT_EQ(QStringLiteral("Restore Incomplete"), indicator.progressText());
    EXPECT_FALSE(indicator.detailsButton()->isHidden());
}

// Every end text fits its label whole, in the bold face it is shown in.
TEST(ProfileIndicator, EndTextsFit)
{
    // start decides whether the text begins with "Save" or "Restore", and end decides the word
    // after it.
    struct Case {
        ProfileMenu::TaskStatus start, end;
        const char* text;
    };
    const Case cases[] = {
        {ProfileMenu::Restoring, ProfileMenu::Incomplete, "Restore Incomplete"},
        {ProfileMenu::Saving, ProfileMenu::Incomplete, "Save Incomplete"},
        {ProfileMenu::Restoring, ProfileMenu::Complete, "Restore Complete"},
        {ProfileMenu::Restoring, ProfileMenu::Cancelled, "Restore Cancelled"},
        {ProfileMenu::Saving, ProfileMenu::Cancelled, "Save Cancelled"},
        {ProfileMenu::Restoring, ProfileMenu::Failed, "Restore Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new indicator for each case, so no state or label size carries over from the text
        // before.
        ProfileIndicator indicator;
        indicator.update(c.start, 0.5f);
        indicator.update(c.end, 1.0f);
        QMetaObject::invokeMethod(&indicator, "timeout");
        ASSERT_EQ(QString::fromLatin1(c.text), indicator.progressText());
        // Picks the second label found. value() gives null if there are fewer, and the next line
        // makes sure it is the one showing the progress text before it is measured.
        auto* label = indicator.findChildren<QLabel*>().value(1);
        ASSERT_TRUE(label && label->text() == indicator.progressText());
        // Measured in the label's own font, because a bold text is wider than the same text in the
        // default face. The two checks after it keep the label inside the indicator's width.
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
        EXPECT_GE(label->x(), 0);
        EXPECT_LE(label->geometry().right(), indicator.width());
    }
}

// The indicator only announces the press; whoever is connected does the cancelling. One click
// during a task must give exactly one signal.
TEST(ProfileIndicator, CancelButtonAsksTheMenuToCleanUp)
{
    ProfileIndicator indicator;
    int presses = 0;
    QObject::connect(&indicator, &ProfileIndicator::cancelPressed, [&presses] { ++presses; });
    indicator.update(ProfileMenu::Saving, 0.1f);
    indicator.cancelButton()->click();
    EXPECT_EQ(1, presses);
}

// The menu's warnings are shown over the program's window, centred on it:
// made without a parent, one is a window of its own at the screen's centre,
// which a window manager may put behind the program's window.
TEST_F(ProfileFlow, TheWarningsAreShownOverTheProgramsWindow)
{
    // Removes the recorder installed by SetUp(), so the menu raises real pop-ups whose parent can
    // be looked at.
    menu->setWarningHandler(nullptr); // the program's own pop-ups
    // warnings is the number of pop-ups expected: one for a refused file, two for a foreign one,
    // which is warned about for its product and again for its version.
    struct Row {
        const char* name;
        QByteArray bytes;
        int warnings;
    };
    const Row rows[] = {
        {"a damaged file", QByteArray("PK\x03\x04 not a profile"), 1},
        {"another product's file",
         QByteArray("<Profile majorVersion=\"1\" minorVersion=\"4\" product=\"OVIK Corrin\"/>"), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restoreName = dir.filePath(QStringLiteral("shown.xml"));
        ASSERT_TRUE(writeWhole(restoreName, row.bytes));
        // The wait belongs inside the callback, because the pop-ups come up while the restore task
        // runs and have to be answered there for it to go on.
        const QList<sdtest::PopupSeen> seen = sdtest::answerPopups([&] {
            menu->actionTriggered(menu->restoreAction());
            waitFor([this] { return !menu->hasTask(); });
        });
        ASSERT_EQ(seen.size(), row.warnings);
        for (const sdtest::PopupSeen& popup : seen)
            EXPECT_EQ(popup.parent, &window);
        // The foreign file still leads to the parts dialog, so it is put away here before the next
        // row or the teardown.
        menu->itemsDialog()->hide();
    }
}

#include "../widgets/UnpaintedAreas.h"
#include "ProfileDialogItems.h"
#include "ProfileMenu.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace profiletest;

// ---------------------------------------------------------------- file names

TEST(ProfileMenuNames, TimeStampedNames)
{
    const QDateTime t(QDate(2015, 6, 1), QTime(14, 30, 0));
    EXPECT_EQ(QStringLiteral("/p/Untitled 2015-06-01 14-30-00.xml"),
              ProfileMenu::timeStampedPath(QStringLiteral("/p/Untitled.xml"), t));
    EXPECT_EQ(QStringLiteral("/p/a 2015-06-01 14-30-00.xml"), ProfileMenu::timeStampedPath(QStringLiteral("/p/a.b.xml"), t));
    EXPECT_EQ(QStringLiteral("/p/2015-06-01 14-30-00.xml"), ProfileMenu::timeStampedPath(QStringLiteral("/p/.xml"), t));
    EXPECT_EQ(QStringLiteral("/p/show.xml"), ProfileMenu::withoutTimeStamp(QStringLiteral("/p/show 2015-06-01 14-30-00.xml")));
    EXPECT_EQ(QStringLiteral("/p/show.xml"), ProfileMenu::withoutTimeStamp(QStringLiteral("/p/show.xml")));
    EXPECT_EQ(QStringLiteral("/p/show 1999-06-01 14-30-00.xml"),
              ProfileMenu::withoutTimeStamp(QStringLiteral("/p/show 1999-06-01 14-30-00.xml")));
}

// ---------------------------------------------------------------- flows

namespace {

class ProfileFlow : public testsupport::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        Settings::instance()->setProfileAutosave(false);
        window.resize(1000, 700);
        window.show();
        menu.reset(new ProfileMenu(&window, &file));
        menu->setClock([this] { return now; });
        menu->setFileChooser([this](bool save, const QString&) {
            ++chooserCalls;
            return save ? dir.filePath(saveName) : restoreName;
        });
        menu->setWarningHandler([this](const QString& title, const QString&) { warnings << title; });
        QObject::connect(menu.data(), &ProfileMenu::taskStatusChanged,
                         [this](ProfileMenu::TaskStatus s, float) { statuses << s; });
        menu->setSwitcher(switcher.get());
    }
    void TearDown() override
    {
        menu.reset();
        resetProfileTopLevelNodes();
        SimTest::TearDown();
    }
    bool dialogShown() { return waitFor([this] { return menu->itemsDialog()->isVisible(); }); }
    bool taskDone()
    {
        const bool ok = waitFor([this] { return statuses.contains(ProfileMenu::Idle) && !menu->hasTask(); });
        return ok;
    }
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
    QList<ProfileMenu::TaskStatus> statuses;
};

} // namespace

TEST_F(ProfileFlow, MenuEntriesAreEnabledOnlyWithASwitcher)
{
    QStringList texts;
    for (QAction* a : file.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ((QStringList{QStringLiteral("Restore"), QStringLiteral("-"), QStringLiteral("Save"),
                           QStringLiteral("Save As"), QStringLiteral("-"), QStringLiteral("Autosave")}),
              texts);
    EXPECT_TRUE(menu->saveAction()->isEnabled());
    menu->onDisconnect();
    for (QAction* a : {menu->restoreAction(), menu->saveAction(), menu->saveAsAction()})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(menu->autosaveAction()->isCheckable());
    EXPECT_FALSE(menu->autosaveAction()->isChecked());
}

TEST_F(ProfileFlow, FirstSaveAsksThenSaveWritesANewStampedFileWithoutAsking)
{
    menu->actionTriggered(menu->saveAction());
    EXPECT_EQ(1, chooserCalls);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(QStringLiteral("Save"), menu->itemsDialog()->acceptButton()->text());
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    EXPECT_EQ((QList<ProfileMenu::TaskStatus>{ProfileMenu::Complete, ProfileMenu::Idle}), statuses.mid(statuses.size() - 2));
    EXPECT_EQ(QStringList{QStringLiteral("Untitled 2026-12-14 10-00-00.xml")}, xmlFiles());

    statuses.clear();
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
    Q_EMIT menu->itemsDialog()->buttonClicked(0); // Cancel
    EXPECT_FALSE(menu->itemsDialog()->isVisible());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(menu->hasTask());

    menu->onDisconnect();
    EXPECT_TRUE(menu->lastSavedPath().isEmpty());
}

TEST_F(ProfileFlow, RestoreOfAStampedFileMakesSaveReuseItsName)
{
    // A profile written earlier under a stamped name.
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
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
    EXPECT_EQ(dir.filePath(QStringLiteral("show.xml")), menu->lastSavedPath());

    menu->actionTriggered(menu->saveAction());
    statuses.clear();
    ASSERT_TRUE(taskDone());
    EXPECT_TRUE(xmlFiles().contains(QStringLiteral("show 2026-12-14 10-00-00.xml")));
}

TEST_F(ProfileFlow, ForeignAndBrokenFilesWarnButStillOfferTheDialog)
{
    restoreName = dir.filePath(QStringLiteral("junk.xml"));
    {
        QFile f(restoreName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a profile");
    }
    menu->actionTriggered(menu->restoreAction());
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ((QStringList{QStringLiteral("The file you are trying to restore is from an\nunknown OVIK Switcher"),
                           QStringLiteral("The file you are trying to restore is from\na different OVIK software version")}),
              warnings);
    for (ProfileCheckBox* box : menu->itemsDialog()->checkBoxes())
        EXPECT_FALSE(box->isEnabled());

    warnings.clear();
    Q_EMIT menu->itemsDialog()->buttonClicked(0);
    ASSERT_FALSE(menu->itemsDialog()->isVisible());
    {
        QFile f(restoreName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Profile majorVersion=\"1\" minorVersion=\"4\" product=\"OVIK Corrin\"/>");
    }
    menu->actionTriggered(menu->restoreAction());
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ((QStringList{QStringLiteral("The file you are trying to restore is from an\nOVIK Corrin"),
                           QStringLiteral("The file you are trying to restore is from\na different OVIK software version")}),
              warnings);
}

// A save in which parts failed is reported, never as complete.
TEST_F(ProfileFlow, SaveWithFailedPartsIsIncomplete)
{
    registerProfileTopLevelNode(QStringLiteral("AudioMixer"), [](const ProfileTopLevelContext&) {
        auto* node = new ProfileNode(QStringLiteral("AudioMixer"), QStringLiteral("Audio"), QStringLiteral("Audio Mixer"));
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
    EXPECT_TRUE(audio->isEnabled() && audio->isChecked());
    menu->itemsDialog()->acceptButton()->click();
    ASSERT_TRUE(taskDone());
    EXPECT_FALSE(statuses.contains(ProfileMenu::Complete));
    EXPECT_TRUE(statuses.contains(ProfileMenu::Incomplete));
    EXPECT_EQ(1, menu->lastErrorCount());
    EXPECT_EQ(1, xmlFiles().size()) << "what could be read is still written";
}

// ---------------------------------------------------------------- dialog

namespace {

struct DialogTree {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    QSharedPointer<ProfileTree> tree{new ProfileTree(QStringLiteral("Profile"))};
    RecordingNode* add(const char* group, const char* item, uint flags)
    {
        auto* n = new RecordingNode(QString::fromLatin1(item), journal, QString::fromLatin1(group), QString::fromLatin1(item));
        tree->root()->addChild(n);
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
    host.show();
    ProfileDialogItems dialog(&host);
    DialogTree t;
    RecordingNode* me = t.add("M/E 1", "M/E 1", kAll);
    RecordingNode* program = t.add("M/E 1", "Program", kAll);
    RecordingNode* preview = t.add("M/E 1", "Preview", kAll);
    RecordingNode* unclean = t.add("Other", "Settings", ProfileNode::Present | ProfileNode::Selected);
    RecordingNode* pool = t.add("Macro", "Macros", kAll);
    RecordingNode* control = t.add("Macro", "Macros", kAll);
    dialog.showForTree(t.tree, false);
    ProfileCheckBox* meBox = dialog.checkBox(QStringLiteral("M/E 1"), QStringLiteral("M/E 1"));
    ProfileCheckBox* programBox = dialog.checkBox(QStringLiteral("M/E 1"), QStringLiteral("Program"));
    ProfileCheckBox* settingsBox = dialog.checkBox(QStringLiteral("Other"), QStringLiteral("Settings"));
    ASSERT_TRUE(meBox && programBox && settingsBox);
    EXPECT_TRUE(settingsBox->isChecked());
    EXPECT_FALSE(settingsBox->isEnabled()) << "read but not restorable";
    EXPECT_FALSE(dialog.checkBox(QStringLiteral("Audio"), QStringLiteral("Audio Mixer"))->isEnabled());

    QTest::mouseClick(programBox, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(programBox, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(programBox->isChecked());
    EXPECT_FALSE(meBox->isChecked()) << "a slave's click unchecks its master";
    EXPECT_FALSE(dialog.selectAll()->isChecked());
    QTest::mouseClick(dialog.checkBox(QStringLiteral("M/E 1"), QStringLiteral("Preview")), Qt::LeftButton, {},
                      QPoint(5, 10));

    dialog.acceptButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(me->isSelected()) << "a checked slave keeps the block";
    EXPECT_TRUE(program->isSelected());
    EXPECT_FALSE(preview->isSelected());
    EXPECT_FALSE(unclean->isSelected()) << "checked but disabled is deselected";
    EXPECT_TRUE(pool->isSelected() && control->isSelected());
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
    QTest::mouseClick(dialog.selectAll(), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(dialog.selectAll(), Qt::LeftButton, {}, QPoint(5, 10));
    QCoreApplication::processEvents();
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
    t.add("Media", "Media Pool", 0);
    dialog.showForTree(t.tree, true);
    EXPECT_EQ(QStringLiteral("Save"), dialog.windowTitle());
    ProfileCheckBox* audio = dialog.checkBox(QStringLiteral("Audio"), QStringLiteral("Audio Mixer"));
    ProfileCheckBox* camera = dialog.checkBox(QStringLiteral("Camera"), QStringLiteral("Camera Settings"));
    EXPECT_TRUE(dialog.acceptButton()->isEnabled());
    QTest::mouseClick(audio, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(camera, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_FALSE(dialog.acceptButton()->isEnabled()) << "parts are offered but none is chosen";
    QTest::mouseClick(dialog.selectAll(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(audio->isChecked() && camera->isChecked());
    EXPECT_FALSE(dialog.checkBox(QStringLiteral("Media"), QStringLiteral("Media Pool"))->isChecked());
    EXPECT_TRUE(dialog.acceptButton()->isEnabled());

    const QByteArray shots = qgetenv("SD_SCREENSHOT_DIR");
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
    indicator.update(ProfileMenu::Saving, 0.004f);
    EXPECT_EQ(QStringLiteral("Saving:"), indicator.caption());
    EXPECT_EQ(QStringLiteral(" 0% Complete"), indicator.progressText());
    EXPECT_FALSE(indicator.cancelButton()->isHidden());
    indicator.update(ProfileMenu::Saving, 0.999f);
    EXPECT_EQ(QStringLiteral("100% Complete"), indicator.progressText());
    indicator.update(ProfileMenu::Complete, 1.0f);
    indicator.update(ProfileMenu::Idle, 0.0f);
    EXPECT_EQ(ProfileIndicator::SaveEnding, indicator.state());
    EXPECT_TRUE(indicator.isTimerActive());
    EXPECT_TRUE(indicator.cancelButton()->isHidden());
    QMetaObject::invokeMethod(&indicator, "timeout");
    EXPECT_EQ(QStringLiteral("Save Complete"), indicator.progressText());
    EXPECT_EQ(QString(), indicator.caption());

    indicator.setOpacity(0.0f);
    indicator.update(ProfileMenu::Restoring, 0.5f);
    EXPECT_FLOAT_EQ(1.0f, indicator.opacity());
    EXPECT_EQ(QStringLiteral("Restoring:"), indicator.caption());
    indicator.update(ProfileMenu::Failed, 0.0f);
    EXPECT_EQ(QString(), indicator.progressText());
    EXPECT_TRUE(indicator.cancelButton()->isHidden());

    indicator.update(ProfileMenu::Complete, 1.0f);
    EXPECT_EQ(ProfileIndicator::Idle, indicator.state()) << "an end outside a task does nothing";

    indicator.update(ProfileMenu::Restoring, 0.5f);
    indicator.update(ProfileMenu::Incomplete, 1.0f);
    QMetaObject::invokeMethod(&indicator, "timeout");
    EXPECT_EQ(QStringLiteral("Restore Incomplete"), indicator.progressText());
}

TEST(ProfileIndicator, CancelButtonAsksTheMenuToCleanUp)
{
    ProfileIndicator indicator;
    int presses = 0;
    QObject::connect(&indicator, &ProfileIndicator::cancelPressed, [&presses] { ++presses; });
    indicator.update(ProfileMenu::Saving, 0.1f);
    indicator.cancelButton()->click();
    EXPECT_EQ(1, presses);
}

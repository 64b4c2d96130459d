// The profile dialog and the error-log save, offscreen.
#include "ui_helpers.h"

#include "ErrorAlert.h"
#include "LayoutSettings.h"
#include "LumivaneApp.h"
#include "ProfileDialog.h"
#include "ScopeCanvasView.h"
#include "ScopeEngine.h"
#include "ScopeFrameWindow.h"

#include "portavio/sim.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <filesystem>

namespace {

class Profiles : public lvtest::UiSandbox {
protected:
    void SetUp() override
    {
        UiSandbox::SetUp();
        engine = new ScopeEngine();
        savedPrompt = ProfileDialog::newProfileNamePrompt;
        ProfileDialog::newProfileNamePrompt = [this](QWidget*) { return nextName; };
    }
    void TearDown() override
    {
        ProfileDialog::newProfileNamePrompt = savedPrompt;
        dialog.reset();
        engine->Release();
        UiSandbox::TearDown();
    }
    ProfileDialog& open()
    {
        dialog = std::make_unique<ProfileDialog>(nullptr, engine, nullptr);
        return *dialog;
    }
    void add(const std::string& name)
    {
        nextName = name;
        dialog->onAddProfile();
    }
    void select(const std::string& name)
    {
        auto items = dialog->list()->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        dialog->list()->setCurrentItem(items.front());
    }
    void type(int id, const QString& text)
    {
        dialog->field(id)->setText(text);
        dialog->onProfileEdited();
    }
    std::string lastBox() const { return boxes.empty() ? std::string() : boxes.back().text; }
    // Shows the dialog and runs the events its showing posted.
    void showAndRunPosted()
    {
        dialog->show();
        bool ran = false;
        QMetaObject::invokeMethod(
            dialog.get(), [&ran] { ran = true; }, Qt::QueuedConnection);
        while (!ran)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    ScopeEngine* engine = nullptr;
    std::unique_ptr<ProfileDialog> dialog;
    std::optional<std::string> nextName;
    decltype(ProfileDialog::newProfileNamePrompt) savedPrompt;
};

TEST_F(Profiles, BuiltInProfileIsReadOnlyButCanBeActivated)
{
    ProfileDialog& d = open();
    EXPECT_EQ(d.selectedProfileName(), "EBU-R103");
    EXPECT_EQ(d.field(1020)->text(), "105");
    EXPECT_EQ(d.field(1022)->text(), "-5");
    for (int id : {1020, 1022, 1025, 1027, 1048, 1057, 1050})
        EXPECT_FALSE(d.field(id)->isEnabled()) << id;
    for (int id : {1019, 1029, 1047, 1056, 1024, 1065})
        EXPECT_FALSE(d.checkBox(id)->isEnabled()) << id;
    EXPECT_FALSE(d.control(1070)->isEnabled());
    EXPECT_TRUE(d.control(1071)->isEnabled());
    EXPECT_FALSE(d.control(1051)->isEnabled());
    EXPECT_EQ(qobject_cast<QLabel*>(d.control(1083))->text(), "Active Profile: EBU-R103");

    add("Studio");
    EXPECT_EQ(d.selectedProfileName(), "Studio");
    EXPECT_TRUE(d.field(1020)->isEnabled());
    EXPECT_TRUE(d.control(1070)->isEnabled());
    select("EBU-R103");
    d.onSetActive();
    EXPECT_EQ(engine->errorLogger().profile().name, "EBU-R103");
}

TEST_F(Profiles, ValidationMessages)
{
    ProfileDialog& d = open();
    add("Studio");
    struct Case {
        int field;
        QString text;
        std::string message;
    } cases[] = {
        {1020, "151", "151 outside permitted range [-50 .. 150]"},
        {1027, "-1", "Value must be a number and within range"},
        {1030, "abc", "Value must be a number and within range"},
        {1039, "-8", "-8 outside permitted range [-7 .. 107]"},
        {1048, "1", "1 outside permitted range [-96 .. 0]"},
        {1061, "30001", "30001 outside permitted range [0 .. 30000]"},
        {1022, "106", "Under level 106 is above over level 105"},
        {1030, "-2", "Under level -1 is above over level -2"},
        {1050, QString(101, 'x'), "Description length of 101 longer than maximum 100 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        d.onRevert();
        type(c.field, c.text);
        boxes.clear();
        EXPECT_FALSE(d.saveEditedProfile());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "Data Input Error");
        EXPECT_TRUE(d.dirty());
        EXPECT_EQ(d.field(c.field)->text(), c.text); // the user's value stays
    }
    // Nothing was saved.
    ErrorProfile stored;
    ASSERT_TRUE(ErrorProfile::loadProfile("Studio", stored));
    EXPECT_EQ(ErrorProfile::getRgbAsPercent(stored).upper, 105);
}

// A name that cannot be a profile's file name is refused with the reason,
// where the box said only that it "is not allowed"; a name cut to the
// field's 259 characters is never cut inside a character.
TEST_F(Profiles, ANameThatIsNotAllowedSaysWhy)
{
    std::string cjk;
    for (int i = 0; i < 100; ++i)
        cjk += "\u6f22"; // three bytes each: 300 bytes
    std::string cutCjk;
    for (int i = 0; i < 86; ++i)
        cutCjk += "\u6f22"; // 258 bytes: the 87th would end at byte 261
    const struct {
        std::string name, said;
    } cases[] = {
        {std::string(201, 'a'),
         "Profile name " + std::string(201, 'a') + " is not allowed: it is longer than 200 bytes"},
        {cjk, "Profile name " + cutCjk + " is not allowed: it is longer than 200 bytes"},
        {".hidden", "Profile name .hidden is not allowed: it begins with a dot"},
        {"a/b", "Profile name a/b is not allowed: it holds a control character or one of / \\ :"},
        {"a..b", "Profile name a..b is not allowed: it holds \"..\""},
    };
    ProfileDialog& d = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        add(c.name);
        EXPECT_EQ(lastBox(), c.said);
        EXPECT_EQ(boxes.back().caption, "Add Profile");
    }
    EXPECT_EQ(d.list()->count(), 1);
    EXPECT_EQ(ErrorProfile::getProfileList(), std::vector<std::string>{"EBU-R103"});
}

TEST_F(Profiles, NewNamesAreCheckedAgainstTheList)
{
    ProfileDialog& d = open();
    add("ebu-r103");
    EXPECT_EQ(lastBox(), "Profile ebu-r103 already exists");
    EXPECT_EQ(boxes.back().caption, "Add Profile");
    add("");
    EXPECT_EQ(lastBox(), "Empty profile name entered");
    add("../outside");
    EXPECT_EQ(boxes.back().caption, "Add Profile");
    EXPECT_FALSE(boost::filesystem::exists(root / "data" / "Vantrel Lumivane" / "outside.ini"));
    EXPECT_EQ(d.list()->count(), 1);
    nextName.reset(); // cancelled
    boxes.clear();
    d.onAddProfile();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Profiles, SavingTheActiveProfileChangesTheLiveLimits)
{
    ProfileDialog& d = open();
    add("Studio");
    d.onSetActive();
    EXPECT_EQ(engine->errorLogger().profile().name, "Studio");
    EXPECT_EQ(LayoutSettings.ActiveProfileName, "Studio");
    type(1020, "110");
    type(1030, "100");
    EXPECT_TRUE(d.control(1051)->isEnabled());
    ASSERT_TRUE(d.saveEditedProfile());
    ErrorProfile live = engine->errorLogger().profile();
    EXPECT_EQ(ErrorProfile::getRgbAsPercent(live).upper, 110);
    EXPECT_EQ(ErrorProfile::getLumaAsPercent(live).upper, 100);
    EXPECT_EQ(live.rgb.overLevel, rgbPercentToCode(110));
    EXPECT_FALSE(d.dirty());

    // Saving a profile that is not the active one leaves the live limits.
    add("Spare");
    type(1020, "120");
    ASSERT_TRUE(d.saveEditedProfile());
    EXPECT_EQ(ErrorProfile::getRgbAsPercent(engine->errorLogger().profile()).upper, 110);
}

TEST_F(Profiles, SwitchingWithEditsOffersToSave)
{
    ProfileDialog& d = open();
    add("Alpha");
    add("Beta");
    select("Alpha");
    type(1020, "111");
    boxAnswer = kBoxNo;
    select("Beta");
    EXPECT_EQ(boxes.back().text, "Save changes to profile Alpha?");
    select("Alpha");
    EXPECT_EQ(d.field(1020)->text(), "105"); // the change was dropped

    type(1020, "112");
    boxAnswer = kBoxYes;
    select("Beta");
    ErrorProfile stored;
    ASSERT_TRUE(ErrorProfile::loadProfile("Alpha", stored));
    EXPECT_EQ(ErrorProfile::getRgbAsPercent(stored).upper, 112);

    // Revert brings back the loaded values.
    type(1020, "99");
    d.onRevert();
    EXPECT_EQ(d.field(1020)->text(), "105");
    EXPECT_FALSE(d.control(1066)->isEnabled());
}

TEST_F(Profiles, DeletingRefusesTheActiveProfileAndSelectsTheNextEntry)
{
    ProfileDialog& d = open();
    add("Alpha");
    add("Zulu");
    select("EBU-R103");
    d.onDeleteProfile();
    EXPECT_EQ(lastBox(), "Cannot delete active profile");
    EXPECT_EQ(boxes.back().caption, "Deleting active profile");
    select("Zulu");
    boxAnswer = kBoxCancel;
    d.onDeleteProfile();
    EXPECT_EQ(d.list()->count(), 3);
    boxAnswer = kBoxOk;
    d.onDeleteProfile();
    EXPECT_EQ(boxes.back().text, "Delete profile Zulu?");
    EXPECT_EQ(d.list()->count(), 2);
    EXPECT_EQ(d.selectedProfileName(), "EBU-R103"); // the new last entry
}

// A profile file that does not load is named once, with its reason, while
// the dialog is open; it stays on disk and its name stays taken.
TEST_F(Profiles, DamagedFilesAreToldOnceAndTheirNamesStayTaken)
{
    boost::filesystem::create_directories(profileDir());
    const std::string bad = profileDir() + "/Bad.ini";
    lvtest::writeFile(bad, "[RGB]\nenabled = maybe\n");
    ProfileDialog& d = open();
    EXPECT_TRUE(boxes.empty()); // not while the dialog is being built
    showAndRunPosted();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].ownerShown);
    EXPECT_EQ(boxes[0].caption, "Loading Profiles");
    EXPECT_NE(boxes[0].text.find("Bad.ini: the value of option 'RGB.enabled' is invalid"), std::string::npos)
        << boxes[0].text;
    EXPECT_TRUE(d.list()->findItems("Bad", Qt::MatchExactly).isEmpty());

    add("bad");
    EXPECT_EQ(lastBox(), "Profile bad already exists as Bad.ini, which cannot be loaded; the file is left as it is");
    EXPECT_EQ(boxes.back().caption, "Add Profile");
    EXPECT_EQ(lvtest::readFile(bad), "[RGB]\nenabled = maybe\n");

    add("Studio"); // the list is filled again: no second word of the same file
    EXPECT_EQ(d.selectedProfileName(), "Studio");
    EXPECT_EQ(
        std::count_if(boxes.begin(), boxes.end(), [](const lvtest::Box& b) { return b.caption == "Loading Profiles"; }),
        1);
}

// Files whose names differ only in letter case are one profile, listed once;
// the built-in profile stays read-only whatever the case of its file name.
TEST_F(Profiles, OneEntryPerNameInAnyLetterCase)
{
    boost::filesystem::create_directories(profileDir());
    lvtest::writeFile(profileDir() + "/Studio.ini", "[RGB]\nover_level = 101\n");
    lvtest::writeFile(profileDir() + "/studio.ini", "[RGB]\nover_level = 102\n");
    lvtest::writeFile(profileDir() + "/ebu-r103.ini", ErrorProfile::fileText(ErrorProfile::makeBuiltIn()));
    ProfileDialog& d = open();
    showAndRunPosted();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("studio.ini: the profile Studio.ini has the same name in other letter case"),
              std::string::npos)
        << boxes[0].text;
    ASSERT_EQ(d.list()->count(), 2);
    EXPECT_EQ(d.list()->item(0)->text(), "Studio");
    EXPECT_EQ(d.list()->item(1)->text(), "ebu-r103");
    select("Studio");
    EXPECT_EQ(d.field(1020)->text(), "101");
    EXPECT_TRUE(d.field(1020)->isEnabled());
    select("ebu-r103");
    EXPECT_FALSE(d.field(1020)->isEnabled());
    EXPECT_FALSE(d.control(1070)->isEnabled());
}

// Set Active on a profile whose file stopped loading after it was listed
// says so and leaves the active profile as it was.
TEST_F(Profiles, SetActiveOnAProfileThatNoLongerLoadsChangesNothing)
{
    ProfileDialog& d = open();
    add("Studio");
    d.onSetActive();
    add("Spare");
    lvtest::writeFile(profileDir() + "/Spare.ini", "[RGB]\nenabled = maybe\n");
    boxes.clear();
    d.onSetActive();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Set Active");
    EXPECT_EQ(boxes[0].text, "Profile Spare could not be loaded: the value of option 'RGB.enabled' is invalid\n"
                             "The active profile is unchanged.");
    EXPECT_EQ(engine->errorLogger().profile().name, "Studio");
    EXPECT_EQ(LayoutSettings.ActiveProfileName, "Studio");
}

// What a label shows its reader: its text as typed, or what is left of it
// once read as markup.
std::string shownText(const QLabel* label)
{
    const QString text = label->text();
    const bool markup =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup)
        return text.toStdString();
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText().toStdString();
}

// Runs the step with real message boxes and returns what the box it opened
// showed (answered with its escape button as soon as it is up).
std::string shownByMessageBox(const std::function<void()>& step)
{
    auto hook = std::move(gMessageBoxHook);
    gMessageBoxHook = nullptr;
    std::string shown = "(no box)";
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(0, answer);
            return;
        }
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            shown = shownText(label);
        box->done(0);
    };
    QTimer::singleShot(0, answer);
    step();
    gMessageBoxHook = std::move(hook);
    return shown;
}

// Profile names are the user's: one that looks like markup, or holds an
// '&', reads as typed in the active-profile line and in the message boxes.
TEST_F(Profiles, NamesThatLookLikeMarkupShowAsTyped)
{
    ProfileDialog& d = open();
    const auto* active = qobject_cast<QLabel*>(d.control(1083));
    ASSERT_TRUE(active);
    for (const std::string name : {"<b>Studio", "Live <i>B", "Rock & <u>Roll", "<img src=x>"}) {
        SCOPED_TRACE(name);
        add(name);
        ASSERT_EQ(d.selectedProfileName(), name);
        d.onSetActive();
        EXPECT_EQ(shownText(active), "Active Profile: " + name);
        nextName = name;
        EXPECT_EQ(shownByMessageBox([&] { d.onAddProfile(); }), "Profile " + name + " already exists");
    }
    // A name refused for its '/' is quoted as typed too.
    nextName = "<b>x</b>";
    EXPECT_EQ(shownByMessageBox([&] { d.onAddProfile(); }),
              "Profile name <b>x</b> is not allowed: it holds a control character or one of / \\ :");
}

// Save Log saves what the log holds and tells how many ended errors could
// not be written to it.
TEST_F(Profiles, SavingTheLogTellsOfErrorsMissingFromIt)
{
    engine->errorLogger().start();
    const std::string log = engine->fileLogging().tempPath();
    ASSERT_FALSE(log.empty());
    ErrorAlert alert;
    alert.ended = 1;
    alert.mErrorType = kLumaOver;
    for (int i = 0; i < 2; ++i) {
        lvtest::FileSizeLimit full(lvtest::readFile(log).size() + 5);
        engine->fileLogging().errorLoggingAlert(alert);
    }
    ScopeCanvasView view(nullptr, engine, nullptr);
    const std::string copy = tmpDir() + "/saved.csv";
    view.chooseSaveFile = [&] { return QString::fromStdString(copy); };
    view.saveErrorLog();
    EXPECT_EQ(lvtest::readFile(copy), lvtest::readFile(log));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Save Log");
    EXPECT_EQ(boxes[0].text, "2 errors could not be written to the error log and are missing from the saved file.");
    engine->errorLogger().stop();
}

TEST_F(Profiles, SavingTheLogOntoItselfIsRefused)
{
    engine->errorLogger().start();
    const std::string log = engine->fileLogging().tempPath();
    ASSERT_FALSE(log.empty());
    lvtest::writeFile(log, "START TC\r\n");
    ScopeCanvasView view(nullptr, engine, nullptr);
    view.chooseSaveFile = [&] { return QString::fromStdString(log); };
    view.saveErrorLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error saving error log");
    EXPECT_EQ(boxes[0].text.find("boost::filesystem::"), std::string::npos);
    EXPECT_EQ(lvtest::readFile(log), "START TC\r\n");

    // Elsewhere it is copied.
    const std::string copy = tmpDir() + "/saved.csv";
    view.chooseSaveFile = [&] { return QString::fromStdString(copy); };
    view.saveErrorLog();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(lvtest::readFile(copy), "START TC\r\n");

    // A new name without an extension gets the default one.
    const std::string bare = tmpDir() + "/errors1";
    view.chooseSaveFile = [&] { return QString::fromStdString(bare); };
    view.saveErrorLog();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(lvtest::readFile(bare + ".csv"), "START TC\r\n");
    EXPECT_FALSE(std::filesystem::exists(bare));
    engine->errorLogger().stop();
}

TEST_F(Profiles, SavingTheLogAsksBeforeReplacingTheFileWritten)
{
    engine->errorLogger().start();
    const std::string log = engine->fileLogging().tempPath();
    ASSERT_FALSE(log.empty());
    lvtest::writeFile(log, "NEW\r\n");
    ScopeCanvasView view(nullptr, engine, nullptr);
    // The name typed without its extension, and the existing file chosen as it is.
    for (const std::string typed : {"errors1", "errors1.csv"}) {
        SCOPED_TRACE(typed);
        const std::string written = tmpDir() + "/errors1.csv";
        lvtest::writeFile(written, "EARLIER\r\n");
        view.chooseSaveFile = [&] { return QString::fromStdString(tmpDir() + "/" + typed); };
        boxes.clear();
        boxAnswer = kBoxNo;
        view.saveErrorLog();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Confirm Save As");
        EXPECT_EQ(boxes[0].text, "errors1.csv already exists.\nDo you want to replace it?");
        EXPECT_EQ(lvtest::readFile(written), "EARLIER\r\n");

        boxAnswer = kBoxYes;
        view.saveErrorLog();
        EXPECT_EQ(boxes.size(), 2u);
        EXPECT_EQ(lvtest::readFile(written), "NEW\r\n");
    }
    // A new file is written without a question.
    boxes.clear();
    view.chooseSaveFile = [&] { return QString::fromStdString(tmpDir() + "/errors2"); };
    view.saveErrorLog();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(lvtest::readFile(tmpDir() + "/errors2.csv"), "NEW\r\n");
    engine->errorLogger().stop();
}

} // namespace

namespace {

using StartUp = lvtest::UiSandbox;

TEST_F(StartUp, DeviceErrorShowsOneBoxAndEndsWithMinusOne)
{
    portavio::sim::install();
    portavio::sim::reset(); // no card plugged
    EXPECT_EQ(runLumivane(), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Lumivane Error");
    EXPECT_EQ(boxes[0].text, "A Lumivane device was not detected. Please install a Lumivane device and check the "
                             "latest drivers are installed.");
    portavio::sim::reset();
}

TEST_F(StartUp, FullScreenOnADisplayWithoutTheModesShowsTheBoxAndStaysWindowed)
{
    ScopeEngine* engine = new ScopeEngine();
    ScopeFrameWindow::displayTest = [](QScreen*, int) { return false; };
    {
        ScopeFrameWindow w(engine);
        EXPECT_EQ(LayoutSettings.fullScreenResolution, 2u);
        EXPECT_FALSE(w.createFullScreen());
        LayoutSettings.WindowLayout = 3;
        w.createWindowed();
        EXPECT_EQ(w.width(), 1260);
        EXPECT_EQ(w.height(), 598);
        w.toggleFullScreen();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Lumivane");
        EXPECT_EQ(boxes[0].text, kFullScreenUnavailableText);
        EXPECT_EQ(w.width(), 1260);
        EXPECT_EQ(LayoutSettings.WindowLayout, 3u);
        EXPECT_TRUE(sawDebug("supportsDisplayResolution("));
    }
    ScopeFrameWindow::displayTest = nullptr;
    engine->Release();
}

} // namespace

// The macros window, the macro status overlay and the pause dialog against
// the simulated switcher (manual clock).
#include "APIBstr.h"
#include "Dialogs.h"
#include "HeldPressTesting.h"
#include "MacroStatusOverlay.h"
#include "MacrosDialog.h"
#include "PopupOwner.h"
#include "QtTestWait.h"
#include "SidebarButtons.h"
#include "SidebarContainer.h"
#include "SwitcherFrameRate.h"
#include "TestSupport.h"
#include "TimerFlipFlop.h"
#include "UiColours.h"

#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>

using namespace testsupport;

namespace {

// A frame rate the tests set, as the main window's tracker would.
class TestFrameRate : public SwitcherFrameRate {
public:
    using SwitcherFrameRate::applyFrameRate;
};

// Waits until the condition holds: only the test watchdog ends a wait that
// hangs.
bool waitFor(const std::function<bool()>& condition)
{
    while (!condition()) {
        sim().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs `act` on the first modal dialog that opens (from inside its exec).
void onNextModal(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

// Records a macro into every one of the switcher's 100 slots.
void fillEverySlot()
{
    for (std::uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(S_OK, sim().device().startMacroRecording(i, u"M", u""));
        ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    }
}

// Waits until the condition holds or a generous limit passes: for what the
// code under test may fail to do.
bool waitWithin(const std::function<bool()>& condition)
{
    QDeadlineTimer limit = sdtest::waitDeadline();
    while (!condition()) {
        if (limit.hasExpired())
            return false;
        sim().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int callCount(const std::string& method, const std::string& argument = std::string())
{
    int n = 0;
    for (const auto& r : sim().callLog())
        if (r.method == method && (argument.empty() || r.argument == argument))
            ++n;
    return n;
}

class MacrosTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        sim().setCallLogEnabled(true);
        rate.applyFrameRate(25);
    }
    void TearDown() override
    {
        sim().setCallLogEnabled(false);
        SimTest::TearDown();
    }
    std::int64_t programInput() { return sim().device().getInt("me/0", qmxMEProgramInput); }
    // An overlay over the whole of a shown 800 x 600 window.
    MacroStatusOverlay* showOverlay(QWidget& window)
    {
        window.resize(800, 600);
        auto* overlay = new MacroStatusOverlay(&window);
        overlay->setGeometry(0, 0, 800, 600);
        window.show();
        overlay->show();
        return overlay;
    }
    // A shown 800 x 600 main window and the macros window over it, on the
    // switcher.
    struct MainAndMacros {
        explicit MainAndMacros(IQMXSwitcher* switcher) : window(&main)
        {
            main.resize(800, 600);
            main.show();
            window.setSwitcher(switcher);
        }
        QWidget main;
        MacrosDialog window;
    };
    TestFrameRate rate;
};

// The ADD PAUSE dialog is made when its button is first pressed, not with
// the overlay; a switcher change before then has nothing to close, and the
// dialog made then records the pause.
TEST_F(MacrosTest, ThePauseDialogIsMadeAtTheFirstPressOfAddPause)
{
    QWidget window;
    MacroStatusOverlay* overlay = showOverlay(window);
    EXPECT_FALSE(overlay->hasPauseDialog());
    EXPECT_TRUE(window.findChildren<MacroPauseDialog*>().isEmpty());

    overlay->setSwitcher(switcher.get());
    ASSERT_EQ(S_OK, sim().device().startMacroRecording(0, u"Rec", u""));
    settle();
    ASSERT_TRUE(overlay->header()->isVisible());
    EXPECT_FALSE(overlay->hasPauseDialog());

    QWidget* shown = nullptr;
    onNextModal([&](QWidget* modal) {
        shown = modal;
        auto* dialog = qobject_cast<MacroPauseDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->secondsBox()->setValue(1);
        dialog->addPauseButton()->click();
    });
    overlay->header()->button()->click();
    settle();
    ASSERT_TRUE(overlay->hasPauseDialog());
    EXPECT_EQ(shown, overlay->pauseDialog());
    EXPECT_EQ(overlay->pauseDialog()->parentWidget(), &window);
    EXPECT_EQ(window.findChildren<MacroPauseDialog*>().size(), 1);
    EXPECT_EQ(callCount("RecordPause", "25"), 1);
    ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    settle();
}

TEST_F(MacrosTest, OverlayFramesRecordingAndRunningAndRecordsPauses)
{
    QWidget window;
    MacroStatusOverlay* overlay = showOverlay(window);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->header()->x(), 350);
    EXPECT_EQ(overlay->header()->parentWidget(), &window);

    overlay->setSwitcher(switcher.get());
    settle();
    EXPECT_FALSE(overlay->recording());
    EXPECT_FALSE(overlay->header()->isVisible());

    ASSERT_EQ(S_OK, sim().device().startMacroRecording(0, u"Rec", u""));
    settle();
    EXPECT_TRUE(overlay->recording());
    EXPECT_TRUE(overlay->header()->isVisible());
    QImage frame = overlay->grab().toImage();
    EXPECT_EQ(QColor(frame.pixel(1, 300)), UiColours::recordRed);
    EXPECT_EQ(QColor(frame.pixel(400, 598)), UiColours::recordRed);
    EXPECT_EQ(frame.pixelColor(400, 300).alpha() == 0 || QColor(frame.pixel(400, 300)) != UiColours::recordRed, true);

    // ADD PAUSE: 2 s 5 f at 25 fps records a pause of 55 frames.
    MacroPauseDialog* dialog = overlay->pauseDialog();
    onNextModal([&](QWidget* modal) {
        EXPECT_EQ(modal, dialog);
        EXPECT_FALSE(dialog->addPauseButton()->isEnabled());
        dialog->secondsBox()->setValue(2);
        dialog->framesBox()->setValue(5);
        dialog->addPauseButton()->click();
    });
    QTest::mouseClick(overlay->header()->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(callCount("RecordPause", "55"), 1);

    // User wait.
    onNextModal([&](QWidget*) {
        dialog->userWaitBox()->setChecked(true);
        EXPECT_TRUE(dialog->addPauseButton()->isEnabled());
        dialog->addPauseButton()->click();
    });
    overlay->header()->button()->click();
    settle();
    EXPECT_EQ(callCount("RecordUserWait"), 1);
    EXPECT_EQ(callCount("RecordPause"), 1);

    // The recording ending while the dialog is open rejects it.
    bool rejected = false;
    QObject::connect(dialog, &QDialog::rejected, [&] { rejected = true; });
    onNextModal([&](QWidget*) { ASSERT_EQ(S_OK, sim().device().stopMacroRecording()); });
    overlay->header()->button()->click();
    EXPECT_TRUE(rejected);
    EXPECT_FALSE(dialog->isVisible());
    settle();
    EXPECT_FALSE(overlay->recording());
    EXPECT_FALSE(overlay->header()->isVisible());
    EXPECT_EQ(callCount("RecordUserWait"), 1);

    // The recorded macro holds the pause and the wait as their records.
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(sim().device().macroContent(0, bytes));
    const std::vector<std::uint8_t> expected = {8, 0, 7, 0, 55, 0, 0, 0, 4, 0, 6, 0};
    EXPECT_EQ(bytes, expected);

    // Running: orange frame, no tab. A user wait keeps it "running".
    ASSERT_EQ(S_OK, sim().device().runMacro(0));
    settle();
    EXPECT_TRUE(overlay->running());
    EXPECT_FALSE(overlay->header()->isVisible());
    frame = overlay->grab().toImage();
    EXPECT_EQ(QColor(frame.pixel(1, 300)), UiColours::accentOrange);

    overlay->setSwitcher(nullptr);
    EXPECT_FALSE(overlay->running());
    overlay->resize(600, 600);
    EXPECT_EQ(overlay->header()->x(), 250);
}

TEST_F(MacrosTest, OverlayWithoutMacroControlStaysIdle)
{
    QWidget window;
    auto* overlay = new MacroStatusOverlay(&window);
    sim().refuseInterface("switcher", IID_IQMXSwitcherMacroControl);
    overlay->setSwitcher(switcher.get());
    ASSERT_EQ(S_OK, sim().device().startMacroRecording(0, u"Rec", u""));
    settle();
    EXPECT_FALSE(overlay->recording());
    QMetaObject::invokeMethod(overlay, "addPause", Q_ARG(int, 10));
    EXPECT_EQ(callCount("RecordPause"), 0);
    sim().device().stopMacroRecording();
}

TEST_F(MacrosTest, PauseDialogArithmeticAndRules)
{
    QWidget parent;
    MacroPauseDialog dialog(&parent);
    struct Case {
        int rate, seconds, frames, expected;
    };
    for (const Case c : {Case{25, 2, 5, 55}, Case{30, 2, 5, 65}, Case{25, 0, 25, 25}}) {
        rate.applyFrameRate(c.rate);
        int confirmed = -1;
        auto conn = QObject::connect(&dialog, &MacroPauseDialog::pauseConfirmed, [&](int f) { confirmed = f; });
        dialog.show();
        EXPECT_EQ(dialog.framesBox()->maximum(), c.rate);
        dialog.secondsBox()->setValue(c.seconds);
        dialog.framesBox()->setValue(c.frames);
        dialog.addPauseButton()->click();
        EXPECT_EQ(confirmed, c.expected);
        QObject::disconnect(conn);
    }
    // The seconds box refuses a leading zero; the values stay between openings.
    QLineEdit* edit = dialog.secondsBox()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    QString text = "05";
    int pos = 2;
    EXPECT_EQ(edit->validator()->validate(text, pos), QValidator::Invalid);
    text = "42";
    EXPECT_EQ(edit->validator()->validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(dialog.secondsBox()->value(), 0);

    // Cancel emits nothing; with User Wait only userWaitConfirmed comes.
    int pauses = 0, waits = 0;
    QObject::connect(&dialog, &MacroPauseDialog::pauseConfirmed, [&] { ++pauses; });
    QObject::connect(&dialog, &MacroPauseDialog::userWaitConfirmed, [&] { ++waits; });
    dialog.show();
    dialog.cancelButton()->click();
    dialog.framesBox()->setValue(0);
    dialog.userWaitBox()->setChecked(true);
    EXPECT_FALSE(dialog.framesBox()->isEnabled());
    dialog.show();
    dialog.addPauseButton()->click();
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(waits, 1);
    dialog.userWaitBox()->setChecked(false);
    EXPECT_FALSE(dialog.addPauseButton()->isEnabled());
}

// The switcher's mode changes while the pause dialog is open: the frames
// box takes the new rate's range at once, so "2:28" typed at 30 fps cannot
// stand as two seconds and 28 frames at 25, and the pause is counted at the
// new rate.
TEST_F(MacrosTest, PauseDialogFollowsAFrameRateChangeWhileOpen)
{
    QWidget parent;
    MacroPauseDialog dialog(&parent);
    struct Case {
        int openedAt, changedTo, seconds, frames, shownFrames, expected;
    };
    for (const Case c : {Case{30, 25, 2, 28, 25, 75}, Case{25, 60, 1, 20, 20, 80}, Case{60, 24, 0, 59, 24, 24}}) {
        rate.applyFrameRate(c.openedAt);
        int confirmed = -1;
        auto conn = QObject::connect(&dialog, &MacroPauseDialog::pauseConfirmed, [&](int f) { confirmed = f; });
        dialog.show();
        dialog.secondsBox()->setValue(c.seconds);
        dialog.framesBox()->setValue(c.frames);
        rate.applyFrameRate(c.changedTo);
        EXPECT_EQ(dialog.framesBox()->maximum(), c.changedTo) << c.openedAt << " to " << c.changedTo;
        EXPECT_EQ(dialog.framesBox()->value(), c.shownFrames) << c.openedAt << " to " << c.changedTo;
        dialog.addPauseButton()->click();
        EXPECT_EQ(confirmed, c.expected) << c.openedAt << " to " << c.changedTo;
        QObject::disconnect(conn);
    }
}

TEST_F(MacrosTest, ButtonsShowTheSlotsNamesAndUnsupportedOperations)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    settle();
    MacroButtonStack* stack = window.buttonStack();
    EXPECT_EQ(stack->count(), 100);
    EXPECT_EQ(stack->QStackedWidget::count(), 5);
    EXPECT_EQ(window.pageIndicator()->dotCentres().size(), 5);

    // An empty name reads "Macro n"; a macro the switcher cannot run is marked.
    auto pool = switcher.query<IQMXSwitcherMacroPool>();
    COMPtr<IQMXSwitcherMacro> macro;
    ASSERT_EQ(S_OK, pool->NewMacro(4, macro.releaseAndGetAddressOf()));
    void* raw = nullptr;
    ASSERT_EQ(S_OK, macro->GetBytes(&raw));
    const std::uint8_t unknown[4] = {4, 0, 101, 0};
    std::memcpy(raw, unknown, 4);
    COMPtr<IQMXSwitcherTransferMacro> transfer;
    BSTR empty = com::allocBstrUtf8("");
    ASSERT_EQ(S_OK, pool->Upload(3, empty, empty, macro.get(), transfer.releaseAndGetAddressOf()));
    SysFreeString(empty);
    ASSERT_TRUE(waitFor([&] {
        sim().advanceFrames(1);
        return stack->isValid(3);
    }));
    EXPECT_TRUE(waitFor([&] { return stack->button(3)->hasUnsupportedOps; }));
    EXPECT_EQ(stack->button(3)->fullName, "Macro 4");
    EXPECT_EQ(stack->button(3)->contentsMargins().left(), 27);
    EXPECT_FALSE(stack->button(2)->hasUnsupportedOps);

    // Selecting slot 45 marks page 2; clicking the selected macro deselects it.
    QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 3));
    EXPECT_EQ(stack->currentIndex(), 3);
    EXPECT_TRUE(window.editButton()->isEnabled());
    QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 3));
    EXPECT_EQ(stack->currentIndex(), -1);
    EXPECT_FALSE(window.editButton()->isEnabled());
    EXPECT_EQ(window.helpLabels()->currentIndex(), 4);
}

// An '&' in a macro's name is part of the name: its button shows it as typed
// (also when the unsupported mark makes room), and Alt with the letter after
// it selects nothing.
TEST_F(MacrosTest, NamesWithAnAmpersandShowAsTypedAndMakeNoShortcut)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    window.show();
    QApplication::setActiveWindow(&window);
    settle();
    MacroButtonStack* stack = window.buttonStack();
    const char16_t* names[] = {u"Open&Close", u"R&&D", u"&2", u"Tail&"};
    for (int slot = 0; slot < 4; ++slot) {
        ASSERT_EQ(S_OK, sim().device().startMacroRecording(slot, names[slot], u""));
        ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    }
    ASSERT_TRUE(waitFor([&] {
        sim().advanceFrames(1);
        return stack->isValid(3) && stack->button(3)->fullName == "Tail&";
    }));
    for (int slot = 0; slot < 4; ++slot) {
        MacroButton* b = stack->button(slot);
        const QString typed = QString::fromUtf16(names[slot]);
        for (bool marked : {false, true}) {
            b->setHasUnsupportedOps(marked);
            // What Qt shows of a button's text: its own stripping rule.
            EXPECT_EQ(QAction(b->text()).iconText(), typed) << typed.toStdString() << marked;
            EXPECT_TRUE(b->shortcut().isEmpty()) << typed.toStdString() << marked;
        }
    }
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_2, Qt::AltModifier);
    settle();
    EXPECT_EQ(stack->currentIndex(), -1);
}

// The window is dragged by its top: a drag whose release a modal dialog, a
// pop-up menu or another window takes ends where the window stands.
TEST_F(MacrosTest, ADragWhoseReleaseIsTakenElsewhereEndsWhereTheWindowStands)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    window.move(100, 100);
    window.show();
    settle();
    // On the title, clear of its buttons; below, in the margin beside the
    // macro buttons.
    sdtest::expectTitleDragEndsWhereTheWindowStands(&window, QPoint(window.width() / 2 + 60, 8), QPoint(5, 300));
}

TEST_F(MacrosTest, RecordingTargetsTheFirstFreeSlotMinimisesAndRunsTheCuts)
{
    QWidget parent;
    MacrosDialog window(&parent);
    window.setSwitcher(switcher.get());
    window.show();
    settle();
    for (std::uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(S_OK, sim().device().startMacroRecording(i, u"Busy", u""));
        ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    }
    settle();
    ASSERT_TRUE(window.buttonStack()->isValid(1));

    // No selection: the edit dialog opens in create mode for slot 2.
    onNextModal([&](QWidget* modal) {
        EXPECT_EQ(modal, window.editDialog());
        EXPECT_EQ(window.editDialog()->title(), "Create Macro");
        EXPECT_FALSE(window.editDialog()->noteVisible());
        window.editDialog()->setName("Three cuts");
        window.editDialog()->acceptButton()->click();
    });
    window.recordButton()->click();
    settle();
    EXPECT_EQ(callCount("Record", "2"), 1);
    EXPECT_EQ(window.recordingIndex(), 2);
    EXPECT_TRUE(window.recordButton()->isChecked());
    EXPECT_TRUE(window.buttonStack()->button(2)->recording);
    EXPECT_FALSE(window.buttonStack()->button(2)->isEnabled());

    // Minimising while recording shrinks the window to 95 pixels.
    ASSERT_TRUE(window.minimiseButton()->isVisible());
    window.minimiseButton()->click();
    EXPECT_TRUE(waitFor([&] { return window.height() == 95; }));

    const std::int64_t before = programInput();
    auto me = block(0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, me->PerformCut());
        sim().advanceFrames(1);
    }
    settle();
    const std::int64_t after = programInput();
    EXPECT_NE(before, after);

    // Record again stops; the window returns to full height.
    window.recordButton()->click();
    settle();
    EXPECT_EQ(window.recordingIndex(), -1);
    EXPECT_TRUE(waitFor([&] { return window.height() == 630; }));
    EXPECT_FALSE(window.minimiseButton()->isVisible());
    EXPECT_TRUE(window.buttonStack()->isValid(2));
    EXPECT_EQ(window.buttonStack()->button(2)->fullName, "Three cuts");

    // Running it repeats the three cuts on the program bus.
    window.tabButton(1)->click();
    QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 2));
    ASSERT_TRUE(window.playButton()->isEnabled());
    window.playButton()->click();
    settle();
    EXPECT_EQ(window.runningIndex(), 2);
    EXPECT_TRUE(window.stopButton()->isEnabled());
    std::vector<std::int64_t> seen = {programInput()};
    for (int i = 0; i < 10 && window.runningIndex() != -1; ++i) {
        sim().advanceFrames(1);
        settle();
        if (programInput() != seen.back())
            seen.push_back(programInput());
    }
    EXPECT_EQ(window.runningIndex(), -1);
    EXPECT_EQ(programInput(), before);     // three cuts from `after` land on `before`
    EXPECT_EQ(callCount("PerformCut"), 3); // only the test's own: the run's cuts come from the switcher
}

TEST_F(MacrosTest, ReRecordingASelectedMacroWarnsOfTheOverwriteAndEditSavesNameAndNotes)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    ASSERT_EQ(S_OK, sim().device().startMacroRecording(4, u"Old", u"old notes"));
    ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    settle();
    QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 4));
    EXPECT_EQ(window.descriptionField()->toPlainText(), "old notes");
    EXPECT_EQ(window.helpLabels()->currentIndex(), 0);
    onNextModal([&](QWidget*) {
        EXPECT_EQ(window.editDialog()->title(), "Create Macro");
        EXPECT_TRUE(window.editDialog()->noteVisible());
        EXPECT_EQ(window.editDialog()->name(), "Old");
        window.editDialog()->reject();
    });
    window.recordButton()->click();
    EXPECT_EQ(callCount("Record"), 0);

    onNextModal([&](QWidget*) {
        EXPECT_EQ(window.editDialog()->title(), "Edit Macro");
        EXPECT_FALSE(window.editDialog()->noteVisible());
        window.editDialog()->setName("New");
        window.editDialog()->setNotes("new notes");
        window.editDialog()->acceptButton()->click();
    });
    window.editButton()->click();
    settle();
    EXPECT_EQ(window.buttonStack()->button(4)->fullName, "New");
    EXPECT_EQ(window.descriptionField()->toPlainText(), "new notes");
}

// The edit dialog holds the name and notes read when it opened. Another
// client records over the macro while it is open: accepting writes only what
// the user changed, so the other client's name or notes are not replaced by
// the stale copy.
TEST_F(MacrosTest, EditWritesOnlyWhatTheUserChangedOverChangesMadeMeanwhile)
{
    struct Case {
        const char* typedName;  // null: left as it was
        const char* typedNotes; // null: left as they were
        const char* name;
        const char* notes;
    };
    for (const Case& c : {Case{nullptr, nullptr, "Theirs", "their notes"}, Case{"Mine", nullptr, "Mine", "their notes"},
                          Case{nullptr, "my notes", "Theirs", "my notes"}}) {
        MacrosDialog window;
        window.setSwitcher(switcher.get());
        ASSERT_EQ(S_OK, sim().device().startMacroRecording(4, u"Old", u"old notes"));
        ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
        settle();
        QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 4));
        onNextModal([&](QWidget*) {
            ASSERT_EQ(window.editDialog()->name(), "Old");
            ASSERT_EQ(S_OK, sim().device().startMacroRecording(4, u"Theirs", u"their notes"));
            ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
            settle();
            if (c.typedName)
                window.editDialog()->setName(c.typedName);
            if (c.typedNotes)
                window.editDialog()->setNotes(c.typedNotes);
            window.editDialog()->acceptButton()->click();
        });
        window.editButton()->click();
        settle();
        EXPECT_EQ(window.buttonStack()->button(4)->fullName.toStdString(), c.name);
        BSTR held = nullptr;
        ASSERT_EQ(S_OK, switcher.query<IQMXSwitcherMacroPool>()->GetDescription(4, &held));
        QString notes;
        bstrToQString(held, notes);
        SysFreeString(held);
        EXPECT_EQ(notes.toStdString(), c.notes);
    }
}

// An edit or a loop click the switcher does not take (refused, or kept as
// it was with no report): the window shows the name, notes and loop the
// switcher holds, and nothing is written twice.
TEST_F(MacrosTest, EditsAndLoopTheSwitcherDoesNotTakeShowTheSwitchersValues)
{
    struct Row {
        const char* name;
        std::function<void(MacrosDialog&)> change;
    };
    auto edit = [](const char* name, const char* notes) {
        return [name, notes](MacrosDialog& window) {
            onNextModal([&window, name, notes](QWidget*) {
                if (name)
                    window.editDialog()->setName(name);
                if (notes)
                    window.editDialog()->setNotes(notes);
                window.editDialog()->acceptButton()->click();
            });
            window.editButton()->click();
        };
    };
    const Row rows[] = {
        {"name", edit("New", nullptr)},
        {"notes", edit(nullptr, "new notes")},
        {"name and notes", edit("New", "new notes")},
        {"loop", [](MacrosDialog& window) { QTest::mouseClick(window.loopButton(), Qt::LeftButton); }},
    };
    auto shown = [](MacrosDialog& window) {
        return QStringList{window.buttonStack()->button(4)->fullName, window.descriptionField()->toPlainText(),
                           window.loopButton()->isChecked() ? "loop" : "once"}
            .join(" | ")
            .toStdString();
    };
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept"));
            MacrosDialog window;
            window.setSwitcher(switcher.get());
            window.show();
            ASSERT_EQ(S_OK, sim().device().startMacroRecording(4, u"Old", u"old notes"));
            ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
            settle();
            QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 4));
            settle();
            const std::string before = shown(window);
            for (const char* path : {"macropool", "macrocontrol"})
                sim().injectFault(path, "Set*", answer);
            sim().clearCallLog();
            row.change(window);
            settle();
            std::set<std::string> written;
            for (const auto& r : sim().callLog()) {
                if (r.method.rfind("Set", 0) == 0) {
                    EXPECT_TRUE(written.insert(r.path + " " + r.method).second) << r.path << " " << r.method;
                }
            }
            EXPECT_FALSE(written.empty());
            sim().clearFaults();
            EXPECT_EQ(shown(window), before);
        }
    }
}

TEST_F(MacrosTest, EveryslotFullShowsTheNoSpacePopup)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    fillEverySlot();
    settle();
    QString title;
    onNextModal([&](QWidget* modal) {
        auto* popup = qobject_cast<PopupDialog*>(modal);
        ASSERT_TRUE(popup);
        title = popup->title();
        popup->reject();
    });
    window.recordButton()->click();
    EXPECT_EQ(title, "No space available to add a new macro.");
    EXPECT_EQ(callCount("Record"), 0);
}

// Between the cable being pulled and the window handing on a null switcher
// no macro can be recorded or deleted: with every slot full, the Record
// button's refusal names the connection rather than sending the user off to
// delete a macro.
TEST_F(MacrosTest, RecordAfterTheCableIsPulledBlamesTheConnection)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    fillEverySlot();
    settle();
    sim().device().disconnect();
    QString title, message;
    onNextModal([&](QWidget* modal) {
        auto* popup = qobject_cast<PopupDialog*>(modal);
        ASSERT_TRUE(popup);
        title = popup->title();
        message = popup->message();
        popup->reject();
    });
    window.recordButton()->click();
    EXPECT_EQ(title, "A new macro cannot be recorded.");
    EXPECT_TRUE(message.startsWith("The connection to the switcher ended before")) << message.toStdString();
}

TEST_F(MacrosTest, AWaitingMacroBlinksPlayAndPlayResumesWithoutSelection)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    ASSERT_EQ(S_OK, sim().device().startMacroRecording(0, u"Wait", u""));
    ASSERT_EQ(S_OK, sim().device().addMacroUserWait());
    ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    ASSERT_EQ(S_OK, sim().device().runMacro(0));
    ASSERT_TRUE(waitFor([&] {
        sim().advanceFrames(1);
        return window.waiting();
    }));
    auto* flipFlop = window.findChild<TimerFlipFlop*>();
    ASSERT_TRUE(flipFlop);
    EXPECT_TRUE(flipFlop->isActive());
    EXPECT_EQ(flipFlop->interval(), 333);
    EXPECT_EQ(window.buttonStack()->currentIndex(), -1);
    EXPECT_TRUE(window.playButton()->isEnabled());
    window.playButton()->click();
    settle();
    EXPECT_EQ(callCount("ResumeRunning"), 1);
    EXPECT_TRUE(waitFor([&] {
        sim().advanceFrames(1);
        return !window.waiting();
    }));
    EXPECT_FALSE(flipFlop->isActive());
}

// The macros window is a window of its own beside the main one: while a
// dialog is up over the main window (settings, preferences, the profile
// parts), it takes no clicks, as the main window does not, and takes them
// again when the dialog goes.
TEST_F(MacrosTest, TheWindowTakesNoClicksWhileADialogIsUpOverTheMainWindow)
{
    MainAndMacros up(switcher.get());
    QWidget& main = up.main;
    MacrosDialog& window = up.window;
    window.show();
    ASSERT_EQ(S_OK, sim().device().startMacroRecording(0, u"Cut", u""));
    ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    settle();
    QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 0));
    ASSERT_TRUE(window.playButton()->isEnabled());
    sim().clearCallLog();

    auto* dialog = new SwitcherModalDialog(&main);
    dialog->resize(300, 200);
    for (bool dialogUp : {true, false}) {
        SCOPED_TRACE(dialogUp);
        dialog->setVisible(dialogUp);
        QTest::mouseClick(window.playButton(), Qt::LeftButton);
        QTest::mouseClick(window.loopButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(callCount("Run"), dialogUp ? 0 : 1);
        EXPECT_EQ(callCount("SetLoop"), dialogUp ? 0 : 1);
        EXPECT_EQ(window.isEnabled(), !dialogUp);
    }
    delete dialog;
}

// The macros window is a window of its own, kept above the main one: shown
// while a dialog is up over the main window, it hid the dialog. It steps
// aside while the dialog is up and comes back where it was when the dialog
// goes; asked for meanwhile, it waits for the dialog; closed or left hidden
// before, it stays closed.
TEST_F(MacrosTest, TheWindowStepsAsideForADialogOverTheMainWindow)
{
    MainAndMacros up(switcher.get());
    QWidget& main = up.main;
    MacrosDialog& window = up.window;
    auto* dialog = new SwitcherModalDialog(&main);
    dialog->resize(300, 200);
    struct Row {
        const char* name;
        bool shownBefore;
        std::function<void()> whileUp;
        bool shownAfter;
    };
    const Row rows[] = {
        {"open before", true, [] {}, true},
        {"closed before", false, [] {}, false},
        {"asked for while the dialog is up", false, [&] { window.show(); }, true},
        {"closed while the dialog is up", true, [&] { window.hide(); }, false},
        {"switcher gone while the dialog is up", true, [&] { window.setSwitcher(nullptr); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.setSwitcher(switcher.get());
        window.setVisible(row.shownBefore);
        const QPoint at = window.pos();
        dialog->show();
        EXPECT_FALSE(window.isVisible());
        row.whileUp();
        EXPECT_FALSE(window.isVisible());
        dialog->hide();
        EXPECT_EQ(window.isVisible(), row.shownAfter);
        if (row.shownBefore && row.shownAfter) {
            EXPECT_EQ(window.pos(), at);
        }
        window.hide();
    }
    delete dialog;
}

// A pop-up message or a file dialog over the main window (a question before
// exit, a refused capture path, a profile's Save As) is a window the window
// manager puts under the macros tool window as well: the window steps aside
// for it as for an in-window dialog, and comes back where it was when it
// goes, closed or deleted while shown. The window's own pop-ups and dialogs
// stay over it and leave it where it is.
TEST_F(MacrosTest, TheWindowStepsAsideForADialogWindowOverTheMainWindow)
{
    MainAndMacros up(switcher.get());
    QWidget& main = up.main;
    MacrosDialog& window = up.window;
    auto popup = [](QWidget* owner) -> QDialog* {
        return new PopupDialog(QString(), QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("OK"),
                               QString(), owner);
    };
    auto fileDialog = [](QWidget* owner) -> QDialog* {
        auto* d = new QFileDialog(owner);
        d->setOption(QFileDialog::DontUseNativeDialog, true);
        return d;
    };
    struct Row {
        const char* name;
        std::function<QDialog*(QWidget*)> make;
        QWidget* owner;
        bool shownWhileUp;
    };
    const Row rows[] = {
        {"pop-up over the main window", popup, &main, false},
        {"pop-up of its own", popup, nullptr, false},
        {"file dialog over the main window", fileDialog, &main, false},
        {"the macros window's own pop-up", popup, &window, true},
        {"the macros window's own file dialog", fileDialog, &window, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.show();
        const QPoint at = window.pos();
        QDialog* dialog = row.make(row.owner);
        dialog->show();
        EXPECT_EQ(window.isVisible(), row.shownWhileUp);
        dialog->hide();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.pos(), at);
        dialog->show();
        EXPECT_EQ(window.isVisible(), row.shownWhileUp);
        delete dialog; // while shown
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.isEnabled());
        window.hide();
    }
}

// Escape in the name and notes dialog and in the pause dialog is their
// Cancel, wherever the focus is: the dialog closes and nothing is recorded.
TEST_F(MacrosTest, EscapeCancelsTheMacroDialogsFromEveryField)
{
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    MacroEditDialog edit(&parent);
    MacroPauseDialog pause(&parent);
    struct Row {
        const char* name;
        QDialog* dialog;
        QWidget* focus;
    };
    const Row rows[] = {
        {"edit, name", &edit, edit.nameField()},      {"edit, notes", &edit, edit.notesField()},
        {"edit, Save", &edit, edit.acceptButton()},   {"pause, seconds", &pause, pause.secondsBox()},
        {"pause, frames", &pause, pause.framesBox()}, {"pause, user wait", &pause, pause.userWaitBox()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int result = -1;
        onNextModal([&](QWidget*) {
            row.focus->setFocus();
            QTest::keyClick(row.focus, Qt::Key_Escape);
            if (row.dialog->isVisible()) {
                ADD_FAILURE() << "Escape left the dialog up";
                row.dialog->reject();
            }
        });
        result = row.dialog->exec();
        EXPECT_EQ(result, QDialog::Rejected);
    }
    EXPECT_EQ(callCount("RecordPause"), 0);
}

TEST_F(MacrosTest, DetachingClosesTheEditDialogAndHidesTheWindow)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    window.show();
    settle();
    onNextModal([&](QWidget*) { window.setSwitcher(nullptr); });
    window.recordButton()->click();
    EXPECT_FALSE(window.editDialog()->isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(callCount("Record"), 0);
    EXPECT_EQ(window.buttonStack()->count(), 0);
}

} // namespace

// The window's pop-ups are shown over it, centred on it: made without a
// parent, one is a window of its own at the screen's centre, which a window
// manager may put behind the macros window.
TEST_F(MacrosTest, ThePopupsAreShownOverTheMacrosWindow)
{
    MacrosDialog window;
    window.setSwitcher(switcher.get());
    fillEverySlot();
    settle();
    window.show();
    struct Row {
        const char* name;
        std::function<void()> open;
        QString title;
    };
    // In this order: a selected macro would be recorded over, not asked about.
    const Row rows[] = {
        {"recording with every slot taken", [&] { window.recordButton()->click(); },
         "No space available to add a new macro."},
        {"deleting the selected macro",
         [&] {
             QMetaObject::invokeMethod(&window, "macroButtonClicked", Q_ARG(int, 4));
             QMetaObject::invokeMethod(&window, "deleteClicked");
         },
         "Are you sure you want to delete this macro?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString title;
        const QList<sdtest::PopupSeen> seen = sdtest::answerPopups(row.open, [&](QDialog* d) {
            if (auto* popup = qobject_cast<PopupDialog*>(d))
                title = popup->title();
        });
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].type, "PopupDialog");
        EXPECT_EQ(title, row.title);
        EXPECT_EQ(seen[0].parent, &window);
    }
    EXPECT_EQ(callCount("Delete"), 0) << "the question was answered no";
}

// The cable is pulled while the switcher records or runs a macro: the window
// keeps no recording or run it can no longer stop (nor stays minimised), and
// after the reconnection it shows what the switcher is doing then.
TEST_F(MacrosTest, APulledCableMidRecordOrRunLeavesNothingBusyAndTheReconnectionShowsTheSwitcher)
{
    struct Case {
        const char* name;
        bool recording; // else a run waiting for the user
    };
    for (const Case& c : {Case{"recording", true}, Case{"waiting run", false}}) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        MacrosDialog window(&parent);
        window.setSwitcher(switcher.get());
        window.show();
        settle();
        if (c.recording) {
            ASSERT_EQ(S_OK, sim().device().startMacroRecording(4, u"Half", u""));
            ASSERT_TRUE(waitFor([&] { return window.recordingIndex() == 4; }));
            window.minimiseButton()->click();
            EXPECT_TRUE(waitFor([&] { return window.height() == 95; }));
        } else {
            ASSERT_EQ(S_OK, sim().device().startMacroRecording(4, u"Wait", u""));
            ASSERT_EQ(S_OK, sim().device().addMacroUserWait());
            ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
            ASSERT_EQ(S_OK, sim().device().runMacro(4));
            ASSERT_TRUE(waitFor([&] {
                sim().advanceFrames(1);
                return window.waiting();
            }));
        }

        sim().device().disconnect();
        settle();
        window.setSwitcher(nullptr);
        window.show();
        EXPECT_EQ(window.recordingIndex(), -1);
        EXPECT_EQ(window.runningIndex(), -1);
        EXPECT_FALSE(window.waiting());
        EXPECT_FALSE(window.recordButton()->isChecked());
        EXPECT_FALSE(window.stopButton()->isEnabled());
        EXPECT_FALSE(window.minimiseButton()->isVisible());
        EXPECT_FALSE(window.findChild<TimerFlipFlop*>()->isActive()) << "nothing blinks for a run that is gone";
        EXPECT_TRUE(waitWithin([&] { return window.height() == 630; })) << "the minimised window opens up again";

        connectToDefaultAddress();
        window.setSwitcher(switcher.get());
        settle();
        if (c.recording) {
            // The switcher went on recording: the window says so again, and
            // Record stops it there.
            EXPECT_EQ(window.recordingIndex(), 4);
            EXPECT_TRUE(window.recordButton()->isChecked());
            window.recordButton()->click();
            EXPECT_TRUE(waitFor([&] { return window.recordingIndex() == -1; }));
        } else {
            EXPECT_EQ(window.runningIndex(), 4);
            EXPECT_TRUE(window.waiting());
            ASSERT_TRUE(window.playButton()->isEnabled());
            window.playButton()->click();
            EXPECT_TRUE(waitFor([&] {
                sim().advanceFrames(1);
                return window.runningIndex() == -1;
            }));
        }
        EXPECT_TRUE(window.buttonStack()->isValid(4));
        window.setSwitcher(nullptr);
        sim().loadDefaultScenario();
        connectToDefaultAddress();
    }
}

// A record notice the switcher sent just before the cable was pulled is
// still on its way when the window hands on the disconnect: it does not
// bring a recording back into the macros window or the status overlay.
TEST_F(MacrosTest, ARecordNoticeStillOnItsWayWhenTheCableIsPulledRevivesNothing)
{
    QWidget parent;
    MacrosDialog window(&parent);
    MacroStatusOverlay* overlay = showOverlay(parent);
    window.setSwitcher(switcher.get());
    overlay->setSwitcher(switcher.get());
    settle();
    ASSERT_EQ(S_OK, sim().device().startMacroRecording(3, u"Late", u""));
    // Delivered to the program's callbacks, not yet to the window.
    sim().drain();
    sim().device().disconnect();
    sim().drain();
    window.setSwitcher(nullptr);
    overlay->setSwitcher(nullptr);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(window.recordingIndex(), -1);
    EXPECT_FALSE(window.recordButton()->isChecked());
    EXPECT_FALSE(window.minimiseButton()->isVisible());
    EXPECT_FALSE(overlay->recording());
    EXPECT_FALSE(overlay->header()->isVisible());
}

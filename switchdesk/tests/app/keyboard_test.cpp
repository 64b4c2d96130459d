#include "AppTestSupport.h"
#include "CaptureSetupDialog.h"
#include "Dialogs.h"
#include "Keyboard.h"
#include "KeyboardShortcuts.h"
#include "MacrosDialog.h"
#include "MainWindowFurniture.h"
#include "ModalShortcutGuard.h"
#include "ProfileDialogItems.h"
#include "ProfileMenu.h"
#include "Settings.h"
#include "SettingsDialogs.h"
#include "SwitcherControlView.h"
#include "SwitcherWindow.h"
#include "Tabs.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QApplication>
#include <QFileDialog>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Recorder : KeyboardCB {
    QList<int> downs, ups;
    void keyDown(int key) override { downs.append(key); }
    void keyUp(int key) override { ups.append(key); }
};

// A connected main window showing the switcher page, driven by synthetic
// key events.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        switcher = connectSimulatedSwitcher(productCode);
        ASSERT_TRUE(switcher);
        window = std::make_unique<SwitcherWindow>();
        Keyboard::instance()->attachWindow(nullptr, window.get());
        window->distributeSwitcher(switcher.get());
        window->show();
        ASSERT_EQ(window->footer()->tabs()->currentIndex(), 0);
        device = qmxsim::Simulator::instance().device();
        COMPtr<IQMXSwitcherProductId> id = switcher.query<IQMXSwitcherProductId>();
        std::uint32_t code = 0;
        ASSERT_TRUE(id && id->GetProductId(&code) >= 0);
        product = static_cast<qint32>(code);
        Settings* s = Settings::instance();
        for (int button = 0; button < 20; ++button)
            s->remove(QStringLiteral("switcher%1button%2").arg(product).arg(button));
        externalIds = externalInputIds();
        ASSERT_GE(externalIds.size(), 4);
        // Known sources on both buses.
        device.set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(externalIds[0]));
        device.set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(externalIds[1]));
        deliverNotifications();
    }
    void TearDown() override
    {
        // The dialogs before the window they belong to.
        capture.reset();
        message.reset();
        files.reset();
        macroEdit.reset();
        window.reset();
        // Nothing stays held between cases.
        Keyboard::instance()->onApplicationStateChanged(Qt::ApplicationInactive);
    }

    QList<QMXSwitcherInputId> externalInputIds()
    {
        QList<QMXSwitcherInputId> ids;
        COMPtr<IQMXSwitcherInputIterator> it;
        switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf());
        COMPtr<IQMXSwitcherInput> input;
        while (it && it->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
            std::int64_t type = 0;
            QMXSwitcherInputId id = 0;
            if (input->GetInt(qmxInputPortType, &type) >= 0 && type == qmxPortTypeExternal &&
                input->GetInputId(&id) >= 0)
                ids.append(id);
        }
        return ids;
    }
    std::int64_t program() { return device.getInt("me/0", qmxMEProgramInput); }
    std::int64_t preview() { return device.getInt("me/0", qmxMEPreviewInput); }
    void click(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window.get(), Qt::Key(key), modifiers);
    }
    void tapCtrl()
    {
        QTest::keyPress(window.get(), Qt::Key_Control);
        QTest::keyRelease(window.get(), Qt::Key_Control);
    }

    struct DialogCase {
        const char* name;
        std::function<QWidget*()> open;
    };
    // The window's settings and preferences dialogs, opened as the user does.
    std::vector<DialogCase> windowDialogs()
    {
        return {{"settings",
                 [this]() -> QWidget* {
                     window->settingsDialog()->show();
                     return window->settingsDialog();
                 }},
                {"preferences", [this]() -> QWidget* {
                     window->displayPreferencesDialog();
                     return window->preferencesDialog();
                 }}};
    }

    // Those and the dialogs that are windows of their own: the profile file
    // dialog, the capture set-up, a message box and the macro name editor.
    std::vector<DialogCase> allDialogs()
    {
        std::vector<DialogCase> dialogs = windowDialogs();
        const DialogCase others[] = {
            {"capture set-up",
             [this]() -> QWidget* {
                 capture = std::make_unique<CaptureSetupDialog>(window->captureController(), window->centralWidget());
                 capture->show();
                 return capture.get();
             }},
            {"message box",
             [this]() -> QWidget* {
                 // As exec() shows it, without waiting in a loop of its own.
                 message = std::make_unique<PopupDialog>(QString(), QStringLiteral("Title"), QStringLiteral("Text"),
                                                         QStringLiteral("OK"), QString(), window.get());
                 message->setModal(true);
                 message->show();
                 return message.get();
             }},
            {"profile file dialog",
             [this]() -> QWidget* {
                 // As the profile menu opens it.
                 files = std::make_unique<QFileDialog>(window.get(), QStringLiteral("Save"));
                 files->setOption(QFileDialog::DontUseNativeDialog, true);
                 files->setAcceptMode(QFileDialog::AcceptSave);
                 files->setWindowModality(Qt::ApplicationModal);
                 files->show();
                 return files.get();
             }},
            {"macro name",
             [this]() -> QWidget* {
                 macroEdit = std::make_unique<MacroEditDialog>(window.get());
                 macroEdit->setModal(true);
                 macroEdit->show();
                 return macroEdit.get();
             }},
        };
        dialogs.insert(dialogs.end(), std::begin(others), std::end(others));
        return dialogs;
    }

    // Opens the window again on the first model with two mix-effect blocks.
    void openTwoBlockModel()
    {
        for (std::uint32_t code : qmxsim::Simulator::presetProductCodes()) {
            productCode = code;
            TearDown();
            SetUp();
            if (window->switcherPage()->blockCount() >= 2)
                break;
        }
    }

    std::unique_ptr<CaptureSetupDialog> capture;
    std::unique_ptr<PopupDialog> message;
    std::unique_ptr<QFileDialog> files;
    std::unique_ptr<MacroEditDialog> macroEdit;
    std::uint32_t productCode = 0; // the default scenario
    COMPtr<IQMXSwitcher> switcher;
    std::unique_ptr<SwitcherWindow> window;
    qmxsim::DeviceControl device;
    qint32 product = 0;
    QList<QMXSwitcherInputId> externalIds;
};

} // namespace

TEST_F(KeyboardTest, DigitsChoosePreviewOrProgram)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool lock;
        bool toProgram;
        int externalIndex;
    };
    const Case cases[] = {
        {"3 to preview", Qt::Key_3, {}, false, false, 2},
        {"Ctrl+3 to program", Qt::Key_3, Qt::ControlModifier, false, true, 2},
        {"3 with the lock to program", Qt::Key_3, {}, true, true, 2},
        {"Ctrl+3 with the lock to preview", Qt::Key_3, Qt::ControlModifier, true, false, 2},
        {"keypad 3 like the top row", Qt::Key_3, Qt::KeypadModifier, false, false, 2},
        {"1 is the first button", Qt::Key_1, {}, false, false, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.lock)
            tapCtrl();
        ASSERT_EQ(KeyboardShortcuts::instance()->controlLock(), c.lock) << c.name;
        const std::int64_t otherBus = c.toProgram ? preview() : program();
        click(c.key, c.modifiers);
        EXPECT_EQ(c.toProgram ? program() : preview(), externalIds[c.externalIndex]) << c.name;
        EXPECT_EQ(c.toProgram ? preview() : program(), otherBus) << c.name;
        TearDown();
    }
}

TEST_F(KeyboardTest, ButtonMappingBankAndDigitZero)
{
    Settings* s = Settings::instance();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int bankOffset;
        int button;   // the button the key must use
        int mappedTo; // the external input the test maps it to (-1: leave unmapped)
        bool writes;
    };
    const int count = externalIds.size();
    const Case cases[] = {
        {"Shift+1 with a second bank uses button 10", Qt::Key_1, Qt::ShiftModifier, 10, 10, 3, true},
        {"Shift+1 without a second bank uses button 0", Qt::Key_1, Qt::ShiftModifier, 0, 0, 3, true},
        {"0 uses button 9", Qt::Key_0, {}, 0, 9, 2, true},
        {"a mapping past the external inputs does nothing", Qt::Key_3, {}, 0, 2, count, false},
        {"a negative mapping does nothing", Qt::Key_3, {}, 0, 2, -1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        // The bank comes from the test here, not from the page's layout.
        QObject::disconnect(window->switcherPage(), &SwitcherControlView::shortcutShiftOffsetChanged,
                            KeyboardShortcuts::instance(), nullptr);
        KeyboardShortcuts::instance()->setShiftOffset(c.bankOffset);
        s->setButtonExternalInput(product, c.button, c.mappedTo);
        const std::int64_t before = preview();
        click(c.key, c.modifiers);
        if (c.writes)
            EXPECT_EQ(preview(), externalIds[c.mappedTo]) << c.name;
        else
            EXPECT_EQ(preview(), before) << c.name;
        s->remove(QStringLiteral("switcher%1button%2").arg(product).arg(c.button));
        KeyboardShortcuts::instance()->setShiftOffset(0);
        TearDown();
    }
}

TEST_F(KeyboardTest, HoldingShiftOnThePageMovesTheNumberKeysToTheSecondBank)
{
    Settings* s = Settings::instance();
    s->setButtonExternalInput(product, 10, 3);
    deliverNotifications();
    click(Qt::Key_1, Qt::ShiftModifier);
    EXPECT_EQ(preview(), externalIds[3]);
    s->remove(QStringLiteral("switcher%1button%2").arg(product).arg(10));
}

TEST_F(KeyboardTest, SpaceCutsAndEnterRunsAnAutoOnlyOnTheSwitcherPage)
{
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    for (int page : {0, 1, 2}) {
        SetUp();
        if (page != 0)
            window->footer()->tabs()->stepTab(page);
        ASSERT_EQ(window->footer()->tabs()->currentIndex(), page);
        sim.setCallLogEnabled(true);
        sim.clearCallLog();
        const std::int64_t pg = program(), pv = preview();
        click(Qt::Key_Space);
        click(Qt::Key_Return);
        click(Qt::Key_Enter);
        int cuts = 0, autos = 0;
        for (const qmxsim::CallRecord& r : sim.callLog()) {
            cuts += r.method == "PerformCut" && r.path == "me/0";
            autos += r.method == "PerformAutoTransition" && r.path == "me/0";
        }
        sim.setCallLogEnabled(false);
        if (page == 0) {
            EXPECT_EQ(cuts, 1);
            EXPECT_EQ(autos, 2);
            EXPECT_EQ(program(), pv);
            EXPECT_EQ(preview(), pg);
        } else {
            EXPECT_EQ(cuts, 0) << page;
            EXPECT_EQ(autos, 0) << page;
            EXPECT_EQ(program(), pg);
        }
        TearDown();
    }
}

TEST_F(KeyboardTest, CtrlTapTogglesTheLockButCtrlAsModifierDoesNot)
{
    QSignalSpy spy(KeyboardShortcuts::instance(), &KeyboardShortcuts::controlLockChanged);
    tapCtrl();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.takeFirst().at(0).toBool());
    click(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(KeyboardShortcuts::instance()->controlLock());
    tapCtrl();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.takeFirst().at(0).toBool());
    // A new switcher (or none) turns the lock off.
    tapCtrl();
    spy.clear();
    window->distributeSwitcher(nullptr);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.takeFirst().at(0).toBool());
}

TEST_F(KeyboardTest, CtrlInATextFieldOrForAShortcutLeavesTheLockAlone)
{
    QSignalSpy spy(KeyboardShortcuts::instance(), &KeyboardShortcuts::controlLockChanged);
    QApplication::setActiveWindow(window.get());
    // A plain field, and one inside a graphics scene as the palettes hold them.
    auto* field = new QLineEdit(QStringLiteral("25"), window.get());
    field->show();
    auto* view = new QGraphicsView(window.get());
    auto* scene = new QGraphicsScene(view);
    view->setScene(scene);
    auto* sceneField = new QLineEdit(QStringLiteral("1.00"));
    QGraphicsProxyWidget* proxy = scene->addWidget(sceneField);
    view->show();

    struct FieldCase {
        const char* name;
        QWidget* target; // where the keys go
        bool selectAll;  // Ctrl+A, or Ctrl alone
    };
    const FieldCase fieldCases[] = {
        {"Ctrl+A in a field", field, true},
        {"Ctrl alone in a field", field, false},
        {"Ctrl+A in a field in a scene", view, true},
        {"Ctrl alone in a field in a scene", view, false},
    };
    for (const FieldCase& c : fieldCases) {
        if (c.target == field) {
            field->setFocus();
        } else {
            view->setFocus();
            scene->setFocusItem(proxy);
            sceneField->setFocus();
        }
        ASSERT_TRUE(Keyboard::textFieldHasFocus()) << c.name;
        field->deselect();
        sceneField->deselect();
        QTest::keyPress(c.target, Qt::Key_Control);
        if (c.selectAll)
            QTest::keyClick(c.target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyRelease(c.target, Qt::Key_Control);
        if (c.selectAll) { // the keys reached the field
            EXPECT_TRUE((c.target == field ? field : sceneField)->hasSelectedText()) << c.name;
        }
        EXPECT_EQ(spy.count(), 0) << c.name;
        EXPECT_FALSE(KeyboardShortcuts::instance()->controlLock()) << c.name;
    }

    // Each menu shortcut with the window holding the keyboard.
    window->setFocus();
    ASSERT_FALSE(Keyboard::textFieldHasFocus());
    int chooserCalls = 0;
    window->profileMenu()->setFileChooser([&chooserCalls](bool, const QString&) {
        ++chooserCalls;
        return QString();
    });
    struct ShortcutCase {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> fired;
    };
    const bool macrosShown = window->macrosDialog() && window->macrosDialog()->isVisible();
    const ShortcutCase shortcutCases[] = {
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, [&] { return chooserCalls == 1; }},
        {"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, [&] { return chooserCalls == 2; }},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, [&] { return chooserCalls == 3; }},
        {"Ctrl+Shift+M", Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier,
         [&] { return window->macrosDialog() && window->macrosDialog()->isVisible() != macrosShown; }},
        // Last: the dialog it opens keeps every later shortcut from the menus.
        {"Ctrl+,", Qt::Key_Comma, Qt::ControlModifier, [&] { return window->preferencesDialog()->isVisible(); }},
    };
    for (const ShortcutCase& c : shortcutCases) {
        window->setFocus();
        QTest::keyPress(window.get(), Qt::Key_Control);
        QTest::keyClick(window.get(), Qt::Key(c.key), c.modifiers);
        QTest::keyRelease(window.get(), Qt::Key_Control);
        EXPECT_TRUE(c.fired()) << c.name;
        EXPECT_EQ(spy.count(), 0) << c.name;
        EXPECT_FALSE(KeyboardShortcuts::instance()->controlLock()) << c.name;
    }
    window->preferencesDialog()->hide();

    // Ctrl alone, with nothing to type into, still toggles it.
    window->setFocus();
    ASSERT_FALSE(Keyboard::textFieldHasFocus());
    tapCtrl();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(KeyboardShortcuts::instance()->controlLock());
}

TEST_F(KeyboardTest, AutoRepeatedPressesDoNothing)
{
    const std::int64_t before = preview();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"), true);
    QCoreApplication::sendEvent(window.get(), &repeat);
    EXPECT_EQ(preview(), before);
    EXPECT_FALSE(Keyboard::instance()->isPressed(QMXKeyDigit0 + 3));
}

TEST_F(KeyboardTest, ShiftArrowsStepThroughThePages)
{
    click(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(window->footer()->tabs()->currentIndex(), 1);
    click(Qt::Key_Left, Qt::ShiftModifier);
    click(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(window->footer()->tabs()->currentIndex(), window->footer()->tabs()->count() - 1);
}

TEST_F(KeyboardTest, ModifiersCountWhicheverWidgetHasTheKeyboard)
{
    // The modifier reaches a child widget, not the window: the filter sees it.
    QWidget* child = window->footer();
    QTest::keyPress(child, Qt::Key_Shift);
    EXPECT_TRUE(Keyboard::instance()->isPressed(QMXKeyShift));
    Recorder late;
    Keyboard::instance()->addListener(&late);
    EXPECT_EQ(late.downs, QList<int>({QMXKeyShift}));
    // Leaving the program releases every held key.
    Keyboard::instance()->onApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(Keyboard::instance()->isPressed(QMXKeyShift));
    EXPECT_EQ(late.ups, QList<int>({QMXKeyShift}));
    Keyboard::instance()->removeListener(&late);
    QTest::keyRelease(child, Qt::Key_Shift);
}

TEST(Keyboard, KeyTables)
{
    struct Case {
        int qtKey;
        int main;
        int modifier;
    };
    const Case cases[] = {
        {Qt::Key_0, 5, -1},       {Qt::Key_9, 14, -1},      {Qt::Key_Space, 16, -1},   {Qt::Key_Return, 17, -1},
        {Qt::Key_Enter, 17, -1},  {Qt::Key_Left, 18, -1},   {Qt::Key_Right, 19, -1},   {Qt::Key_Down, 20, -1},
        {Qt::Key_Up, 21, -1},     {Qt::Key_Shift, -1, 0},   {Qt::Key_Control, -1, 1},  {Qt::Key_Alt, -1, 2},
        {Qt::Key_Meta, -1, 3},    {Qt::Key_Super_L, -1, 3}, {Qt::Key_CapsLock, -1, 4}, {Qt::Key_A, -1, -1},
        {Qt::Key_Exclam, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keyboard::mainKeyIndex(static_cast<std::uint32_t>(c.qtKey)), c.main) << c.qtKey;
        EXPECT_EQ(Keyboard::modifierKeyIndex(c.qtKey), c.modifier) << c.qtKey;
    }
    EXPECT_FALSE(Keyboard::instance()->isPressed(22));
    EXPECT_FALSE(Keyboard::instance()->isPressed(-1));
}

TEST_F(KeyboardTest, AltArrowsStepThroughTheMixEffectBlocks)
{
    openTwoBlockModel();
    SwitcherControlView* page = window->switcherPage();
    ASSERT_GE(page->blockCount(), 2);
    window->resize(1360, 756); // short enough to show one block at a time
    QCoreApplication::processEvents();
    ASSERT_EQ(page->firstVisibleBlockIndex(), 0);
    click(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(page->firstVisibleBlockIndex(), 1);
    // The digits now act on the block shown.
    click(Qt::Key_3);
    EXPECT_EQ(device.getInt("me/1", qmxMEPreviewInput), externalIds[2]);
    click(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(page->firstVisibleBlockIndex(), 0);
    click(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(page->firstVisibleBlockIndex(), page->blockCount() - 1);
}

// Every menu shortcut, and every menu title's Alt key, does nothing while an
// in-window modal dialog is up; with the dialog gone they work again.
TEST_F(KeyboardTest, MenuShortcutsAreInertWhileAModalDialogIsOpen)
{
    int chooserCalls = 0;
    window->profileMenu()->setFileChooser([&chooserCalls](bool, const QString&) {
        ++chooserCalls;
        return QString();
    });
    struct Key {
        QString name;
        int code; // key and modifiers, as a key sequence holds them
    };
    QList<Key> keys;
    QList<QAction*> actions;
    std::function<void(QMenu*)> gather = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->menu())
                gather(a->menu());
            for (const QKeySequence& seq : a->shortcuts())
                keys.append({seq.toString(), seq[0]});
            actions.append(a);
        }
    };
    for (QAction* title : window->menuBar()->actions()) {
        const int amp = title->text().indexOf('&');
        if (amp >= 0)
            keys.append({"Alt+" + title->text().mid(amp + 1, 1),
                         int(Qt::ALT) | QKeySequence(title->text().mid(amp + 1, 1))[0]});
        if (title->menu())
            gather(title->menu());
    }
    ASSERT_GE(keys.size(), 7); // Ctrl+S, Ctrl+Shift+S, Ctrl+R, Ctrl+comma, quit, Ctrl+Shift+M, Alt+F
    std::vector<std::unique_ptr<QSignalSpy>> triggered;
    for (QAction* a : actions)
        triggered.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
    auto anyTriggered = [&] {
        for (const auto& spy : triggered)
            if (!spy->isEmpty())
                return true;
        return false;
    };
    auto press = [&](int code) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(code & ~int(Qt::KeyboardModifierMask)),
                        Qt::KeyboardModifiers(code & int(Qt::KeyboardModifierMask)));
    };

    std::vector<DialogCase> dialogs = windowDialogs();
    dialogs.push_back({"profile items", [&]() -> QWidget* {
                           window->profileMenu()->itemsDialog()->show();
                           return window->profileMenu()->itemsDialog();
                       }});
    for (const DialogCase& d : dialogs) {
        QWidget* dialog = d.open();
        ASSERT_TRUE(dialog->isVisible()) << d.name;
        const bool preferencesOpen = d.name == std::string("preferences");
        for (const Key& k : keys) {
            press(k.code);
            QCoreApplication::processEvents();
            EXPECT_FALSE(anyTriggered()) << d.name << ": " << k.name.toStdString();
            EXPECT_EQ(chooserCalls, 0) << d.name << ": " << k.name.toStdString();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << d.name << ": " << k.name.toStdString();
            EXPECT_TRUE(window->isVisible()) << d.name << ": " << k.name.toStdString();
            EXPECT_EQ(window->preferencesDialog()->isVisible(), preferencesOpen)
                << d.name << ": " << k.name.toStdString();
            EXPECT_TRUE(dialog->isVisible()) << d.name << ": " << k.name.toStdString();
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        }
        dialog->hide();
    }

    // With no dialog up, the same keys reach the menus.
    window->setFocus();
    press(int(Qt::CTRL) | Qt::Key_Comma);
    EXPECT_TRUE(window->preferencesDialog()->isVisible());
    window->preferencesDialog()->hide();
}

// While a modal dialog is up (in-window or a pop-up window of its own) no
// switching key acts: digits, Space, Enter and the Ctrl tap reach no switcher,
// Shift and Alt arrows step no page or block. Keys go both where the keyboard
// is and to the window behind. With the dialog gone they act again.
TEST_F(KeyboardTest, SwitchingKeysAreInertWhileAModalDialogIsUp)
{
    openTwoBlockModel();       // so Alt+Right has a block to go to
    window->resize(1360, 756); // one block at a time
    QCoreApplication::processEvents();
    SwitcherControlView* page = window->switcherPage();
    ASSERT_EQ(page->firstVisibleBlockIndex(), 0);
    // Digits typed into the preferences' address field are the user's edit,
    // and Enter then accepts a new address and connects again. An address
    // whose last part has three digits takes no further digit, whatever an
    // earlier case of this binary stored.
    Settings::instance()->setIpAddress(QString::fromLatin1(kDefaultSwitcherAddress));
    QApplication::setActiveWindow(window.get());
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    QSignalSpy lock(KeyboardShortcuts::instance(), &KeyboardShortcuts::controlLockChanged);

    struct KeyCase {
        const char* name;
        std::function<void(QWidget*)> press;
    };
    const auto tap = [](int key, Qt::KeyboardModifiers modifiers = {}) {
        return [key, modifiers](QWidget* target) { QTest::keyClick(target, Qt::Key(key), modifiers); };
    };
    const KeyCase keys[] = {
        {"3", tap(Qt::Key_3)},
        {"Ctrl+3", tap(Qt::Key_3, Qt::ControlModifier)},
        {"keypad 0", tap(Qt::Key_0, Qt::KeypadModifier)},
        {"Space", tap(Qt::Key_Space)},
        {"Return", tap(Qt::Key_Return)},
        {"Enter", tap(Qt::Key_Enter)},
        {"Ctrl tap",
         [](QWidget* target) {
             QTest::keyPress(target, Qt::Key_Control);
             QTest::keyRelease(target, Qt::Key_Control);
         }},
        {"Shift+Right", tap(Qt::Key_Right, Qt::ShiftModifier)},
        {"Alt+Right", tap(Qt::Key_Right, Qt::AltModifier)},
    };

    const std::vector<DialogCase> dialogs = allDialogs();
    const auto switcherCalls = [&sim] {
        int calls = 0;
        for (const qmxsim::CallRecord& r : sim.callLog())
            calls += r.method == "PerformCut" || r.method == "PerformAutoTransition" ||
                     (r.method == "SetInt" && (r.code == qmxMEProgramInput || r.code == qmxMEPreviewInput));
        return calls;
    };
    for (const DialogCase& d : dialogs) {
        QWidget* dialog = d.open();
        QCoreApplication::processEvents();
        ASSERT_TRUE(dialog->isVisible()) << d.name;
        ASSERT_TRUE(ModalShortcutGuard::modalDialogUp()) << d.name;
        for (const KeyCase& k : keys) {
            for (bool toWindow : {false, true}) {
                // Enter may have ended the dialog through its default button.
                if (!dialog->isVisible())
                    dialog = d.open();
                ASSERT_TRUE(ModalShortcutGuard::modalDialogUp()) << d.name;
                QWidget* focus = QApplication::focusWidget();
                QWidget* target = toWindow ? window.get() : focus ? focus : dialog;
                const std::string where =
                    std::string(d.name) + ", " + k.name + (toWindow ? " to the window" : " to the focus");
                sim.setCallLogEnabled(true);
                sim.clearCallLog();
                k.press(target);
                deliverNotifications();
                EXPECT_EQ(switcherCalls(), 0) << where;
                sim.setCallLogEnabled(false);
                EXPECT_EQ(lock.count(), 0) << where;
                EXPECT_FALSE(KeyboardShortcuts::instance()->controlLock()) << where;
                EXPECT_EQ(window->footer()->tabs()->currentIndex(), 0) << where;
                EXPECT_EQ(page->firstVisibleBlockIndex(), 0) << where;
            }
        }
        dialog->hide();
        QCoreApplication::processEvents();
    }

    // A Ctrl pressed over a dialog and let go after it closed is no tap;
    // nor is one pressed before a dialog came up and let go over it.
    window->settingsDialog()->show();
    QTest::keyPress(window.get(), Qt::Key_Control);
    window->settingsDialog()->hide();
    QTest::keyRelease(window.get(), Qt::Key_Control);
    QTest::keyPress(window.get(), Qt::Key_Control);
    window->settingsDialog()->show();
    QTest::keyRelease(window.get(), Qt::Key_Control);
    window->settingsDialog()->hide();
    EXPECT_EQ(lock.count(), 0);

    // With every dialog gone the same keys act again.
    ASSERT_FALSE(ModalShortcutGuard::modalDialogUp());
    window->setFocus();
    tapCtrl();
    EXPECT_EQ(lock.count(), 1);
    tapCtrl();
    click(Qt::Key_3);
    EXPECT_EQ(preview(), externalIds[2]);
    click(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(page->firstVisibleBlockIndex(), 1);
}

namespace {
// Keys as the window system hands them to the program: Qt drops those aimed
// at a window that a modal dialog blocks before any filter sees them.
void systemKey(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    const QString text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde ? QString(QChar(key)) : QString();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(window, type, key, modifiers,
                                                                                        text);
}
} // namespace

// Ctrl and Shift held when a dialog comes up (Ctrl+Shift+S for Save As) are
// let go while it has the keyboard; their releases, aimed at the window
// behind, never arrive. Neither they nor the digits, Space and Enter typed
// into the dialog may change the switcher, and the bus rows must not stay on
// their second bank; with the dialog gone, "3" is a plain "3" again.
TEST_F(KeyboardTest, KeysHeldOrTypedWhileADialogIsUpLeaveTheSwitcherAlone)
{
    QApplication::setActiveWindow(window.get());
    window->activateWindow();
    QCoreApplication::processEvents();
    const std::vector<DialogCase> dialogs = allDialogs();
    struct Typed {
        const char* name;
        int key;
    };
    const Typed typed[] = {{"nothing", 0}, {"3", Qt::Key_3}, {"Space", Qt::Key_Space}, {"Enter", Qt::Key_Return}};
    QWindow* main = window->windowHandle();
    ASSERT_TRUE(main);
    // A digit held at the window as a dialog comes up and let go over it
    // still acts when pressed again.
    const std::int64_t pv0 = preview();
    systemKey(main, QEvent::KeyPress, Qt::Key_4, Qt::NoModifier);
    deliverNotifications();
    ASSERT_EQ(preview(), externalIds[3]);
    device.set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(pv0));
    deliverNotifications();
    const auto fileDialog = std::find_if(dialogs.begin(), dialogs.end(), [](const DialogCase& d) {
        return d.name == std::string("profile file dialog");
    });
    ASSERT_NE(fileDialog, dialogs.end());
    QWidget* dialog = fileDialog->open();
    QCoreApplication::processEvents();
    systemKey(main, QEvent::KeyRelease, Qt::Key_4, Qt::NoModifier);
    dialog->hide();
    QApplication::setActiveWindow(window.get());
    window->activateWindow();
    QCoreApplication::processEvents();
    window->setFocus();
    systemKey(main, QEvent::KeyPress, Qt::Key_4, Qt::NoModifier);
    systemKey(main, QEvent::KeyRelease, Qt::Key_4, Qt::NoModifier);
    deliverNotifications();
    EXPECT_EQ(preview(), externalIds[3]);
    device.set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(pv0));
    deliverNotifications();

    for (const DialogCase& d : dialogs) {
        for (const Typed& t : typed) {
            const std::string where = std::string(d.name) + ", typing " + t.name;
            const std::int64_t pg = program(), pv = preview();
            systemKey(main, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            systemKey(main, QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
            QWidget* dialog = d.open();
            QCoreApplication::processEvents();
            ASSERT_TRUE(dialog->isVisible()) << where;
            systemKey(main, QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier);
            systemKey(main, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
            if (t.key) {
                QWindow* focus = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : main;
                systemKey(focus, QEvent::KeyPress, t.key, Qt::NoModifier);
                systemKey(focus, QEvent::KeyRelease, t.key, Qt::NoModifier);
            }
            dialog->hide();
            QApplication::setActiveWindow(window.get());
            window->activateWindow();
            QCoreApplication::processEvents();
            deliverNotifications();
            EXPECT_EQ(program(), pg) << where;
            EXPECT_EQ(preview(), pv) << where;
            EXPECT_FALSE(Keyboard::instance()->isPressed(QMXKeyShift)) << where;
            EXPECT_FALSE(Keyboard::instance()->isPressed(QMXKeyCtrl)) << where;
            EXPECT_FALSE(KeyboardShortcuts::instance()->controlLock()) << where;
            // A plain "3" at the window now puts the third input on preview.
            window->setFocus();
            systemKey(main, QEvent::KeyPress, Qt::Key_3, Qt::NoModifier);
            systemKey(main, QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier);
            deliverNotifications();
            EXPECT_EQ(program(), pg) << where;
            EXPECT_EQ(preview(), externalIds[2]) << where;
            // Back as it was for the next case.
            device.set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(pv));
            deliverNotifications();
        }
    }
}

// Enter confirms what was typed into a field of the main window (a palette's
// value, a name); the field lets it pass on, but it is no auto transition.
// With the window itself holding the keyboard Enter still runs one.
TEST_F(KeyboardTest, EnterConfirmingAFieldRunsNoTransition)
{
    QApplication::setActiveWindow(window.get());
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    auto* field = new QLineEdit(QStringLiteral("Camera"), window.get());
    field->show();
    auto* view = new QGraphicsView(window.get());
    auto* scene = new QGraphicsScene(view);
    view->setScene(scene);
    auto* spin = new QSpinBox;
    QGraphicsProxyWidget* proxy = scene->addWidget(spin);
    view->show();
    struct Case {
        const char* name;
        std::function<QWidget*()> focus; // where the keys go
        int autos;
    };
    const Case cases[] = {
        {"a line edit",
         [&]() -> QWidget* {
             field->setFocus();
             return field;
         },
         0},
        {"a spin box in a palette's scene",
         [&]() -> QWidget* {
             view->setFocus();
             scene->setFocusItem(proxy);
             spin->setFocus();
             return view;
         },
         0},
        {"the window", [&]() -> QWidget* {
             window->setFocus();
             return window.get();
         },
         1},
    };
    for (const Case& c : cases) {
        QWidget* target = c.focus();
        sim.setCallLogEnabled(true);
        sim.clearCallLog();
        QTest::keyClick(target, Qt::Key_5);
        QTest::keyClick(target, Qt::Key_Return);
        int autos = 0;
        for (const qmxsim::CallRecord& r : sim.callLog())
            autos += r.method == "PerformAutoTransition";
        sim.setCallLogEnabled(false);
        EXPECT_EQ(autos, c.autos) << c.name;
    }
}

// The switcher-backed menus and input list against the simulated switcher:
// what they list, what a choice sends, and how they follow the switcher.
#include "SwitcherInputComboBox.h"
#include "SwitcherMenus.h"

#include "../api/TestSupport.h"
#include "APITypes.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::settle;
using testsupport::sim;

namespace {

// An aux menu makes its entries when it first opens, as a click on its
// title in the menu bar opens it.
void openOnce(QMenu& menu)
{
    // popup() returns at once, where exec() would wait for a choice, so close() can follow
    // directly. Entries made on this opening are expected to outlast the close: the tests read
    // menu.actions() afterwards.
    menu.popup(QPoint(0, 0));
    menu.close();
}

// A snapshot taken while connecting. Renaming an input on the simulated switcher does not change
// longName here, so byName() and nameOf() keep answering with the names of that moment.
struct SimInput {
    QMXSwitcherInputId id;
    std::int64_t availability;
    QString longName;
};

// An aux output as the switcher has it, but reporting another availability
// mask, for masks no simulated model has.
class MaskedAux final : public IQMXSwitcherInputAux {
public:
    // A test picks the mask freely while source, writes and callbacks stay those of a live output,
    // so the menu under test still finds a real current source.
    MaskedAux(IQMXSwitcherInputAux* real, std::int32_t mask) : m_real(real), m_mask(mask) {}
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        // A request for another interface is refused rather than passed to m_real, which would
        // hand out an object that does not carry the replaced mask.
        if (iid == IID_IUnknown || iid == IID_IQMXSwitcherInputAux) {
            AddRef();
            *out = static_cast<IQMXSwitcherInputAux*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override
    {
        // The count is copied to a local first: m_refs is a member, so it must not be read once
        // delete this has run.
        const ULONG left = m_refs.release();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetInputSource(QMXSwitcherInputId* input) override { return m_real->GetInputSource(input); }
    HRESULT SetInputSource(QMXSwitcherInputId input) override { return m_real->SetInputSource(input); }
    HRESULT GetInputAvailabilityMask(std::int32_t* mask) override
    {
        *mask = m_mask;
        return S_OK;
    }
    // The callback goes to the real output under its own pointer, so source reports come straight
    // from there and RemoveCallback can match the same pointer later.
    HRESULT AddCallback(IQMXSwitcherInputAuxCallback* callback) override { return m_real->AddCallback(callback); }
    HRESULT RemoveCallback(IQMXSwitcherInputAuxCallback* callback) override
    {
        return m_real->RemoveCallback(callback);
    }

private:
    com::RefCount m_refs;
    COMPtr<IQMXSwitcherInputAux> m_real;
    std::int32_t m_mask;
};

// The device's path for an input: id 3 gives "input/3", and its aux output adds "/aux". Values are
// read and set, faults injected and logged calls compared by these paths.
std::string inputPath(QMXSwitcherInputId id) { return "input/" + std::to_string(id); }

// A connection to a simulated model in manual time, with the inputs and
// aux outputs as the switcher itself holds them (read past the SDK).
class SwitcherMenusTest : public ::testing::Test {
protected:
    // An ASSERT in here returns from this function only, but it counts as a fatal failure of
    // SetUp(), so googletest skips the test body and still runs TearDown(). Tests may therefore
    // rely on a connected switcher and filled vectors.
    void connectTo(std::uint32_t productCode)
    {
        api::registerAllMetaTypes();
        CoInitialize(nullptr);
        sim().setClockMode(qmxsim::ClockMode::Manual);
        sim().loadPresetScenario(productCode);
        sim().clearFaults();
        sim().setCallLogEnabled(true);
        COMPtr<IQMXSwitcherDiscovery> discovery;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         discovery.releaseAndGetVoidAddressOf()));
        BSTR address = com::allocBstrUtf8(qmxsim::Simulator::defaultAddress());
        // The result code and the reason are not looked at; whether the connection succeeded is
        // judged by the switcher pointer below.
        QMXSwitcherConnectToFailure reason{};
        discovery->ConnectTo(address, switcher.releaseAndGetAddressOf(), &reason);
        // Freed ahead of the ASSERT, which would otherwise return past it on a failed connection.
        SysFreeString(address);
        ASSERT_TRUE(switcher);
        settle();

        COMPtr<IQMXSwitcherInputIterator> it;
        ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()), 0);
        COMPtr<IQMXSwitcherInput> input;
        // Compared with S_OK rather than tested for success, because S_FALSE is a success code too
        // and would keep the loop going with no input to read.
        while (it->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
            QMXSwitcherInputId id = 0;
            ASSERT_EQ(S_OK, input->GetInputId(&id));
            qmxsim::Value name;
            // Name and availability come from the simulated device, not from the SDK objects the
            // menus use, so a wrong answer on the SDK side cannot slip into the expected lists as
            // well.
            ASSERT_TRUE(sim().device().get(inputPath(id), qmxInputLongName, name));
            inputs.push_back({id, sim().device().getInt(inputPath(id), qmxInputAvailability),
                              QString::fromStdU16String(name.s)});
            // Only inputs that answer the aux interface are kept. Both vectors grow together, so
            // one index means the same output in auxes and in auxPaths.
            if (auto aux = input.query<IQMXSwitcherInputAux>()) {
                auxes.push_back(aux);
                auxPaths.push_back(inputPath(id) + "/aux");
            }
        }
        // The tests below use auxes[0] and auxes[1] without checking the size again.
        ASSERT_GE(auxes.size(), 2u);
        // Calls made while connecting and walking the inputs are dropped, so a test that looks for
        // writes sees those made from here on.
        sim().clearCallLog();
    }
    void SetUp() override { connectTo(qmxProductHalden2); }
    // The COM pointers held by the fixture are let go before CoUninitialize(); the vector and the
    // switcher would otherwise be released by the fixture's destructor, which runs after it.
    void TearDown() override
    {
        auxes.clear();
        switcher.release();
        settle();
        sim().clearFaults();
        CoUninitialize();
    }

    // Filters by method name alone, in the order of the log. An empty result for "SetInputSource"
    // therefore means that no output was written since the last clearCallLog(), not just the one
    // under test.
    std::vector<qmxsim::CallRecord> calls(const std::string& method) const
    {
        std::vector<qmxsim::CallRecord> out;
        for (const auto& c : sim().callLog())
            if (c.method == method)
                out.push_back(c);
        return out;
    }
    // Asks the device for the source, so a test can tell what the switcher really holds from what
    // a menu shows.
    QMXSwitcherInputId auxSource(std::size_t aux) const
    {
        return sim().device().getInt(auxPaths[aux], qmxInputAuxInputSourceChanged);
    }
    // The pointer goes into inputs and holds as long as that vector does not grow, which it does
    // only while connecting. The first of two equal names wins, and an unknown name gives null.
    const SimInput* byName(const QString& name) const
    {
        for (const auto& in : inputs)
            if (in.longName == name)
                return &in;
        return nullptr;
    }
    // The raw action text, in which an '&' of a name may stand escaped as "&&"; comparing it with
    // longName works for names without one.
    static QStringList texts(const QList<QAction*>& actions)
    {
        QStringList out;
        for (QAction* a : actions)
            out.append(a->text());
        return out;
    }
    // Gathers every checked entry rather than the first, so comparing it with a one-name list also
    // proves that no second entry is marked.
    static QStringList checkedTexts(const QMenu& menu)
    {
        QStringList out;
        for (QAction* a : menu.actions())
            if (a->isChecked())
                out.append(a->text());
        return out;
    }
    QString nameOf(QMXSwitcherInputId id) const
    {
        for (const auto& in : inputs)
            if (in.id == id)
                return in.longName;
        return {};
    }

    COMPtr<IQMXSwitcher> switcher;
    std::vector<SimInput> inputs;
    std::vector<COMPtr<IQMXSwitcherInputAux>> auxes;
    std::vector<std::string> auxPaths;
};

// ---------------------------------------------------------------- aux menus

TEST_F(SwitcherMenusTest, AuxMenuListsTheInputsItsMaskAllowsWithTheSourceChecked)
{
    for (std::size_t a = 0; a < auxes.size(); ++a) {
        SCOPED_TRACE(a);
        std::int32_t mask = 0;
        ASSERT_EQ(S_OK, auxes[a]->GetInputAvailabilityMask(&mask));
        QStringList expected;
        for (const auto& in : inputs)
            if (in.availability & std::int64_t(mask))
                expected.append(in.longName);
        // The aux outputs themselves (and others) must be left out.
        ASSERT_LT(expected.size(), int(inputs.size()));
        // With nothing expected, a menu that never made its entries would pass too.
        ASSERT_FALSE(expected.isEmpty());

        AuxMenu menu(switcher.get(), auxes[a].get(), int(a), nullptr);
        openOnce(menu);
        settle();
        // The index given to the menu counts from 0 and the title from 1: index 0 is titled
        // "Aux1".
        EXPECT_EQ(menu.title(), QStringLiteral("Aux%1").arg(a + 1));
        EXPECT_EQ(menu.entryCount(), expected.size());
        EXPECT_EQ(texts(menu.actions()), expected);
        EXPECT_EQ(checkedTexts(menu), QStringList{nameOf(auxSource(a))});
    }
    // The log was last cleared on connecting, so this covers the whole loop: opening a menu and
    // marking its source must not write the source back.
    EXPECT_TRUE(calls("SetInputSource").empty());
}

TEST_F(SwitcherMenusTest, AuxMenuMakesItsEntriesWhenItFirstOpensFromTheMenuBar)
{
    std::int32_t mask = 0;
    ASSERT_EQ(S_OK, auxes[0]->GetInputAvailabilityMask(&mask));
    QStringList expected;
    for (const auto& in : inputs)
        if (in.availability & std::int64_t(mask))
            expected.append(in.longName);
    ASSERT_FALSE(expected.isEmpty());

    QMenuBar bar;
    // The bar owns the menu as its parent and deletes it at the end of the test.
    auto* menu = new AuxMenu(switcher.get(), auxes[0].get(), 0, &bar);
    bar.addMenu(menu);
    bar.resize(400, 30);
    bar.show();
    // The clicks below are aimed at a position in the bar, so the window has to be up and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    settle();
    EXPECT_EQ(menu->entryCount(), 0) << "made before anyone opened the menu";
    EXPECT_EQ(bar.actions(), QList<QAction*>{menu->menuAction()});

    const QPoint title = bar.actionGeometry(menu->menuAction()).center();
    // The second round catches a menu that adds its entries again on each opening: the count would
    // then be twice the expected one.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, title);
        settle();
        ASSERT_TRUE(menu->isVisible());
        // Listed once, named, with the source marked, the second time as the first.
        EXPECT_EQ(menu->entryCount(), expected.size());
        EXPECT_EQ(texts(menu->actions()), expected);
        EXPECT_EQ(checkedTexts(*menu), QStringList{nameOf(auxSource(0))});
        menu->close();
        settle();
    }
    EXPECT_TRUE(calls("SetInputSource").empty());
}

TEST_F(SwitcherMenusTest, AuxMenuTakesInputsSharingAnyBitOfItsMask)
{
    // The masks are widened to 64 bits with their sign. 0x80000000 as an int32 is negative and
    // becomes 0xFFFFFFFF80000000, so "sign bit alone" matches availability in any of the bits 31
    // to 63, while "zero" matches no input.
    const struct {
        const char* name;
        std::int32_t mask;
    } cases[] = {
        {"zero", 0},
        {"two bits", qmxAvailabilityMixEffectBlock1 | qmxAvailabilityMixEffectBlock2},
        {"sign bit with aux", std::int32_t(0x80000000u | qmxAvailabilityAuxOutputs)},
        {"sign bit alone", std::int32_t(0x80000000u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList expected;
        for (const auto& in : inputs)
            if (in.availability & std::int64_t(c.mask))
                expected.append(in.longName);
        COMPtr<IQMXSwitcherInputAux> aux;
        aux.attach(new MaskedAux(auxes[0].get(), c.mask));
        AuxMenu menu(switcher.get(), aux.get(), 0, nullptr);
        openOnce(menu);
        settle();
        EXPECT_EQ(texts(menu.actions()), expected);
    }
}

TEST_F(SwitcherMenusTest, AuxMenuChoiceSendsOneWriteAndTheMarkFollowsTheSwitcher)
{
    const QMXSwitcherInputId before = auxSource(0);
    const QMXSwitcherInputId chosenId = inputs.front().id;
    // If the choice were already the source, an accepted write and a refused one would end the
    // same way.
    ASSERT_NE(before, chosenId);
    const QString chosen = nameOf(chosenId);
    // S_FALSE is a success code, yet the source is expected to stay. This case fails a menu that
    // takes any non-failing result as proof that the switch was made.
    struct Case {
        const char* name;
        HRESULT fault; // S_OK: none
        bool accepted;
    } const cases[] = {
        {"accepted", S_OK, true},
        {"refused", E_FAIL, false},
        {"ignored", S_FALSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted case leaves the output on the chosen input, so each case first puts the old
        // source back, before its menu is built.
        ASSERT_EQ(S_OK, sim().device().set(auxPaths[0], qmxInputAuxInputSourceChanged, qmxsim::Value::ofInt(before)));
        AuxMenu menu(switcher.get(), auxes[0].get(), 0, nullptr);
        openOnce(menu);
        settle();
        ASSERT_EQ(checkedTexts(menu), QStringList{nameOf(before)});
        // Cleared after the opening, so the single write counted below can only come from the
        // choice.
        sim().clearCallLog();
        if (c.fault != S_OK)
            sim().injectFault(auxPaths[0], "SetInputSource", c.fault, 1);

        const int row = texts(menu.actions()).indexOf(chosen);
        // indexOf() gives -1 for a missing name, which must not reach at().
        ASSERT_GE(row, 0);
        QAction* action = menu.actions().at(row);
        // Qt checks a checkable action itself when it is triggered, before the switcher has
        // answered. In the refused and ignored cases the menu has to move the mark back to the old
        // source.
        action->trigger();
        settle();

        const auto writes = calls("SetInputSource");
        // Fatal, because writes[0] is read next. Two writes would be as wrong as none.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].path, auxPaths[0]);
        EXPECT_EQ(writes[0].argument, std::to_string(chosenId));
        // The device and the menu are checked apart: first what the switcher holds, then that the
        // mark agrees with it.
        EXPECT_EQ(auxSource(0), c.accepted ? chosenId : before);
        EXPECT_EQ(checkedTexts(menu), QStringList{c.accepted ? chosen : nameOf(before)});
        sim().clearFaults();
    }
}

TEST_F(SwitcherMenusTest, AuxMenuFollowsChangesMadeElsewhere)
{
    AuxMenu menu(switcher.get(), auxes[1].get(), 1, nullptr);
    openOnce(menu);
    settle();
    const QStringList listed = texts(menu.actions());
    // The last entry is used so that a rename that moved or re-added the entry would show up in
    // the order compared below.
    const SimInput* target = byName(listed.last());
    ASSERT_TRUE(target);
    sim().clearCallLog();

    // Another client picks the source: the mark moves, nothing is written.
    ASSERT_EQ(S_OK, sim().device().set(auxPaths[1], qmxInputAuxInputSourceChanged, qmxsim::Value::ofInt(target->id)));
    settle();
    EXPECT_EQ(checkedTexts(menu), QStringList{target->longName});

    // A renamed input shows its new name in place.
    ASSERT_EQ(S_OK, sim().device().set(inputPath(target->id), qmxInputLongName, qmxsim::Value::ofString(u"Stage Left")));
    settle();
    QStringList renamed = listed;
    renamed.last() = QStringLiteral("Stage Left");
    EXPECT_EQ(texts(menu.actions()), renamed);
    // The new name is spelled out, since target->longName still holds the old one.
    EXPECT_EQ(checkedTexts(menu), QStringList{QStringLiteral("Stage Left")});
    EXPECT_TRUE(calls("SetInputSource").empty());
    // Taking over a new name must not send it back to the switcher as a write of its own.
    EXPECT_TRUE(calls("SetString").empty());
}

// An '&' in an input's name is part of the name: the entry shows it as typed,
// and the letter after it chooses nothing while the menu is open.
TEST_F(SwitcherMenusTest, AuxMenuShowsNamesWithAnAmpersandAsTyped)
{
    AuxMenu menu(switcher.get(), auxes[1].get(), 1, nullptr);
    openOnce(menu);
    settle();
    const SimInput* target = byName(texts(menu.actions()).last());
    ASSERT_TRUE(target);
    // Held across all the renames below, which works only because the entry is renamed in place; a
    // menu that rebuilt its entries would leave this pointer dangling.
    QAction* entry = menu.actions().last();
    // The '&' is tried inside, doubled, leading and trailing. Qt drops a single '&' from the shown
    // text, so "Cam&B" has to be stored as "Cam&&B" to read as typed, and "R&&D" needs four of
    // them.
    for (const char16_t* name : {u"Cam&B", u"R&&D", u"&1", u"Tail&"}) {
        const QString typed = QString::fromUtf16(name);
        ASSERT_EQ(S_OK, sim().device().set(inputPath(target->id), qmxInputLongName, qmxsim::Value::ofString(name)));
        settle();
        // What a menu shows of an entry's text: Qt's own stripping rule.
        EXPECT_EQ(entry->iconText(), typed) << typed.toStdString();
        // An unescaped "Cam&B" would give the shortcut Alt+B here.
        EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty()) << typed.toStdString();
    }
    // The loop ended on "Tail&", which has no letter after the '&', so a name with one is set
    // again for the key press.
    sim().device().set(inputPath(target->id), qmxInputLongName, qmxsim::Value::ofString(u"Cam&B"));
    settle();
    sim().clearCallLog();
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // In an open menu the bare letter is enough to choose an entry by its mnemonic. Were B one,
    // this press would send a source write.
    QTest::keyClick(&menu, Qt::Key_B);
    settle();
    EXPECT_TRUE(calls("SetInputSource").empty());
    menu.close();
}

TEST_F(SwitcherMenusTest, AuxMenuBuildingFailures)
{
    // The mask cannot be read: nothing is listed.
    sim().injectFault(auxPaths[0], "GetInputAvailabilityMask", E_FAIL, 1);
    {
        // The block ends this menu's life before the faults are cleared and the second menu is
        // built on the same output.
        AuxMenu menu(switcher.get(), auxes[0].get(), 0, nullptr);
        openOnce(menu);
        settle();
        EXPECT_EQ(menu.entryCount(), 0);
        EXPECT_TRUE(menu.actions().isEmpty());
    }
    sim().clearFaults();

    // An availability that cannot be read stops the list there; the entries
    // made so far wait, unnamed and unmarked, for the next report.
    std::int32_t mask = 0;
    ASSERT_EQ(S_OK, auxes[0]->GetInputAvailabilityMask(&mask));
    int before = 0;
    std::size_t failing = 0;
    // Looks for the third input the mask allows. When its availability fails to read, exactly two
    // entries have been made, which is the count expected below.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!(inputs[i].availability & mask))
            continue;
        if (++before == 3) {
            failing = i;
            break;
        }
    }
    ASSERT_EQ(before, 3);
    // Bound to this one input and to the availability property, so other integer reads still
    // succeed. The fault is good for one call.
    sim().injectFault(inputPath(inputs[failing].id), "GetInt", E_FAIL, 1, qmxInputAvailability);
    AuxMenu menu(switcher.get(), auxes[0].get(), 0, nullptr);
    openOnce(menu);
    settle();
    ASSERT_EQ(menu.entryCount(), 2);
    // Two empty strings, not an empty list: the entries exist but have no names yet.
    EXPECT_EQ(texts(menu.actions()), (QStringList{QString(), QString()}));
    EXPECT_TRUE(checkedTexts(menu).isEmpty());

    // The next source report marks the entry of the source.
    QMXSwitcherInputId firstListed = -1;
    for (const auto& in : inputs)
        if (in.availability & mask) {
            firstListed = in.id;
            break;
        }
    // The source is set to the first input the mask allows, which is the menu's row 0, so the mark
    // is expected there and not on row 1.
    ASSERT_EQ(S_OK, sim().device().set(auxPaths[0], qmxInputAuxInputSourceChanged, qmxsim::Value::ofInt(firstListed)));
    settle();
    EXPECT_TRUE(menu.actions().at(0)->isChecked());
    EXPECT_FALSE(menu.actions().at(1)->isChecked());
}

// ---------------------------------------------------------------- presets

TEST_F(SwitcherMenusTest, PresetsMenuSavesAndClearsTheStartupState)
{
    QMenu file;
    QAction* other = file.addAction(QStringLiteral("Other"));
    PresetsMenu presets(&file);
    const QList<QAction*> commands = presets.commandActions();
    ASSERT_EQ(texts(commands), (QStringList{QStringLiteral("Save Startup State"), QStringLiteral("Clear Startup State")}));
    // mid(1) skips "Other": the two commands are appended behind what the menu already holds.
    ASSERT_EQ(texts(file.actions()).mid(1), texts(commands));

    auto startupState = [] { return sim().device().getInt("switcher/startupstate", qmxStartupStateSwitcherState); };
    // Both lambdas look at both commands and are not opposites: with one command on and one off,
    // each gives false, so a half-switched pair fails either check.
    auto enabled = [&] { return commands[0]->isEnabled() && commands[1]->isEnabled(); };
    auto disabled = [&] { return !commands[0]->isEnabled() && !commands[1]->isEnabled(); };

    presets.setSwitcher(nullptr);
    EXPECT_TRUE(disabled());
    // Qt ignores trigger() on a disabled action, so the stored state has to stay 0.
    commands[0]->trigger();
    EXPECT_EQ(startupState(), 0);

    presets.setSwitcher(switcher.get());
    EXPECT_TRUE(enabled());
    sim().clearCallLog();
    // The steps build on each other: saving gives 1, the foreign action leaves it at 1, clearing
    // gives 0 and saving gives 1 again.
    struct Step {
        int command; // -1: an action of the File menu that is no preset command
        const char* method;
        std::int64_t state;
    } const steps[] = {{0, "Save", 1}, {-1, nullptr, 1}, {1, "Clear", 0}, {0, "Save", 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        sim().clearCallLog();
        (s.command < 0 ? other : commands[s.command])->trigger();
        settle();
        EXPECT_EQ(startupState(), s.state);
        const auto log = sim().callLog();
        // "Other" sits in the same menu as the commands; choosing it must cause no switcher call
        // at all, not merely no save.
        if (!s.method) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // The whole log is counted here, not one method, so a stray extra call fails the step too.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, s.method);
        EXPECT_EQ(log[0].code, std::uint32_t(qmxStartupStateSwitcherState));
    }

    presets.setSwitcher(nullptr);
    EXPECT_TRUE(disabled());
}

TEST_F(SwitcherMenusTest, PresetsMenuWithoutTheStartupInterfaceIsEnabledButInert)
{
    // Refused before the switcher is handed over, so setSwitcher() already meets the missing
    // interface. The commands stay enabled all the same, and triggering them must do nothing.
    sim().refuseInterface("switcher", IID_IQMXSwitcherStartupState);
    QMenu file;
    PresetsMenu presets(&file);
    presets.setSwitcher(switcher.get());
    for (QAction* a : presets.commandActions()) {
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
    }
    settle();
    EXPECT_TRUE(calls("Save").empty());
    EXPECT_TRUE(calls("Clear").empty());
}

// ---------------------------------------------------------------- input combo box

TEST_F(SwitcherMenusTest, InputComboListsInputsWithEveryBitOfTheMask)
{
    const int twoBits = qmxAvailabilityMixEffectBlock1 | qmxAvailabilityMixEffectBlock2;
    const struct {
        const char* name;
        int mask;
    } cases[] = {
        {"none", 0},
        {"one bit", qmxAvailabilityMixEffectBlock2},
        {"two bits", twoBits},
        {"aux", qmxAvailabilityAuxOutputs},
        {"cut keys", qmxAvailabilityKeySourcesCut},
        {"sign bit", int(0x80000000u)},
    };
    // One box serves all the cases, so populate() also has to drop the rows of the case before;
    // leftovers would show in the list.
    SwitcherInputComboBox box;
    QStringList anyOfTwo;
    for (const auto& in : inputs)
        if (in.availability & twoBits)
            anyOfTwo.append(in.longName);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList expected;
        const std::int64_t wide = c.mask;
        // Zero needs its own test, because (x & 0) == 0 holds for any input and would list them
        // all. With the sign bit, wide has the bits 31 to 63 set and an input must have every one
        // of them.
        for (const auto& in : inputs)
            if (wide != 0 && (in.availability & wide) == wide)
                expected.append(in.longName);
        if (c.mask == twoBits) {
            // Strictly fewer: at least one input has just one of the two bits, so a box that took
            // any shared bit would list too much.
            ASSERT_LT(expected.size(), anyOfTwo.size()); // the case tells "every" from "any"
        }
        box.populate(switcher.get(), c.mask);
        QStringList listed;
        for (int row = 0; row < box.count(); ++row)
            listed.append(box.itemText(row));
        EXPECT_EQ(listed, expected);
    }
    box.populate(nullptr, qmxAvailabilityAuxOutputs);
    EXPECT_EQ(box.count(), 0);
}

TEST_F(SwitcherMenusTest, InputComboReportsChoicesSelectsQuietlyAndFollowsNames)
{
    SwitcherInputComboBox box;
    box.setId(7);
    EXPECT_EQ(box.id(), 7);
    box.populate(switcher.get(), qmxAvailabilityMixEffectBlock1);
    // Row 2 is used throughout the test, so three rows are the least that will do.
    ASSERT_GE(box.count(), 3);
    const SimInput* third = byName(box.itemText(2));
    ASSERT_TRUE(third);

    QSignalSpy single(&box, QOverload<QMXSwitcherInputId>::of(&SwitcherInputComboBox::inputSelected));
    QSignalSpy tagged(&box, QOverload<int, QMXSwitcherInputId>::of(&SwitcherInputComboBox::inputSelected));
    // Each spy records only its own signal and cannot tell which came first; both lambdas append
    // to this one list to keep the order.
    QStringList order;
    QObject::connect(&box, QOverload<QMXSwitcherInputId>::of(&SwitcherInputComboBox::inputSelected),
                     [&](QMXSwitcherInputId) { order << "single"; });
    QObject::connect(&box, QOverload<int, QMXSwitcherInputId>::of(&SwitcherInputComboBox::inputSelected),
                     [&](int, QMXSwitcherInputId) { order << "tagged"; });

    // A user choice: both signals, in order, with the input's id.
    Q_EMIT box.activated(2);
    ASSERT_EQ(single.size(), 1);
    ASSERT_EQ(tagged.size(), 1);
    EXPECT_EQ(single[0][0].value<QMXSwitcherInputId>(), third->id);
    EXPECT_EQ(tagged[0][0].toInt(), 7);
    EXPECT_EQ(tagged[0][1].value<QMXSwitcherInputId>(), third->id);
    EXPECT_EQ(order, (QStringList{"single", "tagged"}));

    // Rows outside the list report nothing.
    for (int row : {-1, box.count()})
        Q_EMIT box.activated(row);
    // Neither -1 nor the row just past the end may add a report to the one from the real choice.
    EXPECT_EQ(single.size(), 1);

    // Selecting by id is quiet; an unlisted id leaves the row alone.
    box.setCurrentIndex(0);
    // The box stands on row 0 before this, so reaching row 2 shows that the id was really looked
    // up.
    box.setInput(third->id);
    EXPECT_EQ(box.currentIndex(), 2);
    box.setInput(-12345);
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(single.size(), 1);
    EXPECT_EQ(tagged.size(), 1);

    // Name changes made on the switcher reach the row.
    ASSERT_EQ(S_OK, sim().device().set(inputPath(third->id), qmxInputLongName, qmxsim::Value::ofString(u"Camera Crane")));
    settle();
    EXPECT_EQ(box.itemText(2), QStringLiteral("Camera Crane"));
    EXPECT_TRUE(calls("SetInputSource").empty());

    // Clearing drops rows and their links to the inputs.
    box.clearInputs();
    // The rename that follows goes to an input that had a row. A link left behind would act on a
    // row that is gone, so the box must stay empty.
    EXPECT_EQ(box.count(), 0);
    ASSERT_EQ(S_OK, sim().device().set(inputPath(third->id), qmxInputLongName, qmxsim::Value::ofString(u"Again")));
    settle();
    EXPECT_EQ(box.count(), 0);
}

} // namespace

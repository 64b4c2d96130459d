// The upstream and downstream key palettes against the simulated switcher
// in manual time: the key type follows the switcher's report, resets reach
// the right objects, ranges follow the video mode without a write back, the
// flying key's buttons follow the switcher, the source slots never send an
// input outside their list, and the DSK palette's layout and enabling.
#include "SidebarSwitcherTest.h"

#include "ComboMenus.h"
#include "DskPalette.h"
#include "FakeCapture.h"
#include "KeyModels.h"
#include "KeyPalette.h"
#include "KeyWidgets.h"
#include "SidebarButtons.h"
#include "SidebarContainer.h"
#include "SidebarModel.h"
#include "StyledControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace pagetest;
using namespace sidebartest;
using qmxsim::Value;

namespace {

// Packs four characters into one integer with the first in the top byte, the form in which the
// simulator takes property and enum codes: "chrm" becomes 0x6368726D. It reads c[0] to c[3]
// without a length check, so the string must hold at least four characters.
std::uint32_t cc(const char* c)
{
    // The cast to uint8_t comes before the widening because plain char may be signed; a character
    // above 0x7F would otherwise spread ones over the higher bytes.
    return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
           std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

// Every call the program made on the switcher, "path method argument".
std::vector<std::string> calls(bool writesOnly = false)
{
    std::vector<std::string> out;
    // With writesOnly the list from writes() is taken whole. Otherwise the full call log is used,
    // less the methods whose names start with "Get" or "Is"; rfind with position 0 matches only at
    // the start of the name.
    for (const auto& r : writesOnly ? writes() : sim().callLog())
        if (writesOnly || (r.method.rfind("Get", 0) != 0 && r.method.rfind("Is", 0) != 0))
            out.push_back(r.path + " " + r.method + (r.argument.empty() ? "" : " " + r.argument));
    return out;
}

// Fixture for the key palettes. A test first calls buildUpstream or buildDownstream, which
// connects to the simulator, wraps the switcher's keys in models, binds a palette to them and
// empties the call log. After that it acts on widgets or on the switcher, calls settle so that
// reports arrive, and compares the log and the controls.
class KeyersTest : public SidebarSwitcherTest {
protected:
    // The palettes go before the models because they were given raw pointers to them, while the
    // models are owned here.
    void releaseWidgets() override
    {
        palette.reset();
        dsk.reset();
        models.clear();
        dskModels.clear();
    }

    // The scenario has two mix effect blocks with two keys each, and two downstream keys. The two
    // flags decide whether the upstream keys come with DVE and fly parameters, so a test can build
    // a key that lacks either.
    void connectSwitcher(bool dve = true, bool fly = true)
    {
        connectTo(scenarioJson(C("a4k3"), 0,
                               std::string("\"mixEffectBlocks\": 2, \"keysPerBlock\": 2, \"downstreamKeys\": 2, ") +
                                   "\"dveKey\": " + (dve ? "true" : "false") +
                                   ", \"flyKey\": " + (fly ? "true" : "false")));
    }

    // The palette of key 0 over both blocks, showing block 0.
    void buildUpstream(bool dve = true, bool fly = true)
    {
        connectSwitcher(dve, fly);
        COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
        ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()), 0);
        for (;;) {
            COMPtr<IQMXSwitcherMixEffectBlock> block;
            // Anything but S_OK from Next ends the walk, so the loop needs no count of blocks.
            if (it->Next(block.releaseAndGetAddressOf()) != S_OK)
                break;
            COMPtr<IQMXSwitcherKeyIterator> keys;
            ASSERT_GE(block->CreateIterator(IID_IQMXSwitcherKeyIterator, keys.releaseAndGetVoidAddressOf()), 0);
            COMPtr<IQMXSwitcherKey> key;
            // Only the first key of each block is fetched. So models[0] stands for me/0/key/0 and
            // models[1] for me/1/key/0, and the position in the list is the block's index.
            ASSERT_EQ(keys->Next(key.releaseAndGetAddressOf()), S_OK);
            models.push_back(std::make_unique<SidebarModelUpstreamKey>(0, key.get(), switcher.get(), nullptr));
        }
        palette = std::make_unique<SidebarWidgetUpstreamKey>();
        QList<SidebarBlockModel*> list;
        for (auto& m : models)
            list << m.get();
        palette->setModels(list);
        // Choosing the model both connects it and flushes it into the pages, so unlike
        // buildDownstream no flush is called here.
        palette->setCurrentModel(0);
        palette->show();
        settle();
        // Setting up makes calls of its own; clearing the log after settle leaves a test with only
        // the calls it causes.
        sim().clearCallLog();
    }

    void buildDownstream()
    {
        connectSwitcher();
        COMPtr<IQMXSwitcherDownstreamKeyIterator> it;
        ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherDownstreamKeyIterator, it.releaseAndGetVoidAddressOf()), 0);
        QList<SidebarModelDownstreamKey*> list;
        for (;;) {
            COMPtr<IQMXSwitcherDownstreamKey> keyer;
            if (it->Next(keyer.releaseAndGetAddressOf()) != S_OK)
                break;
            // The index is the vector's size before the push, so the first keyer gets 0 and the
            // second 1, matching the paths dsk/0 and dsk/1.
            dskModels.push_back(std::make_unique<SidebarModelDownstreamKey>(int(dskModels.size()), keyer.get(),
                                                                            switcher.get(), nullptr));
            list << dskModels.back().get();
        }
        dsk = std::make_unique<SidebarWidgetDownstreamKeys>();
        dsk->connectToModels(list);
        // The flush has to follow connectToModels: it publishes the values by signal, and signals
        // sent before the connection would not reach the widgets.
        for (auto* m : list)
            m->flush();
        dsk->show();
        settle();
        sim().clearCallLog();
    }

    // Changes a property on the simulated device itself, past the program's models, as another
    // client would. The settle delivers the report, so the controls can be checked as soon as this
    // returns. It returns void because the ASSERT macros need that.
    void setOnSwitcher(const std::string& path, const char* c, const Value& v)
    {
        ASSERT_GE(device().set(path, cc(c), v), 0) << path << " " << c;
        settle();
    }

    // Switches the video mode as the switcher's own panel would; the call
    // log starts empty afterwards, so what follows is the program's.
    void changeVideoMode(QMXSwitcherVideoMode mode)
    {
        BOOL supported = 0;
        ASSERT_GE(switcher->DoesSupportVideoMode(mode, &supported), 0);
        ASSERT_TRUE(supported);
        ASSERT_GE(switcher->SetVideoMode(mode), 0);
        // SetVideoMode is itself a call on the switcher, so the log is cleared after it. It must
        // be cleared before settle, though: a write made while the program handles the mode report
        // then stays in the log, where the tests look for it.
        sim().clearCallLog();
        settle();
    }

    // The page accessors cast without a check and rely on the page order: 0 luma, 1 chroma, 2
    // pattern, 3 DVE. They return the page whether or not the stack is showing it.
    SidebarWidgetUpstreamLumaKey* luma() const { return static_cast<SidebarWidgetUpstreamLumaKey*>(palette->page(0)); }
    SidebarWidgetUpstreamPatternKey* pattern() const
    {
        return static_cast<SidebarWidgetUpstreamPatternKey*>(palette->page(2));
    }
    SidebarWidgetUpstreamDVEKey* dvePage() const { return static_cast<SidebarWidgetUpstreamDVEKey*>(palette->page(3)); }
    void expectUnchangedFieldsSendNothing(QWidget* root);

    // The models are declared ahead of the palette that points to them. Members are destroyed in
    // reverse order, so the palette would go first even without releaseWidgets.
    std::vector<std::unique_ptr<SidebarModelUpstreamKey>> models;
    std::unique_ptr<SidebarWidgetUpstreamKey> palette;
    std::vector<std::unique_ptr<SidebarModelDownstreamKey>> dskModels;
    std::unique_ptr<SidebarWidgetDownstreamKeys> dsk;
};

// Path of the first key of the first block. Its parameter sets hang below it as "/luma",
// "/pattern", "/dve" and "/fly".
const std::string kKey = "me/0/key/0";

TEST_F(KeyersTest, ATabClickAsksForTheTypeAndThePageFollowsOnlyTheReport)
{
    buildUpstream();
    ASSERT_EQ(palette->stack()->currentIndex(), 0);
    // The signal is emitted directly, which stands for a click on the chroma tab. The request goes
    // out at once, yet the stack stays on page 0 until settle brings the switcher's report; a page
    // that moved with the click would fail the check in between.
    Q_EMIT palette->tabs()->currentChanged(1);
    EXPECT_EQ(calls(true), std::vector<std::string>{kKey + " SetType chrm"});
    EXPECT_EQ(palette->stack()->currentIndex(), 0);
    settle();
    EXPECT_EQ(palette->stack()->currentIndex(), 1);
    EXPECT_EQ(palette->tabs()->currentIndex(), 1);

    // Another client picks the pattern key: tab and page follow.
    setOnSwitcher(kKey, "typC", Value::ofInt(cc("ptrn")));
    EXPECT_EQ(palette->stack()->currentIndex(), 2);
    EXPECT_EQ(palette->tabs()->currentIndex(), 2);
}

// Without the DVE and fly parameter sets the model returns null for both parts but still has its
// luma part, so callers must test these pointers before use.
TEST_F(KeyersTest, TheDVETabAndFlyItemsNeedTheirParameterSets)
{
    buildUpstream(false, false);
    EXPECT_EQ(models[0]->dveKey(), nullptr);
    EXPECT_EQ(models[0]->flyKey(), nullptr);
    ASSERT_NE(models[0]->lumaKey(), nullptr);
    // The DVE tab cannot be chosen: a click on it sends nothing.
    palette->tabs()->resize(304, 27);
    // A real mouse click is needed here. Emitting currentChanged, as other tests do, would skip
    // the tab row's own check for disabled tabs.
    QTest::mouseClick(palette->tabs(), Qt::LeftButton, Qt::NoModifier, palette->tabs()->tabRect(3).center());
    EXPECT_TRUE(calls(true).empty());
    EXPECT_FALSE(luma()->flyKeySection()->isEnabled());

    // Resets that need a missing set do nothing; the key mask still resets.
    models[0]->userReset(SidebarModelUpstreamKey::ResetDVEMask);
    EXPECT_TRUE(calls().empty());
    // 21 is 1 + 4 + 16: key mask, DVE and rotation. With no fly parameters the last two have no
    // target, which leaves the single ResetMask on the key.
    models[0]->userReset(21);
    EXPECT_EQ(calls(), std::vector<std::string>{kKey + " ResetMask"});
}

TEST_F(KeyersTest, ResetAllResetsMaskDVEAndRotationButNeverTheDVEMask)
{
    buildUpstream();
    // The action ids are bits that can be combined. 21 holds 16, 4 and 1 but neither 2 nor 8, so
    // it touches neither the DVE's mask nor the full DVE reset. The vectors are compared in order,
    // so the sequence mask, DVE, rotation is checked as well.
    const struct {
        int action;
        std::vector<std::string> expected;
    } cases[] = {
        {1, {kKey + " ResetMask"}},
        {2, {kKey + "/dve ResetMask"}},
        {4, {kKey + "/fly ResetDVE"}},
        {8, {kKey + "/fly ResetDVEFull"}},
        {16, {kKey + "/fly ResetRotation"}},
        {21, {kKey + " ResetMask", kKey + "/fly ResetDVE", kKey + "/fly ResetRotation"}},
    };
    for (const auto& c : cases) {
        // The log accumulates, so without this each case would also see the calls of the cases
        // before it.
        sim().clearCallLog();
        // Through the menu of the luma page, as the user would pick it.
        Q_EMIT luma()->menu()->itemClicked(c.action);
        EXPECT_EQ(calls(), c.expected) << c.action;
    }
}

// The menu's items as "text=id", disabled ones marked with "!".
QStringList menuItems(SidebarWidgetMenuButton* button)
{
    QStringList out;
    // The first menu() gives the button's menu object, the second the menu that holds the actions.
    // Each action carries its reset id as data; a disabled item reads like "!Reset DVE=4".
    for (QAction* a : button->menu()->menu()->actions())
        if (!a->isSeparator())
            out << (a->isEnabled() ? "" : "!") + a->text() + "=" + QString::number(a->data().toInt());
    return out;
}

TEST_F(KeyersTest, MenuItemIdsPerPageAndFlyItemsFollowTheFlyKey)
{
    buildUpstream();
    // The luma, chroma and pattern pages share these ids. The DVE page differs only in "Reset
    // Mask", which is 2 there instead of 1. Its "Reset All" is still 21, so that item resets the
    // key's mask and not the DVE's.
    const QStringList keyPage = {"Reset Mask=1", "Reset DVE=4", "Reset DVE Full=8", "Reset Rotation=16",
                                 "Reset All=21"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(menuItems(palette->page(i)->menu()), keyPage) << i;
    EXPECT_EQ(menuItems(dvePage()->menu()),
              (QStringList{"Reset Mask=2", "Reset DVE=4", "Reset DVE Full=8", "Reset Rotation=16", "Reset All=21"}));

    // The DVE page's "Reset Mask" resets the DVE's own mask.
    for (QAction* a : dvePage()->menu()->menu()->menu()->actions())
        if (a->data().toInt() == 2)
            dvePage()->menu()->menu()->selectedItem(a);
    EXPECT_EQ(calls(), std::vector<std::string>{kKey + "/dve ResetMask"});

    // buildUpstream appends to models, so the old ones must be cleared first or models[0] would
    // remain the earlier key. The palette goes before them because it points to them. In the
    // second build the three fly items are disabled, while "Reset All" stays enabled since its
    // mask part still has a target.
    palette.reset();
    models.clear();
    buildUpstream(true, false);
    EXPECT_EQ(menuItems(luma()->menu()),
              (QStringList{"Reset Mask=1", "!Reset DVE=4", "!Reset DVE Full=8", "!Reset Rotation=16", "Reset All=21"}));
}

TEST_F(KeyersTest, RangesFollowTheVideoModeWithoutWritingBack)
{
    buildUpstream();
    // Values that lie outside the 4:3 ranges: a spin box that clamped with
    // its signals on would write them back.
    setOnSwitcher(kKey, "mklC", Value::ofFloat(-12));
    setOnSwitcher(kKey, "mkrC", Value::ofFloat(12));
    setOnSwitcher(kKey + "/dve", "bwoC", Value::ofFloat(8));
    setOnSwitcher(kKey + "/dve", "mrtC", Value::ofFloat(15));
    SidebarFragmentMask* mask = luma()->mask();
    // Box 2 shows mklC, box 3 mkrC and box 0 mktC. In HD the key mask runs from -16 to 16 across
    // and -9 to 9 up and down, and the values set above lie inside that, so minimum() and
    // maximum() are the plain limits here.
    EXPECT_DOUBLE_EQ(mask->box(2)->minimum(), -16);
    EXPECT_DOUBLE_EQ(mask->box(0)->maximum(), 9);
    EXPECT_DOUBLE_EQ(dvePage()->mask()->box(3)->maximum(), 52);
    EXPECT_DOUBLE_EQ(dvePage()->mask()->box(0)->maximum(), 38);

    // The spies are made after the setup has settled, so a count of 1 means that the mode change
    // alone announced each range, and did so once.
    QSignalSpy keyRange(models[0].get(), &SidebarModelUpstreamKey::maskRangeChanged);
    QSignalSpy widthRange(models[0]->dveKey(), &SidebarModelUpstreamDVEKey::widthRangeChanged);
    QSignalSpy dveMaskRange(models[0]->dveKey(), &SidebarModelUpstreamDVEKey::maskRangeChanged);
    changeVideoMode(qmxVideoModePAL);
    EXPECT_TRUE(calls(true).empty()) << calls(true).front();
    ASSERT_EQ(keyRange.count(), 1);
    // The arguments come in pairs: the first pair limits box 2, the second box 0. In 4:3 that
    // gives -4 to 4 and -3 to 3 instead of the wide -16 to 16 and -9 to 9.
    EXPECT_EQ(keyRange[0], (QList<QVariant>{-4.0, 4.0, -3.0, 3.0}));
    ASSERT_EQ(widthRange.count(), 1);
    EXPECT_EQ(widthRange[0], (QList<QVariant>{0.0, 4.0}));
    ASSERT_EQ(dveMaskRange.count(), 1);
    EXPECT_EQ(dveMaskRange[0], (QList<QVariant>{0.0, 13.0, 0.0, 11.0}));
    // offeredMinimum is the limit for what the user may choose. The box's own minimum can lie
    // further out, because it widens to show a held value: here -4 is offered while the box still
    // shows -12.
    EXPECT_DOUBLE_EQ(mask->box(2)->offeredMinimum(), -4);
    EXPECT_DOUBLE_EQ(mask->box(0)->offeredMaximum(), 3);
    EXPECT_DOUBLE_EQ(dvePage()->borderRow(0)->spinBox()->offeredMaximum(), 4);
    EXPECT_DOUBLE_EQ(dvePage()->mask()->box(3)->offeredMaximum(), 13);
    // Values outside the narrower ranges still show as the switcher holds
    // them.
    EXPECT_DOUBLE_EQ(mask->box(2)->value(), -12);
    EXPECT_DOUBLE_EQ(dvePage()->borderRow(0)->value(), 8);
    EXPECT_DOUBLE_EQ(dvePage()->mask()->box(3)->value(), 15);

    // Back to HD: the wide ranges return, still without a write, and the
    // edges the narrow range clamped show the switcher's values again.
    changeVideoMode(qmxVideoMode1080i50);
    EXPECT_TRUE(calls(true).empty());
    EXPECT_DOUBLE_EQ(mask->box(2)->minimum(), -16);
    EXPECT_DOUBLE_EQ(dvePage()->borderRow(0)->spinBox()->maximum(), 16);
    EXPECT_DOUBLE_EQ(mask->box(2)->value(), -12);
    EXPECT_DOUBLE_EQ(mask->box(3)->value(), 12);
    // The test does not set mktC, so the expected value is read from the device instead of being
    // written as a number.
    EXPECT_DOUBLE_EQ(mask->box(0)->value(), device().getFloat(kKey, cc("mktC")));
    EXPECT_DOUBLE_EQ(dvePage()->mask()->box(3)->value(), 15);

    // An unknown mode code counts as 16:9.
    keyRange.clear();
    // The slot is called by name with a mode code made up for the test. The spy was cleared just
    // before, since it still held the signals of the earlier mode changes.
    QMetaObject::invokeMethod(models[0].get(), "onVideoModeChanged",
                              Q_ARG(QMXSwitcherVideoMode, QMXSwitcherVideoMode(cc("zzzz"))));
    ASSERT_EQ(keyRange.count(), 1);
    EXPECT_EQ(keyRange[0], (QList<QVariant>{-16.0, 16.0, -9.0, 9.0}));
}

TEST_F(KeyersTest, AValueTheSwitcherRefusesIsReplacedByWhatItHolds)
{
    buildUpstream();
    setOnSwitcher(kKey + "/fly", "flyC", Value::ofInt(1));
    // The rotation control splits the total into whole turns and a rest: 90 degrees is 0 turns and
    // 90. The turns typed below are added to that rest.
    setOnSwitcher(kKey + "/fly", "rotC", Value::ofFloat(90));
    SidebarWidgetUpstreamFlyKeyTransform* transform = luma()->flyKeySection()->transform();
    SidebarFragmentRotation* rotation = transform->rotation();
    ASSERT_EQ(rotation->turnsEdit()->text(), "0");

    // 25 turns lie beyond the switcher's limit: it refuses them.
    rotation->turnsEdit()->setText(QStringLiteral("25"));
    // setText does not emit editingFinished, so the test does. 25 turns would be 25 * 360 + 90 =
    // 9090 degrees; the switcher keeps 90, and after settle the field is back at "0" instead of
    // showing the refused entry.
    Q_EMIT rotation->turnsEdit()->editingFinished();
    settle();
    EXPECT_DOUBLE_EQ(device().getFloat(kKey + "/fly", cc("rotC")), 90);
    EXPECT_EQ(rotation->turnsEdit()->text(), "0");
    EXPECT_DOUBLE_EQ(rotation->totalValue(), 90);

    // One it accepts stays.
    rotation->turnsEdit()->setText(QStringLiteral("2"));
    Q_EMIT rotation->turnsEdit()->editingFinished();
    settle();
    // 2 * 360 + 90 = 810: the 90 degrees below a full turn are kept when only the turns change.
    EXPECT_DOUBLE_EQ(device().getFloat(kKey + "/fly", cc("rotC")), 810);
    EXPECT_EQ(rotation->turnsEdit()->text(), "2");
}

TEST_F(KeyersTest, SourceSlotsSendOnlyInputsOfTheirList)
{
    buildUpstream();
    InputSourceModel* fill = models[0]->fillSources();
    ASSERT_NE(fill, nullptr);
    ASSERT_GT(fill->count(), 2);
    // The cases are -1, the index a combo box has with no selection, the first index past the end,
    // and one well beyond it. Both slots must drop them without a write.
    for (int bad : {-1, fill->count(), fill->count() + 5}) {
        models[0]->userChangedFillSource(bad);
        models[0]->userChangedKeySource(bad);
    }
    EXPECT_TRUE(calls(true).empty());

    // A pick in the luma page's key source box sends that entry's input.
    luma()->sources()->cutBox()->setCurrentIndex(2);
    Q_EMIT luma()->sources()->cutBox()->activated(2);
    EXPECT_EQ(calls(true),
              std::vector<std::string>{kKey + " SetInputCut " + std::to_string(models[0]->keySources()->inputAt(2))});
}

TEST_F(KeyersTest, PatternButtonsEnableSymmetryAndPositionByPattern)
{
    buildUpstream();
    setOnSwitcher(kKey + "/pattern", "patC", Value::ofInt(cc("hbnd")));
    SidebarWidgetPatternButtons* buttons = pattern()->patterns();
    // Going through all 18 buttons shows that "hbnd" checks button 2 and leaves the other 17
    // unchecked.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(buttons->button(i)->isChecked(), i == 2) << i;
    // Which controls are usable depends on the pattern: "hbnd" leaves only the X position, while
    // "cifb" below enables symmetry and Y as well.
    EXPECT_FALSE(pattern()->symmetry()->isEnabled());
    EXPECT_TRUE(pattern()->position()->xBox()->isEnabled());
    EXPECT_FALSE(pattern()->position()->yBox()->isEnabled());

    setOnSwitcher(kKey + "/pattern", "patC", Value::ofInt(cc("cifb")));
    EXPECT_TRUE(pattern()->symmetry()->isEnabled());
    EXPECT_TRUE(pattern()->position()->yBox()->isEnabled());

    sim().clearCallLog();
    Q_EMIT buttons->buttonClicked(17);
    EXPECT_EQ(calls(true), std::vector<std::string>{kKey + "/pattern SetPattern trdg"});
}

TEST_F(KeyersTest, FlyingKeyFramesFollowTheSwitcher)
{
    buildUpstream();
    setOnSwitcher(kKey + "/fly", "flyC", Value::ofInt(1));
    sim().clearCallLog();
    SidebarWidgetUpstreamFlyKeyFrame* frame = luma()->flyKeySection()->keyFrame();
    ASSERT_TRUE(frame->isEnabled());
    EXPECT_FALSE(frame->runAButton()->isEnabled());
    // Storing the frame sends one call, but the run button stays disabled until settle delivers
    // the switcher's report. It shows what the switcher has stored, not what was clicked.
    click(frame->setAButton());
    EXPECT_EQ(calls(), std::vector<std::string>{kKey + "/fly StoreAsKeyFrame 2048"});
    EXPECT_FALSE(frame->runAButton()->isEnabled());
    settle();
    EXPECT_TRUE(frame->runAButton()->isEnabled());
    EXPECT_FALSE(frame->runBButton()->isEnabled());

    sim().clearCallLog();
    // The infinite buttons send a frame code and not their index: button 1 sends 8 here, and
    // button 0 sends 4 in AnotherBlockTakesOverEveryConnection.
    Q_EMIT frame->infiniteButtons()->buttonClicked(1);
    EXPECT_EQ(calls(), std::vector<std::string>{kKey + "/fly RunToKeyFrame 8"});

    SidebarModelUpstreamFlyKey* f = models[0]->flyKey();
    // Emitting the model's signal drives the widgets without running anything on the switcher. The
    // run buttons exclude each other: a new running frame must uncheck the one lit before.
    Q_EMIT f->isRunningChanged(true, qmxFlyKeyFrameFull);
    EXPECT_TRUE(frame->runFullButton()->isChecked());
    EXPECT_FALSE(frame->runAButton()->isChecked());
    EXPECT_FALSE(frame->runBButton()->isChecked());
    Q_EMIT f->isRunningChanged(true, qmxFlyKeyFrameInfinityTop);
    EXPECT_FALSE(frame->runFullButton()->isChecked());
    // The count proves that exactly one of the ten is lit; the check after it says which one.
    int checked = 0;
    for (int i = 0; i < 10; ++i)
        checked += frame->infiniteButtons()->button(i)->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(frame->infiniteButtons()->button(1)->isChecked());

    // Fly on while the key cannot fly: checked but disabled, with the rest.
    Q_EMIT f->flyOrCanFlyChanged(true, false);
    SidebarWidgetUpstreamFlyKey* section = luma()->flyKeySection();
    EXPECT_TRUE(section->flyBox()->isChecked());
    EXPECT_FALSE(section->flyBox()->isEnabled());
    EXPECT_FALSE(section->transform()->isEnabled());
    EXPECT_FALSE(section->keyFrame()->isEnabled());
    // The signal emitted above went round the switcher, where flyC is still 1. Turning it off and
    // on again makes real changes, whose reports enable the section again.
    setOnSwitcher(kKey + "/fly", "flyC", Value::ofInt(0));
    setOnSwitcher(kKey + "/fly", "flyC", Value::ofInt(1));
    EXPECT_TRUE(section->flyBox()->isEnabled());
    EXPECT_TRUE(section->transform()->isEnabled());
}

TEST_F(KeyersTest, AnotherBlockTakesOverEveryConnection)
{
    buildUpstream();
    palette->setCurrentModel(1);
    settle();
    sim().clearCallLog();
    // Block 0's reports no longer reach the controls.
    setOnSwitcher(kKey + "/luma", "clpC", Value::ofFloat(0.9));
    // The value is only known to differ from the 0.9 that was just set on block 0. The 0.7 set on
    // block 1 must then arrive, which shows that the row is connected to the new model.
    EXPECT_NE(luma()->keying()->clipRow()->value(), 0.9);
    setOnSwitcher("me/1/key/0/luma", "clpC", Value::ofFloat(0.7));
    EXPECT_NEAR(luma()->keying()->clipRow()->value(), 0.7, 1e-9);
    // The infinite buttons and the menu speak to block 1 only.
    sim().clearCallLog();
    Q_EMIT luma()->flyKeySection()->keyFrame()->infiniteButtons()->buttonClicked(0);
    Q_EMIT luma()->menu()->itemClicked(1);
    // The exact list also rules out leftovers: a connection still held to block 0 would add a me/0
    // entry beside each of these.
    EXPECT_EQ(calls(), (std::vector<std::string>{"me/1/key/0/fly RunToKeyFrame 4", "me/1/key/0 ResetMask"}));
}

// Return in any field of a key palette, or focus passing through it, with
// nothing changed sends nothing: every field of every page.
void KeyersTest::expectUnchangedFieldsSendNothing(QWidget* root)
{
    QList<QWidget*> fields;
    // findChildren also returns widgets on pages that are not showing, so no tab has to be opened.
    // A spin box contains a line edit of its own; the parent check below leaves that out, as the
    // box already covers it.
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>())
        fields << box;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
            fields << edit;
    // Without this minimum the loop could run over an empty list and pass without testing
    // anything.
    ASSERT_GT(fields.size(), 5);
    for (QWidget* field : fields) {
        SCOPED_TRACE(std::string(field->metaObject()->className()) + " in " +
                     field->parentWidget()->metaObject()->className());
        sim().clearCallLog();
        QTest::keyClick(field, Qt::Key_Return);
        if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
            Q_EMIT box->editingFinished();
        else
            Q_EMIT static_cast<QLineEdit*>(field)->editingFinished();
        settle();
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(KeyersTest, AnUnchangedUpstreamFieldSendsNothing)
{
    buildUpstream();
    expectUnchangedFieldsSendNothing(palette.get());
}

TEST_F(KeyersTest, AnUnchangedDownstreamFieldSendsNothing)
{
    buildDownstream();
    expectUnchangedFieldsSendNothing(dsk.get());
}

TEST_F(KeyersTest, DownstreamPaletteLayoutTitlesAndEnabling)
{
    buildDownstream();
    ASSERT_EQ(dsk->keyWidgets().size(), 2);
    EXPECT_EQ(dsk->height(), 935);
    EXPECT_EQ(dsk->keyWidgets()[0]->title()->text(), QStringLiteral("Key 1"));
    EXPECT_EQ(dsk->keyWidgets()[1]->title()->text(), QStringLiteral("Key 2"));
    EXPECT_EQ(dsk->border()->lines().size(), 5);
    // The gap between the two key sections: the top of the second less the bottom of the first
    // must be 31 pixels.
    EXPECT_EQ(dsk->keyWidgets()[1]->y() - (dsk->keyWidgets()[0]->y() + dsk->keyWidgets()[0]->height()), 31);

    SidebarWidgetDownstreamKey* k = dsk->keyWidgets()[0];
    setOnSwitcher("dsk/0", "mskC", Value::ofInt(1));
    EXPECT_TRUE(k->maskBox()->isChecked());
    EXPECT_TRUE(k->mask()->isEnabled());
    setOnSwitcher("dsk/0", "mskC", Value::ofInt(0));
    EXPECT_FALSE(k->mask()->isEnabled());
    // The two switches work in opposite directions: mskC on enables the mask fields, while pmlC on
    // disables the keying fields.
    setOnSwitcher("dsk/0", "pmlC", Value::ofInt(1));
    EXPECT_FALSE(k->keying()->isEnabled());
    setOnSwitcher("dsk/0", "pmlC", Value::ofInt(0));
    EXPECT_TRUE(k->keying()->isEnabled());

    sim().clearCallLog();
    // The downstream menu's mask reset has id 0, unlike the upstream pages where it is 1 or 2.
    Q_EMIT k->menu()->itemClicked(0);
    EXPECT_EQ(calls(), std::vector<std::string>{"dsk/0 ResetMask"});

    // Source slots: outside the list nothing, inside the entry's input.
    sim().clearCallLog();
    SidebarModelDownstreamKey* m = dskModels[0].get();
    ASSERT_NE(m->fillSources(), nullptr);
    // The count is the first index past the end and -1 means no selection; the slots must ignore
    // both. Index 1 is then sent as its input id.
    m->userChangedFillSource(m->fillSources()->count());
    m->userChangedKeySource(-1);
    EXPECT_TRUE(calls(true).empty());
    m->userChangedFillSource(1);
    EXPECT_EQ(calls(true),
              std::vector<std::string>{"dsk/0 SetInputFill " + std::to_string(m->fillSources()->inputAt(1))});

    // 4:3 narrows the mask ranges, without a write.
    setOnSwitcher("dsk/1", "mklC", Value::ofFloat(-10));
    changeVideoMode(qmxVideoModeNTSC);
    EXPECT_TRUE(calls(true).empty());
    EXPECT_DOUBLE_EQ(dsk->keyWidgets()[1]->mask()->box(2)->offeredMinimum(), -4);
    EXPECT_DOUBLE_EQ(dsk->keyWidgets()[1]->mask()->box(0)->offeredMaximum(), 3);
    EXPECT_DOUBLE_EQ(dsk->keyWidgets()[1]->mask()->box(2)->value(), -10);
    // Back to HD, the clamped left edge shows the switcher's value again.
    changeVideoMode(qmxVideoMode1080i50);
    EXPECT_TRUE(calls(true).empty());
    EXPECT_DOUBLE_EQ(dsk->keyWidgets()[1]->mask()->box(2)->value(), -10);
}

TEST_F(KeyersTest, TheSidebarBuildsBothKeyPalettesWhenOpened)
{
    connectSwitcher();
    FakeCapture capture;
    SidebarContainer sidebar(&capture, nullptr);
    sidebar.setSwitcher(switcher.get());
    settle();
    SidebarModelItem* upstream = nullptr;
    SidebarModelItem* downstream = nullptr;
    for (SidebarModelItem* item : sidebar.model()->items()) {
        if (item->header()->title() == QLatin1String("Upstream Key 2"))
            upstream = item;
        if (item->header()->title() == QLatin1String("Downstream Keys"))
            downstream = item;
    }
    ASSERT_NE(upstream, nullptr);
    ASSERT_NE(downstream, nullptr);
    // Pressing the header opens the item. The slot is called by name through the meta-object, and
    // the settle below lets the opening finish before the palettes are fetched.
    QMetaObject::invokeMethod(upstream, "onHeaderPressed");
    QMetaObject::invokeMethod(downstream, "onHeaderPressed");
    settle();
    // The switcher page tells the items which blocks it shows.
    upstream->setActiveMEBlocks({0, 1});

    auto* keys = qobject_cast<SidebarWidgetUpstreamKey*>(upstream->palette()->widget());
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->modelCount(), 2);
    auto* first = qobject_cast<SidebarModelUpstreamKey*>(keys->models()[0]);
    ASSERT_NE(first, nullptr);
    // Titles count from 1 and key indexes from 0, so "Upstream Key 2" is index 1. Its palette
    // holds two models, one for each block.
    EXPECT_EQ(first->keyIndex(), 1);
    // The shown block's model was flushed into the pages.
    auto* lumaPage = static_cast<SidebarWidgetUpstreamLumaKey*>(keys->page(0));
    EXPECT_GT(lumaPage->sources()->fillBox()->count(), 0);

    auto* dskPalette = qobject_cast<SidebarWidgetDownstreamKeys*>(downstream->palette()->widget());
    ASSERT_NE(dskPalette, nullptr);
    ASSERT_EQ(dskPalette->keyWidgets().size(), 2);
    EXPECT_EQ(dskPalette->keyWidgets()[1]->title()->text(), QStringLiteral("Key 2"));
    EXPECT_GT(dskPalette->keyWidgets()[1]->sources()->cutBox()->count(), 0);
    // Detaches the sidebar while it and the capture both still exist. The locals then go in
    // reverse order, so the sidebar is destroyed before the capture it was given.
    sidebar.setSwitcher(nullptr);
}

TEST_F(KeyersTest, Screenshots)
{
    buildUpstream();
    setOnSwitcher(kKey, "mkeC", Value::ofInt(1));
    setOnSwitcher(kKey + "/luma", "pmlC", Value::ofInt(0));
    setOnSwitcher(kKey + "/fly", "flyC", Value::ofInt(1));
    setOnSwitcher(kKey + "/pattern", "patC", Value::ofInt(cc("ciri")));
    setOnSwitcher(kKey + "/dve", "benC", Value::ofInt(1));
    const char* names[4] = {"luma", "chroma", "pattern", "dve"};
    const char* types[4] = {"luma", "chrm", "ptrn", "dvee"};
    for (int i = 0; i < 4; ++i) {
        // The page is chosen by changing the type on the switcher, since the stack follows only
        // its report. The types are listed in page order, so the stack index must equal i before
        // the picture is taken.
        setOnSwitcher(kKey, "typC", Value::ofInt(cc(types[i])));
        ASSERT_EQ(palette->stack()->currentIndex(), i);
        const QString file =
            screenshotDir() + QStringLiteral("/sidebar_upstream_key_%1.png").arg(QLatin1String(names[i]));
        EXPECT_TRUE(palette->grab().save(file)) << file.toStdString();
    }
    // The upstream palette and its models must be gone before buildDownstream connects again, the
    // palette first because it points to them.
    palette.reset();
    models.clear();
    buildDownstream();
    const QString file = screenshotDir() + QStringLiteral("/sidebar_downstream_keys.png");
    EXPECT_TRUE(dsk->grab().save(file)) << file.toStdString();
}

} // namespace

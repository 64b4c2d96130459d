// The transitions palette against the simulated switcher in manual time:
// every user change sends exactly its one call, every switcher change
// reaches its control without a call back, the wipe and DVE pages' enabling
// rules, the stinger sources, the tab following the block's style, and
// switching blocks.
#include "SidebarSwitcherTest.h"

#include "SidebarButtons.h"
#include "SidebarContainer.h"
#include "SidebarModel.h"
#include "SidebarWidgets.h"
#include "TimerFlipFlop.h"
#include "TransitionModels.h"
#include "TransitionPages.h"
#include "TransitionPalette.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <memory>

using namespace pagetest;
using namespace sidebartest;
using qmxsim::Value;

namespace {

// Takes the bytes from the highest down, at shifts 24, 16, 8 and 0, so the first character of the
// code comes out first: 0x63697269 gives "ciri". The expected arguments of code-valued calls are
// built with it, because the call log is compared as text.
std::string code(std::uint32_t c)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((c >> shift) & 0xff);
    return s;
}

// The reverse of code(): "ltrb" gives 0x6c747262. It reads exactly four bytes, so the string must
// have at least four characters. The cast to uint8_t keeps a negative char from being
// sign-extended over the higher bytes.
std::uint32_t cc(const char* c)
{
    return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
           std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

std::string num(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// One logged write in a form that tests can list as expected values. All three parts are text, so
// numbers, flags and four-character codes must be spelled as the log spells them: "30", "1",
// "ciri".
struct Call {
    std::string object; // below me/<block>/transition/
    std::string method;
    std::string argument;
};

// Fixture with one transitions model per mix effect block of the simulated switcher and one
// palette showing them. A test calls build() first; before that there is neither a palette nor a
// model.
class TransitionsTest : public SidebarSwitcherTest {
protected:
    // The palette was given plain pointers to the models, so it has to go before the models they
    // point to.
    void releaseWidgets() override
    {
        palette.reset();
        models.clear();
    }

    // Connects to a simulated switcher with the given equipment and ends with block 0 shown and an
    // empty call log. An ASSERT failing in here leaves only this function, not the test that
    // called it.
    void build(int mediaPlayers = 2, bool stinger = true, bool dve = true)
    {
        connectTo(scenarioJson(C("a4k3"), 0,
                               "\"mediaPlayers\": " + std::to_string(mediaPlayers) + ", \"stinger\": " +
                                   (stinger ? "true" : "false") + ", \"dveTransition\": " + (dve ? "true" : "false")));
        COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
        ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()), 0);
        // The number of blocks is not asked for. The loop runs until Next returns something other
        // than S_OK.
        for (;;) {
            COMPtr<IQMXSwitcherMixEffectBlock> block;
            if (it->Next(block.releaseAndGetAddressOf()) != S_OK)
                break;
            // The size is read before the new entry is added, so the first model gets index 0 and
            // the next one 1. models[i] is therefore block i in the iterator's order.
            models.push_back(
                std::make_unique<SidebarModelTransitions>(int(models.size()), switcher.get(), block.get(), nullptr));
        }
        palette = std::make_unique<SidebarWidgetTransitions>();
        QList<SidebarBlockModel*> list;
        for (auto& m : models)
            list << m.get();
        palette->setModels(list);
        palette->setCurrentModel(0);
        palette->show();
        // Lets the first reports reach the controls before the log is cleared, so the calls made
        // while connecting and building do not count in a test.
        settle();
        sim().clearCallLog();
    }

    std::string base(int block = 0) const { return "me/" + std::to_string(block) + "/transition/"; }

    // Shortens only the paths of block 0. A write to block 1 keeps its full "me/1/transition/..."
    // path, so a call sent to the wrong block cannot match an expected row.
    std::vector<Call> calls() const
    {
        std::vector<Call> out;
        for (const auto& r : writes()) {
            std::string object = r.path;
            // rfind with start position 0 can match only at the beginning, which makes it a test
            // for a prefix.
            if (object.rfind(base(0), 0) == 0)
                object = object.substr(base(0).size());
            out.push_back({object, r.method, r.argument});
        }
        return out;
    }

    // Plays the switcher's side: sets a property by its four-character code directly on the
    // simulated device, then settles so that the notification has reached the controls on return.
    // The tests rely on such a change not counting among writes(). A refused change fails here,
    // but the calling test goes on.
    void setOnSwitcher(const std::string& object, const char* c, const Value& v, int block = 0)
    {
        ASSERT_GE(device().set(base(block) + object, cc(c), v), 0) << object << " " << c;
        settle();
    }

    SidebarModelTransitions* model(int i) const { return models[i].get(); }

    // Members are destroyed in reverse order of declaration, so with the palette declared after
    // the models it goes first here too, as in releaseWidgets(). Keep this order.
    std::vector<std::unique_ptr<SidebarModelTransitions>> models;
    std::unique_ptr<SidebarWidgetTransitions> palette;
};

// EXPECT_EQ on vectors of Call needs this. Since vectors compare element by element, the order and
// the number of calls count as well as their content.
bool operator==(const Call& a, const Call& b)
{
    return a.object == b.object && a.method == b.method && a.argument == b.argument;
}
// GoogleTest finds this by its name and uses it in failure messages, so a wrong call reads like
// mix.SetRate(30) instead of a dump of bytes.
void PrintTo(const Call& c, std::ostream* os) { *os << c.object << "." << c.method << "(" << c.argument << ")"; }

// Every user change of every page: exactly the calls it names, nothing else.
TEST_F(TransitionsTest, EveryUserChangeSendsExactlyItsCall)
{
    build();
    SidebarWidgetTransitions* p = palette.get();
    SidebarModelTransitions* m = model(0);
    // The pages report a position in a list, but the switcher is sent an input id. The expected
    // ids are read from the same lists at the positions emitted below: 1 for the dip and DVE fill,
    // 2 for the border and DVE key.
    const std::string dipInput = std::to_string(m->dipModel()->sources()->inputAt(1));
    const std::string borderInput = std::to_string(m->wipeModel()->sources()->inputAt(2));
    const std::string fillInput = std::to_string(m->dveModel()->fillSources()->inputAt(1));
    const std::string cutInput = std::to_string(m->dveModel()->cutSources()->inputAt(2));

    // The expectation is a list because one user change can need several calls: the wipe offset
    // sends its horizontal and its vertical part separately.
    struct Row {
        const char* name;
        std::function<void()> act;
        std::vector<Call> expected;
    };
    // Each action emits the page's own signal, so the path from page to model to switcher is
    // tested without the controls. Where a position is emitted, the row expects the translated
    // value: stinger source 1 must arrive as 'smp2'.
    const std::vector<Row> rows = {
        {"mix rate", [&] { Q_EMIT p->mixPage()->rateChanged(30); }, {{"mix", "SetRate", "30"}}},
        {"dip rate", [&] { Q_EMIT p->dipPage()->rateChanged(31); }, {{"dip", "SetRate", "31"}}},
        {"dip source", [&] { Q_EMIT p->dipPage()->sourceChanged(1); }, {{"dip", "SetInputDip", dipInput}}},
        {"wipe rate", [&] { Q_EMIT p->wipePage()->rateChanged(32); }, {{"wipe", "SetRate", "32"}}},
        {"wipe pattern",
         [&] { Q_EMIT p->wipePage()->patternChanged(qmxPatternCircleIris); },
         {{"wipe", "SetPattern", code(C("ciri"))}}},
        {"wipe border size",
         [&] { Q_EMIT p->wipePage()->borderSizeChanged(0.25); },
         {{"wipe", "SetBorderSize", num(0.25)}}},
        {"wipe border source",
         [&] { Q_EMIT p->wipePage()->borderSourceChanged(2); },
         {{"wipe", "SetInputBorder", borderInput}}},
        {"wipe symmetry", [&] { Q_EMIT p->wipePage()->symmetryChanged(0.375); }, {{"wipe", "SetSymmetry", num(0.375)}}},
        {"wipe softness", [&] { Q_EMIT p->wipePage()->softnessChanged(0.5); }, {{"wipe", "SetSoftness", num(0.5)}}},
        {"wipe offset",
         [&] { Q_EMIT p->wipePage()->offsetChanged(0.25, 0.75); },
         {{"wipe", "SetHorizontalOffset", num(0.25)}, {"wipe", "SetVerticalOffset", num(0.75)}}},
        {"wipe reverse", [&] { Q_EMIT p->wipePage()->reverseChanged(true); }, {{"wipe", "SetReverse", "1"}}},
        {"wipe flip-flop", [&] { Q_EMIT p->wipePage()->flipFlopChanged(true); }, {{"wipe", "SetFlipFlop", "1"}}},
        {"stinger source",
         [&] { Q_EMIT p->stingerPage()->sourceChanged(1); },
         {{"stinger", "SetSource", code(C("smp2"))}}},
        {"stinger premultiplied",
         [&] { Q_EMIT p->stingerPage()->premultipliedChanged(false); },
         {{"stinger", "SetPreMultiplied", "0"}}},
        {"stinger clip", [&] { Q_EMIT p->stingerPage()->clipChanged(0.25); }, {{"stinger", "SetClip", num(0.25)}}},
        {"stinger gain", [&] { Q_EMIT p->stingerPage()->gainChanged(0.75); }, {{"stinger", "SetGain", num(0.75)}}},
        {"stinger inverse", [&] { Q_EMIT p->stingerPage()->inverseChanged(true); }, {{"stinger", "SetInverse", "1"}}},
        {"stinger duration",
         [&] { Q_EMIT p->stingerPage()->durationChanged(60); },
         {{"stinger", "SetClipDuration", "60"}}},
        {"stinger trigger",
         [&] { Q_EMIT p->stingerPage()->triggerChanged(30); },
         {{"stinger", "SetTriggerPoint", "30"}}},
        {"stinger mix rate", [&] { Q_EMIT p->stingerPage()->mixChanged(12); }, {{"stinger", "SetMixRate", "12"}}},
        {"stinger pre-roll", [&] { Q_EMIT p->stingerPage()->prerollChanged(5); }, {{"stinger", "SetPreroll", "5"}}},
        {"dve rate", [&] { Q_EMIT p->dvePage()->rateChanged(33); }, {{"dve", "SetRate", "33"}}},
        {"dve reverse", [&] { Q_EMIT p->dvePage()->reverseChanged(true); }, {{"dve", "SetReverse", "1"}}},
        {"dve flip-flop", [&] { Q_EMIT p->dvePage()->flipFlopChanged(true); }, {{"dve", "SetFlipFlop", "1"}}},
        {"dve fill", [&] { Q_EMIT p->dvePage()->fillSourceChanged(1); }, {{"dve", "SetInputFill", fillInput}}},
        {"dve key", [&] { Q_EMIT p->dvePage()->cutSourceChanged(2); }, {{"dve", "SetInputCut", cutInput}}},
        {"dve enable key", [&] { Q_EMIT p->dvePage()->keyEnabledChanged(true); }, {{"dve", "SetEnableKey", "1"}}},
        {"dve premultiplied",
         [&] { Q_EMIT p->dvePage()->premultipliedEnabledChanged(true); },
         {{"dve", "SetPreMultiplied", "1"}}},
        {"dve clip", [&] { Q_EMIT p->dvePage()->clipChanged(0.25); }, {{"dve", "SetClip", num(0.25)}}},
        {"dve gain", [&] { Q_EMIT p->dvePage()->gainChanged(0.75); }, {{"dve", "SetGain", num(0.75)}}},
        {"dve inverse", [&] { Q_EMIT p->dvePage()->inverseChanged(true); }, {{"dve", "SetInverse", "1"}}},
        {"dve style",
         [&] { Q_EMIT p->dvePage()->styleChanged(qmxDVESqueezeBottomRight); },
         {{"dve", "SetStyle", code(C("sqbr"))}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row is compared with its own calls only, since the switcher keeps the changes of
        // earlier rows but the log does not.
        sim().clearCallLog();
        row.act();
        // Checked before settling, so the call has to be made within the signal itself and not by
        // some later event.
        EXPECT_EQ(row.expected, calls());
        settle(); // the switcher's answer must not make a further call
        EXPECT_EQ(row.expected, calls());
    }
}

// A pick that names no entry of the list (none chosen, or beyond the list)
// sends nothing: never the invalid input id -1, never the old input again.
TEST_F(TransitionsTest, SourceSlotsNeverSendAnInvalidInput)
{
    build();
    SidebarModelTransitions* m = model(0);
    // Here the slots of the models are called directly, since they are where a list position is
    // turned into an input id.
    const struct {
        const char* name;
        std::function<void(int)> pick;
        int count;
    } picks[] = {
        {"dip", [&](int i) { m->dipModel()->userChangedDipInput(i); }, m->dipModel()->sources()->count()},
        {"wipe border", [&](int i) { m->wipeModel()->userChangedBorderSource(i); }, m->wipeModel()->sources()->count()},
        {"dve fill", [&](int i) { m->dveModel()->userChangedFillSource(i); }, m->dveModel()->fillSources()->count()},
        {"dve key", [&](int i) { m->dveModel()->userChangedCutSource(i); }, m->dveModel()->cutSources()->count()},
    };
    for (const auto& slot : picks) {
        SCOPED_TRACE(slot.name);
        // Position 1 is used as the valid pick, so the list needs at least two entries for the
        // test to mean anything.
        ASSERT_GT(slot.count, 1);
        slot.pick(1); // a valid choice first, so that an old input exists
        sim().clearCallLog();
        // The value -1 is what a combo box reports with nothing chosen, and count is the first
        // position past the end. For a list of 8 the tries are -1, 8 and 13.
        for (int bad : {-1, slot.count, slot.count + 5})
            slot.pick(bad);
        EXPECT_TRUE(writes().empty());
    }
}

// The controls themselves emit what the pages pass on.
TEST_F(TransitionsTest, ControlsReachTheSwitcher)
{
    build();
    SidebarWidgetTransitions* p = palette.get();
    // Brings up the page that holds the buttons before they are clicked.
    palette->setCurrentTabByStyle(qmxTransitionStyleWipe);
    settle();
    click(p->wipePage()->patternButton(3)); // 'vbnd'
    EXPECT_EQ(std::vector<Call>({{"wipe", "SetPattern", code(C("vbnd"))}}), calls());
    settle();
    EXPECT_TRUE(p->wipePage()->patternButton(3)->isChecked());
    sim().clearCallLog();
    click(p->wipePage()->patternButton(3)); // the lit one again: sent again
    EXPECT_EQ(std::vector<Call>({{"wipe", "SetPattern", code(C("vbnd"))}}), calls());

    sim().clearCallLog();
    // A combo box emits activated only for a choice by the user, not when code sets the index, so
    // the test emits it itself to stand for a pick.
    Q_EMIT p->wipePage()->fillSource()->activated(1);
    EXPECT_EQ(
        std::vector<Call>({{"wipe", "SetInputBorder", std::to_string(model(0)->wipeModel()->sources()->inputAt(1))}}),
        calls());

    sim().clearCallLog();
    click(p->wipePage()->direction()->reverseButton());
    EXPECT_EQ(std::vector<Call>({{"wipe", "SetReverse", "1"}}), calls());

    palette->setCurrentTabByStyle(qmxTransitionStyleStinger);
    settle();
    sim().clearCallLog();
    // The two changes are made without clearing the log in between, so their order is checked too.
    // The premultiplied box is on at this point, and one click therefore sends "0".
    Q_EMIT p->stingerPage()->sourceBox()->activated(1);
    click(p->stingerPage()->premultipliedBox());
    EXPECT_EQ(std::vector<Call>({{"stinger", "SetSource", code(C("smp2"))}, {"stinger", "SetPreMultiplied", "0"}}),
              calls());

    palette->setCurrentTabByStyle(qmxTransitionStyleDVE);
    // The enable key box is available only with a graphic style, and 'sglw' is one. Both clicks
    // below are made without settling in between, so the box is still in the state this report
    // gave it.
    setOnSwitcher("dve", "styC", Value::ofInt(C("sglw")));
    sim().clearCallLog();
    click(p->dvePage()->styleButton(1)); // 'sutc'
    click(p->dvePage()->enableKey());
    EXPECT_EQ(std::vector<Call>({{"dve", "SetStyle", code(C("sutc"))}, {"dve", "SetEnableKey", "1"}}), calls());

    sim().clearCallLog();
    // Setting the text alone does not count as finished editing, hence the signal emitted by hand.
    // The field reads seconds and frames at 25 frames per second: "1:10" is 25 + 10 = 35.
    p->mixPage()->rateEdit()->setText(QStringLiteral("1:10"));
    Q_EMIT p->mixPage()->rateEdit()->editingFinished();
    settle();
    EXPECT_EQ(std::vector<Call>({{"mix", "SetRate", "35"}}), calls());
}

// Return in a field, or focus passing through it, with nothing changed
// sends nothing: the value shown may be older than the switcher's.
TEST_F(TransitionsTest, AnUnchangedFieldSendsNothing)
{
    build();
    SidebarWidgetTransitions* p = palette.get();
    const struct {
        const char* name;
        QMXSwitcherTransitionStyle style;
        SidebarRateEdit* edit;
    } fields[] = {
        {"mix rate", qmxTransitionStyleMix, p->mixPage()->rateEdit()},
        {"dip rate", qmxTransitionStyleDip, p->dipPage()->rateEdit()},
        {"wipe rate", qmxTransitionStyleWipe, p->wipePage()->rateEdit()},
        {"stinger duration", qmxTransitionStyleStinger, p->stingerPage()->durationEdit()},
        {"stinger trigger", qmxTransitionStyleStinger, p->stingerPage()->triggerEdit()},
        {"stinger mix", qmxTransitionStyleStinger, p->stingerPage()->mixEdit()},
        {"stinger pre-roll", qmxTransitionStyleStinger, p->stingerPage()->prerollEdit()},
        {"dve rate", qmxTransitionStyleDVE, p->dvePage()->rateEdit()},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        // Each field's own page is shown first, so that the key press goes to a field that is on
        // screen.
        palette->setCurrentTabByStyle(f.style);
        settle();
        ASSERT_TRUE(f.edit);
        const QString shown = f.edit->text();
        sim().clearCallLog();
        // The key press stands for Return in the field, and the signal after it for focus leaving.
        // Both must notice that the text is still the one last shown.
        QTest::keyClick(f.edit, Qt::Key_Return);
        Q_EMIT f.edit->editingFinished();
        settle();
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(shown, f.edit->text());
    }
}

// Switcher changes reach their controls; nothing is written back.
TEST_F(TransitionsTest, SwitcherChangesReachTheControlsWithoutEcho)
{
    build();
    SidebarWidgetTransitions* p = palette.get();
    SidebarModelTransitions* m = model(0);
    // The positions picked here are all other than 0, so a box still standing at its first entry
    // cannot pass for one that followed the switcher.
    const QMXSwitcherInputId dipInput = m->dipModel()->sources()->inputAt(2);
    const QMXSwitcherInputId borderInput = m->wipeModel()->sources()->inputAt(3);
    const QMXSwitcherInputId fillInput = m->dveModel()->fillSources()->inputAt(2);
    const QMXSwitcherInputId cutInput = m->dveModel()->cutSources()->inputAt(1);

    setOnSwitcher("mix", "rteC", Value::ofInt(50));
    EXPECT_EQ(50, p->mixPage()->rateEdit()->frames());
    setOnSwitcher("dip", "rteC", Value::ofInt(51));
    EXPECT_EQ(51, p->dipPage()->rateEdit()->frames());
    // The switcher reports an input id, and the box must show the position of that id in its own
    // list.
    setOnSwitcher("dip", "ipdC", Value::ofInt(dipInput));
    EXPECT_EQ(2, p->dipPage()->sourceBox()->currentIndex());

    SidebarWidgetWipeTransition* w = p->wipePage();
    setOnSwitcher("wipe", "rteC", Value::ofInt(52));
    EXPECT_EQ(52, w->rateEdit()->frames());
    setOnSwitcher("wipe", "patC", Value::ofInt(C("hbnd")));
    // Looks at all the buttons, not just the new one, so a pattern left lit from before would
    // fail. 'hbnd' belongs to button 2.
    for (int i = 0; i < w->patternCount(); ++i)
        EXPECT_EQ(i == 2, w->patternButton(i)->isChecked()) << i;
    // The switcher works in fractions and the box shows percent, so 0.25 must appear as 25 and the
    // symmetry of 0.375 below as 37.5.
    setOnSwitcher("wipe", "bdsC", Value::ofFloat(0.25));
    EXPECT_DOUBLE_EQ(25.0, w->borderWidth()->spinBox()->value());
    setOnSwitcher("wipe", "ipbC", Value::ofInt(borderInput));
    EXPECT_EQ(3, w->fillSource()->currentIndex());
    setOnSwitcher("wipe", "symC", Value::ofFloat(0.375));
    EXPECT_DOUBLE_EQ(37.5, w->symmetry()->spinBox()->value());
    setOnSwitcher("wipe", "sftC", Value::ofFloat(0.5));
    EXPECT_DOUBLE_EQ(50.0, w->softness()->spinBox()->value());
    // Unlike size, symmetry and softness, the position is shown as the switcher gives it, without
    // turning it into percent.
    setOnSwitcher("wipe", "hofC", Value::ofFloat(0.25));
    setOnSwitcher("wipe", "vofC", Value::ofFloat(0.75));
    EXPECT_DOUBLE_EQ(0.25, w->position()->xBox()->value());
    EXPECT_DOUBLE_EQ(0.75, w->position()->yBox()->value());
    setOnSwitcher("wipe", "revC", Value::ofInt(1));
    EXPECT_TRUE(w->direction()->reverseButton()->isChecked());
    setOnSwitcher("wipe", "ffpC", Value::ofInt(1));
    EXPECT_TRUE(w->direction()->flipFlopBox()->isChecked());

    SidebarWidgetStingerTransition* s = p->stingerPage();
    setOnSwitcher("stinger", "srcC", Value::ofInt(C("smp2")));
    EXPECT_EQ(1, s->sourceBox()->currentIndex());
    // Premultiplied must be off for the keying group to be enabled, which the next lines check
    // before they set clip and gain.
    setOnSwitcher("stinger", "pmuC", Value::ofInt(0));
    EXPECT_FALSE(s->premultipliedBox()->isChecked());
    EXPECT_TRUE(s->keying()->isEnabled());
    setOnSwitcher("stinger", "clpC", Value::ofFloat(0.25));
    EXPECT_DOUBLE_EQ(25.0, s->keying()->clipRow()->spinBox()->value());
    setOnSwitcher("stinger", "gneC", Value::ofFloat(0.75));
    EXPECT_DOUBLE_EQ(75.0, s->keying()->gainRow()->spinBox()->value());
    setOnSwitcher("stinger", "invC", Value::ofInt(1));
    EXPECT_TRUE(s->keying()->invertBox()->isChecked());
    setOnSwitcher("stinger", "prlC", Value::ofInt(7));
    EXPECT_EQ(7, s->prerollEdit()->frames());
    setOnSwitcher("stinger", "cdrC", Value::ofInt(70));
    EXPECT_EQ(70, s->durationEdit()->frames());
    setOnSwitcher("stinger", "tgpC", Value::ofInt(35));
    EXPECT_EQ(35, s->triggerEdit()->frames());
    setOnSwitcher("stinger", "mxrC", Value::ofInt(15));
    EXPECT_EQ(15, s->mixEdit()->frames());

    SidebarWidgetDVETransition* d = p->dvePage();
    setOnSwitcher("dve", "rteC", Value::ofInt(53));
    EXPECT_EQ(53, d->rateEdit()->frames());
    setOnSwitcher("dve", "styC", Value::ofInt(C("sqbr")));
    EXPECT_TRUE(d->styleButton(15)->isChecked());
    setOnSwitcher("dve", "revC", Value::ofInt(1));
    EXPECT_TRUE(d->direction()->reverseButton()->isChecked());
    setOnSwitcher("dve", "ffpC", Value::ofInt(1));
    EXPECT_TRUE(d->direction()->flipFlopBox()->isChecked());
    // The style is still 'sqbr', with which the fill and key controls are disabled. Reported
    // values have to show in them all the same, so that they are right once a graphic style
    // enables them.
    setOnSwitcher("dve", "ipfC", Value::ofInt(fillInput));
    EXPECT_EQ(2, d->fillSource()->currentIndex());
    setOnSwitcher("dve", "ipcC", Value::ofInt(cutInput));
    EXPECT_EQ(1, d->keySource()->currentIndex());
    setOnSwitcher("dve", "enkC", Value::ofInt(1));
    EXPECT_TRUE(d->enableKey()->isChecked());
    setOnSwitcher("dve", "pmuC", Value::ofInt(1));
    EXPECT_TRUE(d->premultipliedBox()->isChecked());
    setOnSwitcher("dve", "clpC", Value::ofFloat(0.25));
    EXPECT_DOUBLE_EQ(25.0, d->keying()->clipRow()->spinBox()->value());
    setOnSwitcher("dve", "gneC", Value::ofFloat(0.75));
    EXPECT_DOUBLE_EQ(75.0, d->keying()->gainRow()->spinBox()->value());
    setOnSwitcher("dve", "invC", Value::ofInt(1));
    EXPECT_TRUE(d->keying()->invertBox()->isChecked());

    // The log was last cleared in build(), so this one check covers every change made above.
    EXPECT_TRUE(writes().empty());
}

// Each reported pattern must light its own button and enable just those of the symmetry and
// position fields that have a meaning for it. The border source depends on the border size
// instead.
TEST_F(TransitionsTest, WipePatternEnablingFollowsTheReport)
{
    build();
    SidebarWidgetWipeTransition* w = palette->wipePage();
    struct Row {
        const char* pattern;
        int row;
        bool symmetry, horizontal, vertical;
    };
    // The second column is the button's position. Rows 0 and 1 enable nothing, rows 4 to 7 enable
    // all three, and the corner boxes and diagonals take symmetry only. The bands and the edge
    // boxes can move along one axis: 'hbnd' and 'tcbx' horizontally, 'vbnd' and 'rcbx' vertically.
    const Row rows[] = {
        {"ltrb", 0, false, false, false}, {"ttbb", 1, false, false, false}, {"hbnd", 2, false, true, false},
        {"vbnd", 3, false, false, true},  {"cifb", 4, true, true, true},    {"reci", 5, true, true, true},
        {"diai", 6, true, true, true},    {"ciri", 7, true, true, true},    {"tlbx", 8, true, false, false},
        {"trbx", 9, true, false, false},  {"brbx", 10, true, false, false}, {"blbx", 11, true, false, false},
        {"tcbx", 12, false, true, false}, {"rcbx", 13, false, false, true}, {"bcbx", 14, false, true, false},
        {"lcbx", 15, false, false, true}, {"tldg", 16, true, false, false}, {"trdg", 17, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pattern);
        setOnSwitcher("wipe", "patC", Value::ofInt(cc(r.pattern)));
        for (int i = 0; i < w->patternCount(); ++i)
            EXPECT_EQ(i == r.row, w->patternButton(i)->isChecked()) << i;
        EXPECT_EQ(r.symmetry, w->symmetry()->isEnabled());
        EXPECT_EQ(r.horizontal, w->position()->xBox()->isEnabled());
        EXPECT_EQ(r.vertical, w->position()->yBox()->isEnabled());
    }
    // The box patterns' pictures are images 9, 12, 11, 10.
    EXPECT_EQ(qmxPatternTopRightBox, w->patternAt(9));

    // With a border of size 0 there is nothing to fill, so its source and the label are disabled.
    // Any change of this rule must treat a small size such as 0.05 as a border.
    setOnSwitcher("wipe", "bdsC", Value::ofFloat(0));
    EXPECT_FALSE(w->fillSource()->isEnabled());
    EXPECT_FALSE(w->fillSourceLabel()->isEnabled());
    setOnSwitcher("wipe", "bdsC", Value::ofFloat(0.05));
    EXPECT_TRUE(w->fillSource()->isEnabled());
    EXPECT_TRUE(w->fillSourceLabel()->isEnabled());
    EXPECT_TRUE(writes().empty());
}

// The DVE page has one rate field for two rates on the switcher. The style decides which one it
// shows and which one a user change sets: the logo rate for 'sglw', the ordinary rate for 'swtl'.
TEST_F(TransitionsTest, DveRateFieldFollowsTheLogoWipe)
{
    build();
    SidebarWidgetDVETransition* d = palette->dvePage();
    // Two different rates, so the number in the field tells which of them it came from.
    setOnSwitcher("dve", "rteC", Value::ofInt(20));
    setOnSwitcher("dve", "lrtC", Value::ofInt(40));
    EXPECT_EQ(20, d->rateEdit()->frames());

    setOnSwitcher("dve", "styC", Value::ofInt(C("sglw")));
    EXPECT_EQ(40, d->rateEdit()->frames());
    sim().clearCallLog();
    Q_EMIT d->rateChanged(44);
    EXPECT_EQ(std::vector<Call>({{"dve", "SetLogoRate", "44"}}), calls());
    settle();
    EXPECT_EQ(44, d->rateEdit()->frames());

    // Going back must bring up 20 again: the 44 entered in between went to the logo rate and left
    // the ordinary rate alone.
    setOnSwitcher("dve", "styC", Value::ofInt(C("swtl")));
    EXPECT_EQ(20, d->rateEdit()->frames());
    sim().clearCallLog();
    Q_EMIT d->rateChanged(21);
    EXPECT_EQ(std::vector<Call>({{"dve", "SetRate", "21"}}), calls());
}

// Walks through the rules in steps: the style decides on direction, fill and the enable box, the
// enable box on the key source and keying, and premultiplied on keying alone.
TEST_F(TransitionsTest, DveGraphicStylesEnableTheKeyControls)
{
    build();
    SidebarWidgetDVETransition* d = palette->dvePage();
    setOnSwitcher("dve", "styC", Value::ofInt(C("sqbr")));
    EXPECT_TRUE(d->styleButton(15)->isChecked());
    EXPECT_EQ(0, d->carousel()->currentPage()); // the carousel stays
    EXPECT_FALSE(d->fillSource()->isEnabled());
    EXPECT_FALSE(d->enableKey()->isEnabled());
    EXPECT_FALSE(d->keySource()->isEnabled());
    EXPECT_FALSE(d->keying()->isEnabled());
    EXPECT_TRUE(d->direction()->isEnabled());

    // A graphic style that still has a direction. It makes fill and the enable box available, but
    // the key source waits until the key is enabled.
    setOnSwitcher("dve", "styC", Value::ofInt(C("sglw")));
    EXPECT_TRUE(d->styleButton(34)->isChecked());
    EXPECT_TRUE(d->direction()->isEnabled());
    EXPECT_TRUE(d->fillSource()->isEnabled());
    EXPECT_TRUE(d->enableKey()->isEnabled());
    EXPECT_FALSE(d->keySource()->isEnabled()); // key not enabled yet

    // Another graphic style, but one without a direction, so being graphic is not by itself what
    // disables the direction controls.
    setOnSwitcher("dve", "styC", Value::ofInt(C("sgcw")));
    EXPECT_FALSE(d->direction()->isEnabled());
    setOnSwitcher("dve", "enkC", Value::ofInt(1));
    EXPECT_TRUE(d->keySource()->isEnabled());
    EXPECT_TRUE(d->premultipliedBox()->isEnabled());
    EXPECT_TRUE(d->keying()->isEnabled());
    // Premultiplied takes away only clip, gain and invert. The key source stays available because
    // the key is still in use.
    setOnSwitcher("dve", "pmuC", Value::ofInt(1));
    EXPECT_TRUE(d->keySource()->isEnabled());
    EXPECT_FALSE(d->keying()->isEnabled());
    EXPECT_TRUE(writes().empty());
}

// Paging through the styles is only a matter of display: the group label follows the page and the
// switcher is sent nothing.
TEST_F(TransitionsTest, DveCarouselAndPagers)
{
    build();
    SidebarWidgetDVETransition* d = palette->dvePage();
    ASSERT_EQ(4, d->pages().size());
    EXPECT_EQ(35, d->styleCount());
    EXPECT_EQ(QStringLiteral("Push"), d->groupLabel()->text());
    // The pagers live on the palette and show only with the DVE page.
    EXPECT_EQ(palette.get(), d->leftPager()->parentWidget());
    EXPECT_FALSE(d->leftPager()->isVisible());
    palette->setCurrentTabByStyle(qmxTransitionStyleDVE);
    settle();
    EXPECT_TRUE(d->leftPager()->isVisible());
    EXPECT_TRUE(d->rightPager()->isVisible());
    click(d->rightPager());
    EXPECT_EQ(1, d->carousel()->currentPage());
    EXPECT_EQ(QStringLiteral("Squeeze"), d->groupLabel()->text());
    // Two steps left from page 1 go to 0 and then around to 3, the last of the four pages.
    click(d->leftPager());
    click(d->leftPager());
    EXPECT_EQ(3, d->carousel()->currentPage());
    EXPECT_EQ(QStringLiteral("Swoosh"), d->groupLabel()->text());
    // Turns the page on the carousel itself, without a pager. The label must follow that too, and
    // the step from 3 wraps forward to 0.
    d->carousel()->showNextPage();
    EXPECT_EQ(QStringLiteral("Push"), d->groupLabel()->text());
    palette->setCurrentTabByStyle(qmxTransitionStyleMix);
    settle();
    EXPECT_FALSE(d->leftPager()->isVisible());
    EXPECT_FALSE(d->rightPager()->isVisible());
    EXPECT_TRUE(writes().empty());
}

TEST_F(TransitionsTest, StingerSourcesComeFromTheMediaPlayers)
{
    for (int players : {0, 2, 4}) {
        SCOPED_TRACE(players);
        // build() appends to the list of models and connects anew, so what the previous round left
        // has to go first, the palette before the models.
        palette.reset();
        models.clear();
        build(players);
        SidebarModelStingerTransition* s = model(0)->stingerModel();
        ASSERT_TRUE(s);
        const auto sources = s->sources();
        ASSERT_EQ(players, sources.size());
        for (int j = 0; j < players; ++j) {
            // Names count from 1 while the list counts from 0. The code is made by adding to its
            // last character, so j = 2 gives "Media Player 3" and 'smp3'.
            EXPECT_EQ(QStringLiteral("Media Player %1").arg(j + 1), sources[j].name);
            EXPECT_EQ(qmxFourCC("smp1") + j, std::uint32_t(sources[j].source));
        }
        EXPECT_EQ(players, palette->stingerPage()->sourceBox()->count());
        sim().clearCallLog();
        // Neither the empty choice nor the first position past the end may send anything. With no
        // players at all, position 0 is already past the end.
        Q_EMIT palette->stingerPage()->sourceChanged(-1);
        Q_EMIT palette->stingerPage()->sourceChanged(players);
        EXPECT_TRUE(writes().empty());
    }
    // A source the list does not hold is not shown.
    QSignalSpy shown(model(0)->stingerModel(), &SidebarModelStingerTransition::sourceChanged);
    // The spy listens on the model of the last round, with four players. "None" is not among its
    // sources, so the report must not be passed on to the page.
    model(0)->stingerModel()->onSourceChanged(qmxStingerSourceNone);
    EXPECT_EQ(0, shown.size());
}

TEST_F(TransitionsTest, PremultipliedDisablesStingerKeying)
{
    build();
    SidebarWidgetStingerTransition* s = palette->stingerPage();
    setOnSwitcher("stinger", "pmuC", Value::ofInt(1));
    EXPECT_FALSE(s->keying()->isEnabled());
    setOnSwitcher("stinger", "pmuC", Value::ofInt(0));
    EXPECT_TRUE(s->keying()->isEnabled());
}

TEST_F(TransitionsTest, PaletteHeightsAndMissingStyles)
{
    // A switcher with neither stinger nor DVE: the two models are null, yet the palette keeps all
    // its pages and tabs and must cope with being told to show one of them.
    build(2, false, false);
    palette->setCurrentTabByStyle(qmxTransitionStyleStinger);
    EXPECT_EQ(3, palette->stack()->currentIndex()); // shown, though its tab is disabled
    // The height goes with the page shown, so the palette has to shrink again, to 83, when the
    // short mix page replaces the stinger page.
    EXPECT_EQ(403, palette->height());
    palette->setCurrentTabByStyle(qmxTransitionStyleMix);
    EXPECT_EQ(83, palette->height());
    // A style code that matches no page must leave the stack at a valid page, the first one.
    palette->setCurrentTabByStyle(QMXSwitcherTransitionStyle(qmxFourCC("zzzz")));
    EXPECT_EQ(0, palette->stack()->currentIndex());
    EXPECT_EQ(nullptr, model(0)->stingerModel());
    EXPECT_EQ(nullptr, model(0)->dveModel());
    // A tab bar returns an invalid rectangle for a tab that does not exist or is hidden, so this
    // shows that the stinger tab is still in its place.
    EXPECT_TRUE(palette->tabs()->tabRect(3).isValid());
}

// Separator lines in palette coordinates: the stack sits at (16, 42).
TEST_F(TransitionsTest, SeparatorLinesFollowThePageShown)
{
    build();
    // Worked out, the wipe lines are at 185, 241, 352 and 408 and the stinger line at 222. The 42
    // in each sum moves a position within the page into palette coordinates, so moving the stack
    // changes them all.
    const struct {
        QMXSwitcherTransitionStyle style;
        QList<int> lines;
    } rows[] = {
        {qmxTransitionStyleMix, {}},
        {qmxTransitionStyleDip, {}},
        // Around the rate field (159), between position and direction, below direction.
        {qmxTransitionStyleWipe, {42 + 159 - 16, 42 + 159 + 25 + 15, 42 + 295 + 15, 42 + 326 + 25 + 15}},
        {qmxTransitionStyleStinger, {42 + 140 + 25 + 15}},
    };
    for (const auto& row : rows) {
        palette->setCurrentTabByStyle(row.style);
        EXPECT_EQ(row.lines, palette->border()->lines()) << row.style;
    }
    // The DVE lines are taken from where the widgets really lie: one 15 below the direction group,
    // one 16 above the premultiplied box.
    palette->setCurrentTabByStyle(qmxTransitionStyleDVE);
    SidebarWidgetDVETransition* d = palette->dvePage();
    const QList<int> lines = palette->border()->lines();
    ASSERT_EQ(2, lines.size());
    EXPECT_EQ(42 + d->direction()->y() + d->direction()->height() + 15, lines[0]);
    EXPECT_EQ(42 + d->premultipliedBox()->y() - 16, lines[1]);
    EXPECT_EQ(27 + 613 + 31, palette->height());
}

TEST_F(TransitionsTest, TabFollowsTheShownBlocksStyle)
{
    build();
    // No settling follows, so the palette has to change page within the call. Both the stack and
    // the tab bar are checked because they must move together.
    UserModel::instance()->setActiveTransitionStyle(0, qmxTransitionStyleWipe);
    EXPECT_EQ(2, palette->stack()->currentIndex());
    EXPECT_EQ(2, palette->tabs()->currentIndex());
    UserModel::instance()->setActiveTransitionStyle(1, qmxTransitionStyleDVE); // another block
    EXPECT_EQ(2, palette->stack()->currentIndex());

    // Choosing a tab changes only the page shown.
    sim().clearCallLog();
    // Emitted by hand, so only the reaction to a user's choice is tested. The page changes, but
    // the transition style on the switcher must not.
    Q_EMIT palette->tabs()->currentChanged(1);
    EXPECT_EQ(1, palette->stack()->currentIndex());
    EXPECT_TRUE(writes().empty());

    // Block 1 was given the DVE style while block 0 was shown. That must not be lost: on switching
    // over, page 4 has to come up.
    palette->setCurrentModel(1); // the flush re-sends block 1's style
    EXPECT_EQ(4, palette->stack()->currentIndex());
    UserModel::instance()->setActiveTransitionStyle(0, qmxTransitionStyleDip);
    EXPECT_EQ(4, palette->stack()->currentIndex());
}

// Switching to block 2 leaves nothing of block 1: its changes reach no page,
// no user change reaches it, and none of its sinks stays on the switcher.
TEST_F(TransitionsTest, SwitchingBlocksLeavesNoConnectionToTheOldBlock)
{
    build();
    palette->setCurrentModel(1);
    settle();
    // A value of its own for block 1, so that the 77 set on block 0 afterwards would be noticed if
    // it reached the field.
    setOnSwitcher("mix", "rteC", Value::ofInt(40), 1);
    EXPECT_EQ(40, palette->mixPage()->rateEdit()->frames());
    setOnSwitcher("mix", "rteC", Value::ofInt(77), 0);
    setOnSwitcher("wipe", "patC", Value::ofInt(C("ciri")), 0);
    EXPECT_EQ(40, palette->mixPage()->rateEdit()->frames());
    EXPECT_FALSE(palette->wipePage()->patternButton(7)->isChecked());

    sim().clearCallLog();
    Q_EMIT palette->mixPage()->rateChanged(12);
    Q_EMIT palette->dvePage()->styleChanged(qmxDVEGraphicLogoWipe);
    // Uses the full paths from writes(), since calls() would shorten those of block 0, and the
    // block is what matters here.
    const auto w = writes();
    ASSERT_EQ(2u, w.size());
    for (const auto& r : w)
        EXPECT_EQ(0u, r.path.rfind(base(1), 0)) << r.path;

    // Showing a block registers its sinks; showing the other removes every
    // one of them again, one per style and one per listed input.
    auto count = [this](const char* method, const std::string& prefix) {
        // Counts the log entries for the method whose path begins with the prefix. An empty prefix
        // matches every path, which the last check of this test uses.
        int n = 0;
        for (const auto& r : sim().callLog())
            n += r.method == method && r.path.rfind(prefix, 0) == 0;
        return n;
    };
    // Each round starts with block 1 shown, goes to block 0 and back. The second round shows that
    // a block that was let go can be attached again and released just as completely.
    for (int round = 0; round < 2; ++round) {
        sim().clearCallLog();
        palette->setCurrentModel(0);
        settle();
        SidebarModelTransitions* first = model(0);
        ASSERT_TRUE(first->mixModel() && first->dipModel() && first->dveModel());
        // Has to be read while block 0 is shown, because its models are gone after the switch
        // back. It adds up the entries of the four input lists, each of which has its own sink.
        const int inputSinks = first->dipModel()->sources()->count() + first->wipeModel()->sources()->count() +
                               first->dveModel()->fillSources()->count() + first->dveModel()->cutSources()->count();
        // Five is one callback each for mix, dip, wipe, stinger and DVE; build() gives this
        // switcher all five. The sinks of the block left behind must go in the same switch.
        EXPECT_EQ(5, count("AddCallback", base(0)));
        EXPECT_EQ(5, count("RemoveCallback", base(1)));

        sim().clearCallLog();
        palette->setCurrentModel(1);
        settle();
        EXPECT_EQ(5, count("RemoveCallback", base(0)));
        EXPECT_EQ(0, count("AddCallback", base(0)));
        // Compared exactly, so a sink left behind on an input and one removed twice would both
        // fail.
        EXPECT_EQ(inputSinks, count("RemoveCallback", "input/"));
        EXPECT_EQ(nullptr, model(0)->mixModel());
    }

    // A detached block's models let go of nothing more when they go.
    sim().clearCallLog();
    // Resetting the entry instead of erasing it keeps block 1 at index 1. Block 1 is the one
    // shown, so block 0 must have nothing left to remove.
    models[0].reset();
    EXPECT_EQ(0, count("RemoveCallback", ""));
}

// The sidebar item builds the palette from the switcher's blocks.
TEST_F(TransitionsTest, SidebarItemBuildsOnePerBlock)
{
    connectToPreset(C("a4k3"));
    // Makes the item's createWidget() callable from the test and takes over its constructors
    // unchanged.
    class Probe : public SidebarModelItemTransitions {
    public:
        using SidebarModelItemTransitions::SidebarModelItemTransitions;
        QWidget* build() { return createWidget(); }
    };
    Probe item(switcher.get());
    // The test owns the widget. Being declared after the item, it is destroyed before it.
    std::unique_ptr<QWidget> w(item.build());
    auto* palette = qobject_cast<SidebarWidgetTransitions*>(w.get());
    ASSERT_TRUE(palette);
    EXPECT_EQ(2, palette->modelCount());
    // The models must be in block order, as the palette selects them by position.
    EXPECT_EQ(1, qobject_cast<SidebarModelTransitions*>(palette->models()[1])->meBlockIndex());
    EXPECT_EQ(304, palette->width());
}

// Pictures of every page for a person to look at.
TEST_F(TransitionsTest, Screenshots)
{
    build();
    // Puts the pages into states worth seeing: this pattern enables symmetry and both offsets, and
    // the border size below enables the border source.
    setOnSwitcher("wipe", "patC", Value::ofInt(C("ciri")));
    setOnSwitcher("wipe", "bdsC", Value::ofFloat(0.1));
    setOnSwitcher("dve", "styC", Value::ofInt(C("sutr")));
    setOnSwitcher("dve", "enkC", Value::ofInt(1));
    const struct {
        QMXSwitcherTransitionStyle style;
        const char* name;
    } shots[] = {{qmxTransitionStyleMix, "mix"},
                 {qmxTransitionStyleDip, "dip"},
                 {qmxTransitionStyleWipe, "wipe"},
                 {qmxTransitionStyleStinger, "stinger"},
                 {qmxTransitionStyleDVE, "dve"}};
    for (const auto& shot : shots) {
        palette->setCurrentTabByStyle(shot.style);
        settle();
        const QString file =
            screenshotDir() + QStringLiteral("/sidebar_transitions_%1.png").arg(QLatin1String(shot.name));
        // The only automatic check is that the picture could be written, so the directory has to
        // exist and be writable.
        EXPECT_TRUE(palette->grab().save(file)) << file.toStdString();
    }
}

} // namespace

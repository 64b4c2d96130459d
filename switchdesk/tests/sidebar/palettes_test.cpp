// The colour generator, fade-to-black and media player palettes against the
// simulated switcher in manual time, and every palette of the sidebar opened
// once against every model preset.
#include "SidebarSwitcherTest.h"

#include "APIBstr.h"
#include "ColourGeneratorPalette.h"
#include "FadeToBlackPalette.h"
#include "FakeCapture.h"
#include "MediaPlayerPalette.h"
#include "QtTestWait.h"
#include "SidebarButtons.h"
#include "SidebarContainer.h"
#include "SidebarModel.h"
#include "SidebarWidgets.h"

#include <QPropertyAnimation>
#include <QTest>

#include <memory>

using namespace pagetest;
using namespace sidebartest;
using qmxsim::Value;

namespace {

// One logged write to the switcher, cut down to the strings the tests compare. Expected lists can
// then be written as plain brace literals and compared whole, so a missing, extra or reordered
// call fails the check.
struct Call {
    std::string path;
    std::string method;
    std::string argument;
};
// The argument is compared as text, so an expected value must be spelled as the log spells it.
// Whole numbers are written out, such as "30", and fractions go through argText().
bool operator==(const Call& a, const Call& b)
{
    return a.path == b.path && a.method == b.method && a.argument == b.argument;
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Call. A
// failed comparison then reads me/0.SetInt(30) instead of raw bytes.
void PrintTo(const Call& c, std::ostream* os) { *os << c.path << "." << c.method << "(" << c.argument << ")"; }

// Takes a fresh copy of the write log on each call. The log keeps growing, so a test clears it
// just before the step it wants to look at.
std::vector<Call> calls()
{
    std::vector<Call> out;
    for (const auto& r : writes())
        out.push_back({r.path, r.method, r.argument});
    return out;
}

// Keeps the palettes and the models apart, so that each group can be destroyed at its own moment.
// The fixtures below add a build() that fills both, and hold raw pointers which own nothing.
class PalettesTest : public SidebarSwitcherTest {
protected:
    // The widgets go first, while the models they are connected to still exist. Resetting the
    // owner then deletes every model parented to it. The raw palette and model pointers of the
    // derived fixtures must not be used after this.
    void releaseWidgets() override
    {
        widgets.clear();
        owner.reset();
    }

    // Takes ownership of a widget made with new and hands the same pointer back for use in the
    // test. Do not delete it or give it a parent that would delete it too.
    template <class T>
    T* keep(T* widget)
    {
        widgets.emplace_back(widget);
        widget->show();
        return widget;
    }

    // Models are children of this object, as they are of the sidebar item.
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    // Declared after the owner on purpose: members are destroyed in reverse order, so widgets
    // still go before models when releaseWidgets() has not emptied the list.
    std::vector<std::unique_ptr<QWidget>> widgets;
};

// ---------------------------------------------------------------- colour generators

class ColourGeneratorTest : public PalettesTest {
protected:
    // Returns void because the ASSERT macros need a function without a result. The two inputs
    // looked up by id become the two models, in the same order as the palette's controls.
    void build()
    {
        // The scenario asks for two generators, so that both ids in the loop below can be found.
        connectTo(scenarioJson(C("a4k3"), 0, "\"colorGenerators\": 2"));
        for (QMXSwitcherInputId id : {2001, 2002}) {
            COMPtr<IQMXSwitcherInputIterator> it;
            ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()), 0);
            COMPtr<IQMXSwitcherInput> input;
            ASSERT_GE(it->GetById(id, input.releaseAndGetAddressOf()), 0);
            COMPtr<IQMXSwitcherInputColor> colour;
            ASSERT_GE(input->QueryInterface(IID_IQMXSwitcherInputColor, colour.releaseAndGetVoidAddressOf()), 0);
            // The size is read before the append, so it serves as the model's index: 0 for input
            // 2001, 1 for input 2002.
            models << new SidebarModelColourGenerator(models.size(), colour.get(), owner.get());
        }
        palette = keep(new SidebarWidgetColourGenerators);
        palette->connectToModels(models);
        // Flushing comes after connectToModels(), since a value published before the connection
        // would reach no control. The log is cleared last, so nothing done while building counts
        // in a test.
        for (auto* m : models)
            m->flush();
        settle();
        sim().clearCallLog();
    }
    // Changes the colour inside the simulated device, as if it came from elsewhere, and not
    // through the logged calls. Hue is in degrees, saturation and luma are fractions of 1.
    // Generator 1, for example, is written at "input/2002/color".
    void setColour(int generator, double hue, double sat, double luma)
    {
        const std::string path = "input/" + std::to_string(2001 + generator) + "/color";
        ASSERT_GE(device().set(path, qmxFourCC("HueC"), Value::ofFloat(hue)), 0);
        ASSERT_GE(device().set(path, qmxFourCC("SatC"), Value::ofFloat(sat)), 0);
        ASSERT_GE(device().set(path, qmxFourCC("LumC"), Value::ofFloat(luma)), 0);
        settle();
    }
    QList<SidebarModelColourGenerator*> models;
    SidebarWidgetColourGenerators* palette = nullptr;
};

TEST_F(ColourGeneratorTest, SwitcherValuesShowInBoxesAndSliders)
{
    build();
    setColour(0, 90, 0.5, 0.25);
    SidebarWidgetColourGeneratorControls* c = palette->controls()[0];
    // Boxes and sliders share one order throughout: index 0 is hue, 1 is saturation, 2 is luma.
    EXPECT_EQ(QStringLiteral("90.0\u00b0"), c->spinBoxes()[0]->text());
    EXPECT_EQ(QStringLiteral("50.0%"), c->spinBoxes()[1]->text());
    EXPECT_EQ(QStringLiteral("25.0%"), c->spinBoxes()[2]->text());
    // The sliders count in thousandths of the full range: 90 of 360 degrees is 250, a saturation
    // of 0.5 is 500 and a luma of 0.25 is 250.
    EXPECT_EQ(250, c->sliders()[0]->value());
    EXPECT_EQ(500, c->sliders()[1]->value());
    EXPECT_EQ(250, c->sliders()[2]->value());
    // The button holds its hue as a fraction of a turn, not in degrees: 90 / 360 = 0.25.
    EXPECT_NEAR(0.25, c->colourButton()->hue(), 1e-9);
    // Showing a value sends nothing back, nor does leaving a box unchanged.
    for (SidebarWidgetSpinBox* box : c->spinBoxes())
        Q_EMIT static_cast<QAbstractSpinBox*>(box)->editingFinished();
    EXPECT_TRUE(calls().empty());
}

TEST_F(ColourGeneratorTest, TypedHueIsSentInDegreesAndTheHueBoxWraps)
{
    build();
    setColour(0, 90, 0.5, 0.25);
    sim().clearCallLog();
    SidebarWidgetSpinBox* hue = palette->controls()[0]->spinBoxes()[0];
    // userSetValue() takes the path of a user's edit, which sends the colour. The plain setValue()
    // further down is used just to place the box at its upper end.
    hue->userSetValue(180);
    const std::string path = "input/2001/color";
    EXPECT_EQ((std::vector<Call>{{path, "SetHue", argText(180)},
                                 {path, "SetSaturation", argText(0.5)},
                                 {path, "SetLuma", argText(0.25)}}),
              calls());
    settle();

    hue->setValue(360);
    // One step up from 360 lands on 0, not on 1: the step goes from one end of the range to the
    // other.
    hue->stepBy(1);
    EXPECT_DOUBLE_EQ(0.0, hue->value());

    // A slider sends its fraction of the whole.
    sim().clearCallLog();
    // Naming the base class picks QSlider's own setValue(), which here stands for a move by the
    // user and is sent on. 750 thousandths become a luma of 0.75.
    palette->controls()[0]->sliders()[2]->QSlider::setValue(750);
    ASSERT_EQ(3u, calls().size());
    // Luma is the last of the three calls, after hue and saturation, hence index 2.
    EXPECT_EQ((Call{path, "SetLuma", argText(0.75)}), calls()[2]);
}

// A typed value is one colour change (hue, saturation and luma together),
// however editing finishes.
TEST_F(ColourGeneratorTest, ATypedValueIsSentOnce)
{
    build();
    setColour(0, 90, 0.5, 0.25);
    SidebarWidgetColourGeneratorControls* c = palette->controls()[0];
    const std::string path = "input/2001/color";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Lets the reports of the previous round arrive before the log is cleared, so that they
        // cannot be counted in this one.
        settle();
        sim().clearCallLog();
        typeAndLeave(c->spinBoxes()[i], QStringLiteral("40"));
        // One colour change is three calls. If typing and leaving the box each sent the value,
        // there would be six.
        EXPECT_EQ(3u, calls().size());
        settle();
        sim().clearCallLog();
        // cleanText() leaves out the prefix and suffix, so this types exactly the number on show.
        // Since the value does not change, not even one call may follow.
        typeAndLeave(c->spinBoxes()[i], c->spinBoxes()[i]->cleanText());
        EXPECT_TRUE(calls().empty()) << "the shown value typed again";
    }
}

// A colour change carries all three parts: those the user did not touch go
// back as the switcher holds them, not as their boxes' or handles' rounding.
TEST_F(ColourGeneratorTest, AnUntouchedPartKeepsTheSwitchersValue)
{
    build();
    // These values do not survive rounding. The boxes show one decimal, so the hue would come back
    // as 123.5 and the luma as 0.679, while a slider would hold the saturation as 333 thousandths.
    // The tight tolerances below tell each of these from the real value.
    setColour(0, 123.456, 0.33333, 0.6789);
    SidebarWidgetColourGeneratorControls* c = palette->controls()[0];
    const std::string path = "input/2001/color";
    // Gives the argument of the first matching call as a number. With no such call it returns -1,
    // which lies outside the range of all three parts and so fails whichever check uses it.
    auto sent = [&](const char* method) {
        for (const Call& call : calls())
            if (call.path == path && call.method == method)
                return std::stod(call.argument);
        return -1.0;
    };
    sim().clearCallLog();
    typeAndLeave(c->spinBoxes()[1], QStringLiteral("50"));
    EXPECT_NEAR(123.456, sent("SetHue"), 1e-6);
    EXPECT_NEAR(0.5, sent("SetSaturation"), 1e-9);
    EXPECT_NEAR(0.6789, sent("SetLuma"), 1e-9);

    // Puts the saturation back from the 0.5 just typed to 0.33333, so that the slider step starts
    // from a value that rounding would spoil again.
    setColour(0, 123.456, 0.33333, 0.6789);
    sim().clearCallLog();
    c->sliders()[2]->QSlider::setValue(750);
    EXPECT_NEAR(123.456, sent("SetHue"), 1e-6);
    EXPECT_NEAR(0.33333, sent("SetSaturation"), 1e-9);
    EXPECT_NEAR(0.75, sent("SetLuma"), 1e-9);
}

TEST_F(ColourGeneratorTest, TwoGeneratorsSideBySide)
{
    build();
    const QList<SidebarWidgetRadioButton*> radios = palette->radioButtons();
    ASSERT_EQ(2, radios.size());
    EXPECT_EQ(QStringLiteral("Color 1:"), radios[0]->text());
    EXPECT_EQ(QStringLiteral("Color 2:"), radios[1]->text());
    // The same y for both radio buttons is what proves that the groups stand next to each other
    // and not one below the other.
    EXPECT_EQ(radios[0]->y(), radios[1]->y());
    EXPECT_TRUE(radios[0]->isChecked());
    EXPECT_EQ(QSize(304, 198), palette->size());

    // Using a control of a generator also selects it. Generators are counted from 0, so "Color 2:"
    // is number 1.
    Q_EMIT palette->controls()[1]->colourButton()->pressed();
    EXPECT_EQ(1, palette->currentGenerator());
    EXPECT_FALSE(radios[0]->isChecked());
    EXPECT_TRUE(radios[1]->isChecked());
    // The second generator's own values (240 degrees, full, half).
    EXPECT_EQ(QStringLiteral("240.0\u00b0"), palette->controls()[1]->spinBoxes()[0]->text());

    // A change of one generator leaves the other's controls alone.
    setColour(1, 30, 1, 0.5);
    // The first generator still shows its starting hue. Had the change gone to the wrong controls,
    // this box would read 30 degrees.
    EXPECT_EQ(QStringLiteral("0.0\u00b0"), palette->controls()[0]->spinBoxes()[0]->text());
    EXPECT_TRUE(palette->grab().save(screenshotDir() + "/colour_generators.png"));
}

// A slider the user holds is not moved by the switcher; the others are.
TEST_F(ColourGeneratorTest, HeldSliderStaysUnderThePointer)
{
    build();
    SidebarWidgetColourGeneratorControls* c = palette->controls()[0];
    // Marks the handle as held, just as a mouse press on it would.
    c->sliders()[0]->setSliderDown(true);
    c->sliders()[0]->QSlider::setValue(100);
    setColour(0, 180, 0.3, 0.6);
    // The hue reported is 180 degrees, which would put a free handle at 500. The held one stays at
    // 100, while saturation and luma follow to 300 and 600.
    EXPECT_EQ(100, c->sliders()[0]->value());
    EXPECT_EQ(300, c->sliders()[1]->value());
    EXPECT_EQ(600, c->sliders()[2]->value());
    c->sliders()[0]->setSliderDown(false);
}

// ---------------------------------------------------------------- fade to black

class FadeToBlackTest : public PalettesTest {
protected:
    // Makes one model for each M/E block, all sharing the switcher's single audio mixer. The
    // palette shows one of them at a time, chosen by setCurrentModel().
    void build()
    {
        connectToPreset(C("a4k3"));
        COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
        ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()), 0);
        ASSERT_GE(switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf()), 0);
        QList<SidebarBlockModel*> models;
        // A new pointer each turn receives the next block. Any result other than S_OK ends the
        // walk, and the count checked afterwards catches one that ended early.
        for (;;) {
            COMPtr<IQMXSwitcherMixEffectBlock> block;
            if (it->Next(block.releaseAndGetAddressOf()) != S_OK)
                break;
            models << new SidebarModelFadeToBlack(block.get(), mixer.get(), owner.get());
        }
        ASSERT_EQ(2, models.size());
        palette = keep(new SidebarWidgetFadeToBlack);
        palette->setModels(models);
        palette->setCurrentModel(0);
        settle();
        sim().clearCallLog();
    }
    // Also used by the tests to change the audio setting without going through the palette, as
    // another panel would.
    COMPtr<IQMXSwitcherAudioMixer> mixer;
    SidebarWidgetFadeToBlack* palette = nullptr;
};

TEST_F(FadeToBlackTest, RateGoesToTheShownBlockOnly)
{
    build();
    EXPECT_EQ(QSize(304, 57), palette->size());
    // Emitting the signal stands for a finished edit in the rate field. The number in the path is
    // the block's index, so "me/0" is the block chosen in build().
    Q_EMIT palette->rateEdit()->framesChanged(30);
    EXPECT_EQ((std::vector<Call>{{"me/0", "SetInt", "30"}}), calls());
    settle();
    EXPECT_EQ(30, device().getInt("me/0", qmxMEFadeToBlackRate));

    palette->setCurrentModel(1);
    settle();
    sim().clearCallLog();
    Q_EMIT palette->rateEdit()->framesChanged(12);
    EXPECT_EQ((std::vector<Call>{{"me/1", "SetInt", "12"}}), calls());
    settle();
    // A change on the hidden block does not reach the palette.
    ASSERT_GE(device().set("me/0", qmxMEFadeToBlackRate, Value::ofInt(50)), 0);
    settle();
    // The hidden block now has a rate of 50. The field must still show the 12 of block 1, which is
    // the one on display.
    EXPECT_EQ(12, palette->rateEdit()->frames());
}

// Return in the rate field, or focus passing through it, with nothing
// changed sends nothing, on either block.
TEST_F(FadeToBlackTest, AnUnchangedRateSendsNothing)
{
    build();
    for (int block : {0, 1}) {
        SCOPED_TRACE(block);
        palette->setCurrentModel(block);
        // Switching blocks makes the palette take over another rate. That has to be finished, and
        // the log cleared, before the keys are tried.
        settle();
        sim().clearCallLog();
        // Return goes through the field's real key handling. The signal emitted next covers the
        // other way an edit can finish, when focus leaves.
        QTest::keyClick(palette->rateEdit(), Qt::Key_Return);
        Q_EMIT palette->rateEdit()->editingFinished();
        settle();
        EXPECT_TRUE(calls().empty());
    }
}

TEST_F(FadeToBlackTest, AudioFollowOnlyOnTheFirstBlock)
{
    build();
    SidebarWidgetCheckBox* box = palette->audioFollowBox();
    EXPECT_TRUE(box->isEnabled());
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the first free
    // column. The box starts 21 pixels further on.
    EXPECT_EQ(palette->rateEdit()->geometry().right() + 1 + 21, box->x());
    box->click();
    EXPECT_EQ((std::vector<Call>{{"audio", "SetProgramOutFollowFadeToBlack", "1"}}), calls());
    settle();
    EXPECT_TRUE(box->isChecked());
    // This change comes from the mixer and not from the box, and the box has to follow it.
    ASSERT_GE(mixer->SetProgramOutFollowFadeToBlack(0), 0);
    settle();
    EXPECT_FALSE(box->isChecked());

    palette->setCurrentModel(1);
    settle();
    ASSERT_GE(mixer->SetProgramOutFollowFadeToBlack(1), 0);
    settle();
    // The mixer's setting is on at this point, yet the box is both disabled and unchecked, because
    // the second block does not offer it. The setting itself is kept, as the return to block 0
    // shows.
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(palette->grab().save(screenshotDir() + "/fade_to_black_block2.png"));
    palette->setCurrentModel(0);
    settle();
    EXPECT_TRUE(box->isEnabled());
    // The setting was switched on while block 0 was hidden, so its model must hand over the
    // current state when it is shown again.
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(palette->grab().save(screenshotDir() + "/fade_to_black.png"));
}

// ---------------------------------------------------------------- media players

class MediaPlayersTest : public PalettesTest {
protected:
    void build()
    {
        // Two clips and twenty stills fix the length of every media list at 22 entries. The clips
        // take rows 0 and 1, the stills rows 2 to 21.
        connectTo(scenarioJson(C("a4k3"), 0, "\"mediaPlayers\": 2, \"clips\": 2, \"stills\": 20"));
        ASSERT_GE(switcher->QueryInterface(IID_IQMXSwitcherMediaPool, pool.releaseAndGetVoidAddressOf()), 0);
        COMPtr<IQMXSwitcherMediaPlayerIterator> it;
        ASSERT_GE(switcher->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, it.releaseAndGetVoidAddressOf()), 0);
        for (;;) {
            COMPtr<IQMXSwitcherMediaPlayer> player;
            if (it->Next(player.releaseAndGetAddressOf()) != S_OK)
                break;
            // Kept so that the tests can change a player's source or loop setting directly and
            // watch the palette react.
            players.push_back(player);
            models << new SidebarModelMediaPlayer(models.size(), pool.get(), player.get(), owner.get());
        }
        palette = keep(new SidebarWidgetMediaPlayers);
        palette->connectToModels(models);
        for (auto* m : models)
            m->flush();
        settle();
        sim().clearCallLog();
    }
    // Uploads one frame into the clip and makes it a valid one-frame clip.
    void makeClip(std::uint32_t index, const char* name)
    {
        // Lives on the stack, so the reference counts are fixed numbers and Release() never
        // deletes it. It must therefore outlive the lock, and the same object is passed to
        // Unlock() at the end.
        struct Locker : IQMXSwitcherLockCallback {
            bool obtained = false;
            HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
            ULONG AddRef() override { return 2; }
            ULONG Release() override { return 1; }
            HRESULT LockObtained() override
            {
                obtained = true;
                return S_OK;
            }
        } locker;
        COMPtr<IQMXSwitcherClip> clip;
        ASSERT_GE(pool->GetClip(index, clip.releaseAndGetAddressOf()), 0);
        ASSERT_GE(clip->Lock(&locker), 0);
        // The lock is granted through the callback, not by the return value of Lock(). In manual
        // time nothing moves by itself, so the clock is advanced step by step, up to 100 times.
        for (int i = 0; i < 100 && !locker.obtained; ++i)
            advance(1);
        ASSERT_TRUE(locker.obtained);
        COMPtr<IQMXSwitcherFrame> frame;
        ASSERT_GE(pool->CreateFrame(qmxPixelFormat10BitYUVA, 1920, 1080, frame.releaseAndGetAddressOf()), 0);
        ASSERT_GE(clip->Upload(0, frame.get()), 0);
        BOOL valid = 0;
        // The upload also needs time. The frame has to be valid before the clip is declared valid
        // with it, so this waits for up to 400 steps.
        for (int i = 0; i < 400 && !valid; ++i) {
            advance(1);
            clip->IsFrameValid(0, &valid);
        }
        ASSERT_TRUE(valid);
        ScopedBstr text(QString::fromUtf8(name));
        // The second argument is the number of frames: just the one uploaded at index 0.
        ASSERT_GE(clip->SetValid(text.get(), 1), 0);
        ASSERT_GE(clip->Unlock(&locker), 0);
        settle();
    }
    // The list update waits 15 ms after the last change.
    void waitForList(SidebarWidgetComboBox* combo, const QString& item, int index)
    {
        // Runs the event loop until the entry has the wanted text, instead of sleeping for a fixed
        // time. If it never does, the failure prints the text found.
        EXPECT_TRUE(sdtest::processEventsUntil([&] { return combo->itemText(index) == item; }))
            << combo->itemText(index).toStdString();
    }
    COMPtr<IQMXSwitcherMediaPool> pool;
    std::vector<COMPtr<IQMXSwitcherMediaPlayer>> players;
    QList<SidebarModelMediaPlayer*> models;
    SidebarWidgetMediaPlayers* palette = nullptr;
};

TEST_F(MediaPlayersTest, GroupsListsAndHeight)
{
    build();
    ASSERT_EQ(2, palette->controls().size());
    EXPECT_EQ(299, palette->height());
    // The dividing line at 149 is the middle one of 299 rows: 149 rows for each player above and
    // below it.
    EXPECT_EQ(QList<int>({149}), palette->border()->lines());
    EXPECT_EQ(QStringLiteral("Player 2"), palette->controls()[1]->nameLabel()->text());
    SidebarWidgetComboBox* combo = palette->controls()[0]->mediaCombo();
    // 2 clips + 20 stills = 22 entries. The last still is therefore at row 2 + 19 = 21.
    ASSERT_EQ(22, combo->count());
    EXPECT_EQ(QStringLiteral("Clip 1"), combo->itemText(0));
    EXPECT_EQ(QStringLiteral("Clip 2"), combo->itemText(1));
    EXPECT_EQ(QStringLiteral("Still 1"), combo->itemText(2));
    EXPECT_EQ(QStringLiteral("Still 20"), combo->itemText(21));

    makeClip(0, "Intro");
    waitForList(combo, QStringLiteral("Clip 1: Intro"), 0);
    // Both players draw on the same media pool, so a new clip name has to appear in each list.
    EXPECT_EQ(QStringLiteral("Clip 1: Intro"), palette->controls()[1]->mediaCombo()->itemText(0));
    // An invalid clip loses its name in the list.
    COMPtr<IQMXSwitcherClip> clip;
    ASSERT_GE(pool->GetClip(0, clip.releaseAndGetAddressOf()), 0);
    ASSERT_GE(clip->SetInvalid(), 0);
    settle();
    waitForList(combo, QStringLiteral("Clip 1"), 0);
}

TEST_F(MediaPlayersTest, StillDisablesTheButtonsAndAPlayingClipLightsPlay)
{
    build();
    SidebarWidgetMediaPlayerControls* c = palette->controls()[0];
    // Sources are counted from 0 and named from 1, so still 4 is listed as "Still 5".
    ASSERT_GE(players[0]->SetSource(qmxMediaPlayerSourceTypeStill, 4), 0);
    settle();
    EXPECT_EQ(QStringLiteral("Still 5"), c->mediaCombo()->currentText());
    for (auto* b : {c->atStartButton(), c->playButton(), c->prevButton(), c->nextButton(), c->loopButton()})
        EXPECT_FALSE(b->isEnabled());

    makeClip(1, "Loop");
    sim().clearCallLog();
    // activated() is the signal a combo box sends for a user's choice, as opposed to an index set
    // by code. Row 1 is clip 1, which the log writes as a type code followed by the index.
    c->mediaCombo()->activated(1); // the user picks Clip 2
    EXPECT_EQ((std::vector<Call>{{"mediaplayer/0", "SetSource", "smpc 1"}}), calls());
    settle();
    for (auto* b : {c->atStartButton(), c->playButton(), c->prevButton(), c->nextButton(), c->loopButton()})
        EXPECT_TRUE(b->isEnabled());
    // The clip has just been loaded and has not been played, so it stands at its beginning.
    EXPECT_TRUE(c->atStartButton()->isChecked());

    Q_EMIT c->playButton()->pressed();
    settle();
    EXPECT_TRUE(c->playButton()->isChecked());
    // Single steps are off while the clip runs. The second press on the play button stops it and
    // brings them back.
    EXPECT_FALSE(c->prevButton()->isEnabled());
    EXPECT_FALSE(c->nextButton()->isEnabled());
    EXPECT_TRUE(palette->grab().save(screenshotDir() + "/media_players.png"));
    Q_EMIT c->playButton()->pressed();
    settle();
    EXPECT_FALSE(c->playButton()->isChecked());
    EXPECT_TRUE(c->prevButton()->isEnabled());

    // While the controls are off, state reports leave the buttons alone.
    ASSERT_GE(players[0]->SetSource(qmxMediaPlayerSourceTypeStill, 0), 0);
    settle();
    ASSERT_GE(players[0]->SetLoop(1), 0);
    settle();
    // The player is now set to loop, but with a still loaded the button must not light up.
    EXPECT_FALSE(c->loopButton()->isChecked());
}

TEST_F(MediaPlayersTest, TransportButtonsSendTheirCalls)
{
    build();
    makeClip(0, "Intro");
    ASSERT_GE(players[0]->SetSource(qmxMediaPlayerSourceTypeClip, 0), 0);
    settle();
    SidebarWidgetMediaPlayerControls* c = palette->controls()[0];
    sim().clearCallLog();
    // The clip stands on frame 0, so stepping back sends 0 again, not a negative number and not
    // the last frame.
    Q_EMIT c->prevButton()->pressed();
    EXPECT_EQ((std::vector<Call>{{"mediaplayer/0", "SetClipFrame", "0"}}), calls());
    settle();
    sim().clearCallLog();
    Q_EMIT c->nextButton()->pressed();
    Q_EMIT c->loopButton()->pressed();
    Q_EMIT c->atStartButton()->pressed();
    c->mediaCombo()->activated(0); // the current entry again
    // Stepping forward sends the current frame plus one, 0 + 1 = 1. Picking the entry already
    // chosen is sent too, unlike an unchanged value in a box.
    EXPECT_EQ((std::vector<Call>{{"mediaplayer/0", "SetClipFrame", "1"},
                                 {"mediaplayer/0", "SetLoop", "1"},
                                 {"mediaplayer/0", "SetAtBeginning", ""},
                                 {"mediaplayer/0", "SetSource", "smpc 0"}}),
              calls());
}

// ---------------------------------------------------------------- every palette

void finishFades(QObject* view)
{
    // Jumps each running fade to its end instead of waiting for it in real time. Reaching the full
    // duration ends the animation, and the settling afterwards lets whatever follows from that
    // take place.
    for (QPropertyAnimation* a : view->findChildren<QPropertyAnimation*>())
        if (a->state() == QAbstractAnimation::Running)
            a->setCurrentTime(a->duration());
    settle();
}

// The capture object belongs to the fixture because each sidebar in the test body is given its
// address, and so it has to live longer than they do.
struct EveryPalette : PageTest {
    FakeCapture capture;
};

// Each listed palette, opened once against each model preset, shows a
// built widget: none is left open and blank.
TEST_F(EveryPalette, OpensBuiltOnEveryModel)
{
    prepare();
    for (std::uint32_t product : qmxsim::Simulator::presetProductCodes()) {
        connectToPreset(product);
        // A new sidebar for each preset, destroyed at the end of the turn, so no open palette is
        // carried over from one model to the next.
        SidebarContainer sidebar(&capture, nullptr);
        sidebar.resize(330, 900);
        sidebar.show();
        sidebar.setSwitcher(switcher.get());
        sidebar.setActiveMEBlocks({0});
        settle();
        ASSERT_NE(nullptr, sidebar.model());
        for (SidebarModelItem* item : sidebar.model()->items()) {
            const QString title = item->header()->title();
            // The slot is called by name, so renaming it still compiles. The check with isShown()
            // below is what would fail then.
            QMetaObject::invokeMethod(item, "onHeaderPressed");
            finishFades(sidebar.view());
            // Names the model and the palette in every failure, since one test body runs through
            // all the combinations.
            const std::string where = device().name() + " " + title.toStdString();
            EXPECT_TRUE(sidebar.view()->isShown(item->palette())) << where;
            QWidget* widget = item->palette()->widget();
            ASSERT_NE(nullptr, widget) << where;
            EXPECT_GT(widget->height(), 0) << where;
            EXPECT_EQ(304, widget->width()) << where;
            // The same slot closes the palette again. Its fade is finished too, so the next
            // palette is opened with the others closed.
            QMetaObject::invokeMethod(item, "onHeaderPressed");
            finishFades(sidebar.view());
        }
        // Detaches the sidebar before the next turn connects to a different preset.
        sidebar.setSwitcher(nullptr);
    }
}

} // namespace

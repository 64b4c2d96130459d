// Mix-effect blocks, upstream keys, key and transition parameters and the
// DVE hand-over in profiles, against the simulated switcher.
#include "ProfileMixEffectNodes.h"
#include "ProfileTasks.h"
#include "StateNodesTestSupport.h"

#include <QThread>
#include <QXmlStreamReader>

#include <atomic>
#include <thread>

using namespace statetest;
using namespace testsupport;

namespace {

const QStringList kArea = {QStringLiteral("MixEffectBlocks")};

class MixEffectNodesTest : public StateTest {};

// Saved from a random state, restored onto a fresh switcher of the same
// model, saved again: the two files are the same, for every model.
TEST_F(MixEffectNodesTest, RandomStateRoundTripsOnEveryModel)
{
    roundTripOnEveryModel(kArea, {"me/"}, QStringLiteral("MixEffectBlock"));
}

TEST_F(MixEffectNodesTest, ValuesAreWrittenWithTheirScaleAndDecimals)
{
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.set("me/0", qmxMETransitionPosition, qmxsim::Value::ofFloat(0.5)));
    ASSERT_EQ(S_OK, dev.set("me/0/key/0/chroma", qmxFourCC("hueC"), qmxsim::Value::ofFloat(123.44)));
    ASSERT_EQ(S_OK, dev.set("me/0/key/0/pattern", qmxFourCC("hzoC"), qmxsim::Value::ofFloat(-0.25)));
    ASSERT_EQ(S_OK, dev.set("me/0/key/0/chroma", qmxFourCC("gneC"), qmxsim::Value::ofFloat(0.5)));
    ASSERT_EQ(S_OK, dev.set("me/0", qmxMEFadeToBlackRate, qmxsim::Value::ofInt(30)));
    settle();
    const QByteArray doc = save(kArea);
    EXPECT_EQ("50", attributeOf(doc, "TransitionStyle", "transitionPosition"));
    EXPECT_EQ("123.4", attributeOf(doc, "ChromaParameters", "hue"));
    EXPECT_EQ("50", attributeOf(doc, "ChromaParameters", "gain"));
    EXPECT_EQ("-0.25", attributeOf(doc, "PatternParameters", "xPosition"));
    EXPECT_EQ("30", attributeOf(doc, "FadeToBlack", "rate"));
    EXPECT_EQ("False", attributeOf(doc, "FadeToBlack", "isFullyBlack"));
    EXPECT_EQ("0", attributeOf(doc, "MixEffectBlock", "index"));
    EXPECT_EQ(4, countElements(doc, "Key"));
    // Key frames that are not stored are not saved.
    EXPECT_EQ(0, countElements(doc, "KeyFrameA"));
}

// The restore writes in passes: the T-bar goes to the start with the block,
// the saved current style becomes the next one in pass 1, the position
// follows in pass 2 and the saved next style last.
TEST_F(MixEffectNodesTest, RestoreWritesStylesAndPositionInTheirPasses)
{
    auto dev = sim().device();
    auto tp = block(0).query<IQMXSwitcherTransitionParameters>();
    ASSERT_EQ(S_OK, tp->SetNextTransitionStyle(qmxTransitionStyleMix));
    ASSERT_EQ(S_OK, dev.set("me/0", qmxMETransitionPosition, qmxsim::Value::ofFloat(0.5)));
    settle();
    QByteArray doc = save(kArea);
    // A file whose current style is DVE and whose next style is Mix.
    doc.replace("style=\"Mix\" nextStyle=\"Mix\"", "style=\"DVE\" nextStyle=\"Mix\"");
    ASSERT_EQ("DVE", attributeOf(doc, "TransitionStyle", "style"));

    connectPreset(qmxProductWendra2);
    sim().clearCallLog();
    EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
    QStringList order;
    for (const auto& c : sim().callLog()) {
        if (c.path != "me/0" && c.path != "me/0/transition")
            continue;
        if (c.method == "SetFloat" || c.method == "SetNextTransitionStyle")
            order << QString::fromStdString(c.method + " " + c.argument);
    }
    ASSERT_GE(order.size(), 4);
    EXPECT_TRUE(order.first().startsWith("SetFloat 0")) << order.join(" | ").toStdString();
    EXPECT_EQ("SetNextTransitionStyle dvee", order.at(order.size() - 3).toStdString().substr(0, 27));
    EXPECT_TRUE(order.at(order.size() - 2).startsWith("SetFloat 0.5")) << order.join(" | ").toStdString();
    EXPECT_TRUE(order.last().startsWith("SetNextTransitionStyle mixx")) << order.join(" | ").toStdString();
    QMXSwitcherTransitionStyle next{};
    block(0).query<IQMXSwitcherTransitionParameters>()->GetNextTransitionStyle(&next);
    EXPECT_EQ(qmxTransitionStyleMix, next);
}

// A profile from a model with two blocks of four keys, read on one with one
// block of one key: the second block and the keys past the first cannot be
// restored, selection bits of missing keys are dropped, and nothing is
// written to objects the target lacks.
TEST_F(MixEffectNodesTest, ProfileFromALargerModelRestoresWhatTheTargetHas)
{
    connectPreset(qmxProductLorvic2);
    auto tp = block(0).query<IQMXSwitcherTransitionParameters>();
    ASSERT_EQ(S_OK, tp->SetNextTransitionSelection(QMXSwitcherTransitionSelection(1 | 2 | 8)));
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.set("me/1/transition/mix", qmxFourCC("rteC"), qmxsim::Value::ofInt(77)));
    ASSERT_EQ(S_OK, dev.set("me/0/key/0/luma", qmxFourCC("clpC"), qmxsim::Value::ofFloat(0.25)));
    settle();
    const QByteArray doc = save(kArea);
    ASSERT_EQ(2, countElements(doc, "MixEffectBlock"));
    EXPECT_EQ("Background, Key1, Key3", attributeOf(doc, "NextTransition", "nextSelection"));

    connectPreset(qmxProductCorrin);
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    QXmlStreamReader reader(doc);
    tree->readXml(QString(), reader);
    ProfileNode* blocks = tree->root()->findChild(QStringLiteral("MixEffectBlocks"));
    ASSERT_TRUE(blocks);
    ASSERT_EQ(2, blocks->children().size());
    EXPECT_TRUE(blocks->children().at(0)->isRestorable());
    EXPECT_FALSE(blocks->children().at(1)->isRestorable());
    EXPECT_EQ("M/E 2", blocks->children().at(1)->itemName());
    ProfileNode* keys = blocks->children().at(0)->findChild(QStringLiteral("Keys"));
    ASSERT_EQ(4, keys->children().size());
    EXPECT_TRUE(keys->children().at(0)->isRestorable());
    for (int k = 1; k < 4; ++k)
        EXPECT_FALSE(keys->children().at(k)->isRestorable());
    EXPECT_EQ("M/E 1", keys->children().at(3)->groupName());
    uint next = 0;
    static_cast<ProfilePropertyU32*>(blocks->children()
                                         .at(0)
                                         ->findChild(QStringLiteral("NextTransition"))
                                         ->findProperty(QStringLiteral("nextSelection")))
        ->getU32(next);
    EXPECT_EQ(3u, next); // Background and Key1

    // The restore writes what the target has, and refuses only sources the
    // target does not have.
    sim().clearCallLog();
    const int errors = restoreWhileRunning(doc);
    int refused = 0;
    for (const auto& call : setterCalls()) {
        EXPECT_EQ(0u, call.path.find("me/0")) << call.path;
        EXPECT_EQ(std::string::npos, call.path.find("key/1")) << call.path;
        if (call.result < 0) {
            ++refused;
            EXPECT_TRUE(call.method.find("Input") != std::string::npos || call.method == "SetInt") << call.method;
        }
    }
    EXPECT_GE(errors, refused);
    EXPECT_DOUBLE_EQ(0.25, sim().device().getFloat("me/0/key/0/luma", qmxFourCC("clpC")));
    EXPECT_EQ(25, sim().device().getInt("me/0/transition/mix", qmxFourCC("rteC")));
}

// ---- DVE hand-over

// A profile whose next style is DVE frees the DVE first: every block's DVE
// next style becomes Mix and every key that can fly leaves the air and the
// next selection, before anything of the blocks is written.
TEST_F(MixEffectNodesTest, SavedDveStyleFreesTheDveBeforeTheBlocks)
{
    auto tp = block(0).query<IQMXSwitcherTransitionParameters>();
    ASSERT_EQ(S_OK, tp->SetNextTransitionStyle(qmxTransitionStyleDVE));
    settle();
    const QByteArray doc = save(kArea);
    ASSERT_EQ("DVE", attributeOf(doc, "TransitionStyle", "nextStyle"));

    connectPreset(qmxProductWendra2);
    ASSERT_EQ(S_OK, key(0, 2)->SetOnAir(1));
    ASSERT_EQ(S_OK, block(0).query<IQMXSwitcherTransitionParameters>()->SetNextTransitionSelection(
                        QMXSwitcherTransitionSelection(1 | 2 | 16)));
    settle();
    sim().clearCallLog();
    EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
    std::vector<std::string> calls;
    for (const auto& c : sim().callLog())
        if (c.method.compare(0, 3, "Set") == 0 || c.method == "AddCallback")
            calls.push_back(c.path + " " + c.method + " " + c.argument);
    ASSERT_FALSE(calls.empty());
    // Keys off air and out of the selection before the first block write.
    auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].compare(0, text.size(), text) == 0)
                return int(i);
        return -1;
    };
    const int offAir = at("me/0/key/2 SetOnAir 0");
    const int selection = at("me/0/transition SetNextTransitionSelection 1");
    const int firstWrite = at("me/0 SetFloat");
    ASSERT_GE(offAir, 0);
    ASSERT_GE(selection, 0);
    ASSERT_GE(firstWrite, 0);
    EXPECT_LT(offAir, firstWrite);
    EXPECT_LT(selection, firstWrite);
    EXPECT_GE(at("me/0/key/3 AddCallback"), 0);
}

// The switcher takes a DVE key type or a key's flying only while no other
// key uses the DVE. A profile that makes a key a DVE key or a flying key,
// even off air, is restored onto a switcher with another key flying on air:
// the DVE is freed first, and the key takes the saved value.
TEST_F(MixEffectNodesTest, KeyMadeDveOrFlyingWhileAnotherKeyFliesOnAir)
{
    const struct {
        const char* what;
        std::function<HRESULT(IQMXSwitcherKey*)> make;
        std::uint32_t path;
        const char* object;
        std::int64_t value;
    } cases[] = {
        {"a DVE key", [](IQMXSwitcherKey* k) { return k->SetType(qmxKeyTypeDVE); }, qmxFourCC("typC"), "me/0/key/1",
         qmxKeyTypeDVE},
        {"a flying key",
         [](IQMXSwitcherKey* k) {
             auto fly = COMPtr<IQMXSwitcherKey>(k).query<IQMXSwitcherKeyFlyParameters>();
             return fly ? fly->SetFly(1) : E_NOINTERFACE;
         },
         qmxFourCC("flyC"), "me/0/key/1/fly", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        connectPreset(qmxProductWendra2);
        ASSERT_EQ(S_OK, c.make(key(0, 1).get()));
        settle();
        const QByteArray doc = save(kArea);

        connectPreset(qmxProductWendra2);
        // A key restored after key 1, so that the profile's own values for
        // it come too late to free the DVE.
        auto fly = key(0, 2).query<IQMXSwitcherKeyFlyParameters>();
        ASSERT_TRUE(fly);
        ASSERT_EQ(S_OK, fly->SetFly(1));
        ASSERT_EQ(S_OK, key(0, 2)->SetOnAir(1));
        settle();
        ASSERT_EQ(0, sim().device().getInt("me/0/key/1", qmxFourCC("cbdC"))) << "key 2 holds the DVE";
        EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
        EXPECT_EQ(c.value, sim().device().getInt(c.object, c.path));
        EXPECT_EQ(0, sim().device().getInt("me/0/key/2", qmxFourCC("onaC"))) << "as the profile has it";
    }
}

// Freeing the DVE takes the keys out of the next transition; when the keys
// were all it held, the background stays in it (a next transition of
// nothing is refused), and the restore then writes the saved selection.
TEST_F(MixEffectNodesTest, FreeingTheDveFromANextTransitionOfKeysAloneKeepsTheBackground)
{
    auto tp = block(0).query<IQMXSwitcherTransitionParameters>();
    ASSERT_EQ(S_OK, tp->SetNextTransitionStyle(qmxTransitionStyleDVE));
    settle();
    const QByteArray doc = save(kArea);
    const QString saved = attributeOf(doc, "NextTransition", "nextSelection");

    connectPreset(qmxProductWendra2);
    ASSERT_EQ(S_OK, block(0).query<IQMXSwitcherTransitionParameters>()->SetNextTransitionSelection(
                        QMXSwitcherTransitionSelection(2 | 4)));
    settle();
    sim().clearCallLog();
    EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
    for (const auto& call : setterCalls())
        EXPECT_GE(call.result, 0) << call.path << " " << call.method << " " << call.argument;
    EXPECT_EQ(saved, attributeOf(save(kArea), "NextTransition", "nextSelection"));
}

TEST_F(MixEffectNodesTest, ProfileWithoutDveUseLeavesTheSwitcherAlone)
{
    const QByteArray doc = save(kArea);
    ASSERT_EQ(S_OK, key(0, 1)->SetOnAir(1));
    settle();
    sim().clearCallLog();
    EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
    for (const auto& c : sim().callLog())
        EXPECT_NE("AddCallback", c.method) << c.path;
}

class DveWaitTest : public MixEffectNodesTest {
protected:
    // Key 0 of the block is a DVE key on air whose fly parameters the
    // program cannot reach, so the hand-over cannot take it off air: every
    // other key stays unable to be a DVE key until this test releases it.
    QByteArray profileAndHeldDve()
    {
        auto tp = block(0).query<IQMXSwitcherTransitionParameters>();
        EXPECT_EQ(S_OK, tp->SetNextTransitionStyle(qmxTransitionStyleDVE));
        settle();
        const QByteArray doc = save(kArea);
        connectPreset(qmxProductWendra2);
        auto dev = sim().device();
        EXPECT_EQ(S_OK, dev.set("me/0/key/0", qmxFourCC("typC"), qmxsim::Value::ofInt(qmxKeyTypeDVE)));
        EXPECT_EQ(S_OK, dev.set("me/0/key/0", qmxFourCC("onaC"), qmxsim::Value::ofInt(1)));
        sim().refuseInterface("me/0/key/0", IID_IQMXSwitcherKeyFlyParameters);
        settle();
        EXPECT_EQ(0, dev.getInt("me/0/key/1", qmxFourCC("cbdC")));
        sim().clearCallLog();
        return doc;
    }
    static bool waitingOnKey1()
    {
        for (const auto& c : sim().callLog())
            if (c.path == "me/0/key/1" && c.method == "AddCallback")
                return true;
        return false;
    }
    // Runs the restore; `other` plays another client on its own thread.
    int restoreWith(const QByteArray& doc, std::function<void(std::atomic<bool>&)> other)
    {
        std::atomic<bool> done{false};
        std::thread client([&] { other(done); });
        const int errors = restoreWhileRunning(doc);
        done = true;
        client.join();
        return errors;
    }
    static bool blocksWereWritten()
    {
        for (const auto& c : sim().callLog())
            if (c.path == "me/0" && c.method == "SetInt")
                return true;
        return false;
    }
};

TEST_F(DveWaitTest, KeyFreedInTimeLetsTheRestoreGoOn)
{
    // The restore waits for the key however slowly this machine frees it.
    ProfileNodeMixEffectBlocks::setDveWaitMs(-1);
    struct Restore {
        ~Restore() { ProfileNodeMixEffectBlocks::setDveWaitMs(kProfileDveWaitMs); }
    } restore;
    const QByteArray doc = profileAndHeldDve();
    const int errors = restoreWith(doc, [](std::atomic<bool>& done) {
        while (!done && !waitingOnKey1())
            QThread::msleep(1);
        sim().device().set("me/0/key/0", qmxFourCC("onaC"), qmxsim::Value::ofInt(0));
    });
    EXPECT_EQ(0, errors) << lastErrors.join("\n").toStdString();
    EXPECT_TRUE(blocksWereWritten());
}

TEST_F(DveWaitTest, KeyFreedAfterTheDeadlineSkipsTheBlocks)
{
    const QByteArray doc = profileAndHeldDve();
    const int errors = restoreWith(doc, [](std::atomic<bool>& done) {
        while (!done && !waitingOnKey1())
            QThread::msleep(1);
        // Freed only once the restore has given up on it.
        while (!done)
            QThread::msleep(5);
        sim().device().set("me/0/key/0", qmxFourCC("onaC"), qmxsim::Value::ofInt(0));
    });
    EXPECT_GE(errors, 1);
    EXPECT_FALSE(blocksWereWritten());
}

// A notice that comes while the key still cannot be a DVE key does not end
// the wait.
TEST_F(DveWaitTest, NoticeWithTheFlagStillFalseIsNotAvailability)
{
    const QByteArray doc = profileAndHeldDve();
    const int errors = restoreWith(doc, [](std::atomic<bool>& done) {
        while (!done && !waitingOnKey1())
            QThread::msleep(1);
        while (!done) {
            sim().device().notifyUnchanged("me/0/key/1", qmxKeyCanBeDVEKeyChanged);
            QThread::msleep(20);
        }
    });
    EXPECT_GE(errors, 1);
    EXPECT_FALSE(blocksWereWritten());
}

// The stinger's trigger point, mix rate and preroll go to 0 before the clip
// duration is written, so a shorter saved clip is never refused.
TEST_F(MixEffectNodesTest, StingerDurationsAreZeroedBeforeTheClipDuration)
{
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.set("me/0/transition/stinger", qmxFourCC("cdrC"), qmxsim::Value::ofInt(20)));
    ASSERT_EQ(S_OK, dev.set("me/0/transition/stinger", qmxFourCC("tgpC"), qmxsim::Value::ofInt(5)));
    settle();
    const QByteArray doc = save(kArea);
    connectPreset(qmxProductWendra2);
    ASSERT_EQ(S_OK, dev.set("me/0/transition/stinger", qmxFourCC("cdrC"), qmxsim::Value::ofInt(900)));
    ASSERT_EQ(S_OK, dev.set("me/0/transition/stinger", qmxFourCC("tgpC"), qmxsim::Value::ofInt(800)));
    settle();
    sim().clearCallLog();
    EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
    QStringList order;
    for (const auto& c : sim().callLog())
        if (c.path == "me/0/transition/stinger" && c.method.compare(0, 3, "Set") == 0)
            order << QString::fromStdString(c.method + " " + c.argument);
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ("SetTriggerPoint 0", order.at(0));
    EXPECT_EQ("SetMixRate 0", order.at(1));
    EXPECT_EQ("SetPreroll 0", order.at(2));
    EXPECT_EQ(20, sim().device().getInt("me/0/transition/stinger", qmxFourCC("cdrC")));
    EXPECT_EQ(5, sim().device().getInt("me/0/transition/stinger", qmxFourCC("tgpC")));
}

// Key frame A stored and B not: the file has A only, and restoring it
// clears B on the switcher.
TEST_F(MixEffectNodesTest, FlyKeyFramesFollowTheProfile)
{
    auto fly = key(0, 0).query<IQMXSwitcherKeyFlyParameters>();
    ASSERT_TRUE(fly);
    ASSERT_EQ(S_OK, fly->SetPositionX(3.5));
    ASSERT_EQ(S_OK, fly->StoreAsKeyFrame(qmxFlyKeyFrameA));
    settle();
    const QByteArray doc = save(kArea);
    EXPECT_EQ(1, countElements(doc, "KeyFrameA"));
    EXPECT_EQ(0, countElements(doc, "KeyFrameB"));
    EXPECT_EQ("3.5", attributeOf(doc, "KeyFrameA", "xPosition"));

    connectPreset(qmxProductWendra2);
    auto target = key(0, 0).query<IQMXSwitcherKeyFlyParameters>();
    ASSERT_EQ(S_OK, target->StoreAsKeyFrame(qmxFlyKeyFrameB));
    settle();
    EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
    BOOL storedA = 0, storedB = 1;
    target->IsKeyFrameStored(qmxFlyKeyFrameA, &storedA);
    target->IsKeyFrameStored(qmxFlyKeyFrameB, &storedB);
    EXPECT_TRUE(storedA);
    EXPECT_FALSE(storedB);
    EXPECT_DOUBLE_EQ(3.5, sim().device().getFloat("me/0/key/0/fly/a", qmxFourCC("psxC")));
}

} // namespace

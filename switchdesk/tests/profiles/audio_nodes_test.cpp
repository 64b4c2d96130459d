// The audio mixer in profiles, against the simulated switcher.
#include "ProfileAudioNodes.h"
#include "StateNodesTestSupport.h"

using namespace statetest;
using namespace testsupport;

namespace {

const QStringList kArea = {QStringLiteral("AudioMixer")};

class AudioNodesTest : public StateTest {};

TEST_F(AudioNodesTest, RandomStateRoundTripsOnEveryModel)
{
    roundTripOnEveryModel(kArea, {"audio"}, QStringLiteral("AudioInput"));
}

TEST_F(AudioNodesTest, InputsByIdAndDimLevelInPercent)
{
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.set("audio/monitor/0", qmxAudioMonitorOutputDimLevelChanged, qmxsim::Value::ofFloat(0.5)));
    ASSERT_EQ(S_OK, dev.set("audio/input/2", qmxAudioInputGainChanged, qmxsim::Value::ofFloat(-6.5)));
    settle();
    const QByteArray doc = save(kArea);
    EXPECT_EQ("50", attributeOf(doc, "AudioMonitorOutput", "dimLevel"));
    EXPECT_EQ("0", attributeOf(doc, "AudioMonitorOutput", "index"));
    EXPECT_EQ("1", attributeOf(doc, "AudioInput", "id", 0));
    EXPECT_EQ("2", attributeOf(doc, "AudioInput", "id", 1));
    EXPECT_EQ("-6.5", attributeOf(doc, "AudioInput", "gain", 1));
    EXPECT_EQ("AudioFollowVideo", attributeOf(doc, "AudioInput", "mixOption", 0));
    // 20 embedded inputs, 2 external (ids 1001 and 1201), 2 media players.
    EXPECT_EQ(24, countElements(doc, "AudioInput"));
    EXPECT_EQ("1001", attributeOf(doc, "AudioInput", "id", 20));
    EXPECT_EQ("2002", attributeOf(doc, "AudioInput", "id", 23));
}

// Inputs are found by id on another model; those it lacks are skipped
// without a report, the others get their values.
TEST_F(AudioNodesTest, ProfileFromAnotherModelRestoresTheInputsItShares)
{
    connectPreset(qmxProductLorvic2);
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.set("audio/input/1101", qmxAudioInputGainChanged, qmxsim::Value::ofFloat(-3)));
    ASSERT_EQ(S_OK, dev.set("audio/input/1201", qmxAudioInputGainChanged, qmxsim::Value::ofFloat(-9)));
    ASSERT_EQ(S_OK, dev.set("audio/input/15", qmxAudioInputBalanceChanged, qmxsim::Value::ofFloat(0.5)));
    ASSERT_EQ(S_OK, dev.set("audio/input/3", qmxAudioInputBalanceChanged, qmxsim::Value::ofFloat(-0.25)));
    settle();
    const QByteArray doc = save(kArea);

    connectPreset(qmxProductCorrin); // 8 embedded inputs, XLR 1001 and RCA 1201
    EXPECT_EQ(0, restore(doc)) << lastErrors.join("\n").toStdString();
    EXPECT_DOUBLE_EQ(-9, sim().device().getFloat("audio/input/1201", qmxAudioInputGainChanged));
    EXPECT_DOUBLE_EQ(-0.25, sim().device().getFloat("audio/input/3", qmxAudioInputBalanceChanged));
    for (const auto& call : setterCalls()) {
        EXPECT_GE(call.result, 0) << call.path << " " << call.method;
        EXPECT_NE("audio/input/1101", call.path);
        EXPECT_NE("audio/input/15", call.path);
    }
}

TEST_F(AudioNodesTest, SwitcherWithoutAudioMixerWritesNoElement)
{
    sim().refuseInterface("switcher", IID_IQMXSwitcherAudioMixer);
    int errors = 0;
    const QByteArray doc = save(kArea, &errors);
    EXPECT_EQ(0, countElements(doc, "AudioMixer"));
    EXPECT_GE(errors, 1);
    EXPECT_EQ(1, lastErrors.filter(QStringLiteral("setting up 'AudioMixer'")).size()) << lastErrors.join("\n").toStdString();
}

} // namespace

// Downstream keys, colour generators, aux outputs, media players and the
// super source in profiles, against the simulated switcher.
#include "ProfileSourceNodes.h"
#include "ProfileTasks.h"
#include "StateNodesTestSupport.h"

#include <QXmlStreamReader>

using namespace statetest;
using namespace testsupport;

namespace {

class SourceNodesTest : public StateTest {
protected:
    QSharedPointer<ProfileTree> readTree(const QByteArray& doc)
    {
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        QXmlStreamReader reader(doc);
        tree->readXml(QString(), reader);
        return tree;
    }
};

TEST_F(SourceNodesTest, DownstreamKeysRoundTripOnEveryModel)
{
    roundTripOnEveryModel({QStringLiteral("DownstreamKeys")}, {"dsk/"}, QStringLiteral("DownstreamKey"));
}

TEST_F(SourceNodesTest, ColorGeneratorsRoundTripOnEveryModel)
{
    roundTripOnEveryModel({QStringLiteral("ColorGenerators")}, {"input/2001/color", "input/2002/color"},
                          QStringLiteral("ColorGenerator"));
}

TEST_F(SourceNodesTest, AuxiliariesRoundTripOnEveryModel)
{
    roundTripOnEveryModel({QStringLiteral("Auxiliaries")}, {"input/800"}, QStringLiteral("Auxiliary"));
}

TEST_F(SourceNodesTest, MediaPlayersRoundTripOnEveryModel)
{
    roundTripOnEveryModel({QStringLiteral("MediaPlayers")}, {"mediaplayer/"}, QStringLiteral("MediaPlayer"));
}

TEST_F(SourceNodesTest, SuperSourceRoundTripsOnEveryModelThatHasOne)
{
    roundTripOnEveryModel({QStringLiteral("SuperSource")}, {"input/6000/supersource"}, QStringLiteral("Box"));
}

TEST_F(SourceNodesTest, ValuesAreWrittenWithTheirScaleAndDecimals)
{
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.set("dsk/0", qmxFourCC("clpC"), qmxsim::Value::ofFloat(0.25)));
    ASSERT_EQ(S_OK, dev.set("input/2001/color", qmxFourCC("HueC"), qmxsim::Value::ofFloat(200.04)));
    ASSERT_EQ(S_OK, dev.set("input/2001/color", qmxFourCC("SatC"), qmxsim::Value::ofFloat(1.0)));
    ASSERT_EQ(S_OK, dev.set("input/2001/color", qmxFourCC("LumC"), qmxsim::Value::ofFloat(0.753)));
    ASSERT_EQ(S_OK, dev.set("input/6000/supersource", qmxFourCC("sfoC"), qmxsim::Value::ofFloat(0.254)));
    ASSERT_EQ(S_OK, dev.set("input/6000/supersource", qmxFourCC("clpC"), qmxsim::Value::ofFloat(0.5)));
    settle();
    const QByteArray doc = save();
    EXPECT_EQ("25", attributeOf(doc, "DownstreamKey", "clip"));
    EXPECT_EQ("200", attributeOf(doc, "ColorGenerator", "hue"));
    EXPECT_EQ("100", attributeOf(doc, "ColorGenerator", "saturation"));
    EXPECT_EQ("75.3", attributeOf(doc, "ColorGenerator", "luma"));
    EXPECT_EQ("25", attributeOf(doc, "SuperSource", "borderSoftnessOut"));
    EXPECT_EQ("50", attributeOf(doc, "SuperSource", "artClip"));
    EXPECT_EQ(2, countElements(doc, "DownstreamKey"));
    EXPECT_EQ(2, countElements(doc, "ColorGenerator"));
    EXPECT_EQ(4, countElements(doc, "Box"));
    // Aux outputs carry their own input ids.
    EXPECT_EQ("8001", attributeOf(doc, "Auxiliary", "id", 0));
    EXPECT_EQ(6, countElements(doc, "Auxiliary"));

    QSharedPointer<ProfileTree> tree = readTree(doc);
    QMultiHash<QString, ProfileNode*> groups;
    tree->groups(groups);
    QStringList dsk;
    for (ProfileNode* n : groups.values(QStringLiteral("Downstream Key")))
        dsk << n->itemName();
    dsk.sort();
    EXPECT_EQ((QStringList{"Downstream Key 1", "Downstream Key 2"}), dsk);
    QStringList colours;
    for (ProfileNode* n : groups.values(QStringLiteral("Color")))
        colours << n->itemName();
    colours.sort();
    EXPECT_EQ((QStringList{"Color Generator 1", "Color Generator 2"}), colours);
}

// A player on a still has no transport attributes; one on a clip has them,
// and restoring sets the source before the transport.
TEST_F(SourceNodesTest, MediaPlayerTransportOnlyForClips)
{
    auto p0 = player(0);
    auto p1 = player(1);
    ASSERT_EQ(S_OK, p0->SetSource(qmxMediaPlayerSourceTypeStill, 3));
    ASSERT_EQ(S_OK, p1->SetSource(qmxMediaPlayerSourceTypeClip, 1));
    ASSERT_EQ(S_OK, p1->SetLoop(1));
    settle();
    const QByteArray doc = save({QStringLiteral("MediaPlayers")});
    EXPECT_EQ("Still", attributeOf(doc, "MediaPlayer", "sourceType", 0));
    EXPECT_EQ("3", attributeOf(doc, "MediaPlayer", "sourceIndex", 0));
    EXPECT_TRUE(attributeOf(doc, "MediaPlayer", "playing", 0).isNull());
    EXPECT_TRUE(attributeOf(doc, "MediaPlayer", "clipFrame", 0).isNull());
    EXPECT_EQ("Clip", attributeOf(doc, "MediaPlayer", "sourceType", 1));
    EXPECT_EQ("True", attributeOf(doc, "MediaPlayer", "loop", 1));
    EXPECT_FALSE(attributeOf(doc, "MediaPlayer", "clipFrame", 1).isNull());

    connectPreset(qmxProductWendra2);
    sim().clearCallLog();
    EXPECT_EQ(0, restoreWhileRunning(doc)) << lastErrors.join("\n").toStdString();
    QStringList calls;
    for (const auto& c : setterCalls())
        if (c.path == "mediaplayer/1")
            calls << QString::fromStdString(c.method);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ("SetSource", calls.first());
    EXPECT_TRUE(calls.contains("SetLoop"));

    // The media pool asks which stills and clips the players show.
    QSharedPointer<ProfileTree> tree = readTree(doc);
    auto* players = dynamic_cast<ProfileNodeMediaPlayers*>(tree->root()->findChild(QStringLiteral("MediaPlayers")));
    ASSERT_TRUE(players);
    QList<uint> stills, clips;
    players->collectUsedMedia(stills, clips);
    EXPECT_EQ((QList<uint>{3}), stills);
    EXPECT_EQ((QList<uint>{1}), clips);
    // A player left out of the restore counts with what the switcher shows.
    ASSERT_EQ(S_OK, player(1)->SetSource(qmxMediaPlayerSourceTypeStill, 0));
    settle();
    players->children().at(1)->setSelected(false);
    players->collectUsedMedia(stills, clips);
    EXPECT_EQ((QList<uint>{3, 0}), stills);
    EXPECT_TRUE(clips.isEmpty());
}

// From the larger model to the smaller: items past the target's objects
// fail with an error, the others restore; aux ids the target lacks are
// skipped; no super source on the target means nothing of it is restorable.
TEST_F(SourceNodesTest, ProfileFromALargerModelRestoresWhatTheTargetHas)
{
    connectPreset(qmxProductLorvic2);
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.set("dsk/1", qmxFourCC("rteC"), qmxsim::Value::ofInt(40)));
    ASSERT_EQ(S_OK, dev.set("input/8001/aux", qmxFourCC("ipsC"), qmxsim::Value::ofInt(3)));
    ASSERT_EQ(S_OK, dev.set("input/8002/aux", qmxFourCC("ipsC"), qmxsim::Value::ofInt(4)));
    settle();
    QByteArray doc = save();
    ASSERT_EQ(6, countElements(doc, "Auxiliary"));
    ASSERT_EQ(1, countElements(doc, "SuperSource"));
    // A third downstream key, as from a model with more keyers.
    doc.replace("</DownstreamKeys>", "<DownstreamKey index=\"2\" rate=\"12\"/></DownstreamKeys>");

    connectPreset(qmxProductCorrin); // 1 keyer, 1 aux output, no super source
    QSharedPointer<ProfileTree> tree = readTree(doc);
    ProfileNode* ss = tree->root()->findChild(QStringLiteral("SuperSource"));
    ASSERT_TRUE(ss);
    EXPECT_FALSE(ss->isPresent() && ss->isRestorable());
    EXPECT_TRUE(tree->root()->findChild(QStringLiteral("Auxiliaries"))->isRestorable());

    sim().clearCallLog();
    const int errors = restoreWhileRunning(
        doc, {QStringLiteral("DownstreamKeys"), QStringLiteral("Auxiliaries"), QStringLiteral("SuperSource")});
    // Keyers 2 and 3 and aux outputs 2 to 6 are not on the target: skipped,
    // not failed.
    EXPECT_EQ(0, errors) << lastErrors.join("\n").toStdString();
    EXPECT_EQ((QStringList{QStringLiteral("Downstream Key 2"), QStringLiteral("Downstream Key 3"),
                           QStringLiteral("Auxiliary: aux 2"), QStringLiteral("Auxiliary: aux 3"),
                           QStringLiteral("Auxiliary: aux 4"), QStringLiteral("Auxiliary: aux 5"),
                           QStringLiteral("Auxiliary: aux 6")}),
              lastSkipped);
    for (const auto& call : setterCalls()) {
        EXPECT_EQ(std::string::npos, call.path.find("supersource")) << call.path;
        EXPECT_NE("dsk/1", call.path);
    }
    EXPECT_EQ(3, sim().device().getInt("input/8001/aux", qmxFourCC("ipsC")));
}

} // namespace

// The whole switcher state in one profile: with every writable value of the
// switcher random at once (so that areas meet: a flying key on air, a DVE
// transition, clip lengths and players), a save restored onto a fresh
// switcher of the same model saves again as the same file, and a tree read
// from the switcher equals the tree read back from its own file, which is
// what the autosave compares. Each area alone too.
#include "ProfileAutosave.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "StateNodesTestSupport.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace statetest;
using namespace testsupport;

namespace {

const QStringList kStateAreas = {"MixEffectBlocks", "DownstreamKeys", "ColorGenerators", "Auxiliaries",  "MediaPlayers",
                                 "SuperSource",     "Settings",       "AudioMixer",      "CameraControl"};

class RoundTripTest : public StateTest {
protected:
    // The tree of the areas read from the switcher, compared with the tree
    // of the same areas read from `document`; an empty text when they are
    // equal, else the first element whose state differs.
    QString differenceFromFile(const QByteArray& document, const QStringList& areas)
    {
        QSharedPointer<ProfileTree> live = makeProfileTreeGUI(switcher.get());
        QSharedPointer<ProfileTree> file = makeProfileTreeGUI(switcher.get());
        for (const QSharedPointer<ProfileTree>& tree : {live, file})
            for (ProfileNode* area : tree->root()->children())
                area->setSelected(areas.contains(area->elementName()));
        live->loadFromApi(QString());
        QXmlStreamReader reader(document);
        file->readXml(QString(), reader);
        for (ProfileNode* area : live->root()->children()) {
            ProfileNode* other = file->root()->findChild(area->elementName());
            if (!other)
                return area->elementName();
            if (area->isEmpty() != other->isEmpty() || !area->equals(*other))
                return firstDifference(area, other);
        }
        return QString();
    }

    // Randomises the whole switcher, saves the areas, restores them onto a
    // fresh switcher of the model and saves again.
    void roundTrip(std::uint32_t model, std::uint32_t seed, const QStringList& areas)
    {
        SCOPED_TRACE(fourccText(model) + " seed " + std::to_string(seed));
        connectPreset(model);
        ASSERT_GT(sim().device().randomizeState(seed, ""), 0);
        settle();
        int errors = -1;
        const QByteArray first = save(areas, &errors);
        EXPECT_EQ(0, errors) << lastErrors.join("\n").toStdString();
        EXPECT_EQ("", differenceFromFile(first, areas).toStdString()) << "the switcher differs from its own file";

        // Restored over another state of the switcher, as a profile is
        // restored over a show: nothing of that state may stand in the way.
        connectPreset(model);
        sim().device().randomizeState(seed + 1000, "");
        settle();
        sim().clearCallLog();
        EXPECT_EQ(0, restoreWhileRunning(first, areas)) << lastErrors.join("\n").toStdString();
        for (const auto& call : setterCalls())
            EXPECT_GE(call.result, 0) << call.path << " " << call.method << " " << call.argument;
        expectSameDocument(first, save(areas));
        EXPECT_EQ("", differenceFromFile(first, areas).toStdString()) << "the restored switcher differs from the file";
    }

private:
    // "Settings/MultiViewVideoModes/MultiViewVideoMode[3] multiViewVideoMode":
    // the first property that differs, or the node whose children do.
    static QString firstDifference(const ProfileNode* a, const ProfileNode* b)
    {
        const QList<ProfileProperty*> pa = a->properties(), pb = b->properties();
        for (int i = 0; i < std::min(pa.size(), pb.size()); ++i)
            if (!pa[i]->equals(*pb[i]))
                return a->elementName() + QLatin1Char(' ') + pa[i]->name();
        QList<const ProfileNode*> mine, theirs;
        for (ProfileNode* c : a->children())
            if (!c->isEmpty())
                mine << c;
        for (ProfileNode* c : b->children())
            if (!c->isEmpty())
                theirs << c;
        for (int i = 0; i < std::min(mine.size(), theirs.size()); ++i)
            if (!mine[i]->equals(*theirs[i]))
                return a->elementName() + QLatin1Char('/') + firstDifference(mine[i], theirs[i]) +
                       QStringLiteral("[%1]").arg(i);
        return a->elementName();
    }
};

} // namespace

TEST_F(RoundTripTest, EveryWritableValueComesBack)
{
    for (std::uint32_t model : qmxsim::Simulator::presetProductCodes())
        for (std::uint32_t seed : {31u, 32u})
            roundTrip(model, seed, kStateAreas);
}

// What the autosave sees of the same: on every model, a switcher that does
// not change between two cycles is saved once.
TEST_F(RoundTripTest, AnUnchangedSwitcherIsAutosavedOnce)
{
    for (std::uint32_t model : qmxsim::Simulator::presetProductCodes()) {
        SCOPED_TRACE(fourccText(model));
        connectPreset(model);
        sim().device().randomizeState(51, "");
        settle();
        QTemporaryDir dir;
        QDateTime now(QDate(2026, 3, 29), QTime(10, 0, 0));
        int cycles = 0;
        QStringList files;
        ProfileAutosave autosave;
        autosave.setRootFolder(dir.path());
        autosave.setInterval(24 * 3600 * 1000);
        autosave.setClock([&now] { return now; });
        QObject::connect(&autosave, &ProfileAutosave::cycleEnded, [&] { ++cycles; });
        QObject::connect(&autosave, &ProfileAutosave::saved, [&](const QString& path) { files << path; });
        autosave.setSwitcher(switcher.get());
        autosave.setEnabled(true);
        ASSERT_TRUE(profiletest::waitFor([&] { return cycles == 1 && !autosave.isRunning(); }));
        now = now.addSecs(60);
        autosave.tryBegin();
        ASSERT_TRUE(profiletest::waitFor([&] { return cycles == 2 && !autosave.isRunning(); }));
        EXPECT_EQ(1, files.size()) << files.join(' ').toStdString();
        autosave.setSwitcher(nullptr);
        ASSERT_TRUE(profiletest::waitFor([&] { return !autosave.isRunning(); }));
    }
}

class RoundTripAreaTest : public RoundTripTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTripAreaTest, ComesBackAlone)
{
    const QStringList area{QString::fromLatin1(GetParam())};
    std::uint32_t seed = 40;
    for (std::uint32_t model : qmxsim::Simulator::presetProductCodes())
        roundTrip(model, ++seed, area);
}

INSTANTIATE_TEST_SUITE_P(EachArea, RoundTripAreaTest,
                         ::testing::Values("MixEffectBlocks", "DownstreamKeys", "ColorGenerators", "Auxiliaries",
                                           "MediaPlayers", "SuperSource", "Settings", "AudioMixer", "CameraControl"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

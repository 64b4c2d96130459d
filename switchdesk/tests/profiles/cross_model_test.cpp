// A profile saved from one model and restored on another: the restore keeps
// to what the target has. Every write the target refuses is reported (as
// skipped when it names what the target lacks), and the only refusals are
// values that name something the target lacks.
#include "StateNodesTestSupport.h"

#include <set>

using namespace statetest;
using namespace testsupport;

namespace {

class CrossModelTest : public StateTest {};

// Everything but Settings, whose video mode and clip lengths have tests of
// their own (they wait for the media transfer queue).
const QStringList kAreas = {"MixEffectBlocks", "DownstreamKeys", "ColorGenerators", "Auxiliaries",
                            "AudioMixer",      "MediaPlayers",   "SuperSource",     "CameraControl"};

std::set<std::int64_t> inputIds(IQMXSwitcher* switcher, bool externalOnly = false)
{
    std::set<std::int64_t> ids;
    COMPtr<IQMXSwitcherInputIterator> it;
    switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherInput> input;
    while (it && it->Next(input.releaseAndGetAddressOf()) == S_OK) {
        QMXSwitcherInputId id = 0;
        std::int64_t port = 0;
        input->GetInputId(&id);
        input->GetInt(qmxInputPortType, &port);
        if (!externalOnly || port == std::int64_t(qmxPortTypeExternal))
            ids.insert(id);
    }
    return ids;
}

std::set<std::int64_t> audioInputIds(IQMXSwitcher* switcher)
{
    std::set<std::int64_t> ids;
    COMPtr<IQMXSwitcherAudioMixer> mixer;
    switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherAudioInputIterator> it;
    if (mixer)
        mixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherAudioInput> input;
    while (it && it->Next(input.releaseAndGetAddressOf()) == S_OK) {
        QMXSwitcherAudioInputId id = 0;
        input->GetAudioInputId(&id);
        ids.insert(id);
    }
    return ids;
}

TEST_F(CrossModelTest, EveryModelToEveryOtherKeepsToTheTarget)
{
    const auto models = qmxsim::Simulator::presetProductCodes();
    std::uint32_t seed = 100;
    for (std::uint32_t from : models) {
        for (std::uint32_t to : models) {
            if (from == to)
                continue;
            SCOPED_TRACE(fourccText(from) + " to " + fourccText(to));
            connectPreset(from);
            sim().device().randomizeState(++seed, "");
            settle();
            const QByteArray doc = save(kAreas);

            connectPreset(to);
            const std::set<std::int64_t> targetInputs = inputIds(switcher.get());
            const std::size_t targetCameras = inputIds(switcher.get(), true).size();
            const std::set<std::int64_t> targetAudio = audioInputIds(switcher.get());
            const int errors = restoreWhileRunning(doc);
            int refused = 0;
            for (const auto& call : setterCalls()) {
                if (call.result >= 0)
                    continue;
                ++refused;
                const std::string& m = call.method;
                const std::int64_t first = std::atoll(call.argument.c_str());
                // The only refusals: a value naming what the target lacks.
                const bool source =
                    (m.find("Input") != std::string::npos && m != "SetSoloInput") ||
                    (m == "SetInt" && (call.code == qmxMEProgramInput || call.code == qmxMEPreviewInput));
                const bool missingSource = source && !targetInputs.count(first);
                const bool missingAudio = m == "SetSoloInput" && !targetAudio.count(first);
                const bool missingCamera = call.path == "camera" && std::size_t(first) > targetCameras;
                const bool missingSlot = m == "SetSource" && call.path.compare(0, 11, "mediaplayer") == 0;
                // A style the target does not offer, or a selection whose keys it lacks.
                const bool missingStyle =
                    m == "SetNextTransitionStyle" && (call.argument == "stng" || call.argument == "dvee");
                const bool emptiedSelection = m == "SetNextTransitionSelection" && call.argument == "0";
                EXPECT_TRUE(missingSource || missingAudio || missingCamera || missingSlot || missingStyle ||
                            emptiedSelection)
                    << call.path << " " << m << " " << call.argument;
            }
            EXPECT_GE(errors + lastSkippedCount, refused) << lastErrors.join("\n").toStdString();
        }
    }
}

// Onto a smaller model, what the target lacks is skipped and said so in
// plain words, never a failure: such a restore can end complete.
TEST_F(CrossModelTest, WhatASmallerModelLacksIsSkippedNotFailed)
{
    const auto models = qmxsim::Simulator::presetProductCodes();
    std::uint32_t largest = models.front(), smallest = models.front();
    std::size_t most = 0, fewest = SIZE_MAX;
    for (std::uint32_t model : models) {
        connectPreset(model);
        const std::size_t n = inputIds(switcher.get()).size();
        if (n > most)
            most = n, largest = model;
        if (n < fewest)
            fewest = n, smallest = model;
    }
    ASSERT_NE(largest, smallest);
    connectPreset(largest);
    sim().device().randomizeState(7, "");
    settle();
    const QByteArray doc = save(kAreas);
    connectPreset(smallest);
    const int errors = restoreWhileRunning(doc);
    EXPECT_EQ(0, errors) << lastErrors.join("\n").toStdString();
    EXPECT_FALSE(lastSkipped.isEmpty());
    for (const QString& text : lastSkipped)
        EXPECT_FALSE(text.contains(QStringLiteral("node")) || text.contains(QStringLiteral("API")))
            << text.toStdString();
}

} // namespace

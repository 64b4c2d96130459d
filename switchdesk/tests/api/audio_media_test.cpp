// The audio, media pool, media player and macro wrappers beyond their event
// tables: setters that report exactly what the switcher answered, level
// meters while enabled, the clip frame budget and the macro pool's notices.
#include "APIAudio.h"
#include "APIMacro.h"
#include "APIMediaPool.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// Runs the wrappers from the API headers against the simulated switcher and checks three outputs:
// what a call returns, what the simulator's call log recorded, and which signals reached a
// QueuedSignalLog. A wrapper gets its switcher object through setObject or its constructor; a
// change in the simulator then comes back as a notice, which the wrapper turns into a signal. Both
// hops are queued, so a test has to let the queues run, mostly with settle(), before it reads a
// log. Faults are injected by object path and SDK method name and cleared again before the next
// check, because the simulator is shared by all wrappers in a test.
class AudioMediaTest : public SimTest {};

// One row of the setter table. The path and method must name exactly the SDK call that `call` ends
// in: the injected refusal is aimed by these two strings, and with a wrong one the setter would
// still succeed and the refusal checks would fail.
struct SetterCase {
    const char* name;
    const char* path;   // object the SDK call goes to
    const char* method; // SDK setter it calls
    // Takes all three wrappers so that one function type fits each row; a row uses the one it
    // needs and leaves the others unnamed.
    std::function<bool(APIAudioInput&, APIAudioMonitorOutput&, APIAudioMixer&)> call;
};

// A setter added here gets the whole sequence below without further code: detached, accepted,
// three refusals and S_FALSE.
const SetterCase kSetters[] = {
    {"input gain", "audio/input/1", "SetGain", [](auto& i, auto&, auto&) { return i.setGain(-4); }},
    {"input balance", "audio/input/1", "SetBalance", [](auto& i, auto&, auto&) { return i.setBalance(0.5); }},
    {"input mix option", "audio/input/1", "SetMixOption",
     [](auto& i, auto&, auto&) { return i.setMixOption(qmxAudioMixOptionOn); }},
    {"input peaks", "audio/input/1", "ResetLevelNotificationPeaks",
     [](auto& i, auto&, auto&) { return i.resetLevelNotificationPeaks(); }},
    {"monitor enabled", "audio/monitor/0", "SetMonitorEnable",
     [](auto&, auto& m, auto&) { return m.setMonitorEnabled(false); }},
    {"monitor gain", "audio/monitor/0", "SetGain", [](auto&, auto& m, auto&) { return m.setGain(-1); }},
    {"monitor mute", "audio/monitor/0", "SetMute", [](auto&, auto& m, auto&) { return m.setMute(true); }},
    {"monitor solo", "audio/monitor/0", "SetSolo", [](auto&, auto& m, auto&) { return m.setSolo(true); }},
    {"monitor solo input", "audio/monitor/0", "SetSoloInput", [](auto&, auto& m, auto&) { return m.setSoloInputId(2); }},
    {"monitor dim", "audio/monitor/0", "SetDim", [](auto&, auto& m, auto&) { return m.setDim(true); }},
    {"monitor dim level", "audio/monitor/0", "SetDimLevel", [](auto&, auto& m, auto&) { return m.setDimLevel(0.3); }},
    {"mixer levels", "audio", "SetAllLevelNotificationsEnable",
     [](auto&, auto&, auto& x) { return x.setAllLevelNotificationsEnable(true); }},
    {"mixer peaks", "audio", "ResetAllLevelNotificationPeaks",
     [](auto&, auto&, auto& x) { return x.resetAllLevelNotificationPeaks(); }},
    {"mixer program peaks", "audio", "ResetProgramOutLevelNotificationPeaks",
     [](auto&, auto&, auto& x) { return x.resetProgramOutLevelNotificationPeaks(); }},
    {"mixer follow", "audio", "SetProgramOutFollowFadeToBlack",
     [](auto&, auto&, auto& x) { return x.setProgramOutFollowFadeToBlack(true); }},
    {"mixer gain", "audio", "SetProgramOutGain", [](auto&, auto&, auto& x) { return x.setGain(-2); }},
};

} // namespace

// Every setter: false and no call while detached; otherwise true exactly
// when the switcher accepted (a refusal is never reported as success, the
// monitor's enable, mute and solo included); no setter emits anything.
TEST_F(AudioMediaTest, SettersAnswerWhatTheSwitcherAnswered)
{
    // Wrappers are created anew for each row, so the first call of a row meets a wrapper that has
    // no object yet.
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        APIAudioInput input;
        APIAudioMonitorOutput monitor;
        APIAudioMixer mixer;
        // Declared after the wrappers, so the logs are destroyed first, while the objects they are
        // connected to still exist.
        QueuedSignalLog inLog(&input), monLog(&monitor), mixLog(&mixer);
        // Removes the calls of the previous row and of the connection setup; otherwise the
        // emptiness check after the detached call would fail.
        sim().clearCallLog();
        EXPECT_FALSE(c.call(input, monitor, mixer));
        EXPECT_TRUE(sim().callLog().empty());

        input.setObject(audioInput(1).get());
        // The local variables `monitor` and `mixer` hide the fixture's helpers of the same name,
        // hence `this->`. The COMPtr a helper returns gives up its reference at the end of the
        // statement.
        monitor.setObject(this->monitor(0).get());
        mixer.setObject(this->mixer().get());
        EXPECT_TRUE(c.call(input, monitor, mixer));
        // Different failure codes must all come out as false, so a setter that knows only one
        // particular error would be caught.
        for (HRESULT refusal : {E_FAIL, E_INVALIDARG, QMXSWITCHER_E_BUSY}) {
            sim().injectFault(c.path, c.method, refusal);
            EXPECT_FALSE(c.call(input, monitor, mixer)) << refusal;
            sim().clearFaults();
        }
        // S_FALSE is a success code in COM. The setter must therefore answer true, which a
        // comparison with S_OK alone would get wrong.
        sim().injectFault(c.path, c.method, S_FALSE);
        EXPECT_TRUE(c.call(input, monitor, mixer));
        sim().clearFaults();
        // Levels would arrive with the next frame; no frame runs here.
        sim().drain();
        // The drain hands the simulator's notices to the wrappers, and this call delivers the
        // signals they queued. Without it the logs would still be empty and the loop below would
        // prove nothing. Only entries starting with "level" are rejected; change notices caused by
        // the accepted calls may be present.
        QCoreApplication::sendPostedEvents();
        for (QueuedSignalLog* log : {&inLog, &monLog, &mixLog})
            for (const QString& e : log->entries)
                EXPECT_FALSE(e.startsWith("level")) << e.toStdString();
        // The "mixer levels" row has switched the meters on in the simulator, which outlives the
        // wrappers of this row, so they are switched off before the next one.
        mixer.setAllLevelNotificationsEnable(false);
    }
}

// Uses preset output variables throughout: a getter that fails, or has no object, must answer
// false and leave the caller's variable as it was.
TEST_F(AudioMediaTest, SoloInputIdsStay64BitAndGettersReadTheSwitcher)
{
    APIAudioMonitorOutput monitor;
    monitor.setObject(this->monitor(0).get());
    sim().clearCallLog();
    EXPECT_FALSE(monitor.setSoloInputId(-1)); // no such input: refused, and said so
    // An id past 32 bits reaches the switcher whole, not as input 2.
    EXPECT_FALSE(monitor.setSoloInputId(QMXSwitcherAudioInputId(0x100000002LL)));
    // Keeps just the SetSoloInput calls. Refused calls are logged too, so the argument can be
    // checked although both setters answered false.
    QStringList arguments;
    for (const auto& r : sim().callLog())
        if (r.method == "SetSoloInput")
            arguments << QString::fromStdString(r.argument);
    // 0x100000002 is 4294967296 + 2, so cutting it to 32 bits would leave 2. The logged decimal
    // text shows that the upper half survived.
    EXPECT_EQ((QStringList{"-1", "4294967298"}), arguments);

    ASSERT_TRUE(monitor.setSoloInputId(3));
    QMXSwitcherAudioInputId solo = 0;
    ASSERT_TRUE(monitor.getSoloInput(solo));
    EXPECT_EQ(3, solo);
    bool flag = true;
    ASSERT_TRUE(monitor.setMute(true));
    ASSERT_TRUE(monitor.getMute(flag));
    EXPECT_TRUE(flag);
    sim().injectFault("audio/monitor/0", "GetDim", E_FAIL);
    // Preset to true so that a getter which cleared the flag on failure would be noticed.
    flag = true;
    EXPECT_FALSE(monitor.getDim(flag));
    EXPECT_TRUE(flag);
    sim().clearFaults();

    APIAudioMixer mixer;
    bool follow = true;
    EXPECT_FALSE(mixer.getProgramOutFollowFadeToBlack(follow));
    EXPECT_TRUE(follow);
    mixer.setObject(this->mixer().get());
    // Follow starts out true, so the first round alone could pass with a getter that writes
    // nothing; the second has to turn it to false.
    for (bool wanted : {true, false}) {
        ASSERT_TRUE(mixer.setProgramOutFollowFadeToBlack(wanted));
        ASSERT_TRUE(mixer.getProgramOutFollowFadeToBlack(follow));
        EXPECT_EQ(wanted, follow);
    }
    sim().injectFault("audio", "GetProgramOutFollowFadeToBlack", E_FAIL);
    // The loop left the switcher at false. Presetting the opposite value makes it visible if the
    // failing getter still wrote its result.
    follow = true;
    EXPECT_FALSE(mixer.getProgramOutFollowFadeToBlack(follow));
    EXPECT_TRUE(follow);
    sim().clearFaults();

    APIAudioInput input;
    QMXSwitcherAudioInputType type{};
    EXPECT_FALSE(input.getType(type));
    input.setObject(audioInput(2001).get());
    ASSERT_TRUE(input.getType(type));
    EXPECT_EQ(qmxAudioInputTypeMediaPlayer, type);
    // Starts at a value other than the expected one, so 2001 can only have come from the getter.
    QMXSwitcherAudioInputId id = 0;
    ASSERT_TRUE(input.getAudioInputId(id));
    EXPECT_EQ(2001, id);
}

// Meters come once a frame on every strip while enabled, straight from the
// notice; a flush never carries them.
TEST_F(AudioMediaTest, LevelNotificationsReachTheGuiThreadWhileEnabled)
{
    APIAudioInput input;
    // The monitor's callback object is used directly here and gets its switcher object in the
    // constructor, whereas the other two wrappers are attached with setObject.
    APIAudioMonitorOutputCallback monitor(this->monitor(0).get(), nullptr);
    APIAudioMixer mixer;
    input.setObject(audioInput(1).get());
    mixer.setObject(this->mixer().get());
    QueuedSignalLog inLog(&input), monLog(&monitor), mixLog(&mixer);

    // One phase of the meter test: the switch position, how many frames to run, and how many level
    // entries each of the three logs must then hold.
    struct Step {
        bool enable;
        int frames;
        int levelsEach;
    };
    // Going off after on shows that disabling really stops the meters, and the last step that they
    // can be started again. With {true, 3, 3}, three frames must leave three entries in the input
    // log, three in the monitor log and three in the mixer log.
    const Step steps[] = {{false, 2, 0}, {true, 3, 3}, {false, 4, 0}, {true, 1, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frames);
        for (QueuedSignalLog* log : {&inLog, &monLog, &mixLog})
            log->clear();
        // The switch sits on the mixer alone, yet it governs the meters of the input and the
        // monitor as well.
        ASSERT_TRUE(mixer.setAllLevelNotificationsEnable(s.enable));
        ASSERT_TRUE(sim().advanceFrames(s.frames));
        settle();
        for (QueuedSignalLog* log : {&inLog, &monLog, &mixLog}) {
            EXPECT_EQ(s.levelsEach, log->entries.filter("levelNotification(").size())
                << log->entries.join(' ').toStdString();
            EXPECT_FALSE(log->offThread);
        }
    }
    // The last step left the meters running. They are stopped and the logs emptied so that a level
    // entry found below could only come from flush().
    mixer.setAllLevelNotificationsEnable(false);
    for (QueuedSignalLog* log : {&inLog, &monLog, &mixLog})
        log->clear();
    input.flush();
    monitor.flush();
    mixer.flush();
    settle();
    for (QueuedSignalLog* log : {&inLog, &monLog, &mixLog})
        EXPECT_TRUE(log->entries.filter("level").isEmpty());

    // The four values pass unchanged.
    inLog.clear();
    // Calls the notice handler directly, without the simulator. Four different values expose
    // swapped arguments, and the fractions expose rounding.
    input.LevelNotification(-12.5, -13.25, -3, -4);
    settle();
    EXPECT_EQ(QStringList{"levelNotification(-12.5,-13.25,-3,-4)"}, inLog.entries);
}

TEST_F(AudioMediaTest, MediaPoolReportsItsClipFrameBudget)
{
    // Created without an object, so the first flush has nothing to read and must stay silent.
    APIMediaPoolCallback pool;
    QueuedSignalLog log(&pool);
    EXPECT_TRUE(log.unqueueable.isEmpty());
    pool.flush();
    settle();
    EXPECT_TRUE(log.entries.isEmpty());

    pool.setObject(this->pool().get());
    std::uint32_t total = 0;
    ASSERT_EQ(S_OK, this->pool()->GetFrameTotalForClips(&total));
    // The two shares add up to the whole budget: a total of 400 would become 360 and 40. The total
    // must be at least 40, since the subtraction is unsigned and would wrap below that.
    const std::uint32_t split[2] = {total - 40, 40};
    ASSERT_EQ(S_OK, this->pool()->SetClipMaxFrameCounts(2, split));
    settle();
    EXPECT_EQ(QStringList{QString("clipFrameMaxCountsChanged([%1 40])").arg(total - 40)}, log.entries);

    log.clear();
    pool.flush();
    settle();
    // A flush reports the total first and the per-clip list second, both read afresh; the earlier
    // change on its own produced just the list.
    EXPECT_EQ((QStringList{QString("frameTotalForClipChanged(%1)").arg(total),
                           QString("clipFrameMaxCountsChanged([%1 40])").arg(total - 40)}),
              log.entries);

    // A read that fails during a flush, and the entries that must still appear.
    struct Fault {
        const char* method;
        QStringList expected;
    };
    // The list depends on two reads, the number of clips and their maximum counts, so failing
    // either one drops it. The total is read independently: it survives those two faults, and its
    // own failure does not hold back the list.
    const Fault faults[] = {
        {"GetClipCount", {QString("frameTotalForClipChanged(%1)").arg(total)}},
        {"GetClipMaxFrameCounts", {QString("frameTotalForClipChanged(%1)").arg(total)}},
        {"GetFrameTotalForClips", {QString("clipFrameMaxCountsChanged([%1 40])").arg(total - 40)}},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.method);
        log.clear();
        sim().injectFault("mediapool", f.method, E_FAIL);
        pool.flush();
        settle();
        EXPECT_EQ(f.expected, log.entries);
        sim().clearFaults();
    }
}

TEST_F(AudioMediaTest, MediaPlayerNoticeAfterDeletionIsDropped)
{
    // Held by a plain pointer because it has to be deleted halfway through, while the log lives
    // on. Qt removes the connections when the sender is destroyed.
    auto* player = new APIMediaPlayerCallback(this->player(1).get());
    QueuedSignalLog log(player);
    ASSERT_EQ(S_OK, this->player(1)->SetLoop(1));
    settle();
    EXPECT_EQ(QStringList{"loopChanged(1)"}, log.entries);
    delete player;
    // Changes the loop state again, so the simulator has a notice to deliver when the wrapper is
    // already gone.
    ASSERT_EQ(S_OK, this->player(1)->SetLoop(0));
    settle(); // the simulator's notice finds no owner
}

TEST_F(AudioMediaTest, MacroPoolReReadsListedEventsAndForwardsEveryNotice)
{
    auto macroPool = switcher.query<IQMXSwitcherMacroPool>();
    auto control = switcher.query<IQMXSwitcherMacroControl>();
    ASSERT_TRUE(macroPool);
    ASSERT_TRUE(control);
    std::unique_ptr<APIMacroPoolCallback> pool(new APIMacroPoolCallback(macroPool.get()));
    std::unique_ptr<APIMacroControlCallback> ctl(new APIMacroControlCallback(control.get()));
    // As the logs are declared after the two owners, they go out of scope before the wrappers they
    // listen to.
    QueuedSignalLog log(pool.get()), ctlLog(ctl.get());
    EXPECT_TRUE(log.unqueueable.isEmpty());
    EXPECT_TRUE(ctlLog.unqueueable.isEmpty());

    ASSERT_EQ(S_OK, sim().device().startMacroRecording(2, u"Open", u"first"));
    ASSERT_EQ(S_OK, sim().device().set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(3)));
    ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
    settle();
    // Each event the wrapper knows gives a pair of entries: first the typed signal with the value
    // just read back, then the plain notify with event code, macro index and "null" for the absent
    // transfer. The full list is compared, so the order within and between the pairs matters.
    EXPECT_EQ((QStringList{"validChanged(2,1)", "notify(1835103841,2,null)", "nameChanged(2,Open)",
                           "notify(1835101793,2,null)", "descriptionChanged(2,first)", "notify(1835099237,2,null)"}),
              log.entries);
    // Each notice re-reads the status as it is by then: the start's notice
    // may be delivered before or after the stop, the stop's after it.
    const QStringList records = ctlLog.entries.filter("record");
    // Must stop the test on a wrong size, because the next checks index the first two records.
    ASSERT_EQ(records.size(), 2) << records.join(' ').toStdString();
    EXPECT_TRUE(records[0] == "recordStatusChanged(1,2)" || records[0] == "recordStatusChanged(0,2)")
        << records[0].toStdString();
    EXPECT_EQ(records[1], "recordStatusChanged(0,2)");

    // An unlisted event re-reads nothing but still forwards its transfer.
    log.clear();
    COMPtr<IQMXSwitcherTransferMacro> transfer;
    // Downloads the macro recorded above. The transfer needs simulated time to finish, so frames
    // are advanced before the log is read.
    ASSERT_EQ(S_OK, macroPool->Download(2, transfer.releaseAndGetAddressOf()));
    ASSERT_TRUE(sim().advanceFrames(5));
    settle();
    EXPECT_EQ(QStringList{"notify(1835103347,2,transfer)"}, log.entries);

    // Flush: four notices per macro whatever the reads give; a failed count flushes nothing.
    std::uint32_t count = 0;
    ASSERT_EQ(S_OK, macroPool->GetMaxCount(&count));
    log.clear();
    // Only the name read fails. With 100 macros, for example, the log would hold 400 notify
    // entries, 100 descriptionChanged and no nameChanged: a lost value drops its typed signal but
    // not the notice.
    sim().injectFault("macropool", "GetName", E_FAIL);
    pool->flush();
    settle();
    EXPECT_EQ(int(count) * 4, log.entries.filter("notify(").size());
    EXPECT_TRUE(log.entries.filter("nameChanged").isEmpty());
    EXPECT_EQ(int(count), log.entries.filter("descriptionChanged").size());
    // The flush starts at macro 0, which was not recorded and so reports invalid, and puts the
    // typed signal ahead of its notify.
    EXPECT_EQ(QString("validChanged(0,0)"), log.entries[0]);
    EXPECT_EQ(QString("notify(1835103841,0,null)"), log.entries[1]);
    sim().clearFaults();
    // The number of macros bounds the flush loop, so without it there is nothing to go through.
    sim().injectFault("macropool", "GetMaxCount", E_FAIL);
    log.clear();
    pool->flush();
    settle();
    EXPECT_TRUE(log.entries.isEmpty());
    sim().clearFaults();

    ctlLog.clear();
    ctl->flush();
    settle();
    // The run status comes before the record status. The latter still names macro 2 although
    // recording has stopped.
    EXPECT_EQ((QStringList{"runStatusChanged(0,0,0)", "recordStatusChanged(0,2)"}), ctlLog.entries);
}

TEST_F(AudioMediaTest, APoolWithoutClipsReportsAnEmptyList)
{
    std::string error;
    // Replaces the scenario, so this test makes its own connection to the new switcher instead of
    // using the fixture's.
    ASSERT_TRUE(sim().loadScenarioText(
        R"({"switchers": [{"name": "bare", "clips": 0, "videoMode": "10i0", "videoModes": ["10i0"],
                           "inputNames": {"1": {"short": "CAM1", "long": "Camera 1"}}}],
            "addresses": {"127.0.0.1": {"switcher": "bare", "outcomes": ["ok"]}}})",
        &error))
        << error;
    COMPtr<IQMXSwitcherDiscovery> discovery;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                     discovery.releaseAndGetVoidAddressOf()));
    // ConnectTo takes a BSTR, which the caller owns and has to free with SysFreeString after the
    // call.
    BSTR address = com::allocBstrUtf8("127.0.0.1");
    COMPtr<IQMXSwitcher> bare;
    QMXSwitcherConnectToFailure reason{};
    discovery->ConnectTo(address, bare.releaseAndGetAddressOf(), &reason);
    SysFreeString(address);
    // The outcome is judged by the returned pointer rather than by ConnectTo's result; the query
    // below needs a valid switcher.
    ASSERT_TRUE(bare);
    APIMediaPoolCallback pool;
    pool.setObject(bare.query<IQMXSwitcherMediaPool>().get());
    QueuedSignalLog log(&pool);
    pool.flush();
    settle();
    ASSERT_EQ(2, log.entries.size());
    EXPECT_TRUE(log.entries[0].startsWith("frameTotalForClipChanged("));
    // Zero clips is a valid answer and still yields a list, though an empty one. A failed
    // GetClipCount, by contrast, yields no list entry at all.
    EXPECT_EQ("clipFrameMaxCountsChanged([])", log.entries[1]);
    // Detaches the wrapper while `bare` still holds the switcher.
    pool.setObject(nullptr);
}

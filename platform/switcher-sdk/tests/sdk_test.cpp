// The simulated switcher through the SDK surface: discovery and connecting,
// each preset's topology, transitions frame by frame, disconnects, fault
// injection, another client's changes and value rules.
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"
#include "qmxsdk/QMXSimTestSink.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qmxsim::Simulator;

namespace {

std::string text(std::uint32_t c)
{
    char s[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    return s;
}

// A sink that records what it was told and what it read back, like the
// program's wrappers: re-reads inside the callback, never answers QI.
template <class CB> using RecorderBase = TestSink<CB>;

struct Event {
    std::string code;
    std::string value;
    std::thread::id thread;
};

struct MERecorder : RecorderBase<IQMXSwitcherMixEffectBlockCallback> {
    IQMXSwitcherMixEffectBlock* block = nullptr;
    std::mutex mu;
    std::vector<Event> events;
    HRESULT Notify(QMXSwitcherMixEffectBlockPropertyId e) override
    {
        std::string v;
        if (e == qmxMETransitionPosition) {
            double d = -1;
            block->GetFloat(e, &d);
            v = std::to_string(d);
        } else {
            std::int64_t i = -1;
            block->GetInt(e, &i);
            v = std::to_string(i);
        }
        std::lock_guard<std::mutex> lock(mu);
        events.push_back({text(e), v, std::this_thread::get_id()});
        return S_OK;
    }
};

struct InputRecorder : RecorderBase<IQMXSwitcherInputCallback> {
    IQMXSwitcherInput* input = nullptr;
    std::mutex mu;
    std::vector<Event> events;
    HRESULT Notify(QMXSwitcherInputPropertyId e) override
    {
        BOOL f = -1;
        input->GetFlag(e, &f);
        std::lock_guard<std::mutex> lock(mu);
        events.push_back({text(e), std::to_string(f), std::this_thread::get_id()});
        return S_OK;
    }
};

struct SwitcherRecorder : RecorderBase<IQMXSwitcherCallback> {
    std::mutex mu;
    std::vector<std::string> events;
    HRESULT Notify(QMXSwitcherEventType e, QMXSwitcherVideoMode) override
    {
        std::lock_guard<std::mutex> lock(mu);
        events.push_back(text(e));
        return S_OK;
    }
};

class SdkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        sim().setClockMode(qmxsim::ClockMode::Manual);
        sim().loadDefaultScenario();
        sim().clearFaults();
        sim().clearCallLog();
    }
    void TearDown() override
    {
        sim().clearFaults();
        CoUninitialize();
    }
    static Simulator& sim() { return Simulator::instance(); }

    com::Ref<IQMXSwitcherDiscovery> discovery()
    {
        com::Ref<IQMXSwitcherDiscovery> d;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         reinterpret_cast<void**>(d.put())));
        return d;
    }
    com::Ref<IQMXSwitcher> connect(const std::string& address, QMXSwitcherConnectToFailure* reason = nullptr)
    {
        auto d = discovery();
        BSTR a = com::allocBstrUtf8(address);
        com::Ref<IQMXSwitcher> sw;
        QMXSwitcherConnectToFailure r = qmxConnectToFailureNone;
        d->ConnectTo(a, sw.put(), &r);
        SysFreeString(a);
        if (reason)
            *reason = r;
        return sw;
    }
};

com::Ref<IQMXSwitcherMixEffectBlock> firstBlock(IQMXSwitcher* sw)
{
    com::Ref<IQMXSwitcherMixEffectBlockIterator> it;
    EXPECT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(it.put())));
    com::Ref<IQMXSwitcherMixEffectBlock> me;
    EXPECT_EQ(S_OK, it->Next(me.put()));
    return me;
}

com::Ref<IQMXSwitcherInput> inputById(IQMXSwitcher* sw, QMXSwitcherInputId id)
{
    com::Ref<IQMXSwitcherInputIterator> it;
    EXPECT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherInputIterator, reinterpret_cast<void**>(it.put())));
    com::Ref<IQMXSwitcherInput> in;
    it->GetById(id, in.put());
    return in;
}

} // namespace

TEST_F(SdkTest, DiscoveryIsAbsentWhenTheClassIsUnregistered)
{
    com::ScopedClassRemoval removed(CLSID_QMXSwitcherDiscovery);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery, &p));
    EXPECT_EQ(nullptr, p);
}

TEST_F(SdkTest, ConnectOutcomesAreReproducible)
{
    struct Case {
        std::string address;
        std::vector<qmxsim::ConnectOutcome> outcomes;
        std::vector<std::uint32_t> expected; // per attempt, 0 = connected
    };
    const Case cases[] = {
        {Simulator::defaultAddress(), {}, {0, 0}},
        {"127.0.0.1", {}, {0}},
        {"10.1.2.3", {}, {qmxFourCC("cfnr"), qmxFourCC("cfnr")}},
        {Simulator::defaultAddress(), {{qmxFourCC("cfif"), 0}, {qmxFourCC("cfif"), 0}, {0, 0}},
         {qmxFourCC("cfif"), qmxFourCC("cfif"), 0, 0}},
        {Simulator::defaultAddress(), {{qmxFourCC("cfcd"), 0}}, {qmxFourCC("cfcd"), qmxFourCC("cfcd")}},
        {Simulator::defaultAddress(), {{qmxFourCC("cfss"), 1}, {0, 1}}, {qmxFourCC("cfss"), 0}},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            sim().loadDefaultScenario();
            if (!c.outcomes.empty())
                sim().setAddressOutcomes(c.address, c.outcomes);
            for (std::size_t k = 0; k < c.expected.size(); ++k) {
                QMXSwitcherConnectToFailure reason;
                auto sw = connect(c.address, &reason);
                SCOPED_TRACE(c.address + " attempt " + std::to_string(k));
                EXPECT_EQ(c.expected[k] == 0, sw.get() != nullptr);
                EXPECT_EQ(c.expected[k], std::uint32_t(reason));
            }
        }
    }
}

TEST_F(SdkTest, EveryPresetConnectsAndReportsItsTopology)
{
    struct Expect {
        std::uint32_t code;
        const char* name;
        int blocks, keys, dsks, externals, auxes, multiviews;
        bool superSource, stinger;
    };
    const Expect table[] = {
        {qmxFourCC("a1ru"), "OVIK Corrin", 1, 1, 1, 8, 1, 1, false, false},
        {qmxFourCC("a2ru"), "OVIK Halden 1", 1, 4, 2, 8, 3, 1, false, true},
        {qmxFourCC("a3ru"), "OVIK Halden 2", 2, 4, 2, 20, 6, 2, true, true},
        {qmxFourCC("a4k0"), "OVIK Wendra S", 1, 1, 2, 10, 1, 1, false, false},
        {qmxFourCC("a4k1"), "OVIK Wendra 1", 1, 4, 2, 10, 3, 1, false, true},
        {qmxFourCC("a4k2"), "OVIK Wendra 2", 1, 4, 2, 20, 6, 1, true, true},
        {qmxFourCC("a4k3"), "OVIK Lorvic 2", 2, 4, 2, 20, 6, 2, true, true},
    };
    ASSERT_EQ(std::size(table), Simulator::presetProductCodes().size());
    for (const Expect& e : table) {
        SCOPED_TRACE(e.name);
        sim().loadPresetScenario(e.code);
        auto sw = connect("127.0.0.1");
        ASSERT_TRUE(sw);
        BSTR name = nullptr;
        ASSERT_EQ(S_OK, sw->GetProductName(&name));
        EXPECT_EQ(e.name, com::toUtf8(name, SysStringLen(name)));
        SysFreeString(name);
        auto pid = com::Ref<IQMXSwitcherProductId>::adopt(queryInterface<IQMXSwitcherProductId>(sw.get()));
        ASSERT_TRUE(pid);
        std::uint32_t code = 0;
        EXPECT_EQ(S_OK, pid->GetProductId(&code));
        EXPECT_EQ(e.code, code);

        com::Ref<IQMXSwitcherMixEffectBlockIterator> mit;
        ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(mit.put())));
        int blocks = 0;
        for (com::Ref<IQMXSwitcherMixEffectBlock> me; mit->Next(me.put()) == S_OK; ++blocks) {
            com::Ref<IQMXSwitcherKeyIterator> kit;
            ASSERT_EQ(S_OK, me->CreateIterator(IID_IQMXSwitcherKeyIterator, reinterpret_cast<void**>(kit.put())));
            int keys = 0;
            for (com::Ref<IQMXSwitcherKey> k; kit->Next(k.put()) == S_OK;)
                ++keys;
            EXPECT_EQ(e.keys, keys);
            auto st = queryInterface<IQMXSwitcherTransitionStingerParameters>(me.get());
            EXPECT_EQ(e.stinger, st != nullptr);
            if (st)
                st->Release();
        }
        EXPECT_EQ(e.blocks, blocks);

        com::Ref<IQMXSwitcherDownstreamKeyIterator> dit;
        ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherDownstreamKeyIterator, reinterpret_cast<void**>(dit.put())));
        int dsks = 0;
        for (com::Ref<IQMXSwitcherDownstreamKey> d; dit->Next(d.put()) == S_OK;)
            ++dsks;
        EXPECT_EQ(e.dsks, dsks);

        com::Ref<IQMXSwitcherInputIterator> iit;
        ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherInputIterator, reinterpret_cast<void**>(iit.put())));
        int externals = 0, auxes = 0, colours = 0, supers = 0;
        for (com::Ref<IQMXSwitcherInput> in; iit->Next(in.put()) == S_OK;) {
            std::int64_t type = 0;
            ASSERT_EQ(S_OK, in->GetInt(qmxInputPortType, &type));
            externals += type == qmxPortTypeExternal;
            if (auto aux = queryInterface<IQMXSwitcherInputAux>(in.get())) {
                ++auxes;
                aux->Release();
            }
            if (auto col = queryInterface<IQMXSwitcherInputColor>(in.get())) {
                ++colours;
                col->Release();
            }
            if (auto ss = queryInterface<IQMXSwitcherInputSuperSource>(in.get())) {
                ++supers;
                ss->Release();
            }
        }
        EXPECT_EQ(e.externals, externals);
        EXPECT_EQ(e.auxes, auxes);
        EXPECT_EQ(2, colours);
        EXPECT_EQ(e.superSource ? 1 : 0, supers);

        com::Ref<IQMXSwitcherMultiViewIterator> mvit;
        ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMultiViewIterator, reinterpret_cast<void**>(mvit.put())));
        int mvs = 0;
        for (com::Ref<IQMXSwitcherMultiView> mv; mvit->Next(mv.put()) == S_OK;)
            ++mvs;
        EXPECT_EQ(e.multiviews, mvs);
    }
}

// A block's program output is offered on the buses of the block below it
// (M/E 2's program on M/E 1); no block offers its own or a lower block's.
TEST_F(SdkTest, HigherBlockProgramFeedsTheLowerBlock)
{
    sim().loadPresetScenario(qmxFourCC("a4k3"));
    auto sw = connect("127.0.0.1");
    ASSERT_TRUE(sw);
    com::Ref<IQMXSwitcherInputIterator> iit;
    ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherInputIterator, reinterpret_cast<void**>(iit.put())));
    std::vector<std::pair<std::int64_t, std::int64_t>> outputs; // (id, block bits of 'avlb')
    for (com::Ref<IQMXSwitcherInput> in; iit->Next(in.put()) == S_OK;) {
        std::int64_t type = 0, avail = 0;
        QMXSwitcherInputId id = 0;
        ASSERT_EQ(S_OK, in->GetInt(qmxInputPortType, &type));
        ASSERT_EQ(S_OK, in->GetInt(qmxInputAvailability, &avail));
        ASSERT_EQ(S_OK, in->GetInputId(&id));
        if (type == qmxPortTypeMixEffectBlockOutput)
            outputs.emplace_back(id, avail & 3);
    }
    // Program 1, preview 1, program 2, preview 2.
    ASSERT_EQ(4u, outputs.size());
    EXPECT_EQ(0, outputs[0].second); // M/E 1 program feeds no block
    EXPECT_EQ(0, outputs[1].second);
    EXPECT_EQ(1, outputs[2].second); // M/E 2 program: M/E 1 only
    EXPECT_EQ(0, outputs[3].second);
}

// The main road: preview, an auto transition in manual time, and the exact
// notifications, delivered on the simulator's thread.
TEST_F(SdkTest, AutoTransitionReportsEveryFrameAndEndsOnExactValues)
{
    auto sw = connect(Simulator::defaultAddress());
    ASSERT_TRUE(sw);
    auto me = firstBlock(sw.get());
    auto params = com::Ref<IQMXSwitcherTransitionMixParameters>::adopt(
        queryInterface<IQMXSwitcherTransitionMixParameters>(me.get()));
    ASSERT_TRUE(params);
    ASSERT_EQ(S_OK, params->SetRate(4));

    auto rec = makeSink<MERecorder>();
    rec->block = me.get();
    auto in1 = inputById(sw.get(), 1), in3 = inputById(sw.get(), 3);
    ASSERT_TRUE(in1 && in3);
    auto t1 = makeSink<InputRecorder>(), t3 = makeSink<InputRecorder>();
    t1->input = in1.get();
    t3->input = in3.get();
    ASSERT_EQ(S_OK, me->AddCallback(rec.get()));
    ASSERT_EQ(S_OK, in1->AddCallback(t1.get()));
    ASSERT_EQ(S_OK, in3->AddCallback(t3.get()));
    sim().drain();

    ASSERT_EQ(S_OK, me->SetInt(qmxMEPreviewInput, 3));
    ASSERT_EQ(S_OK, me->PerformAutoTransition());
    ASSERT_TRUE(sim().advanceFrames(6));
    sim().drain();

    std::vector<std::pair<std::string, std::string>> got;
    for (auto& e : rec->events) {
        EXPECT_NE(std::this_thread::get_id(), e.thread);
        got.push_back({e.code, e.value});
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pvip", "3"},
        {"iits", "1"},
        {"pvlv", "1"},
        {"tsps", "0.250000"}, {"tfrm", "3"},
        {"tsps", "0.500000"}, {"tfrm", "2"},
        {"tsps", "0.750000"}, {"tfrm", "1"},
        {"tsps", "1.000000"}, {"tfrm", "0"},
        {"pgip", "3"}, {"pvip", "1"},
        {"tsps", "0.000000"}, {"iits", "0"}, {"pvlv", "0"}, {"tfrm", "4"},
    };
    EXPECT_EQ(expected, got);

    // Tallies: input 3 went to preview, then on air during the transition,
    // then program only; input 1 left program for preview.
    std::vector<std::pair<std::string, std::string>> tally3, tally1;
    for (auto& e : t3->events)
        tally3.push_back({e.code, e.value});
    for (auto& e : t1->events)
        tally1.push_back({e.code, e.value});
    const std::vector<std::pair<std::string, std::string>> want3 = {{"iprt", "1"}, {"ipgt", "1"}, {"iprt", "0"}};
    const std::vector<std::pair<std::string, std::string>> want1 = {{"ipgt", "0"}, {"iprt", "1"}};
    EXPECT_EQ(want3, tally3);
    EXPECT_EQ(want1, tally1);

    me->RemoveCallback(rec.get());
    in1->RemoveCallback(t1.get());
    in3->RemoveCallback(t3.get());
    EXPECT_EQ(1u, rec->refs.load());
}

TEST_F(SdkTest, CutSwapsAndSettersOnlyRequest)
{
    auto sw = connect("127.0.0.1");
    auto me = firstBlock(sw.get());
    auto rec = makeSink<MERecorder>();
    rec->block = me.get();
    me->AddCallback(rec.get());
    EXPECT_EQ(E_INVALIDARG, me->SetInt(qmxMEProgramInput, 999999)); // no such input
    EXPECT_EQ(E_ACCESSDENIED, me->SetInt(qmxMETransitionFramesRemaining, 3));
    EXPECT_EQ(S_OK, me->PerformCut());
    sim().drain();
    std::vector<std::string> codes;
    for (auto& e : rec->events)
        codes.push_back(e.code + "=" + e.value);
    EXPECT_EQ((std::vector<std::string>{"pgip=2", "pvip=1"}), codes);
    me->RemoveCallback(rec.get());
}

TEST_F(SdkTest, FadeToBlackAndDownstreamKeyRunFrameByFrame)
{
    auto sw = connect("127.0.0.1");
    auto me = firstBlock(sw.get());
    ASSERT_EQ(S_OK, me->SetInt(qmxMEFadeToBlackRate, 2));
    auto rec = makeSink<MERecorder>();
    rec->block = me.get();
    me->AddCallback(rec.get());
    sim().drain();
    ASSERT_EQ(S_OK, me->PerformFadeToBlack());
    sim().advanceFrames(3);
    std::vector<std::string> codes;
    for (auto& e : rec->events)
        codes.push_back(e.code + "=" + e.value);
    EXPECT_EQ((std::vector<std::string>{"ftbt=1", "ffrm=1", "ffrm=0", "ftbb=1", "ftbt=0", "ffrm=2"}), codes);
    rec->events.clear();
    ASSERT_EQ(S_OK, me->PerformFadeToBlack()); // back from black
    sim().advanceFrames(3);
    codes.clear();
    for (auto& e : rec->events)
        codes.push_back(e.code + "=" + e.value);
    EXPECT_EQ((std::vector<std::string>{"ftbt=1", "ftbb=0", "ffrm=1", "ffrm=0", "ftbt=0", "ffrm=2"}), codes);
    me->RemoveCallback(rec.get());

    auto dsk = sim().device();
    ASSERT_EQ(S_OK, dsk.set("dsk/0", qmxFourCC("rteC"), qmxsim::Value::ofInt(2)));
    ASSERT_EQ(S_OK, dsk.performDownstreamKeyAuto(0));
    EXPECT_EQ(1, dsk.getInt("dsk/0", qmxFourCC("onaC")));
    EXPECT_EQ(1, dsk.getInt("dsk/0", qmxFourCC("iatC")));
    sim().advanceFrames(3);
    EXPECT_EQ(0, dsk.getInt("dsk/0", qmxFourCC("iatC")));
    EXPECT_EQ(2, dsk.getInt("dsk/0", qmxFourCC("frmC")));
    EXPECT_EQ(1, dsk.getInt("dsk/0", qmxFourCC("onaC")));
}

TEST_F(SdkTest, ScheduledDisconnectDeliversSediAndObjectsThenFail)
{
    auto sw = connect(Simulator::defaultAddress());
    ASSERT_TRUE(sw);
    auto me = firstBlock(sw.get());
    auto rec = makeSink<SwitcherRecorder>();
    sw->AddCallback(rec.get());
    sim().device().scheduleDisconnect(2);
    sim().advanceFrames(1);
    sim().drain();
    EXPECT_TRUE(rec->events.empty());
    sim().advanceFrames(1);
    sim().drain();
    EXPECT_EQ(std::vector<std::string>{"sedi"}, rec->events);
    EXPECT_EQ(1u, rec->refs.load()); // the ended connection let go of the sink

    std::int64_t v = 0;
    EXPECT_EQ(QMXSWITCHER_E_DISCONNECTED, me->GetInt(qmxMEProgramInput, &v));
    EXPECT_EQ(QMXSWITCHER_E_DISCONNECTED, me->PerformCut());
    QMXSwitcherVideoMode mode;
    EXPECT_LT(sw->GetVideoMode(&mode), 0);
    me.reset(); // released after the disconnect: no crash

    auto again = connect(Simulator::defaultAddress()); // the program reconnects on its own
    ASSERT_TRUE(again);
    EXPECT_EQ(S_OK, again->GetVideoMode(&mode));
}

// A pulled cable: the connection ends and the switcher answers nothing
// until the cable is back; then a retrying program connects afresh.
TEST_F(SdkTest, ASwitcherThatStopsAnsweringComesBackWhenItAnswersAgain)
{
    auto sw = connect(Simulator::defaultAddress());
    ASSERT_TRUE(sw);
    auto rec = makeSink<SwitcherRecorder>();
    sw->AddCallback(rec.get());
    sim().device().setAnswering(false);
    sim().device().disconnect();
    sim().drain();
    EXPECT_EQ(std::vector<std::string>{"sedi"}, rec->events);

    QMXSwitcherConnectToFailure reason = qmxConnectToFailureNone;
    EXPECT_FALSE(connect(Simulator::defaultAddress(), &reason));
    EXPECT_EQ(qmxConnectToFailureNoResponse, reason);
    EXPECT_FALSE(connect("127.0.0.1", &reason)) << "every address of the switcher is silent";

    sim().device().setAnswering(true);
    auto again = connect(Simulator::defaultAddress(), &reason);
    ASSERT_TRUE(again);
    EXPECT_EQ(qmxConnectToFailureNone, reason);
    QMXSwitcherVideoMode mode;
    EXPECT_EQ(S_OK, again->GetVideoMode(&mode));
    auto me = firstBlock(again.get());
    ASSERT_TRUE(me);
    EXPECT_EQ(S_OK, me->PerformCut());
}

TEST_F(SdkTest, FaultInjectionPerObjectAndCall)
{
    auto sw = connect("127.0.0.1");
    auto me = firstBlock(sw.get());
    sim().injectFault("me/0", "GetInt", S_FALSE, 1, qmxFourCC("ffrm"));
    sim().injectFault("me/0", "PerformCut", E_FAIL, 1);
    std::int64_t v = -1;
    EXPECT_EQ(S_FALSE, me->GetInt(qmxMEFadeToBlackFramesRemaining, &v));
    EXPECT_EQ(25, v); // S_FALSE still gives the value
    EXPECT_EQ(S_OK, me->GetInt(qmxMEFadeToBlackFramesRemaining, &v));
    EXPECT_EQ(E_FAIL, me->PerformCut());
    EXPECT_EQ(2, sim().device().getInt("me/0", qmxMEPreviewInput)); // nothing happened
    EXPECT_EQ(S_OK, me->PerformCut());

    sim().refuseInterface("me/0", IID_IQMXSwitcherTransitionDVEParameters);
    EXPECT_EQ(nullptr, queryInterface<IQMXSwitcherTransitionDVEParameters>(me.get()));

    auto log = sim().callLog();
    int cuts = 0;
    for (auto& r : log)
        if (r.path == "me/0" && r.method == "PerformCut") {
            EXPECT_EQ(cuts == 0 ? E_FAIL : S_OK, r.result);
            ++cuts;
        }
    EXPECT_EQ(2, cuts);
}

// A method name ending in '*' stands for every method it begins: "Set*"
// keeps every write of the object while its reads still answer.
TEST_F(SdkTest, FaultInjectionByMethodPrefix)
{
    auto sw = connect("127.0.0.1");
    auto me = firstBlock(sw.get());
    sim().injectFault("me/0", "Set*", S_FALSE);
    EXPECT_EQ(S_FALSE, me->SetInt(qmxMEPreviewInput, 3));
    EXPECT_EQ(S_FALSE, me->SetFloat(qmxMETransitionPosition, 0.5));
    std::int64_t v = -1;
    EXPECT_EQ(S_OK, me->GetInt(qmxMEPreviewInput, &v));
    EXPECT_EQ(2, v); // kept as it was
    EXPECT_EQ(S_OK, me->PerformCut()); // not a setter
    sim().clearFaults();
    EXPECT_EQ(S_OK, me->SetInt(qmxMEPreviewInput, 3));
}

TEST_F(SdkTest, AnotherClientsChangesNotify)
{
    auto sw = connect("127.0.0.1");
    auto me = firstBlock(sw.get());
    auto rec = makeSink<MERecorder>();
    rec->block = me.get();
    me->AddCallback(rec.get());
    ASSERT_EQ(S_OK, sim().device().set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(5)));
    sim().drain();
    ASSERT_EQ(1u, rec->events.size());
    EXPECT_EQ("pgip", rec->events[0].code);
    EXPECT_EQ("5", rec->events[0].value);
    EXPECT_TRUE(sim().callLog().empty() || sim().callLog().back().method != "SetInt");
    me->RemoveCallback(rec.get());
}

// The macro slots' name (20 bytes of UTF-8) and description (128) fields
// refuse a longer text, whether renamed, recorded or uploaded.
TEST_F(SdkTest, MacroNamesAndDescriptionsFitTheirFields)
{
    auto sw = connect("127.0.0.1");
    com::Ref<IQMXSwitcherMacroPool> pool;
    ASSERT_EQ(S_OK, sw->QueryInterface(IID_IQMXSwitcherMacroPool, reinterpret_cast<void**>(pool.put())));
    com::Ref<IQMXSwitcherMacroControl> control;
    ASSERT_EQ(S_OK, sw->QueryInterface(IID_IQMXSwitcherMacroControl, reinterpret_cast<void**>(control.put())));
    const std::u16string a20(20, u'a'), d128(128, u'd');
    struct Case {
        std::u16string name, description;
        bool nameFits, descriptionFits;
    };
    const Case cases[] = {
        {a20, d128, true, true},
        {a20 + u"a", d128, false, true},
        {a20, d128 + u"d", true, false},
        {std::u16string(10, u'\u00e9'), std::u16string(64, u'\u00e9'), true, true},
        {std::u16string(19, u'a') + u"\u00e9", std::u16string(127, u'd') + u"\u00e9", false, false},
        {u"", u"", true, true},
    };
    auto answer = [](bool fits) { return fits ? S_OK : E_INVALIDARG; };
    for (const Case& c : cases) {
        const std::string what = com::toUtf8(c.name.data(), c.name.size()) + " / " +
                                 std::to_string(com::toUtf8(c.description.data(), c.description.size()).size());
        const HRESULT both = answer(c.nameFits && c.descriptionFits);
        BSTR n = com::allocBstr(c.name), d = com::allocBstr(c.description);
        // An upload of an empty macro into slot 1.
        com::Ref<IQMXSwitcherMacro> macro;
        ASSERT_EQ(S_OK, pool->NewMacro(0, macro.put()));
        com::Ref<IQMXSwitcherTransferMacro> transfer;
        EXPECT_EQ(both, pool->Upload(1, n, d, macro.get(), transfer.put())) << what;
        // A rename of slot 0, which holds a recorded macro.
        ASSERT_EQ(S_OK, control->Record(0, nullptr, nullptr));
        ASSERT_EQ(S_OK, control->StopRecording());
        EXPECT_EQ(answer(c.nameFits), pool->SetName(0, n)) << what;
        EXPECT_EQ(answer(c.descriptionFits), pool->SetDescription(0, d)) << what;
        EXPECT_EQ(both, control->Record(2, n, d)) << what;
        if (both == S_OK) {
            EXPECT_EQ(S_OK, control->StopRecording());
        }
        SysFreeString(n);
        SysFreeString(d);
    }
}

TEST_F(SdkTest, ValueRulesOfInputsAndKeys)
{
    auto sw = connect("127.0.0.1");
    auto in = inputById(sw.get(), 1);
    ASSERT_TRUE(in);
    struct NameCase {
        QMXSwitcherInputPropertyId prop;
        std::u16string value;
        HRESULT result;
    };
    const NameCase names[] = {
        {qmxInputShortName, u"CAM1", S_OK},
        {qmxInputShortName, u"CAMER", E_INVALIDARG},
        {qmxInputShortName, u"K\u00e4m", E_INVALIDARG},
        {qmxInputLongName, u"Camera on the left 1", S_OK},
        {qmxInputLongName, u"Camera on the left 12", E_INVALIDARG},
        {qmxInputLongName, u"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", S_OK},
        {qmxInputLongName, u"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4x", E_INVALIDARG},
    };
    for (const auto& c : names) {
        BSTR b = com::allocBstr(c.value);
        EXPECT_EQ(c.result, in->SetString(c.prop, b)) << com::toUtf8(c.value.data(), c.value.size());
        SysFreeString(b);
    }
    EXPECT_EQ(S_OK, in->SetInt(qmxInputCurrentExternalPortType, qmxExternalPortHDMI));
    EXPECT_EQ(E_INVALIDARG, in->SetInt(qmxInputCurrentExternalPortType, qmxExternalPortComposite));
    EXPECT_EQ(E_INVALIDARG, in->SetInt(qmxInputCurrentExternalPortType, 3));

    // One DVE: a second key cannot become a DVE key while the first is on air as one.
    auto me = firstBlock(sw.get());
    com::Ref<IQMXSwitcherKeyIterator> kit;
    me->CreateIterator(IID_IQMXSwitcherKeyIterator, reinterpret_cast<void**>(kit.put()));
    com::Ref<IQMXSwitcherKey> k1, k2;
    kit->Next(k1.put());
    kit->Next(k2.put());
    EXPECT_EQ(S_OK, k1->SetType(qmxKeyTypeDVE));
    EXPECT_EQ(S_OK, k1->SetOnAir(1));
    BOOL can = -1;
    EXPECT_EQ(S_OK, k2->GetCanBeDVEKey(&can));
    EXPECT_EQ(0, can);
    EXPECT_EQ(QMXSWITCHER_E_BUSY, k2->SetType(qmxKeyTypeDVE));
    EXPECT_EQ(S_OK, k1->SetOnAir(0));
    EXPECT_EQ(S_OK, k2->GetCanBeDVEKey(&can));
    EXPECT_EQ(1, can);
}

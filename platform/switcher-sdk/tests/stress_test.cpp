// Several threads call setters and getters while sinks add and remove other
// sinks from inside their callbacks. Bounded by counts, not by time; run it
// under ThreadSanitizer (a build with -fsanitize=thread) to check for races.
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Sink : IQMXSwitcherMixEffectBlockCallback {
    std::atomic<ULONG> refs{1};
    std::atomic<int> calls{0};
    IQMXSwitcherMixEffectBlock* block = nullptr;
    Sink* partner = nullptr; // added and removed from inside the callback
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_FAIL;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Notify(QMXSwitcherMixEffectBlockPropertyId e) override
    {
        int n = ++calls;
        std::int64_t v;
        block->GetInt(qmxMEProgramInput, &v);
        double d;
        block->GetFloat(qmxMETransitionPosition, &d);
        if (partner) {
            if (n % 2)
                block->AddCallback(partner);
            else
                block->RemoveCallback(partner);
        }
        return S_OK;
    }
};

} // namespace

TEST(SdkStress, SettersGettersAndCallbackChurnAcrossThreads)
{
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    sim.setClockMode(qmxsim::ClockMode::Manual);
    sim.loadDefaultScenario();
    sim.clearFaults();
    sim.setCallLogEnabled(false);

    com::Ref<IQMXSwitcherDiscovery> discovery;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                     reinterpret_cast<void**>(discovery.put())));
    BSTR address = com::allocBstrUtf8("127.0.0.1");
    com::Ref<IQMXSwitcher> sw;
    QMXSwitcherConnectToFailure reason;
    discovery->ConnectTo(address, sw.put(), &reason);
    SysFreeString(address);
    ASSERT_TRUE(sw);
    com::Ref<IQMXSwitcherMixEffectBlockIterator> it;
    ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(it.put())));
    com::Ref<IQMXSwitcherMixEffectBlock> me;
    ASSERT_EQ(S_OK, it->Next(me.put()));

    Sink a, b;
    a.block = b.block = me.get();
    a.partner = &b;
    ASSERT_EQ(S_OK, me->AddCallback(&a));

    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                me->SetInt(t == 0 ? qmxMEProgramInput : qmxMEPreviewInput, 1 + (i + t) % 8);
                std::int64_t v;
                me->GetInt(qmxMEPreviewInput, &v);
                if (i % 50 == 0)
                    me->PerformAutoTransition();
                if (i % 37 == 0)
                    me->PerformCut();
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            // A second connection's objects come and go meanwhile.
            com::Ref<IQMXSwitcherMixEffectBlockIterator> it2;
            if (sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(it2.put())) == S_OK) {
                com::Ref<IQMXSwitcherMixEffectBlock> m2;
                it2->Next(m2.put());
            }
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i)
            sim.advanceFrames(1);
    });
    for (auto& th : threads)
        th.join();
    sim.drain();
    me->RemoveCallback(&a);
    me->RemoveCallback(&b);
    sim.drain();
    EXPECT_GT(a.calls.load(), 0);
    EXPECT_EQ(1u, a.refs.load());
    EXPECT_EQ(1u, b.refs.load());
    sim.setCallLogEnabled(true);
}

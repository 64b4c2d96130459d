// Several threads call setters and getters while sinks add and remove other
// sinks from inside their callbacks. Bounded by counts, not by time; run it
// under ThreadSanitizer (a build with -fsanitize=thread) to check for races.
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"
#include "qmxsdk/QMXSimTestSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Each notice calls back into the block that sent it, first reading two properties and then
// changing the block's callback list. A deadlock or a damaged list would show up there. With
// partner null the sink just counts and reads.
struct Sink : TestSink<IQMXSwitcherMixEffectBlockCallback> {
    std::atomic<int> calls{0};
    IQMXSwitcherMixEffectBlock* block = nullptr;
    Sink* partner = nullptr; // added and removed from inside the callback
    HRESULT Notify(QMXSwitcherMixEffectBlockPropertyId e) override
    {
        // The atomic increment gives each call its own n even if two notices overlap. Odd numbers
        // register the partner and even ones take it out again, so n = 1 adds, n = 2 removes, n =
        // 3 adds.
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
    // The simulator is one shared instance, so the log switched off here for these many calls is
    // switched on again as the last step.
    sim.setCallLogEnabled(false);

    com::Ref<IQMXSwitcherDiscovery> discovery;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                     reinterpret_cast<void**>(discovery.put())));
    BSTR address = com::allocBstrUtf8("127.0.0.1");
    com::Ref<IQMXSwitcher> sw;
    QMXSwitcherConnectToFailure reason;
    // The result isn't looked at; an empty sw after the call is what ends the test.
    discovery->ConnectTo(address, sw.put(), &reason);
    SysFreeString(address);
    ASSERT_TRUE(sw);
    com::Ref<IQMXSwitcherMixEffectBlockIterator> it;
    ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(it.put())));
    com::Ref<IQMXSwitcherMixEffectBlock> me;
    ASSERT_EQ(S_OK, it->Next(me.put()));

    auto a = makeSink<Sink>(), b = makeSink<Sink>();
    // block and partner are plain pointers that hold no reference. They stay valid because me and
    // both sinks outlive the joined threads and the final drain.
    a->block = b->block = me.get();
    a->partner = b.get();
    // b isn't registered here: it joins the list only through a's callback.
    ASSERT_EQ(S_OK, me->AddCallback(a.get()));

    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Thread 0 writes the program bus and threads 1 and 2 compete for the preview bus.
                // Values stay within 1 to 8: for t = 1, i = 6 gives 8 and i = 7 wraps to 1.
                me->SetInt(t == 0 ? qmxMEProgramInput : qmxMEPreviewInput, 1 + (i + t) % 8);
                std::int64_t v;
                me->GetInt(qmxMEPreviewInput, &v);
                // Over 300 rounds each thread starts 6 auto transitions (i = 0, 50 up to 250) and
                // 9 cuts (i = 0, 37 up to 296), so cuts land among running transitions.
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
    // Pending notices go out before the sinks are unregistered. The second drain, after the
    // removals, lets go of whatever is still queued, so that the reference counts below are final.
    sim.drain();
    me->RemoveCallback(a.get());
    // Whether b is registered at this point depends on whether a's last count was odd or even, so
    // the result isn't checked.
    me->RemoveCallback(b.get());
    sim.drain();
    EXPECT_GT(a->calls.load(), 0);
    // One reference is the test's own. A higher count would mean that a registration or a queued
    // notice still holds the sink.
    EXPECT_EQ(1u, a->refs.load());
    EXPECT_EQ(1u, b->refs.load());
    sim.setCallLogEnabled(true);
}

namespace {

// Serves as the lock owner: the same pointer is passed to Lock and later to Unlock, and its
// reference count is checked at the end.
struct NullLock : TestSink<IQMXSwitcherLockCallback> {
    std::atomic<int> obtained{0};
    HRESULT LockObtained() override
    {
        ++obtained;
        return S_OK;
    }
};

struct ChurnStillsSink : TestSink<IQMXSwitcherStillsCallback> {
    std::atomic<int> outcomes{0};
    IQMXSwitcherStills* stills = nullptr;
    HRESULT Notify(QMXSwitcherMediaPoolEventType e, IQMXSwitcherFrame* frame, std::int32_t index) override
    {
        // A transfer can end in three ways and each counts as an outcome; other events pass
        // uncounted.
        if (e == qmxMediaPoolEventTransferCompleted || e == qmxMediaPoolEventTransferFailed ||
            e == qmxMediaPoolEventTransferCancelled)
            ++outcomes;
        QMXSwitcherHash h;
        // The cast would turn an index of -1 into 4294967295, so negative indexes are kept away
        // from GetHash.
        if (index >= 0)
            stills->GetHash(std::uint32_t(index), &h);
        if (frame) {
            void* bytes;
            frame->GetBytes(&bytes);
        }
        double p;
        stills->GetProgress(&p);
        return S_OK;
    }
};

} // namespace

// Two connections lock, upload, download, cancel and unlock stills and clip
// frames while the clock runs, level meters report and another thread reads.
TEST(SdkStress, TransfersLocksAndMetersAcrossThreadsAndConnections)
{
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    sim.setClockMode(qmxsim::ClockMode::Manual);
    sim.loadPresetScenario(qmxProductHalden1); // HD only, so frames stay small
    sim.clearFaults();
    sim.setCallLogEnabled(false);
    // PAL pictures are 720 by 576, the size of the frames created below.
    ASSERT_EQ(S_OK, sim.device().set("switcher", qmxSwitcherEventVideoModeChanged, qmxsim::Value::ofInt(qmxVideoModePAL)));

    auto connect = [] {
        com::Ref<IQMXSwitcherDiscovery> d;
        CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                         reinterpret_cast<void**>(d.put()));
        BSTR a = com::allocBstrUtf8("127.0.0.1");
        com::Ref<IQMXSwitcher> sw;
        QMXSwitcherConnectToFailure r;
        d->ConnectTo(a, sw.put(), &r);
        SysFreeString(a);
        return sw;
    };
    com::Ref<IQMXSwitcher> clients[2] = {connect(), connect()};
    ASSERT_TRUE(clients[0] && clients[1]);
    com::Ref<ChurnStillsSink> sinks[2] = {makeSink<ChurnStillsSink>(), makeSink<ChurnStillsSink>()};
    com::Ref<IQMXSwitcherStills> stills[2];
    com::Ref<IQMXSwitcherMediaPool> pools[2];
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(S_OK, clients[c]->QueryInterface(IID_IQMXSwitcherMediaPool, reinterpret_cast<void**>(pools[c].put())));
        ASSERT_EQ(S_OK, pools[c]->GetStills(stills[c].put()));
        sinks[c]->stills = stills[c].get();
        stills[c]->AddCallback(sinks[c].get());
    }
    com::Ref<IQMXSwitcherAudioMixer> mixer;
    ASSERT_EQ(S_OK, clients[0]->QueryInterface(IID_IQMXSwitcherAudioMixer, reinterpret_cast<void**>(mixer.put())));
    mixer->SetAllLevelNotificationsEnable(1);

    // Keeps the reading thread going until the clock thread has stepped its 150 frames, which
    // bounds that loop too.
    std::atomic<bool> running{true};
    com::Ref<NullLock> locks[2] = {makeSink<NullLock>(), makeSink<NullLock>()};
    com::Ref<NullLock> clipLocks[2] = {makeSink<NullLock>(), makeSink<NullLock>()};
    std::vector<std::thread> threads;
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&, c] {
            com::Ref<IQMXSwitcherClip> clip;
            pools[c]->GetClip(0, clip.put());
            NullLock* clipLock = clipLocks[c].get();
            for (int i = 0; i < 40; ++i) {
                // Requested in each round but given back just on every fifth, so many requests
                // come from a sink that may already own or await the lock. Round 39 doesn't
                // unlock, hence the Unlock after the loop.
                stills[c]->Lock(locks[c].get());
                com::Ref<IQMXSwitcherFrame> f;
                pools[c]->CreateFrame(qmxPixelFormat8BitYUV, 720, 576, f.put());
                // Slots 0 to 3 are used in turn. A cancel follows on every third round, and only
                // if the upload was accepted (a non-negative HRESULT).
                if (stills[c]->Upload(std::uint32_t(i % 4), nullptr, f.get()) >= 0 && i % 3 == 0)
                    stills[c]->CancelTransfer();
                stills[c]->Download(std::uint32_t(i % 4));
                if (i % 5 == 0)
                    stills[c]->Unlock(locks[c].get());
                clip->Lock(clipLock);
                clip->Upload(std::uint32_t(i % 3), f.get());
                double p;
                clip->GetProgress(&p);
                clip->Unlock(clipLock);
            }
            stills[c]->Unlock(locks[c].get());
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 150; ++i)
            sim.advanceFrames(1);
        running = false;
    });
    threads.emplace_back([&] {
        while (running) {
            BOOL valid;
            QMXSwitcherHash h;
            stills[1]->IsValid(1, &valid);
            stills[1]->GetHash(2, &h);
            std::uint32_t counts[2];
            pools[1]->GetClipMaxFrameCounts(2, counts);
        }
    });
    for (auto& t : threads)
        t.join();
    // Frames for transfers still under way when the threads ended, so that their outcomes reach
    // the sinks before these are removed.
    sim.advanceFrames(20);
    mixer->SetAllLevelNotificationsEnable(0);
    for (int c = 0; c < 2; ++c)
        stills[c]->RemoveCallback(sinks[c].get());
    sim.drain();
    // Which connection gets its transfers through depends on thread timing, so the two counts are
    // added.
    EXPECT_GT(sinks[0]->outcomes.load() + sinks[1]->outcomes.load(), 0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(1u, sinks[c]->refs.load());
        EXPECT_EQ(1u, locks[c]->refs.load());
        EXPECT_EQ(1u, clipLocks[c]->refs.load());
    }
    sim.setCallLogEnabled(true);
}

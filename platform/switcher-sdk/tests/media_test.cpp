// Media pool transfers, media players, audio levels, camera control and macros
// of the simulated switcher, driven through the SDK surface in manual time.
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"
#include "qmxsdk/QMXSimTestSink.h"

#include <boost/uuid/detail/md5.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qmxsim::Simulator;

namespace {

// Unpacks a four-character code with the highest byte first, so 0x636D7074 becomes "cmpt". The
// fifth element ends the C string, and a zero byte inside the code would cut the text short.
std::string text(std::uint32_t c)
{
    char s[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    return s;
}

// Gives the digest as 16 bytes in the layout the sinks copy out of QMXSwitcherHash. Each digest
// word is split from its high byte down, so 0x11223344 is appended as 11 22 33 44. The order
// matters, because the tests compare the two vectors directly.
std::vector<std::uint8_t> md5(const std::vector<std::uint8_t>& bytes)
{
    boost::uuids::detail::md5 h;
    h.process_bytes(bytes.data(), bytes.size());
    boost::uuids::detail::md5::digest_type w;
    h.get_digest(w);
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            out.push_back(std::uint8_t(w[i] >> (24 - 8 * b)));
    return out;
}

template <class CB> using Sink = TestSink<CB>;

// Counts granted locks and notes whether a grant ran on the thread that built the sink. The thread
// id is taken at construction, so the sink has to be created on the same thread that asks for the
// lock.
struct LockSink : Sink<IQMXSwitcherLockCallback> {
    std::atomic<int> obtained{0};
    std::atomic<bool> onCallerThread{false};
    std::thread::id caller = std::this_thread::get_id();
    HRESULT LockObtained() override
    {
        if (std::this_thread::get_id() == caller)
            onCallerThread = true;
        // The count goes up after the thread flag is set, so a test that has seen the grant also
        // sees the right flag.
        ++obtained;
        return S_OK;
    }
};

// One recorded notice from a stills or clip sink. The references keep a frame or audio object
// alive after the callback returns, which lets tests compare object identity and read bytes later.
// The hash stays empty when it could not be read.
struct MediaEvent {
    std::string code;
    com::Ref<IQMXSwitcherFrame> frame; // the sink keeps what the notice carried
    com::Ref<IQMXSwitcherAudio> audio;
    int index;
    std::vector<std::uint8_t> hash; // read inside the notice
};

// Records stills notices in order of arrival. The stills pointer is not owned and has to be set
// before the sink is registered, because a notice with a slot index calls through it.
struct StillsSink : Sink<IQMXSwitcherStillsCallback> {
    IQMXSwitcherStills* stills = nullptr;
    std::mutex mu;
    std::vector<MediaEvent> events;
    HRESULT Notify(QMXSwitcherMediaPoolEventType e, IQMXSwitcherFrame* frame, std::int32_t index) override
    {
        MediaEvent ev{text(e), com::Ref<IQMXSwitcherFrame>(frame), {}, index, {}};
        QMXSwitcherHash h{};
        // A negative index names no slot and must be stopped here, since the cast to unsigned
        // would turn -1 into 4294967295.
        if (index >= 0 && stills->GetHash(std::uint32_t(index), &h) >= 0)
            ev.hash.assign(h.data, h.data + 16);
        // The mutex is taken only after the hash call has returned, so the sink never holds its
        // own lock while calling into the SDK.
        std::lock_guard<std::mutex> lock(mu);
        events.push_back(ev);
        return S_OK;
    }
    // Copies the codes under the mutex, so a test can poll while notices are still arriving. Tests
    // that read events directly do so after draining the simulator or after a transfer has been
    // run to its end.
    std::vector<std::string> codes()
    {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<std::string> c;
        for (auto& e : events)
            c.push_back(e.code);
        return c;
    }
};

// The clip counterpart of the stills sink, with the same rule that the clip pointer is set before
// registration. It also keeps the audio object carried by the notice.
struct ClipSink : Sink<IQMXSwitcherClipCallback> {
    IQMXSwitcherClip* clip = nullptr;
    std::mutex mu;
    std::vector<MediaEvent> events;
    HRESULT Notify(QMXSwitcherMediaPoolEventType e, IQMXSwitcherFrame* frame, std::int32_t index,
                   IQMXSwitcherAudio* audio, std::int32_t) override
    {
        MediaEvent ev{text(e), com::Ref<IQMXSwitcherFrame>(frame), com::Ref<IQMXSwitcherAudio>(audio), index, {}};
        QMXSwitcherHash h{};
        // A notice with a frame index reads that frame's hash, and a negative index reads the
        // audio hash. Notices about the clip as a whole also carry -1, so their hash field says
        // nothing about a frame.
        HRESULT hr = index >= 0 ? clip->GetFrameHash(std::uint32_t(index), &h) : clip->GetAudioHash(&h);
        if (hr >= 0)
            ev.hash.assign(h.data, h.data + 16);
        std::lock_guard<std::mutex> lock(mu);
        events.push_back(ev);
        return S_OK;
    }
    std::vector<std::string> codes()
    {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<std::string> c;
        for (auto& e : events)
            c.push_back(e.code);
        return c;
    }
};

using Codes = std::vector<std::string>;

// Fixture giving each test a connected switcher with its media pool and an observed stills store.
// The simulator is a single shared instance, so state left by one test would reach the next if the
// scenario and faults were not reset.
class MediaTest : public ::testing::Test {
public:
    // The manual clock and the default scenario are in place before the connection is made, so no
    // test depends on real time or on what ran before. A failed assertion leaves the later members
    // null.
    void SetUp() override
    {
        CoInitialize(nullptr);
        sim().setClockMode(qmxsim::ClockMode::Manual);
        sim().loadDefaultScenario();
        sim().clearFaults();
        sw = connect();
        ASSERT_TRUE(sw);
        ASSERT_EQ(S_OK, sw->QueryInterface(IID_IQMXSwitcherMediaPool, reinterpret_cast<void**>(pool.put())));
        ASSERT_EQ(S_OK, pool->GetStills(stills.put()));
        // Has to precede AddCallback, because the sink dereferences this pointer inside its first
        // indexed notice.
        stillsSink->stills = stills.get();
        ASSERT_EQ(S_OK, stills->AddCallback(stillsSink.get()));
    }
    void TearDown() override
    {
        // Null when SetUp stopped early, and TearDown still runs in that case. The sink is removed
        // before the drain, so pending work is finished before COM is shut down.
        if (stills)
            stills->RemoveCallback(stillsSink.get());
        sim().drain();
        sim().clearFaults();
        CoUninitialize();
    }
    static Simulator& sim() { return Simulator::instance(); }
    static qmxsim::DeviceControl ctl() { return sim().device(); }
    // Makes a new connection on each call, which is how a test plays a second client. The result
    // of ConnectTo and the failure reason are not checked here, so a caller that needs a live
    // connection has to test the returned reference, as SetUp does.
    com::Ref<IQMXSwitcher> connect()
    {
        com::Ref<IQMXSwitcherDiscovery> d;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         reinterpret_cast<void**>(d.put())));
        BSTR a = com::allocBstrUtf8("127.0.0.1");
        com::Ref<IQMXSwitcher> s;
        QMXSwitcherConnectToFailure r;
        d->ConnectTo(a, s.put(), &r);
        SysFreeString(a);
        return s;
    }
    // A frame of the video mode's size with a pattern seeded by seed.
    com::Ref<IQMXSwitcherFrame> frame(std::uint8_t seed, std::vector<std::uint8_t>* bytes = nullptr)
    {
        com::Ref<IQMXSwitcherFrame> f;
        EXPECT_EQ(S_OK, pool->CreateFrame(qmxPixelFormat10BitYUVA, 1920, 1080, f.put()));
        void* p = nullptr;
        f->GetBytes(&p);
        auto* b = static_cast<std::uint8_t*>(p);
        // Byte i is (7 * i + seed) modulo 256, so seed 3 starts 3, 10, 17. Two different seeds
        // differ at every byte, which means a mixed-up frame cannot pass a comparison. The loop
        // relies on four bytes per pixel and no row padding, 8294400 bytes in all.
        for (std::size_t i = 0; i < 1920u * 1080u * 4u; ++i)
            b[i] = std::uint8_t(i * 7 + seed);
        // The caller gets its own copy, so later checks compare against bytes that do not share
        // storage with the uploaded frame.
        if (bytes)
            bytes->assign(b, b + 1920u * 1080u * 4u);
        return f;
    }
    com::Ref<IQMXSwitcherStillsPriorityLock> priority()
    {
        com::Ref<IQMXSwitcherStillsPriorityLock> p;
        EXPECT_EQ(S_OK, stills->QueryInterface(IID_IQMXSwitcherStillsPriorityLock, reinterpret_cast<void**>(p.put())));
        return p;
    }
    // Runs frames until the sink has seen one of the outcomes; gives the progress seen on the way.
    template <class S> std::vector<double> runTransfer(S& sink, const std::function<HRESULT(double*)>& progress)
    {
        std::vector<double> seen;
        // Time moves one frame per pass and the progress is read before the outcome is looked for,
        // so the last entry belongs to the frame in which the outcome was seen. An entry of -1
        // means the progress call wrote nothing. The limit of 200 frames turns a stuck transfer
        // into a test failure instead of a hang.
        for (int i = 0; i < 200; ++i) {
            sim().advanceFrames(1);
            double p = -1;
            progress(&p);
            seen.push_back(p);
            // Searches everything the sink has recorded, not just what is new. An outcome left
            // from an earlier transfer would end the run after one frame, so callers clear the
            // events first.
            for (auto& c : sink.codes())
                if (c == "cmpt" || c == "fail" || c == "cncl")
                    return seen;
        }
        ADD_FAILURE() << "no outcome";
        return seen;
    }

    com::Ref<IQMXSwitcher> sw;
    com::Ref<IQMXSwitcherMediaPool> pool;
    com::Ref<IQMXSwitcherStills> stills;
    com::Ref<StillsSink> stillsSink = makeSink<StillsSink>();
};

// Converts to int so that the result compares with plain integer literals without mixing signed
// and unsigned.
int count(const Codes& c, const std::string& code) { return int(std::count(c.begin(), c.end(), code)); }

TEST_F(MediaTest, StillUploadUnderPriorityLockCompletesWithTheSameFrameAndItsHash)
{
    auto lock = makeSink<LockSink>();
    auto pl = priority();
    ASSERT_EQ(S_OK, pl->PriorityLock(lock.get(), 5));
    // The grant arrives as a callback, so the request has to be drained before the count is read.
    sim().drain();
    ASSERT_EQ(1, lock->obtained.load());
    EXPECT_FALSE(lock->onCallerThread.load());

    std::vector<std::uint8_t> pixels;
    auto f = frame(3, &pixels);
    BSTR name = com::allocBstrUtf8("Logo");
    ASSERT_EQ(S_OK, stills->Upload(5, name, f.get()));
    // The string is freed while the transfer is still pending, yet GetName must return "Logo" at
    // the end. The upload therefore cannot depend on the caller's string staying alive.
    SysFreeString(name);
    auto progress = runTransfer(*stillsSink.get(), [&](double* p) { return stills->GetProgress(p); });
    sim().drain();
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_DOUBLE_EQ(1.0, progress.back());

    Codes codes = stillsSink->codes();
    // "lbsy" comes from taking the lock, and the other four come from the finished upload. This
    // places the completion at position 1, which the checks below rely on.
    Codes expected = {"lbsy", "cmpt", "vlid", "name", "hash"};
    ASSERT_EQ(expected, codes);
    const MediaEvent& done = stillsSink->events[1];
    EXPECT_EQ(f.get(), done.frame.get());
    EXPECT_EQ(5, done.index);
    // The hash was read inside the "cmpt" notice, so the still has to be fully stored by then,
    // even though the "hash" notice itself comes later.
    EXPECT_EQ(md5(pixels), done.hash);
    BOOL valid = 0;
    EXPECT_EQ(S_OK, stills->IsValid(5, &valid));
    EXPECT_TRUE(valid);
    BSTR stored = nullptr;
    EXPECT_EQ(S_OK, stills->GetName(5, &stored));
    EXPECT_EQ(u"Logo", com::bstrText(stored));
    SysFreeString(stored);

    // The same pixels come back down.
    stillsSink->events.clear();
    ASSERT_EQ(S_OK, stills->Download(5));
    runTransfer(*stillsSink.get(), [&](double* p) { return stills->GetProgress(p); });
    sim().drain();
    ASSERT_EQ(Codes{"cmpt"}, stillsSink->codes());
    com::Ref<IQMXSwitcherFrame> down = stillsSink->events[0].frame;
    // An upload hands back the caller's own frame object, while a download delivers a new one.
    // Only the pixels have to match.
    EXPECT_NE(f.get(), down.get());
    void* bytes = nullptr;
    ASSERT_EQ(S_OK, down->GetBytes(&bytes));
    EXPECT_EQ(0, std::memcmp(bytes, pixels.data(), pixels.size()));

    stillsSink->events.clear();
    EXPECT_EQ(S_OK, stills->Unlock(lock.get()));
    sim().drain();
    EXPECT_EQ(Codes{"lidl"}, stillsSink->codes());
    // The one reference left is the test's own, so unlocking has to release whatever reference was
    // held on the lock callback.
    EXPECT_EQ(1u, lock->refs.load());
}

TEST_F(MediaTest, EveryStartedTransferEndsInExactlyOneOutcome)
{
    // One way a running upload can end: what is done to it after its first frame, and the single
    // outcome code that must follow.
    struct Case {
        const char* name;
        std::function<void(MediaTest&, LockSink&)> interfere; // after the upload has started
        const char* outcome;
    };
    const Case cases[] = {
        {"cancel", [](MediaTest& t, LockSink&) { EXPECT_EQ(S_OK, t.stills->CancelTransfer()); }, "cncl"},
        {"forced failure", [](MediaTest&, LockSink&) {}, "fail"},
        {"video mode change",
         [](MediaTest& t, LockSink&) { EXPECT_EQ(S_OK, t.sw->SetVideoMode(qmxVideoMode1080p25)); }, "cncl"},
        {"unlock", [](MediaTest& t, LockSink& l) { EXPECT_EQ(S_OK, t.stills->Unlock(&l)); }, "cncl"},
        {"none", [](MediaTest&, LockSink&) {}, "cmpt"},
    };
    // Each case starts from a reloaded scenario and a new connection, because an earlier case may
    // have changed the video mode or filled slot 2. The old pool and stills references belong to
    // the previous connection and are dropped before it is replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().loadDefaultScenario();
        stills = nullptr;
        pool = nullptr;
        sw = connect();
        sw->QueryInterface(IID_IQMXSwitcherMediaPool, reinterpret_cast<void**>(pool.put()));
        pool->GetStills(stills.put());
        stillsSink->stills = stills.get();
        stillsSink->events.clear();
        stills->AddCallback(stillsSink.get());
        // The failure is set up before the upload starts, which is why the interfere step of this
        // case is empty.
        if (std::string(c.name) == "forced failure") {
            ASSERT_EQ(S_OK, ctl().forceTransferOutcome("mediapool/stills", qmxMediaPoolEventTransferFailed, 2));
        }
        auto lock = makeSink<LockSink>();
        ASSERT_EQ(S_OK, stills->Lock(lock.get()));
        sim().drain();
        auto f = frame(9);
        ASSERT_EQ(S_OK, stills->Upload(2, nullptr, f.get()));
        // One frame gets the transfer under way without finishing it, so the interference hits a
        // transfer in progress. If it could complete in a single frame, the cancel cases would see
        // "cmpt".
        sim().advanceFrames(1);
        c.interfere(*this, *lock.get());
        sim().advanceFrames(80);
        sim().drain();
        Codes codes = stillsSink->codes();
        // The sum catches both a missing outcome and a second one. A cancelled transfer that later
        // also reported completion would give 2 here, while the next check on "cncl" alone would
        // still pass.
        EXPECT_EQ(1, count(codes, "cmpt") + count(codes, "fail") + count(codes, "cncl"));
        EXPECT_EQ(1, count(codes, c.outcome));
        BOOL valid = 0;
        stills->IsValid(2, &valid);
        // Slot 2 may be valid only after "cmpt". A cancelled or failed upload must leave no still
        // behind.
        EXPECT_EQ(std::string(c.outcome) == "cmpt", bool(valid));
        stills->Unlock(lock.get());
        stills->RemoveCallback(stillsSink.get());
        sim().drain();
    }
}

TEST_F(MediaTest, AnotherClientsLockShowsBusyAndHoldsOurRequest)
{
    ASSERT_EQ(S_OK, ctl().lockAsOtherClient("mediapool/stills", true));
    sim().drain();
    EXPECT_EQ(Codes{"lbsy"}, stillsSink->codes());

    auto plain = makeSink<LockSink>(), urgent = makeSink<LockSink>();
    ASSERT_EQ(S_OK, stills->Lock(plain.get()));
    // The priority request is made after the plain one on purpose, so being granted first can only
    // come from its priority and not from the order of arrival.
    ASSERT_EQ(S_OK, priority()->PriorityLock(urgent.get(), 0));
    auto f = frame(1);
    // Waiting for the lock is not the same as holding it, so an upload is refused while both
    // requests are still queued.
    EXPECT_EQ(QMXSWITCHER_E_NOT_LOCKED, stills->Upload(0, nullptr, f.get()));
    sim().advanceFrames(5);
    EXPECT_EQ(0, plain->obtained.load() + urgent->obtained.load());

    // Released by the other client: the priority request goes first.
    ASSERT_EQ(S_OK, ctl().lockAsOtherClient("mediapool/stills", false));
    sim().drain();
    EXPECT_EQ(1, urgent->obtained.load());
    EXPECT_EQ(0, plain->obtained.load());
    EXPECT_EQ(S_OK, stills->Unlock(urgent.get()));
    sim().drain();
    EXPECT_EQ(1, plain->obtained.load());
    // The list follows the lock from owner to owner: the other client takes and releases it, the
    // urgent request takes and releases it, then the plain request takes it and still holds it.
    // Each handover passes through idle, even when a request is already waiting.
    EXPECT_EQ((Codes{"lbsy", "lidl", "lbsy", "lidl", "lbsy"}), stillsSink->codes());

    // A second connection sees this client's lock as busy and waits.
    auto other = connect();
    com::Ref<IQMXSwitcherMediaPool> otherPool;
    other->QueryInterface(IID_IQMXSwitcherMediaPool, reinterpret_cast<void**>(otherPool.put()));
    com::Ref<IQMXSwitcherStills> otherStills;
    otherPool->GetStills(otherStills.put());
    auto theirs = makeSink<LockSink>();
    ASSERT_EQ(S_OK, otherStills->Lock(theirs.get()));
    sim().drain();
    EXPECT_EQ(0, theirs->obtained.load());
    stills->Unlock(plain.get());
    sim().drain();
    EXPECT_EQ(1, theirs->obtained.load());
    otherStills->Unlock(theirs.get());
    sim().drain();
    EXPECT_EQ(1u, theirs->refs.load());
    EXPECT_EQ(1u, plain->refs.load());
}

TEST_F(MediaTest, ClipFramesAndAudioTravelBothWays)
{
    com::Ref<IQMXSwitcherClip> clip;
    ASSERT_EQ(S_OK, pool->GetClip(0, clip.put()));
    auto sink = makeSink<ClipSink>();
    sink->clip = clip.get();
    ASSERT_EQ(S_OK, clip->AddCallback(sink.get()));
    com::Ref<IQMXSwitcherClipPriorityLock> pl;
    ASSERT_EQ(S_OK, clip->QueryInterface(IID_IQMXSwitcherClipPriorityLock, reinterpret_cast<void**>(pl.put())));
    auto lock = makeSink<LockSink>();
    ASSERT_EQ(S_OK, pl->PriorityLock(lock.get(), 0));
    sim().drain();
    ASSERT_EQ(1, lock->obtained.load());

    std::vector<std::uint8_t> pixels;
    auto f = frame(5, &pixels);
    ASSERT_EQ(S_OK, clip->Upload(0, f.get()));
    auto progress = runTransfer(*sink.get(), [&](double* p) { return clip->GetProgress(p); });
    // The first reading is taken after one frame, so this shows that the upload spreads over
    // several frames.
    EXPECT_LT(progress.front(), 1.0);
    EXPECT_DOUBLE_EQ(1.0, progress.back());
    BSTR name = com::allocBstrUtf8("Intro");
    ASSERT_EQ(S_OK, clip->SetValid(name, 1));
    SysFreeString(name);
    sim().drain();
    // The first "vlid" and "hash" belong to frame 0. The second "vlid" and the "name" come from
    // SetValid, concern the clip as a whole and so carry index -1, as checked at position 4.
    EXPECT_EQ((Codes{"lbsy", "cmpt", "vlid", "hash", "vlid", "name"}), sink->codes());
    EXPECT_EQ(f.get(), sink->events[1].frame.get());
    EXPECT_EQ(0, sink->events[1].index);
    EXPECT_EQ(md5(pixels), sink->events[1].hash);
    EXPECT_EQ(-1, sink->events[4].index);

    // Audio: 100 frames of 48 kHz stereo 24-bit.
    com::Ref<IQMXSwitcherAudio> audio;
    ASSERT_EQ(S_OK, pool->CreateAudio(600, audio.put()));
    void* ab = nullptr;
    audio->GetBytes(&ab);
    // The values wrap at 256, so the buffer holds 0 to 255 twice and then 0 to 87.
    for (int i = 0; i < 600; ++i)
        static_cast<std::uint8_t*>(ab)[i] = std::uint8_t(i);
    std::vector<std::uint8_t> sound(static_cast<std::uint8_t*>(ab), static_cast<std::uint8_t*>(ab) + 600);
    sink->events.clear();
    BSTR track = com::allocBstrUtf8("Track");
    ASSERT_EQ(S_OK, clip->UploadAudio(track, audio.get()));
    SysFreeString(track);
    progress = runTransfer(*sink.get(), [&](double* p) { return clip->GetProgress(p); });
    EXPECT_DOUBLE_EQ(1.0, progress.back());
    sim().drain();
    EXPECT_EQ((Codes{"cmpt", "avld", "anme", "ahsh"}), sink->codes());
    EXPECT_EQ(audio.get(), sink->events[0].audio.get());
    // With index -1 the sink takes its audio branch, so the hash compared next is the audio hash
    // and not that of a frame.
    EXPECT_EQ(-1, sink->events[0].index);
    EXPECT_EQ(md5(sound), sink->events[0].hash);

    sink->events.clear();
    ASSERT_EQ(S_OK, clip->DownloadAudio());
    runTransfer(*sink.get(), [&](double* p) { return clip->GetProgress(p); });
    ASSERT_EQ(S_OK, clip->Download(0));
    // The audio download's "cmpt" is still in the sink, so runTransfer would return after one
    // frame. This loop waits for a second notice instead, for at most 40 frames.
    for (int i = 0; i < 40 && sink->codes().size() < 2; ++i)
        sim().advanceFrames(1);
    sim().drain();
    ASSERT_EQ((Codes{"cmpt", "cmpt"}), sink->codes());
    void* got = nullptr;
    sink->events[0].audio->GetBytes(&got);
    EXPECT_EQ(0, std::memcmp(got, sound.data(), 600));
    sink->events[1].frame->GetBytes(&got);
    EXPECT_EQ(0, std::memcmp(got, pixels.data(), pixels.size()));

    clip->Unlock(lock.get());
    clip->RemoveCallback(sink.get());
    sim().drain();
}

TEST_F(MediaTest, ClipFrameBudgetSplitsWithinTheTotal)
{
    struct Mp : Sink<IQMXSwitcherMediaPoolCallback> {
        std::atomic<int> counts{0};
        HRESULT ClipFrameMaxCountsChanged() override
        {
            ++counts;
            return S_OK;
        }
        HRESULT FrameTotalForClipChanged() override { return S_OK; }
    };
    auto mp = makeSink<Mp>();
    pool->AddCallback(mp.get());
    std::uint32_t total = 0;
    ASSERT_EQ(S_OK, pool->GetFrameTotalForClips(&total));
    // The first pair asks for one frame more than the total and must be refused. The second uses
    // the total exactly, which is allowed.
    const std::uint32_t over[2] = {total, 1}, split[2] = {total - 20, 20};
    EXPECT_LT(pool->SetClipMaxFrameCounts(2, over), 0);
    EXPECT_LT(pool->SetClipMaxFrameCounts(1, split), 0);
    ASSERT_EQ(S_OK, pool->SetClipMaxFrameCounts(2, split));
    sim().drain();
    // A count of one shows that the two refused calls raised no notice.
    EXPECT_EQ(1, mp->counts.load());
    std::uint32_t got[2] = {};
    ASSERT_EQ(S_OK, pool->GetClipMaxFrameCounts(2, got));
    EXPECT_EQ(split[0], got[0]);
    EXPECT_EQ(20u, got[1]);
    pool->RemoveCallback(mp.get());
    sim().drain();
}

TEST_F(MediaTest, MediaPlayerPlaysAClipAndReportsEachChange)
{
    // A two-frame clip to play.
    com::Ref<IQMXSwitcherClip> clip;
    pool->GetClip(1, clip.put());
    auto lock = makeSink<LockSink>();
    clip->Lock(lock.get());
    sim().drain();
    for (std::uint32_t i = 0; i < 2; ++i) {
        auto f = frame(std::uint8_t(i));
        ASSERT_EQ(S_OK, clip->Upload(i, f.get()));
        // No sink watches this clip, so a fixed 40 frames gives each upload time to finish before
        // the next one begins.
        sim().advanceFrames(40);
    }
    ASSERT_EQ(S_OK, clip->SetValid(nullptr, 2));
    clip->Unlock(lock.get());

    // Logs each player callback by a short name in order of arrival. The comma expressions record
    // the call first and then yield S_OK as the return value.
    struct Player : Sink<IQMXSwitcherMediaPlayerCallback> {
        std::mutex mu;
        std::vector<std::string> calls;
        void add(const char* c)
        {
            std::lock_guard<std::mutex> l(mu);
            calls.push_back(c);
        }
        HRESULT SourceChanged() override { return add("source"), S_OK; }
        HRESULT PlayingChanged() override { return add("playing"), S_OK; }
        HRESULT LoopChanged() override { return add("loop"), S_OK; }
        HRESULT AtBeginningChanged() override { return add("begin"), S_OK; }
        HRESULT ClipFrameChanged() override { return add("frame"), S_OK; }
    };
    auto sink = makeSink<Player>();
    com::Ref<IQMXSwitcherMediaPlayerIterator> it;
    ASSERT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, reinterpret_cast<void**>(it.put())));
    com::Ref<IQMXSwitcherMediaPlayer> player;
    ASSERT_EQ(S_OK, it->Next(player.put()));
    player->AddCallback(sink.get());
    // An out-of-range clip is refused without a notice, which is why the expected list has a
    // single "source".
    EXPECT_LT(player->SetSource(qmxMediaPlayerSourceTypeClip, 9), 0);
    ASSERT_EQ(S_OK, player->SetSource(qmxMediaPlayerSourceTypeClip, 1));
    ASSERT_EQ(S_OK, player->SetLoop(1));
    ASSERT_EQ(S_OK, player->SetPlaying(1));
    sim().drain();
    sim().advanceFrames(2); // frame 1, then round to 0
    sim().drain();
    // After the three settings, each of the two frames adds a pair. Moving to frame 1 changes the
    // frame and leaves the beginning, and looping back to frame 0 changes the frame and reaches
    // the beginning again.
    std::vector<std::string> expected = {"source", "loop", "playing", "frame", "begin", "frame", "begin"};
    EXPECT_EQ(expected, sink->calls);
    QMXSwitcherMediaPlayerSourceType type;
    std::uint32_t index = 0;
    ASSERT_EQ(S_OK, player->GetSource(&type, &index));
    EXPECT_EQ(qmxMediaPlayerSourceTypeClip, type);
    EXPECT_EQ(1u, index);
    player->RemoveCallback(sink.get());
    sim().drain();
}

// ---------------------------------------------------------------- audio

struct MixerSink : Sink<IQMXSwitcherAudioMixerCallback> {
    std::atomic<int> levels{0};
    std::atomic<bool> plausible{true};
    HRESULT Notify(QMXSwitcherAudioMixerEventType) override { return S_OK; }
    HRESULT LevelNotification(double l, double r, double pl, double pr) override
    {
        ++levels;
        // Levels may not exceed 0, a peak may not lie below its level, and the left level must be
        // above -60, which proves that a signal is present. Writing the test as a negated whole
        // also makes NaN fail, because comparisons with NaN are false.
        if (!(l <= 0 && r <= 0 && pl >= l && pr >= r && l > -60))
            plausible = false;
        return S_OK;
    }
};
struct InputSink : Sink<IQMXSwitcherAudioInputCallback> {
    std::atomic<int> levels{0};
    std::vector<std::string> events;
    HRESULT Notify(QMXSwitcherAudioInputEventType e) override
    {
        events.push_back(text(e));
        return S_OK;
    }
    HRESULT LevelNotification(double, double, double, double) override
    {
        ++levels;
        return S_OK;
    }
};

TEST_F(MediaTest, LevelNotificationsArriveOncePerFrameWhileEnabled)
{
    com::Ref<IQMXSwitcherAudioMixer> mixer;
    ASSERT_EQ(S_OK, sw->QueryInterface(IID_IQMXSwitcherAudioMixer, reinterpret_cast<void**>(mixer.put())));
    com::Ref<IQMXSwitcherAudioInputIterator> it;
    ASSERT_EQ(S_OK, mixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, reinterpret_cast<void**>(it.put())));
    com::Ref<IQMXSwitcherAudioInput> input;
    ASSERT_EQ(S_OK, it->GetById(1, input.put()));
    auto ms = makeSink<MixerSink>();
    auto is = makeSink<InputSink>();
    mixer->AddCallback(ms.get());
    input->AddCallback(is.get());

    sim().advanceFrames(3);
    EXPECT_EQ(0, ms->levels.load());
    ASSERT_EQ(S_OK, mixer->SetAllLevelNotificationsEnable(1));
    sim().advanceFrames(5);
    EXPECT_EQ(5, ms->levels.load());
    EXPECT_EQ(5, is->levels.load());
    EXPECT_TRUE(ms->plausible.load()); // camera 1 is on program and follows video into the mix
    ASSERT_EQ(S_OK, mixer->SetAllLevelNotificationsEnable(0));
    sim().advanceFrames(5);
    // The count stays at 5 after another five frames, so switching the notices off stops them at
    // once.
    EXPECT_EQ(5, ms->levels.load());

    // Audio follows video: taking camera 1 off program takes it out of the mix.
    BOOL mixed = 0;
    ASSERT_EQ(S_OK, input->IsMixedIn(&mixed));
    EXPECT_TRUE(mixed);
    ASSERT_EQ(S_OK, ctl().performCut(0));
    sim().drain();
    input->IsMixedIn(&mixed);
    EXPECT_FALSE(mixed);
    // This single entry also shows that turning level notices on and off raised no event on the
    // input.
    EXPECT_EQ(std::vector<std::string>{"imiC"}, is->events);
    EXPECT_EQ(S_OK, input->SetGain(-std::numeric_limits<double>::infinity()));
    EXPECT_LT(input->SetGain(7.0), 0);
    // Below the bottom of the scale a fader is off.
    EXPECT_EQ(S_OK, input->SetGain(-60.4));
    double gain = 0;
    input->GetGain(&gain);
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), gain);
    // NaN needs a refusal of its own, because it compares false against both ends of a range and
    // would slip past a check for values outside the limits.
    EXPECT_LT(input->SetGain(std::numeric_limits<double>::quiet_NaN()), 0);
    mixer->RemoveCallback(ms.get());
    input->RemoveCallback(is.get());
    sim().drain();
}

// ---------------------------------------------------------------- camera control

struct CameraSink : Sink<IQMXSwitcherCameraControlCallback> {
    IQMXSwitcherCameraControl* cc = nullptr;
    std::mutex mu;
    std::vector<std::string> events;
    HRESULT Notify(QMXSwitcherCameraControlEventType e, std::uint32_t cam, std::uint32_t cat, std::uint32_t par) override
    {
        double v[4] = {};
        // Goes in as the room in v and comes back as the number of elements, which then bounds the
        // loop. If the read fails, the entry holds only the camera and parameter numbers.
        std::uint32_t n = 4;
        std::string s = text(e) + " " + std::to_string(cam) + " " + std::to_string(cat) + "." + std::to_string(par);
        if (cc->GetDoubles(cam, cat, par, &n, v) >= 0)
            for (std::uint32_t i = 0; i < n; ++i)
                s += " " + std::to_string(v[i]).substr(0, 4);
        std::lock_guard<std::mutex> lock(mu);
        events.push_back(s);
        return S_OK;
    }
};

TEST_F(MediaTest, CameraWritesComeBackAsParameterChangesWithTheStoredValue)
{
    com::Ref<IQMXSwitcherCameraControl> cc;
    ASSERT_EQ(S_OK, sw->QueryInterface(IID_IQMXSwitcherCameraControl, reinterpret_cast<void**>(cc.put())));
    auto sink = makeSink<CameraSink>();
    sink->cc = cc.get();
    cc->AddCallback(sink.get());
    // The first gain is above what the parameter accepts. The write still succeeds, and the notice
    // below shows 16.0 stored in place of 20.0.
    const double gain[4] = {20.0, 1.5, 1.0, 1.0};
    ASSERT_EQ(S_OK, cc->SetDoubles(2, 8, 2, 4, gain));
    sim().drain();
    ASSERT_EQ(std::vector<std::string>{"pmvc 2 8.2 16.0 1.50 1.00 1.00"}, sink->events);

    // Reads that fail: unknown camera, unknown pair, a trigger, the wrong element type.
    struct Read {
        std::uint32_t cam, cat, par;
        bool asInt8;
    };
    const Read bad[] = {{0, 8, 2, false}, {99, 8, 2, false}, {1, 7, 7, false}, {1, 0, 1, false}, {1, 8, 2, true}};
    for (const Read& r : bad) {
        std::uint32_t n = 4;
        double d[4];
        std::int8_t b[4];
        HRESULT hr = r.asInt8 ? cc->GetInt8s(r.cam, r.cat, r.par, &n, b) : cc->GetDoubles(r.cam, r.cat, r.par, &n, d);
        EXPECT_LT(hr, 0) << r.cam << " " << r.cat << "." << r.par;
    }
    std::int16_t wb = 0;
    std::uint32_t n = 1;
    ASSERT_EQ(S_OK, cc->GetInt16s(1, 1, 2, &n, &wb));
    EXPECT_EQ(5600, wb);
    // The parameter holds four elements, as the first write showed, so a write of two is refused.
    EXPECT_LT(cc->SetDoubles(1, 8, 2, 2, gain), 0); // wrong count

    // A camera that forgets its values fails reads; periodic flush re-reports.
    ctl().forgetCameraValues(3);
    // The count is both input and output, so it is set again before each read and not trusted to
    // hold its earlier value.
    n = 1;
    EXPECT_LT(cc->GetInt16s(3, 1, 2, &n, &wb), 0);
    sink->events.clear();
    ASSERT_EQ(S_OK, cc->SetPeriodicFlushEnabled(1, 1, 2, 1));
    sim().advanceFrames(50);
    sim().drain();
    // Nothing writes the parameter during the 50 frames, so both notices come from the periodic
    // flush alone.
    EXPECT_EQ(2u, sink->events.size());
    cc->RemoveCallback(sink.get());
    sim().drain();
}

// ---------------------------------------------------------------- macros

struct PoolSink : Sink<IQMXSwitcherMacroPoolCallback> {
    std::mutex mu;
    std::vector<std::string> events;
    std::vector<IQMXSwitcherTransferMacro*> transfers;
    HRESULT Notify(QMXSwitcherMacroPoolEventType e, std::uint32_t index, IQMXSwitcherTransferMacro* t) override
    {
        std::lock_guard<std::mutex> lock(mu);
        events.push_back(text(e) + " " + std::to_string(index));
        transfers.push_back(t);
        return S_OK;
    }
};
// Turns each status change into text by reading the status back during the notice. An entry
// therefore shows the state at delivery, and a notice whose read fails leaves no entry. The mc
// pointer has to be set before registration.
struct ControlSink : Sink<IQMXSwitcherMacroControlCallback> {
    IQMXSwitcherMacroControl* mc = nullptr;
    std::vector<std::string> events;
    HRESULT Notify(QMXSwitcherMacroControlEventType e) override
    {
        QMXSwitcherMacroRunStatus s;
        BOOL loop;
        std::uint32_t index;
        QMXSwitcherMacroRecordStatus r;
        if (e == qmxMacroControlEventRunStatusChanged && mc->GetRunStatus(&s, &loop, &index) >= 0)
            events.push_back("marn " + std::to_string(s) + " " + std::to_string(index));
        if (e == qmxMacroControlEventRecordStatusChanged && mc->GetRecordStatus(&r, &index) >= 0)
            events.push_back("marc " + std::to_string(r) + " " + std::to_string(index));
        return S_OK;
    }
};

TEST_F(MediaTest, RecordedMacroDownloadsAsRecordsUploadsElsewhereAndRuns)
{
    com::Ref<IQMXSwitcherMacroPool> mp;
    com::Ref<IQMXSwitcherMacroControl> mc;
    ASSERT_EQ(S_OK, sw->QueryInterface(IID_IQMXSwitcherMacroPool, reinterpret_cast<void**>(mp.put())));
    ASSERT_EQ(S_OK, sw->QueryInterface(IID_IQMXSwitcherMacroControl, reinterpret_cast<void**>(mc.put())));
    auto ps = makeSink<PoolSink>();
    auto cs = makeSink<ControlSink>();
    cs->mc = mc.get();
    mp->AddCallback(ps.get());
    mc->AddCallback(cs.get());

    auto c = ctl();
    ASSERT_EQ(S_OK, c.startMacroRecording(0, u"Show", u"open"));
    ASSERT_EQ(S_OK, c.set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(4)));
    ASSERT_EQ(S_OK, c.performCut(0));
    ASSERT_EQ(S_OK, c.addMacroPause(3));
    ASSERT_EQ(S_OK, c.addMacroUserWait());
    ASSERT_EQ(S_OK, c.set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(1000)));
    ASSERT_EQ(S_OK, c.stopMacroRecording());
    sim().drain();
    EXPECT_EQ((std::vector<std::string>{"mava 0", "mana 0", "made 0"}), ps->events);

    // Download: the records as the switcher keeps them.
    ps->events.clear();
    ps->transfers.clear();
    com::Ref<IQMXSwitcherTransferMacro> down;
    ASSERT_EQ(S_OK, mp->Download(0, down.put()));
    sim().advanceFrames(5);
    ASSERT_EQ(std::vector<std::string>{"mats 0"}, ps->events);
    EXPECT_EQ(down.get(), ps->transfers[0]);
    com::Ref<IQMXSwitcherMacro> macro;
    ASSERT_EQ(S_OK, down->GetMacro(macro.put()));
    void* bytes = nullptr;
    ASSERT_EQ(S_OK, macro->GetBytes(&bytes));
    // Copied out because the block is used again for the upload and the bytes pointer is reused
    // for another macro.
    std::vector<std::uint8_t> block(static_cast<std::uint8_t*>(bytes),
                                    static_cast<std::uint8_t*>(bytes) + macro->GetSize());
    const std::vector<std::uint8_t> expected = {8, 0, 3, 0, 0, 0, 4, 0,    8, 0, 4, 0, 0, 0, 0, 0,
                                                8, 0, 7, 0, 3, 0, 0, 0,    4, 0, 6, 0,
                                                8, 0, 3, 0, 0, 0, 0xE8, 3};
    EXPECT_EQ(expected, block);

    // Upload into slot 7 and run it.
    com::Ref<IQMXSwitcherMacro> fresh;
    ASSERT_EQ(S_OK, mp->NewMacro(std::uint32_t(block.size()), fresh.put()));
    fresh->GetBytes(&bytes);
    // The new macro was created with exactly the size of the block, so the copy fits.
    std::memcpy(bytes, block.data(), block.size());
    ps->events.clear();
    com::Ref<IQMXSwitcherTransferMacro> up;
    BSTR name = com::allocBstrUtf8("Copy"), desc = com::allocBstrUtf8("");
    ASSERT_EQ(S_OK, mp->Upload(7, name, desc, fresh.get(), up.put()));
    SysFreeString(name);
    SysFreeString(desc);
    sim().advanceFrames(5);
    // The transfer reports its completion first, followed by the same three slot notices that
    // recording produced for slot 0.
    EXPECT_EQ((std::vector<std::string>{"mats 7", "mava 7", "mana 7", "made 7"}), ps->events);

    cs->events.clear();
    // Program is put on 1 first, so finding 4 there after the run can only be the work of the
    // macro's own preview change and cut.
    ASSERT_EQ(S_OK, c.set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(1)));
    ASSERT_EQ(S_OK, mc->Run(7));
    sim().drain(); // each status is read back before the next frame changes it
    sim().advanceFrames(1); // preview 4, cut, then the pause
    EXPECT_EQ(4, c.getInt("me/0", qmxMEProgramInput));
    sim().advanceFrames(3); // the pause ends at the user wait
    sim().drain();
    ASSERT_EQ(S_OK, mc->ResumeRunning());
    sim().drain();
    sim().advanceFrames(1);
    sim().drain();
    EXPECT_EQ(1000, c.getInt("me/0", qmxMEPreviewInput));
    // The run status is 1 after Run, 2 at the user wait, 1 again after ResumeRunning and 0 at the
    // end. The three-frame pause adds no entry, so it does not count as a change of status.
    EXPECT_EQ((std::vector<std::string>{"marn 1 7", "marn 2 7", "marn 1 7", "marn 0 7"}), cs->events);

    // A cancelled transfer ends with its own notice, not 'mats'.
    ps->events.clear();
    com::Ref<IQMXSwitcherTransferMacro> again;
    ASSERT_EQ(S_OK, mp->Download(7, again.put()));
    // Cancelled before any frame has passed, so the download has had no chance to complete. The
    // five frames that follow would show a late "mats" if one were still sent.
    ASSERT_EQ(S_OK, again->Cancel());
    sim().advanceFrames(5);
    EXPECT_EQ(std::vector<std::string>{"matc 7"}, ps->events);
    mp->RemoveCallback(ps.get());
    mc->RemoveCallback(cs.get());
    // Draining after the sinks are removed lets notices already queued finish while the local
    // sinks still exist.
    sim().drain();
}

} // namespace

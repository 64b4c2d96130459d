// The control surface beyond the buses: flying keys, super source and its
// boxes, multiviews, colour generators, video modes, tied downstream keys
// and the stinger's length, driven through the SDK in manual time.
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"
#include "qmxsdk/QMXSimTestSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using qmxsim::Simulator;

namespace {

// Turns a four-character code into text, highest byte first: 0x6B667343 becomes "kfsC". The fifth
// byte ends the string, so a code of 0 gives an empty one.
std::string text(std::uint32_t c)
{
    char s[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    return s;
}

// Records (event, argument) pairs; never answers QI.
template <class CB> struct Recorder : TestSink<CB> {
    // Guards the recorded data between Notify and the test. It isn't recursive, so record(),
    // codes() and clear() must not be called by code that already holds it.
    std::mutex mu;
    std::vector<std::pair<std::string, std::uint32_t>> events;
    // The code is stored as text so that a failed comparison prints readable names instead of
    // numbers.
    void record(std::uint32_t code, std::uint32_t arg)
    {
        std::lock_guard<std::mutex> lock(mu);
        events.push_back({text(code), arg});
    }
    // Returns a copy made under the lock, in order of arrival and without the arguments. Tests
    // that care about the arguments read events directly, after a drain.
    std::vector<std::string> codes()
    {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<std::string> out;
        for (auto& e : events)
            out.push_back(e.first);
        return out;
    }
    // Empties events alone. What a derived recorder collects besides, such as xs and running in
    // FlyRecorder, stays, so a test that compares those needs a new recorder.
    void clear()
    {
        std::lock_guard<std::mutex> lock(mu);
        events.clear();
    }
};

// For callbacks whose Notify carries just an event; the argument is recorded as 0. The this-> is
// needed because record() sits in a base class that depends on a template parameter.
template <class CB, class E> struct CodeRecorder : Recorder<CB> {
    HRESULT Notify(E e) override
    {
        this->record(e, 0);
        return S_OK;
    }
};

// For callbacks with a second argument. Casting it to 32 bits lets video modes and window numbers
// share one pair type, so expected lists can be written as plain numbers.
template <class CB, class E, class A> struct ArgRecorder : Recorder<CB> {
    HRESULT Notify(E e, A arg) override
    {
        this->record(e, std::uint32_t(arg));
        return S_OK;
    }
};

// The fly key's sink re-reads the position inside the notice, as the
// program's wrapper does.
struct FlyRecorder : Recorder<IQMXSwitcherKeyFlyParametersCallback> {
    // Holds no reference and must be set before the sink is registered, since Notify uses it
    // without a null check.
    IQMXSwitcherKeyFlyParameters* fly = nullptr;
    // X positions as read inside the notices, one entry for each X change, so a test can check the
    // path of a run and not just its end.
    std::vector<double> xs;
    // The running flag and destination as IsRunning gave them at the time of each notice; a
    // complete run leaves two entries.
    std::vector<std::pair<BOOL, std::uint32_t>> running;
    HRESULT Notify(QMXSwitcherKeyFlyParametersEventType e, QMXSwitcherFlyKeyFrame kf) override
    {
        // Must come before the lock below: record() takes mu itself and releases it on return, so
        // calling it with mu held would deadlock.
        record(e, kf);
        std::lock_guard<std::mutex> lock(mu);
        if (e == qmxKeyFlyPositionXChanged) {
            double x = 0;
            fly->GetPositionX(&x);
            xs.push_back(x);
        } else if (e == qmxKeyFlyRunningChanged) {
            // Starts at -1, which is neither TRUE nor FALSE, so a getter that wrote nothing would
            // be noticed. Other tests here preset their outputs for the same reason.
            BOOL r = -1;
            QMXSwitcherFlyKeyFrame d = qmxFlyKeyFrameNone;
            fly->IsRunning(&r, &d);
            running.push_back({r, std::uint32_t(d)});
        }
        return S_OK;
    }
};

using SwitcherRecorder = ArgRecorder<IQMXSwitcherCallback, QMXSwitcherEventType, QMXSwitcherVideoMode>;
using MultiViewRecorder = ArgRecorder<IQMXSwitcherMultiViewCallback, QMXSwitcherMultiViewEventType, std::uint32_t>;

// adopt takes over the reference that QueryInterface already added, so it isn't counted twice. If
// the object lacks the interface the result is empty, which inputWith uses as its test and callers
// check with ASSERT_TRUE.
template <class T> com::Ref<T> query(IUnknown* from)
{
    return com::Ref<T>::adopt(queryInterface<T>(from));
}

// Gives each test the default scenario, a manual clock and no faults. A test that needs another
// model loads it and then calls connect(), since the objects it works on come from that new
// connection. The static helpers return owning references and report failed iterator creation
// through EXPECT, without stopping the test.
class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        sim().setClockMode(qmxsim::ClockMode::Manual);
        sim().loadDefaultScenario();
        sim().clearFaults();
    }
    void TearDown() override
    {
        // Delivers what is still queued while COM is initialised; CoUninitialize comes last to
        // balance the CoInitialize in SetUp.
        sim().drain();
        sim().clearFaults();
        CoUninitialize();
    }
    static Simulator& sim() { return Simulator::instance(); }

    // ConnectTo's result is dropped, so a failed connection shows as an empty reference, which the
    // caller has to check or run into on first use.
    static com::Ref<IQMXSwitcher> connect()
    {
        com::Ref<IQMXSwitcherDiscovery> d;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         reinterpret_cast<void**>(d.put())));
        BSTR a = com::allocBstrUtf8("127.0.0.1");
        com::Ref<IQMXSwitcher> sw;
        QMXSwitcherConnectToFailure r;
        d->ConnectTo(a, sw.put(), &r);
        SysFreeString(a);
        return sw;
    }
    // Blocks come in iterator order, so at(0) is the first one. Callers index with at(), which
    // throws if the model has fewer blocks than the test needs.
    static std::vector<com::Ref<IQMXSwitcherMixEffectBlock>> blocks(IQMXSwitcher* sw)
    {
        com::Ref<IQMXSwitcherMixEffectBlockIterator> it;
        EXPECT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(it.put())));
        std::vector<com::Ref<IQMXSwitcherMixEffectBlock>> out;
        // Next ends the loop by answering something other than S_OK. push_back copies the
        // reference, so an entry stays valid when put() reuses the loop variable.
        for (com::Ref<IQMXSwitcherMixEffectBlock> me; it && it->Next(me.put()) == S_OK;)
            out.push_back(me);
        return out;
    }
    static com::Ref<IQMXSwitcherKey> firstKey(IQMXSwitcherMixEffectBlock* me)
    {
        com::Ref<IQMXSwitcherKeyIterator> it;
        EXPECT_EQ(S_OK, me->CreateIterator(IID_IQMXSwitcherKeyIterator, reinterpret_cast<void**>(it.put())));
        com::Ref<IQMXSwitcherKey> k;
        EXPECT_EQ(S_OK, it->Next(k.put()));
        return k;
    }
    static com::Ref<IQMXSwitcherInput> input(IQMXSwitcher* sw, QMXSwitcherInputId id)
    {
        com::Ref<IQMXSwitcherInputIterator> it;
        EXPECT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherInputIterator, reinterpret_cast<void**>(it.put())));
        com::Ref<IQMXSwitcherInput> in;
        it->GetById(id, in.put());
        return in;
    }
    // The first input answering interface T.
    template <class T> static com::Ref<T> inputWith(IQMXSwitcher* sw, QMXSwitcherInputId* id = nullptr)
    {
        com::Ref<IQMXSwitcherInputIterator> it;
        EXPECT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherInputIterator, reinterpret_cast<void**>(it.put())));
        for (com::Ref<IQMXSwitcherInput> in; it->Next(in.put()) == S_OK;)
            if (auto t = query<T>(in.get())) {
                // id is optional and is written for the match alone. If no input answers, the
                // caller's id keeps its old value and an empty reference comes back.
                if (id)
                    in->GetInputId(id);
                return t;
            }
        return {};
    }
    static std::vector<com::Ref<IQMXSwitcherDownstreamKey>> dsks(IQMXSwitcher* sw)
    {
        com::Ref<IQMXSwitcherDownstreamKeyIterator> it;
        EXPECT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherDownstreamKeyIterator, reinterpret_cast<void**>(it.put())));
        std::vector<com::Ref<IQMXSwitcherDownstreamKey>> out;
        for (com::Ref<IQMXSwitcherDownstreamKey> k; it->Next(k.put()) == S_OK;)
            out.push_back(k);
        return out;
    }
    static std::vector<com::Ref<IQMXSwitcherMultiView>> multiViews(IQMXSwitcher* sw)
    {
        com::Ref<IQMXSwitcherMultiViewIterator> it;
        EXPECT_EQ(S_OK, sw->CreateIterator(IID_IQMXSwitcherMultiViewIterator, reinterpret_cast<void**>(it.put())));
        std::vector<com::Ref<IQMXSwitcherMultiView>> out;
        for (com::Ref<IQMXSwitcherMultiView> mv; it->Next(mv.put()) == S_OK;)
            out.push_back(mv);
        return out;
    }
};

// ------------------------------------------------------------------ flying keys

TEST_F(SurfaceTest, FlyKeyFramesAreStoredAndClearedWithTheirKeyFrameInTheNotice)
{
    auto sw = connect();
    ASSERT_TRUE(sw);
    auto me = blocks(sw.get()).at(0);
    auto key = firstKey(me.get());
    auto fly = query<IQMXSwitcherKeyFlyParameters>(key.get());
    ASSERT_TRUE(fly);
    auto rec = makeSink<FlyRecorder>();
    // Has to precede AddCallback, because the position change below makes Notify read through this
    // pointer.
    rec->fly = fly.get();
    ASSERT_EQ(S_OK, fly->AddCallback(rec.get()));

    // The position and size are given known values before anything is stored, so the read-back of
    // B further down can tell stored values from others.
    ASSERT_EQ(S_OK, fly->SetPositionX(4.0));
    ASSERT_EQ(S_OK, fly->SetSizeX(0.25));
    sim().drain();
    // Drops the notices of the two setters.
    rec->clear();

    // The rows form a sequence: each starts from the state the previous one left. After "clear A"
    // just B is stored, and the three refused rows must leave it that way, so reordering rows
    // changes the expected flags.
    struct Step {
        const char* what;
        HRESULT (*call)(IQMXSwitcherKeyFlyParameters*);
        HRESULT result;
        // The argument expected with the notice, which names the key frame that changed: storing
        // and clearing A both expect 2048, storing B expects 4096.
        std::uint32_t kfsArg; // 0: no 'kfsC' expected
        BOOL storedA, storedB;
    };
    const Step steps[] = {
        {"store A", [](IQMXSwitcherKeyFlyParameters* f) { return f->StoreAsKeyFrame(qmxFlyKeyFrameA); }, S_OK, 2048,
         1, 0},
        {"store B", [](IQMXSwitcherKeyFlyParameters* f) { return f->StoreAsKeyFrame(qmxFlyKeyFrameB); }, S_OK, 4096,
         1, 1},
        {"clear A", [](IQMXSwitcherKeyFlyParameters* f) { return f->ClearKeyFrame(qmxFlyKeyFrameA); }, S_OK, 2048, 0,
         1},
        {"store full", [](IQMXSwitcherKeyFlyParameters* f) { return f->StoreAsKeyFrame(qmxFlyKeyFrameFull); },
         E_INVALIDARG, 0, 0, 1},
        {"store two at once",
         [](IQMXSwitcherKeyFlyParameters* f) {
             // Key frames are bit values, so this names A and B together. Storing takes one at a
             // time and must refuse the pair.
             return f->StoreAsKeyFrame(QMXSwitcherFlyKeyFrame(qmxFlyKeyFrameA | qmxFlyKeyFrameB));
         },
         E_INVALIDARG, 0, 0, 1},
        {"clear infinity", [](IQMXSwitcherKeyFlyParameters* f) { return f->ClearKeyFrame(qmxFlyKeyFrameInfinityTop); },
         E_INVALIDARG, 0, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        rec->clear();
        EXPECT_EQ(s.result, s.call(fly.get()));
        sim().drain();
        std::vector<std::uint32_t> kfs;
        // Picks out one code, because a step may also raise others, such as the notice that the
        // key now sits on a key frame.
        for (auto& e : rec->events)
            if (e.first == "kfsC")
                kfs.push_back(e.second);
        // With kfsArg 0 the expected list is empty, so a refused call that still sent this notice
        // would fail here.
        EXPECT_EQ(s.kfsArg ? std::vector<std::uint32_t>{s.kfsArg} : std::vector<std::uint32_t>{}, kfs);
        BOOL a = -1, b = -1;
        EXPECT_EQ(S_OK, fly->IsKeyFrameStored(qmxFlyKeyFrameA, &a));
        EXPECT_EQ(S_OK, fly->IsKeyFrameStored(qmxFlyKeyFrameB, &b));
        EXPECT_EQ(s.storedA, a);
        EXPECT_EQ(s.storedB, b);
    }

    // B holds the position it was stored at, and the key sits on it.
    com::Ref<IQMXSwitcherKeyFlyKeyFrameParameters> kb;
    ASSERT_EQ(S_OK, fly->GetKeyFrameParameters(qmxFlyKeyFrameB, kb.put()));
    double x = 0, sx = 0;
    kb->GetPositionX(&x);
    kb->GetSizeX(&sx);
    EXPECT_EQ(4.0, x);
    EXPECT_EQ(0.25, sx);
    // A was stored at this same place but has been cleared since, so the answer must be B by
    // itself and not both bits.
    QMXSwitcherFlyKeyFrame at = qmxFlyKeyFrameNone;
    EXPECT_EQ(S_OK, fly->IsAtKeyFrames(&at));
    EXPECT_EQ(std::uint32_t(qmxFlyKeyFrameB), std::uint32_t(at));
    // Leaving the position leaves the key frame.
    ASSERT_EQ(S_OK, fly->SetPositionX(5.0));
    EXPECT_EQ(S_OK, fly->IsAtKeyFrames(&at));
    EXPECT_EQ(0u, std::uint32_t(at));
    fly->RemoveCallback(rec.get());
}

TEST_F(SurfaceTest, FlyKeyRunsToEachDestinationFrameByFrameAndEndsExactly)
{
    auto sw = connect();
    auto me = blocks(sw.get()).at(0);
    auto key = firstKey(me.get());
    auto fly = query<IQMXSwitcherKeyFlyParameters>(key.get());
    ASSERT_TRUE(fly);

    // One run from the common start, with the values it must end on. Sizes are checked too: the
    // run to full ends at size 1.0, the right infinity keeps 0.5 and the centre infinity shrinks
    // to 0.
    struct Case {
        const char* what;
        std::uint32_t destination;
        double endX, endY, endSizeX;
        std::uint32_t atEnd; // key frames the key is at once it arrived
    };
    // Start of every case: size 0.5, position (0, 0); A stored at (12, -6) size 0.25.
    const Case cases[] = {
        {"to A", qmxFlyKeyFrameA, 12, -6, 0.25, qmxFlyKeyFrameA},
        {"to full", qmxFlyKeyFrameFull, 0, 0, 1.0, qmxFlyKeyFrameFull},
        {"to the right infinity", qmxFlyKeyFrameInfinityRight, 48, 0, 0.5, 0},
        {"to the centre infinity", qmxFlyKeyFrameInfinityCentre, 0, 0, 0.0, 0},
    };
    // Length of a run in frames. It sets the number of X steps expected below.
    const int rate = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, fly->SetRate(rate));
        ASSERT_EQ(S_OK, fly->SetSizeX(0.25));
        ASSERT_EQ(S_OK, fly->SetSizeY(0.25));
        ASSERT_EQ(S_OK, fly->SetPositionX(12));
        ASSERT_EQ(S_OK, fly->SetPositionY(-6));
        // Stores the values the key has now, so it must follow the setters and come before
        // ResetDVE, which moves the key back to the start but leaves A as stored.
        ASSERT_EQ(S_OK, fly->StoreAsKeyFrame(qmxFlyKeyFrameA));
        ASSERT_EQ(S_OK, fly->ResetDVE()); // size 0.5, position (0, 0)
        sim().drain();

        // A new recorder for each case, since xs and running would otherwise carry over. It is
        // registered after the drain, so the set-up notices don't reach it.
        auto rec = makeSink<FlyRecorder>();
        rec->fly = fly.get();
        ASSERT_EQ(S_OK, fly->AddCallback(rec.get()));
        ASSERT_EQ(S_OK, fly->RunToKeyFrame(QMXSwitcherFlyKeyFrame(c.destination)));
        // A second request for the same destination answers S_FALSE and must not restart the run:
        // exactly two running notices are expected later.
        EXPECT_EQ(S_FALSE, fly->RunToKeyFrame(QMXSwitcherFlyKeyFrame(c.destination))); // already running
        sim().drain();
        BOOL running = 0;
        QMXSwitcherFlyKeyFrame dest = qmxFlyKeyFrameNone;
        EXPECT_EQ(S_OK, fly->IsRunning(&running, &dest));
        EXPECT_EQ(1, running);
        EXPECT_EQ(c.destination, std::uint32_t(dest));

        // One frame more than the run needs, 5 for a rate of 4. The exact comparison of xs below
        // also shows that the extra frame adds no further step.
        ASSERT_TRUE(sim().advanceFrames(rate + 1));
        sim().drain();
        fly->RemoveCallback(rec.get());

        // X steps once a frame by a quarter of the way and lands on the exact value.
        std::vector<double> want;
        // For A the steps are 3, 6, 9, 12 and for the right infinity 12, 24, 36, 48. The last one
        // is pushed as endX itself because the comparison of doubles is exact.
        for (int f = 1; f <= rate; ++f)
            want.push_back(f == rate ? c.endX : c.endX * f / rate);
        if (c.endX == 0)
            want.clear(); // nothing moves on X
        EXPECT_EQ(want, rec->xs);
        // One notice for the start and one for the stop. This has to be an ASSERT: the lines below
        // index both entries, and the tail further down relies on at least two recorded codes.
        ASSERT_EQ(2u, rec->running.size());
        EXPECT_EQ(1, rec->running[0].first);
        EXPECT_EQ(c.destination, rec->running[0].second);
        EXPECT_EQ(0, rec->running[1].first);

        double x = -1, y = -1, sx = -1;
        fly->GetPositionX(&x);
        fly->GetPositionY(&y);
        fly->GetSizeX(&sx);
        EXPECT_EQ(c.endX, x);
        EXPECT_EQ(c.endY, y);
        EXPECT_EQ(c.endSizeX, sx);
        QMXSwitcherFlyKeyFrame at = qmxFlyKeyFrameNone;
        EXPECT_EQ(S_OK, fly->IsAtKeyFrames(&at));
        EXPECT_EQ(c.atEnd, std::uint32_t(at));
        // The key frames it arrived at are reported after the run stopped.
        auto codes = rec->codes();
        // Takes the last two codes if the key lands on a key frame, otherwise just the last. The
        // run to A must end with "rngC", "akfC"; a run to an infinity ends with "rngC".
        std::vector<std::string> tail(codes.end() - (c.atEnd ? 2 : 1), codes.end());
        const std::vector<std::string> wantTail =
            c.atEnd ? std::vector<std::string>{"rngC", "akfC"} : std::vector<std::string>{"rngC"};
        EXPECT_EQ(wantTail, tail);
    }

    // Nothing stored: no run.
    ASSERT_EQ(S_OK, fly->ClearKeyFrame(qmxFlyKeyFrameB));
    EXPECT_EQ(E_INVALIDARG, fly->RunToKeyFrame(qmxFlyKeyFrameB));
    EXPECT_EQ(E_INVALIDARG, fly->RunToKeyFrame(QMXSwitcherFlyKeyFrame(3)));
    BOOL running = -1;
    QMXSwitcherFlyKeyFrame dest;
    // The refused calls must not have started a run, so the flag has to be written as 0.
    fly->IsRunning(&running, &dest);
    EXPECT_EQ(0, running);
}

// ------------------------------------------------------------------ super source

TEST_F(SurfaceTest, SuperSourceAndBoxWritesComeBackUnderTheirOwnCodes)
{
    auto sw = connect(); // the default model has a super source
    auto ss = inputWith<IQMXSwitcherInputSuperSource>(sw.get());
    ASSERT_TRUE(ss);
    auto rec = makeSink<CodeRecorder<IQMXSwitcherInputSuperSourceCallback, QMXSwitcherInputSuperSourceEventType>>();
    ASSERT_EQ(S_OK, ss->AddCallback(rec.get()));

    // A setter call, its result and the single notice it should raise. The rows run in order on
    // one object: the last one repeats the gain of an earlier row and is quiet for that reason.
    struct Write {
        HRESULT (*call)(IQMXSwitcherInputSuperSource*);
        HRESULT result;
        const char* code; // nullptr: no notice
    };
    const Write writes[] = {
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetInputFill(3); }, S_OK, "ipfC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetArtOption(qmxSuperSourceArtForeground); }, S_OK, "atoC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetArtOption(QMXSwitcherSuperSourceArtOption(1)); },
         E_INVALIDARG, nullptr},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetPreMultiplied(1); }, S_OK, "shpC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetGain(0.75); }, S_OK, "ganC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderHue(120); }, S_OK, "hueC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderSaturation(0.3); }, S_OK, "satC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderLuma(0.2); }, S_OK, "lumC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderBevel(qmxBevelInOut); }, S_OK, "bvlC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderWidthIn(1.5); }, S_OK, "wdiC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderSoftnessOut(0.4); }, S_OK, "sfoC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderLightSourceAltitude(0.5); }, S_OK, "lsaC"},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetBorderSaturation(1.5); }, E_INVALIDARG, nullptr},
        // A program output carries no art bit.
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetInputFill(10010); }, E_INVALIDARG, nullptr},
        {[](IQMXSwitcherInputSuperSource* s) { return s->SetGain(0.75); }, S_OK, nullptr}, // unchanged: quiet
    };
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        // The rows carry no names, so a failure is traced by its index, counted from 0.
        SCOPED_TRACE(i);
        rec->clear();
        EXPECT_EQ(writes[i].result, writes[i].call(ss.get()));
        sim().drain();
        // Compares the whole list, so an additional notice fails just as a missing one does.
        EXPECT_EQ(writes[i].code ? std::vector<std::string>{writes[i].code} : std::vector<std::string>{},
                  rec->codes());
    }
    double sat = 0;
    EXPECT_EQ(S_OK, ss->GetBorderSaturation(&sat));
    // Still the value from the accepted row, which shows that the refused 1.5 changed nothing.
    EXPECT_EQ(0.3, sat);
    ss->RemoveCallback(rec.get());

    std::int32_t fillMask = 0, boxMask = 0;
    EXPECT_EQ(S_OK, ss->GetFillInputAvailabilityMask(&fillMask));
    EXPECT_EQ(qmxAvailabilitySuperSourceArt, std::uint32_t(fillMask));

    com::Ref<IQMXSwitcherSuperSourceBoxIterator> bit;
    ASSERT_EQ(S_OK, ss->CreateIterator(IID_IQMXSwitcherSuperSourceBoxIterator, reinterpret_cast<void**>(bit.put())));
    std::vector<com::Ref<IQMXSwitcherSuperSourceBox>> boxes;
    for (com::Ref<IQMXSwitcherSuperSourceBox> b; bit->Next(b.put()) == S_OK;)
        boxes.push_back(b);
    ASSERT_EQ(4u, boxes.size());
    // The third box is used, so that a write going to the wrong box would show in the check of
    // boxes[0] at the end.
    auto& box = boxes[2];
    EXPECT_EQ(S_OK, box->GetInputAvailabilityMask(&boxMask));
    EXPECT_EQ(qmxAvailabilitySuperSourceBox, std::uint32_t(boxMask));

    auto brec = makeSink<CodeRecorder<IQMXSwitcherSuperSourceBoxCallback, QMXSwitcherSuperSourceBoxEventType>>();
    ASSERT_EQ(S_OK, box->AddCallback(brec.get()));
    EXPECT_EQ(S_OK, box->SetInputSource(5));
    EXPECT_EQ(E_INVALIDARG, box->SetInputSource(8001)); // an aux output is no box source
    // The refused source above must add nothing to the notices: eight calls are made up to the
    // drain and seven codes are expected.
    EXPECT_EQ(S_OK, box->SetPositionX(-20));
    EXPECT_EQ(S_OK, box->SetPositionY(10));
    EXPECT_EQ(S_OK, box->SetSize(0.33));
    EXPECT_EQ(S_OK, box->SetCropped(1));
    EXPECT_EQ(S_OK, box->SetCropLeft(3));
    EXPECT_EQ(S_OK, box->SetCropTop(2));
    sim().drain();
    EXPECT_EQ((std::vector<std::string>{"ipsC", "psxC", "psyC", "sizC", "crpC", "cplC", "cptC"}), brec->codes());
    brec->clear();
    // Left was 3 and top was 2, so two edges return to 0. Their notices come as top, then left,
    // the reverse of the order in which they were set, and the comparison depends on that order.
    EXPECT_EQ(S_OK, box->ResetCrop());
    sim().drain();
    // Only the edges that moved report; cropping stays enabled.
    EXPECT_EQ((std::vector<std::string>{"cptC", "cplC"}), brec->codes());
    double top = -1, left = -1;
    BOOL cropped = -1;
    box->GetCropTop(&top);
    box->GetCropLeft(&left);
    box->GetCropped(&cropped);
    EXPECT_EQ(0.0, top);
    EXPECT_EQ(0.0, left);
    // ResetCrop clears the edges but not the switch set by SetCropped.
    EXPECT_EQ(1, cropped);
    // The other boxes did not move.
    QMXSwitcherInputId other = 0;
    boxes[0]->GetInputSource(&other);
    EXPECT_EQ(1, other);
    box->RemoveCallback(brec.get());
}

// ------------------------------------------------------------------ multiviews

TEST_F(SurfaceTest, MultiViewLayoutAndWindowRouting)
{
    // Replaces the scenario loaded by SetUp and must come before connect(), so that the connection
    // sees this model.
    sim().loadPresetScenario(qmxProductLorvic2); // two multiviews
    auto sw = connect();
    auto mvs = multiViews(sw.get());
    ASSERT_EQ(2u, mvs.size());
    auto rec0 = makeSink<MultiViewRecorder>(), rec1 = makeSink<MultiViewRecorder>();
    ASSERT_EQ(S_OK, mvs[0]->AddCallback(rec0.get()));
    ASSERT_EQ(S_OK, mvs[1]->AddCallback(rec1.get()));

    std::uint32_t count = 0;
    EXPECT_EQ(S_OK, mvs[0]->GetWindowCount(&count));
    // Windows are therefore numbered 0 to 9, which makes 10 the first number out of range in the
    // cases below.
    EXPECT_EQ(10u, count);
    BOOL routable = 0;
    EXPECT_EQ(S_OK, mvs[0]->CanRouteInputs(&routable));
    EXPECT_EQ(1, routable);
    std::int32_t mask = 0;
    EXPECT_EQ(S_OK, mvs[0]->GetInputAvailabilityMask(&mask));
    EXPECT_EQ(qmxAvailabilityMultiView, std::uint32_t(mask));
    QMXSwitcherInputId w0 = 0, w1 = 0;
    EXPECT_EQ(S_OK, mvs[0]->GetWindowInput(0, &w0));
    EXPECT_EQ(S_OK, mvs[0]->GetWindowInput(1, &w1));
    EXPECT_EQ(10011, w0); // preview
    EXPECT_EQ(10010, w1); // program

    struct Case {
        const char* what;
        HRESULT (*call)(IQMXSwitcherMultiView*);
        HRESULT result;
        // Whole (code, argument) pairs. A layout change carries 0, a routing change the number of
        // its window. An empty list means silence.
        std::vector<std::pair<std::string, std::uint32_t>> notices;
    };
    // Again a sequence: "same layout" is quiet because the row before it set that layout. The
    // refused rows cover the fixed preview and program windows, a window past the end and sources
    // that can't be shown.
    const Case cases[] = {
        {"layout left", [](IQMXSwitcherMultiView* m) { return m->SetLayout(qmxMultiViewLayoutProgramLeft); }, S_OK,
         {{"lotC", 0}}},
        {"same layout", [](IQMXSwitcherMultiView* m) { return m->SetLayout(qmxMultiViewLayoutProgramLeft); }, S_OK,
         {}},
        {"no such layout", [](IQMXSwitcherMultiView* m) { return m->SetLayout(QMXSwitcherMultiViewLayout(7)); },
         E_INVALIDARG, {}},
        {"window 4", [](IQMXSwitcherMultiView* m) { return m->SetWindowInput(4, 7); }, S_OK, {{"wdwC", 4}}},
        {"window 9", [](IQMXSwitcherMultiView* m) { return m->SetWindowInput(9, 1000); }, S_OK, {{"wdwC", 9}}},
        {"preview window", [](IQMXSwitcherMultiView* m) { return m->SetWindowInput(0, 3); }, E_INVALIDARG, {}},
        {"program window", [](IQMXSwitcherMultiView* m) { return m->SetWindowInput(1, 3); }, E_INVALIDARG, {}},
        {"window 10", [](IQMXSwitcherMultiView* m) { return m->SetWindowInput(10, 3); }, E_INVALIDARG, {}},
        {"an aux output", [](IQMXSwitcherMultiView* m) { return m->SetWindowInput(5, 8001); }, E_INVALIDARG, {}},
        {"no such input", [](IQMXSwitcherMultiView* m) { return m->SetWindowInput(5, 4242); }, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec0->clear();
        EXPECT_EQ(c.result, c.call(mvs[0].get()));
        sim().drain();
        // events is read without the lock, after the drain has delivered the notices of this call.
        EXPECT_EQ(c.notices, rec0->events);
    }
    QMXSwitcherMultiViewLayout layout = qmxMultiViewLayoutProgramTop;
    EXPECT_EQ(S_OK, mvs[0]->GetLayout(&layout));
    EXPECT_EQ(std::uint32_t(qmxMultiViewLayoutProgramLeft), std::uint32_t(layout));
    QMXSwitcherInputId w4 = 0;
    EXPECT_EQ(S_OK, mvs[0]->GetWindowInput(4, &w4));
    // Set by the "window 4" row; none of the refused rows may have changed it.
    EXPECT_EQ(7, w4);
    EXPECT_EQ(E_INVALIDARG, mvs[0]->GetWindowInput(10, &w4));

    // The second multiview is its own: untouched and silent.
    EXPECT_TRUE(rec1->events.empty());
    // layout still holds ProgramLeft from the first multiview, so reading ProgramTop proves that
    // the second one answered for itself.
    EXPECT_EQ(S_OK, mvs[1]->GetLayout(&layout));
    EXPECT_EQ(std::uint32_t(qmxMultiViewLayoutProgramTop), std::uint32_t(layout));

    // A change at a panel reaches the program with its window.
    rec0->clear();
    // Written on the simulated device instead of through the SDK. The property names the window,
    // so "wd03" must arrive as "wdwC" with argument 3.
    ASSERT_EQ(S_OK, sim().device().set("multiview/0", qmxFourCC("wd03"), qmxsim::Value::ofInt(6)));
    sim().drain();
    EXPECT_EQ((std::vector<std::pair<std::string, std::uint32_t>>{{"wdwC", 3}}), rec0->events);
    mvs[0]->RemoveCallback(rec0.get());
    mvs[1]->RemoveCallback(rec1.get());
}

TEST_F(SurfaceTest, MultiViewWithoutRoutingRefusesWindowSources)
{
    // One switcher whose multiview can't be routed, mapped to the address that connect() uses. The
    // name under "addresses" must match the name of the switcher.
    ASSERT_TRUE(sim().loadScenarioText(R"({"switchers": [{"name": "main", "model": "a1ru", "multiViewRoutable": false}],
                                          "addresses": {"127.0.0.1": {"switcher": "main"}}})"));
    auto sw = connect();
    ASSERT_TRUE(sw);
    auto mvs = multiViews(sw.get());
    ASSERT_EQ(1u, mvs.size());
    BOOL routable = -1;
    EXPECT_EQ(S_OK, mvs[0]->CanRouteInputs(&routable));
    EXPECT_EQ(0, routable);
    QMXSwitcherInputId before = 0, after = 0;
    mvs[0]->GetWindowInput(4, &before);
    // Emptied right before the call, and the copy is taken right after it, so the last entry is
    // this SetWindowInput. A getter placed in between would become the last entry instead.
    sim().clearCallLog();
    // Asks for a source other than the current one, so a change that slipped through would show in
    // the read-back. Any failing HRESULT is accepted.
    EXPECT_LT(mvs[0]->SetWindowInput(4, before + 1), 0);
    auto log = sim().callLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("SetWindowInput", log.back().method);
    EXPECT_LT(log.back().result, 0); // the refusal is in the log
    mvs[0]->GetWindowInput(4, &after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(S_OK, mvs[0]->SetLayout(qmxMultiViewLayoutProgramBottom)); // the layout still moves
}

// ------------------------------------------------------------------ colour generators

TEST_F(SurfaceTest, ColourGeneratorsReportWithCapitalCodes)
{
    auto sw = connect();
    QMXSwitcherInputId id = 0;
    // Also fills id, to check that the first input answering this interface is the first colour
    // generator.
    auto col = inputWith<IQMXSwitcherInputColor>(sw.get(), &id);
    ASSERT_TRUE(col);
    EXPECT_EQ(2001, id);
    auto rec = makeSink<CodeRecorder<IQMXSwitcherInputColorCallback, QMXSwitcherInputColorEventType>>();
    ASSERT_EQ(S_OK, col->AddCallback(rec.get()));
    struct Case {
        HRESULT (*call)(IQMXSwitcherInputColor*);
        HRESULT result;
        const char* code;
    };
    // Accepted values come first and refused ones after, each just outside its range: hue below 0
    // and above 360, saturation above 1, luma below 0. The getters after the loop then show that
    // the refused rows left the accepted values in place.
    const Case cases[] = {
        {[](IQMXSwitcherInputColor* c) { return c->SetHue(200.5); }, S_OK, "HueC"}, // degrees
        {[](IQMXSwitcherInputColor* c) { return c->SetSaturation(0.25); }, S_OK, "SatC"},
        {[](IQMXSwitcherInputColor* c) { return c->SetLuma(0.75); }, S_OK, "LumC"},
        {[](IQMXSwitcherInputColor* c) { return c->SetHue(-1); }, E_INVALIDARG, nullptr},
        {[](IQMXSwitcherInputColor* c) { return c->SetHue(360.5); }, E_INVALIDARG, nullptr},
        {[](IQMXSwitcherInputColor* c) { return c->SetSaturation(1.01); }, E_INVALIDARG, nullptr},
        {[](IQMXSwitcherInputColor* c) { return c->SetLuma(-0.01); }, E_INVALIDARG, nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        rec->clear();
        EXPECT_EQ(cases[i].result, cases[i].call(col.get()));
        sim().drain();
        EXPECT_EQ(cases[i].code ? std::vector<std::string>{cases[i].code} : std::vector<std::string>{}, rec->codes());
    }
    double h = 0, s = 0, l = 0;
    col->GetHue(&h);
    col->GetSaturation(&s);
    col->GetLuma(&l);
    EXPECT_EQ(200.5, h);
    EXPECT_EQ(0.25, s);
    EXPECT_EQ(0.75, l);
    // The second generator kept its own colour.
    auto in2 = input(sw.get(), 2002);
    auto col2 = query<IQMXSwitcherInputColor>(in2.get());
    ASSERT_TRUE(col2);
    col2->GetHue(&h);
    EXPECT_EQ(240.0, h);
    col->RemoveCallback(rec.get());
}

// ------------------------------------------------------------------ video modes

TEST_F(SurfaceTest, VideoModeSupportTablesPerModelClass)
{
    struct Case {
        std::uint32_t product;
        std::uint32_t mode;
        bool supported;
    };
    const Case cases[] = {
        {qmxProductCorrin, qmxVideoModePAL, true},      {qmxProductCorrin, qmxVideoMode1080p5994, true},
        {qmxProductCorrin, qmxVideoMode4K25, false},    {qmxProductWendra2, qmxVideoMode4K25, true},
        {qmxProductWendra2, qmxVideoModeNTSC, true},    {qmxProductWendra2, qmxFourCC("zzzz"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.product) + " " + text(c.mode));
        // Reloaded for each row, so a mode set by one row can't influence the next.
        sim().loadPresetScenario(c.product);
        auto sw = connect();
        BOOL supported = -1;
        EXPECT_EQ(S_OK, sw->DoesSupportVideoMode(QMXSwitcherVideoMode(c.mode), &supported));
        EXPECT_EQ(c.supported, supported != 0);
        // The setter must agree with the query above: a mode reported as unsupported is refused, a
        // supported one accepted.
        EXPECT_EQ(c.supported ? S_OK : E_INVALIDARG, sw->SetVideoMode(QMXSwitcherVideoMode(c.mode)));
        QMXSwitcherVideoMode now;
        sw->GetVideoMode(&now);
        // Works in both directions: a supported mode must now be the current one, and a refused
        // one must not be.
        EXPECT_EQ(c.supported, std::uint32_t(now) == c.mode);
    }

    // Both queries take the core mode as an argument, so the switcher doesn't have to be running
    // in it. This is why one connection serves the whole table.
    struct Pair {
        std::uint32_t core, mode;
        bool multiView, downConvertedHD;
    };
    // In these rows a multiview mode has to belong to the core's frame-rate family, and PAL goes
    // with itself but not with 1080i50. Down-converted HD is true just for 4K cores paired with an
    // HD mode of the same family, so 4K50 with 4K50 is false.
    const Pair pairs[] = {
        {qmxVideoMode1080p50, qmxVideoMode1080i50, true, false},
        {qmxVideoMode1080p50, qmxVideoMode1080i5994, false, false}, // another frame-rate family
        {qmxVideoMode720p5994, qmxVideoMode1080i5994, true, false},
        {qmxVideoModePAL, qmxVideoModePAL, true, false},
        {qmxVideoModePAL, qmxVideoMode1080i50, false, false},
        {qmxVideoMode4K50, qmxVideoMode1080p50, true, true},
        {qmxVideoMode4K50, qmxVideoMode1080i50, true, true},
        {qmxVideoMode4K5994, qmxVideoMode1080p50, false, false},
        {qmxVideoMode4K2398, qmxVideoMode1080p2398, true, true},
        {qmxVideoMode4K50, qmxVideoMode4K50, false, false},
    };
    sim().loadPresetScenario(qmxProductWendra2);
    auto sw = connect();
    for (const Pair& p : pairs) {
        SCOPED_TRACE(text(p.core) + " -> " + text(p.mode));
        BOOL mv = -1, dc = -1;
        EXPECT_EQ(S_OK, sw->DoesSupportMultiViewVideoMode(QMXSwitcherVideoMode(p.core), QMXSwitcherVideoMode(p.mode), &mv));
        EXPECT_EQ(S_OK, sw->DoesSupportDownConvertedHDVideoMode(QMXSwitcherVideoMode(p.core),
                                                                QMXSwitcherVideoMode(p.mode), &dc));
        EXPECT_EQ(p.multiView, mv != 0);
        EXPECT_EQ(p.downConvertedHD, dc != 0);
        // Whatever the mode the core starts with, the getter answers one the table accepts.
        QMXSwitcherVideoMode cur;
        // A core mode for which the getter fails is skipped, as there is then no mode to check
        // against the table.
        if (sw->GetMultiViewVideoMode(QMXSwitcherVideoMode(p.core), &cur) == S_OK) {
            BOOL ok = 0;
            sw->DoesSupportMultiViewVideoMode(QMXSwitcherVideoMode(p.core), cur, &ok);
            EXPECT_TRUE(ok);
        }
    }
}

TEST_F(SurfaceTest, VideoModeSettersNotifyWithTheCoreMode)
{
    struct Case {
        const char* what;
        std::uint32_t product;
        HRESULT (*call)(IQMXSwitcher*);
        HRESULT result;
        // The argument is the core mode, not the mode chosen for it: giving core 1080p50 a
        // multiview mode of 1080p25 must report "semv" with 1080p50. The SD method belongs to no
        // core mode and reports 0.
        std::vector<std::pair<std::string, std::uint32_t>> notices;
    };
    // Refusals differ by cause. A bad value or pairing gives E_INVALIDARG, while a model without
    // the SD setting gives E_NOTIMPL. "same video mode" is quiet because that preset already
    // starts in 1080i50.
    const Case cases[] = {
        {"video mode", qmxProductWendra2, [](IQMXSwitcher* s) { return s->SetVideoMode(qmxVideoMode4K25); }, S_OK,
         {{"sevd", qmxVideoMode4K25}}},
        {"same video mode", qmxProductWendra2,
         [](IQMXSwitcher* s) { return s->SetVideoMode(qmxVideoMode1080i50); }, S_OK, {}},
        {"multiview mode", qmxProductWendra2,
         [](IQMXSwitcher* s) { return s->SetMultiViewVideoMode(qmxVideoMode1080p50, qmxVideoMode1080p25); }, S_OK,
         {{"semv", qmxVideoMode1080p50}}},
        {"multiview mode of another family", qmxProductWendra2,
         [](IQMXSwitcher* s) { return s->SetMultiViewVideoMode(qmxVideoMode1080p50, qmxVideoMode1080p2997); },
         E_INVALIDARG, {}},
        {"down-converted HD", qmxProductWendra2,
         [](IQMXSwitcher* s) { return s->SetDownConvertedHDVideoMode(qmxVideoMode4K2997, qmxVideoMode1080p2997); },
         S_OK, {{"sedV", qmxVideoMode4K2997}}},
        {"down-converted HD of an HD core", qmxProductWendra2,
         [](IQMXSwitcher* s) { return s->SetDownConvertedHDVideoMode(qmxVideoMode1080p50, qmxVideoMode1080i50); },
         E_INVALIDARG, {}},
        {"SD method on an HD model", qmxProductHalden1,
         [](IQMXSwitcher* s) { return s->SetMethodForDownConvertedSD(qmxDownConversionMethodAnamorphic); }, S_OK,
         {{"semd", 0}}},
        {"unknown SD method", qmxProductHalden1,
         [](IQMXSwitcher* s) {
             return s->SetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod(qmxFourCC("dmxx")));
         },
         E_INVALIDARG, {}},
        {"SD method on an Ultra HD model", qmxProductWendra2,
         [](IQMXSwitcher* s) { return s->SetMethodForDownConvertedSD(qmxDownConversionMethodAnamorphic); }, E_NOTIMPL,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike the tables that run as a sequence, each row starts from its own preset and
        // connection, so rows can be added or moved freely.
        sim().loadPresetScenario(c.product);
        auto sw = connect();
        auto rec = makeSink<SwitcherRecorder>();
        ASSERT_EQ(S_OK, sw->AddCallback(rec.get()));
        EXPECT_EQ(c.result, c.call(sw.get()));
        sim().drain();
        EXPECT_EQ(c.notices, rec->events);
        sw->RemoveCallback(rec.get());
    }

    // Read back what was written.
    sim().loadPresetScenario(qmxProductWendra2);
    auto sw = connect();
    ASSERT_EQ(S_OK, sw->SetDownConvertedHDVideoMode(qmxVideoMode4K50, qmxVideoMode1080i50));
    QMXSwitcherVideoMode m;
    EXPECT_EQ(S_OK, sw->GetDownConvertedHDVideoMode(qmxVideoMode4K50, &m));
    EXPECT_EQ(std::uint32_t(qmxVideoMode1080i50), std::uint32_t(m));
    // An HD core has no down-converted HD mode, so the getter fails as the setter does in the
    // table above.
    EXPECT_LT(sw->GetDownConvertedHDVideoMode(qmxVideoMode1080i50, &m), 0);
    QMXSwitcherDownConversionMethod method;
    EXPECT_EQ(E_NOTIMPL, sw->GetMethodForDownConvertedSD(&method));
    sim().loadPresetScenario(qmxProductHalden1);
    // Connects anew because the scenario was replaced; assigning to sw gives up the connection to
    // the previous model.
    sw = connect();
    ASSERT_EQ(S_OK, sw->SetMethodForDownConvertedSD(qmxDownConversionMethodCentreCut));
    EXPECT_EQ(S_OK, sw->GetMethodForDownConvertedSD(&method));
    EXPECT_EQ(std::uint32_t(qmxDownConversionMethodCentreCut), std::uint32_t(method));
}

// ------------------------------------------------------------------ tied downstream keys

TEST_F(SurfaceTest, TiedDownstreamKeyFollowsTheProgramTransition)
{
    // One transition and whether it should take the tied key along. The expected rule is that the
    // first block's real transitions do, by auto or cut, whereas a preview transition or one on
    // the second block does not.
    struct Case {
        const char* what;
        std::uint32_t product;
        int block;   // where the transition runs
        bool useCut;
        bool previewTransition;
        bool tiedToggles;
    };
    const Case cases[] = {
        {"auto on the first block", qmxProductWendra2, 0, false, false, true},
        {"cut on the first block", qmxProductWendra2, 0, true, false, true},
        {"preview transition", qmxProductWendra2, 0, false, true, false},
        {"auto on the second block", qmxProductLorvic2, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().loadPresetScenario(c.product);
        auto sw = connect();
        // The block must exist in the row's model, or at() throws; the row for the second block
        // names another product than the rest.
        auto me = blocks(sw.get()).at(std::size_t(c.block));
        auto keys = dsks(sw.get());
        ASSERT_EQ(2u, keys.size());
        // Only the first key is tied. The second stays untied as a control and must neither go on
        // air nor send a notice.
        ASSERT_EQ(S_OK, keys[0]->SetTie(1));
        using KeyRecorder = CodeRecorder<IQMXSwitcherDownstreamKeyCallback, QMXSwitcherDownstreamKeyEventType>;
        auto tied = makeSink<KeyRecorder>(), free = makeSink<KeyRecorder>();
        keys[0]->AddCallback(tied.get());
        keys[1]->AddCallback(free.get());
        sim().drain();
        // Clears what registration or set-up may have left. The other recorder isn't cleared, so
        // it has to be silent from its registration on.
        tied->clear();
        if (c.previewTransition) {
            ASSERT_EQ(S_OK, me->SetFlag(qmxMEPreviewTransition, 1));
        }
        if (c.useCut)
            ASSERT_EQ(S_OK, me->PerformCut());
        else
            ASSERT_EQ(S_OK, me->PerformAutoTransition());
        // The clock is manual, so an auto transition advances only through these frames. The cut
        // row gets them too, which would reveal a key that toggles a second time.
        sim().advanceFrames(30);
        sim().drain();
        BOOL on0 = -1, on1 = -1;
        EXPECT_EQ(S_OK, keys[0]->GetOnAir(&on0));
        EXPECT_EQ(S_OK, keys[1]->GetOnAir(&on1));
        EXPECT_EQ(c.tiedToggles, on0 != 0);
        EXPECT_EQ(0, on1);
        // Exactly one on-air notice: a key toggled at the start and back at the end would leave
        // two codes here.
        EXPECT_EQ(c.tiedToggles ? std::vector<std::string>{"onaC"} : std::vector<std::string>{}, tied->codes());
        EXPECT_TRUE(free->events.empty());
        // The key's fill goes on air with it.
        QMXSwitcherInputId fill = 0;
        keys[0]->GetInputFill(&fill);
        if (c.tiedToggles) {
            BOOL tally = 0;
            // The reference returned by input() is temporary but lives until the end of this
            // statement, long enough for the call.
            input(sw.get(), fill)->GetFlag(qmxInputProgramTallied, &tally);
            EXPECT_EQ(1, tally);
        }
        // Taken out before the recorders go out of scope at the end of the row.
        keys[0]->RemoveCallback(tied.get());
        keys[1]->RemoveCallback(free.get());
    }
}

// ------------------------------------------------------------------ stinger

TEST_F(SurfaceTest, StingerRunsForItsClipDuration)
{
    auto sw = connect();
    auto me = blocks(sw.get()).at(0);
    // The transition settings are further interfaces of the block itself, so both are queried from
    // me.
    auto tp = query<IQMXSwitcherTransitionParameters>(me.get());
    auto st = query<IQMXSwitcherTransitionStingerParameters>(me.get());
    ASSERT_TRUE(tp && st);
    ASSERT_EQ(S_OK, st->SetClipDuration(6));
    ASSERT_EQ(S_OK, tp->SetNextTransitionStyle(qmxTransitionStyleStinger));
    std::int64_t remaining = 0;
    EXPECT_EQ(S_OK, me->GetInt(qmxMETransitionFramesRemaining, &remaining));
    EXPECT_EQ(6, remaining); // at rest: the next style's length
    // A second value shows that the remaining count follows the clip duration at once, without a
    // transition and without setting the style again.
    ASSERT_EQ(S_OK, st->SetClipDuration(3));
    EXPECT_EQ(S_OK, me->GetInt(qmxMETransitionFramesRemaining, &remaining));
    EXPECT_EQ(3, remaining);
    // The stinger's mix rate is not its length.
    ASSERT_EQ(S_OK, st->SetMixRate(20));
    EXPECT_EQ(S_OK, me->GetInt(qmxMETransitionFramesRemaining, &remaining));
    EXPECT_EQ(3, remaining);

    std::int64_t before = 0;
    // Whatever is on preview now must be on program after the transition, so it is noted before
    // the start.
    me->GetInt(qmxMEPreviewInput, &before);
    ASSERT_EQ(S_OK, me->PerformAutoTransition());
    // Two of the three frames, so the transition must still be running.
    sim().advanceFrames(2);
    BOOL in = 0;
    me->GetFlag(qmxMEInTransition, &in);
    EXPECT_EQ(1, in);
    sim().advanceFrames(2); // third frame reaches the end, the fourth settles
    me->GetFlag(qmxMEInTransition, &in);
    EXPECT_EQ(0, in);
    std::int64_t program = 0;
    me->GetInt(qmxMEProgramInput, &program);
    EXPECT_EQ(before, program);
    QMXSwitcherTransitionStyle style;
    tp->GetTransitionStyle(&style);
    // The stinger must be the style still in force after the transition has ended.
    EXPECT_EQ(std::uint32_t(qmxTransitionStyleStinger), std::uint32_t(style));
}

} // namespace

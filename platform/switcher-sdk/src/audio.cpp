// The simulated audio mixer: program output, audio inputs (embedded in the
// cameras' video, media players, external connectors) and monitor outputs,
// with level meters driven by the switcher's clock.
#include "proxyimpl.h"

#include <cmath>
#include <limits>

namespace qmxsim {

namespace {

// kLevel tags queue items that carry four meter values, while the three codes after it key
// read-only properties of an input node. LevelProxy::invokeItem separates meter items from
// property changes by this code alone, so it must differ from the property codes sent to the same
// sinks.
constexpr Code kLevel = qmxFourCC("#lvl");
constexpr Code kType = qmxFourCC("#typ");
constexpr Code kAudioId = qmxFourCC("#aid");
constexpr Code kPortType = qmxFourCC("#ept");
// Minus infinity decibels is zero power: adding a finite gain leaves it unchanged, and dbSum
// treats it as nothing to add.
constexpr double kSilence = -std::numeric_limits<double>::infinity();

constexpr QMXSwitcherInputId kPlayerFillBase = 3000; // + 10 n, as the video inputs number them

PropSpec gainSpec()
{
    PropSpec s;
    s.kind = Value::Float;
    s.min = -60;
    s.max = 6;
    // Goes with gainValue, which turns a request under -60 into minus infinity, a value that lies
    // outside min and max.
    s.silence = true;
    return s;
}
PropSpec floatRange(double lo, double hi)
{
    PropSpec s;
    s.kind = Value::Float;
    s.min = lo;
    s.max = hi;
    return s;
}
// Passing false suits a flag the device derives itself, such as the mixed-in state that
// recomputeMixedIn works out.
PropSpec flagSpec(bool writable = true)
{
    PropSpec s;
    s.flag = true;
    s.min = 0;
    s.max = 1;
    s.writable = writable;
    return s;
}
PropSpec readOnly()
{
    PropSpec s;
    s.writable = false;
    return s;
}

// The specs made in buildAudio keep the address of this vector, so it has to live as long as the
// nodes do; do not turn it into a local.
const std::vector<std::uint32_t> kMixOptions = {qmxAudioMixOptionOn, qmxAudioMixOptionOff,
                                                qmxAudioMixOptionAudioFollowVideo};

// Adds two levels as powers, not as decibels: -18 and -18 give about -15. A silent side returns
// the other one unchanged, so a running sum can start from kSilence, and two silent sides stay
// silent.
double dbSum(double a, double b)
{
    if (std::isinf(a) && a < 0)
        return b;
    if (std::isinf(b) && b < 0)
        return a;
    return 10.0 * std::log10(std::pow(10.0, a / 10.0) + std::pow(10.0, b / 10.0));
}

// A fader below the bottom of its scale is off, as on the switcher's own panel.
double gainValue(double db) { return db < -60.0 ? kSilence : db; }

// Holds a level to 0 dB at most. The test for NaN has to come first, because std::min(0.0, NaN)
// returns 0.0 and would show an undefined level as full scale.
double ceiling(double db) { return std::isnan(db) ? kSilence : std::min(0.0, db); }

// Pan law: balance attenuates the far side only.
void applyBalance(double level, double balance, double& left, double& right)
{
    // A balance of 0.5 leaves the right side at level and lowers the left by about 6 dB, as 20 *
    // log10(0.5) is -6.02. At the far end the 1e-6 floor stops the logarithm at -120 dB instead of
    // taking log10(0).
    left = balance > 0 ? level + 20.0 * std::log10(std::max(1e-6, 1.0 - balance)) : level;
    right = balance < 0 ? level + 20.0 * std::log10(std::max(1e-6, 1.0 + balance)) : level;
}

// These helpers dereference audio without a test, so buildAudio must have run; the two list
// helpers return the mixer's own lists, not copies.
Node* mixer(Device& d) { return d.audio->mixer; }
std::vector<Node*>& inputs(Device& d) { return d.audio->mixer->lists["audioinput"]; }
std::vector<Node*>& monitors(Device& d) { return d.audio->mixer->lists["monitor"]; }

// Returns null for an unknown id, which SetSoloInput relies on to refuse it.
Node* audioInputById(Device& d, std::int64_t id)
{
    for (Node* n : inputs(d))
        if (n->i(kAudioId) == id)
            return n;
    return nullptr;
}

} // namespace

void Device::buildAudio()
{
    // The order of building matters: the mixer node is the parent of the others, the inputs look
    // up video inputs that must already exist, and the monitors take their first solo choice from
    // the finished input list.
    audio = std::make_unique<AudioState>();
    Node* mix = addNode(NodeKind::AudioMixer, "audio", root, 0);
    audio->mixer = mix;
    root->facets.push_back({IID_IQMXSwitcherAudioMixer, mix});
    mix->define(qmxAudioMixerProgramOutGainChanged, Value::ofFloat(0), gainSpec());
    mix->define(qmxAudioMixerProgramOutBalanceChanged, Value::ofFloat(0), floatRange(-1, 1));
    mix->define(qmxAudioMixerProgramOutFollowFadeToBlackChanged, Value::ofInt(0), flagSpec());

    PropSpec mixSpec;
    mixSpec.allowed = &kMixOptions;
    // Creates one input node under the mixer. Its index is the list size taken before the push, so
    // inputs are numbered from 0 in the order they are added, across the three kinds.
    auto addInput = [&](std::int64_t id, std::uint32_t type, std::uint32_t port, std::uint32_t option) {
        Node* n = addNode(NodeKind::AudioInput, "audio/input/" + std::to_string(id), mix,
                          int(mix->lists["audioinput"].size()));
        mix->lists["audioinput"].push_back(n);
        n->define(kType, Value::ofInt(type), readOnly());
        n->define(kAudioId, Value::ofInt(id), readOnly());
        n->define(kPortType, Value::ofInt(port), readOnly());
        n->define(qmxAudioInputMixOptionChanged, Value::ofInt(option), mixSpec);
        n->define(qmxAudioInputGainChanged, Value::ofFloat(0), gainSpec());
        n->define(qmxAudioInputBalanceChanged, Value::ofFloat(0), floatRange(-1, 1));
        // Starts at 0 whatever the mix option says; the flag becomes right once recomputeMixedIn
        // has run.
        n->define(qmxAudioInputIsMixedInChanged, Value::ofInt(0), flagSpec(false));
        return n;
    };
    // Embedded audio takes the same id as its video input, and recomputeMixedIn depends on that to
    // find the tally. At most 20 such inputs are made.
    for (int k = 1; k <= std::min(model().externalInputs, 20); ++k) {
        Node* n = addInput(k, qmxAudioInputTypeEmbeddedWithVideo, qmxAudioExternalPortNone,
                           qmxAudioMixOptionAudioFollowVideo);
        // Links the audio input to its video node under the video interface id; an input with no
        // video node just goes without the link.
        if (Node* video = inputById(k))
            n->facets.push_back({IID_IQMXSwitcherInput, video});
    }
    // Counts the ports of each type separately, so two XLR ports and one AES/EBU port get the ids
    // 1001, 1002 and 1101.
    std::map<std::uint32_t, int> perPort;
    for (std::uint32_t port : model().externalAudio) {
        int base = port == qmxAudioExternalPortXLR ? 1001 : port == qmxAudioExternalPortAESEBU ? 1101 : 1201;
        addInput(base + perPort[port]++, qmxAudioInputTypeExternalAudio, port, qmxAudioMixOptionOff);
    }
    // Player ids start at 2001, and recomputeMixedIn subtracts the same 2000 to get the player
    // number back.
    for (int k = 1; k <= model().mediaPlayers; ++k)
        addInput(2000 + k, qmxAudioInputTypeMediaPlayer, qmxAudioExternalPortNone, qmxAudioMixOptionOff);

    for (int k = 0; k < model().monitorOutputs; ++k) {
        Node* n = addNode(NodeKind::AudioMonitor, "audio/monitor/" + std::to_string(k), mix, k);
        mix->lists["monitor"].push_back(n);
        n->define(qmxAudioMonitorOutputMonitorEnableChanged, Value::ofInt(1), flagSpec());
        n->define(qmxAudioMonitorOutputGainChanged, Value::ofFloat(0), gainSpec());
        n->define(qmxAudioMonitorOutputMuteChanged, Value::ofInt(0), flagSpec());
        n->define(qmxAudioMonitorOutputSoloChanged, Value::ofInt(0), flagSpec());
        PropSpec solo;
        // The range is wide enough to let practical input ids through, because the real check,
        // that the input exists, is made in SetSoloInput.
        solo.min = -1e18;
        solo.max = 1e18;
        // A monitor first points at the first input's id, or at 0 if the model has no audio
        // inputs; tickAudio treats an id it cannot find as silence.
        n->define(qmxAudioMonitorOutputSoloInputChanged,
                  Value::ofInt(mix->lists["audioinput"].empty() ? 0 : mix->lists["audioinput"][0]->i(kAudioId)), solo);
        n->define(qmxAudioMonitorOutputDimChanged, Value::ofInt(0), flagSpec());
        // Unlike the gains this is a linear factor, not decibels: tickAudio turns 0.5 into about
        // -6 dB.
        n->define(qmxAudioMonitorOutputDimLevelChanged, Value::ofFloat(0.5), floatRange(0, 1));
    }
}

void Device::recomputeMixedIn()
{
    // Lets the function be called on a device whose audio has not been built. The flags derive
    // from the mix options and the video tallies, so it has to run again after either changes.
    if (!audio)
        return;
    for (Node* n : inputs(*this)) {
        std::uint32_t option = std::uint32_t(n->i(qmxAudioInputMixOptionChanged));
        bool mixed = option == qmxAudioMixOptionOn;
        // On and off need no lookup, but follow-video depends on the matching video input being on
        // program.
        if (option == qmxAudioMixOptionAudioFollowVideo) {
            // A media player follows its fill input: audio id 2002 gives 3000 + 10 * 2, which is
            // 3020. Other inputs share their id with the video input.
            QMXSwitcherInputId video = n->i(kType) == qmxAudioInputTypeMediaPlayer
                                           ? kPlayerFillBase + 10 * (n->i(kAudioId) - 2000)
                                           : n->i(kAudioId);
            // With no such video input the audio counts as not mixed in.
            Node* in = inputById(video);
            mixed = in && in->i(qmxInputProgramTallied);
        }
        set(n, qmxAudioInputIsMixedInChanged, Value::ofInt(mixed ? 1 : 0));
    }
}

// Once a frame while some connection wants them: plausible programme-like
// levels that move with the clock and follow gain, balance, mix and monitor settings.
void Device::tickAudio()
{
    // Needs buildAudio to have run, since audio is not tested here. While no session wants levels
    // nothing is computed, so held peaks do not move either.
    AudioState& a = *audio;
    if (a.levelSessions.empty())
        return;
    const double t = double(frameCount);
    // Clamps one node's levels, raises its held peaks and queues the result for the subscribed
    // sessions. Clamping comes first so that neither a NaN nor a value above 0 dB can enter a
    // peak.
    auto report = [&](Node* n, double left, double right) {
        left = ceiling(left);
        right = ceiling(right);
        auto it = a.peaks.find(n);
        // A node seen for the first time starts from silence, so its first report has peaks equal
        // to its current levels. After that peaks only rise until resetPeaks. They are kept per
        // node, so a reset by one session shows in the others too.
        if (it == a.peaks.end())
            it = a.peaks.emplace(n, std::make_pair(kSilence, kSilence)).first;
        it->second.first = std::max(it->second.first, left);
        it->second.second = std::max(it->second.second, right);
        QueueItem item;
        item.code = kLevel;
        // The order is left, right, left peak, right peak, the same in which
        // LevelProxy::invokeItem passes them to the callback.
        item.levels[0] = left;
        item.levels[1] = right;
        item.levels[2] = it->second.first;
        item.levels[3] = it->second.second;
        for (Session* s : a.levelSessions)
            notifyItem(n, item, s);
    };
    double programLeft = kSilence, programRight = kSilence;
    std::map<std::int64_t, std::pair<double, double>> inputLevels;
    int k = 0;
    for (Node* n : inputs(*this)) {
        // Swings between -24 and -12 dB, repeating about every 30 frames (2 pi / 0.21). The 1.3
        // radian step sets neighbouring inputs apart; k advances for unmixed inputs as well, so
        // switching a mix option does not shift another input's curve.
        double source = -18.0 + 6.0 * std::sin(0.21 * t + 1.3 * k++);
        double level = source + n->d(qmxAudioInputGainChanged);
        double left, right;
        applyBalance(level, n->d(qmxAudioInputBalanceChanged), left, right);
        report(n, left, right);
        // Recorded whether or not the input is mixed in, so that a monitor can solo an input that
        // is off air.
        inputLevels[n->i(kAudioId)] = {ceiling(left), ceiling(right)};
        if (n->i(qmxAudioInputIsMixedInChanged)) {
            // The sum uses unclamped levels and is clamped later, in report. A sum of +2 dB under
            // a program gain of -5 dB therefore meters -3, where clamping first would give -5.
            programLeft = dbSum(programLeft, left);
            programRight = dbSum(programRight, right);
        }
    }
    Node* mix = mixer(*this);
    double gain = mix->d(qmxAudioMixerProgramOutGainChanged);
    // With the follow option set, one mix effect that is fully black is enough to silence the
    // program.
    bool black = false;
    if (mix->i(qmxAudioMixerProgramOutFollowFadeToBlackChanged))
        for (Node* me : root->lists["me"])
            black = black || me->i(qmxMEFadeToBlackFullyBlack);
    double pl, pr;
    // Balancing a level of 0 dB yields just the offset for each side, which is then added to the
    // sum along with the gain.
    applyBalance(0.0, mix->d(qmxAudioMixerProgramOutBalanceChanged), pl, pr);
    programLeft = black ? kSilence : programLeft + gain + pl;
    programRight = black ? kSilence : programRight + gain + pr;
    report(mix, programLeft, programRight);
    for (Node* m : monitors(*this)) {
        // The monitor normally carries the program after its gain, balance and fade to black, held
        // to 0 dB before the monitor's own gain is applied.
        double left = ceiling(programLeft), right = ceiling(programRight);
        // Solo replaces the program with one input's level, so the program gain and fade to black
        // no longer affect this monitor.
        if (m->i(qmxAudioMonitorOutputSoloChanged)) {
            auto it = inputLevels.find(m->i(qmxAudioMonitorOutputSoloInputChanged));
            left = it == inputLevels.end() ? kSilence : it->second.first;
            right = it == inputLevels.end() ? kSilence : it->second.second;
        }
        // Dimming is added to the gain in decibels: a gain of -10 with a dim level of 0.5 gives
        // about -16. A dim level of 0 meets the 1e-6 floor and lowers the output by 120 dB, short
        // of full silence.
        double g = m->d(qmxAudioMonitorOutputGainChanged);
        if (m->i(qmxAudioMonitorOutputDimChanged))
            g += 20.0 * std::log10(std::max(1e-6, m->d(qmxAudioMonitorOutputDimLevelChanged)));
        // Comes after the dim step so that a disabled or muted monitor is silent whatever its
        // gain. The node still reports, and its peaks stay held.
        if (!m->i(qmxAudioMonitorOutputMonitorEnableChanged) || m->i(qmxAudioMonitorOutputMuteChanged))
            g = kSilence;
        report(m, left + g, right + g);
    }
}

namespace {

// Shared base of the mixer, input and monitor proxies, whose callbacks all have a
// LevelNotification method besides the ordinary change notification.
template <class I, class CB> class LevelProxy : public CallbackProxy<I, CB> {
public:
    LevelProxy(std::shared_ptr<Session> s, Node* n) : CallbackProxy<I, CB>(std::move(s), n) {}
    void invokeItem(const QueueItem& item) override
    {
        // Meter items hold their data in levels, not in arg, so they need their own call; other
        // codes take the ordinary path of the base class.
        if (item.code == kLevel)
            static_cast<CB*>(item.sink)->LevelNotification(item.levels[0], item.levels[1], item.levels[2], item.levels[3]);
        else
            this->invoke(item.sink, item.code, item.arg);
    }

protected:
    // Sets the peaks back to silence, so the next tick raises them to the level of that moment: a
    // held -12 with a current level of -20 becomes -20.
    HRESULT resetPeaks(const char* method, std::vector<Node*> nodes)
    {
        return this->action(method, [&](Device& d) {
            for (Node* n : nodes)
                d.audio->peaks[n] = {kSilence, kSilence};
            return S_OK;
        });
    }
};

class AudioInputIteratorProxy : public IteratorProxy<IQMXSwitcherAudioInputIterator, IQMXSwitcherAudioInput> {
public:
    using IteratorProxy::IteratorProxy;
    // Searches the iterator's own items without moving its position. An unknown id gives
    // E_INVALIDARG with the output already set to null.
    HRESULT GetById(QMXSwitcherAudioInputId id, IQMXSwitcherAudioInput** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(m_path, m_session, "GetById", 0, true, std::to_string(id));
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(m_session->device->mu);
        // The cast through void* adjusts no address, so proxyFor has to hand back a pointer to the
        // audio input interface itself.
        for (Node* n : m_items)
            if (n->i(kAudioId) == id) {
                *out = static_cast<IQMXSwitcherAudioInput*>(static_cast<void*>(proxyFor(m_session, n)));
                return g.done(S_OK);
            }
        return g.done(E_INVALIDARG);
    }
};

class AudioMixerProxy : public LevelProxy<IQMXSwitcherAudioMixer, IQMXSwitcherAudioMixerCallback> {
public:
    using LevelProxy::LevelProxy;
    // The codes spelled out in these proxies must match those buildAudio defined the properties
    // under. The mixer and the inputs both use balC without a clash, because a property belongs to
    // its node.
    HRESULT GetProgramOutGain(double* v) override { return getValue("GetProgramOutGain", qmxFourCC("pgnC"), v); }
    HRESULT SetProgramOutGain(double v) override
    {
        // A request of -72 is stored as minus infinity, while exactly -60 stays -60.
        return setValue("SetProgramOutGain", qmxFourCC("pgnC"), gainValue(v));
    }
    HRESULT GetProgramOutBalance(double* v) override { return getValue("GetProgramOutBalance", qmxFourCC("balC"), v); }
    HRESULT SetProgramOutBalance(double v) override { return setValue("SetProgramOutBalance", qmxFourCC("balC"), v); }
    HRESULT GetProgramOutFollowFadeToBlack(BOOL* v) override
    {
        return getValue("GetProgramOutFollowFadeToBlack", qmxFourCC("ffbC"), v, true);
    }
    HRESULT SetProgramOutFollowFadeToBlack(BOOL v) override
    {
        return setValue("SetProgramOutFollowFadeToBlack", qmxFourCC("ffbC"), v);
    }
    HRESULT SetAllLevelNotificationsEnable(BOOL enable) override
    {
        // Subscribes the calling session, not a single callback. The set holds bare pointers and
        // keeps no session alive, so an entry must be gone before its session is destroyed.
        return action("SetAllLevelNotificationsEnable", [&](Device& d) {
            if (enable)
                d.audio->levelSessions.insert(session.get());
            else
                d.audio->levelSessions.erase(session.get());
            return S_OK;
        }, 0, std::to_string(enable));
    }
    HRESULT ResetAllLevelNotificationPeaks() override
    {
        // The program output's peaks are stored under the mixer node itself, so it goes in along
        // with the inputs and monitors.
        std::vector<Node*> all{node};
        for (auto* list : {&node->lists["audioinput"], &node->lists["monitor"]})
            all.insert(all.end(), list->begin(), list->end());
        return resetPeaks("ResetAllLevelNotificationPeaks", all);
    }
    HRESULT ResetProgramOutLevelNotificationPeaks() override
    {
        return resetPeaks("ResetProgramOutLevelNotificationPeaks", {node});
    }
    HRESULT CreateIterator(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "CreateIterator", 0, false);
        if (g.stop)
            return g.result();
        std::vector<Node*> items;
        // Audio inputs need their own iterator class because of GetById; monitors use the general
        // one. The node list is copied under the lock, so the iterator works on a snapshot.
        if (iid == IID_IQMXSwitcherAudioInputIterator) {
            {
                std::lock_guard<std::mutex> lock(dev().mu);
                items = node->lists["audioinput"];
            }
            *out = static_cast<IQMXSwitcherAudioInputIterator*>(
                new AudioInputIteratorProxy(session, node->path + "/audioinputs", std::move(items)));
            return g.done(S_OK);
        }
        if (iid == IID_IQMXSwitcherAudioMonitorOutputIterator)
            return g.done(makeIterator<IQMXSwitcherAudioMonitorOutputIterator, IQMXSwitcherAudioMonitorOutput>(
                session, node, "monitor", out));
        return g.done(E_NOINTERFACE);
    }
};

class AudioInputProxy : public LevelProxy<IQMXSwitcherAudioInput, IQMXSwitcherAudioInputCallback> {
public:
    using LevelProxy::LevelProxy;
    HRESULT GetType(QMXSwitcherAudioInputType* v) override { return getValue("GetType", kType, v); }
    HRESULT GetAudioInputId(QMXSwitcherAudioInputId* v) override { return getValue("GetAudioInputId", kAudioId, v); }
    HRESULT GetExternalPortType(QMXSwitcherAudioExternalPortType* v) override
    {
        return getValue("GetExternalPortType", kPortType, v);
    }
    HRESULT GetMixOption(QMXSwitcherAudioMixOption* v) override { return getValue("GetMixOption", qmxFourCC("mxoC"), v); }
    HRESULT SetMixOption(QMXSwitcherAudioMixOption v) override
    {
        {
            // External audio has no video to follow.
            std::lock_guard<std::mutex> lock(dev().mu);
            // The lock is released again before setValue is called, because a std::mutex must not
            // be locked twice by one thread.
            if (v == qmxAudioMixOptionAudioFollowVideo && node->i(kType) == qmxAudioInputTypeExternalAudio)
                return E_INVALIDARG;
        }
        HRESULT hr = setValue("SetMixOption", qmxFourCC("mxoC"), v);
        // Brings the mixed-in flag up to date at once, so that IsMixedIn agrees with the new
        // option without waiting for a tally change.
        if (hr >= 0) {
            std::lock_guard<std::mutex> lock(dev().mu);
            dev().recomputeMixedIn();
        }
        return hr;
    }
    HRESULT GetGain(double* v) override { return getValue("GetGain", qmxFourCC("ignC"), v); }
    HRESULT SetGain(double v) override { return setValue("SetGain", qmxFourCC("ignC"), gainValue(v)); }
    HRESULT GetBalance(double* v) override { return getValue("GetBalance", qmxFourCC("balC"), v); }
    HRESULT SetBalance(double v) override { return setValue("SetBalance", qmxFourCC("balC"), v); }
    HRESULT IsMixedIn(BOOL* v) override { return getValue("IsMixedIn", qmxFourCC("imiC"), v, true); }
    HRESULT ResetLevelNotificationPeaks() override { return resetPeaks("ResetLevelNotificationPeaks", {node}); }
};

class AudioMonitorProxy : public LevelProxy<IQMXSwitcherAudioMonitorOutput, IQMXSwitcherAudioMonitorOutputCallback> {
public:
    using LevelProxy::LevelProxy;
    HRESULT GetMonitorEnable(BOOL* v) override { return getValue("GetMonitorEnable", qmxFourCC("mneC"), v, true); }
    HRESULT SetMonitorEnable(BOOL v) override { return setValue("SetMonitorEnable", qmxFourCC("mneC"), v); }
    HRESULT GetGain(double* v) override { return getValue("GetGain", qmxFourCC("mgnC"), v); }
    HRESULT SetGain(double v) override { return setValue("SetGain", qmxFourCC("mgnC"), gainValue(v)); }
    HRESULT GetMute(BOOL* v) override { return getValue("GetMute", qmxFourCC("mteC"), v, true); }
    HRESULT SetMute(BOOL v) override { return setValue("SetMute", qmxFourCC("mteC"), v); }
    HRESULT GetSolo(BOOL* v) override { return getValue("GetSolo", qmxFourCC("solC"), v, true); }
    HRESULT SetSolo(BOOL v) override { return setValue("SetSolo", qmxFourCC("solC"), v); }
    HRESULT GetSoloInput(QMXSwitcherAudioInputId* v) override { return getValue("GetSoloInput", qmxFourCC("sliC"), v); }
    HRESULT SetSoloInput(QMXSwitcherAudioInputId v) override
    {
        // The property's own range accepts almost any number, so the id is looked up among the
        // inputs first. The choice is stored even while solo is off and takes effect when solo is
        // turned on.
        return action("SetSoloInput", [&](Device& d) -> HRESULT {
            if (!audioInputById(d, v))
                return E_INVALIDARG;
            return d.write(node, qmxFourCC("sliC"), Value::ofInt(v));
        }, 0, std::to_string(v));
    }
    HRESULT GetDim(BOOL* v) override { return getValue("GetDim", qmxFourCC("dimC"), v, true); }
    HRESULT SetDim(BOOL v) override { return setValue("SetDim", qmxFourCC("dimC"), v); }
    HRESULT GetDimLevel(double* v) override { return getValue("GetDimLevel", qmxFourCC("dmlC"), v); }
    HRESULT SetDimLevel(double v) override { return setValue("SetDimLevel", qmxFourCC("dmlC"), v); }
    HRESULT ResetLevelNotificationPeaks() override { return resetPeaks("ResetLevelNotificationPeaks", {node}); }
};

} // namespace

// Returns a new proxy that the caller takes over, or null when the node is not one of the three
// audio kinds.
ProxyBase* makeAudioProxy(const std::shared_ptr<Session>& s, Node* n)
{
    switch (n->kind) {
    case NodeKind::AudioMixer: return new AudioMixerProxy(s, n);
    case NodeKind::AudioInput: return new AudioInputProxy(s, n);
    case NodeKind::AudioMonitor: return new AudioMonitorProxy(s, n);
    default: return nullptr;
    }
}

} // namespace qmxsim

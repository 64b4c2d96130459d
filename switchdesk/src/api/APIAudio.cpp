// The audio wrappers: each audio input, the monitor output and the mixer turn
// the SDK's change events into Qt signals by reading the new value back, and
// flush() re-reads everything so a fresh page starts from the switcher's state.
#include "APIAudio.h"

using api::readEmit;

namespace {
// A setter's answer: only an accepted value counts.
template <class O, class F> bool ask(O* object, F&& call) { return object && call(object) >= 0; }

// T comes from the getter's signature and Out from the caller's variable, so one helper serves SDK
// types that differ from the wrapper's own, such as the integer flags behind bool. Out is written
// only on the last step: with no object, or when the getter answers a negative HRESULT, it returns
// false and the caller's variable keeps its former value.
template <class O, class T, class Out> bool readInto(O* object, HRESULT (O::*getter)(T*), Out& out)
{
    if (!object)
        return false;
    T value{};
    // The sign decides, as in COM: S_OK (0) and other non-negative codes count as success.
    if ((object->*getter)(&value) < 0)
        return false;
    out = api::toSignalValue<Out>(value);
    return true;
}
} // namespace

// ---------------------------------------------------------------- input

using AI = IQMXSwitcherAudioInput;

APIAudioInput::APIAudioInput(QObject* parent) : APICallback(parent)
{
    // Qt needs the enum registered by name before a queued connection can carry it as a signal
    // argument, as mixOptionChanged does.
    api::registerEnumMetaType<QMXSwitcherAudioMixOption>("QMXSwitcherAudioMixOption");
}

// Clears the object while the APIAudioInput part still exists. Once this body has run, a virtual
// call made from the base destructor would no longer reach the Notify and LevelNotification below.
APIAudioInput::~APIAudioInput() { setObject(nullptr); }

// The event says only which property changed, not its new value, so each case pairs the event with
// the getter to read and the signal to emit. The setters and flush() call this too, so a signal
// means "this is the value now" and may repeat the previous one. Events without a case are ignored
// and still answered with S_OK.
HRESULT APIAudioInput::Notify(QMXSwitcherAudioInputEventType eventType)
{
    AI* in = rawObject();
    switch (eventType) {
    case qmxAudioInputMixOptionChanged: readEmit(this, in, &AI::GetMixOption, &APIAudioInput::mixOptionChanged); break;
    case qmxAudioInputGainChanged: readEmit(this, in, &AI::GetGain, &APIAudioInput::gainChanged); break;
    case qmxAudioInputBalanceChanged: readEmit(this, in, &AI::GetBalance, &APIAudioInput::balanceChanged); break;
    case qmxAudioInputIsMixedInChanged: readEmit(this, in, &AI::IsMixedIn, &APIAudioInput::mixedInChanged); break;
    default: break;
    }
    return S_OK;
}

// Levels arrive as arguments, so unlike the properties they are passed straight on without reading
// anything back. flush() does not replay them; a new listener waits for the next notification.
HRESULT APIAudioInput::LevelNotification(double left, double right, double peakLeft, double peakRight)
{
    Q_EMIT levelNotification(left, right, peakLeft, peakRight);
    return S_OK;
}

// Goes through Notify so that a refresh emits the same signals as a real change, and listeners
// need one code path. With no object nothing is emitted, so they keep showing what they had.
void APIAudioInput::flush()
{
    if (!rawObject())
        return;
    Notify(qmxAudioInputMixOptionChanged);
    Notify(qmxAudioInputGainChanged);
    Notify(qmxAudioInputBalanceChanged);
    Notify(qmxAudioInputIsMixedInChanged);
}

// Notify has no case for the type or the id, so a caller that needs either has to ask for it.
bool APIAudioInput::getType(QMXSwitcherAudioInputType& type) const { return readInto(rawObject(), &AI::GetType, type); }

bool APIAudioInput::isMixedIn(bool& mixedIn) const { return readInto(rawObject(), &AI::IsMixedIn, mixedIn); }

bool APIAudioInput::getAudioInputId(QMXSwitcherAudioInputId& id) const
{
    return readInto(rawObject(), &AI::GetAudioInputId, id);
}

// The controls that call the setters below show the choice before the
// switcher answers; each setter reports the value the switcher then holds, so
// a choice it refused or kept without a report does not stay shown (a control
// held by the user ignores the report).
bool APIAudioInput::setGain(double gain)
{
    // The answer is kept before Notify reads the gain back, so the result tells whether the
    // request was accepted, not whether the reading worked. For example, if the switcher holds 0
    // and refuses 6, this returns false and gainChanged carries 0.
    const bool ok = ask(rawObject(), [&](AI* o) { return o->SetGain(gain); });
    Notify(qmxAudioInputGainChanged);
    return ok;
}

bool APIAudioInput::setBalance(double balance)
{
    const bool ok = ask(rawObject(), [&](AI* o) { return o->SetBalance(balance); });
    Notify(qmxAudioInputBalanceChanged);
    return ok;
}

bool APIAudioInput::setMixOption(QMXSwitcherAudioMixOption mixOption)
{
    const bool ok = ask(rawObject(), [&](AI* o) { return o->SetMixOption(mixOption); });
    Notify(qmxAudioInputMixOptionChanged);
    return ok;
}

bool APIAudioInput::resetLevelNotificationPeaks()
{
    // No Notify follows, because peaks are not a property it can read back; they come with
    // LevelNotification.
    return ask(rawObject(), [&](AI* o) { return o->ResetLevelNotificationPeaks(); });
}

// ---------------------------------------------------------------- monitor output

using MO = IQMXSwitcherAudioMonitorOutput;
using MOC = APIAudioMonitorOutputCallback;

// Starts without an object, so flush() does nothing until one is set. The id type is registered
// for soloInputChanged, which carries an input id.
MOC::APIAudioMonitorOutputCallback(QObject* parent) : APICallback(parent) { api::registerInputIdMetaType(); }

MOC::APIAudioMonitorOutputCallback(MO* output, QObject* parent) : APICallback(parent)
{
    setObject(output);
    api::registerInputIdMetaType();
}

MOC::~APIAudioMonitorOutputCallback() { setObject(nullptr); }

HRESULT MOC::Notify(QMXSwitcherAudioMonitorOutputEventType eventType)
{
    MO* mo = rawObject();
    switch (eventType) {
    case qmxAudioMonitorOutputMonitorEnableChanged: readEmit(this, mo, &MO::GetMonitorEnable, &MOC::monitorEnabledChanged); break;
    case qmxAudioMonitorOutputGainChanged: readEmit(this, mo, &MO::GetGain, &MOC::gainChanged); break;
    case qmxAudioMonitorOutputMuteChanged: readEmit(this, mo, &MO::GetMute, &MOC::muteChanged); break;
    case qmxAudioMonitorOutputSoloChanged: readEmit(this, mo, &MO::GetSolo, &MOC::soloChanged); break;
    case qmxAudioMonitorOutputSoloInputChanged: readEmit(this, mo, &MO::GetSoloInput, &MOC::soloInputChanged); break;
    case qmxAudioMonitorOutputDimChanged: readEmit(this, mo, &MO::GetDim, &MOC::dimChanged); break;
    case qmxAudioMonitorOutputDimLevelChanged: readEmit(this, mo, &MO::GetDimLevel, &MOC::dimLevelChanged); break;
    default: break;
    }
    return S_OK;
}

HRESULT MOC::LevelNotification(double left, double right, double peakLeft, double peakRight)
{
    Q_EMIT levelNotification(left, right, peakLeft, peakRight);
    return S_OK;
}

void MOC::flush()
{
    if (!rawObject())
        return;
    // This list has to match the cases in Notify: an event added there but not here would be
    // reported on change yet missing from a refresh.
    for (auto e : {qmxAudioMonitorOutputMonitorEnableChanged, qmxAudioMonitorOutputGainChanged,
                   qmxAudioMonitorOutputMuteChanged, qmxAudioMonitorOutputSoloChanged,
                   qmxAudioMonitorOutputSoloInputChanged, qmxAudioMonitorOutputDimChanged,
                   qmxAudioMonitorOutputDimLevelChanged})
        Notify(e);
}

APIAudioMonitorOutput::APIAudioMonitorOutput(QObject* parent) : APIAudioMonitorOutputCallback(parent) {}

// The base destructor makes the same call again, by then with the object already cleared.
APIAudioMonitorOutput::~APIAudioMonitorOutput() { setObject(nullptr); }

bool APIAudioMonitorOutput::getMonitorEnable(bool& enabled) const
{
    return readInto(rawObject(), &MO::GetMonitorEnable, enabled);
}
bool APIAudioMonitorOutput::getMute(bool& mute) const { return readInto(rawObject(), &MO::GetMute, mute); }
bool APIAudioMonitorOutput::getSolo(bool& solo) const { return readInto(rawObject(), &MO::GetSolo, solo); }
bool APIAudioMonitorOutput::getDim(bool& dim) const { return readInto(rawObject(), &MO::GetDim, dim); }
bool APIAudioMonitorOutput::getSoloInput(QMXSwitcherAudioInputId& input) const
{
    return readInto(rawObject(), &MO::GetSoloInput, input);
}

// Like every other setter, these three report what the SDK answered: a
// refused value is a failure, not a success.
bool APIAudioMonitorOutput::setMonitorEnabled(bool monitorEnabled)
{
    // The SDK takes an integer flag, hence the explicit 1 or 0 here and in the other on/off
    // setters.
    const bool ok = ask(rawObject(), [&](MO* o) { return o->SetMonitorEnable(monitorEnabled ? 1 : 0); });
    Notify(qmxAudioMonitorOutputMonitorEnableChanged);
    return ok;
}
bool APIAudioMonitorOutput::setMute(bool mute)
{
    const bool ok = ask(rawObject(), [&](MO* o) { return o->SetMute(mute ? 1 : 0); });
    Notify(qmxAudioMonitorOutputMuteChanged);
    return ok;
}
bool APIAudioMonitorOutput::setSolo(bool solo)
{
    const bool ok = ask(rawObject(), [&](MO* o) { return o->SetSolo(solo ? 1 : 0); });
    Notify(qmxAudioMonitorOutputSoloChanged);
    return ok;
}
bool APIAudioMonitorOutput::setGain(double gain)
{
    const bool ok = ask(rawObject(), [&](MO* o) { return o->SetGain(gain); });
    Notify(qmxAudioMonitorOutputGainChanged);
    return ok;
}
bool APIAudioMonitorOutput::setSoloInputId(QMXSwitcherAudioInputId soloInputId)
{
    // Only chooses which input is soloed; turning solo on or off is left to setSolo().
    const bool ok = ask(rawObject(), [&](MO* o) { return o->SetSoloInput(soloInputId); });
    Notify(qmxAudioMonitorOutputSoloInputChanged);
    return ok;
}
bool APIAudioMonitorOutput::setDim(bool dim)
{
    const bool ok = ask(rawObject(), [&](MO* o) { return o->SetDim(dim ? 1 : 0); });
    Notify(qmxAudioMonitorOutputDimChanged);
    return ok;
}
bool APIAudioMonitorOutput::setDimLevel(double dimLevel)
{
    return ask(rawObject(), [&](MO* o) { return o->SetDimLevel(dimLevel); });
}

// ---------------------------------------------------------------- mixer

using AM = IQMXSwitcherAudioMixer;
using AMC = APIAudioMixerCallback;

AMC::APIAudioMixerCallback(QObject* parent) : APICallback(parent) {}

AMC::APIAudioMixerCallback(AM* mixer, QObject* parent) : APICallback(parent) { setObject(mixer); }

AMC::~APIAudioMixerCallback() { setObject(nullptr); }

// Covers the mixer's program output only; the gain and balance of single inputs are reported by
// APIAudioInput.
HRESULT AMC::Notify(QMXSwitcherAudioMixerEventType eventType)
{
    AM* am = rawObject();
    switch (eventType) {
    case qmxAudioMixerProgramOutGainChanged: readEmit(this, am, &AM::GetProgramOutGain, &AMC::gainChanged); break;
    case qmxAudioMixerProgramOutBalanceChanged: readEmit(this, am, &AM::GetProgramOutBalance, &AMC::balanceChanged); break;
    case qmxAudioMixerProgramOutFollowFadeToBlackChanged:
        readEmit(this, am, &AM::GetProgramOutFollowFadeToBlack, &AMC::followFadeToBlackChanged);
        break;
    default: break;
    }
    return S_OK;
}

HRESULT AMC::LevelNotification(double left, double right, double peakLeft, double peakRight)
{
    Q_EMIT levelNotification(left, right, peakLeft, peakRight);
    return S_OK;
}

void AMC::flush()
{
    if (!rawObject())
        return;
    Notify(qmxAudioMixerProgramOutGainChanged);
    Notify(qmxAudioMixerProgramOutBalanceChanged);
    Notify(qmxAudioMixerProgramOutFollowFadeToBlackChanged);
}

APIAudioMixer::APIAudioMixer(QObject* parent) : APIAudioMixerCallback(parent) {}

APIAudioMixer::~APIAudioMixer() { setObject(nullptr); }

bool APIAudioMixer::setAllLevelNotificationsEnable(bool enabled)
{
    // Neither Notify nor flush() reports this switch, so a caller that needs its state must
    // remember it.
    return ask(rawObject(), [&](AM* o) { return o->SetAllLevelNotificationsEnable(enabled ? 1 : 0); });
}
bool APIAudioMixer::resetAllLevelNotificationPeaks()
{
    return ask(rawObject(), [&](AM* o) { return o->ResetAllLevelNotificationPeaks(); });
}
bool APIAudioMixer::resetProgramOutLevelNotificationPeaks()
{
    return ask(rawObject(), [&](AM* o) { return o->ResetProgramOutLevelNotificationPeaks(); });
}
bool APIAudioMixer::getProgramOutFollowFadeToBlack(bool& follow) const
{
    // Read into a local flag first, so follow stays untouched on failure and any non-zero answer
    // becomes true.
    BOOL v = 0;
    if (!ask(rawObject(), [&](AM* o) { return o->GetProgramOutFollowFadeToBlack(&v); }))
        return false;
    follow = v != 0;
    return true;
}

bool APIAudioMixer::setProgramOutFollowFadeToBlack(bool follow)
{
    const bool ok = ask(rawObject(), [&](AM* o) { return o->SetProgramOutFollowFadeToBlack(follow ? 1 : 0); });
    Notify(qmxAudioMixerProgramOutFollowFadeToBlackChanged);
    return ok;
}
bool APIAudioMixer::setGain(double gain)
{
    // This is the gain of the whole program output, unlike APIAudioInput::setGain(), which sets
    // one input's.
    const bool ok = ask(rawObject(), [&](AM* o) { return o->SetProgramOutGain(gain); });
    Notify(qmxAudioMixerProgramOutGainChanged);
    return ok;
}

// Wrappers for the transition parameters: style and selection, then mix, dip,
// wipe, stinger and DVE, each with its change events and a flush().
#include "APITransition.h"

using api::readEmit;

// ---------------------------------------------------------------- style and selection

using TP = IQMXSwitcherTransitionParameters;
using TPW = APITransitionParametersCallback;

// Republishes the values of the SDK's transition parameter objects as Qt signals, one wrapper
// class per object. Each constructor registers the types its signals need and attaches m_link;
// from then on handleNotify() maps an event type to a getter and a signal, which readEmit joins.
// flush() runs the same pairs without waiting for an event, and the destructor detaches. No value
// is kept here, so signals carry what the getter gives at that moment. A property has to appear in
// both handleNotify() and flush(): left out of the first its changes go unseen, left out of the
// second its starting value does.
TPW::APITransitionParametersCallback(TP* parameters, QObject* parent) : QObject(parent)
{
    api::registerEnumMetaType<QMXSwitcherTransitionSelection>("QMXSwitcherTransitionSelection");
    api::registerEnumMetaType<QMXSwitcherTransitionStyle>("QMXSwitcherTransitionStyle");
    m_link.attach(parameters, this);
}

// Detaches in the destructor body, while the signals and m_link still exist, so that the link does
// not outlive the object it was given. The other wrappers here do the same.
TPW::~APITransitionParametersCallback() { m_link.detach(); }

// Event types without a case are ignored and still answered with S_OK, so events this class does
// not know do no harm to the ones it handles.
HRESULT TPW::handleNotify(QMXSwitcherTransitionParametersEventType eventType)
{
    TP* p = m_link.get();
    switch (eventType) {
    // The current style and the next style are separate values with their own events. Mixing up
    // the getters would still compile, because both signals take the same enum type; the same goes
    // for the two selections below.
    case qmxTransitionParametersStyleChanged: readEmit(this, p, &TP::GetTransitionStyle, &TPW::styleChanged); break;
    case qmxTransitionParametersNextStyleChanged:
        readEmit(this, p, &TP::GetNextTransitionStyle, &TPW::nextStyleChanged);
        break;
    case qmxTransitionParametersSelectionChanged:
        readEmit(this, p, &TP::GetTransitionSelection, &TPW::selectionChanged);
        break;
    case qmxTransitionParametersNextSelectionChanged:
        readEmit(this, p, &TP::GetNextTransitionSelection, &TPW::nextSelectionChanged);
        break;
    default: break;
    }
    return S_OK;
}

// Sends the current value before the next one, for style and then for selection, so receivers get
// four signals in a fixed order.
void TPW::flush()
{
    TP* p = m_link.get();
    readEmit(this, p, &TP::GetTransitionStyle, &TPW::styleChanged);
    readEmit(this, p, &TP::GetNextTransitionStyle, &TPW::nextStyleChanged);
    readEmit(this, p, &TP::GetTransitionSelection, &TPW::selectionChanged);
    readEmit(this, p, &TP::GetNextTransitionSelection, &TPW::nextSelectionChanged);
}

// ---------------------------------------------------------------- mix

using MP = IQMXSwitcherTransitionMixParameters;
using MPW = APITransitionMixParametersCallback;

// Registers no types, because the only signal carries an int, which Qt already knows.
MPW::APITransitionMixParametersCallback(MP* parameters, QObject* parent) : QObject(parent)
{
    m_link.attach(parameters, this);
}

MPW::~APITransitionMixParametersCallback() { m_link.detach(); }

// Rate is the only event handled, so a plain test stands in for the switch used by the other
// wrappers.
HRESULT MPW::handleNotify(QMXSwitcherTransitionMixParametersEventType eventType)
{
    if (eventType == qmxTransitionMixRateChanged)
        readEmit(this, m_link.get(), &MP::GetRate, &MPW::rateChanged);
    return S_OK;
}

void MPW::flush() { readEmit(this, m_link.get(), &MP::GetRate, &MPW::rateChanged); }

// ---------------------------------------------------------------- dip

using DP = IQMXSwitcherTransitionDipParameters;
using DPW = APITransitionDipParametersCallback;

// dipInputChanged carries an input id, so that type is registered before the link is attached and
// a notice can arrive.
DPW::APITransitionDipParametersCallback(DP* parameters, QObject* parent) : QObject(parent)
{
    api::registerInputIdMetaType();
    m_link.attach(parameters, this);
}

DPW::~APITransitionDipParametersCallback() { m_link.detach(); }

// The rate and the dip input are read separately: a change of one does not send the other again.
HRESULT DPW::handleNotify(QMXSwitcherTransitionDipParametersEventType eventType)
{
    DP* p = m_link.get();
    switch (eventType) {
    case qmxTransitionDipRateChanged: readEmit(this, p, &DP::GetRate, &DPW::rateChanged); break;
    case qmxTransitionDipInputChanged: readEmit(this, p, &DP::GetInputDip, &DPW::dipInputChanged); break;
    default: break;
    }
    return S_OK;
}

// Covers both properties of handleNotify(), so a receiver connected before this call can fill its
// rate and its source without any change on the switcher.
void DPW::flush()
{
    DP* p = m_link.get();
    readEmit(this, p, &DP::GetRate, &DPW::rateChanged);
    readEmit(this, p, &DP::GetInputDip, &DPW::dipInputChanged);
}

// ---------------------------------------------------------------- wipe

using WP = IQMXSwitcherTransitionWipeParameters;
using WPW = APITransitionWipeParametersCallback;

// Two registrations are needed: the input id for borderInputChanged and the pattern enum for
// patternChanged. The remaining signals carry int, double or bool.
WPW::APITransitionWipeParametersCallback(WP* parameters, QObject* parent) : QObject(parent)
{
    api::registerInputIdMetaType();
    api::registerEnumMetaType<QMXSwitcherPatternStyle>("QMXSwitcherPatternStyle");
    m_link.attach(parameters, this);
}

WPW::~APITransitionWipeParametersCallback() { m_link.detach(); }

// Reads both offsets and sends them in one signal, so a receiver gets a full position rather than
// half of one. The getters must stay in the order of the signal's parameters, horizontal and then
// vertical: both are doubles, so a swap would go unnoticed by the compiler and exchange the axes.
void WPW::emitOffset()
{
    api::readEmitAll(this, m_link.get(), &WPW::offsetChanged, api::Rule::NonNegative, &WP::GetHorizontalOffset,
                     &WP::GetVerticalOffset);
}

HRESULT WPW::handleNotify(QMXSwitcherTransitionWipeParametersEventType eventType)
{
    WP* p = m_link.get();
    switch (eventType) {
    case qmxTransitionWipeRateChanged: readEmit(this, p, &WP::GetRate, &WPW::rateChanged); break;
    case qmxTransitionWipePatternChanged: readEmit(this, p, &WP::GetPattern, &WPW::patternChanged); break;
    case qmxTransitionWipeBorderSizeChanged: readEmit(this, p, &WP::GetBorderSize, &WPW::borderSizeChanged); break;
    // The SDK names this value InputBorder while the signal is borderInputChanged; it is the
    // source shown in the border, not its size, which has its own event above.
    case qmxTransitionWipeInputBorderChanged:
        readEmit(this, p, &WP::GetInputBorder, &WPW::borderInputChanged);
        break;
    case qmxTransitionWipeSymmetryChanged: readEmit(this, p, &WP::GetSymmetry, &WPW::symmetryChanged); break;
    case qmxTransitionWipeSoftnessChanged: readEmit(this, p, &WP::GetSoftness, &WPW::softnessChanged); break;
    // Either event resends the pair. If both offsets change and each has its notice, offsetChanged
    // goes out twice, and both times with the two values as they are when read.
    case qmxTransitionWipeHorizontalOffsetChanged:
    case qmxTransitionWipeVerticalOffsetChanged: emitOffset(); break;
    case qmxTransitionWipeReverseChanged: readEmit(this, p, &WP::GetReverse, &WPW::reverseChanged); break;
    case qmxTransitionWipeFlipFlopChanged: readEmit(this, p, &WP::GetFlipFlop, &WPW::flipFlopChanged); break;
    default: break;
    }
    return S_OK;
}

void WPW::flush()
{
    WP* p = m_link.get();
    readEmit(this, p, &WP::GetRate, &WPW::rateChanged);
    readEmit(this, p, &WP::GetPattern, &WPW::patternChanged);
    readEmit(this, p, &WP::GetBorderSize, &WPW::borderSizeChanged);
    readEmit(this, p, &WP::GetInputBorder, &WPW::borderInputChanged);
    readEmit(this, p, &WP::GetSymmetry, &WPW::symmetryChanged);
    readEmit(this, p, &WP::GetSoftness, &WPW::softnessChanged);
    // One call covers both offsets, so the ten events handled above become nine steps here.
    emitOffset();
    readEmit(this, p, &WP::GetReverse, &WPW::reverseChanged);
    readEmit(this, p, &WP::GetFlipFlop, &WPW::flipFlopChanged);
}

// ---------------------------------------------------------------- stinger

using SP = IQMXSwitcherTransitionStingerParameters;
using SPW = APITransitionStingerParametersCallback;

// Only the source enum needs registering; the other signals carry bool, double or int.
SPW::APITransitionStingerParametersCallback(SP* parameters, QObject* parent) : QObject(parent)
{
    api::registerEnumMetaType<QMXSwitcherStingerTransitionSource>("QMXSwitcherStingerTransitionSource");
    m_link.attach(parameters, this);
}

SPW::~APITransitionStingerParametersCallback() { m_link.detach(); }

HRESULT SPW::handleNotify(QMXSwitcherTransitionStingerParametersEventType eventType)
{
    SP* p = m_link.get();
    switch (eventType) {
    case qmxTransitionStingerSourceChanged: readEmit(this, p, &SP::GetSource, &SPW::sourceChanged); break;
    case qmxTransitionStingerPreMultipliedChanged:
        readEmit(this, p, &SP::GetPreMultiplied, &SPW::premultipliedChanged);
        break;
    // Not to be confused with the clip duration below: this value goes out as a double, the
    // duration as a whole number of frames.
    case qmxTransitionStingerClipChanged: readEmit(this, p, &SP::GetClip, &SPW::clipChanged); break;
    case qmxTransitionStingerGainChanged: readEmit(this, p, &SP::GetGain, &SPW::gainChanged); break;
    case qmxTransitionStingerInverseChanged: readEmit(this, p, &SP::GetInverse, &SPW::inverseChanged); break;
    case qmxTransitionStingerPrerollChanged: readEmit(this, p, &SP::GetPreroll, &SPW::prerollChanged); break;
    case qmxTransitionStingerClipDurationChanged:
        readEmit(this, p, &SP::GetClipDuration, &SPW::durationChanged);
        break;
    case qmxTransitionStingerTriggerPointChanged:
        readEmit(this, p, &SP::GetTriggerPoint, &SPW::triggerPointChanged);
        break;
    // Goes to mixRateChanged and not to the class's rateChanged; a receiver that wants this value
    // has to connect to the former.
    case qmxTransitionStingerMixRateChanged: readEmit(this, p, &SP::GetMixRate, &SPW::mixRateChanged); break;
    default: break;
    }
    return S_OK;
}

// The timing values (preroll, duration, trigger point, mix rate) go out one by one, so a receiver
// that checks them against each other sees a mix of old and new values until the last has arrived.
void SPW::flush()
{
    SP* p = m_link.get();
    readEmit(this, p, &SP::GetSource, &SPW::sourceChanged);
    readEmit(this, p, &SP::GetPreMultiplied, &SPW::premultipliedChanged);
    readEmit(this, p, &SP::GetClip, &SPW::clipChanged);
    readEmit(this, p, &SP::GetGain, &SPW::gainChanged);
    readEmit(this, p, &SP::GetInverse, &SPW::inverseChanged);
    readEmit(this, p, &SP::GetPreroll, &SPW::prerollChanged);
    readEmit(this, p, &SP::GetClipDuration, &SPW::durationChanged);
    readEmit(this, p, &SP::GetTriggerPoint, &SPW::triggerPointChanged);
    readEmit(this, p, &SP::GetMixRate, &SPW::mixRateChanged);
}

// ---------------------------------------------------------------- DVE

using VP = IQMXSwitcherTransitionDVEParameters;
using VPW = APITransitionDVEParametersCallback;

// The style enum and the input id both travel in signals, the latter for the fill and the cut
// source, so both are registered before the link is attached.
VPW::APITransitionDVEParametersCallback(VP* parameters, QObject* parent) : QObject(parent)
{
    api::registerEnumMetaType<QMXSwitcherDVETransitionStyle>("QMXSwitcherDVETransitionStyle");
    api::registerInputIdMetaType();
    m_link.attach(parameters, this);
}

VPW::~APITransitionDVEParametersCallback() { m_link.detach(); }

HRESULT VPW::handleNotify(QMXSwitcherTransitionDVEParametersEventType eventType)
{
    VP* p = m_link.get();
    switch (eventType) {
    case qmxTransitionDVERateChanged: readEmit(this, p, &VP::GetRate, &VPW::rateChanged); break;
    // The logo rate is a value of its own beside the rate; a notice for one does not resend the
    // other.
    case qmxTransitionDVELogoRateChanged: readEmit(this, p, &VP::GetLogoRate, &VPW::logoRateChanged); break;
    case qmxTransitionDVEReverseChanged: readEmit(this, p, &VP::GetReverse, &VPW::reverseChanged); break;
    case qmxTransitionDVEFlipFlopChanged: readEmit(this, p, &VP::GetFlipFlop, &VPW::flipFlopChanged); break;
    case qmxTransitionDVEStyleChanged: readEmit(this, p, &VP::GetStyle, &VPW::styleChanged); break;
    // Several signal names here differ from the SDK's: InputFill and InputCut become
    // fillSourceChanged and cutSourceChanged, EnableKey becomes keyEnabledChanged. Fill and cut
    // share one type, so a swapped getter would compile.
    case qmxTransitionDVEInputFillChanged: readEmit(this, p, &VP::GetInputFill, &VPW::fillSourceChanged); break;
    case qmxTransitionDVEInputCutChanged: readEmit(this, p, &VP::GetInputCut, &VPW::cutSourceChanged); break;
    case qmxTransitionDVEEnableKeyChanged: readEmit(this, p, &VP::GetEnableKey, &VPW::keyEnabledChanged); break;
    case qmxTransitionDVEPreMultipliedChanged:
        readEmit(this, p, &VP::GetPreMultiplied, &VPW::premultipliedEnabledChanged);
        break;
    case qmxTransitionDVEClipChanged: readEmit(this, p, &VP::GetClip, &VPW::clipChanged); break;
    case qmxTransitionDVEGainChanged: readEmit(this, p, &VP::GetGain, &VPW::gainChanged); break;
    case qmxTransitionDVEInverseChanged: readEmit(this, p, &VP::GetInverse, &VPW::inverseChanged); break;
    default: break;
    }
    return S_OK;
}

// Sends all twelve values, the key settings included even when the key is switched off, so
// receivers are up to date if it is enabled later.
void VPW::flush()
{
    VP* p = m_link.get();
    readEmit(this, p, &VP::GetRate, &VPW::rateChanged);
    readEmit(this, p, &VP::GetLogoRate, &VPW::logoRateChanged);
    readEmit(this, p, &VP::GetReverse, &VPW::reverseChanged);
    readEmit(this, p, &VP::GetFlipFlop, &VPW::flipFlopChanged);
    readEmit(this, p, &VP::GetStyle, &VPW::styleChanged);
    readEmit(this, p, &VP::GetInputFill, &VPW::fillSourceChanged);
    readEmit(this, p, &VP::GetInputCut, &VPW::cutSourceChanged);
    readEmit(this, p, &VP::GetEnableKey, &VPW::keyEnabledChanged);
    readEmit(this, p, &VP::GetPreMultiplied, &VPW::premultipliedEnabledChanged);
    readEmit(this, p, &VP::GetClip, &VPW::clipChanged);
    readEmit(this, p, &VP::GetGain, &VPW::gainChanged);
    readEmit(this, p, &VP::GetInverse, &VPW::inverseChanged);
}

// Wrappers for inputs, aux outputs, colour generators, the super source and
// its boxes: each change event is read back and sent on as a Qt signal.
#include "APIInput.h"

#include "APIBstr.h"

using api::readEmit;
using api::readEmitAll;
using api::Rule;

// ---------------------------------------------------------------- input

APIInputCallback::APIInputCallback(QObject* parent) : APICallback(parent) {}

// The input is attached in the body, once the callback base is fully built, because from then on
// Notify may run and it relies on rawObject().
APIInputCallback::APIInputCallback(IQMXSwitcherInput* input, QObject* parent) : APICallback(parent)
{
    setObject(input);
}

// Detaching here, before the base destructor starts, matters because Notify is virtual: while this
// body runs a call still reaches this class's version, and after it the override is gone.
APIInputCallback::~APIInputCallback() { setObject(nullptr); }

// The event id is also the property id, so the same value picks the case and is handed to the
// getter. For example, qmxInputLongName is read with GetString(qmxInputLongName) and goes out as
// longNameChanged. The result is S_OK even when the read fails or the event is not handled, so a
// caller can't learn from it whether a signal was sent.
HRESULT APIInputCallback::Notify(QMXSwitcherInputPropertyId eventType)
{
    IQMXSwitcherInput* in = rawObject();
    // The getters below are called straight through this pointer, so with no input attached the
    // event is dropped here.
    if (!in)
        return S_OK;
    switch (eventType) {
    case qmxInputProgramTallied:
    case qmxInputPreviewTallied: {
        BOOL flag = 0;
        // A negative HRESULT means failure. The break then skips the signal, so receivers keep the
        // value they had instead of being sent the placeholder 0.
        if (in->GetFlag(eventType, &flag) < 0)
            break;
        if (eventType == qmxInputProgramTallied)
            Q_EMIT programTalliedChanged(flag != 0);
        else
            Q_EMIT previewTalliedChanged(flag != 0);
        break;
    }
    case qmxInputAvailableExternalPortTypes:
    case qmxInputCurrentExternalPortType: {
        std::int64_t value = 0;
        if (in->GetInt(eventType, &value) < 0)
            break;
        // The property is read as a 64-bit integer but reported as an int, hence the conversion on
        // both branches.
        if (eventType == qmxInputAvailableExternalPortTypes)
            Q_EMIT availableInputPortTypesChanged(api::toSignalValue<int>(value));
        else
            Q_EMIT currentInputPortTypeChanged(api::toSignalValue<int>(value));
        break;
    }
    case qmxInputShortName:
    case qmxInputLongName: {
        // The braces around the case limit this holder to it. It outlives both the read and the
        // conversion to QString, and is destroyed on the failure path as well.
        ScopedBstr text;
        if (in->GetString(eventType, text.receive()) < 0)
            break;
        if (eventType == qmxInputShortName)
            Q_EMIT shortNameChanged(text.toQString());
        else
            Q_EMIT longNameChanged(text.toQString());
        break;
    }
    default:
        break;
    }
    return S_OK;
}

// Reports the present state by replaying six events through Notify, so a flushed value takes the
// same read and conversion as a live change. Each read stands alone: if one fails, its signal is
// missing and the other five are still tried. A property newly handled in Notify has to be added
// here too, or a flush will leave it out.
void APIInputCallback::flush()
{
    if (!rawObject())
        return;
    Notify(qmxInputAvailableExternalPortTypes);
    Notify(qmxInputCurrentExternalPortType);
    Notify(qmxInputPreviewTallied);
    Notify(qmxInputProgramTallied);
    Notify(qmxInputShortName);
    Notify(qmxInputLongName);
}

APIInput::APIInput(QObject* parent) : APIInputCallback(parent) {}

// The base is built without the input and setObject runs in this body, so the object is already a
// complete APIInputCallback when the input is attached.
APIInput::APIInput(IQMXSwitcherInput* input, QObject* parent) : APIInputCallback(parent) { setObject(input); }

// The base destructor calls setObject(nullptr) again after this one, so setObject has to accept
// being cleared twice.
APIInput::~APIInput() { setObject(nullptr); }

// Returns false when no input is attached or the SDK call fails; id is meaningful only after true.
bool APIInput::getInputId(QMXSwitcherInputId& id) const
{
    IQMXSwitcherInput* in = rawObject();
    return in && in->GetInputId(&id) >= 0;
}

// Shared by the two name getters. The text is read into a local holder first and out is assigned
// only on success, so after false the caller's string is unchanged.
bool APIInput::getString(QMXSwitcherInputPropertyId id, QString& out) const
{
    IQMXSwitcherInput* in = rawObject();
    if (!in)
        return false;
    ScopedBstr text;
    if (in->GetString(id, text.receive()) < 0)
        return false;
    out = text.toQString();
    return true;
}

bool APIInput::getLongName(QString& name) const { return getString(qmxInputLongName, name); }

bool APIInput::getShortName(QString& name) const { return getString(qmxInputShortName, name); }

// ---------------------------------------------------------------- aux

APIInputAuxCallback::APIInputAuxCallback(QObject* parent) : APICallback(parent) { api::registerInputIdMetaType(); }

APIInputAuxCallback::APIInputAuxCallback(IQMXSwitcherInputAux* aux, QObject* parent) : APICallback(parent)
{
    // Registration comes before attaching, since Qt can queue a signal to another thread only if
    // its argument types are registered, and a change may be reported as soon as the aux output is
    // attached.
    api::registerInputIdMetaType();
    setObject(aux);
}

APIInputAuxCallback::~APIInputAuxCallback() { setObject(nullptr); }

// Only the source event leads to a read; other events are ignored and still answered with S_OK.
HRESULT APIInputAuxCallback::Notify(QMXSwitcherInputAuxEventType eventType)
{
    if (eventType == qmxInputAuxInputSourceChanged)
        readEmit(this, rawObject(), &IQMXSwitcherInputAux::GetInputSource, &APIInputAuxCallback::inputSourceChanged);
    return S_OK;
}

void APIInputAuxCallback::flush()
{
    if (rawObject())
        Notify(qmxInputAuxInputSourceChanged);
}

// ---------------------------------------------------------------- colour generator

using CG = IQMXSwitcherInputColor;
using CGW = APIInputColorCallback;

CGW::APIInputColorCallback(CG* color, QObject* parent) : QObject(parent) { m_link.attach(color, this); }

// The link is detached while it and this object are still whole, because handleNotify reads the
// colour generator through m_link.
CGW::~APIInputColorCallback() { m_link.detach(); }

// Hue, saturation and luma each have their own signal, so one event costs one read. The super
// source border differs: there the three travel together in one signal.
HRESULT CGW::handleNotify(QMXSwitcherInputColorEventType eventType)
{
    CG* c = m_link.get();
    switch (eventType) {
    case qmxInputColorHueChanged: readEmit(this, c, &CG::GetHue, &CGW::hueChanged); break;
    case qmxInputColorSaturationChanged: readEmit(this, c, &CG::GetSaturation, &CGW::saturationChanged); break;
    case qmxInputColorLumaChanged: readEmit(this, c, &CG::GetLuma, &CGW::lumaChanged); break;
    default: break;
    }
    return S_OK;
}

void CGW::flush()
{
    CG* c = m_link.get();
    readEmit(this, c, &CG::GetHue, &CGW::hueChanged);
    readEmit(this, c, &CG::GetSaturation, &CGW::saturationChanged);
    readEmit(this, c, &CG::GetLuma, &CGW::lumaChanged);
}

// ---------------------------------------------------------------- super source

using SS = IQMXSwitcherInputSuperSource;
using SSW = APIInputSuperSourceCallback;

// All three types are registered before the attach on the last line, so no report can come ahead
// of them.
SSW::APIInputSuperSourceCallback(SS* superSource, QObject* parent) : QObject(parent)
{
    api::registerInputIdMetaType();
    api::registerEnumMetaType<QMXSwitcherSuperSourceArtOption>("QMXSwitcherSuperSourceArtOption");
    api::registerEnumMetaType<QMXSwitcherBorderBevelOption>("QMXSwitcherBorderBevelOption");
    m_link.attach(superSource, this);
}

SSW::~APIInputSuperSourceCallback() { m_link.detach(); }

// The signal carries the whole colour, so a change to one part re-reads all three. The getters are
// listed in the order of the signal's arguments: hue, saturation, luma.
void SSW::emitColor()
{
    readEmitAll(this, m_link.get(), &SSW::borderColorChanged, Rule::NonNegative, &SS::GetBorderHue,
                &SS::GetBorderSaturation, &SS::GetBorderLuma);
}

void SSW::emitWidth()
{
    readEmitAll(this, m_link.get(), &SSW::borderWidthChanged, Rule::NonNegative, &SS::GetBorderWidthIn,
                &SS::GetBorderWidthOut);
}

void SSW::emitSoftness()
{
    readEmitAll(this, m_link.get(), &SSW::borderSoftnessChanged, Rule::NonNegative, &SS::GetBorderSoftnessIn,
                &SS::GetBorderSoftnessOut);
}

// Direction comes first and altitude second, and receivers depend on that order.
void SSW::emitLightSource()
{
    readEmitAll(this, m_link.get(), &SSW::borderLightSourceChanged, Rule::NonNegative,
                &SS::GetBorderLightSourceDirection, &SS::GetBorderLightSourceAltitude);
}

// Events whose values share a signal fall through to one emit helper. If width in and width out
// both change, two events arrive and borderWidthChanged is attempted twice, each time with both
// widths as they are at that moment.
HRESULT SSW::handleNotify(QMXSwitcherInputSuperSourceEventType eventType)
{
    SS* s = m_link.get();
    switch (eventType) {
    case qmxSuperSourceInputFillChanged: readEmit(this, s, &SS::GetInputFill, &SSW::fillChanged); break;
    case qmxSuperSourceInputCutChanged: readEmit(this, s, &SS::GetInputCut, &SSW::cutChanged); break;
    case qmxSuperSourceArtOptionChanged: readEmit(this, s, &SS::GetArtOption, &SSW::artOptionChanged); break;
    case qmxSuperSourcePreMultipliedChanged:
        readEmit(this, s, &SS::GetPreMultiplied, &SSW::premultipliedChanged);
        break;
    case qmxSuperSourceClipChanged: readEmit(this, s, &SS::GetClip, &SSW::clipChanged); break;
    case qmxSuperSourceGainChanged: readEmit(this, s, &SS::GetGain, &SSW::gainChanged); break;
    case qmxSuperSourceInverseChanged: readEmit(this, s, &SS::GetInverse, &SSW::inverseChanged); break;
    case qmxSuperSourceBorderEnabledChanged:
        readEmit(this, s, &SS::GetBorderEnabled, &SSW::borderEnabledChanged);
        break;
    case qmxSuperSourceBorderHueChanged:
    case qmxSuperSourceBorderSaturationChanged:
    case qmxSuperSourceBorderLumaChanged: emitColor(); break;
    case qmxSuperSourceBorderBevelChanged:
        readEmit(this, s, &SS::GetBorderBevel, &SSW::borderBevelOptionChanged);
        break;
    case qmxSuperSourceBorderWidthInChanged:
    case qmxSuperSourceBorderWidthOutChanged: emitWidth(); break;
    case qmxSuperSourceBorderSoftnessInChanged:
    case qmxSuperSourceBorderSoftnessOutChanged: emitSoftness(); break;
    case qmxSuperSourceBorderBevelSoftnessChanged:
        readEmit(this, s, &SS::GetBorderBevelSoftness, &SSW::borderBevelSoftnessChanged);
        break;
    case qmxSuperSourceBorderBevelPositionChanged:
        readEmit(this, s, &SS::GetBorderBevelPosition, &SSW::borderBevelPositionChanged);
        break;
    case qmxSuperSourceBorderLightSourceDirectionChanged:
    case qmxSuperSourceBorderLightSourceAltitudeChanged: emitLightSource(); break;
    default: break;
    }
    return S_OK;
}

// Covers the 20 events handled above with 15 signals: 11 events have a signal of their own, and
// the other nine form four groups (colour, width, softness, light source), each sent once.
void SSW::flush()
{
    SS* s = m_link.get();
    readEmit(this, s, &SS::GetInputFill, &SSW::fillChanged);
    readEmit(this, s, &SS::GetInputCut, &SSW::cutChanged);
    readEmit(this, s, &SS::GetArtOption, &SSW::artOptionChanged);
    handleNotify(qmxSuperSourcePreMultipliedChanged);
    readEmit(this, s, &SS::GetClip, &SSW::clipChanged);
    readEmit(this, s, &SS::GetGain, &SSW::gainChanged);
    readEmit(this, s, &SS::GetInverse, &SSW::inverseChanged);
    readEmit(this, s, &SS::GetBorderEnabled, &SSW::borderEnabledChanged);
    readEmit(this, s, &SS::GetBorderBevel, &SSW::borderBevelOptionChanged);
    // One event of the pair is enough, because its case reads both the in and the out width.
    // Replaying the out event as well would only repeat the signal; the softness line below works
    // the same way.
    handleNotify(qmxSuperSourceBorderWidthInChanged);
    handleNotify(qmxSuperSourceBorderSoftnessInChanged);
    readEmit(this, s, &SS::GetBorderBevelSoftness, &SSW::borderBevelSoftnessChanged);
    readEmit(this, s, &SS::GetBorderBevelPosition, &SSW::borderBevelPositionChanged);
    emitColor();
    emitLightSource();
}

// ---------------------------------------------------------------- super source box

using B = IQMXSwitcherSuperSourceBox;
using BW = APISuperSourceBoxCallback;

BW::APISuperSourceBoxCallback(B* box, QObject* parent) : QObject(parent)
{
    api::registerInputIdMetaType();
    m_link.attach(box, this);
}

BW::~APISuperSourceBoxCallback() { m_link.detach(); }

void BW::emitPosition()
{
    readEmitAll(this, m_link.get(), &BW::positionChanged, Rule::NonNegative, &B::GetPositionX, &B::GetPositionY);
}

// The order is left, top, right, bottom, which is not the order of the cases in handleNotify. Keep
// it in step with the arguments of cropChanged.
void BW::emitCrop()
{
    readEmitAll(this, m_link.get(), &BW::cropChanged, Rule::NonNegative, &B::GetCropLeft, &B::GetCropTop,
                &B::GetCropRight, &B::GetCropBottom);
}

// A change to one edge or one coordinate reports its whole group. For example, a new top crop
// alone reads all four edges and sends a single cropChanged.
HRESULT BW::handleNotify(QMXSwitcherSuperSourceBoxEventType eventType)
{
    B* b = m_link.get();
    switch (eventType) {
    case qmxSuperSourceBoxEnabledChanged: readEmit(this, b, &B::GetEnabled, &BW::enabledChanged); break;
    case qmxSuperSourceBoxInputSourceChanged: readEmit(this, b, &B::GetInputSource, &BW::sourceChanged); break;
    case qmxSuperSourceBoxPositionXChanged:
    case qmxSuperSourceBoxPositionYChanged: emitPosition(); break;
    case qmxSuperSourceBoxSizeChanged: readEmit(this, b, &B::GetSize, &BW::sizeChanged); break;
    case qmxSuperSourceBoxCroppedChanged: readEmit(this, b, &B::GetCropped, &BW::cropEnabledChanged); break;
    case qmxSuperSourceBoxCropTopChanged:
    case qmxSuperSourceBoxCropBottomChanged:
    case qmxSuperSourceBoxCropLeftChanged:
    case qmxSuperSourceBoxCropRightChanged: emitCrop(); break;
    default: break;
    }
    return S_OK;
}

// Six signals cover the ten events handled above, since position and crop go out as groups.
// Whether cropping is on is reported before the crop edges.
void BW::flush()
{
    B* b = m_link.get();
    readEmit(this, b, &B::GetEnabled, &BW::enabledChanged);
    readEmit(this, b, &B::GetInputSource, &BW::sourceChanged);
    emitPosition();
    readEmit(this, b, &B::GetSize, &BW::sizeChanged);
    readEmit(this, b, &B::GetCropped, &BW::cropEnabledChanged);
    emitCrop();
}

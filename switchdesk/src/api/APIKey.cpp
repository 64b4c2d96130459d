// Wrappers for the upstream key and its flying, luma, chroma, pattern and DVE
// parameters; events are read back and sent on as Qt signals, the four mask
// edges together as one rectangle.
#include "APIKey.h"

using api::readEmit;
using api::readEmitAll;
using api::Rule;

// ---------------------------------------------------------------- key

using K = IQMXSwitcherKey;
using KW = APIKeyCallback;

KW::APIKeyCallback(K* key, int index, QObject* parent) : QObject(parent), m_index(index)
{
    api::registerEnumMetaType<QMXSwitcherKeyType>("QMXSwitcherKeyType");
    api::registerInputIdMetaType();
    m_link.attach(key, this);
}

KW::~APIKeyCallback() { m_link.detach(); }

void KW::emitMaskRect()
{
    readEmitAll(this, m_link.get(), &KW::maskRectChanged, Rule::ExactOk, &K::GetMaskLeft, &K::GetMaskTop,
                &K::GetMaskRight, &K::GetMaskBottom);
}

HRESULT KW::handleNotify(QMXSwitcherKeyEventType eventType)
{
    K* k = m_link.get();
    switch (eventType) {
    case qmxKeyTypeChanged: readEmit(this, k, &K::GetType, &KW::keyTypeChanged); break;
    case qmxKeyInputCutChanged: readEmit(this, k, &K::GetInputCut, &KW::inputCutChanged); break;
    case qmxKeyInputFillChanged: readEmit(this, k, &K::GetInputFill, &KW::inputFillChanged); break;
    case qmxKeyOnAirChanged: readEmit(this, k, &K::GetOnAir, &KW::onAirChanged); break;
    case qmxKeyCanBeDVEKeyChanged: readEmit(this, k, &K::GetCanBeDVEKey, &KW::canBeDVEKeyChanged); break;
    case qmxKeyMaskedChanged: readEmit(this, k, &K::GetMasked, &KW::maskedChanged); break;
    case qmxKeyMaskTopChanged:
    case qmxKeyMaskBottomChanged:
    case qmxKeyMaskLeftChanged:
    case qmxKeyMaskRightChanged: emitMaskRect(); break;
    default: break;
    }
    return S_OK;
}

void KW::flush()
{
    K* k = m_link.get();
    readEmit(this, k, &K::GetType, &KW::keyTypeChanged);
    readEmit(this, k, &K::GetInputCut, &KW::inputCutChanged);
    readEmit(this, k, &K::GetInputFill, &KW::inputFillChanged);
    handleNotify(qmxKeyOnAirChanged);
    readEmit(this, k, &K::GetCanBeDVEKey, &KW::canBeDVEKeyChanged);
    readEmit(this, k, &K::GetMasked, &KW::maskedChanged);
    emitMaskRect();
}

// ---------------------------------------------------------------- flying key

using F = IQMXSwitcherKeyFlyParameters;
using FW = APIKeyFlyKeyParametersCallback;

FW::APIKeyFlyKeyParametersCallback(F* parameters, QObject* parent) : QObject(parent)
{
    api::registerEnumMetaType<QMXSwitcherFlyKeyFrame>("QMXSwitcherFlyKeyFrame");
    m_link.attach(parameters, this);
}

FW::~APIKeyFlyKeyParametersCallback() { m_link.detach(); }

void FW::emitSize()
{
    readEmitAll(this, m_link.get(), &FW::sizeChanged, Rule::NonNegative, &F::GetSizeX, &F::GetSizeY);
}

void FW::emitPosition()
{
    readEmitAll(this, m_link.get(), &FW::positionChanged, Rule::NonNegative, &F::GetPositionX, &F::GetPositionY);
}

void FW::emitKeyFrameStored(QMXSwitcherFlyKeyFrame keyFrame)
{
    F* p = m_link.get();
    BOOL stored = 0;
    if (p && p->IsKeyFrameStored(keyFrame, &stored) >= 0)
        Q_EMIT isKeyFrameStoredChanged(keyFrame, stored != 0);
}

void FW::emitAtKeyFrames()
{
    F* p = m_link.get();
    QMXSwitcherFlyKeyFrame frames = qmxFlyKeyFrameNone;
    if (p && p->IsAtKeyFrames(&frames) >= 0)
        Q_EMIT isAtKeyFramesChanged(frames);
}

void FW::emitRunning()
{
    F* p = m_link.get();
    BOOL running = 0;
    QMXSwitcherFlyKeyFrame destination = qmxFlyKeyFrameNone;
    if (p && p->IsRunning(&running, &destination) >= 0)
        Q_EMIT isRunningChanged(running != 0, destination);
}

HRESULT FW::handleNotify(QMXSwitcherKeyFlyParametersEventType eventType, QMXSwitcherFlyKeyFrame keyFrame)
{
    F* p = m_link.get();
    switch (eventType) {
    case qmxKeyFlyFlyChanged: readEmit(this, p, &F::GetFly, &FW::flyChanged); break;
    case qmxKeyFlyCanFlyChanged: readEmit(this, p, &F::GetCanFly, &FW::canFlyChanged); break;
    case qmxKeyFlyRateChanged: readEmit(this, p, &F::GetRate, &FW::rateChanged); break;
    case qmxKeyFlySizeXChanged:
    case qmxKeyFlySizeYChanged: emitSize(); break;
    case qmxKeyFlyPositionXChanged:
    case qmxKeyFlyPositionYChanged: emitPosition(); break;
    case qmxKeyFlyRotationChanged: readEmit(this, p, &F::GetRotation, &FW::rotationChanged); break;
    case qmxKeyFlyKeyFrameStoredChanged: emitKeyFrameStored(keyFrame); break;
    case qmxKeyFlyAtKeyFramesChanged: emitAtKeyFrames(); break;
    case qmxKeyFlyRunningChanged: emitRunning(); break;
    default: break;
    }
    return S_OK;
}

void FW::flush()
{
    F* p = m_link.get();
    readEmit(this, p, &F::GetFly, &FW::flyChanged);
    readEmit(this, p, &F::GetCanFly, &FW::canFlyChanged);
    readEmit(this, p, &F::GetRate, &FW::rateChanged);
    emitSize();
    emitPosition();
    readEmit(this, p, &F::GetRotation, &FW::rotationChanged);
    if (p) {
        emitKeyFrameStored(qmxFlyKeyFrameA);
        emitKeyFrameStored(qmxFlyKeyFrameB);
    }
    emitAtKeyFrames();
    emitRunning();
}

// ---------------------------------------------------------------- luma

using L = IQMXSwitcherKeyLumaParameters;
using LW = APIKeyLumaParametersCallback;

LW::APIKeyLumaParametersCallback(L* parameters, QObject* parent) : QObject(parent) { m_link.attach(parameters, this); }

LW::~APIKeyLumaParametersCallback() { m_link.detach(); }

HRESULT LW::handleNotify(QMXSwitcherKeyLumaParametersEventType eventType)
{
    L* p = m_link.get();
    switch (eventType) {
    case qmxKeyLumaPreMultipliedChanged: readEmit(this, p, &L::GetPreMultiplied, &LW::preMultipliedChanged); break;
    case qmxKeyLumaClipChanged: readEmit(this, p, &L::GetClip, &LW::clipChanged); break;
    case qmxKeyLumaGainChanged: readEmit(this, p, &L::GetGain, &LW::gainChanged); break;
    case qmxKeyLumaInverseChanged: readEmit(this, p, &L::GetInverse, &LW::inverseChanged); break;
    default: break;
    }
    return S_OK;
}

void LW::flush()
{
    L* p = m_link.get();
    readEmit(this, p, &L::GetPreMultiplied, &LW::preMultipliedChanged);
    readEmit(this, p, &L::GetClip, &LW::clipChanged);
    readEmit(this, p, &L::GetGain, &LW::gainChanged);
    readEmit(this, p, &L::GetInverse, &LW::inverseChanged);
}

// ---------------------------------------------------------------- chroma

using C = IQMXSwitcherKeyChromaParameters;
using CW = APIKeyChromaParametersCallback;

CW::APIKeyChromaParametersCallback(C* parameters, QObject* parent) : QObject(parent)
{
    m_link.attach(parameters, this);
}

CW::~APIKeyChromaParametersCallback() { m_link.detach(); }

HRESULT CW::handleNotify(QMXSwitcherKeyChromaParametersEventType eventType)
{
    C* p = m_link.get();
    switch (eventType) {
    case qmxKeyChromaHueChanged: readEmit(this, p, &C::GetHue, &CW::hueChanged); break;
    case qmxKeyChromaGainChanged: readEmit(this, p, &C::GetGain, &CW::gainChanged); break;
    case qmxKeyChromaYSuppressChanged: readEmit(this, p, &C::GetYSuppress, &CW::ySuppressChanged); break;
    case qmxKeyChromaLiftChanged: readEmit(this, p, &C::GetLift, &CW::liftChanged); break;
    case qmxKeyChromaNarrowChanged: readEmit(this, p, &C::GetNarrow, &CW::narrowChanged); break;
    default: break;
    }
    return S_OK;
}

void CW::flush()
{
    C* p = m_link.get();
    readEmit(this, p, &C::GetHue, &CW::hueChanged);
    readEmit(this, p, &C::GetGain, &CW::gainChanged);
    readEmit(this, p, &C::GetYSuppress, &CW::ySuppressChanged);
    readEmit(this, p, &C::GetLift, &CW::liftChanged);
    readEmit(this, p, &C::GetNarrow, &CW::narrowChanged);
}

// ---------------------------------------------------------------- pattern

using P = IQMXSwitcherKeyPatternParameters;
using PW = APIKeyPatternParametersCallback;

PW::APIKeyPatternParametersCallback(P* parameters, QObject* parent) : QObject(parent)
{
    api::registerEnumMetaType<QMXSwitcherPatternStyle>("QMXSwitcherPatternStyle");
    m_link.attach(parameters, this);
}

PW::~APIKeyPatternParametersCallback() { m_link.detach(); }

HRESULT PW::handleNotify(QMXSwitcherKeyPatternParametersEventType eventType)
{
    P* p = m_link.get();
    switch (eventType) {
    case qmxKeyPatternPatternChanged: readEmit(this, p, &P::GetPattern, &PW::patternChanged); break;
    case qmxKeyPatternSizeChanged: readEmit(this, p, &P::GetSize, &PW::sizeChanged); break;
    case qmxKeyPatternSymmetryChanged: readEmit(this, p, &P::GetSymmetry, &PW::symmetryChanged); break;
    case qmxKeyPatternSoftnessChanged: readEmit(this, p, &P::GetSoftness, &PW::softnessChanged); break;
    case qmxKeyPatternHorizontalOffsetChanged:
    case qmxKeyPatternVerticalOffsetChanged:
        readEmitAll(this, p, &PW::offsetChanged, Rule::NonNegative, &P::GetHorizontalOffset, &P::GetVerticalOffset);
        break;
    case qmxKeyPatternInverseChanged: readEmit(this, p, &P::GetInverse, &PW::inverseChanged); break;
    default: break;
    }
    return S_OK;
}

void PW::flush()
{
    handleNotify(qmxKeyPatternPatternChanged);
    handleNotify(qmxKeyPatternSizeChanged);
    handleNotify(qmxKeyPatternSymmetryChanged);
    handleNotify(qmxKeyPatternSoftnessChanged);
    handleNotify(qmxKeyPatternHorizontalOffsetChanged);
    handleNotify(qmxKeyPatternVerticalOffsetChanged);
    handleNotify(qmxKeyPatternInverseChanged);
}

// ---------------------------------------------------------------- DVE key

using D = IQMXSwitcherKeyDVEParameters;
using DW = APIKeyDVEParametersCallback;

DW::APIKeyDVEParametersCallback(D* parameters, QObject* parent) : QObject(parent)
{
    api::registerEnumMetaType<QMXSwitcherBorderBevelOption>("QMXSwitcherBorderBevelOption");
    m_link.attach(parameters, this);
}

DW::~APIKeyDVEParametersCallback() { m_link.detach(); }

void DW::emitLightSource()
{
    readEmitAll(this, m_link.get(), &DW::lightSourceChanged, Rule::NonNegative, &D::GetLightSourceDirection,
                &D::GetLightSourceAltitude);
}

void DW::emitColour()
{
    readEmitAll(this, m_link.get(), &DW::borderColourChanged, Rule::NonNegative, &D::GetBorderHue,
                &D::GetBorderSaturation, &D::GetBorderLuma);
}

void DW::emitMaskRect()
{
    readEmitAll(this, m_link.get(), &DW::maskRectChanged, Rule::ExactOk, &D::GetMaskLeft, &D::GetMaskTop,
                &D::GetMaskRight, &D::GetMaskBottom);
}

HRESULT DW::handleNotify(QMXSwitcherKeyDVEParametersEventType eventType)
{
    D* p = m_link.get();
    switch (eventType) {
    case qmxKeyDVEShadowChanged: readEmit(this, p, &D::GetShadow, &DW::shadowChanged); break;
    case qmxKeyDVELightSourceDirectionChanged:
    case qmxKeyDVELightSourceAltitudeChanged: emitLightSource(); break;
    case qmxKeyDVEBorderEnabledChanged: readEmit(this, p, &D::GetBorderEnabled, &DW::borderEnabledChanged); break;
    case qmxKeyDVEBorderBevelChanged: readEmit(this, p, &D::GetBorderBevel, &DW::borderBevelChanged); break;
    case qmxKeyDVEBorderWidthInChanged: readEmit(this, p, &D::GetBorderWidthIn, &DW::borderWidthInChanged); break;
    case qmxKeyDVEBorderWidthOutChanged: readEmit(this, p, &D::GetBorderWidthOut, &DW::borderWidthOutChanged); break;
    case qmxKeyDVEBorderSoftnessInChanged:
        readEmit(this, p, &D::GetBorderSoftnessIn, &DW::borderSoftnessInChanged);
        break;
    case qmxKeyDVEBorderSoftnessOutChanged:
        readEmit(this, p, &D::GetBorderSoftnessOut, &DW::borderSoftnessOutChanged);
        break;
    case qmxKeyDVEBorderBevelSoftnessChanged:
        readEmit(this, p, &D::GetBorderBevelSoftness, &DW::borderBevelSoftnessChanged);
        break;
    case qmxKeyDVEBorderBevelPositionChanged:
        readEmit(this, p, &D::GetBorderBevelPosition, &DW::borderBevelPositionChanged);
        break;
    case qmxKeyDVEBorderOpacityChanged: readEmit(this, p, &D::GetBorderOpacity, &DW::borderOpacityChanged); break;
    case qmxKeyDVEBorderHueChanged:
    case qmxKeyDVEBorderSaturationChanged:
    case qmxKeyDVEBorderLumaChanged: emitColour(); break;
    case qmxKeyDVEMaskedChanged: readEmit(this, p, &D::GetMasked, &DW::maskEnabledChanged); break;
    case qmxKeyDVEMaskTopChanged:
    case qmxKeyDVEMaskBottomChanged:
    case qmxKeyDVEMaskLeftChanged:
    case qmxKeyDVEMaskRightChanged: emitMaskRect(); break;
    default: break;
    }
    return S_OK;
}

void DW::flush()
{
    D* p = m_link.get();
    readEmit(this, p, &D::GetShadow, &DW::shadowChanged);
    emitLightSource();
    readEmit(this, p, &D::GetBorderEnabled, &DW::borderEnabledChanged);
    readEmit(this, p, &D::GetBorderBevel, &DW::borderBevelChanged);
    readEmit(this, p, &D::GetBorderWidthIn, &DW::borderWidthInChanged);
    readEmit(this, p, &D::GetBorderWidthOut, &DW::borderWidthOutChanged);
    readEmit(this, p, &D::GetBorderSoftnessIn, &DW::borderSoftnessInChanged);
    readEmit(this, p, &D::GetBorderSoftnessOut, &DW::borderSoftnessOutChanged);
    readEmit(this, p, &D::GetBorderBevelSoftness, &DW::borderBevelSoftnessChanged);
    readEmit(this, p, &D::GetBorderBevelPosition, &DW::borderBevelPositionChanged);
    readEmit(this, p, &D::GetBorderOpacity, &DW::borderOpacityChanged);
    emitColour();
    readEmit(this, p, &D::GetMasked, &DW::maskEnabledChanged);
    emitMaskRect();
}

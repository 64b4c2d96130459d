// The mix effect block callbacks, one per concern (program/preview, fade to
// black, the running transition, downstream keys), sharing typed property
// reads that honour each property's rule for what counts as success.
#include "APIMixEffectBlock.h"

using api::Rule;

// ---------------------------------------------------------------- base

APIMixEffectBlockCallbackBase::APIMixEffectBlockCallbackBase(IQMXSwitcherMixEffectBlock* block, QObject* parent)
    : QObject(parent), m_pending(block)
{
}

APIMixEffectBlockCallbackBase::~APIMixEffectBlockCallbackBase() { detach(); }

void APIMixEffectBlockCallbackBase::attach()
{
    m_link.attach(m_pending, this);
    m_pending = nullptr;
}

HRESULT APIMixEffectBlockCallbackBase::handleNotify(QMXSwitcherMixEffectBlockPropertyId) { return S_OK; }

void APIMixEffectBlockCallbackBase::flush() {}

bool APIMixEffectBlockCallbackBase::readFlag(QMXSwitcherMixEffectBlockPropertyId id, bool& out, Rule rule) const
{
    IQMXSwitcherMixEffectBlock* b = block();
    BOOL v = 0;
    if (!b || !api::readSucceeded(b->GetFlag(id, &v), rule))
        return false;
    out = v != 0;
    return true;
}

bool APIMixEffectBlockCallbackBase::readInt(QMXSwitcherMixEffectBlockPropertyId id, std::int64_t& out, Rule rule) const
{
    IQMXSwitcherMixEffectBlock* b = block();
    std::int64_t v = 0;
    if (!b || !api::readSucceeded(b->GetInt(id, &v), rule))
        return false;
    out = v;
    return true;
}

bool APIMixEffectBlockCallbackBase::readFloat(QMXSwitcherMixEffectBlockPropertyId id, double& out, Rule rule) const
{
    IQMXSwitcherMixEffectBlock* b = block();
    double v = 0;
    if (!b || !api::readSucceeded(b->GetFloat(id, &v), rule))
        return false;
    out = v;
    return true;
}

// ---------------------------------------------------------------- program / preview

APIMixEffectBlockProgramPreviewCallback::APIMixEffectBlockProgramPreviewCallback(IQMXSwitcherMixEffectBlock* block,
                                                                                 QObject* parent)
    : APIMixEffectBlockCallbackBase(block, parent)
{
    api::registerInputIdMetaType();
    attach();
}

APIMixEffectBlockProgramPreviewCallback::~APIMixEffectBlockProgramPreviewCallback() { detach(); }

HRESULT APIMixEffectBlockProgramPreviewCallback::handleNotify(QMXSwitcherMixEffectBlockPropertyId eventType)
{
    std::int64_t id = 0;
    bool flag = false;
    switch (eventType) {
    case qmxMEProgramInput:
        if (readInt(eventType, id, Rule::NonNegative))
            Q_EMIT programInputChanged(id);
        break;
    case qmxMEPreviewInput:
        if (readInt(eventType, id, Rule::NonNegative))
            Q_EMIT previewInputChanged(id);
        break;
    case qmxMEPreviewLive:
        if (readFlag(eventType, flag, Rule::NonNegative))
            Q_EMIT previewLiveChanged(flag);
        break;
    default:
        break;
    }
    return S_OK;
}

void APIMixEffectBlockProgramPreviewCallback::flush()
{
    handleNotify(qmxMEPreviewLive);
    handleNotify(qmxMEPreviewInput);
    handleNotify(qmxMEProgramInput);
}

// ---------------------------------------------------------------- fade to black

APIFadeToBlackCallback::APIFadeToBlackCallback(IQMXSwitcherMixEffectBlock* block, QObject* parent)
    : APIMixEffectBlockCallbackBase(block, parent)
{
    attach();
}

APIFadeToBlackCallback::~APIFadeToBlackCallback() { detach(); }

HRESULT APIFadeToBlackCallback::handleNotify(QMXSwitcherMixEffectBlockPropertyId eventType)
{
    std::int64_t n = 0;
    bool flag = false;
    switch (eventType) {
    case qmxMEFadeToBlackRate:
        if (readInt(eventType, n, Rule::ExactOk))
            Q_EMIT rateChanged(api::toSignalValue<int>(n));
        break;
    case qmxMEFadeToBlackFramesRemaining:
        if (readInt(eventType, n, Rule::ExactOk))
            Q_EMIT framesRemainingChanged(api::toSignalValue<int>(n));
        break;
    case qmxMEFadeToBlackFullyBlack:
        if (readFlag(eventType, flag, Rule::ExactOk))
            Q_EMIT fullyBlackChanged(flag);
        break;
    case qmxMEFadeToBlackInTransition:
        if (readFlag(eventType, flag, Rule::ExactOk))
            Q_EMIT inTransitionChanged(flag);
        break;
    default:
        break;
    }
    return S_OK;
}

void APIFadeToBlackCallback::flush()
{
    handleNotify(qmxMEFadeToBlackRate);
    handleNotify(qmxMEFadeToBlackFramesRemaining);
    handleNotify(qmxMEFadeToBlackFullyBlack);
    handleNotify(qmxMEFadeToBlackInTransition);
}

// ---------------------------------------------------------------- running transition

APITransitionCallback::APITransitionCallback(IQMXSwitcherMixEffectBlock* block, QObject* parent)
    : APIMixEffectBlockCallbackBase(block, parent)
{
    attach();
}

APITransitionCallback::~APITransitionCallback() { detach(); }

HRESULT APITransitionCallback::handleNotify(QMXSwitcherMixEffectBlockPropertyId eventType)
{
    std::int64_t n = 0;
    bool flag = false;
    double position = 0;
    switch (eventType) {
    case qmxMEInTransition:
        if (readFlag(eventType, flag, Rule::NonNegative))
            Q_EMIT inTransitionChanged(flag);
        break;
    case qmxMETransitionPosition:
        if (readFloat(eventType, position, Rule::NonNegative))
            Q_EMIT positionChanged(position);
        break;
    case qmxMETransitionFramesRemaining:
        if (readInt(eventType, n, Rule::NonNegative))
            Q_EMIT framesRemainingChanged(api::toSignalValue<int>(n));
        break;
    case qmxMEPreviewTransition:
        if (readFlag(eventType, flag, Rule::NonNegative))
            Q_EMIT previewTransitionChanged(flag);
        break;
    default:
        break;
    }
    return S_OK;
}

void APITransitionCallback::flush()
{
    handleNotify(qmxMEInTransition);
    handleNotify(qmxMETransitionPosition);
    handleNotify(qmxMETransitionFramesRemaining);
    handleNotify(qmxMEPreviewTransition);
}

// ---------------------------------------------------------------- downstream key

using DSK = IQMXSwitcherDownstreamKey;
using DSKW = APIDownstreamKeyCallback;

APIDownstreamKeyCallback::APIDownstreamKeyCallback(IQMXSwitcherDownstreamKey* key, int index, QObject* parent)
    : QObject(parent), m_index(index)
{
    api::registerInputIdMetaType();
    m_link.attach(key, this);
}

APIDownstreamKeyCallback::~APIDownstreamKeyCallback() { m_link.detach(); }

void APIDownstreamKeyCallback::emitMaskRect()
{
    api::readEmitAll(this, m_link.get(), &DSKW::maskRectChanged, Rule::ExactOk, &DSK::GetMaskLeft, &DSK::GetMaskTop,
                     &DSK::GetMaskRight, &DSK::GetMaskBottom);
}

HRESULT APIDownstreamKeyCallback::handleNotify(QMXSwitcherDownstreamKeyEventType eventType)
{
    DSK* k = m_link.get();
    const Rule exact = Rule::ExactOk;
    switch (eventType) {
    case qmxDSKTieChanged: api::readEmit(this, k, &DSK::GetTie, &DSKW::tieChanged, exact); break;
    case qmxDSKOnAirChanged: api::readEmit(this, k, &DSK::GetOnAir, &DSKW::onAirChanged, exact); break;
    case qmxDSKIsAutoTransitioningChanged:
        api::readEmit(this, k, &DSK::GetIsAutoTransitioning, &DSKW::autoChanged, exact);
        break;
    case qmxDSKRateChanged: api::readEmit(this, k, &DSK::GetRate, &DSKW::rateChanged, exact); break;
    case qmxDSKFramesRemainingChanged:
        api::readEmit(this, k, &DSK::GetFramesRemaining, &DSKW::framesRemainingChanged, exact);
        break;
    case qmxDSKInputFillChanged: api::readEmit(this, k, &DSK::GetInputFill, &DSKW::inputFillChanged, exact); break;
    case qmxDSKInputCutChanged: api::readEmit(this, k, &DSK::GetInputCut, &DSKW::inputCutChanged, exact); break;
    case qmxDSKInverseChanged: api::readEmit(this, k, &DSK::GetInverse, &DSKW::inverseChanged, exact); break;
    case qmxDSKMaskedChanged: api::readEmit(this, k, &DSK::GetMasked, &DSKW::maskedChanged, exact); break;
    case qmxDSKMaskTopChanged:
    case qmxDSKMaskBottomChanged:
    case qmxDSKMaskLeftChanged:
    case qmxDSKMaskRightChanged: emitMaskRect(); break;
    case qmxDSKPreMultipliedChanged:
        api::readEmit(this, k, &DSK::GetPreMultiplied, &DSKW::premultipliedChanged, exact);
        break;
    case qmxDSKClipChanged: api::readEmit(this, k, &DSK::GetClip, &DSKW::clipChanged, exact); break;
    case qmxDSKGainChanged: api::readEmit(this, k, &DSK::GetGain, &DSKW::gainChanged, exact); break;
    default: break;
    }
    return S_OK;
}

void APIDownstreamKeyCallback::flush()
{
    DSK* k = m_link.get();
    const Rule exact = Rule::ExactOk;
    api::readEmit(this, k, &DSK::GetTie, &DSKW::tieChanged, exact);
    handleNotify(qmxDSKOnAirChanged);
    api::readEmit(this, k, &DSK::GetIsAutoTransitioning, &DSKW::autoChanged, exact);
    api::readEmit(this, k, &DSK::GetRate, &DSKW::rateChanged, exact);
    api::readEmit(this, k, &DSK::GetInputCut, &DSKW::inputCutChanged, exact);
    api::readEmit(this, k, &DSK::GetInputFill, &DSKW::inputFillChanged, exact);
    api::readEmit(this, k, &DSK::GetInverse, &DSKW::inverseChanged, exact);
    api::readEmit(this, k, &DSK::GetMasked, &DSKW::maskedChanged, exact);
    emitMaskRect();
    handleNotify(qmxDSKPreMultipliedChanged);
    api::readEmit(this, k, &DSK::GetClip, &DSKW::clipChanged, exact);
    api::readEmit(this, k, &DSK::GetGain, &DSKW::gainChanged, exact);
}

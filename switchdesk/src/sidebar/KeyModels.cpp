// The upstream keyer models: luma, chroma, pattern and DVE parameter models,
// the flying key model, and the keyer that holds them; the mask aspect
// follows the video mode (4:3 for NTSC and PAL, else 16:9). A value the
// switcher refused or kept brings no notice, so after each write a model
// reports what the switcher then holds: the control shows that, not the choice.
#include "KeyModels.h"

#include <QCoreApplication>

#include <cmath>

// Turns the user's edits of an upstream keyer into calls on the switcher's key interfaces, and the
// switcher's notices into signals for the controls. The keyer model asks its key for each
// parameter interface and builds a sub-model only for those it gets, so any sub-model can be null.
// Luma, chroma, pattern and DVE edits are each followed by a replayed notice; the flying key
// replays one only when a setter does not return S_OK. The video mode passes through
// keyerMaskAspect, from which the keyer and the DVE model derive their separate mask ranges.
void keyerMaskAspect(QMXSwitcherVideoMode mode, int* numerator, int* denominator)
{
    const bool fourByThree = mode == qmxVideoModeNTSC || mode == qmxVideoModePAL;
    *numerator = fourByThree ? 4 : 16;
    *denominator = fourByThree ? 3 : 9;
}

// ---------------------------------------------------------------- luma

SidebarModelUpstreamLumaKey::SidebarModelUpstreamLumaKey(IQMXSwitcherKeyLumaParameters* parameters, QObject* parent)
    : APIKeyLumaParametersCallback(parameters, parent), m_parameters(parameters)
{}

// The model derives from the callback class, so handleNotify is its own inherited method and the
// value leaves through the same signals as a notice from the switcher.
void SidebarModelUpstreamLumaKey::userChangedPremultiplied(bool on)
{
    m_parameters->SetPreMultiplied(on ? 1 : 0);
    handleNotify(qmxKeyLumaPreMultipliedChanged);
}
// The event must belong to the value just written: with another one, a refused clip would stay on
// display. The same pairing holds for the setters below.
void SidebarModelUpstreamLumaKey::userChangedClip(double clip)
{
    m_parameters->SetClip(clip);
    handleNotify(qmxKeyLumaClipChanged);
}
void SidebarModelUpstreamLumaKey::userChangedGain(double gain)
{
    m_parameters->SetGain(gain);
    handleNotify(qmxKeyLumaGainChanged);
}
void SidebarModelUpstreamLumaKey::userChangedInverse(bool inverse)
{
    m_parameters->SetInverse(inverse ? 1 : 0);
    handleNotify(qmxKeyLumaInverseChanged);
}

// ---------------------------------------------------------------- chroma

SidebarModelUpstreamChromaKey::SidebarModelUpstreamChromaKey(IQMXSwitcherKeyChromaParameters* parameters,
                                                             QObject* parent)
    : APIKeyChromaParametersCallback(parameters, parent), m_parameters(parameters)
{}

// Works as the luma model does: write one parameter, then raise the event of that same parameter.
void SidebarModelUpstreamChromaKey::userChangedHue(double hue)
{
    m_parameters->SetHue(hue);
    handleNotify(qmxKeyChromaHueChanged);
}
void SidebarModelUpstreamChromaKey::userChangedGain(double gain)
{
    m_parameters->SetGain(gain);
    handleNotify(qmxKeyChromaGainChanged);
}
void SidebarModelUpstreamChromaKey::userChangedYSuppress(double ySuppress)
{
    m_parameters->SetYSuppress(ySuppress);
    handleNotify(qmxKeyChromaYSuppressChanged);
}
void SidebarModelUpstreamChromaKey::userChangedLift(double lift)
{
    m_parameters->SetLift(lift);
    handleNotify(qmxKeyChromaLiftChanged);
}
void SidebarModelUpstreamChromaKey::userChangedNarrow(bool narrow)
{
    m_parameters->SetNarrow(narrow ? 1 : 0);
    handleNotify(qmxKeyChromaNarrowChanged);
}

// ---------------------------------------------------------------- pattern

SidebarModelUpstreamPatternKey::SidebarModelUpstreamPatternKey(IQMXSwitcherKeyPatternParameters* parameters,
                                                               QObject* parent)
    : APIKeyPatternParametersCallback(parameters, parent), m_parameters(parameters)
{}

void SidebarModelUpstreamPatternKey::userChangedPattern(QMXSwitcherPatternStyle pattern)
{
    m_parameters->SetPattern(pattern);
    handleNotify(qmxKeyPatternPatternChanged);
}
void SidebarModelUpstreamPatternKey::userChangedSize(double size)
{
    m_parameters->SetSize(size);
    handleNotify(qmxKeyPatternSizeChanged);
}
void SidebarModelUpstreamPatternKey::userChangedSymmetry(double symmetry)
{
    m_parameters->SetSymmetry(symmetry);
    handleNotify(qmxKeyPatternSymmetryChanged);
}
void SidebarModelUpstreamPatternKey::userChangedSoftness(double softness)
{
    m_parameters->SetSoftness(softness);
    handleNotify(qmxKeyPatternSoftnessChanged);
}

// Both axes are written before the one event, so no report falls between them with a new
// horizontal and an old vertical offset. This relies on the horizontal event standing for the pair
// in the inherited handler.
void SidebarModelUpstreamPatternKey::userChangedOffset(double hOffset, double vOffset)
{
    m_parameters->SetHorizontalOffset(hOffset);
    m_parameters->SetVerticalOffset(vOffset);
    handleNotify(qmxKeyPatternHorizontalOffsetChanged);
}

void SidebarModelUpstreamPatternKey::userChangedInverse(bool inverse)
{
    m_parameters->SetInverse(inverse ? 1 : 0);
    handleNotify(qmxKeyPatternInverseChanged);
}

// ---------------------------------------------------------------- DVE

namespace {
struct BevelRow {
    QMXSwitcherBorderBevelOption option;
    const char* name;
};
// The position in this table is the index the combo box uses: flush sends the names in this order,
// and bevelAt, onBorderBevelChanged and userChangedBorderBevelIndex rely on it. A new row also
// needs the 4 changed here and in the two methods that compare against it.
const BevelRow kBevels[4] = {
    {qmxBevelNone, QT_TRANSLATE_NOOP("SidebarModelUpstreamDVEKey", "No Bevel")},
    {qmxBevelInOut, QT_TRANSLATE_NOOP("SidebarModelUpstreamDVEKey", "Bevel In Out")},
    {qmxBevelIn, QT_TRANSLATE_NOOP("SidebarModelUpstreamDVEKey", "Bevel In")},
    {qmxBevelOut, QT_TRANSLATE_NOOP("SidebarModelUpstreamDVEKey", "Bevel Out")},
};
} // namespace

SidebarModelUpstreamDVEKey::SidebarModelUpstreamDVEKey(IQMXSwitcherKeyDVEParameters* parameters, QObject* parent)
    : APIKeyDVEParametersCallback(parameters, parent), m_parameters(parameters)
{
    // The model listens to its own inherited signal to turn the switcher's bevel option into a row
    // of the table.
    connect(this, &APIKeyDVEParametersCallback::borderBevelChanged, this,
            &SidebarModelUpstreamDVEKey::onBorderBevelChanged);
}

// The caller must pass 0 to 3, as the index is used unchecked.
QMXSwitcherBorderBevelOption SidebarModelUpstreamDVEKey::bevelAt(int index) { return kBevels[index].option; }

void SidebarModelUpstreamDVEKey::flush()
{
    // The names first, so the combo box holds its entries before the
    // reported bevel selects one.
    QStringList names;
    // The table holds the untranslated texts, marked for the translation tools; they are looked up
    // on each flush, so a language installed later is picked up then.
    for (const BevelRow& row : kBevels)
        names << QCoreApplication::translate("SidebarModelUpstreamDVEKey", row.name);
    Q_EMIT borderBevelsChanged(names);
    APIKeyDVEParametersCallback::flush();
}

void SidebarModelUpstreamDVEKey::onBorderBevelChanged(QMXSwitcherBorderBevelOption borderBevel)
{
    // qmxBevelIn, for example, is found at row 2. An option that is not in the table sends no
    // signal, and the combo box keeps its entry.
    for (int i = 0; i < 4; ++i)
        if (kBevels[i].option == borderBevel) {
            Q_EMIT borderBevelIndexChanged(i);
            return;
        }
}

void SidebarModelUpstreamDVEKey::userChangedShadow(bool shadowOn)
{
    m_parameters->SetShadow(shadowOn ? 1 : 0);
    handleNotify(qmxKeyDVEShadowChanged);
}

// Direction and altitude are one edit: both are written first, then the direction event reports
// for the two.
void SidebarModelUpstreamDVEKey::userChangedLightSource(double direction, double altitude)
{
    m_parameters->SetLightSourceDirection(direction);
    m_parameters->SetLightSourceAltitude(altitude);
    handleNotify(qmxKeyDVELightSourceDirectionChanged);
}

void SidebarModelUpstreamDVEKey::userChangedBorderEnabled(bool enabled)
{
    m_parameters->SetBorderEnabled(enabled ? 1 : 0);
    handleNotify(qmxKeyDVEBorderEnabledChanged);
}

void SidebarModelUpstreamDVEKey::userChangedBorderBevelIndex(int index)
{
    // A combo box gives -1 when nothing is selected; such an index must not reach the table.
    if (!(index >= 0 && index < 4))
        return;
    m_parameters->SetBorderBevel(kBevels[index].option);
    handleNotify(qmxKeyDVEBorderBevelChanged);
}

void SidebarModelUpstreamDVEKey::userChangedBorderWidthIn(double widthIn)
{
    m_parameters->SetBorderWidthIn(widthIn);
    handleNotify(qmxKeyDVEBorderWidthInChanged);
}
void SidebarModelUpstreamDVEKey::userChangedBorderWidthOut(double widthOut)
{
    m_parameters->SetBorderWidthOut(widthOut);
    handleNotify(qmxKeyDVEBorderWidthOutChanged);
}
void SidebarModelUpstreamDVEKey::userChangedBorderSoftnessIn(double softIn)
{
    m_parameters->SetBorderSoftnessIn(softIn);
    handleNotify(qmxKeyDVEBorderSoftnessInChanged);
}
void SidebarModelUpstreamDVEKey::userChangedBorderSoftnessOut(double softOut)
{
    m_parameters->SetBorderSoftnessOut(softOut);
    handleNotify(qmxKeyDVEBorderSoftnessOutChanged);
}
void SidebarModelUpstreamDVEKey::userChangedBorderBevelSoftness(double bevelSoft)
{
    m_parameters->SetBorderBevelSoftness(bevelSoft);
    handleNotify(qmxKeyDVEBorderBevelSoftnessChanged);
}
void SidebarModelUpstreamDVEKey::userChangedBorderBevelPosition(double bevelPosition)
{
    m_parameters->SetBorderBevelPosition(bevelPosition);
    handleNotify(qmxKeyDVEBorderBevelPositionChanged);
}
void SidebarModelUpstreamDVEKey::userChangedBorderOpacity(double opacity)
{
    m_parameters->SetBorderOpacity(opacity);
    handleNotify(qmxKeyDVEBorderOpacityChanged);
}

// The three parts of the colour are written before the single hue event, so that no mixture of old
// and new parts is reported in between.
void SidebarModelUpstreamDVEKey::userChangedBorderColour(double hue, double sat, double luma)
{
    m_parameters->SetBorderHue(hue);
    m_parameters->SetBorderSaturation(sat);
    m_parameters->SetBorderLuma(luma);
    handleNotify(qmxKeyDVEBorderHueChanged);
}

void SidebarModelUpstreamDVEKey::userChangedMaskEnabled(bool maskEnabled)
{
    m_parameters->SetMasked(maskEnabled ? 1 : 0);
    handleNotify(qmxKeyDVEMaskedChanged);
}

// The four edges are written one by one, but reported once through the top event, which stands for
// the whole rectangle here and in userResetMask.
void SidebarModelUpstreamDVEKey::userChangedMaskRect(double left, double top, double right, double bottom)
{
    m_parameters->SetMaskLeft(left);
    m_parameters->SetMaskTop(top);
    m_parameters->SetMaskRight(right);
    m_parameters->SetMaskBottom(bottom);
    handleNotify(qmxKeyDVEMaskTopChanged);
}

// The reset values are the switcher's own, so the fields can only learn them by the read-back.
void SidebarModelUpstreamDVEKey::userResetMask()
{
    m_parameters->ResetMask();
    handleNotify(qmxKeyDVEMaskTopChanged);
}

void SidebarModelUpstreamDVEKey::videoModeChanged(QMXSwitcherVideoMode mode)
{
    int n = 16, d = 9;
    keyerMaskAspect(mode, &n, &d);
    // The border width may go up to the horizontal aspect number: 16, or 4 in the 4:3 modes. The
    // ranges are sent before the values, as a field still limited to the old range could cut off a
    // value that is valid in the new one.
    Q_EMIT widthRangeChanged(0, n);
    // The DVE mask spans the frame plus the room a key can fly out of it.
    const double hMax = n * 0.625 * 2 + n * 2;
    // For 16:9, hMax is 16 * 0.625 * 2 + 32 = 52 and vMax is 18 + 20 = 38. For 4:3 they are 5 + 8
    // = 13 and 6 + 5 = 11. The extra room comes from n in both directions, so it is equally wide
    // on both axes.
    const double vMax = d * 2 + n * 0.625 * 2;
    // floor(x + 0.5) rounds to the nearest whole number. The results for both aspects are whole
    // already, so the rounding matters only if the factors change.
    Q_EMIT maskRangeChanged(0, std::floor(float(hMax) + 0.5f), 0, std::floor(float(vMax) + 0.5f));
    // The fields show the switcher's values in the new ranges.
    handleNotify(qmxKeyDVEBorderWidthInChanged);
    handleNotify(qmxKeyDVEBorderWidthOutChanged);
    handleNotify(qmxKeyDVEMaskTopChanged);
}

// ---------------------------------------------------------------- flying key

SidebarModelUpstreamFlyKey::SidebarModelUpstreamFlyKey(IQMXSwitcherKeyFlyParameters* parameters, QObject* parent)
    : APIKeyFlyKeyParametersCallback(parameters, parent), m_parameters(parameters)
{
    connect(this, &APIKeyFlyKeyParametersCallback::flyChanged, this, &SidebarModelUpstreamFlyKey::onFlyChanged);
    connect(this, &APIKeyFlyKeyParametersCallback::canFlyChanged, this, &SidebarModelUpstreamFlyKey::onCanFlyChanged);
}

// The signal carries both flags but the notice only one, so the other is read from the switcher.
// canFly starts at 0, so if the read leaves it untouched, the key is reported as unable to fly.
void SidebarModelUpstreamFlyKey::onFlyChanged(bool fly)
{
    BOOL canFly = 0;
    m_parameters->GetCanFly(&canFly);
    Q_EMIT flyOrCanFlyChanged(fly, canFly != 0);
}

// The mirror case of onFlyChanged: here fly is the flag that has to be read.
void SidebarModelUpstreamFlyKey::onCanFlyChanged(bool canFly)
{
    BOOL fly = 0;
    m_parameters->GetFly(&fly);
    Q_EMIT flyOrCanFlyChanged(fly != 0, canFly);
}

void SidebarModelUpstreamFlyKey::userSetFly(bool fly)
{
    showHeldIfRefused(m_parameters->SetFly(fly ? 1 : 0), qmxKeyFlyFlyChanged);
}

// A value the switcher refuses brings no notification: read back what it
// holds, or the field would keep showing the refused value as if accepted.
void SidebarModelUpstreamFlyKey::showHeldIfRefused(HRESULT result, QMXSwitcherKeyFlyParametersEventType eventType)
{
    // Any result but S_OK counts, including success codes such as S_FALSE. The handler also takes
    // a key frame, and frame A fills that place; the events passed in here concern fly, rate,
    // size, position and rotation.
    if (result != S_OK)
        handleNotify(eventType, qmxFlyKeyFrameA);
}

void SidebarModelUpstreamFlyKey::userSetRate(int frames)
{
    // The switcher takes an unsigned count: without the limit, -1 would turn into 4294967295
    // frames.
    showHeldIfRefused(m_parameters->SetRate(std::uint32_t(qMax(0, frames))), qmxKeyFlyRateChanged);
}

void SidebarModelUpstreamFlyKey::userSetSize(double multiplierX, double multiplierY)
{
    const HRESULT x = m_parameters->SetSizeX(multiplierX);
    const HRESULT y = m_parameters->SetSizeY(multiplierY);
    // Y is sent even when X was refused, and one result stands for both: X's if it is not S_OK,
    // otherwise Y's. If X fails and Y succeeds, the result is X's failure, and the fields are read
    // back.
    showHeldIfRefused(x == S_OK ? y : x, qmxKeyFlySizeXChanged);
}

void SidebarModelUpstreamFlyKey::userSetPosition(double offsetX, double offsetY)
{
    const HRESULT x = m_parameters->SetPositionX(offsetX);
    const HRESULT y = m_parameters->SetPositionY(offsetY);
    // Combines the two results as userSetSize does, so a refusal on either axis triggers the
    // read-back.
    showHeldIfRefused(x == S_OK ? y : x, qmxKeyFlyPositionXChanged);
}

void SidebarModelUpstreamFlyKey::userSetRotation(double degrees)
{
    showHeldIfRefused(m_parameters->SetRotation(degrees), qmxKeyFlyRotationChanged);
}
void SidebarModelUpstreamFlyKey::userResetRotation()
{
    showHeldIfRefused(m_parameters->ResetRotation(), qmxKeyFlyRotationChanged);
}
// This and the commands below drop the result and read nothing back; what the controls show
// afterwards depends on the switcher's own notices.
void SidebarModelUpstreamFlyKey::userResetDVE() { m_parameters->ResetDVE(); }
void SidebarModelUpstreamFlyKey::userResetDVEFull() { m_parameters->ResetDVEFull(); }
void SidebarModelUpstreamFlyKey::userStoreAsKeyFrame(QMXSwitcherFlyKeyFrame keyFrame)
{
    m_parameters->StoreAsKeyFrame(keyFrame);
}
void SidebarModelUpstreamFlyKey::userClearKeyFrame(QMXSwitcherFlyKeyFrame keyFrame)
{
    m_parameters->ClearKeyFrame(keyFrame);
}
void SidebarModelUpstreamFlyKey::userRunToKeyFrame(QMXSwitcherFlyKeyFrame keyFrame)
{
    m_parameters->RunToKeyFrame(keyFrame);
}

// ---------------------------------------------------------------- the keyer

SidebarModelUpstreamKey::SidebarModelUpstreamKey(int keyIndex, IQMXSwitcherKey* key, IQMXSwitcher* switcher,
                                                 QObject* parent)
    : SidebarBlockModel(parent), m_keyIndex(keyIndex), m_key(key),
      m_keyCallback(new APIKeyCallback(key, keyIndex, this)),
      m_switcherCallback(new APISwitcherCallback(switcher, this))
{
    using K = APIKeyCallback;
    using M = SidebarModelUpstreamKey;
    // The keyer needs the video mode only for its mask range; the signals below are passed on
    // unchanged.
    connect(m_switcherCallback, &APISwitcherCallback::videoModeChanged, this, &M::onVideoModeChanged);
    connect(m_keyCallback, &K::keyTypeChanged, this, &M::keyTypeChanged);
    connect(m_keyCallback, &K::onAirChanged, this, &M::onAirChanged);
    connect(m_keyCallback, &K::canBeDVEKeyChanged, this, &M::canBeDVEKeyChanged);
    connect(m_keyCallback, &K::maskedChanged, this, &M::maskEnabledChanged);
    connect(m_keyCallback, &K::maskRectChanged, this, &M::maskRectChanged);

    COMPtr<IQMXSwitcherKeyLumaParameters> luma;
    // Both tests matter: the query has to succeed and to deliver a pointer. The local pointer
    // gives up its reference when the constructor ends, so the sub-model needs one of its own.
    if (key->QueryInterface(IID_IQMXSwitcherKeyLumaParameters, luma.releaseAndGetVoidAddressOf()) >= 0 && luma)
        m_luma = new SidebarModelUpstreamLumaKey(luma.get(), this);
    COMPtr<IQMXSwitcherKeyChromaParameters> chroma;
    if (key->QueryInterface(IID_IQMXSwitcherKeyChromaParameters, chroma.releaseAndGetVoidAddressOf()) >= 0 && chroma)
        m_chroma = new SidebarModelUpstreamChromaKey(chroma.get(), this);
    COMPtr<IQMXSwitcherKeyPatternParameters> pattern;
    if (key->QueryInterface(IID_IQMXSwitcherKeyPatternParameters, pattern.releaseAndGetVoidAddressOf()) >= 0 && pattern)
        m_pattern = new SidebarModelUpstreamPatternKey(pattern.get(), this);
    COMPtr<IQMXSwitcherKeyDVEParameters> dve;
    if (key->QueryInterface(IID_IQMXSwitcherKeyDVEParameters, dve.releaseAndGetVoidAddressOf()) >= 0 && dve) {
        m_dve = new SidebarModelUpstreamDVEKey(dve.get(), this);
        // The DVE mask has other limits than the keyer's own mask, so this sub-model gets the
        // video mode directly.
        connect(m_switcherCallback, &APISwitcherCallback::videoModeChanged, m_dve,
                &SidebarModelUpstreamDVEKey::videoModeChanged);
    }
    COMPtr<IQMXSwitcherKeyFlyParameters> fly;
    if (key->QueryInterface(IID_IQMXSwitcherKeyFlyParameters, fly.releaseAndGetVoidAddressOf()) >= 0 && fly)
        m_fly = new SidebarModelUpstreamFlyKey(fly.get(), this);

    std::int32_t cutMask = 0, fillMask = 0;
    // Both masks are needed: if either call fails, neither list is built, and the methods below
    // therefore test the lists for null.
    if (key->GetCutInputAvailabilityMask(&cutMask) >= 0 && key->GetFillInputAvailabilityMask(&fillMask) >= 0) {
        m_keySources = new InputSourceModel(switcher, cutMask, this);
        m_fillSources = new InputSourceModel(switcher, fillMask, this);
        // The switcher reports an input id; the list turns it into a row and sends that on through
        // activated. An input the list does not hold ends there, and the combo box is told
        // nothing.
        connect(m_keyCallback, &K::inputCutChanged, m_keySources, &InputSourceModel::setCurrentInput);
        connect(m_keySources, &InputSourceModel::activated, this, &M::keySourceChanged);
        connect(m_keySources, &InputSourceModel::inputsChanged, this, &M::keySourcesChanged);
        connect(m_keyCallback, &K::inputFillChanged, m_fillSources, &InputSourceModel::setCurrentInput);
        connect(m_fillSources, &InputSourceModel::activated, this, &M::fillSourceChanged);
        connect(m_fillSources, &InputSourceModel::inputsChanged, this, &M::fillSourcesChanged);
    }
}

void SidebarModelUpstreamKey::flush()
{
    // The lists go first, so that the combo boxes have their names before the keyer's callback
    // reports which inputs are chosen.
    if (m_fillSources)
        m_fillSources->flush();
    if (m_keySources)
        m_keySources->flush();
    m_keyCallback->flush();
    m_switcherCallback->flush();
    if (m_luma)
        m_luma->flush();
    if (m_chroma)
        m_chroma->flush();
    if (m_pattern)
        m_pattern->flush();
    if (m_dve)
        static_cast<APIKeyDVEParametersCallback*>(m_dve)->flush();
    if (m_fly)
        m_fly->flush();
}

// The tabs move only with the switcher's report of the type.
void SidebarModelUpstreamKey::userChangedKeyType(QMXSwitcherKeyType type) { m_key->SetType(type); }

// A row outside the list sends nothing to the switcher, but the notice is replayed all the same.
// This puts the combo box back on the source in use and also restores the list's own choice, which
// selectIndex clears for a negative row.
void SidebarModelUpstreamKey::userChangedFillSource(int index)
{
    QMXSwitcherInputId input = -1;
    if (m_fillSources && m_fillSources->selectIndex(index, &input))
        m_key->SetInputFill(input);
    m_keyCallback->handleNotify(qmxKeyInputFillChanged);
}

// The key source is the switcher's cut input; otherwise this works as for the fill source,
// including the replay after an invalid row.
void SidebarModelUpstreamKey::userChangedKeySource(int index)
{
    QMXSwitcherInputId input = -1;
    if (m_keySources && m_keySources->selectIndex(index, &input))
        m_key->SetInputCut(input);
    m_keyCallback->handleNotify(qmxKeyInputCutChanged);
}

void SidebarModelUpstreamKey::userChangedMaskEnabled(bool enabled)
{
    m_key->SetMasked(enabled ? 1 : 0);
    m_keyCallback->handleNotify(qmxKeyMaskedChanged);
}

// All four edges are written before the single top event, so that the fields do not get a
// half-changed rectangle from this replay.
void SidebarModelUpstreamKey::userChangedMaskRect(double left, double top, double right, double bottom)
{
    m_key->SetMaskLeft(left);
    m_key->SetMaskTop(top);
    m_key->SetMaskRight(right);
    m_key->SetMaskBottom(bottom);
    m_keyCallback->handleNotify(qmxKeyMaskTopChanged);
}

void SidebarModelUpstreamKey::userResetMask()
{
    m_key->ResetMask();
    m_keyCallback->handleNotify(qmxKeyMaskTopChanged);
}

// The action is a set of flags, so one call can do several resets: ResetMask | ResetRotation
// clears the keyer's mask and then the rotation. Flags for a missing sub-model are skipped without
// notice.
void SidebarModelUpstreamKey::userReset(int action)
{
    if (action & ResetMask)
        userResetMask();
    if (m_dve && (action & ResetDVEMask))
        m_dve->userResetMask();
    if (m_fly) {
        if (action & ResetDVE)
            m_fly->userResetDVE();
        if (action & ResetDVEFull)
            m_fly->userResetDVEFull();
        if (action & ResetRotation)
            m_fly->userResetRotation();
    }
}

void SidebarModelUpstreamKey::onVideoModeChanged(QMXSwitcherVideoMode mode)
{
    int n = 16, d = 9;
    keyerMaskAspect(mode, &n, &d);
    // This range is centred on zero, -16 to 16 by -9 to 9, or -4 to 4 by -3 to 3 in the 4:3 modes,
    // while the DVE mask counts from 0 upwards. The two cannot share limits.
    Q_EMIT maskRangeChanged(-n, n, -d, d);
    // The fields show the switcher's values in the new range.
    m_keyCallback->handleNotify(qmxKeyMaskTopChanged);
}

// The transition style models (mix, dip, wipe, stinger, DVE) and the block
// model holding them; the dip and border source lists offer the inputs
// available to the parameters' own block.
//
// A control shows the user's choice before the switcher answers, and a write
// the switcher refuses, keeps without a report or never confirms brings no
// notice: after each write a model reports what the switcher then holds, so
// the control shows that and not the choice.
#include "TransitionModels.h"

#include "TimerFlipFlop.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
// The block's availability bit for dip and border sources; false when the
// parameters cannot name their block.
template <class P>
bool blockAvailabilityMask(P* parameters, qint32* mask)
{
    // In COM one object answers for all its interfaces, so asking the parameters for the block
    // interface finds the block they belong to without the caller having to pass it.
    COMPtr<IQMXSwitcherMixEffectBlock> block;
    if (parameters->QueryInterface(IID_IQMXSwitcherMixEffectBlock, block.releaseAndGetVoidAddressOf()) < 0 || !block)
        return false;
    // The API hands out 64 bits and the mask keeps the low 32. The step through quint32 preserves
    // the bit pattern even when bit 31 is set: 0x80000000 becomes the negative qint32 with the
    // same bits. The caller's mask is written only on success.
    std::int64_t value = 0;
    if (block->GetInt(qmxMEInputAvailabilityMask, &value) < 0)
        return false;
    *mask = qint32(quint32(value & 0xffffffff));
    return true;
}
} // namespace

// ---------------------------------------------------------------- mix

SidebarModelMixTransition::SidebarModelMixTransition(IQMXSwitcherTransitionMixParameters* parameters, QObject* parent)
    : QObject(parent), m_parameters(parameters), m_callback(new APITransitionMixParametersCallback(parameters, this))
{
    // Signal is joined to signal, so the wrapper's report leaves this model as its own without a
    // slot in between.
    connect(m_callback, &APITransitionMixParametersCallback::rateChanged, this,
            &SidebarModelMixTransition::rateChanged);
}

// With no source list and no stored value here, the wrapper does the whole flush, and what it
// emits passes on through the constructor's connection.
void SidebarModelMixTransition::flush() { m_callback->flush(); }

void SidebarModelMixTransition::userChangedRate(int frames)
{
    // The result is not examined, because the report that follows is made whether or not the write
    // succeeded. The frame count must not be negative: the cast would turn -1 into 4294967295.
    m_parameters->SetRate(std::uint32_t(frames));
    // Calls the wrapper's handler directly with the event code for a rate change, so the value
    // comes back by the same route as a change reported by the switcher.
    m_callback->handleNotify(qmxTransitionMixRateChanged);
}

// ---------------------------------------------------------------- dip

SidebarModelDipTransition::SidebarModelDipTransition(IQMXSwitcher* switcher,
                                                     IQMXSwitcherTransitionDipParameters* parameters, QObject* parent)
    : QObject(parent), m_parameters(parameters), m_callback(new APITransitionDipParametersCallback(parameters, this))
{
    connect(m_callback, &APITransitionDipParametersCallback::rateChanged, this,
            &SidebarModelDipTransition::rateChanged);
    // If the mask cannot be read, no source list is made and m_sources stays null: the rate still
    // works, but no dip inputs are offered.
    qint32 mask = 0;
    if (blockAvailabilityMask(parameters, &mask)) {
        m_sources = new InputSourceModel(switcher, mask, this);
        // The wrapper's report of the dip input does not go straight to the pages. It enters the
        // source model, whose activated signal carries it on as a row index, because a page's list
        // works with rows and the switcher with input ids.
        connect(m_sources, &InputSourceModel::activated, this, &SidebarModelDipTransition::dipInputChanged);
        connect(m_sources, &InputSourceModel::inputsChanged, this, &SidebarModelDipTransition::dipInputListChanged);
        connect(m_callback, &APITransitionDipParametersCallback::dipInputChanged, m_sources,
                &InputSourceModel::setCurrentInput);
    }
}

void SidebarModelDipTransition::flush()
{
    // The list goes first, so a page has its rows before the wrapper's flush reports the current
    // input, which arrives as an index into them.
    if (m_sources)
        m_sources->flush();
    m_callback->flush();
}

void SidebarModelDipTransition::userChangedRate(int frames)
{
    m_parameters->SetRate(std::uint32_t(frames));
    // The event code has to match the value just written; another code would report a different
    // value and leave the user's number standing in the rate control.
    m_callback->handleNotify(qmxTransitionDipRateChanged);
}

void SidebarModelDipTransition::userChangedDipInput(int index)
{
    // The -1 is only a placeholder: selectIndex fills it in, and it is used only after that call
    // has returned true.
    QMXSwitcherInputId input = -1;
    // The null test has to come first, since m_sources is missing when the block's mask could not
    // be read. An index that selects no input ends here, with neither a write nor a report.
    if (!m_sources || !m_sources->selectIndex(index, &input))
        return;
    m_parameters->SetInputDip(input);
    // The answer runs through the wrapper and then the source model, so the page gets the row of
    // the input the switcher holds, which after a refusal is the earlier one.
    m_callback->handleNotify(qmxTransitionDipInputChanged);
}

// ---------------------------------------------------------------- wipe

SidebarModelWipeTransition::SidebarModelWipeTransition(IQMXSwitcher* switcher,
                                                       IQMXSwitcherTransitionWipeParameters* parameters,
                                                       QObject* parent)
    : QObject(parent), m_parameters(parameters), m_callback(new APITransitionWipeParametersCallback(parameters, this))
{
    using W = APITransitionWipeParametersCallback;
    using M = SidebarModelWipeTransition;
    // These values mean the same to the switcher and the page, so signals are joined directly.
    // Only the border input needs translating, and it goes through the source model below.
    connect(m_callback, &W::rateChanged, this, &M::rateChanged);
    connect(m_callback, &W::patternChanged, this, &M::patternChanged);
    connect(m_callback, &W::borderSizeChanged, this, &M::borderSizeChanged);
    connect(m_callback, &W::symmetryChanged, this, &M::symmetryChanged);
    connect(m_callback, &W::softnessChanged, this, &M::softnessChanged);
    connect(m_callback, &W::offsetChanged, this, &M::offsetChanged);
    connect(m_callback, &W::reverseChanged, this, &M::reverseChanged);
    connect(m_callback, &W::flipFlopChanged, this, &M::flipFlopChanged);
    // The same rule as for the dip: without a readable mask the wipe works but has no list of
    // border sources, and m_sources stays null.
    qint32 mask = 0;
    if (blockAvailabilityMask(parameters, &mask)) {
        m_sources = new InputSourceModel(switcher, mask, this);
        connect(m_sources, &InputSourceModel::activated, this, &M::borderSourceChanged);
        connect(m_sources, &InputSourceModel::inputsChanged, this, &M::borderSourcesChanged);
        connect(m_callback, &W::borderInputChanged, m_sources, &InputSourceModel::setCurrentInput);
    }
}

void SidebarModelWipeTransition::flush()
{
    // Rows before values again: the border source is reported as an index into the list sent here.
    if (m_sources)
        m_sources->flush();
    m_callback->flush();
}

void SidebarModelWipeTransition::userChangedRate(int frames)
{
    m_parameters->SetRate(std::uint32_t(frames));
    m_callback->handleNotify(qmxTransitionWipeRateChanged);
}
void SidebarModelWipeTransition::userChangedPattern(QMXSwitcherPatternStyle pattern)
{
    m_parameters->SetPattern(pattern);
    m_callback->handleNotify(qmxTransitionWipePatternChanged);
}
void SidebarModelWipeTransition::userChangedBorderSize(double size)
{
    m_parameters->SetBorderSize(size);
    m_callback->handleNotify(qmxTransitionWipeBorderSizeChanged);
}

void SidebarModelWipeTransition::userChangedBorderSource(int index)
{
    QMXSwitcherInputId input = -1;
    // Covers both a missing source list and an index that yields no input; in either case the
    // border source is left as it was.
    if (!m_sources || !m_sources->selectIndex(index, &input))
        return;
    m_parameters->SetInputBorder(input);
    m_callback->handleNotify(qmxTransitionWipeInputBorderChanged);
}

void SidebarModelWipeTransition::userChangedSymmetry(double symmetry)
{
    m_parameters->SetSymmetry(symmetry);
    m_callback->handleNotify(qmxTransitionWipeSymmetryChanged);
}
void SidebarModelWipeTransition::userChangedSoftness(double soft)
{
    m_parameters->SetSoftness(soft);
    m_callback->handleNotify(qmxTransitionWipeSoftnessChanged);
}

void SidebarModelWipeTransition::userChangedOffset(double hOffset, double vOffset)
{
    // The offsets are two separate writes, so the switcher briefly holds a mixed pair: a move from
    // (0.0, 0.0) to (0.2, 0.3) passes through (0.2, 0.0). The report is asked for only after both
    // writes.
    m_parameters->SetHorizontalOffset(hOffset);
    m_parameters->SetVerticalOffset(vOffset);
    // The wrapper has one offset signal carrying both values, so the horizontal code alone is used
    // for the pair.
    m_callback->handleNotify(qmxTransitionWipeHorizontalOffsetChanged);
}

void SidebarModelWipeTransition::userChangedReverse(bool reverse)
{
    // The interface takes an integer flag, so the bool is spelled out as 1 or 0.
    m_parameters->SetReverse(reverse ? 1 : 0);
    m_callback->handleNotify(qmxTransitionWipeReverseChanged);
}
void SidebarModelWipeTransition::userChangedFlipFlop(bool flipflop)
{
    m_parameters->SetFlipFlop(flipflop ? 1 : 0);
    m_callback->handleNotify(qmxTransitionWipeFlipFlopChanged);
}

// ---------------------------------------------------------------- stinger

SidebarModelStingerTransition::SidebarModelStingerTransition(IQMXSwitcher* switcher,
                                                             IQMXSwitcherTransitionStingerParameters* parameters,
                                                             QObject* parent)
    : QObject(parent), m_parameters(parameters),
      m_callback(new APITransitionStingerParametersCallback(parameters, this))
{
    using W = APITransitionStingerParametersCallback;
    using M = SidebarModelStingerTransition;
    // The source is the one report here that needs a slot: it arrives as an enum value and has to
    // leave as a row index.
    connect(m_callback, &W::sourceChanged, this, &M::onSourceChanged);
    connect(m_callback, &W::premultipliedChanged, this, &M::premultipliedEnabledChanged);
    connect(m_callback, &W::clipChanged, this, &M::clipChanged);
    connect(m_callback, &W::gainChanged, this, &M::gainChanged);
    connect(m_callback, &W::inverseChanged, this, &M::inverseChanged);
    connect(m_callback, &W::prerollChanged, this, &M::prerollChanged);
    connect(m_callback, &W::durationChanged, this, &M::durationChanged);
    connect(m_callback, &W::triggerPointChanged, this, &M::triggerPointChanged);
    connect(m_callback, &W::mixRateChanged, this, &M::mixRateChanged);

    // Only the number of media players matters. The player objects are fetched to be counted and
    // then let go.
    int players = 0;
    COMPtr<IQMXSwitcherMediaPlayerIterator> it;
    // A null switcher or a failed iterator leaves the count at 0, which gives an empty source list
    // and not an error.
    if (switcher &&
        switcher->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, it.releaseAndGetVoidAddressOf()) >= 0 && it) {
        for (;;) {
            COMPtr<IQMXSwitcherMediaPlayer> player;
            // COM iterators mark the end with S_FALSE, which counts as success, so the test is
            // against S_OK and not for a negative result.
            if (it->Next(player.releaseAndGetAddressOf()) != S_OK || !player)
                break;
            ++players;
        }
    }
    // Being static, the text is translated once, when the first stinger model is built, and then
    // kept. The translator must be installed before that.
    static const QString format = QCoreApplication::translate("stinger input source", "Media Player %1");
    // The codes are listed one by one, so the mapping from row to source does not depend on the
    // numeric values of the enum.
    static const QMXSwitcherStingerTransitionSource codes[4] = {
        qmxStingerSourceMediaPlayer1, qmxStingerSourceMediaPlayer2, qmxStingerSourceMediaPlayer3,
        qmxStingerSourceMediaPlayer4};
    // The smaller of the two counts keeps the index inside the table. Two players give "Media
    // Player 1" and "Media Player 2"; six players give four rows, as the table has no further
    // codes.
    for (int j = 0; j < qMin(players, 4); ++j)
        m_sources.append({codes[j], format.arg(j + 1)});
}

void SidebarModelStingerTransition::flush()
{
    // The names have to reach the page before the wrapper reports the current source, because that
    // report becomes an index into them.
    flushSourceNames();
    m_callback->flush();
}

void SidebarModelStingerTransition::userChangedSource(int index)
{
    // Also catches the -1 that a Qt combo box gives when nothing is selected, for example after
    // its list has been emptied.
    if (index < 0 || index >= m_sources.size())
        return;
    // The row is turned back into the switcher's code through the same list that supplied the
    // names, so the two directions cannot disagree.
    m_parameters->SetSource(m_sources[index].source);
    m_callback->handleNotify(qmxTransitionStingerSourceChanged);
}

void SidebarModelStingerTransition::userChangedPremultiplied(bool on)
{
    m_parameters->SetPreMultiplied(on ? 1 : 0);
    m_callback->handleNotify(qmxTransitionStingerPreMultipliedChanged);
}
void SidebarModelStingerTransition::userChangedClip(double clip)
{
    m_parameters->SetClip(clip);
    m_callback->handleNotify(qmxTransitionStingerClipChanged);
}
void SidebarModelStingerTransition::userChangedGain(double gain)
{
    m_parameters->SetGain(gain);
    m_callback->handleNotify(qmxTransitionStingerGainChanged);
}
void SidebarModelStingerTransition::userChangedInverse(bool inverse)
{
    m_parameters->SetInverse(inverse ? 1 : 0);
    m_callback->handleNotify(qmxTransitionStingerInverseChanged);
}
void SidebarModelStingerTransition::userChangedPreroll(int frames)
{
    // Preroll, clip duration, trigger point and mix rate are written one at a time and are not
    // compared with each other here. The switcher decides what it accepts, and the report shows
    // the outcome.
    m_parameters->SetPreroll(std::uint32_t(frames));
    m_callback->handleNotify(qmxTransitionStingerPrerollChanged);
}
void SidebarModelStingerTransition::userChangedDuration(int frames)
{
    m_parameters->SetClipDuration(std::uint32_t(frames));
    m_callback->handleNotify(qmxTransitionStingerClipDurationChanged);
}
void SidebarModelStingerTransition::userChangedTriggerPoint(int frames)
{
    m_parameters->SetTriggerPoint(std::uint32_t(frames));
    m_callback->handleNotify(qmxTransitionStingerTriggerPointChanged);
}
void SidebarModelStingerTransition::userChangedMixRate(int frames)
{
    m_parameters->SetMixRate(std::uint32_t(frames));
    m_callback->handleNotify(qmxTransitionStingerMixRateChanged);
}

void SidebarModelStingerTransition::onSourceChanged(QMXSwitcherStingerTransitionSource source)
{
    // A source without a row emits nothing. With two media players listed, a report of the third
    // leaves the page's selection as it is.
    for (int i = 0; i < m_sources.size(); ++i)
        if (m_sources[i].source == source)
            Q_EMIT sourceChanged(i);
}

void SidebarModelStingerTransition::flushSourceNames()
{
    // The names keep the order of m_sources, so a row number in the page is also an index into
    // that vector.
    QStringList names;
    // qAsConst keeps the loop from detaching the vector, which a range-for over a non-const Qt
    // container may do.
    for (const StingerSourceEntry& e : qAsConst(m_sources))
        names << e.name;
    Q_EMIT sourcesChanged(names);
}

// ---------------------------------------------------------------- DVE

SidebarModelDVETransition::SidebarModelDVETransition(IQMXSwitcher* switcher,
                                                     IQMXSwitcherTransitionDVEParameters* parameters, QObject* parent)
    : QObject(parent), m_parameters(parameters), m_callback(new APITransitionDVEParametersCallback(parameters, this))
{
    using W = APITransitionDVEParametersCallback;
    using M = SidebarModelDVETransition;
    // The page has one rate control for two stored rates, and the style decides which one it
    // shows, so all three reports lead to flushRate. With a rate of 25 and a logo rate of 50, a
    // change to the graphic logo wipe alone moves the control from 25 to 50.
    connect(m_callback, &W::rateChanged, this, &M::flushRate);
    connect(m_callback, &W::logoRateChanged, this, &M::flushRate);
    connect(m_callback, &W::styleChanged, this, &M::flushRate);
    // Qt runs directly connected receivers in the order they were connected, so a style report
    // first refreshes the rate and then reaches the style buttons.
    connect(m_callback, &W::styleChanged, this, &M::styleChanged);
    connect(m_callback, &W::reverseChanged, this, &M::reverseChanged);
    connect(m_callback, &W::flipFlopChanged, this, &M::flipFlopChanged);
    connect(m_callback, &W::keyEnabledChanged, this, &M::keyEnabledChanged);
    connect(m_callback, &W::premultipliedEnabledChanged, this, &M::premultipliedEnabledChanged);
    connect(m_callback, &W::clipChanged, this, &M::clipChanged);
    connect(m_callback, &W::gainChanged, this, &M::gainChanged);
    connect(m_callback, &W::inverseChanged, this, &M::inverseChanged);

    // A mask that cannot be read lists every input; the switcher still
    // refuses an input it cannot take.
    std::int32_t fillMask = 0, cutMask = 0;
    // The mask is set back to 0 after a failure, because a failed call need not have left it
    // untouched.
    if (parameters->GetFillInputAvailabilityMask(&fillMask) < 0)
        fillMask = 0;
    if (parameters->GetCutInputAvailabilityMask(&cutMask) < 0)
        cutMask = 0;
    // Unlike the dip and wipe lists, these two are made whatever the masks say, so later code uses
    // them without a null test. There are two because fill and cut have separate masks.
    m_fillSources = new InputSourceModel(switcher, fillMask, this);
    m_cutSources = new InputSourceModel(switcher, cutMask, this);
    connect(m_fillSources, &InputSourceModel::activated, this, &M::fillSourceChanged);
    connect(m_fillSources, &InputSourceModel::inputsChanged, this, &M::fillSourcesChanged);
    connect(m_cutSources, &InputSourceModel::activated, this, &M::cutSourceChanged);
    connect(m_cutSources, &InputSourceModel::inputsChanged, this, &M::cutSourcesChanged);
    // Each report goes to its own list; crossing the two would show the fill input as the cut
    // input.
    connect(m_callback, &W::fillSourceChanged, m_fillSources, &InputSourceModel::setCurrentInput);
    connect(m_callback, &W::cutSourceChanged, m_cutSources, &InputSourceModel::setCurrentInput);
}

void SidebarModelDVETransition::flush()
{
    // Both lists go out before the wrapper's values, so the fill and cut indexes find their rows
    // in place.
    m_fillSources->flush();
    m_cutSources->flush();
    m_callback->flush();
}

void SidebarModelDVETransition::flushRate()
{
    // The style is read afresh each time, since the model does not remember it. If it cannot be
    // read, no rate is emitted, because it is unknown which of the two would apply.
    QMXSwitcherDVETransitionStyle style{};
    if (m_parameters->GetStyle(&style) < 0)
        return;
    std::uint32_t frames = 0;
    const HRESULT hr =
        style == qmxDVEGraphicLogoWipe ? m_parameters->GetLogoRate(&frames) : m_parameters->GetRate(&frames);
    // A failed read emits nothing, so the 0 that frames starts with is never shown as a rate.
    if (hr >= 0)
        Q_EMIT rateChanged(int(frames));
}

void SidebarModelDVETransition::userChangedRate(int frames)
{
    // The style must be known before the write, or the number could land in the rate that the page
    // is not showing. A failed read therefore writes nothing.
    QMXSwitcherDVETransitionStyle style{};
    if (m_parameters->GetStyle(&style) < 0)
        return;
    if (style == qmxDVEGraphicLogoWipe)
        m_parameters->SetLogoRate(std::uint32_t(frames));
    else
        m_parameters->SetRate(std::uint32_t(frames));
    // Takes the place of handleNotify in the other slots: it picks the rate by style itself, so
    // one call covers both branches above.
    flushRate();
}

void SidebarModelDVETransition::userChangedReverse(bool on)
{
    m_parameters->SetReverse(on ? 1 : 0);
    m_callback->handleNotify(qmxTransitionDVEReverseChanged);
}
void SidebarModelDVETransition::userChangedFlipFlop(bool on)
{
    m_parameters->SetFlipFlop(on ? 1 : 0);
    m_callback->handleNotify(qmxTransitionDVEFlipFlopChanged);
}
// The style buttons light only with the switcher's report of the style.
void SidebarModelDVETransition::userChangedStyle(QMXSwitcherDVETransitionStyle style) { m_parameters->SetStyle(style); }

void SidebarModelDVETransition::userChangedFillSource(int index)
{
    QMXSwitcherInputId input = -1;
    // No null test is needed here, as the constructor makes the list in every case.
    if (!m_fillSources->selectIndex(index, &input))
        return;
    m_parameters->SetInputFill(input);
    m_callback->handleNotify(qmxTransitionDVEInputFillChanged);
}

void SidebarModelDVETransition::userChangedCutSource(int index)
{
    QMXSwitcherInputId input = -1;
    if (!m_cutSources->selectIndex(index, &input))
        return;
    m_parameters->SetInputCut(input);
    m_callback->handleNotify(qmxTransitionDVEInputCutChanged);
}

void SidebarModelDVETransition::userChangedKeyEnabled(bool on)
{
    // Only the key switch is written. The key's fill, cut, clip and gain keep their values and
    // have slots of their own.
    m_parameters->SetEnableKey(on ? 1 : 0);
    m_callback->handleNotify(qmxTransitionDVEEnableKeyChanged);
}
void SidebarModelDVETransition::userChangedPremultiplied(bool on)
{
    m_parameters->SetPreMultiplied(on ? 1 : 0);
    m_callback->handleNotify(qmxTransitionDVEPreMultipliedChanged);
}
void SidebarModelDVETransition::userChangedClip(double clip)
{
    m_parameters->SetClip(clip);
    m_callback->handleNotify(qmxTransitionDVEClipChanged);
}
void SidebarModelDVETransition::userChangedGain(double gain)
{
    m_parameters->SetGain(gain);
    m_callback->handleNotify(qmxTransitionDVEGainChanged);
}
void SidebarModelDVETransition::userChangedInverse(bool inverse)
{
    m_parameters->SetInverse(inverse ? 1 : 0);
    m_callback->handleNotify(qmxTransitionDVEInverseChanged);
}

// ---------------------------------------------------------------- block

namespace {
// Gives a null pointer when there is no block or the block does not offer the interface, so attach
// can use the result directly as its condition.
template <class P>
COMPtr<P> queryStyle(IQMXSwitcherMixEffectBlock* block, REFIID iid)
{
    COMPtr<P> parameters;
    if (block && block->QueryInterface(iid, parameters.releaseAndGetVoidAddressOf()) >= 0)
        return parameters;
    return COMPtr<P>();
}
} // namespace

SidebarModelTransitions::SidebarModelTransitions(int meBlockIndex, IQMXSwitcher* switcher,
                                                 IQMXSwitcherMixEffectBlock* block, QObject* parent)
    : SidebarBlockModel(parent), m_meBlock(meBlockIndex), m_switcher(switcher), m_block(block)
{
    // A virtual call inside a constructor runs this class's version, so an override in a derived
    // class would not take part here.
    attach();
    // The user model is shared by all blocks, hence the filter in the slot. The connection is made
    // once here and not in attach, so repeated attaching cannot double it, and it stays in place
    // while the style models are gone.
    connect(UserModel::instance(), &UserModel::activeTransitionStyleChanged, this,
            &SidebarModelTransitions::onUserChangedActiveStyle);
}

void SidebarModelTransitions::attach()
{
    // One existing model means the set is already attached. Without this test a second call would
    // overwrite the pointers and leave the first set alive as children, still connected to the
    // switcher.
    if (m_mix || m_dip || m_wipe || m_stinger || m_dve)
        return;
    IQMXSwitcher* switcher = m_switcher.get();
    IQMXSwitcherMixEffectBlock* block = m_block.get();
    // Each style is asked for separately, so one that the block does not offer leaves its pointer
    // null while the others are still made.
    if (auto p = queryStyle<IQMXSwitcherTransitionMixParameters>(block, IID_IQMXSwitcherTransitionMixParameters))
        m_mix = new SidebarModelMixTransition(p.get(), this);
    // The switcher is handed to the models that list inputs or media players; the mix has no list
    // and does without it.
    if (auto p = queryStyle<IQMXSwitcherTransitionDipParameters>(block, IID_IQMXSwitcherTransitionDipParameters))
        m_dip = new SidebarModelDipTransition(switcher, p.get(), this);
    if (auto p = queryStyle<IQMXSwitcherTransitionWipeParameters>(block, IID_IQMXSwitcherTransitionWipeParameters))
        m_wipe = new SidebarModelWipeTransition(switcher, p.get(), this);
    if (auto p =
            queryStyle<IQMXSwitcherTransitionStingerParameters>(block, IID_IQMXSwitcherTransitionStingerParameters))
        m_stinger = new SidebarModelStingerTransition(switcher, p.get(), this);
    if (auto p = queryStyle<IQMXSwitcherTransitionDVEParameters>(block, IID_IQMXSwitcherTransitionDVEParameters))
        m_dve = new SidebarModelDVETransition(switcher, p.get(), this);
}

void SidebarModelTransitions::detach()
{
    // Deleting a null pointer does nothing, so styles that were not offered need no test, and a
    // deleted QObject leaves its parent's child list, so it is not deleted twice. The models are
    // gone as soon as this returns, so it must not be called from a slot that one of them is still
    // running.
    delete m_mix;
    delete m_dip;
    delete m_wipe;
    delete m_stinger;
    delete m_dve;
    // The pointers have to be cleared: attach takes any that is set as a sign that the models
    // exist, and flush would call through it.
    m_mix = nullptr;
    m_dip = nullptr;
    m_wipe = nullptr;
    m_stinger = nullptr;
    m_dve = nullptr;
}

void SidebarModelTransitions::flush()
{
    // A pointer is null when the block lacks the style or the models are detached, so a flush
    // while detached sends no style values.
    if (m_mix)
        m_mix->flush();
    if (m_dip)
        m_dip->flush();
    if (m_wipe)
        m_wipe->flush();
    if (m_stinger)
        m_stinger->flush();
    if (m_dve)
        m_dve->flush();
    // The active style belongs to the shared user model and not to a style model, so it is asked
    // for separately, after the values of the styles.
    UserModel::instance()->flushActiveTransitionStyle();
}

void SidebarModelTransitions::onUserChangedActiveStyle(int meBlock, QMXSwitcherTransitionStyle style)
{
    // Every block's model hears every change. The model for block 1 ignores a change for block 0,
    // which keeps one palette from switching another block's style.
    if (meBlock == m_meBlock)
        Q_EMIT userChangedStyle(style);
}

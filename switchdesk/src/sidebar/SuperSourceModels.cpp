// The super source models: one per box and one for the whole (art sources,
// key, border); each relays its wrapper's reports and writes the user's
// changes, then reports what the switcher holds, as a write it refused or
// kept brings no notice of its own. The frame aspect follows the video mode.
#include "SuperSourceModels.h"

#include <QScopedValueRollback>

// The NTSC and PAL modes count as 4:3 and every other mode as 16:9. Callers use the two numbers as
// plain units and not just as a ratio: the box ranges and the border width range are multiples of
// them, so an equal ratio such as 32:18 would double every range.
SuperSourceAspect superSourceAspectOf(QMXSwitcherVideoMode mode)
{
    if (mode == qmxVideoModeNTSC || mode == qmxVideoModePAL)
        return {4, 3};
    return {16, 9};
}

// ---------------------------------------------------------------- box

SidebarModelSuperSourceBox::SidebarModelSuperSourceBox(IQMXSwitcher* switcher, IQMXSwitcherSuperSourceBox* box,
                                                       QObject* parent)
    : APISuperSourceBoxCallback(box, parent), m_box(box)
{
    using M = SidebarModelSuperSourceBox;
    std::int32_t mask = 0;
    // Without a readable mask no source list is built, so m_sources is tested before each use; the
    // box's other settings work without it.
    if (box->GetInputAvailabilityMask(&mask) >= 0) {
        m_sources = new InputSourceModel(switcher, mask, this);
        // The two sourceChanged overloads run in opposite directions: the input id reported for
        // the box selects the entry in the list, and the list answers with its index, which goes
        // out through the int overload for views.
        connect(this, QOverload<QMXSwitcherInputId>::of(&M::sourceChanged), m_sources,
                &InputSourceModel::setCurrentInput);
        connect(m_sources, &InputSourceModel::inputsChanged, this, &M::sourcesChanged);
        connect(m_sources, &InputSourceModel::activated, this, QOverload<int>::of(&M::sourceChanged));
    }
    m_switcherCallback = new APISwitcherCallback(switcher, this);
    connect(m_switcherCallback, &APISwitcherCallback::videoModeChanged, this, &M::onVideoModeChanged);
}

void SidebarModelSuperSourceBox::flush()
{
    // The list is published before the wrapper's flush, because the source reported there is
    // looked up in it by input id.
    if (m_sources)
        m_sources->flush();
    {
        // The ranges only: the wrapper's flush sends every value once, as a
        // copy to other boxes expects.
        const QScopedValueRollback<bool> ranges(m_flushingRanges, true);
        m_switcherCallback->flush();
    }
    // The values come after the ranges, so a field already has its new limits when its value
    // arrives. The guard above has been rolled back by now, so a later change of video mode
    // reports values again.
    APISuperSourceBoxCallback::flush();
}

void SidebarModelSuperSourceBox::userChangedEnabled(bool enabled)
{
    m_box->SetEnabled(enabled ? 1 : 0);
    handleNotify(qmxSuperSourceBoxEnabledChanged);
}

void SidebarModelSuperSourceBox::userChangedSource(int index)
{
    QMXSwitcherInputId input = -1;
    // An index the list cannot resolve ends here with no write and no report; input is used only
    // once selectIndex has filled it in.
    if (!m_sources || !m_sources->selectIndex(index, &input))
        return;
    m_box->SetInputSource(input);
    handleNotify(qmxSuperSourceBoxInputSourceChanged);
}

void SidebarModelSuperSourceBox::userChangedSourceInput(QMXSwitcherInputId input)
{
    if (!m_sources || input < 0)
        return;
    // The id must be in this box's own list before it is written. An id that is not found leaves
    // the box as it is and reports nothing.
    for (int i = 0; i < m_sources->count(); ++i)
        if (m_sources->inputAt(i) == input) {
            m_box->SetInputSource(input);
            handleNotify(qmxSuperSourceBoxInputSourceChanged);
            return;
        }
}

void SidebarModelSuperSourceBox::userChangedPosition(double xPos, double yPos)
{
    m_box->SetPositionX(xPos);
    m_box->SetPositionY(yPos);
    // X and Y travel as a pair in positionChanged, so one notice after both writes is enough. A
    // notice between them would pair the new X with the old Y. The four crop edges follow the same
    // rule.
    handleNotify(qmxSuperSourceBoxPositionXChanged);
}

void SidebarModelSuperSourceBox::userChangedSize(double size)
{
    m_box->SetSize(size);
    handleNotify(qmxSuperSourceBoxSizeChanged);
}

void SidebarModelSuperSourceBox::userChangedCropEnabled(bool cropped)
{
    m_box->SetCropped(cropped ? 1 : 0);
    handleNotify(qmxSuperSourceBoxCroppedChanged);
}

void SidebarModelSuperSourceBox::userChangedCrop(double left, double top, double right, double bottom)
{
    m_box->SetCropLeft(left);
    m_box->SetCropTop(top);
    m_box->SetCropRight(right);
    m_box->SetCropBottom(bottom);
    handleNotify(qmxSuperSourceBoxCropTopChanged);
}

// ResetAll passes through all three branches, the other actions through one. The reports at the
// end do not depend on the action, so position, size and crop are all sent again even when only
// one of them was reset.
void SidebarModelSuperSourceBox::userReset(int action)
{
    if (action == ResetPosition || action == ResetAll) {
        m_box->SetPositionX(0.0);
        m_box->SetPositionY(0.0);
    }
    if (action == ResetSize || action == ResetAll)
        m_box->SetSize(0.5);
    if (action == ResetCrop || action == ResetAll)
        m_box->ResetCrop();
    handleNotify(qmxSuperSourceBoxPositionXChanged);
    handleNotify(qmxSuperSourceBoxSizeChanged);
    handleNotify(qmxSuperSourceBoxCropTopChanged);
}

void SidebarModelSuperSourceBox::onVideoModeChanged(QMXSwitcherVideoMode mode)
{
    const SuperSourceAspect a = superSourceAspectOf(mode);
    const double w = a.numerator, h = a.denominator;
    // For 16:9 the crop limits are 0 to 32 across and 0 to 18 down, and positions run from -48 to
    // 48 and -27 to 27. For 4:3 they are 0 to 8 and 0 to 6, with positions from -12 to 12 and -9
    // to 9. Both ranges go out before any value is reported.
    Q_EMIT cropRangeChanged(0.0, 2 * w, 0.0, 2 * h);
    Q_EMIT positionRangeChanged(-3 * w, 3 * w, -3 * h, 3 * h);
    // Set only while flush() asks for the ranges. Reporting here as well would send crop and
    // position twice, and during a copy each destination box would be written twice.
    if (m_flushingRanges)
        return;
    // The fields show the switcher's values in the new range, not what the
    // old range left in them.
    handleNotify(qmxSuperSourceBoxCropTopChanged);
    handleNotify(qmxSuperSourceBoxPositionXChanged);
}

// ---------------------------------------------------------------- super source

SidebarModelSuperSource::SidebarModelSuperSource(IQMXSwitcher* switcher, IQMXSwitcherInputSuperSource* superSource,
                                                 QObject* parent)
    : APIInputSuperSourceCallback(superSource, parent), m_switcher(switcher), m_superSource(superSource)
{
    using M = SidebarModelSuperSource;
    // Cut and fill have separate availability masks and so separate lists: the same index can name
    // different inputs in each. Either list may be absent, so each is tested before use.
    std::int32_t mask = 0;
    if (superSource->GetCutInputAvailabilityMask(&mask) >= 0) {
        m_cutSources = new InputSourceModel(switcher, mask, this);
        connect(this, &M::cutChanged, m_cutSources, &InputSourceModel::setCurrentInput);
        connect(m_cutSources, &InputSourceModel::activated, this, &M::cutSourceChanged);
        connect(m_cutSources, &InputSourceModel::inputsChanged, this, &M::cutSourcesChanged);
    }
    if (superSource->GetFillInputAvailabilityMask(&mask) >= 0) {
        m_fillSources = new InputSourceModel(switcher, mask, this);
        connect(this, &M::fillChanged, m_fillSources, &InputSourceModel::setCurrentInput);
        connect(m_fillSources, &InputSourceModel::activated, this, &M::fillSourceChanged);
        connect(m_fillSources, &InputSourceModel::inputsChanged, this, &M::fillSourcesChanged);
    }

    COMPtr<IQMXSwitcherSuperSourceBoxIterator> it;
    // Leaving here also skips the video mode callback created below, which is why flush() tests
    // that pointer.
    if (superSource->CreateIterator(IID_IQMXSwitcherSuperSourceBoxIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return;
    for (;;) {
        COMPtr<IQMXSwitcherSuperSourceBox> box;
        // Compared with S_OK and not tested for a negative result, since a COM iterator signals
        // its end with a success code. The order of the boxes here gives them the indexes that
        // presets and copies use.
        if (it->Next(box.releaseAndGetAddressOf()) != S_OK || !box)
            break;
        m_boxes << new SidebarModelSuperSourceBox(switcher, box.get(), this);
    }
    m_switcherCallback = new APISwitcherCallback(switcher, this);
    connect(m_switcherCallback, &APISwitcherCallback::videoModeChanged, this, &M::onVideoModeChanged);
}

SidebarModelSuperSource::~SidebarModelSuperSource()
{
    // The boxes are children of this object and would be deleted by QObject's destructor, but only
    // after this class's members are gone. Deleting them here ends them earlier, and each leaves
    // its parent's child list as it goes, so none is deleted twice.
    qDeleteAll(m_boxes);
    m_boxes.clear();
}

void SidebarModelSuperSource::flush()
{
    if (m_fillSources)
        m_fillSources->flush();
    if (m_cutSources)
        m_cutSources->flush();
    if (m_switcherCallback) {
        const QScopedValueRollback<bool> ranges(m_flushingRanges, true);
        m_switcherCallback->flush();
    }
    APIInputSuperSourceCallback::flush();
}

void SidebarModelSuperSource::userChangedFillSource(int index)
{
    QMXSwitcherInputId input = -1;
    if (m_fillSources && m_fillSources->selectIndex(index, &input))
        m_superSource->SetInputFill(input);
    // Reported even when the index gave no input and nothing was written, so the view returns to
    // the source the switcher holds. The cut source works the same way.
    handleNotify(qmxSuperSourceInputFillChanged);
}

void SidebarModelSuperSource::userChangedCutSource(int index)
{
    QMXSwitcherInputId input = -1;
    if (m_cutSources && m_cutSources->selectIndex(index, &input))
        m_superSource->SetInputCut(input);
    handleNotify(qmxSuperSourceInputCutChanged);
}

void SidebarModelSuperSource::userChangedArtOption(QMXSwitcherSuperSourceArtOption option)
{
    m_superSource->SetArtOption(option);
    handleNotify(qmxSuperSourceArtOptionChanged);
}
void SidebarModelSuperSource::userChangedPremultiplied(bool enabled)
{
    m_superSource->SetPreMultiplied(enabled ? 1 : 0);
    handleNotify(qmxSuperSourcePreMultipliedChanged);
}
void SidebarModelSuperSource::userChangedClip(double clip)
{
    m_superSource->SetClip(clip);
    handleNotify(qmxSuperSourceClipChanged);
}
void SidebarModelSuperSource::userChangedGain(double gain)
{
    m_superSource->SetGain(gain);
    handleNotify(qmxSuperSourceGainChanged);
}
void SidebarModelSuperSource::userChangedInverse(bool inverse)
{
    m_superSource->SetInverse(inverse ? 1 : 0);
    handleNotify(qmxSuperSourceInverseChanged);
}
void SidebarModelSuperSource::userChangedBorderEnabled(bool enabled)
{
    m_superSource->SetBorderEnabled(enabled ? 1 : 0);
    handleNotify(qmxSuperSourceBorderEnabledChanged);
}

void SidebarModelSuperSource::userChangedBorderColor(double hue, double sat, double luma)
{
    m_superSource->SetBorderHue(hue);
    m_superSource->SetBorderSaturation(sat);
    m_superSource->SetBorderLuma(luma);
    // One notice after the last write, so no report can mix a new hue with the old saturation or
    // luma. Border widths, softness and light source are also written in full before their single
    // notice.
    handleNotify(qmxSuperSourceBorderHueChanged);
}

void SidebarModelSuperSource::userChangedBorderBevelOption(QMXSwitcherBorderBevelOption option)
{
    m_superSource->SetBorderBevel(option);
    handleNotify(qmxSuperSourceBorderBevelChanged);
}

void SidebarModelSuperSource::userChangedBorderWidth(double innerWidth, double outerWidth)
{
    m_superSource->SetBorderWidthIn(innerWidth);
    m_superSource->SetBorderWidthOut(outerWidth);
    handleNotify(qmxSuperSourceBorderWidthInChanged);
}

void SidebarModelSuperSource::userChangedBorderSoftness(double innerSoft, double outerSoft)
{
    m_superSource->SetBorderSoftnessIn(innerSoft);
    m_superSource->SetBorderSoftnessOut(outerSoft);
    handleNotify(qmxSuperSourceBorderSoftnessInChanged);
}

void SidebarModelSuperSource::userChangedBorderBevelSoftness(double soft)
{
    m_superSource->SetBorderBevelSoftness(soft);
    handleNotify(qmxSuperSourceBorderBevelSoftnessChanged);
}
void SidebarModelSuperSource::userChangedBorderBevelPosition(double position)
{
    m_superSource->SetBorderBevelPosition(position);
    handleNotify(qmxSuperSourceBorderBevelPositionChanged);
}

void SidebarModelSuperSource::userChangedBorderLightSource(double direction, double altitude)
{
    m_superSource->SetBorderLightSourceDirection(direction);
    m_superSource->SetBorderLightSourceAltitude(altitude);
    handleNotify(qmxSuperSourceBorderLightSourceDirectionChanged);
}

void SidebarModelSuperSource::userChangedLayoutPreset(int presetIndex)
{
    // The presets describe exactly four boxes. With another count, or when the video mode cannot
    // be read, nothing is written at all.
    if (m_boxes.size() != 4)
        return;
    QMXSwitcherVideoMode mode{};
    if (m_switcher->GetVideoMode(&mode) < 0)
        return;
    SuperSourceBox geometry[4];
    superSourceLayoutPresetGeometry(presetIndex, superSourceAspectOf(mode), geometry);
    for (int k = 0; k < 4; ++k) {
        IQMXSwitcherSuperSourceBox* box = m_boxes[k]->box();
        // Entry k belongs to box k in iterator order. The geometry is in fixed point and converted
        // value by value; the input source is not part of a preset and stays as it was.
        const SuperSourceBox& g = geometry[k];
        box->SetEnabled(g.enabled ? 1 : 0);
        box->SetPositionX(superSourceFixedToDouble(g.x));
        box->SetPositionY(superSourceFixedToDouble(g.y));
        box->SetSize(superSourceFixedToDouble(g.size));
        box->SetCropped(g.cropped ? 1 : 0);
        box->SetCropLeft(superSourceFixedToDouble(g.cropLeft));
        box->SetCropTop(superSourceFixedToDouble(g.cropTop));
        box->SetCropRight(superSourceFixedToDouble(g.cropRight));
        box->SetCropBottom(superSourceFixedToDouble(g.cropBottom));
        // The qualified call skips the box model's own flush, so the values are reported without
        // publishing the source list and ranges again. It follows all of this box's writes, so the
        // report shows the finished layout.
        m_boxes[k]->APISuperSourceBoxCallback::flush();
    }
}

void SidebarModelSuperSource::userCopyBoxSettings(int sourceBoxIndex, const QSet<int>& destBoxes)
{
    if (sourceBoxIndex < 0 || sourceBoxIndex >= m_boxes.size())
        return;
    using B = SidebarModelSuperSourceBox;
    B* source = m_boxes[sourceBoxIndex];
    // The source box replays its state into the chosen boxes through
    // temporary direct connections. The source goes across by input id: the
    // boxes' lists may differ, so a list index would name another input (or
    // none) on a destination; a destination whose list lacks the input
    // keeps its own.
    QList<QMetaObject::Connection> connections;
    QList<int> sorted = destBoxes.values();
    // A QSet has no defined order; sorting makes the boxes be written in ascending order, so a
    // choice of 3 and 1 is written as 1, then 3.
    std::sort(sorted.begin(), sorted.end());
    for (int index : qAsConst(sorted)) {
        // An index without a box is skipped and the remaining destinations are still served.
        if (index < 0 || index >= m_boxes.size())
            continue;
        B* dest = m_boxes[index];
        connections << connect(source, &B::enabledChanged, dest, &B::userChangedEnabled, Qt::DirectConnection)
                    << connect(source, QOverload<QMXSwitcherInputId>::of(&B::sourceChanged), dest,
                               &B::userChangedSourceInput, Qt::DirectConnection)
                    << connect(source, &B::positionChanged, dest, &B::userChangedPosition, Qt::DirectConnection)
                    << connect(source, &B::sizeChanged, dest, &B::userChangedSize, Qt::DirectConnection)
                    << connect(source, &B::cropEnabledChanged, dest, &B::userChangedCropEnabled, Qt::DirectConnection)
                    << connect(source, &B::cropChanged, dest, &B::userChangedCrop, Qt::DirectConnection);
    }
    // Direct connections run the destination slots inside this call, so every write has been made
    // when it returns and the connections can go. Left in place, they would carry each later
    // change of the source box to the destinations. The source's ordinary listeners receive this
    // flush too.
    source->flush();
    for (const QMetaObject::Connection& c : qAsConst(connections))
        disconnect(c);
}

void SidebarModelSuperSource::onVideoModeChanged(QMXSwitcherVideoMode mode)
{
    // The upper limit is the aspect's width: 16 in a 16:9 mode, 4 in a 4:3 mode.
    Q_EMIT borderWidthScaleChanged(0.0, superSourceAspectOf(mode).numerator);
    // On a live mode change the widths are reported again after their new range. Within flush()
    // the wrapper's own flush does that straight afterwards.
    if (!m_flushingRanges)
        handleNotify(qmxSuperSourceBorderWidthInChanged);
}

// The downstream keyer model relaying its wrapper's reports and writing the
// user's changes (each write followed by a report of what the switcher then
// holds, since one it refused or kept brings no notice), one block of
// controls per keyer, and the palette column.
#include "DskPalette.h"

#include "KeyModels.h"
#include "SidebarButtons.h"
#include "SidebarContainer.h"

#include <QCoreApplication>

// ---------------------------------------------------------------- model

SidebarModelDownstreamKey::SidebarModelDownstreamKey(int index, IQMXSwitcherDownstreamKey* keyer,
                                                     IQMXSwitcher* switcher, QObject* parent)
    : QObject(parent), m_index(index), m_keyer(keyer), m_callback(new APIDownstreamKeyCallback(keyer, index, this)),
      m_switcherCallback(new APISwitcherCallback(switcher, this))
{
    using W = APIDownstreamKeyCallback;
    using M = SidebarModelDownstreamKey;
    // The video mode has its own handler because it changes the range of the mask fields. The
    // wrapper's other reports below are passed on unchanged, signal to signal.
    connect(m_switcherCallback, &APISwitcherCallback::videoModeChanged, this, &M::onVideoModeChanged);
    connect(m_callback, &W::rateChanged, this, &M::rateChanged);
    connect(m_callback, &W::inverseChanged, this, &M::inverseChanged);
    connect(m_callback, &W::maskedChanged, this, &M::maskEnabledChanged);
    connect(m_callback, &W::maskRectChanged, this, &M::maskRectChanged);
    connect(m_callback, &W::premultipliedChanged, this, &M::premultipliedEnabledChanged);
    connect(m_callback, &W::clipChanged, this, &M::clipChanged);
    connect(m_callback, &W::gainChanged, this, &M::gainChanged);

    std::int32_t cutMask = 0, fillMask = 0;
    // The masks say which inputs the switcher allows for cut and for fill. The two source lists
    // are made together or, if either query fails, not at all; the methods that use them test for
    // null.
    if (keyer->GetCutInputAvailabilityMask(&cutMask) >= 0 && keyer->GetFillInputAvailabilityMask(&fillMask) >= 0) {
        m_keySources = new InputSourceModel(switcher, cutMask, this);
        m_fillSources = new InputSourceModel(switcher, fillMask, this);
        // The reported input goes to the source list, which announces the selection to the view.
        // userChangedKeySource takes the opposite way and has the list turn a position into an
        // input id.
        connect(m_callback, &W::inputCutChanged, m_keySources, &InputSourceModel::setCurrentInput);
        connect(m_keySources, &InputSourceModel::activated, this, &M::keySourceChanged);
        connect(m_keySources, &InputSourceModel::inputsChanged, this, &M::keySourcesChanged);
        connect(m_callback, &W::inputFillChanged, m_fillSources, &InputSourceModel::setCurrentInput);
        connect(m_fillSources, &InputSourceModel::activated, this, &M::fillSourceChanged);
        connect(m_fillSources, &InputSourceModel::inputsChanged, this, &M::fillSourcesChanged);
    }
}

// Sends the whole state to newly connected controls. The source lists come before the keyer's
// values, so that the choices exist when the current input is reported. The video mode comes last
// and reports the mask again, so the mask fields end with values set under the right range.
void SidebarModelDownstreamKey::flush()
{
    // The index counts from 0 and the title from 1.
    Q_EMIT titleChanged(QCoreApplication::translate("dsk palette", "Key %1").arg(m_index + 1));
    if (m_fillSources)
        m_fillSources->flush();
    if (m_keySources)
        m_keySources->flush();
    m_callback->flush();
    m_switcherCallback->flush();
}

void SidebarModelDownstreamKey::userChangedFillSource(int index)
{
    QMXSwitcherInputId input = -1;
    // A position the list can't resolve writes nothing. The report that follows still runs and
    // puts the selection back to the input in use.
    if (m_fillSources && m_fillSources->selectIndex(index, &input))
        m_keyer->SetInputFill(input);
    m_callback->handleNotify(qmxDSKInputFillChanged);
}

void SidebarModelDownstreamKey::userChangedKeySource(int index)
{
    QMXSwitcherInputId input = -1;
    // Works as for the fill source, with the key's cut input.
    if (m_keySources && m_keySources->selectIndex(index, &input))
        m_keyer->SetInputCut(input);
    m_callback->handleNotify(qmxDSKInputCutChanged);
}

void SidebarModelDownstreamKey::userChangedRate(int frames)
{
    // The bound comes before the cast: -1 would otherwise turn into 4294967295 frames.
    m_keyer->SetRate(std::uint32_t(qMax(0, frames)));
    m_callback->handleNotify(qmxDSKRateChanged);
}
void SidebarModelDownstreamKey::userChangedInverse(bool inverse)
{
    m_keyer->SetInverse(inverse ? 1 : 0);
    m_callback->handleNotify(qmxDSKInverseChanged);
}
void SidebarModelDownstreamKey::userChangedMaskEnabled(bool enabled)
{
    m_keyer->SetMasked(enabled ? 1 : 0);
    m_callback->handleNotify(qmxDSKMaskedChanged);
}

void SidebarModelDownstreamKey::userChangedMaskRect(double left, double top, double right, double bottom)
{
    m_keyer->SetMaskLeft(left);
    m_keyer->SetMaskTop(top);
    m_keyer->SetMaskRight(right);
    m_keyer->SetMaskBottom(bottom);
    // One report serves all four edges, because the wrapper announces the mask as one rectangle.
    // Reporting after the last write keeps a half-changed rectangle from being shown by this call.
    m_callback->handleNotify(qmxDSKMaskTopChanged);
}

void SidebarModelDownstreamKey::userChangedPremultiplied(bool on)
{
    m_keyer->SetPreMultiplied(on ? 1 : 0);
    m_callback->handleNotify(qmxDSKPreMultipliedChanged);
}
void SidebarModelDownstreamKey::userChangedClip(double clip)
{
    m_keyer->SetClip(clip);
    m_callback->handleNotify(qmxDSKClipChanged);
}
void SidebarModelDownstreamKey::userChangedGain(double gain)
{
    m_keyer->SetGain(gain);
    m_callback->handleNotify(qmxDSKGainChanged);
}
void SidebarModelDownstreamKey::userResetMask()
{
    // The switcher picks the reset values, so they are read back and not assumed here.
    m_keyer->ResetMask();
    m_callback->handleNotify(qmxDSKMaskTopChanged);
}

// The mask's range follows the picture's shape, centred on zero: 16 by 9 gives -16 to 16 across
// and -9 to 9 down. The range must be sent before the rectangle, or the fields could hold the new
// values to the old limits.
void SidebarModelDownstreamKey::onVideoModeChanged(QMXSwitcherVideoMode mode)
{
    int w = 16, h = 9;
    keyerMaskAspect(mode, &w, &h);
    Q_EMIT maskRangeChanged(-w, w, -h, h);
    // The fields show the switcher's values in the new range.
    m_callback->handleNotify(qmxDSKMaskTopChanged);
}

// ---------------------------------------------------------------- one keyer's controls

namespace {
QString dskText(const char* text) { return QCoreApplication::translate("downstream key", text); }
// The y coordinate gap pixels under a widget: one at y 35 with height 25 and a gap of 10 gives 70.
int below(const QWidget* w, int gap) { return w->y() + w->height() + gap; }
} // namespace

SidebarWidgetDownstreamKey::SidebarWidgetDownstreamKey(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    m_title = new SidebarWidgetLabel(SidebarWidgetLabel::SectionTitle, this);
    // Shown until the model's flush sends the real title.
    m_title->setText(dskText("Untitled"));
    m_menu = new SidebarWidgetMenuButton(this);
    m_menu->addItem(QCoreApplication::translate("Sidebar Downstream Menu", "Reset Mask"), 0);
    m_rate = new SidebarRateEdit(this);
    m_rateLabel = new SidebarWidgetRateEditLabel(SidebarWidgetLabel::Text, this);
    m_rateLabel->setText(dskText("Rate:"));
    m_rateLabel->setFixedHeight(25);
    m_rateLabel->setRateEdit(m_rate);
    m_sources = new SidebarFragmentKeySources(this);
    m_maskBox = new SidebarWidgetPropertyCheckBox(dskText("Mask"), this);
    m_mask = new SidebarFragmentMask(this);
    m_premultiplied = new SidebarWidgetPropertyCheckBox(dskText("Pre Multiplied Key"), this);
    m_keying = new SidebarFragmentKeying(this);
    // The mask controls set the block's width. The size is fixed before the layout because the
    // menu button is placed from the right edge.
    setFixedSize(m_mask->width(), 436);
    layoutFragment();
}

// Stacks the parts from top to bottom, each placed from the one above it, so the order of the
// moves matters. connectToModels runs it again before it reads positions for the separator lines.
void SidebarWidgetDownstreamKey::layoutFragment()
{
    m_title->adjustSize();
    m_title->move(0, 0);
    m_menu->adjustSize();
    m_menu->move(width() - m_menu->width(), 5);
    m_rateLabel->move(0, 35);
    m_rate->move(94, 35);
    m_sources->move(0, below(m_rate, 10));
    // A separator runs 15 px below the sources; the mask starts 16 below it.
    m_maskBox->move(0, below(m_sources, 15 + 16));
    m_mask->move(0, below(m_maskBox, 10));
    m_premultiplied->move(0, below(m_mask, 15 + 16));
    m_keying->move(0, below(m_premultiplied, 10));
}

// ---------------------------------------------------------------- the palette

SidebarWidgetDownstreamKeys::SidebarWidgetDownstreamKeys(QWidget* parent) : SidebarWidgetBase(parent)
{
    // The height depends on the number of keyers and is set in connectToModels.
    setFixedWidth(304);
    // The border paints a rounded frame; like the other palettes, nothing
    // else fills the corners outside it (they showed the light default
    // window colour).
    setAttribute(Qt::WA_NoSystemBackground);
    m_border = new SidebarWidgetBorder(this, true);
}

// Makes a block of controls for each keyer and joins it to its model both ways: reports go to the
// setters, edits to the userChanged slots, whose report then corrects the control if the switcher
// kept another value. Blocks are appended to m_keys, so this is meant to be called once.
void SidebarWidgetDownstreamKeys::connectToModels(const QList<SidebarModelDownstreamKey*>& models)
{
    using M = SidebarModelDownstreamKey;
    using S = SidebarFragmentKeySources;
    using K = SidebarFragmentKeying;
    for (M* model : models) {
        auto* w = new SidebarWidgetDownstreamKey(this);
        m_keys << w;
        connect(model, &M::titleChanged, w->title(), &QLabel::setText);
        // The menu has a single item, so its id is ignored. Naming the model as context ends the
        // connection when the model is destroyed.
        connect(w->menu(), &SidebarWidgetMenuButton::itemClicked, model, [model](int) { model->userResetMask(); });
        connect(model, &M::inverseChanged, w->keying(), &K::setInvert);
        connect(w->keying(), &K::invertChanged, model, &M::userChangedInverse);
        connect(model, &M::rateChanged, w->rateEdit(), &SidebarRateEdit::setFrames);
        connect(w->rateEdit(), &SidebarRateEdit::framesChanged, model, &M::userChangedRate);
        connect(model, &M::keySourcesChanged, w->sources(), &S::setCutSources);
        connect(model, &M::fillSourcesChanged, w->sources(), &S::setFillSources);
        connect(model, &M::keySourceChanged, w->sources(), &S::setCut);
        connect(w->sources(), &S::cutChanged, model, &M::userChangedKeySource);
        connect(model, &M::fillSourceChanged, w->sources(), &S::setFill);
        connect(w->sources(), &S::fillChanged, model, &M::userChangedFillSource);
        connect(model, &M::maskEnabledChanged, w->maskBox(), &SidebarWidgetPropertyCheckBox::setChecked);
        // The same report checks the box and enables the mask fields, so the two can't disagree.
        connect(model, &M::maskEnabledChanged, w->mask(), &QWidget::setEnabled);
        // clicked comes from the user and not from setChecked, so a report that sets the box is
        // not written back to the switcher.
        connect(w->maskBox(), &QAbstractButton::clicked, model, &M::userChangedMaskEnabled);
        connect(model, &M::maskRangeChanged, w->mask(), &SidebarFragmentMask::setRange);
        connect(model, &M::maskRectChanged, w->mask(), &SidebarFragmentMask::setRect);
        connect(w->mask(), &SidebarFragmentMask::rectChanged, model, &M::userChangedMaskRect);
        connect(model, &M::premultipliedEnabledChanged, w->premultipliedBox(),
                &SidebarWidgetPropertyCheckBox::setChecked);
        // setDisabled turns the value round: a premultiplied key greys out the invert, clip and
        // gain controls, and switching it off frees them.
        connect(model, &M::premultipliedEnabledChanged, w->keying(), &QWidget::setDisabled);
        connect(w->premultipliedBox(), &QAbstractButton::clicked, model, &M::userChangedPremultiplied);
        connect(model, &M::clipChanged, w->keying(), &K::setClip);
        connect(model, &M::gainChanged, w->keying(), &K::setGain);
        connect(w->keying(), &K::clipChanged, model, &M::userChangedClip);
        connect(w->keying(), &K::gainChanged, model, &M::userChangedGain);
    }

    // The margins of 16 above and below, 436 for each block and 31 between blocks add up to 467
    // per keyer plus 1; two keyers make 935.
    setFixedHeight(467 * m_keys.size() + 1);
    m_border->clearLines();
    int y = 16;
    for (int i = 0; i < m_keys.size(); ++i) {
        SidebarWidgetDownstreamKey* w = m_keys[i];
        w->move(16, y);
        // The separators below are taken from the parts' positions, so these must be up to date
        // first.
        w->layoutFragment();
        // Positions inside the block are relative to it, while the border draws in the palette's
        // coordinates; adding y converts them.
        m_border->addLine(y + below(w->sources(), 15));
        m_border->addLine(y + below(w->mask(), 15));
        const int bottom = y + w->height();
        // The line between keyers is left out after the last one. With two, the first block ends
        // at 452, the line is at 467 and the second block starts at 483.
        if (i + 1 < m_keys.size())
            m_border->addLine(bottom + 15);
        y = bottom + 31;
    }
}

// The super source palette's tabs: the box fragment and the layout presets,
// the art layer's sources, key and border, and copying one box's settings to
// the others.
#include "SuperSourcePalette.h"

#include "SidebarButtons.h"
#include "SidebarFragments.h"
#include "StyledControls.h"
#include "SuperSourceModels.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QPainter>
#include <QStackedWidget>

namespace {
// The Qt rectangle bottom: a widget placed at bottom(w) + n leaves n - 1
// free rows under w.
int bottom(const QWidget* w) { return w->y() + w->height() - 1; }

// Takes the translation context by hand, since the file's free functions and shared strings have
// no class of their own to supply it. The catalogue entry is found by context, text and
// disambiguation together; changing one of them loses the translation and the source text is shown
// instead.
QString tr3(const char* context, const char* text, const char* disambiguation)
{
    return QCoreApplication::translate(context, text, disambiguation);
}

SidebarWidgetLabel* label(int style, const QString& text, QWidget* parent)
{
    auto* l = new SidebarWidgetLabel(style, parent);
    l->setText(text);
    return l;
}
} // namespace

// ---------------------------------------------------------------- box fragment

SidebarWidgetSuperSourceBoxFragment::SidebarWidgetSuperSourceBoxFragment(QWidget* parent)
    : SidebarWidgetFragmentBase(parent)
{
    // The catalogue context for the strings looked up below. It has to stay a literal that matches
    // the catalogue, whatever the class is called.
    const char* ctx = "SidebarWidgetSuperSourceBoxFragment";
    setFixedHeight(326);
    m_title = label(SidebarWidgetLabel::SubSectionTitle, tr3(ctx, "Box Control", "supersource presets"), this);
    m_menu = new SidebarWidgetMenuButton(this);
    const char* menuCtx = "Sidebar SuperSource Menu";
    // The item's id is the ResetAction value itself. It travels through itemClicked straight into
    // the box model's userReset(int), so the menu needs no table of its own and the order of the
    // items is free.
    m_menu->addItem(tr3(ctx, "Reset Pos", menuCtx), SidebarModelSuperSourceBox::ResetPosition);
    m_menu->addItem(tr3(ctx, "Reset Size", menuCtx), SidebarModelSuperSourceBox::ResetSize);
    m_menu->addItem(tr3(ctx, "Reset Crop", menuCtx), SidebarModelSuperSourceBox::ResetCrop);
    m_menu->addSeparator();
    m_menu->addItem(tr3(ctx, "Reset All", menuCtx), SidebarModelSuperSourceBox::ResetAll);
    m_controlLabel = label(SidebarWidgetLabel::Text, tr3(ctx, "Control:", "supersource boxes"), this);
    m_boxSelector = new SidebarWidgetComboBox(this);
    m_enable = new SidebarWidgetCheckBox(QStringLiteral("Enable box"), this);
    m_sourceLabel = label(SidebarWidgetLabel::Text, tr3(ctx, "Source:", "supersource boxes"), this);
    m_source = new SidebarWidgetComboBox(this);
    m_position = new SidebarFragmentLabelXYSpinBox(tr3(ctx, "Position:", "supersource boxes"), this);
    m_size = new SidebarWidgetSpinBox(this);
    // The size is a fraction from 0 to 1. A step of 0.01 with two decimals moves the last digit
    // shown by one.
    m_size->setRange(0, 1);
    m_size->setSingleStep(0.01);
    m_size->setDecimals(2);
    m_sizeLabel = new SidebarWidgetSpinBoxLabel(SidebarWidgetLabel::Text, this);
    m_sizeLabel->setText(tr3(ctx, "Size:", "supersource boxes"));
    m_sizeLabel->setSpinBox(m_size);
    m_crop = new SidebarWidgetPropertyCheckBox(tr3(ctx, "Crop", "supersource boxes"), this);
    m_cropFragment = new SidebarFragmentMask(this);
    layoutFragment();
}

// Places the rows from the top down, each hung from the bottom of the row above, so a row that
// changes height pushes the later ones along. A gap of 11 leaves 10 free rows, one of 32 leaves
// 31. Controls start at column 94 and stretch to the right edge, so this must run again when the
// width changes. The fixed height of 326 is not derived from these places and has to be kept in
// step by hand.
void SidebarWidgetSuperSourceBoxFragment::layoutFragment()
{
    const int w = width();
    m_title->move(0, 0);
    m_menu->move(w - m_menu->width(), 7);
    m_controlLabel->move(0, bottom(m_title) + 11);
    m_boxSelector->setGeometry(94, m_controlLabel->y(), w - 94, 25);
    m_enable->move(0, bottom(m_boxSelector) + 11);
    m_sourceLabel->move(0, bottom(m_enable) + 11);
    m_source->setGeometry(94, m_sourceLabel->y(), w - 94, 25);
    m_position->setFixedWidth(w);
    m_position->move(0, bottom(m_source) + 11);
    m_sizeLabel->move(0, bottom(m_position) + 11);
    m_size->setGeometry(94, m_sizeLabel->y(), 70, 25);
    m_crop->move(0, bottom(m_size) + 32);
    m_cropFragment->setFixedWidth(w);
    m_cropFragment->move(0, bottom(m_crop) + 11);
}

// The crop fields need both the box and its crop to be on. This method and setCropEnabled each set
// their own half and read the other from the Crop check box, so the two reports may arrive in
// either order. For example, box on with crop off leaves the fields disabled, and a later
// setCropEnabled(true) finds the check box enabled and opens them.
void SidebarWidgetSuperSourceBoxFragment::setBoxEnabled(bool enabled)
{
    // setChecked does not raise clicked, the signal connectToModels listens to, so a reported
    // state is not sent back to the switcher.
    m_enable->setChecked(enabled);
    for (QWidget* w :
         {static_cast<QWidget*>(m_sourceLabel), static_cast<QWidget*>(m_source), static_cast<QWidget*>(m_position),
          static_cast<QWidget*>(m_sizeLabel), static_cast<QWidget*>(m_size), static_cast<QWidget*>(m_crop)})
        w->setEnabled(enabled);
    m_cropFragment->setEnabled(enabled && m_crop->isChecked());
}

void SidebarWidgetSuperSourceBoxFragment::setCropEnabled(bool enabled)
{
    m_crop->setChecked(enabled);
    // m_crop is enabled or disabled by setBoxEnabled, so its enabled state stands for the box
    // being on. A crop report for a disabled box sets the tick but leaves the fields closed.
    m_cropFragment->setEnabled(enabled && m_crop->isEnabled());
}

// ---------------------------------------------------------------- presets

SidebarWidgetSuperSourceBoxPresets::SidebarWidgetSuperSourceBoxPresets(QWidget* parent)
    : SidebarWidgetFragmentBase(parent)
{
    setFixedHeight(519);
    m_title = label(SidebarWidgetLabel::SubSectionTitle,
                    tr3("SidebarWidgetSuperSourceBoxPresets", "Layout", "supersource presets"), this);
    // Clockwise from the top left, so that pictures 1 and 2 form the top row
    // and 3 and 4 the bottom row.
    const int images[4] = {1, 2, 4, 3};
    const QPoint places[4] = {{37, 34}, {138, 34}, {138, 101}, {37, 101}};
    // The button's place in the list, k, is what layoutButtonPressed later carries, not the
    // picture number: the bottom right button is k = 2 but shows picture 4, and the bottom left
    // one is k = 3 with picture 3.
    for (int k = 0; k < 4; ++k) {
        // The second arg puts a new %1 where %2 stood, leaving one marker for the state. For k = 0
        // the path becomes ":/Sidebar_Layout_1_%1.png", and pm("Push") turns it into
        // ":/Sidebar_Layout_1_Push.png".
        const QString path = QStringLiteral(":/Sidebar_Layout_%1_%2").arg(images[k]).arg(QStringLiteral("%1.png"));
        auto pm = [&](const char* state) { return SwitcherPixmap(path.arg(QLatin1String(state))); };
        auto* b = new SidebarWidgetPixmapButton(this, SwitcherPixmap(), false);
        b->setPixmaps(pm("Default"), pm("Push"));
        b->setCheckedPixmaps(pm("Active"), pm("Push"));
        b->setHoverPixmap(pm("Hover"));
        b->move(places[k]);
        connect(b, &QAbstractButton::pressed, this, &SidebarWidgetSuperSourceBoxPresets::onLayoutButtonPressed);
        m_layoutButtons << b;
    }
    m_stack = new QStackedWidget(this);
}

// Builds one page per box and ties it to that box for good; choosing another box just turns the
// page, so no connection is ever redone. Connecting carries no current values, so the caller
// flushes the boxes afterwards to fill the pages. Pages are appended and earlier ones are not
// removed, so this is meant to run once.
void SidebarWidgetSuperSourceBoxPresets::connectToModels(const QList<SidebarModelSuperSourceBox*>& boxes)
{
    using F = SidebarWidgetSuperSourceBoxFragment;
    using B = SidebarModelSuperSourceBox;
    QStringList names;
    for (int i = 0; i < boxes.size(); ++i)
        names << tr3("SidebarWidgetSuperSourceBoxPresets", "Box %1", "sidebar supersource box").arg(i + 1);
    for (B* box : boxes) {
        auto* f = new F;
        // The position in m_fragments, the page index in the stack and the row in the selector
        // must all be the box's index, since setActiveBox uses one number for the three.
        m_fragments << f;
        // The fragment is created without a parent; the stack becomes its parent here and deletes
        // it.
        m_stack->addWidget(f);
        f->boxSelector()->setItems(names);
        connect(f->menuButton(), &SidebarWidgetMenuButton::itemClicked, box, &B::userReset);
        // activated comes from a choice by the user and not from setCurrentIndex, so the selector
        // updates in setActiveBox do not come back here.
        connect(f->boxSelector(), QOverload<int>::of(&QComboBox::activated), this,
                &SidebarWidgetSuperSourceBoxPresets::setActiveBox);
        connect(box, &B::enabledChanged, f, &F::setBoxEnabled);
        connect(f->enableBox(), &QAbstractButton::clicked, box, &B::userChangedEnabled);
        connect(box, &B::sourcesChanged, f->sourceCombo(), &SidebarWidgetComboBox::setItems);
        // sourceChanged has two overloads, one with the list index and one with the input id. The
        // combo box needs the index, and the list from sourcesChanged must already be in place for
        // it to select a row.
        connect(box, QOverload<int>::of(&B::sourceChanged), f->sourceCombo(), &QComboBox::setCurrentIndex);
        connect(f->sourceCombo(), QOverload<int>::of(&QComboBox::activated), box, &B::userChangedSource);
        connect(box, &B::positionRangeChanged, f->position(), &SidebarFragmentLabelXYSpinBox::setRange);
        connect(box, &B::positionChanged, f->position(), &SidebarFragmentLabelXYSpinBox::setValue);
        connect(f->position(), &SidebarFragmentLabelXYSpinBox::valueChanged, box, &B::userChangedPosition);
        connect(box, &B::sizeChanged, f->sizeBox(), &SidebarWidgetSpinBox::setValue);
        connect(f->sizeBox(), QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, &B::userChangedSize);
        connect(box, &B::cropEnabledChanged, f, &F::setCropEnabled);
        connect(f->cropBox(), &QAbstractButton::clicked, box, &B::userChangedCropEnabled);
        connect(box, &B::cropChanged, f->cropFragment(), &SidebarFragmentMask::setRect);
        connect(box, &B::cropRangeChanged, f->cropFragment(), &SidebarFragmentMask::setRange);
        connect(f->cropFragment(), &SidebarFragmentMask::rectChanged, box, &B::userChangedCrop);
    }
    layoutFragment();
    // With no boxes this does nothing, because setActiveBox refuses an index outside the list.
    setActiveBox(0);
}

void SidebarWidgetSuperSourceBoxPresets::layoutFragment()
{
    m_title->move(0, 0);
    // Button 3 is in the bottom row, so the stack begins below both rows. With buttons h high its
    // bottom is 100 + h and the stack starts at 130 + h, leaving 389 - h of the fixed 519 for a
    // box page of 326.
    const int top = bottom(m_layoutButtons[3]) + 30;
    m_stack->setGeometry(0, top, width(), height() - top);
    // Hidden pages get the width too, so that turning to another box does not show a page of the
    // old width.
    for (SidebarWidgetSuperSourceBoxFragment* f : qAsConst(m_fragments))
        f->setFixedWidth(width());
}

// Counts from 0, and is -1 while there are no box pages.
int SidebarWidgetSuperSourceBoxPresets::activeBox() const { return m_stack->currentIndex(); }

// Turns to the page of the given box, counting from 0. An index outside the list is ignored and
// the present page stays.
void SidebarWidgetSuperSourceBoxPresets::setActiveBox(int index)
{
    if (index < 0 || index >= m_fragments.size())
        return;
    m_stack->setCurrentIndex(index);
    // Each page has its own selector, so all of them are set. Choosing Box 3 on the first page
    // changes that page's selector to row 2; without this loop, coming back to the first page
    // would show it still naming Box 3.
    for (SidebarWidgetSuperSourceBoxFragment* f : qAsConst(m_fragments)) {
        // blockSignals returns the earlier state, and putting that back rather than false keeps a
        // block set by someone else.
        const bool was = f->boxSelector()->blockSignals(true);
        f->boxSelector()->setCurrentIndex(index);
        f->boxSelector()->blockSignals(was);
    }
}

void SidebarWidgetSuperSourceBoxPresets::onLayoutButtonPressed()
{
    // The button is found through sender(), so this works as a slot of the layout buttons. Called
    // in another way, the cast gives null, indexOf gives -1 and nothing is emitted.
    const int k = m_layoutButtons.indexOf(qobject_cast<SidebarWidgetPixmapButton*>(sender()));
    if (k >= 0)
        Q_EMIT layoutButtonPressed(k);
}

// ---------------------------------------------------------------- art

SidebarWidgetSuperSourceArt::SidebarWidgetSuperSourceArt(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    using A = SidebarWidgetSuperSourceArt;
    const char* ctx = "SidebarWidgetSuperSourceArt";
    const char* art = "supersource art";
    const char* border = "supersource border";
    setFixedHeight(875);
    m_keySources = new SidebarFragmentKeySources(this);
    m_placeLabel = label(SidebarWidgetLabel::Text, tr3(ctx, "Place In:", art), this);
    m_background = new SidebarWidgetRadioButton(this);
    m_background->setText(tr3(ctx, "Background", art));
    m_foreground = new SidebarWidgetRadioButton(this);
    m_foreground->setText(tr3(ctx, "Foreground", art));
    m_premultiplied = new SidebarWidgetPropertyCheckBox(tr3(ctx, "Pre Multiplied Key", art), this);
    m_keying = new SidebarFragmentKeying(this);
    m_border = new SidebarWidgetPropertyCheckBox(tr3(ctx, "Border", border), this);
    m_styleLabel = label(SidebarWidgetLabel::Text, tr3(ctx, "Style:", border), this);
    m_style = new SidebarWidgetComboBox(this);
    const std::pair<const char*, QMXSwitcherBorderBevelOption> styles[] = {{"No Bevel", qmxBevelNone},
                                                                           {"Bevel In Out", qmxBevelInOut},
                                                                           {"Bevel In", qmxBevelIn},
                                                                           {"Bevel Out", qmxBevelOut}};
    // The row carries its bevel option as a uint. Reading and selecting go by this value, so rows
    // can be reordered freely, but setBorderStyle must search with the same type.
    for (const auto& s : styles)
        m_style->addItem(QIcon(), tr3(ctx, s.first, border), QVariant::fromValue<uint>(s.second));
    m_colour = new SidebarFragmentColour(this);
    // Negative decimals leave the fragment's own decimals and scale untouched, and a step of 0
    // leaves its own step. Otherwise the scale becomes 1.0, so the number shown is the value
    // itself.
    auto slider = [&](const char* text, int decimals, double step) {
        auto* f = new SidebarFragmentLabelSliderSpinBox(tr3(ctx, text, border), this);
        if (decimals >= 0) {
            f->setDecimals(decimals);
            f->setScale(1.0);
        }
        if (step > 0)
            f->setSingleStep(step);
        return f;
    };
    m_outerWidth = slider("Outer Width:", 2, 0);
    m_innerWidth = slider("Inner Width:", 2, 0);
    // Passing -1 keeps the fragment's own scale for the percentage; just the digits shown are set,
    // separately, to 0. Passing 0 to slider instead would also set the scale to 1.0.
    m_outerSoft = slider("Outer Soften:", -1, 0);
    m_outerSoft->setSuffix(QStringLiteral("%"));
    m_outerSoft->setDecimals(0);
    m_innerSoft = slider("Inner Soften:", -1, 0);
    m_innerSoft->setSuffix(QStringLiteral("%"));
    m_innerSoft->setDecimals(0);
    m_bevelPosition = slider("Bevel Position:", 2, 0.1);
    m_bevelPosition->setRange(0, 1);
    m_bevelSoft = slider("Bevel Soften:", 2, 0.1);
    m_lightLabel = label(SidebarWidgetLabel::SmallText, tr3(ctx, "Light Source:", border), this);
    m_light = new SidebarFragmentLightSource(this);

    connect(m_background, &QAbstractButton::pressed, this, &A::onFgBgChanged);
    connect(m_foreground, &QAbstractButton::pressed, this, &A::onFgBgChanged);
    // The choice is sent on the press, but the button checks itself on the
    // release: the buttons then show again what the switcher last reported,
    // which after a refused choice is the old one.
    connect(m_background, &QAbstractButton::clicked, this, [this] { setArtOption(m_artOption); });
    connect(m_foreground, &QAbstractButton::clicked, this, [this] { setArtOption(m_artOption); });
    connect(m_outerWidth, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &A::onBorderWidthChanged);
    connect(m_innerWidth, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &A::onBorderWidthChanged);
    connect(m_outerSoft, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &A::onBorderSoftChanged);
    connect(m_innerSoft, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &A::onBorderSoftChanged);
    connect(m_style, QOverload<int>::of(&QComboBox::activated), this, &A::onBorderStyleChanged);
    layoutFragment();
    // Before the first report neither radio button is checked, which foreground() takes as
    // background: the cut source, premultiplied and keying controls start disabled.
    updateEnablement();
    updateBorderEnablement();
}

void SidebarWidgetSuperSourceArt::layoutFragment()
{
    const int w = width();
    m_keySources->setFixedWidth(w);
    m_keySources->move(0, 0);
    m_placeLabel->move(0, bottom(m_keySources) + 11);
    m_background->move(94, m_placeLabel->y() + 4);
    m_foreground->move(94, bottom(m_background) + 6);
    m_premultiplied->move(0, bottom(m_foreground) + 32);
    m_keying->setFixedWidth(w);
    m_keying->move(0, bottom(m_premultiplied) + 11);
    m_border->move(0, bottom(m_keying) + 32);
    m_styleLabel->move(0, bottom(m_border) + 11);
    m_style->setGeometry(94, m_styleLabel->y(), w - 94, 25);
    m_colour->setFixedWidth(w);
    m_colour->move(0, bottom(m_style) + 11);
    // The six sliders hang from one another in list order. The first stands 16 below the colour
    // fragment to set the group apart, and the rest follow at 11. A slider added here also needs
    // room in the fixed height of 875.
    QWidget* previous = m_colour;
    int step = 16;
    for (SidebarFragmentLabelSliderSpinBox* f :
         {m_outerWidth, m_innerWidth, m_outerSoft, m_innerSoft, m_bevelPosition, m_bevelSoft}) {
        f->setFixedWidth(w);
        f->move(0, bottom(previous) + step);
        previous = f;
        step = 11;
    }
    m_lightLabel->move(0, bottom(m_bevelSoft) + 16);
    m_light->move(0, m_lightLabel->y() + 18);
}

// Joins controls and model in both directions. Single values that affect nothing else go directly
// between the control and the model. Reports that change which controls are enabled pass through
// this widget's setters, and widths and softness pass through it because the model takes the inner
// and outer values together.
void SidebarWidgetSuperSourceArt::connectToModel(SidebarModelSuperSource* model)
{
    using M = SidebarModelSuperSource;
    using A = SidebarWidgetSuperSourceArt;
    using K = SidebarFragmentKeySources;
    using S = SidebarFragmentLabelSliderSpinBox;
    connect(model, &M::fillSourcesChanged, m_keySources, &K::setFillSources);
    connect(model, &M::fillSourceChanged, m_keySources, &K::setFill);
    connect(m_keySources, &K::fillChanged, model, &M::userChangedFillSource);
    connect(model, &M::cutSourcesChanged, m_keySources, &K::setCutSources);
    connect(model, &M::cutSourceChanged, m_keySources, &K::setCut);
    connect(m_keySources, &K::cutChanged, model, &M::userChangedCutSource);
    connect(model, &M::artOptionChanged, this, &A::setArtOption);
    connect(this, &A::artOptionChanged, model, &M::userChangedArtOption);
    connect(model, &M::premultipliedChanged, this, &A::setPremultipliedEnabled);
    connect(m_premultiplied, &QAbstractButton::clicked, model, &M::userChangedPremultiplied);
    connect(model, &M::clipChanged, m_keying, &SidebarFragmentKeying::setClip);
    connect(model, &M::gainChanged, m_keying, &SidebarFragmentKeying::setGain);
    connect(model, &M::inverseChanged, m_keying, &SidebarFragmentKeying::setInvert);
    connect(m_keying, &SidebarFragmentKeying::clipChanged, model, &M::userChangedClip);
    connect(m_keying, &SidebarFragmentKeying::gainChanged, model, &M::userChangedGain);
    connect(m_keying, &SidebarFragmentKeying::invertChanged, model, &M::userChangedInverse);
    connect(model, &M::borderEnabledChanged, this, &A::setBorderEnabled);
    connect(m_border, &QAbstractButton::clicked, model, &M::userChangedBorderEnabled);
    connect(model, &M::borderBevelOptionChanged, this, &A::setBorderStyle);
    connect(this, &A::borderStyleChanged, model, &M::userChangedBorderBevelOption);
    connect(model, &M::borderColorChanged, m_colour, &SidebarFragmentColour::setColour);
    connect(m_colour, &SidebarFragmentColour::colourChanged, model, &M::userChangedBorderColor);
    // Both width sliders share the one range the model reports, which replaces whatever range they
    // had.
    connect(model, &M::borderWidthScaleChanged, m_innerWidth, &S::setRange);
    connect(model, &M::borderWidthScaleChanged, m_outerWidth, &S::setRange);
    connect(model, &M::borderWidthChanged, this, &A::setBorderWidth);
    connect(this, &A::borderWidthChanged, model, &M::userChangedBorderWidth);
    connect(model, &M::borderSoftnessChanged, this, &A::setBorderSoftness);
    connect(this, &A::borderSoftnessChanged, model, &M::userChangedBorderSoftness);
    connect(model, &M::borderBevelPositionChanged, m_bevelPosition, &S::setValue);
    connect(model, &M::borderBevelSoftnessChanged, m_bevelSoft, &S::setValue);
    connect(m_bevelPosition, &S::valueChanged, model, &M::userChangedBorderBevelPosition);
    connect(m_bevelSoft, &S::valueChanged, model, &M::userChangedBorderBevelSoftness);
    connect(model, &M::borderLightSourceChanged, m_light, &SidebarFragmentLightSource::setValues);
    connect(m_light, &SidebarFragmentLightSource::valuesChanged, model, &M::userChangedBorderLightSource);
}

// Both buttons are asked, so that neither checked, or both checked, counts as background.
bool SidebarWidgetSuperSourceArt::foreground() const { return m_foreground->isChecked() && !m_background->isChecked(); }

void SidebarWidgetSuperSourceArt::onFgBgChanged()
{
    // A sender other than the foreground button means background, so no third control may be
    // connected here. The enabled states are not touched yet; they follow when the report reaches
    // setArtOption.
    Q_EMIT artOptionChanged(sender() == m_foreground ? qmxSuperSourceArtForeground : qmxSuperSourceArtBackground);
}

void SidebarWidgetSuperSourceArt::onBorderWidthChanged(double)
{
    // The argument is one slider's value, but the model wants the pair, so both are read from the
    // controls. The order is inner, then outer, although the outer slider is the upper one.
    Q_EMIT borderWidthChanged(m_innerWidth->value(), m_outerWidth->value());
}

void SidebarWidgetSuperSourceArt::onBorderSoftChanged(double)
{
    Q_EMIT borderSoftnessChanged(m_innerSoft->value(), m_outerSoft->value());
}

void SidebarWidgetSuperSourceArt::onBorderStyleChanged()
{
    // With no row selected the data is invalid and nothing is sent; toUInt would otherwise turn it
    // into 0 and pass that on as a style.
    const QVariant data = m_style->currentData();
    if (data.isValid())
        Q_EMIT borderStyleChanged(QMXSwitcherBorderBevelOption(data.toUInt()));
}

void SidebarWidgetSuperSourceArt::setArtOption(QMXSwitcherSuperSourceArtOption option)
{
    // Kept for the clicked handlers, which call this method again with it to restore the reported
    // choice after a button has checked itself.
    m_artOption = option;
    if (option == qmxSuperSourceArtBackground)
        m_background->setChecked(true);
    else if (option == qmxSuperSourceArtForeground)
        m_foreground->setChecked(true);
    // Both updates are needed, because foreground art opens the key controls and closes the border
    // controls, and background art does the reverse.
    updateEnablement();
    updateBorderEnablement();
}

void SidebarWidgetSuperSourceArt::setPremultipliedEnabled(bool enabled)
{
    m_premultiplied->setChecked(enabled);
    updateEnablement();
}

void SidebarWidgetSuperSourceArt::setBorderEnabled(bool enabled)
{
    m_border->setChecked(enabled);
    updateBorderEnablement();
}

void SidebarWidgetSuperSourceArt::setBorderStyle(QMXSwitcherBorderBevelOption option)
{
    // An option that is not in the list gives -1, which clears the selection.
    // updateBorderEnablement then finds invalid data and keeps the bevel controls disabled.
    m_style->setCurrentIndex(m_style->findData(QVariant::fromValue<uint>(option)));
    updateBorderEnablement();
}

void SidebarWidgetSuperSourceArt::setBorderWidth(double inner, double outer)
{
    m_outerWidth->setValue(outer);
    m_innerWidth->setValue(inner);
}

void SidebarWidgetSuperSourceArt::setBorderSoftness(double inner, double outer)
{
    m_outerSoft->setValue(outer);
    m_innerSoft->setValue(inner);
}

// The cut source and the premultiplied choice apply to foreground art. Clip, gain and invert also
// need premultiplied to be off: foreground with premultiplied ticked leaves the keying fragment
// disabled while the tick box stays usable.
void SidebarWidgetSuperSourceArt::updateEnablement()
{
    const bool fg = foreground();
    m_keySources->setCutEnabled(fg);
    m_premultiplied->setEnabled(fg);
    m_keying->setEnabled(fg && !m_premultiplied->isChecked());
}

// Works in three levels: the Border box needs background art, the style, colour, width and
// softness need the border on as well, and the bevel and light controls need a bevel style on top
// of that. The tick on Border is kept while foreground art disables it, so returning to background
// restores the controls.
void SidebarWidgetSuperSourceArt::updateBorderEnablement()
{
    const bool fg = foreground();
    m_border->setEnabled(!fg);
    const bool active = m_border->isChecked() && !fg;
    for (QWidget* w :
         {static_cast<QWidget*>(m_styleLabel), static_cast<QWidget*>(m_style), static_cast<QWidget*>(m_colour),
          static_cast<QWidget*>(m_outerWidth), static_cast<QWidget*>(m_innerWidth), static_cast<QWidget*>(m_outerSoft),
          static_cast<QWidget*>(m_innerSoft)})
        w->setEnabled(active);
    // Validity is checked first because an empty selection also reads as the number 0, which could
    // be mistaken for a real style.
    const bool bevel = active && m_style->currentData().isValid() && m_style->currentData().toUInt() != qmxBevelNone;
    for (QWidget* w : {static_cast<QWidget*>(m_bevelPosition), static_cast<QWidget*>(m_bevelSoft),
                       static_cast<QWidget*>(m_lightLabel), static_cast<QWidget*>(m_light)})
        w->setEnabled(bevel);
}

// ---------------------------------------------------------------- copy

SidebarWidgetSuperSourceCopy::SidebarWidgetSuperSourceCopy(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    using C = SidebarWidgetSuperSourceCopy;
    const char* ctx = "SidebarWidgetSuperSourceCopy";
    setFixedHeight(220);
    m_fromLabel = label(SidebarWidgetLabel::Text, tr3(ctx, "From:", "supersource box copy"), this);
    m_toLabel = label(SidebarWidgetLabel::Text, tr3(ctx, "To:", "supersource box copy"), this);
    m_toAll = new SidebarWidgetCheckBox(tr3(ctx, "To All Boxes", "supersource box copy"), this);
    m_group = new QButtonGroup(this);
    m_copy = new StyledPushButton(tr3(ctx, "Copy", "supersource box copy"), this);
    connect(m_toAll, &QAbstractButton::toggled, this, &C::onCheckBoxAllChanged);
    connect(m_copy, &QAbstractButton::clicked, this, &C::onCopyButtonPressed);
    // idClicked follows a click by the user, not setChecked, so setBoxCount has to update the Copy
    // button itself after checking the first source.
    connect(m_group, &QButtonGroup::idClicked, this, &C::updateCopyBtnEnablement);
    updateCopyBtnEnablement();
}

// Throws away the old rows and builds new ones for the given number of boxes. The deleted buttons
// leave the button group by themselves, and the lists are emptied at once so nothing reaches a
// deleted widget.
void SidebarWidgetSuperSourceCopy::setBoxCount(int count)
{
    qDeleteAll(m_fromButtons);
    qDeleteAll(m_toBoxes);
    m_fromButtons.clear();
    m_toBoxes.clear();
    for (int i = 1; i <= count; ++i) {
        const QString text = tr3("SidebarWidgetSuperSourceCopy", "Box %1", "sidebar supersource box copy").arg(i);
        auto* to = new SidebarWidgetCheckBox(text, this);
        to->setFixedWidth(90);
        connect(to, &QAbstractButton::toggled, this, &SidebarWidgetSuperSourceCopy::onCheckBoxChanged);
        m_toBoxes << to;
        auto* from = new SidebarWidgetRadioButton(this);
        from->setText(text);
        from->setFixedWidth(90);
        // Labels count from 1 but the group id counts from 0, so checkedId() can be compared
        // directly with an index into m_toBoxes.
        m_group->addButton(from, i - 1);
        m_fromButtons << from;
    }
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    for (SidebarWidgetRadioButton* b : qAsConst(m_fromButtons))
        b->show();
    for (SidebarWidgetCheckBox* b : qAsConst(m_toBoxes))
        b->show();
    // One source is always chosen once there are boxes; with a count of 0 the list is empty and
    // first() must not be called.
    if (count > 0)
        m_fromButtons.first()->setChecked(true);
    updateCopyBtnEnablement();
    layoutFragment();
}

// Two columns with rows 25 apart, and To All Boxes in the row after the last target. At the
// palette's page width of 272 the columns start at 12 and 157; with four boxes To All Boxes lies
// 100 below the first target.
void SidebarWidgetSuperSourceCopy::layoutFragment()
{
    const int w = width();
    m_fromLabel->move(12, 0);
    m_toLabel->move(w - 115, 0);
    for (int i = 0; i < m_fromButtons.size(); ++i)
        m_fromButtons[i]->move(12, m_toLabel->height() + 23 + 25 * i);
    for (int i = 0; i < m_toBoxes.size(); ++i)
        m_toBoxes[i]->move(w - 115, m_toLabel->height() + 19 + 25 * i);
    m_toAll->move(w - 115, m_toLabel->height() + 19 + 25 * m_toBoxes.size());
    // The button must have its final size first, since the next line uses it to put the button in
    // the bottom right corner.
    m_copy->resize(m_copy->sizeHint());
    m_copy->move(w - m_copy->width(), height() - m_copy->height());
    // The panels in paintEvent are drawn around the children's places, so moving the children
    // calls for a repaint.
    update();
}

void SidebarWidgetSuperSourceCopy::onCheckBoxAllChanged()
{
    for (SidebarWidgetCheckBox* b : qAsConst(m_toBoxes)) {
        // Without the block, ticking the first box would call onCheckBoxChanged, which finds the
        // second still unticked and clears To All Boxes. The loop would then read that cleared
        // state, and one box alone would end up ticked.
        const bool was = b->blockSignals(true);
        b->setChecked(m_toAll->isChecked());
        b->blockSignals(was);
    }
    updateCopyBtnEnablement();
}

// Clears To All Boxes as soon as one target is unticked. It does not work the other way: ticking
// the last target by hand leaves To All Boxes as it was.
void SidebarWidgetSuperSourceCopy::onCheckBoxChanged()
{
    for (SidebarWidgetCheckBox* b : qAsConst(m_toBoxes))
        if (!b->isChecked()) {
            // Blocked because the toggle would reach onCheckBoxAllChanged and untick all the other
            // targets too.
            const bool was = m_toAll->blockSignals(true);
            m_toAll->setChecked(false);
            m_toAll->blockSignals(was);
            break;
        }
    updateCopyBtnEnablement();
}

void SidebarWidgetSuperSourceCopy::updateCopyBtnEnablement()
{
    const int source = m_group->checkedId();
    bool any = false;
    // A box cannot be copied onto itself, so its own tick does not count: with source 1 and just
    // target 1 ticked, Copy stays disabled. With no source checked, checkedId() is -1.
    for (int i = 0; i < m_toBoxes.size(); ++i)
        any = any || (i != source && m_toBoxes[i]->isChecked());
    m_copy->setEnabled(source >= 0 && any);
}

void SidebarWidgetSuperSourceCopy::onCopyButtonPressed()
{
    const int source = m_group->checkedId();
    if (source < 0)
        return;
    QSet<int> dest;
    for (int i = 0; i < m_toBoxes.size(); ++i)
        if (m_toAll->isChecked() || m_toBoxes[i]->isChecked())
            dest.insert(i);
    // To All Boxes includes the source, which is taken out here. With four boxes and source 1 the
    // request carries targets 0, 2 and 3; if nothing is left, no request is made.
    dest.remove(source);
    if (!dest.isEmpty())
        Q_EMIT copyBoxSettingsRequest(source, dest);
}

void SidebarWidgetSuperSourceCopy::paintEvent(QPaintEvent* event)
{
    // The base paints first so that the panels and the arrow lie on top of it.
    SidebarWidgetFragmentBase::paintEvent(event);
    if (m_toBoxes.isEmpty() || m_fromButtons.isEmpty())
        return;
    QRect to = m_toAll->geometry();
    for (QWidget* b : qAsConst(m_toBoxes))
        to = to.united(b->geometry());
    QRect from;
    for (QWidget* b : qAsConst(m_fromButtons))
        from = from.united(b->geometry());
    // The source column is one row shorter, having no counterpart to To All Boxes, so it takes the
    // other column's height to make the two panels equally tall.
    from.setHeight(to.height());
    static const QPixmap arrow(QStringLiteral(":/Sidebar_Property_arrow_right.png"));

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const QRect& r : {from, to}) {
        // The margin of 12 matches the column's x of 12, so the left panel begins exactly at the
        // widget's edge.
        const QRect grown = r.adjusted(-12, -10, 12, 10);
        p.setBrush(UiColours::settingsLine);
        // Filling the whole shape in the line colour and then a shape one pixel smaller on top
        // leaves a one-pixel outline without using a pen.
        p.drawRoundedRect(grown, 5, 5);
        p.setBrush(UiColours::frameDark);
        p.drawRoundedRect(grown.adjusted(1, 1, -1, -1), 5, 5);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!arrow.isNull()) {
        // A pixmap's size is in device pixels while the painter works in logical ones. A 40 pixel
        // wide arrow with a ratio of 2 is drawn 20 wide, so it is moved left by 10 to be centred.
        const QSize size = arrow.size() / arrow.devicePixelRatio();
        const int cx = (from.right() + to.left()) / 2;
        const int cy = (from.top() + to.bottom()) / 2;
        p.drawPixmap(cx - size.width() / 2, cy - size.height() / 2, arrow);
    }
}

// ---------------------------------------------------------------- palette

SidebarWidgetSuperSource::SidebarWidgetSuperSource(QWidget* parent) : SidebarWidgetBase(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(304);
    m_border = new SidebarWidgetBorder(this, true);
    m_tabs = new SidebarWidgetTabButtons(this);
    m_tabs->setFixedSize(width(), 27);
    // The tabs must be in the same order as the pages added to the stack below, because the tab
    // index is used directly as the page index.
    for (const char* text : {"Presets", "Art", "Copy"})
        m_tabs->addTab(tr3("SidebarWidgetSuperSource", text, "sidebar supersource tab"));
    m_stack = new QStackedWidget(this);
    m_stack->move(16, m_tabs->height() + 15);
    // Leaves a margin of 16 on both sides: 304 - 32 gives pages 272 wide.
    m_stack->setFixedWidth(width() - 32);
    m_presets = new SidebarWidgetSuperSourceBoxPresets;
    m_art = new SidebarWidgetSuperSourceArt;
    m_copy = new SidebarWidgetSuperSourceCopy;
    m_stack->addWidget(m_presets);
    m_stack->addWidget(m_art);
    m_stack->addWidget(m_copy);
    // Connected after the pages are added, because adding the first page already raises
    // currentChanged. Later a click on a tab changes the stack, and the stack's signal then brings
    // onTabChanged, so the page decides the layout.
    connect(m_stack, &QStackedWidget::currentChanged, this, &SidebarWidgetSuperSource::onTabChanged);
    connect(m_tabs, &SidebarWidgetTabButtons::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);
}

void SidebarWidgetSuperSource::connectToModel(SidebarModelSuperSource* model)
{
    const QList<SidebarModelSuperSourceBox*> boxes = model->boxes();
    m_presets->connectToModels(boxes);
    m_art->connectToModel(model);
    m_copy->setBoxCount(boxes.size());
    // Must follow the presets' connections: flush makes the box report its state, and a report
    // sent before them would reach no control.
    for (SidebarModelSuperSourceBox* box : boxes)
        box->flush();
    connect(m_presets, &SidebarWidgetSuperSourceBoxPresets::layoutButtonPressed, model,
            &SidebarModelSuperSource::userChangedLayoutPreset);
    connect(m_copy, &SidebarWidgetSuperSourceCopy::copyBoxSettingsRequest, model,
            &SidebarModelSuperSource::userCopyBoxSettings);
    m_stack->setCurrentIndex(0);
    // The stack emits nothing when page 0 is already current, so the sizes and lines are set up by
    // a direct call.
    onTabChanged(0);
}

void SidebarWidgetSuperSource::onTabChanged(int index)
{
    m_tabs->setCurrent(index);
    QWidget* page = m_stack->widget(index);
    if (!page)
        return;
    m_stack->setFixedHeight(page->height());
    // The 31 is the gap of 15 above the page and 16 below it. With tabs 27 high the palette
    // becomes 577 high for the presets, 933 for the art and 278 for the copy page.
    setFixedHeight(m_tabs->height() + page->height() + 31);
    // Lay the page out now so the lines land on the children's places.
    if (auto* fragment = qobject_cast<SidebarWidgetFragmentBase*>(page))
        fragment->layoutFragment();
    // The lines belong to the page that was shown before. The copy page adds none, since it paints
    // its own panels.
    m_border->clearLines();
    if (page == m_presets) {
        m_border->addLineBelow(m_presets->layoutButtons().last(), 13);
        // Measured from the layout button, yet the line falls within the box fragment, which
        // starts 30 below that button's bottom. Moving rows in the fragment means adjusting this
        // distance too.
        m_border->addLineBelow(m_presets->layoutButtons().last(), 244);
    } else if (page == m_art) {
        m_border->addLineAbove(m_art->premultipliedBox(), 16);
        m_border->addLineBelow(m_art->keying(), 15);
    }
    update();
}

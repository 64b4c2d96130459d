// The transition parameter pages: mix, dip, stinger, wipe and DVE, laid out
// by pixel, each showing its model's reports and signalling the user's
// changes.
#include "TransitionPages.h"

#include "SidebarButtons.h"
#include "SidebarContainer.h"
#include "SidebarWidgets.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

namespace {
// The Qt rectangle bottom: a widget placed at bottom(w) + n leaves n - 1
// free rows under w.
int bottom(const QWidget* w) { return w->y() + w->height() - 1; }

// The context is passed by hand because the constructors below use several contexts within one
// class. Both strings are lookup keys for the translation, so changing either one loses the
// translated text and shows the source text instead.
QString tr2(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

// A square picture button whose four state pictures follow from a path
// holding "%1" for the state.
SidebarWidgetPixmapButton* pictureButton(const QString& path, QWidget* parent)
{
    auto* b = new SidebarWidgetPixmapButton(parent, SwitcherPixmap(path.arg(QStringLiteral("Default"))), false);
    b->setPixmaps(SwitcherPixmap(path.arg(QStringLiteral("Default"))), SwitcherPixmap(path.arg(QStringLiteral("Push"))));
    b->setCheckedPixmaps(SwitcherPixmap(path.arg(QStringLiteral("Active"))), SwitcherPixmap(path.arg(QStringLiteral("Push"))));
    b->setHoverPixmap(SwitcherPixmap(path.arg(QStringLiteral("Hover"))));
    return b;
}

SidebarWidgetLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* l = new SidebarWidgetLabel(SidebarWidgetLabel::Text, parent);
    l->setText(text);
    return l;
}

// Takes the edit as an argument, so the callers create the edit first and the label second. The
// width limit of 94 matches the column where the layouts place the edits, which keeps a long text
// from running under the field.
SidebarWidgetRateEditLabel* makeRateLabel(const QString& text, SidebarRateEdit* edit, QWidget* parent)
{
    auto* l = new SidebarWidgetRateEditLabel(SidebarWidgetLabel::Text, parent);
    l->setText(text);
    l->setMaximumSize(94, 25);
    l->setRateEdit(edit);
    return l;
}
} // namespace

// ---------------------------------------------------------------- mix

SidebarWidgetMixTransition::SidebarWidgetMixTransition(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    m_rate = new SidebarRateEdit(this);
    m_rateLabel = makeRateLabel(tr2("mix transition rate", "Rate:"), m_rate, this);
    connect(m_rate, &SidebarRateEdit::framesChanged, this, &SidebarWidgetMixTransition::rateChanged);
    setFixedHeight(25);
}

void SidebarWidgetMixTransition::layoutFragment()
{
    m_rateLabel->move(0, 0);
    m_rate->move(94, 0);
}

// Without the blocker, framesChanged from the edit would be passed on as rateChanged, and a value
// reported by the model would go out again as if the user had typed it. The block ends when the
// method returns.
void SidebarWidgetMixTransition::setRate(int frames)
{
    const QSignalBlocker block(m_rate);
    m_rate->setFrames(frames);
}

// ---------------------------------------------------------------- dip

SidebarWidgetDipTransition::SidebarWidgetDipTransition(QWidget* parent) : SidebarWidgetMixTransition(parent)
{
    m_sourceLabel = textLabel(tr2("dip transition", "Dip Source:"), this);
    m_source = new SidebarWidgetComboBox(this);
    // QComboBox emits activated when the user picks an entry and not when setCurrentIndex is
    // called. That is why setSource needs no signal blocker, and why currentIndexChanged would be
    // the wrong signal to connect here.
    connect(m_source, QOverload<int>::of(&QComboBox::activated), this, &SidebarWidgetDipTransition::sourceChanged);
    // The second row starts at 35 and is 25 high, so the page ends at 60. A further row in
    // layoutFragment needs this number raised too, or it is cut off.
    setFixedHeight(60);
}

// Keeps the rate row of the base at the top and adds the source row below it. The combo box takes
// what is left of the width beside the 94 wide label, so the page must have its final width before
// this runs.
void SidebarWidgetDipTransition::layoutFragment()
{
    SidebarWidgetMixTransition::layoutFragment();
    m_sourceLabel->setGeometry(0, 35, 94, 25);
    m_source->setGeometry(94, 35, width() - 94, 25);
}

void SidebarWidgetDipTransition::setSource(int index) { m_source->setCurrentIndex(index); }
void SidebarWidgetDipTransition::setSourceList(const QStringList& sources) { m_source->setItems(sources); }

// ---------------------------------------------------------------- stinger

SidebarWidgetStingerTransition::SidebarWidgetStingerTransition(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    m_sourceLabel = textLabel(tr2("stinger transition", "Source:"), this);
    m_source = new SidebarWidgetComboBox(this);
    m_duration = new SidebarRateEdit(this);
    m_durationLabel = makeRateLabel(tr2("stinger duration", "Clip Duration:"), m_duration, this);
    m_trigger = new SidebarRateEdit(this);
    m_triggerLabel = makeRateLabel(tr2("stinger trigger point", "Trigger Point:"), m_trigger, this);
    m_mix = new SidebarRateEdit(this);
    m_mixLabel = makeRateLabel(tr2("stinger mix rate", "Mix Rate:"), m_mix, this);
    m_preroll = new SidebarRateEdit(this);
    m_prerollLabel = makeRateLabel(tr2("stinger pre roll", "Pre Roll:"), m_preroll, this);
    // Reaches the QLabel children made so far, so a label added below this loop has to get its
    // height on its own. The limit to direct children keeps labels nested inside other widgets
    // untouched.
    for (QLabel* l : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        l->setFixedHeight(25);
    m_premultiplied = new SidebarWidgetPropertyCheckBox(tr2("stringer transition", "Pre Multiplied Key"), this);
    m_keying = new SidebarFragmentKeying(this);

    using S = SidebarWidgetStingerTransition;
    connect(m_source, QOverload<int>::of(&QComboBox::activated), this, &S::sourceChanged);
    connect(m_duration, &SidebarRateEdit::framesChanged, this, &S::durationChanged);
    connect(m_trigger, &SidebarRateEdit::framesChanged, this, &S::triggerChanged);
    connect(m_mix, &SidebarRateEdit::framesChanged, this, &S::mixChanged);
    connect(m_preroll, &SidebarRateEdit::framesChanged, this, &S::prerollChanged);
    // The clicked signal carries the new checked state and comes from the user's click, not from
    // setChecked. The click is only reported here; the keying group changes its enabled state when
    // setPremultiplied is called.
    connect(m_premultiplied, &QAbstractButton::clicked, this, &S::premultipliedChanged);
    connect(m_keying, &SidebarFragmentKeying::clipChanged, this, &S::clipChanged);
    connect(m_keying, &SidebarFragmentKeying::gainChanged, this, &S::gainChanged);
    connect(m_keying, &SidebarFragmentKeying::invertChanged, this, &S::inverseChanged);
    setFixedHeight(345);
}

// Works from top to bottom, each position depending on the widget placed just before, so the steps
// can't be reordered freely. The larger step of 32 before the check box sets the key settings
// apart from the timing rows.
void SidebarWidgetStingerTransition::layoutFragment()
{
    m_sourceLabel->move(0, 0);
    m_source->setGeometry(94, 0, width() - 94, 25);
    int y = bottom(m_source) + 11;
    const QList<QPair<QWidget*, SidebarRateEdit*>> rows = {
        {m_durationLabel, m_duration}, {m_triggerLabel, m_trigger}, {m_mixLabel, m_mix}, {m_prerollLabel, m_preroll}};
    // The source box ends at row 24, so the first timing row lands at 35. With edits 25 high the
    // following rows come to 70, 105 and 140. The step is taken from the edit and not from its
    // label.
    for (const auto& row : rows) {
        row.first->move(0, y);
        row.second->move(94, y);
        y = bottom(row.second) + 11;
    }
    m_premultiplied->move(0, bottom(m_preroll) + 32);
    m_keying->move(0, bottom(m_premultiplied) + 11);
}

void SidebarWidgetStingerTransition::setSource(int index) { m_source->setCurrentIndex(index); }
void SidebarWidgetStingerTransition::setSourceList(const QStringList& sources) { m_source->setItems(sources); }

namespace {
// Gives the four timing setters below the same silence that setRate has: the edit's framesChanged
// is held back while the model's value is put in, so no duration, trigger, mix or pre-roll change
// is reported.
void showFrames(SidebarRateEdit* edit, int frames)
{
    const QSignalBlocker block(edit);
    edit->setFrames(frames);
}
} // namespace

void SidebarWidgetStingerTransition::setDuration(int frames) { showFrames(m_duration, frames); }
void SidebarWidgetStingerTransition::setTrigger(int frames) { showFrames(m_trigger, frames); }
void SidebarWidgetStingerTransition::setMix(int frames) { showFrames(m_mix, frames); }
void SidebarWidgetStingerTransition::setPreroll(int frames) { showFrames(m_preroll, frames); }

// The clip, gain and invert group is usable only while premultiplied is off, so the enabled state
// is the reverse of the flag. It is set on each call, which also brings the group in line when the
// check box already had that value.
void SidebarWidgetStingerTransition::setPremultiplied(bool on)
{
    const QSignalBlocker block(m_premultiplied);
    m_premultiplied->setChecked(on);
    m_keying->setEnabled(!on);
}

// No blocker is set in these three, and the keying group's change signals are wired straight to
// the page's own. Keeping the setters silent therefore rests on the setters of
// SidebarFragmentKeying.
void SidebarWidgetStingerTransition::setClip(double clip) { m_keying->setClip(clip); }
void SidebarWidgetStingerTransition::setGain(double gain) { m_keying->setGain(gain); }
void SidebarWidgetStingerTransition::setInverse(bool inverse) { m_keying->setInvert(inverse); }

// ---------------------------------------------------------------- wipe

namespace {
// The values are bits to be added up, which is why they go 1, 2, 4. A row with 7 uses both
// position axes and symmetry, one with 2 only the vertical position, and one with 0 none of them.
enum WipeFlag { HorizontalPosition = 1, VerticalPosition = 2, Symmetry = 4 };
struct WipeRow {
    int image;
    QMXSwitcherPatternStyle pattern;
    int flags;
};
// The order of the rows is the order of the buttons on screen, six to a line. The image number is
// a separate key into the picture set and doesn't follow that order: the tenth row shows image 12
// and the twelfth image 10. Moving a row moves its button and changes the index that patternButton
// and patternAt take.
const WipeRow kWipeRows[18] = {
    {1, qmxPatternLeftToRightBar, 0},         {2, qmxPatternTopToBottomBar, 0},
    {3, qmxPatternHorizontalBarnDoor, 1},     {4, qmxPatternVerticalBarnDoor, 2},
    {5, qmxPatternCornersInFourBox, 7},       {6, qmxPatternRectangleIris, 7},
    {7, qmxPatternDiamondIris, 7},            {8, qmxPatternCircleIris, 7},
    {9, qmxPatternTopLeftBox, 4},             {12, qmxPatternTopRightBox, 4},
    {11, qmxPatternBottomRightBox, 4},        {10, qmxPatternBottomLeftBox, 4},
    {13, qmxPatternTopCentreBox, 1},          {16, qmxPatternRightCentreBox, 2},
    {14, qmxPatternBottomCentreBox, 1},       {15, qmxPatternLeftCentreBox, 2},
    {17, qmxPatternTopLeftDiagonal, 4},       {18, qmxPatternTopRightDiagonal, 4},
};
} // namespace

SidebarWidgetWipeTransition::SidebarWidgetWipeTransition(QWidget* parent) : SidebarWidgetMixTransition(parent)
{
    for (const WipeRow& row : kWipeRows) {
        // Each arg call fills the lowest numbered marker left. For image 5 the first gives
        // ":/Sidebar_Transition_5_%2", and the second turns "%2" into "%1.png", which leaves a
        // fresh "%1" for pictureButton to fill with the state.
        const QString path = QStringLiteral(":/Sidebar_Transition_%1_%2").arg(row.image).arg(QStringLiteral("%1.png"));
        m_patterns.append({row.pattern, pictureButton(path, this), row.flags});
    }
    const char* ctx = "wipe transition";
    m_symmetry = new SidebarFragmentLabelSliderSpinBox(tr2(ctx, "Symmetry:"), this);
    m_position = new SidebarFragmentLabelXYSpinBox(tr2(ctx, "Position:"), this);
    // Both axes run from 0 to 1 in steps of 0.01. Four decimals are shown, finer than the step, so
    // a reported position that lies between two steps is not rounded to the nearest step on
    // display.
    m_position->setRange(0, 1, 0, 1);
    m_position->setIncrement(0.01, 0.01);
    m_position->setDecimals(4, 4);
    m_direction = new SidebarFragmentDirection(this);
    m_borderLabel = new SidebarWidgetLabel(SidebarWidgetLabel::SubSectionTitle, this);
    m_borderLabel->setText(tr2(ctx, "Border"));
    m_width = new SidebarFragmentLabelSliderSpinBox(tr2(ctx, "Width:"), this);
    m_softness = new SidebarFragmentLabelSliderSpinBox(tr2(ctx, "Softness:"), this);
    m_fillLabel = textLabel(tr2(ctx, "Fill Source:"), this);
    m_fill = new SidebarWidgetComboBox(this);
    const QString percent = tr2(ctx, "%");
    m_symmetry->setSuffix(percent);
    m_width->setSuffix(percent);
    m_softness->setSuffix(percent);

    using W = SidebarWidgetWipeTransition;
    // All pattern buttons share one slot, which finds out by sender() which of them was clicked. A
    // new row in the table therefore needs no connection of its own.
    for (const WipePatternButton& p : qAsConst(m_patterns))
        connect(p.button, &QAbstractButton::clicked, this, &W::onStyleButtonClicked);
    connect(m_symmetry, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &W::symmetryChanged);
    connect(m_position, &SidebarFragmentLabelXYSpinBox::valueChanged, this, &W::offsetChanged);
    connect(m_width, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &W::borderSizeChanged);
    connect(m_softness, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &W::softnessChanged);
    connect(m_fill, QOverload<int>::of(&QComboBox::activated), this, &W::borderSourceChanged);
    connect(m_direction, &SidebarFragmentDirection::reverseChanged, this, &W::reverseChanged);
    connect(m_direction, &SidebarFragmentDirection::flipFlopChanged, this, &W::flipFlopChanged);
    setFixedHeight(536);
}

SidebarWidgetWipeTransition::~SidebarWidgetWipeTransition() = default;

// Places the inherited rate row itself, below the pattern grid, and so doesn't call the base
// version, which would put that row at the top over the buttons.
void SidebarWidgetWipeTransition::layoutFragment()
{
    for (int i = 0; i < m_patterns.size(); ++i)
        m_patterns[i].button->move(3 + 45 * (i % 6), 45 * (i / 6));
    m_rateLabel->move(0, 159);
    m_rate->move(94, 159);
    m_symmetry->move(0, bottom(m_rate) + 40);
    m_position->move(0, bottom(m_symmetry) + 11);
    m_direction->move(0, bottom(m_position) + 32);
    m_borderLabel->move(0, bottom(m_direction) + 32);
    m_softness->move(0, bottom(m_borderLabel) + 11);
    m_width->move(0, bottom(m_softness) + 11);
    m_fillLabel->move(0, bottom(m_width) + 11);
    m_fill->move(94, m_fillLabel->y());
    m_fill->setFixedWidth(width() - 94);
}

// Goes through every button so that the one lit before is switched off. The matching row's flags
// then decide which of symmetry and the two position axes can be used. With a pattern that is not
// in the table no button stays lit, and the enabled states remain as they were.
void SidebarWidgetWipeTransition::setPattern(QMXSwitcherPatternStyle pattern)
{
    for (const WipePatternButton& p : qAsConst(m_patterns)) {
        const bool match = p.pattern == pattern;
        p.button->setCheckedState(match);
        if (match) {
            m_symmetry->setEnabled(p.flags & Symmetry);
            m_position->setEnabled(p.flags & HorizontalPosition, p.flags & VerticalPosition);
        }
    }
}

// Besides showing the size, this decides whether the fill source can be used: a value of 0
// disables the label and the box, anything above enables them. Moving the slider only emits
// borderSizeChanged, so the two follow when the size is reported back here.
void SidebarWidgetWipeTransition::setBorderSize(double size)
{
    m_width->setValue(size);
    // The fill only shows with a border; while the user drags, the handle's
    // value counts.
    const bool border = m_width->value() > 0;
    m_fillLabel->setEnabled(border);
    m_fill->setEnabled(border);
}

void SidebarWidgetWipeTransition::setBorderSource(int index) { m_fill->setCurrentIndex(index); }
void SidebarWidgetWipeTransition::setBorderSourceList(const QStringList& sources) { m_fill->setItems(sources); }
void SidebarWidgetWipeTransition::setSymmetry(double symmetry) { m_symmetry->setValue(symmetry); }
void SidebarWidgetWipeTransition::setSoftness(double soft) { m_softness->setValue(soft); }
void SidebarWidgetWipeTransition::setOffset(double hOffset, double vOffset) { m_position->setValue(hOffset, vOffset); }
void SidebarWidgetWipeTransition::setReverse(bool reverse) { m_direction->setReverse(reverse); }
void SidebarWidgetWipeTransition::setFlipFlop(bool flipflop) { m_direction->setFlipFlop(flipflop); }

// Only reports the choice; which button is lit is decided in setPattern. Since sender() is null
// outside a signal call, calling this directly finds no button and emits nothing.
void SidebarWidgetWipeTransition::onStyleButtonClicked()
{
    for (const WipePatternButton& p : qAsConst(m_patterns)) {
        if (p.button == sender()) {
            Q_EMIT patternChanged(p.pattern);
            return;
        }
    }
}

// ---------------------------------------------------------------- DVE

namespace {
struct DVERow {
    const char* picture;
    int number; // -1: the picture has no number
    QMXSwitcherDVETransitionStyle style;
};
// The first 32 rows must stay in four groups of eight, in the order of m_groupNames, because the
// constructor deals them out to the pages by position. Number 5 is absent since the middle cell
// holds a fixed picture. The picture name is not the style name: the "Swoosh" pictures belong to
// the push styles and the "Infinite" ones to the swoosh styles. The three rows with -1 come last
// and stay off the pages.
const DVERow kDVERows[35] = {
    {"Swoosh", 1, qmxDVEPushTopLeft},        {"Swoosh", 2, qmxDVEPushTop},
    {"Swoosh", 3, qmxDVEPushTopRight},       {"Swoosh", 4, qmxDVEPushLeft},
    {"Swoosh", 6, qmxDVEPushRight},          {"Swoosh", 7, qmxDVEPushBottomLeft},
    {"Swoosh", 8, qmxDVEPushBottom},         {"Swoosh", 9, qmxDVEPushBottomRight},
    {"Squeeze", 1, qmxDVESqueezeTopLeft},    {"Squeeze", 2, qmxDVESqueezeTop},
    {"Squeeze", 3, qmxDVESqueezeTopRight},   {"Squeeze", 4, qmxDVESqueezeLeft},
    {"Squeeze", 6, qmxDVESqueezeRight},      {"Squeeze", 7, qmxDVESqueezeBottomLeft},
    {"Squeeze", 8, qmxDVESqueezeBottom},     {"Squeeze", 9, qmxDVESqueezeBottomRight},
    {"Spin", 1, qmxDVESpinCCWTopRight},      {"Spin", 2, qmxDVESpinCWTopLeft},
    {"Spin", 3, qmxDVESpinCCWBottomRight},   {"Spin", 4, qmxDVESpinCWBottomLeft},
    {"Spin", 6, qmxDVESpinCWTopRight},       {"Spin", 7, qmxDVESpinCCWTopLeft},
    {"Spin", 8, qmxDVESpinCWBottomRight},    {"Spin", 9, qmxDVESpinCCWBottomLeft},
    {"Infinite", 1, qmxDVESwooshTopLeft},    {"Infinite", 2, qmxDVESwooshTop},
    {"Infinite", 3, qmxDVESwooshTopRight},   {"Infinite", 4, qmxDVESwooshLeft},
    {"Infinite", 6, qmxDVESwooshRight},      {"Infinite", 7, qmxDVESwooshBottomLeft},
    {"Infinite", 8, qmxDVESwooshBottom},     {"Infinite", 9, qmxDVESwooshBottomRight},
    {"CCWSpin", -1, qmxDVEGraphicCCWSpin},   {"CWSpin", -1, qmxDVEGraphicCWSpin},
    {"LogoWipe", -1, qmxDVEGraphicLogoWipe},
};

// The static is built on the first call, not at program start, so the pixmap is created when the
// application object already exists. The middle cells of all pages then share this one picture.
const SwitcherPixmap& centrePicture()
{
    static const SwitcherPixmap picture(QStringLiteral(":/Sidebar_Swoosh_5_Default.png"));
    return picture;
}

// Starts hidden by an explicit hide, so showing the host later doesn't bring the button up along
// with it. It appears and disappears through showEvent and hideEvent of the DVE page.
SidebarWidgetPixmapButton* roundPager(const char* side, QWidget* parent)
{
    const QString path = QStringLiteral(":/Sidebar_Pager_%1_%2.png").arg(QLatin1String(side));
    auto* b = new SidebarWidgetPixmapButton(parent, SwitcherPixmap(path.arg(QStringLiteral("Default"))), true);
    b->setPixmaps(SwitcherPixmap(path.arg(QStringLiteral("Default"))), SwitcherPixmap(path.arg(QStringLiteral("Push"))));
    b->setHoverPixmap(SwitcherPixmap(path.arg(QStringLiteral("Hover"))));
    b->hide();
    return b;
}
} // namespace

SidebarWidgetDVETransition::SidebarWidgetDVETransition(QWidget* parent) : SidebarWidgetMixTransition(parent)
{
    const char* groupCtx = "dve transition style group";
    m_groupNames << tr2(groupCtx, "Push") << tr2(groupCtx, "Squeeze") << tr2(groupCtx, "Spin") << tr2(groupCtx, "Swoosh");

    for (const DVERow& row : kDVERows) {
        // Both forms end in a "%1" left for the state, as in ":/Sidebar_Squeeze_4_%1.png" and
        // ":/Sidebar_LogoWipe_%1.png". In the first form the two-argument arg replaces both
        // markers in one pass, so the inserted "%1.png" isn't taken for a marker again.
        const QString path = row.number < 0
                                 ? QStringLiteral(":/Sidebar_%1_%2").arg(QLatin1String(row.picture), QStringLiteral("%1.png"))
                                 : QStringLiteral(":/Sidebar_%1_%2_%3")
                                       .arg(QLatin1String(row.picture))
                                       .arg(row.number)
                                       .arg(QStringLiteral("%1.png"));
        auto* button = pictureButton(path, this);
        m_styles.append({row.style, button});
        if (row.number < 0)
            m_graphicButtons.append(button);
    }

    for (int placed = 0; placed < 32;) {
        auto* page = new QWidget;
        page->setContentsMargins(0, 0, 0, 0);
        auto* grid = new QGridLayout(page);
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        for (int cell = 0; cell < 9; ++cell) {
            if (cell == 4) {
                auto* centre = new QLabel(page);
                centre->setPixmap(centrePicture());
                grid->addWidget(centre, 1, 1);
            } else {
                // Adding the button to the grid makes the page its parent instead of this widget.
                // setStyle depends on that: it finds the page of a style by asking its button for
                // the parent.
                grid->addWidget(m_styles[placed++].button, cell / 3, cell % 3, Qt::AlignLeft | Qt::AlignTop);
            }
        }
        // The page has not been shown yet, so its size is fixed from the layout's hint. The
        // carousel takes its own size from the first page just below and needs it settled by then.
        page->setFixedSize(grid->sizeHint());
        m_pages.append(page);
    }
    m_carousel = new SidebarCarousel(this);
    m_carousel->resize(m_pages.first()->size());
    for (QWidget* page : qAsConst(m_pages))
        m_carousel->addPage(page);

    m_groupLabel = new SidebarWidgetLabel(SidebarWidgetLabel::Text, this);
    m_groupLabel->setAlignment(Qt::AlignCenter);
    m_indicator = new SidebarCarouselPageIndicator(this);
    m_indicator->setPageCount(m_pages.size());

    // The pagers are children of the host and not of this page, so that they can stand beside it
    // at the host's edges. This page must therefore show, hide, place and delete them itself.
    m_rightPager = roundPager("Right", parent);
    m_leftPager = roundPager("Left", parent);
    connect(m_rightPager, &QAbstractButton::clicked, m_carousel, &SidebarCarousel::showNextPage);
    connect(m_leftPager, &QAbstractButton::clicked, m_carousel, &SidebarCarousel::showPrevPage);
    connect(m_carousel, &SidebarCarousel::pageChanged, this, &SidebarWidgetDVETransition::onStylePageChanged);
    connect(m_indicator, &SidebarCarouselPageIndicator::pressed, m_carousel, &SidebarCarousel::showPage);
    // The carousel's pageChanged was connected only after the pages had been added, so the name
    // and the dot for page 0 are set by hand here.
    m_groupLabel->setText(m_groupNames.value(0));
    m_indicator->setCurrentPage(0);

    m_direction = new SidebarFragmentDirection(this);
    const char* gfxCtx = "dve transition gfx";
    m_effectsLabel = textLabel(tr2(gfxCtx, "Effects:"), this);
    m_fillLabel = textLabel(tr2(gfxCtx, "Fill Source:"), this);
    m_keyLabel = textLabel(tr2(gfxCtx, "Key Source:"), this);
    m_fill = new SidebarWidgetComboBox(this);
    m_fill->setFixedHeight(25);
    m_key = new SidebarWidgetComboBox(this);
    m_key->setFixedHeight(25);
    m_enableKey = new SidebarWidgetCheckBox(tr2("dve transition", "Enable Key"), this);
    m_enableKey->setFixedWidth(110);
    m_premultiplied = new SidebarWidgetPropertyCheckBox(tr2("dve transition", "Pre Multiplied Key"), this);
    m_keying = new SidebarFragmentKeying(this);

    using D = SidebarWidgetDVETransition;
    for (const DVEStyleButton& s : qAsConst(m_styles))
        connect(s.button, &QAbstractButton::clicked, this, &D::onStyleButtonClicked);
    connect(m_direction, &SidebarFragmentDirection::reverseChanged, this, &D::reverseChanged);
    connect(m_direction, &SidebarFragmentDirection::flipFlopChanged, this, &D::flipFlopChanged);
    connect(m_fill, QOverload<int>::of(&QComboBox::activated), this, &D::fillSourceChanged);
    connect(m_key, QOverload<int>::of(&QComboBox::activated), this, &D::cutSourceChanged);
    connect(m_enableKey, &QAbstractButton::clicked, this, &D::keyEnabledChanged);
    connect(m_premultiplied, &QAbstractButton::clicked, this, &D::premultipliedEnabledChanged);
    connect(m_keying, &SidebarFragmentKeying::clipChanged, this, &D::clipChanged);
    connect(m_keying, &SidebarFragmentKeying::gainChanged, this, &D::gainChanged);
    connect(m_keying, &SidebarFragmentKeying::invertChanged, this, &D::inverseChanged);
    setFixedHeight(613);
}

// If the host has already deleted the pagers, the QPointers are null and deleting them does
// nothing. If this page goes first, deleting them also takes them out of the host's child list.
SidebarWidgetDVETransition::~SidebarWidgetDVETransition()
{
    // The pagers live on the palette, which may outlive this page.
    delete m_leftPager.data();
    delete m_rightPager.data();
}

void SidebarWidgetDVETransition::layoutFragment()
{
    // The pagers are placed in the host's coordinates, 9 from either edge. In a host 300 wide, a
    // pager 20 wide goes to x 271 on the right. With the pager gone or without a host this part is
    // skipped.
    if (QWidget* host = m_rightPager ? m_rightPager->parentWidget() : nullptr) {
        m_rightPager->move(host->width() - m_rightPager->width() - 9, 123);
    }
    if (m_leftPager)
        m_leftPager->move(9, 123);
    m_groupLabel->setFixedWidth(width());
    m_groupLabel->move(0, 0);
    m_carousel->move(24, bottom(m_groupLabel) + 11);
    m_indicator->resize(width(), 24);
    m_indicator->move(0, bottom(m_carousel) + 3);
    m_rateLabel->move(0, bottom(m_indicator) + 11);
    m_rate->move(94, m_rateLabel->y());
    m_direction->move(0, bottom(m_rate) + 11);
    const int g = bottom(m_direction) + 32;
    m_effectsLabel->move(0, g + 3);
    // The three graphic buttons are no part of the carousel and stand in a line beside the effects
    // label, at x 93, 129 and 165. Their order is that of the last rows in the table.
    for (int i = 0; i < m_graphicButtons.size(); ++i)
        m_graphicButtons[i]->move(93 + 36 * i, g);
    m_fillLabel->move(0, bottom(m_effectsLabel) + 14);
    m_fill->move(94, m_fillLabel->y());
    m_fill->setFixedWidth(width() - 94);
    m_enableKey->move(0, bottom(m_fill) + 11);
    m_keyLabel->move(0, bottom(m_enableKey) + 11);
    m_key->move(94, m_keyLabel->y());
    m_key->setFixedWidth(width() - 94);
    m_premultiplied->move(0, bottom(m_key) + 32);
    m_keying->move(0, bottom(m_premultiplied) + 11);
}

// Qt passes showing and hiding down to children only, and the pagers are not children of this
// page. Without this and hideEvent they would stay hidden with the page open, or remain visible
// over another page.
void SidebarWidgetDVETransition::showEvent(QShowEvent* event)
{
    SidebarWidgetMixTransition::showEvent(event);
    if (m_leftPager)
        m_leftPager->show();
    if (m_rightPager)
        m_rightPager->show();
}

void SidebarWidgetDVETransition::hideEvent(QHideEvent* event)
{
    SidebarWidgetMixTransition::hideEvent(event);
    if (m_leftPager)
        m_leftPager->hide();
    if (m_rightPager)
        m_rightPager->hide();
}

// Lights the button of the style and marks its page in the indicator, but doesn't turn the
// carousel to that page. The two spin graphics disable the direction group, while the logo wipe
// leaves it usable.
void SidebarWidgetDVETransition::setStyle(QMXSwitcherDVETransitionStyle style)
{
    const bool spin = style == qmxDVEGraphicCCWSpin || style == qmxDVEGraphicCWSpin;
    m_direction->setEnabled(!spin);
    const bool graphic = spin || style == qmxDVEGraphicLogoWipe;
    // A graphic style lies on none of the pages, so the mark is cleared. The lookup at the end
    // can't set it again, because the parent of a graphic button is not in m_pages and indexOf
    // gives -1.
    if (graphic)
        m_indicator->setActivePage(-1);
    m_graphicSelected = graphic;
    updateGfxWidgetEnablement();
    SidebarWidgetPixmapButton* lit = nullptr;
    for (const DVEStyleButton& s : qAsConst(m_styles)) {
        const bool match = s.style == style;
        s.button->setCheckedState(match);
        if (match)
            lit = s.button;
    }
    // For qmxDVESqueezeLeft the button sits on the second page, so page 1 is marked. A style
    // missing from the table leaves lit null and the mark as it was.
    if (lit) {
        const int page = m_pages.indexOf(lit->parentWidget());
        if (page >= 0)
            m_indicator->setActivePage(page);
    }
}

void SidebarWidgetDVETransition::setReverse(bool reverse) { m_direction->setReverse(reverse); }
void SidebarWidgetDVETransition::setFlipFlop(bool flipflop) { m_direction->setFlipFlop(flipflop); }
void SidebarWidgetDVETransition::setFillSource(int index) { m_fill->setCurrentIndex(index); }
void SidebarWidgetDVETransition::setCutSource(int index) { m_key->setCurrentIndex(index); }
void SidebarWidgetDVETransition::setFillSources(const QStringList& list) { m_fill->setItems(list); }
void SidebarWidgetDVETransition::setCutSources(const QStringList& list) { m_key->setItems(list); }

// The box must have its new state before the update runs, since updateGfxWidgetEnablement reads it
// back from the box. The inner braces end the signal block before that call.
void SidebarWidgetDVETransition::setKeyEnabled(bool on)
{
    {
        const QSignalBlocker block(m_enableKey);
        m_enableKey->setChecked(on);
    }
    updateGfxWidgetEnablement();
}

// Follows the same order as setKeyEnabled: first the silent change of the box, then the update
// that reads it, here to decide on the clip and gain group.
void SidebarWidgetDVETransition::setPremultipliedEnabled(bool on)
{
    {
        const QSignalBlocker block(m_premultiplied);
        m_premultiplied->setChecked(on);
    }
    updateGfxWidgetEnablement();
}

void SidebarWidgetDVETransition::setClip(double clip) { m_keying->setClip(clip); }
void SidebarWidgetDVETransition::setGain(double gain) { m_keying->setGain(gain); }
void SidebarWidgetDVETransition::setInverse(bool inverse) { m_keying->setInvert(inverse); }

void SidebarWidgetDVETransition::onStyleButtonClicked()
{
    for (const DVEStyleButton& s : qAsConst(m_styles)) {
        if (s.button == sender()) {
            Q_EMIT styleChanged(s.style);
            return;
        }
    }
}

// Shows which page is in view, which is separate from the mark for the page that holds the chosen
// style. An index without a name clears the text instead of reading past the list.
void SidebarWidgetDVETransition::onStylePageChanged(int page)
{
    m_groupLabel->setText(page >= 0 && page < m_groupNames.size() ? m_groupNames[page] : QString());
    m_indicator->setCurrentPage(page);
}

// Each level depends on the one before. A graphic style opens the fill source and the key switch,
// a checked key opens the key source and the premultiplied box, and the keying group also needs
// premultiplied off. With a graphic style and both boxes checked, everything but the keying group
// is usable. All is worked out afresh each time, so the setters may be called in any order.
void SidebarWidgetDVETransition::updateGfxWidgetEnablement()
{
    m_fillLabel->setEnabled(m_graphicSelected);
    m_fill->setEnabled(m_graphicSelected);
    m_enableKey->setEnabled(m_graphicSelected);
    const bool key = m_graphicSelected && m_enableKey->isChecked();
    m_keyLabel->setEnabled(key);
    m_key->setEnabled(key);
    m_premultiplied->setEnabled(key);
    m_keying->setEnabled(key && !m_premultiplied->isChecked());
}

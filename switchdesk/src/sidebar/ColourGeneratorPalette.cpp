// The colour generator model (any component's change re-reads all three, so
// one consistent colour is shown), its hue, saturation and luminance
// controls, and the palette that shows one generator at a time.
#include "ColourGeneratorPalette.h"

#include "SwitcherPainter.h"

#include <QCoreApplication>
#include <QStackedWidget>

// Carries a colour between the switcher and the controls that show and edit it. A notice from the
// switcher makes the model read hue, saturation and luma and send them to its controls' setColour;
// an edit goes back as all three parts to userChangedColour, which writes them and reads them
// again. Between model and controls the parts are fractions from 0 to 1, while the switcher and
// the hue box use degrees, the other boxes percent and the sliders thousandths. Models, controls,
// radio buttons and stack pages are matched by index. Connecting sends no first colour; flush
// does.
SidebarModelColourGenerator::SidebarModelColourGenerator(int index, IQMXSwitcherInputColor* colour, QObject* parent)
    : QObject(parent), m_index(index), m_colour(colour), m_callback(new APIInputColorCallback(colour, this))
{
    // Any one component changing re-reads all three, so the palette always
    // shows one consistent colour.
    connect(m_callback, &APIInputColorCallback::hueChanged, this, &SidebarModelColourGenerator::onColourChange);
    connect(m_callback, &APIInputColorCallback::saturationChanged, this, &SidebarModelColourGenerator::onColourChange);
    connect(m_callback, &APIInputColorCallback::lumaChanged, this, &SidebarModelColourGenerator::onColourChange);
}

// Reports the present colour without waiting for a change, which fills controls connected since
// the last notice.
void SidebarModelColourGenerator::flush() { onColourChange(); }

void SidebarModelColourGenerator::onColourChange()
{
    double hue = 0, sat = 0, luma = 0;
    // A negative result is a failed read. One failure drops the whole report, so the controls keep
    // their last complete colour and never get a mix of read values and zeros.
    if (m_colour->GetHue(&hue) < 0 || m_colour->GetSaturation(&sat) < 0 || m_colour->GetLuma(&luma) < 0)
        return;
    // The switcher gives hue in degrees, so 120 goes out as 0.333; saturation and luma are
    // fractions already.
    Q_EMIT colourChanged(hue / 360.0, sat, luma);
}

void SidebarModelColourGenerator::userChangedColour(double hue, double sat, double luma)
{
    // These are three separate writes, so a notice that arrives between them can report a mix of
    // new and old parts. The read at the end settles it.
    m_colour->SetHue(hue * 360.0);
    m_colour->SetSaturation(sat);
    m_colour->SetLuma(luma);
    // A colour the switcher refused or kept brings no notice: show what it holds.
    onColourChange();
}

// ---------------------------------------------------------------- controls

namespace {
// Context and disambiguation are part of the key under which Qt finds a translation, so changing
// either loses the translated labels.
QString cgText(const char* text)
{
    return QCoreApplication::translate("SidebarWidgetColourGeneratorControls", text, "colour generator");
}

SidebarWidgetSpinBox* makeBox(QWidget* parent, double max, const QString& suffix, bool wrapping)
{
    auto* box = new SidebarWidgetSpinBox(parent);
    box->setRange(0, max);
    box->setSuffix(suffix);
    box->setDecimals(1);
    // Wrapping is for hue, where 360 and 0 degrees are the same colour; saturation and luminance
    // stop at their ends.
    box->setWrapping(wrapping);
    return box;
}

SidebarWidgetSpinBoxLabel* makeLabel(QWidget* parent, const QString& text, SidebarWidgetSpinBox* box)
{
    auto* label = new SidebarWidgetSpinBoxLabel(SidebarWidgetLabel::Text, parent);
    label->setText(text);
    label->setMaximumSize(190, 20);
    label->setSpinBox(box);
    return label;
}

SidebarWidgetColourSlider* makeSlider(QWidget* parent)
{
    auto* slider = new SidebarWidgetColourSlider(parent);
    // A slider step is a thousandth of the range: 0.1 % of saturation or luminance, 0.36 degrees
    // of hue.
    slider->setRange(0, 1000);
    return slider;
}
} // namespace

// The object has no Qt parent, so its creator must delete it; the widgets it makes belong to
// controlsParent.
SidebarWidgetColourGeneratorControls::SidebarWidgetColourGeneratorControls(QWidget* controlsParent) : QObject(nullptr)
{
    using C = SidebarWidgetColourGeneratorControls;
    m_button = new SidebarWidgetColourButton(controlsParent);
    m_hueBox = makeBox(controlsParent, 360, QStringLiteral("\u00b0"), true);
    m_satBox = makeBox(controlsParent, 100, QStringLiteral("%"), false);
    m_lumaBox = makeBox(controlsParent, 100, QStringLiteral("%"), false);
    m_hueLabel = makeLabel(controlsParent, cgText("Hue:"), m_hueBox);
    m_satLabel = makeLabel(controlsParent, cgText("Saturation:"), m_satBox);
    m_lumaLabel = makeLabel(controlsParent, cgText("Luminescence:"), m_lumaBox);
    m_hueSlider = makeSlider(controlsParent);
    m_satSlider = makeSlider(controlsParent);
    m_lumaSlider = makeSlider(controlsParent);

    QList<QColor> hues;
    // Sixteen pure hues 22.5 degrees apart, from 0 to 337.5.
    for (int i = 0; i < 16; ++i)
        hues << QColor::fromHslF(i / 16.0, 1.0, 0.5);
    m_hueSlider->setGradientColours(hues);
    m_satSlider->setGradientColours({Qt::white, QColor::fromHslF(0, 1.0, 0.5)});
    m_lumaSlider->setGradientColours({Qt::black, Qt::white});

    connect(m_button, &SidebarWidgetColourButton::colourChanged, this, &C::onPickerValueChanged);
    for (SidebarWidgetColourSlider* s : sliders())
        connect(s, &QSlider::valueChanged, this, &C::onSliderValueChanged);
    // A box's value change is its one edit (its editingFinished follows a
    // typed change as well and would send it twice).
    for (SidebarWidgetSpinBox* b : spinBoxes())
        connect(b, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &C::onBoxValueChanged);
}

// The colour button is left out on purpose: it stays on the palette beside its radio button, so
// every generator's colour remains visible while the pages change.
QList<QWidget*> SidebarWidgetColourGeneratorControls::pageControls() const
{
    return {m_hueLabel, m_satLabel, m_lumaLabel, m_hueSlider, m_satSlider, m_lumaSlider, m_hueBox, m_satBox, m_lumaBox};
}

// Moves the controls onto their page and places them in three rows. The page must have its final
// size, since positions are taken from its width: at 277 the slider is 186 wide and the box runs
// from 207 to the right edge. The last row's box ends at 94 + 12 + 25 = 131, the page's height.
void SidebarWidgetColourGeneratorControls::layoutOnPage(QWidget* page, int x0)
{
    for (QWidget* w : pageControls())
        w->setParent(page);
    const int w = page->width();
    const int ys[3] = {0, 47, 94};
    const QList<SidebarWidgetSpinBoxLabel*> labels = {m_hueLabel, m_satLabel, m_lumaLabel};
    for (int i = 0; i < 3; ++i) {
        labels[i]->move(x0, ys[i]);
        sliders()[i]->setGeometry(0, ys[i] + 21, w - 91, 13);
        spinBoxes()[i]->setGeometry(w - 70, ys[i] + 12, 70, 25);
    }
}

void SidebarWidgetColourGeneratorControls::setColour(double hue, double sat, double luma)
{
    m_button->setColour(hue, sat, luma);
    // The saturation track runs from white to the current hue, so it is redrawn with each colour.
    // The bound is there because fromHslF takes fractions from 0 to 1 and gives an invalid colour
    // outside them.
    m_satSlider->setGradientColours({Qt::white, QColor::fromHslF(qBound(0.0, hue, 1.0), 1.0, 0.5)});
    // For 0.5, 0.25 and 0.1234 the sliders go to 500, 250 and 123, and the boxes get 180, 25 and
    // 12.34.
    m_hueSlider->setValue(qRound(hue * 1000));
    m_satSlider->setValue(qRound(sat * 1000));
    m_lumaSlider->setValue(qRound(luma * 1000));
    m_hueBox->setValue(hue * 360);
    m_satBox->setValue(sat * 100);
    m_lumaBox->setValue(luma * 100);
}

// One box changed, but all three are sent, since the model takes a complete colour.
void SidebarWidgetColourGeneratorControls::onBoxValueChanged()
{
    Q_EMIT colourChanged(m_hueBox->exactValue() / 360.0, m_satBox->exactValue() / 100.0,
                         m_lumaBox->exactValue() / 100.0);
}

void SidebarWidgetColourGeneratorControls::onPickerValueChanged(double hue, double sat, double luma)
{
    // Focus is taken away before the signal, so an edit that leaving a box still sends goes out
    // ahead of the picked colour and can't replace it.
    for (SidebarWidgetSpinBox* b : spinBoxes())
        b->clearFocus();
    Q_EMIT colourChanged(hue, sat, luma);
}

void SidebarWidgetColourGeneratorControls::onSliderValueChanged()
{
    // The released slider gives its own part; the other parts keep the
    // switcher's values, not their handles' thousandths.
    double parts[3] = {m_hueBox->exactValue() / 360.0, m_satBox->exactValue() / 100.0, m_lumaBox->exactValue() / 100.0};
    const QList<SidebarWidgetColourSlider*> all = sliders();
    // sender() tells which slider moved. With the hue handle at 500 hue is sent as 0.5, while a
    // luminance of 0.12345 goes out as the box holds it and not as 0.123.
    for (int i = 0; i < 3; ++i)
        if (sender() == all[i])
            parts[i] = all[i]->value() / 1000.0;
    Q_EMIT colourChanged(parts[0], parts[1], parts[2]);
}

// ---------------------------------------------------------------- palette

SidebarWidgetColourGenerators::SidebarWidgetColourGenerators(QWidget* parent) : SidebarWidgetBase(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(304, 198);
    m_border = new SidebarWidgetBorder(this, true);
    m_stack = new QStackedWidget(this);
}

// The controls objects have no parent and must be deleted here; the radio buttons and pages are Qt
// children and go with the palette.
SidebarWidgetColourGenerators::~SidebarWidgetColourGenerators() { qDeleteAll(m_controls); }

// Meant to be called once: it appends to the lists, and layoutWidget adds a page for every entry
// it finds there.
void SidebarWidgetColourGenerators::connectToModels(const QList<SidebarModelColourGenerator*>& models)
{
    for (int i = 0; i < models.size(); ++i) {
        auto* radio = new SidebarWidgetRadioButton(this);
        // setCurrentGenerator sets every button's state itself. Without exclusivity a click on the
        // checked button turns it off, and the same call turns it on again.
        radio->setAutoExclusive(false);
        connect(radio, &QAbstractButton::clicked, this, [this, i] { setCurrentGenerator(i); });
        m_radios << radio;

        auto* controls = new SidebarWidgetColourGeneratorControls(this);
        connect(models[i], &SidebarModelColourGenerator::colourChanged, controls,
                &SidebarWidgetColourGeneratorControls::setColour);
        connect(controls, &SidebarWidgetColourGeneratorControls::colourChanged, models[i],
                &SidebarModelColourGenerator::userChangedColour);
        // Using a colour button also brings up its generator's page; pressed comes before clicked,
        // so the page changes first.
        connect(controls->colourButton(), &QAbstractButton::pressed, this, [this, i] { setCurrentGenerator(i); });
        m_controls << controls;
    }
    // The pages are created in here, and setCurrentGenerator ignores an index that has no page, so
    // this order matters.
    layoutWidget();
    setCurrentGenerator(0);
    // Children made after the palette is shown stay hidden until told.
    for (int i = 0; i < m_radios.size(); ++i) {
        m_radios[i]->show();
        m_controls[i]->colourButton()->show();
    }
}

int SidebarWidgetColourGenerators::currentGenerator() const { return m_stack->currentIndex(); }

// setChecked does not emit clicked, so this does not call itself. An index out of range clears all
// the radio buttons and leaves the page as it is.
void SidebarWidgetColourGenerators::setCurrentGenerator(int index)
{
    for (int i = 0; i < m_radios.size(); ++i)
        m_radios[i]->setChecked(i == index);
    if (index >= 0 && index < m_stack->count())
        m_stack->setCurrentIndex(index);
}

void SidebarWidgetColourGenerators::layoutWidget()
{
    // Half the slider picture's width less one, worked out once for all palettes: a 15 px picture
    // gives 6. It shifts labels and buttons in from the sliders' left edge.
    static const int x0 =
        SwitcherPixmap(QStringLiteral(":/Sidebar_ColorsliderDefault.png")).logicalSize().width() / 2 - 1;
    m_stack->setGeometry(11, 51, 277, 131);
    for (int i = 0; i < m_controls.size(); ++i) {
        m_radios[i]->setText(
            QCoreApplication::translate("SidebarWidgetBase", "Color %1:", "colour generator").arg(i + 1));
        m_radios[i]->setFixedWidth(75);
        // Each generator takes 142 px of the top row, so two fit across the palette's 304.
        m_radios[i]->move(x0 + 11 + 142 * i, 20);
        m_controls[i]->colourButton()->move(x0 + 87 + 142 * i, 16);
        auto* page = new QWidget;
        // layoutOnPage reads the page's width, so the size comes first.
        page->resize(m_stack->size());
        m_stack->addWidget(page);
        m_controls[i]->layoutOnPage(page, x0);
    }
}

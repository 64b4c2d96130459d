// The parameter fragments palettes are built from (colour, direction, hue,
// key sources, slider rows, keying, X/Y, light source, mask, rotation) and
// the light-source dial.
#include "SidebarFragments.h"

#include "Artwork.h"
#include "SidebarButtons.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <limits>

namespace {
QString trIn(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

// Rounds to the nearest whole number with halves moving away from zero: 2.5 gives 3 and -2.5 gives
// -3. Negative values are mirrored because floor(-2.5 + 0.5) would give -2.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// A sidebar spin box reports a typed value once, when editing finishes, and
// each step click: its value change is the one edit. Its editingFinished
// follows a typed change as well, so listening to both would send it twice.
template <typename Receiver, typename Slot>
void onSpinChange(SidebarWidgetSpinBox* box, Receiver* receiver, Slot slot)
{
    QObject::connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), receiver, slot);
}

SidebarWidgetSpinBox* makeSpin(QWidget* parent, double lo, double hi, int decimals, const QString& suffix = QString(),
                               bool wrapping = false)
{
    // Decimals are set before the range because QDoubleSpinBox rounds the range to the decimals in
    // force.
    auto* s = new SidebarWidgetSpinBox(parent);
    s->setDecimals(decimals);
    s->setRange(lo, hi);
    s->setSuffix(suffix);
    s->setWrapping(wrapping);
    s->setFixedWidth(70);
    return s;
}

SidebarWidgetSpinBoxLabel* makeSpinLabel(QWidget* parent, int style, const QString& text, SidebarWidgetSpinBox* box)
{
    auto* l = new SidebarWidgetSpinBoxLabel(style, parent);
    l->setText(text);
    l->setSpinBox(box);
    return l;
}
} // namespace

// ---------------------------------------------------------------- light-source dial

DirectionalWidget::DirectionalWidget(QWidget* parent) : QWidget(parent)
{
    initWidgetArtwork();
    m_background.load(QStringLiteral(":/Sidebar_Light_Source.png"));
    m_disabledBackground.load(QStringLiteral(":/Sidebar_Light_Source_Disabled.png"));
    m_sun.load(QStringLiteral(":/Sidebar_Light_Source_Sun_Default.png"));
    m_sunPressed.load(QStringLiteral(":/Sidebar_Light_Source_Sun_Push.png"));
    // Adds four pixels on each side of the artwork; paintEvent draws it at (4, 4) and dialRadius
    // takes the same border off.
    setFixedSize(m_background.logicalSize() + QSize(8, 8));
    setStyleSheet(QStringLiteral("background: transparent;"));
    m_held = new HeldPressWatch(this, [this] {
        m_pressed = false;
        update();
    });
}

// Half the smaller side less the border, in whole pixels: a 64 by 64 dial gives 28.
int DirectionalWidget::dialRadius() const { return qMin(int(width() * 0.5 - 4), int(height() * 0.5 - 4)); }

// m_angle is in radians from the positive x axis and grows clockwise, as y points down. Degrees
// run the other way round from the top: the sun at the left (pi) is at 90, at the bottom (pi / 2)
// at 180 and at the right (0) at 270.
double DirectionalWidget::degrees() const { return 270.0 - m_angle * 360.0 / (2 * M_PI); }

// Altitude falls from 1 at the centre to 0 at the dial's rim: with radius 28, a sun 7 pixels out
// is at 0.75. A dial too small to have a radius counts as 1, which also avoids dividing by zero.
double DirectionalWidget::alt() const
{
    const int r = dialRadius();
    return r > 0 ? 1.0 - m_radius / r : 1.0;
}

// Inverse of degrees(): 90 gives pi. It emits nothing, so code that mirrors a value into the dial
// does not start another edit.
void DirectionalWidget::setDegrees(double dir)
{
    m_angle = (270.0 - dir) / 360.0 * 2 * M_PI;
    update();
}

// Inverse of alt(). The radius is kept in pixels, so the result depends on the widget's size at
// the time of the call.
void DirectionalWidget::setAlt(double alt)
{
    m_radius = (1.0 - alt) * dialRadius();
    update();
}

void DirectionalWidget::setValue(double dir, double alt)
{
    setDegrees(dir);
    setAlt(alt);
}

// Turns a position into an angle and a distance from the centre. The distance is always written,
// but the exact centre has no angle: that output is left alone and false is returned. The callers
// seed it with m_angle, so the sun keeps its last direction there.
bool DirectionalWidget::polar(const QPointF& pos, double* angle, double* radius) const
{
    const double dx = pos.x() - width() * 0.5, dy = pos.y() - height() * 0.5;
    *radius = std::sqrt(dx * dx + dy * dy);
    if (dx == 0 && dy == 0)
        return false;
    // atan covers only the right half, from -pi/2 to pi/2, so points on the left get pi added. For
    // dx -10 and dy 0 that gives pi, which is 90 degrees. With dx 0 the division yields an
    // infinity and atan a quarter turn up or down.
    double a = std::atan(dy / dx);
    if (dx < 0)
        a += M_PI;
    *angle = a;
    return true;
}

QPointF DirectionalWidget::sunCentre() const
{
    return QPointF(std::cos(m_angle) * m_radius + width() * 0.5, std::sin(m_angle) * m_radius + height() * 0.5);
}

// A press beyond reach() is ignored and so passes on to the parent; one inside moves the sun there
// at once.
void DirectionalWidget::mousePressEvent(QMouseEvent* event)
{
    double a = m_angle, r = 0;
    polar(event->localPos(), &a, &r);
    if (r > reach() + 1e-9) { // a press exactly at the reach counts, whatever the rounding
        event->ignore();
        return;
    }
    event->accept();
    m_pressed = true;
    m_held->start(this);
    // Stored before the signal, because listeners read degrees() and alt() while handling it.
    m_angle = a;
    m_radius = r;
    Q_EMIT valueChanged();
    update();
}

void DirectionalWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    event->accept();
    // Once pressed, the pointer may leave the dial: the angle still follows it while the radius
    // stops at reach(), so the sun slides along the edge.
    double a = m_angle, r = 0;
    polar(event->localPos(), &a, &r);
    m_angle = a;
    m_radius = qMin(r, reach());
    Q_EMIT valueChanged();
    update();
}

void DirectionalWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    event->accept();
    m_pressed = false;
    m_held->stop();
    update();
}

void DirectionalWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(4, 4, isEnabled() ? m_background : m_disabledBackground);
    if (!isEnabled())
        return;
    const SwitcherPixmap& sun = m_pressed ? m_sunPressed : m_sun;
    const QPointF c = sunCentre();
    p.drawPixmap(QPointF(c.x() - sun.logicalWidth() / 2.0, c.y() - sun.logicalHeight() / 2.0), sun);
}

// ---------------------------------------------------------------- fragment base

SidebarWidgetFragmentBase::SidebarWidgetFragmentBase(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(272);
}

void SidebarWidgetFragmentBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The children are placed from the current width and height, so the layout runs again on each
    // resize.
    layoutFragment();
}

void SidebarWidgetFragmentBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutFragment();
}

// ---------------------------------------------------------------- colour

SidebarFragmentColour::SidebarFragmentColour(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    const char* ctx = "sidebar colour selector";
    setFixedHeight(85);
    m_picker = new SidebarWidgetColourButton(this);
    m_caption = new SidebarWidgetLabel(3, this);
    m_caption->setText(trIn(ctx, "Color:"));
    m_caption->setFixedHeight(m_picker->height());
    // Hue wraps, so stepping up from 360 comes round to 0; the two percentages stop at their ends.
    m_hue = makeSpin(this, 0, 360, 1, QStringLiteral("\u00b0"), true);
    m_sat = makeSpin(this, 0, 100, 1, QStringLiteral("%"));
    m_lum = makeSpin(this, 0, 100, 1, QStringLiteral("%"));
    m_hueLabel = makeSpinLabel(this, 3, trIn(ctx, "Hue:"), m_hue);
    m_satLabel = makeSpinLabel(this, 3, trIn(ctx, "Sat:"), m_sat);
    m_lumLabel = makeSpinLabel(this, 3, trIn(ctx, "Lum:"), m_lum);
    for (SidebarWidgetSpinBox* b : {m_hue, m_sat, m_lum})
        onSpinChange(b, this, &SidebarFragmentColour::onBoxChanged);
    connect(m_picker, &SidebarWidgetColourButton::colourChanged, this, &SidebarFragmentColour::onPickerChanged);
    // Inside a constructor the virtual call reaches this class's own version, so the children have
    // places before the first show or resize event.
    layoutFragment();
}

void SidebarFragmentColour::layoutFragment()
{
    const int w = width();
    m_caption->move(0, 0);
    m_picker->move(94, 0);
    const int row1 = m_picker->height() + 10;
    const int row2 = row1 + m_hueLabel->height();
    const int sw = m_hue->width();
    // Three columns: left, centred and right. With width 272 and boxes of 70 they start at 0, 101
    // and 202.
    const int xs[3] = {0, (w - sw) / 2, w - sw};
    SidebarWidgetSpinBoxLabel* labels[3] = {m_hueLabel, m_satLabel, m_lumLabel};
    SidebarWidgetSpinBox* boxes[3] = {m_hue, m_sat, m_lum};
    for (int i = 0; i < 3; ++i) {
        labels[i]->move(xs[i], row1);
        boxes[i]->move(xs[i], row2);
    }
}

// The signal carries hue in degrees and the other two as fractions, while the boxes show
// percentages: 180, 50 and 25 go out as 180, 0.5 and 0.25. A change to one box sends all three.
void SidebarFragmentColour::onBoxChanged()
{
    Q_EMIT colourChanged(m_hue->exactValue(), m_sat->exactValue() / 100.0, m_lum->exactValue() / 100.0);
}

void SidebarFragmentColour::onPickerChanged(double hue, double sat, double luma)
{
    // Taking the focus away first makes a box settle a half-typed value now, not after the picked
    // colour has gone out.
    for (SidebarWidgetSpinBox* b : {m_hue, m_sat, m_lum})
        b->clearFocus();
    // The picker counts hue from 0 to 1, so its 0.5 becomes 180 degrees.
    Q_EMIT colourChanged(hue * 360.0, sat, luma);
}

void SidebarFragmentColour::setColour(double hue, double sat, double luma)
{
    m_hue->setValue(hue);
    m_sat->setValue(sat * 100.0);
    m_lum->setValue(luma * 100.0);
    m_picker->setColour(hue / 360.0, sat, luma);
}

// ---------------------------------------------------------------- direction

namespace {
SidebarWidgetPixmapButton* directionButton(QWidget* parent, const QString& name, bool reverse)
{
    const QString base = QStringLiteral(":/Sidebar_Direction_%1_").arg(name);
    auto* b = new SidebarWidgetPixmapButton(parent, SwitcherPixmap(base + QStringLiteral("Default.png")), false);
    b->setPixmaps(SwitcherPixmap(base + QStringLiteral("Default.png")),
                  SwitcherPixmap(base + QStringLiteral("Push.png")));
    b->setCheckedPixmaps(SwitcherPixmap(base + QStringLiteral("Active.png")),
                         SwitcherPixmap(base + QStringLiteral("Push.png")));
    b->setHoverPixmap(SwitcherPixmap(base + QStringLiteral("Hover.png")));
    b->setDisabledPixmap(SwitcherPixmap(base + QStringLiteral("Disabled.png")));
    Q_UNUSED(reverse);
    return b;
}
} // namespace

SidebarFragmentDirection::SidebarFragmentDirection(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    initWidgetArtwork();
    const char* ctx = "sidebar direction";
    setFixedHeight(25);
    m_caption = new SidebarWidgetLabel(3, this);
    m_caption->setText(trIn(ctx, "Direction:"));
    m_normal = directionButton(this, QStringLiteral("Normal"), false);
    m_reverse = directionButton(this, QStringLiteral("Reverse"), true);
    m_flipFlop = new SidebarWidgetCheckBox(trIn(ctx, "Flip Flop"), this);
    m_flipFlop->setFixedWidth(80);
    connect(m_normal, &QPushButton::clicked, this, &SidebarFragmentDirection::onForwardPressed);
    connect(m_reverse, &QPushButton::clicked, this, &SidebarFragmentDirection::onReversePressed);
    // clicked is sent for a user's click but not by setChecked, so setFlipFlop cannot come back as
    // an edit.
    connect(m_flipFlop, &QCheckBox::clicked, this, &SidebarFragmentDirection::onFlipFlopPressed);
    setReverse(false);
    layoutFragment();
}

void SidebarFragmentDirection::layoutFragment()
{
    m_caption->move(0, 0);
    m_normal->move(93, 1);
    m_reverse->move(m_normal->x() + m_normal->width(), 1);
    m_flipFlop->move(width() - m_flipFlop->width(), 0);
}

void SidebarFragmentDirection::setFlipFlop(bool on)
{
    // The earlier blocking state is put back afterwards, not plain false, so a caller that had
    // already blocked the box keeps it blocked.
    const bool was = m_flipFlop->blockSignals(true);
    m_flipFlop->setChecked(on);
    m_flipFlop->blockSignals(was);
}

// Sets the two buttons to opposite states. The click handlers only emit and leave it to the owner
// to call this.
void SidebarFragmentDirection::setReverse(bool reverse)
{
    m_reverse->setCheckedState(reverse);
    m_normal->setCheckedState(!reverse);
}

// The normal button always asks for forward and the reverse button for
// reverse, whichever of them is lit when it is clicked.
void SidebarFragmentDirection::onForwardPressed(bool) { Q_EMIT reverseChanged(false); }

void SidebarFragmentDirection::onReversePressed(bool) { Q_EMIT reverseChanged(true); }

void SidebarFragmentDirection::onFlipFlopPressed(bool checked) { Q_EMIT flipFlopChanged(checked); }

// ---------------------------------------------------------------- hue

SidebarFragmentHue::SidebarFragmentHue(QWidget* parent) : QWidget(parent)
{
    const char* ctx = "colour generator";
    setFixedSize(277, 37);
    m_spin = makeSpin(this, 0, 360, 1, QStringLiteral("\u00b0"), true);
    m_spin->setGeometry(207, 12, 70, 25);
    m_label = makeSpinLabel(this, 2, trIn(ctx, "Hue:"), m_spin);
    m_label->move(5, 0);
    m_label->setMaximumSize(190, 20);
    m_slider = new SidebarWidgetColourSlider(this);
    // The whole circle takes 1000 steps, so one step is 0.36 degrees.
    m_slider->setRange(0, 1000);
    m_slider->setGeometry(0, 21, 183, 13);
    QList<QColor> colours;
    for (int i = 0; i < 16; ++i)
        colours.append(QColor::fromHslF(i / 16.0, 1.0, 0.5, 1.0));
    m_slider->setGradientColours(colours);
    connect(m_slider, &QSlider::valueChanged, this, &SidebarFragmentHue::onSliderChanged);
    onSpinChange(m_spin, this, &SidebarFragmentHue::onSpinBoxChanged);
}

void SidebarFragmentHue::onSliderChanged() { Q_EMIT hueChanged(m_slider->value() * 360.0 / 1000.0); }

void SidebarFragmentHue::onSpinBoxChanged() { Q_EMIT hueChanged(m_spin->value()); }

void SidebarFragmentHue::setHue(double hue)
{
    // The slider takes the nearest step and the box the hue itself: 100 degrees is 277.8 steps, so
    // the slider is set to 278, which by itself would read 100.08.
    m_slider->setValue(int(roundHalfAway(hue * 1000.0 / 360.0)));
    m_spin->setValue(hue);
}

// ---------------------------------------------------------------- key sources

SidebarFragmentKeySources::SidebarFragmentKeySources(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    const char* ctx = "key sources";
    setFixedHeight(60);
    m_fillLabel = new SidebarWidgetLabel(3, this);
    m_fillLabel->setText(trIn(ctx, "Fill Source:"));
    m_cutLabel = new SidebarWidgetLabel(3, this);
    m_cutLabel->setText(trIn(ctx, "Key Source:"));
    m_fill = new SidebarWidgetComboBox(this);
    m_cut = new SidebarWidgetComboBox(this);
    // activated fires only when the user picks an entry, even the one already current, so setFill
    // and setCut do not come back as edits.
    connect(m_fill, qOverload<int>(&QComboBox::activated), this, &SidebarFragmentKeySources::fillChanged);
    connect(m_cut, qOverload<int>(&QComboBox::activated), this, &SidebarFragmentKeySources::cutChanged);
    layoutFragment();
}

void SidebarFragmentKeySources::layoutFragment()
{
    const int w = width(), h = height();
    m_fillLabel->move(0, 0);
    m_fill->setGeometry(94, 0, w - 94, 25);
    m_cutLabel->move(0, h - 25);
    m_cut->setGeometry(94, h - 25, w - 94, 25);
}

void SidebarFragmentKeySources::setFillSources(const QStringList& sources) { m_fill->setItems(sources); }
void SidebarFragmentKeySources::setCutSources(const QStringList& sources) { m_cut->setItems(sources); }

void SidebarFragmentKeySources::setFill(int index)
{
    const bool was = m_fill->blockSignals(true);
    m_fill->setCurrentIndex(index);
    m_fill->blockSignals(was);
}

void SidebarFragmentKeySources::setCut(int index)
{
    const bool was = m_cut->blockSignals(true);
    m_cut->setCurrentIndex(index);
    m_cut->blockSignals(was);
}

void SidebarFragmentKeySources::setFillEnabled(bool enabled)
{
    m_fillLabel->setEnabled(enabled);
    m_fill->setEnabled(enabled);
}

void SidebarFragmentKeySources::setCutEnabled(bool enabled)
{
    m_cutLabel->setEnabled(enabled);
    m_cut->setEnabled(enabled);
}

// ---------------------------------------------------------------- label, slider and spin box

SidebarFragmentLabelSliderSpinBox::SidebarFragmentLabelSliderSpinBox(const QString& text, QWidget* parent)
    : SidebarWidgetFragmentBase(parent)
{
    // Three scales meet in this row: the value between m_min and m_max, the slider's 0 to 1000,
    // and the field, which shows the value times m_scale.
    setFixedHeight(37);
    m_spin = makeSpin(this, 0, 100, 1);
    m_label = makeSpinLabel(this, 2, text, m_spin);
    m_label->setMaximumWidth(166);
    m_slider = new StyledSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 1000);
    m_slider->setFixedSize(175, 25);
    // Sets m_min and m_max, which the conversions need, before the slider and the box are
    // connected. It also replaces the 0 to 100 given to the box above.
    setRange(0, 1.0);
    connect(m_slider, &QSlider::valueChanged, this, &SidebarFragmentLabelSliderSpinBox::onSliderValueChange);
    // A held slider ignores the switcher's reports, which the field shows:
    // once let go it stands where the field says, so a drag the switcher
    // refused or kept does not stay shown.
    connect(m_slider, &QSlider::sliderReleased, this, [this] { placeSlider(m_spin->exactValue() / m_scale); });
    onSpinChange(m_spin, this, &SidebarFragmentLabelSliderSpinBox::onSpinnerValueChanged);
    layoutFragment();
}

void SidebarFragmentLabelSliderSpinBox::layoutFragment()
{
    const int w = width(), h = height();
    m_label->move(0, 0);
    m_slider->move(0, h - 25);
    m_spin->move(w - 70, h - 25);
}

void SidebarFragmentLabelSliderSpinBox::setDecimals(int decimals) { m_spin->setDecimals(decimals); }
void SidebarFragmentLabelSliderSpinBox::setSuffix(const QString& suffix) { m_spin->setSuffix(suffix); }

// While the slider is held it is the newer of the two, since the field waits for setValue to bring
// the change back; otherwise the field decides.
double SidebarFragmentLabelSliderSpinBox::value() const
{
    if (m_slider->isSliderDown())
        return (m_max - m_min) * m_slider->value() / 1000.0 + m_min;
    return m_spin->exactValue() / m_scale;
}

// In a range from -1 to 1, position 750 goes out as 2 * 750 / 1000 - 1 = 0.5. The field is not
// touched here.
void SidebarFragmentLabelSliderSpinBox::onSliderValueChange(int value)
{
    Q_EMIT valueChanged((m_max - m_min) * value / 1000.0 + m_min);
}

void SidebarFragmentLabelSliderSpinBox::onSpinnerValueChanged() { Q_EMIT valueChanged(m_spin->value() / m_scale); }

// The field is updated even during a drag, because the release handler places the slider from it.
void SidebarFragmentLabelSliderSpinBox::setValue(double value)
{
    if (!m_slider->isSliderDown())
        placeSlider(value);
    m_spin->setValue(value * m_scale);
}

// An empty range has no position to work out and would divide by zero, so the slider then stays
// where it is. Otherwise the step is truncated: 0.6667 between 0 and 1 gives 666. Signals are
// blocked, or this coarser position would go out as an edit.
void SidebarFragmentLabelSliderSpinBox::placeSlider(double value)
{
    if (m_max == m_min)
        return;
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::trunc((value - m_min) * 1000.0 / (m_max - m_min))));
}

// The bounds are in value units, and the box gets them times m_scale. The slider is not moved
// here; it takes up the new range with the next setValue.
void SidebarFragmentLabelSliderSpinBox::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
    // A range change clamps the shown value; that is no user change.
    const QSignalBlocker block(m_spin);
    m_spin->setRange(min * m_scale, max * m_scale);
}

// Only the box's range follows the new scale; the number in it is not converted, so the scale
// should be set before the value.
void SidebarFragmentLabelSliderSpinBox::setScale(double scale)
{
    m_scale = scale;
    const QSignalBlocker block(m_spin);
    m_spin->setRange(m_min * m_scale, m_max * m_scale);
}

void SidebarFragmentLabelSliderSpinBox::setSingleStep(double step) { m_spin->setSingleStep(step); }

// ---------------------------------------------------------------- keying

SidebarFragmentKeying::SidebarFragmentKeying(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    const char* ctx = "key transparency";
    setFixedHeight(114);
    m_clip = new SidebarFragmentLabelSliderSpinBox(trIn(ctx, "Clip:"), this);
    m_clip->setSuffix(QStringLiteral("%"));
    m_gain = new SidebarFragmentLabelSliderSpinBox(trIn(ctx, "Gain:"), this);
    m_gain->setSuffix(QStringLiteral("%"));
    m_invert = new SidebarWidgetCheckBox(trIn(ctx, "Invert key"), this);
    m_invert->setFixedWidth(272);
    connect(m_clip, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &SidebarFragmentKeying::clipChanged);
    connect(m_gain, &SidebarFragmentLabelSliderSpinBox::valueChanged, this, &SidebarFragmentKeying::gainChanged);
    connect(m_invert, &QCheckBox::clicked, this, &SidebarFragmentKeying::invertChanged);
    layoutFragment();
}

void SidebarFragmentKeying::layoutFragment()
{
    m_clip->move(0, 0);
    m_gain->move(0, m_clip->y() + m_clip->height() + 10);
    m_invert->move(0, height() - m_invert->height());
}

void SidebarFragmentKeying::setClip(double value) { m_clip->setValue(value); }
void SidebarFragmentKeying::setGain(double value) { m_gain->setValue(value); }

void SidebarFragmentKeying::setInvert(bool invert)
{
    const bool was = m_invert->blockSignals(true);
    m_invert->setChecked(invert);
    m_invert->blockSignals(was);
}

// ---------------------------------------------------------------- X/Y

SidebarFragmentLabelXYSpinBox::SidebarFragmentLabelXYSpinBox(const QString& text, QWidget* parent)
    : SidebarWidgetFragmentBase(parent)
{
    const char* ctx = "sidebar position";
    setFixedHeight(25);
    m_caption = new SidebarWidgetLabel(3, this);
    m_caption->setText(text);
    m_x = makeSpin(this, -100, 100, 2);
    m_y = makeSpin(this, -100, 100, 2);
    m_xLabel = makeSpinLabel(this, 3, trIn(ctx, "X:"), m_x);
    m_yLabel = makeSpinLabel(this, 3, trIn(ctx, "Y:"), m_y);
    m_xLabel->setFixedWidth(15);
    m_yLabel->setFixedWidth(15);
    onSpinChange(m_x, this, &SidebarFragmentLabelXYSpinBox::onValueChanged);
    onSpinChange(m_y, this, &SidebarFragmentLabelXYSpinBox::onValueChanged);
    layoutFragment();
}

void SidebarFragmentLabelXYSpinBox::layoutFragment()
{
    m_caption->move(0, 0);
    m_x->move(94, 0);
    m_y->move(width() - 70, 0);
    m_xLabel->move(m_x->x() - m_xLabel->width(), 0);
    m_yLabel->move(m_y->x() - m_yLabel->width(), 0);
}

void SidebarFragmentLabelXYSpinBox::onValueChanged() { Q_EMIT valueChanged(m_x->exactValue(), m_y->exactValue()); }

void SidebarFragmentLabelXYSpinBox::setValue(double x, double y)
{
    m_x->setValue(x);
    m_y->setValue(y);
}

void SidebarFragmentLabelXYSpinBox::setRange(double xMin, double xMax, double yMin, double yMax)
{
    // Narrowing a range clamps the shown value, and with signals blocked that does not go out as a
    // user's move.
    const QSignalBlocker blockX(m_x), blockY(m_y);
    m_x->setRange(xMin, xMax);
    m_y->setRange(yMin, yMax);
}

void SidebarFragmentLabelXYSpinBox::setIncrement(double xInc, double yInc)
{
    m_x->setSingleStep(xInc);
    m_y->setSingleStep(yInc);
}

void SidebarFragmentLabelXYSpinBox::setDecimals(int xCount, int yCount)
{
    m_x->setDecimals(xCount);
    m_y->setDecimals(yCount);
}

void SidebarFragmentLabelXYSpinBox::setEnabled(bool enableX, bool enableY)
{
    m_xLabel->setEnabled(enableX);
    m_x->setEnabled(enableX);
    m_yLabel->setEnabled(enableY);
    m_y->setEnabled(enableY);
    // The shared caption greys out only when both axes are off.
    m_caption->setEnabled(enableX || enableY);
}

// ---------------------------------------------------------------- light source

SidebarFragmentLightSource::SidebarFragmentLightSource(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    const char* ctx = "sidebar light source";
    setFixedSize(272, 64);
    m_dial = new DirectionalWidget(this);
    m_dial->move(0, 0);
    // A full turn would equal 0, so the box stops at 359 and wraps from there to 0.
    m_angle = makeSpin(this, 0, 359, 0, QStringLiteral("\u00b0"), true);
    m_angle->move(202, 4);
    // The altitude is shown in whole percent and cannot go below 10 here, which keeps a sun set by
    // this box within 0.9 of the dial radius from the centre.
    m_altitude = makeSpin(this, 10, 100, 0);
    m_altitude->move(202, 39);
    m_angleLabel = makeSpinLabel(this, 3, trIn(ctx, "Angle:"), m_angle);
    m_angleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_angleLabel->setMaximumWidth(70);
    m_angleLabel->move(136, 4);
    m_altitudeLabel = makeSpinLabel(this, 3, trIn(ctx, "Altitude:"), m_altitude);
    m_altitudeLabel->setMaximumWidth(70);
    m_altitudeLabel->move(136, 39);
    connect(m_dial, &DirectionalWidget::valueChanged, this, &SidebarFragmentLightSource::onValueChanged);
    onSpinChange(m_angle, this, &SidebarFragmentLightSource::onSpinnerValueChanged);
    onSpinChange(m_altitude, this, &SidebarFragmentLightSource::onSpinnerValueChanged);
}

void SidebarFragmentLightSource::onSpinnerValueChanged()
{
    // The dial's setters emit nothing, so this does not loop back through onValueChanged. What
    // goes out is read from the dial, so both kinds of edit report the same way.
    m_dial->setValue(m_angle->exactValue(), m_altitude->exactValue() / 100.0);
    Q_EMIT valuesChanged(m_dial->degrees(), m_dial->alt());
}

void SidebarFragmentLightSource::onValueChanged()
{
    // The boxes show whole numbers, but the signal carries the dial's unrounded figures.
    m_angle->setValue(m_dial->degrees());
    m_altitude->setValue(m_dial->alt() * 100.0);
    Q_EMIT valuesChanged(m_dial->degrees(), m_dial->alt());
}

void SidebarFragmentLightSource::setValues(double direction, double altitude)
{
    m_dial->setValue(direction, altitude);
    m_angle->setValue(direction);
    m_altitude->setValue(altitude * 100.0);
}

// ---------------------------------------------------------------- mask

SidebarFragmentMask::SidebarFragmentMask(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    const char* ctx = "sidebar mask";
    setFixedHeight(60);
    const char* names[4] = {"Top:", "Bottom:", "Left:", "Right:"};
    // Boxes 0 to 3 are top, bottom, left and right, and the other methods depend on this order.
    // Odd ones stand in the right-hand column, where the label has more room.
    for (int i = 0; i < 4; ++i) {
        m_boxes[i] = makeSpin(this, -100, 100, 2);
        m_boxes[i]->setSingleStep(0.01);
        m_boxes[i]->setFixedSize(70, 25);
        m_labels[i] = makeSpinLabel(this, 3, trIn(ctx, names[i]), m_boxes[i]);
        m_labels[i]->setMaximumSize(i % 2 ? 88 : 57, 25);
        onSpinChange(m_boxes[i], this, &SidebarFragmentMask::onSpinnerValueChange);
    }
    layoutFragment();
}

void SidebarFragmentMask::layoutFragment()
{
    const int w = width(), h = height();
    for (int row = 0; row < 2; ++row) {
        const int y = row == 0 ? 0 : h - 25;
        m_labels[2 * row]->move(0, y);
        m_boxes[2 * row]->move(57, y);
        m_labels[2 * row + 1]->move(146, y);
        m_boxes[2 * row + 1]->move(w - 70, y);
    }
}

void SidebarFragmentMask::onSpinnerValueChange()
{
    // The signal's order is left, top, right, bottom, hence the indexes 2, 0, 3, 1.
    Q_EMIT rectChanged(m_boxes[2]->exactValue(), m_boxes[0]->exactValue(), m_boxes[3]->exactValue(),
                       m_boxes[1]->exactValue());
}

void SidebarFragmentMask::setRect(double left, double top, double right, double bottom)
{
    m_boxes[2]->setValue(left);
    m_boxes[0]->setValue(top);
    m_boxes[3]->setValue(right);
    m_boxes[1]->setValue(bottom);
}

void SidebarFragmentMask::setRange(double hMin, double hMax, double vMin, double vMax)
{
    // Clamping to a narrower range (a video-mode change) must not write the
    // clamped edges back to the switcher.
    const QSignalBlocker b0(m_boxes[0]), b1(m_boxes[1]), b2(m_boxes[2]), b3(m_boxes[3]);
    m_boxes[2]->setRange(hMin, hMax);
    m_boxes[3]->setRange(hMin, hMax);
    m_boxes[0]->setRange(vMin, vMax);
    m_boxes[1]->setRange(vMin, vMax);
}

// ---------------------------------------------------------------- rotation

IntValidator::IntValidator(QObject* parent)
    : QIntValidator(-SidebarFragmentRotation::kMaxTurns, SidebarFragmentRotation::kMaxTurns, parent)
{}

SidebarWidgetRotationLabel::SidebarWidgetRotationLabel(SidebarFragmentRotation* fragment, QWidget* parent)
    : SidebarWidgetDragLabel(3, parent), m_fragment(fragment)
{}

void SidebarWidgetRotationLabel::mousePressEvent(QMouseEvent* event)
{
    SidebarWidgetDragLabel::mousePressEvent(event);
    // Read once per press, so that dragged can add the whole movement to it.
    if (m_fragment)
        m_valueAtPress = m_fragment->totalValue();
}

// One pixel sideways is one degree; moving up or down does nothing. The distance is added to the
// value at the press, not to the current one: pressed at 350 and moved 20 to the right, the
// rotation becomes 370, shown as 1 turn and 10 degrees.
void SidebarWidgetRotationLabel::dragged(const QPoint& delta)
{
    if (m_fragment)
        m_fragment->userSetValue(double(m_valueAtPress + delta.x()));
}

SidebarFragmentRotation::SidebarFragmentRotation(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    setFixedHeight(25);
    m_label = new SidebarWidgetRotationLabel(this, this);
    m_label->setText(QCoreApplication::translate("sidebar", "Rotation:"));
    m_label->setMaximumSize(100, 25);
    m_label->move(0, 0);
    m_turns = new SidebarWidgetLineEdit(this);
    m_turns->setGeometry(94, 0, 54, 25);
    m_turns->setValidator(new IntValidator(m_turns));
    m_times = new SidebarWidgetLabel(3, this);
    m_times->setText(QCoreApplication::translate("sidebar multiply", "*"));
    m_times->setAlignment(Qt::AlignCenter);
    m_times->setGeometry(165, 0, 20, 25);
    // Far more than one turn may be typed: setValue folds the surplus into the turns field.
    m_degrees = makeSpin(this, -9999, 9999, 0);
    m_degrees->setGeometry(202, 0, 70, 25);
    connect(m_turns, &QLineEdit::editingFinished, this, &SidebarFragmentRotation::updateValue);
    m_turns->installEventFilter(this);
    connect(m_degrees, qOverload<double>(&SidebarWidgetSpinBox::editingFinished), this,
            &SidebarFragmentRotation::updateValue);
    connect(m_degrees, &SidebarWidgetSpinBox::stepClicked, this, &SidebarFragmentRotation::updateValue);
    setValue(0);
}

// Adds up the fields as they read now: 2 turns and 45 degrees make 765. If the turns text is not a
// number, the last value set is returned instead.
qint64 SidebarFragmentRotation::totalValue() const
{
    qint64 turns = 0;
    if (!parseTurns(&turns))
        return m_shown;
    return turns * 360 + qint64(roundHalfAway(m_degrees->value()));
}

bool SidebarFragmentRotation::parseTurns(qint64* turns) const
{
    // Only an optional sign and digits, and only as many turns as a
    // rotation can hold: anything else is not a number of turns.
    const QString text = m_turns->text().trimmed();
    // Marks where the digits start. An empty text or a lone sign has none, and a limit of nine
    // digits keeps the conversion well inside 64 bits. On failure the output is left unwritten.
    int i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    if (i == text.size() || text.size() - i > 9)
        return false;
    for (int j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return false;
    const qint64 v = text.toLongLong();
    if (v < -kMaxTurns || v > kMaxTurns)
        return false;
    *turns = v;
    return true;
}

void SidebarFragmentRotation::setValue(double degrees)
{
    // NaN is dropped and the rest bounded before the cast, since converting a NaN or an
    // out-of-range double to an integer is undefined.
    if (std::isnan(degrees))
        return;
    const double bounded = qBound(double(-kMaxDegrees), degrees, double(kMaxDegrees));
    const qint64 n = qint64(roundHalfAway(bounded));
    m_shown = n;
    // Division and remainder both keep the sign, so the two parts add up to n again: -370 becomes
    // -1 turn and -10 degrees.
    m_degrees->setValue(double(n % 360));
    setLineEditTextSilently(m_turns, QString::number(n / 360));
}

// Sends the value as bounded and rounded by setValue, not as passed in, and sends it even if
// nothing changed, unlike updateValue.
void SidebarFragmentRotation::userSetValue(double degrees)
{
    if (std::isnan(degrees))
        return;
    setValue(degrees);
    Q_EMIT valueChanged(double(m_shown));
}

bool SidebarFragmentRotation::eventFilter(QObject* watched, QEvent* event)
{
    qint64 turns = 0;
    // QLineEdit withholds editingFinished while its validator does not accept the text, so leaving
    // the field empty or with a lone sign would not reach updateValue. Here the turns of the last
    // value set are put back instead.
    if (watched == m_turns && event->type() == QEvent::FocusOut && !parseTurns(&turns))
        setLineEditTextSilently(m_turns, QString::number(m_shown / 360));
    return SidebarWidgetFragmentBase::eventFilter(watched, event);
}

void SidebarFragmentRotation::updateValue()
{
    qint64 turns = 0;
    if (!parseTurns(&turns))
        return; // not a number of turns: nothing is sent and the field stays as typed
    const qint64 total = turns * 360 + qint64(roundHalfAway(m_degrees->value()));
    // Taken before setValue overwrites m_shown. Writing the total back also tidies the fields: 0
    // turns and 400 degrees become 1 and 40.
    const qint64 before = m_shown;
    setValue(double(total));
    // Leaving the fields also lands here: an unchanged rotation is not sent.
    if (m_shown != before)
        Q_EMIT valueChanged(double(m_shown));
}

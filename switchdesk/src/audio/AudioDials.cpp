// The round controls of the audio page: the balance dial and the monitor level
// dial, each drawn as a ring of artwork clipped to the value's slice, plus the
// page's text colour and artwork helpers.
#include "AudioDials.h"

#include "Artwork.h"
#include "GraphicsControls.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace {
// Silence is negative infinity, so it compares below every finite level, and steps added to it
// leave it infinite.
constexpr double kSilence = -std::numeric_limits<double>::infinity();

SwitcherPixmap art(const char* name) { return audioPixmap(name); }

// The ring is the full picture clipped to a pie slice that starts at an
// angle (degrees anticlockwise from 3 o'clock) and sweeps clockwise.
void drawRing(QPainter& p, const QPointF& centre, const QRectF& ellipse, double startDegrees, double sweepDegrees,
              const QPixmap& full)
{
    // The path starts at the centre, so arcTo first draws a line from there to the start of the
    // arc, and closing the subpath completes the wedge. Qt counts positive sweeps anticlockwise,
    // hence the minus sign; a negative sweepDegrees therefore runs anticlockwise, which the
    // balance dial uses for its left half.
    QPainterPath slice;
    slice.moveTo(centre);
    slice.arcTo(ellipse, startDegrees, -sweepDegrees);
    slice.closeSubpath();
    // The clip has to be undone afterwards, or whatever the caller paints next would be cut to the
    // slice.
    p.save();
    p.setClipPath(slice);
    p.drawPixmap(ellipse.topLeft(), full);
    p.restore();
}
} // namespace

void setTextColour(QWidget* w, const QColor& colour, QPalette::ColorRole role)
{
    // Works on a copy of the palette, so the widget's other roles keep their colours. Setting all
    // three groups keeps the text from changing colour when the window loses focus or the widget
    // is disabled.
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, role, colour);
    w->setPalette(p);
}

SwitcherPixmap audioPixmap(const char* name)
{
    initWidgetArtwork();
    return SwitcherPixmap(QString::fromLatin1(name));
}

double roundToFifthDb(double x)
{
    if (std::isinf(x))
        return x;
    // Adding half a step away from zero before truncating rounds to the nearest step: -12.47
    // becomes -62.35, then -62.85, is cut to -62 and returns -12.4.
    return x >= 0 ? std::trunc(x * 5.0 + 0.5) / 5.0 : std::trunc(x * 5.0 - 0.5) / 5.0;
}

QString audioGainText(double x)
{
    if (x < -60.0)
        x = kSilence;
    else if (x > 6.0)
        x = 6.0;
    // After the two limits above, the only infinity left is silence, so its sign needs no test.
    if (std::isinf(x))
        return QStringLiteral("-inf");
    const QString text = QString::number(x, 'f', 2);
    // Negative zero passes x >= 0 although its text can begin with a minus, so the text is looked
    // at too before a plus goes in front.
    return x >= 0 && !text.startsWith(QLatin1Char('-')) ? QLatin1Char('+') + text : text;
}

// ---------------------------------------------------------------- balance

AudioBalance::AudioBalance(QWidget* parent)
    : QWidget(parent),
      m_housing(art(":/AudioMixer_Knob_Housing.png")),
      m_emptyRing(art(":/AudioMixer_Knob_Control_Readout_Empty.png")),
      m_fullRing{art(":/AudioMixer_Knob_Control_Readout_Deactive_Full.png"),
                 art(":/AudioMixer_Knob_Control_Readout_Active_Full.png")},
      m_dial(new SwitcherDial(this))
{
    setFixedSize(m_housing.logicalSize());
    m_dial->setBackgroundPixmap(art(":/AudioMixer_Control_Knob_Silver_Housing.png"));
    m_dial->setKnobPixmap(art(":/AudioMixer_Control_Knob_Silver_Indicator.png"));
    // One step is 0.005 of balance, so the range covers -1.0 to 1.0. The scale of the read-out and
    // of setValue(int) is coarser: four steps to a unit, from -50 to 50.
    m_dial->setRange(-200, 200);
    m_dial->setMinimumAngle(-90);
    m_dial->setMaximumAngle(90);
    m_dial->setOrientation(Qt::Horizontal);
    m_dial->setValue(0);
    m_dial->move(8, 5);
    connect(m_dial, &SwitcherDial::sliderMoved, this, &AudioBalance::onDialMoved);
    connect(m_dial, &SwitcherDial::sliderPressed, this, &AudioBalance::onDialPressedOrReleased);
    connect(m_dial, &SwitcherDial::sliderReleased, this, &AudioBalance::onDialPressedOrReleased);
}

void AudioBalance::setActive(bool active)
{
    // Only the choice of ring picture depends on the flag, so just the ring's rectangle is
    // repainted; it has to match the place where paintEvent draws the ring.
    m_active = active;
    update(QRect(QPoint(10, 6), m_emptyRing.logicalSize()));
}

QRect AudioBalance::readoutRect() const { return QRect(QPoint(0, height() - 24), QPoint(width() - 1, height() - 1)); }

void AudioBalance::updateReadout()
{
    // Integer division cuts towards zero: 7 steps read "+1", and -3 to 3 steps count as the
    // centre, which shows no text. The dial's own value is used, so it has to be set before this
    // is called.
    const int n = m_dial->value() / 4;
    m_readout = n == 0 ? QString() : (n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n));
    update(readoutRect());
    // The ring follows the dial too.
    update(QRect(QPoint(10, 6), m_emptyRing.logicalSize()));
}

void AudioBalance::onDialMoved(int v)
{
    updateReadout();
    // Maps -200..200 to -1.0..1.0. Step 3 gives 0.015 and falls in the dead zone; step 10 gives
    // 0.05 and is passed on.
    double x = (v + 200) * 0.005 - 1.0;
    if (std::fabs(x) < 0.02) {
        // A dead zone around the centre pulls the knob back to it.
        const QSignalBlocker block(m_dial);
        m_dial->setValue(0);
        x = 0.0;
        // The earlier call took its text from the dial before the knob was put back, so the
        // read-out is built again.
        updateReadout();
    }
    Q_EMIT valueChanged(x);
}

// The read-out has another colour while the knob is held, so press and release need a repaint even
// when the text stays the same.
void AudioBalance::onDialPressedOrReleased() { update(readoutRect()); }

void AudioBalance::setValue(int v)
{
    // Values that arrive while the user holds the knob are dropped, so they cannot pull it away
    // from the hand.
    if (m_dial->isSliderDown())
        return;
    const int steps = qBound(-200, v * 4, 200);
    if (steps != m_dial->value()) {
        m_dial->setValue(steps);
        updateReadout();
    }
}

void AudioBalance::setValue(double x)
{
    if (m_dial->isSliderDown())
        return;
    x = qBound(-1.0, x, 1.0);
    // Rounds to the nearest step: 0.5 gives 100 and 0.013 gives 3. The dead zone of onDialMoved is
    // not applied here, so a small offset set by the program stays on the knob.
    const int steps = int(std::floor(200.0 * x + 0.5));
    if (steps != m_dial->value()) {
        m_dial->setValue(steps);
        updateReadout();
    }
}

void AudioBalance::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawPixmap(0, 0, m_housing);
    p.drawPixmap(10, 6, m_emptyRing);
    const int angle = m_dial->pointerAngle();
    const QPointF centre(m_dial->value() < 0 ? 39 : 38, 36);
    // Widened by 3 degrees so that the centre position still shows a sliver.
    const double sweep = angle + (angle < 0 ? -3.0 : 3.0);
    // 90 degrees is twelve o'clock. A pointer angle of 45 gives a sweep of 48 to the right, -45
    // gives one of 48 to the left.
    drawRing(p, centre, QRectF(10, 6, 57, 59), 90.0, sweep, m_fullRing[m_active ? 1 : 0]);
    p.setFont(programFont(9, 1));
    p.setPen(UiColours::controlGrey);
    p.drawText(QPoint(15, 66), tr("L"));
    p.drawText(QPoint(57, 66), tr("R"));
    p.setFont(programFont(5, 1));
    p.setPen(m_dial->isSliderDown() ? UiColours::accentOrange : UiColours::textDim);
    p.drawText(readoutRect(), Qt::AlignCenter, m_readout);
}

// ---------------------------------------------------------------- monitor level

AudioMonitorFader::AudioMonitorFader(QWidget* parent)
    : QWidget(parent),
      m_headphone(art(":/AudioMixer_Headphone_icon.png")),
      m_headphoneDisabled(art(":/AudioMixer_Headphone_icon_disabled.png")),
      m_emptyRing(art(":/AudioMixer_Knob_Control_Readout_Empty.png")),
      m_fullRingEnabled(art(":/AudioMixer_Knob_Control_Readout_Active_Full_Solo.png")),
      m_fullRingDisabled(art(":/AudioMixer_Knob_Control_Readout_Deactive_Full.png")),
      m_plate(art(":/AudioMixer_Solo_Readout.png")),
      m_dial(new SwitcherDial(this))
{
    setFixedSize(83, 112);
    m_dial->setBackgroundPixmap(art(":/AudioMixer_Control_Knob_Black_Housing.png"));
    m_dial->setKnobPixmap(art(":/AudioMixer_Control_Knob_Black_Indicator.png"));
    // Four steps make one unit of the conversion's position, so the knob covers positions 0 to
    // 100.
    m_dial->setRange(0, 400);
    m_dial->setMinimumAngle(-90);
    m_dial->setMaximumAngle(90);
    m_dial->setOrientation(Qt::Horizontal);
    m_dial->move(10, 26);
    connect(m_dial, &SwitcherDial::sliderMoved, this, &AudioMonitorFader::onDialMoved);
    connect(m_dial, &SwitcherDial::sliderPressed, this, &AudioMonitorFader::onDialPressedOrReleased);
    connect(m_dial, &SwitcherDial::sliderReleased, this, &AudioMonitorFader::onDialPressedOrReleased);
    // Needs the knob's range to be set already. The read-out is still empty here, so the early
    // return for an unchanged level cannot apply and the text "+0.00" is filled in.
    setValue(0.0);
}

QRect AudioMonitorFader::readoutRect() const
{
    // QRect includes both corner points: from column 3, a plate w pixels wide ends at column w +
    // 2.
    return QRect(QPoint(3, height() - m_plate.logicalHeight()), QPoint(m_plate.logicalWidth() + 2, height() - 1));
}

void AudioMonitorFader::updateReadout(double level)
{
    // The level is passed in rather than read from the knob, because one step of the knob can
    // stand for several levels.
    m_readout = audioGainText(level);
    update(readoutRect());
    update(QRect(12, 27, 57, 59));
}

void AudioMonitorFader::onDialMoved(int v)
{
    // Step 290 is position 72.5. The read-out and the signal carry the level rounded to 0.2 dB,
    // while the knob stays where the hand put it.
    m_conversion.setPosition(v / 4.0);
    const double x = roundToFifthDb(m_conversion.value());
    updateReadout(x);
    Q_EMIT valueChanged(x);
}

void AudioMonitorFader::onDialPressedOrReleased() { update(readoutRect()); }

void AudioMonitorFader::setValue(double v)
{
    if (m_dial->isSliderDown())
        return;
    // The conversion has to take the level before its position is read. A position of 72.3 gives
    // 289.2 and so step 289.
    m_conversion.setValue(v);
    const int steps = qBound(0, int(std::floor(4.0 * m_conversion.position() + 0.5)), 400);
    // Neighbouring levels share a step of the knob: the read-out still says
    // which one the switcher holds.
    if (steps == m_dial->value() && audioGainText(v) == m_readout)
        return;
    m_dial->setValue(steps);
    updateReadout(v);
}

void AudioMonitorFader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool enabled = isEnabled();
    p.drawPixmap(8, 5, enabled ? m_headphone : m_headphoneDisabled);
    p.setFont(programFont(6, 1));
    p.setPen(enabled ? UiColours::textDim : UiColours::controlGrey);
    p.drawText(QPoint(28, 15), QCoreApplication::translate("audio monitor fader title", "Monitor"));
    p.drawPixmap(12, 27, m_emptyRing);
    // Stretches the pointer's -90..90 to a sweep of 0..186. The ring starts at 183, three degrees
    // below nine o'clock, so a full one ends three degrees below three o'clock; the pointer's
    // middle gives 93, which ends straight up.
    const double sweep = std::floor((m_dial->pointerAngle() + 90) * 1.0333333333333334 + 0.5);
    drawRing(p, QPointF(40, 57), QRectF(12, 27, 57, 59), 183.0, sweep,
             enabled ? m_fullRingEnabled : m_fullRingDisabled);
    p.setFont(programFont(9, 1));
    p.setPen(UiColours::controlGrey);
    p.drawText(QPoint(0, 74), QCoreApplication::translate("audio monitor fader dial", "MIN"));
    p.drawText(QPoint(64, 74), QCoreApplication::translate("audio monitor fader dial", "MAX"));
    const QRect r = readoutRect();
    p.drawPixmap(r.topLeft(), m_plate);
    p.setFont(programFont(5, 1));
    // Disabled takes precedence over held, so a disabled control never shows the orange text.
    p.setPen(!enabled ? UiColours::controlBorder
                      : (m_dial->isSliderDown() ? UiColours::accentOrange : UiColours::textDim));
    p.drawText(r.adjusted(0, 0, 0, -1), Qt::AlignCenter, m_readout);
}

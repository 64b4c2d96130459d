// The gain fader: the text validator that accepts dB values or "-inf", the
// slider on the fader scale, and the fader with its entry box. Levels count as
// changed only 0.001 dB apart, so a value read back does not bounce the slider.
#include "AudioFader.h"

#include "Artwork.h"
#include "AudioDials.h"
#include "GraphicsControls.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace {
constexpr double kSilence = -std::numeric_limits<double>::infinity();

// Two levels differ for the fader when they are 0.001 dB or more apart;
// silence equals only silence.
bool differs(double a, double b)
{
    // Infinity minus infinity is not a number, so silence is compared directly instead of by
    // distance.
    if (std::isinf(a) || std::isinf(b))
        return a != b;
    return std::fabs(a - b) >= 0.001;
}

// Six significant digits are more than the field shows; the text is meant to go through the
// validator's fixup, which cuts it to two decimals.
QString general6(double v) { return std::isinf(v) ? QStringLiteral("-inf") : QString::number(v, 'g', 6); }
} // namespace

// ---------------------------------------------------------------- validator

AudioGainValidator::AudioGainValidator(QObject* parent)
    : QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("([-+]?[0-9]{1,}([.][0-9]{1,})?)|(-inf)"),
                             QRegularExpression::CaseInsensitiveOption),
          parent)
{
}

double AudioGainValidator::level(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("-inf"), Qt::CaseInsensitive) == 0)
        return kSilence;
    return t.toDouble();
}

// Brings a text into the one form the field shows: "3" becomes "+3.00", "7.5" becomes "+6.00" and
// "-70" becomes "-inf". AudioFader calls it directly as well, so that shown and typed texts can be
// compared as strings.
void AudioGainValidator::fixup(QString& input) const { input = audioGainText(level(input)); }

// ---------------------------------------------------------------- fader slider

VUFader::VUFader(QWidget* parent) : FloatSlider(parent)
{
    // The underlying slider's steps span the curve's positions.
    FloatSlider::setRange(m_curve.minimumPosition(), m_curve.maximumPosition());
    setObjectName(QStringLiteral("VUFader"));
    // The mouse events go to the inner slider, so its events are watched to learn which modifier
    // keys are down during a drag.
    slider()->installEventFilter(this);
    setValue(0.0);
    connect(this, &FloatSlider::actionTriggered, this, &VUFader::onActionTriggered);
    connect(this, &FloatSlider::sliderWheelMoved, this, &VUFader::onSliderWheelMoved);
}

// Does nothing on purpose of the scale: the range is fixed by the curve in the constructor, which
// calls the base class's setRange by name to get past this one.
void VUFader::setRange(double, double) {}
double VUFader::rangeSpan() const { return std::fabs(m_curve.maximum() - m_curve.minimum()); }
// Minimum and maximum are positions on the curve, whereas value() and rangeSpan() are in dB; the
// two kinds must not be mixed.
double VUFader::minimum() const { return m_curve.minimumPosition(); }
double VUFader::maximum() const { return m_curve.maximumPosition(); }
double VUFader::value() const { return m_curve.value(); }

int VUFader::sliderPositionFor(double level) const
{
    // The slider counts in hundredths of a position, rounded to the nearest: position 55.5 is
    // 5550.
    return int(std::floor(m_curve.toPosition(level) * 100.0 + 0.5));
}

void VUFader::setValue(double level, bool forceMove)
{
    // The curve keeps the level and the base slider gets only the matching position. value() reads
    // the curve, so a level does not have to be recovered from the slider's steps.
    m_curve.setValue(level);
    FloatSlider::setValue(m_curve.position(), forceMove);
}

bool VUFader::eventFilter(QObject* watched, QEvent* event)
{
    // The modifiers of the drag in progress decide whether it snaps.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // Noted before the event is passed on, so a move that it causes is judged by its own
        // modifiers. The event is not consumed here.
        m_dragModifiers = static_cast<QMouseEvent*>(event)->modifiers();
        break;
    default: break;
    }
    return FloatSlider::eventFilter(watched, event);
}

void VUFader::applyStep(double level)
{
    // Only the upper limit is applied here; the callers have already turned anything below -60 dB
    // into silence, which passes through both the limit and the rounding. The signal is sent even
    // when the level stays the same, for example on a step up at 6.0.
    level = std::min(level, 6.0);
    level = roundToFifthDb(level);
    setValue(level, false);
    Q_EMIT sliderMoved(level);
}

void VUFader::onActionTriggered(int action)
{
    const double b = value();
    double level = b;
    switch (action) {
    // Silence plus 0.2 is still silence, so the lower bound is what lets the fader leave it: the
    // first step up from "-inf" lands on -60.0. Downwards, -60.0 itself still counts as a level,
    // and a step that would pass it, such as -59.9 to -60.1, gives silence.
    case QAbstractSlider::SliderSingleStepAdd: level = std::max(b + 0.2, -60.0); break;
    case QAbstractSlider::SliderSingleStepSub: level = b - 0.2 < -60.0 ? kSilence : b - 0.2; break;
    case QAbstractSlider::SliderPageStepAdd: level = std::max(b + 1.0, -60.0); break;
    case QAbstractSlider::SliderPageStepSub: level = b - 1.0 < -60.0 ? kSilence : b - 1.0; break;
    case QAbstractSlider::SliderToMinimum:
    case QAbstractSlider::SliderToMaximum: break;
    // Other actions, among them the slider's plain move, are ignored here; dragged positions are
    // handled in onSliderMoved.
    default: return;
    }
    applyStep(level);
}

void VUFader::onSliderWheelMoved(int delta)
{
    // Only the direction counts, not the size: a delta of 1 or more is one 0.2 dB step up, and
    // anything else is one step down.
    if (delta >= 1) {
        onActionTriggered(QAbstractSlider::SliderSingleStepAdd);
        return;
    }
    const double b = value();
    applyStep(b - 0.2 < -60.0 ? kSilence : b - 0.2);
}

void VUFader::onSliderMoved(int sliderPos)
{
    // Taken before anything changes, to decide at the end whether the drag altered the level.
    const double old = value();
    double position;
    {
        // The base class is to work out the position without its signals getting out, since the
        // level is not final yet. The block ends with this scope; otherwise the sliderMoved below
        // would be held back too.
        const QSignalBlocker block(this);
        FloatSlider::onSliderMoved(sliderPos);
        // The base class's value is the position; this class's own value() would still return the
        // old level.
        position = FloatSlider::value();
    }
    const double level = m_curve.toValue(position);
    if (isAlternateDragModifier(m_dragModifiers)) {
        static const double detents[] = {kSilence, -20.0, -9.0, -6.0, 0.0, 6.0};
        double best = detents[0];
        double bestDistance = std::numeric_limits<double>::infinity();
        for (double d : detents) {
            // Distance is measured in positions, not in dB, so the detent nearest to the knob on
            // the scale wins and silence, infinitely far away in dB, can be reached. On a tie the
            // earlier, lower detent stays.
            const double distance = std::fabs(m_curve.toPosition(d) - position);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = d;
            }
        }
        setValue(best, true);
    } else {
        setValue(roundToFifthDb(level), false);
    }
    // Many slider steps round to the same 0.2 dB, so small movements often end on the old level
    // and send nothing.
    if (differs(value(), old))
        Q_EMIT sliderMoved(value());
}

// ---------------------------------------------------------------- meter

StereoVUMeter::StereoVUMeter(QWidget* parent)
    : QWidget(parent),
      m_left(kSilence),
      m_right(kSilence),
      m_lastLeftPeak(kSilence),
      m_lastRightPeak(kSilence),
      m_clipLamp(new StyledLabel(this))
{
    setFixedWidth(13);
    // The label has no text and lies on top of the lamps that paintEvent draws; it is there to
    // take the clicks.
    m_clipLamp->setGeometry(QRect(QPoint(0, 0), QPoint(14, 9)));
    m_clipLamp->setText(QString());
    m_clipLamp->raise();
    connect(m_clipLamp, &StyledLabel::onClicked, this, &StereoVUMeter::clipClicked);
    // The bounds are put in order because qBound needs the lower one first, whichever way the
    // conversion runs.
    m_barLow = std::min(m_conversion.minimumPosition(), m_conversion.maximumPosition());
    m_barHigh = std::max(m_conversion.minimumPosition(), m_conversion.maximumPosition());
    // Turns a level into a gradient stop, with 0 at the top of the bar and 1 at the bottom:
    // position 75 becomes 0.25. The stops 0.03 to either side of -9 and -20 dB make a short blend
    // instead of a hard edge.
    auto f = [&](double level) { return (100.0 - m_conversion.toPosition(level)) / 100.0; };
    m_gradient.setColorAt(f(-9) - 0.03, meterRed);
    m_gradient.setColorAt(f(-9) + 0.03, meterYellow);
    m_gradient.setColorAt(f(-20) - 0.03, meterYellow);
    m_gradient.setColorAt(f(-20) + 0.03, meterGreen);
    resetLevels();
}

void StereoVUMeter::requestRepaint()
{
    // The count lets resetLevels see whether setLevels has already asked for a repaint.
    ++m_repaintRequests;
    update();
}

void StereoVUMeter::setLevels(double left, double right)
{
    // The peaks are noted before they are raised and compared with those noted by the previous
    // call, so a peak that moved in between can cause a repaint even when the levels are steady.
    const double leftPeakBefore = m_leftPeak.level;
    const double rightPeakBefore = m_rightPeak.level;
    // Peaks are only ever raised here. A rise of more than 0.01 dB starts the hold time again; a
    // smaller one moves the peak but leaves the count running. The held peak keeps the height
    // reached, which sets the colour of the mark.
    auto raise = [](LevelDecay& peak, double level) {
        if (level > peak.level) {
            if (level - peak.level > 0.01)
                peak.holdTicks = 0;
            peak.level = level;
            peak.heldPeak = level;
        }
    };
    raise(m_leftPeak, left);
    raise(m_rightPeak, right);
    const bool changed = left != m_left || right != m_right || leftPeakBefore != m_lastLeftPeak ||
                         rightPeakBefore != m_lastRightPeak;
    m_left = left;
    m_right = right;
    m_lastLeftPeak = leftPeakBefore;
    m_lastRightPeak = rightPeakBefore;
    if (changed)
        requestRepaint();
}

void StereoVUMeter::setClipLevels(double leftClip, double rightClip)
{
    // A channel counts as clipped from 0.0 upwards. Nothing is latched: the next peak below 0.0
    // turns the lamp off again.
    const bool left = leftClip >= 0.0, right = rightClip >= 0.0;
    if (left == m_leftClip && right == m_rightClip)
        return;
    m_leftClip = left;
    m_rightClip = right;
    requestRepaint();
}

void StereoVUMeter::resetLevels()
{
    const int before = m_repaintRequests;
    const bool clipsWere = m_leftClip || m_rightClip;
    // The peaks have to drop to silence before setLevels runs, because setLevels can raise them
    // but not lower them.
    m_leftPeak.level = kSilence;
    m_rightPeak.level = kSilence;
    const double bottom = m_conversion.minimum();
    setLevels(bottom, bottom);
    m_leftClip = m_rightClip = false;
    // Clearing the lamps needs a repaint of its own only if one was lit and setLevels found no
    // change to draw.
    if (clipsWere && m_repaintRequests == before)
        requestRepaint();
}

void StereoVUMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont font = programFont(9, 1);
    const int fh = QFontMetrics(font).height();
    // The bars get what is left between 14 pixels for the lamps at the top and one line of text
    // for the letters at the bottom.
    const int H = height() - 14 - fh;
    if (H <= 0)
        return;
    // The stops are fractions, so a copy only needs its two ends set to fit the present height.
    QLinearGradient gradient = m_gradient;
    gradient.setStart(0, 14);
    gradient.setFinalStop(0, 14 + H);
    auto bar = [&](int x, double level, const LevelDecay& peak) {
        const double pos = qBound(m_barLow, m_conversion.toPosition(level), m_barHigh);
        // The filled part is cut to whole pixels: with H = 200, position 75 fills 150 rows from
        // the bottom and leaves 50 dark ones above.
        const int filled = int(H * pos / 100.0);
        const QRect whole(x, 14, 3, H);
        p.fillRect(QRect(x, 14, 3, H - filled), UiColours::headerBackground);
        if (m_active)
            p.fillRect(QRect(x, 14 + H - filled, 3, filled), gradient);
        else
            p.fillRect(QRect(x, 14 + H - filled, 3, filled), UiColours::controlBorder);
        // The mark is drawn only where it stands clear of the bar and above -60 dB, so after a
        // reset an old held colour does not show.
        if (peak.level > level && peak.level > -60.0) {
            const double peakPos = qBound(m_barLow, m_conversion.toPosition(peak.level), m_barHigh);
            const int top = 14 + H - int(H * peakPos / 100.0);
            QColor c = peak.heldPeak > -9.0 ? meterRed : peak.heldPeak > -20.0 ? meterYellow : meterGreen;
            if (!m_active)
                c = UiColours::controlBorder;
            p.fillRect(QRect(x, top, 3, 2), c);
        }
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // An outline drawn with a one-pixel pen covers one more pixel to the right and below, so
        // moving only the top left corner frames the bar on all sides without covering it.
        p.drawRect(whole.adjusted(-1, -1, 0, 0));
    };
    bar(1, m_left, m_leftPeak);
    bar(9, m_right, m_rightPeak);
    auto lamp = [&](int x, bool lit) {
        const QColor c = lit ? (m_active ? meterRed : UiColours::controlBorder) : UiColours::headerBackground;
        p.fillRect(QRect(x, 1, 3, 4), c);
        p.setPen(Qt::black);
        p.drawRect(QRect(x - 1, 0, 4, 5));
    };
    lamp(1, m_leftClip);
    lamp(9, m_rightClip);
    p.setFont(font);
    p.setPen(UiColours::controlGrey);
    // Text drawn at a point stands on its baseline, so the descent is kept free below it.
    const int baseline = height() - QFontMetrics(font).descent();
    p.drawText(QPoint(0, baseline), QStringLiteral("L"));
    p.drawText(QPoint(8, baseline), QStringLiteral("R"));
}

// ---------------------------------------------------------------- fader widget

AudioFader::AudioFader(QWidget* parent)
    : QWidget(parent),
      m_top(audioPixmap(":/AudioMixer_Fader_Housing_Top.png")),
      m_bottom(audioPixmap(":/AudioMixer_Fader_Housing_Bottom.png")),
      m_peakReadout(new StyledLabel(this)),
      m_fader(new VUFader(this)),
      m_meter(new StereoVUMeter(this)),
      m_gainField(new StyledLineEdit(this)),
      m_validator(new AudioGainValidator(this)),
      m_scaleFont(programFont(9, 1)),
      m_unityFont(programFont(8, 1))
{
    // The width has to be fixed first, because the peak read-out and the gain field take theirs
    // from it.
    setFixedWidth(m_top.logicalWidth());
    m_peakReadout->setGeometry(QRect(QPoint(0, 0), QPoint(width() - 1, m_top.logicalHeight() - 1)));
    m_peakReadout->setAlignment(Qt::AlignCenter);
    m_fader->move(QPoint(25, 14));

    m_gainField->setFixedSize(width(), m_bottom.logicalHeight());
    m_gainField->setAlignment(Qt::AlignCenter);
    m_gainField->setFont(programFont(4, 1));
    m_gainField->setValidator(m_validator);
    setFieldColour(UiColours::labelText);
    // Matches the level of 0.0 that the fader sets in its own constructor, and comes before the
    // connections.
    showGain(0.0);

    connect(m_fader, &VUFader::sliderMoved, this, &AudioFader::onFaderMoved);
    connect(m_fader, &VUFader::sliderPressed, this, &AudioFader::onFaderPressed);
    connect(m_fader, &VUFader::sliderReleased, this, &AudioFader::onFaderReleased);
    connect(m_gainField, &QLineEdit::editingFinished, this, &AudioFader::onFaderTextChanged);
    connect(m_peakReadout, &StyledLabel::onClicked, this, &AudioFader::onResetPeak);
    connect(m_meter, &StereoVUMeter::clipClicked, this, &AudioFader::onResetPeak);
}

// The slider widget is a child of ours; its fader object is not (it outlives
// a parent that dies first), so it is deleted here, slider and all.
AudioFader::~AudioFader() { delete m_fader; }

void AudioFader::setActive(bool active) { m_meter->setActive(active); }

void AudioFader::setFieldColour(const QColor& colour) { setTextColour(m_gainField, colour, QPalette::Text); }

void AudioFader::showGain(double gain)
{
    // Takes the same way through fixup as typed text, so equal gains give equal strings: -12.3456
    // is shown as "-12.35".
    QString text = general6(gain);
    m_validator->fixup(text);
    showText(text);
}

void AudioFader::showText(const QString& fixedUp)
{
    // Remembers the text as the program set it, which onFaderTextChanged needs to tell an edit
    // from a mere loss of focus.
    m_shownText = fixedUp;
    m_gainField->setText(fixedUp);
}

void AudioFader::onFaderMoved(double v)
{
    showGain(v);
    Q_EMIT gainChanged(v);
}

void AudioFader::onFaderPressed() { setFieldColour(UiColours::accentOrange); }

void AudioFader::onFaderReleased()
{
    // Brings the field back in line with the fader and sends the gain once more, even if the last
    // move already sent it.
    showGain(m_fader->value());
    setFieldColour(UiColours::labelText);
    Q_EMIT gainChanged(m_fader->value());
}

void AudioFader::onFaderTextChanged()
{
    QString text = m_gainField->text();
    m_validator->fixup(text);
    // Editing also "finishes" when focus merely leaves the field: a text
    // that reads as the gain already shown is no change and sends nothing.
    const bool changed = text != m_shownText;
    // Also done for an unchanged gain, so that "3" typed over "+3.00" is tidied up again.
    showText(text);
    if (!changed)
        return;
    // Read from the corrected text, so the limits hold: a typed 9 has become "+6.00" and is sent
    // as 6.0. Typed gains keep their two decimals and are not rounded to 0.2 dB.
    const double level = AudioGainValidator::level(text);
    m_fader->setValue(level, false);
    Q_EMIT gainChanged(level);
}

void AudioFader::setGain(double g)
{
    // A gain from outside must not move the fader while the user holds it. Nothing is emitted from
    // here, so a gain that is set does not come back as a change by the user.
    if (m_fader->isSliderDown() || g == m_fader->value())
        return;
    m_fader->setValue(g, false);
    showGain(g);
}

QString AudioFader::peakText(double p, bool* red)
{
    // Returns without writing to red, so the caller has to give it a value beforehand.
    if (p < -60.0)
        return QString();
    // Just under 0 dB would round to "-0.00" or "0.00": show it as not quite
    // full scale. Peaks above 0 dB show their own value.
    const double shown = (p >= -0.005 && p < 0.0) ? -0.01 : p;
    if (red)
        *red = shown > -9.0;
    return QString::number(shown, 'f', 2);
}

void AudioFader::setVuLevels(double gainLeft, double gainRight, double peakLeft, double peakRight)
{
    // The read-out shows the louder channel. The gains drive the bars, while the peaks drive this
    // text and the clip lamps.
    const double p = peakRight > peakLeft ? peakRight : peakLeft;
    if (p >= -60.0) {
        bool red = false;
        m_peakReadout->setText(peakText(p, &red));
        setTextColour(m_peakReadout, red ? UiColours::alertRed : UiColours::levelGreen);
    } else {
        m_peakReadout->clear();
    }
    m_meter->setLevels(gainLeft, gainRight);
    m_meter->setClipLevels(peakLeft, peakRight);
}

// Passes the click on and clears nothing itself.
void AudioFader::onResetPeak() { Q_EMIT resetPeak(); }

void AudioFader::setVisible(bool visible)
{
    // Qt's show() and hide() come through here as well, so each showing starts with an empty meter
    // instead of the peaks from before it was hidden.
    QWidget::setVisible(visible);
    if (visible)
        m_meter->resetLevels();
}

void AudioFader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    const int fh = QFontMetrics(m_scaleFont).height();
    const int fu = QFontMetrics(m_unityFont).height();
    // The height over which the scale labels are spread. With h = 300 and fh = 12 it is 214, so
    // position 100 puts a label at y = 31, position 50 at 138 and position 0 at 245.
    const int c = h - fh - 74;
    for (int i = 0; i < audioScaleMarks.size() && i < 6; ++i) {
        const int y = int(std::trunc(31 + c - m_scale.toPosition(audioScaleMarks[i].level) * c / 100.0));
        if (audioScaleMarks[i].level == 0) {
            // Half the difference in font height, so the 0 dB label is centred on the same line as
            // one in the scale font would be.
            const int t = int(std::floor((fu - fh) / 2.0 + 0.5));
            m_marks[i] = QRect(QPoint(5, y - t), QPoint(24, y - t + fu - 1));
            // The meter begins 7 pixels above the 0 dB label, so the labels have to be placed
            // before the meter gets its geometry below.
            m_meterTop = y - t - 7;
        } else {
            m_marks[i] = QRect(QPoint(5, y), QPoint(24, y + fh - 1));
        }
    }
    m_fader->resize(25, h - 34);
    m_meter->setGeometry(QRect(QPoint(55, m_meterTop), QPoint(55 + m_meter->width() - 1, h - 35)));
    m_gainField->move(0, h - m_bottom.logicalHeight());
}

void AudioFader::paintEvent(QPaintEvent*)
{
    SwitcherPainter sp(this);
    QPainter& p = *sp.painter();
    const int h = height(), w = width();
    p.drawPixmap(0, 0, m_top);
    p.drawPixmap(0, h - m_bottom.logicalHeight(), m_bottom);
    const int top = m_top.logicalHeight(), bottom = h - m_bottom.logicalHeight();
    QLinearGradient fill(0, top, 0, bottom);
    fill.setColorAt(0, QColor(24, 24, 24));
    fill.setColorAt(0.5, QColor(34, 34, 34));
    fill.setColorAt(1, QColor(24, 24, 24));
    // Leaves the outermost column on each side free for the dark edge lines.
    p.fillRect(QRect(1, top, w - 2, bottom - top), fill);
    p.setPen(UiColours::wellBlack);
    p.drawLine(0, top, 0, bottom - 1);
    p.drawLine(w - 1, top, w - 1, bottom - 1);
    const QRect slot(QPoint(35, 36), QPoint(39, h - 48));
    p.fillRect(slot, Qt::black);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(UiColours::footerBackground, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(slot.adjusted(-1, -1, 1, 1), 2, 2);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < audioScaleMarks.size() && i < 6; ++i) {
        const bool unity = audioScaleMarks[i].level == 0;
        p.setFont(unity ? m_unityFont : m_scaleFont);
        p.setPen(unity ? UiColours::textLight : UiColours::controlGrey);
        // The rectangles come from resizeEvent, which goes through the marks in the same order and
        // with the same limit of six; the two loops have to stay alike.
        p.drawText(m_marks[i], Qt::AlignRight | Qt::AlignVCenter, audioScaleMarks[i].label);
    }
}

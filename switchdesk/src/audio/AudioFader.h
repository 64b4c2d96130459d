// The fader of a mixer strip: a dB slider with its scale, a stereo meter
// with peak hold and clip lamps, the gain field and the peak read-out.
#pragma once

#include "AudioLevels.h"
#include "StyledControls.h"
#include "SwitcherPainter.h"

#include <QLinearGradient>
#include <QRegularExpressionValidator>
#include <QWidget>

// Accepts a number or "-inf"; fixes a finished text up to a level in range
// with a sign and two decimals.
class AudioGainValidator : public QRegularExpressionValidator {
    Q_OBJECT
public:
    explicit AudioGainValidator(QObject* parent = nullptr);
    void fixup(QString& input) const override;
    // The level a fixed-up text stands for.
    static double level(const QString& text);
};

// A slider that works in dB on the fader curve, in steps of 0.2 dB.
// Alt (or Meta, which window managers leave alone) while dragging snaps to
// the nearest detent.
class VUFader : public FloatSlider {
    Q_OBJECT
public:
    explicit VUFader(QWidget* parent);

    void setRange(double min, double max) override;
    double rangeSpan() const override;
    double minimum() const override;
    double maximum() const override;
    double value() const override;
    // The slider position (0..10000) that shows a level.
    int sliderPositionFor(double level) const;

public Q_SLOTS:
    void setValue(double value, bool forceMove = false) override;
    void onActionTriggered(int action);
    void onSliderMoved(int sliderPos) override;
    void onSliderWheelMoved(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStep(double level);

    VUFaderConversion m_curve;
    Qt::KeyboardModifiers m_dragModifiers;
};

class StereoVUMeter : public QWidget {
    Q_OBJECT
public:
    explicit StereoVUMeter(QWidget* parent = nullptr);
    void resetLevels();
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }

    LevelDecay& leftPeak() { return m_leftPeak; }
    LevelDecay& rightPeak() { return m_rightPeak; }
    double leftLevel() const { return m_left; }
    double rightLevel() const { return m_right; }
    bool leftClip() const { return m_leftClip; }
    bool rightClip() const { return m_rightClip; }
    // How many repaints the meter has asked for (levels that did not
    // change ask for none).
    int repaintRequests() const { return m_repaintRequests; }
    StyledLabel* clipLamp() const { return m_clipLamp; }

Q_SIGNALS:
    void clipClicked();

public Q_SLOTS:
    void setLevels(double left, double right);
    void setClipLevels(double leftClip, double rightClip);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRepaint();

    bool m_active = false;
    double m_left, m_right;
    double m_lastLeftPeak, m_lastRightPeak;
    LevelDecay m_leftPeak, m_rightPeak;
    bool m_leftClip = false, m_rightClip = false;
    StyledLabel* m_clipLamp;
    VUMeterConversion m_conversion;
    double m_barLow, m_barHigh;
    QLinearGradient m_gradient;
    int m_repaintRequests = 0;
};

class AudioFader : public QWidget {
    Q_OBJECT
public:
    explicit AudioFader(QWidget* parent = nullptr);
    ~AudioFader() override;
    void setActive(bool active);

    VUFader* fader() const { return m_fader; }
    StereoVUMeter* meter() const { return m_meter; }
    StyledLineEdit* gainField() const { return m_gainField; }
    StyledLabel* peakReadout() const { return m_peakReadout; }

    // The text shown for a peak, and whether it is red; an empty text for
    // peaks below -60 dB.
    static QString peakText(double peak, bool* red = nullptr);

Q_SIGNALS:
    void gainChanged(double gain);
    void resetPeak();

public Q_SLOTS:
    void setVisible(bool visible) override;
    void setGain(double gain);
    void setVuLevels(double gainLeft, double gainRight, double peakLeft, double peakRight);

private Q_SLOTS:
    void onFaderMoved(double value);
    void onFaderPressed();
    void onFaderReleased();
    void onFaderTextChanged();
    void onResetPeak();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showGain(double gain);
    void showText(const QString& fixedUp);
    void setFieldColour(const QColor& colour);

    VUFaderConversion m_scale;
    QRect m_marks[6];
    int m_meterTop = 0;
    SwitcherPixmap m_top, m_bottom;
    StyledLabel* m_peakReadout;
    VUFader* m_fader; // ours: a fader object is not owned by its parent widget
    StereoVUMeter* m_meter;
    StyledLineEdit* m_gainField;
    AudioGainValidator* m_validator;
    QString m_shownText; // the field's text as last put there, fixed up
    QFont m_scaleFont, m_unityFont;
};

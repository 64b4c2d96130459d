// Fragments: the reusable parameter rows palettes are built from, and the
// light-source dial. A fragment shows what its slots give it and reports the
// user's changes in the model's units; it never talks to the switcher.
#pragma once

#include "SidebarWidgets.h"
#include "SwitcherPainter.h"

#include <QIntValidator>
#include <QPointer>
#include <QWidget>

class QSlider;
class StyledSlider;
class SidebarWidgetColourButton;
class SidebarWidgetColourSlider;
class SidebarWidgetPixmapButton;

// A round dial with a sun the user drags: the sun's angle is the light's
// direction in degrees, its distance from the centre the altitude (1 at the
// centre). Setters never emit, so values the switcher reports do not echo.
class DirectionalWidget : public QWidget {
    Q_OBJECT
public:
    explicit DirectionalWidget(QWidget* parent = nullptr);
    double degrees() const;
    double alt() const;
    // The dial's radius and the largest distance the mouse can put the sun at.
    int dialRadius() const;
    double reach() const { return 0.9 * dialRadius(); }
    bool isPressed() const { return m_pressed; }
    QPointF sunCentre() const;

Q_SIGNALS:
    void valueChanged();

public Q_SLOTS:
    void setDegrees(double dir);
    void setAlt(double alt);
    void setValue(double dir, double alt);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Angle and distance of a point from the centre; false exactly on the
    // centre, where the direction is undefined (the previous one is kept).
    bool polar(const QPointF& pos, double* angle, double* radius) const;

    double m_angle = 0;
    double m_radius = 0;
    bool m_pressed = false;
    HeldPressWatch* m_held;
    SwitcherPixmap m_background, m_disabledBackground, m_sun, m_sunPressed;
};

class SidebarWidgetFragmentBase : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetFragmentBase(QWidget* parent = nullptr);
    virtual void layoutFragment() {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

class SidebarFragmentColour : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentColour(QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarWidgetColourButton* picker() const { return m_picker; }
    SidebarWidgetSpinBox* hueBox() const { return m_hue; }
    SidebarWidgetSpinBox* satBox() const { return m_sat; }
    SidebarWidgetSpinBox* lumBox() const { return m_lum; }

Q_SIGNALS:
    void colourChanged(double hue, double sat, double luma);

public Q_SLOTS:
    void setColour(double hue, double sat, double luma);

protected Q_SLOTS:
    void onBoxChanged();
    void onPickerChanged(double hue, double sat, double luma);

private:
    SidebarWidgetLabel* m_caption;
    SidebarWidgetColourButton* m_picker;
    SidebarWidgetSpinBoxLabel *m_hueLabel, *m_satLabel, *m_lumLabel;
    SidebarWidgetSpinBox *m_hue, *m_sat, *m_lum;
};

class SidebarFragmentDirection : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentDirection(QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarWidgetPixmapButton* normalButton() const { return m_normal; }
    SidebarWidgetPixmapButton* reverseButton() const { return m_reverse; }
    SidebarWidgetCheckBox* flipFlopBox() const { return m_flipFlop; }

Q_SIGNALS:
    void flipFlopChanged(bool flipflop);
    void reverseChanged(bool reverse);

public Q_SLOTS:
    void setFlipFlop(bool on);
    void setReverse(bool reverse);

protected Q_SLOTS:
    void onForwardPressed(bool checked);
    void onReversePressed(bool checked);
    void onFlipFlopPressed(bool checked);

private:
    SidebarWidgetLabel* m_caption;
    SidebarWidgetPixmapButton *m_normal, *m_reverse;
    SidebarWidgetCheckBox* m_flipFlop;
};

class SidebarFragmentHue : public QWidget {
    Q_OBJECT
public:
    explicit SidebarFragmentHue(QWidget* parent = nullptr);
    SidebarWidgetColourSlider* slider() const { return m_slider; }
    SidebarWidgetSpinBox* spinBox() const { return m_spin; }

Q_SIGNALS:
    void hueChanged(double hue);

public Q_SLOTS:
    void setHue(double hue);

private Q_SLOTS:
    void onSliderChanged();
    void onSpinBoxChanged();

private:
    SidebarWidgetSpinBoxLabel* m_label;
    SidebarWidgetColourSlider* m_slider;
    SidebarWidgetSpinBox* m_spin;
};

class SidebarFragmentKeySources : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentKeySources(QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarWidgetComboBox* fillBox() const { return m_fill; }
    SidebarWidgetComboBox* cutBox() const { return m_cut; }

Q_SIGNALS:
    void fillChanged(int index);
    void cutChanged(int index);

public Q_SLOTS:
    void setFillSources(const QStringList& sources);
    void setFill(int index);
    void setFillEnabled(bool enabled);
    void setCutSources(const QStringList& sources);
    void setCut(int index);
    void setCutEnabled(bool enabled);

private:
    SidebarWidgetLabel *m_fillLabel, *m_cutLabel;
    SidebarWidgetComboBox *m_fill, *m_cut;
};

class SidebarFragmentLabelSliderSpinBox : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentLabelSliderSpinBox(const QString& text, QWidget* parent = nullptr);
    void layoutFragment() override;
    void setDecimals(int decimals);
    void setSuffix(const QString& suffix);
    double value() const;
    StyledSlider* slider() const { return m_slider; }
    SidebarWidgetSpinBox* spinBox() const { return m_spin; }

Q_SIGNALS:
    void valueChanged(double value);

public Q_SLOTS:
    void setValue(double value);
    void setRange(double min, double max);
    void setScale(double scale);
    void setSingleStep(double step);

protected Q_SLOTS:
    void onSliderValueChange(int value);
    void onSpinnerValueChanged();

private:
    // The slider at the value given, without a report of a change.
    void placeSlider(double value);

    SidebarWidgetSpinBoxLabel* m_label;
    StyledSlider* m_slider;
    SidebarWidgetSpinBox* m_spin;
    double m_min = 0, m_max = 1.0, m_scale = 100.0;
};

class SidebarFragmentKeying : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentKeying(QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarFragmentLabelSliderSpinBox* clipRow() const { return m_clip; }
    SidebarFragmentLabelSliderSpinBox* gainRow() const { return m_gain; }
    SidebarWidgetCheckBox* invertBox() const { return m_invert; }

Q_SIGNALS:
    void clipChanged(double value);
    void gainChanged(double value);
    void invertChanged(bool invert);

public Q_SLOTS:
    void setClip(double value);
    void setGain(double value);
    void setInvert(bool invert);

private:
    SidebarFragmentLabelSliderSpinBox *m_clip, *m_gain;
    SidebarWidgetCheckBox* m_invert;
};

class SidebarFragmentLabelXYSpinBox : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentLabelXYSpinBox(const QString& text, QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarWidgetLabel* caption() const { return m_caption; }
    SidebarWidgetSpinBox* xBox() const { return m_x; }
    SidebarWidgetSpinBox* yBox() const { return m_y; }

Q_SIGNALS:
    void valueChanged(double x, double y);

public Q_SLOTS:
    void setValue(double x, double y);
    void setRange(double xMin, double xMax, double yMin, double yMax);
    void setIncrement(double xInc, double yInc);
    void setDecimals(int xCount, int yCount);
    void setEnabled(bool enableX, bool enableY);

protected Q_SLOTS:
    void onValueChanged();

private:
    SidebarWidgetLabel* m_caption;
    SidebarWidgetSpinBoxLabel *m_xLabel, *m_yLabel;
    SidebarWidgetSpinBox *m_x, *m_y;
};

class SidebarFragmentLightSource : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentLightSource(QWidget* parent = nullptr);
    DirectionalWidget* dial() const { return m_dial; }
    SidebarWidgetSpinBox* angleBox() const { return m_angle; }
    SidebarWidgetSpinBox* altitudeBox() const { return m_altitude; }

Q_SIGNALS:
    void valuesChanged(double direction, double altitude);

public Q_SLOTS:
    void setValues(double direction, double altitude);

private Q_SLOTS:
    void onValueChanged();
    void onSpinnerValueChanged();

private:
    DirectionalWidget* m_dial;
    SidebarWidgetSpinBoxLabel *m_angleLabel, *m_altitudeLabel;
    SidebarWidgetSpinBox *m_angle, *m_altitude;
};

class SidebarFragmentMask : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentMask(QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarWidgetSpinBox* box(int i) const { return m_boxes[i]; } // 0 top, 1 bottom, 2 left, 3 right

Q_SIGNALS:
    void rectChanged(double left, double top, double right, double bottom);

public Q_SLOTS:
    void setRect(double left, double top, double right, double bottom);
    void setRange(double hMin, double hMax, double vMin, double vMax);

protected Q_SLOTS:
    void onSpinnerValueChange();

private:
    SidebarWidgetSpinBoxLabel* m_labels[4];
    SidebarWidgetSpinBox* m_boxes[4];
};

// The whole-turns field of the rotation fragment: digits with an optional
// sign, within the turns a rotation can hold.
class IntValidator : public QIntValidator {
    Q_OBJECT
public:
    explicit IntValidator(QObject* parent = nullptr);
};

class SidebarFragmentRotation;

// Dragging it turns the rotation one degree per pixel.
class SidebarWidgetRotationLabel : public SidebarWidgetDragLabel {
    Q_OBJECT
public:
    SidebarWidgetRotationLabel(SidebarFragmentRotation* fragment, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragged(const QPoint& delta) override;

private:
    QPointer<SidebarFragmentRotation> m_fragment;
    qint64 m_valueAtPress = 0;
};

class SidebarFragmentRotation : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarFragmentRotation(QWidget* parent = nullptr);
    // The largest rotation in degrees either way that the fragment shows and
    // sends; the turns field holds at most this many whole turns.
    static constexpr qint64 kMaxDegrees = 9999LL * 360 + 359;
    static constexpr int kMaxTurns = 9999;
    // turns × 360 + degrees, in whole degrees.
    qint64 totalValue() const;
    SidebarWidgetLineEdit* turnsEdit() const { return m_turns; }
    SidebarWidgetSpinBox* degreesBox() const { return m_degrees; }
    SidebarWidgetRotationLabel* label() const { return m_label; }

Q_SIGNALS:
    void valueChanged(double degrees);

public Q_SLOTS:
    void userSetValue(double degrees);
    void setValue(double degrees);

protected Q_SLOTS:
    void updateValue();

protected:
    // Text left in the turns field that is no number of turns is not sent:
    // once the field loses the focus it shows the rotation held again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The turns the field shows, or false when its text is not a number in range.
    bool parseTurns(qint64* turns) const;
    qint64 m_shown = 0;
    SidebarWidgetRotationLabel* m_label;
    SidebarWidgetLineEdit* m_turns;
    SidebarWidgetLabel* m_times;
    SidebarWidgetSpinBox* m_degrees;
};

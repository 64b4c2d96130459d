// The sidebar's widget kit, first half: the base of every palette widget,
// the switching base of palettes that show one model per mix-effect block,
// the palette border, labels (plain and draggable) and the value controls.
// Everything here lives on the GUI thread.
#pragma once

#include "ComboMenus.h"
#include "SidebarBlockModel.h"
#include "StyledControls.h"
#include "SwitcherPainter.h"

#include <QLabel>
#include <QLinearGradient>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

class HeldPressWatch;
class SidebarPalette;
class SwitcherControlRateEditLineEdit;

// The base of every palette widget. The palette item tells it which palette
// hosts it, so that pop-ups can find their place on screen.
class SidebarWidgetBase : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetBase(QWidget* parent = nullptr);
    SidebarPalette* hostingPalette() const { return m_palette; }
    void setHostingPalette(SidebarPalette* palette) { m_palette = palette; }

private:
    SidebarPalette* m_palette = nullptr;
};

// A palette that shows one of several models (one per mix-effect block):
// exactly one model is connected at a time.
class SidebarWidgetSwitchingModel : public SidebarWidgetBase {
    Q_OBJECT
public:
    explicit SidebarWidgetSwitchingModel(QWidget* parent = nullptr);

    // Every connection between this widget and the model, both ways.
    virtual void disconnectModel(QObject* model);
    virtual void connectModel(QObject* model) = 0;

    void setModels(const QList<SidebarBlockModel*>& models);
    // Disconnects every model, then connects the one at index (if any) and
    // has it publish its current values through its "flush" slot.
    void setCurrentModel(int index);
    int modelCount() const { return m_models.size(); }
    QList<SidebarBlockModel*> models() const { return m_models; }

private:
    QList<SidebarBlockModel*> m_models;
};

// Paints the rounded dark panel behind a palette and full-width separator
// lines at stored heights, before the widget's own painting.
class SidebarWidgetBorder : public QObject {
    Q_OBJECT
public:
    SidebarWidgetBorder(QWidget* widget, bool install);
    void addLine(int y);
    void addLineBelow(QWidget* child, int offset);
    void addLineAbove(QWidget* child, int offset);
    void addLineBetween(QWidget* upper, QWidget* lower);
    void clearLines() { m_lines.clear(); }
    QList<int> lines() const { return m_lines; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int topIn(QWidget* child) const;
    QWidget* m_widget = nullptr;
    QList<int> m_lines;
};

class SidebarWidgetLabel : public QLabel {
    Q_OBJECT
public:
    enum Style { SectionTitle = 0, SubSectionTitle = 1, SmallText = 2, Text = 3 };
    explicit SidebarWidgetLabel(int style, QWidget* parent = nullptr);
    SidebarWidgetLabel(const QString& text, const QColor& colour, const QFont& font, Qt::Alignment alignment,
                       QWidget* parent = nullptr);

protected:
    void apply(const QString& text, const QColor& colour, const QFont& font, Qt::Alignment alignment, int height);
};

// A label that changes a bound control while the user drags across it.
class SidebarWidgetDragLabel : public SidebarWidgetLabel {
    Q_OBJECT
public:
    explicit SidebarWidgetDragLabel(int style, QWidget* parent = nullptr);
    bool isDragging() const { return m_dragging; }

protected:
    // delta: the cursor's global movement since the press.
    virtual void dragged(const QPoint& delta) = 0;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Ends a drag: the grab, the cursor and the colour go back.
    void endDrag();
    QPoint m_press;
    QColor m_savedColour;
    bool m_dragging = false;
    HeldPressWatch* m_held;
};

// One pixel of horizontal drag is one frame, 0 to 250.
class SidebarWidgetRateEditLabel : public SidebarWidgetDragLabel {
    Q_OBJECT
public:
    explicit SidebarWidgetRateEditLabel(int style, QWidget* parent = nullptr);
    void setRateEdit(SwitcherControlRateEditLineEdit* edit);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragged(const QPoint& delta) override;

private:
    int m_framesAtPress = 0;
    QPointer<SwitcherControlRateEditLineEdit> m_edit;
};

// Ten pixels of horizontal drag are one step of the bound spin box.
class SidebarWidgetSpinBoxLabel : public SidebarWidgetDragLabel {
    Q_OBJECT
public:
    explicit SidebarWidgetSpinBoxLabel(int style, QWidget* parent = nullptr);
    void setSpinBox(QDoubleSpinBox* spinBox);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragged(const QPoint& delta) override;

private:
    double m_valueAtPress = 0;
    QPointer<QDoubleSpinBox> m_spinBox;
};

class SidebarWidgetLineEdit : public StyledLineEdit {
    Q_OBJECT
public:
    explicit SidebarWidgetLineEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Shows a value without telling the edit's listeners.
void setLineEditTextSilently(QLineEdit* edit, const QString& text);

// A palette's number field. It shows what the switcher holds even when that
// lies outside the range the palette offers (a value set in another video
// mode, or by another client): the field's limits stretch to take the value
// in and shrink back once it is inside again. So neither a range change nor
// a value from the switcher ever clamps the field, and a clamped value can
// never be sent back as if the user had chosen it.
class SidebarWidgetSpinBox : public StyledSpinBox {
    Q_OBJECT
public:
    explicit SidebarWidgetSpinBox(QWidget* parent = nullptr);
    void stepBy(int steps) override;
    // The range offered; hides QDoubleSpinBox::setRange, which would clamp.
    void setRange(double min, double max);
    double offeredMinimum() const { return m_offeredMin; }
    double offeredMaximum() const { return m_offeredMax; }
    // The value the field stands for: the model's own at full precision
    // until the user changes the field, then the user's. A fragment that
    // reports several fields at once reads this, so a field the user did not
    // touch does not send its rounded text over the switcher's value.
    double exactValue() const { return m_exact; }

Q_SIGNALS:
    void stepClicked(int step);
    // Only when the finished value differs from the one shown or last reported.
    void editingFinished(double value);

public Q_SLOTS:
    // From a model: no valueChanged echo.
    void setValue(double val);
    void userSetValue(double val);
    void onEditingFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // A typed value beyond the offered range (possible while the limits
    // hold the switcher's own value) is fixed up to its nearest end.
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    // Sets the field's limits to the offered range widened to hold shown.
    void fitLimitsTo(double shown);
    // A value the user may not choose now: beyond the offered range and not
    // the one the switcher holds.
    bool refused(double v) const;
    double shownLimit(double limit) const;
    double m_offeredMin = 0.0;
    double m_offeredMax = 99.99; // QDoubleSpinBox's own default
    // The value last shown from the model or last reported as finished.
    double m_settled = 0.0;
    double m_exact = 0.0;
};

class SidebarWidgetComboBox : public SwitcherComboBox {
    Q_OBJECT
public:
    explicit SidebarWidgetComboBox(QWidget* parent = nullptr);

public Q_SLOTS:
    // Replaces the items silently, keeping the index while it still exists.
    void setItems(const QStringList& items);
};

class SidebarWidgetCheckBox : public StyledCheckBox {
    Q_OBJECT
public:
    explicit SidebarWidgetCheckBox(const QString& text, QWidget* parent = nullptr);
};

class SidebarWidgetPropertyCheckBoxStyle : public StyledCheckBoxCustomStyle {
    Q_OBJECT
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// A check box drawn as an activator lamp that switches a property on or off.
class SidebarWidgetPropertyCheckBox : public StyledCheckBox {
    Q_OBJECT
public:
    explicit SidebarWidgetPropertyCheckBox(const QString& text, QWidget* parent = nullptr);
    explicit SidebarWidgetPropertyCheckBox(QWidget* parent = nullptr);
    ~SidebarWidgetPropertyCheckBox() override;

private:
    void init();
    SidebarWidgetPropertyCheckBoxStyle* m_propertyStyle = nullptr;
};

class SidebarWidgetRadioButton : public StyledRadioButton {
    Q_OBJECT
public:
    explicit SidebarWidgetRadioButton(QWidget* parent = nullptr);
};

// A colour swatch; a click opens the colour dialog and reports the choice.
// The swatch changes only when setColour answers.
class SidebarWidgetColourButton : public QPushButton {
    Q_OBJECT
public:
    explicit SidebarWidgetColourButton(QWidget* parent = nullptr);
    double hue() const { return m_hue; }
    double saturation() const { return m_sat; }
    double luma() const { return m_luma; }

    // Where the dialog comes from; tests replace it. Returns false when the
    // user cancelled.
    using ColourChooser = bool (*)(const QColor& initial, QColor* chosen);
    static void setColourChooser(ColourChooser chooser);

Q_SIGNALS:
    void colourChanged(double hue, double sat, double luma);

public Q_SLOTS:
    void setColour(double hue, double sat, double luma);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onClicked();
    double m_hue = 1.0, m_sat = 1.0, m_luma = 1.0;
};

// A slider drawn over a colour gradient.
class SidebarWidgetColourSlider : public QSlider {
    Q_OBJECT
public:
    explicit SidebarWidgetColourSlider(QWidget* parent = nullptr);
    void setGradientColours(const QList<QColor>& colours);
    QLinearGradient gradient() const { return m_gradient; }
    // The handle's left edge for the current value.
    int handleX() const;

public Q_SLOTS:
    void setValue(int value);
    void onSliderRelease();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwitcherPixmap m_default, m_active;
    QLinearGradient m_gradient;
    int m_half = 0;
};

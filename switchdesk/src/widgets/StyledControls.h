// The program's styled versions of Qt's standard widgets, and validators.
#pragma once

#include "Conversion.h"
#include "SwitcherPainter.h"

#include <QCheckBox>
#include <QCommonStyle>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QValidator>

// A switcher's or a user's name as the text of a button or a menu entry. Qt
// reads '&' there as the mark of an Alt shortcut ("A&B" would show "AB" and
// answer Alt+B), so each one is doubled: the name shows as typed and makes
// no shortcut. Labels without a buddy show '&' as it is and need none.
QString mnemonicEscaped(const QString& name);

// Caps a text at a number of UTF-8 bytes (switcher names live in fixed byte
// fields). It never refuses input: it cuts the characters just before the
// cursor, never half a character.
class MaxByteUnicodeValidator : public QValidator {
    Q_OBJECT
public:
    explicit MaxByteUnicodeValidator(QObject* parent = nullptr) : QValidator(parent) {}
    int maxBytes = 0; // 0 = no limit
    State validate(QString& text, int& position) const override;
};

// Refuses any character outside ASCII.
class AsciiValidator : public QValidator {
    Q_OBJECT
public:
    explicit AsciiValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& text, int& position) const override;
    static AsciiValidator* instance();
};

class StyledLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit StyledLineEdit(QWidget* parent = nullptr);
    void setMaxByteLength(int bytes);
    int maxByteLength() const { return m_validator.maxBytes; }

private:
    MaxByteUnicodeValidator m_validator;
};

class StyledTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit StyledTextEdit(QWidget* parent = nullptr);
    void setMaxByteLength(int bytes);
    int maxByteLength() const { return m_validator.maxBytes; }

public Q_SLOTS:
    // Undo and redo replay their steps one by one; the text is checked once
    // they are done, never half-way.
    void undo();
    void redo();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private Q_SLOTS:
    void onTextChanged();

private:
    // The part of a text about to be typed or pasted that fits the limit.
    QString fitting(const QString& insert) const;

private:
    MaxByteUnicodeValidator m_validator;
    bool m_inChange = false;
};

class StyledLabel : public QLabel {
    Q_OBJECT
public:
    explicit StyledLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    explicit StyledLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

Q_SIGNALS:
    void onClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void init();
};

class StyledCheckBoxCustomStyle : public QCommonStyle {
    Q_OBJECT
public:
    StyledCheckBoxCustomStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    SwitcherPixmap unchecked, checked, disabledUnchecked, disabledChecked;

private:
    const SwitcherPixmap& pixmapFor(const QStyleOption* option) const;
};

class StyledCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit StyledCheckBox(const QString& text, QWidget* parent = nullptr);
    explicit StyledCheckBox(QWidget* parent = nullptr);
    ~StyledCheckBox() override;
    void setPixmaps(const SwitcherPixmap& unchecked, const SwitcherPixmap& checked);
    void setDisabledPixmaps(const SwitcherPixmap& unchecked, const SwitcherPixmap& checked);
    int id = 0;

Q_SIGNALS:
    void toggledId(int id, bool checked);
    void toggledOnId(int id);

public Q_SLOTS:
    void onToggled(bool checked);

protected:
    bool event(QEvent* event) override;

private:
    void init();
    StyledCheckBoxCustomStyle* m_style;
};

class RadioButtonWithId : public QRadioButton {
    Q_OBJECT
public:
    explicit RadioButtonWithId(QWidget* parent = nullptr);
    int id = 0;

Q_SIGNALS:
    void toggledId(int id, bool checked);
    void toggledOnId(int id);

public Q_SLOTS:
    void onToggled(bool checked);
};

class StyledRadioButton : public RadioButtonWithId {
    Q_OBJECT
public:
    explicit StyledRadioButton(QWidget* parent = nullptr);
};

class PushButtonWithId : public QPushButton {
    Q_OBJECT
public:
    explicit PushButtonWithId(QWidget* parent = nullptr);
    int id = 0;

Q_SIGNALS:
    void clickedId(int id);
    void enabledChanged();

public Q_SLOTS:
    void onClicked();

protected:
    void changeEvent(QEvent* event) override;
};

class StyledPushButtonStyle : public QCommonStyle {
    Q_OBJECT
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    static StyledPushButtonStyle* instance();
};

class StyledPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit StyledPushButton(const QString& text = QString(), QWidget* parent = nullptr);
    QSize sizeHint() const override;
    Qt::Alignment textAlignment = Qt::AlignCenter;

protected:
    void nextCheckState() override {}
};

// Left click on the groove jumps the handle there.
class AbsClickSliderStyle : public QProxyStyle {
    Q_OBJECT
public:
    AbsClickSliderStyle();
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

class StyledSlider : public QSlider {
    Q_OBJECT
public:
    explicit StyledSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~StyledSlider() override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    AbsClickSliderStyle* m_style;
};

class SliderMouseWheel : public StyledSlider {
    Q_OBJECT
public:
    explicit SliderMouseWheel(Qt::Orientation orientation, QWidget* parent = nullptr)
        : StyledSlider(orientation, parent) {}
    bool passHorizontalWheel = false;

Q_SIGNALS:
    void wheelMoved(int delta);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A slider that carries a double value through a linear conversion onto
// positions 0..10000.
class FloatSlider : public QObject {
    Q_OBJECT
public:
    explicit FloatSlider(QWidget* parent);
    ~FloatSlider() override;

    bool isSliderDown() const;
    void move(const QPoint& point);
    void resize(int w, int h);
    void setObjectName(const QString& name);
    SliderMouseWheel* slider() const { return m_slider; }

Q_SIGNALS:
    void sliderMoved(double value);
    void actionTriggered(int action);
    void sliderPressed();
    void sliderReleased();
    void sliderWheelMoved(int delta);

public Q_SLOTS:
    void setEnabled(bool enabled);
    virtual void setRange(double min, double max);
    virtual double rangeSpan() const;
    virtual double minimum() const;
    virtual double maximum() const;
    virtual double value() const;
    virtual void setValue(double value, bool force = false);
    virtual void onSliderMoved(int position);

private:
    LinearConversion m_conversion;
    QPointer<SliderMouseWheel> m_slider;
};

class SpinBoxStyle : public QCommonStyle {
    Q_OBJECT
public:
    SpinBoxStyle();
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;

    SwitcherPixmap upDefault, upPressed, upDisabled, downDefault, downPressed, downDisabled;
};

class StyledSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit StyledSpinBox(QWidget* parent = nullptr);
};

class StyledIntegerSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit StyledIntegerSpinBox(QWidget* parent = nullptr);
    void setValidator(const QValidator* validator);
};

class LineEditStyle : public QCommonStyle {
    Q_OBJECT
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
};

class TextEditStyle : public QCommonStyle {
    Q_OBJECT
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
};

// Takes the size of its current page.
class ResizableStackedWidget : public QStackedWidget {
    Q_OBJECT
public:
    explicit ResizableStackedWidget(QWidget* parent = nullptr) : QStackedWidget(parent) {}
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

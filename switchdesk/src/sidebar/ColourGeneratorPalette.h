// The colour generator palette: hue, saturation and luminance of each of the
// switcher's colour generators, one generator's controls shown at a time.
#pragma once

#include "APIInput.h"
#include "COMPtr.h"
#include "SidebarWidgets.h"

#include <QList>

// Couples each colour generator of the switcher to a set of controls and shows one set at a time.
// The palette's connectToModels creates the controls, joins each to its model in both directions
// and selects the first; a flush of the model afterwards supplies the first colour. Models must
// outlast neither palette nor controls, as Qt drops the connections of a destroyed object.
class QStackedWidget;

class SidebarModelColourGenerator : public QObject {
    Q_OBJECT
public:
    SidebarModelColourGenerator(int index, IQMXSwitcherInputColor* colour, QObject* parent);
    int index() const { return m_index; }

Q_SIGNALS:
    // Hue as a fraction of the circle, saturation and luma as fractions.
    void colourChanged(double hue, double sat, double luma);

public Q_SLOTS:
    void flush();
    void userChangedColour(double hue, double sat, double luma);
    void onColourChange();

private:
    int m_index;
    COMPtr<IQMXSwitcherInputColor> m_colour;
    APIInputColorCallback* m_callback;
};

// One generator's controls; they live on a page of the palette.
class SidebarWidgetColourGeneratorControls : public QObject {
    Q_OBJECT
public:
    // controlsParent owns the widgets, not this object.
    explicit SidebarWidgetColourGeneratorControls(QWidget* controlsParent);

    SidebarWidgetColourButton* colourButton() const { return m_button; }
    // The order hue, saturation, luma is relied on by layoutOnPage and onSliderValueChanged, which
    // index this list; spinBoxes keeps the same order.
    QList<SidebarWidgetColourSlider*> sliders() const { return {m_hueSlider, m_satSlider, m_lumaSlider}; }
    QList<SidebarWidgetSpinBox*> spinBoxes() const { return {m_hueBox, m_satBox, m_lumaBox}; }
    QList<QWidget*> pageControls() const;
    void layoutOnPage(QWidget* page, int x0);

Q_SIGNALS:
    // Carries a user's edit as fractions from 0 to 1, the same scale setColour takes.
    void colourChanged(double hue, double sat, double luma);

public Q_SLOTS:
    void setColour(double hue, double sat, double luma);
    void onBoxValueChanged();
    void onPickerValueChanged(double hue, double sat, double luma);
    void onSliderValueChanged();

private:
    SidebarWidgetColourButton* m_button;
    SidebarWidgetSpinBoxLabel *m_hueLabel, *m_satLabel, *m_lumaLabel;
    SidebarWidgetColourSlider *m_hueSlider, *m_satSlider, *m_lumaSlider;
    SidebarWidgetSpinBox *m_hueBox, *m_satBox, *m_lumaBox;
};

class SidebarWidgetColourGenerators : public SidebarWidgetBase {
    Q_OBJECT
public:
    explicit SidebarWidgetColourGenerators(QWidget* parent = nullptr);
    ~SidebarWidgetColourGenerators() override;
    void connectToModels(const QList<SidebarModelColourGenerator*>& models);

    QList<SidebarWidgetRadioButton*> radioButtons() const { return m_radios; }
    QList<SidebarWidgetColourGeneratorControls*> controls() const { return m_controls; }
    // -1 until connectToModels has added a page.
    int currentGenerator() const;

public Q_SLOTS:
    void setCurrentGenerator(int index);

private:
    void layoutWidget();

    SidebarWidgetBorder* m_border;
    QStackedWidget* m_stack;
    QList<SidebarWidgetRadioButton*> m_radios;
    QList<SidebarWidgetColourGeneratorControls*> m_controls;
};

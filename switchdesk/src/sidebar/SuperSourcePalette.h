// The super source palette: layout presets and the box controls, the art
// layer (sources, placement, key and border), and copying one box's settings
// to others, on three tabs.
#pragma once

#include "SidebarFragments.h"
#include "SidebarWidgets.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QPixmap>
#include <QSet>

// Declares the widgets of a palette whose three pages share one super source: a page of layout
// buttons and per-box controls, an art page and a copy page. The outer widget holds the pages
// together with a tab strip and a stack, and takes the model through connectToModel. Child
// controls are reached through const getters, user choices leave the pages as signals, and
// reported state comes in through setters. The copy page takes no model, only a box count, and
// answers with a signal naming one source and a set of destinations.
class QButtonGroup;
class QStackedWidget;
class SidebarFragmentColour;
class SidebarFragmentKeySources;
class SidebarFragmentKeying;
class SidebarFragmentLabelSliderSpinBox;
class SidebarFragmentLabelXYSpinBox;
class SidebarFragmentLightSource;
class SidebarFragmentMask;
class SidebarModelSuperSource;
class SidebarModelSuperSourceBox;
class SidebarWidgetMenuButton;
class SidebarWidgetPixmapButton;
class SidebarWidgetTabButtons;
class StyledPushButton;

// The controls for a single box. The class declares no signals and no model connection, so the
// code that wires it to a box reaches the child controls through the getters.
class SidebarWidgetSuperSourceBoxFragment : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarWidgetSuperSourceBoxFragment(QWidget* parent = nullptr);
    void layoutFragment() override;

    SidebarWidgetMenuButton* menuButton() const { return m_menu; }
    // Each fragment has a selector of its own, so a page with four fragments has four selectors,
    // not one shared by the page.
    SidebarWidgetComboBox* boxSelector() const { return m_boxSelector; }
    SidebarWidgetCheckBox* enableBox() const { return m_enable; }
    SidebarWidgetComboBox* sourceCombo() const { return m_source; }
    SidebarFragmentLabelXYSpinBox* position() const { return m_position; }
    SidebarWidgetSpinBox* sizeBox() const { return m_size; }
    SidebarWidgetPropertyCheckBox* cropBox() const { return m_crop; }
    SidebarFragmentMask* cropFragment() const { return m_cropFragment; }

public Q_SLOTS:
    void setBoxEnabled(bool enabled);
    void setCropEnabled(bool enabled);

private:
    // None of these pointers has a default initialiser, so the constructor must set each one
    // before a getter or layoutFragment reads it.
    SidebarWidgetLabel* m_title;
    SidebarWidgetMenuButton* m_menu;
    SidebarWidgetLabel* m_controlLabel;
    SidebarWidgetComboBox* m_boxSelector;
    SidebarWidgetCheckBox* m_enable;
    SidebarWidgetLabel* m_sourceLabel;
    SidebarWidgetComboBox* m_source;
    SidebarFragmentLabelXYSpinBox* m_position;
    SidebarWidgetSpinBoxLabel* m_sizeLabel;
    SidebarWidgetSpinBox* m_size;
    SidebarWidgetPropertyCheckBox* m_crop;
    SidebarFragmentMask* m_cropFragment;
};

// Keeps the box fragments next to a stack. There is no field for the active box, so activeBox()
// has to derive it from the widgets.
class SidebarWidgetSuperSourceBoxPresets : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarWidgetSuperSourceBoxPresets(QWidget* parent = nullptr);
    void connectToModels(const QList<SidebarModelSuperSourceBox*>& boxes);
    void layoutFragment() override;

    // The list is returned by value: changing the copy does not change the page, but the pointers
    // in it are the page's own widgets.
    QList<SidebarWidgetPixmapButton*> layoutButtons() const { return m_layoutButtons; }
    QList<SidebarWidgetSuperSourceBoxFragment*> fragments() const { return m_fragments; }
    int activeBox() const;

Q_SIGNALS:
    // Carries only a number, so the receiver has to know which layout that number stands for.
    void layoutButtonPressed(int index);

public Q_SLOTS:
    void setActiveBox(int index);
    // Takes no parameter, so the index for layoutButtonPressed has to be found from the sender or
    // from the buttons themselves.
    void onLayoutButtonPressed();

private:
    SidebarWidgetLabel* m_title;
    QList<SidebarWidgetPixmapButton*> m_layoutButtons;
    QList<SidebarWidgetSuperSourceBoxFragment*> m_fragments;
    QStackedWidget* m_stack;
};

class SidebarWidgetSuperSourceArt : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarWidgetSuperSourceArt(QWidget* parent = nullptr);
    void connectToModel(SidebarModelSuperSource* model);
    void layoutFragment() override;

    SidebarFragmentKeySources* keySources() const { return m_keySources; }
    SidebarWidgetRadioButton* backgroundButton() const { return m_background; }
    SidebarWidgetRadioButton* foregroundButton() const { return m_foreground; }
    SidebarWidgetPropertyCheckBox* premultipliedBox() const { return m_premultiplied; }
    SidebarFragmentKeying* keying() const { return m_keying; }
    SidebarWidgetPropertyCheckBox* borderBox() const { return m_border; }
    SidebarWidgetComboBox* styleCombo() const { return m_style; }
    SidebarFragmentColour* colour() const { return m_colour; }
    SidebarFragmentLabelSliderSpinBox* outerWidth() const { return m_outerWidth; }
    SidebarFragmentLabelSliderSpinBox* innerWidth() const { return m_innerWidth; }
    SidebarFragmentLabelSliderSpinBox* outerSoften() const { return m_outerSoft; }
    SidebarFragmentLabelSliderSpinBox* innerSoften() const { return m_innerSoft; }
    SidebarFragmentLabelSliderSpinBox* bevelPosition() const { return m_bevelPosition; }
    SidebarFragmentLabelSliderSpinBox* bevelSoften() const { return m_bevelSoft; }
    SidebarWidgetLabel* lightSourceLabel() const { return m_lightLabel; }
    SidebarFragmentLightSource* lightSource() const { return m_light; }

Q_SIGNALS:
    // One enum value stands for the choice that the page shows as two radio buttons.
    void artOptionChanged(QMXSwitcherSuperSourceArtOption option);
    void borderStyleChanged(QMXSwitcherBorderBevelOption option);
    // Inner comes first, although the getters and fields list outer first. Both are doubles, so
    // swapped arguments would still compile. If outer moves to 2.0 while inner stands at 0.5, the
    // signal carries (0.5, 2.0).
    void borderWidthChanged(double inner, double outer);
    void borderSoftnessChanged(double inner, double outer);

public Q_SLOTS:
    void onFgBgChanged();
    // The single value does not tell which of the two width controls moved, so the pair for
    // borderWidthChanged has to be read from the controls.
    void onBorderWidthChanged(double value);
    void onBorderSoftChanged(double value);
    void onBorderStyleChanged();
    // The reported option has a field apart from the radio buttons, because a button can show the
    // user's click before the switcher has answered.
    void setArtOption(QMXSwitcherSuperSourceArtOption option);
    void setPremultipliedEnabled(bool enabled);
    void setBorderEnabled(bool enabled);
    void setBorderStyle(QMXSwitcherBorderBevelOption option);
    void setBorderWidth(double inner, double outer);
    void setBorderSoftness(double inner, double outer);
    // Takes no arguments and so works from state the page already holds; a setter has to store its
    // value before calling it.
    void updateEnablement();
    void updateBorderEnablement();

private:
    bool foreground() const;

    SidebarFragmentKeySources* m_keySources;
    SidebarWidgetLabel* m_placeLabel;
    SidebarWidgetRadioButton *m_background, *m_foreground;
    // The option the switcher last reported.
    QMXSwitcherSuperSourceArtOption m_artOption{};
    SidebarWidgetPropertyCheckBox* m_premultiplied;
    SidebarFragmentKeying* m_keying;
    SidebarWidgetPropertyCheckBox* m_border;
    SidebarWidgetLabel* m_styleLabel;
    SidebarWidgetComboBox* m_style;
    SidebarFragmentColour* m_colour;
    // Each name needs its own asterisk; without one it would declare an object instead of a
    // pointer.
    SidebarFragmentLabelSliderSpinBox *m_outerWidth, *m_innerWidth, *m_outerSoft, *m_innerSoft, *m_bevelPosition,
        *m_bevelSoft;
    SidebarWidgetLabel* m_lightLabel;
    SidebarFragmentLightSource* m_light;
};

class SidebarWidgetSuperSourceCopy : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarWidgetSuperSourceCopy(QWidget* parent = nullptr);
    void setBoxCount(int count);
    void layoutFragment() override;

    QList<SidebarWidgetRadioButton*> fromButtons() const { return m_fromButtons; }
    QList<SidebarWidgetCheckBox*> toBoxes() const { return m_toBoxes; }
    SidebarWidgetCheckBox* toAllBox() const { return m_toAll; }
    StyledPushButton* copyButton() const { return m_copy; }

Q_SIGNALS:
    // A copy to two boxes is one signal with two entries, not two signals. A QSet has no order, so
    // the receiver must not rely on one.
    void copyBoxSettingsRequest(int source, const QSet<int>& destBoxes);

public Q_SLOTS:
    // Setting a Qt check box from code emits its change signals just as a click does, so a slot
    // that updates the other kind of box can set off that box's slot in turn.
    void onCheckBoxChanged();
    void onCheckBoxAllChanged();
    void onCopyButtonPressed();
    void updateCopyBtnEnablement();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarWidgetLabel *m_fromLabel, *m_toLabel;
    SidebarWidgetCheckBox* m_toAll;
    // A QButtonGroup is exclusive unless told otherwise, which keeps the source to one box at a
    // time.
    QButtonGroup* m_group;
    QList<SidebarWidgetRadioButton*> m_fromButtons;
    QList<SidebarWidgetCheckBox*> m_toBoxes;
    StyledPushButton* m_copy;
};

class SidebarWidgetSuperSource : public SidebarWidgetBase {
    Q_OBJECT
public:
    explicit SidebarWidgetSuperSource(QWidget* parent = nullptr);
    void connectToModel(SidebarModelSuperSource* model);

    SidebarWidgetTabButtons* tabs() const { return m_tabs; }
    SidebarWidgetBorder* border() const { return m_border; }
    SidebarWidgetSuperSourceBoxPresets* presetsPage() const { return m_presets; }
    SidebarWidgetSuperSourceArt* artPage() const { return m_art; }
    SidebarWidgetSuperSourceCopy* copyPage() const { return m_copy; }
    QStackedWidget* stack() const { return m_stack; }

public Q_SLOTS:
    // The tab strip and the stack each have an index of their own, so their page orders must match
    // or be mapped here.
    void onTabChanged(int index);

private:
    SidebarWidgetBorder* m_border;
    SidebarWidgetTabButtons* m_tabs;
    QStackedWidget* m_stack;
    // The stack gives its pages back as plain QWidget pointers; these typed ones spare the getters
    // a cast.
    SidebarWidgetSuperSourceBoxPresets* m_presets;
    SidebarWidgetSuperSourceArt* m_art;
    SidebarWidgetSuperSourceCopy* m_copy;
};

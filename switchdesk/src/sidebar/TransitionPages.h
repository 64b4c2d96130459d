// The parameter pages of the transitions palette: mix (whose rate field the
// dip, wipe and DVE pages inherit), dip, stinger, wipe and DVE. Pages never
// talk to the switcher: setter slots show what the model reports (without
// emitting), signals report what the user did.
#pragma once

#include "SidebarFragments.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVector>

// Names are enough for these, since the header holds only pointers to them. The fragment classes
// used below come with SidebarFragments.h.
class QLabel;
class SidebarCarousel;
class SidebarCarouselPageIndicator;
class SidebarRateEdit;
class SidebarWidgetCheckBox;
class SidebarWidgetComboBox;
class SidebarWidgetLabel;
class SidebarWidgetPixmapButton;
class SidebarWidgetPropertyCheckBox;
class SidebarWidgetRateEditLabel;

class SidebarWidgetMixTransition : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarWidgetMixTransition(QWidget* parent = nullptr);
    // Dip extends this version, while wipe and DVE replace it and place the inherited rate row
    // themselves.
    void layoutFragment() override;
    SidebarRateEdit* rateEdit() const { return m_rate; }
    SidebarWidgetRateEditLabel* rateLabel() const { return m_rateLabel; }

Q_SIGNALS:
    void rateChanged(int frames);

public Q_SLOTS:
    // Stays silent by blocking the edit's signals, so rateChanged is left for changes that don't
    // come through this slot.
    void setRate(int frames);

protected:
    // Protected, because the wipe and DVE pages position both widgets in their own layouts.
    SidebarWidgetRateEditLabel* m_rateLabel;
    SidebarRateEdit* m_rate;
};

// Adds a source choice below the rate row. The source is known here only by its index in the list
// given to setSourceList, so whoever connects to the page must map the index to an input.
class SidebarWidgetDipTransition : public SidebarWidgetMixTransition {
    Q_OBJECT
public:
    explicit SidebarWidgetDipTransition(QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarWidgetComboBox* sourceBox() const { return m_source; }

Q_SIGNALS:
    void sourceChanged(int index);

public Q_SLOTS:
    void setSource(int index);
    void setSourceList(const QStringList& sources);

private:
    SidebarWidgetLabel* m_sourceLabel;
    SidebarWidgetComboBox* m_source;
};

// Stands apart from the mix page because its mix rate is one of four timing values with separate
// signals, and there is no single rate to inherit. The values are passed on as they are; no check
// of one against another is made here.
class SidebarWidgetStingerTransition : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarWidgetStingerTransition(QWidget* parent = nullptr);
    void layoutFragment() override;
    SidebarWidgetComboBox* sourceBox() const { return m_source; }
    SidebarRateEdit* durationEdit() const { return m_duration; }
    SidebarRateEdit* triggerEdit() const { return m_trigger; }
    SidebarRateEdit* mixEdit() const { return m_mix; }
    SidebarRateEdit* prerollEdit() const { return m_preroll; }
    SidebarWidgetPropertyCheckBox* premultipliedBox() const { return m_premultiplied; }
    SidebarFragmentKeying* keying() const { return m_keying; }

Q_SIGNALS:
    void sourceChanged(int index);
    void durationChanged(int frames);
    void triggerChanged(int frames);
    void mixChanged(int frames);
    void prerollChanged(int frames);
    void premultipliedChanged(bool premultiplied);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);

public Q_SLOTS:
    void setSource(int index);
    void setSourceList(const QStringList& sources);
    void setDuration(int frames);
    void setTrigger(int frames);
    void setMix(int frames);
    void setPreroll(int frames);
    // Also switches the keying group: it is disabled while premultiplied is on.
    void setPremultiplied(bool on);
    void setClip(double clip);
    void setGain(double gain);
    void setInverse(bool inverse);

private:
    SidebarWidgetLabel* m_sourceLabel;
    SidebarWidgetComboBox* m_source;
    // Each label belongs to the edit at the same place in the next declaration, and layoutFragment
    // places them as pairs.
    SidebarWidgetRateEditLabel *m_durationLabel, *m_triggerLabel, *m_mixLabel, *m_prerollLabel;
    SidebarRateEdit *m_duration, *m_trigger, *m_mix, *m_preroll;
    SidebarWidgetPropertyCheckBox* m_premultiplied;
    SidebarFragmentKeying* m_keying;
};

// A click on a pattern travels out as patternChanged, and the page shows the new pattern only when
// setPattern is called. That call also decides which of the symmetry and position controls can be
// used.
class SidebarWidgetWipeTransition : public SidebarWidgetMixTransition {
    Q_OBJECT
public:
    explicit SidebarWidgetWipeTransition(QWidget* parent = nullptr);
    ~SidebarWidgetWipeTransition() override;
    void layoutFragment() override;

    int patternCount() const { return m_patterns.size(); }
    // A row outside the table gives the default entry, so the result is a null button.
    SidebarWidgetPixmapButton* patternButton(int row) const { return m_patterns.value(row).button; }
    // For a row out of range this returns the zero value of the enum, which by itself can't be
    // told from a real entry. Check the row against patternCount first.
    QMXSwitcherPatternStyle patternAt(int row) const { return m_patterns.value(row).pattern; }
    SidebarFragmentLabelSliderSpinBox* symmetry() const { return m_symmetry; }
    SidebarFragmentLabelXYSpinBox* position() const { return m_position; }
    SidebarFragmentDirection* direction() const { return m_direction; }
    SidebarFragmentLabelSliderSpinBox* borderWidth() const { return m_width; }
    SidebarFragmentLabelSliderSpinBox* softness() const { return m_softness; }
    SidebarWidgetLabel* fillSourceLabel() const { return m_fillLabel; }
    SidebarWidgetComboBox* fillSource() const { return m_fill; }

Q_SIGNALS:
    void patternChanged(QMXSwitcherPatternStyle pattern);
    void borderSizeChanged(double size);
    void borderSourceChanged(int index);
    void symmetryChanged(double symmetry);
    void softnessChanged(double soft);
    void offsetChanged(double hOffset, double vOffset);
    void reverseChanged(bool reverse);
    void flipFlopChanged(bool flipflop);

public Q_SLOTS:
    void setPattern(QMXSwitcherPatternStyle pattern);
    void setBorderSize(double size);
    void setBorderSource(int index);
    void setBorderSourceList(const QStringList& sources);
    void setSymmetry(double symmetry);
    void setSoftness(double soft);
    void setOffset(double hOffset, double vOffset);
    void setReverse(bool reverse);
    void setFlipFlop(bool flipflop);
    // Meant to be reached through a pattern button's signal, since it identifies the button by
    // sender().
    void onStyleButtonClicked();

private:
    // The default values are what the row accessors return for an index outside the table. The
    // flags are the sum of WipeFlag bits from the source file.
    struct WipePatternButton {
        QMXSwitcherPatternStyle pattern{};
        SidebarWidgetPixmapButton* button = nullptr;
        int flags = 0;
    };
    // Kept in table order, which is also the order on screen. The buttons are plain pointers and
    // not owned by the vector.
    QVector<WipePatternButton> m_patterns;
    SidebarFragmentLabelSliderSpinBox* m_symmetry;
    SidebarFragmentLabelXYSpinBox* m_position;
    SidebarFragmentDirection* m_direction;
    SidebarWidgetLabel* m_borderLabel;
    SidebarFragmentLabelSliderSpinBox* m_width;
    SidebarFragmentLabelSliderSpinBox* m_softness;
    SidebarWidgetLabel* m_fillLabel;
    SidebarWidgetComboBox* m_fill;
};

// Splits its styles between a carousel with four pages and three graphic buttons below it. Only
// the graphic ones make use of the fill and key controls, so choosing a style also decides which
// of those are enabled.
class SidebarWidgetDVETransition : public SidebarWidgetMixTransition {
    Q_OBJECT
public:
    explicit SidebarWidgetDVETransition(QWidget* parent = nullptr);
    ~SidebarWidgetDVETransition() override;
    void layoutFragment() override;

    int styleCount() const { return m_styles.size(); }
    SidebarWidgetPixmapButton* styleButton(int row) const { return m_styles.value(row).button; }
    QMXSwitcherDVETransitionStyle styleAt(int row) const { return m_styles.value(row).style; }
    QList<QWidget*> pages() const { return m_pages; }
    SidebarCarousel* carousel() const { return m_carousel; }
    SidebarCarouselPageIndicator* indicator() const { return m_indicator; }
    SidebarWidgetLabel* groupLabel() const { return m_groupLabel; }
    // Null once the pager has been deleted, which the host can do before this page goes.
    SidebarWidgetPixmapButton* leftPager() const { return m_leftPager; }
    SidebarWidgetPixmapButton* rightPager() const { return m_rightPager; }
    SidebarFragmentDirection* direction() const { return m_direction; }
    SidebarWidgetLabel* fillSourceLabel() const { return m_fillLabel; }
    SidebarWidgetComboBox* fillSource() const { return m_fill; }
    SidebarWidgetLabel* keySourceLabel() const { return m_keyLabel; }
    SidebarWidgetComboBox* keySource() const { return m_key; }
    SidebarWidgetCheckBox* enableKey() const { return m_enableKey; }
    SidebarWidgetPropertyCheckBox* premultipliedBox() const { return m_premultiplied; }
    SidebarFragmentKeying* keying() const { return m_keying; }

Q_SIGNALS:
    void styleChanged(QMXSwitcherDVETransitionStyle style);
    void reverseChanged(bool reverse);
    void flipFlopChanged(bool flipflop);
    void fillSourceChanged(int index);
    // The cut source is what the page labels as key source: this signal, setCutSource and
    // setCutSources all belong to m_key.
    void cutSourceChanged(int index);
    void keyEnabledChanged(bool on);
    void premultipliedEnabledChanged(bool on);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);

public Q_SLOTS:
    void setStyle(QMXSwitcherDVETransitionStyle style);
    void setReverse(bool reverse);
    void setFlipFlop(bool flipflop);
    void setFillSource(int index);
    void setCutSource(int index);
    void setFillSources(const QStringList& list);
    void setCutSources(const QStringList& list);
    void setKeyEnabled(bool on);
    void setPremultipliedEnabled(bool on);
    void setClip(double clip);
    void setGain(double gain);
    void setInverse(bool inverse);
    void onStyleButtonClicked();
    void onStylePageChanged(int page);
    // Reads m_graphicSelected and the two check boxes, so it has to run after a change to any of
    // them.
    void updateGfxWidgetEnablement();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct DVEStyleButton {
        QMXSwitcherDVETransitionStyle style{};
        SidebarWidgetPixmapButton* button = nullptr;
    };
    // Holds all 35 styles in table order, the paged ones first and the three graphic ones at the
    // end.
    QVector<DVEStyleButton> m_styles;
    // The index here is the page number used with the indicator and also picks the name from
    // m_groupNames, so the two lists must keep the same order.
    QList<QWidget*> m_pages;
    SidebarCarousel* m_carousel;
    // Guarded pointers, because the host is the parent of the pagers and may delete them first.
    // Test them before use.
    QPointer<SidebarWidgetPixmapButton> m_leftPager, m_rightPager;
    SidebarWidgetLabel* m_groupLabel;
    QStringList m_groupNames;
    SidebarCarouselPageIndicator* m_indicator;
    SidebarFragmentDirection* m_direction;
    // Starts as true, which leaves the fill controls usable until the first setStyle decides.
    bool m_graphicSelected = true;
    // A second reference to the last three buttons of m_styles, kept for the layout, which places
    // them in a line of their own.
    QList<SidebarWidgetPixmapButton*> m_graphicButtons;
    SidebarWidgetLabel *m_effectsLabel, *m_fillLabel, *m_keyLabel;
    SidebarWidgetComboBox *m_fill, *m_key;
    SidebarWidgetCheckBox* m_enableKey;
    SidebarWidgetPropertyCheckBox* m_premultiplied;
    SidebarFragmentKeying* m_keying;
};

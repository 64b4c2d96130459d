// The colour correction controls of the camera page: the colour wheel and
// RGBY readout, the compact panel in every column, the full panel that opens
// beside a column, and the camera selector bar across the top.
#pragma once

#include "CameraControlColourModel.h"
#include "ComboMenus.h"
#include "SwitcherPainter.h"

#include <QConicalGradient>
#include <QGraphicsWidget>
#include <QPointer>

// Forward declarations are enough for these types because the header only handles them through
// pointers. SwitcherPixmap and ColourRGBY are held by value and ComboBoxPopupPositioner is a base
// class, so those need their full definitions from the includes.
class CameraControlModel;
class CameraControlUnit;
class ComboBoxPopupMenu;
class QGraphicsSimpleTextItem;
class SwitcherGraphicsButton;
class SwitcherGraphicsSlideLabel;
class HeldPressWatch;
class SwitcherGraphicsSlider;
class SwitcherGraphicsWheel;

// Input and output are kept apart here: the owner sets the wheel through setValue and reset, and
// hears about it through the three signals. The signals don't say which colour category is meant,
// so the owner must know that from the sender or from its own state.
class CameraControlColourWheel : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CameraControlColourWheel(QGraphicsItem* parent = nullptr);
    // One pair of limits serves both axes of the value. Until this is called the range is 0 to
    // 255, whose midpoint is 127.5.
    void setRange(double min, double max);
    QPointF position() const { return m_p; }
    QPointF marker() const { return m_m; }
    QPointF value() const;
    double radius() const { return m_radius; }
    QPointF centre() const { return m_centre; }
    bool isGrabbed() const { return m_grabbed; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void valueChanged(QPointF value);
    // Carries a length and the modifier keys instead of a point, which is the same argument list
    // as the panels' single-amount handlers, colourAdjusted and valueAdjusted.
    void alternateMouseMove(qreal length, Qt::KeyboardModifiers modifiers);
    void resetRgb();

public Q_SLOTS:
    void setValue(QPointF value);
    void reset();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    // Qt also calls this when the grab goes away without a release, for instance because the item
    // was hidden. Handling only the release would then leave m_grabbed set. An ordinary release is
    // followed by an ungrab too, so ending a grab has to be harmless when it has already ended.
    void ungrabMouseEvent(QEvent* event) override;

private:
    // Lets go of the marker where it stands, on the release or where that
    // is lost.
    void endGrab();
    void computeGeometry();
    void clampMarker();
    void jumpTo(const QPointF& point);
    bool insideActiveDisc(const QPointF& point) const;

    double m_min = 0, m_max = 255;
    // Zero until the geometry has been worked out, so nothing may divide by it before then.
    double m_radius = 0;
    QPointF m_centre, m_p, m_m, m_last;
    bool m_grabbed = false;
    HeldPressWatch* m_held;
    Qt::KeyboardModifiers m_pressModifiers;
    SwitcherPixmap m_node, m_nodeActive;
    // The gradient stores a centre of its own. Changing m_centre does not move it.
    QConicalGradient m_gradient;
};

class CameraControlColourReadout : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CameraControlColourReadout(QGraphicsItem* parent = nullptr);
    // A QObject event filter sees only the events of the object it is installed on, not those of
    // its children, so a filter on the readout alone would miss what happens on the labels.
    void installEventFilterOnLabels(QObject* filter);
    // There is no bounds check: i must be 0 to 3, and 2 gives the blue label.
    SwitcherGraphicsSlideLabel* label(int i) const { return m_labels[i]; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // Sends all four channels together, although the slots below each receive a single channel.
    void colourAdjusted(qreal red, qreal green, qreal blue, qreal luma);

public Q_SLOTS:
    void setColours(qreal red, qreal green, qreal blue, qreal luma);

private Q_SLOTS:
    void redAdjusted(qreal v);
    void greenAdjusted(qreal v);
    void blueAdjusted(qreal v);
    void lumaAdjusted(qreal v);
    void colourIsChanging(bool changing);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutLabels();
    SwitcherGraphicsSlideLabel* m_labels[4]; // red, green, blue, luma
};

// Places a colour menu under its button.
class ColourMenuPopupPositioner : public QObject, public ComboBoxPopupPositioner {
    Q_OBJECT
public:
    // QObject must stay the first base class, since moc requires it.
    ColourMenuPopupPositioner(SwitcherGraphicsButton* anchor, bool leftAligned, int extraY = 0);
    QPoint position(int menuWidth) override;

private:
    // A plain pointer that is not cleared when the button is deleted, so the button must outlive
    // any use of it here.
    SwitcherGraphicsButton* m_anchor;
    bool m_leftAligned;
    int m_extraY;
};

// One wheel, one jog wheel and one readout are shared by three tabs, and m_category tells which
// category they currently stand for.
class CameraControlColourAdjust : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CameraControlColourAdjust(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = {});
    ~CameraControlColourAdjust() override;
    bool isExpanded() const;
    void setExpanded(bool expanded);
    void installEventFilterOnItems(QObject* filter);
    int category() const { return m_category; }
    ColourRGBY currentValue() const { return m_value; }
    CameraControlColourWheel* wheel() const { return m_wheel; }
    SwitcherGraphicsWheel* jogWheel() const { return m_jog; }
    CameraControlColourReadout* readout() const { return m_readout; }
    // Unchecked index, 0 to 2. Don't pass category() straight in, because it can still be -1.
    SwitcherGraphicsButton* tab(int i) const { return m_tabs[i]; }
    SwitcherGraphicsButton* expandButton() const { return m_expand; }
    SwitcherGraphicsButton* resetMenuButton() const { return m_menuButton; }
    SwitcherGraphicsButton* settingsButton() const { return m_settingsButton; }
    ComboBoxPopupMenu* colourMenu() const { return m_menu; }
    ComboBoxPopupMenu* settingsMenu() const { return m_settingsMenu; }

Q_SIGNALS:
    void flushRequest();
    // Each category has a YCbCr signal, an RGBY signal and a reset. The full panel declares the
    // same nine with identical arguments, so one set of receivers can serve both panels; a change
    // to a signature belongs in both.
    void liftYCbCrChanged(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma);
    void liftChanged(ColourRGBY rgby);
    void liftReset();
    void gammaYCbCrChanged(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma);
    void gammaChanged(ColourRGBY rgby);
    void detailLevelChanged(int level);
    void colourBarsChanged(bool enabled);
    void gammaReset();
    void gainYCbCrChanged(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma);
    void gainChanged(ColourRGBY rgby);
    void gainReset();
    void expandButtonClicked(bool checked);
    // Has no camera argument, unlike the full panel's version, so the receiver has to know which
    // panel sent it.
    void copySettings();
    void pasteSettings();
    void pasteSettingsToAll();

public Q_SLOTS:
    void setColourWheelRanges(qreal liftMin, qreal liftMax, qreal gammaMin, qreal gammaMax, qreal gainMin,
                              qreal gainMax);
    // The panel has room for one RGBY value only. The numbers of the other two categories are not
    // kept here and must be supplied again when the tab changes.
    void setLift(ColourRGBY rgby);
    void setGamma(ColourRGBY rgby);
    void setGain(ColourRGBY rgby);
    void setColourCategory(int category);
    void setPasteMenuItemEnabled(bool enabled);
    void setDetailLevel(int level);
    void setColourBarsEnabled(bool enabled);

private Q_SLOTS:
    void liftClicked(bool checked);
    void gammaClicked(bool checked);
    void gainClicked(bool checked);
    void menuClicked(bool checked);
    void settingsMenuClicked(bool checked);
    void onMenuItemClicked(int itemId);
    void onSettingsMenuItemClicked(int itemId);
    void colourWheelValueChanged(QPointF value);
    // The two overloads fit different children: this one matches the wheel's alternateMouseMove,
    // the next one the readout's colourAdjusted. Connecting by member pointer needs qOverload or a
    // cast to choose between them.
    void colourAdjusted(qreal value, Qt::KeyboardModifiers modifiers);
    void colourAdjusted(qreal red, qreal green, qreal blue, qreal luma);
    void onResetRgb();
    void hideMenu();
    void hideSettingsMenu();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void selectCategory(int category);
    void showCategoryValues(const ColourRGBY& rgby);
    void emitCategoryValue();
    void updateLayout();

    // -1 means that no category is selected yet, so check it before using it as an index into the
    // three-element arrays.
    int m_category = -1;
    ColourRGBY m_value;
    int m_detailLevel = 0;
    bool m_colourBars = false;
    // Holds the limits for all three categories, because the single wheel needs a different pair
    // whenever the tab changes.
    QRectF m_ranges[3];
    QGraphicsWidget *m_tabRow, *m_wheelRow, *m_jogRow;
    SwitcherGraphicsButton* m_tabs[3];
    CameraControlColourWheel* m_wheel;
    SwitcherGraphicsButton *m_menuButton, *m_settingsButton, *m_expand;
    // A different type from m_wheel: this is the general SwitcherGraphicsWheel, not the colour
    // disc.
    SwitcherGraphicsWheel* m_jog;
    CameraControlColourReadout* m_readout;
    ComboBoxPopupMenu *m_menu, *m_settingsMenu;
};

// Shows the three categories side by side, each with its own controls and stored value. The arrays
// share the column index k, 0 to 2. The child signals carry no column, so each connection has to
// supply k to the private handlers.
class CameraControlColourAdjustFull : public QGraphicsWidget {
    Q_OBJECT
public:
    CameraControlColourAdjustFull(CameraControlUnit* unit, QGraphicsItem* parent = nullptr,
                                  Qt::WindowFlags flags = {});
    ~CameraControlColourAdjustFull() override;
    // The class has no field for this model, or for the one given to setCameraModel.
    void setColourModel(QSharedPointer<CameraControlColourModel> model);
    void setCameraModel(CameraControlModel* model);
    CameraControlUnit* unit() const { return m_unit; }
    // Null as long as no layout has been set on the widget.
    QGraphicsLayout* panelLayout() const { return layout(); }
    CameraControlColourWheel* wheel(int k) const { return m_wheels[k]; }
    SwitcherGraphicsSlider* slider(int i) const { return m_sliders[i]; }
    ComboBoxPopupMenu* menu() const { return m_menu; }
    QGraphicsWidget* columnContainer(int k) const { return m_columns[k]; }
    double contrast() const { return m_contrast; }
    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }

Q_SIGNALS:
    void contrastChanged(qreal value);
    // Both values travel together, so moving one slider also needs the current value of the other.
    // Mind the order: hue comes first here, but in m_sliders saturation is 1 and hue is 2.
    void colourAdjustChanged(qreal hue, qreal saturation);
    void luminanceChanged(qreal value);
    void liftYCbCrChanged(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma);
    void liftChanged(ColourRGBY rgby);
    void liftReset();
    void gammaYCbCrChanged(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma);
    void gammaChanged(ColourRGBY rgby);
    void gammaReset();
    void gainYCbCrChanged(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma);
    void gainChanged(ColourRGBY rgby);
    void gainReset();
    void contrastReset();
    // The flags allow one half to be reset alone: true, false resets the hue and leaves the
    // saturation.
    void colourAdjustReset(bool resetHue, bool resetSat);
    void luminanceReset();
    void colourCategoryChanged(int category);
    void copySettings(int index);
    void pasteSettings(int index);
    void pasteSettingsToAll();

public Q_SLOTS:
    void setContrast(qreal value);
    void setColourAdjust(qreal hue, qreal saturation);
    void setLuminance(qreal value);
    void setColourWheelRanges(qreal liftMin, qreal liftMax, qreal gammaMin, qreal gammaMax, qreal gainMin,
                              qreal gainMax);
    void setLift(ColourRGBY rgby);
    void setGamma(ColourRGBY rgby);
    void setGain(ColourRGBY rgby);
    void setPasteMenuItemEnabled(bool enabled);

private Q_SLOTS:
    void menuButtonClicked(bool checked);
    void menuItemClicked(int itemId);
    void hideMenu();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    // The argument which follows the order of m_sliders, so 0 is contrast and 3 is luma mix.
    void sliderValue(int which, qreal value);
    void sliderReleased(int which);
    void wheelMoved(int k, QPointF value);
    // Takes one amount plus the modifier keys, while the overload below takes a separate change
    // for each channel.
    void valueAdjusted(int k, qreal amount, Qt::KeyboardModifiers modifiers);
    void valueAdjusted(int k, const ColourRGBY& delta);
    void resetRgb(int k);
    void showCategoryValues(int k, const ColourRGBY& rgby);
    void emitColumn(int k);
    void updateLayout();

    CameraControlUnit* m_unit;
    // -1 until a camera is known, so it is not a usable index from the start.
    int m_cameraIndex = -1;
    double m_contrast = 0, m_hue = 0, m_saturation = 0, m_luma = 0;
    ColourRGBY m_values[3];
    QGraphicsWidget* m_columns[3];
    CameraControlColourWheel* m_wheels[3];
    SwitcherGraphicsWheel* m_jogs[3];
    CameraControlColourReadout* m_readouts[3];
    SwitcherGraphicsButton* m_resets[3];
    QGraphicsWidget* m_sliderContainer;
    SwitcherGraphicsSlider* m_sliders[4]; // contrast, saturation, hue, luma mix
    QGraphicsWidget* m_header;
    SwitcherGraphicsButton* m_menuButton;
    ComboBoxPopupMenu* m_menu;
};

class CameraControlAUXBar : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit CameraControlAUXBar(QGraphicsItem* parent = nullptr);
    ~CameraControlAUXBar() override;
    void setModel(CameraControlModel* model);
    // Returns a copy of the list, which does not follow later changes to m_buttons.
    QList<SwitcherGraphicsButton*> buttons() const { return m_buttons; }
    QList<int> cameras() const { return m_cameras; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Moves a row wider than the bar by dx pixels (positive: towards its end).
    void scrollBy(double dx);

Q_SIGNALS:
    void indexPressed(int index);

public Q_SLOTS:
    void setCameras(QList<int> cameraList);
    void setIndex(int index);
    void onIndexPressed(int index);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void rebuildButtons();
    void layoutButtons();

    // Null until setModel is called, so code that can run earlier must check it.
    CameraControlModel* m_model = nullptr;
    QList<int> m_cameras;
    QList<SwitcherGraphicsButton*> m_buttons;
    // The first index is the place in the row, the second the state: [3][2] is a lone button that
    // is checked. A lone button is both ends of the row at once, hence its own set.
    SwitcherPixmap m_pixmaps[4][3]; // left, middle, right, single × normal, pressed, checked
    // A 900 pixel row in a 600 pixel bar has 300 pixels out of view, so offsets beyond 300 would
    // only show empty space. That limit shifts whenever the bar is resized or the cameras change.
    double m_scroll = 0; // how far a row wider than the bar is scrolled
};

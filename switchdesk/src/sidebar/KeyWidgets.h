// The upstream key palette's pages and their parts: the flying key section
// (transform, key frames, the infinite run-to buttons), the settings menu,
// the pattern buttons and the luma, chroma, pattern and DVE pages. Each
// part connects itself to one keyer model at a time and shows only what the
// model reports.
#pragma once

#include "SidebarButtons.h"
#include "SidebarFragments.h"
#include "SidebarWidgets.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

// Only pointers to the widget and layout types named here appear in this header, so code that
// builds them or calls into them has to include their own headers.
class QGridLayout;
class SidebarModelUpstreamFlyKey;
class SidebarRateEdit;
class SidebarWidgetRateEditLabel;
class StyledPushButton;

using ConnectionList = QList<QMetaObject::Connection>;

// The grid reports a click as a plain index, and the static keyFrameAt turns that index into the
// key frame to run to. Because the mapping is static, it is the same for each instance and needs
// no model.
class SidebarWidgetInfiniteButtons : public SidebarWidgetButtonGrid {
    Q_OBJECT
public:
    explicit SidebarWidgetInfiniteButtons(QWidget* parent = nullptr);
    static QMXSwitcherFlyKeyFrame keyFrameAt(int index);
    // This only stores the pointer. It makes and drops no signal connections, so whoever switches
    // models must move the running-state connection separately.
    void setFlyKey(SidebarModelUpstreamFlyKey* flyKey) { m_flyKey = flyKey; }
    // Null before a model is set and again once the model has been destroyed, so check the result
    // before using it.
    SidebarModelUpstreamFlyKey* flyKey() const { return m_flyKey; }

public Q_SLOTS:
    // The flag alone cannot tell which button is concerned, so the key frame comes with it.
    void onIsRunningChanged(bool isRunning, QMXSwitcherFlyKeyFrame keyFrame);

private Q_SLOTS:
    void onButtonClicked(int index);

private:
    // A non-owning pointer that Qt clears when the model is destroyed, so a late click finds null
    // and not a dangling address.
    QPointer<SidebarModelUpstreamFlyKey> m_flyKey;
};

// Used in two places: inside the flying key section and directly on the DVE page. A change here
// affects both.
class SidebarWidgetUpstreamFlyKeyTransform : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamFlyKeyTransform(QWidget* parent = nullptr);
    // The parameter is a plain QObject, so the compiler will not catch a model of the wrong kind.
    void connectModel(QObject* model);
    void disconnectModel(QObject* model);
    SidebarFragmentLabelXYSpinBox* position() const { return m_position; }
    SidebarFragmentLabelXYSpinBox* size() const { return m_size; }
    SidebarFragmentRotation* rotation() const { return m_rotation; }

private:
    // The handles of the live connections. Keeping them lets a disconnect drop exactly these
    // links, even those made to lambdas. A connection whose handle is not added here would survive
    // a switch and keep feeding the old model's values in.
    ConnectionList m_connections;
    // These pointers have no initialisers, so the constructor must set them before a getter is
    // used. No destructor is declared to delete them, so their lifetime rests on Qt parent
    // ownership.
    SidebarFragmentLabelXYSpinBox* m_position;
    SidebarFragmentLabelXYSpinBox* m_size;
    SidebarFragmentRotation* m_rotation;
};

class SidebarWidgetUpstreamFlyKeyFrame : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamFlyKeyFrame(QWidget* parent = nullptr);
    void connectModel(QObject* model);
    void disconnectModel(QObject* model);
    StyledPushButton* setAButton() const { return m_setA; }
    StyledPushButton* setBButton() const { return m_setB; }
    StyledPushButton* runAButton() const { return m_runA; }
    StyledPushButton* runBButton() const { return m_runB; }
    StyledPushButton* runFullButton() const { return m_runFull; }
    SidebarRateEdit* rateEdit() const { return m_rate; }
    SidebarWidgetInfiniteButtons* infiniteButtons() const { return m_infinite; }
    // The "Run To:" frame and the gap its title cuts into the top edge.
    static QRect runToFrame();
    // Not static, unlike runToFrame, so the title's rectangle can depend on this widget's state
    // while the frame is the same for each instance.
    QRect runToTitleRect() const;

private Q_SLOTS:
    // The five press slots carry no argument, so the model they act on has to come from stored
    // state, which may be null.
    void setAPressed();
    void setBPressed();
    void runToAPressed();
    void runToBPressed();
    void runToFullPressed();
    // Reports one key frame at a time: a false for A says nothing about B.
    void onIsKeyFrameStoredChanged(QMXSwitcherFlyKeyFrame keyFrame, bool stored);
    void onIsRunningChanged(bool isRunning, QMXSwitcherFlyKeyFrame keyFrame);

protected:
    // The "Run To:" frame has no child widget of its own, so it is painted here, beneath the child
    // buttons.
    void paintEvent(QPaintEvent* event) override;

private:
    ConnectionList m_connections;
    // m_infinite keeps a second pointer to its model. Both must change together, or the infinite
    // buttons would still drive the previous keyer.
    QPointer<SidebarModelUpstreamFlyKey> m_flyKey;
    StyledPushButton* m_setA;
    StyledPushButton* m_setB;
    SidebarRateEdit* m_rate;
    SidebarWidgetRateEditLabel* m_rateLabel;
    StyledPushButton* m_runA;
    StyledPushButton* m_runB;
    StyledPushButton* m_runFull;
    SidebarWidgetInfiniteButtons* m_infinite;
};

// The transform and key frame parts each keep their own connection list besides the one here, so
// connecting or disconnecting the section has to reach all three.
class SidebarWidgetUpstreamFlyKey : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamFlyKey(QWidget* parent = nullptr);
    void connectModel(QObject* model);
    void disconnectModel(QObject* model);
    SidebarWidgetPropertyCheckBox* flyBox() const { return m_fly; }
    SidebarWidgetUpstreamFlyKeyTransform* transform() const { return m_transform; }
    SidebarWidgetUpstreamFlyKeyFrame* keyFrame() const { return m_keyFrame; }

private Q_SLOTS:
    void onFlyOrCanFlyChanged(bool fly, bool canFly);

private:
    ConnectionList m_connections;
    SidebarWidgetPropertyCheckBox* m_fly;
    SidebarWidgetUpstreamFlyKeyTransform* m_transform;
    SidebarWidgetUpstreamFlyKeyFrame* m_keyFrame;
};

class UpstreamKeyMenuButton : public SidebarWidgetMenuButton {
    Q_OBJECT
public:
    UpstreamKeyMenuButton(bool dvePage, QWidget* parent = nullptr);
    void connectModel(QObject* model);
    void disconnectModel();

private:
    // One handle is enough here, which is why disconnectModel needs no argument. Overwriting a
    // handle does not break the connection behind it, so disconnect before storing a new one.
    QMetaObject::Connection m_connection;
};

// The symmetry and position controls belong to the pattern page, not to this grid, so the grid
// announces through signals whether they apply to the chosen pattern.
class SidebarWidgetPatternButtons : public SidebarWidgetButtonGrid {
    Q_OBJECT
public:
    explicit SidebarWidgetPatternButtons(QWidget* parent = nullptr);
    static QMXSwitcherPatternStyle patternAt(int index);

Q_SIGNALS:
    void userChangedPattern(QMXSwitcherPatternStyle pattern);
    void enableSymmetryChanged(bool enabled);
    // The axes are separate because one may apply without the other: (true, false) leaves only x
    // adjustable.
    void enablePositionChanged(bool xEnabled, bool yEnabled);

public Q_SLOTS:
    void setPattern(QMXSwitcherPatternStyle pattern);

private Q_SLOTS:
    void onButtonClicked(int index);
};

// The base of the four pages of the palette.
class SidebarWidgetUpstreamKeyWidget : public QWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamKeyWidget(QWidget* parent = nullptr);
    // When switching keyers, disconnect the old model before connecting the new one. An override
    // replaces this version, so it must also see to the shared parts.
    virtual void disconnectModel(QObject* model);
    virtual void connectModel(QObject* model);
    UpstreamKeyMenuButton* menu() const { return m_menu; }

protected:
    // The grid with the header row ("Settings" and the menu) at row 0.
    QGridLayout* makeFrame(int headerColumn, int headerSpan, bool dveMenu);
    // No layout is passed in, so the row helpers depend on m_grid, which is null until the frame
    // has been made. A page therefore calls makeFrame first.
    void addSeparator(int row, int columns);
    void addSpacer(int row, int height);
    SidebarWidgetComboBox* makeFillSource(int row, int column);
    void connectFillSource(QObject* model);
    SidebarFragmentLabelSliderSpinBox* slider(const char* text);
    void connectMask(QObject* model);
    // The flying key section, the menu, the fill source and the mask (the
    // luma page has its own source fragment and calls the parts itself).
    void connectPage(QObject* model);
    void disconnectPage(QObject* model);

    // Shared with the derived pages. Empty it before adding a new model's handles, or the clean-up
    // would drop the fresh connections too.
    ConnectionList m_connections;
    // These start as null because a page need not build each part, so an absent part can be tested
    // for.
    QGridLayout* m_grid = nullptr;
    UpstreamKeyMenuButton* m_menu = nullptr;
    SidebarWidgetComboBox* m_fill = nullptr;
    SidebarWidgetPropertyCheckBox* m_maskBox = nullptr;
    SidebarFragmentMask* m_mask = nullptr;
    // This is the section widget. In the key frame and infinite button classes the same name holds
    // the model.
    SidebarWidgetUpstreamFlyKey* m_flyKey = nullptr;

public:
    // Null on a page that builds no fill source box.
    SidebarWidgetComboBox* fillBox() const { return m_fill; }
    SidebarWidgetPropertyCheckBox* maskBox() const { return m_maskBox; }
    SidebarFragmentMask* mask() const { return m_mask; }
    SidebarWidgetUpstreamFlyKey* flyKeySection() const { return m_flyKey; }
};

class SidebarWidgetUpstreamLumaKey : public SidebarWidgetUpstreamKeyWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamLumaKey(QWidget* parent = nullptr);
    void disconnectModel(QObject* model) override;
    void connectModel(QObject* model) override;
    SidebarFragmentKeySources* sources() const { return m_sources; }
    SidebarWidgetPropertyCheckBox* premultipliedBox() const { return m_premultiplied; }
    SidebarFragmentKeying* keying() const { return m_keying; }

private:
    SidebarFragmentKeySources* m_sources;
    SidebarWidgetPropertyCheckBox* m_premultiplied;
    SidebarFragmentKeying* m_keying;
};

class SidebarWidgetUpstreamChromaKey : public SidebarWidgetUpstreamKeyWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamChromaKey(QWidget* parent = nullptr);
    void disconnectModel(QObject* model) override;
    void connectModel(QObject* model) override;
    SidebarFragmentHue* hue() const { return m_hue; }
    SidebarFragmentLabelSliderSpinBox* gain() const { return m_gain; }
    SidebarFragmentLabelSliderSpinBox* ySuppress() const { return m_ySuppress; }
    SidebarFragmentLabelSliderSpinBox* lift() const { return m_lift; }
    SidebarWidgetCheckBox* narrowBox() const { return m_narrow; }

private:
    SidebarFragmentHue* m_hue;
    SidebarFragmentLabelSliderSpinBox *m_gain, *m_ySuppress, *m_lift;
    SidebarWidgetCheckBox* m_narrow;
};

// size() and position() here belong to the pattern. Those of the flying key are reached through
// flyKeySection()->transform().
class SidebarWidgetUpstreamPatternKey : public SidebarWidgetUpstreamKeyWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamPatternKey(QWidget* parent = nullptr);
    void disconnectModel(QObject* model) override;
    void connectModel(QObject* model) override;
    SidebarWidgetPatternButtons* patterns() const { return m_patterns; }
    SidebarWidgetCheckBox* invertBox() const { return m_invert; }
    SidebarFragmentLabelSliderSpinBox* size() const { return m_size; }
    SidebarFragmentLabelSliderSpinBox* symmetry() const { return m_symmetry; }
    SidebarFragmentLabelSliderSpinBox* softness() const { return m_softness; }
    SidebarFragmentLabelXYSpinBox* position() const { return m_position; }

private:
    SidebarWidgetPatternButtons* m_patterns;
    SidebarWidgetCheckBox* m_invert;
    SidebarFragmentLabelSliderSpinBox *m_size, *m_symmetry, *m_softness;
    SidebarFragmentLabelXYSpinBox* m_position;
};

// Holds the transform and key frame parts directly, not through the flying key section, so it has
// no need of that section's fly check box.
class SidebarWidgetUpstreamDVEKey : public SidebarWidgetUpstreamKeyWidget {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamDVEKey(QWidget* parent = nullptr);
    // The transform and key frame parts hold their own connections, so they must be disconnected
    // along with the page's list.
    void disconnectModel(QObject* model) override;
    void connectModel(QObject* model) override;
    SidebarWidgetUpstreamFlyKeyTransform* transform() const { return m_transform; }
    SidebarWidgetUpstreamFlyKeyFrame* keyFrame() const { return m_keyFrame; }
    SidebarWidgetCheckBox* shadowBox() const { return m_shadow; }
    SidebarFragmentLightSource* lightSource() const { return m_light; }
    SidebarWidgetPropertyCheckBox* borderBox() const { return m_border; }
    SidebarFragmentColour* colour() const { return m_colour; }
    SidebarWidgetComboBox* styleBox() const { return m_style; }
    // Outer width, inner width, outer soften, inner soften, opacity, bevel
    // position, bevel soften.
    SidebarFragmentLabelSliderSpinBox* borderRow(int i) const { return m_rows[i]; }

private Q_SLOTS:
    void borderEnabledChanged(bool enabled);

private:
    SidebarWidgetUpstreamFlyKeyTransform* m_transform;
    SidebarWidgetCheckBox* m_shadow;
    SidebarFragmentLightSource* m_light;
    SidebarWidgetPropertyCheckBox* m_border;
    SidebarFragmentColour* m_colour;
    SidebarWidgetLabel* m_styleLabel;
    SidebarWidgetComboBox* m_style;
    // Indexes run from 0 to 6 in the order given at borderRow: 0 is the outer width, 4 the opacity
    // and 6 the bevel soften. borderRow passes its argument straight through, so callers must stay
    // in that range, and reordering the rows changes what each index means.
    SidebarFragmentLabelSliderSpinBox* m_rows[7];
    SidebarWidgetUpstreamFlyKeyFrame* m_keyFrame;
};

// The downstream key palette: every downstream keyer of the switcher in one
// column (rate, fill and key sources, mask, pre-multiplied key, clip, gain
// and invert), one model and one block of controls per keyer.
#pragma once

#include "APIMixEffectBlock.h"
#include "APISwitcher.h"
#include "COMPtr.h"
#include "InputSourceModel.h"
#include "SidebarFragments.h"
#include "SidebarWidgets.h"

#include <QList>
#include <QStringList>

// Declares the model for one downstream keyer, the block of controls for one keyer, and the column
// that keeps a list of such blocks. Signals of the model carry values out towards the controls,
// and its userChanged slots take the user's edits in. The column receives its models as one list
// through connectToModels.
class SidebarRateEdit;
class SidebarWidgetMenuButton;
class SidebarWidgetRateEditLabel;

class SidebarModelDownstreamKey : public QObject {
    Q_OBJECT
public:
    SidebarModelDownstreamKey(int index, IQMXSwitcherDownstreamKey* keyer, IQMXSwitcher* switcher, QObject* parent);
    int index() const { return m_index; }
    InputSourceModel* keySources() const { return m_keySources; }
    InputSourceModel* fillSources() const { return m_fillSources; }

Q_SIGNALS:
    void titleChanged(const QString& name);
    void rateChanged(int frames);
    void fillSourcesChanged(const QStringList& sources);
    // The index is a row of the list sent by fillSourcesChanged, not an input id, so the names
    // have to reach a control before the row does.
    void fillSourceChanged(int index);
    void keySourcesChanged(const QStringList& sources);
    void keySourceChanged(int index);
    void inverseChanged(bool inverse);
    void maskEnabledChanged(bool enabled);
    void maskRectChanged(double left, double top, double right, double bottom);
    // Grouped by axis, minimum before maximum, whereas maskRectChanged goes left, top, right,
    // bottom. All of them are doubles, so a mixed-up order still compiles.
    void maskRangeChanged(double hMin, double hMax, double vMin, double vMax);
    void premultipliedEnabledChanged(bool on);
    void clipChanged(double clip);
    void gainChanged(double gain);

public Q_SLOTS:
    void flush();
    // Takes a row of fillSources(); InputSourceModel turns a row into the input id the switcher
    // needs.
    void userChangedFillSource(int index);
    void userChangedKeySource(int index);
    void userChangedRate(int frames);
    void userChangedInverse(bool inverse);
    void userChangedMaskEnabled(bool enabled);
    void userChangedMaskRect(double left, double top, double right, double bottom);
    void userChangedPremultiplied(bool on);
    void userChangedClip(double clip);
    void userChangedGain(double gain);
    void userResetMask();
    void onVideoModeChanged(QMXSwitcherVideoMode mode);

private:
    int m_index;
    COMPtr<IQMXSwitcherDownstreamKey> m_keyer;
    // These two raw pointers have no default value, unlike the lists below, so the constructor
    // must set both before any slot uses them.
    APIDownstreamKeyCallback* m_callback;
    APISwitcherCallback* m_switcherCallback;
    // Both lists start out null, so a caller of keySources() or fillSources() has to allow for a
    // model without them.
    InputSourceModel* m_keySources = nullptr;
    InputSourceModel* m_fillSources = nullptr;
};

class SidebarWidgetDownstreamKey : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarWidgetDownstreamKey(QWidget* parent = nullptr);
    void layoutFragment() override;

    SidebarWidgetLabel* title() const { return m_title; }
    SidebarWidgetMenuButton* menu() const { return m_menu; }
    SidebarRateEdit* rateEdit() const { return m_rate; }
    SidebarFragmentKeySources* sources() const { return m_sources; }
    SidebarWidgetPropertyCheckBox* maskBox() const { return m_maskBox; }
    SidebarFragmentMask* mask() const { return m_mask; }
    SidebarWidgetPropertyCheckBox* premultipliedBox() const { return m_premultiplied; }
    SidebarFragmentKeying* keying() const { return m_keying; }

private:
    // None of these members has a default value: the constructor must create every control before
    // an accessor or layoutFragment() uses it.
    SidebarWidgetLabel* m_title;
    SidebarWidgetMenuButton* m_menu;
    SidebarWidgetRateEditLabel* m_rateLabel;
    SidebarRateEdit* m_rate;
    SidebarFragmentKeySources* m_sources;
    SidebarWidgetPropertyCheckBox* m_maskBox;
    SidebarFragmentMask* m_mask;
    SidebarWidgetPropertyCheckBox* m_premultiplied;
    SidebarFragmentKeying* m_keying;
};

class SidebarWidgetDownstreamKeys : public SidebarWidgetBase {
    Q_OBJECT
public:
    explicit SidebarWidgetDownstreamKeys(QWidget* parent = nullptr);
    // Returns a copy of the list, but the pointers in it are the palette's own widgets: changing
    // the copy leaves the column as it is, deleting a widget does not.
    QList<SidebarWidgetDownstreamKey*> keyWidgets() const { return m_keys; }
    SidebarWidgetBorder* border() const { return m_border; }

public Q_SLOTS:
    void connectToModels(const QList<SidebarModelDownstreamKey*>& models);

private:
    SidebarWidgetBorder* m_border;
    QList<SidebarWidgetDownstreamKey*> m_keys;
};

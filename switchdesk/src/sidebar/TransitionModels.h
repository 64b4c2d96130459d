// The transitions palette's models: one SidebarModelTransitions per
// mix-effect block, holding one model per transition style the block offers.
// Each style model relays its wrapper's reports to the pages and turns each
// user change into one call on the switcher; it keeps no values of its own.
#pragma once

#include "APITransition.h"
#include "COMPtr.h"
#include "InputSourceModel.h"
#include "SidebarBlockModel.h"

#include <QObject>
#include <QStringList>
#include <QVector>

// Carries transition settings both ways between a mix-effect block and the palette. A userChanged
// slot writes to the parameters, and the wrapper in m_callback brings back the value the switcher
// holds, which leaves as the matching signal. Inputs and stinger sources cross as row indexes,
// translated by an InputSourceModel or by the stinger's own list, so the lists must reach a page
// before the values; flush keeps that order. SidebarModelTransitions makes the style models in
// attach and deletes them in detach, so a pointer taken from its getters holds only between the
// two.
class SidebarModelMixTransition : public QObject {
    Q_OBJECT
public:
    SidebarModelMixTransition(IQMXSwitcherTransitionMixParameters* parameters, QObject* parent);

Q_SIGNALS:
    void rateChanged(int frames);

public Q_SLOTS:
    void flush();
    void userChangedRate(int frames);

private:
    COMPtr<IQMXSwitcherTransitionMixParameters> m_parameters;
    APITransitionMixParametersCallback* m_callback;
};

// Adds a source list to the pattern of the mix model: the rate passes straight through, while the
// dip input is translated between id and row.
class SidebarModelDipTransition : public QObject {
    Q_OBJECT
public:
    SidebarModelDipTransition(IQMXSwitcher* switcher, IQMXSwitcherTransitionDipParameters* parameters, QObject* parent);
    // Null when the parameters could not name their block or its mask could not be read, so a
    // caller has to test it.
    InputSourceModel* sources() const { return m_sources; }

Q_SIGNALS:
    void rateChanged(int frames);
    // The index is a row of the list last sent by dipInputListChanged, not an input id.
    void dipInputChanged(int index);
    void dipInputListChanged(const QStringList& inputs);

public Q_SLOTS:
    void flush();
    void userChangedRate(int frames);
    void userChangedDipInput(int index);

private:
    // Holds the model's own reference to the parameters; the pointer that attach obtained them
    // with ends with its if statement.
    COMPtr<IQMXSwitcherTransitionDipParameters> m_parameters;
    APITransitionDipParametersCallback* m_callback;
    // The null default matters, because the constructor sets this only when it has a mask, and
    // flush and userChangedDipInput test it.
    InputSourceModel* m_sources = nullptr;
};

class SidebarModelWipeTransition : public QObject {
    Q_OBJECT
public:
    SidebarModelWipeTransition(IQMXSwitcher* switcher, IQMXSwitcherTransitionWipeParameters* parameters,
                               QObject* parent);
    // Null under the same condition as the dip's list: without a readable mask there are no border
    // sources.
    InputSourceModel* sources() const { return m_sources; }

Q_SIGNALS:
    void rateChanged(int frames);
    void patternChanged(QMXSwitcherPatternStyle pattern);
    void borderSizeChanged(double size);
    // A row of the list sent by borderSourcesChanged; it comes from the source model and not
    // directly from the wrapper.
    void borderSourceChanged(int index);
    void borderSourcesChanged(const QStringList& inputs);
    void symmetryChanged(double symmetry);
    void softnessChanged(double soft);
    // Both offsets travel together, so a receiver can place the wipe from one signal without
    // remembering the other axis.
    void offsetChanged(double hOffset, double vOffset);
    void reverseChanged(bool reverse);
    void flipFlopChanged(bool flipflop);

public Q_SLOTS:
    void flush();
    void userChangedRate(int frames);
    void userChangedPattern(QMXSwitcherPatternStyle pattern);
    void userChangedBorderSize(double size);
    void userChangedBorderSource(int index);
    void userChangedSymmetry(double symmetry);
    void userChangedSoftness(double soft);
    void userChangedOffset(double hOffset, double vOffset);
    void userChangedReverse(bool reverse);
    void userChangedFlipFlop(bool flipflop);

private:
    COMPtr<IQMXSwitcherTransitionWipeParameters> m_parameters;
    APITransitionWipeParametersCallback* m_callback;
    InputSourceModel* m_sources = nullptr;
};

// Joins the code the switcher takes with the name a page shows. An entry's position in the vector
// is the row index used in signals and slots.
struct StingerSourceEntry {
    QMXSwitcherStingerTransitionSource source;
    QString name;
};

// Needs no InputSourceModel, because its sources are media players and not inputs; the constructor
// builds the list by counting them.
class SidebarModelStingerTransition : public QObject {
    Q_OBJECT
public:
    SidebarModelStingerTransition(IQMXSwitcher* switcher, IQMXSwitcherTransitionStingerParameters* parameters,
                                  QObject* parent);
    QVector<StingerSourceEntry> sources() const { return m_sources; }

Q_SIGNALS:
    // An index into sources(). No signal is sent for a source that has no row there.
    void sourceChanged(int index);
    void sourcesChanged(const QStringList& sources);
    void premultipliedEnabledChanged(bool on);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);
    void prerollChanged(int frames);
    void durationChanged(int frames);
    void triggerPointChanged(int frames);
    void mixRateChanged(int frames);

public Q_SLOTS:
    void flush();
    void userChangedSource(int index);
    void userChangedPremultiplied(bool on);
    void userChangedClip(double clip);
    void userChangedGain(double gain);
    void userChangedInverse(bool inverse);
    void userChangedPreroll(int frames);
    void userChangedDuration(int frames);
    void userChangedTriggerPoint(int frames);
    void userChangedMixRate(int frames);
    // Receives the wrapper's enum value and looks up its row; pages connect to sourceChanged
    // instead.
    void onSourceChanged(QMXSwitcherStingerTransitionSource source);
    void flushSourceNames();

private:
    COMPtr<IQMXSwitcherTransitionStingerParameters> m_parameters;
    APITransitionStingerParametersCallback* m_callback;
    // Filled in the constructor and not changed afterwards, so a row index keeps its meaning for
    // the life of the model.
    QVector<StingerSourceEntry> m_sources;
};

class SidebarModelDVETransition : public QObject {
    Q_OBJECT
public:
    SidebarModelDVETransition(IQMXSwitcher* switcher, IQMXSwitcherTransitionDVEParameters* parameters, QObject* parent);
    InputSourceModel* fillSources() const { return m_fillSources; }
    InputSourceModel* cutSources() const { return m_cutSources; }

Q_SIGNALS:
    // Carries the logo rate while the style is the graphic logo wipe and the ordinary rate
    // otherwise, so a change of style can send it too.
    void rateChanged(int frames);
    void reverseChanged(bool on);
    void flipFlopChanged(bool on);
    void styleChanged(QMXSwitcherDVETransitionStyle style);
    void fillSourceChanged(int index);
    void fillSourcesChanged(const QStringList& inputs);
    void cutSourceChanged(int index);
    void cutSourcesChanged(const QStringList& inputs);
    void keyEnabledChanged(bool on);
    void premultipliedEnabledChanged(bool on);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);

public Q_SLOTS:
    void flush();
    void userChangedRate(int frames);
    void userChangedReverse(bool on);
    void userChangedFlipFlop(bool on);
    void userChangedStyle(QMXSwitcherDVETransitionStyle style);
    void userChangedFillSource(int index);
    void userChangedCutSource(int index);
    void userChangedKeyEnabled(bool on);
    void userChangedPremultiplied(bool on);
    void userChangedClip(double clip);
    void userChangedGain(double gain);
    void userChangedInverse(bool inverse);
    // Reads the style and then the rate that goes with it. The wrapper's rate, logo rate and style
    // reports all end here, as does a rate change by the user.
    void flushRate();

private:
    COMPtr<IQMXSwitcherTransitionDVEParameters> m_parameters;
    APITransitionDVEParametersCallback* m_callback;
    // Has no null default, unlike the lists of the dip and wipe, because the constructor makes
    // both lists unconditionally.
    InputSourceModel* m_fillSources;
    InputSourceModel* m_cutSources;
};

class SidebarModelTransitions : public SidebarBlockModel {
    Q_OBJECT
public:
    SidebarModelTransitions(int meBlockIndex, IQMXSwitcher* switcher, IQMXSwitcherMixEffectBlock* block,
                            QObject* parent);
    int meBlockIndex() const { return m_meBlock; }
    // This getter and the four below give null for a style the block does not offer, and for every
    // style while detached. A page must drop the pointer before detach deletes the model.
    SidebarModelMixTransition* mixModel() const { return m_mix; }
    SidebarModelDipTransition* dipModel() const { return m_dip; }
    SidebarModelWipeTransition* wipeModel() const { return m_wipe; }
    SidebarModelStingerTransition* stingerModel() const { return m_stinger; }
    SidebarModelDVETransition* dveModel() const { return m_dve; }

Q_SIGNALS:
    // Carries no block number, since onUserChangedActiveStyle has already dropped the changes
    // meant for other blocks.
    void userChangedStyle(QMXSwitcherTransitionStyle style);

public Q_SLOTS:
    void flush() override;
    void onUserChangedActiveStyle(int meBlock, QMXSwitcherTransitionStyle style);
    // The style models, and with them every sink on the switcher, exist only
    // while the palette shows this block.
    void attach() override;
    void detach() override;

private:
    // Serves only to recognise this block's changes among those of the shared user model; the
    // block itself is reached through m_block.
    int m_meBlock;
    // The switcher and the block are kept across detach, so that attach can build the models again
    // without being given them.
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
    // The null defaults are needed from the start: the constructor calls attach, which reads all
    // five pointers before it sets any.
    SidebarModelMixTransition* m_mix = nullptr;
    SidebarModelDipTransition* m_dip = nullptr;
    SidebarModelWipeTransition* m_wipe = nullptr;
    SidebarModelStingerTransition* m_stinger = nullptr;
    SidebarModelDVETransition* m_dve = nullptr;
};

// The upstream key palette's models: one SidebarModelUpstreamKey per
// mix-effect block for key n, with one sub-model per parameter set the keyer
// offers. Each sub-model is the wrapper of its parameter set (so it reports
// what the switcher holds) plus the user slots that write to it; none keeps
// a value of its own.
#pragma once

#include "APIKey.h"
#include "APISwitcher.h"
#include "COMPtr.h"
#include "InputSourceModel.h"
#include "SidebarBlockModel.h"

#include <QObject>
#include <QStringList>

// The frame aspect a keyer's mask is measured in: 4:3 for the two standard
// definition 4:3 modes, 16:9 for every other (or unknown) mode.
void keyerMaskAspect(QMXSwitcherVideoMode mode, int* numerator, int* denominator);

// Adds slots but no signals: the reports the luma page listens to, such as preMultipliedChanged
// and clipChanged, are inherited from the callback base. The same holds for the chroma and pattern
// sub-models below.
class SidebarModelUpstreamLumaKey : public APIKeyLumaParametersCallback {
    Q_OBJECT
public:
    SidebarModelUpstreamLumaKey(IQMXSwitcherKeyLumaParameters* parameters, QObject* parent);

public Q_SLOTS:
    void userChangedPremultiplied(bool on);
    void userChangedClip(double clip);
    void userChangedGain(double gain);
    void userChangedInverse(bool inverse);

private:
    COMPtr<IQMXSwitcherKeyLumaParameters> m_parameters;
};

class SidebarModelUpstreamChromaKey : public APIKeyChromaParametersCallback {
    Q_OBJECT
public:
    SidebarModelUpstreamChromaKey(IQMXSwitcherKeyChromaParameters* parameters, QObject* parent);

public Q_SLOTS:
    void userChangedHue(double hue);
    void userChangedGain(double gain);
    void userChangedYSuppress(double ySuppress);
    void userChangedLift(double lift);
    void userChangedNarrow(bool narrow);

private:
    COMPtr<IQMXSwitcherKeyChromaParameters> m_parameters;
};

// The pattern page binds one slot to each control. Position is the exception in shape:
// userChangedOffset takes both axes in one call, because the position box reports x and y
// together.
class SidebarModelUpstreamPatternKey : public APIKeyPatternParametersCallback {
    Q_OBJECT
public:
    SidebarModelUpstreamPatternKey(IQMXSwitcherKeyPatternParameters* parameters, QObject* parent);

public Q_SLOTS:
    void userChangedPattern(QMXSwitcherPatternStyle pattern);
    void userChangedSize(double size);
    void userChangedSymmetry(double symmetry);
    void userChangedSoftness(double softness);
    void userChangedOffset(double hOffset, double vOffset);
    void userChangedInverse(bool inverse);

private:
    COMPtr<IQMXSwitcherKeyPatternParameters> m_parameters;
};

// Unlike the three sub-models above, this one declares signals of its own on top of the inherited
// ones. They carry what the DVE page cannot take from a plain value: the limits for its width rows
// and mask, and the bevel as a list of names plus a row number.
class SidebarModelUpstreamDVEKey : public APIKeyDVEParametersCallback {
    Q_OBJECT
public:
    // bevelAt must keep the same order as the names sent by borderBevelsChanged, since the page's
    // combo box hands back nothing but a row number.
    SidebarModelUpstreamDVEKey(IQMXSwitcherKeyDVEParameters* parameters, QObject* parent);
    // The bevel choices in list order.
    static QMXSwitcherBorderBevelOption bevelAt(int index);

Q_SIGNALS:
    // One range serves both the outer and the inner width row of the DVE page.
    void widthRangeChanged(double widthMin, double widthMax);
    void maskRangeChanged(double hMin, double hMax, double vMin, double vMax);
    void borderBevelsChanged(const QStringList& borderBevels);
    void borderBevelIndexChanged(int index);

public Q_SLOTS:
    void flush() override;
    void userChangedShadow(bool shadowOn);
    void userChangedLightSource(double direction, double altitude);
    void userChangedBorderEnabled(bool enabled);
    // Takes the combo box row the user picked, not a bevel constant.
    void userChangedBorderBevelIndex(int index);
    void userChangedBorderWidthIn(double widthIn);
    void userChangedBorderWidthOut(double widthOut);
    void userChangedBorderSoftnessIn(double softIn);
    void userChangedBorderSoftnessOut(double softOut);
    void userChangedBorderBevelSoftness(double bevelSoft);
    void userChangedBorderBevelPosition(double bevelPosition);
    void userChangedBorderOpacity(double opacity);
    void userChangedBorderColour(double hue, double sat, double luma);
    void userChangedMaskEnabled(bool maskEnabled);
    void userChangedMaskRect(double left, double top, double right, double bottom);
    void userResetMask();
    void videoModeChanged(QMXSwitcherVideoMode mode);

private:
    void onBorderBevelChanged(QMXSwitcherBorderBevelOption borderBevel);
    COMPtr<IQMXSwitcherKeyDVEParameters> m_parameters;
};

// Serves three views: the flying key section, the transform boxes and the key frame buttons. The
// last two also sit directly on the DVE page.
class SidebarModelUpstreamFlyKey : public APIKeyFlyKeyParametersCallback {
    Q_OBJECT
public:
    SidebarModelUpstreamFlyKey(IQMXSwitcherKeyFlyParameters* parameters, QObject* parent);

Q_SIGNALS:
    // Sends both flags together because a view needs the pair: the flying key section enables its
    // controls when fly and canFly are both true, and enables the check box by canFly alone.
    void flyOrCanFlyChanged(bool fly, bool canFly);

public Q_SLOTS:
    void userSetFly(bool fly);
    void userSetRate(int frames);
    void userSetSize(double multiplierX, double multiplierY);
    void userSetPosition(double offsetX, double offsetY);
    void userSetRotation(double degrees);
    void userResetRotation();
    void userResetDVE();
    void userResetDVEFull();
    // The page stores to A or B. Running also accepts the full-screen frame and the infinity
    // positions.
    void userStoreAsKeyFrame(QMXSwitcherFlyKeyFrame keyFrame);
    void userClearKeyFrame(QMXSwitcherFlyKeyFrame keyFrame);
    void userRunToKeyFrame(QMXSwitcherFlyKeyFrame keyFrame);

private:
    void showHeldIfRefused(HRESULT result, QMXSwitcherKeyFlyParametersEventType eventType);
    void onFlyChanged(bool fly);
    void onCanFlyChanged(bool canFly);
    COMPtr<IQMXSwitcherKeyFlyParameters> m_parameters;
};

// The keyer model the whole palette is bound to. Views reach the sub-models through the getters
// and connect to them directly, so a change in a sub-model does not pass through this class on its
// way to the page.
class SidebarModelUpstreamKey : public SidebarBlockModel {
    Q_OBJECT
public:
    // The bits of a reset request (the palette menu's item ids).
    enum ResetAction {
        // Each action is a separate bit so that one menu id can ask for several. Reset All is 1 +
        // 4 + 16 = 21. A new action must take the next free power of two, 32.
        ResetMask = 1,
        ResetDVEMask = 2,
        ResetDVE = 4,
        ResetDVEFull = 8,
        ResetRotation = 16,
    };

    SidebarModelUpstreamKey(int keyIndex, IQMXSwitcherKey* key, IQMXSwitcher* switcher, QObject* parent);

    int keyIndex() const { return m_keyIndex; }
    // A sub-model getter can return null, and callers have to test for it: the palette disables
    // its DVE tab when dveKey() is null, and the flying key section disables itself when flyKey()
    // is null.
    SidebarModelUpstreamLumaKey* lumaKey() const { return m_luma; }
    SidebarModelUpstreamChromaKey* chromaKey() const { return m_chroma; }
    SidebarModelUpstreamPatternKey* patternKey() const { return m_pattern; }
    SidebarModelUpstreamDVEKey* dveKey() const { return m_dve; }
    SidebarModelUpstreamFlyKey* flyKey() const { return m_fly; }
    InputSourceModel* keySources() const { return m_keySources; }
    InputSourceModel* fillSources() const { return m_fillSources; }

Q_SIGNALS:
    void keyTypeChanged(QMXSwitcherKeyType type);
    void fillSourcesChanged(const QStringList& sources);
    // The index is a row in the list last sent by fillSourcesChanged, not an input id. The list
    // therefore has to reach the combo box before the index, or the row may not exist there yet.
    // Key sources follow the same rule.
    void fillSourceChanged(int index);
    void keySourcesChanged(const QStringList& sources);
    void keySourceChanged(int index);
    void onAirChanged(bool onAir);
    void canBeDVEKeyChanged(bool canBeDVEKey);
    // The mask signals from here drive the luma, chroma and pattern pages. The DVE page takes its
    // mask from dveKey() instead, which has its own set.
    void maskEnabledChanged(bool enabled);
    void maskRectChanged(double left, double top, double right, double bottom);
    void maskRangeChanged(double hMin, double hMax, double vMin, double vMax);

public Q_SLOTS:
    void flush() override;
    void userChangedKeyType(QMXSwitcherKeyType type);
    void userChangedFillSource(int index);
    void userChangedKeySource(int index);
    void userChangedMaskEnabled(bool enabled);
    void userChangedMaskRect(double left, double top, double right, double bottom);
    void userResetMask();
    // Takes an int rather than a ResetAction because the menu can send a sum of bits, such as 21,
    // that is no single enumerator.
    void userReset(int action);

protected Q_SLOTS:
    void onVideoModeChanged(QMXSwitcherVideoMode mode);

private:
    int m_keyIndex;
    COMPtr<IQMXSwitcherKey> m_key;
    APIKeyCallback* m_keyCallback;
    APISwitcherCallback* m_switcherCallback;
    SidebarModelUpstreamLumaKey* m_luma = nullptr;
    SidebarModelUpstreamChromaKey* m_chroma = nullptr;
    SidebarModelUpstreamPatternKey* m_pattern = nullptr;
    SidebarModelUpstreamDVEKey* m_dve = nullptr;
    SidebarModelUpstreamFlyKey* m_fly = nullptr;
    InputSourceModel* m_keySources = nullptr;
    InputSourceModel* m_fillSources = nullptr;
};

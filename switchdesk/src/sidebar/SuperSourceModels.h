// The super source palette's models: the super source as a whole (art
// sources, key and border) and one model per box. Each is the wrapper of its
// switcher object: it reports what the switcher reports and turns every user
// change into calls on that object.
#pragma once

#include "APIInput.h"
#include "APISwitcher.h"
#include "COMPtr.h"
#include "InputSourceModel.h"
#include "SuperSourcePresets.h"

#include <QList>
#include <QSet>
#include <QStringList>

// The picture aspect of a video mode: 4:3 for the plain SD modes, otherwise
// (and for a mode not known here) 16:9.
SuperSourceAspect superSourceAspectOf(QMXSwitcherVideoMode mode);

class SidebarModelSuperSourceBox : public APISuperSourceBoxCallback {
    Q_OBJECT
public:
    enum ResetAction { ResetPosition = 0, ResetSize = 1, ResetCrop = 2, ResetAll = 3 };
    Q_ENUM(ResetAction)

    SidebarModelSuperSourceBox(IQMXSwitcher* switcher, IQMXSwitcherSuperSourceBox* box, QObject* parent);
    InputSourceModel* sourceModel() const { return m_sources; }
    IQMXSwitcherSuperSourceBox* box() const { return m_box.get(); }

    using APISuperSourceBoxCallback::sourceChanged;

Q_SIGNALS:
    // The list index of the box's source (the inherited overload carries
    // the input id).
    void sourceChanged(int index);
    void sourcesChanged(const QStringList& sources);
    void cropRangeChanged(double hMin, double hMax, double vMin, double vMax);
    void positionRangeChanged(double xMin, double xMax, double yMin, double yMax);

public Q_SLOTS:
    void flush() override;
    void userChangedEnabled(bool enabled);
    void userChangedSource(int index);
    // Sets the input when this box's list holds it; any other input
    // (including none, -1) sends nothing.
    void userChangedSourceInput(QMXSwitcherInputId input);
    void userChangedPosition(double xPos, double yPos);
    void userChangedSize(double size);
    void userChangedCropEnabled(bool cropped);
    void userChangedCrop(double left, double top, double right, double bottom);
    void userReset(int action);
    void onVideoModeChanged(QMXSwitcherVideoMode mode);

private:
    COMPtr<IQMXSwitcherSuperSourceBox> m_box;
    InputSourceModel* m_sources = nullptr;
    APISwitcherCallback* m_switcherCallback;
    // While flush replays the video mode: the values follow anyway.
    bool m_flushingRanges = false;
};

class SidebarModelSuperSource : public APIInputSuperSourceCallback {
    Q_OBJECT
public:
    SidebarModelSuperSource(IQMXSwitcher* switcher, IQMXSwitcherInputSuperSource* superSource, QObject* parent);
    ~SidebarModelSuperSource() override;
    QList<SidebarModelSuperSourceBox*> boxes() const { return m_boxes; }
    InputSourceModel* fillSourceModel() const { return m_fillSources; }
    InputSourceModel* cutSourceModel() const { return m_cutSources; }

Q_SIGNALS:
    void fillSourceChanged(int index);
    void fillSourcesChanged(const QStringList& sources);
    void cutSourceChanged(int index);
    void cutSourcesChanged(const QStringList& sources);
    void borderWidthScaleChanged(double min, double max);

public Q_SLOTS:
    void flush() override;
    void userChangedFillSource(int index);
    void userChangedCutSource(int index);
    void userChangedArtOption(QMXSwitcherSuperSourceArtOption option);
    void userChangedPremultiplied(bool enabled);
    void userChangedClip(double clip);
    void userChangedGain(double gain);
    void userChangedInverse(bool inverse);
    void userChangedBorderEnabled(bool enabled);
    void userChangedBorderColor(double hue, double sat, double luma);
    void userChangedBorderBevelOption(QMXSwitcherBorderBevelOption option);
    void userChangedBorderWidth(double innerWidth, double outerWidth);
    void userChangedBorderSoftness(double innerSoft, double outerSoft);
    void userChangedBorderBevelSoftness(double soft);
    void userChangedBorderBevelPosition(double position);
    void userChangedBorderLightSource(double direction, double altitude);
    void userChangedLayoutPreset(int presetIndex);
    void userCopyBoxSettings(int sourceBoxIndex, const QSet<int>& destBoxes);
    void onVideoModeChanged(QMXSwitcherVideoMode mode);

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherInputSuperSource> m_superSource;
    InputSourceModel* m_fillSources = nullptr;
    InputSourceModel* m_cutSources = nullptr;
    APISwitcherCallback* m_switcherCallback = nullptr;
    QList<SidebarModelSuperSourceBox*> m_boxes;
    bool m_flushingRanges = false; // as the box's
};

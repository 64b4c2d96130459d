// The Settings element of a profile: the switcher's video mode and
// down-conversion, its multiview and down-converted HD modes per core mode,
// the clip lengths of the media pool, the external inputs' names and
// connectors, the multiview layouts and windows, the monitor enables, and
// the local preferences this computer keeps for the switcher's model (A/B
// direct mode, camera preview aux, button mapping).
#pragma once

#include "ProfileApiProperty.h"
#include "ProfileListNodes.h"

class ProfileTreeGUI;

extern const ProfilePropertyEnumEntry kProfileVideoModes[];
extern const uint kProfileVideoModeCount;

class ProfileSettings : public ProfileNode {
public:
    ProfileSettings(IQMXSwitcher* switcher, ProfileTreeGUI* tree);
    HRESULT setUp() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileTreeGUI* m_tree;
};

// Changing the video mode makes the switcher drop its transfers: the restore
// waits (at most a second) for the transfer queue to say so, and tells the
// tree first so that its own change does not abort it.
class ProfilePropertyVideoMode : public ProfilePropertyEnum {
public:
    ProfilePropertyVideoMode(IQMXSwitcher* switcher, ProfileTreeGUI* tree);
    bool getFromApi(const QString& path) override;
    bool restoreToApi(const QString& path) override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileTreeGUI* m_tree;
};

class ProfilePropertyDownConvert : public ProfilePropertyEnum {
public:
    explicit ProfilePropertyDownConvert(IQMXSwitcher* switcher);
    bool getFromApi(const QString& path) override;
    bool restoreToApi(const QString& path) override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

// ---- multiview and down-converted HD modes, one row per core video mode

class ProfileNodeCoreVideoMode : public ProfileNode {
public:
    enum Kind { MultiView, DownConvertedHD };
    ProfileNodeCoreVideoMode(Kind kind, IQMXSwitcher* switcher, std::uint32_t coreVideoMode);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;

private:
    HRESULT getMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode* mode) const;
    HRESULT setMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode) const;
    HRESULT supportsMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode, BOOL* supported) const;

    Kind m_kind;
    COMPtr<IQMXSwitcher> m_switcher;
    std::uint32_t m_coreVideoMode;
    ProfilePropertyEnum* m_core = nullptr;
    ProfilePropertyEnum* m_mode = nullptr;
};

class ProfileNodeMultiViewVideoMode : public ProfileNodeCoreVideoMode {
public:
    ProfileNodeMultiViewVideoMode(IQMXSwitcher* switcher, std::uint32_t coreVideoMode)
        : ProfileNodeCoreVideoMode(MultiView, switcher, coreVideoMode)
    {
    }
};

class ProfileNodeDownConvertedHDVideoMode : public ProfileNodeCoreVideoMode {
public:
    ProfileNodeDownConvertedHDVideoMode(IQMXSwitcher* switcher, std::uint32_t coreVideoMode)
        : ProfileNodeCoreVideoMode(DownConvertedHD, switcher, coreVideoMode)
    {
    }
};

class ProfileNodeMultiViewVideoModes : public ProfileNode {
public:
    explicit ProfileNodeMultiViewVideoModes(IQMXSwitcher* switcher);
    HRESULT setUp() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

class ProfileNodeDownConvertedHDVideoModes : public ProfileNode {
public:
    explicit ProfileNodeDownConvertedHDVideoModes(IQMXSwitcher* switcher);
    HRESULT setUp() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

// ---- clip lengths

class ProfileNodeClips : public ProfileNode {
public:
    explicit ProfileNodeClips(IQMXSwitcher* switcher);
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMediaPool> m_mediaPool;
};

// ---- external inputs, found again by their input id

class ProfileNodeInputs : public ProfileNode {
public:
    explicit ProfileNodeInputs(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString&) override { return openIterator(); }
    HRESULT restoreToApi(const QString&) override { return openIterator(); }
    HRESULT openIterator();
    COMPtr<IQMXSwitcherInput> nextExternalInput();
    COMPtr<IQMXSwitcherInput> findInput(QMXSwitcherInputId id) const;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherInputIterator> m_inputIterator;
};

class ProfileNodeInput : public ProfileNode {
public:
    explicit ProfileNodeInput(ProfileNodeInputs* inputs);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;
    // "input 3": an external input is known by its number, its id.
    QString itemWords() const override;

private:
    ProfileNodeInputs* m_inputs;
    COMPtr<IQMXSwitcherInput> m_input;
    ProfilePropertyInput* m_idProperty = nullptr;
};

// ---- multiviews and their windows

class ProfileNodeMultiViews : public ProfileNode {
public:
    explicit ProfileNodeMultiViews(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherMultiView> nextMultiView(uint& index) { return m_multiViews.next(index); }
    COMPtr<IQMXSwitcherMultiView> findMultiView(uint index) const { return m_multiViews.find(index); }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileCursor<IQMXSwitcherMultiViewIterator, IQMXSwitcherMultiView> m_multiViews;
};

class ProfileNodeMultiView : public ProfileNodeListItem<IQMXSwitcherMultiView> {
public:
    explicit ProfileNodeMultiView(ProfileNodeMultiViews* multiViews);
    ProfileNode* createListItem() override;

protected:
    void addItemProperties() override;

private:
    ProfileNodeMultiViews* m_multiViews;
};

class ProfileNodeMultiViewWindows : public ProfileNode {
public:
    explicit ProfileNodeMultiViewWindows(ProfileNodeMultiView* multiView);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    bool nextWindow(uint& window);
    ProfileNodeMultiView* multiView() const { return m_multiView; }

private:
    ProfileNodeMultiView* m_multiView;
    uint m_nextIndex = 0;
    uint m_windowCount = 0;
};

class ProfileNodeMultiViewWindow : public ProfileNode {
public:
    explicit ProfileNodeMultiViewWindow(ProfileNodeMultiViewWindows* windows);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    ProfileNode* createListItem() override;

private:
    ProfileNodeMultiViewWindows* m_windows;
    ProfilePropertyIndex* m_indexProperty = nullptr;
};

// ---- monitor enables

class ProfileNodeAudioMonitors : public ProfileNode {
public:
    explicit ProfileNodeAudioMonitors(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherAudioMonitorOutput> nextMonitor(uint& index) { return m_monitors.next(index); }
    COMPtr<IQMXSwitcherAudioMonitorOutput> findMonitor(uint index) const { return m_monitors.find(index); }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherAudioMixer> m_mixer;
    ProfileCursor<IQMXSwitcherAudioMonitorOutputIterator, IQMXSwitcherAudioMonitorOutput> m_monitors;
};

class ProfileNodeAudioMonitor : public ProfileNodeListItem<IQMXSwitcherAudioMonitorOutput> {
public:
    explicit ProfileNodeAudioMonitor(ProfileNodeAudioMonitors* monitors);
    ProfileNode* createListItem() override;

protected:
    void addItemProperties() override;

private:
    ProfileNodeAudioMonitors* m_monitors;
};

// ---- local preferences

class ProfilePropertyABDirect : public ProfilePropertyBool {
public:
    ProfilePropertyABDirect();
    bool getFromApi(const QString& path) override;
    bool restoreToApi(const QString& path) override;
};

// The camera preview aux chosen for the connected model. Without a product
// id there is no key to read or write: the value stays unset.
class ProfilePropertyCameraAux : public ProfilePropertyS64 {
public:
    explicit ProfilePropertyCameraAux(IQMXSwitcher* switcher);
    bool getFromApi(const QString& path) override;
    bool restoreToApi(const QString& path) override;

private:
    uint m_productId = 0;
    bool m_hasProductId = false;
};

class ProfileNodeButtonMaps : public ProfileNode {
public:
    explicit ProfileNodeButtonMaps(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString&) override { return prepare(); }
    HRESULT restoreToApi(const QString&) override { return prepare(); }
    HRESULT prepare();
    bool nextButton(uint& button);
    uint buttonCount() const { return m_buttonCount; }
    uint productId() const { return m_productId; }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    uint m_nextButton = 0;
    uint m_buttonCount = 0;
    uint m_productId = 0;
};

class ProfileNodeButtonMap : public ProfileNode {
public:
    explicit ProfileNodeButtonMap(ProfileNodeButtonMaps* buttonMaps);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;

private:
    ProfileNodeButtonMaps* m_buttonMaps;
    ProfilePropertyIndex* m_index = nullptr;
    ProfilePropertyS64* m_externalInputIndex = nullptr;
    ProfilePropertyBool* m_mappedToCamera = nullptr;
};

void registerSettingsProfileNodes();

// The Settings profile node: video and down-conversion modes, the tables per
// core mode, clip lengths, external inputs, multiviews, monitor enables and
// the local preferences. A restore that makes the switcher drop its transfers
// waits for the transfer queue first.
#include "ProfileSettingsNodes.h"

#include "APIBstr.h"
#include "APISwitcher.h"
#include "ProfileTasks.h"
#include "ProfileTopLevel.h"
#include "Settings.h"
#include "TransferQueueWaiter.h"
#include "util/VideoModes.h"

#include <limits>
#include <vector>

namespace {
constexpr std::uint32_t C(const char (&s)[5]) { return qmxFourCC(s); }

// How long a restore waits for the transfer queue after a change that makes
// the switcher drop its transfers.
constexpr int kTransferCancelWaitMs = 1000;

const ProfilePropertyEnumEntry kDownConvertModes[] = {
    {C("dmcc"), "CentreCut"}, {C("dmlb"), "Letterbox"}, {C("dmam"), "Anamorphic"}};

const ProfilePropertyEnumEntry kExternalPortTypes[] = {{1, "SDI"},       {2, "HDMI"},    {4, "Component"},
                                                       {8, "Composite"}, {16, "SVideo"}, {32, "Internal"}};

const ProfilePropertyEnumEntry kMultiViewLayouts[] = {
    {C("mvpt"), "ProgramTop"}, {C("mvpb"), "ProgramBottom"}, {C("mvpl"), "ProgramLeft"}, {C("mvpr"), "ProgramRight"}};

// Saves read the store on their task thread, autosave once a minute, while
// the program's pages use the one shared store object on the GUI thread. A
// store object of the task's own reads the same values (the process shares
// one cache per file) without sharing an object between threads. Restores
// write through the shared object, whose change signals the pages follow.
class StoreForReading {
public:
    Settings* operator->() { return &m_store; }

private:
    Settings m_store;
};

bool fitsInt(qint64 v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

std::function<HRESULT(void**)> switcherIterator(IQMXSwitcher* s, REFIID iid)
{
    const IID* id = &iid;
    return [s, id](void** out) -> HRESULT { return s ? s->CreateIterator(*id, out) : E_POINTER; };
}
} // namespace

const ProfilePropertyEnumEntry kProfileVideoModes[] = {
    {C("ntsc"), "525i5994 NTSC"}, {C("pall"), "625i50 PAL"}, {C("ntsA"), "525i5994 16:9"}, {C("palA"), "625i50 16:9"},
    {C("72p0"), "720p50"},        {C("72p9"), "720p5994"},   {C("10i0"), "1080i50"},       {C("10i9"), "1080i5994"},
    {C("10p3"), "1080p2398"},     {C("10p4"), "1080p24"},    {C("10p5"), "1080p25"},       {C("10p7"), "1080p2997"},
    {C("10p0"), "1080p50"},       {C("10p9"), "1080p5994"},  {C("4H23"), "4KHDp2398"},     {C("4H24"), "4KHDp24"},
    {C("4H25"), "4KHDp25"},       {C("4H29"), "4KHDp2997"},  {C("4H50"), "4KHDp50"},       {C("4H59"), "4KHDp5994"},
};
const uint kProfileVideoModeCount = 20;

// ---------------------------------------------------------------- the node

ProfileSettings::ProfileSettings(IQMXSwitcher* switcher, ProfileTreeGUI* tree)
    : ProfileNode(QStringLiteral("Settings"), QStringLiteral("Other"), QStringLiteral("Settings")),
      m_switcher(switcher), m_tree(tree)
{}

HRESULT ProfileSettings::setUp()
{
    clear();
    addProperty(new ProfilePropertyVideoMode(m_switcher.get(), m_tree));
    addProperty(new ProfilePropertyDownConvert(m_switcher.get()));
    addProperty(new ProfilePropertyABDirect);
    addProperty(new ProfilePropertyCameraAux(m_switcher.get()));
    addChild(new ProfileNodeMultiViewVideoModes(m_switcher.get()));
    addChild(new ProfileNodeDownConvertedHDVideoModes(m_switcher.get()));
    addChild(new ProfileNodeAudioMonitors(m_switcher.get()));
    addChild(new ProfileNodeInputs(m_switcher.get()));
    auto* mediaPool = new ProfileNode(QStringLiteral("MediaPool"), QString(), QString());
    mediaPool->addChild(new ProfileNodeClips(m_switcher.get()));
    addChild(mediaPool);
    addChild(new ProfileNodeMultiViews(m_switcher.get()));
    addChild(new ProfileNodeButtonMaps(m_switcher.get()));
    return S_OK;
}

ProfilePropertyVideoMode::ProfilePropertyVideoMode(IQMXSwitcher* switcher, ProfileTreeGUI* tree)
    : ProfilePropertyEnum(QStringLiteral("videoMode"), kProfileVideoModes, kProfileVideoModeCount),
      m_switcher(switcher), m_tree(tree)
{}

bool ProfilePropertyVideoMode::getFromApi(const QString&)
{
    QMXSwitcherVideoMode mode{};
    return m_switcher && m_switcher->GetVideoMode(&mode) >= 0 && setU32(mode);
}

bool ProfilePropertyVideoMode::restoreToApi(const QString&)
{
    QMXSwitcherVideoMode current{};
    if (!m_switcher || m_switcher->GetVideoMode(&current) < 0)
        return false;
    uint value = 0;
    if (!getU32(value))
        return false;
    if (m_tree)
        m_tree->setVideoMode(QMXSwitcherVideoMode(value));
    if (value == current)
        return true;
    TransferQueueWaiter waiter(m_switcher.get());
    if (m_switcher->SetVideoMode(QMXSwitcherVideoMode(value)) < 0)
        return false;
    waiter.waitAllCancelled(kTransferCancelWaitMs);
    return true;
}

ProfilePropertyDownConvert::ProfilePropertyDownConvert(IQMXSwitcher* switcher)
    : ProfilePropertyEnum(QStringLiteral("downConvertMode"), kDownConvertModes, 3), m_switcher(switcher)
{}

bool ProfilePropertyDownConvert::getFromApi(const QString&)
{
    QMXSwitcherDownConversionMethod method{};
    const HRESULT hr = m_switcher ? m_switcher->GetMethodForDownConvertedSD(&method) : E_POINTER;
    if (hr == S_OK)
        return setU32(method);
    return hr == E_NOTIMPL; // a model without down-conversion: nothing to keep
}

bool ProfilePropertyDownConvert::restoreToApi(const QString&)
{
    uint value = 0;
    if (!getU32(value))
        return true;
    return m_switcher && m_switcher->SetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod(value)) >= 0;
}

// ---------------------------------------------------------------- video-mode tables

ProfileNodeCoreVideoMode::ProfileNodeCoreVideoMode(Kind kind, IQMXSwitcher* switcher, std::uint32_t coreVideoMode)
    : ProfileNode(kind == MultiView ? QStringLiteral("MultiViewVideoMode") : QStringLiteral("DownConvertedHDVideoMode"),
                  QString(), QString()),
      m_kind(kind), m_switcher(switcher), m_coreVideoMode(coreVideoMode)
{}

HRESULT ProfileNodeCoreVideoMode::setUp()
{
    m_core = new ProfilePropertyEnum(QStringLiteral("coreVideoMode"), kProfileVideoModes, kProfileVideoModeCount);
    m_mode = new ProfilePropertyEnum(m_kind == MultiView ? QStringLiteral("multiViewVideoMode")
                                                         : QStringLiteral("downConvertedHDVideoMode"),
                                     kProfileVideoModes, kProfileVideoModeCount);
    addProperty(m_core);
    addProperty(m_mode);
    return S_OK;
}

HRESULT ProfileNodeCoreVideoMode::getMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode* mode) const
{
    return m_kind == MultiView ? m_switcher->GetMultiViewVideoMode(core, mode)
                               : m_switcher->GetDownConvertedHDVideoMode(core, mode);
}

HRESULT ProfileNodeCoreVideoMode::setMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode) const
{
    return m_kind == MultiView ? m_switcher->SetMultiViewVideoMode(core, mode)
                               : m_switcher->SetDownConvertedHDVideoMode(core, mode);
}

HRESULT ProfileNodeCoreVideoMode::supportsMode(QMXSwitcherVideoMode core, QMXSwitcherVideoMode mode,
                                               BOOL* supported) const
{
    return m_kind == MultiView ? m_switcher->DoesSupportMultiViewVideoMode(core, mode, supported)
                               : m_switcher->DoesSupportDownConvertedHDVideoMode(core, mode, supported);
}

HRESULT ProfileNodeCoreVideoMode::getFromApi(const QString&)
{
    if (!m_switcher)
        return E_FAIL;
    const auto core = QMXSwitcherVideoMode(m_coreVideoMode);
    BOOL supported = 0;
    if (m_switcher->DoesSupportVideoMode(core, &supported) < 0)
        return E_FAIL;
    if (!supported)
        return S_OK; // present but empty: not written
    QMXSwitcherVideoMode mode{};
    if (getMode(core, &mode) < 0) {
        // A core mode without a down-converted HD output has nothing to keep.
        return m_kind == DownConvertedHD ? S_OK : E_FAIL;
    }
    m_core->setU32(m_coreVideoMode);
    m_mode->setU32(mode);
    return S_OK;
}

HRESULT ProfileNodeCoreVideoMode::restoreToApi(const QString&)
{
    uint core = 0, mode = 0;
    if (!m_core->getU32(core))
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_core);
    if (!m_mode->getU32(mode))
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_mode);
    if (!m_switcher)
        return E_FAIL;
    BOOL supported = 0;
    if (m_switcher->DoesSupportVideoMode(QMXSwitcherVideoMode(core), &supported) < 0)
        return E_FAIL;
    if (!supported)
        return S_OK;
    if (supportsMode(QMXSwitcherVideoMode(core), QMXSwitcherVideoMode(mode), &supported) < 0)
        return E_FAIL;
    if (!supported)
        return S_OK;
    // Rows the file leaves out shift the rest onto other children, so the
    // row is compared under the core mode it names, not the child's own.
    QMXSwitcherVideoMode current{};
    if (getMode(QMXSwitcherVideoMode(core), &current) < 0)
        return E_FAIL;
    if (current == mode)
        return S_OK;
    return setMode(QMXSwitcherVideoMode(core), QMXSwitcherVideoMode(mode)) >= 0 ? S_OK : E_FAIL;
}

ProfileNodeMultiViewVideoModes::ProfileNodeMultiViewVideoModes(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("MultiViewVideoModes"), QString(), QString()), m_switcher(switcher)
{}

HRESULT ProfileNodeMultiViewVideoModes::setUp()
{
    const QMX::Util::VideoModeInfo* table = QMX::Util::videoModeTable();
    for (std::size_t i = 0; i < QMX::Util::kVideoModeCount; ++i)
        addChild(new ProfileNodeMultiViewVideoMode(m_switcher.get(), table[i].mode));
    return S_OK;
}

ProfileNodeDownConvertedHDVideoModes::ProfileNodeDownConvertedHDVideoModes(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("DownConvertedHDVideoModes"), QString(), QString()), m_switcher(switcher)
{}

HRESULT ProfileNodeDownConvertedHDVideoModes::setUp()
{
    const QMX::Util::VideoModeInfo* table = QMX::Util::videoModeTable();
    for (std::size_t i = 0; i < QMX::Util::kVideoModeCount; ++i)
        addChild(new ProfileNodeDownConvertedHDVideoMode(m_switcher.get(), table[i].mode));
    return S_OK;
}

// ---------------------------------------------------------------- clip lengths

ProfileNodeClips::ProfileNodeClips(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("Clips"), QString(), QString()), m_switcher(switcher)
{
    m_mediaPool = m_switcher.query<IQMXSwitcherMediaPool>();
    std::uint32_t count = 0;
    if (!m_mediaPool || m_mediaPool->GetClipCount(&count) < 0)
        return;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* clip = new ProfileNode(QStringLiteral("Clip"), QString(), QString());
        clip->addProperty(new ProfilePropertyIndex(nullptr, QString()));
        clip->addProperty(new ProfilePropertyU32(QStringLiteral("maxFrameCount")));
        addChild(clip);
    }
}

HRESULT ProfileNodeClips::getFromApi(const QString&)
{
    const QList<ProfileNode*> clips = children();
    std::vector<std::uint32_t> counts(std::size_t(clips.size()));
    if (!m_mediaPool || m_mediaPool->GetClipMaxFrameCounts(std::uint32_t(counts.size()), counts.data()) < 0)
        return S_FALSE;
    for (int i = 0; i < clips.size(); ++i) {
        auto* index = dynamic_cast<ProfilePropertyIndex*>(clips[i]->findProperty(QStringLiteral("index")));
        auto* max = dynamic_cast<ProfilePropertyU32*>(clips[i]->findProperty(QStringLiteral("maxFrameCount")));
        if (!index || !max)
            return S_FALSE;
        index->setU32(uint(i));
        max->setU32(counts[std::size_t(i)]);
    }
    return S_OK;
}

HRESULT ProfileNodeClips::restoreToApi(const QString&)
{
    const QList<ProfileNode*> clips = children();
    const std::uint32_t n = std::uint32_t(clips.size());
    std::vector<std::uint32_t> counts(n);
    if (!m_mediaPool || m_mediaPool->GetClipMaxFrameCounts(n, counts.data()) < 0)
        return E_FAIL;
    bool changed = false;
    for (ProfileNode* clip : clips) {
        auto* indexProperty = dynamic_cast<ProfilePropertyIndex*>(clip->findProperty(QStringLiteral("index")));
        auto* maxProperty = dynamic_cast<ProfilePropertyU32*>(clip->findProperty(QStringLiteral("maxFrameCount")));
        uint index = 0, max = 0;
        if (!indexProperty || !maxProperty || !indexProperty->getU32(index) || !maxProperty->getU32(max) || index >= n)
            return E_FAIL;
        changed = changed || counts[index] != max;
        counts[index] = max;
    }
    if (!changed)
        return S_OK;
    TransferQueueWaiter waiter(m_switcher.get());
    if (m_mediaPool->SetClipMaxFrameCounts(n, counts.data()) < 0)
        return E_FAIL;
    waiter.waitClipsCancelled(kTransferCancelWaitMs);
    return S_OK;
}

// ---------------------------------------------------------------- external inputs

ProfileNodeInputs::ProfileNodeInputs(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("Inputs"), QString(), QString()), m_switcher(switcher)
{}

HRESULT ProfileNodeInputs::setUp()
{
    addListTemplate(new ProfileNodeInput(this));
    return S_OK;
}

HRESULT ProfileNodeInputs::openIterator()
{
    m_inputIterator.release();
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, m_inputIterator.releaseAndGetVoidAddressOf()) < 0 ||
        !m_inputIterator)
        return E_FAIL;
    return S_OK;
}

COMPtr<IQMXSwitcherInput> ProfileNodeInputs::nextExternalInput()
{
    if (!m_inputIterator)
        return {};
    COMPtr<IQMXSwitcherInput> input;
    while (m_inputIterator->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
        std::int64_t port = 0;
        if (input->GetInt(qmxInputPortType, &port) < 0)
            return {};
        if (port == std::int64_t(qmxPortTypeExternal))
            return input;
    }
    return {};
}

COMPtr<IQMXSwitcherInput> ProfileNodeInputs::findInput(QMXSwitcherInputId id) const
{
    COMPtr<IQMXSwitcherInput> input;
    if (!m_inputIterator || m_inputIterator->GetById(id, input.releaseAndGetAddressOf()) < 0)
        input.release();
    return input;
}

namespace {
// An input's short or long name.
class ProfilePropertyInputName : public ProfilePropertyQString {
public:
    ProfilePropertyInputName(const char* name, const COMPtr<IQMXSwitcherInput>& input, QMXSwitcherInputPropertyId code)
        : ProfilePropertyQString(QString::fromLatin1(name)), m_input(input), m_code(code)
    {}
    bool getFromApi(const QString&) override
    {
        ScopedBstr text;
        if (!m_input || m_input->GetString(m_code, text.receive()) < 0)
            return false;
        return setString(text.toQString());
    }
    bool restoreToApi(const QString&) override
    {
        QString value;
        if (!getString(value))
            return true;
        ScopedBstr text(value);
        return m_input && m_input->SetString(m_code, text.get()) >= 0;
    }

private:
    const COMPtr<IQMXSwitcherInput>& m_input;
    QMXSwitcherInputPropertyId m_code;
};

// The connector in use; a missing value counts as a failure.
class ProfilePropertyInputExternalPortType : public ProfilePropertyEnum {
public:
    explicit ProfilePropertyInputExternalPortType(const COMPtr<IQMXSwitcherInput>& input)
        : ProfilePropertyEnum(QStringLiteral("externalPortType"), kExternalPortTypes, 6), m_input(input)
    {}
    bool getFromApi(const QString&) override
    {
        std::int64_t port = 0;
        if (!m_input || m_input->GetInt(qmxInputCurrentExternalPortType, &port) < 0)
            return false;
        return setU32(uint(std::uint32_t(port)));
    }
    bool restoreToApi(const QString&) override
    {
        uint port = 0;
        if (!getU32(port))
            return false;
        return m_input && m_input->SetInt(qmxInputCurrentExternalPortType, std::int64_t(port)) >= 0;
    }

private:
    const COMPtr<IQMXSwitcherInput>& m_input;
};
} // namespace

ProfileNodeInput::ProfileNodeInput(ProfileNodeInputs* inputs)
    : ProfileNode(QStringLiteral("Input"), QString(), QString()), m_inputs(inputs)
{
    setWeight(1000.0f);
}

HRESULT ProfileNodeInput::setUp()
{
    m_idProperty = new ProfilePropertyInput(QStringLiteral("id"), true);
    addProperty(m_idProperty);
    addProperty(new ProfilePropertyInputName("shortName", m_input, qmxInputShortName));
    addProperty(new ProfilePropertyInputName("longName", m_input, qmxInputLongName));
    addProperty(new ProfilePropertyInputExternalPortType(m_input));
    return S_OK;
}

ProfileNode* ProfileNodeInput::createListItem() { return new ProfileNodeInput(m_inputs); }

QString ProfileNodeInput::itemWords() const
{
    qint64 id = 0;
    if (!m_idProperty || !m_idProperty->getS64(id))
        return QString();
    return ProfileTree::tr("input %1").arg(id);
}

HRESULT ProfileNodeInput::getFromApi(const QString&)
{
    m_input = m_inputs->nextExternalInput();
    if (!m_input)
        return S_FALSE;
    QMXSwitcherInputId id = 0;
    if (m_input->GetInputId(&id) < 0)
        return E_FAIL;
    m_idProperty->setS64(id);
    return S_OK;
}

HRESULT ProfileNodeInput::restoreToApi(const QString&)
{
    qint64 id = 0;
    if (!m_idProperty->getS64(id))
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_idProperty);
    m_input = m_inputs->findInput(id);
    return m_input ? S_OK : skipLacking(ProfileTree::sourceWords(id));
}

// ---------------------------------------------------------------- multiviews

ProfileNodeMultiViews::ProfileNodeMultiViews(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("MultiViews"), QString(), QString()), m_switcher(switcher),
      m_multiViews(switcherIterator(switcher, IID_IQMXSwitcherMultiViewIterator))
{}

HRESULT ProfileNodeMultiViews::setUp()
{
    if (!m_multiViews.open())
        return E_FAIL;
    addListTemplate(new ProfileNodeMultiView(this));
    return S_OK;
}

namespace {
// The layout; a missing value counts as a failure.
class ProfilePropertyMultiViewLayout : public ProfileApiProperty<ProfilePropertyEnum, QMXSwitcherMultiViewLayout> {
public:
    explicit ProfilePropertyMultiViewLayout(const COMPtr<IQMXSwitcherMultiView>& mv)
        : ProfileApiProperty(apiGetter(mv, &IQMXSwitcherMultiView::GetLayout),
                             apiSetter(mv, &IQMXSwitcherMultiView::SetLayout), QStringLiteral("layout"),
                             kMultiViewLayouts, 4u)
    {}
    bool restoreToApi(const QString& path) override { return isSet() && ProfileApiProperty::restoreToApi(path); }
};

// The source of one window, addressed by the window's number.
class ProfilePropertyMultiViewWindowInput : public ProfilePropertyInput {
public:
    ProfilePropertyMultiViewWindowInput(ProfileNodeMultiViewWindows* windows, ProfilePropertyIndex* index)
        : ProfilePropertyInput(QStringLiteral("input"), false), m_windows(windows), m_index(index)
    {}
    bool getFromApi(const QString&) override
    {
        uint window = 0;
        const auto& mv = m_windows->multiView()->object();
        QMXSwitcherInputId input = 0;
        if (!m_index->getU32(window) || !mv || mv->GetWindowInput(window, &input) < 0)
            return false;
        return setS64(input);
    }
    bool restoreToApi(const QString&) override
    {
        const auto& mv = m_windows->multiView()->object();
        BOOL canRoute = 0;
        if (!mv || mv->CanRouteInputs(&canRoute) < 0)
            return false;
        if (!canRoute)
            return true; // this multiview's windows follow the switcher
        uint window = 0;
        qint64 input = 0;
        if (!m_index->getU32(window) || !getS64(input))
            return false;
        return mv->SetWindowInput(window, input) >= 0;
    }

private:
    ProfileNodeMultiViewWindows* m_windows;
    ProfilePropertyIndex* m_index;
};
} // namespace

ProfileNodeMultiView::ProfileNodeMultiView(ProfileNodeMultiViews* multiViews)
    : ProfileNodeListItem(
          QStringLiteral("MultiView"), QString(), [multiViews](uint& i) { return multiViews->nextMultiView(i); },
          [multiViews](uint i) { return multiViews->findMultiView(i); }, S_FALSE),
      m_multiViews(multiViews)
{}

ProfileNode* ProfileNodeMultiView::createListItem() { return new ProfileNodeMultiView(m_multiViews); }

void ProfileNodeMultiView::addItemProperties()
{
    addProperty(new ProfilePropertyMultiViewLayout(m_object));
    addChild(new ProfileNodeMultiViewWindows(this));
}

ProfileNodeMultiViewWindows::ProfileNodeMultiViewWindows(ProfileNodeMultiView* multiView)
    : ProfileNode(QStringLiteral("Windows"), QString(), QString()), m_multiView(multiView)
{}

HRESULT ProfileNodeMultiViewWindows::setUp()
{
    addListTemplate(new ProfileNodeMultiViewWindow(this));
    return S_OK;
}

HRESULT ProfileNodeMultiViewWindows::getFromApi(const QString&)
{
    m_nextIndex = 0;
    m_windowCount = 0;
    const auto& mv = m_multiView->object();
    std::uint32_t count = 0;
    if (!mv || mv->GetWindowCount(&count) < 0)
        return S_FALSE;
    m_windowCount = count;
    return S_OK;
}

bool ProfileNodeMultiViewWindows::nextWindow(uint& window)
{
    if (m_nextIndex >= m_windowCount)
        return false;
    window = m_nextIndex++;
    return true;
}

ProfileNodeMultiViewWindow::ProfileNodeMultiViewWindow(ProfileNodeMultiViewWindows* windows)
    : ProfileNode(QStringLiteral("Window"), QString(), QString()), m_windows(windows)
{}

HRESULT ProfileNodeMultiViewWindow::setUp()
{
    m_indexProperty = new ProfilePropertyIndex(this, QString());
    addProperty(m_indexProperty);
    addProperty(new ProfilePropertyMultiViewWindowInput(m_windows, m_indexProperty));
    return S_OK;
}

ProfileNode* ProfileNodeMultiViewWindow::createListItem() { return new ProfileNodeMultiViewWindow(m_windows); }

HRESULT ProfileNodeMultiViewWindow::getFromApi(const QString&)
{
    uint window = 0;
    if (!m_windows->nextWindow(window))
        return S_FALSE;
    m_indexProperty->setU32(window);
    return S_OK;
}

// ---------------------------------------------------------------- monitor enables

ProfileNodeAudioMonitors::ProfileNodeAudioMonitors(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("AudioMonitors"), QString(), QString()), m_switcher(switcher),
      m_mixer(m_switcher.query<IQMXSwitcherAudioMixer>()), m_monitors([mixer = m_mixer](void** out) -> HRESULT {
          return mixer ? mixer->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, out) : E_POINTER;
      })
{}

HRESULT ProfileNodeAudioMonitors::setUp()
{
    if (!m_mixer || !m_monitors.open())
        return E_FAIL;
    addListTemplate(new ProfileNodeAudioMonitor(this));
    return S_OK;
}

ProfileNodeAudioMonitor::ProfileNodeAudioMonitor(ProfileNodeAudioMonitors* monitors)
    : ProfileNodeListItem(
          QStringLiteral("AudioMonitor"), QString(), [monitors](uint& i) { return monitors->nextMonitor(i); },
          [monitors](uint i) { return monitors->findMonitor(i); }, S_FALSE),
      m_monitors(monitors)
{}

ProfileNode* ProfileNodeAudioMonitor::createListItem() { return new ProfileNodeAudioMonitor(m_monitors); }

void ProfileNodeAudioMonitor::addItemProperties()
{
    using I = IQMXSwitcherAudioMonitorOutput;
    addApiBool(this, m_object, &I::GetMonitorEnable, &I::SetMonitorEnable, "monitorEnabled");
}

// ---------------------------------------------------------------- local preferences

ProfilePropertyABDirect::ProfilePropertyABDirect() : ProfilePropertyBool(QStringLiteral("abDirect")) {}

bool ProfilePropertyABDirect::getFromApi(const QString&) { return setU32(StoreForReading()->isABMode() ? 1 : 0); }

bool ProfilePropertyABDirect::restoreToApi(const QString&)
{
    BOOL on = 0;
    if (getBool(on))
        Settings::instance()->setABMode(on != 0);
    return true;
}

ProfilePropertyCameraAux::ProfilePropertyCameraAux(IQMXSwitcher* switcher)
    : ProfilePropertyS64(QStringLiteral("cameraAux"))
{
    m_hasProductId = profileSwitcherProductCode(switcher, m_productId);
}

bool ProfilePropertyCameraAux::getFromApi(const QString&)
{
    if (!m_hasProductId)
        return true;
    return setS64(StoreForReading()->cameraPreviewOutputAux(qint32(m_productId)));
}

// A value outside the store's range is not wrapped into another aux index.
bool ProfilePropertyCameraAux::restoreToApi(const QString&)
{
    qint64 aux = 0;
    if (!m_hasProductId || !getS64(aux))
        return true;
    if (!fitsInt(aux))
        return false;
    Settings::instance()->setCameraPreviewOutputAux(qint32(m_productId), int(aux));
    return true;
}

ProfileNodeButtonMaps::ProfileNodeButtonMaps(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("ButtonMapping"), QString(), QString()), m_switcher(switcher)
{}

HRESULT ProfileNodeButtonMaps::setUp()
{
    addListTemplate(new ProfileNodeButtonMap(this));
    return S_OK;
}

HRESULT ProfileNodeButtonMaps::prepare()
{
    m_nextButton = 0;
    m_buttonCount = uint(std::max(0, switcherMappableButtonCount(m_switcher.get())));
    if (m_buttonCount == 0)
        return E_FAIL;
    return profileSwitcherProductCode(m_switcher.get(), m_productId) ? S_OK : E_FAIL;
}

bool ProfileNodeButtonMaps::nextButton(uint& button)
{
    if (m_nextButton >= m_buttonCount)
        return false;
    button = m_nextButton++;
    return true;
}

ProfileNodeButtonMap::ProfileNodeButtonMap(ProfileNodeButtonMaps* buttonMaps)
    : ProfileNode(QStringLiteral("Button"), QString(), QString()), m_buttonMaps(buttonMaps)
{}

HRESULT ProfileNodeButtonMap::setUp()
{
    m_index = new ProfilePropertyIndex(nullptr, QString());
    m_externalInputIndex = new ProfilePropertyS64(QStringLiteral("externalInputIndex"));
    m_mappedToCamera = new ProfilePropertyBool(QStringLiteral("mappedToCamera"));
    addProperty(m_index);
    addProperty(m_externalInputIndex);
    addProperty(m_mappedToCamera);
    return S_OK;
}

ProfileNode* ProfileNodeButtonMap::createListItem() { return new ProfileNodeButtonMap(m_buttonMaps); }

HRESULT ProfileNodeButtonMap::getFromApi(const QString&)
{
    uint button = 0;
    if (!m_buttonMaps->nextButton(button))
        return S_FALSE;
    const qint32 product = qint32(m_buttonMaps->productId());
    StoreForReading store;
    const int input = store->buttonExternalInput(product, int(button));
    const bool camera = store->buttonCameraMapped(product, int(button));
    m_index->setU32(button);
    m_externalInputIndex->setS64(input);
    m_mappedToCamera->setU32(camera ? 1 : 0);
    return S_OK;
}

// The keys written carry the connected switcher's product id, whatever model
// the profile came from; buttons the model does not have are skipped.
HRESULT ProfileNodeButtonMap::restoreToApi(const QString&)
{
    uint button = 0;
    if (!m_index->getU32(button))
        return E_FAIL;
    if (button >= m_buttonMaps->buttonCount())
        return S_FALSE;
    const qint32 product = qint32(m_buttonMaps->productId());
    Settings* settings = Settings::instance();
    qint64 input = 0;
    if (m_externalInputIndex->getS64(input)) {
        if (!fitsInt(input))
            return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_externalInputIndex);
        settings->setButtonExternalInput(product, int(button), int(input));
    }
    BOOL camera = 0;
    if (m_mappedToCamera->getBool(camera))
        settings->setButtonCameraMapped(product, int(button), camera != 0);
    return S_OK;
}

void registerSettingsProfileNodes()
{
    registerProfileTopLevelNode(QStringLiteral("Settings"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileSettings(c.switcher, c.tree);
    });
}

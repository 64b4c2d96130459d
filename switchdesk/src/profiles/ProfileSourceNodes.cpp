// The profile nodes for downstream keys, colour generators, aux outputs,
// media players and the super source with its boxes.
#include "ProfileSourceNodes.h"

#include "ProfileTopLevel.h"

namespace {
constexpr std::uint32_t C(const char (&s)[5]) { return qmxFourCC(s); }

const ProfilePropertyEnumEntry kPlayerSourceTypes[] = {{C("smps"), "Still"}, {C("smpc"), "Clip"}};
const ProfilePropertyEnumEntry kArtOptions[] = {{C("bkgd"), "Background"}, {C("frgd"), "Foreground"}};

std::function<HRESULT(void**)> switcherIterator(const COMPtr<IQMXSwitcher>& switcher, REFIID iid)
{
    IQMXSwitcher* s = switcher.get();
    const IID* id = &iid;
    return [s, id](void** out) -> HRESULT { return s ? s->CreateIterator(*id, out) : E_POINTER; };
}
} // namespace

// ---------------------------------------------------------------- downstream keys

ProfileNodeDownstreamKeys::ProfileNodeDownstreamKeys(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("DownstreamKeys"), QString(), QString()), m_switcher(switcher),
      m_keys(switcherIterator(m_switcher, IID_IQMXSwitcherDownstreamKeyIterator))
{}

HRESULT ProfileNodeDownstreamKeys::setUp()
{
    if (!m_keys.open())
        return E_FAIL;
    addListTemplate(new ProfileNodeDownstreamKey(this));
    return S_OK;
}

ProfileNodeDownstreamKey::ProfileNodeDownstreamKey(ProfileNodeDownstreamKeys* keys)
    : ProfileNodeListItem(
          QStringLiteral("DownstreamKey"), QStringLiteral("Downstream Key"),
          [keys](uint& i) { return keys->nextKey(i); }, [keys](uint i) { return keys->findKey(i); }, E_FAIL),
      m_keys(keys)
{
    setGroupName(QStringLiteral("Downstream Key"));
}

ProfileNode* ProfileNodeDownstreamKey::createListItem() { return new ProfileNodeDownstreamKey(m_keys); }

void ProfileNodeDownstreamKey::addItemProperties()
{
    using I = IQMXSwitcherDownstreamKey;
    const auto& k = m_object;
    addApiInput(this, k, &I::GetInputFill, &I::SetInputFill, "fillSource");
    addApiInput(this, k, &I::GetInputCut, &I::SetInputCut, "keySource");
    addApiU32(this, k, &I::GetRate, &I::SetRate, "rate");
    addApiBool(this, k, &I::GetMasked, &I::SetMasked, "maskEnabled");
    addApiMaskEdges(this, k);
    addApiBool(this, k, &I::GetPreMultiplied, &I::SetPreMultiplied, "preMultipliedKey");
    addApiFloat(this, k, &I::GetClip, &I::SetClip, "clip", 2, 100);
    addApiFloat(this, k, &I::GetGain, &I::SetGain, "gain", 2, 100);
    addApiBool(this, k, &I::GetInverse, &I::SetInverse, "invert");
    addApiBool(this, k, &I::GetOnAir, &I::SetOnAir, "onAir");
    addApiBool(this, k, &I::GetTie, &I::SetTie, "tie");
}

// ---------------------------------------------------------------- colour generators

ProfileNodeColorGenerators::ProfileNodeColorGenerators(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("ColorGenerators"), QString(), QString()), m_switcher(switcher),
      m_generators(switcherIterator(m_switcher, IID_IQMXSwitcherInputIterator))
{}

HRESULT ProfileNodeColorGenerators::setUp()
{
    if (!m_generators.open())
        return E_FAIL;
    addListTemplate(new ProfileNodeColorGenerator(this));
    return S_OK;
}

ProfileNodeColorGenerator::ProfileNodeColorGenerator(ProfileNodeColorGenerators* generators)
    : ProfileNodeListItem(
          QStringLiteral("ColorGenerator"), QStringLiteral("Color Generator"),
          [generators](uint& i) { return generators->nextGenerator(i); },
          [generators](uint i) { return generators->findGenerator(i); }, E_FAIL),
      m_generators(generators)
{
    setGroupName(QStringLiteral("Color"));
}

ProfileNode* ProfileNodeColorGenerator::createListItem() { return new ProfileNodeColorGenerator(m_generators); }

void ProfileNodeColorGenerator::addItemProperties()
{
    using I = IQMXSwitcherInputColor;
    addApiFloat(this, m_object, &I::GetHue, &I::SetHue, "hue", 1, 1);
    addApiFloat(this, m_object, &I::GetSaturation, &I::SetSaturation, "saturation", 1, 100);
    addApiFloat(this, m_object, &I::GetLuma, &I::SetLuma, "luma", 1, 100);
}

// ---------------------------------------------------------------- aux outputs

ProfileNodeAuxiliaries::ProfileNodeAuxiliaries(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("Auxiliaries"), QStringLiteral("Other"), QStringLiteral("Auxiliary")),
      m_switcher(switcher)
{}

bool ProfileNodeAuxiliaries::hasAuxiliary() const
{
    COMPtr<IQMXSwitcherInputIterator> it;
    if (!m_switcher || m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 ||
        !it)
        return false;
    COMPtr<IQMXSwitcherInput> input;
    while (it->Next(input.releaseAndGetAddressOf()) == S_OK && input)
        if (input.query<IQMXSwitcherInputAux>())
            return true;
    return false;
}

HRESULT ProfileNodeAuxiliaries::readXml(const QString&) { return hasAuxiliary() ? S_OK : S_FALSE; }

HRESULT ProfileNodeAuxiliaries::setUp()
{
    if (!hasAuxiliary())
        return S_FALSE;
    m_inputIterator.release();
    if (m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, m_inputIterator.releaseAndGetVoidAddressOf()) < 0 ||
        !m_inputIterator)
        return E_FAIL;
    addListTemplate(new ProfileNodeAuxiliary(this));
    return S_OK;
}

COMPtr<IQMXSwitcherInputAux> ProfileNodeAuxiliaries::nextAuxiliary(QMXSwitcherInputId& id)
{
    if (!m_inputIterator)
        return {};
    COMPtr<IQMXSwitcherInput> input;
    while (m_inputIterator->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
        auto aux = input.query<IQMXSwitcherInputAux>();
        if (aux && input->GetInputId(&id) >= 0)
            return aux;
    }
    return {};
}

COMPtr<IQMXSwitcherInputAux> ProfileNodeAuxiliaries::findAuxiliary(QMXSwitcherInputId id) const
{
    if (!m_inputIterator)
        return {};
    COMPtr<IQMXSwitcherInput> input;
    m_inputIterator->GetById(id, input.releaseAndGetAddressOf());
    return input.query<IQMXSwitcherInputAux>();
}

ProfileNodeAuxiliary::ProfileNodeAuxiliary(ProfileNodeAuxiliaries* auxiliaries)
    : ProfileNode(QStringLiteral("Auxiliary"), QString(), QString()), m_auxiliaries(auxiliaries)
{}

HRESULT ProfileNodeAuxiliary::setUp()
{
    m_idProperty = new ProfilePropertyInput(QStringLiteral("id"), true);
    addProperty(m_idProperty);
    using I = IQMXSwitcherInputAux;
    addApiInput(this, m_aux, &I::GetInputSource, &I::SetInputSource, "input");
    return S_OK;
}

ProfileNode* ProfileNodeAuxiliary::createListItem() { return new ProfileNodeAuxiliary(m_auxiliaries); }

HRESULT ProfileNodeAuxiliary::getFromApi(const QString&)
{
    QMXSwitcherInputId id = 0;
    m_aux = m_auxiliaries->nextAuxiliary(id);
    if (!m_aux)
        return S_FALSE;
    m_idProperty->setS64(id);
    return S_OK;
}

HRESULT ProfileNodeAuxiliary::restoreToApi(const QString&)
{
    qint64 id = 0;
    if (!m_idProperty->getS64(id))
        return E_FAIL;
    m_aux = m_auxiliaries->findAuxiliary(id);
    return m_aux ? S_OK : skipLacking(ProfileTree::sourceWords(id));
}

// ---------------------------------------------------------------- media players

ProfileNodeMediaPlayers::ProfileNodeMediaPlayers(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("MediaPlayers"), QString(), QString()), m_switcher(switcher),
      m_players(switcherIterator(m_switcher, IID_IQMXSwitcherMediaPlayerIterator))
{}

HRESULT ProfileNodeMediaPlayers::setUp()
{
    if (!m_players.open())
        return E_FAIL;
    addListTemplate(new ProfileNodeMediaPlayer(this));
    return S_OK;
}

void ProfileNodeMediaPlayers::collectUsedMedia(QList<uint>& stills, QList<uint>& clips) const
{
    stills.clear();
    clips.clear();
    for (ProfileNode* child : children()) {
        auto* player = dynamic_cast<ProfileNodeMediaPlayer*>(child);
        if (!player)
            continue;
        if (player->isSelected()) {
            player->addUsedMedia(stills, clips);
            continue;
        }
        uint index = 0;
        auto* indexProperty = dynamic_cast<ProfilePropertyIndex*>(player->findProperty(QStringLiteral("index")));
        if (!indexProperty || !indexProperty->getU32(index))
            return;
        COMPtr<IQMXSwitcherMediaPlayer> current = findPlayer(index);
        QMXSwitcherMediaPlayerSourceType type{};
        std::uint32_t slot = 0;
        if (!current || current->GetSource(&type, &slot) < 0)
            continue;
        if (type == qmxMediaPlayerSourceTypeStill)
            stills << slot;
        else if (type == qmxMediaPlayerSourceTypeClip)
            clips << slot;
    }
}

namespace {
// Transport values exist only for a player that shows a clip.
template <class T, class Base>
class ProfilePropertyTransport : public ProfileApiProperty<Base, T> {
public:
    template <class... A>
    ProfilePropertyTransport(const ProfileNodeMediaPlayer* node, A&&... args)
        : ProfileApiProperty<Base, T>(std::forward<A>(args)...), m_node(node)
    {}
    bool getFromApi(const QString& path) override
    {
        return !m_node->isClipSource() || ProfileApiProperty<Base, T>::getFromApi(path);
    }

private:
    const ProfileNodeMediaPlayer* m_node;
};
} // namespace

ProfileNodeMediaPlayer::ProfileNodeMediaPlayer(ProfileNodeMediaPlayers* players)
    : ProfileNodeListItem(
          QStringLiteral("MediaPlayer"), QStringLiteral("Media Player"),
          [players](uint& i) { return players->nextPlayer(i); }, [players](uint i) { return players->findPlayer(i); },
          E_FAIL),
      m_players(players)
{
    setGroupName(QStringLiteral("Media"));
}

ProfileNode* ProfileNodeMediaPlayer::createListItem() { return new ProfileNodeMediaPlayer(m_players); }

void ProfileNodeMediaPlayer::addItemProperties()
{
    using I = IQMXSwitcherMediaPlayer;
    m_sourceType = new ProfilePropertyEnum(QStringLiteral("sourceType"), kPlayerSourceTypes, 2);
    m_sourceIndex = new ProfilePropertyU32(QStringLiteral("sourceIndex"));
    addProperty(m_sourceType);
    addProperty(m_sourceIndex);
    using PBool = ProfilePropertyTransport<BOOL, ProfilePropertyBool>;
    addProperty(new PBool(this, apiGetter(m_object, &I::GetPlaying), apiSetter(m_object, &I::SetPlaying),
                          QStringLiteral("playing")));
    addProperty(
        new PBool(this, apiGetter(m_object, &I::GetLoop), apiSetter(m_object, &I::SetLoop), QStringLiteral("loop")));
    // Only a saved "True" moves the player; there is no way back to "False".
    const COMPtr<I>& player = m_object;
    addProperty(new PBool(
        this, apiGetter(m_object, &I::GetAtBeginning),
        [&player](BOOL atBeginning) -> HRESULT {
            if (!atBeginning)
                return S_OK;
            return player ? player->SetAtBeginning() : E_POINTER;
        },
        QStringLiteral("atBeginning")));
    using PU32 = ProfilePropertyTransport<std::uint32_t, ProfilePropertyU32>;
    addProperty(new PU32(this, apiGetter(m_object, &I::GetClipFrame), apiSetter(m_object, &I::SetClipFrame),
                         QStringLiteral("clipFrame")));
}

bool ProfileNodeMediaPlayer::isClipSource() const
{
    uint type = 0;
    return m_sourceType->getU32(type) && type == qmxMediaPlayerSourceTypeClip;
}

void ProfileNodeMediaPlayer::addUsedMedia(QList<uint>& stills, QList<uint>& clips) const
{
    uint type = 0, slot = 0;
    if (!m_sourceType->getU32(type) || !m_sourceIndex->getU32(slot))
        return;
    if (type == qmxMediaPlayerSourceTypeStill)
        stills << slot;
    else if (type == qmxMediaPlayerSourceTypeClip)
        clips << slot;
}

bool ProfileNodeMediaPlayers::hasMediaSlot(uint type, uint slot) const
{
    const COMPtr<IQMXSwitcherMediaPool> pool = m_switcher.query<IQMXSwitcherMediaPool>();
    if (!pool)
        return false;
    std::uint32_t count = 0;
    if (type == qmxMediaPlayerSourceTypeClip)
        return pool->GetClipCount(&count) >= 0 && slot < count;
    COMPtr<IQMXSwitcherStills> stills;
    return pool->GetStills(stills.releaseAndGetAddressOf()) >= 0 && stills && stills->GetCount(&count) >= 0 &&
           slot < count;
}

HRESULT ProfileNodeMediaPlayer::getFromApi(const QString& path)
{
    const HRESULT hr = ProfileNodeListItem::getFromApi(path);
    if (hr != S_OK)
        return hr;
    QMXSwitcherMediaPlayerSourceType type{};
    std::uint32_t slot = 0;
    if (m_object->GetSource(&type, &slot) < 0)
        return reportError(QStringLiteral("getting"), QStringLiteral("from the API"), m_sourceType, m_sourceIndex);
    m_sourceType->setU32(type);
    m_sourceIndex->setU32(slot);
    return S_OK;
}

HRESULT ProfileNodeMediaPlayer::restoreToApi(const QString& path)
{
    uint index = 0;
    if (!m_indexProperty->getU32(index))
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"));
    const HRESULT found = ProfileNodeListItem::restoreToApi(path);
    if (found == S_FALSE)
        return S_FALSE; // a player the switcher lacks, skipped
    if (found != S_OK)
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"));
    uint type = 0, slot = 0;
    if (!m_sourceType->getU32(type) || !m_sourceIndex->getU32(slot))
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_sourceType, m_sourceIndex);
    if (m_object->SetSource(QMXSwitcherMediaPlayerSourceType(type), slot) >= 0)
        return S_OK;
    if (!m_players->hasMediaSlot(type, slot))
        return skipLacking(type == qmxMediaPlayerSourceTypeClip ? tr("clip %1").arg(slot + 1)
                                                                : tr("still %1").arg(slot + 1));
    return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_sourceType, m_sourceIndex);
}

// ---------------------------------------------------------------- super source

ProfileNodeSuperSource::ProfileNodeSuperSource(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("SuperSource"), QStringLiteral("SuperSource"), QStringLiteral("SuperSource")),
      m_switcher(switcher)
{}

HRESULT ProfileNodeSuperSource::setUp()
{
    m_superSource.release();
    COMPtr<IQMXSwitcherInputIterator> it;
    if (m_switcher && m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) >= 0 &&
        it) {
        COMPtr<IQMXSwitcherInput> input;
        while (!m_superSource && it->Next(input.releaseAndGetAddressOf()) == S_OK && input)
            m_superSource = input.query<IQMXSwitcherInputSuperSource>();
    }
    if (!m_superSource)
        return S_FALSE;
    using I = IQMXSwitcherInputSuperSource;
    const auto& s = m_superSource;
    addApiInput(this, s, &I::GetInputFill, &I::SetInputFill, "artFillInput");
    addApiInput(this, s, &I::GetInputCut, &I::SetInputCut, "artKeyInput");
    addApiEnum(this, s, &I::GetArtOption, &I::SetArtOption, "artOption", kArtOptions, 2);
    addApiBool(this, s, &I::GetPreMultiplied, &I::SetPreMultiplied, "artPreMultiplied");
    addApiFloat(this, s, &I::GetClip, &I::SetClip, "artClip", 1, 100);
    addApiFloat(this, s, &I::GetGain, &I::SetGain, "artGain", 1, 100);
    addApiBool(this, s, &I::GetInverse, &I::SetInverse, "artInvertKey");
    addApiBool(this, s, &I::GetBorderEnabled, &I::SetBorderEnabled, "borderEnabled");
    addApiEnum(this, s, &I::GetBorderBevel, &I::SetBorderBevel, "borderBevel", kProfileBevelOptions,
               kProfileBevelOptionCount);
    addApiFloat(this, s, &I::GetBorderHue, &I::SetBorderHue, "borderHue", 1, 1);
    addApiFloat(this, s, &I::GetBorderSaturation, &I::SetBorderSaturation, "borderSaturation", 1, 100);
    addApiFloat(this, s, &I::GetBorderLuma, &I::SetBorderLuma, "borderLuma", 1, 100);
    addApiFloat(this, s, &I::GetBorderWidthOut, &I::SetBorderWidthOut, "borderWidthOut", 2, 1);
    addApiFloat(this, s, &I::GetBorderWidthIn, &I::SetBorderWidthIn, "borderWidthIn", 2, 1);
    addApiFloat(this, s, &I::GetBorderSoftnessOut, &I::SetBorderSoftnessOut, "borderSoftnessOut", 0, 100);
    addApiFloat(this, s, &I::GetBorderSoftnessIn, &I::SetBorderSoftnessIn, "borderSoftnessIn", 0, 100);
    addApiFloat(this, s, &I::GetBorderBevelPosition, &I::SetBorderBevelPosition, "borderBevelPosition", 2, 1);
    addApiFloat(this, s, &I::GetBorderBevelSoftness, &I::SetBorderBevelSoftness, "borderBevelSoftness", 2, 1);
    addApiFloat(this, s, &I::GetBorderLightSourceDirection, &I::SetBorderLightSourceDirection,
                "borderLightSourceDirection", 0, 1);
    addApiFloat(this, s, &I::GetBorderLightSourceAltitude, &I::SetBorderLightSourceAltitude,
                "borderLightSourceAltitude", 0, 100);
    addChild(new ProfileNodeSuperSourceBoxes(m_superSource.get()));
    return S_OK;
}

HRESULT ProfileNodeSuperSource::readXml(const QString&) { return m_superSource ? S_OK : S_FALSE; }

ProfileNodeSuperSourceBoxes::ProfileNodeSuperSourceBoxes(IQMXSwitcherInputSuperSource* superSource)
    : ProfileNode(QStringLiteral("Boxes"), QString(), QString()), m_superSource(superSource),
      m_boxes([superSource](void** out) -> HRESULT {
          return superSource ? superSource->CreateIterator(IID_IQMXSwitcherSuperSourceBoxIterator, out) : E_POINTER;
      })
{}

HRESULT ProfileNodeSuperSourceBoxes::setUp()
{
    if (!m_boxes.open())
        return E_FAIL;
    addListTemplate(new ProfileNodeSuperSourceBox(this));
    return S_OK;
}

ProfileNodeSuperSourceBox::ProfileNodeSuperSourceBox(ProfileNodeSuperSourceBoxes* boxes)
    : ProfileNodeListItem(
          QStringLiteral("Box"), QString(), [boxes](uint& i) { return boxes->nextBox(i); },
          [boxes](uint i) { return boxes->findBox(i); }, E_FAIL),
      m_boxes(boxes)
{}

ProfileNode* ProfileNodeSuperSourceBox::createListItem() { return new ProfileNodeSuperSourceBox(m_boxes); }

void ProfileNodeSuperSourceBox::addItemProperties()
{
    using I = IQMXSwitcherSuperSourceBox;
    const auto& b = m_object;
    addApiBool(this, b, &I::GetEnabled, &I::SetEnabled, "enabled");
    addApiInput(this, b, &I::GetInputSource, &I::SetInputSource, "inputSource");
    addApiFloat(this, b, &I::GetPositionX, &I::SetPositionX, "xPosition", 2, 1);
    addApiFloat(this, b, &I::GetPositionY, &I::SetPositionY, "yPosition", 2, 1);
    addApiFloat(this, b, &I::GetSize, &I::SetSize, "size", 2, 1);
    addApiBool(this, b, &I::GetCropped, &I::SetCropped, "cropped");
    addApiFloat(this, b, &I::GetCropTop, &I::SetCropTop, "cropTop", 2, 1);
    addApiFloat(this, b, &I::GetCropBottom, &I::SetCropBottom, "cropBottom", 2, 1);
    addApiFloat(this, b, &I::GetCropLeft, &I::SetCropLeft, "cropLeft", 2, 1);
    addApiFloat(this, b, &I::GetCropRight, &I::SetCropRight, "cropRight", 2, 1);
}

void registerSourceProfileNodes()
{
    registerProfileTopLevelNode(QStringLiteral("DownstreamKeys"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileNodeDownstreamKeys(c.switcher);
    });
    registerProfileTopLevelNode(QStringLiteral("ColorGenerators"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileNodeColorGenerators(c.switcher);
    });
    registerProfileTopLevelNode(QStringLiteral("Auxiliaries"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileNodeAuxiliaries(c.switcher);
    });
    registerProfileTopLevelNode(QStringLiteral("MediaPlayers"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileNodeMediaPlayers(c.switcher);
    });
    registerProfileTopLevelNode(QStringLiteral("SuperSource"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileNodeSuperSource(c.switcher);
    });
}

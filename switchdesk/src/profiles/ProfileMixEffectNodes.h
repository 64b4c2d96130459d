// The mix-effect blocks in a profile: per block its program and preview,
// next transition, transition style with the parameters of the five styles,
// the upstream keys with their key parameters and fly key frames, and fade
// to black. Before any block is restored the top node frees the DVE when the
// profile needs it.
#pragma once

#include "COMPtr.h"
#include "ProfileApiProperty.h"
#include "ProfileNode.h"
#include "ProfileProperty.h"

#include <functional>

class ProfileNodeMixEffectBlock;
class ProfileNodeMebKeys;
class ProfileNodeMebKey;

extern const ProfilePropertyEnumEntry kProfileTransitionStyles[];
extern const uint kProfileTransitionStyleCount;
extern const ProfilePropertyEnumEntry kProfileTransitionSelection[];
extern const uint kProfileTransitionSelectionCount;

// How long one key may take to report that it can be a DVE key again.
constexpr int kProfileDveWaitMs = 500;

class ProfileNodeMixEffectBlocks : public ProfileNode {
public:
    explicit ProfileNodeMixEffectBlocks(IQMXSwitcher* switcher);
    ~ProfileNodeMixEffectBlocks() override;
    HRESULT setUp() override;
    HRESULT restoreToApi(const QString& path) override;

    COMPtr<IQMXSwitcherMixEffectBlock> nextBlock(uint& index);
    bool profileRequiresDve(bool& needed);
    bool relinquishDve();
    bool waitForDveAvailability();
    // The bound on each key's wait: kProfileDveWaitMs, unless a test that
    // frees the key itself lifts it (-1: wait until the key reports).
    static void setDveWaitMs(int ms);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMixEffectBlockIterator> m_blockIterator;
    uint m_nextIndex = 0;
};

class ProfileNodeMixEffectBlock : public ProfileNode {
public:
    ProfileNodeMixEffectBlock(ProfileNodeMixEffectBlocks* blocks, IQMXSwitcher* switcher);
    ~ProfileNodeMixEffectBlock() override;
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT readXml(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;

    COMPtr<IQMXSwitcherMixEffectBlock> findBlock(uint index) const;
    bool bindBlock(const COMPtr<IQMXSwitcherMixEffectBlock>& block);
    COMPtr<IQMXSwitcherTransitionParameters> transitionParameters() const { return m_transitionParameters; }
    const COMPtr<IQMXSwitcherMixEffectBlock>& block() const { return m_block; }
    const COMPtr<IQMXSwitcherTransitionParameters>& boundTransitionParameters() const { return m_transitionParameters; }

private:
    ProfileNodeMixEffectBlocks* m_blocks;
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
    COMPtr<IQMXSwitcherTransitionParameters> m_transitionParameters;
    ProfilePropertyIndex* m_indexProperty = nullptr;
};

// Names the block "M/E <n>" and puts the block's whole subtree into the
// parts-dialog group of that name.
class ProfilePropertyMebIndex : public ProfilePropertyIndex {
public:
    explicit ProfilePropertyMebIndex(ProfileNode* block);
    HRESULT readAttribute(const QXmlStreamAttribute& attribute) override;
    bool getFromApi(const QString& path) override;
    static void setGroupNameRecursive(ProfileNode* node, const QString& group);

private:
    ProfileNode* m_block;
};

// A sub-node of a block: reaches the SDK through the block node.
class ProfileNodeMebPart : public ProfileNode {
public:
    ProfileNodeMebPart(ProfileNodeMixEffectBlock* block, const char* element, const char* item);
    ProfileNodeMixEffectBlock* blockNode() const { return m_block; }

protected:
    ProfileNodeMixEffectBlock* m_block;
};

class ProfileNodeMebProgram : public ProfileNodeMebPart {
public:
    explicit ProfileNodeMebProgram(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};

class ProfileNodeMebPreview : public ProfileNodeMebPart {
public:
    explicit ProfileNodeMebPreview(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};

// A selection left empty once the keys the block lacks are dropped, and a
// style the block does not offer, are what a smaller model lacks.
class ProfilePropertyTransSelection
    : public ProfileApiProperty<ProfilePropertyBitField, QMXSwitcherTransitionSelection> {
public:
    ProfilePropertyTransSelection(ProfileNodeMixEffectBlock* block);
    QString lackedValueWords() const override;
};
class ProfilePropertyNextTransSelection
    : public ProfileApiProperty<ProfilePropertyBitField, QMXSwitcherTransitionSelection> {
public:
    ProfilePropertyNextTransSelection(ProfileNodeMixEffectBlock* block);
    QString lackedValueWords() const override;
};
class ProfilePropertyTransStyle : public ProfileApiProperty<ProfilePropertyEnum, QMXSwitcherTransitionStyle> {
public:
    ProfilePropertyTransStyle(ProfileNodeMixEffectBlock* block);
    QString lackedValueWords() const override;
};
class ProfilePropertyNextTransStyle : public ProfileApiProperty<ProfilePropertyEnum, QMXSwitcherTransitionStyle> {
public:
    ProfilePropertyNextTransStyle(ProfileNodeMixEffectBlock* block);
    QString lackedValueWords() const override;
};

class ProfileNodeMebNextTrans : public ProfileNodeMebPart {
public:
    explicit ProfileNodeMebNextTrans(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
    HRESULT readXml(const QString& path) override;
    uint availableSelection() const;

private:
    ProfilePropertyTransSelection* m_selection = nullptr;
    ProfilePropertyNextTransSelection* m_nextSelection = nullptr;
};

class ProfileNodeMebTransStyle : public ProfileNodeMebPart {
public:
    explicit ProfileNodeMebTransStyle(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};

class ProfileNodeMebFadeToBlack : public ProfileNodeMebPart {
public:
    explicit ProfileNodeMebFadeToBlack(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};

// A node that binds one parameter interface of an SDK object its owner
// holds (a key or a block) by QueryInterface.
template <class Obj>
class ProfileNodeParams : public ProfileNode {
public:
    using Owner = std::function<IUnknown*()>;
    ProfileNodeParams(const char* element, Owner owner, HRESULT failure, bool bindOnRead)
        : ProfileNode(QString::fromLatin1(element), QString(), QString()), m_owner(std::move(owner)),
          m_failure(failure), m_bindOnRead(bindOnRead)
    {}
    HRESULT bindParameters()
    {
        IUnknown* owner = m_owner();
        if (!owner)
            return m_failure;
        m_params.release();
        if (owner->QueryInterface(iidOf<Obj>(), m_params.releaseAndGetVoidAddressOf()) < 0 || !m_params)
            return m_failure;
        return S_OK;
    }
    HRESULT getFromApi(const QString&) override { return bindParameters(); }
    HRESULT readXml(const QString&) override { return m_bindOnRead ? bindParameters() : S_OK; }
    HRESULT restoreToApi(const QString&) override { return bindParameters(); }
    const COMPtr<Obj>& params() const { return m_params; }

protected:
    COMPtr<Obj> m_params;

private:
    Owner m_owner;
    HRESULT m_failure;
    bool m_bindOnRead;
};

class ProfileNodeMebTransMixParams : public ProfileNodeParams<IQMXSwitcherTransitionMixParameters> {
public:
    explicit ProfileNodeMebTransMixParams(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};
class ProfileNodeMebTransDipParams : public ProfileNodeParams<IQMXSwitcherTransitionDipParameters> {
public:
    explicit ProfileNodeMebTransDipParams(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};
class ProfileNodeMebTransWipeParams : public ProfileNodeParams<IQMXSwitcherTransitionWipeParameters> {
public:
    explicit ProfileNodeMebTransWipeParams(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};
class ProfileNodeMebTransStingerParams : public ProfileNodeParams<IQMXSwitcherTransitionStingerParameters> {
public:
    explicit ProfileNodeMebTransStingerParams(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
    // Trigger point, mix rate and preroll go to 0 first, so that the clip
    // duration restored next is never refused for being shorter than them.
    HRESULT restoreToApi(const QString& path) override;
};
class ProfileNodeMebTransDveParams : public ProfileNodeParams<IQMXSwitcherTransitionDVEParameters> {
public:
    explicit ProfileNodeMebTransDveParams(ProfileNodeMixEffectBlock* block);
    HRESULT setUp() override;
};

// ---- upstream keys

class ProfileNodeMebKeys : public ProfileNode {
public:
    explicit ProfileNodeMebKeys(ProfileNodeMixEffectBlock* block);
    ~ProfileNodeMebKeys() override;
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    COMPtr<IQMXSwitcherKey> nextKey(uint& index);
    COMPtr<IQMXSwitcherKey> findKey(uint index) const;
    static bool keysRequireDve(ProfileNodeMebKeys* keys, uint selectionMask, bool& needed);
    // Whether the key's saved type or flying needs the DVE that the
    // switcher's key cannot take now.
    static bool keyWaitsForDve(ProfileNodeMebKey* key, uint type);

private:
    ProfileNodeMixEffectBlock* m_block;
    COMPtr<IQMXSwitcherKeyIterator> m_keyIterator;
    uint m_nextIndex = 0;
};

class ProfilePropertyKeyType : public ProfileApiProperty<ProfilePropertyEnum, QMXSwitcherKeyType> {
public:
    explicit ProfilePropertyKeyType(ProfileNodeMebKey* key);
};
class ProfilePropertyKeyOnAir : public ProfileApiProperty<ProfilePropertyBool, BOOL> {
public:
    explicit ProfilePropertyKeyOnAir(ProfileNodeMebKey* key);
};

// Names the key "Key <n>" and puts it into the group of its block.
class ProfilePropertyKeyIndex : public ProfilePropertyIndex {
public:
    ProfilePropertyKeyIndex(ProfileNode* key, ProfileNode* keys);
    HRESULT readAttribute(const QXmlStreamAttribute& attribute) override;
    bool getFromApi(const QString& path) override;

private:
    ProfileNode* m_key;
    ProfileNode* m_keys;
};

class ProfileNodeMebKey : public ProfileNode {
public:
    explicit ProfileNodeMebKey(ProfileNodeMebKeys* keys);
    ~ProfileNodeMebKey() override;
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT readXml(const QString& path) override { return bindKey(path); }
    // A key the block lacks is skipped, with everything under it.
    HRESULT restoreToApi(const QString& path) override
    {
        const HRESULT hr = bindKey(path);
        return hr == S_FALSE ? skipLacking() : hr;
    }
    ProfileNode* createListItem() override;
    HRESULT bindKey(const QString& path);
    const COMPtr<IQMXSwitcherKey>& key() const { return m_key; }

private:
    ProfileNodeMebKeys* m_keys;
    COMPtr<IQMXSwitcherKey> m_key;
    ProfilePropertyKeyIndex* m_indexProperty = nullptr;
};

class ProfileNodeMebKeyLumaParams : public ProfileNodeParams<IQMXSwitcherKeyLumaParameters> {
public:
    explicit ProfileNodeMebKeyLumaParams(ProfileNodeMebKey* key);
    HRESULT setUp() override;
};
class ProfileNodeMebKeyChromaParams : public ProfileNodeParams<IQMXSwitcherKeyChromaParameters> {
public:
    explicit ProfileNodeMebKeyChromaParams(ProfileNodeMebKey* key);
    HRESULT setUp() override;
};
class ProfileNodeMebKeyPatternParams : public ProfileNodeParams<IQMXSwitcherKeyPatternParameters> {
public:
    explicit ProfileNodeMebKeyPatternParams(ProfileNodeMebKey* key);
    HRESULT setUp() override;
};
class ProfileNodeMebKeyDveParams : public ProfileNodeParams<IQMXSwitcherKeyDVEParameters> {
public:
    explicit ProfileNodeMebKeyDveParams(ProfileNodeMebKey* key);
    HRESULT setUp() override;
};

class ProfileNodeMebKeyFlyKeyFrameParams;

class ProfileNodeMebKeyFlyParams : public ProfileNodeParams<IQMXSwitcherKeyFlyParameters> {
public:
    explicit ProfileNodeMebKeyFlyParams(ProfileNodeMebKey* key);
    HRESULT setUp() override;
    // Also clears the stored key frames the profile does not have.
    HRESULT restoreToApi(const QString& path) override;

private:
    ProfileNodeMebKeyFlyKeyFrameParams* m_frameA = nullptr;
    ProfileNodeMebKeyFlyKeyFrameParams* m_frameB = nullptr;
};

class ProfileNodeMebKeyFlyKeyFrameParams : public ProfileNode {
public:
    ProfileNodeMebKeyFlyKeyFrameParams(ProfileNodeMebKeyFlyParams* fly, std::uint32_t keyFrame);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override { return bindKeyFrame(); }
    HRESULT bindKeyFrame();

private:
    ProfileNodeMebKeyFlyParams* m_fly;
    std::uint32_t m_keyFrame;
    COMPtr<IQMXSwitcherKeyFlyKeyFrameParameters> m_keyFrameParameters;
};

void registerMixEffectProfileNodes();

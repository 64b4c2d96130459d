// Downstream keys, colour generators, aux outputs, media players and the
// super source in a profile. Colour generators, aux outputs and the super
// source are switcher inputs that answer a further interface.
#pragma once

#include "ProfileApiProperty.h"
#include "ProfileListNodes.h"

#include <QList>

// ---- downstream keys

class ProfileNodeDownstreamKeys : public ProfileNode {
public:
    explicit ProfileNodeDownstreamKeys(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherDownstreamKey> nextKey(uint& index) { return m_keys.next(index); }
    COMPtr<IQMXSwitcherDownstreamKey> findKey(uint index) const { return m_keys.find(index); }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileCursor<IQMXSwitcherDownstreamKeyIterator, IQMXSwitcherDownstreamKey> m_keys;
};

class ProfileNodeDownstreamKey : public ProfileNodeListItem<IQMXSwitcherDownstreamKey> {
public:
    explicit ProfileNodeDownstreamKey(ProfileNodeDownstreamKeys* keys);
    ProfileNode* createListItem() override;

protected:
    void addItemProperties() override;

private:
    ProfileNodeDownstreamKeys* m_keys;
};

// ---- colour generators

class ProfileNodeColorGenerators : public ProfileNode {
public:
    explicit ProfileNodeColorGenerators(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherInputColor> nextGenerator(uint& index) { return m_generators.next(index); }
    COMPtr<IQMXSwitcherInputColor> findGenerator(uint index) const { return m_generators.find(index); }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileCursor<IQMXSwitcherInputIterator, IQMXSwitcherInput, IQMXSwitcherInputColor> m_generators;
};

class ProfileNodeColorGenerator : public ProfileNodeListItem<IQMXSwitcherInputColor> {
public:
    explicit ProfileNodeColorGenerator(ProfileNodeColorGenerators* generators);
    ProfileNode* createListItem() override;

protected:
    void addItemProperties() override;

private:
    ProfileNodeColorGenerators* m_generators;
};

// ---- aux outputs, identified by their input id

class ProfileNodeAuxiliaries : public ProfileNode {
public:
    explicit ProfileNodeAuxiliaries(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    HRESULT readXml(const QString& path) override;
    bool hasAuxiliary() const;
    COMPtr<IQMXSwitcherInputAux> nextAuxiliary(QMXSwitcherInputId& id);
    COMPtr<IQMXSwitcherInputAux> findAuxiliary(QMXSwitcherInputId id) const;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherInputIterator> m_inputIterator;
};

class ProfileNodeAuxiliary : public ProfileNode {
public:
    explicit ProfileNodeAuxiliary(ProfileNodeAuxiliaries* auxiliaries);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;

private:
    ProfileNodeAuxiliaries* m_auxiliaries;
    COMPtr<IQMXSwitcherInputAux> m_aux;
    ProfilePropertyInput* m_idProperty = nullptr;
};

// ---- media players

class ProfileNodeMediaPlayers : public ProfileNode {
public:
    explicit ProfileNodeMediaPlayers(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherMediaPlayer> nextPlayer(uint& index) { return m_players.next(index); }
    COMPtr<IQMXSwitcherMediaPlayer> findPlayer(uint index) const { return m_players.find(index); }
    // The stills and clips the players show once the profile is restored:
    // a selected player's saved source, otherwise the switcher's current one.
    void collectUsedMedia(QList<uint>& stills, QList<uint>& clips) const;
    // Whether the switcher's media pool has the still or clip slot.
    bool hasMediaSlot(uint type, uint slot) const;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileCursor<IQMXSwitcherMediaPlayerIterator, IQMXSwitcherMediaPlayer> m_players;
};

class ProfileNodeMediaPlayer : public ProfileNodeListItem<IQMXSwitcherMediaPlayer> {
public:
    explicit ProfileNodeMediaPlayer(ProfileNodeMediaPlayers* players);
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;
    bool isClipSource() const;
    void addUsedMedia(QList<uint>& stills, QList<uint>& clips) const;

protected:
    void addItemProperties() override;

private:
    ProfileNodeMediaPlayers* m_players;
    ProfilePropertyEnum* m_sourceType = nullptr;
    ProfilePropertyU32* m_sourceIndex = nullptr;
};

// ---- super source

class ProfileNodeSuperSource : public ProfileNode {
public:
    explicit ProfileNodeSuperSource(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    HRESULT readXml(const QString& path) override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherInputSuperSource> m_superSource;
};

class ProfileNodeSuperSourceBoxes : public ProfileNode {
public:
    explicit ProfileNodeSuperSourceBoxes(IQMXSwitcherInputSuperSource* superSource);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherSuperSourceBox> nextBox(uint& index) { return m_boxes.next(index); }
    COMPtr<IQMXSwitcherSuperSourceBox> findBox(uint index) const { return m_boxes.find(index); }

private:
    COMPtr<IQMXSwitcherInputSuperSource> m_superSource;
    ProfileCursor<IQMXSwitcherSuperSourceBoxIterator, IQMXSwitcherSuperSourceBox> m_boxes;
};

class ProfileNodeSuperSourceBox : public ProfileNodeListItem<IQMXSwitcherSuperSourceBox> {
public:
    explicit ProfileNodeSuperSourceBox(ProfileNodeSuperSourceBoxes* boxes);
    ProfileNode* createListItem() override;

protected:
    void addItemProperties() override;

private:
    ProfileNodeSuperSourceBoxes* m_boxes;
};

void registerSourceProfileNodes();

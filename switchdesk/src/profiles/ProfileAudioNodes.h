// The switcher's audio mixer in a profile: the program output, every audio
// input (found again by its 64-bit audio input id, whatever its position on
// another model) and every monitor output (by its position).
#pragma once

#include "ProfileApiProperty.h"
#include "ProfileListNodes.h"

class ProfileNodeAudioMixer : public ProfileNode {
public:
    explicit ProfileNodeAudioMixer(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    const COMPtr<IQMXSwitcherAudioMixer>& mixer() const { return m_mixer; }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherAudioMixer> m_mixer;
};

class ProfileNodeAudioInputs : public ProfileNode {
public:
    explicit ProfileNodeAudioInputs(ProfileNodeAudioMixer* mixer);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherAudioInput> nextInput();
    COMPtr<IQMXSwitcherAudioInput> inputById(QMXSwitcherAudioInputId id) const;

private:
    ProfileNodeAudioMixer* m_mixer;
    COMPtr<IQMXSwitcherAudioInputIterator> m_iterator;
};

class ProfileNodeAudioInput : public ProfileNode {
public:
    explicit ProfileNodeAudioInput(ProfileNodeAudioInputs* inputs);
    HRESULT setUp() override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;

private:
    ProfileNodeAudioInputs* m_inputs;
    ProfilePropertyAudioInput* m_idProperty = nullptr;
    COMPtr<IQMXSwitcherAudioInput> m_input;
};

class ProfileNodeAudioMonitorOutputs : public ProfileNode {
public:
    explicit ProfileNodeAudioMonitorOutputs(ProfileNodeAudioMixer* mixer);
    HRESULT setUp() override;
    COMPtr<IQMXSwitcherAudioMonitorOutput> nextOutput(uint& index) { return m_outputs.next(index); }
    COMPtr<IQMXSwitcherAudioMonitorOutput> outputAt(uint index) const { return m_outputs.find(index); }

private:
    ProfileNodeAudioMixer* m_mixer;
    ProfileCursor<IQMXSwitcherAudioMonitorOutputIterator, IQMXSwitcherAudioMonitorOutput> m_outputs;
};

class ProfileNodeAudioMonitorOutput : public ProfileNodeListItem<IQMXSwitcherAudioMonitorOutput> {
public:
    explicit ProfileNodeAudioMonitorOutput(ProfileNodeAudioMonitorOutputs* outputs);
    ProfileNode* createListItem() override;

protected:
    void addItemProperties() override;

private:
    ProfileNodeAudioMonitorOutputs* m_outputs;
};

void registerAudioProfileNodes();

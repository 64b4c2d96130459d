// The audio mixer's profile nodes: the program output, each input found again
// by its audio input id, and each monitor output by position.
#include "ProfileAudioNodes.h"

#include "ProfileTopLevel.h"

namespace {
constexpr std::uint32_t C(const char (&s)[5]) { return qmxFourCC(s); }

const ProfilePropertyEnumEntry kMixOptions[] = {{C("offf"), "Off"}, {C("onon"), "On"}, {C("afvv"), "AudioFollowVideo"}};
} // namespace

ProfileNodeAudioMixer::ProfileNodeAudioMixer(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("AudioMixer"), QStringLiteral("Audio"), QStringLiteral("Audio Mixer")),
      m_switcher(switcher)
{}

HRESULT ProfileNodeAudioMixer::setUp()
{
    m_mixer = m_switcher.query<IQMXSwitcherAudioMixer>();
    if (!m_mixer)
        return E_FAIL;
    using I = IQMXSwitcherAudioMixer;
    addApiFloat(this, m_mixer, &I::GetProgramOutGain, &I::SetProgramOutGain, "programOutGain", 2, 1);
    addApiFloat(this, m_mixer, &I::GetProgramOutBalance, &I::SetProgramOutBalance, "programOutBalance", 2, 1);
    addApiBool(this, m_mixer, &I::GetProgramOutFollowFadeToBlack, &I::SetProgramOutFollowFadeToBlack,
               "programOutFollowFadeToBlack");
    addChild(new ProfileNodeAudioInputs(this));
    addChild(new ProfileNodeAudioMonitorOutputs(this));
    return S_OK;
}

// ---------------------------------------------------------------- inputs

ProfileNodeAudioInputs::ProfileNodeAudioInputs(ProfileNodeAudioMixer* mixer)
    : ProfileNode(QStringLiteral("AudioInputs"), QString(), QString()), m_mixer(mixer)
{}

HRESULT ProfileNodeAudioInputs::setUp()
{
    m_iterator.release();
    const auto& mixer = m_mixer->mixer();
    if (!mixer ||
        mixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, m_iterator.releaseAndGetVoidAddressOf()) < 0 ||
        !m_iterator)
        return E_FAIL;
    addListTemplate(new ProfileNodeAudioInput(this));
    return S_OK;
}

COMPtr<IQMXSwitcherAudioInput> ProfileNodeAudioInputs::nextInput()
{
    COMPtr<IQMXSwitcherAudioInput> input;
    if (!m_iterator || m_iterator->Next(input.releaseAndGetAddressOf()) != S_OK)
        input.release();
    return input;
}

COMPtr<IQMXSwitcherAudioInput> ProfileNodeAudioInputs::inputById(QMXSwitcherAudioInputId id) const
{
    COMPtr<IQMXSwitcherAudioInput> input;
    if (!m_iterator || m_iterator->GetById(id, input.releaseAndGetAddressOf()) < 0)
        input.release();
    return input;
}

ProfileNodeAudioInput::ProfileNodeAudioInput(ProfileNodeAudioInputs* inputs)
    : ProfileNode(QStringLiteral("AudioInput"), QString(), QString()), m_inputs(inputs)
{}

HRESULT ProfileNodeAudioInput::setUp()
{
    using I = IQMXSwitcherAudioInput;
    m_idProperty = new ProfilePropertyAudioInput(QStringLiteral("id"));
    addProperty(m_idProperty);
    addApiEnum(this, m_input, &I::GetMixOption, &I::SetMixOption, "mixOption", kMixOptions, 3);
    addApiFloat(this, m_input, &I::GetGain, &I::SetGain, "gain", 2, 1);
    addApiFloat(this, m_input, &I::GetBalance, &I::SetBalance, "balance", 2, 1);
    return S_OK;
}

ProfileNode* ProfileNodeAudioInput::createListItem() { return new ProfileNodeAudioInput(m_inputs); }

// An input whose id cannot be read could never be found again on restore:
// it is passed over, and the list goes on with the next input.
HRESULT ProfileNodeAudioInput::getFromApi(const QString&)
{
    for (;;) {
        m_input = m_inputs->nextInput();
        if (!m_input)
            return S_FALSE;
        QMXSwitcherAudioInputId id = 0;
        if (m_input->GetAudioInputId(&id) >= 0) {
            m_idProperty->setS64(id);
            return S_OK;
        }
    }
}

HRESULT ProfileNodeAudioInput::restoreToApi(const QString&)
{
    qint64 id = 0;
    if (!m_idProperty->getS64(id))
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_idProperty);
    m_input = m_inputs->inputById(id);
    return m_input ? S_OK : skipLacking(tr("audio input %1").arg(id));
}

// ---------------------------------------------------------------- monitor outputs

ProfileNodeAudioMonitorOutputs::ProfileNodeAudioMonitorOutputs(ProfileNodeAudioMixer* mixer)
    : ProfileNode(QStringLiteral("AudioMonitorOutputs"), QString(), QString()), m_mixer(mixer),
      m_outputs([mixer](void** out) -> HRESULT {
          const auto& m = mixer->mixer();
          return m ? m->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, out) : E_POINTER;
      })
{}

HRESULT ProfileNodeAudioMonitorOutputs::setUp()
{
    if (!m_outputs.open())
        return E_FAIL;
    addListTemplate(new ProfileNodeAudioMonitorOutput(this));
    return S_OK;
}

ProfileNodeAudioMonitorOutput::ProfileNodeAudioMonitorOutput(ProfileNodeAudioMonitorOutputs* outputs)
    : ProfileNodeListItem(
          QStringLiteral("AudioMonitorOutput"), QString(), [outputs](uint& i) { return outputs->nextOutput(i); },
          [outputs](uint i) { return outputs->outputAt(i); }, S_FALSE),
      m_outputs(outputs)
{}

ProfileNode* ProfileNodeAudioMonitorOutput::createListItem() { return new ProfileNodeAudioMonitorOutput(m_outputs); }

void ProfileNodeAudioMonitorOutput::addItemProperties()
{
    using I = IQMXSwitcherAudioMonitorOutput;
    const auto& o = m_object;
    addApiFloat(this, o, &I::GetGain, &I::SetGain, "gain", 2, 1);
    addApiBool(this, o, &I::GetMute, &I::SetMute, "mute");
    addApiBool(this, o, &I::GetSolo, &I::SetSolo, "solo");
    // An audio input: one a smaller model lacks is skipped, not failed.
    addProperty(new ProfileApiProperty<ProfilePropertyAudioInput, QMXSwitcherAudioInputId>(
        apiGetter(o, &I::GetSoloInput), apiSetter(o, &I::SetSoloInput), QStringLiteral("soloInput")));
    addApiBool(this, o, &I::GetDim, &I::SetDim, "dim");
    addApiFloat(this, o, &I::GetDimLevel, &I::SetDimLevel, "dimLevel", 2, 100);
}

void registerAudioProfileNodes()
{
    registerProfileTopLevelNode(QStringLiteral("AudioMixer"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileNodeAudioMixer(c.switcher);
    });
}

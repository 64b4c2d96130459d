// The MIDI mixer: keeps a control surface's faders, V-Pots and buttons in step
// with the switcher's audio inputs and master, and sends the surface's moves
// back to the switcher.
#include "MidiMixer.h"

#include <QMetaObject>

#include <cmath>

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

short faderPosition(const VULevelConversion& c, double gain) { return short(std::trunc(c.toPosition(gain))); }
} // namespace

// ---------------------------------------------------------------- channel

void MidiMixerChannel::notify(QMXSwitcherAudioInputEventType event)
{
    switch (event) {
    case qmxAudioInputGainChanged: {
        double gain = 0;
        if (object->GetGain(&gain) >= 0)
            mixer->sendAction(MidiActionFader, index, faderPosition(conversion, gain));
        break;
    }
    case qmxAudioInputBalanceChanged: {
        double balance = 0;
        if (object->GetBalance(&balance) >= 0)
            mixer->sendAction(MidiActionVPot, index, short(std::trunc(balance * 5)));
        break;
    }
    case qmxAudioInputMixOptionChanged: {
        QMXSwitcherAudioMixOption option{};
        if (object->GetMixOption(&option) >= 0) {
            mixer->sendAction(MidiActionMute, index, option == qmxAudioMixOptionOn);
            mixer->sendAction(MidiActionSelect, index, option == qmxAudioMixOptionAudioFollowVideo);
        }
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- master

void MidiMixerMaster::notify(QMXSwitcherAudioMixerEventType event)
{
    if (event == qmxAudioMixerProgramOutGainChanged) {
        double gain = 0;
        if (object->GetProgramOutGain(&gain) >= 0)
            mixer->sendAction(MidiActionFader, index, faderPosition(conversion, gain));
    } else if (event == qmxAudioMixerProgramOutBalanceChanged) {
        double balance = 0;
        if (object->GetProgramOutBalance(&balance) >= 0)
            mixer->sendAction(MidiActionVPot, index, short(std::trunc(balance * 5)));
    }
}

// ---------------------------------------------------------------- mixer

MidiMixer::MidiMixer() : m_shared(std::make_shared<MidiMixerShared>()), m_refreshTimer(new QTimer(this))
{
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(3000);
    connect(m_refreshTimer, &QTimer::timeout, this, &MidiMixer::refreshControlSurface);
}

MidiMixer::~MidiMixer() { setAudioMixer(nullptr); }

void MidiMixer::setAudioMixer(IQMXSwitcherAudioMixer* mixer)
{
    Lock lock(m_shared->lock);
    if (m_monitor) {
        m_monitor->RemoveCallback(m_monitorSink);
        m_monitorSink->detach();
        m_monitorSink->Release();
        m_monitorSink = nullptr;
        m_monitor.release();
    }
    while (!m_channels.empty())
        m_channels.pop_back();
    m_master.reset();
    m_audioMixer = COMPtr<IQMXSwitcherAudioMixer>(mixer);
    if (!m_audioMixer)
        return;

    COMPtr<IQMXSwitcherAudioMonitorOutputIterator> monitors;
    COMPtr<IQMXSwitcherAudioMonitorOutput> monitor;
    if (m_audioMixer->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, monitors.releaseAndGetVoidAddressOf()) <
            0 ||
        !monitors || monitors->Next(monitor.releaseAndGetAddressOf()) < 0) {
        setAudioMixer(nullptr);
        return;
    }
    COMPtr<IQMXSwitcherAudioInputIterator> inputs;
    if (m_audioMixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, inputs.releaseAndGetVoidAddressOf()) < 0 ||
        !inputs) {
        setAudioMixer(nullptr);
        return;
    }
    COMPtr<IQMXSwitcherAudioInput> input;
    while (inputs->Next(input.releaseAndGetAddressOf()) == S_OK && input)
        m_channels.push_back(std::make_unique<MidiMixerChannel>(this, m_shared, input.get(),
                                                                (unsigned char)m_channels.size()));
    m_master = std::make_unique<MidiMixerMaster>(this, m_shared, m_audioMixer.get(), (unsigned char)m_channels.size());
    if (monitor) {
        m_monitor = monitor;
        m_monitorSink = new MonitorSink(m_shared, this);
        m_monitor->AddCallback(m_monitorSink);
    }
    m_bank = 0;
    refreshControlSurface();
}

bool MidiMixer::hasAudioMixer() const
{
    Lock lock(m_shared->lock);
    return bool(m_audioMixer);
}

unsigned char MidiMixer::bank() const
{
    Lock lock(m_shared->lock);
    return m_bank;
}

unsigned char MidiMixer::strips() const
{
    Lock lock(m_shared->lock);
    return m_strips;
}

int MidiMixer::channelCount() const
{
    Lock lock(m_shared->lock);
    return int(m_channels.size());
}

void MidiMixer::setDeviceName(std::string name)
{
    Lock lock(m_shared->lock);
    m_strips = name.find("BCF2000") != std::string::npos ? 7 : 8;
}

void MidiMixer::setConnected(bool connected)
{
    if (!connected)
        return;
    // From the MIDI thread; the timer lives on the mixer's own thread.
    QMetaObject::invokeMethod(m_refreshTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void MidiMixer::sendAction(int action, unsigned char channel, short value)
{
    Lock lock(m_shared->lock);
    const unsigned char n = m_strips;
    const unsigned char first = (unsigned char)(n * m_bank);
    unsigned char surface;
    if (channel == m_channels.size())
        surface = n;
    else if (n > 0 && channel >= first && channel < first + n)
        surface = (unsigned char)(channel % n);
    else
        return;
    MidiControlSurfaceUser::sendAction(action, surface, value);
}

void MidiMixer::handleAction(int action, unsigned char channel, short value)
{
    Lock lock(m_shared->lock);
    if (!m_audioMixer)
        return;
    const unsigned char n = m_strips;
    if (action == MidiActionBank) {
        if (value != 0 || n == 0)
            return;
        const unsigned char banks = (unsigned char)std::ceil(float(m_channels.size()) / float(n));
        if (channel == 0) {
            if (m_bank == 0)
                m_bank = banks;
            --m_bank;
        } else if (channel == 1) {
            ++m_bank;
        }
        if (m_bank >= banks)
            m_bank = 0;
        refreshControlSurface();
        return;
    }
    // A write the switcher refused, or kept without a report, brings no
    // notification: the surface, whose fader already stands where it was
    // moved, is sent what the switcher holds, as a notification would.
    if (channel == n) {
        if (action == MidiActionFader && m_master &&
            m_audioMixer->SetProgramOutGain(m_master->conversion.toValue(value)) != S_OK)
            m_master->notify(qmxAudioMixerProgramOutGainChanged);
        return;
    }
    if (channel > n)
        return;
    const unsigned char index = (unsigned char)(channel + n * m_bank);
    if (index >= m_channels.size())
        return;
    MidiMixerChannel& c = *m_channels[index];
    IQMXSwitcherAudioInput* in = c.object.get();
    switch (action) {
    case MidiActionFader:
        if (in->SetGain(c.conversion.toValue(value)) != S_OK)
            c.notify(qmxAudioInputGainChanged);
        return;
    case MidiActionVPot: {
        double b = 0;
        if (in->GetBalance(&b) < 0)
            return;
        b = qBound(-1.0, b + double(float(value) / 10.0f), 1.0);
        if (in->SetBalance(b) != S_OK)
            c.notify(qmxAudioInputBalanceChanged);
        return;
    }
    default: break;
    }
    if (value != 0)
        return; // buttons act when released
    switch (action) {
    case MidiActionSolo:
        soloPressed(*in);
        return;
    case MidiActionMute: {
        QMXSwitcherAudioMixOption option{};
        if (in->GetMixOption(&option) >= 0 &&
            in->SetMixOption(option == qmxAudioMixOptionOn ? qmxAudioMixOptionOff : qmxAudioMixOptionOn) != S_OK)
            c.notify(qmxAudioInputMixOptionChanged);
        return;
    }
    case MidiActionSelect: {
        QMXSwitcherAudioMixOption option{};
        if (in->GetMixOption(&option) >= 0 &&
            in->SetMixOption(option == qmxAudioMixOptionAudioFollowVideo ? qmxAudioMixOptionOff
                                                                         : qmxAudioMixOptionAudioFollowVideo) != S_OK)
            c.notify(qmxAudioInputMixOptionChanged);
        return;
    }
    case MidiActionVPotPress: in->ResetLevelNotificationPeaks(); return;
    default: return;
    }
}

void MidiMixer::soloPressed(IQMXSwitcherAudioInput& in)
{
    if (!m_monitor)
        return;
    QMXSwitcherAudioInputId id = 0, soloInput = 0;
    if (in.GetAudioInputId(&id) < 0 || m_monitor->GetSoloInput(&soloInput) < 0)
        return;
    HRESULT hr = S_OK;
    if (id == soloInput) {
        BOOL solo = 0;
        if (m_monitor->GetSolo(&solo) < 0)
            return;
        hr = m_monitor->SetSolo(!solo);
    } else {
        // Solo is turned on only once it has moved to this input: otherwise
        // it would go on for the input that still holds it.
        hr = m_monitor->SetSoloInput(id);
        if (hr == S_OK)
            hr = m_monitor->SetSolo(1);
    }
    if (hr != S_OK)
        notify(qmxAudioMonitorOutputSoloChanged);
}

void MidiMixer::notify(QMXSwitcherAudioMonitorOutputEventType event)
{
    Lock lock(m_shared->lock);
    if (event != qmxAudioMonitorOutputMonitorEnableChanged && event != qmxAudioMonitorOutputSoloInputChanged &&
        event != qmxAudioMonitorOutputSoloChanged)
        return;
    if (!m_monitor)
        return;
    BOOL enabled = 0, solo = 0;
    QMXSwitcherAudioInputId soloInput = 0;
    if (m_monitor->GetMonitorEnable(&enabled) < 0 || m_monitor->GetSolo(&solo) < 0 ||
        m_monitor->GetSoloInput(&soloInput) < 0)
        return;
    for (const auto& c : m_channels) {
        QMXSwitcherAudioInputId id = 0;
        const bool lit = enabled && solo && c->object->GetAudioInputId(&id) >= 0 && id == soloInput;
        sendAction(MidiActionSolo, c->index, lit);
    }
}

void MidiMixer::refreshControlSurface()
{
    Lock lock(m_shared->lock);
    if (m_monitor)
        notify(qmxAudioMonitorOutputSoloChanged);
    if (m_audioMixer) {
        for (const auto& c : m_channels) {
            c->notify(qmxAudioInputGainChanged);
            c->notify(qmxAudioInputMixOptionChanged);
            c->notify(qmxAudioInputBalanceChanged);
        }
        if (m_master)
            m_master->notify(qmxAudioMixerProgramOutGainChanged);
        MidiControlSurfaceUser::sendAction(MidiActionBank, 0, short(m_bank + 1));
    }
    const unsigned char n = m_strips;
    for (unsigned char s = 0; s < n; ++s) {
        if (s + n * m_bank < int(m_channels.size()))
            continue;
        MidiControlSurfaceUser::sendAction(MidiActionMute, s, 0);
        MidiControlSurfaceUser::sendAction(MidiActionRecord, s, 0);
        MidiControlSurfaceUser::sendAction(MidiActionFader, s, -8192);
        MidiControlSurfaceUser::sendAction(MidiActionVPot, s, 255);
        MidiControlSurfaceUser::sendAction(MidiActionSolo, s, 0);
    }
}

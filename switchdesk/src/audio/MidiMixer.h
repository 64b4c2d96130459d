// The switcher's audio mixer on a Mackie Control surface: each surface strip
// shows one audio input (in banks of the surface's strips), the master fader
// the program output. Everything the switcher reports goes back to the
// surface, so its faders, rings and lamps follow changes made anywhere.
#pragma once

#include "APICallback.h"
#include "AudioLevels.h"
#include "COMPtr.h"
#include "MidiDevice.h"
#include "MidiMap.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QTimer>

#include <memory>
#include <mutex>
#include <vector>

class MidiMixer;

// The lock every part of the mixer shares. Notification sinks hold it too,
// so a notification still in flight when the mixer drops its objects finds
// the lock alive and its owner gone.
struct MidiMixerShared {
    std::recursive_mutex lock;
};

// A notification sink of the mixer. Reference counted, so that a
// notification the SDK is still delivering keeps it alive; it reaches its
// owner only under the mixer lock and only while the owner is attached.
template <class CB, class E, class Owner> class MidiMixerSink : public IUnknownImpl<CB> {
public:
    MidiMixerSink(std::shared_ptr<MidiMixerShared> shared, Owner* owner) : m_shared(std::move(shared)), m_owner(owner)
    {
    }
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Notify(E event) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_shared->lock);
        if (m_owner)
            m_owner->notify(event);
        return S_OK;
    }
    HRESULT LevelNotification(double, double, double, double) override { return S_OK; }
    void detach()
    {
        std::lock_guard<std::recursive_mutex> lock(m_shared->lock);
        m_owner = nullptr;
    }

private:
    std::shared_ptr<MidiMixerShared> m_shared;
    Owner* m_owner;
};

// An SDK object the surface shows (an audio input, or the mixer's program
// output), registered for its notifications while it lives.
template <class Obj, class CB, class E, class Self> class MidiMixerPart {
public:
    MidiMixerPart(MidiMixer* owner, const std::shared_ptr<MidiMixerShared>& shared, Obj* sdkObject,
                  unsigned char position)
        : object(sdkObject), mixer(owner), index(position), m_sink(new Sink(shared, static_cast<Self*>(this)))
    {
        // The surface's fader travel: 0 dB at the centre, +6 dB at the top.
        conversion.setRanges(-60, 0, 6, -8192, 0, 8191);
        object->AddCallback(m_sink);
    }
    ~MidiMixerPart()
    {
        object->RemoveCallback(m_sink);
        m_sink->detach();
        m_sink->Release();
    }

    COMPtr<Obj> object;
    MidiMixer* mixer;
    unsigned char index;
    VULevelConversion conversion;

private:
    using Sink = MidiMixerSink<CB, E, Self>;
    Sink* m_sink;
};

// One audio input of the switcher on the surface.
class MidiMixerChannel : public MidiMixerPart<IQMXSwitcherAudioInput, IQMXSwitcherAudioInputCallback,
                                              QMXSwitcherAudioInputEventType, MidiMixerChannel> {
public:
    using MidiMixerPart::MidiMixerPart;
    void notify(QMXSwitcherAudioInputEventType event);
};

// The program output on the surface's master fader.
class MidiMixerMaster : public MidiMixerPart<IQMXSwitcherAudioMixer, IQMXSwitcherAudioMixerCallback,
                                             QMXSwitcherAudioMixerEventType, MidiMixerMaster> {
public:
    using MidiMixerPart::MidiMixerPart;
    void notify(QMXSwitcherAudioMixerEventType event);
};

class MidiMixer : public MidiControlSurfaceUser {
    Q_OBJECT
public:
    MidiMixer();
    ~MidiMixer() override;

    // GUI thread. Null drops every channel; the surface keeps what it shows.
    void setAudioMixer(IQMXSwitcherAudioMixer* mixer);
    bool hasAudioMixer() const;

    void setDeviceName(std::string name) override;
    void setConnected(bool connected) override;
    // channel is a mixer index: an input's position, or the channel count
    // for the master.
    void sendAction(int action, unsigned char channel, short value) override;
    void handleAction(int action, unsigned char channel, short value) override;

    unsigned char bank() const;
    unsigned char strips() const;
    int channelCount() const;
    // The single-shot timer of the refresh after a surface connects.
    QTimer* refreshTimer() const { return m_refreshTimer; }

    // The monitor output's notifications.
    void notify(QMXSwitcherAudioMonitorOutputEventType event);

public Q_SLOTS:
    void refreshControlSurface();

private:
    // A SOLO button released: solo toggles on its input, or moves to it.
    void soloPressed(IQMXSwitcherAudioInput& in);

    using MonitorSink = MidiMixerSink<IQMXSwitcherAudioMonitorOutputCallback, QMXSwitcherAudioMonitorOutputEventType,
                                      MidiMixer>;

    std::shared_ptr<MidiMixerShared> m_shared;
    unsigned char m_bank = 0;
    COMPtr<IQMXSwitcherAudioMixer> m_audioMixer;
    COMPtr<IQMXSwitcherAudioMonitorOutput> m_monitor;
    MonitorSink* m_monitorSink = nullptr;
    std::vector<std::unique_ptr<MidiMixerChannel>> m_channels;
    std::unique_ptr<MidiMixerMaster> m_master;
    unsigned char m_strips = 0;
    QTimer* m_refreshTimer;
};

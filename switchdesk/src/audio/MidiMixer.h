// The switcher's audio mixer on a Mackie Control surface: each surface strip
// shows one audio input (in banks of the surface's strips), the master fader
// the program output. Everything the switcher reports goes back to the
// surface, so its faders, rings and lamps follow changes made anywhere.
#pragma once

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

// One audio input of the switcher on the surface.
class MidiMixerChannel {
public:
    MidiMixerChannel(MidiMixer* mixer, const std::shared_ptr<MidiMixerShared>& shared, IQMXSwitcherAudioInput* input,
                     unsigned char index);
    ~MidiMixerChannel();
    void notify(QMXSwitcherAudioInputEventType event);

    COMPtr<IQMXSwitcherAudioInput> input;
    MidiMixer* mixer;
    unsigned char index;
    VULevelConversion conversion;

private:
    class Sink;
    Sink* m_sink;
};

// The program output on the surface's master fader.
class MidiMixerMaster {
public:
    MidiMixerMaster(MidiMixer* mixer, const std::shared_ptr<MidiMixerShared>& shared,
                    IQMXSwitcherAudioMixer* audioMixer, unsigned char index);
    ~MidiMixerMaster();
    void notify(QMXSwitcherAudioMixerEventType event);

    COMPtr<IQMXSwitcherAudioMixer> audioMixer;
    MidiMixer* mixer;
    unsigned char index;
    VULevelConversion conversion;

private:
    class Sink;
    Sink* m_sink;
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

    void monitorNotify(QMXSwitcherAudioMonitorOutputEventType event);

public Q_SLOTS:
    void refreshControlSurface();

private:
    class MonitorSink;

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

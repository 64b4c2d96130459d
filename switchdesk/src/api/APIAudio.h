// The audio mixer as Qt objects: each audio input, each monitor output and
// the program output, with setters (the answer comes back as a change
// signal) and the level meters, which are passed on without any read.
#pragma once

#include "APICallback.h"

// Sink of the audio callbacks: both the change notices and the level
// meters go to the owner.
template <class CB, class E> class APIAudioLevelSink : public api::OwnedSink<CB, CB> {
public:
    HRESULT Notify(E eventType) override
    {
        return this->withOwner([&](CB* owner) { owner->Notify(eventType); });
    }
    HRESULT LevelNotification(double left, double right, double peakLeft, double peakRight) override
    {
        return this->withOwner([&](CB* owner) { owner->LevelNotification(left, right, peakLeft, peakRight); });
    }
};

// ---------------------------------------------------------------- input

class APIAudioInputPrivate
    : public APIAudioLevelSink<IQMXSwitcherAudioInputCallback, QMXSwitcherAudioInputEventType> {};

class APIAudioInput
    : public APICallback<IQMXSwitcherAudioInput, IQMXSwitcherAudioInputCallback, APIAudioInputPrivate> {
    Q_OBJECT
public:
    explicit APIAudioInput(QObject* parent = nullptr);
    ~APIAudioInput() override;

    HRESULT Notify(QMXSwitcherAudioInputEventType eventType) override;
    HRESULT LevelNotification(double left, double right, double peakLeft, double peakRight) override;

    // False when detached or when the read fails (the value is then untouched).
    bool getType(QMXSwitcherAudioInputType& type) const;
    bool isMixedIn(bool& mixedIn) const;
    bool getAudioInputId(QMXSwitcherAudioInputId& id) const;

Q_SIGNALS:
    void mixOptionChanged(QMXSwitcherAudioMixOption mixOption);
    void gainChanged(double gain);
    void balanceChanged(double balance);
    void mixedInChanged(bool mixedIn);
    void levelNotification(double left, double right, double peakLeft, double peakRight);

public Q_SLOTS:
    // Each false when detached (no call is made) or when the SDK refuses.
    bool setGain(double gain);
    bool setBalance(double balance);
    bool setMixOption(QMXSwitcherAudioMixOption mixOption);
    bool resetLevelNotificationPeaks();
    void flush();
};

// ---------------------------------------------------------------- monitor output

class APIAudioMonitorOutputCallbackPrivate
    : public APIAudioLevelSink<IQMXSwitcherAudioMonitorOutputCallback, QMXSwitcherAudioMonitorOutputEventType> {};

class APIAudioMonitorOutputCallback
    : public APICallback<IQMXSwitcherAudioMonitorOutput, IQMXSwitcherAudioMonitorOutputCallback,
                         APIAudioMonitorOutputCallbackPrivate> {
    Q_OBJECT
public:
    explicit APIAudioMonitorOutputCallback(QObject* parent = nullptr);
    APIAudioMonitorOutputCallback(IQMXSwitcherAudioMonitorOutput* output, QObject* parent);
    ~APIAudioMonitorOutputCallback() override;

    HRESULT Notify(QMXSwitcherAudioMonitorOutputEventType eventType) override;
    HRESULT LevelNotification(double left, double right, double peakLeft, double peakRight) override;

Q_SIGNALS:
    void monitorEnabledChanged(bool monitorEnabled);
    void gainChanged(double gain);
    void muteChanged(bool mute);
    void soloChanged(bool solo);
    void soloInputChanged(QMXSwitcherAudioInputId soloInputId);
    void dimChanged(bool dim);
    void dimLevelChanged(double dimLevel);
    void levelNotification(double left, double right, double peakLeft, double peakRight);

public Q_SLOTS:
    void flush();
};

class APIAudioMonitorOutput : public APIAudioMonitorOutputCallback {
    Q_OBJECT
public:
    explicit APIAudioMonitorOutput(QObject* parent = nullptr);
    ~APIAudioMonitorOutput() override;

    bool getMonitorEnable(bool& enabled) const;
    bool getMute(bool& mute) const;
    bool getSolo(bool& solo) const;
    bool getDim(bool& dim) const;
    bool getSoloInput(QMXSwitcherAudioInputId& input) const;

public Q_SLOTS:
    // Each true exactly when an object is held and the SDK accepted the value.
    bool setMonitorEnabled(bool monitorEnabled);
    bool setGain(double gain);
    bool setMute(bool mute);
    bool setSolo(bool solo);
    // The SDK's 64-bit audio input id, passed on whole.
    bool setSoloInputId(QMXSwitcherAudioInputId soloInputId);
    bool setDim(bool dim);
    bool setDimLevel(double dimLevel);
};

// ---------------------------------------------------------------- mixer

class APIAudioMixerCallbackPrivate
    : public APIAudioLevelSink<IQMXSwitcherAudioMixerCallback, QMXSwitcherAudioMixerEventType> {};

class APIAudioMixerCallback
    : public APICallback<IQMXSwitcherAudioMixer, IQMXSwitcherAudioMixerCallback, APIAudioMixerCallbackPrivate> {
    Q_OBJECT
public:
    explicit APIAudioMixerCallback(QObject* parent = nullptr);
    APIAudioMixerCallback(IQMXSwitcherAudioMixer* mixer, QObject* parent);
    ~APIAudioMixerCallback() override;

    HRESULT Notify(QMXSwitcherAudioMixerEventType eventType) override;
    HRESULT LevelNotification(double left, double right, double peakLeft, double peakRight) override;

Q_SIGNALS:
    // Gain and balance of the program output.
    void gainChanged(double gain);
    void balanceChanged(double balance);
    void followFadeToBlackChanged(bool followFadeToBlack);
    void levelNotification(double left, double right, double peakLeft, double peakRight);

public Q_SLOTS:
    void flush();
};

class APIAudioMixer : public APIAudioMixerCallback {
    Q_OBJECT
public:
    explicit APIAudioMixer(QObject* parent = nullptr);
    ~APIAudioMixer() override;

    // False without a mixer or when the switcher does not answer.
    bool getProgramOutFollowFadeToBlack(bool& follow) const;

public Q_SLOTS:
    bool setAllLevelNotificationsEnable(bool enabled);
    bool resetAllLevelNotificationPeaks();
    bool resetProgramOutLevelNotificationPeaks();
    bool setProgramOutFollowFadeToBlack(bool follow);
    // The program output's gain.
    bool setGain(double gain);
};

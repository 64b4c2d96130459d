// The columns of the audio page: one strip per audio input of the switcher,
// and the master strip with the program output and the monitor output.
#pragma once

#include "APIAudio.h"
#include "APIInput.h"
#include "APIMixEffectBlock.h"
#include "COMPtr.h"

#include <QLabel>
#include <QPushButton>
#include <QSharedPointer>
#include <QWidget>

// Gives the audio page its strips as Qt widgets. A common base holds the name label, the fader,
// the control area and the mixer handle, and leaves the resetting of a strip's own peak to its
// subclasses. The constructors take no switcher objects; an input strip receives them through
// setAudioInput and the master strip through setAudioMixer, so a strip can exist as a widget
// before it is tied to a switcher. Each subclass also has a state string beside its lamp label,
// which callers can read without looking at the picture.
class AudioBalance;
class AudioFader;
class AudioMonitorFader;
class TimerFlipFlop;

class AudioMixer : public QWidget {
    Q_OBJECT
public:
    AudioMixer(const QString& name, QWidget* parent);
    // The fader type is only forward-declared here, so a caller that uses the result must include
    // that class's own header. The same goes for balance, monitorDial and flashTimer.
    AudioFader* fader() const { return m_fader; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QWidget* controlArea() const { return m_controls; }

protected Q_SLOTS:
    void resetPeak();
    // Being virtual, it reaches the subclass's version when called or connected through the base,
    // although both overrides are private.
    virtual void resetThisPeak() = 0;

protected:
    QLabel* m_nameLabel;
    AudioFader* m_fader;
    QWidget* m_controls;
    // Sits in the base because both setup methods receive a mixer. The monitor output has a
    // separate member in each subclass instead.
    APIAudioMixer m_mixer;
};

class InputAudioMixer : public AudioMixer {
    Q_OBJECT
public:
    InputAudioMixer(const QString& name, QWidget* parent);
    ~InputAudioMixer() override;

    void setAudioInput(const QString& name, IQMXSwitcherAudioMixer* mixer, IQMXSwitcherInput* input,
                       IQMXSwitcherAudioInput* audioInput, IQMXSwitcherAudioMonitorOutput* monitor);

    AudioBalance* balance() const { return m_balance; }
    QPushButton* onButton() const { return m_on; }
    QPushButton* afvButton() const { return m_afv; }
    QPushButton* soloButton() const { return m_solo; }
    QLabel* tallyLamp() const { return m_tally; }
    // Which lamp picture is shown: "ON", "AFV" or "Inactive".
    QString tallyState() const { return m_tallyState; }
    QMXSwitcherAudioInputId audioInputId() const { return m_audioInputId; }

private Q_SLOTS:
    void resetThisPeak() override;
    void onMixOptionChanged(QMXSwitcherAudioMixOption mixOption);
    void onSoloClicked(bool checked);
    // Carries no value, unlike onSoloClicked, so the handler has to get the new solo state from
    // somewhere other than its arguments.
    void onSoloChanged();
    void onMixOptionOnToggled();
    void onMixOptionAFVToggled();
    void onMixedInChanged(bool mixedIn);
    void setTally(QMXSwitcherAudioMixOption mixOption);
    void onShortNameChanged();

private:
    void showTally(const char* state);

    APIInput m_input;
    APIAudioInput m_audioInput;
    APIAudioMonitorOutput m_monitor;
    QLabel* m_tally;
    AudioBalance* m_balance;
    QMXSwitcherAudioMixOption m_mixOption = qmxAudioMixOptionOff;
    QPushButton* m_on;
    QPushButton* m_afv;
    QPushButton* m_solo;
    // Stays -1 until the id of an audio input is stored.
    QMXSwitcherAudioInputId m_audioInputId = -1;
    QString m_tallyState;
};

class MasterAudioMixer : public AudioMixer {
    Q_OBJECT
public:
    explicit MasterAudioMixer(QWidget* parent);
    ~MasterAudioMixer() override;

    void setAudioMixer(IQMXSwitcherAudioMixer* mixer, IQMXSwitcherAudioMonitorOutput* monitor,
                       IQMXSwitcher* switcher);

    AudioMonitorFader* monitorDial() const { return m_monitorDial; }
    // Not virtual, though InputAudioMixer has a getter of the same name: with only an AudioMixer
    // pointer, a caller must first know which kind of strip it has.
    QPushButton* onButton() const { return m_on; }
    QPushButton* dimButton() const { return m_dim; }
    QPushButton* afvButton() const { return m_afv; }
    QString lampState() const { return m_lampState; }
    // A connection converts to false when default-constructed and again once disconnected, so a
    // new strip reports no flashing and no separate flag has to be kept in step.
    bool isFlashing() const { return bool(m_flashConnection); }
    TimerFlipFlop* flashTimer() const { return m_flashTimer; }

private Q_SLOTS:
    void resetThisPeak() override;
    void onMuteDimChanged();
    void onAFVClicked(bool checked);
    void onOnClicked(bool checked);
    void onDimClicked(bool checked);
    void enableMonitorFader(bool enabled);
    void updateFadeToBlackIndicator();
    void flashFadeToBlackIndicator(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showLamp(const char* state);

    APIAudioMonitorOutput m_monitor;
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
    QSharedPointer<APIFadeToBlackCallback> m_fadeToBlack;
    TimerFlipFlop* m_flashTimer;
    // Since isFlashing reads this handle, a connection that starts the flashing must be stored
    // here.
    QMetaObject::Connection m_flashConnection;
    QLabel* m_lamp;
    AudioMonitorFader* m_monitorDial;
    QPushButton* m_on;
    QPushButton* m_dim;
    QPushButton* m_afv;
    QString m_lampState;
};

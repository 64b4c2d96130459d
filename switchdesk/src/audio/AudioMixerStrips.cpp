// The mixer strips: the column every strip shares (name, fader, meter), the
// input strip with its mix buttons, balance and tally lamp, and the master
// strip with the monitor controls.
#include "AudioMixerStrips.h"

#include "AudioDials.h"
#include "AudioFader.h"
#include "GraphicsControls.h"
#include "ProgramFont.h"
#include "TimerFlipFlop.h"
#include "UiColours.h"

#include <QApplication>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
QPushButton* toggleButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(programFont(8, 1));
    return b;
}

// Setting an object name after a style sheet applied needs a re-polish.
void restyle(QWidget* w, const char* objectName, const QRect& geometry)
{
    w->setObjectName(QLatin1String(objectName));
    w->setGeometry(geometry);
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->show();
    w->setEnabled(true);
}

QPixmap lampPixmap(const char* state)
{
    return audioPixmap(qPrintable(QStringLiteral(":/AudioMixer_Cam_Indicator_%1.png").arg(QLatin1String(state))));
}
} // namespace

// ---------------------------------------------------------------- common column

AudioMixer::AudioMixer(const QString& name, QWidget* parent)
    : QWidget(parent),
      m_nameLabel(new QLabel(name, this)),
      m_fader(new AudioFader(this)),
      m_controls(new QWidget(this)),
      m_mixer(this)
{
    // Input names show as typed: "<b>" is a name here, not markup.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setFont(programFont(4, 1));
    m_nameLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_nameLabel->setFixedHeight(43);
    m_nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTextColour(m_nameLabel, UiColours::textLight);

    m_fader->setMinimumHeight(200);
    m_fader->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    m_controls->setFixedHeight(176);
    m_controls->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_nameLabel);
    column->addSpacing(10);
    column->addWidget(m_fader, 0, Qt::AlignHCenter);
    column->addSpacing(7);
    column->addWidget(m_controls);
    connect(m_fader, &AudioFader::resetPeak, this, &AudioMixer::resetPeak);
}

void AudioMixer::resetPeak()
{
    if (QApplication::keyboardModifiers() & Qt::ControlModifier)
        m_mixer.resetAllLevelNotificationPeaks();
    else
        resetThisPeak();
}

// ---------------------------------------------------------------- input strip

InputAudioMixer::InputAudioMixer(const QString& name, QWidget* parent)
    : AudioMixer(name, parent),
      m_input(this),
      m_audioInput(this),
      m_monitor(this),
      m_tally(new QLabel(m_nameLabel)),
      m_balance(new AudioBalance(m_controls)),
      m_on(toggleButton(QCoreApplication::translate("audio on", "ON"), m_controls)),
      m_afv(toggleButton(QCoreApplication::translate("audio follows video", "AFV"), m_controls)),
      m_solo(toggleButton(QString(), m_controls))
{
    setFixedWidth(77);
    m_tally->setGeometry(0, 26, 77, 17);
    m_tally->setAlignment(Qt::AlignCenter);
    m_balance->move(0, 0);
    m_solo->setObjectName(QStringLiteral("SoloAudioToggleButton"));
    m_solo->setGeometry(QRect(QPoint(20, 132), QPoint(55, 167)));
    m_on->hide();
    m_afv->hide();
    setEnabled(false);

    connect(&m_audioInput, &APIAudioInput::mixedInChanged, this, &InputAudioMixer::onMixedInChanged);
    connect(&m_audioInput, &APIAudioInput::mixOptionChanged, this, &InputAudioMixer::setTally);
    connect(&m_input, &APIInput::shortNameChanged, this, &InputAudioMixer::onShortNameChanged);
    connect(&m_audioInput, &APIAudioInput::levelNotification, m_fader, &AudioFader::setVuLevels);
    connect(&m_audioInput, &APIAudioInput::gainChanged, m_fader, &AudioFader::setGain);
    connect(m_fader, &AudioFader::gainChanged, &m_audioInput, &APIAudioInput::setGain);
    connect(&m_audioInput, &APIAudioInput::balanceChanged, m_balance, qOverload<double>(&AudioBalance::setValue));
    connect(m_balance, qOverload<double>(&AudioBalance::valueChanged), &m_audioInput, &APIAudioInput::setBalance);
    // The knob ignores reports while it is held: once let go it shows the
    // balance the switcher holds, so a turn it refused or kept does not stay.
    connect(m_balance->dial(), &SwitcherDial::sliderReleased, &m_audioInput,
            [this] { m_audioInput.Notify(qmxAudioInputBalanceChanged); });
    connect(m_on, &QPushButton::toggled, this, &InputAudioMixer::onMixOptionOnToggled);
    connect(m_afv, &QPushButton::toggled, this, &InputAudioMixer::onMixOptionAFVToggled);
    connect(&m_audioInput, &APIAudioInput::mixOptionChanged, this, &InputAudioMixer::onMixOptionChanged);
    connect(m_solo, &QPushButton::toggled, this, &InputAudioMixer::onSoloClicked);
    connect(&m_monitor, &APIAudioMonitorOutput::soloInputChanged, this, &InputAudioMixer::onSoloChanged);
    connect(&m_monitor, &APIAudioMonitorOutput::soloChanged, this, &InputAudioMixer::onSoloChanged);
    connect(&m_monitor, &APIAudioMonitorOutput::monitorEnabledChanged, m_solo, &QWidget::setEnabled);
}

InputAudioMixer::~InputAudioMixer() { setAudioInput(QString(), nullptr, nullptr, nullptr, nullptr); }

void InputAudioMixer::setAudioInput(const QString& name, IQMXSwitcherAudioMixer* mixer, IQMXSwitcherInput* input,
                                    IQMXSwitcherAudioInput* audioInput, IQMXSwitcherAudioMonitorOutput* monitor)
{
    m_nameLabel->setText(name);
    resetThisPeak();
    for (QPushButton* b : {m_on, m_afv, m_solo}) {
        const QSignalBlocker block(b);
        b->setChecked(false);
    }
    m_mixer.setObject(mixer);
    m_input.setObject(input);
    m_audioInput.setObject(audioInput);
    m_monitor.setObject(monitor);

    m_balance->setValue(0);
    setTally(qmxAudioMixOptionOff);
    m_audioInputId = -1;
    m_audioInput.getAudioInputId(m_audioInputId);
    m_solo->setEnabled(false);

    QMXSwitcherAudioInputType type{};
    const bool typed = m_audioInput.getType(type);
    if (typed && type == qmxAudioInputTypeMediaPlayer) {
        m_on->hide();
        m_on->setEnabled(false);
        restyle(m_afv, "DefaultAudioToggleButton", QRect(QPoint(1, 102), QPoint(75, 122)));
    } else if (typed && type == qmxAudioInputTypeExternalAudio) {
        m_afv->hide();
        m_afv->setEnabled(false);
        restyle(m_on, "DefaultAudioToggleButton", QRect(QPoint(1, 102), QPoint(75, 122)));
    } else {
        restyle(m_on, "LeftAudioToggleButton", QRect(QPoint(1, 102), QPoint(38, 122)));
        restyle(m_afv, "RightAudioToggleButton", QRect(QPoint(39, 102), QPoint(75, 122)));
    }
    setEnabled(audioInput != nullptr);
    m_input.flush();
    m_audioInput.flush();
    m_monitor.flush();
}

void InputAudioMixer::resetThisPeak() { m_audioInput.resetLevelNotificationPeaks(); }

void InputAudioMixer::onMixOptionOnToggled()
{
    m_audioInput.setMixOption(m_on->isChecked() ? qmxAudioMixOptionOn : qmxAudioMixOptionOff);
}

void InputAudioMixer::onMixOptionAFVToggled()
{
    m_audioInput.setMixOption(m_afv->isChecked() ? qmxAudioMixOptionAudioFollowVideo : qmxAudioMixOptionOff);
}

void InputAudioMixer::onMixOptionChanged(QMXSwitcherAudioMixOption m)
{
    const bool active = m == qmxAudioMixOptionOn || m == qmxAudioMixOptionAudioFollowVideo;
    m_fader->setActive(active);
    m_balance->setActive(active);
    {
        const QSignalBlocker block(m_on);
        m_on->setChecked(m_on->isEnabled() && m == qmxAudioMixOptionOn);
    }
    {
        const QSignalBlocker block(m_afv);
        m_afv->setChecked(m_afv->isEnabled() && m == qmxAudioMixOptionAudioFollowVideo);
    }
    m_fader->update();
}

void InputAudioMixer::showTally(const char* state)
{
    m_tallyState = QLatin1String(state);
    m_tally->setPixmap(lampPixmap(state));
}

void InputAudioMixer::setTally(QMXSwitcherAudioMixOption m)
{
    m_mixOption = m;
    if (m == qmxAudioMixOptionOn) {
        showTally("ON");
        setTextColour(m_nameLabel, UiColours::textLight);
    } else if (m == qmxAudioMixOptionAudioFollowVideo) {
        bool mixedIn = false;
        showTally(m_audioInput.isMixedIn(mixedIn) && mixedIn ? "ON" : "AFV");
        setTextColour(m_nameLabel, UiColours::textLight);
    } else {
        showTally("Inactive");
        setTextColour(m_nameLabel, UiColours::editBorder);
    }
}

void InputAudioMixer::onMixedInChanged(bool) { setTally(m_mixOption); }

void InputAudioMixer::onShortNameChanged()
{
    QString name;
    if (m_input.getShortName(name))
        m_nameLabel->setText(name);
}

void InputAudioMixer::onSoloClicked(bool checked)
{
    if (!checked) {
        m_monitor.setSolo(false);
    } else {
        // Solo goes on only once it has moved to this input: a move the
        // switcher did not take would turn it on for the input holding it.
        QMXSwitcherAudioInputId input = 0;
        if (m_monitor.setSoloInputId(m_audioInputId) && m_monitor.getSoloInput(input) && input == m_audioInputId)
            m_monitor.setSolo(true);
    }
    onSoloChanged();
}

void InputAudioMixer::onSoloChanged()
{
    bool solo = false;
    QMXSwitcherAudioInputId input = 0;
    if (!m_monitor.getSolo(solo) || !m_monitor.getSoloInput(input))
        return;
    const QSignalBlocker block(m_solo);
    m_solo->setChecked(solo && input == m_audioInputId);
}

// ---------------------------------------------------------------- master strip

MasterAudioMixer::MasterAudioMixer(QWidget* parent)
    : AudioMixer(tr("Master"), parent),
      m_monitor(this),
      m_flashTimer(new TimerFlipFlop(this)),
      m_lamp(new QLabel(m_nameLabel)),
      m_monitorDial(new AudioMonitorFader(m_controls)),
      m_on(toggleButton(QCoreApplication::translate("audio on push button", "ON"), m_controls)),
      m_dim(toggleButton(QCoreApplication::translate("dim audio push button", "DIM"), m_controls)),
      m_afv(toggleButton(QCoreApplication::translate("AFV audio push button", "AFV"), m_controls))
{
    setFixedWidth(98);
    setContentsMargins(0, 0, 0, 0);
    m_flashTimer->activate(333);
    m_lamp->setGeometry(0, 26, 98, 17);
    m_lamp->setAlignment(Qt::AlignCenter);
    showLamp("ON");
    m_monitorDial->move(8, 33);
    m_on->setObjectName(QStringLiteral("LeftAudioToggleButton"));
    m_on->setGeometry(QRect(QPoint(12, 152), QPoint(49, 172)));
    m_dim->setObjectName(QStringLiteral("DimAudioToggleButton"));
    m_dim->setGeometry(QRect(QPoint(50, 152), QPoint(86, 172)));
    m_afv->setObjectName(QStringLiteral("DefaultAudioToggleButton"));
    m_afv->setGeometry(QRect(QPoint(12, 0), QPoint(86, 20)));
    m_fader->setActive(true);
    setEnabled(false);

    connect(&m_mixer, &APIAudioMixer::levelNotification, m_fader, &AudioFader::setVuLevels);
    connect(&m_mixer, &APIAudioMixer::gainChanged, m_fader, &AudioFader::setGain);
    connect(m_fader, &AudioFader::gainChanged, &m_mixer, &APIAudioMixer::setGain);
    connect(&m_mixer, &APIAudioMixer::followFadeToBlackChanged, this, &MasterAudioMixer::updateFadeToBlackIndicator);
    connect(&m_monitor, &APIAudioMonitorOutput::gainChanged, m_monitorDial, &AudioMonitorFader::setValue);
    connect(m_monitorDial, &AudioMonitorFader::valueChanged, &m_monitor, &APIAudioMonitorOutput::setGain);
    // As the balance knob: once let go, the level the switcher holds.
    connect(m_monitorDial->dial(), &SwitcherDial::sliderReleased, &m_monitor,
            [this] { m_monitor.Notify(qmxAudioMonitorOutputGainChanged); });
    connect(&m_monitor, &APIAudioMonitorOutput::monitorEnabledChanged, this, &MasterAudioMixer::enableMonitorFader);
    connect(m_on, &QPushButton::clicked, this, &MasterAudioMixer::onOnClicked);
    connect(m_dim, &QPushButton::clicked, this, &MasterAudioMixer::onDimClicked);
    connect(m_afv, &QPushButton::clicked, this, &MasterAudioMixer::onAFVClicked);
    connect(&m_monitor, &APIAudioMonitorOutput::muteChanged, this, &MasterAudioMixer::onMuteDimChanged);
    connect(&m_monitor, &APIAudioMonitorOutput::dimChanged, this, &MasterAudioMixer::onMuteDimChanged);
    connect(&m_monitor, &APIAudioMonitorOutput::monitorEnabledChanged, m_on, &QWidget::setEnabled);
    connect(&m_monitor, &APIAudioMonitorOutput::monitorEnabledChanged, m_dim, &QWidget::setEnabled);
}

MasterAudioMixer::~MasterAudioMixer() { setAudioMixer(nullptr, nullptr, nullptr); }

void MasterAudioMixer::showLamp(const char* state)
{
    m_lampState = QLatin1String(state);
    m_lamp->setPixmap(lampPixmap(state));
}

void MasterAudioMixer::setAudioMixer(IQMXSwitcherAudioMixer* mixer, IQMXSwitcherAudioMonitorOutput* monitor,
                                     IQMXSwitcher* switcher)
{
    disconnect(m_flashConnection);
    m_flashConnection = {};
    resetThisPeak();
    for (QPushButton* b : {m_on, m_dim, m_afv})
        b->setChecked(false);
    m_on->setEnabled(false);
    m_dim->setEnabled(false);
    m_monitorDial->setEnabled(false);

    m_mixer.setObject(mixer);
    m_monitor.setObject(monitor);
    setEnabled(mixer != nullptr);

    m_fadeToBlack.reset();
    m_block.release();

    if (switcher && mixer) {
        COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
        if (switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) >= 0 &&
            blocks) {
            COMPtr<IQMXSwitcherMixEffectBlock> first;
            if (blocks->Next(first.releaseAndGetAddressOf()) == S_OK && first) {
                m_block = first;
                m_fadeToBlack.reset(new APIFadeToBlackCallback(m_block.get()));
                connect(m_fadeToBlack.data(), &APIFadeToBlackCallback::fullyBlackChanged, this,
                        &MasterAudioMixer::updateFadeToBlackIndicator);
                connect(m_fadeToBlack.data(), &APIFadeToBlackCallback::inTransitionChanged, this,
                        &MasterAudioMixer::updateFadeToBlackIndicator);
                m_fadeToBlack->flush();
            }
        }
    }
    m_mixer.flush();
    m_monitor.flush();
}

void MasterAudioMixer::resetThisPeak() { m_mixer.resetProgramOutLevelNotificationPeaks(); }

void MasterAudioMixer::updateFadeToBlackIndicator()
{
    bool follow = false;
    if (!m_mixer.getProgramOutFollowFadeToBlack(follow))
        follow = false;
    bool black = false, fading = false;
    if (m_block) {
        BOOL flag = 0;
        black = m_block->GetFlag(qmxMEFadeToBlackFullyBlack, &flag) >= 0 && flag;
        flag = 0;
        fading = m_block->GetFlag(qmxMEFadeToBlackInTransition, &flag) >= 0 && flag;
    }
    m_afv->setChecked(follow);
    if (follow && (black || fading)) {
        if (!m_flashConnection)
            m_flashConnection = connect(m_flashTimer, &TimerFlipFlop::timeoutFlipFlop, this,
                                        &MasterAudioMixer::flashFadeToBlackIndicator);
    } else {
        disconnect(m_flashConnection);
        m_flashConnection = {};
        showLamp("ON");
    }
}

void MasterAudioMixer::flashFadeToBlackIndicator(bool on) { showLamp(on ? "AFV" : "Inactive"); }

void MasterAudioMixer::onAFVClicked(bool checked) { m_mixer.setProgramOutFollowFadeToBlack(checked); }

void MasterAudioMixer::onOnClicked(bool checked)
{
    m_monitor.setMute(!checked);
    m_monitor.setDim(false);
}

void MasterAudioMixer::onDimClicked(bool checked)
{
    m_monitor.setMute(false);
    m_monitor.setDim(checked);
}

void MasterAudioMixer::onMuteDimChanged()
{
    bool mute = false, dim = false, enabled = false;
    if (!m_monitor.getMute(mute) || !m_monitor.getDim(dim) || !m_monitor.getMonitorEnable(enabled))
        return;
    m_on->setChecked(!dim && !mute);
    m_dim->setChecked(dim);
    enableMonitorFader(enabled);
}

void MasterAudioMixer::enableMonitorFader(bool enabled)
{
    bool mute = false;
    if (m_monitor.getMute(mute))
        m_monitorDial->setEnabled(enabled && !mute);
}

void MasterAudioMixer::paintEvent(QPaintEvent*)
{
    static const SwitcherPixmap housing = audioPixmap(":/AudioMixer_Knob_Solo_Housing.png");
    QPainter p(this);
    p.drawPixmap(0, height() - housing.logicalHeight() - 5, housing);
}

// The fade-to-black model (the block's rate, the mixer's audio follow) and
// the palette that enables the audio box only for the first block.
#include "FadeToBlackPalette.h"

#include "SidebarContainer.h"

#include <QCoreApplication>

// Carries the fade rate and the audio follow setting between the switcher and the palette. The
// model listens through two callbacks, one on the mix-effect block and one on the audio mixer, and
// passes their reports on as its own signals. The widget turns its controls into signals, and
// connectModel joins both sides in both directions. An edit thus goes from control to widget to
// model to switcher, and the value comes back along the reverse path.
SidebarModelFadeToBlack::SidebarModelFadeToBlack(IQMXSwitcherMixEffectBlock* block, IQMXSwitcherAudioMixer* audioMixer,
                                                 QObject* parent)
    : SidebarBlockModel(parent), m_block(block), m_audioMixer(audioMixer),
      m_callback(new APIFadeToBlackCallback(block, this)), m_audioCallback(new APIAudioMixerCallback(audioMixer, this))
{
    connect(m_callback, &APIFadeToBlackCallback::rateChanged, this, &SidebarModelFadeToBlack::rateChanged);
    connect(m_audioCallback, &APIAudioMixerCallback::followFadeToBlackChanged, this,
            &SidebarModelFadeToBlack::audioFollowsChanged);
}

// Listeners have to be connected before this runs, because a Qt signal is not kept for those that
// connect later.
void SidebarModelFadeToBlack::flush()
{
    m_callback->flush();
    m_audioCallback->flush();
}

// A write the switcher refused or kept brings no notice: after each the
// palette is told what the switcher holds.
void SidebarModelFadeToBlack::userChangedRate(int rate)
{
    m_block->SetInt(qmxMEFadeToBlackRate, std::int64_t(rate));
    m_callback->handleNotify(qmxMEFadeToBlackRate);
}

void SidebarModelFadeToBlack::userChangedAudioFollows(bool audioFollows)
{
    m_audioMixer->SetProgramOutFollowFadeToBlack(audioFollows ? 1 : 0);
    m_audioCallback->Notify(qmxAudioMixerProgramOutFollowFadeToBlackChanged);
}

SidebarWidgetFadeToBlack::SidebarWidgetFadeToBlack(QWidget* parent) : SidebarWidgetSwitchingModel(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_border = new SidebarWidgetBorder(this, true);
    m_rate = new SidebarRateEdit(this);
    m_rateLabel = new SidebarWidgetRateEditLabel(SidebarWidgetLabel::Text, this);
    m_rateLabel->setText(QCoreApplication::translate("SidebarWidgetFadeToBlack", "Rate:"));
    m_rateLabel->setRateEdit(m_rate);
    m_audioFollow = new SidebarWidgetCheckBox(
        QCoreApplication::translate("SidebarWidgetFadeToBlack", "Audio Follow Video", "sidebar fade to black checkbox"),
        this);
    connect(m_rate, &SidebarRateEdit::framesChanged, this, &SidebarWidgetFadeToBlack::rateChanged);
    // clicked comes from the user's click and not from setChecked, so a value shown by
    // setAudioFollows is not sent back to the mixer as a new edit.
    connect(m_audioFollow, &QAbstractButton::clicked, this, &SidebarWidgetFadeToBlack::audioFollowsChanged);
    // No model is connected yet, so the audio box starts out disabled and unticked.
    layoutWidget(false);
}

void SidebarWidgetFadeToBlack::connectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelFadeToBlack*>(object);
    // An object of another type is ignored, and the layout and the box stay as they were.
    if (!model)
        return;
    connect(model, &SidebarModelFadeToBlack::rateChanged, this, &SidebarWidgetFadeToBlack::setRate);
    connect(this, &SidebarWidgetFadeToBlack::rateChanged, model, &SidebarModelFadeToBlack::userChangedRate);
    connect(model, &SidebarModelFadeToBlack::audioFollowsChanged, this, &SidebarWidgetFadeToBlack::setAudioFollows);
    connect(this, &SidebarWidgetFadeToBlack::audioFollowsChanged, model,
            &SidebarModelFadeToBlack::userChangedAudioFollows);
    // The audio mixer has one follow setting: it is offered on the first
    // block only.
    layoutWidget(models().indexOf(qobject_cast<SidebarBlockModel*>(model)) == 0);
}

void SidebarWidgetFadeToBlack::setRate(int frames) { m_rate->setFrames(frames); }

void SidebarWidgetFadeToBlack::setAudioFollows(bool audioFollows)
{
    // A disabled box stays unticked whatever the mixer reports. Enabling it does not bring the
    // tick back; that takes the next report.
    m_audioFollow->setChecked(m_audioFollow->isEnabled() && audioFollows);
}

void SidebarWidgetFadeToBlack::layoutWidget(bool audioFollowEnabled)
{
    setFixedSize(304, 57);
    m_rateLabel->setMaximumWidth(40);
    m_rateLabel->move(16, 16);
    m_rate->move(69, 16);
    // QRect::right() is left + width - 1, so the 1 gives the true edge and 21 is the gap. With a
    // rate field 60 wide, right() is 69 + 60 - 1 = 128 and the box starts at 150.
    m_audioFollow->setGeometry(m_rate->geometry().right() + 1 + 21, 16, 146, 25);
    m_audioFollow->setEnabled(audioFollowEnabled);
    // Clears a tick left over from the first block; as this is no click, nothing is written to the
    // mixer.
    if (!audioFollowEnabled)
        m_audioFollow->setChecked(false);
}

// The fade-to-black palette: the fade rate of the shown mix-effect block and
// whether the program audio follows the fade (an audio mixer setting, so it
// can only be changed while the first block is shown).
#pragma once

#include "APIAudio.h"
#include "APIMixEffectBlock.h"
#include "COMPtr.h"
#include "SidebarBlockModel.h"
#include "SidebarWidgets.h"

class SidebarRateEdit;
class SidebarWidgetCheckBox;
class SidebarWidgetRateEditLabel;

class SidebarModelFadeToBlack : public SidebarBlockModel {
    Q_OBJECT
public:
    SidebarModelFadeToBlack(IQMXSwitcherMixEffectBlock* block, IQMXSwitcherAudioMixer* audioMixer, QObject* parent);

Q_SIGNALS:
    void rateChanged(int rate);
    void audioFollowsChanged(bool audioFollows);

public Q_SLOTS:
    void flush() override;
    void userChangedRate(int rate);
    void userChangedAudioFollows(bool audioFollows);

private:
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
    COMPtr<IQMXSwitcherAudioMixer> m_audioMixer;
    APIFadeToBlackCallback* m_callback;
    APIAudioMixerCallback* m_audioCallback;
};

class SidebarWidgetFadeToBlack : public SidebarWidgetSwitchingModel {
    Q_OBJECT
public:
    explicit SidebarWidgetFadeToBlack(QWidget* parent = nullptr);
    void connectModel(QObject* model) override;

    SidebarRateEdit* rateEdit() const { return m_rate; }
    SidebarWidgetCheckBox* audioFollowBox() const { return m_audioFollow; }

Q_SIGNALS:
    void rateChanged(int frames);
    void audioFollowsChanged(bool audioFollows);

public Q_SLOTS:
    void setRate(int frames);
    void setAudioFollows(bool audioFollows);

private:
    void layoutWidget(bool audioFollowEnabled);

    SidebarWidgetBorder* m_border;
    SidebarRateEdit* m_rate;
    SidebarWidgetRateEditLabel* m_rateLabel;
    SidebarWidgetCheckBox* m_audioFollow;
};

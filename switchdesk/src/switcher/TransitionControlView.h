// The transition section of a mix-effect block: next transition (BKGD and
// KEY 1-4 with their ON AIR buttons), transition style, PREV TRANS, CUT,
// AUTO and the rate box. Presses go to the switcher; only its reports
// light the buttons.
#pragma once

#include "COMPtr.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlWidgets.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

// Declares one widget that groups a mix-effect block's transition controls with the switcher
// interfaces and callback objects behind them. The block is chosen by the index given at
// construction, while the switcher arrives separately through setSwitcher. The press, click and
// rate slots take the operator's input; the slots named for changes take state such as the frames
// remaining. The accessors give outside code the child controls themselves.
class APIKeyCallback;
class APITransitionCallback;
class APITransitionParametersCallback;
class QGridLayout;
class QSignalMapper;

class TransitionControlView : public QWidget {
    Q_OBJECT
public:
    explicit TransitionControlView(int blockIndex, QWidget* parent = nullptr);
    ~TransitionControlView() override;

    void setSwitcher(IQMXSwitcher* switcher);

    SwitcherControlButton* keyButton(int i) const;
    SwitcherControlButton* onAirButton(int i) const;
    // The pointer is null once the button has been destroyed, because the member behind it is a
    // QPointer; the same holds for the next four accessors.
    SwitcherControlButton* bkgdButton() const { return m_bkgd; }
    SwitcherControlButton* prevTransButton() const { return m_prevTrans; }
    SwitcherControlButton* cutButton() const { return m_cut; }
    SwitcherControlButton* autoButton() const { return m_auto; }
    SwitcherControlRateEdit* rateEdit() const { return m_rate; }
    // MIX, DIP, WIPE, STING, DVE.
    QList<SwitcherControlButton*> styleButtons() const { return m_styleButtons; }
    int requestedStyle() const { return m_requestedStyle; }

public Q_SLOTS:
    void setCutLit(bool lit);

protected Q_SLOTS:
    void onOnAirButtonPressed(int index);
    void onKeyButtonPressed(int index);
    void onTransitionStyleButtonPressed(int index);
    void onBkgdButtonClicked();
    void onBkgdButtonDoubleClicked();
    void onPrevTransButtonPressed();
    void onCutButtonPressed();
    void onAutoButtonPressed();
    void onTransitionRateChange(int frames);
    void onTransitionStylesChange();
    void onTransitionSelectionsChange();
    void onTransitionFramesRemainingChanged(int frames);
    void onInTransitionChanged(bool inTransition);
    void onPreviewTransitionChanged(bool previewTransition);
    void onAirParameterChanged();
    void transitionRateEnableDisable();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void detach();
    void attach();
    void rebuild();
    void flush();
    SwitcherControlButton* styleButton(std::uint32_t style) const;

    int m_blockIndex;
    // A signal mapper re-emits a plain signal with an integer registered for its sender, which
    // suits the slots above that take an index.
    QSignalMapper* m_onAirMapper;
    QSignalMapper* m_keyMapper;
    QSignalMapper* m_styleMapper;
    QGridLayout* m_grid;
    SwitcherControlBorder* m_nextBorder = nullptr;
    SwitcherControlBorder* m_styleBorder = nullptr;
    QPointer<SwitcherControlButton> m_prevTrans;
    QPointer<SwitcherControlButton> m_auto;
    QPointer<SwitcherControlButton> m_cut;
    QPointer<SwitcherControlButton> m_bkgd;
    QPointer<SwitcherControlRateEdit> m_rate;
    // These three lists hold plain pointers, which do not turn null when a button is deleted,
    // unlike the QPointer members above.
    QList<SwitcherControlButton*> m_keyButtons;
    QList<SwitcherControlButton*> m_onAirButtons;
    QList<SwitcherControlButton*> m_styleButtons;
    int m_requestedStyle = 0;

    // Members are destroyed in reverse order of declaration, so the parameter interfaces,
    // callbacks and keys below are let go before the block, and the block before the switcher.
    // Keep this order when adding a member.
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
    QList<COMPtr<IQMXSwitcherKey>> m_keys;
    QList<QSharedPointer<APIKeyCallback>> m_keyCallbacks;
    QSharedPointer<APITransitionCallback> m_transition;
    COMPtr<IQMXSwitcherTransitionParameters> m_parameters;
    QSharedPointer<APITransitionParametersCallback> m_parametersCallback;
    COMPtr<IQMXSwitcherTransitionMixParameters> m_mix;
    COMPtr<IQMXSwitcherTransitionDipParameters> m_dip;
    COMPtr<IQMXSwitcherTransitionWipeParameters> m_wipe;
    COMPtr<IQMXSwitcherTransitionDVEParameters> m_dve;
    COMPtr<IQMXSwitcherTransitionStingerParameters> m_stinger;
};

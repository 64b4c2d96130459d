// The right-hand column of a mix-effect block: one column per downstream
// keyer on the first block (TIE, rate, ON AIR, AUTO) and the block's fade
// to black. Presses go to the switcher; the controls follow its reports.
#pragma once

#include "COMPtr.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlWidgets.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QSignalMapper>
#include <QVarLengthArray>
#include <QWidget>

// Keeps one column of controls for each downstream keyer, plus one for the fade to black, in step
// with the switcher. User actions and switcher reports travel separately. Presses and rate edits
// reach the slots with a keyer index, while report slots such as onTieChanged take only the new
// value. The key objects and their callback wrappers sit in two separate arrays beside the
// mappers.
class APIDownstreamKeyCallback;
class APIFadeToBlackCallback;
class QGridLayout;

// Routes each keyer's rate box to the keyer it belongs to.
class RateMapper : public QSignalMapper {
    Q_OBJECT
public:
    explicit RateMapper(QObject* parent = nullptr) : QSignalMapper(parent) {}
    void addRateEdit(QObject* edit, int index);

Q_SIGNALS:
    // Carries the index together with the new value, which the single-argument mapped signals of
    // QSignalMapper cannot do.
    void rateMapped(int index, int frames);

public Q_SLOTS:
    void rateMap(int frames);

private:
    // The objects serve only as lookup keys, so the map itself does not own the edits.
    QMap<QObject*, int> m_indexes;
};

class DownStreamKeyerView : public QWidget {
    Q_OBJECT
public:
    explicit DownStreamKeyerView(int blockIndex, QWidget* parent = nullptr);
    ~DownStreamKeyerView() override;

    void setSwitcher(IQMXSwitcher* switcher);

    int keyerCount() const { return m_keyers.size(); }
    SwitcherControlButton* tieButton(int keyer) const;
    SwitcherControlButton* onAirButton(int keyer) const;
    SwitcherControlButton* autoButton(int keyer) const;
    SwitcherControlRateEdit* keyerRateEdit(int keyer) const;
    SwitcherControlButton* ftbButton() const { return m_ftbButton; }
    SwitcherControlRateEdit* ftbRateEdit() const { return m_ftbRate; }

protected Q_SLOTS:
    void onTieButtonPressed(int index);
    void onOnAirButtonPressed(int index);
    void onAutoButtonPressed(int index);
    void onKeyRateChange(int index, int frames);
    void onFTBButtonPressed();
    void onFTBRateChange(int frames);
    void onTieChanged(bool on);
    void onOnAirChanged(bool on);
    void onAutoChanged(bool on);
    void onRateChanged(int frames);
    void onFTBRateChanged(int frames);
    void onFTBStateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void findObjects();
    void buildControls();
    void blockMappers(bool blocked);
    int senderKeyer() const;

    int m_blockIndex;
    QGridLayout* m_grid;
    // A QPointer turns null when its widget is deleted, so ftbButton and ftbRateEdit can return
    // null.
    QPointer<SwitcherControlButton> m_ftbButton;
    QPointer<SwitcherControlRateEdit> m_ftbRate;
    SwitcherControlBorder* m_keyerBorder = nullptr;
    SwitcherControlBorder* m_ftbBorder = nullptr;
    QSignalMapper* m_tieMapper;
    QSignalMapper* m_onAirMapper;
    QSignalMapper* m_autoMapper;
    RateMapper* m_rateMapper;
    COMPtr<IQMXSwitcher> m_switcher;
    // Two is the inline capacity, not a limit: a third entry moves the array to the heap.
    QVarLengthArray<QSharedPointer<APIDownstreamKeyCallback>, 2> m_keyerWrappers;
    QVarLengthArray<COMPtr<IQMXSwitcherDownstreamKey>, 2> m_keyers;
    QSharedPointer<APIFadeToBlackCallback> m_ftbWrapper;
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
};

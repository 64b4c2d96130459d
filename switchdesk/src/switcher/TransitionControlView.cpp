// The transition section: next transition and key ON AIR buttons, the style
// buttons, PREV TRANS, CUT, AUTO and the rate; presses go to the switcher and
// only its reports light the buttons.
#include "TransitionControlView.h"

#include "APIKey.h"
#include "APIMixEffectBlock.h"
#include "APITransition.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlWidgets.h"
#include "TimerFlipFlop.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPainter>
#include <QSignalMapper>
#include <QSpacerItem>

namespace {
// Selection bit for each key button: index i gives 2 << i, so KEY 3 (index 2) is 8. The same bits
// are toggled in the next selection on a press and tested in the current one for the ON AIR
// lights.
constexpr std::uint32_t kKeyBits[4] = {2, 4, 8, 16};

// Clamps the index, so a value past the end reads the last entry and not beyond the table: index 7
// gives 16, the same as index 3.
std::uint32_t keyBit(int index) { return kKeyBits[qBound(0, index, 3)]; }

// Left-to-right order of the style buttons. rebuild() pairs each entry with the caption at the
// same place in styleNames, so the two tables must be changed together.
const std::uint32_t kStyles[5] = {qmxTransitionStyleMix, qmxTransitionStyleDip, qmxTransitionStyleWipe,
                                  qmxTransitionStyleStinger, qmxTransitionStyleDVE};
} // namespace

// The mappers live as long as the view and are connected once, here; rebuild() only maps fresh
// buttons into them. The grid stays empty until setSwitcher() is given a switcher.
TransitionControlView::TransitionControlView(int blockIndex, QWidget* parent)
    : QWidget(parent), m_blockIndex(blockIndex)
{
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_onAirMapper = new QSignalMapper(this);
    m_keyMapper = new QSignalMapper(this);
    m_styleMapper = new QSignalMapper(this);
    connect(m_keyMapper, &QSignalMapper::mappedInt, this, &TransitionControlView::onKeyButtonPressed);
    connect(m_onAirMapper, &QSignalMapper::mappedInt, this, &TransitionControlView::onOnAirButtonPressed);
    connect(m_styleMapper, &QSignalMapper::mappedInt, this, &TransitionControlView::onTransitionStyleButtonPressed);
}

TransitionControlView::~TransitionControlView() { detach(); }

// Moves the whole section to another switcher. The order matters: attach() finds the keys and
// style interfaces that decide which buttons rebuild() enables, and flush() comes last so that
// what is reported lands on the new buttons. With null, everything is let go and the view is only
// disabled.
void TransitionControlView::setSwitcher(IQMXSwitcher* switcher)
{
    setEnabled(switcher != nullptr);
    // Passing the same switcher again skips this assignment but still detaches, reattaches and
    // rebuilds everything below.
    if (switcher != m_switcher.get())
        m_switcher = COMPtr<IQMXSwitcher>(switcher);
    detach();
    if (!switcher)
        return; // the last buttons stay, disabled with the view
    attach();
    rebuild();
    flush();
}

// Leaves m_block, m_parameters and m_keys empty, which is what the press and report handlers test
// before acting. Buttons that outlive this call therefore do nothing when pressed.
void TransitionControlView::detach()
{
    m_block.release();
    m_keyCallbacks.clear();
    m_keys.clear();
    m_transition.reset();
    m_parametersCallback.reset();
    m_parameters.release();
    m_mix.release();
    m_dip.release();
    m_wipe.release();
    m_dve.release();
    m_stinger.release();
}

// Finds the block and subscribes to it. Each early return leaves a usable, emptier state: without
// a block no press has an effect, and with a block but no transition parameters CUT, AUTO and PREV
// TRANS still reach the switcher while no key is listed.
void TransitionControlView::attach()
{
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) < 0 ||
        !blocks)
        return;
    COMPtr<IQMXSwitcherMixEffectBlock> block;
    // Blocks are known only by their place in the iteration: m_blockIndex 1 keeps the second one.
    // The loop runs on to the end after a match, and an index past the last block leaves m_block
    // null.
    for (int position = 0; blocks->Next(block.releaseAndGetAddressOf()) == S_OK && block; ++position)
        if (position == m_blockIndex)
            m_block = block;
    if (!m_block)
        return;
    m_parameters = m_block.query<IQMXSwitcherTransitionParameters>();
    if (!m_parameters)
        return;

    // The callbacks get no QObject parent because the shared pointers own them; a parent would
    // delete them a second time.
    m_transition.reset(new APITransitionCallback(m_block.get(), nullptr));
    m_parametersCallback.reset(new APITransitionParametersCallback(m_parameters.get(), nullptr));
    APITransitionCallback* t = m_transition.data();
    connect(t, &APITransitionCallback::framesRemainingChanged, this,
            &TransitionControlView::onTransitionFramesRemainingChanged);
    // The start or end of a transition changes three things: the AUTO light, the ON AIR lights of
    // the keys taking part, and whether the rate may be edited.
    connect(t, &APITransitionCallback::inTransitionChanged, this, &TransitionControlView::onInTransitionChanged);
    connect(t, &APITransitionCallback::inTransitionChanged, this, &TransitionControlView::onAirParameterChanged);
    connect(t, &APITransitionCallback::inTransitionChanged, this, &TransitionControlView::transitionRateEnableDisable);
    connect(t, &APITransitionCallback::previewTransitionChanged, this,
            &TransitionControlView::onPreviewTransitionChanged);
    APITransitionParametersCallback* pc = m_parametersCallback.data();
    // Current and next style share one slot, as do the two selections below, because each button's
    // look depends on comparing the pair; the slot reads both afresh and ignores which one
    // changed.
    connect(pc, &APITransitionParametersCallback::styleChanged, this, &TransitionControlView::onTransitionStylesChange);
    connect(pc, &APITransitionParametersCallback::nextStyleChanged, this,
            &TransitionControlView::onTransitionStylesChange);
    connect(pc, &APITransitionParametersCallback::nextStyleChanged, this,
            &TransitionControlView::transitionRateEnableDisable);
    connect(pc, &APITransitionParametersCallback::selectionChanged, this,
            &TransitionControlView::onTransitionSelectionsChange);
    connect(pc, &APITransitionParametersCallback::nextSelectionChanged, this,
            &TransitionControlView::onTransitionSelectionsChange);

    COMPtr<IQMXSwitcherKeyIterator> keys;
    if (m_block->CreateIterator(IID_IQMXSwitcherKeyIterator, keys.releaseAndGetVoidAddressOf()) >= 0 && keys) {
        COMPtr<IQMXSwitcherKey> key;
        while (keys->Next(key.releaseAndGetAddressOf()) == S_OK && key) {
            // The size is read before the append, so the first key's callback gets 0 and the
            // second 1. This position also serves as the mapper id and as the index for keyBit(),
            // so m_keys must keep the iteration order.
            QSharedPointer<APIKeyCallback> cb(new APIKeyCallback(key.get(), m_keys.size(), nullptr));
            m_keys.append(key);
            m_keyCallbacks.append(cb);
            connect(cb.data(), &APIKeyCallback::onAirChanged, this, &TransitionControlView::onAirParameterChanged);
        }
    }

    // Any of these may come back null. rebuild() disables STING and DVE when theirs is, and
    // onTransitionRateChange() checks each before use.
    m_mix = m_block.query<IQMXSwitcherTransitionMixParameters>();
    m_dip = m_block.query<IQMXSwitcherTransitionDipParameters>();
    m_wipe = m_block.query<IQMXSwitcherTransitionWipeParameters>();
    m_dve = m_block.query<IQMXSwitcherTransitionDVEParameters>();
    m_stinger = m_block.query<IQMXSwitcherTransitionStingerParameters>();
}

// Throws away every button and lays the section out again for the keys and styles attach() found.
// It must run after attach(), since it reads m_keys, m_stinger and m_dve.
void TransitionControlView::rebuild()
{
    // Taking an item out of a layout deletes neither it nor its widget, so both are deleted here.
    // For a spacer widget() is null and that delete does nothing. The mappers drop a deleted
    // button's mapping by themselves.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    delete m_nextBorder;
    delete m_styleBorder;
    m_nextBorder = m_styleBorder = nullptr;
    // These lists hold plain pointers to the buttons just deleted, so they must be emptied before
    // anything reads them.
    m_keyButtons.clear();
    m_onAirButtons.clear();
    m_styleButtons.clear();

    auto next = [](const char* text) { return QCoreApplication::translate("next transition", text); };
    auto style = [](const char* text) { return QCoreApplication::translate("transition style", text); };
    const int keyCount = m_keys.size();
    // Columns in use: BKGD plus the keys, but at least the five that the style row needs. Two keys
    // give 5 and put the closing spacer in column 6; six keys would give 7 and column 8.
    const int span = qMax(keyCount + 1, 5);

    m_grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    m_grid->addWidget(new SwitcherControlLabel(next("Next Transition"), this, UiColours::textDim), 0, 1, 1, 5,
                      Qt::AlignLeft);
    // Four key columns are laid out whatever the switcher has. With two keys, KEY 3 and KEY 4 are
    // disabled and get no mapping, so they cannot send an index outside m_keys. Column 1 is left
    // for BKGD, hence 2 + i.
    for (int i = 0; i < 4; ++i) {
        auto* onAir = new SwitcherControlButton(next("ON\nAIR"), this);
        auto* key = new SwitcherControlButton(next("KEY %1").arg(i + 1), this);
        connect(onAir, &QPushButton::pressed, m_onAirMapper, qOverload<>(&QSignalMapper::map));
        connect(key, &QPushButton::pressed, m_keyMapper, qOverload<>(&QSignalMapper::map));
        if (i < keyCount) {
            m_onAirMapper->setMapping(onAir, i);
            m_keyMapper->setMapping(key, i);
        } else {
            onAir->setEnabled(false);
            key->setEnabled(false);
        }
        m_grid->addWidget(onAir, 1, 2 + i);
        m_grid->addWidget(key, 3, 2 + i);
        m_onAirButtons.append(onAir);
        m_keyButtons.append(key);
    }
    // The Maximum policy makes 52 the preferred height of this gap and lets it shrink when the
    // view is low; the gap in row 7 works the same way.
    m_grid->addItem(new QSpacerItem(40, 52, QSizePolicy::Expanding, QSizePolicy::Maximum), 2, 1);
    m_grid->setRowMinimumHeight(2, 0);
    m_grid->setRowStretch(2, 100);
    m_bkgd = new SwitcherControlButton(next("BKGD"), this);
    m_bkgd->setDoubleClickEnabled(true);
    connect(m_bkgd.data(), &QPushButton::pressed, this, &TransitionControlView::onBkgdButtonClicked);
    connect(m_bkgd.data(), &SwitcherControlButton::doubleClicked, this,
            &TransitionControlView::onBkgdButtonDoubleClicked);
    m_grid->addWidget(m_bkgd, 3, 1);
    m_grid->addItem(new QSpacerItem(40, 40, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 1, 1, span);
    m_grid->setRowStretch(4, 100);

    m_grid->addWidget(new SwitcherControlLabel(style("Transition Style"), this, UiColours::textDim), 5, 1, 1, 5,
                      Qt::AlignLeft);
    const char* styleNames[5] = {"MIX", "DIP", "WIPE", "STING", "DVE"};
    for (int i = 0; i < 5; ++i) {
        auto* b = new SwitcherControlButton(style(styleNames[i]), this);
        connect(b, &QPushButton::pressed, m_styleMapper, qOverload<>(&QSignalMapper::map));
        // The id is the style code itself, not the button's position.
        // onTransitionStyleButtonPressed() receives that code, and styleButton() uses it to look
        // the button up again.
        m_styleMapper->setMapping(b, int(kStyles[i]));
        if (kStyles[i] == qmxTransitionStyleStinger)
            b->setEnabled(bool(m_stinger));
        else if (kStyles[i] == qmxTransitionStyleDVE)
            b->setEnabled(bool(m_dve));
        m_grid->addWidget(b, 6, 1 + i);
        m_styleButtons.append(b);
    }
    m_grid->addItem(new QSpacerItem(40, 52, QSizePolicy::Expanding, QSizePolicy::Maximum), 7, 1, 1, span);
    m_grid->setRowStretch(7, 100);
    m_grid->setRowMinimumHeight(7, 0);

    m_prevTrans = new SwitcherControlButton(style("PREV\nTRANS"), this);
    m_cut = new SwitcherControlButton(style("CUT"), this);
    m_auto = new SwitcherControlButton(style("AUTO"), this);
    m_rate = new SwitcherControlRateEdit(this);
    connect(m_prevTrans.data(), &QPushButton::pressed, this, &TransitionControlView::onPrevTransButtonPressed);
    connect(m_cut.data(), &QPushButton::pressed, this, &TransitionControlView::onCutButtonPressed);
    connect(m_auto.data(), &QPushButton::pressed, this, &TransitionControlView::onAutoButtonPressed);
    connect(m_rate.data(), &SwitcherControlRateEdit::rateChanged, this, &TransitionControlView::onTransitionRateChange);
    m_grid->addWidget(m_prevTrans, 8, 1);
    m_grid->addWidget(m_cut, 8, 3);
    m_grid->addWidget(m_auto, 8, 4);
    m_grid->addWidget(m_rate, 8, 5);

    // Counterpart of the expanding spacer in column 0: the two share the spare width, which keeps
    // the buttons together between them.
    m_grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, span + 1);

    m_nextBorder = new SwitcherControlBorder(this, this);
    m_styleBorder = new SwitcherControlBorder(this, this);
    // Sorts the buttons into two borders by grid row: the keys in row 3 go to the upper one, CUT
    // in row 8 to the lower one. Spacers have no widget, so the cast gives null and they are
    // passed over.
    for (int i = 0; i < m_grid->count(); ++i) {
        auto* b = qobject_cast<SwitcherControlButton*>(m_grid->itemAt(i)->widget());
        if (!b)
            continue;
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        m_grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        (row <= 4 ? m_nextBorder : m_styleBorder)->addWidget(b);
    }
    update();
}

// Has the callbacks report so that new buttons take on the switcher's state. The pointers are null
// if attach() stopped early.
void TransitionControlView::flush()
{
    if (m_transition)
        m_transition->flush();
    if (m_parametersCallback)
        m_parametersCallback->flush();
    for (const auto& cb : qAsConst(m_keyCallbacks))
        cb->flush();
}

// An index outside the list gives null instead of an assertion, so callers must check the result;
// onAirButton() behaves the same.
SwitcherControlButton* TransitionControlView::keyButton(int i) const { return m_keyButtons.value(i, nullptr); }

SwitcherControlButton* TransitionControlView::onAirButton(int i) const { return m_onAirButtons.value(i, nullptr); }

// Looks the button up by its mapper id. A style without a button gives null, which
// onTransitionStylesChange() tolerates because no listed button equals null.
SwitcherControlButton* TransitionControlView::styleButton(std::uint32_t style) const
{
    return qobject_cast<SwitcherControlButton*>(m_styleMapper->mapping(int(style)));
}

// None of the report handlers below touches the CUT light; it changes only through this call.
void TransitionControlView::setCutLit(bool lit)
{
    if (m_cut)
        m_cut->setStyle(lit ? SwitcherControlButton::Red : SwitcherControlButton::Clear, false);
}

// ---------------------------------------------------------------- presses

void TransitionControlView::onKeyButtonPressed(int index)
{
    if (!m_parameters)
        return;
    QMXSwitcherTransitionSelection next{};
    if (m_parameters->GetNextTransitionSelection(&next) < 0)
        return;
    // XOR turns just this key's bit over: a next selection of 6 with KEY 2 (bit 4) pressed becomes
    // 2, and pressing again restores 6. The button is not restyled here but when the changed
    // selection is reported.
    m_parameters->SetNextTransitionSelection(QMXSwitcherTransitionSelection(next ^ keyBit(index)));
}

void TransitionControlView::onBkgdButtonClicked()
{
    if (!m_parameters)
        return;
    QMXSwitcherTransitionSelection next{};
    if (m_parameters->GetNextTransitionSelection(&next) < 0)
        return;
    m_parameters->SetNextTransitionSelection(QMXSwitcherTransitionSelection(next ^ qmxTransitionSelectionBackground));
}

// Makes the next transition cover exactly the keys now on air, or the background alone if there
// are none. The first click has already toggled the background through onBkgdButtonClicked(); that
// does not matter, because a whole selection is written here.
void TransitionControlView::onBkgdButtonDoubleClicked()
{
    if (!m_parameters)
        return;
    std::uint32_t bits = 0;
    for (const auto& key : qAsConst(m_keys)) {
        BOOL onAir = 0;
        // A failed read abandons the whole action, so a selection that lacks some of the keys on
        // air is not written.
        if (key->GetOnAir(&onAir) < 0)
            return;
        if (!onAir)
            continue;
        QMXSwitcherTransitionSelection mask{};
        if (key->GetTransitionSelectionMask(&mask) < 0)
            return;
        // Masks are merged as the keys report them: 2 and 8 give 10.
        bits |= mask;
    }
    m_parameters->SetNextTransitionSelection(
        QMXSwitcherTransitionSelection(bits ? bits : std::uint32_t(qmxTransitionSelectionBackground)));
}

void TransitionControlView::onOnAirButtonPressed(int index)
{
    if (index < 0 || index >= m_keys.size())
        return;
    // Goes by the key's own flag, not by its light, which is also on for a key that is merely
    // taking part in a running transition.
    BOOL onAir = 0;
    if (m_keys[index]->GetOnAir(&onAir) < 0)
        return;
    m_keys[index]->SetOnAir(!onAir);
}

void TransitionControlView::onPrevTransButtonPressed()
{
    if (!m_block)
        return;
    BOOL on = 0;
    if (m_block->GetFlag(qmxMEPreviewTransition, &on) < 0)
        return;
    m_block->SetFlag(qmxMEPreviewTransition, !on);
}

void TransitionControlView::onCutButtonPressed()
{
    if (m_block)
        m_block->PerformCut();
}

void TransitionControlView::onAutoButtonPressed()
{
    if (m_block)
        m_block->PerformAutoTransition();
}

void TransitionControlView::onTransitionStyleButtonPressed(int index)
{
    if (!m_parameters)
        return;
    // Despite its name, index carries the style code that rebuild() mapped to the button.
    const std::uint32_t code = std::uint32_t(index);
    // The request is remembered only if the switcher accepted it; onTransitionStylesChange() uses
    // it to decide which style the palette shows.
    if (m_parameters->SetNextTransitionStyle(QMXSwitcherTransitionStyle(code)) >= 0)
        m_requestedStyle = int(code);
}

// Each style has its own rate, so the new value goes to the style the switcher holds as next at
// this moment. If that style cannot be read, no rate is changed.
void TransitionControlView::onTransitionRateChange(int frames)
{
    if (!m_parameters)
        return;
    QMXSwitcherTransitionStyle next{};
    if (m_parameters->GetNextTransitionStyle(&next) < 0)
        return;
    const std::uint32_t rate = std::uint32_t(frames);
    switch (next) {
    case qmxTransitionStyleMix:
        if (m_mix)
            m_mix->SetRate(rate);
        break;
    case qmxTransitionStyleDip:
        if (m_dip)
            m_dip->SetRate(rate);
        break;
    case qmxTransitionStyleWipe:
        if (m_wipe)
            m_wipe->SetRate(rate);
        break;
    case qmxTransitionStyleDVE:
        if (m_dve)
            m_dve->SetRate(rate);
        break;
    default: // a stinger's length is its clip's
        break;
    }
}

// ---------------------------------------------------------------- reports

void TransitionControlView::onTransitionSelectionsChange()
{
    if (!m_parameters)
        return;
    QMXSwitcherTransitionSelection current{}, next{};
    if (m_parameters->GetTransitionSelection(&current) < 0 || m_parameters->GetNextTransitionSelection(&next) < 0)
        return;
    // Colour shows the next selection, flashing shows that it differs from the current one. With
    // current 2 and next 6, KEY 1 and KEY 2 are both yellow and flash until the two selections
    // agree.
    const bool flashing = current != next;
    for (int i = 0; i < m_keyButtons.size(); ++i)
        m_keyButtons[i]->setStyle((next & keyBit(i)) ? SwitcherControlButton::Yellow : SwitcherControlButton::Clear,
                                  flashing);
    if (m_bkgd)
        m_bkgd->setStyle((next & qmxTransitionSelectionBackground) ? SwitcherControlButton::Yellow
                                                                    : SwitcherControlButton::Clear,
                         flashing);
}

void TransitionControlView::onTransitionStylesChange()
{
    if (!m_parameters)
        return;
    QMXSwitcherTransitionStyle current{}, next{};
    if (m_parameters->GetTransitionStyle(&current) < 0 || m_parameters->GetNextTransitionStyle(&next) < 0)
        return;
    SwitcherControlButton* currentButton = styleButton(current);
    SwitcherControlButton* nextButton = current != next ? styleButton(next) : nullptr;
    // With MIX current and WIPE next, MIX flashes yellow and WIPE is steady yellow. When both are
    // the same style, only that button is lit, without flashing.
    for (SwitcherControlButton* b : qAsConst(m_styleButtons)) {
        if (b == currentButton)
            b->setStyle(SwitcherControlButton::Yellow, current != next);
        else if (b == nextButton)
            b->setStyle(SwitcherControlButton::Yellow, false);
        else
            b->setStyle(SwitcherControlButton::Clear, false);
    }
    // A request of 0 makes the palette follow the current style. Otherwise it moves only when the
    // style requested from this view turns up as current or next.
    if (m_requestedStyle == 0 || m_requestedStyle == int(current))
        UserModel::instance()->setActiveTransitionStyle(m_blockIndex, current);
    else if (m_requestedStyle == int(next))
        // Chosen here and waiting for the next transition: the palette shows
        // its settings now, while they can still be changed.
        UserModel::instance()->setActiveTransitionStyle(m_blockIndex, next);
    // Once current and next agree the request is settled. Unlike 0, the value -1 does not make the
    // palette follow the current style, so later changes made elsewhere leave it alone until a
    // style is chosen here again.
    if (current == next)
        m_requestedStyle = -1;
}

void TransitionControlView::onAirParameterChanged()
{
    if (m_keys.isEmpty() || !m_block || !m_parameters)
        return;
    BOOL inTransition = 0;
    QMXSwitcherTransitionSelection selection{};
    if (m_block->GetFlag(qmxMEInTransition, &inTransition) < 0 || m_parameters->GetTransitionSelection(&selection) < 0)
        return;
    // Bounded by both lists, since there are four buttons but any number of keys.
    for (int i = 0; i < m_keys.size() && i < m_onAirButtons.size(); ++i) {
        BOOL onAir = 0;
        // A key that cannot be read keeps its old light; the others are still updated.
        if (m_keys[i]->GetOnAir(&onAir) < 0)
            continue;
        // A key counts as on air for the whole of a transition it takes part in, even while its
        // own flag is off: with selection 4 and a transition running, the second button is red.
        const bool lit = onAir || (inTransition && (selection & keyBit(i)));
        m_onAirButtons[i]->setStyle(lit ? SwitcherControlButton::Red : SwitcherControlButton::Clear, false);
    }
}

// The light follows the block's transition state, whether or not AUTO was what started it.
void TransitionControlView::onInTransitionChanged(bool inTransition)
{
    if (m_auto)
        m_auto->setStyle(inTransition ? SwitcherControlButton::Red : SwitcherControlButton::Clear, false);
}

void TransitionControlView::onPreviewTransitionChanged(bool previewTransition)
{
    if (m_prevTrans)
        m_prevTrans->setStyle(previewTransition ? SwitcherControlButton::Red : SwitcherControlButton::Clear, false);
}

// The rate field shows the reported frames remaining, not the number last typed into it.
void TransitionControlView::onTransitionFramesRemainingChanged(int frames)
{
    if (m_rate)
        m_rate->setRate(frames);
}

void TransitionControlView::transitionRateEnableDisable()
{
    if (!m_parameters || !m_block || !m_rate)
        return;
    QMXSwitcherTransitionStyle next{};
    BOOL inTransition = 0;
    if (m_parameters->GetNextTransitionStyle(&next) < 0 || m_block->GetFlag(qmxMEInTransition, &inTransition) < 0)
        return;
    // The rate is locked while a transition runs, when the field is showing the frames left, and
    // for a stinger, for which onTransitionRateChange() sets nothing.
    m_rate->setEnabled(next != qmxTransitionStyleStinger && !inTransition);
}

void TransitionControlView::paintEvent(QPaintEvent*)
{
    {
        // The inner scope ends this painter before the borders are handed the same widget, because
        // Qt allows only one active painter on a widget at a time.
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(UiColours::viewBackground);
        p.drawRect(rect());
    }
    if (m_nextBorder)
        m_nextBorder->paint(this);
    if (m_styleBorder)
        m_styleBorder->paint(this);
}

// The downstream keyer and fade to black column: the mapper from each rate box
// to its keyer, the column's layout, presses sent to the switcher and its
// reports shown.
#include "DownStreamKeyerView.h"

#include "APIMixEffectBlock.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlWidgets.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPainter>
#include <QSpacerItem>

// ================================================================ rate mapper

void RateMapper::addRateEdit(QObject* edit, int index)
{
    // The index is stored twice for two directions. The mapping lets the view find a box from a
    // keyer's index, while m_indexes lets rateMap find the index from the box that sent the
    // signal.
    setMapping(edit, index);
    m_indexes.insert(edit, index);
    // Drops the entry when the box dies, so no dead pointer stays behind as a key. The pointer is
    // only compared here, never followed.
    connect(edit, &QObject::destroyed, this, [this](QObject* gone) { m_indexes.remove(gone); });
}

// Adds the keyer's index to a rate change, since QSignalMapper::map can't carry the frames along.
// If the box registered with index 1 sends 25, rateMapped(1, 25) goes out. It relies on sender(),
// so it works only as a slot called by a signal; an unregistered sender is ignored.
void RateMapper::rateMap(int frames)
{
    auto it = m_indexes.constFind(sender());
    if (it != m_indexes.constEnd())
        Q_EMIT rateMapped(it.value(), frames);
}

// ================================================================ view

DownStreamKeyerView::DownStreamKeyerView(int blockIndex, QWidget* parent) : QWidget(parent), m_blockIndex(blockIndex)
{
    // Qt won't clear the background, so paintEvent has to fill the whole widget.
    setAttribute(Qt::WA_NoSystemBackground);
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);
    // The mappers live as long as the view and are connected to it once here. Each buildControls
    // only registers new buttons and boxes with them.
    m_tieMapper = new QSignalMapper(this);
    m_onAirMapper = new QSignalMapper(this);
    m_autoMapper = new QSignalMapper(this);
    m_rateMapper = new RateMapper(this);
    connect(m_tieMapper, &QSignalMapper::mappedInt, this, &DownStreamKeyerView::onTieButtonPressed);
    connect(m_onAirMapper, &QSignalMapper::mappedInt, this, &DownStreamKeyerView::onOnAirButtonPressed);
    connect(m_autoMapper, &QSignalMapper::mappedInt, this, &DownStreamKeyerView::onAutoButtonPressed);
    connect(m_rateMapper, &RateMapper::rateMapped, this, &DownStreamKeyerView::onKeyRateChange);
}

// Silences the controls first, then drops the wrappers before the keyers and the block they were
// built from, and lets go of the switcher last.
DownStreamKeyerView::~DownStreamKeyerView()
{
    setEnabled(false);
    blockMappers(true);
    m_ftbWrapper.reset();
    m_keyerWrappers.clear();
    m_keyers.clear();
    m_block.release();
    m_switcher.release();
}

// Stops what the mappers send, not the buttons themselves. The fade to black button and rate box
// bypass the mappers and depend on the m_block checks in their own slots.
void DownStreamKeyerView::blockMappers(bool blocked)
{
    m_tieMapper->blockSignals(blocked);
    m_onAirMapper->blockSignals(blocked);
    m_autoMapper->blockSignals(blocked);
    m_rateMapper->blockSignals(blocked);
}

// Swaps the switcher and rebuilds the column. Passing the same switcher again keeps the pointer
// but still finds the keyers and builds the controls anew.
void DownStreamKeyerView::setSwitcher(IQMXSwitcher* switcher)
{
    setEnabled(switcher != nullptr);
    if (switcher != m_switcher.get())
        m_switcher = COMPtr<IQMXSwitcher>(switcher);
    // No press may reach a half-swapped set of keyers.
    blockMappers(true);
    m_ftbWrapper.reset();
    m_block.release();
    m_keyerWrappers.clear();
    m_keyers.clear();
    // Without a switcher the old controls stay in place, but the view is disabled and the mappers
    // remain blocked until a switcher is set.
    if (!switcher)
        return;
    // The order matters: buildControls makes one column for each keyer that findObjects put into
    // m_keyers.
    findObjects();
    buildControls();
    blockMappers(false);
    // The wrappers are flushed only now because a report arriving before buildControls would find
    // no new button or box to update.
    if (m_ftbWrapper)
        m_ftbWrapper->flush();
    for (const auto& w : qAsConst(m_keyerWrappers))
        w->flush();
}

// Finds this view's mix-effect block and, for block 0, the downstream keyers, and connects their
// wrappers to the report slots. If the iterator holds too few blocks, m_block stays null and the
// fade to black slots do nothing.
void DownStreamKeyerView::findObjects()
{
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) >= 0 &&
        blocks) {
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        for (int position = 0; blocks->Next(block.releaseAndGetAddressOf()) == S_OK && block; ++position) {
            // Blocks are known by their place in the iteration. For index 1 the first block is
            // passed over, position becomes 1 and the second is taken.
            if (position != m_blockIndex)
                continue;
            m_block = block;
            m_ftbWrapper.reset(new APIFadeToBlackCallback(block.get(), nullptr));
            auto* w = m_ftbWrapper.data();
            // Rate and frames remaining share a slot, so the box can show the countdown as well as
            // the rate.
            connect(w, &APIFadeToBlackCallback::framesRemainingChanged, this, &DownStreamKeyerView::onFTBRateChanged);
            connect(w, &APIFadeToBlackCallback::rateChanged, this, &DownStreamKeyerView::onFTBRateChanged);
            // Both flags lead to one slot without a value; it reads the two afresh, since the
            // button's look depends on their combination.
            connect(w, &APIFadeToBlackCallback::fullyBlackChanged, this, &DownStreamKeyerView::onFTBStateChanged);
            connect(w, &APIFadeToBlackCallback::inTransitionChanged, this, &DownStreamKeyerView::onFTBStateChanged);
            break;
        }
    }
    // Downstream keyers belong to the column of block 0. In other views m_keyers stays empty.
    if (m_blockIndex != 0)
        return;
    COMPtr<IQMXSwitcherDownstreamKeyIterator> keyers;
    if (m_switcher->CreateIterator(IID_IQMXSwitcherDownstreamKeyIterator, keyers.releaseAndGetVoidAddressOf()) < 0 ||
        !keyers)
        return;
    COMPtr<IQMXSwitcherDownstreamKey> keyer;
    while (keyers->Next(keyer.releaseAndGetAddressOf()) == S_OK && keyer) {
        // Taken before the append, so the wrapper's index equals the keyer's position in both
        // lists. Presses and reports find their keyer or button through this number.
        const int i = m_keyers.size();
        QSharedPointer<APIDownstreamKeyCallback> w(new APIDownstreamKeyCallback(keyer.get(), i, nullptr));
        m_keyers.append(keyer);
        m_keyerWrappers.append(w);
        connect(w.data(), &APIDownstreamKeyCallback::tieChanged, this, &DownStreamKeyerView::onTieChanged);
        connect(w.data(), &APIDownstreamKeyCallback::onAirChanged, this, &DownStreamKeyerView::onOnAirChanged);
        connect(w.data(), &APIDownstreamKeyCallback::autoChanged, this, &DownStreamKeyerView::onAutoChanged);
        connect(w.data(), &APIDownstreamKeyCallback::rateChanged, this, &DownStreamKeyerView::onRateChanged);
        connect(w.data(), &APIDownstreamKeyCallback::framesRemainingChanged, this,
                &DownStreamKeyerView::onRateChanged);
    }
}

// Clears the grid and fills it again: keyer columns at the top for block 0, fade to black at the
// bottom, and stretching spacers left and right that keep the columns centred.
void DownStreamKeyerView::buildControls()
{
    // takeAt hands over the item but not its widget, so both are deleted; a spacer has a null
    // widget, which delete accepts. The mappers forget the deleted buttons and boxes by
    // themselves.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The borders are not in the grid, so the loop above doesn't reach them. They refer to deleted
    // widgets and have to be made anew.
    delete m_keyerBorder;
    delete m_ftbBorder;
    m_keyerBorder = m_ftbBorder = nullptr;
    // QGridLayout keeps its rows, columns and their stretch after the items are gone, so an old
    // stretch of 100 would still take up space in the new layout.
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->setRowStretch(r, 0);
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);

    m_grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    // One past the last column in use, which is where the right spacer goes. Four keyers fill
    // columns 1 to 4 and give 5.
    int usedColumns = 1;
    if (m_blockIndex == 0) {
        m_keyerBorder = new SwitcherControlBorder(this, this);
        for (int i = 0; i < m_keyers.size(); ++i) {
            // Column 0 holds the left spacer, so keyer 0 is in column 1 and is labelled DSK 1.
            const int column = i + 1;
            auto* label = new SwitcherControlLabel(QStringLiteral("DSK %1").arg(i + 1), this, UiColours::textDim);
            auto* tie = new SwitcherControlButton(
                QCoreApplication::translate("DownStreamKeyerView", "TIE", "downstream keyer view"), this);
            auto* rate = new SwitcherControlRateEdit(this);
            auto* onAir = new SwitcherControlButton(
                QCoreApplication::translate("DownStreamKeyerView", "ON\nAIR", "downstream keyer view"), this);
            auto* autoButton = new SwitcherControlButton(
                QCoreApplication::translate("DownStreamKeyerView", "AUTO", "downstream keyer view"), this);
            // These indexes must match m_keyers, because the press slots use them to pick the
            // keyer.
            m_tieMapper->setMapping(tie, i);
            m_onAirMapper->setMapping(onAir, i);
            m_autoMapper->setMapping(autoButton, i);
            // Uses pressed rather than clicked, so the switcher acts as the button goes down, not
            // on release.
            connect(tie, &QPushButton::pressed, m_tieMapper, qOverload<>(&QSignalMapper::map));
            connect(onAir, &QPushButton::pressed, m_onAirMapper, qOverload<>(&QSignalMapper::map));
            connect(autoButton, &QPushButton::pressed, m_autoMapper, qOverload<>(&QSignalMapper::map));
            connect(rate, &SwitcherControlRateEdit::rateChanged, m_rateMapper, &RateMapper::rateMap);
            m_rateMapper->addRateEdit(rate, i);
            m_grid->addWidget(label, 0, column);
            m_grid->addWidget(tie, 1, column);
            m_grid->addWidget(rate, 2, column);
            m_grid->addWidget(onAir, 3, column);
            m_grid->addWidget(autoButton, 4, column);
            for (QWidget* w : {static_cast<QWidget*>(tie), static_cast<QWidget*>(rate), static_cast<QWidget*>(onAir),
                               static_cast<QWidget*>(autoButton)})
                m_keyerBorder->addWidget(w);
            // Puts the box at the bottom of the stacking order, so that neighbours overlapping it
            // are drawn on top.
            rate->lower();
            m_grid->setColumnStretch(column, 0);
            usedColumns = column + 1;
        }
        for (int r = 0; r < m_grid->rowCount(); ++r)
            m_grid->setRowStretch(r, 0);
    }

    auto* label = new SwitcherControlLabel(
        QCoreApplication::translate("DownStreamKeyerView", "Fade to Black", "fade to black"), this, UiColours::textDim);
    m_ftbRate = new SwitcherControlRateEdit(this);
    m_ftbButton =
        new SwitcherControlButton(QCoreApplication::translate("DownStreamKeyerView", "FTB", "fade to black"), this);
    connect(m_ftbRate.data(), &SwitcherControlRateEdit::rateChanged, this, &DownStreamKeyerView::onFTBRateChange);
    connect(m_ftbButton.data(), &QPushButton::pressed, this, &DownStreamKeyerView::onFTBButtonPressed);
    // The first free row. On a first build with keyers, rows 0 to 4 are taken, so r is 5: the
    // spacer goes there, the label in row 6 and the controls in row 7. Without keyers r is 1.
    const int r = m_grid->rowCount();
    m_grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), r, 1, 1, 2);
    // This row takes up the spare height and pushes fade to black to the bottom.
    m_grid->setRowStretch(r, 100);
    m_grid->addWidget(label, r + 1, 1, 1, 2);
    m_grid->setRowStretch(r + 1, 0);
    m_grid->addWidget(m_ftbRate, r + 2, 1);
    m_grid->addWidget(m_ftbButton, r + 2, 2);
    m_grid->setRowStretch(r + 2, 0);
    // Fade to black spans columns 1 and 2, so the right spacer can't be placed before column 3,
    // even with no keyer or just one.
    usedColumns = qMax(usedColumns, 3);

    m_grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, usedColumns);
    m_grid->setColumnStretch(0, 100);
    m_grid->setColumnStretch(usedColumns, 100);

    m_ftbBorder = new SwitcherControlBorder(this, this);
    m_ftbBorder->addWidget(m_ftbButton);
    m_ftbBorder->addWidget(m_ftbRate);
    update();
}

// Finds the button by keyer index. Nothing is mapped to -1, so an unknown sender gives null here,
// and the report slots then do nothing.
SwitcherControlButton* DownStreamKeyerView::tieButton(int keyer) const
{
    return qobject_cast<SwitcherControlButton*>(m_tieMapper->mapping(keyer));
}

SwitcherControlButton* DownStreamKeyerView::onAirButton(int keyer) const
{
    return qobject_cast<SwitcherControlButton*>(m_onAirMapper->mapping(keyer));
}

SwitcherControlButton* DownStreamKeyerView::autoButton(int keyer) const
{
    return qobject_cast<SwitcherControlButton*>(m_autoMapper->mapping(keyer));
}

SwitcherControlRateEdit* DownStreamKeyerView::keyerRateEdit(int keyer) const
{
    return qobject_cast<SwitcherControlRateEdit*>(m_rateMapper->mapping(keyer));
}

// ---------------------------------------------------------------- presses

void DownStreamKeyerView::onTieButtonPressed(int index)
{
    if (index < 0 || index >= m_keyers.size())
        return;
    // The new state is the opposite of what the keyer reports, not of the button's colour. If the
    // read fails nothing is sent. The button isn't touched here; it changes when onTieChanged
    // receives the report.
    BOOL tie = 0;
    if (m_keyers[index]->GetTie(&tie) == S_OK)
        m_keyers[index]->SetTie(!tie);
}

void DownStreamKeyerView::onOnAirButtonPressed(int index)
{
    if (index < 0 || index >= m_keyers.size())
        return;
    // Toggles like the tie press: read from the keyer first, then write the opposite.
    BOOL onAir = 0;
    if (m_keyers[index]->GetOnAir(&onAir) == S_OK)
        m_keyers[index]->SetOnAir(!onAir);
}

void DownStreamKeyerView::onAutoButtonPressed(int index)
{
    if (index < 0 || index >= m_keyers.size())
        return;
    m_keyers[index]->PerformAutoTransition();
}

void DownStreamKeyerView::onKeyRateChange(int index, int frames)
{
    if (index < 0 || index >= m_keyers.size())
        return;
    // A rate is accepted only while a rate box is still registered for this keyer.
    if (!qobject_cast<SwitcherControlRateEdit*>(m_rateMapper->mapping(index)))
        return;
    m_keyers[index]->SetRate(std::uint32_t(frames));
}

void DownStreamKeyerView::onFTBButtonPressed()
{
    // This press isn't held back by blockMappers; m_block is null while the switcher is being
    // swapped or when no block was found.
    if (m_block)
        m_block->PerformFadeToBlack();
}

void DownStreamKeyerView::onFTBRateChange(int frames)
{
    if (m_block)
        m_block->SetInt(qmxMEFadeToBlackRate, std::int64_t(frames));
}

// ---------------------------------------------------------------- reports

int DownStreamKeyerView::senderKeyer() const
{
    // sender() is set only while a slot runs from a signal, so calling a report slot directly
    // gives -1 and changes nothing.
    auto* w = qobject_cast<APIDownstreamKeyCallback*>(sender());
    return w ? w->index() : -1;
}

void DownStreamKeyerView::onTieChanged(bool on)
{
    if (SwitcherControlButton* b = tieButton(senderKeyer()))
        b->setStyle(on ? SwitcherControlButton::Yellow : SwitcherControlButton::Clear, false);
}

void DownStreamKeyerView::onOnAirChanged(bool on)
{
    if (SwitcherControlButton* b = onAirButton(senderKeyer()))
        b->setStyle(on ? SwitcherControlButton::Red : SwitcherControlButton::Clear, false);
}

void DownStreamKeyerView::onAutoChanged(bool on)
{
    if (SwitcherControlButton* b = autoButton(senderKeyer()))
        b->setStyle(on ? SwitcherControlButton::Red : SwitcherControlButton::Clear, false);
}

void DownStreamKeyerView::onRateChanged(int frames)
{
    // Rate and frames remaining both land here: the box counts down during
    // an auto transition and shows the rate again at its end.
    if (SwitcherControlRateEdit* e = keyerRateEdit(senderKeyer()))
        e->setRate(frames);
}

void DownStreamKeyerView::onFTBRateChanged(int frames)
{
    // There is no rate box until buildControls has run for the first time.
    if (m_ftbRate)
        m_ftbRate->setRate(frames);
}

void DownStreamKeyerView::onFTBStateChanged()
{
    if (!m_ftbButton || !m_block)
        return;
    // Both flags must be read, or the button keeps its look. While fading it is red with false as
    // second argument, when fully black red with true, and otherwise clear with false.
    BOOL black = 0, fading = 0;
    if (m_block->GetFlag(qmxMEFadeToBlackFullyBlack, &black) != S_OK ||
        m_block->GetFlag(qmxMEFadeToBlackInTransition, &fading) != S_OK)
        return;
    m_ftbButton->setStyle((black || fading) ? SwitcherControlButton::Red : SwitcherControlButton::Clear, black != 0);
}

void DownStreamKeyerView::paintEvent(QPaintEvent*)
{
    {
        // The inner scope ends this painter before the borders paint on the same widget, as Qt
        // allows one active painter per device. The fill comes first so that it doesn't cover the
        // borders.
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(UiColours::viewBackground);
        p.drawRect(rect());
    }
    // Stays null before the first build and in views of blocks other than 0.
    if (m_keyerBorder)
        m_keyerBorder->paint(this);
    if (m_ftbBorder)
        m_ftbBorder->paint(this);
}

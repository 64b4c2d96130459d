// The program and preview bus rows: the model mapping buttons to inputs (with
// the button mapping preferences), the row widget, and the view stacking the
// two rows with the Shift bank and A/B direct mode.
#include "InputBus.h"

#include "APIInput.h"
#include "APIMixEffectBlock.h"
#include "Settings.h"
#include "StyledControls.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlWidgets.h"
#include "UiColours.h"

#include <QGridLayout>
#include <QPainter>
#include <QSpacerItem>

// ================================================================ model

void InputBusModel::registerMetaTypes()
{
    // Qt finds queued argument types by name, so these strings must match the spelling used in the
    // signal declarations.
    qRegisterMetaType<InputBusModel::ButtonMappingList>("InputBusModel::ButtonMappingList");
    qRegisterMetaType<InputBusModel::ButtonId>("InputBusModel::ButtonId");
}

// A new model knows its inputs but maps no buttons yet. The row and column counts stay 0 until
// setButtonLayout is called, and a preference change before that returns early.
InputBusModel::InputBusModel(IQMXSwitcher* switcher, int blockIndex, bool isProgram, QObject* parent)
    : QObject(parent), m_blockIndex(blockIndex), m_program(isProgram), m_switcher(switcher)
{
    registerMetaTypes();
    connect(Settings::instance(), &Settings::buttonExternalInputChanged, this,
            &InputBusModel::onExternalInputButtonMappingChanged);
    buildInputs();
    // Restarting a single-shot timer pushes its end back, so two setProgram calls 20 ms apart give
    // one refresh, 50 ms after the second.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(50);
    connect(&m_refreshTimer, &QTimer::timeout, this, &InputBusModel::updateButtonsFromAPI);
}

InputBusModel::~InputBusModel()
{
    m_refreshTimer.stop();
    // The buttons borrow records that m_inputs owns, so the borrowed pointers go before the
    // records are deleted.
    m_buttons.clear();
    qDeleteAll(m_inputs);
    m_inputs.clear();
    m_blockWrapper.reset();
}

// Finds this model's block, collects the inputs the block can use, then subscribes to the block's
// changes. Every failure on the way ends with m_block empty, and updateButtonsFromAPI and
// userButtonPressed check that and do nothing.
void InputBusModel::buildInputs()
{
    if (!m_switcher)
        return;
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) < 0 ||
        !blocks)
        return;
    COMPtr<IQMXSwitcherMixEffectBlock> block;
    for (int position = 0; blocks->Next(block.releaseAndGetAddressOf()) == S_OK && block; ++position) {
        // The block index is simply the position in the iterator's order, with 0 for the first
        // block. An index past the last block leaves m_block empty.
        if (position == m_blockIndex) {
            m_block = block;
            break;
        }
    }
    if (!m_block)
        return;

    COMPtr<IQMXSwitcherInputIterator> inputs;
    if (m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, inputs.releaseAndGetVoidAddressOf()) >= 0 && inputs) {
        COMPtr<IQMXSwitcherInput> input;
        while (inputs->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
            std::int64_t availability = 0, portType = 0;
            QMXSwitcherInputId id = 0;
            // An input that fails any of the three queries is left out, and the walk goes on with
            // the next one.
            if (input->GetInt(qmxInputAvailability, &availability) < 0 || input->GetInt(qmxInputPortType, &portType) < 0 ||
                input->GetInputId(&id) < 0)
                continue;
            // The mask is the block index plus one: block 0 tests the value 1 and block 1 tests 2.
            // An input whose availability is 2 is therefore skipped by block 0 and kept by block
            // 1.
            if ((availability & (m_blockIndex + 1)) == 0)
                continue;
            auto* record = new InputRecord;
            record->id = id;
            record->portType = std::uint32_t(portType);
            record->input = input;
            record->wrapper = QSharedPointer<APIInput>(new APIInput(input.get(), nullptr));
            connect(record->wrapper.data(), &APIInput::shortNameChanged, this, &InputBusModel::onInputShortNameChanged);
            // If an id turns up twice, the later record replaces the earlier one, which must be
            // deleted here because the insert would only drop its pointer. For a new id this
            // deletes null, which does nothing.
            delete m_inputs.value(id, nullptr);
            m_inputs.insert(id, record);
        }
    }
    if (m_inputs.isEmpty()) {
        // Without inputs the model neither writes nor colours anything.
        m_block.release();
        return;
    }
    m_blockWrapper.reset(new APIMixEffectBlockProgramPreviewCallback(m_block.get(), nullptr));
    auto* w = m_blockWrapper.data();
    // The three handlers ignore the reported value and read the block again, because a preview
    // button's colour depends on the preview input and the live flag together.
    connect(w, &APIMixEffectBlockProgramPreviewCallback::previewInputChanged, this,
            [this](QMXSwitcherInputId) { updateButtonsFromAPI(); });
    connect(w, &APIMixEffectBlockProgramPreviewCallback::programInputChanged, this,
            [this](QMXSwitcherInputId) { updateButtonsFromAPI(); });
    connect(w, &APIMixEffectBlockProgramPreviewCallback::previewLiveChanged, this,
            [this](bool) { updateButtonsFromAPI(); });
}

// Positions in the returned list matter: the button preferences and the colour and media buttons
// count by them. The map's key order keeps them stable, and the list is empty when no input has
// the type.
QList<InputBusModel::InputRecord*> InputBusModel::recordsOfType(std::uint32_t portType) const
{
    QList<InputRecord*> out;
    for (InputRecord* r : m_inputs) // ascending input id
        if (r->portType == portType)
            out.append(r);
    return out;
}

// Rebuilds the whole button map after a layout, shift or preference change and sends it to the
// row. The mappings go out first because the row needs them to find a button by id. Enabled
// states, names and colours follow in that order.
void InputBusModel::onExternalInputButtonMappingChanged()
{
    // Cleared ahead of the checks, so that after an early return a press finds no record and
    // writes nothing.
    m_buttons.clear();
    // Nothing maps until the row widget has told its layout.
    if (m_rowCount < 1 || m_columnCount < 4 || !m_switcher)
        return;
    // The button preferences are stored per product code, so nothing can be mapped without one.
    COMPtr<IQMXSwitcherProductId> product = m_switcher.query<IQMXSwitcherProductId>();
    std::uint32_t productCode = 0;
    if (!product || product->GetProductId(&productCode) < 0)
        return;

    // The last three columns are kept for the special buttons. A wide row has 2 * (13 - 3) = 20
    // places for externals and a narrow one 2 * (8 - 3) = 10.
    const int mappable = m_rowCount * (m_columnCount - 3);
    const QList<InputRecord*> externals = recordsOfType(qmxPortTypeExternal);
    // Shift moves on by a full bank only when the externals overflow the first. In a narrow row,
    // 12 externals start at 10 under Shift, while 10 externals stay at 0.
    const int start = (m_shifted && externals.size() > mappable) ? mappable : 0;
    Q_EMIT shiftOffsetChanged(m_shifted ? 10 : 0);

    QList<InputRecord*> work;
    Settings* settings = Settings::instance();
    for (int i = start; i < start + mappable; ++i) {
        const int k = settings->buttonExternalInput(qint32(productCode), i);
        // A negative choice keeps its place as an empty button. With four externals, the choices
        // 2, -1, 7 and 0 give record 2, an empty place and record 0.
        if (k < externals.size())
            work.append(k < 0 ? nullptr : externals[k]);
        // An entry past the externals adds nothing: the next ones move up.
    }

    ButtonMappingList mappings;
    for (int row = 0; row < 2; ++row) {
        for (int c = 0; c < m_columnCount; ++c) {
            // Once the list runs out, the remaining places get no mapping at all, and the row
            // blanks and disables them in updateButtonMappings.
            if (c < m_columnCount - 3 && !work.isEmpty()) {
                // With 13 columns, column 2 of the second line has id 15; with 8 columns it has id
                // 10.
                const ButtonId id = row * m_columnCount + c;
                mappings.append(qMakePair(QPoint(c, row), id));
                m_buttons.insert(id, work.takeFirst());
            }
        }
    }
    // Must run before the list is sent, since it appends to it, and before the names go out, since
    // it sets the labels they use.
    mapSpecialButtons(mappings);
    Q_EMIT buttonMappingsChanged(mappings);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        Q_EMIT buttonEnabledChanged(it.key(), it.value() != nullptr);
    // Copy: a name handler runs inside flush.
    const QMap<ButtonId, InputRecord*> buttons = m_buttons;
    // Flushing a wrapper leads into onInputShortNameChanged, which picks the label or the short
    // name. An empty button has no wrapper, so its blank name is sent directly.
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        if (it.value())
            it.value()->wrapper->flush();
        else
            Q_EMIT buttonNameChanged(it.key(), QString());
    }
    // Colours come last because setButtonEnabled resets each button's style and would wipe them.
    updateButtonsFromAPI();
}

// Fills the three columns on the right of both lines with the sources that are not externals. A
// place mapped to a null record is reported as disabled, while a place left out of the list is
// blanked by the row itself.
void InputBusModel::mapSpecialButtons(ButtonMappingList& mappings)
{
    const int cc = m_columnCount;
    // The first special column is 10 in a wide row and 5 in a narrow one, just past the columns
    // used for externals.
    const int B = cc - 3;
    auto place = [&](int column, int row, InputRecord* record, const QString& label, bool mapEntry) {
        const ButtonId id = row * cc + column;
        mappings.append(qMakePair(QPoint(column, row), id));
        // The label is kept in the record and from then on takes the place of the switcher's short
        // name in onInputShortNameChanged.
        if (record && !label.isEmpty())
            record->label = label;
        if (mapEntry)
            m_buttons.insert(id, record);
    };

    const QList<InputRecord*> black = recordsOfType(qmxPortTypeBlack);
    if (!black.isEmpty())
        place(B, 0, black.first(), tr("BLACK"), true);

    // The program of the next block up feeds this one (M/E 2 into M/E 1); the
    // highest block has no such source and its button stays empty.
    const QList<InputRecord*> meOut = recordsOfType(qmxPortTypeMixEffectBlockOutput);
    place(cc - 1, 0, meOut.isEmpty() ? nullptr : meOut.first(), tr("M/E %1\nPROG").arg(m_blockIndex + 2), true);

    const QList<InputRecord*> colours = recordsOfType(qmxPortTypeColorGenerator);
    // The button is mapped only when there are exactly two generators, which also keeps the index
    // e in range. Shift switches from COLOR 1 to COLOR 2.
    if (colours.size() == 2) {
        const int e = m_shifted ? 1 : 0;
        place(cc - 2, 0, colours[e], tr("COLOR\n%1").arg(e + 1), true);
    }

    const QList<InputRecord*> superSource = recordsOfType(qmxPortTypeSuperSource);
    const QList<InputRecord*> bars = recordsOfType(qmxPortTypeColorBars);
    // The super source wins without Shift, and the bars show under Shift or when there is no super
    // source. Under Shift with no bars the button is blank, even if a super source exists.
    if (!superSource.isEmpty() && !m_shifted)
        place(B, 1, superSource.first(), tr("SUPER\nSRC"), true);
    else if (!bars.isEmpty())
        place(B, 1, bars.first(), tr("BARS"), true);
    else // no source: a blank, disabled button rather than a dead one
        place(B, 1, nullptr, QString(), true);

    const QList<InputRecord*> media = recordsOfType(qmxPortTypeMediaPlayerFill);
    // Shift pages to the third player only if there is one. With three players it shows MEDIA 3
    // beside an empty button; with two it stays on MEDIA 1 and MEDIA 2.
    const int m = (m_shifted && media.size() > 2) ? 2 : 0;
    // Never past the players that exist: a missing one leaves its button empty.
    place(cc - 2, 1, m < media.size() ? media[m] : nullptr, tr("MEDIA\n%1").arg(m + 1), true);
    place(cc - 1, 1, m + 1 < media.size() ? media[m + 1] : nullptr, tr("MEDIA\n%1").arg(m + 2), true);
}

// Finds the input through the signal's sender, so a direct call without a sender does nothing.
void InputBusModel::onInputShortNameChanged(QString shortName)
{
    auto* wrapper = qobject_cast<APIInput*>(sender());
    if (!wrapper)
        return;
    QMXSwitcherInputId id = 0;
    if (!wrapper->getInputId(id))
        return;
    InputRecord* record = m_inputs.value(id, nullptr);
    if (!record)
        return;
    // No break here: the preferences can put the same input on several buttons, and each of them
    // needs the name.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        if (it.value() == record)
            Q_EMIT buttonNameChanged(it.key(), record->label.isEmpty() ? shortName : record->label);
}

// Reads the block's state afresh and recolours the mapped buttons. If any of the three reads
// fails, no signal is sent and the row keeps its present colours.
void InputBusModel::updateButtonsFromAPI()
{
    // This call does the work of a pending refresh, so the timer need not fire as well.
    m_refreshTimer.stop();
    if (!m_block)
        return;
    std::int64_t program = 0, preview = 0;
    BOOL live = 0;
    if (m_block->GetInt(qmxMEProgramInput, &program) < 0 || m_block->GetInt(qmxMEPreviewInput, &preview) < 0 ||
        m_block->GetFlag(qmxMEPreviewLive, &live) < 0)
        return;
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const InputRecord* r = it.value();
        // An empty button keeps the Off style it got from setButtonEnabled; a colour sent here
        // would overwrite it.
        if (!r)
            continue;
        // The row casts this number to a button colour: 0 is the plain face, 1 red and 2 green. A
        // program row shows its input red; a preview row shows it green, or red while the preview
        // is live.
        int colour = 0;
        if (m_program)
            colour = r->id == program ? 1 : 0;
        else if (r->id == preview)
            colour = live ? 1 : 2;
        Q_EMIT buttonColourChanged(it.key(), colour);
    }
}

// Writes to whichever bus m_program names at the moment of the press, so the same button serves
// the other bus after setProgram. Unmapped and empty buttons are ignored.
void InputBusModel::userButtonPressed(ButtonId id)
{
    const InputRecord* r = m_buttons.value(id, nullptr);
    if (!m_block || !r)
        return;
    // The colour follows the switcher's report, not the press.
    m_block->SetInt(m_program ? qmxMEProgramInput : qmxMEPreviewInput, r->id);
}

// Ids change meaning with the column count: id 13 is the sixth button of the second line in a
// narrow row but the first in a wide one. The whole map is therefore rebuilt.
void InputBusModel::setButtonLayout(int rowCount, int colCount)
{
    m_rowCount = rowCount;
    m_columnCount = colCount;
    onExternalInputButtonMappingChanged();
}

void InputBusModel::setShifted(bool isShifted)
{
    m_shifted = isShifted;
    onExternalInputButtonMappingChanged();
}

// The row's title changes at once and the button map stays as it is. Colours follow after 50 ms,
// or sooner if a report from the block triggers the refresh first.
void InputBusModel::setProgram(bool isProgram)
{
    m_program = isProgram;
    Q_EMIT programChanged(isProgram);
    m_refreshTimer.start();
}

// ================================================================ row widget

InputBusWidget::InputBusWidget(QWidget* parent) : QWidget(parent)
{
    // Qt paints no background for this widget, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_NoSystemBackground);
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(13, 0, 13, 12);
    m_title = new SwitcherControlLabel(QString(), this, UiColours::textDim);
    m_grid->addWidget(m_title, 0, 0, 1, 2, Qt::AlignLeft);
    m_grid->setRowStretch(0, 0);
    m_grid->setRowMinimumHeight(0, m_title->height());
    // The 104 pixels are the two button lines of 52 each.
    setMinimumSize(52, m_title->height() + 104);
    setMaximumWidth(780);
    // The buttons must exist before the border collects them and before updateLayout indexes all
    // 26 of them.
    createButtons();
    m_border = new SwitcherControlBorder(this, this);
    for (SwitcherControlButton* b : findChildren<SwitcherControlButton*>())
        m_border->addWidget(b);
    // No model is connected yet, so the layout signal sent from here reaches nobody.
    // BusSelectionView calls flush later to repeat it.
    updateLayout(true);
}

QString InputBusWidget::title() const { return m_title->text(); }

void InputBusWidget::createButtons()
{
    // Grid columns 10 and 12 are left out for the spacers. Each line gets 13 buttons, and
    // updateLayout relies on this order to find button i of a line at row * 13 + i.
    static const int columns[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14};
    for (int row : {1, 3}) {
        for (int column : columns) {
            auto* b = new SwitcherControlButton(QString(), this);
            m_grid->addWidget(b, row, column);
            m_grid->setColumnStretch(column, 0);
            connect(b, &QPushButton::pressed, this, &InputBusWidget::onButtonPress);
            m_allButtons.append(b);
        }
        m_grid->setRowStretch(row, 0);
        m_grid->setRowMinimumHeight(row, 52);
    }
    // These stretching gaps take up the spare width, which sets the eleventh button and the last
    // two apart from the rest while the buttons keep their size.
    for (int column : {10, 12}) {
        m_grid->addItem(new QSpacerItem(52, 52, QSizePolicy::Maximum, QSizePolicy::Fixed), 1, column);
        m_grid->setColumnStretch(column, 100);
    }
    m_grid->addItem(new QSpacerItem(52, 52, QSizePolicy::Fixed, QSizePolicy::Maximum), 2, 0, 1, -1);
    m_grid->setRowStretch(2, 100);
}

// Switches between 13 and 8 buttons a line. A width of 700 is still narrow and 701 is wide.
// Without force it acts only when that limit is crossed, so ordinary resizing causes no remapping.
void InputBusWidget::updateLayout(bool force)
{
    const bool wide = width() > 700;
    if (!force && wide == m_wide)
        return;
    setUpdatesEnabled(false);
    m_visibleButtons.clear();
    m_grid->setColumnStretch(0, wide ? 0 : 100);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 13; ++i) {
            SwitcherControlButton* b = m_allButtons[row * 13 + i];
            // In a narrow row i from 5 to 9 gives 0 to 4 and is hidden. That leaves the first five
            // and the last three buttons, which is kNarrowColumns.
            const int number = i - 5; // the 6th to 10th button of a line are for wide rows only
            const bool visible = wide || number < 0 || number > 4;
            b->setVisible(visible);
            if (visible)
                m_visibleButtons.append(b);
        }
    }
    // Must be set before the signal: the model answers within the emit by calling
    // updateButtonMappings, which reads m_wide.
    m_wide = wide;
    Q_EMIT buttonLayoutChanged(2, wide ? kWideColumns : kNarrowColumns);
    setUpdatesEnabled(true);
}

void InputBusWidget::flush() { Q_EMIT buttonLayoutChanged(2, m_wide ? kWideColumns : kNarrowColumns); }

void InputBusWidget::setIsProgram(bool isProgram) { m_title->setText(isProgram ? tr("Program") : tr("Preview")); }

// Ties ids to the visible buttons for the current layout. Buttons that no mapping claims are
// disabled and lose their text, so nothing remains from the previous map.
void InputBusWidget::updateButtonMappings(InputBusModel::ButtonMappingList mappings)
{
    m_buttonsById.clear();
    m_positionsById.clear();
    QList<SwitcherControlButton*> left = m_visibleButtons;
    const int columns = m_wide ? kWideColumns : kNarrowColumns;
    for (const auto& m : qAsConst(mappings)) {
        // In a narrow row the point (6, 1) gives 8 * 1 + 6 = 14. Positions that do not fit the
        // visible buttons are skipped.
        const int index = columns * m.first.y() + m.first.x();
        if (index < 0 || index >= m_visibleButtons.size())
            continue;
        SwitcherControlButton* b = m_visibleButtons[index];
        if (!b)
            continue;
        m_buttonsById.insert(m.second, b);
        m_positionsById.insert(m.second, m.first);
        left.removeOne(b);
    }
    for (SwitcherControlButton* b : qAsConst(left)) {
        b->setEnabled(false);
        b->setText(QString());
    }
}

void InputBusWidget::setButtonName(InputBusModel::ButtonId id, QString name)
{
    if (SwitcherControlButton* b = m_buttonsById.value(id, nullptr))
        b->setText(mnemonicEscaped(name));
}

// Also resets the style, so a colour has to be sent after the enabled state. The columns that can
// vanish are 11 and 12 in a wide row, 6 and 7 in a narrow one.
void InputBusWidget::setButtonEnabled(InputBusModel::ButtonId id, bool enabled)
{
    SwitcherControlButton* b = m_buttonsById.value(id, nullptr);
    if (!b)
        return;
    b->setEnabled(enabled);
    b->setStyle(enabled ? SwitcherControlButton::Clear : SwitcherControlButton::Off, false);
    // A disabled button in the last two columns is not drawn at all.
    if (m_positionsById.value(id).x() > (m_wide ? 10 : 5))
        b->setPhantom(!enabled);
}

void InputBusWidget::setButtonColour(InputBusModel::ButtonId id, int colour)
{
    if (SwitcherControlButton* b = m_buttonsById.value(id, nullptr))
        b->setStyle(SwitcherControlButton::Color(colour), false);
}

void InputBusWidget::onButtonPress()
{
    auto* b = qobject_cast<SwitcherControlButton*>(sender());
    // The map runs from id to button, so the pressed button is looked up by value. A button
    // without an id sends nothing.
    for (auto it = m_buttonsById.cbegin(); it != m_buttonsById.cend(); ++it) {
        if (it.value() == b) {
            Q_EMIT buttonPressed(it.key());
            return;
        }
    }
}

void InputBusWidget::paintEvent(QPaintEvent*)
{
    {
        // The inner scope ends this painter before the border paints, as Qt allows only one active
        // painter on a widget.
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(UiColours::viewBackground);
        p.drawRect(rect());
    }
    m_border->paint(this);
}

void InputBusWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout(false);
}

void InputBusWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Forced, so each time the row is shown the layout is sent again and the model repeats its
    // names, states and colours.
    updateLayout(true);
}

// ================================================================ view

BusSelectionView::BusSelectionView(int blockIndex, QWidget* parent) : QWidget(parent), m_blockIndex(blockIndex)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);
    connect(Settings::instance(), &Settings::isABModeChanged, this, &BusSelectionView::onABModeChanged);
}

BusSelectionView::~BusSelectionView() = default;

// Null is stored but leaves the rows alone. Setting the same switcher again after that rebuilds
// them, since it no longer equals the stored pointer.
void BusSelectionView::setSwitcher(IQMXSwitcher* switcher)
{
    if (switcher == m_switcher.get())
        return;
    m_switcher = COMPtr<IQMXSwitcher>(switcher);
    if (!switcher)
        return; // the rows stay until the block goes
    rebuild();
}

void BusSelectionView::rebuild()
{
    // A taken layout item does not own its widget, so both are deleted. For a spacer the widget is
    // null and that delete does nothing.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    qDeleteAll(m_models);
    m_models.clear();
    m_rows.clear();

    m_grid->addItem(new QSpacerItem(40, 30, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    m_grid->setRowStretch(1, 100);
    auto* upper = new InputBusWidget(this);
    upper->setIsProgram(true);
    m_grid->addWidget(upper, 0, 0);
    auto* lower = new InputBusWidget(this);
    lower->setIsProgram(false);
    m_grid->addWidget(lower, 2, 0);

    const QList<InputBusWidget*> widgets{upper, lower};
    for (int i = 0; i < 2; ++i) {
        InputBusWidget* w = widgets[i];
        // The upper row starts as program and the lower as preview, both unshifted, whatever the
        // earlier pair showed.
        auto* m = new InputBusModel(m_switcher.get(), m_blockIndex, i == 0, this);
        connect(this, &BusSelectionView::shiftedChanged, m, &InputBusModel::setShifted);
        m_models.append(m);
        m_rows.append(w);
        // These connections must be in place before the flush that ends the loop, because the
        // model then maps its buttons and answers the row straight away.
        connect(w, &InputBusWidget::buttonLayoutChanged, m, &InputBusModel::setButtonLayout);
        connect(w, &InputBusWidget::buttonPressed, m, &InputBusModel::userButtonPressed);
        connect(m, &InputBusModel::buttonMappingsChanged, w, &InputBusWidget::updateButtonMappings);
        connect(m, &InputBusModel::buttonColourChanged, w, &InputBusWidget::setButtonColour);
        connect(m, &InputBusModel::buttonNameChanged, w, &InputBusWidget::setButtonName);
        connect(m, &InputBusModel::buttonEnabledChanged, w, &InputBusWidget::setButtonEnabled);
        connect(m, &InputBusModel::programChanged, w, &InputBusWidget::setIsProgram);
        connect(m, &InputBusModel::shiftOffsetChanged, this, &BusSelectionView::onShiftOffsetChanged);
        // The row may already have laid itself out before the model existed.
        w->flush();
    }
}

// Keeps the two rows on opposite buses. Before the first switcher is set there are no models, and
// the call has no effect.
void BusSelectionView::setProgramOnTop(bool top)
{
    if (m_models.size() != 2)
        return;
    m_models[0]->setProgram(top);
    m_models[1]->setProgram(!top);
}

void BusSelectionView::onTransitionPositionTopChanged(bool isTop)
{
    if (Settings::instance()->isABMode())
        setProgramOnTop(isTop);
}

// Leaving A/B mode puts program back on top. Entering it changes nothing until the next transition
// position arrives.
void BusSelectionView::onABModeChanged(bool isABMode)
{
    if (!isABMode)
        setProgramOnTop(true);
}

// Both models report their offset, so one Shift change can send the same value twice. A hidden
// view stays silent.
void BusSelectionView::onShiftOffsetChanged(int count)
{
    if (isVisible())
        Q_EMIT shortcutShiftOffsetChanged(count);
}

// Goes to both models, so the two rows change bank together, each rebuilding its own map.
void BusSelectionView::onGlobalKeyPressed(int key)
{
    if (key == kShiftKey)
        Q_EMIT shiftedChanged(true);
}

void BusSelectionView::onGlobalKeyReleased(int key)
{
    if (key == kShiftKey)
        Q_EMIT shiftedChanged(false);
}

void BusSelectionView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(UiColours::viewBackground);
    p.drawRect(rect());
}

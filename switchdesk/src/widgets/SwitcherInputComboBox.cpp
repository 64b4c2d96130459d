// The input combo box: one entry per switcher input that has every bit of
// the list's availability mask, by long name, renamed when the switcher
// reports a new one.
#include "SwitcherInputComboBox.h"

#include "APIInput.h"
#include "COMPtr.h"
#include "InputAvailability.h"

#include <QIcon>

// Ties each list row to the APIInput wrapper at the same index in m_inputs, so a row number is
// enough to find its input. Populating fills both together and clearing empties both. A user's
// choice goes from row to input id and out through the two signals, while setInput goes from id
// back to row.
SwitcherInputComboBox::SwitcherInputComboBox(QWidget* parent) : SwitcherComboBox(parent)
{
    setEditable(false);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &SwitcherInputComboBox::onInputSelected);
}

SwitcherInputComboBox::~SwitcherInputComboBox() { clearInputs(); }

void SwitcherInputComboBox::clearInputs()
{
    for (APIInput* wrapper : qAsConst(m_inputs)) {
        wrapper->setObject(nullptr);
        delete wrapper;
    }
    m_inputs.clear();
    clear();
}

void SwitcherInputComboBox::populate(IQMXSwitcher* switcher, int availabilityMask)
{
    clearInputs();
    // The old rows are already gone here, so a null switcher or a zero mask leaves an empty list.
    if (!switcher || availabilityMask == 0)
        return;
    COMPtr<IQMXSwitcherInputIterator> it;
    if (switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return;
    for (;;) {
        COMPtr<IQMXSwitcherInput> input;
        if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
            break;
        std::int64_t availability = 0;
        // A failed read drops just this input, and the loop goes on to the next.
        if (input->GetInt(qmxInputAvailability, &availability) < 0
            || !inputComboOffersInput(availability, availabilityMask))
            continue;
        auto* wrapper = new APIInput(this);
        wrapper->setObject(input.get());
        QString name;
        // A row is added only once its name is known; a wrapper without one is deleted here,
        // before it could put m_inputs out of step with the rows.
        if (!wrapper->getLongName(name)) {
            wrapper->setObject(nullptr);
            delete wrapper;
            continue;
        }
        addItem(QIcon(), name);
        m_inputs.append(wrapper);
        connect(wrapper, &APIInput::longNameChanged, this, &SwitcherInputComboBox::refreshInputNames);
    }
}

void SwitcherInputComboBox::setInput(QMXSwitcherInputId input)
{
    for (int row = 0; row < m_inputs.size(); ++row) {
        QMXSwitcherInputId id = 0;
        if (m_inputs[row]->getInputId(id) && id == input) {
            // setCurrentIndex never emits activated, so no choice is reported.
            setCurrentIndex(row);
            return;
        }
    }
}

void SwitcherInputComboBox::onInputSelected(int listIndex)
{
    if (listIndex < 0 || listIndex >= m_inputs.size())
        return;
    QMXSwitcherInputId id = 0;
    if (!m_inputs[listIndex]->getInputId(id))
        return;
    Q_EMIT inputSelected(id);
    Q_EMIT inputSelected(m_id, id);
}

void SwitcherInputComboBox::refreshInputNames()
{
    for (int row = 0; row < m_inputs.size() && row < count(); ++row) {
        QString name;
        // The first name that cannot be read ends the pass: rows above it have their new text,
        // this one and those below keep the old.
        if (!m_inputs[row]->getLongName(name))
            return;
        setItemText(row, name);
    }
}

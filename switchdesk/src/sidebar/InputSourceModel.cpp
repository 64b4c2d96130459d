// Builds a source list from the switcher's inputs whose availability bits
// meet the mask, with their names, and tracks the chosen entry.
#include "InputSourceModel.h"

#include "APIInput.h"
#include "COMPtr.h"

// Walks the switcher's inputs once, keeps those that match the mask, and gives each a callback
// that reports its name. Rows of the list and input ids are translated into each other here, so
// that controls can work with rows and the switcher with ids. Name changes are gathered by a timer
// and sent as one list, while flush sends them at once.
InputSourceModel::InputSourceModel(IQMXSwitcher* switcher, qint32 availabilityMask, QObject* parent)
    : QObject(parent)
{
    COMPtr<IQMXSwitcherInputIterator> it;
    if (!switcher || switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return;
    // Sign extension on purpose: a mask with bit 31 asks for the high bits too.
    const std::int64_t mask = std::int64_t(availabilityMask);
    for (;;) {
        COMPtr<IQMXSwitcherInput> input;
        // Compared with S_OK and not with < 0, because a COM enumerator ends with S_FALSE, which
        // is not negative.
        if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
            break;
        QMXSwitcherInputId id = 0;
        if (input->GetInputId(&id) < 0)
            continue;
        std::int64_t availability = 0;
        if (input->GetInt(qmxInputAvailability, &availability) < 0)
            continue;
        // Every bit of the mask is required: with mask 6, availability 7 passes, but 2 fails
        // because 2 & 6 is 2.
        if (mask != 0 && (availability & mask) != mask)
            continue;
        auto* callback = new APIInputCallback(input.get(), this);
        connect(callback, &APIInputCallback::longNameChanged, this, &InputSourceModel::onInputLongNameChanged);
        // The name stays empty until the callback reports it.
        m_entries.append({id, QString(), callback});
    }
    m_refresh.setInterval(50);
    // Each new name restarts the wait: names at 0, 20 and 40 ms give one inputsChanged at about 90
    // ms.
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &InputSourceModel::publishInputs);
}

QMXSwitcherInputId InputSourceModel::currentInput() const { return inputAt(m_current); }

QMXSwitcherInputId InputSourceModel::inputAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].id : QMXSwitcherInputId(-1);
}

bool InputSourceModel::selectIndex(int index, QMXSwitcherInputId* input)
{
    // A negative index clears the choice here, while one past the end leaves it alone.
    setCurrentIndex(index);
    // An index outside the list keeps the old choice: sending that would
    // put back an input the user did not pick.
    if (index < 0 || index >= m_entries.size())
        return false;
    *input = m_entries[index].id;
    return true;
}

void InputSourceModel::flush()
{
    for (const Entry& e : qAsConst(m_entries))
        e.callback->flush();
    // The callbacks' reports may have started the timer; stopping it avoids sending the same list
    // twice.
    m_refresh.stop();
    publishInputs();
}

void InputSourceModel::setCurrentIndex(int index)
{
    if (index < m_entries.size())
        m_current = index;
}

int InputSourceModel::indexOfInput(QMXSwitcherInputId input) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == input)
            return i;
    return -1;
}

void InputSourceModel::setCurrentInput(QMXSwitcherInputId input)
{
    const int i = indexOfInput(input);
    if (i < 0)
        return;
    // Set before the signal, so that a listener asking for currentInput() gets the new one. An
    // input outside the list changes nothing and sends nothing.
    m_current = i;
    Q_EMIT activated(i);
}

void InputSourceModel::onInputLongNameChanged(const QString& name)
{
    // sender() is set only while a signal is being delivered, so a plain call of this method ends
    // here.
    auto* callback = qobject_cast<APIInputCallback*>(sender());
    if (!callback)
        return;
    for (Entry& e : m_entries) {
        if (e.callback == callback) {
            e.longName = name;
            m_refresh.start();
            return;
        }
    }
}

void InputSourceModel::publishInputs()
{
    QStringList names;
    names.reserve(m_entries.size());
    // Entries without a name are sent too, since the position in this list must equal the row in
    // m_entries.
    for (const Entry& e : qAsConst(m_entries))
        names << e.longName;
    Q_EMIT inputsChanged(names);
}

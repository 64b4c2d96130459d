// A combo box of the switcher's inputs by long name, for the settings and
// preferences pages.
#pragma once

#include "ComboMenus.h"

#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>

class APIInput;

class SwitcherInputComboBox : public SwitcherComboBox {
    Q_OBJECT
public:
    explicit SwitcherInputComboBox(QWidget* parent = nullptr);
    ~SwitcherInputComboBox() override;

    // Lists the inputs whose availability has every bit of the mask (none
    // for mask 0 or no switcher), in the switcher's order.
    void populate(IQMXSwitcher* switcher, int availabilityMask);
    void clearInputs();

    // Given by the owner and repeated by the second inputSelected, so that
    // one slot can serve many boxes.
    void setId(int id) { m_id = id; }
    int id() const { return m_id; }

Q_SIGNALS:
    void inputSelected(QMXSwitcherInputId input);
    void inputSelected(int id, QMXSwitcherInputId input);

public Q_SLOTS:
    // Selects the row of that input without emitting inputSelected; an input
    // that is not listed leaves the selection as it is.
    void setInput(QMXSwitcherInputId input);

private Q_SLOTS:
    void onInputSelected(int listIndex);
    void refreshInputNames();

private:
    QList<APIInput*> m_inputs; // one per row, in row order
    int m_id = -1;
};

// The list behind a palette's source combo box: the switcher inputs that
// qualify for one purpose (by availability mask), their names, and the entry
// the switcher currently has chosen.
#pragma once

#include "APITypes.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

class APIInputCallback;

class InputSourceModel : public QObject {
    Q_OBJECT
public:
    // Lists the inputs whose availability holds every bit of the mask (a
    // zero mask lists all). The list is fixed from here on; names follow
    // the switcher.
    InputSourceModel(IQMXSwitcher* switcher, qint32 availabilityMask, QObject* parent = nullptr);

    int count() const { return m_entries.size(); }
    int currentIndex() const { return m_current; }
    // The chosen entry's id, or -1 when nothing valid is chosen.
    QMXSwitcherInputId currentInput() const;
    // The id of entry index, or -1 outside the list.
    QMXSwitcherInputId inputAt(int index) const;
    // The entry of an input, or -1 when the list does not hold it (a copy
    // between lists goes by input id through this).
    int indexOfInput(QMXSwitcherInputId input) const;

    // Selects the user's pick and hands the input to send. False (and
    // nothing to send) when the index names no entry, so that a source slot
    // never sends an invalid input id.
    bool selectIndex(int index, QMXSwitcherInputId* input);
    // New names have arrived and wait out their quiet period before
    // inputsChanged tells them.
    bool namesPending() const { return m_refresh.isActive(); }

Q_SIGNALS:
    void activated(int index);
    void inputsChanged(const QStringList& inputs);

public Q_SLOTS:
    void flush();
    void setCurrentIndex(int index);
    void setCurrentInput(QMXSwitcherInputId input);

private:
    void onInputLongNameChanged(const QString& name);
    void publishInputs();

    struct Entry {
        QMXSwitcherInputId id = -1;
        QString longName;
        APIInputCallback* callback = nullptr;
    };
    int m_current = -1;
    QVector<Entry> m_entries;
    QTimer m_refresh;
};

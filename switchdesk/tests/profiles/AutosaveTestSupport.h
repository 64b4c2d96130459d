// An autosave for tests: into a folder of the test's, on a clock the test
// moves, its cycles started only by the test.
#pragma once

#include "ProfileAutosave.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace profiletest {

class AutosaveRig {
public:
    // Runs the event loop (and whatever else the switcher needs to answer)
    // until the condition holds.
    using Wait = std::function<void(const std::function<bool()>&)>;

    AutosaveRig(const QString& root, IQMXSwitcher* switcher, Wait wait);
    ~AutosaveRig();
    // Moves the clock a minute on and runs one cycle to its end; true once
    // it has ended.
    bool cycle();

    ProfileAutosave autosave;
    QDateTime now{QDate(2026, 3, 29), QTime(9, 0, 0)};
    // The files the cycles wrote, in order.
    QStringList files;
    int cycles = 0;

private:
    Wait m_wait;
};

} // namespace profiletest

// Helpers of the tests of the switcher-state profile nodes: connecting to a
// model preset of the simulated switcher, saving a profile of chosen areas
// into memory and restoring one, and reading the saved XML.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace statetest {

// A connection to a switcher of the given preset (clock in manual mode).
class StateTest : public testsupport::SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Drops the current connection and connects to a fresh switcher of the preset.
    void connectPreset(std::uint32_t productCode);

    // Loads the areas (top-level element names; empty: all) from the switcher
    // and writes them; `errors` receives the failures the tree reported.
    QByteArray save(const QStringList& areas = {}, int* errors = nullptr);
    // Reads the document and restores the areas it holds; returns the
    // failures reported.
    int restore(const QByteArray& document, const QStringList& areas = {});
    // The same on a thread of its own while this thread lets the
    // simulator's notices through (for restores that wait on the switcher).
    int restoreWhileRunning(const QByteArray& document, const QStringList& areas = {});

    // Setters the program called (method names starting with "Set"), from
    // the call log, as "path method code argument result" lines.
    std::vector<qmxsim::CallRecord> setterCalls() const;

    // For every model preset and a few seeds: randomise the objects under
    // the path prefixes, save the areas, restore the file onto a fresh
    // switcher of the model and save again; the two files must be equal and
    // every setter the restore called must have succeeded. The file must
    // hold at least one `element` on models that have the area.
    void roundTripOnEveryModel(const QStringList& areas, const std::vector<std::string>& prefixes,
                               const QString& element, const std::function<void()>& beforeRestore = {});

    // Called once a switcher is connected (at set-up and by connectPreset).
    virtual void onConnected() {}

    // What the last save or restore reported, and what the last restore
    // skipped because the switcher lacks it.
    QStringList lastErrors;
    QStringList lastFailures; // as the user is told them
    QStringList lastSkipped;
    int lastSkippedCount = 0;
};

// The first line where the two documents differ, as a test failure.
void expectSameDocument(const QByteArray& expected, const QByteArray& actual);

// The text of one attribute of the n-th element of that name (n from 0), or
// a null string.
QString attributeOf(const QByteArray& document, const QString& element, const QString& attribute, int n = 0);
int countElements(const QByteArray& document, const QString& element);

QString productName(std::uint32_t code);

} // namespace statetest

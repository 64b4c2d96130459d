// Shared helpers of the switcher page tests: a connection to the simulated
// switcher in manual time, the program-wide services the page expects (frame
// rate, flash clock, fonts, settings), and the writes the page made.
#pragma once

#include "COMPtr.h"
#include "HeldPressTesting.h"
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class QWidget;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pagetest {

qmxsim::Simulator& sim();

// Delivers what the simulator has queued, then what Qt queued for this thread.
void settle();
// Runs n frames of the switcher's clock, settling after each.
void advance(int frames);

// A switcher of the given preset, optionally with another number of external
// inputs (0 keeps the preset's) and further topology fields (JSON members).
std::string scenarioJson(std::uint32_t productCode, int externalInputs = 0, const std::string& more = {});

constexpr std::uint32_t C(const char (&c)[5]) { return qmxFourCC(c); }

// The calls that change the switcher ("Set..." and "Perform..."), in order.
std::vector<qmxsim::CallRecord> writes();

// Presses and releases a widget's centre with the left button.
void click(QWidget* w);

// Mouse input as the window system hands it to the program, and what takes
// the release of a press held in a window: those of every program and a
// pop-up message of this one.
using sdtest::systemMouse;
using Interruption = sdtest::Interruption;
std::vector<Interruption> interruptions();

// A page's picture once shown and settled.
QImage picture(QWidget* page);
// Whether a page that lived through changes shows the picture of one that
// read the switcher afresh; where it does not, both pictures are saved under
// SD_SCREENSHOT_DIR with the name given, and the answer says where they differ.
::testing::AssertionResult samePicture(const QImage& shown, const QImage& expected, const QString& name);

class PageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Loads the scenario and connects; the call log is cleared afterwards.
    // Without `deliver`, what Qt has queued for this thread stays queued
    // (notices of an earlier switcher still on their way, say).
    void connectTo(const std::string& scenario, bool deliver = true);
    void connectToPreset(std::uint32_t productCode, int externalInputs = 0)
    {
        connectTo(scenarioJson(productCode, externalInputs));
    }
    // Stops the real flash clock so that a flashing button's face is decided
    // by the test alone.
    static void stopFlashClock();
    // Shows every flashing button in the phase given. Each button built
    // restarts the shared clock, so a page built since the last stop (a
    // fresh page to compare with) would flip its phase on a slow machine:
    // the clock is stopped again first.
    static void flashPhase(bool on);

    qmxsim::DeviceControl device() const { return sim().device(); }
    COMPtr<IQMXSwitcher> switcher;
};

} // namespace pagetest

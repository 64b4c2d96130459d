// The test binaries' watchdog. A binary in which no test starts or finishes,
// and whose running test reports no progress (beat()), for a while is hung: the watchdog then prints the stack of every thread
// (through gdb when it is installed, else from each thread itself) and ends
// the binary with a failure, so that the log of a hung run names the wait
// instead of ending in CTest's bare time-out.
#pragma once

namespace sdtest {

// Exit status of a binary the watchdog ended.
constexpr int kWatchdogExitCode = 86;
// Seconds without progress when SD_TEST_WATCHDOG_SECONDS does not say.
constexpr int kDefaultWatchdogSeconds = 180;

// Tells the watchdog that the running test is making progress, so that a long
// test whose loop beats at every step it completes is not taken for a hung
// one however slow the machine. Beat where work has been done, never inside
// a wait: a wait that beats can no longer be caught hanging. Any thread; does
// nothing while the watchdog is off.
void beat();

// How long one wait of a test for an event may last, in milliseconds: four
// fifths of the watchdog's silence, so that a wait that can never end fails
// naming what it waited for before the watchdog ends the whole binary (and,
// like the watchdog's, longer under the sanitizers). 0, no limit, while the
// watchdog is off.
long long waitLimitMs();

// Registers the progress listener with GoogleTest and starts the watchdog.
// Call once, after testing::InitGoogleTest. SD_TEST_WATCHDOG_SECONDS sets the
// silence allowed (0 turns the watchdog off).
void installWatchdog();

} // namespace sdtest

// main() for test binaries that need a QApplication (widgets, queued
// signals, timers). Tests run under the offscreen platform plugin; the
// watchdog turns a hang into a failure with every thread's stack.
#include "TestWatchdog.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The watchdog first, so that a start-up that hangs is caught too.
    ::testing::InitGoogleTest(&argc, argv);
    sdtest::installWatchdog();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

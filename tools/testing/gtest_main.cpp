// main() for test binaries without a QApplication: GoogleTest's own, plus
// the watchdog that turns a hang into a failure with every thread's stack.
#include "TestWatchdog.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    sdtest::installWatchdog();
    return RUN_ALL_TESTS();
}

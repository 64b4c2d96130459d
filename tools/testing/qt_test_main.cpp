// main() for test binaries that need a QApplication (widgets, queued
// signals, timers). Tests run under the offscreen platform plugin; the
// watchdog turns a hang into a failure with every thread's stack.
#include "TestWatchdog.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The watchdog first, so that a start-up that hangs is caught too.
    ::testing::InitGoogleTest(&argc, argv);
    sdtest::installWatchdog();
    // The programs' settings stay in a folder of this run's own. Run by hand,
    // every binary (and a second copy of one) would otherwise share the
    // user's settings file, and QSettings re-reads a file another process
    // changed: one binary's writes turned up in another's reads. Static, so
    // that it goes after the stores the tests made, which write on the way.
    static QTemporaryDir settingsFolder;
    if (settingsFolder.isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

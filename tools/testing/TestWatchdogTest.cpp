// The watchdog against a child run of this binary whose test beats twice and
// then hangs: the child is ended as hung, with every thread's stack, and the
// report names the test and the beats it gave.
#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

TEST(WatchdogChild, DISABLED_BeatsThenHangs)
{
    if (!std::getenv("SD_WATCHDOG_CHILD"))
        GTEST_SKIP() << "run only as the child of the watchdog test";
    sdtest::beat();
    sdtest::beat();
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    never.wait(lock, [] { return false; });
}

TEST(Watchdog, EndsAHungTestWithEveryThreadsStackAndItsBeats)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::setenv("SD_WATCHDOG_CHILD", "1", 1);
        ::setenv("SD_TEST_WATCHDOG_SECONDS", "1", 1);
        ::execl("/proc/self/exe", "watchdog-child", "--gtest_filter=WatchdogChild.*", "--gtest_also_run_disabled_tests",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), sdtest::kWatchdogExitCode) << text;
    EXPECT_NE(text.find("running: WatchdogChild.DISABLED_BeatsThenHangs (its last beat was its 2. one)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("the stack of every thread follows"), std::string::npos) << text;
}

} // namespace

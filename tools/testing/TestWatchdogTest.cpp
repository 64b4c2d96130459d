// The watchdog against a child run of this binary whose test starts a process
// of its own, beats twice and then hangs: the child is ended as hung, with
// every thread's stack, the report names the test and the beats it gave, and
// the process it started does not outlive it holding the output.
#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <poll.h>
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
    // Shares the output, as an X server or a program under test would.
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        for (;;)
            ::pause();
    }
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
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Once the child is gone its output must end; the wait only bounds a
    // failure.
    std::string text;
    char buffer[4096];
    bool ended = false;
    for (;;) {
        pollfd ready = {out[0], POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0)
            break;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n == 0) {
            ended = true;
            break;
        }
        if (n > 0)
            text.append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    EXPECT_TRUE(ended) << "a process the hung binary started still holds its output\n" << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), sdtest::kWatchdogExitCode) << text;
    EXPECT_NE(text.find("running: WatchdogChild.DISABLED_BeatsThenHangs (its last beat was its 2. one)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("the stack of every thread follows"), std::string::npos) << text;
}

} // namespace

// A test's wait gives up at four fifths of the watchdog's silence, so its
// failure (which names the wait) comes first; with the watchdog off, never.
TEST(Watchdog, WaitLimitIsBelowTheSilence)
{
    const char* before = std::getenv("SD_TEST_WATCHDOG_SECONDS");
    const std::string saved = before ? before : "";
    struct Case {
        const char* seconds; // null: unset
        long long limitMs;
    };
    const Case cases[] = {
        {nullptr, sdtest::kDefaultWatchdogSeconds * 800LL}, {"300", 240000}, {"1200", 960000}, {"0", 0},
        {"soon", sdtest::kDefaultWatchdogSeconds * 800LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds ? c.seconds : "unset");
        if (c.seconds)
            ::setenv("SD_TEST_WATCHDOG_SECONDS", c.seconds, 1);
        else
            ::unsetenv("SD_TEST_WATCHDOG_SECONDS");
        EXPECT_EQ(sdtest::waitLimitMs(), c.limitMs);
    }
    if (before)
        ::setenv("SD_TEST_WATCHDOG_SECONDS", saved.c_str(), 1);
    else
        ::unsetenv("SD_TEST_WATCHDOG_SECONDS");
}

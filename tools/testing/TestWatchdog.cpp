// The test binaries' watchdog: a GoogleTest listener marks progress (a test
// started or finished), so do the tests' own beats, a thread of its own waits for the next mark, and
// after a silence of the set length it dumps every thread's stack to stderr
// and ends the process with kWatchdogExitCode.
//
// Stacks come from gdb in batch mode when it is on the PATH (full frames,
// every thread, without our help). Without gdb, or when it cannot attach,
// each thread is sent a signal whose handler writes its own backtrace.
#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdtest {

namespace {

using Clock = std::chrono::steady_clock;

// Lives until the process ends: the watchdog thread is detached and may still
// wait on it while static objects are destroyed.
struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point last = Clock::now();
    std::string current; // the running test, empty between tests
    long beats = 0;      // of the running test
    std::chrono::seconds silence{kDefaultWatchdogSeconds};
};

Progress* g_progress = nullptr;

void writeText(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

class ProgressListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        mark(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { mark(std::string()); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { mark("(after the last test)"); }

private:
    static void mark(std::string current)
    {
        std::lock_guard<std::mutex> lock(g_progress->mutex);
        g_progress->last = Clock::now();
        g_progress->current = std::move(current);
        g_progress->beats = 0;
        g_progress->changed.notify_all();
    }
};

// ---------------------------------------------------------------- gdb

bool gdbOnPath(std::string& found)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        if (!candidate.empty()) {
            candidate += "/gdb";
            if (::access(candidate.c_str(), X_OK) == 0) {
                found = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// True when gdb ran to its end and printed the threads.
bool dumpWithGdb()
{
    std::string gdb;
    if (!gdbOnPath(gdb))
        return false;
    // Kernels with Yama let only an ancestor trace a process: allow our child.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(::getpid());
    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args = {gdb,
                                     "-nx",
                                     "-batch",
                                     "-p",
                                     pid,
                                     "-ex",
                                     "set pagination off",
                                     "-ex",
                                     "info threads",
                                     "-ex",
                                     "thread apply all bt"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::prctl(PR_SET_PTRACER, child, 0, 0, 0);
    // gdb itself may wedge (a stopped tracer, a broken symbol file): give it
    // a generous while, then fall back.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0)
            return false;
        if (Clock::now() > giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------- signal walk

std::atomic<int> g_dumped{0};

int dumpSignal() { return SIGRTMIN + 3; }

void onDumpSignal(int)
{
    const int saved = errno;
    char header[64];
    const long tid = ::syscall(SYS_gettid);
    // No stdio here: write() and the backtrace calls were readied beforehand.
    int n = 0;
    char digits[24];
    long v = tid;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < int(sizeof digits));
    size_t at = 0;
    const char prefix[] = "\n--- thread ";
    std::memcpy(header, prefix, sizeof prefix - 1);
    at = sizeof prefix - 1;
    while (n > 0)
        header[at++] = digits[--n];
    header[at++] = '\n';
    header[at] = '\0';
    writeText(header);
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    g_dumped.store(1);
    errno = saved;
}

void dumpWithSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onDumpSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(dumpSignal(), &action, nullptr);
    writeText("(gdb unavailable: backtraces from the threads themselves; symbolize with addr2line)\n");
    const long self = ::syscall(SYS_gettid);
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return;
    while (dirent* entry = ::readdir(tasks)) {
        const long tid = std::atol(entry->d_name);
        if (tid <= 0 || tid == self)
            continue;
        g_dumped.store(0);
        if (::syscall(SYS_tgkill, ::getpid(), tid, dumpSignal()) != 0)
            continue;
        // A thread that blocks the signal never answers; move on after a while.
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
        while (!g_dumped.load() && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::closedir(tasks);
}

// ---------------------------------------------------------------- children

// Ends the processes this binary started (an X server, the program under
// test). They share its output, so CTest would wait on them long after the
// binary itself is gone.
void endChildren()
{
    const pid_t self = ::getpid();
    DIR* procs = ::opendir("/proc");
    if (!procs)
        return;
    while (dirent* entry = ::readdir(procs)) {
        const long pid = std::atol(entry->d_name);
        if (pid <= 0 || pid == self)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* f = std::fopen(path, "r");
        if (!f)
            continue;
        char text[512];
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        // "pid (name) state ppid ...": the name may hold anything, ')' too.
        const char* close = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            ::kill(pid_t(pid), SIGKILL);
    }
    ::closedir(procs);
}

// ---------------------------------------------------------------- the watch

[[noreturn]] void fire(const std::string& current, long beats, long seconds)
{
    std::string text = "\n*** test watchdog: no test started or finished, and no progress reported, for " +
                       std::to_string(seconds) +
                       " s; running: " + (current.empty() ? std::string("(between tests)") : current) +
                       (beats > 0 ? " (its last beat was its " + std::to_string(beats) + ". one)" : std::string()) +
                       "\n*** the stack of every thread follows\n";
    // gtest's own output sits in stdout's buffer when stdout is a pipe; a
    // hung thread may hold its lock, so only flush when it is free.
    if (::ftrylockfile(stdout) == 0) {
        ::fflush_unlocked(stdout);
        ::funlockfile(stdout);
    }
    writeText(text.c_str());
    if (!dumpWithGdb())
        dumpWithSignals();
    writeText("*** test watchdog: the binary is ended as hung (set SD_TEST_WATCHDOG_SECONDS to change the wait)\n");
    endChildren();
    ::_exit(kWatchdogExitCode);
}

void watch()
{
    Progress& p = *g_progress;
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        const Clock::time_point deadline = p.last + p.silence;
        if (Clock::now() >= deadline) {
            const std::string current = p.current;
            const long beats = p.beats;
            const long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - p.last).count());
            lock.unlock();
            fire(current, beats, seconds);
        }
        p.changed.wait_until(lock, deadline);
    }
}

} // namespace

void beat()
{
    if (!g_progress)
        return;
    // The watch thread wakes at the deadline it knew and then sees this one:
    // no need to wake it now.
    std::lock_guard<std::mutex> lock(g_progress->mutex);
    g_progress->last = Clock::now();
    ++g_progress->beats;
}

namespace {
// The silence SD_TEST_WATCHDOG_SECONDS allows (0: the watchdog is off).
long watchdogSeconds(bool warn)
{
    long seconds = kDefaultWatchdogSeconds;
    if (const char* text = std::getenv("SD_TEST_WATCHDOG_SECONDS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 0)
            seconds = value;
        else if (warn)
            std::fprintf(stderr, "SD_TEST_WATCHDOG_SECONDS=%s is not a number of seconds; using %ld\n", text, seconds);
    }
    return seconds;
}
} // namespace

long long waitLimitMs() { return watchdogSeconds(false) * 800LL; }

void installWatchdog()
{
    if (g_progress)
        return;
    const long seconds = watchdogSeconds(true);
    if (seconds == 0)
        return;
    // The first backtrace() loads the unwinder; done here, not in a handler.
    void* frame[1];
    ::backtrace(frame, 1);
    g_progress = new Progress;
    g_progress->silence = std::chrono::seconds(seconds);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProgressListener);
    std::thread(watch).detach();
}

} // namespace sdtest

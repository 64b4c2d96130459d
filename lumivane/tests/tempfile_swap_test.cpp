// The temporary error log is written through the file that was made for it,
// never through whatever its name points to a moment later: another user of
// a shared temporary folder may put a link there in between.
#include "test_helpers.h"

#include "ErrorFileLogging.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

// While set, the next temporary file made in the test's folder has its name
// replaced by a link to this file as soon as it exists.
std::atomic<const char*> g_swapTo{nullptr};

template <typename Make, typename... Flags>
int swapAfterMaking(const char* realName, char* pattern, Flags... flags)
{
    static const Make real = reinterpret_cast<Make>(::dlsym(RTLD_NEXT, realName));
    const int fd = real(pattern, flags...);
    const char* target = g_swapTo.exchange(nullptr);
    if (fd >= 0 && target) {
        ::unlink(pattern);
        if (::symlink(target, pattern) != 0)
            std::abort();
    }
    return fd;
}

using Make = int (*)(char*);
using MakeWithFlags = int (*)(char*, int);

} // namespace

extern "C" int mkstemp(char* pattern) { return swapAfterMaking<Make>("mkstemp", pattern); }
extern "C" int mkstemp64(char* pattern) { return swapAfterMaking<Make>("mkstemp64", pattern); }
extern "C" int mkostemp(char* pattern, int flags) { return swapAfterMaking<MakeWithFlags>("mkostemp", pattern, flags); }
extern "C" int mkostemp64(char* pattern, int flags)
{
    return swapAfterMaking<MakeWithFlags>("mkostemp64", pattern, flags);
}

class TempLogFile : public lvtest::Sandbox {};

TEST_F(TempLogFile, ANameSwappedForALinkAfterItWasMadeIsNotWrittenThrough)
{
    const std::string victim = (root / "someone-elses-file").string();
    lvtest::writeFile(victim, "not the log's to touch\n");
    ErrorFileLogging log;
    g_swapTo = victim.c_str();
    const bool opened = log.openTempLogFile();
    g_swapTo = nullptr;
    EXPECT_EQ(lvtest::readFile(victim), "not the log's to touch\n");
    ASSERT_TRUE(opened);
    // The log itself is whole and can be saved.
    const std::string saved = (root / "saved.csv").string();
    log.saveLog(saved);
    EXPECT_EQ(lvtest::readFile(saved), ErrorFileLogging::headerLine() + "\r\n");
    log.errorLoggingDidReset();
    EXPECT_EQ(lvtest::readFile(victim), "not the log's to touch\n");
}

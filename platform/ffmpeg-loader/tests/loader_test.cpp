// FFmpeg's functions called through the first-use trampolines: the libraries
// stay closed until the first call, and every kind of call (stack arguments,
// floating-point arguments, variadic calls) reaches its function intact the
// first time as well as after.
#include "LibraryIsOpen.h"
#include "first_use.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswresample/swresample.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The names the loader opens, as the program was built against them.
std::vector<std::string> libraryNames()
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < sd_ffmpeg_set.libraryCount; ++i)
        names.emplace_back(sd_ffmpeg_set.libraryNames[i]);
    return names;
}

std::string g_logged;

void keepLine(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[256];
    vsnprintf(line, sizeof line, format, args);
    g_logged = line;
}

// Each call is the function's first through its trampoline.
class FirstCall : public ::testing::Test {
protected:
    void SetUp() override { sd_first_use_forget_functions(&sd_ffmpeg_set); }
};

// Which libraries were open before any test ran. Environments are set up
// before the first test, in whatever order the tests then run.
class OpenBeforeAnyCall : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const std::string& name : libraryNames())
            open.push_back(libraryIsOpen(name.c_str()));
    }
    static std::vector<bool> open;
};
std::vector<bool> OpenBeforeAnyCall::open;
::testing::Environment* const g_openBeforeAnyCall = ::testing::AddGlobalTestEnvironment(new OpenBeforeAnyCall);

TEST(FfmpegLoader, LibrariesOpenAtTheFirstCallFromWhicheverThreadsMakeIt)
{
    const std::vector<std::string> names = libraryNames();
    ASSERT_EQ(names.size(), 5u);
    ASSERT_EQ(OpenBeforeAnyCall::open.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_FALSE(OpenBeforeAnyCall::open[i]) << names[i] << " was open before any call";

    // Eight threads make their first calls at the same moment (the first in
    // the program, unless another test ran before this one).
    sd_first_use_forget_functions(&sd_ffmpeg_set);
    std::atomic<int> ready{0};
    std::vector<unsigned> versions(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 8)
                std::this_thread::yield();
            versions[t] = (t % 2) ? avcodec_version() : avutil_version();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(versions[t], (t % 2) ? unsigned(LIBAVCODEC_VERSION_INT) : unsigned(LIBAVUTIL_VERSION_INT));
    for (const std::string& name : names)
        EXPECT_TRUE(libraryIsOpen(name.c_str())) << name;
}

TEST_F(FirstCall, FloatingPointArgumentsAndResults)
{
    // av_d2q takes a double in xmm0; av_q2d returns one.
    const AVRational r = av_d2q(0.75, 100);
    EXPECT_EQ(r.num, 3);
    EXPECT_EQ(r.den, 4);
    sd_first_use_forget_functions(&sd_ffmpeg_set);
    EXPECT_DOUBLE_EQ(av_q2d(AVRational{30000, 1001}), 30000.0 / 1001.0);
}

TEST_F(FirstCall, ArgumentsOnTheStack)
{
    // Eight arguments: the last two travel on the stack.
    AVChannelLayout stereo{};
    AVChannelLayout mono{};
    av_channel_layout_default(&stereo, 2);
    av_channel_layout_default(&mono, 1);
    SwrContext* swr = nullptr;
    ASSERT_EQ(swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 44100, &stereo, AV_SAMPLE_FMT_FLT, 48000, 0,
                                  nullptr),
              0);
    ASSERT_NE(swr, nullptr);
    int64_t rate = 0;
    EXPECT_GE(av_opt_get_int(swr, "out_sample_rate", 0, &rate), 0);
    EXPECT_EQ(rate, 44100);
    swr_free(&swr);
    EXPECT_EQ(swr, nullptr);
}

TEST_F(FirstCall, VariadicCallsKeepTheirArguments)
{
    av_log_set_callback(&keepLine);
    // Integer, string and double arguments; rax tells the callee how many
    // vector registers carry arguments.
    av_log(nullptr, AV_LOG_ERROR, "%d %s %.2f %lld", 42, "frames", 2.5, 1LL << 40);
    av_log_set_callback(&av_log_default_callback);
    EXPECT_EQ(g_logged, "42 frames 2.50 1099511627776");
}

TEST(FfmpegLoader, OpeningAgainReportsSuccess)
{
    const char* error = "not set";
    EXPECT_EQ(sd_first_use_open(&sd_ffmpeg_set, &error), 1);
    EXPECT_EQ(error, nullptr);
}

} // namespace

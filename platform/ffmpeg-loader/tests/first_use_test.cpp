// The first-use loader beside FFmpeg's set: the audio file library stays
// closed until its first call, and a set whose library or function is
// missing says which, in the words a user can act on.
#include "LibraryIsOpen.h"
#include "first_use.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Whether the audio file library was open before any test ran.
class SndfileBeforeAnyCall : public ::testing::Environment {
public:
    void SetUp() override { open = libraryIsOpen(sd_sndfile_set.libraryNames[0]); }
    static bool open;
};
bool SndfileBeforeAnyCall::open = true;
::testing::Environment* const g_sndfileBeforeAnyCall = ::testing::AddGlobalTestEnvironment(new SndfileBeforeAnyCall);

TEST(FirstUse, TheAudioFileLibraryOpensAtItsFirstCall)
{
    ASSERT_EQ(sd_sndfile_set.libraryCount, 1u);
    EXPECT_STREQ(sd_sndfile_set.libraryNames[0], "libsndfile.so.1");
    EXPECT_FALSE(SndfileBeforeAnyCall::open) << "the program mapped it at start";

    sd_first_use_forget_functions(&sd_sndfile_set);
    const std::string version = sf_version_string();
    EXPECT_EQ(version.rfind("libsndfile", 0), 0u) << version;
    EXPECT_TRUE(libraryIsOpen("libsndfile.so.1"));

    // An error code in, a text out: the arguments and the result cross the
    // trampoline intact after its first call as well.
    EXPECT_STREQ(sf_error_number(SF_ERR_UNRECOGNISED_FORMAT), sf_error_number(SF_ERR_UNRECOGNISED_FORMAT));
    EXPECT_NE(std::string(sf_error_number(SF_ERR_NO_ERROR)), std::string(sf_error_number(SF_ERR_SYSTEM)));
}

// A set made by hand, as the build makes one, around a library that may not
// be there.
struct HandMadeSet {
    HandMadeSet(const char* library, const char* function)
        : names{library}, functions{{function, 0}},
          set{"The test's library", names, 1, functions, 1, slots, handles, PTHREAD_MUTEX_INITIALIZER, 0, nullptr, {}}
    {
    }
    const char* names[1];
    SdFirstUseFunction functions[1];
    void* slots[1] = {};
    void* handles[1] = {};
    SdFirstUseSet set;
};

TEST(FirstUse, AMissingLibraryIsReportedByNameAndEveryAttemptSaysTheSame)
{
    HandMadeSet missing("libsd-first-use-missing.so.7", "sd_missing_function");
    const char* error = nullptr;
    EXPECT_EQ(sd_first_use_open(&missing.set, &error), 0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error).rfind("could not open libsd-first-use-missing.so.7: ", 0), 0u) << error;
    const char* again = nullptr;
    EXPECT_EQ(sd_first_use_open(&missing.set, &again), 0);
    EXPECT_STREQ(again, error);
}

struct DeathCase {
    const char* library;
    const char* function;
    const char* message;
};

class FirstCallThatCannotGoOn : public ::testing::TestWithParam<DeathCase> {};

TEST_P(FirstCallThatCannotGoOn, EndsTheProgramSayingWhy)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const DeathCase& c = GetParam();
    HandMadeSet set(c.library, c.function);
    EXPECT_DEATH(sd_first_use_resolve(&set.set, 0), c.message);
    EXPECT_EQ(set.slots[0], nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    FirstUse, FirstCallThatCannotGoOn,
    ::testing::Values(DeathCase{"libsd-first-use-missing.so.7", "sd_missing_function",
                                "The test's library \\(needed for sd_missing_function\\): could not open "
                                "libsd-first-use-missing.so.7"},
                      DeathCase{"libsndfile.so.1", "sf_no_such_function",
                                "libsndfile.so.1 has no function sf_no_such_function"}));

} // namespace

// Library start, the feature word and the system clock.
#include <gtest/gtest.h>

#include "medialib/FileFormats.h"
#include "medialib/FourCC.h"
#include "medialib/Library.h"

namespace {

// Checks the library start and the system clock through their public calls. The first test starts
// the library, then takes a memory block and creates a file writer, both of which come after the
// start. The clock tests compare times in a caller's scale with values worked out by hand.
TEST(LibraryStart, FeatureWordAndDefaultAllocator)
{
    MediaLib::initialize(nullptr, nullptr);
    EXPECT_TRUE(MediaLib::hasFeature(1));
    EXPECT_FALSE(MediaLib::hasFeature(2));
    // The start got two null pointers, so the block comes from the library's default allocator and
    // goes back through the matching release call.
    void* block = MediaLib::allocateMediaMemory(4096);
    ASSERT_NE(block, nullptr);
    MediaLib::releaseMediaMemory(block);
    // The start registers the file formats: recording finds its writer.
    MediaLib::MediaFormat avi;
    avi.container = MediaLib::containerAvi;
    avi.image.codec = MediaLib::fourCC("v210");
    avi.image.width = 1920;
    avi.image.height = 1080;
    std::shared_ptr<MediaLib::FileWriter> writer;
    EXPECT_EQ(MediaLib::FileWriter::create(avi, writer), MediaLib::Errors::Success);
    EXPECT_NE(dynamic_cast<MediaLib::FileWriterAvi*>(writer.get()), nullptr);
}

TEST(SystemClockTime, WholeMillisecondsInTheAskedScale)
{
    auto clock = MediaLib::makeSystemClock();
    struct Case {
        std::chrono::microseconds after;
        int64_t scale;
        int64_t expected;
    };
    // Times are cut to whole milliseconds before scaling: 10999 us is 10 ms, and 10 * 48000 / 1000
    // gives 480, where scaling the microseconds directly would give 527.
    const Case cases[] = {{std::chrono::microseconds(1500000), 1000, 1500},
                          {std::chrono::microseconds(10000), 48000, 480},
                          {std::chrono::microseconds(999), 48000, 0},
                          {std::chrono::microseconds(10999), 48000, 480},
                          {std::chrono::microseconds(3600000000LL), 120000, 432000000}};
    for (const Case& c : cases) {
        // Both outputs start at values the checks reject, so a call that leaves them untouched
        // fails.
        int64_t t = -1;
        bool flag = true;
        EXPECT_EQ(clock->getTimeAt(clock->start() + c.after, c.scale, &t, &flag), 0);
        EXPECT_EQ(t, c.expected) << c.after.count() << " us at " << c.scale;
        EXPECT_FALSE(flag);
    }
    int64_t now = -1;
    bool flag = true;
    EXPECT_EQ(clock->getTime(1000, &now, &flag), 0);
    EXPECT_GE(now, 0);
}

// A host whose two clocks the test moves by hand.
struct ManualTimeSource : MediaLib::TimeSource {
    std::chrono::steady_clock::time_point monotonic{std::chrono::hours(100)};
    std::chrono::system_clock::time_point wall{std::chrono::hours(24 * 365 * 56)};
    std::chrono::steady_clock::time_point monotonicNow() const override { return monotonic; }
    std::chrono::system_clock::time_point wallNow() const override { return wall; }
};

// Recording times come from this clock: a wall clock set back (by the user or
// the network time service) must neither take it back nor make it jump.
TEST(SystemClockTime, FollowsTheMonotonicClockWhateverTheWallClockDoes)
{
    using namespace std::chrono_literals;
    // The test keeps its own pointer to the host so it can move the times after the clock is made.
    auto host = std::make_shared<ManualTimeSource>();
    auto clock = MediaLib::makeSystemClock(host);
    struct Step {
        const char* what;
        std::chrono::milliseconds monotonic, wall;
        int64_t expectedMs;
    };
    // The expected time is the running sum of the monotonic column alone: 1500, then 1510, 1550,
    // still 1550, and 1800. The wall offsets never enter it.
    const Step steps[] = {
        {"both clocks run", 1500ms, 1500ms, 1500},
        {"the wall clock is set back an hour", 10ms, -1h + 10ms, 1510},
        {"the wall clock is set back a second", 40ms, -960ms, 1550},
        {"the wall clock jumps a day ahead", 0ms, 24h, 1550},
        {"both clocks run again", 250ms, 250ms, 1800},
    };
    int64_t previous = 0;
    for (const Step& s : steps) {
        host->monotonic += s.monotonic;
        host->wall += s.wall;
        int64_t t = -1;
        bool flag = true;
        ASSERT_EQ(clock->getTime(1000, &t, &flag), 0) << s.what;
        EXPECT_EQ(t, s.expectedMs) << s.what;
        EXPECT_GE(t, previous) << s.what << ": the clock went back";
        EXPECT_FALSE(flag);
        previous = t;
    }
}

} // namespace

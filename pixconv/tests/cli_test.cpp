// The developer tool: the pair list and a conversion through files.
#include "PixconvCli.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pixconv;
using namespace pixconv::test;

namespace {
// Drives the command-line tool in process through runPixconvCli, with string streams in place of
// the console and real files in the temporary directory. The tests cover the pair list, a round
// trip through two conversions, rejected arguments and inputs, and a small frame at the head of a
// huge file. Paths carry the process id so that test runs side by side do not collide.
std::string tempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/pixconv_cli_test_" + std::to_string(::getpid()) +
           "_" + name;
}
Bytes readFile(const std::string& path)
{
    // A file that cannot be opened comes back as an empty buffer, so a missing output shows up as
    // a failed comparison rather than an error of its own.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeFile(const std::string& path, const Bytes& b)
{
    // The stream's destructor flushes and closes the file on return, so the tool sees all the
    // bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
}  // namespace

TEST(Cli, ListPrintsEveryOfferedPairOnce)
{
    std::ostringstream out, err;
    ASSERT_EQ(runPixconvCli({"list"}, out, err), 0);
    std::istringstream lines(out.str());
    std::string line;
    int count = 0, matrix = 0;
    while (std::getline(lines, line)) {
        ++count;
        if (line.find("Rec.709=") != std::string::npos)
            ++matrix;
    }
    // The census test arrives at the same two totals, so the list must print one line per pair and
    // no heading.
    EXPECT_EQ(count, 168);
    EXPECT_EQ(matrix, 51);
    EXPECT_NE(out.str().find("2vuy -> BGRA  Rec.601=convert2vuyToBgraRec601  "
                             "Rec.709=convert2vuyToBgraRec709\n"),
              std::string::npos);
    EXPECT_NE(out.str().find("BGRA -> 32  any-matrix  convertArgbToBgra\n"), std::string::npos);
}

TEST(Cli, ConvertRoundTripsThroughFiles)
{
    // '2vuy' -> 'v210' -> '2vuy' is the identity at an even width.
    const Bytes frame = randomBytes(4 * 10 * 3, 7);
    const std::string a = tempPath("a.2vuy"), b = tempPath("b.v210"), c = tempPath("c.2vuy");
    writeFile(a, frame);
    std::ostringstream out, err;
    EXPECT_EQ(runPixconvCli({"convert", "--from", "2vuy", "--to", "v210", "-w", "20", "-h", "3", a, b},
                            out, err),
              0)
        << err.str();
    // 20 pixels start 4 groups of 6 at 16 bytes each, so a row is 64 bytes, without padding.
    EXPECT_EQ(readFile(b).size(), 3u * 64);
    EXPECT_EQ(runPixconvCli({"convert", "--from", "v210", "--to", "2vuy", "-w", "20", "-h", "3", b, c},
                            out, err),
              0)
        << err.str();
    EXPECT_EQ(readFile(c), frame);
    std::remove(a.c_str());
    std::remove(b.c_str());
    std::remove(c.c_str());
}

TEST(Cli, RejectsBadInput)
{
    const std::string a = tempPath("short.bgra");
    writeFile(a, Bytes(10, 0));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 2 marks arguments that are wrong in themselves, status 1 a well-formed request that
    // cannot be met. The 10-byte file is short of the 4 * 4 = 16 bytes a 4x1 'BGRA' frame needs;
    // in the last case it would hold the 2x1 frame's 8 bytes, so only the row step of 7 is at
    // fault.
    const Case cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"convert", "--from", "BGRA", "--to", "xxxx", "-w", "4", "-h", "1", a, a + ".out"}, 2,
         "unknown format"},
        {{"convert", "--from", "BGRA", "--to", "2vuy", "-w", "4", "-h", "1", "--matrix", "2", a,
          a + ".out"},
         2, "invalid value"},
        {{"convert", "--from", "ay10", "--to", "RGBA", "-w", "4", "-h", "1", a, a + ".out"}, 1,
         "no conversion"},
        {{"convert", "--from", "BGRA", "--to", "RGBA", "-w", "4", "-h", "1", a, a + ".out"}, 1,
         "needed"},
        {{"convert", "--from", "BGRA", "--to", "RGBA", "-w", "0", "-h", "1", a, a + ".out"}, 2,
         "invalid value"},
        {{"convert", "--from", "BGRA", "--to", "RGBA", "-w", "2", "-h", "1", "--src-row-bytes",
          "7", a, a + ".out"},
         2, "row bytes"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(runPixconvCli(c.args, out, err), c.status) << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    std::remove(a.c_str());
}

TEST(Cli, InputThatIsNoFrameFileIsRefused)
{
    const std::string dir = tempPath("folder.bgra");
    const std::string fifo = tempPath("pipe.bgra");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); // would block a reader for ever
    const std::string out = tempPath("refused.out");
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {dir, " is a directory"},
        {"/dev/zero", " is not a regular file"}, // endless
        {fifo, " is not a regular file"},
        {tempPath("never-made.bgra"), ": No such file or directory"},
    };
    for (const Case& c : cases) {
        std::ostringstream sout, err;
        EXPECT_EQ(runPixconvCli({"convert", "--from", "BGRA", "--to", "RGBA", "-w", "4", "-h", "1",
                                 c.input, out},
                                sout, err),
                  1)
            << c.input;
        EXPECT_NE(err.str().find(c.input + c.message), std::string::npos) << err.str();
        // Checked after each case, as all share one output path: a refusal must come before the
        // output file is created.
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << "output made for " << c.input;
    }
    ::rmdir(dir.c_str());
    std::remove(fifo.c_str());
}

// A 2x1 frame at the head of a 1 GiB file (sparse: no disk is used) is read
// without reading the rest: the conversion runs within a 512 MiB address
// space, which holding the whole file would overrun.
TEST(Cli, OnlyTheFrameIsReadFromALargeFile)
{
#ifdef PIXCONV_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#else
    // Both names are fixed before the fork, so child and parent mean the same files. Under gtest's
    // "threadsafe" style the child would run the test afresh with another process id in its paths,
    // and the read below would find nothing.
    const std::string big = tempPath("big.bgra"), out = tempPath("big.rgba");
    writeFile(big, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(::truncate(big.c_str(), off_t(1) << 30), 0);
    const auto convertWithinTheLimit = [&] {
        // Set only inside the child, because a lowered hard limit cannot be raised again without
        // privilege and would bind the later tests too.
        const rlimit limit{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        std::ostringstream sout, err;
        const int status = runPixconvCli(
            {"convert", "--from", "BGRA", "--to", "RGBA", "-w", "2", "-h", "1", big, out}, sout, err);
        std::fputs(err.str().c_str(), stderr);
        // Straight out: this forked child holds the state of any earlier test
        // (the band pool among it) without the threads that serve it, so it
        // runs no exit handlers.
        std::fflush(nullptr);
        std::_Exit(status);
    };
    EXPECT_EXIT(convertWithinTheLimit(), ::testing::ExitedWithCode(0), "");
    // Pixel 1, 2, 3, 4 is B, G, R, alpha, so 'RGBA' gives 3, 2, 1, with alpha 4 replaced by 255.
    EXPECT_EQ(readFile(out), (Bytes{3, 2, 1, 255, 7, 6, 5, 255})); // converted as an opaque frame
    std::remove(big.c_str());
    std::remove(out.c_str());
#endif
}

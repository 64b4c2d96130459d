// The export host: property lists, channel-port reads, loading the probe
// module and running the host program on an image file end to end.
#include "editor_host/host.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace editorhost;

namespace {

// A file that cannot be opened gives an empty string, so a module that wrote nothing shows up as a
// failed comparison in the test.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The process id keeps test programs running side by side apart, and clearing the directory
// removes what an earlier process with the same id left. Within one process each test needs its
// own name, since a second call with the same name wipes the first one's files.
fs::path scratch(const char* name)
{
    fs::path p = fs::temp_directory_path() / ("editorhost-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

TEST(PropertyList, RoundTripsAndRefusesTruncatedData)
{
    const PluginProperties props{kExportModuleKind, "OVIK Switcher Media Pool...", 0x40000, "KelvareMain",
                                 {0x10, 0, 0, 0}, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)"};
    const auto bytes = buildPropertyList(props);
    // Head: a 16-bit 1, list version 0, six properties; the 27-character name
    // takes 32 bytes.
    ASSERT_GE(bytes.size(), 10u);
    // Numbers are stored low byte first: the 16-bit 1 starts at byte 0, the 32-bit version at 2
    // and the 32-bit count at 6, which makes a head of 10 bytes.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[6], 6);
    // The first property takes 16 bytes of header and 4 of data after the head, and the length is
    // 12 bytes into the next header: 10 + 16 + 4 + 12 = 42.
    EXPECT_EQ(bytes[10 + 16 + 4 + 12], 32) << "name property length";
    PluginProperties back;
    std::string error;
    ASSERT_TRUE(parsePropertyList(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.kind, props.kind);
    EXPECT_EQ(back.name, props.name);
    EXPECT_EQ(back.version, props.version);
    EXPECT_EQ(back.entryName, props.entryName);
    EXPECT_EQ(back.modes, props.modes);
    EXPECT_EQ(back.enableExpression, props.enableExpression);
    // The cuts fall at nothing at all, one byte short of the 10-byte head, the middle of the list,
    // and 40 bytes before its end.
    for (std::size_t cut : {std::size_t(0), std::size_t(9), bytes.size() / 2, bytes.size() - 40})
        EXPECT_FALSE(parsePropertyList(bytes.data(), cut, back, error)) << cut;
}

TEST(ChannelPorts, ReadsHonourTheDescriptionAndBounds)
{
    ExportHost host;
    std::vector<std::uint8_t> rgba(4 * 3 * 4);
    // The 48 bytes all differ, so a read from a wrong pixel or a wrong channel cannot match by
    // chance.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = std::uint8_t(i);
    host.setDocumentRgba8(4, 3, rgba.data(), false);
    const void* s = nullptr;
    ASSERT_EQ(host.exportRecord().sSPBasic->AcquireSuite(kChannelPortsSuiteName, 3, &s), kSPNoError);
    EXPECT_EQ(host.exportRecord().sSPBasic->AcquireSuite(kChannelPortsSuiteName, 2, &s), kSPSuiteNotFoundError);
    // Acquired again so that s holds the version 3 suite whatever the refused request did to it.
    ASSERT_EQ(host.exportRecord().sSPBasic->AcquireSuite(kChannelPortsSuiteName, 3, &s), kSPNoError);
    const auto& suite = *static_cast<const ChannelPortsSuite3*>(s);
    const ReadChannelDesc* green = host.exportRecord().documentInfo->mergedCompositeChannels->next;
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(host.exportRecord().documentInfo->mergedTransparency, nullptr);

    PortRect b{};
    // Bottom and right are exclusive: 3 rows and 4 columns give 3 and 4 with the origin at 0.
    ASSERT_EQ(suite.GetDataBounds(green->port, 0, &b), kSPNoError);
    EXPECT_EQ(b.bottom, 3);
    EXPECT_EQ(b.right, 4);
    std::uint8_t out[32] = {};
    struct Case {
        PortRect rect;
        PixelMemoryDesc desc;
        SPErr err;
    };
    // Rectangles are top, left, bottom, right, and the second value of a description is the length
    // of a row in bits. Four 8-bit pixels need 32, so 24 is refused. The five-column case gives
    // 40, enough for its rows, which leaves the rectangle as the only reason to refuse it.
    const Case cases[] = {
        {{0, 0, 3, 4}, {out, 32, 8, 0, 8}, kSPNoError},
        {{1, 1, 3, 3}, {out, 16, 8, 0, 8}, kSPNoError},
        {{0, 0, 3, 5}, {out, 40, 8, 0, 8}, kSPBadParameterError},  // outside the channel
        {{0, 0, 3, 4}, {out, 24, 8, 0, 8}, kSPBadParameterError},  // rows narrower than the area
        {{0, 0, 3, 4}, {out, 64, 16, 0, 16}, kSPBadParameterError}, // wrong depth
        {{0, 0, 3, 4}, {nullptr, 32, 8, 0, 8}, kSPBadParameterError},
    };
    for (const auto& c : cases) {
        // Each call gets its own copy, so the table keeps the rectangle that was asked for and the
        // failure message prints that one.
        PortRect r = c.rect;
        EXPECT_EQ(suite.ReadPixelsFromLevel(green->port, 0, &r, &c.desc), c.err) << c.rect.right << " " << c.desc.rowBits;
    }
    PortRect r{1, 1, 3, 3};
    PixelMemoryDesc d{out, 16, 8, 0, 8};
    ASSERT_EQ(suite.ReadPixelsFromLevel(green->port, 0, &r, &d), kSPNoError);
    // The area starts at row 1, column 1 and its rows are packed two bytes apart. out[0] is
    // therefore the green byte at index 21, and out[3], the second row's second pixel, the one at
    // index 41.
    EXPECT_EQ(out[0], rgba[(1 * 4 + 1) * 4 + 1]);
    EXPECT_EQ(out[2 + 1], rgba[(2 * 4 + 2) * 4 + 1]);
}

TEST(Module, LoadsByItsPropertyListAndRunsTheExportSelectors)
{
    // The probe runs inside this process and looks up PROBE_OUT at each report, so the variable
    // must stay set until the last call. It appends to the file, which is why the directory has to
    // start empty.
    const fs::path dir = scratch("inproc");
    ::setenv("PROBE_OUT", (dir / "probe.txt").c_str(), 1);
    ExportModule module;
    std::string error;
    ASSERT_TRUE(module.load(PROBE_MODULE, error)) << error;
    EXPECT_EQ(module.properties().name, "Probe Export...");

    ExportHost host;
    std::vector<std::uint8_t> rgba(2 * 2 * 4, 10);
    host.setDocumentRgba8(2, 2, rgba.data(), true);
    host.setFileName("C:\\pics\\logo.final.psd");
    // Counted after the document and file name are set, so that only handles left over from the
    // export itself can make a difference.
    const int before = host.liveHandles();
    EXPECT_EQ(host.runExport(module.entry()), noErr);
    EXPECT_EQ(host.liveHandles(), before) << "the plug-in disposed its globals";
    EXPECT_EQ(host.call(module.entry(), exportSelectorAbout), noErr);
    // Four pixels of value 10 make each sum 40. "continue" appears once because the probe leaves a
    // non-empty theRect at start and empties it at the next call.
    EXPECT_EQ(slurp(dir / "probe.txt"), "prepare rows=2 cols=2 depth=8 planes=4 mode=3\n"
                                        "start file=C:\\pics\\logo.final.psd sums=40,40,40,alpha=40\n"
                                        "continue\nfinish\nabout\n");

    ExportModule bad;
    EXPECT_FALSE(bad.load((dir / "missing.8bp").string(), error));
    EXPECT_FALSE(bad.load(HOST_EXE, error)) << "an executable is no plug-in";
    ::unsetenv("PROBE_OUT");
    fs::remove_all(dir);
}

TEST(HostProgram, ExportsAnImageFileThroughThePlugin)
{
    const fs::path dir = scratch("exe");
    // This format does not premultiply, so the partial alpha leaves the colour values as they are
    // set, and PNG keeps them without loss.
    QImage img(5, 3, QImage::Format_RGBA8888);
    long long sums[4] = {};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The four totals differ, so swapped channels are caught: red 1200, green 750, blue
            // 3000, alpha 1530.
            const QColor c(x * 40, y * 50, 200, 100 + x);
            img.setPixelColor(x, y, c);
            sums[0] += c.red();
            sums[1] += c.green();
            sums[2] += c.blue();
            sums[3] += c.alpha();
        }
    const fs::path png = dir / "logo.png";
    ASSERT_TRUE(img.save(QString::fromStdString(png.string())));

    struct Case {
        const char* depth;
        int scale; // 8-bit value -> sample
    };
    for (const auto& c : {Case{"8", 0}, Case{"16", 1}}) {
        // The probe appends, so lines from the run before would otherwise stay in the file and be
        // searched too.
        fs::remove(dir / "probe.txt");
        // The offscreen platform lets the host's QApplication start on a machine with no display.
        const std::string cmd = "PROBE_OUT='" + (dir / "probe.txt").string() + "' QT_QPA_PLATFORM=offscreen '"
            + HOST_EXE + "' --depth " + c.depth + " '" + PROBE_MODULE + "' '" + png.string() + "' > '"
            + (dir / "stdout.txt").string() + "'";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
        EXPECT_EQ(slurp(dir / "stdout.txt"), "module: Probe Export...\nresult: 0\n");
        const std::string probe = slurp(dir / "probe.txt");
        EXPECT_NE(probe.find(std::string("prepare rows=3 cols=5 depth=") + c.depth + " planes=4 mode=3\n"),
                  std::string::npos)
            << probe;
        std::string expected = "sums=";
        for (int i = 0; i < 4; ++i) {
            long long v = sums[i];
            if (c.scale) {
                // Recompute per sample: v * 257 scaled to 0-32768 and rounded.
                v = 0;
                // The host rounds each sample before the probe adds them up, so scaling the 8-bit
                // total would not do: blue 200 becomes 51400 and then 25700, and 15 of those make
                // 385500, while scaling the total of 3000 gives 385506.
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 5; ++x) {
                        const QColor col = img.pixelColor(x, y);
                        const int comp[4] = {col.red(), col.green(), col.blue(), col.alpha()};
                        v += (comp[i] * 257LL * 32768 + 32767) / 65535;
                    }
            }
            // Follows the probe's layout: a comma after each colour sum, then "alpha=" and the
            // last sum with nothing after it.
            expected += (i == 3 ? "alpha=" : "") + std::to_string(v) + (i < 3 ? "," : "");
        }
        EXPECT_NE(probe.find(expected), std::string::npos) << probe << "\nwanted " << expected;
    }
    fs::remove_all(dir);
}

} // namespace

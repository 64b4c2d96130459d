// Shared test scaffolding: a private data, temp and registry folder per test,
// captured debug lines, and v210 frame building.
#pragma once

#include "Support.h"
#include "com/fourcc.h"
#include "registry/registry.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace lvtest {

// Gives a test its own folders under a random root and points the data folder, the temp folder and
// the registry store at them before the test body runs. Debug lines are collected through a sink
// into a list that shares a mutex with the search over it. TearDown detaches the sink and the
// store before it deletes the root. The other helpers stand alone: a scoped limit on file size,
// whole-file reading and writing, and a builder for v210 frames.
class Sandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = boost::filesystem;
        // Static because TMPDIR is replaced below: asked again in a later test, the system would
        // name the previous test's deleted folder.
        static const fs::path base = fs::temp_directory_path();
        root = base / fs::unique_path("lumivane-test-%%%%-%%%%-%%%%");
        fs::create_directories(root / "data");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "registry");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        reg::setStoreDirectory((root / "registry").string());
        setDebugSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(debugMutex);
            debugLines.push_back(line);
        });
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture, so it has to go before the fixture does.
        setDebugSink({});
        reg::setStoreDirectory("");
        // With an error code, a folder that can't be removed doesn't throw out of the teardown.
        boost::system::error_code ec;
        boost::filesystem::remove_all(root, ec);
    }
    bool sawDebug(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(debugMutex);
        for (const auto& l : debugLines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string profileDir() const { return (root / "data" / "Vantrel Lumivane" / "Profiles").string(); }
    std::string tmpDir() const { return (root / "tmp").string(); }

    boost::filesystem::path root;
    std::mutex debugMutex;
    std::vector<std::string> debugLines;
};

// A full disk, as far as this process's writes to regular files go: while
// it lives, no file grows past `bytes` (a write that would is cut short,
// then fails with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes)
    {
        // Ignored before the limit is set, as the signal's default action would end the process.
        // Both settings pass to child processes, so a program started meanwhile is limited too.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
        // without privileges.
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(bytes);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string, the same as an empty one.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Lines of a CR LF text file.
inline std::vector<std::string> fileLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string text = readFile(path), line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the pair ends a line; a lone CR or LF stays in the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
        } else {
            line += text[i];
        }
    }
    // An unfinished last line counts, but a closing CR LF adds no empty one: "a\r\nb" gives two
    // lines, "a\r\n" one.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// A v210 frame from per-pixel samples (Y per pixel, Cb and Cr per pair).
struct V210Frame {
    int width = 0, height = 0, rowBytes = 0;
    std::vector<std::uint8_t> bytes;

    // By default a row takes 128 bytes for every 48 pixels begun: 1280 pixels make 27 blocks, 3456
    // bytes. A given rb must hold 16 bytes for every six pixels begun, or fill writes past the
    // row.
    V210Frame(int w, int h, int rb = 0) : width(w), height(h), rowBytes(rb ? rb : (w + 47) / 48 * 128)
    {
        bytes.assign(std::size_t(rowBytes) * h, 0);
    }
    static void put(std::uint8_t* p, std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        // Three 10-bit samples from the low end up, stored low byte first: 1, 2, 3 make 0x300801,
        // bytes 01 08 30 00. Higher bits are cut off, so 1024 becomes 0.
        std::uint32_t w = (a & 0x3FF) | ((b & 0x3FF) << 10) | ((c & 0x3FF) << 20);
        p[0] = std::uint8_t(w);
        p[1] = std::uint8_t(w >> 8);
        p[2] = std::uint8_t(w >> 16);
        p[3] = std::uint8_t(w >> 24);
    }
    // y(x, row), cb(pair, row), cr(pair, row); samples past the width are 0.
    template <class FY, class FB, class FR> void fill(FY y, FB cb, FR cr)
    {
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = bytes.data() + std::size_t(r) * rowBytes;
            // Each step writes six pixels as four words. At width 8 the second step has pixels 6
            // and 7 and chroma pair 3; the rest of it is zero.
            for (int u = 0; u * 6 < width; ++u) {
                auto Y = [&](int i) { int x = u * 6 + i; return x < width ? std::uint32_t(y(x, r)) : 0u; };
                auto B = [&](int i) { int p = u * 3 + i; return p * 2 < width ? std::uint32_t(cb(p, r)) : 0u; };
                auto R = [&](int i) { int p = u * 3 + i; return p * 2 < width ? std::uint32_t(cr(p, r)) : 0u; };
                std::uint8_t* p = row + u * 16;
                put(p, B(0), Y(0), R(0));
                put(p + 4, Y(1), B(1), Y(2));
                put(p + 8, R(1), Y(3), B(2));
                put(p + 12, Y(4), R(2), Y(5));
            }
        }
    }
    void fillFlat(int y, int cb, int cr)
    {
        fill([y](int, int) { return y; }, [cb](int, int) { return cb; }, [cr](int, int) { return cr; });
    }
};

} // namespace lvtest

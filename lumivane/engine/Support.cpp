// Diagnostics to stderr, rounding, timecode and time-of-day texts, the
// per-user data folder and unique temporary files.
#include "Support.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {
// Small helpers that share little beyond the debug sink, which this mutex guards. Debug text goes
// to stderr if an environment variable is set and to the sink if one is installed. The timecode
// functions work on packed BCD with 0xFFFFFFFF meaning none, and the folder functions build on
// each other from environment variables down to temporary files.
std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_sink;
} // namespace

int debugPrint(const char* format, ...)
{
    char buffer[513];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    // vsnprintf returns the untruncated length, so longer messages are cut to the 512 characters
    // the buffer holds.
    if (n > 512)
        n = 512;
    std::string text(buffer, static_cast<std::size_t>(n));
    static const bool toStderr = std::getenv("LUMIVANE_DEBUG") != nullptr;
    if (toStderr)
        std::fputs(text.c_str(), stderr);
    // The sink runs with this lock held, so it must not call debugPrint or setDebugSink itself.
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink)
        g_sink(text);
    return n;
}

void setDebugSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

// Exact halves go to the lower integer, also below zero: 2.5 gives 2 and -2.5 gives -3.
double roundHalfDown(double x)
{
    double f = std::floor(x);
    return x - f > 0.5 ? std::ceil(x) : f;
}

std::string timecodeText(std::uint32_t bcd)
{
    if (bcd == 0xFFFFFFFFu)
        return "--:--:--:--";
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i > 0 && i % 2 == 0)
            text += ':';
        text += char(0x30 + ((bcd >> (28 - 4 * i)) & 0xF));
    }
    return text;
}

// Turns the label into a frame position within the day, adds the offset and converts back. Above
// 31 fps two frames share a label and the field mark tells the second: at 50 fps, 00:00:00:24 with
// the mark is position 49, and one frame on is 00:00:01:00 without it.
std::uint32_t timecodeAfter(std::uint32_t bcd, bool fieldMark, std::int64_t frames, double fps, bool* fieldMarkAfter)
{
    if (fieldMarkAfter)
        *fieldMarkAfter = false;
    if (bcd == 0xFFFFFFFFu || !(fps > 0) || fps > 1000)
        return 0xFFFFFFFFu;
    for (int i = 0; i < 8; ++i)
        if (((bcd >> (4 * i)) & 0xF) > 9)
            return 0xFFFFFFFFu;
    auto field = [bcd](int shift) { return std::int64_t(((bcd >> (shift + 4)) & 0xF) * 10 + ((bcd >> shift) & 0xF)); };
    const std::int64_t h = field(24), m = field(16), s = field(8), f = field(0);
    const bool high = fps > 31;
    const double baseFps = high ? fps / 2 : fps;
    const std::int64_t base = std::int64_t(std::ceil(baseFps - 0.001));
    const bool drop = std::fabs(baseFps - 29.97) < 0.01;
    if (h > 23 || m > 59 || s > 59 || f >= base)
        return 0xFFFFFFFFu;
    // Frames since midnight, then frame positions (two per timecode at high rates).
    const std::int64_t minutes = h * 60 + m;
    std::int64_t index = (minutes * 60 + s) * base + f;
    // Drop-frame skips two labels per minute except each tenth, so ten minutes hold 18000 - 18 =
    // 17982 frames.
    if (drop)
        index -= 2 * (minutes - minutes / 10);
    const std::int64_t perDay = drop ? 17982LL * 6 * 24 : base * 86400;
    const std::int64_t positions = perDay * (high ? 2 : 1);
    std::int64_t position = (high ? index * 2 + (fieldMark ? 1 : 0) : index) + frames;
    // The second modulo brings negative offsets back into the day: one frame before midnight's
    // 00:00:00:00 is the day's last frame.
    position = ((position % positions) + positions) % positions;
    index = high ? position / 2 : position;
    if (fieldMarkAfter)
        *fieldMarkAfter = high && position % 2 != 0;
    if (drop) {
        // Labels 00 and 01 are left out at the start of each minute but every tenth.
        const std::int64_t tens = index / 17982, rest = index % 17982;
        // Puts the skipped labels back. One frame after 00:00:59:29 is index 1800, which becomes
        // 1802 and reads 00:01:00:02.
        index += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / 1798) : 0);
    }
    auto bcdOf = [](std::int64_t v) { return std::uint32_t((v / 10) << 4 | (v % 10)); };
    return bcdOf(index / (base * 3600) % 24) << 24 | bcdOf(index / (base * 60) % 60) << 16 |
           bcdOf(index / base % 60) << 8 | bcdOf(index % base);
}

std::string userAppDataRoot()
{
    // The roaming application-data folder of the user: XDG's data home.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share";
    return {};
}

// Only builds the path; the folder is not created here. Empty when neither variable gives a root.
std::string appDataFolder()
{
    std::string root = userAppDataRoot();
    if (root.empty()) {
        debugPrint("SHGetFolderPath(... CSIDL_APPDATA) failed\n");
        return {};
    }
    return root + "/Vantrel Lumivane";
}

std::string tempFolder()
{
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* dir = std::getenv(name);
        if (dir && *dir && std::string(dir).size() <= 259)
            return dir;
    }
    if (access("/tmp", W_OK) == 0)
        return "/tmp";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        return cwd;
    return ".";
}

int createTempFile(std::string& path, int flags)
{
    // mkostemp overwrites the X's in place, so path ends up holding the real name. The caller owns
    // the returned descriptor and the file.
    path = tempFolder() + "/ZQTXXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC | flags);
    if (fd < 0)
        path.clear();
    return fd;
}

std::string tempFileName(int* error)
{
    std::string path;
    int fd = createTempFile(path);
    if (fd < 0) {
        if (error)
            *error = errno;
        return {};
    }
    // The empty file stays on disk, which keeps the name taken until the caller removes it.
    close(fd);
    return path;
}

// Wall-clock time, so it can jump when the clock is set or daylight saving changes.
boost::posix_time::ptime systemLocalTime() { return boost::posix_time::microsec_clock::local_time(); }

// The CSV log in its temporary file: the header once, a line per ended
// error, and saving a copy under a name the user gives.
#include "ErrorFileLogging.h"

#include "Support.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = boost::filesystem;

namespace {
const char kLineEnd[] = "\r\n"; // the log is a text file with CR LF line ends

// The mode a file created now gets: 0666 with the process's umask taken
// off. The umask is read without changing it, as other threads may be
// creating files meanwhile.
fs::perms newFilePermissions()
{
    unsigned mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = value;
                break;
            }
        }
        std::fclose(status);
    }
    return fs::perms(0666u & ~mask);
}

std::string rightAligned(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
} // namespace

ErrorFileLogging::~ErrorFileLogging() { errorLoggingDidReset(); }

std::string ErrorFileLogging::headerLine()
{
    return std::string("START TIMEOFDAY") + ", END TIMEOFDAY" + ", DURATION" + ", START TIMECODE" + ", END TIMECODE" +
           ", VALUE" + ", UNITS" + ", DESCRIPTION";
}

std::string ErrorFileLogging::alertLine(const ErrorAlert& a)
{
    return timeOfDayText(a.startTime) + ", " + a.endTimeOfDayText() + ", " + rightAligned(a.durationText(), 7) + ", " +
           timecodeText(a.startTimecode) + ", " + timecodeText(a.endTimecode) + ", " + rightAligned(a.valueText(), 7) +
           ", " + rightAligned(a.unitsText(), 5) + ", " + a.name();
}

bool ErrorFileLogging::openLogFile(const std::string& path)
{
    if (mStream.is_open())
        mStream.close();
    mStream.clear();
    mStream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!mStream.is_open()) {
        debugPrint("ErrorFileLogging::openLogFile open(%s) failed: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    mTempPath = path;
    mStream << headerLine() << kLineEnd;
    mStream.flush();
    if (mStream.bad()) {
        debugPrint("ErrorFileLogging::openLogFile write header failed: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

bool ErrorFileLogging::openTempLogFile() { return openLogFile(tempFileName()); }

void ErrorFileLogging::errorLoggingDidStart()
{
    if (!mStream.is_open() && !openTempLogFile())
        debugPrint("ErrorFileLogging::errorLoggingDidStart cannot open temp log file\n");
}

void ErrorFileLogging::errorLoggingAlert(const ErrorAlert& alert)
{
    if (!alert.ended)
        return;
    if (!mStream.is_open() && !openTempLogFile()) {
        debugPrint("ErrorFileLogging::errorLoggingAlert cannot open temp log file\n");
        return;
    }
    mStream << alertLine(alert) << kLineEnd;
    mStream.flush();
}

void ErrorFileLogging::errorLoggingDidStop() {}

void ErrorFileLogging::errorLoggingDidReset()
{
    if (mStream.is_open())
        mStream.close();
    if (mTempPath.empty())
        return;
    try {
        fs::path p(mTempPath);
        if (fs::exists(p))
            fs::remove(p);
    } catch (const fs::filesystem_error& e) {
        debugPrint("ErrorFileLogging::errorLoggingDidReset filesystem_error %s\n", e.what());
    }
}

void ErrorFileLogging::saveLog(const std::string& destination) const
{
    fs::path source(mTempPath);
    fs::path dest(destination);
    if (!fs::exists(source))
        throw fs::filesystem_error(
            "cannot save the error log", source, dest,
            boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
    if (fs::exists(dest) && fs::equivalent(source, dest))
        throw fs::filesystem_error("cannot save the error log onto itself", source, dest,
                                   boost::system::errc::make_error_code(boost::system::errc::file_exists));
    // Copy beside the destination first, then replace it in one step, so a
    // failed copy never costs the user the file that was there.
    fs::path parent = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
    fs::path staging = parent / fs::unique_path(".ZQT-%%%%-%%%%-%%%%");
    // The source is a private temporary file; copying it would hand its
    // owner-only mode to the saved log. A replaced file keeps its own mode,
    // a new one gets what any new file of the user's gets (0666 less umask).
    boost::system::error_code statError;
    const fs::file_status existing = fs::status(dest, statError);
    try {
        fs::copy_file(source, staging);
        if (!statError && fs::is_regular_file(existing))
            fs::permissions(staging, existing.permissions());
        else
            fs::permissions(staging, newFilePermissions());
        fs::rename(staging, dest);
    } catch (...) {
        boost::system::error_code ignored;
        fs::remove(staging, ignored);
        throw;
    }
}

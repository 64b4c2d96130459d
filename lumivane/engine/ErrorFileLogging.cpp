// The CSV log in its temporary file: the header once, a line per ended
// error, and saving a copy under a name the user gives.
#include "ErrorFileLogging.h"

#include "Support.h"
#include "wholefile/WholeFile.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {
const char kLineEnd[] = "\r\n"; // the log is a text file with CR LF line ends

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

std::string ErrorFileLogging::tempPath() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTempPath;
}

bool ErrorFileLogging::isOpen() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFd >= 0;
}

std::uint64_t ErrorFileLogging::lostLines() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLost;
}

void ErrorFileLogging::closeLocked()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

bool ErrorFileLogging::openLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return openLocked(path);
}

bool ErrorFileLogging::openLocked(const std::string& path)
{
    closeLocked();
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return openFailedLocked(path, path.empty() ? ENOENT : errno);
    return adoptLocked(fd, path);
}

bool ErrorFileLogging::openFailedLocked(const std::string& path, int error)
{
    mOpenError = error ? error : ENOENT;
    debugPrint("ErrorFileLogging::openLogFile open(%s) failed: %s\n", path.c_str(), std::strerror(mOpenError));
    return false;
}

bool ErrorFileLogging::adoptLocked(int fd, const std::string& path)
{
    mFd = fd;
    mTempPath = path;
    mLines = 0;
    mOpenError = 0;
    std::string header = headerLine() + kLineEnd;
    if (int error = wholefile::writeAll(fd, header.data(), header.size())) {
        debugPrint("ErrorFileLogging::openLogFile write header failed: %s\n", std::strerror(error));
        // A log without its header is no log: it is not kept open, so the
        // next ended error tries a new one.
        removeNameIfOursLocked();
        closeLocked();
        mOpenError = error;
        return false;
    }
    return true;
}

void ErrorFileLogging::removeNameIfOursLocked()
{
    // Only the name of the file we hold: in a shared temporary folder it may
    // have been given to another file meanwhile.
    struct stat held {
    }, named{};
    if (mFd >= 0 && ::fstat(mFd, &held) == 0 && ::lstat(mTempPath.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::unlink(mTempPath.c_str());
}

bool ErrorFileLogging::openTempLocked()
{
    closeLocked();
    // Made and opened in one step, then used only through its descriptor:
    // opening the name again would follow whatever another user of the
    // folder put there meanwhile.
    std::string path;
    int fd = createTempFile(path, O_APPEND);
    if (fd < 0)
        return openFailedLocked(path, errno);
    return adoptLocked(fd, path);
}

bool ErrorFileLogging::openTempLogFile()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return openTempLocked();
}

bool ErrorFileLogging::restoreIfRemovedLocked()
{
    struct stat held {};
    if (mFd < 0 || ::fstat(mFd, &held) != 0)
        return false;
    struct stat named {};
    if (::lstat(mTempPath.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        return true;
    // The temporary file was removed (a cleaner of the temporary folder, the
    // user): the lines are still reachable through the open file, so they go
    // into a new one.
    debugPrint("ErrorFileLogging: the log %s was removed, writing it again\n", mTempPath.c_str());
    std::string kept;
    bool read = wholefile::readAll(mFd, kept) == 0;
    closeLocked();
    const std::uint64_t lines = mLines;
    std::string path;
    int fd = createTempFile(path, O_APPEND);
    if (fd < 0) {
        const int error = errno;
        mLost += lines;
        return openFailedLocked(path, error);
    }
    if (read && wholefile::writeAll(fd, kept.data(), kept.size()) == 0) {
        mFd = fd;
        mTempPath = path;
        return true;
    }
    // What cannot be written again is lost; a log with only the header
    // carries on in the new file.
    mLost += lines;
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return openFailedLocked(path, errno);
    }
    return adoptLocked(fd, path);
}

bool ErrorFileLogging::appendLocked(const std::string& line)
{
    if (mFd < 0 || !restoreIfRemovedLocked())
        return false;
    const off_t before = ::lseek(mFd, 0, SEEK_END);
    if (int error = wholefile::writeAll(mFd, line.data(), line.size())) {
        debugPrint("ErrorFileLogging: a log line could not be written: %s\n", std::strerror(error));
        // No part line is left for the next one to run into.
        if (before < 0 || ::ftruncate(mFd, before) != 0)
            debugPrint("ErrorFileLogging: the part line could not be taken back: %s\n", std::strerror(errno));
        return false;
    }
    ++mLines;
    return true;
}

void ErrorFileLogging::errorLoggingDidStart()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFd < 0 && !openTempLocked())
        debugPrint("ErrorFileLogging::errorLoggingDidStart cannot open temp log file\n");
}

void ErrorFileLogging::errorLoggingAlert(const ErrorAlert& alert)
{
    if (!alert.ended)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFd < 0 && !openTempLocked()) {
        debugPrint("ErrorFileLogging::errorLoggingAlert cannot open temp log file\n");
        ++mLost;
        return;
    }
    if (!appendLocked(alertLine(alert) + kLineEnd))
        ++mLost;
}

void ErrorFileLogging::errorLoggingDidStop() {}

void ErrorFileLogging::errorLoggingDidReset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    closeLocked();
    mLost = 0;
    mOpenError = 0;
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

void ErrorFileLogging::saveLog(const std::string& destination)
{
    std::string bytes;
    fs::path source, dest(destination);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFd >= 0)
            restoreIfRemovedLocked();
        source = mTempPath;
        // No log could be had: why is the system's answer then, not that a
        // file is missing.
        if (mFd < 0 && mOpenError)
            throw fs::filesystem_error("the error log could not be written in the temporary folder",
                                       fs::path(tempFolder()), dest,
                                       boost::system::error_code(mOpenError, boost::system::system_category()));
        if (mFd < 0 || !fs::exists(source))
            throw fs::filesystem_error(
                "cannot save the error log", source, dest,
                boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
        // Only whole lines: the capture thread appends under this lock, and
        // takes back a line it could not finish.
        if (int error = wholefile::readAll(mFd, bytes))
            throw fs::filesystem_error("cannot read the error log", source, dest,
                                       boost::system::error_code(error, boost::system::system_category()));
    }
    if (fs::exists(dest) && fs::equivalent(source, dest))
        throw fs::filesystem_error("cannot save the error log onto itself", source, dest,
                                   boost::system::errc::make_error_code(boost::system::errc::file_exists));
    // Written beside the destination first, then put in its place in one
    // step, so a failed save never costs the user the file that was there. A
    // replaced file keeps its own mode, a new one gets what any new file of
    // the user's gets, never the private mode of the temporary log.
    if (int error = wholefile::writeFileWhole(destination, bytes))
        throw fs::filesystem_error("cannot save the error log", source, dest,
                                   boost::system::error_code(error, boost::system::system_category()));
}

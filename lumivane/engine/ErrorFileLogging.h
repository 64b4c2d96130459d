// Writes every ended error as one line of a CSV log kept in a temporary file
// that the user can save elsewhere.
#pragma once

#include "ErrorAlert.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

class ErrorFileLogging : public IErrorListener {
public:
    ErrorFileLogging() = default;
    ~ErrorFileLogging();
    ErrorFileLogging(const ErrorFileLogging&) = delete;
    ErrorFileLogging& operator=(const ErrorFileLogging&) = delete;

    void errorLoggingAlert(const ErrorAlert& alert) override;
    void errorLoggingDidStart() override;
    void errorLoggingDidStop() override;
    void errorLoggingDidReset() override;

    bool openLogFile(const std::string& path);
    bool openTempLogFile();
    // Copies the log to destination. Throws boost::filesystem::filesystem_error.
    // Refuses the log file itself as destination, and replaces an existing
    // destination only once the copy is complete. A log whose temporary file
    // was removed from under it is written out again first.
    void saveLog(const std::string& destination);

    std::string tempPath() const;
    bool isOpen() const;
    // Ended errors whose lines are not in the log (a full disk, a log that
    // could not be opened or brought back), since the log was last cleared.
    std::uint64_t lostLines() const;

    static std::string headerLine();
    static std::string alertLine(const ErrorAlert& alert);

private:
    bool openLocked(const std::string& path);
    bool openTempLocked();
    // Takes fd as the log, whose name is path, and writes the header.
    bool adoptLocked(int fd, const std::string& path);
    bool openFailedLocked(const std::string& path, int error);
    void removeNameIfOursLocked();
    void closeLocked();
    bool appendLocked(const std::string& line);
    bool restoreIfRemovedLocked();

    // Alerts come on the capture thread under the logger's lock; saving comes
    // on the user-interface thread without it.
    mutable std::mutex mMutex;
    int mFd = -1;
    std::string mTempPath;
    std::uint64_t mLines = 0; // lines after the header
    std::uint64_t mLost = 0;
    // Why the last log could not be opened (0 when it was, or none was
    // tried): a save without a log says it, not that a file is missing.
    int mOpenError = 0;
};

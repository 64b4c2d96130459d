// Writes every ended error as one line of a CSV log kept in a temporary file
// that the user can save elsewhere.
#pragma once

#include "ErrorAlert.h"

#include <fstream>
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
    // destination only once the copy is complete.
    void saveLog(const std::string& destination) const;

    const std::string& tempPath() const { return mTempPath; }
    bool isOpen() const { return mStream.is_open(); }

    static std::string headerLine();
    static std::string alertLine(const ErrorAlert& alert);

private:
    std::ofstream mStream;
    std::string mTempPath;
};

// The installer's plain-text log: 8-bit text, CR LF line ends, appended to a
// file in the folder the machine registry names. When the log cannot be
// opened, writes fail quietly and the installation goes on.
#pragma once

#include <string>
#include <string_view>

namespace plugsetter {

// Closes any open log, reads the folder from the machine key `key`, value
// `valueName` (a string), opens or creates `fileName` there for appending and
// writes the banner. Returns false when no log could be opened, and then
// `problem`, when given, says why in words for the terminal (the folder is
// not set, or the log's path and the system's reason).
bool openInstallLog(std::string_view key, std::string_view valueName, std::string_view fileName,
                    std::string* problem = nullptr);
// Writes the text as it is (callers add the line ends). False when no log is
// open or the write failed.
bool writeInstallLog(std::string_view text);
void closeInstallLog();

// printf-style message formatted into a 900-byte buffer (longer messages are
// cut), written with one line end.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLineEnds(int count);

} // namespace plugsetter

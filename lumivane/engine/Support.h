// Small services shared by the scope program: diagnostics, rounding, the
// timecode text, the per-user data folder and temporary files.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <functional>
#include <string>

// Diagnostics: the text, cut to 512 bytes, goes to the debug output (standard
// error when LUMIVANE_DEBUG is set, and to the sink installed by tests).
// Returns the length written.
int debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Receives every debug line (tests). An empty function removes the sink.
void setDebugSink(std::function<void(const std::string&)> sink);

// floor(x), except ceil(x) when x - floor(x) > 0.5: an exact half goes down.
double roundHalfDown(double x);

// "HH:MM:SS:FF" from eight BCD digits; 0xFFFFFFFF gives "--:--:--:--".
std::string timecodeText(std::uint32_t bcd);

// A timecode `frames` frames after (negative: before) the one read from a
// frame. Above 30 frames per second one timecode spans two frames, the
// second with the field mark; 29.97 and 59.94 count drop-frame. Gives
// 0xFFFFFFFF for a start that is no valid timecode or an unknown rate.
std::uint32_t timecodeAfter(std::uint32_t bcd, bool fieldMark, std::int64_t frames, double framesPerSecond,
                            bool* fieldMarkAfter = nullptr);

// The per-user application-data folder joined with "Vantrel Lumivane"; empty
// when the system gives no such folder.
std::string appDataFolder();
// The user's application-data root without the program's folder; empty when
// unknown.
std::string userAppDataRoot();
// The system's temporary folder, or the current directory when there is none.
std::string tempFolder();
// A new, empty, uniquely named file in tempFolder() with the prefix "ZQT",
// made and opened for reading and writing in one step (`flags` may add
// O_APPEND): its descriptor, with its name in `path`, or -1 and errno. The
// file is to be used through the descriptor: anyone who may write to the
// temporary folder can put something else under the name.
int createTempFile(std::string& path, int flags = 0);
// A new, empty, uniquely named file in tempFolder() with the prefix "ZQT",
// closed; empty text when none can be made, and then `error`, when given,
// holds the system's errno of why.
std::string tempFileName(int* error = nullptr);

// Local wall-clock time with microsecond resolution. Tests install a manual
// clock so frame times are exact.
using LocalClock = std::function<boost::posix_time::ptime()>;
boost::posix_time::ptime systemLocalTime();

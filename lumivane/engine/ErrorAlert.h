// One beginning or ending of an error, and the texts shown for it in the
// error log file and on screen.
#pragma once

#include "ErrorProfile.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

struct ErrorAlert {
    std::uint32_t ended = 0;
    boost::posix_time::ptime startTime;
    boost::posix_time::ptime endTime;
    double duration = 0;
    std::uint32_t startTimecode = 0xFFFFFFFFu;
    std::uint32_t endTimecode = 0xFFFFFFFFu;
    std::uint32_t videoMode = 0;
    ErrorType mErrorType = kRedUnder;
    std::uint32_t value = 0;
    std::uint32_t id = 0;

    const char* name() const;
    const char* unitsText() const;
    static int unitClass(ErrorType type);
    float valueInUnits() const;
    std::string valueText() const;
    std::string durationText() const;
    std::string endTimeOfDayText() const;
};

extern const char* const kUnitName[3];

// "--:--:--.--" for not-a-date-time, else hours to hundredths of a second.
std::string timeOfDayText(const boost::posix_time::ptime& t);
// Name of a display-mode code, empty for codes not in the table.
const char* videoModeName(std::uint32_t code);

struct ErrorListColumn {
    int width;
    const char* title;
};
extern const ErrorListColumn kErrorListColumns[6];

class IErrorListener {
public:
    virtual void errorLoggingAlert(const ErrorAlert& alert) = 0;
    virtual void errorLoggingDidStart() = 0;
    virtual void errorLoggingDidStop() = 0;
    virtual void errorLoggingDidReset() = 0;

protected:
    ~IErrorListener() = default;
};

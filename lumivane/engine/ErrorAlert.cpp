// The texts of an alert: error names, values with their units, the video
// mode's name, and the CSV line and on-screen row built from them.
#include "ErrorAlert.h"

#include "com/fourcc.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>

using com::fourcc;

const char* const kUnitName[3] = {"", "IRE", "dBFS"};

const ErrorListColumn kErrorListColumns[6] = {
    {86, "START TC"}, {86, "END TC"}, {60, "DUR"}, {150, "DESCRIPTION"}, {110, "VALUE"}, {80, "START TIME"},
};

const char* videoModeName(std::uint32_t code)
{
    static const struct {
        std::uint32_t code;
        const char* name;
    } kNames[] = {
        {fourcc("ntsc"), "NTSC"},          {fourcc("nt23"), "NTSC23.98"},     {fourcc("pal "), "PAL"},
        {fourcc("23ps"), "HD1080p23.98"},  {fourcc("24ps"), "HD1080p24"},     {fourcc("H23d"), "HD1080p23.98P"},
        {fourcc("Hi50"), "HD1080i50"},     {fourcc("Hi59"), "HD1080i59.94"},  {fourcc("Hi60"), "HD1080i60"},
        {fourcc("Hp25"), "HD1080p25"},     {fourcc("Hp29"), "HD1080p29.97"},  {fourcc("Hp30"), "HD1080p30"},
        {fourcc("Hp50"), "HD1080p50"},     {fourcc("Hp59"), "HD1080p59.94"},  {fourcc("Hp60"), "HD1080p60"},
        {fourcc("hp50"), "HD720p50"},      {fourcc("hp59"), "HD720p59.94"},   {fourcc("hp60"), "HD720p60"},
        {fourcc("2k23"), "2k23.98"},       {fourcc("2k24"), "2k24"},          {fourcc("2k25"), "2k25"},
        {fourcc("2d23"), "2kDCI23.98"},    {fourcc("2d24"), "2kDCI24"},
    };
    for (const auto& n : kNames)
        if (n.code == code)
            return n.name;
    return "";
}

std::string timeOfDayText(const boost::posix_time::ptime& t)
{
    if (t.is_special())
        return "--:--:--.--";
    long long us = t.time_of_day().total_microseconds();
    long long ms = us / 1000;
    long long cs = static_cast<long long>(double(ms) / 10.0 + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", int(cs / 360000), int((cs / 6000) % 60),
                  int(cs / 100 - (cs / 6000) * 60), int(cs % 100));
    return buf;
}

int ErrorAlert::unitClass(ErrorType type)
{
    if (type <= kChromaOver)
        return 1;
    if (type < kVideoSignalLoss)
        return 2;
    return 0;
}

const char* ErrorAlert::name() const
{
    if (mErrorType == kFramesSkipped)
        return "Frames Skipped";
    return mErrorType < kErrorTypeCount ? kErrorName[mErrorType] : "";
}

const char* ErrorAlert::unitsText() const
{
    if (mErrorType == kFramesSkipped)
        return "frames";
    return mErrorType < kErrorTypeCount ? kUnitName[unitClass(mErrorType)] : "";
}

float ErrorAlert::valueInUnits() const
{
    if (mErrorType <= kBlueOver)
        return rgbCodeToPercent(value);
    if (mErrorType <= kLumaOver)
        return lumaCodeToPercent(value);
    if (mErrorType <= kChromaOver)
        return chromaCodeToPercent(value);
    if (mErrorType < kVideoSignalLoss)
        return amplitudeToDbfs(static_cast<std::int16_t>(value));
    return 0;
}

std::string ErrorAlert::valueText() const
{
    if (mErrorType == kVideoSignalLoss)
        return "";
    if (mErrorType == kVideoFormatChange)
        return videoModeName(videoMode);
    if (mErrorType == kFramesSkipped)
        return std::to_string(value);
    if (mErrorType >= kErrorTypeCount)
        return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", double(valueInUnits()));
    return buf;
}

std::string ErrorAlert::durationText() const
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ended ? duration : 0.0);
    return buf;
}

std::string ErrorAlert::endTimeOfDayText() const { return timeOfDayText(endTime); }

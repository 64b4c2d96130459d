// One tracker per error kind: a sliding window of per-frame samples that
// decides when an error of the kind begins and ends; and the counting kernels
// that measure a frame for the ten gamut kinds.
#pragma once

#include "ErrorAlert.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <deque>

struct FrameStamp {
    boost::posix_time::ptime time; // not-a-date-time until set
    std::uint32_t timecode = 0xFFFFFFFFu;
    std::uint32_t videoMode = 0x70616C20u; // 'pal '
};

struct TrackerSample {
    boost::posix_time::ptime time;
    std::uint32_t timecode;
    std::uint32_t videoMode;
    bool flagged;
};

struct PixelCount {
    std::uint32_t count = 0;
    std::uint32_t extreme = 0;
};

class ErrorTracker {
public:
    ErrorTracker(ErrorType type, const ErrorProfile* profile);

    void configure();
    void setFrameDuration(double seconds) { mFrameDuration = seconds; }
    void addSample(const FrameStamp& stamp, bool flagged, std::uint32_t value);
    void addPixelCounts(bool enabled, const FrameStamp& stamp, std::uint32_t total, const PixelCount& counts);
    bool isInError() const;
    bool hasOpenError() const { return mInError; }
    ErrorAlert makeStartAlert();
    ErrorAlert makeEndAlert();
    // Back to idle: nothing started, no error, window empty.
    void reset();
    bool usingFilter() const { return mType < kVideoSignalLoss; }

    // A new alert id from the series the trackers use.
    static std::uint32_t nextAlertId();
    static double secondsBetween(const boost::posix_time::ptime& first, const boost::posix_time::ptime& last);

    ErrorType type() const { return mType; }
    std::uint32_t windowLength() const { return mWindowLengthInFrames; }
    double threshold() const { return mThreshold; }
    std::uint32_t flaggedCount() const { return mFlaggedCount; }
    std::size_t samplesHeld() const { return mSamples.size(); }

private:
    bool keepsMinimum() const { return mType <= kChromaUnder && (mType % 2) == 0; }

    ErrorType mType;
    bool mStarted = false;
    boost::posix_time::ptime mStartTime;
    std::uint32_t mStartTimecode = 0xFFFFFFFFu;
    std::uint32_t mStartMode = 0x70616C20u;
    std::uint32_t mFirstValue = 0;
    bool mInError = false;
    std::uint32_t mAlertId = 0;
    std::uint32_t mFlaggedCount = 0;
    std::uint32_t mExtremeValue = 0;
    std::uint32_t mWindowLengthInFrames = 1;
    double mThreshold = 0.25;
    double mFrameDuration = 0.04;
    std::deque<TrackerSample> mSamples;
    const ErrorProfile* mProfile;
};

// Kernels. Limits are compared strictly (below lower, above upper); the
// extremes are the lowest and highest sample of the whole frame. They read
// exactly `count` samples, no further.
// RGB plane: one 32-bit word per pixel, 10-bit fields at bits 22, 12 and 2.
// Out: kinds 0-5 (red under, red over, green under, ...).
void countRgbErrors(std::uint16_t lower, std::uint16_t upper, const std::uint32_t* rgb, std::uint32_t pixels,
                    PixelCount out[6]);
// Luma plane: one 8-bit code per pixel. Out: kinds 6, 7.
void countLumaErrors(std::uint8_t lower, std::uint8_t upper, const std::uint8_t* luma, std::uint32_t pixels,
                     PixelCount out[2]);
// Chroma plane: one 16-bit word per chroma sample. Out: kinds 8, 9.
void countChromaErrors(std::uint16_t lower, std::uint16_t upper, const std::uint16_t* chroma, std::uint32_t samples,
                       PixelCount out[2]);

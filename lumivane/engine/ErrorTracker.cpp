// A tracker's window of samples: when an error of its kind begins, how long
// it lasts, and the alerts that report it.
#include "ErrorTracker.h"

#include "Support.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<std::uint32_t> g_errorSerial{0};
}

std::uint32_t ErrorTracker::nextAlertId() { return ++g_errorSerial; }

ErrorTracker::ErrorTracker(ErrorType type, const ErrorProfile* profile) : mType(type), mProfile(profile) {}

void ErrorTracker::configure()
{
    const GamutCheck* gamut = nullptr;
    const AudioCheck* audio = nullptr;
    if (mType <= kBlueOver)
        gamut = &mProfile->rgb;
    else if (mType <= kLumaOver)
        gamut = &mProfile->luma;
    else if (mType <= kChromaOver)
        gamut = &mProfile->chroma;
    else if (mType < kAudioSilence1)
        audio = &mProfile->audioLevel;
    else if (mType < kVideoSignalLoss)
        audio = &mProfile->audioSilence;

    double duration = 0, sensitivity = 0;
    if (gamut) {
        duration = gamut->minimumDuration;
        sensitivity = gamut->sensitivity;
    } else if (audio) {
        duration = audio->minimumDuration;
        sensitivity = audio->sensitivity;
    }
    if (gamut || audio) {
        double frames = mFrameDuration > 0 ? roundHalfDown(duration / mFrameDuration) : 1;
        mWindowLengthInFrames = frames < 1 ? 1u : static_cast<std::uint32_t>(std::min(frames, 1.0e6));
        mThreshold = sensitivity;
    } else {
        mWindowLengthInFrames = 1;
        mThreshold = 0.001;
    }
    // A shorter window takes effect at once, so the flagged share never
    // exceeds the whole window.
    while (mSamples.size() > mWindowLengthInFrames) {
        if (mSamples.front().flagged)
            --mFlaggedCount;
        mSamples.pop_front();
    }
}

void ErrorTracker::addSample(const FrameStamp& stamp, bool flagged, std::uint32_t value)
{
    if (flagged) {
        if (!mStarted) {
            mStartTime = stamp.time;
            mStartTimecode = stamp.timecode;
            mStartMode = stamp.videoMode;
            mFirstValue = value;
            mExtremeValue = value;
            mStarted = true;
        } else if (usingFilter()) {
            if (keepsMinimum() ? value < mExtremeValue : value > mExtremeValue)
                mExtremeValue = value;
        }
    }
    if (mSamples.size() >= mWindowLengthInFrames) {
        if (mSamples.front().flagged)
            --mFlaggedCount;
        mSamples.pop_front();
    }
    mSamples.push_back({stamp.time, stamp.timecode, stamp.videoMode, flagged});
    if (flagged)
        ++mFlaggedCount;
}

void ErrorTracker::addPixelCounts(bool enabled, const FrameStamp& stamp, std::uint32_t total,
                                  const PixelCount& counts)
{
    if (!enabled) {
        addSample(stamp, false, 0);
        return;
    }
    float area = mType <= kBlueOver ? mProfile->rgb.areaFraction
                 : mType <= kLumaOver ? mProfile->luma.areaFraction
                                      : mProfile->chroma.areaFraction;
    // Compared at the area's own (single) precision, so exactly 1 % of the
    // samples does not exceed an area of 1 %.
    double fraction = total ? double(counts.count) / double(total) : 0.0;
    addSample(stamp, area < float(fraction), counts.extreme);
}

bool ErrorTracker::isInError() const
{
    return mFlaggedCount != 0 && double(mFlaggedCount) / double(mWindowLengthInFrames) >= mThreshold;
}

ErrorAlert ErrorTracker::makeStartAlert()
{
    ErrorAlert a;
    a.ended = 0;
    a.startTime = mStartTime;
    a.startTimecode = mStartTimecode;
    a.videoMode = mStartMode;
    a.endTime = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    a.duration = 0;
    a.endTimecode = 0xFFFFFFFFu;
    a.mErrorType = mType;
    a.value = mFirstValue;
    a.id = nextAlertId();
    mAlertId = a.id;
    mInError = true;
    return a;
}

ErrorAlert ErrorTracker::makeEndAlert()
{
    ErrorAlert a;
    a.ended = 1;
    a.startTime = mStartTime;
    a.startTimecode = mStartTimecode;
    a.mErrorType = mType;
    a.value = mExtremeValue;
    a.id = mAlertId;
    if (!mSamples.empty()) {
        // The end is the first clean frame after the last flagged one, or the
        // newest frame when that is still flagged.
        auto end = mSamples.rbegin();
        for (auto it = mSamples.rbegin(); it != mSamples.rend() && !it->flagged; ++it)
            end = it;
        a.endTime = end->time;
        a.endTimecode = end->timecode;
        a.videoMode = end->videoMode;
    } else {
        a.endTime = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
        a.endTimecode = 0xFFFFFFFFu;
        a.videoMode = mStartMode;
    }
    a.duration = secondsBetween(a.startTime, a.endTime);
    reset();
    return a;
}

void ErrorTracker::reset()
{
    mStarted = false;
    mInError = false;
    mAlertId = 0;
    mFlaggedCount = 0;
    mExtremeValue = 0;
    mSamples.clear();
}

double ErrorTracker::secondsBetween(const boost::posix_time::ptime& first, const boost::posix_time::ptime& last)
{
    if (first.is_special() || last.is_special())
        return 0;
    long long us = (last - first).total_microseconds();
    return double(us / 1000) / 1000.0;
}

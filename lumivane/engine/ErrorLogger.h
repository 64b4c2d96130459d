// The signal watchdog: the active profile, one tracker per error kind, and the
// listeners that receive the beginning and ending of every error.
#pragma once

#include "ErrorTracker.h"
#include "FrameUnpack.h"
#include "Support.h"

#include <atomic>
#include <mutex>
#include <vector>

class ErrorLogger {
public:
    ErrorLogger();

    // Loads the named profile, or else the built-in profile's file; false
    // when neither loads. `reason`, when given, says why the named one did
    // not (empty when its file is simply missing).
    bool loadProfile(const std::string& name, std::string* reason = nullptr);
    void setProfile(const ErrorProfile& profile);
    ErrorProfile profile() const;

    void start();
    void stop();
    void clear();
    bool isActive() const;

    void setCurrentTime(const boost::posix_time::ptime& t);
    // With `counts` (gathered while unpacking, against the limits
    // countLimits gave) the planes counted are not read again; counts made
    // against limits that have changed since are not used.
    void analyseVideoFrame(std::uint32_t timecode, std::uint32_t mode, bool noSignal, const std::uint32_t* rgb,
                           const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t pixels,
                           const UnpackCounts* counts = nullptr);
    // What to count while unpacking, with the limits: the gamut checks that
    // are on while logging runs; nothing otherwise.
    void countLimits(UnpackCounts& counts) const;
    void analyseAudioLevels(const std::int16_t peaks[8]);
    void updateErrors();
    // Frames that were never analysed, from the first to the last timecode
    // they would have had (0xFFFFFFFF when unknown): one ended alert, so the
    // log never passes over them in silence.
    void reportSkippedFrames(std::uint32_t count, std::uint32_t firstTimecode, std::uint32_t lastTimecode);
    void setFrameDuration(std::int64_t value, std::int64_t scale);

    void addListener(IErrorListener* listener);
    void removeListener(IErrorListener* listener);
    // Readable without the lock, so listeners may ask for it from inside a
    // notification.
    std::uint64_t errorCount() const { return mErrorCount.load(); }

    // The clock that `start` reads (tests install a manual one).
    void setClock(LocalClock clock);

    // RGB profile codes in the unpacked plane's scale (one step per 8-bit
    // level), and a plane field back to a profile code.
    static std::uint16_t rgbCodeToPlane(std::uint16_t code);
    static std::uint32_t planeToRgbCode(std::uint32_t field);

    // Test access to a tracker.
    const ErrorTracker& tracker(ErrorType type) const { return mTrackers[type]; }

private:
    void createTrackers();
    void configureTrackers();

    mutable std::mutex mLock;
    bool mActive = false;
    std::atomic<std::uint64_t> mErrorCount{0};
    ErrorProfile mProfile;
    bool mFirstFrame = true;
    FrameStamp mCurrent;
    FrameStamp mPrevious;
    double mFrameSeconds = 0.04;
    std::vector<ErrorTracker> mTrackers;
    std::vector<IErrorListener*> mListeners;
    LocalClock mClock;
};

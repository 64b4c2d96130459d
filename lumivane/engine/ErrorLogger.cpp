// The per-frame analysis under the logger's one lock: signal and mode
// samples, gamut counts, audio levels, then the starts and ends of errors
// handed to the listeners.
#include "ErrorLogger.h"

#include <boost/date_time/posix_time/posix_time.hpp>

ErrorLogger::ErrorLogger() : mProfile(ErrorProfile::makeBuiltIn()), mClock(systemLocalTime)
{
    createTrackers();
}

void ErrorLogger::createTrackers()
{
    mTrackers.clear();
    mTrackers.reserve(kErrorTypeCount);
    for (std::uint32_t t = 0; t < kErrorTypeCount; ++t)
        mTrackers.emplace_back(static_cast<ErrorType>(t), &mProfile);
    configureTrackers();
}

void ErrorLogger::configureTrackers()
{
    for (auto& t : mTrackers)
        t.configure();
}

bool ErrorLogger::loadProfile(const std::string& name, std::string* reason)
{
    std::lock_guard<std::mutex> lock(mLock);
    bool ok = ErrorProfile::loadProfile(name, mProfile, reason);
    if (!ok) {
        debugPrint("ErrorLogger::loadProfile(%s) failed, falling back to default profile\n", name.c_str());
        ok = ErrorProfile::loadBuiltInFile(mProfile);
    }
    configureTrackers();
    return ok;
}

void ErrorLogger::setProfile(const ErrorProfile& profile)
{
    std::lock_guard<std::mutex> lock(mLock);
    mProfile = profile;
    configureTrackers();
}

ErrorProfile ErrorLogger::profile() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mProfile;
}

void ErrorLogger::setClock(LocalClock clock)
{
    std::lock_guard<std::mutex> lock(mLock);
    mClock = clock ? std::move(clock) : LocalClock(systemLocalTime);
}

void ErrorLogger::start()
{
    std::lock_guard<std::mutex> lock(mLock);
    for (auto* l : mListeners)
        l->errorLoggingDidStart();
    mCurrent.time = mClock();
    mActive = true;
    mFirstFrame = true;
    mErrorCount = 0;
}

void ErrorLogger::stop()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mActive) {
        for (auto& t : mTrackers) {
            if (t.hasOpenError()) {
                ErrorAlert a = t.makeEndAlert();
                for (auto* l : mListeners)
                    l->errorLoggingAlert(a);
            }
            t.reset();
        }
    }
    mActive = false;
    for (auto* l : mListeners)
        l->errorLoggingDidStop();
}

void ErrorLogger::clear()
{
    if (isActive())
        stop();
    std::lock_guard<std::mutex> lock(mLock);
    for (auto* l : mListeners)
        l->errorLoggingDidReset();
    mErrorCount = 0;
}

bool ErrorLogger::isActive() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mActive;
}

void ErrorLogger::setCurrentTime(const boost::posix_time::ptime& t)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mActive)
        mCurrent.time = t;
}

std::uint16_t ErrorLogger::rgbCodeToPlane(std::uint16_t code)
{
    // Profile codes count two steps per 8-bit level (plus one above 127);
    // the plane holds the level itself plus 256.
    int steps = int(code) - 256 - (code > 512 ? 1 : 0);
    int level = steps >= 0 ? steps / 2 : -((-steps + 1) / 2);
    return static_cast<std::uint16_t>(level + 256);
}

std::uint32_t ErrorLogger::planeToRgbCode(std::uint32_t field)
{
    int level = int(field) - 256;
    int code = 2 * level + 256 + (level > 127 ? 1 : 0);
    return static_cast<std::uint32_t>(std::max(0, std::min(code, 1023)));
}

void ErrorLogger::analyseVideoFrame(std::uint32_t timecode, std::uint32_t mode, bool noSignal,
                                    const std::uint32_t* rgb, const std::uint8_t* luma, const std::uint8_t* chroma,
                                    std::uint32_t pixels, const UnpackCounts* unpacked)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mActive)
        return;
    mCurrent.timecode = timecode;
    mCurrent.videoMode = mode;
    mTrackers[kVideoSignalLoss].addSample(mCurrent, mProfile.signalLossEnabled && noSignal, 0);
    if (!mFirstFrame)
        mTrackers[kVideoFormatChange].addSample(mCurrent, mProfile.modeChangeEnabled && mode != mPrevious.videoMode,
                                                0);
    mFirstFrame = false;
    PixelCount counts[10];
    if (!noSignal) {
        if (mProfile.rgb.enabled) {
            const std::uint16_t lower = rgbCodeToPlane(mProfile.rgb.underLevel),
                                upper = rgbCodeToPlane(mProfile.rgb.overLevel);
            const RgbFieldCounts* done = unpacked && unpacked->rgbWanted ? &unpacked->rgb : nullptr;
            if (done && done->lower == lower && done->upper == upper) {
                for (int j = 0; j < 3; ++j) {
                    counts[2 * j] = {std::uint32_t(done->under[j]), done->lowest[j]};
                    counts[2 * j + 1] = {std::uint32_t(done->over[j]), done->highest[j]};
                }
            } else {
                countRgbErrors(lower, upper, rgb, pixels, counts);
            }
            for (int k = 0; k < 6; ++k)
                counts[k].extreme = planeToRgbCode(counts[k].extreme);
        }
        // Counts taken while unpacking stand for the kernels' when their
        // limits are still the profile's.
        auto take = [](const CodeCounts& c, PixelCount* out) {
            out[0] = {std::uint32_t(c.under), c.lowest};
            out[1] = {std::uint32_t(c.over), c.highest};
        };
        if (mProfile.luma.enabled) {
            const std::uint8_t lower = static_cast<std::uint8_t>(std::min<int>(mProfile.luma.underLevel, 255)),
                               upper = static_cast<std::uint8_t>(std::min<int>(mProfile.luma.overLevel, 255));
            if (unpacked && unpacked->lumaWanted && unpacked->luma.lower == lower && unpacked->luma.upper == upper)
                take(unpacked->luma, counts + 6);
            else
                countLumaErrors(lower, upper, luma, pixels, counts + 6);
        }
        if (mProfile.chroma.enabled) {
            const std::uint16_t lower = mProfile.chroma.underLevel, upper = mProfile.chroma.overLevel;
            if (unpacked && unpacked->chromaWanted && unpacked->chroma.lower == lower &&
                unpacked->chroma.upper == upper)
                take(unpacked->chroma, counts + 8);
            else
                countChromaErrors(lower, upper, reinterpret_cast<const std::uint16_t*>(chroma), pixels, counts + 8);
        }
    }
    static const ErrorType kOrder[10] = {kRedUnder,  kGreenUnder, kBlueUnder,  kRedOver,    kGreenOver,
                                         kBlueOver,  kLumaUnder,  kLumaOver,   kChromaUnder, kChromaOver};
    for (ErrorType t : kOrder) {
        bool enabled = t <= kBlueOver ? mProfile.rgb.enabled : t <= kLumaOver ? mProfile.luma.enabled
                                                                              : mProfile.chroma.enabled;
        mTrackers[t].addPixelCounts(enabled, mCurrent, pixels, counts[t]);
    }
}

void ErrorLogger::countLimits(UnpackCounts& c) const
{
    std::lock_guard<std::mutex> lock(mLock);
    c.rgbWanted = mActive && mProfile.rgb.enabled;
    c.lumaWanted = mActive && mProfile.luma.enabled;
    c.chromaWanted = mActive && mProfile.chroma.enabled;
    c.rgb.lower = rgbCodeToPlane(mProfile.rgb.underLevel);
    c.rgb.upper = rgbCodeToPlane(mProfile.rgb.overLevel);
    c.luma.lower = std::uint16_t(std::min<int>(mProfile.luma.underLevel, 255));
    c.luma.upper = std::uint16_t(std::min<int>(mProfile.luma.overLevel, 255));
    c.chroma.lower = mProfile.chroma.underLevel;
    c.chroma.upper = mProfile.chroma.overLevel;
}

void ErrorLogger::analyseAudioLevels(const std::int16_t peaks[8])
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mActive)
        return;
    for (int ch = 0; ch < 8; ++ch)
        mTrackers[kAudioLevel1 + ch].addSample(mCurrent, mProfile.audioLevel.enabled && mProfile.audioLevel.level < peaks[ch],
                                               static_cast<std::uint32_t>(static_cast<std::uint16_t>(peaks[ch])));
    for (int ch = 0; ch < 8; ++ch)
        mTrackers[kAudioSilence1 + ch].addSample(mCurrent,
                                                 mProfile.audioSilence.enabled && peaks[ch] < mProfile.audioSilence.level,
                                                 static_cast<std::uint32_t>(static_cast<std::uint16_t>(peaks[ch])));
}

void ErrorLogger::updateErrors()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mActive)
        return;
    for (auto& t : mTrackers) {
        bool inError = t.isInError();
        if (t.hasOpenError() && !inError) {
            ErrorAlert a = t.makeEndAlert();
            for (auto* l : mListeners)
                l->errorLoggingAlert(a);
        } else if (!t.hasOpenError() && inError) {
            ErrorAlert a = t.makeStartAlert();
            for (auto* l : mListeners)
                l->errorLoggingAlert(a);
            ++mErrorCount;
        }
    }
    mPrevious = mCurrent;
}

void ErrorLogger::reportSkippedFrames(std::uint32_t count, std::uint32_t firstTimecode, std::uint32_t lastTimecode)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mActive || count == 0)
        return;
    ErrorAlert a;
    a.mErrorType = kFramesSkipped;
    a.value = count;
    a.videoMode = mCurrent.videoMode;
    a.startTimecode = firstTimecode;
    a.endTimecode = lastTimecode;
    // The frames' own times: they would have ended where the current one began.
    a.duration = double(count) * mFrameSeconds;
    a.endTime = mCurrent.time;
    a.startTime = mCurrent.time.is_special()
                      ? mCurrent.time
                      : mCurrent.time - boost::posix_time::microseconds(std::int64_t(a.duration * 1e6 + 0.5));
    a.duration = ErrorTracker::secondsBetween(a.startTime, a.endTime);
    a.id = ErrorTracker::nextAlertId();
    for (auto* l : mListeners)
        l->errorLoggingAlert(a);
    a.ended = 1;
    for (auto* l : mListeners)
        l->errorLoggingAlert(a);
    ++mErrorCount;
}

void ErrorLogger::setFrameDuration(std::int64_t value, std::int64_t scale)
{
    std::lock_guard<std::mutex> lock(mLock);
    double seconds = scale != 0 ? double(value) / double(scale) : 0.04;
    mFrameSeconds = seconds;
    for (auto& t : mTrackers) {
        t.setFrameDuration(seconds);
        t.configure();
    }
}

void ErrorLogger::addListener(IErrorListener* listener)
{
    std::lock_guard<std::mutex> lock(mLock);
    mListeners.push_back(listener);
}

void ErrorLogger::removeListener(IErrorListener* listener)
{
    std::lock_guard<std::mutex> lock(mLock);
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

/*
 * Helpers that let media tests build known sound files, frames and audio, place them in a
 * simulated switcher, and wait for the results. Uploads follow one path: get the media pool from
 * the switcher, take the still or clip area, lock it, transfer, then unlock. Simulated time moves
 * only when a helper advances it, so the upload helpers step frames themselves while they wait.
 * Other helpers occupy or synchronise with the cache worker, read back cache and hash state, and
 * run the transfer queues until they are empty.
 */
#include "MediaTestSupport.h"

#include "TransferQueue.h"

#include "util/VideoModes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace mediatest {

// Asks the callback for each value by absolute frame and channel, so a waveform stays continuous
// across blocks. Zero frames still creates the file and succeeds.
bool writeSound(const QString& path, int format, int rate, int channels, int frames,
                const std::function<double(int, int)>& sample)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // One buffer serves all blocks of up to 1024 frames: 2500 frames are written as 1024, 1024 and
    // 452.
    std::vector<double> block(std::size_t(channels) * 1024);
    bool ok = true;
    for (int done = 0; done < frames && ok;) {
        const int n = std::min(1024, frames - done);
        // Samples are interleaved, so in stereo frame 3, channel 1 lands at index 3 * 2 + 1 = 7.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[std::size_t(i * channels + c)] = sample(done + i, c);
        ok = sf_writef_double(f, block.data(), n) == n;
        done += n;
    }
    sf_close(f);
    return ok;
}

// Returns once the holder reports that it was entered by this job. The job keeps a bare pointer to
// the holder, so the holder must outlive it.
bool holdWorker(TransferCacheWorker& worker, HoldingSink& holder)
{
    auto hold = QSharedPointer<CacheJob>::create();
    hold->type = CacheJob::RemoveEntry;
    hold->sink = &holder;
    return worker.post(hold) && holder.waitEntered();
}

// Waits for an answer to its own job, which is why the sink can live on the stack here.
bool cacheBarrier(TransferCacheWorker& worker)
{
    ResultSink sink;
    auto job = QSharedPointer<CacheJob>::create();
    job->type = CacheJob::RemoveEntry;
    job->sink = &sink;
    return worker.post(job) && sink.wait();
}

// The frame takes its size from the switcher's current video mode, so set the mode first. Returns
// null if there is no media pool or creation fails.
COMPtr<IQMXSwitcherFrame> makeFrame(const COMPtr<IQMXSwitcher>& switcher, std::uint8_t seed)
{
    QMXSwitcherVideoMode mode{};
    switcher->GetVideoMode(&mode);
    const QMX::Util::VideoModeInfo& info = QMX::Util::videoModeInfo(mode);
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherFrame> frame;
    if (!pool || pool->CreateFrame(qmxPixelFormat10BitYUVA, std::uint32_t(info.width), std::uint32_t(info.height),
                                   frame.releaseAndGetAddressOf()) < 0)
        return {};
    void* p = nullptr;
    frame->GetBytes(&p);
    auto* b = static_cast<std::uint8_t*>(p);
    const std::size_t n = std::size_t(info.width) * std::size_t(info.height) * 4;
    // Bytes wrap at 256: with seed 5, byte 20 is 20 * 13 + 5 = 265, stored as 9. Frames of equal
    // size with different seeds differ in every byte.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 13 + seed);
    return frame;
}

// Allocates and fills six bytes per audio frame, so 48 frames give 288 bytes.
COMPtr<IQMXSwitcherAudio> makeAudio(const COMPtr<IQMXSwitcher>& switcher, int frames, std::uint8_t seed)
{
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherAudio> audio;
    if (!pool || pool->CreateAudio(std::uint32_t(frames) * 6, audio.releaseAndGetAddressOf()) < 0)
        return {};
    void* p = nullptr;
    audio->GetBytes(&p);
    auto* b = static_cast<std::uint8_t*>(p);
    for (int i = 0; i < frames * 6; ++i)
        b[i] = std::uint8_t(i * 7 + seed);
    return audio;
}

namespace {
// Runs one transfer while holding the area's lock. The transfer is not started unless the lock was
// obtained, and true means that the call was accepted.
template <class Area, class Transfer> bool underLock(Area* area, Transfer&& transfer)
{
    auto lock = makeSink<testsupport::CountingLock>();
    if (!area || area->Lock(lock.get()) < 0)
        return false;
    // The lock is granted through a callback, so events have to be processed before the flag can
    // change.
    for (int i = 0; i < 100 && !lock->obtained; ++i)
        testsupport::settle();
    bool ok = lock->obtained && transfer(area) >= 0;
    // Every transfer ends within 60 frames of the clock.
    for (int i = 0; ok && i < 70; ++i)
        testsupport::sim().advanceFrames(1);
    // Pending callbacks are delivered both before and after unlocking, while the lock object is
    // still alive.
    testsupport::settle();
    area->Unlock(lock.get());
    testsupport::settle();
    return ok;
}
} // namespace

bool putStill(const COMPtr<IQMXSwitcher>& switcher, int index, const COMPtr<IQMXSwitcherFrame>& frame)
{
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherStills> stills;
    if (!pool || pool->GetStills(stills.releaseAndGetAddressOf()) < 0)
        return false;
    return underLock(stills.get(), [&](IQMXSwitcherStills* s) {
        BSTR name = com::allocBstrUtf8("put");
        const HRESULT r = s->Upload(std::uint32_t(index), name, frame.get());
        SysFreeString(name);
        return r;
    });
}

bool putClipAudio(const COMPtr<IQMXSwitcher>& switcher, int clip, const COMPtr<IQMXSwitcherAudio>& audio)
{
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherClip> c;
    if (!pool || pool->GetClip(std::uint32_t(clip), c.releaseAndGetAddressOf()) < 0)
        return false;
    return underLock(c.get(), [&](IQMXSwitcherClip* area) {
        BSTR name = com::allocBstrUtf8("sound");
        const HRESULT r = area->UploadAudio(name, audio.get());
        SysFreeString(name);
        return r;
    });
}

// Uploads one frame at a time under a single lock, and marks the clip valid only after every frame
// has arrived.
bool putClipFrames(const COMPtr<IQMXSwitcher>& switcher, int clip, int frames)
{
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherClip> area;
    if (!pool || pool->GetClip(std::uint32_t(clip), area.releaseAndGetAddressOf()) < 0)
        return false;
    testsupport::CountingLock lock;
    if (area->Lock(&lock) < 0 || !waitFor([&] {
            testsupport::sim().advanceFrames(1);
            return lock.obtained > 0;
        }))
        return false;
    bool ok = true;
    for (int f = 0; f < frames && ok; ++f) {
        // The seed is the frame number modulo 256, so neighbouring frames differ but frame 256
        // repeats the content of frame 0.
        COMPtr<IQMXSwitcherFrame> frame = makeFrame(switcher, std::uint8_t(f));
        // An accepted upload is not yet complete, so the clock advances until the switcher reports
        // this frame as valid.
        ok = area->Upload(std::uint32_t(f), frame.get()) >= 0 && waitFor([&] {
                 testsupport::sim().advanceFrames(1);
                 BOOL valid = 0;
                 return area->IsFrameValid(std::uint32_t(f), &valid) >= 0 && valid;
             });
    }
    BSTR name = com::allocBstrUtf8("filled");
    ok = ok && area->SetValid(name, std::uint32_t(frames)) >= 0;
    SysFreeString(name);
    area->Unlock(&lock);
    testsupport::settle();
    return ok;
}

// The hash stays all zero when the pool or the stills cannot be reached.
QMXSwitcherHash stillHash(const COMPtr<IQMXSwitcher>& switcher, int index)
{
    QMXSwitcherHash hash{};
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherStills> stills;
    if (pool && pool->GetStills(stills.releaseAndGetAddressOf()) >= 0)
        stills->GetHash(std::uint32_t(index), &hash);
    return hash;
}

// Tests the condition before sleeping, then processes events between checks so that queued
// callbacks can change what it looks at.
bool waitFor(const std::function<bool()>& condition)
{
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

QStringList cacheEntries()
{
    return QDir(TransferCacheWorker::cacheFolder()).entryList({"*.cache"}, QDir::Files);
}

// Call this before creating any QSettings object, since a changed path does not affect existing
// ones. The static folder lasts until the program exits, and repeated calls change nothing.
void useTestSettingsScope()
{
    static QTemporaryDir folder;
    static const bool done = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    Q_UNUSED(done);
}

// Leaves a file of exactly one byte, replacing any earlier content.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x", 1) == 1;
}

bool transferQueuesIdle()
{
    TransferQueue* queue = TransferQueue::instance();
    if (queue->stillQueue()->pendingCount() != 0)
        return false;
    for (int c = 0; c < 2; ++c)
        if (queue->clipQueue(c)->pendingCount() != 0)
            return false;
    return true;
}

bool runTransfersUntilIdle()
{
    waitFor([] {
        testsupport::sim().advanceFrames(1);
        testsupport::settle();
        return transferQueuesIdle();
    });
    // Runs 30 more frames after the queues first empty, then checks again, so work queued in that
    // time shows in the result.
    for (int i = 0; i < 30; ++i) {
        testsupport::sim().advanceFrames(1);
        testsupport::settle();
    }
    return transferQueuesIdle();
}

} // namespace mediatest

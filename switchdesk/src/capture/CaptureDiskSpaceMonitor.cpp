// The disk space check for recordings: thresholds from the capture format's
// data rate (300 s comfortable, 30 s critical), and a timed check while a
// recording runs.
#include "CaptureDiskSpaceMonitor.h"

#include "util/TimeCode.h"

#include "medialib/FileWriter.h"

#include <QFileInfo>
#include <QTimer>

#include <filesystem>
#include <system_error>

// Compares the free space on the capture folder's disk with two thresholds and reports the outcome
// as signals. The folder and format have to be set first: until setFormat runs, both thresholds
// are zero and neither flag can be raised. The timed check, hasEnoughSpace and reportIfOk all go
// through query, so they judge by the same numbers.
CaptureDiskSpaceMonitor::CaptureDiskSpaceMonitor(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(kCheckIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &CaptureDiskSpaceMonitor::checkDiskSpace);
}

// The added slash makes path() return the folder itself, not its parent: "/a/b" becomes "/a/b/",
// whose path is "/a/b".
void CaptureDiskSpaceMonitor::setFolder(const QString& folder) { m_folder = QFileInfo(folder + "/").path(); }

void CaptureDiskSpaceMonitor::setFormat(const MediaLib::MediaFormat& format)
{
    m_format = format;
    m_low = bytesFor(format, 300);
    m_critical = bytesFor(format, 30);
}

bool CaptureDiskSpaceMonitor::isEnabled() const { return m_timer->isActive(); }

void CaptureDiskSpaceMonitor::setFreeSpaceQuery(FreeSpaceQuery query) { m_query = std::move(query); }

bool CaptureDiskSpaceMonitor::diskFreeSpace(const QString& folder, uint64_t& bytes)
{
    std::error_code error;
    // The error_code overload reports failure without throwing; bytes then stays untouched.
    const std::filesystem::space_info info = std::filesystem::space(folder.toStdString(), error);
    if (error)
        return false;
    bytes = info.available;
    return true;
}

uint64_t CaptureDiskSpaceMonitor::bytesPerSecond(const MediaLib::MediaFormat& format)
{
    const MediaLib::ImageFormat& image = format.image;
    uint32_t frameBytes = image.bytesPerRow() * image.height;
    if (image.isInterlaced())
        frameBytes /= 2;
    // With no row size to go by, two bytes per pixel are assumed: 1920 x 1080 gives 4,147,200.
    if (frameBytes == 0)
        frameBytes = image.width * image.height * 2;
    int rate = 0;
    if (format.frameDuration != 0)
        rate = QMX::Util::timecodeRateFromFps(double(format.frameDurationScale) / double(format.frameDuration), false);
    const uint32_t framesPerSecond = uint32_t(QMX::Util::timecodeRateCeilFps(rate));
    return uint64_t(frameBytes) * uint64_t(framesPerSecond);
}

uint64_t CaptureDiskSpaceMonitor::bytesFor(const MediaLib::MediaFormat& format, uint32_t seconds)
{
    const uint32_t codec = format.image.codec;
    // Codecs outside 100 to 110 are counted at the full uncompressed rate.
    if (codec < 100 || codec > 110)
        return bytesPerSecond(format) * seconds;
    if (codec == MediaLib::imageH264) {
        unsigned preset = 0, kbps = 0;
        MediaLib::parseEncodingParameters(format.image.encodingParameters, preset, kbps);
        // Kilobits to bytes: 20,000 becomes 2,500,000 bytes per second, so 300 seconds need
        // 750,000,000.
        const uint32_t rate = uint32_t(kbps) * 1000u / 8u;
        return uint64_t(rate) * seconds;
    }
    if (codec == MediaLib::imageJpeg)
        return bytesPerSecond(format) / 20 * seconds;
    return bytesPerSecond(format) / 10 * seconds;
}

bool CaptureDiskSpaceMonitor::query(bool& low, bool& critical)
{
    uint64_t free = 0;
    const bool answered = m_query ? m_query(m_folder, free) : diskFreeSpace(m_folder, free);
    if (!answered)
        return false;
    // Room the take's files hold allocated ahead is taken on the disk, yet
    // the take fills it first: for the take it is free.
    free += MediaLib::FileWriter::heldAhead(m_folder.toStdString());
    // Clamped because the subtraction is unsigned: 50,000,000 free is less than the reserve and
    // would wrap to a huge number instead of counting as nothing usable.
    const uint64_t usable = free >= kReserve ? free - kReserve : 0;
    low = usable < m_low;
    critical = usable < m_critical;
    return true;
}

void CaptureDiskSpaceMonitor::checkDiskSpace()
{
    // The folder is not there any more: it went while the take ran.
    if (!m_folder.isEmpty() && !QFileInfo(m_folder).isDir())
        Q_EMIT folderGone();
    bool low = false, critical = false;
    if (!query(low, critical))
        return;
    if (low) {
        Q_EMIT diskSpaceLow();
        // Nested because critical implies low: both thresholds come from one format, for 30 and
        // 300 seconds.
        if (critical)
            Q_EMIT diskSpaceCriticallyLow();
    } else {
        Q_EMIT diskSpaceOk();
    }
}

void CaptureDiskSpaceMonitor::setEnabled(bool value)
{
    // Enabling twice must not restart the timer, which would push the next check back.
    if (value == m_timer->isActive())
        return;
    if (!value) {
        m_timer->stop();
        return;
    }
    // The timer first fires a whole interval after its start, so one check runs at once.
    checkDiskSpace();
    m_timer->start();
}

bool CaptureDiskSpaceMonitor::hasEnoughSpace()
{
    bool low = false, critical = false;
    // A disk that gives no answer counts as not enough space.
    return query(low, critical) && !critical;
}

void CaptureDiskSpaceMonitor::reportIfOk()
{
    bool low = false, critical = false;
    if (query(low, critical) && !low)
        Q_EMIT diskSpaceOk();
}

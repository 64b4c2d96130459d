// Watches the free space of the disk that holds the capture folder: enough
// for 300 seconds of the capture format is comfortable, less than 30 seconds
// is critical. Checked once before a recording starts and every 10 seconds
// while it runs.
#pragma once

#include "medialib/MediaFormat.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

class CaptureDiskSpaceMonitor : public QObject {
    Q_OBJECT
public:
    // Bytes available to this user on the disk of a folder; false when the
    // disk cannot be asked (the folder does not exist, for one).
    using FreeSpaceQuery = std::function<bool(const QString& folder, uint64_t& bytes)>;

    // Space kept free for everything else on the disk.
    static constexpr uint64_t kReserve = 104857600;
    static constexpr int kCheckIntervalMs = 10000;

    explicit CaptureDiskSpaceMonitor(QObject* parent = nullptr);

    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    void setFormat(const MediaLib::MediaFormat& format);
    uint64_t lowThreshold() const { return m_low; }
    uint64_t criticalThreshold() const { return m_critical; }
    // False when the free space cannot be read or is below the critical threshold.
    bool hasEnoughSpace();
    // Once, outside the recording's checks: diskSpaceOk when the disk is not
    // almost full (nothing when it is, or when the disk cannot be asked).
    void reportIfOk();
    bool isEnabled() const;

    // The query the monitor asks; null restores the disk's own answer.
    void setFreeSpaceQuery(FreeSpaceQuery query);
    static bool diskFreeSpace(const QString& folder, uint64_t& bytes);

    static uint64_t bytesPerSecond(const MediaLib::MediaFormat& format);
    static uint64_t bytesFor(const MediaLib::MediaFormat& format, uint32_t seconds);

public Q_SLOTS:
    void setEnabled(bool value);

Q_SIGNALS:
    void diskSpaceOk();
    void diskSpaceLow();
    void diskSpaceCriticallyLow();
    // The watched folder is gone (removed, or its disk unmounted): a file
    // still open in it takes pictures that no one will ever find.
    void folderGone();

protected Q_SLOTS:
    void checkDiskSpace();

private:
    // False when there is no answer.
    bool query(bool& low, bool& critical);

    QTimer* m_timer;
    QString m_folder;
    MediaLib::MediaFormat m_format;
    uint64_t m_low = 0;
    uint64_t m_critical = 0;
    FreeSpaceQuery m_query;
};

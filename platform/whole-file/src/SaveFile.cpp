// Flush, sync, then commit: the only way a QSaveFile is finished.
#include "wholefile/SaveFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace wholefile {

bool commitSaveFile(QSaveFile& file, QString* reason)
{
    auto failed = [&](const QString& why) {
        if (reason)
            *reason = why;
        file.cancelWriting();
        return false;
    };
    if (!file.isOpen())
        return failed(file.errorString());
    if (!file.flush())
        return failed(file.errorString());
    // A write-back error (a full disk on a network file system, a failing
    // device) shows here at the latest.
    if (file.handle() >= 0 && ::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

bool saveFileWhole(const QString& path, const QByteArray& bytes, QString* reason)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (reason)
            *reason = file.errorString();
        file.cancelWriting();
        return false;
    }
    return commitSaveFile(file, reason);
}

} // namespace wholefile

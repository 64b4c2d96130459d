// Folder creation and file copies for saves, each failure carrying errno's
// text and the path, and the test seam that makes a write fail.
#include "ProfileFiles.h"

#include "FileAccess.h"
#include "wholefile/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

ProfileWriteHook& hookSlot()
{
    static ProfileWriteHook hook;
    return hook;
}

bool fail(QString* reason, const QString& path, int error)
{
    if (reason)
        *reason = profileWriteFailure(path, error);
    return false;
}

} // namespace

QString profileWriteFailure(const QString& path, int error)
{
    return QCoreApplication::translate("ProfileFiles", "Could not write \u201c%1\u201d: %2.")
        .arg(QDir::toNativeSeparators(path), qt_error_string(error));
}

void setProfileWriteHook(ProfileWriteHook hook)
{
    QMutexLocker lock(&hookMutex());
    hookSlot() = std::move(hook);
}

int profileWriteHookError(const QString& path)
{
    ProfileWriteHook hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = hookSlot();
    }
    return hook ? hook(path) : 0;
}

int profileFileNameLimit()
{
    // ".XXXXXX": the temporary name the profile is written under first.
    return NAME_MAX - 7;
}

bool makeProfileFolder(const QString& folder, QString* reason)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    if (const int error = profileWriteHookError(clean))
        return fail(reason, clean, error);
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makeProfileFolder(parent, reason))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), 0777) == 0 || errno == EEXIST)
        return true;
    return fail(reason, clean, errno);
}

bool copyProfileFile(const QString& source, const QString& destination, QString* reason)
{
    if (const int error = profileWriteHookError(destination))
        return fail(reason, destination, error);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = readFailureText(source, in.errorString());
        return false;
    }
    // Staged beside the target and renamed over it once whole; a picture is
    // an ordinary file, readable by others as those beside it are.
    wholefile::StagedFile staged;
    if (const int error = staged.open(QFile::encodeName(destination).toStdString(), wholefile::Mode::Replace, 0644))
        return fail(reason, destination, error);
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0)
                error = EIO;
            break;
        }
        if ((error = wholefile::writeAll(staged.fd(), buffer, std::size_t(got))))
            break;
    }
    if (!error)
        error = staged.commit();
    if (error) {
        staged.abandon();
        return fail(reason, destination, error);
    }
    return true;
}

QString firstFreeStampedPath(QDateTime time, const std::function<QString(const QDateTime&)>& pathAt,
                             const std::function<bool(const QString&)>& taken)
{
    QString path = pathAt(time);
    // A day's worth of seconds is more than any folder holds; past it the
    // last candidate is used as before.
    for (int i = 0; i < 86400 && taken(path); ++i) {
        time = time.addSecs(1);
        path = pathAt(time);
    }
    return path;
}

// Read checks that keep the system's reason, and names cut to fit.
#include "FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString readFailureText(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("FileAccess", "Could not read \u201c%1\u201d: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString fileReadProblem(const QString& path)
{
    // Non-blocking, so that a named pipe dropped by mistake answers at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return readFailureText(path, qt_error_string(errno));
    int error = 0;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISREG(info.st_mode)) {
        // Opening proves the permission; a first read catches a bad medium.
        char byte = 0;
        if (::pread(fd, &byte, 1, 0) < 0)
            error = errno;
    }
    ::close(fd);
    return error ? readFailureText(path, qt_error_string(error)) : QString();
}

QString firstReadProblem(const QVector<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        const QString problem = fileReadProblem(url.toLocalFile());
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

QString fitFileName(const QString& stem, const QString& tail, int limit)
{
    return QString::fromStdString(
        QMX::Util::fitFileName(stem.toStdString(), tail.toStdString(), std::size_t(qMax(0, limit))));
}

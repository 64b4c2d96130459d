// Writing a file whole or not at all, reading one whole, and the mode new
// files get.
#include "WholeFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

unsigned newFileMode()
{
    unsigned mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = value;
                break;
            }
        }
        std::fclose(status);
    }
    return 0666u & ~mask;
}

int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

int readAll(int fd, std::string& out)
{
    out.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        out.append(buffer, std::size_t(n));
        at += n;
    }
}

int readFileWhole(const std::string& path, std::string& out)
{
    out.clear();
    // Not blocking: a pipe put where a file belongs is refused, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!error)
        error = readAll(fd, out);
    ::close(fd);
    if (error)
        out.clear();
    return error;
}

namespace {

// A new private file beside `path`, named after it and hidden.
int createStaging(const std::string& path, std::string& staging)
{
    std::string::size_type slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    staging = folder + "." + name + ".XXXXXX";
    return ::mkstemp(staging.data());
}

} // namespace

int writeFileWhole(const std::string& path, const std::string& bytes, WholeFileMode mode, bool* opened)
{
    std::string staging;
    int fd = createStaging(path, staging);
    if (opened)
        *opened = fd >= 0;
    if (fd < 0)
        return errno;
    struct stat existing {};
    bool replacing =
        mode == WholeFileMode::Replace && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    int error = writeAll(fd, bytes.data(), bytes.size());
    if (!error && ::fchmod(fd, replacing ? existing.st_mode & 07777 : newFileMode()) != 0)
        error = errno;
    // Synced before the rename: after a crash the name gives the old file or
    // the whole new one, never an empty one.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error) {
        if (mode == WholeFileMode::CreateOnly) {
            // link() refuses an existing name in the same step that makes it;
            // where the file system has no hard links, the name is checked
            // first instead.
            if (::link(staging.c_str(), path.c_str()) != 0) {
                error = errno;
                struct stat there {};
                if (error == EPERM || error == EOPNOTSUPP || error == EMLINK)
                    error = ::lstat(path.c_str(), &there) == 0             ? EEXIST
                            : ::rename(staging.c_str(), path.c_str()) == 0 ? 0
                                                                           : errno;
            }
        } else if (::rename(staging.c_str(), path.c_str()) == 0) {
            return 0;
        } else {
            error = errno;
        }
    }
    ::unlink(staging.c_str());
    return error;
}

// Writing a file whole or not at all, reading one whole, and the mode new
// files get.
#include "wholefile/WholeFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>

namespace wholefile {

void failWritesPastTheSizeLimit()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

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

std::string folderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The rename reaches the disk with the folder: after a crash the name gives
// the new file, not the old one or none. Where a folder cannot be synced the
// file itself still is.
void syncFolder(const std::string& path)
{
    std::string folder = folderOf(path);
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

int writeTarget(const std::string& path, std::string& target)
{
    target = path;
    // As many links as the system itself follows before it gives up.
    for (int links = 0; links <= 40; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0; // not there yet, or not a link: the write tells any other problem
        std::string to(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0)
            return 0;
        to.resize(std::size_t(n));
        target = !to.empty() && to[0] == '/' ? to : folderOf(target) + to;
    }
    target = path;
    return ELOOP;
}

StagedFile::~StagedFile() { abandon(); }

int StagedFile::open(const std::string& path, Mode how, unsigned mode)
{
    abandon();
    if (int error = writeTarget(path, m_target))
        return error;
    m_how = how;
    return stage(folderOf(m_target), mode);
}

int StagedFile::openInFolder(const std::string& folder, unsigned mode)
{
    abandon();
    m_how = Mode::CreateOnly;
    m_target.clear();
    return stage(folder.empty() || folder.back() == '/' ? folder : folder + '/', mode);
}

int StagedFile::stage(const std::string& folder, unsigned mode)
{
    m_folder = folder;
    m_mode = mode ? mode : newFileMode();
    // Hidden, in the target's own folder so the rename stays on one file
    // system, under a short name of its own, so a target named up to the
    // file system's limit can still be staged.
    m_staging = folder + ".staged-XXXXXX";
    m_fd = ::mkostemp(m_staging.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        m_staging.clear();
        return error;
    }
    return 0;
}

void StagedFile::abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_staging.empty())
        ::unlink(m_staging.c_str());
    m_staging.clear();
}

int StagedFile::settle(bool replacing)
{
    struct stat existing {};
    replacing = replacing && ::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    int error = ::fchmod(m_fd, replacing ? existing.st_mode & 07777 : m_mode) != 0 ? errno : 0;
    // Synced before the rename: after a crash the name gives the old file or
    // the whole new one, never an empty one.
    if (!error && ::fsync(m_fd) != 0)
        error = errno;
    if (::close(m_fd) != 0 && !error)
        error = errno;
    m_fd = -1;
    return error;
}

int StagedFile::giveName(const std::string& target)
{
    if (m_how == Mode::Replace) {
        if (::rename(m_staging.c_str(), target.c_str()) != 0)
            return errno;
        m_staging.clear();
        return 0;
    }
    // link() refuses an existing name in the same step that makes it; the
    // staged name, a second name of the file then, goes with abandon().
    if (::link(m_staging.c_str(), target.c_str()) == 0)
        return 0;
    const int error = errno;
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK)
        return error;
    // A file system without hard links: the name is checked first instead.
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0)
        return EEXIST;
    if (::rename(m_staging.c_str(), target.c_str()) != 0)
        return errno;
    m_staging.clear();
    return 0;
}

int StagedFile::commit()
{
    if (m_fd < 0 || m_target.empty())
        return EBADF;
    int error = settle(m_how == Mode::Replace);
    if (!error)
        error = giveName(m_target);
    abandon();
    if (!error)
        syncFolder(m_target);
    return error;
}

int StagedFile::commitNumbered(const std::function<std::string(int)>& name, std::string* named)
{
    if (m_fd < 0)
        return EBADF;
    int error = settle(false);
    std::string path;
    for (int number = 1; !error; ++number) {
        path = m_folder + name(number);
        error = giveName(path);
        if (error != EEXIST || number == INT_MAX)
            break;
        error = 0;
    }
    abandon();
    if (!error) {
        syncFolder(path);
        if (named)
            *named = path;
    }
    return error;
}

int writeFileWhole(const std::string& path, const std::string& bytes, Mode how, bool* opened, unsigned mode)
{
    StagedFile file;
    int error = file.open(path, how, mode);
    if (opened)
        *opened = error == 0;
    if (error)
        return error;
    if ((error = writeAll(file.fd(), bytes.data(), bytes.size())))
        return error;
    return file.commit();
}

} // namespace wholefile

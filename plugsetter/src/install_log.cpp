// The installer's log file: its banner, its lines and where it is kept.
#include "install_log.h"

#include "registry/registry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plugsetter {
namespace {

int g_logFd = -1;

// The longest folder value the installer uses.
constexpr std::size_t kMaxFolderChars = 260;
constexpr std::size_t kMessageBuffer = 900;

std::string userName()
{
    char buf[1024];
    struct passwd pw;
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name)
        return result->pw_name;
    if (const char* u = std::getenv("USER"))
        return u;
    return "unknown";
}

std::string computerName()
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return "unknown";
    return buf;
}

std::string joinFolderAndFile(std::string folder, std::string_view file)
{
    for (auto& c : folder)
        if (c == '\\')
            c = '/';
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty())
        folder += '/';
    folder.append(file);
    return folder;
}

} // namespace

bool openInstallLog(std::string_view key, std::string_view valueName, std::string_view fileName, std::string* problem)
{
    closeInstallLog();
    auto refuse = [problem](std::string why) {
        if (problem)
            *problem = std::move(why);
        return false;
    };
    auto notRead = [&refuse](reg::LONG rc) {
        return refuse(rc == reg::ERROR_REGISTRY_IO_FAILED ? "the machine's key store cannot be read"
                                                          : "its folder is not set");
    };
    reg::Key k;
    if (const reg::LONG rc = reg::Key(reg::Hive::LocalMachine).openSubKey(key, reg::KEY_READ, k))
        return notRead(rc);
    std::string folder;
    reg::DWORD type = reg::REG_NONE;
    if (const reg::LONG rc = k.queryString(valueName, folder, 0xFFFF, &type))
        return notRead(rc);
    if (type != reg::REG_SZ)
        return refuse("its folder is not set");
    // Cut to its first 260 characters the value would name another folder,
    // perhaps one that exists: the log would go where nobody looks. Only the
    // closing separators may go.
    if (folder.find_last_not_of("\\/") + 1 > kMaxFolderChars)
        return refuse("its folder is longer than " + std::to_string(kMaxFolderChars) + " characters");
    const std::string path = joinFolderAndFile(folder, fileName);
    g_logFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (g_logFd < 0)
        return refuse("'" + path + "': " + std::strerror(errno));
    struct stat st {};
    const int unseen = ::fstat(g_logFd, &st) == 0 ? 0 : errno;
    if (unseen || !S_ISREG(st.st_mode)) {
        closeInstallLog();
        return refuse("'" + path + "': " + (unseen ? std::strerror(unseen) : "not a file"));
    }
    if (::lseek(g_logFd, 0, SEEK_END) < 0) {
        const int error = errno;
        closeInstallLog();
        return refuse("'" + path + "': " + std::strerror(error));
    }

    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    const std::string hashes(80, '#');
    writeInstallLog(hashes + "\r\n###\r\n");
    char line[kMessageBuffer];
    std::snprintf(line, sizeof line, "### Daduzovad installation log: %02d/%02d/%04d  %02d:%02d:%02d (local)",
                  t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    writeInstallLog(line);
    writeInstallLog("\r\n###\r\n### ");
    writeInstallLog(userName());
    writeInstallLog(" on ");
    writeInstallLog(computerName());
    writeInstallLog("\r\n###\r\n" + hashes + "\r\n\r\n");
    return true;
}

bool writeInstallLog(std::string_view text)
{
    if (g_logFd < 0)
        return false;
    const off_t before = ::lseek(g_logFd, 0, SEEK_CUR);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(g_logFd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            // Whole or not at all: a text cut short (a full disk) is taken
            // back, so the next one does not run on from half a line.
            if (done > 0 && before >= 0 && ::ftruncate(g_logFd, before) == 0)
                ::lseek(g_logFd, before, SEEK_SET);
            return false;
        }
        done += std::size_t(w);
    }
    return true;
}

void closeInstallLog()
{
    if (g_logFd >= 0)
        ::close(g_logFd);
    g_logFd = -1;
}

void logLine(const char* format, ...)
{
    char buf[kMessageBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // The line and its end in one write: whole, or none of it.
    writeInstallLog(std::string(buf) + "\r\n");
}

void logLineEnds(int count)
{
    for (int i = 0; i < count; ++i)
        writeInstallLog("\r\n");
}

} // namespace plugsetter

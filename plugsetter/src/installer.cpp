// Installing and removing the plug-in in each registered editor version, and
// the command line around it.
#include "installer.h"

#include "install_log.h"
#include "registry/registry.h"
#include "termsignals/TerminationSignals.h"
#include "wholefile/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plugsetter {
namespace {

constexpr reg::DWORD kMaxValueBytes = 260;
constexpr reg::DWORD kMaxSubKeyName = 256;

std::string native(std::string_view p)
{
    std::string s(p);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// A usable folder value: a non-empty string of at most kMaxValueBytes bytes.
bool queryFolderValue(const reg::Key& key, std::string_view name, std::string& out, reg::DWORD& type, reg::DWORD& len)
{
    char buf[kMaxValueBytes];
    len = sizeof buf;
    type = reg::REG_NONE;
    const reg::LONG rc = key.queryValue(name, &type, buf, &len);
    if (rc != reg::ERROR_SUCCESS || type != reg::REG_SZ || len == 0 || buf[0] == '\0')
        return false;
    out.assign(buf, strnlen(buf, len));
    return true;
}

bool folderAttributesReadable(const std::string& folder, int& err)
{
    struct stat st;
    if (::stat(native(folder).c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    return true;
}

// Copies through a temporary file beside the target and renames it over the
// target, so an interrupted copy never leaves a truncated plug-in behind.
// Only a regular file is copied: a folder cannot be read as one, and a pipe
// or a device would block the copy or never end it.
bool copyFileOverwriting(const std::string& src, const std::string& dst, CopyFailure& why)
{
    int& err = why.err;
    why.what = nullptr;
    // Not blocking: opening a pipe would wait for a writer that never comes.
    const int in = ::open(native(src).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        err = errno;
        ::close(in);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
            why.what = "the source is a pipe, not a file";
        else if (!S_ISDIR(st.st_mode))
            why.what = "the source is a device, not a file";
        ::close(in);
        return false;
    }
    // Staged beside the plug-in and renamed over it once whole: a failed
    // copy leaves the version that was there.
    wholefile::StagedFile out;
    if ((err = out.open(native(dst), wholefile::Mode::Replace, 0644))) {
        ::close(in);
        return false;
    }
    char buf[65536];
    for (;;) {
        if (termsignals::caught()) {
            err = EINTR;
            why.what = "the installer was asked to stop before the copy was whole";
            break;
        }
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if ((err = wholefile::writeAll(out.fd(), buf, std::size_t(n))))
            break;
    }
    ::close(in);
    // A failed flush means the plug-in may never reach the disk: its errno
    // is the reason told.
    if (!err)
        err = out.commit();
    if (err)
        out.abandon();
    return err == 0;
}

// The whole (source, destination) pairs of a pending list, each entry with
// its zero, without the closing empty entry. The list is shared with other
// programs and may have been cut short: an entry without its zero, or a
// source without its destination, is dropped rather than run on into the
// entries appended after it (which would have moved that file over ours).
std::string wholePendingPairs(const std::string& stored)
{
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < stored.size();) {
        const std::size_t zero = stored.find('\0', at);
        if (zero == std::string::npos)
            break;
        std::string entry = stored.substr(at, zero - at);
        // An empty source closes the list; an empty destination means delete.
        if (entry.empty() && entries.size() % 2 == 0)
            break;
        entries.push_back(std::move(entry));
        at = zero + 1;
    }
    if (entries.size() % 2 != 0)
        entries.pop_back();
    std::string pairs;
    for (const std::string& entry : entries) {
        pairs += entry;
        pairs += '\0';
    }
    return pairs;
}

bool scheduleDeleteAtRestart(const std::string& path)
{
    reg::Key key;
    if (reg::Key(reg::Hive::LocalMachine).createSubKey(kPendingKey, reg::KEY_ALL_ACCESS, key) != reg::ERROR_SUCCESS)
        return false;
    std::string list;
    reg::DWORD type = reg::REG_NONE, size = 0;
    if (key.queryValue(kPendingValue, &type, nullptr, &size) == reg::ERROR_SUCCESS && type == reg::REG_MULTI_SZ) {
        list.resize(size);
        if (key.queryValue(kPendingValue, &type, list.data(), &size) != reg::ERROR_SUCCESS)
            list.clear();
        list.resize(size);
        list = wholePendingPairs(list);
    }
    list += path;
    list += '\0'; // the source
    list += '\0'; // an empty destination: delete
    list += '\0'; // end of list
    return key.setValue(kPendingValue, reg::REG_MULTI_SZ, list.data(), reg::DWORD(list.size())) == reg::ERROR_SUCCESS;
}

// The operation goes on without a log; the terminal says why there is none.
void openLogOrSayWhy(const char* fileName)
{
    std::string why;
    if (!openInstallLog(kLogKey, kLogValue, fileName, &why))
        std::fprintf(stderr, "plugsetter: no install log is written (%s)\n", why.c_str());
}

#define OP_PREFIX "CAdobePhotoshop::InstallerOperation() - "

} // namespace

std::string pathAppend(std::string_view base, std::string_view more)
{
    std::string a = native(base);
    std::string b = native(more);
    while (a.size() > 1 && a.back() == '/')
        a.pop_back();
    std::size_t lead = 0;
    while (lead < b.size() && b[lead] == '/')
        ++lead;
    b.erase(0, lead);
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a == "/" ? a + b : a + "/" + b;
}

std::string asFolder(std::string_view path)
{
    std::string p = native(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p != "/")
        p += '/';
    return p;
}

DeleteResult deleteFileOrDefer(const std::string& path, int* reason)
{
    const std::string p = native(path);
    if (reason)
        *reason = 0;
    if (::unlink(p.c_str()) == 0)
        return DeleteResult::Deleted;
    const int unlinkErr = errno;
    if (reason)
        *reason = unlinkErr;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return DeleteResult::Deleted; // already gone
    if (scheduleDeleteAtRestart(p)) {
        logLine("\t'%s' could not be deleted now, deletion deferred until restart", p.c_str());
        return DeleteResult::Deferred;
    }
    logLine("\t'%s' could not be deleted (err %ld), and deferring its deletion until restart FAILED", p.c_str(),
            static_cast<long>(unlinkErr));
    return DeleteResult::Failed;
}

bool findFolderWithFile(int depth, const std::string& folder, std::string_view fileName, std::string& found)
{
    if (depth <= 0) {
        struct stat st;
        if (::stat(pathAppend(folder, fileName).c_str(), &st) == 0) {
            found = asFolder(folder);
            return true;
        }
        return false;
    }
    DIR* dir = ::opendir(native(folder).c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        if (::stat(pathAppend(folder, e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // Directory order is arbitrary here; name order keeps the result stable.
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        if (findFolderWithFile(depth - 1, asFolder(pathAppend(folder, name)), fileName, found))
            return true;
    return false;
}

void EditorPluginInstaller::install(std::string_view sourceFolder)
{
    m_sourceFolder = asFolder(sourceFolder);
    logLine("CAdobePhotoshop::Install() - install path is '%s'", m_sourceFolder.c_str());
    m_removeMode = 0;
    installerOperation();
    logLine("CAdobePhotoshop::Install() - Completed.");
    logLineEnds(2);
}

void EditorPluginInstaller::remove()
{
    logLine("CAdobePhotoshop::Remove()");
    m_removeMode = 1;
    installerOperation();
    logLine("CAdobePhotoshop::Remove() - Completed.");
    logLineEnds(2);
}

void EditorPluginInstaller::installerOperation()
{
    m_handled = false;
    reg::Key editorKey;
    if (const reg::LONG rc = reg::Key(reg::Hive::LocalMachine).openSubKey(kEditorKey, reg::KEY_READ, editorKey);
        rc != reg::ERROR_SUCCESS) {
        logLine(OP_PREFIX "FAILED to open reg key 'Software\\Adobe\\Photoshop'");
        // A damaged store is no proof that no version is registered.
        std::fputs(rc == reg::ERROR_REGISTRY_IO_FAILED
                       ? "plugsetter: the machine's key store cannot be read: no image-editor version can be found\n"
                       : "plugsetter: no image-editor version is registered (no key 'Software\\Adobe\\Photoshop')\n",
                   stderr);
        return;
    }
    for (long index = 0;; ++index) {
        if (termsignals::caught()) {
            logLine(OP_PREFIX "stopped by signal %d: no further folder was tried", termsignals::caught());
            break;
        }
        std::string version;
        const reg::LONG lr = editorKey.enumSubKey(reg::DWORD(index), version, kMaxSubKeyName - 1);
        if (lr == reg::ERROR_NO_MORE_ITEMS)
            break;
        if (lr != reg::ERROR_SUCCESS) {
            logLine(OP_PREFIX "RegEnumKeyEx() FAILED for index %ld  lr:0x%08lx  err:%ld", index,
                    static_cast<unsigned long>(lr), static_cast<long>(lr));
            // Only a name too long for the buffer is skipped; any other error
            // would repeat for every index, so the walk ends here.
            if (lr == reg::ERROR_MORE_DATA)
                continue;
            break;
        }

        // Method 1: the default value of "<version>\PluginPath".
        const std::string subKeyName = version + "\\PluginPath";
        reg::Key pluginPathKey;
        if (editorKey.openSubKey(subKeyName, reg::KEY_READ, pluginPathKey) != reg::ERROR_SUCCESS) {
            logLine(OP_PREFIX "RegOpenKeyEx() FAILED for subkey 'Software\\Adobe\\Photoshop\\%s'  index %ld",
                    subKeyName.c_str(), index);
        } else {
            logLine(OP_PREFIX "Located plugin path key 'Software\\Adobe\\Photoshop\\%s'", subKeyName.c_str());
            std::string value;
            reg::DWORD type = 0, len = 0;
            if (queryFolderValue(pluginPathKey, "", value, type, len)) {
                const std::string folder = asFolder(pathAppend(value, "Import-Export"));
                // An existing folder is fine; any other refusal is the reason
                // the plug-in cannot go there.
                const int made = ::mkdir(native(folder).c_str(), 0755) == 0 || errno == EEXIST ? 0 : errno;
                installIntoFolder(folder, made);
            } else {
                logLine(OP_PREFIX "RegQueryValueEx() FAILED for subkey 'Software\\Adobe\\Photoshop\\%s'  type %ld  "
                                  "len %d  index %ld",
                        subKeyName.c_str(), static_cast<long>(type), static_cast<int>(len), index);
            }
            pluginPathKey.close();
        }

        // Method 2: the "PluginPath" value of the version key.
        reg::Key versionKey;
        if (editorKey.openSubKey(version, reg::KEY_READ, versionKey) != reg::ERROR_SUCCESS) {
            logLine(OP_PREFIX "RegOpenKeyEx() FAILED for subkey 'Software\\Adobe\\Photoshop\\%s'  index %ld",
                    version.c_str(), index);
            continue;
        }
        logLine(OP_PREFIX "Located plugin path (method 2) key 'Software\\Adobe\\Photoshop\\%s'", subKeyName.c_str());
        std::string value;
        reg::DWORD type = 0, len = 0;
        if (queryFolderValue(versionKey, "PluginPath", value, type, len)) {
            installIntoFolder(asFolder(pathAppend(value, "Import-Export")));
        } else {
            logLine(OP_PREFIX "RegQueryValueEx() FAILED for subkey 'Software\\Adobe\\Photoshop\\%s'  type %ld  len %d  "
                              "index %ld",
                    version.c_str(), static_cast<long>(type), static_cast<int>(len), index);
        }
        if (!m_handled && !termsignals::caught())
            tryNonEnglishInstall(versionKey);
    }
}

void EditorPluginInstaller::installIntoFolder(const std::string& folder, int createErr)
{
    if (termsignals::caught())
        return; // asked to stop: nothing more is begun
    int err = 0;
    const std::string target = pathAppend(folder, kPluginFileName);
    if (!folderAttributesReadable(folder, err)) {
        logLine("GetFileAttributesEx() FAILED for '%s'  err %ld", folder.c_str(), static_cast<long>(err));
        // Installing, a folder that was to be made, or that is there but
        // cannot be reached, is a plug-in not installed. A folder merely
        // absent, and not ours to make, names no installation.
        if (m_removeMode != 1 && (createErr >= 0 || err != ENOENT)) {
            const int reason = createErr > 0 ? createErr : err;
            m_failed.insert(target);
            std::fprintf(stderr, "plugsetter: could not copy the plug-in into '%s': %s\n", native(folder).c_str(),
                         std::strerror(reason));
        }
        // Removing, a folder that is there but cannot be reached may still
        // hold the plug-in: that removal failed. One that is absent, or
        // whose path runs through a file, holds nothing to remove.
        if (m_removeMode == 1 && err != ENOENT && err != ENOTDIR) {
            m_failed.insert(target);
            std::fprintf(stderr, "plugsetter: could not remove the plug-in from '%s': %s\n", native(folder).c_str(),
                         std::strerror(err));
        }
        return;
    }
    if (m_removeMode == 1) {
        logLine("deleting '%s'", target.c_str());
        struct stat st;
        const bool present = ::lstat(native(target).c_str(), &st) == 0;
        // The system's own words for why the file stayed (a folder without
        // write permission, a file system mounted read-only, a file in use).
        int reason = 0;
        switch (deleteFileOrDefer(target, &reason)) {
        case DeleteResult::Deleted:
            if (present)
                m_done.insert(target);
            break;
        case DeleteResult::Deferred:
            m_deferred.insert(target);
            std::fprintf(stderr, "plugsetter: could not delete '%s' now (%s): it will be deleted at the next restart\n",
                         native(target).c_str(), std::strerror(reason));
            break;
        case DeleteResult::Failed:
            m_failed.insert(target);
            std::fprintf(stderr, "plugsetter: could not delete '%s' (%s), nor defer its deletion until restart\n",
                         native(target).c_str(), std::strerror(reason));
            break;
        }
        m_handled = true;
        return;
    }
    const std::string source = pathAppend(m_sourceFolder, kPluginSourceFile);
    logLine("copying...");
    logLine("\tsrc '%s'", source.c_str());
    logLine("\tdst '%s'", target.c_str());
    CopyFailure why;
    if (copyFileOverwriting(source, target, why)) {
        m_handled = true; // the plug-in is in place: no need to search further
        m_done.insert(target);
        m_failed.erase(target);
    } else {
        logLine("\tcopy FAILED  err %ld", static_cast<long>(why.err));
        m_failed.insert(target);
        std::fprintf(stderr, "plugsetter: could not copy '%s' to '%s': %s\n", native(source).c_str(),
                     native(target).c_str(), why.what ? why.what : std::strerror(why.err));
    }
}

void EditorPluginInstaller::tryNonEnglishInstall(const reg::Key& versionKey)
{
    logLine("Import-Export path not found, testing for non-English install");
    std::string appPath;
    reg::DWORD type = 0, len = 0;
    if (!queryFolderValue(versionKey, "ApplicationPath", appPath, type, len)) {
        logLine("RegQueryValueEx(AppicationPath) FAILED type %ld len %d", static_cast<long>(type),
                static_cast<int>(len));
        return;
    }
    logLine("Found ApplicationPath '%s'", appPath.c_str());
    std::string folder;
    if (findFolderWithFile(2, asFolder(appPath), "FireWire.dll", folder)) {
        logLine("installing plugin at '%s'", folder.c_str());
        installIntoFolder(folder);
    } else {
        logLine("FireWire.dll not found, giving up");
    }
}

int plugsetterMain(int argc, const char* const* argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "-I") != 0 && std::strcmp(argv[1], "-U") != 0)) {
        closeInstallLog();
        std::fputs(kUsage, stderr);
        return 0;
    }
    EditorPluginInstaller installer;
    const bool install = std::strcmp(argv[1], "-I") == 0;
    if (install) {
        const std::string source = pathAppend(asFolder(argv[2]), kPluginSourceFile);
        struct stat st;
        const int unseen = ::stat(source.c_str(), &st) == 0 ? 0 : errno;
        if (unseen == ENOENT || unseen == ENOTDIR)
            std::fprintf(stderr, "plugsetter: the plug-in '%s' is missing: check the source folder '%s'\n",
                         source.c_str(), argv[2]);
        else if (unseen != 0)
            // There, perhaps, but out of reach: the system says why.
            std::fprintf(stderr, "plugsetter: the plug-in '%s' cannot be read (%s): check the source folder '%s'\n",
                         source.c_str(), std::strerror(unseen), argv[2]);
        else if (!S_ISREG(st.st_mode))
            std::fprintf(stderr, "plugsetter: the plug-in '%s' is not a file: check the source folder '%s'\n",
                         source.c_str(), argv[2]);
        openLogOrSayWhy(kInstallLogName);
        installer.install(argv[2]);
    } else {
        openLogOrSayWhy(kRemoveLogName);
        installer.remove();
    }
    closeInstallLog();
    if (install)
        std::printf("plugsetter: the plug-in was copied into %d folder(s); %d copy(ies) failed\n", installer.done(),
                    installer.failed());
    else
        std::printf("plugsetter: the plug-in was removed from %d folder(s); %d deferred until restart; %d failed\n",
                    installer.done(), installer.deferred(), installer.failed());
    return 0;
}

} // namespace plugsetter

// Copies the 64-bit export plug-in into the Import-Export plug-in folder of
// every image-editor version registered on the machine, or removes it, and
// logs every step. Nothing here ever stops the program: failures are logged
// and the next version, method or step follows.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace reg {
class Key;
}

namespace plugsetter {

inline constexpr char kPluginFileName[] = "Vizurarov64.8bp";
inline constexpr char kPluginSourceFile[] = "Photoshop Support\\Vizurarov64.8bp";
inline constexpr char kEditorKey[] = "Software\\Adobe\\Photoshop";
inline constexpr char kLogKey[] = "Software\\Vantrel Design";
inline constexpr char kLogValue[] = "InstallLogPath";
inline constexpr char kInstallLogName[] = "VerorovadOzezall64.log";
inline constexpr char kRemoveLogName[] = "ZuzizivirAvoziviza64.log";

// Joins two paths with the path-append rule of the folders the registry
// holds: '\' and '/' both separate, the file names are kept exactly, and the
// result uses this system's separator.
std::string pathAppend(std::string_view base, std::string_view more);
// The folder with one trailing separator, as the registry's folders end.
std::string asFolder(std::string_view path);

// Why a copy failed: an errno value, and words of our own when the system
// has none that fit (null: the errno's own text).
struct CopyFailure {
    int err = 0;
    const char* what = nullptr;
};

// What became of a file to delete.
enum class DeleteResult { Deleted, Deferred, Failed };
// Deletes the file; when that fails and the file is still there, records it
// for deletion at the next restart (Failed when even that could not be
// recorded). `reason`, when given, receives why the deletion failed (an
// errno value; 0 when it did not fail).
DeleteResult deleteFileOrDefer(const std::string& path, int* reason = nullptr);
// Searches `depth` folder levels below `folder` for a folder that holds
// `fileName`; folders are visited in name order, names starting with '.' are
// skipped, and the first hit wins.
bool findFolderWithFile(int depth, const std::string& folder, std::string_view fileName, std::string& found);

// The machine list of files to delete at the next restart, as the system
// keeps it (pairs of source and empty destination).
inline constexpr char kPendingKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char kPendingValue[] = "PendingFileRenameOperations";

class EditorPluginInstaller {
public:
    void install(std::string_view sourceFolder);
    void remove();

    // What the operation did, for the summary on the terminal: folders the
    // plug-in was copied into or removed from, removals deferred to the next
    // restart, and failures (each also told on stderr as it happens).
    // Each folder counts once, however many registered versions name it.
    int done() const { return int(m_done.size()); }
    int deferred() const { return int(m_deferred.size()); }
    int failed() const { return int(m_failed.size()); }

private:
    void installerOperation();
    // createErr: -1 when the folder was not to be made, else what making it
    // gave (0 when it was made or was there already).
    void installIntoFolder(const std::string& folder, int createErr = -1);
    void tryNonEnglishInstall(const reg::Key& versionKey);

    bool m_handled = false;
    int m_removeMode = 0;
    std::string m_sourceFolder;
    std::set<std::string> m_done;
    std::set<std::string> m_deferred;
    std::set<std::string> m_failed;
};

// The command line's usage, as printed on stderr.
inline constexpr char kUsage[] = "usage: plugsetter -I <source folder>   install the plug-in from <source folder>\n"
                                 "       plugsetter -U x                 remove the plug-in\n";

// The program: returns 0 whatever happened (the setup package that starts
// it expects that); usage and failures go to stderr, a summary to stdout.
// A termination signal caught meanwhile (termsignals: the setup package
// cancelled, the terminal closed) is taken between two steps: the copy under
// way is abandoned, its staged file removed and the plug-in left as it was,
// nothing further is tried, and the log says so.
int plugsetterMain(int argc, const char* const* argv);

} // namespace plugsetter

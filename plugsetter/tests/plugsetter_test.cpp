// The installer run as the setup package runs it, against a private registry
// and folders: installs, removals, logs and what it says on the terminal.
#include "install_log.h"
#include "installer.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A flush that fails on demand, for the tests that run the installer in this
// process; otherwise the system's own.
namespace {
std::atomic<int> g_fsyncError{0};
}
extern "C" int fsync(int fd)
{
    if (const int e = g_fsyncError.load()) {
        errno = e;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace fs = std::filesystem;
using plugsetter::kPluginFileName;

namespace {

const std::string OP = "CAdobePhotoshop::InstallerOperation() - ";
const std::string PS = "Software\\Adobe\\Photoshop\\";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string lines(std::initializer_list<std::string> ls)
{
    std::string out;
    for (const auto& l : ls)
        out += l + "\r\n";
    return out;
}

// Runs the installer as the setup package does: a separate process that finds
// the registry through the environment.
class PlugsetterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("plugsetter-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "logs");
        ::setenv("SD_REGISTRY_DIR", (root / "registry").c_str(), 1);
        reg::setStoreDirectory((root / "registry").string());
        source = (root / "src").string();
        spit(root / "src" / "Photoshop Support" / kPluginFileName, "plug-in bytes\n");
        reg::Key k;
        reg::Key(reg::Hive::LocalMachine).createSubKey(plugsetter::kLogKey, reg::KEY_ALL_ACCESS, k);
        k.setString(plugsetter::kLogValue, (root / "logs").string() + "\\");
    }
    void TearDown() override
    {
        reg::setStoreDirectory("");
        ::unsetenv("SD_REGISTRY_DIR");
        fs::remove_all(root);
    }

    // A registered version: method 1's key, method 2's value and the program
    // folder are each set when given.
    void addVersion(const std::string& name, const std::string& method1, const std::string& method2,
                    const std::string& appPath = {})
    {
        reg::Key root(reg::Hive::LocalMachine), v, p;
        ASSERT_EQ(root.createSubKey(PS + name, reg::KEY_ALL_ACCESS, v), reg::ERROR_SUCCESS);
        if (!method1.empty()) {
            ASSERT_EQ(v.createSubKey("PluginPath", reg::KEY_ALL_ACCESS, p), reg::ERROR_SUCCESS);
            ASSERT_EQ(p.setString("", method1), reg::ERROR_SUCCESS);
        }
        if (!method2.empty()) {
            ASSERT_EQ(v.setString("PluginPath", method2), reg::ERROR_SUCCESS);
        }
        if (!appPath.empty()) {
            ASSERT_EQ(v.setString("ApplicationPath", appPath), reg::ERROR_SUCCESS);
        }
    }

    // A folder as the registry holds it: ending with a backslash.
    std::string regFolder(const fs::path& p)
    {
        fs::create_directories(p);
        return p.string() + "\\";
    }

    // Runs the program; what it printed is left in `out` and `err`.
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), PLUGSETTER_EXE);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const fs::path outFile = root / "stdout.txt", errFile = root / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        const int spawned = ::posix_spawn(&pid, PLUGSETTER_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1000;
        // A run that never ends (a copy blocked on a pipe) is ended after a
        // generous while and reported, instead of hanging the suite.
        int status = 0;
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == 120 * 100) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                out = slurp(outFile);
                err = slurp(errFile);
                return -2000;
            }
            ::usleep(10 * 1000);
        }
        out = slurp(outFile);
        err = slurp(errFile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The log with its banner checked and cut off.
    std::string logBody(const char* name)
    {
        const std::string text = slurp(root / "logs" / name);
        static const std::regex banner("^#{80}\r\n###\r\n### Daduzovad installation log: \\d\\d/\\d\\d/\\d{4}  "
                                       "\\d\\d:\\d\\d:\\d\\d \\(local\\)\r\n"
                                       "###\r\n### [^\r\n]+ on [^\r\n]+\r\n###\r\n#{80}\r\n\r\n");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(text, m, banner)) << text;
        return m.empty() ? text : text.substr(std::size_t(m.length(0)));
    }

    std::string copyLines(const fs::path& folder)
    {
        return lines({"copying...", "\tsrc '" + source + "/Photoshop Support/Vizurarov64.8bp'",
                      "\tdst '" + (folder / kPluginFileName).string() + "'"});
    }

    fs::path root;
    std::string source;
    std::string out, err;
};

TEST_F(PlugsetterTest, InstallsIntoEveryVersionByBothMethodsAndRemovesExactlyThat)
{
    const fs::path a = root / "PS11" / "Plug-ins", b = root / "PS12" / "Plug-ins";
    addVersion("11.0", regFolder(a), regFolder(a));
    addVersion("12.0", regFolder(b), regFolder(b));
    spit(b / "Import-Export" / "Other.8bp", "someone else's");

    ASSERT_EQ(run({"-I", source}), 0);
    for (const auto& f : {a, b})
        EXPECT_EQ(slurp(f / "Import-Export" / kPluginFileName), "plug-in bytes\n");
    const fs::path ia = a / "Import-Export/", ib = b / "Import-Export/";
    EXPECT_EQ(logBody(plugsetter::kInstallLogName),
              lines({"CAdobePhotoshop::Install() - install path is '" + source + "/'",
                     OP + "Located plugin path key '" + PS + "11.0\\PluginPath'"}) +
                  copyLines(ia) + lines({OP + "Located plugin path (method 2) key '" + PS + "11.0\\PluginPath'"}) +
                  copyLines(ia) + lines({OP + "Located plugin path key '" + PS + "12.0\\PluginPath'"}) + copyLines(ib) +
                  lines({OP + "Located plugin path (method 2) key '" + PS + "12.0\\PluginPath'"}) + copyLines(ib) +
                  lines({"CAdobePhotoshop::Install() - Completed.", "", ""}));

    ASSERT_EQ(run({"-U", "x"}), 0);
    for (const auto& f : {a, b})
        EXPECT_FALSE(fs::exists(f / "Import-Export" / kPluginFileName));
    EXPECT_EQ(slurp(b / "Import-Export" / "Other.8bp"), "someone else's");
    EXPECT_TRUE(fs::exists(root / "src" / "Photoshop Support" / kPluginFileName));
    const auto del = [](const fs::path& f) { return lines({"deleting '" + (f / kPluginFileName).string() + "'"}); };
    EXPECT_EQ(logBody(plugsetter::kRemoveLogName),
              lines({"CAdobePhotoshop::Remove()", OP + "Located plugin path key '" + PS + "11.0\\PluginPath'"}) +
                  del(ia) + lines({OP + "Located plugin path (method 2) key '" + PS + "11.0\\PluginPath'"}) + del(ia) +
                  lines({OP + "Located plugin path key '" + PS + "12.0\\PluginPath'"}) + del(ib) +
                  lines({OP + "Located plugin path (method 2) key '" + PS + "12.0\\PluginPath'"}) + del(ib) +
                  lines({"CAdobePhotoshop::Remove() - Completed.", "", ""}));

    // A second run appends a new banner and section to the same log.
    ASSERT_EQ(run({"-U", "x"}), 0);
    const std::string twice = slurp(root / "logs" / plugsetter::kRemoveLogName);
    std::size_t banners = 0;
    for (auto at = twice.find("installation log:"); at != std::string::npos;
         at = twice.find("installation log:", at + 1))
        ++banners;
    EXPECT_EQ(banners, 2u);
    EXPECT_EQ(twice.rfind("CAdobePhotoshop::Remove() - Completed.\r\n\r\n\r\n"), twice.size() - 44);
}

TEST_F(PlugsetterTest, AVersionWithoutPluginPathIsFoundThroughTheProgramFolder)
{
    const fs::path app = root / "PS10";
    const fs::path localised = app / "Zusatzmodule" / "Import-Export";
    spit(app / "Zusatzmodule" / "Datei" / "Other.dll", "");
    spit(localised / "FireWire.dll", "");
    addVersion("10.0", "", "", regFolder(app));

    ASSERT_EQ(run({"-I", source}), 0);
    EXPECT_EQ(slurp(localised / kPluginFileName), "plug-in bytes\n");
    const std::string found = localised.string() + "/";
    EXPECT_EQ(logBody(plugsetter::kInstallLogName),
              lines({"CAdobePhotoshop::Install() - install path is '" + source + "/'",
                     OP + "RegOpenKeyEx() FAILED for subkey '" + PS + "10.0\\PluginPath'  index 0",
                     OP + "Located plugin path (method 2) key '" + PS + "10.0\\PluginPath'",
                     OP + "RegQueryValueEx() FAILED for subkey '" + PS + "10.0'  type 0  len 260  index 0",
                     "Import-Export path not found, testing for non-English install",
                     "Found ApplicationPath '" + app.string() + "\\'", "installing plugin at '" + found + "'"}) +
                  copyLines(found) + lines({"CAdobePhotoshop::Install() - Completed.", "", ""}));

    ASSERT_EQ(run({"-U", "anything"}), 0);
    EXPECT_FALSE(fs::exists(localised / kPluginFileName));
    EXPECT_TRUE(fs::exists(localised / "FireWire.dll"));
}

TEST_F(PlugsetterTest, VersionsSharingAFolderCopyIntoItFourTimes)
{
    const fs::path shared = root / "Shared" / "Plug-ins";
    addVersion("CS5", regFolder(shared), regFolder(shared));
    addVersion("CS6", regFolder(shared), regFolder(shared));
    ASSERT_EQ(run({"-I", source}), 0);
    const std::string log = logBody(plugsetter::kInstallLogName);
    const std::string dst = "\tdst '" + (shared / "Import-Export" / kPluginFileName).string() + "'\r\n";
    std::size_t copies = 0;
    for (auto at = log.find(dst); at != std::string::npos; at = log.find(dst, at + 1))
        ++copies;
    EXPECT_EQ(copies, 4u);
    EXPECT_EQ(log.find("non-English"), std::string::npos);
    EXPECT_EQ(slurp(shared / "Import-Export" / kPluginFileName), "plug-in bytes\n");
    // No temporary copies are left beside the plug-in.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared / "Import-Export"), fs::directory_iterator()), 1);
}

TEST_F(PlugsetterTest, NoEditorKeyLogsTheFailureAndCompletes)
{
    ASSERT_EQ(run({"-I", source}), 0);
    EXPECT_EQ(logBody(plugsetter::kInstallLogName),
              lines({"CAdobePhotoshop::Install() - install path is '" + source + "/'",
                     OP + "FAILED to open reg key 'Software\\Adobe\\Photoshop'",
                     "CAdobePhotoshop::Install() - Completed.", "", ""}));
}

TEST_F(PlugsetterTest, OtherCommandLinesDoNothingAndExitZero)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-U"}, {"-I"}, {"-X", "y"}, {"-i", source}, {"-I", source, "extra"}, {"/I", source}};
    for (auto args : cases) {
        EXPECT_EQ(run(args), 0) << args.size();
        EXPECT_TRUE(fs::is_empty(root / "logs"));
        EXPECT_FALSE(fs::exists(a / "Import-Export"));
        // The usage goes to stderr, nothing to stdout.
        EXPECT_EQ(err, plugsetter::kUsage);
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(err, plugsetter::kUsage);
}

// In a terminal: a missing plug-in and each failed copy are told on stderr,
// what was done on stdout; the exit code stays 0.
TEST_F(PlugsetterTest, FailuresAreToldOnStderrAndTheSummaryOnStdout)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    // Both methods name the same folder: it counts once.
    addVersion("11.0", regFolder(a), regFolder(a));
    ASSERT_EQ(run({"-I", source}), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "plugsetter: the plug-in was copied into 1 folder(s); 0 copy(ies) failed\n");

    const std::string missing = (root / "nowhere").string();
    ASSERT_EQ(run({"-I", missing}), 0);
    EXPECT_NE(err.find("plugsetter: the plug-in '" + missing + "/Photoshop Support/Vizurarov64.8bp' is missing"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("plugsetter: could not copy '" + missing + "/Photoshop Support/Vizurarov64.8bp' to '" +
                       (a / "Import-Export" / kPluginFileName).string() + "': No such file or directory\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(out, "plugsetter: the plug-in was copied into 0 folder(s); 1 copy(ies) failed\n");

    ASSERT_EQ(run({"-U", "x"}), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "plugsetter: the plug-in was removed from 1 folder(s); 0 deferred until restart; 0 failed\n");
}

TEST_F(PlugsetterTest, WithoutALogFolderTheInstallStillRuns)
{
    reg::Key k;
    ASSERT_EQ(reg::Key(reg::Hive::LocalMachine).openSubKey(plugsetter::kLogKey, reg::KEY_ALL_ACCESS, k), 0);
    ASSERT_EQ(k.setDword(plugsetter::kLogValue, 5), 0); // not a string: no log
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    EXPECT_EQ(run({"-I", source}), 0);
    EXPECT_TRUE(fs::exists(a / "Import-Export" / kPluginFileName));
    EXPECT_TRUE(fs::is_empty(root / "logs"));
}

// A copy that fails leaves the version unhandled, so the search through the
// program folder still runs; a successful one ends it for the operation.
TEST_F(PlugsetterTest, OnlyASuccessfulCopyEndsTheSearch)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    const fs::path app = root / "PS11" / "App";
    spit(app / "x" / "y" / "FireWire.dll", "");
    fs::create_directories(a / "Import-Export"); // the second method never creates it
    addVersion("11.0", "", regFolder(a), regFolder(app));

    ASSERT_EQ(run({"-I", source}), 0);
    std::string log = logBody(plugsetter::kInstallLogName);
    EXPECT_EQ(log.find("non-English"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(app / "x" / "y" / kPluginFileName));

    fs::remove_all(root / "logs");
    fs::create_directories(root / "logs");
    fs::remove(root / "src" / "Photoshop Support" / kPluginFileName);
    ASSERT_EQ(run({"-I", source}), 0);
    log = logBody(plugsetter::kInstallLogName);
    EXPECT_NE(log.find("\tcopy FAILED  err 2\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Import-Export path not found, testing for non-English install\r\n"), std::string::npos);
    EXPECT_NE(log.find("installing plugin at '" + (app / "x" / "y").string() + "/'"), std::string::npos);
}

TEST_F(PlugsetterTest, AFileThatCannotBeDeletedIsDeferredToRestart)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    // A directory in the plug-in's place cannot be unlinked.
    spit(a / "Import-Export" / kPluginFileName / "inside", "");
    ASSERT_EQ(run({"-U", "x"}), 0);
    EXPECT_TRUE(fs::exists(a / "Import-Export" / kPluginFileName));

    reg::Key k;
    ASSERT_EQ(reg::Key(reg::Hive::LocalMachine).openSubKey(plugsetter::kPendingKey, reg::KEY_READ, k), 0);
    std::string list(1024, '\0');
    reg::DWORD type = 0, size = 1024;
    ASSERT_EQ(k.queryValue(plugsetter::kPendingValue, &type, list.data(), &size), 0);
    EXPECT_EQ(type, reg::REG_MULTI_SZ);
    list.resize(size);
    EXPECT_EQ(list, (a / "Import-Export" / kPluginFileName).string() + std::string("\0\0\0", 3));
}

// The pending list is shared with other programs and may have been cut
// short: only its whole pairs are kept before ours. Keeping the cut text ran
// the list on into our entry (a file moved over the plug-in instead of both
// being deleted).
TEST_F(PlugsetterTest, ACutPendingListKeepsOnlyItsWholePairs)
{
    using namespace std::string_literals;
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    spit(a / "Import-Export" / kPluginFileName / "inside", "");
    const std::string ours = (a / "Import-Export" / kPluginFileName).string() + "\0\0\0"s;
    struct Case {
        const char* what;
        std::string stored, kept;
    } cases[] = {
        {"whole", "/x\0\0/y\0/z\0\0"s, "/x\0\0/y\0/z\0"s},
        {"without its closing zero", "/x\0\0"s, "/x\0\0"s},
        {"cut inside an entry", "/x\0\0/y\0/z"s, "/x\0\0"s},
        {"cut after a source", "/x\0\0/y\0"s, "/x\0\0"s},
        {"a text without any zero", "/x"s, ""s},
        {"with bytes past its end", "/x\0\0\0junk\0"s, "/x\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reg::Key w;
        ASSERT_EQ(reg::Key(reg::Hive::LocalMachine).createSubKey(plugsetter::kPendingKey, reg::KEY_ALL_ACCESS, w), 0);
        ASSERT_EQ(
            w.setValue(plugsetter::kPendingValue, reg::REG_MULTI_SZ, c.stored.data(), reg::DWORD(c.stored.size())), 0);
        ASSERT_EQ(run({"-U", "x"}), 0);
        std::string list(1024, '\0');
        reg::DWORD type = 0, size = 1024;
        ASSERT_EQ(w.queryValue(plugsetter::kPendingValue, &type, list.data(), &size), 0);
        list.resize(size);
        EXPECT_EQ(list, c.kept + ours);
    }
}

// A pipe in the log's place is no log: the installer says so and goes on,
// instead of writing its log into the pipe.
// A machine key store that cannot be read (damaged, cut short) is told as
// such: it is no proof that the log folder is unset or that no editor
// version is registered.
TEST_F(PlugsetterTest, AnUnreadableKeyStoreIsToldAsSuch)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    const fs::path store = root / "registry" / "machine.reg";
    const std::string whole = slurp(store);
    spit(store, whole.substr(0, whole.size() - 1));
    ASSERT_EQ(run({"-I", source}), 0);
    EXPECT_EQ(err, "plugsetter: no install log is written (the machine's key store cannot be read)\n"
                   "plugsetter: the machine's key store cannot be read: no image-editor version can be found\n");
    EXPECT_FALSE(fs::exists(a / "Import-Export" / kPluginFileName));
    EXPECT_EQ(slurp(store), whole.substr(0, whole.size() - 1)) << "the store is left as it was";
}

TEST_F(PlugsetterTest, ALogThatIsNotAFileIsNotWritten)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    ASSERT_EQ(::mkfifo((root / "logs" / plugsetter::kInstallLogName).c_str(), 0644), 0);
    ASSERT_EQ(run({"-I", source}), 0) << "the run ends";
    EXPECT_EQ(err, "plugsetter: no install log is written ('" + (root / "logs" / plugsetter::kInstallLogName).string() +
                       "': not a file)\n");
    EXPECT_EQ(slurp(a / "Import-Export" / kPluginFileName), "plug-in bytes\n");
}

// A log that cannot be had is told with its path and the system's reason,
// and the operation goes on; it used to say only that the folder "is not set
// or cannot be written".
TEST_F(PlugsetterTest, ALogThatCannotBeOpenedSaysWhy)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    const std::string log = (root / "logs" / plugsetter::kInstallLogName).string();
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string said;
    };
    const Case cases[] = {
        {"a folder in its place", [&] { fs::create_directories(log); }, "'" + log + "': Is a directory"},
        {"its folder gone", [&] { fs::remove_all(root / "logs"); }, "'" + log + "': No such file or directory"},
        {"its folder not set",
         [&] {
             reg::Key k;
             ASSERT_EQ(reg::Key(reg::Hive::LocalMachine).openSubKey(plugsetter::kLogKey, reg::KEY_ALL_ACCESS, k), 0);
             ASSERT_EQ(k.deleteValue(plugsetter::kLogValue), 0);
         },
         "its folder is not set"},
        // Its first 260 characters name a folder that is there: the log is
        // not written into it.
        {"its folder too long",
         [&] {
             const std::string logs = (root / "logs").string() + "/";
             const fs::path cut = logs + std::string(260 - logs.size(), 'a');
             fs::create_directories(cut / "deeper");
             reg::Key k;
             ASSERT_EQ(reg::Key(reg::Hive::LocalMachine).openSubKey(plugsetter::kLogKey, reg::KEY_ALL_ACCESS, k), 0);
             ASSERT_EQ(k.setString(plugsetter::kLogValue, (cut / "deeper").string() + "\\"), 0);
         },
         "its folder is longer than 260 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        fs::remove_all(a / "Import-Export");
        ASSERT_EQ(run({"-I", source}), 0);
        EXPECT_EQ(err, "plugsetter: no install log is written (" + c.said + ")\n");
        EXPECT_EQ(out, "plugsetter: the plug-in was copied into 1 folder(s); 0 copy(ies) failed\n");
        EXPECT_EQ(slurp(a / "Import-Export" / kPluginFileName), "plug-in bytes\n");
        fs::remove_all(root / "logs");
        fs::create_directories(root / "logs");
    }
    // A folder of 260 characters keeps its closing backslash beyond them.
    const std::string logs = (root / "logs").string() + "/";
    const fs::path longest = logs + std::string(260 - logs.size(), 'b');
    fs::create_directories(longest);
    reg::Key k;
    ASSERT_EQ(reg::Key(reg::Hive::LocalMachine).openSubKey(plugsetter::kLogKey, reg::KEY_ALL_ACCESS, k), 0);
    ASSERT_EQ(k.setString(plugsetter::kLogValue, longest.string() + "\\"), 0);
    ASSERT_EQ(run({"-I", source}), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(fs::is_regular_file(longest / plugsetter::kInstallLogName));
}

// Takes an ordinary user's id for a scope when the tests run as root, who
// passes every permission check, so that a read-only folder refuses as it
// refuses the user who runs the installer.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() : m_switched(::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~AsOrdinaryUser()
    {
        if (m_switched) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }

private:
    bool m_switched;
};

TEST_F(PlugsetterTest, ARemovalRefusedByPermissionsSaysWhy)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    spit(a / "Import-Export" / kPluginFileName, "x");
    // Everything open to the ordinary user but the plug-in's folder.
    for (const auto& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms(0666));
    fs::permissions(root, fs::perms::all);
    fs::permissions(a / "Import-Export", fs::perms(0555));
    std::string said;
    {
        AsOrdinaryUser user;
        plugsetter::EditorPluginInstaller installer;
        ::testing::internal::CaptureStderr();
        installer.remove();
        said = ::testing::internal::GetCapturedStderr();
    }
    fs::permissions(a / "Import-Export", fs::perms::all);
    EXPECT_TRUE(fs::exists(a / "Import-Export" / kPluginFileName));
    EXPECT_NE(said.find("(" + std::string(std::strerror(EACCES)) + ")"), std::string::npos) << said;
    EXPECT_EQ(said.find("in use"), std::string::npos) << said;
}

// A plug-in folder that is there but out of reach may hold the plug-in: the
// removal is a failure told with the system's reason, where it used to be
// passed over and the summary said nothing had failed. A folder that is
// absent, or whose path runs through a file, holds nothing to remove.
TEST_F(PlugsetterTest, AnUnreachablePluginFolderFailsTheRemovalWithItsReason)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& plugins)> make;
        int reason; // 0: nothing to remove, nothing failed
    };
    const Case cases[] = {
        {"absent", [](const fs::path& plugins) { fs::create_directories(plugins); }, 0},
        {"a file in the path", [](const fs::path& plugins) { spit(plugins, "not a folder"); }, 0},
        {"not searchable",
         [](const fs::path& plugins) {
             spit(plugins / "Import-Export" / kPluginFileName, "x");
             fs::permissions(plugins, fs::perms(0600));
         },
         EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path a = root / c.what / "Plug-ins";
        reg::Key(reg::Hive::LocalMachine).deleteTree(plugsetter::kEditorKey);
        addVersion("11.0", a.string() + "\\", "");
        for (const auto& e : fs::recursive_directory_iterator(root))
            fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms(0666));
        fs::permissions(root, fs::perms::all);
        c.make(a);
        std::string said;
        int failed = -1;
        {
            AsOrdinaryUser user;
            plugsetter::EditorPluginInstaller installer;
            ::testing::internal::CaptureStderr();
            installer.remove();
            said = ::testing::internal::GetCapturedStderr();
            failed = installer.failed();
        }
        if (fs::is_directory(a))
            fs::permissions(a, fs::perms::all);
        if (!c.reason) {
            EXPECT_EQ(failed, 0) << said;
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_TRUE(fs::exists(a / "Import-Export" / kPluginFileName));
        EXPECT_EQ(failed, 1) << said;
        EXPECT_EQ(said, "plugsetter: could not remove the plug-in from '" + (a / "Import-Export").string() +
                            "/': " + std::strerror(c.reason) + "\n");
    }
}

// A plug-in that is there but out of reach is not called missing: the
// system's reason is told (a source folder the user may not search said
// "is missing").
TEST_F(PlugsetterTest, ASourceOutOfReachIsNotCalledMissing)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    const fs::path support = root / "src" / "Photoshop Support", plugin = support / kPluginFileName;
    for (const auto& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms(0666));
    fs::permissions(root, fs::perms::all);
    fs::permissions(support, fs::perms(0600));
    std::string said;
    {
        AsOrdinaryUser user;
        const char* argv[] = {"plugsetter", "-I", source.c_str(), nullptr};
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(plugsetter::plugsetterMain(3, argv), 0);
        ::testing::internal::GetCapturedStdout();
        said = ::testing::internal::GetCapturedStderr();
    }
    fs::permissions(support, fs::perms::all);
    EXPECT_EQ(said.find("is missing"), std::string::npos) << said;
    EXPECT_NE(said.find("plugsetter: the plug-in '" + plugin.string() + "' cannot be read (" + std::strerror(EACCES) +
                        "): check the source folder '" + source + "'\n"),
              std::string::npos)
        << said;
}

// The plug-in's source must be a file: a folder or a pipe in its place is
// refused with its reason (a pipe used to hold the copy for ever), and the
// summary counts the copy as failed.
TEST_F(PlugsetterTest, EachSourceIsCopiedOrRefusedWithItsReason)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    const fs::path plugin = root / "src" / "Photoshop Support" / kPluginFileName;
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason; // null: copied
    };
    const Case cases[] = {
        {"a file", [] {}, nullptr},
        {"a folder",
         [&] {
             fs::remove(plugin);
             fs::create_directories(plugin / "inside");
         },
         "Is a directory"},
        {"a pipe",
         [&] {
             fs::remove_all(plugin);
             ASSERT_EQ(::mkfifo(plugin.c_str(), 0644), 0);
         },
         "the source is a pipe, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        fs::remove_all(a / "Import-Export");
        ASSERT_EQ(run({"-I", source}), 0) << "the run ends";
        const std::string target = (a / "Import-Export" / kPluginFileName).string();
        if (!c.reason) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(out, "plugsetter: the plug-in was copied into 1 folder(s); 0 copy(ies) failed\n");
            EXPECT_EQ(slurp(target), "plug-in bytes\n");
            continue;
        }
        EXPECT_NE(err.find("plugsetter: the plug-in '" + plugin.string() + "' is not a file"), std::string::npos)
            << err;
        EXPECT_NE(
            err.find("plugsetter: could not copy '" + plugin.string() + "' to '" + target + "': " + c.reason + "\n"),
            std::string::npos)
            << err;
        EXPECT_EQ(out, "plugsetter: the plug-in was copied into 0 folder(s); 1 copy(ies) failed\n");
        EXPECT_TRUE(fs::is_empty(a / "Import-Export")) << "no plug-in and no temporary copy";
    }
}

// A plug-in folder that cannot be made or written is a failed copy, told
// with the system's reason, never a version quietly passed over.
TEST_F(PlugsetterTest, AnUnwritablePluginFolderFailsWithItsReason)
{
    // A file where the plug-in folder should be: its Import-Export folder
    // cannot be made in it.
    const fs::path a = root / "PS11" / "Plug-ins";
    spit(a, "not a folder");
    addVersion("11.0", a.string() + "\\", "");
    ASSERT_EQ(run({"-I", source}), 0);
    EXPECT_EQ(err, "plugsetter: could not copy the plug-in into '" + (a / "Import-Export").string() +
                       "/': " + std::strerror(ENOTDIR) + "\n");
    EXPECT_EQ(out, "plugsetter: the plug-in was copied into 0 folder(s); 1 copy(ies) failed\n");

    // A plug-in folder the user may not write in: its Import-Export folder
    // cannot be made (method 1), or the plug-in cannot be written into the
    // one there (method 2).
    const fs::path b = root / "PS12" / "Plug-ins", c = root / "PS13" / "Plug-ins";
    addVersion("12.0", regFolder(b), "");
    addVersion("13.0", "", regFolder(c));
    fs::create_directories(c / "Import-Export");
    for (const auto& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms(0666));
    fs::permissions(root, fs::perms::all);
    fs::permissions(b, fs::perms(0555));
    fs::permissions(c / "Import-Export", fs::perms(0555));
    std::string said;
    int failed = 0, done = 0;
    {
        AsOrdinaryUser user;
        plugsetter::EditorPluginInstaller installer;
        ::testing::internal::CaptureStderr();
        installer.install(source);
        said = ::testing::internal::GetCapturedStderr();
        failed = installer.failed();
        done = installer.done();
    }
    fs::permissions(b, fs::perms::all);
    fs::permissions(c / "Import-Export", fs::perms::all);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(failed, 3) << said;
    EXPECT_NE(said.find("plugsetter: could not copy the plug-in into '" + (a / "Import-Export").string() +
                        "/': " + std::strerror(ENOTDIR) + "\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("plugsetter: could not copy the plug-in into '" + (b / "Import-Export").string() +
                        "/': " + std::strerror(EACCES) + "\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find((c / "Import-Export" / kPluginFileName).string() + "': " + std::strerror(EACCES) + "\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(b / "Import-Export"));
    EXPECT_TRUE(fs::is_empty(c / "Import-Export"));
}

// A copy whose flush fails is a failed copy, told with the flush's reason
// (it used to say "Success"), and leaves nothing behind.
TEST_F(PlugsetterTest, AFailedFlushKeepsItsReason)
{
    const fs::path a = root / "PS11" / "Plug-ins";
    addVersion("11.0", regFolder(a), "");
    plugsetter::EditorPluginInstaller installer;
    ::testing::internal::CaptureStderr();
    g_fsyncError = EIO;
    installer.install(source);
    g_fsyncError = 0;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(installer.failed(), 1);
    EXPECT_EQ(installer.done(), 0);
    EXPECT_NE(said.find(std::string(": ") + std::strerror(EIO) + "\n"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(a / "Import-Export")) << "no plug-in and no temporary copy";
}

// A log line the disk has no room for is not left cut short in the log:
// the log ends with the last whole line, and the lines after it are whole
// once there is room again.
TEST_F(PlugsetterTest, ALineThatCannotBeWrittenLeavesNoPartOfItInTheLog)
{
    ASSERT_TRUE(plugsetter::openInstallLog(plugsetter::kLogKey, plugsetter::kLogValue, plugsetter::kInstallLogName));
    plugsetter::logLine("before");
    const fs::path log = root / "logs" / plugsetter::kInstallLogName;
    const std::string before = slurp(log);
    {
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = rlim_t(before.size() + 10);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        plugsetter::logLine("a line longer than the room that is left");
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(slurp(log), before);
    plugsetter::logLine("after");
    plugsetter::closeInstallLog();
    EXPECT_EQ(slurp(log), before + "after\r\n");
}

// A deferral that cannot be recorded is a failure, never "deferred".
// The setup package cancelled (or the terminal closed) while the plug-in is
// being copied: the copy is abandoned, nothing of it stays beside the plug-in
// (the old one is kept as it was), no further folder is tried, the log says
// why, and the program ends as it was asked to.
TEST_F(PlugsetterTest, AskedToStopMidCopyLeavesThePluginAsItWas)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        const fs::path first = root / ("first-" + std::to_string(signal));
        const fs::path second = root / ("second-" + std::to_string(signal));
        addVersion("A" + std::to_string(signal), {}, regFolder(first));
        addVersion("B" + std::to_string(signal), {}, regFolder(second));
        fs::create_directories(first / "Import-Export");
        fs::create_directories(second / "Import-Export");
        spit(first / "Import-Export" / kPluginFileName, "old plug-in\n");
        // Large enough that no copy of it ends before the signal comes.
        fs::resize_file(root / "src" / "Photoshop Support" / kPluginFileName, std::uintmax_t(1) << 30);

        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, (first / "Import-Export").c_str(), IN_CREATE), 0);
        std::string a0 = PLUGSETTER_EXE, a1 = "-I", a2 = source;
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, PLUGSETTER_EXE, nullptr, nullptr, argv, environ), 0);
        // The staged copy appears: the copy has begun.
        pollfd ready{watch, POLLIN, 0};
        const int seen = ::poll(&ready, 1, 120 * 1000);
        ::close(watch);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_EQ(seen, 1) << "the copy never began";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;

        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(first / "Import-Export"))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{kPluginFileName}) << "nothing of the copy stays beside it";
        EXPECT_EQ(slurp(first / "Import-Export" / kPluginFileName), "old plug-in\n");
        EXPECT_TRUE(fs::is_empty(second / "Import-Export")) << "no further folder is tried";
        const std::string log = slurp(root / "logs" / plugsetter::kInstallLogName);
        EXPECT_NE(log.find("\tcopy FAILED  err " + std::to_string(EINTR) + "\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("CAdobePhotoshop::InstallerOperation() - stopped by signal " + std::to_string(signal) +
                           ": no further folder was tried\r\n"),
                  std::string::npos)
            << log;
        fs::remove(root / "logs" / plugsetter::kInstallLogName);
        reg::Key(reg::Hive::LocalMachine).deleteTree(PS + "A" + std::to_string(signal));
        reg::Key(reg::Hive::LocalMachine).deleteTree(PS + "B" + std::to_string(signal));
    }
}

TEST(DeleteOrDefer, SaysWhatBecameOfTheFile)
{
    const fs::path root = fs::temp_directory_path() / ("plugsetter-defer-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "registry");
    reg::setStoreDirectory((root / "registry").string());
    spit(root / "plain", "x");
    EXPECT_EQ(plugsetter::deleteFileOrDefer((root / "plain").string()), plugsetter::DeleteResult::Deleted);
    EXPECT_EQ(plugsetter::deleteFileOrDefer((root / "plain").string()), plugsetter::DeleteResult::Deleted);
    // A folder in the file's place cannot be unlinked: its deletion waits.
    spit(root / "busy" / "inside", "");
    EXPECT_EQ(plugsetter::deleteFileOrDefer((root / "busy").string()), plugsetter::DeleteResult::Deferred);
    // A store that cannot be written (its folder is a file) cannot record it.
    spit(root / "store-is-a-file", "");
    reg::setStoreDirectory((root / "store-is-a-file").string());
    EXPECT_EQ(plugsetter::deleteFileOrDefer((root / "busy").string()), plugsetter::DeleteResult::Failed);
    reg::setStoreDirectory("");
    fs::remove_all(root);
}

TEST(PathRules, BackslashesSeparateAndNamesStayExact)
{
    struct Case {
        const char* base;
        const char* more;
        const char* joined;
    };
    const Case cases[] = {
        {"/opt/src\\", "Photoshop Support\\Vizurarov64.8bp", "/opt/src/Photoshop Support/Vizurarov64.8bp"},
        {"/opt/src", "\\Vizurarov64.8bp", "/opt/src/Vizurarov64.8bp"},
        {"/opt/x//", "Import-Export\\", "/opt/x/Import-Export/"},
        {"/", "a", "/a"},
        {"", "a b.8bp", "a b.8bp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugsetter::pathAppend(c.base, c.more), c.joined) << c.base << " + " << c.more;
    EXPECT_EQ(plugsetter::asFolder("/opt\\x"), "/opt/x/");
    EXPECT_EQ(plugsetter::asFolder("/"), "/");
}

} // namespace

// The real program told to end by a termination signal while a take runs:
// it must end as Exit does, without a question, leaving a file that plays
// and its settings saved, and then end by that signal. And the same program
// started: its heap on the kernel's large pages from the start.
#include "files_test_support.h"
#include "HeapTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    const char* device;
    int formatIndex;
    const char* extension;
    int signal;
};

const Case kCases[] = {
    {"encoder MP4, SIGTERM", "Portavio Stream Encoder", 3, "mp4", SIGTERM},
    {"card AVI Motion JPEG, SIGINT", "Portavio Capture", 3, "avi", SIGINT},
    {"card AVI Motion JPEG, SIGHUP", "Portavio Capture", 3, "avi", SIGHUP},
};

// Enough of a take that its pictures have reached the file.
constexpr qint64 kTakeBytes = 400 * 1024;
// Safety bound for the program's end; only a hang comes near it.
constexpr int kEndSafetyMs = 180000;

class SignalledProgram {
public:
    SignalledProgram(const QString& root, const Case& c) : m_root(root)
    {
        QDir().mkpath(root + "/home/.config/Vantrel Design");
        QDir().mkpath(root + "/runtime");
        QDir().mkpath(videos());
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(settingsFile());
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QString("[General]\ncaptureDeviceName=%1\ncaptureFormatIndex=%2\ncaptureFolder=%3\n"
                           "captureProjectName=Take\ncaptureQuality=80\n")
                       .arg(c.device)
                       .arg(c.formatIndex)
                       .arg(videos())
                       .toUtf8());
    }
    ~SignalledProgram()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    QString videos() const { return m_root + "/Videos"; }
    QString settingsFile() const { return m_root + "/home/.config/Vantrel Design/Switchdesk.conf"; }
    QString controlPipe() const { return m_root + "/control"; }
    std::string log() const
    {
        QFile f(m_root + "/program.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(2000).toStdString() : std::string();
    }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_root + "/home");
        env.insert("XDG_CONFIG_HOME", m_root + "/home/.config");
        env.insert("XDG_RUNTIME_DIR", m_root + "/runtime");
        env.insert("XDG_CACHE_HOME", m_root + "/cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SWITCHDESK_SIM_ENCODER", "1");
        env.insert("PORTAVIO_SIM_CONTROL", controlPipe());
        std::vector<std::string> strings;
        for (const QString& entry : env.toStringList())
            strings.push_back(entry.toStdString());
        std::vector<char*> envp;
        for (std::string& s : strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = SWITCHDESK_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        // What the program says goes to a file of its own, not into the
        // test's report.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (m_root + "/program.log").toStdString();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const bool started = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }

    // True once the program has ended; its wait status in status().
    bool ended()
    {
        if (m_pid <= 0)
            return true;
        if (waitpid(m_pid, &m_status, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        return true;
    }
    int status() const { return m_status; }
    pid_t pid() const { return m_pid; }

    // Asks the program, through its control pipe, to start a take.
    void askForTake()
    {
        const int fd = open(controlPipe().toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return; // no pipe or no reader yet
        const char line[] = "start take\n";
        if (write(fd, line, sizeof line - 1) < 0) {
        }
        close(fd);
    }

    QString takeFile() const
    {
        const QFileInfoList files = QDir(videos()).entryInfoList(QDir::Files);
        return files.isEmpty() ? QString() : files.first().absoluteFilePath();
    }

private:
    QString m_root;
    pid_t m_pid = -1;
    int m_status = 0;
};

} // namespace

TEST(SignalEnd, ATakeRunningWhenTheProgramIsToldToEndIsClosedAndPlays)
{
    if (!filestest::haveTool("ffprobe") || !filestest::haveTool("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg check the file as a player would";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        SignalledProgram program(dir.path(), c);
        ASSERT_TRUE(program.start());

        // The take starts once the switcher is connected and the device
        // ready; until then the request is repeated.
        int round = 0;
        for (;;) {
            ASSERT_FALSE(program.ended()) << "the program ended before the take, status " << program.status()
                                          << "\n" << program.log();
            const QString file = program.takeFile();
            if (!file.isEmpty() && QFileInfo(file).size() >= kTakeBytes)
                break;
            if (file.isEmpty() && round % 20 == 0)
                program.askForTake();
            ++round;
            QThread::msleep(50);
        }
        const QString file = program.takeFile();
        ASSERT_TRUE(file.endsWith(QString(".") + c.extension)) << file.toStdString();

        kill(program.pid(), c.signal);
        int waited = 0;
        while (!program.ended() && waited < kEndSafetyMs) {
            QThread::msleep(20);
            waited += 20;
        }
        ASSERT_TRUE(program.ended()) << "the program did not end (a question nobody answers?)\n" << program.log();
        EXPECT_TRUE(WIFSIGNALED(program.status()) && WTERMSIG(program.status()) == c.signal)
            << "wait status " << program.status();

        const std::string path = file.toStdString();
        const std::string frames = filestest::run("ffprobe -v warning -count_frames -select_streams v:0 "
                                                  "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                                  path + "' 2>/dev/null");
        EXPECT_GT(std::atoi(frames.c_str()), 0) << frames;
        // A file left unfinished has no length in its headers ("N/A").
        const std::string duration = filestest::run("ffprobe -v warning -show_entries format=duration -of csv=p=0 '" +
                                                    path + "' 2>/dev/null");
        EXPECT_GT(std::atof(duration.c_str()), 0.0) << duration;
        EXPECT_EQ(filestest::peerComplaints(path), "") << "the file does not decode cleanly";

        QFile conf(program.settingsFile());
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(conf.readAll().contains("windowGeometry")) << "the settings were not saved";
    }
}

// The running program's heap is on the kernel's large pages from its start:
// every mapping of the heap carries the advice, the stretch reserved at the
// start among them (a heap grown in two pieces, the later one without the
// advice, would fault page by page again).
TEST(ProgramStart, TheHeapIsOnLargePagesFromTheStart)
{
    const QString unavailable = apptest::largePageHeapUnavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SignalledProgram program(root.path(), kCases[0]);
    ASSERT_TRUE(program.start());
    // The control pipe is made once the program runs past its set-up.
    for (int waited = 0; !QFileInfo::exists(program.controlPipe()) && waited < kEndSafetyMs; waited += 20) {
        ASSERT_FALSE(program.ended()) << program.log();
        QThread::msleep(20);
    }
    ASSERT_TRUE(QFileInfo::exists(program.controlPipe())) << program.log();
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(program.pid()));
    ASSERT_TRUE(smaps.open(QIODevice::ReadOnly));
    int heapMappings = 0;
    qulonglong largest = 0;
    bool inHeap = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool ok = false;
        if (dash > 0 && space > dash && (line.left(dash).toULongLong(&ok, 16), ok)) {
            inHeap = line.endsWith("[heap]");
            if (inHeap) {
                ++heapMappings;
                const qulonglong from = line.left(dash).toULongLong(nullptr, 16);
                const qulonglong to = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
                largest = std::max(largest, to - from);
            }
        } else if (inHeap && line.startsWith("VmFlags:")) {
            EXPECT_TRUE(line.contains(" hg")) << "a heap mapping without the advice: " << line.constData();
        }
    }
    EXPECT_GE(heapMappings, 1);
    EXPECT_GE(largest, qulonglong(16) << 20) << "the reserve was not made";
}

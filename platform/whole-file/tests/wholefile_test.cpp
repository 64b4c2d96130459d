// Whole files: through links, on a full disk, created only when new, and
// QSaveFile finished the same way.
#include "wholefile/SaveFile.h"
#include "wholefile/WholeFile.h"

#include <gtest/gtest.h>

#include <QSaveFile>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writePlain(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool isLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "wholefile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0777), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Names in a folder other than the ones given.
    std::vector<std::string> entries(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    std::string dir;
};

// No file of this process grows past `bytes` while it lives: a write that
// would is cut short, then fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace

// A write onto a link goes where the link points; the links stay links.
TEST_F(WholeFile, WritesThroughLinksToTheFileAtTheirEnd)
{
    struct Case {
        const char* name;
        const char* pointsTo; // empty: no link
        const char* lands;    // the file written
    };
    const Case cases[] = {
        {"plain", "", "plain"},
        {"rel", "sub/rel-target", "sub/rel-target"},
        {"sub/up", "../up-target", "up-target"},
        {"chain", "rel", "sub/rel-target"},
        {"dangling", "sub/made-now", "sub/made-now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        if (*c.pointsTo) {
            ASSERT_EQ(::symlink(c.pointsTo, path.c_str()), 0);
        }
        std::string target;
        ASSERT_EQ(wholefile::writeTarget(path, target), 0);
        EXPECT_EQ(target.substr(target.size() - std::string(c.lands).size()), c.lands);
        ASSERT_EQ(wholefile::writeFileWhole(path, std::string("content of ") + c.name), 0);
        EXPECT_EQ(readFile(dir + "/" + c.lands), std::string("content of ") + c.name);
        EXPECT_EQ(isLink(path), *c.pointsTo != 0);
    }
    // An absolute link, too.
    ASSERT_EQ(::symlink((dir + "/plain").c_str(), (dir + "/abs").c_str()), 0);
    ASSERT_EQ(wholefile::writeFileWhole(dir + "/abs", "absolute"), 0);
    EXPECT_EQ(readFile(dir + "/plain"), "absolute");
    EXPECT_TRUE(isLink(dir + "/abs"));

    // Links that only lead to each other are refused; nothing is written.
    ASSERT_EQ(::symlink("loop-b", (dir + "/loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir + "/loop-b").c_str()), 0);
    bool opened = true;
    EXPECT_EQ(wholefile::writeFileWhole(dir + "/loop-a", "x", wholefile::Mode::Replace, &opened), ELOOP);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(isLink(dir + "/loop-a"));
    for (const std::string& folder : {dir, dir + "/sub"})
        for (const std::string& name : entries(folder))
            EXPECT_NE(name[0], '.') << name;
}

// A file made only when its name is free: through a link to a file that is
// there, too, the earlier file stays.
// A name as long as the file system takes (255 bytes) is saved, both new
// and replaced, with nothing left beside it.
TEST_F(WholeFile, ANameAsLongAsTheFileSystemTakesIsSaved)
{
    const std::string path = dir + "/" + std::string(251, 'n') + ".ini";
    for (const char* text : {"first", "second"}) {
        ASSERT_EQ(wholefile::writeFileWhole(path, text), 0) << text;
        std::string back;
        ASSERT_EQ(wholefile::readFileWhole(path, back), 0);
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(entries(dir).size(), 2u); // the file and "sub"
}

TEST_F(WholeFile, CreateOnlyLeavesAnExistingFileAlone)
{
    writePlain(dir + "/there", "earlier");
    ASSERT_EQ(::symlink("there", (dir + "/to-there").c_str()), 0);
    for (const char* name : {"there", "to-there"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(wholefile::writeFileWhole(dir + "/" + name, "new", wholefile::Mode::CreateOnly), EEXIST);
        EXPECT_EQ(readFile(dir + "/there"), "earlier");
    }
    EXPECT_EQ(wholefile::writeFileWhole(dir + "/fresh", "new", wholefile::Mode::CreateOnly), 0);
    EXPECT_EQ(readFile(dir + "/fresh"), "new");
    EXPECT_EQ(entries(dir).size(), 4u);
}

// A full disk, through the plain writer and through QSaveFile: the earlier
// file stays whole, the reason is told, nothing is left beside it. The
// QSaveFile's content is small enough to sit in Qt's buffer until the end.
TEST_F(WholeFile, AFullDiskKeepsTheEarlierFile)
{
    const std::string earlier(64, 'e');
    const std::string path = dir + "/kept";
    writePlain(path, earlier);
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(wholefile::writeFileWhole(path, std::string(1000, 'n')), EFBIG);
        QString reason;
        EXPECT_FALSE(wholefile::saveFileWhole(QString::fromStdString(path), QByteArray(1000, 'q'), &reason));
        EXPECT_FALSE(reason.isEmpty());

        QSaveFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(1000, 'q')), 1000);
        reason.clear();
        EXPECT_FALSE(wholefile::commitSaveFile(file, &reason));
        EXPECT_FALSE(reason.isEmpty());
    }
    EXPECT_EQ(readFile(path), earlier);
    std::vector<std::string> names = entries(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "sub"}));
    EXPECT_TRUE(wholefile::saveFileWhole(QString::fromStdString(path), QByteArray(1000, 'q')));
    EXPECT_EQ(readFile(path), std::string(1000, 'q'));
}

// A program that has asked for it lives on at its file-size limit: the
// write that would pass it fails with EFBIG, where the kernel would
// otherwise end the program by SIGXFSZ. In a child of its own, as the
// setting is for the whole process.
TEST_F(WholeFile, AProgramPastItsFileSizeLimitIsToldAndLivesOn)
{
    const std::string path = dir + "/limited";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL); // as a program starts
        wholefile::failWritesPastTheSizeLimit();
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        const int error = wholefile::writeFileWhole(path, std::string(1000, 'n'));
        ::_exit(error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail with EFBIG; 2: no limit could be set";
    EXPECT_FALSE(::access(path.c_str(), F_OK) == 0) << "a cut file was left";
}

// A numbered file takes the first number nothing holds: a file, a link
// (even one to nowhere) and a name taken by another writer while this one
// was looking are passed over and left as they were.
TEST_F(WholeFile, ANumberedFileTakesTheFirstFreeNumber)
{
    writePlain(dir + "/n 1", "one");
    ASSERT_EQ(::symlink("nowhere", (dir + "/n 2").c_str()), 0);
    wholefile::StagedFile file;
    ASSERT_EQ(file.openInFolder(dir), 0);
    ASSERT_EQ(wholefile::writeAll(file.fd(), "new", 3), 0);
    std::string named;
    const auto name = [this](int number) {
        const std::string leaf = "n " + std::to_string(number);
        if (number == 3) // another writer takes it meanwhile
            writePlain(dir + "/" + leaf, "three");
        return leaf;
    };
    ASSERT_EQ(file.commitNumbered(name, &named), 0);
    EXPECT_EQ(named, dir + "/n 4");
    EXPECT_EQ(readFile(dir + "/n 4"), "new");
    EXPECT_EQ(readFile(dir + "/n 1"), "one");
    EXPECT_TRUE(isLink(dir + "/n 2"));
    EXPECT_EQ(readFile(dir + "/n 3"), "three");
    std::vector<std::string> names = entries(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"n 1", "n 2", "n 3", "n 4", "sub"}));
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/n 4").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, wholefile::newFileMode());
}

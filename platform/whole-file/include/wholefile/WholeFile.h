// Files written whole or not at all: a new file beside the target, synced,
// then renamed over it, so a failed write (full disk, quota, a removed
// folder) leaves the file that was there as it was. A target that is a
// symbolic link is written where the link points, as an editor's save does:
// the link stays. Files read whole, or with the reason they could not be.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace wholefile {

// From now on a write past the process's file-size limit (RLIMIT_FSIZE, as
// `ulimit -f` sets) fails with EFBIG and is reported as any failed write is,
// instead of the kernel ending the whole program at the limit by SIGXFSZ.
// Every program that writes files calls it once at its start.
void failWritesPastTheSizeLimit();

// The mode a file created now gets: 0666 less the process's umask, read
// without changing it (other threads may be creating files meanwhile).
unsigned newFileMode();

enum class Mode {
    Replace,    // an existing file is replaced; it keeps its own mode
    CreateOnly, // an existing file is left alone and the write fails (EEXIST)
};

// The name a write to `path` lands on: `path` itself, or, when it is a
// symbolic link, the name at the end of its chain of links (which need not
// exist yet). Gives 0, or ELOOP for a chain that never ends.
int writeTarget(const std::string& path, std::string& target);

// A file being written in place of another. open() makes a new private file
// beside the target; the caller writes through fd(); commit() gives it the
// target's name in one step, and until then the target is untouched. A
// staged file neither committed nor abandoned is removed when this goes.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Gives 0 or the errno of why no file could be made beside the target.
    // `mode` is the file's mode when it is new; 0 means newFileMode(). A
    // replaced file keeps its own.
    int open(const std::string& path, Mode how = Mode::Replace, unsigned mode = 0);
    // A file that will take the first free name of a numbered series in
    // `folder` (commitNumbered()), for files whose number is found only once
    // they are whole. Gives 0 or the errno of why no file could be made.
    int openInFolder(const std::string& folder, unsigned mode = 0);
    int fd() const { return m_fd; }
    // The file the name will be given to (links followed).
    const std::string& target() const { return m_target; }
    // The staged file's own name, to read it back before commit().
    const std::string& stagedPath() const { return m_staging; }
    // Syncs, closes and puts the file in the target's place. Gives 0 or the
    // errno of the step that failed (EEXIST when CreateOnly found a file);
    // on failure nothing is left beside the target and the target is as it
    // was.
    int commit();
    // Syncs, closes and gives the file the first of the names `name(1)`,
    // `name(2)`, ... (file names in the folder given to openInFolder()) that
    // nothing holds; a name taken meanwhile by another writer is passed
    // over, never replaced. Gives 0 or the errno of the step that failed,
    // and leaves nothing behind on failure; `named`, when given, gets the
    // path the file took.
    int commitNumbered(const std::function<std::string(int number)>& name, std::string* named = nullptr);
    // Removes the staged file; the target is untouched.
    void abandon();

private:
    int stage(const std::string& folder, unsigned mode);
    int settle(bool replacing);
    int giveName(const std::string& target);

    int m_fd = -1;
    Mode m_how = Mode::Replace;
    unsigned m_mode = 0;
    std::string m_folder;
    std::string m_target;
    std::string m_staging;
};

// Writes `bytes` to `path` whole or not at all. Gives 0, or the errno of the
// step that failed; nothing is left behind beside the target on failure.
// `opened`, when given, tells whether the file beside the target could be
// made at all (a failure to open rather than to write).
int writeFileWhole(const std::string& path, const std::string& bytes, Mode how = Mode::Replace, bool* opened = nullptr,
                   unsigned mode = 0);

// Writes all of `size` bytes to `fd`, going on after short writes and
// interruptions. Gives 0 or the errno of the write that failed.
int writeAll(int fd, const char* data, std::size_t size);

// Reads everything `fd` holds, from its start (the file position is left
// as it is; a file whose name was removed is still read). Gives 0 or the
// errno of the read that failed.
int readAll(int fd, std::string& out);

// Reads the regular file at `path` to its end. Gives 0, or the errno of the
// step that failed: ENOENT when there is none, EISDIR for a folder, EINVAL
// for anything else that is not a regular file (never waiting on a pipe).
int readFileWhole(const std::string& path, std::string& out);

} // namespace wholefile

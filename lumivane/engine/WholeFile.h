// Files written whole or not at all: a new file beside the target, synced,
// then renamed over it, so a failed write (full disk, quota, a removed
// folder) leaves the file that was there as it was. Files read whole, or
// with the reason they could not be.
#pragma once

#include <cstddef>
#include <string>

// The mode a file created now gets: 0666 less the process's umask, read
// without changing it (other threads may be creating files meanwhile).
unsigned newFileMode();

enum class WholeFileMode {
    Replace,    // an existing file is replaced; it keeps its own mode
    CreateOnly, // an existing file is left alone and the write fails (EEXIST)
};

// Writes `bytes` to `path` whole or not at all. Gives 0, or the errno of the
// step that failed; nothing is left behind beside the target on failure.
// `opened`, when given, tells whether the file beside the target could be
// made at all (a failure to open rather than to write).
int writeFileWhole(const std::string& path, const std::string& bytes, WholeFileMode mode = WholeFileMode::Replace,
                   bool* opened = nullptr);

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

// Files written whole or not at all: a new file beside the target, synced,
// then renamed over it, so a failed write (full disk, quota, a removed
// folder) leaves the file that was there as it was.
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

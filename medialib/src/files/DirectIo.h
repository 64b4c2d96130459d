#pragma once
// POSIX file calls of the file formats: opening around the system cache
// (O_DIRECT) with a fall-back to ordinary I/O where the file system refuses
// it, and whole-length positional reads and writes.
#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MediaLib {
namespace DirectIo {

constexpr uint32_t kBlock = 4096;

// Pretends every file system refuses direct I/O (false), as some do, or
// restores the normal choice (true).
void setDirectAllowed(bool allowed);

// Opens with O_DIRECT when the file system allows it; 'direct' tells which
// one was had. -1 and errno on failure.
int openMaybeDirect(const std::string& path, int flags, mode_t mode, bool& direct);
// Writes every byte at the offset (retrying short writes); false on failure, errno kept.
bool writeAll(int fd, const void* data, size_t length, int64_t offset);
bool writeAllv(int fd, const struct iovec* vectors, int count, int64_t offset);
// Reads up to 'length' bytes; 'got' tells how many (fewer only at the end of the file).
bool readAll(int fd, void* data, size_t length, int64_t offset, size_t& got);
// Closes and reports whether the close (and so the last write-back) succeeded.
bool closeChecked(int& fd);
// True for an errno that says the disk (or the user's share of it) is full.
inline bool isNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }
bool isAligned(const void* p, size_t alignment = kBlock);
// Offset alignment the file system wants for direct I/O on this file: what
// statx reports, else the logical block size of the device holding it; 4096
// when neither is known.
uint32_t directAlignment(int fd);
// Alignment of the memory a direct transfer reads or writes: statx's where
// known, else the offset alignment.
uint32_t directMemoryAlignment(int fd);
// Turns direct I/O on for an open file; false (the file unchanged) where
// the file system refuses it or direct I/O is switched off.
bool setDirect(int fd);

// A file of pieces laid end to end, written around the system cache in one
// call: the stretches of each piece that lie on the device's grid (file
// offset and length whole blocks, memory at the device's memory alignment,
// and memory and file offsets alike within a page) go from where they are;
// the bytes around them are gathered into whole blocks of a small buffer of
// its own, the last block filled with zeros for the file to be cut back to
// its length. No piece is copied whole. The pages matter although the disk
// takes smaller blocks: a request is cut at its memory's page boundaries,
// and pieces off the file's 4096-byte grid make a disk of 4096-byte
// physical blocks rewrite every block they cut (here ten times the wall
// time of the same bytes on it).
class GridWrite {
public:
    struct Piece {
        const uint8_t* data;
        size_t bytes;
        size_t readable; // bytes from 'data' that may be read (>= bytes): a last block may take the padding
    };
    // Gathered buffers larger than this are not made: the caller writes
    // through the cache instead.
    static constexpr size_t kMostGathered = size_t(256) << 10;

    GridWrite() = default;
    GridWrite(const GridWrite&) = delete;
    GridWrite& operator=(const GridWrite&) = delete;
    ~GridWrite();

    // Lays the pieces on the grid of 'block' (file offsets and lengths) and
    // 'memory' (addresses), both powers of two. False, with no vectors, when
    // more than 'mostGathered' bytes would have to be gathered or memory
    // runs out.
    bool plan(const std::vector<Piece>& pieces, size_t block, size_t memory, size_t mostGathered = kMostGathered);
    // The vectors to write from file offset 0, whole blocks in all.
    const std::vector<struct iovec>& vectors() const { return m_vectors; }
    size_t gatheredBytes() const { return m_gatheredBytes; }

private:
    std::vector<struct iovec> m_vectors;
    uint8_t* m_gathered = nullptr;
    size_t m_gatheredBytes = 0;
};

// Bytes a file may still take past 'end' under the process's file-size
// limit (RLIMIT_FSIZE, as `ulimit -f` sets it); UINT64_MAX without one.
// Every check of the room a file being written has asks it: past the limit
// a write fails with EFBIG, and allocating ahead does not look at it. The
// limit is each file's, not the disk's: what a disk has free is not bounded
// by it.
uint64_t roomUnderSizeLimit(int64_t end);

// Pretends no file system can allocate ahead (false), as some cannot, or
// restores the normal behaviour (true).
void setReserveAllowed(bool allowed);

// Room held allocated past the end of a file being recorded, so that what
// finishes the file (its indexes, its movie atom) still fits once the disk
// is full: the recording runs out of space before the finishing does.
// What it holds past the file's written end is taken on the disk, yet the
// recording fills it before anything else: the disk counts it as used, a
// room check for the recording must count it as free (heldAheadOn).
class EndReserve {
public:
    EndReserve() = default;
    EndReserve(const EndReserve&) = delete;
    EndReserve& operator=(const EndReserve&) = delete;
    ~EndReserve();

    // Keeps 'bytes' allocated past 'end' (allocating ahead in larger steps).
    // False, errno ENOSPC or EDQUOT, when the disk has no room for them;
    // EFBIG when they would pass the process's file-size limit.
    // True where the file system cannot allocate ahead: the file goes without.
    bool keep(int fd, int64_t end, int64_t bytes);
    // Gives back what was allocated past 'end', the file's final length.
    void release(int fd, int64_t end);
    // Forgets the file (closed without a release): ready for the next one.
    void clear();

private:
    // Publishes what is held past 'end' for the disk of the file.
    void account(int fd, int64_t end);

    int64_t m_reservedEnd = 0;
    bool m_unsupported = false;
    bool m_deviceKnown = false;
    dev_t m_device = 0;
    int64_t m_held = 0; // what this file adds to its disk's tally
};

// Bytes that the files being recorded on the disk holding 'path' keep
// allocated past what they have written.
uint64_t heldAheadOn(const std::string& path);

} // namespace DirectIo
} // namespace MediaLib

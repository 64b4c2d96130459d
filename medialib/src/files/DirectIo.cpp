// File calls of the file formats: opening around the system cache with a
// fall-back, and positional reads and writes of whole lengths.
#include "DirectIo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

namespace MediaLib {
namespace DirectIo {

namespace {
std::atomic<bool> directAllowed{true};
std::atomic<bool> reserveAllowed{true};
// Allocating ahead by this much more than asked keeps the calls rare.
constexpr int64_t kReserveStep = 32 << 20;

// Per disk: what the files being recorded there hold past their written ends.
std::mutex heldMutex;
std::map<dev_t, int64_t>& heldByDevice()
{
    static std::map<dev_t, int64_t> held;
    return held;
}

void addHeld(dev_t device, int64_t bytes)
{
    std::lock_guard<std::mutex> lock(heldMutex);
    auto& held = heldByDevice();
    if ((held[device] += bytes) <= 0) held.erase(device);
}
} // namespace

void setReserveAllowed(bool allowed) { reserveAllowed.store(allowed); }

uint64_t roomUnderSizeLimit(int64_t end)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    const uint64_t at = uint64_t(std::max<int64_t>(end, 0));
    return uint64_t(limit.rlim_cur) > at ? uint64_t(limit.rlim_cur) - at : 0;
}

uint64_t heldAheadOn(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    std::lock_guard<std::mutex> lock(heldMutex);
    const auto& held = heldByDevice();
    const auto found = held.find(st.st_dev);
    return found == held.end() ? 0 : uint64_t(found->second);
}

EndReserve::~EndReserve() { clear(); }

void EndReserve::clear()
{
    if (m_held != 0) addHeld(m_device, -m_held);
    m_reservedEnd = 0;
    m_unsupported = false;
    m_deviceKnown = false;
    m_device = 0;
    m_held = 0;
}

void EndReserve::account(int fd, int64_t end)
{
    if (!m_deviceKnown) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return;
        m_device = st.st_dev;
        m_deviceKnown = true;
    }
    const int64_t held = std::max<int64_t>(m_reservedEnd - end, 0);
    if (held != m_held) addHeld(m_device, held - m_held);
    m_held = held;
}

bool EndReserve::keep(int fd, int64_t end, int64_t bytes)
{
    // The process's file-size limit is room as the disk's is: past it the
    // closing writes would be refused, leaving a file without its index.
    if (uint64_t(std::max<int64_t>(bytes, 0)) > roomUnderSizeLimit(end)) {
        errno = EFBIG;
        return false;
    }
    if (m_unsupported || !reserveAllowed.load())
        return true;
    const int64_t needed = end + bytes;
    if (needed <= m_reservedEnd) {
        account(fd, end);
        return true;
    }
    const int64_t from = std::max(end, m_reservedEnd);
    // A step ahead where the disk has it, else just what is needed.
    for (const int64_t to : {needed + kReserveStep, needed}) {
        int result;
        do {
            result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(to - from));
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            m_reservedEnd = to;
            account(fd, end);
            return true;
        }
        if (!isNoSpace(errno)) {
            // No allocating ahead here (EOPNOTSUPP and the like): the file goes without.
            m_unsupported = true;
            return true;
        }
    }
    return false; // errno: the last refusal's
}

void EndReserve::release(int fd, int64_t end)
{
    account(fd, m_reservedEnd); // nothing held past the end any more
    if (m_reservedEnd <= end) return;
    m_reservedEnd = 0;
    // Blocks allocated past the end go with a cut to the end; a file system
    // may skip a cut to the length the file already has, so it grows by one
    // byte first.
    if (::ftruncate(fd, off_t(end + 1)) == 0) (void)::ftruncate(fd, off_t(end));
}

void setDirectAllowed(bool allowed) { directAllowed.store(allowed); }

int openMaybeDirect(const std::string& path, int flags, mode_t mode, bool& direct)
{
    direct = false;
    int fd = directAllowed.load() ? ::open(path.c_str(), flags | O_DIRECT | O_CLOEXEC, mode) : -1;
    if (fd < 0 && !directAllowed.load()) errno = EINVAL;
    if (fd >= 0) {
        direct = true;
        return fd;
    }
    // File systems without direct I/O refuse the flag with EINVAL; the bytes
    // written or read are the same through the cache.
    if (errno != EINVAL) return -1;
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

bool writeAll(int fd, const void* data, size_t length, int64_t offset)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = ::pwrite(fd, p, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        length -= size_t(n);
        offset += n;
    }
    return true;
}

bool writeAllv(int fd, const struct iovec* vectors, int count, int64_t offset)
{
    std::vector<struct iovec> v(vectors, vectors + count);
    size_t index = 0;
    while (index < v.size()) {
        ssize_t n = ::pwritev(fd, v.data() + index, int(v.size() - index), off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        offset += n;
        size_t left = size_t(n);
        while (index < v.size() && left >= v[index].iov_len) {
            left -= v[index].iov_len;
            ++index;
        }
        if (index < v.size() && left > 0) {
            v[index].iov_base = static_cast<uint8_t*>(v[index].iov_base) + left;
            v[index].iov_len -= left;
        }
    }
    return true;
}

bool readAll(int fd, void* data, size_t length, int64_t offset, size_t& got)
{
    auto* p = static_cast<uint8_t*>(data);
    got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, p + got, length - got, off_t(offset + int64_t(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    return true;
}

bool closeChecked(int& fd)
{
    if (fd < 0) return true;
    int result = ::close(fd);
    fd = -1;
    return result == 0 || errno == EINTR;
}

bool isAligned(const void* p, size_t alignment) { return (reinterpret_cast<uintptr_t>(p) % alignment) == 0; }

namespace {

bool powerOfTwo(uint64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The logical block size of the device holding the file, from sysfs (the
// BLKSSZGET answer, readable without opening the device); 0 when unknown.
uint32_t logicalBlockSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    const std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // A partition has no queue of its own: its disk's is one level up.
    for (const char* queue : {"/queue/logical_block_size", "/../queue/logical_block_size"}) {
        std::FILE* f = std::fopen((dev + queue).c_str(), "r");
        if (!f) continue;
        unsigned long size = 0;
        const bool read = std::fscanf(f, "%lu", &size) == 1;
        std::fclose(f);
        if (read && powerOfTwo(size) && size <= 65536) return uint32_t(size);
    }
    return 0;
}

} // namespace

uint32_t directAlignment(int fd)
{
#if defined(STATX_DIOALIGN)
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) &&
        powerOfTwo(sx.stx_dio_offset_align))
        return sx.stx_dio_offset_align;
#endif
    const uint32_t block = logicalBlockSize(fd);
    return block ? block : kBlock;
}

uint32_t directMemoryAlignment(int fd)
{
#if defined(STATX_DIOALIGN)
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) &&
        powerOfTwo(sx.stx_dio_mem_align))
        return sx.stx_dio_mem_align;
#endif
    return directAlignment(fd);
}

GridWrite::~GridWrite() { std::free(m_gathered); }

bool GridWrite::plan(const std::vector<Piece>& pieces, size_t block, size_t memory, size_t mostGathered)
{
    m_vectors.clear();
    std::free(m_gathered);
    m_gathered = nullptr;
    m_gatheredBytes = 0;
    if (!powerOfTwo(block) || !powerOfTwo(memory) || pieces.empty())
        return false;
    const size_t unit = std::max(block, memory);
    const auto down = [unit](size_t v) { return v / unit * unit; };
    const auto up = [unit](size_t v) { return (v + unit - 1) / unit * unit; };
    // The stretches that go from where they are, as file ranges.
    struct Stretch {
        size_t from, to;
        const uint8_t* data;
    };
    std::vector<Stretch> inPlace;
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const size_t end = at + p.bytes, from = up(at);
        size_t to = down(end);
        if (i + 1 == pieces.size() && up(end) - at <= p.readable)
            to = up(end);
        const uintptr_t address = reinterpret_cast<uintptr_t>(p.data + (from - at));
        if (to > from && address % memory == 0 && (address - from) % kBlock == 0)
            inPlace.push_back({from, to, p.data + (from - at)});
        at = end;
    }
    const size_t length = at, fileEnd = std::max(up(length), inPlace.empty() ? size_t(0) : inPlace.back().to);
    // What lies between them is gathered, in whole blocks.
    std::vector<std::pair<size_t, size_t>> gaps;
    size_t previous = 0;
    for (const Stretch& s : inPlace) {
        if (s.from > previous)
            gaps.emplace_back(previous, s.from);
        previous = s.to;
    }
    if (fileEnd > previous)
        gaps.emplace_back(previous, fileEnd);
    for (const auto& g : gaps)
        m_gatheredBytes += g.second - g.first;
    if (m_gatheredBytes > mostGathered) {
        m_gatheredBytes = 0;
        return false;
    }
    void* memoryBlock = nullptr;
    if (m_gatheredBytes > 0 &&
        ::posix_memalign(&memoryBlock, std::max(memory, alignof(std::max_align_t)), m_gatheredBytes) != 0) {
        m_gatheredBytes = 0;
        return false;
    }
    m_gathered = static_cast<uint8_t*>(memoryBlock);
    // Copies the file's bytes [from, to) to 'out', zeros past its length.
    const auto gather = [&pieces, length](size_t from, size_t to, uint8_t* out) {
        size_t pieceAt = 0;
        for (const Piece& p : pieces) {
            const size_t a = std::max(from, pieceAt), b = std::min(to, pieceAt + p.bytes);
            if (a < b)
                std::memcpy(out + (a - from), p.data + (a - pieceAt), b - a);
            pieceAt += p.bytes;
        }
        if (to > length)
            std::memset(out + (std::max(from, length) - from), 0, to - std::max(from, length));
    };
    size_t next = 0, used = 0;
    const auto addGap = [&](size_t upTo) {
        while (next < gaps.size() && gaps[next].first < upTo) {
            const size_t bytes = gaps[next].second - gaps[next].first;
            gather(gaps[next].first, gaps[next].second, m_gathered + used);
            m_vectors.push_back({m_gathered + used, bytes});
            used += bytes;
            ++next;
        }
    };
    for (const Stretch& s : inPlace) {
        addGap(s.from);
        m_vectors.push_back({const_cast<uint8_t*>(s.data), s.to - s.from});
    }
    addGap(fileEnd);
    return true;
}

bool setDirect(int fd)
{
    if (!directAllowed.load()) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return (flags & O_DIRECT) || ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}

} // namespace DirectIo
} // namespace MediaLib

// Media byte buffers: the size-keyed pools, heap and lent buffers, and the
// allocator hook every block goes through.
#include "medialib/Buffer.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <boost/pool/pool.hpp>

namespace MediaLib {

namespace {

size_t pageSize()
{
    static const size_t size = [] {
        long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? size_t(s) : size_t(4096);
    }();
    return size;
}

void* defaultAllocate(int size)
{
    if (size <= 0) return nullptr;
    void* block = nullptr;
    if (::posix_memalign(&block, pageSize(), size_t(size)) != 0) return nullptr;
    return block;
}

void defaultRelease(void* block) { std::free(block); }

std::atomic<AllocateFunction> currentAllocate{&defaultAllocate};
std::atomic<ReleaseFunction> currentRelease{&defaultRelease};

// Frame-sized blocks of heap buffers, kept for a moment after they are
// given back for the next request of the same size. A decoder or a reader
// makes and drops one such buffer per frame; where the heap gives each block
// a mapping of its own (Switchdesk sets it so), every fresh block costs a
// page fault per page, zeroed by the kernel, and its unmapping a TLB
// shoot-down, several times the work of filling it.
class BlockRecycler {
public:
    static constexpr size_t kSmallest = size_t(512) << 10; // below this the heap reuses freed blocks itself
    static constexpr size_t kMostBytes = size_t(64) << 20; // kept at most, over all sizes
    static constexpr std::chrono::milliseconds kKeptFor{1000};

    // A kept block of exactly 'size' bytes from the allocator in place now, or null.
    void* take(size_t size)
    {
        std::vector<Kept> idle;
        void* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            takeIdleLocked(Clock::now(), idle);
            const ReleaseFunction release = currentRelease.load();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (it->size == size && it->release == release) {
                    block = it->block;
                    m_bytes -= it->size;
                    m_kept.erase(it);
                    break;
                }
        }
        releaseAll(idle);
        return block;
    }

    // Keeps a block given back; false when it is not kept (the caller releases it).
    bool keep(void* block, size_t size)
    {
        if (!block || size < kSmallest || size > kMostBytes)
            return false;
        std::vector<Kept> idle;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto now = Clock::now();
            takeIdleLocked(now, idle);
            // The oldest make room for the newest.
            while (!m_kept.empty() && m_bytes + size > kMostBytes) {
                m_bytes -= m_kept.front().size;
                idle.push_back(m_kept.front());
                m_kept.erase(m_kept.begin());
            }
            m_kept.push_back({block, size, currentRelease.load(), now});
            m_bytes += size;
        }
        releaseAll(idle);
        return true;
    }

    // Gives back the blocks kept longer than kKeptFor, or all of them.
    void trim(bool all)
    {
        std::vector<Kept> idle;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (all) {
                idle.swap(m_kept);
                m_bytes = 0;
            } else {
                takeIdleLocked(Clock::now(), idle);
            }
        }
        releaseAll(idle);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        void* block;
        size_t size;
        ReleaseFunction release; // the allocator's, as the block was made
        Clock::time_point since;
    };

    void takeIdleLocked(Clock::time_point now, std::vector<Kept>& out)
    {
        // Kept in the order they came back: the idle ones lead.
        size_t n = 0;
        while (n < m_kept.size() && now - m_kept[n].since >= kKeptFor)
            ++n;
        for (size_t i = 0; i < n; ++i)
            m_bytes -= m_kept[i].size;
        out.insert(out.end(), m_kept.begin(), m_kept.begin() + long(n));
        m_kept.erase(m_kept.begin(), m_kept.begin() + long(n));
    }

    static void releaseAll(const std::vector<Kept>& blocks)
    {
        for (const Kept& k : blocks)
            k.release(k.block);
    }

    std::mutex m_mutex;
    std::vector<Kept> m_kept;
    size_t m_bytes = 0;
};

BlockRecycler& recycler()
{
    // Never destroyed: buffers held by other static objects are released
    // at exit after any order of destruction.
    static BlockRecycler* r = new BlockRecycler;
    return *r;
}

} // namespace

void setBufferAllocator(AllocateFunction allocate, ReleaseFunction release)
{
    // Kept blocks go back to the allocator that made them.
    recycler().trim(true);
    currentAllocate.store(allocate ? allocate : &defaultAllocate);
    currentRelease.store(release ? release : &defaultRelease);
}

void* allocateMediaMemory(size_t size)
{
    // The hook takes an int: larger requests are refused rather than truncated.
    if (size == 0 || size > size_t(INT_MAX)) return nullptr;
    if (void* block = currentAllocate.load()(int(size)))
        return block;
    // Blocks kept for reuse count against an allocator with a budget: give
    // them back and ask once more.
    recycler().trim(true);
    return currentAllocate.load()(int(size));
}

void trimMediaMemory() { recycler().trim(false); }

void releaseMediaMemory(void* block)
{
    if (block) currentRelease.load()(block);
}

// User allocator of the size-keyed sub-pools: every block goes through the hook.
struct user_allocator_valloc {
    typedef std::size_t size_type;
    typedef std::ptrdiff_t difference_type;
    static char* malloc(const size_type bytes) { return static_cast<char*>(allocateMediaMemory(bytes)); }
    static void free(char* const block) { releaseMediaMemory(block); }
};

namespace {

using SubPool = boost::pool<user_allocator_valloc>;

class BufferPoolImp final : public BufferPool {
public:
    std::shared_ptr<IBuffer> createBuffer(uint32_t size) override
    {
        return std::make_shared<Buffer>(m_self.lock(), size);
    }

    void* allocate(uint32_t chunkSize) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_sizes.find(chunkSize);
        if (it != m_sizes.end()) {
            void* chunk = it->second.pool->ordered_malloc();
            if (!chunk) return nullptr;
            it->second.pool->set_next_size(5);
            ++it->second.outstanding;
            return chunk;
        }
        auto pool = std::make_unique<SubPool>(chunkSize, 10, 0);
        void* chunk = pool->ordered_malloc();
        if (!chunk) return nullptr;
        Entry entry;
        entry.pool = std::move(pool);
        entry.outstanding = 1;
        m_sizes.emplace(chunkSize, std::move(entry));
        return chunk;
    }

    void free(uint32_t chunkSize, void* chunk) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_sizes.find(chunkSize);
        if (it == m_sizes.end() || !chunk) return;
        it->second.pool->ordered_free(chunk);
        if (it->second.outstanding) --it->second.outstanding;
    }

    void trim() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sizes.begin(); it != m_sizes.end();) {
            Entry& e = it->second;
            e.pool->release_memory();
            if (e.outstanding) {
                e.idleTrims = 0;
            } else if (++e.idleTrims >= 3) {
                e.pool->purge_memory();
                it = m_sizes.erase(it);
                continue;
            }
            ++it;
        }
    }

    std::weak_ptr<BufferPool> m_self;

private:
    struct Entry {
        std::unique_ptr<SubPool> pool;
        uint32_t outstanding = 0;
        uint32_t idleTrims = 0;
    };
    std::map<uint32_t, Entry> m_sizes;
    std::mutex m_mutex;
};

} // namespace

std::shared_ptr<BufferPool> BufferPool::create()
{
    auto pool = std::make_shared<BufferPoolImp>();
    pool->m_self = pool;
    return pool;
}

uint32_t BufferPool::chunkSizeFor(uint32_t size)
{
    uint64_t step = size <= 65536 ? 8192 : 32768;
    uint64_t rounded = (uint64_t(size) + step - 1) / step * step;
    return rounded > UINT32_MAX ? 0 : uint32_t(rounded);
}

Buffer::Buffer(std::shared_ptr<BufferPool> pool, uint32_t size) : m_pool(std::move(pool))
{
    if (size == 0 || !m_pool) return;
    uint32_t chunkSize = BufferPool::chunkSizeFor(size);
    if (chunkSize == 0) return;
    auto* chunk = static_cast<uint8_t*>(m_pool->allocate(chunkSize));
    if (!chunk) return;
    data = storage = chunk;
    this->size = size;
    capacity = chunkSize;
}

Buffer::~Buffer() { release(); }

std::shared_ptr<IBuffer> Buffer::create(uint32_t size)
{
    if (!m_pool) return std::make_shared<Buffer>(nullptr, 0);
    return m_pool->createBuffer(size);
}

void Buffer::release()
{
    if (storage && m_pool) m_pool->free(capacity, storage);
    clearFields();
}

MallocBuffer::MallocBuffer(uint32_t size)
{
    if (size == 0) return;
    void* reused = recycler().take(size);
    auto* block = static_cast<uint8_t*>(reused ? reused : allocateMediaMemory(size));
    if (!block) return;
    data = storage = block;
    this->size = capacity = size;
}

MallocBuffer::~MallocBuffer() { release(); }

std::shared_ptr<IBuffer> MallocBuffer::create(uint32_t size) { return std::make_shared<MallocBuffer>(size); }

void MallocBuffer::release()
{
    if (!recycler().keep(storage, capacity))
        releaseMediaMemory(storage);
    clearFields();
}

LentBuffer::LentBuffer(uint8_t* bytes, uint32_t size, void* owner, Releaser releaseOnce,
                       std::shared_ptr<BufferPool> pool)
    : m_owner(owner), m_releaser(releaseOnce), m_pool(std::move(pool))
{
    data = storage = bytes;
    this->size = capacity = bytes ? size : 0;
}

LentBuffer::~LentBuffer() { release(); }

std::shared_ptr<IBuffer> LentBuffer::create(uint32_t size)
{
    if (m_pool) return m_pool->createBuffer(size);
    return std::make_shared<MallocBuffer>(size);
}

void LentBuffer::release()
{
    if (m_owner && m_releaser) m_releaser(m_owner);
    m_owner = nullptr;
    clearFields();
}

} // namespace MediaLib

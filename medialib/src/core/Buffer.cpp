// Media byte buffers: the size-keyed pools, heap and lent buffers, and the
// allocator hook every block goes through.
#include "medialib/Buffer.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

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

} // namespace

void setBufferAllocator(AllocateFunction allocate, ReleaseFunction release)
{
    currentAllocate.store(allocate ? allocate : &defaultAllocate);
    currentRelease.store(release ? release : &defaultRelease);
}

void* allocateMediaMemory(size_t size)
{
    // The hook takes an int: larger requests are refused rather than truncated.
    if (size == 0 || size > size_t(INT_MAX)) return nullptr;
    return currentAllocate.load()(int(size));
}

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
    auto* block = static_cast<uint8_t*>(allocateMediaMemory(size));
    if (!block) return;
    data = storage = block;
    this->size = capacity = size;
}

MallocBuffer::~MallocBuffer() { release(); }

std::shared_ptr<IBuffer> MallocBuffer::create(uint32_t size) { return std::make_shared<MallocBuffer>(size); }

void MallocBuffer::release()
{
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

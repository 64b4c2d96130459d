// The cap on memory for frame and audio buffers: page-aligned blocks,
// refused once the total would pass the limit.
#include "medialib/MemoryBudget.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

namespace {

size_t systemPageSize()
{
    long s = ::sysconf(_SC_PAGESIZE);
    return s > 0 ? size_t(s) : size_t(4096);
}

} // namespace

MemoryBudget::MemoryBudget(uint64_t limit) : m_limit(limit), m_pageSize(systemPageSize()) {}

MemoryBudget& MemoryBudget::instance()
{
    static MemoryBudget budget(defaultLimit);
    return budget;
}

void MemoryBudget::lock()
{
    while (m_lock.exchange(1, std::memory_order_acquire) == 1) {
    }
}

void MemoryBudget::unlock() { m_lock.exchange(0, std::memory_order_release); }

void* MemoryBudget::allocate(int64_t size)
{
    // A size that is not positive could only wrap the counter past the check.
    if (size <= 0) return nullptr;
    lock();
    if (m_limit != 0 && (uint64_t(size) > m_limit || m_bytesInUse > m_limit - uint64_t(size))) {
        unlock();
        return nullptr;
    }
    void* block = nullptr;
    if (::posix_memalign(&block, m_pageSize, size_t(size)) != 0) block = nullptr;
    if (block) m_bytesInUse += ::malloc_usable_size(block);
    unlock();
    return block;
}

void MemoryBudget::release(void* block)
{
    if (!block) return;
    size_t real = ::malloc_usable_size(block);
    lock();
    m_bytesInUse = real > m_bytesInUse ? 0 : m_bytesInUse - real;
    unlock();
    std::free(block);
}

uint64_t MemoryBudget::bytesInUse() const
{
    auto* self = const_cast<MemoryBudget*>(this);
    self->lock();
    uint64_t v = m_bytesInUse;
    self->unlock();
    return v;
}

void* memoryBudgetAllocate(int size) { return MemoryBudget::instance().allocate(size); }

void memoryBudgetRelease(void* block) { MemoryBudget::instance().release(block); }

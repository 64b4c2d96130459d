#pragma once
// A cap on the memory the media library takes for frame and audio buffers:
// page-aligned blocks, refused once the total would pass the limit.
#include <atomic>
#include <cstddef>
#include <cstdint>

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit); // 0: no limit
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // A page-aligned block, or null when the size is not positive, the
    // budget would be exceeded or the system has no memory.
    void* allocate(int64_t size);
    void release(void* block);

    uint64_t bytesInUse() const;
    uint64_t limit() const { return m_limit; }

    static constexpr uint64_t defaultLimit = 1073741824; // 1 GiB
    static MemoryBudget& instance();

private:
    void lock();
    void unlock();

    std::atomic<int> m_lock{0};
    uint64_t m_bytesInUse = 0;
    const uint64_t m_limit;
    const size_t m_pageSize;
};

// The pair handed to the media library's start as its buffer allocator.
void* memoryBudgetAllocate(int size);
void memoryBudgetRelease(void* block);

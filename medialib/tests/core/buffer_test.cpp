/*
 * Checks pooled, heap and lent buffers and the memory budget, mostly by counting what reaches the
 * allocator hooks. Those hooks are global, so CountingAllocator installs its pair for one test and
 * restores the default at the end; declared first, it outlives the pools and buffers of that test.
 * A refused allocation shows as a buffer with null data, not as a null pointer. The budget is
 * tried alone and then as the hooks behind a pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "medialib/Buffer.h"
#include "medialib/MemoryBudget.h"

using namespace MediaLib;

namespace {

std::atomic<int> allocations{0};
std::atomic<int> releases{0};
std::atomic<bool> failAll{false};

// A request refused through failAll is not counted. Blocks start on a 4096-byte boundary, and the
// alignment of the pool's chunks rests on that.
void* countingAllocate(int size)
{
    if (failAll) return nullptr;
    ++allocations;
    void* block = nullptr;
    return ::posix_memalign(&block, 4096, size_t(size)) == 0 ? block : nullptr;
}

void countingRelease(void* block)
{
    ++releases;
    std::free(block);
}

// Installs the counting allocator for one test; the default comes back after.
struct CountingAllocator {
    CountingAllocator()
    {
        allocations = 0;
        releases = 0;
        failAll = false;
        setBufferAllocator(&countingAllocate, &countingRelease);
    }
    ~CountingAllocator() { setBufferAllocator(nullptr, nullptr); }
};

} // namespace

// Above 65536 these sizes round up to multiples of 32768: 65537 to 3 * 32768 and 4147200 to 127 *
// 32768. Rounding up the largest 32-bit size would not fit in 32 bits, so the result is 0.
TEST(BufferPool, ChunkSizes)
{
    struct {
        uint32_t size, chunk;
    } sizes[] = {{1, 8192}, {8192, 8192}, {8193, 16384}, {65536, 65536}, {65537, 98304}, {4147200, 4161536}};
    for (const auto& s : sizes) EXPECT_EQ(BufferPool::chunkSizeFor(s.size), s.chunk) << s.size;
    EXPECT_EQ(BufferPool::chunkSizeFor(0xFFFFFFFFu), 0u);
}

// Sizes 100 and 8000 both take 8192-byte chunks and share a sub-pool, so new allocations fall at
// chunks 1, 11 and 16. The last two sizes open a sub-pool each, making 3 + 2 = 5.
TEST(BufferPool, GrowthBlocksOfTenThenFive)
{
    CountingAllocator counting;
    auto pool = BufferPool::create();
    std::vector<std::shared_ptr<IBuffer>> held;
    held.push_back(pool->createBuffer(100));
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(held[0]->capacity, 8192u);
    EXPECT_EQ(held[0]->size, 100u);
    for (int i = 1; i < 10; ++i) held.push_back(pool->createBuffer(8000));
    EXPECT_EQ(allocations, 1) << "the first block holds ten chunks";
    held.push_back(pool->createBuffer(8000));
    EXPECT_EQ(allocations, 2) << "the eleventh chunk takes a block of five";
    for (int i = 0; i < 4; ++i) held.push_back(pool->createBuffer(8000));
    EXPECT_EQ(allocations, 2);
    held.push_back(pool->createBuffer(8000));
    EXPECT_EQ(allocations, 3);
    // Sizes land in their own sub-pools.
    auto a = pool->createBuffer(65536), b = pool->createBuffer(65537);
    EXPECT_EQ(a->capacity, 65536u);
    EXPECT_EQ(b->capacity, 98304u);
    EXPECT_EQ(allocations, 5);
}

TEST(BufferPool, SteadyStateNeedsNoAllocator)
{
    CountingAllocator counting;
    auto pool = BufferPool::create();
    const uint32_t frame = 1920 * 1080 * 2;
    std::vector<std::shared_ptr<IBuffer>> window;
    for (int i = 0; i < 8; ++i) window.push_back(pool->createBuffer(frame)); // warm-up
    window.clear();
    int before = allocations;
    for (int i = 0; i < 1000; ++i) {
        window.push_back(pool->createBuffer(frame));
        ASSERT_NE(window.back()->data, nullptr);
        // The window peaks at seven buffers, just before the erase, which is within the ten chunks
        // of the warm-up block.
        if (window.size() > 6) window.erase(window.begin());
        if (i % 100 == 0) pool->trim(); // chunks are outstanding: nothing goes back
    }
    EXPECT_EQ(allocations, before);
    // A chunk of 4161536 bytes is exactly 1016 pages, so each chunk in a block is aligned if the
    // block is.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(window.back()->data) % 4096, 0u) << "page-aligned chunks";
}

// A trim with no chunk outstanding returns the free blocks, and the third such trim in a row
// forgets the size, after which growth starts again with ten. Allocation counts tell the two
// states apart, as six buffers cost two blocks of five but only one block of ten.
TEST(BufferPool, TrimReturnsIdleSizes)
{
    CountingAllocator counting;
    auto pool = BufferPool::create();
    auto makeSix = [&] {
        std::vector<std::shared_ptr<IBuffer>> held;
        for (int i = 0; i < 6; ++i) held.push_back(pool->createBuffer(10000));
        return held;
    };
    {
        std::vector<std::shared_ptr<IBuffer>> held;
        for (int i = 0; i < 12; ++i) held.push_back(pool->createBuffer(10000));
    }
    EXPECT_EQ(allocations, 2);
    pool->trim(); // both blocks are wholly free: returned
    EXPECT_EQ(releases, 2);
    pool->trim(); // second idle trim
    {
        auto held = makeSix(); // the size is still known: blocks of five
        EXPECT_EQ(allocations, 4);
        pool->trim(); // outstanding: the idle count restarts
    }
    pool->trim();
    pool->trim();
    // The result is dropped, so the chunks are back by the end of the statement. Use between two
    // trims does not restart the idle count; only a trim that finds chunks outstanding does.
    makeSix(); // two idle trims only: still blocks of five
    EXPECT_EQ(allocations, 6);
    pool->trim(); // third consecutive idle trim: the size goes
    EXPECT_EQ(releases, allocations.load());
    makeSix(); // a fresh sub-pool: one block of ten
    EXPECT_EQ(allocations, 7);
}

TEST(BufferPool, EmptyBuffersAndSiblings)
{
    CountingAllocator counting;
    auto pool = BufferPool::create();
    auto empty = pool->createBuffer(0);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->capacity, 0u);
    EXPECT_EQ(allocations, 0);
    auto sibling = empty->create(100);
    ASSERT_NE(sibling->data, nullptr);
    EXPECT_EQ(sibling->capacity, 8192u);
    // release gives the chunk back once; destruction gives nothing back again.
    sibling->release();
    EXPECT_EQ(sibling->data, nullptr);
    EXPECT_EQ(sibling->size, 0u);
    sibling.reset();
    pool->trim();
    EXPECT_EQ(releases, 1);
}

// A buffer keeps its pool alive, so its memory stays valid after the creator's pointer is gone.
// Dropping the last buffer then frees the pool with its blocks.
TEST(BufferPool, PoolOutlivesItsCreatorWhileBuffersLive)
{
    CountingAllocator counting;
    std::shared_ptr<IBuffer> survivor;
    {
        auto pool = BufferPool::create();
        survivor = pool->createBuffer(5000);
    }
    ASSERT_NE(survivor->data, nullptr);
    survivor->data[4999] = 1; // still valid memory
    survivor.reset();
    EXPECT_EQ(releases, allocations);
}

// Callers must test data, because createBuffer returns an object even without memory, with size
// and capacity 0 whatever was asked. trim must cope with sizes that never got a block.
TEST(BufferPool, FailingAllocatorGivesEmptyBuffers)
{
    CountingAllocator counting;
    failAll = true;
    auto pool = BufferPool::create();
    for (uint32_t size : {1u, 65536u, 4147200u}) {
        auto b = pool->createBuffer(size);
        EXPECT_EQ(b->data, nullptr);
        EXPECT_EQ(b->size, 0u);
        EXPECT_EQ(b->capacity, 0u);
    }
    pool->trim();
    auto heap = MallocBuffer::createBuffer(100);
    EXPECT_EQ(heap->data, nullptr);
    EXPECT_EQ(heap->size, 0u);
}

TEST(Buffers, MallocAndLent)
{
    CountingAllocator counting;
    auto heap = MallocBuffer::createBuffer(100);
    ASSERT_NE(heap->data, nullptr);
    EXPECT_EQ(heap->size, 100u);
    EXPECT_EQ(heap->capacity, 100u);
    auto sibling = heap->create(50);
    EXPECT_EQ(sibling->size, 50u);
    heap->release();
    // release has already returned the memory, so destruction must not do it again. The sibling
    // has a block of its own and is still alive, which leaves the count at 1.
    heap.reset();
    EXPECT_EQ(releases, 1);

    // Static, so that the lambda below can count without capturing anything.
    static int lentReleases;
    lentReleases = 0;
    uint8_t bytes[64];
    auto pool = BufferPool::create();
    {
        LentBuffer lent(bytes, 64, bytes, [](void*) { ++lentReleases; }, pool);
        EXPECT_EQ(lent.data, bytes);
        EXPECT_EQ(lent.size, 64u);
        auto made = lent.create(10);
        EXPECT_EQ(made->capacity, 8192u) << "made from the pool, not from the lender";
        lent.release();
        EXPECT_EQ(lentReleases, 1);
    }
    EXPECT_EQ(lentReleases, 1) << "released exactly once";
}

TEST(Buffers, HeapFramesReuseTheBlockOfTheFrameBefore)
{
    CountingAllocator counting;
    const uint32_t frame = 1920 * 1080 * 2;
    // A decoder's round: the frame before is released as the next is made.
    for (int i = 0; i < 50; ++i) {
        auto b = MallocBuffer::createBuffer(frame);
        ASSERT_NE(b->data, nullptr);
        EXPECT_EQ(b->size, frame);
        EXPECT_EQ(b->capacity, frame) << "exactly the size asked for";
        b->data[frame - 1] = uint8_t(i);
    }
    EXPECT_EQ(allocations, 1) << "one block serves every frame";
    EXPECT_EQ(releases, 0) << "the last one is kept for the next frame";

    // Another size takes a block of its own; small buffers are never kept.
    auto other = MallocBuffer::createBuffer(frame + 4096);
    EXPECT_EQ(allocations, 2);
    other.reset();
    // These two are freed at once, while the larger block above was kept when released. That
    // accounts for two releases against four allocations.
    MallocBuffer::createBuffer(1000).reset();
    MallocBuffer::createBuffer(1000).reset();
    EXPECT_EQ(allocations, 4);
    EXPECT_EQ(releases, 2);

    // Another allocator gets none of them: they go back to the one that made them.
    setBufferAllocator(&countingAllocate, &countingRelease);
    EXPECT_EQ(releases, allocations.load());
}

TEST(Buffers, KeptHeapFramesGoBackWhenIdleOrWhenTheAllocatorRefuses)
{
    CountingAllocator counting;
    const uint32_t frame = 1280 * 720 * 4;
    MallocBuffer::createBuffer(frame).reset();
    trimMediaMemory(); // just released: kept
    EXPECT_EQ(releases, 0);
    // Idle for a second, it goes back at the next trim.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (releases == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        trimMediaMemory();
    }
    EXPECT_EQ(releases, 1);

    // An allocator that refuses once (a budget spent by the kept blocks)
    // is asked again after they have gone back.
    static std::atomic<int> refusals;
    refusals = 0;
    setBufferAllocator([](int size) -> void* { return refusals-- > 0 ? nullptr : countingAllocate(size); },
                       &countingRelease);
    MallocBuffer::createBuffer(frame).reset();
    const int released = releases;
    // The first request sees 1, is refused and leaves 0; the kept frame goes back; the second
    // request sees 0 and succeeds. Half the size is asked for because the kept block would serve a
    // request of its own size without the allocator.
    refusals = 1;
    auto b = MallocBuffer::createBuffer(frame / 2);
    EXPECT_NE(b->data, nullptr);
    EXPECT_EQ(releases, released + 1) << "the kept frame went back first";
}

// A budget made with 0 accepts these blocks and serves to learn their real size, which can exceed
// the request. The limit is then set so that exactly 100 bytes remain: 101 is refused, 100 fits.
TEST(MemoryBudget, LimitAndRealSizes)
{
    MemoryBudget probe(0);
    void* one = probe.allocate(1);
    ASSERT_NE(one, nullptr);
    uint64_t realOfOne = probe.bytesInUse();
    EXPECT_GE(realOfOne, 1u) << "a block counts with its real size";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 4096, 0u);
    probe.release(one);
    EXPECT_EQ(probe.bytesInUse(), 0u);
    probe.release(nullptr);

    // Fill a budget to exactly 100 bytes below its limit.
    MemoryBudget sizing(0);
    void* big = sizing.allocate(1 << 20);
    uint64_t realBig = sizing.bytesInUse();
    sizing.release(big);
    MemoryBudget budget(realBig + 100);
    void* first = budget.allocate(1 << 20);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(budget.bytesInUse(), budget.limit() - 100);
    EXPECT_EQ(budget.allocate(101), nullptr);
    void* fits = budget.allocate(100);
    EXPECT_NE(fits, nullptr);
    budget.release(fits);
    budget.release(first);

    // Sizes that could wrap the counter are refused.
    EXPECT_EQ(budget.allocate(0), nullptr);
    EXPECT_EQ(budget.allocate(-1), nullptr);
    EXPECT_EQ(budget.allocate(int64_t(1) << 62), nullptr);
    // Refused requests must not be charged to the counter.
    EXPECT_EQ(budget.bytesInUse(), 0u);
}

TEST(MemoryBudget, InstalledAsTheBufferAllocator)
{
    EXPECT_EQ(MemoryBudget::instance().limit(), 1073741824u);
    setBufferAllocator(&memoryBudgetAllocate, &memoryBudgetRelease);
    {
        auto pool = BufferPool::create();
        auto frame = pool->createBuffer(4147200);
        ASSERT_NE(frame->data, nullptr);
        EXPECT_GE(MemoryBudget::instance().bytesInUse(), 10ull * 4161536);
        // Ten chunks of this size take ~41 MB: 30 blocks would pass 1 GiB.
        std::vector<std::shared_ptr<IBuffer>> many;
        // 400 chunks of 4161536 bytes come to about 1.66 GB, so some requests must be refused.
        for (int i = 0; i < 400; ++i) many.push_back(pool->createBuffer(4147200));
        size_t empty = 0;
        for (auto& b : many) empty += b->data == nullptr;
        EXPECT_GT(empty, 0u) << "the budget refuses once 1 GiB is reached";
        EXPECT_LE(MemoryBudget::instance().bytesInUse(), MemoryBudget::defaultLimit);
        // The buffers must go before trim, since blocks with chunks in use are not returned. The
        // counter can only end at 0 once the pool has given everything back.
        many.clear();
        frame.reset();
        pool->trim();
    }
    setBufferAllocator(nullptr, nullptr);
    EXPECT_EQ(MemoryBudget::instance().bytesInUse(), 0u);
}

#pragma once
// Media byte buffers: pooled, heap and lent buffers behind one interface, and
// the process-wide allocator hook every media buffer obtains its memory from.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace MediaLib {

class IBuffer {
public:
    IBuffer() = default;
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;
    virtual ~IBuffer() = default;

    // A new buffer of 'size' bytes from the same source; 0 gives an empty
    // buffer that still carries the source.
    virtual std::shared_ptr<IBuffer> create(uint32_t size) = 0;
    // Gives the storage back now; afterwards the buffer holds nothing.
    virtual void release() = 0;

    uint8_t* data = nullptr;    // first usable byte, null when the buffer holds nothing
    uint32_t size = 0;          // usable bytes
    uint8_t* storage = nullptr; // memory owned or lent
    uint32_t capacity = 0;      // length of that memory

protected:
    void clearFields()
    {
        data = storage = nullptr;
        size = capacity = 0;
    }
};

using IBufferPtr = std::shared_ptr<IBuffer>;

// Allocation hook: byte count -> block (null on failure); release of a block.
using AllocateFunction = void* (*)(int size);
using ReleaseFunction = void (*)(void* block);

// Installs the pair; a null function selects the default (page-aligned heap
// memory). Set before the first buffer is made; never while buffers exist.
void setBufferAllocator(AllocateFunction allocate, ReleaseFunction release);
// Calls of the installed pair (sizes above the hook's range are refused).
void* allocateMediaMemory(size_t size);
void releaseMediaMemory(void* block);
// Heap buffers of frame size are kept a moment after they are released, for
// the next of the same size; this gives back those kept longer than a
// second. The hub calls it once a second.
void trimMediaMemory();

class BufferPool {
public:
    virtual ~BufferPool() = default;
    virtual std::shared_ptr<IBuffer> createBuffer(uint32_t size) = 0;
    // Returns idle memory to the allocator; the hub calls it once a second.
    virtual void trim() = 0;
    virtual void* allocate(uint32_t chunkSize) = 0;
    virtual void free(uint32_t chunkSize, void* chunk) = 0;

    static std::shared_ptr<BufferPool> create();
    // Chunk size of a request: 8 KiB steps up to 64 KiB, 32 KiB steps above.
    static uint32_t chunkSizeFor(uint32_t size);
};

using BufferPoolPtr = std::shared_ptr<BufferPool>;

// Buffer of pooled memory; keeps its pool alive.
class Buffer final : public IBuffer {
public:
    Buffer(std::shared_ptr<BufferPool> pool, uint32_t size);
    ~Buffer() override;
    std::shared_ptr<IBuffer> create(uint32_t size) override;
    void release() override;

private:
    std::shared_ptr<BufferPool> m_pool;
};

// Buffer of exactly 'size' bytes from the library allocator (a frame-sized
// one possibly a block released a moment ago, see trimMediaMemory).
class MallocBuffer final : public IBuffer {
public:
    explicit MallocBuffer(uint32_t size);
    ~MallocBuffer() override;
    std::shared_ptr<IBuffer> create(uint32_t size) override;
    void release() override;
    static std::shared_ptr<IBuffer> createBuffer(uint32_t size) { return std::make_shared<MallocBuffer>(size); }
};

// Buffer that lends memory owned by someone else (a capture SDK frame):
// 'releaseOnce' runs exactly once, at release or destruction. Buffers made
// from it with create come from the given pool.
class LentBuffer final : public IBuffer {
public:
    using Releaser = void (*)(void* owner);
    LentBuffer(uint8_t* bytes, uint32_t size, void* owner, Releaser releaseOnce, std::shared_ptr<BufferPool> pool);
    ~LentBuffer() override;
    std::shared_ptr<IBuffer> create(uint32_t size) override;
    void release() override;

private:
    void* m_owner;
    Releaser m_releaser;
    std::shared_ptr<BufferPool> m_pool;
};

} // namespace MediaLib

#pragma once

#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <cstddef>
#include <cstdint>

namespace kor::render {

// Where the buffers of a queue come from and go back to. The default is the process-wide
// uniform-buffer pool; tests hand in a counting one.
class UniformBufferSource {
public:
    virtual ~UniformBufferSource() = default;
    // Fills the empty buffer with a GL uniform buffer of size bytes holding data. False when none
    // could be made (the buffer stays empty).
    virtual bool Allocate(BufferInterface_OGL& buffer, std::uint32_t size, std::uint32_t flags, const void* data) = 0;
    // Gives the buffer's GL buffer back (kept for reuse or deleted); the buffer is empty afterwards.
    virtual void Recycle(BufferInterface_OGL& buffer) = 0;

    // BufferPool::AllocateUniformBuffer and BufferPool::RecycleUniformBuffer.
    static UniformBufferSource& Pooled();
};

// A double-ended queue of uniform-buffer records kept in blocks of a fixed count, reached through
// a map of block pointers. Records never move while they are in the queue, so a draw may keep a
// pointer to one. One emptied block is kept as a spare for the next block the queue needs.
// One thread at a time.
class UniformBufferQueue {
public:
    static constexpr std::size_t kInitialMapSize = 8;
    static constexpr std::size_t kFirstBlockEntry = 3;

    explicit UniformBufferQueue(std::uint32_t buffersPerBlock,
                                UniformBufferSource& source = UniformBufferSource::Pooled());
    // Recycles every record from front to back, then frees the blocks and the map.
    ~UniformBufferQueue();
    UniformBufferQueue(const UniformBufferQueue&) = delete;
    UniformBufferQueue& operator=(const UniformBufferQueue&) = delete;

    // Appends an empty record (no GL buffer, a fresh object id) at the back and returns it. When
    // it fills its block, the next block is taken at once (the spare first).
    BufferInterface_OGL& EmplaceEmpty();
    // Recycles the front record and removes it; an emptied block becomes the spare, or is freed
    // when there is one already. Nothing on an empty queue.
    void PopFront();
    // Recycles every record; only the back block stays (another emptied one may be the spare).
    void Clear();

    std::size_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    // The record appended last, or null.
    BufferInterface_OGL* Newest();
    // The record at index i from the front (i below Size()).
    BufferInterface_OGL& At(std::size_t i);

    std::uint32_t GetBuffersPerBlock() const { return m_perBlock; }
    UniformBufferSource& GetSource() const { return *m_source; }
    // The block map, for inspection.
    std::size_t GetMapSize() const { return m_mapSize; }
    std::size_t GetFrontEntry() const { return m_front.entry; }
    std::size_t GetBackEntry() const { return m_back.entry; }
    const BufferInterface_OGL* GetBlock(std::size_t entry) const { return m_map[entry]; }
    const BufferInterface_OGL* GetSpareBlock() const { return m_spare; }

private:
    struct Position {
        BufferInterface_OGL* current = nullptr;
        BufferInterface_OGL* first = nullptr;
        BufferInterface_OGL* end = nullptr;
        std::size_t entry = 0;

        void Set(BufferInterface_OGL* block, std::size_t mapEntry, std::uint32_t perBlock)
        {
            current = first = block;
            end = block + perBlock;
            entry = mapEntry;
        }
    };

    BufferInterface_OGL* AllocateBlock();
    void FreeBlock(BufferInterface_OGL* block);
    // Keeps an emptied block as the spare, or frees it.
    void RetireBlock(BufferInterface_OGL* block);
    // Makes room for one more map entry after the back block.
    void GrowMap();

    BufferInterface_OGL** m_map = nullptr;
    BufferInterface_OGL* m_spare = nullptr;
    std::size_t m_mapSize = 0;
    Position m_front;
    Position m_back;
    std::size_t m_size = 0;
    std::uint32_t m_perBlock;
    UniformBufferSource* m_source;
};

}  // namespace kor::render

#pragma once

#include "hal/render/state/DrawState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kor::render {

// Fixed blocks of state objects. Slots are handed out in address order in a fresh block and
// last-freed-first afterwards; a full pool appends a block as large as all blocks so far. Blocks
// live until the pool dies. Not locked: a frame pool belongs to one thread at a time; the global
// pools wrap it in a lock (GlobalStatePool).
template <class T>
class StatePool {
public:
    struct Block {
        explicit Block(std::size_t capacity)
            : m_objects(static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t{16}))),
              m_indices(capacity), m_positions(capacity), m_capacity(capacity)
        {
            for (std::size_t i = 0; i < capacity; ++i)
                m_indices[i] = i;
        }
        ~Block()
        {
            Clear();
            ::operator delete(m_objects, std::align_val_t{16});
        }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        bool Contains(const T* object) const { return object >= m_objects && object < m_objects + m_capacity; }
        // Destroys every live object and returns the block to its fresh order.
        void Clear()
        {
            for (std::size_t p = 0; p < m_count; ++p)
                m_objects[m_indices[p]].~T();
            for (std::size_t i = 0; i < m_capacity; ++i)
                m_indices[i] = i;
            m_count = 0;
        }

        T* m_objects;
        std::vector<std::uint64_t> m_indices;
        std::vector<std::uint64_t> m_positions;
        std::uint64_t m_count = 0;
        std::uint64_t m_capacity;
    };

    explicit StatePool(std::size_t firstBlock = 512) { m_blocks.push_back(std::make_unique<Block>(firstBlock)); }
    StatePool(const StatePool&) = delete;
    StatePool& operator=(const StatePool&) = delete;

    T* Allocate() { return Construct([](void* slot) { return new (slot) T(); }); }
    T* Clone(const T& source) { return Construct([&source](void* slot) { return new (slot) T(source); }); }
    // Destroys the object and frees its slot; a pointer outside this pool is ignored.
    bool Free(T* object)
    {
        for (const std::unique_ptr<Block>& block : m_blocks) {
            if (!block->Contains(object))
                continue;
            const std::uint64_t index = static_cast<std::uint64_t>(object - block->m_objects);
            object->~T();
            const std::uint64_t p = block->m_positions[index];
            const std::uint64_t last = block->m_indices[block->m_count - 1];
            block->m_positions[last] = p;
            block->m_indices[p] = last;
            block->m_indices[block->m_count - 1] = index;
            --block->m_count;
            return true;
        }
        return false;
    }
    bool Contains(const T* object) const
    {
        for (const std::unique_ptr<Block>& block : m_blocks) {
            if (block->Contains(object))
                return true;
        }
        return false;
    }
    // Destroys every live object (frame pools on reuse).
    void Clear()
    {
        for (const std::unique_ptr<Block>& block : m_blocks)
            block->Clear();
    }

    std::size_t GetBlockCount() const { return m_blocks.size(); }
    // Objects handed out and not yet freed, over every block.
    std::size_t CountLive() const
    {
        std::size_t live = 0;
        for (const std::unique_ptr<Block>& block : m_blocks)
            live += block->m_count;
        return live;
    }
    const Block& GetBlock(std::size_t i) const { return *m_blocks[i]; }

private:
    template <class Make>
    T* Construct(Make make)
    {
        Block* chosen = nullptr;
        std::size_t total = 0;
        for (const std::unique_ptr<Block>& block : m_blocks) {
            total += block->m_capacity;
            if (!chosen && block->m_count < block->m_capacity)
                chosen = block.get();
        }
        if (!chosen) {
            m_blocks.push_back(std::make_unique<Block>(total));
            chosen = m_blocks.back().get();
        }
        const std::uint64_t index = chosen->m_indices[chosen->m_count];
        T* object = make(chosen->m_objects + index);
        chosen->m_positions[index] = chosen->m_count;
        ++chosen->m_count;
        return object;
    }

    std::vector<std::unique_ptr<Block>> m_blocks;
};

// A process-wide pool: draw states are built and copied on any thread, so every use is locked.
template <class T>
class GlobalStatePool {
public:
    T* Allocate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.Allocate();
    }
    T* Clone(const T& source)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.Clone(source);
    }
    bool Free(T* object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.Free(object);
    }
    bool Contains(const T* object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.Contains(object);
    }
    std::size_t CountLive()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.CountLive();
    }

private:
    std::mutex m_mutex;
    StatePool<T> m_pool{512};
};

GlobalStatePool<VertexInputState>& GetVertexInputStatePool();
GlobalStatePool<PipelineState>& GetPipelineStatePool();
GlobalStatePool<OutputState>& GetOutputStatePool();
GlobalStatePool<ComputeState>& GetComputeStatePool();

}  // namespace kor::render

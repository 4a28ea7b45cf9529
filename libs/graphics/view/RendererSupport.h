#pragma once

#include "core/SharedPtr.h"
#include "hal/render/RenderContext.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kor {
class ContentHashCache;
}

namespace kor::graphics {

// Growable pool of draw items of one type: blocks of equal-size slots, each with its index list
// and used count. When every block is full a block as large as all existing ones together is
// added. Items are released through the pool, which runs the destructor and hands the slot back.
// One mutex guards take and release.
template <class T>
class DrawItemPool {
public:
    explicit DrawItemPool(std::uint32_t firstBlockCapacity) : m_firstCapacity(firstBlockCapacity) {}
    DrawItemPool(const DrawItemPool&) = delete;
    DrawItemPool& operator=(const DrawItemPool&) = delete;
    ~DrawItemPool()
    {
        for (Block& block : m_blocks) {
            for (std::uint32_t i = 0; i < block.used; ++i)
                block.Slot(block.order[i])->~T();
        }
    }

    template <class... Args>
    T* Take(Args&&... args)
    {
        std::lock_guard lock(m_mutex);
        Block* free = nullptr;
        for (Block& block : m_blocks) {
            if (block.used < block.capacity) {
                free = &block;
                break;
            }
        }
        if (!free) {
            std::uint32_t capacity = 0;
            for (const Block& block : m_blocks)
                capacity += block.capacity;
            m_blocks.emplace_back(capacity == 0 ? m_firstCapacity : capacity);
            free = &m_blocks.back();
        }
        const std::uint32_t slot = free->order[free->used];
        T* item = new (free->Slot(slot)) T(std::forward<Args>(args)...);
        ++free->used;
        return item;
    }

    // Runs the item's destructor and returns its slot: the last used index takes the freed
    // position. False for an item of no block of this pool (nothing is done).
    bool Release(T* item)
    {
        std::lock_guard lock(m_mutex);
        for (Block& block : m_blocks) {
            if (!block.Holds(item))
                continue;
            const auto slot = static_cast<std::uint32_t>(reinterpret_cast<Storage*>(item) - block.storage.get());
            for (std::uint32_t i = 0; i < block.used; ++i) {
                if (block.order[i] != slot)
                    continue;
                item->~T();
                --block.used;
                std::swap(block.order[i], block.order[block.used]);
                return true;
            }
            return false;
        }
        return false;
    }

    std::vector<std::uint32_t> GetBlockCapacities() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint32_t> capacities;
        for (const Block& block : m_blocks)
            capacities.push_back(block.capacity);
        return capacities;
    }
    std::vector<std::uint32_t> GetBlockUsedCounts() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint32_t> used;
        for (const Block& block : m_blocks)
            used.push_back(block.used);
        return used;
    }

private:
    struct alignas(T) Storage {
        std::byte bytes[sizeof(T)];
    };
    struct Block {
        explicit Block(std::uint32_t slots) : storage(new Storage[slots]), order(slots), capacity(slots)
        {
            for (std::uint32_t i = 0; i < slots; ++i)
                order[i] = i;
        }
        T* Slot(std::uint32_t index) { return std::launder(reinterpret_cast<T*>(&storage[index])); }
        bool Holds(const T* item) const
        {
            const auto* at = reinterpret_cast<const Storage*>(item);
            return at >= storage.get() && at < storage.get() + capacity;
        }
        std::unique_ptr<Storage[]> storage;
        std::vector<std::uint32_t> order;  // used slots first
        std::uint32_t capacity;
        std::uint32_t used = 0;
    };

    std::uint32_t m_firstCapacity;
    mutable std::mutex m_mutex;
    std::vector<Block> m_blocks;
};

// First block sizes of the two process-wide draw-item pools.
inline constexpr std::uint32_t kSkyDrawItemBlock = 2;
inline constexpr std::uint32_t kLightProbeDrawItemBlock = 16;

// A process-wide pool per item type, made on first use and destroyed at exit.
template <class T, std::uint32_t FirstBlock>
DrawItemPool<T>& SharedDrawItemPool()
{
    static DrawItemPool<T> pool(FirstBlock);
    return pool;
}

// Uploads a constant block through a content-hashed cache: the same bytes as the last upload only
// renew that entry's keep-alive count; other bytes reuse or make the entry of their hash. False
// only when the device's buffer pool could not make a buffer for new contents.
bool HashedConstantUpload(ContentHashCache& cache, std::uint32_t size, const void* data);

// A per-frame staging object of type T (with Clear()) that recorded frames may still read. On
// the render thread it is cleared in place; elsewhere a used object is handed to the recording
// frame, which deletes it on the render thread after that frame, and a fresh one takes its place.
template <class T>
class StagingHolder {
public:
    // Keeps a retired object alive until the frame recorded now has run.
    using Retain = std::function<void(const kor::shared_ptr<T>&)>;

    StagingHolder() : m_object(std::make_unique<T>()) {}

    T& Get() { return *m_object; }
    // A use since the last reset; count of uses.
    void MarkUsed()
    {
        ++m_uses;
        m_used = true;
    }
    bool WasUsed() const { return m_used; }
    std::uint32_t GetUseCount() const { return m_uses; }

    // The render thread is the thread that runs the context's GL work (this one when there is no
    // context or it is not deferred).
    void ResetForFrame(render::RenderContext* context)
    {
        const bool onRenderThread =
            !context || !context->IsDeferred() || render::RenderContext::IsOwnerThread(*context);
        ResetForFrame(onRenderThread, [context](const kor::shared_ptr<T>& old) { context->RetainResource(old); });
    }
    void ResetForFrame(bool onRenderThread, const Retain& retain)
    {
        if (onRenderThread) {
            m_object->Clear();
            m_used = false;
            return;
        }
        if (!m_used)
            return;
        kor::shared_ptr<T> old(m_object.release());
        m_object = std::make_unique<T>();
        m_uses = 0;
        m_used = false;
        if (retain)
            retain(old);
    }

private:
    std::unique_ptr<T> m_object;
    std::uint32_t m_uses = 0;
    bool m_used = false;
};

// Resize options of OrderArray.
enum OrderResizeOption : std::uint32_t {
    OrderResize_KeepIfAllocated = 1,  // without it an existing array is kept as it is
    OrderResize_CopyOld = 2,
    OrderResize_NoFill = 4,
};

// A count and an owned array of (index, key) pairs, first 32 entries of (0, 0).
class OrderArray {
public:
    struct Entry {
        std::uint32_t index = 0;
        std::int32_t key = 0;
        bool operator==(const Entry&) const = default;
    };

    OrderArray() { Resize(32, OrderResize_KeepIfAllocated); }

    void Resize(std::uint32_t count, std::uint32_t options);
    std::uint32_t GetCount() const { return m_count; }
    Entry* GetData() { return m_entries.get(); }
    Entry& operator[](std::uint32_t i) { return m_entries[i]; }

private:
    std::uint32_t m_count = 0;
    std::unique_ptr<Entry[]> m_entries;
};

// A count and an owned array of three-word entries.
class TripleArray {
public:
    struct Entry {
        std::uint32_t words[3] = {0, 0, 0};
        bool operator==(const Entry&) const = default;
    };

    // Equal count: entries zeroed in place; 0: freed; else allocated only when none exists.
    void Resize(std::uint32_t count);
    std::uint32_t GetCount() const { return m_count; }
    Entry* GetData() { return m_entries.get(); }

private:
    std::uint32_t m_count = 0;
    std::unique_ptr<Entry[]> m_entries;
};

}  // namespace kor::graphics

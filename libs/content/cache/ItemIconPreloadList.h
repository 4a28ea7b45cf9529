#pragma once

#include "content/cache/SqlKeyValueStore.h"
#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

// The item icons drawn most recently (at most 1,536), remembered between runs so that the object
// cache can draw them ahead of use while the game starts. Kept in the blob-layout store "ObjCache"
// (cache root) under the key "PreloadList". Main thread only.
//
// Icon key (u64): bits 0-16 item id, bits 18-19 icon style, bit 20 and bit 21 display flags,
// bits 22-45 icon value, every other bit 0.
//
// Stored value, 4 + 8 N bytes:
//   offset 0  u8      4
//   offset 1  u8      2
//   offset 2  u16 BE  N, the number of keys
//   offset 4  N x u64 LE  the keys, least recently used first
namespace kor {

struct ItemIconKey {
    std::uint32_t itemId = 0;     // 17 bits
    std::uint32_t style = 0;      // 2 bits
    bool flagA = false;           // bit 20
    bool flagB = false;           // bit 21
    std::uint32_t iconValue = 0;  // 24 bits

    std::uint64_t Pack() const;
    static ItemIconKey Unpack(std::uint64_t key);
};

// The sprite cache's side: the preload count of the entry drawn for an icon key.
class IconPreloadCounts {
public:
    // The entry's signed preload count (the entry is made when absent); null when there is none.
    virtual std::int32_t* GetPreloadCount(std::uint64_t key) = 0;

protected:
    ~IconPreloadCounts() = default;
};

class ItemIconPreloadList {
public:
    static constexpr std::size_t kCapacity = 1536;
    static constexpr std::uint64_t kSaveIntervalMs = 30000;
    static constexpr std::string_view kStoreName = "ObjCache";
    static constexpr std::string_view kKey = "PreloadList";

    // counts may be null (nothing is counted); it must outlive the list.
    explicit ItemIconPreloadList(IconPreloadCounts* counts = nullptr);
    // Saves the list when it has a store.
    ~ItemIconPreloadList();
    ItemIconPreloadList(const ItemIconPreloadList&) = delete;
    ItemIconPreloadList& operator=(const ItemIconPreloadList&) = delete;

    // Opens the store in subFolder of the cache root and queues the load of the stored list.
    // False when the store cannot be opened (the list then works without one).
    bool Load(std::string_view subFolder);

    // An icon was drawn. Ignored until the preload pass is done; a listed key moves to the end,
    // a new key is appended (dropping the least recently used one when full).
    void Touch(std::uint64_t key);

    // The object cache's preload pass has drawn every listed icon.
    void SetPreloadDone(bool done) { m_preloadDone = done; }
    bool IsPreloadDone() const { return m_preloadDone; }

    // Once per frame: saves a changed list at most once per 30,000 ms after the preload pass.
    void Update(std::uint64_t nowMs);
    // Queues the write of the list now (no store: nothing).
    void Save();

    // Appends the keys of a stored value; a value that does not start with 4, 2 is ignored.
    // Stops at the value's end and at the capacity. Returns whether the value was used.
    bool Decode(std::span<const std::uint8_t> value);
    std::vector<std::uint8_t> Encode() const;

    // Takes a key out of the list (an icon whose item is gone); not a change that needs a save.
    void Remove(std::uint64_t key);

    std::vector<std::uint64_t> GetKeys() const { return {m_order.begin(), m_order.end()}; }
    std::size_t GetSize() const { return m_order.size(); }
    bool IsChanged() const { return m_changed; }

private:
    struct Alive;
    void Append(std::uint64_t key);
    void AdjustCount(std::uint64_t key, int delta);

    IconPreloadCounts* m_counts;
    std::list<std::uint64_t> m_order;  // least recently used first
    std::unordered_map<std::uint64_t, std::list<std::uint64_t>::iterator> m_positions;
    bool m_changed = false;
    bool m_preloadDone = false;
    bool m_hasSaved = false;
    std::uint64_t m_lastSaveMs = 0;
    shared_ptr<SqlKeyValueStore> m_store;
    shared_ptr<Alive> m_alive;
};

}  // namespace kor

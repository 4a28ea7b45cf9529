#pragma once

#include "graphics/view/PassType.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::graphics {

// One draw of one pass: its sort key, the item it owns and the drawable that made it. Moving
// hands the item over; an entry that still holds an item when destroyed does not release it (the
// bucket decides when items go back).
struct DrawEntry {
    std::uint64_t key = 0;
    DrawObject* item = nullptr;
    RenderObject* source = nullptr;

    DrawEntry() = default;
    DrawEntry(std::uint64_t k, DrawObject* i, RenderObject* s) : key(k), item(i), source(s) {}
    DrawEntry(const DrawEntry&) = delete;
    DrawEntry& operator=(const DrawEntry&) = delete;
    DrawEntry(DrawEntry&& other) noexcept : key(other.key), item(std::exchange(other.item, nullptr)), source(other.source)
    {
    }
    // An item still held here is released before it is overwritten.
    DrawEntry& operator=(DrawEntry&& other) noexcept
    {
        if (this != &other) {
            ReleaseItem();
            key = other.key;
            item = std::exchange(other.item, nullptr);
            source = other.source;
        }
        return *this;
    }
    void ReleaseItem()
    {
        if (item != nullptr)
            std::exchange(item, nullptr)->Release();
    }
};

// Bit 0 of a bucket's flag word: reordered by program depth this frame.
inline constexpr std::uint32_t kBucketFlag_ProgramDepthSorted = 0x1;

struct Bucket {
    std::uint32_t flags = 0;
    std::uint32_t index = 0;
    std::int32_t sortKind = 0;
    std::vector<DrawEntry> entries;

    Bucket() = default;
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;
    ~Bucket() { ReleaseAll(); }

    void Add(std::uint64_t key, DrawObject* item, RenderObject* source) { entries.emplace_back(key, item, source); }
    // Removes [first, last), releasing their items; later entries move down in order. Returns first.
    std::vector<DrawEntry>::iterator Erase(std::vector<DrawEntry>::iterator first, std::vector<DrawEntry>::iterator last);
    // Releases every item and empties the vector, keeping its storage; the flag word returns to 0.
    void Clear();
    void ReleaseAll();

    // Keeps the entries in [first, last) for which keep(source, item) answers true, moving them to
    // the front in order; the companion range starting at companion (the same objects in the same
    // order) moves in step. Items overwritten by a move are released; the hidden entries left in
    // the two tails still hold theirs until the caller erases them. Answers the two new ends.
    template <class Keep>
    static std::pair<DrawEntry*, DrawEntry*> RemoveHiddenLockstep(DrawEntry* first, DrawEntry* last,
                                                                  DrawEntry* companion, Keep&& keep)
    {
        DrawEntry* write = first;
        DrawEntry* companionWrite = companion;
        for (DrawEntry* read = first; read != last; ++read, ++companion) {
            if (!keep(read->source, read->item))
                continue;
            if (write != read) {
                *write = std::move(*read);
                *companionWrite = std::move(*companion);
            }
            ++write;
            ++companionWrite;
        }
        return {write, companionWrite};
    }
};

// The 13 buckets of one pass type.
class BucketTable {
public:
    static constexpr std::int32_t kDefaultSortKinds[kBucketsPerTable] = {2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 5, 2, 2};

    BucketTable();
    // Releases the items of bucket 12 first, down to bucket 0.
    ~BucketTable();
    BucketTable(const BucketTable&) = delete;
    BucketTable& operator=(const BucketTable&) = delete;

    Bucket& operator[](std::size_t i) { return m_buckets[i]; }
    const Bucket& operator[](std::size_t i) const { return m_buckets[i]; }
    std::size_t CountEntries() const;

private:
    Bucket m_buckets[kBucketsPerTable];
};

// A draw list's reservation for one pass type: the sort kind of buckets 0, 1, 7 and 8 and the
// capacity of all 13.
struct BucketConfigEntry {
    std::uint8_t table = 0;
    std::uint64_t capacity = 0;
    std::int32_t sortKind = 0;
};

}  // namespace kor::graphics

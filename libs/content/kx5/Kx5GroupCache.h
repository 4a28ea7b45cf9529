#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/LoadResult.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace kor {

class Kx5ArchiveIndex;

// The held-group cache: decompressed group payloads kept in memory, least recently used first, under
// a byte budget and an age limit in client ticks. Loaders cut single files out of held groups
// through GetFile. Main thread only.
class Kx5GroupCache {
public:
    static constexpr std::int32_t kDefaultBudget = 67108864;
    static constexpr std::uint32_t kDefaultAgeLimit = 1024;

    // A held group: the version and CRC it was stored under and its payload.
    struct Payload {
        std::uint32_t version = 0;
        std::uint32_t crc = 0;
        Kx5BufferRef bytes;
    };

    // budget 0 holds without a byte limit.
    explicit Kx5GroupCache(std::int32_t budget = kDefaultBudget, std::uint32_t ageLimit = kDefaultAgeLimit);
    Kx5GroupCache(const Kx5GroupCache&) = delete;
    Kx5GroupCache& operator=(const Kx5GroupCache&) = delete;

    // Holds the payload as the most recently used group, replacing one held for the same group and
    // dropping least recently used groups while the budget is exceeded. A payload larger than the
    // whole budget is still held (alone), so that its loader can take it; the next Store drops it.
    void Store(std::uint32_t archive, std::uint32_t group, std::uint32_t version, std::uint32_t crc,
               Kx5BufferRef payload);

    // The held group when its version and CRC are still those the table gives; a stale one is
    // dropped. Marks the group used now. The pointer is valid until the next call that changes the
    // cache; null when not held.
    const Payload* Find(std::uint32_t archive, std::uint32_t group, const Kx5ArchiveIndex& table);

    // One file of a held group: Ready with out set, or Pending (out emptied) when the group is not
    // held. A single-file group is handed out whole and shared (release then drops it from the
    // cache); a file of a multi-file group is copied out at its position. Failed when the held
    // payload has no such file.
    const LoadResult& GetFile(Kx5BufferRef& out, std::uint32_t archive, std::uint32_t group, std::uint32_t file,
                              const Kx5ArchiveIndex& table, bool release);

    // Drops the held group (nothing when it is not held).
    void Drop(std::uint32_t archive, std::uint32_t group);

    // Drops every held group and gives the whole budget back; loaders keep the payloads they hold.
    void Clear();

    // Once per client tick: advances the tick and drops groups unused for the age limit that no
    // loader holds any more, oldest first, up to the first younger one.
    void Age();

    std::size_t GetCount() const { return m_entries.size(); }
    std::int32_t GetRemainingBudget() const { return m_remaining; }
    std::uint64_t GetTick() const { return m_tick; }

private:
    struct Entry {
        std::uint64_t key;
        Payload payload;
        std::uint32_t charged;
        std::uint64_t lastUse;
    };
    using List = std::list<Entry>;

    static std::uint64_t Key(std::uint32_t archive, std::uint32_t group)
    {
        return std::uint64_t{archive} | std::uint64_t{group} << 8;
    }
    void Remove(List::iterator entry);

    std::int32_t m_budget;
    std::int32_t m_remaining;
    std::uint32_t m_ageLimit;
    std::unordered_map<std::uint64_t, List::iterator> m_entries;
    List m_lru;  // least recently used first
    std::uint64_t m_tick = 0;
};

}  // namespace kor

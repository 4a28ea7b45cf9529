#pragma once

#include "content/assets/ModelBuildTask.h"
#include "core/LruCache.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/LargeDefinitionList.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kor::config {

// Finished models shared between the holders of one kind of model (NPC bodies, NPC heads, sky
// boxes, worn items), by a 64-bit key, with the builds still running for keys not cached yet. Each
// entry costs 1 of the capacity (0: unbounded); the least recently used entry goes first. Main
// thread only.
//
// A key may stand for several things when its owner packs them lossily (the NPC key packs state and
// id into 32 bits): such owners pass the whole identity as a tag, and an entry or pending build
// answers only to its own tag; another one with the same key counts as absent.
class ModelCache final : public DerivedObjectCache {
public:
    // The most pending entries one lookup looks at before its own key.
    static constexpr std::size_t kSweepLimit = 6;

    enum class Lookup : std::uint8_t {
        Miss,     // neither cached nor being built: the caller builds and records its task
        Pending,  // a build of the key is running
        Hit,      // the slot now holds the cached model
    };

    explicit ModelCache(std::int32_t capacity);

    // Sweeps up to kSweepLimit pending entries, then takes the key's own pending entry when it has
    // finished, then looks the key up: a hit moves the entry to the newest end and gives the slot
    // its model.
    Lookup Find(std::uint64_t key, util::AsyncModel& slot, std::uint64_t tag = 0);
    // Records the build of key at its sorted place; a key already pending keeps its first task.
    void AddPending(std::uint64_t key, shared_ptr<graphics::ModelBuildTask> task, std::uint64_t tag = 0);
    // Adds a finished model at the newest end, replacing the key's entry; with a capacity, evicts
    // the oldest entries until it fits. A model still held elsewhere survives its eviction.
    void Insert(shared_ptr<graphics::AssetModel> model, std::uint64_t key, std::uint64_t tag = 0);

    // Empties the pending list and the entries.
    void Clear() override;
    // One tick on: drops, from the oldest, entries unused for ticks ticks that only the cache holds;
    // stops at the first younger entry.
    void Age(std::uint32_t ticks) override;

    std::int32_t GetCapacity() const { return m_entries.GetBudget(); }
    // The entries that can still be added before eviction starts.
    std::int64_t GetRoom() const { return m_entries.GetRemaining(); }
    std::size_t Size() const { return m_entries.Size(); }
    std::size_t GetPendingCount() const { return m_pending.size(); }
    bool Contains(std::uint64_t key) const { return m_entries.Peek(key) != nullptr; }
    // The cached model of key without touching the use order; empty when absent.
    shared_ptr<graphics::AssetModel> Peek(std::uint64_t key) const;

private:
    struct PendingBuild {
        std::uint64_t key = 0;
        shared_ptr<graphics::ModelBuildTask> task;
        std::uint64_t tag = 0;
    };

    // A finished build's model goes into the cache when the task succeeded and the model reached
    // the wanted level.
    void TakeFinished(const PendingBuild& build);

    bool HasTag(std::uint64_t key, std::uint64_t tag) const;

    ::kor::LruCache<graphics::AssetModel> m_entries;
    // The tag of every entry with a non-zero one (stale ones of evicted keys are pruned now and then).
    std::unordered_map<std::uint64_t, std::uint64_t> m_tags;
    std::vector<PendingBuild> m_pending;  // ascending keys, one entry per key
};

}  // namespace kor::config

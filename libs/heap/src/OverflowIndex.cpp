/*
 * Maps overflow blocks to their pools across the process. The address picks one shard and only
 * that shard's mutex is taken, while a shared atomic count lets Find return early when no block is
 * listed.
 */
#include "heap/src/OverflowIndex.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace kor::memory {
namespace {
constexpr std::size_t kShards = 64;

// The alignment keeps two shards off one 64-byte line.
struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_map<const void*, BlockPool*> pools;
};

// Never destroyed: frees from the exit handlers of other libraries may still look in.
Shard* Shards()
{
    static Shard* const shards = new Shard[kShards];
    return shards;
}

std::atomic<std::uint64_t> g_count{0};

Shard& ShardOf(const void* p)
{
    auto address = reinterpret_cast<std::uintptr_t>(p);
    // The shift by 58 keeps the top 6 of 64 bits, giving 0 to 63, so it must change together with
    // kShards.
    return Shards()[((address >> 4) * 0x9E3779B97F4A7C15ull) >> 58];
}
}  // namespace

void OverflowIndex::Insert(void* p, BlockPool* pool)
{
    Shard& shard = ShardOf(p);
    std::lock_guard lock(shard.mutex);
    shard.pools[p] = pool;
    g_count.fetch_add(1, std::memory_order_relaxed);
}

void OverflowIndex::Erase(void* p)
{
    Shard& shard = ShardOf(p);
    std::lock_guard lock(shard.mutex);
    // Counts down only if an entry was really removed.
    if (shard.pools.erase(p) != 0)
        g_count.fetch_sub(1, std::memory_order_relaxed);
}

BlockPool* OverflowIndex::Find(const void* p)
{
    if (Count() == 0)
        return nullptr;
    Shard& shard = ShardOf(p);
    std::lock_guard lock(shard.mutex);
    auto found = shard.pools.find(p);
    return found == shard.pools.end() ? nullptr : found->second;
}

std::uint64_t OverflowIndex::Count() { return g_count.load(std::memory_order_relaxed); }

}  // namespace kor::memory

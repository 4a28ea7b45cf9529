/*
 * Holds group payloads in memory under a byte budget, with a list ordered from least to most
 * recently used and a map from key to list position. Store and Find both put the entry at the end
 * with the present tick, so eviction and Age work from the front. Find drops an entry whose
 * version or crc differs from the table's.
 */
#include "content/kx5/Kx5GroupCache.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Container.h"

#include <utility>

namespace kor {
namespace {

constexpr std::size_t kBuckets = 4097;

}  // namespace

Kx5GroupCache::Kx5GroupCache(std::int32_t budget, std::uint32_t ageLimit)
    : m_budget(budget), m_remaining(budget), m_ageLimit(ageLimit)
{
    m_entries.max_load_factor(1.0f);
    m_entries.reserve(kBuckets);
}

void Kx5GroupCache::Remove(List::iterator entry)
{
    // A budget of 0 means no limit, and m_remaining is then not kept.
    if (m_budget != 0)
        m_remaining += static_cast<std::int32_t>(entry->charged);
    // The key lives in the list node, so the map entry has to go first.
    m_entries.erase(entry->key);
    m_lru.erase(entry);
}

void Kx5GroupCache::Store(std::uint32_t archive, std::uint32_t group, std::uint32_t version, std::uint32_t crc,
                          Kx5BufferRef payload)
{
    const std::uint64_t key = Key(archive, group);
    if (auto found = m_entries.find(key); found != m_entries.end())
        Remove(found->second);
    const std::size_t size = payload ? payload->Size() : 0;
    // Payloads are capped far below 2 GiB; the charge still saturates rather than wrap.
    const auto charged = static_cast<std::uint32_t>(size < 0x7FFFFFFF ? size : 0x7FFFFFFF);
    if (m_budget != 0) {
        m_remaining -= static_cast<std::int32_t>(charged);
        // The new entry is charged before it joins the list, so it cannot evict itself. With
        // budget 100 holding 60 (older) and 30, storing 50 takes the 10 left to -40, and dropping
        // the 60 brings it to 20. A payload larger than the budget empties the list and is still
        // held.
        while (m_remaining < 0 && !m_lru.empty())
            Remove(m_lru.begin());
    }
    m_lru.push_back(Entry{key, Payload{version, crc, std::move(payload)}, charged, m_tick});
    m_entries.emplace(key, std::prev(m_lru.end()));
}

const Kx5GroupCache::Payload* Kx5GroupCache::Find(std::uint32_t archive, std::uint32_t group,
                                                  const Kx5ArchiveIndex& table)
{
    auto found = m_entries.find(Key(archive, group));
    if (found == m_entries.end())
        return nullptr;
    List::iterator entry = found->second;
    // Splicing keeps the iterator valid, so the map needs no change.
    m_lru.splice(m_lru.end(), m_lru, entry);
    entry->lastUse = m_tick;
    if (entry->payload.version != static_cast<std::uint32_t>(table.GetVersion(group)) ||
        entry->payload.crc != table.GetCrc(group)) {
        Remove(entry);
        return nullptr;
    }
    return &entry->payload;
}

const LoadResult& Kx5GroupCache::GetFile(Kx5BufferRef& out, std::uint32_t archive, std::uint32_t group,
                                         std::uint32_t file, const Kx5ArchiveIndex& table, bool release)
{
    out = nullptr;
    const Payload* held = Find(archive, group, table);
    if (!held || !held->bytes)
        return LoadResult::Pending();
    // The buffer may be shared with an earlier caller who left its read position elsewhere.
    held->bytes->SetReadPosition(0);
    if (table.GetFileCount(group) == 1) {
        out = held->bytes;
        if (release)
            Remove(m_entries.find(Key(archive, group))->second);
        return LoadResult::Ready();
    }
    ByteBuffer bytes;
    if (!Kx5Group::ExtractFile(bytes, held->bytes->Span(), table.GetFilePosition(group, file)))
        return LoadResult::Failed();
    out = MakeKx5Buffer(std::move(bytes));
    return LoadResult::Ready();
}

void Kx5GroupCache::Drop(std::uint32_t archive, std::uint32_t group)
{
    const auto found = m_entries.find(Key(archive, group));
    if (found != m_entries.end())
        Remove(found->second);
}

void Kx5GroupCache::Clear()
{
    m_entries.clear();
    m_lru.clear();
    m_remaining = m_budget;
}

void Kx5GroupCache::Age()
{
    ++m_tick;
    for (auto entry = m_lru.begin(); entry != m_lru.end();) {
        // The list is in order of last use, so the first young entry ends the walk. With a limit
        // of 5, an entry used at tick 10 is due at tick 15.
        if (m_tick - entry->lastUse < m_ageLimit)
            break;
        auto next = std::next(entry);
        if (!entry->payload.bytes || entry->payload.bytes.UseCount() == 1)
            Remove(entry);
        entry = next;
    }
}

}  // namespace kor

/*
 * Hands out sound loaders by key and drives their loading. GetSoundData looks in the cache, then
 * among the pending loads, and only then starts a new one. Update ticks both sets, moves pending
 * loaders into the cache once they are ready, and reports the keys of those that failed. Loaders
 * are shared, so a caller may still hold one after the store has dropped it.
 */
#include "audio/SoundDataStore.h"

#include <algorithm>
#include <limits>

namespace kor::audio {

SoundDataStore::SoundDataStore(AudioOutput& output, Kx5Client& content, const SoundArchives& archives)
    : m_output(output), m_content(content), m_archives(archives), m_pending(kInitialPendingSlots)
{
}

SoundDataStore::~SoundDataStore()
{
    // Data outliving the store must not reach the output, which goes after it.
    for (shared_ptr<SoundLoader>& loader : m_pending)
        if (loader)
            loader->Detach();
    auto* newest = m_cache.Newest();
    // The walk ends at the newest entry instead of following its link; an empty cache gives no
    // first entry and skips the loop.
    for (auto* entry = m_cache.Oldest(); entry; entry = entry == newest ? nullptr : entry->m_next)
        if (entry->m_value)
            entry->m_value->Detach();
    DropPending();
    m_cache.Clear();
}

shared_ptr<SoundLoader> SoundDataStore::GetSoundData(std::int32_t soundId, bool streamed)
{
    const std::uint64_t key = SoundLoader::MakeKey(soundId, streamed);
    if (auto* entry = m_cache.Find(key); entry && entry->m_value)
        return entry->m_value;
    for (const shared_ptr<SoundLoader>& loader : m_pending)
        if (loader && loader->GetKey() == key)
            return loader;
    auto loader = MakeShared<SoundLoader>(m_output, m_content, m_archives, soundId, streamed);
    // Finished loads leave an empty slot behind, which is reused first, so the vector grows only
    // when every slot is taken.
    auto slot = std::find_if(m_pending.begin(), m_pending.end(), [](const auto& l) { return !l; });
    if (slot != m_pending.end())
        *slot = loader;
    else
        m_pending.push_back(loader);
    return loader;
}

void SoundDataStore::Update(std::vector<std::uint64_t>& failedKeys)
{
    // Cached data goes on loading (a whole sound decodes its tail, a streamed one fetches its
    // chunks); data that fails there leaves the cache, so the next request loads it again.
    std::vector<LruCache<SoundLoader>::Entry*> failed;
    auto* newest = m_cache.Newest();
    for (auto* entry = m_cache.Oldest(); entry; entry = entry == newest ? nullptr : entry->m_next) {
        if (!entry->m_value)
            continue;
        entry->m_value->Tick();
        if (entry->m_value->IsFailed())
            failed.push_back(entry);
    }
    // Removal waits until the walk is over, since the walk still needs each entry's m_next. The
    // key is copied before the entry goes.
    for (auto* entry : failed) {
        failedKeys.push_back(entry->m_key);
        m_cache.Remove(entry);
    }
    for (shared_ptr<SoundLoader>& loader : m_pending) {
        if (!loader)
            continue;
        loader->Tick();
        if (loader->IsReady()) {
            // Ready does not mean fully loaded, so this may be an estimate for a streamed sound.
            // The cost is capped because the cache takes a signed 32-bit value.
            const std::uint64_t bytes = loader->ByteSize();
            const auto cost = static_cast<std::int32_t>(
                std::min<std::uint64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
            m_cache.Insert(loader, cost, loader->GetKey());
            loader.Reset();
        } else if (loader->IsFailed()) {
            failedKeys.push_back(loader->GetKey());
            loader.Reset();
        }
    }
}

void SoundDataStore::DropPending()
{
    for (shared_ptr<SoundLoader>& loader : m_pending)
        loader.Reset();
}

std::size_t SoundDataStore::PendingCount() const
{
    return static_cast<std::size_t>(std::count_if(m_pending.begin(), m_pending.end(), [](const auto& l) { return bool(l); }));
}

}  // namespace kor::audio

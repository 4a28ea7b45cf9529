#pragma once

#include "audio/SoundLoader.h"
#include "core/LruCache.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <vector>

namespace kor::audio {

// Loaded sound data by key, under a byte budget, and the loads still in progress. A sound is
// loaded once per key (id and streamed flag) and shared by every instance that plays it. Main
// thread.
class SoundDataStore {
public:
    static constexpr std::int32_t kBudgetBytes = 40 * 1024 * 1024;
    // Client ticks (180 s) an entry nothing else holds stays unused before it is dropped.
    static constexpr std::uint64_t kMaxIdleTicks = 9000;
    static constexpr std::size_t kInitialPendingSlots = 20;

    SoundDataStore(AudioOutput& output, Kx5Client& content, const SoundArchives& archives);
    SoundDataStore(const SoundDataStore&) = delete;
    SoundDataStore& operator=(const SoundDataStore&) = delete;
    // Loads go before the cache; loaders that others still hold live on with them.
    ~SoundDataStore();

    // The cached data (refreshed), the load in progress, or a new load of the sound.
    shared_ptr<SoundLoader> GetSoundData(std::int32_t soundId, bool streamed);
    // Once per drawn frame: ticks cached data (oldest first) and the loads; a ready load enters the
    // cache, a failed one is dropped and its key appended to failedKeys so that its waiting
    // instances end.
    void Update(std::vector<std::uint64_t>& failedKeys);
    // Once per client tick: drops the entries unused for maxIdle ticks that nothing else holds.
    void Trim(std::uint64_t maxIdle = kMaxIdleTicks) { m_cache.Trim(maxIdle); }
    // Forgets every load in progress (their holders keep them).
    void DropPending();

    std::size_t PendingCount() const;
    std::size_t CachedCount() const { return m_cache.Size(); }
    std::int64_t CachedBytes() const { return m_cache.GetBudget() - m_cache.GetRemaining(); }
    const LruCache<SoundLoader>& GetCache() const { return m_cache; }

private:
    AudioOutput& m_output;
    Kx5Client& m_content;
    SoundArchives m_archives;
    LruCache<SoundLoader> m_cache{kBudgetBytes};
    std::vector<shared_ptr<SoundLoader>> m_pending;
};

}  // namespace kor::audio

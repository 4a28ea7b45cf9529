#pragma once

#include "content/kx5/ArchiveDescriptor.h"

#include <cstdint>
#include <vector>

namespace kor::core {
class WorkerClock;
}

namespace kor {

class Kx5ContentClient;

// Makes sure every group of the archives tracked for preload reaches the disk cache, and reports
// how far that has come (loading-screen percentage, group counts, sizes, download speed). Stepped
// once per client tick by the client controller while the game state allows preloading; main
// thread only. Works through the content client's lookups and its disk cache's states.
class Kx5PreloadProgress {
public:
    enum State : std::int32_t { kGather = 0, kCount = 1, kFind = 2, kAsk = 3, kWait = 4, kComplete = 5 };

    struct Entry {
        bool wanted = true;
        std::uint64_t size = 0;
        std::uint32_t presentGroups = 0;
        std::uint32_t groups = 0;
        std::uint32_t fetchedGroups = 0;
        std::uint32_t missingGroups = 0;
        float weight = 0.0f;
    };

    // The tracked archives: enabled ones whose request priority is not 3, by priority. clock: the
    // speed samples' clock (the system clock when null).
    Kx5PreloadProgress(Kx5ContentClient& client, const config::ArchiveRegistry& archives,
                       core::WorkerClock* clock = nullptr);

    // One step per client tick.
    void Update();
    // Percent, 0 to 100.
    float GetFraction() const;
    double GetTotalMegabytes() const;
    double GetRemainingMegabytes() const;
    // Back to gathering (game state reset, lobby entered, texture format changed).
    void Reset();

    // The most requests kept outstanding; 0 stops the step (later instances keep it 0).
    void SetOutstandingLimit(std::uint32_t limit) { m_limit = limit; }
    std::uint32_t GetOutstandingLimit() const { return m_limit; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    std::int32_t GetState() const { return m_state; }
    std::uint32_t GetTotalGroups() const { return m_totalGroups; }
    std::uint32_t GetDoneGroups() const { return m_doneGroups; }
    std::uint64_t GetTotalSizeEstimate() const { return m_totalSize; }
    float GetSpeed() const { return m_speed; }
    // Whole MiB of the tracked archives present now: an archive counts the share that was present
    // at its first scan and, of the missing share, the part fetched since (in full when nothing was
    // missing or it has no groups). 0 until the first scan has finished.
    std::int32_t GetAvailableMegabytes() const { return AvailableMegabytes(m_state, m_entries); }
    static std::int32_t AvailableMegabytes(std::int32_t state, const std::vector<Entry>& entries);
    std::size_t GetOutstandingCount() const { return m_items.size(); }
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    const std::vector<config::ArchiveDescriptor*>& GetTracked() const { return m_tracked; }

private:
    struct Item {
        config::ArchiveDescriptor* descriptor = nullptr;
        std::uint32_t group = 0;
        std::int32_t tracked = -1;
        bool fetched = false;
    };
    // Result of looking for the next archive to scan.
    enum class Advance { Found, End, Wait };

    bool Gather();
    void Count();
    Advance AdvanceArchive();
    bool FindNextGroup(std::uint32_t& group);
    bool IsScannable(const config::ArchiveDescriptor& descriptor) const;
    bool IsFileSettled(const config::ArchiveDescriptor& descriptor) const;
    std::uint64_t NowMs() const;

    Kx5ContentClient& m_client;
    core::WorkerClock* m_clock;
    std::vector<config::ArchiveDescriptor*> m_tracked;
    std::uint32_t m_limit = 0;
    std::int32_t m_current = -1;
    std::vector<std::uint32_t> m_currentGroups;
    bool m_hasArchive = false;
    bool m_hasTable = false;
    std::int32_t m_position = -1;
    std::vector<Item> m_items;
    std::uint64_t m_totalSize = 0;
    std::uint64_t m_lastSampleMs = 0;
    std::uint64_t m_lastBytes = 0;
    bool m_firstSample = true;
    float m_speed = 0.0f;
    std::vector<Entry> m_entries;
    std::int32_t m_state = kGather;
    std::uint32_t m_totalGroups = 0;
    std::uint32_t m_doneGroups = 0;
    bool m_enabled = true;
};

}  // namespace kor

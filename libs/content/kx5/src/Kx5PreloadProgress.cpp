/*
 * Preloads a chosen set of archives and reports how far that has come. Repeated Update calls drive
 * a state machine: gather the master index and the tables, count the groups the disk cache lacks,
 * find and ask for groups in turn, wait for the last answers, complete. m_tracked and m_entries
 * run in parallel, so one index names an archive and its figures. m_current and m_position hold
 * the place between calls, because a step that finds something not ready returns and is tried
 * again by a later Update. The getters work out percentages and megabytes from the entries.
 */
#include "content/kx5/Kx5PreloadProgress.h"

#include "content/cache/Kx5DiskCache.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5ContentClient.h"
#include "core/net/Socket.h"
#include "core/workers/WorkerClock.h"

#include <algorithm>

namespace kor {
namespace {

// Update calls that come sooner than this after the last sample leave the speed figure as it is.
constexpr std::uint64_t kSpeedIntervalMs = 2500;

}  // namespace

Kx5PreloadProgress::Kx5PreloadProgress(Kx5ContentClient& client, const config::ArchiveRegistry& archives,
                                       core::WorkerClock* clock)
    : m_client(client), m_clock(clock ? clock : &core::WorkerClock::System())
{
    // Null slots, archives without a set priority and those with priority 3 are left out. The
    // stable sort below puts lower numbers first and keeps the byId order among equals.
    for (config::ArchiveDescriptor* descriptor : archives.byId) {
        if (descriptor && descriptor->prioritySet && config::RequestPriority(*descriptor) != 3)
            m_tracked.push_back(descriptor);
    }
    std::stable_sort(m_tracked.begin(), m_tracked.end(), [](const auto* a, const auto* b) {
        return config::RequestPriority(*a) < config::RequestPriority(*b);
    });
    m_entries.resize(m_tracked.size());
}

std::uint64_t Kx5PreloadProgress::NowMs() const
{
    return m_clock->NowNanoseconds() / 1000000u;
}

// Goes back to the first state. -1 in m_current lets Count begin at index 0, since it starts at
// m_current + 1.
void Kx5PreloadProgress::Reset()
{
    m_state = kGather;
    m_position = -1;
    m_current = -1;
    m_hasArchive = false;
    m_hasTable = false;
    m_items.clear();
    m_doneGroups = 0;
    for (Entry& entry : m_entries)
        entry.presentGroups = 0;
}

// An archive needs a size estimate, and an override must not be below it. With an estimate of 500,
// overrides of 0 and 600 pass and 300 does not.
bool Kx5PreloadProgress::IsScannable(const config::ArchiveDescriptor& descriptor) const
{
    return descriptor.sizeEstimate != 0 && (descriptor.sizeOverride == 0 || descriptor.sizeOverride >= descriptor.sizeEstimate);
}

// Also false when there is no disk cache, which is why Count can use its cache pointer without a
// null test once this has returned true.
bool Kx5PreloadProgress::IsFileSettled(const config::ArchiveDescriptor& descriptor) const
{
    Kx5DiskCache* cache = m_client.GetDiskCache();
    return cache && cache->IsFileReady(descriptor.id) && !cache->NeedsVerification(descriptor.id);
}

// One step of the preload. While disabled it still gathers and counts, so the figures become
// known, but it goes no further; a limit of 0 stops it in any state.
void Kx5PreloadProgress::Update()
{
    if ((!m_enabled && m_state > kCount) || m_limit == 0 || m_state == kComplete)
        return;

    for (std::size_t i = 0; i < m_items.size();) {
        Item& item = m_items[i];
        bool queued = false;
        const LoadResult& result = m_client.GetCacheState(*item.descriptor, item.group, 0, queued);
        // Anything but pending frees the slot and counts the group as present. fetched remembers
        // that a request was queued at some point, so that only those groups raise fetchedGroups.
        if (result.IsPending()) {
            item.fetched = item.fetched || queued;
            ++i;
            continue;
        }
        Entry& entry = m_entries[static_cast<std::size_t>(item.tracked)];
        ++entry.presentGroups;
        if (item.fetched && entry.missingGroups > 0)
            ++entry.fetchedGroups;
        ++m_doneGroups;
        // i is not advanced here, because the next item has moved into this place.
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    }

    const std::uint64_t now = NowMs();
    if (now - m_lastSampleMs >= kSpeedIntervalMs) {
        const std::uint64_t elapsed = now - m_lastSampleMs;
        m_lastSampleMs = now;
        m_speed = 0.0f;
        if (m_client.IsWorkerRunning() && m_client.GetConnectionAttempts() == 0) {
            const std::uint64_t bytes = hal::SocketStats::Get().bytesReceived.load();
            const std::uint64_t before = m_firstSample ? 0 : m_lastBytes;
            // MiB per second: 5,242,880 bytes over 2,500 ms are 5 MiB in 2.5 s, so 2.0. While the
            // worker is not running or the connection attempts are not 0, the speed stays at 0.
            m_speed = static_cast<float>(static_cast<double>(bytes - before) / 1048576.0 /
                                         (static_cast<double>(elapsed) / 1000.0));
            m_lastBytes = bytes;
            m_firstSample = false;
        }
    }

    if (m_state == kWait) {
        if (!m_items.empty())
            return;
        // With no item left, the figures are set to their full values, so groups that got their
        // answer without ever becoming an item do not leave the progress short.
        m_doneGroups = m_totalGroups;
        for (Entry& entry : m_entries) {
            if (entry.wanted) {
                entry.presentGroups = entry.groups;
                entry.fetchedGroups = entry.missingGroups;
            }
        }
        m_state = kComplete;
        return;
    }

    // Only pending groups take a slot, so a single Update can pass over many groups that are
    // already there before m_limit items are waiting or the groups run out.
    while (m_items.size() < m_limit) {
        switch (m_state) {
        case kGather:
            if (!Gather())
                return;
            break;
        case kCount:
            Count();
            // Count either met an archive that is not ready (still kCount), found nothing left to
            // load (kWait) or finished while preloading is disabled.
            if (m_state == kCount || m_state == kWait || !m_enabled)
                return;
            break;
        case kFind: {
            std::uint32_t group = 0;
            // Either the last archive is done and the state is now kWait, or something is not
            // ready and the state stays kFind for the next Update.
            if (!FindNextGroup(group))
                return;
            m_state = kAsk;
            break;
        }
        case kAsk: {
            // Uses the place that FindNextGroup left in m_current and m_position; both stay
            // unchanged between kFind and kAsk.
            config::ArchiveDescriptor* descriptor = m_tracked[static_cast<std::size_t>(m_current)];
            const std::uint32_t group = m_currentGroups[static_cast<std::size_t>(m_position)];
            bool queued = false;
            if (m_client.GetCacheState(*descriptor, group, 0, queued).IsPending())
                m_items.push_back({descriptor, group, m_current, queued});
            m_state = kFind;
            break;
        }
        default:
            return;
        }
    }
}

// Needs the master index and the table of every tracked archive. If one is missing it returns
// false, and the next try adds up the totals from zero again.
bool Kx5PreloadProgress::Gather()
{
    const Kx5MasterIndex* master = nullptr;
    if (m_client.GetMasterIndex(master).IsPending())
        return false;
    m_totalSize = 0;
    m_totalGroups = 0;
    for (std::size_t i = 0; i < m_tracked.size(); ++i) {
        const config::ArchiveDescriptor& descriptor = *m_tracked[i];
        const Kx5ArchiveIndex* table = nullptr;
        if (!m_client.GetArchiveIndex(table, descriptor).IsReady())
            return false;
        m_totalGroups += table->GetGroupCount();
        const std::uint64_t figure = descriptor.sizeOverride ? descriptor.sizeOverride : descriptor.sizeEstimate;
        m_totalSize += figure;
        Entry& entry = m_entries[i];
        entry.groups = table->GetGroupCount();
        // The table's own total is preferred; the configured figure stands in when the table gives
        // none. m_totalSize uses the configured figure in either case.
        entry.size = table->GetTotalSize() > 0 ? static_cast<std::uint64_t>(table->GetTotalSize()) : figure;
        entry.wanted = descriptor.wanted;
    }
    // Weights by size in KiB. With every size under 1 KiB there is nothing to weigh: all stay 0.
    std::uint64_t sum = 0;
    for (const Entry& entry : m_entries)
        sum += entry.wanted ? entry.size : 0;
    const std::uint64_t total = sum >> 10;
    float weights = 0.0f;
    std::int32_t last = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        entry.weight = entry.wanted && total != 0
                           ? static_cast<float>(static_cast<double>(entry.size >> 10) / static_cast<double>(total))
                           : 0.0f;
        weights += entry.weight;
        if (entry.wanted)
            last = static_cast<std::int32_t>(i);
    }
    // The last wanted archive takes what rounding down to KiB lost, so the weights add up to 1.
    // Two archives of 1,536 bytes give a total of 3 KiB and 1/3 each; the last one is raised to
    // 2/3.
    if (last >= 0 && total != 0)
        m_entries[static_cast<std::size_t>(last)].weight += 1.0f - weights;
    m_speed = 0.0f;
    m_firstSample = true;
    m_state = kCount;
    return true;
}

// Compares each table with the disk cache. m_current is the last archive handled, so after an
// early return for an unsettled file the next call resumes at that file instead of counting
// earlier ones twice.
void Kx5PreloadProgress::Count()
{
    Kx5DiskCache* cache = m_client.GetDiskCache();
    for (std::size_t i = static_cast<std::size_t>(m_current + 1); i < m_tracked.size(); ++i) {
        config::ArchiveDescriptor& descriptor = *m_tracked[i];
        if (!IsFileSettled(descriptor))
            return;
        m_current = static_cast<std::int32_t>(i);
        if (!IsScannable(descriptor))
            continue;
        const Kx5ArchiveIndex* table = nullptr;
        if (!m_client.GetArchiveIndex(table, descriptor).IsReady())
            return;
        std::uint32_t missing = 0;
        for (const std::uint32_t group : table->GetGroupIds())
            missing += cache->GetGroupState(descriptor.id, static_cast<std::int32_t>(group)) == Kx5DiskCache::kMissing;
        cache->SetMissingCount(descriptor.id, missing);
        Entry& entry = m_entries[i];
        // Capped at the group count, so the subtraction below cannot wrap around.
        entry.missingGroups = std::min(entry.groups, missing);
        entry.presentGroups = entry.groups - entry.missingGroups;
        m_doneGroups += entry.presentGroups;
    }
    m_current = -1;
    m_hasArchive = false;
    m_hasTable = false;
    m_position = -1;
    // The result can be ignored: after Wait or End m_hasArchive is false, and FindNextGroup calls
    // this again and gets its own answer.
    AdvanceArchive();
    // Set before GetFraction is called, which up to kCount reports only the counting share and
    // could not reach 100.
    m_state = kFind;
    if (GetFraction() == 100.0f)
        m_state = kWait;
}

// Moves on to the next wanted, scannable archive in priority order. m_current changes only on
// Found and End, so after Wait the same archive is looked at again and none is skipped.
Kx5PreloadProgress::Advance Kx5PreloadProgress::AdvanceArchive()
{
    for (std::size_t i = static_cast<std::size_t>(m_current + 1); i < m_tracked.size(); ++i) {
        const config::ArchiveDescriptor& descriptor = *m_tracked[i];
        if (!descriptor.wanted || !IsScannable(descriptor))
            continue;
        // The file is counted and verified before its groups are asked for: try again next tick.
        if (!IsFileSettled(descriptor))
            return Advance::Wait;
        m_current = static_cast<std::int32_t>(i);
        m_hasArchive = true;
        m_hasTable = false;
        m_position = -1;
        return Advance::Found;
    }
    m_current = static_cast<std::int32_t>(m_tracked.size());
    m_hasArchive = false;
    return Advance::End;
}

bool Kx5PreloadProgress::FindNextGroup(std::uint32_t& group)
{
    // Each round returns or finishes one archive, so an archive with an empty table simply leads
    // to the next. The bound leaves room for all tracked archives and the round that meets the
    // end.
    for (std::size_t guard = 0; guard <= m_tracked.size() + 1; ++guard) {
        if (!m_hasArchive) {
            const Advance advance = AdvanceArchive();
            if (advance == Advance::End) {
                m_state = kWait;
                return false;
            }
            if (advance == Advance::Wait)
                return false;
        }
        if (!m_hasTable) {
            const Kx5ArchiveIndex* table = nullptr;
            if (!m_client.GetArchiveIndex(table, *m_tracked[static_cast<std::size_t>(m_current)]).IsReady())
                return false;
            const auto ids = table->GetGroupIds();
            // The ids are copied so that m_position indexes a fixed list over many Update calls.
            m_currentGroups.assign(ids.begin(), ids.end());
            m_hasTable = true;
            m_position = -1;
        }
        ++m_position;
        if (m_position < static_cast<std::int32_t>(m_currentGroups.size())) {
            group = m_currentGroups[static_cast<std::size_t>(m_position)];
            return true;
        }
        m_hasArchive = false;
    }
    return false;
}

// Counting fills the first 10 percent and loading the other 90. With 2 of 4 archives counted it
// gives 5. Later, weights of 0.75 (half present) and 0.25 (complete) sum to 0.625, which gives
// 0.625 * 0.9 + 0.1, or 66.25. Unwanted archives have weight 0 and add nothing.
float Kx5PreloadProgress::GetFraction() const
{
    if (m_state <= kCount) {
        if (m_tracked.empty())
            return 10.0f;
        return static_cast<float>(m_current + 1) / static_cast<float>(m_tracked.size()) * 0.1f * 100.0f;
    }
    double sum = 0.0;
    for (const Entry& entry : m_entries) {
        const double share = entry.wanted ? (entry.groups ? std::min(double(entry.presentGroups) / entry.groups, 1.0) : 0.0)
                                          : 1.0;
        sum += share * entry.weight;
    }
    return static_cast<float>((sum * 0.9 + 0.1) * 100.0);
}

double Kx5PreloadProgress::GetTotalMegabytes() const
{
    double total = 0.0;
    for (const Entry& entry : m_entries)
        total += entry.wanted ? static_cast<double>(entry.size) : 0.0;
    return total / 1048576.0;
}

// Estimates by group counts, as if groups were equal in size. For 100 MiB in 200 groups with 50
// missing and 20 of those fetched, 0.6 * 0.25 of the size remains, 15 MiB.
double Kx5PreloadProgress::GetRemainingMegabytes() const
{
    double remaining = 0.0;
    for (const Entry& entry : m_entries) {
        if (!entry.wanted || entry.missingGroups == 0)
            continue;
        const double left = 1.0 - std::min(double(entry.fetchedGroups) / entry.missingGroups, 1.0);
        const double share = entry.groups ? std::min(double(entry.missingGroups) / entry.groups, 1.0) : 0.0;
        remaining += left * share * static_cast<double>(entry.size);
    }
    return remaining / 1048576.0;
}

// The counterpart of the remaining size: groups present from the start plus those fetched since.
// The same 100 MiB archive gives 0.75 + 0.25 * 0.4, so 85. Before kFind the missing groups are not
// fully counted, hence 0. The bytes are summed first and rounded down to whole MiB once.
std::int32_t Kx5PreloadProgress::AvailableMegabytes(std::int32_t state, const std::vector<Entry>& entries)
{
    if (state < kFind)
        return 0;
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries) {
        if (!entry.wanted)
            continue;
        const float fetched = entry.missingGroups != 0
                                  ? std::min(static_cast<float>(entry.fetchedGroups) / static_cast<float>(entry.missingGroups), 1.0f)
                                  : 1.0f;
        const float missing = entry.groups != 0
                                  ? std::min(static_cast<float>(entry.missingGroups) / static_cast<float>(entry.groups), 1.0f)
                                  : 0.0f;
        const double share = static_cast<double>(1.0f - missing) + static_cast<double>(missing * fetched);
        bytes += static_cast<std::uint64_t>(share * static_cast<double>(entry.size));
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes >> 20));
}

}  // namespace kor

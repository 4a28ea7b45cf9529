/*
 * Answers content lookups from the nearest source that can help: the group cache in memory, then
 * the disk cache, then a request to the transport worker. A lookup first needs the archive's index
 * table, and that needs the master index; until both are there it returns Pending and the caller
 * asks again. ConsultDiskCache decides between disk and network, and OnCacheRead and OnCacheMiss
 * finish the reads it queued. They share the table states, the read counters and the read maps, so
 * every counted read has to be matched by one ForgetDiskRead.
 */
#include "content/kx5/Kx5ContentClient.h"

#include "content/kx5/Kx5HttpRequestClient.h"
#include "content/kx5/Kx5Messages.h"
#include "content/kx5/Kx5Worker.h"
#include "content/kx5/src/Kx5Log.h"
#include "core/workers/WorkerClock.h"
#include "core/workers/WorkerManager.h"

#include <algorithm>
#include <thread>
#include <utility>

// Sections: construction and session; the lookups (readiness, groups, cache states); the disk
// consultation and the disk cache's results. Requests, Update and the worker's replies are in
// Kx5ContentPump.cpp.
namespace kor {

// ---- Construction and session ----------------------------------------------------------------

Kx5ContentClient::Kx5ContentClient(Setup setup)
    : m_setup(std::move(setup)),
      m_workers(nullptr),
      m_clock(m_setup.clock ? m_setup.clock : &core::WorkerClock::System()),
      m_archives(m_setup.archives)
{
    // Encodes the Connect message into m_outgoing; the constructor itself posts nothing.
    ComposeConnect();
    m_workers = m_setup.workers ? m_setup.workers : &core::WorkerManager::Get();
    // One empty registry serves every client set up without archives, so m_archives is non-null
    // and Find can dereference it unchecked.
    static config::ArchiveRegistry empty;
    if (!m_archives)
        m_archives = &empty;
    m_httpMasterWanted = !m_setup.httpBase.empty();
    m_worker = m_setup.worker;
    if (!m_worker) {
        std::shared_ptr<Kx5HttpClient> http = m_setup.http;
        // Without an HTTP base address no HTTP client is made, and the worker then refuses HTTP
        // requests.
        if (!http && m_httpMasterWanted)
            http = std::make_shared<Kx5HttpRequestClient>();
        m_worker = MakeShared<Kx5Worker>(std::move(http));
    }
    // The sink and the build have to be in place before the worker gets its first message. The
    // sink captures this, which is why the destructor clears it.
    m_worker->SetReplySink([this](core::MessageBuffer& message) { HandleWorkerMessage(message); });
    m_worker->SetBuild(m_setup.build);
    if (!m_workers->StartWorker("Kx5WorkerThread", m_worker)) {
        // Without a worker every lookup stays Pending; nothing is posted.
        Kx5Log(kLogError, "content client: the transport worker cannot start");
        m_worker->SetReplySink(nullptr);
        m_worker = nullptr;
    }
}

Kx5ContentClient::~Kx5ContentClient()
{
    // The worker is stopped before its sink is cleared, and the disk cache goes before the group
    // cache because OnCacheRead stores disk results there.
    if (m_worker) {
        m_worker->Stop();
        m_worker->SetReplySink(nullptr);
    }
    m_diskCache.reset();
    m_groupCache.reset();
}

void Kx5ContentClient::ComposeConnect()
{
    // Takes everything from m_setup and replaces m_outgoing, so a changed setting has to be in
    // m_setup before the call, as ResetSession does with the handshake.
    Kx5::ConnectMessage connect;
    connect.primaryAddress = m_setup.primaryAddress;
    connect.httpBase = m_setup.httpBase;
    connect.secondaryAddress = m_setup.secondaryAddress;
    connect.product = m_setup.product;
    connect.handshake = m_setup.handshake;
    connect.announcedCount = m_setup.announcedCount;
    m_outgoing = connect.Encode();
}

void Kx5ContentClient::ResetSession(const SessionReset& reset)
{
    // Requests of the old session are forgotten; late answers for them change nothing.
    for (auto& requests : m_requests)
        requests.clear();
    for (auto& queue : m_queues)
        queue.clear();
    m_inFlight = {};
    ResetMasterIndex();
    m_setup.languageCode = reset.languageCode;
    // Verification states return to idle, so PrepareArchive has to ask for a new scan of each
    // archive. The language is changed between Stop and Init, while the cache is stopped.
    if (m_diskCache) {
        for (std::uint32_t i = 0; i < kArchiveCount; ++i)
            m_diskCache->SetVerificationState(i, Kx5DiskCache::kIdle);
        m_diskCache->Stop();
        m_diskCache->SetLanguage(reset.languageCode);
        m_diskCache->Init();
    }
    // An empty handshake in the reset keeps the one from the previous session.
    if (!reset.handshake.empty())
        m_setup.handshake = reset.handshake;
    // A new Connect makes the worker drop its connection and log in again.
    ComposeConnect();
}

void Kx5ContentClient::SetMaintenanceAllowed(bool allowed)
{
    if (m_diskCache)
        m_diskCache->SetMaintenanceAllowed(allowed);
}

bool Kx5ContentClient::IsWorkerRunning() const
{
    // Also false after a failed start, because the constructor then sets m_worker to null.
    return m_worker && m_worker->IsStarted() && !m_worker->IsFinished();
}

std::uint64_t Kx5ContentClient::NowMs() const
{
    // Integer division drops the fraction: 2,500,000 ns gives 2 ms.
    return m_clock->NowNanoseconds() / 1000000u;
}

const config::ArchiveDescriptor* Kx5ContentClient::Find(std::uint32_t archive) const
{
    return m_archives->Find(archive);
}

void Kx5ContentClient::Publish(std::uint32_t archive)
{
    // The copy is made before the lock is taken, so readers wait only for the pointer exchange. A
    // table that is not loaded publishes null, which withdraws the earlier snapshot.
    std::shared_ptr<const Kx5ArchiveIndex> table;
    if (m_tables[archive].IsLoaded())
        table = std::make_shared<const Kx5ArchiveIndex>(m_tables[archive]);
    std::lock_guard lock(m_publishedMutex);
    m_published[archive] = std::move(table);
}

std::shared_ptr<const Kx5ArchiveIndex> Kx5ContentClient::GetPublishedTable(std::uint32_t archive)
{
    if (archive >= kArchiveCount)
        return nullptr;
    // The returned pointer shares ownership, so a reader keeps its snapshot even when Publish
    // replaces it a moment later.
    std::lock_guard lock(m_publishedMutex);
    return m_published[archive];
}

// ---- Lookups ---------------------------------------------------------------------------------

const LoadResult& Kx5ContentClient::IsArchiveReady(const config::ArchiveDescriptor& archive)
{
    // Readiness has a side effect: asking about an archive whose table is not loaded also requests
    // that table. The id is checked against kArchiveCount before it indexes the arrays below.
    const std::uint32_t id = archive.id;
    // An archive the master index does not list has no table to ask for.
    if (!m_master || id >= kArchiveCount || !m_master->GetEntry(id))
        return LoadResult::Pending();
    if (!m_tables[id].IsLoaded())
        return RequestTable(archive);
    // The result is ignored on purpose: a core table that is not loaded does not keep the archive
    // from being Ready.
    if (m_diskCache && m_diskCache->HasCoreFile(id) && !m_coreTables[id].IsLoaded())
        RequestTable(archive);
    return LoadResult::Ready();
}

const LoadResult& Kx5ContentClient::GetArchiveIndex(const Kx5ArchiveIndex*& out,
                                                    const config::ArchiveDescriptor& archive)
{
    const LoadResult& result = IsArchiveReady(archive);
    // The pointer leads into m_tables, so a later load of this table changes what it shows.
    // GetPublishedTable gives a snapshot that stays as it is.
    out = result.IsReady() ? &m_tables[archive.id] : nullptr;
    return result;
}

const Kx5ArchiveIndex* Kx5ContentClient::FindLoadedIndex(const config::ArchiveDescriptor& archive)
{
    // Looks without asking: unlike GetArchiveIndex, this requests nothing when the table is not
    // loaded.
    if (!m_master || archive.id >= kArchiveCount || !m_master->GetEntry(archive.id))
        return nullptr;
    return m_tables[archive.id].IsLoaded() ? &m_tables[archive.id] : nullptr;
}

const LoadResult& Kx5ContentClient::GetMasterIndex(const Kx5MasterIndex*& out)
{
    out = m_master.get();
    return m_master ? LoadResult::Ready() : LoadResult::Pending();
}

const LoadResult& Kx5ContentClient::RequestTable(const config::ArchiveDescriptor& archive)
{
    const std::uint32_t id = archive.id;
    // Table states above 1 mean the worker has been asked (2) or the table is loaded (3).
    // Otherwise the disk cache is consulted first, with -1 standing for the table itself, and only
    // a false answer leads to the network.
    if (m_tableStates[id] > 1 || ConsultDiskCache(archive, -1, 0, 1))
        return LoadResult::Pending();
    PostTableRequest(id);
    return LoadResult::Pending();
}

void Kx5ContentClient::PostTableRequest(std::uint32_t archive)
{
    const Kx5MasterEntry* entry = m_master ? m_master->GetEntry(archive) : nullptr;
    // A table that keeps failing to decode is not asked for again until the next master index.
    if (!entry || m_tableFailures[archive] >= kTableRetries)
        return;
    // The CRC and digest come from the master index, so the answer is measured against what that
    // index lists.
    Post(Kx5::EncodeGetReferenceTable(static_cast<std::uint8_t>(archive), entry->crc,
                                      std::span<const std::uint8_t, 64>(entry->digest)));
    // State 2 makes RequestTable return early, so lookups repeated every tick do not post the same
    // request again.
    m_tableStates[archive] = 2;
}

const LoadResult& Kx5ContentClient::CheckGroupListed(std::uint32_t archive, std::uint32_t group) const
{
    const Kx5ArchiveIndex& table = m_tables[archive];
    // A single-entry table accepts any group id, so the range and version tests do not apply to
    // it.
    if (table.IsSingleEntry())
        return LoadResult::Ready();
    // The comparison is made in signed 64 bits: group 3,000,000,000 stays positive, and a negative
    // highest id would lie below group 0. A version of -1 marks an id that is in range but not
    // listed.
    if (static_cast<std::int64_t>(group) > table.GetHighestGroupId() || table.GetVersion(group) == -1)
        return LoadResult::Failed();
    return LoadResult::Ready();
}

const LoadResult& Kx5ContentClient::GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive,
                                             std::uint32_t group, std::uint32_t file, std::uint8_t priority,
                                             std::uint8_t requestClass, bool release, bool wait)
{
    out = nullptr;
    const LoadResult& ready = IsArchiveReady(archive);
    if (!ready.IsReady())
        return ready;
    const std::uint32_t id = archive.id;
    const Kx5ArchiveIndex& table = m_tables[id];
    if (!table.IsFileValid(group, file))
        return LoadResult::Failed();
    if (m_groupCache) {
        // Pending here means the group cache cannot answer, and the search goes on. Ready and
        // Failed are both final and returned as they are.
        const LoadResult& held = m_groupCache->GetFile(out, id, group, file, table, release);
        if (!held.IsPending())
            return held;
    }
    const auto groupKey = static_cast<std::int32_t>(group);
    // False means the disk cache will not deliver the group, so it is queued for the network. True
    // means waiting, either for a read or for room to start one.
    if (!ConsultDiskCache(archive, groupKey, priority, requestClass)) {
        QueueRequest(archive, group, priority, requestClass);
        return LoadResult::Pending();
    }
    // Waiting makes sense only while a read of this group is recorded. ConsultDiskCache also
    // returns true when the group is busy or the read limit is reached, and it does not record
    // priority 3 reads, so those cases return at once.
    if (!wait || !m_diskCache || !m_diskReadMaps[id].contains(groupKey))
        return LoadResult::Pending();
    // Bounded by the client clock and by a number of passes (a clock that stands still ends it
    // too): a disk read that does not come back in time leaves the lookup Pending.
    const std::uint64_t deadline = NowMs() + kDiskWaitMs;
    for (std::uint32_t pass = 0; pass < kDiskWaitPasses && NowMs() < deadline; ++pass) {
        // Results have to be pumped inside the loop: a finished read reaches the group cache
        // through OnCacheRead, where the next GetFile finds it.
        m_diskCache->PumpResults();
        if (m_groupCache && m_groupCache->GetFile(out, id, group, file, table, release).IsReady())
            return LoadResult::Ready();
        // The record is gone but the file is still not available, so the read has ended without
        // helping and further passes would gain nothing.
        if (!m_diskReadMaps[id].contains(groupKey))
            break;
        std::this_thread::yield();
    }
    return LoadResult::Pending();
}

const LoadResult& Kx5ContentClient::RequestFile(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                                std::uint32_t file, std::uint8_t priority, std::uint8_t requestClass)
{
    // Starts the fetch of a file's group without handing out data. Ready means the group is held
    // in memory; a copy on disk alone gives Pending and queues a read.
    const LoadResult& ready = IsArchiveReady(archive);
    if (!ready.IsReady())
        return ready;
    const Kx5ArchiveIndex& table = m_tables[archive.id];
    if (!table.IsFileValid(group, file))
        return LoadResult::Failed();
    if (m_groupCache && m_groupCache->Find(archive.id, group, table))
        return LoadResult::Ready();
    if (!ConsultDiskCache(archive, static_cast<std::int32_t>(group), priority, requestClass))
        QueueRequest(archive, group, priority, requestClass);
    return LoadResult::Pending();
}

const LoadResult& Kx5ContentClient::EnsureGroup(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                                std::uint8_t priority)
{
    const LoadResult& ready = IsArchiveReady(archive);
    if (!ready.IsReady())
        return ready;
    const std::uint32_t id = archive.id;
    const Kx5ArchiveIndex& table = m_tables[id];
    // A group listed with no files is Failed, since there would be nothing to load from it.
    if (!CheckGroupListed(id, group).IsReady() || table.GetFileCount(group) == 0)
        return LoadResult::Failed();
    // The caller names no file, so the group's first listed id stands in for the validity test.
    // Ids need not start at 0: for files 4 and 7 the test uses 4.
    std::uint32_t file = 0;
    std::vector<std::uint32_t> ids;
    table.GetFileIds(ids, group);
    if (!ids.empty())
        file = ids.front();
    if (m_groupCache && m_groupCache->Find(id, group, table) && table.IsFileValid(group, file))
        return LoadResult::Ready();
    if (!ConsultDiskCache(archive, static_cast<std::int32_t>(group), priority, 1))
        QueueRequest(archive, group, priority, 1);
    return LoadResult::Pending();
}

const LoadResult& Kx5ContentClient::GetCachedGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive,
                                                   std::uint32_t group, bool release)
{
    out = nullptr;
    const LoadResult& ready = IsArchiveReady(archive);
    if (!ready.IsReady())
        return ready;
    const std::uint32_t id = archive.id;
    if (!CheckGroupListed(id, group).IsReady())
        return LoadResult::Failed();
    if (m_groupCache) {
        if (const Kx5GroupCache::Payload* held = m_groupCache->Find(id, group, m_tables[id])) {
            // The reference is taken before Drop, because held points into the cache's own entry;
            // out then keeps the bytes alive. The read position is set back to 0 since the buffer
            // is shared and an earlier reader may have moved it. Ready can come with a null out if
            // the entry holds no bytes.
            out = held->bytes;
            if (out)
                out->SetReadPosition(0);
            if (release)
                m_groupCache->Drop(id, group);
            return LoadResult::Ready();
        }
    }
    if (!ConsultDiskCache(archive, static_cast<std::int32_t>(group), 0, 1))
        QueueRequest(archive, group, 0, 1);
    return LoadResult::Pending();
}

const LoadResult& Kx5ContentClient::GetCacheState(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                                  std::uint8_t requestClass, bool& queued)
{
    // Tells whether a group is present on disk without loading it. Class and priority matter only
    // if it has to be fetched.
    queued = false;
    const LoadResult& ready = IsArchiveReady(archive);
    if (!ready.IsReady())
        return ready;
    const std::uint32_t id = archive.id;
    if (!CheckGroupListed(id, group).IsReady())
        return LoadResult::Failed();
    const auto groupKey = static_cast<std::int32_t>(group);
    if (m_setup.useDiskCache) {
        // A disk cache is wanted but does not exist yet: nothing is queued, and the caller asks
        // again.
        if (!m_diskCache)
            return LoadResult::Pending();
        const std::uint8_t state = m_diskCache->GetGroupState(id, groupKey);
        if (state == Kx5DiskCache::kBusy)
            return LoadResult::Pending();
        if (state == Kx5DiskCache::kValid)
            return LoadResult::Ready();
        // A copy in the core file counts as present only if both CRC and version equal those of
        // the current table; an outdated copy falls through to a fetch.
        if (m_diskCache->HasCoreFile(id) && m_coreTables[id].IsLoaded() &&
            m_coreTables[id].GetCrc(group) == m_tables[id].GetCrc(group) &&
            m_coreTables[id].GetVersion(group) == m_tables[id].GetVersion(group))
            return LoadResult::Ready();
    }
    // The flag tells the caller that this call went to the network queue, as opposed to a Pending
    // that merely waits for the disk.
    if (!ConsultDiskCache(archive, groupKey, 2, requestClass)) {
        QueueRequest(archive, group, 2, requestClass);
        queued = true;
    }
    return LoadResult::Pending();
}

bool Kx5ContentClient::PrepareArchive(const config::ArchiveDescriptor& archive)
{
    // With no disk cache object, the archive counts as prepared only if none is wanted; otherwise
    // the caller keeps waiting for it.
    if (!m_diskCache)
        return !m_setup.useDiskCache;
    const std::uint32_t id = archive.id;
    // Each call moves an archive at most one step: idle to scan asked, then scan finished to done.
    // The step to scan finished is not made here, so callers repeat the call until it returns
    // true.
    switch (m_diskCache->GetVerificationState(id)) {
    case Kx5DiskCache::kScanFinished:
        // Pending results are delivered before the archive is called done. The count drops by one
        // here to balance the one added when the scan was asked for, and the done state keeps that
        // from happening twice.
        m_diskCache->PumpResults();
        m_diskCache->SetVerificationState(id, Kx5DiskCache::kDone);
        m_diskCache->AddScanCount(-1);
        return true;
    case Kx5DiskCache::kDone:
        return true;
    case Kx5DiskCache::kIdle:
        // A scan is asked for only once the table is loaded. Until then each call requests the
        // table through IsArchiveReady and the state stays idle.
        if (IsArchiveReady(archive).IsReady()) {
            m_diskCache->AddScanCount(1);
            m_diskCache->SetVerificationState(id, Kx5DiskCache::kScanAsked);
        }
        return false;
    default:
        return false;
    }
}

// ---- Disk consultation and results -----------------------------------------------------------

bool Kx5ContentClient::ConsultDiskCache(const config::ArchiveDescriptor& archive, std::int32_t group,
                                        std::uint8_t priority, std::uint8_t requestClass)
{
    // The result says who acts next: false sends the caller to the network, true tells it to wait
    // and ask again. True does not promise that a read was queued.
    if (!m_setup.useDiskCache)
        return false;
    if (!m_diskCache)
        return true;
    const std::uint32_t id = archive.id;
    // The priority indexes m_diskReads, so larger values share the last counter: 7 counts as 3.
    priority = std::min<std::uint8_t>(priority, 3);
    const Kx5ArchiveIndex* match = &m_tables[id];
    // Group -1 is the archive's own table. Its CRC and version come from the master index, wrapped
    // in a one-entry index so that the code below treats tables and groups alike. The wrapper is
    // kept and rebuilt only when the CRC or version changes.
    if (group == -1) {
        const Kx5MasterEntry* entry = m_master ? m_master->GetEntry(id) : nullptr;
        if (!entry)
            return true;
        Kx5ArchiveIndex& expected = m_expected[id];
        if (!expected.IsSingleEntry() || expected.GetTableCrc() != entry->crc || expected.GetRevision() != entry->version)
            expected = Kx5ArchiveIndex::SingleEntry(entry->crc, entry->version, 1);
        match = &expected;
    }
    const auto groupId = static_cast<std::uint32_t>(group);
    bool fromCore = false;
    // The core file serves a group only when its CRC and version equal the wanted ones; otherwise
    // the read goes to the ordinary cache.
    if (group >= 0 && m_diskCache->HasCoreFile(id) && m_coreTables[id].IsLoaded() &&
        m_coreTables[id].GetCrc(groupId) == match->GetCrc(groupId) &&
        m_coreTables[id].GetVersion(groupId) == match->GetVersion(groupId)) {
        match = &m_coreTables[id];
        fromCore = true;
    }
    const std::uint8_t state = m_diskCache->GetGroupState(id, group);
    if (state == Kx5DiskCache::kMissing)
        return false;
    if (state == Kx5DiskCache::kBusy)
        return true;
    // Reads of this priority and of all lower numbers count against the limit. With 5 reads at
    // priority 0 and 3 at priority 2, a new priority 0 read sees 5 and a new priority 2 read sees
    // 8, so less urgent reads do not hold up urgent ones.
    std::uint32_t outstanding = 0;
    for (std::uint8_t p = 0; p <= priority; ++p)
        outstanding += m_diskReads[p];
    if (outstanding >= kDiskReadLimit)
        return true;
    auto& reads = m_diskReadMaps[id];
    // A recorded read of the same group is still under way, so a second one is not queued.
    if (reads.contains(group))
        return true;
    // Priority 3 reads are counted but not recorded, so neither the duplicate test above nor the
    // wait in GetGroup sees them.
    if (priority <= 2)
        reads[group] = priority;
    ++m_diskReads[priority];
    // State 1 still lets RequestTable consult the disk cache again, since that stops only above 1;
    // the recorded read prevents a duplicate.
    if (group == -1)
        m_tableStates[id] = 1;
    const std::int32_t form = group == -1 ? 1 : archive.storageClass;
    m_diskCache->QueueRead(id, group, match->GetCrc(groupId), static_cast<std::uint32_t>(match->GetVersion(groupId)),
                           form, priority, requestClass, fromCore);
    // The table is read a second time from the core file. That read is counted separately because
    // its result arrives on its own and calls ForgetDiskRead once more.
    if (group == -1 && m_diskCache->HasCoreFile(id)) {
        m_diskCache->QueueRead(id, group, match->GetCrc(groupId), static_cast<std::uint32_t>(match->GetVersion(groupId)),
                               form, priority, requestClass, true);
        ++m_diskReads[priority];
    }
    return true;
}

void Kx5ContentClient::ForgetDiskRead(std::uint32_t archive, std::int32_t group, std::uint8_t priority)
{
    // Clamped as in ConsultDiskCache, so the counter lowered is the one that was raised. Erasing a
    // group that was not recorded, such as a priority 3 read, does nothing.
    priority = std::min<std::uint8_t>(priority, 3);
    if (m_diskReads[priority] > 0)
        --m_diskReads[priority];
    m_diskReadMaps[archive].erase(group);
}

void Kx5ContentClient::OnCacheRead(std::uint32_t archive, std::int32_t group, Kx5BufferRef data, std::uint32_t crc,
                                   std::uint32_t version, std::uint8_t priority, std::uint8_t, bool fromScan,
                                   bool fromCoreFile)
{
    if (archive >= kArchiveCount)
        return;
    const Kx5MasterEntry* entry = m_master ? m_master->GetEntry(archive) : nullptr;
    if (group == -1) {
        const std::span<const std::uint8_t> bytes = data ? data->Span() : std::span<const std::uint8_t>{};
        // A core table goes to m_coreTables and leaves the table state and the published snapshot
        // alone. An ordinary one is skipped once the state is 3, so a late read does not replace a
        // loaded table.
        if (entry && fromCoreFile) {
            m_coreTables[archive].Decode(entry->crc, entry->digest, bytes);
        } else if (entry && m_tableStates[archive] != 3) {
            // Decoding into a local table leaves m_tables untouched on failure. CRC, digest and
            // revision are given first, because the Decode call on the reader takes none of them.
            Kx5ArchiveIndex table;
            table.Decode(entry->crc, entry->digest, {});
            table.SetRevision(entry->version);
            io::ByteReader reader(bytes);
            std::string error;
            if (table.Decode(reader, true, &error) == Kx5ArchiveIndex::DecodeStatus::Decoded) {
                m_tables[archive] = std::move(table);
                m_tableStates[archive] = 3;
                Publish(archive);
                if (m_diskCache)
                    m_diskCache->MarkNeedsVerification(archive);
            } else {
                // The stored table does not decode: dropped, asked for again (a bounded number of times).
                Kx5Log(kLogWarning, "content client: stored table of archive %u: %s", archive, error.c_str());
                // Counting the failure is what lets PostTableRequest give up at kTableRetries. The
                // stored copy is deleted so it is not read again, and state 0 lets RequestTable
                // start over.
                ++m_tableFailures[archive];
                if (m_diskCache)
                    m_diskCache->QueueDelete(archive, -1);
                m_tableStates[archive] = 0;
            }
        }
    } else if (m_groupCache && data) {
        // Every found read is held, also the scan's: the loader's next call finds it.
        m_groupCache->Store(archive, static_cast<std::uint32_t>(group), version, crc, std::move(data));
    }
    // Reads made by a scan were not counted by ConsultDiskCache, so forgetting one here would take
    // away the count of some other read.
    if (!fromScan)
        ForgetDiskRead(archive, group, priority);
}

void Kx5ContentClient::OnCacheMiss(std::uint32_t archive, std::int32_t group, std::uint8_t priority,
                                   std::uint8_t requestClass)
{
    if (archive >= kArchiveCount)
        return;
    // The read is forgotten before anything else, so its record cannot block a later consultation
    // for the same group.
    ForgetDiskRead(archive, group, priority);
    if (group == -1) {
        // A table that was loaded while this read was under way is not requested again.
        if (m_tableStates[archive] != 3)
            PostTableRequest(archive);
        return;
    }
    // Only a request with a nonzero class moves on to the network by itself, as class 1. A class 0
    // miss ends here, and the group is fetched when someone asks for it again.
    if (requestClass != 0) {
        if (const config::ArchiveDescriptor* descriptor = Find(archive))
            QueueRequest(*descriptor, static_cast<std::uint32_t>(group), priority, 1);
    }
}

}  // namespace kor

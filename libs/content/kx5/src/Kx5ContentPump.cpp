/*
 * Keeps one record for each wanted group, filed in a map by group and in a queue by priority, and
 * turns these records into worker messages during Update. QueueRequest creates a record, Update
 * marks it sent and counts it in m_inFlight, and OnGroupData removes it or frees it for another
 * sending. No group goes out before a master index is accepted. Its entries are what reference
 * tables are checked against, and those tables supply the crc, version and digest of each request.
 * Failed connections and refused indexes can end the start, but only until the first index is
 * accepted.
 */
#include "content/kx5/Kx5ContentClient.h"

#include "content/kx5/Kx5Messages.h"
#include "content/kx5/Kx5Worker.h"
#include "content/kx5/src/Kx5Log.h"
#include "core/workers/WorkerManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The content client's side of the transport: network requests queued by priority, the per-tick
// pump that sends them within the in-flight caps, and the worker's replies.
namespace kor {

void Kx5ContentClient::Post(shared_ptr<core::MessageBuffer> message)
{
    // Without a worker, or with a null message, the message is dropped and the caller is not told.
    if (m_worker && message)
        m_worker->Post(std::move(message));
}

void Kx5ContentClient::StopRetrying() { Post(Kx5::EncodeStopRetrying()); }

void Kx5ContentClient::PostDiagnosticRequest() { Post(Kx5::EncodeDiagnosticRequest()); }

void Kx5ContentClient::PostCloseConnection() { Post(Kx5::EncodeCloseConnection()); }
void Kx5ContentClient::PostReleaseHttpFetcher() { Post(Kx5::EncodeReleaseHttpFetcher()); }
void Kx5ContentClient::PostReconnect() { Post(Kx5::EncodeReconnect()); }

void Kx5ContentClient::DeleteCaches()
{
    // The cache is emptied but not destroyed: OnMasterIndex takes its presence as the sign that an
    // earlier index was already handled.
    if (m_groupCache)
        m_groupCache->Clear();
    if (!m_diskCache)
        return;
    // The cache thread is joined before its files go, and started again on empty files.
    m_diskCache->Stop();
    m_diskCache->DeleteArchiveFiles();
    m_diskCache->Init();
}

std::string Kx5ContentClient::DescribeServer() const
{
    // The second address is named only when it is set and differs: "a" and "b" give "content
    // server a (or b)", while "a" and "a" give "content server a".
    return "content server " + m_setup.primaryAddress +
           (m_setup.secondaryAddress.empty() || m_setup.secondaryAddress == m_setup.primaryAddress
                ? std::string()
                : " (or " + m_setup.secondaryAddress + ")");
}

void Kx5ContentClient::GiveUp(const std::string& what)
{
    // The text is also the flag: once it is filled, Update asks for no master index and
    // OnConnectionState leaves the shown counters alone.
    m_giveUpReason = DescribeServer() + ": " + what + "; the master index never came";
    Kx5Log(kLogError, "content client gives up: %s", m_giveUpReason.c_str());
    StopRetrying();
}

void Kx5ContentClient::OnConnectionState(std::uint32_t attempts, std::int32_t code)
{
    // After giving up the count that ended the start stays what the shell shows.
    if (!m_giveUpReason.empty())
        return;
    m_attempts = attempts;
    m_code = code;
    // After a first accepted index, lost connections only update the two counters and never end
    // the client.
    if (attempts < kStartAttempts || m_masterSeen)
        return;
    // Nothing of the content can load without the master index: a start against a server that
    // cannot be reached would otherwise wait for ever.
    std::string last;
    switch (code) {
    case Kx5::kConnectFailed:
        last = "no connection could be made";
        break;
    case Kx5::kConnectNoAnswer:
        last = "the server did not answer the handshake";
        break;
    case Kx5::kConnectLost:
        last = "the connection was lost before any answer was whole";
        break;
    default:
        last = "the server refused the client with code " + std::to_string(code);
        break;
    }
    GiveUp(std::to_string(attempts) + " connection attempts failed in a row (last: " + last + ")");
}

void Kx5ContentClient::OnMasterIndexReply(std::span<const std::uint8_t> bytes)
{
    // Decoding into a fresh object means that a refused reply leaves m_master and the tables as
    // they were.
    auto master = std::make_unique<Kx5MasterIndex>();
    std::string error;
    if (master->Decode(bytes, m_setup.key, &error) != Kx5MasterIndex::Status::Verified) {
        // Bytes damaged on the way may come whole next time: asked again after the back-off.
        ++m_masterRefusals;
        const std::uint64_t delay = Kx5Worker::ReconnectDelayMs(m_masterRefusals);
        m_masterNextAskMs = NowMs() + delay;
        Kx5Log(kLogError,
               "%s: master index of %zu bytes refused (%s), expected one signed by the client's key (refusal %u in a "
               "row; asked again in %llu ms)",
               DescribeServer().c_str(), bytes.size(), error.c_str(), m_masterRefusals,
               static_cast<unsigned long long>(delay));
        // Refusals share the limit and the two shown fields with failed connections;
        // kMasterRefused takes the place of a connection code. Once an index has been accepted,
        // refusals only delay the next ask.
        if (!m_masterSeen && m_masterRefusals >= kStartAttempts && m_giveUpReason.empty()) {
            m_attempts = m_masterRefusals;
            m_code = kMasterRefused;
            GiveUp("the master index was refused " + std::to_string(m_masterRefusals) + " times in a row (last: " +
                   error + ")");
        }
        return;
    }
    // The count is of refusals in a row, so an accepted index starts it again from zero. m_master
    // has to be in place before OnMasterIndex, which reads it without a null check.
    m_masterRefusals = 0;
    m_master = std::move(master);
    m_masterSeen = true;
    OnMasterIndex();
}

std::size_t Kx5ContentClient::GetQueuedCount() const
{
    // Includes requests that are sent but unanswered, because they stay in their queue until
    // OnGroupData removes them.
    std::size_t count = 0;
    for (const auto& queue : m_queues)
        count += queue.size();
    return count;
}

// ---- Requests --------------------------------------------------------------------------------

void Kx5ContentClient::QueueRequest(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                    std::uint8_t priority, std::uint8_t requestClass)
{
    const std::uint32_t id = archive.id;
    if (id >= kArchiveCount)
        return;
    // A gated archive is fetched over HTTP and stays closed until the HTTP master index agrees
    // with the main one about it.
    if (archive.gated && !archive.opened)
        return;
    // Both values index arrays below, so any non-zero class becomes 1 and a priority above 3
    // becomes 3.
    requestClass = requestClass ? 1 : 0;
    priority = std::min<std::uint8_t>(priority, 3);
    // Past this many unanswered requests of the class, the new one is dropped rather than kept;
    // the caller has to queue it again later.
    if (m_inFlight[requestClass] > kQueueDropLimit)
        return;
    auto& requests = m_requests[id];
    if (const auto found = requests.find(group); found != requests.end()) {
        const RequestRef& old = found->second;
        // An unsent record is replaced only when the call improves it, by a lower priority number
        // or by class 1 over class 0. With an old record of class 0, priority 1 and a new call of
        // class 1, priority 3, the number is no better but the class is, so it is replaced, and
        // the minimum below keeps priority 1.
        if (old->sent || (priority >= old->priority && (requestClass == 0 || old->requestClass == 1)))
            return;
        priority = std::min(priority, old->priority);
        // old refers into the map entry, so the queue has to be cleared first; after the map erase
        // it would dangle.
        m_queues[old->priority].erase(old);
        requests.erase(found);
    }
    const Kx5ArchiveIndex& table = m_tables[id];
    auto request = std::make_shared<Request>();
    request->archive = id;
    request->group = group;
    // The table's values are copied here, so a table replaced later does not change a request that
    // is already queued.
    request->fileCount = table.GetFileCount(group);
    request->crc = table.GetCrc(group);
    request->version = static_cast<std::uint32_t>(table.GetVersion(group));
    const std::span<const std::uint8_t> digest = table.GetDigest(group);
    request->digest.assign(digest.begin(), digest.end());
    request->kind = archive.variant;
    request->viaHttp = archive.gated;
    request->storageForm = archive.storageClass;
    request->requestClass = requestClass;
    request->priority = priority;
    // Map and queue share the same record, and whoever removes it must do so in both.
    requests[group] = request;
    m_queues[priority].insert(std::move(request));
}

// Tells whether the group has a record and, on the way, raises an unsent class 0 record to class 1
// through QueueRequest. If QueueRequest turns the raise down, the old record is still in place, so
// the answer is true either way.
bool Kx5ContentClient::IsRequestPending(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                        std::uint8_t priority, std::uint8_t requestClass)
{
    if (archive.id >= kArchiveCount)
        return false;
    const auto& requests = m_requests[archive.id];
    const auto found = requests.find(group);
    if (found == requests.end())
        return false;
    if (requestClass == 1 && found->second->requestClass == 0 && !found->second->sent)
        QueueRequest(archive, group, priority, 1);
    return true;
}

void Kx5ContentClient::ResetMasterIndex()
{
    // The tables stay until the next index arrives, when OnMasterIndex drops those whose version
    // or crc changed. m_masterAsked must be cleared as well, or Update would go on waiting for the
    // earlier ask.
    m_master.reset();
    m_masterAsked = false;
}

// ---- Update ----------------------------------------------------------------------------------

void Kx5ContentClient::Update()
{
    // Without a running worker, the disk results and the ageing below still go on. With one
    // running, they wait for the master index like everything else.
    const bool running = IsWorkerRunning();
    if (running) {
        if (m_outgoing) {
            Post(std::move(m_outgoing));
            m_outgoing = nullptr;
        }
        // One ask is open at a time; a master index reply clears m_masterAsked even when it is
        // empty or refused.
        if (!m_master && !m_masterAsked && m_giveUpReason.empty() && NowMs() >= m_masterNextAskMs) {
            Post(Kx5::EncodeGetMasterIndex());
            m_masterAsked = true;
        }
        // Only the HTTP archives wait for the HTTP master index; a face that is down is asked
        // again at most once a second.
        if (m_httpMasterWanted && m_master && !m_httpMaster && !m_httpMasterAsked &&
            NowMs() >= m_httpMasterNextAskMs) {
            Post(Kx5::EncodeGetHttpMasterIndex());
            m_httpMasterAsked = true;
            // The interval runs from the ask, not from the answer, so a failure that took longer
            // than that may be followed by a new ask at once.
            m_httpMasterNextAskMs = NowMs() + kHttpIndexRetryMs;
        }
        if (!m_master)
            return;
    }
    if (m_diskCache)
        m_diskCache->PumpResults();
    if (m_groupCache)
        m_groupCache->Age();
    if (!running || m_inFlight[1] >= kInFlightLimit)
        return;
    // Queues are walked from priority 0 upwards, so lower numbers go first. A class 0 request at
    // its cap is only skipped, and class 1 requests behind it can still go out.
    for (auto& queue : m_queues) {
        for (const RequestRef& request : queue) {
            // Nothing at all goes out while class 1 is at its cap, not even class 0.
            if (m_inFlight[1] >= kInFlightLimit)
                return;
            if (request->sent || m_inFlight[request->requestClass] >= kInFlightLimit)
                continue;
            Kx5::GroupRequest message;
            message.archive = static_cast<std::uint8_t>(request->archive);
            message.group = request->group;
            message.fileCount = request->fileCount;
            message.kind = request->kind;
            // The digest travels only when its length fits the message field exactly; otherwise
            // the field is left alone and the flag stays off.
            const bool hasDigest = request->digest.size() == message.digest.size();
            message.flags = static_cast<std::uint8_t>((request->viaHttp ? Kx5::kGroupViaHttp : 0) |
                                                      (request->requestClass == 1 ? Kx5::kGroupUrgent : 0) |
                                                      (hasDigest ? Kx5::kGroupHasDigest : 0) |
                                                      (request->storageForm == 2 ? Kx5::kGroupKeepContainer : 0));
            message.crc = request->crc;
            message.version = request->version;
            message.priority = request->priority;
            if (hasDigest)
                std::memcpy(message.digest.data(), request->digest.data(), message.digest.size());
            Post(message.Encode());
            // Flag and count are set together here and undone together in OnGroupData. A count
            // left behind would take up a place under the cap for good.
            request->sent = true;
            ++m_inFlight[request->requestClass];
        }
    }
}

void Kx5ContentClient::DispatchReplies()
{
    m_workers->DispatchReplies();
}

// ---- Worker replies --------------------------------------------------------------------------

void Kx5ContentClient::HandleWorkerMessage(core::MessageBuffer& message)
{
    // The first byte is read below for the log, so an empty message must be out of the way before
    // that.
    if (message.Size() == 0)
        return;
    Kx5::WorkerReply reply;
    if (!reply.Parse(message)) {
        if (message.Data()[0] != static_cast<std::uint8_t>(Kx5WorkerMessage::Text))
            Kx5Log(kLogWarning, "content client: worker reply %u of %zu bytes does not parse", message.Data()[0],
                   message.Size());
        return;
    }
    m_dataSeen = true;
    switch (reply.id) {
    case Kx5WorkerMessage::ConnectionState:
        OnConnectionState(reply.attempts, reply.code);
        // Every parsed reply sets the flag before the switch; a report about the connection takes
        // it back, as it carries no content.
        m_dataSeen = false;
        break;
    case Kx5WorkerMessage::MasterIndex:
        m_masterAsked = false;
        // An empty payload is not counted as a refusal and sets no new delay; the ask is merely
        // open again for Update.
        if (!reply.payload.empty())
            OnMasterIndexReply(reply.payload);
        break;
    case Kx5WorkerMessage::ReferenceTable:
        OnReferenceTable(reply.archive, reply.status, reply.payload);
        break;
    case Kx5WorkerMessage::GroupData:
        OnGroupData(reply);
        break;
    case Kx5WorkerMessage::HttpMasterIndex: {
        // The comparison below needs both indexes, so an HTTP index arriving while m_master is
        // reset is thrown away and asked for again.
        if (reply.payload.empty() || !m_master) {
            m_httpMasterAsked = false;
            break;
        }
        auto http = std::make_unique<Kx5MasterIndex>();
        std::string error;
        if (http->Decode(reply.payload, m_setup.key, &error) != Kx5MasterIndex::Status::Verified) {
            // Asked again once the re-ask interval has passed, as for a face that is down.
            Kx5Log(kLogError, "content server %s: HTTP master index of %zu bytes refused (%s); asked again",
                   m_setup.httpBase.c_str(), reply.payload.size(), error.c_str());
            m_httpMasterAsked = false;
            break;
        }
        m_httpMaster = std::move(http);
        for (config::ArchiveDescriptor* descriptor : m_archives->byId) {
            if (!descriptor || !descriptor->gated)
                continue;
            const Kx5MasterEntry* a = m_master->GetEntry(descriptor->id);
            const Kx5MasterEntry* b = m_httpMaster->GetEntry(descriptor->id);
            // The archive opens only if both indexes give the same crc and version: version 7 in
            // both with different crcs closes it. An archive that either index lacks keeps its
            // former state.
            if (a && b)
                descriptor->opened = a->crc == b->crc && a->version == b->version;
        }
        break;
    }
    default:
        break;
    }
}

// Runs for each accepted index. The first time there is no m_groupCache yet, so the table states
// are cleared and the caches built; later runs drop only the tables that no longer match.
void Kx5ContentClient::OnMasterIndex()
{
    for (config::ArchiveDescriptor* descriptor : m_archives->byId) {
        if (!descriptor || !descriptor->prioritySet)
            continue;
        if (const Kx5MasterEntry* entry = m_master->GetEntry(descriptor->id)) {
            descriptor->expectedGroupCount = entry->groupCount;
            descriptor->sizeEstimate = entry->size;
        }
    }
    // A new index may bring other expected checksums, so earlier decode failures stop counting
    // against an archive.
    m_tableFailures = {};
    if (m_groupCache) {
        // The index may name higher archives than the fixed arrays hold, so the walk is cut at
        // kArchiveCount - 1.
        const std::int32_t highest = std::min<std::int32_t>(m_master->GetHighestArchiveId(), kArchiveCount - 1);
        for (std::int32_t i = 0; i <= highest; ++i) {
            const Kx5MasterEntry* entry = m_master->GetEntry(static_cast<std::uint32_t>(i));
            // One difference is enough: entry version 8 against a table of revision 7 empties the
            // table even if the crc is equal. An archive without an entry keeps its table.
            if (entry && (entry->version != m_tables[i].GetRevision() || entry->crc != m_tables[i].GetTableCrc())) {
                m_tables[i] = Kx5ArchiveIndex();
                m_tableStates[i] = 0;
                Publish(static_cast<std::uint32_t>(i));
            }
        }
    } else {
        m_tableStates = {};
        m_diskReads = {};
        m_groupCache = std::make_unique<Kx5GroupCache>(kHeldBudget, kHeldAgeLimit);
        if (m_setup.useDiskCache)
            m_diskCache = std::make_unique<Kx5DiskCache>(*this, m_setup.cacheName, m_setup.languageCode, *m_archives,
                                                         m_setup.diskCacheOptions);
    }
    // Done on later indexes too, because expectedGroupCount may just have changed.
    if (m_diskCache) {
        for (const config::ArchiveDescriptor* descriptor : m_archives->byId) {
            if (descriptor && descriptor->prioritySet)
                m_diskCache->ResizeGroupStates(descriptor->id, descriptor->expectedGroupCount);
        }
    }
}

void Kx5ContentClient::OnReferenceTable(std::uint32_t archive, std::uint8_t status, std::span<const std::uint8_t> bytes)
{
    if (archive >= kArchiveCount)
        return;
    // A table can arrive after ResetMasterIndex. With no entry to check it against, it is turned
    // away and its state returns to 0, without counting as a decode failure.
    const Kx5MasterEntry* entry = m_master ? m_master->GetEntry(archive) : nullptr;
    if (status != Kx5::kTableOk || !entry) {
        m_tableStates[archive] = 0;
        return;
    }
    // Decoded into a local, so a damaged table does not disturb the one in use.
    Kx5ArchiveIndex table;
    if (table.Decode(entry->crc, entry->digest, bytes) != Kx5ArchiveIndex::DecodeStatus::Decoded) {
        // Asked again on a later lookup, a bounded number of times.
        Kx5Log(kLogWarning, "content client: reference table of archive %u does not decode", archive);
        ++m_tableFailures[archive];
        m_tableStates[archive] = 0;
        return;
    }
    m_tables[archive] = std::move(table);
    Publish(archive);
    if (m_setup.useDiskCache && m_diskCache) {
        // Group number -1 files the table's own bytes, where OnGroupData files groups under their
        // own numbers.
        m_diskCache->QueueWrite(archive, -1, MakeKx5Buffer(bytes), entry->crc, entry->version, 1);
        m_diskCache->MarkNeedsVerification(archive);
    }
    m_tableStates[archive] = 3;
}

// Fills the caches first and settles the record afterwards, so an answer whose record is already
// gone is still kept for later lookups.
void Kx5ContentClient::OnGroupData(const Kx5::WorkerReply& reply)
{
    const std::uint32_t id = reply.archive;
    if (id >= kArchiveCount)
        return;
    const std::uint32_t group = reply.group;
    if (reply.status == Kx5::kGroupOk) {
        const Kx5ArchiveIndex& table = m_tables[id];
        const std::uint32_t crc = table.GetCrc(group);
        const auto version = static_cast<std::uint32_t>(table.GetVersion(group));
        const config::ArchiveDescriptor* descriptor = Find(id);
        // Without a loaded table there is no crc or version to file beside the bytes, so nothing
        // is written.
        if (m_setup.useDiskCache && m_diskCache && table.IsLoaded())
            m_diskCache->QueueWrite(id, static_cast<std::int32_t>(group), MakeKx5Buffer(reply.payload), crc, version,
                                    descriptor ? descriptor->storageClass : 1);
        // Class 0 answers go to disk alone; memory is kept for class 1.
        if (reply.requestClass == 1 && m_groupCache && reply.hasUsePayload)
            m_groupCache->Store(id, group, version, crc, MakeKx5Buffer(reply.usePayload));
    }
    auto& requests = m_requests[id];
    const auto found = requests.find(group);
    if (found == requests.end())
        return;
    const RequestRef request = found->second;
    // An answer for a record that was never sent (a replaced prefetch, a forgotten session) does
    // not touch the in-flight counts.
    if (!request->sent)
        return;
    if (m_inFlight[request->requestClass] > 0)
        --m_inFlight[request->requestClass];
    // The place in the count is given back but the record stays in map and queue, so a later
    // Update sends it again. Any other status, failures included, ends the record, and the group
    // then needs a new QueueRequest.
    if (reply.status == Kx5::kGroupNotSent) {
        request->sent = false;
        return;
    }
    m_queues[request->priority].erase(request);
    requests.erase(found);
}

}  // namespace kor

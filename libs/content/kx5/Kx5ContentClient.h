#pragma once

#include "content/cache/Kx5DiskCache.h"
#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "content/kx5/Kx5GroupCache.h"
#include "content/kx5/Kx5MasterIndex.h"
#include "core/SharedPtr.h"
#include "core/workers/MessageBuffer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kor::core {
class WorkerClock;
class WorkerManager;
}

namespace kor::Kx5 {
struct WorkerReply;
}

namespace kor {

class Kx5HttpClient;
class Kx5Worker;

// The content client: answers every loader's lookup from the held groups, the disk cache or the
// transport worker, queues network requests by priority and sends them once per tick, and applies
// the worker's replies. Main thread only (the disk cache reads the published tables from its own
// thread). Owned by the client; stepped by the client controller through Update and
// DispatchReplies.
class Kx5ContentClient final : public Kx5Client, public Kx5DiskCacheHost {
public:
    static constexpr std::uint32_t kArchiveCount = 67;
    static constexpr std::uint32_t kInFlightLimit = 500;
    static constexpr std::uint32_t kQueueDropLimit = 1500;
    static constexpr std::uint32_t kDiskReadLimit = 9999;
    static constexpr std::int32_t kHeldBudget = 67108864;
    static constexpr std::uint32_t kHeldAgeLimit = 1024;
    // A table that fails to decode is asked for again at most this many times per master index.
    static constexpr std::uint32_t kTableRetries = 3;
    static constexpr std::uint64_t kHttpIndexRetryMs = 1000;
    // GetGroup's wait for a disk read it started (client clock).
    static constexpr std::uint64_t kDiskWaitMs = 2000;
    static constexpr std::uint32_t kDiskWaitPasses = 1000000;
    // Connection attempts that may fail in a row before the first master index: then the client
    // gives up (the transport stops, GetGiveUpReason says why). Once a master index has arrived the
    // server is retried for ever (also after a session reset), as the game asks for content again.
    // A master index that does not verify counts the same way: it is asked again after the
    // transport's back-off (1 s, 2 s, 4 s, ... at most 8 s), and kStartAttempts refusals in a row
    // before the first verified one end the start as a server out of reach does.
    static constexpr std::uint32_t kStartAttempts = 4;

    struct Setup {
        std::int32_t build = 945;
        std::string cacheName;
        std::string primaryAddress;    // "host:port"
        std::string httpBase;          // empty: no HTTP face
        std::string secondaryAddress;  // "host:port"
        std::uint8_t product = 0;
        std::vector<std::uint8_t> handshake;
        std::uint16_t announcedCount = 0;
        config::ArchiveRegistry* archives = nullptr;
        bool useDiskCache = true;
        Kx5SignatureKey key;
        std::string languageCode = "en";

        // The transport worker; made here (with http) when empty. Started under "Kx5WorkerThread".
        shared_ptr<Kx5Worker> worker;
        std::shared_ptr<Kx5HttpClient> http;
        // Where the worker is registered and its replies dispatched; the process's when null.
        core::WorkerManager* workers = nullptr;
        // Clock of the HTTP re-ask and the disk wait; the system clock when null.
        core::WorkerClock* clock = nullptr;
        Kx5DiskCache::Options diskCacheOptions;
    };

    // What a session reset changes (the player may have chosen another language).
    struct SessionReset {
        std::string languageCode = "en";
        std::vector<std::uint8_t> handshake;  // the new login block; empty keeps the old one
    };

    explicit Kx5ContentClient(Setup setup);
    ~Kx5ContentClient() override;
    Kx5ContentClient(const Kx5ContentClient&) = delete;
    Kx5ContentClient& operator=(const Kx5ContentClient&) = delete;

    // Kx5Client.
    const LoadResult& IsArchiveReady(const config::ArchiveDescriptor& archive) override;
    const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor& archive) override;
    const Kx5ArchiveIndex* FindLoadedIndex(const config::ArchiveDescriptor& archive) override;
    const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) override;
    const LoadResult& RequestFile(const config::ArchiveDescriptor& archive, std::uint32_t group, std::uint32_t file,
                                  std::uint8_t priority, std::uint8_t requestClass) override;
    const LoadResult& GetCacheState(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                    std::uint8_t requestClass, bool& queued) override;
    bool PrepareArchive(const config::ArchiveDescriptor& archive) override;
    const LoadResult& GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive, std::uint32_t group,
                               std::uint32_t file, std::uint8_t priority, std::uint8_t requestClass, bool release,
                               bool wait) override;
    const LoadResult& EnsureGroup(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                  std::uint8_t priority) override;
    const LoadResult& GetCachedGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive, std::uint32_t group,
                                     bool release) override;
    bool IsRequestPending(const config::ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t priority,
                          std::uint8_t requestClass) override;
    void QueueRequest(const config::ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t priority,
                      std::uint8_t requestClass) override;
    void ResetMasterIndex() override;

    // Once per client tick: connection messages, disk results, held-group ageing, sending.
    void Update();
    // Delivers the worker's replies (through HandleWorkerMessage): the only road they take.
    void DispatchReplies();
    // One worker reply.
    void HandleWorkerMessage(core::MessageBuffer& message);

    // The controller's session reset: drops queued and in-flight bookkeeping, the master index and
    // the verification states, restarts the disk cache for the language and reconnects the worker.
    void ResetSession(const SessionReset& reset);
    // The disk cache's maintenance (verification, vacuum) follows the client's main state.
    void SetMaintenanceAllowed(bool allowed);
    // The server said the client is out of date: the transport makes no further connection attempt.
    void StopRetrying();
    // Developer diagnostics, posted to the transport worker: the content request 7 on an accepted
    // connection; closing the connection (the worker handles it as a loss).
    void PostDiagnosticRequest();
    void PostCloseConnection();
    // The client reset's transport steps, posted to the worker: the HTTP fetcher released (its
    // requests fail) for a fresh one, and a new connection on the worker's next step.
    void PostReleaseHttpFetcher();
    void PostReconnect();
    // Empties the held-group cache; with a disk cache, stops it, deletes its archive files and starts
    // it again on empty ones. Main thread; waits for the cache thread.
    void DeleteCaches();
    // Set once kStartAttempts attempts failed in a row before any master index arrived: a sentence
    // naming the server's addresses, the last failure and what the client waited for. Empty before.
    const std::string& GetGiveUpReason() const { return m_giveUpReason; }

    // The last ConnectionState: attempts (0 connected) and code. Once the client has given up they
    // keep the failure count and code that ended the start (a refused master index reports its
    // refusals and kMasterRefused), so that the shell shows the connection error.
    static constexpr std::int32_t kMasterRefused = -4;
    std::uint32_t GetConnectionAttempts() const { return m_attempts; }
    std::int32_t GetConnectionCode() const { return m_code; }
    // Master indexes refused in a row (none verified in between).
    std::uint32_t GetMasterRefusals() const { return m_masterRefusals; }
    bool HasSeenData() const { return m_dataSeen; }
    std::uint32_t GetInFlight(std::uint8_t requestClass) const { return m_inFlight[requestClass ? 1 : 0]; }
    std::size_t GetQueuedCount() const;
    std::uint32_t GetTableState(std::uint32_t archive) const { return archive < kArchiveCount ? m_tableStates[archive] : 0; }
    // Null until the first master index (or without use disk cache).
    Kx5DiskCache* GetDiskCache() { return m_diskCache.get(); }
    Kx5GroupCache* GetGroupCache() { return m_groupCache.get(); }
    const config::ArchiveRegistry* GetArchives() const { return m_archives; }
    // The worker holds a socket (the download speed is measured only then).
    bool IsWorkerRunning() const;
    const shared_ptr<Kx5Worker>& GetWorker() const { return m_worker; }

    // Kx5DiskCacheHost: the disk cache's side (GetPublishedTable from any thread).
    std::shared_ptr<const Kx5ArchiveIndex> GetPublishedTable(std::uint32_t archive) override;
    void OnCacheRead(std::uint32_t archive, std::int32_t group, Kx5BufferRef data, std::uint32_t crc,
                     std::uint32_t version, std::uint8_t priority, std::uint8_t requestClass, bool fromScan,
                     bool fromCoreFile) override;
    void OnCacheMiss(std::uint32_t archive, std::int32_t group, std::uint8_t priority,
                     std::uint8_t requestClass) override;

private:
    struct Request {
        std::uint32_t archive = 0;
        std::uint32_t group = 0;
        std::uint32_t fileCount = 0;
        std::uint8_t kind = 0;
        bool viaHttp = false;
        std::uint8_t requestClass = 0;
        bool sent = false;
        std::uint8_t storageForm = 1;
        std::uint32_t crc = 0;
        std::uint32_t version = 0;
        std::uint8_t priority = 2;
        std::vector<std::uint8_t> digest;
    };
    using RequestRef = std::shared_ptr<Request>;

    const LoadResult& RequestTable(const config::ArchiveDescriptor& archive);
    void PostTableRequest(std::uint32_t archive);
    bool ConsultDiskCache(const config::ArchiveDescriptor& archive, std::int32_t group, std::uint8_t priority,
                          std::uint8_t requestClass);
    const LoadResult& CheckGroupListed(std::uint32_t archive, std::uint32_t group) const;
    void OnMasterIndex();
    void OnReferenceTable(std::uint32_t archive, std::uint8_t status, std::span<const std::uint8_t> bytes);
    void OnGroupData(const Kx5::WorkerReply& reply);
    void Publish(std::uint32_t archive);
    void Post(shared_ptr<core::MessageBuffer> message);
    void ComposeConnect();
    void OnConnectionState(std::uint32_t attempts, std::int32_t code);
    void OnMasterIndexReply(std::span<const std::uint8_t> bytes);
    void GiveUp(const std::string& what);
    std::string DescribeServer() const;
    void ForgetDiskRead(std::uint32_t archive, std::int32_t group, std::uint8_t priority);
    std::uint64_t NowMs() const;
    const config::ArchiveDescriptor* Find(std::uint32_t archive) const;

    Setup m_setup;
    shared_ptr<Kx5Worker> m_worker;
    core::WorkerManager* m_workers;
    core::WorkerClock* m_clock;
    shared_ptr<core::MessageBuffer> m_outgoing;
    std::uint32_t m_attempts = 0;
    std::int32_t m_code = 0;
    std::string m_giveUpReason;
    bool m_masterSeen = false;
    config::ArchiveRegistry* m_archives;

    std::unique_ptr<Kx5GroupCache> m_groupCache;
    std::unique_ptr<Kx5DiskCache> m_diskCache;

    std::array<std::map<std::int32_t, std::uint8_t>, kArchiveCount> m_diskReadMaps;
    std::array<std::uint32_t, 4> m_diskReads{};

    std::array<std::map<std::uint32_t, RequestRef>, kArchiveCount> m_requests;
    std::array<std::set<RequestRef>, 4> m_queues;
    bool m_dataSeen = false;
    std::array<std::uint32_t, 2> m_inFlight{};
    bool m_masterAsked = false;
    std::uint32_t m_masterRefusals = 0;
    std::uint64_t m_masterNextAskMs = 0;
    std::unique_ptr<Kx5MasterIndex> m_master;
    bool m_httpMasterAsked = false;
    bool m_httpMasterWanted = false;
    std::uint64_t m_httpMasterNextAskMs = 0;
    std::unique_ptr<Kx5MasterIndex> m_httpMaster;

    std::array<std::uint32_t, kArchiveCount> m_tableStates{};
    std::array<std::uint32_t, kArchiveCount> m_tableFailures{};
    std::array<Kx5ArchiveIndex, kArchiveCount> m_tables;
    std::array<Kx5ArchiveIndex, kArchiveCount> m_coreTables;
    std::array<Kx5ArchiveIndex, kArchiveCount> m_expected;

    std::mutex m_publishedMutex;
    std::array<std::shared_ptr<const Kx5ArchiveIndex>, kArchiveCount> m_published;
};

}  // namespace kor

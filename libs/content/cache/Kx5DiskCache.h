#pragma once

#include "content/cache/CacheFolders.h"
#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Buffer.h"
#include "core/io/FixedArray.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::core {
class WorkerClock;
}

namespace kor {

class Kx5ArchiveIndex;

// What the disk cache needs of the content client. GetPublishedTable is called from the cache
// thread (any thread); the two result callbacks only on the main thread, inside PumpResults.
class Kx5DiskCacheHost {
public:
    // The archive's current reference table as the client last published it; null while none is
    // loaded. The snapshot stays valid for its holder whatever the client does afterwards.
    virtual std::shared_ptr<const Kx5ArchiveIndex> GetPublishedTable(std::uint32_t archive) = 0;
    // A read found the group (fromScan: made by a verification scan, not asked by the client).
    virtual void OnCacheRead(std::uint32_t archive, std::int32_t group, Kx5BufferRef data, std::uint32_t crc,
                             std::uint32_t version, std::uint8_t priority, std::uint8_t requestClass, bool fromScan,
                             bool fromCoreFile) = 0;
    // A read did not find the group (or failed).
    virtual void OnCacheMiss(std::uint32_t archive, std::int32_t group, std::uint8_t priority,
                             std::uint8_t requestClass) = 0;

protected:
    ~Kx5DiskCacheHost() = default;
};

// The content store's groups and reference tables on disk between runs: one SQLite file per
// archive ("kx5-N.kxcache" in the cache root's folder of the cache name; per-language archives
// under "translate/<code>" for languages other than the default), served by one background
// thread ("SQLCache-1") that takes queued reads, writes and deletes by priority, verifies rows
// against the client's reference tables, vacuums and moves the files with the cache folder.
//
// Files run without journal and synchronous writes, so a killed process can leave a damaged row or
// page behind: a row is served only when its data checks out (see Kx5DiskCacheRows.cpp), and after
// an unclean end each file gets a quick check at its first open.
//
// Threads: the main thread queues requests, pumps results, reads group states and runs Stop and
// Init; the cache thread does every SQLite operation; a move runs on a thread of its own that Stop
// and destruction join.
class Kx5DiskCache final : public CacheFolderUser {
public:
    static constexpr std::uint32_t kArchiveCount = 67;
    static constexpr std::uint32_t kApplicationId = 1802265942;
    static constexpr std::int32_t kUserVersion = 2;
    // Stored lengths above this are refused (the content containers' own limit).
    static constexpr std::uint32_t kMaxStoredLength = 256u << 20;

    // Group states, one per group of each archive, indexed by group id + 1 (0: the table).
    enum GroupState : std::uint8_t { kUndecided = 0, kValid = 1, kMissing = 2, kBusy = 3 };
    // Outcomes of a read.
    enum Outcome : std::int32_t { kOutcomeFound = 1, kOutcomeMissing = 2, kOutcomeBusy = 3 };
    // Request kinds.
    enum Kind : std::int32_t { kRead = 0, kWrite = 1, kDelete = 2, kEndTransaction = 3 };
    // Verification states per archive.
    enum Verification : std::uint32_t { kIdle = 0, kScanAsked = 1, kNewFile = 2, kScanFinished = 3, kDone = 4 };

    struct Request {
        std::int32_t kind = kRead;
        std::int32_t archive = -1;
        std::int32_t group = -1;
        std::uint32_t version = 0;
        std::uint32_t crc = 0;
        std::uint8_t priority = 0;
        std::uint8_t requestClass = 1;
        bool fromScan = false;
        bool fromCoreFile = false;
        std::int32_t storageForm = 1;
        Kx5BufferRef data;  // writes only
    };

    struct Result {
        Request request;
        std::int32_t outcome = kOutcomeBusy;
        ByteBuffer data;
    };

    struct Options {
        // Frame clock of every time rule and the idle wait; the system clock when null.
        core::WorkerClock* clock = nullptr;
        // False: no thread; tests drive the service loop with Step.
        bool startThread = true;
        // The process's instance number; below -1 asks the cache folders.
        std::int32_t instanceNumber = -2;
        // OpenArchive attempts before the archive is given up until the next Init (its reads answer
        // missing, the client fetches it from the network), and the pause between attempts (frame
        // clock).
        std::int32_t openAttempts = 3;
        std::uint64_t openRetryMs = 50;
        // How long a move goes on trying files that will not move since the last one that did.
        std::uint64_t moveDeadlineMs = 10000;
        // False skips the stored container's CRC-32 and digest checks on read (the benchmark's
        // reference only).
        bool checkContainers = true;
    };

    // Main thread. languageCode is the interface language's code ("en" is the default language);
    // the cache name and code may hold only letters, digits, '_' and '-' (anything else: the cache
    // keeps no files, and a bad code counts as the default language). Calls Init.
    Kx5DiskCache(Kx5DiskCacheHost& host, std::string cacheName, std::string languageCode,
                 const config::ArchiveRegistry& archives, const Options& options);
    Kx5DiskCache(Kx5DiskCacheHost& host, std::string cacheName, std::string languageCode,
                 const config::ArchiveRegistry& archives);
    ~Kx5DiskCache() override;
    Kx5DiskCache(const Kx5DiskCache&) = delete;
    Kx5DiskCache& operator=(const Kx5DiskCache&) = delete;

    // Main thread. Takes the archive list, cleans up stale files and starts the cache thread;
    // nothing while the thread runs.
    void Init();
    // Main thread. Waits for a move in progress, stops and joins the cache thread. Lists, group
    // states and records stay for the next Init.
    void Stop();
    // Main thread, while stopped: deletes every archive's main and core file (a file that cannot be
    // deleted is left) and forgets the states of their groups, so the next Init starts them empty.
    // False (nothing done) while the cache thread runs.
    bool DeleteArchiveFiles();
    // Main thread. The language for per-language archives from the next Init on.
    void SetLanguage(std::string languageCode);

    // Main thread. Queue a read, write or delete; the group becomes busy until it is served.
    // expectedCrc/expectedVersion: the values the client's table gives for the group.
    void QueueRead(std::uint32_t archive, std::int32_t group, std::uint32_t expectedCrc,
                   std::uint32_t expectedVersion, std::int32_t storageForm, std::uint8_t priority,
                   std::uint8_t requestClass, bool fromCoreFile);
    void QueueWrite(std::uint32_t archive, std::int32_t group, Kx5BufferRef data, std::uint32_t crc,
                    std::uint32_t version, std::int32_t storageForm);
    void QueueDelete(std::uint32_t archive, std::int32_t group);
    // Main thread. Hands every finished read to the host (OnCacheRead or OnCacheMiss).
    void PumpResults();

    // Any thread.
    std::uint8_t GetGroupState(std::uint32_t archive, std::int32_t group) const;
    std::uint32_t GetMissingCount(std::uint32_t archive) const;
    void SetMissingCount(std::uint32_t archive, std::uint32_t count);
    // Main thread (the client): sizes the archive's group-state array to count + 1 entries, keeping
    // existing ones, and sets its missing count to 0.
    void ResizeGroupStates(std::uint32_t archive, std::uint32_t expectedGroupCount);
    std::uint32_t GetVerificationState(std::uint32_t archive) const;
    void SetVerificationState(std::uint32_t archive, std::uint32_t state);
    // The number of archives whose scan the client asked for and has not collected.
    std::int32_t GetScanCount() const { return m_scanCount.load(); }
    void AddScanCount(std::int32_t delta) { m_scanCount.fetch_add(delta); }
    bool IsFileReady(std::uint32_t archive) const;
    bool NeedsVerification(std::uint32_t archive) const;
    std::int32_t GetFileMode(std::uint32_t archive) const;
    // Main thread: after storing a new table, a file with a non-zero mode is verified again.
    void MarkNeedsVerification(std::uint32_t archive);
    bool HasCoreFile(std::uint32_t archive) const;
    std::uint64_t GetTotalBytes() const { return m_totalBytes.load(); }
    // Any thread. The requests served since the last call, which starts the count again (the
    // developer overlay's activity), and the requests waiting (queued, merged for the cache thread or set aside for a retry).
    std::int32_t TakeActivity() { return m_activity.exchange(0); }
    std::uint32_t GetQueuedRequestCount();
    // Verification and vacuum run only while both are set; allowed follows the client's main state.
    bool IsMaintenancePermitted() const { return m_maintenancePermitted; }
    void SetMaintenanceAllowed(bool allowed);
    bool IsMoving() const { return m_moving.load(); }
    bool IsRunning() const { return m_runningThreads.load() > 0; }
    std::string GetCacheFolder() const;
    // The path of the archive's main (or core) file.
    std::string GetFilePath(std::uint32_t archive, bool coreFile) const;

    // CacheFolderUser (main thread): starts a move of every file to the new root.
    void OnCacheFolderMoved(const std::string& oldRoot, const std::string& newRoot) override;
    void OnUserFolderMoved(const std::string&, const std::string&) override {}

    // Starts the move thread ("Kx5Cache-Move"); a move still running is joined first.
    void MoveCacheFolderAsync(const std::string& oldRoot, const std::string& newRoot);
    // Moves every main file from the old root's cache folder to the new root's (move thread).
    void MoveCacheFolder(const std::string& oldRoot, const std::string& newRoot);

    // Test seam (Options::startThread false): one pass of the service loop on the calling thread,
    // never waiting; true when it served or scanned something.
    bool Step();
    // Test seam: passes until nothing is left to serve (requests, retries, scans).
    void StepUntilIdle();

    // Frame clock in milliseconds.
    std::int64_t NowMs() const;

    struct FileRecord;
    struct Archive;

private:
    friend struct Kx5DiskCacheAccess;

    void ThreadMain();
    bool ServicePass(bool mayWait);
    void Merge();
    void ServeEntry(Request& request);
    void ScanPendingArchives();
    bool HasIncoming();
    void RunMaintenance();
    void QueueRequest(Request&& request, bool touchTimes, bool wake = true);
    void MarkBusyState(std::uint32_t archive, std::int32_t group, std::uint8_t state);
    void PushResult(Result&& result);
    void PushRetry(Request&& request);
    void CloseAllFiles();
    void RecomputeTotalSize();
    bool IsValidName(const std::string& text) const;
    void WriteSessionMarker();
    void RemoveSessionMarker();
    void GuardedLoop();

    // Files and rows (Kx5DiskCacheRows.cpp).
    bool OpenArchive(FileRecord& record);
    // isNew: no file was at the record's path before the open (it gets the application's ids).
    bool CreateSchema(FileRecord& record, bool isNew);
    bool CloseFile(FileRecord& record);
    std::int32_t ReadGroup(FileRecord& record, Request& request);
    void ReadBatch(FileRecord& record, Request& request);
    std::int32_t WriteGroup(FileRecord& record, Request& request);
    std::int32_t DeleteGroup(FileRecord& record, Request& request);
    bool DecodeRow(const std::uint8_t* data, std::size_t length, const Request& request, ByteBuffer& out);
    void WriteBatch(Request& request);
    bool EndTransaction(FileRecord& record);
    void PageStatisticsStep(FileRecord& record);
    bool SetAsideForRemaking(FileRecord& record);
    int CheckLayout(FileRecord& record);
    void SettleUncommitted(FileRecord& record, std::uint8_t state);
    // The file was given up, or its next open attempt is not due yet.
    bool IsOpenDeferred(const FileRecord& record, std::int64_t now) const;
    bool IsGivenUp(const FileRecord& record) const;

    // Maintenance (Kx5DiskCacheMaintenance.cpp).
    void VerifyArchive(FileRecord& record);
    void ScanArchive(std::uint32_t archive);
    void VacuumStep();

    Kx5DiskCacheHost& m_host;
    std::string m_cacheName;
    std::string m_languageCode;
    const config::ArchiveRegistry& m_archives;
    Options m_options;
    core::WorkerClock* m_clock;
    bool m_namesValid = true;

    std::vector<std::unique_ptr<FileRecord>> m_mainRecords;
    std::vector<std::unique_ptr<FileRecord>> m_coreRecords;
    std::vector<std::unique_ptr<Archive>> m_state;

    mutable std::mutex m_incomingMutex;
    std::vector<Request> m_incoming;
    std::array<std::uint32_t, 4> m_waitingByPriority{};
    std::mutex m_retryMutex;
    std::vector<Request> m_retry;
    std::mutex m_workMutex;
    std::vector<Request> m_work;
    std::condition_variable m_wake;
    std::mutex m_resultsMutex;
    std::vector<Result> m_results;
    std::mutex m_vacuumMutex;

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_moving{false};
    bool m_maintenancePermitted = false;
    std::atomic<bool> m_maintenanceAllowed{false};
    std::atomic<bool> m_vacuumFinished{false};
    std::atomic<bool> m_uncleanEnd{false};
    std::atomic<std::int32_t> m_runningThreads{0};
    std::atomic<std::int32_t> m_openFiles{0};
    std::atomic<std::int32_t> m_scanCount{0};
    std::atomic<std::int64_t> m_verificationNotBefore{0};
    std::atomic<std::int64_t> m_idleCloseAt{0};
    std::atomic<std::int64_t> m_vacuumNotBefore{0};
    std::atomic<std::uint64_t> m_totalBytes{0};
    std::atomic<std::int32_t> m_activity{0};
    std::atomic<bool> m_sizeDirty{false};
    std::int64_t m_sizeTime = 0;

    mutable std::mutex m_folderMutex;
    std::string m_cacheFolder;
    std::string m_sessionMarker;

    // The cache thread's compressor and decompressor, reset per row, and its buffer for wrapped
    // rows, kept between writes.
    struct ZlibStreams;
    struct ZlibStreamsDeleter {
        void operator()(ZlibStreams* streams) const;
    };
    std::unique_ptr<ZlibStreams, ZlibStreamsDeleter> m_zlib;
    std::vector<std::uint8_t> m_wrapBuffer;
    std::thread m_thread;
    std::mutex m_moveThreadMutex;
    std::thread m_moveThread;
};

}  // namespace kor

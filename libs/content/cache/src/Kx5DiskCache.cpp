/*
 * Serves reads, writes and deletes of archive groups from one main file per archive, plus an
 * optional core file, on a single cache thread. Callers mark a group busy and append a request to
 * m_incoming; the thread merges that list and the retries into m_work, sorts it and serves one
 * entry per pass while holding the archive's busy mark. Read answers collect in m_results until
 * PumpResults hands them to the host. Passes without queued work go to verification, vacuum and
 * closing idle files. Init runs last in the constructor, and Stop must finish before the records
 * go away.
 */
#include "content/cache/Kx5DiskCache.h"

#include "content/cache/SqliteSetup.h"
#include "content/cache/src/CoreServices.h"
#include "content/cache/src/Kx5DiskCacheRecords.h"
#include "content/kx5/src/Kx5Log.h"
#include "core/Thread.h"
#include "core/crash/CrashSink.h"
#include "core/workers/ThreadPriority.h"
#include "core/workers/WorkerClock.h"
#include "heap/Pools.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <utility>

// Sections: construction, Init and Stop; the main thread's side (queues, results, states); the
// cache thread (its loop, merging and serving one entry). Files and rows are in
// Kx5DiskCacheRows.cpp, verification, scans, vacuum and the folder move in
// Kx5DiskCacheMaintenance.cpp.
namespace kor {
namespace {

constexpr std::int64_t kSizeIntervalMs = 5000;
constexpr std::int64_t kIdleCloseMs = 750;
constexpr std::int64_t kIdleWaitMs = 500;
constexpr std::int64_t kVerifyDelayMs = 2000;
constexpr std::int64_t kVacuumDelayMs = 15000;
constexpr std::size_t kReservedEntries = 3000;
// WriteSessionMarker cuts file names with the fixed lengths 8 and 4 of these two texts, so a
// change here needs one there.
constexpr const char* kSessionSuffix = ".session";
constexpr const char* kSessionPrefix = "kx5-";

// Entries of one key are served in any order: end-transaction entries first, then tables, then
// priorities 0 to 3 (the list is taken from its end).
std::int32_t ServiceKey(const Kx5DiskCache::Request& request)
{
    if (request.kind == Kx5DiskCache::kEndTransaction)
        return -2;
    return request.group == -1 ? -1 : request.priority;
}

// Signal 0 delivers nothing and just checks the target. Any error other than ESRCH, such as a
// refused permission, still means that the process exists. Numbers of 0 and below would address
// process groups, so they are turned away first.
bool IsProcessAlive(long pid)
{
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

// ServeEntry sets this to the archive in hand and back to -1; GuardedLoop reads it after an
// exception to know which archive to mark damaged. It is one value per thread.
std::int32_t& Kx5CurrentArchive()
{
    thread_local std::int32_t current = -1;
    return current;
}

bool Kx5IsDamageCode(int code)
{
    return code == 11 || code == 17 || code == 22 || code == 24 || code == 26;
}

bool Kx5IsLockCode(int code)
{
    return code == 5 || code == 6;
}

// ---- Construction, Init and Stop -------------------------------------------------------------

Kx5DiskCache::Kx5DiskCache(Kx5DiskCacheHost& host, std::string cacheName, std::string languageCode,
                           const config::ArchiveRegistry& archives)
    : Kx5DiskCache(host, std::move(cacheName), std::move(languageCode), archives, Options{})
{
}

// The order matters: records, names, folder and maintenance settings are all in place before Init,
// because Init may start the thread that reads them.
Kx5DiskCache::Kx5DiskCache(Kx5DiskCacheHost& host, std::string cacheName, std::string languageCode,
                           const config::ArchiveRegistry& archives, const Options& options)
    : m_host(host),
      m_cacheName(std::move(cacheName)),
      m_archives(archives),
      m_options(options),
      m_clock(options.clock ? options.clock : &core::WorkerClock::System())
{
    m_incoming.reserve(kReservedEntries);
    m_work.reserve(kReservedEntries);
    m_retry.reserve(10);
    for (std::uint32_t i = 0; i < kArchiveCount; ++i) {
        m_mainRecords.push_back(std::make_unique<FileRecord>());
        m_coreRecords.push_back(std::make_unique<FileRecord>());
        m_coreRecords.back()->mode = 0;
        m_state.push_back(std::make_unique<Archive>());
    }
    // The names become parts of paths: anything that could leave the cache folder is refused.
    m_namesValid = IsValidName(m_cacheName);
    if (!m_namesValid)
        Kx5Log(kLogError, "disk cache: cache name \"%s\" is not a plain folder name; no files are kept",
               m_cacheName.c_str());
    SetLanguage(std::move(languageCode));
    CacheFolders::Register(this);
    {
        std::lock_guard lock(m_folderMutex);
        m_cacheFolder = content::services::JoinPath(CacheFolders::GetCacheRoot(), m_cacheName);
    }
    m_vacuumNotBefore = NowMs() + kVacuumDelayMs;
    // An instance number below -1 in the options means "ask CacheFolders"; any other value is
    // taken as given. Just instance 0 gets maintenance: for instance 1 the permission stays false
    // for the object's lifetime and the vacuum counts as finished from the start.
    const std::int32_t instance =
        options.instanceNumber < -1 ? CacheFolders::GetInstanceNumber() : options.instanceNumber;
    m_maintenancePermitted = instance == 0;
    m_maintenanceAllowed = m_maintenancePermitted;
    m_vacuumFinished = !m_maintenancePermitted;
    Init();
}

// Unregistering comes first, so that a folder move no longer calls into a cache that is shutting
// down.
Kx5DiskCache::~Kx5DiskCache()
{
    CacheFolders::Unregister(this);
    Stop();
}

// Accepts 1 to 64 ASCII letters, digits, '_' or '-'. Dots and separators are refused, so neither
// ".." nor "a/b" can become a path part.
bool Kx5DiskCache::IsValidName(const std::string& text) const
{
    if (text.empty() || text.size() > 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

void Kx5DiskCache::SetLanguage(std::string languageCode)
{
    if (!languageCode.empty() && !IsValidName(languageCode)) {
        Kx5Log(kLogError, "disk cache: language code \"%s\" is not a plain folder name; the default is used",
               languageCode.c_str());
        languageCode.clear();
    }
    // English is stored as the empty code, like a refused one: GetFilePath then leaves out the
    // translate folder.
    if (languageCode == "en")
        languageCode.clear();
    m_languageCode = std::move(languageCode);
}

std::string Kx5DiskCache::GetCacheFolder() const
{
    std::lock_guard lock(m_folderMutex);
    return m_cacheFolder;
}

// Archive 7 gives "kx5-7.kxcache" in the cache folder. For the core file of a translated archive
// with language "de" it is "translate/de/core-kx5-7.kxcache" below that folder. Asking for a
// translated path also creates the language folder when it is not there.
std::string Kx5DiskCache::GetFilePath(std::uint32_t archive, bool coreFile) const
{
    std::string folder = GetCacheFolder();
    const config::ArchiveDescriptor* descriptor = m_archives.Find(archive);
    if (descriptor && descriptor->translated && !m_languageCode.empty()) {
        folder = content::services::JoinPath(content::services::JoinPath(folder, "translate"), m_languageCode);
        if (!content::services::IsDirectory(folder))
            content::services::CreateDirectories(folder);
    }
    const std::string name = std::string(coreFile ? "core-" : "") + "kx5-" + std::to_string(archive) + ".kxcache";
    return content::services::JoinPath(folder, name);
}

std::int64_t Kx5DiskCache::NowMs() const
{
    return static_cast<std::int64_t>(m_clock->NowNanoseconds() / 1000000u);
}

// Does nothing while a cache thread runs or when the cache name was refused. It prepares every
// listed archive before the thread starts, and the thread count is what keeps a second call from
// touching records in use.
void Kx5DiskCache::Init()
{
    if (m_runningThreads.load() > 0 || !m_namesValid)
        return;
    const std::uint32_t highest = std::min<std::uint32_t>(m_archives.highestId, kArchiveCount - 1);
    {
        std::lock_guard lock(m_folderMutex);
        if (!content::services::IsDirectory(m_cacheFolder))
            content::services::CreateDirectories(m_cacheFolder);
    }
    for (std::uint32_t id = 0; id <= highest; ++id) {
        const config::ArchiveDescriptor* descriptor = m_archives.Find(id);
        FileRecord& main = *m_mainRecords[id];
        FileRecord& core = *m_coreRecords[id];
        Archive& state = *m_state[id];
        main.openFailures = 0;
        core.openFailures = 0;
        main.checked = false;
        core.checked = false;
        if (!descriptor) {
            // A file left over for an archive the client no longer lists.
            main.archive = -1;
            const std::string path = GetFilePath(id, false);
            if (content::services::IsFile(path))
                content::services::DeleteFile(path);
            continue;
        }
        {
            std::lock_guard lock(state.mutex);
            // One entry more than there are groups, because index 0 belongs to group -1: 10
            // expected groups give 11 entries, and group 9 sits at index 10.
            state.groupStates.resize(std::size_t{descriptor->expectedGroupCount} + 1, kUndecided);
        }
        main.archive = static_cast<std::int32_t>(id);
        if (descriptor->limit == -1) {
            main.damaged = true;
            main.discard = true;
        }
        const std::string corePath = GetFilePath(id, true);
        if (content::services::IsFile(corePath)) {
            // A file or folder of this name beside the core file asks for the main file to be
            // discarded. It is removed here, so that the request takes effect once and not at
            // every start.
            const std::string marker = corePath + "_dummy";
            if (content::services::IsDirectory(marker)) {
                hal::FileSystem::DeleteTree(marker);
                content::services::RemoveEmptyDirectory(marker);
                main.damaged = true;
                main.discard = true;
            } else if (content::services::IsFile(marker)) {
                content::services::DeleteFile(marker);
                main.damaged = true;
                main.discard = true;
            }
            core.archive = static_cast<std::int32_t>(id);
            core.mode = 0;
            main.mode = 2;
            state.hasCoreFile = true;
        } else {
            std::lock_guard lock(state.mutex);
            // With no core file everything counts as missing, group -1 included: 10 expected
            // groups give 11.
            state.missingCount = descriptor->expectedGroupCount + 1;
        }
    }
    m_stopping = false;
    WriteSessionMarker();
    // Without a thread the owner drives the passes through Step, so SQLite is configured here
    // instead of in ThreadMain.
    if (!m_options.startThread) {
        ConfigureSqlite();
        return;
    }
    // Raised before the thread exists, so that Init and DeleteArchiveFiles see it as running from
    // the first moment. ThreadMain lowers it at its end; a failed start takes it back below.
    m_runningThreads.fetch_add(1);
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error& error) {
        m_runningThreads.fetch_sub(1);
        Kx5Log(kLogError, "disk cache: the cache thread cannot start (%s)", error.what());
        std::terminate();
    }
}

// Joins the folder-move thread first, because CloseAllFiles passes over archives that carry its
// mark. Then the cache thread ends its loop and closes the files itself. Calling it again finds
// nothing left to join.
void Kx5DiskCache::Stop()
{
    {
        std::lock_guard lock(m_moveThreadMutex);
        if (m_moveThread.joinable())
            m_moveThread.join();
    }
    // A thread cannot join itself, so a call from the cache thread ends the process instead of
    // hanging.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        Kx5Log(kLogError, "disk cache: Stop called on the cache thread");
        std::terminate();
    }
    m_stopping = true;
    if (m_thread.joinable()) {
        {
            // ServicePass tests m_stopping and starts its wait under this mutex. Taking it here
            // keeps the notification from falling between that test and the wait, where it would
            // be lost.
            std::lock_guard lock(m_workMutex);
            m_wake.notify_all();
        }
        m_thread.join();
    } else if (!m_options.startThread) {
        // In the stepped mode no thread closes the files, so the caller's thread does it here.
        CloseAllFiles();
    }
    // Removed after the files are closed: a process killed before this point leaves its marker
    // behind, and the next start checks the files.
    RemoveSessionMarker();
}

// Refused while the cache thread runs, so Stop has to come first. Besides deleting both files of
// each archive it puts states, modes and page counts back, so that no record still describes a
// deleted file.
bool Kx5DiskCache::DeleteArchiveFiles()
{
    if (m_runningThreads.load() > 0)
        return false;
    CloseAllFiles();
    for (std::uint32_t id = 0; id < kArchiveCount; ++id) {
        for (const bool coreFile : {false, true}) {
            const std::string path = GetFilePath(id, coreFile);
            if (content::services::IsFile(path))
                content::services::DeleteFile(path);
        }
        Archive& state = *m_state[id];
        {
            std::lock_guard lock(state.mutex);
            std::fill(state.groupStates.begin(), state.groupStates.end(), kUndecided);
            state.missingCount = 0;
        }
        state.verification = kIdle;
        state.hasCoreFile = false;
        FileRecord& main = *m_mainRecords[id];
        FileRecord& core = *m_coreRecords[id];
        main.mode = 1;
        main.damaged = false;
        main.discard = false;
        main.needsOpen = true;
        core.archive = -1;
        core.needsOpen = true;
        main.pageCount = 0;
        core.pageCount = 0;
    }
    RecomputeTotalSize();
    return true;
}

// A marker per running process in the cache folder. One left by a process that no longer runs
// means the files may hold the half-written pages of a killed writer: each gets a quick check.
void Kx5DiskCache::WriteSessionMarker()
{
    const std::string folder = GetCacheFolder();
    std::error_code error;
    const long self = static_cast<long>(::getpid());
    // With the error argument, a folder that cannot be opened yields no entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kSessionPrefix, 0) != 0 || name.size() <= 4 + std::string(kSessionSuffix).size() ||
            name.compare(name.size() - 8, 8, kSessionSuffix) != 0)
            continue;
        // The 12 taken off is the prefix of 4 plus the suffix of 8: "kx5-1234.session" has 16
        // characters, which leaves the 4 digits "1234".
        const std::string digits = name.substr(4, name.size() - 12);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        if (pid == self || IsProcessAlive(pid))
            continue;
        m_uncleanEnd = true;
        Kx5Log(kLogWarning, "disk cache: process %ld ended without closing its files; they are checked at open", pid);
        content::services::DeleteFile(entry.path().string());
    }
    m_sessionMarker = content::services::JoinPath(folder, kSessionPrefix + std::to_string(self) + kSessionSuffix);
    std::ofstream(m_sessionMarker, std::ios::binary | std::ios::trunc).flush();
}

void Kx5DiskCache::RemoveSessionMarker()
{
    if (!m_sessionMarker.empty() && content::services::IsFile(m_sessionMarker))
        content::services::DeleteFile(m_sessionMarker);
}

// ---- Main thread's side ----------------------------------------------------------------------

void Kx5DiskCache::MarkBusyState(std::uint32_t archive, std::int32_t group, std::uint8_t value)
{
    if (archive >= kArchiveCount || group < -1)
        return;
    Archive& state = *m_state[archive];
    std::lock_guard lock(state.mutex);
    // Group -1 uses index 0, so group 9 is at index 10. A group beyond the expected count grows
    // the list, and the entries in between become undecided.
    const auto index = static_cast<std::size_t>(group + 1);
    if (index >= state.groupStates.size())
        state.groupStates.resize(index + 1, kUndecided);
    state.groupStates[index] = value;
}

std::uint8_t Kx5DiskCache::GetGroupState(std::uint32_t archive, std::int32_t group) const
{
    if (archive >= kArchiveCount || group < -1)
        return kUndecided;
    const Archive& state = *m_state[archive];
    std::lock_guard lock(state.mutex);
    const auto index = static_cast<std::size_t>(group + 1);
    // A group past the end of the list reads as undecided, the same as one that nobody has marked.
    return index < state.groupStates.size() ? state.groupStates[index] : std::uint8_t{kUndecided};
}

std::uint32_t Kx5DiskCache::GetMissingCount(std::uint32_t archive) const
{
    if (archive >= kArchiveCount)
        return 0;
    std::lock_guard lock(m_state[archive]->mutex);
    return m_state[archive]->missingCount;
}

void Kx5DiskCache::SetMissingCount(std::uint32_t archive, std::uint32_t count)
{
    if (archive >= kArchiveCount)
        return;
    std::lock_guard lock(m_state[archive]->mutex);
    m_state[archive]->missingCount = count;
}

// Groups within the new count keep their state, added ones start undecided and those beyond it are
// dropped. The missing count starts again from 0.
void Kx5DiskCache::ResizeGroupStates(std::uint32_t archive, std::uint32_t expectedGroupCount)
{
    if (archive >= kArchiveCount)
        return;
    Archive& state = *m_state[archive];
    std::lock_guard lock(state.mutex);
    state.groupStates.resize(std::size_t{expectedGroupCount} + 1, kUndecided);
    state.missingCount = 0;
}

std::uint32_t Kx5DiskCache::GetVerificationState(std::uint32_t archive) const
{
    return archive < kArchiveCount ? m_state[archive]->verification.load() : kIdle;
}

void Kx5DiskCache::SetVerificationState(std::uint32_t archive, std::uint32_t value)
{
    if (archive < kArchiveCount)
        m_state[archive]->verification = value;
}

bool Kx5DiskCache::IsFileReady(std::uint32_t archive) const
{
    return archive < kArchiveCount && m_mainRecords[archive]->ready.load();
}

bool Kx5DiskCache::NeedsVerification(std::uint32_t archive) const
{
    return archive < kArchiveCount && m_mainRecords[archive]->needsVerification.load();
}

std::int32_t Kx5DiskCache::GetFileMode(std::uint32_t archive) const
{
    return archive < kArchiveCount ? m_mainRecords[archive]->mode.load() : 0;
}

void Kx5DiskCache::MarkNeedsVerification(std::uint32_t archive)
{
    // Files of mode 0 are passed over, matching the pick in ServicePass, which does not verify
    // them either.
    if (archive < kArchiveCount && m_mainRecords[archive]->mode.load() != 0)
        m_mainRecords[archive]->needsVerification = true;
}

bool Kx5DiskCache::HasCoreFile(std::uint32_t archive) const
{
    return archive < kArchiveCount && m_state[archive]->hasCoreFile.load();
}

void Kx5DiskCache::SetMaintenanceAllowed(bool allowed)
{
    // Ignored when the instance has no permission, so a later "allowed" cannot turn maintenance on
    // for a second client instance.
    if (m_maintenancePermitted)
        m_maintenanceAllowed = allowed;
}

void Kx5DiskCache::QueueRequest(Request&& request, bool touchTimes, bool wake)
{
    // The mark comes before the request is queued. In the other order the cache thread could
    // finish first, and its final state would be overwritten with busy.
    MarkBusyState(static_cast<std::uint32_t>(request.archive), request.group, kBusy);
    const bool urgent = touchTimes && request.requestClass == 1;
    {
        std::lock_guard lock(m_incomingMutex);
        // Priorities above 3 count as 3. ServicePass reads these counters to notice more urgent
        // arrivals, and Merge clears them once the list has been taken over.
        ++m_waitingByPriority[std::min<std::uint8_t>(request.priority, 3)];
        m_incoming.push_back(std::move(request));
    }
    if (urgent) {
        // An urgent read puts verification off by 2000 ms and the closing of idle files by 750 ms,
        // so neither gets in the way of a run of reads. Writes and deletes pass touchTimes as
        // false and move neither time.
        const std::int64_t now = NowMs();
        m_verificationNotBefore = now + kVerifyDelayMs;
        m_idleCloseAt = now + kIdleCloseMs;
    }
    if (!wake)
        return;
    // Taken after m_incomingMutex has been released, since ServicePass locks the two in the
    // opposite nesting and holding both here could deadlock. Notifying under this mutex also means
    // that a thread about to wait cannot miss the wake.
    std::lock_guard lock(m_workMutex);
    m_wake.notify_all();
}

void Kx5DiskCache::QueueRead(std::uint32_t archive, std::int32_t group, std::uint32_t expectedCrc,
                             std::uint32_t expectedVersion, std::int32_t storageForm, std::uint8_t priority,
                             std::uint8_t requestClass, bool fromCoreFile)
{
    if (archive >= kArchiveCount)
        return;
    Request request;
    request.kind = kRead;
    request.archive = static_cast<std::int32_t>(archive);
    request.group = group;
    request.crc = expectedCrc;
    request.version = expectedVersion;
    request.storageForm = storageForm;
    request.priority = priority;
    request.requestClass = requestClass;
    request.fromCoreFile = fromCoreFile;
    QueueRequest(std::move(request), true);
}

void Kx5DiskCache::QueueWrite(std::uint32_t archive, std::int32_t group, Kx5BufferRef data, std::uint32_t crc,
                              std::uint32_t version, std::int32_t storageForm)
{
    // With a refused cache name there are no files to write to, so the request is dropped before
    // the group is marked busy.
    if (archive >= kArchiveCount || !m_namesValid)
        return;
    Request request;
    request.kind = kWrite;
    request.archive = static_cast<std::int32_t>(archive);
    request.group = group;
    request.crc = crc;
    request.version = version;
    request.storageForm = storageForm;
    request.priority = 2;
    request.requestClass = 1;
    request.data = std::move(data);
    QueueRequest(std::move(request), false);
}

void Kx5DiskCache::QueueDelete(std::uint32_t archive, std::int32_t group)
{
    if (archive >= kArchiveCount || !m_namesValid)
        return;
    Request request;
    request.kind = kDelete;
    request.archive = static_cast<std::int32_t>(archive);
    request.group = group;
    request.priority = 2;
    request.requestClass = 1;
    QueueRequest(std::move(request), false);
}

void Kx5DiskCache::PumpResults()
{
    std::vector<Result> results;
    {
        std::lock_guard lock(m_resultsMutex);
        // Swapping the list out lets the host callbacks run without the lock, so they may queue
        // further requests. Results that arrive meanwhile wait for the next pump.
        results.swap(m_results);
    }
    for (Result& result : results) {
        const Request& request = result.request;
        // Writes and deletes have no callback; their results end here. For reads, any outcome
        // other than found is reported as a miss.
        if (request.kind != kRead)
            continue;
        const auto archive = static_cast<std::uint32_t>(request.archive);
        if (result.outcome == kOutcomeFound)
            m_host.OnCacheRead(archive, request.group, MakeKx5Buffer(std::move(result.data)), request.crc,
                               request.version, request.priority, request.requestClass, request.fromScan,
                               request.fromCoreFile);
        else
            m_host.OnCacheMiss(archive, request.group, request.priority, request.requestClass);
    }
}

void Kx5DiskCache::PushResult(Result&& result)
{
    m_activity.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_resultsMutex);
    m_results.push_back(std::move(result));
}

// The request goes back into m_work with the next Merge, which counts it as queued again.
void Kx5DiskCache::PushRetry(Request&& request)
{
    std::lock_guard lock(m_retryMutex);
    m_retry.push_back(std::move(request));
}

// ---- Cache thread ----------------------------------------------------------------------------

void Kx5DiskCache::ThreadMain()
{
    hal::SetThreadName("SQLCache-1");
    // Best effort: a system that refuses leaves the priority as it was.
    core::LowerCurrentThreadPriority();
    // Must come before ConfigureSqlite, because SQLite's allocations go through the pools of the
    // thread that makes them.
    memory::ConfigureThreadPools(memory::PoolProfile::DiskCache);
    if (ConfigureSqlite())
        GuardedLoop();
    else
        Kx5Log(kLogError, "disk cache: SQLite could not be set up; the cache thread ends");
    memory::OnThreadPoolsExit();
    // The last step: from here on Init and DeleteArchiveFiles no longer regard the cache as
    // running.
    m_runningThreads.fetch_sub(1);
}

// The crash guard: whatever escapes the loop leaves the archive in hand damaged (its file is made
// again at the next start) and free, is reported, and goes on to the process's own handling.
void Kx5DiskCache::GuardedLoop()
{
    try {
        while (!m_stopping.load())
            ServicePass(true);
        // The files are closed on the thread that used them, before Stop's join returns.
        CloseAllFiles();
    } catch (...) {
        const std::int32_t archive = Kx5CurrentArchive();
        if (archive >= 0 && archive < static_cast<std::int32_t>(kArchiveCount)) {
            m_mainRecords[archive]->damaged = true;
            // Unwinding has already released any lock that ServicePass held, so taking the mutex
            // here cannot block on this same thread.
            std::lock_guard lock(m_workMutex);
            m_state[archive]->busy = 0;
        }
        try {
            // Thrown again inside the handler to sort standard exceptions, which carry a text for
            // the log and the crash sink, from anything else.
            throw;
        } catch (const std::exception& error) {
            Kx5Log(kLogError, "disk cache: exception on the cache thread (archive %d): %s", archive, error.what());
            if (core::CrashSink* sink = core::GetCrashSink())
                sink->ReportError(error);
        } catch (...) {
            Kx5Log(kLogError, "disk cache: unknown exception on the cache thread (archive %d)", archive);
        }
        // Nothing catches this further up in ThreadMain, so it leaves the thread function and ends
        // the process through std::terminate.
        throw;
    }
}

bool Kx5DiskCache::Step()
{
    return ServicePass(false);
}

void Kx5DiskCache::StepUntilIdle()
{
    // The cap ends the loop even when passes keep reporting work, for instance when every queued
    // entry belongs to a busy archive.
    for (int i = 0; i < 100000 && ServicePass(false); ++i) {
    }
}

void Kx5DiskCache::RecomputeTotalSize()
{
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < kArchiveCount; ++i) {
        // Multiplied in 64 bits: 1,500,000 pages of 4096 bytes are 6,144,000,000, more than 32
        // bits can hold.
        total += std::uint64_t{m_mainRecords[i]->pageSize} * m_mainRecords[i]->pageCount;
        total += std::uint64_t{m_coreRecords[i]->pageSize} * m_coreRecords[i]->pageCount;
    }
    m_totalBytes = total;
    m_sizeDirty = false;
    m_sizeTime = NowMs();
}

void Kx5DiskCache::Merge()
{
    {
        // A cheap look first, without m_workMutex, since most calls may find both lists empty. The
        // locks are then taken anew, all three together, which std::scoped_lock does without
        // deadlock.
        std::scoped_lock check(m_incomingMutex, m_retryMutex);
        if (m_incoming.empty() && m_retry.empty())
            return;
    }
    std::scoped_lock all(m_workMutex, m_retryMutex, m_incomingMutex);
    const std::size_t first = m_work.size();
    for (Request& request : m_incoming)
        m_work.push_back(std::move(request));
    m_incoming.clear();
    m_waitingByPriority.fill(0);
    for (Request& request : m_retry)
        m_work.push_back(std::move(request));
    m_retry.clear();
    // Starts at the first new entry, because older ones were counted when they were merged.
    // ServicePass lowers the same counters when it takes an entry out.
    for (std::size_t i = first; i < m_work.size(); ++i) {
        Archive& state = *m_state[static_cast<std::size_t>(m_work[i].archive)];
        switch (m_work[i].kind) {
        case kRead: ++state.queuedReads; break;
        case kDelete: ++state.queuedDeletes; break;
        default: ++state.queuedWrites; break;
        }
    }
    // Sorted downwards, as entries are taken from the back: keys 2, 0, -1, 0 become 2, 0, 0, -1,
    // and the table with -1 is served first.
    std::stable_sort(m_work.begin(), m_work.end(),
                     [](const Request& a, const Request& b) { return ServiceKey(a) > ServiceKey(b); });
}

// One pass of the loop; true when it served, scanned or maintained something.
bool Kx5DiskCache::ServicePass(bool mayWait)
{
    const std::int64_t now = NowMs();
    bool workWaiting = false;
    {
        std::lock_guard lock(m_workMutex);
        workWaiting = !m_work.empty();
    }
    // While work is waiting, the merge here is held back until 5000 ms after the last size count,
    // which saves sorting on every pass. More urgent arrivals do not have to wait for that: the
    // moreUrgent test below merges them sooner. During a folder move nothing is merged at this
    // point.
    if (!m_moving.load() && !(workWaiting && now < m_sizeTime + kSizeIntervalMs)) {
        if (m_sizeDirty.load())
            RecomputeTotalSize();
        Merge();
    }

    // Held from the idle test through to the wait, so that a request or a stop signalled in
    // between is not lost.
    std::unique_lock lock(m_workMutex);
    bool retryEmpty = false;
    {
        std::lock_guard retry(m_retryMutex);
        retryEmpty = m_retry.empty();
    }
    // A scan waits only while its table is there to scan against; a finished scan waiting for the
    // client to collect it is no work. Neither a scan nor a verification waits while its file's
    // next open attempt is not due (a file given up is scanned at once, as empty).
    bool scanWaiting = false;
    for (std::uint32_t i = 0; i < kArchiveCount && !scanWaiting; ++i) {
        const std::uint32_t state = m_state[i]->verification.load();
        const FileRecord& record = *m_mainRecords[i];
        scanWaiting = (state == kScanAsked || state == kNewFile) && m_host.GetPublishedTable(i) != nullptr &&
                      (IsGivenUp(record) || !IsOpenDeferred(record, now));
    }
    const bool maintenance = m_maintenanceAllowed.load() && m_maintenancePermitted && !m_moving.load();
    bool verificationDue = false;
    // Verification waits for the time that urgent reads push forward, and it needs a file whose
    // archive nobody has in hand.
    if (maintenance && now >= m_verificationNotBefore.load()) {
        for (std::uint32_t i = 0; i < kArchiveCount && !verificationDue; ++i) {
            const FileRecord& record = *m_mainRecords[i];
            verificationDue = record.needsVerification.load() && m_state[i]->busy.load() == 0 &&
                              (IsGivenUp(record) || !IsOpenDeferred(record, now));
        }
    }
    const bool vacuumDue = maintenance && !m_vacuumFinished.load() && now >= m_vacuumNotBefore.load();
    if (m_work.empty() && retryEmpty && !scanWaiting && !verificationDue && !vacuumDue) {
        if (now >= m_idleCloseAt.load()) {
            CloseAllFiles();
            // Keeps the 750 ms rhythm, or restarts it from now after a long gap: a due time of
            // 1000 becomes 1750 when now is 1200, but 5750 when now is 5000.
            m_idleCloseAt = m_idleCloseAt.load() + kIdleCloseMs;
            if (m_idleCloseAt.load() < now)
                m_idleCloseAt = now + kIdleCloseMs;
        }
        bool incomingEmpty = false;
        {
            std::lock_guard incoming(m_incomingMutex);
            incomingEmpty = m_incoming.empty();
        }
        // The wait is limited to 500 ms because idle closing, verification and vacuum fall due by
        // the clock, and nothing notifies the thread for them.
        if (mayWait && incomingEmpty && !m_stopping.load())
            m_clock->WaitUntil(lock, m_wake, m_clock->NowNanoseconds() + kIdleWaitMs * 1000000u);
        // True when requests arrived after the merge above, so that a stepping caller goes on and
        // the next pass picks them up.
        return !incomingEmpty;
    }

    // Scans come before queued entries, and m_workMutex is held during the call.
    ScanPendingArchives();
    if (m_stopping.load())
        return false;

    if (!m_work.empty()) {
        auto taken = m_work.end();
        // Searches from the back for the first entry that may run now. A busy archive is skipped,
        // and during a transaction an archive takes just the entry that ends it.
        for (auto it = m_work.end(); it != m_work.begin();) {
            --it;
            const auto archive = static_cast<std::size_t>(it->archive);
            if (m_state[archive]->busy.load() != 0)
                continue;
            if (m_mainRecords[archive]->inTransaction && it->kind != kEndTransaction)
                continue;
            taken = it;
            break;
        }
        // All entries are blocked. The lock is given up because clearing a busy mark needs it, and
        // the next pass searches again.
        if (taken == m_work.end()) {
            lock.unlock();
            std::this_thread::yield();
            return true;
        }
        Archive& state = *m_state[static_cast<std::size_t>(taken->archive)];
        // Claimed under the lock, so that the archive stays reserved while the entry is served
        // without it.
        state.busy = kCacheThreadNumber;
        bool moreUrgent = false;
        {
            std::lock_guard incoming(m_incomingMutex);
            // Looks for waiting requests of a lower number, which is more urgent: for a taken
            // entry of priority 2 these are 0 and 1, and for priority 0 the loop does not run.
            for (std::uint8_t p = 0; p < std::min<std::uint8_t>(taken->priority, 4); ++p)
                moreUrgent = moreUrgent || m_waitingByPriority[p] > 0;
        }
        // Merging sorts m_work and makes the iterator invalid, so the entry stays in the list, the
        // claim is given back and the next pass chooses anew.
        if (moreUrgent) {
            lock.unlock();
            Merge();
            lock.lock();
            state.busy = 0;
            return true;
        }
        Request request = std::move(*taken);
        m_work.erase(taken);
        switch (request.kind) {
        case kRead: --state.queuedReads; break;
        case kDelete: --state.queuedDeletes; break;
        default: --state.queuedWrites; break;
        }
        // Released before serving: ServeEntry locks it again to free the archive, and QueueRequest
        // needs it to wake the thread.
        lock.unlock();
        ServeEntry(request);
        return true;
    }

    // Reached when m_work is empty. One pass verifies at most one archive, and a vacuum step has
    // its turn when none was picked, so new requests wait for one such job at most.
    if (maintenance) {
        FileRecord* picked = nullptr;
        if (verificationDue) {
            for (std::uint32_t i = 0; i < kArchiveCount; ++i) {
                FileRecord& record = *m_mainRecords[i];
                if (record.archive >= 0 && record.needsVerification.load() && !record.verifying.load() &&
                    record.mode.load() != 0 && m_state[i]->busy.load() == 0) {
                    picked = &record;
                    m_state[i]->busy = kCacheThreadNumber;
                    break;
                }
            }
        }
        lock.unlock();
        if (picked) {
            VerifyArchive(*picked);
            std::lock_guard relock(m_workMutex);
            m_state[static_cast<std::size_t>(picked->archive)]->busy = 0;
        } else if (vacuumDue) {
            VacuumStep();
        }
        return picked != nullptr || vacuumDue || scanWaiting || HasIncoming();
    }
    return scanWaiting || HasIncoming();
}

// Adds up the three lists one after the other, each under its own lock, so the sum can be slightly
// off while entries move between them. The entry being served is in none of them and is not
// counted.
std::uint32_t Kx5DiskCache::GetQueuedRequestCount()
{
    std::size_t count = 0;
    {
        std::lock_guard lock(m_incomingMutex);
        count += m_incoming.size();
    }
    {
        std::lock_guard lock(m_retryMutex);
        count += m_retry.size();
    }
    {
        std::lock_guard lock(m_workMutex);
        count += m_work.size();
    }
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
}

bool Kx5DiskCache::HasIncoming()
{
    std::lock_guard lock(m_incomingMutex);
    return !m_incoming.empty();
}

// Expects the caller to have set the archive's busy mark, and clears it at the end. Whether or not
// the file opens, the request is used up here.
void Kx5DiskCache::ServeEntry(Request& request)
{
    // Reads count as they are answered (one entry can answer the archive's other queued reads).
    if (request.kind != kRead)
        m_activity.fetch_add(1, std::memory_order_relaxed);
    const auto archive = static_cast<std::size_t>(request.archive);
    FileRecord& main = *m_mainRecords[archive];
    Kx5CurrentArchive() = request.archive;
    // Each served entry moves the vacuum 15000 ms away, so it starts after a quiet spell.
    m_vacuumNotBefore = NowMs() + kVacuumDelayMs;
    // The main file is opened for core reads as well, but for these the result of opening the core
    // file decides whether the read can be served.
    bool opened = main.db != nullptr || OpenArchive(main);
    FileRecord* target = &main;
    if (request.kind == kRead && request.fromCoreFile) {
        FileRecord& core = *m_coreRecords[archive];
        opened = core.db != nullptr || OpenArchive(core);
        target = &core;
    }
    if (!opened) {
        // The file cannot be opened now: the client hears "missing" and fetches from the network.
        if (request.kind == kRead) {
            Result result;
            result.request = request;
            result.request.data = nullptr;
            result.outcome = kOutcomeMissing;
            PushResult(std::move(result));
        }
        // Replaces the busy mark set by QueueRequest; without it the group would look busy for
        // good. This covers writes and deletes too, which send no result.
        MarkBusyState(static_cast<std::uint32_t>(archive), request.group, kMissing);
    } else {
        switch (request.kind) {
        case kRead: ReadBatch(*target, request); break;
        case kWrite: WriteBatch(request); break;
        case kDelete: DeleteGroup(main, request); break;
        case kEndTransaction: EndTransaction(main); break;
        default: break;
        }
    }
    // A file found damaged while serving goes through OpenArchive again while the archive is still
    // reserved.
    if (main.damaged)
        OpenArchive(main);
    // Lets go of the buffer before the archive is freed, so the request does not keep the data
    // alive any longer.
    request.data = nullptr;
    Kx5CurrentArchive() = -1;
    // ServicePass reads the mark under this mutex when it chooses an entry, so the mark is cleared
    // under it as well.
    std::lock_guard lock(m_workMutex);
    m_state[archive]->busy = 0;
}

void Kx5DiskCache::ScanPendingArchives()
{
    for (std::uint32_t i = 0; i < kArchiveCount && !m_stopping.load(); ++i) {
        const std::uint32_t state = m_state[i]->verification.load();
        // An archive in use is left out and stays asked for, so a later pass scans it.
        if ((state == kScanAsked || state == kNewFile) && m_state[i]->busy.load() == 0)
            ScanArchive(i);
    }
}

void Kx5DiskCache::CloseAllFiles()
{
    for (auto* records : {&m_mainRecords, &m_coreRecords}) {
        for (std::uint32_t i = 0; i < kArchiveCount; ++i) {
            FileRecord& record = *(*records)[i];
            // A file whose archive carries the move thread's mark is left to that thread; closing
            // it here would pull the database away during the move.
            if (record.db && m_state[i]->busy.load() != kMoveThreadMark)
                CloseFile(record);
        }
    }
}

}  // namespace kor

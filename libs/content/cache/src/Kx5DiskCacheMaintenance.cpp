/*
 * Works on one SQLite file per archive, judging each stored row against the table published by the
 * host: a row is current when its CRC equals the table's CRC plus the archive's storage form and
 * the versions agree. Verification and the scan turn that judgement into per-group states, held
 * under each archive's mutex at index group + 1, and the scan also queues decoded rows as results.
 * The vacuum and the folder move claim an archive through its busy mark, set under m_workMutex, so
 * they never hold the same file together. A folder move also raises m_moving and stopVerification,
 * which end a running verification before it publishes anything.
 */
#include "content/cache/Kx5DiskCache.h"

#include "content/cache/LauncherMoveSink.h"
#include "content/cache/src/CoreServices.h"
#include "content/cache/src/Kx5DiskCacheRecords.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/src/Kx5Log.h"
#include "core/Thread.h"
#include "core/fs/SystemErrors.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>

// The cache thread's background duties (verification of rows against the current tables, the
// scan that hands a whole archive to the client, vacuum) and the move of every file to a new
// cache folder on a thread of its own.
namespace kor {
namespace {

// Counted from the start of a pass that gets the vacuum mutex, and again from the end of a vacuum,
// so a long vacuum is still followed by a full pause.
constexpr std::int64_t kVacuumIntervalMs = 15000;
constexpr std::uint32_t kVacuumMinPercent = 5;

// Whether the file is one of this program's cache files (SQLite header, application_id at 68).
bool IsOwnCacheFile(const std::string& path)
{
    // The 72 bytes reach just to the end of the four-byte id at offset 68. A file that is missing
    // or shorter fails the read and counts as foreign.
    std::ifstream file(path, std::ios::binary);
    std::uint8_t header[72] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    // Sixteen bytes take in the literal's terminating zero, which is part of the SQLite signature.
    if (std::memcmp(header, "SQLite format 3", 16) != 0)
        return false;
    // SQLite stores the id with the high byte first, so it is put together by hand and does not
    // depend on the machine's byte order. Bytes 00 00 01 02 give 258.
    const std::uint32_t id = std::uint32_t{header[68]} << 24 | std::uint32_t{header[69]} << 16 |
                             std::uint32_t{header[70]} << 8 | header[71];
    return id == Kx5DiskCache::kApplicationId;
}

}  // namespace

// ---- Verification ----------------------------------------------------------------------------

void Kx5DiskCache::VerifyArchive(FileRecord& record)
{
    // Reads key, CRC and version of the rows, decides on a private copy of the group states, and
    // merges that copy only after the last row was read. needsVerification stays set when the pass
    // ends early, so the work is still marked as open. The current-archive value goes back to -1
    // on each way out.
    Kx5CurrentArchive() = record.archive;
    const auto archive = static_cast<std::uint32_t>(record.archive);
    Archive& state = *m_state[archive];
    // Asked again before each row, so a pass already running also gives way when maintenance is
    // switched off or postponed.
    const auto allowed = [&] { return m_maintenanceAllowed.load() && NowMs() >= m_verificationNotBefore.load(); };
    if (!allowed() || (!record.db && !OpenArchive(record))) {
        // A file given up has nothing to verify; its groups come from the network.
        if (!record.db && IsGivenUp(record))
            record.needsVerification = false;
        Kx5CurrentArchive() = -1;
        return;
    }
    record.verifying = true;
    record.stopVerification = false;
    // Once verifying is set, each exit has to go through here, or the record would stay marked as
    // verifying with its file open.
    const auto finish = [&] {
        CloseFile(record);
        record.verifying = false;
        Kx5CurrentArchive() = -1;
    };
    if (state.verification.load() == kDone) {
        record.needsVerification = false;
        finish();
        return;
    }
    const std::shared_ptr<const Kx5ArchiveIndex> table = m_host.GetPublishedTable(archive);
    if (!table) {
        finish();
        return;
    }
    int code = SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v2(record.db, "SELECT KEY, CRC, VERSION FROM cache", -1, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        if (Kx5IsDamageCode(code))
            record.damaged = true;
        finish();
        return;
    }
    // The copy lets the rows be read without holding the state mutex, so other users of the states
    // are not blocked during the file access.
    std::vector<std::uint8_t> states;
    {
        std::lock_guard lock(state.mutex);
        states = state.groupStates;
    }
    const std::int32_t highest = table->GetHighestGroupId();
    // An archive without a descriptor counts as storage form 1, the same fallback the scan uses.
    const std::uint32_t form = static_cast<std::uint32_t>(
        m_archives.Find(archive) ? m_archives.Find(archive)->storageClass : 1);
    bool complete = true;
    while (true) {
        // Stopping here leaves complete false, which discards the copy. Merging a partial one
        // would mark rows not yet read as kMissing.
        if (m_stopping.load() || m_moving.load() || record.stopVerification.load() || !allowed()) {
            complete = false;
            break;
        }
        code = sqlite3_step(statement);
        if (code != SQLITE_ROW)
            break;
        const std::int64_t key = sqlite3_column_int64(statement, 0);
        if (key < 0 || key > highest)
            continue;
        // Slots are shifted by one: group 0 is at index 1 and group 41 at index 42. Keys outside 0
        // to highest were skipped above, so the shift cannot go below the vector's start.
        const auto index = static_cast<std::size_t>(key + 1);
        if (index >= states.size())
            states.resize(index + 1, kUndecided);
        // Only undecided groups are judged; a state that was already set in the copy is kept.
        if (states[index] != kUndecided)
            continue;
        const auto group = static_cast<std::uint32_t>(key);
        const auto crc = static_cast<std::uint32_t>(sqlite3_column_int(statement, 1));
        const auto version = sqlite3_column_int(statement, 2);
        // With form 1 and a table CRC of 0x10, the row must hold 0x11. The sum is unsigned and
        // wraps, so a table CRC of 0xFFFFFFFF would match a stored 0.
        states[index] = crc == table->GetCrc(group) + form && version == table->GetVersion(group) ? kValid : kMissing;
    }
    // Has to come before finish() closes the file, as a SQLite connection cannot close fully while
    // a statement is open.
    sqlite3_finalize(statement);
    // A loop that ended by itself must have ended with SQLITE_DONE; any other code means rows were
    // left unread, so nothing is merged.
    if (complete && code != SQLITE_DONE) {
        if (Kx5IsDamageCode(code))
            record.damaged = true;
        complete = false;
    }
    if (complete) {
        std::lock_guard lock(state.mutex);
        // The live states may have changed since the copy was taken. Entries decided meanwhile
        // win, and only those still kUndecided take the copy's value. A slot without a decision in
        // the copy had no row in the file and becomes kMissing.
        if (state.groupStates.size() < states.size())
            state.groupStates.resize(states.size(), kUndecided);
        for (std::size_t i = 0; i < state.groupStates.size(); ++i) {
            if (state.groupStates[i] == kUndecided)
                state.groupStates[i] = i < states.size() && states[i] != kUndecided ? states[i] : std::uint8_t{kMissing};
        }
        // Counts over the table's groups, not over the slots, so slot 0 and ids the table does not
        // list do not add to the number.
        std::uint32_t missing = 0;
        for (const std::uint32_t group : table->GetGroupIds()) {
            const std::size_t index = std::size_t{group} + 1;
            missing += index < state.groupStates.size() && state.groupStates[index] == kMissing;
        }
        state.missingCount = missing;
        record.needsVerification = false;
    }
    finish();
}

// ---- Scan ------------------------------------------------------------------------------------

// Reads a whole archive (cache thread, work-list mutex held): every valid row goes to the client
// at once, rows the table no longer lists are deleted.
void Kx5DiskCache::ScanArchive(std::uint32_t archive)
{
    // Judges the rows in one pass, holding results and deletions in local lists until the file is
    // closed. Unless verification is kNewFile, current rows are decoded for the client; for
    // kNewFile they only update the states.
    Archive& state = *m_state[archive];
    FileRecord& record = *m_mainRecords[archive];
    const std::shared_ptr<const Kx5ArchiveIndex> table = m_host.GetPublishedTable(archive);
    if (!table || !table->IsLoaded() || record.archive < 0)
        return;
    Kx5CurrentArchive() = static_cast<std::int32_t>(archive);
    // A file that cannot be opened is tried again on a later pass; once it is given up the scan
    // finds nothing, so that the client goes on with the archive from the network.
    const bool opened = record.db || OpenArchive(record);
    if (!opened && !IsGivenUp(record)) {
        Kx5CurrentArchive() = -1;
        return;
    }
    // Each listed group starts as missing and a current row turns it to kValid, so groups without
    // a row need no second search.
    std::map<std::uint32_t, std::uint8_t> listed;
    for (const std::uint32_t group : table->GetGroupIds())
        listed[group] = kMissing;
    // For a file given up, SQLITE_DONE stands in for an empty read: the loop is skipped, the
    // groups stay missing and the scan still counts as finished.
    int code = opened ? SQLITE_OK : SQLITE_DONE;
    sqlite3_stmt* statement = nullptr;
    if (opened && !record.statements[kStmtScan]) {
        code = sqlite3_prepare_v2(record.db, "SELECT DATA,VERSION,CRC,KEY FROM cache", -1, &record.statements[kStmtScan],
                                  nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(record.statements[kStmtScan]);
            record.statements[kStmtScan] = nullptr;
            if (Kx5IsDamageCode(code))
                record.damaged = true;
            Kx5CurrentArchive() = -1;
            return;
        }
    }
    statement = opened ? record.statements[kStmtScan] : nullptr;
    const std::uint32_t verification = state.verification.load();
    const config::ArchiveDescriptor* descriptor = m_archives.Find(archive);
    const std::int32_t form = descriptor ? descriptor->storageClass : 1;
    const std::int32_t highest = table->GetHighestGroupId();
    // Handed over only if the read reaches SQLITE_DONE. After an error they are dropped, so the
    // next pass can start from the first row without delivering any twice.
    std::vector<Result> results;
    std::vector<std::int32_t> deletions;
    while (statement && (code = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::int64_t key = sqlite3_column_int64(statement, 3);
        if (key < 0 || key > highest)
            continue;
        const auto group = static_cast<std::uint32_t>(key);
        const auto version = static_cast<std::uint32_t>(sqlite3_column_int(statement, 1));
        const auto crc = static_cast<std::uint32_t>(sqlite3_column_int(statement, 2));
        const std::uint32_t tableCrc = table->GetCrc(group);
        if (crc == tableCrc + static_cast<std::uint32_t>(form) &&
            static_cast<std::int32_t>(version) == table->GetVersion(group)) {
            listed[group] = kValid;
            if (verification == kNewFile)
                continue;
            Result result;
            result.request.kind = kRead;
            result.request.archive = static_cast<std::int32_t>(archive);
            result.request.group = static_cast<std::int32_t>(group);
            result.request.version = version;
            // The request carries the table's own CRC, without the storage form that is added in
            // the stored column.
            result.request.crc = tableCrc;
            result.request.priority = 0;
            result.request.requestClass = 1;
            result.request.fromScan = true;
            result.request.storageForm = form;
            result.outcome = kOutcomeFound;
            // The blob belongs to SQLite and is valid only until the statement moves on, so it is
            // decoded before the next step.
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
            const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
            if (DecodeRow(data, length, result.request, result.data))
                results.push_back(std::move(result));
        } else if (tableCrc == 0 || tableCrc == 0xFFFFFFFFu) {
            // Only a table CRC of 0 or 0xFFFFFFFF leads to deletion. A row that is merely outdated
            // stays in the file and its group is marked missing.
            deletions.push_back(static_cast<std::int32_t>(group));
        } else {
            listed[group] = kMissing;
        }
    }
    // Ends the statement's read but keeps it prepared in the record's slot, unlike the finalize
    // used after a failed prepare.
    if (statement)
        sqlite3_reset(statement);
    if (code != SQLITE_DONE && Kx5IsDamageCode(code))
        record.damaged = true;
    CloseFile(record);
    // Queued even when the read broke off early, since each deletion was decided from its own row
    // and does not depend on the rest.
    for (const std::int32_t group : deletions) {
        Request removal;
        removal.kind = kDelete;
        removal.archive = static_cast<std::int32_t>(archive);
        removal.group = group;
        removal.priority = 2;
        removal.requestClass = 1;
        QueueRequest(std::move(removal), true, false);
    }
    if (code != SQLITE_DONE) {
        // Tried again on the next pass.
        Kx5CurrentArchive() = -1;
        return;
    }
    {
        std::lock_guard lock(m_resultsMutex);
        for (Result& result : results)
            m_results.push_back(std::move(result));
    }
    std::uint32_t missing = 0;
    {
        std::lock_guard lock(state.mutex);
        for (const auto& [group, value] : listed) {
            const std::size_t index = std::size_t{group} + 1;
            if (index >= state.groupStates.size())
                state.groupStates.resize(index + 1, kUndecided);
            // A group that is kBusy keeps its mark, and is then not counted as missing either.
            if (state.groupStates[index] != kBusy)
                state.groupStates[index] = value;
            missing += state.groupStates[index] == kMissing;
        }
        // With 10 listed groups of which 7 are valid and none busy, a new file stores 3, while an
        // ordinary scan of an opened file stores 0.
        state.missingCount = verification == kNewFile || !opened ? missing : 0;
    }
    // Set last, so a thread that sees the new value finds the results and group states already in
    // place.
    state.verification = verification == kNewFile ? kDone : kScanFinished;
    Kx5CurrentArchive() = -1;
}

// ---- Vacuum ----------------------------------------------------------------------------------

void Kx5DiskCache::VacuumStep()
{
    // Compacts at most one file per call, the one with the largest share of free pages. It locks
    // m_workMutex itself, only to set and clear the busy mark and not during the vacuum.
    if (m_vacuumFinished.load() || NowMs() < m_vacuumNotBefore.load())
        return;
    // Gives up at once if the mutex is taken, so the cache thread does not wait here.
    std::unique_lock vacuumLock(m_vacuumMutex, std::try_to_lock);
    if (!vacuumLock.owns_lock())
        return;
    m_vacuumNotBefore = NowMs() + kVacuumIntervalMs;
    FileRecord* chosen = nullptr;
    std::uint32_t best = 0;
    for (std::uint32_t i = 0; i < kArchiveCount; ++i) {
        FileRecord& record = *m_mainRecords[i];
        if (!record.db || record.vacuumed || record.freelistCount == 0 || record.pageCount == 0)
            continue;
        // Whole percent, rounded down: 1 free page of 21 gives 4 and is passed over, 1 of 20 gives
        // 5 and qualifies. On a tie the lower archive number stays chosen.
        const std::uint32_t percent = record.freelistCount * 100 / record.pageCount;
        if (percent >= kVacuumMinPercent && (!chosen || percent > best)) {
            chosen = &record;
            best = percent;
        }
    }
    if (!chosen) {
        // While this flag is set, later calls return at the first check without looking through
        // the records.
        m_vacuumFinished = true;
        return;
    }
    const auto archive = static_cast<std::size_t>(chosen->archive);
    {
        std::lock_guard lock(m_workMutex);
        // The record is not marked as vacuumed here, so it can be chosen again once the interval
        // set above has passed.
        if (m_state[archive]->busy.load() != 0)
            return;
        m_state[archive]->busy = kCacheThreadNumber;
    }
    Kx5CurrentArchive() = chosen->archive;
    // Statements would keep the schema locked: the vacuum runs on a file without them.
    for (sqlite3_stmt*& statement : chosen->statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    const int code = sqlite3_exec(chosen->db, "VACUUM; PRAGMA page_count;", [](void* argument, int columns, char** values, char** names) {
        auto& record = *static_cast<FileRecord*>(argument);
        for (int i = 0; i < columns; ++i) {
            if (names[i] && values[i] && std::strcmp(names[i], "page_count") == 0)
                record.pageCount = static_cast<std::uint32_t>(std::strtoul(values[i], nullptr, 10));
        }
        return 0;
    }, chosen, nullptr);
    // Set on failure too, or a file that cannot be vacuumed would be picked again on later passes
    // and keep the others waiting.
    chosen->vacuumed = true;
    if (code == SQLITE_OK) {
        chosen->freelistCount = 0;
        m_sizeDirty = true;
    } else if (Kx5IsDamageCode(code)) {
        chosen->damaged = true;
    }
    m_vacuumNotBefore = NowMs() + kVacuumIntervalMs;
    Kx5CurrentArchive() = -1;
    std::lock_guard lock(m_workMutex);
    m_state[archive]->busy = 0;
}

// ---- Folder move -----------------------------------------------------------------------------

void Kx5DiskCache::OnCacheFolderMoved(const std::string& oldRoot, const std::string& newRoot)
{
    MoveCacheFolderAsync(oldRoot, newRoot);
}

// Must not be called from the move thread, which cannot join itself. The mutex is held during the
// join, so further callers queue up behind it. The thread copies both paths because the caller's
// strings may be gone before it runs, and it uses this object, which has to outlive it.
void Kx5DiskCache::MoveCacheFolderAsync(const std::string& oldRoot, const std::string& newRoot)
{
    std::lock_guard lock(m_moveThreadMutex);
    // One move at a time: a second waits for the first (bounded by its deadline).
    if (m_moveThread.joinable())
        m_moveThread.join();
    try {
        m_moveThread = std::thread([this, oldRoot, newRoot] {
            hal::SetThreadName("Kx5Cache-Move");
            MoveCacheFolder(oldRoot, newRoot);
        });
    } catch (const std::system_error& error) {
        Kx5Log(kLogError, "disk cache: the move thread cannot start (%s)", error.what());
        std::terminate();
    }
}

void Kx5DiskCache::MoveCacheFolder(const std::string& oldRoot, const std::string& newRoot)
{
    const std::string oldFolder = content::services::JoinPath(oldRoot, m_cacheName);
    const std::string newFolder = content::services::JoinPath(newRoot, m_cacheName);
    // A move that does not start from the folder in use is ignored, before any state is changed.
    if (!m_namesValid || !ComparePaths(GetCacheFolder(), oldFolder))
        return;
    m_moving = true;
    // Collected before m_cacheFolder changes, because the same GetFilePath call is used further
    // down to obtain the new paths.
    std::vector<std::string> oldPaths(kArchiveCount);
    for (std::uint32_t i = 0; i < kArchiveCount; ++i) {
        if (m_mainRecords[i]->archive < 0)
            continue;
        std::lock_guard lock(m_workMutex);
        oldPaths[i] = m_mainRecords[i]->path.empty() ? GetFilePath(i, false) : m_mainRecords[i]->path;
    }
    {
        std::lock_guard lock(m_folderMutex);
        m_cacheFolder = newFolder;
    }
    content::services::CreateDirectories(newFolder);
    LauncherMoveSink* sink = GetLauncherMoveSink();

    struct Note {
        std::uint32_t archive = 0;
        hal::ErrorCode error;
        std::string oldPath;
        std::string newPath;
    };
    std::deque<Note> notes;
    for (std::uint32_t i = 0; i < kArchiveCount; ++i) {
        FileRecord& record = *m_mainRecords[i];
        if (record.archive < 0)
            continue;
        // Asks a running verification to stop and close the file, which otherwise could stay busy
        // for the length of the whole read.
        record.stopVerification = true;
        Note note;
        note.archive = i;
        note.newPath = GetFilePath(i, false);
        note.oldPath = oldPaths[i];
        if (!content::services::IsFile(note.oldPath)) {
            // Never made: the record just points at the new folder.
            std::lock_guard lock(m_workMutex);
            // A record that is busy or open keeps its path, since another thread may be using it.
            if (m_state[i]->busy.load() == 0 && !record.db)
                record.path.clear();
            continue;
        }
        if (sink)
            sink->SendFileMoving(note.oldPath, note.newPath);
        notes.push_back(std::move(note));
    }
    // The session marker goes along, so that the old folder can go.
    if (!m_sessionMarker.empty() && content::services::IsFile(m_sessionMarker)) {
        // Takes the part after the last slash: "a/b/mark" gives "mark". Without a slash, npos + 1
        // wraps to 0 and the whole string is used.
        const std::string name = m_sessionMarker.substr(m_sessionMarker.find_last_of('/') + 1);
        const std::string marker = content::services::JoinPath(newFolder, name);
        if (content::services::Move(m_sessionMarker, marker))
            m_sessionMarker = marker;
    }

    // Limits the time without progress, not the whole move: each file moved sets it anew. With
    // 5000 ms, a file moved at 3000 extends the limit to 8000.
    std::int64_t deadline = NowMs() + static_cast<std::int64_t>(m_options.moveDeadlineMs);
    while (!notes.empty()) {
        Note note = std::move(notes.front());
        notes.pop_front();
        FileRecord& record = *m_mainRecords[note.archive];
        Archive& state = *m_state[note.archive];
        bool putBack = false;
        {
            // The mutex covers only the claim. The busy mark then protects the record while the
            // slow file work runs without the lock.
            std::lock_guard lock(m_workMutex);
            if (state.busy.load() != 0)
                putBack = true;
            else
                state.busy = kMoveThreadMark;
        }
        if (!putBack) {
            // The record already uses the new path, so there is nothing to move. The claim has to
            // be released here, as the continue skips the release below.
            if (record.path == note.newPath) {
                std::lock_guard lock(m_workMutex);
                state.busy = 0;
                continue;
            }
            if (record.db && !CloseFile(record)) {
                putBack = true;
            } else {
                hal::ErrorCode error;
                bool moved = content::services::Move(note.oldPath, note.newPath, &error);
                const bool exists = error.windowsError == hal::kErrorFileExists ||
                                    (error.crtError == 17 && error.windowsError == 0);
                if (!moved && exists) {
                    // Only a file of this program's cache is replaced; anything else stays.
                    if (IsOwnCacheFile(note.newPath)) {
                        content::services::DeleteFile(note.newPath);
                        // Clears the first attempt's error, so that a second failure is reported
                        // with its own cause.
                        error = {};
                        moved = content::services::Move(note.oldPath, note.newPath, &error);
                    } else {
                        Kx5Log(kLogWarning, "disk cache: %s is not a cache file; %s stays", note.newPath.c_str(),
                               note.oldPath.c_str());
                    }
                }
                if (moved) {
                    if (sink)
                        sink->SendMoveResult({}, note.oldPath, note.newPath);
                    // The file was closed for the move; path and needsOpen together direct its
                    // next use to the new place.
                    record.path = note.newPath;
                    record.needsOpen = true;
                    deadline = NowMs() + static_cast<std::int64_t>(m_options.moveDeadlineMs);
                } else {
                    // Kept with the note, so the latest failure is what the sink receives if the
                    // deadline passes.
                    note.error = error;
                    putBack = true;
                }
            }
            std::lock_guard lock(m_workMutex);
            state.busy = 0;
        }
        if (putBack) {
            // Goes to the back of the queue, so one file in use does not hold up the others; the
            // yield lets its user finish.
            notes.push_back(std::move(note));
            std::this_thread::yield();
        }
        if (NowMs() > deadline) {
            // Files left over stay where they are, and their records keep their paths.
            for (const Note& left : notes) {
                Kx5Log(kLogWarning, "disk cache: %s could not be moved to %s", left.oldPath.c_str(),
                       left.newPath.c_str());
                if (sink)
                    sink->SendMoveResult(left.error, left.oldPath, left.newPath);
            }
            break;
        }
    }
    // Goes from the innermost folder outwards, as a parent can only be empty once its child is
    // gone.
    if (!m_languageCode.empty()) {
        const std::string translate = content::services::JoinPath(oldFolder, "translate");
        content::services::RemoveEmptyDirectory(content::services::JoinPath(translate, m_languageCode));
        content::services::RemoveEmptyDirectory(translate);
    }
    content::services::RemoveEmptyDirectory(oldFolder);
    // Cleared last, so verification passes keep stopping until the folders are settled.
    m_moving = false;
}

}  // namespace kor

#pragma once

#include "content/cache/Kx5DiskCache.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kor {

// Prepared statements of one file, each prepared on first use and kept until the file closes.
enum Kx5Statement : std::uint32_t {
    kStmtPageCount,
    kStmtFreelistCount,
    kStmtInsert,
    kStmtInsertIndex,
    kStmtSelect,
    kStmtSelectIndex,
    kStmtScan,
    kStmtDelete,
    kStmtDeleteIndex,
    kStmtBegin,
    kStmtEnd,
    kStmtVerify,
    kStmtCount,
};

// One SQLite file of the cache: the archive's main file (mode 1, or 2 when a core file exists)
// or its core file (mode 0, read only). Touched by the cache thread, or by the move thread while
// it holds the archive's busy mark; the flags the main thread reads are atomic.
struct Kx5DiskCache::FileRecord {
    std::int32_t archive = -1;
    std::atomic<bool> ready{false};
    std::atomic<bool> needsVerification{false};
    std::atomic<bool> verifying{false};
    std::atomic<bool> stopVerification{false};
    bool needsOpen = true;
    std::atomic<std::int32_t> mode{1};
    // Made again at the next open: a damaged file is set aside first, one asked to be discarded
    // (by its descriptor or a core file's marker) is deleted.
    bool damaged = false;
    bool discard = false;
    bool inTransaction = false;
    // Groups written in the open transaction: valid only once it commits.
    std::vector<std::int32_t> uncommitted;
    std::string path;
    std::uint32_t pageSize = 0;
    std::uint32_t pageCount = 0;
    std::uint32_t freelistCount = 0;
    bool vacuumed = false;
    std::int32_t statisticsStep = 0;
    sqlite3* db = nullptr;
    std::array<sqlite3_stmt*, kStmtCount> statements{};
    // Failed opens since the last Init; at the limit the archive is given up until the next Init:
    // its requests answer missing and its scan finds nothing.
    std::int32_t openFailures = 0;
    std::int64_t nextOpenAttemptMs = 0;
    // The quick check after an unclean end has run on this file in this Init.
    bool checked = false;
};

// Per-archive state beside the two file records.
struct Kx5DiskCache::Archive {
    // Guards groupStates and missingCount.
    mutable std::mutex mutex;
    std::vector<std::uint8_t> groupStates;
    std::uint32_t missingCount = 0;
    std::atomic<std::uint32_t> verification{kIdle};
    // 0 free, else the number of the thread working on the archive (255: the move). Changed under
    // the work-list mutex.
    std::atomic<std::uint8_t> busy{0};
    std::atomic<bool> hasCoreFile{false};
    // Entries of the work list by kind (work-list mutex).
    std::uint32_t queuedReads = 0;
    std::uint32_t queuedWrites = 0;
    std::uint32_t queuedDeletes = 0;
};

inline constexpr std::uint8_t kMoveThreadMark = 255;
inline constexpr std::uint8_t kCacheThreadNumber = 1;

bool Kx5IsDamageCode(int code);
bool Kx5IsLockCode(int code);

// The archive the calling cache thread works on (-1 none); read by the crash guard.
std::int32_t& Kx5CurrentArchive();

}  // namespace kor

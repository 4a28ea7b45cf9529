/*
 * Keeps key/value rows in one SQLite file, and deletes and rebuilds that file once a full
 * integrity check shows damage. Open reads the stored versions, upgrades old tables and prepares
 * the layout; Put, Get, Delete and Enumerate then run statements on the shared handle m_db.
 * Failing results go to HandleError, which may end in Recreate: the handle is then new or null,
 * the cached statements are finalized and the old rows are gone. The blob layout uses one table
 * named cache, while the category layout takes the table name from the key.
 */
#include "content/cache/src/StoreDatabase.h"

#include "content/cache/src/CoreServices.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kor::content {
namespace {

// Both layouts run a write-ahead log: a commit is one append, and a killed process loses nothing
// acknowledged. Without a journal a commit rewrites its pages in place one by one; a process
// killed between two of those writes leaves, for example, a key index page that lost entries its
// table still holds. Such a file passes a quick check, yet those keys read back as absent.
// Cache data (blob layout) still never waits for the disk: the log needs no sync to survive a
// killed process, only a lost machine. Settings (category layout) sync the log when it is copied
// back into the file.
constexpr const char* kPragmasBlob =
    "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=WAL;PRAGMA synchronous=OFF;PRAGMA auto_vacuum=NONE;"
    "PRAGMA page_size;PRAGMA page_count;";
constexpr const char* kPragmasCategory =
    "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;PRAGMA auto_vacuum=NONE;"
    "PRAGMA page_size;PRAGMA page_count;";
constexpr const char* kReadJournalMode = "PRAGMA journal_mode;";
constexpr const char* kReadVersions = "PRAGMA application_id;PRAGMA user_version;";
constexpr const char* kBlobTable = "CREATE TABLE IF NOT EXISTS cache(KEY      TEXT PRIMARY KEY UNIQUE,DATA     BLOB);";
constexpr const char* kCategoryTable =
    "CREATE TABLE IF NOT EXISTS \"%w\"(KEY      TEXT PRIMARY KEY UNIQUE,DATA     TEXT);"
    "PRAGMA page_size;PRAGMA page_count;";
constexpr const char* kTableNames = "SELECT name FROM sqlite_master WHERE type = 'table';";
// Tables whose KEY column is not declared TEXT.
constexpr const char* kOldKeyColumns =
    "SELECT count(*) FROM sqlite_master AS m, pragma_table_info(m.name) AS p "
    "WHERE m.type = 'table' AND substr(m.name, 1, 7) <> 'sqlite_' AND p.name = 'KEY' AND upper(p.type) <> 'TEXT';";

constexpr int kBusyTimeoutMs = 1000;

// Results after which the file may be damaged; a full check decides before anything is deleted.
bool IsDamageResult(int result)
{
    // The low byte is the primary code, the rest is detail: SQLITE_CORRUPT_INDEX is 779, and 779 &
    // 0xFF is 11, SQLITE_CORRUPT.
    switch (result & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_NOLFS:
    case SQLITE_FORMAT:
    case SQLITE_NOTADB: return true;
    default: return false;
    }
}

// Text and blob binds need a pointer even for zero bytes: a null pointer binds NULL.
const char* NonNull(std::string_view s) { return s.data() ? s.data() : ""; }
const void* NonNull(std::span<const std::uint8_t> s) { return s.data() ? static_cast<const void*>(s.data()) : ""; }

// The order the upgrade rebuilds tables in: h = h * 31 + byte, bytes taken as signed.
std::int32_t NameHash(const std::string& name)
{
    // Unsigned arithmetic wraps on overflow, where signed overflow would be undefined. "ab" gives
    // 97 * 31 + 98 = 3105; a byte 0xFF adds -1, not 255.
    std::uint32_t h = 0;
    for (char c : name)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return static_cast<std::int32_t>(h);
}

// Owns a string from sqlite3_mprintf, which has to go back through sqlite3_free. Copying is
// deleted because two owners would free the same text twice.
struct SqlText {
    char* text;
    explicit SqlText(char* t) : text(t) {}
    ~SqlText() { sqlite3_free(text); }
    SqlText(const SqlText&) = delete;
    SqlText& operator=(const SqlText&) = delete;
};

// Row callback for sqlite3_exec; out is a vector of strings. A NULL or missing value becomes an
// empty string, so the number of entries still equals the number of rows. Returning anything but 0
// would abort the query.
int CollectFirstColumn(void* out, int columns, char** values, char**)
{
    auto* rows = static_cast<std::vector<std::string>*>(out);
    rows->emplace_back(columns > 0 && values[0] ? values[0] : "");
    return 0;
}

std::uint64_t ParseUnsigned(const char* text) { return text ? std::strtoull(text, nullptr, 10) : 0; }

}  // namespace

// Cuts at the last separator, so "audio/music/volume" gives table "audio/music" and name "volume".
// A key such as "/x" has a separator but an empty table, which IsValidCategory turns down. The
// parts are views into key and last no longer than its characters do.
CategoryKey SplitCategoryKey(std::string_view key)
{
    const std::size_t at = key.find_last_of("/\\:");
    if (at == std::string_view::npos)
        return {{}, key, false};
    return {key.substr(0, at), key.substr(at + 1), true};
}

// A zero byte is refused because the name is later passed on as a C string, which would end there
// and address another table.
bool IsValidCategory(std::string_view table)
{
    if (table.empty() || table.find('\0') != std::string_view::npos)
        return false;
    // SQLite reserves the sqlite_ prefix in either case. The length test comes first, as the view
    // need not be terminated and the comparison could read past its end.
    return table.size() < 7 || sqlite3_strnicmp(table.data(), "sqlite_", 7) != 0;
}

StoreDatabase::StoreDatabase(StoreLayout layout) : m_layout(layout) {}

StoreDatabase::~StoreDatabase()
{
    if (!Close() && m_db) {
        // Statements are finalized already; a handle that still refuses is released when possible.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

int StoreDatabase::PragmaRow(void* self, int columns, char** values, char** names)
{
    auto* db = static_cast<StoreDatabase*>(self);
    for (int i = 0; i < columns; ++i) {
        if (!names[i])
            continue;
        const std::uint64_t value = ParseUnsigned(values[i]);
        if (std::strcmp(names[i], "page_size") == 0) {
            db->m_pageSize = static_cast<std::uint32_t>(value);
        } else if (std::strcmp(names[i], "page_count") == 0) {
            // With a page size of 4096, a count of 25 makes 102400 bytes. The product uses the
            // m_pageSize held at this moment, so it has to be read earlier.
            db->m_sizeInBytes = value * db->m_pageSize;
        } else if (std::strcmp(names[i], "user_version") == 0) {
            db->m_userVersion = static_cast<std::uint32_t>(value);
        } else if (std::strcmp(names[i], "application_id") == 0) {
            // Stored as a signed 32-bit value; the tag reads back as itself either way.
            db->m_applicationId = static_cast<std::uint32_t>(std::strtoll(values[i] ? values[i] : "0", nullptr, 10));
        }
    }
    return 0;
}

// Runs one or more statements and stops at the first that fails. The raw result is returned
// without going through HandleError, so the caller decides whether recovery may start.
int StoreDatabase::Exec(const char* sql) { return sqlite3_exec(m_db, sql, PragmaRow, this, nullptr); }

// Returns null on failure, after HandleError has had its chance to recreate the file. The failed
// call is not repeated on the new file; a later call prepares its statement afresh. A statement
// that is returned must be finalized by whoever keeps it.
sqlite3_stmt* StoreDatabase::Prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        HandleError(result);
        return nullptr;
    }
    return statement;
}

bool StoreDatabase::Open()
{
    if (m_db)
        return true;
    // One recreation at most: a file made fresh that still fails is not a damage problem.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Asked before the open, which may create the file and would make a new one look old.
        const bool isNew = !services::IsFile(m_path);
        bool damaged = false;
        int result = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (result == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
            if (!isNew) {
                // A file not yet on the log was last written without a journal (or by a build that
                // ran without one) and may hold damage only the full check sees: it is checked once,
                // before the log takes over.
                std::vector<std::string> mode;
                result = sqlite3_exec(m_db, kReadJournalMode, CollectFirstColumn, &mode, nullptr);
                if (result == SQLITE_OK && !(mode.size() == 1 && mode[0] == "wal") && ConfirmDamage()) {
                    damaged = true;
                    result = SQLITE_CORRUPT;
                }
            }
        }
        if (result == SQLITE_OK)
            result = Exec(m_layout == StoreLayout::Category ? kPragmasCategory : kPragmasBlob);
        if (result == SQLITE_OK) {
            if (isNew) {
                char* text = sqlite3_mprintf("%s=%u;%s=%u;", "PRAGMA application_id", kApplicationId,
                                             "PRAGMA user_version", kSchemaVersion);
                SqlText owned(text);
                result = Exec(text);
                m_applicationId = kApplicationId;
                m_userVersion = kSchemaVersion;
            } else {
                result = Exec(kReadVersions);
            }
        }
        if (result == SQLITE_OK) {
            // A file with another application id is not rebuilt. The result of the upgrade is not
            // needed: after a rollback the old tables still serve, and SetUpTables works on
            // whatever handle is left.
            if (m_applicationId == kApplicationId && NeedsUpgrade())
                UpgradeSchema();
            return SetUpTables();
        }
        // SQLITE_ERROR is too general to prove damage, but during opening it is reason enough to
        // run the check.
        const bool mayBeDamaged = (result & 0xFF) == SQLITE_ERROR || IsDamageResult(result);
        // The handle goes first: some platforms refuse to delete an open file, and a failed open
        // can still have produced a handle.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        if (!(damaged || (mayBeDamaged && ConfirmDamage())))
            return false;
        DeleteFiles();
        // The new file has no tables; names left here would make Put skip CreateTable and then
        // fail to prepare its insert.
        m_knownTables.clear();
    }
    return false;
}

// Returns true when no handle is left. On false m_db is still set, although the transaction has
// been ended and the statements are gone; the destructor and Recreate then fall back to
// sqlite3_close_v2.
bool StoreDatabase::Close()
{
    if (!m_db)
        return true;
    // Commit what the caller's open transaction holds; a failure here must not start a recovery
    // of a file that is being closed.
    if (m_inTransaction)
        sqlite3_exec(m_db, "END;", nullptr, nullptr, nullptr);
    m_inTransaction = false;
    // sqlite3_close reports busy while a statement is still open, so they are finalized before it.
    FinalizeStatements();
    if (sqlite3_close(m_db) != SQLITE_OK)
        return false;
    m_db = nullptr;
    return true;
}

// Finalizing null does nothing, so statements that were never prepared need no test. The pointers
// are cleared because the methods prepare again when they find null, which ties the new statement
// to the current handle.
void StoreDatabase::FinalizeStatements()
{
    for (sqlite3_stmt** statement : {&m_insert, &m_select, &m_delete, &m_begin, &m_end, &m_pageCount}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    for (auto& entry : m_categoryInserts)
        sqlite3_finalize(entry.second);
    m_categoryInserts.clear();
}

// Removes the side files along with the database, since SQLite could apply a leftover log or
// journal to a new file of the same name. The result concerns the main file alone, and a file that
// was already absent counts as success.
bool StoreDatabase::DeleteFiles()
{
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string side = m_path + suffix;
        if (services::IsFile(side))
            services::DeleteFile(side);
    }
    return services::DeleteFile(m_path) || !services::Exists(m_path);
}

// Fills the file at m_path from another database, using two handles of its own and not m_db. If it
// fails, even on opening the source, whatever is at m_path is deleted so that Open does not meet a
// partial copy.
bool StoreDatabase::SeedFrom(const std::string& sourcePath)
{
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    bool copied = false;
    if (sqlite3_open_v2(sourcePath.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_open_v2(m_path.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(source, kBusyTimeoutMs);
        // The backup reads one consistent snapshot, the write-ahead log of a running first
        // instance included, which a plain file copy would miss.
        if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main")) {
            // -1 copies the remaining pages in one step. SQLITE_DONE says that the copy is
            // complete, and the finish must succeed as well.
            const int step = sqlite3_backup_step(backup, -1);
            copied = sqlite3_backup_finish(backup) == SQLITE_OK && step == SQLITE_DONE;
        }
    }
    // A failed open can still hand out a handle, so both are closed on every path; closing null
    // does nothing.
    sqlite3_close_v2(source);
    sqlite3_close_v2(target);
    if (!copied)
        DeleteFiles();
    return copied;
}

// Returns true for the three results that are not errors. On false the operation has failed even
// if the file was rebuilt, and the caller must not touch cached statements or rows it held before.
// m_recovering keeps an error inside Recreate's own Open from starting another recreation.
bool StoreDatabase::HandleError(int result)
{
    if (result == SQLITE_OK || result == SQLITE_DONE || result == SQLITE_ROW)
        return true;
    if (IsDamageResult(result) && !m_recovering && ConfirmDamage())
        Recreate();
    return false;
}

// Uses its own read-only connection, so it works whether m_db is open or already closed. Being
// unable to open or read the file for another reason, such as a lock, gives false: deletion needs
// proof.
bool StoreDatabase::ConfirmDamage() const
{
    sqlite3* check = nullptr;
    int result = sqlite3_open_v2(m_path.c_str(), &check, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> rows;
    if (result == SQLITE_OK) {
        sqlite3_busy_timeout(check, kBusyTimeoutMs);
        // The full check: the quick one does not compare the key index with its table, and an
        // index that lost entries answers "absent" for rows that are there.
        result = sqlite3_exec(check, "PRAGMA integrity_check;", CollectFirstColumn, &rows, nullptr);
    }
    sqlite3_close_v2(check);
    const int primary = result & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return true;
    // A sound file yields exactly one row, "ok"; other rows describe problems.
    return result == SQLITE_OK && !(rows.size() == 1 && rows[0] == "ok");
}

// Discards the contents and opens an empty file at the same path. A transaction that was open is
// not resumed, because Close clears m_inTransaction. If Open fails, m_db stays null and later
// calls return their error.
void StoreDatabase::Recreate()
{
    m_recovering = true;
    const bool closed = Close();
    if (!closed) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    DeleteFiles();
    m_knownTables.clear();
    Open();
    m_recovering = false;
}

// Replaces names only after a successful query, so a failure does not leave a half-filled set.
// SQLite's internal tables drop out through IsValidCategory.
bool StoreDatabase::ReadTableNames(std::set<std::string>& names)
{
    std::vector<std::string> rows;
    const int result = sqlite3_exec(m_db, kTableNames, CollectFirstColumn, &rows, nullptr);
    if (result != SQLITE_OK)
        return HandleError(result);
    names.clear();
    for (std::string& row : rows)
        if (IsValidCategory(row))
            names.insert(std::move(row));
    return true;
}

// Category tables are created when a key first names them, so here the existing ones are just
// listed. The blob layout's table is created at once, since Get and Delete expect it.
bool StoreDatabase::SetUpTables()
{
    if (m_layout == StoreLayout::Category)
        return ReadTableNames(m_knownTables) && m_db;
    const int result = Exec(kBlobTable);
    return HandleError(result) && m_db;
}

// The version alone is not enough: a file may carry the current number and still have a KEY column
// of another type. When that query fails the answer is no, and the tables are left as they are.
bool StoreDatabase::NeedsUpgrade()
{
    if (m_userVersion < kSchemaVersion)
        return true;
    std::vector<std::string> rows;
    const int result = sqlite3_exec(m_db, kOldKeyColumns, CollectFirstColumn, &rows, nullptr);
    return result == SQLITE_OK && !rows.empty() && rows[0] != "0";
}

// Rebuilds each table by renaming it, creating it anew, copying the rows and dropping the old one.
// It all runs as one transaction, so one table without KEY and DATA columns makes the whole
// upgrade fail.
bool StoreDatabase::UpgradeSchema()
{
    std::set<std::string> names;
    if (!ReadTableNames(names))
        return false;
    m_knownTables = names;
    const bool wasInTransaction = m_inTransaction;
    // SQLite does not nest BEGIN, so the caller's transaction is committed here and a new one is
    // started at the end.
    if (wasInTransaction)
        End();

    std::vector<std::string> order(names.begin(), names.end());
    // The set delivers names in sorted order and the sort is stable, so names with equal hashes
    // keep that order and the result is the same on each run.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::string& a, const std::string& b) { return NameHash(a) < NameHash(b); });
    const char* dataType = m_layout == StoreLayout::Category ? "TEXT" : "BLOB";
    std::string text = "BEGIN;";
    for (const std::string& table : order) {
        // The temporary name must not meet an existing table. With tables a and OLD_a present, a
        // is renamed to OLD__a; another underscore is added for each further clash.
        std::string old = "OLD_" + table;
        for (std::size_t extra = 1; names.count(old); ++extra)
            old = "OLD_" + std::string(extra, '_') + table;
        // OR REPLACE matters because the TEXT column can make two old keys equal: the number 1 and
        // the text '1' both become '1', and the row copied later wins instead of the copy failing.
        SqlText step(sqlite3_mprintf("ALTER TABLE \"%w\" RENAME TO \"%w\";"
                                     "CREATE TABLE IF NOT EXISTS \"%w\"(  KEY      TEXT PRIMARY KEY UNIQUE,  DATA     %s  );"
                                     "INSERT OR REPLACE INTO \"%w\"(KEY,DATA) SELECT KEY,DATA FROM \"%w\";"
                                     "DROP TABLE \"%w\";",
                                     table.c_str(), old.c_str(), table.c_str(), dataType, table.c_str(), old.c_str(),
                                     old.c_str()));
        text += step.text;
    }
    // Inside the same transaction, so the new version number is committed together with the
    // rebuilt tables or not at all.
    SqlText version(sqlite3_mprintf("PRAGMA user_version=%u;", kSchemaVersion));
    text += version.text;
    text += "END;";
    const int result = Exec(text.c_str());
    if (result != SQLITE_OK) {
        // The old tables stay as they were and keep working.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        // Comes after the rollback, because it may close this handle and replace the file.
        HandleError(result);
    } else {
        m_userVersion = kSchemaVersion;
        // VACUUM cannot run inside a transaction, so it waits until after END and comes before the
        // caller's is reopened. It changes the file's size, hence the new page count.
        Exec("VACUUM;");
        Exec("PRAGMA page_count;");
    }
    if (wasInTransaction && m_db)
        Begin();
    return result == SQLITE_OK;
}

// The name must have passed IsValidCategory. It is remembered only on success, so a failed
// creation is tried again with the next key of that category.
bool StoreDatabase::CreateTable(const std::string& table)
{
    SqlText sql(sqlite3_mprintf(kCategoryTable, table.c_str()));
    const int result = Exec(sql.text);
    if (result == SQLITE_OK)
        m_knownTables.insert(table);
    return HandleError(result);
}

// The map owns the returned statement, so the caller resets it and does not finalize it. The
// pointer may be gone after the next call with another category.
sqlite3_stmt* StoreDatabase::CategoryInsert(const std::string& table)
{
    auto found = m_categoryInserts.find(table);
    if (found != m_categoryInserts.end())
        return found->second;
    // A handful of categories is normal; a caller inventing names must not grow this without bound.
    if (m_categoryInserts.size() >= 16) {
        // The 17th category finalizes the sixteen held statements and starts over, which costs no
        // more than preparing them again.
        for (auto& entry : m_categoryInserts)
            sqlite3_finalize(entry.second);
        m_categoryInserts.clear();
    }
    SqlText sql(sqlite3_mprintf("INSERT OR REPLACE INTO \"%w\"(KEY,DATA) VALUES(?,?);", table.c_str()));
    sqlite3_stmt* statement = Prepare(sql.text);
    if (statement)
        m_categoryInserts.emplace(table, statement);
    return statement;
}

// Put and Delete just mark the size as stale, so a run of writes costs one page count when the
// size is next wanted.
void StoreDatabase::RefreshSize()
{
    if (m_sizeStale && m_db)
        RefreshPageCount();
    m_sizeStale = false;
}

void StoreDatabase::RefreshPageCount()
{
    if (!m_pageCount && !(m_pageCount = Prepare("PRAGMA page_count;")))
        return;
    // If the step fails, the previous size is kept. The reset below ends the read, which would
    // otherwise stay open.
    if (sqlite3_step(m_pageCount) == SQLITE_ROW)
        m_sizeInBytes = static_cast<std::uint64_t>(sqlite3_column_int64(m_pageCount, 0)) * m_pageSize;
    sqlite3_reset(m_pageCount);
}

// Inserts the row or replaces the one with the same key. Returns 0 or kErrorFailed; a category key
// needs a separator and a valid table name, and its table is created on first use.
std::int32_t StoreDatabase::Put(std::string_view key, std::span<const std::uint8_t> value)
{
    if (!m_db)
        return SqlKeyValueStore::kErrorFailed;
    sqlite3_stmt* statement;
    if (m_layout == StoreLayout::Blob) {
        if (!m_insert)
            m_insert = Prepare("INSERT OR REPLACE INTO cache(KEY,DATA) VALUES(?,?)");
        statement = m_insert;
        if (!statement)
            return SqlKeyValueStore::kErrorFailed;
        // SQLITE_STATIC makes SQLite use the caller's bytes without a copy, so they must stay put
        // until the bindings are cleared below.
        sqlite3_bind_text(statement, 1, NonNull(key), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(statement, 2, NonNull(value), static_cast<int>(value.size()), SQLITE_STATIC);
    } else {
        const CategoryKey split = SplitCategoryKey(key);
        const std::string table(split.table);
        if (!split.hasSeparator || !IsValidCategory(split.table))
            return SqlKeyValueStore::kErrorFailed;
        if (!m_knownTables.count(table) && !CreateTable(table))
            return SqlKeyValueStore::kErrorFailed;
        statement = CategoryInsert(table);
        if (!statement)
            return SqlKeyValueStore::kErrorFailed;
        sqlite3_bind_text(statement, 1, NonNull(split.name), static_cast<int>(split.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, static_cast<const char*>(NonNull(value)), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    }
    const int result = sqlite3_step(statement);
    if (m_db) {
        // Must come before HandleError, which may finalize this statement. Clearing the bindings
        // drops the pointers to the caller's memory.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    if (result != SQLITE_DONE) {
        HandleError(result);
        return SqlKeyValueStore::kErrorFailed;
    }
    m_sizeStale = true;
    return 0;
}

// Reads the blob layout's cache table; category rows are read through Enumerate. value is emptied
// first, so it holds no old data when an error is returned.
std::int32_t StoreDatabase::Get(std::string_view key, std::vector<std::uint8_t>& value)
{
    value.clear();
    if (!m_db)
        return SqlKeyValueStore::kErrorFailed;
    if (!m_select && !(m_select = Prepare("SELECT DATA FROM cache WHERE KEY = ?")))
        return SqlKeyValueStore::kErrorFailed;
    sqlite3_bind_text(m_select, 1, NonNull(key), static_cast<int>(key.size()), SQLITE_STATIC);
    const int result = sqlite3_step(m_select);
    std::int32_t error = 0;
    if (result == SQLITE_ROW) {
        // A NULL counts as not found, while an empty value is a hit with zero bytes. Put keeps the
        // two apart by binding a non-null pointer for empty data.
        if (sqlite3_column_type(m_select, 0) == SQLITE_NULL) {
            error = SqlKeyValueStore::kErrorNotFound;
        } else {
            // The bytes belong to the statement and vanish with the reset below, so they are
            // copied before it. For an empty blob the pointer is null.
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_select, 0));
            const int size = sqlite3_column_bytes(m_select, 0);
            if (bytes && size > 0)
                value.assign(bytes, bytes + size);
        }
    } else if (result == SQLITE_DONE) {
        error = SqlKeyValueStore::kErrorNotFound;
    }
    sqlite3_reset(m_select);
    sqlite3_clear_bindings(m_select);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        HandleError(result);
        error = SqlKeyValueStore::kErrorFailed;
    }
    return error;
}

// Deleting a key that is not there also returns 0, because the statement still finishes with
// SQLITE_DONE. A category table that does not exist yet is created first, since the DELETE could
// not be prepared without it.
std::int32_t StoreDatabase::Delete(std::string_view key)
{
    if (!m_db)
        return SqlKeyValueStore::kErrorFailed;
    sqlite3_stmt* statement;
    bool keep = true;
    if (m_layout == StoreLayout::Blob) {
        if (!m_delete)
            m_delete = Prepare("DELETE FROM cache WHERE KEY = ?");
        statement = m_delete;
        if (!statement)
            return SqlKeyValueStore::kErrorFailed;
        sqlite3_bind_text(statement, 1, NonNull(key), static_cast<int>(key.size()), SQLITE_STATIC);
    } else {
        const CategoryKey split = SplitCategoryKey(key);
        const std::string table(split.table);
        if (!split.hasSeparator || !IsValidCategory(split.table))
            return SqlKeyValueStore::kErrorFailed;
        if (!m_knownTables.count(table) && !CreateTable(table))
            return SqlKeyValueStore::kErrorFailed;
        SqlText sql(sqlite3_mprintf("DELETE FROM \"%w\" WHERE KEY = ?;", table.c_str()));
        statement = Prepare(sql.text);
        if (!statement)
            return SqlKeyValueStore::kErrorFailed;
        // The category statement is made for this one call, so it is finalized after the step
        // instead of being kept for reuse.
        keep = false;
        sqlite3_bind_text(statement, 1, NonNull(split.name), static_cast<int>(split.name.size()), SQLITE_STATIC);
    }
    const int result = sqlite3_step(statement);
    if (keep) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    } else {
        sqlite3_finalize(statement);
    }
    if (result != SQLITE_DONE) {
        HandleError(result);
        return SqlKeyValueStore::kErrorFailed;
    }
    m_sizeStale = true;
    return 0;
}

// Calling it again inside a transaction changes nothing and returns true, so calls do not nest:
// the first End commits everything.
bool StoreDatabase::Begin()
{
    if (!m_db)
        return false;
    if (m_inTransaction)
        return true;
    if (!m_begin && !(m_begin = Prepare("BEGIN")))
        return false;
    const int result = sqlite3_step(m_begin);
    sqlite3_reset(m_begin);
    if (result == SQLITE_DONE)
        m_inTransaction = true;
    return HandleError(result);
}

bool StoreDatabase::End()
{
    if (!m_db)
        return false;
    if (!m_inTransaction)
        return true;
    if (!m_end && !(m_end = Prepare("END")))
        return false;
    const int result = sqlite3_step(m_end);
    sqlite3_reset(m_end);
    // After a failed commit, such as a busy file, the flag stays set and a later End or Close
    // tries again, unless HandleError has recreated the file.
    if (result == SQLITE_DONE)
        m_inTransaction = false;
    return HandleError(result);
}

// Passes the rows to the sink in whatever order SQLite yields them, leaving out those with a NULL
// key or data. The table must be known already; unlike Put, this creates none. The views are valid
// during the callback only, as the next step reuses their memory.
bool StoreDatabase::Enumerate(std::string_view table, const RowSink& row)
{
    const std::string name(table);
    if (!m_db || !IsValidCategory(table) || !m_knownTables.count(name))
        return false;
    SqlText sql(sqlite3_mprintf("SELECT KEY,DATA FROM \"%w\";", name.c_str()));
    sqlite3_stmt* statement = Prepare(sql.text);
    if (!statement)
        return false;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // Asked after the text call, which may convert the value and so settles its length in
        // bytes.
        const int keySize = sqlite3_column_bytes(statement, 0);
        const auto* data = sqlite3_column_text(statement, 1);
        const int dataSize = sqlite3_column_bytes(statement, 1);
        if (key && data)
            row(std::string_view(key, static_cast<std::size_t>(keySize)),
                std::span<const std::uint8_t>(data, static_cast<std::size_t>(dataSize)));
    }
    // Finalized before HandleError, since an open statement would make the Close inside Recreate
    // fail.
    sqlite3_finalize(statement);
    HandleError(result);
    return true;
}

}  // namespace kor::content

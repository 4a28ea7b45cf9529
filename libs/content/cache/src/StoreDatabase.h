#pragma once

#include "content/cache/SqlKeyValueStore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kor::content {

// A category-layout key split at its last '/', '\' or ':'.
struct CategoryKey {
    std::string_view table;
    std::string_view name;
    bool hasSeparator = false;
};
CategoryKey SplitCategoryKey(std::string_view key);

// Table names the store accepts for a category: not empty, no zero byte, not in SQLite's own
// "sqlite_" name space. Everything else is quoted as an identifier, never pasted into SQL.
bool IsValidCategory(std::string_view table);

// The SQLite file of one key/value store. Used by the store's writer thread only.
//
// File: application_id 1802265942 ("Velk" little-endian), user_version 2. Blob layout: table
// cache(KEY TEXT PRIMARY KEY, DATA BLOB). Category layout: one table per category,
// (KEY TEXT PRIMARY KEY, DATA TEXT). Files of user_version 1, or whose KEY column was declared
// STRING (numeric affinity: "007" read back as 7), are rebuilt with these declarations.
class StoreDatabase {
public:
    static constexpr std::uint32_t kApplicationId = 1802265942;
    static constexpr std::uint32_t kSchemaVersion = 2;

    explicit StoreDatabase(StoreLayout layout);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    void SetFilePath(std::string path) { m_path = std::move(path); }
    const std::string& GetFilePath() const { return m_path; }

    // Opens (creating) the file, sets it up and upgrades it. A file that a check confirms as
    // damaged is deleted and made again empty; any other failure leaves the file alone and
    // returns false.
    bool Open();
    // Commits an open transaction, releases the statements and closes. False when the handle
    // could not be closed (it stays open and usable).
    bool Close();
    bool IsOpen() const { return m_db != nullptr; }
    bool IsInTransaction() const { return m_inTransaction; }

    // Deletes the store's own file and SQLite's files beside it; true when the main file is gone.
    bool DeleteFiles();
    // Makes the file a consistent copy of another store file (also one open in another process).
    bool SeedFrom(const std::string& sourcePath);

    // Each returns 0 or the store's error number (2 absent, 5 failed).
    std::int32_t Put(std::string_view key, std::span<const std::uint8_t> value);
    std::int32_t Get(std::string_view key, std::vector<std::uint8_t>& value);
    std::int32_t Delete(std::string_view key);
    bool Begin();
    bool End();

    // Category layout: calls row for every row of the table; false when the category was never
    // written.
    using RowSink = std::function<void(std::string_view key, std::span<const std::uint8_t> value)>;
    bool Enumerate(std::string_view table, const RowSink& row);

    // The size as last read; puts and deletes leave it stale until RefreshSize (one extra
    // statement per batch of writes instead of one per write).
    std::uint64_t GetSizeInBytes() const { return m_sizeInBytes; }
    void RefreshSize();
    std::uint32_t GetUserVersion() const { return m_userVersion; }
    std::uint32_t GetApplicationId() const { return m_applicationId; }
    bool HasTable(const std::string& table) const { return m_knownTables.count(table) != 0; }

private:
    static int PragmaRow(void* self, int columns, char** values, char** names);
    int Exec(const char* sql);
    sqlite3_stmt* Prepare(const char* sql);
    bool HandleError(int result);
    bool ConfirmDamage() const;
    void Recreate();
    bool SetUpTables();
    bool ReadTableNames(std::set<std::string>& names);
    bool NeedsUpgrade();
    bool UpgradeSchema();
    bool CreateTable(const std::string& table);
    sqlite3_stmt* CategoryInsert(const std::string& table);
    void RefreshPageCount();
    void FinalizeStatements();

    StoreLayout m_layout;
    std::string m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_end = nullptr;
    sqlite3_stmt* m_pageCount = nullptr;
    std::map<std::string, sqlite3_stmt*> m_categoryInserts;
    std::set<std::string> m_knownTables;
    bool m_inTransaction = false;
    bool m_recovering = false;
    bool m_sizeStale = false;
    std::uint32_t m_pageSize = 0;
    std::uint64_t m_sizeInBytes = 0;
    std::uint32_t m_userVersion = 0;
    std::uint32_t m_applicationId = 0;
};

}  // namespace kor::content

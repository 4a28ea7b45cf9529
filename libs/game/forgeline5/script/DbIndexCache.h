#pragma once

#include "core/LruCache.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/DbTypes.h"

#include <cstdint>
#include <functional>
#include <span>

namespace kor::config {
class DefinitionManager;
}

namespace kor::game {

// Where the index files of the database tables come from: per table, entry 0 the master index and
// entry 1 + c the index of column c. An entry that is not loaded gives no bytes.
class DbIndexFiles {
public:
    virtual ~DbIndexFiles() = default;
    virtual std::span<const std::uint8_t> GetIndexFile(std::int32_t table, std::int32_t entry) = 0;
};

// The index files as the definition manager loaded them: the file archive it keeps whole, one group
// per table and one file per entry. Nothing while the manager is missing or not loaded.
class ManagerDbIndexFiles final : public DbIndexFiles {
public:
    explicit ManagerDbIndexFiles(std::function<config::DefinitionManager*()> manager) : m_manager(std::move(manager)) {}
    std::span<const std::uint8_t> GetIndexFile(std::int32_t table, std::int32_t entry) override;

private:
    std::function<config::DefinitionManager*()> m_manager;
};

// The decoded index records of the database tables, kept in least-recently-used order: at most 64
// column indexes keyed by (table, column) and 32 master indexes keyed by table. A record that is not
// loaded, or whose file does not decode, answers the shared empty record and is not kept. Records
// are shared: a holder keeps one alive after the cache has dropped it. Main thread.
class DbIndexCache {
public:
    static constexpr std::int32_t kColumnCapacity = 64;
    static constexpr std::int32_t kMasterCapacity = 32;

    explicit DbIndexCache(DbIndexFiles& files) : m_files(files) {}

    // The index of a field's column (table field >> 12, column (field >> 4) & 255; the position bits
    // are not part of the key).
    shared_ptr<config::DbIndex> ColumnIndex(std::int32_t field);
    // The table's master index: every row of the table under the value 0 at position 0.
    shared_ptr<config::DbIndex> MasterIndex(std::int32_t table);
    // Drops every kept record (new content).
    void Clear();

    static const shared_ptr<config::DbIndex>& EmptyRecord();
    static bool IsEmpty(const shared_ptr<config::DbIndex>& record) { return !record || record == EmptyRecord(); }

    std::size_t GetColumnCount() const { return m_columns.Size(); }
    std::size_t GetMasterCount() const { return m_masters.Size(); }

private:
    shared_ptr<config::DbIndex> Lookup(LruCache<config::DbIndex>& cache, std::uint64_t key, std::int32_t table,
                                       std::int32_t entry);

    DbIndexFiles& m_files;
    LruCache<config::DbIndex> m_columns{kColumnCapacity};
    LruCache<config::DbIndex> m_masters{kMasterCapacity};
};

}  // namespace kor::game

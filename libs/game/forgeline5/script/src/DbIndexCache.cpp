/*
 * Finds the decoded index of a table or of one of its columns, reading it from the definition
 * archive on first use and from an LRU cache afterwards. ColumnIndex and MasterIndex turn their
 * arguments into a cache key and an archive entry, and Lookup does the rest. Any failure ends in
 * one shared empty record instead of null, so callers test the result with IsEmpty.
 */
#include "game/forgeline5/script/DbIndexCache.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"

#include <string>

namespace kor::game {

std::span<const std::uint8_t> ManagerDbIndexFiles::GetIndexFile(std::int32_t table, std::int32_t entry)
{
    config::DefinitionManager* manager = m_manager ? m_manager() : nullptr;
    // Nothing is served until the manager has finished loading; an empty span stands for every
    // kind of absence.
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded || table < 0 || entry < 0)
        return {};
    const auto& groups = manager->GetFileArchive49();
    if (static_cast<std::size_t>(table) >= groups.size())
        return {};
    const auto& files = groups[static_cast<std::size_t>(table)];
    if (static_cast<std::size_t>(entry) >= files.size() || !files[static_cast<std::size_t>(entry)])
        return {};
    return files[static_cast<std::size_t>(entry)]->Span();
}

const shared_ptr<config::DbIndex>& DbIndexCache::EmptyRecord()
{
    // Never destroyed: filters and row sources may still hold it while statics are torn down.
    static const shared_ptr<config::DbIndex>* const s_empty =
        new shared_ptr<config::DbIndex>(MakeShared<config::DbIndex>());
    return *s_empty;
}

shared_ptr<config::DbIndex> DbIndexCache::ColumnIndex(std::int32_t field)
{
    const std::int32_t table = config::DbFieldTable(field);
    const std::uint32_t column = config::DbFieldColumn(field);
    // The key packs table and column: table 3, column 2 gives 770. Entry 0 is the master index, so
    // column 2 is entry 3.
    return Lookup(m_columns, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(table)) << 8) | column, table,
                  static_cast<std::int32_t>(column) + 1);
}

shared_ptr<config::DbIndex> DbIndexCache::MasterIndex(std::int32_t table)
{
    return Lookup(m_masters, static_cast<std::uint32_t>(table), table, 0);
}

// Records already handed out stay alive through their shared pointers.
void DbIndexCache::Clear()
{
    m_columns.Clear();
    m_masters.Clear();
}

shared_ptr<config::DbIndex> DbIndexCache::Lookup(LruCache<config::DbIndex>& cache, std::uint64_t key,
                                                 std::int32_t table, std::int32_t entry)
{
    if (auto* found = cache.Find(key))
        return found->m_value;
    const std::span<const std::uint8_t> bytes = m_files.GetIndexFile(table, entry);
    // Not cached, so a lookup made before loading finishes is tried again later.
    if (bytes.empty())
        return EmptyRecord();
    shared_ptr<config::DbIndex> record = MakeShared<config::DbIndex>();
    if (!record->Decode(bytes)) {
        core::Logger::Get().Write("db index: table " + std::to_string(table) + " entry " + std::to_string(entry) +
                                      " does not decode",
                                  kLogWarning);
        return EmptyRecord();
    }
    cache.Insert(record, 1, key);
    return record;
}

}  // namespace kor::game

#pragma once
// Index files of one database table held in memory, for the benchmarks that look rows up through the
// index cache.

#include "game/forgeline5/script/DbIndexCache.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::bench {

class MemoryIndexFiles final : public game::DbIndexFiles {
public:
    explicit MemoryIndexFiles(std::int32_t table) : m_table(table) {}
    std::span<const std::uint8_t> GetIndexFile(std::int32_t table, std::int32_t entry) override
    {
        if (table != m_table || entry < 0 || static_cast<std::size_t>(entry) >= files.size())
            return {};
        return files[static_cast<std::size_t>(entry)];
    }
    std::vector<std::vector<std::uint8_t>> files;

private:
    std::int32_t m_table;
};

}  // namespace kor::bench

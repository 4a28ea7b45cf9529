#pragma once

#include "game/forgeline5/config/StatLevels.h"

#include <cstdint>
#include <vector>

namespace kor::game {

// The local player's stat records by stat id: experience, the level derived from it through the
// stat's level entry, and the current level the server sets. The game connection's stat messages
// fill it; the achievement tests and the stat commands read it. Main thread.
struct PlayerStats {
    std::vector<Stat> records;

    // The record of a stat id; null outside the table.
    const Stat* Find(std::int32_t id) const
    {
        return id >= 0 && static_cast<std::size_t>(id) < records.size() ? &records[static_cast<std::size_t>(id)]
                                                                          : nullptr;
    }
    // The level derived from the stat's experience; 0 for a stat id outside the table.
    std::int32_t GetLevel(std::int32_t id) const
    {
        const Stat* stat = Find(id);
        return stat ? stat->level : 0;
    }
};

}  // namespace kor::game

#pragma once

#include "game/forgeline5/config/PlayerStats.h"

#include <cstdint>
#include <initializer_list>

namespace kor::game::testing {

// Stat records holding the given derived levels, by stat id from 0 (no level entry, no experience).
inline PlayerStats StatsAtLevels(std::initializer_list<std::int32_t> levels)
{
    PlayerStats stats;
    for (const std::int32_t level : levels)
        stats.records.push_back(Stat{nullptr, false, 0, level, level});
    return stats;
}

}  // namespace kor::game::testing

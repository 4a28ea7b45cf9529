/*
 * Caps a stat's experience and derives its level from a table of ascending thresholds.
 */
#include "game/forgeline5/config/StatLevels.h"

#include <algorithm>

namespace kor::game {

void Stat::SetExperience(std::uint32_t value)
{
    experience = std::min(value, scaled ? kScaledExperienceCap : kExperienceCap);
    // Scaled experience counts tenths, while the table holds whole points.
    const std::uint32_t compared = scaled ? experience / 10 : experience;
    if (!entry) {
        level = 1;
        return;
    }
    const std::vector<std::uint32_t>& table = entry->table ? *entry->table : config::LevelTables::BuiltInTable();
    std::int32_t n = 0;
    while (static_cast<std::size_t>(n) < table.size() && table[static_cast<std::size_t>(n)] <= compared)
        ++n;
    // With thresholds 0, 100, 250 and 120 points, n is 2.
    level = std::min(entry->levelCap, entry->firstLevel + n);
}

}  // namespace kor::game

#pragma once

#include "game/forgeline5/config/DefaultsFiles.h"

#include <cstdint>

namespace kor::game {

// One stat of the player: its experience and the level derived from it through the stat's level entry
// of the level tables (defaults file 9). Main thread.
struct Stat {
    static constexpr std::uint32_t kExperienceCap = 200000000;
    static constexpr std::uint32_t kScaledExperienceCap = 2000000000;

    // Stores the experience (capped) and derives the level: first level plus the number of leading
    // table entries at most the experience (a tenth of it when scaled), at most the level cap. Without
    // an entry the level is 1.
    void SetExperience(std::uint32_t value);

    const config::LevelTables::Entry* entry = nullptr;
    bool scaled = false;
    std::uint32_t experience = 0;
    std::int32_t level = 0;
    std::int32_t currentLevel = 0;
};

}  // namespace kor::game

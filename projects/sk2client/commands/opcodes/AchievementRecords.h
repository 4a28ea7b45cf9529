#pragma once

#include "game/forgeline5/config/AchievementType.h"
#include "sk2client/commands/opcodes/PlayerProgress.h"

#include <cstdint>

// The seven kinds of an achievement's prerequisite and requirement records and the test of one
// record against the player, shared by the prerequisite and requirement commands.
namespace kor::opcode {

enum class AchievementRecordKind : std::uint8_t { Stat, Varp, Varbit, VarpTestbit, VarbitTestbit, Achievement, Quest };

// A kind's two lists and their names as the failure texts quote them.
struct AchievementRecordLists {
    const char* prerequisiteName;
    const char* requirementName;
    const config::GroupedRequirements& (config::AchievementType::*prerequisites)() const;
    const config::FlatRequirements& (config::AchievementType::*requirements)() const;
};
const AchievementRecordLists& ListsOf(AchievementRecordKind kind);

// The sum a stat, varp or varbit record measures (stat levels, player variables or varbit values
// over its ids); 0 for a record without ids and for the other kinds.
std::int64_t RecordTotal(PlayerProgress& progress, AchievementRecordKind kind,
                         const config::AchievementRequirement& record);

// The record's test: totals at least the value; the tested bit (bit mod 32) of the first id's
// variable or varbit equal to the value; the first id's achievement complete (-2) or waiting for its
// day (-3) today; the first id's quest finished. A bit, achievement or quest record without ids is
// not met.
bool RecordMet(PlayerProgress& progress, AchievementRecordKind kind, const config::AchievementRequirement& record);

}  // namespace kor::opcode

/*
 * Links each record kind to its pair of AchievementType getters and tests single records against
 * the player's progress. RecordMet splits the kinds in two: stats, varps and varbits are summed
 * over their ids by RecordTotal and compared with a threshold, while the others look only at the
 * first id. Nothing is stored here; each call reads its values anew through PlayerProgress.
 */
#include "sk2client/commands/opcodes/AchievementRecords.h"

#include "game/forgeline5/config/QuestType.h"

#include <array>

namespace kor::opcode {

namespace {

using config::AchievementType;

// ListsOf indexes this table with the enum's numeric value, so the rows must stay in
// AchievementRecordKind's order, and a new kind needs its row at the same position.
constexpr std::array<AchievementRecordLists, 7> kRecordLists = {{
    {"statPrereqs", "statReqs", &AchievementType::GetStatPrereqs, &AchievementType::GetStatReqs},
    {"varpPrereqs", "varpReqs", &AchievementType::GetVarpPrereqs, &AchievementType::GetVarpReqs},
    {"varbitPrereqs", "varbitReqs", &AchievementType::GetVarbitPrereqs, &AchievementType::GetVarbitReqs},
    {"varpTestbitPrereqs", "varpTestbitReqs", &AchievementType::GetVarpTestbitPrereqs,
     &AchievementType::GetVarpTestbitReqs},
    {"varbitTestbitPrereqs", "varbitTestbitReqs", &AchievementType::GetVarbitTestbitPrereqs,
     &AchievementType::GetVarbitTestbitReqs},
    {"achievementPrereqs", "achievementReqs", &AchievementType::GetAchievementPrereqs,
     &AchievementType::GetAchievementReqs},
    {"questPrereqs", "questReqs", &AchievementType::GetQuestPrereqs, &AchievementType::GetQuestReqs},
}};

}  // namespace

const AchievementRecordLists& ListsOf(AchievementRecordKind kind) { return kRecordLists[static_cast<std::size_t>(kind)]; }

std::int64_t RecordTotal(PlayerProgress& progress, AchievementRecordKind kind,
                         const config::AchievementRequirement& record)
{
    // Summed in 64 bits, so adding several large 32-bit variables cannot overflow.
    std::int64_t total = 0;
    for (const std::int32_t id : record.ids) {
        switch (kind) {
        case AchievementRecordKind::Stat: total += progress.StatLevel(id); break;
        case AchievementRecordKind::Varp: total += progress.VarpValue(id); break;
        case AchievementRecordKind::Varbit: total += progress.VarbitValue(id); break;
        default: return 0;
        }
    }
    return total;
}

bool RecordMet(PlayerProgress& progress, AchievementRecordKind kind, const config::AchievementRequirement& record)
{
    // The summed kinds return before the empty check: without ids their total is 0, which still
    // meets a value of 0 or less.
    switch (kind) {
    case AchievementRecordKind::Stat:
    case AchievementRecordKind::Varp:
    case AchievementRecordKind::Varbit: return RecordTotal(progress, kind, record) >= record.value;
    default: break;
    }
    if (record.ids.empty())
        return false;
    const std::int32_t first = record.ids.front();
    switch (kind) {
    case AchievementRecordKind::VarpTestbit:
    case AchievementRecordKind::VarbitTestbit: {
        const std::int32_t value =
            kind == AchievementRecordKind::VarpTestbit ? progress.VarpValue(first) : progress.VarbitValue(first);
        // The unsigned cast makes the shift fill with zeros for negative values. For value 10 and
        // bit 33, 33 & 31 is 1, 10 >> 1 is 5 and its low bit is 1, so the record is met only if
        // its value is 1.
        const auto bit = static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> (record.bit & 31)) & 1u);
        return bit == record.value;
    }
    case AchievementRecordKind::Achievement: {
        const std::int32_t result = progress.Evaluate(*progress.Achievement(first));
        return result == AchievementType::kComplete || result == AchievementType::kNotYetAvailable;
    }
    case AchievementRecordKind::Quest: return progress.QuestFinished(*progress.Quest(first));
    default: return false;
    }
}

}  // namespace kor::opcode

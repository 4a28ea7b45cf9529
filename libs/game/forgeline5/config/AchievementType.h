#pragma once

#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::game {
struct PlayerStats;
class VarDomainStorage;
}  // namespace kor::game

namespace kor::config {

class DefinitionList;
class QuestType;
class AchievementMemo;

// One prerequisite or requirement entry of an achievement.
struct AchievementRequirement {
    std::int32_t group = 0;
    // Stat, varp or varbit ids summed; a single id for bit tests, quest and achievement entries.
    std::vector<std::int32_t> ids;
    // Target of a sum, or the expected bit of a bit test; -1 where the opcode gives none.
    std::int32_t value = -1;
    std::string text;
    // Bit number of a bit test; -1 otherwise.
    std::int32_t bit = -1;
};

// Entries by group number (index), each group's entries in stream order.
using GroupedRequirements = std::vector<std::vector<AchievementRequirement>>;
// Entries in stream order; each names its group.
using FlatRequirements = std::vector<AchievementRequirement>;

// An achievement (config type 85): a name and texts, prerequisites that open it and requirements
// whose fulfilment is measured as progress 0-10000. Both are organised in numbered groups; a group
// is met when enough of its entries are, and the achievement needs a number of met groups.
// Decoded once by its list's policy, then read only (main thread).
class AchievementType final : public Definition {
public:
    // Evaluation results besides progress 0-10000.
    static constexpr std::int32_t kDisabled = -4;
    static constexpr std::int32_t kNotYetAvailable = -3;
    static constexpr std::int32_t kComplete = -2;
    static constexpr std::int32_t kPrerequisitesNotMet = -1;

    AchievementType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}

    // Every opcode answers Ready; unknown ones read nothing.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    // Derives the group defaults (counts, groups required, group sizes).
    void PostDecode() override;

    // Entries of the seven prerequisite lists together.
    std::int32_t CountPrerequisites() const;

    // ---- Evaluation (main thread; reads the definitions, the stats and the store only)
    // Progress 0-10000 or one of the results above, with a memo of its own.
    std::int32_t EvaluateRequirements(const game::PlayerStats& stats, game::VarDomainStorage& varStore,
                                      std::int32_t day) const;
    // The evaluation sharing the caller's memo: every achievement is evaluated at most once per memo;
    // a reference back to one still being evaluated counts as not met.
    std::int32_t EvaluateRequirementsImpl(const game::PlayerStats& stats, game::VarDomainStorage& varStore,
                                          std::int32_t day, AchievementMemo& memo) const;
    bool ArePrerequisitesMet(const game::PlayerStats& stats, game::VarDomainStorage& varStore, std::int32_t day,
                             AchievementMemo& memo) const;
    // False for a group outside the prerequisite groups.
    bool IsPrerequisiteGroupMet(const game::PlayerStats& stats, game::VarDomainStorage& varStore, std::int32_t day,
                                std::int32_t group) const;
    // The stat, varp or varbit sum of the tracked requirement entry, or -1 when there is none.
    std::int32_t GetTrackedValue(const game::PlayerStats& stats, game::VarDomainStorage& varStore) const;
    // Sum of the points of every complete achievement of the type-85 list (day 0).
    static std::int32_t TotalCompletedPoints(const game::PlayerStats& stats, game::VarDomainStorage& varStore,
                                             DefinitionList& list);

    const std::string& GetName() const { return m_name; }
    const std::map<std::int32_t, std::string>& GetTexts() const { return m_texts; }
    bool IsDisabled() const { return m_disabled; }
    std::int32_t GetOp3Value() const { return m_op3Value; }
    std::int32_t GetOp16Value() const { return m_op16Value; }
    std::int32_t GetOp4Id() const { return m_op4Id; }
    std::int32_t GetPoints() const { return m_points; }
    std::int32_t GetOp18Value() const { return m_op18Value; }
    bool GetOp19Flag() const { return m_op19Flag; }
    std::int32_t GetTrackedKind() const { return m_trackedKind; }
    std::int32_t GetTrackedGroup() const { return m_trackedGroup; }
    std::int32_t GetTrackedIndex() const { return m_trackedIndex; }
    std::int32_t GetOp26Value() const { return m_op26Value; }
    bool GetOp27Flag() const { return m_op27Flag; }
    std::int32_t GetReleaseDay() const { return m_releaseDay; }
    const std::string& GetSecondText() const { return m_secondText; }

    const GroupedRequirements& GetStatPrereqs() const { return m_statPrereqs; }
    const GroupedRequirements& GetVarpPrereqs() const { return m_varpPrereqs; }
    const GroupedRequirements& GetVarbitPrereqs() const { return m_varbitPrereqs; }
    const GroupedRequirements& GetVarpTestbitPrereqs() const { return m_varpTestbitPrereqs; }
    const GroupedRequirements& GetVarbitTestbitPrereqs() const { return m_varbitTestbitPrereqs; }
    const GroupedRequirements& GetAchievementPrereqs() const { return m_achievementPrereqs; }
    const GroupedRequirements& GetQuestPrereqs() const { return m_questPrereqs; }
    const std::vector<std::int32_t>& GetPrereqGroupCounts() const { return m_prereqGroupCounts; }
    std::int32_t GetPrereqGroupsRequired() const { return m_prereqGroupsRequired; }

    const FlatRequirements& GetStatReqs() const { return m_statReqs; }
    const FlatRequirements& GetVarpReqs() const { return m_varpReqs; }
    const FlatRequirements& GetVarbitReqs() const { return m_varbitReqs; }
    const FlatRequirements& GetVarpTestbitReqs() const { return m_varpTestbitReqs; }
    const FlatRequirements& GetVarbitTestbitReqs() const { return m_varbitTestbitReqs; }
    const FlatRequirements& GetAchievementReqs() const { return m_achievementReqs; }
    const FlatRequirements& GetQuestReqs() const { return m_questReqs; }
    const std::vector<std::int32_t>& GetReqGroupCounts() const { return m_reqGroupCounts; }
    std::int32_t GetReqGroupsRequired() const { return m_reqGroupsRequired; }
    const std::vector<std::int32_t>& GetReqGroupSizes() const { return m_reqGroupSizes; }

private:
    std::int32_t CountRequirements() const;
    std::int32_t CountRequirementsOfGroup(std::int32_t group) const;

    std::string m_name;
    std::map<std::int32_t, std::string> m_texts;
    bool m_disabled = false;
    std::int32_t m_op3Value = -1;
    std::int32_t m_op16Value = -1;
    std::int32_t m_op4Id = -1;
    std::int32_t m_points = 0;
    std::int32_t m_op18Value = 0;
    bool m_op19Flag = true;
    std::int32_t m_trackedKind = -1;
    std::int32_t m_trackedGroup = -1;
    std::int32_t m_trackedIndex = -1;
    std::int32_t m_op26Value = -1;
    bool m_op27Flag = false;
    std::int32_t m_releaseDay = -1;
    std::string m_secondText;
    GroupedRequirements m_statPrereqs;
    GroupedRequirements m_varpPrereqs;
    GroupedRequirements m_varbitPrereqs;
    GroupedRequirements m_varpTestbitPrereqs;
    GroupedRequirements m_varbitTestbitPrereqs;
    GroupedRequirements m_achievementPrereqs;
    GroupedRequirements m_questPrereqs;
    std::vector<std::int32_t> m_prereqGroupCounts;
    std::int32_t m_prereqGroupsRequired = -1;
    FlatRequirements m_statReqs;
    FlatRequirements m_varpReqs;
    FlatRequirements m_varbitReqs;
    FlatRequirements m_varpTestbitReqs;
    FlatRequirements m_varbitTestbitReqs;
    FlatRequirements m_achievementReqs;
    FlatRequirements m_questReqs;
    std::vector<std::int32_t> m_reqGroupCounts;
    std::int32_t m_reqGroupsRequired = -1;
    std::vector<std::int32_t> m_reqGroupSizes;
};

// The memo of one top-level evaluation: achievement id -> result. Open addressing in one block,
// room for 8,192 ids before it grows. Main thread; belongs to one call.
class AchievementMemo {
public:
    // Marks an achievement whose evaluation has started and not finished.
    static constexpr std::int32_t kInProgress = INT32_MIN;

    AchievementMemo();
    AchievementMemo(const AchievementMemo&) = delete;
    AchievementMemo& operator=(const AchievementMemo&) = delete;
    ~AchievementMemo();

    // The stored result, or null.
    const std::int32_t* Find(std::int32_t id) const;
    // Inserts or overwrites.
    void Set(std::int32_t id, std::int32_t result);
    std::size_t GetCount() const { return m_count; }
    std::size_t GetSlotCount() const { return m_mask + 1; }

    // Visits every (id, result).
    template <class Visit>
    void ForEach(Visit&& visit) const
    {
        for (std::size_t slot = 0; slot <= m_mask; ++slot)
            if (m_slots[slot].id != kEmptyId)
                visit(m_slots[slot].id, m_slots[slot].result);
    }

private:
    struct Slot {
        std::int32_t id;
        std::int32_t result;
    };
    static constexpr std::int32_t kEmptyId = INT32_MIN;

    std::size_t SlotOf(std::int32_t id) const;
    void Grow();

    Slot* m_slots = nullptr;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

// How an achievement's quest entries are tested against the store. The standard test is the
// quest's completion (a progress variable or varbit at its end value); tests may set their own.
using QuestRequirementTest = bool (*)(const QuestType& quest, game::VarDomainStorage& varStore);
// Replaces the test; null restores the standard one. Returns the previous test.
QuestRequirementTest SetQuestRequirementTest(QuestRequirementTest test);

}  // namespace kor::config

KOR_OBJECT_POOL_TRAITS(kor::config::AchievementType, 256, true);

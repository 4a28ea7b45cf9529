// Reads of quest definitions (config type 35) and the player's progress in them: started and
// finished, the quest points, and each requirement (quests, stat levels, variable ranges). A quest
// that is missing or not loaded reads as the empty quest.
#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/QuestType.h"
#include "sk2client/commands/opcodes/PlayerProgress.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace quest_definitions {
namespace {

using config::QuestType;
using game::ScriptError;
using game::ScriptState;

// The level a stat requirement compares: the experience level, held at the stat's cap level when
// the stat has a cap and the account does not lift it (compared unsigned).
std::int32_t CappedLevel(const PlayerProgress& progress, std::int32_t statId)
{
    // An unknown stat counts as level 0, so a requirement of level 0 or less is still met by it.
    const game::Stat* stat = progress.GetStats().Find(statId);
    if (!stat)
        return 0;
    const config::LevelTables::Entry* entry = stat->entry;
    // With a cap level of 99, a stored level of 110 gives 99, or 110 when the account has extended
    // limits. A negative level is large when compared unsigned, so it too comes back as the cap.
    if (!progress.HasExtendedLimits() && entry && entry->capped && entry->capLevel != -1 &&
        static_cast<std::uint32_t>(stat->level) > static_cast<std::uint32_t>(entry->capLevel))
        return entry->capLevel;
    return stat->level;
}

// Whether the variable value lies in the requirement's range.
bool InRange(std::int32_t value, const QuestType::Requirement& requirement)
{
    // Both ends belong to the range: 5 to 5 accepts exactly 5, and a minimum above the maximum
    // accepts nothing.
    return value >= requirement.minimum && value <= requirement.maximum;
}

// The requirement's id is looked up in variable domain 0. The progress object plays two parts: its
// source gives the variable's definition, and it is itself the store the value is read from.
bool VarpRequirementMet(PlayerProgress& progress, const QuestType::Requirement& requirement)
{
    const shared_ptr<config::VarType> type = progress.GetSource().GetVarType(0, requirement.id);
    return InRange(config::ReadIntegerVariable(progress, type.Get()), requirement);
}

// Works as VarpRequirementMet does, but the value comes from the progress object's own varbit
// read. The two requirement lists share one entry type, so the caller must choose the function
// that fits the list.
bool VarbitRequirementMet(PlayerProgress& progress, const QuestType::Requirement& requirement)
{
    const shared_ptr<config::VarBitType> varbit = progress.GetSource().GetVarBit(requirement.id);
    return InRange(progress.GetVarbit(varbit.Get()), requirement);
}

// Builds the table of levels that the quest's own check works on. The levels come from
// CappedLevel, as in StatRequirementMet, so the whole check and the check of a single stat start
// from the same numbers.
bool AllRequirementsMet(PlayerProgress& progress, const QuestType& quest)
{
    // Stored levels only, each held at its cap by the rule above.
    std::vector<config::QuestSkill> skills(progress.GetStats().records.size());
    // The position in the table is the stat id passed to CappedLevel, so the entries must stay in
    // this order with no gaps.
    for (std::size_t stat = 0; stat < skills.size(); ++stat)
        skills[stat].level = CappedLevel(progress, static_cast<std::int32_t>(stat));
    return quest.MeetsRequirements(progress, progress.GetSource(), skills, true);
}

// Picks the stack by the type that a command's read function returns. The branch must be if
// constexpr: with a plain if, the cast to int would also be compiled for std::string and fail.
// Counts of type size_t are narrowed to 32 bits here.
template <class Value>
const ScriptError& PushQuestValue(ScriptState& state, const Value& value)
{
    if constexpr (std::is_same_v<Value, std::string>)
        return PushStringResult(state, value);
    else
        return PushIntResult(state, static_cast<std::int32_t>(value));
}

// The commands on the quest alone: pop the id, push what read gives (an int or a text).
template <class Read>
const ScriptError& OnQuest(ScriptState& state, Read read)
{
    // The id is popped before the quest is looked up, so it is gone from the stack by the time the
    // result is pushed.
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    PlayerProgress progress(state);
    const shared_ptr<QuestType> quest = progress.Quest(id);
    // The quest pointer is held in a local variable while read runs, so the reference passed to
    // read stays valid for the whole call.
    return PushQuestValue(state, read(progress, *quest));
}

// The commands on one entry of a list: the index is checked before anything is popped, so a
// failure leaves both arguments on the stack.
template <class Entry, class Read>
const ScriptError& OnEntry(ScriptState& state, const char* name, std::vector<Entry> QuestType::*list, Read read)
{
    // The stack is read directly below, without a pop that would check it, so two ints must be
    // known to be there first.
    if (!HasInts(state, 2))
        return StackFault();
    // The index is on top and the quest id beneath it, the same order in which StatRequirementMet
    // pops them.
    const std::int32_t index = state.m_intStack[state.m_intCount - 1];
    PlayerProgress progress(state);
    const shared_ptr<QuestType> quest = progress.Quest(state.m_intStack[state.m_intCount - 2]);
    const std::vector<Entry>& entries = (*quest).*list;
    const auto count = static_cast<std::int32_t>(entries.size());
    // For a quest with three entries the indexes 0 to 2 pass. An empty list rejects every index,
    // and its message then reads "expected 0 to -1".
    if (index < 0 || index >= count)
        return game::MakeScriptError("%s: invalid index. Got %d, expected 0 to %d", name, index, count - 1);
    // Lowering the count drops both arguments at once. It must come before the push, so that the
    // result takes their place instead of landing above them.
    state.m_intCount -= 2;
    return PushQuestValue(state, read(progress, entries[static_cast<std::size_t>(index)]));
}

// Differs from the OnEntry commands on a bad index: both arguments are popped first, and an index
// outside the list answers 0 instead of failing the script.
const ScriptError& StatRequirementMet(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t id = 0;
    if (!PopInts(state, index, id))
        return StackFault();
    PlayerProgress progress(state);
    const std::vector<QuestType::SkillRequirement>& requirements = progress.Quest(id)->skillRequirements;
    if (index < 0 || static_cast<std::size_t>(index) >= requirements.size())
        return PushIntResult(state, 0);
    const QuestType::SkillRequirement& requirement = requirements[static_cast<std::size_t>(index)];
    // The capped level is what counts: a stat stored at 110 with a cap of 99 does not meet a
    // requirement of 100 unless the account has extended limits.
    return PushIntResult(state, CappedLevel(progress, requirement.skill) >= requirement.level ? 1 : 0);
}

}  // namespace
}  // namespace quest_definitions

// The command numbers are what scripts call by, so a handler must stay with its number. The
// lambdas spell out their return type because a deduced one would drop the reference and return
// the ScriptError by value.
void RegisterQuestDefinitionCommands(CommandTable& table)
{
    using namespace quest_definitions;
    using Progress = PlayerProgress;
    Register(table, 1067, [](Client&, ScriptState& state) -> const ScriptError& {
        // The inner lambda's return type is deduced as a plain std::string, so the name is copied
        // and does not depend on the quest afterwards.
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.name; });
    });
    Register(table, 400, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.listName; });
    });
    Register(table, 843, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.settingU; });
    });
    Register(table, 1931, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.settingV; });
    });
    // The flag is pushed as 1 or 0, as are the other yes-or-no answers below.
    Register(table, 1097, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.flagW ? 1 : 0; });
    });
    Register(table, 1076, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.points; });
    });
    Register(table, 628, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.requiredPoints; });
    });
    // The player's points are the store's cached total, compared unsigned.
    Register(table, 1924, [](Client&, ScriptState& state) -> const ScriptError& {
        // Because of the unsigned comparison, a negative requirement is not met by an ordinary
        // total: -1 would demand 4294967295 points. Equal totals are enough.
        return OnQuest(state, [](Progress& progress, const QuestType& quest) {
            return static_cast<std::uint32_t>(progress.GetQuestPointTotal()) >=
                           static_cast<std::uint32_t>(quest.requiredPoints)
                       ? 1
                       : 0;
        });
    });
    Register(table, 755, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress& progress, const QuestType& quest) {
            return quest.IsStarted(progress, progress.GetSource()) ? 1 : 0;
        });
    });
    // Asks the progress object whether the quest is finished, the same test that command 1412
    // applies to a prerequisite.
    Register(table, 1408, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress& progress, const QuestType& quest) { return progress.QuestFinished(quest) ? 1 : 0; });
    });
    Register(table, 1933, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress& progress, const QuestType& quest) { return AllRequirementsMet(progress, quest) ? 1 : 0; });
    });
    // The counts pushed here and for the other lists are the bounds for the indexed commands: a
    // count of n allows the indexes 0 to n - 1.
    Register(table, 1683, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.prerequisites.size(); });
    });
    // The entry is itself a quest id, so a script can pass the result on to the other quest
    // commands.
    Register(table, 222, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnEntry(state, "quest_questreq", &QuestType::prerequisites, [](Progress&, std::int32_t quest) { return quest; });
    });
    Register(table, 1412, [](Client&, ScriptState& state) -> const ScriptError& {
        // Two quests take part: OnEntry finds the one that lists the prerequisite, and the entry
        // is then looked up as a quest of its own. A missing prerequisite is therefore tested as
        // the empty quest.
        return OnEntry(state, "quest_questreq_met", &QuestType::prerequisites, [](Progress& progress, std::int32_t quest) {
            return progress.QuestFinished(*progress.Quest(quest)) ? 1 : 0;
        });
    });
    Register(table, 2015, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.skillRequirements.size(); });
    });
    // The stat and the level of one requirement are read by two commands with the same index; both
    // fail on an index outside the list.
    Register(table, 1196, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnEntry(state, "quest_statreq_stat", &QuestType::skillRequirements,
                       [](Progress&, const QuestType::SkillRequirement& entry) { return entry.skill; });
    });
    Register(table, 60, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnEntry(state, "quest_statreq_level", &QuestType::skillRequirements,
                       [](Progress&, const QuestType::SkillRequirement& entry) { return entry.level; });
    });
    // Registered directly instead of through OnEntry, because an index outside the list must
    // answer 0 here.
    Register(table, 853, &StatRequirementMet);
    Register(table, 113, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.variableRequirements.size(); });
    });
    Register(table, 1053, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnEntry(state, "quest_varpreq_desc", &QuestType::variableRequirements,
                       [](Progress&, const QuestType::Requirement& entry) { return entry.description; });
    });
    // Tests one entry of the list, while command 1933 answers for the quest's requirements as a
    // whole.
    Register(table, 2101, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnEntry(state, "quest_varpreq_met", &QuestType::variableRequirements,
                       [](Progress& progress, const QuestType::Requirement& entry) {
                           return VarpRequirementMet(progress, entry) ? 1 : 0;
                       });
    });
    Register(table, 304, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnQuest(state, [](Progress&, const QuestType& quest) { return quest.varbitRequirements.size(); });
    });
    Register(table, 268, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnEntry(state, "quest_varbitreq_desc", &QuestType::varbitRequirements,
                       [](Progress&, const QuestType::Requirement& entry) { return entry.description; });
    });
    // Pairs varbitRequirements with the varbit test. Both lists have the same entry type, so the
    // compiler would accept the other test and the id would be looked up as the wrong kind of
    // variable.
    Register(table, 2111, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnEntry(state, "quest_varbitreq_met", &QuestType::varbitRequirements,
                       [](Progress& progress, const QuestType::Requirement& entry) {
                           return VarbitRequirementMet(progress, entry) ? 1 : 0;
                       });
    });
}

}  // namespace kor::opcode

// The grouped prerequisite records of achievements: counts per group, and one record's test,
// description or referenced id. Every command pops the achievement id last; a record command fails
// on an empty list, a group outside the list or an index outside the group, the arguments consumed.
#include "sk2client/commands/opcodes/AchievementRecords.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <array>
#include <string>
#include <utility>

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace achievement_prerequisites {
namespace {

using config::AchievementRequirement;
using game::ScriptError;
using game::ScriptState;
using Kind = AchievementRecordKind;

// What a record command pushes.
enum class PrereqRead : std::uint8_t { Met, Description, Reference };

// One row describes one command: the opcode it is registered under, the name that starts its error
// texts, the kind whose prerequisite list it reads, and what it pushes from the record found.
struct PrereqCommand {
    std::uint16_t opcode;
    const char* name;
    Kind kind;
    PrereqRead read;
};

// A row's position is also the template argument of its handler and the index of its error texts.
// A new row needs only the array size raised; registration and texts follow from that size.
// Achievement and quest rows offer the referenced id where the other kinds offer a description.
constexpr std::array<PrereqCommand, 14> kPrereqCommands = {{
    {1203, "_achievement_stat_prereq_met", Kind::Stat, PrereqRead::Met},
    {1753, "_achievement_stat_prereq_description", Kind::Stat, PrereqRead::Description},
    {1387, "_achievement_varp_prereq_met", Kind::Varp, PrereqRead::Met},
    {1817, "_achievement_varp_prereq_description", Kind::Varp, PrereqRead::Description},
    {1469, "_achievement_varbit_prereq_met", Kind::Varbit, PrereqRead::Met},
    {821, "_achievement_varbit_prereq_description", Kind::Varbit, PrereqRead::Description},
    {1638, "_achievement_varp_testbit_prereq_met", Kind::VarpTestbit, PrereqRead::Met},
    {491, "_achievement_varp_testbit_prereq_description", Kind::VarpTestbit, PrereqRead::Description},
    {2022, "_achievement_varbit_testbit_prereq_met", Kind::VarbitTestbit, PrereqRead::Met},
    {2218, "_achievement_varbit_testbit_prereq_description", Kind::VarbitTestbit, PrereqRead::Description},
    {312, "_achievement_achievement_prereq_met", Kind::Achievement, PrereqRead::Met},
    {83, "_achievement_achievement_prereq", Kind::Achievement, PrereqRead::Reference},
    {709, "_achievement_quest_prereq_met", Kind::Quest, PrereqRead::Met},
    {642, "_achievement_quest_prereq", Kind::Quest, PrereqRead::Reference},
}};

// Group-size commands, one per kind. They have no names because an unknown group is answered with
// 0, never with an error text.
constexpr std::array<std::pair<std::uint16_t, Kind>, 7> kPrereqCounts = {{
    {679, Kind::Stat},
    {416, Kind::Varp},
    {340, Kind::Varbit},
    {2096, Kind::VarpTestbit},
    {195, Kind::VarbitTestbit},
    {1643, Kind::Achievement},
    {471, Kind::Quest},
}};

// The failure texts of a record command.
struct PrereqTexts {
    // These are format strings: the first takes only the achievement name, the other two the name,
    // the highest valid number and the number given. Types and order must match the
    // MakeScriptError calls in PrereqRecord.
    std::string empty;
    std::string group;
    std::string index;
};

// Made once and kept for the process: a failure keeps a pointer to its text.
const PrereqTexts& PrereqTextsOf(std::size_t row)
{
    static const auto* const s_texts = [] {
        auto* texts = new std::array<PrereqTexts, kPrereqCommands.size()>();
        // The first failure or read of any record command builds the texts for all rows, so later
        // calls only index the array.
        for (std::size_t n = 0; n < kPrereqCommands.size(); ++n) {
            const PrereqCommand& command = kPrereqCommands[n];
            const std::string prefix = std::string(command.name) + ": ";
            // This command's text has lost the space after "index".
            const bool joined = command.opcode == 2022;
            (*texts)[n] = {prefix + ListsOf(command.kind).prerequisiteName + " for %s is empty",
                           prefix + "invalid group for %s. Expected group in range 0 to %zu but got %d",
                           prefix + (joined ? "invalid indexfor" : "invalid index for") +
                               " %s. Expected index in range 0 to %zu but got %d"};
        }
        return texts;
    }();
    return (*s_texts)[row];
}

template <Kind kKind>
const ScriptError& PrereqCount(Client&, ScriptState& state)
{
    std::int32_t group = 0;
    std::int32_t id = 0;
    if (!PopInts(state, group, id))
        return StackFault();
    PlayerProgress progress(state);
    const shared_ptr<config::AchievementType> achievement = progress.Achievement(id);
    const config::GroupedRequirements& list = ((*achievement).*ListsOf(kKind).prerequisites)();
    // The negative test guards the cast, which would turn -1 into a huge index. With two groups, 0
    // and 1 are counted and 2 answers 0; PrereqRecord treats the same group as an error.
    const bool inList = group >= 0 && static_cast<std::size_t>(group) < list.size();
    return PushIntResult(state, inList ? static_cast<std::int32_t>(list[static_cast<std::size_t>(group)].size()) : 0);
}

// Instantiated once per table row, so the kind and the read are fixed at compile time and only the
// index, group and achievement id come from the script.
template <std::size_t kRow>
const ScriptError& PrereqRecord(Client&, ScriptState& state)
{
    constexpr PrereqCommand kCommand = kPrereqCommands[kRow];
    std::int32_t index = 0;
    std::int32_t group = 0;
    std::int32_t id = 0;
    // Popped from the top down: index, then group, then achievement id.
    if (!PopInts(state, index, group, id))
        return StackFault();
    PlayerProgress progress(state);
    const shared_ptr<config::AchievementType> achievement = progress.Achievement(id);
    const config::GroupedRequirements& list = ((*achievement).*ListsOf(kCommand.kind).prerequisites)();
    const PrereqTexts& texts = PrereqTextsOf(kRow);
    // Refers to the text inside the achievement, which the shared pointer above keeps alive until
    // the function returns.
    const std::string& name = achievement->GetName();
    // Must come before the group test, whose message subtracts one from the size; for an empty
    // list that would wrap to a huge number. With three groups, asking for group 3 reports the
    // range 0 to 2.
    if (list.empty())
        return game::MakeScriptError(texts.empty.c_str(), name);
    if (group < 0 || static_cast<std::size_t>(group) >= list.size())
        return game::MakeScriptError(texts.group.c_str(), name, list.size() - 1, group);
    // The group is known to be in range here. The index is then checked against this group's own
    // size, since groups can hold different numbers of records.
    const std::vector<AchievementRequirement>& records = list[static_cast<std::size_t>(group)];
    if (index < 0 || static_cast<std::size_t>(index) >= records.size())
        return game::MakeScriptError(texts.index.c_str(), name, records.size() - 1, index);
    const AchievementRequirement& record = records[static_cast<std::size_t>(index)];
    switch (kCommand.read) {
    case PrereqRead::Met: return PushIntResult(state, RecordMet(progress, kCommand.kind, record) ? 1 : 0);
    case PrereqRead::Description: return PushStringResult(state, record.text);
    // Leaves the switch for the return at the end, so there is a result on every path.
    case PrereqRead::Reference: break;
    }
    // Only the first referenced id is reported; a record without ids gives -1, not an error.
    return PushIntResult(state, record.ids.empty() ? -1 : record.ids.front());
}

// The fold over the comma operator makes one Register call per row, in table order, each with its
// own instance of PrereqRecord.
template <std::size_t... kRows>
void RegisterPrereqRecords(CommandTable& table, std::index_sequence<kRows...>)
{
    (Register(table, kPrereqCommands[kRows].opcode, &PrereqRecord<kRows>), ...);
}

// The opcode is the first half of each pair, and the second half selects the PrereqCount instance.
template <std::size_t... kRows>
void RegisterPrereqCounts(CommandTable& table, std::index_sequence<kRows...>)
{
    (Register(table, kPrereqCounts[kRows].first, &PrereqCount<kPrereqCounts[kRows].second>), ...);
}

}  // namespace
}  // namespace achievement_prerequisites

void RegisterAchievementPrerequisites(CommandTable& table)
{
    using namespace achievement_prerequisites;
    // The sequences are built from the table sizes, so every row is registered without being
    // listed again here.
    RegisterPrereqRecords(table, std::make_index_sequence<kPrereqCommands.size()>());
    RegisterPrereqCounts(table, std::make_index_sequence<kPrereqCounts.size()>());
}

}  // namespace kor::opcode

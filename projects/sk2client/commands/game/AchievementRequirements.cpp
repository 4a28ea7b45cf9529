// The flat requirement records of achievements: the size of each list, and one record's test,
// description or referenced id. Every command pops the achievement id last; a record command fails
// on an empty list or an index outside it, the arguments consumed.
#include "sk2client/commands/opcodes/AchievementRecords.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <array>
#include <string>
#include <utility>

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace achievement_requirements {
namespace {

using config::AchievementRequirement;
using game::ScriptError;
using game::ScriptState;
using Kind = AchievementRecordKind;

// What a record command pushes.
enum class ReqRead : std::uint8_t { Met, Description, Reference };

// Ties one opcode to the list it reads (kind) and to what it pushes (read). ReqRecord takes its
// row as a compile-time constant, so one template body serves the whole table.
struct ReqCommand {
    std::uint16_t opcode;
    // Opens both failure texts of the command, so a script error names the command that raised it.
    const char* name;
    Kind kind;
    ReqRead read;
};

// The row position links the parts: RegisterReqRecords instantiates ReqRecord with the row number,
// and ReqTextsOf builds the texts under the same number. Rows can therefore be reordered freely,
// but the array count must match them. A count that is too large adds rows with opcode 0 and a
// null name, which ReqTextsOf would turn into a std::string.
constexpr std::array<ReqCommand, 14> kReqCommands = {{
    {11, "_achievement_stat_req_met", Kind::Stat, ReqRead::Met},
    {1464, "_achievement_stat_req_description", Kind::Stat, ReqRead::Description},
    {2093, "_achievement_varp_req_met", Kind::Varp, ReqRead::Met},
    {1320, "_achievement_varp_req_description", Kind::Varp, ReqRead::Description},
    {1662, "_achievement_varbit_req_met", Kind::Varbit, ReqRead::Met},
    {2102, "_achievement_varbit_req_description", Kind::Varbit, ReqRead::Description},
    {1195, "_achievement_varp_testbit_req_met", Kind::VarpTestbit, ReqRead::Met},
    {169, "_achievement_varp_testbit_req_description", Kind::VarpTestbit, ReqRead::Description},
    {1415, "_achievement_varbit_testbit_req_met", Kind::VarbitTestbit, ReqRead::Met},
    {1455, "_achievement_varbit_testbit_req_description", Kind::VarbitTestbit, ReqRead::Description},
    {816, "_achievement_achievement_req_met", Kind::Achievement, ReqRead::Met},
    {264, "_achievement_achievement_req", Kind::Achievement, ReqRead::Reference},
    {585, "_achievement_quest_req_met", Kind::Quest, ReqRead::Met},
    {1852, "_achievement_quest_req", Kind::Quest, ReqRead::Reference},
}};

// Opcode and list kind of the size commands. They carry no name because ReqCount raises no error
// text of its own, just the stack fault.
constexpr std::array<std::pair<std::uint16_t, Kind>, 7> kReqCounts = {{
    {1084, Kind::Stat},
    {1496, Kind::Varp},
    {2072, Kind::Varbit},
    {1011, Kind::VarpTestbit},
    {1312, Kind::VarbitTestbit},
    {1371, Kind::Achievement},
    {1022, Kind::Quest},
}};

// The failure texts of a record command.
struct ReqTexts {
    std::string empty;
    std::string index;
};

// Made once and kept for the process: a failure keeps a pointer to its text.
const ReqTexts& ReqTextsOf(std::size_t row)
{
    // The array is allocated and not freed, so c_str pointers into it stay valid even while
    // statics are destroyed at exit. The language runs the initialiser of a local static once,
    // even when first calls race.
    static const auto* const s_texts = [] {
        auto* texts = new std::array<ReqTexts, kReqCommands.size()>();
        for (std::size_t n = 0; n < kReqCommands.size(); ++n) {
            const ReqCommand& command = kReqCommands[n];
            // The command name is joined in here, while the %s in the rest of the text stays open
            // for the achievement's name at the time of failure.
            const std::string prefix = std::string(command.name) + ": ";
            // The bit-test commands word their index failure differently.
            const bool bitTest = command.kind == Kind::VarpTestbit || command.kind == Kind::VarbitTestbit;
            (*texts)[n] = {prefix + ListsOf(command.kind).requirementName + " for %s is empty",
                           prefix + (bitTest ? "invalid index for %s. Got %d, expected 0 to %d"
                                             : "invalid index for %s. Expected index in range 0 to %zu but got %d")};
        }
        return texts;
    }();
    return (*s_texts)[row];
}

// The requirements entry of ListsOf is a pointer to a member function of the achievement type,
// called here on the looked-up achievement. An empty list pushes 0, whereas ReqRecord fails on
// one.
template <Kind kKind>
const ScriptError& ReqCount(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    PlayerProgress progress(state);
    const shared_ptr<config::AchievementType> achievement = progress.Achievement(id);
    return PushIntResult(state, static_cast<std::int32_t>(((*achievement).*ListsOf(kKind).requirements)().size()));
}

// The row is a template argument because a handler receives just the client and the state; each
// instantiation is a separate function that knows its own row.
template <std::size_t kRow>
const ScriptError& ReqRecord(Client&, ScriptState& state)
{
    constexpr ReqCommand kCommand = kReqCommands[kRow];
    std::int32_t index = 0;
    std::int32_t id = 0;
    if (!PopInts(state, index, id))
        return StackFault();
    PlayerProgress progress(state);
    // Held until the command returns, so the achievement outlives list and record, which may refer
    // into it.
    const shared_ptr<config::AchievementType> achievement = progress.Achievement(id);
    const config::FlatRequirements& list = ((*achievement).*ListsOf(kCommand.kind).requirements)();
    const ReqTexts& texts = ReqTextsOf(kRow);
    // Tested before the index, so the size() - 1 below cannot wrap around on an empty list.
    if (list.empty())
        return game::MakeScriptError(texts.empty.c_str(), achievement->GetName());
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return game::MakeScriptError(texts.index.c_str(), achievement->GetName(), list.size() - 1, index);
    // The index is known to be in range here: with three records 0 to 2 arrive, while -1 and 3
    // have already failed.
    const AchievementRequirement& record = list[static_cast<std::size_t>(index)];
    switch (kCommand.read) {
    // The test gets the same PlayerProgress that looked up the achievement, together with the
    // kind, since the record alone does not say which list it came from.
    case ReqRead::Met: return PushIntResult(state, RecordMet(progress, kCommand.kind, record) ? 1 : 0);
    case ReqRead::Description: return PushStringResult(state, record.text);
    case ReqRead::Reference: break;
    }
    // Reached by the Reference rows. The first id is pushed and further ones are ignored; -1
    // stands for a record without ids.
    return PushIntResult(state, record.ids.empty() ? -1 : record.ids.front());
}

// The fold expands to one Register call per row, so row 0 puts ReqRecord<0> under opcode 11.
template <std::size_t... kRows>
void RegisterReqRecords(CommandTable& table, std::index_sequence<kRows...>)
{
    (Register(table, kReqCommands[kRows].opcode, &ReqRecord<kRows>), ...);
}

// The kind is read from the table as a template argument, which works because the table is
// constexpr. Row 0 puts ReqCount<Kind::Stat> under opcode 1084.
template <std::size_t... kRows>
void RegisterReqCounts(CommandTable& table, std::index_sequence<kRows...>)
{
    (Register(table, kReqCounts[kRows].first, &ReqCount<kReqCounts[kRows].second>), ...);
}

}  // namespace
}  // namespace achievement_requirements

// Both sequences take their length from the tables, so a new row with its array count raised is
// registered without a change here.
void RegisterAchievementRequirements(CommandTable& table)
{
    using namespace achievement_requirements;
    RegisterReqRecords(table, std::make_index_sequence<kReqCommands.size()>());
    RegisterReqCounts(table, std::make_index_sequence<kReqCounts.size()>());
}

}  // namespace kor::opcode

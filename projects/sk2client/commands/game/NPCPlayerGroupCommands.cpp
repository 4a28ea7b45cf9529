// NPC and player-group commands: the readers of the NPC a script has made its subject (selected by
// index among the client's NPCs), and of the player group the server sent: its own fields, its
// members with their flags, rank, stats and same-world variables, and its texts. Without a group,
// and for member, stat and text indexes outside the record, the readers answer 0, -1 or "".
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/social/PlayerGroup.h"
#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/DefinitionSides.h"
#include "sk2client/commands/opcodes/PlayerProgress.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kor::opcode {
namespace npc_group {
namespace {

using game::ScriptError;
using game::ScriptState;

// Compared with the entity's own kind. It is unrelated to the constant of the same name in the
// mini-menu commands, which holds an action kind and has another value; the separate namespaces
// keep them apart.
constexpr std::int8_t kNpcKind = 1;
constexpr std::int32_t kNpcConfigType = 9;
constexpr std::int32_t kVarBitConfigType = 69;
constexpr std::int32_t kPlayerVarDomain = 0;
// The three base values are matched against the id of a variable's type handler in MemberVariable,
// which decides what kind of result is pushed.
constexpr std::uint32_t kIntBase = 0;
constexpr std::uint32_t kLongBase = 1;
constexpr std::uint32_t kStringBase = 2;

ScriptRunner::ExecutionContext* ContextOf(ScriptState& state)
{
    // Gives null for a state that is not an execution context; such a state has no subject to set
    // or read.
    return dynamic_cast<ScriptRunner::ExecutionContext*>(&state);
}

// ---- NPCs ---------------------------------------------------------------------------------------

const ScriptError& SelectByIndex(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    ScriptRunner::ExecutionContext* context = ContextOf(state);
    // The lookup callback may be unset, so it is tested before it is called.
    shared_ptr<game::Entity> npc = sides && sides->npcAtIndex ? sides->npcAtIndex(index) : nullptr;
    // On failure the earlier subject stays in place, so a script that ignores the 0 goes on
    // reading the NPC it selected before.
    if (!npc || !context)
        return PushIntResult(state, 0);
    context->m_subject = std::move(npc);
    return PushIntResult(state, 1);
}

// The subject as an NPC; none when there is no subject or it is of another kind.
std::optional<NpcCommandView> SubjectNpc(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    ScriptRunner::ExecutionContext* context = ContextOf(state);
    // The kind is tested before the view is made, since the subject may also be a player, for
    // example one taken from a menu entry.
    if (!sides || !sides->npcView || !context || !context->m_subject || context->m_subject->GetKind() != kNpcKind)
        return std::nullopt;
    return sides->npcView(*context->m_subject);
}

// The NPC readers raise this script error when the subject is not an NPC, whereas the group
// readers answer an empty value when there is no group.
const ScriptError& NotAnNpc(const char* name) { return game::MakeScriptError("%s: Entity is not an NPC", name); }

// The NPC's own definition once the definitions have loaded and it has arrived; null before.
shared_ptr<config::NpcType> NpcDefinition(ScriptState& state, const NpcCommandView& npc)
{
    config::DefinitionManager* definitions = GetDefinitions(state);
    // A negative type id marks an NPC whose type is not known yet. Asking before the definitions
    // have loaded also gives null, so callers treat null as a normal state and not as an error.
    if (!definitions || definitions->GetState() != config::DefinitionManager::kLoaded || npc.typeId < 0)
        return nullptr;
    config::DefinitionList* list = definitions->GetList(kNpcConfigType);
    // The list may be missing or hold definitions of another type; either way the policy is null
    // and so is the result.
    config::DefinitionCachePolicy<config::NpcType>* policy = list ? list->GetPolicyOf<config::NpcType>() : nullptr;
    return policy ? policy->Get(npc.typeId) : nullptr;
}

// Name and Read are template parameters so that each use becomes a plain function with the
// signature the command table takes. The subject is checked once here, and a reader can rely on
// having an NPC.
template <const char* Name, std::int32_t (*Read)(ScriptState&, const NpcCommandView&)>
const ScriptError& NpcInt(Client&, ScriptState& state)
{
    const std::optional<NpcCommandView> npc = SubjectNpc(state);
    if (!npc)
        return NotAnNpc(Name);
    return PushIntResult(state, Read(state, *npc));
}

std::int32_t NpcVisibleLevel(ScriptState&, const NpcCommandView& npc) { return npc.visibleLevel; }
std::int32_t NpcTypeId(ScriptState&, const NpcCommandView& npc) { return npc.typeId; }
// The definition's active flag (0 while there is no definition).
std::int32_t NpcActive(ScriptState& state, const NpcCommandView& npc)
{
    const shared_ptr<config::NpcType> definition = NpcDefinition(state, npc);
    // A missing definition and a definition with the flag off both answer 0, so a script cannot
    // tell them apart by this command; the visible command answers 0 only for the first.
    return definition && definition->interactable ? 1 : 0;
}
// Visible means here that the NPC's definition can be fetched; nothing about its place on the
// screen is consulted.
std::int32_t NpcVisible(ScriptState& state, const NpcCommandView& npc) { return NpcDefinition(state, npc) ? 1 : 0; }

// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char kVisLevelName[] = "get_npc_vislevel";
constexpr char kActiveName[] = "is_npc_active";
constexpr char kVisibleName[] = "is_npc_visible";
constexpr char kTypeName[] = "npc_type";

const ScriptError& NpcStat(Client&, ScriptState& state)
{
    std::int32_t stat = 0;
    // The index is popped before the subject is checked, so a short stack is reported ahead of a
    // wrong subject.
    if (!PopInt(state, stat))
        return StackFault();
    const std::optional<NpcCommandView> npc = SubjectNpc(state);
    if (!npc)
        return NotAnNpc("get_npc_stat");
    // The bound comes from the first array and is used for both, so the second must be at least as
    // long. An index outside pushes 0 twice, which keeps the number of results the same.
    const bool inside = stat >= 0 && static_cast<std::size_t>(stat) < npc->statFirst.size();
    if (!PushInt(state, inside ? npc->statFirst[static_cast<std::size_t>(stat)] : 0))
        return StackFault();
    return PushIntResult(state, inside ? npc->statSecond[static_cast<std::size_t>(stat)] : 0);
}

const ScriptError& NpcName(Client&, ScriptState& state)
{
    const std::optional<NpcCommandView> npc = SubjectNpc(state);
    if (!npc)
        return NotAnNpc("get_npc_name");
    const shared_ptr<config::NpcType> definition = NpcDefinition(state, *npc);
    if (!definition)
        return PushStringResult(state, "");
    // The definition the transform shows with the player's variables, else the NPC's own.
    PlayerProgress progress(state);
    // The transform call fills this in, but the name does not depend on it.
    bool hidden = false;
    const shared_ptr<config::NpcType> shown = definition->ResolveTransform(hidden, &progress, progress.GetSource());
    // When the transform yields no definition, the NPC's own name is the answer and not an empty
    // one.
    return PushStringResult(state, shown ? shown->name : definition->name);
}

// ---- The player group ---------------------------------------------------------------------------

const game::PlayerGroup* GroupOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    // The group is fetched anew for each command and is not owned here, so the pointer should not
    // be kept beyond the command.
    return sides && sides->playerGroup ? sides->playerGroup() : nullptr;
}

const game::PlayerGroupMember* MemberAt(const game::PlayerGroup* group, std::int32_t index)
{
    // Covers a missing group, a negative index and one past the end, so callers need only a single
    // null test. With 3 members, indexes 0 to 2 are accepted.
    if (!group || index < 0 || static_cast<std::size_t>(index) >= group->members.size())
        return nullptr;
    return &group->members[static_cast<std::size_t>(index)];
}

// A member field by index; Empty for an index outside the group (or no group).
template <std::int32_t (*Read)(const game::PlayerGroupMember&), std::int32_t Empty>
const ScriptError& MemberInt(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    const game::PlayerGroupMember* member = MemberAt(GroupOf(state), index);
    // The fallback is part of the template arguments, so a command's empty value is chosen where
    // it is registered.
    return PushIntResult(state, member ? Read(*member) : Empty);
}

// The mask reads the value as an unsigned byte: a stored -1 comes out as 255.
std::int32_t MemberRank(const game::PlayerGroupMember& m) { return m.rank & 0xFF; }
std::int32_t MemberExtra(const game::PlayerGroupMember& m) { return m.lastByte & 0xFF; }
// Only the low 16 bits count and they are read as signed, so 65535 comes out as -1 while 300 stays
// 300.
std::int32_t MemberNumber(const game::PlayerGroupMember& m) { return static_cast<std::int16_t>(m.world); }
std::int32_t MemberState(const game::PlayerGroupMember& m) { return m.status & 0xFF; }
std::int32_t MemberFlagB(const game::PlayerGroupMember& m) { return m.worldFlag ? 1 : 0; }
std::int32_t MemberFlagA(const game::PlayerGroupMember& m) { return m.flag ? 1 : 0; }

const ScriptError& MemberName(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    const game::PlayerGroupMember* member = MemberAt(GroupOf(state), index);
    return PushStringResult(state, member ? member->displayName : std::string());
}

const ScriptError& MemberStat(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    std::int32_t stat = 0;
    std::int32_t index = 0;
    if (!PopInts(state, flag, stat, index))
        return StackFault();
    const game::PlayerGroupMember* member = MemberAt(GroupOf(state), index);
    // A missing member and a stat outside the member's own list both answer 0, which a script
    // cannot tell from a stored 0.
    if (!member || stat < 0 || static_cast<std::size_t>(stat) >= member->stats.size())
        return PushIntResult(state, 0);
    const game::Stat& record = member->stats[static_cast<std::size_t>(stat)];
    // Exactly 1 selects the level; any other flag value selects the experience.
    return PushIntResult(state, flag == 1 ? record.level : static_cast<std::int32_t>(record.experience));
}

// The empty value of a base type.
const ScriptError& PushEmptyOfBase(ScriptState& state, std::uint32_t base)
{
    // PushLong reports only whether it worked, so its answer is turned into the command's result
    // by hand.
    if (base == kLongBase)
        return PushLong(state, 0) ? game::kScriptContinue : StackFault();
    if (base == kStringBase)
        return PushStringResult(state, "");
    return PushIntResult(state, 0);
}

// A member's same-world variable (kind 1) or varbit (any other kind).
const ScriptError& MemberVariable(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    std::int32_t kind = 0;
    std::int32_t index = 0;
    if (!PopInts(state, id, kind, index))
        return StackFault();
    const game::PlayerGroupMember* member = MemberAt(GroupOf(state), index);
    // The two branches read the id differently: as a varbit definition here, and as a player
    // variable below.
    if (kind != 1) {
        const shared_ptr<config::VarBitType> varbit =
            GetDefinitionOrEmpty<config::VarBitType>(state, kVarBitConfigType, id);
        // A varbit without a usable bit range answers 0, the same as a missing member.
        if (!member || !varbit->HasValidBits())
            return PushIntResult(state, 0);
        // Members store whole variables, so the search uses the varbit's base variable and not the
        // id the script gave.
        const auto found = member->sameWorldVariables.find(varbit->GetBaseVariableId());
        // A base variable that is absent or not a 32-bit integer counts as 0 before the bits are
        // taken out of it.
        const std::int32_t value = found != member->sameWorldVariables.end() &&
                                           found->second.GetType() == Variant::Type::Int32
                                       ? found->second.GetInt32()
                                       : 0;
        return PushIntResult(state, config::ReadVarbitBits(value, varbit->GetLowBit(), varbit->GetHighBit()));
    }
    config::DefinitionManager* definitions = GetDefinitions(state);
    shared_ptr<config::VarType> type;
    if (definitions)
        type = definitions->GetVarType(config::VarDomain::ById(kPlayerVarDomain), id);
    const config::ScriptVarType* scriptType = type ? type->GetScriptType() : nullptr;
    const config::ValueTypeHandler* handler = scriptType ? scriptType->GetBase() : nullptr;
    // 3 is none of the three accepted bases, so an unknown variable, one without a script type and
    // one without a handler all end in the error below.
    const std::uint32_t base = handler ? handler->GetId() : 3;
    // The type is settled before the member is looked at because it decides which kind of value is
    // pushed. As a result an unknown variable is an error even without a group, unlike a varbit,
    // which answers 0.
    if (base != kIntBase && base != kLongBase && base != kStringBase)
        return game::MakeScriptError("%s: Unknown base var type", "player_group_member_get_same_world_var");
    // Stays null without a member or when the member has no value stored under this id; both then
    // fall through to the empty value.
    const Variant* value = nullptr;
    if (member) {
        const auto found = member->sameWorldVariables.find(id);
        if (found != member->sameWorldVariables.end())
            value = &found->second;
    }
    // A stored value of another kind than the variable's reads as the variable's empty value.
    if (base == kIntBase && value && value->GetType() == Variant::Type::Int32)
        return PushIntResult(state, value->GetInt32());
    if (base == kLongBase && value && value->GetType() == Variant::Type::Int64)
        return PushLong(state, value->GetInt64()) ? game::kScriptContinue : StackFault();
    if (base == kStringBase && value && value->GetType() == Variant::Type::String)
        return PushStringResult(state, value->GetString());
    // Pushing the empty value of the variable's own base keeps the result kind the script expects:
    // a long variable yields a long 0, a string variable an empty string.
    return PushEmptyOfBase(state, base);
}

const ScriptError& IsTopMember(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    const game::PlayerGroup* group = GroupOf(state);
    // The owner field is compared as a member index. Without a group the answer is 0.
    return PushIntResult(state, group && index == group->owner ? 1 : 0);
}

// The group's own values; Empty without a group.
template <std::int32_t (*Read)(const game::PlayerGroup&), std::int32_t Empty>
const ScriptError& GroupInt(Client&, ScriptState& state)
{
    const game::PlayerGroup* group = GroupOf(state);
    // Takes nothing from the stack; the reader runs only when there is a group, so it can use the
    // reference without a test.
    return PushIntResult(state, group ? Read(*group) : Empty);
}

// This supplies only the 1; the 0 for no group comes from the Empty argument given at
// registration.
std::int32_t GroupExists(const game::PlayerGroup&) { return 1; }
std::int32_t GroupMemberCount(const game::PlayerGroup& g) { return static_cast<std::int32_t>(g.members.size()); }
// A group without members has no top member, so it answers -1, the same as no group at all.
std::int32_t GroupTopMember(const game::PlayerGroup& g) { return g.members.empty() ? -1 : g.owner; }
std::int32_t GroupTextCount(const game::PlayerGroup& g) { return static_cast<std::int32_t>(g.texts.size()); }
// Read as a signed 16-bit number, so 40000 comes out as -25536.
std::int32_t GroupNumber(const game::PlayerGroup& g) { return static_cast<std::int16_t>(g.value16); }
std::int32_t GroupFlag(const game::PlayerGroup& g) { return g.flag ? 1 : 0; }
// The record's time stamp (milliseconds) in whole minutes, the low 32 bits.
std::int32_t GroupMinutes(const game::PlayerGroup& g) { return static_cast<std::int32_t>(g.id / 60000u); }

// 0 without members; the first member's state when it is 2 or 3; else 1 when no member's state is 0.
std::int32_t GroupMembersState(const game::PlayerGroup& g)
{
    // This test must stay first, because front() needs at least one element.
    if (g.members.empty())
        return 0;
    const std::int32_t first = g.members.front().status;
    // Only the first member's 2 or 3 is passed on; in a later member they merely count as not 0.
    // States 2, 0 answer 2, states 1, 3, 1 answer 1, and states 1, 2, 0 answer 0.
    if (first == 2 || first == 3)
        return first;
    for (const game::PlayerGroupMember& member : g.members)
        if (member.status == 0)
            return 0;
    return 1;
}

const ScriptError& GroupText(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    const game::PlayerGroup* group = GroupOf(state);
    // An index outside the list and a missing group both give an empty string, which a script can
    // tell from an empty stored text only through the text count.
    const bool inside = group && index >= 0 && static_cast<std::size_t>(index) < group->texts.size();
    return PushStringResult(state, inside ? group->texts[static_cast<std::size_t>(index)] : std::string());
}

const ScriptError& GroupName(Client&, ScriptState& state)
{
    const game::PlayerGroup* group = GroupOf(state);
    return PushStringResult(state, group ? group->name : std::string());
}

// Seconds since the record's time stamp on the client's clock, less the local player's time base.
const ScriptError& GroupAgeSeconds(Client&, ScriptState& state)
{
    const game::PlayerGroup* group = GroupOf(state);
    const ClientValueSide* values = GetClientValues(state);
    // Both the group and the client's values are needed, since one holds the time stamp and the
    // other the clock.
    if (!group || !values)
        return PushIntResult(state, 0);
    const PlayerInfoView* info = values->GetPlayerInfo();
    // Before there is any player info the base counts as 0, and the age is then simply clock minus
    // stamp.
    const std::int64_t timeBase = info ? info->timeBase : 0;
    // The subtraction is unsigned so that it wraps instead of overflowing. With clock 100000, base
    // 10000 and stamp 30000 it leaves 60000, which is 60 seconds.
    const auto elapsed = static_cast<std::uint64_t>(values->GetMilliseconds()) - static_cast<std::uint64_t>(timeBase) -
                         group->id;
    // The cast back to signed comes before the division, so a stamp ahead of the clock gives a
    // negative age: -5000 becomes -5 and not a huge number. Division drops the fraction toward
    // zero, so 1999 gives 1.
    return PushIntResult(state, static_cast<std::int32_t>(static_cast<std::int64_t>(elapsed) / 1000));
}

}  // namespace
}  // namespace npc_group

// As with the menu commands, the handlers can be reached only through this table. The templated
// ones are instantiated here, each pairing a reader with its error name or its empty value.
void RegisterNPCPlayerGroupCommands(CommandTable& table)
{
    using namespace npc_group;
    Register(table, 249, &SelectByIndex);
    Register(table, 2034, &NpcStat);
    Register(table, 1428, &NpcName);
    Register(table, 1728, &NpcInt<kVisLevelName, &NpcVisibleLevel>);
    Register(table, 2092, &NpcInt<kActiveName, &NpcActive>);
    Register(table, 1227, &NpcInt<kVisibleName, &NpcVisible>);
    Register(table, 1341, &NpcInt<kTypeName, &NpcTypeId>);
    Register(table, 1833, &GroupInt<&GroupExists, 0>);
    Register(table, 1263, &GroupInt<&GroupMemberCount, 0>);
    Register(table, 1611, &MemberVariable);
    Register(table, 2027, &MemberInt<&MemberRank, 0>);
    Register(table, 584, &MemberInt<&MemberExtra, 0>);
    Register(table, 1116, &MemberInt<&MemberNumber, 0>);
    Register(table, 184, &MemberInt<&MemberState, 0>);
    Register(table, 1906, &MemberInt<&MemberFlagB, 0>);
    Register(table, 522, &MemberInt<&MemberFlagA, 0>);
    Register(table, 1068, &MemberName);
    Register(table, 2195, &MemberStat);
    Register(table, 1169, &IsTopMember);
    // The one reader here whose empty value is -1, since 0 would be a valid member index.
    Register(table, 1576, &GroupInt<&GroupTopMember, -1>);
    Register(table, 2141, &GroupInt<&GroupMembersState, 0>);
    Register(table, 265, &GroupInt<&GroupTextCount, 0>);
    Register(table, 589, &GroupText);
    Register(table, 805, &GroupName);
    Register(table, 1075, &GroupInt<&GroupNumber, 0>);
    Register(table, 274, &GroupInt<&GroupFlag, 0>);
    Register(table, 1628, &GroupInt<&GroupMinutes, 0>);
    Register(table, 1149, &GroupAgeSeconds);
}

}  // namespace kor::opcode

// Local player information commands: the values the last login's reply left, one by one, with the
// local player entity's level and gender and the two server values of the player-stats record.
// Before the first login every value reads 0 (texts empty); the two entity commands wait for it.
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

constexpr std::uint64_t kMinuteMs = 60000;

const PlayerInfoView* Info(ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    return values ? values->GetPlayerInfo() : nullptr;
}

// An int field of the record; 0 without one.
template <auto Read>
const ScriptError& InfoValue(Client&, ScriptState& state)
{
    const PlayerInfoView* info = Info(state);
    return PushIntResult(state, info ? Read(*info) : 0);
}

constexpr auto kExtendedLimits = [](const PlayerInfoView& i) { return i.extendedLimits ? 1 : 0; };
constexpr auto kFlagAOnly = [](const PlayerInfoView& i) { return i.flagA && !i.flagB ? 1 : 0; };
constexpr auto kFlagC = [](const PlayerInfoView& i) { return i.flagC ? 1 : 0; };
constexpr auto kValueA = [](const PlayerInfoView& i) { return i.valueA; };
constexpr auto kValueB = [](const PlayerInfoView& i) { return i.valueB; };
constexpr auto kValueBIn5To9 = [](const PlayerInfoView& i) { return i.valueB >= 5 && i.valueB <= 9 ? 1 : 0; };
constexpr auto kValueC = [](const PlayerInfoView& i) { return i.valueC; };
constexpr auto kByteA = [](const PlayerInfoView& i) { return i.byteA; };
constexpr auto kByteB = [](const PlayerInfoView& i) { return i.byteB; };
constexpr auto kWordA = [](const PlayerInfoView& i) { return i.wordA; };
constexpr auto kWordB = [](const PlayerInfoView& i) { return i.wordB; };
constexpr auto kWordC = [](const PlayerInfoView& i) { return i.wordC; };
template <std::size_t N>
constexpr auto kShort = [](const PlayerInfoView& i) { return i.shorts[N]; };

// Whole minutes of a millisecond count, taken as unsigned; the low 32 bits.
std::int32_t Minutes(std::int64_t ms) { return static_cast<std::int32_t>(static_cast<std::uint64_t>(ms) / kMinuteMs); }

// The login time in minutes, the minutes left of the reply's duration (0 once it has run out,
// rather than a huge unsigned count), and flag D.
const ScriptError& InfoTimes(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    const PlayerInfoView* info = values ? values->GetPlayerInfo() : nullptr;
    std::int32_t login = 0;
    std::int32_t left = 0;
    std::int32_t flag = 0;
    if (info) {
        login = Minutes(info->loginTimeMs);
        const std::int64_t difference = info->loginTimeMs - info->timeBase - values->GetMilliseconds();
        left = difference > 0 ? Minutes(difference) : 0;
        flag = info->flagD ? 1 : 0;
    }
    if (!PushInt(state, login) || !PushInt(state, left))
        return StackFault();
    return PushIntResult(state, flag);
}

// Dotted decimal, least significant byte first; empty for the unset address.
const ScriptError& InfoAddressText(Client&, ScriptState& state)
{
    const PlayerInfoView* info = Info(state);
    std::string text;
    if (info && info->address != 0xFFFFFFFFu)
        for (std::uint32_t i = 0; i < 4; ++i) {
            if (i > 0)
                text += '.';
            text += std::to_string((info->address >> (8 * i)) & 0xFFu);
        }
    return PushStringResult(state, text);
}

// The record's name, else the name of the entity in the player's slot.
const ScriptError& InfoName(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    const PlayerInfoView* info = values ? values->GetPlayerInfo() : nullptr;
    if (!info)
        return PushStringResult(state, "");
    return PushStringResult(state, info->name.empty() ? values->GetPlayerSlotName() : info->name);
}

const ScriptError& StatsByteValue(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    return PushIntResult(state, values ? values->GetStatsByteValue() : 0);
}

const ScriptError& StatsShortValue(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    return PushIntResult(state, values ? values->GetStatsShortValue() : 0);
}

const ScriptError& PlayerComparedLevel(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    const std::optional<PlayerEntityView> entity =
        values && values->GetPlayerInfo() ? values->GetPlayerEntity() : std::nullopt;
    if (!entity)
        return game::kScriptSuspend;
    return PushIntResult(state, entity->comparedLevel);
}

const ScriptError& PlayerGender(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    const PlayerInfoView* info = values ? values->GetPlayerInfo() : nullptr;
    if (!info)
        return game::kScriptSuspend;
    const std::optional<PlayerEntityView> entity = values->GetPlayerEntity();
    if (!entity)
        return PushIntResult(state, info->gender);
    return PushIntResult(state, entity->appearanceGender.value_or(-1));
}

}  // namespace

void RegisterLocalPlayerInformationCommands(CommandTable& table)
{
    Register(table, 183, &InfoValue<kExtendedLimits>);
    Register(table, 2167, &InfoValue<kFlagAOnly>);
    Register(table, 1282, &InfoTimes);
    Register(table, 832, &InfoValue<kShort<0>>);
    Register(table, 1655, &InfoValue<kShort<1>>);
    Register(table, 189, &InfoValue<kShort<2>>);
    Register(table, 979, &InfoAddressText);
    Register(table, 1015, &InfoAddressText);
    Register(table, 1795, &InfoValue<kByteA>);
    Register(table, 1480, &InfoValue<kShort<3>>);
    Register(table, 2100, &InfoValue<kShort<4>>);
    Register(table, 356, &InfoValue<kFlagC>);
    Register(table, 2223, &InfoValue<kValueC>);
    Register(table, 1955, &InfoValue<kByteB>);
    Register(table, 343, &InfoValue<kWordC>);
    Register(table, 1637, &InfoValue<kWordA>);
    Register(table, 1365, &InfoValue<kWordB>);
    Register(table, 1037, &InfoName);
    Register(table, 387, &StatsByteValue);
    Register(table, 1473, &StatsShortValue);
    Register(table, 1578, &PlayerComparedLevel);
    Register(table, 1258, &PlayerGender);
    Register(table, 623, &InfoValue<kValueA>);
    Register(table, 477, &InfoValue<kValueBIn5To9>);
    Register(table, 1471, &InfoValue<kValueB>);
}

}  // namespace kor::opcode

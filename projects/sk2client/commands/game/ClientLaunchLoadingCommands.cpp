// Client, launch and loading commands: the tick, the language, the launcher's numbered values, the
// world the next login goes to, the last login's record, and the map loading and shader preload
// progress, with the three loading values scripts may set. None fails or waits; values nothing has
// set yet read as their defaults (0 before the first login).
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

const ScriptError& HasDomain6Store(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    return PushIntResult(state, values && values->HasDomain6Store() ? 1 : 0);
}

const ScriptError& ClientTick(Client&, ScriptState& state)
{
    const CommandSides* sides = GetCommandSides(state);
    return PushIntResult(state, sides && sides->tickNumber ? static_cast<std::int32_t>(sides->tickNumber()) : 0);
}

const ScriptError& ClientLanguage(Client&, ScriptState& state)
{
    const CommandSides* sides = GetCommandSides(state);
    return PushIntResult(state, sides && sides->language ? sides->language() : 0);
}

const ScriptError& EndpointWorld(Client&, ScriptState& state)
{
    const CommandSides* sides = GetCommandSides(state);
    return PushIntResult(state, sides && sides->worlds ? sides->worlds->GetEndpointWorld() : 0);
}

// Byte for byte, the same length (an absent text is empty).
const ScriptError& LaunchText22Equals(Client& client, ScriptState& state)
{
    std::string text;
    if (!TopStringsAreStrings(state, 1) || !PopString(state, text))
        return StackFault();
    return PushIntResult(state, text == client.GetLaunchArguments().GetText(22) ? 1 : 0);
}

const ScriptError& LaunchFlag17(Client& client, ScriptState& state)
{
    return PushIntResult(state, client.GetLaunchArguments().GetFlag(17) ? 1 : 0);
}

// Pushes the first parameter, then the second (which ends on top).
template <std::int32_t First, std::int32_t Second>
const ScriptError& LaunchPair(Client& client, ScriptState& state)
{
    if (!PushInt(state, client.GetLaunchArguments().GetNumber(First)))
        return StackFault();
    return PushIntResult(state, client.GetLaunchArguments().GetNumber(Second));
}

const ScriptError& LaunchValue11(Client& client, ScriptState& state)
{
    return PushIntResult(state, client.GetLaunchArguments().GetNumber(11));
}

template <auto Read>
const ScriptError& LoginRecordValue(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    const std::optional<LoginRecordView> record = values ? values->GetLoginRecord() : std::nullopt;
    return PushIntResult(state, record ? Read(*record) : 0);
}

constexpr auto kCountdown = [](const LoginRecordView& r) { return r.countdownTicks; };
constexpr auto kMembersWorld = [](const LoginRecordView& r) { return r.membersWorld ? 1 : 0; };
constexpr auto kRecordFlag = [](const LoginRecordView& r) { return r.flag ? 1 : 0; };

// Level in bits 28-29, x in bits 14-27, z in bits 0-13; -1 leaves the key alone.
const ScriptError& SetLoadingFocusKey(Client&, ScriptState& state)
{
    std::int32_t packed = 0;
    if (!PopInt(state, packed))
        return StackFault();
    ClientValueSide* values = GetClientValues(state);
    if (values && packed != -1) {
        const auto bits = static_cast<std::uint32_t>(packed);
        values->SetLoadingFocusKey(static_cast<std::int32_t>((bits >> 28) & 0x3u),
                                   static_cast<std::int32_t>((bits >> 14) & 0x3FFFu),
                                   static_cast<std::int32_t>(bits & 0x3FFFu));
    }
    return game::kScriptContinue;
}

const ScriptError& LoadingPercent(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    return PushIntResult(state, values ? values->GetLoadingPercent() : 0);
}

// The high threshold is on top.
const ScriptError& SetLoadingThresholds(Client&, ScriptState& state)
{
    std::int32_t high = 0;
    std::int32_t low = 0;
    if (!HasInts(state, 2))
        return StackFault();
    PopInt(state, high);
    PopInt(state, low);
    if (ClientValueSide* values = GetClientValues(state))
        values->SetLoadingThresholds(low, high);
    return game::kScriptContinue;
}

const ScriptError& LoadingActive(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    return PushIntResult(state, values && values->IsLoading() ? 1 : 0);
}

// Only 1 switches the preload on.
const ScriptError& SetShaderPreload(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (ClientValueSide* values = GetClientValues(state))
        values->SetShaderPreloadEnabled(value == 1);
    return game::kScriptContinue;
}

const ScriptError& ShaderPreloadPercent(Client&, ScriptState& state)
{
    const ClientValueSide* values = GetClientValues(state);
    return PushIntResult(state, values ? values->GetShaderPreloadPercent() : 0);
}

}  // namespace

// The preload's percentage: entries done of all, in whole percent; 0 for an empty list.
std::int32_t PreloadPercent(std::size_t done, std::size_t entries)
{
    return entries == 0 ? 0 : static_cast<std::int32_t>(done * 100 / entries);
}

void RegisterClientLaunchLoadingCommands(CommandTable& table)
{
    Register(table, 318, &HasDomain6Store);
    Register(table, 2125, &ClientTick);
    Register(table, 160, &ClientLanguage);
    Register(table, 611, &EndpointWorld);
    Register(table, 792, &LaunchText22Equals);
    Register(table, 1152, &LaunchFlag17);
    Register(table, 111, &LaunchPair<34, 18>);
    Register(table, 1396, &LaunchPair<52, 51>);
    Register(table, 2177, &LaunchValue11);
    Register(table, 1880, &LoginRecordValue<kCountdown>);
    Register(table, 1847, &LoginRecordValue<kMembersWorld>);
    Register(table, 49, &LoginRecordValue<kRecordFlag>);
    Register(table, 1787, &SetLoadingFocusKey);
    Register(table, 116, &LoadingPercent);
    Register(table, 486, &SetLoadingThresholds);
    Register(table, 1271, &LoadingActive);
    Register(table, 2024, &SetShaderPreload);
    Register(table, 213, &ShaderPreloadPercent);
}

}  // namespace kor::opcode

// Status report commands: scripts choose the reporter's address and pace, switch it on in a game
// world, and keep the custom values of its document. A client without a reporter answers as an idle
// one.
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include "core/text/UrlText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// ReportEnable compares the client's main state with this value, so it is the one state in which a
// script can switch reports on.
constexpr std::int32_t kReportGameState = 30;

// Null stands for two cases, a state without command sides and sides without a reporter. The
// commands pop their arguments before or regardless of this test, so the stacks end the same with
// and without a reporter.
StatusReportSide* Reporter(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->statusReporter : nullptr;
}

// Reports carry the player's values: only to an https address, or plain http on this machine.
bool IsReportAddress(const std::string& address)
{
    // Text that does not parse gives an empty optional, which the next line refuses before it
    // looks at the host.
    const std::optional<HttpUrl> url = ParseHttpUrl(address);
    return url && (url->isHttps || IsLoopbackHost(url->host));
}

// A refused address leaves the reporter as it was.
const ScriptError& ReportSetup(Client&, ScriptState& state)
{
    std::string address;
    std::int32_t retry = 0;
    std::int32_t interval = 0;
    // Both stacks are checked before the first pop, so a fault takes nothing and the results of
    // the three pops below need no test.
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 2))
        return StackFault();
    PopString(state, address);
    // Retry lies above interval on the int stack, so a script pushes interval first.
    PopInt(state, retry);
    PopInt(state, interval);
    StatusReportSide* reporter = Reporter(state);
    // Values out of range are pulled to the nearest bound rather than refused: a retry of 500
    // becomes 1000 and an interval of 900000 becomes 600000.
    if (reporter && IsReportAddress(address))
        reporter->Setup(address, std::clamp(retry, 1000, 10000), std::clamp(interval, 5000, 600000));
    return game::kScriptContinue;
}

// Reports start only in a game world; stopping works anywhere.
const ScriptError& ReportEnable(Client& client, ScriptState& state)
{
    std::int32_t on = 0;
    if (!PopInt(state, on))
        return StackFault();
    StatusReportSide* reporter = Reporter(state);
    // Any flag but 1 means off and skips the state test, which is what lets a script stop reports
    // outside a game world.
    if (reporter && (on != 1 || client.GetMainState() == kReportGameState))
        reporter->Enable(on == 1);
    return game::kScriptContinue;
}

const ScriptError& ReportRestartTimer(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    if (StatusReportSide* reporter = Reporter(state))
        reporter->RestartTimer(flag == 1);
    return game::kScriptContinue;
}

const ScriptError& ReportState(Client&, ScriptState& state)
{
    StatusReportSide* reporter = Reporter(state);
    // The fallback has the same three slots as a real answer, so scripts always pop three ints.
    const std::array<std::int32_t, 3> values = reporter ? reporter->GetState() : std::array<std::int32_t, 3>{0, -1, 0};
    // The values go on in array order, which leaves values[2] on top for the script.
    if (!PushInt(state, values[0]) || !PushInt(state, values[1]))
        return StackFault();
    return PushIntResult(state, values[2]);
}

const ScriptError& ReportSetInt(Client&, ScriptState& state)
{
    std::string key;
    std::int32_t value = 0;
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 1))
        return StackFault();
    PopString(state, key);
    PopInt(state, value);
    if (StatusReportSide* reporter = Reporter(state))
        reporter->SetValue(key, value);
    return game::kScriptContinue;
}

const ScriptError& ReportSetLong(Client&, ScriptState& state)
{
    std::string key;
    std::int64_t value = 0;
    // Longs have their own stack, which HasInts does not cover, so its count is tested directly.
    if (!TopStringsAreStrings(state, 1) || state.m_longCount == 0)
        return StackFault();
    PopString(state, key);
    PopLong(state, value);
    if (StatusReportSide* reporter = Reporter(state))
        reporter->SetValue(key, value);
    return game::kScriptContinue;
}

// The value is on top, the key below it.
const ScriptError& ReportSetString(Client&, ScriptState& state)
{
    std::string value;
    std::string key;
    if (!TopStringsAreStrings(state, 2))
        return StackFault();
    PopString(state, value);
    PopString(state, key);
    if (StatusReportSide* reporter = Reporter(state))
        reporter->SetValue(key, std::move(value));
    return game::kScriptContinue;
}

const ScriptError& ReportRemove(Client&, ScriptState& state)
{
    std::string key;
    // The type test runs first, so a top value that is not a string faults before the pop is
    // tried.
    if (!TopStringsAreStrings(state, 1) || !PopString(state, key))
        return StackFault();
    StatusReportSide* reporter = Reporter(state);
    // The conditional applies to the whole && expression, so a missing reporter answers 0, just as
    // a failed removal does.
    return PushIntResult(state, reporter && reporter->RemoveValue(key) ? 1 : 0);
}

}  // namespace

void RegisterStatusReportCommands(CommandTable& table)
{
    Register(table, 2156, &ReportSetup);
    Register(table, 643, &ReportEnable);
    Register(table, 2150, &ReportRestartTimer);
    Register(table, 678, &ReportState);
    Register(table, 1984, &ReportSetInt);
    Register(table, 2073, &ReportSetLong);
    Register(table, 294, &ReportSetString);
    Register(table, 1292, &ReportRemove);
}

}  // namespace kor::opcode

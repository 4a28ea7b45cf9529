// Status report commands: the scripts set the report's address and timings, start and stop the
// reports, restart the timer, read the state and keep values of their own in the document. Without
// a status report the commands change nothing and read it as off.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

StatusReportSide* Reports(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->statusReport : nullptr;
}

// Pops: string address; int retry; int interval.
const ScriptError& ReportSetup(Client&, ScriptState& state)
{
    std::string address;
    std::int32_t retry = 0;
    std::int32_t interval = 0;
    if (!PopString(state, address) || !PopInt(state, retry) || !PopInt(state, interval))
        return StackFault();
    if (StatusReportSide* reports = Reports(state))
        reports->Setup(address, interval, retry);
    return game::kScriptContinue;
}

const ScriptError& ReportEnable(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    if (!PopInt(state, on))
        return StackFault();
    if (StatusReportSide* reports = Reports(state))
        reports->Enable(on == 1);
    return game::kScriptContinue;
}

const ScriptError& ReportRestartTimer(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    if (StatusReportSide* reports = Reports(state))
        reports->RestartTimer(flag);
    return game::kScriptContinue;
}

// Pushes the state, the milliseconds since the last report (-1 none) and the timer's progress.
const ScriptError& ReportState(Client&, ScriptState& state)
{
    const StatusReportSide* reports = Reports(state);
    const StatusReportSide::Status status = reports ? reports->GetStatus() : StatusReportSide::Status{};
    const auto since = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(status.sinceLastMs, -1, std::numeric_limits<std::int32_t>::max()));
    if (!PushInt(state, status.state) || !PushInt(state, since))
        return StackFault();
    return PushIntResult(state, status.progress);
}

// Pops: string key; then the value of its kind.
template <typename Value, bool (*Pop)(ScriptState&, Value&)>
const ScriptError& ReportSetNumber(Client&, ScriptState& state)
{
    std::string key;
    Value value{};
    if (!PopString(state, key) || !Pop(state, value))
        return StackFault();
    if (StatusReportSide* reports = Reports(state))
        reports->SetValue(key, Variant(value));
    return game::kScriptContinue;
}

// Pops: string value; string key.
const ScriptError& ReportSetString(Client&, ScriptState& state)
{
    std::string value;
    std::string key;
    if (!PopString(state, value) || !PopString(state, key))
        return StackFault();
    if (StatusReportSide* reports = Reports(state))
        reports->SetValue(key, Variant(std::string_view(value)));
    return game::kScriptContinue;
}

const ScriptError& ReportRemove(Client&, ScriptState& state)
{
    std::string key;
    if (!PopString(state, key))
        return StackFault();
    StatusReportSide* reports = Reports(state);
    return PushIntResult(state, reports && reports->RemoveValue(key) ? 1 : 0);
}

}  // namespace

void RegisterStatusReportCommands(CommandTable& table)
{
    Register(table, 2156, &ReportSetup);
    Register(table, 643, &ReportEnable);
    Register(table, 2150, &ReportRestartTimer);
    Register(table, 678, &ReportState);
    Register(table, 1984, &ReportSetNumber<std::int32_t, &PopInt>);
    Register(table, 2073, &ReportSetNumber<std::int64_t, &PopLong>);
    Register(table, 294, &ReportSetString);
    Register(table, 1292, &ReportRemove);
}

}  // namespace kor::opcode

/*
 * Applies the server's script, console and link requests to the client. Handlers that need a
 * console or script runner look it up through the host on each call, so one that appears or goes
 * away between messages is handled without rebinding. When it is missing, the request is dropped
 * or answered with false. Nothing carries over from one call to the next, so the handlers need no
 * order among themselves.
 */
#include "sk2client/services/ScriptConsoleSide.h"

#include "sk2client/services/ClientStateSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "console/DevConsole.h"
#include "sk2client/console/ClientConsole.h"
#include "console/window/ConsoleWindow.h"
#include "core/log/Logger.h"
#include "hal/platform/StorePlatform.h"
#include "game/forgeline5/requests/ScriptRequest.h"
#include "game/forgeline5/script/ScriptRunner.h"

#include <cmath>

namespace kor {
namespace {

// The completion flag of a console command that the matches list names.
constexpr std::uint32_t kCompletionFlag = 4;

DevConsole* Console(ShellHost& host)
{
    // Null both when the part does not exist and when it holds no console, so callers must test
    // the result.
    auto* part = host.PartAs<ConsolePart>(ClientPart::Console);
    return part ? part->GetConsole() : nullptr;
}

void Log(const std::string& line, int level = kLogInfo) { core::Logger::Get().Write(line, level); }

}  // namespace

ScriptConsoleSide::ScriptConsoleSide(ShellHost& host, ClientStateSide& state, LinkOpener opener)
    : m_host(host), m_state(state), m_opener(std::move(opener))
{
}

void ScriptConsoleSide::Acknowledge() { m_state.Acknowledge(); }

void ScriptConsoleSide::RunScript(std::int32_t scriptId, std::vector<Variant> arguments)
{
    auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
    ScriptRunner* runner = scripts ? scripts->GetRunner() : nullptr;
    if (!runner) {
        Log("server script " + std::to_string(scriptId) + ": no script runner, dropped", kLogWarning);
        return;
    }
    game::ScriptReference reference;
    reference.scriptId = scriptId;
    // The vector came in by value, so its elements can be moved out instead of copied.
    for (Variant& argument : arguments)
        reference.arguments.push_back(std::move(argument));
    runner->RunHookRequest(game::ScriptRequest(reference, 0, nullptr, 0), net::kServerScriptBudget);
}

void ScriptConsoleSide::RunServerLine(std::string_view line)
{
    DevConsole* console = Console(m_host);
    if (!console) {
        Log("server console line without a console, dropped", kLogWarning);
        return;
    }
    // Only commands marked for server lines run; the console drops and logs any other.
    console->Execute(line, false, "server", -1, false, LineOrigin::Server);
}

void ScriptConsoleSide::RunConsoleAction(std::int32_t action)
{
    // A dynamic_cast of null gives null, so the one test below covers a missing console as well as
    // one of another type.
    auto* console = dynamic_cast<ClientConsole*>(Console(m_host));
    if (!console) {
        Log("server console action " + std::to_string(action) + " without a client console, dropped", kLogWarning);
        return;
    }
    console->RunServerAction(action);
}

void ScriptConsoleSide::OpenFilterWindow(std::string_view title, std::span<const std::uint8_t> filter)
{
    // The client has no debug windows yet: the request is noted in the log.
    Log(std::string(title) + " (" + std::to_string(filter.size()) + " filter bytes)");
}

// Rounds to the nearest whole number: 59.6 gives 60, where a plain cast would give 59.
std::int32_t ScriptConsoleSide::GetFrameRate() { return static_cast<std::int32_t>(std::lround(m_host.GetFps())); }

void ScriptConsoleSide::OpenUrl(std::string_view url)
{
    const std::string address(url);
    // Tested before either route, so a rejected address reaches neither the overlay nor the
    // opener.
    if (!net::IsWebAddress(address)) {
        Log("server link not opened: " + address, kLogWarning);
        return;
    }
    // Under a store platform whose overlay shows pages, the page opens there.
    hal::StorePlatform* store = m_host.GetStorePlatform();
    if (store && store->IsActive() && store->IsOverlayEnabled()) {
        store->OpenOverlayPage(address);
        return;
    }
    // Calling an empty std::function throws, so the opener is tested first; no opener and a failed
    // one end in the same warning.
    if (!m_opener || !m_opener(address))
        Log("server link not opened: " + address, kLogWarning);
}

bool ScriptConsoleSide::IsFlaggedCommand(std::string_view name)
{
    DevConsole* console = Console(m_host);
    const ConsoleCommand* command = console ? console->FindCommand(name) : nullptr;
    // Tests one bit: flags of 6 include 4 and match, flags of 3 do not. An unknown name gives
    // false.
    return command && (command->flags & kCompletionFlag) != 0;
}

void ScriptConsoleSide::PrintMatches(std::string_view prefix, bool commandFlag, std::int32_t total,
                                     const std::vector<std::string>& entries)
{
    DevConsole* console = Console(m_host);
    if (!console)
        return;
    // With the console window up, the answer goes to its completion pop-up; otherwise as lines.
    auto* client = dynamic_cast<ClientConsole*>(console);
    if (ui::ConsoleWindow* window = client ? client->GetWindow() : nullptr) {
        // The view need not end in a null character, so the copy supplies one for c_str(); an
        // empty prefix is passed as null.
        const std::string label(prefix);
        window->ShowServerMatches(label.empty() ? nullptr : label.c_str(), commandFlag, total, entries);
        return;
    }
    // The precision argument limits the print to the view's length. The total is printed as
    // received, not counted from the entries.
    console->PrintF(DevConsole::kLevelInfo, "%d matches for '%.*s'", total, static_cast<int>(prefix.size()),
                    prefix.data());
    for (const std::string& entry : entries)
        console->Print(DevConsole::kLevelPlain, entry);
}

}  // namespace kor

#pragma once

#include "core/Variant.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor::net {

class ServerConnection;

// What the script, console, diagnostic and web-link messages need of the client. The handlers
// decode and bound the fields; the sink runs them. Main thread.
class ScriptConsoleSink {
public:
    virtual ~ScriptConsoleSink() = default;

    // One more server update to acknowledge.
    virtual void Acknowledge() = 0;
    // A client script with its arguments (32-bit, 64-bit or text values, in signature order).
    virtual void RunScript(std::int32_t scriptId, std::vector<Variant> arguments) = 0;
    // A console line from the server: only commands marked for server lines may run it.
    virtual void RunServerLine(std::string_view line) = 0;
    // A numbered console action.
    virtual void RunConsoleAction(std::int32_t action) = 0;
    // The database-filter debug window: its title and the filter's byte form.
    virtual void OpenFilterWindow(std::string_view title, std::span<const std::uint8_t> filter) = 0;
    // The client's frame-rate figure, which the echo reply carries.
    virtual std::int32_t GetFrameRate() = 0;
    // An http or https address to open (the handlers pass no other scheme).
    virtual void OpenUrl(std::string_view url) = 0;
    // Whether a console command of that name exists and carries the completion flag 4.
    virtual bool IsFlaggedCommand(std::string_view name) = 0;
    // The console's list of matches for a prefix (empty: none).
    virtual void PrintMatches(std::string_view prefix, bool commandFlag, std::int32_t total,
                              const std::vector<std::string>& entries) = 0;
};

// The run-script message's instruction budget.
inline constexpr std::uint32_t kServerScriptBudget = 500000;
// The echo reply's client message.
inline constexpr std::int32_t kEchoReplyMessage = 9;

// The script, console-line, console-action, filter-window, echo, skipped-block and empty messages.
void RegisterScriptConsoleHandlers(ServerConnection& server, ScriptConsoleSink& sink);
// The two web-link messages (texts under the incoming key stream), the console matches and the
// two accepted-and-dropped messages.
void RegisterWebLinkHandlers(ServerConnection& server, ScriptConsoleSink& sink);

// Whether a text is an http or https address (scheme case-blind): the only links a server opens.
bool IsWebAddress(std::string_view text);

}  // namespace kor::net

#pragma once

#include "game/forgeline5/net/handlers/ScriptConsoleMessages.h"

#include <functional>
#include <string>

namespace kor {

class ClientStateSide;
class ShellHost;

// Opens an http or https address outside the client (the desktop's opener, one argument).
using LinkOpener = std::function<bool(const std::string& url)>;

// The script, console, echo and web-link messages applied to the client: scripts through the script
// runner, console lines as server lines of the developer console (only commands marked for them
// run), numbered actions only outside the live environment, links in the store platform's overlay
// when it shows pages, else through the opener. Parts are
// looked up at each message. Main thread; host and state side outlive it.
class ScriptConsoleSide final : public net::ScriptConsoleSink {
public:
    ScriptConsoleSide(ShellHost& host, ClientStateSide& state, LinkOpener opener);

    void Attach(net::ServerConnection& server)
    {
        net::RegisterScriptConsoleHandlers(server, *this);
        net::RegisterWebLinkHandlers(server, *this);
    }

    void Acknowledge() override;
    void RunScript(std::int32_t scriptId, std::vector<Variant> arguments) override;
    void RunServerLine(std::string_view line) override;
    void RunConsoleAction(std::int32_t action) override;
    void OpenFilterWindow(std::string_view title, std::span<const std::uint8_t> filter) override;
    std::int32_t GetFrameRate() override;
    void OpenUrl(std::string_view url) override;
    bool IsFlaggedCommand(std::string_view name) override;
    void PrintMatches(std::string_view prefix, bool commandFlag, std::int32_t total,
                      const std::vector<std::string>& entries) override;

private:
    ShellHost& m_host;
    ClientStateSide& m_state;
    LinkOpener m_opener;
};

}  // namespace kor

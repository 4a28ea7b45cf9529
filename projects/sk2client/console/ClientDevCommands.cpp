/*
 * Sends console lines the client doesn't know to the server and registers the developer commands.
 * A forwarded line is trimmed, encoded and sent on whichever connection fits the main state.
 * Forwarding and the camera position command are set up for every account, while the rest depends
 * on the environment and the rights level at the time of registration. The handlers keep
 * references to the console and host, and ask the host afresh at each call.
 */
#include "sk2client/console/ClientConsole.h"
#include "sk2client/console/DiagnosticCommands.h"

#include "console/ConsoleArgReader.h"
#include "core/text/Cp1252.h"

#include <cctype>
#include <cstdlib>

// The developer commands of the lobby and game states, and the forwarding of lines that name no
// client command to the server (client message 50).
namespace kor {
namespace {

constexpr std::int32_t kForwardedLineMessage = 50;
// The longest trimmed line that is forwarded: the size byte counts it with three more bytes.
constexpr std::size_t kMaxForwardedBytes = 252;
// Equal to kDeveloperRights in ClientConsole.cpp but independent of it: changing one leaves the
// other gate as it is.
constexpr std::int32_t kRightsForDeveloperCommands = 2;

bool IsLobbyState(std::int32_t state) { return state == 20 || state == 23; }

// Returns a view into the caller's text, empty when it is all white space. The casts matter
// because std::isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The connection a line goes out on: the lobby's in the lobby states when it is up, else the game
// connection when it is up.
std::optional<ConsoleConnection> ActiveConnection(const ClientConsoleHost& host)
{
    if (IsLobbyState(host.GetMainState()) && host.IsConnected(ConsoleConnection::Lobby))
        return ConsoleConnection::Lobby;
    if (host.IsConnected(ConsoleConnection::Game))
        return ConsoleConnection::Game;
    return std::nullopt;
}

// A signed decimal prefix; -1 when the text starts with no number.
std::int32_t ParseIdPrefix(std::string_view text)
{
    // strtol needs a terminated string, which a view doesn't promise.
    const std::string copy(text);
    char* end = nullptr;
    const long value = std::strtol(copy.c_str(), &end, 10);
    // No digits were consumed. "12abc" passes and gives 12, while "abc" and an empty text give -1.
    if (end == copy.c_str())
        return -1;
    return static_cast<std::int32_t>(value);
}

// Registers a command without described parameters whose handler leaves $last empty.
void AddPlainCommand(ClientConsole& console, const char* name, std::function<void(ConsoleArgs&)> body)
{
    ConsoleCommand& command = console.RegisterCommand(name);
    command.params = {{"", false}};
    command.handler = [&console, body = std::move(body)](ConsoleArgs& args) {
        // Runs before the body, so a body that sets $last keeps its value.
        console.ClearLast();
        body(args);
    };
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeConsoleLineMessage(std::string_view line, bool relayFlag,
                                                                 bool completionRequest)
{
    const std::string_view text = TrimSpaces(line);
    // Measures the UTF-8 bytes before conversion, so 127 two-byte letters (254 bytes) are refused
    // although they would shrink to 127 in Windows-1252.
    if (text.size() > kMaxForwardedBytes)
        return std::nullopt;
    std::string bytes;
    const std::size_t characters = text::Utf8ToCp1252(text, bytes);
    std::vector<std::uint8_t> body;
    body.reserve(bytes.size() + 4);
    // Counts the two flags, the text and the terminator, but not itself: "ls" gives 5 in a body of
    // 6 bytes. The limit of 252 keeps the sum at 255 or less, so it fits the byte.
    body.push_back(static_cast<std::uint8_t>(characters + 3));
    body.push_back(relayFlag ? 1 : 0);
    body.push_back(completionRequest ? 1 : 0);
    body.insert(body.end(), bytes.begin(), bytes.end());
    body.push_back(0);
    return body;
}

// Drops the line without a message when it is too long, while a login runs or when no suitable
// connection is up.
void ClientConsole::ForwardToServer(std::string_view text, bool relayFlag, bool completionRequest)
{
    std::optional<std::vector<std::uint8_t>> body = EncodeConsoleLineMessage(text, relayFlag, completionRequest);
    if (!body || m_host.GetLoginState() != 0)
        return;
    if (const std::optional<ConsoleConnection> connection = ActiveConnection(m_host))
        m_host.Send(*connection, kForwardedLineMessage, *body);
}

void RegisterClientCommands(ClientConsole& console, ClientConsoleHost& host)
{
    RegisterGetCameraPos(console, host);
    console.SetUnknownCommandHandler([&console](std::string_view text, bool relayFlag, bool completionRequest) {
        console.ForwardToServer(text, relayFlag, completionRequest);
    });
    // Rights are read at registration, not when a command runs, so a changed level takes effect at
    // the next rebuild of the table. Everything above this test is there for all accounts,
    // everything below it needs the rights in the live environment.
    if (host.GetEnvironment() == ClientConsoleHost::kEnvironmentLive) {
        const std::optional<std::int32_t> rights = host.GetRightsLevel();
        if (!rights || *rights < kRightsForDeveloperCommands)
            return;
    }

    AddPlainCommand(console, "getclientvarpbit", [&console, &host](ConsoleArgs& args) {
        if (args.empty())
            return;
        // An argument that is no number becomes id -1 and is still looked up; when the host has no
        // value for it, the warning shows -1.
        const std::int32_t id = ParseIdPrefix(args[0]);
        if (const std::optional<std::int32_t> value = host.ReadVarBit(id))
            console.PrintF(DevConsole::kLevelInfo, "varpbit[%d] = %d", id, *value);
        else
            console.PrintF(DevConsole::kLevelWarning, "Unknown %s %d", "varpbit", id);
    });

    // Registered by hand because it describes its parameter and puts its result into $last, unlike
    // the plain commands.
    ConsoleCommand& varp = console.RegisterCommand("getclientvarp");
    varp.params = {{"int", false}};
    varp.handler = [&console, &host](ConsoleArgs& args) {
        ConsoleArgReader reader(console, "getclientvarp", args);
        const std::int32_t id = reader.Int(0);
        if (!reader.Check())
            return;
        const std::optional<ConsoleVarpReading> value = host.ReadVarp(id);
        if (!value) {
            console.PrintF(DevConsole::kLevelWarning, "Unknown %s %d", "varp", id);
            console.ClearLast();
            return;
        }
        console.PrintF(DevConsole::kLevelInfo, "varp[%d] = %s", id, value->text.c_str());
        // The text is printed in either case, but $last takes just an integer; for other values it
        // is cleared so that no earlier result lingers.
        if (value->integer)
            console.SetLast(*value->integer);
        else
            console.ClearLast();
    };

    // Picks the connection by the same rule as ActiveConnection and closes one at most: in a lobby
    // state with both up, the game connection stays.
    AddPlainCommand(console, "clientdrop", [&host](ConsoleArgs&) {
        if (IsLobbyState(host.GetMainState()) && host.IsConnected(ConsoleConnection::Lobby))
            host.Close(ConsoleConnection::Lobby);
        else if (host.IsConnected(ConsoleConnection::Game))
            host.Close(ConsoleConnection::Game);
    });
    AddPlainCommand(console, "debugcamera", [&host](ConsoleArgs&) { host.ToggleFreeCamera(); });
    AddPlainCommand(console, "360camera", [&host](ConsoleArgs&) { host.Toggle360Capture(); });
    AddPlainCommand(console, "toggleoverlays", [&host](ConsoleArgs&) { host.ToggleWorldHud(); });
    AddPlainCommand(console, "copydevicetoken", [&console](ConsoleArgs&) {
        console.Print(DevConsole::kLevelNotice, "Copied device token to clipboard");
    });
    RegisterPointLightCounters(console, host);
}

}  // namespace kor

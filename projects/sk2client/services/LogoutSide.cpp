/*
 * Carries out server-sent logouts, resets and endpoint switches by driving whatever parts the
 * shell host holds at that moment. A missing part drops its own step, or falls back to a bare
 * change of the main state, so a half-built client still reaches a login screen. ResetClient is
 * the long path: it runs the plain logout first, then empties what the old session loaded and
 * starts a new login. The two endpoint methods go through one shared host check before they write
 * anything to the server directory.
 */
#include "sk2client/services/LogoutSide.h"

#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptRunner.h"

namespace kor {
namespace {

// ResetClient sets this after the logout has set its own state, so the reset's state is the later
// of the two.
constexpr std::int32_t kResetState = 0;
constexpr std::int32_t kWorldHopState = 37;
constexpr std::int32_t kLobbyKind = 1;

void Note(const std::string& line, int level = kLogInfo) { core::Logger::Get().Write("logout: " + line, level); }

// Null stands both for a missing part and for a part that holds no manager, so callers need a
// single test.
game::LoginManager* Manager(ShellHost& host)
{
    auto* part = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetManager() : nullptr;
}

game::ServerDirectory* Directory(ShellHost& host)
{
    auto* part = host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
    return part ? part->GetDirectory() : nullptr;
}

// A directory that accepts the named host; the refusal is logged.
game::ServerDirectory* AcceptingDirectory(ShellHost& host, const std::string& what, const std::string& name)
{
    game::ServerDirectory* directory = Directory(host);
    if (!directory) {
        Note(what + ": no server directory, ignored", kLogWarning);
        return nullptr;
    }
    // The check comes before the caller touches the directory, so a refused host leaves the
    // endpoints, the hop flag and the main state as they were.
    if (!directory->IsAllowedHost(name)) {
        Note(what + ": host " + name + " is not one of the client's servers, ignored", kLogWarning);
        return nullptr;
    }
    return directory;
}

}  // namespace

void LogoutSide::LogOutToLoginScreen(bool forget)
{
    auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
    opcode::LoginSide* side = scripts ? scripts->GetLoginSide() : nullptr;
    // Without a login side the shared logout steps cannot run: only the main state changes, and
    // forget has no effect.
    if (!side) {
        m_host.SetMainState(opcode::kLoginScreenState);
        Note("login screen (no login side)");
        return;
    }
    opcode::LogOutToLoginScreen(*side, [this](std::int32_t state) { m_host.SetMainState(state); }, forget,
                                [](const char* step) { Note(step); });
}

void LogoutSide::ReturnToLobbyOrTitle()
{
    game::LoginManager* manager = Manager(m_host);
    if (!manager) {
        m_host.SetMainState(opcode::kLoginScreenState);
        Note("login screen (no login manager)");
        return;
    }
    // Read once before the call, so that the log line names the same choice the manager was given.
    const bool toLobby = manager->GetReturnToLobby();
    manager->ReturnToLobbyOrTitle(toLobby);
    Note(toLobby ? "back to the lobby" : "back to the title screen");
}

void LogoutSide::ResetClient()
{
    // Kept for three separate moments: the stream is dropped before the logout, the web fetcher
    // released after the state change, and the reconnect asked for at the very end.
    auto* content = m_host.PartAs<ContentClientPart>(ClientPart::ContentClient);
    if (content) {
        content->DropStreamConnection();
        Note("content stream connection dropped");
    }
    LogOutToLoginScreen(false);
    m_host.SetMainState(kResetState);
    Note("client reset");
    if (content) {
        content->ReleaseWebFetcher();
        Note("content web fetcher released");
    }
    if (auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager)) {
        interfaces->ReleaseHeldObjects();
        Note("interface held objects released");
    }
    // Scripts come again from the content the new login brings.
    auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
    ScriptRunner* runner = scripts ? scripts->GetRunner() : nullptr;
    if (game::ScriptCache* cache = runner ? runner->GetCache() : nullptr) {
        cache->Clear();
        Note("script cache emptied");
    }
    auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    if (config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr) {
        manager->Reset();
        Note("definitions reset");
    }
    if (game::LoginManager* manager = Manager(m_host)) {
        manager->LoginToGame({}, false);
        Note("game login started");
    }
    if (content) {
        content->RequestReconnect();
        Note("content transport reconnects");
    }
}

void LogoutSide::HopWorld(const net::NamedEndpoint& world, bool hopFlag)
{
    game::ServerDirectory* directory = AcceptingDirectory(m_host, "world hop", world.host);
    if (!directory)
        return;
    directory->SetHopFlag(hopFlag);
    // A copy, taken before SetWorldEndpoint overwrites the entry, so what is remembered is the
    // world being left and not the one being joined.
    game::ServiceEndpoint remembered = directory->GetWorldEndpoint();
    remembered.kind = 0;
    remembered.useSecondPort = true;
    directory->SetRememberedEndpoint(remembered);
    directory->SetWorldEndpoint(world.number, world.host, world.firstPort, world.secondPort);
    // Comes last, so the directory already names the new world when the state changes.
    m_host.SetMainState(kWorldHopState);
    Note("world hop to " + world.host + " (world " + std::to_string(world.number) + ")");
}

void LogoutSide::SetLobbyEndpoint(const net::NamedEndpoint& lobby)
{
    game::ServerDirectory* directory = AcceptingDirectory(m_host, "lobby endpoint", lobby.host);
    if (!directory)
        return;
    // A reference, unlike the copy in HopWorld: the assignments below change the directory's own
    // entry.
    game::ServiceEndpoint& current = directory->GetLobbyEndpoint();
    // Must be tested before the host is assigned. Only an entry without a host gets the kind and
    // the second-port choice; one already set up keeps its own.
    if (current.host.empty()) {
        current.kind = kLobbyKind;
        current.useSecondPort = true;
    }
    current.host = lobby.host;
    current.number = lobby.number;
    current.firstPort = lobby.firstPort;
    current.secondPort = lobby.secondPort;
    Note("lobby endpoint " + lobby.host);
}

}  // namespace kor

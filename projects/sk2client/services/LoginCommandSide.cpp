/*
 * Answers the script commands for login, store statistics and the world list by passing each one
 * to an object owned elsewhere. The login manager, server connection, sound and server directory
 * come from the host's parts, and the web token, cards, menu and store platform from the client's
 * login services. Each is looked up at the moment of the call and its pointer is not kept, so a
 * part may come or go between two commands. Where a lookup ends in null, an action does nothing
 * and a query gives a fixed neutral answer. Main thread.
 */
#include "sk2client/services/LoginCommandSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "hal/platform/StorePlatform.h"
#include "sk2client/client/Client.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/ScriptCommandWiring.h"
#include "sk2client/services/LoginServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

namespace {
// Cancel gives this value both to the side's own field and to the server connection, so
// GetLogoutReason can report 1 after a cancel with or without a connection.
constexpr std::int32_t kLogoutReasonCancelled = 1;
// The launch parameter that carries the affiliate id.
constexpr std::int32_t kAffiliateParameter = 7;
}  // namespace

// Null in two cases: the host has no login manager part, or the part has no manager at the moment.
// Callers test the result and must not hold it beyond the call.
game::LoginManager* ProgramLoginSide::Manager() const
{
    auto* part = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetManager() : nullptr;
}

// Used by the six commands that begin a login or a world change. The flag is set before the log
// line and is not cleared again, so a script that retries without a manager writes one warning in
// the life of this object.
game::LoginManager* ProgramLoginSide::Starting()
{
    game::LoginManager* manager = Manager();
    if (!manager && !m_toldNoManager) {
        m_toldNoManager = true;
        core::Logger::Get().Write("sign-in asked for, but the client has no login manager", kLogWarning);
    }
    return manager;
}

void ProgramLoginSide::LoginToLobby(const std::string& name, const std::string& password, const std::string& code,
                                    bool flag)
{
    if (game::LoginManager* manager = Starting())
        manager->LoginToLobby(name, password, code, flag);
}

void ProgramLoginSide::LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                                  const std::string& code, bool flag)
{
    if (game::LoginManager* manager = Starting())
        manager->LoginToGameWithCredentials(name, password, code, flag);
}

void ProgramLoginSide::LoginToGame(const std::string& code, bool flag)
{
    if (game::LoginManager* manager = Starting())
        manager->LoginToGame(code, flag);
}

void ProgramLoginSide::LoginToWorld(std::int32_t kind, const std::string& code, bool flag)
{
    if (game::LoginManager* manager = Starting())
        manager->LoginToWorld(kind, code, flag);
}

void ProgramLoginSide::SwitchWorld(const std::string& code, bool flag)
{
    if (game::LoginManager* manager = Starting())
        manager->SwitchWorld(code, flag);
}

void ProgramLoginSide::ChangeWorld(std::int32_t world, const std::string& code, bool flag)
{
    if (game::LoginManager* manager = Starting())
        manager->ChangeWorld(world, code, flag);
}

// Looks through Manager and not Starting: without a manager there is no parked login to go on
// with, and the one warning stays unspent for a real start.
void ProgramLoginSide::Continue()
{
    if (game::LoginManager* manager = Manager())
        manager->ContinueParkedLogin();
}

void ProgramLoginSide::Cancel()
{
    if (game::LoginManager* manager = Manager())
        manager->CancelLogin();
    // Written even when a connection exists, since that connection may be gone by the time the
    // reason is read. It comes after CancelLogin, so whatever that call does, the reason recorded
    // here is the cancel's.
    m_logoutReason = kLogoutReasonCancelled;
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (net::ServerConnection* server = part ? part->GetServer() : nullptr)
        server->SetDisconnectReason(kLogoutReasonCancelled);
}

void ProgramLoginSide::StopAllSound()
{
    if (auto* audio = m_host.PartAs<AudioManagerPart>(ClientPart::AudioManager))
        audio->StopAll();
}

// The connection's reason wins whenever there is a server, even if it differs from the field; the
// field is a fallback. So with a server holding 100 after an earlier cancel, the answer is 100 and
// not 1.
std::int32_t ProgramLoginSide::GetLogoutReason() const
{
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    const net::ServerConnection* server = part ? part->GetServer() : nullptr;
    return server ? server->GetDisconnectReason() : m_logoutReason;
}

void ProgramLoginSide::StopLogin()
{
    if (game::LoginManager* manager = Manager())
        manager->StopLogin();
}

opcode::LoginResults ProgramLoginSide::GetResults() const
{
    const game::LoginManager* manager = Manager();
    if (!manager)
        return {};
    // The values are matched to the fields of LoginResults by position, so a change to the order
    // there must be repeated here.
    return {manager->GetState(),          manager->GetGameResult(),       manager->GetLobbyResult(),
            manager->GetRetryDelay(),     manager->GetWorldChangeByte(),  manager->GetWorldChangeValue(),
            manager->GetResult42Value(),  manager->GetResult53Value()};
}

std::array<std::int32_t, 3> ProgramLoginSide::TakeDroppedResult()
{
    game::LoginManager* manager = Manager();
    // Without a manager the answer is -2, -1, -1 and not zeros, so a caller can't take it for a
    // result of 0.
    return manager ? manager->TakeDroppedResult() : std::array<std::int32_t, 3>{-2, -1, -1};
}

void ProgramLoginSide::ForgetStoredLogin()
{
    if (game::LoginManager* manager = Manager())
        manager->ForgetCredentials();
}

std::string ProgramLoginSide::GetStoredDisplayName() const
{
    const game::LoginManager* manager = Manager();
    return manager ? manager->GetStoredDisplayName() : std::string();
}

bool ProgramLoginSide::HasWebToken() const
{
    LoginServices* login = m_client.GetServices().login;
    return login && login->HasToken();
}

// Tells whether there is a platform, not whether it is active; callers that need a working one
// test IsActive themselves.
hal::StorePlatform* ClientStorePlatform(Client& client)
{
    LoginServices* login = client.GetServices().login;
    return login ? login->GetStorePlatform() : nullptr;
}

opcode::StoreSignOnStep* ProgramLoginSide::GetStoreStep()
{
    const hal::StorePlatform* platform = ClientStorePlatform(m_client);
    // The step is a member of this object, so the caller borrows it and must not free it. Activity
    // is tested on each call: a platform that stops being active turns the next answer into null.
    return platform && platform->IsActive() ? &m_storeStep : nullptr;
}

hal::StorePlatform* ProgramStoreStatsSide::Active() const
{
    // Calling an empty std::function throws, so the function itself is tested before it is asked
    // for a platform. An inactive platform is then turned into null, which leaves the methods
    // below a single test.
    hal::StorePlatform* platform = m_platform ? m_platform() : nullptr;
    return platform && platform->IsActive() ? platform : nullptr;
}

bool ProgramStoreStatsSide::IsReady() const
{
    const hal::StorePlatform* platform = Active();
    return platform && platform->AreStatsReady();
}

// An empty optional means that no platform could be asked, which the caller can tell from false,
// an achievement not held.
std::optional<bool> ProgramStoreStatsSide::GetAchievement(const std::string& name)
{
    const hal::StorePlatform* platform = Active();
    return platform ? platform->GetAchievement(name) : std::nullopt;
}

// False covers both no active platform and a platform that refused. ClearAchievement makes the
// same call with false as the new state.
bool ProgramStoreStatsSide::SetAchievement(const std::string& name)
{
    hal::StorePlatform* platform = Active();
    return platform && platform->SetAchievement(name, true);
}

bool ProgramStoreStatsSide::ClearAchievement(const std::string& name)
{
    hal::StorePlatform* platform = Active();
    return platform && platform->SetAchievement(name, false);
}

std::optional<std::int32_t> ProgramStoreStatsSide::GetStat(const std::string& name)
{
    const hal::StorePlatform* platform = Active();
    return platform ? platform->GetStat(name) : std::nullopt;
}

bool ProgramStoreStatsSide::SetStat(const std::string& name, std::int32_t value)
{
    hal::StorePlatform* platform = Active();
    return platform && platform->SetStat(name, value);
}

bool ProgramStoreStatsSide::StoreStats()
{
    hal::StorePlatform* platform = Active();
    return platform && platform->StoreStats();
}

void ProgramLoginSide::CloseCardSession()
{
    if (LoginServices* login = m_client.GetServices().login)
        login->CloseMessageCards();
}

// The window menu is the login screen's: only taking it away is asked for here.
void ProgramLoginSide::SetFullscreenMenu(bool on)
{
    if (LoginServices* login = m_client.GetServices().login; login && !on)
        login->RemoveLoginMenu();
}

std::int32_t ProgramLoginSide::GetLaunchMode() const { return m_host.GetLaunchMode(); }

std::int32_t ProgramLoginSide::GetAffiliateId() const
{
    return m_client.GetLaunchArguments().GetNumber(kAffiliateParameter);
}

void ProgramLoginSide::SendLobbyMessage(std::int32_t opcode, std::span<const std::uint8_t> body)
{
    // Without a connection part the message is dropped and the caller is not told.
    if (auto* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection))
        connection->Send(ConnectionKind::Lobby, opcode, body);
}

game::ServerDirectory* ProgramWorldListSide::Directory() const
{
    auto* endpoints = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
    return endpoints ? endpoints->GetDirectory() : nullptr;
}

// False both for no directory and for a table not yet loaded, so a script waits in either case.
bool ProgramWorldListSide::IsLoaded() const
{
    const game::ServerDirectory* directory = Directory();
    return directory && directory->GetWorldTable().IsLoaded();
}

std::optional<opcode::WorldRecord> ProgramWorldListSide::Find(std::int32_t world) const
{
    const game::ServerDirectory* directory = Directory();
    const WorldList::World* found = directory ? directory->GetWorldTable().Find(world) : nullptr;
    if (!found)
        return std::nullopt;
    // One test picks both the location's number and its name, so the two always belong together.
    // With customLocation 5 and locationValue 2 the record carries 5 and customLocationName; with
    // customLocation 0 it carries 2 and locationName.
    const bool own = found->customLocation != 0;
    // The directory needs no test here, as a world can have been found only through it. An empty
    // text1 is replaced by a dash, while text2 goes out as it is.
    return opcode::WorldRecord{found->worldId,
                               static_cast<std::int32_t>(found->flags),
                               found->text1.empty() ? std::string("-") : found->text1,
                               own ? found->customLocation : found->locationValue,
                               own ? found->customLocationName : found->locationName,
                               found->population,
                               directory->GetPing(world),
                               found->text2};
}

const std::vector<std::int32_t>& ProgramWorldListSide::GetOrder() const
{
    // Static because the function returns a reference: an empty local list would be destroyed
    // before the caller could read it.
    static const std::vector<std::int32_t> kNone;
    const game::ServerDirectory* directory = Directory();
    return directory ? directory->GetDisplayList() : kNone;
}

void ProgramWorldListSide::SetOrder(std::vector<std::int32_t> order)
{
    if (game::ServerDirectory* directory = Directory())
        directory->SetDisplayList(std::move(order));
}

void ProgramWorldListSide::SetPinging(bool on)
{
    if (game::ServerDirectory* directory = Directory())
        directory->SetPingingEnabled(on);
}

// The request (client message 125) goes on the active connection; a request out and not timed out
// is waited for.
std::int32_t ProgramWorldListSide::RefreshIfDue()
{
    constexpr std::int32_t kWorldListRequest = 125;
    game::ServerDirectory* directory = Directory();
    if (!directory)
        return 1;
    // The time is read once, so the test for being due and the mark of the request use the same
    // instant.
    const std::uint64_t now = m_host.NowMs();
    const bool due = directory->MayRequestList(now);
    // 1 tells the script that there is nothing to wait for: no request is out and none may be made
    // yet. A request that is out but not due for repeating falls through to 0 without a second
    // send.
    if (!directory->IsListRequested() && !due)
        return 1;
    // The mark is set only after the send succeeds. A failed send leaves the directory as it was,
    // so a later call can try again; this call still answers 0.
    if (due && SendOnActiveConnection(m_host, kWorldListRequest, directory->BuildWorldListRequest()))
        directory->MarkListRequested(now);
    return 0;
}

std::int32_t ProgramWorldListSide::GetEndpointWorld() const
{
    // The -1 for no directory is the same number that RestoreEndpoint takes as no world.
    game::ServerDirectory* directory = Directory();
    return directory ? directory->GetWorldEndpoint().number : -1;
}

void ProgramWorldListSide::SetEndpoint(std::int32_t world, const std::string& host, std::uint16_t firstPort,
                                       std::uint16_t secondPort)
{
    if (game::ServerDirectory* directory = Directory())
        directory->SetWorldEndpoint(world, host, firstPort, secondPort);
}

void ProgramWorldListSide::RestoreEndpoint()
{
    game::ServerDirectory* directory = Directory();
    // Nothing is restored when no endpoint was remembered or when the remembered one has number
    // -1; the current endpoint then stays in use.
    if (!directory || !directory->GetRememberedEndpoint() || directory->GetRememberedEndpoint()->number == -1)
        return;
    // Copied first, so that the host string passed on does not refer into the directory while
    // SetWorldEndpoint is changing it.
    const game::ServiceEndpoint saved = *directory->GetRememberedEndpoint();
    directory->SetWorldEndpoint(saved.number, saved.host, saved.firstPort, saved.secondPort);
}

bool ProgramWorldListSide::IsLiveEnvironment() const
{
    return m_client.GetLaunchArguments().GetEnvironmentSetting() == 0;
}

}  // namespace kor

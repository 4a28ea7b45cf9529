#include "sk2client/services/LoginCommandSide.h"

#include "core/log/Logger.h"
#include "sk2client/client/Client.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

namespace {
constexpr std::int32_t kLogoutReasonCancelled = 1;
// The launch parameter that carries the affiliate id.
constexpr std::int32_t kAffiliateParameter = 7;
}  // namespace

game::LoginManager* ProgramLoginSide::Manager() const
{
    auto* part = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetManager() : nullptr;
}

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

void ProgramLoginSide::Continue()
{
    if (game::LoginManager* manager = Manager())
        manager->ContinueParkedLogin();
}

void ProgramLoginSide::Cancel()
{
    if (game::LoginManager* manager = Manager())
        manager->CancelLogin();
    m_logoutReason = kLogoutReasonCancelled;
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
    return {manager->GetState(),          manager->GetGameResult(),       manager->GetLobbyResult(),
            manager->GetRetryDelay(),     manager->GetWorldChangeByte(),  manager->GetWorldChangeValue(),
            manager->GetResult42Value(),  manager->GetResult53Value()};
}

// The manager keeps no snapshot of a dropped game connection: the reset values.
std::array<std::int32_t, 3> ProgramLoginSide::TakeDroppedResult() { return {-2, -1, -1}; }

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

std::int32_t ProgramLoginSide::GetLaunchMode() const { return m_host.GetLaunchMode(); }

std::int32_t ProgramLoginSide::GetAffiliateId() const
{
    return m_client.GetLaunchArguments().GetNumber(kAffiliateParameter);
}

void ProgramLoginSide::SendLobbyMessage(std::int32_t opcode)
{
    if (auto* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection))
        connection->Send(ConnectionKind::Lobby, opcode, {});
}

}  // namespace kor

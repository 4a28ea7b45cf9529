#include "sk2client/console/ProgramConsoleHost.h"

#include "sk2client/client/Client.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "hal/input/HeldKeyTable.h"
#include "hal/platform/CredentialStore.h"
#include "hal/render/RenderDevice.h"
#include "hal/system/SystemInfo.h"

namespace kor {
namespace {

game::LoginManager* LoginManagerOf(ShellHost& host)
{
    auto* part = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetManager() : nullptr;
}

ConnectionKind KindOf(ConsoleConnection connection)
{
    return connection == ConsoleConnection::Lobby ? ConnectionKind::Lobby : ConnectionKind::Game;
}

}  // namespace

std::int32_t ProgramConsoleHost::GetMainState() const { return m_host.GetMainState(); }

std::int32_t ProgramConsoleHost::GetEnvironment() const { return m_client.GetEnvironmentValue(); }

std::int32_t ProgramConsoleHost::GetLaunchMode() const { return m_client.GetLaunchMode(); }

std::int32_t ProgramConsoleHost::GetLanguage() const
{
    const std::int32_t index = m_host.GetLanguageIndex();
    if (index < 0 || index >= static_cast<std::int32_t>(LaunchArguments::kLanguageCount))
        return 0;
    return LaunchArguments::kLanguages[static_cast<std::size_t>(index)].identifier;
}

// The first byte of a game-world login's reply; -1 after a lobby login.
std::optional<std::int32_t> ProgramConsoleHost::GetRightsLevel() const
{
    auto* part = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    const game::AccountSession* session = part ? part->GetAccountSession() : nullptr;
    if (!session)
        return std::nullopt;
    return session->worldLogin ? session->accountValue1 : -1;
}

std::string ProgramConsoleHost::GetStreamName() const { return m_client.GetStream(); }

std::string ProgramConsoleHost::GetServerBranch() const { return m_client.GetServerBranch(); }

std::string ProgramConsoleHost::GetCpuType() const { return SystemInfo::Instance().cpuBrand; }

std::string ProgramConsoleHost::GetGpuName() const
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device ? device->m_renderer : std::string();
}

std::uint8_t ProgramConsoleHost::GetCapOverrides() const { return m_client.GetCapOverrides(); }

float ProgramConsoleHost::GetFps() const { return m_host.GetFps(); }

bool ProgramConsoleHost::IsKeyHeld(std::int32_t key) const { return hal::HeldKeys().IsHeld(key); }

void ProgramConsoleHost::PostToMainThread(std::function<void()> task) { m_host.PostToMainThread(std::move(task)); }

bool ProgramConsoleHost::IsConnected(ConsoleConnection connection) const
{
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    return part && part->IsConnected(KindOf(connection));
}

bool ProgramConsoleHost::Send(ConsoleConnection connection, std::int32_t opcode, std::span<const std::uint8_t> body)
{
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (!part || !part->IsConnected(KindOf(connection)))
        return false;
    part->Send(KindOf(connection), opcode, body);
    return true;
}

void ProgramConsoleHost::Close(ConsoleConnection connection)
{
    auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    net::ServerConnection* server = part ? part->GetServer() : nullptr;
    if (!server)
        return;
    (connection == ConsoleConnection::Lobby ? server->GetLobbyConnection() : server->GetGameConnection()).Close();
}

std::int32_t ProgramConsoleHost::GetLoginState() const
{
    auto* part = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetState() : 0;
}

void ProgramConsoleHost::SetLobbyEndpoint(const std::string& host, std::int32_t id)
{
    auto* part = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
    if (game::ServerDirectory* directory = part ? part->GetDirectory() : nullptr)
        directory->SetLobbyEndpoint(host, id, GetEnvironment());
}

void ProgramConsoleHost::SetWorldEndpoint(std::int32_t number, const std::string& host, std::uint16_t firstPort,
                                          std::uint16_t secondPort)
{
    auto* part = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
    if (game::ServerDirectory* directory = part ? part->GetDirectory() : nullptr)
        directory->SetWorldEndpoint(number, host, firstPort, secondPort);
}

void ProgramConsoleHost::StoreDirectLogin(const std::string& key, const std::string& value)
{
    if (std::unique_ptr<SettingsCategory> store = m_host.OpenSettings("directlogin", {}))
        store->SetString(key, value);
}

// The password goes to the credential store only (the system keyring, or this session); the
// settings store keeps the name that finds it.
void ProgramConsoleHost::StoreDirectLoginCredentials(const std::string& name, const std::string& password)
{
    StoreDirectLogin("username", name);
    if (hal::CredentialStore* credentials = m_client.GetServices().credentials)
        credentials->Save(name, password);
}

bool ProgramConsoleHost::SetAutoWorldSelectOff()
{
    game::LoginManager* login = LoginManagerOf(m_host);
    if (login)
        login->SetAutoWorldSelectOff(true);
    return login != nullptr;
}

bool ProgramConsoleHost::EnableDesktopSignOn()
{
    game::LoginManager* login = LoginManagerOf(m_host);
    if (login)
        login->EnableDesktopSignOn();
    return login != nullptr;
}

bool ProgramConsoleHost::HasSignOnToken() const
{
    const game::LoginManager* login = LoginManagerOf(m_host);
    return login && login->HasWebToken();
}

void ProgramConsoleHost::LoginToGameWithToken()
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToGame({}, false);
}

void ProgramConsoleHost::LoginToLobbyWithToken()
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToLobby({}, {}, {}, false);
}

void ProgramConsoleHost::LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                                    const std::string& pin)
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToGameWithCredentials(name, password, pin, true);
}

void ProgramConsoleHost::LoginToLobbyWithCredentials(const std::string& name, const std::string& password,
                                                     const std::string& pin)
{
    if (game::LoginManager* login = LoginManagerOf(m_host))
        login->LoginToLobby(name, password, pin, true);
}

}  // namespace kor

#pragma once

#include "sk2client/commands/opcodes/LoginSides.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor {
namespace hal {
class StorePlatform;
}

class Client;
class ShellHost;
namespace game {
class LoginManager;
class ServerDirectory;
}

// The login commands' side in the running client: the login manager part's manager, found through
// the host each call. Without one the commands see an idle manager with the reset results, and a
// start says so in the log once. The web token, the message-card session and the window menu are
// the client's login services'. The store platform's sign-on step is held here and offered only
// while the login services' store platform is active (never with its null form); the launcher's
// sign-on is not part of this client. The dropped-connection snapshot, the last logout reason and
// the pending transactions are held here. Main thread.
class ProgramLoginSide final : public opcode::LoginSide {
public:
    ProgramLoginSide(Client& client, ShellHost& host) : m_client(client), m_host(host) {}

    void LoginToLobby(const std::string& name, const std::string& password, const std::string& code, bool flag) override;
    void LoginToGameWithCredentials(const std::string& name, const std::string& password, const std::string& code,
                                    bool flag) override;
    void LoginToGame(const std::string& code, bool flag) override;
    void LoginToWorld(std::int32_t kind, const std::string& code, bool flag) override;
    void SwitchWorld(const std::string& code, bool flag) override;
    void ChangeWorld(std::int32_t world, const std::string& code, bool flag) override;
    void Continue() override;
    void Cancel() override;
    void StopLogin() override;
    opcode::LoginResults GetResults() const override;
    std::array<std::int32_t, 3> TakeDroppedResult() override;
    void ForgetStoredLogin() override;
    std::string GetStoredDisplayName() const override;
    bool HasWebToken() const override;
    std::int32_t GetLaunchMode() const override;
    bool HasAlternativeSignOn() const override { return false; }
    bool HasLauncherSignOn() const override { return false; }
    opcode::StoreSignOnStep* GetStoreStep() override;
    void CancelStoreRequest() override {}
    std::string GetStoreBaseAddress() const override { return {}; }
    void OpenStoreUrl(const std::string&) override {}
    void StopAllSound() override;
    void CloseCardSession() override;
    void SetFullscreenMenu(bool on) override;
    // The server connection's disconnect reason (a logout message's byte, 1 after a cancel, 100 or
    // 101 for a lost connection); without a connection, 1 after a cancel.
    std::int32_t GetLogoutReason() const override;
    std::int32_t GetPendingTransactions() const override { return m_pendingTransactions; }
    void SetPendingTransactions(std::int32_t state) override { m_pendingTransactions = state; }
    std::int32_t GetAffiliateId() const override;
    void SendLobbyMessage(std::int32_t opcode, std::span<const std::uint8_t> body) override;

private:
    // The manager; null (logged once on a start) without a login manager part.
    game::LoginManager* Manager() const;
    game::LoginManager* Starting();

    Client& m_client;
    ShellHost& m_host;
    std::int32_t m_logoutReason = 0;
    std::int32_t m_pendingTransactions = 0;
    bool m_toldNoManager = false;
    opcode::StoreSignOnStep m_storeStep;
};

// The store commands' statistics: the store platform's, while it is active. platform: the current
// platform, or null. Main thread.
class ProgramStoreStatsSide final : public opcode::StoreStatsSide {
public:
    explicit ProgramStoreStatsSide(std::function<hal::StorePlatform*()> platform) : m_platform(std::move(platform)) {}

    bool IsReady() const override;
    std::optional<bool> GetAchievement(const std::string& name) override;
    bool SetAchievement(const std::string& name) override;
    bool ClearAchievement(const std::string& name) override;
    std::optional<std::int32_t> GetStat(const std::string& name) override;
    bool SetStat(const std::string& name, std::int32_t value) override;
    bool StoreStats() override;

private:
    hal::StorePlatform* Active() const;

    std::function<hal::StorePlatform*()> m_platform;
};

// The client's store platform (its login services'), or null.
hal::StorePlatform* ClientStorePlatform(Client& client);

// The world commands' side in the running client: the endpoint set part's server directory, found
// through the host each call (none: no list). The world order is the directory's display list;
// the saved endpoint is the one a world hop remembers. Main thread.
class ProgramWorldListSide final : public opcode::WorldListSide {
public:
    ProgramWorldListSide(Client& client, ShellHost& host) : m_client(client), m_host(host) {}

    bool IsLoaded() const override;
    std::optional<opcode::WorldRecord> Find(std::int32_t world) const override;
    const std::vector<std::int32_t>& GetOrder() const override;
    void SetOrder(std::vector<std::int32_t> order) override;
    std::size_t GetIterationIndex() const override { return m_iteration; }
    void SetIterationIndex(std::size_t index) override { m_iteration = index; }
    void SetPinging(bool on) override;
    std::int32_t RefreshIfDue() override;
    std::int32_t GetEndpointWorld() const override;
    void SetEndpoint(std::int32_t world, const std::string& host, std::uint16_t firstPort,
                     std::uint16_t secondPort) override;
    void RestoreEndpoint() override;
    bool IsLiveEnvironment() const override;

private:
    game::ServerDirectory* Directory() const;

    Client& m_client;
    ShellHost& m_host;
    std::size_t m_iteration = 0;
};

}  // namespace kor

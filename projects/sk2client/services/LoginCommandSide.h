#pragma once

#include "sk2client/commands/opcodes/LoginSides.h"

#include <array>
#include <cstdint>
#include <string>

namespace kor {

class Client;
class ShellHost;
namespace game {
class LoginManager;
}

// The login commands' side in the running client: the login manager part's manager, found through
// the host each call. Without one the commands see an idle manager with the reset results, and a
// start says so in the log once. The store platform, the web tokens, the launcher's sign-on and the
// message-card session are not part of this client: no store step, no token, no launcher sign-on,
// nothing to close. The dropped-connection snapshot, the last logout reason and the pending
// transactions are held here. Main thread.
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
    bool HasWebToken() const override { return false; }
    std::int32_t GetLaunchMode() const override;
    bool HasLauncherSignOn() const override { return false; }
    opcode::StoreSignOnStep* GetStoreStep() override { return nullptr; }
    void CancelStoreRequest() override {}
    std::string GetStoreBaseAddress() const override { return {}; }
    void OpenStoreUrl(const std::string&) override {}
    void StopAllSound() override {}
    void CloseCardSession() override {}
    void SetFullscreenMenu(bool) override {}
    std::int32_t GetLogoutReason() const override { return m_logoutReason; }
    std::int32_t GetPendingTransactions() const override { return m_pendingTransactions; }
    void SetPendingTransactions(std::int32_t state) override { m_pendingTransactions = state; }
    std::int32_t GetAffiliateId() const override;
    void SendLobbyMessage(std::int32_t opcode) override;

private:
    // The manager; null (logged once on a start) without a login manager part.
    game::LoginManager* Manager() const;
    game::LoginManager* Starting();

    Client& m_client;
    ShellHost& m_host;
    std::int32_t m_logoutReason = 0;
    std::int32_t m_pendingTransactions = 0;
    bool m_toldNoManager = false;
};

}  // namespace kor

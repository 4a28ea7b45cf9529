#pragma once

#include "sk2client/commands/opcodes/ClientValueSides.h"

namespace kor {

class Client;
class ShellHost;

namespace game {
struct AccountSession;
}

// The player information the last login's reply left: the lobby reply's values, or after a
// game-world login the world reply's few with the lobby's own read as in a new record.
opcode::PlayerInfoView MakePlayerInfo(const game::AccountSession& session);

// The client values the client, loading and player information commands read, from the parts
// that hold them: the login manager's session (kept current by the server's messages), the
// controller's domain-6 store and countdown, the scene manager's map loading and the shader
// manager's preload. The player entities and the player-stats server values have no holder in
// the client yet and read as absent. host must outlive the side. Main thread.
class ProgramClientValues final : public opcode::ClientValueSide {
public:
    explicit ProgramClientValues(ShellHost& host) : m_host(host) {}

    std::int64_t GetMilliseconds() const override;
    bool HasDomain6Store() const override;
    std::optional<opcode::LoginRecordView> GetLoginRecord() const override;
    // Made from the session at each call: valid until the next one.
    const opcode::PlayerInfoView* GetPlayerInfo() const override;
    std::optional<opcode::PlayerEntityView> GetPlayerEntity() const override { return std::nullopt; }
    std::string GetPlayerSlotName() const override { return {}; }
    std::int32_t GetStatsByteValue() const override { return 0; }
    std::int32_t GetStatsShortValue() const override { return 0; }
    void SetLoadingFocusKey(std::int32_t level, std::int32_t x, std::int32_t z) override;
    void SetLoadingThresholds(std::int32_t low, std::int32_t high) override;
    std::int32_t GetLoadingPercent() const override;
    bool IsLoading() const override;
    void SetShaderPreloadEnabled(bool enabled) override;
    std::int32_t GetShaderPreloadPercent() const override;

private:
    ShellHost& m_host;
    mutable opcode::PlayerInfoView m_info;
};

// The website link's parts from the client's launch values: its environment setting, interface
// language and affiliate id, with the site's fixed names.
opcode::WebsiteLinkSettings MakeWebsiteLinkSettings(const Client& client, const ShellHost& host);

}  // namespace kor

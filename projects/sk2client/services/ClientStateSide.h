#pragma once

#include "game/forgeline5/net/handlers/ClientStateMessages.h"

namespace kor {

class ShellHost;

// The client-state, game-flow and account-reply messages applied to the client's parts: session
// values into the login part's account session, the countdown into the ChangeRings part and the
// stats marks into its change log, triggers through the script runner, replies into the lobby
// session's request results, a checked uid into the client and the menu options into the
// right-click menu, the minimap state into part MiniMapMarks and the interface manager, the option
// value and the region base from the scene manager, server walk destinations into the pending
// updates. Parts are looked up at each
// message: a missing one leaves the message without effect. Main thread; host outlives it.
class ClientStateSide final : public net::ClientStateSink {
public:
    explicit ClientStateSide(ShellHost& host) : m_host(host) {}

    void Attach(net::ServerConnection& server)
    {
        net::RegisterPlayerStateHandlers(server, *this, m_values);
        net::RegisterGameFlowHandlers(server, *this);
        net::RegisterClientControlHandlers(server, *this);
        net::RegisterAccountHandlers(server, *this);
    }
    const net::ClientStateValues& GetValues() const { return m_values; }

    std::optional<std::int32_t> GetSessionValue(net::SessionValue which) override;
    void SetSessionValue(net::SessionValue which, std::int32_t value) override;
    std::int32_t GetMainState() override;
    void MarkStatsChanged() override;
    void SetCountdown(std::int32_t ticks) override;
    void RunTrigger(std::int32_t trigger) override;
    void SetAccountReply(std::int32_t opcode, std::int32_t status, std::string_view text) override;
    void SetUid(std::span<const std::uint8_t> uid) override;
    void SetPlayerOption(std::int32_t slot, std::string_view text, std::int32_t cursor, bool lowPriority) override;
    void SetWalkOption(std::optional<std::string_view> text, std::int32_t cursor) override;
    void SetMenuFlag(bool flag) override;
    void SetMiniMapState(std::int32_t state, bool enabled) override;
    void SetSceneOptionValue(std::int32_t value) override;
    std::optional<std::array<std::int32_t, 2>> GetSceneBase() override;
    void QueueDestination(const net::DestinationUpdate& update) override;
    void Acknowledge() override;

private:
    ShellHost& m_host;
    net::ClientStateValues m_values;
};

}  // namespace kor

#pragma once

#include "game/forgeline5/net/handlers/ComponentMessages.h"
#include "game/forgeline5/net/handlers/VariableMessages.h"

#include <memory>

namespace kor {

class ShellHost;

namespace game {
class ScriptDefinitions;
}

// The variable, player-stat and component property messages applied to the client's parts:
// server-kept variables and component properties through the pending-update queue (counted for the
// acknowledgement), the player's variables into the ChangeRings part's store, stats into the
// PlayerStats part, and the typed variable map kept here. Parts are looked up at each message: a
// missing one (or definitions not yet loaded) leaves the message without effect. Main thread; host
// outlives it.
class InterfaceMessagesSide final : public net::VariableMessageSink, public net::ComponentMessageSink {
public:
    // The domain of the typed variable map's definitions.
    static constexpr std::int32_t kTypedVarDomain = 9;

    explicit InterfaceMessagesSide(ShellHost& host);
    ~InterfaceMessagesSide() override;

    void Attach(net::ServerConnection& server)
    {
        net::AttachVariableHandlers(server, *this, m_state);
        net::AttachComponentHandlers(server, *this);
    }
    net::VariableMessageState& GetState() { return m_state; }

    void CountUpdate() override;
    void SetServerVar(std::int32_t id, const Variant& value) override;
    void SetServerVarbit(std::int32_t varbitId, std::int32_t value) override;
    void SetServerVarString(std::int32_t id, std::string_view text) override;
    void SetPlayerVar(std::int32_t id, const Variant& value) override;
    void SetPlayerVarbit(std::int32_t varbitId, std::int32_t value) override;
    void ClearPlayerVars() override;
    const config::ValueTypeHandler* GetTypedVarType(std::int32_t id) override;
    void OnTypedVarChanged(std::int32_t id) override;
    void SetPlayerStat(std::int32_t index, std::uint32_t experience, std::int32_t currentLevel) override;

    void SetProperty(std::int32_t kind, std::int32_t component, std::span<const Variant> values) override;
    void SetRecolour(std::int32_t component, std::int32_t slot, std::int32_t first, std::int32_t second) override;
    void SetRetexture(std::int32_t component, std::int32_t slot, std::int32_t first, std::int32_t second) override;
    // The client has no local player record yet: none (-1).
    std::int32_t GetLocalPlayerIndex() override { return -1; }
    net::ItemViewValues GetItemView(std::int32_t itemId) override;
    void SetGraphicValue(std::int32_t component, std::int32_t value) override;

private:
    game::ScriptDefinitions* Definitions();

    ShellHost& m_host;
    net::VariableMessageState m_state;
    std::unique_ptr<game::ScriptDefinitions> m_definitions;
};

}  // namespace kor

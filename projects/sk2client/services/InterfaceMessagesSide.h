#pragma once

#include "game/forgeline5/net/handlers/ComponentMessages.h"
#include "game/forgeline5/net/handlers/SubInterfaceMessages.h"
#include "game/forgeline5/net/handlers/VariableMessages.h"

#include <memory>

namespace kor {

class ShellHost;

namespace game {
class ScriptDefinitions;
}
namespace ui {
class InterfaceManager;
class MountSubjectWorld;
}

// The variable, player-stat, component property and interface messages applied to the client's
// parts: server-kept variables and component properties through the pending-update queue (counted
// for the acknowledgement), the player's variables into the ChangeRings part's store, stats into the
// PlayerStats part, the typed variable map kept here, and the root and mounted interfaces of the
// interface manager. Parts are looked up at each message: a missing one (or definitions not yet
// loaded) leaves the message without effect. Main thread; host outlives it.
class InterfaceMessagesSide final : public net::VariableMessageSink,
                                    public net::ComponentMessageSink,
                                    public net::SubInterfaceMessageSink {
public:
    // The domain of the typed variable map's definitions.
    static constexpr std::int32_t kTypedVarDomain = 9;

    explicit InterfaceMessagesSide(ShellHost& host);
    ~InterfaceMessagesSide() override;

    void Attach(net::ServerConnection& server);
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
    // The local player's index from the login's session (-1 without one).
    std::int32_t GetLocalPlayerIndex() override;
    net::ItemViewValues GetItemView(std::int32_t itemId) override;
    void SetGraphicValue(std::int32_t component, std::int32_t value) override;

    bool HasRootInterface() override;
    bool HasInterface(std::int32_t interfaceId) override;
    void OpenSubInterface(const net::MountRequest& request) override;
    bool IsMounted(std::int32_t parent) override;
    void CloseSubInterface(std::int32_t parent, bool release) override;
    void MoveSubInterface(std::int32_t oldParent, std::int32_t newParent) override;
    void ClearTarget() override;
    void SetRootInterface(std::int32_t interfaceId) override;
    void RaiseRootRefreshHook() override;
    void SetComponentEvents(std::int32_t component, std::int32_t first, std::int32_t last, std::int32_t mask,
                            std::int32_t target, std::int32_t mode) override;

private:
    game::ScriptDefinitions* Definitions();
    ui::InterfaceManager* Manager();

    ShellHost& m_host;
    net::VariableMessageState m_state;
    std::unique_ptr<game::ScriptDefinitions> m_definitions;
    // Where the server's subject-bound mounts find their subjects.
    std::unique_ptr<ui::MountSubjectWorld> m_mountWorld;
};

}  // namespace kor

#include "sk2client/services/PlayerListSide.h"

#include "sk2client/client/OptionWiring.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/login/StoredDisplayName.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "core/log/Logger.h"
#include "core/Time.h"
#include "game/forgeline5/entities/PlayerList.h"

#include <map>
#include <mutex>
#include <string>

namespace kor {
namespace {

// The client's side of the player list. Players in view are moving entities in the current world,
// stepped on the scene manager's cycle. The local player's index is the one the world login gave.
// The client has no appearance definitions or scripted camera yet: players come into view only with
// a world and without appearances of their own. A local player's appearance name goes to the stored
// display name.
class ClientPlayerHost final : public game::PlayerListHost {
public:
    explicit ClientPlayerHost(ShellHost& shell) : m_shell(shell), m_context(shell) {}

    std::int32_t GetCycle() const override { return m_cycle; }
    std::uint64_t GetMilliseconds() const override { return kor::GetMilliseconds(); }
    std::int32_t GetLocalPlayerIndex() const override { return LocalPlayerIndexOf(m_shell); }
    shared_ptr<game::Player> MakePlayer(std::int32_t index, std::int32_t level) override
    {
        return MakeMovingEntity<ClientPlayer>(m_context, index, level);
    }
    void RefreshCameraTargets() override {}
    std::int32_t GetSequenceGeneration() const override { return 0; }
    void PlaySpotAnim(std::int32_t, game::Player&, const game::SpotAnimPlacement&, const game::SpotAnimRequest&) override {}
    void AddChatMessage(const game::Player&, const std::string&, std::uint8_t) override {}
    game::AppearanceDefinitions* GetAppearanceDefinitions() override { return nullptr; }
    void StoreLocalPlayerName(const std::string& name) override
    {
        if (game::StoredDisplayName* stored = m_shell.GetStoredDisplayName())
            stored->Set(name);
    }
    game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsQuickStart() const override { return false; }
    std::int32_t GetAnimationStep() const override { return 0; }
    const game::NpcList* GetNpcList() const override { return nullptr; }
    shared_ptr<game::PlayerAppearance> MakeAppearance() override { return {}; }
    PlaceholderDefaults GetPlaceholderDefaults() const override { return {}; }

    void SetCycle(std::int32_t cycle) { m_cycle = cycle; }

private:
    ShellHost& m_shell;
    ClientPathingContext m_context;
    std::int32_t m_cycle = 0;
};

class PlayerListPartImpl final : public PlayerListPart {
public:
    explicit PlayerListPartImpl(ShellHost& shell) : m_host(shell) {}
    game::PlayerList& GetPlayerList() override { return m_list; }
    // No game view draws yet: the per-frame steps (the appearance budget with the pending
    // appearances, the model and placement) follow the tick. The budget is the custom player model
    // option's. The views reports read are published once the tick is done.
    void TickPlayers(std::int32_t cycle, bool budget) override
    {
        m_host.SetCycle(cycle);
        const OptionSwitches& options = OptionSwitches::Get();
        m_list.SetAppearanceBudget(options.customPlayerModelLimit.load(), options.customModelsAllowed.load());
        m_list.Tick(cycle, budget);
        m_list.UpdateAppearanceBudget(m_host.GetMilliseconds());
        std::map<std::int32_t, PlayerEntityView> views;
        for (const std::int32_t index : m_list.GetActive()) {
            const game::PlayerListRecord* record = m_list.GetRecord(index);
            if (!record || !record->entity)
                continue;
            record->entity->PrepareModel(cycle);
            record->entity->UpdateTransform(cycle);
            const game::CoordFine at = record->entity->GetCurrentPosition();
            views[index] = {record->entity->name, at.level, at.x, at.z};
        }
        if (views.size() != m_inView) {
            m_inView = views.size();
            core::Logger::Get().Write("players in view: " + std::to_string(m_inView), kLogInfo);
        }
        std::lock_guard lock(m_viewMutex);
        m_views.swap(views);
    }
    std::optional<PlayerEntityView> GetView(std::int32_t slot) const
    {
        std::lock_guard lock(m_viewMutex);
        const auto found = m_views.find(slot);
        return found == m_views.end() ? std::nullopt : std::optional<PlayerEntityView>(found->second);
    }

private:
    ClientPlayerHost m_host;
    game::PlayerList m_list{m_host};
    mutable std::mutex m_viewMutex;
    std::map<std::int32_t, PlayerEntityView> m_views;
    std::size_t m_inView = 0;
};

}  // namespace

void PlayerListPart::TickPlayers(std::int32_t cycle, bool budget) { GetPlayerList().Tick(cycle, budget); }

std::int32_t LocalPlayerIndexOf(ShellHost& host)
{
    auto* login = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    const game::AccountSession* session = login ? login->GetAccountSession() : nullptr;
    return session ? session->localPlayerIndex : -1;
}

game::PlayerList* PlayerListOf(ShellHost& host)
{
    auto* part = host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
    return part ? &part->GetPlayerList() : nullptr;
}

SubsystemHandle MakePlayerListPart(ShellHost& host) { return std::make_unique<PlayerListPartImpl>(host); }

std::optional<PlayerEntityView> FindPlayerEntityView(GameSubsystem* part, std::int32_t slot)
{
    const auto* players = dynamic_cast<const PlayerListPartImpl*>(part);
    return players ? players->GetView(slot) : std::nullopt;
}

}  // namespace kor

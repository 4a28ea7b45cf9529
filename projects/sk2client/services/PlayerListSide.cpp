#include "sk2client/services/PlayerListSide.h"

#include "sk2client/client/OptionWiring.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/login/StoredDisplayName.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "core/log/Logger.h"
#include "core/Time.h"
#include "graphics/animation/SequenceGroupRegistry.h"
#include "graphics/models/Model.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemModels.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/entities/PlayerAppearanceRecord.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/pools/WorldObjectPools.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kor {
namespace {

// What the program's appearance blocks decode with: the worn-slot layout (defaults file 6) and the
// colour and texture-colour palettes (file 3) of the definition manager's appearance sources, and
// worn items' customisations read against their item definitions. The client's item definitions
// carry no team byte and its configuration names no title enumerations: teams stay 0 and titles
// are absent. Refreshed once per message from the definitions part. Main thread.
class ClientAppearanceDefinitions final : public game::AppearanceDefinitions {
public:
    explicit ClientAppearanceDefinitions(ShellHost& shell) : m_shell(shell) {}

    // Null while the definitions are not loaded.
    game::AppearanceDefinitions* Refresh()
    {
        auto* part = m_shell.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        game::AppearanceSources* sources = part && part->IsReady() ? part->GetAppearanceSources() : nullptr;
        if (!sources)
            return nullptr;
        m_manager = part->GetManager();
        m_slotFlags = sources->GetLayout().slotKinds;
        CountsOf(sources->GetPalettes(), &config::GameplayDefaults::colourPalettes, m_colourCounts);
        CountsOf(sources->GetPalettes(), &config::GameplayDefaults::materialPalettes, m_textureCounts);
        return this;
    }

    std::span<const std::int32_t> GetSlotFlags() const override { return m_slotFlags; }
    std::span<const std::int32_t> GetColourCounts() const override { return m_colourCounts; }
    std::span<const std::int32_t> GetTextureColourCounts() const override { return m_textureCounts; }
    std::int32_t GetItemTeam(std::int32_t) const override { return 0; }
    // Null for an item that is not loaded (its record's length is unknown) or a short record.
    shared_ptr<config::ItemCustomisation> DecodeCustomisation(std::int32_t item, io::ByteReader& reader) override
    {
        auto* items = m_manager && m_manager->GetState() == config::DefinitionManager::kLoaded
                          ? dynamic_cast<config::ItemTypeList*>(m_manager->GetList(kItemConfigType))
                          : nullptr;
        const LoadResult* status = nullptr;
        const shared_ptr<config::ItemType> type = items ? items->Get(item, &status) : shared_ptr<config::ItemType>();
        if (!type || (status && !status->IsReady()))
            return {};
        auto customisation = MakeShared<config::WornItemCustomisation>();
        if (!customisation->Decode(*type, reader).complete)
            return {};
        return shared_ptr<config::ItemCustomisation>(customisation);
    }
    std::optional<Variant> GetTitle(bool, std::int32_t) const override { return std::nullopt; }
    // The live environment is the launcher's environment entry 0; the rights are the world login's.
    bool SeesEveryPlayer() const override
    {
        return m_shell.IsEnvironmentEntryZero() && LocalPlayerRightsOf(m_shell).value_or(-1) > 1;
    }

private:
    // One count per palette slot (the size of its first target's palette); none when the file is
    // missing or every palette is empty.
    using PaletteSlots = std::array<config::GameplayDefaults::PaletteSlot, 10>;
    static void CountsOf(const config::GameplayDefaults* defaults, PaletteSlots config::GameplayDefaults::*palettes,
                         std::vector<std::int32_t>& counts)
    {
        counts.clear();
        if (!defaults)
            return;
        bool any = false;
        for (const config::GameplayDefaults::PaletteSlot& slot : defaults->*palettes) {
            counts.push_back(static_cast<std::int32_t>(slot[0].palette.size()));
            any = any || counts.back() != 0;
        }
        if (!any)
            counts.clear();
    }

    ShellHost& m_shell;
    config::DefinitionManager* m_manager = nullptr;
    std::vector<std::int32_t> m_slotFlags;
    std::vector<std::int32_t> m_colourCounts;
    std::vector<std::int32_t> m_textureCounts;
};

// The client's side of the player list. Players in view are moving entities in the current world,
// stepped on the scene manager's cycle. The local player's index is the one the world login gave.
// Appearance blocks decode once the definitions are loaded, and appearance objects read the
// definitions part's appearance sources. The client has no scripted camera yet: players come into
// view only with a world. A local player's appearance name goes to the stored display name.
class ClientPlayerHost final : public game::PlayerListHost {
public:
    explicit ClientPlayerHost(ShellHost& shell) : m_shell(shell), m_context(shell), m_definitions(shell) {}

    std::int32_t GetCycle() const override { return m_cycle; }
    std::uint64_t GetMilliseconds() const override { return kor::GetMilliseconds(); }
    std::int32_t GetLocalPlayerIndex() const override { return LocalPlayerIndexOf(m_shell); }
    shared_ptr<game::Player> MakePlayer(std::int32_t index, std::int32_t level) override
    {
        return MakeMovingEntity<ClientPlayer>(m_context, index, level);
    }
    void RefreshCameraTargets() override {}
    std::int32_t GetSequenceGeneration() const override
    {
        return static_cast<std::int32_t>(game::SequenceGroupRegistry::Get().counter);
    }
    void OnAppearanceGroupDone(const game::Player& player, std::uint32_t group) override
    {
        core::Logger::Get().Write("players: player " + std::to_string(player.GetIndex()) +
                                      "'s appearance waited for sequence group " + std::to_string(group),
                                  kLogInfo);
    }
    void PlaySpotAnim(std::int32_t, game::Player&, const game::SpotAnimPlacement&, const game::SpotAnimRequest&) override {}
    void AddChatMessage(const game::Player&, const std::string&, std::uint8_t) override {}
    game::AppearanceDefinitions* GetAppearanceDefinitions() override { return m_definitions.Refresh(); }
    void StoreLocalPlayerName(const std::string& name) override
    {
        game::StoredDisplayName* stored = m_shell.GetStoredDisplayName();
        if (!stored || stored->Get() == name)
            return;
        if (stored->Set(name))
            core::Logger::Get().Write("players: the local player's display name \"" + name + "\" stored", kLogInfo);
    }
    game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsQuickStart() const override { return false; }
    std::int32_t GetAnimationStep() const override { return 0; }
    const game::NpcList* GetNpcList() const override { return nullptr; }
    shared_ptr<game::PlayerAppearance> MakeAppearance() override
    {
        auto* part = m_shell.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        game::AppearanceSources* sources = part ? part->GetAppearanceSources() : nullptr;
        return sources ? game::MakeAppearanceBuilder(*sources) : shared_ptr<game::PlayerAppearance>();
    }
    // The gameplay defaults' six default ids: the five placeholder kits, then the movement set.
    PlaceholderDefaults GetPlaceholderDefaults() const override
    {
        auto* part = m_shell.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        game::AppearanceSources* sources = part ? part->GetAppearanceSources() : nullptr;
        const config::GameplayDefaults* defaults = sources ? sources->GetPalettes() : nullptr;
        PlaceholderDefaults placeholder;
        if (!defaults)
            return placeholder;
        std::copy_n(std::begin(defaults->defaultIds), placeholder.kits.size(), placeholder.kits.begin());
        placeholder.movementSet = defaults->defaultIds[placeholder.kits.size()];
        return placeholder;
    }

    void SetCycle(std::int32_t cycle) { m_cycle = cycle; }

private:
    ShellHost& m_shell;
    ClientPathingContext m_context;
    ClientAppearanceDefinitions m_definitions;
    std::int32_t m_cycle = 0;
};

class PlayerListPartImpl final : public PlayerListPart {
public:
    explicit PlayerListPartImpl(ShellHost& shell) : m_shell(shell), m_host(shell) {}
    game::PlayerList& GetPlayerList() override { return m_list; }
    // The model and placement follow the tick; the appearance budget with the pending appearances
    // is the frame update's step. The budget is the custom player model option's. The views
    // reports read are published once the tick is done.
    void TickPlayers(std::int32_t cycle, bool budget) override
    {
        m_host.SetCycle(cycle);
        const OptionSwitches& options = OptionSwitches::Get();
        m_list.SetAppearanceBudget(options.customPlayerModelLimit.load(), options.customModelsAllowed.load());
        m_list.Tick(cycle, budget);
        std::map<std::int32_t, PlayerEntityView> views;
        const EntityHighlightFrame highlight = HighlightFrameOf(&m_shell);
        const std::int32_t localIndex = LocalPlayerIndexOf(m_shell);
        for (const std::int32_t index : m_list.GetActive()) {
            const game::PlayerListRecord* record = m_list.GetRecord(index);
            if (!record || !record->entity)
                continue;
            record->entity->PrepareModel(cycle);
            record->entity->UpdateTransform(cycle);
            BuildModel(index, record->entity.Get());
            if (auto* player = dynamic_cast<ClientPlayer*>(record->entity.Get())) {
                // The local player's own silhouette waits for the see-through draw (the plain layer
                // would have to keep its visible part clear): other players only.
                if (index != localIndex)
                    player->UpdateHighlight(highlight, false);
                m_animationLog.Note("player " + std::to_string(index), *player, player->GetModel().GetAnimated());
            }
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
    // The player's appearance builds its model, one step a tick; the first model of each player is
    // logged once, and so is each model built again after a change of its look.
    void BuildModel(std::int32_t index, game::Player* entity)
    {
        auto* player = dynamic_cast<ClientPlayer*>(entity);
        auto* interfaces = m_shell.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        const config::ModelBuildContext* context = interfaces ? interfaces->GetModelBuildContext() : nullptr;
        if (!player || !context || !player->BuildModel(*context))
            return;
        const auto [logged, first] = m_modelsLogged.try_emplace(index, player->GetBuiltLook());
        if (!first) {
            if (logged->second != player->GetBuiltLook()) {
                logged->second = player->GetBuiltLook();
                core::Logger::Get().Write("player " + std::to_string(index) + " model built again for a changed look",
                                          kLogInfo);
            }
            return;
        }
        // An appearance whose parts hold no geometry builds an empty model (nothing is drawn).
        const auto* model = dynamic_cast<const graphics::Model*>(player->GetModel().Get().Get());
        const bool empty = !model || !(model->boundsMin[1] <= model->boundsMax[1]);
        core::Logger::Get().Write("player " + std::to_string(index) + " model built" + (empty ? " (empty)" : ""),
                                  kLogInfo);
    }

    ShellHost& m_shell;
    // By player index: the look version of the model last logged.
    std::map<std::int32_t, std::uint64_t> m_modelsLogged;
    // Each player's first base sequence of each kind once its animation controller has posed it.
    MovementAnimationLog m_animationLog;
    ClientPlayerHost m_host;
    game::PlayerList m_list{m_host};
    mutable std::mutex m_viewMutex;
    std::map<std::int32_t, PlayerEntityView> m_views;
    std::size_t m_inView = 0;
};

}  // namespace

void PlayerListPart::TickPlayers(std::int32_t cycle, bool budget) { GetPlayerList().Tick(cycle, budget); }

void PlayerListPart::UpdatePlayersFrame(std::uint64_t nowMs) { GetPlayerList().UpdateFrame(nowMs); }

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

shared_ptr<game::Player> LocalPlayerEntityOf(ShellHost& host)
{
    const std::int32_t index = LocalPlayerIndexOf(host);
    game::PlayerList* players = index >= 0 ? PlayerListOf(host) : nullptr;
    return players ? players->Find(index) : shared_ptr<game::Player>();
}

std::optional<std::int32_t> LocalPlayerLevelOf(ShellHost& host)
{
    const shared_ptr<game::Player> local = LocalPlayerEntityOf(host);
    return local ? std::optional<std::int32_t>(local->GetCurrentPosition().level) : std::nullopt;
}

std::optional<std::int32_t> LocalPlayerRightsOf(ShellHost& host)
{
    auto* login = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    const game::AccountSession* session = login ? login->GetAccountSession() : nullptr;
    if (!session)
        return std::nullopt;
    return session->worldLogin ? session->accountValue1 : -1;
}

SubsystemHandle MakePlayerListPart(ShellHost& host) { return std::make_unique<PlayerListPartImpl>(host); }

std::optional<PlayerEntityView> FindPlayerEntityView(GameSubsystem* part, std::int32_t slot)
{
    const auto* players = dynamic_cast<const PlayerListPartImpl*>(part);
    return players ? players->GetView(slot) : std::nullopt;
}

}  // namespace kor

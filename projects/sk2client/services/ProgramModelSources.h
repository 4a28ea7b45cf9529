#pragma once

#include "ui/components/models/ModelSources.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kor::game {
class Player;
class PlayerList;
class SequenceSource;
}  // namespace kor::game
namespace kor::config {
class DefinitionManager;
class VariableProvider;
struct ModelBuildContext;
}  // namespace kor::config

namespace kor {

// The model components' sources in the program: items (with their stack variants) and NPCs (the
// body through the NPC's transforms) from the definition manager's lists, built by the definition
// builders with the build context (the program's model builds). The client has no model renderer
// yet: model components build their models and draw nothing. Raw model files, empty models and
// item containers stay absent until the model code exists. Players are the player list's entities
// (with the local player's index from the login); their models build from their appearance objects
// with the build context. Animations play the sequences of the given source. Main thread; the
// manager getter answers null while there is no manager.
class ProgramModelSources final : public ui::ModelSources {
public:
    ProgramModelSources(std::function<config::DefinitionManager*()> manager,
                        const config::ModelBuildContext* context = nullptr,
                        const config::VariableProvider* variables = nullptr,
                        game::SequenceSource* sequences = nullptr);
    ~ProgramModelSources() override;

    bool IsRenderReady() const override;
    // The animation clock in frame units (20 ms), as the tick last wrote it.
    std::uint64_t GetAnimationTick() const override;
    const LoadResult& FetchModelFile(std::int32_t modelId) override;
    shared_ptr<graphics::AssetModel> DecodeModelFile(std::int32_t, std::span<const std::uint16_t>,
                                                     std::span<const std::uint16_t>, std::span<const std::uint16_t>,
                                                     std::span<const std::uint16_t>) override
    {
        return {};
    }
    // Pending while the manager or the item list is not loaded; Failed for an absent item.
    const LoadResult& BuildItem(std::int32_t itemId, std::int64_t amount, bool withLocalAppearance,
                                util::AsyncModel& build, std::int32_t& variantId) override;
    const LoadResult& BuildNpc(bool head, std::int32_t npcId, util::AsyncModel& build,
                              const config::CustomModel* custom) override;
    bool ItemContainerExists(std::int32_t) const override { return false; }
    shared_ptr<graphics::AssetModel> MakeEmptyModel() override { return {}; }
    void KeepTexturesResident(const graphics::AssetModel&) override {}
    // Where the players come from: the local player's index (-1 without one) and the player list
    // (null without one). Without them there are no players.
    struct PlayerLookup {
        std::function<std::int32_t()> localIndex;
        std::function<game::PlayerList*()> list;
    };
    void SetPlayers(PlayerLookup players) { m_players = std::move(players); }
    std::int32_t GetLocalPlayerIndex() const override;
    // What transforming definitions read (null: none transforms).
    const config::VariableProvider* GetVariables() const { return m_variables; }
    // The local index's extra entity, else the entity in view at its slot.
    ui::ModelPlayer* GetLocalPlayer() override;
    // The entity in view at the index; null when there is none.
    ui::ModelPlayer* GetPlayer(std::int32_t index) override;
    // The index's extra entity, made when missing (null for indexes outside 1 to 2047 and the
    // extra players' keys).
    ui::ModelPlayer* GetOrCreatePlayer(std::int32_t index) override;
    // The sequence's frames for the built model, played by a sequence playback; none without a
    // sequence source or for -1.
    shared_ptr<ui::ModelAnimationRequest> RequestAnimation(std::int32_t animationId, ui::FrameSoundHandler) override;

private:
    class EntityModelPlayer;
    // The entity's model player, kept per index and kind (in view, extra) while the entity stays
    // the same; null for no entity.
    ui::ModelPlayer* ModelPlayerOf(std::int32_t index, bool extra, game::Player* entity);

    std::function<config::DefinitionManager*()> m_manager;
    const config::ModelBuildContext* m_context;
    const config::VariableProvider* m_variables;
    game::SequenceSource* m_sequences;
    PlayerLookup m_players;
    std::map<std::pair<std::int32_t, bool>, std::unique_ptr<EntityModelPlayer>> m_modelPlayers;
};

}  // namespace kor

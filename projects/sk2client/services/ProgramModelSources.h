#pragma once

#include "ui/components/models/ModelSources.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kor::game {
class SequenceSource;
}
namespace kor::config {
class DefinitionManager;
class VariableProvider;
struct ModelBuildContext;
}  // namespace kor::config

namespace kor {

// The model components' sources in the program: items (with their stack variants) and NPCs (the
// body through the NPC's transforms) from the definition manager's lists, built by the definition
// builders with the build context. The client has no scene renderer yet, so it gives no context:
// nothing is render-ready and model components draw nothing. Raw model files, empty models,
// players and item containers stay absent until the model and entity code exist. Animations play
// the sequences of the given source. Main thread; the manager getter answers null while there is
// no manager.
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
    std::int32_t GetLocalPlayerIndex() const override { return -1; }
    ui::ModelPlayer* GetLocalPlayer() override { return nullptr; }
    ui::ModelPlayer* GetPlayer(std::int32_t) override { return nullptr; }
    ui::ModelPlayer* GetOrCreatePlayer(std::int32_t) override { return nullptr; }
    // The sequence's frames for the built model, played by a sequence playback; none without a
    // sequence source or for -1.
    shared_ptr<ui::ModelAnimationRequest> RequestAnimation(std::int32_t animationId, ui::FrameSoundHandler) override;

private:
    std::function<config::DefinitionManager*()> m_manager;
    const config::ModelBuildContext* m_context;
    const config::VariableProvider* m_variables;
    game::SequenceSource* m_sequences;
};

}  // namespace kor

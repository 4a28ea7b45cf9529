#pragma once

#include "game/forgeline5/entities/SpotAnimEntity.h"
#include "graphics/animation/ContentSequenceSource.h"

#include <set>
#include <string>

namespace kor::config {
class EffectAnimType;
}

namespace kor {

class ClientEffectEnvironment;
class ShellHost;

// Sequences from the program's definition lists, their frames prepared by its asset workers.
game::ContentSequenceSource MakeProgramSequenceSource(ShellHost& host);

// The effect definition of the id from the program's loaded definition lists: Pending while the
// list loads, Failed for a negative id or one the list does not hold, else Ready with the definition.
const LoadResult& FindEffectAnimType(ShellHost& host, std::int32_t id, shared_ptr<config::EffectAnimType>& effect);

// What spot animations reach of the program: effect definitions and sequences from the loaded
// definition lists, frames from the asset workers, the process's sequence groups and the current
// world's roofs, and models: each spot animation its own copy of its definition's model (built
// through the interface manager's model builds, kept in the definition list's model cache), drawn
// in the game view like an NPC's. Main thread.
class ClientSpotAnimServices final : public game::SpotAnimServices {
public:
    // kind names what the models show in the log ("<kind>: effect N model built (...)", "<kind>:
    // the game view draws a <kind>'s model"), attachmentOwner their particle systems.
    ClientSpotAnimServices(ShellHost& host, ClientEffectEnvironment& world, std::string kind = "spot animation",
                           const char* attachmentOwner = "model attachment");

    const LoadResult& FindEffectAnim(std::int32_t id, game::EffectAnimInfo& info) override;
    const LoadResult& BuildModel(std::int32_t id, shared_ptr<game::AnimatedModel>& model) override;
    game::SequenceSource& GetSequences() override { return m_sequences; }
    game::SequenceGroupRegistry* GetGroups() override { return &game::SequenceGroupRegistry::Get(); }
    std::int32_t FindRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override;
    bool IsRoofSearchOn() override;
    std::int32_t GetVisibleLevelLimit() override;
    bool IsInRoofArea(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override;
    // No audio for world sounds yet: frame sounds of spot animations go unheard.
    void PlaySound(const game::SpotAnimSoundPlay&) override {}
    void SubmitModel(game::AnimatedModel& model, const math::Matrix4& world, graphics::BucketTable* tables,
                     graphics::Renderer& renderer, const graphics::RenderList& list,
                     graphics::EffectRegistry& registry) override;

private:
    // The effect definition: Pending while the lists load, Failed when there is none.
    const LoadResult& FindEffect(std::int32_t id, shared_ptr<config::EffectAnimType>& effect);

    ShellHost& m_host;
    ClientEffectEnvironment& m_world;
    game::ContentSequenceSource m_sequences;
    std::string m_kind;
    const char* m_attachmentOwner;
    // The first model built of each effect, and the first draw, are logged.
    std::set<std::int32_t> m_builtLogged;
    bool m_drawLogged = false;
};

}  // namespace kor

#pragma once

#include "core/SharedPtr.h"
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "graphics/forgeline7/particles/ParticleAttachmentState.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::config {
struct LocEffectAttachment;
}

namespace kor::graphics {
class AttachmentParticleSide;
class ParticleSystemDrawable;
class ParticleSystemManager;
class SceneNode;
}  // namespace kor::graphics

namespace kor::game {

// One effect an owner places in the world: the definition id and the effect's placement (its
// orientation, offset and flags) under the owner's transform: its node's world transform, followed
// at every tick, or without a node the fixed transform given. The node must outlive the placement.
struct WorldEffectPlacement {
    std::int32_t definitionId = -1;
    graphics::ParticleEffectAttachment attachment;
    graphics::SceneNode* node = nullptr;
    math::Matrix4 ownerTransform;
};

// The placements of a scenery definition's effect attachments at a node.
std::vector<WorldEffectPlacement> MakeSceneryEffects(const std::vector<config::LocEffectAttachment>& attachments,
                                                     graphics::SceneNode* node);

class WorldGroundQuery;

// The five level heights the attached emitters' level query gives for the tile whose centre is at
// (fineX, fineZ): the ground of levels 0 to 3 there and level 3's plus 4096. False when level 0 has
// no ready ground there (its square not loaded, or none) or answers -1. Main thread.
bool GetParticleLevelHeights(const WorldGroundQuery& ground, std::int32_t fineX, std::int32_t fineZ,
                             std::int32_t heights[5]);

// The particle systems of a world: those its objects place (kept while the owner keeps them) and
// the retired ones of owners that went away, kept until their particles have died. The game view
// collects the visible ones into its draw buckets each frame. Systems are made by the renderer's
// particle manager; a placement whose definition has not arrived yet is made once it has. Main
// thread.
class WorldParticleSystems {
public:
    WorldParticleSystems();
    ~WorldParticleSystems();
    WorldParticleSystems(const WorldParticleSystems&) = delete;
    WorldParticleSystems& operator=(const WorldParticleSystems&) = delete;

    // Where systems are made; asked each time (null: none now).
    void SetManager(std::function<graphics::ParticleSystemManager*()> manager) { m_manager = std::move(manager); }
    bool HasManager() const { return static_cast<bool>(m_manager); }
    // What the merged models of the world's scenery groups make the particle systems of their
    // emitter and effect attachments through; asked each time (null: none now).
    using AttachmentSideOf = std::function<graphics::AttachmentParticleSide*()>;
    void SetAttachmentSide(AttachmentSideOf side) { m_attachmentSide = std::move(side); }
    graphics::AttachmentParticleSide* GetAttachmentSide() const
    {
        return m_attachmentSide ? m_attachmentSide() : nullptr;
    }
    // The five level heights of the tile whose centre is at a fine point (false: no loaded square
    // answers there), read on the main thread only. Set: each Tick makes the manager's level cache
    // its level query and answers the tiles its attached emitters asked for.
    using LevelHeights = std::function<bool(std::int32_t fineX, std::int32_t fineZ, std::int32_t heights[5])>;
    void SetLevelHeights(LevelHeights heights) { m_levelHeights = std::move(heights); }

    // The owner's effects: each made now when its definition is known, else at a later Tick.
    void Place(const void* owner, const std::vector<WorldEffectPlacement>& effects);
    // The owner's systems and waiting placements go (the systems with their last handle).
    void Remove(const void* owner);
    // The owner's systems go to the retired list: they stop emitting, and those with live particles
    // are drawn until the last one dies.
    void Retire(const void* owner);
    // The owner's systems' world-space particles move by offset (local-space ones and the bounds
    // follow at the next update).
    void Translate(const void* owner, const math::Vector3& offset);

    // Once per scene tick: waiting placements made where their definitions have arrived, finished
    // retired systems dropped, placed systems moved to their nodes, the level heights answered.
    void Tick();

    // The drawables of the systems whose bounds meet the frustum: placed ones, then retired ones;
    // counted as the last visible ones when counted is set (a view's own cull, not its shadow faces').
    void CollectVisible(std::vector<graphics::CulledDrawable>& out, const math::Frustum& frustum, bool counted = true);

    graphics::RetiredParticleSystems& GetRetired() { return m_retired; }
    // Placed systems made, and placements waiting for their definitions.
    std::size_t GetSystemCount() const { return m_placed.size(); }
    std::size_t GetWaitingCount() const { return m_waiting.size(); }
    // Drawables the last CollectVisible gave.
    std::size_t GetLastVisibleCount() const { return m_lastVisible; }
    std::vector<shared_ptr<graphics::ParticleSystem>> GetSystems(const void* owner) const;

private:
    struct Placed {
        const void* owner = nullptr;
        WorldEffectPlacement effect;
        std::unique_ptr<graphics::ParticleSystemDrawable> drawable;
    };
    struct Waiting {
        const void* owner = nullptr;
        WorldEffectPlacement effect;
    };
    // False when the manager cannot make the system (yet).
    bool Make(const void* owner, const WorldEffectPlacement& effect);
    void SyncRetiredDrawables();

    std::function<graphics::ParticleSystemManager*()> m_manager;
    AttachmentSideOf m_attachmentSide;
    LevelHeights m_levelHeights;
    std::vector<Placed> m_placed;
    std::vector<Waiting> m_waiting;
    graphics::RetiredParticleSystems m_retired;
    std::vector<std::unique_ptr<graphics::ParticleSystemDrawable>> m_retiredDrawables;
    std::size_t m_lastVisible = 0;
};

}  // namespace kor::game

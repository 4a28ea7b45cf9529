/*
 * Keeps the particle systems placed in the world, grouped by an opaque owner pointer. Place
 * creates a system for each effect, or parks the effect in a waiting list that Tick tries again.
 * Remove drops an owner's effects at once, while Retire moves its live systems to a retired list
 * from which Tick removes the finished ones. Tick also makes systems follow their nodes, and
 * CollectVisible offers placed and retired systems alike for drawing.
 */
#include "game/forgeline5/world/WorldParticles.h"

#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/scene/SceneTraversal.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/view/SceneParticles.h"

#include <algorithm>

namespace kor::game {

namespace {

// A box that is inverted on one axis or holds a NaN fails, since the comparison is then false; a
// flat box with equal ends passes.
bool HasValidParticleBounds(const math::AABB& bounds)
{
    return bounds.max.x >= bounds.min.x && bounds.max.y >= bounds.min.y && bounds.max.z >= bounds.min.z;
}

}  // namespace

// Makes one placement per attachment, in the same order. Each keeps the raw node pointer, which
// Tick later reads, so the placements must be removed before the node goes. With a null node, the
// placement's own transform is used instead.
std::vector<WorldEffectPlacement> MakeSceneryEffects(const std::vector<config::LocEffectAttachment>& attachments,
                                                     graphics::SceneNode* node)
{
    std::vector<WorldEffectPlacement> effects;
    effects.reserve(attachments.size());
    for (const config::LocEffectAttachment& attachment : attachments) {
        WorldEffectPlacement& effect = effects.emplace_back();
        effect.definitionId = attachment.effectId;
        effect.attachment.orientation = attachment.rotation;
        effect.attachment.offset = {static_cast<float>(attachment.position[0]),
                                    static_cast<float>(attachment.position[1]),
                                    static_cast<float>(attachment.position[2])};
        effect.attachment.flags = attachment.flag;
        effect.node = node;
    }
    return effects;
}

// Fills the heights of four levels and a ceiling above them. Without ready ground on level 0 it
// returns false and writes nothing; a higher level that is not ready gets -1. A ground height of
// -1 also returns false, but after the array has been filled.
bool GetParticleLevelHeights(const WorldGroundQuery& ground, std::int32_t fineX, std::int32_t fineZ,
                             std::int32_t heights[5])
{
    for (std::int32_t level = 0; level < 4; ++level) {
        std::int32_t height = -1;
        const LoadResult& result = ground.GetGroundHeight(height, level, fineX, fineZ, 0, 0);
        if (level == 0 && !result.IsReady())
            return false;
        heights[level] = result.IsReady() ? height : -1;
    }
    // The ceiling is measured from the top level: a height of 1000 gives 5096, and a missing level
    // of -1 gives 4095.
    heights[4] = heights[3] + 4096;
    return heights[0] != -1;
}

WorldParticleSystems::WorldParticleSystems() = default;
// The manager's level cache stays its level query when the world goes (the manager may be gone
// already; the cache lives as long as it does): the next world's ticks answer its tiles afresh.
WorldParticleSystems::~WorldParticleSystems() = default;

// Returns false without placing anything when there is no manager, the definition is not found or
// no system could be created, so the same effect can be tried again later.
bool WorldParticleSystems::Make(const void* owner, const WorldEffectPlacement& effect)
{
    graphics::ParticleSystemManager* manager = m_manager ? m_manager() : nullptr;
    if (manager == nullptr || !manager->Definitions().Get(effect.definitionId))
        return false;
    graphics::ParticleAttachmentState state;
    state.m_attachment = MakeShared<graphics::ParticleAttachmentRecord>();
    state.m_attachment->definitionId = effect.definitionId;
    // A node's current transform takes precedence over the one stored with the placement.
    state.SetFromEffectAttachment(effect.attachment,
                                  effect.node != nullptr ? effect.node->GetWorldTransform() : effect.ownerTransform);
    shared_ptr<graphics::ParticleSystem> system = manager->CreateSystem(std::move(state));
    if (!system)
        return false;
    // The drawable is held by pointer, so its address stays the same when m_placed grows or is
    // compacted.
    m_placed.push_back({owner, effect, std::make_unique<graphics::ParticleSystemDrawable>(std::move(system))});
    return true;
}

void WorldParticleSystems::Place(const void* owner, const std::vector<WorldEffectPlacement>& effects)
{
    for (const WorldEffectPlacement& effect : effects) {
        if (!Make(owner, effect))
            m_waiting.push_back({owner, effect});
    }
}

// Clears the waiting effects too; otherwise a later Tick could create a system for an owner that
// has gone.
void WorldParticleSystems::Remove(const void* owner)
{
    std::erase_if(m_placed, [owner](const Placed& placed) { return placed.owner == owner; });
    std::erase_if(m_waiting, [owner](const Waiting& waiting) { return waiting.owner == owner; });
}

void WorldParticleSystems::Retire(const void* owner)
{
    // The handles are copied first because Remove destroys the drawables they are read from.
    // Effects still waiting have no system to retire and are simply dropped.
    std::vector<shared_ptr<graphics::ParticleSystem>> systems = GetSystems(owner);
    Remove(owner);
    m_retired.RetireSystems(systems);
}

void WorldParticleSystems::Translate(const void* owner, const math::Vector3& offset)
{
    for (Placed& placed : m_placed)
        if (placed.owner == owner)
            placed.drawable->GetSystem()->Translate(offset);
}

std::vector<shared_ptr<graphics::ParticleSystem>> WorldParticleSystems::GetSystems(const void* owner) const
{
    std::vector<shared_ptr<graphics::ParticleSystem>> systems;
    for (const Placed& placed : m_placed)
        if (placed.owner == owner)
            systems.push_back(placed.drawable->GetSystem());
    return systems;
}

// Waiting effects are retried first, so a system created in this tick is also placed at its node
// by the loop at the end.
void WorldParticleSystems::Tick()
{
    if (!m_waiting.empty()) {
        std::vector<Waiting> waiting;
        // The list is swapped out so that effects which fail again can be appended to m_waiting
        // without disturbing the loop; they keep their order.
        waiting.swap(m_waiting);
        for (Waiting& entry : waiting)
            if (!Make(entry.owner, entry.effect))
                m_waiting.push_back(std::move(entry));
    }
    m_retired.RemoveFinished();
    if (m_levelHeights) {
        if (graphics::ParticleSystemManager* manager = m_manager ? m_manager() : nullptr) {
            // Set on each tick because the manager is looked up afresh and may not be the one from
            // the tick before.
            manager->SetLevelQuery(&manager->GetLevelCache());
            manager->GetLevelCache().Resolve(m_levelHeights);
        }
    }
    // Placements that follow a node sit where it is now (it may have joined the tree or moved).
    for (Placed& placed : m_placed)
        if (placed.effect.node != nullptr)
            placed.drawable->GetSystem()->m_attachmentState.SetFromEffectAttachment(
                placed.effect.attachment, placed.effect.node->GetWorldTransform());
}

// Keeps one drawable per retired system, in the same order. They are rebuilt only when the list
// differs, so their addresses hold while it stays the same.
void WorldParticleSystems::SyncRetiredDrawables()
{
    const std::vector<shared_ptr<graphics::ParticleSystem>>& systems = m_retired.Systems();
    // The sizes are compared first because std::equal reads as many drawables as there are
    // systems.
    const bool same = systems.size() == m_retiredDrawables.size() &&
                      std::equal(systems.begin(), systems.end(), m_retiredDrawables.begin(),
                                 [](const shared_ptr<graphics::ParticleSystem>& system,
                                    const std::unique_ptr<graphics::ParticleSystemDrawable>& drawable) {
                                     return drawable->GetSystem().Get() == system.Get();
                                 });
    if (same)
        return;
    m_retiredDrawables.clear();
    for (const shared_ptr<graphics::ParticleSystem>& system : systems)
        m_retiredDrawables.push_back(std::make_unique<graphics::ParticleSystemDrawable>(system));
}

// Appends raw pointers to drawables owned here, so the output must be used before an owner is
// removed or the retired drawables are rebuilt.
void WorldParticleSystems::CollectVisible(std::vector<graphics::CulledDrawable>& out, const math::Frustum& frustum,
                                          bool counted)
{
    const std::size_t before = out.size();
    const auto collect = [&](graphics::ParticleSystemDrawable& drawable) {
        const graphics::ParticleSystem& system = *drawable.GetSystem();
        if (system.m_particleCount == 0 || !HasValidParticleBounds(system.m_bounds) ||
            !graphics::IsBoxInsidePlanes(frustum, system.m_bounds))
            return;
        out.push_back({&drawable, nullptr});
    };
    for (Placed& placed : m_placed)
        collect(*placed.drawable);
    SyncRetiredDrawables();
    for (const std::unique_ptr<graphics::ParticleSystemDrawable>& drawable : m_retiredDrawables)
        collect(*drawable);
    // Counts only what this call added, as out may already hold other drawables. An uncounted view
    // leaves the last figure alone.
    if (counted)
        m_lastVisible = out.size() - before;
}

}  // namespace kor::game

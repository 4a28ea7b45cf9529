#include "game/forgeline5/world/SceneryEntity.h"

#include "game/forgeline5/world/scene/SceneNode.h"

namespace kor::game {

const LoadResult& SceneryModelSide::BuildModel(SceneryEntity&, bool) { return LoadResult::Ready(); }

std::uint8_t SceneryModelSide::TestFootprint(const SceneryPlacement&, const WorldTileFlags*, std::int32_t, std::int32_t)
{
    return 0;
}

void SceneryModelSide::UpdateOccupancy(SceneryEntity&, std::int32_t) {}

SceneryModelSide& SceneryModelSide::Null()
{
    static SceneryModelSide side;
    return side;
}

SceneryEntity::SceneryEntity(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                             const SceneryEntityPlacement& placement, SceneryModelSide* models,
                             shared_ptr<LocationChange> change)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::Scenery), placement.level),
      m_placement(placement), m_models(models ? models : &SceneryModelSide::Null()), m_change(std::move(change))
{
    if (m_node) {
        m_node->localPosition = {(static_cast<float>(placement.cellX) + 0.5f) * 512.0f, 0.0f,
                                 (static_cast<float>(placement.cellZ) + 0.5f) * 512.0f};
        m_node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    }
}

void SceneryEntity::BuildModel(bool lastTickOfFrame)
{
    if (GetLoadState() == 0)
        return;
    const LoadResult& result = m_models->BuildModel(*this, lastTickOfFrame);
    if (result.IsPending())
        return;
    // A model that cannot be built leaves the entity without one: it still counts as loaded.
    m_modelLevel = result.IsReady() ? kModelHeld : 0;
    SetLoadState(0);
}

void SceneryEntity::ReleaseFromWorld()
{
    m_modelLevel = 0;
    SetLoadState(kNothingLoaded);
}

SceneryPlacement SceneryEntity::GetWorldPlacement() const
{
    SceneryPlacement out;
    out.level = m_placement.level;
    out.tileX = m_placement.worldTileX;
    out.tileZ = m_placement.worldTileZ;
    out.shape = m_placement.shape;
    out.rotation = m_placement.rotation;
    out.locationId = m_placement.definitionId;
    return out;
}

}  // namespace kor::game

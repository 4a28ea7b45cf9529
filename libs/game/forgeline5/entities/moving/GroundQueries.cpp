/*
 * Answers ground height questions for an entity through its world's tile flag and ground queries,
 * raising the level on bridge tiles, and builds marker entities at a given point.
 */
#include "game/forgeline5/entities/moving/GroundQueries.h"

#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

namespace kor::game {

std::int32_t GetEffectiveLevel(const Entity& entity, std::int32_t fineX, std::int32_t fineZ)
{
    const std::int32_t level = entity.GetLevel();
    const WorldServices* world = entity.GetOwnerWorld().Get();
    const WorldTileFlags* flags = world ? world->GetTileFlagsQuery() : nullptr;
    if (!flags)
        return level;
    // The flags are read on level 1 whatever the entity's own level. Dividing by 512 turns fine
    // units into tiles: 5200 is tile 10.
    const std::int32_t bits = flags->GetTileFlags(1, fineX / 512, fineZ / 512);
    // -1 has every bit set and would pass the bridge test, so it is ruled out first. On a bridge
    // tile level 0 becomes 1.
    return bits != -1 && (bits & WorldTileFlags::kBridge) ? level + 1 : level;
}

float GetGroundHeightAtPoint(const Entity& entity, const math::Vector3& point, std::int32_t heightKind)
{
    const WorldServices* world = entity.GetOwnerWorld().Get();
    const WorldGroundQuery* ground = world ? world->GetGroundQuery() : nullptr;
    if (!ground)
        return -1.0f;
    const auto x = static_cast<std::int32_t>(point.x);
    const auto z = static_cast<std::int32_t>(point.z);
    // Preset so that a query that writes no height gives -1, the same answer as a missing world or
    // ground query.
    std::int32_t height = -1;
    ground->GetGroundHeight(height, GetEffectiveLevel(entity, x, z), x, z, 0, heightKind);
    return static_cast<float>(height);
}

float GetGroundHeightAt(const Entity& entity, std::int32_t dx, std::int32_t dz, std::int32_t heightKind)
{
    graphics::SceneNode* node = entity.GetNode();
    const math::Vector3 at = node ? node->GetWorldPosition() : math::Vector3{};
    // The sum is cut to whole units, toward zero: dx 100 at x 5120.75 gives 5220. Without a node
    // the offsets count from the origin.
    const math::Vector3 point{static_cast<float>(static_cast<std::int32_t>(static_cast<float>(dx) + at.x)), 0.0f,
                              static_cast<float>(static_cast<std::int32_t>(static_cast<float>(dz) + at.z))};
    return GetGroundHeightAtPoint(entity, point, heightKind);
}

shared_ptr<Entity> MakeMarkerEntity(std::int32_t fineX, std::int32_t fineZ, std::int32_t height,
                                    shared_ptr<WorldServices> world)
{
    graphics::SceneNode* node = graphics::SceneNode::Create(0);
    if (!node)
        return {};
    const math::Vector3 position{static_cast<float>(fineX), static_cast<float>(height), static_cast<float>(fineZ)};
    // The node is marked dirty only on a real change, so a marker at the origin causes no update.
    if (!(node->localPosition == position)) {
        node->localPosition = position;
        node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    }
    const math::Quaternion identity{};
    const math::Quaternion& rotation = node->localRotation;
    if (rotation.x != identity.x || rotation.y != identity.y || rotation.z != identity.z || rotation.w != identity.w) {
        node->localRotation = identity;
        node->MarkDirtyRecursive(graphics::SceneNode::kAllChanged);
    }
    auto marker = MakeShared<Entity>(node, std::move(world), static_cast<std::int8_t>(EntityKind::ScriptedObject), 0);
    // The owner can be set only now, because the entity is built from the node and has to exist
    // first.
    node->SetOwner(marker.Get());
    return marker;
}

}  // namespace kor::game

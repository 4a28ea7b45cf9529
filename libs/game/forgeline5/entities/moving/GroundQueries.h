#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/Entity.h"

#include <cstdint>

// What every entity kind asks of the ground under it: the level it effectively stands on (one higher
// on a bridge tile) and the ground height there. Heights come in kinds 0 (bare ground), 1 (plus the
// tile's first raise) and 2 (plus the larger raise). Main thread.
namespace kor::game {

// The entity's level, one higher when its world's level-1 flags of the tile (x / 512, z / 512,
// truncated toward zero) are known and mark a bridge. Without a world, the entity's own level.
std::int32_t GetEffectiveLevel(const Entity& entity, std::int32_t fineX, std::int32_t fineZ);

// The world's ground height at the point (y unused) on the effective level; -1.0 without a world
// or a world without ground.
float GetGroundHeightAtPoint(const Entity& entity, const math::Vector3& point, std::int32_t heightKind);

// As GetGroundHeightAtPoint at the entity's node world position offset by (dx, dz).
float GetGroundHeightAt(const Entity& entity, std::int32_t dx, std::int32_t dz, std::int32_t heightKind);

// The camera's focus marker: a bare entity of kind 255 on level 0 whose node (under no parent)
// stands at (fineX, height, fineZ) with no rotation. Null only when no scene node can be made.
shared_ptr<Entity> MakeMarkerEntity(std::int32_t fineX, std::int32_t fineZ, std::int32_t height,
                                    shared_ptr<WorldServices> world);

}  // namespace kor::game

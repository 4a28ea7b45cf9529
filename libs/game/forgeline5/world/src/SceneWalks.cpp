/*
 * Walks a scene-node tree, handling a node's owner before going down to its children, and relights
 * a map square when one of the given boxes reaches it.
 */
#include "game/forgeline5/world/SceneWalks.h"

#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/scene/SceneNode.h"

namespace kor::game {
namespace {

// The comparisons include equality, so boxes that only share a face count as touching: x ranges 0
// to 512 and 512 to 1024 do.
bool SceneWalkBoxesTouch(const math::AABB& a, const math::AABB& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

}  // namespace

void SceneWalk::ClearDrawLists(graphics::SceneNode* node)
{
    if (!node)
        return;
    if (graphics::SceneNodeOwner* owner = node->GetOwner())
        owner->ClearDrawList();
    for (graphics::SceneNode* child : node->GetChildren())
        ClearDrawLists(child);
}

void SceneWalk::PrepareModels(graphics::SceneNode* node, const PrepareContext& context)
{
    if (!node)
        return;
    if (graphics::SceneNodeOwner* owner = node->GetOwner())
        owner->Update(context.renderer, context.now, node->GetWorldTransform());
    for (graphics::SceneNode* child : node->GetChildren())
        PrepareModels(child, context);
}

bool RelightSquareUnderBoxes(MapSquare& square, std::span<const math::AABB> boxes)
{
    graphics::SceneNode* node = square.GetNode();
    if (!node)
        return false;
    const math::AABB& bounds = node->GetWorldBounds();
    for (const math::AABB& box : boxes) {
        if (SceneWalkBoxesTouch(bounds, box)) {
            // The result tells whether a box touched the square, so it is true even without a
            // light set. Returning at the first hit relights once, however many boxes overlap.
            if (SquareLightSet* lights = square.GetLightSet().get())
                lights->Relight();
            return true;
        }
    }
    return false;
}

}  // namespace kor::game

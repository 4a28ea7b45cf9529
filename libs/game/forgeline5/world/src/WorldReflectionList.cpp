/*
 * Finds the water in view and sets up the planar reflection for it. FindWater searches the world
 * with the render list's camera and yields a height, from which Update sets the clip plane before
 * it runs the base update.
 */
#include "game/forgeline5/world/WorldReflectionList.h"

#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/shaders/effects/EffectRegistry.h"

namespace kor::game {

bool WorldReflectionList::FindWater(const graphics::RenderList& list, std::int32_t& height)
{
    if (m_world == nullptr)
        return false;
    graphics::ViewListCamera camera;
    camera.frustum = list.m_frustum;
    camera.viewProjection = list.m_view.viewProjection;
    graphics::FocusPiece piece;
    math::AABB screenBox = math::AABB::Empty();
    if (!m_search.FindFocusPiece(piece, *m_world, camera, screenBox) || piece.terrain == nullptr)
        return false;
    const std::int32_t value = graphics::FocusPlaneRenderList::TileValueAtFocus(piece, m_focus);
    if (value == MapSquareTerrain::kNoTileValue)
        return false;
    graphics::SceneNode* node = piece.terrain->GetNode();
    // The tile value is relative to the terrain's node, whose y is cut to an integer: 120 on a
    // node at 300.7 gives 420.
    height = value + (node != nullptr ? static_cast<std::int32_t>(node->GetWorldPosition().y) : 0);
    return true;
}

void WorldReflectionList::Update(graphics::EffectRegistry& registry, const graphics::RenderList& list)
{
    std::int32_t height = 0;
    // When no water is found, the previous height and plane remain and only the flag changes.
    m_enabled = FindWater(list, height);
    if (m_enabled) {
        m_waterHeight = height;
        // The mirrored scene is cut at the surface it is mirrored in.
        m_clipPlane = {0.0f, 1.0f, 0.0f, -(static_cast<float>(height) + kMirrorLift)};
    }
    PlanarReflectionList::Update(registry, list);
}

}  // namespace kor::game

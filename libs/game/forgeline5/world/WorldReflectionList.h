#pragma once

#include "core/math/Vector.h"
#include "graphics/view/WaterViewLists.h"
#include "game/forgeline5/world/FocusPlaneRenderList.h"

#include <cstdint>

namespace kor::game {

class World;

// The world view's planar reflection list: before each set-up it looks for water in the square
// terrain nearest the world's focus among those the camera sees (the flat water tile nearest the
// focus) and reflects the scene in that surface, clipped at it; without water the list is off for
// the frame. Main thread.
class WorldReflectionList final : public graphics::PlanarReflectionList {
public:
    explicit WorldReflectionList(graphics::Renderer& renderer) : PlanarReflectionList(renderer) {}

    // The world and its focus point for the next frames (no world: no water is found).
    void SetFocus(World* world, const math::Vector3& focus)
    {
        m_world = world;
        m_focus = focus;
        m_search.SetWorld(world, focus);
    }
    void Update(graphics::EffectRegistry& registry, const graphics::RenderList& list) override;

    // The water surface under the view's focus: its height, false when the terrain the camera sees
    // nearest the focus holds no water.
    bool FindWater(const graphics::RenderList& list, std::int32_t& height);

private:
    World* m_world = nullptr;
    math::Vector3 m_focus;
    graphics::FocusPlaneRenderList m_search;
};

}  // namespace kor::game

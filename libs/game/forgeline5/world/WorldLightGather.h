#pragma once

#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/WorldView.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kor::game {

class World;

// The world's loaded squares as the world view's light gathering reads them: each square with a
// light set offers its own, neighbours' and world lights. Refresh once a frame before the view draws.
// Main thread.
class WorldLightGatherSource final : public LightGatherSource {
public:
    explicit WorldLightGatherSource(World& world) : m_world(world) {}

    // The squares and their lights as they are now.
    void Refresh();

    bool GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX,
                         std::int32_t& maxZ) const override;
    std::int32_t GetDrawDistanceLevel() const override { return WorldView::kMaxLightLevel; }
    GatherSquare* GetSquare(std::int32_t x, std::int32_t z) override;
    std::vector<math::Vector4>* FindSquareLightList(std::uint32_t id) override;
    bool NeedsUpdate(const math::AABB&) override { return true; }

private:
    // A square light as the gathering reads it.
    class Light final : public GatherLight {
    public:
        explicit Light(shared_ptr<SquarePointLight> light) : m_light(std::move(light)) {}
        math::Vector3 GetPosition() override { return m_light->UpdateShadowPosition(); }
        float GetRadius() const override { return m_light->GetShadowRadius(); }
        math::AABB GetWorldBounds() override;
        void SetVisible(bool) override {}
        void SetScreenData(const std::array<std::int32_t, 4>&) override {}
        kor::shared_ptr<graphics::ShadowLight> GetShadowLight() override { return m_light; }

    private:
        shared_ptr<SquarePointLight> m_light;
    };

    World& m_world;
    std::int32_t m_minX = 0;
    std::int32_t m_minZ = 0;
    std::int32_t m_maxX = -1;
    std::int32_t m_maxZ = -1;
    std::map<std::pair<std::int32_t, std::int32_t>, GatherSquare> m_squares;
    std::map<std::uint32_t, std::vector<math::Vector4>> m_lightLists;
    std::vector<Light> m_lights;
};

}  // namespace kor::game

#pragma once

#include "core/math/AABB.h"
#include "core/math/Vector.h"
#include "graphics/view/SceneView.h"

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace kor::graphics {
class SceneNode;
}

namespace kor::game {

class World;

// One point light a square lists, as the gathering reads and marks it.
class GatherLight {
public:
    virtual ~GatherLight() = default;
    // The node's position plus the light's offset.
    virtual math::Vector3 GetPosition() = 0;
    virtual float GetRadius() const = 0;
    virtual math::AABB GetWorldBounds() = 0;
    virtual void SetVisible(bool visible) = 0;
    // The light's screen rectangle in viewport pixels (x0, y0, x1, y1).
    virtual void SetScreenData(const std::array<std::int32_t, 4>& data) = 0;
    // The light as the shadow selection reads it (null: it never casts).
    virtual kor::shared_ptr<graphics::ShadowLight> GetShadowLight() { return {}; }
};

// One square slot of the world's grid as the gathering reads it: the wanted detail level, the
// no-data and light-set flags, the node's world box and the square's three light lists (own,
// neighbours' and world lights).
struct GatherSquare {
    std::int32_t wantedLevel = 0;
    bool noData = false;
    bool lightSet = false;
    math::AABB bounds;
    std::array<std::vector<GatherLight*>, 3> lists;
};

// The world side of the point-light gathering. Main thread.
class LightGatherSource {
public:
    virtual ~LightGatherSource() = default;
    // False without a grid; else its inclusive square bounds.
    virtual bool GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX,
                                 std::int32_t& maxZ) const = 0;
    // The highest detail level the draw distance allows.
    virtual std::int32_t GetDrawDistanceLevel() const = 0;
    // The square entity of grid slot (x, z) counted from the minimum corner, or null.
    virtual GatherSquare* GetSquare(std::int32_t x, std::int32_t z) = 0;
    // The light grid's per-square list of {x, y, z, radius} for id ((z << 8) | x), or null when it
    // keeps none.
    virtual std::vector<math::Vector4>* FindSquareLightList(std::uint32_t id) = 0;
    // The current frame-ring entry's verdict on a light with these bounds: whether it needs an
    // update this frame.
    virtual bool NeedsUpdate(const math::AABB& bounds) = 0;
};

// The world adapter of a view: the scene root's cull, the fog colour and the sun-shadow factor.
class WorldSceneAdapter final : public graphics::WorldScene {
public:
    explicit WorldSceneAdapter(World& world) : m_world(world) {}

    // The drawables among the owners of the visible nodes (an owner that is not a render object
    // draws nothing through the view).
    void CollectVisible(std::vector<graphics::CulledDrawable>& out, std::uint32_t frame, const math::Frustum& frustum,
                        std::int32_t slot, const graphics::NodeVisibilityTest& test) override;
    math::Vector4 GetFogColour() const override;
    float GetSunShadowFactor() const override { return m_sunShadowFactor; }

    // The environment's factor for the frame.
    float m_sunShadowFactor = 1.0f;
    // Drawables the view draws beside the world's nodes, unculled (the light-probe display).
    std::vector<graphics::RenderObject*> m_extraDrawables;
    // Nodes the last cull kept (with or without a drawable).
    std::size_t GetLastVisibleNodes() const { return m_lastVisibleNodes; }

private:
    World& m_world;
    std::size_t m_lastVisibleNodes = 0;
};

// The view through which the world is drawn: the scene view with the world's bucket lists that,
// once a frame, gathers the point lights of the 5 x 5 squares around the camera, rebuilds the light
// grid's per-square lists and hands the shadow candidates on. Main thread.
class WorldView : public graphics::SceneView {
public:
    // Square side in fine units.
    static constexpr float kSquareSize = 32768.0f;
    // Squares gathered on each side of the camera's.
    static constexpr std::int32_t kGatherReach = 2;
    // Detail levels above this give no lights.
    static constexpr std::int32_t kMaxLightLevel = 3;

    WorldView(graphics::Renderer& renderer, graphics::ViewPasses passes, std::size_t updaterCapacity = 2048,
              std::size_t objectCapacity = 0);

    void SetLightSource(LightGatherSource* source) { m_lights = source; }

    // Hands the reflection view the world and its fog colour, then the base frame.
    void Render(render::RenderTarget_OGL* colourTarget,
                const kor::shared_ptr<render::RenderTarget_OGL>* normalDepthTarget, graphics::WorldScene* world,
                std::uint32_t frame, std::int32_t cullingSlot, graphics::EffectRegistry& registry,
                graphics::ViewSkyBox* skyBox, const std::vector<kor::shared_ptr<graphics::ShadowLight>>* candidateLights,
                bool depthPrepared, const graphics::ViewRecord& view, const render::Viewport* viewport,
                const float* clearColour, std::uint32_t clearMask, std::uint32_t flags) override;
    void GatherPointLights(graphics::EffectRegistry& registry, const graphics::RenderList& list,
                           graphics::WorldScene* world) override;

    // The frame's shadow candidates, in the order they were offered.
    const std::vector<GatherLight*>& GetCandidates() const { return m_candidates; }
    // Lights appended to per-square lists this frame.
    std::size_t GetGatheredLights() const { return m_gathered; }

protected:
    // The view's shadow-candidate test of the light's shadow side, which it scores when it passes;
    // false without one or without the POINT_LIGHT_SHADOWS effect.
    virtual bool IsShadowCandidate(GatherLight& light, const graphics::RenderList& list);
    // The view's shadow selection over the candidates' shadow sides.
    virtual void GatherShadowLights(graphics::EffectRegistry& registry, const graphics::RenderList& list,
                                    const std::vector<GatherLight*>& candidates);

private:
    void OfferLight(GatherLight& light, const graphics::RenderList& list, std::vector<math::Vector4>& squareList);

    LightGatherSource* m_lights = nullptr;
    std::vector<GatherLight*> m_candidates;
    std::unordered_set<GatherLight*> m_offered;
    std::size_t m_gathered = 0;
    graphics::PointLightShadowsEffect* m_shadowsEffect = nullptr;
    std::vector<kor::shared_ptr<graphics::ShadowLight>> m_shadowCandidates;
    // The lights scored last frame, whose marks the next gathering clears first.
    std::vector<kor::weak_ptr<graphics::ShadowLight>> m_lastScored;
};

}  // namespace kor::game

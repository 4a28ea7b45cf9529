#pragma once

#include "core/math/Frustum.h"
#include "core/math/Vector.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/SceneView.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

class DrawList;
class SunShadowPass;

// Whether a node can throw a sun shadow into the camera's view while cascade `cascade` collects: its
// oriented box against the cascade's frustum (stored in the node's byte for the slot); from cascade
// 3 on, a node wholly inside the cascade and wholly inside a cascade at least two finer is left to
// that one; then the segment from the box's centre to where its shadow meets the ground (17.5 % past
// y = 0) against the camera's planes, with a slack of 0.825 of the box's half diagonal. A sun at the
// horizon has no ground point: the node is kept.
struct SunShadowVisibility {
    static constexpr float kGroundReach = 1.175f;
    static constexpr float kRadiusScale = 0.825f;

    const math::Frustum* camera = nullptr;
    math::Vector3 sunDirection{0.0f, -1.0f, 0.0f};
    std::int32_t cascade = 0;
    bool operator()(std::uint8_t* classification, math::Vector4* parameters, const math::Frustum& frustum, int slot,
                    const math::AABB& worldBox, const math::OBB& worldOrientedBox) const;
};

// The sun's shadow cascades of one view. Update decides whether last frames' cascades may be kept (the
// camera moved less than 12.5 units and did not turn, the sun is not moving) and places the cascades;
// Render clears the atlas when nothing is kept, collects for every cascade due the nodes that can
// shadow the view and draws them with the cascade's pass, then fills and uploads the
// "SunlightShadows" constants. Nothing while SUNLIGHT_SHADOWS is off or the effect has no maps. Main
// thread.
class SunShadowCasterList final : public ViewExtension {
public:
    static constexpr float kMoveLimit = 12.5f;
    static constexpr std::int32_t kFirstSlot = 2;

    SunShadowCasterList(SceneView& view, Renderer& renderer);
    ~SunShadowCasterList() override;

    void Update(EffectRegistry& registry, const RenderList& list) override;
    void Render(render::RenderContext* context, std::uint32_t frame, std::int32_t zero, EffectRegistry& registry,
                const RenderList& list, WorldScene* world) override;

    // The camera of the last frame the reuse test compares with (the view's own by default; not owned).
    void SetPreviousCamera(const ViewRecord* previous) { m_previous = previous; }
    bool GetReuse() const { return m_reuse; }
    const std::array<std::uint32_t, 4>& GetCounters() const { return m_counters; }
    const math::Vector3& GetSunDirection() const { return m_sunDirection; }
    // Cascades drawn in the last Render and whether it cleared the whole atlas.
    std::int32_t GetCascadesDrawn() const { return m_cascadesDrawn; }
    // Of those, the cascades that left out casters hidden in the view's reprojected grid.
    std::int32_t GetCascadesTested() const { return m_cascadesTested; }
    bool ClearedAtlas() const { return m_clearedAtlas; }
    // The split weight for a view scale: (scale / 0.2 rounded, halves away from zero) x 0.2 x base.
    static float ScaledSplitLambda(float scale, float baseLambda);

private:
    SceneView& m_view;
    const ViewRecord* m_previous;
    std::unique_ptr<DrawList> m_drawList;
    std::vector<CulledDrawable> m_items;
    RenderList m_list;
    math::Vector3 m_sunDirection{0.0f, -1.0f, 0.0f};
    std::array<std::uint32_t, 4> m_counters{};
    bool m_reuse = false;
    bool m_hasPrevious = false;
    float m_splitLambdaScale = 1.0f;
    std::int32_t m_cascadesDrawn = 0;
    std::int32_t m_cascadesTested = 0;
    bool m_clearedAtlas = false;
};

}  // namespace kor::graphics

#pragma once

#include "core/math/Frustum.h"
#include "core/math/Vector.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/SceneView.h"
#include "hal/render/view/ViewTransforms.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

class DrawList;

// The scene mirrored in a horizontal water plane, drawn into the planar reflection effect's map.
// Update (while enabled and REFLECTION is on) reflects the camera in the plane 25 units above the
// water height and hands the mirrored view to the effect; Render draws the reflection pass into the
// map without shadows, caustics, refraction, ambient occlusion or HDR scaling, clipped at the
// plane. Main thread.
class PlanarReflectionList : public ReflectionViewExtension {
public:
    static constexpr float kMirrorLift = 25.0f;
    static constexpr std::int32_t kCollectSlot = 7;

    explicit PlanarReflectionList(Renderer& renderer);
    ~PlanarReflectionList() override;

    void Update(EffectRegistry& registry, const RenderList& list) override;
    void Render(render::RenderContext* context, std::uint32_t frame, std::int32_t zero, EffectRegistry& registry,
                const RenderList& list, WorldScene* world) override;
    void SetWorld(WorldScene* world, const math::Vector4& fogColour) override;
    std::int32_t GetWaterHeight() const override { return m_waterHeight; }

    // The mirrored camera of a view (its eye and the point 1,000 along its forward axis reflected in
    // y = planeY, its up axis with y negated).
    static math::Matrix4 MirroredView(const ViewRecord& camera, float planeY);

    bool m_enabled = true;
    std::int32_t m_waterHeight = 0;
    render::ViewTransforms m_view{};
    math::Frustum m_frustum;
    math::Vector4 m_clipPlane{0.0f, 1.0f, 0.0f, 0.0f};
    math::Vector4 m_clearColour;
    // Reflection renders run (tests).
    std::int32_t m_renders = 0;

private:
    Renderer& m_renderer;
    std::unique_ptr<DrawList> m_drawList;
    std::vector<CulledDrawable> m_items;
    RenderList m_list;
    // Whether the last render drew the view's sky (a change is logged).
    bool m_skyShown = false;
};

// The caustics of one view: Update (with CAUSTICS on) puts a camera 10,000 above the water plane at
// the point 7,500 ahead of the view, looking straight down, and hands it to the caustics effect;
// Render draws the caustics pass into the effect's compute target and again, stencilled, into its
// float target, without reflection or shadows. Main thread.
class CausticsList : public ViewExtension {
public:
    static constexpr float kAhead = 7500.0f;
    static constexpr float kHeight = 10000.0f;

    explicit CausticsList(Renderer& renderer);
    ~CausticsList() override;

    void Update(EffectRegistry& registry, const RenderList& list) override;
    void Render(render::RenderContext* context, std::uint32_t frame, std::int32_t zero, EffectRegistry& registry,
                const RenderList& list, WorldScene* world) override;
    void SetWaterHeight(std::int32_t height) override { m_planeHeight = height; }

    std::int32_t m_planeHeight = 0;
    math::Vector3 m_position;
    math::Matrix4 m_camera;
    render::ViewTransforms m_view{};
    math::Frustum m_frustum;
    // Caustics pass renders run (tests).
    std::int32_t m_renders = 0;

private:
    Renderer& m_renderer;
    std::unique_ptr<DrawList> m_drawList;
    std::vector<CulledDrawable> m_items;
    RenderList m_list;
};

// Gives the refraction effect a copy target of the view's size each frame; when none can be made,
// REFRACTION and TRANSBLURENCY are off for that frame and on again for the next try. Main thread.
class RefractionTargetList : public ViewExtension {
public:
    explicit RefractionTargetList(Renderer& renderer) : m_renderer(renderer) {}

    void Update(EffectRegistry& registry, const RenderList& list) override;
    void Render(render::RenderContext*, std::uint32_t, std::int32_t, EffectRegistry&, const RenderList&,
                WorldScene*) override
    {
    }

    bool SwitchedOff() const { return m_switchedOff; }

private:
    Renderer& m_renderer;
    bool m_switchedOff = false;
    bool m_transblurencyWasOn = false;
};

// The view's sky maps: Update hands the renderer's sky object the view's camera (its frustum
// rebuilt from it) and Render draws every sky into its "SkyBoxMap" at the size of the view's first
// viewport, whatever the features. Main thread.
class SkyMapList : public ViewExtension {
public:
    explicit SkyMapList(Renderer& renderer) : m_renderer(renderer) {}

    void Update(EffectRegistry& registry, const RenderList& list) override;
    void Render(render::RenderContext* context, std::uint32_t frame, std::int32_t zero, EffectRegistry& registry,
                const RenderList& list, WorldScene* world) override;

private:
    Renderer& m_renderer;
};

}  // namespace kor::graphics

#pragma once

#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "core/math/OBB.h"
#include "core/math/Vector.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ShadowLight.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::render {
class RenderContext;
class RenderTarget_OGL;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
struct PointLightShadowSettings;
class FullscreenPass;
class PointLightShadowsEffect;
class ScenePass;
class WorldScene;

// A node's own test during a cull: (classification bytes of every culling slot, parameter block,
// frustum, slot, world box, world oriented box); true keeps the node.
using NodeVisibilityTest = std::function<bool(std::uint8_t* classification, math::Vector4* parameters,
                                              const math::Frustum& frustum, int slot, const math::AABB& worldBox,
                                              const math::OBB& worldOrientedBox)>;

// The view's default node test: the oriented box against the six frustum planes (0 outside,
// 1 inside, 2 intersecting), stored in the node's byte for the slot; keeps everything not outside.
bool DefaultVisibilityTest(std::uint8_t* classification, math::Vector4* parameters, const math::Frustum& frustum,
                           int slot, const math::AABB& worldBox, const math::OBB& worldOrientedBox);

// What a view reads of the world it draws: the node tree it culls, the fog colour and the sun's
// shadow factor.
class WorldScene {
public:
    virtual ~WorldScene() = default;
    // Appends the drawables of the nodes that pass test, stamping slot with frame.
    virtual void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t frame, const math::Frustum& frustum,
                                std::int32_t slot, const NodeVisibilityTest& test) = 0;
    virtual math::Vector4 GetFogColour() const = 0;
    virtual float GetSunShadowFactor() const = 0;
};

// The sky a view clears behind: whether it can draw, the brightness added to the fog colour and
// whether it holds its own sky texture (then the clear is transparent black).
class ViewSkyBox {
public:
    virtual ~ViewSkyBox() = default;
    virtual bool IsReady() const = 0;
    virtual float GetBrightnessOffset() const = 0;
    virtual bool HasSkyTexture() const = 0;
};

// Shadow, reflection, caustics, refraction and sky-box work a view runs before its stages.
class ViewExtension {
public:
    virtual ~ViewExtension() = default;
    virtual void Update(EffectRegistry& registry, const RenderList& list) = 0;
    virtual void Render(render::RenderContext* context, std::uint32_t frame, std::int32_t zero,
                        EffectRegistry& registry, const RenderList& list, WorldScene* world) = 0;
    virtual void Idle() {}
    // The height of the water plane the view follows, handed over before each update (the caustics
    // view places its camera over it); the others leave it.
    virtual void SetWaterHeight(std::int32_t) {}
};

// The reflection view also takes the world with its fog colour and reports the water height the
// caustics view follows.
class ReflectionViewExtension : public ViewExtension {
public:
    virtual void SetWorld(WorldScene* world, const math::Vector4& fogColour) = 0;
    virtual std::int32_t GetWaterHeight() const = 0;
};

// The view's extensions in the order they are made; each may be missing.
struct ViewExtensions {
    std::unique_ptr<ViewExtension> sunShadows;
    std::unique_ptr<ViewExtension> pointShadows;
    std::unique_ptr<ViewExtension> caustics;
    std::unique_ptr<ViewExtension> refractionGuard;
    std::unique_ptr<ViewExtension> skyBox;
    std::unique_ptr<ReflectionViewExtension> reflection;
};

// The renderer's passes a view runs, with the two inputs it points at its targets for a frame.
struct ViewPasses {
    ScenePass* geometry = nullptr;
    ScenePass* forward = nullptr;
    FullscreenPass* waterDepth = nullptr;
    FullscreenPass* ssao = nullptr;
    FullscreenPass* highlight = nullptr;
    FullscreenPass* query = nullptr;
    // The geometry pass's output and the ambient-occlusion pass's depth input (null: none).
    std::function<void(const kor::shared_ptr<render::RenderTarget_OGL>*)> setGeometryTarget;
    std::function<void(const kor::shared_ptr<render::RenderTarget_OGL>*)> setSsaoDepth;
    // The water-depth pass's target, which the pre-stage copies depth into.
    std::function<render::RenderTarget_OGL*()> waterDepthTarget;
    // The copy of that depth; empty: the render context's blit.
    std::function<void(render::RenderTarget_OGL* from, render::RenderTarget_OGL* to)> blitDepth;
    // Hands back the targets the sky and the refraction borrowed for the frame.
    std::function<void()> releaseBorrowedTargets;

    // The renderer's own passes and targets.
    static ViewPasses FromRenderer(Renderer& renderer);
};

// Render flags.
inline constexpr std::uint32_t kViewFlag_NoOcclusion = 0x1;
inline constexpr std::uint32_t kViewFlag_NoExtensions = 0x4;
inline constexpr std::uint32_t kViewFlag_NoQueryStage = 0x20;
inline constexpr std::uint32_t kViewFlag_NoHighlightStage = 0x40;
inline constexpr std::uint32_t kViewFlag_NoSkyTexture = 0x80;

// One camera's view of the scene: culls the world's node tree into the draw buckets, gathers the
// point lights, lets its extensions draw and runs the renderer's passes in fixed stages into a
// colour target. Post-processing is the caller's. Main thread.
class SceneView {
public:
    // The bucket reservations of the game world's view.
    static const std::vector<BucketConfigEntry> kMainBuckets;
    static const std::vector<BucketConfigEntry> kShadowBuckets;
    // Entries of the viewport-map cache unused for longer than this are dropped each frame.
    static constexpr std::uint64_t kViewportMapKeepMs = 10000;

    SceneView(Renderer& renderer, ViewPasses passes, std::size_t updaterCapacity, std::size_t objectCapacity,
              const std::vector<BucketConfigEntry>& mainConfig, const std::vector<BucketConfigEntry>& shadowConfig);
    virtual ~SceneView();
    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;

    // The frame: see the flags above. clearColour is used without a sky box; clearMask holds the
    // GL clear bits of the colour. Leaves the registry's features and the renderer's viewport
    // rectangle as it found them.
    virtual void Render(render::RenderTarget_OGL* colourTarget,
                        const kor::shared_ptr<render::RenderTarget_OGL>* normalDepthTarget, WorldScene* world,
                        std::uint32_t frame, std::int32_t cullingSlot, EffectRegistry& registry, ViewSkyBox* skyBox,
                        const std::vector<kor::shared_ptr<ShadowLight>>* candidateLights, bool depthPrepared,
                        const ViewRecord& view, const render::Viewport* viewport, const float* clearColour,
                        std::uint32_t clearMask, std::uint32_t flags);
    // With a world: the point lights around the camera; the base view only empties its records.
    virtual void GatherPointLights(EffectRegistry& registry, const RenderList& list, WorldScene* world);
    // Without a world: the given candidates, each taken once and only while some square has a
    // point-light grid, scored and handed to GatherShadowLights.
    virtual void GatherPointLightsFrom(EffectRegistry& registry, const RenderList& list,
                                       const std::vector<kor::shared_ptr<ShadowLight>>& lights);

    // Score weights of the shadow lights.
    static constexpr float kScoreDistanceWeight = 0.6f;
    static constexpr float kScoreRadiusWeight = 0.1f;
    static constexpr float kScoreIntensityWeight = 0.3f;
    // Volumetric lights kept at once.
    static constexpr std::size_t kMaxVolumetricLights = 4;
    // Whether a light may cast shadows this frame: lit, casting, inside the frustum with a slack of
    // 0.8 of its radius, nearer than the maximum distance (to its near side) and not too small.
    static bool IsShadowCandidate(ShadowLight& light, const PointLightShadowSettings& settings,
                                  const RenderList& list);
    // The light's sort key (nearer lights larger, then larger, then brighter) and its distance from
    // the camera's forward reach, or from the shadow focus when one is set.
    void ScoreShadowLight(ShadowLight& light, const RenderList& list, std::uint64_t& key, float& distance) const;
    // Sorts the scored candidates (largest key first), leases casters, flags those past the cap,
    // chooses each caster's atlas level from the light's size on screen, records the frame's shadow
    // lights and the volumetric ones.
    void GatherShadowLights(EffectRegistry& registry, std::vector<kor::shared_ptr<ShadowLight>>& candidates,
                            PointLightShadowsEffect& effect, const RenderList& list);
    // The frame's volumetric step (Render runs it while point lighting, point-light shadows and both
    // volumetric features are on): fades the active lights in over half a second, drops those gone
    // or no longer admitted, publishes them (faded with distance) to VOLUMETRIC_SCATTERING and admits
    // this frame's new ones up to four.
    void UpdateVolumetricLights(EffectRegistry& registry, float frameSeconds);
    // The frame's shadow lights, in their order.
    const std::vector<FrameShadowLight>& GetFrameShadowLights() const { return m_frameShadowLights; }
    const std::vector<VolumetricLightEntry>& GetActiveVolumetricLights() const { return m_activeVolumetric; }

    ViewExtensions& GetExtensions() { return m_extensions; }
    ViewPasses& GetPasses() { return m_passes; }
    DrawList& GetMainList() { return m_mainList; }
    DrawList& GetStageList() { return m_stageList; }
    const std::vector<CulledDrawable>& GetVisibleItems() const { return m_visible; }
    void SetShadowFocus(const math::Vector3& focus) { m_shadowFocus = focus; }
    const math::Vector3& GetShadowFocus() const { return m_shadowFocus; }
    float GetSunShadowFactor() const { return m_sunShadowFactor; }
    const math::Frustum& GetCullingFrustum() const { return m_cullingFrustum; }
    const math::Matrix4& GetInverseViewProjection() const { return m_inverseViewProjection; }
    const ViewRecord& GetLastView() const { return m_lastView; }
    const math::Matrix4& GetLastInverseViewProjection() const { return m_lastInverseViewProjection; }
    // Entries the stage list held after the last frame's main stage (the frame's count).
    std::size_t GetLastBucketEntries() const { return m_lastBucketEntries; }
    // The water height the reflection view reported this frame, which the caustics view follows.
    std::int32_t GetCausticsWaterHeight() const { return m_causticsWaterHeight; }

protected:
    Renderer& m_renderer;
    ViewPasses m_passes;

    // Empties the frame's shadow lights and the current volumetric list.
    void BeginShadowGathering();

private:
    // A stage: the stage list over the visible items with the passes that mask selects.
    void RunStage(RenderList& list, EffectRegistry& registry, PassMask mask);
    static void AddPass(RenderList& list, FullscreenPass* pass);
    static void DropPasses(RenderList& list, std::size_t count);
    bool IsVolumetricCurrent(const ShadowLight* light) const;

    std::vector<CulledDrawable> m_visible;
    DrawList m_mainList;
    DrawList m_stageList;
    NodeVisibilityTest m_visibilityTest;
    math::Vector3 m_shadowFocus;
    float m_sunShadowFactor = 1.0f;
    math::Frustum m_cullingFrustum;
    math::Matrix4 m_inverseViewProjection;
    ViewRecord m_lastView;
    math::Frustum m_lastFrustum;
    math::Matrix4 m_lastInverseViewProjection;
    ViewExtensions m_extensions;
    std::size_t m_lastBucketEntries = 0;
    std::int32_t m_causticsWaterHeight = 0;
    std::vector<FrameShadowLight> m_frameShadowLights;
    std::vector<VolumetricLightEntry> m_currentVolumetric;
    std::vector<VolumetricLightEntry> m_activeVolumetric;
    std::vector<kor::shared_ptr<ShadowLight>> m_gatherCandidates;
};

}  // namespace kor::graphics

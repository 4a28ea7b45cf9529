#pragma once

#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "core/math/OBB.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/view/PointLightShadowPass.h"
#include "graphics/view/RenderList.h"
#include "hal/render/RenderStates.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kor::render {
class RenderTargetPool;
class RenderTarget_OGL;
struct DeviceCaps;
}  // namespace kor::render

namespace kor::math {

// The side slopes of a projection (right, left, top, bottom: x or y per unit of view depth), then the
// view depths of the far plane and of clip z 0.
std::array<float, 6> GetFrustumSlopes(const Matrix4& projection);
// The smallest of the three spheres a bounding volume builds of eight points (box, centroid, grown).
void GetTightestBoundingSphere(Vector3& centre, float& radius, const Vector3 points[8]);
// A view matrix at eye looking at the point target (never read as a direction).
void LookAtFromPoints(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up);
// v times m in the maths layer's convention (groups are the images of the axes).
Vector4 ApplyMatrix(const Matrix4& m, const Vector4& v);

}  // namespace kor::math

namespace kor::graphics {

class SunShadowPass;

// One cascade of the sun's shadow: a slice of the camera's view, drawn from the sun with an
// orthographic projection into its quadrant of the atlas. The owner fits it to its slice on the
// frames it is due (FitToSplit, render flag set); its Begin fits it to the casters and receivers
// present and snaps the projection to whole texels, clears its viewport when asked and publishes
// the view; Render draws buckets 0 (front faces culled), 1, 8, 4, 2 and 5 depth only, leaving out
// what the scene's grid, reprojected into the cascade, hides while that grid is usable. Main thread.
class SunShadowCascadePass final : public ShadowPass {
public:
    static constexpr float kMovingEnlargement = 1.25f;
    // The occlusion grid's side and the reprojection's filter square.
    static constexpr std::uint32_t kOcclusionSide = 32;
    static constexpr std::uint32_t kOcclusionFilter = 3;

    SunShadowCascadePass(SunShadowPass* owner, std::int32_t cascade);

    const char* GetName() const override { return m_name.c_str(); }
    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    // Only the occlusion grid goes to its submit hook; no bucket is submitted.
    void SubmitBuckets(BucketTable* tables) override;
    // A 32 x 32 grid without read-back, filled by an orthographic reprojection of the scene's grid.
    void CreateOcclusionBuffer() override;
    // Whether the last Render tested its casters against the grid.
    bool WasOcclusionTested() const { return m_occlusionTested; }

    // The slice from depth splitNear to splitFar of the camera (view and perspective projection),
    // seen through the light view: corners, bounding sphere, light-space box, the cascade's view,
    // the culling projection (reaching toward the sun by the owner's depth extension), frustum and
    // world box.
    void FitToSplit(const math::Matrix4& cameraView, const math::Matrix4& cameraProjection, float splitNear,
                    float splitFar, const math::Matrix4& lightView);
    // Shrinks the box to the casters and receivers of the pass's buckets (fitting mode 1), or sets it
    // around the sphere (mode 2), then makes the projection and snaps it to whole texels.
    void FitToCasters(const BucketTable* table);
    // Grows casters and receivers by the view-space bounds of the items of buckets 0..12 (moving items
    // enlarged by a quarter).
    void GatherCasterBoxes(math::AABB& casters, math::AABB& receivers, const BucketTable& table) const;
    // The per-component bounds of points (camera view space) in light view space.
    static void GetLightSpaceBounds(math::Vector4& min, math::Vector4& max, const math::Vector4 points[8],
                                    const math::Matrix4& cameraView, const math::Matrix4& lightView);
    // The eight slice corners in camera view space (near four, then far four).
    static void GetSliceCorners(math::Vector4 out[8], const math::Matrix4& cameraProjection, float splitNear,
                                float splitFar);

    std::int32_t GetCascade() const { return m_cascade; }

    float m_splitNear = 0.0f;
    float m_splitFar = 0.0f;
    math::Vector4 m_boxMin;
    math::Vector4 m_boxMax;
    render::ViewTransforms m_view{};
    math::OBB m_worldBox;
    math::Vector3 m_sphereCentre;
    float m_sphereRadius = 0.0f;
    render::Viewport m_viewport{0, 0, 0, 0, 0.0f, 1.0f};
    math::Frustum m_frustum;
    bool m_renderFlag = false;
    bool m_clearFlag = false;

private:
    bool m_occlusionTested = false;
    SunShadowPass* m_owner;
    std::int32_t m_cascade;
    std::string m_name;
};

// The sun's shadow maps: up to four cascade passes drawing into the quadrants of one square atlas
// ("DirLightShadowMapAtlas", two cascades wide, a depth attachment and a one-channel translucency
// colour attachment), the samplers the lighting reads it through, the settings, and each frame the
// sun's view, the split depths and the cascades' placement, from which the "SunlightShadows"
// constants are filled. Owned by the sunlight-shadows effect. Main thread.
class SunShadowPass final : public SunShadowMaps {
public:
    // targets and caps may be null (no atlas; 16-bit depth and RGB 5-6-5 assumed).
    SunShadowPass(render::RenderTargetPool* targets, const render::DeviceCaps* caps);
    ~SunShadowPass() override;
    SunShadowPass(const SunShadowPass&) = delete;
    SunShadowPass& operator=(const SunShadowPass&) = delete;

    // The pool the atlas comes from and the device it is made for (null: none); a held atlas is
    // dropped without going back to the old pool.
    void SetTargets(render::RenderTargetPool* targets, const render::DeviceCaps* caps);
    bool Configure(const SunShadowSettings& settings) override;
    void ReleaseAtlas() override;
    void EnableCascades(std::uint32_t count) override;
    std::uint32_t BestDepthBits() const override;
    render::Texture_OGL* GetDepthTexture() const override;
    render::Texture_OGL* GetTranslucencyTexture() const override;

    // Updates the stored settings without touching the atlas: cascade count (1..4), split weight,
    // distances, fade, depth extension, biases (the tile matrices follow), fitting modes and the
    // strength (0..1; not a number gives 0).
    void ApplySettings(const SunShadowSettings& settings);
    // The sun's view at the camera, the split depths and, per cascade due (or all without reuse),
    // the fitting of its slice; counters are the frames since each cascade was drawn.
    void UpdateCascades(const ViewRecord& camera, const math::Vector3& sunDirection,
                        std::array<std::uint32_t, 4>& counters, bool allowReuse);
    // Every member of the block but the sun view matrix and the spare.
    void FillConstants(SunlightShadowsBlock& block) const;

    const SunShadowSettings& GetSettings() const { return m_settings; }
    SunShadowSettings& GetSettings() { return m_settings; }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetAtlas() const { return m_atlas; }
    std::int32_t GetAtlasSize() const { return m_atlasSize; }
    float GetTexelSize() const { return m_texelSize; }
    const std::array<float, 4>& GetSplits() const { return m_splits; }
    const std::array<math::Matrix4, 4>& GetTileMatrices() const { return m_tileMatrices; }
    const math::Matrix4& GetSunView() const { return m_sunView; }
    SunShadowCascadePass& GetCascade(std::size_t i) { return *m_cascades[i]; }
    const SunShadowCascadePass& GetCascade(std::size_t i) const { return *m_cascades[i]; }
    const std::array<render::RasterState, 4>& GetRasterStates() const { return m_rasterStates; }
    const render::SamplerState& GetDepthSampler() const { return m_depthSampler; }
    const render::SamplerState& GetColourSampler() const { return m_colourSampler; }
    bool IsDisabled() const { return m_disabled; }
    void SetDisabled(bool disabled) { m_disabled = disabled; }
    // Culling projections map depth to -1..1 (the GL default).
    bool GetDepthRangeFlag() const { return true; }
    // Hands the atlas back and deletes the cascade passes, the last first; the object is spent.
    void Destroy();
    // Called as each cascade pass is deleted (tests).
    void SetDeletionObserver(std::function<void(std::int32_t)> observer) { m_deletionObserver = std::move(observer); }

private:
    void SetRasterStates();
    void SetViewports();
    void UpdateTileMatrices();
    bool CreateAtlas(std::uint32_t depthBits);

    math::Matrix4 m_sunView;
    math::Matrix4 m_cameraView;
    std::array<math::Matrix4, 4> m_tileMatrices{};
    std::array<render::RasterState, 4> m_rasterStates{};
    render::SamplerState m_depthSampler;
    render::SamplerState m_colourSampler;
    kor::shared_ptr<render::RenderTarget_OGL> m_atlas;
    std::int32_t m_atlasSize = 0;
    float m_texelSize = 0.0f;
    std::array<std::unique_ptr<SunShadowCascadePass>, 4> m_cascades;
    std::array<float, 4> m_splits{};
    SunShadowSettings m_settings;
    render::RenderTargetPool* m_targets;
    const render::DeviceCaps* m_caps;
    bool m_disabled = false;
    std::function<void(std::int32_t)> m_deletionObserver;
};

}  // namespace kor::graphics

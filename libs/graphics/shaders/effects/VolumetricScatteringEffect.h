#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/Effect.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kor::render {
class QuadGeometry;
class RenderContext;
class RenderTarget_OGL;
class RenderTargetPool;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
struct EffectHost;

// One point light the volumetric scattering draws: the light's six rows of shader parameters and
// the factor the selection fades its intensity by. Rows: (x, y, z, radius), (r, g, b, intensity),
// (falloff exponent, wrap, shadow index or -1, shadow fade), (attenuation bias, offset x, y, z),
// (volumetric intensity, ceiling base, lit-colour blend, use-radius flag), spare.
struct VolumetricPointLight {
    std::array<math::Vector4, 6> parameters{};
    float factor = 0.0f;
};

// The environment's volumetric settings as the world's frame preparation hands them over.
struct VolumetricEnvironment {
    float density = 0.0f;
    float sunScatterX = 1.0f;
    float sunScatterY = 1.0f;
    float parameterZ = 1.0f;
    float parameterW = 1.0f;
    float mieG = 0.8f;
    float skyMieG = 0.8f;
    float blurDepthFalloff = 40.0f;
    math::Vector3 litColour{1.0f, 0.7f, 0.5f};
    math::Vector3 unlitColour{0.025f, 0.025f, 0.025f};
    float unused = 0.0f;
    float pointLightScatter = 1.0f;
};

// "VolumetricScatteringConsts" (std140, 432 bytes).
struct VolumetricScatteringBlock {
    math::Vector4 uMieGSky;
    std::int32_t uSampleCount = 0;
    float uRaymarchSampleJitter = 0.0f;
    float uTime = 0.0f;
    float uSpare1 = 0.0f;
    math::Vector3 uVolumetricLitFogColour;
    float padLit = 0.0f;
    math::Vector3 uVolumetricUnlitFogColour;
    float padUnlit = 0.0f;
    math::Matrix4 uVolumetricDitherMat;
    math::Vector4 uMieG;
    math::Vector4 uVolumetricScatteringParameters;
    math::Vector4 uVolumetricPointLightInScatter;
    std::array<math::Vector4, 4> uPointLightPositionRadius{};
    std::array<math::Vector4, 4> uPointLightOffsetAttenuationBias{};
    std::array<math::Vector4, 4> uPointLightColourCeiling{};
    std::array<math::Vector4, 4> uPointLightIntensityShadowIndexUseRadius{};
};
static_assert(sizeof(VolumetricScatteringBlock) == 432);

// "TemporalReprojectionConsts" (std140, 96 bytes).
struct TemporalReprojectionBlock {
    math::Matrix4 uPrevFrameViewProjMatrix;
    math::Vector4 uTROPtions;
    std::int32_t uTotalAccumulationFrames = 0;
    float spare[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(TemporalReprojectionBlock) == 96);

// "BilateralBlur" (std140, 32 bytes).
struct VolumetricBlurBlock {
    math::Vector4 uBilateralBlurDirectionAndDepthFalloff;
    math::Vector4 uBilateralBlurRegion;
};
static_assert(sizeof(VolumetricBlurBlock) == 32);

// The 128 x 128 noise threshold map (see its definition).
extern const std::array<std::uint8_t, 16384> kVolumetricDitherTable;

// Whether the render device can run the scattering effect: video memory above the lowest tier,
// uniform buffers (at least 24 bindings, more than 13 blocks per stage), half-float and float
// textures and renderable RGBA16F and RGBA32F targets. False without a device. The graphics options
// cap the volumetric lighting option at off without it.
bool IsVolumetricScatteringSupported();

// VOLUMETRIC_SCATTERING: light scattered in the air of the scene. A fragment program marches each
// pixel's view ray through the sun's shadow cascades (and, at the top level, up to four shadowed
// point lights); the result is blurred, accumulated over frames and composited onto the scene
// colour. It feeds no other program: the forward pass calls Prepare and Render once per view after
// the opaque geometry. Its point-light list is refilled by the view's light selection each frame.
// Every failure is silent and leaves the scene's colour as it was. Main thread.
class VolumetricScatteringEffect : public Effect {
public:
    static constexpr std::size_t kCapacity = 4;
    static constexpr std::size_t kDitherSize = 128;
    static constexpr std::size_t kDitherTexels = kDitherSize * kDitherSize;
    static constexpr std::uint32_t kViewBinding = 18;
    static constexpr std::uint32_t kScatteringBinding = 19;
    static constexpr std::uint32_t kReprojectionBinding = 19;
    static constexpr std::uint32_t kBlurBinding = 0;

    enum TargetSlot : std::size_t {
        kReprojectionA,
        kReprojectionB,
        kPrevDepth,
        kPreviousResolved,
        kResolved,
        kHalfResDepth,
        kVolumetrics1,
        kVolumetrics2,
        kTargetCount
    };
    enum ProgramSlot : std::size_t { kReprojectionProgram, kMarchProgram, kBlurProgram, kUpsampleProgram, kApplyProgram,
                                     kDownsampleProgram, kProgramCount };
    static const char* const kTargetNames[kTargetCount];

    // host null: the process clocks and no target pool (no targets, so nothing draws).
    explicit VolumetricScatteringEffect(const EffectHost* host = nullptr);
    ~VolumetricScatteringEffect() override;

    bool CanEnable() override;
    bool Initialise() override;
    bool Setup() override { return Initialise(); }
    void ReleaseBuffers() override;
    void Age() override;
    bool OnQualityChanged(std::int32_t level) override;

    // The blended environment: duration and now in milliseconds of the frame clock; a duration of
    // 0 or less applies the values at once.
    void SetEnvironmentParameters(const VolumetricEnvironment& values, std::int64_t duration, std::uint64_t now);

    // Whether the forward pass runs the effect for a view of this registry now: the feature and
    // the sun's lighting and shadows on, the programs and the dither texture made, and the density
    // and the sun's or the point lights' scattering not 0 at the current time.
    bool ShouldRun(const EffectRegistry& registry) const;
    // Whether the haze shows at now (milliseconds of the frame clock): the density not 0 and the
    // sun's or the point lights' scattering not 0 (a value that is not a number counts as not 0).
    bool IsHazeVisible(std::uint64_t now) const;
    // The same at the registry's current time (the targets at once without transitions).
    bool IsHazeVisibleNow(const EffectRegistry& registry) const { return IsHazeVisible(Now(registry)); }
    // The "VolumetricScatteringConsts" buffer uploaded last (null before the first upload), which
    // other programs that scatter bind at their own binding point.
    const render::BufferInterface_OGL* GetScatteringBuffer() const { return m_scatteringHolder.GetCurrent(); }
    // Evaluates the parameters, builds and uploads the constants from the registry's view
    // transforms, makes sure of the targets for the viewport and copies the scene's colour and
    // depth into the resolved target. False (nothing to draw) when a target is missing.
    bool Prepare(EffectRegistry& registry, render::RenderContext& context, render::RenderTarget_OGL* colourTarget,
                 render::RenderTarget_OGL* depthTarget, const render::Viewport& viewport);
    // The passes into destination over the viewport; nothing without the prepared targets.
    void Render(EffectRegistry& registry, render::RenderContext& context, render::RenderTarget_OGL* destination,
                const render::Viewport& viewport, render::QuadGeometry& quad);

    // The point-light list the view's light selection fills: at most the light budget (and 4).
    void ClearLights() { m_lightCount = 0; }
    bool IsFull() const;
    // False (nothing kept) once the list is full.
    bool AddLight(const VolumetricPointLight& light);
    std::span<const VolumetricPointLight> GetLights() const { return {m_lights.data(), m_lightCount}; }

    // Parameters evaluated at now (the largest time without transitions).
    void EvaluateParameters(std::uint64_t now);
    // The constants of the current values for a view (step 4 of a frame): fills the view,
    // reprojection and scattering blocks without uploading them.
    void BuildConstants(const render::ViewTransforms& view, const math::Vector4 lookup[3], float seconds);

    // State the tests and the forward pass read.
    std::int32_t GetSampleCount() const { return m_sampleCount; }
    bool IsTemporal() const { return m_temporal; }
    bool IsHalfResolution() const { return m_halfResolution; }
    bool ArePointLightsOn() const { return m_pointLightsOn; }
    std::int64_t GetLightBudget() const { return m_lightBudget; }
    std::int32_t GetShadowQualityIndex() const { return m_shadowQualityIndex; }
    bool IsHistoryValid() const { return m_historyValid; }
    float GetJitter() const { return m_jitter; }
    render::RenderTarget_OGL* GetTarget(TargetSlot slot) const { return m_targets[slot].Get(); }
    render::ShaderProgram_OGL* GetProgram(ProgramSlot slot) const { return m_programs[slot].Get(); }
    const std::string& GetMarchFragmentText() const { return m_marchText; }
    render::Texture_OGL* GetDitherTexture() const { return m_dither.get(); }
    const render::ViewTransforms& GetViewBlock() const { return m_viewBlock; }
    const VolumetricScatteringBlock& GetScatteringBlock() const { return m_scattering; }
    const TemporalReprojectionBlock& GetReprojectionBlock() const { return m_reprojection; }
    const VolumetricEnvironment& GetCurrent() const { return m_current; }
    // Passes drawn since construction, by program slot (the downsample's included).
    const std::array<std::uint32_t, kProgramCount>& GetPassCounts() const { return m_passCounts; }
    std::uint32_t GetRebuildCount() const { return m_rebuilds; }
    std::uint32_t GetHistoryCopies() const { return m_historyCopies; }

    // The scattered intensity of one light: I = (1 - N / R)^J / (2 / (4 pi N^2)) with
    // N = R / max(J, 1.5), at most 1.0e7, times A, B and F; 0 for R = 0.
    static float PointLightIntensity(float radius, float exponent, float factorA, float factorB, float fade);
    // uZBufferParams (f n, n - f, f, 1 / f) of a projection matrix's inverse.
    static math::Vector4 ZBufferParams(const math::Matrix4& inverseProjection);

private:
    bool BuildPrograms();
    void ReleasePrograms();
    void ReleaseTargets();
    bool MakeDitherTexture();
    bool EnsureTargets(render::RenderContext& context, render::RenderTarget_OGL* colourTarget,
                       render::RenderTarget_OGL* depthTarget, std::int32_t width, std::int32_t height);
    void BindBlocks(EffectRegistry& registry);
    std::uint64_t Now(const EffectRegistry& registry) const;

    struct PassTexture {
        const char* sampler;
        render::Texture_OGL* texture;
        const render::SamplerState* state;
    };
    void DrawPass(EffectRegistry& registry, render::RenderContext& context, ProgramSlot slot,
                  render::RenderTarget_OGL* target, const render::Viewport& viewport,
                  std::span<const PassTexture> textures, render::QuadGeometry& quad, bool sunBlocks, int depthPreset);

    const EffectHost* m_host;
    render::VertexInputState m_quadInput;
    kor::shared_ptr<render::VertexLayout> m_layout;
    // Flags and counts.
    bool m_temporalAllowed = true;
    std::int32_t m_sampleCount = 32;
    bool m_temporal = true;
    std::int32_t m_accumulationFrames = 16;
    bool m_varianceClamp = true;
    bool m_motionRejection = true;
    bool m_depthRejection = true;
    bool m_jitterOn = true;
    bool m_jitterFromTable = true;
    bool m_blur = true;
    bool m_halfResolution = true;
    bool m_historyValid = false;
    std::int32_t m_ditherSize = 4;
    // Blocks and their holders.
    render::ViewTransforms m_viewBlock{};
    TemporalReprojectionBlock m_reprojection{};
    VolumetricScatteringBlock m_scattering{};
    VolumetricBlurBlock m_blurBlock{};
    ContentHashCache m_viewHolder;
    ContentHashCache m_reprojectionHolder;
    ContentHashCache m_scatteringHolder;
    ContentHashCache m_blurHolder;
    ContentHashCache m_downsampleHolder;
    std::int32_t m_shadowQualityIndex = -1;
    float m_jitter = 0.0f;
    std::int32_t m_frameCounter = 0;
    std::int32_t m_jitterIndex = 0;
    std::array<kor::shared_ptr<render::ShaderProgram_OGL>, kProgramCount> m_programs;
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, kTargetCount> m_targets;
    bool m_blocksBound = false;
    std::unique_ptr<render::Texture_OGL> m_dither;
    // Parameters: density, sun scatter X, point-light scatter, sun scatter Y, Z, W, Mie g, sky Mie
    // g, blur depth falloff; lit and unlit colour.
    std::array<math::TimedFloat, 9> m_scalars{};
    std::array<math::TimedVec3, 2> m_colours{};
    VolumetricEnvironment m_current{};
    float m_litIntensity = 1.0f;
    float m_unlitIntensity = 1.0f;
    std::array<VolumetricPointLight, kCapacity> m_lights{};
    std::size_t m_lightCount = 0;
    bool m_pointLightsOn = true;
    std::int64_t m_lightBudget = 4;
    std::string m_marchText;
    std::array<std::uint32_t, kProgramCount> m_passCounts{};
    std::uint32_t m_rebuilds = 0;
    std::uint32_t m_historyCopies = 0;
};

}  // namespace kor::graphics

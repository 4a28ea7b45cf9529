#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectHost.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

class PointLightShadowCasterPool;

// The point-light shadow settings (80 bytes): how many lights get a caster at most, the atlas
// levels (each half the tile side of the one before), the tile side of level 0 in pixels and the
// atlas's depth bits (16, 24 or 32); the fraction of the maximum distance where the shadows start to
// fade and that distance (beyond it no light is a candidate); where the volumetric lights fade out,
// the smallest radius that casts and the bias added to a light's screen size before it picks an
// atlas level; then the filter's biases and scales.
struct PointLightShadowSettings {
    std::uint32_t casterCount = 4;
    std::uint32_t levelCount = 4;
    std::uint32_t tileSize = 1024;
    std::uint32_t depthBits = 16;
    float fadeStartFraction = 0.85f;
    float maximumDistance = 25000.0f;
    float volumetricFadeStart = 5000.0f;
    float volumetricFadeEnd = 10000.0f;
    float minimumRadius = 350.0f;
    float levelBias = -0.1f;
    float constantBias = -50.0f;
    std::array<float, 4> levelDepthBias{-0.0045f, -0.0095f, -0.0145f, -0.0195f};
    std::array<float, 2> filterScale{1.1f, 4.0f};
    float filterWeight = 1.0f;
    std::int32_t filterMode = 0;
    float filterSpare = 1.0f;
};
static_assert(sizeof(PointLightShadowSettings) == 80);

// One caster's constants in the "PointLightShadows" block (std140, 144 bytes).
struct PointLightShadowConstants {
    math::Vector4 enabledFadeViewParams;
    math::Vector4 filterBiasParams;
    float atlasFaceUVScale[2] = {};
    float atlasFaceUVTexelSize[2] = {};
    std::array<math::Vector4, 6> atlasFaceUVExtents{};
};
static_assert(sizeof(PointLightShadowConstants) == 144);

// The "PointLightShadows" block (std140, 592 bytes): four casters and the maximum view distance (x;
// the lowest float while no light casts).
struct PointLightShadowsBlock {
    std::array<PointLightShadowConstants, 4> casters{};
    math::Vector4 maxViewDistance;
};
static_assert(sizeof(PointLightShadowsBlock) == 592);

// What the caster list hands the effect of one caster it drew: its slot, whether it casts, its
// level, its filter value, its tile scale and texel size and the six face rectangles of that level.
struct PointLightShadowCasterState {
    std::int32_t slot = 0;
    bool enabled = true;
    std::int32_t level = 0;
    float filter = 0.0f;
    std::array<float, 2> uvScale{};
    std::array<float, 2> texelSize{};
    std::array<std::array<float, 4>, 6> faceRects{};
};

// POINT_LIGHT_SHADOWS: the shadow settings (a quality level picks the casters, levels, tile side and
// distance), the pool the lights lease their casters from (held, not owned; null: no light casts),
// the per-caster constants (block binding 9, with a copy for the 512 x 512 atlas) and the atlas,
// bound as uPointLightShadowMap. Main thread.
class PointLightShadowsEffect : public ::kor::graphics::BlockEffect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 9;
    static constexpr std::int32_t kUnitKey = 13;

    // host null: no texture unit.
    explicit PointLightShadowsEffect(const EffectHost* host = nullptr);

    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    void ReleaseBuffers() override;
    void Age() override;
    bool OnQualityChanged(std::int32_t level) override;
    // The settings of a quality level (0 to 4; others as 4) from the construction settings.
    static PointLightShadowSettings SettingsForLevel(std::int32_t level);
    // Fills (and with uniform buffers uploads) both blocks from the frame's casters; slots without a
    // caster keep what they held.
    void UpdateConstants(std::span<const PointLightShadowCasterState> casters);

    void SetCasterPool(PointLightShadowCasterPool* pool) { m_pool = pool; }
    PointLightShadowCasterPool* GetCasterPool() const { return m_pool; }
    void SetAtlasTexture(render::Texture_OGL* texture) { m_atlasTexture = texture; }
    render::Texture_OGL* GetAtlasTexture() const { return m_atlasTexture; }

    PointLightShadowSettings m_settings;
    PointLightShadowsBlock m_block{};
    PointLightShadowsBlock m_downsampledBlock{};
    EffectBlock m_downsampledHolder;
    std::int32_t m_unit = -1;

private:
    const EffectHost* m_host;
    PointLightShadowCasterPool* m_pool = nullptr;
    render::Texture_OGL* m_atlasTexture = nullptr;
};

// The "PointLightShadowPass" block (std140, 96 bytes): the face's view-projection, the light
// position (w 1) and (near, far², 1 / far², 1 / far) of the face's planes.
struct PointLightShadowPassBlock {
    math::Matrix4 uLightViewProjTrans;
    math::Vector4 uLightPos;
    math::Vector4 uLightNearFarClip;
};
static_assert(sizeof(PointLightShadowPassBlock) == 96);

// POINT_LIGHT_SHADOWS_PASS: the face being drawn (block binding 10); the face passes write it.
class PointLightShadowPassEffect : public ::kor::graphics::BlockEffect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 10;

    PointLightShadowPassEffect();
    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    // The face's block, uploaded with uniform buffers.
    void SetFace(const PointLightShadowPassBlock& block);

    PointLightShadowPassBlock m_block{};
};

}  // namespace kor::graphics

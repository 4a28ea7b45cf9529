/*
 * Turns the frame's point-light shadow casters into two uniform blocks that differ in texel size,
 * and keeps a further block for the cube face being rendered. A quality level first picks the
 * settings, then UpdateConstants derives fade and bias values from them and uploads both copies.
 * ApplyToProgram attaches only the full-size copy, together with the atlas texture. The face block
 * follows its own path: SetFace replaces it whole and uploads it, so it has to run before the
 * draws of that face.
 */
#include "graphics/shaders/effects/PointLightShadowEffects.h"

#include <algorithm>
#include <limits>

namespace kor::graphics {

namespace {

const render::HashedName kPointLightShadowMap{"uPointLightShadowMap"};
constexpr float kDownsampledTexel = 1.0f / 512.0f;

}  // namespace

const render::HashedName PointLightShadowsEffect::kBlockName{"PointLightShadows"};
const render::HashedName PointLightShadowPassEffect::kBlockName{"PointLightShadowPass"};

PointLightShadowsEffect::PointLightShadowsEffect(const EffectHost* host)
    : BlockEffect(kBlockName, kBinding, sizeof(PointLightShadowsBlock)), m_downsampledHolder(kBlockName, kBinding),
      m_host(host)
{
    // The lowest float marks that no light casts. It is set here so that the upload in Initialise
    // already carries it, before any casters arrive.
    m_block.maxViewDistance.x = std::numeric_limits<float>::lowest();
}

bool PointLightShadowsEffect::Initialise()
{
    m_unit = m_host != nullptr && m_host->textureUnits != nullptr
                 ? m_host->textureUnits->Find(static_cast<std::uint32_t>(kUnitKey))
                 : -1;
    Setup();
    // The base constructor is given a size for its own holder only, so the second holder gets its
    // size here, before its first upload.
    m_downsampledHolder.m_size = sizeof(PointLightShadowsBlock);
    m_holder.Upload(&m_block, sizeof m_block);
    m_downsampledHolder.Upload(&m_downsampledBlock, sizeof m_downsampledBlock);
    return true;
}

void PointLightShadowsEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                             ShaderProgram& program)
{
    m_holder.ApplyTo(drawState, program);
    BindTextureIntoDraw(drawState, program, kPointLightShadowMap, m_unit, m_atlasTexture);
}

void PointLightShadowsEffect::ReleaseBuffers()
{
    m_holder.Release();
    m_downsampledHolder.Release();
}

void PointLightShadowsEffect::Age()
{
    m_holder.Age();
    m_downsampledHolder.Age();
}

PointLightShadowSettings PointLightShadowsEffect::SettingsForLevel(std::int32_t level)
{
    struct Row {
        std::uint32_t casters, levels, tile;
        float distance;
    };
    static constexpr Row kRows[] = {
        {2, 2, 256, 10000.0f}, {2, 3, 256, 12500.0f}, {3, 3, 512, 50000.0f / 3.0f}, {4, 4, 512, 25000.0f},
        {4, 4, 1024, 25000.0f},
    };
    // Levels 0 to 3 pick their own row and anything else the last one, so -1 gives 4 casters with
    // 1024-pixel tiles. Fields without a column keep their defaults.
    const Row& row = kRows[level >= 0 && level < 4 ? level : 4];
    PointLightShadowSettings settings;
    settings.casterCount = row.casters;
    settings.levelCount = row.levels;
    settings.tileSize = row.tile;
    settings.maximumDistance = row.distance;
    return settings;
}

bool PointLightShadowsEffect::OnQualityChanged(std::int32_t level)
{
    m_settings = SettingsForLevel(level);
    // Face rectangles and texel sizes belong to the old atlas layout, so they are dropped. Nothing
    // is uploaded here; the cleared values reach the device with the next UpdateConstants.
    m_block.casters = {};
    m_block.maxViewDistance.x = std::numeric_limits<float>::lowest();
    // The owner of the caster pool makes the atlas again for the new settings.
    return true;
}

void PointLightShadowsEffect::UpdateConstants(std::span<const PointLightShadowCasterState> casters)
{
    const float d = m_settings.maximumDistance;
    // With a distance of 25000 and a fraction of 0.85 the fade starts at 21250, and the last
    // parameter becomes 1 / 3750. The fraction must stay below 1, or that division has no range
    // left.
    const float fadeStart = d * m_settings.fadeStartFraction;
    for (const PointLightShadowCasterState& caster : casters) {
        if (caster.slot < 0 || caster.slot >= static_cast<std::int32_t>(m_block.casters.size()))
            continue;
        PointLightShadowConstants& entry = m_block.casters[static_cast<std::size_t>(caster.slot)];
        entry.enabledFadeViewParams = {caster.enabled ? 1.0f : 0.0f, fadeStart, d, 1.0f / (d - fadeStart)};
        // The level indexes the four depth biases, so it is clamped to 0..3.
        const std::size_t level = static_cast<std::size_t>(std::clamp(caster.level, 0, 3));
        entry.filterBiasParams = {0.0f, m_settings.constantBias, m_settings.levelDepthBias[level], caster.filter};
        entry.atlasFaceUVScale[0] = caster.uvScale[0];
        entry.atlasFaceUVScale[1] = caster.uvScale[1];
        entry.atlasFaceUVTexelSize[0] = caster.texelSize[0];
        entry.atlasFaceUVTexelSize[1] = caster.texelSize[1];
        for (std::size_t face = 0; face < 6; ++face) {
            const std::array<float, 4>& r = caster.faceRects[face];
            entry.atlasFaceUVExtents[face] = {r[0], r[1], r[2], r[3]};
        }
    }
    m_block.maxViewDistance.x = casters.empty() ? std::numeric_limits<float>::lowest() : d;
    m_holder.Upload(&m_block, sizeof m_block);
    m_downsampledBlock = m_block;
    // The copy keeps the same casters and rectangles; only the texel size changes, to 1 / 512 on
    // both axes.
    for (PointLightShadowConstants& entry : m_downsampledBlock.casters)
        entry.atlasFaceUVTexelSize[0] = entry.atlasFaceUVTexelSize[1] = kDownsampledTexel;
    m_downsampledHolder.Upload(&m_downsampledBlock, sizeof m_downsampledBlock);
}

PointLightShadowPassEffect::PointLightShadowPassEffect()
    : BlockEffect(kBlockName, kBinding, sizeof(PointLightShadowPassBlock))
{
}

bool PointLightShadowPassEffect::Initialise()
{
    Setup();
    m_holder.Upload(&m_block, sizeof m_block);
    return true;
}

void PointLightShadowPassEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                                ShaderProgram& program)
{
    m_holder.ApplyTo(drawState, program);
}

void PointLightShadowPassEffect::SetFace(const PointLightShadowPassBlock& block)
{
    m_block = block;
    m_holder.Upload(&m_block, sizeof m_block);
}

}  // namespace kor::graphics

/*
 * Feeds the sun's cascaded shadow data to shader programs and turns a quality level into the
 * settings record that configures the shadow maps. UploadBlock sends the filled m_block to the
 * holder; ApplyToProgram then applies the holder to a program, or sets plain uniforms instead, and
 * adds the atlas textures. The current record is the last element of m_settingsList. Level and
 * maps may arrive in either order: OnQualityChanged and SetShadowMaps both rebuild the record and
 * end in ConfigureMaps, which leaves the record waiting while no maps are attached.
 */
#include "graphics/shaders/effects/SunlightShadowsEffect.h"

#include "core/Time.h"
#include "graphics/shaders/ShaderProgram.h"

namespace kor::graphics {

namespace {

const render::HashedName kSunlightShadowMap{"uSunlightShadowMap"};
const render::HashedName kSunlightShadowTranslucencyMap{"uSunlightShadowTranslucencyMap"};

// The block's members as plain uniforms of the same names, for devices without uniform buffers.
void SetSunlightShadowUniforms(ShaderProgram& program, const SunlightShadowsBlock& block)
{
    static const render::HashedName kViewMatrix{"uSunlightViewMatrix"};
    static const render::HashedName kViewDepths{"uCascadeFrustumViewDepths"};
    static const render::HashedName kMapping{"uMappingParams"};
    static const render::HashedName kFade{"uSunlightFadeAttenParams"};
    static const render::HashedName kTexScale{"uSunlightProjTexMatScale"};
    static const render::HashedName kTexOffset{"uSunlightProjTexMatOffset"};
    static const render::HashedName kTexMatrices{"uSunlightViewProjTexMatrix"};
    static const render::HashedName kSpheres{"uCascadeWorldBoundingSpheres"};
    static const render::HashedName kMinExtents{"uCascadeMinAtlasExtents"};
    static const render::HashedName kMaxExtents{"uCascadeMaxAtlasExtents"};
    static const render::HashedName kSelection{"uCascadeSplitSelectionFlags"};
    static const render::HashedName kDummy{"uSunlightShadowsDummy"};
    static const render::HashedName kLowDepth{"uLowShadowQualityDepth"};
    render::ShaderProgram_OGL& gl = program.gl;
    // Sends four vectors as 16 consecutive floats starting at the first x, which relies on Vector4
    // being tightly packed, as the block's size assertion requires.
    const auto vec4Array = [&gl](const render::HashedName& name, const std::array<math::Vector4, 4>& values) {
        gl.SetUniformVec4Array(gl.GetUniformLocation(name), 4, &values[0].x);
    };
    Effect::SetMat4(program, kViewMatrix, &block.uSunlightViewMatrix.m[0][0]);
    Effect::SetVec4(program, kViewDepths, &block.uCascadeFrustumViewDepths.x);
    Effect::SetVec4(program, kMapping, &block.uMappingParams.x);
    Effect::SetVec4(program, kFade, &block.uSunlightFadeAttenParams.x);
    vec4Array(kTexScale, block.uSunlightProjTexMatScale);
    vec4Array(kTexOffset, block.uSunlightProjTexMatOffset);
    gl.SetUniformMatrix4Array(gl.GetUniformLocation(kTexMatrices), 4, &block.uSunlightViewProjTexMatrix[0].m[0][0], 1);
    vec4Array(kSpheres, block.uCascadeWorldBoundingSpheres);
    vec4Array(kMinExtents, block.uCascadeMinAtlasExtents);
    vec4Array(kMaxExtents, block.uCascadeMaxAtlasExtents);
    Effect::SetVec4(program, kSelection, &block.uCascadeSplitSelectionFlags.x);
    // The three floats go out as one vec3. In the block they fill bytes 704 to 715, which puts
    // uLowShadowQualityDepth at byte 716, the end of the last 16-byte row.
    Effect::SetVec3(program, kDummy, block.uSunlightShadowsDummy);
    Effect::SetFloat(program, kLowDepth, block.uLowShadowQualityDepth);
}

}  // namespace

const render::HashedName SunlightShadowsEffect::kBlockName{"SunlightShadows"};

SunlightShadowsEffect::SunlightShadowsEffect(const EffectHost* host)
    : BlockEffect(kBlockName, kBinding, sizeof(SunlightShadowsBlock)), m_host(host)
{
    m_settingsList.reserve(2);
    // GetSettings calls back() on this list, so one default record has to exist before any level
    // is set.
    m_settingsList.emplace_back();
}

// The result says only whether both texture units were found. Without a host they stay -1 and the
// result is false, although the block has been set up and uploaded all the same.
bool SunlightShadowsEffect::Initialise()
{
    m_block.uSunlightViewMatrix = math::Matrix4{};
    if (m_host != nullptr && m_host->textureUnits != nullptr) {
        m_shadowMapUnit = m_host->textureUnits->Find(static_cast<std::uint32_t>(kShadowMapUnitKey));
        m_translucencyUnit = m_host->textureUnits->Find(static_cast<std::uint32_t>(kTranslucencyUnitKey));
    }
    Setup();
    m_holder.Upload(&m_block, sizeof m_block);
    return m_shadowMapUnit >= 0 && m_translucencyUnit >= 0;
}

void SunlightShadowsEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                           ShaderProgram& program)
{
    if (!m_holder.ApplyTo(drawState, program))
        SetSunlightShadowUniforms(program, m_block);
    // The constants are set even without maps; only the textures are left out. With maps attached,
    // each texture is still checked by itself because either may be null.
    if (!m_maps)
        return;
    if (render::Texture_OGL* depth = m_maps->GetDepthTexture())
        BindTextureIntoDraw(drawState, program, kSunlightShadowMap, m_shadowMapUnit, depth);
    if (render::Texture_OGL* translucency = m_maps->GetTranslucencyTexture())
        BindTextureIntoDraw(drawState, program, kSunlightShadowTranslucencyMap, m_translucencyUnit, translucency);
}

// Builds a complete record from one table row plus values shared by all levels. Level 3 with
// bestDepthBits 24 gives four cascades up to 25000, 24-bit depth and a cascade side of 2 * 1024 =
// 2048 texels.
SunShadowSettings SunlightShadowsEffect::SettingsForLevel(std::int32_t level, std::uint32_t bestDepthBits)
{
    struct Row {
        std::uint32_t cascades;
        float distance;
        std::uint32_t fitMode;
        std::uint32_t multiplier;
        bool bestDepth;
    };
    static constexpr Row kRows[] = {
        {2, 10000.0f, 2, 1, false}, {3, 12500.0f, 2, 1, false}, {4, 17500.0f, 0, 1, false},
        {4, 25000.0f, 0, 2, true},  {4, 40000.0f, 0, 4, true},
    };
    // A level outside 0 to 4, such as -1 or 7, takes row 2, which keeps the index inside the
    // table.
    const Row& row = kRows[level >= 0 && level <= 4 ? level : 2];
    // Fields not assigned below keep their defaults. That includes flags, so CachingAllowed is
    // true for each level and updateInterval can take effect.
    SunShadowSettings settings;
    settings.depthBits = row.bestDepth ? bestDepthBits : 16;
    settings.cascadeCount = row.cascades;
    settings.farDistance = row.distance;
    settings.fitMode.fill(row.fitMode);
    settings.cascadeSize = row.multiplier * 1024;
    settings.nearDistance = 5.0f;
    settings.casterDepthExtension = -10000.0f;
    settings.baseSplitLambda = settings.splitLambda = 0.55f;
    settings.shadowStrength = 1.0f;
    settings.updateInterval = {1, 1, 2, 3};
    static constexpr float kBiasBase[4] = {0.0065f, 0.0055f, 0.005f, 0.0045f};
    // Larger tiles get a bias closer to zero. For the first cascade, multiplier 1 gives 0.0005 -
    // 0.0065 = -0.006 and multiplier 4 gives 0.002 - 0.0065 = -0.0045.
    for (std::size_t i = 0; i < 4; ++i)
        settings.depthBias[i] = static_cast<float>(row.multiplier) * 0.0005f - kBiasBase[i];
    return settings;
}

const SunShadowSettings& SunlightShadowsEffect::GetSettings() const { return m_settingsList.back(); }

bool SunlightShadowsEffect::OnQualityChanged(std::int32_t level)
{
    m_settingsList.clear();
    // Without maps the device's best depth is unknown, so 16 bits are recorded; SetShadowMaps
    // builds the record again once maps are attached.
    m_settingsList.push_back(SettingsForLevel(level, m_maps ? m_maps->BestDepthBits() : 16));
    m_level = level;
    m_levelSet = true;
    return ConfigureMaps();
}

bool SunlightShadowsEffect::SetShadowMaps(SunShadowMaps* maps)
{
    m_maps = maps;
    // Before the first level the maps are only remembered. OnQualityChanged configures them later,
    // so true here does not mean that an atlas exists.
    if (!m_levelSet)
        return true;
    // The top levels' depth depends on the device the maps were made for.
    m_settingsList.clear();
    m_settingsList.push_back(SettingsForLevel(m_level, m_maps ? m_maps->BestDepthBits() : 16));
    return ConfigureMaps();
}

bool SunlightShadowsEffect::ConfigureMaps()
{
    // Without maps the record waits for them.
    if (!m_maps)
        return true;
    const SunShadowSettings& settings = m_settingsList.back();
    // The old atlas goes back before the new one is requested. If Configure then fails, the old
    // atlas has already been given up and no further cascades are switched on.
    m_maps->ReleaseAtlas();
    if (!m_maps->Configure(settings))
        return false;
    m_maps->EnableCascades(settings.cascadeCount);
    return true;
}

void SunlightShadowsEffect::UploadBlock() { m_holder.Upload(&m_block, sizeof m_block); }

void SunlightShadowsEffect::SetShadowStrength(float strength)
{
    // Both ends of the transition carry the same time and value, so there is nothing left to blend
    // and the new strength applies at once.
    m_shadowStrength = {0, strength, 0, strength};
}

float SunlightShadowsEffect::GetShadowStrength() const
{
    // A timed strength must be expressed on the clock read here: the host's milliseconds when
    // there is a host, otherwise the global ones.
    return math::LerpOverTime(m_shadowStrength, m_host != nullptr ? m_host->Milliseconds() : GetMilliseconds());
}

}  // namespace kor::graphics

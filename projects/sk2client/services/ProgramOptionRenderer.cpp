#include "sk2client/services/ProgramOptionRenderer.h"

#include "core/log/Logger.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/TextureReferenceCache.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SSAOPass.h"
#include "graphics/view/postprocess/PostProcessSettings.h"
#include "hal/render/RenderDevice.h"

#include <string>

namespace kor {

ProgramOptionRenderer::ProgramOptionRenderer(TopRecord top, SceneEffects effects, SceneRenderer scene,
                                             Textures textures)
    : m_post(std::move(top)), m_effects(std::move(effects)), m_scene(std::move(scene)), m_textures(std::move(textures))
{
}

void ProgramOptionRenderer::ReapplyToRenderer()
{
    m_post.WriteKept();
    if (graphics::Renderer* scene = Scene())
        scene->SetRenderScale(m_renderScale);
    if (m_textureQuality)
        SetTextureQualityMode(*m_textureQuality);
}

void ProgramOptionRenderer::SetAnisotropy(float level)
{
    render::RenderDevice* device = render::RenderDevice::Get();
    if (device == nullptr)
        return;
    device->SetAnisotropy(level);
    core::Logger::Get().Write("textures: anisotropy " + std::to_string(static_cast<std::int32_t>(level)) + "x",
                              kLogInfo);
}

void ProgramOptionRenderer::ReleaseTextureAtlases()
{
    if (graphics::TextureManager* textures = TextureSet())
        textures->ReleaseTextureAtlases();
}

void ProgramOptionRenderer::RebuildTextureAtlases()
{
    if (graphics::TextureManager* textures = TextureSet())
        textures->RebuildTextureAtlases();
}

void ProgramOptionRenderer::SetTextureQualityMode(std::int32_t mode)
{
    graphics::TextureManager* textures = TextureSet();
    if (textures == nullptr) {
        m_textureQuality = mode;
        return;
    }
    textures->SetTexturing(mode);
    m_textureQuality.reset();
    core::Logger::Get().Write("textures: texture quality " + std::to_string(mode), kLogInfo);
}

void ProgramOptionRenderer::SetRenderScale(float scale)
{
    m_renderScale = scale;
    if (graphics::Renderer* scene = Scene())
        scene->SetRenderScale(scale);
}

void ProgramOptionRenderer::ReleaseRenderTargets()
{
    if (graphics::Renderer* scene = Scene())
        scene->ReleaseRenderTargets();
}

bool ProgramOptionRenderer::CreateRenderTargets(std::int32_t samples)
{
    graphics::Renderer* scene = Scene();
    return scene == nullptr || scene->CreateRenderTargets(samples);
}

bool ProgramOptionRenderer::HasNormalDepthTarget() { return m_effects.Reachable(); }

void ProgramOptionRenderer::SetAmbientOcclusionMode(std::int32_t mode) { graphics::SSAOPass::SetMode(mode); }

bool ProgramOptionRenderer::IsVolumetricScatteringSupported() { return graphics::IsVolumetricScatteringSupported(); }

namespace {

// The features the scene renderer takes from the options: all that the options switch (ambient
// occlusion, the lighting quality's rows, light flicker, the shadow quality's translucent shadows and
// quality defines, the texturing features, the water quality's refraction, planar reflection and
// caustics, the particle quality's lit and distortion particles, the clip fades, the volumetric
// lighting), except the point-light and sun shadows, which stay switched by the scene: the Shadows
// option's limit is worked out before the scene's registry exists, which would cap it at off. Of the
// shadows only the quality levels, which size their atlases, come from the options, as the water
// quality's levels size the reflection map and the refraction copy and the volumetric lighting's
// level picks the haze's samples and resolution. The water's normal maps, extinction foam and
// emissive stay the scene's.
bool ReachesTheScene(EffectFeature feature)
{
    switch (feature) {
    case EffectFeature::SunlightShadows:
    case EffectFeature::PointLightShadows:
    case EffectFeature::PointLightShadowsPass:
    case EffectFeature::WaterNormalMaps:
    case EffectFeature::WaterExtinctionFoam:
    case EffectFeature::WaterEmissive: return false;
    default: return true;
    }
}

bool LevelReachesTheScene(EffectFeature feature)
{
    return feature == EffectFeature::PointLightShadows || feature == EffectFeature::SunlightShadows ||
           feature == EffectFeature::Refraction || feature == EffectFeature::Reflection ||
           feature == EffectFeature::Caustics || feature == EffectFeature::VolumetricScattering;
}

}  // namespace

void ProgramOptionRenderer::SceneFeatureSwitches::SetFeature(EffectFeature feature, bool on)
{
    graphics::EffectRegistry* registry = m_effects ? m_effects() : nullptr;
    if (registry != nullptr && ReachesTheScene(feature))
        registry->SetFeature(static_cast<std::uint32_t>(feature), on);
}

bool ProgramOptionRenderer::SceneFeatureSwitches::SetFeatureLevel(EffectFeature feature, std::int32_t level)
{
    graphics::EffectRegistry* registry = m_effects ? m_effects() : nullptr;
    if (registry == nullptr || !LevelReachesTheScene(feature))
        return true;
    return registry->SetQuality(static_cast<std::uint32_t>(feature), level);
}

void ProgramOptionRenderer::SceneFeatureSwitches::SetViewportMapMode(std::int32_t mode)
{
    graphics::EffectRegistry* registry = m_effects ? m_effects() : nullptr;
    auto* viewportMap = registry != nullptr ? graphics::FindEffect<graphics::ViewportMapEffect>(
                                                  *registry, static_cast<std::uint32_t>(EffectFeature::ViewportMap))
                                            : nullptr;
    if (viewportMap != nullptr && viewportMap->GetCache() != nullptr)
        viewportMap->GetCache()->SetMode(mode);
}

bool ProgramOptionRenderer::SceneFeatureSwitches::CanEnable(EffectFeature feature)
{
    graphics::EffectRegistry* registry = m_effects ? m_effects() : nullptr;
    return registry != nullptr && ReachesTheScene(feature) &&
           registry->CanEnable(static_cast<std::uint32_t>(feature));
}

void ProgramOptionRenderer::TopRecordPost::SetFxaaEnabled(bool enabled)
{
    m_fxaa = enabled;
    WriteKept();
}

void ProgramOptionRenderer::TopRecordPost::SetFxaaQuality(std::int32_t quality)
{
    m_fxaaPreset = quality;
    WriteKept();
}

void ProgramOptionRenderer::TopRecordPost::SetBloomEnabled(bool enabled)
{
    m_bloom = enabled;
    WriteKept();
}

void ProgramOptionRenderer::TopRecordPost::SetBloomParameters(const std::array<std::int32_t, 5>& parameters)
{
    m_bloomParameters = parameters;
    WriteKept();
}

void ProgramOptionRenderer::TopRecordPost::SetDepthOfFieldEnabled(bool enabled)
{
    m_depthOfField = enabled;
    WriteKept();
}

void ProgramOptionRenderer::TopRecordPost::SetFarBlurStart(float start)
{
    m_farBlurStart = start;
    WriteKept();
    core::Logger::Get().Write("depth of field: far blur from " + std::to_string(static_cast<std::int32_t>(start)),
                              kLogInfo);
}

// The bloom parameters in the record's order: the Kawase quality, the dual-filtering count, the
// quality level, the source level and the Gaussian passes.
void ProgramOptionRenderer::TopRecordPost::WriteKept()
{
    graphics::PostProcessSettings* top = m_top();
    if (!top)
        return;
    if (m_fxaa)
        top->fxaa = *m_fxaa;
    if (m_fxaaPreset)
        top->fxaaPreset = *m_fxaaPreset;
    if (m_bloom)
        top->toneMap.bloom = *m_bloom;
    if (m_bloomParameters) {
        const std::array<std::int32_t, 5>& parameters = *m_bloomParameters;
        top->toneMap.bloomKawaseQuality = parameters[0];
        top->toneMap.bloomDualFilteringCount = parameters[1];
        top->toneMap.bloomQualityLevel = parameters[2];
        top->toneMap.bloomSourceLevel = parameters[3];
        top->toneMap.gaussianBloomPasses = parameters[4];
    }
    if (m_depthOfField)
        top->depthOfField = *m_depthOfField;
    if (m_farBlurStart)
        top->farBlurStart = *m_farBlurStart;
}

}  // namespace kor

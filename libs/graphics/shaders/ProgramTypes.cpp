#include "graphics/shaders/ProgramTypes.h"

#include "graphics/shaders/ProgramBlockTexts.h"
#include "graphics/shaders/ProgramSourceWriters.h"
#include "graphics/shaders/ShaderLibrary.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <initializer_list>
#include <memory>

namespace kor::graphics {

namespace {

constexpr const char* kProgramTypeNames[kProgramTypeCount] = {
    "ModelGeometry", "ModelHighlight", "ModelNormal", "ModelShadow", "ModelPointShadow", "ModelBillboard",
    "Terrain", "TerrainNormal", "TerrainShadow", "Water", "WaterDepthOnly", "Particle", "ParticleShadow",
    "ParticleDistortion", "ParticleOverdraw", "Gui", "Line", "SkyBox", "TextureToQuad", "GeometryAwareBlur",
    "Hbao", "Ssao", "LightProbe", "CubeMapBlend", "ShadowCascadeSelection", "DepthDownsample",
    "DepthDownsamplePacked", "Bicubic", "Lanczos"};

FeatureMask MaskOf(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(f);
    return mask;
}

using F = Feature;

// The stage's features, base first, and its writer.
struct StageSpec {
    std::initializer_list<Feature> base;
    std::initializer_list<Feature> optional;
    StageWriteFunction write;
};

// The providers live for the whole process with the table that points at them.
struct ProgramTypeRegistry {
    std::vector<std::unique_ptr<ProgramSourceProvider>> providers;
    ProgramTypeTable table{};

    ProgramSourceProvider* Make(std::uint16_t stage, const StageSpec& spec)
    {
        providers.push_back(std::make_unique<ProgramSourceProvider>(stage, MaskOf(spec.base), MaskOf(spec.optional),
                                                                    spec.write));
        return providers.back().get();
    }
    void Add(ProgramType type, const StageSpec& vertex, const StageSpec& fragment)
    {
        ProgramSourceProvider* v = Make(render::kGLVertexShader, vertex);
        ProgramSourceProvider* f = Make(render::kGLFragmentShader, fragment);
        table[static_cast<std::uint32_t>(type)] = {v, f};
    }
};

ProgramTypeRegistry BuildRegistry()
{
    namespace s = program_sources;
    ProgramTypeRegistry r;
    r.providers.reserve(2 * kProgramTypeCount);

    r.Add(ProgramType::ModelGeometry,
          {{F::SUNLIGHT_DIRECT_LIGHTING, F::VIEW_TRANSFORMS},
           {F::GAMMA_CORRECT_INPUTS, F::POINT_LIGHTING, F::TEXTURE_ALBEDO_GLOBAL, F::GOURAUD_SHADING,
            F::LIGHT_SCATTERING, F::FOG_DISTANCE, F::FOG_BORDER, F::NORMAL_MAP, F::TEXTURE_ATLAS, F::ANIMATION_VERTEX,
            F::ANIMATION_COLOUR_HSL, F::ANIMATION_COLOUR_RGB, F::TINT, F::TINT_SHIFT_HSL, F::PUSH_TO_FARPLANE,
            F::CLIP_PLANE, F::MODEL_GEOMETRY_DEPTH_BIAS, F::DEBUG_MODE},
           s::ModelGeometryVertex},
          {{F::SUNLIGHT_DIRECT_LIGHTING, F::TEXTURE_ATLAS, F::VIEW_TRANSFORMS, F::TIME},
           {F::GAMMA_CORRECT_INPUTS,
            F::IRRADIANCE_LIGHTING,
            F::AMBIENT_LIGHTING,
            F::DIFFUSE_LIGHTING,
            F::SPECULAR_LIGHTING,
            F::ALBEDO_LIGHTING,
            F::POINT_LIGHTING,
            F::TEXTURE_ALBEDO_GLOBAL,
            F::SUNLIGHT_SHADOWS,
            F::SHADOWS_QUALITY_LOW,
            F::SHADOWS_QUALITY_MED,
            F::SHADOWS_QUALITY_HIGH,
            F::SHADOWS_QUALITY_ULTRA,
            F::SHADOWS_QUALITY_ULTRA_PLUS,
            F::POINT_LIGHT_SHADOWS,
            F::TRANSLUCENT_SHADOWS,
            F::DISCRETIZED_LUMINANCE,
            F::GOURAUD_SHADING,
            F::UNLIT_SHADING,
            F::CAUSTICS,
            F::CAUSTICS_OVERWATER,
            F::LIGHT_SCATTERING,
            F::VOLUMETRIC_SCATTERING,
            F::VOLUMETRIC_SCATTERING_POINT_LIGHTS,
            F::GLOBAL_ENVIRONMENTMAPPING,
            F::NORMALIZED_ENVIRONMENTMAPPING,
            F::SPECULAR_HORIZON_OCCLUSION,
            F::VIEWPORTMAP,
            F::POINT_LIGHTING_SPECULAR,
            F::FOG_DISTANCE,
            F::FOG_BORDER,
            F::FL7_MATERIAL,
            F::NORMAL_MAP,
            F::PER_FRAGMENT_TANGENTS,
            F::HDR_SCALE,
            F::ALPHA_ENABLED,
            F::COMPRESSED_NORMALS,
            F::ETC_CHANNEL_SWIZZLE,
            F::PREMULTIPLY_ALPHA,
            F::TINT,
            F::TINT_SHIFT_HSL,
            F::PUSH_TO_FARPLANE,
            F::CLIP_PLANE,
            F::FORCE_OPAQUE,
            F::ANISOTROPY_BRDF,
            F::REFRACTION,
            F::SSAO,
            F::STIPPLE_CLIP_PLANE_FADE,
            F::STIPPLE_TRANSPARENCY_CUTOUT,
            F::DEBUG_MODE},
           s::ModelGeometryFragment});
    r.Add(ProgramType::ModelHighlight,
          {{F::VIEW_TRANSFORMS},
           {F::TEXTURE_ATLAS, F::ALPHA_ENABLED, F::ANIMATION_VERTEX, F::PUSH_TO_FARPLANE, F::MODEL_GEOMETRY_DEPTH_BIAS},
           s::ModelHighlightVertex},
          {{F::VIEW_TRANSFORMS},
           {F::TEXTURE_ALBEDO_GLOBAL, F::FL7_MATERIAL, F::PER_FRAGMENT_TANGENTS, F::TEXTURE_ATLAS, F::ALPHA_ENABLED,
            F::TINT, F::TIME},
           s::ModelHighlightFragment});
    r.Add(ProgramType::ModelNormal,
          {{F::VIEW_TRANSFORMS},
           {F::NORMAL_MAP, F::TEXTURE_ATLAS, F::ALPHA_ENABLED, F::ANIMATION_VERTEX, F::PUSH_TO_FARPLANE,
            F::MODEL_GEOMETRY_DEPTH_BIAS},
           s::ModelNormalVertex},
          {{F::VIEW_TRANSFORMS},
           {F::TEXTURE_ALBEDO_GLOBAL, F::FL7_MATERIAL, F::NORMAL_MAP, F::PER_FRAGMENT_TANGENTS, F::TEXTURE_ATLAS,
            F::ALPHA_ENABLED, F::COMPRESSED_NORMALS, F::ETC_CHANNEL_SWIZZLE, F::DEPTH_ONLY_GEOMETRY_PASS, F::TIME,
            F::FACE_NORMAL, F::STIPPLE_CLIP_PLANE_FADE, F::STIPPLE_TRANSPARENCY_CUTOUT},
           s::ModelNormalFragment});
    r.Add(ProgramType::ModelShadow, {{F::VIEW_TRANSFORMS}, {F::TEXTURE_ATLAS, F::ANIMATION_VERTEX}, s::ModelShadowVertex},
          {{}, {F::FL7_MATERIAL, F::TEXTURE_ATLAS, F::ALPHA_ENABLED}, s::ModelShadowFragment});
    r.Add(ProgramType::ModelPointShadow,
          {{F::POINT_LIGHT_SHADOWS_PASS, F::VIEW_TRANSFORMS}, {F::TEXTURE_ATLAS, F::ANIMATION_VERTEX},
           s::ModelPointShadowVertex},
          {{F::POINT_LIGHT_SHADOWS_PASS}, {F::FL7_MATERIAL, F::TEXTURE_ATLAS, F::ALPHA_ENABLED},
           s::ModelPointShadowFragment});
    r.Add(ProgramType::ModelBillboard,
          {{F::VIEW_TRANSFORMS},
           {F::LOW_PRECISION, F::SUNLIGHT_DIRECT_LIGHTING, F::LIGHT_SCATTERING, F::FOG_DISTANCE, F::FOG_BORDER,
            F::ANIMATION_VERTEX, F::ANIMATION_BILLBOARD, F::ANIMATION_COLOUR_HSL, F::ANIMATION_COLOUR_RGB,
            F::PUSH_TO_FARPLANE},
           s::BillboardVertex},
          {{F::VIEW_TRANSFORMS},
           {F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW, F::SHADOWS_QUALITY_MED,
            F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS, F::POINT_LIGHT_SHADOWS,
            F::LIGHT_SCATTERING, F::VOLUMETRIC_SCATTERING, F::VOLUMETRIC_SCATTERING_POINT_LIGHTS, F::FOG_DISTANCE,
            F::FOG_BORDER, F::FL7_MATERIAL, F::HDR_SCALE, F::ETC_CHANNEL_SWIZZLE, F::DEBUG_MODE},
           s::BillboardFragment});
    r.Add(ProgramType::Terrain,
          {{F::VIEW_TRANSFORMS},
           {F::GAMMA_CORRECT_INPUTS, F::IRRADIANCE_LIGHTING, F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS,
            F::LIGHT_SCATTERING, F::FOG_DISTANCE, F::FOG_BORDER, F::NORMAL_MAP, F::TEXTURE_ATLAS, F::DEBUG_MODE},
           s::TerrainVertex},
          {{F::SUNLIGHT_DIRECT_LIGHTING, F::VIEW_TRANSFORMS},
           {F::GAMMA_CORRECT_INPUTS,
            F::IRRADIANCE_LIGHTING,
            F::AMBIENT_LIGHTING,
            F::DIFFUSE_LIGHTING,
            F::SPECULAR_LIGHTING,
            F::ALBEDO_LIGHTING,
            F::POINT_LIGHTING,
            F::SUNLIGHT_SHADOWS,
            F::SHADOWS_QUALITY_LOW,
            F::SHADOWS_QUALITY_MED,
            F::SHADOWS_QUALITY_HIGH,
            F::SHADOWS_QUALITY_ULTRA,
            F::SHADOWS_QUALITY_ULTRA_PLUS,
            F::POINT_LIGHT_SHADOWS,
            F::TRANSLUCENT_SHADOWS,
            F::DISCRETIZED_LUMINANCE,
            F::CAUSTICS,
            F::LIGHT_SCATTERING,
            F::VIEWPORTMAP,
            F::POINT_LIGHTING_SPECULAR,
            F::FOG_DISTANCE,
            F::FOG_BORDER,
            F::FL7_MATERIAL,
            F::NORMAL_MAP,
            F::PER_FRAGMENT_TANGENTS,
            F::TEXTURE_ATLAS,
            F::HDR_SCALE,
            F::TEXTURE_FORCED_FLAG,
            F::COMPRESSED_NORMALS,
            F::ETC_CHANNEL_SWIZZLE,
            F::CLIP_PLANE,
            F::CLIP_PLANE_CLAMP,
            F::TIME,
            F::SSAO,
            F::STIPPLE_CLIP_PLANE_FADE,
            F::DEBUG_MODE},
           s::TerrainFragment});
    r.Add(ProgramType::TerrainNormal,
          {{F::VIEW_TRANSFORMS}, {F::NORMAL_MAP, F::TEXTURE_ATLAS, F::COMPRESSED_NORMALS}, s::TerrainNormalVertex},
          {{F::VIEW_TRANSFORMS},
           {F::FL7_MATERIAL, F::NORMAL_MAP, F::PER_FRAGMENT_TANGENTS, F::TEXTURE_ATLAS, F::COMPRESSED_NORMALS,
            F::ETC_CHANNEL_SWIZZLE, F::DEPTH_ONLY_GEOMETRY_PASS, F::STIPPLE_CLIP_PLANE_FADE},
           s::TerrainNormalFragment});
    r.Add(ProgramType::TerrainShadow, {{F::VIEW_TRANSFORMS}, {}, s::TerrainShadowVertex},
          {{}, {}, s::TerrainShadowFragment});
    const std::initializer_list<Feature> waterVertexOptional = {
        F::GAMMA_CORRECT_INPUTS, F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW,
        F::SHADOWS_QUALITY_MED, F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS,
        F::TRANSLUCENT_SHADOWS, F::CAUSTICS_COMPUTE, F::CAUSTICS_STENCIL, F::LIGHT_SCATTERING, F::FOG_DISTANCE,
        F::FOG_BORDER, F::CLIP_PLANE, F::CLIP_PLANE_CLAMP, F::TIME, F::WATER_NORMAL_MAPS, F::WATER_EXTINCTION_FOAM,
        F::WATER_EMISSIVE};
    r.Add(ProgramType::Water, {{F::VIEW_TRANSFORMS, F::WATER_COMMON}, waterVertexOptional, s::WaterVertex},
          {{F::VIEW_TRANSFORMS, F::WATER_COMMON},
           {F::SPECULAR_LIGHTING,
            F::SUNLIGHT_DIRECT_LIGHTING,
            F::SUNLIGHT_SHADOWS,
            F::SHADOWS_QUALITY_LOW,
            F::SHADOWS_QUALITY_MED,
            F::SHADOWS_QUALITY_HIGH,
            F::SHADOWS_QUALITY_ULTRA,
            F::SHADOWS_QUALITY_ULTRA_PLUS,
            F::TRANSLUCENT_SHADOWS,
            F::CAUSTICS,
            F::CAUSTICS_COMPUTE,
            F::CAUSTICS_STENCIL,
            F::LIGHT_SCATTERING,
            F::GLOBAL_ENVIRONMENTMAPPING,
            F::FOG_DISTANCE,
            F::FOG_BORDER,
            F::COMPRESSED_NORMALS,
            F::ETC_CHANNEL_SWIZZLE,
            F::CLIP_PLANE_CLAMP,
            F::MSAA,
            F::TIME,
            F::WATER_NORMAL_MAPS,
            F::WATER_EXTINCTION_FOAM,
            F::WATER_EMISSIVE,
            F::REFLECTION,
            F::REFRACTION,
            F::DEBUG_MODE},
           s::WaterFragment});
    r.Add(ProgramType::WaterDepthOnly, {{F::VIEW_TRANSFORMS, F::WATER_COMMON}, waterVertexOptional, s::WaterVertex},
          {{}, {}, s::WaterDepthOnlyFragment});
    r.Add(ProgramType::Particle,
          {{F::VIEW_TRANSFORMS, F::TIME},
           {F::GAMMA_CORRECT_INPUTS, F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW,
            F::SHADOWS_QUALITY_MED, F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS,
            F::POINT_LIGHT_SHADOWS, F::LIGHT_SCATTERING, F::VOLUMETRIC_SCATTERING, F::VOLUMETRIC_SCATTERING_POINT_LIGHTS,
            F::FOG_DISTANCE, F::SOFT_PARTICLES, F::LIT_PARTICLES},
           s::ParticleVertex},
          {{F::VIEW_TRANSFORMS},
           {F::GAMMA_CORRECT_INPUTS, F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS, F::SHADOWS_QUALITY_LOW,
            F::SHADOWS_QUALITY_MED, F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA, F::SHADOWS_QUALITY_ULTRA_PLUS,
            F::LIGHT_SCATTERING, F::VOLUMETRIC_SCATTERING, F::VOLUMETRIC_SCATTERING_POINT_LIGHTS, F::VIEWPORTMAP,
            F::FOG_DISTANCE, F::FL7_MATERIAL, F::NORMAL_MAP, F::HDR_SCALE, F::COMPRESSED_NORMALS,
            F::ETC_CHANNEL_SWIZZLE, F::CLIP_PLANE, F::SOFT_PARTICLES, F::LIT_PARTICLES, F::REFRACTION, F::DEBUG_MODE},
           s::ParticleFragment});
    r.Add(ProgramType::ParticleShadow, {{F::VIEW_TRANSFORMS, F::TIME}, {}, s::ParticleShadowVertex},
          {{}, {F::FL7_MATERIAL}, s::ParticleShadowFragment});
    r.Add(ProgramType::ParticleDistortion,
          {{F::VIEW_TRANSFORMS, F::TIME}, {F::GAMMA_CORRECT_INPUTS, F::SOFT_PARTICLES}, s::ParticleDistortionVertex},
          {{F::VIEW_TRANSFORMS, F::DISTORTION_PARTICLES},
           {F::VIEWPORTMAP, F::FL7_MATERIAL, F::NORMAL_MAP, F::HDR_SCALE, F::COMPRESSED_NORMALS, F::ETC_CHANNEL_SWIZZLE,
            F::CLIP_PLANE, F::SOFT_PARTICLES, F::REFRACTION, F::DEBUG_MODE},
           s::ParticleDistortionFragment});
    r.Add(ProgramType::ParticleOverdraw, {{F::VIEW_TRANSFORMS}, {}, s::ParticleOverdrawVertex},
          {{}, {}, s::ParticleOverdrawFragment});
    r.Add(ProgramType::Gui, {{}, {}, s::GuiVertex},
          {{}, {F::DIFFUSE_MAP, F::PREMULTIPLY_ALPHA, F::GUI_MASK, F::GUI_MASK_TRANSITION, F::SRGB_ATLAS},
           s::GuiFragment});
    r.Add(ProgramType::Line, {{}, {}, s::LineVertex}, {{}, {}, s::LineFragment});
    r.Add(ProgramType::SkyBox, {{}, {F::SUNLIGHT_DIRECT_LIGHTING, F::LIGHT_SCATTERING}, s::SkyBoxVertex},
          {{},
           {F::SUNLIGHT_DIRECT_LIGHTING, F::LIGHT_SCATTERING, F::SKYBOX_LIGHT_SCATTERING, F::FOG_DISTANCE,
            F::SKYBOX_TRANSITION},
           s::SkyBoxFragment});
    r.Add(ProgramType::TextureToQuad, {{}, {}, s::TextureToQuadVertex}, {{}, {}, s::TextureToQuadFragment});
    r.Add(ProgramType::GeometryAwareBlur, {{}, {}, s::SsaoVertex},
          {{F::VIEWPORTLOOKUPSCALE}, {F::MSAA, F::BLUR_VERTICAL}, s::GeometryAwareBlurFragment});
    r.Add(ProgramType::Hbao, {{}, {}, s::SsaoVertex}, {{F::VIEWPORTLOOKUPSCALE}, {F::MSAA}, s::HbaoFragment});
    r.Add(ProgramType::Ssao, {{}, {}, s::SsaoVertex}, {{F::VIEWPORTLOOKUPSCALE}, {F::MSAA}, s::SsaoFragment});
    r.Add(ProgramType::LightProbe, {{F::VIEW_TRANSFORMS}, {F::ANIMATION_VERTEX}, s::LightProbeVertex},
          {{}, {F::IRRADIANCE_LIGHTING}, s::LightProbeFragment});
    r.Add(ProgramType::CubeMapBlend, {{}, {}, s::CubeMapBlendVertex}, {{}, {}, s::CubeMapBlendFragment});
    r.Add(ProgramType::ShadowCascadeSelection, {{}, {}, s::ShadowCascadeSelectionVertex},
          {{}, {}, s::ShadowCascadeSelectionFragment});
    r.Add(ProgramType::DepthDownsample, {{}, {}, s::DepthDownsampleVertex},
          {{F::VIEWPORTLOOKUPSCALE}, {F::MSAA}, s::DepthDownsampleFragment});
    r.Add(ProgramType::DepthDownsamplePacked, {{}, {}, s::DepthDownsampleVertex},
          {{F::VIEWPORTLOOKUPSCALE}, {F::MSAA}, s::DepthDownsamplePackedFragment});
    r.Add(ProgramType::Bicubic, {{}, {}, s::TextureToQuadVertex}, {{}, {F::SRGB_ATLAS}, s::BicubicFragment});
    r.Add(ProgramType::Lanczos, {{}, {}, s::TextureToQuadVertex}, {{}, {F::SRGB_ATLAS}, s::LanczosFragment});
    return r;
}

}  // namespace

const char* GetProgramTypeName(std::uint32_t type)
{
    return type < kProgramTypeCount ? kProgramTypeNames[type] : "Unknown";
}

SourceContext SourceContext::FromDevice()
{
    SourceContext context;
    if (const render::RenderDevice* device = render::RenderDevice::Get()) {
        context.deviceCaps = device->deviceCaps;
        context.caps = SourceCapabilities::FromDevice(device->deviceCaps, device->m_vendor);
    }
    return context;
}

const ProgramTypeTable& RegisterShaderPrograms()
{
    static const ProgramTypeRegistry registry = BuildRegistry();
    return registry.table;
}

const ProgramTypeEntry* FindProgramType(std::uint32_t type)
{
    if (type >= kProgramTypeCount)
        return nullptr;
    return &RegisterShaderPrograms()[type];
}

ProgramSourceProvider::ProgramSourceProvider(std::uint16_t stage, const FeatureMask& baseFeatures,
                                             const FeatureMask& optionalFeatures, StageWriteFunction write)
    : ShaderSourceProvider(baseFeatures, optionalFeatures), m_stage(stage), m_write(write)
{
}

std::string& ProgramSourceProvider::BuildSource(std::string& text, const FeatureMask& requested,
                                                std::int32_t headerFlags)
{
    return BuildSource(text, requested, headerFlags, SourceContext::FromDevice());
}

std::string& ProgramSourceProvider::BuildSource(std::string& text, const FeatureMask& requested,
                                                std::int32_t headerFlags, const SourceContext& context) const
{
    StageWriter writer(*this, requested, context);
    m_write(writer, headerFlags);
    text = writer.TakeText();
    return text;
}

StageWriter::StageWriter(const ProgramSourceProvider& provider, const FeatureMask& requested,
                         const SourceContext& context)
    : m_provider(provider), m_requested(requested), m_context(context),
      m_fragments(context.fragments ? *context.fragments : ShaderLibrary::Get())
{
}

std::string StageWriter::Header(std::int32_t headerFlags) const
{
    const render::DeviceCaps& caps = m_context.deviceCaps;
    return render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, m_provider.GetStage(),
                                                  headerFlags);
}

void StageWriter::Record(std::string_view piece, std::string_view text)
{
    if (m_context.pieces)
        m_context.pieces->emplace_back(piece);
    if (m_context.pieceTexts)
        m_context.pieceTexts->emplace_back(text);
}

void StageWriter::StartFull(std::int32_t headerFlags)
{
    ShaderSource source(m_provider, Header(headerFlags), m_requested, m_fragments);
    m_text = source.TakeText();
    Record("full:" + std::to_string(headerFlags), m_text);
}

void StageWriter::StartFullUnreduced(std::int32_t headerFlags)
{
    ShaderSource source(Header(headerFlags), m_requested, m_fragments);
    m_text = source.TakeText();
    Record("full-all:" + std::to_string(headerFlags), m_text);
}

void StageWriter::StartPlain(std::int32_t headerFlags)
{
    ImmediateShaderSource source(Header(headerFlags));
    m_provider.AppendDefines(source, m_requested);
    m_text = source.TakeText();
    Record("plain:" + std::to_string(headerFlags), m_text);
}

void StageWriter::StartBare(std::int32_t headerFlags)
{
    m_text = Header(headerFlags);
    Record("bare:" + std::to_string(headerFlags), m_text);
}

void StageWriter::Fragment(std::uint32_t index)
{
    const std::string_view text = m_fragments.GetFragment(index);
    m_text += text;
    Record(std::to_string(index), text);
}

void StageWriter::Piece(std::string_view name, std::string_view text)
{
    m_text += text;
    Record(name, text);
}

void StageWriter::Line(std::string_view text)
{
    m_text += text;
    Record(text, text);
}

void StageWriter::ViewTransforms() { Piece("ViewTransforms", render::ShaderUtils::AppendViewTransformsBlock()); }
void StageWriter::Sunlight() { Piece("Sunlight", ShaderSnippets::SunlightBlock()); }
void StageWriter::SunlightShadows() { Piece("SunlightShadows", ShaderSnippets::SunlightShadowsBlock()); }
void StageWriter::SunShadowFunctions()
{
    Piece("SunShadowFunctions", ShaderSnippets::SunlightShadowFunctions(m_context.caps));
}
void StageWriter::PointLightShadows() { Piece("PointLightShadows", ShaderSnippets::PointLightShadowsBlock()); }
void StageWriter::PointLightShadowFunctions()
{
    Piece("PointLightShadowFunctions", ShaderSnippets::PointLightShadowFunctions(m_context.caps));
}
void StageWriter::PointLightIndexDefines()
{
    Piece("PointLightIndexDefines", ShaderSnippets::PointLightIndicesDefines(m_context.caps));
}
void StageWriter::IrradianceBlock() { Piece("IrradianceSHCoefs", ShaderSnippets::IrradianceSHBlock()); }
void StageWriter::EvaluateSH() { Piece("EvaluateSHLighting2ndOrder", ShaderSnippets::EvaluateSHLighting()); }
void StageWriter::HDRScale() { Piece("HDRScale", ShaderSnippets::HDRScaleFunction()); }
void StageWriter::VertexTransformData() { Piece("VertexTransformData", ShaderSnippets::VertexTransformDataBlock()); }
void StageWriter::CausticsConsts() { Piece("CausticsConsts", ShaderSnippets::CausticsConstsBlock()); }
void StageWriter::AtlasSamplers()
{
    Piece("AtlasSamplers", "uniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n");
}
void StageWriter::AtlasLookup(AtlasLookupMode mode)
{
    static constexpr const char* kNames[] = {"AtlasLookup:dynamic", "AtlasLookup:clamp", "AtlasLookup:repeat"};
    Piece(kNames[static_cast<int>(mode)], ShaderSnippets::TextureAtlasLookup(m_context.caps, mode));
}
void StageWriter::TextureSettings()
{
    Fragment(Has(Feature::FL7_MATERIAL) ? program_sources::kTextureSettingsFL7 : program_sources::kTextureSettings);
}
void StageWriter::ModelConsts()
{
    Piece("ModelConsts", "\n\nUNIFORM_BUFFER_BEGIN(ModelConsts)\n"
                         "   uniform highp mat4 uModelMatrix;\n"
                         "   uniform highp vec4 uPointLightIndicesClampLimits;\n"
                         "   uniform float uPointLightIndicesLevel;\n"
                         "   uniform float uModelConsts_spare1;\n"
                         "   uniform float uModelConsts_spare2;\n"
                         "   uniform float uModelConsts_spare3;\n"
                         "UNIFORM_BUFFER_END\n\n\n");
}
void StageWriter::BatchConsts() { Piece("BatchConsts", BuildBatchConstsSource()); }
void StageWriter::TerrainConsts() { Piece("TerrainConsts", BuildTerrainConstsSource()); }
void StageWriter::ParticleConsts() { Piece("ParticleConsts", BuildParticleConstsSource()); }
void StageWriter::DebugSnippet() { Piece("DebugConsts", DebugSourceSnippet()); }
void StageWriter::StippleClipDefines() { Piece("StippleClipDefines", graphics::StippleClipDefines()); }
void StageWriter::StippleCutoutBlock() { Piece("StippleCutoutConsts", StippleCutoutBlockSource()); }
void StageWriter::CubeSrgbHelpers()
{
    Piece("CubeSrgbHelpers", render::ShaderUtils::AppendTextureCubeSrgbHelpers(m_context.caps.srgbSampling));
}

}  // namespace kor::graphics

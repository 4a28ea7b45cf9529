/*
 * Maps each program type to a vertex and a fragment source provider, and assembles the GLSL text
 * of a stage on request. BuildSource creates a StageWriter over the caller's string and runs the
 * provider's write function, which appends a start, stored fragments and named pieces in order.
 * Texts that depend on nothing are made once per process; starts and texts that depend on
 * capabilities sit in a SourceTextCache owned by the SourceContext, so a context kept across calls
 * saves work. The cache does not compare capabilities, so they must not change once a context has
 * been used.
 */
#include "graphics/shaders/ProgramTypes.h"

#include "graphics/shaders/ProgramBlockTexts.h"
#include "graphics/shaders/ProgramSourceWriters.h"
#include "graphics/shaders/ShaderLibrary.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ShaderUtils.h"

#include "core/hash/Fnv.h"

#include <initializer_list>
#include <memory>
#include <unordered_map>

namespace kor::graphics {

namespace {

// Indexed by the type's number, so the order has to be that of ProgramType: entry 0 is
// ModelGeometry, entry 17 SkyBox, entry 28 Lanczos. Surplus names do not compile, but a forgotten
// one leaves a null pointer at the end.
constexpr const char* kProgramTypeNames[kProgramTypeCount] = {
    "ModelGeometry", "ModelHighlight", "ModelNormal", "ModelShadow", "ModelPointShadow", "ModelBillboard",
    "Terrain", "TerrainNormal", "TerrainShadow", "Water", "WaterDepthOnly", "Particle", "ParticleShadow",
    "ParticleDistortion", "ParticleOverdraw", "Gui", "Line", "SkyBox", "TextureToQuad", "GeometryAwareBlur",
    "Hbao", "Ssao", "LightProbe", "CubeMapBlend", "ShadowCascadeSelection", "DepthDownsample",
    "DepthDownsamplePacked", "Bicubic", "Lanczos"};

// An empty list gives the default mask, and a feature named twice counts once.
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
    // An initializer_list does not own its elements. The arrays behind the braces in an Add call
    // last until that call ends, so Make turns them into masks at once and nobody keeps the lists.
    std::initializer_list<Feature> base;
    std::initializer_list<Feature> optional;
    StageWriteFunction write;
};

// The providers live for the whole process with the table that points at them.
struct ProgramTypeRegistry {
    // Held by pointer so that a provider's address survives growth of the vector and a move of the
    // registry. The table stores these addresses, and the start cache uses them as part of its
    // key.
    std::vector<std::unique_ptr<ProgramSourceProvider>> providers;
    ProgramTypeTable table{};

    // The returned pointer is a loan: providers keeps the ownership.
    ProgramSourceProvider* Make(std::uint16_t stage, const StageSpec& spec)
    {
        providers.push_back(std::make_unique<ProgramSourceProvider>(stage, MaskOf(spec.base), MaskOf(spec.optional),
                                                                    spec.write));
        return providers.back().get();
    }
    // Two new providers are made even when a writer is shared with another type. Adding a type
    // twice would replace its table entry and leave the earlier pair alive but unreachable through
    // the table.
    void Add(ProgramType type, const StageSpec& vertex, const StageSpec& fragment)
    {
        ProgramSourceProvider* v = Make(render::kGLVertexShader, vertex);
        ProgramSourceProvider* f = Make(render::kGLFragmentShader, fragment);
        table[static_cast<std::uint32_t>(type)] = {v, f};
    }
};

// Adds each of the 29 types once. A new type needs an Add call here and a name in
// kProgramTypeNames, at the position of its number.
ProgramTypeRegistry BuildRegistry()
{
    namespace s = program_sources;
    ProgramTypeRegistry r;
    // One vertex and one fragment provider per type: 2 * 29 = 58.
    r.providers.reserve(2 * kProgramTypeCount);

    // The stages have separate lists, and these may disagree: TEXTURE_ATLAS is base for this
    // fragment stage but optional for the vertex stage. A feature meant for both has to be entered
    // in both.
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
    // Has the same lists as ModelShadow except that POINT_LIGHT_SHADOWS_PASS is base in both
    // stages; a new optional feature of one shadow pass probably concerns the other too.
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
    // SUNLIGHT_DIRECT_LIGHTING is optional for the vertex stage here and base for the fragment
    // stage, while ModelGeometry has it as base in both.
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
    // Named because two types use it. Copying an initializer_list copies only a reference to its
    // array; that array lives as long as this variable, which covers both Add calls below.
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
            F::CLIP_PLANE,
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
    // Takes the vertex list and writer of Water so that both types are described by one vertex
    // stage. It still gets its own provider, so its cached starts are separate from those of
    // Water.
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
    // DISTORTION_PARTICLES is base for the fragment stage alone; the vertex stage does not list
    // it.
    r.Add(ProgramType::ParticleDistortion,
          {{F::VIEW_TRANSFORMS, F::TIME}, {F::GAMMA_CORRECT_INPUTS, F::SOFT_PARTICLES}, s::ParticleDistortionVertex},
          {{F::VIEW_TRANSFORMS, F::DISTORTION_PARTICLES},
           {F::VIEWPORTMAP, F::FL7_MATERIAL, F::NORMAL_MAP, F::HDR_SCALE, F::COMPRESSED_NORMALS, F::ETC_CHANNEL_SWIZZLE,
            F::CLIP_PLANE, F::SOFT_PARTICLES, F::REFRACTION, F::DEBUG_MODE},
           s::ParticleDistortionFragment});
    // The one particle type whose vertex stage lacks TIME as a base feature.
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
    // The three types from here on share SsaoVertex and have VIEWPORTLOOKUPSCALE as a fragment
    // base. BLUR_VERTICAL is listed for this type alone.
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
    // Bicubic and Lanczos are paired with the vertex writer of TextureToQuad; what they add is
    // their own fragment writer and the optional SRGB_ATLAS.
    r.Add(ProgramType::Bicubic, {{}, {}, s::TextureToQuadVertex}, {{}, {F::SRGB_ATLAS}, s::BicubicFragment});
    r.Add(ProgramType::Lanczos, {{}, {}, s::TextureToQuadVertex}, {{}, {F::SRGB_ATLAS}, s::LanczosFragment});
    return r;
}

}  // namespace

// Never reads outside the table: 28 gives "Lanczos", 29 and above give "Unknown". The strings are
// literals, so the pointer stays valid.
const char* GetProgramTypeName(std::uint32_t type)
{
    return type < kProgramTypeCount ? kProgramTypeNames[type] : "Unknown";
}

// The texts a context reuses. Starts are keyed on the provider, the start, the header flags and the
// mask the defines are written for.
class SourceTextCache {
public:
    // All four fields decide equality. The provider counts by address, which works because
    // registered providers are never moved. Device capabilities are not part of the key; a cache
    // belongs to one context and relies on that context's capabilities staying the same.
    struct StartKey {
        const ProgramSourceProvider* provider;
        int kind;
        std::int32_t flags;
        FeatureMask defined;
        bool operator==(const StartKey&) const = default;
    };
    struct StartKeyHash {
        std::size_t operator()(const StartKey& k) const
        {
            // The kind fills the upper 32 bits and the flags the lower. Going through uint32
            // matters for negative flags: kind 2 with flags -1 gives 0x00000002FFFFFFFF, whereas a
            // sign-extended -1 would set the upper half and wipe out the kind.
            return static_cast<std::size_t>(hash::HashCombine(
                hash::HashCombine(k.defined.Hash(), reinterpret_cast<std::uintptr_t>(k.provider)),
                static_cast<std::uint64_t>(k.kind) << 32 | static_cast<std::uint32_t>(k.flags)));
        }
    };

    // Only a reference is kept, so the fragment source has to outlive the cache.
    explicit SourceTextCache(FragmentTexts& fragments) : m_fragments(fragments) {}

    // Hands out views, not copies: they hold only as long as the fragment source keeps its text in
    // place. An index past the cached range goes straight to the source, which decides what to
    // return.
    std::string_view Fragment(std::uint32_t index)
    {
        if (index >= m_fragmentViews.size())
            return m_fragments.GetFragment(index);
        // A flag of its own, rather than a test for an empty view, lets a fragment with empty text
        // count as read.
        if (!m_fragmentRead[index]) {
            m_fragmentViews[index] = m_fragments.GetFragment(index);
            m_fragmentRead[index] = true;
        }
        return m_fragmentViews[index];
    }

    FragmentTexts& Fragments() { return m_fragments; }

    // Filled by StageWriter::Start alone. Entries are not dropped one by one; they go with the
    // whole cache.
    std::unordered_map<StartKey, std::string, StartKeyHash> starts;
    // This and the following string slots use the empty string as the mark for "not made yet"; see
    // Filled.
    std::string sunShadowFunctions;
    std::string pointLightShadowFunctions;
    std::string pointLightIndexDefines;
    // One slot per AtlasLookupMode value, so the dynamic, clamp and repeat texts can exist side by
    // side.
    std::string atlasLookups[3];
    std::string cubeSrgbHelpers;

private:
    FragmentTexts& m_fragments;
    std::array<std::string_view, ShaderLibrary::kFragmentCount> m_fragmentViews{};
    std::array<bool, ShaderLibrary::kFragmentCount> m_fragmentRead{};
};

// Defined here and not in the header because the context owns a SourceTextCache through a
// unique_ptr, and destroying that needs the complete class.
SourceContext::SourceContext() = default;
SourceContext::~SourceContext() = default;

// Leaves the cache empty, so the copy builds its own at first use. The fragment source and the
// recording lists are pointed to, not owned, so the copy records into the same lists as the
// original.
SourceContext::SourceContext(const SourceContext& other)
    : deviceCaps(other.deviceCaps), caps(other.caps), fragments(other.fragments), pieces(other.pieces),
      pieceTexts(other.pieceTexts)
{
}

// The cached texts were made for the old capabilities and fragment source, so they are dropped.
// Self-assignment is skipped, since there the cache still fits.
SourceContext& SourceContext::operator=(const SourceContext& other)
{
    if (this != &other) {
        deviceCaps = other.deviceCaps;
        caps = other.caps;
        fragments = other.fragments;
        pieces = other.pieces;
        pieceTexts = other.pieceTexts;
        cache.reset();
    }
    return *this;
}

// Without a device the context keeps its default capabilities, so sources can still be built.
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
    // Built at the first call; the language makes this initialisation happen once even when
    // threads race for it. The table and its providers then stay for the rest of the process, so
    // callers may keep pointers into them.
    static const ProgramTypeRegistry registry = BuildRegistry();
    return registry.table;
}

// The checked way in: a type number from outside gives null here, while indexing the table
// directly has no range check.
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
    // The context is a temporary, so its cache is built and thrown away within this call. Callers
    // that build many sources do better with the overload below and one context they keep.
    return BuildSource(text, requested, headerFlags, SourceContext::FromDevice());
}

std::string& ProgramSourceProvider::BuildSource(std::string& text, const FeatureMask& requested,
                                                std::int32_t headerFlags, const SourceContext& context) const
{
    // Constructing the writer empties text, so a string may be reused between calls. The returned
    // reference is the caller's own string.
    StageWriter writer(*this, requested, context, text);
    m_write(writer, headerFlags);
    return text;
}

namespace {

// The cache is made at first use and takes its fragment source then: the context's own if set, the
// shared library otherwise. A fragment source set afterwards is not noticed. Nothing here locks,
// so two threads need a context each.
SourceTextCache& CacheOf(const SourceContext& context)
{
    if (!context.cache)
        context.cache = std::make_unique<SourceTextCache>(context.fragments ? *context.fragments : ShaderLibrary::Get());
    return *context.cache;
}

// The values index kStartNames, so the two have to keep the same order.
enum StartKind { kStartFull, kStartFullUnreduced, kStartPlain, kStartBare };
constexpr const char* kStartNames[] = {"full:", "full-all:", "plain:", "bare:"};

}  // namespace

StageWriter::StageWriter(const ProgramSourceProvider& provider, const FeatureMask& requested,
                         const SourceContext& context, std::string& text)
    : m_provider(provider), m_requested(requested), m_context(context), m_cache(CacheOf(context)), m_text(text)
{
    // The writer only appends from here on, so what a reused string held before has to go first.
    m_text.clear();
}

// The lists are independent and either may be null. If both are set from the start, entry n of one
// belongs to entry n of the other.
void StageWriter::Record(std::string_view piece, std::string_view text)
{
    if (m_context.pieces)
        m_context.pieces->emplace_back(piece);
    if (m_context.pieceTexts)
        m_context.pieceTexts->emplace_back(text);
}

// Appends the opening of a stage, from the cache if the same one was built before. The kind
// decides which mask counts: the reduced request for full and plain, the request as it came for
// unreduced, and none for bare, so that one bare text serves all requests of a provider with equal
// flags.
void StageWriter::Start(int kind, std::int32_t headerFlags)
{
    FeatureMask defined;
    if (kind == kStartFull || kind == kStartPlain)
        defined = m_provider.DefinedFeatures(m_requested);
    else if (kind == kStartFullUnreduced)
        defined = m_requested;
    const SourceTextCache::StartKey key{&m_provider, kind, headerFlags, defined};
    // The lookup uses the reduced mask, not the request: two requests that reduce to the same
    // features find one text.
    auto it = m_cache.starts.find(key);
    if (it == m_cache.starts.end()) {
        const render::DeviceCaps& caps = m_context.deviceCaps;
        // Made from the context's device capabilities, which the key leaves out; this is why
        // assigning to a context resets its cache.
        std::string header = render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                                    m_provider.GetStage(), headerFlags);
        std::string start;
        if (kind == kStartFull || kind == kStartFullUnreduced) {
            // The defines are of the key's mask: for the full start that is the reduced request.
            ShaderSource source(header, defined, m_cache.Fragments());
            start = source.TakeText();
        } else if (kind == kStartPlain) {
            // The plain start has the header and the feature defines but is given no fragment
            // source, unlike the full one above.
            ImmediateShaderSource source(header);
            ShaderSource::AppendEffectDefines(defined, source);
            start = source.TakeText();
        } else {
            start = std::move(header);
        }
        it = m_cache.starts.emplace(key, std::move(start)).first;
    }
    m_text.append(it->second);
    // The name joins kind and flags, for example "plain:0". It is put together only while
    // recording, to spare the allocation otherwise.
    if (Recording())
        Record(kStartNames[kind] + std::to_string(headerFlags), it->second);
}

void StageWriter::StartFull(std::int32_t headerFlags) { Start(kStartFull, headerFlags); }
// Since the mask is not reduced, requests that differ in a feature the stage does not list still
// get separate cache entries.
void StageWriter::StartFullUnreduced(std::int32_t headerFlags) { Start(kStartFullUnreduced, headerFlags); }
void StageWriter::StartPlain(std::int32_t headerFlags) { Start(kStartPlain, headerFlags); }
void StageWriter::StartBare(std::int32_t headerFlags) { Start(kStartBare, headerFlags); }

// Recorded under its decimal index, so the normal texture settings appear as "116".
void StageWriter::Fragment(std::uint32_t index)
{
    const std::string_view text = m_cache.Fragment(index);
    m_text += text;
    if (Recording())
        Record(std::to_string(index), text);
}

void StageWriter::Piece(std::string_view name, std::string_view text)
{
    m_text += text;
    if (Recording())
        Record(name, text);
}

// The text serves as its own name in the record. It is appended as it stands, so a line break has
// to be part of it.
void StageWriter::Line(std::string_view text)
{
    m_text += text;
    if (Recording())
        Record(text, text);
}

// build is a plain function pointer, so the lambdas passed in cannot capture anything; the cache
// and the capabilities reach them as arguments. The reference they return has to point at a string
// that outlives the call, such as a slot of the cache.
void StageWriter::CachedPiece(std::string_view name,
                              const std::string& (*build)(SourceTextCache&, const SourceCapabilities&))
{
    Piece(name, build(m_cache, m_context.caps));
}

namespace {

// A text that depends on nothing, made once for the process.
#define KOR_CONSTANT_PIECE(expression)               \
    [] () -> const std::string& {                    \
        static const std::string text = (expression); \
        return text;                                 \
    }()

// A text that depends on the context's capabilities, made once per context.
template <typename Make>
const std::string& Filled(std::string& slot, Make&& make)
{
    // An empty slot means that the text has not been made yet. A maker that returns an empty
    // string would simply run again at each call.
    if (slot.empty())
        slot = make();
    return slot;
}

}  // namespace

void StageWriter::ViewTransforms()
{
    // Each use of the macro is a lambda of its own and so has its own static string. The
    // expression runs only the first time, so it must not use anything of this writer or its
    // context.
    Piece("ViewTransforms", KOR_CONSTANT_PIECE(render::ShaderUtils::AppendViewTransformsBlock()));
}
void StageWriter::Sunlight() { Piece("Sunlight", KOR_CONSTANT_PIECE(ShaderSnippets::SunlightBlock())); }
void StageWriter::SunlightShadows()
{
    Piece("SunlightShadows", KOR_CONSTANT_PIECE(ShaderSnippets::SunlightShadowsBlock()));
}
void StageWriter::SunShadowFunctions()
{
    // Takes the capabilities, so a static string would freeze the first context's answer for all
    // the others; the text goes into the context's cache instead.
    CachedPiece("SunShadowFunctions", [](SourceTextCache& cache, const SourceCapabilities& caps) -> const std::string& {
        return Filled(cache.sunShadowFunctions, [&] { return ShaderSnippets::SunlightShadowFunctions(caps); });
    });
}
void StageWriter::PointLightShadows()
{
    Piece("PointLightShadows", KOR_CONSTANT_PIECE(ShaderSnippets::PointLightShadowsBlock()));
}
void StageWriter::PointLightShadowFunctions()
{
    CachedPiece("PointLightShadowFunctions",
                [](SourceTextCache& cache, const SourceCapabilities& caps) -> const std::string& {
                    return Filled(cache.pointLightShadowFunctions,
                                  [&] { return ShaderSnippets::PointLightShadowFunctions(caps); });
                });
}
void StageWriter::PointLightIndexDefines()
{
    CachedPiece("PointLightIndexDefines",
                [](SourceTextCache& cache, const SourceCapabilities& caps) -> const std::string& {
                    return Filled(cache.pointLightIndexDefines,
                                  [&] { return ShaderSnippets::PointLightIndicesDefines(caps); });
                });
}
void StageWriter::IrradianceBlock() { Piece("IrradianceSHCoefs", KOR_CONSTANT_PIECE(ShaderSnippets::IrradianceSHBlock())); }
void StageWriter::EvaluateSH()
{
    Piece("EvaluateSHLighting2ndOrder", KOR_CONSTANT_PIECE(ShaderSnippets::EvaluateSHLighting()));
}
void StageWriter::HDRScale() { Piece("HDRScale", KOR_CONSTANT_PIECE(ShaderSnippets::HDRScaleFunction())); }
void StageWriter::VertexTransformData()
{
    Piece("VertexTransformData", KOR_CONSTANT_PIECE(ShaderSnippets::VertexTransformDataBlock()));
}
void StageWriter::CausticsConsts() { Piece("CausticsConsts", KOR_CONSTANT_PIECE(ShaderSnippets::CausticsConstsBlock())); }
void StageWriter::AtlasSamplers()
{
    // A literal needs no cache, as Piece takes a view and copies the characters into the text.
    Piece("AtlasSamplers", "uniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n");
}
void StageWriter::AtlasLookup(AtlasLookupMode mode)
{
    // Ordered like the values of AtlasLookupMode, since the same index picks the name and the
    // cache slot.
    static constexpr const char* kNames[] = {"AtlasLookup:dynamic", "AtlasLookup:clamp", "AtlasLookup:repeat"};
    const int index = static_cast<int>(mode);
    // The lambda has to capture the mode, which CachedPiece does not allow, so this method calls
    // Filled and Piece itself.
    const std::string& text = Filled(m_cache.atlasLookups[index], [&] {
        return ShaderSnippets::TextureAtlasLookup(m_context.caps, mode);
    });
    Piece(kNames[index], text);
}
void StageWriter::TextureSettings()
{
    Fragment(Has(Feature::FL7_MATERIAL) ? program_sources::kTextureSettingsFL7 : program_sources::kTextureSettings);
}
void StageWriter::ModelConsts()
{
    // Four floats close the block, three of them spare, which under std140 rules fills a whole
    // 16-byte slot. TerrainConsts has its scalars before the clamp limits, so the two layouts are
    // not interchangeable.
    Piece("ModelConsts", "\n\nUNIFORM_BUFFER_BEGIN(ModelConsts)\n"
                         "   uniform highp mat4 uModelMatrix;\n"
                         "   uniform highp vec4 uPointLightIndicesClampLimits;\n"
                         "   uniform float uPointLightIndicesLevel;\n"
                         "   uniform float uModelConsts_spare1;\n"
                         "   uniform float uModelConsts_spare2;\n"
                         "   uniform float uModelConsts_spare3;\n"
                         "UNIFORM_BUFFER_END\n\n\n");
}
void StageWriter::BatchConsts() { Piece("BatchConsts", KOR_CONSTANT_PIECE(BuildBatchConstsSource())); }
void StageWriter::TerrainConsts() { Piece("TerrainConsts", KOR_CONSTANT_PIECE(BuildTerrainConstsSource())); }
void StageWriter::ParticleConsts() { Piece("ParticleConsts", KOR_CONSTANT_PIECE(BuildParticleConstsSource())); }
void StageWriter::DebugSnippet() { Piece("DebugConsts", KOR_CONSTANT_PIECE(DebugSourceSnippet())); }
// The qualifier is needed: inside the class the plain name would find this method, which hides the
// free function that returns the text.
void StageWriter::StippleClipDefines() { Piece("StippleClipDefines", KOR_CONSTANT_PIECE(graphics::StippleClipDefines())); }
void StageWriter::StippleCutoutBlock() { Piece("StippleCutoutConsts", KOR_CONSTANT_PIECE(StippleCutoutBlockSource())); }
void StageWriter::CubeSrgbHelpers()
{
    // The helpers begin with the conversion fragment installed at start-up, so they are read per context.
    const std::string& text = Filled(m_cache.cubeSrgbHelpers, [&] {
        return render::ShaderUtils::AppendTextureCubeSrgbHelpers(m_context.caps.srgbSampling);
    });
    Piece("CubeSrgbHelpers", text);
}

#undef KOR_CONSTANT_PIECE

}  // namespace kor::graphics
